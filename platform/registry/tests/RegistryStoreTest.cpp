/*
 * Checks the registry store through its calls for keys, values and whole subtrees, and the
 * privileges that saving and restoring need. Each store test first makes a TemporaryRegistry and
 * then works on keys through handles, often two handles to one key, so that a change made by one
 * must show in the other. Open and Value carry their own expectations, so a failed call is
 * reported even where the test goes on. Privileges are set by free functions and outlast a single
 * call, so tests that depend on them fix their state with a HeldPrivileges object. SavedFile
 * supplies the bytes that the restore test damages in several ways.
 */
#include <functional>

#include <QFile>

#include <gtest/gtest.h>

#include "testing/registry/TemporaryRegistry.h"
#include "platform/registry/privileges.h"
#include "platform/registry/registrystore.h"

using namespace plat;

namespace {

// Sets both privileges for one scope. The destructor leaves them not held whatever they were
// before, so an inner object would also end the privileges of an outer one.
struct HeldPrivileges {
    explicit HeldPrivileges(bool AHeld)
    {
        SetPrivilegeHeld(BackupPrivilegeName, AHeld);
        SetPrivilegeHeld(RestorePrivilegeName, AHeld);
        // Holding a privilege does not enable it, and one that is not held cannot be enabled, so
        // this step has to follow the two calls above.
        if (AHeld) {
            AdjustPrivilege(BackupPrivilegeName, true);
            AdjustPrivilege(RestorePrivilegeName, true);
        }
    }
    ~HeldPrivileges()
    {
        SetPrivilegeHeld(BackupPrivilegeName, false);
        SetPrivilegeHeld(RestorePrivilegeName, false);
    }
};

// Opens with write access, and by default makes the key when it is missing. A failure is recorded
// without stopping the test, and the caller then gets the key as the failed call left it.
RegKey Open(const QString &APath, bool ACreate = true)
{
    RegKey key;
    EXPECT_EQ(OpenKey(Hive::CurrentUser, APath, ACreate, true, key), RegistryCode::Success) << qPrintable(APath);
    return key;
}

// AType may stay null when only the bytes matter. The caller's own comparison still runs after a
// failed query, on whatever data then holds.
QByteArray Value(const RegKey &AKey, const QString &AName, ValueType *AType = nullptr)
{
    QByteArray data;
    EXPECT_EQ(QueryValue(AKey, AName, AType, &data), RegistryCode::Success) << qPrintable(AName);
    return data;
}

} // namespace

TEST(RegistryStore, NamesIgnoreCaseAndKeepTheirSpelling)
{
    ztest::TemporaryRegistry hives;
    RegKey key = Open(QStringLiteral("Software\\Zelcora"));
    ASSERT_EQ(SetValue(key, QStringLiteral("Name"), ValueType::String, "x"), RegistryCode::Success);

    // Passing false for ACreate matters here: if the other case or the trailing backslash did not
    // lead to the same key, the call would fail instead of quietly making a second one.
    RegKey again = Open(QStringLiteral("SOFTWARE\\zelcora\\"), false);
    ValueType type = ValueType::None;
    EXPECT_EQ(Value(again, QStringLiteral("NAME"), &type), QByteArray("x"));
    EXPECT_EQ(type, ValueType::String);
    // Writing under a third spelling must replace the value, data and type alike, and the first
    // handle must see it.
    ASSERT_EQ(SetValue(again, QStringLiteral("nAmE"), ValueType::DWord, "1234"), RegistryCode::Success);
    EXPECT_EQ(Value(key, QStringLiteral("Name"), &type), QByteArray("1234"));
    EXPECT_EQ(type, ValueType::DWord);
}

