/*
 * Scales, rotates and projects each corner of a fixed path, then joins it to the corner before it,
 * once in the left eye's image and once in the right's.
 */
#include "preview/preview.h"

#include "preview/line.h"

// Fifteen segments cover the twelve edges, so three are retraced to keep the path unbroken.
const Vector3 CubePath[CubePathLength] = {
    {+1.0, +1.0, +1.0}, {+1.0, +1.0, -1.0}, {-1.0, +1.0, -1.0}, {-1.0, +1.0, +1.0},
    {+1.0, +1.0, +1.0}, {+1.0, -1.0, +1.0}, {+1.0, -1.0, -1.0}, {+1.0, +1.0, -1.0},
    {+1.0, -1.0, -1.0}, {-1.0, -1.0, -1.0}, {-1.0, +1.0, -1.0}, {-1.0, -1.0, -1.0},
    {-1.0, -1.0, +1.0}, {-1.0, +1.0, +1.0}, {-1.0, -1.0, +1.0}, {+1.0, -1.0, +1.0},
};

const ArgbPixel WireColour = {255, 127, 127, 255};

int32_t DrawWireframePreview(const InvocationIn* in, PixelBuffer* output, const PixelBuffer* inputLayer) {
    const int32_t result = in->utils->fillBuffer(in->effectRef, nullptr, nullptr, output);

    // The orientation moves once every 32 units of time.
    const double q = static_cast<double>(in->currentTime / 32);
    // The division above is in integers: time 100 gives q = 3, hence 3, 3.6 and 4.5 degrees.
    const Matrix3 M = RotationMatrix(in, q, q * 1.2, q * 1.5);

    const int32_t w = inputLayer->width;
    const int32_t h = inputLayer->height;
    StereoPoints previous{false, 0.0, 0.0, 0.0, 0.0};
    for (int32_t i = 0; i < CubePathLength; ++i) {
        // For h = 800 an unrotated corner has x = 800, which ProjectStereo divides by 8 to 100.
        const Vector3 r = TransformVector(ScaleVector(CubePath[i], static_cast<double>(h)), M);
        const StereoPoints p = ProjectStereo(r, w, h);
        // A corner level with or behind the viewer has no image: no segment
        // is drawn to it or from it.
        if (i > 0 && previous.visible && p.visible) {
            DrawLine(in, previous.xL, previous.yL, p.xL, p.yL, output, WireColour, 1);
            DrawLine(in, previous.xR, previous.yR, p.xR, p.yR, output, WireColour, 1);
        }
        // Stored even when not visible, so that no line bridges a hidden corner.
        previous = p;
    }
    return result;
}
