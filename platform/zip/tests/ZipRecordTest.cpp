// The extraction's record believes only what a run of the user's own wrote: files that an
// archive, another user or a dead neighbour left make an extraction refuse at most, never change
// a file; dead runs are undone, and living ones waited for, at every level; the record's own
// writing leaves nothing of a run that failed.

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip/tests/ZipTestSupport.h"
#include "platform/zip/ziparchive.h"
#include "testing/zip/zipfixture.h"

using ztest::Outcome;
using ztest::Program;
using ztest::ReadAll;
using ztest::StoredEntry;
using ztest::StraceWorks;
using ztest::TreeWithContents;
using ztest::UnzipCommand;
using Clock = std::chrono::steady_clock;

namespace {

// Another user's id, for files that another user left; only root can give files away.
constexpr uid_t kOtherUser = 65534;

QString UserName(uid_t AUser)
{
    const struct passwd *entry = ::getpwuid(AUser);
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(AUser);
}

class ZipRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        ztest::WriteRawZip(Path("other.zip"), {StoredEntry("other.txt", "other")});
    }

    QString Path(const QString &AName) const { return FTemp.filePath(AName); }

    Outcome Unzip(const QString &AArchive, const QString &AFolder, const QStringList &AFaults = {})
    {
        return Program(UnzipCommand(AArchive, AFolder, AFaults), Path("error.txt")).Finish();
    }

    // The extraction in this process; its error, empty on success.
    static QString Extract(const QString &AArchive, const QString &AFolder, const std::function<bool()> &AStop = {},
                           std::vector<plat::ZipNotice> *ANotices = nullptr)
    {
        plat::ZipArchive archive;
        if (ANotices != nullptr)
            archive.SetNotify([ANotices](plat::ZipNotice ANotice, const QString &) { ANotices->push_back(ANotice); });
        try {
            archive.Open(AArchive);
            archive.ExtractAll(AFolder, AStop);
        } catch (const plat::ZipError &e) {
            return e.Message();
        }
        return QString();
    }

    // The first lines of a record of the folder, as a run writes them.
    static QByteArray RecordHead(const QString &AFolder, const QByteArray &AToken = "1f")
    {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(AFolder).constData(), &info), 0);
        return "zel-extraction 3\nF " + QByteArray::number(quint64(info.st_dev)) + ' '
               + QByteArray::number(quint64(info.st_ino)) + "\nT " + AToken + '\n';
    }

    // What an extraction into ATarget says of a file under the record's name in AFolder that is
    // no record of that folder.
    static QString NotARecordMessage(const QString &ATarget, const QString &AFolder)
    {
        return QStringLiteral("Cannot Extract Into '%1': The File '%2/.zel-extraction' Is Not A Record Of An "
                              "Extraction Into '%3' That Can Be Undone; Removing It Lets Extractions Go On")
            .arg(ATarget, AFolder, AFolder);
    }

    // The token of the run whose new files lie in the folder.
    static QByteArray TokenOfNewFiles(const QString &AFolder)
    {
        const QStringList names = QDir(AFolder).entryList({".zel-*.new"}, QDir::Files | QDir::Hidden);
        return names.isEmpty() ? QByteArray() : names.first().section('-', 1, 1).toLatin1();
    }

    QTemporaryDir FTemp;
};

// An entry that names one of the extraction's own files, in any folder and any case, is refused
// before anything is written.
TEST_F(ZipRecordTest, AnArchiveMayNotNameTheExtractionsOwnFiles)
{
    const QString target = Path("T");
    ASSERT_TRUE(ztest::WriteFile(target + "/keep.txt", "mine"));
    ASSERT_TRUE(ztest::WriteFile(target + "/sub/.zel-0123456789abcdef.part", "a download's"));
    const QStringList before = TreeWithContents(target);
    for (const char *name : {".zel-extraction", "sub/.zel-extraction", ".ZEL-Extraction", "sub/.zel-extraction/x.txt",
                             ".zel-0123456789abcdef.part", "sub\\.zel-1f-0.old", ".Zel-/x.txt"}) {
        SCOPED_TRACE(name);
        ztest::WriteRawZip(Path("a.zip"), {StoredEntry("a.txt", "new"), StoredEntry(name, "planted"),
                                          StoredEntry("new/b.txt", "new")});
        EXPECT_EQ(Extract(Path("a.zip"), target),
                  QStringLiteral("Entry '%1' Uses A Name Reserved For The Extraction's Own Files").arg(name));
        EXPECT_EQ(TreeWithContents(target), before);
    }
}

