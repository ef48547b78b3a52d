#pragma once

// The shared library's label: its text in the current skin's content text colour whatever its
// font colour says, long text shortened by an ellipsis (a word-wrapped label drops whole words
// until the rest and "..." fit its height), and a repaint whenever the theme, the palette or
// the skin changes.

#include <functional>

#include <QString>

#include "controls/Label.h"

class TZelCustomLabel : public plat::Label {
public:
    explicit TZelCustomLabel(QWidget *AOwner = nullptr);
    ~TZelCustomLabel() override;

protected:
    void DoDrawText(QPainter &ACanvas, QRect &ARect, unsigned AFlags) override;
    void changeEvent(QEvent *AEvent) override;

private:
    int FSkinListener = 0;
};

class TZelLabel : public TZelCustomLabel {
public:
    using TZelCustomLabel::TZelCustomLabel;
};

// The text-format flag of each ellipsis position.
unsigned EllipsisFlag(plat::TEllipsisPosition APosition);

// The cut loop of a word-wrapped label with an end or word ellipsis: while AText plus "..."
// measures (AMeasureHeight) higher than both the label's client height and the font's height,
// drop the last word (before the last blank or tab), or the last character when there is no
// blank, never half of a surrogate pair. Returns the shortened text with "...", the text
// unchanged when it fits, or an empty text when nothing fits.
QString CutWordWrappedText(const QString &AText, const std::function<int(const QString &)> &AMeasureHeight,
                           int AClientHeight, int AFontHeight);
