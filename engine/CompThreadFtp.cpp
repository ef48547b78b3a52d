// The IBM i installation over FTP: staging the chosen components in library ZELINST and having
// the host restore them.

#include <QFile>

#include "foundation/SafeNames.h"
#include "foundation/ZelUtils.h"
#include "platform/ftp/ftp.h"
#include "engine/untCompThread.h"

namespace {

// PutFile spells this name out in its remote paths, so the two must change together.
const QString kLibrary = QStringLiteral("ZELINST");
// The save file that the closing RSTOBJ reads. A component whose file name is INSTALL is uploaded
// to exactly this place.
const QString kInstallSaveFile = QStringLiteral("ZELINST/INSTALL");
// The TEXT of CRTLIB: at most 50 characters and no apostrophe.
const QString kLibraryText = QStringLiteral("Zelcora installation work library");

QString Flat(const QString &AText)
{
    return RemoveControlChars(AText, true);
}

// Modes other than ASCII and binary become the client's default; for those InstalliSeries creates
// and clears no host file before the upload.
plat::FtpTransferMode ToFtpMode(TipwTFTPTransferModes AMode)
{
    switch (AMode) {
    case tmASCII:
        return plat::FtpTransferMode::Ascii;
    case tmBinary:
        return plat::FtpTransferMode::Binary;
    default:
        return plat::FtpTransferMode::Default;
    }
}

// A time-out or a drop ends the session: logged once, with the command it cut short.
void LogConnectionLost(TCompThread &AThread, const QString &ACommand, const QString &AReason)
{
    AThread.LogMessage(QString(), false, mtError,
                       Format(QStringLiteral("Connection To %s Lost At '%s' [%s]"), {AThread.Host(), ACommand, Flat(AReason)}));
}

} // namespace

// Must run before ConfigureFTP and the session steps, which use FFTP without a null check. The
// handlers capture this worker, so the client must not outlive it. Connection settings are left to
// ConfigureFTP.
void TCompThread::CreateFTP()
{
    FFTP = std::make_unique<plat::FtpClient>();
    // The wizard's cancel ends a running log-on, command or upload at once.
    FFTP->InterruptCheck = [this] { return Terminated(); };
    FFTP->OnTransfer = [this](plat::FtpDirection ADirection, std::int64_t ABytes, int APercent,
                              const QByteArray &AText) {
        FTPTransfer(int(ADirection), ABytes, APercent, QString::fromUtf8(AText));
    };
    FFTP->OnSSLServerAuthentication = [this](const QByteArray &ACertEncoded, const QString &ACertSubject,
                                             const QString &ACertIssuer, const QString &AStatus, bool &AAccept) {
        FTPSSLServerAuthentication(ACertEncoded, ACertSubject, ACertIssuer, AStatus, AAccept);
    };
}

// Each step asks this before it logs its command, so that after a stop or a lost connection the
// log shows no commands that were never sent.
bool TCompThread::CanSend() const
{
    return !Stopped() && FFTP->Connected();
}

// True means only that the client raised no error, not that the host agreed: callers compare the
// reply code as well. AError is filled only from a caught FtpError; when the line is not sent at
// all it stays as it was.
bool TCompThread::SendLine(const QString &ALine, QString *AError)
{
    if (!CanSend())
        return false;
    try {
        FFTP->SendCommand(ALine);
        FFTP->DoEvents();
        return true;
    } catch (const plat::FtpError &e) {
        if (AError)
            *AError = e.Message();
        // An error that leaves the session open is the caller's to report, and a drop after a stop
        // is expected, so neither is logged as a lost connection.
        if (!FFTP->Connected() && !Stopped())
            LogConnectionLost(*this, ALine, e.Message());
        return false;
    }
}

// The result comes from the change of owner alone. The reply to the create command is logged but
// not judged, because the file may remain from an earlier run; the owner change then still
// succeeds on the existing file.
bool TCompThread::CreateFileObject(const QString &AStatus, const QString &ACommand, const QString &AObject)
{
    if (!CanSend())
        return false;
    LogMessage(AStatus, true, mtInformation, ACommand);
    SendLine(QStringLiteral("RCMD ") + ACommand);
    LogLastReply();
    // The reply code is read only after a successful send; otherwise the code of an earlier
    // command could pass for this one's.
    bool ok = SendLine(QStringLiteral("RCMD CHGOBJOWN OBJ(") + AObject + QStringLiteral(") OBJTYPE(*FILE) NEWOWN(QPGMR)")) &&
              FFTP->LastReplyCode() == 250;
    LogLastReply();
    return ok;
}

