// The end of the wizard: the question before it closes, a cancel while the installation runs
// (a download, an upload to the host, a PC setup program), the form destroyed while the worker
// runs, and the clean-up of the distribution at the end.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "controls/ZelLabel.h"
#include "engine/untCompThread.h"
#include "foundation/ZelWebData.h"
#include "platform/thread/thread.h"
#include "testing/http/HttpTestServer.h"
#include "testing/ibmihost/IbmiHost.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untFormLog.h"

using namespace std::chrono_literals;

namespace {

const QString kQuestion = QStringLiteral("Setup Is Not Complete. Are You Sure You Want To Quit The Setup?");
const QString kWaiting = QStringLiteral("Waiting For The Setup Program To Close");
const QString kCancelling = QStringLiteral("Cancelling The Installation, Please Wait");
const QString kSetupComplete = QStringLiteral("Setup Complete");

// Holds the thread that calls Hold until the test releases it (at most ten seconds).
class Gate {
public:
    void Hold()
    {
        FReached = true;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!FOpen && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
    void Release() { FOpen = true; }
    bool Reached() const { return FReached; }

private:
    std::atomic<bool> FReached{false};
    std::atomic<bool> FOpen{false};
};

// A setup program's start that the worker waits in, busy and deaf to a stop, until the test
// releases it; the program then ends at once.
class HeldLauncher : public TProcessLauncher {
public:
    // AProcess 0: the start fails once released.
    explicit HeldLauncher(Gate &AGate, THandle AProcess = 1) : FGate(AGate), FProcess(AProcess) {}
    THandle Start(const QString &) override
    {
        FGate.Hold();
        return FProcess;
    }
    bool WaitAndClose(THandle, int &AExitCode) override
    {
        AExitCode = 0;
        return true;
    }

private:
    Gate &FGate;
    THandle FProcess;
};

// The worker's pause after "Setup Complete" lasts until the test releases it.
class HeldClock : public TWorkerClock {
public:
    explicit HeldClock(Gate &AGate) : FGate(AGate) {}
    void Sleep(int) override { FGate.Hold(); }

private:
    Gate &FGate;
};

// A setup program that says when it started and waits until the test lets it end.
const QByteArray kWaitingSetup = "#!/bin/sh\n"
                                 "echo started > \"$0.started\"\n"
                                 "while [ ! -e \"$0.release\" ]; do sleep 0.05; done\n"
                                 "echo ended > \"$0.ended\"\n";

bool Exists(const QString &APath) { return QFileInfo::exists(APath); }

// Serves the worker's reports until ADone holds; false after ten seconds.
bool ServeUntil(const std::function<bool()> &ADone) { return plat::MainThreadQueue::ServeUntil(ADone, 10s); }

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *AWidget) { AWidget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// Every file below AFolder, relative to it, sorted.
QStringList Contents(const QString &AFolder)
{
    QStringList result;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(AFolder).relativeFilePath(it.next());
    result.sort();
    return result;
}

class CancelClose : public SetupFormFixture {
protected:
    // Ticks the items and presses Next up to the start of the installation, on the connection
    // page entering a host of AHost's port when one is asked for.
    void Install(const QStringList &AItems, const ztest::IbmiHost *AHost = nullptr)
    {
        for (const QString &item : AItems)
            Tick(item);
        NextUntilPage(7);
        if (frmSetup->Page() == 7) {
            ASSERT_NE(AHost, nullptr);
            const ztest::HostScenario scenario;
            frmSetup->edtHost->setText(QStringLiteral("127.0.0.1"));
            frmSetup->edtUserName->setText(scenario.User);
            frmSetup->edtPassword->setText(scenario.Password);
            frmSetup->edtFTPPort->setValue(AHost->Port());
            frmSetup->chkVerify->setChecked(false);
        }
        NextUntilPage(9);
        ASSERT_EQ(frmSetup->Page(), 9);
        ASSERT_FALSE(frmSetup->CompThread()->Stopped());
    }

    // Presses Cancel and answers AAnswer to the question.
    void Cancel(QMessageBox::StandardButton AAnswer = QMessageBox::Yes)
    {
        Services.Answers.push_back(AAnswer);
        QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton);
    }

    void ExpectOneQuestion()
    {
        ASSERT_EQ(Services.Messages.size(), 1u);
        EXPECT_EQ(Services.Messages[0].Text, kQuestion);
        EXPECT_EQ(Services.Messages[0].Caption, QStringLiteral("Zelcora Setup"));
        EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning);
        EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    }

