// "Interlace Upper L Lower R": even rows from the left source, odd rows from the right.
// Whole 4-byte pixels are copied, alpha included; only one source is read per row.
// The mode table's rows copy with memcpy; InterlaceStringRows with `rep movsb`.
#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/modes.h"
#include "kernels/rows.h"

namespace {

typedef void (*CopyBytes)(uint8_t* dest, const uint8_t* source, size_t count);

void CopyWithLibrary(uint8_t* dest, const uint8_t* source, size_t count) { memcpy(dest, source, count); }

// On a processor whose `rep movsb` is its fast copy, that instruction took
// about 0.75 of memcpy's time for these rows, from memory.
void CopyWithString(uint8_t* dest, const uint8_t* source, size_t count) {
    __asm__ volatile("rep movsb" : "+D"(dest), "+S"(source), "+c"(count) : : "memory");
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
    for (int32_t x = 0; x < inside; ++x) memcpy(d + 4 * static_cast<ptrdiff_t>(x), first, 4);
    if (inside < after) Copy(d + 4 * static_cast<ptrdiff_t>(inside), first, static_cast<size_t>(after - inside) * 4);
    if (after < width) {
        const uint8_t* last = PixelAddressClamped(after + static_cast<int32_t>(shift), row->y, source);
        for (int32_t x = after; x < width; ++x) memcpy(d + 4 * static_cast<ptrdiff_t>(x), last, 4);
    }
}

}  // namespace

const ModeKernels InterlaceKernels = {"Interlace", nullptr,
                                      {InterlaceRow<CopyWithLibrary>, InterlaceOffsetRow<CopyWithLibrary>}};
const ModeRows InterlaceStringRows = {InterlaceRow<CopyWithString>, InterlaceOffsetRow<CopyWithString>};