// Copies the worker's settings into the client. It has to run after CreateFTP and before
// InstalliSeries logs on.
void TCompThread::ConfigureFTP()
{
    FFTP->RemoteHost = FHost;
    FFTP->RemotePort = FPort;
    FFTP->Timeout = FTimeout;
    FFTP->User = FUserName;
    FFTP->Password = FPassword;
    // In passive mode the client opens the data connections too, so the host need not reach back
    // through a firewall on this side.
    FFTP->Passive = true;
    if (FUseSSL) {
        FFTP->SSLEnabled = true;
        FFTP->SSLStartMode = plat::SslStartMode::Automatic;
        FFTP->Config(FIgnoreCertErrors ? QStringLiteral("SSLSecurityFlags=0x80000011")
                                       : QStringLiteral("SSLSecurityFlags=*"));
    } else {
        // Set explicitly, so that a client configured for SSL before goes back to a plain
        // connection.
        FFTP->SSLEnabled = false;
        FFTP->SSLStartMode = plat::SslStartMode::None;
    }
}

// Logs on, sets the naming format, makes the work library, then creates, clears and fills one host
// file per chosen component, and finally restores from the save file. The first component that
// fails ends the run before the restore, so the host never restores from a partly sent set; files
// already sent stay in the library.
bool TCompThread::InstalliSeries()
{
    // After a stop nobody is logged on: the host never sees the user profile and password.
    if (Stopped())
        return false;
    // The work sits in a lambda so that each early return passes through the single disconnect
    // below.
    auto steps = [this]() -> bool {
        LogMessage(QStringLiteral("Connecting To ") + FHost, true, mtInformation,
                   Format(QStringLiteral("Connecting To %s On Port %d As User %s (%d second timeout)"),
                          {FHost, FPort, FUserName, FTimeout}));
        // The wizard may have cancelled while it showed the status above.
        if (Stopped())
            return false;
        try {
            FFTP->Logon();
            LogLastReply();
        } catch (const plat::FtpError &e) {
            LogMessage(QString(), false, mtError, QStringLiteral("Connection To ") + FHost + QStringLiteral(" Failed"));
            LogMessage(QString(), false, mtError, QStringLiteral("Reason: ") + Flat(e.Message()));
            return false;
        }
        LogMessage(QStringLiteral("Connected OK"), false, mtInformation, QString());

        // This path is in the host's slash style, so it is sent before the switch to name format
        // 0.
        if (!ChangeDirectory(QStringLiteral("/qsys.lib"))) {
            LogMessage(QString(), false, mtError, QStringLiteral("Error Changing Directory To '/qsys.lib'"));
            return false;
        }
        // Format 0 is the host's library/file naming, which the remote names built in PutFile,
        // such as ZELINST/INSTALL, depend on.
        if (!SiteCommand(QStringLiteral("NAMEFMT 0"))) {
            LogMessage(QString(), false, mtError, QStringLiteral("Error Setting Naming Format To '0'"));
            return false;
        }
        if (!SiteCommand(QStringLiteral("LISTFMT  0"))) {
            LogMessage(QString(), false, mtError, QStringLiteral("Error Setting List Format To '0'"));
            return false;
        }
        // Not fatal, since the library may be there from an earlier run. If it is really missing,
        // clearing the first save file or physical file in it fails and ends the run.
        if (!CreateLibrary(kLibrary))
            LogMessage(QString(), false, mtInformation, QStringLiteral("Unable To Create Temporary Library"));

        FProgressMax = iSeriesSelected();
        FProgress = 0;
        for (const auto &comp : FCompList) {
            if (comp->SystemType != sysiSeries || !comp->Selected || comp->FileName == QLatin1String("QTEMP"))
                continue;
            // Counted before the work, so with three components the status reads 1 of 3 while the
            // first one is being sent.
            ++FProgress;
            TStatusSync::Go(this, Format(QStringLiteral("Installing IBM® i Component %d of %d"), {FProgress, FProgressMax}),
                            FProgress, FProgressMax, true, FOnProgress);

            // The file name becomes a host object name as well as a local path.
            QString problem;
            const QString localFile = ItemFile(FDownloadPath, *comp, problem);
            // The object name is tested only when ItemFile found no problem, so that its message
            // is not overwritten.
            if (problem.isEmpty() && !IsIBMiObjectName(comp->FileName))
                problem = InvalidNameText(QStringLiteral("File Name"), comp->FileName, comp->Name);
            if (!problem.isEmpty()) {
                LogMessage(QString(), false, mtError, problem);
                return false;
            }
            // Checked before anything is created or cleared, so a missing local file does not
            // empty the host's copy from an earlier run.
            if (!QFile::exists(localFile)) {
                LogMessage(QString(), false, mtError,
                           QStringLiteral("File ") + localFile + QStringLiteral(" For ") + comp->Name +
                               QStringLiteral(" Not Found"));
                return false;
            }

            const QString object = kLibrary + QLatin1Char('/') + comp->FileName;
            // The result of the create call is ignored on purpose of the flow here: an existing
            // file is fine, and the clear that follows decides whether there is an empty file to
            // upload into.
            if (comp->TransferType == tmBinary) {
                CreateSaveFile(object);
                if (!ClearSaveFile(object)) {
                    LogMessage(QString(), false, mtError, QStringLiteral("Error Clearing Save File For ") + comp->Name);
                    return false;
                }
            } else if (comp->TransferType == tmASCII) {
                CreatePhysicalFile(object);
                if (!ClearFile(object)) {
                    LogMessage(QString(), false, mtError, QStringLiteral("Error Clearing File For ") + comp->Name);
                    return false;
                }
            }
            if (!PutFile(localFile, comp->FileName, comp->TransferType)) {
                LogMessage(QString(), false, mtError, QStringLiteral("Error Transferring Save File For ") + comp->Name);
                return false;
            }
        }

        // A restore the host refused leaves nothing installed: the run must not report success.
        bool restored = RestoreObjects(QStringLiteral("*ALL"), kLibrary, QStringLiteral("*SAVF"), QStringLiteral("*ALL"),
                                       kInstallSaveFile, kLibrary);
        // A stop by the user is not reported as a restore error.
        if (!restored && !Stopped())
            LogMessage(QString(), false, mtError, QStringLiteral("Error Restoring Objects From ") + kInstallSaveFile);

        // A failed log-off is logged but does not change the result, which depends on the restore
        // alone.
        try {
            // After a stop or a lost connection nothing more goes to the host.
            if (CanSend())
                FFTP->Logoff();
        } catch (const plat::FtpError &e) {
            LogMessage(QString(), false, mtError, QStringLiteral("Disconnection From ") + FHost + QStringLiteral(" Failed"));
            LogMessage(QString(), false, mtError, Flat(e.Message()));
        }
        // The closing progress call has no text, a full bar and false where the calls during the
        // work pass true.
        FProgress = 0;
        TStatusSync::Go(this, QString(), FProgressMax, FProgressMax, false, FOnProgress);
        return restored;
    };

    const bool ok = steps();
    // A failed installation does not leave the host's session open until the worker is freed.
    if (!ok)
        FFTP->Disconnect();
    return ok;
}