// A record that is not a regular file of one link of the user's is neither read, written nor
// removed: in the target folder the extraction refuses, naming it and its owner, and every file
// stays as it was.
TEST_F(ZipRecordTest, ARecordThatIsNotTheUsersOwnMakesTheExtractionRefuse)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char *Case;
        bool OtherUser; // the record and the old file belong to another user
        bool HardLink;  // the record is a second name of a file elsewhere
    } rows[] = {{"another user's record", true, false}, {"a record that is a hard link", false, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        if (row.OtherUser && !root) {
            std::cout << "[ SKIPPED ROW ] only root can give a file to another user\n";
            continue;
        }
        const QString target = Path(QStringLiteral("shared-%1").arg(row.HardLink));
        ASSERT_TRUE(QDir().mkpath(target));
        ::chmod(QFile::encodeName(target).constData(), 01777);
        ASSERT_TRUE(ztest::WriteFile(target + "/config", "A's config"));
        ASSERT_TRUE(ztest::WriteFile(target + "/data", "A's data"));
        ASSERT_TRUE(ztest::WriteFile(target + "/adir/inner", "A's inner"));
        const QByteArray record = "zel-extraction 2\nT 1f\nE 0 config\nE 1 data\nE 2 adir/inner\nm adir\nM 1 adir\n"
                                  "P\nO 0 1\n";
        const QString recordPath = target + "/.zel-extraction";
        if (row.HardLink) {
            ASSERT_TRUE(ztest::WriteFile(Path("elsewhere/victim.txt"), record));
            ASSERT_EQ(::link(QFile::encodeName(Path("elsewhere/victim.txt")).constData(),
                             QFile::encodeName(recordPath).constData()),
                      0);
        } else {
            ASSERT_TRUE(ztest::WriteFile(recordPath, record));
        }
        ASSERT_TRUE(ztest::WriteFile(target + "/.zel-1f-0.old", "B-WAS-HERE"));
        if (row.OtherUser) {
            for (const QString &file : {recordPath, target + "/.zel-1f-0.old"}) {
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kOtherUser, kOtherUser), 0);
                ::chmod(QFile::encodeName(file).constData(), 0666);
            }
        }
        const QStringList before = TreeWithContents(target);
        ztest::WriteRawZip(Path("c.zip"), {StoredEntry("c.txt", "c")});

        const QString error = Extract(Path("c.zip"), target);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot Extract Into '%1': Its Extraction Record '%2'")
                                         .arg(target, recordPath)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("'%1'").arg(UserName(row.OtherUser ? kOtherUser : ::geteuid()))))
            << error.toStdString();
        EXPECT_EQ(TreeWithContents(target), before);
        if (row.HardLink) {
            EXPECT_EQ(ReadAll(Path("elsewhere/victim.txt")), record);
        }
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(target + "/config").constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

// Another user's record above or below the target, even one held by a living process, is
// passed by: the extraction neither waits for it nor touches it.
TEST_F(ZipRecordTest, AnotherUsersRecordAboveOrBelowIsPassedBy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString top = Path("top");
    for (const QString &folder : {top, top + "/mid/sub"}) {
        ASSERT_TRUE(ztest::WriteFile(folder + "/.zel-extraction", "zel-extraction 2\nT 1f\nE 0 x.txt\nP\n"));
        ASSERT_EQ(::chown(QFile::encodeName(folder + "/.zel-extraction").constData(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_TRUE(ztest::WriteFile(top + "/mid/sub/x.txt", "old"));
    // Held as a living run of theirs would hold it.
    const int held = ::open(QFile::encodeName(top + "/.zel-extraction").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QStringList records{".zel-extraction=" + ReadAll(top + "/.zel-extraction"),
                              "mid/sub/.zel-extraction=" + ReadAll(top + "/mid/sub/.zel-extraction")};

    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("sub/x.txt", "new"), StoredEntry("sub/deep/y.txt", "new")});
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    EXPECT_EQ(Extract(Path("a.zip"), top + "/mid", [&] { return Clock::now() >= giveUp; }), QString());
    EXPECT_EQ(ReadAll(top + "/mid/sub/x.txt"), "new");
    EXPECT_EQ(ReadAll(top + "/mid/sub/deep/y.txt"), "new");
    const QStringList tree = TreeWithContents(top);
    for (const QString &record : records)
        EXPECT_TRUE(tree.contains(record)) << record.toStdString();
    ::close(held);
}

// Old files that another user, or anyone, plants under a killed run's names are not given back:
// only the very files that the run set aside are.
TEST_F(ZipRecordTest, OldFilesPlantedAfterAKillAreNotGivenBack)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ztest::WriteFile(target + QStringLiteral("/f%1.txt").arg(i), "orig " + QByteArray::number(i)));
        entries.push_back(StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    const QStringList before = TreeWithContents(target);
    // Killed as it puts the third new file in place: two old files are set aside, swapped with
    // their new ones.
    ASSERT_TRUE(Unzip(Path("a.zip"), target, {"renameat2:signal=SIGKILL:when=3"}).Killed);
    const QByteArray token = TokenOfNewFiles(target);
    ASSERT_FALSE(token.isEmpty());
    QStringList planted;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral(".zel-%1-%2.old").arg(QString::fromLatin1(token)).arg(i);
        ASSERT_TRUE(ztest::WriteFile(target + '/' + name, "PLANTED"));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(target + '/' + name).constData(), kOtherUser, kOtherUser), 0);
        }
        planted << name + "=PLANTED";
    }

    EXPECT_EQ(Unzip(Path("other.zip"), target).ExitCode, 0);
    QStringList expected = before + planted;
    expected << "other.txt=other";
    expected.sort();
    EXPECT_EQ(TreeWithContents(target), expected);
}

