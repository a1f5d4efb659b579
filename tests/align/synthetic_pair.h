// Stereo pairs made from a procedural scene with a known alignment and known
// depths: a textured background at one disparity and a textured near
// rectangle at another, the right view turned, scaled and shifted vertically.
#ifndef VERGISCOPE_TESTS_ALIGN_SYNTHETIC_PAIR_H
#define VERGISCOPE_TESTS_ALIGN_SYNTHETIC_PAIR_H

#include <cstdint>

#include "host/image.h"
#include "tool/align/align.h"

namespace aligntest {

struct Scene {
    int32_t width = 400, height = 300;
    // The right view's own size; 0: the left's.
    int32_t rightWidth = 0, rightHeight = 0;
    double verticalPx = 0, rotationDeg = 0, scale = 1;
    double nearDisparity = -10, farDisparity = 4;
    uint32_t backgroundSeed = 1, nearSeed = 2;
    // The right camera's exposure: each channel c of the right view is
    // gain * c + lift (clamped).
    double gain = 1, lift = 0;
    // The right view shows another scene altogether (seeds + 100).
    bool unrelated = false;
};

// A smooth random colour texture (value noise in three octaves), defined
// everywhere, at point (x, y).
ArgbPixel Texture(uint32_t seed, double x, double y);

// What the left view shows at left-frame point (x, y).
ArgbPixel LeftScene(const Scene& s, double x, double y);
// What the right view shows once aligned, at left-frame point (x, y): the
// left's content moved by each depth's disparity.
ArgbPixel AlignedRightScene(const Scene& s, double x, double y);

lumivex::Image LeftView(const Scene& s);
lumivex::Image RightView(const Scene& s);

// The measurement the scene stands for (status Measured), for warping by
// known figures.
align::PairMeasurement TrueMeasurement(const Scene& s);

}  // namespace aligntest

#endif
