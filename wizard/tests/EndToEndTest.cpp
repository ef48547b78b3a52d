// A whole installation through the wizard as a user meets it: the real form with its real worker,
// driven only through its named controls, from the welcome page to the end, on the demo
// distribution against the simulated IBM i host (plain FTP, explicit and implicit FTPS) and, for
// the download demo, the HTTP test server. Each run checks the files on disk, the host's record
// of commands, the log form's lines and the end page.
// With ZEL_SCREENSHOT_DIR set, the pages are photographed on the way into that folder
// (scripts/readme-pictures.sh makes the README's pictures from them).

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/ZelLabel.h"
#include "engine/untCompThread.h"
#include "foundation/ZelWebData.h"
#include "platform/thread/thread.h"
#include "testing/http/HttpTestServer.h"
#include "testing/ibmihost/IbmiHost.h"
#include "testing/zip/zipfixture.h"
#include "wizard/HtmlPanel.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untFormLog.h"

using namespace std::chrono_literals;
using ztest::HostTls;

namespace {

const QString kDemo = QStringLiteral(ZEL_SOURCE_DIR "/demo/");
const QString kQuitQuestion = QStringLiteral("Setup Is Not Complete. Are You Sure You Want To Quit The Setup?");
const QString kAskAgain = QStringLiteral(
    "The Required Setup Files Have Previously Been Downloaded. Do You Want To Download These Files Again?");

QByteArray Read(const QString &AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window's picture as the user sees it, when pictures are asked for.
void Picture(const char *AName)
{
    const QString folder = qEnvironmentVariable("ZEL_SCREENSHOT_DIR");
    if (folder.isEmpty() || !frmSetup)
        return;
    QDir().mkpath(folder);
    QApplication::processEvents();
    frmSetup->grab().save(folder + QLatin1Char('/') + QLatin1String(AName) + QStringLiteral(".png"));
}

// Serves the worker's reports and the window's events until ADone holds; false after ATimeout.
bool ServeUntil(const std::function<bool()> &ADone, std::chrono::milliseconds ATimeout = 60s)
{
    QElapsedTimer clock;
    clock.start();
    while (!ADone()) {
        if (clock.elapsed() > ATimeout.count())
            return false;
        plat::MainThreadQueue::ServeUntil([] { return false; }, 20ms);
        QApplication::processEvents();
    }
    return true;
}

// Every command the host received, over all its connections.
QStringList Commands(const ztest::IbmiHost &AHost)
{
    QStringList commands;
    for (const ztest::ConnectionRecord &connection : AHost.Connections())
        commands += connection.Commands;
    return commands;
}

// The log form's lines as "<kind>|<text>".
QStringList LogFormLines()
{
    QStringList lines;
    for (int i = 0; i < frmLog->lstLog->count(); ++i) {
        const TLogLineFields fields = SplitLogLine(frmLog->lstLog->item(i)->text());
        lines << fields.Kind + QLatin1Char('|') + fields.Text;
    }
    return lines;
}

struct Connection {
    HostTls Tls = HostTls::None;
    int Port = 0;
    QString Password = QStringLiteral("zelpass");
};

class EndToEnd : public SetupFormFixture {
protected:
    void SetUp() override
    {
        SetupFormFixture::SetUp();
        // The demo's PC setup notes its run in the user's state folder.
        qputenv("XDG_STATE_HOME", Out.path().toLocal8Bit());
        WizardServices().CheckHost = [this](const QString &AHost, int, int, std::stop_token) {
            CheckedHosts << AHost;
            return QStringLiteral("OK");
        };
        Manuals = Out.filePath(QStringLiteral("manuals"));
        Readmes = Out.filePath(QStringLiteral("readme"));
        Downloads = Out.filePath(QStringLiteral("downloads"));
    }

    // The demo distribution of scripts/run-demo.sh, as it lies in the source tree.
    void UseLocalDemo()
    {
        Dist.CopyDemo();
    }

    // The download demo: its "Setup.ini" with the test server's address enciphered, and the
    // server holding the demo's files (the IBM i ones as zip archives).
    void UseDownloadDemo()
    {
        Web = std::make_unique<ztest::HttpServer>();
        TZelWebData web;
        web.SetURL(Web->BaseUrl());
        web.SetFolderFile(QStringLiteral("files"));
        web.SetFolderManual(QStringLiteral("manuals"));
        QByteArray ini = Read(kDemo + QStringLiteral("download/Setup.ini"));
        ini.replace("@WEB_DATA@", web.AsString().toUtf8());
        Dist.Write(QStringLiteral("Setup.ini"), ini);
        Dist.Write(QStringLiteral("LicensUS.rtf"), Read(kDemo + QStringLiteral("LicensUS.rtf")));
        for (const char *file : {"INSTALL", "ZFLEET", "ZFLEETSRC"}) {
            const QString name = QString::fromLatin1(file);
            const QString archive = Out.filePath(name + QStringLiteral(".zip"));
            ztest::WriteZip(archive, {{name, Read(kDemo + name)}});
            Web->AddFile("/files/" + name.toLatin1() + ".zip", Read(archive));
        }
        for (const char *file : {"FleetViewGuide.txt", "ReleaseNotes.txt"})
            Web->AddFile(QByteArray("/manuals/") + file, Read(kDemo + QLatin1String(file)));
    }

    static void Next()
    {
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        QApplication::processEvents();
    }

    // A click on the check box itself, not beside its caption.
    static void ClickBox(QCheckBox *ABox)
    {
        QTest::mouseClick(ABox, Qt::LeftButton, Qt::NoModifier, QPoint(8, ABox->height() / 2));
    }

    void ChooseFolder(QPushButton *AButton, const QString &AFolder)
    {
        QDir().mkpath(AFolder);
        Services.FolderAnswers.push_back(AFolder);
        QTest::mouseClick(AButton, Qt::LeftButton);
    }

    // From the welcome page to the connection page, choosing every product, the PC setup (when
    // the distribution offers one), the manual and the readme file, and their folders.
    void ChooseEverything()
    {
        Start();
        ASSERT_EQ(frmSetup->Page(), 1);
        Picture("1-welcome");
        Next();
        ASSERT_EQ(frmSetup->Page(), 2);
        ASSERT_EQ(frmSetup->btnNext->text(), QStringLiteral("Accept"));
        Next();
        ASSERT_EQ(frmSetup->Page(), 3);
        Tick(QStringLiteral("Zelcora Fleet Server"));
        Tick(QStringLiteral("Zelcora Fleet Source"));
        // Only a download lets the user choose where its files go.
        if (frmSetup->btnDownLoadPath->isEnabled())
            ChooseFolder(frmSetup->btnDownLoadPath, Downloads);
        Picture("2-components");
        Next();
        if (frmSetup->Page() == 4) {
            Tick(QStringLiteral("Fleet View"));
            Next();
        }
        ASSERT_EQ(frmSetup->Page(), 5);
        Tick(QStringLiteral("Fleet View User Guide"));
        ChooseFolder(frmSetup->btnManualPath, Manuals);
        Next();
        ASSERT_EQ(frmSetup->Page(), 6);
        Tick(QStringLiteral("Release Notes"));
        ChooseFolder(frmSetup->btnReadMePath, Readmes);
        Next();
        ASSERT_EQ(frmSetup->Page(), 7);
    }

    // The connection page as the README tells the user to fill it, then on to the summary.
    void Connect(const Connection &AConnection)
    {
        QTest::keyClicks(frmSetup->edtHost, QStringLiteral("127.0.0.1"));
        QTest::keyClicks(frmSetup->edtUserName, QStringLiteral("zeluser"));
        QTest::keyClicks(frmSetup->edtPassword, AConnection.Password);
        if (AConnection.Tls != HostTls::None) {
            ClickBox(frmSetup->chkSSL);
            ASSERT_TRUE(frmSetup->chkIgnoreCertErrors->isEnabled());
            ClickBox(frmSetup->chkIgnoreCertErrors);
            ASSERT_TRUE(frmSetup->chkIgnoreCertErrors->isChecked());
        }
        frmSetup->edtFTPPort->selectAll();
        QTest::keyClicks(frmSetup->edtFTPPort, QString::number(AConnection.Port));
        ASSERT_EQ(frmSetup->edtFTPPort->value(), AConnection.Port);
        Picture("3-connection");
        Next();
        ASSERT_EQ(frmSetup->Page(), 8);
        EXPECT_EQ(CheckedHosts, QStringList{QStringLiteral("127.0.0.1")});
        Picture("4-summary");
    }

    // "Install", then the run until the end page, the wizard's close or a message box beyond the
    // AAnswered ones that the test has scripted answers for.
    void Install(std::size_t AAnswered = 0)
    {
        Next();
        ASSERT_EQ(frmSetup->Page(), 9);
        WaitForTheEnd(AAnswered);
    }

    void WaitForTheEnd(std::size_t AAnswered = 0)
    {
        ASSERT_TRUE(ServeUntil([&] {
            return frmSetup->Page() == 10 || !frmSetup->isVisible() || Services.Messages.size() > AAnswered;
        })) << "the installation did not end";
    }

    // What every successful run leaves: the end page, the documents in their folders, the IBM i
    // items restored on the host, and the log form's account of it.
    void ExpectInstalled(const ztest::IbmiHost &AHost)
    {
        EXPECT_TRUE(Services.Messages.empty()) << qPrintable(Services.Messages.front().Text);
        ASSERT_EQ(frmSetup->Page(), 10);
        EXPECT_TRUE(frmSetup->isVisible());
        EXPECT_TRUE(frmSetup->Complete());
        EXPECT_EQ(frmSetup->btnCancel->text(), QStringLiteral("View Log"));
        EXPECT_TRUE(frmSetup->pnlConclusion->Text().contains(QStringLiteral("CALL ZELINST/INSTALL")))
            << qPrintable(frmSetup->pnlConclusion->Text());
        Picture("6-end");

        EXPECT_EQ(Read(Manuals + QStringLiteral("/FleetViewGuide.txt")), Read(kDemo + QStringLiteral("FleetViewGuide.txt")));
        EXPECT_EQ(Read(Readmes + QStringLiteral("/ReleaseNotes.txt")), Read(kDemo + QStringLiteral("ReleaseNotes.txt")));

        const QStringList commands = Commands(AHost);
        EXPECT_TRUE(commands.contains(QStringLiteral("USER ZELUSER"))) << qPrintable(commands.join('\n'));
        EXPECT_EQ(commands.filter(QStringLiteral("RCMD CRTLIB LIB(ZELINST)")).size(), 1) << qPrintable(commands.join('\n'));
        EXPECT_EQ(commands.filter(QStringLiteral("RCMD RSTOBJ ")).size(), 1) << qPrintable(commands.join('\n'));
        EXPECT_EQ(commands.filter(QStringLiteral("STOR ")).size(), 3) << qPrintable(commands.join('\n'));
        EXPECT_EQ(commands.last(), QStringLiteral("QUIT"));
        for (const char *file : {"INSTALL", "ZFLEET"}) {
            const auto object = AHost.Object(QStringLiteral("ZELINST"), QString::fromLatin1(file));
            ASSERT_TRUE(object.has_value()) << file;
            EXPECT_EQ(object->Type, QStringLiteral("*SAVF")) << file;
            EXPECT_EQ(object->Data, Read(kDemo + QLatin1String(file))) << file;
        }
        const auto source = AHost.Object(QStringLiteral("ZELINST"), QStringLiteral("ZFLEETSRC"));
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->Type, QStringLiteral("*PF"));

        const QStringList log = LogFormLines();
        const QString text = log.join(QLatin1Char('\n'));
        EXPECT_FALSE(log.filter(QRegularExpression(QStringLiteral("^Error\\|"))).size()) << qPrintable(text);
        EXPECT_EQ(log.filter(QStringLiteral("RSTOBJ")).size(), 2) << qPrintable(text); // the command and its reply
        EXPECT_FALSE(text.contains(QStringLiteral("zelpass")));
    }

    QTemporaryDir Out;
    QString Manuals, Readmes, Downloads;
    QStringList CheckedHosts;
    std::unique_ptr<ztest::HttpServer> Web;
};

// One successful run per kind of connection on the local demo distribution, its PC setup run.
class EndToEndLocal : public EndToEnd, public ::testing::WithParamInterface<HostTls> {};

TEST_P(EndToEndLocal, InstallsTheDemoFromWelcomeToEnd)
{
    ztest::HostScenario scenario;
    scenario.Tls = GetParam();
    // The first upload's reply waits until the progress page has been looked at.
    scenario.HoldCommand = QStringLiteral("STOR");
    // FTPS on its usual ports: explicit on 21, implicit on 990.
    const int port = GetParam() == HostTls::Explicit ? 21 : GetParam() == HostTls::Implicit ? 990 : 0;
    std::unique_ptr<ztest::IbmiHost> host =
        port ? ztest::HostOnPort(port, scenario) : std::make_unique<ztest::IbmiHost>(scenario);
    if (port && host->Port() == 0)
        GTEST_SKIP() << "port " << port
                     << " stays held by another program and no network namespace of our own was allowed";
    ASSERT_NE(host->Port(), 0);
    UseLocalDemo();

    ChooseEverything();
    Connect({GetParam(), host->Port()});
    Next();
    ASSERT_EQ(frmSetup->Page(), 9);
    ASSERT_TRUE(ServeUntil([&] { return host->WaitHeld(0); })) << "no upload began";
    ServeUntil([] { return false; }, 300ms);
    EXPECT_TRUE(frmSetup->lblStatus->Caption().startsWith(QStringLiteral("Transferring File ")))
        << qPrintable(frmSetup->lblStatus->Caption());
    EXPECT_GT(frmSetup->prgSetup->value(), 0);
    Picture("5-progress");
    host->Release();
    WaitForTheEnd();

    ExpectInstalled(*host);
    const ztest::ConnectionRecord first = host->Connections().front();
    EXPECT_EQ(first.ControlTls, GetParam() != HostTls::None);
    EXPECT_EQ(first.Commands.front() == QStringLiteral("AUTH TLS"), GetParam() == HostTls::Explicit);
    for (const ztest::UploadRecord &upload : first.Uploads)
        EXPECT_EQ(upload.Tls, GetParam() != HostTls::None) << qPrintable(upload.Target);
    EXPECT_TRUE(QFile::exists(Out.filePath(QStringLiteral("zelcora/demo-fleetview.log")))) << "the PC setup did not run";
    EXPECT_EQ(LogFormLines().filter(QStringLiteral("Setup For Fleet View Launched OK")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Connection, EndToEndLocal, ::testing::Values(HostTls::None, HostTls::Explicit, HostTls::Implicit),
                         [](const ::testing::TestParamInfo<HostTls> &AInfo) {
                             return AInfo.param == HostTls::None       ? "PlainFtp"
                                    : AInfo.param == HostTls::Explicit ? "ExplicitFtps"
                                                                       : "ImplicitFtps";
                         });

// The download demo: the chosen files come from the web server, the IBM i ones as archives that
// are extracted before the upload. The host speaks explicit FTPS on a free port, as the demo's
// host does where port 21 cannot be had.
TEST_F(EndToEnd, InstallsTheDownloadDemoFromTheWebServer)
{
    ztest::HostScenario scenario;
    scenario.Tls = HostTls::Explicit;
    ztest::IbmiHost host(scenario);
    ASSERT_NE(host.Port(), 0);
    UseDownloadDemo();

    ChooseEverything();
    Connect({HostTls::Explicit, host.Port()});
    Install();

    ExpectInstalled(host);
    EXPECT_EQ(host.Connections().front().Commands.front(), QStringLiteral("AUTH TLS"));
    EXPECT_TRUE(host.Connections().front().ControlTls);
    QList<QByteArray> paths = Web->RequestPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QList<QByteArray>{"/files/INSTALL.zip", "/files/ZFLEET.zip", "/files/ZFLEETSRC.zip",
                                        "/manuals/FleetViewGuide.txt", "/manuals/ReleaseNotes.txt"}));
    for (const char *file : {"INSTALL.zip", "ZFLEET.zip", "ZFLEETSRC.zip"})
        EXPECT_TRUE(QFile::exists(Downloads + QLatin1Char('/') + QLatin1String(file))) << file;
    const QString log = LogFormLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("ZFLEET.zip\" Extracted OK"))) << qPrintable(log);
}

