// Ctrl-C, SIGTERM and SIGHUP: the handler only raises a flag (with the signal
// that raised it); the render in progress sees it in the host's per-row
// progress callback, which then asks the module to stop, and a file being
// written sees it before it is renamed into place.
#ifndef VERGISCOPE_TOOL_INTERRUPT_H
#define VERGISCOPE_TOOL_INTERRUPT_H

#include <string>

#include "tool/cli/failure.h"

namespace tool {

// Catches SIGINT, SIGTERM and SIGHUP alike (on Windows, Ctrl-C and Ctrl-Break
// through the console). The first signal raises the flag; a second one
// removes the temporary file being written, if any, and ends the program at
// once with the first signal's exit code.
void InstallInterruptHandler();
bool InterruptRequested();
// Raises the flag as a press of Ctrl-C would (or as the given signal would).
void RequestInterrupt(int signal = 2);

// The exit code for the signal that raised the flag, as shells report it:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
int InterruptExitCode();
// "stopped by Ctrl-C", "stopped by SIGTERM", "stopped by SIGHUP".
std::string InterruptText();
// The failure a command stops with: "stopped by Ctrl-C: which: why".
Failure Stopped(const std::string& which, const std::string& why);

// The signal number that raised the flag (0 when none did).
int InterruptSignal();

// A worker process of the tool also stops when the process that started it
// says so on the worker's standard input (one byte, the signal it got), or
// when that input ends because the parent is gone (taken as SIGHUP).
void WatchParentForStop();

// Ends this process at once with exit code 137, leaving everything as
// SIGKILL would (for tests of what a killed process leaves).
[[noreturn]] void KillThisProcess();

// The temporary file being written, which a second signal removes before the
// program ends; null when none.
void SetPendingTemporary(const char* path);

}  // namespace tool

#endif
