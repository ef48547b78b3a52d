/*
 * Runs TRegistryEx against a temporary registry that the fixture builds anew for each test. A test
 * usually points a helper at the current-user root, opens or creates a key, writes values and
 * reads them back, often through a second helper so that the result comes from the store. Raw
 * bytes go through the plat functions where the stored layout itself matters. Failures reach the
 * tests in two ways, as exceptions or as the thread's last error, and saving and restoring keys
 * also depends on two privileges that a test has to switch on first.
 */
#include <cstring>
#include <functional>
#include <thread>

#include <QFile>

#include <gtest/gtest.h>

#include "testing/registry/TemporaryRegistry.h"
#include "platform/lasterror/lasterror.h"
#include "platform/registry/privileges.h"
#include "foundation/untRegistryUtils.h"

namespace {

// The leading backslash makes the path start at the root key. Names without it, such as "Test" or
// "test" further down, are looked up below the key that is open at that moment.
const QString kKey = QStringLiteral("\\Software\\Zelcora\\Test");

// Gives the process the backup and restore privileges, or takes them away, for one test.
struct HeldPrivileges {
    explicit HeldPrivileges(bool AHeld)
    {
        plat::SetPrivilegeHeld(plat::BackupPrivilegeName, AHeld);
        plat::SetPrivilegeHeld(plat::RestorePrivilegeName, AHeld);
    }
    // Both privileges are dropped whatever the constructor was given, also when an ASSERT leaves
    // the test early, so the next test does not inherit them.
    ~HeldPrivileges()
    {
        plat::SetPrivilegeHeld(plat::BackupPrivilegeName, false);
        plat::SetPrivilegeHeld(plat::RestorePrivilegeName, false);
    }
};

// Stores bytes without the helper's own encoding, so that a test can set up layouts
// WriteMultiString does not produce. A failed ASSERT here returns from this function alone; the
// calling test goes on.
void PutRaw(TRegistryEx &ARegistry, const QString &AName, plat::ValueType AType, const QByteArray &AData)
{
    ASSERT_EQ(plat::SetValue(ARegistry.CurrentKey(), AName, AType, AData), plat::RegistryCode::Success);
}

// Fetches the stored bytes as they are. AType may stay null when a test does not care about the
// type. EXPECT is used because ASSERT needs a function that returns void.
QByteArray GetRaw(TRegistryEx &ARegistry, const QString &AName, plat::ValueType *AType = nullptr)
{
    QByteArray data;
    EXPECT_EQ(plat::QueryValue(ARegistry.CurrentKey(), AName, AType, &data), plat::RegistryCode::Success);
    return data;
}

// Builds the expected bytes with the low byte of each unit first. The count is passed in because
// the texts hold zeros inside: u"a\0b\0\0" with 5 gives the ten bytes 61 00 00 00 62 00 00 00 00
// 00.
QByteArray Utf16(const char16_t *AText, int ACount)
{
    QByteArray b;
    for (int i = 0; i < ACount; ++i) {
        b.append(char(AText[i] & 0xFF));
        b.append(char(AText[i] >> 8));
    }
    return b;
}

// Turns a plat::RegistryError into the word "raise", so that a table cell can expect an error just
// like a value. Exceptions of other types pass through and fail the test.
template <typename F>
QString Outcome(F ARead)
{
    try {
        return ARead();
    } catch (const plat::RegistryError &) {
        return QStringLiteral("raise");
    }
}

class RegistryHelper : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives the helpers that are locals of a test body. It also
    // hands out the paths for the hive files.
    ztest::TemporaryRegistry FHives;
};

} // namespace

