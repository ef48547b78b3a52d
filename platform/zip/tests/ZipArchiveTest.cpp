#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <execinfo.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tempfile/tempfile.h"
#include "platform/zip/ziparchive.h"
#include "platform/zip/tests/ZipTestSupport.h"
#include "testing/zip/zipfixture.h"

using ztest::DeflatedZeros;
using ztest::Noise;
using ztest::ReadAll;
using ztest::StoredEntry;
using ztest::Tree;
using ztest::ZipEntry;
using Clock = std::chrono::steady_clock;

void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        ASSERT_TRUE(QDir(FTemp.path()).mkpath(QStringLiteral("target")));
    }

    QString Path(const QString &AName) const { return FTemp.filePath(AName); }
    QString Target() const { return Path(QStringLiteral("target")); }

    // An empty target again, holding "old" in AOldFile when it is given.
    void FreshTarget(const QString &AOldFile = {})
    {
        QDir(Target()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Target()));
        if (AOldFile.isEmpty())
            return;
        QFile old(Target() + "/" + AOldFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    // Extracts a.zip into the target, or into AFolder; returns the error text or empty.
    QString ExtractArchive(const QString &AFolder = {})
    {
        plat::ZipArchive archive;
        archive.SetHelperThreads(FHelpers);
        try {
            archive.Open(Path(QStringLiteral("a.zip")));
            archive.ExtractAll(AFolder.isEmpty() ? Target() : AFolder);
        } catch (const plat::ZipError &e) {
            return e.Message();
        }
        return {};
    }

    // Writes the archive and extracts it.
    QString Extract(const std::vector<ZipEntry> &AEntries)
    {
        ztest::WriteZip(Path(QStringLiteral("a.zip")), AEntries);
        return ExtractArchive();
    }

    QTemporaryDir FTemp;
    // Threads for large entries besides the caller's; tests of those threads set them, so that
    // they are there on a machine of one processor too.
    int FHelpers = -1;
};

TEST_F(ZipArchiveTest, ExtractsEntriesWithTheirSubFolders)
{
    const QByteArray big = Noise(3 * 1024 * 1024 + 17);  // many chunks, not a multiple of one
    const QString error = Extract({
        {QStringLiteral("stored.bin"), QByteArray("stored bytes"), ZipEntry::File, false},
        {QStringLiteral("deflated.txt"), QByteArray(5000, 'z'), ZipEntry::File, true},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("sub/deeper/big.bin"), big},
        {QStringLiteral("win\\style\\name.txt"), QByteArray("backslashes")},
        {QStringLiteral("./dot/x.txt"), QByteArray("x")},
        {QStringLiteral("only/folder"), {}, ZipEntry::Folder},
    });
    ASSERT_EQ(error, QString());
    EXPECT_EQ(Tree(Target()), QStringList({"deflated.txt", "dot", "dot/x.txt", "empty.txt", "only", "only/folder",
                                           "stored.bin", "sub", "sub/deeper", "sub/deeper/big.bin", "win",
                                           "win/style", "win/style/name.txt"}));
    EXPECT_EQ(ReadAll(Target() + "/stored.bin"), QByteArray("stored bytes"));
    EXPECT_EQ(ReadAll(Target() + "/deflated.txt"), QByteArray(5000, 'z'));
    EXPECT_EQ(ReadAll(Target() + "/empty.txt"), QByteArray());
    EXPECT_EQ(ReadAll(Target() + "/sub/deeper/big.bin"), big);
    EXPECT_EQ(ReadAll(Target() + "/win/style/name.txt"), QByteArray("backslashes"));
}

// Two names of one file: the later entry wins, in a folder that the extraction makes as in one
// that was there.
TEST_F(ZipArchiveTest, OfTwoEntriesOfOneFileTheLaterWins)
{
    ASSERT_TRUE(QDir(Target()).mkpath("old"));
    ASSERT_EQ(Extract({{"new/x.txt", "first"}, {"new\\x.txt", "second"}, {"old/y.txt", "first"}, {"old\\y.txt", "second"}}),
              QString());
    EXPECT_EQ(ReadAll(Target() + "/new/x.txt"), QByteArray("second"));
    EXPECT_EQ(ReadAll(Target() + "/old/y.txt"), QByteArray("second"));
    EXPECT_EQ(Tree(Target()), QStringList({"new", "new/x.txt", "old", "old/y.txt"}));
}

