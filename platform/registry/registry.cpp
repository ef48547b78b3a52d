/*
 * Gives typed access to registry values on top of the store's key and value functions. An object
 * remembers a root hive and at most one current key with its path; key names are resolved against
 * that path, and values are read and written in the current key. Reads pass through QueryData and
 * writes through SetData, which both refuse when no key is open. Numbers and texts are stored as
 * little-endian bytes whatever the machine's own order. Some calls report failure by their result,
 * others throw RegistryError.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <QSysInfo>
#include <QtEndian>

namespace plat {

namespace {

RegDataType DataTypeOf(ValueType AType)
{
    switch (AType) {
    case ValueType::String:
        return rdString;
    case ValueType::ExpandString:
        return rdExpandString;
    case ValueType::DWord:
        return rdInteger;
    case ValueType::Binary:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

QString Quoted(const QString &AName) { return QLatin1Char('\'') + AName + QLatin1Char('\''); }

[[noreturn]] void GetDataError(const QString &AName)
{
    throw RegistryError(QStringLiteral("Failed to get data for ") + Quoted(AName));
}

// Copies the value's memory and reverses it on a big-endian machine, so 258 as four bytes becomes
// 02 01 00 00 on either kind.
QByteArray LittleEndianBytes(const void *AValue, int ASize)
{
    QByteArray b(static_cast<const char *>(AValue), ASize);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        std::reverse(b.begin(), b.end());
    return b;
}

} // namespace

// The closing null character is stored as part of the data; RegDataToString takes it off again.
QByteArray StringToRegData(const QString &AText)
{
    return Utf16LeBytes(AText + QChar(u'\0'));
}

QString RegDataToString(const QByteArray &AData)
{
    // Two bytes make one character, low byte first: 41 00 is "A". An odd last byte is dropped by
    // the division.
    QString text(AData.size() / 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(AData[2 * i]) | quint8(AData[2 * i + 1]) << 8));
    // Data may end in several nulls or in none; nulls in the middle of the text are kept.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

Registry::Registry() = default;

Registry::~Registry() = default;

// The open key and its path belong to the old hive, so a real change closes them. Setting the same
// root again keeps the key open.
void Registry::SetRootKey(Hive ARootKey)
{
    if (ARootKey != FRootKey) {
        CloseKey();
        FRootKey = ARootKey;
    }
}

// A leading backslash means a path from the root, otherwise the name continues the current path.
// With Software\A open, "B" gives Software\A\B, "\B" gives B, and an empty name gives Software\A
// itself.
QString Registry::ResolveKeyPath(const QString &AKey) const
{
    if (AKey.startsWith(QLatin1Char('\\')))
        return AKey.mid(1);
    if (!FHasCurrentKey || FCurrentPath.isEmpty())
        return AKey;
    if (AKey.isEmpty())
        return FCurrentPath;
    return FCurrentPath + QLatin1Char('\\') + AKey;
}

void Registry::ChangeKey(const RegKey &AKey, const QString &APath)
{
    FCurrentKey = AKey;
    FHasCurrentKey = true;
    FCurrentPath = APath;
    // Dropped so that joining a subkey name later does not produce two backslashes in a row.
    if (FCurrentPath.endsWith(QLatin1Char('\\')))
        FCurrentPath.chop(1);
}

// The new key is opened into a local first, so on failure the previous current key stays open and
// unchanged.
bool Registry::OpenCurrentKey(const QString &AKey, bool ACanCreate, bool AWritable)
{
    const QString path = ResolveKeyPath(AKey);
    RegKey key;
    if (plat::OpenKey(FRootKey, path, ACanCreate, AWritable, key) != RegistryCode::Success)
        return false;
    ChangeKey(key, path);
    return true;
}

bool Registry::OpenKey(const QString &AKey, bool ACanCreate) { return OpenCurrentKey(AKey, ACanCreate, true); }

bool Registry::OpenKeyReadOnly(const QString &AKey) { return OpenCurrentKey(AKey, false, false); }

void Registry::CloseKey()
{
    FHasCurrentKey = false;
    FCurrentKey = RegKey{};
    FCurrentPath.clear();
}

// Opens the key with permission to create it, so an existing one is no error. The current key
// stays as it was; failure throws and is not reported as false.
bool Registry::CreateKey(const QString &AKey)
{
    RegKey key;
    if (plat::OpenKey(FRootKey, ResolveKeyPath(AKey), true, true, key) != RegistryCode::Success)
        throw RegistryError(QStringLiteral("Failed to create key ") + AKey);
    return true;
}

// An empty name resolves to the current key's own path, as in the other calls that go through
// ResolveKeyPath.
bool Registry::DeleteKey(const QString &AKey)
{
    return plat::DeleteKey(FRootKey, ResolveKeyPath(AKey)) == RegistryCode::Success;
}

bool Registry::KeyExists(const QString &AKey)
{
    RegKey key;
    return plat::OpenKey(FRootKey, ResolveKeyPath(AKey), false, false, key) == RegistryCode::Success;
}

int Registry::QueryData(const QString &AName, ValueType &AType, QByteArray &AData) const
{
    if (!FHasCurrentKey)
        return RegistryCode::InvalidParameter;
    return QueryValue(FCurrentKey, AName, &AType, &AData);
}

// Reads the whole value to learn its type and size. On failure AInfo is reset, so no earlier
// content remains in it.
bool Registry::GetDataInfo(const QString &AName, RegDataInfo &AInfo)
{
    ValueType type;
    QByteArray data;
    if (QueryData(AName, type, data) != RegistryCode::Success) {
        AInfo = RegDataInfo{};
        return false;
    }
    AInfo = RegDataInfo{DataTypeOf(type), int(data.size())};
    return true;
}

bool Registry::ValueExists(const QString &AName)
{
    RegDataInfo info;
    return GetDataInfo(AName, info);
}

RegDataType Registry::GetDataType(const QString &AName)
{
    RegDataInfo info;
    return GetDataInfo(AName, info) ? info.RegData : rdUnknown;
}

// A missing value gives -1, which keeps it apart from an existing empty one with size 0.
int Registry::GetDataSize(const QString &AName)
{
    RegDataInfo info;
    return GetDataInfo(AName, info) ? info.DataSize : -1;
}

bool Registry::DeleteValue(const QString &AName)
{
    return FHasCurrentKey && plat::DeleteValue(FCurrentKey, AName) == RegistryCode::Success;
}

void Registry::ReadError(const QString &AName)
{
    throw RegistryError(QStringLiteral("Invalid data type for ") + Quoted(AName));
}

// Throws when the value is missing or longer than ABufSize. Shorter data is passed on, and the
// caller decides whether that will do.
QByteArray Registry::GetData(const QString &AName, int ABufSize, RegDataType &AType)
{
    ValueType type;
    QByteArray data;
    if (QueryData(AName, type, data) != RegistryCode::Success || data.size() > ABufSize)
        GetDataError(AName);
    AType = DataTypeOf(type);
    return data;
}

QString Registry::ReadString(const QString &AName)
{
    ValueType type;
    QByteArray data;
    // A missing or empty value reads as an empty string without an error, and before the type is
    // looked at; a value with content of another type throws.
    if (QueryData(AName, type, data) != RegistryCode::Success || data.isEmpty())
        return QString();
    const RegDataType regData = DataTypeOf(type);
    if (regData != rdString && regData != rdExpandString)
        ReadError(AName);
    return RegDataToString(data);
}

int Registry::ReadInteger(const QString &AName)
{
    RegDataType type;
    const QByteArray data = GetData(AName, 4, type);
    if (type != rdInteger)
        ReadError(AName);
    // Stored data shorter than four bytes is filled up with zeros at the high end: 34 12 becomes
    // 34 12 00 00 and reads as 4660.
    QByteArray padded = data;
    padded.resize(4, '\0');
    return qFromLittleEndian<qint32>(padded.constData());
}

bool Registry::ReadBool(const QString &AName) { return ReadInteger(AName) != 0; }

double Registry::ReadFloat(const QString &AName)
{
    RegDataType type;
    const QByteArray data = GetData(AName, 8, type);
    if (type != rdBinary || data.size() != 8)
        ReadError(AName);
    // Put together from the highest byte down, which is independent of the machine's byte order.
    // For 1.0 the bytes are six zeros, F0 and 3F, giving 0x3FF0000000000000.
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | quint8(data[i]);
    return std::bit_cast<double>(bits);
}

double Registry::ReadDateTime(const QString &AName) { return ReadFloat(AName); }

// Returns the number of bytes copied. A missing value gives 0, the same as an empty one; a wrong
// type and data that does not fit in ABufSize both throw, and the buffer is then untouched.
int Registry::ReadBinaryData(const QString &AName, void *ABuffer, int ABufSize)
{
    ValueType type;
    QByteArray data;
    if (QueryData(AName, type, data) != RegistryCode::Success)
        return 0;
    const RegDataType regData = DataTypeOf(type);
    // Types without a counterpart in RegDataType are let through as raw bytes.
    if ((regData != rdBinary && regData != rdUnknown) || data.size() > ABufSize)
        ReadError(AName);
    // With no data the buffer is not touched, so it need not be valid then.
    if (!data.isEmpty())
        std::memcpy(ABuffer, data.constData(), std::size_t(data.size()));
    return int(data.size());
}

void Registry::PutData(const QString &AName, ValueType AType, const QByteArray &AData)
{
    if (SetData(AName, AType, AData) != RegistryCode::Success)
        throw RegistryError(QStringLiteral("Failed to set data for ") + Quoted(AName));
}

// Reports the result code, where PutData turns the same failure into an exception.
int Registry::SetData(const QString &AName, ValueType AType, const QByteArray &AData)
{
    if (!FHasCurrentKey)
        return RegistryCode::InvalidParameter;
    return SetValue(FCurrentKey, AName, AType, AData);
}

void Registry::WriteString(const QString &AName, const QString &AValue)
{
    PutData(AName, ValueType::String, StringToRegData(AValue));
}

void Registry::WriteExpandString(const QString &AName, const QString &AValue)
{
    PutData(AName, ValueType::ExpandString, StringToRegData(AValue));
}

void Registry::WriteInteger(const QString &AName, int AValue)
{
    // The fixed-width copy makes the stored data four bytes long, the size ReadInteger expects.
    const qint32 value = AValue;
    PutData(AName, ValueType::DWord, LittleEndianBytes(&value, sizeof value));
}

void Registry::WriteBool(const QString &AName, bool AValue) { WriteInteger(AName, AValue ? 1 : 0); }

void Registry::WriteFloat(const QString &AName, double AValue)
{
    PutData(AName, ValueType::Binary, LittleEndianBytes(&AValue, sizeof AValue));
}

void Registry::WriteDateTime(const QString &AName, double AValue) { WriteFloat(AName, AValue); }

void Registry::WriteBinaryData(const QString &AName, const void *ABuffer, int ABufSize)
{
    PutData(AName, ValueType::Binary, QByteArray(static_cast<const char *>(ABuffer), ABufSize));
}

// Opens the key read-only under a local handle, so saving does not move the current key.
bool Registry::SaveKey(const QString &AKey, const QString &AFileName)
{
    RegKey key;
    if (plat::OpenKey(FRootKey, ResolveKeyPath(AKey), false, false, key) != RegistryCode::Success)
        return false;
    return plat::SaveKey(key, AFileName) == RegistryCode::Success;
}

} // namespace plat
