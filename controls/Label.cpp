/*
 * Lays out and paints text by Windows-style DT_ flags, and wraps that in a widget. DrawText goes
 * from raw text to plain text, paragraphs, broken and shortened lines, then measures or paints
 * them. Label turns its properties into flags and sends both measuring and painting through
 * DoDrawText, so an override affects the size as well as the picture. Setters that can alter the
 * text's size call AdjustBounds, which resizes the label; the purely visual ones only repaint.
 */
#include "controls/Label.h"

#include <algorithm>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>

namespace plat {

namespace {

struct TextLine {
    QString Text;
    // The index of the underlined character, or -1.
    qsizetype Underline = -1;
};

// Removes the prefix characters: "&&" is "&", "&x" underlines x.
QString StripPrefix(const QString &AText, qsizetype &AUnderline)
{
    QString plain;
    AUnderline = -1;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] != QLatin1Char('&')) {
            plain += AText[i];
        } else if (i + 1 < AText.size() && AText[i + 1] == QLatin1Char('&')) {
            plain += QLatin1Char('&');
            ++i;
        } else if (i + 1 < AText.size()) {
            // The mark goes on the place the next character will take, so a later prefix replaces
            // an earlier one. "Save && E&xit" becomes "Save & Exit" with index 8, the x. A single
            // "&" at the very end is dropped.
            AUnderline = plain.size();
        }
    }
    return plain;
}

// Fills up to the next multiple of 8 characters: after "ab" a tab adds 8 - 2 = 6 blanks, after 8
// characters it adds a full 8.
QString ExpandTabs(const QString &AText)
{
    QString expanded;
    for (const QChar c : AText) {
        if (c == QLatin1Char('\t'))
            expanded += QString(8 - expanded.size() % 8, QLatin1Char(' '));
        else
            expanded += c;
    }
    return expanded;
}

// Shortens a line wider than AWidth by the ellipsis that the flags ask for.
QString Elide(const QFontMetrics &AMetrics, const QString &ALine, int AWidth, unsigned AFlags)
{
    const QString dots = QStringLiteral("...");
    if (AMetrics.horizontalAdvance(ALine) <= AWidth)
        return ALine;
    if (AFlags & DT_PATH_ELLIPSIS) {
        // The tail keeps its separator. In "C:/docs/report.txt" sep is 7 and the tries are
        // "C:/docs.../report.txt", then "C:/doc.../report.txt" and so on until one fits. Without a
        // separator sep is -1 and the loop is skipped.
        const qsizetype sep = std::max(ALine.lastIndexOf(QLatin1Char('/')), ALine.lastIndexOf(QLatin1Char('\\')));
        const QString tail = sep >= 0 ? ALine.mid(sep) : QString();
        for (qsizetype keep = sep; keep > 0; --keep) {
            const QString candidate = ALine.left(keep) + dots + tail;
            if (AMetrics.horizontalAdvance(candidate) <= AWidth && !ALine[keep - 1].isHighSurrogate())
                return candidate;
        }
        // No leading part fits: the directory goes altogether, and the end of the last part is cut
        // too if need be.
        return AMetrics.elidedText(tail.isEmpty() ? ALine : dots + tail, Qt::ElideRight, AWidth);
    }
    if (AFlags & DT_WORD_ELLIPSIS) {
        for (qsizetype blank = ALine.lastIndexOf(QLatin1Char(' ')); blank > 0; blank = ALine.lastIndexOf(QLatin1Char(' '), blank - 1)) {
            const QString candidate = ALine.left(blank) + dots;
            if (AMetrics.horizontalAdvance(candidate) <= AWidth)
                return candidate;
        }
    }
    return AMetrics.elidedText(ALine, Qt::ElideRight, AWidth);
}

// Breaks a paragraph into lines no wider than AWidth between words; a word wider than the line
// stays whole on a line of its own.
QStringList BreakWords(const QFontMetrics &AMetrics, const QString &AParagraph, int AWidth)
{
    QStringList lines;
    qsizetype pos = 0;
    const qsizetype length = AParagraph.size();
    while (pos < length) {
        // fit is -1 until the first word of the line is taken, and only after that may a word be
        // refused, so each round moves on and the outer loop ends.
        qsizetype end = pos, fit = -1;
        while (end < length) {
            qsizetype wordEnd = end;
            while (wordEnd < length && AParagraph[wordEnd] == QLatin1Char(' '))
                ++wordEnd;
            while (wordEnd < length && AParagraph[wordEnd] != QLatin1Char(' '))
                ++wordEnd;
            // The width is measured from the line's start, blanks included. With room for 8 equal
            // characters "one two three" takes "one two" (7), refuses 13 and leaves "three" for
            // the next line.
            if (AMetrics.horizontalAdvance(AParagraph.mid(pos, wordEnd - pos)) > AWidth && fit >= 0)
                break;
            fit = end = wordEnd;
        }
        lines << AParagraph.mid(pos, fit - pos);
        pos = fit;
        while (pos < length && AParagraph[pos] == QLatin1Char(' '))
            ++pos;
    }
    // An empty paragraph still yields one line, so blank lines keep their height.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

} // namespace

