// From the connection page to the worker's start on the real form: the ampersand tokens, the
// host check (scripted, and one real echo of the loopback address), the conclusion text, the
// settings handed to the worker, the folders stored, and the program's serving of the worker's
// reports through Qt's event loop.

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/VerticalGrid.h"
#include "engine/untCompThread.h"
#include "platform/thread/thread.h"
#include "wizard/HtmlPanel.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untFormLog.h"
#include "wizard/untUtils.h"

namespace {

using InstallationStart = SetupFormFixture;

const TestItem kProduct = {"Product 1", "sysiSeries", "PROD1", "PROD1"};
const TestItem kViewer = {"Viewer", "sysPC", "viewer-setup.sh", "FLEETVIEW"};

// One host check: what the wizard asked and what the scripted service answers or raises.
struct HostCheckCall {
    QString Host;
    int Timeout = 0;
    int TimeToLive = 0;
};

// Writes straight into the edits, blanks included, so a test can see which values the wizard trims
// later. Start must have created frmSetup first. Port, timeout and chkVerify keep whatever the
// form holds.
void EnterConnection(const QString &AHost, const QString &AUser, const QString &APassword)
{
    frmSetup->edtHost->setText(AHost);
    frmSetup->edtUserName->setText(AUser);
    frmSetup->edtPassword->setText(APassword);
}

} // namespace

