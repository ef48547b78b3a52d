// The registry restore: a saved key file as it could arrive, restored over a key. The input is
// the file up to its end record; when its first byte is even the harness closes it with a
// correct end record and digest, so that the records behind the digest get fuzzed too.
// Properties: a file that is refused changes nothing; a restore changes nothing outside its
// key; what was restored saves to a file that restores and saves again to the same bytes.

#include <cstdint>

#include <QCryptographicHash>
#include <QFile>

#include "platform/registry/privileges.h"
#include "platform/registry/registrystore.h"
#include "testing/fuzz/FuzzSupport.h"

using namespace plat;

namespace {

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RegKey Open(const QString &APath)
{
    RegKey key;
    fuzz::Check(OpenKey(Hive::CurrentUser, APath, true, true, key) == RegistryCode::Success, "open a key", APath);
    return key;
}

QByteArray Value(const RegKey &AKey, const QString &AName)
{
    QByteArray data;
    return QueryValue(AKey, AName, nullptr, &data) == RegistryCode::Success ? data : QByteArray("<none>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const bool ready = [] {
        SetHiveFile(Hive::CurrentUser, fuzz::Scratch() + QStringLiteral("/user.db"));
        SetHiveFile(Hive::LocalMachine, fuzz::Scratch() + QStringLiteral("/machine.db"));
        for (const QString &name : {BackupPrivilegeName, RestorePrivilegeName}) {
            SetPrivilegeHeld(name, true);
            AdjustPrivilege(name, true);
        }
        return true;
    }();
    (void)ready;
    if (ASize == 0)
        return 0;

    QByteArray file = fuzz::Bytes(AData + 1, ASize - 1);
    if (AData[0] % 2 == 0) {
        file += 'E';
        file += QCryptographicHash::hash(file, QCryptographicHash::Sha256);
    }
    const QString input = fuzz::Scratch() + QStringLiteral("/input.hive");
    fuzz::WriteFile(input, file);

    DeleteKey(Hive::CurrentUser, QStringLiteral("Target"));
    const RegKey target = Open(QStringLiteral("Target"));
    SetValue(target, QStringLiteral("keep"), ValueType::String, "kept");
    Open(QStringLiteral("Target\\Child"));
    const RegKey outside = Open(QStringLiteral("Outside"));
    SetValue(outside, QStringLiteral("keep"), ValueType::String, "outside");

    const int result = RestoreKey(target, input);
    fuzz::Check(result == RegistryCode::Success || result == RegistryCode::RegistryCorrupt, "restore result",
                QString::number(result));
    fuzz::Check(Value(outside, QStringLiteral("keep")) == "outside", "nothing changes outside the key");
    RegKey probe;
    fuzz::Check(OpenKey(Hive::CurrentUser, QStringLiteral("Outside"), false, false, probe) == RegistryCode::Success,
                "the key beside stays");
    if (result != RegistryCode::Success) {
        fuzz::Check(Value(target, QStringLiteral("keep")) == "kept", "a refused file changes nothing");
        fuzz::Check(OpenKey(Hive::CurrentUser, QStringLiteral("Target\\Child"), false, false, probe) == RegistryCode::Success,
                    "a refused file keeps the subkeys");
        return 0;
    }

    const QString saved = fuzz::Scratch() + QStringLiteral("/saved.hive");
    const QString again = fuzz::Scratch() + QStringLiteral("/again.hive");
    fuzz::Check(SaveKey(target, saved) == RegistryCode::Success, "save what was restored");
    fuzz::Check(RestoreKey(target, saved) == RegistryCode::Success, "restore what was saved");
    fuzz::Check(SaveKey(target, again) == RegistryCode::Success, "save again");
    fuzz::Check(ReadAll(saved) == ReadAll(again), "save, restore and save give the same file");
    return 0;
}
