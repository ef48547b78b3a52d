#include "platform/zip/ziparchive.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include "platform/error/error.h"
#include "platform/tempfile/tempfile.h"
#include "platform/zip/extractionrecord.h"
#include "platform/zip/zipfiles.h"

namespace plat {

using namespace zipfiles;

namespace {

// One read from an entry, and one write to its file. Larger writes cost more per byte here: the
// data no longer stays in the processor's cache on its way into the file.
constexpr zip_uint64_t kChunkSize = 64 * 1024;
// Batches of small entries' data on their way from the reading thread to the writing ones: their
// number, the bytes and the pieces each holds at most.
constexpr std::size_t kBatches = 4;
constexpr std::size_t kBatchSize = kChunkSize;
constexpr std::size_t kPiecesPerBatch = 256;
// Threads that write the small entries' files, at most.
constexpr int kMostWriters = 2;
// A batch with less room than this goes to a writer before the next read.
constexpr std::size_t kLeastRoom = 4 * 1024;
// Entries of at least this size are large: each is read and written on one thread, straight
// from a buffer of one chunk. When an archive holds several, threads of their own extract them
// side by side (at most kMostHelpers besides the caller's); as each opens the archive again,
// which costs memory by the number of entries, only archives of at most kMostEntriesForHelpers
// entries get them.
constexpr zip_uint64_t kLargeEntry = 4 * 1024 * 1024;
constexpr int kMostHelpers = 3;
constexpr zip_uint64_t kMostEntriesForHelpers = 1024;
// How often the caller's thread asks whether to stop while it waits for the helpers.
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// What the archive is read ahead by. libzip asks for a few bytes at a time (headers) or for 8 KiB
// (compressed data); longer reads go straight to the caller.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr zip_uint32_t kWindowsReparsePoint = 0x400;
// Fixed parts of an entry's local header and central directory record, and of the end record.
constexpr zip_uint64_t kLocalHeaderSize = 30;
constexpr zip_uint64_t kCentralRecordSize = 46;
constexpr zip_uint64_t kEndRecordSize = 22;
// How many entries the checks and the putting in place go through between two looks at the
// stop request.
constexpr zip_uint64_t kEntriesPerStopCheck = 1024;
// The same while the new files are put in place, which takes longer for each.
constexpr zip_uint64_t kPlacedPerStopCheck = 64;
// The folders that the helpers' large entries lie in, at most; large entries in further folders
// are extracted on the caller's thread.
constexpr std::size_t kMostHelpedFolders = 16;
// Threads that remove the old files once every new file is in place, the caller's among them:
// one for every kOldFilesPerRemover files, at most kMostRemovers.
constexpr int kMostRemovers = 4;
constexpr std::size_t kOldFilesPerRemover = 256;

QString FromLocal(const char *AText)
{
    return QString::fromLocal8Bit(AText);
}

QString LibzipText(zip_error_t *AError)
{
    return FromLocal(zip_error_strerror(AError));
}

// libzip's text for its error code; a code that carries a system error takes errno's value.
QString LibzipText(int ACode)
{
    zip_error_t error;
    zip_error_init_with_code(&error, ACode);
    const QString result = LibzipText(&error);
    zip_error_fini(&error);
    return result;
}

// The archive as libzip reads it: one descriptor and a read-ahead buffer of our own. libzip
// seeks before every read of an entry's data; here a seek only moves the position, where a
// FILE would ask the system each time, and the archive is read in long pieces.
class ArchiveSource {
public:
    // Opens the archive's file; raises ZipError with libzip's texts ("No such file", "Can't
    // open file: ...").
    static FileDescriptor OpenFile(const QByteArray &AFileName, zip_uint64_t &ASize)
    {
        FileDescriptor file(::open(AFileName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.Get() < 0) {
            const int error = errno;
            FailWith(error == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, error);
        }
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) {
            const int error = errno;
            FailWith(ZIP_ER_READ, error);
        }
        if (!S_ISREG(info.st_mode))
            FailWith(ZIP_ER_OPNOTSUPP, 0);
        ASize = zip_uint64_t(info.st_size);
        return file;
    }

    // The archive read through a source of its own, AFile, which the source then owns; raises
    // ZipError, with libzip's error code in ACode when it is given, and ZipStopped when AStop said
    // yes meanwhile. AStop stays the source's (see SetStop); ASource receives the source.
    static zip_t *OpenArchive(FileDescriptor AFile, zip_uint64_t ASize, int AFlags, std::function<bool()> AStop = {},
                              ArchiveSource **ASource = nullptr, int *ACode = nullptr)
    {
        auto state = std::unique_ptr<ArchiveSource>(new ArchiveSource(std::move(AFile), ASize));
        state->SetStop(std::move(AStop));
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_function_create(&ArchiveSource::Call, state.get(), &error);
        if (source == nullptr) {
            const QString text = LibzipText(&error);
            zip_error_fini(&error);
            Fail(text);
        }
        ArchiveSource *self = state.release(); // the source frees it
        zip_t *archive = zip_open_from_source(source, AFlags, &error);
        if (archive == nullptr) {
            const bool stopped = self->Stopped();
            zip_source_free(source);
            if (ACode != nullptr)
                *ACode = zip_error_code_zip(&error);
            const QString text = LibzipText(&error);
            zip_error_fini(&error);
            if (stopped)
                throw ZipStopped();
            Fail(text);
        }
        zip_error_fini(&error);
        if (ASource != nullptr)
            *ASource = self;
        return archive;
    }

    // Asked on every few reads, on the thread that reads: once it says yes, every read fails
    // (and Stopped tells why) until another is set. libzip reads on its own for long stretches:
    // the local headers of every entry as it opens an archive with its checks, and an entry's
    // compressed data for as long as it yields nothing.
    void SetStop(std::function<bool()> AStop)
    {
        FStop = std::move(AStop);
        FStopped = false;
        FReads = 0;
    }
    bool Stopped() const { return FStopped; }

    ~ArchiveSource() { zip_error_fini(&FError); }
    ArchiveSource(const ArchiveSource &) = delete;
    ArchiveSource &operator=(const ArchiveSource &) = delete;

private:
    ArchiveSource(FileDescriptor AFile, zip_uint64_t ASize) : FFile(std::move(AFile)), FSize(ASize)
    {
        zip_error_init(&FError);
    }

    [[noreturn]] static void FailWith(int ACode, int ASystemError)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_error_set(&error, ACode, ASystemError);
        const QString text = LibzipText(&error);
        zip_error_fini(&error);
        Fail(text);
    }

    static zip_int64_t Call(void *AState, void *AData, zip_uint64_t ALength, zip_source_cmd_t ACommand)
    {
        auto *self = static_cast<ArchiveSource *>(AState);
        switch (ACommand) {
        case ZIP_SOURCE_OPEN:
            self->FPosition = 0;
            return 0;
        case ZIP_SOURCE_READ:
            if (self->StopAsked()) {
                zip_error_set(&self->FError, ZIP_ER_READ, ECANCELED);
                return -1;
            }
            return self->Read(static_cast<char *>(AData), ALength);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, AData, ALength, &self->FError);
            if (stat == nullptr)
                return -1;
            zip_stat_init(stat);
            stat->size = self->FSize;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->FError, AData, ALength);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t position = zip_source_seek_compute_offset(self->FPosition, self->FSize, AData, ALength, &self->FError);
            if (position < 0)
                return -1;
            self->FPosition = zip_uint64_t(position);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return zip_int64_t(self->FPosition);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0; // an empty file is no archive
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self->FError, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    bool StopAsked()
    {
        if (!FStopped && FStop && ++FReads % kReadsPerStopCheck == 0 && FStop())
            FStopped = true;
        return FStopped;
    }

    // Up to ALength bytes from the position; libzip asks again for the rest.
    zip_int64_t Read(char *AData, zip_uint64_t ALength)
    {
        if (FPosition >= FSize || ALength == 0)
            return 0;
        const std::size_t wanted = std::size_t(std::min<zip_uint64_t>({ALength, FSize - FPosition, kMaxRead}));
        if (FPosition >= FStart && FPosition - FStart < FBuffered) {
            const std::size_t offset = std::size_t(FPosition - FStart);
            const std::size_t count = std::min(wanted, FBuffered - offset);
            std::memcpy(AData, FBuffer.data() + offset, count);
            FPosition += count;
            return zip_int64_t(count);
        }
        if (wanted >= kReadAhead)
            return ReadAt(AData, wanted);
        if (FBuffer.empty())
            FBuffer.resize(kReadAhead);
        FBuffered = 0;
        FStart = FPosition;
        const zip_int64_t got = ReadAt(FBuffer.data(), FBuffer.size());
        if (got <= 0)
            return got;
        FPosition = FStart; // ReadAt moved it past the buffer
        FBuffered = std::size_t(got);
        return Read(AData, ALength);
    }