// A token is an ampersand and two characters, matched with case. The rows fix the rest: an unknown
// token stays as written, a doubled ampersand becomes one, and an unfinished token at the end is
// dropped.
TEST(AmpersandTokens, Expansion)
{
    const auto values = [](const QString &ACode, QString &AValue) {
        if (ACode == QLatin1String("HN"))
            AValue = QStringLiteral("host1");
        else if (ACode == QLatin1String("UN"))
            AValue = QStringLiteral("QSECOFR");
    };
    // In "&&HN" the pair is used up first and gives "&"; the "HN" after it is then plain text, so
    // the result is "&HN" and not the host name behind an ampersand. "ends in &H" loses its last
    // two characters because the code lacks its second letter.
    const struct {
        const char *Text;
        const char *Expanded;
    } rows[] = {
        {"Sign on to &HN as &UN.", "Sign on to host1 as QSECOFR."},
        {"&ZZ stays, &hn too", "&ZZ stays, &hn too"},
        {"A&&B", "A&B"},
        {"&&HN", "&HN"},
        {"&H&N", "&H&N"},
        {"ends in &", "ends in "},
        {"ends in &H", "ends in "},
        {"&&", "&"},
        {"&", ""},
        {"", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ExpandAmpersandTokens(QString::fromUtf8(row.Text), values), QString::fromUtf8(row.Expanded)) << row.Text;
    // Without a callback nothing is expanded at all: even "&&" and the lone ampersand at the end
    // stay, while the same "A&&B" became "A&B" in the rows above.
    EXPECT_EQ(ExpandAmpersandTokens(QStringLiteral("A&&B &HN &"), nullptr), QStringLiteral("A&&B &HN &"));
}

// The program serves the worker's reports from Qt's event loop: a thread waiting in a report is
// released by the loop alone, with nobody serving the queue by hand.
TEST_F(InstallationStart, TheEventLoopServesReportsWhileTheProgramRuns)
{
    // Ran answers two questions at once: it stays false if DoSynchronize does not run, and also if
    // it runs on a thread other than the main one.
    struct Report : plat::Synchronizer {
        std::atomic<bool> Ran{false};
        void DoSynchronize() override { Ran = plat::MainThreadQueue::IsMainThread(); }
    } report;
    std::atomic<bool> returned{false};
    std::thread reporter([&] {
        report.Synchronize();
        returned = true;
    });
    const bool served = QTest::qWaitFor([&] { return returned.load(); }, 10000);
    // If the loop did not serve the report, the reporter still waits in Synchronize and join would
    // not return. Serving the queue by hand frees it, and the test still fails on served.
    if (!served)
        plat::MainThreadQueue::ServeUntil([&] { return returned.load(); });
    reporter.join();
    EXPECT_TRUE(served);
    EXPECT_TRUE(report.Ran);
}

// Each row starts a new form, walks to page 7, clicks Next once and compares what the check was
// asked, what the user was told and what reached the worker.
TEST_F(InstallationStart, HostCheck)
{
    struct Reply {
        QString Status;
        QString Raises;
    };
    const struct {
        const char *Name;
        // The row with false carries the status "host unreachable", so reaching page 8 there shows
        // that no check decided it.
        bool Verify;
        Reply Answer;
        // A status is shown with its words capitalised, "TTL expired in transit" as "TTL Expired
        // In Transit". The match with "OK" is exact, so "ok" is an error shown as "Ok". The
        // exception's text keeps its case, but its tab becomes a blank and its line end goes.
        const char *Error; // empty: page 8 follows
    } rows[] = {
        {"not asked for", false, {QStringLiteral("host unreachable"), {}}, ""},
        {"answered", true, {QStringLiteral("OK"), {}}, ""},
        {"an ICMP error", true, {QStringLiteral("TTL expired in transit"), {}}, "TTL Expired In Transit"},
        {"a status in another case", true, {QStringLiteral("ok"), {}}, "Ok"},
        {"no answer", true, {{}, QStringLiteral("No answer within\t10 seconds\r\n")}, "No answer within 10 seconds"},
    };
    for (const auto &row : rows) {
        std::vector<HostCheckCall> calls;
        WizardServices().CheckHost = [&](const QString &AHost, int ATimeout, int ATimeToLive, std::stop_token) {
            calls.push_back({AHost, ATimeout, ATimeToLive});
            if (!row.Answer.Raises.isEmpty())
                throw Exception(row.Answer.Raises);
            return row.Answer.Status;
        };
        // Services lives through all rows; without this the fourth row would still find the
        // message of the third, and the count of one would fail.
        Services.Messages.clear();
        Dist.WriteSetupIni(QString(), {kProduct});
        Start();
        Tick(QStringLiteral("Product 1"));
        NextUntilPage(7);
        ASSERT_EQ(frmSetup->Page(), 7) << row.Name;
        EnterConnection(QStringLiteral(" HOST1  "), QStringLiteral("QSECOFR"), QStringLiteral("secret"));
        frmSetup->edtTimeout->setValue(25);
        frmSetup->chkVerify->setChecked(row.Verify);
        // The click returns after the check has ended and the page has been settled, so the lines
        // below need no waiting.
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);

        if (!row.Verify) {
            EXPECT_TRUE(calls.empty()) << row.Name;
        } else {
            ASSERT_EQ(calls.size(), 1u) << row.Name;
            EXPECT_EQ(calls[0].Host, QStringLiteral("HOST1")) << row.Name;
            EXPECT_EQ(calls[0].Timeout, 25) << row.Name;
            EXPECT_EQ(calls[0].TimeToLive, 128) << row.Name;
        }
        if (*row.Error == '\0') {
            EXPECT_EQ(frmSetup->Page(), 8) << row.Name;
            EXPECT_TRUE(Services.Messages.empty()) << row.Name;
            EXPECT_EQ(frmSetup->CompThread()->Host(), QStringLiteral("HOST1")) << row.Name;
        } else {
            // The message names the host as typed; nothing goes to the worker.
            EXPECT_EQ(frmSetup->Page(), 7) << row.Name;
            ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
            // Two blanks follow "Host", one of the text and one typed; three stand before the
            // bracket, two typed and one of the text.
            EXPECT_EQ(Services.Messages[0].Text, QStringLiteral("Error Contacting Host  HOST1   [%1]").arg(row.Error))
                << row.Name;
            EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Critical) << row.Name;
            EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << row.Name;
            EXPECT_EQ(QApplication::focusWidget(), frmSetup->edtHost) << row.Name;
            EXPECT_FALSE(frmSetup->btnNext->icon().isNull()) << row.Name;
            EXPECT_TRUE(frmSetup->btnNext->isEnabled()) << row.Name;
            EXPECT_TRUE(frmSetup->CompThread()->Host().isEmpty()) << row.Name;
            EXPECT_TRUE(frmSetup->CompThread()->Password().isEmpty()) << row.Name;
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// The echo runs beside the window: it repaints and takes input meanwhile, but Next, Back and
// Cancel (also by their keys) wait for the answer, and the busy cursor shows.
TEST_F(InstallationStart, TheWindowStaysLiveDuringTheHostCheck)
{
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    WizardServices().CheckHost = [&](const QString &, int, int, std::stop_token) {
        ++calls;
        // The deadline ends the check after ten seconds if the timer below does not release it, so
        // a blocked window gives a failed test and not a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return QStringLiteral("OK");
    };
    Dist.WriteSetupIni(QString(), {kProduct});
    Start();
    Tick(QStringLiteral("Product 1"));
    NextUntilPage(7);
    EnterConnection(QStringLiteral("HOST1"), QStringLiteral("QSECOFR"), QStringLiteral("secret"));

    // The starting values are the opposite of what is expected, so a timer that did not fire
    // cannot pass for a good result.
    struct During {
        bool Seen = false;
        bool Next = true, Back = true, Cancel = true;
        Qt::CursorShape Cursor = Qt::ArrowCursor;
        int Page = 0;
    } during;
    int cancelClicks = 0;
    QObject::connect(frmSetup->btnCancel, &QPushButton::clicked, [&] { ++cancelClicks; });
    // Armed before the click, since mouseClick returns only once the check is over. The timer can
    // fire in between only if the wizard keeps the event loop going while it waits.
    QTimer::singleShot(50, [&] {
        during.Seen = true;
        during.Next = frmSetup->btnNext->isEnabled();
        during.Back = frmSetup->btnBack->isEnabled();
        during.Cancel = frmSetup->btnCancel->isEnabled();
        if (const QCursor *cursor = QApplication::overrideCursor())
            during.Cursor = cursor->shape();
        // The keys of Next, Back and Cancel, pressed while the check runs. If one got through,
        // Next would start a second check, Back would leave page 7 and Escape would raise
        // cancelClicks.
        QTest::keyClick(frmSetup, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(frmSetup, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(frmSetup, Qt::Key_Escape);
        during.Page = frmSetup->Page();
        release = true;
    });
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);

    EXPECT_TRUE(during.Seen);
    EXPECT_FALSE(during.Next);
    EXPECT_FALSE(during.Back);
    EXPECT_FALSE(during.Cancel);
    EXPECT_EQ(during.Cursor, Qt::BusyCursor);
    EXPECT_EQ(during.Page, 7);
    EXPECT_EQ(cancelClicks, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(frmSetup->Page(), 8);
    EXPECT_TRUE(frmSetup->btnCancel->isEnabled());
    EXPECT_TRUE(frmSetup->btnBack->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Closing the window while the host check runs stops the echo at once; nothing follows it.
TEST_F(InstallationStart, ClosingTheWindowStopsTheHostCheck)
{
    // Separates the two ways out of the loop below: true for the stop request, false when the
    // deadline ran out.
    std::atomic<bool> stopped{false};
    // The return type is spelled out because the body only throws, and the compiler would
    // otherwise deduce void.
    WizardServices().CheckHost = [&](const QString &, int, int, std::stop_token AStop) -> QString {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!AStop.stop_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = AStop.stop_requested();
        throw Exception(QStringLiteral("Stopped"));
    };
    Dist.WriteSetupIni(QString(), {kProduct});
    Start();
    Tick(QStringLiteral("Product 1"));
    NextUntilPage(7);
    EnterConnection(QStringLiteral("HOST1"), QStringLiteral("QSECOFR"), QStringLiteral("secret"));
    // The question before closing is answered Yes.
    Services.Answers.push_back(QMessageBox::Yes);
    QTimer::singleShot(50, [] { frmSetup->close(); });
    const auto started = std::chrono::steady_clock::now();
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    // Ten seconds is half the check's own deadline, so a check that had to run out would be caught
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(frmSetup->isVisible());
    EXPECT_EQ(frmSetup->Page(), 7);
    // The one message is the question before closing; the "Stopped" exception must not be reported
    // as a failed host check.
    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(frmSetup->CompThread()->Host().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The program's own host check: one echo of the loopback address.
TEST_F(InstallationStart, TheLoopbackAddressAnswersTheHostCheck)
{
    // Asks the service directly first, with an empty stop token that cannot request a stop. Where
    // the echo raises an exception the test is skipped; an answer other than "OK" does not skip
    // it.
    try {
        WizardServices().CheckHost(QStringLiteral("127.0.0.1"), 5, 128, {});
    } catch (const Exception &e) {
        GTEST_SKIP() << "no ICMP echo here: " << e.Message().toStdString();
    }
    Dist.WriteSetupIni(QString(), {kProduct});
    Start();
    Tick(QStringLiteral("Product 1"));
    NextUntilPage(7);
    EnterConnection(QStringLiteral(" 127.0.0.1 "), QStringLiteral("QSECOFR"), QStringLiteral("secret"));
    frmSetup->edtTimeout->setValue(10);
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    EXPECT_TRUE(Services.Messages.empty());
    EXPECT_EQ(frmSetup->Page(), 8);
}

// The text comes from the first entry that has something: Conclusion, then Install, then Comments.
// The second row has both Install and Comments and the command wins; the last has an empty Install
// and falls through to the comments.
TEST_F(InstallationStart, TheConclusionText)
{
    WizardServices().CheckHost = [](const QString &, int, int, std::stop_token) { return QStringLiteral("OK"); };
    // Host and user hold characters that mean something in HTML and must come out escaped. The
    // ampersands inside the values must not be read as the start of new tokens.
    const QString host = QStringLiteral(" MY<HOST&1 ");
    const QString user = QStringLiteral("Q&SEC");
    const struct {
        const char *Name;
        const char *Setup;
        // The distribution's own Conclusion counts as HTML already, so its bold markup stays and
        // "A&&B" gives a bare "A&B". Install and Comments are plain text and get escaped, so the
        // same "A&&B" ends with an escaped ampersand.
        QString Conclusion;
    } rows[] = {
        {"the distribution's own text, its markup kept",
         "Conclusion=Sign on to <B>&HN</B> as &UN, then &ZZ; A&&B\r\nInstall=RSTLIB\r\n",
         QStringLiteral("Sign on to <B>MY&lt;HOST&amp;1</B> as Q&amp;SEC, then &ZZ; A&B")},
        {"the command of \"Install\"", "Install=CALL ZELINST/INSTALL PARM('<A&B>')\r\nComments=Not this\r\n",
         QStringLiteral("<B>To complete the installation:</B><BR><BR>Sign on to MY&lt;HOST&amp;1 with a user that has "
                        "*ALLOBJ and *SECADM special authorities and type<BR><BR><B><FONT size=\"10\">CALL "
                        "ZELINST/INSTALL PARM('&lt;A&amp;B&gt;')</FONT></B><BR><BR>and press Enter, then "
                        "follow the instructions on the screen.")},
        {"tokens in the command", "Install=CALL ZELINST/INSTALL PARM('&UN' 'A&&B')\r\n",
         QStringLiteral("<B>To complete the installation:</B><BR><BR>Sign on to MY&lt;HOST&amp;1 with a user that has "
                        "*ALLOBJ and *SECADM special authorities and type<BR><BR><B><FONT size=\"10\">CALL "
                        "ZELINST/INSTALL PARM('Q&amp;SEC' 'A&amp;B')</FONT></B><BR><BR>and press Enter, then "
                        "follow the instructions on the screen.")},
        {"the comments", "Install=\r\nComments=Thanks & enjoy <3 &HN, A&&B\r\n",
         QStringLiteral("Thanks &amp; enjoy &lt;3 MY&lt;HOST&amp;1, A&amp;B")},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString::fromUtf8(row.Setup), {kProduct});
        Start();
        Tick(QStringLiteral("Product 1"));
        NextUntilPage(7);
        EnterConnection(host, user, QStringLiteral("pass&word"));
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        ASSERT_EQ(frmSetup->Page(), 8) << row.Name;
        EXPECT_EQ(frmSetup->pnlConclusion->Text(), row.Conclusion) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// The settings as the worker reads them, and a run that cannot reach the host: the password is
// handed over as typed and shows nowhere else.
TEST_F(InstallationStart, TheWorkerGetsTheChoicesAndThePasswordStaysWithIt)
{
    WizardServices().CheckHost = [](const QString &, int, int, std::stop_token) { return QStringLiteral("OK"); };
    // The blanks at both ends show that the password is not trimmed, unlike host and user. "7731"
    // is the mark searched for at the end.
    const QString password = QStringLiteral(" Pw 7731 secret ");
    Dist.WriteSetupIni(QStringLiteral("Conclusion=Sign on to &HN as &UN.\r\n"), {kProduct, kViewer});
    // Answers the question about the log, which comes up only after the run has failed; it must be
    // queued before that.
    Services.Answers.push_back(QMessageBox::No);
    Start();
    Tick(QStringLiteral("Product 1"));
    NextUntilPage(7);
    ASSERT_EQ(frmSetup->Page(), 7);
    EnterConnection(QStringLiteral(" 127.0.0.1 "), QStringLiteral(" QSECOFR "), password);
    // Nothing listens on this port of the loopback address, so the log-on is refused at once.
    frmSetup->edtFTPPort->setValue(1);
    frmSetup->edtTimeout->setValue(12);
    frmSetup->edtDownloadPath->setText(QStringLiteral(" ") + Dist.Folder() + QStringLiteral("  "));
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    ASSERT_EQ(frmSetup->Page(), 8);

    TCompThread *worker = frmSetup->CompThread();
    EXPECT_EQ(worker->Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(worker->UserName(), QStringLiteral("QSECOFR"));
    EXPECT_EQ(worker->Password(), password);
    EXPECT_EQ(worker->Port(), 1);
    EXPECT_EQ(worker->Timeout(), 12);
    EXPECT_EQ(frmSetup->pnlConclusion->Text(), QStringLiteral("Sign on to 127.0.0.1 as QSECOFR."));
    // Flattens the grid into one list: every row gives its caption, and an editor row its value
    // after it, so "Timeout (Seconds)" is followed by "12".
    QStringList rows;
    for (int i = 0; i < frmSetup->gridSummary->RowCount(); ++i) {
        const plat::VerticalGridRow *row = frmSetup->gridSummary->Rows(i);
        rows << row->Caption();
        if (row->Class() == plat::RowClass::Editor)
            rows << static_cast<const plat::EditorRow *>(row)->Value().toString();
    }
    EXPECT_EQ(rows, QStringList({"IBM® i Connection Settings", "Host Name/Address", "127.0.0.1", "User Profile", "QSECOFR",
                                 "FTP Port", "1", "Timeout (Seconds)", "12", "Individual Products (1)", "Product 1", ""}));

    const int steps = worker->ProgressMax();
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    EXPECT_EQ(frmSetup->Page(), 9);
    EXPECT_EQ(frmSetup->prgSetup->maximum(), steps);
    EXPECT_TRUE(frmSetup->pnlConclusion->isVisibleTo(frmSetup->pnlPage10));
    // The refused log-on ends the run with the failure question; the wizard then closes.
    EXPECT_TRUE(QTest::qWaitFor([] { return !frmSetup->isVisible(); }, 30000));
    // A hidden window does not yet mean an ended worker; its log is read below only after its loop
    // has finished.
    EXPECT_TRUE(QTest::qWaitFor([worker] { return worker->LoopEnded(); }, 10000));
    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Text, QStringLiteral("An Error Occurred During The Install. View Setup Log?"));

    TRegistryEx registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly(kWizardKey));
    EXPECT_EQ(registry.ReadStringDef(QStringLiteral("DownloadPath"), QString()), Dist.Folder().trimmed());
    QStringList everywhere = worker->Log();
    for (const char *name : {"DownloadPath", "ManualPath", "ReadmePath"})
        everywhere << registry.ReadStringDef(QString::fromLatin1(name), QString());
    everywhere << frmSetup->pnlConclusion->Text();
    for (int i = 0; i < frmLog->lstLog->count(); ++i)
        everywhere << frmLog->lstLog->item(i)->text();
    // An empty log would let its part of the search below pass without having looked at anything.
    EXPECT_FALSE(worker->Log().isEmpty());
    EXPECT_EQ(frmLog->lstLog->count(), worker->Log().size());
    // Searching for "7731" and not the whole password also finds a trimmed or shortened copy.
    for (const QString &text : everywhere)
        EXPECT_FALSE(text.contains(QStringLiteral("7731"))) << qPrintable(text);
}
