#include "platform/zip/ziparchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include "platform/error/error.h"
#include "platform/tempfile/tempfile.h"

namespace plat {

namespace {

constexpr zip_uint64_t kChunkSize = 256 * 1024;
constexpr zip_uint32_t kWindowsReparsePoint = 0x400;
// Fixed parts of an entry's local header and central directory record, and of the end record.
constexpr zip_uint64_t kLocalHeaderSize = 30;
constexpr zip_uint64_t kCentralRecordSize = 46;
constexpr zip_uint64_t kEndRecordSize = 22;
// How many entries the checks go through between two looks at the stop request.
constexpr zip_uint64_t kEntriesPerStopCheck = 1024;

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

// One entry's name taken apart; made again from the archive whenever it is needed, so that
// nothing is kept per entry.
struct EntryName {
    zip_uint64_t Index = 0;
    QString Name;         // as stored, for messages
    QStringList Folders;  // sub-folders below the target folder
    QString Leaf;         // empty for a folder entry

    QString Folder() const { return Folders.join(QLatin1Char('/')); }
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
// could land anywhere else is refused.
EntryName ReadEntryName(zip_t *AArchive, zip_uint64_t AIndex)
{
    EntryName entry;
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

zip_stat_t StatEntry(zip_t *AArchive, zip_uint64_t AIndex)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(AArchive, AIndex, 0, &stat) != 0)
        Fail(FromLocal(zip_strerror(AArchive)));
    return stat;
}

// What the entry says it unpacks to.
zip_uint64_t DeclaredSize(zip_t *AArchive, const EntryName &AEntry)
{
    const zip_stat_t stat = StatEntry(AArchive, AEntry.Index);
    if (!(stat.valid & ZIP_STAT_SIZE))
        Fail(QStringLiteral("Entry '%1' Declares No Size").arg(AEntry.Name));
    return stat.size;
}

// A 64-bit digest of a relative path, so that the names of every entry can be compared
// without keeping them.
std::uint64_t PathDigest(const QStringList &AParts, qsizetype ACount)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (qsizetype i = 0; i < ACount; ++i) {
        for (const QChar c : AParts[i]) {
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        }
        hash = (hash ^ '/') * 1099511628211ull;
    }
    return hash;
}

QString SizeText(zip_uint64_t ABytes)
{
    return QLocale::c().formattedDataSize(qint64(std::min<zip_uint64_t>(ABytes, INT64_MAX)));
}

void WriteAll(int AFd, const char *AData, zip_int64_t ASize, const EntryName &AEntry)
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

// One extraction: the checks, the writing of every entry to its temporary file, and the
// renaming of them all, or the removal of what it wrote.
class Extraction {
public:
    Extraction(zip_t *AArchive, const std::function<bool()> &AStop) : FArchive(AArchive), FStop(AStop)
    {
        FCount = zip_uint64_t(std::max<zip_int64_t>(zip_get_num_entries(AArchive, 0), 0));
        std::mt19937_64 generator{std::random_device{}()};
        FToken = QByteArray::number(qulonglong(generator()), 16);
    }

    void Run(const QString &AFolder)
    {
        const zip_uint64_t declared = Check();
        if (!QDir().mkpath(AFolder))
            Fail(QStringLiteral("Cannot Create Folder '%1'").arg(AFolder));
        FRoot = FileDescriptor(::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (FRoot.Get() < 0) {
            const int error = errno;
            Fail(QStringLiteral("Cannot Open Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
        }
        CheckFreeSpace(AFolder, declared);

        std::vector<char> buffer(kChunkSize);
        zip_uint64_t written = 0; // entries whose temporary file may exist
        try {
            for (; written < FCount; ++written) {
                StopWhenAsked();
                WriteEntry(ReadEntryName(FArchive, written), buffer);
            }
        } catch (...) {
            RemoveTemporaries(0, std::min(written + 1, FCount));
            RemoveCreatedFolders();
            throw;
        }
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            try {
                Rename(ReadEntryName(FArchive, i));
            } catch (...) {
                // Renaming cannot be taken back; what is not renamed yet goes.
                RemoveTemporaries(i, FCount);
                throw;
            }
        }
    }

private:
    void StopWhenAsked() const
    {
        if (FStop && FStop())
            throw ZipStopped();
    }

    // Every name, the names against each other, and the sum of the declared sizes, before
    // anything is written. Only a 64-bit digest per file is kept.
    zip_uint64_t Check() const
    {
        zip_uint64_t declared = 0;
        std::vector<std::uint64_t> files;
        std::unordered_set<std::uint64_t> folders;
        files.reserve(FCount);
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            if (i % kEntriesPerStopCheck == 0)
                StopWhenAsked();
            const EntryName entry = ReadEntryName(FArchive, i);
            for (qsizetype depth = 1; depth <= entry.Folders.size(); ++depth)
                folders.insert(PathDigest(entry.Folders, depth));
            if (entry.Leaf.isEmpty())
                continue;
            QStringList path = entry.Folders;
            path << entry.Leaf;
            files.push_back(PathDigest(path, path.size()));
            const zip_uint64_t size = DeclaredSize(FArchive, entry);
            declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
        }
        std::sort(files.begin(), files.end());
        for (const std::uint64_t folder : folders)
            if (std::binary_search(files.begin(), files.end(), folder))
                FailBothFileAndFolder(folder);
        return declared;
    }

    [[noreturn]] void FailBothFileAndFolder(std::uint64_t ADigest) const
    {
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            const EntryName entry = ReadEntryName(FArchive, i);
            QStringList path = entry.Folders;
            path << entry.Leaf;
            if (!entry.Leaf.isEmpty() && PathDigest(path, path.size()) == ADigest)
                Fail(QStringLiteral("Entry '%1' Is Both A File And A Folder").arg(entry.Name));
        }
        Fail(QStringLiteral("A Name Is Both A File And A Folder"));
    }

