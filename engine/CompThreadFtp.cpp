// The IBM i installation over FTP: not available in this build yet.

#include "untCompThread.h"

namespace {

bool NotAvailable(TCompThread *AThread)
{
    AThread->LogMessage(QString(), false, mtError, QStringLiteral("Installing On IBM i Is Not Available"));
    return false;
}

} // namespace

void TCompThread::ConfigureFTP() {}

bool TCompThread::InstalliSeries()
{
    return NotAvailable(this);
}

bool TCompThread::ChangeDirectory(const QString &ADirectory)
{
    return NotAvailable(this);
}

bool TCompThread::SiteCommand(const QString &ACommand)
{
    return NotAvailable(this);
}

bool TCompThread::CreateLibrary(const QString &ALibrary)
{
    return NotAvailable(this);
}

bool TCompThread::CreateSaveFile(const QString &AObject)
{
    return NotAvailable(this);
}

bool TCompThread::CreatePhysicalFile(const QString &AObject)
{
    return NotAvailable(this);
}

bool TCompThread::ClearSaveFile(const QString &AObject)
{
    return NotAvailable(this);
}

bool TCompThread::ClearFile(const QString &AObject)
{
    return NotAvailable(this);
}

bool TCompThread::PutFile(const QString &ALocalFile, const QString &AFileName, TipwTFTPTransferModes AMode)
{
    return NotAvailable(this);
}

bool TCompThread::RestoreObjects(const QString &AObjects, const QString &ASavedLibrary, const QString &ADevice,
                                 const QString &AObjectType, const QString &ASaveFile, const QString &ARestoreLibrary)
{
    return NotAvailable(this);
}

void TCompThread::LogLastReply() {}

void TCompThread::FTPTransfer(int ADirection, std::int64_t ABytesTransferred, int APercentDone, const QString &AText) {}

void TCompThread::FTPSSLServerAuthentication(const QByteArray &ACertEncoded, const QString &ACertSubject,
                                             const QString &ACertIssuer, const QString &AStatus, bool &AAccept)
{
}
