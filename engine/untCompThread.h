#pragma once

// The installation worker: owns the catalogue read from "Setup.ini", the settings of the run and
// the log, and performs the installation on its own thread, reporting status, progress and the
// end to the main thread.
//
// The steps of Run live in their own sources: CompThreadDownload.cpp (HTTP downloads),
// CompThreadExtract.cpp (folders, copies, extraction), CompThreadFtp.cpp (IBM i installation)
// and CompThreadLaunch.cpp (PC setups).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "foundation/SysUtils.h"
#include "platform/http/http.h"
#include "platform/thread/thread.h"
#include "platform/zip/ziparchive.h"
#include "engine/untComp.h"
#include "foundation/untMessageTypeNames.h"
#include "engine/CompThreadSettings.h"
#include "engine/untWorkerServices.h"

class TCompThread;
namespace plat {
class FtpClient;
}

using TOnStatus = std::function<void(const QString &AText, bool AProgress)>;
using TOnProgress = std::function<void(const QString &AText, int APosition, int APositionMax, bool AVisible)>;
using TOnFinished = std::function<void(bool AOK)>;
using TOnLaunch = std::function<void(const QString &AFile)>;

// One status or progress report, run on the main thread while the worker waits.
class TStatusSync : public plat::Synchronizer {
public:
    QString FText;
    bool FProgress = false;
    int FPosition = 0;
    int FPositionMax = 0;
    bool FVisible = false;
    TOnStatus FOnStatus;
    TOnProgress FOnProgress;

    // Progress report.
    static void Go(TCompThread *AThread, const QString &AText, int APosition, int APositionMax, bool AVisible,
                   const TOnProgress &AOnProgress);
    // Status report.
    static void Go(TCompThread *AThread, const QString &AText, bool AProgress, const TOnStatus &AOnStatus);

protected:
    void DoSynchronize() override;
};

// The end report of a run.
class TFinishedSync : public plat::Synchronizer {
public:
    bool FOK = false;
    TOnFinished FOnFinished;

    static void Go(TCompThread *AThread, bool AOK, const TOnFinished &AOnFinished);

protected:
    void DoSynchronize() override;
};

// Identifiers of the worker's words in the program's string table.
enum : int {
    rsSetupComplete = 2101,
    rsCommonReference,
};

// The settings from "Setup.ini" and the catalogue (with AddComp, CompCount, CompList) come from
// TCompThreadSettings.
class TCompThread : public plat::Thread, public TCompThreadSettings {
public:
    // APath: the program folder, ending with a path delimiter. Reads its "Setup.ini".
    explicit TCompThread(const QString &APath);
    ~TCompThread() override;

    // Catalogue.
    TComp *GetComp(int Index) const; // raises EArgumentOutOfRangeException
    TComp *Comps(int Index) const { return GetComp(Index); }
    int IndexOfComp(const TComp *Value) const;
    int IndexOfName(const QString &Value) const;
    // Removes the first item with the name of Value (any case) without freeing it and hands it
    // back (null when none was found); AIndex receives its former index, or -1.
    [[nodiscard]] std::unique_ptr<TComp> DeleteComp(const TComp *Value, int *AIndex = nullptr);
    void Clear();
    void SelectCommoniSeries();

    // The n-th item of one kind (from 0), or null.
    TComp *GetiSeriesComp(int Index) const { return NthOfKind(sysiSeries, Index); }
    TComp *GetPCComp(int Index) const { return NthOfKind(sysPC, Index); }
    TComp *GetManualComp(int Index) const { return NthOfKind(sysManual, Index); }
    TComp *GetReadmeComp(int Index) const { return NthOfKind(sysReadMe, Index); }
    TComp *GetSuiteComp(int Index) const { return NthOfKind(sysSuite, Index); }
    TComp *iSeriesComp(int Index) const { return GetiSeriesComp(Index); }
    TComp *PCComps(int Index) const { return GetPCComp(Index); }
    TComp *ManualComp(int Index) const { return GetManualComp(Index); }
    TComp *ReadmeComp(int Index) const { return GetReadmeComp(Index); }
    TComp *SuiteComp(int Index) const { return GetSuiteComp(Index); }

    int iSeriesCount() const { return CountOfKind(sysiSeries, false); }
    int iSeriesSelected() const { return CountOfKind(sysiSeries, true); }
    int PCCount() const { return CountOfKind(sysPC, false); }
    int PCSelected() const { return CountOfKind(sysPC, true); }
    int ManualCount() const { return CountOfKind(sysManual, false); }
    int ManualSelected() const { return CountOfKind(sysManual, true); }
    int ReadMeCount() const { return CountOfKind(sysReadMe, false); }
    int ReadmeSelected() const { return CountOfKind(sysReadMe, true); }
    int GetSuiteCount() const { return CountOfKind(sysSuite, false); }
    int SuiteCount() const { return GetSuiteCount(); }
    int SuiteSelected() const { return CountOfKind(sysSuite, true); }