// Pins down what happens when a value of one type is read as another. A missing value gives the
// default in every column, but a wrong type does not always do so: some pairs raise, and callers
// may depend on which ones.
TEST_F(RegistryHelper, EachStoredTypeAgainstEachTypedRead)
{
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // The same eight bytes serve three columns: 1.5 as a float, 1.5 as a date, and
    // 4609434218613702656, which is 0x3FF8000000000000, as a 64-bit integer.
    double onePointFive = 1.5;
    reg.WriteString(QStringLiteral("String"), QStringLiteral("Zelcora"));
    reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%HOME%"));
    reg.WriteInteger(QStringLiteral("DWord0"), 0);
    reg.WriteInteger(QStringLiteral("DWord5"), 5);
    reg.WriteBinaryData(QStringLiteral("Binary8"), &onePointFive, 8);
    // Four and twelve bytes lie on either side of the eight a double needs, and both raise for
    // float and date. The 64-bit read differs: four binary bytes give the default -4, twelve
    // raise.
    reg.WriteBinaryData(QStringLiteral("Binary4"), "\x01\x02\x03\x04", 4);
    reg.WriteBinaryData(QStringLiteral("Binary12"), "0123456789AB", 12);
    // Every byte is different, so a swapped order would show. The value is 72623859790382856 in
    // decimal.
    reg.WriteInt64(QStringLiteral("QWord"), 0x0102030405060708LL);
    reg.WriteMultiString(QStringLiteral("Multi"), QStringList{QStringLiteral("a"), QStringLiteral("b")});

    // Columns: ReadStringDef("dflt"), ReadIntegerDef(-1), ReadBoolDef(true), ReadFloatDef(-2.5),
    // ReadDateTimeDef(-3.5), ReadInt64Def(-4), ReadCharDef('?').
    const struct {
        const char *Name;
        const char *Expected[7];
    } rows[] = {
        {"Missing", {"dflt", "-1", "true", "-2.5", "-3.5", "-4", "?"}},
        {"String", {"Zelcora", "-1", "true", "-2.5", "-3.5", "raise", "Z"}},
        {"Expand", {"%HOME%", "-1", "true", "-2.5", "-3.5", "raise", "%"}},
        {"DWord0", {"dflt", "0", "false", "-2.5", "-3.5", "raise", "?"}},
        {"DWord5", {"dflt", "5", "true", "-2.5", "-3.5", "raise", "?"}},
        {"Binary8", {"dflt", "-1", "true", "1.5", "1.5", "4609434218613702656", "?"}},
        {"Binary4", {"dflt", "-1", "true", "raise", "raise", "-4", "?"}},
        {"Binary12", {"dflt", "-1", "true", "raise", "raise", "raise", "?"}},
        {"QWord", {"dflt", "-1", "true", "-2.5", "-3.5", "72623859790382856", "?"}},
        {"Multi", {"dflt", "-1", "true", "-2.5", "-3.5", "raise", "?"}},
    };
    for (const auto &row : rows) {
        const QString name = QString::fromLatin1(row.Name);
        // Each read is brought to text so that one table can hold all results. The order must
        // match the columns of Expected. The lambdas capture name by reference and are called
        // within the same pass of the loop.
        const std::function<QString()> reads[7] = {
            [&] { return reg.ReadStringDef(name, QStringLiteral("dflt")); },
            [&] { return QString::number(reg.ReadIntegerDef(name, -1)); },
            [&] { return QString::fromLatin1(reg.ReadBoolDef(name, true) ? "true" : "false"); },
            [&] { return QString::number(reg.ReadFloatDef(name, -2.5)); },
            [&] { return QString::number(reg.ReadDateTimeDef(name, -3.5)); },
            [&] { return QString::number(reg.ReadInt64Def(name, -4)); },
            [&] { return QString(reg.ReadCharDef(name, QLatin1Char('?'))); },
        };
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(Outcome(reads[column]), QString::fromLatin1(row.Expected[column]))
                << row.Name << ", read " << column;
    }
}

