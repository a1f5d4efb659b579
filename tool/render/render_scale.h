// Rendering as a host does at a reduced resolution: the input layer and both
// views handed over at the scaled size, made by the host's own scaled copy,
// and the render scale passed with the request, so that the module scales the
// offset. The studio renders its live picture so; the render command's
// --scale is to share it.
#ifndef VERGISCOPE_TOOL_RENDER_SCALE_H
#define VERGISCOPE_TOOL_RENDER_SCALE_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/image.h"

namespace tool {

struct RenderScale {
    int32_t num = 1;   // scale num / den, at most 1
    uint32_t den = 1;
    bool full() const { return static_cast<uint32_t>(num) == den; }
    std::string text() const { return std::to_string(num) + "/" + std::to_string(den); }
};

// The largest scale, at most 1/1, at which a width x height image fits into
// boxWidth x boxHeight, in lowest terms. Sizes at least 1.
RenderScale FitScale(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// A side of a layer at the scale: side x num / den rounded down, at least 1.
int32_t ScaledSide(int32_t side, RenderScale scale);

// The layer a host rendering at the scale hands over: the image itself at
// full scale, else its scaled copy (each side scaled). Null stays null.
// Throws a Failure (exit 1) naming `which` when there is no memory for it.
std::shared_ptr<const lumivex::Image> ScaledLayer(const std::shared_ptr<const lumivex::Image>& image,
                                                  RenderScale scale, const std::string& which);

}  // namespace tool

#endif
