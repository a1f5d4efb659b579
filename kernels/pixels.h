// Pixel addressing and the colour helpers shared by the kernels and the line drawer.
#ifndef VERGISCOPE_KERNELS_PIXELS_H
#define VERGISCOPE_KERNELS_PIXELS_H

#include "plugin/records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte positions of the channels in a pixel.
constexpr int ChannelAlpha = 0;
constexpr int ChannelRed = 1;
constexpr int ChannelGreen = 2;
constexpr int ChannelBlue = 3;

// Luminance weights (sum 385) and the two scales derived from them.
constexpr int32_t LuminanceWhite = 98175;             // 255 * 385
constexpr int32_t LuminanceAlphaWhite = 25034625;     // 255 * 98175

// Address of pixel (x, y), or null outside the buffer.
inline uint8_t* PixelAddress(int32_t x, int32_t y, const PixelBuffer* buffer) {
    if (x < 0) return nullptr;
    if (y < 0) return nullptr;
    if (x >= buffer->width) return nullptr;
    if (y >= buffer->height) return nullptr;
    return buffer->data + static_cast<ptrdiff_t>(y) * buffer->rowBytes + static_cast<ptrdiff_t>(x) * 4;
}

// The nearest column to x of a row `width` pixels wide; the upper bound is applied first.
inline int32_t ClampedColumn(int32_t x, int32_t width) {
    if (x >= width) x = width - 1;
    if (x < 0) x = 0;
    return x;
}

// Address of the nearest pixel to (x, y); the upper bound is applied first.
inline uint8_t* PixelAddressClamped(int32_t x, int32_t y, const PixelBuffer* buffer) {
    x = ClampedColumn(x, buffer->width);
    if (y >= buffer->height) y = buffer->height - 1;
    if (y < 0) y = 0;
    return buffer->data + static_cast<ptrdiff_t>(y) * buffer->rowBytes + static_cast<ptrdiff_t>(x) * 4;
}

// 117 red + 204 green + 64 blue, 0..98175; alpha does not enter.
inline int32_t Luminance(const uint8_t* pixel) {
    return 117 * pixel[ChannelRed] + 204 * pixel[ChannelGreen] + 64 * pixel[ChannelBlue];
}

// Luminance x alpha, 0..25034625.
inline int32_t WeightedLuminance(const uint8_t* pixel) {
    return Luminance(pixel) * pixel[ChannelAlpha];
}

// Luminance x alpha as a fraction of white, 0..1; the integer product is exact.
inline double WeightedLuminanceFraction(const uint8_t* pixel) {
    return static_cast<double>(WeightedLuminance(pixel)) / 25034625.0;
}

// 255 above 255.0, else 0 below 0.0, else truncated toward zero. NaN gives 0
// rather than reaching the conversion, which is undefined for it. With SSE2
// the two bounds are minsd and maxsd, whose operand order gives exactly those
// results (each returns its second operand when the comparison fails or is
// unordered), so channels that saturate often cost no mispredicted branches.
inline int32_t ClampToByte(double v) {
#if defined(__SSE2__)
    const __m128d upper = _mm_min_sd(_mm_set_sd(255.0), _mm_set_sd(v));  // 255 < v ? 255 : v
    const __m128d clamped = _mm_max_sd(upper, _mm_setzero_pd());         // upper > 0 ? upper : 0
    return _mm_cvttsd_si32(clamped);
#else
    if (v > 255.0) return 255;
    if (!(v >= 0.0)) return 0;
    return static_cast<int32_t>(v);
#endif
}

#endif