TEST_F(RegistryHelper, MultiStringLayoutAndReadBack)
{
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    plat::ValueType type{};

    // An empty string inside the list would look like the end of the list when read back, so it is
    // left out: the stored units are a, 0, b, 0, 0.
    reg.WriteMultiString(QStringLiteral("List"), QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")});
    EXPECT_EQ(GetRaw(reg, QStringLiteral("List"), &type), Utf16(u"a\0b\0\0", 5));
    EXPECT_EQ(type, plat::ValueType::MultiString);
    // The text form splits at CR LF, at a lone LF and at a lone CR, and skips the empty line in
    // between, so the same five units result.
    reg.WriteMultiString(QStringLiteral("Text"), QStringLiteral("a\r\n\nb\r"));
    EXPECT_EQ(GetRaw(reg, QStringLiteral("Text")), Utf16(u"a\0b\0\0", 5));
    // An empty list is stored as one zero unit, not as a value without data.
    reg.WriteMultiString(QStringLiteral("Empty"), QStringList{});
    EXPECT_EQ(GetRaw(reg, QStringLiteral("Empty")), Utf16(u"\0", 1));

    // Other programs may store lists without the closing zeros. Both short forms still have to
    // give a and b, the last string ending where the data ends.
    PutRaw(reg, QStringLiteral("NoFinalZero"), plat::ValueType::MultiString, Utf16(u"a\0b\0", 4));
    PutRaw(reg, QStringLiteral("NoZeroAtAll"), plat::ValueType::MultiString, Utf16(u"a\0b", 3));
    const struct {
        const char *Name;
        QStringList Expected;
    } rows[] = {
        {"List", {QStringLiteral("a"), QStringLiteral("b")}},
        {"NoFinalZero", {QStringLiteral("a"), QStringLiteral("b")}},
        {"NoZeroAtAll", {QStringLiteral("a"), QStringLiteral("b")}},
        {"Empty", {}},
    };
    for (const auto &row : rows) {
        // The old entry shows whether the list is replaced or appended to. For "Empty" it has to
        // vanish as well.
        QStringList list{QStringLiteral("old")};
        reg.ReadMultiStringDef(QString::fromLatin1(row.Name), list);
        EXPECT_EQ(list, row.Expected) << row.Name;
    }

    reg.WriteString(QStringLiteral("Plain"), QStringLiteral("x"));
    // With a value of another type, or none at all, the caller's list stays as it was and so acts
    // as the default.
    for (const char *name : {"Plain", "Missing"}) {
        QStringList list{QStringLiteral("old")};
        reg.ReadMultiStringDef(QString::fromLatin1(name), list);
        EXPECT_EQ(list, QStringList{QStringLiteral("old")}) << name;
    }
    // The default goes through the same line form as a stored list, so "x" comes back as "x\r\n".
    EXPECT_EQ(reg.ReadMultiStringDef(QStringLiteral("Missing"), QStringLiteral("x")), QStringLiteral("x\r\n"));
    EXPECT_EQ(reg.ReadMultiStringDef(QStringLiteral("List"), QStringLiteral("x")), QStringLiteral("a\r\nb\r\n"));
    // A stored empty list counts as a value: the result is empty text, not the default.
    EXPECT_EQ(reg.ReadMultiStringDef(QStringLiteral("Empty"), QStringLiteral("x")), QString());
}

TEST_F(RegistryHelper, ValuesPersistForANewHelperByAbsoluteAndRelativePath)
{
    const TGUID guid = TextToGUID(QStringLiteral("{0119747B-171D-4547-9771-AE4E8D6BD005}"));
    {
        // The writer is gone before the reader opens anything, so the reader depends on what is in
        // the store.
        TRegistryEx writer;
        writer.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(writer.OpenKey(kKey, true));
        writer.WriteString(QStringLiteral("Folder"), QStringLiteral("/home/user/Zelcora"));
        writer.WriteGUID(QStringLiteral("Id"), guid);
        writer.WriteInt64(QStringLiteral("Big"), -2);
        writer.WriteString(QStringLiteral("BadId"), QStringLiteral("{not-a-guid}"));
    }
    TRegistryEx reader;
    // A new helper starts at the local machine root. The key was written below the current user,
    // so it is not found until the root is changed.
    EXPECT_EQ(reader.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reader.OpenKeyReadOnly(kKey));
    reader.SetRootKey(HKEY_CURRENT_USER);
    // Key names match without regard to case. The second open has no leading backslash and goes
    // one level down from the first, and CurrentPath keeps the spelling that was asked for.
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\zelcora")));
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("test")));
    EXPECT_EQ(reader.CurrentPath(), QStringLiteral("SOFTWARE\\zelcora\\test"));
    EXPECT_EQ(reader.ReadStringDef(QStringLiteral("FOLDER"), QString()), QStringLiteral("/home/user/Zelcora"));
    EXPECT_EQ(reader.ReadGUIDDef(QStringLiteral("Id"), TGUID{}), guid);
    EXPECT_EQ(reader.ReadInt64Def(QStringLiteral("Big"), 0), -2);
    // The default covers a missing value, not a malformed one: text that is no GUID raises.
    EXPECT_THROW(reader.ReadGUIDDef(QStringLiteral("BadId"), TGUID{}), EConvertError);
    // The static check takes no helper and does not see the root set on reader. It finds the root
    // path itself, but not kKey, which was written below the current user.
    EXPECT_TRUE(TRegistryEx::CheckKeyExists(QStringLiteral("\\")));
    EXPECT_FALSE(TRegistryEx::CheckKeyExists(kKey));
}

