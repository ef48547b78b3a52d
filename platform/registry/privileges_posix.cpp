/*
 * Keeps a held and an enabled flag for two privileges in one table shared by the process. Names
 * are lowered before each lookup, so their case does not matter, and gLock covers every access.
 */
#include "platform/registry/privileges.h"

#include <map>
#include <mutex>

#include <unistd.h>

#include "platform/registry/registrystore.h"

namespace plat {

namespace {

struct PrivilegeState {
    bool Held = false;
    bool Enabled = false;
};

std::mutex gLock;

std::map<QString, PrivilegeState> &Privileges()
{
    // Built on first use: root is judged at that moment, and a later change of user does not alter
    // it.
    static std::map<QString, PrivilegeState> privileges = [] {
        const bool root = geteuid() == 0;
        return std::map<QString, PrivilegeState>{
            {BackupPrivilegeName.toLower(), {root, false}},
            {RestorePrivilegeName.toLower(), {root, false}},
        };
    }();
    return privileges;
}

} // namespace

int AdjustPrivilege(const QString &AName, bool AEnable)
{
    std::lock_guard lock(gLock);
    auto it = Privileges().find(AName.toLower());
    if (it == Privileges().end())
        return RegistryCode::NoSuchPrivilege;
    if (!it->second.Held)
        return RegistryCode::NotAllAssigned;
    it->second.Enabled = AEnable;
    return RegistryCode::Success;
}

bool PrivilegeEnabled(const QString &AName)
{
    std::lock_guard lock(gLock);
    auto it = Privileges().find(AName.toLower());
    return it != Privileges().end() && it->second.Held && it->second.Enabled;
}

// An unknown name is ignored. A privilege taken away and given back is held but disabled until
// AdjustPrivilege enables it again.
void SetPrivilegeHeld(const QString &AName, bool AHeld)
{
    std::lock_guard lock(gLock);
    auto it = Privileges().find(AName.toLower());
    if (it == Privileges().end())
        return;
    it->second.Held = AHeld;
    if (!AHeld)
        it->second.Enabled = false;
}

} // namespace plat
