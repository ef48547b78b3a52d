/*
 * Resolves skins to painters and painters to Qt palettes, for the whole application and for single
 * controls. A LookAndFeel holds a skin name; Painter looks it up in the PaintersManager, and
 * PaletteOf turns the painter's colours into a QPalette, or gives Fusion's standard one for null.
 * Changes to the root run through RootChanged, which refreshes the skins' active palettes and then
 * the application's palette. A WidgetSkinBinding listens to its own look-and-feel and the root's
 * and sets the palette of its control. The manager is built on first use and, once released, stays
 * null, so callers check it.
 */
#include "controls/LookAndFeel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>
#include <QVariant>
#include <QWidget>

namespace plat {

namespace {

// The low byte is the index used in the table of InstallSystemColors: 0x12 is 18, the button text,
// and 0x1A is 26, the hot light.
constexpr TColor clBtnText = TColor(0xFF000012u);
constexpr TColor clHotLight = TColor(0xFF00001Au);

std::unique_ptr<LookAndFeelPaintersManager> gManager;
// Once set, PaintersManager no longer builds a manager and returns null, even if something asks
// for one during shutdown.
bool gManagerReleased = false;
bool gGraphicsLibraryLoaded = true;
int gSkinControllers = 0;

bool SkinsFollowRoot() { return gSkinControllers > 0 || GlobalSkinSwitches().UseSkinsWithoutController; }

// The palette of a skin painter follows the root's palette name.
void ActivateRootPalette(LookAndFeelPainter *APainter)
{
    if (auto *skin = dynamic_cast<SkinLookAndFeelPainter *>(APainter))
        skin->SkinData().SetActivePalette(RootLookAndFeel().SkinPaletteName());
}

// Runs when the root look-and-feel changes and when a painter is registered or removed. The skins
// switch palettes first, since ApplyRootSkin reads its colours from the active one.
void RootChanged()
{
    if (LookAndFeelPaintersManager *manager = PaintersManager())
        for (const QString &name : manager->Names())
            ActivateRootPalette(manager->GetPainter(name));
    if (SkinsFollowRoot())
        ApplyRootSkin();
}

QColor Contrasting(const QColor &ABackground)
{
    return ABackground.lightnessF() > 0.5 ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xF5, 0xF5, 0xF5);
}

// Below this ratio, body text is hard to read (the usual guideline for normal-sized text).
constexpr double kReadableContrast = 4.5;

// The Fusion style, with the outline of a check box drawn in the text colour around it: Fusion's
// own outline, a shade of the window colour, hardly stands out from the background in either
// skin. A check box with the keyboard focus keeps Fusion's highlighted outline, and a disabled
// one its faint outline.
class SkinStyle : public QProxyStyle {
public:
    SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption, QPainter *APainter,
                       const QWidget *AWidget) const override
    {
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
        if (AElement != PE_IndicatorCheckBox || !AOption->state.testFlag(State_Enabled)
            || (AOption->state.testFlag(State_HasFocus) && AOption->state.testFlag(State_KeyboardFocusChange)))
            return;
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, false);
        APainter->setBrush(Qt::NoBrush);
        APainter->setPen(QPen(AOption->palette.color(QPalette::WindowText), 0));
        // The outline of a one-pixel pen reaches one pixel beyond the rectangle's size, so a 13 x
        // 13 box is drawn as 12 x 12 and stays within its bounds.
        APainter->drawRect(AOption->rect.adjusted(0, 0, -1, -1));
        APainter->restore();
    }
};

// A control's own look-and-feel and style colour, applied to the control's palette.
class WidgetSkinBinding : public QObject, public ControlStyle {
public:
    // The binding is a child of the control and dies with it. Creating it changes no palette yet;
    // that takes a change of either look-and-feel or of the colour.
    explicit WidgetSkinBinding(QWidget *AControl) : QObject(AControl), FControl(AControl)
    {
        FOwnListener = FLookAndFeel.AddChangeListener([this] { Reapply(); });
        FRootListener = RootLookAndFeel().AddChangeListener([this] { Reapply(); });
    }
    // The root outlives the controls and its listener holds this object's address, so it must be
    // removed here; the listener on FLookAndFeel goes with that member.
    ~WidgetSkinBinding() override { RootLookAndFeel().RemoveChangeListener(FRootListener); }

