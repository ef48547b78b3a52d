// An extraction whose process dies, and extractions side by side: the next extraction into a
// folder undoes one that was killed there, and none undoes or removes what a living one wrote.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tempfile/tempfile.h"
#include "platform/zip/tests/ZipTestSupport.h"
#include "platform/zip/ziparchive.h"
#include "testing/zip/zipfixture.h"

using ztest::Outcome;
using ztest::Program;
using ztest::ReadAll;
using ztest::StraceWorks;
using ztest::CanMakePidNamespace;
using ztest::UnzipCommand;
using ztest::TreeWithContents;
using ztest::ZipEntry;
using Clock = std::chrono::steady_clock;

namespace {

class ZipCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        ztest::WriteZip(Path("other.zip"), {{"other.txt", "other"}});
    }

    QString Path(const QString &AName) const { return FTemp.filePath(AName); }
    QString Target() const { return Path("T"); }

    Outcome Unzip(const QString &AArchive, const QString &AFolder, const QStringList &AFaults = {})
    {
        return Program(UnzipCommand(AArchive, AFolder, AFaults), Path("error.txt")).Finish();
    }

    // The target holds ten old files, at the top and in old/; the archive replaces them (one of
    // them by two entries of one name), and adds five files, three of them in folders that it
    // makes. Returns the target's listing before and after a whole extraction.
    void WriteFixture(QStringList &ABefore, QStringList &AAfter)
    {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("%1f%2.txt").arg(i % 2 ? "old/" : "").arg(i);
            ASSERT_TRUE(ztest::WriteFile(Path("fixture/" + name), "orig " + QByteArray::number(i)));
            entries.push_back({name, "new " + QByteArray::number(i)});
        }
        entries.push_back({"old\\f1.txt", "new 1 again"});
        for (int i = 0; i < 5; ++i)
            entries.push_back({QStringLiteral("%1n%2.txt").arg(i % 2 ? "new/deep/" : "").arg(i), "n"});
        ztest::WriteZip(Path("a.zip"), entries);
        ABefore = TreeWithContents(Path("fixture"));
        FreshTarget();
        ASSERT_EQ(Unzip(Path("a.zip"), Target()).ExitCode, 0);
        AAfter = TreeWithContents(Target());
    }

    void FreshTarget()
    {
        QDir(Target()).removeRecursively();
        ASSERT_EQ(Program({"cp", "-a", Path("fixture"), Target()}, Path("error.txt")).Finish().ExitCode, 0);
    }

    // The next extraction into the target: it must succeed, and leave the old files or the
    // killed run's whole result, and its own file, with nothing else.
    void ExpectUndoneOrDone(const QStringList &ABefore, const QStringList &AAfter)
    {
        const Outcome next = Unzip(Path("other.zip"), Target());
        EXPECT_EQ(next.ExitCode, 0) << next.Error.toStdString();
        QStringList tree = TreeWithContents(Target());
        EXPECT_TRUE(tree.removeOne("other.txt=other"));
        if (tree != ABefore && tree != AAfter)
            ADD_FAILURE() << "left: " << tree.join(", ").toStdString();
    }

    QTemporaryDir FTemp;
};

// A kill at any file or folder made, name swapped or file removed by the extraction: the next
// extraction into the folder gives every old file back under its name, or keeps the killed
// run's whole result, and leaves nothing else.
TEST_F(ZipCrashTest, AKilledExtractionIsUndoneByTheNextOneIntoTheFolder)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    QStringList before, after;
    WriteFixture(before, after);
    const struct {
        const char *Call;
        int LeastPoints; // how many calls the extraction makes at least, so that kills happened
    } rows[] = {{"renameat2", 9}, {"unlinkat", 9}, {"mkdirat", 2}, {"openat", 20}, {"write", 10}, {"pwrite64", 4}};
    for (const auto &row : rows) {
        int point = 1;
        for (;; ++point) {
            SCOPED_TRACE(QStringLiteral("killed at %1 number %2").arg(row.Call).arg(point).toStdString());
            FreshTarget();
            const Outcome killed =
                Unzip(Path("a.zip"), Target(), {QStringLiteral("%1:signal=SIGKILL:when=%2").arg(row.Call).arg(point)});
            ExpectUndoneOrDone(before, after);
            if (!killed.Killed)
                break;
        }
        EXPECT_GT(point, row.LeastPoints) << row.Call;
    }
}