TEST_F(RegistryHelper, WritesRaiseWhenTheKeyIsReadOnly)
{
    {
        // This first helper creates the key, because the read-only open below expects it to exist.
        TRegistryEx reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(kKey, true));
    }
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    // These writes report a refusal by raising, unlike WriteMultiString, which leaves it in the
    // thread's last error.
    EXPECT_THROW(reg.WriteInt64(QStringLiteral("q"), 1), ERegistryException);
    EXPECT_THROW(reg.WriteGUID(QStringLiteral("g"), TGUID{}), ERegistryException);
}

// Neither multi-string call raises when the registry refuses it; the last error is how a caller
// learns of it. A read of another type still leaves Success, so that code does not prove the list
// was filled.
TEST_F(RegistryHelper, MultiStringsLeaveTheResultAsTheThreadsLastError)
{
    {
        TRegistryEx writer;
        writer.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(writer.OpenKey(kKey, true));
        writer.WriteString(QStringLiteral("Plain"), QStringLiteral("x"));
    }
    TRegistryEx writable;
    writable.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(writable.OpenKey(kKey, false));
    TRegistryEx readOnly;
    readOnly.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(kKey));
    TRegistryEx noKey;

    QStringList list;
    // The rows run in order and share the store: "write" puts down the Multi value that "read"
    // fetches later.
    const struct {
        const char *Name;
        std::function<void()> Call;
        int Code;
    } rows[] = {
        {"write", [&] { writable.WriteMultiString(QStringLiteral("Multi"), QStringList{QStringLiteral("a")}); },
         plat::RegistryCode::Success},
        {"write into a read-only key raises nothing",
         [&] { readOnly.WriteMultiString(QStringLiteral("Denied"), QStringLiteral("a")); },
         plat::RegistryCode::AccessDenied},
        {"write without an open key", [&] { noKey.WriteMultiString(QStringLiteral("m"), QStringList{}); },
         plat::RegistryCode::InvalidParameter},
        {"read", [&] { writable.ReadMultiStringDef(QStringLiteral("Multi"), list); }, plat::RegistryCode::Success},
        {"read of another type", [&] { writable.ReadMultiStringDef(QStringLiteral("Plain"), list); },
         plat::RegistryCode::Success},
        {"read of a missing value", [&] { readOnly.ReadMultiStringDef(QStringLiteral("Missing"), list); },
         plat::RegistryCode::FileNotFound},
        {"read in text form", [&] { readOnly.ReadMultiStringDef(QStringLiteral("Missing"), QStringLiteral("x")); },
         plat::RegistryCode::FileNotFound},
    };
    for (const auto &row : rows) {
        // Sets a marker first, so that a call which leaves the last error alone is noticed.
        plat::SetLastError(-1);
        row.Call();
        EXPECT_EQ(plat::GetLastError(), row.Code) << row.Name;
    }
    EXPECT_FALSE(readOnly.ValueExists(QStringLiteral("Denied")));

    // The code belongs to the thread that made the call.
    plat::SetLastError(-1);
    // The missing value sets FileNotFound on the new thread. The join makes sure the read is over
    // before this thread's own code is checked, which must still be -1.
    std::thread([&] { readOnly.ReadMultiStringDef(QStringLiteral("Missing"), list); }).join();
    EXPECT_EQ(plat::GetLastError(), -1);
}

