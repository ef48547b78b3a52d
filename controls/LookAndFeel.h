#pragma once

// Our look-and-feel layer in place of the component suite's skins: skins with named colour
// palettes, painters that answer colour queries, a manager that owns the registered painters,
// the root look-and-feel that the program configures at start, per-control look-and-feels and
// styles, and a units loader that runs the skin units' registration.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/ZelUtils.h"

class QPalette;
class QWidget;

namespace plat {

QColor ColorToQColor(TColor AColor);
TColor QColorToColor(const QColor &AColor);

// The contrast ratio of two colours by their relative luminance, from 1 to 21 (the measure of
// the web's accessibility guidelines).
double ContrastRatio(const QColor &AFirst, const QColor &ASecond);
// AColor made lighter or darker, its hue kept, as far as text of that colour needs to be read on
// ABackground (a contrast ratio of 4.5 at least); a colour that can be read already, and an
// invalid one, stay as they are.
QColor ReadableColor(const QColor &AColor, const QColor &ABackground);

// One named palette of a skin: colours by name ("FormColor", "ContentColor", ...).
struct SkinPalette {
    QString Name;
    std::map<QString, TColor> Colors;
};

enum SkinElementState { esNormal, esHot, esPressed, esDisabled };

// The images of a skin element: a strip of ImageCount images of equal width side by side, one
// row per state from esNormal on; a state without a row of its own is drawn as esNormal.
class SkinImage {
public:
    SkinImage() = default;
    SkinImage(QImage AStrip, int AImageCount);

    int ImageCount() const { return FImageCount; }
    // Image AIndex in AState over ABackground (clDefault: transparent) into ABitmap, which takes
    // the image's size. False, and ABitmap untouched, for an index without an image.
    bool GetBitmap(int AIndex, SkinElementState AState, QImage &ABitmap, TColor ABackground) const;

private:
    QImage FStrip;
    int FImageCount = 0;
};

struct SkinElement {
    QString Name;
    SkinImage Image;
};

// A group of a skin's elements by the kind of control they draw ("Grid", ...).
struct SkinControlGroup {
    QString Name;
    QList<SkinElement> Elements;

    // Names compare without regard to case; null when there is none.
    const SkinElement *GetElementByName(const QString &AName) const;
};

// A skin: its name and its palettes; colours are looked up in the active palette. Its control
// groups hold the images of its elements.
class Skin {
public:
    Skin(QString AName, QList<SkinPalette> APalettes, QList<SkinControlGroup> AGroups = {});

    // Names compare without regard to case; null when there is none.
    const SkinControlGroup *GetGroupByName(const QString &AName) const;

    const QString &Name() const { return FName; }
    QStringList PaletteNames() const;
    // An unknown name selects the first palette.
    void SetActivePalette(const QString &AName);
    const QString &ActivePalette() const { return FPalettes[FActive].Name; }
    // False when the active palette has no colour of that name.
    bool GetColorByName(const QString &AName, TColor &AColor) const;
    // The named colour, or AFallback.
    TColor Color(const QString &AName, TColor AFallback) const;

private:
    QString FName;
    QList<SkinPalette> FPalettes;
    QList<SkinControlGroup> FGroups;
    int FActive = 0;
};

enum ButtonState { cxbsDefault, cxbsNormal, cxbsHot, cxbsPressed, cxbsDisabled };

// A painter answers the colour queries of the controls; the plain painter answers with the
// system colours and has no skin.
class LookAndFeelPainter {
public:
    virtual ~LookAndFeelPainter() = default;

    virtual QString LookAndFeelName() const;
    // The painter's skin; false for a painter without one.
    virtual bool GetPainterData(const Skin *&ASkin) const;

    virtual TColor DefaultContentColor() const;
    virtual TColor DefaultContentTextColor() const;
    virtual TColor DefaultHeaderTextColor() const;
    virtual TColor DefaultHyperlinkTextColor() const;
    virtual TColor DefaultEditorTextColor(bool ADisabled) const;
    virtual TColor DefaultEditorBackgroundColor(bool ADisabled) const;
    virtual TColor DefaultHeaderColor() const;
    virtual TColor DefaultContentEvenColor() const;
    virtual TColor DefaultContentOddColor() const;
    virtual TColor DefaultGroupColor() const;
    virtual TColor LayoutControlEmptyAreaColor() const;
    virtual TColor DefaultLayoutViewContentTextColor(ButtonState AState) const;
    virtual TColor DefaultFormColor() const;
};

// A painter drawn from a skin.
class SkinLookAndFeelPainter : public LookAndFeelPainter {
public:
    SkinLookAndFeelPainter(const QString &ASkinName, std::shared_ptr<Skin> ASkin);

    QString LookAndFeelName() const override;
    bool GetPainterData(const Skin *&ASkin) const override;