// The undo can be killed too, at any of its renames and removals: the extraction after it
// finishes the work.
TEST_F(ZipCrashTest, AnUndoThatIsKilledIsDoneByTheNextExtraction)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    QStringList before, after;
    WriteFixture(before, after);
    // Kills while the files are put in place, and while the old ones are removed at the end.
    for (const char *first : {"renameat2:signal=SIGKILL:when=4", "renameat2:signal=SIGKILL:when=7",
                              "unlinkat:signal=SIGKILL:when=3"}) {
        for (const char *call : {"renameat", "unlinkat"}) {
            for (int point = 1;; ++point) {
                SCOPED_TRACE(QStringLiteral("%1, then the undo at %2 number %3").arg(first, call).arg(point).toStdString());
                FreshTarget();
                ASSERT_TRUE(Unzip(Path("a.zip"), Target(), {first}).Killed);
                const Outcome undo =
                    Unzip(Path("other.zip"), Target(), {QStringLiteral("%1:signal=SIGKILL:when=%2").arg(call).arg(point)});
                ExpectUndoneOrDone(before, after);
                if (!undo.Killed)
                    break;
            }
        }
    }
}

// A failure while the files are put in place gives back every old file set aside, that of the
// failing entry too, also where the file system cannot swap two names, and where it gives no
// second names and old files are moved.
TEST_F(ZipCrashTest, AFailureWhileTheFilesArePutInPlaceGivesEveryOldFileBack)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    QStringList before, after;
    WriteFixture(before, after);
    // Where the file system cannot swap two names, the old file gets a second name first, or is
    // moved where it has none.
    const QString noSwap = "renameat2:error=EINVAL";
    const struct {
        const char *Case;
        QStringList Faults;
        bool Succeeds;
    } rows[] = {
        {"the first new file cannot take its name", {"renameat2:error=EIO:when=1"}, false},
        {"a later new file cannot take its name", {"renameat2:error=EIO:when=6"}, false},
        {"no swap", {noSwap}, true},
        {"no swap, and a later new file cannot take its name", {noSwap, "renameat:error=EIO:when=4"}, false},
        {"no swap, no second names", {noSwap, "linkat:error=EPERM"}, true},
        {"no swap, no second names, and the first new file cannot take the name of the old one moved aside",
         {noSwap, "linkat:error=EPERM", "renameat:error=EIO:when=2"},
         false},
        {"no swap, no second names, and a later new file cannot take its name",
         {noSwap, "linkat:error=EPERM", "renameat:error=EIO:when=8"},
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        FreshTarget();
        const Outcome outcome = Unzip(Path("a.zip"), Target(), row.Faults);
        EXPECT_FALSE(outcome.Killed);
        EXPECT_EQ(outcome.ExitCode, row.Succeeds ? 0 : 1) << outcome.Error.toStdString();
        EXPECT_EQ(TreeWithContents(Target()), row.Succeeds ? after : before);
    }
}

// A stop ends the undo of a dead run within a second, also once it has handed every entry to its
// threads and waits for them to work through them on a slow disk (each look at a file takes
// milliseconds here). The record stays, and the next extraction finishes the undo.
TEST_F(ZipCrashTest, AStopEndsTheUndoOfADeadRunAtOnce)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    constexpr int kFiles = 8000;
    std::vector<ztest::RawEntry> entries;
    QStringList after;
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(ztest::WriteFile(Target() + QStringLiteral("/f%1.txt").arg(i), "orig"));
        entries.push_back(ztest::StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
        after << QStringLiteral("f%1.txt=new").arg(i);
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    // Killed once every new file is in place, as the first old file goes.
    ASSERT_TRUE(Unzip(Path("a.zip"), Target(), {"unlinkat:signal=SIGKILL:when=1"}).Killed);

    Program undo({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=newfstatat:delay_enter=2000",
                  QStringLiteral(ZEL_UNZIP), Path("other.zip"), Target()},
                 Path("undo-error.txt"));
    const Clock::time_point started = Clock::now();
    while (!ReadAll(Path("undo-error.txt")).contains("undoing") && Clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point asked = Clock::now();
    ASSERT_EQ(::kill(ztest::ChildOf(undo.Pid()), SIGINT), 0);
    const Outcome stopped = undo.Finish();
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(stopped.ExitCode, 3) << stopped.Error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Target() + "/.zel-extraction"));

    EXPECT_EQ(Unzip(Path("other.zip"), Target()).ExitCode, 0);
    after << "other.txt=other";
    after.sort();
    EXPECT_EQ(TreeWithContents(Target()), after);
}