    zip_int64_t ReadAt(char *AData, std::size_t ALength)
    {
        for (;;) {
            const ssize_t got = ::pread(FFile.Get(), AData, ALength, off_t(FPosition));
            if (got >= 0) {
                FPosition += zip_uint64_t(got);
                return zip_int64_t(got);
            }
            if (errno != EINTR) {
                zip_error_set(&FError, ZIP_ER_READ, errno);
                return -1;
            }
        }
    }

    static constexpr zip_uint64_t kMaxRead = 1 << 30;
    // A read costs well under a microsecond from the read-ahead and some microseconds of inflating.
    static constexpr unsigned kReadsPerStopCheck = 16;

    FileDescriptor FFile;
    zip_uint64_t FSize;
    zip_uint64_t FPosition = 0;
    std::vector<char> FBuffer;     // read ahead from FStart, FBuffered bytes of it valid
    zip_uint64_t FStart = 0;
    std::size_t FBuffered = 0;
    zip_error_t FError;
    std::function<bool()> FStop;
    bool FStopped = false;
    unsigned FReads = 0;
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

void WriteAll(int AFd, const char *AData, std::size_t ASize, const QString &AEntryName)
{
    while (ASize > 0) {
        const ssize_t written = ::write(AFd, AData, ASize);
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AEntryName, ErrnoText(error)));
        }
        AData += written;
        ASize -= std::size_t(written);
    }
}

[[noreturn]] void FailToStartThread(const std::system_error &AError)
{
    Fail(QStringLiteral("Cannot Start A Thread [%1]").arg(QString::fromLocal8Bit(AError.what())));
}

// Creates the files of the entries, and says so in the record when an entry's own name, which
// held nothing when the run began, was taken by another file before the run could make its file
// there: that file is not the run's.
class FileMaker {
public:
    explicit FileMaker(RunRecord &ARecord) : FRecord(ARecord) {}

    // Creates and opens the new file AName in AFolder for writing, never following a link; AInPlace
    // says that AName is the entry's own. Raises ZipError.
    int Create(int AFolder, const QByteArray &AName, bool AInPlace, zip_uint64_t AIndex, const QString &AEntryName) const
    {
        const int fd = ::openat(AFolder, AName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error == EEXIST && AInPlace)
            FRecord.NameTaken(AIndex);
        Fail(QStringLiteral("Entry '%1': Cannot Create File [%2]").arg(AEntryName, ErrnoText(error)));
    }

private:
    RunRecord &FRecord;
};

// The entry opened for reading; a stop asked while libzip reads its header ends it.
zip_file_t *OpenEntry(zip_t *AArchive, const ArchiveSource &ASource, zip_uint64_t AIndex, const QString &AName)
{
    zip_file_t *file = zip_fopen_index(AArchive, AIndex, 0);
    if (file == nullptr) {
        if (ASource.Stopped())
            throw ZipStopped();
        Fail(QStringLiteral("Entry '%1': %2").arg(AName, FromLocal(zip_strerror(AArchive))));
    }
    return file;
}

// Up to ASize bytes of the entry, 0 at its end; a stop asked while libzip reads ends it.
zip_int64_t ReadEntry(zip_file_t *AFile, const ArchiveSource &ASource, char *AData, zip_uint64_t ASize,
                      const QString &AName)
{
    const zip_int64_t got = zip_fread(AFile, AData, ASize);
    if (got < 0) {
        if (ASource.Stopped())
            throw ZipStopped();
        Fail(QStringLiteral("Entry '%1': %2").arg(AName, FromLocal(zip_file_strerror(AFile))));
    }
    return got;
}

// The first failure by entry: of failures on several threads, the one of the earliest entry is
// told, as if the entries had been extracted one after the other. A stop is no failure here.
class FirstFailure {
public:
    void Offer(zip_uint64_t AIndex, std::exception_ptr AError)
    {
        std::lock_guard lock(FLock);
        if (!FError || AIndex < FIndex) {
            FIndex = AIndex;
            FError = std::move(AError);
        }
    }
    std::exception_ptr Error() const
    {
        std::lock_guard lock(FLock);
        return FError;
    }
    zip_uint64_t Index() const
    {
        std::lock_guard lock(FLock);
        return FIndex;
    }

private:
    mutable std::mutex FLock;
    zip_uint64_t FIndex = 0;
    std::exception_ptr FError;
};

// A piece of one entry's data in a batch, in order: the whole of a small entry, or a chunk of a
// large one.
struct Piece {
    SharedFolder Folder;        // with the entry's first piece, as the two below
    QByteArray FileName;        // the file written in the folder; none for an entry read only
    bool InPlace = false;       // the file is the entry's own name
    QString Name;               // the entry's name, for messages
    zip_uint64_t Index = 0;
    std::size_t Size = 0;
    bool First = false;         // the file is created
    bool Last = false;          // the file is complete and closed
};

struct Batch {
    // The pieces' bytes, one after the other. Left uninitialised: memory that small entries
    // never reach is never touched.
    std::unique_ptr<char[]> Data;
    std::size_t Used = 0;
    std::vector<Piece> Pieces;
};

// Writes the entries' temporary files on threads of their own, so that the caller's thread
// reads and inflates the next entries meanwhile; creating files is what small entries cost
// most, and two threads create them side by side. A few batches go round: the reader fills one,
// hands it to a writer and takes a free one; each writer empties its batches in the order they
// came, and a batch that goes on with an entry of the one before goes to the same writer. Once a
// write fails the writers skip the rest, and the reader learns of it at its next hand-over.
class FileWriter {
public:
    FileWriter(FirstFailure &AFailures, const FileMaker &AMaker)
        : FFailures(AFailures), FMaker(AMaker),
          FWriters(std::size_t(std::clamp(UsableProcessors(), 1, kMostWriters)))
    {
        for (Batch &batch : FBatches) {
            batch.Data.reset(new char[kBatchSize]);
            batch.Pieces.reserve(kPiecesPerBatch);
            FFree.push_back(&batch);
        }
        try {
            for (Writer &writer : FWriters)
                writer.Thread = std::thread([this, &writer] { Loop(writer); });
        } catch (const std::system_error &e) {
            Drain();
            FailToStartThread(e);
        }
    }

    ~FileWriter() { Drain(); }
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // The batch being filled, with room for one more piece; a full one is handed over first.
    // Raises the writers' failure.
    Batch &Room()
    {
        if (FCurrent != nullptr && kBatchSize - FCurrent->Used >= kLeastRoom
            && FCurrent->Pieces.size() < kPiecesPerBatch)
            return *FCurrent;
        std::unique_lock lock(FLock);
        if (FCurrent != nullptr)
            HandOver();
        FChanged.wait(lock, [this] { return !FFree.empty() || FFailed; });
        if (FFailed)
            std::rethrow_exception(FFailures.Error());
        FCurrent = FFree.back();
        FFree.pop_back();
        return *FCurrent;
    }

    // Hands the batch being filled over and waits until AEnough says yes or every batch is
    // written, asking AStopWhenAsked every few milliseconds meanwhile; raises the writers'
    // failure.
    void WaitUntil(const std::function<bool()> &AEnough, const std::function<void()> &AStopWhenAsked)
    {
        std::unique_lock lock(FLock);
        if (FCurrent != nullptr)
            HandOver();
        while (!FFailed && FFree.size() < kBatches && !AEnough()) {
            if (FChanged.wait_for(lock, kStopPoll) == std::cv_status::timeout) {
                lock.unlock();
                AStopWhenAsked();
                lock.lock();
            }
        }
        if (FFailed)
            std::rethrow_exception(FFailures.Error());
    }

    // Waits until everything is written; raises the writers' failure.
    void Finish()
    {
        Drain();
        if (FFailed)
            std::rethrow_exception(FFailures.Error());
    }

    // Waits until what was filled is written (or skipped after a failure) and ends the threads.
    void Drain() noexcept
    {
        {
            std::lock_guard lock(FLock);
            if (FCurrent != nullptr)
                HandOver();
            FClosing = true;
        }
        FChanged.notify_all();
        for (Writer &writer : FWriters)
            if (writer.Thread.joinable())
                writer.Thread.join();
    }

private:
    struct Writer {
        std::deque<Batch *> Full;   // under FLock
        FileDescriptor File;        // the file being written
        QString Name;               // its entry's name and index
        zip_uint64_t Index = 0;
        std::thread Thread;
    };

