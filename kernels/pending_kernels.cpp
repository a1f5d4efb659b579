// PENDING: the anaglyph, balanced and balanced colored kernels. Until they
// land these write nothing; this file is removed when they arrive.
#include "kernels/kernels.h"

// Each of these functions ignores its arguments and returns ErrNone at once, the value
// RunKernelRows gives after its last row. No source is read, rowProgress is not called and the
// destination keeps the bytes it had, so the return value alone does not tell a caller whether
// pixels were written.
int32_t CompositeRedGreen(const InvocationIn*, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeRedGreenOffset(const InvocationIn*, int32_t, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeRedBlue(const InvocationIn*, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeRedBlueOffset(const InvocationIn*, int32_t, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeBalancedRedGreen(const InvocationIn*, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeBalancedRedGreenOffset(const InvocationIn*, int32_t, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeBalancedRedBlue(const InvocationIn*, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeBalancedRedBlueOffset(const InvocationIn*, int32_t, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
// Takes a double like the balanced pairs above, since its mode also has a nonzero balanceScale in
// ViewModeTable, 22.0 against their 1.5.
int32_t CompositeBalancedColored(const InvocationIn*, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
int32_t CompositeBalancedColoredOffset(const InvocationIn*, int32_t, double, const PixelBuffer*, const PixelBuffer*, PixelBuffer*) { return ErrNone; }