TEST_F(RegistryHelper, BlankKeysAndFileNamesAreRefused)
{
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    const struct {
        const char *Name;
        std::function<void()> Call;
        const char *Message;
    } rows[] = {
        {"DeleteKey", [&] { reg.DeleteKey(QStringLiteral("  ")); }, "Key Cannot Be Blank"},
        {"CheckKeyExists", [] { TRegistryEx::CheckKeyExists(QString()); }, "Key Cannot Be Blank"},
        {"RestoreKey key", [&] { reg.RestoreKey(QStringLiteral(" \t"), QStringLiteral("f")); }, "Key Cannot Be Blank"},
        {"RestoreKey file", [&] { reg.RestoreKey(QStringLiteral("k"), QStringLiteral(" ")); }, "FileName Cannot Be Blank"},
        // Blank means every character of code 32 and below, control characters among them.
        {"DeleteKey control character", [&] { reg.DeleteKey(QStringLiteral("\x01")); }, "Key Cannot Be Blank"},
        {"CheckKeyExists control characters", [] { TRegistryEx::CheckKeyExists(QStringLiteral("\x1f \r\x7")); },
         "Key Cannot Be Blank"},
        {"RestoreKey file control character", [&] { reg.RestoreKey(QStringLiteral("k"), QStringLiteral("\x02")); },
         "FileName Cannot Be Blank"},
    };
    for (const auto &row : rows) {
        try {
            row.Call();
            // Reached when the call did not raise. It records the failure and lets the remaining
            // rows run, where FAIL would leave the test.
            ADD_FAILURE() << row.Name << ": no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(row.Message)) << row.Name;
        }
    }
    // The refused RestoreKey calls named this key, and they must not have created it on the way.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("k")));
    // A lone backslash is not blank, so nothing is raised; the root itself is just not deleted.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\")));
    // A no-break space is a character of a name, not a blank.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral(u"\u00A0")));
    EXPECT_FALSE(TRegistryEx::CheckKeyExists(QStringLiteral(u"\u00A0")));
}

