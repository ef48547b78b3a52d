/*
 * Runs the worker against a local HTTP server and checks what it requests, saves, reports, logs
 * and then installs. A test first sets up the server's replies, writes the distribution and makes
 * the worker through Make, then runs it to the end or cancels it on the way, and last reads the
 * server's requests, the folders and the reports that the harness collected. Table tests do this
 * once for each row, so every row resets the server and clears the download folder or takes a
 * fresh state before Make. The last test checks two path helpers without a worker.
 */
#include <algorithm>
#include <chrono>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include "testing/http/HttpTestServer.h"
#include "testing/ibmihost/IbmiHost.h"
#include "testing/signing/signing.h"
#include "testing/zip/zipfixture.h"
#include "engine/tests/WorkerHarness.h"
#include "foundation/ZelWebData.h"
#include "platform/recentdocs/recentdocs.h"
#include "platform/thread/thread.h"
#include "platform/trust/trust.h"
#include "engine/untCompThread.h"

using namespace ztest;
using namespace std::chrono_literals;

namespace {

// Compared word for word with what the worker asked, so a change of the worker's text has to be
// made here too.
const QString kAskAgain = QStringLiteral(
    "The Required Setup Files Have Previously Been Downloaded. Do You Want To Download These Files Again?");

// Repeats the name up to the size and cuts the rest, so Body("notes", 10) is "notesnotes". Each
// name gives its own content, which shows up a file saved under the wrong name. AName must not be
// empty, or the loop would not end.
QByteArray Body(const QByteArray &AName, qsizetype ASize = 50000)
{
    QByteArray body = AName;
    while (body.size() < ASize)
        body += AName;
    return body.left(ASize);
}

// Sets four fields and leaves the others of the item at their defaults. An empty AReference makes
// a manual that is not fetched.
IniItem Item(const char *AName, const char *AType, const QString &AFile, const char *AReference)
{
    IniItem item;
    item.Name = QString::fromUtf8(AName);
    item.Type = QString::fromUtf8(AType);
    item.File = AFile;
    item.Reference = QString::fromUtf8(AReference);
    return item;
}

// A file that cannot be opened gives "<missing>", so that it cannot pass for an empty file in a
// comparison.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files are listed as well, so a partial download left under a dotted name is noticed.
// Folders are not listed, and a folder that does not exist gives an empty list. The order is by
// name, so results can be compared with a fixed list.
QStringList Entries(const QString &AFolder)
{
    return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A download distribution served by a test server: "Setup.ini" with the web record, and the
// worker's download, manual and readme folders (the first not made yet).
class DownloadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Out.isValid());
        plat::SetRecentDocumentsObserver([this](const QString &APath) { Recent << APath; });
    }
    // The observer holds a pointer to this fixture, so it has to go before the fixture does; a
    // later call would write into a destroyed Recent.
    void TearDown() override { plat::SetRecentDocumentsObserver(nullptr); }

    // Writes "Setup.ini", makes the worker and selects every item.
    void Make(const QList<IniItem> &AItems, const QString &AURL, const QString &AFolderFile = QStringLiteral("/files/"))
    {
        // "Setup.ini" has to be written before the harness is made, because the worker knows its
        // items as soon as the harness exists. The "manuals" folder set here is the one on the
        // server and has nothing to do with the local Manuals path.
        TZelWebData web;
        web.SetURL(AURL);
        web.SetFolderFile(AFolderFile);
        web.SetFolderManual(QStringLiteral("manuals"));
        Dist.WriteSetupIni({{QStringLiteral("DownloadFiles"), QStringLiteral("1")}}, AItems, web.AsString());
        H = std::make_unique<WorkerHarness>(Dist.Path());
        for (const auto &comp : H->Worker().CompList())
            comp->Selected = true;
        // As the wizard may give it: with a trailing separator, which goes, and absolute.
        H->Worker().SetDownloadPath(Downloads + QLatin1Char('/'));
        H->Worker().SetManualPath(Manuals);
        H->Worker().SetReadMePath(Readmes);
    }

    // Keeps the order of the log, which lets a test ask for the first or the last error.
    QStringList LogTexts(const QString &AKind) const
    {
        QStringList result;
        for (const LogEntry &entry : H->LogEntries())
            if (entry.Kind == AKind)
                result << entry.Text;
        return result;
    }

    // AStep must match exactly. It separates the reports that move the overall bar from those that
    // only change the text, so one prefix can be checked in two calls.
    QStringList StatusesStartingWith(const QString &APrefix, bool AStep) const
    {
        QStringList result;
        for (const StatusReport &status : H->Statuses)
            if (status.Text.startsWith(APrefix) && status.Step == AStep)
                result << status.Text;
        return result;
    }

    // Counts the reports that move the overall bar without a text, as they come for items that are
    // passed over when the user declines a new download.
    int EmptySteps() const
    {
        return int(std::count_if(H->Statuses.begin(), H->Statuses.end(),
                                 [](const StatusReport &AStatus) { return AStatus.Text.isEmpty() && AStatus.Step; }));
    }

    // Takes only the visible reports with a maximum of 100 that carry this file's name, so a bar
    // with another scale does not mix into the percentages. The order of arrival is kept, which
    // the check for a rising bar needs.
    std::vector<int> PercentsOf(const QString &AFile) const
    {
        std::vector<int> result;
        for (const ProgressReport &progress : H->Progresses)
            if (progress.Text == AFile && progress.Max == 100 && progress.Visible)
                result.push_back(progress.Position);
        return result;
    }

    // Members are destroyed from the last to the first, so the worker in H goes before the folders
    // and the server that it uses. Keep H at the end.
    ztest::HttpServer Server;
    TestDistribution Dist;
    QTemporaryDir Out;
    // Built from Out, which therefore has to be declared first. Neither "downloads" nor "new"
    // exists at the start, so the worker has to make both levels.
    QString Downloads = Out.filePath(QStringLiteral("downloads/new"));
    QString Manuals = Out.filePath(QStringLiteral("manuals"));
    QString Readmes = Out.filePath(QStringLiteral("readme"));
    QStringList Recent;
    std::unique_ptr<WorkerHarness> H;
};