// Fails in two ways: an error raised by the client is logged with its text, while a refusal by the
// host shows only as a code other than 250 and reaches the log through LogLastReply.
bool TCompThread::ChangeDirectory(const QString &ADirectory)
{
    if (!CanSend())
        return false;
    LogMessage(QStringLiteral("Changing Directory To ") + ADirectory, true, mtInformation, QStringLiteral("CWD ") + ADirectory);
    QString error;
    bool ok = SendLine(QStringLiteral("CWD ") + ADirectory, &error);
    if (!ok)
        LogMessage(Format(QStringLiteral("Error Changing Directory To %s"), {ADirectory}), false, mtError, Flat(error));
    ok = ok && FFTP->LastReplyCode() == 250;
    LogLastReply();
    return ok;
}

// The caller leaves out the verb: "NAMEFMT 0" is sent as "SITE NAMEFMT 0". Only a reply of 250
// counts as success.
bool TCompThread::SiteCommand(const QString &ACommand)
{
    if (!CanSend())
        return false;
    const QString text = QStringLiteral("Issuing Command 'SITE ") + ACommand + QLatin1Char('\'');
    LogMessage(text, true, mtInformation, text);
    bool ok = SendLine(QStringLiteral("SITE ") + ACommand) && FFTP->LastReplyCode() == 250;
    LogLastReply();
    return ok;
}