class ZipNeighboursTest : public ZipCrashTest {
protected:
    // The way from the target ("" for T, "/sub", "/sub/deep") down to T/sub/deep, ended by "/".
    static QString DeepBelow(const QString &ATarget)
    {
        const QString way = QStringLiteral("/sub/deep").mid(ATarget.size());
        return way.isEmpty() ? QString() : way.mid(1) + '/';
    }

    // Which of its openat calls makes the file of a run's record, for the archive extracted into
    // T and AFolder below it (a run into a copy of T, traced); 0 when none does.
    int RecordOpen(const QString &AArchive, const QString &AFolder)
    {
        const QString copy = Path("traced");
        QDir(copy).removeRecursively();
        EXPECT_EQ(Program({"cp", "-a", Target(), copy}, Path("error.txt")).Finish().ExitCode, 0);
        Program({"strace", "-f", "-qq", "-e", "trace=openat", "-o", Path("opens.txt"), QStringLiteral(ZEL_UNZIP), AArchive,
                 copy + AFolder},
                Path("error.txt"))
            .Finish();
        const QStringList opens = QString::fromLocal8Bit(ReadAll(Path("opens.txt"))).split('\n', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < opens.size(); ++i)
            if (opens[i].contains("O_TMPFILE") || opens[i].contains(".zel-extraction\", O_RDWR|O_CREAT"))
                return int(i + 1);
        return 0;
    }
};

