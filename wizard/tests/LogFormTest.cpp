/*
 * Checks the log form from the split of one worker's line into time, kind and text up to the
 * printed report. The fixture starts the program's units and forms on a test distribution, and
 * each of its tests hands frmLog a list of lines through AssignLog. Item drawing is compared pixel
 * by pixel with an image built here, and the list on screen by its geometry, colours and tooltips.
 * Printing goes either to a recording print service, whose PDF files are read back with tools, or
 * to the real preview window, which a timer closes.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include "controls/PrintService.h"
#include "controls/ReportLink.h"
#include "controls/untMessageTypeImages.h"
#include "foundation/ZelUtils.h"
#include "platform/messages/messages.h"
#include "testing/pdf/PdfTools.h"
#include "testing/registry/TemporaryRegistry.h"
#include "wizard/tests/TestDistribution.h"
#include "wizard/tests/WizardTestServices.h"
#include "wizard/SetupProgram.h"
#include "wizard/untFormLog.h"

namespace {

// A log line in the worker's columns.
QString LogLine(const QString &ATime, const QString &AKind, const QString &AText)
{
    // The kind starts at character 23 and the text at 39, counted from 0; "15/07/2025 14:03:07"
    // has 19 characters and gets four blanks.
    return PadText(ATime, 23) + PadText(AKind, 16) + AText;
}

QStringList NumberedLog(int ACount)
{
    const char *kinds[] = {"Information", "Complete", "Warning", "Error"};
    QStringList lines;
    for (int i = 1; i <= ACount; ++i)
        lines << LogLine(QStringLiteral("15/07/2025 14:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                         QString::fromLatin1(kinds[i % 4]), QStringLiteral("Step %1 of %2 done").arg(i, 3, 10, QLatin1Char('0')).arg(ACount));
    return lines;
}

// Page text and log line both go through this before they are compared, so the number of blanks
// the PDF tools put between columns does not matter.
QString Simplified(const QString &AText) { return AText.simplified(); }

// Stands in for the preview window: records what it was asked to show and writes it as a PDF,
// as the window's "Save as PDF" would; may turn the page as a user could.
class RecordingPrintService : public plat::PrintService {
public:
    explicit RecordingPrintService(QString AFolder) : FFolder(std::move(AFolder)) {}
    // The orientation is noted and the file written before the page is turned, so the turn shows
    // up in the link at the next Preview, unless the form has set it back. Files are numbered from
    // 1, as the size is read after the entry was added.
    void Preview(plat::ListBoxReportLink &ALink) override
    {
        Orientations << ALink.Orientation();
        const QString file = QDir(FFolder).filePath(QStringLiteral("report-%1.pdf").arg(Orientations.size()));
        EXPECT_TRUE(ALink.ExportToPdf(file));
        Files << file;
        if (TurnToPortrait)
            ALink.SetOrientation(QPageLayout::Portrait);
    }
    QList<QPageLayout::Orientation> Orientations;
    QStringList Files;
    bool TurnToPortrait = false;

private:
    QString FFolder;
};

// Brings the program up as far as its forms, for one test at a time. What SetUp starts TearDown
// ends in reverse: forms first, then the units.
class LogFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices.ProgramPath = FDistribution.ProgramPath();
        FDistribution.Write(QStringLiteral("LicensUS.rtf"), "{\\rtf1 Licence.}");
        InitializeUnits();
        CreateForms();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests use frmLog
        // without a check.
        ASSERT_NE(frmLog, nullptr);
    }
    void TearDown() override
    {
        // The recording service is a local of the test body and is gone by now, so the pointer to
        // it must be dropped before anything else runs.
        plat::SetPrintService(nullptr);
        plat::TheApplication().DestroyForms();
        FinalizeUnits();
    }

    // Item AIndex drawn by the form on white, black text, in a row of AWidth x 20.
    QImage DrawnItem(int AIndex, int AWidth = 500)
    {
        QImage image(AWidth, 20, QImage::Format_ARGB32);
        // Transparent and not white, so the white ground has to come from the form's own drawing;
        // a pixel it leaves out differs from ExpectedItem.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(frmLog->lstLog->font());
        frmLog->lstLogDrawItem(frmLog->lstLog, painter, AIndex, QRect(0, 0, AWidth, 20), QStyle::State_Enabled);
        painter.end();
        return image;
    }

    // What the row should look like: the picture at (2, 2) and the text from (24, 2).
    QImage ExpectedItem(int AImage, const QString &AText, int AWidth = 500)
    {
        QImage image(AWidth, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setFont(frmLog->lstLog->font());
        frmLog->imlType->Draw(painter, 2, 2, AImage);
        // For a width of 500 the text has 474 pixels from 24 and stops 2 short of the edge. The
        // height of 31 reaches past the 20 of the row and is cut by the image.
        painter.drawText(QRect(24, 2, AWidth - 26, 31), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, AText);
        painter.end();
        return image;
    }

    ztest::TemporaryRegistry FHives;
    TestDistribution FDistribution;
    WizardTestServices FServices;
};

} // namespace

TEST(StartUp, RegistersTheLogMessage)
{
    ztest::TemporaryRegistry hives;
    InitializeUnits();
    EXPECT_NE(LogMessageMessage(), 0u);
    // Registering the same name again gives the same number, so the comparison shows which name
    // the program used.
    EXPECT_EQ(LogMessageMessage(), plat::RegisterWindowMessage(QStringLiteral("Message Log Message")));
    FinalizeUnits();
}

// Time and kind lose the blanks that fill their columns, the text keeps its own. A line cut short
// gives empty fields for what is missing: ten characters are all time, and 27 characters leave
// four for the kind, "Comp".
TEST(LogLine, FieldsAreReadFromTheWorkersColumns)
{
    const struct {
        const char *Case;
        QString Line;
        QString Time, Kind, Text;
    } rows[] = {
        {"full line", LogLine(QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Error"), QStringLiteral("Upload failed")),
         QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Error"), QStringLiteral("Upload failed")},
        {"time fills its column", QStringLiteral("Tuesday 15 July 2025 14Information     Text"),
         QStringLiteral("Tuesday 15 July 2025 14"), QStringLiteral("Information"), QStringLiteral("Text")},
        {"text keeps its blanks", LogLine(QStringLiteral("15/07/2025"), QStringLiteral("Warning"), QStringLiteral("  indented  ")),
         QStringLiteral("15/07/2025"), QStringLiteral("Warning"), QStringLiteral("  indented  ")},
        {"ten characters", QStringLiteral("15/07/2025"), QStringLiteral("15/07/2025"), QString(), QString()},
        {"cut in the kind", QStringLiteral("15/07/2025 14:03:07    Comp"), QStringLiteral("15/07/2025 14:03:07"),
         QStringLiteral("Comp"), QString()},
        {"unknown kind", LogLine(QStringLiteral("x"), QStringLiteral("Gossip"), QStringLiteral("t")), QStringLiteral("x"),
         QStringLiteral("Gossip"), QStringLiteral("t")},
        {"empty", QString(), QString(), QString(), QString()},
    };
    for (const auto &row : rows) {
        const TLogLineFields fields = SplitLogLine(row.Line);
        EXPECT_EQ(fields.Time, row.Time) << row.Case;
        EXPECT_EQ(fields.Kind, row.Kind) << row.Case;
        EXPECT_EQ(fields.Text, row.Text) << row.Case;
    }
}

// The kind alone picks the picture: 12 for Error, 0 for Complete, 9 for Warning and 2 for an
// unknown or missing kind. "Connected OK" filed as an Error therefore gets 12. The kind is not
// written out; the row shows time, two blanks and text.
TEST_F(LogFormTest, EachItemShowsItsKindsPictureThenTimeAndText)
{
    ASSERT_EQ(frmLog->imlType->Count(), 16);
    const struct {
        const char *Case;
        QString Line;
        int Image;
        QString Shown;
    } rows[] = {
        {"error", LogLine(QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Error"), QStringLiteral("Connected OK")), 12,
         QStringLiteral("15/07/2025 14:03:07  Connected OK")},
        {"complete", LogLine(QStringLiteral("15/07/2025 14:03:08"), QStringLiteral("Complete"), QStringLiteral("Setup Complete")), 0,
         QStringLiteral("15/07/2025 14:03:08  Setup Complete")},
        {"warning", LogLine(QStringLiteral("15/07/2025"), QStringLiteral("Warning"), QStringLiteral("550 Not found")), 9,
         QStringLiteral("15/07/2025  550 Not found")},
        {"unknown kind", LogLine(QStringLiteral("15/07/2025 14:03:09"), QStringLiteral("Gossip"), QStringLiteral("text")), 2,
         QStringLiteral("15/07/2025 14:03:09  text")},
        {"short line", QStringLiteral("15/07/2025"), 2, QStringLiteral("15/07/2025  ")},
    };
    QStringList lines;
    for (const auto &row : rows)
        lines << row.Line;
    frmLog->AssignLog(lines);
    for (int i = 0; i < int(std::size(rows)); ++i)
        EXPECT_EQ(DrawnItem(i), ExpectedItem(rows[i].Image, rows[i].Shown)) << rows[i].Case;
}

TEST_F(LogFormTest, ATextTooLongForTheRowEndsInAnEllipsis)
{
    const QString text = QStringLiteral("Restoring ") + QString(200, QLatin1Char('W'));
    frmLog->AssignLog({LogLine(QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Information"), text)});
    const int width = 300;
    const QImage drawn = DrawnItem(0, width);
    // Ends up as the rightmost column with a pixel that is not white, as x only grows; -1 would
    // mean an empty row and fails the lower bound.
    int lastInk = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < 20; ++y)
            if (drawn.pixelColor(x, y) != QColor(Qt::white))
                lastInk = x;
    // The text area ends at 298, so ink may reach column 297 at most; more than 260 shows that the
    // text was cut near the edge and not far before it.
    EXPECT_LE(lastInk, width - 3);
    EXPECT_GT(lastInk, width - 40);
    // The ink at the end is the ellipsis, not a cut letter.
    EXPECT_NE(drawn, ExpectedItem(2, QStringLiteral("15/07/2025 14:03:07  ") + text, width));
    // The left half must equal the plain drawing: shortening changes the end of the text and
    // leaves its start in place.
    EXPECT_EQ(drawn.copy(0, 0, width / 2, 20),
              ExpectedItem(2, QStringLiteral("15/07/2025 14:03:07  ") + text, width).copy(0, 0, width / 2, 20));
}

TEST_F(LogFormTest, TheFormShowsThreeKindsInRowsOfTwentyAndTheLogReplacesTheList)
{
    frmLog->AssignLog({QStringLiteral("old line")});
    const QStringList log = {
        LogLine(QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Information"), QStringLiteral("Connecting to host 127.0.0.1")),
        LogLine(QStringLiteral("15/07/2025 14:03:08"), QStringLiteral("Warning"), QStringLiteral("550 ZELINST already exists")),
        LogLine(QStringLiteral("15/07/2025 14:03:09"), QStringLiteral("Error"), QStringLiteral("Upload of ZELCORE failed")),
        LogLine(QStringLiteral("15/07/2025 14:03:10"), QStringLiteral("Complete"), QStringLiteral("Setup Complete")),
    };
    frmLog->AssignLog(log);
    ASSERT_EQ(frmLog->lstLog->count(), 4);
    EXPECT_EQ(frmLog->lstLog->item(0)->text(), log[0]);
    EXPECT_EQ(frmLog->btnPrint->text(), QStringLiteral("Print"));
    EXPECT_EQ(frmLog->lstLog->focusPolicy(), Qt::ClickFocus);

    frmLog->show();
    QApplication::processEvents();
    const QImage shot = frmLog->grab().toImage();
    if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(dir).filePath(QStringLiteral("log-form.png")));
    const int expected[] = {2, 9, 12, 0};
    for (int i = 0; i < 4; ++i) {
        const QRect rect = frmLog->lstLog->visualItemRect(frmLog->lstLog->item(i));
        EXPECT_EQ(rect.height(), 20) << i;
        // The picture on screen is the kind's one.
        const QPoint origin = frmLog->lstLog->viewport()->mapTo(frmLog, rect.topLeft()) + QPoint(2, 2);
        const QImage picture = frmLog->imlType->Image(expected[i]).toImage();
        const QPoint centre(8, 8);
        const QColor want = picture.pixelColor(centre);
        // A pixel that is partly transparent mixes with the row's background on screen, so only a
        // fully opaque centre can be compared.
        if (want.alpha() == 255) {
            EXPECT_EQ(shot.pixelColor(origin + centre), want) << i;
        }
    }
    frmLog->btnClose->click();
    EXPECT_FALSE(frmLog->isVisible());
    EXPECT_EQ(frmLog->result(), QDialog::Accepted);
}

// On screen the rows are as wide as the list shows them: with the vertical scroll bar there is no
// horizontal one, a long line ends in an ellipsis inside the row, and its tooltip holds it whole.
TEST_F(LogFormTest, ALongLineEndsInAnEllipsisOnScreenAndShowsWholeInItsTooltip)
{
    const QString command = QStringLiteral("RSTOBJ OBJ(*ALL) SAVLIB(ZELINST) DEV(*SAVF) SAVF(ZELINST/INSTALL) "
                                           "RSTLIB(ZELCORE) MBROPT(*ALL) ALWOBJDIF(*ALL) OPTION(*ALL) "
                                           "OUTPUT(*PRINT) FRCOBJCVN(*NO) ALWOBJDIF(*FILELVL *OWNER *PGP)");
    QStringList log = NumberedLog(60);
    const int longRow = 30;
    log[longRow] = LogLine(QStringLiteral("15/07/2025 14:03:07"), QStringLiteral("Information"), command);
    frmLog->AssignLog(log);
    frmLog->show();
    QApplication::processEvents();
    QListWidget *list = frmLog->lstLog;
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // A range of 0 means there is nothing to scroll sideways, which a bar that is merely hidden
    // would not prove.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

    list->scrollToItem(list->item(longRow));
    QApplication::processEvents();
    const QRect row = list->visualItemRect(list->item(longRow));
    const int width = list->viewport()->width();
    EXPECT_EQ(row.left(), 0);
    EXPECT_EQ(row.right(), width - 1);
    // The ink of the line ends at the row's end, inside what the list shows: the ellipsis.
    const QImage shot = list->viewport()->grab(row).toImage();
    // The list's background is taken from the last column at half height, where no text may reach,
    // as its colour on screen need not be white.
    const QColor base = shot.pixelColor(shot.width() - 1, shot.height() / 2);
    int lastInk = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(x, y) != base)
                lastInk = x;
    EXPECT_LE(lastInk, width - 3);
    EXPECT_GT(lastInk, width - 40);

    // The tooltip of a row: the whole line where it does not fit, none where it does.
    const QString whole = QStringLiteral("15/07/2025 14:03:07  ") + command;
    const struct {
        const char *Case;
        int Row;
        QString Tip; // empty: none
    } rows[] = {
        {"the long line", longRow, whole},
        {"a short line", longRow + 1, QString()},
    };
    for (const auto &r : rows) {
        // Qt hides a tooltip with a delay, so the test waits; otherwise the tip of the long line
        // could still be there when the short line expects none.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) << r.Case;
        const QPoint at = list->visualItemRect(list->item(r.Row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), !r.Tip.isEmpty()) << r.Case;
        if (!r.Tip.isEmpty()) {
            EXPECT_EQ(QToolTip::text(), r.Tip) << r.Case;
        }
    }
    QToolTip::hideText();
}

TEST_F(LogFormTest, TheReportPrintsEveryLineOnLandscapeA4WithItsBands)
{
    QTemporaryDir folder;
    RecordingPrintService service(folder.path());
    plat::SetPrintService(&service);
    const QStringList log = NumberedLog(120);
    frmLog->AssignLog(log);

    // The user turns the page in the first preview; the next print is landscape all the same.
    service.TurnToPortrait = true;
    frmLog->btnPrint->click();
    service.TurnToPortrait = false;
    frmLog->actPrint->trigger();
    ASSERT_EQ(service.Files.size(), 2);
    if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
        QFile::copy(service.Files[0], QDir(dir).filePath(QStringLiteral("log-report.pdf")));
    // The first preview left the link in portrait, so the second Landscape shows that the form
    // sets it again for the next print.
    EXPECT_EQ(service.Orientations, (QList<QPageLayout::Orientation>{QPageLayout::Landscape, QPageLayout::Landscape}));

    for (const QString &file : service.Files) {
        const QString info = ztest::RunPdfTool(QStringLiteral("pdfinfo"), {file});
        EXPECT_EQ(ztest::PdfInfoField(info, QStringLiteral("Title")), QStringLiteral("Zelcora IBM i Setup Log"));
        EXPECT_EQ(ztest::PdfInfoField(info, QStringLiteral("Creator")), QStringLiteral("Tamvik"));
        const int pages = ztest::PdfInfoField(info, QStringLiteral("Pages")).toInt();
        EXPECT_GE(pages, 2) << qPrintable(info);

        // Without a page range pdfinfo gives one size for the document; with -f and -l it prints a
        // line for each page, which the pattern then has to match as many times as there are
        // pages.
        const QString sizes = ztest::RunPdfTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                     QStringLiteral("-l"), QString::number(pages), file});
        EXPECT_EQ(sizes.count(QRegularExpression(QStringLiteral("Page +\\d+ size: +(841\\.89|842) x 595(\\.28)? pts \\(A4\\)"))), pages)
            << qPrintable(sizes);
        const QString meta = ztest::RunPdfTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
        EXPECT_TRUE(meta.contains(QStringLiteral("<rdf:li>Tamvik</rdf:li>"))) << qPrintable(meta);

        const QStringList texts = ztest::PdfPageTexts(file);
        ASSERT_EQ(texts.size(), pages);
        QString all;
        for (int p = 0; p < pages; ++p) {
            const QString &page = texts[p];
            // The header on every page; the title, in the same words, on the first only.
            EXPECT_EQ(page.count(QStringLiteral("Zelcora IBM i Setup Log")), p == 0 ? 2 : 1) << "page " << p + 1;
            EXPECT_TRUE(page.contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages))) << "page " << p + 1;
            EXPECT_TRUE(page.contains(QStringLiteral("Date Printed: "))) << "page " << p + 1;
            EXPECT_TRUE(page.contains(QStringLiteral("Copyright \u00A9 Tamvik"))) << "page " << p + 1;
            // The line break keeps the end of one page from joining the start of the next; a
            // simplified log line holds none, so it cannot match across two pages.
            all += Simplified(page) + QLatin1Char('\n');
        }
        for (const QString &line : log)
            EXPECT_EQ(all.count(Simplified(line)), 1) << qPrintable(line);
    }
}

// Uses the real preview dialog. The click on Print returns only after the dialog has closed, so a
// timer has to inspect and close it from inside.
TEST_F(LogFormTest, ThePreviewWindowShowsTheReportAndTheNextPrintIsLandscapeAgain)
{
    frmLog->AssignLog(NumberedLog(120));
    frmLog->show();
    QList<QPageLayout::Orientation> shown;
    int pages = 0;
    bool saveAsPdf = false;
    // Closes the preview once it has its pages, after turning it to portrait the first time.
    std::function<void()> closePreview = [&] {
        QPrintPreviewDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QPrintPreviewDialog *>(widget); d && d->isVisible())
                dialog = d;
        auto *preview = dialog ? dialog->findChild<QPrintPreviewWidget *>() : nullptr;
        if (!preview || preview->pageCount() == 0) {
            QTimer::singleShot(20, closePreview);
            return;
        }
        shown << preview->orientation();
        pages = preview->pageCount();
        saveAsPdf = dialog->findChild<QAction *>(QStringLiteral("actSaveAsPdf")) != nullptr;
        // The size is 1 in the first round only, as the entry has just been added; the second
        // preview is left as it opened.
        if (shown.size() == 1)
            preview->setPortraitOrientation();
        dialog->reject();
    };
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, closePreview);
        frmLog->btnPrint->click();
        if (i == 0) {
            // Proves that the turn in the window reached the form's link. Without it, the second
            // Landscape below would say nothing about a reset.
            EXPECT_EQ(frmLog->ListViewPrinterLink->Orientation(), QPageLayout::Portrait);
        }
    }
    EXPECT_EQ(shown, (QList<QPageLayout::Orientation>{QPageLayout::Landscape, QPageLayout::Landscape}));
    EXPECT_GE(pages, 2);
    EXPECT_TRUE(saveAsPdf);
}
