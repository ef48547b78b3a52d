#pragma once

// Services that the installation worker's steps call and that tests replace: starting a setup
// program and waiting for it, checking a downloaded program's signature, asking the user a
// question, and the clock. Each class is the real service; a test derives and overrides.

#include <functional>

#include <QLocale>
#include <QString>

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"

class TProcessLauncher {
public:
    virtual ~TProcessLauncher() = default;
    // Starts the program file, with no arguments and a normally shown window. The path is passed
    // as one argument, never split. 0 when no process resulted.
    virtual THandle Start(const QString &AFile);
    // Blocks, without a time-out, until the process has ended, then releases it. False when the
    // wait failed; AExitCode is the program's exit code.
    virtual bool WaitAndClose(THandle AProcess, int &AExitCode);
};

class TSignatureCheck {
public:
    virtual ~TSignatureCheck() = default;
    // True when the file carries a signature that the system trusts.
    virtual bool IsTrusted(const QString &AFile);
};

// A Yes/No question to the user. The worker asks from its own thread; the answer comes from
// the hook that the GUI installs, run on the main thread while the worker waits.
class TQuestion {
public:
    using THook = std::function<bool(const QString &AText)>;

    virtual ~TQuestion() = default;
    // True for Yes. Without a hook the answer is Yes, the default button.
    virtual bool Ask(const QString &AText);

    static void SetHook(THook AHook);
};

class TWorkerClock {
public:
    virtual ~TWorkerClock() = default;
    virtual TDateTime Now();
    virtual void Sleep(int AMilliseconds);
};

// The date and time forms of the log lines, in Qt's format syntax.
struct TLogFormatSettings {
    QLocale Locale = QLocale::c();
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");

    // The system locale's short date and long time forms, the latter without a time zone.
    static TLogFormatSettings System();
};
