// Downloads over HTTP: the archives of IBM i components, the PC setup programs, and the manuals
// and readme files that have a web source.

#include "engine/untCompThread.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/SafeNames.h"
#include "foundation/ZelUtils.h"
#include "platform/error/error.h"
#include "platform/recentdocs/recentdocs.h"

namespace {

const QString kAskAgain = QStringLiteral(
    "The Required Setup Files Have Previously Been Downloaded. Do You Want To Download These Files Again?");
const QString kDownloadingFile = QStringLiteral("Downloading File %d of %d");
const QString kErrorDownloading = QStringLiteral("Error Downloading %s");
const QString kDownloadedOK = QStringLiteral("%s Downloaded OK To %s");
const QString kErrorDownloadingDetail = QStringLiteral("Error Downloading %s [%d: %s]");

// A local folder without its trailing separator; the root keeps its only one.
QString WithoutTrailingSeparator(const QString &AFolder)
{
    QString folder = AFolder;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString LocalPath(const QString &AFolder, const QString &AName)
{
    return WithoutTrailingSeparator(AFolder) + QLatin1Char('/') + AName;
}

// Percent-encodes what would end or break the path of an address ("#", "?", control characters)
// and every non-ASCII character as UTF-8. Blanks are left to EncodeSpaces, "/" and "%" as they
// are, so that folders and names already encoded stay as they are.
QString EncodePathPart(const QString &AText)
{
    QString result;
    for (const unsigned char c : AText.toUtf8()) {
        if (c < 0x20 || c >= 0x7F || c == '#' || c == '?')
            result += QLatin1Char('%') + QString::number(uint(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            result += QLatin1Char(char(c));
    }
    return result;
}

// The address of the running or latest download as the log shows it: as the HTTP layer read it,
// without the user part.
QString AddressForLog(const plat::HttpClient &AHTTP)
{
    const QString address = AHTTP.URLForLog();
    return address.isEmpty() ? QStringLiteral("(unreadable address)") : address;
}

} // namespace

std::unique_ptr<plat::HttpClient> TCompThread::CreateHTTP()
{
    auto http = std::make_unique<plat::HttpClient>();
    http->OnTransfer = [this](plat::HttpDirection ADirection, std::int64_t ABytes, int APercent) {
        HTTPTransfer(int(ADirection), ABytes, APercent, QString());
    };
    http->OnEndTransfer = [this](plat::HttpDirection ADirection) { HTTPEndTransfer(int(ADirection)); };
    http->OnError = [this](plat::HttpFailure, int AStatus, const QString &ADescription) {
        HTTPError(AStatus, ADescription);
    };
    // A worker terminated without StopDownload (the wizard closing) must not wait for the end
    // of a long download either.
    http->InterruptCheck = [this] { return Terminated(); };
    return http;
}

bool TCompThread::FilesDownloaded()
{
    for (const auto &comp : FCompList) {
        if (!comp->Selected)
            continue;
        QString file;
        switch (comp->SystemType) {
        case sysiSeries:
            file = comp->FileName + QStringLiteral(".zip");
            break;
        case sysPC:
        case sysManual:
        case sysReadMe:
            file = comp->FileName;
            break;
        default:
            continue;
        }
        const QString folder = comp->SystemType == sysManual   ? FManualPath
                               : comp->SystemType == sysReadMe ? FReadMePath
                                                               : FDownloadPath;
        // A name that may not join a folder is never fetched, so it is never present either.
        if (!IsSafeFileName(file) || !QFileInfo::exists(LocalPath(folder, file)))
            return false;
    }
    return true;
}

bool TCompThread::DownloadSetupFiles()
{
    FFailedDownloads.clear();
    const bool download = !FilesDownloaded() || FQuestion->Ask(kAskAgain);
    const int total = iSeriesSelected() + PCSelected() + ManualSelected() + ReadmeSelected();
    if (!download) {
        for (int i = 0; i < total; ++i)
            LogMessage(QString(), true, mtInformation, QString());
        return true;
    }
    if (total == 0)
        return true;

    try {
        if (FDownloadPath.isEmpty())
            throw Exception(QStringLiteral("Unable to create directory"));
        if (!QDir(FDownloadPath).exists())
            QDir().mkpath(FDownloadPath);
        FHTTP->SetAccept(QStringLiteral("*/*"));

        int n = 0;
        for (const auto &comp : FCompList) {
            if (Stopped() || !comp->Selected)
                continue;
            switch (comp->SystemType) {
            case sysiSeries:
            case sysPC:
                LogMessage(Format(kDownloadingFile, {++n, total}), true, mtInformation, QString());
                // A setup program is started once its signature is trusted, so it must be runnable.
                FHTTP->SetLocalFileExecutable(comp->SystemType == sysPC);
                if (!FetchFile(FWebData.URL(), FWebData.FolderFile(),
                               comp->SystemType == sysiSeries ? comp->FileName + QStringLiteral(".zip") : comp->FileName,
                               FDownloadPath))
                    FFailedDownloads.insert(comp.get());
                break;
            case sysManual:
            case sysReadMe: {
                const QString &folder = comp->SystemType == sysManual ? FManualPath : FReadMePath;
                if (folder.isEmpty() || comp->Reference.isEmpty())
                    break;
                LogMessage(Format(kDownloadingFile, {++n, total}), false, mtInformation, QString());
                FHTTP->SetLocalFileExecutable(false);
                if (FetchFile(FWebData.URL(), FWebData.FolderManual(), comp->FileName, folder))
                    plat::AddToRecentDocuments(LocalPath(folder, comp->FileName));
                break;
            }
            default:
                break;
            }
        }
        return true;
    } catch (...) {
        LogFailure(plat::CurrentExceptionText());
        return false;
    }
}

bool TCompThread::FetchFile(const QString &AURL, const QString &AFolder, const QString &AFileName,
                            const QString &ALocalFolder)
{
    // Only the trailing separator goes: the leading one makes the folder absolute.
    const QString localFolder = WithoutTrailingSeparator(ALocalFolder);
    FFile = StripSlashes(AFileName);
    if (Stopped())
        return false;
    try {
        LogMessage(QString(), false, mtInformation, QStringLiteral("GET ") + FFile);
        if (!IsSafeFileName(FFile))
            throw Exception(InvalidNameText(QStringLiteral("File Name"), FFile, FFile));
        // A copy already there stays until a complete new one takes its place.
        FHTTP->SetLocalFile(LocalPath(localFolder, FFile));
        FHTTP->Get(EncodeSpaces(AURL + QLatin1Char('/') + EncodePathPart(StripSlashes(AFolder)) + QLatin1Char('/') +
                                EncodePathPart(FFile)));
        return true;
    } catch (...) {
        LogMessage(Format(kErrorDownloading, {FFile}), false, mtError, RemoveControlChars(plat::CurrentExceptionText()));
        return false;
    }
}

bool TCompThread::DownloadFailed(const TComp *AComp) const
{
    return FFailedDownloads.count(AComp) != 0;
}

void TCompThread::HTTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText)
{
    TStatusSync::Go(this, FFile, APercentDone, 100, true, FOnProgress);
}

void TCompThread::HTTPEndTransfer(int ADirection)
{
    LogMessage(QString(), false, mtInformation,
               Format(kDownloadedOK, {AddressForLog(*FHTTP), FHTTP->LocalFile()}));
}

void TCompThread::HTTPError(int AErrorCode, const QString &ADescription)
{
    LogMessage(QString(), false, mtError,
               Format(kErrorDownloadingDetail,
                      {AddressForLog(*FHTTP), AErrorCode, ADescription}));
}

void TCompThread::StopDownload()
{
    if (!FActive)
        return;
    try {
        FHTTP->Interrupt();
    } catch (...) {
    }
}

QString StripSlashes(const QString &AText)
{
    QString result = AText;
    if (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString EncodeSpaces(const QString &AText)
{
    QString result = AText;
    return result.replace(QLatin1Char(' '), QStringLiteral("%20"));
}