int DrawText(QPainter *APainter, const QFont &AFont, const QString &AText, QRect &ARect, unsigned AFlags)
{
    const QFontMetrics metrics(AFont);
    qsizetype underline = -1;
    QString plain = AFlags & DT_NOPREFIX ? AText : StripPrefix(AText, underline);
    if (AFlags & DT_EXPANDTABS)
        plain = ExpandTabs(plain);

    // "\r\n" stands first, so a Windows line end counts as one break and not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList paragraphs;
    if (AFlags & DT_SINGLELINE)
        paragraphs << QString(plain).replace(breaks, QStringLiteral(" "));
    else
        paragraphs = plain.split(breaks);

    const bool ellipsis = AFlags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
    std::vector<TextLine> lines;
    qsizetype offset = 0; // of the current paragraph in the plain text
    for (const QString &paragraph : paragraphs) {
        const QStringList pieces = (AFlags & DT_WORDBREAK) && !(AFlags & DT_SINGLELINE)
                                       ? BreakWords(metrics, paragraph, ARect.width())
                                       : QStringList{paragraph};
        qsizetype from = 0;
        for (const QString &piece : pieces) {
            // BreakWords drops the blanks at a break, so the start of each piece is looked up;
            // searching from the end of the piece before finds the right one among equal words.
            const qsizetype start = paragraph.indexOf(piece, from);
            TextLine line{ellipsis ? Elide(metrics, piece, ARect.width(), AFlags) : piece, -1};
            // The underline index relative to this piece: for "Open file" broken after "Open",
            // index 5 gives 5 in the first piece, outside its 4 characters, and 5 - 5 = 0 in the
            // second.
            const qsizetype at = underline - offset - std::max<qsizetype>(start, 0);
            const bool kept = line.Text == piece || at < line.Text.size() - 3;
            if (underline >= 0 && at >= 0 && at < piece.size() && kept)
                line.Underline = at;
            lines.push_back(line);
            from = std::max<qsizetype>(start, 0) + piece.size();
        }
        offset += paragraph.size() + 1;
    }

    int width = 0;
    for (const TextLine &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line.Text));
    const int height = int(lines.size()) * metrics.height();
    if (AFlags & DT_CALCRECT) {
        ARect.setWidth(width);
        ARect.setHeight(height);
        return height;
    }
    if (!APainter)
        return height;

    int y = ARect.top();
    if (AFlags & DT_SINGLELINE) {
        if (AFlags & DT_VCENTER)
            y = ARect.top() + (ARect.height() - metrics.height()) / 2;
        else if (AFlags & DT_BOTTOM)
            y = ARect.bottom() + 1 - metrics.height();
    }
    APainter->save();
    APainter->setFont(AFont);
    APainter->setClipRect(ARect, Qt::IntersectClip);
    for (const TextLine &line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line.Text);
        int x = ARect.left();
        if (AFlags & DT_CENTER)
            x = ARect.left() + (ARect.width() - lineWidth) / 2;
        else if (AFlags & DT_RIGHT)
            x = ARect.right() + 1 - lineWidth;
        APainter->drawText(QPoint(x, y + metrics.ascent()), line.Text);
        if (line.Underline >= 0) {
            const int ux = x + metrics.horizontalAdvance(line.Text.left(line.Underline));
            const int uw = metrics.horizontalAdvance(line.Text.mid(line.Underline, line.Text[line.Underline].isHighSurrogate() ? 2 : 1));
            const int uy = y + metrics.ascent() + std::max(1, metrics.underlinePos());
            APainter->drawLine(ux, uy, ux + uw - 1, uy);
        }
        y += metrics.height();
    }
    APainter->restore();
    return height;
}

// ---- Label

Label::Label(QWidget *AParent) : QWidget(AParent) {}

Label::~Label() = default;