TEST_F(ZipArchiveTest, ReplacesExistingFilesAndLinksWithoutFollowingThem)
{
    QFile::remove(Path("outside.txt"));
    {
        QFile outside(Path("outside.txt"));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("keep me");
        QFile old(Target() + "/old.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer");
    }
    ASSERT_TRUE(QFile::link(Path("outside.txt"), Target() + "/link.txt"));

    ASSERT_EQ(Extract({{"old.txt", "new"}, {"link.txt", "from the archive"}}), QString());
    EXPECT_EQ(ReadAll(Target() + "/old.txt"), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(Target() + "/link.txt").isSymLink());
    EXPECT_EQ(ReadAll(Target() + "/link.txt"), QByteArray("from the archive"));
    EXPECT_EQ(ReadAll(Path("outside.txt")), QByteArray("keep me"));
}

struct RejectedCase {
    const char *Fault;
    ZipEntry Entry;
    const char *Message;
};

class ZipRejectTest : public ZipArchiveTest, public ::testing::WithParamInterface<RejectedCase> {};

// Each archive starts with a good entry: a refused entry stops the archive before anything is
// written, inside the target or out of it.
TEST_P(ZipRejectTest, WritesNothing)
{
    const RejectedCase &c = GetParam();
    const QString error = Extract({{"good.txt", "good"}, c.Entry});
    EXPECT_EQ(error, QString::fromUtf8(c.Message));
    EXPECT_EQ(Tree(Target()), QStringList());
    EXPECT_EQ(Tree(FTemp.path()), QStringList({"a.zip", "target"}));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ZipRejectTest,
    ::testing::Values(
        RejectedCase{"ParentSlash", {"../evil", "x"}, "Entry '../evil' Lies Outside The Destination Folder"},
        RejectedCase{"ParentBackslash", {"..\\evil", "x"}, "Entry '..\\evil' Lies Outside The Destination Folder"},
        RejectedCase{"ParentInside", {"sub/../../evil", "x"}, "Entry 'sub/../../evil' Lies Outside The Destination Folder"},
        RejectedCase{"ParentFolder", {"..", {}, ZipEntry::Folder}, "Entry '../' Lies Outside The Destination Folder"},
        RejectedCase{"Absolute", {"/abs/evil", "x"}, "Entry '/abs/evil' Lies Outside The Destination Folder"},
        RejectedCase{"AbsoluteBackslash", {"\\abs\\evil", "x"}, "Entry '\\abs\\evil' Lies Outside The Destination Folder"},
        RejectedCase{"DrivePrefix", {"C:evil", "x"}, "Entry 'C:evil' Lies Outside The Destination Folder"},
        RejectedCase{"Link", {"evil", "/etc/passwd", ZipEntry::Link}, "Entry 'evil' Is A Link"}),
    [](const ::testing::TestParamInfo<RejectedCase> &AInfo) { return std::string(AInfo.param.Fault); });

TEST_F(ZipArchiveTest, DoesNotEnterAFolderThatIsALink)
{
    ASSERT_TRUE(QDir(FTemp.path()).mkpath("elsewhere"));
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Target() + "/sub"));
    EXPECT_EQ(Extract({{"sub/evil", "x"}}), QStringLiteral("Entry 'sub/evil' Lies Outside The Destination Folder"));
    EXPECT_EQ(Tree(Path("elsewhere")), QStringList());
}

TEST_F(ZipArchiveTest, CorruptCrcFailsAndLeavesNoFile)
{
    for (const bool deflated : {false, true}) {
        SCOPED_TRACE(deflated ? "deflated" : "stored");
        ZipEntry bad{"bad.bin", Noise(600 * 1024), ZipEntry::File, deflated, true};
        EXPECT_EQ(Extract({{"good.txt", "good"}, bad}), QStringLiteral("Entry 'bad.bin': CRC error"));
        EXPECT_EQ(Tree(Target()), QStringList());
    }
}

