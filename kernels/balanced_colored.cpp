// "Balanced Colored Red Blue": the mean colour of the two eyes, pushed toward
// red where the left eye is brighter and toward green and blue where the right
// eye is, by the luminance difference times b. Saturated per channel; opaque.
//
// The plain and the offset kernel scale an opaque pixel's luminance
// differently (a division by 98175.0 against a product with the double nearest
// to its reciprocal), and the two can differ in the last bit, so that step is a
// template argument of the shared rule. Every double step is written in the
// order and grouping that fixes its rounding; do not regroup.
#include "kernels/kernel_loop.h"
#include "kernels/modes.h"

namespace {

enum LuminanceScale { ScaleByDivision, ScaleByReciprocal };

template <LuminanceScale Scale>
inline double OpaqueLuminanceFraction(const uint8_t* pixel) {
    const double luminance = static_cast<double>(Luminance(pixel));
    if (Scale == ScaleByDivision) return luminance / 98175.0;
    return luminance * 1.0185892538833716e-05;
}

// Mean of the two alpha-weighted channel values, truncated as an integer.
inline double WeightedMean(const uint8_t* left, const uint8_t* right, int channel) {
    return static_cast<double>((right[channel] * right[ChannelAlpha] +
                                left[channel] * left[ChannelAlpha]) / 510);
}

template <LuminanceScale Scale>
PIXEL_RULE void BalancedColoredPixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                                     const KernelConstants* k) {
    double lf, rf, red0, green0, blue0;
    if (left[ChannelAlpha] == 255 && right[ChannelAlpha] == 255) {
        lf = OpaqueLuminanceFraction<Scale>(left);
        rf = OpaqueLuminanceFraction<Scale>(right);
        red0 = static_cast<double>(left[ChannelRed] + right[ChannelRed]) * 0.5;
        green0 = static_cast<double>(left[ChannelGreen] + right[ChannelGreen]) * 0.5;
        blue0 = static_cast<double>(left[ChannelBlue] + right[ChannelBlue]) * 0.5;
    } else {
        lf = WeightedLuminanceFraction(left);
        rf = WeightedLuminanceFraction(right);
        red0 = WeightedMean(left, right, ChannelRed);
        green0 = WeightedMean(left, right, ChannelGreen);
        blue0 = WeightedMean(left, right, ChannelBlue);
    }
    const double d = (lf - rf) * k->balance;
    dest[ChannelAlpha] = 255;
    dest[ChannelRed] = static_cast<uint8_t>(ClampToByte((d * 0.9) + red0));
    dest[ChannelGreen] = static_cast<uint8_t>(ClampToByte(green0 - (d * 0.56)));
    dest[ChannelBlue] = static_cast<uint8_t>(ClampToByte(blue0 - d));
}

KernelConstants BalancedColoredConstants(double b) {
    KernelConstants k = NoConstants;
    k.balance = b;
    return k;
}

}  // namespace

const ModeKernels BalancedColoredKernels = {
    "BalancedColored", BalancedColoredConstants,
    {PlainRow<BalancedColoredPixel<ScaleByDivision>>, OffsetRow<BalancedColoredPixel<ScaleByReciprocal>>}};