    // The number of overall steps the wizard gives its progress bar before the start.
    int ProgressMax() const;

    // Settings, written by the wizard before Start.
    const QString &Host() const { return FHost; }
    void SetHost(const QString &AValue) { FHost = AValue; }
    const QString &UserName() const { return FUserName; }
    void SetUserName(const QString &AValue) { FUserName = AValue; }
    const QString &Password() const { return FPassword; }
    void SetPassword(const QString &AValue) { FPassword = AValue; }
    const QString &ManualPath() const { return FManualPath; }
    void SetManualPath(const QString &AValue) { FManualPath = AValue; }
    const QString &ReadMePath() const { return FReadMePath; }
    void SetReadMePath(const QString &AValue) { FReadMePath = AValue; }
    const QString &DownloadPath() const { return FDownloadPath; }
    void SetDownloadPath(const QString &AValue) { FDownloadPath = AValue; }
    bool CopyReadmeFile() const { return FCopyReadmeFile; }
    void SetCopyReadmeFile(bool AValue) { FCopyReadmeFile = AValue; }
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int AValue) { FTimeout = AValue; }
    bool UseSSL() const { return FUseSSL; }
    void SetUseSSL(bool AValue) { FUseSSL = AValue; }
    bool IgnoreCertErrors() const { return FIgnoreCertErrors; }
    void SetIgnoreCertErrors(bool AValue) { FIgnoreCertErrors = AValue; }

    // True while Run executes; read by the main thread.
    bool Active() const { return FActive; }
    // True while the worker waits for a PC setup program that it started; read by the main thread.
    bool SetupRunning() const { return FSetupRunning; }
    // True once the run has done its last step and says "Setup Complete"; its end report follows
    // unless the worker is stopped before. Read by the main thread.
    bool Completed() const { return FCompleted; }
    // The log lines; read by the main thread inside the end report or after the run.
    const QStringList &Log() const { return FLog; }
    // The files that this run's extraction put in the download folder: the file of each IBM i
    // item whose archive was extracted and held it at its top, by its full path. Read by the
    // main thread after the run.
    const QStringList &ExtractedFiles() const { return FExtractedFiles; }

    // Events, called on the main thread.
    const TOnStatus &OnStatus() const { return FOnStatus; }
    void SetOnStatus(TOnStatus AValue) { FOnStatus = std::move(AValue); }
    const TOnProgress &OnProgress() const { return FOnProgress; }
    void SetOnProgress(TOnProgress AValue) { FOnProgress = std::move(AValue); }
    const TOnFinished &OnFinished() const { return FOnFinished; }
    void SetOnFinished(TOnFinished AValue) { FOnFinished = std::move(AValue); }
    const TOnLaunch &OnLaunch() const { return FOnLaunch; }
    void SetOnLaunch(TOnLaunch AValue) { FOnLaunch = std::move(AValue); }

    // The wizard's cancel hook: interrupts a running download. Main thread.
    void StopDownload();

    // Services; replaced by tests before Start.
    void SetLauncher(std::unique_ptr<TProcessLauncher> AValue) { FLauncher = std::move(AValue); }
    void SetSignatureCheck(std::unique_ptr<TSignatureCheck> AValue) { FSignatureCheck = std::move(AValue); }
    void SetQuestion(std::unique_ptr<TQuestion> AValue) { FQuestion = std::move(AValue); }
    void SetClock(std::unique_ptr<TWorkerClock> AValue) { FClock = std::move(AValue); }
    void SetLogFormat(const TLogFormatSettings &AValue) { FLogFormat = AValue; }

    // The one message for a name from "Setup.ini" that a step refuses to use: what it is
    // ("File Name", "Folder"), its value and the item's name.
    static QString InvalidNameText(const QString &AWhat, const QString &AValue, const QString &AItem);

    // A log line (when ALogText is not empty) and a status report (when AStatus is not empty or
    // AStep is set).
    void LogMessage(const QString &AStatus, bool AStep, TMessageType AType, const QString &ALogText);

    // Steps of Run, each in the source of its group (see the head of this file).

    // HTTP downloads.
    bool DownloadSetupFiles();
    bool FilesDownloaded();
    bool FetchFile(const QString &AURL, const QString &AFolder, const QString &AFileName, const QString &ALocalFolder);
    void HTTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText);
    void HTTPEndTransfer(int ADirection);
    void HTTPError(int AErrorCode, const QString &ADescription);
    // Whether this run's download of the item's file failed: a file of that name in the download
    // folder is then a copy from before, which is kept but not installed.
    bool DownloadFailed(const TComp *AComp) const;

    // Folders, copies and extraction.
    void PrepareDestinationPaths();
    void CopyManualsAndReadmes();
    bool ExtractFiles();

    // IBM i installation over FTP. ConfigureFTP makes the connection settings just before
    // InstalliSeries.
    void ConfigureFTP();
    bool InstalliSeries();
    bool ChangeDirectory(const QString &ADirectory);
    bool SiteCommand(const QString &ACommand);
    bool CreateLibrary(const QString &ALibrary);
    bool CreateSaveFile(const QString &AObject);
    bool CreatePhysicalFile(const QString &AObject);
    bool ClearSaveFile(const QString &AObject);
    bool ClearFile(const QString &AObject);
    bool PutFile(const QString &ALocalFile, const QString &AFileName, TipwTFTPTransferModes AMode);
    bool RestoreObjects(const QString &AObjects, const QString &ASavedLibrary, const QString &ADevice,
                        const QString &AObjectType, const QString &ASaveFile, const QString &ARestoreLibrary);
    void LogLastReply();
    void FTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText);
    void FTPSSLServerAuthentication(const QByteArray &ACertEncoded, const QString &ACertSubject,
                                    const QString &ACertIssuer, const QString &AStatus, bool &AAccept);

    // PC setups.
    bool InstallPC();

