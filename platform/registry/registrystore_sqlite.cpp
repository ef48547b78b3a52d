/*
 * Keeps each registry hive in an SQLite database file and turns operations on keys and values into
 * SQL on two tables, one row per key and one per value. A call opens its own connection through
 * HiveDb and closes it on return, so a RegKey holds no database handle, just a hive, a folded path
 * and a write flag. Lookups go by case-folded text, with the given spelling stored beside it.
 * Value changes and restores run through ChangeExistingKey, which commits only on success. Saves
 * and restores stream a subtree through SaveWriter and SaveReader, whose record layouts must stay
 * in step. The state shared between calls is the table of hive file names, guarded by a mutex.
 */
#include "platform/registry/registrystore.h"

#include <array>
#include <cstring>
#include <mutex>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <sqlite3.h>

#include "platform/registry/privileges.h"

namespace plat {

namespace {

// Counted in UTF-16 units for one name of a path, not for the whole path.
constexpr int MaxKeyNameLength = 255;
constexpr int MaxValueNameLength = 16383;
// Checked when a save file is read: a relative key path may take 65534 bytes, which is 32767
// UTF-16 units.
constexpr quint32 MaxKeyPathBytes = 2 * 32767;
// SetValue and the restore share this limit of 16777216 bytes; data of exactly that size is still
// accepted.
constexpr quint32 MaxValueDataBytes = 16u * 1024 * 1024;
constexpr char SaveFileMagic[8] = {'Z', 'E', 'L', 'R', 'E', 'G', '\r', '\n'};
constexpr quint32 SaveFileVersion = 1;
const QChar PathDelimiter = QLatin1Char('\\');

// Guards gHiveFiles, which is indexed by the numeric value of Hive, so a further hive needs a
// larger array. An empty entry means the default file.
std::mutex gHiveLock;
std::array<QString, 2> gHiveFiles;

QString DefaultHiveFile(Hive AHive)
{
    if (AHive == Hive::CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               + QStringLiteral("/zelcora/registry/user.db");
    // Worked out anew on each call, so a changed system root counts from the next call on. A root
    // of "/srv/x" puts the file below "/srv/x/var/lib".
    return QDir(DefaultSystemRoot()).filePath(QStringLiteral("var/lib/zelcora/registry/machine.db"));
}

// A name that UTF-8 can spell: an unpaired surrogate would be stored as "?" and folded as
// U+FFFD, so the name could not be found again after a save and restore.
bool Spellable(const QString &AName) { return QStringView(AName).isValidUtf16(); }

// A key path split into its names; false on an empty, over-long or unspellable name. One
// trailing "\" is allowed; an empty path is the hive root.
bool SplitKeyPath(const QString &APath, QStringList &ANames)
{
    // On failure ANames may still hold the rejected names, so callers must not use it then. "a\b\"
    // gives a and b, and "\" alone gives the root, but "a\\b" and "\a" fail because splitting them
    // yields an empty name.
    ANames.clear();
    QString path = APath;
    if (path.endsWith(PathDelimiter))
        path.chop(1);
    if (path.isEmpty())
        return true;
    ANames = path.split(PathDelimiter);
    for (const QString &name : ANames)
        if (name.isEmpty() || name.size() > MaxKeyNameLength || !Spellable(name))
            return false;
    return true;
}

// Keys and values are found by this form, so writing and looking up must both go through it.
// Changing the folding would make rows in existing hive files unreachable.
QString Fold(const QString &AText) { return AText.toCaseFolded(); }

// The stored form of a key path: its names case-folded and joined.
QString FoldedPath(const QStringList &ANames)
{
    QStringList folded;
    for (const QString &name : ANames)
        folded << Fold(name);
    return folded.join(PathDelimiter);
}

// An empty side adds no delimiter, so a top-level key gets the path "a" and not "\a", which
// SplitKeyPath would reject.
QString JoinPath(const QString &AParent, const QString &AChild)
{
    if (AParent.isEmpty())
        return AChild;
    if (AChild.isEmpty())
        return AParent;
    return AParent + PathDelimiter + AChild;
}

// Upper bound of a subtree: every path below P starts with "P\", and "]" follows "\".
QString SubtreeLow(const QString &APath) { return APath + PathDelimiter; }
// With the bounds "a\" and "a]", the path "a\b" lies inside, while "a b" sorts below the range and
// "ab" above it. This relies on SQLite comparing the text byte by byte, its default collation.
QString SubtreeHigh(const QString &APath) { return APath + QLatin1Char(']'); }

// Owns one prepared statement. If preparing fails the handle stays null and Step reports
// SQLITE_ERROR, so callers can chain Bind calls and test just the final result.
class Statement {
public:
    Statement(sqlite3 *ADb, const char *ASql)
    {
        if (sqlite3_prepare_v2(ADb, ASql, -1, &FStmt, nullptr) != SQLITE_OK)
            FStmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(FStmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Valid() const { return FStmt != nullptr; }

    Statement &Bind(int AIndex, const QString &AText)
    {
        const QByteArray utf8 = AText.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because utf8 is
        // destroyed when this method returns. An empty text is bound as an empty string and not as
        // NULL, which the values of the hive root rely on: their key is "".
        sqlite3_bind_text(FStmt, AIndex, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &Bind(int AIndex, const QByteArray &ABlob)
    {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(FStmt, AIndex, ABlob.isEmpty() ? "" : ABlob.constData(), int(ABlob.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement &Bind(int AIndex, qint64 AValue)
    {
        sqlite3_bind_int64(FStmt, AIndex, AValue);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return FStmt ? sqlite3_step(FStmt) : SQLITE_ERROR; }
    // For statements that return no rows; a row counts as failure here.
    bool Run() { return Step() == SQLITE_DONE; }

    // The column readers need a preceding Step that returned SQLITE_ROW. Text and Blob copy the
    // data, so the result outlives the next Step.
    QString Text(int ACol) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(FStmt, ACol)),
                                 sqlite3_column_bytes(FStmt, ACol));
    }
    QByteArray Blob(int ACol) const
    {
        const void *data = sqlite3_column_blob(FStmt, ACol);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(FStmt, ACol));
    }
    qint64 Int(int ACol) const { return sqlite3_column_int64(FStmt, ACol); }

private:
    sqlite3_stmt *FStmt = nullptr;
};

int CodeOfSqlite(int ASqliteCode)
{
    // The low byte is the primary result code; extended codes add detail above it.
    // SQLITE_IOERR_READ, 266, becomes 10, which is SQLITE_IOERR. A lock that outlasts the busy
    // timeout falls to the default case and is reported as an I/O failure.
    switch (ASqliteCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return RegistryCode::Success;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return RegistryCode::AccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return RegistryCode::BadDatabase;
    default:
        return RegistryCode::RegistryIOFailed;
    }
}

// One connection to a hive's database for the length of one call.
class HiveDb {
public:
    ~HiveDb() { sqlite3_close_v2(FDb); }

    // Opens for reading: a hive without a file, or without tables, is an empty hive (Empty()).
    int OpenRead(Hive AHive) { return Open(AHive, false); }
    // Opens for writing, creating the folder, the file and the tables when missing.
    int OpenWrite(Hive AHive) { return Open(AHive, true); }

    // Meaningful only after OpenRead or OpenWrite returned Success, since a failed open can leave
    // the handle null too.
    bool Empty() const { return FDb == nullptr; }
    sqlite3 *Handle() const { return FDb; }

    bool Exec(const char *ASql) { return sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int LastCode() const { return CodeOfSqlite(sqlite3_errcode(FDb)); }

    bool KeyExists(const QString &APath)
    {
        // The root has no row in the keys table, so it counts as existing even in an empty hive.
        if (APath.isEmpty())
            return true;
        if (Empty())
            return false;
        Statement st(FDb, "SELECT 1 FROM keys WHERE path = ?1");
        return st.Bind(1, APath).Step() == SQLITE_ROW;
    }

private:
    int Open(Hive AHive, bool AWrite)
    {
        const QString file = HiveFile(AHive);
        // Returning Success with a null handle is what makes the hive count as empty. Reading
        // therefore creates neither a folder nor a file.
        if (!AWrite && !QFileInfo::exists(file))
            return RegistryCode::Success;
        if (AWrite && !QDir().mkpath(QFileInfo(file).absolutePath()))
            return RegistryCode::AccessDenied;
        const int flags = AWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &FDb, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a connection even when opening fails, and it must be
            // closed. Clearing the pointer keeps the destructor from closing it a second time.
            sqlite3_close_v2(FDb);
            FDb = nullptr;
            return CodeOfSqlite(rc);
        }
        // Waits up to five seconds for a lock held by another connection before a statement fails
        // as busy.
        sqlite3_busy_timeout(FDb, 5000);
        if (AWrite) {
            // The path and fold columns hold folded text and form the primary keys, while spelled
            // and name keep the text as given. vals.key matches keys.path, or is empty for values
            // of the root. Nothing in the schema ties the two tables together, so deletions must
            // clear both.
            if (!Exec("CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY, spelled TEXT NOT NULL) "
                      "WITHOUT ROWID;"
                      "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL, fold TEXT NOT NULL, "
                      "name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
                      "PRIMARY KEY(key, fold)) WITHOUT ROWID;"))
                return LastCode();
            return RegistryCode::Success;
        }
        // SQLite reads little of a file until the first statement runs, so a file that is no
        // database tends to show up here and not at the open.
        Statement st(FDb, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
        if (st.Step() != SQLITE_ROW)
            return LastCode();
        if (st.Int(0) != 2) {
            // The statement st is still alive here. sqlite3_close_v2 allows that and puts off the
            // real close until st is finalized, where sqlite3_close would refuse.
            sqlite3_close_v2(FDb);
            FDb = nullptr;
        }
        return RegistryCode::Success;
    }

    sqlite3 *FDb = nullptr;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
public:
    // IMMEDIATE takes the write lock at once, so no other connection can change the hive between a
    // check made inside the transaction and the change that depends on it. The HiveDb must outlive
    // this object; declaring it first ensures that.
    explicit WriteTransaction(HiveDb &ADb) : FDb(ADb) { FStarted = FDb.Exec("BEGIN IMMEDIATE"); }
    ~WriteTransaction()
    {
        if (FStarted && !FDone)
            FDb.Exec("ROLLBACK");
    }
    bool Started() const { return FStarted; }
    int Commit()
    {
        // Set before the attempt because a failed commit is rolled back right here, and the
        // destructor must not do it again.
        FDone = true;
        if (FDb.Exec("COMMIT"))
            return RegistryCode::Success;
        // Read before the rollback, whose own result would replace it. The last line then makes
        // sure that a failed commit is never returned as Success.
        const int code = FDb.LastCode();
        FDb.Exec("ROLLBACK");
        return code == RegistryCode::Success ? RegistryCode::RegistryIOFailed : code;
    }

private:
    HiveDb &FDb;
    bool FStarted = false;
    bool FDone = false;
};

// Inserts the key of the path ANames and every missing ancestor; an existing key keeps the
// spelling it was created with.
bool EnsureKey(HiveDb &ADb, const QStringList &ANames)
{
    QString fold, spelled;
    for (const QString &name : ANames) {
        // fold and spelled grow together, one name per round. If "Software" exists and
        // "SOFTWARE\App" is asked for, the first round picks up the stored "Software" and the
        // second inserts the path "software\app" spelled "Software\App". A child's spelling thus
        // begins with that of its parent, which WriteSubtree depends on. For no names at all
        // nothing is inserted.
        fold = JoinPath(fold, Fold(name));
        Statement find(ADb.Handle(), "SELECT spelled FROM keys WHERE path = ?1");
        if (find.Bind(1, fold).Step() == SQLITE_ROW) {
            spelled = find.Text(0);
            continue;
        }
        spelled = JoinPath(spelled, name);
        Statement insert(ADb.Handle(), "INSERT INTO keys(path, spelled) VALUES(?1, ?2)");
        if (!insert.Bind(1, fold).Bind(2, spelled).Run())
            return false;
    }
    return true;
}

// Removes all subkeys and their values, and also the key's own values. AIncludingKey decides just
// whether the key's row goes too: a restore keeps it, so the key and its spelling survive. For the
// root both tables are emptied, since it has no row of its own.
bool DeleteBelow(HiveDb &ADb, const QString &APath, bool AIncludingKey)
{
    if (APath.isEmpty())
        return ADb.Exec("DELETE FROM keys; DELETE FROM vals;");
    Statement keys(ADb.Handle(), "DELETE FROM keys WHERE path > ?1 AND path < ?2");
    Statement vals(ADb.Handle(), "DELETE FROM vals WHERE (key > ?1 AND key < ?2) OR key = ?3");
    if (!keys.Bind(1, SubtreeLow(APath)).Bind(2, SubtreeHigh(APath)).Run()
        || !vals.Bind(1, SubtreeLow(APath)).Bind(2, SubtreeHigh(APath)).Bind(3, APath).Run())
        return false;
    if (!AIncludingKey)
        return true;
    Statement key(ADb.Handle(), "DELETE FROM keys WHERE path = ?1");
    return key.Bind(1, APath).Run();
}

// ---- save file: magic, version, then records 'K' (key path relative to the saved key),
// 'V' (name, type, data) and 'E' followed by the SHA-256 of every byte before the digest. Integers are 32-bit
// little-endian; texts are UTF-16LE with a byte count.

QByteArray U32(quint32 AValue)
{
    // The low byte comes first whatever the machine's byte order: 300 gives the bytes 44, 1, 0, 0.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((AValue >> (8 * i)) & 0xFF);
    return b;
}

// Writes the records of a save file and hashes the bytes as they pass. After any false result the
// file is incomplete and must be dropped.
class SaveWriter {
public:
    explicit SaveWriter(QSaveFile &AFile) : FFile(AFile), FHash(QCryptographicHash::Sha256) {}
    bool Put(const QByteArray &ABytes)
    {
        FHash.addData(ABytes);
        return FFile.write(ABytes) == ABytes.size();
    }
    bool PutText(const QString &AText)
    {
        const QByteArray b = Utf16LeBytes(AText);
        return Put(U32(quint32(b.size()))) && Put(b);
    }
    bool Finish()
    {
        // The tag goes through Put and so enters the hash, while the digest is written directly
        // and does not. SaveReader has to hash exactly the same bytes.
        if (!Put("E"))
            return false;
        const QByteArray digest = FHash.result();
        return FFile.write(digest) == digest.size();
    }

private:
    QSaveFile &FFile;
    QCryptographicHash FHash;
};

// Reads a save file front to back, hashing what it reads. FLeft starts at the file size and counts
// down, so no read or length field can reach past the end.
class SaveReader {
public:
    explicit SaveReader(QFile &AFile) : FFile(AFile), FHash(QCryptographicHash::Sha256), FLeft(AFile.size()) {}

    bool Get(char *ABuffer, qint64 ACount, bool AHashed = true)
    {
        if (ACount < 0 || ACount > FLeft || FFile.read(ABuffer, ACount) != ACount)
            return false;
        FLeft -= ACount;
        if (AHashed)
            FHash.addData(QByteArrayView(ABuffer, ACount));
        return true;
    }
    bool GetU32(quint32 &AValue)
    {
        unsigned char b[4];
        if (!Get(reinterpret_cast<char *>(b), 4))
            return false;
        // Each byte is widened to an unsigned 32-bit value before the shift, because shifting a
        // byte of 128 or more by 24 as an int would overflow.
        AValue = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        return true;
    }
    bool GetBytes(quint32 AMax, QByteArray &ABytes)
    {
        quint32 n = 0;
        // The length is checked against the rest of the file before the buffer is resized, so a
        // damaged length cannot cause a huge allocation.
        if (!GetU32(n) || n > AMax || n > FLeft)
            return false;
        ABytes.resize(qsizetype(n));
        return Get(ABytes.data(), n);
    }
    bool GetText(quint32 AMaxBytes, QString &AText)
    {
        QByteArray b;
        // An odd byte count cannot be UTF-16 and is rejected. The bytes 65, 0 form the single
        // character "A".
        if (!GetBytes(AMaxBytes, b) || b.size() % 2 != 0)
            return false;
        AText.resize(b.size() / 2);
        for (int i = 0; i < AText.size(); ++i)
            AText[i] = QChar(char16_t(quint8(b[2 * i]) | quint8(b[2 * i + 1]) << 8));
        return true;
    }
    // The end record's digest must match and be the last bytes of the file.
    bool CheckEnd()
    {
        // The hash is taken before the digest is read, and the digest is read unhashed, to match
        // SaveWriter::Finish.
        const QByteArray expected = FHash.result();
        QByteArray digest(expected.size(), '\0');
        return Get(digest.data(), digest.size(), false) && digest == expected && FLeft == 0;
    }

private:
    QFile &FFile;
    QCryptographicHash FHash;
    qint64 FLeft;
};

// Writes the key itself as a record with an empty path, then its descendants in path order, each
// followed by its values. It only reads the hive; SaveKey supplies the transaction that keeps the
// two queries in agreement.
bool WriteSubtree(HiveDb &ADb, const QString &APath, SaveWriter &AOut)
{
    QString baseSpelled;
    if (!APath.isEmpty()) {
        Statement base(ADb.Handle(), "SELECT spelled FROM keys WHERE path = ?1");
        if (base.Bind(1, APath).Step() != SQLITE_ROW)
            return false;
        baseSpelled = base.Text(0);
    }
    auto writeKey = [&](const QString &AFold, const QString &ARelative) {
        if (!AOut.Put("K") || !AOut.PutText(ARelative))
            return false;
        Statement vals(ADb.Handle(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold");
        vals.Bind(1, AFold);
        int rc;
        while ((rc = vals.Step()) == SQLITE_ROW) {
            const QByteArray data = vals.Blob(2);
            if (!AOut.Put("V") || !AOut.PutText(vals.Text(0)) || !AOut.Put(U32(quint32(vals.Int(1))))
                || !AOut.Put(U32(quint32(data.size()))) || !AOut.Put(data))
                return false;
        }
        // The loop also ends on an error, so only SQLITE_DONE proves that all values were written.
        // The key loop below ends the same way.
        return rc == SQLITE_DONE;
    };
    if (!writeKey(APath, QString()))
        return false;
    const char *sql = APath.isEmpty() ? "SELECT path, spelled FROM keys ORDER BY path"
                                      : "SELECT path, spelled FROM keys WHERE path > ?1 AND path < ?2 ORDER BY path";
    Statement keys(ADb.Handle(), sql);
    if (!APath.isEmpty())
        keys.Bind(1, SubtreeLow(APath)).Bind(2, SubtreeHigh(APath));
    int rc;
    while ((rc = keys.Step()) == SQLITE_ROW) {
        const QString spelled = keys.Text(1);
        // Cuts off the base spelling and its delimiter. With the base "Software\App", 12
        // characters long, "Software\App\Sub" is cut at 13 and leaves "Sub".
        const QString relative = APath.isEmpty() ? spelled : spelled.mid(baseSpelled.size() + 1);
        if (!writeKey(keys.Text(0), relative))
            return false;
    }
    return rc == SQLITE_DONE;
}

// Applies each record as it is read and checks the digest only at the end, so it must run inside a
// transaction that is rolled back when it returns false.
bool ReadSubtree(HiveDb &ADb, const QString &APath, QFile &AIn)
{
    SaveReader in(AIn);
    char magic[sizeof SaveFileMagic];
    quint32 version = 0;
    if (!in.Get(magic, sizeof magic) || std::memcmp(magic, SaveFileMagic, sizeof magic) != 0
        || !in.GetU32(version) || version != SaveFileVersion)
        return false;
    QStringList baseNames;
    if (!APath.isEmpty()) {
        Statement base(ADb.Handle(), "SELECT spelled FROM keys WHERE path = ?1");
        if (base.Bind(1, APath).Step() != SQLITE_ROW)
            return false;
        // Names from the file are added to the key's present location, so a subtree saved from one
        // key can be restored below another.
        baseNames = base.Text(0).split(PathDelimiter);
    }
    bool haveKey = false;
    QString keyFold;
    for (;;) {
        char tag = 0;
        if (!in.Get(&tag, 1))
            return false;
        if (tag == 'E')
            return in.CheckEnd();
        if (tag == 'K') {
            QString relative;
            QStringList names;
            // SplitKeyPath would accept one trailing delimiter, but WriteSubtree never writes one,
            // so such a path marks a malformed file.
            if (!in.GetText(MaxKeyPathBytes, relative) || relative.endsWith(PathDelimiter)
                || !SplitKeyPath(relative, names))
                return false;
            names = baseNames + names;
            if (!EnsureKey(ADb, names))
                return false;
            keyFold = FoldedPath(names);
            haveKey = true;
        } else if (tag == 'V') {
            QString name;
            quint32 type = 0;
            QByteArray data;
            // A value belongs to the key record before it, so a value that comes ahead of the
            // first key is rejected.
            if (!haveKey || !in.GetText(2 * MaxValueNameLength, name) || !in.GetU32(type)
                || !in.GetBytes(MaxValueDataBytes, data))
                return false;
            Statement put(ADb.Handle(), "INSERT OR REPLACE INTO vals(key, fold, name, type, data) "
                                        "VALUES(?1, ?2, ?3, ?4, ?5)");
            if (!put.Bind(1, keyFold).Bind(2, Fold(name)).Bind(3, name).Bind(4, qint64(type)).Bind(5, data).Run())
                return false;
        } else {
            return false;
        }
    }
}

// Runs AChange, which gives a registry code, in one write transaction on the hive of AKey once
// the key is known to be writable and still there; the change is kept only when AChange succeeds.
template <typename TChange>
int ChangeExistingKey(const RegKey &AKey, TChange AChange)
{
    // A returned error leaves without Commit, and the destructor of tx then rolls back before db
    // closes. AChange must therefore not commit on its own.
    if (!AKey.Writable)
        return RegistryCode::AccessDenied;
    HiveDb db;
    if (const int rc = db.OpenWrite(AKey.KeyHive); rc != RegistryCode::Success)
        return rc;
    WriteTransaction tx(db);
    if (!tx.Started())
        return db.LastCode();
    // The key was there when it was opened, but another caller may have deleted it since, hence
    // KeyDeleted and not FileNotFound.
    if (!db.KeyExists(AKey.Path))
        return RegistryCode::KeyDeleted;
    if (const int rc = AChange(db); rc != RegistryCode::Success)
        return rc;
    return tx.Commit();
}

} // namespace

QString DefaultSystemRoot()
{
    const QString root = qEnvironmentVariable("ZELCORA_SYSTEM_ROOT");
    return root.isEmpty() ? QStringLiteral("/") : root;
}

QByteArray Utf16LeBytes(const QString &AText)
{
    QByteArray b;
    b.reserve(AText.size() * 2);
    for (QChar c : AText) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

QString RegistryErrorText(int ACode)
{
    // The system's own message texts for the codes this layer returns.
    static const struct {
        int Code;
        const char *Text;
    } kTexts[] = {
        {RegistryCode::Success, "The operation completed successfully"},
        {RegistryCode::FileNotFound, "The system cannot find the file specified"},
        {RegistryCode::AccessDenied, "Access is denied"},
        {RegistryCode::InvalidParameter, "The parameter is incorrect"},
        {RegistryCode::BadDatabase, "The configuration registry database is corrupt"},
        {RegistryCode::RegistryCorrupt, "The structure of one of the files containing registry data is corrupt"},
        {RegistryCode::RegistryIOFailed, "An I/O operation initiated by the registry failed unrecoverably"},
        {RegistryCode::KeyDeleted, "Illegal operation attempted on a registry key that has been marked for deletion"},
        {RegistryCode::NotAllAssigned, "Not all privileges or groups referenced are assigned to the caller"},
        {RegistryCode::NoSuchPrivilege, "A specified privilege does not exist"},
        {RegistryCode::PrivilegeNotHeld, "A required privilege is not held by the client"},
    };
    for (const auto &entry : kTexts)
        if (entry.Code == ACode)
            return QString::fromLatin1(entry.Text);
    // A code outside the table still gives a usable text: 42 becomes "Unknown error 42".
    return QStringLiteral("Unknown error %1").arg(ACode);
}

void SetHiveFile(Hive AHive, const QString &AFileName)
{
    // Calls open the hive afresh, so the new file also applies to RegKey values that are already
    // open.
    std::lock_guard lock(gHiveLock);
    gHiveFiles[std::size_t(AHive)] = AFileName;
}

QString HiveFile(Hive AHive)
{
    {
        // The name is copied under the lock, which is released before the default is worked out.
        std::lock_guard lock(gHiveLock);
        if (!gHiveFiles[std::size_t(AHive)].isEmpty())
            return gHiveFiles[std::size_t(AHive)];
    }
    return DefaultHiveFile(AHive);
}

int OpenKey(Hive AHive, const QString &APath, bool ACreate, bool AWritable, RegKey &AKey)
{
    QStringList names;
    // An invalid path or a create request without write access is refused before any file is
    // touched.
    if ((ACreate && !AWritable) || !SplitKeyPath(APath, names))
        return RegistryCode::InvalidParameter;
    const QString path = FoldedPath(names);

    HiveDb db;
    int rc = AWritable ? db.OpenWrite(AHive) : db.OpenRead(AHive);
    if (rc != RegistryCode::Success)
        return rc;
    // EnsureKey adds just the missing rows, so creating a key that exists succeeds and leaves it
    // unchanged. Ancestors and key appear together or not at all.
    if (ACreate) {
        WriteTransaction tx(db);
        if (!tx.Started())
            return db.LastCode();
        if (!EnsureKey(db, names))
            return db.LastCode();
        if ((rc = tx.Commit()) != RegistryCode::Success)
            return rc;
    } else if (!db.KeyExists(path)) {
        return RegistryCode::FileNotFound;
    }
    // Set only on success, so after a failure the caller's AKey is as before. Opening
    // "Software\App\" yields the path "software\app".
    AKey = RegKey{AHive, path, AWritable};
    return RegistryCode::Success;
}

bool KeyExists(const RegKey &AKey)
{
    HiveDb db;
    // A hive that cannot be opened counts as a missing key here.
    return db.OpenRead(AKey.KeyHive) == RegistryCode::Success && db.KeyExists(AKey.Path);
}

int QueryValue(const RegKey &AKey, const QString &AName, ValueType *AType, QByteArray *AData)
{
    if (!Spellable(AName))
        return RegistryCode::InvalidParameter;
    HiveDb db;
    if (const int rc = db.OpenRead(AKey.KeyHive); rc != RegistryCode::Success)
        return rc;
    if (!db.KeyExists(AKey.Path))
        return RegistryCode::KeyDeleted;
    // Reached for the root of an empty hive, which exists but has no database to query.
    if (db.Empty())
        return RegistryCode::FileNotFound;
    Statement st(db.Handle(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    const int step = st.Bind(1, AKey.Path).Bind(2, Fold(AName)).Step();
    if (step == SQLITE_DONE)
        return RegistryCode::FileNotFound;
    if (step != SQLITE_ROW)
        return db.LastCode();
    // The stored number is passed on unchecked, so the result may match none of the named
    // ValueType constants.
    if (AType)
        *AType = ValueType(quint32(st.Int(0)));
    if (AData)
        *AData = st.Blob(1);
    return RegistryCode::Success;
}

int SetValue(const RegKey &AKey, const QString &AName, ValueType AType, const QByteArray &AData)
{
    // Tested ahead of the parameters, so a read-only key gives AccessDenied even when the name is
    // invalid as well.
    if (!AKey.Writable)
        return RegistryCode::AccessDenied;
    if (AName.size() > MaxValueNameLength || !Spellable(AName) || quint64(AData.size()) > MaxValueDataBytes)
        return RegistryCode::InvalidParameter;
    return ChangeExistingKey(AKey, [&](HiveDb &ADb) {
        // The row is identified by key and folded name, so writing "PATH" over "Path" replaces
        // that value and takes the new spelling, whereas an existing key keeps its old one.
        Statement put(ADb.Handle(),
                      "INSERT OR REPLACE INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
        if (!put.Bind(1, AKey.Path).Bind(2, Fold(AName)).Bind(3, AName).Bind(4, qint64(AType)).Bind(5, AData).Run())
            return ADb.LastCode();
        return RegistryCode::Success;
    });
}

int DeleteValue(const RegKey &AKey, const QString &AName)
{
    if (!Spellable(AName))
        return RegistryCode::InvalidParameter;
    return ChangeExistingKey(AKey, [&](HiveDb &ADb) {
        Statement del(ADb.Handle(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        if (!del.Bind(1, AKey.Path).Bind(2, Fold(AName)).Run())
            return ADb.LastCode();
        // Counts the rows removed by the statement just run. Zero means that there was no such
        // value, and the error code makes ChangeExistingKey roll back.
        return sqlite3_changes(ADb.Handle()) == 0 ? RegistryCode::FileNotFound : RegistryCode::Success;
    });
}

int DeleteKey(Hive AHive, const QString &APath)
{
    QStringList names;
    if (!SplitKeyPath(APath, names))
        return RegistryCode::InvalidParameter;
    if (names.isEmpty())
        return RegistryCode::AccessDenied;
    const QString path = FoldedPath(names);
    {
        // OpenWrite would create the database, so this read-only look keeps the deletion of a
        // missing key from leaving a new hive file behind. It closes before the writing connection
        // opens.
        HiveDb probe;
        if (const int rc = probe.OpenRead(AHive); rc != RegistryCode::Success)
            return rc;
        if (!probe.KeyExists(path))
            return RegistryCode::FileNotFound;
    }
    HiveDb db;
    if (const int rc = db.OpenWrite(AHive); rc != RegistryCode::Success)
        return rc;
    WriteTransaction tx(db);
    if (!tx.Started())
        return db.LastCode();
    // Checked again under the write lock, because the key may have gone since the probe.
    if (!db.KeyExists(path))
        return RegistryCode::FileNotFound;
    if (!DeleteBelow(db, path, true))
        return db.LastCode();
    return tx.Commit();
}

int SaveKey(const RegKey &AKey, const QString &AFileName)
{
    if (!PrivilegeEnabled(BackupPrivilegeName))
        return RegistryCode::PrivilegeNotHeld;
    HiveDb db;
    if (const int rc = db.OpenRead(AKey.KeyHive); rc != RegistryCode::Success)
        return rc;
    if (!db.KeyExists(AKey.Path))
        return RegistryCode::KeyDeleted;

    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return RegistryCode::AccessDenied;
    // A read transaction keeps the subtree consistent while it is written.
    const bool snapshot = db.Empty() || db.Exec("BEGIN");
    SaveWriter out(file);
    bool ok = snapshot && out.Put(QByteArray(SaveFileMagic, sizeof SaveFileMagic)) && out.Put(U32(SaveFileVersion));
    // Only the root gets this far in an empty hive, and it is saved as one key record with no
    // values.
    if (ok && db.Empty())
        ok = out.Put("K") && out.PutText(QString());
    else if (ok)
        ok = WriteSubtree(db, AKey.Path, out);
    ok = ok && out.Finish();
    if (snapshot && !db.Empty())
        db.Exec("COMMIT");
    if (!ok) {
        // QSaveFile writes to a temporary file, so cancelling leaves an existing file of that name
        // as it was.
        file.cancelWriting();
        return RegistryCode::RegistryIOFailed;
    }
    return file.commit() ? RegistryCode::Success : RegistryCode::RegistryIOFailed;
}

int RestoreKey(const RegKey &AKey, const QString &AFileName)
{
    if (!PrivilegeEnabled(RestorePrivilegeName))
        return RegistryCode::PrivilegeNotHeld;
    if (!AKey.Writable)
        return RegistryCode::AccessDenied;
    // The file is opened before the transaction begins, so a missing or unreadable one is reported
    // without locking the hive.
    QFile file(AFileName);
    if (!file.exists())
        return RegistryCode::FileNotFound;
    if (!file.open(QIODevice::ReadOnly))
        return RegistryCode::AccessDenied;
    return ChangeExistingKey(AKey, [&](HiveDb &ADb) {
        // The old content goes first, so the result is the saved subtree and not a mixture of
        // both. If reading then fails, the rollback brings the old content back.
        if (!DeleteBelow(ADb, AKey.Path, false))
            return ADb.LastCode();
        return ReadSubtree(ADb, AKey.Path, file) ? RegistryCode::Success : RegistryCode::RegistryCorrupt;
    });
}

} // namespace plat
