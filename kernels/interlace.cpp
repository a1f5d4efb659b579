// "Interlace Upper L Lower R": even rows from the left source, odd rows from the right.
// Whole 4-byte pixels are copied, alpha included; only one source is read per row.
#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/kernels.h"

namespace {

void InterlaceRow(const KernelRow* row) {
    const PixelBuffer* source = (row->y % 2 == 0) ? row->left : row->right;
    const uint8_t* s = PixelAddress(0, row->y, source);
    memcpy(row->dest, s, static_cast<size_t>(row->width) * 4);
}

void InterlaceOffsetRow(const KernelRow* row) {
    const int32_t width = row->width;
    const int32_t y = row->y;
    uint8_t* d = row->dest;
    if (y % 2 == 0) {
        const int32_t o = row->offset;
        const PixelBuffer* left = row->left;
        for (int32_t x = 0; x < width; ++x, d += 4) {
            memcpy(d, PixelAddressClamped(x - o, y, left), 4);
        }
    } else {
        const int32_t o = row->offset;
        const PixelBuffer* right = row->right;
        for (int32_t x = 0; x < width; ++x, d += 4) {
            memcpy(d, PixelAddressClamped(x + o, y, right), 4);
        }
    }
}

}  // namespace

int32_t CompositeInterlace(const InvocationIn* in, const PixelBuffer* left,
                           const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, 0, NoConstants, InterlaceRow);
}

int32_t CompositeInterlaceOffset(const InvocationIn* in, int32_t offset, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, LimitOffset(offset, left, right, dest), NoConstants,
                         InterlaceOffsetRow);
}
