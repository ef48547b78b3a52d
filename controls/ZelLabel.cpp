/*
 * Draws a label's text and shortens it when it is too long. DoDrawText takes the text and flags
 * from the base label, adds the ellipsis flag and, for word-wrapped text with an end or word
 * ellipsis, lets CutWordWrappedText drop words until a measuring callback reports a height that
 * fits. With a skin painter the text is then drawn here in the skin's colour; without one the base
 * label draws it. A listener registered in the constructor and removed in the destructor repaints
 * the label when the look-and-feel changes.
 */
#include "controls/ZelLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "controls/LookAndFeel.h"

using namespace plat;

unsigned EllipsisFlag(TEllipsisPosition APosition)
{
    switch (APosition) {
    case epPathEllipsis:
        return DT_PATH_ELLIPSIS;
    case epEndEllipsis:
        return DT_END_ELLIPSIS;
    case epWordEllipsis:
        return DT_WORD_ELLIPSIS;
    default:
        return 0;
    }
}

QString CutWordWrappedText(const QString &AText, const std::function<int(const QString &)> &AMeasureHeight,
                           int AClientHeight, int AFontHeight)
{
    // The first pass measures the text without dots. "alpha beta gamma" then becomes "alpha
    // beta...", next "alpha...", then "alph...", and each pass shortens the text, so the loop
    // ends.
    QString text = AText;
    QString shortened = AText;
    while (!text.isEmpty()) {
        const int height = AMeasureHeight(shortened);
        if (height <= AClientHeight || height <= AFontHeight)
            break;
        const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char(' ')), text.lastIndexOf(QLatin1Char('\t')));
        if (cut >= 0) {
            text.truncate(cut);
        } else {
            text.chop(1);
            // Removing the low half of a surrogate pair leaves its high half at the end, which has
            // to go too.
            if (!text.isEmpty() && text.back().isHighSurrogate())
                text.chop(1);
        }
        shortened = text + QStringLiteral("...");
    }
    // Once every character is dropped, only "..." would remain; an empty text is returned instead.
    return text.isEmpty() ? text : shortened;
}

TZelCustomLabel::TZelCustomLabel(QWidget *AOwner) : Label(AOwner)
{
    // A change of skin or palette is this platform's theme change.
    FSkinListener = RootLookAndFeel().AddChangeListener([this] { update(); });
}

// The listener captures this label, so it must not outlive it.
TZelCustomLabel::~TZelCustomLabel() { RootLookAndFeel().RemoveChangeListener(FSkinListener); }

void TZelCustomLabel::changeEvent(QEvent *AEvent)
{
    Label::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ThemeChange || AEvent->type() == QEvent::ApplicationPaletteChange)
        update();
}

void TZelCustomLabel::DoDrawText(QPainter &ACanvas, QRect &ARect, unsigned AFlags)
{
    QString text = TextForDrawing(AFlags);
    if (!ShowAccelChar())
        AFlags |= DT_NOPREFIX;
    AFlags = DrawTextBiDiModeFlags(AFlags);
    const QFont font = this->font();

    if (EllipsisPosition() != epNone && !AutoSize()) {
        AFlags = (AFlags & ~unsigned(DT_EXPANDTABS)) | EllipsisFlag(EllipsisPosition());
        if (WordWrap() && (EllipsisPosition() == epEndEllipsis || EllipsisPosition() == epWordEllipsis)) {
            const QFontMetrics metrics(font);
            const unsigned measureFlags = AFlags | DT_CALCRECT;
            auto measure = [&](const QString &AText) {
                // A narrowed copy, so that ARect keeps its full width for the drawing below.
                QRect rect = ARect;
                rect.setRight(rect.right() - metrics.horizontalAdvance(QStringLiteral("...")));
                return DrawText(nullptr, font, AText, rect, measureFlags);
            };
            // The font's height is its line height here: a label lower than one line keeps
            // its one line rather than losing every word.
            text = CutWordWrappedText(text, measure, height(), metrics.height());
        }
    }

    if (const LookAndFeelPainter *painter = RootLookAndFeel().Painter()) {
        ACanvas.setPen(ColorToQColor(painter->DefaultLayoutViewContentTextColor(cxbsNormal)));
        // Text on a glass frame has no meaning here: the text is always drawn the plain way.
        DrawText(&ACanvas, font, text, ARect, AFlags);
        return;
    }
    Label::DoDrawText(ACanvas, ARect, AFlags);
}