TEST_F(DownloadRun, FetchesEveryChosenFileAndLogsEachOutcome)
{
    // Requests are expected in this order. The IBM i item names its file without an ending and is
    // fetched as "APROD.zip", while the other types are fetched by the name given. "C Missing.exe"
    // is never added to the server, which therefore answers 404.
    Make({Item("A Product", "sysiSeries", "APROD", "APROD"),
          Item("B Viewer", "sysPC", "B Viewer Setup.exe", "VIEWER"),
          Item("C Missing", "sysPC", "C Missing.exe", "MISSING"),
          Item("D Cut", "sysPC", "D Cut.exe", "CUT"),
          Item("E Guide", "sysManual", "E Guide.pdf", "GUIDE"),
          Item("F Local Guide", "sysManual", "F Local.pdf", ""),
          Item("G Notes", "sysReadme", "G Read Me.txt", "NOTES")},
         Server.BaseUrl() + QStringLiteral("/dist/"));
    Dist.WriteFile(QStringLiteral("F Local.pdf"));
    Server.AddFile("/dist//files/APROD.zip", Body("archive"));
    Server.AddFile("/dist//files/B%20Viewer%20Setup.exe", Body("viewer", 300000));
    // The connection drops after 100000 of 300000 bytes, a third of the body, so the bar for this
    // file must stop short of 100.
    Server.AddDroppedBody("/dist//files/D%20Cut.exe", Body("cut", 300000), 100000);
    Server.AddFile("/dist//manuals/E%20Guide.pdf", Body("guide"));
    // A readme comes from the manuals folder of the server, yet it is saved in the readme folder
    // and not with the manuals.
    Server.AddFile("/dist//manuals/G%20Read%20Me.txt", Body("notes", 10));

    ASSERT_TRUE(H->Run());

    // The web address ends in "/", so "//" comes before each folder; blanks are sent as %20.
    EXPECT_EQ(Server.RequestPaths(),
              (QList<QByteArray>{"/dist//files/APROD.zip", "/dist//files/B%20Viewer%20Setup.exe",
                                 "/dist//files/C%20Missing.exe", "/dist//files/D%20Cut.exe",
                                 "/dist//manuals/E%20Guide.pdf", "/dist//manuals/G%20Read%20Me.txt"}));
    for (const ztest::HttpRequest &request : Server.Requests())
        EXPECT_EQ(request.Header("Accept"), "*/*") << request.Path.constData();

    EXPECT_EQ(ReadAll(Downloads + QStringLiteral("/APROD.zip")), Body("archive"));
    EXPECT_EQ(ReadAll(Downloads + QStringLiteral("/B Viewer Setup.exe")), Body("viewer", 300000));
    EXPECT_EQ(ReadAll(Manuals + QStringLiteral("/E Guide.pdf")), Body("guide"));
    EXPECT_EQ(ReadAll(Readmes + QStringLiteral("/G Read Me.txt")), Body("notes", 10));
    // The failed downloads leave nothing, not even a partial file under another name.
    EXPECT_EQ(Entries(Downloads), (QStringList{QStringLiteral("APROD.zip"), QStringLiteral("B Viewer Setup.exe")}));

    for (const char *file : {"APROD.zip", "B Viewer Setup.exe", "E Guide.pdf", "G Read Me.txt"}) {
        SCOPED_TRACE(file);
        const std::vector<int> percents = PercentsOf(QString::fromUtf8(file));
        // Has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
    }
    const std::vector<int> cut = PercentsOf(QStringLiteral("D Cut.exe"));
    // No report at all is accepted too, as the connection may drop before the first one is made.
    EXPECT_TRUE(cut.empty() || cut.back() < 100);

    // The manual without a reference counts in the total but is not fetched.
    EXPECT_EQ(StatusesStartingWith(QStringLiteral("Downloading File"), true),
              (QStringList{"Downloading File 1 of 7", "Downloading File 2 of 7", "Downloading File 3 of 7",
                           "Downloading File 4 of 7"}));
    // The manual and the readme are announced without a step. The numbering runs on from 4, and
    // the readme is 6 and not 7 because the local guide takes no number.
    EXPECT_EQ(StatusesStartingWith(QStringLiteral("Downloading File"), false),
              (QStringList{"Downloading File 5 of 7", "Downloading File 6 of 7"}));
    EXPECT_EQ(StatusesStartingWith(QStringLiteral("Error Downloading"), false),
              (QStringList{"Error Downloading C Missing.exe", "Error Downloading D Cut.exe"}));

    const QString base = Server.BaseUrl() + QStringLiteral("/dist/");
    QStringList downloadedOK;
    for (const QString &text : LogTexts(QStringLiteral("Information")))
        if (text.contains(QStringLiteral("Downloaded OK")))
            downloadedOK << text;
    // The address is logged as it was sent, with "%20" and the double slash from base, while the
    // local path keeps its blanks.
    EXPECT_EQ(downloadedOK,
              (QStringList{base + "/files/APROD.zip Downloaded OK To " + Downloads + "/APROD.zip",
                           base + "/files/B%20Viewer%20Setup.exe Downloaded OK To " + Downloads + "/B Viewer Setup.exe",
                           base + "/manuals/E%20Guide.pdf Downloaded OK To " + Manuals + "/E Guide.pdf",
                           base + "/manuals/G%20Read%20Me.txt Downloaded OK To " + Readmes + "/G Read Me.txt"}));
    const QStringList errors = LogTexts(QStringLiteral("Error"));
    EXPECT_TRUE(errors.contains(QStringLiteral("Error Downloading %1/files/C%20Missing.exe [404: Not Found]").arg(base)))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("HTTP 404 Not Found")));
    // A body cut short brings no HTTP error status, so the code is 0. The text after it comes from
    // the transfer and is left open here.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const QString &AText) {
        return AText.startsWith(QStringLiteral("Error Downloading %1/files/D%20Cut.exe [0: ").arg(base));
    }));
    EXPECT_TRUE(Recent.contains(Manuals + QStringLiteral("/E Guide.pdf")));
    EXPECT_TRUE(Recent.contains(Readmes + QStringLiteral("/G Read Me.txt")));
}