// A dead run in a folder below, or above, is undone before a run writes there: the later run's
// files are never undone by what an earlier one left. Each dead run has swapped a file of the
// folder where the later run writes.
TEST_F(ZipRecordTest, ADeadRunAtAnyLevelIsUndoneBeforeARunWritesThere)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const struct {
        const char *Case;
        const char *Dead;    // the killed run's target, below T
        std::vector<ztest::RawEntry> DeadEntries;
        const char *Then;    // the completed run's target, below T
        std::vector<ztest::RawEntry> ThenEntries;
        const char *Last;    // the next run's target, below T
        QStringList Expected;
    } rows[] = {
        {"a dead run below", "/sub", {StoredEntry("x.txt", "dead"), StoredEntry("a2.txt", "dead"), StoredEntry("y.txt", "dead")},
         "", {StoredEntry("sub/x.txt", "then"), StoredEntry("sub/y.txt", "then"), StoredEntry("sub/z.txt", "then")},
         "/sub",
         {"a.txt=orig", "sub", "sub/a2.txt=orig", "sub/other.txt=other", "sub/x.txt=then", "sub/y.txt=then",
          "sub/z.txt=then"}},
        {"a dead run above", "", {StoredEntry("sub/x.txt", "dead"), StoredEntry("a.txt", "dead"), StoredEntry("b.txt", "dead")},
         "/sub", {StoredEntry("x.txt", "then"), StoredEntry("s.txt", "then")},
         "",
         {"a.txt=orig", "other.txt=other", "sub", "sub/a2.txt=orig", "sub/s.txt=then", "sub/x.txt=then"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        const QString target = Path("T");
        QDir(target).removeRecursively();
        ASSERT_TRUE(ztest::WriteFile(target + "/a.txt", "orig"));
        ASSERT_TRUE(ztest::WriteFile(target + "/sub/x.txt", "orig"));
        ASSERT_TRUE(ztest::WriteFile(target + "/sub/a2.txt", "orig"));
        ztest::WriteRawZip(Path("dead.zip"), row.DeadEntries);
        ztest::WriteRawZip(Path("then.zip"), row.ThenEntries);
        // Killed as it puts its second file in place: the first, x.txt, is swapped with its old
        // file; a file that took the place of none is written.
        ASSERT_TRUE(Unzip(Path("dead.zip"), target + row.Dead, {"renameat2:signal=SIGKILL:when=2"}).Killed);
        ASSERT_EQ(ReadAll(target + "/sub/x.txt"), "dead");
        const Outcome then = Unzip(Path("then.zip"), target + row.Then);
        EXPECT_EQ(then.ExitCode, 0) << then.Error.toStdString();
        const Outcome last = Unzip(Path("other.zip"), target + row.Last);
        EXPECT_EQ(last.ExitCode, 0) << last.Error.toStdString();
        EXPECT_EQ(TreeWithContents(target), row.Expected);
    }
}

// An undo that cannot finish (a folder that it may not enter) says so and leaves the record as
// the next undo needs it: once the folder is open again, that one removes every file that took
// the place of none and gives every old file back. Where this is root, which may enter any
// folder, the extractions run as another user, and the folder that shuts them out is root's.
TEST_F(ZipRecordTest, AnUndoThatCannotFinishLeavesWhatTheNextOneNeeds)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const uid_t user = ::geteuid() == 0 ? kOtherUser : ::geteuid();
    ASSERT_EQ(::chmod(QFile::encodeName(FTemp.path()).constData(), 0755), 0);
    const QString unzip = Path("zel_unzip");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_UNZIP), unzip));
    const QString target = Path("T");
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ztest::WriteFile(target + QStringLiteral("/f%1.txt").arg(i), "orig"));
        entries.push_back(StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
    }
    for (int i = 0; i < 50; ++i)
        entries.push_back(StoredEntry(QStringLiteral("sub/n%1.txt").arg(i), "new"));
    ASSERT_TRUE(QDir().mkpath(target + "/sub"));
    ASSERT_EQ(::chmod(QFile::encodeName(target + "/sub").constData(), 0777), 0);
    QStringList owned = QDir(target).entryList(QDir::Files);
    owned << ".";
    for (const QString &name : std::as_const(owned)) {
        ASSERT_EQ(::chown(QFile::encodeName(target + '/' + name).constData(), user, user), 0);
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    const QStringList before = TreeWithContents(target);
    const auto run = [&](const QString &AArchive, const QStringList &AFaults = {}) {
        QStringList command;
        if (!AFaults.isEmpty())
            command << "strace" << "-f" << "-qq" << "-o" << "/dev/null" << "-e" << "inject=" + AFaults.join(",");
        command << unzip << AArchive << target;
        return Program(ztest::AsUser(user, command), Path("error.txt")).Finish();
    };
    // Killed as it puts the fifth old file's new one in place: every new file is written.
    ASSERT_TRUE(run(Path("a.zip"), {"renameat2:signal=SIGKILL:when=5"}).Killed);
    ASSERT_EQ(ReadAll(target + "/sub/n49.txt"), "new");

    ASSERT_EQ(::chmod(QFile::encodeName(target + "/sub").constData(), 0), 0);
    const Outcome stuck = run(Path("other.zip"));
    ASSERT_EQ(::chmod(QFile::encodeName(target + "/sub").constData(), 0777), 0);
    EXPECT_EQ(stuck.ExitCode, 1);
    EXPECT_TRUE(stuck.Error.endsWith(QStringLiteral("zel_unzip: An Earlier Extraction Into '%1' Cannot Be Undone").arg(target)))
        << stuck.Error.toStdString();

    const Outcome done = run(Path("other.zip"));
    EXPECT_EQ(done.ExitCode, 0) << done.Error.toStdString();
    QStringList expected = before;
    expected << "other.txt=other";
    expected.sort();
    EXPECT_EQ(TreeWithContents(target), expected);
}

