#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>

#include "platform/process/process.h"

namespace {

TEST(SplitCommandLine, WindowsRules)
{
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

TEST(Process, StartWaitAndExitCode)
{
    int error = 0;
    const plat::ProcessHandle h = plat::StartProcess({"sh", "-c", "exit 7"}, error);
    ASSERT_NE(h, 0) << error;
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended);
    int code = -1;
    EXPECT_TRUE(plat::ProcessExitCode(h, code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended) << "a second wait still says ended";
    plat::CloseProcess(h);
    EXPECT_EQ(plat::WaitProcess(h), plat::WaitResult::Failed) << "a closed handle is no process";
}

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
    const pid_t pid = pid_t(plat::ProcessId(h));
    plat::CloseProcess(h);
    // The background reaper takes it once it ends: then it is no longer our child.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        usleep(50000);
        gone = waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
    }
    EXPECT_TRUE(gone);
}

} // namespace
