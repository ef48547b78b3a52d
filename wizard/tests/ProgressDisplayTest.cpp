// The progress page and the end of a run on the real form: the handlers of the worker's reports
// (driven through the worker's events), the end on page 10 or the failure question, and runs of
// the real worker started from the wizard.

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/VerticalGrid.h"
#include "controls/ZelLabel.h"
#include "engine/untCompThread.h"
#include "platform/registry/registrystore.h"
#include "wizard/HtmlPanel.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untFormLog.h"

namespace {

using ProgressDisplay = SetupFormFixture;

QStringList ListLines(const QListWidget *AList)
{
    QStringList lines;
    for (int i = 0; i < AList->count(); ++i)
        lines << AList->item(i)->text();
    return lines;
}

// A local distribution whose PC item's setup program is a short script that leaves a mark.
void WriteScriptedDistribution(const TestDistribution &ADist)
{
    ADist.WriteSetupIni(QString(), {{"Tool", "sysPC", "tool-setup.sh", "TOOL"}});
    // The script writes its mark next to itself by way of $0, so installed.txt lands in the
    // distribution folder whatever the working directory is.
    ADist.Write(QStringLiteral("tool-setup.sh"), "#!/bin/sh\necho installed > \"$(dirname \"$0\")/installed.txt\"\n");
    // setPermissions replaces the whole set, so reading and writing are given again along with the
    // execute bit, without which the script could not be started as a program.
    QFile::setPermissions(ADist.Folder() + QStringLiteral("tool-setup.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The handlers are fetched from the worker and called directly on the test's own thread. No run is
// started, so the order of the reports is fixed and each result can be read at once.
TEST_F(ProgressDisplay, ReportsDriveTheBarsAndLabels)
{
    Dist.WriteSetupIni(QString(), {{"Tool", "sysPC", "t.sh", "T"}});
    Start();
    TCompThread *worker = frmSetup->CompThread();
    // Page 9 has to be on show, because isVisible() is false for a label or bar whose parent is
    // hidden, whatever the handler did.
    frmSetup->ShowPage(9);
    frmSetup->prgSetup->setRange(0, 3);
    frmSetup->prgSetup->setValue(0);
    frmSetup->prgProgress->setRange(0, 100);
    frmSetup->prgProgress->setValue(0);
    enum ReportKind { Status, Progress };
    // Each row lists the full state after its report, so a status must leave the detail line alone
    // and a progress report the upper bar. An empty text keeps the old caption. Lower-case
    // "complete" is an ordinary step, from 1 to 2 and not to 3, and a step on a full bar stays at
    // 3. For 150 of 200 the new maximum has to be set before the value, as QProgressBar ignores a
    // value above its maximum; for the same reason 30 of 10 has to be capped to end at 10.
    const struct {
        ReportKind Kind;
        const char *Text;
        bool Flag; // the step flag of a status, the visibility of a progress
        int Position, Max;
        const char *Status;
        int Setup;
        const char *Detail;
        int DetailPosition, DetailMax;
        bool DetailShown;
    } steps[] = {
        {Status, "Connecting", false, 0, 0, "Connecting", 0, "Progress", 0, 100, false},
        {Status, "", true, 0, 0, "Connecting", 1, "Progress", 0, 100, false},
        {Status, "everything complete", true, 0, 0, "everything complete", 2, "Progress", 0, 100, false},
        {Progress, "Downloading", true, 150, 200, "everything complete", 2, "Downloading", 150, 200, true},
        {Progress, "", false, 7, 20, "everything complete", 2, "Downloading", 7, 20, false},
        {Status, "", true, 0, 0, "everything complete", 3, "Downloading", 7, 20, false},
        {Status, "Uploading", true, 0, 0, "Uploading", 3, "Downloading", 7, 20, false},
        {Progress, "Copying", true, 30, 10, "Uploading", 3, "Copying", 10, 10, true},
    };
    for (const auto &step : steps) {
        const QString text = QString::fromUtf8(step.Text);
        if (step.Kind == Status)
            worker->OnStatus()(text, step.Flag);
        else
            worker->OnProgress()(text, step.Position, step.Max, step.Flag);
        EXPECT_EQ(frmSetup->lblStatus->Caption(), QString::fromUtf8(step.Status)) << step.Text;
        EXPECT_EQ(frmSetup->prgSetup->value(), step.Setup) << step.Text;
        EXPECT_EQ(frmSetup->lblProgress->Caption(), QString::fromUtf8(step.Detail)) << step.Text;
        EXPECT_EQ(frmSetup->prgProgress->value(), step.DetailPosition) << step.Text;
        EXPECT_EQ(frmSetup->prgProgress->maximum(), step.DetailMax) << step.Text;
        EXPECT_EQ(frmSetup->lblProgress->isVisible(), step.DetailShown) << step.Text;
        EXPECT_EQ(frmSetup->prgProgress->isVisible(), step.DetailShown) << step.Text;
    }
    // "Complete" fills the bar whatever the step flag says.
    frmSetup->prgSetup->setValue(0);
    worker->OnStatus()(QStringLiteral("Setup Complete"), false);
    EXPECT_EQ(frmSetup->prgSetup->value(), 3);
}

// The end of a run is reported by calling the finish handler directly. The question and the log
// form both run inside that call, so the answer and the timer that closes the log must be in place
// before it.
TEST_F(ProgressDisplay, TheEndOfARun)
{
    const struct {
        const char *Name;
        bool OK;
        QMessageBox::StandardButton Answer;
        bool LogShown;
    } rows[] = {
        {"success", true, QMessageBox::NoButton, false},
        {"failure, log declined", false, QMessageBox::No, false},
        {"failure, log viewed", false, QMessageBox::Yes, true},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString(), {{"Tool", "sysPC", "t.sh", "T"}});
        Start();
        Services.Messages.clear();
        // NoButton marks the row in which no question may be asked, so no answer is queued for it.
        if (row.Answer != QMessageBox::NoButton)
            Services.Answers.push_back(row.Answer);
        TCompThread *worker = frmSetup->CompThread();
        worker->LogMessage(QString(), false, mtInformation, QStringLiteral("First line"));
        worker->LogMessage(QString(), false, mtError, QStringLiteral("Second line"));
        // The old line must be replaced by the worker's log and not added to: the list has to end
        // with 2 lines, not 3.
        frmLog->AssignLog({QStringLiteral("an old line")});

        // The log form, when it shows, is closed again as a user would.
        bool logShown = false;
        // It starts as true so that the check for the viewed log passes only if the timer really
        // found Cancel disabled.
        bool cancelDuringLog = true;
        // A modal log form would hold up the finish call below until someone closes it. The timer
        // still fires in the form's own event loop, waits until the log is the active modal
        // window, notes the state of Cancel and only then closes it.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != frmLog)
                return;
            logShown = true;
            cancelDuringLog = frmSetup->btnCancel->isEnabled();
            frmLog->reject();
        });
        poll.start();
        // When this returns, the question has been answered and the log form, if it was shown, is
        // closed again, so the results can be read straight away.
        worker->OnFinished()(row.OK);
        poll.stop();

        EXPECT_EQ(ListLines(frmLog->lstLog), worker->Log()) << row.Name;
        EXPECT_EQ(frmLog->lstLog->count(), 2) << row.Name;
        EXPECT_TRUE(frmSetup->Complete()) << row.Name;
        EXPECT_EQ(logShown, row.LogShown) << row.Name;
        if (row.OK) {
            EXPECT_TRUE(Services.Messages.empty()) << row.Name;
            EXPECT_EQ(frmSetup->Page(), 10) << row.Name;
            EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log")) << row.Name;
            EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Finish")) << row.Name;
            EXPECT_TRUE(frmSetup->btnNext->icon().isNull()) << row.Name;
            // Cancel now opens the log, so Escape must no longer press it. The events are
            // processed before the count is read, so that a queued click would be seen too.
            EXPECT_FALSE(frmSetup->IsCancelButton()) << row.Name;
            QSignalSpy cancel(frmSetup->btnCancel, &QPushButton::clicked);
            QTest::keyClick(frmSetup->btnNext, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_EQ(cancel.count(), 0) << row.Name;
            EXPECT_TRUE(frmSetup->isVisible()) << row.Name;
        } else {
            ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
            EXPECT_EQ(Services.Messages[0].Text, QStringLiteral("An Error Occurred During The Install. View Setup Log?"))
                << row.Name;
            EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning) << row.Name;
            EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No) << row.Name;
            if (row.LogShown) {
                EXPECT_FALSE(cancelDuringLog) << row.Name;
            }
            // The close follows once the report has returned to the worker.
            EXPECT_TRUE(frmSetup->isVisible()) << row.Name;
            EXPECT_TRUE(QTest::qWaitFor([] { return !frmSetup->isVisible(); }, 5000)) << row.Name;
        }
        plat::TheApplication().DestroyForms();
    }
}