// A record is believed only in the folder that it names: moved into another folder, where the
// user's own files bear the names that its run made, it is not undone there. The extraction
// refuses, naming the file, and nothing changes.
TEST_F(ZipRecordTest, ARecordMovedToAnotherFolderIsNotUndoneThere)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString theirs = Path("theirs");
    const QString shared = Path("S");
    ASSERT_TRUE(ztest::WriteFile(theirs + "/f.txt", "orig"));
    ASSERT_TRUE(ztest::WriteFile(shared + "/victim.txt", "mine"));
    ASSERT_TRUE(ztest::WriteFile(shared + "/notes/readme.txt", "mine"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("f.txt", "new"), StoredEntry("victim.txt", "new"),
                                      StoredEntry("notes/readme.txt", "new")});
    ASSERT_TRUE(Unzip(Path("a.zip"), theirs, {"renameat2:signal=SIGKILL:when=1"}).Killed);
    ASSERT_EQ(ReadAll(theirs + "/victim.txt"), "new");
    ASSERT_EQ(::rename(QFile::encodeName(theirs + "/.zel-extraction").constData(),
                       QFile::encodeName(shared + "/.zel-extraction").constData()),
              0);
    const QStringList before = TreeWithContents(shared);

    EXPECT_EQ(Extract(Path("other.zip"), shared + "/elsewhere"), NotARecordMessage(shared + "/elsewhere", shared));
    EXPECT_EQ(TreeWithContents(shared), before);
}

