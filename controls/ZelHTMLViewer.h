#pragma once

// The shared HTML viewer: a text browser that takes its colours from the current skin and its
// font from the hint font, answers the images that its HTML asks for (the built-in glyphs, the
// owner's handler, then an index into its image list), searches its text and loads HTML from a
// string. It follows no link itself: a click on a link reaches the host through the browser's
// anchorClicked signal.

#include <functional>

#include <QPixmap>
#include <QTextBrowser>

#include "foundation/ZelUtils.h"

namespace plat {
class ImageList;
}

// The owner's image supplier: fills ABitmap with the image named ASRC and sets AHandled.
using TZelGetImageEvent = std::function<void(QObject *ASender, const QString &ASRC, QPixmap &ABitmap, bool &AHandled)>;

class TZelHTMLViewer : public QTextBrowser {
public:
    explicit TZelHTMLViewer(QWidget *AOwner = nullptr);
    ~TZelHTMLViewer() override;

    // Empties the viewer.
    virtual void Clear();
    // Searches from the start, ignoring case, and selects what it finds.
    bool FindText(const QString &AText);
    // Searches on after the previous match; false before any FindText.
    bool FindNext();
    // Shows AText as HTML; an empty text clears the viewer.
    void LoadText(const QString &AText);

    // False: the default font follows the hint font each time the viewer is shown.
    bool CustomDefFont() const { return FCustomDefFont; }
    void SetCustomDefFont(bool AValue) { FCustomDefFont = AValue; }
    // The list for numeric image sources; not owned. A viewer lower than the list's images grows
    // to their height. The viewer forgets a list that is destroyed.
    plat::ImageList *Images() const { return FImages; }
    void SetImages(plat::ImageList *AValue);
    const QString &LastText() const { return FLastText; }
    int PaintPanelHeight() const;

    // The defaults that the skin and the hint font set when the viewer is shown.
    TColor DefBackground() const { return FDefBackground; }
    void SetDefBackground(TColor AValue);
    TColor DefFontColor() const { return FDefFontColor; }
    void SetDefFontColor(TColor AValue);
    QString DefFontName() const { return FDefFontName; }
    void SetDefFontName(const QString &AValue);
    int DefFontSize() const { return FDefFontSize; }
    void SetDefFontSize(int AValue);

    TZelGetImageEvent OnZelImageRequest;

protected:
    QVariant loadResource(int AType, const QUrl &AName) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    // The skin's colours and, unless CustomDefFont, the hint font.
    void ApplyDefaults();
    void ApplyFont();
    // The document caches the images it has loaded: it is laid out anew to ask again.
    void ImagesChanged();
    QPixmap RequestImage(const QString &ASRC);

    bool FCustomDefFont = false;
    plat::ImageList *FImages = nullptr;
    int FImagesListener = 0;
    QString FLastText;
    QString FLoadedText;
    TColor FDefBackground = clBtnFace;
    TColor FDefFontColor = clWindowText;
    QString FDefFontName;
    int FDefFontSize = 8;
};
