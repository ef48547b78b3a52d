/*
 * Extends TRegistry with reads that fall back to a default, with multi-string, GUID and 64-bit
 * values, and with restoring a key from a file. Most readers check the stored data type first and
 * return the default when it does not fit. Errors take two routes: blank names and failed
 * privilege or restore steps raise, while the multi-string methods record their result code
 * through plat::SetLastError.
 */
#include "foundation/untRegistryUtils.h"

#include "platform/lasterror/lasterror.h"
#include "platform/registry/privileges.h"

namespace {

[[noreturn]] void RaiseOSError(int ACode)
{
    throw EOSError(Format(QStringLiteral("System Error.  Code: %d.\n%s"), {ACode, plat::RegistryErrorText(ACode)}),
                   ACode);
}

void CheckNotBlank(const QString &AText, const char *AMessage)
{
    // Text of blanks alone is refused too, because it is trimmed first.
    if (Trim(AText).isEmpty())
        throw Exception(QString::fromLatin1(AMessage));
}

// Lines as a string list takes them from a text: a line ends at CR, LF or CR LF; a final
// line break opens no further line.
QStringList SplitLines(const QString &AText)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise count as a second break and add
            // an empty line.
            if (c == QLatin1Char('\r') && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

void SetPrivilege(const QString &APrivilegeName, bool AEnable)
{
    if (const int code = plat::AdjustPrivilege(APrivilegeName, AEnable); code != plat::RegistryCode::Success)
        RaiseOSError(code);
}

TRegistryEx::TRegistryEx() { SetRootKey(HKEY_LOCAL_MACHINE); }

TRegistryEx::~TRegistryEx() = default;

bool TRegistryEx::DeleteKey(const QString &AKey)
{
    CheckNotBlank(AKey, "Key Cannot Be Blank");
    return TRegistry::DeleteKey(AKey);
}

bool TRegistryEx::CheckKeyExists(const QString &AKeyName)
{
    CheckNotBlank(AKeyName, "Key Cannot Be Blank");
    // The fresh object makes the lookup start at HKEY_LOCAL_MACHINE, whatever root key the
    // caller's own object has.
    TRegistryEx registry;
    return registry.KeyExists(AKeyName);
}

bool TRegistryEx::ReadBoolDef(const QString &AValueName, bool ADefault)
{
    return GetDataType(AValueName) == plat::rdInteger ? ReadBool(AValueName) : ADefault;
}

QChar TRegistryEx::ReadCharDef(const QString &AName, QChar ADefault)
{
    const QString text = ReadStringDef(AName, QString());
    // A stored empty string gives the default, just as a missing string value does.
    return text.isEmpty() ? ADefault : text[0];
}

TDateTime TRegistryEx::ReadDateTimeDef(const QString &AValueName, TDateTime ADefault)
{
    return GetDataType(AValueName) == plat::rdBinary ? ReadDateTime(AValueName) : ADefault;
}

double TRegistryEx::ReadFloatDef(const QString &AValueName, double ADefault)
{
    // Floats, like dates, are expected as binary data; a number stored as text gives the default.
    return GetDataType(AValueName) == plat::rdBinary ? ReadFloat(AValueName) : ADefault;
}

TGUID TRegistryEx::ReadGUIDDef(const QString &AValueName, const TGUID &ADefault)
{
    const plat::RegDataType type = GetDataType(AValueName);
    if (type == plat::rdString || type == plat::rdExpandString)
        return TextToGUID(ReadString(AValueName));
    return ADefault;
}

// The type is not checked, only that 8 bytes were read. Bytes are joined from the highest down, so
// 02 01 followed by six zeros gives 258 on a machine of either byte order.
std::int64_t TRegistryEx::ReadInt64Def(const QString &AValueName, std::int64_t ADefault)
{
    if (!ValueExists(AValueName))
        return ADefault;
    unsigned char buffer[8] = {};
    if (ReadBinaryData(AValueName, buffer, sizeof buffer) != int(sizeof buffer))
        return ADefault;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | buffer[i];
    return std::int64_t(value);
}

int TRegistryEx::ReadIntegerDef(const QString &AValueName, int ADefault)
{
    return GetDataType(AValueName) == plat::rdInteger ? ReadInteger(AValueName) : ADefault;
}

QString TRegistryEx::ReadStringDef(const QString &AValueName, const QString &ADefault)
{
    const plat::RegDataType type = GetDataType(AValueName);
    return type == plat::rdString || type == plat::rdExpandString ? ReadString(AValueName) : ADefault;
}

void TRegistryEx::ReadMultiStringDef(const QString &AValueName, QStringList &AStrings)
{
    plat::ValueType type;
    QByteArray data;
    const int code = QueryData(AValueName, type, data);
    plat::SetLastError(code);
    // Returning before the clear leaves the caller's strings as they were; the overload below
    // relies on this for its default.
    if (code != plat::RegistryCode::Success || type != plat::ValueType::MultiString)
        return;
    AStrings.clear();
    // Every character is looked at, so a last string that lacks its zero is kept.
    QString current;
    // Characters are two bytes, low byte first, and an odd last byte is ignored. Empty strings are
    // dropped, the closing one included.
    for (int i = 0; i + 1 < data.size(); i += 2) {
        const QChar c(char16_t(quint8(data[i]) | quint8(data[i + 1]) << 8));
        if (c.unicode() == 0) {
            if (!current.isEmpty())
                AStrings << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        AStrings << current;
}

QString TRegistryEx::ReadMultiStringDef(const QString &AValueName, const QString &ADefault)
{
    // The default is loaded first and survives unless the read succeeds. Each line is given a CR
    // LF, so a default of "a" comes back with a line break added.
    QStringList lines = SplitLines(ADefault);
    ReadMultiStringDef(AValueName, lines);
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TRegistryEx::WriteMultiString(const QString &AValueName, const QStringList &AValue)
{
    // Empty lines are left out because an empty string marks the end of a multi-string value and
    // would cut off what follows.
    QString data;
    for (const QString &line : AValue)
        if (!line.isEmpty())
            data += line + QChar(0);
    // StringToRegData closes the data with the final zero character.
    plat::SetLastError(SetData(AValueName, plat::ValueType::MultiString, plat::StringToRegData(data)));
}

void TRegistryEx::WriteMultiString(const QString &AValueName, const QString &AValue)
{
    WriteMultiString(AValueName, SplitLines(AValue));
}

void TRegistryEx::WriteGUID(const QString &AValueName, const TGUID &AValue)
{
    WriteString(AValueName, GUIDToText(AValue));
}

void TRegistryEx::WriteInt64(const QString &AValueName, std::int64_t AValue)
{
    QByteArray data(8, '\0');
    // Writes the lowest byte first, the order ReadInt64Def expects: 258 becomes 02 01 and six
    // zeros. The unsigned cast keeps the sign bit out of the shift.
    for (int i = 0; i < 8; ++i)
        data[i] = char((std::uint64_t(AValue) >> (8 * i)) & 0xFF);
    PutData(AValueName, plat::ValueType::QWord, data);
}

bool TRegistryEx::RestoreKey(const QString &AKey, const QString &AFileName)
{
    CheckNotBlank(AKey, "Key Cannot Be Blank");
    CheckNotBlank(AFileName, "FileName Cannot Be Blank");
    // Restoring needs an existing key to load into. If a later step raises, the created key
    // remains.
    CreateKey(AKey);
    // Must come before the restore, which the system refuses without this privilege.
    SetPrivilege(plat::RestorePrivilegeName, true);
    // The key just created, under the current root key.
    plat::RegKey key;
    int code = plat::OpenKey(RootKey(), ResolveKeyPath(AKey), true, true, key);
    if (code != plat::RegistryCode::Success)
        RaiseOSError(code);
    code = plat::RestoreKey(key, AFileName);
    if (code != plat::RegistryCode::Success)
        RaiseOSError(code);
    // Failures raise above, so false is never returned.
    return true;
}

bool TRegistryEx::SaveKey(const QString &AKey, const QString &AFileName)
{
    // Saving a key needs the backup privilege; if it cannot be enabled, this raises and no save is
    // tried.
    SetPrivilege(plat::BackupPrivilegeName, true);
    return TRegistry::SaveKey(AKey, AFileName);
}
