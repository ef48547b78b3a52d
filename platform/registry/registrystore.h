#pragma once

// A registry of our own in place of the platform's: two hives (the current user's and the
// machine's), each a database file, holding keys with case-insensitive names and typed values.
// Every call is one atomic change. Results are Windows-numbered codes (RegistryCode), so the
// callers can report the system's messages for them.

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace plat {

enum class Hive { CurrentUser, LocalMachine };

// Stored value types, numbered as the platform numbers them.
enum class ValueType : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
    MultiString = 7,
    QWord = 11,
};

namespace RegistryCode {
constexpr int Success = 0;
constexpr int FileNotFound = 2;
constexpr int AccessDenied = 5;
constexpr int InvalidParameter = 87;
constexpr int BadDatabase = 1009;
constexpr int RegistryCorrupt = 1015;
constexpr int RegistryIOFailed = 1016;
constexpr int KeyDeleted = 1018;
constexpr int NotAllAssigned = 1300;
constexpr int NoSuchPrivilege = 1313;
constexpr int PrivilegeNotHeld = 1314;
} // namespace RegistryCode

// The platform's message for a code of this layer (no trailing full stop).
QString RegistryErrorText(int ACode);

// The folder that stands for the system's root, below which machine-wide data lives: the
// variable ZELCORA_SYSTEM_ROOT when set, else "/".
QString DefaultSystemRoot();

// Registry data of a text: its UTF-16LE bytes, without a closing zero character.
QByteArray Utf16LeBytes(const QString &AText);

// Where a hive lives. An empty name returns to the default: the user's hive under the XDG
// configuration folder, the machine's under var/lib of DefaultSystemRoot().
void SetHiveFile(Hive AHive, const QString &AFileName);
QString HiveFile(Hive AHive);

// An open key: its hive, its path from the hive root in folded form (segments joined by "\";
// empty for the root) and whether it was opened for writing.
struct RegKey {
    Hive KeyHive = Hive::CurrentUser;
    QString Path;
    bool Writable = false;
};

// Opens the key APath ("a\b\c", relative to the hive root; a trailing "\" is ignored).
// ACreate creates the missing keys of the path (and needs AWritable).
int OpenKey(Hive AHive, const QString &APath, bool ACreate, bool AWritable, RegKey &AKey);

bool KeyExists(const RegKey &AKey);

// AType and AData may be null when the caller wants only some of them.
int QueryValue(const RegKey &AKey, const QString &AName, ValueType *AType, QByteArray *AData);
int SetValue(const RegKey &AKey, const QString &AName, ValueType AType, const QByteArray &AData);
int DeleteValue(const RegKey &AKey, const QString &AName);

// Deletes the key with its whole subtree. A hive root is never deleted (AccessDenied).
int DeleteKey(Hive AHive, const QString &APath);

// Writes the key's subtree into a file of our own format. Needs the backup privilege enabled.
// The file is replaced only when the save succeeds.
int SaveKey(const RegKey &AKey, const QString &AFileName);

// Replaces the key's subkeys and values with those of a saved file. Needs the restore privilege
// enabled. A malformed file changes nothing (RegistryCorrupt).
int RestoreKey(const RegKey &AKey, const QString &AFileName);

} // namespace plat
