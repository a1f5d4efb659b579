// Test images, a recording stand-in for the host's progress callback, and a
// uniform way to call any of the twelve compositing kernels.
#ifndef VERGISCOPE_TESTS_UNIT_KERNELS_TEST_SUPPORT_H
#define VERGISCOPE_TESTS_UNIT_KERNELS_TEST_SUPPORT_H

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/service_list.h"
#include "kernels/kernels.h"
#include "plugin/records.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VERGISCOPE_TEST_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define VERGISCOPE_TEST_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define VERGISCOPE_TEST_POISON(addr, size) ((void)(addr), (void)(size))
#define VERGISCOPE_TEST_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace kerneltest {

// A pixel as four bytes in memory order: alpha, red, green, blue.
using Px = std::array<uint8_t, 4>;

inline std::string ToString(const Px& p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
           ", " + std::to_string(p[3]) + ")";
}

// An image in a PixelBuffer record as the host hands it over. Rows may be
// padded (rowBytes > 4 * width); the padding is filled with a marker byte and,
// under AddressSanitizer, poisoned, so that a kernel touching it either fails
// the padding check or stops the test outright. An image without pixels
// (width or height 0 or less) points at a small block of marker bytes.
class Image {
public:
    static constexpr uint8_t PaddingMarker = 0xA5;
    static constexpr size_t EmptyBlockSize = 64;

    Image(int32_t width, int32_t height, int32_t rowBytes = -1, uint8_t fill = 0)
        : width_(width), height_(height) {
        if (rowBytes < 0) rowBytes = width > 0 ? 4 * width : 0;
        rowBytes_ = rowBytes;
        std::memset(&buffer_, 0, sizeof buffer_);
        size_t size = EmptyBlockSize;
        if (width > 0 && height > 0) size = static_cast<size_t>(rowBytes) * height;
        storage_.assign(size, PaddingMarker);
        if (HasPixels()) {
            for (int32_t y = 0; y < height_; ++y) std::memset(Row(y), fill, 4 * static_cast<size_t>(width_));
        }
        buffer_.data = storage_.data();
        buffer_.rowBytes = rowBytes_;
        buffer_.width = width_;
        buffer_.height = height_;
        Poison();
    }
    ~Image() { Unpoison(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    PixelBuffer* buffer() { return &buffer_; }
    const PixelBuffer* buffer() const { return &buffer_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowBytes() const { return rowBytes_; }
    bool HasPixels() const { return width_ > 0 && height_ > 0; }

    uint8_t* At(int32_t x, int32_t y) { return storage_.data() + static_cast<size_t>(y) * rowBytes_ + 4 * static_cast<size_t>(x); }
    const uint8_t* At(int32_t x, int32_t y) const {
        return storage_.data() + static_cast<size_t>(y) * rowBytes_ + 4 * static_cast<size_t>(x);
    }
    uint8_t* Row(int32_t y) { return At(0, y); }

    Px Get(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return Px{p[0], p[1], p[2], p[3]};
    }
    void Set(int32_t x, int32_t y, const Px& p) { std::memcpy(At(x, y), p.data(), 4); }
    void FillRow(int32_t y, const Px& p) {
        for (int32_t x = 0; x < width_; ++x) Set(x, y, p);
    }
    void Fill(const Px& p) {
        for (int32_t y = 0; y < height_; ++y) FillRow(y, p);
    }
    void FillRandom(std::mt19937& random);

    // Bytes of row y's pixels (not its padding).
    std::vector<uint8_t> RowBytesOf(int32_t y) const {
        return std::vector<uint8_t>(At(0, y), At(0, y) + 4 * static_cast<size_t>(width_));
    }
    // Every pixel byte, rows concatenated, padding left out.
    std::vector<uint8_t> PixelBytes() const {
        std::vector<uint8_t> all;
        for (int32_t y = 0; y < height_; ++y) {
            const std::vector<uint8_t> row = RowBytesOf(y);
            all.insert(all.end(), row.begin(), row.end());
        }
        return all;
    }

    // True when every byte outside the pixels still holds the marker.
    bool PaddingIntact() const {
        Unpoison();
        bool intact = true;
        if (!HasPixels()) {
            for (uint8_t byte : storage_) intact = intact && byte == PaddingMarker;
        } else {
            const size_t used = 4 * static_cast<size_t>(width_);
            for (int32_t y = 0; y < height_; ++y) {
                const uint8_t* row = storage_.data() + static_cast<size_t>(y) * rowBytes_;
                for (size_t i = used; i < static_cast<size_t>(rowBytes_); ++i) intact = intact && row[i] == PaddingMarker;
            }
        }
        Poison();
        return intact;
    }

private:
    void Poison() const {
        if (!HasPixels()) {
            VERGISCOPE_TEST_POISON(storage_.data(), storage_.size());
            return;
        }
        const size_t used = 4 * static_cast<size_t>(width_);
        if (static_cast<size_t>(rowBytes_) == used) return;
        for (int32_t y = 0; y < height_; ++y) {
            VERGISCOPE_TEST_POISON(storage_.data() + static_cast<size_t>(y) * rowBytes_ + used, rowBytes_ - used);
        }
    }
    void Unpoison() const { VERGISCOPE_TEST_UNPOISON(storage_.data(), storage_.size()); }

    int32_t width_;
    int32_t height_;
    int32_t rowBytes_;
    std::vector<uint8_t> storage_;
    PixelBuffer buffer_;
};

// A channel value drawn with a bias toward the ends of the range, where the
// formulas meet their bounds.
inline uint8_t RandomChannel(std::mt19937& random) {
    const uint32_t pick = random() % 8;
    if (pick == 0) return 0;
    if (pick == 1) return 255;
    return static_cast<uint8_t>(random() & 0xFF);
}

// Alpha 0, 255 or anything in between, about a third each.
inline uint8_t RandomAlpha(std::mt19937& random) {
    const uint32_t pick = random() % 3;
    if (pick == 0) return 0;
    if (pick == 1) return 255;
    return static_cast<uint8_t>(random() & 0xFF);
}

inline void Image::FillRandom(std::mt19937& random) {
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            Set(x, y, Px{RandomAlpha(random), RandomChannel(random), RandomChannel(random), RandomChannel(random)});
        }
    }
}

// The host's side of InvocationIn as far as kernels use it: rowProgress and
// effectRef. Every progress call is recorded; the host can ask to stop after
// a given row, and can look at the destination at each call.
struct ProgressCall {
    EffectRef effectRef;
    int32_t row;
    int32_t rows;
    bool operator==(const ProgressCall& other) const {
        return effectRef == other.effectRef && row == other.row && rows == other.rows;
    }
};

// The one service the kernels call; every other slot stays null.
template <lumivex::ServiceId S>
struct KernelHostServices {};
template <>
struct KernelHostServices<lumivex::ServiceId::rowProgress> {
    static int32_t LVX_CALL Call(EffectRef ref, int32_t row, int32_t rows);
};

class KernelHost {
public:
    static constexpr EffectRef TestEffectRef = 0x5EC0DA7Au;

