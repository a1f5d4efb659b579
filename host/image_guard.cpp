#include "host/image_guard.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#if defined(__linux__)
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#define LUMIVEX_PAGE_GUARD 1
#elif defined(_WIN32)
#include <windows.h>
#define LUMIVEX_PAGE_GUARD 1
#endif

namespace lumivex {

#ifdef LUMIVEX_PAGE_GUARD
namespace {

// The guarded blocks. The fault handler touches only this table's lock-free
// atomics; everything else changes the table under g_guardMutex.
constexpr int GuardSlots = 64;

struct GuardSlot {
    // Read by the fault handler.
    std::atomic<uintptr_t> begin{0}, end{0};  // the block's bytes; begin 0 = a free slot
    std::atomic<bool> active{false};          // some watch covers the block now
    std::atomic<bool> readOnly{false};        // every page of the block is read-only
    std::atomic<uint32_t> writes{0};          // faults taken in the block while active
    std::atomic<uintptr_t> firstWrite{0};     // the address of the first since the block was made read-only
    // Under g_guardMutex only.
    int watches = 0;
    uint32_t generation = 0;  // changes whenever the slot is given to another block
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the fault handler may only use lock-free atomics");

GuardSlot g_slots[GuardSlots];
std::mutex g_guardMutex;
bool g_handlerInstalled = false;  // under g_guardMutex
bool g_handlerFailed = false;     // under g_guardMutex

// Makes a whole block read-only or writable again.
bool Protect(uintptr_t begin, uintptr_t end, bool readOnly) {
#ifdef _WIN32
    DWORD old = 0;
    return VirtualProtect(reinterpret_cast<void*>(begin), end - begin, readOnly ? PAGE_READONLY : PAGE_READWRITE,
                          &old) != 0;
#else
    return mprotect(reinterpret_cast<void*>(begin), end - begin, readOnly ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
#endif
}

// A write at `at` stopped: true when it hit a guarded block, which is then
// writable again, so that the write can go on. While a watch covers the
// block, the write is counted (the first of it noted) for every watch to
// see; between watches it is the owner's, and goes on unseen. Safe in a
// signal handler: a look through the fixed table, atomics and one system call.
bool TakeWrite(uintptr_t at) {
    for (GuardSlot& slot : g_slots) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        const bool first = slot.readOnly.exchange(false, std::memory_order_acq_rel);
        if (slot.active.load(std::memory_order_acquire)) {
            if (first) slot.firstWrite.store(at, std::memory_order_relaxed);
            slot.writes.fetch_add(1, std::memory_order_acq_rel);
        }
        return Protect(begin, end, false);
    }
    return false;
}

#ifdef _WIN32
// Any other fault goes on to the next handler, as if this one were not there.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
        r->ExceptionInformation[0] == 1 && TakeWrite(static_cast<uintptr_t>(r->ExceptionInformation[1])))
        return EXCEPTION_CONTINUE_EXECUTION;
    return EXCEPTION_CONTINUE_SEARCH;
}

// Once per process, on the first watch by pages (under g_guardMutex).
bool InstallHandler() {
    if (g_handlerInstalled) return true;
    if (g_handlerFailed) return false;
    g_handlerInstalled = AddVectoredExceptionHandler(1, OnFault) != nullptr;
    g_handlerFailed = !g_handlerInstalled;
    return g_handlerInstalled;
}
#else
struct sigaction g_previous;  // the SIGSEGV handler before ours, set once before ours is installed

// Hands the fault on as if our handler were not there.
void ChainFault(int signal, siginfo_t* info, void* context) {
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction != nullptr) {
            g_previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default: on return the instruction faults again and ends the
    // process with SIGSEGV, as it would have without us.
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGSEGV, &fallback, nullptr);
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const bool taken = TakeWrite(reinterpret_cast<uintptr_t>(info->si_addr));
    errno = savedErrno;
    if (!taken) ChainFault(signal, info, context);
}

// Once per process, on the first watch by pages (under g_guardMutex).
bool InstallHandler() {
    if (g_handlerInstalled) return true;
    if (g_handlerFailed) return false;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, nullptr, &g_previous) != 0 || sigaction(SIGSEGV, &action, nullptr) != 0) {
        g_handlerFailed = true;
        return false;
    }
    g_handlerInstalled = true;
    return true;
}
#endif

// Gives the slot up, its block writable again.
void FreeSlot(GuardSlot& slot) {
    const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    if (begin != 0 && slot.readOnly.load(std::memory_order_acquire))
        Protect(begin, slot.end.load(std::memory_order_relaxed), false);
    slot.active.store(false, std::memory_order_release);
    slot.readOnly.store(false, std::memory_order_release);
    slot.begin.store(0, std::memory_order_release);
    slot.end.store(0, std::memory_order_release);
    slot.watches = 0;
    ++slot.generation;
}

// The slot of the block, or a new one (a free one, else one no watch uses); -1 when all are in use.
int SlotFor(uintptr_t begin, uintptr_t end) {
    int spare = -1;
    for (int i = 0; i < GuardSlots; ++i) {
        const uintptr_t b = g_slots[i].begin.load(std::memory_order_relaxed);
        if (b == begin && g_slots[i].end.load(std::memory_order_relaxed) == end) return i;
        if (spare < 0 && b == 0) spare = i;
    }
    if (spare < 0)
        for (int i = 0; i < GuardSlots && spare < 0; ++i)
            if (g_slots[i].watches == 0) spare = i;
    if (spare < 0) return -1;
    GuardSlot& slot = g_slots[spare];
    FreeSlot(slot);
    slot.writes.store(0, std::memory_order_relaxed);
    slot.firstWrite.store(0, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_release);
    slot.begin.store(begin, std::memory_order_release);
    return spare;
}

}  // namespace
#endif

