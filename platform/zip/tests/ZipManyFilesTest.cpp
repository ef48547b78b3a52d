// Extractions over many existing folders and files, by the command-line extractor in a process of
// its own: the folders open at once stay within what the process may open, and the old files that
// the new ones replace are removed on several threads, only once every new file is in place.

#include <set>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/zip/tests/ZipTestSupport.h"
#include "testing/zip/zipfixture.h"

using ztest::ReadAll;
using ztest::ZipEntry;

namespace {

// How a program ended: its exit code (-1 when it did not exit) and its standard error.
struct Outcome {
    int ExitCode = -1;
    QString Error;
};

// Runs ACommand in a process started with fork and exec, which may open at most ADescriptors
// descriptors (0: as many as this one) and inherits none but the standard three.
Outcome RunProgram(const QStringList &ACommand, const QString &AErrorFile, rlim_t ADescriptors = 0)
{
    ztest::ArgumentVector argv(ACommand);
    const QByteArray errorFile = QFile::encodeName(AErrorFile);
    // Between fork and exec only what a child of a process with threads may call.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int error = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        ::close_range(3, ~0u, 0);
        if (ADescriptors > 0) {
            const struct rlimit limit {ADescriptors, ADescriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        ::execvp(argv.Get()[0], argv.Get());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return {-1, QStringLiteral("not started")};
    QFile error(AErrorFile);
    const QString text = error.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(error.readAll()).trimmed() : QString();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

class ZipManyFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }

    QString Path(const QString &AName) const { return FTemp.filePath(AName); }
    QString Target() const { return Path("T"); }

    // AFolders folders in the target, each holding AFiles old files; the archive replaces every
    // one of them, the entries of one folder side by side, with empty files when AEmpty. Returns
    // the target's listing once the archive is extracted.
    QStringList WriteFixture(int AFolders, int AFiles, bool AEmpty = false)
    {
        std::vector<ZipEntry> entries;
        QStringList after;
        for (int folder = 0; folder < AFolders; ++folder) {
            const QString name = QStringLiteral("d%1").arg(folder);
            after << name;
            for (int file = 0; file < AFiles; ++file) {
                const QString path = QStringLiteral("%1/f%2.txt").arg(name).arg(file);
                EXPECT_TRUE(ztest::WriteFile(Target() + "/" + path, "old"));
                const QByteArray contents = AEmpty ? QByteArray() : "new " + path.toUtf8();
                entries.push_back({path, contents});
                after << path + "=" + QString::fromUtf8(contents);
            }
        }
        ztest::WriteZip(Path("a.zip"), entries);
        after.sort();
        return after;
    }

    QTemporaryDir FTemp;
};

// The pieces on their way to the writing threads hold their folders open beside the folders
// kept for the next entries: with one file in each of 3,000 folders, and a process that may
// open 256 descriptors, the extraction still opens no more folders than it may. The files are
// empty, one piece each, so that a batch on its way holds as many folders as it can.
TEST_F(ZipManyFilesTest, ThreeThousandFoldersWithinTwoHundredFiftySixDescriptors)
{
    const QStringList after = WriteFixture(3000, 1, true);
    const Outcome outcome = RunProgram({ZEL_UNZIP, Path("a.zip"), Target()}, Path("error.txt"), 256);
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error.toStdString();
    EXPECT_EQ(ztest::TreeWithContents(Target()), after);
}

// The undo of a run over 3,000 folders stays within the same bound, whether the next extraction
// undoes a run that was killed or a run undoes itself after a failure: it finishes, and every old
// file is back.
TEST_F(ZipManyFilesTest, TheUndoOfThreeThousandFoldersStaysWithinTwoHundredFiftySixDescriptors)
{
    if (RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, Path("error.txt")).ExitCode != 0)
        GTEST_SKIP() << "strace cannot trace here";
    WriteFixture(3000, 1);
    const QStringList before = ztest::TreeWithContents(Target());
    ztest::WriteZip(Path("other.zip"), {{"other.txt", "other"}});
    // Under a tracer the leak checker cannot stop the threads to look.
    const QString noLeakCheck = "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0";
    const auto traced = [&](const QString &AFault) {
        return QStringList{"strace", "-f", "-qq", "-E", noLeakCheck, "-o", "/dev/null", "-e", "inject=" + AFault,
                           ZEL_UNZIP, Path("a.zip"), Target()};
    };
    {
        SCOPED_TRACE("a run killed as it puts its files in place");
        EXPECT_EQ(RunProgram(traced("renameat2:signal=SIGKILL:when=300"), Path("error.txt")).ExitCode, -1);
        const Outcome next = RunProgram({ZEL_UNZIP, Path("other.zip"), Target()}, Path("error.txt"), 256);
        EXPECT_EQ(next.ExitCode, 0) << next.Error.toStdString();
        QStringList expected = before;
        expected << "other.txt=other";
        expected.sort();
        EXPECT_EQ(ztest::TreeWithContents(Target()), expected);
        QFile::remove(Target() + "/other.txt");
    }
    {
        SCOPED_TRACE("a run that fails as it puts its files in place");
        const Outcome failed = RunProgram(traced("renameat2:error=EIO:when=300"), Path("error.txt"), 256);
        EXPECT_EQ(failed.ExitCode, 1);
        EXPECT_TRUE(failed.Error.contains("Cannot Replace")) << failed.Error.toStdString();
        EXPECT_EQ(ztest::TreeWithContents(Target()), before);
    }
}

// The old files go on several threads, and not one of them before every new file has its name.
TEST_F(ZipManyFilesTest, OldFilesGoOnSeveralThreadsOnceEveryNewFileIsInPlace)
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof(processors), &processors) != 0 || CPU_COUNT(&processors) < 2)
        GTEST_SKIP() << "one processor: one thread removes them all";
    if (RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, Path("error.txt")).ExitCode != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const QStringList after = WriteFixture(4, 300);
    // Under a tracer the leak checker cannot stop the threads to look.
    const QString noLeakCheck = "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0";
    const Outcome outcome = RunProgram({"strace", "-f", "-qq", "-E", noLeakCheck, "-e", "trace=renameat,renameat2,unlinkat",
                                        "-o", Path("calls.txt"), ZEL_UNZIP, Path("a.zip"), Target()},
                                       Path("error.txt"));
    ASSERT_EQ(outcome.ExitCode, 0) << outcome.Error.toStdString();
    EXPECT_EQ(ztest::TreeWithContents(Target()), after);

    // "<thread> unlinkat(<folder>, \".zel-<run>-<entry>.new\", 0) = 0" (an old file, swapped with
    // its new one), or cut by another thread's line after the name.
    const QRegularExpression removal(QStringLiteral(R"(^(\d+) +unlinkat\(\d+, "\.zel-[0-9a-f]+-\d+\.new")"));
    const QRegularExpression rename(QStringLiteral(R"(^\d+ +renameat2?\()"));
    std::set<QString> removers;
    int removed = 0;
    int renamesAfterARemoval = 0;
    for (const QString &line : QString::fromUtf8(ReadAll(Path("calls.txt"))).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = removal.match(line);
        if (match.hasMatch()) {
            removers.insert(match.captured(1));
            ++removed;
        } else if (removed > 0 && rename.match(line).hasMatch()) {
            ++renamesAfterARemoval;
        }
    }
    EXPECT_EQ(removed, 1200);
    EXPECT_EQ(renamesAfterARemoval, 0);
    EXPECT_GE(removers.size(), 2u);
}

} // namespace
