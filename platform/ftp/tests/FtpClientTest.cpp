#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/ftp/tests/FtpPeers.h"
#include "testing/ibmihost/IbmiHost.h"
#include "testing/net/Loopback.h"
#include "testing/tls/TestCertificates.h"
#include "platform/ftp/ftp.h"

using namespace plat;
using namespace ztest;

namespace {

// A resolver that does not answer: names ending in ".stalled.test" wait here until the test
// releases them (or for a minute); every other name goes to the system's look-up.
std::mutex gStalledLock;
std::condition_variable gStalledChanged;
bool gStalledReleased = false;

int StalledLookUp()
{
    std::unique_lock<std::mutex> lock(gStalledLock);
    gStalledChanged.wait_for(lock, std::chrono::minutes(1), [] { return gStalledReleased; });
    return EAI_AGAIN;
}

void ReleaseStalledLookUps()
{
    std::lock_guard<std::mutex> lock(gStalledLock);
    gStalledReleased = true;
    gStalledChanged.notify_all();
}

} // namespace

// This program's own definition stands before the C library's for the client linked into it.
extern "C" int getaddrinfo(const char *ANode, const char *AService, const addrinfo *AHints, addrinfo **AResult)
{
    if (ANode && QByteArray(ANode).endsWith(".stalled.test") && !(AHints && (AHints->ai_flags & AI_NUMERICHOST)))
        return StalledLookUp();
    using LookUp = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto system = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(ANode, AService, AHints, AResult);
}

