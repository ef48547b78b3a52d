/*
 * Keeps the catalogue of installable items and drives one installation run on a worker thread. Run
 * takes its steps in a fixed order: common items, folders, downloads, document copies, extraction,
 * the FTP installation, then the PC setups. A false result keeps the later installation steps from
 * starting, and a stop ends the sequence without an end report. The steps share the catalogue, the
 * log and the download path, which Run settles before the copies begin. Reports reach the main
 * thread through short-lived synchronizer objects while the worker waits.
 */
#include "engine/untCompThread.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QTime>

#include "foundation/ResourceStrings.h"
#include "foundation/SafeNames.h"
#include "foundation/ZelUtils.h"
#include "platform/error/error.h"
#include "platform/ftp/ftp.h"

namespace {

const ResourceStringTable kStrings{
    {rsSetupComplete, u"Setup Complete"},
    {rsCommonReference, u"COMMON"},
};

// The default forms "dd/MM/yyyy" and "HH:mm:ss" give 19 characters with the blank between them,
// four fewer than this width.
constexpr int kDateTimeWidth = 23;
constexpr int kKindWidth = 16;

// The date, a blank and the time in the given forms; the date alone at exactly midnight.
QString DateTimeText(TDateTime AValue, const TLogFormatSettings &AFormat)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDate(AValue, year, month, day);
    QString text = AFormat.Locale.toString(QDate(year, month, day), AFormat.ShortDateFormat);
    // The whole part counts days and the fraction is the time of day: 45000.5 is noon and gets a
    // time, 45000.0 does not.
    if (AValue != std::floor(AValue)) {
        DecodeTime(AValue, hour, minute, second, msec);
        text += QLatin1Char(' ') + AFormat.Locale.toString(QTime(hour, minute, second, msec), AFormat.LongTimeFormat);
    }
    return text;
}

// The log text with its control characters shown as "\xNN". Names from "Setup.ini" and the
// host's replies reach the log: a NUL would cut the line for a reader, an escape sequence could
// drive a terminal that shows the log.
QString VisibleText(const QString &AText)
{
    const auto control = [](QChar AChar) { return AChar.category() == QChar::Other_Control; };
    if (std::none_of(AText.begin(), AText.end(), control))
        return AText;
    QString result;
    for (const QChar c : AText) {
        // Control characters end at U+009F, so two hex digits are enough: a tab becomes "\x09", an
        // escape "\x1B".
        if (control(c))
            result += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            result += c;
    }
    return result;
}

} // namespace

void TStatusSync::Go(TCompThread *AThread, const QString &AText, int APosition, int APositionMax, bool AVisible,
                     const TOnProgress &AOnProgress)
{
    Q_UNUSED(AThread);
    // A local object is enough because the worker waits in Synchronize until the handler has run.
    // The fields must be filled before that call.
    TStatusSync sync;
    sync.FText = AText;
    sync.FPosition = APosition;
    sync.FPositionMax = APositionMax;
    sync.FVisible = AVisible;
    sync.FOnProgress = AOnProgress;
    sync.Synchronize();
}

void TStatusSync::Go(TCompThread *AThread, const QString &AText, bool AProgress, const TOnStatus &AOnStatus)
{
    Q_UNUSED(AThread);
    TStatusSync sync;
    sync.FText = AText;
    sync.FProgress = AProgress;
    sync.FOnStatus = AOnStatus;
    sync.Synchronize();
}

void TStatusSync::DoSynchronize()
{
    // Each Go fills one handler and leaves the other empty, so this test tells the two kinds of
    // report apart. With no handler set, the report is dropped.
    if (FOnStatus)
        FOnStatus(FText, FProgress);
    else if (FOnProgress)
        FOnProgress(FText, FPosition, FPositionMax, FVisible);
}

void TFinishedSync::Go(TCompThread *AThread, bool AOK, const TOnFinished &AOnFinished)
{
    Q_UNUSED(AThread);
    TFinishedSync sync;
    sync.FOK = AOK;
    sync.FOnFinished = AOnFinished;
    sync.Synchronize();
}

