// "Interlace Upper L Lower R": even rows from the left source, odd rows from the right.
// Whole 4-byte pixels are copied, alpha included; only one source is read per row.
#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/modes.h"

namespace {

void InterlaceRow(const KernelRow* row) {
    const PixelBuffer* source = (row->y % 2 == 0) ? row->left : row->right;
    const uint8_t* s = PixelAddress(0, row->y, source);
    memcpy(row->dest, s, static_cast<size_t>(row->width) * 4);
}

// Column x copies left pixel (x - o) on even rows, right pixel (x + o) on odd
// rows, clamped to the source; the unclamped columns are one contiguous run
// of source pixels.
void InterlaceOffsetRow(const KernelRow* row) {
    const int32_t width = row->width;
    const int32_t y = row->y;
    const bool even = y % 2 == 0;
    const PixelBuffer* source = even ? row->left : row->right;
    const int32_t shift = even ? -row->offset : row->offset;  // source column = x + shift
    const UnclampedColumns inner = UnclampedColumnsOf(row);
    uint8_t* d = row->dest;
    int32_t x = 0;
    for (; x < inner.begin; ++x, d += 4) memcpy(d, PixelAddressClamped(x + shift, y, source), 4);
    if (x < inner.end) {
        const size_t count = static_cast<size_t>(inner.end - x);
        memcpy(d, PixelAddressClamped(x + shift, y, source), count * 4);
        d += count * 4;
        x = inner.end;
    }
    for (; x < width; ++x, d += 4) memcpy(d, PixelAddressClamped(x + shift, y, source), 4);
}

}  // namespace

const ModeKernels InterlaceKernels = {"Interlace", nullptr, {InterlaceRow, InterlaceOffsetRow}};
