/*
 * Checks the command-line functions against tables of samples and the process functions against
 * real programs, mostly the shell. For the start options the started shell writes a report about
 * itself to a temporary file, which ReadSelfReport turns into fields to compare. The tests rely on
 * /proc and on sh and sleep being found on PATH.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/process.h"

namespace {

TEST(SplitCommandLine, WindowsRules)
{
    // The texts carry C++ escapes on top of the Windows ones: in the row with three backslashes
    // the function sees p a\\\"b and must return a\"b as the argument.
    struct Row { const char *name; QString line; QStringList expected; } rows[] = {
        {"plain", "prog a b", {"prog", "a", "b"}},
        {"quoted program with blanks", "\"C:\\My Files\\setup.exe\" /s", {"C:\\My Files\\setup.exe", "/s"}},
        {"program keeps backslash before quote", "\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
        {"quoted argument", "p \"a b\" c", {"p", "a b", "c"}},
        {"escaped quote", "p a\\\"b", {"p", "a\"b"}},
        {"two backslashes then quote", "p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"three backslashes then quote", "p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"backslashes alone stay", "p a\\\\b", {"p", "a\\\\b"}},
        {"doubled quote inside quotes", "p \"a\"\"b\"", {"p", "a\"b"}},
        {"empty quoted argument", "p \"\" x", {"p", "", "x"}},
        {"tabs and extra blanks", "p\t a  \t b ", {"p", "a", "b"}},
        {"shell characters are plain", "p $(rm) ;x `y` &z", {"p", "$(rm)", ";x", "`y`", "&z"}},
        {"program only", "prog", {"prog"}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(plat::SplitCommandLine(r.line), r.expected) << r.name;
}

TEST(QuoteArgument, SplitGivesItBack)
{
    const QString rows[] = {
        "plain", "", "a b", "tab\tin", "quote\"inside", "\"", "trailing\\", "two trailing\\\\",
        "slash before quote\\\"", "C:\\My Files\\", "/dist folder/it's $(x) `y`/Setup.bat", "a\\\\b",
    };
    for (const QString &arg : rows) {
        // The sample stands between two plain words: not first, where escapes do not apply, and
        // with a follower that a wrongly closed quote would swallow.
        const QStringList split = plat::SplitCommandLine("p " + plat::QuoteArgument(arg) + " next");
        EXPECT_EQ(split, QStringList({"p", arg, "next"})) << qPrintable(arg);
    }
}

// What a started shell says of itself: its session and parent, its nice value and where its
// standard streams lead, one per line.
const char *kDescribeSelf =
    "set -- $(cat /proc/$$/stat); echo \"$$ ${4} ${6} ${19}\"; "
    "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2";

// Pid stays 0 when no report could be read, which tells a program that did not run from one with
// wrong values.
struct SelfReport {
    long Pid = 0, Parent = 0, Session = 0, Nice = 0;
    QStringList Streams;
};

// Expects the four numbers on the first line and a link target on each further line. With any
// other count of numbers the fields keep their zeros.
SelfReport ReadSelfReport(const QString &AFile)
{
    QFile file(AFile);
    SelfReport report;
    if (!file.open(QIODevice::ReadOnly))
        return report;
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return report;
    // The numbers come from /proc/<pid>/stat, where field 4 is the parent, 6 the session and 19
    // the nice value.
    const QStringList ids = lines.first().split(' ');
    if (ids.size() == 4) {
        report.Pid = ids[0].toLong();
        report.Parent = ids[1].toLong();
        report.Session = ids[2].toLong();
        report.Nice = ids[3].toLong();
    }
    report.Streams = lines.mid(1);
    return report;
}

TEST(Process, HiddenAtLowestPriority)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath("self.txt");
    int error = 0;
    // The argument after the script becomes $0, so the path reaches the shell without being quoted
    // into the script. The braces keep the redirection in the shell itself, whose descriptors the
    // report shows.
    const plat::ProcessHandle h = plat::StartProcess(
        {"sh", "-c", QString("{ ") + kDescribeSelf + "; } > \"$0\"", out}, plat::StartOptions{true, 19}, error);
    ASSERT_NE(h, 0) << error;
    // The report is complete only after the shell has ended, so the wait must come before reading
    // it.
    ASSERT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended);
    plat::CloseProcess(h);
    const SelfReport self = ReadSelfReport(out);
    EXPECT_EQ(self.Nice, 19);
    // A session leader's session number equals its own pid.
    EXPECT_EQ(self.Session, self.Pid) << "a session of its own, so no terminal";
    EXPECT_EQ(self.Parent, long(getpid()));
    // Output went to the file, so only input and error show /dev/null.
    ASSERT_EQ(self.Streams.size(), 3);
    EXPECT_EQ(self.Streams[0], "/dev/null");
    EXPECT_EQ(self.Streams[2], "/dev/null");
}

TEST(Process, DetachedIsNoChildOfOurs)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath("self.txt");
    int error = 0;
    // Written under another name first, so a half-written report is never read.
    ASSERT_TRUE(plat::StartDetachedProcess(
        {"sh", "-c", QString("(") + kDescribeSelf + ") > \"$0.part\" && mv \"$0.part\" \"$0\"", out},
        plat::StartOptions{true, 19}, error))
        << error;
    // No handle exists to wait on, so the file is polled: 400 rounds of 50 ms give the program up
    // to 20 seconds.
    for (int i = 0; i < 400 && !QFile::exists(out); ++i)
        usleep(50000);
    const SelfReport self = ReadSelfReport(out);
    ASSERT_NE(self.Pid, 0) << "the detached program did not run";
    EXPECT_NE(self.Parent, long(getpid()));
    EXPECT_EQ(self.Session, self.Pid);
    EXPECT_EQ(self.Nice, 19);
    EXPECT_EQ(self.Streams.value(0), "/dev/null");
    // waitpid refuses with ECHILD for a process that is not our child, whether or not it still
    // runs.
    EXPECT_EQ(waitpid(pid_t(self.Pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Covers failures found at different stages: an empty list and a name absent from PATH are turned
// down before the fork, while a path with a slash fails in execve and its errno travels back
// through the pipe.
TEST(Process, StartWithOptionsReportsWhyItCannotStart)
{
    QTemporaryDir tmp;
    // Created without execute permission, so execve answers EACCES although the file exists.
    QFile plain(tmp.filePath("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    struct Row { const char *name; QStringList arguments; int error; } rows[] = {
        {"missing path", {"/nonexistent/zel-no-such-program"}, ENOENT},
        {"missing on PATH", {"zel-no-such-program-on-path"}, ENOENT},
        {"no program", {}, ENOENT},
        {"not executable", {plain.fileName()}, EACCES},
    };
    for (const auto &r : rows) {
        int error = 0;
        EXPECT_EQ(plat::StartProcess(r.arguments, plat::StartOptions{true, 19}, error), 0) << r.name;
        EXPECT_EQ(error, r.error) << r.name;
        // Cleared so that the second start cannot pass on the number left by the first.
        error = 0;
        EXPECT_FALSE(plat::StartDetachedProcess(r.arguments, plat::StartOptions{}, error)) << r.name;
        EXPECT_EQ(error, r.error) << r.name;
    }
}

// Follows a handle through its whole life: started, waited for, asked for its code and closed.
TEST(Process, StartWaitAndExitCode)
{
    int error = 0;
    const plat::ProcessHandle h = plat::StartProcess({"sh", "-c", "exit 7"}, error);
    ASSERT_NE(h, 0) << error;
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended);
    int code = -1;
    // The code was stored by the wait before; the process itself is already reaped.
    EXPECT_TRUE(plat::ProcessExitCode(h, code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended) << "a second wait still says ended";
    plat::CloseProcess(h);
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Failed) << "a closed handle is no process";
}

// Uses the overload without options, where the failure comes from posix_spawn, posix_spawnp or the
// check for an empty list.
TEST(Process, MissingProgramGivesNoHandle)
{
    int error = 0;
    EXPECT_EQ(plat::StartProcess({"/nonexistent/zel-no-such-program"}, error), 0);
    EXPECT_NE(error, 0);
    EXPECT_EQ(plat::StartProcess({"zel-no-such-program-on-path"}, error), 0);
    EXPECT_EQ(plat::StartProcess({}, error), 0);
}

TEST(Process, ClosingARunningProcessLeavesNoZombie)
{
    int error = 0;
    const plat::ProcessHandle h = plat::StartProcess({"sleep", "0.2"}, error);
    ASSERT_NE(h, 0);
    // Fetched before closing, as the handle leads to no pid afterwards.
    const pid_t pid = pid_t(plat::ProcessId(h));
    plat::CloseProcess(h);
    // The background reaper takes it once it ends: then it is no longer our child.
    bool gone = false;
    // Allows 100 rounds of 50 ms, about 5 seconds, for a program that sleeps 0.2 seconds.
    for (int i = 0; i < 100 && !gone; ++i) {
        usleep(50000);
        gone = waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
    }
    EXPECT_TRUE(gone);
}

} // namespace