void TFinishedSync::DoSynchronize()
{
    if (FOnFinished)
        FOnFinished(FOK);
}

TCompThread::TCompThread(const QString &APath)
    : FProgramPath(APath),
      FLauncher(std::make_unique<TProcessLauncher>()),
      FSignatureCheck(std::make_unique<TSignatureCheck>()),
      FQuestion(std::make_unique<TQuestion>()),
      FClock(std::make_unique<TWorkerClock>()),
      FLogFormat(TLogFormatSettings::System())
{
    CreateFTP();
    ReadSetupIni(APath);
}

TCompThread::~TCompThread()
{
    // Run uses this object's members: the thread must be gone before they are.
    TerminateAndWait();
    ClearCompList();
}

TComp *TCompThread::GetComp(int Index) const
{
    if (Index < 0 || Index >= CompCount())
        throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
    return FCompList[Index].get();
}

int TCompThread::IndexOfComp(const TComp *Value) const
{
    // The first match wins and the case of "a" to "z" is ignored: "TOOLS" finds "Tools" here,
    // while IndexOfName needs the exact spelling.
    for (int i = 0; i < CompCount(); ++i)
        if (TCompComparer::Compare(FCompList[i].get(), Value) == 0)
            return i;
    return -1;
}

int TCompThread::IndexOfName(const QString &Value) const
{
    for (int i = 0; i < CompCount(); ++i)
        if (FCompList[i]->Name == Value)
            return i;
    return -1;
}

std::unique_ptr<TComp> TCompThread::DeleteComp(const TComp *Value, int *AIndex)
{
    const int index = IndexOfComp(Value);
    if (AIndex)
        *AIndex = index;
    if (index < 0)
        return nullptr;
    // The move leaves a null slot that the other list walks would dereference, so it is erased at
    // once. Later items shift down: after index 2 is removed, the old index 3 becomes 2.
    std::unique_ptr<TComp> removed = std::move(FCompList[index]);
    FCompList.erase(FCompList.begin() + index);
    return removed;
}

void TCompThread::Clear()
{
    ClearCompList();
}

void TCompThread::SelectCommoniSeries()
{
    const QString common = ResourceStrings::Load(rsCommonReference);
    for (const auto &comp : FCompList)
        if (comp->SystemType == sysiSeries && comp->Reference == common)
            comp->Selected = true;
}

TComp *TCompThread::NthOfKind(TSystemType AKind, int AIndex) const
{
    if (AIndex < 0)
        return nullptr;
    // The index is counted down only at items of the wanted kind. With the kinds PC, iSeries, PC
    // and index 1, the first PC lowers it to 0, the iSeries item leaves it alone, and the third
    // item is returned.
    for (const auto &comp : FCompList)
        if (comp->SystemType == AKind && AIndex-- == 0)
            return comp.get();
    return nullptr;
}

int TCompThread::CountOfKind(TSystemType AKind, bool ASelectedOnly) const
{
    int count = 0;
    for (const auto &comp : FCompList)
        if (comp->SystemType == AKind && (!ASelectedOnly || comp->Selected))
            ++count;
    return count;
}

int TCompThread::ProgressMax() const
{
    // Starts at 1, so the maximum is never zero. The final sum adds one more step per selected
    // iSeries or PC item. One binary and one ASCII iSeries item with one PC item give 1 + 5 + 2 +
    // 1 + 1 + 2 + 1 = 13; manuals and readmes add nothing.
    int result = 1;
    if (iSeriesSelected() > 0)
        result += 5;
    for (const auto &comp : FCompList) {
        if (!comp->Selected)
            continue;
        if (comp->SystemType == sysiSeries)
            result += comp->TransferType == tmASCII ? 1 : 2;
        else if (comp->SystemType == sysPC)
            result += 1;
    }
    return result + iSeriesSelected() + PCSelected();
}

QString TCompThread::InvalidNameText(const QString &AWhat, const QString &AValue, const QString &AItem)
{
    return Format(QStringLiteral("%s '%s' For %s Is Not Valid"), {AWhat, AValue, AItem});
}