// The real worker, started from the wizard on a local distribution: the pages, bars and labels as
// its reports arrive, the end on page 10, and its log in the log form.
TEST_F(ProgressDisplay, ARunOfTheWorkerFromTheWizard)
{
    WriteScriptedDistribution(Dist);
    QTemporaryDir documents;
    // The stored folders are set before Start() so that the form begins with them. Both point into
    // a temporary folder that is deleted when the test ends.
    StoreFolders({{"ManualPath", documents.path()}, {"ReadmePath", documents.path()}});
    Start();
    Tick(QStringLiteral("Tool"));
    NextUntilPage(8);
    ASSERT_EQ(frmSetup->Page(), 8);
    TCompThread *worker = frmSetup->CompThread();
    // The number of steps is taken before the run and later compared with both the range of the
    // upper bar and its last value.
    const int steps = worker->ProgressMax();

    struct Seen {
        QString Report;
        int Page;
        QString Status;
        int Setup;
        QString Detail;
        int DetailPosition, DetailMax;
        bool DetailShown;
    };
    // One entry is added for each report, holding what the form showed right after it. No lock
    // guards the list, and the snapshot reads widgets, so this relies on the reports arriving on
    // the thread that runs the form.
    std::vector<Seen> seen;
    const auto snapshot = [&](const QString &AReport) {
        seen.push_back({AReport, frmSetup->Page(), frmSetup->lblStatus->Caption(), frmSetup->prgSetup->value(),
                        frmSetup->lblProgress->Caption(), frmSetup->prgProgress->value(), frmSetup->prgProgress->maximum(),
                        frmSetup->prgProgress->isVisible()});
    };
    // The capture copies the form's own handler before it is replaced, so the wrapper calls that
    // one and not itself. Running it before the snapshot records the result of the report and not
    // the state before it. Both wrappers must be set before Next starts the run, or the first
    // reports would be missed.
    worker->SetOnStatus([&, handler = worker->OnStatus()](const QString &AText, bool AStep) {
        handler(AText, AStep);
        snapshot(QStringLiteral("status ") + AText);
    });
    worker->SetOnProgress([&, handler = worker->OnProgress()](const QString &AText, int APosition, int AMax, bool AVisible) {
        handler(AText, APosition, AMax, AVisible);
        snapshot(QStringLiteral("progress ") + AText);
    });

    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    EXPECT_EQ(frmSetup->Page(), 9);
    EXPECT_EQ(frmSetup->prgSetup->maximum(), steps);
    // Page 10 is not shown yet, so isVisible() would be false in any case. isVisibleTo() asks
    // whether the panel would show together with its page.
    EXPECT_FALSE(frmSetup->pnlConclusion->isVisibleTo(frmSetup->pnlPage10));
    EXPECT_FALSE(frmSetup->btnNext->isEnabled());
    EXPECT_FALSE(frmSetup->btnBack->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([] { return frmSetup->Page() == 10; }, 30000));
    // Page 10 can appear while the worker's loop is still finishing. The test waits for its end
    // before it reads the log, and the wrappers refer to local variables that must outlive the
    // last report.
    EXPECT_TRUE(QTest::qWaitFor([worker] { return worker->LoopEnded(); }, 10000));

    // The checks below use back(), which needs a list that is not empty.
    ASSERT_GE(seen.size(), 3u);
    // The change to page 10 must come after the last report, so no snapshot may show it.
    for (const Seen &s : seen)
        EXPECT_EQ(s.Page, 9) << qPrintable(s.Report);
    // The entry is looked up by its text because the test does not fix how many reports come
    // before it.
    const auto launched = std::find_if(seen.begin(), seen.end(), [](const Seen &s) {
        return s.Report == QLatin1String("progress Installing PC Component 1 of 1");
    });
    ASSERT_NE(launched, seen.end());
    EXPECT_EQ(launched->Detail, QStringLiteral("Installing PC Component 1 of 1"));
    EXPECT_EQ(launched->DetailPosition, 1);
    EXPECT_EQ(launched->DetailMax, 1);
    EXPECT_TRUE(launched->DetailShown);
    EXPECT_EQ(seen.back().Report, QStringLiteral("status Setup Complete"));
    EXPECT_EQ(seen.back().Status, QStringLiteral("Setup Complete"));
    EXPECT_EQ(seen.back().Setup, steps);
    EXPECT_FALSE(seen.back().DetailShown);
    // The upper bar may stand still between two reports but must not go back. The loop starts at 1
    // because each entry is compared with the one before it.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].Setup, seen[i - 1].Setup) << qPrintable(seen[i].Report);

    // The mark proves that the setup program really ran and was not merely reported.
    EXPECT_TRUE(QFile::exists(Dist.Folder() + QStringLiteral("installed.txt")));
    EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log"));
    // Without a conclusion the closing line still stands at the foot of the page.
    QApplication::processEvents();
    const QRect finish = frmSetup->lblFinish->geometry();
    // At most 12 pixels may lie below the label, and its height may not exceed twice its size
    // hint: it has to sit at the foot and not be stretched over the empty room above.
    EXPECT_LE(frmSetup->pnlPage10->height() - finish.bottom(), 12);
    EXPECT_LE(finish.height(), 2 * frmSetup->lblFinish->sizeHint().height());
    EXPECT_EQ(ListLines(frmLog->lstLog), worker->Log());
    EXPECT_TRUE(worker->Log().filter(QStringLiteral("Launching Setup For Tool")).size() == 1);
    EXPECT_TRUE(Services.Messages.empty());
}