// The download demo run again into the same folders: the second run asks before downloading
// again; No installs from the files already there, Yes downloads them again.
TEST_F(EndToEnd, ASecondRunOfTheDownloadDemoAsksBeforeDownloadingAgain)
{
    struct Row {
        const char *Name;
        bool Again;
        QMessageBox::StandardButton Answer;
        std::size_t Fetched;
    };
    const Row rows[] = {
        {"the first run", false, QMessageBox::NoButton, 5},
        {"a second run, answer No", true, QMessageBox::No, 0},
        {"a third run, answer Yes", true, QMessageBox::Yes, 5},
    };
    UseDownloadDemo();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        ztest::HostScenario scenario;
        scenario.Tls = HostTls::Explicit;
        ztest::IbmiHost host(scenario);
        ASSERT_NE(host.Port(), 0);
        const std::size_t before = Web->Requests().size();
        CheckedHosts.clear();
        if (row.Again)
            Services.Answers.push_back(row.Answer);

        ChooseEverything();
        Connect({HostTls::Explicit, host.Port()});
        Install(row.Again ? 1 : 0);

        if (row.Again) {
            ASSERT_FALSE(Services.Messages.empty()) << "no question";
            const TMessageBoxRequest question = Services.Messages.front();
            EXPECT_EQ(question.Text, kAskAgain);
            EXPECT_EQ(question.Caption, QStringLiteral("Zelcora Setup"));
            EXPECT_EQ(question.Icon, QMessageBox::Question);
            EXPECT_EQ(question.Buttons, QMessageBox::Yes | QMessageBox::No);
            Services.Messages.erase(Services.Messages.begin());
        }
        ExpectInstalled(host);
        EXPECT_EQ(Web->Requests().size() - before, row.Fetched);
        plat::TheApplication().DestroyForms();
    }
}