// A refused archive leaves the target as it was: nothing new, nothing half-written, no
// temporary file, and the old file that it would have replaced untouched.
TEST_F(ZipArchiveTest, ARefusedArchiveLeavesNothingBehind)
{
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    std::vector<ZipEntry> manyHuge;
    for (int i = 0; i < 300; ++i)
        manyHuge.push_back({QStringLiteral("huge%1").arg(i), "x", ZipEntry::File, false, false, 0xFFFFFFF0});
    const struct {
        const char *Fault;
        std::function<void(const QString &)> Write;
        const char *Message; // the start of the message
    } rows[] = {
        {"local header disagrees with the central directory",
         [](const QString &AZip) {
             ZipEntry odd{"odd.txt", "odd"};
             odd.LocalHeaderDiffers = true;
             ztest::WriteZip(AZip, {{"old.txt", "new"}, odd});
         },
         "Zip archive inconsistent"},
        {"entries share one stream", [](const QString &AZip) { ztest::WriteOverlappingZip(AZip, 40, Noise(512 * 1024)); },
         "The Archive's Entries Overlap"},
        {"declared sizes beyond the free space", [&](const QString &AZip) { ztest::WriteZip(AZip, manyHuge); },
         "Not Enough Free Space In '"},
        {"a name that is both a file and a folder",
         [](const QString &AZip) { ztest::WriteZip(AZip, {{"old.txt", "new"}, {"x", "file"}, {"x/y", "in a folder"}}); },
         "Entry 'x' Is Both A File And A Folder"},
        {"an entry that produces more than it declares",
         [&](const QString &AZip) {
             ztest::WriteZip(AZip, {{"old.txt", "new"}, {"sub/first.bin", Noise(300 * 1024)},
                                      {"sub/bomb.bin", zeros, ZipEntry::File, true, false, 1000}});
         },
         "Entry 'sub/bomb.bin' Holds More Data Than It Declares"},
        {"an archive that names one file twice",
         [](const QString &AZip) {
             ztest::WriteRawZip(AZip, {StoredEntry("old.txt", "new"), StoredEntry("sub/x.txt", "first"),
                                       StoredEntry("sub/x.txt", "second")});
         },
         "The Archive Names The File 'sub/x.txt' Twice"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Fault);
        FreshTarget("old.txt");
        row.Write(Path("a.zip"));
        const QString error = ExtractArchive();
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(row.Message))) << error.toStdString();
        EXPECT_EQ(Tree(Target()), QStringList({"old.txt"}));
        EXPECT_EQ(ReadAll(Target() + "/old.txt"), QByteArray("old"));
    }
}

TEST_F(ZipArchiveTest, AStopBetweenChunksEndsTheExtractionAndLeavesNothing)
{
    ztest::WriteZip(Path("a.zip"), {{"first.txt", "first"}, {"big/big.bin", Noise(8 * 1024 * 1024)}});
    int asked = 0;
    bool stopped = false;
    plat::ZipArchive archive;
    archive.Open(Path("a.zip"));
    try {
        // The checks ask once; the first entry's read twice (a chunk and the end); then the big
        // entry's chunks.
        archive.ExtractAll(Target(), [&] { return ++asked == 6; });
    } catch (const plat::ZipStopped &) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(asked, 6);
    EXPECT_EQ(Tree(Target()), QStringList());
}

