/*
 * Starts programs by two routes and tracks the children in one table of handles. A plain start
 * goes through posix_spawn; a start with options forks, prepares the new process and learns
 * through a pipe whether exec succeeded. Children that started are entered in gProcesses under a
 * fresh handle, where the wait, exit-code and close calls find them under gLock. A child can be
 * reaped just once, so its result is recorded in the entry. Detached programs get no entry, and
 * the command-line functions share no state with the rest.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {

namespace {

// ExitCode means something only once Reaped is true. From then on the system may give Pid to
// another process, so it must not be waited for again.
struct ProcessEntry {
    pid_t Pid = 0;
    bool Reaped = false;
    int ExitCode = 0;
};

// Guards both the table and the handle counter. WaitProcess lets go of it before blocking, so
// other handles stay usable meanwhile.
std::mutex gLock;
std::map<ProcessHandle, ProcessEntry> gProcesses;
// Begins at 1 because 0 stands for no process. It just counts up, so a closed handle is not given
// out again and lookups with it fail.
ProcessHandle gNextHandle = 1;

// Turns a waitpid status into one number: a program that calls exit(7) gives 7, one killed by
// SIGKILL (9) gives 128 + 9 = 137, and any other status gives -1.
int ExitCodeOf(int AStatus)
{
    if (WIFEXITED(AStatus))
        return WEXITSTATUS(AStatus);
    if (WIFSIGNALED(AStatus))
        return 128 + WTERMSIG(AStatus);
    return -1;
}

// The arguments as the bytes of an argv: the texts in Bytes, the pointers (null-ended) in Argv.
struct ArgvBytes {
    explicit ArgvBytes(const QStringList &AArguments)
    {
        Bytes.reserve(AArguments.size());
        for (const QString &a : AArguments)
            Bytes.push_back(a.toLocal8Bit());
        // The pointers are taken in a second pass, when the texts are complete, because they lead
        // into the byte arrays. Bytes must stay unchanged and alive as long as Argv is in use.
        for (QByteArray &b : Bytes)
            Argv.push_back(b.data());
        Argv.push_back(nullptr);
    }
    std::vector<QByteArray> Bytes;
    std::vector<char *> Argv;
};

ProcessHandle Register(pid_t APid)
{
    std::lock_guard lock(gLock);
    const ProcessHandle handle = gNextHandle++;
    gProcesses[handle] = ProcessEntry{APid, false, 0};
    return handle;
}

bool IsExecutableFile(const QByteArray &APath)
{
    struct stat st {};
    // The regular-file test matters because access with X_OK also succeeds on a directory that may
    // be searched.
    return ::stat(APath.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(APath.constData(), X_OK) == 0;
}

// The file that runs for the program name, found as posix_spawnp finds it; empty when none.
// Done before fork: the new process may only make async-signal-safe calls.
QByteArray ResolveProgram(const QByteArray &AName)
{
    // A name with a slash is not checked here; if it cannot run, execve fails later and its errno
    // comes back through the pipe.
    if (AName.contains('/'))
        return AName;
    const char *path = std::getenv("PATH");
    const QByteArray folders = path ? QByteArray(path) : QByteArray("/bin:/usr/bin");
    for (const QByteArray &folder : folders.split(':')) {
        // An empty entry in PATH means the current directory: "/bin::/usr/bin" splits into "/bin",
        // "" and "/usr/bin", and the middle one gives "./name".
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + AName;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return QByteArray();
}

// Reports errno through the pipe and ends the new process; async-signal-safe only.
[[noreturn]] void FailChild(int AReportFd)
{
    // Saved first, since the write below may change errno.
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(AReportFd, &error, sizeof error);
    ::_exit(127);
}

// Runs in the new process after fork: applies the options and runs the program. Only
// async-signal-safe calls: every text was prepared before the fork.
[[noreturn]] void ExecChild(const char *AFile, char *const AArgv[], const StartOptions &AOptions, bool ANewSession,
                            int AReportFd)
{
    // The signal mask and ignored signals survive exec. Without this reset the program would
    // inherit whatever the forking thread had blocked, and an ignored SIGPIPE.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // setsid fails for a process group leader; a freshly forked process is not one, so it can
    // start its session here.
    if ((ANewSession || AOptions.Hidden) && ::setsid() < 0)
        FailChild(AReportFd);
    if (AOptions.Niceness > 0) {
        // -1 is a valid nice value as well as getpriority's error result, so errno is cleared
        // first and tells the two apart. With Niceness 19 and a current value of 5 the process
        // moves to 19; with Niceness 5 and a current value of 10 it stays at 10, as the request
        // must not raise its priority.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && AOptions.Niceness > current && ::setpriority(PRIO_PROCESS, 0, AOptions.Niceness) < 0)
            FailChild(AReportFd);
    }
    if (AOptions.Hidden) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            FailChild(AReportFd);
        for (int fd = 0; fd <= 2; ++fd)
            if (::dup2(null, fd) < 0)
                FailChild(AReportFd);
        // If open itself returned 0, 1 or 2, that descriptor is one of the standard streams now
        // and has to stay open.
        if (null > 2)
            ::close(null);
    }
    ::execve(AFile, AArgv, environ);
    // execve returns only on failure, so errno still holds its reason here.
    FailChild(AReportFd);
}

// The errno that the new process reported, or 0 once the pipe closed with nothing in it (the
// program runs: the pipe closes on exec).
int ReadChildReport(int AReadFd)
{
    // Blocks until the new process either execs or fails. The caller must have closed its own
    // write end before this, or the read would never see the end of the pipe.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(AReadFd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(AReadFd);
    return n == ssize_t(sizeof error) ? error : 0;
}

// Collects a child whose exit status does not matter, going on when a signal interrupts the wait.
void Reap(pid_t APid)
{
    int status = 0;
    while (::waitpid(APid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the program with the options, detached (a grandchild in a new session) or as our
// child; returns the child's pid (0 when detached) or -1 with AErrorCode set.
pid_t ForkProgram(const QStringList &AArguments, const StartOptions &AOptions, bool ADetached, int &AErrorCode)
{
    AErrorCode = 0;
    if (AArguments.isEmpty() || AArguments.first().isEmpty()) {
        AErrorCode = ENOENT;
        return -1;
    }
    ArgvBytes argv(AArguments);
    // The name is looked up in the parent because getenv and memory allocation are not allowed
    // between fork and exec in a threaded program.
    const QByteArray file = ResolveProgram(argv.Bytes.front());
    if (file.isEmpty()) {
        AErrorCode = ENOENT;
        return -1;
    }
    int report[2];
    // Close-on-exec is what signals success: a successful exec closes the write end, and the
    // parent reads an end of file instead of an error number.
    if (::pipe2(report, O_CLOEXEC) < 0) {
        AErrorCode = errno;
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        AErrorCode = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(report[0]);
        // The child forks once more and exits at once, which leaves the grandchild without its
        // parent, so the system hands it to another process to reap. _exit skips the exit handlers
        // and buffered output copied from our program.
        if (ADetached) {
            const pid_t grandchild = ::fork();
            if (grandchild < 0)
                FailChild(report[1]);
            if (grandchild > 0)
                ::_exit(0);
        }
        ExecChild(file.constData(), argv.Argv.data(), AOptions, ADetached, report[1]);
    }
    ::close(report[1]);
    // The grandchild inherits the pipe's write end, so this reports an exec failure for a detached
    // program just as for a direct child.
    AErrorCode = ReadChildReport(report[0]);
    // The short-lived middle process of a detached start is reaped in either case. A direct child
    // is reaped here only if it failed; a running one is left for WaitProcess, ProcessExitCode or
    // CloseProcess.
    if (ADetached)
        Reap(pid);
    else if (AErrorCode != 0)
        Reap(pid);
    if (AErrorCode != 0)
        return -1;
    return ADetached ? 0 : pid;
}

} // namespace

// Puts quotes around the argument where needed and escapes what is inside. A run of backslashes is
// counted and written only when the next character shows whether it has to be doubled: x\"y holds
// one backslash before the quote, so 2 * 1 + 1 = 3 are written and the result is "x\\\"y".
QString QuoteArgument(const QString &AArgument)
{
    // An empty argument needs quotes or it would vanish between blanks. Backslashes alone need
    // none, as they are literal unless a quote follows.
    const bool plain = !AArgument.isEmpty() && !AArgument.contains(QLatin1Char(' '))
                       && !AArgument.contains(QLatin1Char('\t')) && !AArgument.contains(QLatin1Char('"'));
    if (plain)
        return AArgument;
    QString result = QStringLiteral("\"");
    int slashes = 0;
    for (const QChar c : AArgument) {
        if (c == QLatin1Char('\\')) {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        result += QString(c == QLatin1Char('"') ? 2 * slashes + 1 : slashes, QLatin1Char('\\'));
        result += c;
        slashes = 0;
    }
    // Before the closing quote they are doubled too.
    result += QString(2 * slashes, QLatin1Char('\\'));
    result += QLatin1Char('"');
    return result;
}

// Walks the text once with the index i, first over the program name and then over one argument per
// round. The result has at least one element: an empty command line gives a single empty program
// name.
QStringList SplitCommandLine(const QString &ACommandLine)
{
    QStringList result;
    const QString &s = ACommandLine;
    const int n = s.size();
    int i = 0;
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };

    // The program name: no escapes; quotes only group.
    QString program;
    // Backslashes are plain characters here, so a quoted folder path that ends in a backslash
    // still closes at its quote.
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
        // An argument ends at a blank outside quotes or at the end of the text; a quote left open
        // therefore takes in the rest of the line.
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
                // Before a quote, each pair of backslashes yields one. Three and a quote give 3 /
                // 2 = 1 backslash and a literal quote; two and a quote give one backslash, and the
                // quote then opens or closes quoting.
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
                // Quoting stays on after the doubled quote, so "a""b c" is the single argument a"b
                // c.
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
        // Added even when empty, which is how "" becomes an empty argument.
        result << arg;
    }
    return result;
}

// The plain start: signal mask, priority and streams are inherited as they are, as no spawn
// attributes or file actions are passed.
ProcessHandle StartProcess(const QStringList &AArguments, int &AErrorCode)
{
    AErrorCode = 0;
    if (AArguments.isEmpty() || AArguments.first().isEmpty()) {
        AErrorCode = ENOENT;
        return 0;
    }
    ArgvBytes argv(AArguments);
    char **args = argv.Argv.data();

    pid_t pid = 0;
    const bool search = !AArguments.first().contains(QLatin1Char('/'));
    // The spawn functions return the error number itself rather than setting errno.
    const int rc = search ? posix_spawnp(&pid, args[0], nullptr, nullptr, args, environ)
                          : posix_spawn(&pid, args[0], nullptr, nullptr, args, environ);
    if (rc != 0) {
        AErrorCode = rc;
        return 0;
    }
    return Register(pid);
}

ProcessHandle StartProcess(const QStringList &AArguments, const StartOptions &AOptions, int &AErrorCode)
{
    const pid_t pid = ForkProgram(AArguments, AOptions, false, AErrorCode);
    // The handle is made only after exec has succeeded, so a failed start leaves no entry in the
    // table.
    return pid > 0 ? Register(pid) : 0;
}

bool StartDetachedProcess(const QStringList &AArguments, const StartOptions &AOptions, int &AErrorCode)
{
    // For a detached start ForkProgram answers 0 on success and -1 on failure; there is no pid to
    // hand out.
    return ForkProgram(AArguments, AOptions, true, AErrorCode) == 0;
}

WaitResult WaitProcess(ProcessHandle AHandle)
{
    pid_t pid;
    {
        std::lock_guard lock(gLock);
        auto it = gProcesses.find(AHandle);
        if (it == gProcesses.end())
            return WaitResult::Failed;
        // A second waitpid on a reaped pid would fail or hit an unrelated child, so the recorded
        // end answers instead.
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
    // The handle may have been closed during the wait. The process has still ended, but there is
    // no entry left to hold its exit code.
    if (it != gProcesses.end()) {
        it->second.Reaped = true;
        it->second.ExitCode = ExitCodeOf(status);
    }
    return WaitResult::Ended;
}

// Asks without blocking. If the process has just ended, this call reaps it and stores the code, so
// later calls and WaitProcess answer from the entry. AExitCode is left untouched when the result
// is false.
bool ProcessExitCode(ProcessHandle AHandle, int &AExitCode)
{
    std::lock_guard lock(gLock);
    auto it = gProcesses.find(AHandle);
    if (it == gProcesses.end())
        return false;
    if (!it->second.Reaped) {
        int status = 0;
        // With WNOHANG a running child gives 0 and an error gives -1; both differ from the pid and
        // count as no exit code yet.
        if (waitpid(it->second.Pid, &status, WNOHANG) != it->second.Pid)
            return false;
        it->second.Reaped = true;
        it->second.ExitCode = ExitCodeOf(status);
    }
    AExitCode = it->second.ExitCode;
    return true;
}

// Gives 0 for an unknown or closed handle. The number is still returned after the process was
// reaped, when it may no longer name that process.
std::int64_t ProcessId(ProcessHandle AHandle)
{
    std::lock_guard lock(gLock);
    auto it = gProcesses.find(AHandle);
    return it == gProcesses.end() ? 0 : it->second.Pid;
}

// The entry leaves the table first and the rest works on a copy, so the lock is not held while
// waiting.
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
    // A process that has already ended is reaped by this one call. The result 0 means it still
    // runs, and a detached thread then waits with its own copy of the pid.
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
