#pragma once

// Test support for the installation worker: a distribution folder in a temporary directory,
// replaceable services that record what the steps asked of them, and a harness that constructs
// the worker, runs it and serves its reports on the test's (main) thread.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/untCompThread.h"

namespace ztest {

// One component of "Setup.ini".
struct IniItem {
    QString Name;
    QString Type; // as written in the file: "sysiSeries", "sysPC", "sysManual", "sysReadme", "sysSuite"
    QString File;
    QString Reference;
    QString Folder{};
    QString Transfer = QStringLiteral("Binary");
    QString Lib = QStringLiteral("ZELLIB");
};

// A distribution folder: "Setup.ini" and component files in a temporary directory.
class TestDistribution {
public:
    TestDistribution();
    // The folder, ending with "/".
    QString Path() const;
    QString FilePath(const QString &ARelative) const;
    // Writes a file below the folder, creating its sub-folders.
    void WriteFile(const QString &ARelative, const QByteArray &AContent = QByteArray("data"));
    // Writes "Setup.ini": the keys of section Setup (besides Components), the items, and the
    // already enciphered Web/Data text.
    void WriteSetupIni(const QMap<QString, QString> &ASetup, const QList<IniItem> &AItems,
                       const QString &AWebData = QString());

private:
    QTemporaryDir FDir;
};

class FakeClock : public TWorkerClock {
public:
    TDateTime Now() override { return FNow; }
    void Sleep(int AMilliseconds) override { Slept += AMilliseconds; }

    TDateTime FNow = EncodeDate(2025, 7, 15) + EncodeTime(14, 3, 7, 0);
    int Slept = 0;
};

// Records the programs; starts nothing.
class FakeLauncher : public TProcessLauncher {
public:
    THandle Start(const QString &AFile) override;
    bool WaitAndClose(THandle AProcess, int &AExitCode) override;

    QStringList Started;
    QStringList Waited;
    // Program files that yield no process.
    QStringList Failing;
    int ExitCode = 0;
};

class FakeSignatureCheck : public TSignatureCheck {
public:
    bool IsTrusted(const QString &AFile) override
    {
        Checked << AFile;
        return Trusted;
    }

    bool Trusted = true;
    QStringList Checked;
};

class FakeQuestion : public TQuestion {
public:
    bool Ask(const QString &AText) override
    {
        Asked << AText;
        return Answer;
    }

    bool Answer = true;
    QStringList Asked;
};

struct StatusReport {
    QString Text;
    bool Step = false;
};

struct ProgressReport {
    QString Text;
    int Position = 0;
    int Max = 0;
    bool Visible = false;
};

// A log line split into its columns.
struct LogEntry {
    QString Kind;
    QString Text;
};

class WorkerHarness {
public:
    // Constructs the worker for the folder (ending with "/") with the fake services installed and
    // its events recording into this harness.
    explicit WorkerHarness(const QString &AProgramPath);
    ~WorkerHarness();

    TCompThread &Worker() { return *FWorker; }

    // Starts the worker and serves its reports until Run has ended; false on time-out.
    bool Run(std::chrono::milliseconds ATimeout = std::chrono::seconds(60));
    // The wizard's cancel: interrupt a download, terminate, wait while serving reports.
    bool Cancel(std::chrono::milliseconds ATimeout = std::chrono::seconds(60));

    std::vector<LogEntry> LogEntries() const;
    // The status texts in order, empty texts included.
    QStringList StatusTexts() const;

    // Called inside the matching event after it was recorded (to throw, cancel, ...).
    std::function<void(const StatusReport &)> OnStatus;
    std::function<void(const ProgressReport &)> OnProgress;
    std::function<void(bool)> OnFinished;

    std::vector<StatusReport> Statuses;
    std::vector<ProgressReport> Progresses;
    std::vector<bool> Finished;
    QStringList LogAtFinish; // the log as the end report's handler saw it
    bool ReportOffMainThread = false;

    FakeClock *Clock;
    FakeLauncher *Launcher;
    FakeSignatureCheck *Signature;
    FakeQuestion *Question;

private:
    void CheckThread();

    std::unique_ptr<TCompThread> FWorker;
};

// Adds an item to the worker's catalogue and returns it.
TComp *AddItem(TCompThread &AWorker, const QString &AName, TSystemType AType, bool ASelected = false,
               TipwTFTPTransferModes AMode = tmBinary, const QString &AReference = QString());

} // namespace ztest