// The clean-up at the end of a download run deletes only the files that the run extracted: a
// user's file of an item's name stays when the run did not extract it, after Finish as after a
// cancel during the downloads, which extracted nothing. So do the user's documents beside the
// program that are named like the manual and the readme file, which come from the web: the run
// chose neither, and would have put them in their own folders.
TEST_F(EndToEnd, TheCleanUpDeletesOnlyWhatTheRunExtracted)
{
    struct Row {
        const char *Name;
        bool CancelDuringDownloads;
        bool IntoTheDistribution; // the download folder is the program's
        QStringList Left;         // the download folder afterwards
    };
    const Row rows[] = {
        {"Finish after the run", false, false, {"INSTALL.zip", "ZFLEET.zip", "ZFLEETSRC"}},
        {"Cancel during the downloads", true, false, {"INSTALL", "INSTALL.zip", "ZFLEET", "ZFLEETSRC"}},
        {"Finish after a run into the distribution's folder", false, true,
         {"FleetViewGuide.txt", "INSTALL.zip", "ReleaseNotes.txt", "Setup", "Setup.bat", "ZFLEET.zip", "ZFLEETSRC"}},
    };
    const QByteArray notes = "the user's own notes";
    const QByteArray earlier = "left by an earlier installation";
    const QByteArray document = "the user's own document";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Services.Arguments.clear();
        Services.Messages.clear();
        CheckedHosts.clear();
        UseDownloadDemo();
        if (row.CancelDuringDownloads)
            Web->AddTrickle("/files/ZFLEET.zip", Read(Out.filePath(QStringLiteral("ZFLEET.zip"))), 10, 50ms);
        const QString downloads = row.IntoTheDistribution ? QDir::cleanPath(Dist.Folder()) : Downloads;
        if (!row.IntoTheDistribution)
            QDir(downloads).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(downloads));
        const std::pair<const char *, QByteArray> files[] = {{"ZFLEETSRC", notes}, {"INSTALL", earlier}, {"ZFLEET", earlier}};
        for (const auto &[name, content] : files) {
            QFile file(downloads + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        for (const char *name : {"ReleaseNotes.txt", "FleetViewGuide.txt"})
            Dist.Write(QLatin1String(name), document);
        ztest::IbmiHost host;
        ASSERT_NE(host.Port(), 0);

        Start();
        Next();
        Next();
        ASSERT_EQ(frmSetup->Page(), 3);
        Tick(QStringLiteral("Zelcora Fleet Server"));
        ChooseFolder(frmSetup->btnDownLoadPath, downloads);
        for (int page = 3; page < 7 && frmSetup->Page() < 7; ++page)
            Next();
        ASSERT_EQ(frmSetup->Page(), 7);
        Connect({HostTls::None, host.Port()});
        if (row.CancelDuringDownloads) {
            Next();
            ASSERT_TRUE(ServeUntil([&] { return Web->RequestPaths().contains("/files/ZFLEET.zip"); }));
            Services.Answers.push_back(QMessageBox::Yes);
            QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton);
            ASSERT_FALSE(frmSetup->isVisible());
        } else {
            Install();
            ASSERT_EQ(frmSetup->Page(), 10);
            EXPECT_EQ(Commands(host).filter(QStringLiteral("STOR ")).size(), 2) << "INSTALL and ZFLEET only";
            QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            ASSERT_FALSE(frmSetup->isVisible());
        }
        plat::TheApplication().DestroyForms();

        EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden, QDir::Name), row.Left);
        EXPECT_EQ(Read(downloads + QStringLiteral("/ZFLEETSRC")), notes);
        for (const char *name : {"INSTALL", "ZFLEET"}) {
            if (row.Left.contains(QLatin1String(name))) {
                EXPECT_EQ(Read(downloads + QLatin1Char('/') + QLatin1String(name)), earlier) << name;
            }
        }
        for (const char *name : {"ReleaseNotes.txt", "FleetViewGuide.txt"})
            EXPECT_EQ(Read(Dist.Folder() + QLatin1String(name)), document) << name;
        EXPECT_FALSE(QFile::exists(Dist.Folder() + QStringLiteral("Setup.ini"))) << "the clean-up ran";
    }
}

