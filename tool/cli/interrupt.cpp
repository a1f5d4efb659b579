#include "tool/cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tool {

namespace {

constexpr int SignalInt = 2, SignalHup = 1, SignalTerm = 15;

// The signal that raised the flag; 0 while none did. Lock-free, so that the
// handler may set it.
std::atomic<int> g_signal{0};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the interrupt flag must be lock-free");

// The temporary file in progress, for the handler: the name is written first,
// then published by the flag.
char g_pending[4096];
std::atomic<bool> g_hasPending{false};
std::atomic<bool> g_watchParent{false};

void RemovePending() {
    if (!g_hasPending.load()) return;
#ifdef _WIN32
    DeleteFileA(g_pending);
#else
    unlink(g_pending);
#endif
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, SignalInt)) return TRUE;
    // A second press is left to the default handler, which ends the process.
    RemovePending();
    return FALSE;
}
#else
void OnSignal(int signal) {
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, signal)) return;
    // A second signal ends the program at once; only async-signal-safe calls here.
    RemovePending();
    _exit(128 + expected);
}
#endif

// Whether the parent has written a stop byte or closed the worker's input.
void PollParent() {
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) {
        RequestInterrupt(SignalHup);
        return;
    }
    if (available == 0) return;
    unsigned char byte = 0;
    DWORD n = 0;
    if (!ReadFile(in, &byte, 1, &n, nullptr) || n != 1) byte = SignalHup;
#else
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    unsigned char byte = 0;
    if (read(0, &byte, 1) != 1) byte = SignalHup;
#endif
    RequestInterrupt(byte == 0 ? SignalInt : byte);
}

}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
}

bool InterruptRequested() {
    if (g_signal.load() == 0 && g_watchParent.load()) PollParent();
    return g_signal.load() != 0;
}

void RequestInterrupt(int signal) {
    int expected = 0;
    g_signal.compare_exchange_strong(expected, signal);
}

int InterruptSignal() { return g_signal.load(); }

int InterruptExitCode() {
    int signal = g_signal.load();
    return 128 + (signal == 0 ? SignalInt : signal);
}

std::string InterruptText() {
    switch (g_signal.load()) {
        case SignalTerm: return "stopped by SIGTERM";
        case SignalHup: return "stopped by SIGHUP";
        case 0:
        case SignalInt: return "stopped by Ctrl-C";
        default: return "stopped by signal " + std::to_string(g_signal.load());
    }
}

Failure Stopped(const std::string& which, const std::string& why) {
    return MakeFailure(InterruptExitCode(), InterruptText(), which, why);
}

void KillThisProcess() {
    // No handler, destructor or clean-up runs, as after SIGKILL; the exit
    // code is the one a shell gives a process SIGKILL ended. (A real SIGKILL
    // would also end a memory checker the process runs under before it reports.)
    std::_Exit(128 + 9);
}

void WatchParentForStop() { g_watchParent.store(true); }

void SetPendingTemporary(const char* path) {
    g_hasPending.store(false);
    if (path == nullptr || std::strlen(path) >= sizeof g_pending) return;
    std::strcpy(g_pending, path);
    g_hasPending.store(true);
}

}  // namespace tool
