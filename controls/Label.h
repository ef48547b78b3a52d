#pragma once

// Our label in place of the platform's: a caption drawn by the text-drawing rules that the
// platform's labels use (prefix "&", word breaks, ellipses, alignment and layout, measuring for
// AutoSize), with a font colour of its own, a focus control for its accelerator, and mouse
// events. Descendants draw the text themselves through DoDrawText.

#include <functional>

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "foundation/ZelUtils.h"

class QPainter;
class QShortcut;

namespace plat {

// Text-format flags, with the platform's values.
enum : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_PATH_ELLIPSIS = 0x4000,
    DT_END_ELLIPSIS = 0x8000,
    DT_RTLREADING = 0x20000,
    DT_WORD_ELLIPSIS = 0x40000,
};

// Draws AText into ARect in the painter's pen colour, or with DT_CALCRECT only measures it and
// sets ARect's width and height to the text's. Without DT_NOPREFIX a "&" underlines the next
// character and "&&" is one "&". DT_WORDBREAK breaks lines between words (a word longer than
// the line stays whole); a line break always starts a new line unless DT_SINGLELINE. An
// ellipsis flag shortens each line wider than the rectangle: at its end, within a word's end,
// or in the middle of a path so that its last part stays. Returns the text's height.
int DrawText(QPainter *APainter, const QFont &AFont, const QString &AText, QRect &ARect, unsigned AFlags);

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };

class Label : public QWidget {
public:
    explicit Label(QWidget *AParent = nullptr);
    ~Label() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &ACaption);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment AValue);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout AValue);
    // The label takes the size of its text (with WordWrap, its height for its width).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool AValue);
    TEllipsisPosition EllipsisPosition() const { return FEllipsisPosition; }
    void SetEllipsisPosition(TEllipsisPosition AValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool AValue);
    // The font colour; invalid: the palette's window text.
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &AColor);
    // The control that the accelerator (Alt and the underlined letter) focuses.
    QWidget *FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget *AControl);

    // Measures the caption as the label draws it and, with AutoSize, resizes the label to it.
    void AdjustBounds();

    std::function<void(Label *ASender)> OnClick;
    std::function<void(Label *ASender)> OnDblClick;
    std::function<void(Label *ASender)> OnMouseEnter;
    std::function<void(Label *ASender)> OnMouseLeave;

protected:
    // Draws the caption into ARect with the flags, or measures it with DT_CALCRECT. This one
    // draws in the font colour, greyed when the label is disabled.
    virtual void DoDrawText(QPainter &ACanvas, QRect &ARect, unsigned AFlags);
    // The flags of the label's settings.
    unsigned DrawTextFlags() const;
    // The flags adjusted to the reading direction.
    unsigned DrawTextBiDiModeFlags(unsigned AFlags) const;
    // The text that a drawing starts from: the caption, one blank for an empty one being
    // measured, as the platform's label does.
    QString TextForDrawing(unsigned AFlags) const;

    void paintEvent(QPaintEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    void UpdateShortcut();

    QString FCaption;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
    TEllipsisPosition FEllipsisPosition = epNone;
    bool FTransparent = true;
    QColor FFontColor;
    QPointer<QWidget> FFocusControl;
    QShortcut *FShortcut = nullptr;
    bool FAdjusting = false;
};

} // namespace plat
