// The wireframe preview drawn when no view layer is chosen: a cube that turns
// with time, as a side-by-side stereo pair.
#ifndef VERGISCOPE_PREVIEW_PREVIEW_H
#define VERGISCOPE_PREVIEW_PREVIEW_H

#include "plugin/records.h"
#include "preview/math.h"

// The path over all twelve edges of the cube with corners (±1, ±1, ±1).
constexpr int32_t CubePathLength = 16;
extern const Vector3 CubePath[CubePathLength];

// Alpha 255, red 127, green 127, blue 255, for both eyes.
extern const ArgbPixel WireColour;

// Fills the output with the host's default colour and draws the cube over it,
// placed by the input layer's width and height (its pixels are never read)
// and turned by InvocationIn.currentTime. Returns the fill's result; the cube
// is drawn whatever that is.
int32_t DrawWireframePreview(const InvocationIn* in, PixelBuffer* output, const PixelBuffer* inputLayer);

#endif
