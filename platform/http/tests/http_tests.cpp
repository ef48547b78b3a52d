#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/http/HttpTestServer.h"
#include "testing/http/StalledPort.h"
#include "testing/net/Loopback.h"
#include "testing/tls/TestCertificates.h"
#include "platform/tempfile/tests/OtherProcesses.h"
#include "platform/http/http.h"

namespace {

using namespace std::chrono_literals;

QByteArray Pattern(qsizetype ASize)
{
    QByteArray data(ASize, '\0');
    for (qsizetype i = 0; i < ASize; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records every event of a client in order.
struct Recorder {
    std::vector<int> Percents;
    int EndTransfers = 0;
    struct Error {
        plat::HttpFailure Failure;
        int Status;
        QString Description;
    };
    std::vector<Error> Errors;

    void Attach(plat::HttpClient &AClient)
    {
        AClient.OnTransfer = [this](plat::HttpDirection, std::int64_t, int APercent) { Percents.push_back(APercent); };
        AClient.OnEndTransfer = [this](plat::HttpDirection) { ++EndTransfers; };
        AClient.OnError = [this](plat::HttpFailure AFailure, int AStatus, const QString &ADescription) {
            Errors.push_back({AFailure, AStatus, ADescription});
        };
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        Events.Attach(Client);
        Client.SetLocalFile(Target());
    }

    QString Target() const { return Folder.filePath(QStringLiteral("target.bin")); }
    QString Url(const char *APath) const { return Server.BaseUrl() + QLatin1String(APath); }
    QStringList FolderEntries() const
    {
        return QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ztest::HttpServer Server;
    QTemporaryDir Folder;
    plat::HttpClient Client;
    Recorder Events;
};

TEST_F(HttpClientTest, SavesTheBodySendsAcceptAndReportsRisingPercent)
{
    const QByteArray body = Pattern(3 * 1024 * 1024 + 17);
    Server.AddFile("/dir/My%20Setup%20File.exe", body);
    Client.SetAccept(QStringLiteral("*/*"));

    Client.Get(Url("/dir/My%20Setup%20File.exe"));

    EXPECT_EQ(ReadAll(Target()), body);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});
    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/dir/My%20Setup%20File.exe");
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    ASSERT_FALSE(Events.Percents.empty());
    EXPECT_TRUE(std::is_sorted(Events.Percents.begin(), Events.Percents.end()));
    EXPECT_EQ(std::adjacent_find(Events.Percents.begin(), Events.Percents.end()), Events.Percents.end());
    EXPECT_EQ(Events.Percents.back(), 100);
    EXPECT_EQ(Events.EndTransfers, 1);
    EXPECT_TRUE(Events.Errors.empty());
    EXPECT_EQ(Client.URL(), Url("/dir/My%20Setup%20File.exe"));
}

TEST_F(HttpClientTest, FollowsARedirectAndKeepsOnlyTheFinalBody)
{
    Server.AddRedirect("/old", "/new/place");
    Server.AddFile("/new/place", "final body");

    Client.Get(Url("/old"));

    EXPECT_EQ(ReadAll(Target()), "final body");
    EXPECT_EQ(Server.RequestPaths(), (QList<QByteArray>{"/old", "/new/place"}));
}

TEST_F(HttpClientTest, AnEmptyAcceptSendsNoAcceptHeader)
{
    Server.AddFile("/f", "data");
    Client.SetAccept(QString());

    Client.Get(Url("/f"));

    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_FALSE(Server.Requests()[0].HasHeader("Accept"));
}

TEST_F(HttpClientTest, EmptyBodyGivesAnEmptyFileAndFullProgress)
{
    Server.AddFile("/empty", "");

    Client.Get(Url("/empty"));

    EXPECT_TRUE(QFile::exists(Target()));
    EXPECT_EQ(QFileInfo(Target()).size(), 0);
    EXPECT_EQ(Events.Percents, std::vector<int>{100});
    EXPECT_EQ(Events.EndTransfers, 1);
}

struct FailureCase {
    const char *Name;
    std::function<void(ztest::HttpServer &)> Routes;
    std::function<QString(const ztest::HttpServer &)> Address;
    plat::HttpFailure Failure;
    int Status = 0;
};

class HttpFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure raises, fires OnError once with the same code before that, never ends the
// transfer and leaves neither the file nor a temporary one behind; an old file stays as it was.
TEST_P(HttpFailureTest, RaisesAfterOneErrorEventAndLeavesNoFile)
{
    const FailureCase &row = GetParam();
    row.Routes(Server);
    QFile old(Target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    try {
        Client.Get(row.Address(Server));
        FAIL() << "Get did not raise";
    } catch (const plat::HttpError &error) {
        EXPECT_EQ(error.Failure(), row.Failure) << error.Message().toStdString();
        EXPECT_EQ(error.Status(), row.Status) << error.Message().toStdString();
        EXPECT_FALSE(error.Message().isEmpty());
    }

    ASSERT_EQ(Events.Errors.size(), 1u);
    EXPECT_EQ(Events.Errors[0].Failure, row.Failure);
    EXPECT_EQ(Events.Errors[0].Status, row.Status);
    EXPECT_FALSE(Events.Errors[0].Description.isEmpty());
    EXPECT_EQ(Events.EndTransfers, 0);
    EXPECT_EQ(ReadAll(Target()), "old content");
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});
}

const QByteArray kBody = Pattern(200000);

using plat::HttpFailure;

// The server's routes for a row that needs none.
void NoRoutes(ztest::HttpServer &) {}

// The address of APath on the row's server.
std::function<QString(const ztest::HttpServer &)> At(const char *APath)
{
    return [APath](const ztest::HttpServer &AServer) { return AServer.BaseUrl() + QLatin1String(APath); };
}

// An address given as it stands.
std::function<QString(const ztest::HttpServer &)> Literal(QString AAddress)
{
    return [AAddress](const ztest::HttpServer &) { return AAddress; };
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    ::testing::Values(
        FailureCase{.Name = "NotFound", .Routes = NoRoutes, .Address = At("/missing.zip"),
                    .Failure = HttpFailure::Status, .Status = 404},
        FailureCase{.Name = "ServerErrorWithBody",
                    .Routes = [](auto &AServer) { AServer.AddStatus("/boom", 500, kBody); },
                    .Address = At("/boom"), .Failure = HttpFailure::Status, .Status = 500},
        FailureCase{.Name = "BodyCutShort",
                    .Routes = [](auto &AServer) { AServer.AddDroppedBody("/cut", kBody, 70000); },
                    .Address = At("/cut"), .Failure = HttpFailure::Transport},
        // Only 200 is a complete download; a part of the file is not the file.
        FailureCase{.Name = "PartialContent",
                    .Routes = [](auto &AServer) { AServer.AddStatus("/part", 206, kBody.left(100)); },
                    .Address = At("/part"), .Failure = HttpFailure::Status, .Status = 206},
        FailureCase{.Name = "NoContent", .Routes = [](auto &AServer) { AServer.AddStatus("/none", 204, {}); },
                    .Address = At("/none"), .Failure = HttpFailure::Status, .Status = 204},
        FailureCase{.Name = "Created", .Routes = [](auto &AServer) { AServer.AddStatus("/made", 201, kBody); },
                    .Address = At("/made"), .Failure = HttpFailure::Status, .Status = 201},
        FailureCase{.Name = "RedirectLoop", .Routes = [](auto &AServer) { AServer.AddRedirect("/loop", "/loop"); },
                    .Address = At("/loop"), .Failure = HttpFailure::Transport},
        FailureCase{.Name = "RedirectToAFile",
                    .Routes = [](auto &AServer) { AServer.AddRedirect("/away", "file:///etc/passwd"); },
                    .Address = At("/away"), .Failure = HttpFailure::Transport},
        FailureCase{.Name = "RedirectWithoutLocation",
                    .Routes = [](auto &AServer) { AServer.AddStatus("/moved", 302, "x"); },
                    .Address = At("/moved"), .Failure = HttpFailure::Status, .Status = 302},
        FailureCase{.Name = "NothingListens", .Routes = NoRoutes,
                    .Address = [](const auto &) {
                        return QStringLiteral("http://127.0.0.1:%1/a").arg(ztest::ClosedPort());
                    },
                    .Failure = HttpFailure::Transport},
        FailureCase{.Name = "NotHttp", .Routes = NoRoutes, .Address = Literal(QStringLiteral("file:///etc/passwd")),
                    .Failure = HttpFailure::Transport},
        FailureCase{.Name = "FtpScheme", .Routes = NoRoutes, .Address = Literal(QStringLiteral("ftp://127.0.0.1/a")),
                    .Failure = HttpFailure::Transport},
        FailureCase{.Name = "Garbage", .Routes = NoRoutes, .Address = Literal(QStringLiteral("\x01\x02 garbage")),
                    .Failure = HttpFailure::Transport},
        // A reply whose length is not clear: the library would end the body at the last length.
        FailureCase{.Name = "TwoDifferentLengths",
                    .Routes = [](auto &AServer) { AServer.AddLengths("/two", "0123456789", {"10", "5"}); },
                    .Address = At("/two"), .Failure = HttpFailure::Transport},
        FailureCase{.Name = "TwoDifferentLengthsTheLongerLast",
                    .Routes = [](auto &AServer) { AServer.AddLengths("/two", "0123456789", {"5", "10"}); },
                    .Address = At("/two"), .Failure = HttpFailure::Transport},
        FailureCase{.Name = "ALengthListThatDisagrees",
                    .Routes = [](auto &AServer) { AServer.AddLengths("/list", "0123456789", {"10, 5"}); },
                    .Address = At("/list"), .Failure = HttpFailure::Transport}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// The same length given twice is still one length.
TEST_F(HttpClientTest, ALengthRepeatedWithTheSameValueIsAccepted)
{
    for (const QList<QByteArray> &lengths : {QList<QByteArray>{"10", "10"}, QList<QByteArray>{"10, 10"}}) {
        SCOPED_TRACE(lengths.join('|').toStdString());
        Server.AddLengths("/f", "0123456789", lengths);

        Client.Get(Url("/f"));

        EXPECT_EQ(ReadAll(Target()), "0123456789");
        QFile::remove(Target());
    }
}

// The address is read once, by the HTTP library's parser: the request goes where that reading
// says, and URLForLog shows that reading without its user part, query or fragment.
TEST_F(HttpClientTest, TheRequestAndTheAddressForTheLogComeFromOneReading)
{
    struct Row {
        const char *Name;
        QString Address;
        QByteArray Path;        // of the request; empty: no request
        QByteArray Credentials; // the user name and password that the request carried
        QString ForLog;
    };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
    const Row rows[] = {
        {"reserved characters of a password, percent-encoded", "http://zeluser:Kq9z%40Rw7y%2FPt3x%3FHs5v%23Lm2n@" + host + "/d/a.exe",
         "/d/a.exe", "zeluser:Kq9z@Rw7y/Pt3x?Hs5v#Lm2n", "http://" + host + "/d/a.exe"},
        // The authority ends at the first "/": the rest of the password is path.
        {"\"@\" and \"/\" of a password as they are", "http://zeluser:S3cr@" + host + "/Pw0rd@files.example.com/a.exe",
         "/Pw0rd@files.example.com/a.exe", "zeluser:S3cr", "http://" + host + "/Pw0rd@files.example.com/a.exe"},
        {"a query and a fragment", "http://" + host + "/a.exe?key=K3y#part", "/a.exe?key=K3y", "",
         "http://" + host + "/a.exe"},
        {"a user and no scheme", "zeluser:pw@" + host + "/a.exe", "/a.exe", "zeluser:pw", "http://" + host + "/a.exe"},
        {"an address that cannot be read", "http://zeluser:ab/S3cr@" + host + "/a.exe", "", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        if (!row.Path.isEmpty())
            Server.AddFile(row.Path, "data");

        try {
            Client.Get(row.Address);
        } catch (const plat::HttpError &error) {
            EXPECT_TRUE(row.Path.isEmpty()) << error.Message().toStdString();
        }

        EXPECT_EQ(Client.URLForLog(), row.ForLog);
        if (row.Path.isEmpty()) {
            EXPECT_TRUE(Server.Requests().empty());
            continue;
        }
        ASSERT_EQ(Server.RequestPaths(), QList<QByteArray>{row.Path});
        const QByteArray authorization = Server.Requests()[0].Header("Authorization");
        EXPECT_EQ(authorization, row.Credentials.isEmpty() ? QByteArray() : "Basic " + row.Credentials.toBase64());
        EXPECT_EQ(ReadAll(Target()), "data");
        QFile::remove(Target());
    }
}

// A download killed before it could rename or remove its temporary file leaves it behind; the
// next download into that folder removes it. A temporary file that a living process holds stays.
TEST_F(HttpClientTest, TemporaryFilesThatNoLivingProcessHoldsAreRemoved)
{
    const QString held = QStringLiteral(".zel-fedcba9876543210.part");
    const QString killed = QStringLiteral(".zel-0123456789abcdef.part");
    ztest::HeldFile holder(Folder.filePath(held));
    ztest::HeldFile(Folder.filePath(killed)).Kill();
    Server.AddFile("/f", "whole");

    Client.Get(Url("/f"));

    EXPECT_EQ(ReadAll(Target()), "whole");
    EXPECT_EQ(FolderEntries(), (QStringList{held, QStringLiteral("target.bin")}));
}

// A cleaner that sees none of this process's ids (in a container that shares the download
// folder) runs while the body arrives: the download keeps its temporary file and completes.
TEST_F(HttpClientTest, ADownloadCompletesWhileACleanerOfAnotherPidNamespaceRuns)
{
    const QByteArray body = Pattern(3 * 1024 * 1024);
    Server.AddFile("/f", body);
    int cleaned = 0;
    Client.OnTransfer = [&](plat::HttpDirection, std::int64_t, int APercent) {
        if (cleaned == 0 && APercent < 100)
            cleaned = ztest::CleanFromAnotherPidNamespace(Folder.path()) < 0 ? -1 : 1;
    };

    try {
        Client.Get(Url("/f"));
    } catch (const plat::HttpError &error) {
        ADD_FAILURE() << error.Message().toStdString();
    }

    if (cleaned < 0)
        GTEST_SKIP() << "no pid namespace can be made here";
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(ReadAll(Target()), body);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});
}

// Downloads one after another while cleaners work in their folder without a pause: each keeps
// its temporary file until the file has its name, and none fails.
TEST_F(HttpClientTest, DownloadsCompleteWhileCleanersWorkInTheirFolder)
{
    Server.AddFile("/f", "whole");
    const ztest::BusyCleaners cleaners(Folder.path(), 2);
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        try {
            Client.Get(Url("/f"));
        } catch (const plat::HttpError &error) {
            ADD_FAILURE() << "download " << i << ": " << error.Message().toStdString();
        }
        EXPECT_TRUE(QFile::remove(Target()));
    }
}

// A program to start is saved with the permission to run it for everyone who may read it.
TEST_F(HttpClientTest, AnExecutableDownloadMayBeRunAndOthersMayNot)
{
    Server.AddFile("/f", "#!/bin/sh\n");
    for (const bool executable : {true, false}) {
        SCOPED_TRACE(executable ? "executable" : "not executable");
        Client.SetLocalFileExecutable(executable);

        Client.Get(Url("/f"));

        const QFileInfo saved(Target());
        EXPECT_EQ(saved.isExecutable(), executable);
        const QFile::Permissions readable = saved.permissions() & (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QFile::Permissions runnable = saved.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        EXPECT_EQ(int(runnable), executable ? int(readable) >> 2 : 0);
        QFile::remove(Target());
    }
}

// Stored addresses may leave the scheme out; they are http.
TEST_F(HttpClientTest, AnAddressWithoutASchemeIsTakenAsHttp)
{
    Server.AddFile("/a", "plain");
    const QString address = Server.BaseUrl().section(QStringLiteral("://"), 1) + QStringLiteral("/a");

    Client.Get(address);

    EXPECT_EQ(ReadAll(Target()), "plain");
    EXPECT_EQ(Server.RequestPaths(), QList<QByteArray>{"/a"});
    EXPECT_EQ(Client.URL(), address);
}

// Sets or removes an environment variable while it lives.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char *AName, const QString &AValue) : FName(AName), FOld(qgetenv(AName)), FHad(qEnvironmentVariableIsSet(AName))
    {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, QFile::encodeName(AValue));
    }
    ~EnvironmentSetting()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    const char *FName;
    QByteArray FOld;
    bool FHad;
};

