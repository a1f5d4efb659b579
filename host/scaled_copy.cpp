#include "host/scaled_copy.h"

#include <cstring>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace lumivex {

bool ResampleArgb(const uint8_t* from, int32_t sw, int32_t sh, uint8_t* to, int32_t dw, int32_t dh) {
    // Byte 0 of each pixel is alpha: stb weights the colour by it while filtering.
    return stbir_resize_uint8_generic(from, sw, sh, 0, to, dw, dh, 0, 4, 0, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                      STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

bool ScaledCopy(const Image& source, int32_t width, int32_t height, Image* result) {
    if (source.empty() || width < 1 || height < 1) return false;
    std::vector<uint8_t> from(4 * static_cast<size_t>(source.width()) * static_cast<size_t>(source.height()));
    size_t sourceRow = 4 * static_cast<size_t>(source.width());
    for (int32_t y = 0; y < source.height(); ++y) std::memcpy(&from[y * sourceRow], source.row(y), sourceRow);
    Image out(width, height);
    std::vector<uint8_t> to(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!ResampleArgb(from.data(), source.width(), source.height(), to.data(), width, height)) return false;
    size_t row = 4 * static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) std::memcpy(out.row(y), &to[y * row], row);
    *result = std::move(out);
    return true;
}

}  // namespace lumivex
