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

// Starts the program (searched on PATH when its name holds no "/") with the arguments, directly,
// never through a shell. Returns 0 and sets AErrorCode (an errno value) when it cannot start.
ProcessHandle StartProcess(const QStringList &AArguments, int &AErrorCode);

enum class WaitResult { Ended, Failed };

// Blocks until the process ends and reaps it. The exit code is kept for ProcessExitCode.
WaitResult WaitProcess(ProcessHandle AHandle);

// The exit code of an ended process (128 + signal for a killed one); false while it runs.
bool ProcessExitCode(ProcessHandle AHandle, int &AExitCode);

std::int64_t ProcessId(ProcessHandle AHandle);

// Releases the handle. A process that still runs goes on and is reaped when it ends.
void CloseProcess(ProcessHandle AHandle);

} // namespace plat