    // Under FLock.
    void HandOver()
    {
        Batch *batch = FCurrent;
        FCurrent = nullptr;
        if (batch->Pieces.empty()) {
            FFree.push_back(batch);
            return;
        }
        if (batch->Pieces.front().First) {
            FLast = &*std::min_element(FWriters.begin(), FWriters.end(),
                                       [](const Writer &A, const Writer &B) { return A.Full.size() < B.Full.size(); });
        }
        FLast->Full.push_back(batch);
        FChanged.notify_all();
    }

    void Loop(Writer &AWriter)
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FChanged.wait(lock, [&] { return !AWriter.Full.empty() || FClosing; });
            if (AWriter.Full.empty())
                break;
            Batch *batch = AWriter.Full.front();
            AWriter.Full.pop_front();
            const bool skip = FFailed;
            lock.unlock();
            bool failed = false;
            if (!skip) {
                try {
                    Write(AWriter, *batch);
                } catch (...) {
                    FFailures.Offer(AWriter.Index, std::current_exception());
                    AWriter.File.Reset();
                    failed = true;
                }
            }
            batch->Used = 0;
            batch->Pieces.clear();
            lock.lock();
            FFailed = FFailed || failed;
            FFree.push_back(batch);
            FChanged.notify_all();
        }
        AWriter.File.Reset();
    }

    void Write(Writer &AWriter, const Batch &ABatch)
    {
        const char *data = ABatch.Data.get();
        for (const Piece &piece : ABatch.Pieces) {
            if (piece.First) {
                AWriter.Name = piece.Name;
                AWriter.Index = piece.Index;
                if (!piece.FileName.isEmpty())
                    AWriter.File = FileDescriptor(
                        FMaker.Create(piece.Folder->Get(), piece.FileName, piece.InPlace, piece.Index, AWriter.Name));
            }
            if (AWriter.File.Get() < 0) {
                data += piece.Size; // an entry that is only read
                continue;
            }
            WriteAll(AWriter.File.Get(), data, piece.Size, AWriter.Name);
            data += piece.Size;
            if (piece.Last && ::close(AWriter.File.Release()) != 0) {
                const int error = errno;
                Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AWriter.Name, ErrnoText(error)));
            }
        }
    }

    FirstFailure &FFailures;
    const FileMaker &FMaker;
    std::array<Batch, kBatches> FBatches;
    Batch *FCurrent = nullptr;  // the reader's
    // Under FLock:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<Batch *> FFree;
    bool FClosing = false;
    bool FFailed = false;
    Writer *FLast = nullptr;    // the writer of the last batch handed over
    std::vector<Writer> FWriters;
};

// Streams one entry into its file on the calling thread, asking ABetweenChunks
// before each chunk; libzip checks the CRC as the last chunk is read, and more bytes than
// declared stop it at once.
// An entry that is only read (AFileName empty) is checked and written nowhere.
void StreamEntry(zip_t *AArchive, const ArchiveSource &ASource, zip_uint64_t AIndex, const QString &AName, int AFolder,
                 const QByteArray &AFileName, bool AInPlace, const FileMaker &AMaker, zip_uint64_t ADeclared,
                 char *ABuffer, const std::function<void()> &ABetweenChunks)
{
    FileDescriptor out(AFileName.isEmpty() ? -1 : AMaker.Create(AFolder, AFileName, AInPlace, AIndex, AName));
    zip_file_t *file = OpenEntry(AArchive, ASource, AIndex, AName);
    try {
        zip_uint64_t total = 0;
        for (;;) {
            ABetweenChunks();
            const zip_int64_t got = ReadEntry(file, ASource, ABuffer, kChunkSize, AName);
            if (got == 0)
                break;
            total += zip_uint64_t(got);
            if (total > ADeclared)
                Fail(QStringLiteral("Entry '%1' Holds More Data Than It Declares").arg(AName));
            if (out.Get() >= 0)
                WriteAll(out.Get(), ABuffer, std::size_t(got), AName);
        }
    } catch (...) {
        zip_fclose(file);
        throw;
    }
    const int closed = zip_fclose(file);
    if (closed != 0)
        Fail(QStringLiteral("Entry '%1': %2").arg(AName, LibzipText(closed)));
    if (out.Get() >= 0 && ::close(out.Release()) != 0) {
        const int error = errno;
        Fail(QStringLiteral("Entry '%1': Cannot Write [%2]").arg(AName, ErrnoText(error)));
    }
}

// A large entry for the helpers, with its folder made.
struct LargeEntry {
    zip_uint64_t Index = 0;
    QString Name;
    SharedFolder Folder;
    QByteArray FileName;
    bool InPlace = false;
    zip_uint64_t Declared = 0;
};

// Threads that extract the large entries side by side, each through an archive of its own
// (libzip's archive is not shared between threads), opened on the same file. The caller's
// thread joins them in Finish once it is through with the other entries. A failure ends the
// entries after the failed one at their next chunk, while the ones before it go on, so that the
// earliest failure is the one told; a stop ends them all.
class LargeEntryHelpers {
public:
    LargeEntryHelpers(std::vector<LargeEntry> AEntries, int ACount, const FileDescriptor &AFile, zip_uint64_t ASize,
                      FirstFailure &AFailures, const FileMaker &AMaker)
        : FEntries(std::move(AEntries)), FSize(ASize), FFailures(AFailures), FMaker(AMaker)
    {
        try {
            for (int i = 0; i < ACount; ++i) {
                auto file = std::make_shared<FileDescriptor>(Duplicate(AFile));
                // Counted before it starts, so that a wait never misses a helper that has yet
                // to take its first entry.
                SetBusy(+1);
                try {
                    FThreads.emplace_back([this, file] { Help(std::move(*file)); });
                } catch (...) {
                    SetBusy(-1);
                    throw;
                }
            }
        } catch (const std::system_error &e) {
            Drain(0);
            FailToStartThread(e);
        } catch (...) {
            Drain(0);
            throw;
        }
    }

    ~LargeEntryHelpers() { Drain(0); }
    LargeEntryHelpers(const LargeEntryHelpers &) = delete;
    LargeEntryHelpers &operator=(const LargeEntryHelpers &) = delete;

    // The caller's share: the entries no helper has taken, then the wait for the helpers,
    // asking AStopWhenAsked between chunks and while it waits. Raises the first failure.
    void Finish(zip_t *AArchive, const ArchiveSource &ASource, const std::function<void()> &AStopWhenAsked)
    {
        std::unique_ptr<char[]> buffer(new char[kChunkSize]);
        while (const LargeEntry *entry = Next()) {
            const auto betweenChunks = [&] {
                AStopWhenAsked();
                if (Abandoned(entry->Index))
                    std::rethrow_exception(FFailures.Error());
            };
            try {
                Extract(AArchive, ASource, *entry, buffer.get(), betweenChunks);
            } catch (const ZipStopped &) {
                throw;
            } catch (...) {
                FFailures.Offer(entry->Index, std::current_exception());
                throw;
            }
        }
        {
            std::unique_lock lock(FLock);
            while (FBusy > 0) {
                FDone.wait_for(lock, kStopPoll);
                lock.unlock();
                AStopWhenAsked();
                lock.lock();
            }
        }
        Drain(0);
        if (FFailed)
            std::rethrow_exception(FFailures.Error());
    }

    // Ends the helpers' entries after AFailed (all of them for 0 as for a stop) at their next
    // chunk, and waits for the helpers.
    void Drain(zip_uint64_t AFailed) noexcept
    {
        Abandon(AFailed);
        Join();
    }

    // The same, asking AStopAsked every few milliseconds while the entries before AFailed go on
    // (a failure of one of them would be the one to tell); once it says yes, those end too.
    // Returns whether it did.
    bool Wait(zip_uint64_t AFailed, const std::function<bool()> &AStopAsked)
    {
        Abandon(AFailed);
        bool stopped = false;
        {
            std::unique_lock lock(FLock);
            while (FBusy > 0) {
                FDone.wait_for(lock, kStopPoll);
                if (FBusy == 0 || FStopped)
                    continue;
                lock.unlock();
                if (AStopAsked()) {
                    FStopped = true;
                    stopped = true;
                }
                lock.lock();
            }
        }
        Join();
        return stopped;
    }

private:
    void Abandon(zip_uint64_t AFailed) noexcept
    {
        AbandonAfter(AFailed);
        if (AFailed == 0)
            FStopped = true;
    }