TEST_F(RegistryHelper, SaveDeleteRestoreKeepsEveryType)
{
    HeldPrivileges held(true);
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Opening with creation makes the missing parents too. Inner\Deep tests nesting, and Empty
    // tests a key with neither values nor subkeys.
    ASSERT_TRUE(reg.OpenKey(kKey + QStringLiteral("\\Inner\\Deep"), true));
    reg.WriteInteger(QStringLiteral("Depth"), 2);
    ASSERT_TRUE(reg.OpenKey(kKey + QStringLiteral("\\Empty"), true));
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    reg.WriteString(QStringLiteral("String"), QStringLiteral("Zelcora ¬ Setup"));
    reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%HOME%"));
    reg.WriteInteger(QStringLiteral("DWord"), -7);
    reg.WriteFloat(QStringLiteral("Binary"), 2.25);
    // 1 shifted by 40 does not fit in 32 bits, so a restore that cut the value short would show.
    reg.WriteInt64(QStringLiteral("QWord"), 1LL << 40);
    reg.WriteMultiString(QStringLiteral("Multi"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    // The empty name addresses the default value of the key.
    reg.WriteString(QString(), QStringLiteral("default value"));

    // An earlier save under the same file name is replaced.
    const QString file = FHives.FilePath(QStringLiteral("test.hive"));
    {
        // The inner block closes this file before SaveKey has to replace it.
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier save");
    }
    EXPECT_TRUE(reg.SaveKey(kKey, file));
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey(kKey));
    EXPECT_FALSE(reg.KeyExists(kKey));

    // Restored under the current root key, relative to the current key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Zelcora"), false));
    EXPECT_TRUE(reg.RestoreKey(QStringLiteral("Test"), file));
    // Its root is still the local machine, so this shows that the restore did not end up below the
    // wrong root.
    TRegistryEx machine;
    EXPECT_FALSE(machine.KeyExists(kKey));

    TRegistryEx check;
    check.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(check.OpenKeyReadOnly(kKey));
    EXPECT_EQ(check.ReadStringDef(QStringLiteral("String"), QString()), QStringLiteral("Zelcora ¬ Setup"));
    EXPECT_EQ(check.GetDataType(QStringLiteral("Expand")), plat::rdExpandString);
    EXPECT_EQ(check.ReadIntegerDef(QStringLiteral("DWord"), 0), -7);
    EXPECT_EQ(check.ReadFloatDef(QStringLiteral("Binary"), 0), 2.25);
    EXPECT_EQ(check.ReadInt64Def(QStringLiteral("QWord"), 0), 1LL << 40);
    EXPECT_EQ(check.ReadMultiStringDef(QStringLiteral("Multi"), QString()), QStringLiteral("x\r\ny\r\n"));
    EXPECT_EQ(check.ReadStringDef(QString(), QString()), QStringLiteral("default value"));
    EXPECT_TRUE(check.KeyExists(QStringLiteral("Empty")));
    ASSERT_TRUE(check.OpenKeyReadOnly(QStringLiteral("inner\\deep")));
    EXPECT_EQ(check.ReadIntegerDef(QStringLiteral("Depth"), 0), 2);
}

TEST_F(RegistryHelper, SaveWithoutThePrivilegeRaisesAndLeavesTheFile)
{
    HeldPrivileges none(false);
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    const QString file = FHives.FilePath(QStringLiteral("existing.hive"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier save");
    }
    try {
        reg.SaveKey(kKey, file);
        FAIL() << "no error";
    } catch (const EOSError &e) {
        // The refusal surfaces as an EOSError with the system's code and text. The file is read
        // again below because a save that cleared it before checking the privileges would destroy
        // the earlier one.
        EXPECT_EQ(e.Code(), 1300);
        EXPECT_EQ(e.Message(), QStringLiteral("System Error.  Code: 1300.\n"
                                              "Not all privileges or groups referenced are assigned to the caller"));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier save"));
    EXPECT_THROW(reg.RestoreKey(kKey, file), EOSError);
}

TEST_F(RegistryHelper, RestoreOfAMalformedFileRaisesAndChangesNothing)
{
    HeldPrivileges held(true);
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString(QStringLiteral("Keep"), QStringLiteral("kept"));
    const QString file = FHives.FilePath(QStringLiteral("bad.hive"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the data holds zero bytes, at which a plain string would
        // end: 8 bytes of text, 4 more and the K make 13.
        f.write("ZELREG\r\n\x01\x00\x00\x00K", 13);
    }
    try {
        reg.RestoreKey(kKey, file);
        FAIL() << "no error";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.Code(), 1015);
    }
    // The value written before the restore has to survive, so a bad file must be turned down
    // before the key's contents are given up.
    EXPECT_EQ(reg.ReadStringDef(QStringLiteral("Keep"), QString()), QStringLiteral("kept"));
}
