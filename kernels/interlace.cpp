// "Interlace Upper L Lower R": even rows from the left source, odd rows from the right.
#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/kernels.h"

namespace {

// Whole 4-byte pixels of one source row, alpha included.
void InterlaceRow(const KernelRow* row) {
    const PixelBuffer* source = (row->y % 2 == 0) ? row->left : row->right;
    const uint8_t* s = PixelAddress(0, row->y, source);
    memcpy(row->dest, s, static_cast<size_t>(row->width) * 4);
}

void InterlaceOffsetRow(const KernelRow* row) {
    uint8_t* d = row->dest;
    if (row->y % 2 == 0) {
        for (int32_t x = 0; x < row->width; ++x, d += 4) {
            memcpy(d, PixelAddressClamped(x - row->offset, row->y, row->left), 4);
        }
    } else {
        for (int32_t x = 0; x < row->width; ++x, d += 4) {
            memcpy(d, PixelAddressClamped(x + row->offset, row->y, row->right), 4);
        }
    }
}

}  // namespace

int32_t CompositeInterlace(const InvocationIn* in, const PixelBuffer* left,
                           const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, 0, nullptr, InterlaceRow);
}

int32_t CompositeInterlaceOffset(const InvocationIn* in, int32_t offset, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, LimitOffset(offset, left, right, dest), nullptr,
                         InterlaceOffsetRow);
}
