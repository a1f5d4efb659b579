/*
 * Makes both views by evaluating a continuous random texture at real-valued points, so the right
 * view carries no resampling error of its own. LeftView samples the scene on the pixel grid, while
 * RightView takes each pixel back through the stretch, shift, scale and rotation to a left-frame
 * point and samples the aligned scene there. Pixels depend on the Scene and their coordinates
 * alone, so a scene gives the same images on each run. TrueMeasurement reports the figures
 * RightView undoes, so a changed sign or order there breaks their agreement.
 */
#include "tests/align/synthetic_pair.h"

#include <algorithm>
#include <cmath>

namespace aligntest {

namespace {

uint32_t Hash(uint32_t seed, int32_t i, int32_t j, uint32_t salt) {
    // Unsigned arithmetic wraps by definition, so negative lattice indices are fine here.
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(i) * 0x85EBCA77u ^ static_cast<uint32_t>(j) * 0xC2B2AE3Du ^
                 salt * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Value noise of one lattice spacing for the three channels at once (ten
// bits of one hash each), 0..1, smoothly interpolated.
void Noise(uint32_t seed, uint32_t octave, double spacing, double x, double y, double weight, double* rgb) {
    const double fx = x / spacing, fy = y / spacing;
    // Floor, not truncation, keeps the lattice even across zero: -0.25 gives cell -1 and fraction
    // 0.75.
    const double ix = std::floor(fx), iy = std::floor(fy);
    double tx = fx - ix, ty = fy - iy;
    // The curve is flat at 0 and 1, so neighbouring cells join without a crease; 0.25 becomes
    // about 0.156.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const int32_t i = static_cast<int32_t>(ix), j = static_cast<int32_t>(iy);
    const uint32_t h[4] = {Hash(seed, i, j, octave), Hash(seed, i + 1, j, octave), Hash(seed, i, j + 1, octave),
                           Hash(seed, i + 1, j + 1, octave)};
    for (int c = 0; c < 3; ++c) {
        auto v = [&](int k) { return ((h[k] >> (10 * c)) & 1023u) / 1023.0; };
        const double top = v(0) + (v(1) - v(0)) * tx, bottom = v(2) + (v(3) - v(2)) * tx;
        // Adds to what is there, so the caller must start from zeros.
        rgb[c] += weight * (top + (bottom - top) * ty);
    }
}

bool InNear(const Scene& s, double x, double y) {
    return x >= 0.55 * s.width && x < 0.85 * s.width && y >= 0.25 * s.height && y < 0.75 * s.height;
}

lumivex::Image Generate(int32_t w, int32_t h, const std::function<ArgbPixel(double, double)>& f) {
    lumivex::Image image(w, h);
    image.generate([&](int32_t x, int32_t y) { return f(x, y); });
    return image;
}

}  // namespace

ArgbPixel Texture(uint32_t seed, double x, double y) {
    // The weights 0.5, 0.3 and 0.2 add up to 1, which keeps each channel within 0..255 when
    // converted to a byte.
    double rgb[3] = {0, 0, 0};
    Noise(seed, 0, 23, x, y, 0.5, rgb);
    Noise(seed, 1, 9, x, y, 0.3, rgb);
    Noise(seed, 2, 4, x, y, 0.2, rgb);
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(255 * v)); };
    return lumivex::Argb(255, byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

ArgbPixel LeftScene(const Scene& s, double x, double y) {
    return InNear(s, x, y) ? Texture(s.nearSeed, x, y) : Texture(s.backgroundSeed, x, y);
}

ArgbPixel AlignedRightScene(const Scene& s, double x, double y) {
    const uint32_t shift = s.unrelated ? 100 : 0;
    // The near rectangle is tested first because it hides the background. With a disparity of -10,
    // x = 250 shows the left view's content from x = 260.
    if (InNear(s, x - s.nearDisparity, y)) return Texture(s.nearSeed + shift, x - s.nearDisparity, y);
    return Texture(s.backgroundSeed + shift, x - s.farDisparity, y);
}

lumivex::Image LeftView(const Scene& s) {
    return Generate(s.width, s.height, [&](double x, double y) { return LeftScene(s, x, y); });
}

lumivex::Image RightView(const Scene& s) {
    const int32_t rw = s.rightWidth ? s.rightWidth : s.width, rh = s.rightHeight ? s.rightHeight : s.height;
    const double t = s.rotationDeg * 3.14159265358979323846 / 180, cosT = std::cos(t), sinT = std::sin(t);
    const double cx = (s.width - 1) / 2.0, cy = (s.height - 1) / 2.0;
    return Generate(rw, rh, [&](double px, double py) {
        // The right view's pixel in the left frame (the view stretched to the
        // left's size), then back through the alignment to where the left
        // frame sees that content.
        const double sx = (px + 0.5) * s.width / rw - 0.5, sy = (py + 0.5) * s.height / rh - 0.5;
        // Undoes the alignment in reverse order: the shift comes off first, then the scale, then
        // the rotation about the centre. With a shift of 3.3 alone, row 100 reads from row 96.7.
        const double dx = (sx - cx) / s.scale, dy = (sy - cy - s.verticalPx) / s.scale;
        const ArgbPixel p = AlignedRightScene(s, cx + cosT * dx + sinT * dy, cy - sinT * dx + cosT * dy);
        auto expose = [&](uint8_t c) {
            // The clamp has to come before the cast, or a value above 255 would wrap round to a
            // dark one.
            return static_cast<uint8_t>(std::lround(std::clamp(s.gain * c + s.lift, 0.0, 255.0)));
        };
        return lumivex::Argb(p.alpha, expose(p.red), expose(p.green), expose(p.blue));
    });
}

align::PairMeasurement TrueMeasurement(const Scene& s) {
    // Disparities and matches are not filled in, so the result serves for warping and not for
    // checking depth.
    align::PairMeasurement m;
    m.status = align::MeasureStatus::Measured;
    m.width = s.width;
    m.height = s.height;
    m.rightWidth = s.rightWidth ? s.rightWidth : s.width;
    m.rightHeight = s.rightHeight ? s.rightHeight : s.height;
    m.verticalPx = s.verticalPx;
    m.rotationDeg = s.rotationDeg;
    m.scale = s.scale;
    return m;
}

}  // namespace aligntest