TEST(RegistryStore, DeletesTheSubtreeButNotKeysThatShareAPrefix)
{
    ztest::TemporaryRegistry hives;
    RegKey child = Open(QStringLiteral("A\\B\\C"));
    SetValue(child, QStringLiteral("v"), ValueType::String, "c");
    RegKey sibling = Open(QStringLiteral("AB"));
    SetValue(sibling, QStringLiteral("v"), ValueType::String, "ab");
    // A space (0x20) sorts before the backslash (0x5C), so in plain character order "A B" falls
    // between "A" and "A\B". Deleting a run of neighbours by prefix alone would take this key too.
    RegKey blank = Open(QStringLiteral("A B"));

    EXPECT_EQ(DeleteKey(Hive::CurrentUser, QStringLiteral("a")), RegistryCode::Success);
    EXPECT_FALSE(KeyExists(child));
    // A handle outlives its key, and writing through it must report the deletion rather than bring
    // the key back.
    EXPECT_EQ(SetValue(child, QStringLiteral("v"), ValueType::String, "c"), RegistryCode::KeyDeleted);
    EXPECT_TRUE(KeyExists(sibling));
    EXPECT_TRUE(KeyExists(blank));
    EXPECT_EQ(Value(sibling, QStringLiteral("v")), QByteArray("ab"));
    EXPECT_EQ(DeleteKey(Hive::CurrentUser, QStringLiteral("A")), RegistryCode::FileNotFound);
}

TEST(RegistryStore, RefusesWhatTheRegistryForbids)
{
    ztest::TemporaryRegistry hives;
    RegKey key;
    struct Row {
        const char *Name;
        std::function<int()> Call;
        int Expected;
    };
    // The calls run only in the loop below, and those that open share one key by reference. The
    // doubled backslash leaves an empty name between "a" and "b", unlike the single trailing one
    // accepted elsewhere, and 256 characters is one past the limit.
    const Row rows[] = {
        {"delete the hive root", [] { return DeleteKey(Hive::CurrentUser, QString()); }, RegistryCode::AccessDenied},
        {"delete the hive root by \\", [] { return DeleteKey(Hive::CurrentUser, QStringLiteral("\\")); },
         RegistryCode::AccessDenied},
        {"empty name in a path", [&] { return OpenKey(Hive::CurrentUser, QStringLiteral("a\\\\b"), true, true, key); },
         RegistryCode::InvalidParameter},
        {"name longer than 255", [&] { return OpenKey(Hive::CurrentUser, QString(256, u'k'), true, true, key); },
         RegistryCode::InvalidParameter},
        {"create without write access", [&] { return OpenKey(Hive::CurrentUser, QStringLiteral("k"), true, false, key); },
         RegistryCode::InvalidParameter},
        {"open a missing key", [&] { return OpenKey(Hive::CurrentUser, QStringLiteral("none"), false, false, key); },
         RegistryCode::FileNotFound},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.Call(), row.Expected) << row.Name;

    // An empty path opens the hive's root itself. The handle is opened without write access, which
    // the write below must respect.
    ASSERT_EQ(OpenKey(Hive::CurrentUser, QString(), false, false, key), RegistryCode::Success);
    EXPECT_EQ(SetValue(key, QStringLiteral("v"), ValueType::String, "x"), RegistryCode::AccessDenied);
}

// Such a name has no UTF-8 spelling: stored and folded apart, it would not survive a save and
// restore, and a restored key could not be opened by its name.
TEST(RegistryStore, NamesWithAnUnpairedSurrogateAreRefused)
{
    ztest::TemporaryRegistry hives;
    RegKey key = Open(QStringLiteral("Software"));
    ASSERT_EQ(SetValue(key, QStringLiteral("kept"), ValueType::String, "x"), RegistryCode::Success);
    // The four cases are a high half followed by a letter, a low half at the start, a high half at
    // the end, and both halves in the wrong order.
    const QString high = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString low = QChar(0xDC00) + QStringLiteral("b");
    const QString trailing = QStringLiteral("ab") + QChar(0xDBFF);
    const QString swapped = QStringLiteral("a") + QChar(0xDC00) + QChar(0xD800);
    for (const QString &bad : {high, low, trailing, swapped}) {
        SCOPED_TRACE(bad.toUtf8().toHex().toStdString());
        RegKey opened;
        EXPECT_EQ(OpenKey(Hive::CurrentUser, QStringLiteral("Software\\") + bad, true, true, opened),
                  RegistryCode::InvalidParameter);
        // The bad name is now the first part of the path and nothing is to be created. The answer
        // must still be InvalidParameter and not FileNotFound, so a bad name is told apart from a
        // missing key.
        EXPECT_EQ(OpenKey(Hive::CurrentUser, bad + QStringLiteral("\\x"), false, false, opened),
                  RegistryCode::InvalidParameter);
        EXPECT_EQ(DeleteKey(Hive::CurrentUser, bad), RegistryCode::InvalidParameter);
        EXPECT_EQ(SetValue(key, bad, ValueType::String, "x"), RegistryCode::InvalidParameter);
        EXPECT_EQ(QueryValue(key, bad, nullptr, nullptr), RegistryCode::InvalidParameter);
        EXPECT_EQ(DeleteValue(key, bad), RegistryCode::InvalidParameter);
    }
    // A pair is a character like any other.
    const QString pair = QStringLiteral("clef ") + QChar(0xD834) + QChar(0xDD1E);
    RegKey paired;
    EXPECT_EQ(OpenKey(Hive::CurrentUser, QStringLiteral("Software\\") + pair, true, true, paired), RegistryCode::Success);
    EXPECT_EQ(SetValue(paired, pair, ValueType::String, "y"), RegistryCode::Success);
    EXPECT_EQ(Value(Open(QStringLiteral("software\\") + pair, false), pair), QByteArray("y"));
    EXPECT_EQ(Value(key, QStringLiteral("kept")), QByteArray("x"));
}

