// The pure arithmetic of the render command, for the command itself and for
// direct tests.
#ifndef VERGISCOPE_RENDER_RENDER_H
#define VERGISCOPE_RENDER_RENDER_H

#include "kernels/modes.h"

// InvocationIn.scaleXNum (signed) / InvocationIn.scaleXDen (unsigned), in double.
double RenderScaleX(const InvocationIn* in);

// The kernels' pixel offset: "Convergence Offset" times RenderScaleX, truncated
// toward zero; 0 when the scale is not finite; saturated, then limited in size
// to the output's width (at least 1).
int32_t PixelOffset(const InvocationIn* in, int32_t convergence, int32_t outputWidth);

// The kernels' balance factor b: Balance / 65536 times the mode's balance
// scale (0 for the modes whose kernels take none).
double BalanceFactor(const ViewModeEntry* mode, int32_t balance);

#endif