    void Join() noexcept
    {
        for (std::thread &thread : FThreads)
            if (thread.joinable())
                thread.join();
    }

    void SetBusy(int AChange)
    {
        std::lock_guard lock(FLock);
        FBusy += AChange;
        FDone.notify_all();
    }

    bool Abandoned(zip_uint64_t AIndex) const { return FStopped || AIndex > FAbandonAfter; }

    void AbandonAfter(zip_uint64_t AIndex) noexcept
    {
        zip_uint64_t current = FAbandonAfter;
        while (AIndex < current && !FAbandonAfter.compare_exchange_weak(current, AIndex)) {
        }
    }

    const LargeEntry *Next()
    {
        std::lock_guard lock(FLock);
        while (FNext < FEntries.size() && Abandoned(FEntries[FNext].Index))
            ++FNext;
        if (FNext == FEntries.size())
            return nullptr;
        return &FEntries[FNext++];
    }

    void Extract(zip_t *AArchive, const ArchiveSource &ASource, const LargeEntry &AEntry, char *ABuffer,
                 const std::function<void()> &ABetweenChunks)
    {
        StreamEntry(AArchive, ASource, AEntry.Index, AEntry.Name, AEntry.Folder->Get(), AEntry.FileName, AEntry.InPlace,
                    FMaker, AEntry.Declared, ABuffer, ABetweenChunks);
    }

    void Help(FileDescriptor AFile)
    {
        const LargeEntry *entry = nullptr;
        zip_t *archive = nullptr;
        ArchiveSource *source = nullptr;
        try {
            std::unique_ptr<char[]> buffer(new char[kChunkSize]);
            while ((entry = Next()) != nullptr) {
                // The source hears a stop also inside one read that yields nothing for long.
                if (archive == nullptr)
                    archive = ArchiveSource::OpenArchive(std::move(AFile), FSize, ZIP_RDONLY,
                                                         [this, &entry] { return Abandoned(entry->Index); }, &source);
                Extract(archive, *source, *entry, buffer.get(), [this, entry] {
                    if (Abandoned(entry->Index))
                        throw ZipStopped();
                });
            }
        } catch (const ZipStopped &) {
            // A stop, or a failure of an earlier entry.
        } catch (...) {
            FFailures.Offer(entry->Index, std::current_exception());
            AbandonAfter(entry->Index);
            FFailed = true;
        }
        if (archive != nullptr)
            zip_discard(archive);
        SetBusy(-1);
    }

    const std::vector<LargeEntry> FEntries;
    const zip_uint64_t FSize;
    FirstFailure &FFailures;
    const FileMaker &FMaker;
    std::atomic<zip_uint64_t> FAbandonAfter{UINT64_MAX};
    std::atomic<bool> FStopped{false};
    std::atomic<bool> FFailed{false};
    std::mutex FLock;
    std::condition_variable FDone;
    std::size_t FNext = 0;      // under FLock, as FBusy
    int FBusy = 0;
    std::vector<std::thread> FThreads;
};

// A folder kept open, and whether this extraction made it.
struct OpenFolder {
    SharedFolder Descriptor;
    bool IsNew = false;
};

// Folders below the target kept open for the entries written into them, by their path; once
// there are too many, the one used least recently is closed. It counts every folder open, also
// those that have left it while others still hold them.
class FolderCache {
public:
    FolderCache() : FCapacity(Capacity()) {}

    // AFolder, to be shared by whoever needs it, counted as open until the last one lets it go.
    SharedFolder Share(FileDescriptor AFolder) const
    {
        auto *folder = new FileDescriptor(std::move(AFolder));
        ++*FOpen;
        return SharedFolder(folder, [open = FOpen](const FileDescriptor *AOpen) {
            delete AOpen;
            --*open;
        });
    }

    // Whether as many folders are open as may be: twice the cache's capacity.
    bool Crowded() const { return *FOpen >= 2 * FCapacity; }

    const OpenFolder *Find(const QString &APath)
    {
        const auto found = FIndex.constFind(APath);
        if (found == FIndex.constEnd())
            return nullptr;
        FOrder.splice(FOrder.begin(), FOrder, *found);
        return &(*found)->second;
    }

    void Insert(const QString &APath, OpenFolder AFolder)
    {
        FOrder.emplace_front(APath, std::move(AFolder));
        FIndex.insert(APath, FOrder.begin());
        if (qsizetype(FOrder.size()) > FCapacity) {
            FIndex.remove(FOrder.back().first);
            FOrder.pop_back();
        }
    }

    void Clear()
    {
        FIndex.clear();
        FOrder.clear();
    }

private:
    // Half of the folders that the extraction may keep open: an archive whose entries of one
    // folder are not side by side then opens each folder once. As many again may be open besides
    // the cache's, held by the pieces on their way to the writers and by the large entries for
    // the helpers; before the reader opens one more, it waits for the writers to let some go.
    static qsizetype Capacity() { return FolderBudget() / 2; }

    using Entry = std::pair<QString, OpenFolder>;
    const qsizetype FCapacity;
    // Shared with the folders, which may outlive the cache.
    const std::shared_ptr<std::atomic<qsizetype>> FOpen = std::make_shared<std::atomic<qsizetype>>(0);
    std::list<Entry> FOrder; // the most recently used first
    QHash<QString, std::list<Entry>::iterator> FIndex;
};

// What becomes of an entry.
enum class Kind : char {
    None,     // a folder entry: only its folder is made
    ReadOnly, // a later entry names the same file: this one is read (its data checked), not written
    New,      // its name held nothing: its file is made there
    Old,      // its name held a file: its file waits under a new name, then takes the place of that one
};

// Where an entry's old file went as the new one took its name.
enum class SetAside : char {
    None,
    Swapped, // under the entry's new name, swapped with the new file in one step
    Moved,   // under the entry's old name, where the file system cannot swap two names
};

// One extraction: the checks, the writing of every entry to its file, and the putting in place
// of them all, or the removal of what it wrote. The target folder's record (RunRecord) keeps a
// second extraction out while this one runs, and lets the next one undo this one if its process
// dies.
class Extraction {
public:
    Extraction(zip_t *AArchive, const ArchiveSource &ASource, const FileDescriptor &AArchiveFile,
               zip_uint64_t AArchiveSize, int AHelpers, const std::function<bool()> &AStop, const ZipNotify &ANotify)
        : FArchive(AArchive), FSource(ASource), FArchiveFile(AArchiveFile), FArchiveSize(AArchiveSize),
          FHelpers(AHelpers), FStop(AStop), FRecord(AStop, ANotify), FMaker(FRecord)
    {
        FCount = zip_uint64_t(std::max<zip_int64_t>(zip_get_num_entries(AArchive, 0), 0));
        std::mt19937_64 generator{std::random_device{}()};
        FToken = QByteArray::number(qulonglong(generator()), 16);
    }

    void Run(const QString &AFolder)
    {
        MakeTarget(AFolder);
        try {
            FRoot = FileDescriptor(::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (FRoot.Get() < 0) {
                const int error = errno;
                Fail(QStringLiteral("Cannot Open Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
            }
            FFolderName = AFolder;
            FRecord.Take(FRoot.Get(), AFolder, FToken);
            // What a killed download or copy left in the target goes too.
            Meet(FRoot.Get(), {});
            const zip_uint64_t declared = Check();
            CheckFreeSpace(AFolder, declared);
            WriteEntries();
            PutInPlace();
        } catch (...) {
            FRecord.Close(FKeepRecord);
            FFolders.Clear();
            RemoveMadeTarget();
            throw;
        }
        FRecord.Close(FKeepRecord);
    }

private:
    bool StopAsked() const { return FStop && FStop(); }

    void StopWhenAsked() const
    {
        if (StopAsked())
            throw ZipStopped();
    }

    // Undoes this run's entries before AEntriesEnd, from its record.
    void UndoOurs(zip_uint64_t AEntriesEnd) noexcept
    {
        FFolders.Clear();
        if (!FRecord.Undo(AEntriesEnd))
            FKeepRecord = true;
    }

    // A file entry's place among the others: by its path, and by its folder.
    struct FileKey {
        std::uint64_t Path = 0;
        std::uint64_t Folder = 0;
        zip_uint64_t Index = 0;
    };

    // Every name, the names against each other, and the sum of the declared sizes, before
    // anything is written; then what each file entry finds under its name, which goes into the
    // record. Only digests of the names are kept.
    zip_uint64_t Check()
    {
        zip_uint64_t declared = 0;
        std::vector<FileKey> files;
        std::unordered_set<std::uint64_t> folders;
        FKinds.assign(FCount, Kind::None);
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            if (i % kEntriesPerStopCheck == 0)
                StopWhenAsked();
            const EntryName entry = ReadEntryName(FArchive, i);
            for (qsizetype depth = 1; depth <= entry.Folders.size(); ++depth)
                folders.insert(PathDigest(entry.Folders, depth));
            if (std::any_of(entry.Folders.cbegin(), entry.Folders.cend(), IsReservedName) || IsReservedName(entry.Leaf))
                Fail(QStringLiteral("Entry '%1' Uses A Name Reserved For The Extraction's Own Files").arg(entry.Name));
            if (entry.Leaf.isEmpty())
                continue;
            QStringList path = entry.Folders;
            path << entry.Leaf;
            files.push_back({PathDigest(path, path.size()), PathDigest(entry.Folders, entry.Folders.size()), i});
            const zip_uint64_t size = DeclaredSize(FArchive, entry);
            declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
            if (size >= kLargeEntry)
                ++FLargeCount;
        }
        std::sort(files.begin(), files.end(), [](const FileKey &A, const FileKey &B) {
            return A.Path != B.Path ? A.Path < B.Path : A.Index < B.Index;
        });
        for (const std::uint64_t folder : folders) {
            const auto found = std::lower_bound(files.begin(), files.end(), folder,
                                                [](const FileKey &A, std::uint64_t B) { return A.Path < B; });
            if (found != files.end() && found->Path == folder)
                FailBothFileAndFolder(folder);
        }
        MarkReadOnly(files);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [this](const FileKey &A) { return FKinds[A.Index] == Kind::ReadOnly; }),
                    files.end());
        Classify(files);
        return declared;
    }