    void WriteWaitingSetup(const QString &AName)
    {
        Dist.Write(AName, kWaitingSetup);
        QFile::setPermissions(Dist.Folder() + AName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_F(CancelClose, EveryWayOfClosingAsksFirst)
{
    struct Row {
        const char *Name;
        std::function<void()> Close;
        QMessageBox::StandardButton Answer;
        bool Closed;
    };
    const Row rows[] = {
        {"Cancel, No", [] { QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton); }, QMessageBox::No, false},
        {"Cancel, Yes", [] { QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton); }, QMessageBox::Yes, true},
        {"Escape, Yes", [] { QTest::keyClick(frmSetup->edtLicense, Qt::Key_Escape); }, QMessageBox::Yes, true},
        {"close box, No",
         [] {
             QCloseEvent close;
             QCoreApplication::sendEvent(frmSetup->windowHandle(), &close);
         },
         QMessageBox::No, false},
        {"close box, Yes",
         [] {
             QCloseEvent close;
             QCoreApplication::sendEvent(frmSetup->windowHandle(), &close);
         },
         QMessageBox::Yes, true},
    };
    Dist.WriteSetupIni(QString(), {{"Guide", "sysManual", "Guide.pdf", ""}});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Services.Messages.clear();
        Start();
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        ASSERT_EQ(frmSetup->Page(), 2);
        Services.Answers.push_back(row.Answer);
        row.Close();
        ExpectOneQuestion();
        EXPECT_EQ(frmSetup->isVisible(), !row.Closed);
        EXPECT_EQ(frmSetup->Page(), 2) << "a No leaves the wizard where it was";
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(CancelClose, NothingLeftToInstallClosesWithoutAQuestion)
{
    // A disc on which nothing is chosen goes straight to the end page.
    Dist.WriteSetupIni(QStringLiteral("CDBrowser=1\r\n"), {{"Guide", "sysManual", "Guide.pdf", "", "Docs"}});
    Start();
    for (int i = 0; i < 4 && frmSetup->Page() < 10; ++i)
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    ASSERT_EQ(frmSetup->Page(), 10);
    ASSERT_TRUE(frmSetup->Complete());
    QTest::keyClick(frmSetup, Qt::Key_Escape);
    EXPECT_TRUE(frmSetup->isVisible()) << "Escape does nothing once there is nothing to cancel";
    EXPECT_TRUE(frmSetup->close());
    EXPECT_TRUE(Services.Messages.empty());
}

// After a successful run there is nothing to cancel: the button shows the log, Escape does
// nothing, and closing asks nothing.
TEST_F(CancelClose, AfterTheRunCancelViewsTheLogAndClosingAsksNothing)
{
    Dist.WriteSetupIni(QString(), {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
    Dist.Write(QStringLiteral("fleetview.sh"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(Dist.Folder() + QStringLiteral("fleetview.sh"), QFile::ReadOwner | QFile::ExeOwner);
    Start();
    Install({QStringLiteral("Fleet View")});
    ASSERT_TRUE(ServeUntil([] { return frmSetup->Page() == 10; }));
    ASSERT_TRUE(frmSetup->Complete());
    EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log"));

    bool shown = false;
    QTimer::singleShot(0, frmLog, [&] {
        shown = frmLog->isVisible() && frmLog->isModal();
        frmLog->close();
    });
    QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton);
    EXPECT_TRUE(shown) << "the log is shown modally";
    EXPECT_GT(frmLog->lstLog->count(), 0);
    QTest::keyClick(frmSetup, Qt::Key_Escape);
    EXPECT_TRUE(frmSetup->isVisible());
    EXPECT_TRUE(frmSetup->close());
    EXPECT_TRUE(Services.Messages.empty());
}

// The worker waits for a PC setup program that the user still has open: a confirmed cancel waits
// as long, without a time-out and without ending the program, while the window stays painted,
// says what it waits for and takes no input.
TEST_F(CancelClose, ACancelWaitsForTheRunningSetupProgramWithTheWindowLive)
{
    Dist.WriteSetupIni(QString(), {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
    WriteWaitingSetup(QStringLiteral("fleetview.sh"));
    const QString setup = Dist.Folder() + QStringLiteral("fleetview.sh");
    Start();
    Install({QStringLiteral("Fleet View")});
    ASSERT_TRUE(ServeUntil([&] { return Exists(setup + ".started"); }));

    PaintCounter paints(frmSetup->lblStatus);
    bool checked = false;
    // Runs inside the wait, once the window has had time to show that it waits.
    QTimer::singleShot(1500, frmSetup, [&] {
        checked = true;
        EXPECT_TRUE(frmSetup->isVisible());
        EXPECT_EQ(frmSetup->lblStatus->Caption(), kWaiting);
        EXPECT_GT(paints.Count, 0) << "the window is painted while it waits";
        for (QPushButton *button : {frmSetup->btnBack, frmSetup->btnNext, frmSetup->btnCancel})
            EXPECT_FALSE(button->isEnabled()) << qPrintable(button->objectName());
        // Closing again while it waits is refused, and asks nothing.
        QCloseEvent close;
        QCoreApplication::sendEvent(frmSetup->windowHandle(), &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_FALSE(Exists(setup + ".ended")) << "the setup program is not ended for the user";
        QFile release(setup + ".release");
        EXPECT_TRUE(release.open(QIODevice::WriteOnly));
    });
    QElapsedTimer clock;
    clock.start();
    Cancel();
    EXPECT_TRUE(checked);
    EXPECT_GE(clock.elapsed(), 1500);
    ExpectOneQuestion();
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_TRUE(frmSetup->CompThread()->Stopped());
    EXPECT_FALSE(frmSetup->CompThread()->Active());
    EXPECT_TRUE(Exists(setup + ".ended")) << "the setup program ended by itself";
}

// A confirmed cancel says so at once, and keeps saying so until the worker has ended, whatever
// the worker still reports meanwhile. The worker is held in a step that does not hear the stop,
// as an extraction is while it puts back the files that it replaced.
TEST_F(CancelClose, AConfirmedCancelSaysSoUntilTheWorkerHasEnded)
{
    Dist.WriteSetupIni(QString(), {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
    Dist.Write(QStringLiteral("fleetview.sh"), "x");
    Gate start;
    Start();
    TCompThread *worker = frmSetup->CompThread();
    worker->SetLauncher(std::make_unique<HeldLauncher>(start));
    Install({QStringLiteral("Fleet View")});
    ASSERT_TRUE(ServeUntil([&] { return start.Reached(); }));
    ASSERT_TRUE(frmSetup->lblProgress->isVisible());

    bool checked = false;
    // Runs inside the wait, at its first turn.
    QTimer::singleShot(0, frmSetup, [&] {
        checked = true;
        EXPECT_EQ(frmSetup->lblStatus->Caption(), kCancelling);
        EXPECT_FALSE(frmSetup->lblProgress->isVisible());
        EXPECT_FALSE(frmSetup->prgProgress->isVisible());
        // Reports that come after the cancel.
        worker->OnStatus()(QStringLiteral("Launching Setup For Fleet View"), true);
        worker->OnProgress()(QStringLiteral("Installing PC Component 1 of 1"), 1, 1, true);
        EXPECT_EQ(frmSetup->lblStatus->Caption(), kCancelling);
        EXPECT_FALSE(frmSetup->lblProgress->isVisible());
        EXPECT_FALSE(frmSetup->prgProgress->isVisible());
        EXPECT_TRUE(worker->Active());
        start.Release();
    });
    Cancel();
    EXPECT_TRUE(checked);
    ExpectOneQuestion();
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_FALSE(worker->Active());
    EXPECT_FALSE(frmSetup->Complete());
}

// The run goes on while the question is up, and the answer is weighed against where the run is
// when it comes: a run that ended, or did its last step, is told as finished on the Complete
// page; one that has not is cancelled. After its last step a run is not asked about.
TEST_F(CancelClose, TheAnswerToTheQuestionFollowsWhereTheRunIs)
{
    enum class When { Asked, AfterTheLastStep };
    struct Row {
        const char *Name;
        When Cancel;
        // Runs while the question is up, before the answer Yes.
        std::function<void(Gate &AStart, Gate &APause)> WhileAsked;
        bool Finished;
    };
    const auto lastStepDone = [] {
        return frmSetup->CompThread()->Completed() && frmSetup->lblStatus->Caption() == kSetupComplete;
    };
    const Row rows[] = {
        {"the run ends while the question is up", When::Asked,
         [](Gate &AStart, Gate &APause) {
             AStart.Release();
             APause.Release();
             EXPECT_TRUE(ServeUntil([] { return frmSetup->Page() == 10; }));
         },
         true},
        {"the run does its last step while the question is up", When::Asked,
         [&](Gate &AStart, Gate &) {
             AStart.Release();
             EXPECT_TRUE(ServeUntil(lastStepDone));
         },
         true},
        {"Cancel after the last step asks nothing", When::AfterTheLastStep, nullptr, true},
        // The worker is held in its step until the wait for it has begun.
        {"Yes before the run's last step cancels it", When::Asked,
         [](Gate &AStart, Gate &) { QTimer::singleShot(100, frmSetup, [&AStart] { AStart.Release(); }); }, false},
    };
    Dist.WriteSetupIni(QString(), {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
    Dist.Write(QStringLiteral("fleetview.sh"), "x");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Services.Messages.clear();
        Services.Answers.clear();
        Gate start;
        Gate pause;
        Start();
        TCompThread *worker = frmSetup->CompThread();
        worker->SetLauncher(std::make_unique<HeldLauncher>(start));
        worker->SetClock(std::make_unique<HeldClock>(pause));
        const auto answer = WizardServices().MessageBox;
        WizardServices().MessageBox = [&](QWidget *AOwner, const TMessageBoxRequest &ARequest) {
            if (ARequest.Text == kQuestion && row.WhileAsked)
                row.WhileAsked(start, pause);
            return answer(AOwner, ARequest);
        };
        Install({QStringLiteral("Fleet View")});
        ASSERT_TRUE(ServeUntil([&] { return start.Reached(); }));
        if (row.Cancel == When::AfterTheLastStep) {
            start.Release();
            ASSERT_TRUE(ServeUntil(lastStepDone));
        }

        Cancel();
        if (row.Cancel == When::Asked)
            ExpectOneQuestion();
        else
            EXPECT_TRUE(Services.Messages.empty());
        if (row.Finished) {
            EXPECT_TRUE(frmSetup->isVisible()) << "a finished run is not closed as cancelled";
            pause.Release();
            EXPECT_TRUE(ServeUntil([] { return frmSetup->Page() == 10; }));
            EXPECT_TRUE(frmSetup->Complete());
            EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log"));
            EXPECT_TRUE(frmSetup->btnNext->isEnabled());
            Services.Messages.clear();
            EXPECT_TRUE(frmSetup->close());
            EXPECT_TRUE(Services.Messages.empty()) << "closing the finished run asks nothing";
        } else {
            EXPECT_FALSE(frmSetup->isVisible());
            EXPECT_FALSE(frmSetup->Complete());
            EXPECT_FALSE(worker->Completed());
            EXPECT_FALSE(worker->Active());
        }
        pause.Release();
        WizardServices().MessageBox = answer;
        plat::TheApplication().DestroyForms();
    }
}

// A run that ends while the question is up takes the question away, as it answers it: a success
// shows the Complete page, a failure its own question and then closes the wizard. The question is
// the real message box, which the user leaves up (and answers Yes only after five seconds).
TEST_F(CancelClose, ARunThatEndsWhileTheQuestionIsUpTakesItAway)
{
    const QString failed = QStringLiteral("An Error Occurred During The Install. View Setup Log?");
    struct Row {
        const char *Name;
        bool Succeeds;
    };
    const Row rows[] = {{"a success", true}, {"a failure", false}};
    Dist.WriteSetupIni(QString(), {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
    Dist.Write(QStringLiteral("fleetview.sh"), "x");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Gate start;
        Gate pause;
        pause.Release();
        Start();
        TCompThread *worker = frmSetup->CompThread();
        worker->SetLauncher(std::make_unique<HeldLauncher>(start, row.Succeeds ? 1 : 0));
        worker->SetClock(std::make_unique<HeldClock>(pause));
        QStringList asked;
        bool withdrawn = false;
        bool goneBeforeTheFailure = false;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] {
            for (QMessageBox *box : ShownMessageBoxes())
                box->button(QMessageBox::Yes)->click();
        });
        const auto answer = WizardServices().MessageBox;
        WizardServices().MessageBox = [&](QWidget *AOwner, const TMessageBoxRequest &ARequest) {
            asked << ARequest.Text;
            if (ARequest.Text != kQuestion) {
                goneBeforeTheFailure = ShownMessageBoxes().isEmpty();
                return answer(AOwner, ARequest);
            }
            start.Release();
            giveUp.start(5000);
            const QMessageBox::StandardButton button = DefaultWizardServices().MessageBox(AOwner, ARequest);
            withdrawn = button == QMessageBox::NoButton;
            return button;
        };
        Install({QStringLiteral("Fleet View")});
        ASSERT_TRUE(ServeUntil([&] { return start.Reached(); }));

        // The failure's question is answered No.
        QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton);
        EXPECT_TRUE(withdrawn) << "the question stayed up over the run's end";
        EXPECT_TRUE(ShownMessageBoxes().isEmpty());
        EXPECT_TRUE(frmSetup->Complete());
        if (row.Succeeds) {
            EXPECT_EQ(asked, QStringList{kQuestion});
            EXPECT_TRUE(frmSetup->isVisible());
            EXPECT_EQ(frmSetup->Page(), 10);
            EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log"));
            EXPECT_TRUE(frmSetup->btnNext->isEnabled());
        } else {
            EXPECT_EQ(asked, (QStringList{kQuestion, failed}));
            EXPECT_TRUE(goneBeforeTheFailure) << "the failure was asked under the question";
            EXPECT_FALSE(frmSetup->isVisible());
        }
        WizardServices().MessageBox = answer;
        plat::TheApplication().DestroyForms();
    }
}

// A download distribution served by a test server: one PC setup that trickles in slowly.
class CancelDownload : public CancelClose {
protected:
    void SetUp() override
    {
        CancelClose::SetUp();
        Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"),
                           {{"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}, {"Guide", "sysManual", "Guide.pdf", ""}});
        TZelWebData web;
        web.SetURL(Server.BaseUrl());
        web.SetFolderFile(QStringLiteral("/files/"));
        web.SetFolderManual(QStringLiteral("manuals"));
        QFile ini(Dist.Folder() + QStringLiteral("Setup.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Web]\r\nData=%1\r\n").arg(web.AsString()).toLatin1());
        ini.close();
        Server.AddTrickle("/files/fleetview.sh", QByteArray(200000, 'x'), 100, 50ms);
        Downloads = Out.filePath(QStringLiteral("downloads"));
    }

    void StartDownload()
    {
        Start();
        frmSetup->edtPCDownloadPath->setText(Downloads);
        Install({QStringLiteral("Fleet View")});
        ASSERT_TRUE(ServeUntil([&] { return !Server.RequestPaths().isEmpty(); }));
        // Let some of the file arrive.
        plat::MainThreadQueue::ServeUntil([] { return false; }, 300ms);
    }

    ztest::HttpServer Server;
    QTemporaryDir Out;
    QString Downloads;
};

TEST_F(CancelDownload, ACancelEndsTheDownloadWithinSeconds)
{
    StartDownload();
    QElapsedTimer clock;
    clock.start();
    Cancel();
    EXPECT_LT(clock.elapsed(), 3000);
    ExpectOneQuestion();
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_FALSE(frmSetup->CompThread()->Active());
    EXPECT_FALSE(Exists(Downloads + QStringLiteral("/fleetview.sh"))) << "no partial file under the final name";
    EXPECT_EQ(Server.RequestPaths(), QList<QByteArray>{"/files/fleetview.sh"});
}

// The form destroyed while the worker still downloads (the program ending): the worker is
// terminated and waited for, then the distribution is cleaned up.
TEST_F(CancelDownload, DestroyingTheWizardWhileTheWorkerRunsStopsItFirst)
{
    Services.Arguments.clear();
    StartDownload();
    const TCompThread *worker = frmSetup->CompThread();
    ASSERT_TRUE(worker->Active());
    QElapsedTimer clock;
    clock.start();
    plat::TheApplication().DestroyForms();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(frmSetup, nullptr);
    EXPECT_FALSE(Exists(Downloads + QStringLiteral("/fleetview.sh")));
    EXPECT_FALSE(Exists(Dist.Folder() + QStringLiteral("Setup.ini")));
    ASSERT_EQ(Services.StartedPrograms.size(), 1u);
    EXPECT_EQ(Services.StartedPrograms[0].Arguments,
              QStringList({QStringLiteral("/bin/sh"), QFileInfo(Dist.Folder()).canonicalFilePath() + "/Setup.bat"}));
}

// An upload to the host that does not move on: a cancel ends it at once, and nothing more goes
// to the host.
TEST_F(CancelClose, ACancelEndsARunningUploadAtOnce)
{
    ztest::HostScenario scenario;
    scenario.StallData = true;
    ztest::IbmiHost host(scenario);
    Dist.WriteSetupIni(QString(), {{"Fleet Server", "sysiSeries", "ZFLEET", "ZFLEET"}});
    // Larger than the connection's buffers, so that the upload stalls.
    Dist.Write(QStringLiteral("ZFLEET"), QByteArray(32 << 20, 's'));
    Start();
    Install({QStringLiteral("Fleet Server")}, &host);
    const TCompThread *worker = frmSetup->CompThread();
    auto commands = [&host] {
        QStringList sent;
        for (const ztest::ConnectionRecord &connection : host.Connections())
            sent += connection.Commands;
        return sent;
    };
    ASSERT_TRUE(ServeUntil([&] { return !commands().filter(QStringLiteral("STOR ")).isEmpty(); }));
    plat::MainThreadQueue::ServeUntil([] { return false; }, 300ms);

    const QStringList atCancel = commands();
    QElapsedTimer clock;
    clock.start();
    Cancel();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_FALSE(worker->Active());
    EXPECT_EQ(commands(), atCancel);
}

// The clean-up when the form goes, after a confirmed cancel in a local distribution.
TEST_F(CancelClose, TheDistributionIsCleanedUpUnlessKept)
{
    struct Row {
        const char *Name;
        QString SetupLines;
        QStringList Arguments;
        QByteArray Licence;
        QStringList Left;
    };
    const QStringList all = {"LicensUS.rtf", "Setup", "Setup.dll", "Setup.ini", "ZFLEET", "fleetview.sh", "keep.txt"};
    const QStringList cleaned = {"Setup", "Setup.bat", "keep.txt"};
    const Row rows[] = {
        {"local folder", QString(), {}, kTestLicense, cleaned},
        {"no delete in any case", QString(), {"/NoDelete"}, kTestLicense, all},
        {"no delete as second argument", QString(), {"/x", "/NODELETE"}, kTestLicense, cleaned},
        {"disc browser", QStringLiteral("CDBrowser=1\r\n"), {}, kTestLicense, all},
        {"a licence that cannot be read", QString(), {}, "not a licence", all},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        Services.ProgramPath = dist.ProgramPath();
        Services.Arguments = row.Arguments;
        Services.StartedPrograms.clear();
        dist.WriteSetupIni(row.SetupLines, {{"Fleet Server", "sysiSeries", "ZFLEET", "ZFLEET"},
                                            {"Fleet View", "sysPC", "fleetview.sh", "FLEETVIEW"}});
        dist.Write(QStringLiteral("LicensUS.rtf"), row.Licence);
        for (const char *name : {"Setup.dll", "ZFLEET", "fleetview.sh", "keep.txt"})
            dist.Write(QString::fromLatin1(name), "x");
        Start();
        Cancel();
        ASSERT_FALSE(frmSetup->isVisible());
        plat::TheApplication().DestroyForms();

        EXPECT_EQ(Contents(dist.Folder()), row.Left);
        EXPECT_EQ(Services.StartedPrograms.size(), row.Left == cleaned ? 1u : 0u);
    }
}

// A script that cannot be written ends the clean-up with the error box: the files are gone, the
// program stays, nothing is started, and the wizard still ends.
TEST_F(CancelClose, AScriptThatCannotBeWrittenIsReportedAndTheProgramStays)
{
    Services.Arguments.clear();
    Dist.WriteSetupIni(QString(), {{"Guide", "sysManual", "Guide.pdf", ""}});
    Dist.Write(QStringLiteral("Guide.pdf"), "x");
    // A folder where the script would go cannot be replaced by it.
    ASSERT_TRUE(QDir(Dist.Folder()).mkdir(QStringLiteral("Setup.bat")));
    Start();
    Cancel();
    Services.Messages.clear();
    plat::TheApplication().DestroyForms();

    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_TRUE(Services.Messages[0].Text.contains(QStringLiteral("Setup.bat"))) << qPrintable(Services.Messages[0].Text);
    EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::Ok);
    EXPECT_EQ(Contents(Dist.Folder()), QStringList({"Setup"}));
    EXPECT_TRUE(Services.StartedPrograms.empty());
}

} // namespace