QString TCompThread::ItemFile(const QString &AFolder, const TComp &AComp, QString &AProblem) const
{
    AProblem.clear();
    if (!IsSafeFileName(AComp.FileName)) {
        AProblem = InvalidNameText(QStringLiteral("File Name"), AComp.FileName, AComp.Name);
        return QString();
    }
    // The sub-folder counts only on a disc browser; otherwise the files lie side by side. AFolder
    // must come without a trailing "/", since one is added here.
    if (!FCDBrowser || AComp.Folder.isEmpty())
        return AFolder + QLatin1Char('/') + AComp.FileName;
    if (!IsSafeFolder(AComp.Folder)) {
        AProblem = InvalidNameText(QStringLiteral("Folder"), AComp.Folder, AComp.Name);
        return QString();
    }
    // Changed on a copy, so the catalogue keeps its own spelling: "docs\en" becomes "docs/en" in
    // the path only.
    QString folder = AComp.Folder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return AFolder + QLatin1Char('/') + folder + QLatin1Char('/') + AComp.FileName;
}

void TCompThread::LogMessage(const QString &AStatus, bool AStep, TMessageType AType, const QString &ALogText)
{
    if (!ALogText.isEmpty())
        FLog.append(PadText(DateTimeText(FClock->Now(), FLogFormat), kDateTimeWidth)
                    + PadText(MessageTypeName(AType, false), kKindWidth) + VisibleText(ALogText));
    // The line is already in the log when the handler runs. A step with an empty status still
    // reports, so that progress can advance without new text.
    if (!AStatus.isEmpty() || AStep)
        TStatusSync::Go(this, AStatus, AStep, FOnStatus);
}

void TCompThread::LogFailure(const QString &AMessage)
{
    // With no status and no step nothing is sent to the main thread, so this also works after a
    // handler itself has raised.
    LogMessage(QString(), false, mtError, RemoveControlChars(AMessage));
}

void TCompThread::Run()
{
    bool result = true;
    if (!Stopped()) {
        FActive = true;
        try {
            // Each step begins only while the run is not stopped.
            if (iSeriesSelected() > 0 && !Stopped())
                SelectCommoniSeries();
            if (!FCDBrowser && !Stopped())
                PrepareDestinationPaths();
            // Without downloads, and on a disc browser, the files are taken from the program
            // folder, whatever download path was set.
            if (!FDownloadFiles || FCDBrowser)
                FDownloadPath = FProgramPath;
            else if (!Stopped())
                result = DownloadSetupFiles();
            // The program path ends with a delimiter and ItemFile adds its own: "C:/Setup/" must
            // become "C:/Setup" to avoid a double "/".
            if (FDownloadPath.endsWith(QLatin1Char('/')))
                FDownloadPath.chop(1);
            // Does not look at result: manuals and readmes are copied even when the downloads
            // reported a failure.
            if (!FCDBrowser && !Stopped())
                CopyManualsAndReadmes();
            if (result && !Stopped() && iSeriesSelected() > 0 && FDownloadFiles && !FCDBrowser)
                result = ExtractFiles();
            if (result && !Stopped() && iSeriesSelected() > 0) {
                ConfigureFTP();
                result = InstalliSeries();
            }
            if (result && !Stopped() && PCSelected() > 0)
                result = InstallPC();
            if (result && !Stopped()) {
                // Set before the message goes out, so a status handler that reads Completed()
                // already sees true. The pause below holds back the end report for a second.
                FCompleted = true;
                const QString complete = ResourceStrings::Load(rsSetupComplete);
                LogMessage(complete, true, mtComplete, complete);
                FClock->Sleep(1000);
            }
        } catch (...) {
            LogFailure(plat::CurrentExceptionText());
            result = false;
        }
        if (!Stopped()) {
            // The end report's handler runs on the main thread; whatever it raises is only logged.
            try {
                TFinishedSync::Go(this, result, FOnFinished);
            } catch (...) {
                LogFailure(plat::CurrentExceptionText());
            }
        }
    }
    // Must follow the end report, which is sent only while the worker is not stopped. FActive
    // falls last, so the end handler still sees Active() as true.
    Stop();
    FActive = false;
}
