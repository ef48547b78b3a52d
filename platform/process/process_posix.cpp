#include "platform/process/process.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {

namespace {

struct ProcessEntry {
    pid_t Pid = 0;
    bool Reaped = false;
    int ExitCode = 0;
};

std::mutex gLock;
std::map<ProcessHandle, ProcessEntry> gProcesses;
ProcessHandle gNextHandle = 1;

int ExitCodeOf(int AStatus)
{
    if (WIFEXITED(AStatus))
        return WEXITSTATUS(AStatus);
    if (WIFSIGNALED(AStatus))
        return 128 + WTERMSIG(AStatus);
    return -1;
}

} // namespace

QStringList SplitCommandLine(const QString &ACommandLine)
{
    QStringList result;
    const QString &s = ACommandLine;
    const int n = s.size();
    int i = 0;
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };

    // The program name: no escapes; quotes only group.
    QString program;
    bool quoted = false;
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (!quoted && isBlank(c))
            break;
        program += c;
        ++i;
    }
    result << program;

    // The arguments.
    while (true) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool inQuotes = false;
        while (i < n) {
            const QChar c = s[i];
            if (!inQuotes && isBlank(c))
                break;
            if (c == QLatin1Char('\\')) {
                int slashes = 0;
                while (i < n && s[i] == QLatin1Char('\\')) {
                    ++slashes;
                    ++i;
                }
                if (i < n && s[i] == QLatin1Char('"')) {
                    arg += QString(slashes / 2, QLatin1Char('\\'));
                    if (slashes % 2 == 1) {
                        arg += QLatin1Char('"');
                        ++i;
                    }
                    // an even count leaves the quote to toggle the quoting below
                } else {
                    arg += QString(slashes, QLatin1Char('\\'));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                if (inQuotes && i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                    arg += QLatin1Char('"'); // "" inside quotes is one literal quote
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        result << arg;
    }
    return result;
}

ProcessHandle StartProcess(const QStringList &AArguments, int &AErrorCode)
{
    AErrorCode = 0;
    if (AArguments.isEmpty() || AArguments.first().isEmpty()) {
        AErrorCode = ENOENT;
        return 0;
    }
    std::vector<QByteArray> bytes;
    bytes.reserve(AArguments.size());
    for (const QString &a : AArguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const bool search = !AArguments.first().contains(QLatin1Char('/'));
    const int rc = search ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        AErrorCode = rc;
        return 0;
    }
    std::lock_guard lock(gLock);
    const ProcessHandle handle = gNextHandle++;
    gProcesses[handle] = ProcessEntry{pid, false, 0};
    return handle;
}

WaitResult WaitProcess(ProcessHandle AHandle)
{
    pid_t pid;
    {
        std::lock_guard lock(gLock);
        auto it = gProcesses.find(AHandle);
        if (it == gProcesses.end())
            return WaitResult::Failed;
        if (it->second.Reaped)
            return WaitResult::Ended;
        pid = it->second.Pid;
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    std::lock_guard lock(gLock);
    auto it = gProcesses.find(AHandle);
    if (r != pid) {
        // Someone else reaped it, or it is not our child: the end cannot be confirmed.
        return WaitResult::Failed;
    }
    if (it != gProcesses.end()) {
        it->second.Reaped = true;
        it->second.ExitCode = ExitCodeOf(status);
    }
    return WaitResult::Ended;
}

bool ProcessExitCode(ProcessHandle AHandle, int &AExitCode)
{
    std::lock_guard lock(gLock);
    auto it = gProcesses.find(AHandle);
    if (it == gProcesses.end())
        return false;
    if (!it->second.Reaped) {
        int status = 0;
        if (waitpid(it->second.Pid, &status, WNOHANG) != it->second.Pid)
            return false;
        it->second.Reaped = true;
        it->second.ExitCode = ExitCodeOf(status);
    }
    AExitCode = it->second.ExitCode;
    return true;
}

std::int64_t ProcessId(ProcessHandle AHandle)
{
    std::lock_guard lock(gLock);
    auto it = gProcesses.find(AHandle);
    return it == gProcesses.end() ? 0 : it->second.Pid;
}

void CloseProcess(ProcessHandle AHandle)
{
    ProcessEntry entry;
    {
        std::lock_guard lock(gLock);
        auto it = gProcesses.find(AHandle);
        if (it == gProcesses.end())
            return;
        entry = it->second;
        gProcesses.erase(it);
    }
    if (!entry.Reaped) {
        int status = 0;
        if (waitpid(entry.Pid, &status, WNOHANG) == 0) {
            // Still running: reap it in the background so it leaves no zombie.
            std::thread([pid = entry.Pid] {
                int st = 0;
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
}

} // namespace plat
