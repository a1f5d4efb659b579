/*
 * Works out the largest reduction, as a fraction in lowest terms, at which an image fits a box,
 * and applies it to a layer's sides and pixels. FitScale picks the fraction, ScaledSide turns it
 * into pixel sizes, and ScaledLayer uses those for a copy.
 */
#include "tool/render/render_scale.h"

#include <algorithm>
#include <numeric>

#include "host/scaled_copy.h"
#include "tool/cli/failure.h"

namespace tool {

RenderScale FitScale(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
    RenderScale s;
    // boxWidth / width < boxHeight / height, compared without rounding.
    bool byWidth = static_cast<int64_t>(boxWidth) * height <= static_cast<int64_t>(boxHeight) * width;
    int64_t num = byWidth ? boxWidth : boxHeight, den = byWidth ? width : height;
    // An image that already fits keeps 1/1, so nothing is enlarged. For 1920x1080 in 960x600 the
    // width decides: 960/1920, reduced to 1/2.
    if (num >= den) return s;
    int64_t g = std::gcd(num, den);
    s.num = static_cast<int32_t>(num / g);
    s.den = static_cast<uint32_t>(den / g);
    return s;
}

int32_t ScaledSide(int32_t side, RenderScale scale) {
    // Multiplied in 64 bits before dividing: 1080 at 1/2 gives 540.
    int64_t scaled = static_cast<int64_t>(side) * scale.num / static_cast<int64_t>(scale.den);
    return static_cast<int32_t>(std::max<int64_t>(1, scaled));
}

std::shared_ptr<const lumivex::Image> ScaledLayer(const std::shared_ptr<const lumivex::Image>& image,
                                                  RenderScale scale, const std::string& which) {
    if (!image || scale.full()) return image;
    auto copy = std::make_shared<lumivex::Image>();
    if (!lumivex::ScaledCopy(*image, ScaledSide(image->width(), scale), ScaledSide(image->height(), scale), copy.get()))
        Fail("cannot scale a layer", which, "no memory for its copy at " + scale.text());
    return copy;
}

}  // namespace tool