    // Of entries that name one file (the same digest, and the same name when read again), only
    // the last is written; the later one wins, as if each had been extracted in turn. AFiles is
    // in the order of the digests.
    void MarkReadOnly(const std::vector<FileKey> &AFiles)
    {
        for (auto first = AFiles.begin(); first != AFiles.end();) {
            auto last = first;
            while (last + 1 != AFiles.end() && (last + 1)->Path == first->Path)
                ++last;
            if (last != first) {
                QHash<QString, zip_uint64_t> latest;
                for (auto it = first; it <= last; ++it) {
                    const EntryName entry = ReadEntryName(FArchive, it->Index);
                    const QString path = entry.Folder() + QLatin1Char('/') + entry.Leaf;
                    const auto earlier = latest.constFind(path);
                    if (earlier != latest.constEnd())
                        FKinds[*earlier] = Kind::ReadOnly;
                    latest.insert(path, it->Index);
                }
            }
            first = last + 1;
        }
    }

    // What each file entry finds under its name, folder by folder, before anything is written:
    // nothing (its file is made there) or a file (its inode goes into the record, so that an undo
    // gives back that very file). Every folder that was already there is met on the way. The
    // record's lines come out folder by folder, whatever the archive's order.
    void Classify(std::vector<FileKey> &AFiles)
    {
        std::sort(AFiles.begin(), AFiles.end(), [](const FileKey &A, const FileKey &B) {
            return A.Folder != B.Folder ? A.Folder < B.Folder : A.Index < B.Index;
        });
        QStringList current;
        bool haveCurrent = false;
        SharedFolder folder;
        zip_uint64_t done = 0;
        for (const FileKey &file : AFiles) {
            if (++done % kEntriesPerStopCheck == 0)
                StopWhenAsked();
            const EntryName entry = ReadEntryName(FArchive, file.Index);
            if (!haveCurrent || entry.Folders != current) {
                current = entry.Folders;
                haveCurrent = true;
                bool missing = false;
                folder = Folder(entry.Folders, entry.Name, false, &missing);
            }
            QStringList path = entry.Folders;
            path << entry.Leaf;
            struct stat existing {};
            if (!folder
                || ::fstatat(folder->Get(), QFile::encodeName(entry.Leaf).constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
                if (folder && errno != ENOENT)
                    FailToReplace(entry, errno);
                FKinds[file.Index] = Kind::New;
                FRecord.NewName(file.Index, path);
            } else if (S_ISDIR(existing.st_mode)) {
                FailToReplace(entry, EISDIR);
            } else {
                FKinds[file.Index] = Kind::Old;
                ++FOldCount;
                FRecord.OldName(file.Index, existing.st_ino, path);
            }
        }
        // Before the first file or folder is made.
        FRecord.EntriesDone();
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

    // The target folder with the folders above it that are missing; those made are remembered,
    // so that a failure takes them away again.
    void MakeTarget(const QString &AFolder)
    {
        QStringList missing;
        for (QString folder = QDir::cleanPath(QDir(AFolder).absolutePath()); !QFileInfo::exists(folder);) {
            missing.prepend(folder);
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
        for (const QString &folder : std::as_const(missing)) {
            if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
                FMadeTarget.prepend(folder);
            } else if (errno != EEXIST) {
                const int error = errno;
                RemoveMadeTarget();
                Fail(QStringLiteral("Cannot Create Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
            }
        }
    }

    void RemoveMadeTarget() noexcept
    {
        for (const QString &folder : std::as_const(FMadeTarget))
            ::rmdir(QFile::encodeName(folder).constData());
        FMadeTarget.clear();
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

    // Every entry to its file: small ones through the writing threads, large ones on this thread
    // or side by side on helpers. On a failure or a stop, what was written goes.
    void WriteEntries()
    {
        FirstFailure failures;
        zip_uint64_t current = 0; // the entry that this thread reads
        zip_uint64_t helpedEnd = 0;
        FileWriter writer(failures, FMaker);
        std::unique_ptr<LargeEntryHelpers> helpers;
        // AFailed: the entry that failed, 0 for a stop. Returns whether a stop was asked for
        // while the helpers were waited for.
        const auto undo = [&](zip_uint64_t AFailed) {
            const bool stopped = helpers && helpers->Wait(AFailed, [this] { return StopAsked(); });
            writer.Drain();
            UndoOurs(std::min(FCount, std::max(current + 1, helpedEnd)));
            return stopped;
        };
        try {
            int count = 0;
            std::vector<LargeEntry> helped = HelpedEntries(count);
            if (!helped.empty()) {
                helpedEnd = helped.back().Index + 1;
                helpers = std::make_unique<LargeEntryHelpers>(std::move(helped), count, FArchiveFile, FArchiveSize,
                                                              failures, FMaker);
            }
            for (; current < FCount; ++current) {
                StopWhenAsked();
                const EntryName entry = ReadEntryName(FArchive, current);
                // The large entries up to the last of the helpers' are theirs.
                if (current < helpedEnd && Helped(entry))
                    continue;
                WriteEntry(entry, writer);
            }
            writer.Finish();
            if (helpers)
                helpers->Finish(FArchive, FSource, [this] { StopWhenAsked(); });
        } catch (const ZipStopped &) {
            undo(0);
            throw;
        } catch (...) {
            failures.Offer(current, std::current_exception());
            if (undo(failures.Index()))
                throw ZipStopped();
            std::rethrow_exception(failures.Error());
        }
    }

    // Whether the entry is one that the helpers extract: a large file that is written.
    bool Helped(const EntryName &AEntry) const
    {
        const Kind kind = FKinds[AEntry.Index];
        return (kind == Kind::New || kind == Kind::Old) && DeclaredSize(FArchive, AEntry) >= kLargeEntry;
    }

    // The folder below the target: made (ACreate) and remembered, or only opened; never through
    // a link. The folders stay open for the next entries, a bounded number of them. Every folder
    // that was there before is met as it is first opened. Without ACreate, a folder that is not
    // there is null, with AMissing set. AEntryName names the entry in messages.
    SharedFolder Folder(const QStringList &AParts, const QString &AEntryName, bool ACreate, bool *AMissing = nullptr)
    {
        const QString path = AParts.join(QLatin1Char('/'));
        if (const OpenFolder *found = FFolders.Find(path))
            return found->Descriptor;
        // From the nearest folder above that is open.
        qsizetype depth = AParts.size();
        SharedFolder above;
        while (!above && --depth > 0)
            if (const OpenFolder *found = FFolders.Find(AParts.first(depth).join(QLatin1Char('/'))))
                above = found->Descriptor;
        depth = std::max<qsizetype>(depth, 0);
        FileDescriptor current;
        int parent = above ? above->Get() : FRoot.Get();
        for (qsizetype k = depth; k < AParts.size(); ++k) {
            const QByteArray local = QFile::encodeName(AParts[k]);
            FileDescriptor next(OpenFolderAt(parent, local));
            const QStringList here = AParts.first(k + 1);
            const QString herePath = here.join(QLatin1Char('/'));
            bool made = false;
            if (next.Get() < 0 && errno == ENOENT && !ACreate && AMissing != nullptr) {
                *AMissing = true;
                return {};
            }
            if (next.Get() < 0 && errno == ENOENT && ACreate) {
                // In the record before it is made, and with its inode once it is, before
                // anything is written into it.
                FRecord.MakingFolder(here);
                if (::mkdirat(parent, local.constData(), 0777) == 0) {
                    made = true;
                    FCreatedSet.insert(herePath);
                    next = FileDescriptor(OpenFolderAt(parent, local));
                    struct stat info {};
                    if (next.Get() >= 0 && ::fstat(next.Get(), &info) == 0)
                        FRecord.MadeFolder(here, info.st_ino);
                    else if (next.Get() >= 0)
                        next.Reset();
                } else if (errno != EEXIST) {
                    const int error = errno;
                    Fail(QStringLiteral("Entry '%1': Cannot Create Folder '%2' [%3]").arg(AEntryName, AParts[k], ErrnoText(error)));
                } else {
                    // Someone else made it first: it is not the run's.
                    FRecord.FoundFolder(here);
                    next = FileDescriptor(OpenFolderAt(parent, local));
                }
            }
            if (next.Get() < 0) {
                const int error = errno;
                struct stat info {};
                if (::fstatat(parent, local.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                    Fail(QStringLiteral("Entry '%1' Lies Outside The Destination Folder").arg(AEntryName));
                Fail(QStringLiteral("Entry '%1': Cannot Open Folder '%2' [%3]").arg(AEntryName, AParts[k], ErrnoText(error)));
            }
            if (!made && !FCreatedSet.contains(herePath))
                Meet(next.Get(), here);
            current = std::move(next);
            parent = current.Get();
        }
        if (current.Get() < 0)
            current = Duplicate(above ? *above : FRoot);
        OpenFolder opened{FFolders.Share(std::move(current)), !AParts.isEmpty() && FCreatedSet.contains(path)};
        FFolders.Insert(path, opened);
        return opened.Descriptor;
    }

    // A folder below the target that was there before, met for the first time as an entry is
    // written into it or below it: what a killed download or copy left there goes, and another
    // extraction of the user's that holds it is waited for, or undone when it died.
    void Meet(int AFolder, const QStringList &AParts)
    {
        struct stat info {};
        if (::fstat(AFolder, &info) != 0 || !FCleaned.insert({info.st_dev, info.st_ino}).second)
            return;
        RemoveStaleTemporaryFilesAt(AFolder);
        if (!AParts.isEmpty())
            FRecord.Meet(AFolder, QDir(FFolderName).filePath(AParts.join(QLatin1Char('/'))));
    }

    static int OpenFolderAt(int AParent, const QByteArray &AName)
    {
        return ::openat(AParent, AName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    // The large entries that helper threads extract side by side, their folders made, and how
    // many helpers: none unless the archive holds several and few entries in all. Each entry
    // holds its folder open until the helpers end: the entries stop before the first that lies
    // in a folder past kMostHelpedFolders.
    std::vector<LargeEntry> HelpedEntries(int &ACount)
    {
        std::vector<LargeEntry> entries;
        std::unordered_set<std::uint64_t> folders;
        ACount = FHelpers >= 0 ? FHelpers : std::min(UsableProcessors(), kMostHelpers + 1) - 1;
        if (ACount < 1 || FLargeCount < 2 || FCount > kMostEntriesForHelpers)
            return entries;
        ACount = int(std::min<zip_uint64_t>(zip_uint64_t(ACount), FLargeCount - 1));
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            const EntryName entry = ReadEntryName(FArchive, i);
            if (entry.Leaf.isEmpty() || !Helped(entry))
                continue;
            if (folders.insert(PathDigest(entry.Folders, entry.Folders.size())).second
                && folders.size() > kMostHelpedFolders)
                break;
            SharedFolder folder = Folder(entry.Folders, entry.Name, true);
            entries.push_back({i, entry.Name, std::move(folder), FileName(entry), FKinds[i] == Kind::New,
                               DeclaredSize(FArchive, entry)});
        }
        return entries;
    }

    [[noreturn]] static void FailToReplace(const EntryName &AEntry, int AError)
    {
        Fail(QStringLiteral("Entry '%1': Cannot Replace '%2' [%3]").arg(AEntry.Name, AEntry.Leaf, ErrnoText(AError)));
    }

    // The file that the entry is written to until it is put in place: its own name when that
    // held nothing, else its new one; none for an entry that is only read.
    QByteArray FileName(const EntryName &AEntry) const
    {
        switch (FKinds[AEntry.Index]) {
        case Kind::New:
            return QFile::encodeName(AEntry.Leaf);
        case Kind::Old:
            return NewFileName(FToken, AEntry.Index);
        case Kind::None:
        case Kind::ReadOnly:
            break;
        }
        return QByteArray();
    }

    // Reads the entry in chunks and hands them to the writer for its file, or streams a large
    // one itself; libzip checks the CRC as the last chunk is read, and more bytes than declared
    // stop it at once.
    void WriteEntry(const EntryName &AEntry, FileWriter &AWriter)
    {
        // The pieces on their way to the writers hold their folders open: with as many open as
        // may be, the next folder waits until the writers are through with some.
        if (FFolders.Crowded())
            AWriter.WaitUntil([this] { return !FFolders.Crowded(); }, [this] { StopWhenAsked(); });
        const bool written = FKinds[AEntry.Index] == Kind::New || FKinds[AEntry.Index] == Kind::Old;
        SharedFolder folder;
        if (written || AEntry.Leaf.isEmpty())
            folder = Folder(AEntry.Folders, AEntry.Name, true);
        if (AEntry.Leaf.isEmpty())
            return;
        const zip_uint64_t declared = DeclaredSize(FArchive, AEntry);
        const QByteArray fileName = FileName(AEntry);
        const bool inPlace = FKinds[AEntry.Index] == Kind::New;
        if (declared >= kLargeEntry) {
            if (!FLargeBuffer)
                FLargeBuffer.reset(new char[kChunkSize]);
            StreamEntry(FArchive, FSource, AEntry.Index, AEntry.Name, folder ? folder->Get() : -1, fileName, inPlace,
                        FMaker, declared, FLargeBuffer.get(), [this] { StopWhenAsked(); });
            return;
        }

        zip_file_t *file = OpenEntry(FArchive, FSource, AEntry.Index, AEntry.Name);
        try {
            zip_uint64_t total = 0;
            for (bool first = true;; first = false) {
                StopWhenAsked();
                Batch &batch = AWriter.Room();
                const zip_int64_t got =
                    ReadEntry(file, FSource, batch.Data.get() + batch.Used, kBatchSize - batch.Used, AEntry.Name);
                total += zip_uint64_t(got);
                if (total > declared)
                    Fail(QStringLiteral("Entry '%1' Holds More Data Than It Declares").arg(AEntry.Name));
                Piece piece;
                if (first) {
                    piece.Folder = folder;
                    piece.FileName = fileName;
                    piece.InPlace = inPlace;
                    piece.Name = AEntry.Name;
                }
                piece.Index = AEntry.Index;
                piece.Size = std::size_t(got);
                piece.First = first;
                piece.Last = got == 0;
                batch.Used += piece.Size;
                batch.Pieces.push_back(std::move(piece));
                if (got == 0)
                    break;
            }
        } catch (...) {
            zip_fclose(file);
            throw;
        }
        const int closed = zip_fclose(file);
        if (closed != 0)
            Fail(QStringLiteral("Entry '%1': %2").arg(AEntry.Name, LibzipText(closed)));
    }

    // Puts every new file that replaces an old one in its place, all or nothing: the old file is
    // set aside as the new one takes its name, and the old files go only once every new one is
    // in place. A failure or a stop gives every replaced file its old contents back and removes
    // every file and folder that the extraction made. The record says where this stands (P, C).
    // A run that replaces nothing is complete once its files are written.
    void PutInPlace()
    {
        if (FOldCount == 0)
            return;
        std::vector<SetAside> setAside(FCount, SetAside::None);
        try {
            FRecord.Placing();
            PlaceAll(setAside);
            FRecord.Complete();
        } catch (...) {
            UndoOurs(FCount);
            throw;
        }
        RemoveOldFiles(setAside);
    }

    // The folder below the target at AParts, opened afresh from the target without following
    // links, for a thread of its own (the cache is the caller's thread's); -1 when it cannot be,
    // with the part that failed and the system's error.
    FileDescriptor OpenFromTarget(const QStringList &AParts, QString &AFailed, int &AError) const
    {
        FileDescriptor folder(::fcntl(FRoot.Get(), F_DUPFD_CLOEXEC, 0));
        AError = errno;
        for (const QString &part : AParts) {
            if (folder.Get() < 0)
                break;
            folder = FileDescriptor(OpenFolderAt(folder.Get(), QFile::encodeName(part)));
            AError = errno;
            AFailed = part;
        }
        return folder;
    }

    // Runs AWork on every share: the first, and any that finds no thread of its own, on this
    // thread (AWork's second argument says so), each other one on a thread of its own. AWaiting,
    // when given, is called every millisecond while this thread waits for the others.
    template <typename Share>
    static void RunShares(const std::vector<Share> &AShares, const std::function<void(const Share &, bool)> &AWork,
                          const std::function<void()> &AWaiting = {})
    {
        std::vector<std::thread> threads;
        std::atomic<std::size_t> running{0};
        std::size_t started = 1;
        try {
            for (; started < AShares.size(); ++started) {
                ++running;
                threads.emplace_back([&, share = &AShares[started]] {
                    AWork(*share, false);
                    --running;
                });
            }
        } catch (...) {
            --running;
            // This thread takes the shares that found no thread of their own.
        }
        for (std::size_t k = 0; k < AShares.size(); ++k)
            if (k == 0 || k >= started)
                AWork(AShares[k], true);
        while (AWaiting && running > 0) {
            AWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (std::thread &thread : threads)
            thread.join();
    }

    // Entries of one folder, for one thread to work on.
    struct FolderShare {
        QStringList Folder;
        std::vector<zip_uint64_t> Indexes;
        std::vector<EntryName> Entries; // their names, when the work needs them
    };

    // The entries that replace an old file, by folder; with their names when ANames.
    std::vector<FolderShare> ReplacingEntries(bool ANames, std::size_t &ATotal,
                                              const std::function<bool(zip_uint64_t)> &AWanted) const
    {
        std::vector<FolderShare> folders;
        QHash<QString, std::size_t> byPath;
        ATotal = 0;
        for (zip_uint64_t i = 0; i < FCount; ++i) {
            if (!AWanted(i))
                continue;
            EntryName entry = ReadEntryName(FArchive, i);
            const QString path = entry.Folder();
            auto found = byPath.constFind(path);
            if (found == byPath.constEnd()) {
                found = byPath.insert(path, folders.size());
                folders.push_back({entry.Folders, {}, {}});
            }
            folders[*found].Indexes.push_back(i);
            if (ANames)
                folders[*found].Entries.push_back(std::move(entry));
            ++ATotal;
        }
        return folders;
    }

    // Puts the new files in place, the files of several folders side by side (a folder's renames
    // wait for one another, those of several folders do not), and a large folder's in parts (no
    // two entries written name one file). ASetAside tells, by entry, where its old file went. The
    // stop is asked on this thread; a failure or a stop ends the entries after it on every
    // thread, and of failures the earliest entry's is raised.
    void PlaceAll(std::vector<SetAside> &ASetAside)
    {
        std::size_t total = 0;
        std::vector<FolderShare> folders =
            ReplacingEntries(true, total, [this](zip_uint64_t AIndex) { return FKinds[AIndex] == Kind::Old; });
        const std::vector<std::vector<FolderShare>> shares = ShareOut(std::move(folders), total);
        FirstFailure failures;
        std::atomic<zip_uint64_t> end{FCount}; // entries from here on are not put in place
        const auto placeShare = [&](const std::vector<FolderShare> &AShare, bool ACaller) {
            zip_uint64_t done = 0;
            for (const FolderShare &files : AShare) {
                zip_uint64_t current = files.Indexes.front();
                try {
                    QString failed;
                    int error = 0;
                    const FileDescriptor folder = OpenFromTarget(files.Folder, failed, error);
                    if (folder.Get() < 0)
                        Fail(QStringLiteral("Entry '%1': Cannot Open Folder '%2' [%3]")
                                 .arg(files.Entries.front().Name, failed, ErrnoText(error)));
                    for (const EntryName &entry : files.Entries) {
                        if (ACaller && ++done % kPlacedPerStopCheck == 0 && StopAsked())
                            end = 0;
                        current = entry.Index;
                        if (current >= end)
                            return;
                        ASetAside[current] = Place(entry, folder.Get());
                    }
                } catch (...) {
                    failures.Offer(current, std::current_exception());
                    zip_uint64_t later = end;
                    while (current < later && !end.compare_exchange_weak(later, current)) {
                    }
                    return;
                }
            }
        };
        // The stop is still heard while the other threads finish.
        RunShares<std::vector<FolderShare>>(shares, placeShare, [&] {
            if (StopAsked())
                end = 0;
        });
        if (failures.Error())
            std::rethrow_exception(failures.Error());
        if (end == 0 || StopAsked())
            throw ZipStopped();
    }

    // Removes the old files set aside (ASetAside by entry) once every new file is in place. They
    // go folder by folder, on a few threads: a folder's removals wait for one another (the folder
    // is locked while a name goes), those of several folders do not, and the file's storage is
    // given back outside that lock, so a folder of many files is shared out in parts too. What
    // cannot go now goes with the next extraction into the folder, by the record.
    void RemoveOldFiles(const std::vector<SetAside> &ASetAside) noexcept
    {
        std::atomic<bool> kept{false};
        try {
            std::size_t total = 0;
            std::vector<FolderShare> folders = ReplacingEntries(
                false, total, [&](zip_uint64_t AIndex) { return ASetAside[AIndex] != SetAside::None; });
            RunShares<std::vector<FolderShare>>(ShareOut(std::move(folders), total),
                                                [&](const std::vector<FolderShare> &AShare, bool) {
                                                    RemoveShare(AShare, ASetAside, kept);
                                                });
        } catch (...) {
            kept = true;
        }
        if (kept)
            FKeepRecord = true;
    }

    // Folders' files shared out among a few threads (one for every kOldFilesPerRemover files, at
    // most kMostRemovers): a folder whose files are more than one thread's fair share is cut into
    // parts, and each part, the largest first, goes to the thread with the fewest files so far;
    // none when there are none. A part keeps its files' order.
    static std::vector<std::vector<FolderShare>> ShareOut(std::vector<FolderShare> AFolders, std::size_t ATotal)
    {
        if (ATotal == 0)
            return {};
        const int wanted = int(std::min<std::size_t>(1 + ATotal / kOldFilesPerRemover, kMostRemovers));
        const std::size_t threads = std::size_t(std::min(UsableProcessors(), wanted));
        const std::size_t fairShare = (ATotal + threads - 1) / threads;
        std::vector<FolderShare> parts;
        for (FolderShare &folder : AFolders) {
            for (std::size_t start = 0; start < folder.Indexes.size(); start += fairShare) {
                const std::size_t end = std::min(start + fairShare, folder.Indexes.size());
                FolderShare part{folder.Folder,
                                 std::vector<zip_uint64_t>(folder.Indexes.begin() + std::ptrdiff_t(start),
                                                           folder.Indexes.begin() + std::ptrdiff_t(end)),
                                 {}};
                if (!folder.Entries.empty())
                    part.Entries.assign(folder.Entries.begin() + std::ptrdiff_t(start),
                                        folder.Entries.begin() + std::ptrdiff_t(end));
                parts.push_back(std::move(part));
            }
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const FolderShare &A, const FolderShare &B) { return A.Indexes.size() > B.Indexes.size(); });
        std::vector<std::vector<FolderShare>> shares(threads);
        std::vector<std::size_t> loads(threads, 0);
        for (FolderShare &part : parts) {
            const std::size_t least = std::size_t(std::min_element(loads.begin(), loads.end()) - loads.begin());
            loads[least] += part.Indexes.size();
            shares[least].push_back(std::move(part));
        }
        return shares;
    }

    // Removes the old files of one thread's share, each folder opened from the target on its own
    // (the cache is the caller's thread's).
    void RemoveShare(const std::vector<FolderShare> &AShare, const std::vector<SetAside> &ASetAside,
                     std::atomic<bool> &AKept) const noexcept
    {
        try {
            for (const FolderShare &files : AShare) {
                QString failed;
                int error = 0;
                const FileDescriptor folder = OpenFromTarget(files.Folder, failed, error);
                if (folder.Get() < 0) {
                    AKept = true;
                    continue;
                }
                for (const zip_uint64_t index : files.Indexes) {
                    const QByteArray name = ASetAside[index] == SetAside::Swapped ? NewFileName(FToken, index)
                                                                                  : OldFileName(FToken, index);
                    if (::unlinkat(folder.Get(), name.constData(), 0) != 0 && errno != ENOENT)
                        AKept = true;
                }
            }
        } catch (...) {
            AKept = true;
        }
    }

    // Puts the entry's new file under its name, the old file there going aside in the same step:
    // the two files swap names, so the name never lacks a file and a link there is replaced, never
    // followed. Where the file system cannot swap, the old file first gets a second name (or is
    // moved where the file system has no such names), then the new one is renamed to the name.
    // An old file that has gone since the run began leaves the name to the new one, as the record
    // says first.
    SetAside Place(const EntryName &AEntry, int AFolder)
    {
        const QByteArray leaf = QFile::encodeName(AEntry.Leaf);
        const QByteArray fresh = NewFileName(FToken, AEntry.Index);
        if (!FCannotSwap) {
            if (::renameat2(AFolder, fresh.constData(), AFolder, leaf.constData(), RENAME_EXCHANGE) == 0)
                return SetAside::Swapped;
            if (errno == ENOENT) {
                FRecord.OldFileGone(AEntry.Index);
                if (::renameat(AFolder, fresh.constData(), AFolder, leaf.constData()) != 0)
                    FailToReplace(AEntry, errno);
                return SetAside::None;
            }
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                FailToReplace(AEntry, errno);
            FCannotSwap = true;
        }
        const QByteArray old = OldFileName(FToken, AEntry.Index);
        SetAside result = SetAside::Moved;
        if (::linkat(AFolder, leaf.constData(), AFolder, old.constData(), 0) != 0) {
            if (errno == ENOENT)
                result = SetAside::None;
            else if (::renameat(AFolder, leaf.constData(), AFolder, old.constData()) != 0) {
                if (errno != ENOENT)
                    FailToReplace(AEntry, errno);
                result = SetAside::None;
            }
        }
        if (result == SetAside::None)
            FRecord.OldFileGone(AEntry.Index);
        if (::renameat(AFolder, fresh.constData(), AFolder, leaf.constData()) != 0)
            FailToReplace(AEntry, errno);
        return result;
    }

    zip_t *FArchive;
    const ArchiveSource &FSource;
    const FileDescriptor &FArchiveFile;
    const zip_uint64_t FArchiveSize;
    const int FHelpers;                             // -1: by the processors
    const std::function<bool()> &FStop;
    zip_uint64_t FCount = 0;
    zip_uint64_t FLargeCount = 0;
    zip_uint64_t FOldCount = 0;                     // entries that replace an old file
    std::vector<Kind> FKinds;                       // by entry
    std::unique_ptr<char[]> FLargeBuffer;
    QByteArray FToken;
    QStringList FMadeTarget;                        // the target and the folders above it made, deepest first
    QString FFolderName;                            // the target, as the caller named it
    FileDescriptor FRoot;
    RunRecord FRecord;
    FileMaker FMaker;
    std::atomic<bool> FCannotSwap{false};           // the file system cannot swap two names
    bool FKeepRecord = false;                       // it holds what is still to be undone
    FolderCache FFolders;
    QSet<QString> FCreatedSet;                      // folders this extraction made
    std::set<std::pair<dev_t, ino_t>> FCleaned;     // folders whose stale temporaries went
};

// The first name that the archive gives to two entries, read without the consistency checks
// that refuse it; empty when there is none or the archive cannot be read so.
QString NameGivenTwice(const FileDescriptor &AFile, zip_uint64_t ASize)
{
    zip_t *archive = nullptr;
    try {
        archive = ArchiveSource::OpenArchive(Duplicate(AFile), ASize, ZIP_RDONLY);
    } catch (const ZipError &) {
        return QString();
    }
    QString result;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && result.isEmpty(); ++i) {
        // The names' table keeps the first entry of each name.
        const char *name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (name != nullptr && zip_name_locate(archive, name, 0) != i)
            result = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    }
    zip_discard(archive);
    return result;
}

} // namespace

ZipStopped::ZipStopped() : ZipError(QStringLiteral("Stopped")) {}

struct ZipArchive::Impl {
    zip_t *Archive = nullptr;
    ArchiveSource *Source = nullptr; // the archive's, while it is open
    FileDescriptor File;        // the archive's file once more, for threads that read it too
    zip_uint64_t Size = 0;
    int Helpers = -1;
    ZipNotify Notify;
};

// The open archive's source asks AStop while this lives, and no longer.
class SourceStop {
public:
    SourceStop(ArchiveSource &ASource, const std::function<bool()> &AStop) : FSource(ASource) { FSource.SetStop(AStop); }
    ~SourceStop() { FSource.SetStop({}); }
    SourceStop(const SourceStop &) = delete;
    SourceStop &operator=(const SourceStop &) = delete;

private:
    ArchiveSource &FSource;
};

ZipArchive::ZipArchive() : FImpl(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive()
{
    Close();
}

void ZipArchive::SetHelperThreads(int ACount)
{
    FImpl->Helpers = std::max(ACount, -1);
}

void ZipArchive::SetNotify(const ZipNotify &ANotify)
{
    FImpl->Notify = ANotify;
}

void ZipArchive::Open(const QString &AFileName, const std::function<bool()> &AStop)
{
    Close();
    zip_uint64_t size = 0;
    FileDescriptor file = ArchiveSource::OpenFile(QFile::encodeName(AFileName), size);
    FImpl->File = Duplicate(file);
    FImpl->Size = size;
    int code = ZIP_ER_OK;
    try {
        FImpl->Archive = ArchiveSource::OpenArchive(std::move(file), size, ZIP_RDONLY | ZIP_CHECKCONS, AStop,
                                                    &FImpl->Source, &code);
    } catch (const ZipStopped &) {
        Close();
        throw;
    } catch (const ZipError &) {
        // libzip refuses a name given twice as "File already exists"; say which.
        const QString twice = code == ZIP_ER_EXISTS ? NameGivenTwice(FImpl->File, size) : QString();
        Close();
        if (!twice.isEmpty())
            Fail(QStringLiteral("The Archive Names The File '%1' Twice").arg(twice));
        throw;
    }
    // The checks below read no more of the archive; they ask AStop themselves.
    FImpl->Source->SetStop({});

    // Entries that share their data (one stream named by many headers) claim more room than
    // the archive has; that is how a small archive unpacks to many times its size.
    const zip_int64_t count = zip_get_num_entries(FImpl->Archive, 0);
    zip_uint64_t claimed = kEndRecordSize;
    for (zip_int64_t i = 0; i < count && claimed <= size; ++i) {
        if (zip_uint64_t(i) % kEntriesPerStopCheck == 0 && AStop && AStop()) {
            Close();
            throw ZipStopped();
        }
        const zip_stat_t stat = StatEntry(FImpl->Archive, zip_uint64_t(i));
        const char *raw = zip_get_name(FImpl->Archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const zip_uint64_t nameLength = raw ? std::strlen(raw) : 0;
        const zip_uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        claimed += kLocalHeaderSize + kCentralRecordSize + 2 * nameLength + std::min(compressed, zip_uint64_t(INT64_MAX));
    }
    if (claimed > size) {
        Close();
        Fail(QStringLiteral("The Archive's Entries Overlap"));
    }
}

void ZipArchive::ExtractAll(const QString &AFolder, const std::function<bool()> &AStop)
{
    if (FImpl->Archive == nullptr)
        Fail(QStringLiteral("No Archive Is Open"));
    const SourceStop stop(*FImpl->Source, AStop);
    Extraction(FImpl->Archive, *FImpl->Source, FImpl->File, FImpl->Size, FImpl->Helpers, AStop, FImpl->Notify)
        .Run(AFolder);
}

void ZipArchive::Close()
{
    if (FImpl->Archive != nullptr)
        zip_discard(FImpl->Archive);
    FImpl->Archive = nullptr;
    FImpl->Source = nullptr;
    FImpl->File.Reset();
}

QStringList ZipArchive::TopFileNames() const
{
    if (FImpl->Archive == nullptr)
        Fail(QStringLiteral("No Archive Is Open"));
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(FImpl->Archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const EntryName entry = ReadEntryName(FImpl->Archive, zip_uint64_t(i));
        if (entry.Folders.isEmpty() && !entry.Leaf.isEmpty())
            names << entry.Leaf;
    }
    return names;
}

} // namespace plat
