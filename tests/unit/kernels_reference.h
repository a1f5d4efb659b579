// The plain per-pixel transcription of every kernel's formulas that the
// reference tests hold the kernels to, written independently of the module's
// helpers, and the pixels of the exhaustive sweeps over luminance x alpha.
#ifndef VERGISCOPE_TESTS_UNIT_KERNELS_REFERENCE_H
#define VERGISCOPE_TESTS_UNIT_KERNELS_REFERENCE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/kernels_test_support.h"

namespace kernelref {

using kerneltest::CallKernel;
using kerneltest::Family;
using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::KernelUnderTest;
using kerneltest::Px;
using kerneltest::RandomChannel;
using kerneltest::ToString;

// ---- The transcription ------------------------------------------------------------

struct Channels {
    int32_t a, r, g, b;
};

inline Channels Read(const Image& image, int64_t x, int64_t y) {
    // Nearest pixel: the upper bound first, then the lower one.
    if (x >= image.width()) x = image.width() - 1;
    if (x < 0) x = 0;
    if (y >= image.height()) y = image.height() - 1;
    if (y < 0) y = 0;
    const Px p = image.Get(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return Channels{p[0], p[1], p[2], p[3]};
}

inline int32_t Lum(const Channels& p) { return 117 * p.r + 204 * p.g + 64 * p.b; }

inline int32_t Saturate(double v) {
    if (v > 255.0) return 255;
    if (v < 0.0) return 0;
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(v);  // the conversion truncates toward zero
}

// What the balanced modes store for b in 0..75: the low 8 bits of trunc(v),
// which the formulas keep between -1 and 256, so that the byte is trunc(v).
inline bool declaredRangeViolated = false;
inline int32_t Low8OfTrunc(double v) {
    if (!(v > -1.0 && v < 256.0)) {
        declaredRangeViolated = true;
        return -1;
    }
    return static_cast<int32_t>(v) & 0xFF;
}

enum class Store { Low8, Saturated };

inline int32_t StoreBalanced(double v, Store store) { return store == Store::Low8 ? Low8OfTrunc(v) : Saturate(v); }

inline Px Make(int32_t a, int32_t r, int32_t g, int32_t b) {
    return Px{static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// The balanced modes' red, green and blue values before they are stored.
struct Values {
    double r, g, b;
};

inline Values BalancedValues(Family family, bool offsetKernel, double b, const Channels& L, const Channels& R) {
    switch (family) {
        case Family::BalancedRedGreen: {
            const double twoB = b + b;
            const double kRed = 255.0 - twoB;
            const double kGreen = 205.0 - twoB;
            const double lf = static_cast<double>(Lum(L) * L.a) / 25034625.0;
            const double rf = static_cast<double>(Lum(R) * R.a) / 25034625.0;
            const double d = (lf - rf) * b;
            return Values{((lf * kRed) + d) + b, ((rf * kGreen) - d) + b, 0.0};
        }
        case Family::BalancedRedBlue: {
            const double twoB = b + b;
            const double kRed = 230.0 - twoB;
            const double kGreen = 142.0 - twoB;
            const double kBlue = 255.0 - twoB;
            const double lf = static_cast<double>(Lum(L) * L.a) / 25034625.0;
            const double rf = static_cast<double>(Lum(R) * R.a) / 25034625.0;
            const double d = (lf - rf) * b;
            return Values{((lf * kRed) + d) + b, ((rf * kGreen) - d) + b, ((rf * kBlue) - d) + b};
        }
        case Family::BalancedColored: {
            double lf, rf, r0, g0, b0;
            if (L.a == 255 && R.a == 255) {
                if (offsetKernel) {
                    lf = static_cast<double>(Lum(L)) * 1.0185892538833716e-05;
                    rf = static_cast<double>(Lum(R)) * 1.0185892538833716e-05;
                } else {
                    lf = static_cast<double>(Lum(L)) / 98175.0;
                    rf = static_cast<double>(Lum(R)) / 98175.0;
                }
                r0 = static_cast<double>(L.r + R.r) * 0.5;
                g0 = static_cast<double>(L.g + R.g) * 0.5;
                b0 = static_cast<double>(L.b + R.b) * 0.5;
            } else {
                lf = static_cast<double>(Lum(L) * L.a) / 25034625.0;
                rf = static_cast<double>(Lum(R) * R.a) / 25034625.0;
                r0 = static_cast<double>((R.r * R.a + L.r * L.a) / 510);
                g0 = static_cast<double>((R.g * R.a + L.g * L.a) / 510);
                b0 = static_cast<double>((R.b * R.a + L.b * L.a) / 510);
            }
            const double d = (lf - rf) * b;
            return Values{(d * 0.9) + r0, g0 - (d * 0.56), b0 - d};
        }
        default:
            return Values{0.0, 0.0, 0.0};
    }
}

inline Px ExpectedPixel(Family family, bool offsetKernel, double b, const Channels& L, const Channels& R, Store store) {
    switch (family) {
        case Family::Interlace:
            return {};  // handled by the caller: a whole copy
        case Family::RedGreen: {
            const int32_t red = (Lum(L) * L.a) / 98175;
            const int32_t green = (Lum(R) * R.a) / 122120;
            return Make((L.a + R.a) / 2, red, green, 0);
        }
        case Family::RedBlue: {
            const int32_t red = (Lum(L) * L.a) / 98175;
            const int32_t blue = (Lum(R) * R.a) / 98175;
            const int32_t green = static_cast<int32_t>(static_cast<double>(blue) * 0.55);
            return Make((L.a + R.a) / 2, red, green, blue);
        }
        case Family::BalancedRedGreen: {
            const Values v = BalancedValues(family, offsetKernel, b, L, R);
            return Make(255, StoreBalanced(v.r, store), StoreBalanced(v.g, store), 0);
        }
        case Family::BalancedRedBlue: {
            const Values v = BalancedValues(family, offsetKernel, b, L, R);
            return Make(255, StoreBalanced(v.r, store), StoreBalanced(v.g, store), StoreBalanced(v.b, store));
        }
        case Family::BalancedColored: {
            const Values v = BalancedValues(family, offsetKernel, b, L, R);
            return Make(255, Saturate(v.r), Saturate(v.g), Saturate(v.b));
        }
    }
    return {};
}

// The whole expected destination, pixel (x, y) from left (x - o, y) and right
// (x + o, y) for an offset kernel, (x, y) and (x, y) for a plain one.
inline std::vector<Px> ExpectedImage(const KernelUnderTest& kernel, int32_t o, double b, const Image& left,
                              const Image& right, int32_t width, int32_t height, Store store) {
    std::vector<Px> out;
    out.reserve(static_cast<size_t>(width) * height);
    const int64_t shift = kernel.offset ? o : 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Channels L = Read(left, x - shift, y);
            const Channels R = Read(right, x + shift, y);
            if (kernel.family == Family::Interlace) {
                const Channels& c = y % 2 == 0 ? L : R;
                out.push_back(Make(c.a, c.r, c.g, c.b));
            } else {
                out.push_back(ExpectedPixel(kernel.family, kernel.offset, b, L, R, store));
            }
        }
    }
    return out;
}

// Compares every pixel; reports the first few differences.
inline void ExpectMatches(const KernelUnderTest& kernel, const Image& dest, const std::vector<Px>& expected,
                   const std::string& context) {
    int reported = 0;
    size_t i = 0;
    for (int32_t y = 0; y < dest.height(); ++y) {
        for (int32_t x = 0; x < dest.width(); ++x, ++i) {
            if (dest.Get(x, y) != expected[i] && reported++ < 5) {
                ADD_FAILURE() << kernel.name << " " << context << " at " << x << ", " << y << ": got "
                              << ToString(dest.Get(x, y)) << ", expected " << ToString(expected[i]);
            }
        }
    }
}

// The same check for a plain kernel (or an offset one at o = 0) on sources of
// the destination's size, without building the expected image: used by the
// sweeps over millions of pixels.
inline void ExpectMatchesInPlace(const KernelUnderTest& kernel, double b, const Image& left, const Image& right,
                          const Image& dest, Store store, const std::string& context) {
    int reported = 0;
    for (int32_t y = 0; y < dest.height(); ++y) {
        for (int32_t x = 0; x < dest.width(); ++x) {
            const uint8_t* l = left.At(x, y);
            const uint8_t* r = right.At(x, y);
            const Px expected = ExpectedPixel(kernel.family, kernel.offset, b, Channels{l[0], l[1], l[2], l[3]},
                                              Channels{r[0], r[1], r[2], r[3]}, store);
            if (std::memcmp(dest.At(x, y), expected.data(), 4) != 0 && reported++ < 5) {
                ADD_FAILURE() << kernel.name << " " << context << " at " << x << ", " << y << ": got "
                              << ToString(dest.Get(x, y)) << ", expected " << ToString(expected);
            }
        }
    }
}

// ---- Randomized comparison ----------------------------------------------------------

inline double RandomBalance(Family family, std::mt19937& random) {
    const double ceiling = family == Family::BalancedColored ? 1100.0 : 75.0;
    switch (random() % 6) {
        case 0: return 0.0;
        case 1: return ceiling;
        case 2: return kerneltest::DefaultBalance(family);
        case 3: return std::uniform_real_distribution<double>(0.0, ceiling)(random);
        default: {
            // As the render command makes it from a 16.16 "Balance" of 0 to 50.
            const int32_t stored = static_cast<int32_t>(random() % (50 * 65536 + 1));
            return (static_cast<double>(stored) / 65536.0) * (family == Family::BalancedColored ? 22.0 : 1.5);
        }
    }
}

inline int32_t RandomOffset(std::mt19937& random, int32_t width) {
    switch (random() % 8) {
        case 0: return 1;
        case 1: return -1;
        case 2: return width + static_cast<int32_t>(random() % 5);
        case 3: return -width - static_cast<int32_t>(random() % 5);
        default: {
            const int32_t o = static_cast<int32_t>(random() % (2 * width + 1)) - width;
            return o == 0 ? 2 : o;
        }
    }
}


// ---- Exhaustive sweeps over luminance x alpha ---------------------------------------

// One pixel for each distinct value of luminance x alpha (about 9.2 million),
// in increasing order of luminance then alpha.
inline const std::vector<Px>& ProductRepresentatives() {
    static const std::vector<Px> pixels = [] {
        std::vector<Px> byLuminance(98176, Px{0, 0, 0, 0});
        std::vector<uint8_t> hasLuminance(98176, 0);
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const int lum = 117 * r + 204 * g + 64 * b;
                    if (!hasLuminance[lum]) {
                        hasLuminance[lum] = 1;
                        byLuminance[lum] = Make(0, r, g, b);
                    }
                }
        std::vector<uint8_t> seen(25034626, 0);
        std::vector<Px> out;
        for (int lum = 0; lum <= 98175; ++lum) {
            if (!hasLuminance[lum]) continue;
            for (int a = 0; a < 256; ++a) {
                const int product = lum * a;
                if (seen[product]) continue;
                seen[product] = 1;
                Px p = byLuminance[lum];
                p[0] = static_cast<uint8_t>(a);
                out.push_back(p);
            }
        }
        return out;
    }();
    return pixels;
}

// The pixels the sweeps run through: every representative in the optimised
// builds. Under AddressSanitizer (an unoptimised build, many times slower) every
// 37th one, and every one within 100000 of either end of the product range.
inline const std::vector<Px>& SweepRepresentatives() {
#if defined(__SANITIZE_ADDRESS__)
    static const std::vector<Px> sampled = [] {
        const std::vector<Px>& all = ProductRepresentatives();
        std::vector<Px> out;
        for (size_t i = 0; i < all.size(); ++i) {
            const Px& p = all[i];
            const int32_t product = (117 * p[1] + 204 * p[2] + 64 * p[3]) * p[0];
            if (i % 37 == 0 || product <= 100000 || product >= 25034625 - 100000) out.push_back(p);
        }
        return out;
    }();
    return sampled;
#else
    return ProductRepresentatives();
#endif
}

// Runs `check` over the sweep's pixels laid out in images of `chunkRows`
// rows of 4096 pixels (the last row completed with black).
template <typename Check>
inline void ForEachChunk(int32_t chunkRows, Check check) {
    const std::vector<Px>& all = SweepRepresentatives();
    const int32_t width = 4096;
    const size_t perChunk = static_cast<size_t>(width) * chunkRows;
    for (size_t start = 0; start < all.size(); start += perChunk) {
        const size_t count = std::min(perChunk, all.size() - start);
        const int32_t rows = static_cast<int32_t>((count + width - 1) / width);
        Image chunk(width, rows);
        for (size_t i = 0; i < count; ++i)
            chunk.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), all[start + i]);
        check(chunk);
    }
}

// Distance from v to the nearest whole number.
inline double FromWholeNumber(double v) { return std::fabs(v - std::nearbyint(v)); }

}  // namespace kernelref

#endif
