#include "platform/tempfile/tempfile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>

namespace plat {

namespace {

QByteArray FreshName()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return QByteArray(".zel-") + QByteArray::number(qulonglong(generator()), 16) + QByteArray(".part");
}

int OpenFresh(int ADirectory, const QByteArray &APrefix, QByteArray &AName, int &AError)
{
    AError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        AName = APrefix + FreshName();
        const int fd = ::openat(ADirectory, AName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        AError = errno;
        if (AError != EEXIST)
            break;
    }
    AName.clear();
    return -1;
}

} // namespace

QString ErrnoText(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

int OpenTemporaryFile(const QByteArray &AFolder, QByteArray &APath, int &AError)
{
    return OpenFresh(AT_FDCWD, AFolder + '/', APath, AError);
}

int OpenTemporaryFileAt(int ADirectory, QByteArray &AName, int &AError)
{
    return OpenFresh(ADirectory, QByteArray(), AName, AError);
}

} // namespace plat