protected:
    void Run() override;

private:
    TComp *NthOfKind(TSystemType AKind, int AIndex) const;
    int CountOfKind(TSystemType AKind, bool ASelectedOnly) const;
    void LogFailure(const QString &AMessage);
    bool LaunchSetup(TComp *AComp);
    // The local file of an item below AFolder: inside the item's sub-folder on a disc browser,
    // where "\" and "/" both separate the sub-folder's parts. Empty, with the message in
    // AProblem, when the file name or the sub-folder would lead out of AFolder.
    QString ItemFile(const QString &AFolder, const TComp &AComp, QString &AProblem) const;
    bool CopyDocument(const TComp *AComp, const QString &AFolder);
    void LogExtractError(const TComp *AComp, const QString &AMessage);
    void ExtractNotice(plat::ZipNotice ANotice, const QString &AFolder);
    std::unique_ptr<plat::HttpClient> CreateHTTP();
    void CreateFTP();
    // Commands go to the host only while the worker is not stopped and the session lasts.
    bool CanSend() const;
    // Sends one command line; false when nothing was sent or the client raised (its message in
    // AError). A time-out or a drop is logged once, naming the line.
    bool SendLine(const QString &ALine, QString *AError = nullptr);
    // Creates a file with ACommand (its outcome only logged) and gives it to QPGMR; true when
    // the change of owner succeeded.
    bool CreateFileObject(const QString &AStatus, const QString &ACommand, const QString &AObject);

    QStringList FLog;
    QStringList FExtractedFiles;
    TOnLaunch FOnLaunch;
    TOnStatus FOnStatus;
    TOnFinished FOnFinished;
    QString FHost;
    QString FUserName;
    QString FPassword; // held only in memory, never logged
    QString FManualPath;
    QString FReadMePath;
    QString FDownloadPath;
    QString FFile;
    int FProgress = 0;
    int FProgressMax = 0;
    TOnProgress FOnProgress;
    QString FProgramPath;
    bool FCopyReadmeFile = false;
    int FPort = 21;
    int FTimeout = 60;
    bool FUseSSL = false;
    bool FIgnoreCertErrors = false;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FSetupRunning{false};
    std::atomic<bool> FCompleted{false};
    std::unique_ptr<plat::HttpClient> FHTTP = CreateHTTP();
    std::unique_ptr<plat::FtpClient> FFTP;
    // The IBM i and PC items of this run whose download failed.
    std::set<const TComp *> FFailedDownloads;

    std::unique_ptr<TProcessLauncher> FLauncher;
    std::unique_ptr<TSignatureCheck> FSignatureCheck;
    std::unique_ptr<TQuestion> FQuestion;
    std::unique_ptr<TWorkerClock> FClock;
    TLogFormatSettings FLogFormat;
};

// One leading and one trailing "/" removed.
QString StripSlashes(const QString &AText);
// Every blank replaced by "%20".
QString EncodeSpaces(const QString &AText);