    TColor DefaultContentColor() const override;
    TColor DefaultContentTextColor() const override;
    TColor DefaultHeaderTextColor() const override;
    TColor DefaultHyperlinkTextColor() const override;
    TColor DefaultEditorTextColor(bool ADisabled) const override;
    TColor DefaultEditorBackgroundColor(bool ADisabled) const override;
    TColor DefaultHeaderColor() const override;
    TColor DefaultContentEvenColor() const override;
    TColor DefaultContentOddColor() const override;
    TColor DefaultGroupColor() const override;
    TColor LayoutControlEmptyAreaColor() const override;
    TColor DefaultLayoutViewContentTextColor(ButtonState AState) const override;
    TColor DefaultFormColor() const override;

    Skin &SkinData() const { return *FSkin; }

protected:
    TColor SkinColor(const char *AName, TColor AFallback) const;

private:
    QString FSkinName;
    std::shared_ptr<Skin> FSkin;
};

// Owns the registered painters, one per name.
class LookAndFeelPaintersManager {
public:
    LookAndFeelPaintersManager();
    ~LookAndFeelPaintersManager();

    // Takes the painter; when one of its name is registered already, the new one is freed.
    void Register(std::unique_ptr<LookAndFeelPainter> APainter);
    // Frees the painter of that name.
    void Unregister(const QString &AName);
    LookAndFeelPainter *GetPainter(const QString &AName) const;
    QStringList Names() const;

private:
    std::vector<std::unique_ptr<LookAndFeelPainter>> FPainters;
};

// The manager of the program; null once released at the end.
LookAndFeelPaintersManager *PaintersManager();
void ReleasePaintersManager();

// Whether the graphics library that skins need is loaded: always on this platform; tests turn
// it off.
bool IsGraphicsLibraryLoaded();
void SetGraphicsLibraryLoaded(bool ALoaded);

// Runs the start and end procedures of the units that enrol with it.
class UnitsLoader {
public:
    using Procedure = void (*)();
    // Runs AInitialize at once and keeps AFinalize for the unit's removal or the loader's end.
    void AddUnit(const QString &AUnitName, Procedure AInitialize, Procedure AFinalize);
    // Runs the unit's finalisation (when it matches) and forgets the unit.
    void RemoveUnit(const QString &AUnitName, Procedure AFinalize);
    // Runs every kept finalisation, last enrolled first.
    void Finalize();
    QStringList Units() const;

private:
    struct Unit {
        QString Name;
        Procedure Finalize;
    };
    std::vector<Unit> FUnits;
};

UnitsLoader &SkinUnitsLoader();

enum LookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };
enum ScrollbarMode { sbmDefault, sbmClassic, sbmTouch, sbmHybrid };
enum ScrollMode { scmDefault, scmClassic, scmSmooth };
enum RenderMode { rmDefault, rmGDI, rmGDIPlus, rmDirectX };
enum FormCorners { fcDefault, fcRounded, fcSquare, fcSmallRounded };
enum DefaultBoolean { bFalse, bTrue, bDefault };
enum ImageSet { imsDefault, imsClassic, imsModern };

// A look-and-feel: the root one of the program or a control's own. Changes reach the listeners
// at once, or at the end of an update bracket.
class LookAndFeel {
public:
    LookAndFeel() = default;
    LookAndFeel(const LookAndFeel &) = delete;
    LookAndFeel &operator=(const LookAndFeel &) = delete;

    void BeginUpdate();
    void EndUpdate();

    LookAndFeelKind Kind() const { return FKind; }
    void SetKind(LookAndFeelKind AValue) { Set(FKind, AValue); }
    bool NativeStyle() const { return FNativeStyle; }
    void SetNativeStyle(bool AValue) { Set(FNativeStyle, AValue); }
    ScrollbarMode GetScrollbarMode() const { return FScrollbarMode; }
    void SetScrollbarMode(ScrollbarMode AValue) { Set(FScrollbarMode, AValue); }
    ScrollMode GetScrollMode() const { return FScrollMode; }
    void SetScrollMode(ScrollMode AValue) { Set(FScrollMode, AValue); }
    const QString &SkinName() const { return FSkinName; }
    void SetSkinName(const QString &AValue) { Set(FSkinName, AValue); }
    RenderMode GetRenderMode() const { return FRenderMode; }
    void SetRenderMode(RenderMode AValue) { Set(FRenderMode, AValue); }
    bool TouchMode() const { return FTouchMode; }
    void SetTouchMode(bool AValue) { Set(FTouchMode, AValue); }
    FormCorners GetFormCorners() const { return FFormCorners; }
    void SetFormCorners(FormCorners AValue) { Set(FFormCorners, AValue); }
    const QString &SkinPaletteName() const { return FSkinPaletteName; }
    void SetSkinPaletteName(const QString &AValue) { Set(FSkinPaletteName, AValue); }
    DefaultBoolean ShowFormShadow() const { return FShowFormShadow; }
    void SetShowFormShadow(DefaultBoolean AValue) { Set(FShowFormShadow, AValue); }
    bool UseSkins() const { return FUseSkins; }
    void SetUseSkins(bool AValue) { Set(FUseSkins, AValue); }
    ImageSet UseImageSet() const { return FUseImageSet; }
    void SetUseImageSet(ImageSet AValue) { Set(FUseImageSet, AValue); }
    bool UseSkinsInPopupMenus() const { return FUseSkinsInPopupMenus; }
    void SetUseSkinsInPopupMenus(bool AValue) { Set(FUseSkinsInPopupMenus, AValue); }
    bool UseGlobalSkin() const { return FUseGlobalSkin; }
    void SetUseGlobalSkin(bool AValue) { Set(FUseGlobalSkin, AValue); }