// The result tells whether CRTLIB itself succeeded. The change of owner is tried either way, so a
// library left from an earlier run is handed to QPGMR too, and its outcome is only logged.
bool TCompThread::CreateLibrary(const QString &ALibrary)
{
    if (!CanSend())
        return false;
    const QString command = QStringLiteral("CRTLIB LIB(") + ALibrary + QStringLiteral(") TEXT('") + kLibraryText +
                            QStringLiteral("')");
    LogMessage(QStringLiteral("Creating Library ") + ALibrary, true, mtInformation, command);
    // Judged and logged here, before the next command replaces the last reply.
    bool ok = SendLine(QStringLiteral("RCMD ") + command) && FFTP->LastReplyCode() == 250;
    LogLastReply();
    // Libraries are themselves objects in QSYS, hence QSYS/ZELINST.
    SendLine(QStringLiteral("RCMD CHGOBJOWN OBJ(QSYS/") + ALibrary + QStringLiteral(") OBJTYPE(*LIB) NEWOWN(QPGMR)"));
    LogLastReply();
    return ok;
}

// For INSTALL the command is CRTSAVF FILE(ZELINST/INSTALL). The result is that of
// CreateFileObject, so it speaks of the owner change.
bool TCompThread::CreateSaveFile(const QString &AObject)
{
    return CreateFileObject(QStringLiteral("Creating Save File ") + AObject,
                            QStringLiteral("CRTSAVF FILE(") + AObject + QLatin1Char(')'), AObject);
}

// The counterpart of CreateSaveFile for components sent as text: a physical file with records of
// 256 bytes.
bool TCompThread::CreatePhysicalFile(const QString &AObject)
{
    return CreateFileObject(QStringLiteral("Creating File ") + AObject,
                            QStringLiteral("CRTPF FILE(") + AObject + QStringLiteral(") RCDLEN(256)"), AObject);
}

// The host refuses this for a save file that does not exist, which is how a failed creation comes
// to light.
bool TCompThread::ClearSaveFile(const QString &AObject)
{
    if (!CanSend())
        return false;
    const QString command = QStringLiteral("CLRSAVF FILE(") + AObject + QLatin1Char(')');
    LogMessage(QStringLiteral("Clearing Save File ") + AObject, true, mtInformation, command);
    bool ok = SendLine(QStringLiteral("RCMD ") + command) && FFTP->LastReplyCode() == 250;
    LogLastReply();
    return ok;
}

// CLRPFM empties a member of a physical file and does not work on save files, so the choice
// between this and ClearSaveFile must match the kind created.
bool TCompThread::ClearFile(const QString &AObject)
{
    if (!CanSend())
        return false;
    const QString command = QStringLiteral("CLRPFM FILE(") + AObject + QLatin1Char(')');
    LogMessage(QStringLiteral("Clearing File ") + AObject, true, mtInformation, command);
    bool ok = SendLine(QStringLiteral("RCMD ") + command) && FFTP->LastReplyCode() == 250;
    LogLastReply();
    return ok;
}

// Success means that the upload raised no FtpError; the host's final reply is logged but its code
// is not compared. The file name must already have passed the checks in InstalliSeries, as it goes
// into the remote path unchanged.
bool TCompThread::PutFile(const QString &ALocalFile, const QString &AFileName, TipwTFTPTransferModes AMode)
{
    if (!CanSend())
        return false;
    LogMessage(QStringLiteral("Transferring File ") + ALocalFile, true, mtInformation,
               QStringLiteral("PUT ") + ALocalFile + QStringLiteral(" ZELINST/") + AFileName);
    try {
        // Must precede the upload: a save file has to arrive byte for byte, while ASCII mode lets
        // the host convert the text to its own character set.
        FFTP->ChangeTransferMode(ToFtpMode(AMode));
        FFTP->LocalFile = ALocalFile;
        FFTP->RemoteFile = QStringLiteral("ZELINST/") + AFileName;
        FFTP->Upload();
    } catch (const plat::FtpError &e) {
        // The last reply came before the failure (an upload broken off after the host's "150"
        // leaves that one), so it goes into the log before the error lines.
        LogLastReply();
        LogMessage(QStringLiteral("PUT File ") + ALocalFile, false, mtError, Flat(e.Message()));
        // The lost connection is logged in addition to the error above, and only when the session
        // is really gone and nobody stopped the run.
        if (!FFTP->Connected() && !Stopped())
            LogConnectionLost(*this, QStringLiteral("PUT ") + ALocalFile + QStringLiteral(" ZELINST/") + AFileName,
                              e.Message());
        return false;
    }
    LogLastReply();
    return true;
}

