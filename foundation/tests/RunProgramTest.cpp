/*
 * Runs real child processes through RunProgram and checks how the command line is split, that no
 * shell interprets it, and how waiting and exit codes behave. A small script records its arguments
 * in a marker file, which the test reads after WaitForHandle returns. The remaining tests cover
 * programs that cannot start and handles that stand for no process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/wait.h>

#include "foundation/ZelUtils.h"

namespace {

// A folder whose name would run a command if a shell ever saw it.
const QString kHostileFolder = QStringLiteral("my setup's; $(touch PWNED) dir");

QString WriteScript(const QString &ADir)
{
    QDir().mkpath(ADir);
    const QString path = ADir + "/setup program.sh";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The script takes its first argument as the output path and writes the others one per line in
    // brackets, so a wrong split shows. The pause before "done" exposes a wait that returns too
    // early.
    f.write("#!/bin/sh\n"
            "out=\"$1\"; shift\n"
            "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
            "sleep 0.2\n"
            "echo done >> \"$out\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString ReadAll(const QString &APath)
{
    QFile f(APath);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

TEST(RunProgram, HostilePathRunsWithExactArguments)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(kHostileFolder);
    const QString script = WriteScript(dir);
    const QString marker = tmp.filePath("marker.txt");

    // Quotes group words and are removed, a backslash before a quote keeps it as a character, and
    // the semicolon has no special meaning.
    const QString line = "\"" + script + "\" \"" + marker + "\" plain \"two words\" semi;colon \"$(touch PWNED)\" q\\\"uote";
    TProcessInformation pi;
    ASSERT_TRUE(RunProgram(line, SW_SHOWNORMAL, pi));
    ASSERT_NE(pi.hProcess, 0);
    EXPECT_TRUE(WaitForHandle(pi.hProcess));
    EXPECT_EQ(ReadAll(marker), "[plain]\n[two words]\n[semi;colon]\n[$(touch PWNED)]\n[q\"uote]\ndone\n")
        << "the wait returned only after the program ended";
    // A shell would run touch in its working folder, so the likely places are checked.
    EXPECT_FALSE(QFile::exists(tmp.filePath("PWNED")));
    EXPECT_FALSE(QFile::exists(dir + "/PWNED"));
    EXPECT_FALSE(QFile::exists("PWNED"));

    // reaped: no zombie remains
    const pid_t pid = pid_t(pi.dwProcessId);
    // ECHILD means the child was already collected by the wait above. The exit code must therefore
    // be kept with the handle, since the system can no longer supply it.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    int code = -1;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, code));
    EXPECT_EQ(code, 0);
    CloseHandle(pi.hProcess);
}

TEST(RunProgram, MissingProgramGivesFalseAndZeroInformation)
{
    QTemporaryDir tmp;
    TProcessInformation pi;
    // The stale 99 proves that a failed start clears the structure.
    pi.hProcess = 99;
    EXPECT_FALSE(RunProgram("\"" + tmp.filePath("no such.exe") + "\" /s", SW_SHOWNORMAL, pi));
    EXPECT_EQ(pi.hProcess, 0);
    EXPECT_EQ(pi.dwProcessId, 0);
    EXPECT_FALSE(RunProgram("", SW_SHOWNORMAL, pi));
}

TEST(RunProgram, FileThatIsNotAProgramFails)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath("readme.txt"));
    f.open(QIODevice::WriteOnly);
    // The file exists but has no execute permission.
    f.write("text");
    f.close();
    TProcessInformation pi;
    EXPECT_FALSE(RunProgram(tmp.filePath("readme.txt"), SW_SHOWNORMAL, pi));
}

TEST(RunProgram, WaitOnNoProcessIsReportedAsFailure)
{
    EXPECT_FALSE(WaitForHandle(0));
    EXPECT_FALSE(WaitForHandle(123456789));
}

} // namespace
