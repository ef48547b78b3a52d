#pragma once

// The registry class of the platform's class library, on our registry store: a root key, the
// key opened last (values are read and written there), typed reads and writes that raise
// RegistryError, and key paths that are relative to the current key unless they begin with "\".

#include <QByteArray>
#include <QString>

#include "platform/error/error.h"
#include "platform/registry/registrystore.h"

namespace plat {

inline constexpr Hive HKEY_CURRENT_USER = Hive::CurrentUser;
inline constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;

// The data types as the class reports them; multi-strings and 64-bit values are rdUnknown.
enum RegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct RegDataInfo {
    RegDataType RegData = rdUnknown;
    int DataSize = 0;
};

class RegistryError : public Error {
public:
    using Error::Error;
};

class Registry {
public:
    Registry();
    virtual ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    Hive RootKey() const { return FRootKey; }
    // Closes the current key.
    void SetRootKey(Hive ARootKey);
    bool HasCurrentKey() const { return FHasCurrentKey; }
    const RegKey &CurrentKey() const { return FCurrentKey; }
    QString CurrentPath() const { return FCurrentPath; }

    bool OpenKey(const QString &AKey, bool ACanCreate);
    bool OpenKeyReadOnly(const QString &AKey);
    void CloseKey();
    // Creates the key without opening it; raises when it cannot.
    bool CreateKey(const QString &AKey);
    // Deletes the key with all its subkeys; false on failure.
    bool DeleteKey(const QString &AKey);
    bool KeyExists(const QString &AKey);

    bool ValueExists(const QString &AName);
    bool GetDataInfo(const QString &AName, RegDataInfo &AInfo);
    RegDataType GetDataType(const QString &AName);
    // -1 when the value does not exist.
    int GetDataSize(const QString &AName);
    bool DeleteValue(const QString &AName);

    QString ReadString(const QString &AName);
    int ReadInteger(const QString &AName);
    bool ReadBool(const QString &AName);
    double ReadFloat(const QString &AName);
    double ReadDateTime(const QString &AName);
    // Copies binary (or otherwise typed, rdUnknown) data; returns the byte count, 0 when the
    // value is missing. Raises for another type or data larger than the buffer.
    int ReadBinaryData(const QString &AName, void *ABuffer, int ABufSize);

    void WriteString(const QString &AName, const QString &AValue);
    void WriteExpandString(const QString &AName, const QString &AValue);
    void WriteInteger(const QString &AName, int AValue);
    void WriteBool(const QString &AName, bool AValue);
    void WriteFloat(const QString &AName, double AValue);
    void WriteDateTime(const QString &AName, double AValue);
    void WriteBinaryData(const QString &AName, const void *ABuffer, int ABufSize);

    // Saves the key with its subkeys into a file; false when the key cannot be opened or the
    // save fails (the backup privilege must be enabled).
    bool SaveKey(const QString &AKey, const QString &AFileName);

protected:
    // The path from the root of the key AKey names: after "\" from the root, else below the
    // current key.
    QString ResolveKeyPath(const QString &AKey) const;
    // Writes a value of any type into the current key; raises the write error on failure.
    void PutData(const QString &AName, ValueType AType, const QByteArray &AData);
    // The same without raising: the store's result code.
    int SetData(const QString &AName, ValueType AType, const QByteArray &AData);
    // Reads a value of the current key; the store's result code.
    int QueryData(const QString &AName, ValueType &AType, QByteArray &AData) const;

    [[noreturn]] static void ReadError(const QString &AName);

private:
    bool OpenCurrentKey(const QString &AKey, bool ACanCreate, bool AWritable);
    void ChangeKey(const RegKey &AKey, const QString &APath);
    QByteArray GetData(const QString &AName, int ABufSize, RegDataType &AType);

    Hive FRootKey = HKEY_CURRENT_USER;
    RegKey FCurrentKey;
    bool FHasCurrentKey = false;
    QString FCurrentPath;
};

// The system's text for a value's data: UTF-16LE with a closing zero character.
QByteArray StringToRegData(const QString &AText);
// The text of string data, without its closing zero characters.
QString RegDataToString(const QByteArray &AData);

} // namespace plat
