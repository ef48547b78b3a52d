/*
 * Exercises plat::CopyFileReplacing and plat::IsSameFile on real files. Every test starts in a
 * fresh temporary folder that holds a source, an older destination and a file outside both
 * folders. A copy is judged by its result, the error text, the bytes at the destination and a full
 * listing of the destination folder, where a forgotten temporary file would show up. The callback
 * passed to the copy doubles as a clock: tests count its calls to stop the copy, or to run a
 * cleaner, at a known point.
 */
#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/filecopy/filecopy.h"
#include "platform/tempfile/tests/OtherProcesses.h"

// GoogleTest finds this by argument-dependent look-up, so it must stay in the global namespace,
// where QString lives; inside the anonymous namespace below it would not be found.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// A fatal assertion needs a function that returns void, and it leaves only this helper: the caller
// runs on after a failure. QFile's destructor flushes and closes the file on return.
void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << AFileName.toStdString();
    file.write(AData);
}

// The marker keeps a file that cannot be opened apart from an empty one, and shows up in the
// message of a failed comparison.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FileCopyTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests may rely on these
    // folders.
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        ASSERT_TRUE(QDir(FTemp.path()).mkpath("src"));
        ASSERT_TRUE(QDir(FTemp.path()).mkpath("dst"));
        WriteFile(Path("src/manual.pdf"), QByteArray(700 * 1024, 'n'));  // several chunks
        WriteFile(Path("dst/manual.pdf"), "old copy");
        WriteFile(Path("outside.txt"), "keep me");
    }

    QString Path(const QString &AName) const { return FTemp.filePath(AName); }

    // Temporary files of a copy begin with a dot, so without QDir::Hidden a leftover would go
    // unnoticed. entryList sorts by name unless told otherwise, which lets tests compare whole
    // lists.
    QStringList Dst() const { return QDir(Path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir FTemp;
};

TEST_F(FileCopyTest, ReplacesTheDestination)
{
    QString error;
    ASSERT_TRUE(plat::CopyFileReplacing(Path("src/manual.pdf"), Path("dst/manual.pdf"), error)) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("dst/manual.pdf")), QByteArray(700 * 1024, 'n'));
    EXPECT_EQ(Dst(), QStringList{"manual.pdf"});
}

TEST_F(FileCopyTest, ReplacesALinkWithoutFollowingIt)
{
    // The link points at a file with known content: a copy that wrote through the link would
    // change outside.txt.
    ASSERT_TRUE(QFile::link(Path("outside.txt"), Path("dst/link.pdf")));
    QString error;
    ASSERT_TRUE(plat::CopyFileReplacing(Path("src/manual.pdf"), Path("dst/link.pdf"), error));
    EXPECT_FALSE(QFileInfo(Path("dst/link.pdf")).isSymLink());
    EXPECT_EQ(ReadAll(Path("outside.txt")), QByteArray("keep me"));
}

TEST_F(FileCopyTest, FailureKeepsTheOldDestination)
{
    const struct {
        const char *Fault;
        const char *Source;
        const char *Destination;
        const char *Error;
    } cases[] = {
        {"missing source", "src/none.pdf", "dst/manual.pdf", "No such file or directory"},
        {"source is a folder", "src", "dst/manual.pdf", "Is a directory"},
        {"destination is a folder", "src/manual.pdf", "dst", "Is a directory"},
        {"no destination folder", "src/manual.pdf", "nowhere/manual.pdf", "No such file or directory"},
        {"source is a FIFO that nobody writes", "src/fifo.pdf", "dst/manual.pdf", "Not a regular file"},
    };
    // Opening a FIFO for reading normally blocks until a writer comes, so a copy that did so would
    // hang here instead of failing. Mode 0600 lets the owner read it, which rules out a permission
    // error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("src/fifo.pdf")).constData(), 0600), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Fault);
        QString error;
        EXPECT_FALSE(plat::CopyFileReplacing(Path(c.Source), Path(c.Destination), error));
        EXPECT_EQ(error, QString::fromUtf8(c.Error));
        EXPECT_EQ(ReadAll(Path("dst/manual.pdf")), QByteArray("old copy"));
        EXPECT_EQ(Dst(), QStringList{"manual.pdf"});
        // The copy must not create a missing destination folder.
        EXPECT_FALSE(QFileInfo::exists(Path("nowhere")));
    }
}

