#include "preview/line.h"

#include <cmath>

#include "kernels/pixels.h"

int32_t ClipCode(double maxX, double maxY, double x, double y) {
    if (x < 1.0) return 1;
    if (y < 1.0) return 2;
    if (x > maxX) return 3;
    if (y > maxY) return 4;
    return 0;
}

bool ClipEndpoint(LinePoint p, LinePoint q, double maxX, double maxY, LinePoint* clipped) {
    const double DX = p.x - q.x;
    const double DY = p.y - q.y;
    double cx = p.x;
    double cy = p.y;
    if (cx < 1.0) {
        if (DX == 0.0) return false;
        const double t = cx - 1.0;
        cx = 1.0;
        cy = cy - (t * DY) / DX;
    }
    if (cy < 1.0) {
        if (DY == 0.0) return false;
        const double t = cy - 1.0;
        cy = 1.0;
        cx = cx - (t * DX) / DY;
    }
    if (cx > maxX) {
        if (DX == 0.0) return false;
        const double t = cx - maxX;
        cx = maxX;
        cy = cy - (t * DY) / DX;
    }
    if (cy > maxY) {
        if (DY == 0.0) return false;
        const double t = cy - maxY;
        cy = maxY;
        cx = cx - (t * DX) / DY;
    }
    if (ClipCode(maxX, maxY, cx, cy) != 0) return false;
    // For end points of enormous size the corrections can overflow and leave
    // a coordinate that is not a number, which every comparison above lets
    // through. Such a point is not on the rectangle.
    if (std::isnan(cx) || std::isnan(cy)) return false;
    clipped->x = cx;
    clipped->y = cy;
    return true;
}

ArgbPixel PixelOver(ArgbPixel top, ArgbPixel bottom) {
    if (top.alpha == 0) return bottom;
    if (top.alpha == 255) return top;
    if (bottom.alpha == 0) return top;

    const int32_t pa = top.alpha;
    const int32_t qa = bottom.alpha;
    const int32_t bottomWeight = (255 - pa) * qa;
    const int32_t topWeight = 255 * pa;
    const int32_t total = bottomWeight + topWeight;

    ArgbPixel r;
    r.alpha = static_cast<uint8_t>(pa - (pa * qa) / 255 + qa);
    r.red = static_cast<uint8_t>((bottom.red * bottomWeight + top.red * topWeight) / total);
    r.green = static_cast<uint8_t>((bottom.green * bottomWeight + top.green * topWeight) / total);
    r.blue = static_cast<uint8_t>((bottom.blue * bottomWeight + top.blue * topWeight) / total);
    return r;
}

ArgbPixel BlendPixel(const uint8_t* pixel, const ArgbPixel* colour, int32_t flag) {
    const ArgbPixel existing{pixel[ChannelAlpha], pixel[ChannelRed], pixel[ChannelGreen], pixel[ChannelBlue]};
    if ((flag & 0xFF) != 0) return PixelOver(*colour, existing);
    return PixelOver(existing, *colour);
}

namespace {

// Composites the colour, its alpha scaled by weight, into the pixel. Nothing
// happens for a weight of 0 or less. The weight is 1 − |d| and so never above
// 1: the scaled alpha lies in 0..colour.alpha.
void Composite(uint8_t* pixel, ArgbPixel colour, double weight, int32_t flag) {
    if (!(weight > 0.0)) return;
    ArgbPixel copy = colour;
    copy.alpha = static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>(colour.alpha) * weight));
    const ArgbPixel result = BlendPixel(pixel, &copy, flag);
    pixel[ChannelAlpha] = result.alpha;
    pixel[ChannelRed] = result.red;
    pixel[ChannelGreen] = result.green;
    pixel[ChannelBlue] = result.blue;
}

// The host's absolute value of a difference, truncated back to an integer.
// The host answers |v| exactly, and v is a difference of two columns (or
// rows) of one buffer, which in a 32-bit address space is below 2^29. An
// answer outside 0..2^29, or one that is not a number, is held to that range
// so that the conversion stays defined whatever the host says.
int32_t HostMagnitude(const UtilityTable* utils, int32_t v) {
    const double m = utils->absolute(static_cast<double>(v));
    if (!(m > 0.0)) return 0;
    if (m > 536870912.0) return 536870912;
    return static_cast<int32_t>(m);
}

int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

}  // namespace

