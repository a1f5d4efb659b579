// Ctrl-C: the handler only raises a flag; the render in progress sees it in
// the host's per-row progress callback, which then asks the module to stop.
#ifndef VERGISCOPE_TOOL_INTERRUPT_H
#define VERGISCOPE_TOOL_INTERRUPT_H

namespace tool {

// Catches SIGINT (on Windows, Ctrl-C and Ctrl-Break through the console).
// The first press raises the flag; a second one ends the program at once.
void InstallInterruptHandler();
bool InterruptRequested();
// Raises the flag as a press of Ctrl-C would.
void RequestInterrupt();

}  // namespace tool

#endif
