// Starting the setup programs of the chosen PC components, one after another.

#include "engine/untCompThread.h"

#include <QFileInfo>

#include "platform/trust/trust.h"

namespace {

// The reference of the PC component whose setup runs before all others (exact case).
const QString kFirstSetupReference = QStringLiteral("FLEETVIEW");

bool IsSelectedPC(const TComp &AComp)
{
    return AComp.SystemType == sysPC && AComp.Selected;
}

} // namespace

bool TSignatureCheck::IsTrusted(const QString &AFile)
{
    return plat::VerifyProgramSignature(AFile) == plat::TrustVerdict::Trusted;
}

bool TCompThread::InstallPC()
{
    FProgressMax = PCSelected();
    FProgress = 0;
    for (const auto &comp : FCompList) {
        if (IsSelectedPC(*comp) && comp->Reference == kFirstSetupReference) {
            if (!LaunchSetup(comp.get()))
                return false;
            break;
        }
    }
    for (const auto &comp : FCompList) {
        if (IsSelectedPC(*comp) && comp->Reference != kFirstSetupReference && !LaunchSetup(comp.get()))
            return false;
    }
    FProgress = 0;
    TStatusSync::Go(this, QString(), FProgressMax, FProgressMax, false, FOnProgress);
    return true;
}

bool TCompThread::LaunchSetup(TComp *AComp)
{
    if (Stopped())
        return false;
    ++FProgress;
    QString problem;
    const QString setupFile = ItemFile(FDownloadPath, *AComp, problem);
    if (setupFile.isEmpty()) {
        LogMessage(QString(), false, mtError, problem);
        return false;
    }
    if (!QFileInfo(setupFile).isFile()) {
        LogMessage(QString(), false, mtError,
                   Format(QStringLiteral("Setup File For %s Not Found [%s]"), {AComp->Name, setupFile}));
        return false;
    }
    // This run could not download the program: the file there is an earlier copy, which stays as
    // it was but is not started.
    if (DownloadFailed(AComp)) {
        LogMessage(QString(), false, mtError,
                   Format(QStringLiteral("Setup File For %s Not Downloaded, Earlier Copy Kept But Not Used [%s]"),
                          {AComp->Name, setupFile}));
        return false;
    }

    LogMessage(Format(QStringLiteral("Launching Setup For %s"), {AComp->Name}), true, mtInformation,
               QStringLiteral("Launching Setup For ") + AComp->Name);
    TStatusSync::Go(this, Format(QStringLiteral("Installing PC Component %d of %d"), {FProgress, FProgressMax}),
                    FProgress, FProgressMax, true, FOnProgress);

    // A program fetched from the web starts only with a trusted signature; local and disc
    // distributions are trusted as they stand.
    const bool downloaded = FDownloadFiles && !FCDBrowser;
    const THandle process = !downloaded || FSignatureCheck->IsTrusted(setupFile) ? FLauncher->Start(setupFile) : 0;
    if (!process) {
        LogMessage(QString(), false, mtError, QStringLiteral("Error Launching Setup For ") + AComp->Name);
        return false;
    }
    LogMessage(QString(), false, mtComplete, QStringLiteral("Setup For ") + AComp->Name + QStringLiteral(" Launched OK"));

    // The exit code does not decide anything; it is logged so that a failed setup shows.
    int exitCode = 0;
    FSetupRunning = true;
    const bool ended = FLauncher->WaitAndClose(process, exitCode);
    FSetupRunning = false;
    if (ended)
        LogMessage(QString(), false, mtInformation,
                   Format(QStringLiteral("Setup For %s Ended With Exit Code %d"), {AComp->Name, exitCode}));
    return true;
}