// A stop asked in the middle of the copy (after the first chunk, or before any) ends it there:
// the old copy stays and nothing half-written is left.
TEST_F(FileCopyTest, AStopEndsTheCopyBetweenChunks)
{
    for (const int answersBeforeStop : {0, 1}) {
        SCOPED_TRACE(answersBeforeStop);
        int asked = 0;
        QString error;
        EXPECT_FALSE(plat::CopyFileReplacing(Path("src/manual.pdf"), Path("dst/manual.pdf"), error,
                                             [&] { return asked++ >= answersBeforeStop; }));
        EXPECT_EQ(error, QStringLiteral("Interrupted"));
        // With 0 the first call already answers true, so asked ends at 1; with 1 the calls answer
        // false, then true, and it ends at 2. A higher count would mean that the copy went on
        // asking after the stop.
        EXPECT_EQ(asked, answersBeforeStop + 1);
        EXPECT_EQ(ReadAll(Path("dst/manual.pdf")), QByteArray("old copy"));
        EXPECT_EQ(Dst(), QStringList{"manual.pdf"});
    }
}

// Temporary files beside the destination that no living process holds go; one that a living
// process holds stays.
TEST_F(FileCopyTest, TemporaryFilesThatNoLivingProcessHoldsAreRemoved)
{
    const QString held = QStringLiteral(".zel-fedcba9876543210.part");
    const QString killed = QStringLiteral(".zel-0123456789abcdef.part");
    // A named object, so it lives until the test ends and spans the copy; the one on the next line
    // is a temporary, gone when its statement ends.
    ztest::HeldFile holder(Path("dst/" + held));
    ztest::HeldFile(Path("dst/" + killed)).Kill();
    QString error;
    ASSERT_TRUE(plat::CopyFileReplacing(Path("src/manual.pdf"), Path("dst/manual.pdf"), error)) << error.toStdString();
    // The dot sorts before "m", hence the held file comes first.
    EXPECT_EQ(Dst(), QStringList({held, "manual.pdf"}));
}

// A cleaner that sees none of this process's ids (in a container that shares the folder) runs
// in the middle of the copy: the copy keeps its temporary file and completes.
TEST_F(FileCopyTest, ACopyCompletesWhileACleanerOfAnotherPidNamespaceRuns)
{
    int asked = 0;
    int cleaned = 0;
    QString error;
    EXPECT_TRUE(plat::CopyFileReplacing(Path("src/manual.pdf"), Path("dst/manual.pdf"), error, [&] {
        if (++asked == 2)
            cleaned = ztest::CleanFromAnotherPidNamespace(Path("dst"));
        // Never asks for a stop, so a failed copy here has another cause.
        return false;
    })) << error.toStdString();
    // Checked only after the copy, whose success is expected even where the cleaner could not run.
    if (cleaned < 0)
        GTEST_SKIP() << "no pid namespace can be made here";
    EXPECT_EQ(ReadAll(Path("dst/manual.pdf")), QByteArray(700 * 1024, 'n'));
    EXPECT_EQ(Dst(), QStringList{"manual.pdf"});
}

// Copies one after another while cleaners work in the destination's folder without a pause:
// each keeps its temporary file until the file has its name, and none fails.
TEST_F(FileCopyTest, CopiesCompleteWhileCleanersWorkInTheirFolder)
{
    WriteFile(Path("src/small.txt"), "small");
    // Declared before the loop, so the cleaners outlive every copy in it.
    const ztest::BusyCleaners cleaners(Path("dst"), 2);
    // Stops at the first failure, which keeps one fault from being reported up to 1000 times.
    for (int i = 0; i < 1000 && !HasFailure(); ++i) {
        QString error;
        EXPECT_TRUE(plat::CopyFileReplacing(Path("src/small.txt"), Path("dst/small.txt"), error))
            << "copy " << i << ": " << error.toStdString();
    }
}

TEST_F(FileCopyTest, SameFileThroughAnyName)
{
    ASSERT_TRUE(QFile::link(Path("src/manual.pdf"), Path("dst/symlink.pdf")));
    ASSERT_TRUE(QFile::link(Path("src"), Path("srclink")));
    // The names differ by dot segments, a linked folder or a linked file, yet lead to one file.
    // The last row shows that equal names are not enough: the file has to exist.
    const struct {
        const char *First;
        const char *Second;
        bool Same;
    } cases[] = {
        {"src/manual.pdf", "src/manual.pdf", true},
        {"src/manual.pdf", "src/../src/./manual.pdf", true},
        {"src/manual.pdf", "srclink/manual.pdf", true},
        {"src/manual.pdf", "dst/symlink.pdf", true},
        {"src/manual.pdf", "dst/manual.pdf", false},
        {"src/none.pdf", "src/none.pdf", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat::IsSameFile(Path(c.First), Path(c.Second)), c.Same) << c.First << " " << c.Second;
}

} // namespace
