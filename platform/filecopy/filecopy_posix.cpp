/*
 * Copies a regular file through a temporary one and compares files by identity. CopyFileReplacing
 * checks the opened source, clears stale temporary files, fills a new one through CopyContents,
 * flushes it and renames it over the destination. Each step runs only if the one before succeeded,
 * and a failure after the temporary file exists ends in the common cleanup.
 */
#include "platform/filecopy/filecopy.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error/error.h"
#include "platform/tempfile/tempfile.h"

namespace plat {

namespace {

constexpr size_t kChunkSize = 256 * 1024;

bool CopyContents(int AIn, int AOut, const std::function<bool()> &AStop, bool &AStopped, int &AError)
{
    std::vector<char> buffer(kChunkSize);
    for (;;) {
        // Asked before each read, so a stop takes effect within one chunk; AStopped lets the
        // caller tell it from an error, as AError is not set here.
        if (AStop && AStop()) {
            AStopped = true;
            return false;
        }
        const ssize_t got = ::read(AIn, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            AError = errno;
            return false;
        }
        if (got == 0)
            return true;
        const char *at = buffer.data();
        ssize_t left = got;
        // A write may take only part of the chunk, so the rest is offered again until nothing is
        // left.
        while (left > 0) {
            const ssize_t written = ::write(AOut, at, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                AError = errno;
                return false;
            }
            at += written;
            left -= written;
        }
    }
}

} // namespace

bool CopyFileReplacing(const QString &ASource, const QString &ADestination, QString &AError,
                       const std::function<bool()> &AStop)
{
    // Opened without waiting: a FIFO or a device must not block the copy; only a regular file
    // is copied.
    const int in = ::open(QFile::encodeName(ASource).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        AError = ErrnoText(errno);
        return false;
    }
    struct stat info {};
    // A directory can be opened for reading, so it is given its own error code here. Checking the
    // open descriptor rather than the name ensures that the file tested is the file copied.
    const int statError = ::fstat(in, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        AError = statError != 0 ? ErrnoText(statError) : QStringLiteral("Not a regular file");
        return false;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);

    const QByteArray destination = QFile::encodeName(ADestination);
    const QByteArray folder = QFile::encodeName(QFileInfo(ADestination).absolutePath());
    QByteArray tmpName;
    int error = 0;
    RemoveStaleTemporaryFiles(QFile::decodeName(folder));
    // It lies in the destination's folder because rename works only within one file system.
    const int out = OpenTemporaryFile(folder, tmpName, error);
    if (out < 0) {
        ::close(in);
        AError = ErrnoText(error);
        return false;
    }

    bool stopped = false;
    bool ok = CopyContents(in, out, AStop, stopped, error);
    ::close(in);
    // The temporary file is held until it has its name or is gone: a cleaner must not take it
    // for stale in between.
    if (ok && !FlushTemporaryFile(out, error))
        ok = false;
    // Renaming after the flush means the destination's name never leads to a partly written copy.
    if (ok && ::rename(tmpName.constData(), destination.constData()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpName.constData());
        AError = stopped ? QStringLiteral("Interrupted") : ErrnoText(error);
    }
    ::close(out);
    return ok;
}

bool IsSameFile(const QString &AFirst, const QString &ASecond)
{
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(AFirst).constData(), &first) != 0
        || ::stat(QFile::encodeName(ASecond).constData(), &second) != 0)
        return false;
    // An inode number is unique only within its device, so both must match; stat follows links, so
    // a link equals its target.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace plat
