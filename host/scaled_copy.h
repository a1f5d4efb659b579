// The host's scaled copy: the one resampler behind the copyScaled service and
// behind every layer the host hands over at a reduced render scale.
#ifndef VERGISCOPE_HOST_SCALED_COPY_H
#define VERGISCOPE_HOST_SCALED_COPY_H

#include <cstdint>

#include "host/image.h"

namespace lumivex {

// Resamples sw x sh pixels (4 bytes each, alpha first; rows fromRowBytes
// apart) into dw x dh (rows toRowBytes apart), colour weighted by alpha,
// edges clamped. All sizes at least 1; the two may not overlap. A large
// result is made in bands of rows on several threads, byte for byte what one
// call of the resampler over the whole would give. False when the resampler
// gets no memory.
bool ResampleArgb(const uint8_t* from, int32_t sw, int32_t sh, int32_t fromRowBytes, uint8_t* to, int32_t dw,
                  int32_t dh, int32_t toRowBytes);

// Only rows y0..y1-1 (0 <= y0 <= y1 <= dh) of that result, written into
// those rows of `to` (which still points at row 0), the same bytes as the
// whole call's.
bool ResampleArgbRows(const uint8_t* from, int32_t sw, int32_t sh, int32_t fromRowBytes, uint8_t* to, int32_t dw,
                      int32_t dh, int32_t toRowBytes, int32_t y0, int32_t y1);

// Whether rows y0..y1-1 of a resample from sh rows to dh can be made by
// themselves, the resampler's arithmetic for them unchanged by starting at
// y0. When not, ResampleArgbRows starts at an earlier row that can.
bool RowsResampleAlone(int32_t sh, int32_t dh, int32_t y0, int32_t y1);

// The whole of an image resampled to width x height (at least 1 each), as
// copyScaled would fill a buffer of that size from it.
bool ScaledCopy(const Image& source, int32_t width, int32_t height, Image* result);

}  // namespace lumivex

#endif