// As called here, it restores all objects saved from ZELINST out of ZELINST/INSTALL, back into
// ZELINST. ASavedLibrary must be the library the objects were saved from, or the host finds
// nothing to restore.
bool TCompThread::RestoreObjects(const QString &AObjects, const QString &ASavedLibrary, const QString &ADevice,
                                 const QString &AObjectType, const QString &ASaveFile, const QString &ARestoreLibrary)
{
    if (!CanSend())
        return false;
    // MBROPT(*ALL) restores the members of files that already exist as well, and ALWOBJDIF(*ALL)
    // accepts differences from objects already there, so repeating an installation is not refused
    // on those grounds.
    const QString command = QStringLiteral("RSTOBJ OBJ(") + AObjects + QStringLiteral(") SAVLIB(") + ASavedLibrary +
                            QStringLiteral(") DEV(") + ADevice + QStringLiteral(") OBJTYPE(") + AObjectType +
                            QStringLiteral(") SAVF(") + ASaveFile + QStringLiteral(") RSTLIB(") + ARestoreLibrary +
                            QStringLiteral(") MBROPT(*ALL) ALWOBJDIF(*ALL)");
    LogMessage(QStringLiteral("Restoring Object ") + ASavedLibrary, true, mtInformation, command);
    // Unlike the other commands, a restore may also answer 300 and count as done; LogLastReply
    // shows that code as a warning.
    bool ok = SendLine(QStringLiteral("RCMD ") + command) &&
              (FFTP->LastReplyCode() == 250 || FFTP->LastReplyCode() == 300);
    // The host's answer to the restore is the one that matters most: always in the log.
    LogLastReply();
    return ok;
}

// Call it right after the command concerned, since the client keeps only its latest reply. Nothing
// is logged when there is none.
void TCompThread::LogLastReply()
{
    const QString reply = FFTP->LastReply();
    if (reply.isEmpty())
        return;
    // A reply without a code is logged as 250.
    const int code = FFTP->LastReplyCode() != 0 ? FFTP->LastReplyCode() : 250;
    // Drops the three digits of the code but keeps what follows, blank included: "250 Done" gives
    // " Done".
    const QString text = reply.mid(3);
    TMessageType kind;
    // So 250 is logged as complete, 300 and 515 as warnings, and 426 as an error. 150 and 550 fall
    // in none of the ranges and become information, so a refusal with 550 shows as an error only
    // through the line its caller adds.
    if (code >= 200 && code <= 299)
        kind = mtComplete;
    else if ((code >= 300 && code <= 399) || code == 515)
        kind = mtWarning;
    else if ((code >= 400 && code <= 514) || (code >= 516 && code <= 549) || (code >= 551 && code <= 999))
        kind = mtError;
    else
        kind = mtInformation;
    LogMessage(text, false, kind, QString::number(code) + QLatin1Char(' ') + text);
}

// Shows the upload's percentage on a scale of 100; the empty text carries no new status message.
void TCompThread::FTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText)
{
    TStatusSync::Go(this, QString(), APercentDone, 100, true, FOnProgress);
}

// AAccept is read but not changed, so the client's own verdict on the certificate stands; a
// rejection leaves its status text in the log.
void TCompThread::FTPSSLServerAuthentication(const QByteArray &ACertEncoded, const QString &ACertSubject,
                                             const QString &ACertIssuer, const QString &AStatus, bool &AAccept)
{
    if (!AAccept)
        LogMessage(QString(), false, mtError, AStatus);
}
