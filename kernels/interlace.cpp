// "Interlace Upper L Lower R": even rows from the left source, odd rows from the right.
// Whole 4-byte pixels are copied, alpha included; only one source is read per row.
// The mode table's rows copy with memcpy; InterlaceStringRows with
// CopyRowBytes, mostly `rep movsb`.
#include <emmintrin.h>

#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/modes.h"
#include "kernels/rows.h"

namespace {

typedef void (*CopyBytes)(uint8_t* dest, const uint8_t* source, size_t count);

void CopyWithLibrary(uint8_t* dest, const uint8_t* source, size_t count) { memcpy(dest, source, count); }

}  // namespace

// The copy is `rep movsb`, except where the destination lies 1 to 63 bytes
// ahead of the source within a page: there four 16-byte blocks at a time,
// all four loaded before any is stored (the measurements: kernels/NOTES.md,
// "Interlace's row copy").
void CopyRowBytes(uint8_t* dest, const uint8_t* source, size_t count) {
    const uintptr_t ahead = (reinterpret_cast<uintptr_t>(dest) - reinterpret_cast<uintptr_t>(source)) % 4096;
    if (ahead == 0 || ahead >= 64) {
        __asm__ volatile("rep movsb" : "+D"(dest), "+S"(source), "+c"(count) : : "memory");
        return;
    }
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 48), d);
    }
    if (i < count) memcpy(dest + i, source + i, count - i);
}

namespace {

void CopyWithString(uint8_t* dest, const uint8_t* source, size_t count) { CopyRowBytes(dest, source, count); }

// `count` copies of the pixel at `pixel` from d on, 16 bytes at a time where
// it can: a large offset repeats the edge pixel over many columns.
void FillWithPixel(uint8_t* d, const uint8_t* pixel, int32_t count) {
    int32_t value;
    memcpy(&value, pixel, 4);
    const __m128i four = _mm_set1_epi32(value);
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * static_cast<ptrdiff_t>(x)), four);
    for (; x < count; ++x) memcpy(d + 4 * static_cast<ptrdiff_t>(x), &value, 4);
}

template <CopyBytes Copy>
void InterlaceRow(const KernelRow* row) {
    const PixelBuffer* source = (row->y % 2 == 0) ? row->left : row->right;
    const uint8_t* s = PixelAddress(0, row->y, source);
    Copy(row->dest, s, static_cast<size_t>(row->width) * 4);
}

// Column x copies left pixel (x - o) on even rows, right pixel (x + o) on odd
// rows, clamped to the source: the edge pixel repeated where the source
// column falls outside, and between, one contiguous run of source pixels.
template <CopyBytes Copy>
void InterlaceOffsetRow(const KernelRow* row) {
    const int32_t width = row->width;
    const bool even = row->y % 2 == 0;
    const PixelBuffer* source = even ? row->left : row->right;
    const int64_t shift = even ? -static_cast<int64_t>(row->offset) : row->offset;  // source column = x + shift
    // The columns whose source column is inside: 0 <= x + shift < source width.
    int64_t begin = -shift, end = static_cast<int64_t>(source->width) - shift;
    if (begin < 0) begin = 0;
    if (end > width) end = width;
    if (begin > width) begin = width;
    if (end < begin) end = begin;
    const int32_t inside = static_cast<int32_t>(begin), after = static_cast<int32_t>(end);
    uint8_t* d = row->dest;
    const uint8_t* first = PixelAddressClamped(inside + static_cast<int32_t>(shift), row->y, source);
    FillWithPixel(d, first, inside);
    if (inside < after) Copy(d + 4 * static_cast<ptrdiff_t>(inside), first, static_cast<size_t>(after - inside) * 4);
    if (after < width) {
        const uint8_t* last = PixelAddressClamped(after + static_cast<int32_t>(shift), row->y, source);
        FillWithPixel(d + 4 * static_cast<ptrdiff_t>(after), last, width - after);
    }
}

}  // namespace

const ModeKernels InterlaceKernels = {"Interlace", nullptr,
                                      {InterlaceRow<CopyWithLibrary>, InterlaceOffsetRow<CopyWithLibrary>}};
const ModeRows InterlaceStringRows = {InterlaceRow<CopyWithString>, InterlaceOffsetRow<CopyWithString>};
