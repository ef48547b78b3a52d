#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "testing/ibmihost/IbmiHost.h"
#include "engine/tests/WorkerHarness.h"

#include <unistd.h>

using namespace ztest;

namespace {

using Clock = std::chrono::steady_clock;

// The expected refusal in LogonRefused spells this name out as plain text, so a change here has to
// be made there too.
const QString kUser = QStringLiteral("ZELUSER");
const QString kPassword = QStringLiteral("zelpass");

// Makes bytes that look random but are the same on every run, so a failure can be repeated. The
// unsigned arithmetic wraps around by definition. Different seeds give files with different
// contents, so uploads that were mixed up would be noticed.
QByteArray BinaryBytes(int ASize, int ASeed)
{
    QByteArray bytes(ASize, Qt::Uninitialized);
    unsigned state = unsigned(ASeed) * 2654435761u + 1;
    for (int i = 0; i < ASize; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a short
        // cycle.
        bytes[i] = char(state >> 16);
    }
    return bytes;
}

QStringList ReadLines(const QString &AName)
{
    QFile f(QStringLiteral(ZEL_SOURCE_DIR "/engine/tests/data/") + AName);
    // A failed open is only recorded, since ASSERT cannot be used in a function that returns a
    // value; the caller then gets an empty list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << AName.toStdString();
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The newline at the end of a file gives an empty last element: "a\nb\n" splits into "a", "b"
    // and "". Only such trailing blanks go; an empty line in the middle stays and counts.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Only hands over the settings; the worker connects during Run. The host must already be
// listening, because its port is read here.
void Connect(WorkerHarness &AHarness, const IbmiHost &AHost, int ATimeout = 5)
{
    TCompThread &w = AHarness.Worker();
    w.SetHost(QStringLiteral("127.0.0.1"));
    w.SetPort(AHost.Port());
    w.SetUserName(kUser);
    w.SetPassword(kPassword);
    w.SetTimeout(ATimeout);
}

// Joins the commands of all connections in order, so a check for something that must not be sent
// also covers a second connection.
QStringList CommandsOf(const IbmiHost &AHost)
{
    QStringList all;
    for (const ConnectionRecord &c : AHost.Connections())
        all += c.Commands;
    return all;
}

bool AnySent(const QStringList &ACommands, const QString &APrefix)
{
    for (const QString &c : ACommands)
        if (c.startsWith(APrefix))
            return true;
    return false;
}

// Uses a bar between kind and text because the texts contain colons themselves; other tests cut
// the lines apart at it.
QStringList LogAsLines(const WorkerHarness &AHarness)
{
    QStringList lines;
    for (const LogEntry &e : AHarness.LogEntries())
        lines << e.Kind + QLatin1Char('|') + e.Text;
    return lines;
}

// The local distribution of the golden run: a common item, a binary, an ASCII, a QTEMP, a
// default-mode and an unselected product.
struct GoldenDistribution {
    TestDistribution Dist;
    // The last four bytes are CR, LF, NUL and LF, which a transfer as text could alter. The length
    // is given because a QByteArray made from the bare literal would stop at the NUL.
    QByteArray Install = BinaryBytes(70000, 1) + QByteArray("\r\n\0\n", 4);
    QByteArray Binary = BinaryBytes(300000, 2);
    // Mixes line ends on purpose: the bare LFs must become CR LF, while the line that already has
    // CR LF must not gain a second CR.
    QByteArray Ascii = "line one\nline two\r\nline three\n";
    QByteArray Default = "default mode\n";

    GoldenDistribution()
    {
        Dist.WriteFile(QStringLiteral("INSTALL"), Install);
        Dist.WriteFile(QStringLiteral("ZELPRODB"), Binary);
        Dist.WriteFile(QStringLiteral("ZELPRODA"), Ascii);
        // QTEMP and the unselected product have files as well, so their absence from the uploads
        // cannot be put down to a file that was not found.
        Dist.WriteFile(QStringLiteral("QTEMP"), "temporary");
        Dist.WriteFile(QStringLiteral("ZELPRODD"), Default);
        Dist.WriteFile(QStringLiteral("ZELPRODU"), "unselected");
    }

    void AddItems(TCompThread &AWorker)
    {
        // INSTALL is not selected, yet the test expects it as the first upload: the reference
        // COMMON marks it as the common item, which goes along with the selected products. With
        // the four selected ones this makes the 5 components that the progress counts.
        AddItem(AWorker, QStringLiteral("INSTALL"), sysiSeries, false, tmBinary, QStringLiteral("COMMON"))->Name =
            QStringLiteral("Common Objects");
        AddItem(AWorker, QStringLiteral("ZELPRODB"), sysiSeries, true, tmBinary)->Name = QStringLiteral("Binary Product");
        AddItem(AWorker, QStringLiteral("ZELPRODA"), sysiSeries, true, tmASCII)->Name = QStringLiteral("Ascii Product");
        AddItem(AWorker, QStringLiteral("QTEMP"), sysiSeries, true, tmBinary)->Name = QStringLiteral("Temporary Product");
        AddItem(AWorker, QStringLiteral("ZELPRODD"), sysiSeries, true, tmDefault)->Name = QStringLiteral("Default Product");
        AddItem(AWorker, QStringLiteral("ZELPRODU"), sysiSeries, false, tmBinary)->Name = QStringLiteral("Unselected Product");
    }
};

// How the host speaks and where it listens; FTPS starts in the automatic mode, which the host's
// port decides.
struct GoldenConnection {
    const char *Name;
    HostTls Tls;
    int Port; // 0: a free port
};

class GoldenRunTest : public ::testing::TestWithParam<GoldenConnection> {};

TEST_P(GoldenRunTest, TranscriptUploadsLogAndHostState)
{
    const HostTls tls = GetParam().Tls;
    HostScenario scenario;
    scenario.Tls = tls;
    std::unique_ptr<IbmiHost> hostOwner =
        GetParam().Port ? HostOnPort(GetParam().Port, scenario) : std::make_unique<IbmiHost>(scenario);
    IbmiHost &host = *hostOwner;
    if (GetParam().Port && host.Port() == 0)
        GTEST_SKIP() << "port " << GetParam().Port
                     << " stays held by another program and no network namespace of our own was allowed";
    ASSERT_NE(host.Port(), 0) << "no port for the host";
    GoldenDistribution golden;
    WorkerHarness h(golden.Dist.Path());
    golden.AddItems(h.Worker());
    Connect(h, host);
    h.Worker().SetUseSSL(tls != HostTls::None);
    // The host's certificate is self-signed, as the CertificateNotTrusted case shows, so without
    // this the TLS rows would end before the log-on.
    h.Worker().SetIgnoreCertErrors(true);

    ASSERT_TRUE(h.Run());
    // Comparing with a vector of one element also checks that the end was reported exactly once.
    ASSERT_EQ(h.Finished, std::vector<bool>{true}) << LogAsLines(h).join(QLatin1Char('\n')).toStdString();

    // One connection, one login, the exact command lines in order.
    ASSERT_EQ(host.ConnectionCount(), 1);
    const ConnectionRecord c = host.Connections()[0];
    QStringList expected = ReadLines(QStringLiteral("IbmiGoldenCommands.txt"));
    // The golden file holds the commands of a plain session. Both lines go in at index 2, so the
    // one inserted last stands first: PBSZ 0, then PROT P, after the first two commands. AUTH TLS
    // is put in front only after that, as it would shift the index, and only for explicit TLS,
    // because an implicit session is encrypted from the start.
    if (tls != HostTls::None) {
        expected.insert(2, QStringLiteral("PROT P"));
        expected.insert(2, QStringLiteral("PBSZ 0"));
    }
    if (tls == HostTls::Explicit)
        expected.prepend(QStringLiteral("AUTH TLS"));
    EXPECT_EQ(c.Commands.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(c.Quit);
    EXPECT_EQ(c.ControlTls, tls != HostTls::None);

    // The uploads: binary byte-exact, ASCII with CR LF, the default mode as the bytes stand.
    ASSERT_EQ(c.Uploads.size(), 4u);
    const struct {
        const char *Target;
        const char *Type;
        QByteArray Bytes;
    } uploads[] = {
        {"ZELINST/INSTALL", "I", golden.Install},
        {"ZELINST/ZELPRODB", "I", golden.Binary},
        {"ZELINST/ZELPRODA", "A", "line one\r\nline two\r\nline three\r\n"},
        {"ZELINST/ZELPRODD", "A", golden.Default},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(uploads[i].Target);
        EXPECT_EQ(c.Uploads[i].Target, QLatin1String(uploads[i].Target));
        EXPECT_EQ(c.Uploads[i].Type, QLatin1String(uploads[i].Type));
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 300000 bytes.
        EXPECT_TRUE(c.Uploads[i].Bytes == uploads[i].Bytes);
        EXPECT_EQ(c.Uploads[i].Tls, tls != HostTls::None);
        // Under TLS each data connection is expected to resume a session instead of negotiating a
        // new one.
        EXPECT_EQ(c.Uploads[i].SessionReused, tls != HostTls::None);
    }

    // The log: commands and replies with their kinds; the local folder stands as %DIST%.
    QString dist = golden.Dist.Path();
    // The path ends in a separator. Without it the replacement gives "%DIST%/INSTALL"; with it the
    // slash would vanish from the log lines.
    dist.chop(1);
    QStringList log = LogAsLines(h);
    log.replaceInStrings(dist, QStringLiteral("%DIST%"));
    // The words and blanks around the number keep the replacement from touching the same digits
    // elsewhere in the log.
    log.replaceInStrings(QStringLiteral(" On Port %1 ").arg(host.Port()), QStringLiteral(" On Port %PORT% "));
    QStringList expectedLog = ReadLines(QStringLiteral("IbmiGoldenLog.txt"));
    // The TLS rows replace the second line, so there must be at least two.
    ASSERT_GE(expectedLog.size(), 2);
    // Under TLS the log-on ends with the reply to PROT rather than to PASS.
    if (tls != HostTls::None)
        expectedLog[1] = QStringLiteral("Complete|200  PROT subcommand successful.");
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(), expectedLog.join(QLatin1Char('\n')).toStdString());

    // QTEMP sent nothing but counts in the second number.
    QStringList detail;
    for (const ProgressReport &p : h.Progresses)
        if (!p.Text.isEmpty())
            detail << p.Text;
    EXPECT_EQ(detail, (QStringList{QStringLiteral("Installing IBM® i Component 1 of 5"),
                                   QStringLiteral("Installing IBM® i Component 2 of 5"),
                                   QStringLiteral("Installing IBM® i Component 3 of 5"),
                                   QStringLiteral("Installing IBM® i Component 4 of 5")}));
    ASSERT_FALSE(h.Progresses.empty());
    EXPECT_FALSE(h.Progresses.back().Visible);
    // The position ends at 5 although only four texts were shown, since the temporary product
    // counts as done too.
    EXPECT_EQ(h.Progresses.back().Position, 5);

    // The host's final state.
    EXPECT_EQ(host.LibraryOwner(QStringLiteral("ZELINST")), QStringLiteral("QPGMR"));
    const std::map<QString, HostObject> objects = host.Objects(QStringLiteral("ZELINST"));
    // Four objects mean that neither QTEMP nor the unselected product left one. The test has to
    // stop on another number, as at() throws for a name that is not in the map.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects.at(QStringLiteral("INSTALL")).Type, QStringLiteral("*SAVF"));
    EXPECT_EQ(objects.at(QStringLiteral("INSTALL")).Owner, QStringLiteral("QPGMR"));
    EXPECT_EQ(objects.at(QStringLiteral("ZELPRODB")).Type, QStringLiteral("*SAVF"));
    EXPECT_EQ(objects.at(QStringLiteral("ZELPRODA")).Type, QStringLiteral("*PF"));
    EXPECT_EQ(objects.at(QStringLiteral("ZELPRODA")).Owner, QStringLiteral("QPGMR"));
    // The default-mode object still belongs to the user who logged on, while INSTALL and ZELPRODA
    // were handed over to QPGMR.
    EXPECT_EQ(objects.at(QStringLiteral("ZELPRODD")).Owner, kUser);
    // The log shows the commands of the session, so this makes sure that the password does not
    // appear among them.
    EXPECT_EQ(h.Worker().Log().join(QLatin1Char('\n')).contains(kPassword), false);
}

// 990 is the standard port for implicit FTPS; 21 and a free port lead to explicit FTPS. The two
// fixed ports are there to check this choice from both sides.
const GoldenConnection kGoldenConnections[] = {
    {"PlainFtp", HostTls::None, 0},
    {"ExplicitFtps", HostTls::Explicit, 0},
    {"ExplicitFtpsOnPort21", HostTls::Explicit, 21},
    {"ImplicitFtpsOnPort990", HostTls::Implicit, 990},
};

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Tls, GoldenRunTest, ::testing::ValuesIn(kGoldenConnections),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// One way for a run to go wrong or be disturbed, with what must follow from it. Sent proves that
// the run got as far as the disturbed step, NotSent that it did not take the next one. The
// defaults describe a run with one good item and a host that behaves.
struct FailureCase {
    const char *Name;
    HostScenario Scenario{};
    int Items = 1;          // binary items ITEM1.., each with a local file
    int MissingItem = 0;    // this item's file is missing (1-based; 0: none)
    const char *BadName = nullptr; // the first item's file name instead
    bool IgnoreCert = true;
    bool Succeeds = false;
    const char *LastLine = nullptr; // "Kind|Text" of the last log line of the failure (by prefix)
    QStringList Sent{};      // command prefixes that must have been sent
    QStringList NotSent{};   // command prefixes that must not have been sent
    bool Quit = false;
    const char *AlsoLine = nullptr; // another "Kind|Text" line the log must hold (%PORT%: the host's port)
    // A time-out or a drop cut this command short (the start of its line): the log names it,
    // and no command is logged or sent after it.
    const char *LostAt = nullptr;
};

// Builds a scenario in which one command gets a fixed reply. The command is given by its start:
// "SITE NAMEFMT" stands for the line "SITE NAMEFMT 0".
HostScenario Canned(const char *ACommand, const char *AReply)
{
    HostScenario s;
    s.Canned.push_back({QString::fromLatin1(ACommand), QByteArray(AReply)});
    return s;
}

// Lets a table row set single fields of a scenario inside its initializer and keep the defaults
// for the rest.
HostScenario With(std::function<void(HostScenario &)> AChange)
{
    HostScenario s;
    AChange(s);
    return s;
}

// The rows follow the course of a run: log-on, CWD, the two SITE commands, creating the library,
// creating or clearing a save file, STOR, RSTOBJ and QUIT. A refusal before the restore ends the
// run without QUIT, while a refused restore still closes with one. An existing library is no
// failure: it gives an Information line and the run goes on to succeed.
const FailureCase kFailures[] = {
    {.Name = "LogonRefused",
     .Scenario = With([](HostScenario &s) { s.RefuseLogon = true; }),
     .LastLine = "Error|Reason: 530 Log on attempt by user ZELUSER rejected.",
     .Sent = {"PASS"},
     .NotSent = {"CWD"},
     .AlsoLine = "Error|Connection To 127.0.0.1 Failed"},
    {.Name = "CertificateNotTrusted",
     .Scenario = With([](HostScenario &s) { s.Tls = HostTls::Explicit; }),
     .IgnoreCert = false,
     .LastLine = "Error|Reason: The server certificate was not accepted: self-signed certificate",
     .NotSent = {"USER"},
     .AlsoLine = "Error|self-signed certificate"},
    {.Name = "CwdRefused",
     .Scenario = Canned("CWD", "550 Specified directory does not exist or cannot be accessed."),
     .LastLine = "Error|Error Changing Directory To '/qsys.lib'",
     .Sent = {"CWD"},
     .NotSent = {"SITE"}},
    {.Name = "CwdStalledPastTimeout",
     .Scenario = With([](HostScenario &s) {
         // The reply comes after 4000 ms, while stalled cases get a time-out of 1 and a bound of
         // 3.5 seconds on the whole run. A worker that sat out the delay would therefore miss the
         // bound.
         s.DelayCommand = QStringLiteral("CWD");
         s.DelayMs = 4000;
     }),
     .LastLine = "Error|Error Changing Directory To '/qsys.lib'",
     .Sent = {"CWD"},
     .NotSent = {"SITE"},
     .AlsoLine = "Error|Timed out waiting for the server's reply on the control connection to 127.0.0.1:%PORT%",
     .LostAt = "CWD /qsys.lib"},
    {.Name = "NamefmtRefused",
     .Scenario = Canned("SITE NAMEFMT", "501 Parameter not valid."),
     .LastLine = "Error|Error Setting Naming Format To '0'",
     .Sent = {"SITE NAMEFMT"},
     .NotSent = {"SITE LISTFMT"}},
    {.Name = "ListfmtRefused",
     .Scenario = Canned("SITE LISTFMT", "501 Parameter not valid."),
     .LastLine = "Error|Error Setting List Format To '0'",
     .Sent = {"SITE LISTFMT"},
     .NotSent = {"RCMD"}},
    {.Name = "LibraryAlreadyThere",
     .Scenario = With([](HostScenario &s) { s.Libraries << QStringLiteral("ZELINST"); }),
     .Succeeds = true,
     .LastLine = "Information|Unable To Create Temporary Library",
     .Sent = {"RCMD CRTLIB", "STOR", "RCMD RSTOBJ"},
     .Quit = true},
    {.Name = "ClrsavfRefused",
     .Scenario = Canned("RCMD CLRSAVF", "550 CPF9812: File not found."),
     .LastLine = "Error|Error Clearing Save File For Item 1",
     .Sent = {"RCMD CLRSAVF"},
     .NotSent = {"STOR", "RCMD RSTOBJ"}},
    {.Name = "SecondFileMissing",
     .Items = 3,
     .MissingItem = 2,
     .LastLine = "Error|File %DIST%/ITEM2 For Item 2 Not Found",
     .Sent = {"STOR ZELINST/ITEM1"},
     .NotSent = {"RCMD CRTSAVF FILE(ZELINST/ITEM2)", "RCMD RSTOBJ"}},
    {.Name = "StorRefused",
     .Scenario = Canned("STOR", "550 Specified directory does not exist or cannot be accessed."),
     .LastLine = "Error|Error Transferring Save File For Item 1",
     .Sent = {"STOR"},
     .NotSent = {"RCMD RSTOBJ"}},
    {.Name = "RstobjRefused",
     .Scenario = Canned("RCMD RSTOBJ", "550 CPF3743: File INSTALL in library ZELINST holds no saved objects."),
     .LastLine = "Error|Error Restoring Objects From ZELINST/INSTALL",
     .Sent = {"RCMD RSTOBJ"},
     .Quit = true,
     .AlsoLine = "Information|550  CPF3743: File INSTALL in library ZELINST holds no saved objects."},
    {.Name = "ReplyStalledPastTimeout",
     .Scenario = With([](HostScenario &s) {
         s.DelayCommand = QStringLiteral("SITE NAMEFMT");
         s.DelayMs = 4000;
     }),
     .LastLine = "Error|Error Setting Naming Format To '0'",
     .Sent = {"SITE NAMEFMT"},
     .NotSent = {"SITE LISTFMT"},
     .LostAt = "SITE NAMEFMT 0"},
    {.Name = "CrtlibStalledPastTimeout",
     .Scenario = With([](HostScenario &s) {
         // That the library could not be created does not end a run by itself, as
         // LibraryAlreadyThere shows, so the worker moves on to the first item. There it ends,
         // because the connection is lost: the item's error is logged, but no further command goes
         // out.
         s.DelayCommand = QStringLiteral("RCMD CRTLIB");
         s.DelayMs = 4000;
     }),
     .LastLine = "Error|Error Clearing Save File For Item 1",
     .Sent = {"RCMD CRTLIB"},
     .NotSent = {"RCMD CHGOBJOWN", "RCMD CRTSAVF", "STOR", "QUIT"},
     .AlsoLine = "Information|Unable To Create Temporary Library",
     .LostAt = "RCMD CRTLIB LIB(ZELINST)"},
    {.Name = "RstobjStalledPastTimeout",
     .Scenario = With([](HostScenario &s) {
         // Differs from RstobjRefused in the QUIT. A refusal leaves a working connection that can
         // be closed politely; after a time-out nothing more may be sent.
         s.DelayCommand = QStringLiteral("RCMD RSTOBJ");
         s.DelayMs = 4000;
     }),
     .LastLine = "Error|Error Restoring Objects From ZELINST/INSTALL",
     .Sent = {"STOR", "RCMD RSTOBJ"},
     .NotSent = {"QUIT"},
     .LostAt = "RCMD RSTOBJ OBJ(*ALL)"},
    {.Name = "DroppedAfterSite",
     .Scenario = With([](HostScenario &s) { s.DropAfterCommand = QStringLiteral("SITE LISTFMT"); }),
     .LastLine = "Error|Error Clearing Save File For Item 1",
     .Sent = {"SITE LISTFMT"},
     .NotSent = {"RCMD", "STOR"},
     .AlsoLine = "Information|Unable To Create Temporary Library",
     .LostAt = "RCMD CRTLIB LIB(ZELINST)"},
    {.Name = "DataStalledPastTimeout",
     .Scenario = With([](HostScenario &s) { s.StallData = true; }),
     .LastLine = "Error|Error Transferring Save File For Item 1",
     .Sent = {"STOR"},
     .NotSent = {"RCMD RSTOBJ"},
     .LostAt = "PUT %DIST%/INSTALL"},
    // The host sends its verdict first and holds each data connection open for most of the
    // time-out: four uploads that waited for its close would outlast the bound on the run.
    {.Name = "DataHeldOpenAfterTheVerdict",
     .Scenario = With([](HostScenario &s) { s.DataOpenAfterVerdictMs = 8000; }),
     .Items = 4,
     .Succeeds = true,
     .LastLine = "Complete|Setup Complete",
     .Sent = {"STOR ZELINST/ITEM3", "STOR ZELINST/INSTALL", "RCMD RSTOBJ"},
     .Quit = true},
    {.Name = "DataHeldOpenAfterTheVerdictUnderTls",
     .Scenario = With([](HostScenario &s) {
         s.Tls = HostTls::Explicit;
         // This delay does not count as a stall in the test, so the time-out is the long one of
         // 10. Waiting for the close of a single upload would take 8 seconds, already more than
         // the 3.5 allowed, and four of them 32.
         s.DataOpenAfterVerdictMs = 8000;
     }),
     .Items = 4,
     .Succeeds = true,
     .LastLine = "Complete|Setup Complete",
     .Sent = {"STOR ZELINST/ITEM3", "STOR ZELINST/INSTALL", "RCMD RSTOBJ"},
     .Quit = true},
    {.Name = "ObjectNameNotValid",
     .BadName = "BAD/NAME",
     .LastLine = "Error|File Name 'BAD/NAME' For Item 1 Is Not Valid",
     .Sent = {"RCMD CRTLIB"},
     .NotSent = {"RCMD CRTSAVF", "STOR", "RCMD RSTOBJ"}},
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

// Builds the items and files that the case asks for, runs the worker once, and then checks in turn
// the time taken, the log, the commands that the host received and the end of the session.
TEST_P(FailureTest, EndsAsTheHostDecides)
{
    const FailureCase &f = GetParam();
    IbmiHost host(f.Scenario);
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    // With Items = 3 and MissingItem = 2 the files are ITEM1, ITEM2 and INSTALL, and ITEM2 is not
    // written. With a single item the first is also the last, so "Item 1" is INSTALL. A BadName
    // takes precedence over both names and gets no file at all.
    for (int i = 1; i <= f.Items; ++i) {
        QString file = QStringLiteral("ITEM%1").arg(i);
        if (i == 1 && f.BadName)
            file = QString::fromLatin1(f.BadName);
        // The last item is the save file of the installation objects.
        if (i == f.Items && !f.BadName)
            file = QStringLiteral("INSTALL");
        if (i != f.MissingItem && !f.BadName)
            // A stalled host needs a file larger than the connection's buffers.
            dist.WriteFile(file, BinaryBytes(f.Scenario.StallData ? 32 << 20 : 1000, i));
        AddItem(h.Worker(), file, sysiSeries, true, tmBinary)->Name = QStringLiteral("Item %1").arg(i);
    }
    // Only the cases about a stall wait out the time-out, so they get a short one. The others
    // get a long one: a busy machine cannot turn a prompt reply into a time-out there, and a
    // hidden wait for the time-out would break the bound on the run's duration below.
    const bool stalls = f.Scenario.DelayMs > 0 || f.Scenario.StallData;
    // Only delayed replies and stalled data count as stalls; a dropped connection is noticed
    // without waiting and keeps the long time-out.
    Connect(h, host, stalls ? 1 : 10);
    h.Worker().SetUseSSL(f.Scenario.Tls != HostTls::None);
    h.Worker().SetIgnoreCertErrors(f.IgnoreCert);

    // The clock starts after the files are written, so that preparing 32 MiB does not count
    // towards the bound.
    const auto start = Clock::now();
    ASSERT_TRUE(h.Run());
    // A stalled upload waits out the time-out once, for the data to move; no second wait for the
    // host's verdict follows it.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), f.Scenario.StallData ? 5.0 : 3.5);
    ASSERT_EQ(h.Finished, std::vector<bool>{f.Succeeds});

    QString folder = dist.Path();
    folder.chop(1);
    QStringList log = LogAsLines(h);
    log.replaceInStrings(folder, QStringLiteral("%DIST%"));
    const QString expected = QString::fromUtf8(f.LastLine);
    // QStringList::contains compares whole lines, so the table has to give the full text; the line
    // may stand anywhere in the log.
    EXPECT_TRUE(log.contains(expected)) << log.join(QLatin1Char('\n')).toStdString();
    if (f.AlsoLine) {
        const QString also =
            QString::fromUtf8(f.AlsoLine).replace(QStringLiteral("%PORT%"), QString::number(host.Port()));
        EXPECT_TRUE(log.contains(also)) << also.toStdString() << "\n" << log.join(QLatin1Char('\n')).toStdString();
    }

    const QStringList sent = CommandsOf(host);
    if (f.LostAt) {
        // Only the start of the command is given in the table, and the logged line goes on with
        // the rest of it, so the search is by prefix.
        const QString lost = QStringLiteral("Error|Connection To 127.0.0.1 Lost At '") + QString::fromUtf8(f.LostAt);
        const auto at = std::find_if(log.begin(), log.end(), [&](const QString &ALine) { return ALine.startsWith(lost); });
        ASSERT_NE(at, log.end()) << lost.toStdString() << "\n" << log.join(QLatin1Char('\n')).toStdString();
        // The beginnings of the log lines that announce a command. They are compared with the text
        // after the bar, so a failure line such as "Error Clearing Save File" may follow the loss,
        // but "CLRSAVF" may not.
        static const char *const kCommandTexts[] = {"CWD ", "Issuing Command", "CRTLIB", "CHGOBJOWN", "CRTSAVF",
                                                    "CRTPF", "CLRSAVF", "CLRPFM", "PUT ", "RSTOBJ"};
        for (auto later = at + 1; later != log.end(); ++later)
            for (const char *command : kCommandTexts)
                EXPECT_FALSE(later->section(QLatin1Char('|'), 1).startsWith(QLatin1String(command)))
                    << later->toStdString();
        // A stalled command was received and is the last thing the host got.
        const QString line = QString(f.LostAt).replace(QStringLiteral("PUT %DIST%/"), QStringLiteral("STOR ZELINST/"));
        // A dropped connection is left out here: the host hung up after SITE LISTFMT, so the
        // command at which the worker noticed it never reached the host.
        if (f.Scenario.DelayMs > 0 || f.Scenario.StallData) {
            ASSERT_FALSE(sent.isEmpty());
            EXPECT_TRUE(sent.last().startsWith(line)) << sent.last().toStdString();
        }
    }
    for (const QString &prefix : f.Sent)
        EXPECT_TRUE(AnySent(sent, prefix)) << prefix.toStdString() << "\n" << sent.join(QLatin1Char('\n')).toStdString();
    for (const QString &prefix : f.NotSent)
        EXPECT_FALSE(AnySent(sent, prefix)) << prefix.toStdString() << "\n" << sent.join(QLatin1Char('\n')).toStdString();
    // Never a hidden reconnect or a second login.
    EXPECT_EQ(host.ConnectionCount(), 1);
    // At most one and not exactly one, because a refused certificate ends the session before USER
    // is sent.
    EXPECT_LE(sent.filter(QRegularExpression(QStringLiteral("^USER "))).size(), 1);
    ASSERT_EQ(host.Connections().size(), 1u);
    EXPECT_EQ(host.Connections()[0].Quit, f.Quit);
    // Failed or not, the session ends while the worker still exists.
    const auto until = Clock::now() + std::chrono::seconds(3);
    // The host may notice the end of the connection a little after Run returns, so its record is
    // polled for up to 3 seconds. The harness is still in scope, which means that the worker must
    // have closed the connection itself and not its destructor.
    while (!host.Connections()[0].Closed && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(host.Connections()[0].Closed);
}

INSTANTIATE_TEST_SUITE_P(Host, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

struct ReplyCase {
    const char *Name;
    QByteArray Reply;
    const char *Kind;    // nullptr: no line
    const char *LogText;
};

// The logged text is the code, a blank, and whatever follows the first three characters of the
// reply. "250 Done." thus gets two blanks, and "25 x" gives "250 x". A reply that does not begin
// with three digits is logged under 250, so "abc" leaves just "250 ". In a reply of several lines
// a blank takes the place of the line break.
const ReplyCase kReplies[] = {
    {"Code250", "250 Done.", "Complete", "250  Done."},
    {"Code550", "550 Not there.", "Information", "550  Not there."},
    {"Code515", "515 Odd.", "Warning", "515  Odd."},
    {"Code125", "125 Starting.", "Information", "125  Starting."},
    {"Code451", "451 Local error.", "Error", "451  Local error."},
    {"NotDigits", "abc", "Complete", "250 "},
    // Two digits and a blank are no code.
    {"TwoDigitsAndABlank", "25 x", "Complete", "250 x"},
    {"Empty", "", nullptr, nullptr},
    {"MultiLine", "250-NAMEFMT set to 1.\n250 Done.", "Complete", "250 -NAMEFMT set to 1. 250 Done."},
};

class LogLastReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Has the host answer CWD with the row's reply and looks at the log line and the status that
// directly follow that command.
TEST_P(LogLastReplyTest, KindAndTextFollowTheCode)
{
    const ReplyCase &r = GetParam();
    IbmiHost host(Canned("CWD", r.Reply.constData()));
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    dist.WriteFile(QStringLiteral("INSTALL"));
    AddItem(h.Worker(), QStringLiteral("INSTALL"), sysiSeries, true, tmBinary);
    // No reply here stalls: a long time-out keeps a busy machine from making one.
    Connect(h, host, 10);
    ASSERT_TRUE(h.Run());

    const std::vector<LogEntry> log = h.LogEntries();
    std::size_t at = 0;
    // Looks for the line that announces the command; the reply is logged right behind it. The
    // assertion below ensures that there is such a next line before it is read.
    while (at < log.size() && log[at].Text != QLatin1String("CWD /qsys.lib"))
        ++at;
    ASSERT_LT(at + 1, log.size());
    const LogEntry &next = log[at + 1];
    const QStringList statuses = h.StatusTexts();
    // indexOf gives -1 if the status never appeared, and the test then stops instead of reading
    // from the wrong place.
    const int cwd = int(statuses.indexOf(QStringLiteral("Changing Directory To /qsys.lib")));
    ASSERT_GE(cwd, 0);
    if (!r.Kind) {
        // No line and no status; the next line is the routine's own failure.
        EXPECT_EQ(next.Text, QStringLiteral("Error Changing Directory To '/qsys.lib'"));
        // value returns an empty string past the end of the list, so this holds when no status
        // follows the one for the directory change.
        EXPECT_EQ(statuses.value(cwd + 1), QString());
        return;
    }
    EXPECT_EQ(next.Kind, QLatin1String(r.Kind));
    EXPECT_EQ(next.Text, QString::fromUtf8(r.LogText));
    // The status shows the reply without its code.
    EXPECT_EQ(statuses.value(cwd + 1), QString::fromUtf8(r.LogText).mid(4));
    // Only a well-formed 250 lets the run go on.
    const bool wentOn = r.Reply.startsWith("250");
    EXPECT_EQ(h.Finished, std::vector<bool>{wentOn});
}

INSTANTIATE_TEST_SUITE_P(Replies, LogLastReplyTest, ::testing::ValuesIn(kReplies),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// The items come from Setup.ini here and not from AddItem, because the folder in which each file
// lies is part of the item's entry. Both kinds of slash must lead to the same file. In the two
// failing rows the file exists in Disc/ISERIES, so the refusal rests on the folder or the name
// alone.
TEST(CompThreadFtp, OnADiscBrowserEachItemIsReadFromItsSubFolder)
{
    struct Row {
        const char *Name;
        QString Folder;
        QString FileName;
        bool Succeeds;
        QString ErrorLine; // the Error line that ends a failed run
    };
    const Row rows[] = {
        {"sub-folder written with a backslash", QStringLiteral("Disc\\ISERIES"), QStringLiteral("INSTALL"), true, {}},
        {"sub-folder written with a slash", QStringLiteral("Disc/ISERIES"), QStringLiteral("INSTALL"), true, {}},
        {"folder leading out of the distribution", QStringLiteral("..\\Disc"), QStringLiteral("INSTALL"), false,
         QStringLiteral("Folder '..\\Disc' For Common Objects Is Not Valid")},
        {"file name that is no object name", QStringLiteral("Disc\\ISERIES"), QStringLiteral("INSTALL.SAVF1"), false,
         QStringLiteral("File Name 'INSTALL.SAVF1' For Common Objects Is Not Valid")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        IbmiHost host;
        TestDistribution dist;
        IniItem item{QStringLiteral("Common Objects"), QStringLiteral("sysiSeries"), row.FileName,
                     QStringLiteral("COMMON"), row.Folder};
        // Must be written before the harness is built: the worker already has the item from it
        // when the count is checked right afterwards.
        dist.WriteSetupIni({{QStringLiteral("CDBrowser"), QStringLiteral("1")}}, {item});
        dist.WriteFile(QStringLiteral("Disc/ISERIES/") + row.FileName, "saved objects");
        WorkerHarness h(dist.Path());
        ASSERT_EQ(h.Worker().iSeriesCount(), 1);
        h.Worker().iSeriesComp(0)->Selected = true;
        Connect(h, host, 10);

        ASSERT_TRUE(h.Run());
        EXPECT_EQ(h.Finished, std::vector<bool>{row.Succeeds}) << LogAsLines(h).join(QLatin1Char('\n')).toStdString();
        const QStringList sent = CommandsOf(host);
        // The target is the same in both good rows: the sub-folder decides where the file is read,
        // not where it goes on the host.
        EXPECT_EQ(AnySent(sent, QStringLiteral("STOR ZELINST/INSTALL")), row.Succeeds);
        if (row.Succeeds) {
            ASSERT_TRUE(host.Object(QStringLiteral("ZELINST"), QStringLiteral("INSTALL")).has_value());
            EXPECT_EQ(host.Object(QStringLiteral("ZELINST"), QStringLiteral("INSTALL"))->Data, QByteArray("saved objects"));
        } else {
            EXPECT_TRUE(LogAsLines(h).contains(QStringLiteral("Error|") + row.ErrorLine))
                << LogAsLines(h).join(QLatin1Char('\n')).toStdString();
            // A refused item must be stopped before anything is created for it on the host.
            EXPECT_FALSE(AnySent(sent, QStringLiteral("RCMD CRTSAVF")));
        }
    }
}

// An upload that fails: the log holds the host's last reply first, where it came (the one that
// opened the transfer when the host reset the data connection and went away, or its refusal
// after the data), then the error lines: for a reset what the system said about the connection
// and the command it happened at, over TLS as in the clear. Nothing is restored.
TEST(CompThreadFtp, AFailedUploadLogsTheHostsLastReplyThenTheReasonAndTheCommand)
{
    using DataReset = HostScenario::DataReset;
    const QString opened = QStringLiteral("Information|150  Sending file to member INSTALL in file INSTALL in library ZELINST.");
    // %REASON% marks the place of the system's message, which holds a port that differs from run
    // to run. It stands alone in one line and in brackets in the next, and both are checked
    // against the same pattern.
    const QString reason = QStringLiteral("Error|%REASON%");
    const QString lost = QStringLiteral("Error|Connection To 127.0.0.1 Lost At 'PUT %DIST%/INSTALL ZELINST/INSTALL' [%REASON%]");
    const QString failed = QStringLiteral("Error|Error Transferring Save File For Common Objects");
    const struct {
        const char *Name;
        HostTls Tls;
        DataReset Reset;
        // When set, it is the host's answer after the data has arrived. In that row the connection
        // is not lost, so no line about a loss is expected: the reply appears once as the logged
        // reply and once as the reason.
        QByteArray Verdict;   // in place of the host's own
        const char *Failed;   // what failed, as %REASON% begins
        QStringList After;    // the lines after the PUT line, "Kind|Text"
    } rows[] = {
        {"plain, reset in the data", HostTls::None, DataReset::InData, {}, "Send failed", {opened, reason, lost, failed}},
        {"TLS, reset in the data", HostTls::Explicit, DataReset::InData, {}, "TLS write failed",
         {opened, reason, lost, failed}},
        {"TLS, reset in the handshake of the data connection", HostTls::Explicit, DataReset::InHandshake, {},
         "TLS handshake failed", {opened, reason, lost, failed}},
        {"plain, refused after the data", HostTls::None, DataReset::None, "451 Member INSTALL not written.", "",
         {QStringLiteral("Error|451  Member INSTALL not written."), QStringLiteral("Error|451 Member INSTALL not written."),
          failed}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        HostScenario scenario;
        scenario.Tls = row.Tls;
        scenario.ResetData = row.Reset;
        scenario.UploadVerdict = row.Verdict;
        IbmiHost host(scenario);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        // Larger than the connection's buffers, so that the upload is still sending at a reset.
        dist.WriteFile(QStringLiteral("INSTALL"), BinaryBytes(row.Reset == DataReset::None ? 1000 : 32 << 20, 1));
        AddItem(h.Worker(), QStringLiteral("INSTALL"), sysiSeries, true, tmBinary)->Name = QStringLiteral("Common Objects");
        Connect(h, host, 10);
        h.Worker().SetUseSSL(row.Tls != HostTls::None);
        h.Worker().SetIgnoreCertErrors(true);

        ASSERT_TRUE(h.Run());
        EXPECT_EQ(h.Finished, std::vector<bool>{false});
        QString folder = dist.Path();
        folder.chop(1);
        QStringList log = LogAsLines(h);
        log.replaceInStrings(folder, QStringLiteral("%DIST%"));
        const QString all = log.join(QLatin1Char('\n'));
        const auto put = std::find_if(log.begin(), log.end(),
                                      [](const QString &ALine) { return ALine.startsWith(QLatin1String("Information|PUT ")); });
        ASSERT_NE(put, log.end()) << all.toStdString();
        // Only the part after the PUT line is compared, so these rows do not depend on how the
        // log-on and the preparation are logged.
        const QStringList after = log.mid(int(put - log.begin()) + 1);
        // Equal lengths also rule out extra lines, and the loop below indexes both lists.
        ASSERT_EQ(after.size(), row.After.size()) << all.toStdString();
        // A regular expression, unlike the texts in the table: the dots of the address are escaped
        // and any port number is accepted.
        const QString reasonPattern = QLatin1String(row.Failed) +
                                      QStringLiteral(" on the data connection to 127\\.0\\.0\\.1:[0-9]+ for STOR "
                                                     "ZELINST/INSTALL: Connection reset by peer");
        for (qsizetype i = 0; i < after.size(); ++i) {
            // The fixed parts are escaped one by one and then joined with the pattern, which must
            // stay unescaped. "Error|%REASON%" splits into "Error|" and an empty part, so the
            // result is the escaped "Error|" followed by the pattern. A line without the
            // placeholder remains one part and has to match literally.
            QStringList parts = row.After[i].split(QStringLiteral("%REASON%"));
            for (QString &part : parts)
                part = QRegularExpression::escape(part);
            const QString pattern = parts.join(reasonPattern);
            // Anchored, so that the whole line has to match and additional text at either end is a
            // failure.
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(after[i]).hasMatch())
                << after[i].toStdString() << "\n  expected\n" << row.After[i].toStdString();
        }
        EXPECT_FALSE(AnySent(CommandsOf(host), QStringLiteral("RCMD RSTOBJ")));
        const auto object = host.Object(QStringLiteral("ZELINST"), QStringLiteral("INSTALL"));
        // The save file was created before the transfer began, so the object exists; it must be
        // empty, with no part of the data kept.
        ASSERT_TRUE(object.has_value());
        EXPECT_TRUE(object->Data.isEmpty());
    }
}

// Lets the host hold back one reply at a chosen stage and cancels while the worker waits for it.
// The rows cover the log-on, a SITE command, a remote command before the upload and the final
// restore.
TEST(CompThreadFtp, ACancelEndsAWaitForTheHostAtOnceAndNothingIsSentAfterIt)
{
    struct Row {
        const char *Where;
        QString Held;   // the command whose reply the host holds back
    };
    const Row rows[] = {
        {"the log-on", QStringLiteral("PASS")},
        {"a SITE command", QStringLiteral("SITE LISTFMT")},
        {"a remote command", QStringLiteral("RCMD CRTSAVF")},
        {"the restore", QStringLiteral("RCMD RSTOBJ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Where);
        HostScenario scenario;
        scenario.HoldCommand = row.Held;
        IbmiHost host(scenario);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        dist.WriteFile(QStringLiteral("INSTALL"));
        AddItem(h.Worker(), QStringLiteral("INSTALL"), sysiSeries, true, tmBinary);
        // Far beyond the wait allowed below: only the cancel can end the held reply in time.
        Connect(h, host, 60);

        std::atomic<bool> held{false};
        std::thread canceller([&] {
            // Waits until the host has really received the command, up to 20 seconds, so the
            // cancel cannot come too early. If that never happens no cancel is sent, and the
            // assertion on held below reports it.
            held = host.WaitHeld(20000);
            if (held)
                h.Worker().Terminate();
        });
        // The limit of 20 seconds lies well below the time-out of 60, so a run that ends in time
        // was ended by the cancel.
        const bool ended = h.Run(std::chrono::seconds(20));
        // The join comes before any ASSERT, since returning with a joinable thread would end the
        // whole test program.
        canceller.join();
        // The host lets the reply go only now, after the run has ended.
        host.Release();
        ASSERT_TRUE(held);
        ASSERT_TRUE(ended) << "the cancel did not end the wait for the host";
        // A cancelled run reports neither success nor failure, which is why the list is empty
        // instead of holding false.
        EXPECT_TRUE(h.Finished.empty());
        const QStringList sent = CommandsOf(host);
        ASSERT_FALSE(sent.isEmpty());
        // The held command is the last one that the host received, so not even a QUIT follows the
        // cancel.
        EXPECT_TRUE(sent.last().startsWith(row.Held)) << sent.last().toStdString();
        EXPECT_EQ(host.ConnectionCount(), 1);
    }
}

} // namespace
