#include "platform/zip/extractionrecord.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dirent.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error/error.h"

namespace plat::zipfiles {

const char kRecordName[] = ".zel-extraction";

namespace {

const QByteArray kHeader = QByteArrayLiteral("zel-extraction 2");
// How long an extraction waits before it looks again at a folder that another one holds.
constexpr auto kBusyPoll = std::chrono::milliseconds(20);
// How many of a record's lines an undo goes through between two looks at the stop request.
constexpr quint64 kLinesPerStopCheck = 128;
// No line of a run's record is longer: an entry's name holds at most 65,535 bytes, and each
// may be written as three.
constexpr qsizetype kLongestLine = 256 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;
// Threads that an undo works on, at most.
constexpr int kUndoThreads = 4;
// Folders that an undo keeps open at most.
constexpr qsizetype kUndoFolders = 64;

// A record that the user's own runs can have written: a regular file of one link of the user's.
bool Trusted(const struct stat &AInfo)
{
    return S_ISREG(AInfo.st_mode) && AInfo.st_nlink == 1 && AInfo.st_uid == ::geteuid();
}

QString UserName(uid_t AUser)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(AUser, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(AUser);
}

QByteArray EncodePath(const QStringList &AParts)
{
    QByteArray result;
    for (qsizetype i = 0; i < AParts.size(); ++i) {
        if (i > 0)
            result += '/';
        for (const char c : QFile::encodeName(AParts[i])) {
            if (c == '%')
                result += "%25";
            else if (c == '\n')
                result += "%0A";
            else if (c == '\r')
                result += "%0D";
            else
                result += c;
        }
    }
    return result;
}

// One part of a record's path as the file system names it; false for one that could lead out
// of the folder (a record is only a file in the folder, whoever wrote it).
bool DecodePart(QByteArrayView AText, QByteArray &APart)
{
    APart = AText.contains('%') ? QByteArray::fromPercentEncoding(AText.toByteArray()) : AText.toByteArray();
    return !APart.isEmpty() && APart != "." && APart != ".." && !APart.contains('/') && !APart.contains('\0');
}

bool ParseNumber(QByteArrayView AText, quint64 &AValue)
{
    if (AText.isEmpty() || AText.size() > 20)
        return false;
    bool ok = false;
    AValue = AText.toULongLong(&ok);
    return ok && std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsRunToken(QByteArrayView AText)
{
    return !AText.isEmpty() && AText.size() <= 16
           && std::all_of(AText.begin(), AText.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The lines of a record, read once from its start: the file's first AEnd bytes, then ATail (what
// the run has not written out yet). A last line without its line feed is one that a kill cut
// short, and is left out; so is everything after a line longer than any of a run's.
class LineReader {
public:
    LineReader(int AFile, off_t AEnd, QByteArray ATail) : FFile(AFile), FEnd(AEnd), FTail(std::move(ATail)) {}

    // The next line, valid until the next call; false at the end.
    bool Next(QByteArrayView &ALine)
    {
        for (;;) {
            const char *start = FBuffer.constData();
            const void *found = std::memchr(start + FScanned, '\n', std::size_t(FBuffer.size() - FScanned));
            if (found != nullptr) {
                const qsizetype end = static_cast<const char *>(found) - start;
                ALine = QByteArrayView(start + FLine, end - FLine);
                FLine = FScanned = end + 1;
                FComplete += ALine.size() + 1;
                return true;
            }
            if (FBuffer.size() - FLine > kLongestLine) {
                FTooLong = true;
                return false;
            }
            FScanned = FBuffer.size();
            if (!ReadMore())
                return false;
        }
    }

    bool TooLong() const { return FTooLong; }
    // Where the last complete line of the file ends.
    off_t CompleteEnd() const { return FComplete; }

private:
    bool ReadMore()
    {
        FBuffer.remove(0, FLine);
        FScanned -= FLine;
        FLine = 0;
        if (FAt < FEnd) {
            const qsizetype old = FBuffer.size();
            const std::size_t want = std::size_t(std::min<off_t>(off_t(kReadSize), FEnd - FAt));
            FBuffer.resize(old + qsizetype(want));
            ssize_t got = -1;
            do
                got = ::pread(FFile, FBuffer.data() + old, want, FAt);
            while (got < 0 && errno == EINTR);
            FBuffer.resize(old + std::max<qsizetype>(got, 0));
            if (got > 0) {
                FAt += got;
                return true;
            }
            FAt = FEnd;
        }
        if (FTail.isEmpty())
            return false;
        FBuffer += std::exchange(FTail, QByteArray());
        return true;
    }

    int FFile;
    off_t FEnd;
    QByteArray FTail;
    off_t FAt = 0;
    QByteArray FBuffer;
    qsizetype FLine = 0;    // where the next line starts in the buffer
    qsizetype FScanned = 0; // how far the buffer holds no line feed after FLine
    off_t FComplete = 0;
    bool FTooLong = false;
};

// What a record says besides its entries, read in one pass.
struct RecordFacts {
    bool Empty = true;  // nothing to undo: no header, or no token
    bool Valid = true;  // every line is one that a run writes
    QByteArray Token;
    bool SameNames = false;
    bool Placing = false;
    bool Complete = false;
    bool RolledBack = false;
    std::vector<QByteArray> Folders;      // the folders about to be made, in order
    QHash<QByteArray, ino_t> Made;        // those made, by path
    std::vector<std::pair<quint64, ino_t>> Old; // the old files set aside, by entry
    off_t CompleteEnd = 0;
};

using Stop = std::function<bool()>;

// Reads the facts; false when a stop was asked for.
bool ReadFacts(LineReader &AReader, const Stop &AStop, RecordFacts &AFacts)
{
    QByteArrayView line;
    if (!AReader.Next(line))
        return true;
    if (line != kHeader) {
        AFacts.Empty = false;
        AFacts.Valid = false;
        return true;
    }
    quint64 lines = 0;
    quint64 lastEntry = 0;
    bool anyEntry = false;
    while (AReader.Next(line)) {
        if (++lines % kLinesPerStopCheck == 0 && AStop && AStop())
            return false;
        const char kind = line.isEmpty() ? '\0' : line[0];
        const QByteArrayView rest = line.size() >= 2 && line[1] == ' ' ? line.sliced(2) : QByteArrayView();
        const qsizetype blank = rest.indexOf(' ');
        quint64 number = 0;
        quint64 inode = 0;
        if (lines == 1) {
            if (kind != 'T' || !IsRunToken(rest)) {
                AFacts.Valid = false;
                break;
            }
            AFacts.Token = rest.toByteArray();
            AFacts.Empty = false;
        } else if (line.size() == 1 && kind == 'S') {
            AFacts.SameNames = true;
        } else if (line.size() == 1 && kind == 'P') {
            AFacts.Placing = true;
        } else if (line.size() == 1 && kind == 'C') {
            AFacts.Complete = true;
        } else if (line.size() == 1 && kind == 'R') {
            AFacts.RolledBack = true;
        } else if (kind == 'E' && blank > 0 && ParseNumber(rest.first(blank), number) && (!anyEntry || number > lastEntry)
                   && blank + 1 < rest.size()) {
            anyEntry = true;
            lastEntry = number;
        } else if (kind == 'm' && !rest.isEmpty()) {
            AFacts.Folders.push_back(rest.toByteArray());
        } else if (kind == 'M' && blank > 0 && ParseNumber(rest.first(blank), inode) && blank + 1 < rest.size()) {
            AFacts.Made.insert(rest.sliced(blank + 1).toByteArray(), ino_t(inode));
        } else if (kind == 'O' && blank > 0 && ParseNumber(rest.first(blank), number)
                   && ParseNumber(rest.sliced(blank + 1), inode)) {
            AFacts.Old.emplace_back(number, ino_t(inode));
        } else {
            AFacts.Valid = false;
            break;
        }
    }
    if (AReader.TooLong())
        AFacts.Valid = false;
    std::stable_sort(AFacts.Old.begin(), AFacts.Old.end(),
                     [](const auto &A, const auto &B) { return A.first < B.first; });
    AFacts.CompleteEnd = AReader.CompleteEnd();
    return true;
}

// A hash of names that finds a name by a view of it.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view AName) const { return std::hash<std::string_view>()(AName); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// A folder that an undo works in, and the names that it held when first listed, kept up to date
// with what the undo itself does: a name that the folder did not hold costs no look on the disk,
// which counts with records of millions of entries.
struct UndoFolder {
    FileDescriptor Fd;
    ino_t Inode = 0;
    NameSet Names;

    bool Has(std::string_view AName) const { return Names.find(AName) != Names.end(); }
    void Forget(std::string_view AName)
    {
        const auto found = Names.find(AName);
        if (found != Names.end())
            Names.erase(found);
    }
};

// The folders below a root that an undo works in, opened without following links, a bounded
// number of them kept open.
class UndoFolders {
public:
    explicit UndoFolders(int ARoot) : FRoot(ARoot) {}

    // The folder at the record's path APath ("" for the root); null with the system's error
    // when it cannot be opened or listed.
    UndoFolder *Open(QByteArrayView APath, int &AError)
    {
        if (FLast && APath == QByteArrayView(FLastPath))
            return FLast.get();
        const QByteArray path = APath.toByteArray();
        auto found = FOpen.constFind(path);
        if (found == FOpen.constEnd()) {
            std::shared_ptr<UndoFolder> folder = Walk(path, AError);
            if (!folder)
                return nullptr;
            if (FOpen.size() >= kUndoFolders)
                FOpen.clear();
            found = FOpen.insert(path, std::move(folder));
        }
        FLastPath = path;
        FLast = *found;
        return FLast.get();
    }

    void Clear()
    {
        FOpen.clear();
        FLast.reset();
        FLastPath.clear();
    }

private:
    std::shared_ptr<UndoFolder> Walk(const QByteArray &APath, int &AError) const
    {
        auto folder = std::make_shared<UndoFolder>();
        folder->Fd = FileDescriptor(::fcntl(FRoot, F_DUPFD_CLOEXEC, 0));
        if (!APath.isEmpty()) {
            for (const QByteArray &part : APath.split('/')) {
                QByteArray local;
                if (!DecodePart(part, local)) {
                    AError = EINVAL;
                    return {};
                }
                folder->Fd = FileDescriptor(
                    ::openat(folder->Fd.Get(), local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (folder->Fd.Get() < 0)
                    break;
            }
        }
        struct stat info {};
        if (folder->Fd.Get() < 0 || ::fstat(folder->Fd.Get(), &info) != 0) {
            AError = errno;
            return {};
        }
        folder->Inode = info.st_ino;
        // Listed through a descriptor of its own, opened anew: a duplicate would share the
        // position of the listing with the folder's.
        const int listed = ::openat(folder->Fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *names = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (names == nullptr) {
            AError = errno;
            if (listed >= 0)
                ::close(listed);
            return {};
        }
        while (const struct dirent *entry = ::readdir(names))
            folder->Names.emplace(entry->d_name);
        ::closedir(names);
        return folder;
    }

    int FRoot;
    QHash<QByteArray, std::shared_ptr<UndoFolder>> FOpen;
    QByteArray FLastPath;
    std::shared_ptr<UndoFolder> FLast;
};

enum class UndoResult { Done, Incomplete, Stopped };

// Where an undo gets the record's lines, and writes the line that says its first pass is done.
struct UndoSource {
    std::function<LineReader()> Lines;
    std::function<void(const QByteArray &)> WriteLine; // raises when the line is not on the disk
};

// An entry's line: views into the reader's line, valid until its next one.
struct EntryLine {
    quint64 Index = 0;
    QByteArrayView Folder; // the record's path of its folder, empty for the root
    QByteArrayView Path;   // the record's whole path
    QByteArray Leaf;       // the file's own name
};

bool ParseEntry(QByteArrayView ALine, EntryLine &AEntry)
{
    if (ALine.size() < 2 || ALine[0] != 'E' || ALine[1] != ' ')
        return false;
    const QByteArrayView rest = ALine.sliced(2);
    const qsizetype blank = rest.indexOf(' ');
    if (blank <= 0 || !ParseNumber(rest.first(blank), AEntry.Index))
        return false;
    AEntry.Path = rest.sliced(blank + 1);
    const qsizetype slash = AEntry.Path.lastIndexOf('/');
    AEntry.Folder = slash < 0 ? QByteArrayView() : AEntry.Path.first(slash);
    return DecodePart(slash < 0 ? AEntry.Path : AEntry.Path.sliced(slash + 1), AEntry.Leaf);
}

// The names of an entry's new and old files, made in place: millions of entries make no
// garbage.
class RunNames {
public:
    explicit RunNames(const QByteArray &AToken) : FPrefix(".zel-" + AToken.toStdString() + '-') {}

    const std::string &New(quint64 AIndex) { return Make(FNew, AIndex, ".new"); }
    const std::string &Old(quint64 AIndex) { return Make(FOld, AIndex, ".old"); }

private:
    const std::string &Make(std::string &AName, quint64 AIndex, const char *AEnd) const
    {
        AName.assign(FPrefix);
        AName += std::to_string(AIndex);
        AName += AEnd;
        return AName;
    }

    std::string FPrefix;
    std::string FNew;
    std::string FOld;
};

bool SameFile(int AFolder, const std::string &AName, ino_t AInode)
{
    struct stat info {};
    return ::fstatat(AFolder, AName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_ino == AInode;
}

// Removes AName when it is a file of the user's.
void RemoveOwnFile(UndoFolder &AFolder, std::string_view AName)
{
    if (!AFolder.Has(AName))
        return;
    const std::string name(AName);
    struct stat info {};
    if (::fstatat(AFolder.Fd.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && ::unlinkat(AFolder.Fd.Get(), name.c_str(), 0) == 0)
        AFolder.Forget(AName);
}

// One entry as an undo's pass hands it to the thread that works in its folder.
struct EntryWork {
    quint64 Index = 0;
    QByteArray Folder;    // the record's path of its folder, empty for the root
    QByteArray Leaf;      // the file's own name
    bool FirstOfItsName = true;
    bool HasOld = false;  // an old file was set aside for it...
    ino_t Old = 0;        // ...this one
};

// What one thread of an undo keeps: its folders and its names.
struct Lane {
    Lane(int ARoot, const QByteArray &AToken) : Folders(ARoot), Names(AToken) {}

    UndoFolders Folders;
    RunNames Names;
    std::deque<EntryWork> Queue;
    std::thread Thread;
};

// The threads of an undo's pass: the entries of one name go to one thread, in the record's
// order, so that folders, and the parts of a large one, are worked in side by side. With one
// lane the caller's thread does the work itself.
class Lanes {
public:
    using Visit = std::function<void(const EntryWork &, UndoFolder &, RunNames &)>;

    Lanes(int ARoot, const QByteArray &AToken, int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            FLanes.push_back(std::make_unique<Lane>(ARoot, AToken));
    }

    ~Lanes() { Finish(); }
    Lanes(const Lanes &) = delete;
    Lanes &operator=(const Lanes &) = delete;

    void Start(const Visit &AVisit)
    {
        FVisit = AVisit;
        FEnding = false;
        FAbandoned = false;
        if (FLanes.size() == 1)
            return;
        for (auto &lane : FLanes) {
            Lane *own = lane.get();
            try {
                own->Thread = std::thread([this, own] { Work(*own); });
            } catch (const std::system_error &) {
                own->Thread = std::thread();
            }
        }
    }

    // Entries of one name must stay on one thread; entries of several names in one folder may
    // not, and go in runs of kRun to the threads in turn (the folder's lock is held only while a
    // name changes, and a file's storage is given back outside it).
    void SplitFolders(bool ASplit) { FSplit = ASplit; }

    void Give(EntryWork &&AWork)
    {
        const std::size_t key = std::size_t(qHash(AWork.Folder)) + (FSplit ? std::size_t(AWork.Index / kRun) : 0);
        Lane &lane = *FLanes[key % FLanes.size()];
        if (!lane.Thread.joinable()) {
            Do(lane, AWork);
            return;
        }
        std::unique_lock lock(FLock);
        FRoom.wait(lock, [&] { return lane.Queue.size() < kQueued; });
        lane.Queue.push_back(std::move(AWork));
        FWork.notify_all();
    }

    // Waits until every entry given is done; AAbandon drops those not begun.
    void Finish(bool AAbandon = false)
    {
        {
            const std::lock_guard lock(FLock);
            FEnding = true;
            FAbandoned = AAbandon;
            FWork.notify_all();
        }
        for (auto &lane : FLanes)
            if (lane->Thread.joinable())
                lane->Thread.join();
    }

    // Whether every entry could be looked at where nothing of the run's may lie.
    bool Complete() const { return FComplete; }

private:
    static constexpr std::size_t kQueued = 4096;
    static constexpr quint64 kRun = 256;

    void Work(Lane &ALane)
    {
        for (;;) {
            EntryWork work;
            {
                std::unique_lock lock(FLock);
                FWork.wait(lock, [&] { return !ALane.Queue.empty() || FEnding; });
                if (ALane.Queue.empty() || FAbandoned)
                    return;
                work = std::move(ALane.Queue.front());
                ALane.Queue.pop_front();
                FRoom.notify_all();
            }
            Do(ALane, work);
        }
    }

    void Do(Lane &ALane, const EntryWork &AWork)
    {
        try {
            int error = 0;
            if (UndoFolder *folder = ALane.Folders.Open(AWork.Folder, error))
                FVisit(AWork, *folder, ALane.Names);
            else if (error != ENOENT && error != ENOTDIR && error != ELOOP)
                FComplete = false; // where nothing of the run's can be
        } catch (...) {
            FComplete = false;
        }
    }

    std::vector<std::unique_ptr<Lane>> FLanes;
    Visit FVisit;
    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FRoom;
    bool FEnding = false;
    bool FAbandoned = false;
    std::atomic<bool> FComplete{true};
    bool FSplit = false;
};

// Undoes the run of a record, entry by entry, so that a kill at any moment leaves what the next
// extraction can undo again: each old file set aside goes back under its name, each new file and
// each folder made goes; or, when every new file was in place, only the old files go. Only the
// entries before AEntriesEnd are looked at (our own run's undo knows how far it got). AStop,
// when given, ends the undo early (the record stays, and the next extraction finishes it).
//
// The first pass removes the files in the folders that the run made, and the new files that took
// the place of none: an entry being put in place that set no old file aside and has no new file
// under its new name. As giving the old files back could leave the same picture, the record says
// (R) that this pass is done before the second one gives them back and removes the rest.
UndoResult UndoRun(int ARoot, const RecordFacts &AFacts, const UndoSource &ASource, quint64 AEntriesEnd,
                   const Stop &AStop) noexcept
{
    if (AFacts.Empty)
        return UndoResult::Done;
    if (!AFacts.Valid)
        return UndoResult::Incomplete;
    try {
        Lanes lanes(ARoot, AFacts.Token, std::min(UsableProcessors(), kUndoThreads));
        lanes.SplitFolders(!AFacts.SameNames);
        // Hands every entry, in order, to the thread of its folder; false when a stop was asked
        // for.
        const auto pass = [&](const Lanes::Visit &AVisit) {
            lanes.Start(AVisit);
            NameSet namesSeen;
            auto old = AFacts.Old.cbegin();
            LineReader reader = ASource.Lines();
            QByteArrayView line;
            quint64 count = 0;
            EntryLine entry;
            while (reader.Next(line)) {
                if (++count % kLinesPerStopCheck == 0 && AStop && AStop()) {
                    lanes.Finish(true);
                    return false;
                }
                if (!ParseEntry(line, entry))
                    continue;
                if (entry.Index >= AEntriesEnd)
                    break;
                while (old != AFacts.Old.cend() && old->first < entry.Index)
                    ++old;
                EntryWork work;
                work.Index = entry.Index;
                work.Folder = entry.Folder.toByteArray();
                work.Leaf = std::move(entry.Leaf);
                work.FirstOfItsName =
                    !AFacts.SameNames || namesSeen.emplace(entry.Path.constData(), std::size_t(entry.Path.size())).second;
                work.HasOld = old != AFacts.Old.cend() && old->first == entry.Index;
                work.Old = work.HasOld ? old->second : 0;
                lanes.Give(std::move(work));
            }
            lanes.Finish();
            return true;
        };
        const auto inMadeFolder = [&](const EntryWork &AEntry, const UndoFolder &AFolder) {
            if (AEntry.Folder.isEmpty())
                return false;
            const auto made = AFacts.Made.constFind(AEntry.Folder);
            return made != AFacts.Made.constEnd() && *made == AFolder.Inode;
        };
        if (AFacts.Complete) {
            // The result stands; only the old files go.
            if (!pass([&](const EntryWork &AEntry, UndoFolder &AFolder, RunNames &ANames) {
                    const std::string &old = ANames.Old(AEntry.Index);
                    if (AEntry.HasOld && AFolder.Has(old) && SameFile(AFolder.Fd.Get(), old, AEntry.Old)
                        && ::unlinkat(AFolder.Fd.Get(), old.c_str(), 0) == 0)
                        AFolder.Forget(old);
                }))
                return UndoResult::Stopped;
            return lanes.Complete() ? UndoResult::Done : UndoResult::Incomplete;
        }
        if (!AFacts.RolledBack) {
            if (!pass([&](const EntryWork &AEntry, UndoFolder &AFolder, RunNames &ANames) {
                    const std::string_view leaf(AEntry.Leaf.constData(), std::size_t(AEntry.Leaf.size()));
                    if (inMadeFolder(AEntry, AFolder)) {
                        if (AFolder.Has(leaf) && ::unlinkat(AFolder.Fd.Get(), AEntry.Leaf.constData(), 0) == 0)
                            AFolder.Forget(leaf);
                    } else if (AFacts.Placing && !AEntry.HasOld && AEntry.FirstOfItsName
                               && !AFolder.Has(ANames.New(AEntry.Index))) {
                        RemoveOwnFile(AFolder, leaf);
                    }
                }))
                return UndoResult::Stopped;
            // Before the first pass no file had given its place back: it can be done again.
            if (AFacts.Placing)
                ASource.WriteLine("R");
        }
        if (!pass([&](const EntryWork &AEntry, UndoFolder &AFolder, RunNames &ANames) {
                const int fd = AFolder.Fd.Get();
                const std::string &fresh = ANames.New(AEntry.Index);
                // Put in place: its new file has taken the entry's name.
                const bool placed = !AFolder.Has(fresh);
                const std::string &old = ANames.Old(AEntry.Index);
                if (AEntry.HasOld && AFolder.Has(old) && SameFile(fd, old, AEntry.Old)) {
                    struct stat leaf {};
                    if (!AEntry.FirstOfItsName
                        || (!placed && ::fstatat(fd, AEntry.Leaf.constData(), &leaf, AT_SYMLINK_NOFOLLOW) == 0
                            && leaf.st_ino == AEntry.Old)) {
                        // A later entry of the name set aside an earlier entry's new file, or the
                        // old file's second name is all that its setting aside did.
                        if (::unlinkat(fd, old.c_str(), 0) == 0)
                            AFolder.Forget(old);
                    } else if (::renameat(fd, old.c_str(), fd, AEntry.Leaf.constData()) == 0) {
                        AFolder.Forget(old);
                        AFolder.Names.emplace(AEntry.Leaf.constData(), std::size_t(AEntry.Leaf.size()));
                    } else if (errno != ENOENT) {
                        throw std::system_error(errno, std::generic_category());
                    }
                }
                if (!placed)
                    RemoveOwnFile(AFolder, fresh);
            }))
            return UndoResult::Stopped;
        if (!lanes.Complete())
            return UndoResult::Incomplete;
    } catch (...) {
        // The record could not say that the first pass is done: the second must not run.
        return UndoResult::Incomplete;
    }
    // The folders made, deepest first; one that holds anything not the run's stays.
    UndoFolders folders(ARoot);
    for (auto it = AFacts.Folders.crbegin(); it != AFacts.Folders.crend(); ++it) {
        const qsizetype slash = it->lastIndexOf('/');
        QByteArray leaf;
        if (!DecodePart(QByteArrayView(*it).sliced(slash + 1), leaf))
            continue;
        int error = 0;
        UndoFolder *parent = folders.Open(slash < 0 ? QByteArrayView() : QByteArrayView(*it).first(slash), error);
        if (parent == nullptr)
            continue;
        const auto made = AFacts.Made.constFind(*it);
        struct stat info {};
        if (made == AFacts.Made.constEnd()
            || (::fstatat(parent->Fd.Get(), leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_ino == *made))
            ::unlinkat(parent->Fd.Get(), leaf.constData(), AT_REMOVEDIR);
    }
    return UndoResult::Done;
}

// Undoes the run of a dead record, AFile (locked), in AFolder.
UndoResult UndoDeadRun(int AFolder, int AFile, const Stop &AStop)
{
    struct stat info {};
    if (::fstat(AFile, &info) != 0)
        return UndoResult::Incomplete;
    const off_t size = info.st_size;
    RecordFacts facts;
    LineReader reader(AFile, size, QByteArray());
    if (!ReadFacts(reader, AStop, facts))
        return UndoResult::Stopped;
    off_t end = facts.CompleteEnd;
    UndoSource source;
    source.Lines = [&] { return LineReader(AFile, size, QByteArray()); };
    source.WriteLine = [&](const QByteArray &ALine) {
        // After the last complete line: a line that a kill cut short goes.
        const QByteArray text = ALine + '\n';
        if (::ftruncate(AFile, end) != 0 || ::pwrite(AFile, text.constData(), std::size_t(text.size()), end) != text.size()
            || ::fdatasync(AFile) != 0)
            throw ZipError(QStringLiteral("Cannot Write The Record"));
        end += text.size();
    };
    return UndoRun(AFolder, facts, source, UINT64_MAX, AStop);
}

enum class Found { None, Foreign, Ours, Failed };

// The folder's record, opened when it is the user's (AInfo tells of it, whatever it is);
// made when ACreate and there is none.
Found OpenRecord(int AFolder, bool ACreate, FileDescriptor &AFile, struct stat &AInfo, int &AError)
{
    if (::fstatat(AFolder, kRecordName, &AInfo, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!Trusted(AInfo))
            return Found::Foreign;
    } else if (errno != ENOENT) {
        AError = errno;
        return Found::Failed;
    } else if (!ACreate) {
        return Found::None;
    }
    AFile = FileDescriptor(::openat(AFolder, kRecordName,
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (ACreate ? O_CREAT : 0), 0600));
    if (AFile.Get() < 0) {
        AError = errno;
        if (AError == ENOENT && !ACreate)
            return Found::None;
        if (::fstatat(AFolder, kRecordName, &AInfo, AT_SYMLINK_NOFOLLOW) == 0 && !Trusted(AInfo))
            return Found::Foreign;
        return Found::Failed;
    }
    if (::fstat(AFile.Get(), &AInfo) != 0) {
        AError = errno;
        AFile.Reset();
        return Found::Failed;
    }
    if (!Trusted(AInfo)) {
        AFile.Reset();
        return Found::Foreign;
    }
    return Found::Ours;
}

// Whether the folder's record name still leads to the file AInfo tells of: a record is removed
// by its run while locked, and one locked after its removal is no longer the folder's.
bool StillNamed(int AFolder, const struct stat &AInfo)
{
    struct stat named {};
    return ::fstatat(AFolder, kRecordName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == AInfo.st_dev
           && named.st_ino == AInfo.st_ino;
}

enum class Lock { Taken, Busy, Failed };

Lock TryLock(int AFile, int &AError)
{
    if (::flock(AFile, LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    AError = errno;
    return AError == EWOULDBLOCK || AError == EINTR ? Lock::Busy : Lock::Failed;
}

} // namespace

bool IsReservedName(const QString &APart)
{
    return APart.startsWith(QLatin1String(".zel-"), Qt::CaseInsensitive);
}

QByteArray NewFileName(const QByteArray &AToken, quint64 AIndex)
{
    return ".zel-" + AToken + '-' + QByteArray::number(AIndex) + ".new";
}

QByteArray OldFileName(const QByteArray &AToken, quint64 AIndex)
{
    return ".zel-" + AToken + '-' + QByteArray::number(AIndex) + ".old";
}

struct RunRecord::Impl {
    Stop StopAsked;
    ZipNotify Notify;
    int Root = -1;
    QString Folder;
    FileDescriptor File;
    off_t End = 0;        // where the record's next line goes
    QByteArray Buffer;    // lines not written out yet
    bool Interrupted = false; // a wait or an undo was told

    void StopWhenAsked() const
    {
        if (StopAsked && StopAsked())
            throw ZipStopped();
    }

    void Tell(ZipNotice ANotice, const QString &AFolder)
    {
        Interrupted = Interrupted || ANotice == ZipNotice::Waiting || ANotice == ZipNotice::Undoing;
        if (Notify)
            Notify(ANotice, AFolder);
    }

    // Tells that the run goes on with its own work after a wait or an undo.
    void BackToWork()
    {
        if (std::exchange(Interrupted, false))
            Tell(ZipNotice::Working, Folder);
    }

    // Waits a moment for another extraction, hearing a stop; tells of the wait once.
    void WaitABit(bool &ATold, const QString &AFolder)
    {
        StopWhenAsked();
        if (!std::exchange(ATold, true))
            Tell(ZipNotice::Waiting, AFolder);
        std::this_thread::sleep_for(kBusyPoll);
    }

    [[noreturn]] void FailToWrite(int AError) const
    {
        Fail(QStringLiteral("Cannot Write To Folder '%1' [%2]").arg(Folder, ErrnoText(AError)));
    }

    void Append(const QByteArray &ALine)
    {
        Buffer += ALine;
        Buffer += '\n';
        if (Buffer.size() >= qsizetype(kReadSize))
            Flush();
    }

    void Flush()
    {
        while (!Buffer.isEmpty()) {
            const ssize_t written = ::pwrite(File.Get(), Buffer.constData(), std::size_t(Buffer.size()), End);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                FailToWrite(written < 0 ? errno : ENOSPC);
            End += written;
            Buffer.remove(0, written);
        }
    }

    void Sync()
    {
        Flush();
        if (::fdatasync(File.Get()) != 0)
            FailToWrite(errno);
    }

    // A record that is not the user's own, in the target folder: the extraction refuses.
    [[noreturn]] void FailForeign(const struct stat &AInfo) const
    {
        const QString record = QDir(Folder).filePath(QString::fromLatin1(kRecordName));
        const QString owner = UserName(AInfo.st_uid);
        if (AInfo.st_uid != ::geteuid())
            Fail(QStringLiteral("Cannot Extract Into '%1': Its Extraction Record '%2' Belongs To '%3'")
                     .arg(Folder, record, owner));
        Fail(QStringLiteral("Cannot Extract Into '%1': Its Extraction Record '%2' (Owner '%3') Is Not A File Of One Link")
                 .arg(Folder, record, owner));
    }

    // Undoes the dead run whose record AFile (locked) lies in AFolder, named APath.
    void UndoDead(int AFolder, int AFile, const QString &APath)
    {
        Tell(ZipNotice::Undoing, APath);
        switch (UndoDeadRun(AFolder, AFile, StopAsked)) {
        case UndoResult::Stopped:
            throw ZipStopped();
        case UndoResult::Incomplete:
            Fail(QStringLiteral("An Earlier Extraction Into '%1' Cannot Be Undone").arg(APath));
        case UndoResult::Done:
            break;
        }
        Tell(ZipNotice::Undone, APath);
    }

    // A folder above the target that a living run of the user's holds, open; -1 when there is
    // none. A dead run found on the way is undone.
    int LivingRunAbove(QString &APath)
    {
        FileDescriptor folder(::fcntl(Root, F_DUPFD_CLOEXEC, 0));
        QString path = QDir::cleanPath(QDir(Folder).absolutePath());
        for (;;) {
            // Only a way through: a folder above may be one that this user cannot list.
            FileDescriptor parent(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat here {};
            struct stat up {};
            if (parent.Get() < 0 || ::fstat(folder.Get(), &here) != 0 || ::fstat(parent.Get(), &up) != 0
                || (here.st_dev == up.st_dev && here.st_ino == up.st_ino))
                return -1;
            path = QFileInfo(path).path();
            if (HeldOrUndone(parent.Get(), path)) {
                APath = path;
                return parent.Release();
            }
            folder = std::move(parent);
        }
    }

    // Whether a living run of the user's holds the folder's record; a dead one is undone and its
    // record removed. Another user's record is passed by.
    bool HeldOrUndone(int AFolder, const QString &APath)
    {
        for (;;) {
            FileDescriptor record;
            struct stat info {};
            int error = 0;
            if (OpenRecord(AFolder, false, record, info, error) != Found::Ours)
                return false;
            switch (TryLock(record.Get(), error)) {
            case Lock::Busy:
                return true;
            case Lock::Failed:
                return false;
            case Lock::Taken:
                break;
            }
            if (!StillNamed(AFolder, info))
                continue;
            if (info.st_size > 0)
                UndoDead(AFolder, record.Get(), APath);
            ::unlinkat(AFolder, kRecordName, 0);
            return false;
        }
    }
};

RunRecord::RunRecord(const std::function<bool()> &AStop, const ZipNotify &ANotify) : FImpl(std::make_unique<Impl>())
{
    FImpl->StopAsked = AStop;
    FImpl->Notify = ANotify;
}

RunRecord::~RunRecord() = default;

void RunRecord::Take(int ARoot, const QString &AFolder, const QByteArray &AToken)
{
    Impl &my = *FImpl;
    my.Root = ARoot;
    my.Folder = AFolder;
    bool told = false;
    struct stat held {};
    try {
        for (;;) {
            FileDescriptor record;
            int error = 0;
            switch (OpenRecord(ARoot, true, record, held, error)) {
            case Found::Foreign:
                my.FailForeign(held);
            case Found::Failed:
            case Found::None:
                Fail(QStringLiteral("Cannot Lock Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
            case Found::Ours:
                break;
            }
            const Lock lock = TryLock(record.Get(), error);
            if (lock == Lock::Failed)
                Fail(QStringLiteral("Cannot Lock Folder '%1' [%2]").arg(AFolder, ErrnoText(error)));
            if (lock == Lock::Busy) {
                record.Reset();
                my.WaitABit(told, AFolder);
                continue;
            }
            if (!StillNamed(ARoot, held))
                continue;
            my.File = std::move(record);
            // An extraction into a folder above writes here too: the one that came first goes on.
            QString abovePath;
            const int above = my.LivingRunAbove(abovePath);
            if (above < 0)
                break;
            Close(held.st_size > 0);
            const FileDescriptor folder(above);
            bool toldAbove = false;
            do
                my.WaitABit(toldAbove, abovePath);
            while (my.HeldOrUndone(folder.Get(), abovePath));
        }
        if (held.st_size > 0)
            my.UndoDead(ARoot, my.File.Get(), AFolder);
        if (::ftruncate(my.File.Get(), 0) != 0)
            my.FailToWrite(errno);
        held.st_size = 0;
        my.End = 0;
        my.Buffer.clear();
        my.Append(kHeader);
        my.Append("T " + AToken);
        my.Sync();
        // The record's name on the disk too, before anything it tells of is written.
        if (::fsync(ARoot) != 0)
            my.FailToWrite(errno);
        my.BackToWork();
    } catch (...) {
        // What a dead run left is still to be undone.
        Close(held.st_size > 0);
        throw;
    }
}

void RunRecord::Meet(int AFolder, const QString &APath)
{
    bool told = false;
    while (FImpl->HeldOrUndone(AFolder, APath))
        FImpl->WaitABit(told, APath);
    FImpl->BackToWork();
}

void RunRecord::Entry(quint64 AIndex, const QStringList &APath)
{
    FImpl->Append("E " + QByteArray::number(AIndex) + ' ' + EncodePath(APath));
}

void RunRecord::SameNames()
{
    FImpl->Append("S");
}

void RunRecord::EntriesDone()
{
    FImpl->Flush();
}

void RunRecord::MakingFolder(const QStringList &APath)
{
    FImpl->Append("m " + EncodePath(APath));
    FImpl->Flush();
}

void RunRecord::MadeFolder(const QStringList &APath, ino_t AInode)
{
    FImpl->Append("M " + QByteArray::number(quint64(AInode)) + ' ' + EncodePath(APath));
    FImpl->Flush();
}

void RunRecord::Placing()
{
    FImpl->Append("P");
    FImpl->Sync();
}

void RunRecord::SettingAside(quint64 AIndex, ino_t AInode)
{
    FImpl->Append("O " + QByteArray::number(AIndex) + ' ' + QByteArray::number(quint64(AInode)));
    FImpl->Flush();
}

void RunRecord::Complete()
{
    FImpl->Append("C");
    FImpl->Sync();
}

bool RunRecord::Undo(quint64 AEntriesEnd) noexcept
{
    Impl &my = *FImpl;
    if (my.File.Get() < 0)
        return true;
    try {
        // What the record holds, with what could not be written out yet.
        const auto lines = [&my] { return LineReader(my.File.Get(), my.End, my.Buffer); };
        RecordFacts facts;
        LineReader reader = lines();
        ReadFacts(reader, {}, facts);
        UndoSource source;
        source.Lines = lines;
        source.WriteLine = [&my](const QByteArray &ALine) {
            my.Append(ALine);
            my.Sync();
        };
        return UndoRun(my.Root, facts, source, AEntriesEnd, {}) == UndoResult::Done;
    } catch (...) {
        return false;
    }
}

void RunRecord::Close(bool AKeep) noexcept
{
    if (FImpl->File.Get() < 0)
        return;
    if (!AKeep)
        ::unlinkat(FImpl->Root, kRecordName, 0);
    FImpl->File.Reset();
    FImpl->Buffer.clear();
    FImpl->End = 0;
}

} // namespace plat::zipfiles