// The trusted authorities are those of the TLS library's rules, which the FTP layer follows too:
// SSL_CERT_FILE and SSL_CERT_DIR when set, else the system's store.
TEST_F(HttpClientTest, AnHttpsDownloadSucceedsOnlyWithATrustedCertificateForTheHost)
{
    const ztest::TestCertificates certs(Folder.filePath(QStringLiteral("certs")));
    ASSERT_TRUE(certs.Error.isEmpty()) << certs.Error.toStdString();
    using Cert = ztest::ServedCertificate;
    struct Row {
        const char *Name;
        Cert Served;
        QString CertFile; // null: unset
        QString CertDir;  // null: unset
        bool Trusted;     // downloaded; otherwise refused before any request
    };
    const Row rows[] = {
        {"authority named by SSL_CERT_FILE", Cert::Leaf, certs.CaCert, QString(), true},
        {"authority in a folder named by SSL_CERT_DIR", Cert::Leaf, QString(), certs.CaFolder, true},
        {"authority in no store", Cert::Leaf, QString(), QString(), false},
        {"self-signed certificate", Cert::SelfSigned, certs.CaCert, QString(), false},
        {"certificate for another name", Cert::OtherName, certs.CaCert, QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString cert = certs.CertFile(row.Served);
        const QString key = certs.KeyFile(row.Served);
        EnvironmentSetting file("SSL_CERT_FILE", row.CertFile);
        EnvironmentSetting dir("SSL_CERT_DIR", row.CertDir);
        ztest::HttpServer secure(cert, key);
        secure.AddFile("/f", kBody);
        Events = Recorder();
        Events.Attach(Client);

        if (row.Trusted) {
            try {
                Client.Get(secure.BaseUrl() + QStringLiteral("/f"));
            } catch (const plat::HttpError &error) {
                ADD_FAILURE() << error.Message().toStdString();
            }
            EXPECT_EQ(ReadAll(Target()), kBody);
            EXPECT_EQ(Events.EndTransfers, 1);
            EXPECT_EQ(secure.RequestPaths(), QList<QByteArray>{"/f"});
            QFile::remove(Target());
        } else {
            try {
                Client.Get(secure.BaseUrl() + QStringLiteral("/f"));
                ADD_FAILURE() << "Get did not raise";
            } catch (const plat::HttpError &error) {
                EXPECT_EQ(error.Failure(), plat::HttpFailure::Transport) << error.Message().toStdString();
            }
            // Nothing was asked of a server that was not trusted.
            EXPECT_TRUE(secure.Requests().empty());
        }
        EXPECT_TRUE(FolderEntries().isEmpty()) << FolderEntries().join(' ').toStdString();
    }
}

TEST_F(HttpClientTest, ALocalFileThatCannotBeMadeFailsWithoutARequest)
{
    Server.AddFile("/f", "data");
    Client.SetLocalFile(Folder.filePath(QStringLiteral("no such folder/f")));

    EXPECT_THROW(Client.Get(Url("/f")), plat::HttpError);

    EXPECT_EQ(Events.Errors.size(), 1u);
    EXPECT_TRUE(Server.Requests().empty());
}

// Both ways of ending a running Get: Interrupt from another thread, and the owner's own check.
TEST_F(HttpClientTest, AnInterruptEndsARunningGetQuickly)
{
    struct Row {
        const char *Name;
        bool ByCheck;
    };
    for (const Row row : {Row{"Interrupt from another thread", false}, Row{"InterruptCheck turns true", true}}) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        Server.AddTrickle("/slow", Pattern(100000), 100, 50ms);
        Server.AddFile("/next", "next");
        Events = Recorder();
        Events.Attach(Client);
        std::atomic<bool> stop{false};
        Client.InterruptCheck = [&] { return row.ByCheck && stop.load(); };

        std::thread canceller([&] {
            std::this_thread::sleep_for(300ms);
            stop = true;
            if (!row.ByCheck)
                Client.Interrupt();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(Client.Get(Url("/slow")), plat::HttpError);
        const auto took = std::chrono::steady_clock::now() - start;
        canceller.join();

        EXPECT_LT(took, 2s);
        EXPECT_FALSE(Events.Percents.empty());
        EXPECT_EQ(Events.Errors.size(), 1u);
        EXPECT_EQ(Events.EndTransfers, 0);
        EXPECT_TRUE(FolderEntries().isEmpty());

        // The interrupt ended that Get only.
        Client.InterruptCheck = nullptr;
        Client.Get(Url("/next"));
        EXPECT_EQ(ReadAll(Target()), "next");
        QFile::remove(Target());
    }
}

// A cancel ends the Get at once wherever it waits with nothing arriving: while connecting, in
// the TLS handshake, for the reply's headers, and between pieces of a slow body. The cancel
// comes once the Get has settled into its wait, right after it last looked for a stop and then
// went quiet: where a client that looks only when the HTTP library reports progress (about once
// a second while nothing arrives) would wait longest.
TEST_F(HttpClientTest, ACancelEndsTheGetAtOnceWhereverItWaits)
{
    // What Interrupt and InterruptCheck promise.
    constexpr auto kInterruptPromise = 200ms;
    using Clock = std::chrono::steady_clock;
    const ztest::StalledPort unanswered(ztest::StalledPort::Stage::Connect);
    ztest::StalledPort silent(ztest::StalledPort::Stage::Handshake);
    Server.AddSilence("/silent");
    Server.AddTrickle("/slow", Pattern(100000), 100, 5s);
    std::atomic<bool> bodyArrived{false};
    struct Row {
        const char *Name;
        QString Address;
        std::function<bool()> Reached;
    };
    const Row rows[] = {
        {"connecting", QStringLiteral("http://127.0.0.1:%1/f").arg(unanswered.Port()), [] { return true; }},
        {"in the TLS handshake", QStringLiteral("https://127.0.0.1:%1/f").arg(silent.Port()),
         [&] { return silent.Connections() >= 1; }},
        {"waiting for the headers", Url("/silent"), [&] { return Server.RequestPaths().contains("/silent"); }},
        {"between pieces of a slow body", Url("/slow"), [&] { return bodyArrived.load(); }},
    };
    for (const Row &row : rows)
        for (const bool byCheck : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (byCheck ? ", InterruptCheck turns true" : ", Interrupt"));
            QFile old(Target());
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old copy");
            old.close();
            Events = Recorder();
            Events.Attach(Client);
            Client.OnTransfer = [&](plat::HttpDirection, std::int64_t, int) { bodyArrived = true; };
            bodyArrived = false;
            std::atomic<int> looks{0};
            std::atomic<Clock::time_point> lastLook{Clock::now()};
            std::atomic<bool> stop{false};
            std::atomic<bool> ended{false};
            Client.InterruptCheck = [&] {
                lastLook = Clock::now();
                ++looks;
                return byCheck && stop.load();
            };
            const Clock::time_point began = Clock::now();
            Clock::time_point cancelled{};
            std::thread canceller([&] {
                const auto waitWhile = [&](const std::function<bool()> &ACondition) {
                    while (!ended && ACondition())
                        std::this_thread::sleep_for(1ms);
                };
                waitWhile([&] { return !row.Reached() || Clock::now() - began < 300ms; });
                const int seen = looks;
                waitWhile([&] { return looks == seen; });
                waitWhile([&] { return Clock::now() - lastLook.load() < 20ms; });
                cancelled = Clock::now();
                stop = true;
                if (!byCheck)
                    Client.Interrupt();
            });

            try {
                Client.Get(row.Address);
                ADD_FAILURE() << "Get did not raise";
            } catch (const plat::HttpError &error) {
                EXPECT_EQ(error.Failure(), plat::HttpFailure::Interrupted) << error.Message().toStdString();
            }
            const Clock::time_point finished = Clock::now();
            ended = true;
            canceller.join();

            EXPECT_LE(finished - cancelled, kInterruptPromise);
            ASSERT_EQ(Events.Errors.size(), 1u);
            EXPECT_EQ(Events.Errors[0].Failure, plat::HttpFailure::Interrupted);
            EXPECT_EQ(Events.EndTransfers, 0);
            EXPECT_EQ(ReadAll(Target()), "old copy");
            EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});
        }
}

