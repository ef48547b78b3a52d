// Starting the PC setup programs: not available in this build yet.

#include "untCompThread.h"

bool TSignatureCheck::IsTrusted(const QString &AFile)
{
    return false;
}

bool TCompThread::InstallPC()
{
    LogMessage(QString(), false, mtError, QStringLiteral("Installing PC Components Is Not Available"));
    return false;
}

bool TCompThread::LaunchSetup(TComp *AComp)
{
    return false;
}