void Label::SetCaption(const QString &ACaption)
{
    FCaption = ACaption;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void Label::SetAlignment(TAlignment AValue)
{
    FAlignment = AValue;
    update();
}

void Label::SetLayout(TTextLayout AValue)
{
    FLayout = AValue;
    update();
}

void Label::SetAutoSize(bool AValue)
{
    FAutoSize = AValue;
    AdjustBounds();
    update();
}

void Label::SetWordWrap(bool AValue)
{
    FWordWrap = AValue;
    AdjustBounds();
    update();
}

void Label::SetShowAccelChar(bool AValue)
{
    FShowAccelChar = AValue;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void Label::SetEllipsisPosition(TEllipsisPosition AValue)
{
    FEllipsisPosition = AValue;
    update();
}

void Label::SetTransparent(bool AValue)
{
    FTransparent = AValue;
    update();
}

void Label::SetFontColor(const QColor &AColor)
{
    FFontColor = AColor;
    update();
}

void Label::SetFocusControl(QWidget *AControl)
{
    FFocusControl = AControl;
    UpdateShortcut();
}

// Rebuilds the shortcut whenever the caption, the prefix setting or the focus control changes. It
// exists only while there is both a control and a mnemonic, so a label without a focus control
// does not take the key.
void Label::UpdateShortcut()
{
    delete FShortcut;
    FShortcut = nullptr;
    const QKeySequence mnemonic = FShowAccelChar ? QKeySequence::mnemonic(FCaption) : QKeySequence();
    if (!FFocusControl || mnemonic.isEmpty())
        return;
    FShortcut = new QShortcut(mnemonic, this);
    FShortcut->setContext(Qt::WindowShortcut);
    // FFocusControl is a QPointer and turns null when the control is destroyed, so it is tested at
    // each activation and not captured.
    QObject::connect(FShortcut, &QShortcut::activated, this, [this] {
        if (FFocusControl && FFocusControl->isEnabled())
            FFocusControl->setFocus(Qt::ShortcutFocusReason);
    });
}

unsigned Label::DrawTextFlags() const
{
    unsigned flags = DT_EXPANDTABS;
    if (FWordWrap)
        flags |= DT_WORDBREAK;
    if (FAlignment == taRightJustify)
        flags |= DT_RIGHT;
    else if (FAlignment == taCenter)
        flags |= DT_CENTER;
    return flags;
}

// DT_LEFT is 0, so clearing DT_RIGHT is what moves a right-justified caption to the left; a
// centred one stays centred.
unsigned Label::DrawTextBiDiModeFlags(unsigned AFlags) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return AFlags;
    // Right to left: the label's alignment is mirrored and the text reads from the right.
    if (FAlignment == taLeftJustify)
        AFlags |= DT_RIGHT;
    else if (FAlignment == taRightJustify)
        AFlags &= ~unsigned(DT_RIGHT);
    return AFlags | DT_RTLREADING;
}

QString Label::TextForDrawing(unsigned AFlags) const
{
    QString text = FCaption;
    // An empty text would already get a line's height; the blank gives it a width too. A lone "&"
    // would be stripped to nothing, while with the blank behind it there is a blank left to draw.
    if (((AFlags & DT_CALCRECT) && text.isEmpty()) || (FShowAccelChar && text == QLatin1String("&")))
        text += QLatin1Char(' ');
    return text;
}

void Label::DoDrawText(QPainter &ACanvas, QRect &ARect, unsigned AFlags)
{
    const QString text = TextForDrawing(AFlags);
    if (!FShowAccelChar)
        AFlags |= DT_NOPREFIX;
    AFlags = DrawTextBiDiModeFlags(AFlags);
    const QColor color = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                         : FFontColor.isValid() ? FFontColor
                                                : palette().color(QPalette::WindowText);
    ACanvas.setPen(color);
    DrawText(&ACanvas, font(), text, ARect, AFlags);
}

// Resizing may deliver resizeEvent at once, which calls back here under WordWrap; FAdjusting stops
// that recursion. With WordWrap the width is the given value and only the height follows,
// otherwise both come from the text.
void Label::AdjustBounds()
{
    if (!FAutoSize || FAdjusting)
        return;
    FAdjusting = true;
    // Measuring needs a canvas, not the screen.
    QImage scratch(1, 1, QImage::Format_ARGB32);
    QPainter painter(&scratch);
    QRect rect(0, 0, FWordWrap ? width() : 0, height());
    DoDrawText(painter, rect, DrawTextFlags() | DT_CALCRECT);
    resize(FWordWrap ? width() : rect.width(), rect.height());
    FAdjusting = false;
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    QRect area = rect();
    const unsigned flags = DrawTextFlags();
    if (FLayout != tlTop) {
        // Measured in a copy, as DT_CALCRECT overwrites the size. An area 50 high with 20 of text
        // leaves 30, so the top moves down 15 for the centre and 30 for the bottom.
        QRect measured = area;
        DoDrawText(painter, measured, flags | DT_CALCRECT);
        const int free = area.height() - measured.height();
        area.setTop(area.top() + (FLayout == tlCenter ? free / 2 : free));
    }
    DoDrawText(painter, area, flags);
}

void Label::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    switch (AEvent->type()) {
    case QEvent::FontChange:
        AdjustBounds();
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        update();
        break;
    default:
        break;
    }
}

void Label::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // A new width breaks the lines elsewhere and so changes the height; without WordWrap the
    // text's size does not depend on the label's.
    if (FWordWrap)
        AdjustBounds();
}

void Label::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // A release outside the label, after dragging off it, is no click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
        OnClick(this);
    QWidget::mouseReleaseEvent(AEvent);
}

void Label::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    QWidget::mouseDoubleClickEvent(AEvent);
}

void Label::enterEvent(QEnterEvent *AEvent)
{
    QWidget::enterEvent(AEvent);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void Label::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

} // namespace plat