// Large entries of an archive that holds several are extracted side by side; they come out
// whole, or on a fault in any of them the target stays as it was.
TEST_F(ZipArchiveTest, SeveralLargeEntriesComeOutWholeOrNotAtAll)
{
    FHelpers = 2;
    const int large = 4 * 1024 * 1024 + 5;
    const QByteArray top = Noise(large, 1), first = Noise(large, 2), zeros(large, '\0');
    const struct {
        const char *Fault;
        bool CorruptCrc;
        const char *Message;
    } rows[] = {{"none", false, ""}, {"a CRC error in the third large entry", true, "Entry 'lib/zeros.bin': CRC error"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Fault);
        FreshTarget("top.bin");
        const QString error = Extract({{"top.bin", top, ZipEntry::File, false},
                                       {"lib/first.bin", first, ZipEntry::File, false},
                                       {"lib/small.txt", "small"},
                                       {"lib/zeros.bin", zeros, ZipEntry::File, true, row.CorruptCrc}});
        EXPECT_EQ(error, QString::fromUtf8(row.Message));
        if (row.CorruptCrc) {
            EXPECT_EQ(Tree(Target()), QStringList({"top.bin"}));
            EXPECT_EQ(ReadAll(Target() + "/top.bin"), QByteArray("old"));
            continue;
        }
        EXPECT_EQ(Tree(Target()), QStringList({"lib", "lib/first.bin", "lib/small.txt", "lib/zeros.bin", "top.bin"}));
        EXPECT_EQ(ReadAll(Target() + "/top.bin"), top);
        EXPECT_EQ(ReadAll(Target() + "/lib/first.bin"), first);
        EXPECT_EQ(ReadAll(Target() + "/lib/small.txt"), QByteArray("small"));
        EXPECT_EQ(ReadAll(Target() + "/lib/zeros.bin"), zeros);
    }
}

TEST_F(ZipArchiveTest, AStopWhileLargeEntriesGoSideBySideLeavesNothing)
{
    const int large = 4 * 1024 * 1024 + 5;
    ztest::WriteZip(Path("a.zip"), {{"a.bin", Noise(large, 1), ZipEntry::File, false},
                                    {"sub/b.bin", Noise(large, 2), ZipEntry::File, false},
                                    {"sub/c.bin", Noise(large, 3), ZipEntry::File, false}});
    int asked = 0;
    plat::ZipArchive archive;
    archive.SetHelperThreads(2);
    archive.Open(Path("a.zip"));
    EXPECT_THROW(archive.ExtractAll(Target(), [&] { return ++asked == 4; }), plat::ZipStopped);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(Tree(Target()), QStringList());
}

// A file that cannot be written, small or large, one large entry or several side by side: the
// first one in the archive is told, and nothing is left.
TEST_F(ZipArchiveTest, AWriteFailureLeavesNothing)
{
    FHelpers = 2;
    const int large = 4 * 1024 * 1024 + 5;
    const struct {
        const char *Case;
        std::vector<ZipEntry> Entries;
        const char *Message;
    } rows[] = {
        {"a small entry", {{"sub/a.txt", "a"}, {"sub/mid.bin", Noise(2 * 1024 * 1024), ZipEntry::File, false}},
         "Entry 'sub/mid.bin': Cannot Write [File too large]"},
        {"one large entry", {{"sub/a.txt", "a"}, {"big.bin", Noise(large), ZipEntry::File, false}},
         "Entry 'big.bin': Cannot Write [File too large]"},
        {"several large entries",
         {{"sub/a.txt", "a"}, {"sub/b.bin", Noise(large, 1), ZipEntry::File, false},
          {"c.bin", Noise(large, 2), ZipEntry::File, false}},
         "Entry 'sub/b.bin': Cannot Write [File too large]"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        FreshTarget();
        ztest::WriteZip(Path("a.zip"), row.Entries);
        // Files of this process may grow to 1 MiB; a write past it fails instead of ending the
        // process.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limit = saved;
        limit.rlim_cur = 1024 * 1024;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const QString error = ExtractArchive();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, QString::fromUtf8(row.Message));
        EXPECT_EQ(Tree(Target()), QStringList());
    }
}

