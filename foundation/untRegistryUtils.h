#pragma once

// The registry class with reads that fall back to a default, multi-string, 64-bit and GUID
// values, and saving and restoring a key under the backup and restore privileges.

#include <cstdint>

#include <QString>
#include <QStringList>

#include "foundation/GUIDHelper.h"
#include "foundation/SysUtils.h"
#include "platform/registry/registry.h"

using TRegistry = plat::Registry;
using ERegistryException = plat::RegistryError;
using plat::HKEY_CURRENT_USER;
using plat::HKEY_LOCAL_MACHINE;

class TRegistryEx : public TRegistry {
public:
    // Starts at the local machine's hive.
    TRegistryEx();
    ~TRegistryEx() override;

    // Raise "Key Cannot Be Blank" for a blank key.
    bool DeleteKey(const QString &AKey);
    static bool CheckKeyExists(const QString &AKeyName);

    // Each gives the stored value when it exists with the matching type, else the default.
    bool ReadBoolDef(const QString &AValueName, bool ADefault);
    QChar ReadCharDef(const QString &AName, QChar ADefault);
    TDateTime ReadDateTimeDef(const QString &AValueName, TDateTime ADefault);
    double ReadFloatDef(const QString &AValueName, double ADefault);
    TGUID ReadGUIDDef(const QString &AValueName, const TGUID &ADefault);
    std::int64_t ReadInt64Def(const QString &AValueName, std::int64_t ADefault);
    int ReadIntegerDef(const QString &AValueName, int ADefault);
    QString ReadStringDef(const QString &AValueName, const QString &ADefault);

    // Fills the list with the strings of a multi-string value; any other value leaves it as
    // it was. The text form gives the lines each followed by CR LF. The read's result code is
    // left as the thread's last-error code (plat::GetLastError).
    void ReadMultiStringDef(const QString &AValueName, QStringList &AStrings);
    QString ReadMultiStringDef(const QString &AValueName, const QString &ADefault);

    // Writes the non-empty lines, each ending in a zero character, and one more at the end.
    // Raises nothing: the write's result code is left as the thread's last-error code.
    void WriteMultiString(const QString &AValueName, const QStringList &AValue);
    void WriteMultiString(const QString &AValueName, const QString &AValue);
    void WriteGUID(const QString &AValueName, const TGUID &AValue);
    void WriteInt64(const QString &AValueName, std::int64_t AValue);

    // Creates the key under the current root key and replaces its content from the file.
    bool RestoreKey(const QString &AKey, const QString &AFileName);
    // Saves the key with its subkeys; an existing file is replaced only when the save succeeds.
    bool SaveKey(const QString &AKey, const QString &AFileName);
};

// Enables or disables one privilege of the process; raises EOSError when it is unknown or
// the process does not hold it.
void SetPrivilege(const QString &APrivilegeName, bool AEnable);
