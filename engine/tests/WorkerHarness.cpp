/*
 * Builds distribution folders for tests and runs the worker with fake services. The harness
 * constructs the worker, hands it the fakes and hooks its three events; each event records its
 * data and then calls the test's own hook, if one is set. Run and Cancel are meant for the main
 * thread, since the worker's reports are served there while they wait. The log and the recorded
 * lists are then read back by the test.
 */
#include "engine/tests/WorkerHarness.h"

#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/thread/thread.h"

namespace ztest {

namespace {

// Set during static initialisation, which runs on the main thread before main(), so it can serve
// as the reference for CheckThread.
const std::thread::id kMainThread = std::this_thread::get_id();

} // namespace

TestDistribution::TestDistribution() = default;

QString TestDistribution::Path() const
{
    return FDir.path() + QLatin1Char('/');
}

QString TestDistribution::FilePath(const QString &ARelative) const
{
    return Path() + ARelative;
}

void TestDistribution::WriteFile(const QString &ARelative, const QByteArray &AContent)
{
    const QString path = FilePath(ARelative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too. Throwing ends the test at once, where a missing file
    // would lead to a confusing result later.
    if (!file.open(QIODevice::WriteOnly) || file.write(AContent) != AContent.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void TestDistribution::WriteSetupIni(const QMap<QString, QString> &ASetup, const QList<IniItem> &AItems,
                                     const QString &AWebData)
{
    QString text = QStringLiteral("[Setup]\r\n");
    for (auto it = ASetup.begin(); it != ASetup.end(); ++it)
        text += it.key() + QLatin1Char('=') + it.value() + QStringLiteral("\r\n");
    // Components is derived from the list, so it must not be among the keys of ASetup, where it
    // would be written first.
    text += QStringLiteral("Components=%1\r\n\r\n[Web]\r\nData=%2\r\n\r\n[Components]\r\n").arg(AItems.size()).arg(AWebData);
    for (int i = 0; i < AItems.size(); ++i) {
        const IniItem &item = AItems[i];
        const QString n = QString::number(i + 1);
        // The seven values go into a single arg call, which replaces them in one pass: a name that
        // contains "%1" is left as it is. Keys are numbered from 1, so AItems[0] becomes Cmp1.
        text += QStringLiteral("Cmp%1=%2\r\nTpe%1=%3\r\nLib%1=%4\r\nFil%1=%5\r\nFld%1=%6\r\nRef%1=%7\r\nFTT%1=%8\r\n")
                    .arg(n, item.Name, item.Type, item.Lib, item.File, item.Folder, item.Reference, item.Transfer);
    }
    WriteFile(QStringLiteral("Setup.ini"), text.toLatin1());
}

// The handle is the 1-based position in Started, so the first program gets 1 and 0 is left to mean
// failure. A failing program is recorded as well and uses up a position.
THandle FakeLauncher::Start(const QString &AFile)
{
    Started << AFile;
    return Failing.contains(AFile) ? 0 : THandle(Started.size());
}

bool FakeLauncher::WaitAndClose(THandle AProcess, int &AExitCode)
{
    // Turns the handle back into a name: 2 gives Started[1]. A handle that was never given out
    // adds an empty text.
    Waited << Started.value(int(AProcess) - 1);
    AExitCode = ExitCode;
    return true;
}

WorkerHarness::WorkerHarness(const QString &AProgramPath) : FWorker(std::make_unique<TCompThread>(AProgramPath))
{
    auto clock = std::make_unique<FakeClock>();
    auto launcher = std::make_unique<FakeLauncher>();
    auto signature = std::make_unique<FakeSignatureCheck>();
    auto question = std::make_unique<FakeQuestion>();
    // The plain pointers are taken before the moves below, which leave the local ones empty. From
    // then on the worker owns the fakes, so use these pointers only while the harness exists.
    Clock = clock.get();
    Launcher = launcher.get();
    Signature = signature.get();
    Question = question.get();
    FWorker->SetClock(std::move(clock));
    FWorker->SetLauncher(std::move(launcher));
    FWorker->SetSignatureCheck(std::move(signature));
    FWorker->SetQuestion(std::move(question));
    FWorker->SetLogFormat(TLogFormatSettings());

    FWorker->SetOnStatus([this](const QString &AText, bool AProgress) {
        CheckThread();
        // Recorded before the hook runs, so the entry is there even if the hook throws.
        Statuses.push_back({AText, AProgress});
        if (OnStatus)
            OnStatus(Statuses.back());
    });
    FWorker->SetOnProgress([this](const QString &AText, int APosition, int AMax, bool AVisible) {
        CheckThread();
        Progresses.push_back({AText, APosition, AMax, AVisible});
        if (OnProgress)
            OnProgress(Progresses.back());
    });
    FWorker->SetOnFinished([this](bool AOK) {
        CheckThread();
        Finished.push_back(AOK);
        // A copy taken during the event: lines logged afterwards appear in Log() but not here.
        LogAtFinish = FWorker->Log();
        if (OnFinished)
            OnFinished(AOK);
    });
}

WorkerHarness::~WorkerHarness() = default;

// Only sets a flag, which stays set; a test has to check ReportOffMainThread itself.
void WorkerHarness::CheckThread()
{
    if (std::this_thread::get_id() != kMainThread)
        ReportOffMainThread = true;
}

bool WorkerHarness::Run(std::chrono::milliseconds ATimeout)
{
    FWorker->Start();
    return plat::MainThreadQueue::ServeUntil([this] { return FWorker->LoopEnded(); }, ATimeout);
}

bool WorkerHarness::Cancel(std::chrono::milliseconds ATimeout)
{
    // The download is interrupted first, so the worker is not held up in a transfer when it is
    // told to end.
    FWorker->StopDownload();
    FWorker->Terminate();
    return FWorker->WaitFor(ATimeout);
}

std::vector<LogEntry> WorkerHarness::LogEntries() const
{
    std::vector<LogEntry> result;
    // Relies on fixed columns: 23 characters before the kind, 16 for the kind padded with blanks,
    // and the text from 23 + 16 = 39 on.
    for (const QString &line : FWorker->Log())
        result.push_back({line.mid(23, 16).trimmed(), line.mid(39)});
    return result;
}

QStringList WorkerHarness::StatusTexts() const
{
    QStringList result;
    for (const StatusReport &status : Statuses)
        result << status.Text;
    return result;
}

TComp *AddItem(TCompThread &AWorker, const QString &AName, TSystemType AType, bool ASelected,
               TipwTFTPTransferModes AMode, const QString &AReference)
{
    auto comp = std::make_unique<TComp>();
    comp->Name = AName;
    comp->FileName = AName;
    comp->SystemType = AType;
    comp->Selected = ASelected;
    comp->TransferType = AMode;
    comp->Reference = AReference;
    // Taken before the move, because the worker owns the item afterwards; the caller must not
    // delete it.
    TComp *result = comp.get();
    AWorker.AddComp(std::move(comp));
    return result;
}

} // namespace ztest
