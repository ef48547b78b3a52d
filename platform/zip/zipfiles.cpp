/*
 * Supplies the limits and the descriptor handling that zip work rests on: how many processors and
 * open folders it may use, and descriptors with one owner at a time, handed over by moves through
 * Release. Failures leave through Fail as ZipError.
 */
#include "platform/zip/zipfiles.h"

#include <cerrno>

#include <algorithm>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/error/error.h"

namespace plat::zipfiles {

void Fail(const QString &AMessage)
{
    throw ZipError(AMessage);
}

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(CPU_COUNT(&set), 1);
}

qsizetype FolderBudget()
{
    constexpr qsizetype kLeast = 32;
    constexpr qsizetype kMost = 2048;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    // A limit of 1024 gives 512; a limit of 40 gives 32, not 20.
    return std::clamp<qsizetype>(qsizetype(limit.rlim_cur / 2), kLeast, kMost);
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&AOther) noexcept
{
    if (this != &AOther) {
        Reset();
        FFd = AOther.Release();
    }
    return *this;
}

int FileDescriptor::Release()
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void FileDescriptor::Reset()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

FileDescriptor Duplicate(const FileDescriptor &AFile)
{
    FileDescriptor copy(::fcntl(AFile.Get(), F_DUPFD_CLOEXEC, 0));
    if (copy.Get() < 0) {
        // Saved at once, before a later call can overwrite errno.
        const int error = errno;
        Fail(ErrnoText(error));
    }
    return copy;
}

} // namespace plat::zipfiles
