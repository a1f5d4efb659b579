#include "host/image.h"
#include "host/image_guard.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <system_error>
#include <thread>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <new>

// Header-only: the same hash in the Linux and the Windows build.
#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMIVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's way of saying it
#define LUMIVEX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef LUMIVEX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#if defined(__linux__) && !defined(LUMIVEX_ADDRESS_SANITIZER)
#include <sys/mman.h>
#define LUMIVEX_MAPPED_IMAGES 1  // (AddressSanitizer watches only what malloc hands out)
#elif defined(_WIN32)
#include <windows.h>
#define LUMIVEX_MAPPED_IMAGES 1
#endif

namespace lumivex {

#ifdef LUMIVEX_MAPPED_IMAGES
namespace {
// Blocks from this size on are mapped afresh; the smaller come from calloc.
constexpr size_t MappedBytes = size_t(4) << 20;
}  // namespace

// A block of fresh zero pages of its own, and its end.
void* MapBlock(size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint; without huge pages the block is as good
    return p;
#endif
}

void UnmapBlock(void* p, size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

// Blocks given back are kept for the next image of their size (a sequence's
// frames are all alike), up to a few and a total: the system would zero the
// pages of a fresh block on first touch, page by page, and take them back
// when it is unmapped, for every frame.
constexpr size_t MostSpareBlocks = 4;
constexpr size_t MostSpareBytes = size_t(128) << 20;
std::mutex g_spareMutex;
std::vector<std::pair<void*, size_t>> g_spare;  // under g_spareMutex

// A kept block of the size; when there is none, every kept block is given
// back first, so that kept blocks never stand in the way of another size.
void* TakeSpare(size_t bytes) {
    std::lock_guard<std::mutex> lock(g_spareMutex);
    for (auto it = g_spare.begin(); it != g_spare.end(); ++it)
        if (it->second == bytes) {
            void* p = it->first;
            g_spare.erase(it);
            return p;
        }
    for (const auto& s : g_spare) UnmapBlock(s.first, s.second);
    g_spare.clear();
    return nullptr;
}

bool KeepSpare(void* p, size_t bytes) {
    std::lock_guard<std::mutex> lock(g_spareMutex);
    size_t held = 0;
    for (const auto& s : g_spare) held += s.second;
    if (g_spare.size() >= MostSpareBlocks || held + bytes > MostSpareBytes) return false;
    g_spare.emplace_back(p, bytes);
    return true;
}
#endif

void* Image::AllocateZeroed(size_t bytes) {
#ifdef LUMIVEX_MAPPED_IMAGES
    if (bytes >= MappedBytes) {
        if (void* spare = TakeSpare(bytes)) {
            memset(spare, 0, bytes);
            return spare;
        }
        void* p = MapBlock(bytes);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
#endif
    void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void Image::FreeZeroed(void* p, size_t bytes) {
#ifdef LUMIVEX_MAPPED_IMAGES
    if (bytes >= MappedBytes) {
        ForgetGuardedBlock(p, bytes);
        if (!KeepSpare(p, bytes)) UnmapBlock(p, bytes);
        return;
    }
#endif
    (void)bytes;
    std::free(p);
}

bool Image::ownsPages() const {
#ifdef LUMIVEX_MAPPED_IMAGES
    return bytes_.capacity() >= MappedBytes;
#else
    return false;
#endif
}

Image::Image(int32_t width, int32_t height, int32_t rowBytes, ArgbPixel fillWith)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
    rowBytes_ = std::max(rowBytes, 4 * width_);
    size_t size = static_cast<size_t>(rowBytes_) * static_cast<size_t>(height_);
    if (size < 4) return;  // no pixels: the four bytes of PadByte stay
    bytes_ = decltype(bytes_)(size);  // zeroed
    const size_t pixelBytes = 4 * static_cast<size_t>(width_);
    if (static_cast<size_t>(rowBytes_) > pixelBytes)
        for (int32_t y = 0; y < height_; ++y) memset(row(y) + pixelBytes, PadByte, rowBytes_ - pixelBytes);
    if (fillWith != ArgbPixel{0, 0, 0, 0}) fill(fillWith);
}

ArgbPixel Image::at(int32_t x, int32_t y) const {
    ArgbPixel p;
    memcpy(&p, row(y) + 4 * static_cast<size_t>(x), 4);
    return p;
}

void Image::set(int32_t x, int32_t y, ArgbPixel p) { memcpy(row(y) + 4 * static_cast<size_t>(x), &p, 4); }

void Image::fill(ArgbPixel p) {
    if (empty()) return;
    for (int32_t x = 0; x < width_; ++x) set(x, 0, p);
    for (int32_t y = 1; y < height_; ++y) memcpy(row(y), row(0), 4 * static_cast<size_t>(width_));
}

void Image::generate(const std::function<ArgbPixel(int32_t x, int32_t y)>& f) {
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) set(x, y, f(x, y));
}

bool Image::samePixels(const Image& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    for (int32_t y = 0; y < height_; ++y)
        if (memcmp(row(y), other.row(y), 4 * static_cast<size_t>(width_)) != 0) return false;
    return true;
}

int32_t Image::firstChangedPaddingRow() const {
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t i = 4 * width_; i < rowBytes_; ++i) {
#ifdef LUMIVEX_ADDRESS_SANITIZER
            // Padding a test has poisoned is watched by AddressSanitizer
            // itself, which stops at any touch of it, this look included.
            if (__asan_address_is_poisoned(row(y) + i)) continue;
#endif
            if (row(y)[i] != PadByte) return y;
        }
    return -1;
}

namespace {

// The pixels are hashed in bands of rows of about this many bytes, the bands
// of a large image on several threads at once.
constexpr size_t HashBandBytes = size_t(1) << 20;
constexpr size_t ThreadedHashBytes = size_t(8) << 20;
constexpr unsigned MostHashThreads = 8;

}  // namespace

uint64_t Image::pixelHash() const {
    // XXH3 of each band's rows one after another (padding left out), then of
    // the bands' hashes in order: the same value on any number of threads.
    const size_t rowPixelBytes = 4 * static_cast<size_t>(width_ > 0 ? width_ : 0);
    if (rowPixelBytes == 0 || height_ == 0) return XXH3_64bits(nullptr, 0);
    const int32_t bandRows = static_cast<int32_t>(std::max<size_t>(1, HashBandBytes / rowPixelBytes));
    const int32_t bands = (height_ + bandRows - 1) / bandRows;
    std::vector<uint64_t> hashes(static_cast<size_t>(bands));
    std::atomic<int32_t> next{0};
    auto work = [&]() {
        XXH3_state_t state;
        for (int32_t band = next++; band < bands; band = next++) {
            XXH3_64bits_reset(&state);
            const int32_t end = std::min(height_, (band + 1) * bandRows);
            for (int32_t y = band * bandRows; y < end; ++y) XXH3_64bits_update(&state, row(y), rowPixelBytes);
            hashes[static_cast<size_t>(band)] = XXH3_64bits_digest(&state);
        }
    };
    std::vector<std::thread> helpers;
    if (rowPixelBytes * static_cast<size_t>(height_) >= ThreadedHashBytes) {
        unsigned threads = std::min({std::thread::hardware_concurrency(), MostHashThreads, static_cast<unsigned>(bands)});
        try {
            for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // fewer helpers, or none: the bands are hashed all the same
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    return XXH3_64bits(hashes.data(), hashes.size() * sizeof(uint64_t));
}

void Image::describe(PixelBuffer* record) const {
    record->data = const_cast<uint8_t*>(data());
    record->rowBytes = rowBytes_;
    record->width = width_;
    record->height = height_;
}

}  // namespace lumivex