    LookAndFeel &GetLookAndFeel() override { return FLookAndFeel; }
    TColor Color() const override { return FColor; }
    void SetColor(TColor AColor) override
    {
        FColor = AColor;
        Reapply();
    }

private:
    void Reapply()
    {
        LookAndFeelPainter *painter = nullptr;
        if (!FLookAndFeel.SkinName().isEmpty() && PaintersManager())
            painter = PaintersManager()->GetPainter(FLookAndFeel.SkinName());
        // A control whose skin is the root's own counts as having none: it inherits from its
        // parent instead of carrying a copy of the palette.
        const bool ownSkin = painter && painter != RootLookAndFeel().Painter();
        // A palette without set roles hands every role down from the parent again.
        QPalette palette = ownSkin ? PaletteOf(painter) : QPalette();
        if (FColor != clDefault) {
            const QColor background = ColorToQColor(FColor);
            palette.setColor(QPalette::Base, background);
            // The skin's text colour stays where it can be read; only where it cannot (a fixed
            // light background in a dark skin) does contrasting text take its place.
            // The text the control would show: its own skin's; else, while the skins follow the
            // root, the root skin's, which the application's palette takes (the parent may not have
            // taken it yet when the root has just changed); else its parent's.
            LookAndFeelPainter *root = RootLookAndFeel().Painter();
            const QColor skinText = ownSkin                      ? palette.color(QPalette::Text)
                                    : SkinsFollowRoot() && root ? PaletteOf(root).color(QPalette::Text)
                                    : FControl->parentWidget()  ? FControl->parentWidget()->palette().color(QPalette::Text)
                                                                : QApplication::palette().color(QPalette::Text);
            // White text on a white background has ratio 1, below 4.5, so Contrasting supplies a
            // near-black; black on white has 21 and stays.
            if (ContrastRatio(skinText, background) < kReadableContrast)
                palette.setColor(QPalette::Text, Contrasting(background));
        }
        FControl->setPalette(palette);
    }

    QWidget *FControl;
    LookAndFeel FLookAndFeel;
    TColor FColor = clDefault;
    int FOwnListener = 0;
    int FRootListener = 0;
};

// Finds the control's binding or creates it on first use, so repeated calls share one. The
// property keeps the address of the WidgetSkinBinding itself; storing it through the QObject or
// ControlStyle base could give an integer that casts back wrongly.
WidgetSkinBinding &BindingOf(QWidget *AControl)
{
    const char *property = "zelSkinBinding";
    if (const QVariant v = AControl->property(property); v.isValid())
        return *reinterpret_cast<WidgetSkinBinding *>(v.value<quintptr>());
    auto *binding = new WidgetSkinBinding(AControl);
    AControl->setProperty(property, QVariant::fromValue(reinterpret_cast<quintptr>(binding)));
    return *binding;
}

} // namespace