// Of failures on several threads the earliest entry's is told, whichever thread fails first:
// the first large entry goes to a helper thread, the small entry after it is read on the
// caller's.
TEST_F(ZipArchiveTest, OfFailuresOnSeveralThreadsTheEarliestEntrysIsTold)
{
    ztest::RawEntry locked = StoredEntry("first.bin", QByteArray(4 * 1024 * 1024, 'x'));
    locked.Encrypted = true;
    const struct {
        const char *Order;
        std::vector<ztest::RawEntry> Entries;
        // How long the caller's thread waits before it reads the entries, letting the helper
        // fail first.
        std::chrono::milliseconds Wait;
        const char *Message;
    } rows[] = {
        {"the earliest entry fails first (at once), the later one after it",
         {locked, DeflatedZeros("second.bin", 8 << 20), StoredEntry("late.bin", Noise(1024 * 1024), true)},
         std::chrono::milliseconds(300),
         "Entry 'first.bin': No password provided"},
        {"the earliest entry fails last (at its end), the later one at once",
         {[] {
              ztest::RawEntry zeros = DeflatedZeros("first.bin", 128 << 20);
              zeros.Crc = ~zeros.Crc;
              return zeros;
          }(),
          DeflatedZeros("second.bin", 8 << 20), StoredEntry("early.bin", "early", true)},
         std::chrono::milliseconds(0),
         "Entry 'first.bin': CRC error"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Order);
        FreshTarget();
        ztest::WriteRawZip(Path("a.zip"), row.Entries);
        plat::ZipArchive archive;
        archive.SetHelperThreads(2);
        archive.Open(Path("a.zip"));
        int asked = 0;
        QString error;
        try {
            // The first question comes from the checks, the second once the helper runs.
            archive.ExtractAll(Target(), [&] {
                if (++asked == 2)
                    std::this_thread::sleep_for(row.Wait);
                return false;
            });
        } catch (const plat::ZipError &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, QString::fromUtf8(row.Message));
        EXPECT_EQ(Tree(Target()), QStringList());
    }
}

// A failure found while large entries are still being extracted waits for them before it
// undoes what was written; a stop asked meanwhile is heard at once, and nothing stays.
TEST_F(ZipArchiveTest, AStopWhileAFailureWaitsForTheLargeEntriesIsHeardAtOnce)
{
    const quint32 size = 2u << 30;
    if (!ztest::FitsFreeSpace(Target(), 3ull * size))
        GTEST_SKIP() << "the two entries of 2 GiB must seem to fit the free space";
    ztest::WriteRawZip(Path("a.zip"), {DeflatedZeros("a.bin", size), DeflatedZeros("sub/b.bin", size),
                                       StoredEntry("c.txt", "bad", true)});
    plat::ZipArchive archive;
    archive.SetHelperThreads(2);
    archive.Open(Path("a.zip"));
    const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(300);
    EXPECT_THROW(archive.ExtractAll(Target(), [&] { return Clock::now() >= stop; }), plat::ZipStopped);
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(1));
    EXPECT_EQ(Tree(Target()), QStringList());
}

// Makes a file immutable; false where this process or the file system may not.
bool MakeImmutable(const QString &AFileName, bool AImmutable)
{
    const int fd = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool made = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = AImmutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    made = made && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return made;
}

// Of two entries of one file in a folder large enough to be put in place on several threads, the
// later wins; a stop as the files are put in place gives every old file back, that one's too.
TEST_F(ZipArchiveTest, OfTwoEntriesOfOneFileInALargeFolderTheLaterWins)
{
    constexpr int kFiles = 2000;
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        // The earlier entry of x.txt comes late in its share of the folder, the later one early.
        const QString name = i == 495 ? QStringLiteral("x.txt") : i == 1505 ? QStringLiteral("./x.txt") : QStringLiteral("f%1.txt").arg(i);
        ASSERT_TRUE(ztest::WriteFile(Target() + "/" + name, "old"));
        entries.push_back(ztest::StoredEntry(name, i == 495 ? "earlier" : i == 1505 ? "later" : "new"));
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    const QString out = Target();
    const QStringList before = ztest::TreeWithContents(out);

    plat::ZipArchive archive;
    archive.Open(Path("a.zip"));
    EXPECT_THROW(archive.ExtractAll(out, [&] { return ztest::ReadAll(out + "/f0.txt") == "new"; }), plat::ZipStopped);
    EXPECT_EQ(ztest::TreeWithContents(out), before);

    archive.ExtractAll(out);
    EXPECT_EQ(ztest::ReadAll(out + "/x.txt"), "later");
    EXPECT_EQ(ztest::ReadAll(out + "/f1999.txt"), "new");
    EXPECT_EQ(ztest::Tree(out).size(), kFiles - 1);
}