// A file of the user's under the record's name that is no record of its folder (a note, a record
// of an earlier build), in the target or above it, is named, with what to do: once it is
// removed, the extraction goes on. It is never changed.
TEST_F(ZipRecordTest, AFileUnderTheRecordsNameThatIsNoRecordIsNamed)
{
    const QString folder = Path("T");
    const struct {
        const char *Case;
        const char *Target; // below T
        QByteArray Contents;
    } rows[] = {
        {"a note in the target", "", "my notes\n"},
        {"an earlier build's record above the target", "/sub", "zel-extraction 2\nT 1f\nE 0 x.txt\nP\n"},
        {"a record of another folder", "", RecordHead(FTemp.path()) + "N 0 x.txt\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(ztest::WriteFile(folder + "/.zel-extraction", row.Contents));
        ASSERT_TRUE(ztest::WriteFile(folder + "/x.txt", "mine"));
        const QString target = folder + row.Target;
        std::vector<plat::ZipNotice> notices;
        EXPECT_EQ(Extract(Path("other.zip"), target, {}, &notices), NotARecordMessage(target, folder));
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(ReadAll(folder + "/.zel-extraction"), row.Contents);
        EXPECT_EQ(ReadAll(folder + "/x.txt"), "mine");

        ASSERT_TRUE(QFile::remove(folder + "/.zel-extraction"));
        EXPECT_EQ(Extract(Path("other.zip"), target), QString());
        EXPECT_EQ(ReadAll(target + "/other.txt"), "other");
    }
}

// A folder goes with an undo only when the run made it: not one that another user made after
// the run was killed as it was about to make it, nor one that someone made first while the run
// lived.
TEST_F(ZipRecordTest, AFolderThatTheRunDidNotMakeStays)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    const QString record = target + "/.zel-extraction";
    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("newdir/x.txt", "new"), StoredEntry("z.txt", "bad", true)});

    if (::geteuid() == 0) {
        SCOPED_TRACE("made by another user after a kill");
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 01777), 0);
        ASSERT_TRUE(Unzip(Path("a.zip"), target, {"mkdirat:signal=SIGKILL:when=1"}).Killed);
        ASSERT_TRUE(ReadAll(record).contains("\nm newdir\n"));
        ASSERT_TRUE(QDir().mkdir(target + "/newdir"));
        ASSERT_EQ(::chown(QFile::encodeName(target + "/newdir").constData(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(Unzip(Path("other.zip"), target).ExitCode, 0);
        EXPECT_EQ(TreeWithContents(target), QStringList({"newdir", "other.txt=other"}));
    } else {
        std::cout << "[ SKIPPED ROW ] only root can give a folder to another user\n";
    }
    {
        SCOPED_TRACE("made by someone else first, while the run lived");
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        Program run(UnzipCommand(Path("a.zip"), target, {"mkdirat:delay_enter=1000000:when=1"}), Path("run-error.txt"));
        const Clock::time_point started = Clock::now();
        while (!ReadAll(record).contains("\nm newdir\n") && Clock::now() - started < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(QDir().mkdir(target + "/newdir"));
        const Outcome outcome = run.Finish();
        EXPECT_EQ(outcome.Error, "zel_unzip: Entry 'z.txt': CRC error");
        EXPECT_EQ(TreeWithContents(target), QStringList{"newdir"});
    }
}

// After a kill, another user's files under the run's names are never removed or believed: files
// in the place of the run's new ones, files under its new and old names, a folder of theirs in
// the place of one that the run made. The user's old files come back, the run's own new files go.
TEST_F(ZipRecordTest, AnotherUsersFilesUnderTheRunsNamesStay)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    const QString target = Path("T");
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ztest::WriteFile(target + QStringLiteral("/f%1.txt").arg(i), "orig"));
        entries.push_back(StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
    }
    for (int i = 0; i < 5; ++i)
        entries.push_back(StoredEntry(QStringLiteral("n%1.txt").arg(i), "new"));
    entries.push_back(StoredEntry("made/m.txt", "new"));
    entries.push_back(StoredEntry("made2/m.txt", "new"));
    ztest::WriteRawZip(Path("a.zip"), entries);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0);
    ASSERT_TRUE(Unzip(Path("a.zip"), target, {"renameat2:signal=SIGKILL:when=3"}).Killed);
    const QByteArray token = TokenOfNewFiles(target);
    ASSERT_FALSE(token.isEmpty());

    QStringList theirs;
    const auto plant = [&](const QString &AName) {
        QFile::remove(target + '/' + AName);
        ASSERT_TRUE(ztest::WriteFile(target + '/' + AName, "theirs"));
        ASSERT_EQ(::chown(QFile::encodeName(target + '/' + AName).constData(), kOtherUser, kOtherUser), 0);
        theirs << AName + "=theirs";
    };
    const auto runName = [&](int AIndex, const char *AEnd) {
        return QStringLiteral(".zel-%1-%2.%3").arg(QString::fromLatin1(token)).arg(AIndex).arg(AEnd);
    };
    plant("n0.txt");
    plant("n1.txt");
    for (int index = 7; index < 10; ++index)
        plant(runName(index, "new")); // beside n2.txt to n4.txt, which took the place of none
    for (int index = 0; index < 5; ++index)
        plant(runName(index, "old"));
    for (const QString &folder : {QStringLiteral("made"), QStringLiteral("made2")}) {
        // Made before the run's goes, so that it cannot get the same inode.
        const QString path = target + '/' + folder;
        ASSERT_TRUE(QDir().mkdir(path + ".theirs"));
        ASSERT_EQ(::chown(QFile::encodeName(path + ".theirs").constData(), kOtherUser, kOtherUser), 0);
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_EQ(::rename(QFile::encodeName(path + ".theirs").constData(), QFile::encodeName(path).constData()), 0);
        theirs << folder;
    }
    plant("made/m.txt");

    EXPECT_EQ(Unzip(Path("other.zip"), target).ExitCode, 0);
    QStringList expected = theirs;
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("f%1.txt=orig").arg(i);
    expected << "other.txt=other";
    expected.sort();
    EXPECT_EQ(TreeWithContents(target), expected);
}