// The contrast formula of the WCAG: each sRGB channel is made linear, the three are weighted into
// a luminance from 0 to 1, and the lighter colour is set against the darker. The order of the
// arguments does not matter. White and black give (1 + 0.05) / (0 + 0.05) = 21, equal colours 1.
double ContrastRatio(const QColor &AFirst, const QColor &ASecond)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double a = luminance(AFirst), b = luminance(ASecond);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableColor(const QColor &AColor, const QColor &ABackground)
{
    if (!AColor.isValid() || !ABackground.isValid() || ContrastRatio(AColor, ABackground) >= kReadableContrast)
        return AColor;
    // Towards white on a dark background, towards black on a light one, the hue kept.
    const bool lighter = ContrastRatio(Qt::white, ABackground) > ContrastRatio(Qt::black, ABackground);
    float hue = 0, saturation = 0, lightness = 0, alpha = 0;
    AColor.toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    constexpr int kSteps = 20;
    // Each step goes a twentieth of the way and the first readable one wins, so the colour moves
    // little further than needed. From lightness 0.4 towards 1, step 1 tries 0.43 and step 5 tries
    // 0.55.
    for (int step = 1; step <= kSteps; ++step) {
        const float target = lighter ? 1.0f : 0.0f;
        const QColor candidate =
            QColor::fromHslF(hue, saturation, lightness + (target - lightness) * float(step) / kSteps, alpha).toRgb();
        if (ContrastRatio(candidate, ABackground) >= kReadableContrast)
            return candidate;
    }
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

// TColor has red in the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. clDefault
// and clNone become an invalid QColor, so callers can tell no colour from black.
QColor ColorToQColor(TColor AColor)
{
    if (AColor == clDefault || AColor == clNone)
        return QColor();
    const auto rgb = std::uint32_t(ColorToRGB(AColor));
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &AColor)
{
    if (!AColor.isValid())
        return clDefault;
    return TColor(AColor.red() | AColor.green() << 8 | AColor.blue() << 16);
}

// ---- Skin

SkinImage::SkinImage(QImage AStrip, int AImageCount) : FStrip(std::move(AStrip)), FImageCount(AImageCount)
{
    // A strip with fewer columns than images would make the image width 0. With a count of 0
    // GetBitmap refuses every index and never gets to its division.
    if (FImageCount <= 0 || FStrip.width() < FImageCount)
        FImageCount = 0;
}

// Images lie side by side, states one below the other. A 64 x 32 strip of 4 images has cells of 16
// x 16 in two rows: state 1 takes row 1, while state 2 would need a height of 3 * 16 = 48 and
// falls back to row 0. ABitmap is written only on success.
bool SkinImage::GetBitmap(int AIndex, SkinElementState AState, QImage &ABitmap, TColor ABackground) const
{
    if (AIndex < 0 || AIndex >= FImageCount)
        return false;
    const int width = FStrip.width() / FImageCount;
    // The strip's rows are as high as its images are wide.
    const int height = std::min(width, FStrip.height());
    const int row = (int(AState) + 1) * height <= FStrip.height() ? int(AState) : 0;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(ABackground == clDefault ? QColor(Qt::transparent) : ColorToQColor(ABackground));
    QPainter painter(&image);
    painter.drawImage(0, 0, FStrip, AIndex * width, row * height, width, height);
    painter.end();
    ABitmap = image;
    return true;
}

const SkinElement *SkinControlGroup::GetElementByName(const QString &AName) const
{
    for (const SkinElement &element : Elements)
        if (element.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &element;
    return nullptr;
}

Skin::Skin(QString AName, QList<SkinPalette> APalettes, QList<SkinControlGroup> AGroups)
    : FName(std::move(AName)), FPalettes(std::move(APalettes)), FGroups(std::move(AGroups))
{
    // There must be at least one palette: SetActivePalette falls back to index 0, and
    // GetColorByName indexes the list without a check.
    if (FPalettes.isEmpty())
        FPalettes << SkinPalette{QStringLiteral("Default"), {}};
}

const SkinControlGroup *Skin::GetGroupByName(const QString &AName) const
{
    for (const SkinControlGroup &group : FGroups)
        if (group.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &group;
    return nullptr;
}

QStringList Skin::PaletteNames() const
{
    QStringList names;
    for (const SkinPalette &p : FPalettes)
        names << p.Name;
    return names;
}

// An unknown name chooses the first palette. That is what lets the root's palette name be pushed
// to every skin, including those that have no palette of that name.
void Skin::SetActivePalette(const QString &AName)
{
    const auto it = std::find_if(FPalettes.cbegin(), FPalettes.cend(), [&](const SkinPalette &p) {
        return p.Name.compare(AName, Qt::CaseInsensitive) == 0;
    });
    FActive = it == FPalettes.cend() ? 0 : int(it - FPalettes.cbegin());
}

// AColor is left alone when the name is missing; Color depends on that, as it passes in the
// fallback.
bool Skin::GetColorByName(const QString &AName, TColor &AColor) const
{
    const auto &colors = FPalettes[FActive].Colors;
    const auto it = colors.find(AName);
    if (it == colors.end())
        return false;
    AColor = it->second;
    return true;
}

TColor Skin::Color(const QString &AName, TColor AFallback) const
{
    TColor color = AFallback;
    GetColorByName(AName, color);
    return color;
}

// ---- Painters

QString LookAndFeelPainter::LookAndFeelName() const { return QStringLiteral("Standard"); }

// Null marks a painter without a skin; PaletteOf goes by the pointer and not by the result, and
// then uses its fallback colours.
bool LookAndFeelPainter::GetPainterData(const Skin *&ASkin) const
{
    ASkin = nullptr;
    return false;
}

TColor LookAndFeelPainter::DefaultContentColor() const { return clWindow; }
TColor LookAndFeelPainter::DefaultContentTextColor() const { return clWindowText; }
TColor LookAndFeelPainter::DefaultHeaderTextColor() const { return clBtnText; }
TColor LookAndFeelPainter::DefaultHyperlinkTextColor() const { return clHotLight; }
TColor LookAndFeelPainter::DefaultEditorTextColor(bool ADisabled) const { return ADisabled ? clGrayText : clWindowText; }
TColor LookAndFeelPainter::DefaultEditorBackgroundColor(bool ADisabled) const { return ADisabled ? clBtnFace : clWindow; }
TColor LookAndFeelPainter::DefaultHeaderColor() const { return clBtnFace; }
TColor LookAndFeelPainter::DefaultContentEvenColor() const { return clWindow; }
TColor LookAndFeelPainter::DefaultContentOddColor() const { return clWindow; }
TColor LookAndFeelPainter::DefaultGroupColor() const { return clBtnFace; }
TColor LookAndFeelPainter::LayoutControlEmptyAreaColor() const { return clBtnFace; }
TColor LookAndFeelPainter::DefaultLayoutViewContentTextColor(ButtonState AState) const
{
    return AState == cxbsDisabled ? clGrayText : clWindowText;
}
TColor LookAndFeelPainter::DefaultFormColor() const { return clBtnFace; }

SkinLookAndFeelPainter::SkinLookAndFeelPainter(const QString &ASkinName, std::shared_ptr<Skin> ASkin)
    : FSkinName(ASkinName), FSkin(std::move(ASkin))
{
}

QString SkinLookAndFeelPainter::LookAndFeelName() const { return FSkinName; }

bool SkinLookAndFeelPainter::GetPainterData(const Skin *&ASkin) const
{
    ASkin = FSkin.get();
    return true;
}

// Looks in the skin's active palette at each call, so a palette switch shows in the next answer; a
// missing name gives the fallback. FSkin must not be null here.
TColor SkinLookAndFeelPainter::SkinColor(const char *AName, TColor AFallback) const
{
    return FSkin->Color(QString::fromLatin1(AName), AFallback);
}

TColor SkinLookAndFeelPainter::DefaultContentColor() const
{
    return SkinColor("ContentColor", LookAndFeelPainter::DefaultContentColor());
}
TColor SkinLookAndFeelPainter::DefaultContentTextColor() const
{
    return SkinColor("ContentTextColor", LookAndFeelPainter::DefaultContentTextColor());
}
TColor SkinLookAndFeelPainter::DefaultHeaderTextColor() const
{
    return SkinColor("HeaderTextColor", LookAndFeelPainter::DefaultHeaderTextColor());
}
TColor SkinLookAndFeelPainter::DefaultHyperlinkTextColor() const
{
    return SkinColor("HyperlinkTextColor", LookAndFeelPainter::DefaultHyperlinkTextColor());
}
TColor SkinLookAndFeelPainter::DefaultEditorTextColor(bool ADisabled) const
{
    return ADisabled ? SkinColor("DisabledTextColor", clGrayText) : SkinColor("ContentTextColor", clWindowText);
}
TColor SkinLookAndFeelPainter::DefaultEditorBackgroundColor(bool ADisabled) const
{
    return ADisabled ? SkinColor("DisabledEditorColor", clBtnFace) : SkinColor("ContentColor", clWindow);
}
TColor SkinLookAndFeelPainter::DefaultHeaderColor() const
{
    return SkinColor("HeaderColor", LookAndFeelPainter::DefaultHeaderColor());
}
TColor SkinLookAndFeelPainter::DefaultContentEvenColor() const
{
    // Even rows take the plain content colour, and only odd rows ask for AlternateContentColor; a
    // skin without that name falls back to clWindow there.
    return SkinColor("ContentColor", LookAndFeelPainter::DefaultContentEvenColor());
}
TColor SkinLookAndFeelPainter::DefaultContentOddColor() const
{
    return SkinColor("AlternateContentColor", LookAndFeelPainter::DefaultContentOddColor());
}
TColor SkinLookAndFeelPainter::DefaultGroupColor() const
{
    return SkinColor("GroupColor", LookAndFeelPainter::DefaultGroupColor());
}
TColor SkinLookAndFeelPainter::LayoutControlEmptyAreaColor() const
{
    return SkinColor("EmptyAreaColor", LookAndFeelPainter::LayoutControlEmptyAreaColor());
}
TColor SkinLookAndFeelPainter::DefaultLayoutViewContentTextColor(ButtonState AState) const
{
    return AState == cxbsDisabled ? SkinColor("DisabledTextColor", clGrayText) : SkinColor("ContentTextColor", clWindowText);
}
TColor SkinLookAndFeelPainter::DefaultFormColor() const { return SkinColor("FormColor", clBtnFace); }

// ---- Manager, graphics flag, units loader

LookAndFeelPaintersManager::LookAndFeelPaintersManager() = default;
LookAndFeelPaintersManager::~LookAndFeelPaintersManager() = default;

// Takes ownership. A painter whose name is already present, in any letter case, is destroyed and
// the first one stays. RootChanged follows because the root may have named this skin before it was
// registered, and its painter is found only now.
void LookAndFeelPaintersManager::Register(std::unique_ptr<LookAndFeelPainter> APainter)
{
    if (!APainter || GetPainter(APainter->LookAndFeelName()))
        return;
    ActivateRootPalette(APainter.get());
    FPainters.push_back(std::move(APainter));
    RootChanged();
}

void LookAndFeelPaintersManager::Unregister(const QString &AName)
{
    const auto it = std::find_if(FPainters.begin(), FPainters.end(), [&](const auto &p) {
        return p->LookAndFeelName().compare(AName, Qt::CaseInsensitive) == 0;
    });
    if (it == FPainters.end())
        return;
    // Destroys the painter, so pointers to it from GetPainter end here. If the root used it,
    // Painter now gives null, and while the skins follow the root RootChanged goes back to
    // Fusion's standard palette.
    FPainters.erase(it);
    RootChanged();
}

LookAndFeelPainter *LookAndFeelPaintersManager::GetPainter(const QString &AName) const
{
    for (const auto &p : FPainters)
        if (p->LookAndFeelName().compare(AName, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

QStringList LookAndFeelPaintersManager::Names() const
{
    QStringList names;
    for (const auto &p : FPainters)
        names << p->LookAndFeelName();
    return names;
}

LookAndFeelPaintersManager *PaintersManager()
{
    if (!gManager && !gManagerReleased)
        gManager = std::make_unique<LookAndFeelPaintersManager>();
    return gManager.get();
}

void ReleasePaintersManager()
{
    // The flag goes first: a painter that asks for the manager while it is being destroyed must
    // get null and not bring a new one to life.
    gManagerReleased = true;
    gManager.reset();
}

bool IsGraphicsLibraryLoaded() { return gGraphicsLibraryLoaded; }
void SetGraphicsLibraryLoaded(bool ALoaded) { gGraphicsLibraryLoaded = ALoaded; }

// The unit is recorded before its initializer runs, so units that the initializer adds stand
// behind it and Finalize, going backwards, ends them first.
void UnitsLoader::AddUnit(const QString &AUnitName, Procedure AInitialize, Procedure AFinalize)
{
    FUnits.push_back({AUnitName, AFinalize});
    if (AInitialize)
        AInitialize();
}

void UnitsLoader::RemoveUnit(const QString &AUnitName, Procedure AFinalize)
{
    const auto it = std::find_if(FUnits.begin(), FUnits.end(), [&](const Unit &u) { return u.Name == AUnitName; });
    if (it == FUnits.end())
        return;
    // Copied, as erase ends the element. The finalizer runs only if it is the one given to
    // AddUnit; the unit leaves the list in either case.
    const Unit unit = *it;
    FUnits.erase(it);
    if (unit.Finalize && unit.Finalize == AFinalize)
        unit.Finalize();
}

void UnitsLoader::Finalize()
{
    // Last added, first finalized. The unit is taken off before its finalizer runs, so a
    // RemoveUnit call from there does not find it again and run it twice.
    while (!FUnits.empty()) {
        const Unit unit = FUnits.back();
        FUnits.pop_back();
        if (unit.Finalize)
            unit.Finalize();
    }
}

QStringList UnitsLoader::Units() const
{
    QStringList names;
    for (const Unit &u : FUnits)
        names << u.Name;
    return names;
}

UnitsLoader &SkinUnitsLoader()
{
    static UnitsLoader loader;
    return loader;
}

// ---- Look-and-feel

void LookAndFeel::BeginUpdate() { ++FUpdateCount; }

void LookAndFeel::EndUpdate()
{
    // Only the outermost EndUpdate reports, and only if something changed: two BeginUpdate, three
    // changes and two EndUpdate give one round of the listeners. A surplus EndUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}

void LookAndFeel::Changed()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    // A listener may remove itself or others while it runs.
    const auto listeners = FListeners;
    // The copy is walked, but the live list is asked before each call, so a listener removed by an
    // earlier one is not called after its owner is gone.
    for (const auto &[id, listener] : listeners)
        if (FListeners.count(id))
            listener();
}

// Null when skins are off, no name is set, the name is not registered or the manager is released;
// PaletteOf then gives the standard colours.
LookAndFeelPainter *LookAndFeel::Painter() const
{
    if (!FUseSkins || FSkinName.isEmpty() || !PaintersManager())
        return nullptr;
    return PaintersManager()->GetPainter(FSkinName);
}

int LookAndFeel::AddChangeListener(std::function<void()> AListener)
{
    const int id = FNextListener++;
    FListeners[id] = std::move(AListener);
    return id;
}

void LookAndFeel::RemoveChangeListener(int AId) { FListeners.erase(AId); }

LookAndFeel &RootLookAndFeel()
{
    // Created once and never deleted, so bindings destroyed at the end of the program can still
    // remove their listeners. RootChanged is attached before anyone can reach the root.
    static LookAndFeel *root = [] {
        auto *lf = new LookAndFeel;
        lf->AddChangeListener(RootChanged);
        return lf;
    }();
    return *root;
}

SkinSwitches &GlobalSkinSwitches()
{
    static SkinSwitches switches;
    return switches;
}

void ResetVisualRefinements() { GlobalSkinSwitches().VisualRefinementsPreset = 0; }

void ApplyVisualRefinementsPreset(int APreset) { GlobalSkinSwitches().VisualRefinementsPreset = APreset; }

QPalette PaletteOf(const LookAndFeelPainter *APainter)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!APainter)
        return fusion->standardPalette();
    const Skin *skin = nullptr;
    APainter->GetPainterData(skin);
    auto color = [&](const char *AName, TColor AFallback) {
        return ColorToQColor(skin ? skin->Color(QString::fromLatin1(AName), AFallback) : AFallback);
    };
    const QColor form = ColorToQColor(APainter->DefaultFormColor());
    const QColor text = ColorToQColor(APainter->DefaultContentTextColor());
    const QColor button = color("ButtonColor", clBtnFace);
    const QColor disabled = ColorToQColor(APainter->DefaultEditorTextColor(true));
    const bool dark = form.lightnessF() < 0.5;

    QPalette p;
    p.setColor(QPalette::Window, form);
    p.setColor(QPalette::WindowText, color("FormTextColor", clWindowText));
    p.setColor(QPalette::Base, ColorToQColor(APainter->DefaultContentColor()));
    p.setColor(QPalette::AlternateBase, color("AlternateContentColor", clBtnFace));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, color("ButtonTextColor", clWindowText));
    p.setColor(QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
    p.setColor(QPalette::Highlight, color("HighlightColor", clHighlight));
    p.setColor(QPalette::HighlightedText, color("HighlightTextColor", clHighlightText));
    p.setColor(QPalette::ToolTipBase, color("ToolTipColor", clInfoBk));
    p.setColor(QPalette::ToolTipText, color("ToolTipTextColor", clWindowText));
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Link, ColorToQColor(APainter->DefaultHyperlinkTextColor()));
    // In Qt a darker() factor below 100 lightens: 90 makes visited links somewhat brighter on a
    // dark form, and 120 darkens them on a light one.
    p.setColor(QPalette::LinkVisited, ColorToQColor(APainter->DefaultHyperlinkTextColor()).darker(dark ? 90 : 120));
    // The bevel shades of the Fusion style.
    p.setColor(QPalette::Light, button.lighter(dark ? 130 : 150));
    p.setColor(QPalette::Midlight, button.lighter(dark ? 115 : 125));
    p.setColor(QPalette::Mid, color("BorderColor", clGrayText));
    p.setColor(QPalette::Dark, button.darker(dark ? 150 : 130));
    p.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : button.darker(200));
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, form);
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabled);
    return p;
}

