#include "tool/commands/scene.h"

#include <cmath>

namespace tool {
namespace {

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// One object: a shape with a texture in its own coordinates, placed at a
// disparity d; the left eye sees it d / 2 pixels right of its position, the
// right eye d / 2 pixels left of it (a positive d lies in front of the screen).
struct Object {
    double cx, cy;       // centre, as a fraction of the width and the height
    double sizeX, sizeY; // half extent, as a fraction of the height
    double disparity;    // as a fraction of the width
    int shape;           // 0 disc, 1 rectangle, 2 ring
    int texture;         // 0 checker, 1 stripes, 2 rings
    Colour a, b;
};

const Object Objects[] = {
    // far to near, so that nearer objects are painted over farther ones
    {0.30, 0.58, 0.26, 0.26, 0.008, 0, 0, {0.90, 0.30, 0.20}, {0.95, 0.85, 0.30}},
    {0.66, 0.46, 0.30, 0.20, 0.030, 1, 1, {0.20, 0.70, 0.35}, {0.90, 0.95, 0.90}},
    {0.47, 0.30, 0.13, 0.13, 0.055, 2, 2, {0.25, 0.35, 0.95}, {0.95, 0.95, 0.40}},
};

// Coverage of the shape at local position (u, v), both in units of the half extent.
bool Inside(int shape, double u, double v) {
    double r2 = u * u + v * v;
    switch (shape) {
        case 0: return r2 <= 1.0;
        case 1: return std::fabs(u) <= 1.0 && std::fabs(v) <= 1.0;
        default: return r2 <= 1.0 && r2 >= 0.36;
    }
}

Colour Texture(const Object& o, double u, double v) {
    double t;
    switch (o.texture) {
        case 0: t = ((static_cast<int>(std::floor(u * 4 + 8)) + static_cast<int>(std::floor(v * 4 + 8))) & 1) ? 1.0 : 0.0; break;
        case 1: t = 0.5 + 0.5 * std::sin((u * 3.0 + v * 1.5) * 6.2831853); break;
        default: t = 0.5 + 0.5 * std::cos(std::sqrt(u * u + v * v) * 18.0); break;
    }
    Colour c = Mix(o.a, o.b, t);
    double shade = o.shape == 1 ? 1.0 : 0.75 + 0.25 * std::sqrt(std::fmax(0.0, 1.0 - (u * u + v * v)));
    return Colour{c.r * shade, c.g * shade, c.b * shade};
}

// The backdrop, behind the screen: a graded sky with a grid on it.
Colour Backdrop(double x, double y, double width, double height) {
    Colour top{0.55, 0.70, 0.95}, bottom{0.95, 0.90, 0.80};
    Colour c = Mix(top, bottom, y / height);
    double cell = height / 8.0;
    double gx = std::fmod(x + 4 * width, cell), gy = std::fmod(y, cell);
    if (gx < 1.5 || gy < 1.5) c = Mix(c, Colour{0.30, 0.30, 0.40}, 0.6);
    return c;
}

Colour Sample(double x, double y, double eye, int32_t width, int32_t height) {
    double w = width, h = height;
    const double backdropDisparity = -0.012;  // behind the screen
    Colour c = Backdrop(x - eye * backdropDisparity * w / 2, y, w, h);
    for (const Object& o : Objects) {
        double ox = o.cx * w + eye * o.disparity * w / 2;
        double u = (x - ox) / (o.sizeX * h), v = (y - o.cy * h) / (o.sizeY * h);
        if (Inside(o.shape, u, v)) c = Texture(o, u, v);
    }
    return c;
}

uint8_t Byte(double v) {
    double b = std::floor(v * 255.0 + 0.5);
    return static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

lumivex::Image RenderEye(int32_t width, int32_t height, double eye) {
    lumivex::Image image(width, height);
    image.generate([&](int32_t x, int32_t y) {
        // Four samples per pixel smooth the edges.
        Colour sum{0, 0, 0};
        for (int s = 0; s < 4; ++s) {
            Colour c = Sample(x + 0.25 + 0.5 * (s & 1), y + 0.25 + 0.5 * (s >> 1), eye, width, height);
            sum = Colour{sum.r + c.r / 4, sum.g + c.g / 4, sum.b + c.b / 4};
        }
        return lumivex::Argb(255, Byte(sum.r), Byte(sum.g), Byte(sum.b));
    });
    return image;
}

}  // namespace

StereoPair MakeDemoPair(int32_t width, int32_t height) {
    return StereoPair{RenderEye(width, height, +1.0), RenderEye(width, height, -1.0)};
}

}  // namespace tool