namespace {

using Clock = std::chrono::steady_clock;

QString WriteFile(const QTemporaryDir &ADir, const QString &AName, const QByteArray &AData)
{
    QString path = ADir.filePath(AName);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(AData);
    return path;
}

void Prepare(FtpClient &AClient, int APort, int ATimeout = 10)
{
    AClient.RemoteHost = QStringLiteral("127.0.0.1");
    AClient.RemotePort = APort;
    AClient.Timeout = ATimeout;
    AClient.User = QStringLiteral("anonymous");
    AClient.Password = QStringLiteral("guest@example.com");
    AClient.Passive = true;
}

// For the simulated IBM i host: its user, and TLS as the host speaks it, its certificate taken.
void PrepareForHost(FtpClient &AClient, int APort, const HostScenario &AScenario, int ATimeout)
{
    Prepare(AClient, APort, ATimeout);
    AClient.User = AScenario.User;
    AClient.Password = AScenario.Password;
    AClient.SSLEnabled = AScenario.Tls != HostTls::None;
    AClient.SSLStartMode = AScenario.Tls == HostTls::Implicit ? SslStartMode::Implicit : SslStartMode::Explicit;
    AClient.Config(QStringLiteral("SSLSecurityFlags=0x80000011"));
}

double SecondsSince(Clock::time_point AStart)
{
    return std::chrono::duration<double>(Clock::now() - AStart).count();
}

// Whether AMessage says that the host took nothing of an upload to ATarget for ASeconds (two or
// more).
bool IsDataStall(const QString &AMessage, const char *ATarget, int ASeconds)
{
    return QRegularExpression(QStringLiteral("^Timed out sending on the data connection to 127\\.0\\.0\\.1:[0-9]+ for "
                                             "STOR %1: nothing was taken for %2 seconds$")
                                  .arg(QRegularExpression::escape(QLatin1String(ATarget)))
                                  .arg(ASeconds))
        .match(AMessage)
        .hasMatch();
}

struct CertCase {
    const char *Name;
    PeerTls Tls;
    ServedCertificate Cert;
    const char *Flags;
    bool Accepted;
    const char *StatusPart; // part of the status the certificate event reports
    bool ByFolder = false;  // the test CA is found through SSL_CERT_DIR, else SSL_CERT_FILE
};

// Each case at the newest TLS version and at TLS 1.2, where a session is handed out during the
// handshake rather than after it.
class FtpsTest : public ::testing::TestWithParam<std::tuple<CertCase, PeerTlsVersion>> {};

const CertCase kCertCases[] = {
    {.Name = "ExplicitSelfSignedFullCheck", .Tls = PeerTls::Explicit, .Cert = ServedCertificate::SelfSigned,
     .Flags = "SSLSecurityFlags=*", .Accepted = false, .StatusPart = "self-signed"},
    {.Name = "ImplicitSelfSignedFullCheck", .Tls = PeerTls::Implicit, .Cert = ServedCertificate::SelfSigned,
     .Flags = "SSLSecurityFlags=*", .Accepted = false, .StatusPart = "self-signed"},
    {.Name = "ExplicitSelfSignedIgnored", .Tls = PeerTls::Explicit, .Cert = ServedCertificate::SelfSigned,
     .Flags = "SSLSecurityFlags=0x80000011", .Accepted = true, .StatusPart = "self-signed"},
    {.Name = "ImplicitSelfSignedIgnored", .Tls = PeerTls::Implicit, .Cert = ServedCertificate::SelfSigned,
     .Flags = "SSLSecurityFlags=0x80000011", .Accepted = true, .StatusPart = "self-signed"},
    {.Name = "TrustedIssuerFullCheck", .Tls = PeerTls::Implicit, .Cert = ServedCertificate::Leaf,
     .Flags = "SSLSecurityFlags=*", .Accepted = true, .StatusPart = "ok"},
    {.Name = "TrustedIssuerFromCertFolderFullCheck", .Tls = PeerTls::Explicit, .Cert = ServedCertificate::Leaf,
     .Flags = "SSLSecurityFlags=*", .Accepted = true, .StatusPart = "ok", .ByFolder = true},
    {.Name = "TrustedIssuerWrongNameFullCheck", .Tls = PeerTls::Explicit, .Cert = ServedCertificate::OtherName,
     .Flags = "SSLSecurityFlags=*", .Accepted = false, .StatusPart = "mismatch"},
};

TEST_P(FtpsTest, CertificateCheckThenTwoUploadsOverReusedSessions)
{
    const CertCase &c = std::get<0>(GetParam());
    const PeerTlsVersion version = std::get<1>(GetParam());
    QTemporaryDir dir;
    TestCertificates certs(dir.path());
    ASSERT_TRUE(certs.Error.isEmpty()) << certs.Error.toStdString();
    // The client trusts the system store; here the store is the test CA.
    if (c.ByFolder) {
        ::unsetenv("SSL_CERT_FILE");
        ::setenv("SSL_CERT_DIR", certs.CaFolder.toUtf8().constData(), 1);
    } else {
        ::unsetenv("SSL_CERT_DIR");
        ::setenv("SSL_CERT_FILE", certs.CaCert.toUtf8().constData(), 1);
    }
    Vsftpd server(c.Tls, certs.CertFile(c.Cert), certs.KeyFile(c.Cert), version);

    FtpClient client;
    Prepare(client, server.Port());
    client.SSLEnabled = true;
    // On a port other than 990 the automatic start is explicit.
    client.SSLStartMode = c.Tls == PeerTls::Implicit ? SslStartMode::Implicit : SslStartMode::Automatic;
    client.Config(QString::fromLatin1(c.Flags));
    int events = 0;
    bool eventAccept = false;
    QString status, subject;
    client.OnSSLServerAuthentication = [&](const QByteArray &AEncoded, const QString &ASubject, const QString &,
                                           const QString &AStatus, bool &AAccept) {
        ++events;
        eventAccept = AAccept;
        status = AStatus;
        subject = ASubject;
        EXPECT_FALSE(AEncoded.isEmpty());
    };

    if (!c.Accepted) {
        EXPECT_THROW(client.Logon(), FtpError);
        EXPECT_EQ(events, 1);
        EXPECT_FALSE(eventAccept);
        EXPECT_TRUE(status.contains(QLatin1String(c.StatusPart))) << status.toStdString();
        EXPECT_FALSE(client.Connected());
        // Nothing was sent after the handshake: neither the user nor the password.
        EXPECT_FALSE(server.Commands().join(QLatin1Char(' ')).contains(QLatin1String("USER")));
        return;
    }

    client.Logon();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(eventAccept);
    EXPECT_TRUE(status.contains(QLatin1String(c.StatusPart))) << status.toStdString();
    const QByteArray first = PatternBytes(300 * 1024 + 7);
    const QByteArray second = PatternBytes(5000).toBase64();
    client.ChangeTransferMode(FtpTransferMode::Binary);
    client.LocalFile = WriteFile(dir, QStringLiteral("one.bin"), first);
    client.RemoteFile = QStringLiteral("up/one.bin");
    client.Upload();
    client.LocalFile = WriteFile(dir, QStringLiteral("two.bin"), second);
    client.RemoteFile = QStringLiteral("up/two.bin");
    client.Upload();
    client.Logoff();

    EXPECT_EQ(server.Stored(QStringLiteral("one.bin")), first);
    EXPECT_EQ(server.Stored(QStringLiteral("two.bin")), second);
    EXPECT_EQ(server.Connections(), 1);
    const QStringList commands = server.Commands();
    EXPECT_TRUE(commands.contains(QLatin1String("PBSZ 0")));
    EXPECT_TRUE(commands.contains(QLatin1String("PROT P")));
    EXPECT_EQ(commands.contains(QLatin1String("AUTH TLS")), c.Tls == PeerTls::Explicit);
    // The control connection and both data connections, all at the version under test.
    const QStringList versions = server.TlsVersions();
    EXPECT_EQ(versions.size(), 3) << versions.join(' ').toStdString();
    EXPECT_EQ(versions.filter(version == PeerTlsVersion::Tls12 ? QStringLiteral("TLSv1.2") : QStringLiteral("TLSv1.3"))
                  .size(),
              versions.size())
        << versions.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpsTest,
                         ::testing::Combine(::testing::ValuesIn(kCertCases),
                                            ::testing::Values(PeerTlsVersion::Newest, PeerTlsVersion::Tls12)),
                         [](const auto &AInfo) {
                             return std::string(std::get<0>(AInfo.param).Name) +
                                    (std::get<1>(AInfo.param) == PeerTlsVersion::Tls12 ? "Tls12" : "Tls13");
                         });

// The automatic start: TLS from the first byte (implicit) on port 990, after "AUTH TLS"
// (explicit) on every other port, 21 among them.
TEST(FtpClientTest, AutomaticStartIsImplicitOnPort990AndExplicitOnAnyOtherPort)
{
    const struct {
        const char *Name;
        int Port; // 0: a free port
        HostTls Tls;
    } rows[] = {
        {"a free port", 0, HostTls::Explicit},
        {"port 21", 21, HostTls::Explicit},
        {"port 990", 990, HostTls::Implicit},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        HostScenario scenario;
        scenario.Tls = row.Tls;
        const std::unique_ptr<IbmiHost> host =
            row.Port ? HostOnPort(row.Port, scenario) : std::make_unique<IbmiHost>(scenario);
        if (host->Port() == 0)
            GTEST_SKIP() << "port " << row.Port
                         << " stays held by another program and no network namespace of our own was allowed";
        FtpClient client;
        Prepare(client, host->Port(), 2);
        client.User = scenario.User;
        client.Password = scenario.Password;
        client.SSLEnabled = true;
        client.SSLStartMode = SslStartMode::Automatic;
        client.Config(QStringLiteral("SSLSecurityFlags=0x80000011"));
        try {
            client.Logon();
            client.Logoff();
        } catch (const FtpError &e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        const std::vector<ConnectionRecord> connections = host->Connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_TRUE(connections[0].ControlTls);
        EXPECT_EQ(connections[0].Commands.value(0) == QLatin1String("AUTH TLS"), row.Tls == HostTls::Explicit)
            << connections[0].Commands.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(connections[0].Quit);
    }
}

struct ModeCase {
    const char *Name;
    FtpTransferMode Mode;
    QByteArray Sent;
    QByteArray Stored;
    const char *TypeCommand; // nullptr: none sent
};

class PlainUploadTest : public ::testing::TestWithParam<ModeCase> {};

QByteArray LongAsciiText(bool ACrLf)
{
    QByteArray text;
    for (int i = 0; i < 40000; ++i)
        text += "line " + QByteArray::number(i) + (ACrLf ? "\r\n" : "\n");
    return text;
}

const ModeCase kModeCases[] = {
    {"BinaryKeepsEveryByte", FtpTransferMode::Binary, QByteArray("a\nb\r\nc\0\xff\r", 10),
     QByteArray("a\nb\r\nc\0\xff\r", 10), "TYPE I"},
    {"AsciiSendsCrLf", FtpTransferMode::Ascii, QByteArray("one\ntwo\r\nthree\n\nend"),
     QByteArray("one\r\ntwo\r\nthree\r\n\r\nend"), "TYPE A"},
    // Line ends that straddle the chunks in which the file is read.
    {"AsciiLongFileOverManyChunks", FtpTransferMode::Ascii, LongAsciiText(false), LongAsciiText(true), "TYPE A"},
    {"DefaultSendsNoType", FtpTransferMode::Default, QByteArray("x\ny\n"), QByteArray("x\ny\n"), nullptr},
    {"EmptyFile", FtpTransferMode::Binary, QByteArray(), QByteArray(), "TYPE I"},
};

TEST_P(PlainUploadTest, StoredBytesFollowTheMode)
{
    const ModeCase &c = GetParam();
    QTemporaryDir dir;
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port());
    std::vector<int> percents;
    client.OnTransfer = [&](FtpDirection ADirection, std::int64_t, int APercent, const QByteArray &) {
        EXPECT_EQ(ADirection, FtpDirection::ClientToServer);
        percents.push_back(APercent);
    };
    client.Logon();
    client.ChangeTransferMode(c.Mode);
    client.LocalFile = WriteFile(dir, QStringLiteral("f"), c.Sent);
    client.RemoteFile = QStringLiteral("up/f");
    client.Upload();
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("226")));
    client.Logoff();

    EXPECT_EQ(server.Stored(QStringLiteral("f")), c.Stored);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    const QStringList commands = server.Commands();
    if (c.TypeCommand)
        EXPECT_TRUE(commands.contains(QLatin1String(c.TypeCommand)));
    else
        EXPECT_FALSE(commands.filter(QStringLiteral("TYPE")).size());
    EXPECT_TRUE(commands.contains(QLatin1String("QUIT")));
}

