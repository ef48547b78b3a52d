/*
 * Wraps text rows to a page's width, cuts them into pages and paints them with header and footer
 * bands. Print works in two passes over shared measurements in device units: the first fills a
 * list of pages with pieces, each naming a row, a run of its lines and a position, and the second
 * draws those pieces. The bands come from PaintBands, which needs the page total and so can run
 * only after the first pass.
 */
#include "controls/ReportPaginator.h"

#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace plat {

namespace {

// Room around a row's text, and between the title and the first row.
constexpr double RowPaddingXMM = 1.0;
constexpr double RowPaddingYMM = 0.4;
constexpr double TitleSpacingMM = 2.0;

QString PrintedText(const QDateTime &APrinted)
{
    const QLocale locale;
    // A format such as "h:mm:ss AP t" becomes "h:mm:ss AP" once the letter is removed and the rest
    // trimmed.
    QString time = locale.timeFormat(QLocale::LongFormat);
    // The long form may name the time zone; the footer shows the local time without it.
    time.remove(QLatin1Char('t'));
    return locale.toString(APrinted.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + APrinted.time().toString(time.trimmed());
}

struct RowLayout {
    std::unique_ptr<QTextLayout> Text;
    QList<double> LineTops; // of each line, and the text's height after the last
};

} // namespace

ReportPaginator::ReportPaginator(const ReportSettings &ASettings, QStringList ARows)
    : FSettings(ASettings), FRows(std::move(ARows))
{
}

QString ReportPaginator::ExpandBandText(const QString &AText, int APage, int APageCount, const QDateTime &APrinted)
{
    QString text = AText;
    text.replace(QStringLiteral("[Page # of Pages #]"), QStringLiteral("%1 of %2").arg(APage).arg(APageCount));
    // The date is formatted only when the placeholder is there.
    if (text.contains(QStringLiteral("[Date & Time Printed]")))
        text.replace(QStringLiteral("[Date & Time Printed]"), PrintedText(APrinted));
    return text;
}

int ReportPaginator::Print(QPagedPaintDevice &ADevice, const QDateTime &APrinted) const
{
    // Device units per millimetre: at 1200 dots per inch a 6.35 mm band takes 6.35 / 25.4 * 1200 =
    // 300 units.
    const double mm = ADevice.logicalDpiY() / 25.4;
    const QRectF area(0, 0, ADevice.width(), ADevice.height());
    const double bodyTop = FSettings.HeaderHeightMM * mm;
    const double bodyBottom = area.height() - FSettings.FooterHeightMM * mm;
    const double padX = RowPaddingXMM * mm;
    const double padY = RowPaddingYMM * mm;
    const double textWidth = std::max(1.0, area.width() - 2 * padX);
    if (bodyBottom - bodyTop < 1)
        return 0;

    const double titleHeight =
        FSettings.Title.isEmpty() ? 0.0 : QFontMetricsF(FSettings.TitleFont, &ADevice).height() + TitleSpacingMM * mm;

    // First pass: every row wrapped to the page's width, and the pages cut.
    std::vector<RowLayout> rows;
    rows.reserve(size_t(FRows.size()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &text : FRows) {
        RowLayout row;
        row.Text = std::make_unique<QTextLayout>(text, FSettings.RowFont, &ADevice);
        row.Text->setTextOption(option);
        // Keeps the shaped text after endLayout, as the second pass draws the same layouts.
        row.Text->setCacheEnabled(true);
        row.Text->beginLayout();
        double y = 0;
        for (QTextLine line = row.Text->createLine(); line.isValid(); line = row.Text->createLine()) {
            line.setLineWidth(textWidth);
            line.setPosition(QPointF(0, y));
            row.LineTops << y;
            y += line.height();
        }
        row.Text->endLayout();
        if (row.LineTops.isEmpty())
            row.LineTops << 0.0;
        // The closing entry is the row's height, never less than one line of the font, so an empty
        // row still takes space. Three lines of 20 units give 0, 20, 40, 60.
        row.LineTops << std::max(y, QFontMetricsF(FSettings.RowFont, &ADevice).height());
        rows.push_back(std::move(row));
    }

    // Starts with one page, so a report without rows still prints its bands and title.
    QList<Page> pages(1);
    double y = bodyTop + titleHeight;
    for (int r = 0; r < int(rows.size()); ++r) {
        const QList<double> &tops = rows[size_t(r)].LineTops;
        const int lines = int(tops.size()) - 1;
        const double height = tops.last() + 2 * padY;
        // A row that would fit on a full page moves there whole; a taller one starts where it is
        // and is cut below. The title is no piece, so a first page holding just the title counts
        // as empty.
        if (y + height > bodyBottom && !pages.last().isEmpty() && height <= bodyBottom - bodyTop) {
            pages.append(Page());
            y = bodyTop;
        }
        if (y + height <= bodyBottom) {
            pages.last().append(Piece{r, 0, lines, y, height});
            y += height;
            continue;
        }
        // Taller than a page: cut between its lines, at least one line per page.
        int first = 0;
        // With the body ending at 1300, y at 1000 and twelve lines of 100, padding aside, three
        // lines go here and, from a body top of 300, the other nine on the next page.
        while (first < lines) {
            int count = 0;
            while (first + count < lines
                   && y + tops[first + count + 1] - tops[first] + 2 * padY <= bodyBottom)
                ++count;
            if (count == 0 && !pages.last().isEmpty()) {
                pages.append(Page());
                y = bodyTop;
                continue;
            }
            // Forces a line that is taller than an empty page onto it; otherwise the loop would
            // never advance.
            count = std::max(count, 1);
            const double pieceHeight = tops[first + count] - tops[first] + 2 * padY;
            pages.last().append(Piece{r, first, count, y, pieceHeight});
            y += pieceHeight;
            first += count;
            if (first < lines) {
                pages.append(Page());
                y = bodyTop;
            }
        }
    }

    // Second pass: paint, now that the number of pages is known.
    QPainter painter;
    if (!painter.begin(&ADevice))
        return 0;
    const int pageCount = int(pages.size());
    for (int p = 0; p < pageCount; ++p) {
        // The device starts on its first page, so only later ones are requested.
        if (p > 0)
            ADevice.newPage();
        PaintBands(painter, area, p + 1, pageCount, APrinted);
        if (p == 0 && !FSettings.Title.isEmpty()) {
            painter.setFont(FSettings.TitleFont);
            painter.setPen(FSettings.TitleColor);
            painter.drawText(QRectF(0, bodyTop, area.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                             FSettings.Title);
        }
        for (const Piece &piece : pages[p]) {
            const QRectF box(0, piece.Top, area.width(), piece.Height);
            painter.fillRect(box, FSettings.RowColor);
            painter.setPen(FSettings.RowTextColor);
            // Line by line: a clipped layout would still carry the hidden lines in a PDF's text.
            const RowLayout &row = rows[size_t(piece.Row)];
            // Lines keep their position within the whole row, so the skipped height is subtracted:
            // a piece starting at line top 60, placed at 300 with 16 of padding, gets origin 256
            // and draws at 316.
            const QPointF origin(padX, piece.Top + padY - row.LineTops[piece.FirstLine]);
            for (int l = piece.FirstLine; l < piece.FirstLine + piece.LineCount && l < row.Text->lineCount(); ++l)
                row.Text->lineAt(l).draw(&painter, origin);
        }
    }
    painter.end();
    return pageCount;
}

// Leaves the band font and a black pen on the painter, so Print sets its own pen and the title
// font afterwards.
void ReportPaginator::PaintBands(QPainter &APainter, const QRectF &AArea, int APage, int APageCount,
                                 const QDateTime &APrinted) const
{
    const double mm = APainter.device()->logicalDpiY() / 25.4;
    const QRectF header(0, 0, AArea.width(), FSettings.HeaderHeightMM * mm);
    const QRectF footer(0, AArea.height() - FSettings.FooterHeightMM * mm, AArea.width(), FSettings.FooterHeightMM * mm);
    APainter.setFont(FSettings.BandFont);
    APainter.setPen(Qt::black);
    auto band = [&](const QRectF &ARect, Qt::Alignment AAlign, const QString &AText) {
        if (!AText.isEmpty())
            APainter.drawText(ARect, AAlign | Qt::TextSingleLine, ExpandBandText(AText, APage, APageCount, APrinted));
    };
    band(header, Qt::AlignRight | Qt::AlignTop, FSettings.HeaderRight);
    band(footer, Qt::AlignLeft | Qt::AlignBottom, FSettings.FooterLeft);
    band(footer, Qt::AlignHCenter | Qt::AlignBottom, FSettings.FooterCentre);
    band(footer, Qt::AlignRight | Qt::AlignBottom, FSettings.FooterRight);
}

} // namespace plat