TEST(RegistryStore, ReadingAHiveThatHasNoFileCreatesNone)
{
    ztest::TemporaryRegistry hives;
    RegKey root;
    // A hive without a file still opens, as a root with no such value. Neither this nor the query
    // may write the file, which the last check confirms.
    ASSERT_EQ(OpenKey(Hive::LocalMachine, QString(), false, false, root), RegistryCode::Success);
    EXPECT_EQ(QueryValue(root, QStringLiteral("v"), nullptr, nullptr), RegistryCode::FileNotFound);
    EXPECT_FALSE(QFile::exists(HiveFile(Hive::LocalMachine)));
}

TEST(RegistryStore, HivesAreSeparate)
{
    ztest::TemporaryRegistry hives;
    Open(QStringLiteral("Software\\Zelcora"));
    RegKey key;
    EXPECT_EQ(OpenKey(Hive::LocalMachine, QStringLiteral("Software\\Zelcora"), false, false, key),
              RegistryCode::FileNotFound);
}

TEST(Privileges, AdjustingNeedsAKnownHeldPrivilege)
{
    // Gives a known starting state, and its destructor also takes back the privilege that is
    // granted by hand further down.
    HeldPrivileges none(false);
    EXPECT_EQ(AdjustPrivilege(QStringLiteral("SeNoSuchPrivilege"), true), RegistryCode::NoSuchPrivilege);
    EXPECT_EQ(AdjustPrivilege(BackupPrivilegeName, true), RegistryCode::NotAllAssigned);
    EXPECT_FALSE(PrivilegeEnabled(BackupPrivilegeName));

    SetPrivilegeHeld(BackupPrivilegeName, true);
    EXPECT_FALSE(PrivilegeEnabled(BackupPrivilegeName));
    // Privilege names ignore case as key names do: the lower-case spelling enables the same
    // privilege that the constant names.
    EXPECT_EQ(AdjustPrivilege(QStringLiteral("sebackupprivilege"), true), RegistryCode::Success);
    EXPECT_TRUE(PrivilegeEnabled(BackupPrivilegeName));
    EXPECT_EQ(AdjustPrivilege(BackupPrivilegeName, false), RegistryCode::Success);
    EXPECT_FALSE(PrivilegeEnabled(BackupPrivilegeName));
}

TEST(RegistryStore, SaveAndRestoreNeedTheirPrivileges)
{
    ztest::TemporaryRegistry hives;
    HeldPrivileges none(false);
    RegKey key = Open(QStringLiteral("k"));
    const QString file = hives.FilePath(QStringLiteral("k.hive"));
    EXPECT_EQ(SaveKey(key, file), RegistryCode::PrivilegeNotHeld);
    EXPECT_FALSE(QFile::exists(file));
    // The file does not exist, as just checked, yet the missing privilege is what must be
    // reported.
    EXPECT_EQ(RestoreKey(key, file), RegistryCode::PrivilegeNotHeld);
}