    void CheckFreeSpace(const QString &AFolder, zip_uint64_t ADeclared) const
    {
        struct statvfs info {};
        if (::fstatvfs(FRoot.Get(), &info) != 0)
            return;
        const zip_uint64_t free = zip_uint64_t(info.f_bavail) * zip_uint64_t(info.f_frsize);
        if (ADeclared > free)
            Fail(QStringLiteral("Not Enough Free Space In '%1' [%2 Needed, %3 Free]")
                     .arg(AFolder, SizeText(ADeclared), SizeText(free)));
    }

    // The entry's folder below the target: made (ACreate) and remembered, or only opened;
    // never through a link. The last one is kept open for the next entry.
    int Folder(const EntryName &AEntry, bool ACreate)
    {
        const QString folder = AEntry.Folder();
        if (FLastFolder.Get() >= 0 && folder == FLastFolderName)
            return FLastFolder.Get();
        FileDescriptor current(::fcntl(FRoot.Get(), F_DUPFD_CLOEXEC, 0));
        if (current.Get() < 0) {
            const int error = errno;
            Fail(ErrnoText(error));
        }
        QStringList made;
        for (const QString &part : AEntry.Folders) {
            const QByteArray local = QFile::encodeName(part);
            made << part;
            if (ACreate) {
                if (::mkdirat(current.Get(), local.constData(), 0777) == 0) {
                    FCreated << made.join(QLatin1Char('/'));
                } else if (errno != EEXIST) {
                    const int error = errno;
                    Fail(QStringLiteral("Entry '%1': Cannot Create Folder '%2' [%3]").arg(AEntry.Name, part, ErrnoText(error)));
                }
            }
            FileDescriptor next(::openat(current.Get(), local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.Get() < 0) {
                const int error = errno;
                struct stat info {};
                if (::fstatat(current.Get(), local.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                    Fail(QStringLiteral("Entry '%1' Lies Outside The Destination Folder").arg(AEntry.Name));
                Fail(QStringLiteral("Entry '%1': Cannot Open Folder '%2' [%3]").arg(AEntry.Name, part, ErrnoText(error)));
            }
            current = std::move(next);
        }
        if (ACreate) {
            struct stat info {};
            if (::fstat(current.Get(), &info) == 0 && FCleaned.insert({info.st_dev, info.st_ino}).second)
                RemoveStaleTemporaryFilesAt(current.Get());
        }
        FLastFolder = std::move(current);
        FLastFolderName = folder;
        return FLastFolder.Get();
    }

    QByteArray Unique(zip_uint64_t AIndex) const { return FToken + '-' + QByteArray::number(qulonglong(AIndex)); }

    // Streams the entry into its temporary file; libzip checks the CRC as the last chunk is
    // read, and more bytes than declared stop it at once.
    void WriteEntry(const EntryName &AEntry, std::vector<char> &ABuffer)
    {
        const int folder = Folder(AEntry, true);
        if (AEntry.Leaf.isEmpty())
            return;
        const QByteArray leaf = QFile::encodeName(AEntry.Leaf);
        struct stat existing {};
        if (::fstatat(folder, leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode))
            Fail(QStringLiteral("Entry '%1': Cannot Replace '%2' [%3]").arg(AEntry.Name, AEntry.Leaf, ErrnoText(EISDIR)));
        const zip_uint64_t declared = DeclaredSize(FArchive, AEntry);

        int error = 0;
        FileDescriptor out(CreateTemporaryFileAt(folder, Unique(AEntry.Index), error));
        if (out.Get() < 0)
            Fail(QStringLiteral("Entry '%1': Cannot Create File [%2]").arg(AEntry.Name, ErrnoText(error)));
        zip_file_t *file = zip_fopen_index(FArchive, AEntry.Index, 0);
        if (file == nullptr)
            Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, FromLocal(zip_strerror(FArchive))));
        try {
            zip_uint64_t total = 0;
            for (;;) {
                StopWhenAsked();
                const zip_int64_t got = zip_fread(file, ABuffer.data(), ABuffer.size());
                if (got < 0)
                    Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, FromLocal(zip_file_strerror(file))));
                if (got == 0)
                    break;
                total += zip_uint64_t(got);
                if (total > declared)
                    Fail(QStringLiteral("Entry '%1' Holds More Data Than It Declares").arg(AEntry.Name));
                WriteAll(out.Get(), ABuffer.data(), got, AEntry);
            }
        } catch (...) {
            zip_fclose(file);
            throw;
        }
        const int closed = zip_fclose(file);
        if (closed != 0)
            Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, LibzipText(closed)));
        if (::close(out.Release()) != 0) {
            error = errno;
            Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AEntry.Name, ErrnoText(error)));
        }
    }

    // rename replaces whatever the name held, a link included, without following it.
    void Rename(const EntryName &AEntry)
    {
        if (AEntry.Leaf.isEmpty())
            return;
        const int folder = Folder(AEntry, false);
        const QByteArray temporary = TemporaryFileName(Unique(AEntry.Index));
        if (::renameat(folder, temporary.constData(), folder, QFile::encodeName(AEntry.Leaf).constData()) != 0) {
            const int error = errno;
            Fail(QStringLiteral("Entry '%1': Cannot Replace '%2' [%3]").arg(AEntry.Name, AEntry.Leaf, ErrnoText(error)));
        }
    }

    // Removes the temporary files of the entries from AFirst to before AEnd; a failure here
    // must not hide the one that is being reported.
    void RemoveTemporaries(zip_uint64_t AFirst, zip_uint64_t AEnd) noexcept
    {
        for (zip_uint64_t i = AFirst; i < AEnd; ++i) {
            try {
                const EntryName entry = ReadEntryName(FArchive, i);
                if (!entry.Leaf.isEmpty())
                    ::unlinkat(Folder(entry, false), TemporaryFileName(Unique(i)).constData(), 0);
            } catch (...) {
                // A folder that was never made holds no temporary file.
            }
        }
    }

    void RemoveCreatedFolders() noexcept
    {
        FLastFolder.Reset();
        for (auto it = FCreated.crbegin(); it != FCreated.crend(); ++it)
            ::unlinkat(FRoot.Get(), QFile::encodeName(*it).constData(), AT_REMOVEDIR);
    }

    zip_t *FArchive;
    const std::function<bool()> &FStop;
    zip_uint64_t FCount = 0;
    QByteArray FToken;
    FileDescriptor FRoot;
    FileDescriptor FLastFolder;
    QString FLastFolderName;
    QStringList FCreated;                           // folders this extraction made, in order
    std::set<std::pair<dev_t, ino_t>> FCleaned;     // folders whose stale temporaries went
};

} // namespace