// A cancel while a file trickles in, between two of its pieces: the wizard's way (StopDownload,
// then Terminate) and the closing form's way (Terminate alone). It ends the download at once,
// though nothing arrives that would wake the transfer.
TEST_F(DownloadRun, ACancelEndsTheRunningDownloadAndFetchesNothingMore)
{
    struct Row {
        const char *Name;
        bool StopDownloadFirst;
    };
    for (const Row row : {Row{"StopDownload then Terminate", true}, Row{"Terminate alone", false}}) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        Make({Item("A Slow", "sysPC", "A Slow.exe", "SLOW"), Item("B Later", "sysPC", "B Later.exe", "LATER")},
             Server.BaseUrl());
        // Sends 100 bytes at a time with five seconds between the pieces. A worker that noticed
        // the cancel only when the next piece came would be far over the limit of 500 ms checked
        // below.
        Server.AddTrickle("/files/A%20Slow.exe", Body("slow", 100000), 100, 5s);
        Server.AddFile("/files/B%20Later.exe", Body("later"));

        // Started without waiting for the end, because this thread has to serve the worker's
        // reports and then cancel in the middle of the transfer. The first progress report for the
        // file shows that the transfer is under way.
        H->Worker().Start();
        ASSERT_TRUE(plat::MainThreadQueue::ServeUntil([&] { return !PercentsOf(QStringLiteral("A Slow.exe")).empty(); },
                                                      10s));
        // Well into the pause after the first piece.
        plat::MainThreadQueue::ServeUntil([] { return false; }, 300ms);
        const auto start = std::chrono::steady_clock::now();
        if (row.StopDownloadFirst)
            H->Worker().StopDownload();
        H->Worker().Terminate();
        ASSERT_TRUE(H->Worker().WaitFor(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

        EXPECT_EQ(Server.RequestPaths(), QList<QByteArray>{"/files/A%20Slow.exe"});
        EXPECT_TRUE(Entries(Downloads).isEmpty());
        // A cancelled run does not report an end at all, neither success nor failure.
        EXPECT_TRUE(H->Finished.empty());
        // The file that was cut off still gets its error status. The second file gets none, as it
        // was never begun.
        EXPECT_EQ(StatusesStartingWith(QStringLiteral("Error Downloading"), false),
                  QStringList{QStringLiteral("Error Downloading A Slow.exe")});
        EXPECT_TRUE(H->Launcher->Started.isEmpty());
        // The worker goes before the next row resets the server under it.
        H.reset();
    }
}

// The question comes only when every chosen file is already there.
TEST_F(DownloadRun, AsksBeforeFetchingAgainOnlyWhenEveryFileIsPresent)
{
    struct Row {
        const char *Name;
        bool AllPresent;
        bool Answer;
        bool Asked;
        bool Fetched;
    };
    // In the last row the answer would be No, so the files can arrive only if the question was not
    // asked.
    const Row rows[] = {
        {"all present, answer No", true, false, true, false},
        {"all present, answer Yes", true, true, true, true},
        {"one missing", false, false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        // The temporary folder is removed with all that the row before left in it and made again
        // at the same path, so Downloads, Manuals and Readmes stay valid.
        QDir(Out.path()).removeRecursively();
        QDir().mkpath(Out.path());
        Make({Item("A Viewer", "sysPC", "A Viewer.exe", "VIEWER"),
              Item("B Tool", "sysPC", "B Tool.exe", "TOOL"),
              Item("C Guide", "sysManual", "C Guide.pdf", "GUIDE"),
              Item("D Local", "sysManual", "D Local.pdf", ""),
              Item("E Notes", "sysReadme", "E Notes.txt", "NOTES")},
             Server.BaseUrl());
        Dist.WriteFile(QStringLiteral("D Local.pdf"));
        QDir().mkpath(Downloads);
        QDir().mkpath(Manuals);
        QDir().mkpath(Readmes);
        for (const QString &path : {Downloads + "/A Viewer.exe", Downloads + "/B Tool.exe", Manuals + "/C Guide.pdf",
                                    Manuals + "/D Local.pdf", Readmes + "/E Notes.txt"}) {
            // Leaves out one file of five, which must be enough to suppress the question.
            if (!row.AllPresent && path.endsWith(QStringLiteral("B Tool.exe")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old copy");
        }
        Server.AddFile("/files/A%20Viewer.exe", Body("viewer"));
        Server.AddFile("/files/B%20Tool.exe", Body("tool"));
        Server.AddFile("/manuals/C%20Guide.pdf", Body("guide"));
        Server.AddFile("/manuals/E%20Notes.txt", Body("notes"));
        H->Question->Answer = row.Answer;

        ASSERT_TRUE(H->Run());

        // One question covers all the files; it does not come again for each of them.
        EXPECT_EQ(H->Question->Asked, row.Asked ? QStringList{kAskAgain} : QStringList{});
        if (row.Fetched) {
            // "D Local.pdf" is not requested even after a Yes, since it has no reference.
            EXPECT_EQ(Server.RequestPaths(), (QList<QByteArray>{"/files/A%20Viewer.exe", "/files/B%20Tool.exe",
                                                                "/manuals/C%20Guide.pdf", "/manuals/E%20Notes.txt"}));
            EXPECT_EQ(ReadAll(Downloads + "/A Viewer.exe"), Body("viewer"));
            EXPECT_EQ(ReadAll(Manuals + "/C Guide.pdf"), Body("guide"));
            EXPECT_EQ(EmptySteps(), 0);
        } else {
            // A No must keep the worker from the server altogether. The five empty steps expected
            // below include the local manual, so that the bar gets as far as it does in a run with
            // downloads.
            EXPECT_TRUE(Server.Requests().empty());
            EXPECT_EQ(ReadAll(Downloads + "/A Viewer.exe"), "old copy");
            // The overall bar still moves once for each counted item.
            EXPECT_EQ(EmptySteps(), 5);
        }
        H.reset();
    }
}

// What comes from "Setup.ini" is outside input: the address and the names are checked and
// encoded, and a password in the address never reaches the log, whatever it holds.
TEST_F(DownloadRun, OutsideAddressesAndNamesAreHandledSafely)
{
    struct Row {
        const char *Name;
        QString URL;
        const char *File;
        QList<QByteArray> Requests;
        const char *Saved;     // empty: nothing saved
        QString LoggedAddress; // the address as the log names it; empty: not looked at
    };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
    const QString plain = "http://" + host + "/dist/files/a.exe";
    // What the log names when the address cannot be read: nothing of it.
    const QString unreadable = QStringLiteral("(unreadable address)");
    // In the rows with "/", "?" and "#" the mark ends the host part of the address early:
    // "zeluser:ab/S3cr3tPW@..." leaves "zeluser:ab", where "ab" would have to be a port number.
    // Such an address cannot be read, so no request may go out. In the last row "#" becomes "%23",
    // "?" becomes "%3F" and the two UTF-8 bytes of the accented letter become "%C3%A9", while the
    // file is saved under its plain name.
    const Row rows[] = {
        {"user and password in the address", "http://user:secret@" + host + "/dist", "a.exe", {"/dist/files/a.exe"},
         "a.exe", plain},
        // Such an address is malformed, but the password in it is still a password.
        {"a password with \"/\"", "http://zeluser:ab/S3cr3tPW@" + host + "/dist", "a.exe", {}, "", unreadable},
        {"a password with \"?\"", "http://zeluser:ab?S3cr3tPW@" + host + "/dist", "a.exe", {}, "", unreadable},
        {"a password with \"#\"", "http://zeluser:ab#S3cr3tPW@" + host + "/dist", "a.exe", {}, "", unreadable},
        {"a password with \"@\"", "http://zeluser:ab@S3cr3tPW@" + host + "/dist", "a.exe", {}, "", unreadable},
        {"user and password without a scheme", "zeluser:S3cr3tPW@" + host + "/dist", "a.exe", {"/dist/files/a.exe"},
         "a.exe", plain},
        {"an \"@\" in the file name is no password", "http://user:secret@" + host + "/dist", "a@2x.exe",
         {"/dist/files/a@2x.exe"}, "a@2x.exe", "http://" + host + "/dist/files/a@2x.exe"},
        {"an address that is not http", "ftp://" + host + "/dist", "a.exe", {}, "", QString()},
        {"an address without a scheme is http", host + "/dist", "a.exe", {"/dist/files/a.exe"}, "a.exe", QString()},
        {"a name that leads out of the folder", "http://" + host + "/dist", "../a.exe", {}, "", QString()},
        {"characters that would end the path", "http://" + host + "/dist", "Setup #1?\xc3\xa9.exe",
         {"/dist/files/Setup%20%231%3F%C3%A9.exe"}, "Setup #1?\xc3\xa9.exe", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        QDir(Out.path()).removeRecursively();
        QDir().mkpath(Out.path());
        // The folder is given without slashes here, so the worker has to add them: "/dist",
        // "files" and "a.exe" make "/dist/files/a.exe".
        Make({Item("A", "sysPC", QString::fromUtf8(row.File), "REF")}, row.URL, QStringLiteral("files"));
        // Rows that expect no request add nothing to the server.
        for (const QByteArray &path : row.Requests)
            Server.AddFile(path, "payload");

        ASSERT_TRUE(H->Run());

        EXPECT_EQ(Server.RequestPaths(), row.Requests);
        const QString saved = QString::fromUtf8(row.Saved);
        EXPECT_EQ(Entries(Downloads), saved.isEmpty() ? QStringList{} : QStringList{saved});
        EXPECT_EQ(Entries(Out.path()), QStringList{});
        // The whole log is searched, not only the errors, because the address is also named when a
        // download succeeds.
        const QString log = H->Worker().Log().join('\n');
        EXPECT_FALSE(log.contains(QStringLiteral("secret")) || log.contains(QStringLiteral("S3cr3tPW")))
            << log.toStdString();
        if (saved.isEmpty()) {
            EXPECT_EQ(StatusesStartingWith(QStringLiteral("Error Downloading"), false).size(), 1);
            if (!row.LoggedAddress.isEmpty()) {
                // The " [" has to follow the address directly, so nothing more of the address can
                // stand between them.
                EXPECT_EQ(LogTexts(QStringLiteral("Error")).filter("Error Downloading " + row.LoggedAddress + " [").size(), 1)
                    << log.toStdString();
            }
        } else {
            const QStringList done = LogTexts(QStringLiteral("Information")).filter(QStringLiteral("Downloaded OK"));
            // Guards the access to done[0] below.
            ASSERT_EQ(done.size(), 1);
            if (!row.LoggedAddress.isEmpty()) {
                EXPECT_TRUE(done[0].startsWith(row.LoggedAddress + " Downloaded OK To ")) << done[0].toStdString();
            }
        }
        H.reset();
    }
}

// The request and the log line come from one reading of the address: the log names the host that
// the request went to and holds no piece of the password, however the password was written.
TEST_F(DownloadRun, TheAddressLoggedIsTheAddressFetched)
{
    struct Row {
        const char *Name;
        QString URL;
        QByteArray Path;        // of the request
        QByteArray Credentials; // the user name and password that the request carried
        QString Logged;
        QStringList Secrets; // pieces of the password as it was read
    };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
    // In the first row "%40", "%2F", "%3F" and "%23" stand for "@", "/", "?" and "#". The password
    // is looked for in the five pieces between these marks, so a part of it in the log is found
    // even if the rest was cut off or still encoded.
    const Row rows[] = {
        {"a password with \"@\", \"/\", \"?\" and \"#\" percent-encoded",
         "http://zeluser:Kq9z%40Rw7y%2FPt3x%3FHs5v%23Lm2n@" + host + "/dist", "/dist/files/a.exe",
         "zeluser:Kq9z@Rw7y/Pt3x?Hs5v#Lm2n", "http://" + host + "/dist/files/a.exe",
         {"Kq9z", "Rw7y", "Pt3x", "Hs5v", "Lm2n"}},
        // Meant as the password "S3cr@<host>/Pw0rd" for files.example.com, it is read as the
        // password "S3cr" for the test server, the rest of it path.
        {"a password with \"@\" and \"/\" as they are", "http://zeluser:S3cr@" + host + "/Pw0rd@files.example.com/dist",
         "/Pw0rd@files.example.com/dist/files/a.exe", "zeluser:S3cr",
         "http://" + host + "/Pw0rd@files.example.com/dist/files/a.exe", {"S3cr"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        QDir(Downloads).removeRecursively();
        Make({Item("A", "sysPC", QStringLiteral("a.exe"), "REF")}, row.URL, QStringLiteral("files"));
        Server.AddFile(row.Path, "payload");

        ASSERT_TRUE(H->Run());

        EXPECT_EQ(Server.RequestPaths(), QList<QByteArray>{row.Path});
        ASSERT_EQ(Server.Requests().size(), 1u);
        // Basic authentication sends the Base64 form of "user:password" after decoding, so
        // "Kq9z%40Rw7y" in the address counts as "Kq9z@Rw7y" here.
        EXPECT_EQ(Server.Requests()[0].Header("Authorization"), "Basic " + row.Credentials.toBase64());
        EXPECT_EQ(ReadAll(Downloads + QStringLiteral("/a.exe")), "payload");
        EXPECT_EQ(LogTexts(QStringLiteral("Information")).filter(QStringLiteral("Downloaded OK")),
                  QStringList{row.Logged + " Downloaded OK To " + Downloads + "/a.exe"});
        const QString log = H->Worker().Log().join('\n');
        for (const QString &secret : row.Secrets)
            EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        H.reset();
    }
}

// A copy already there is replaced only by a complete new one: a download that fails or is
// cancelled leaves it as it was.
TEST_F(DownloadRun, OnlyACompleteDownloadReplacesTheCopyThatWasThere)
{
    enum class Reply { Whole, NotFound, CutShort, Cancelled };
    struct Row {
        const char *Name;
        Reply How;
    };
    const Row rows[] = {
        {"a complete download", Reply::Whole},
        {"not found", Reply::NotFound},
        {"a body cut short", Reply::CutShort},
        {"a cancel", Reply::Cancelled},
    };
    const QByteArray path = "/files/A%20Viewer.exe";
    const QByteArray fresh = Body("fresh", 100000);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        QDir(Downloads).removeRecursively();
        Make({Item("A Viewer", "sysPC", QStringLiteral("A Viewer.exe"), "VIEWER")}, Server.BaseUrl());
        const QString copy = Downloads + QStringLiteral("/A Viewer.exe");
        QDir().mkpath(Downloads);
        QFile old(copy);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old copy");
        // Closed before the run, so that the old content is really on the disk when the worker
        // looks at it.
        old.close();
        // For NotFound nothing is added, and the server answers 404 by itself.
        if (row.How == Reply::Whole)
            Server.AddFile(path, fresh);
        else if (row.How == Reply::CutShort)
            Server.AddDroppedBody(path, fresh, 30000);
        else if (row.How == Reply::Cancelled)
            Server.AddTrickle(path, fresh, 100, 50ms);

        // At 100 bytes every 50 ms the 100000 bytes would take 1000 pieces, or about 50 seconds,
        // so the cancel surely falls within the transfer.
        if (row.How == Reply::Cancelled) {
            H->Worker().Start();
            ASSERT_TRUE(plat::MainThreadQueue::ServeUntil(
                [&] { return !PercentsOf(QStringLiteral("A Viewer.exe")).empty(); }, 10s));
            ASSERT_TRUE(H->Cancel());
        } else {
            ASSERT_TRUE(H->Run());
        }

        // Every chosen file was there, and the answer was to download again.
        EXPECT_EQ(H->Question->Asked, QStringList{kAskAgain});
        EXPECT_EQ(Server.RequestPaths(), QList<QByteArray>{path});
        EXPECT_EQ(ReadAll(copy), row.How == Reply::Whole ? fresh : QByteArray("old copy"));
        // The one entry also shows that no partial file was left beside the copy.
        EXPECT_EQ(Entries(Downloads), QStringList{QStringLiteral("A Viewer.exe")});
        H.reset();
    }
}

// A download that fails keeps the copy that was there, but this run does not install it: the
// archive is neither extracted nor sent to the host, the setup program is not started, and the
// run fails. Declining to download again installs from the copies that are there.
TEST_F(DownloadRun, AFailedDownloadKeepsTheEarlierCopyButDoesNotInstallIt)
{
    enum class Reply { DeclinedAgain, NotFound, ServerError, CutShort, RedirectLoop, RedirectToFile };
    struct Row {
        const char *Name;
        Reply How;
        bool IBMi; // else a PC item
    };
    const Row rows[] = {
        {"IBM i, not found", Reply::NotFound, true},
        {"IBM i, server error", Reply::ServerError, true},
        {"IBM i, body cut short", Reply::CutShort, true},
        {"IBM i, redirect loop", Reply::RedirectLoop, true},
        {"IBM i, redirect to file:", Reply::RedirectToFile, true},
        {"IBM i, answer No", Reply::DeclinedAgain, true},
        {"PC, not found", Reply::NotFound, false},
        {"PC, server error", Reply::ServerError, false},
        {"PC, body cut short", Reply::CutShort, false},
        {"PC, redirect loop", Reply::RedirectLoop, false},
        {"PC, redirect to file:", Reply::RedirectToFile, false},
        {"PC, answer No", Reply::DeclinedAgain, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        QDir(Out.path()).removeRecursively();
        QDir().mkpath(Downloads);
        // A new host for each row, so the connections counted below belong to this row alone.
        IbmiHost host;
        // The IBM i item is the save file that the host restores from.
        const QString file = row.IBMi ? QStringLiteral("INSTALL.zip") : QStringLiteral("A Viewer.sh");
        Make({row.IBMi ? Item("Install Objects", "sysiSeries", QStringLiteral("INSTALL"), "INSTALL")
                       : Item("A Viewer", "sysPC", file, "VIEWER")},
             Server.BaseUrl());
        // The host can be reached with these settings in every row. That gives the count of zero
        // connections its meaning: the worker did not try, rather than tried and failed.
        TCompThread &w = H->Worker();
        w.SetHost(QStringLiteral("127.0.0.1"));
        w.SetPort(host.Port());
        w.SetUserName(QStringLiteral("ZELUSER"));
        w.SetPassword(QStringLiteral("zelpass"));
        w.SetTimeout(10);
        const QString copy = Downloads + QLatin1Char('/') + file;
        if (row.IBMi) {
            // The save file inside the archive has its own content, so the upload seen by the host
            // proves that this very copy was extracted and sent.
            ztest::WriteZip(copy, {{QStringLiteral("INSTALL"), QByteArray("earlier save file")}});
        } else {
            // The block closes the file before its content is read back into earlier.
            QFile setup(copy);
            ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
            setup.write("earlier setup");
        }
        const QByteArray earlier = ReadAll(copy);
        const QByteArray path = "/files/" + QUrl::toPercentEncoding(file);
        // DeclinedAgain needs no reply because no request may come, and NotFound relies on the
        // server's own 404.
        switch (row.How) {
        case Reply::DeclinedAgain:
        case Reply::NotFound:
            break;
        case Reply::ServerError:
            Server.AddStatus(path, 500, "try later");
            break;
        case Reply::CutShort:
            Server.AddDroppedBody(path, Body("fresh", 100000), 30000);
            break;
        case Reply::RedirectLoop:
            // The address redirects to itself, so the download ends only because the number of
            // redirects is limited.
            Server.AddRedirect(path, path);
            break;
        case Reply::RedirectToFile:
            // If this were followed, a file of the local machine would be saved as if it had been
            // downloaded.
            Server.AddRedirect(path, "file:///etc/passwd");
            break;
        }
        H->Question->Answer = row.How != Reply::DeclinedAgain;

        ASSERT_TRUE(H->Run());

        EXPECT_EQ(H->Question->Asked, QStringList{kAskAgain});
        EXPECT_EQ(ReadAll(copy), earlier);
        // Gathers the uploads of all connections as "target=content", so one comparison covers the
        // place, the bytes and the number of them.
        const QStringList uploads = [&] {
            QStringList result;
            for (const ConnectionRecord &connection : host.Connections())
                for (const UploadRecord &upload : connection.Uploads)
                    result << upload.Target + QLatin1Char('=') + QString::fromUtf8(upload.Bytes);
            return result;
        }();
        // A No is not a failure: the earlier copy is installed, by an upload for the IBM i item
        // and by a start for the PC item.
        if (row.How == Reply::DeclinedAgain) {
            EXPECT_TRUE(Server.Requests().empty());
            EXPECT_EQ(H->Finished, std::vector<bool>{true});
            EXPECT_EQ(uploads, row.IBMi ? QStringList{QStringLiteral("ZELINST/INSTALL=earlier save file")} : QStringList{});
            EXPECT_EQ(H->Launcher->Started, row.IBMi ? QStringList{} : QStringList{copy});
        } else {
            // Only the first request is compared, as a redirect loop asks for the same path again.
            // value(0) gives an empty path when there was no request, so the check fails without
            // reading past the end.
            EXPECT_EQ(Server.RequestPaths().value(0), path);
            EXPECT_EQ(H->Finished, std::vector<bool>{false});
            EXPECT_EQ(Entries(Downloads), QStringList{file});
            EXPECT_EQ(host.ConnectionCount(), 0);
            EXPECT_TRUE(H->Launcher->Started.isEmpty());
            EXPECT_EQ(StatusesStartingWith(QStringLiteral("Error Downloading"), false),
                      QStringList{"Error Downloading " + file});
            const QString kept =
                row.IBMi ? QStringLiteral("Error Extracting Zip File \"%1\" [Not Downloaded, Earlier Copy Kept But Not Used]")
                               .arg(copy)
                         : QStringLiteral("Setup File For A Viewer Not Downloaded, Earlier Copy Kept But Not Used [%1]")
                               .arg(copy);
            // The failed download first, with its address; last, the copy that was kept and not used.
            const QStringList errors = LogTexts(QStringLiteral("Error"));
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_TRUE(errors.first().startsWith("Error Downloading " + Server.BaseUrl() + QString::fromLatin1(path) + " ["))
                << errors.join('\n').toStdString();
            EXPECT_EQ(errors.last(), kept);
        }
        H.reset();
    }
}

// Starts nothing; a process results when the system would let the file be run. The signed test
// program is a Windows program, which this system cannot run itself.
class ExecutableProbe : public TProcessLauncher {
public:
    // Checks the right to execute for the user running the test and returns a made-up handle, 1 if
    // it is there and 0 if not. A downloaded file without that right thus counts as one that did
    // not start.
    THandle Start(const QString &AFile) override
    {
        Started << AFile;
        return ::access(QFile::encodeName(AFile).constData(), X_OK) == 0 ? THandle(1) : THandle(0);
    }
    // There is no process behind the handle, so it is not used, and the program counts as ended
    // with exit code 0.
    bool WaitAndClose(THandle, int &AExitCode) override
    {
        AExitCode = 0;
        return true;
    }

    QStringList Started;
};

// Download, signature check and launch of a PC setup together: what passes the check can be started.
TEST_F(DownloadRun, ADownloadedSetupThatPassesTheCheckCanBeStarted)
{
    QTemporaryDir keys;
    ztest::TestAuthority authority(keys.filePath(QStringLiteral("authority")), QStringLiteral("Zelcora"));
    ASSERT_EQ(authority.Error(), QString());
    const QString signedProgram = keys.filePath(QStringLiteral("signed.exe"));
    ASSERT_TRUE(authority.Sign(ztest::TinyProgram(), signedProgram)) << authority.Error().toStdString();
    QFile program(signedProgram);
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray signedBytes = program.readAll();
    // This setting holds for the whole process and not just for one worker, so the end of the test
    // sets it again.
    plat::SetTrustedCertificatesFile(authority.CertificateFile());
    const QString journal = Out.filePath(QStringLiteral("journal.txt"));
    // Each run of the script adds a line, so a journal of exactly "ran\n" means that it ran once.
    const QByteArray script = QStringLiteral("#!/bin/sh\necho ran >> '%1'\n").arg(journal).toUtf8();

    enum class Served { Whole, Part };
    struct Row {
        const char *Name;
        const char *File;
        QByteArray Body;
        Served How;
        bool RealCheck; // else a check that trusts everything, and the real launcher
        bool Finished;
    };
    const Row rows[] = {
        {"a setup script that the check lets through runs", "setup.sh", script, Served::Whole, false, true},
        {"a part of a setup (206) is neither kept nor started", "setup.sh", script, Served::Part, false, false},
        {"a signed program passes the real check and may be started", "setup.exe", signedBytes, Served::Whole, true,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.Reset();
        QFile::remove(journal);
        QDir(Downloads).removeRecursively();
        Make({Item("A Viewer", "sysPC", QString::fromUtf8(row.File), "VIEWER")}, Server.BaseUrl());
        const QByteArray path = "/files/" + QByteArray(row.File);
        // The partial reply carries the complete script, so only the status 206 tells the worker
        // that it must not keep the file.
        if (row.How == Served::Whole)
            Server.AddFile(path, row.Body);
        else
            Server.AddStatus(path, 206, row.Body);
        // Only looks at the launcher, which the worker owns after the move. It may be used until H
        // is reset.
        ExecutableProbe *probe = nullptr;
        if (row.RealCheck) {
            auto launcher = std::make_unique<ExecutableProbe>();
            probe = launcher.get();
            H->Worker().SetLauncher(std::move(launcher));
            H->Worker().SetSignatureCheck(std::make_unique<TSignatureCheck>());
            // The harness's own check has just been replaced, so its pointer must not be used any
            // more. The checks below read H->Signature only in rows without a probe.
            H->Signature = nullptr;
        } else {
            // The script can run on this system, so these rows start it as a real process.
            H->Worker().SetLauncher(std::make_unique<TProcessLauncher>());
        }
        // Both branches replaced the harness's launcher, so this pointer is no longer valid in any
        // row.
        H->Launcher = nullptr;

        ASSERT_TRUE(H->Run());

        const QString setup = Downloads + QLatin1Char('/') + QString::fromUtf8(row.File);
        EXPECT_EQ(H->Finished, std::vector<bool>{row.Finished});
        if (row.How == Served::Part) {
            EXPECT_TRUE(Entries(Downloads).isEmpty());
            EXPECT_FALSE(QFile::exists(journal));
        } else {
            EXPECT_EQ(ReadAll(setup), row.Body);
        }
        if (probe) {
            EXPECT_EQ(probe->Started, QStringList{setup});
        } else if (row.Finished) {
            // The journal shows that the script really ran, and the recorded check that its path
            // was looked at exactly once.
            EXPECT_EQ(ReadAll(journal), "ran\n");
            EXPECT_EQ(H->Signature->Checked, QStringList{setup});
        }
        H.reset();
    }
    plat::SetTrustedCertificatesFile(QString());
}

TEST(CompThreadDownload, StripSlashesAndEncodeSpaces)
{
    struct Row {
        const char *Input;
        const char *Stripped;
        const char *Encoded;
    };
    // At most one slash goes from each end, so "//files//" becomes "/files/", and a lone "/"
    // becomes empty. Only blanks are encoded: "%" stays as it is, so "%20" does not turn into
    // "%2520", and "#", "?" and letters outside ASCII are left alone too.
    const Row rows[] = {
        {"", "", ""},
        {"/", "", "/"},
        {"//", "", "//"},
        {"/files/", "files", "/files/"},
        {"//files//", "/files/", "//files//"},
        {"a/b", "a/b", "a/b"},
        {"/My Setup.exe", "My Setup.exe", "/My%20Setup.exe"},
        {"  two  blanks ", "  two  blanks ", "%20%20two%20%20blanks%20"},
        {"a%20b #?\xc3\xa9", "a%20b #?\xc3\xa9", "a%20b%20#?\xc3\xa9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Input);
        const QString input = QString::fromUtf8(row.Input);
        EXPECT_EQ(StripSlashes(input), QString::fromUtf8(row.Stripped));
        EXPECT_EQ(EncodeSpaces(input), QString::fromUtf8(row.Encoded));
    }
}

} // namespace