// A file that cannot be replaced, found when the new files are put in place: every file
// replaced before it gets its old contents back, and every file and folder that the
// extraction made goes, the target folder too when the extraction made it.
TEST_F(ZipArchiveTest, AFileThatCannotBeReplacedLeavesTheFolderAsItWas)
{
    const QString longName = QString(300, QLatin1Char('n'));
    const struct {
        const char *Fault;
        const char *Folder;    // below the target; made by the extraction unless empty
        bool Immutable;        // "m.txt" is there and immutable; else the entry's name is too long
        const char *Reason;
    } rows[] = {
        {"a name too long", "", false, "File name too long"},
        {"a name too long in a target that the extraction makes", "made/deeper", false, "File name too long"},
        {"an immutable file", "", true, "Operation not permitted"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Fault);
        FreshTarget();
        const QString made = QString::fromUtf8(row.Folder);
        const QString target = made.isEmpty() ? Target() : Target() + "/" + made;
        QStringList before;
        if (made.isEmpty()) {
            ASSERT_TRUE(QDir(Target()).mkpath("old"));
            for (const char *name : {"a.txt", "old/x.txt", "m.txt"}) {
                QFile file(Target() + "/" + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("old ") + name);
            }
            before = Tree(Target());
        }
        const QString failing = row.Immutable ? QStringLiteral("m.txt") : longName;
        if (row.Immutable && !MakeImmutable(Target() + "/m.txt", true)) {
            SCOPED_TRACE("no immutable files here; the row is left out");
            continue;
        }
        ztest::WriteZip(Path("a.zip"), {{"a.txt", "new a"},
                                        {"new.txt", "new"},
                                        {"old/x.txt", "new x"},
                                        {"fresh/y.txt", "in a new folder"},
                                        {failing, "cannot go in"},
                                        {"z.txt", "after"}});
        const QString error = ExtractArchive(target);
        if (row.Immutable)
            MakeImmutable(Target() + "/m.txt", false);
        EXPECT_EQ(error, QStringLiteral("Entry '%1': Cannot Replace '%1' [%2]").arg(failing, QString::fromUtf8(row.Reason)));
        EXPECT_EQ(Tree(Target()), before);
        for (const QString &name : before) {
            if (QFileInfo(Target() + "/" + name).isFile()) {
                EXPECT_EQ(ReadAll(Target() + "/" + name), "old " + name.toUtf8());
            }
        }
    }
}

// A stop that comes once the first new file is in place: every file goes back as it was.
TEST_F(ZipArchiveTest, AStopWhileTheFilesArePutInPlaceGivesTheOldOnesBack)
{
    FreshTarget("old.txt");
    std::vector<ZipEntry> entries{{"old.txt", "new"}};
    for (int i = 0; i < 1100; ++i)
        entries.push_back({QStringLiteral("e%1.txt").arg(i), "e"});
    ztest::WriteZip(Path("a.zip"), entries);
    plat::ZipArchive archive;
    archive.Open(Path("a.zip"));
    EXPECT_THROW(archive.ExtractAll(Target(), [&] { return ReadAll(Target() + "/old.txt") == "new"; }),
                 plat::ZipStopped);
    EXPECT_EQ(Tree(Target()), QStringList({"old.txt"}));
    EXPECT_EQ(ReadAll(Target() + "/old.txt"), QByteArray("old"));
}

// Temporary files of downloads and copies that no living process holds any longer, in the
// folders that the extraction writes to, go; one that a download holds stays, and so does a name
// that is not one of theirs.
TEST_F(ZipArchiveTest, TemporaryFilesThatNoLivingProcessHoldsAreRemoved)
{
    const QString stale = QStringLiteral(".zel-0123456789abcdef.part");
    const QString other = QStringLiteral(".zel-notours.part");
    ASSERT_TRUE(QDir(Target()).mkpath("sub"));
    QStringList held;
    std::vector<int> holders;
    for (const QString &folder : {Target(), Target() + "/sub"}) {
        for (const QString &name : {stale, other})
            ASSERT_TRUE(ztest::WriteFile(folder + "/" + name, "part"));
        QByteArray path;
        int error = 0;
        holders.push_back(plat::OpenTemporaryFile(QFile::encodeName(folder), path, error));
        ASSERT_GE(holders.back(), 0) << error;
        held << QDir(Target()).relativeFilePath(QFile::decodeName(path));
    }

    ASSERT_EQ(Extract({{"top.txt", "top"}, {"sub/inner.txt", "inner"}}), QString());
    for (const int fd : holders)
        ::close(fd);
    QStringList expected = held;
    expected << other << "sub" << "sub/" + other << "sub/inner.txt" << "top.txt";
    expected.sort();
    EXPECT_EQ(Tree(Target()), expected);
}

