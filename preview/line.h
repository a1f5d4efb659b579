// The anti-aliased line drawer of the wireframe preview.
//
// A segment is clipped to the buffer's inner rectangle (one pixel in from
// every edge, so that a neighbour on either side of the path still lies in
// the buffer), walked pixel by pixel with an integer error term, and at each
// step the colour is composited into the pixel on the path and its two
// neighbours across it, with an opacity that falls off linearly with the
// distance from the ideal line.
#ifndef VERGISCOPE_PREVIEW_LINE_H
#define VERGISCOPE_PREVIEW_LINE_H

#include "plugin/records.h"

struct LinePoint {
    double x;
    double y;
};

// 0 when (x, y) lies in 1 ≤ x ≤ maxX, 1 ≤ y ≤ maxY; otherwise the first test
// that fails: 1 for x < 1, 2 for y < 1, 3 for x > maxX, 4 for y > maxY.
int32_t ClipCode(double maxX, double maxY, double x, double y);

// Moves the outside end point p along the segment towards q onto the
// rectangle. False when a correction would divide by a zero difference or
// when the corrected point is still outside (or is not a number).
bool ClipEndpoint(LinePoint p, LinePoint q, double maxX, double maxY, LinePoint* clipped);

// top over bottom, unpremultiplied, in integers.
ArgbPixel PixelOver(ArgbPixel top, ArgbPixel bottom);

// The new value of the destination pixel: the colour over it when the low
// byte of flag is non-zero, under it otherwise.
ArgbPixel BlendPixel(const uint8_t* pixel, const ArgbPixel* colour, int32_t flag);

// Draws the segment from (x0, y0) to (x1, y1) into destination. 1 when the
// walk reached the end point; 0 when nothing was drawn (the segment misses
// the drawable rectangle, has zero length, or has an end point that is not a
// finite number) or when the walk stopped early.
int32_t DrawLine(const InvocationIn* in, double x0, double y0, double x1, double y1,
                 PixelBuffer* destination, ArgbPixel colour, int32_t flag);

#endif