ZipStopped::ZipStopped() : ZipError(QStringLiteral("Stopped")) {}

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
    const QByteArray name = QFile::encodeName(AFileName);
    int code = 0;
    FImpl->Archive = zip_open(name.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (FImpl->Archive == nullptr)
        Fail(LibzipText(code));

    // Entries that share their data (one stream named by many headers) claim more room than
    // the archive has; that is how a small archive unpacks to many times its size.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return;
    const zip_int64_t count = zip_get_num_entries(FImpl->Archive, 0);
    zip_uint64_t claimed = kEndRecordSize;
    for (zip_int64_t i = 0; i < count && claimed <= zip_uint64_t(info.st_size); ++i) {
        const zip_stat_t stat = StatEntry(FImpl->Archive, zip_uint64_t(i));
        const char *raw = zip_get_name(FImpl->Archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const zip_uint64_t nameLength = raw ? std::strlen(raw) : 0;
        const zip_uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        claimed += kLocalHeaderSize + kCentralRecordSize + 2 * nameLength + std::min(compressed, zip_uint64_t(INT64_MAX));
    }
    if (claimed > zip_uint64_t(info.st_size)) {
        Close();
        Fail(QStringLiteral("The Archive's Entries Overlap"));
    }
}

void ZipArchive::ExtractAll(const QString &AFolder, const std::function<bool()> &AStop)
{
    if (FImpl->Archive == nullptr)
        Fail(QStringLiteral("No Archive Is Open"));
    Extraction(FImpl->Archive, AStop).Run(AFolder);
}

void ZipArchive::Close()
{
    if (FImpl->Archive != nullptr)
        zip_discard(FImpl->Archive);
    FImpl->Archive = nullptr;
}

} // namespace plat
