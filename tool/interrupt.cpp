#include "tool/interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tool {

namespace {

// Lock-free, so that the handler may set it (a volatile sig_atomic_t would do too).
std::atomic<int> g_interrupted{0};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the interrupt flag must be lock-free");

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // A second press is left to the default handler, which ends the process.
    if (g_interrupted.exchange(1) != 0) return FALSE;
    return TRUE;
}
#else
void OnSigint(int) { g_interrupted.store(1); }
#endif

}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    // After the first press the default returns: a second Ctrl-C ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool InterruptRequested() { return g_interrupted.load() != 0; }

void RequestInterrupt() { g_interrupted.store(1); }

}  // namespace tool
