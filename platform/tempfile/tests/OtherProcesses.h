#pragma once

// Other processes at our temporary files, for the tests of the rule that a temporary file is
// stale only when no living process holds it: a writer that holds its file as ours do, and a
// cleaner in a pid namespace of its own, which sees none of our processes, as one in a container
// that shares the folder would.

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tempfile/tempfile.h"

namespace ztest {

// A child process that holds a file until it is killed (Kill, or the end of the object).
class HeldFile {
public:
    // Holds the file at APath, made when missing, as a writer of temporary files does.
    explicit HeldFile(const QString &APath)
    {
        const QByteArray path = QFile::encodeName(APath);
        Start([path](QByteArray &AName) {
            AName = path;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        });
    }

    // A writer of its own temporary file in AFolder, made by OpenTemporaryFile.
    static HeldFile Writer(const QString &AFolder) { return HeldFile(QFile::encodeName(AFolder), Writing{}); }

    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    ~HeldFile() { Kill(); }

    // The held file's path.
    QString Path() const { return QFile::decodeName(FPath); }

    // Ends the holder as a crash would; its file stays.
    void Kill()
    {
        if (FChild <= 0)
            return;
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, nullptr, 0);
        FChild = -1;
    }

private:
    struct Writing {};

    HeldFile(const QByteArray &AFolder, Writing)
    {
        Start([AFolder](QByteArray &AName) {
            int error = 0;
            return plat::OpenTemporaryFile(AFolder, AName, error) >= 0;
        });
    }

    // Runs AHold in a child process that then waits to be killed; it sends the path it holds.
    void Start(const std::function<bool(QByteArray &)> &AHold)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        FChild = ::fork();
        if (FChild == 0) {
            // The holder goes with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            QByteArray path;
            if (AHold(path))
                (void)!::write(report[1], path.constData(), size_t(path.size()));
            ::close(report[1]);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
            FPath.append(buffer, got);
        ::close(report[0]);
        if (FChild < 0 || FPath.isEmpty()) {
            Kill();
            throw std::runtime_error("the holder could not hold its file");
        }
    }

    pid_t FChild = -1;
    QByteArray FPath;
};

// Cleaners at work in a folder without a pause, on threads of this process, while the object
// lives.
class BusyCleaners {
public:
    BusyCleaners(const QString &AFolder, int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            FThreads.emplace_back([this, AFolder] {
                while (!FDone)
                    plat::RemoveStaleTemporaryFiles(AFolder);
            });
    }
    ~BusyCleaners()
    {
        FDone = true;
        for (std::thread &thread : FThreads)
            thread.join();
    }
    BusyCleaners(const BusyCleaners &) = delete;
    BusyCleaners &operator=(const BusyCleaners &) = delete;

private:
    std::atomic<bool> FDone{false};
    std::vector<std::thread> FThreads;
};

// Runs RemoveStaleTemporaryFilesAt on AFolder in a child process of a pid namespace of its own
// (with a user namespace of its own where that is needed to make it). Returns how many files it
// removed, or -1 when no such namespace can be made here.
inline int CleanFromAnotherPidNamespace(const QString &AFolder)
{
    constexpr int kNoNamespace = 255;
    constexpr int kFailed = 254;
    const int folder = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw std::runtime_error("cannot open the folder");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
            ::_exit(kNoNamespace);
        // The first process made after unshare is the namespace's first.
        const pid_t cleaner = ::fork();
        if (cleaner == 0)
            ::_exit(std::min(plat::RemoveStaleTemporaryFilesAt(folder), kFailed - 1));
        int status = 0;
        ::_exit(cleaner > 0 && ::waitpid(cleaner, &status, 0) == cleaner && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                                : kFailed);
    }
    ::close(folder);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == kFailed)
        throw std::runtime_error("the cleaner failed");
    return WEXITSTATUS(status) == kNoNamespace ? -1 : WEXITSTATUS(status);
}

} // namespace ztest