// Others at work beside a run: a file made under an entry's name before the run could make its
// file there is not the run's (the run fails, and the file stays); an old file removed before
// the run could set it aside leaves its name to the new file.
TEST_F(ZipRecordTest, FilesThatOthersMakeOrRemoveMeanwhileAreTheirs)
{
    const QString target = Path("T");
    // The first entry, large, is written on the caller's thread, which asks the stop between its
    // chunks: the others make and remove their files then.
    const ztest::RawEntry big = ztest::DeflatedZeros("big.bin", 8u << 20);
    const struct {
        const char *Case;
        QString Meanwhile; // what others do: "+name" makes the file, "-name" removes it
        QString Error;
        QStringList Expected;
    } rows[] = {
        {"a file made under an entry's name", "+late.txt", "Entry 'late.txt': Cannot Create File [File exists]",
         {"keep.txt=orig", "late.txt=someone's"}},
        {"an old file removed", "-keep.txt", QString(), {"big.bin", "keep.txt=new", "late.txt=new"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        QDir(target).removeRecursively();
        ASSERT_TRUE(ztest::WriteFile(target + "/keep.txt", "orig"));
        ztest::WriteRawZip(Path("a.zip"), {big, StoredEntry("keep.txt", "new"), StoredEntry("late.txt", "new")});
        bool done = false;
        const QString name = target + '/' + row.Meanwhile.mid(1);
        const QString error = Extract(Path("a.zip"), target, [&] {
            if (!done && QFileInfo::exists(target + "/big.bin")) {
                done = true;
                if (row.Meanwhile.startsWith('+'))
                    ztest::WriteFile(name, "someone's");
                else
                    QFile::remove(name);
            }
            return false;
        });
        EXPECT_TRUE(done);
        EXPECT_EQ(error, row.Error);
        QStringList tree = TreeWithContents(target);
        tree.replaceInStrings(QRegularExpression("^big.bin=.*"), "big.bin");
        EXPECT_EQ(tree, row.Expected);
    }
}

// A living run is waited for also two levels below the target, in a folder that an entry only
// passes through; the wait is told.
TEST_F(ZipRecordTest, ALivingRunIsWaitedForInAFolderThatEntriesPassThrough)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString top = Path("W");
    ASSERT_TRUE(QDir().mkpath(top + "/T/sub"));
    std::vector<ztest::RawEntry> theirs, ours;
    for (int i = 0; i < 50; ++i) {
        theirs.push_back(StoredEntry(QStringLiteral("sub/f%1").arg(i), "theirs"));
        ours.push_back(StoredEntry(QStringLiteral("T/sub/f%1").arg(i), "ours"));
    }
    ztest::WriteRawZip(Path("theirs.zip"), theirs);
    ztest::WriteRawZip(Path("ours.zip"), ours);
    // Theirs pauses for a while as it writes its fifth file.
    Program other(UnzipCommand(Path("theirs.zip"), top + "/T", {"write:delay_enter=3000000:when=5"}),
                  Path("theirs-error.txt"));
    const Clock::time_point started = Clock::now();
    while (!QFileInfo::exists(top + "/T/sub/f2") && Clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<plat::ZipNotice> notices;
    const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(500);
    EXPECT_EQ(Extract(Path("ours.zip"), top, [&] { return Clock::now() >= stop; }, &notices), QStringLiteral("Stopped"));
    EXPECT_EQ(notices, std::vector{plat::ZipNotice::Waiting});
    EXPECT_EQ(other.Finish().ExitCode, 0);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ReadAll(top + QStringLiteral("/T/sub/f%1").arg(i)), "theirs");

    EXPECT_EQ(Extract(Path("ours.zip"), top), QString());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ReadAll(top + QStringLiteral("/T/sub/f%1").arg(i)), "ours");
}

// A record that cannot be written (a full disk, a failing one) or locked ends the run with nothing
// of it left: its new files, its folders and its record go, and its old files are back. So does a
// kill between making a folder and recording it, for the next extraction.
TEST_F(ZipRecordTest, AFailedRecordWriteLeavesNothingOfTheRun)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    ASSERT_TRUE(ztest::WriteFile(target + "/f.txt", "orig"));
    const QStringList before = TreeWithContents(target);
    // The record's writes: its start, the entries, a folder to make, that folder made, P, C; its
    // syncs: its start, P, C.
    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("f.txt", "new"), StoredEntry("new/n.txt", "new")});
    // A run whose C is not on the disk has not completed: its old files are still set aside, and
    // its undo gives them back. A file system without locks takes no record at all.
    const QString cannotWrite = QStringLiteral("Cannot Write To Folder '%1'").arg(target);
    const struct {
        const char *Case;
        const char *Fault;
        bool Killed;
        QString Error;
    } rows[] = {
        {"P cannot be written", "pwrite64:error=ENOSPC:when=5", false, cannotWrite},
        {"P cannot be synced", "fdatasync:error=EIO:when=2", false, cannotWrite},
        {"killed once the folder is made, before it is recorded", "pwrite64:signal=SIGKILL:when=4", true, QString()},
        {"C cannot be written, the disk full", "pwrite64:error=ENOSPC:when=6", false, cannotWrite},
        {"C cannot be written, the disk failing", "pwrite64:error=EIO:when=6", false, cannotWrite},
        {"C cannot be synced", "fdatasync:error=EIO:when=3", false, cannotWrite},
        {"no locks", "flock:error=ENOLCK", false, QStringLiteral("Cannot Lock Folder '%1'").arg(target)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        const Outcome outcome = Unzip(Path("a.zip"), target, {row.Fault});
        EXPECT_EQ(outcome.Killed, row.Killed);
        if (row.Killed) {
            EXPECT_TRUE(QFileInfo::exists(target + "/new"));
            EXPECT_EQ(Unzip(Path("other.zip"), target).ExitCode, 0);
            QFile::remove(target + "/other.txt");
        } else {
            EXPECT_TRUE(outcome.Error.contains(row.Error)) << outcome.Error.toStdString();
        }
        EXPECT_EQ(TreeWithContents(target), before);
    }
}