    // The registered skin painter of SkinName when skins are in use; else none.
    LookAndFeelPainter *Painter() const;

    int AddChangeListener(std::function<void()> AListener);
    void RemoveChangeListener(int AId);

private:
    template <typename T>
    void Set(T &AField, const T &AValue)
    {
        if (AField == AValue)
            return;
        AField = AValue;
        Changed();
    }
    void Changed();

    LookAndFeelKind FKind = lfUltraFlat;
    bool FNativeStyle = true;
    ScrollbarMode FScrollbarMode = sbmDefault;
    ScrollMode FScrollMode = scmDefault;
    QString FSkinName;
    RenderMode FRenderMode = rmDefault;
    bool FTouchMode = false;
    FormCorners FFormCorners = fcDefault;
    QString FSkinPaletteName;
    DefaultBoolean FShowFormShadow = bDefault;
    bool FUseSkins = false;
    ImageSet FUseImageSet = imsDefault;
    bool FUseSkinsInPopupMenus = false;
    bool FUseGlobalSkin = false;

    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
    int FNextListener = 1;
    std::map<int, std::function<void()>> FListeners;
};

// The program's global look-and-feel.
LookAndFeel &RootLookAndFeel();

// Global switches of the skins, set once at start.
struct SkinSwitches {
    // While a form is built, look-and-feel controllers on it do not pass their settings on to
    // the root look-and-feel.
    bool IgnoreControllersWhileLoading = false;
    // Forms and controls take the root skin even when no skin controller exists.
    bool UseSkinsWithoutController = false;
    // Preset of small visual refinements (0: the defaults).
    int VisualRefinementsPreset = 0;
};
SkinSwitches &GlobalSkinSwitches();
void ResetVisualRefinements();
void ApplyVisualRefinementsPreset(int APreset);

// The colours of a painter as a Qt palette (the Fusion style's own without a painter).
QPalette PaletteOf(const LookAndFeelPainter *APainter);

// A control's own look-and-feel (created on first use, owned by the control). A skin name other
// than the root's gives the control that skin's palette.
LookAndFeel &LookAndFeelOf(QWidget *AControl);

// The style of an edit control: its look-and-feel and its background colour (clDefault: the
// skin's).
class ControlStyle {
public:
    virtual ~ControlStyle() = default;
    virtual LookAndFeel &GetLookAndFeel() = 0;
    virtual TColor Color() const = 0;
    virtual void SetColor(TColor AColor) = 0;
};
ControlStyle &StyleOf(QWidget *AControl);

// The system colours (GetSysColor, ColorToRGB) become the current colours of the application's
// palette, which follows the skin, role by role; Remove returns them to the platform's defaults.
void InstallSystemColors();
void RemoveSystemColors();

// Applies the root look-and-feel to the application: the Fusion style with the palette of the
// current painter. Runs on every change of the root once a skin controller exists or the switch
// UseSkinsWithoutController is on.
void ApplyRootSkin();

// The skin controller of a form: sets the root look-and-feel, which the application then shows.
class SkinController {
public:
    SkinController();
    ~SkinController();
    SkinController(const SkinController &) = delete;
    SkinController &operator=(const SkinController &) = delete;

    void BeginUpdate() { RootLookAndFeel().BeginUpdate(); }
    void EndUpdate() { RootLookAndFeel().EndUpdate(); }

    LookAndFeelKind Kind() const { return RootLookAndFeel().Kind(); }
    void SetKind(LookAndFeelKind AValue) { RootLookAndFeel().SetKind(AValue); }
    bool NativeStyle() const { return RootLookAndFeel().NativeStyle(); }
    void SetNativeStyle(bool AValue) { RootLookAndFeel().SetNativeStyle(AValue); }
    QString SkinName() const { return RootLookAndFeel().SkinName(); }
    void SetSkinName(const QString &AValue) { RootLookAndFeel().SetSkinName(AValue); }
    QString SkinPaletteName() const { return RootLookAndFeel().SkinPaletteName(); }
    void SetSkinPaletteName(const QString &AValue) { RootLookAndFeel().SetSkinPaletteName(AValue); }
    bool TouchMode() const { return RootLookAndFeel().TouchMode(); }
    void SetTouchMode(bool AValue) { RootLookAndFeel().SetTouchMode(AValue); }
    bool UseSkins() const { return RootLookAndFeel().UseSkins(); }
    void SetUseSkins(bool AValue) { RootLookAndFeel().SetUseSkins(AValue); }
};

} // namespace plat