LookAndFeel &LookAndFeelOf(QWidget *AControl) { return BindingOf(AControl).GetLookAndFeel(); }

ControlStyle &StyleOf(QWidget *AControl) { return BindingOf(AControl); }

void InstallSystemColors()
{
    struct RoleOf {
        int Index;
        QPalette::ColorGroup Group;
        QPalette::ColorRole Role;
    };
    // Captions, borders, the desktop and the scroll bar track are the window manager's or the
    // style's and have no palette role: they keep the platform's defaults.
    static const RoleOf kRoles[] = {
        {4, QPalette::Active, QPalette::Window},            // menu
        {5, QPalette::Active, QPalette::Base},              // window
        {7, QPalette::Active, QPalette::WindowText},        // menu text
        {8, QPalette::Active, QPalette::Text},              // window text
        {12, QPalette::Active, QPalette::Mid},              // application workspace
        {13, QPalette::Active, QPalette::Highlight},        // highlight
        {14, QPalette::Active, QPalette::HighlightedText},  // highlight text
        {15, QPalette::Active, QPalette::Button},           // button face
        {16, QPalette::Active, QPalette::Dark},             // button shadow
        {17, QPalette::Disabled, QPalette::Text},           // grey text
        {18, QPalette::Active, QPalette::ButtonText},       // button text
        {20, QPalette::Active, QPalette::Light},            // button highlight
        {21, QPalette::Active, QPalette::Shadow},           // 3D dark shadow
        {22, QPalette::Active, QPalette::Midlight},         // 3D light
        {23, QPalette::Active, QPalette::ToolTipText},      // info text
        {24, QPalette::Active, QPalette::ToolTipBase},      // info background
        {26, QPalette::Active, QPalette::Link},             // hot light
        {29, QPalette::Active, QPalette::Highlight},        // menu highlight
        {30, QPalette::Active, QPalette::Window},           // menu bar
    };
    // The palette is read at each query, so the colours follow a skin change without another
    // install. An index missing from the table gives no value.
    SetSysColorSource([](int AIndex) -> std::optional<std::uint32_t> {
        // The palette belongs to the GUI thread; elsewhere the defaults answer.
        const QCoreApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread())
            return std::nullopt;
        for (const RoleOf &r : kRoles)
            if (r.Index == AIndex)
                return std::uint32_t(QColorToColor(QApplication::palette().color(r.Group, r.Role)));
        return std::nullopt;
    });
}

void RemoveSystemColors() { SetSysColorSource({}); }

void ApplyRootSkin()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The style is set only if another one is in place; later root changes exchange the palette
    // and leave the style object alone.
    if (!dynamic_cast<SkinStyle *>(QApplication::style()))
        QApplication::setStyle(new SkinStyle);
    QApplication::setPalette(PaletteOf(RootLookAndFeel().Painter()));
}

// The count makes SkinsFollowRoot true for later changes; the call here catches up with the root's
// present skin.
SkinController::SkinController()
{
    ++gSkinControllers;
    ApplyRootSkin();
}

// Ends the following once the last controller goes, unless the global switch is on; the style and
// palette in place remain.
SkinController::~SkinController() { --gSkinControllers; }

} // namespace plat
