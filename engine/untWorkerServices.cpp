/*
 * Implements the real process, question and clock services for the worker, and derives the log's
 * date and time forms from the system locale. A question travels from the calling thread to the
 * main thread in a synchronizer that carries the text out and the answer back. The hook that
 * answers it is shared by all TQuestion objects and guarded by one lock.
 */
#include "engine/untWorkerServices.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/thread/thread.h"

namespace {

std::mutex gHookLock;
TQuestion::THook gHook;

class TQuestionSync : public plat::Synchronizer {
public:
    TQuestionSync(TQuestion::THook AHook, QString AText) : FHook(std::move(AHook)), FText(std::move(AText)) {}
    bool Answer = true;
    using Synchronizer::Synchronize;

protected:
    void DoSynchronize() override { Answer = FHook(FText); }

private:
    TQuestion::THook FHook;
    QString FText;
};

// Qt's long time form may end in a time-zone name ("t"); the log shows the clock time only.
QString WithoutTimeZone(const QString &AFormat)
{
    QString result;
    bool quoted = false;
    for (int i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat[i];
        // A "t" inside quotes is literal text and stays. A doubled quote flips the flag twice and
        // so changes nothing.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < AFormat.size() && AFormat[i + 1] == QLatin1Char('t'))
                ++i;
            // Drops the blanks that set the zone apart: "HH:mm:ss tttt" becomes "HH:mm:ss".
            while (!result.isEmpty() && result.back() == QLatin1Char(' '))
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

} // namespace

THandle TProcessLauncher::Start(const QString &AFile)
{
    TProcessInformation info;
    return RunProgramArgs({AFile}, info) ? info.hProcess : 0;
}

bool TProcessLauncher::WaitAndClose(THandle AProcess, int &AExitCode)
{
    AExitCode = 0;
    // The exit code has to be read before the handle is closed. If the wait fails it is not read
    // at all.
    const bool ended = WaitForHandle(AProcess) && GetExitCodeProcess(AProcess, AExitCode);
    CloseHandle(AProcess);
    return ended;
}

bool TQuestion::Ask(const QString &AText)
{
    // The hook is copied under the lock and called after its release, so SetHook can run during a
    // question without a deadlock.
    THook hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gHook;
    }
    if (!hook)
        return true;
    TQuestionSync sync(std::move(hook), AText);
    sync.Synchronize();
    return sync.Answer;
}

void TQuestion::SetHook(THook AHook)
{
    std::lock_guard lock(gHookLock);
    gHook = std::move(AHook);
}

TDateTime TWorkerClock::Now()
{
    // The "::" picks the global function; without it this method would call itself forever.
    return ::Now();
}

void TWorkerClock::Sleep(int AMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

TLogFormatSettings TLogFormatSettings::System()
{
    const QLocale locale = QLocale::system();
    return {locale, locale.dateFormat(QLocale::ShortFormat), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
}