// The folders handed to the worker are offered next time; a disc keeps the stored ones, and a
// store that cannot be written only costs a line in the log.
TEST_F(ProgressDisplay, TheFoldersAreStoredForTheNextRun)
{
    const struct {
        const char *Name;
        const char *Setup;
        bool Unwritable;
        bool Stored;
    } rows[] = {
        {"local", "", false, true},
        {"disc", "CDBrowser=1\r\n", false, false},
        {"local, the store cannot be written", "", true, false},
    };
    for (const auto &row : rows) {
        WriteScriptedDistribution(Dist);
        // This replaces the local Setup.ini written by the call above with the row's own, while
        // the script stays in place.
        Dist.WriteSetupIni(QString::fromUtf8(row.Setup), {{"Tool", "sysPC", "tool-setup.sh", "TOOL"}});
        QTemporaryDir documents;
        const QString manuals = documents.filePath(QStringLiteral("manuals"));
        // The old values are written again for each row, so a folder stored by the row before
        // cannot pass for a result of this one.
        StoreFolders({{"DownloadPath", QStringLiteral("/old/downloads")}, {"ManualPath", QStringLiteral("/old/manuals")},
                      {"ReadmePath", QStringLiteral("/old/readme")}});
        Start();
        Tick(QStringLiteral("Tool"));
        NextUntilPage(8);
        ASSERT_EQ(frmSetup->Page(), 8) << row.Name;
        // The blanks around the path have to be trimmed, because the stored value is compared with
        // the bare folder name. The text is set on page 8, just before the run, as the catalogue
        // has no manuals and page 5 is skipped.
        frmSetup->edtManualPath->setText(QStringLiteral("  ") + manuals + QStringLiteral(" "));
        // Setup.ini is a regular file, so no file can be created below it and writing the store
        // fails. The switch comes after Start(), so the form has already read the old folders from
        // the normal store.
        if (row.Unwritable)
            plat::SetHiveFile(plat::Hive::CurrentUser, Dist.Folder() + QStringLiteral("Setup.ini/user.db"));
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([] { return frmSetup->Page() == 10; }, 30000)) << row.Name;
        TCompThread *worker = frmSetup->CompThread();
        EXPECT_TRUE(QTest::qWaitFor([worker] { return worker->LoopEnded(); }, 10000)) << row.Name;
        // The normal store has to be back before the values are read, otherwise the check would
        // look in the path that cannot be written and not at the old folders.
        if (row.Unwritable)
            plat::SetHiveFile(plat::Hive::CurrentUser, Hives.FilePath(QStringLiteral("user.db")));

        TRegistryEx registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(kWizardKey)) << row.Name;
        const QString stored = registry.ReadStringDef(QStringLiteral("ManualPath"), QString());
        // The default is an empty string, so a missing value fails in both cases: a row that
        // stores nothing must still find /old/manuals.
        EXPECT_EQ(stored, row.Stored ? manuals : QStringLiteral("/old/manuals")) << row.Name;
        if (row.Stored) {
            // The catalogue holds only a PC item, so the download folder is compared with the PC
            // page's field, trimmed in the same way.
            EXPECT_EQ(registry.ReadStringDef(QStringLiteral("DownloadPath"), QString()),
                      frmSetup->edtPCDownloadPath->text().trimmed())
                << row.Name;
        }
        // The failed write costs exactly one log line, and the run has still reached page 10; the
        // other rows must not have the line at all.
        EXPECT_EQ(worker->Log().filter(QStringLiteral("The folders could not be stored")).size(), row.Unwritable ? 1 : 0)
            << row.Name;
        plat::TheApplication().DestroyForms();
    }
}