namespace {

// A saved subtree of the key "Saved", with one value and one subkey.
QByteArray SavedFile(ztest::TemporaryRegistry &AHives)
{
    // Opening the deeper path makes "Saved" on the way, so the later Open finds it with "Sub"
    // already below.
    RegKey saved = Open(QStringLiteral("Saved\\Sub"));
    SetValue(saved, QStringLiteral("v"), ValueType::Binary, QByteArray("\x01\x02", 2));
    RegKey top = Open(QStringLiteral("Saved"));
    SetValue(top, QStringLiteral("w"), ValueType::String, "w");
    const QString file = AHives.FilePath(QStringLiteral("saved.hive"));
    EXPECT_EQ(SaveKey(top, file), RegistryCode::Success);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(RegistryStore, AMalformedSaveFileChangesNothing)
{
    ztest::TemporaryRegistry hives;
    HeldPrivileges held(true);
    const QByteArray good = SavedFile(hives);
    // The edits below use fixed offsets, up to byte 20 from the start and 33 bytes from the end. A
    // shorter file would make them overlap or miss.
    ASSERT_GT(good.size(), 60);

    RegKey target = Open(QStringLiteral("Target"));
    SetValue(target, QStringLiteral("keep"), ValueType::String, "kept");
    Open(QStringLiteral("Target\\Child"));

    QByteArray flipped = good;
    // Changes a single bit and keeps the size, so the damage cannot be noticed by length.
    flipped[20] = char(flipped[20] ^ 0x40);
    // Overwrites bytes 13 to 16 and keeps the size. Read as a little-endian number the new bytes
    // are 0x7fffffff, or 2147483647, far more than the file holds.
    QByteArray hugeLength = good.left(13) + QByteArray("\xff\xff\xff\x7f", 4) + good.mid(17);
    // Inserts one byte at offset 12, which moves everything after it along by one.
    QByteArray valueFirst = good.left(12) + QByteArray("V") + good.mid(12);
    const struct {
        const char *Name;
        QByteArray Data;
    } rows[] = {
        {"empty file", QByteArray()},
        {"wrong magic", QByteArray("NOTAHIVE") + good.mid(8)},
        {"truncated before the end record", good.left(good.size() - 33)},
        {"truncated digest", good.left(good.size() - 1)},
        {"flipped byte", flipped},
        {"bytes after the end", good + "x"},
        {"length beyond the file", hugeLength},
        {"value before any key", valueFirst},
    };
    // All rows restore onto the same target, so its old value and child must survive each failure
    // in turn, and the saved "Sub" must not appear even in part.
    for (const auto &row : rows) {
        const QString file = hives.FilePath(QStringLiteral("bad.hive"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.Data);
        // QFile buffers its writes, so the file has to be closed before RestoreKey reads it by
        // name.
        f.close();
        EXPECT_EQ(RestoreKey(target, file), RegistryCode::RegistryCorrupt) << row.Name;
        EXPECT_EQ(Value(target, QStringLiteral("keep")), QByteArray("kept")) << row.Name;
        RegKey child;
        EXPECT_EQ(OpenKey(Hive::CurrentUser, QStringLiteral("Target\\Child"), false, false, child),
                  RegistryCode::Success) << row.Name;
        EXPECT_EQ(OpenKey(Hive::CurrentUser, QStringLiteral("Target\\Sub"), false, false, child),
                  RegistryCode::FileNotFound) << row.Name;
    }

    const QString file = hives.FilePath(QStringLiteral("good.hive"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good);
    f.close();
    // The undamaged bytes must succeed, which shows that the edits caused the refusals above.
    // Restoring replaces and does not merge: "keep" goes, and the values saved from "Saved" land
    // directly in "Target".
    EXPECT_EQ(RestoreKey(target, file), RegistryCode::Success);
    EXPECT_EQ(QueryValue(target, QStringLiteral("keep"), nullptr, nullptr), RegistryCode::FileNotFound);
    EXPECT_EQ(Value(target, QStringLiteral("w")), QByteArray("w"));
    EXPECT_EQ(Value(Open(QStringLiteral("Target\\Sub"), false), QStringLiteral("v")), QByteArray("\x01\x02", 2));
}

TEST(RegistryStore, ASaveOfAKeyDeletedMeanwhileLeavesTheOldFile)
{
    ztest::TemporaryRegistry hives;
    HeldPrivileges held(true);
    RegKey key = Open(QStringLiteral("Gone"));
    const QString file = hives.FilePath(QStringLiteral("old.hive"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content");
    f.close();
    // The handle stays open while its key goes. Both privileges are held, so the save gets past
    // that check and fails because of the deletion.
    DeleteKey(Hive::CurrentUser, QStringLiteral("Gone"));
    EXPECT_EQ(SaveKey(key, file), RegistryCode::KeyDeleted);
    // Comparing the content, and not just the file's presence, also catches a save that empties
    // the file before it finds the key gone.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old content"));
}