INSTANTIATE_TEST_SUITE_P(Modes, PlainUploadTest, ::testing::ValuesIn(kModeCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(FtpClientTest, StateOfTheSessionLastsAndRepliesAreJudgedByTheCaller)
{
    QTemporaryDir dir;
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port());
    client.Logon();
    client.SendCommand(QStringLiteral("CWD up"));
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("250 "))) << client.LastReply().toStdString();
    // A refusal is a reply, not an error.
    client.SendCommand(QStringLiteral("CWD no-such-folder"));
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("550 ")));
    // The directory change holds for the upload.
    client.ChangeTransferMode(FtpTransferMode::Binary);
    client.LocalFile = WriteFile(dir, QStringLiteral("g"), "data");
    client.RemoteFile = QStringLiteral("g");
    client.Upload();
    // A multi-line reply arrives whole, its lines joined by a blank.
    client.SendCommand(QStringLiteral("HELP"));
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("214-")));
    EXPECT_TRUE(client.LastReply().endsWith(QLatin1String("214 Help OK."))) << client.LastReply().toStdString();
    EXPECT_FALSE(client.LastReply().contains(QLatin1Char('\n')));
    client.Logoff();
    EXPECT_EQ(server.Stored(QStringLiteral("g")), QByteArray("data"));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(FtpClientTest, CommandWithLineBreakOrNulIsRefusedBeforeSending)
{
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port());
    client.Logon();
    const QString bad[] = {QStringLiteral("NOOP\r\nDELE up/x"), QStringLiteral("NOOP\nMKD up/y"),
                           QStringLiteral("NOOP") + QChar(u'\0') + QStringLiteral("MKD up/z"), QStringLiteral("MKD up/w\r")};
    for (const QString &command : bad)
        EXPECT_THROW(client.SendCommand(command), FtpError);
    client.RemoteFile = QStringLiteral("up/a\r\nDELE up/b");
    EXPECT_THROW(client.Upload(), FtpError);
    // The connection is still usable, and the server saw none of it.
    client.SendCommand(QStringLiteral("NOOP"));
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("200")));
    client.Logoff();
    const QStringList commands = server.Commands();
    EXPECT_EQ(commands.filter(QStringLiteral("DELE")).size() + commands.filter(QStringLiteral("MKD")).size(), 0);
    EXPECT_EQ(commands.filter(QStringLiteral("NOOP")).size(), 1);
}