int32_t DrawLine(const InvocationIn* in, double x0, double y0, double x1, double y1,
                 PixelBuffer* destination, ArgbPixel colour, int32_t flag) {
    // A coordinate that is not a number passes every clipping test, and an
    // infinite one turns into one during the corrections: neither is drawn.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return 0;

    // Formed in double: width − 2 as an integer would overflow for the
    // smallest widths, and the double is the same value wherever it does not.
    const double maxX = static_cast<double>(destination->width) - 2.0;
    const double maxY = static_cast<double>(destination->height) - 2.0;

    const int32_t c0 = ClipCode(maxX, maxY, x0, y0);
    const int32_t c1 = ClipCode(maxX, maxY, x1, y1);
    if (c0 != 0) {
        if (c0 == c1) return 0;
        LinePoint p;
        if (!ClipEndpoint(LinePoint{x0, y0}, LinePoint{x1, y1}, maxX, maxY, &p)) return 0;
        x0 = p.x;
        y0 = p.y;
    }
    if (c1 != 0) {
        LinePoint p;
        if (!ClipEndpoint(LinePoint{x1, y1}, LinePoint{x0, y0}, maxX, maxY, &p)) return 0;
        x1 = p.x;
        y1 = p.y;
    }
    // Both end points now lie in 1 ≤ x ≤ maxX, 1 ≤ y ≤ maxY and are numbers,
    // so each rounded coordinate below lies in 1..width − 2 (or height − 2):
    // the conversions to integers are defined.

    const UtilityTable* utils = in->utils;
    const double A = -(y0 - y1);
    const double B = x0 - x1;
    const double L = utils->squareRoot(B * B + A * A);
    if (L == 0.0) return 0;
    const double a = A / L;
    const double b = B / L;
    const double c = -(a * x0 + b * y0);

    const int32_t X0 = RoundHalfUp(x0);
    const int32_t Y0 = RoundHalfUp(y0);
    const int32_t X1 = RoundHalfUp(x1);
    const int32_t Y1 = RoundHalfUp(y1);

    const int32_t dx = X1 - X0;
    const int32_t dy = Y1 - Y0;
    // The error term is kept in 64 bits: with the host's exact magnitudes it
    // stays within a few spans, but it must stay defined for any answer.
    const int64_t DX2 = 2 * int64_t{HostMagnitude(utils, dx)};
    const int64_t DY2 = 2 * int64_t{HostMagnitude(utils, dy)};
    const int32_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int32_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);

    if (DX2 > DY2) {
        // Along x: |dx| steps; the start pixel itself is not drawn.
        int32_t x = X0 + sx;
        int32_t y = Y0;
        int64_t err = 2 * DY2 - DX2 / 2;
        for (;;) {
            uint8_t* pixel = PixelAddress(x, y, destination);
            if (pixel == nullptr) return 0;
            const double d = (static_cast<double>(y) * b + static_cast<double>(x) * a) + c;
            Composite(pixel, colour, 1.0 - std::fabs(d), flag);
            uint8_t* below = PixelAddress(x, y + 1, destination);
            if (below == nullptr) return 0;
            Composite(below, colour, 1.0 - std::fabs(d + b), flag);
            uint8_t* above = PixelAddress(x, y - 1, destination);
            if (above == nullptr) return 0;
            Composite(above, colour, 1.0 - std::fabs(d - b), flag);
            if (x == X1) return 1;
            if (err >= 0) {
                y += sy;
                err -= DX2;
            }
            x += sx;
            err += DY2;
        }
    }

    // Along y, also for a tie and for dx = dy = 0 (one step).
    int32_t x = X0;
    int32_t y = Y0 + sy;
    int64_t err = 2 * DX2 - DY2 / 2;
    for (;;) {
        uint8_t* pixel = PixelAddress(x, y, destination);
        if (pixel == nullptr) return 0;
        const double d = (static_cast<double>(y) * b + static_cast<double>(x) * a) + c;
        Composite(pixel, colour, 1.0 - std::fabs(d), flag);
        uint8_t* right = PixelAddress(x + 1, y, destination);
        if (right == nullptr) return 0;
        Composite(right, colour, 1.0 - std::fabs(d + a), flag);
        uint8_t* left = PixelAddress(x - 1, y, destination);
        if (left == nullptr) return 0;
        Composite(left, colour, 1.0 - std::fabs(d - a), flag);
        if (y == Y1) return 1;
        if (err >= 0) {
            x += sx;
            err -= DY2;
        }
        y += sy;
        err += DX2;
    }
}
