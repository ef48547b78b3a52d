#pragma once

// Privileges of the process in the manner of an access token: a privilege is either held or
// not, and a held one is enabled or disabled. The backup and restore privileges are held only
// when the process runs as root, unless a test says otherwise; all start disabled.

#include <QString>

namespace plat {

inline const QString BackupPrivilegeName = QStringLiteral("SeBackupPrivilege");
inline const QString RestorePrivilegeName = QStringLiteral("SeRestorePrivilege");

// Enables or disables a privilege. 0 on success; RegistryCode::NoSuchPrivilege for an unknown
// name; RegistryCode::NotAllAssigned when the process does not hold it.
int AdjustPrivilege(const QString &AName, bool AEnable);

bool PrivilegeEnabled(const QString &AName);

// Tests: whether the process holds the privilege (a privilege taken away is also disabled).
void SetPrivilegeHeld(const QString &AName, bool AHeld);

} // namespace plat