// A reply whose header holds a line longer than the HTTP library takes fails with what happened,
// not with the library's "Out of memory"; a long line that it takes is no failure.
TEST_F(HttpClientTest, AResponseHeaderTooLongIsToldAsSuch)
{
    const struct {
        const char *Name;
        int Length;
        QString Error;
    } rows[] = {
        {"a header line of 200 KB", 200 * 1024, QStringLiteral("The server's response header is too long")},
        {"a header line of 50 KB", 50 * 1024, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.AddHeaderLine("/f", "data", "X-Long: " + QByteArray(row.Length, 'a'));
        Events = Recorder();
        Events.Attach(Client);
        QString error;
        try {
            Client.Get(Url("/f"));
        } catch (const plat::HttpError &e) {
            EXPECT_EQ(e.Failure(), plat::HttpFailure::Transport);
            error = e.Message();
        }
        EXPECT_EQ(error, row.Error);
        if (row.Error.isEmpty()) {
            EXPECT_EQ(ReadAll(Target()), "data");
            continue;
        }
        ASSERT_EQ(Events.Errors.size(), 1u);
        EXPECT_EQ(Events.Errors[0].Description, row.Error);
        EXPECT_TRUE(FolderEntries().isEmpty());
    }
}

TEST_F(HttpClientTest, InterruptBetweenGetsEndsTheNextOneWithoutARequest)
{
    Server.AddFile("/f", "data");
    Client.Interrupt();

    EXPECT_THROW(Client.Get(Url("/f")), plat::HttpError);

    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(FolderEntries().isEmpty());
}

// An interrupt from another thread as a download comes to its end either ends that Get or, when
// it came too late for it, the next one; it is never lost. The interrupt is sent ever later
// after the last byte arrived, so that some land while the file is put in place.
TEST_F(HttpClientTest, AnInterruptAsADownloadEndsIsNeverLost)
{
    Server.AddFile("/f", "data");
    Client.SetLocalFileExecutable(true);
    std::atomic<bool> complete{false};
    Client.OnTransfer = [&](plat::HttpDirection, std::int64_t, int APercent) {
        if (APercent == 100)
            complete = true;
    };
    int endedThatGet = 0;
    int endedTheNext = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        complete = false;
        std::thread interrupter([&] {
            while (!complete.load())
                std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2 * round);
            while (std::chrono::steady_clock::now() < until) {
            }
            Client.Interrupt();
        });
        bool interrupted = false;
        try {
            Client.Get(Url("/f"));
        } catch (const plat::HttpError &error) {
            ASSERT_EQ(error.Failure(), plat::HttpFailure::Interrupted) << error.Message().toStdString();
            interrupted = true;
        }
        complete = true; // the interrupter never waits past the Get
        interrupter.join();
        const std::size_t requests = Server.Requests().size();
        if (interrupted) {
            ++endedThatGet;
            EXPECT_NO_THROW(Client.Get(Url("/f")));
            EXPECT_EQ(Server.Requests().size(), requests + 1);
        } else {
            ++endedTheNext;
            try {
                Client.Get(Url("/f"));
                ADD_FAILURE() << "the interrupt was lost";
            } catch (const plat::HttpError &error) {
                EXPECT_EQ(error.Failure(), plat::HttpFailure::Interrupted) << error.Message().toStdString();
            }
            EXPECT_EQ(Server.Requests().size(), requests);
        }
        if (HasFailure())
            break;
    }
    RecordProperty("EndedThatGet", endedThatGet);
    RecordProperty("EndedTheNext", endedTheNext);
}

TEST_F(HttpClientTest, AStalledTransferFailsAfterTheStallLimit)
{
    Server.AddTrickle("/stalls", Pattern(10), 1, 10s);
    Client.SetStallTimeoutSeconds(1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Client.Get(Url("/stalls")), plat::HttpError);

    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(Events.Errors.size(), 1u);
    EXPECT_TRUE(FolderEntries().isEmpty());
}

} // namespace
