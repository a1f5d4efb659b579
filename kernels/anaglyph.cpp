// "Red Green LR" and "Red Blue LR": each eye's alpha-weighted luminance in a
// colour channel of its own, the mean of the two alphas as the alpha. Integer
// arithmetic throughout, except the one double product of the red-blue green.
#include "kernels/kernel_loop.h"
#include "kernels/modes.h"

namespace {

inline uint8_t MeanAlpha(const uint8_t* left, const uint8_t* right) {
    return static_cast<uint8_t>((left[ChannelAlpha] + right[ChannelAlpha]) / 2);
}

PIXEL_RULE void RedGreenPixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                              const KernelConstants*) {
    const int32_t red = WeightedLuminance(left) / 98175;     // 0..255
    const int32_t green = WeightedLuminance(right) / 122120;  // 0..205
    dest[ChannelAlpha] = MeanAlpha(left, right);
    dest[ChannelRed] = static_cast<uint8_t>(red);
    dest[ChannelGreen] = static_cast<uint8_t>(green);
    dest[ChannelBlue] = 0;
}

PIXEL_RULE void RedBluePixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                             const KernelConstants*) {
    const int32_t red = WeightedLuminance(left) / 98175;   // 0..255
    const int32_t blue = WeightedLuminance(right) / 98175;  // 0..255
    const int32_t green = static_cast<int32_t>(static_cast<double>(blue) * 0.55);  // 0..140
    dest[ChannelAlpha] = MeanAlpha(left, right);
    dest[ChannelRed] = static_cast<uint8_t>(red);
    dest[ChannelGreen] = static_cast<uint8_t>(green);
    dest[ChannelBlue] = static_cast<uint8_t>(blue);
}

}  // namespace

const ModeKernels RedGreenKernels = {
    "RedGreen", nullptr, {PlainRow<RedGreenPixel>, OffsetRow<RedGreenPixel>}};

const ModeKernels RedBlueKernels = {
    "RedBlue", nullptr, {PlainRow<RedBluePixel>, OffsetRow<RedBluePixel>}};
