// Destination folders of manuals and readme files, their copies from the program's folder, and
// the extraction of the downloaded IBM i archives into the download folder.

#include <QDir>
#include <QFileInfo>

#include "foundation/SafeNames.h"
#include "foundation/ZelUtils.h"
#include "platform/filecopy/filecopy.h"
#include "platform/recentdocs/recentdocs.h"
#include "engine/untCompThread.h"
#include "platform/zip/ziparchive.h"

namespace {

// Leading and trailing blanks and control characters removed.
QString TrimBlanks(const QString &AText)
{
    int first = 0;
    int last = AText.size();
    while (first < last && AText[first].unicode() <= 0x20)
        ++first;
    while (last > first && AText[last - 1].unicode() <= 0x20)
        --last;
    return AText.mid(first, last - first);
}

// The chosen folder tidied and made; empty when nothing of its kind is selected. A folder that
// cannot be made is not an error here: the copies into it fail one by one.
QString PrepareFolder(int ASelected, const QString &AFolder, const QString &AErrorFormat)
{
    if (ASelected <= 0 || AFolder.isEmpty())
        return QString();
    QString folder = TrimBlanks(AFolder);
    // The root folder keeps its only separator.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty())
        throw Exception(Format(AErrorFormat, {folder, QStringLiteral("Unable to create directory")}));
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return folder;
}

} // namespace

void TCompThread::PrepareDestinationPaths()
{
    FManualPath = PrepareFolder(ManualSelected(), FManualPath,
                                QStringLiteral("Unable To Create Manual Destination Path \"%s\" [%s]"));
    FReadMePath = PrepareFolder(ReadmeSelected(), FReadMePath,
                                QStringLiteral("Unable To Create Readme Destination Path \"%s\" [%s]"));
}

// Copies one document from the program's folder. The old copy is replaced only by a complete
// new one: a missing or unreadable source leaves it in place.
bool TCompThread::CopyDocument(const TComp *AComp, const QString &AFolder)
{
    if (!IsSafeFileName(AComp->FileName)) {
        LogMessage(QString(), false, mtError, InvalidNameText(QStringLiteral("File Name"), AComp->FileName, AComp->Name));
        return false;
    }
    const QString source = FProgramPath + AComp->FileName;
    const QString destination = AFolder + QLatin1Char('/') + AComp->FileName;
    QString error;
    const auto stop = [this] { return Terminated(); };
    if (!plat::IsSameFile(source, destination) && !plat::CopyFileReplacing(source, destination, error, stop)) {
        // A cancel in the middle of a copy leaves the old copy and says nothing more.
        if (Terminated())
            return false;
        LogMessage(QString(), false, mtError, Format(QStringLiteral("Cannot Copy '%s' [%s]"), {source, error}));
        return false;
    }
    plat::AddToRecentDocuments(destination);
    return true;
}

void TCompThread::CopyManualsAndReadmes()
{
    const struct {
        TSystemType Type;
        const QString &Folder;
        QString Copied;
        QString Failed;
    } kinds[] = {
        {sysManual, FManualPath, QStringLiteral("Manual \"%s\" Copied To '%s' OK"),
         QStringLiteral("Error Copying Manual '%s' To '%s'")},
        {sysReadMe, FReadMePath, QStringLiteral("Readme File \"%s\" Copied To '%s' OK"),
         QStringLiteral("Error Copying Readme File '%s' To '%s'")},
    };
    LogMessage(QStringLiteral("Copying Manuals And Readme Files"), false, mtInformation, QString());
    for (const auto &item : FCompList) {
        // A cancel ends the copies between two documents, and the cancelled run logs nothing
        // more (Terminated: the step may also run on a worker that was never started).
        if (Terminated())
            return;
        const TComp *comp = item.get();
        for (const auto &kind : kinds) {
            // A document with a reference in a download distribution was downloaded instead.
            if (comp->SystemType != kind.Type || !comp->Selected || kind.Folder.isEmpty()
                || (!comp->Reference.isEmpty() && FDownloadFiles))
                continue;
            const bool copied = CopyDocument(comp, kind.Folder);
            if (!copied && Terminated())
                return;
            LogMessage(QString(), false, copied ? mtComplete : mtError,
                       Format(copied ? kind.Copied : kind.Failed, {comp->FileName, kind.Folder}));
        }
    }
}

