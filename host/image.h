// An image in the module's byte order: alpha, red, green, blue per pixel.
//
// The host's images (layers, the output, buffers it makes for the module) are
// all of this kind. A row may be longer than its pixels (rowBytes > 4 * width);
// the bytes past the last pixel of each row are filled with PadByte so that a
// stray write by the module can be seen (paddingIntact).
#ifndef VERGISCOPE_HOST_IMAGE_H
#define VERGISCOPE_HOST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "plugin/records.h"

// Pixels compare channel by channel (ArgbPixel is the records' own type, at global scope).
inline bool operator==(const ArgbPixel& a, const ArgbPixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const ArgbPixel& a, const ArgbPixel& b) { return !(a == b); }

namespace lumivex {

inline ArgbPixel Argb(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
    return ArgbPixel{alpha, red, green, blue};
}
class Image {
public:
    static constexpr uint8_t PadByte = 0xEE;

    Image() = default;
    // rowBytes 0 means 4 * width; a larger value leaves padding after each row.
    // Width and height below 0 count as 0; a rowBytes below 4 * width is raised to it.
    Image(int32_t width, int32_t height, int32_t rowBytes = 0, ArgbPixel fill = {0, 0, 0, 0});

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowBytes() const { return rowBytes_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // Address of pixel (0, 0); never null, also for an empty image.
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t byteSize() const { return bytes_.size(); }
    // The pixels fill a block of whole pages of their own, from data(), which
    // may be protected page by page (see host/image_guard.h).
    bool ownsPages() const;
    uint8_t* row(int32_t y) { return data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes_); }
    const uint8_t* row(int32_t y) const {
        return data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes_);
    }

    // Pixel access; x and y must lie inside the image.
    ArgbPixel at(int32_t x, int32_t y) const;
    void set(int32_t x, int32_t y, ArgbPixel p);
    void fill(ArgbPixel p);
    void generate(const std::function<ArgbPixel(int32_t x, int32_t y)>& f);

    // Same size and the same pixels (padding not compared).
    bool samePixels(const Image& other) const;
    // No byte past the pixels of a row has changed since construction.
    bool paddingIntact() const { return firstChangedPaddingRow() < 0; }
    // The first row with a changed byte past its pixels; -1 when there is none.
    int32_t firstChangedPaddingRow() const;
    // A hash of the pixels alone, to see whether an image was written.
    uint64_t pixelHash() const;

    // Points a PixelBuffer record at this image: data, rowBytes, width, height.
    // The record's other bytes are left as they are.
    void describe(PixelBuffer* record) const;

private:
    // Zeroed memory: the system's fresh zero pages for a large block (on
    // Linux in huge pages where it can, whose first touch is several times
    // cheaper), so that a transparent black image costs no pass of its own
    // over its pixels. Elements a vector adds are not written again.
    static void* AllocateZeroed(size_t bytes);
    static void FreeZeroed(void* p, size_t bytes);
    template <class T>
    struct ZeroedAllocator {
        using value_type = T;
        ZeroedAllocator() = default;
        template <class U>
        ZeroedAllocator(const ZeroedAllocator<U>&) {}
        T* allocate(size_t n) { return static_cast<T*>(AllocateZeroed(n * sizeof(T))); }
        void deallocate(T* p, size_t n) { FreeZeroed(p, n * sizeof(T)); }
        template <class U>
        void construct(U* p) {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... A>
        void construct(U* p, A&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
        }
        template <class U>
        bool operator==(const ZeroedAllocator<U>&) const { return true; }
        template <class U>
        bool operator!=(const ZeroedAllocator<U>&) const { return false; }
    };

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowBytes_ = 0;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> bytes_ = std::vector<uint8_t, ZeroedAllocator<uint8_t>>(4, PadByte);
};

}  // namespace lumivex

#endif
