#include "platform/zip/ziparchive.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "platform/tempfile/tempfile.h"

namespace plat {

namespace {

constexpr zip_uint64_t kChunkSize = 256 * 1024;
constexpr zip_uint32_t kWindowsReparsePoint = 0x400;

QString FromLocal(const char *AText)
{
    return QString::fromLocal8Bit(AText);
}

QString LibzipText(int ACode)
{
    zip_error_t error;
    zip_error_init_with_code(&error, ACode);
    const QString result = FromLocal(zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
}

[[noreturn]] void Fail(const QString &AMessage)
{
    throw ZipError(AMessage);
}

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int AFd = -1) : FFd(AFd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&AOther) noexcept : FFd(AOther.Release()) {}
    FileDescriptor &operator=(FileDescriptor &&AOther) noexcept
    {
        if (this != &AOther) {
            Reset();
            FFd = AOther.Release();
        }
        return *this;
    }

    int Get() const { return FFd; }
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

struct PlannedEntry {
    zip_uint64_t Index = 0;
    QString Name;         // as stored, for messages
    QStringList Folders;  // sub-folders below the target folder
    QString Leaf;         // empty for a folder entry
};

bool IsLinkEntry(zip_t *AArchive, zip_uint64_t AIndex)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(AArchive, AIndex, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX)
        return ((attributes >> 16) & S_IFMT) == S_IFLNK;
    // Archives made on Windows mark a symbolic link as a reparse point.
    if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT)
        return (attributes & kWindowsReparsePoint) != 0;
    return false;
}

bool HasDrivePrefix(const QString &AName)
{
    return AName.size() >= 2 && AName[1] == QLatin1Char(':') && AName[0].isLetter();
}

// Splits an entry name into the folders and the file below the target folder; an entry that
// could land anywhere else is refused here, before anything is written.
PlannedEntry PlanEntry(zip_t *AArchive, zip_uint64_t AIndex)
{
    PlannedEntry entry;
    entry.Index = AIndex;
    const char *raw = zip_get_name(AArchive, AIndex, ZIP_FL_ENC_GUESS);
    if (raw == nullptr)
        Fail(FromLocal(zip_strerror(AArchive)));
    entry.Name = QString::fromUtf8(raw);

    QString name = entry.Name;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString outside = QStringLiteral("Entry '%1' Lies Outside The Destination Folder").arg(entry.Name);
    if (name.startsWith(QLatin1Char('/')) || HasDrivePrefix(name))
        Fail(outside);
    if (IsLinkEntry(AArchive, AIndex))
        Fail(QStringLiteral("Entry '%1' Is A Link").arg(entry.Name));

    const bool isFolder = name.endsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            Fail(outside);
        if (part != QLatin1String("."))
            parts << part;
    }
    if (!isFolder) {
        if (parts.isEmpty())
            Fail(QStringLiteral("Entry '%1' Has No File Name").arg(entry.Name));
        entry.Leaf = parts.takeLast();
    }
    entry.Folders = parts;
    return entry;
}

// Opens (creating when missing) each sub-folder in turn below ARoot, never through a link.
FileDescriptor OpenFolder(int ARoot, const PlannedEntry &AEntry)
{
    FileDescriptor current(::fcntl(ARoot, F_DUPFD_CLOEXEC, 0));
    if (current.Get() < 0) {
        const int error = errno;
        Fail(ErrnoText(error));
    }
    for (const QString &folder : AEntry.Folders) {
        const QByteArray local = QFile::encodeName(folder);
        if (::mkdirat(current.Get(), local.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            Fail(QStringLiteral("Entry '%1': Cannot Create Folder '%2' [%3]").arg(AEntry.Name, folder, ErrnoText(error)));
        }
        FileDescriptor next(::openat(current.Get(), local.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(current.Get(), local.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                Fail(QStringLiteral("Entry '%1' Lies Outside The Destination Folder").arg(AEntry.Name));
            Fail(QStringLiteral("Entry '%1': Cannot Open Folder '%2' [%3]").arg(AEntry.Name, folder, ErrnoText(error)));
        }
        current = std::move(next);
    }
    return current;
}

void WriteAll(int AFd, const char *AData, zip_int64_t ASize, const PlannedEntry &AEntry)
{
    while (ASize > 0) {
        const ssize_t written = ::write(AFd, AData, size_t(ASize));
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AEntry.Name, ErrnoText(error)));
        }
        AData += written;
        ASize -= written;
    }
}

