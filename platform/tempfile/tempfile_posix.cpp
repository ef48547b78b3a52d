#include "platform/tempfile/tempfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

const QByteArray kPrefix(".zel-");
const QByteArray kSuffix(".part");
// The hexadecimal digits of the random part of a held file's name.
constexpr qsizetype kRandomDigits = 16;

QByteArray RandomPart()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return QByteArray::number(qulonglong(generator()), 16).rightJustified(kRandomDigits, '0');
}

bool SameFile(const struct stat &AFirst, const struct stat &ASecond)
{
    return AFirst.st_dev == ASecond.st_dev && AFirst.st_ino == ASecond.st_ino;
}

// Takes the lock on the new file AName, open as AFd; false when the name no longer leads to
// it: a cleaner took it for stale between its creation and the lock, and removed it.
bool Hold(int ADirectory, const QByteArray &AName, int AFd)
{
    // A file system without these locks gives no cleaner a lock either, and a cleaner removes
    // only what it has locked: the file is then as safe as a held one.
    while (::flock(AFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat held {};
    struct stat named {};
    return ::fstat(AFd, &held) == 0 && ::fstatat(ADirectory, AName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && SameFile(held, named);
}

int CreateAt(int ADirectory, const QByteArray &AName, int &AError)
{
    const int fd = ::openat(ADirectory, AName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    AError = fd < 0 ? errno : 0;
    return fd;
}

int OpenFresh(int ADirectory, const QByteArray &AFolderPrefix, QByteArray &AName, int &AError)
{
    AError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        AName = AFolderPrefix + kPrefix + RandomPart() + kSuffix;
        const int fd = CreateAt(ADirectory, AName, AError);
        if (fd >= 0 && Hold(ADirectory, AName, fd))
            return fd;
        if (fd >= 0) {
            ::close(fd);
            AError = ENOENT;
            continue;
        }
        if (AError != EEXIST)
            break;
    }
    AName.clear();
    return -1;
}

// Whether AName is one of our names.
bool IsOurs(const char *AName)
{
    const std::size_t length = std::strlen(AName);
    if (length != std::size_t(kPrefix.size() + kRandomDigits + kSuffix.size())
        || std::strncmp(AName, kPrefix.constData(), kPrefix.size()) != 0
        || std::strcmp(AName + length - kSuffix.size(), kSuffix.constData()) != 0)
        return false;
    const char *at = AName + kPrefix.size();
    return std::all_of(at, at + kRandomDigits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the regular file AName of the user's unless a living process holds it. Opens nothing
// else (a FIFO or a device, another user's file), never follows a link and never waits for the
// holder.
bool RemoveUnlessHeld(int ADirectory, const char *AName)
{
    struct stat named {};
    if (::fstatat(ADirectory, AName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
        || named.st_uid != ::geteuid())
        return false;
    const int fd = ::openat(ADirectory, AName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The name must still lead to the file that was locked: its writer may have renamed it, and
    // the name may have come to another file since.
    struct stat locked {};
    const bool removed = ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                         && ::fstatat(ADirectory, AName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(locked, named)
                         && ::unlinkat(ADirectory, AName, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int OpenTemporaryFile(const QByteArray &AFolder, QByteArray &APath, int &AError)
{
    return OpenFresh(AT_FDCWD, AFolder + '/', APath, AError);
}

int OpenTemporaryFileAt(int ADirectory, QByteArray &AName, int &AError)
{
    return OpenFresh(ADirectory, QByteArray(), AName, AError);
}

bool FlushTemporaryFile(int AFd, int &AError)
{
    // The file system reports at the close of any descriptor of the file; the lock stays with
    // the open file as long as one of its descriptors is open.
    const int copy = ::fcntl(AFd, F_DUPFD_CLOEXEC, 0);
    AError = copy < 0 || ::close(copy) != 0 ? errno : 0;
    return AError == 0;
}

int RemoveStaleTemporaryFiles(const QString &AFolder)
{
    const int folder = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    const int removed = RemoveStaleTemporaryFilesAt(folder);
    ::close(folder);
    return removed;
}

int RemoveStaleTemporaryFilesAt(int ADirectory)
{
    // The listing gets a descriptor of its own: closedir closes it.
    const int listing = ::openat(ADirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return 0;
    DIR *dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (IsOurs(entry->d_name) && RemoveUnlessHeld(ADirectory, entry->d_name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace plat
