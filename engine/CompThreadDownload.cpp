// Downloads over HTTP: not available in this build yet.

#include "untCompThread.h"

bool TCompThread::DownloadSetupFiles()
{
    LogMessage(QString(), false, mtError, QStringLiteral("Downloading Files Is Not Available"));
    return false;
}

bool TCompThread::FilesDownloaded()
{
    return false;
}

bool TCompThread::FetchFile(const QString &AURL, const QString &AFolder, const QString &AFileName,
                            const QString &ALocalFolder)
{
    LogMessage(QString(), false, mtError, QStringLiteral("Downloading Files Is Not Available"));
    return false;
}

void TCompThread::HTTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText)
{
}

void TCompThread::HTTPEndTransfer(int ADirection) {}

void TCompThread::HTTPError(int AErrorCode, const QString &ADescription) {}

void TCompThread::StopDownload() {}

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