// Streams the entry into a fresh temporary file in AFolder; libzip checks the CRC as the
// last chunk is read. Returns the temporary file's name.
QByteArray WriteTemporary(zip_t *AArchive, int AFolder, const PlannedEntry &AEntry, std::vector<char> &ABuffer)
{
    QByteArray tmpName;
    int error = 0;
    FileDescriptor out(OpenTemporaryFileAt(AFolder, tmpName, error));
    if (out.Get() < 0)
        Fail(QStringLiteral("Entry '%1': Cannot Create File [%2]").arg(AEntry.Name, ErrnoText(error)));

    try {
        zip_file_t *file = zip_fopen_index(AArchive, AEntry.Index, 0);
        if (file == nullptr)
            Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, FromLocal(zip_strerror(AArchive))));
        for (;;) {
            const zip_int64_t got = zip_fread(file, ABuffer.data(), ABuffer.size());
            if (got < 0) {
                const QString reason = FromLocal(zip_file_strerror(file));
                zip_fclose(file);
                Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, reason));
            }
            if (got == 0)
                break;
            WriteAll(out.Get(), ABuffer.data(), got, AEntry);
        }
        const int closed = zip_fclose(file);
        if (closed != 0)
            Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, LibzipText(closed)));
        if (::close(out.Release()) != 0) {
            error = errno;
            Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AEntry.Name, ErrnoText(error)));
        }
    } catch (...) {
        out.Reset();
        ::unlinkat(AFolder, tmpName.constData(), 0);
        throw;
    }
    return tmpName;
}

void ExtractEntry(zip_t *AArchive, int ARoot, const PlannedEntry &AEntry, std::vector<char> &ABuffer)
{
    const FileDescriptor folder = OpenFolder(ARoot, AEntry);
    if (AEntry.Leaf.isEmpty())
        return;
    const QByteArray tmpName = WriteTemporary(AArchive, folder.Get(), AEntry, ABuffer);
    // rename replaces whatever the name held, a link included, without following it.
    if (::renameat(folder.Get(), tmpName.constData(), folder.Get(), QFile::encodeName(AEntry.Leaf).constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder.Get(), tmpName.constData(), 0);
        Fail(QStringLiteral("Entry '%1': Cannot Replace '%2' [%3]").arg(AEntry.Name, AEntry.Leaf, ErrnoText(error)));
    }
}

} // namespace

ZipError::ZipError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

struct ZipArchive::Impl {
    zip_t *Archive = nullptr;
};

ZipArchive::ZipArchive() : FImpl(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive()
{
    Close();
}

void ZipArchive::Open(const QString &AFileName)
{
    Close();
    int code = 0;
    FImpl->Archive = zip_open(QFile::encodeName(AFileName).constData(), ZIP_RDONLY, &code);
    if (FImpl->Archive == nullptr)
        Fail(LibzipText(code));
}

void ZipArchive::ExtractAll(const QString &AFolder)
{
    if (FImpl->Archive == nullptr)
        Fail(QStringLiteral("No Archive Is Open"));

    const zip_int64_t count = zip_get_num_entries(FImpl->Archive, 0);
    std::vector<PlannedEntry> entries;
    entries.reserve(size_t(count));
    for (zip_int64_t i = 0; i < count; ++i)
        entries.push_back(PlanEntry(FImpl->Archive, zip_uint64_t(i)));

    if (!QDir().mkpath(AFolder))
        Fail(QStringLiteral("Cannot Create Folder '%1'").arg(AFolder));
    const FileDescriptor root(::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
        const int error = errno;
        Fail(QStringLiteral("Cannot Open Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
    }

    std::vector<char> buffer(kChunkSize);
    for (const PlannedEntry &entry : entries)
        ExtractEntry(FImpl->Archive, root.Get(), entry, buffer);
}

void ZipArchive::Close()
{
    if (FImpl->Archive != nullptr)
        zip_discard(FImpl->Archive);
    FImpl->Archive = nullptr;
}

} // namespace plat
