#include "platform/zip/extractionrecord.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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
#include <QSet>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error/error.h"

namespace plat::zipfiles {

const char kRecordName[] = ".zel-extraction";

namespace {

const QByteArray kHeader = QByteArrayLiteral("zel-extraction 3");
// How long an extraction waits before it looks again at a folder that another one holds.
constexpr auto kBusyPoll = std::chrono::milliseconds(20);
// How often an undo that waits for its threads asks whether to stop.
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// How many of a record's lines an undo goes through between two looks at the stop request.
constexpr quint64 kLinesPerStopCheck = 128;
// No line of a run's record is longer: an entry's name holds at most 65,535 bytes, and each
// may be written as three.
constexpr qsizetype kLongestLine = 256 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;
// Threads that an undo works on, at most.
constexpr int kUndoThreads = 4;
// Folders that one thread of an undo keeps open at most.
constexpr qsizetype kMostFoldersPerUndoThread = 4;
// Entries that an undo's pass keeps waiting for more of their folder's, at most.
constexpr std::size_t kMostWaitingEntries = 64 * 1024;
// The entries of a folder that wait are handed out in slices of this many.
constexpr std::size_t kSliceLength = 32;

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

QByteArray IdentityLine(const struct stat &AFolder)
{
    return "F " + QByteArray::number(quint64(AFolder.st_dev)) + ' ' + QByteArray::number(quint64(AFolder.st_ino));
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

// What the first lines of a record say: whether it is one of this folder's.
enum class Head { Empty, Record, NotARecord };

// Reads the header, the folder's identity and the token. A record cut short before its token
// tells of nothing written yet (its run made it named and died before it locked it).
Head ReadHead(LineReader &AReader, const struct stat &AFolder, QByteArray &AToken)
{
    QByteArrayView line;
    if (!AReader.Next(line))
        return AReader.TooLong() ? Head::NotARecord : Head::Empty;
    if (line != kHeader)
        return Head::NotARecord;
    if (!AReader.Next(line))
        return AReader.TooLong() ? Head::NotARecord : Head::Empty;
    if (line != IdentityLine(AFolder))
        return Head::NotARecord;
    if (!AReader.Next(line))
        return AReader.TooLong() ? Head::NotARecord : Head::Empty;
    if (!line.startsWith("T ") || !IsRunToken(line.sliced(2)))
        return Head::NotARecord;
    AToken = line.sliced(2).toByteArray();
    return Head::Record;
}

// What a record says besides its entries, read in one pass after its head.
struct RecordFacts {
    bool Valid = true;  // every line is one that a run writes
    QByteArray Token;
    bool Placing = false;
    bool Complete = false;
    bool RolledBack = false;
    std::vector<QByteArray> Folders;      // the folders about to be made, in order
    QHash<QByteArray, ino_t> Made;        // those made, by path
    QSet<QByteArray> NotMade;             // those that someone else made first
    std::unordered_set<quint64> Taken;    // entries whose name another file took first
    std::unordered_set<quint64> Vanished; // entries whose old file was gone when they took the name
    off_t CompleteEnd = 0;
};

using Stop = std::function<bool()>;

// An entry's line: views into the reader's line, valid until its next one.
struct EntryLine {
    bool Old = false;      // an E line: the name held a file
    quint64 Index = 0;
    ino_t Inode = 0;       // of the old file
    QByteArrayView Folder; // the record's path of its folder, empty for the root
    QByteArray Leaf;       // the file's own name
};

bool ParseEntry(QByteArrayView ALine, EntryLine &AEntry)
{
    if (ALine.size() < 2 || (ALine[0] != 'N' && ALine[0] != 'E') || ALine[1] != ' ')
        return false;
    AEntry.Old = ALine[0] == 'E';
    QByteArrayView rest = ALine.sliced(2);
    qsizetype blank = rest.indexOf(' ');
    if (blank <= 0 || !ParseNumber(rest.first(blank), AEntry.Index))
        return false;
    rest = rest.sliced(blank + 1);
    AEntry.Inode = 0;
    if (AEntry.Old) {
        quint64 inode = 0;
        blank = rest.indexOf(' ');
        if (blank <= 0 || !ParseNumber(rest.first(blank), inode))
            return false;
        AEntry.Inode = ino_t(inode);
        rest = rest.sliced(blank + 1);
    }
    const qsizetype slash = rest.lastIndexOf('/');
    AEntry.Folder = slash < 0 ? QByteArrayView() : rest.first(slash);
    return DecodePart(slash < 0 ? rest : rest.sliced(slash + 1), AEntry.Leaf);
}

// Reads the facts after the head; false when a stop was asked for.
bool ReadFacts(LineReader &AReader, const Stop &AStop, RecordFacts &AFacts)
{
    QByteArrayView line;
    quint64 lines = 0;
    EntryLine entry;
    while (AReader.Next(line)) {
        if (++lines % kLinesPerStopCheck == 0 && AStop && AStop())
            return false;
        const char kind = line.isEmpty() ? '\0' : line[0];
        const QByteArrayView rest = line.size() >= 2 && line[1] == ' ' ? line.sliced(2) : QByteArrayView();
        const qsizetype blank = rest.indexOf(' ');
        quint64 number = 0;
        if (kind == 'N' || kind == 'E') {
            if (!ParseEntry(line, entry)) {
                AFacts.Valid = false;
                break;
            }
        } else if (line.size() == 1 && kind == 'P') {
            AFacts.Placing = true;
        } else if (line.size() == 1 && kind == 'C') {
            AFacts.Complete = true;
        } else if (line.size() == 1 && kind == 'R') {
            AFacts.RolledBack = true;
        } else if (kind == 'm' && !rest.isEmpty()) {
            AFacts.Folders.push_back(rest.toByteArray());
        } else if (kind == 'M' && blank > 0 && ParseNumber(rest.first(blank), number) && blank + 1 < rest.size()) {
            AFacts.Made.insert(rest.sliced(blank + 1).toByteArray(), ino_t(number));
        } else if (kind == 'K' && !rest.isEmpty()) {
            AFacts.NotMade.insert(rest.toByteArray());
        } else if (kind == 'X' && ParseNumber(rest, number)) {
            AFacts.Taken.insert(number);
        } else if (kind == 'V' && ParseNumber(rest, number)) {
            AFacts.Vanished.insert(number);
        } else {
            AFacts.Valid = false;
            break;
        }
    }
    if (AReader.TooLong())
        AFacts.Valid = false;
    AFacts.CompleteEnd = AReader.CompleteEnd();
    return true;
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

// One entry as an undo's pass hands it to the thread that works in its folder.
struct EntryWork {
    bool Old = false;
    quint64 Index = 0;
    ino_t Inode = 0;      // the old file's, for an E line
    QByteArray Leaf;      // the file's own name
};

// A run of lines of one folder, handed to one thread at once.
struct WorkRun {
    QByteArray Folder;    // the record's path of the folder, empty for the root
    std::size_t Key = 0;  // which thread takes it
    std::vector<EntryWork> Entries;
};

// What an undo's step finds: done (or nothing to do), or something that could not be looked at
// or changed where a file of the run's may lie.
class Outcome {
public:
    // A call that failed with AError: only "no such file" and the like leave nothing undone.
    void Failed(int AError)
    {
        if (AError != ENOENT && AError != ENOTDIR && AError != ELOOP)
            FComplete = false;
    }
    void Incomplete() { FComplete = false; }
    bool Complete() const { return FComplete; }

private:
    std::atomic<bool> FComplete{true};
};

// The file under AName in AFolder, without following a link; false (and its errno) when none.
bool Look(int AFolder, const char *AName, struct stat &AInfo)
{
    return ::fstatat(AFolder, AName, &AInfo, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes AName when it is a regular file of the user's, other than the file AKeep.
void RemoveOwnFile(int AFolder, const char *AName, Outcome &AOutcome, ino_t AKeep = 0)
{
    struct stat info {};
    if (!Look(AFolder, AName, info)) {
        AOutcome.Failed(errno);
        return;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (AKeep != 0 && info.st_ino == AKeep))
        return;
    if (::unlinkat(AFolder, AName, 0) != 0)
        AOutcome.Failed(errno);
}

// Removes AName when it is the file AInode.
void RemoveIfSame(int AFolder, const char *AName, ino_t AInode, Outcome &AOutcome)
{
    struct stat info {};
    if (!Look(AFolder, AName, info)) {
        AOutcome.Failed(errno);
        return;
    }
    if (info.st_ino == AInode && ::unlinkat(AFolder, AName, 0) != 0)
        AOutcome.Failed(errno);
}

// The folders below a root that one thread of an undo works in, opened without following links,
// a few of them kept open.
class UndoFolders {
public:
    UndoFolders(int ARoot, qsizetype ACapacity) : FRoot(ARoot), FCapacity(std::max<qsizetype>(ACapacity, 1)) {}

    // The folder at the record's path APath ("" for the root); -1 with the system's error when
    // it cannot be opened.
    int Open(QByteArrayView APath, int &AError)
    {
        for (auto it = FOpen.begin(); it != FOpen.end(); ++it) {
            if (QByteArrayView(it->first) == APath) {
                if (it != FOpen.begin())
                    std::rotate(FOpen.begin(), it, it + 1);
                return FOpen.front().second.Get();
            }
        }
        FileDescriptor folder = Walk(APath, AError);
        if (folder.Get() < 0)
            return -1;
        if (qsizetype(FOpen.size()) >= FCapacity)
            FOpen.pop_back();
        FOpen.emplace(FOpen.begin(), APath.toByteArray(), std::move(folder));
        return FOpen.front().second.Get();
    }

    void Clear() { FOpen.clear(); }

private:
    FileDescriptor Walk(QByteArrayView APath, int &AError) const
    {
        FileDescriptor folder(::fcntl(FRoot, F_DUPFD_CLOEXEC, 0));
        if (!APath.isEmpty()) {
            for (const QByteArray &part : APath.toByteArray().split('/')) {
                QByteArray local;
                if (!DecodePart(part, local)) {
                    AError = EINVAL;
                    return FileDescriptor();
                }
                if (folder.Get() < 0)
                    break;
                folder = FileDescriptor(
                    ::openat(folder.Get(), local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
        }
        if (folder.Get() < 0)
            AError = errno;
        return folder;
    }

    int FRoot;
    qsizetype FCapacity;
    std::vector<std::pair<QByteArray, FileDescriptor>> FOpen; // the most recently used first
};

// What one thread of an undo keeps: its folders, its names and its queue.
struct Lane {
    Lane(int ARoot, const QByteArray &AToken, qsizetype AFolders) : Folders(ARoot, AFolders), Names(AToken) {}

    UndoFolders Folders;
    RunNames Names;
    std::deque<WorkRun> Queue;
    std::condition_variable Work;
    std::thread Thread;
};

// The threads of an undo's pass. The lines of one folder go in runs of kRunLength to the threads
// in turn, so that the work does not depend on how the entries lay in the archive, and a large
// folder is worked on side by side: a folder's lock is held only while a name changes, and a
// file's storage is given back outside it. No two lines of a record name one file. With one lane
// the caller's thread does the work itself. The caller's thread hears the stop while it hands out
// work and while it waits.
class Lanes {
public:
    using Visit = std::function<void(const EntryWork &, int, RunNames &, Outcome &)>;
    static constexpr std::size_t kRunLength = 256;

    Lanes(int ARoot, const QByteArray &AToken, int ACount)
    {
        const qsizetype perLane = std::clamp<qsizetype>(FolderBudget() / (4 * ACount), 1, kMostFoldersPerUndoThread);
        for (int i = 0; i < ACount; ++i)
            FLanes.push_back(std::make_unique<Lane>(ARoot, AToken, perLane));
    }

    ~Lanes() { End(true); }
    Lanes(const Lanes &) = delete;
    Lanes &operator=(const Lanes &) = delete;

    void Start(const Visit &AVisit)
    {
        FVisit = AVisit;
        FEnding = false;
        FAbandoned = false;
        FPending = 0;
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

    // Hands ARun to its thread; false when a stop was asked for meanwhile (the work is then
    // abandoned).
    bool Give(WorkRun &&ARun, const Stop &AStop)
    {
        Lane &lane = *FLanes[ARun.Key % FLanes.size()];
        if (!lane.Thread.joinable()) {
            Do(lane, ARun);
            return true;
        }
        std::unique_lock lock(FLock);
        if (!WaitFor(lock, [&] { return lane.Queue.size() < kQueued; }, AStop))
            return false;
        lane.Queue.push_back(std::move(ARun));
        ++FPending;
        lane.Work.notify_one();
        return true;
    }

    // Waits until every run given is done; false when a stop was asked for first (what was not
    // begun is then dropped).
    bool Finish(const Stop &AStop)
    {
        {
            std::unique_lock lock(FLock);
            if (!WaitFor(lock, [&] { return FPending == 0; }, AStop))
                return false;
        }
        End(false);
        return true;
    }

    // Ends the threads at once, dropping the runs not begun.
    void Abandon() { End(true); }

    const Outcome &Result() const { return FOutcome; }

private:
    static constexpr std::size_t kQueued = 16;

    // Waits under ALock until ADone, asking AStop every few milliseconds; once it says yes, the
    // work is abandoned and the result is false.
    template <typename Done>
    bool WaitFor(std::unique_lock<std::mutex> &ALock, Done ADone, const Stop &AStop)
    {
        while (!ADone()) {
            if (FRoom.wait_for(ALock, kStopPoll) == std::cv_status::timeout && AStop) {
                ALock.unlock();
                const bool stop = AStop();
                if (stop) {
                    End(true);
                    ALock.lock();
                    return false;
                }
                ALock.lock();
            }
        }
        return true;
    }

    // Ends the threads; AAbandon drops the runs not begun.
    void End(bool AAbandon)
    {
        {
            const std::lock_guard lock(FLock);
            FEnding = true;
            FAbandoned = FAbandoned || AAbandon;
            for (auto &lane : FLanes)
                lane->Work.notify_all();
        }
        for (auto &lane : FLanes) {
            if (lane->Thread.joinable())
                lane->Thread.join();
            lane->Queue.clear();
            lane->Folders.Clear();
        }
    }

    void Work(Lane &ALane)
    {
        for (;;) {
            WorkRun run;
            {
                std::unique_lock lock(FLock);
                ALane.Work.wait(lock, [&] { return !ALane.Queue.empty() || FEnding; });
                if (ALane.Queue.empty() || FAbandoned)
                    return;
                run = std::move(ALane.Queue.front());
                ALane.Queue.pop_front();
                FRoom.notify_all();
            }
            Do(ALane, run);
            const std::lock_guard lock(FLock);
            --FPending;
            FRoom.notify_all();
        }
    }

    void Do(Lane &ALane, const WorkRun &ARun)
    {
        int error = 0;
        const int folder = ALane.Folders.Open(ARun.Folder, error);
        if (folder < 0) {
            FOutcome.Failed(error);
            return;
        }
        for (const EntryWork &entry : ARun.Entries) {
            if (FAbandoned)
                return;
            try {
                FVisit(entry, folder, ALane.Names, FOutcome);
            } catch (...) {
                FOutcome.Incomplete();
            }
        }
    }

    std::vector<std::unique_ptr<Lane>> FLanes;
    Visit FVisit;
    std::mutex FLock;
    std::condition_variable FRoom; // a run was taken or done
    bool FEnding = false;
    std::atomic<bool> FAbandoned{false};
    std::size_t FPending = 0;
    Outcome FOutcome;
};

enum class UndoResult { Done, Incomplete, Stopped, NotARecord };

// Where an undo gets the record's lines, and writes the line that says its first pass is done.
struct UndoSource {
    std::function<LineReader()> Lines; // from the line after the head
    std::function<void(const QByteArray &)> WriteLine; // raises when the line is not on the disk
};

// Undoes the run of a record, entry by entry, so that a kill or a failure at any moment leaves
// what the next extraction can undo again: each old file set aside goes back under its name, each
// file made where none was goes, and each folder made; or, when every new file was in place,
// only the old files go. Only the entries before AEntriesEnd are looked at (our own run's undo
// knows how far it got). AStop, when given, ends the undo early (the record stays, and the next
// extraction finishes it).
//
// The first pass removes the files that took the place of none; only once every one of them is
// gone does the record say so (R), and the next undo leaves those names alone. The second gives
// the old files back and removes the new ones that wait under their new names; the folders made
// go last, the deepest first.
UndoResult UndoRun(int ARoot, const RecordFacts &AFacts, const UndoSource &ASource, quint64 AEntriesEnd,
                   const Stop &AStop) noexcept
{
    if (!AFacts.Valid)
        return UndoResult::NotARecord;
    try {
        Lanes lanes(ARoot, AFacts.Token, std::min(UsableProcessors(), kUndoThreads));
        // Hands every entry line that AWanted takes, in the record's order, to its thread;
        // false when a stop was asked for.
        // Lines of a folder that are not side by side in the record wait in runs of their
        // folder, up to a bound, so that each run is worked in one folder.
        const auto pass = [&](const std::function<bool(const EntryLine &)> &AWanted, const Lanes::Visit &AVisit) {
            lanes.Start(AVisit);
            LineReader reader = ASource.Lines();
            QByteArrayView line;
            quint64 count = 0;
            EntryLine entry;
            struct Waiting {
                WorkRun Run;
                std::size_t Runs = 0; // of the folder so far
            };
            QHash<QByteArray, Waiting> waiting;
            std::size_t waitingEntries = 0;
            Waiting *last = nullptr; // the folder of the line before
            // Which thread takes the folder's next run.
            const auto nextKey = [](Waiting &AFolder) { return std::size_t(qHash(AFolder.Run.Folder)) + AFolder.Runs++; };
            const auto handOver = [&](Waiting &AFolder) {
                waitingEntries -= AFolder.Run.Entries.size();
                AFolder.Run.Key = nextKey(AFolder);
                WorkRun next;
                next.Folder = AFolder.Run.Folder;
                return lanes.Give(std::exchange(AFolder.Run, std::move(next)), AStop);
            };
            // In slices of the folders' runs, in the order of their first entries: files made one
            // after the other lie side by side, and the file system frees them faster so.
            const auto handOverAll = [&] {
                std::vector<WorkRun> slices;
                for (Waiting &folder : waiting) {
                    // A folder's slices go to one thread: they are few, and two threads in one
                    // folder wait on each other.
                    std::vector<EntryWork> &entries = folder.Run.Entries;
                    const std::size_t key = nextKey(folder);
                    for (std::size_t at = 0; at < entries.size(); at += kSliceLength) {
                        WorkRun slice;
                        slice.Folder = folder.Run.Folder;
                        slice.Key = key;
                        const std::size_t end = std::min(entries.size(), at + kSliceLength);
                        slice.Entries.assign(std::make_move_iterator(entries.begin() + at),
                                             std::make_move_iterator(entries.begin() + end));
                        slices.push_back(std::move(slice));
                    }
                }
                waiting.clear();
                waitingEntries = 0;
                last = nullptr;
                std::sort(slices.begin(), slices.end(), [](const WorkRun &A, const WorkRun &B) {
                    return A.Entries.front().Index < B.Entries.front().Index;
                });
                for (WorkRun &slice : slices)
                    if (!lanes.Give(std::move(slice), AStop))
                        return false;
                return true;
            };
            while (reader.Next(line)) {
                if (++count % kLinesPerStopCheck == 0 && AStop && AStop()) {
                    lanes.Abandon();
                    return false;
                }
                if (!ParseEntry(line, entry) || entry.Index >= AEntriesEnd || !AWanted(entry))
                    continue;
                if (last == nullptr || entry.Folder != QByteArrayView(last->Run.Folder)) {
                    const QByteArray folder = entry.Folder.toByteArray();
                    last = &waiting[folder];
                    last->Run.Folder = folder;
                }
                last->Run.Entries.push_back({entry.Old, entry.Index, entry.Inode, std::move(entry.Leaf)});
                if (++waitingEntries > kMostWaitingEntries) {
                    if (!handOverAll())
                        return false;
                } else if (last->Run.Entries.size() == Lanes::kRunLength && !handOver(*last)) {
                    return false;
                }
            }
            return handOverAll() && lanes.Finish(AStop);
        };
        const auto tookNoPlace = [&](const EntryLine &AEntry) {
            return AEntry.Old ? AFacts.Vanished.count(AEntry.Index) > 0 : AFacts.Taken.count(AEntry.Index) == 0;
        };
        if (AFacts.Complete) {
            // The result stands; only the old files go.
            if (!pass([](const EntryLine &AEntry) { return AEntry.Old; },
                      [](const EntryWork &AEntry, int AFolder, RunNames &ANames, Outcome &AOutcome) {
                          RemoveIfSame(AFolder, ANames.New(AEntry.Index).c_str(), AEntry.Inode, AOutcome);
                          RemoveIfSame(AFolder, ANames.Old(AEntry.Index).c_str(), AEntry.Inode, AOutcome);
                      }))
                return UndoResult::Stopped;
            return lanes.Result().Complete() ? UndoResult::Done : UndoResult::Incomplete;
        }
        if (!AFacts.RolledBack) {
            if (!pass(tookNoPlace, [](const EntryWork &AEntry, int AFolder, RunNames &, Outcome &AOutcome) {
                    RemoveOwnFile(AFolder, AEntry.Leaf.constData(), AOutcome);
                }))
                return UndoResult::Stopped;
            if (!lanes.Result().Complete())
                return UndoResult::Incomplete;
            try {
                ASource.WriteLine("R");
            } catch (...) {
                // The next undo does the first pass again; the second does not depend on it.
            }
        }
        if (!pass([](const EntryLine &AEntry) { return AEntry.Old; },
                  [](const EntryWork &AEntry, int AFolder, RunNames &ANames, Outcome &AOutcome) {
                      const char *leaf = AEntry.Leaf.constData();
                      const std::string fresh = ANames.New(AEntry.Index);
                      const std::string &old = ANames.Old(AEntry.Index);
                      struct stat info {};
                      if (Look(AFolder, leaf, info) && info.st_ino == AEntry.Inode) {
                          // Never set aside, or given back: a second name of it may be left.
                          RemoveIfSame(AFolder, old.c_str(), AEntry.Inode, AOutcome);
                      } else if (Look(AFolder, fresh.c_str(), info) && info.st_ino == AEntry.Inode) {
                          // Swapped with the new file, which goes as the old one takes its name.
                          if (::renameat(AFolder, fresh.c_str(), AFolder, leaf) != 0)
                              AOutcome.Failed(errno);
                          return;
                      } else if (Look(AFolder, old.c_str(), info) && info.st_ino == AEntry.Inode) {
                          if (::renameat(AFolder, old.c_str(), AFolder, leaf) != 0)
                              AOutcome.Failed(errno);
                      }
                      RemoveOwnFile(AFolder, fresh.c_str(), AOutcome, AEntry.Inode);
                  }))
            return UndoResult::Stopped;
        if (!lanes.Result().Complete())
            return UndoResult::Incomplete;
        // The folders made, deepest first; one that holds anything not the run's stays.
        UndoFolders folders(ARoot, 1);
        quint64 count = 0;
        for (auto it = AFacts.Folders.crbegin(); it != AFacts.Folders.crend(); ++it) {
            if (++count % kLinesPerStopCheck == 0 && AStop && AStop())
                return UndoResult::Stopped;
            if (AFacts.NotMade.contains(*it))
                continue;
            const qsizetype slash = it->lastIndexOf('/');
            QByteArray leaf;
            if (!DecodePart(QByteArrayView(*it).sliced(slash + 1), leaf))
                continue;
            int error = 0;
            const int parent = folders.Open(slash < 0 ? QByteArrayView() : QByteArrayView(*it).first(slash), error);
            struct stat info {};
            if (parent < 0 || !Look(parent, leaf.constData(), info) || !S_ISDIR(info.st_mode))
                continue;
            const auto made = AFacts.Made.constFind(*it);
            if (made != AFacts.Made.constEnd() ? info.st_ino == *made : info.st_uid == ::geteuid())
                ::unlinkat(parent, leaf.constData(), AT_REMOVEDIR);
        }
        return UndoResult::Done;
    } catch (...) {
        return UndoResult::Incomplete;
    }
}

// Reads the record AFile (AEnd bytes, then ATail) of the folder AFolder past its head, and undoes
// its run; AFacts may take its C back (the run's own C that did not reach the disk).
UndoResult UndoFromRecord(int AFolder, int AFile, off_t AEnd, const QByteArray &ATail,
                          const std::function<void(const QByteArray &, off_t)> &AWriteLine, quint64 AEntriesEnd,
                          const Stop &AStop, bool ANotComplete = false)
{
    struct stat folder {};
    if (::fstat(AFolder, &folder) != 0)
        return UndoResult::Incomplete;
    QByteArray token;
    LineReader head(AFile, AEnd, ATail);
    switch (ReadHead(head, folder, token)) {
    case Head::Empty:
        return UndoResult::Done;
    case Head::NotARecord:
        return UndoResult::NotARecord;
    case Head::Record:
        break;
    }
    // The rest of the record, from the line after the head.
    const auto lines = [=] {
        LineReader reader(AFile, AEnd, ATail);
        QByteArrayView line;
        for (int i = 0; i < 3; ++i)
            reader.Next(line);
        return reader;
    };
    RecordFacts facts;
    facts.Token = token;
    LineReader reader = lines();
    if (!ReadFacts(reader, AStop, facts))
        return UndoResult::Stopped;
    if (ANotComplete)
        facts.Complete = false;
    off_t end = facts.CompleteEnd;
    UndoSource source;
    source.Lines = lines;
    source.WriteLine = [&](const QByteArray &ALine) {
        AWriteLine(ALine, end);
        end += ALine.size() + 1;
    };
    return UndoRun(AFolder, facts, source, AEntriesEnd, AStop);
}

// Undoes the run of a dead record, AFile (locked), in AFolder.
UndoResult UndoDeadRun(int AFolder, int AFile, const Stop &AStop)
{
    struct stat info {};
    if (::fstat(AFile, &info) != 0)
        return UndoResult::Incomplete;
    return UndoFromRecord(
        AFolder, AFile, info.st_size, QByteArray(),
        [AFile](const QByteArray &ALine, off_t AAt) {
            // After the last complete line: a line that a kill cut short goes.
            const QByteArray text = ALine + '\n';
            if (::ftruncate(AFile, AAt) != 0 || ::pwrite(AFile, text.constData(), std::size_t(text.size()), AAt) != text.size()
                || ::fdatasync(AFile) != 0)
                throw ZipError(QStringLiteral("Cannot Write The Record"));
        },
        UINT64_MAX, AStop);
}

// Whether the record of AFolder, read from AFile, is a record of that folder at all: its head
// (one look at the start of the file).
Head LookAtHead(int AFolder, int AFile)
{
    struct stat folder {};
    struct stat file {};
    if (::fstat(AFolder, &folder) != 0 || ::fstat(AFile, &file) != 0)
        return Head::Record; // the undo finds out
    QByteArray token;
    LineReader reader(AFile, file.st_size, QByteArray());
    return ReadHead(reader, folder, token);
}

enum class Found { None, Foreign, Ours, Failed };

// The folder's record, opened when it is the user's (AInfo tells of it, whatever it is). A
// record removed between its name's look and its opening is none.
Found OpenRecord(int AFolder, FileDescriptor &AFile, struct stat &AInfo, int &AError)
{
    for (;;) {
        if (::fstatat(AFolder, kRecordName, &AInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            AError = errno;
            return AError == ENOENT ? Found::None : Found::Failed;
        }
        if (!Trusted(AInfo))
            return Found::Foreign;
        AFile = FileDescriptor(::openat(AFolder, kRecordName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (AFile.Get() < 0) {
            AError = errno;
            if (AError == ENOENT)
                continue;
            if (::fstatat(AFolder, kRecordName, &AInfo, AT_SYMLINK_NOFOLLOW) == 0 && !Trusted(AInfo))
                return Found::Foreign;
            return Found::Failed;
        }
        if (::fstat(AFile.Get(), &AInfo) != 0) {
            AError = errno;
            AFile.Reset();
            return Found::Failed;
        }
        if (AInfo.st_nlink == 0) {
            AFile.Reset();
            continue;
        }
        if (!Trusted(AInfo)) {
            AFile.Reset();
            return Found::Foreign;
        }
        return Found::Ours;
    }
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

bool WriteWhole(int AFile, const QByteArray &AText)
{
    qsizetype at = 0;
    while (at < AText.size()) {
        const ssize_t written = ::pwrite(AFile, AText.constData() + at, std::size_t(AText.size() - at), at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        at += written;
    }
    return true;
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
    std::mutex Lock;          // the lines below, for the threads that write them
    off_t End = 0;            // where the record's next line goes
    QByteArray Buffer;        // lines not written out yet
    bool CompleteTakenBack = false; // a C that did not reach the disk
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

    [[noreturn]] void FailToLock(int AError) const
    {
        Fail(QStringLiteral("Cannot Lock Folder '%1' [%2]").arg(Folder, ErrnoText(AError)));
    }

    // Under Lock, as the three below.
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

    // A line written out before what it tells of.
    void WriteLine(const QByteArray &ALine)
    {
        const std::lock_guard lock(Lock);
        Append(ALine);
        Flush();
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

    // A file of the user's under the record's name, in APath, that is no record of that folder.
    [[noreturn]] void FailNotARecord(const QString &APath) const
    {
        Fail(QStringLiteral("Cannot Extract Into '%1': The File '%2' Is Not A Record Of An Extraction Into '%3' That "
                            "Can Be Undone; Removing It Lets Extractions Go On")
                 .arg(Folder, QDir(APath).filePath(QString::fromLatin1(kRecordName)), APath));
    }

    // Undoes the dead run whose record AFile (locked) lies in AFolder, named APath.
    void UndoDead(int AFolder, int AFile, const QString &APath)
    {
        switch (LookAtHead(AFolder, AFile)) {
        case Head::NotARecord:
            FailNotARecord(APath);
        case Head::Empty:
            return; // its run died before it wrote anything
        case Head::Record:
            break;
        }
        Tell(ZipNotice::Undoing, APath);
        switch (UndoDeadRun(AFolder, AFile, StopAsked)) {
        case UndoResult::Stopped:
            throw ZipStopped();
        case UndoResult::Incomplete:
            Fail(QStringLiteral("An Earlier Extraction Into '%1' Cannot Be Undone").arg(APath));
        case UndoResult::NotARecord:
            FailNotARecord(APath);
        case UndoResult::Done:
            break;
        }
        Tell(ZipNotice::Undone, APath);
    }

    // A folder above the target that a living run of the user's holds, open; -1 when there is
    // none. A dead one found on the way is undone.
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
            if (OpenRecord(AFolder, record, info, error) != Found::Ours)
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
            UndoDead(AFolder, record.Get(), APath);
            ::unlinkat(AFolder, kRecordName, 0);
            return false;
        }
    }

    // Makes the record of AToken in the target folder, locked and with its head on the disk
    // before it gets its name; false when another record took the name first.
    bool MakeRecord(const QByteArray &AToken)
    {
        struct stat folder {};
        if (::fstat(Root, &folder) != 0)
            FailToWrite(errno);
        const QByteArray head = kHeader + '\n' + IdentityLine(folder) + "\nT " + AToken + '\n';
        FileDescriptor file;
        int error = 0;
        switch (MakeUnnamed(head, file, error)) {
        case Made::Yes:
            break;
        case Made::TakenFirst:
            return false;
        case Made::CannotHere:
            // No file without a name here: the record is named at once, locked, and written.
            if (!MakeNamed(head, file))
                return false;
            break;
        case Made::Failed:
            FailToWrite(error);
        }
        File = std::move(file);
        End = head.size();
        Buffer.clear();
        CompleteTakenBack = false;
        return true;
    }

    enum class Made { Yes, TakenFirst, CannotHere, Failed };

    static void LockWaiting(int AFile, int &AError)
    {
        int locked = 0;
        while ((locked = ::flock(AFile, LOCK_EX)) != 0 && errno == EINTR) {
        }
        AError = locked == 0 ? 0 : errno;
    }

    Made MakeUnnamed(const QByteArray &AHead, FileDescriptor &AFile, int &AError) const
    {
        FileDescriptor file(::openat(Root, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (file.Get() < 0) {
            AError = errno;
            return AError == EOPNOTSUPP || AError == EISDIR || AError == EINVAL ? Made::CannotHere : Made::Failed;
        }
        LockWaiting(file.Get(), AError);
        if (AError != 0)
            FailToLock(AError);
        if (!WriteWhole(file.Get(), AHead) || ::fdatasync(file.Get()) != 0) {
            AError = errno;
            return Made::Failed;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.Get());
        if (::linkat(AT_FDCWD, path, Root, kRecordName, AT_SYMLINK_FOLLOW) != 0) {
            AError = errno;
            // Without /proc, only a privileged process may name it by its descriptor.
            if (AError == ENOENT && ::linkat(file.Get(), "", Root, kRecordName, AT_EMPTY_PATH) != 0)
                AError = errno;
            else if (AError == ENOENT)
                AError = 0;
            if (AError == EEXIST)
                return Made::TakenFirst;
            if (AError != 0)
                return Made::CannotHere;
        }
        AFile = std::move(file);
        return Made::Yes;
    }

    bool MakeNamed(const QByteArray &AHead, FileDescriptor &AFile) const
    {
        FileDescriptor file(::openat(Root, kRecordName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0) {
            if (errno == EEXIST)
                return false;
            FailToWrite(errno);
        }
        struct stat made {};
        if (::fstat(file.Get(), &made) != 0)
            FailToWrite(errno);
        // A neighbour may hold it a moment, to find it empty and take it away.
        int error = 0;
        LockWaiting(file.Get(), error);
        if (error != 0) {
            if (StillNamed(Root, made))
                ::unlinkat(Root, kRecordName, 0);
            FailToLock(error);
        }
        if (!StillNamed(Root, made))
            return false;
        if (!WriteWhole(file.Get(), AHead) || ::fdatasync(file.Get()) != 0) {
            error = errno;
            ::unlinkat(Root, kRecordName, 0);
            FailToWrite(error);
        }
        AFile = std::move(file);
        return true;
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
    for (;;) {
        FileDescriptor record;
        struct stat held {};
        int error = 0;
        switch (OpenRecord(ARoot, record, held, error)) {
        case Found::Foreign:
            my.FailForeign(held);
        case Found::Failed:
            my.FailToLock(error);
        case Found::Ours: {
            const Lock lock = TryLock(record.Get(), error);
            if (lock == Lock::Failed)
                my.FailToLock(error);
            if (lock == Lock::Busy) {
                record.Reset();
                my.WaitABit(told, AFolder);
                continue;
            }
            if (!StillNamed(ARoot, held))
                continue;
            my.UndoDead(ARoot, record.Get(), AFolder);
            ::unlinkat(ARoot, kRecordName, 0);
            continue;
        }
        case Found::None:
            break;
        }
        if (!my.MakeRecord(AToken))
            continue;
        // An extraction into a folder above writes here too: the one that came first goes on.
        QString abovePath;
        int above = -1;
        try {
            above = my.LivingRunAbove(abovePath);
        } catch (...) {
            Close(false);
            throw;
        }
        if (above < 0)
            break;
        Close(false);
        const FileDescriptor folder(above);
        bool toldAbove = false;
        do
            my.WaitABit(toldAbove, abovePath);
        while (my.HeldOrUndone(folder.Get(), abovePath));
    }
    // The record's name on the disk too, before anything it tells of is written.
    if (::fsync(ARoot) != 0) {
        const int error = errno;
        Close(false);
        my.FailToWrite(error);
    }
    my.BackToWork();
}

void RunRecord::Meet(int AFolder, const QString &APath)
{
    bool told = false;
    while (FImpl->HeldOrUndone(AFolder, APath))
        FImpl->WaitABit(told, APath);
    FImpl->BackToWork();
}

void RunRecord::NewName(quint64 AIndex, const QStringList &APath)
{
    const std::lock_guard lock(FImpl->Lock);
    FImpl->Append("N " + QByteArray::number(AIndex) + ' ' + EncodePath(APath));
}

void RunRecord::OldName(quint64 AIndex, ino_t AInode, const QStringList &APath)
{
    const std::lock_guard lock(FImpl->Lock);
    FImpl->Append("E " + QByteArray::number(AIndex) + ' ' + QByteArray::number(quint64(AInode)) + ' '
                  + EncodePath(APath));
}

void RunRecord::EntriesDone()
{
    const std::lock_guard lock(FImpl->Lock);
    FImpl->Flush();
}

void RunRecord::MakingFolder(const QStringList &APath)
{
    FImpl->WriteLine("m " + EncodePath(APath));
}

void RunRecord::MadeFolder(const QStringList &APath, ino_t AInode)
{
    FImpl->WriteLine("M " + QByteArray::number(quint64(AInode)) + ' ' + EncodePath(APath));
}

void RunRecord::FoundFolder(const QStringList &APath)
{
    FImpl->WriteLine("K " + EncodePath(APath));
}

void RunRecord::NameTaken(quint64 AIndex)
{
    FImpl->WriteLine("X " + QByteArray::number(AIndex));
}

void RunRecord::OldFileGone(quint64 AIndex)
{
    FImpl->WriteLine("V " + QByteArray::number(AIndex));
}

void RunRecord::Placing()
{
    const std::lock_guard lock(FImpl->Lock);
    FImpl->Append("P");
    FImpl->Sync();
}

void RunRecord::Complete()
{
    Impl &my = *FImpl;
    const std::lock_guard lock(my.Lock);
    my.Flush();
    const off_t before = my.End;
    try {
        my.Append("C");
        my.Sync();
    } catch (...) {
        // Not on the disk, so not complete: the old files are still set aside, and the undo
        // gives them back.
        my.Buffer.clear();
        my.CompleteTakenBack = true;
        if (my.End > before && ::ftruncate(my.File.Get(), before) == 0)
            my.End = before;
        throw;
    }
}

bool RunRecord::Undo(quint64 AEntriesEnd) noexcept
{
    Impl &my = *FImpl;
    if (my.File.Get() < 0)
        return true;
    try {
        const std::lock_guard lock(my.Lock);
        const UndoResult result = UndoFromRecord(
            my.Root, my.File.Get(), my.End, my.Buffer,
            [&my](const QByteArray &ALine, off_t) {
                my.Append(ALine);
                my.Sync();
            },
            AEntriesEnd, {}, my.CompleteTakenBack);
        return result == UndoResult::Done;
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
