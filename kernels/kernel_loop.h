// The row loop that every compositing kernel shares, and the two ways a row
// reads its sources: in step (plain kernels) or shifted and clamped (offset
// kernels). A mode supplies its per-pixel rule once; both of its kernels are
// built from it. A hand-vectorised row function may stand in for either
// addressing (SetModeRows, kernels/modes.h) without touching the loop, the
// progress report or the abort: a row function receives one KernelRow and
// writes exactly row.width pixels.
#ifndef VERGISCOPE_KERNELS_KERNEL_LOOP_H
#define VERGISCOPE_KERNELS_KERNEL_LOOP_H

#include "kernels/pixels.h"

// Per-call constants, computed once before the row loop; each mode uses the
// fields it needs and leaves the others zero.
struct KernelConstants {
    double balance;       // the balance factor b
    double leftToRed;     // what the left eye's luminance fraction is multiplied by for red
    double rightToGreen;  // the same for the right eye's fraction and green
    double rightToBlue;   // and for blue
    // Balanced red-green and red-blue: the rule's output pixel (bytes in
    // memory order) for two black or transparent eyes, and for two white ones.
    uint32_t blackPair;
    uint32_t whitePair;
};

// Everything a row function needs for destination row y. The constants are
// held by value so that a row function can keep them in a local copy, which
// the compiler then knows the byte stores into the destination cannot touch.
struct KernelRow {
    const PixelBuffer* left;
    const PixelBuffer* right;
    KernelConstants constants;
    int32_t offset;  // 0 for plain kernels; limited by LimitOffset
    int32_t y;
    int32_t width;  // destination column count, > 0
    uint8_t* dest;  // destination row y, pixel 0
};

typedef void (*RowFunction)(const KernelRow* row);

// One pixel: left and right source pixels in, destination pixel out (all four
// channels written). Rules are declared PIXEL_RULE so that the compiler folds
// them into the row loops instead of calling them once per pixel.
#define PIXEL_RULE inline __attribute__((always_inline))
typedef void (*PixelRule)(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                          const KernelConstants* k);

// Plain addressing: each source row is addressed once, then walked 4 bytes at a time.
template <PixelRule Rule>
void PlainRow(const KernelRow* row) {
    const KernelConstants k = row->constants;
    const int32_t width = row->width;
    const uint8_t* l = PixelAddress(0, row->y, row->left);
    const uint8_t* r = PixelAddress(0, row->y, row->right);
    uint8_t* d = row->dest;
    for (int32_t x = 0; x < width; ++x) {
        Rule(l, r, d, &k);
        l += 4;
        r += 4;
        d += 4;
    }
}

// The columns [begin, end) of row `row` at which neither source index needs
// clamping: 0 <= x - o < left width and 0 <= x + o < right width. There,
// PixelAddressClamped(x -+ o, y, source) is the clamped address at begin
// plus 4 bytes per column, so a row function may walk it in step; outside it
// every address is clamped. Computed in 64 bits: o and the widths are i32.
struct UnclampedColumns {
    int32_t begin;
    int32_t end;
};

inline UnclampedColumns UnclampedColumnsOf(const KernelRow* row) {
    const int64_t o = row->offset;
    int64_t begin = o > 0 ? o : -o;
    int64_t end = row->width;
    if (static_cast<int64_t>(row->left->width) + o < end) end = static_cast<int64_t>(row->left->width) + o;
    if (static_cast<int64_t>(row->right->width) - o < end) end = static_cast<int64_t>(row->right->width) - o;
    if (begin > row->width) begin = row->width;
    if (end < begin) end = begin;
    return UnclampedColumns{static_cast<int32_t>(begin), static_cast<int32_t>(end)};
}

// Offset addressing: left pixel (x - o), right pixel (x + o), each clamped to
// its source; in the columns where no clamp applies, the addresses step 4
// bytes per pixel as in a plain row. The row loop has limited |o| (LimitOffset)
// so that neither index can overflow.
template <PixelRule Rule>
void OffsetRow(const KernelRow* row) {
    const KernelConstants k = row->constants;
    const int32_t width = row->width;
    const int32_t o = row->offset;
    const int32_t y = row->y;
    const PixelBuffer* left = row->left;
    const PixelBuffer* right = row->right;
    const UnclampedColumns inner = UnclampedColumnsOf(row);
    uint8_t* d = row->dest;
    int32_t x = 0;
    for (; x < inner.begin; ++x, d += 4) {
        Rule(PixelAddressClamped(x - o, y, left), PixelAddressClamped(x + o, y, right), d, &k);
    }
    if (x < inner.end) {
        const uint8_t* l = PixelAddressClamped(x - o, y, left);
        const uint8_t* r = PixelAddressClamped(x + o, y, right);
        for (; x < inner.end; ++x, l += 4, r += 4, d += 4) Rule(l, r, d, &k);
    }
    for (; x < width; ++x, d += 4) {
        Rule(PixelAddressClamped(x - o, y, left), PixelAddressClamped(x + o, y, right), d, &k);
    }
}

// Every offset larger in size than all three widths clamps to the same edge
// pixels, so limiting it changes no output and keeps x - o and x + o in range.
inline int32_t LimitOffset(int32_t o, const PixelBuffer* left, const PixelBuffer* right,
                           const PixelBuffer* dest) {
    int32_t bound = dest->width;
    if (left->width > bound) bound = left->width;
    if (right->width > bound) bound = right->width;
    if (bound < 0) bound = 0;
    // x < dest->width <= bound, so x +- bound stays inside the i32 range as long
    // as bound is at most half of it; larger widths cannot exist in 32 bits of
    // address space, but stay defined all the same.
    if (bound > 0x3FFFFFFF) bound = 0x3FFFFFFF;
    if (o > bound) return bound;
    if (o < -bound) return -bound;
    return o;
}

// The kernel skeleton: the destination's size read once, rows top to bottom,
// progress after each row (also when the row is empty), stop on request with
// the callback's value. Rows below a stopping row are never touched.
inline int32_t RunKernelRows(const InvocationIn* in, const PixelBuffer* left,
                             const PixelBuffer* right, const PixelBuffer* dest, int32_t offset,
                             const KernelConstants& constants, RowFunction rowFunction) {
    const int32_t width = dest->width;
    const int32_t rows = dest->height;
    if (rows <= 0) return ErrNone;
    KernelRow row;
    row.left = left;
    row.right = right;
    row.constants = constants;
    row.offset = LimitOffset(offset, left, right, dest);
    row.width = width;
    for (int32_t y = 0; y < rows; ++y) {
        if (width > 0) {
            row.y = y;
            row.dest = PixelAddress(0, y, dest);
            rowFunction(&row);
        }
        const int32_t status = in->rowProgress(in->effectRef, y, rows);
        if (status != ErrNone) return status;
    }
    return ErrNone;
}

// Constants for the kernels that take none.
constexpr KernelConstants NoConstants = {0.0, 0.0, 0.0, 0.0, 0, 0};

#endif