TEST(FtpClientTest, ConnectionDroppedByServerFailsNextCommandWithoutSecondLogin)
{
    QTemporaryDir dir;
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port());
    client.Logon();
    server.KillSessions();
    EXPECT_THROW(client.SendCommand(QStringLiteral("NOOP")), FtpError);
    EXPECT_FALSE(client.Connected());
    EXPECT_THROW(client.SendCommand(QStringLiteral("NOOP")), FtpError);
    client.LocalFile = WriteFile(dir, QStringLiteral("h"), "data");
    client.RemoteFile = QStringLiteral("up/h");
    EXPECT_THROW(client.Upload(), FtpError);
    EXPECT_THROW(client.Logoff(), FtpError);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Commands().filter(QRegularExpression(QStringLiteral("^USER "))).size(), 1);
}

struct SilentCase {
    const char *Name;
    QByteArray Greeting;
    std::vector<QByteArray> Replies;
    bool ThenClose;
    bool FailsInLogon;
    const char *Message; // %1: the server's port
};

class MisbehavingServerTest : public ::testing::TestWithParam<SilentCase> {};

const char *const kReplyTimedOut = "Timed out waiting for the server's reply on the control connection to 127.0.0.1:%1";

const SilentCase kSilentCases[] = {
    {"SilentFromTheStart", "", {}, false, true, kReplyTimedOut},
    {"SilentAfterLogon", "220 hi\r\n", {"331 pw\r\n", "230 in\r\n"}, false, false, kReplyTimedOut},
    {"HalfAMultiLineReply", "220 hi\r\n", {"331 pw\r\n", "230 in\r\n", "250-first line\r\n"}, false, false,
     kReplyTimedOut},
    {"ClosesAfterLogon", "220 hi\r\n", {"331 pw\r\n", "230 in\r\n"}, true, false,
     "The server closed the control connection to 127.0.0.1:%1"},
    {"FarewellThenClose", "220 hi\r\n", {"331 pw\r\n", "230 in\r\n421 Timeout.\r\n"}, true, false, "421 Timeout."},
    // The farewell came with the last reply, and the connection is not closed yet.
    {"FarewellWithTheLastReply", "220 hi\r\n", {"331 pw\r\n", "230 in\r\n421 Timeout.\r\n"}, false, false,
     "421 Timeout."},
};