    KernelHost() {
        std::memset(&in_, 0, sizeof in_);
        lumivex::ServiceRecords records;
        records.in = &in_;
        lumivex::InstallServices<KernelHostServices>(records);
        in_.effectRef = TestEffectRef;
        previous_ = current_;
        current_ = this;
    }
    ~KernelHost() { current_ = previous_; }
    KernelHost(const KernelHost&) = delete;
    KernelHost& operator=(const KernelHost&) = delete;

    const InvocationIn* in() const { return &in_; }

    // Return `status` from the progress call for `row` (and never before it).
    void StopAfterRow(int32_t row, int32_t status) {
        stopRow_ = row;
        stopStatus_ = status;
    }
    void OnProgress(std::function<void(int32_t row)> observer) { observer_ = std::move(observer); }

    const std::vector<ProgressCall>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

private:
    friend struct KernelHostServices<lumivex::ServiceId::rowProgress>;

    InvocationIn in_;
    std::vector<ProgressCall> calls_;
    int32_t stopRow_ = -1;
    int32_t stopStatus_ = ErrNone;
    std::function<void(int32_t)> observer_;
    KernelHost* previous_ = nullptr;
    static inline KernelHost* current_ = nullptr;
};

inline int32_t LVX_CALL KernelHostServices<lumivex::ServiceId::rowProgress>::Call(EffectRef ref, int32_t row,
                                                                                 int32_t rows) {
    KernelHost* host = KernelHost::current_;
    host->calls_.push_back(ProgressCall{ref, row, rows});
    if (host->observer_) host->observer_(row);
    if (row == host->stopRow_) return host->stopStatus_;
    return ErrNone;
}

// The six kernel modes and their twelve kernels; each family is named by its
// "3D View" item, whose entry in the mode table runs it.
enum class Family : int32_t {
    Interlace = ViewModeInterlace,
    RedGreen = ViewModeRedGreen,
    RedBlue = ViewModeRedBlue,
    BalancedRedGreen = ViewModeBalancedRedGreen,
    BalancedRedBlue = ViewModeBalancedRedBlue,
    BalancedColored = ViewModeBalancedColored,
};

inline const ViewModeEntry* ModeOf(Family family) { return FindViewMode(static_cast<int32_t>(family)); }

struct KernelUnderTest {
    const char* name;
    Family family;
    bool offset;
};

inline const std::array<KernelUnderTest, 12>& AllKernels() {
    static const std::array<KernelUnderTest, 12> kernels = {{
        {"CompositeInterlace", Family::Interlace, false},
        {"CompositeInterlaceOffset", Family::Interlace, true},
        {"CompositeRedGreen", Family::RedGreen, false},
        {"CompositeRedGreenOffset", Family::RedGreen, true},
        {"CompositeRedBlue", Family::RedBlue, false},
        {"CompositeRedBlueOffset", Family::RedBlue, true},
        {"CompositeBalancedRedGreen", Family::BalancedRedGreen, false},
        {"CompositeBalancedRedGreenOffset", Family::BalancedRedGreen, true},
        {"CompositeBalancedRedBlue", Family::BalancedRedBlue, false},
        {"CompositeBalancedRedBlueOffset", Family::BalancedRedBlue, true},
        {"CompositeBalancedColored", Family::BalancedColored, false},
        {"CompositeBalancedColoredOffset", Family::BalancedColored, true},
    }};
    return kernels;
}

inline bool TakesBalance(Family family) {
    return family == Family::BalancedRedGreen || family == Family::BalancedRedBlue ||
           family == Family::BalancedColored;
}

// The default balance factor of each balanced mode ("Balance" 8).
inline double DefaultBalance(Family family) { return family == Family::BalancedColored ? 176.0 : 12.0; }

// Runs the kernel with the arguments it takes: o only for offset kernels, b
// only for balanced ones.
inline int32_t CallKernel(const KernelUnderTest& kernel, const InvocationIn* in, int32_t o, double b,
                          const PixelBuffer* left, const PixelBuffer* right, PixelBuffer* dest) {
    return RunModeKernel(in, ModeOf(kernel.family), kernel.offset ? AddressingOffset : AddressingPlain, o, b,
                         left, right, dest);
}

}  // namespace kerneltest

#endif
