// The parts of alignment that need no image library: converge points and the
// offset they suggest, the maps from an output frame to a view, and the
// common area of two eyes. Built on every platform.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tool/align/align.h"

namespace align {

const char* const ComfortRule =
    "the parallax range (far minus near disparity) should stay within 1/30 of the width (3.3 %)";
const char* const UnavailableMessage =
    "photo alignment is available in the Linux build only (this build has no OpenCV)";

bool ParseConvergePoint(const std::string& text, ConvergePoint* point, std::string* error) {
    if (text == "near" || text == "far" || text == "median") {
        point->kind = text == "near" ? ConvergePoint::Near
                      : text == "far" ? ConvergePoint::Far
                                      : ConvergePoint::Median;
        point->percentile = 0;
        return true;
    }
    const bool shaped = text.size() >= 2 && text.back() == '%' &&
                        (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.');
    if (shaped) {
        const std::string number = text.substr(0, text.size() - 1);
        char* end = nullptr;
        errno = 0;
        const double p = std::strtod(number.c_str(), &end);
        if (errno == 0 && end == number.c_str() + number.size() && std::isfinite(p) && p >= 0 && p <= 100) {
            point->kind = ConvergePoint::Percentile;
            point->percentile = p;
            return true;
        }
    }
    *error = "\"" + text + "\" is not a converge point: near, far, median or a percentile P% (0 to 100)";
    return false;
}

double PercentileOf(const ConvergePoint& point) {
    switch (point.kind) {
        case ConvergePoint::Near: return 2;
        case ConvergePoint::Far: return 98;
        case ConvergePoint::Median: return 50;
        case ConvergePoint::Percentile: return point.percentile;
    }
    return 2;
}

double DisparityPercentile(const std::vector<double>& ascending, double p) {
    if (ascending.empty()) return 0;
    const double at = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(ascending.size() - 1);
    const size_t below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, ascending.size() - 1);
    const double t = at - static_cast<double>(below);
    return ascending[below] + (ascending[above] - ascending[below]) * t;
}

int32_t SuggestOffset(const PairMeasurement& measurement, const ConvergePoint& point) {
    const double d = DisparityPercentile(measurement.disparities, PercentileOf(point));
    return static_cast<int32_t>(std::lround(d / 2));
}

namespace {

// outer after inner.
AffineMap Compose(const AffineMap& outer, const AffineMap& inner) {
    AffineMap m;
    m.xx = outer.xx * inner.xx + outer.xy * inner.yx;
    m.xy = outer.xx * inner.xy + outer.xy * inner.yy;
    m.x0 = outer.xx * inner.x0 + outer.xy * inner.y0 + outer.x0;
    m.yx = outer.yx * inner.xx + outer.yy * inner.yx;
    m.yy = outer.yx * inner.xy + outer.yy * inner.yy;
    m.y0 = outer.yx * inner.x0 + outer.yy * inner.y0 + outer.y0;
    return m;
}

// The columns [*begin, *end) of row y, within 0..width-1, that are real for
// a map. A map's real pixels in a row are one run (the map is affine).
void RealRun(const ViewMap& map, int32_t width, int32_t y, int32_t* begin, int32_t* end) {
    double lo = 0, hi = width;  // x in [lo, hi)
    const AffineMap& m = map.toSource;
    const double limits[2][3] = {{m.xx, m.xy * y + m.x0, static_cast<double>(map.sourceWidth)},
                                 {m.yx, m.yy * y + m.y0, static_cast<double>(map.sourceHeight)}};
    for (const auto& l : limits) {
        // -0.5 <= slope * x + base < size - 0.5
        const double slope = l[0], base = l[1], size = l[2];
        if (slope == 0) {
            if (!(base >= -0.5 && base < size - 0.5)) hi = lo;
            continue;
        }
        const double a = (-0.5 - base) / slope, b = (size - 0.5 - base) / slope;
        lo = std::max(lo, std::min(a, b));
        hi = std::min(hi, std::max(a, b));
    }
    if (!(hi > lo)) {
        *begin = *end = 0;
        return;
    }
    // Whole columns inside, then checked one by one at the two ends, where
    // rounding decides.
    int32_t b = static_cast<int32_t>(std::max(0.0, std::ceil(lo) - 1));
    int32_t e = static_cast<int32_t>(std::min(static_cast<double>(width), std::floor(hi) + 2));
    while (b < e && !IsReal(map, b, y)) ++b;
    while (e > b && !IsReal(map, e - 1, y)) --e;
    *begin = b;
    *end = e;
}

}  // namespace

ViewMap StretchMap(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) {
    ViewMap v;
    v.sourceWidth = sourceWidth;
    v.sourceHeight = sourceHeight;
    if (width > 0 && height > 0) {
        const double sx = static_cast<double>(sourceWidth) / width, sy = static_cast<double>(sourceHeight) / height;
        v.toSource.xx = sx;
        v.toSource.x0 = 0.5 * sx - 0.5;
        v.toSource.yy = sy;
        v.toSource.y0 = 0.5 * sy - 0.5;
    }
    return v;
}

ViewMap AlignmentMap(const PairMeasurement& m) {
    // Left-frame q -> stretched right: c + scale * Rot * (q - c) + (0, verticalPx).
    const double t = m.rotationDeg * (3.14159265358979323846 / 180.0);
    const double cx = (m.width - 1) / 2.0, cy = (m.height - 1) / 2.0;
    AffineMap a;
    a.xx = m.scale * std::cos(t);
    a.xy = -m.scale * std::sin(t);
    a.yx = m.scale * std::sin(t);
    a.yy = m.scale * std::cos(t);
    a.x0 = cx - (a.xx * cx + a.xy * cy);
    a.y0 = cy - (a.yx * cx + a.yy * cy) + m.verticalPx;
    ViewMap stretch = StretchMap(m.rightWidth, m.rightHeight, m.width, m.height);
    ViewMap v;
    v.toSource = Compose(stretch.toSource, a);
    v.sourceWidth = m.rightWidth;
    v.sourceHeight = m.rightHeight;
    return v;
}

ViewMap ThroughStretch(const ViewMap& inner, int32_t frameWidth, int32_t frameHeight, int32_t width,
                       int32_t height) {
    ViewMap v = inner;
    v.toSource = Compose(inner.toSource, StretchMap(frameWidth, frameHeight, width, height).toSource);
    return v;
}

bool IsReal(const ViewMap& map, int32_t x, int32_t y) {
    const AffineMap& m = map.toSource;
    const double sx = m.xx * x + m.xy * y + m.x0, sy = m.yx * x + m.yy * y + m.y0;
    return sx >= -0.5 && sx < map.sourceWidth - 0.5 && sy >= -0.5 && sy < map.sourceHeight - 0.5;
}

Rect CommonArea(int32_t width, int32_t height, const ViewMap& left, const ViewMap& right, int32_t offset) {
    Rect best;
    if (width <= 0 || height <= 0) return best;
    // Each output row's run of columns where both eyes are real: the left
    // eye's run moved right by the offset, the right eye's moved left.
    std::vector<int32_t> begin(static_cast<size_t>(height)), end(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        int32_t lb, le, rb, re;
        RealRun(left, width, y, &lb, &le);
        RealRun(right, width, y, &rb, &re);
        const int64_t b = std::max({int64_t{0}, int64_t{lb} + offset, int64_t{rb} - offset});
        const int64_t e = std::min({int64_t{width}, int64_t{le} + offset, int64_t{re} - offset});
        begin[static_cast<size_t>(y)] = static_cast<int32_t>(b);
        end[static_cast<size_t>(y)] = static_cast<int32_t>(std::max(b, e));
    }
    // The largest rectangle: rows top..bottom with the columns every one of
    // them has.
    int64_t bestArea = 0;
    for (int32_t top = 0; top < height; ++top) {
        int32_t b = begin[static_cast<size_t>(top)], e = end[static_cast<size_t>(top)];
        for (int32_t bottom = top; bottom < height && e > b; ++bottom) {
            b = std::max(b, begin[static_cast<size_t>(bottom)]);
            e = std::min(e, end[static_cast<size_t>(bottom)]);
            const int64_t area = int64_t{e - b} * (bottom - top + 1);
            if (e > b && area > bestArea) {
                bestArea = area;
                best = Rect{b, top, e - b, bottom - top + 1};
            }
            // No taller rectangle from this top can beat the best.
            if (int64_t{e - b} * (height - top) <= bestArea) break;
        }
    }
    return best;
}

}  // namespace align