TEST_P(MisbehavingServerTest, CommandFailsWithinTheTimeout)
{
    const SilentCase &c = GetParam();
    ScriptedServer server(c.Greeting, c.Replies, c.ThenClose);
    FtpClient client;
    Prepare(client, server.Port(), 1);
    auto start = Clock::now();
    bool loggedOn = false;
    try {
        client.Logon();
        loggedOn = true;
        start = Clock::now();
        client.SendCommand(QStringLiteral("CWD /qsys.lib"));
        ADD_FAILURE() << "the command did not fail";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.Message().toStdString(), QString::fromLatin1(c.Message).arg(server.Port()).toStdString());
    }
    EXPECT_EQ(loggedOn, !c.FailsInLogon);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(server.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, MisbehavingServerTest, ::testing::ValuesIn(kSilentCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(FtpClientTest, NothingListeningFailsLogon)
{
    FtpClient client;
    Prepare(client, ClosedPort(), 2);
    auto start = Clock::now();
    EXPECT_THROW(client.Logon(), FtpError);
    EXPECT_LT(SecondsSince(start), 3.0);
}

TEST(FtpClientTest, PasswordNeverComesBackInReplyOrError)
{
    ScriptedServer server("220 hi\r\n", {"331 pw\r\n", "530 Login refused for s3cret-pw\r\n"}, false);
    FtpClient client;
    Prepare(client, server.Port(), 2);
    client.Password = QStringLiteral("s3cret-pw");
    try {
        client.Logon();
        ADD_FAILURE() << "logon succeeded";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.Code(), 530);
        EXPECT_FALSE(e.Message().contains(QLatin1String("s3cret-pw")));
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("s3cret-pw")));
    }
    EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("530")));
    EXPECT_FALSE(client.LastReply().contains(QLatin1String("s3cret-pw")));
}

TEST(FtpClientTest, DataConnectionGoesToTheControlPeerWhateverPasvNames)
{
    // The test server announces 192.0.2.1 (a documentation address) in every PASV reply;
    // an upload that arrives at all went to the control connection's peer.
    QTemporaryDir dir;
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port(), 3);
    client.Logon();
    client.SendCommand(QStringLiteral("PASV"));
    ASSERT_TRUE(client.LastReply().contains(QLatin1String("192,0,2,1"))) << client.LastReply().toStdString();
    client.LocalFile = WriteFile(dir, QStringLiteral("p"), "passive");
    client.RemoteFile = QStringLiteral("up/p");
    client.Upload();
    client.Logoff();
    EXPECT_EQ(server.Stored(QStringLiteral("p")), QByteArray("passive"));
}

// Every wait of the client ends on an interrupt: from another thread, or by the owner's check.
// The name look-up is bounded by the time-out as well.
struct StopCase {
    const char *Name;
    const char *Host; // the scripted server's address when empty
    int Timeout;
    bool LogonFirst; // the wait is for a reply to a command
    enum { None, FromAnotherThread, ByCheck } Stop;
    double AtMost; // seconds
};

class StopTest : public ::testing::TestWithParam<StopCase> {
protected:
    static void TearDownTestSuite() { ReleaseStalledLookUps(); }
};

