#pragma once

// Starting programs and waiting for them, in place of the platform's process creation.

#include <cstdint>

#include <QString>
#include <QStringList>

namespace plat {

// An opaque handle of a started process; 0 is no process.
using ProcessHandle = std::intptr_t;

// Splits a command line by the Windows rules: the program name ends at the closing quote or
// the first blank; then the arguments with quotes, doubled quotes and backslashes before a quote.
QStringList SplitCommandLine(const QString &ACommandLine);

// The argument written for a command line so that SplitCommandLine gives it back unchanged
// (in any place but the first, which takes no escapes).
QString QuoteArgument(const QString &AArgument);

// Starts the program (searched on PATH when its name holds no "/") with the arguments, directly,
// never through a shell. Returns 0 and sets AErrorCode (an errno value) when it cannot start.
ProcessHandle StartProcess(const QStringList &AArguments, int &AErrorCode);

// How a program is started beyond its arguments.
struct StartOptions {
    // No terminal: standard input, output and error on /dev/null, in a session of its own.
    bool Hidden = false;
    // The nice value of the new process when it is above ours (19 is the lowest priority).
    int Niceness = 0;
};

// StartProcess with options. The options are applied in the new process before the program
// runs, so nothing the program starts escapes them.
ProcessHandle StartProcess(const QStringList &AArguments, const StartOptions &AOptions, int &AErrorCode);

// Starts the program as no child of ours, in a session of its own: it runs on after this
// program has ended and no signal of our terminal reaches it. Nothing is kept to wait for.
// False, with AErrorCode (an errno value), when it cannot start.
bool StartDetachedProcess(const QStringList &AArguments, const StartOptions &AOptions, int &AErrorCode);

enum class WaitResult { Ended, Failed };

// Blocks until the process ends and reaps it. The exit code is kept for ProcessExitCode.
WaitResult WaitProcess(ProcessHandle AHandle);

// The exit code of an ended process (128 + signal for a killed one); false while it runs.
bool ProcessExitCode(ProcessHandle AHandle, int &AExitCode);

std::int64_t ProcessId(ProcessHandle AHandle);

// Releases the handle. A process that still runs goes on and is reaped when it ends.
void CloseProcess(ProcessHandle AHandle);

} // namespace plat
