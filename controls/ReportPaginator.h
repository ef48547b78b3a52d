#pragma once

// A small report engine of our own: a list of text rows printed on pages, with a header and a
// footer band on every page and a title on the first. Measures are in millimetres; fonts are
// sized in points, so the same report looks the same on a printer, in a PDF and in a preview.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

namespace plat {

struct ReportSettings {
    // Paper, orientation and margins (the printable area's edges).
    QPageLayout PageLayout;
    // Bands inside the margins at the top and bottom of every page.
    double HeaderHeightMM = 6.35;
    double FooterHeightMM = 6.35;

    // Band texts. "[Page # of Pages #]" becomes "n of N" and "[Date & Time Printed]" the time of
    // printing.
    QString HeaderRight;
    QString FooterLeft;
    QString FooterCentre;
    QString FooterRight;
    QFont BandFont;

    // Printed once, above the first row.
    QString Title;
    QFont TitleFont;
    QColor TitleColor = Qt::black;

    // Rows wrap at the page's width and grow to fit.
    QFont RowFont;
    QColor RowTextColor = Qt::black;
    QColor RowColor = Qt::white;
};

// Lays the rows out on the device's pages, then paints them: the first pass counts the pages so
// that every footer can name the total.
class ReportPaginator {
public:
    ReportPaginator(const ReportSettings &ASettings, QStringList ARows);

    // Paints every page on a device whose painting has not begun; the device's page layout is
    // used as it stands (a preview may have changed it). Returns the number of pages, or 0 when
    // the device cannot be painted on.
    int Print(QPagedPaintDevice &ADevice, const QDateTime &APrinted = QDateTime::currentDateTime()) const;

    // The text of the band placeholders for one page.
    static QString ExpandBandText(const QString &AText, int APage, int APageCount, const QDateTime &APrinted);

private:
    // The part of a row (some of its wrapped lines) that one page holds.
    struct Piece {
        int Row;
        int FirstLine;
        int LineCount;
        double Top;
        double Height;
    };
    using Page = QList<Piece>;

    void PaintBands(QPainter &APainter, const QRectF &AArea, int APage, int APageCount, const QDateTime &APrinted) const;

    ReportSettings FSettings;
    QStringList FRows;
};

} // namespace plat