const StopCase kStopCases[] = {
    {"LookUpThatNeverAnswersTimesOut", "zelcora.stalled.test", 1, false, StopCase::None, 3.0},
    {"InterruptEndsTheLookUp", "zelcora.stalled.test", 60, false, StopCase::FromAnotherThread, 2.0},
    {"CheckEndsTheLookUp", "zelcora.stalled.test", 60, false, StopCase::ByCheck, 2.0},
    {"InterruptEndsTheWaitForAReply", "", 60, true, StopCase::FromAnotherThread, 2.0},
    {"CheckEndsTheWaitForAReply", "", 60, true, StopCase::ByCheck, 2.0},
};

TEST_P(StopTest, TheWaitEndsSoonWithAnErrorAndTheConnectionClosed)
{
    const StopCase &c = GetParam();
    ScriptedServer server("220 hi\r\n", {"331 pw\r\n", "230 in\r\n"}, false);
    FtpClient client;
    Prepare(client, server.Port(), c.Timeout);
    if (*c.Host)
        client.RemoteHost = QString::fromLatin1(c.Host);
    std::atomic<bool> stop{false};
    client.InterruptCheck = [&] { return c.Stop == StopCase::ByCheck && stop.load(); };
    if (c.LogonFirst)
        client.Logon();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
        if (c.Stop == StopCase::FromAnotherThread)
            client.Interrupt();
    });
    const auto start = Clock::now();
    try {
        if (c.LogonFirst)
            client.SendCommand(QStringLiteral("CWD /qsys.lib"));
        else
            client.Logon();
        ADD_FAILURE() << "the call did not fail";
    } catch (const FtpError &e) {
        const QString expected = c.Stop != StopCase::None ? QStringLiteral("Interrupted")
                                                          : QStringLiteral("Timed out resolving zelcora.stalled.test after 1 second");
        EXPECT_EQ(e.Message(), expected);
    }
    const double took = SecondsSince(start);
    stopper.join();
    EXPECT_LT(took, c.AtMost);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(server.Connections(), c.LogonFirst ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// An interrupt while no call runs: the next call sends nothing and fails; the one after that is
// a call like any other.
TEST(FtpClientTest, AnInterruptBetweenCallsEndsTheNextOneBeforeItSendsAnything)
{
    Vsftpd server(PeerTls::None);
    FtpClient client;
    Prepare(client, server.Port());
    client.Logon();
    client.Interrupt();
    EXPECT_THROW(client.SendCommand(QStringLiteral("MKD up/after-the-stop")), FtpError);
    EXPECT_FALSE(client.Connected());
    client.Logon();
    client.SendCommand(QStringLiteral("NOOP"));
    client.Logoff();
    const QStringList commands = server.Commands();
    EXPECT_TRUE(commands.filter(QStringLiteral("MKD")).isEmpty()) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.filter(QStringLiteral("NOOP")).size(), 1);
    EXPECT_EQ(server.Connections(), 2);
}

// A peer that takes the upload's data connection and then reads nothing: the upload fails once,
// within the time-out, naming the connection and the time; it does not wait again for a reply.
TEST(FtpClientTest, AStalledUploadFailsOnceWithinTheTimeout)
{
    QTemporaryDir dir;
    const QString local = WriteFile(dir, QStringLiteral("big.bin"), PatternBytes(32 << 20));
    for (const ztest::HostTls tls :
         {ztest::HostTls::None, ztest::HostTls::Explicit, ztest::HostTls::Implicit}) {
        SCOPED_TRACE(int(tls));
        ztest::HostScenario scenario;
        scenario.Tls = tls;
        scenario.StallData = true;
        scenario.Libraries = {QStringLiteral("ZELLIB")};
        ztest::IbmiHost host(scenario);
        FtpClient client;
        PrepareForHost(client, host.Port(), scenario, 2);
        client.Logon();
        client.ChangeTransferMode(FtpTransferMode::Binary);
        client.LocalFile = local;
        client.RemoteFile = QStringLiteral("ZELLIB/STALL");

        const auto start = Clock::now();
        try {
            client.Upload();
            ADD_FAILURE() << "the upload did not fail";
        } catch (const FtpError &e) {
            EXPECT_TRUE(IsDataStall(e.Message(), "ZELLIB/STALL", 2)) << e.Message().toStdString();
        }
        // One time-out, not two; the margin is for a busy machine.
        EXPECT_LT(SecondsSince(start), 3.5);
        EXPECT_FALSE(client.Connected());
    }
}

