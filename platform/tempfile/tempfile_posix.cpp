#include "platform/tempfile/tempfile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

const QByteArray kPrefix(".zel-");
const QByteArray kSuffix(".part");

// The process id, asked once per process: an extraction names thousands of files. A child
// made by fork asks again.
std::atomic<pid_t> gPid{0};

pid_t CurrentPid()
{
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { gPid = 0; });
        return true;
    }();
    (void)registered;
    pid_t pid = gPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        gPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

QByteArray RandomPart()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return QByteArray::number(qulonglong(generator()), 16);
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
        AName = AFolderPrefix + TemporaryFileName(RandomPart());
        const int fd = CreateAt(ADirectory, AName, AError);
        if (fd >= 0)
            return fd;
        if (AError != EEXIST)
            break;
    }
    AName.clear();
    return -1;
}

// The writer's process id from one of our names; 0 when the name is not one of ours.
pid_t WriterOf(const char *AName)
{
    const std::size_t length = std::strlen(AName);
    if (length <= std::size_t(kPrefix.size() + kSuffix.size()) || std::strncmp(AName, kPrefix.constData(), kPrefix.size()) != 0
        || std::strcmp(AName + length - kSuffix.size(), kSuffix.constData()) != 0)
        return 0;
    const char *at = AName + kPrefix.size();
    long long pid = 0;
    const char *digits = at;
    while (*at >= '0' && *at <= '9' && pid <= 0x7fffffff)
        pid = pid * 10 + (*at++ - '0');
    if (at == digits || *at != '-' || pid <= 0 || pid > 0x7fffffff)
        return 0;
    return pid_t(pid);
}

bool ProcessRuns(pid_t APid)
{
    return APid == CurrentPid() || ::kill(APid, 0) == 0 || errno == EPERM;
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

QByteArray TemporaryFileName(const QByteArray &AUnique)
{
    return kPrefix + QByteArray::number(qlonglong(CurrentPid())) + '-' + AUnique + kSuffix;
}

int CreateTemporaryFileAt(int ADirectory, const QByteArray &AUnique, int &AError)
{
    return CreateAt(ADirectory, TemporaryFileName(AUnique), AError);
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
        const pid_t writer = WriterOf(entry->d_name);
        if (writer == 0 || ProcessRuns(writer))
            continue;
        struct stat info {};
        if (::fstatat(ADirectory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && ::unlinkat(ADirectory, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace plat