// A large record is read in one pass, hearing a stop meanwhile; a line longer than any run
// writes makes the record one that cannot be undone, at once.
TEST_F(ZipRecordTest, ALargeRecordHearsAStopAndALongLineIsRefused)
{
    const QString target = Path("T");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile record(target + "/.zel-extraction");
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(RecordHead(target));
    QByteArray lines;
    for (int i = 0; i < 4'000'000; ++i) {
        lines += "N " + QByteArray::number(i) + " f" + QByteArray::number(i) + '\n';
        if (lines.size() > (1 << 20))
            record.write(std::exchange(lines, QByteArray()));
    }
    record.write(lines);
    record.write("P\n");
    record.close();
    ASSERT_GT(record.size(), 60 << 20);

    // Stopped as the record is read, and later, as its entries are in the undo's threads.
    for (const int after : {200, 1500}) {
        SCOPED_TRACE(after);
        std::vector<plat::ZipNotice> notices;
        Clock::time_point asked;
        const QString error = Extract(Path("other.zip"), target, [&] {
            if (asked == Clock::time_point() && !notices.empty())
                asked = Clock::now() + std::chrono::milliseconds(after);
            return asked != Clock::time_point() && Clock::now() >= asked;
        }, &notices);
        EXPECT_EQ(error, QStringLiteral("Stopped"));
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        EXPECT_EQ(notices, std::vector{plat::ZipNotice::Undoing});
        EXPECT_TRUE(QFileInfo::exists(target + "/.zel-extraction"));
    }

    std::vector<plat::ZipNotice> notices;
    EXPECT_EQ(Extract(Path("other.zip"), target, {}, &notices), QString());
    EXPECT_EQ(notices, (std::vector{plat::ZipNotice::Undoing, plat::ZipNotice::Undone, plat::ZipNotice::Working}));
    EXPECT_EQ(TreeWithContents(target), QStringList{"other.txt=other"});

    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(RecordHead(target) + "N 0 ");
    record.write(QByteArray(64 << 20, 'x'));
    record.write("\n");
    record.close();
    EXPECT_EQ(Extract(Path("other.zip"), target), NotARecordMessage(target, target));
}

// A kill while the new files are written, before any folder is made: the record already names
// every entry, and the next extraction removes what was written.
TEST_F(ZipRecordTest, AKillWhileTheFilesAreWrittenLeavesNothing)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    std::vector<ztest::RawEntry> entries;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(ztest::WriteFile(target + QStringLiteral("/f%1.txt").arg(i), "orig"));
        entries.push_back(StoredEntry(QStringLiteral("f%1.txt").arg(i), "new"));
    }
    ztest::WriteRawZip(Path("a.zip"), entries);
    QStringList expected = TreeWithContents(target);
    expected << "other.txt=other";
    expected.sort();
    for (const int point : {1, 10, 40}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(Unzip(Path("a.zip"), target, {QStringLiteral("write:signal=SIGKILL:when=%1").arg(point)}).Killed);
        EXPECT_EQ(Unzip(Path("other.zip"), target).ExitCode, 0);
        EXPECT_EQ(TreeWithContents(target), expected);
        QFile::remove(target + "/other.txt");
    }
}