// A host that reads slowly but is never still for long, as a busy one on a fast network does: it
// takes 16 KiB every 25 ms, so an upload of a few MiB takes it several seconds, well beyond the
// time-out, and succeeds: the time-out bounds a stall, not the transfer. Our side buffers
// megabytes, which the host takes longer than the time-out to read: either before the socket
// says it has room again (a third of its buffer free), or after the last byte entered it, while
// the verdict is awaited. A host that stops reading halfway fails the upload within the
// time-out, naming the data connection.
struct SlowHostCase {
    const char *Name;
    HostTls Tls;
    qint64 Size;
    int Timeout;
    qint64 StopReadingAfter; // -1: the host reads to the end
};

class SlowHostTest : public ::testing::TestWithParam<SlowHostCase> {};

// The file of 2 MiB fits our side's buffer whole; the one of 4.25 MiB fills it, and with a
// time-out of 1 second the socket stays full past the time-out while the host reads on.
const SlowHostCase kSlowHostCases[] = {
    {"PlainSteadyHost", HostTls::None, 2 << 20, 2, -1},
    {"ExplicitTlsSteadyHost", HostTls::Explicit, 2 << 20, 2, -1},
    {"ImplicitTlsSteadyHost", HostTls::Implicit, 2 << 20, 2, -1},
    {"PlainSteadyHostBehindAFullBuffer", HostTls::None, 17 << 18, 1, -1},
    {"ExplicitTlsSteadyHostBehindAFullBuffer", HostTls::Explicit, 17 << 18, 1, -1},
    {"PlainHostThatStopsReading", HostTls::None, 2 << 20, 2, 256 << 10},
    {"ExplicitTlsHostThatStopsReading", HostTls::Explicit, 2 << 20, 2, 256 << 10},
    {"ImplicitTlsHostThatStopsReading", HostTls::Implicit, 2 << 20, 2, 256 << 10},
};

TEST_P(SlowHostTest, TheTimeoutBoundsAStallNotTheTransfer)
{
    const SlowHostCase &c = GetParam();
    HostScenario scenario;
    scenario.Tls = c.Tls;
    scenario.SlowReadBytes = 16 * 1024;
    scenario.SlowReadMs = 25;
    scenario.StopReadingAfter = c.StopReadingAfter;
    scenario.Libraries = {QStringLiteral("ZELLIB")};
    IbmiHost host(scenario);
    QTemporaryDir dir;
    const QByteArray bytes = PatternBytes(c.Size);
    FtpClient client;
    PrepareForHost(client, host.Port(), scenario, c.Timeout);
    client.Logon();
    client.ChangeTransferMode(FtpTransferMode::Binary);
    client.LocalFile = WriteFile(dir, QStringLiteral("slow.bin"), bytes);
    client.RemoteFile = QStringLiteral("ZELLIB/SLOW");

    const auto start = Clock::now();
    if (c.StopReadingAfter < 0) {
        try {
            client.Upload();
        } catch (const FtpError &e) {
            FAIL() << e.Message().toStdString();
        }
        // The host cannot read faster than it does: the upload did outlast the time-out.
        EXPECT_GT(SecondsSince(start), double(c.Timeout));
        EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("250 "))) << client.LastReply().toStdString();
        client.Logoff();
        const std::optional<HostObject> stored = host.Object(QStringLiteral("ZELLIB"), QStringLiteral("SLOW"));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(stored->Data == bytes) << stored->Data.size() << " bytes stored";
        return;
    }
    try {
        client.Upload();
        ADD_FAILURE() << "the upload did not fail";
    } catch (const FtpError &e) {
        EXPECT_TRUE(IsDataStall(e.Message(), "ZELLIB/SLOW", c.Timeout)) << e.Message().toStdString();
    }
    // The host reads for about 0.4 seconds before it stops (twice that on a busy machine), then
    // the time-out runs; the rest is margin.
    EXPECT_LT(SecondsSince(start), 0.8 + c.Timeout + 3.0);
    EXPECT_FALSE(client.Connected());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SlowHostTest, ::testing::ValuesIn(kSlowHostCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A host that sends its verdict first and holds the data connection open for most of the
// time-out: the verdict ends each upload at once and is judged as it stands, plain and under TLS;
// after a success every byte is stored, and the session goes on either way.
TEST(FtpClientTest, AVerdictBeforeTheDataConnectionClosesEndsTheUploadAtOnce)
{
    const struct {
        const char *Name;
        HostTls Tls;
        QByteArray Verdict; // in place of the host's own success
    } rows[] = {
        {"plain, success", HostTls::None, {}},
        {"explicit TLS, success", HostTls::Explicit, {}},
        {"implicit TLS, success", HostTls::Implicit, {}},
        {"plain, refusal", HostTls::None, "451 Member not written."},
        {"explicit TLS, refusal", HostTls::Explicit, "451 Member not written."},
    };
    QTemporaryDir dir;
    const QByteArray bytes = PatternBytes(1 << 20);
    const QString local = WriteFile(dir, QStringLiteral("held.bin"), bytes);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        HostScenario scenario;
        scenario.Tls = row.Tls;
        scenario.DataOpenAfterVerdictMs = 8000;
        scenario.UploadVerdict = row.Verdict;
        scenario.Libraries = {QStringLiteral("ZELLIB")};
        IbmiHost host(scenario);
        FtpClient client;
        PrepareForHost(client, host.Port(), scenario, 10);
        client.Logon();
        client.ChangeTransferMode(FtpTransferMode::Binary);
        client.LocalFile = local;
        for (const QString &file : {QStringLiteral("HELD1"), QStringLiteral("HELD2")}) {
            SCOPED_TRACE(file.toStdString());
            client.RemoteFile = QStringLiteral("ZELLIB/") + file;
            const auto start = Clock::now();
            try {
                client.Upload();
                EXPECT_TRUE(row.Verdict.isEmpty()) << "the refusal was taken for a success";
                EXPECT_TRUE(client.LastReply().startsWith(QLatin1String("250 "))) << client.LastReply().toStdString();
                const std::optional<HostObject> stored = host.Object(QStringLiteral("ZELLIB"), file);
                ASSERT_TRUE(stored.has_value());
                EXPECT_TRUE(stored->Data == bytes) << stored->Data.size() << " bytes stored";
            } catch (const FtpError &e) {
                EXPECT_EQ(e.Message().toStdString(), row.Verdict.toStdString());
                EXPECT_EQ(e.Code(), 451);
            }
            // Not a wait for the host's close of the data connection: that comes 8 seconds on.
            EXPECT_LT(SecondsSince(start), 3.0);
            EXPECT_TRUE(client.Connected());
        }
        client.Logoff();
        EXPECT_EQ(host.Connections().at(0).Uploads.size(), 2u);
    }
}

