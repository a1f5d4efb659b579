// The host's scaled copy: the one resampler behind the copyScaled service and
// behind every layer the host hands over at a reduced render scale.
#ifndef VERGISCOPE_HOST_SCALED_COPY_H
#define VERGISCOPE_HOST_SCALED_COPY_H

#include <cstdint>

#include "host/image.h"

namespace lumivex {

// Resamples packed pixels (4 bytes each, alpha first, no padding) of
// sw x sh into dw x dh, colour weighted by alpha, edges clamped. All sizes at
// least 1. False when the resampler gets no memory.
bool ResampleArgb(const uint8_t* from, int32_t sw, int32_t sh, uint8_t* to, int32_t dw, int32_t dh);

// The whole of an image resampled to width x height (at least 1 each), as
// copyScaled would fill a buffer of that size from it.
bool ScaledCopy(const Image& source, int32_t width, int32_t height, Image* result);

}  // namespace lumivex

#endif