// A wrong password: the host refuses the log-on, the wizard asks whether to show the log, the log
// says why, and nothing is reported as done.
TEST_F(EndToEnd, AWrongPasswordEndsInTheFailureQuestionAndTheLogSaysWhy)
{
    ztest::IbmiHost host;
    ASSERT_NE(host.Port(), 0);
    UseLocalDemo();

    ChooseEverything();
    Connect({HostTls::None, host.Port(), QStringLiteral("wrong")});
    // The log form shown by the answer Yes is closed as the user would close it.
    bool logShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (frmLog && frmLog->isVisible()) {
            logShown = true;
            frmLog->close();
        }
    });
    closer.start(50);
    Services.Answers.push_back(QMessageBox::Yes);
    Install();
    ServeUntil([] { return !frmSetup->isVisible(); }, 5s);
    closer.stop();

    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_NE(Services.Messages[0].Text, kQuitQuestion);
    EXPECT_TRUE(logShown);
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_NE(frmSetup->Page(), 10);

    const QStringList commands = Commands(host);
    EXPECT_EQ(commands.filter(QStringLiteral("STOR ")).size(), 0) << qPrintable(commands.join('\n'));
    EXPECT_TRUE(host.Objects(QStringLiteral("ZELINST")).empty());
    const QStringList log = LogFormLines();
    EXPECT_FALSE(log.filter(QStringLiteral("530")).isEmpty()) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.filter(QStringLiteral("Setup Complete")).isEmpty()) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.filter(QStringLiteral("RSTOBJ")).isEmpty());
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("wrong")));
}