// The host goes away while the client waits for the reply to a command. The error names the
// control connection and says what the system said of a reset, plain as under TLS; a close in
// order is the server's close.
TEST(FtpClientTest, AControlConnectionThatEndsWhileAReplyIsAwaitedIsNamedWithTheSystemsReason)
{
    using ControlEnd = HostScenario::ControlEnd;
    const struct {
        const char *Name;
        HostTls Tls;
        ControlEnd End;
        const char *Message; // %1: the host's port
    } rows[] = {
        {"plain, reset", HostTls::None, ControlEnd::Reset,
         "Receive failed on the control connection to 127.0.0.1:%1: Connection reset by peer"},
        {"explicit TLS, reset", HostTls::Explicit, ControlEnd::Reset,
         "TLS read failed on the control connection to 127.0.0.1:%1: Connection reset by peer"},
        {"implicit TLS, reset", HostTls::Implicit, ControlEnd::Reset,
         "TLS read failed on the control connection to 127.0.0.1:%1: Connection reset by peer"},
        {"plain, closed", HostTls::None, ControlEnd::Close, "The server closed the control connection to 127.0.0.1:%1"},
        {"explicit TLS, closed", HostTls::Explicit, ControlEnd::Close,
         "The server closed the control connection to 127.0.0.1:%1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        HostScenario scenario;
        scenario.Tls = row.Tls;
        scenario.EndAtCommand = QStringLiteral("NOOP");
        scenario.EndControl = row.End;
        IbmiHost host(scenario);
        FtpClient client;
        PrepareForHost(client, host.Port(), scenario, 5);
        client.Logon();
        try {
            client.SendCommand(QStringLiteral("NOOP"));
            ADD_FAILURE() << "the command did not fail";
        } catch (const FtpError &e) {
            EXPECT_EQ(e.Message().toStdString(), QString::fromLatin1(row.Message).arg(host.Port()).toStdString());
            EXPECT_EQ(e.Code(), 0);
        }
        EXPECT_FALSE(client.Connected());
        const std::vector<ConnectionRecord> connections = host.Connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_EQ(connections[0].Commands.value(connections[0].Commands.size() - 1), QStringLiteral("NOOP"));
    }
}

} // namespace
