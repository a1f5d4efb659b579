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
#include <cstring>

#include "kernels/kernel_loop.h"
#include "kernels/modes.h"

namespace {

PIXEL_RULE void BalancedRedGreenPixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                                      const KernelConstants* k) {
    const double lf = WeightedLuminanceFraction(left);
    const double rf = WeightedLuminanceFraction(right);
    const double d = (lf - rf) * k->balance;
    dest[ChannelAlpha] = 255;
    dest[ChannelRed] = static_cast<uint8_t>(ClampToByte(((lf * k->leftToRed) + d) + k->balance));
    dest[ChannelGreen] = static_cast<uint8_t>(ClampToByte(((rf * k->rightToGreen) - d) + k->balance));
    dest[ChannelBlue] = 0;
}

PIXEL_RULE void BalancedRedBluePixel(const uint8_t* left, const uint8_t* right, uint8_t* dest,
                                     const KernelConstants* k) {
    const double lf = WeightedLuminanceFraction(left);
    const double rf = WeightedLuminanceFraction(right);
    const double d = (lf - rf) * k->balance;
    dest[ChannelAlpha] = 255;
    dest[ChannelRed] = static_cast<uint8_t>(ClampToByte(((lf * k->leftToRed) + d) + k->balance));
    dest[ChannelGreen] = static_cast<uint8_t>(ClampToByte(((rf * k->rightToGreen) - d) + k->balance));
    dest[ChannelBlue] = static_cast<uint8_t>(ClampToByte(((rf * k->rightToBlue) - d) + k->balance));
}

// The rule's output for a pair of black (or transparent) eyes and for a pair
// of white ones: with k's other fields set, it depends on nothing else.
template <PixelRule Rule>
void SetKnownPairs(KernelConstants* k) {
    const uint8_t black[4] = {0, 0, 0, 0};
    const uint8_t white[4] = {255, 255, 255, 255};
    uint8_t out[4];
    Rule(black, black, out, k);
    memcpy(&k->blackPair, out, 4);
    Rule(white, white, out, k);
    memcpy(&k->whitePair, out, 4);
}

KernelConstants BalancedRedGreenConstants(double b) {
    const double twoB = b + b;
    KernelConstants k = NoConstants;
    k.balance = b;
    k.leftToRed = 255.0 - twoB;
    k.rightToGreen = 205.0 - twoB;
    SetKnownPairs<BalancedRedGreenPixel>(&k);
    return k;
}

KernelConstants BalancedRedBlueConstants(double b) {
    const double twoB = b + b;
    KernelConstants k = NoConstants;
    k.balance = b;
    k.leftToRed = 230.0 - twoB;
    k.rightToGreen = 142.0 - twoB;
    k.rightToBlue = 255.0 - twoB;
    SetKnownPairs<BalancedRedBluePixel>(&k);
    return k;
}

}  // namespace

const ModeKernels BalancedRedGreenKernels = {
    "BalancedRedGreen", BalancedRedGreenConstants,
    {PlainRow<BalancedRedGreenPixel>, OffsetRow<BalancedRedGreenPixel>}};

const ModeKernels BalancedRedBlueKernels = {
    "BalancedRedBlue", BalancedRedBlueConstants,
    {PlainRow<BalancedRedBluePixel>, OffsetRow<BalancedRedBluePixel>}};