// Cancel while a file is on its way to the host: the question, the worker stopped at once,
// nothing more sent to the host and nothing restored there.
TEST_F(EndToEnd, ACancelInTheMiddleOfAnUploadStopsEverything)
{
    ztest::HostScenario scenario;
    scenario.HoldCommand = QStringLiteral("STOR");
    ztest::IbmiHost host(scenario);
    ASSERT_NE(host.Port(), 0);
    UseLocalDemo();

    ChooseEverything();
    Connect({HostTls::None, host.Port()});
    Next();
    ASSERT_EQ(frmSetup->Page(), 9);
    ASSERT_TRUE(ServeUntil([&] { return host.WaitHeld(0); })) << "no upload began";
    const QStringList atCancel = Commands(host);

    Services.Answers.push_back(QMessageBox::Yes);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(frmSetup->btnCancel, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 3000);
    host.Release();
    ServeUntil([] { return false; }, 300ms);

    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Text, kQuitQuestion);
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_FALSE(frmSetup->CompThread()->Active());
    EXPECT_FALSE(frmSetup->Complete());
    EXPECT_EQ(Commands(host), atCancel);
    EXPECT_TRUE(Commands(host).filter(QStringLiteral("RSTOBJ")).isEmpty());
    // The documents were copied before the upload began; the PC setup never ran.
    EXPECT_TRUE(QFile::exists(Manuals + QStringLiteral("/FleetViewGuide.txt")));
    EXPECT_FALSE(QFile::exists(Out.filePath(QStringLiteral("zelcora/demo-fleetview.log"))));
    // No end report: the log form holds nothing of the run.
    EXPECT_EQ(frmLog->lstLog->count(), 0);
}

} // namespace