bool TCompThread::ExtractFiles()
{
    FProgressMax = iSeriesSelected();
    FProgress = 0;
    int errors = 0;
    FExtractedFiles.clear();
    if (FProgressMax == 0)
        return true;

    LogMessage(QStringLiteral(u"Extracting IBM® i Files"), false, mtInformation, QString());
    for (const auto &item : FCompList) {
        const TComp *comp = item.get();
        if (comp->SystemType != sysiSeries || !comp->Selected)
            continue;
        // The wizard's cancel ends the step at once, also inside an archive, and the cancelled
        // run logs nothing more. (Terminated rather than Stopped: the step may also run on a
        // worker that was never started.)
        if (Terminated())
            return false;
        ++FProgress;
        TStatusSync::Go(this, Format(QStringLiteral("Extracting File %d of %d"), {FProgress, FProgressMax}), FProgress,
                        FProgressMax, true, FOnProgress);
        try {
            if (!IsSafeFileName(comp->FileName))
                throw Exception(InvalidNameText(QStringLiteral("File Name"), comp->FileName, comp->Name));
            // This run could not download the archive: the one there is an earlier copy, which
            // stays as it was but is not installed.
            if (DownloadFailed(comp)
                && QFileInfo::exists(FDownloadPath + QLatin1Char('/') + comp->FileName + QStringLiteral(".zip")))
                throw Exception(QStringLiteral("Not Downloaded, Earlier Copy Kept But Not Used"));
            plat::ZipArchive archive;
            const auto stop = [this] { return Terminated(); };
            archive.SetNotify([this](plat::ZipNotice ANotice, const QString &AFolder) { ExtractNotice(ANotice, AFolder); });
            archive.Open(FDownloadPath + QLatin1Char('/') + comp->FileName + QStringLiteral(".zip"), stop);
            archive.ExtractAll(FDownloadPath, stop);
            // Only a file that the archive put there is this run's: a file of the item's name
            // that the archive does not hold is the user's and stays.
            if (archive.TopFileNames().contains(comp->FileName))
                FExtractedFiles << FDownloadPath + QLatin1Char('/') + comp->FileName;
            archive.Close();
            LogMessage(QString(), false, mtInformation,
                       Format(QStringLiteral("File \"%s/%s.zip\" Extracted OK"), {FDownloadPath, comp->FileName}));
        } catch (const plat::ZipStopped &) {
            return false;
        } catch (const plat::ZipError &e) {
            // A failure that ended the archive as the cancel came is not told after it.
            if (Terminated())
                return false;
            ++errors;
            LogExtractError(comp, e.Message());
        } catch (const Exception &e) {
            ++errors;
            LogExtractError(comp, e.Message());
        }
    }
    FProgress = 0;
    TStatusSync::Go(this, QString(), FProgressMax, FProgressMax, false, FOnProgress);
    return errors == 0;
}

// While an extraction waits for another one, or undoes one whose process died, the progress
// says so; an undo is logged once it has ended.
void TCompThread::ExtractNotice(plat::ZipNotice ANotice, const QString &AFolder)
{
    QString text;
    switch (ANotice) {
    case plat::ZipNotice::Waiting:
        text = Format(QStringLiteral("Waiting For Another Extraction Into '%s'"), {AFolder});
        break;
    case plat::ZipNotice::Undoing:
        text = Format(QStringLiteral("Undoing An Interrupted Extraction Into '%s'"), {AFolder});
        break;
    case plat::ZipNotice::Undone:
        LogMessage(QString(), false, mtInformation,
                   Format(QStringLiteral("Undid An Interrupted Extraction Into '%s'"), {AFolder}));
        return;
    case plat::ZipNotice::Working:
        text = Format(QStringLiteral("Extracting File %d of %d"), {FProgress, FProgressMax});
        break;
    }
    TStatusSync::Go(this, text, FProgress, FProgressMax, true, FOnProgress);
}

void TCompThread::LogExtractError(const TComp *AComp, const QString &AMessage)
{
    LogMessage(QString(), false, mtError,
               Format(QStringLiteral("Error Extracting Zip File \"%s/%s.zip\" [%s]"),
                      {FDownloadPath, AComp->FileName, RemoveControlChars(AMessage)}));
}
