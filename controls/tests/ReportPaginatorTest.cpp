/*
 * Prints reports to real PDF files and checks the text that comes back out of them. The helper
 * Printed sets up the writer, lets the paginator print the rows and then reads the text page by
 * page, so the tests compare the returned page count with what the file holds. Two further tests
 * stay closer to the code: one expands band placeholders without printing, the other exports a
 * list box through its report link. Files go into temporary folders that vanish with the test.
 */
#include <QDir>
#include <QListWidget>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "controls/ReportLink.h"
#include "controls/ReportPaginator.h"
#include "testing/pdf/PdfTools.h"

using plat::ReportPaginator;
using plat::ReportSettings;

namespace {

// The header, footer and title carry fixed words that the tests look for in the extracted text, so
// a change here has to be followed there.
ReportSettings Settings()
{
    ReportSettings settings;
    settings.PageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12.7, 12.7, 12.7, 12.7),
                                      QPageLayout::Millimeter);
    settings.HeaderRight = QStringLiteral("Head");
    settings.FooterCentre = QStringLiteral("Page [Page # of Pages #]");
    settings.Title = QStringLiteral("Report Title");
    settings.TitleFont = QFont(QStringLiteral("DejaVu Sans"), 14);
    settings.BandFont = QFont(QStringLiteral("DejaVu Sans"), 8);
    settings.RowFont = QFont(QStringLiteral("DejaVu Sans Mono"), 8);
    return settings;
}

// Prints the rows into a PDF file and gives the text of each page.
QStringList Printed(const QStringList &ARows, const QString &AFile, int &APages)
{
    const ReportSettings settings = Settings();
    {
        // The block destroys the writer before the file is read back, so the PDF is complete and
        // closed by then.
        QPdfWriter writer(AFile);
        writer.setPageLayout(settings.PageLayout);
        APages = ReportPaginator(settings, ARows).Print(writer);
    }
    return ztest::PdfPageTexts(AFile);
}

} // namespace

TEST(ReportPaginator, AnEmptyReportIsOnePageWithItsTitleAndBands)
{
    QTemporaryDir folder;
    int pages = 0;
    // With no rows there must still be one page, as the title and the bands are printed without
    // any.
    const QStringList texts = Printed({}, folder.filePath(QStringLiteral("empty.pdf")), pages);
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Head")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Report Title")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Page 1 of 1")));
}

TEST(ReportPaginator, ARowLongerThanAPageWrapsOnToTheNextPagesWithNothingLost)
{
    QTemporaryDir folder;
    QStringList words;
    // The words run from w0000 to w5999. Their fixed width of five characters lets the test pick
    // them out of a page's text, and their numbers show a lost, doubled or misplaced word.
    for (int i = 0; i < 6000; ++i)
        words << QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0'));
    const QStringList rows = {QStringLiteral("first row"), words.join(QLatin1Char(' ')), QStringLiteral("last row")};
    int pages = 0;
    const QStringList texts = Printed(rows, folder.filePath(QStringLiteral("long.pdf")), pages);
    // Fewer than three pages would mean that the long row had no page of its own in the middle,
    // and the wrapping across pages would go untested.
    ASSERT_GE(pages, 3);
    ASSERT_EQ(texts.size(), pages);
    QStringList printed;
    for (int p = 0; p < pages; ++p) {
        EXPECT_TRUE(texts[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages))) << p + 1;
        // The title belongs to the first page alone, while the footer is expected on every page
        // with the final page total.
        EXPECT_EQ(texts[p].count(QStringLiteral("Report Title")), p == 0 ? 1 : 0) << p + 1;
        // Splitting at white space undoes the line breaks of the wrapping. The filter drops the
        // title, the bands and the two short rows, because none of their words has five characters
        // starting with w.
        for (const QString &token : texts[p].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (token.size() == 5 && token.startsWith(QLatin1Char('w')))
                printed << token;
    }
    // Compared as text, so that a failure shows where the words went astray.
    EXPECT_EQ(printed.join(QLatin1Char(' ')).toStdString(), words.join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(texts.first().contains(QStringLiteral("first row")));
    EXPECT_TRUE(texts.last().contains(QStringLiteral("last row")));
}

TEST(ReportPaginator, BandPlaceholders)
{
    const QDateTime printed(QDate(2025, 7, 15), QTime(14, 3, 7));
    const struct {
        const char *Text;
        const char *Expected;
    } rows[] = {
        {"Page [Page # of Pages #]", "Page 2 of 5"},
        {"Plain text", "Plain text"},
        {"[Page # of Pages #] / [Page # of Pages #]", "2 of 5 / 2 of 5"},
    };
    // Page 2 of 5 is passed in for each row. The third row shows that a placeholder is replaced
    // wherever it occurs, not just the first time.
    for (const auto &row : rows)
        EXPECT_EQ(ReportPaginator::ExpandBandText(QString::fromLatin1(row.Text), 2, 5, printed), QString::fromLatin1(row.Expected));
    // The time is checked literally but the date is not; the missing bracket shows that the whole
    // placeholder was replaced.
    const QString dated = ReportPaginator::ExpandBandText(QStringLiteral("Date Printed: [Date & Time Printed]"), 1, 1, printed);
    EXPECT_TRUE(dated.startsWith(QStringLiteral("Date Printed: "))) << qPrintable(dated);
    EXPECT_TRUE(dated.contains(QStringLiteral("14:03:07"))) << qPrintable(dated);
    EXPECT_FALSE(dated.contains(QLatin1Char('['))) << qPrintable(dated);
}

TEST(ReportLink, ExportToAFolderThatCannotBeWrittenFails)
{
    QListWidget list;
    list.addItems({QStringLiteral("one"), QStringLiteral("two")});
    plat::ListBoxReportLink link;
    link.Settings() = Settings();
    link.SetComponent(&list);
    EXPECT_EQ(link.Rows(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QTemporaryDir folder;
    // The folder "missing" does not exist and the export does not create it, so it reports false.
    // The same link then exports to a valid path, which shows that a failure leaves it usable.
    EXPECT_FALSE(link.ExportToPdf(folder.filePath(QStringLiteral("missing/report.pdf"))));
    EXPECT_TRUE(link.ExportToPdf(folder.filePath(QStringLiteral("report.pdf"))));
    EXPECT_EQ(ztest::PdfInfoField(ztest::RunPdfTool(QStringLiteral("pdfinfo"), {folder.filePath(QStringLiteral("report.pdf"))}),
                           QStringLiteral("Pages")),
              QStringLiteral("1"));
}
