#pragma once

// Points both registry hives at files in a fresh temporary folder while it lives.

#include <QTemporaryDir>

#include "platform/registry/registrystore.h"

namespace ztest {

class TemporaryRegistry {
public:
    TemporaryRegistry()
    {
        plat::SetHiveFile(plat::Hive::CurrentUser, FDir.filePath(QStringLiteral("user.db")));
        plat::SetHiveFile(plat::Hive::LocalMachine, FDir.filePath(QStringLiteral("machine.db")));
    }
    ~TemporaryRegistry()
    {
        plat::SetHiveFile(plat::Hive::CurrentUser, QString());
        plat::SetHiveFile(plat::Hive::LocalMachine, QString());
    }
    TemporaryRegistry(const TemporaryRegistry &) = delete;
    TemporaryRegistry &operator=(const TemporaryRegistry &) = delete;

    QString FilePath(const QString &AName) const { return FDir.filePath(AName); }

private:
    QTemporaryDir FDir;
};

} // namespace ztest