// Two extractions into one folder take turns: the second waits while the first writes, fails
// and undoes what it wrote, and then writes its own, which stay.
TEST_F(ZipNeighboursTest, TwoExtractionsIntoOneFolderTakeTurns)
{
    std::vector<ztest::RawEntry> first, second;
    for (int i = 0; i < 500; ++i) {
        first.push_back(ztest::StoredEntry(QStringLiteral("sub/f%1.txt").arg(i), "first"));
        second.push_back(ztest::StoredEntry(QStringLiteral("sub/f%1.txt").arg(i), "second"));
    }
    ztest::RawEntry bad = ztest::DeflatedZeros("big.bin", 64u << 20);
    bad.Crc = ~bad.Crc;
    first.push_back(bad);
    ztest::WriteRawZip(Path("first.zip"), first);
    ztest::WriteRawZip(Path("second.zip"), second);
    QDir().mkpath(Target());

    std::atomic<bool> secondStarted{false};
    QString firstError;
    std::thread firstRun([&] {
        plat::ZipArchive archive;
        try {
            archive.Open(Path("first.zip"));
            // Between the chunks of the last entry, once the first files are written: the
            // second extraction starts meanwhile.
            bool waited = false;
            archive.ExtractAll(Target(), [&] {
                if (!waited && QFileInfo::exists(Target() + "/sub/f0.txt")) {
                    waited = true;
                    while (!secondStarted)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                return false;
            });
        } catch (const plat::ZipError &e) {
            firstError = e.Message();
        }
    });
    while (!QFileInfo::exists(Target() + "/sub/f0.txt"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QString secondError;
    {
        plat::ZipArchive archive;
        try {
            archive.Open(Path("second.zip"));
            secondStarted = true;
            archive.ExtractAll(Target());
        } catch (const plat::ZipError &e) {
            secondError = e.Message();
        }
    }
    firstRun.join();
    EXPECT_EQ(firstError, QStringLiteral("Entry 'big.bin': CRC error"));
    EXPECT_EQ(secondError, QString());
    QStringList expected{"sub"};
    for (int i = 0; i < 500; ++i)
        expected << QStringLiteral("sub/f%1.txt=second").arg(i);
    expected.sort();
    EXPECT_EQ(TreeWithContents(Target()), expected);
}

// An extraction that runs in another process, whatever its pid namespace, keeps the folders that
// it writes to: a second extraction into the same folder, into a folder below it or into one
// above it waits for it (until it is stopped here), and neither that one nor a download's
// clean-up of stale temporary files touches what the first has written so far. The first then
// ends as if alone.
TEST_F(ZipNeighboursTest, ALivingExtractionInAnotherProcessKeepsItsFolders)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const bool ownPidNamespace = CanMakePidNamespace();
    const struct {
        const char *Case;
        const char *Theirs; // the target of the extraction in the other process, below T
        const char *Ours;
    } rows[] = {{"the same folder", "", ""}, {"a folder below", "", "/sub"}, {"a folder above", "/sub", ""}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        const QString ours = Target() + row.Ours;
        QDir(Target()).removeRecursively();
        ASSERT_TRUE(ztest::WriteFile(Target() + "/sub/keep.txt", "old"));
        const QString prefix = QString::fromUtf8(row.Theirs).isEmpty() ? QStringLiteral("sub/") : QString();
        std::vector<ztest::RawEntry> entries{ztest::StoredEntry(prefix + "keep.txt", "theirs")};
        for (int i = 0; i < 100; ++i)
            entries.push_back(ztest::StoredEntry(prefix + QStringLiteral("e%1.txt").arg(i), "theirs"));
        ztest::WriteRawZip(Path("theirs.zip"), entries);
        ztest::WriteRawZip(Path("ours.zip"), {ztest::StoredEntry(row.Ours[0] ? "keep.txt" : "sub/keep.txt", "ours")});

        // Theirs pauses for a while as it writes its fifth file, e3.txt, once it has made it.
        Program theirs(UnzipCommand(Path("theirs.zip"), Target() + row.Theirs, {"write:delay_enter=4000000:when=5"},
                                    ownPidNamespace),
                       Path("theirs-error.txt"));
        const Clock::time_point started = Clock::now();
        while (!QFileInfo::exists(Target() + "/sub/e3.txt") && Clock::now() - started < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const QStringList written = TreeWithContents(Target());
        const QString record = QDir(Target()).relativeFilePath(Target() + row.Theirs + "/.zel-extraction");
        EXPECT_TRUE(ztest::Tree(Target()).contains(record)) << "theirs is not running";
        for (const QString &folder : {Target(), Target() + "/sub"})
            plat::RemoveStaleTemporaryFiles(folder);
        plat::ZipArchive archive;
        archive.Open(Path("ours.zip"));
        const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(300);
        EXPECT_THROW(archive.ExtractAll(ours, [&] { return Clock::now() >= stop; }), plat::ZipStopped);
        EXPECT_EQ(TreeWithContents(Target()), written);

        const Outcome outcome = theirs.Finish();
        EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error.toStdString();
        const QStringList result = TreeWithContents(Target());
        EXPECT_EQ(result.size(), 102); // sub, and its files
        EXPECT_TRUE(result.contains("sub/keep.txt=theirs"));
        EXPECT_TRUE(result.contains("sub/e99.txt=theirs"));
    }
}

// A record is locked before any neighbour can see it: a neighbour that starts while a run makes
// its record, in the same folder, above it or below it, never takes the fresh record for a dead
// one. Both end well, the later one waiting for the earlier where their folders meet.
TEST_F(ZipNeighboursTest, ANeighbourNeverTakesAFreshRecordForADeadOne)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const struct {
        const char *Case;
        const char *Maker;     // the target of the run that makes its record, below T
        const char *Neighbour; // the neighbour's
    } rows[] = {{"the same folder", "", ""}, {"a folder above", "/sub", ""}, {"a folder below", "", "/sub/deep"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        QDir(Target()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Target() + "/sub/deep"));
        const QString maker = QString::fromUtf8(row.Maker);
        const QString neighbour = QString::fromUtf8(row.Neighbour);
        // Each writes a file of its own in sub/deep.
        ztest::WriteRawZip(Path("maker.zip"), {ztest::StoredEntry(DeepBelow(maker) + "maker.txt", "maker")});
        ztest::WriteRawZip(Path("neighbour.zip"), {ztest::StoredEntry(DeepBelow(neighbour) + "neighbour.txt", "neighbour")});
        // The maker pauses once the file of its record is made, before it looks at it again.
        const int open = RecordOpen(Path("maker.zip"), maker);
        ASSERT_GT(open, 0);
        Program making(UnzipCommand(Path("maker.zip"), Target() + maker,
                                    {QStringLiteral("openat:delay_exit=1000000:when=%1").arg(open)}),
                       Path("maker-error.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Outcome next = Unzip(Path("neighbour.zip"), Target() + neighbour);
        EXPECT_EQ(next.ExitCode, 0) << next.Error.toStdString();
        const Outcome made = making.Finish();
        EXPECT_EQ(made.ExitCode, 0) << made.Error.toStdString();
        EXPECT_EQ(TreeWithContents(Target()),
                  QStringList({"sub", "sub/deep", "sub/deep/maker.txt=maker", "sub/deep/neighbour.txt=neighbour"}));
    }
}

// Extractions started together, into one folder and into folders above and below it, all end
// well, each with its own files.
TEST_F(ZipNeighboursTest, ExtractionsStartedTogetherAtMixedLevelsAllEndWell)
{
    const QStringList levels{"", "", "/sub", "/sub", "/sub/deep", "/sub/deep"};
    for (int k = 0; k < levels.size(); ++k) {
        ztest::WriteRawZip(Path(QStringLiteral("p%1.zip").arg(k)),
                           {ztest::StoredEntry(DeepBelow(levels[k]) + QStringLiteral("p%1.txt").arg(k), "p"),
                            ztest::StoredEntry(DeepBelow(levels[k]) + "common.txt", "common")});
    }
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        QDir(Target()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Target() + "/sub/deep"));
        std::vector<std::unique_ptr<Program>> runs;
        for (int k = 0; k < levels.size(); ++k)
            runs.push_back(std::make_unique<Program>(UnzipCommand(Path(QStringLiteral("p%1.zip").arg(k)),
                                                                  Target() + levels[k], {}),
                                                     Path(QStringLiteral("p%1-error.txt").arg(k))));
        for (auto &run : runs) {
            const Outcome outcome = run->Finish();
            EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error.toStdString();
        }
        QStringList expected{"sub", "sub/deep", "sub/deep/common.txt=common"};
        for (int k = 0; k < levels.size(); ++k)
            expected << QStringLiteral("sub/deep/p%1.txt=p").arg(k);
        expected.sort();
        EXPECT_EQ(TreeWithContents(Target()), expected);
    }
}

// A stop asked while the new files are put in place ends the placing at once: few of the files
// take their names after it, and every old file comes back.
TEST_F(ZipCrashTest, AStopWhileTheFilesArePutInPlaceEndsThePlacingAtOnce)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    constexpr int kFiles = 8000;
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(ztest::WriteFile(Target() + QStringLiteral("/f%1.txt").arg(i), "orig"));
        entries.push_back(ztest::StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    const QStringList before = TreeWithContents(Target());
    const QString calls = Path("calls.txt");
    Program run({"strace", "-f", "-qq", "-e", "trace=renameat2", "-o", calls, QStringLiteral(ZEL_UNZIP), Path("a.zip"),
                 Target()},
                Path("error.txt"));
    const auto swaps = [&] { return ReadAll(calls).count("RENAME_EXCHANGE"); };
    const Clock::time_point started = Clock::now();
    while (swaps() == 0 && Clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const qsizetype before_stop = swaps();
    ASSERT_GT(before_stop, 0);
    ASSERT_EQ(::kill(ztest::ChildOf(run.Pid()), SIGINT), 0);
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.ExitCode, 3) << outcome.Error.toStdString();
    EXPECT_LT(swaps() - before_stop, kFiles / 4) << "of " << kFiles;
    EXPECT_EQ(TreeWithContents(Target()), before);
}

} // namespace