ReadOnlyWatch::ReadOnlyWatch(const Image& image) : image_(&image) {
#ifdef LUMIVEX_PAGE_GUARD
    if (image.ownsPages()) {
        std::lock_guard<std::mutex> lock(g_guardMutex);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(image.data());
        const int i = InstallHandler() ? SlotFor(begin, begin + image.byteSize()) : -1;
        if (i >= 0) {
            GuardSlot& slot = g_slots[i];
            bool ok = true;
            if (!slot.readOnly.load(std::memory_order_acquire)) {
                // Marked before the pages change, so that a fault right after
                // is counted and its address noted.
                slot.active.store(true, std::memory_order_release);
                slot.readOnly.store(true, std::memory_order_release);
                ok = Protect(begin, begin + image.byteSize(), true);
            }
            if (ok) {
                ++slot.watches;
                slot.active.store(true, std::memory_order_release);
                slot_ = i;
                generation_ = slot.generation;
                writesBefore_ = slot.writes.load(std::memory_order_acquire);
                return;
            }
            // Some pages may have changed all the same: all writable again,
            // and the hash instead.
            slot.readOnly.store(false, std::memory_order_release);
            Protect(begin, begin + image.byteSize(), false);
            if (slot.watches == 0) FreeSlot(slot);
        }
    }
#endif
    hash_ = image.pixelHash();
    paddingIntact_ = image.paddingIntact();
}

ReadOnlyWatch::~ReadOnlyWatch() { end(); }

ReadOnlyWatch::ReadOnlyWatch(ReadOnlyWatch&& other) noexcept { *this = std::move(other); }

ReadOnlyWatch& ReadOnlyWatch::operator=(ReadOnlyWatch&& other) noexcept {
    if (this != &other) {
        end();
        image_ = other.image_;
        slot_ = other.slot_;
        generation_ = other.generation_;
        writesBefore_ = other.writesBefore_;
        hash_ = other.hash_;
        paddingIntact_ = other.paddingIntact_;
        other.image_ = nullptr;
        other.slot_ = -1;
    }
    return *this;
}

void ReadOnlyWatch::end() {
#ifdef LUMIVEX_PAGE_GUARD
    if (slot_ >= 0) {
        // The pages stay read-only after the last watch, so that the next
        // watch of the same image (the next frame's) needs no system call:
        // a write in between makes them writable (OnFault), and so does
        // giving the block back (ForgetGuardedBlock).
        std::lock_guard<std::mutex> lock(g_guardMutex);
        GuardSlot& slot = g_slots[slot_];
        if (slot.generation == generation_ && slot.watches > 0 && --slot.watches == 0)
            slot.active.store(false, std::memory_order_release);
    }
#endif
    slot_ = -1;
    image_ = nullptr;
}

ImageWrite ReadOnlyWatch::written() const {
    ImageWrite w;
    if (image_ == nullptr) return w;
#ifdef LUMIVEX_PAGE_GUARD
    if (slot_ >= 0) {
        const size_t rowBytes = static_cast<size_t>(image_->rowBytes());
        const GuardSlot& slot = g_slots[slot_];
        if (slot.generation != generation_) return w;  // the image was given back under the watch
        if (slot.writes.load(std::memory_order_acquire) == writesBefore_) return w;
        const size_t offset = slot.firstWrite.load(std::memory_order_relaxed) - reinterpret_cast<uintptr_t>(image_->data());
        const size_t column = rowBytes > 0 ? offset % rowBytes : 0;
        w.y = rowBytes > 0 ? static_cast<int32_t>(offset / rowBytes) : 0;
        if (column < 4 * static_cast<size_t>(image_->width())) {
            w.kind = ImageWrite::Pixels;
            w.x = static_cast<int32_t>(column / 4);
        } else {
            w.kind = ImageWrite::Padding;
        }
        return w;
    }
#endif
    if (image_->pixelHash() != hash_) {
        w.kind = ImageWrite::Pixels;
    } else if (paddingIntact_) {
        w.y = image_->firstChangedPaddingRow();
        if (w.y >= 0) w.kind = ImageWrite::Padding;
    }
    return w;
}

void ForgetGuardedBlock(const void* block, size_t bytes) {
#ifdef LUMIVEX_PAGE_GUARD
    (void)bytes;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    std::lock_guard<std::mutex> lock(g_guardMutex);
    for (GuardSlot& slot : g_slots)
        if (slot.begin.load(std::memory_order_relaxed) == begin) FreeSlot(slot);
#else
    (void)block;
    (void)bytes;
#endif
}

std::string WriteNote(const ImageWrite& write) {
    if (write.kind == ImageWrite::Pixels && write.x >= 0)
        return " (at pixel (" + std::to_string(write.x) + ", " + std::to_string(write.y) + "))";
    if (write.kind == ImageWrite::Padding && write.y >= 0) return " (in the padding of row " + std::to_string(write.y) + ")";
    return "";
}

}  // namespace lumivex
