// "Balanced Red Green LR" and "Balanced Red Blue LR": each eye's alpha-weighted
// luminance in its own channels, in double precision, with a balance factor b
// that lifts a channel where the other eye is dark. The output is opaque.
//
// Every double step is written in the order and grouping that fixes its
// rounding; do not regroup. For 0 <= b <= 75 (the range the "Balance" slider
// declares) every channel value lies above -1 and below 256, so truncating it is
// enough. A host may still send a Balance outside that range, or one that makes
// b NaN; the channel is therefore stored saturated to 0..255 (ClampToByte),
// which equals plain truncation wherever the value lies in (-1, 256).
#include "kernels/kernel_loop.h"
#include "kernels/kernels.h"
#include "kernels/rows.h"

namespace {

KernelConstants BalancedRedGreenConstants(double b) {
    KernelConstants k = NoConstants;
    k.b = b;
    k.twoB = b + b;
    k.kRed = 255.0 - k.twoB;
    k.kGreen = 205.0 - k.twoB;
    return k;
}

KernelConstants BalancedRedBlueConstants(double b) {
    KernelConstants k = NoConstants;
    k.b = b;
    k.twoB = b + b;
    k.kRed = 230.0 - k.twoB;
    k.kGreen = 142.0 - k.twoB;
    k.kBlue = 255.0 - k.twoB;
    return k;
}

PIXEL_RULE void BalancedRedGreenPixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                                      const KernelConstants* k) {
    const double lf = WeightedLuminanceFraction(left);
    const double rf = WeightedLuminanceFraction(right);
    const double d = (lf - rf) * k->b;
    dest[ChannelAlpha] = 255;
    dest[ChannelRed] = static_cast<uint8_t>(ClampToByte(((lf * k->kRed) + d) + k->b));
    dest[ChannelGreen] = static_cast<uint8_t>(ClampToByte(((rf * k->kGreen) - d) + k->b));
    dest[ChannelBlue] = 0;
}

PIXEL_RULE void BalancedRedBluePixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                                     const KernelConstants* k) {
    const double lf = WeightedLuminanceFraction(left);
    const double rf = WeightedLuminanceFraction(right);
    const double d = (lf - rf) * k->b;
    dest[ChannelAlpha] = 255;
    dest[ChannelRed] = static_cast<uint8_t>(ClampToByte(((lf * k->kRed) + d) + k->b));
    dest[ChannelGreen] = static_cast<uint8_t>(ClampToByte(((rf * k->kGreen) - d) + k->b));
    dest[ChannelBlue] = static_cast<uint8_t>(ClampToByte(((rf * k->kBlue) - d) + k->b));
}

}  // namespace

int32_t CompositeBalancedRedGreen(const InvocationIn* in, double b, const PixelBuffer* left,
                                  const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, 0, BalancedRedGreenConstants(b),
                         ChooseRow(VectorModeBalancedRedGreen, false, PlainRow<BalancedRedGreenPixel>));
}

int32_t CompositeBalancedRedGreenOffset(const InvocationIn* in, int32_t offset, double b,
                                        const PixelBuffer* left, const PixelBuffer* right,
                                        PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, offset,
                         BalancedRedGreenConstants(b), ChooseRow(VectorModeBalancedRedGreen, true, OffsetRow<BalancedRedGreenPixel>));
}

int32_t CompositeBalancedRedBlue(const InvocationIn* in, double b, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, 0, BalancedRedBlueConstants(b),
                         ChooseRow(VectorModeBalancedRedBlue, false, PlainRow<BalancedRedBluePixel>));
}

int32_t CompositeBalancedRedBlueOffset(const InvocationIn* in, int32_t offset, double b,
                                       const PixelBuffer* left, const PixelBuffer* right,
                                       PixelBuffer* dest) {
    return RunKernelRows(in, left, right, dest, offset,
                         BalancedRedBlueConstants(b), ChooseRow(VectorModeBalancedRedBlue, true, OffsetRow<BalancedRedBluePixel>));
}