// What a later step relies on is on the disk before it: the record, and its name, before
// anything it tells of is written; "P" before the first old file is set aside; "C" before an old
// file goes; "R" before an old file is given back.
TEST_F(ZipRecordTest, TheRecordIsOnTheDiskBeforeWhatReliesOnIt)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    ASSERT_TRUE(ztest::WriteFile(target + "/f.txt", "orig"));
    ASSERT_TRUE(ztest::WriteFile(target + "/g.txt", "orig"));
    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("f.txt", "new"), StoredEntry("g.txt", "new"), StoredEntry("h.txt", "new")});
    // The calls in order, as strace writes them.
    const auto trace = [&](const QStringList &AFaults) {
        QStringList command{"strace", "-f", "-qq", "-s", "64", "-e",
                            "trace=pwrite64,fdatasync,fsync,unlinkat,renameat,renameat2,openat,linkat", "-o",
                            Path("trace.txt")};
        for (const QString &fault : AFaults)
            command << "-e" << "inject=" + fault;
        command << QStringLiteral(ZEL_UNZIP) << Path("a.zip") << target;
        Program(command, Path("error.txt")).Finish();
        QStringList calls;
        for (const QString &line : QString::fromLocal8Bit(ReadAll(Path("trace.txt"))).split('\n'))
            calls << line.section(' ', 1).trimmed();
        return calls;
    };
    // Where the first call that holds ANeedle stands after AFrom; -1 when none does.
    const auto find = [](const QStringList &ACalls, const QString &ANeedle, qsizetype AFrom = 0) {
        for (qsizetype i = std::max<qsizetype>(AFrom, 0); i < ACalls.size(); ++i)
            if (ACalls[i].contains(ANeedle))
                return i;
        return qsizetype(-1);
    };
    const auto syncedBetween = [&](const QStringList &ACalls, qsizetype AFrom, qsizetype ATo, const QString &ASync) {
        return AFrom >= 0 && ATo > AFrom && find(ACalls, ASync, AFrom) >= 0 && find(ACalls, ASync, AFrom) < ATo;
    };

    QStringList calls = trace({});
    const QString all = calls.join('\n');
    const qsizetype made = find(calls, "O_TMPFILE");
    const qsizetype named = find(calls, ".zel-extraction\", AT_SYMLINK_FOLLOW");
    const qsizetype firstNew = find(calls, "O_WRONLY|O_CREAT|O_EXCL");
    EXPECT_TRUE(syncedBetween(calls, made, named, "fdatasync(")) << all.toStdString();
    EXPECT_TRUE(syncedBetween(calls, named, firstNew, "fsync(")) << all.toStdString();
    const qsizetype placing = find(calls, "\"P\\n\"");
    const qsizetype firstSwap = find(calls, "RENAME_EXCHANGE", placing);
    EXPECT_TRUE(syncedBetween(calls, placing, firstSwap, "fdatasync(")) << all.toStdString();
    const qsizetype complete = find(calls, "\"C\\n\"");
    const qsizetype oldGoes = find(calls, ".new\", 0)", complete);
    EXPECT_TRUE(syncedBetween(calls, complete, oldGoes, "fdatasync(")) << all.toStdString();

    // Killed as the second file takes its name, then undone by the next extraction.
    ASSERT_TRUE(ztest::WriteFile(target + "/f.txt", "orig"));
    ASSERT_TRUE(ztest::WriteFile(target + "/g.txt", "orig"));
    QFile::remove(target + "/h.txt");
    trace({"renameat2:signal=SIGKILL:when=2"});
    ASSERT_EQ(ReadAll(target + "/h.txt"), "new");
    ztest::WriteRawZip(Path("a.zip"), {StoredEntry("other.txt", "other")});
    calls = trace({});
    const qsizetype rolledBack = find(calls, "\"R\\n\"");
    const qsizetype givenBack = find(calls, "renameat(", rolledBack);
    EXPECT_TRUE(syncedBetween(calls, rolledBack, givenBack, "fdatasync(")) << calls.join('\n').toStdString();
    EXPECT_EQ(ReadAll(target + "/f.txt"), "orig");
    EXPECT_FALSE(QFileInfo::exists(target + "/h.txt"));
}

// A run that locks a record which its run has just removed takes it for no record of the
// folder's: it makes its own, so that the folder always holds the record of the run that writes.
TEST_F(ZipRecordTest, ALockedRecordThatIsNoLongerTheFoldersIsLeftForANewOne)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const QString target = Path("T");
    ASSERT_TRUE(QDir().mkpath(target));
    ztest::WriteRawZip(Path("first.zip"), {StoredEntry("a.txt", "first")});
    ztest::WriteRawZip(Path("second.zip"), {StoredEntry("b.txt", "second")});
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread first([&] {
        Extract(Path("first.zip"), target, [&] {
            holding = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        });
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The second opens the first's record, and locks it only once the first has ended and
    // removed it; it pauses again as it writes its file.
    Program second(UnzipCommand(Path("second.zip"), target,
                                {"flock:delay_enter=3000000:when=1", "write:delay_enter=3000000:when=1"}),
                   Path("second-error.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release = true;
    first.join();
    const Clock::time_point started = Clock::now();
    while (!QFileInfo::exists(target + "/.zel-extraction") && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(QFileInfo::exists(target + "/.zel-extraction")) << "the second runs without a record in the folder";
    EXPECT_EQ(second.Finish().ExitCode, 0);
    EXPECT_EQ(TreeWithContents(target), QStringList({"a.txt=first", "b.txt=second"}));
}

} // namespace