TEST_F(ZipArchiveTest, OpenFailuresCarryLibzipsMessage)
{
    QFile junk(Path("junk.zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(Noise(4096));
    junk.close();
    // A download cut short: the central directory at the end is gone.
    ztest::WriteZip(Path("whole.zip"), {{"PROD", Noise(64 * 1024)}});
    QFile whole(Path("whole.zip"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(Path("cut.zip"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
    cut.close();
    const struct {
        const char *File;
        const char *Message;
    } cases[] = {{"missing.zip", "No such file"}, {"junk.zip", "Not a zip archive"}, {"cut.zip", "Not a zip archive"}};
    for (const auto &c : cases) {
        plat::ZipArchive archive;
        try {
            archive.Open(Path(c.File));
            ADD_FAILURE() << c.File << " opened";
        } catch (const plat::ZipError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message)) << c.File;
        }
    }
}

} // namespace

namespace {

// A stop is heard at once also where libzip works long on its own: while it opens an archive of
// very many entries (reading every local header), and inside one read of an entry whose data
// yields nothing for long. Nothing is left.
TEST_F(ZipArchiveTest, AStopIsHeardWhileAnArchiveOpensAndInsideOneEntry)
{
    std::vector<ztest::RawEntry> many;
    many.reserve(300000);
    for (int i = 0; i < 300000; ++i)
        many.push_back(StoredEntry(QStringLiteral("e%1").arg(i), QByteArray()));
    const struct {
        const char *Case;
        std::vector<ztest::RawEntry> Entries;
    } rows[] = {
        {"an archive of 300,000 empty entries opens", std::move(many)},
        {"an entry of 256 MiB of empty blocks, then ten bytes",
         {ztest::EmptyBlocksThen("slow.bin", 256u << 20, "ten bytes!")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        FreshTarget("old.txt");
        ztest::WriteRawZip(Path("a.zip"), row.Entries);
        const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(100);
        const auto asked = [&] { return Clock::now() >= stop; };
        plat::ZipArchive archive;
        EXPECT_THROW(
            {
                archive.Open(Path("a.zip"), asked);
                archive.ExtractAll(Target(), asked);
            },
            plat::ZipStopped);
        EXPECT_LT(Clock::now() - stop, std::chrono::seconds(1));
        EXPECT_EQ(Tree(Target()), QStringList({"old.txt"}));
    }
}

// Folders deeper than the system's path limit go too after a failure, each removed from its
// parent; so do the target and the folder above it that the extraction made.
TEST_F(ZipArchiveTest, AFailureRemovesFoldersDeeperThanThePathLimit)
{
    QString deep;
    for (int level = 0; level < 30; ++level)
        deep += QString(200, QLatin1Char(char('a' + level % 26))) + QLatin1Char('/');
    ztest::WriteZip(Path("a.zip"), {{deep + "file.txt", "deep"},
                                    {deep + "other.txt", "deep too"},
                                    {"bad.bin", Noise(600 * 1024), ZipEntry::File, true, true}});
    for (const QString &target : {Target(), Path("new/T")}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(ExtractArchive(target), QStringLiteral("Entry 'bad.bin': CRC error"));
        EXPECT_EQ(Tree(Target()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(Path("new")));
    }
}

// Of two entries of one file, the first set the old file aside; when a later entry cannot be put
// in place, that old file is the one that comes back.
TEST_F(ZipArchiveTest, AFailureAfterTwoEntriesOfOneFileGivesTheFirstOldFileBack)
{
    ASSERT_TRUE(ztest::WriteFile(Target() + "/sub/x.txt", "orig"));
    const QString longName = QString(300, QLatin1Char('n'));
    EXPECT_EQ(Extract({{"sub/x.txt", "first"}, {"sub\\x.txt", "second"}, {longName, "cannot go in"}}),
              QStringLiteral("Entry '%1': Cannot Replace '%1' [File name too long]").arg(longName));
    EXPECT_EQ(ztest::TreeWithContents(Target()), QStringList({"sub", "sub/x.txt=orig"}));
}

// An old file keeps its name all through a replace: it gets a second name before the new file
// takes its name, so a reader that looks at the names meanwhile never misses one.
TEST_F(ZipArchiveTest, ANameIsNeverMissingWhileItsFileIsReplaced)
{
    std::vector<ztest::RawEntry> entries;
    std::vector<QByteArray> names;
    for (int i = 0; i < 3000; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        ASSERT_TRUE(ztest::WriteFile(Target() + "/" + name, "old"));
        entries.push_back(StoredEntry(name, "new"));
        names.push_back(QFile::encodeName(Target() + "/" + name));
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
        while (!done)
            for (const QByteArray &name : names)
                if (::access(name.constData(), F_OK) != 0)
                    ++missing;
    });
    EXPECT_EQ(ExtractArchive(Target()), QString());
    done = true;
    watcher.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ReadAll(Target() + "/f2999.txt"), "new");
}

// The files that an archive puts straight into the target folder, named as the extraction names
// them; no archive open, and an entry that the extraction refuses, raise.
TEST_F(ZipArchiveTest, TellsTheFilesAtTheTopOfTheTarget)
{
    const struct {
        const char *Name;
        std::vector<ZipEntry> Entries;
        QStringList Top;
        QString Error;
    } rows[] = {
        {"files at the top and below it",
         {{"PROD", "p"},
          {"sub/deeper/x", "x"},
          {"win\\style", "w"},
          {"./DOT", "d"},
          {"folder", {}, ZipEntry::Folder},
          {"PROD.TXT", "t"}},
         {"PROD", "DOT", "PROD.TXT"},
         {}},
        {"nothing at the top", {{"QSYS/LIB/PROD.FILE", "x"}}, {}, {}},
        {"a name that leaves the folder", {{"PROD", "p"}, {"../evil", "x"}}, {}, "Entry '../evil' Lies Outside The Destination Folder"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        ztest::WriteZip(Path(QStringLiteral("a.zip")), row.Entries);
        plat::ZipArchive archive;
        archive.Open(Path(QStringLiteral("a.zip")));
        QStringList top;
        QString error;
        try {
            top = archive.TopFileNames();
        } catch (const plat::ZipError &e) {
            error = e.Message();
        }
        EXPECT_EQ(top, row.Top);
        EXPECT_EQ(error, row.Error);
        EXPECT_EQ(Tree(Target()), QStringList()) << "nothing is extracted";
        archive.Close();
        EXPECT_THROW(archive.TopFileNames(), plat::ZipError);
    }
}

// Opening an archive of many entries hears a stop also while it checks the entries, once libzip
// has read the archive: a stop that is asked for only outside libzip's reading still ends it.
TEST_F(ZipArchiveTest, OpeningHearsAStopWhileItChecksTheEntries)
{
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < 300000; ++i)
        entries.push_back(StoredEntry(QStringLiteral("e%1").arg(i), QByteArray()));
    ztest::WriteRawZip(Path("many.zip"), entries);
    // Whether libzip is among the callers: it asks while it reads the archive.
    const auto insideLibzip = [] {
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        char **names = ::backtrace_symbols(frames, count);
        bool inside = false;
        for (int i = 0; names != nullptr && i < count && !inside; ++i)
            inside = std::strstr(names[i], "libzip") != nullptr;
        std::free(names);
        return inside;
    };
    int outside = 0;
    plat::ZipArchive archive;
    EXPECT_THROW(archive.Open(Path("many.zip"), [&] { return !insideLibzip() && ++outside > 1; }), plat::ZipStopped);
    EXPECT_EQ(outside, 2);
}

} // namespace
