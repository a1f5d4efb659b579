// Every kernel against a deliberately plain per-pixel transcription of its
// formulas, kept here and written independently of the module's helpers: any
// change that alters one output bit fails. Also: exhaustive sweeps over every
// distinct luminance x alpha product, which pin the integer divisions of the
// anaglyph modes and show that saturating the balanced channels changes no
// byte for a balance factor in the slider's declared range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/unit/kernels_test_support.h"

namespace {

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

Channels Read(const Image& image, int64_t x, int64_t y) {
    // Nearest pixel: the upper bound first, then the lower one.
    if (x >= image.width()) x = image.width() - 1;
    if (x < 0) x = 0;
    if (y >= image.height()) y = image.height() - 1;
    if (y < 0) y = 0;
    const Px p = image.Get(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return Channels{p[0], p[1], p[2], p[3]};
}

int32_t Lum(const Channels& p) { return 117 * p.r + 204 * p.g + 64 * p.b; }

int32_t Saturate(double v) {
    if (v > 255.0) return 255;
    if (v < 0.0) return 0;
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(v);  // the conversion truncates toward zero
}

// What the balanced modes store for b in 0..75: the low 8 bits of trunc(v),
// which the formulas keep between -1 and 256, so that the byte is trunc(v).
bool declaredRangeViolated = false;
int32_t Low8OfTrunc(double v) {
    if (!(v > -1.0 && v < 256.0)) {
        declaredRangeViolated = true;
        return -1;
    }
    return static_cast<int32_t>(v) & 0xFF;
}

enum class Store { Low8, Saturated };

int32_t StoreBalanced(double v, Store store) { return store == Store::Low8 ? Low8OfTrunc(v) : Saturate(v); }

Px Make(int32_t a, int32_t r, int32_t g, int32_t b) {
    return Px{static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// The balanced modes' red, green and blue values before they are stored.
struct Values {
    double r, g, b;
};

Values BalancedValues(Family family, bool offsetKernel, double b, const Channels& L, const Channels& R) {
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

Px ExpectedPixel(Family family, bool offsetKernel, double b, const Channels& L, const Channels& R, Store store) {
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
std::vector<Px> ExpectedImage(const KernelUnderTest& kernel, int32_t o, double b, const Image& left,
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
void ExpectMatches(const KernelUnderTest& kernel, const Image& dest, const std::vector<Px>& expected,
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
void ExpectMatchesInPlace(const KernelUnderTest& kernel, double b, const Image& left, const Image& right,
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

double RandomBalance(Family family, std::mt19937& random) {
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

int32_t RandomOffset(std::mt19937& random, int32_t width) {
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

TEST(KernelReference, RandomImages) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 40);
        const int32_t h = 1 + static_cast<int32_t>(random() % 5);
        Image left(w, h, 4 * w + static_cast<int32_t>(random() % 9));
        Image right(w, h, 4 * w + static_cast<int32_t>(random() % 9));
        left.FillRandom(random);
        right.FillRandom(random);
        // Many opaque pairs, for the balanced colored mode's opaque path, and
        // many pixels at the ends of the luminance x alpha range, where the
        // exact channel values are whole numbers and the last bit decides.
        const Px ends[] = {{255, 255, 255, 255}, {255, 0, 0, 0}, {0, 255, 255, 255}};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (random() % 3 == 0) left.At(x, y)[0] = right.At(x, y)[0] = 255;
                if (random() % 5 == 0) left.Set(x, y, ends[random() % 3]);
                if (random() % 5 == 0) right.Set(x, y, ends[random() % 3]);
            }
        const int32_t o = RandomOffset(random, w);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            const double b = kerneltest::TakesBalance(kernel.family) ? RandomBalance(kernel.family, random) : 0.0;
            Image dest(w, h, 4 * w + static_cast<int32_t>(random() % 9), 0x3C);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            declaredRangeViolated = false;
            const std::vector<Px> expected = ExpectedImage(kernel, o, b, left, right, w, h, Store::Low8);
            ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
            ExpectMatches(kernel, dest, expected,
                          "round " + std::to_string(round) + " o " + std::to_string(o) + " b " + std::to_string(b));
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name;
        }
    }
}

// Sources narrower and wider than the destination, around the sizes of a
// vector step (4 and 8 pixels), at every offset that reaches past them: the
// columns where one eye is read in place while the other clamps, and the
// steps that straddle the two.
TEST(KernelReference, OffsetRowsOverSourcesOfOtherWidths) {
    std::mt19937 random(31);
    const int32_t sourceWidths[] = {1, 3, 7, 8, 9, 16, 17};
    const int32_t destWidths[] = {5, 8, 13, 24};
    for (int32_t lw : sourceWidths) {
        for (int32_t rw : sourceWidths) {
            Image left(lw, 2), right(rw, 2);
            left.FillRandom(random);
            right.FillRandom(random);
            for (int32_t w : destWidths) {
                for (int32_t o = -26; o <= 26; ++o) {
                    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
                        if (!kernel.offset) continue;
                        const double b = kerneltest::DefaultBalance(kernel.family);
                        Image dest(w, 2);
                        KernelHost host;
                        ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()),
                                  ErrNone);
                        ExpectMatches(kernel, dest, ExpectedImage(kernel, o, b, left, right, w, 2, Store::Low8),
                                      "widths " + std::to_string(lw) + "/" + std::to_string(rw) + "/" +
                                          std::to_string(w) + " o " + std::to_string(o));
                    }
                }
            }
        }
    }
}

// Long runs of clamped columns, longer than the run of edge pixels a vector
// row copies at once (so that it takes them in several pieces): offsets of a
// few hundred pixels, one eye or both past the edge, sources of the
// destination's width and of others.
TEST(KernelReference, OffsetRowsWithLongClampedRuns) {
    std::mt19937 random(47);
    struct Case {
        int32_t leftWidth, rightWidth, destWidth, o;
    };
    const Case cases[] = {
        {600, 600, 600, 300}, {600, 600, 600, -300}, {600, 600, 600, 257}, {600, 600, 600, 599},
        {600, 600, 600, -1000}, {700, 450, 600, 280}, {450, 700, 600, -280}, {333, 333, 1100, 9},
    };
    for (const Case& c : cases) {
        Image left(c.leftWidth, 2), right(c.rightWidth, 2);
        left.FillRandom(random);
        right.FillRandom(random);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            if (!kernel.offset) continue;
            const double b = kerneltest::DefaultBalance(kernel.family);
            Image dest(c.destWidth, 2);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), c.o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, c.o, b, left, right, c.destWidth, 2, Store::Low8),
                          "widths " + std::to_string(c.leftWidth) + "/" + std::to_string(c.rightWidth) + "/" +
                              std::to_string(c.destWidth) + " o " + std::to_string(c.o));
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name;
        }
    }
}

// Balance factors a host may send outside the declared range: the kernels
// store the saturated value.
TEST(KernelReference, RandomImagesOutOfRangeBalance) {
    std::mt19937 random(777);
    const double balances[] = {-1.0, -75.0, 75.5, 127.5, 200.0, 1101.0, 49151.0, -49152.0, 1e12};
    for (double b : balances) {
        const int32_t w = 17, h = 3;
        Image left(w, h), right(w, h);
        left.FillRandom(random);
        right.FillRandom(random);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            if (!kerneltest::TakesBalance(kernel.family)) continue;
            Image dest(w, h);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 3, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, 3, b, left, right, w, h, Store::Saturated),
                          "b " + std::to_string(b));
        }
    }
}

// The balanced colored mode, where the offset kernel's reciprocal scale for
// opaque pairs rounds apart from the plain kernel's division only now and
// then: every luminance, opaque, against a set of opaque partners on either
// side; and every channel value x alpha (the integer mean of the translucent
// path) against translucent partners.
TEST(KernelReference, BalancedColoredSweeps) {
    std::mt19937 random(4242);
    std::vector<Px> partners = {{255, 0, 0, 0}, {255, 255, 255, 255}, {255, 128, 128, 128}, {255, 59, 210, 45}};
    for (int i = 0; i < 4; ++i) partners.push_back(Px{255, RandomChannel(random), RandomChannel(random), RandomChannel(random)});
    // One opaque pixel per reachable luminance.
    std::vector<Px> opaque;
    {
        std::vector<uint8_t> has(98176, 0);
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const int lum = 117 * r + 204 * g + 64 * b;
                    if (!has[lum]) {
                        has[lum] = 1;
                        opaque.push_back(Make(255, r, g, b));
                    }
                }
    }
    // Every channel value with every alpha, grey so that all three channels take it.
    std::vector<Px> translucent;
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) translucent.push_back(Make(a, c, c, c));
    std::vector<Px> translucentPartners = {{0, 0, 0, 0}, {1, 255, 255, 255}, {254, 255, 255, 255}, {128, 77, 3, 250}};
    struct Sweep {
        const std::vector<Px>* pixels;
        const std::vector<Px>* partners;
    };
    const Sweep sweeps[] = {{&opaque, &partners}, {&translucent, &translucentPartners}};
    for (const Sweep& sweep : sweeps) {
        const int32_t width = 1024;
        const int32_t rows = static_cast<int32_t>((sweep.pixels->size() + width - 1) / width);
        Image chunk(width, rows, -1, 255);
        for (size_t i = 0; i < sweep.pixels->size(); ++i)
            chunk.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), (*sweep.pixels)[i]);
        Image other(width, rows), dest(width, rows);
        for (const Px& partner : *sweep.partners) {
            other.Fill(partner);
            for (double b : {176.0, 1100.0, 0.5 + static_cast<double>(random() % 1000)}) {
                for (bool chunkOnLeft : {true, false}) {
                    const Image& left = chunkOnLeft ? chunk : other;
                    const Image& right = chunkOnLeft ? other : chunk;
                    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
                        if (kernel.family != Family::BalancedColored) continue;
                        KernelHost host;
                        ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                                  ErrNone);
                        ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated,
                                             "b " + std::to_string(b) + " partner " + ToString(partner));
                    }
                }
            }
        }
    }
}

// ---- Exhaustive sweeps over luminance x alpha ---------------------------------------

// One pixel for each distinct value of luminance x alpha (about 9.2 million),
// in increasing order of luminance then alpha.
const std::vector<Px>& ProductRepresentatives() {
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
const std::vector<Px>& SweepRepresentatives() {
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
void ForEachChunk(int32_t chunkRows, Check check) {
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
double FromWholeNumber(double v) { return std::fabs(v - std::nearbyint(v)); }

// The vectorised balanced rows decide most steps in single precision and
// take the double rule where a value lies too near a whole number for that
// to settle the byte. Pairs whose values are whole numbers (black, white and
// transparent pixels, where a whole b gives whole values) and pairs drawn for
// values within 2^-9 of one, on either side of the screen's margin, for many
// b (among them b just below a whole number, whose float is that number),
// against the transcription, the opaque pairs together. Rows of 61 pixels
// end in a partial step.
// The two slowest cases run once for each kernel they cover, as tests of
// their own, so that the shards of a run share them out.
std::string KernelName(const testing::TestParamInfo<KernelUnderTest>& info) { return info.param.name; }

std::vector<KernelUnderTest> KernelsOf(std::initializer_list<Family> families, bool offsetToo) {
    std::vector<KernelUnderTest> chosen;
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.offset && !offsetToo) continue;
        for (Family f : families)
            if (kernel.family == f) chosen.push_back(kernel);
    }
    return chosen;
}

class BalancedEachKernel : public testing::TestWithParam<KernelUnderTest> {};
INSTANTIATE_TEST_SUITE_P(KernelReference, BalancedEachKernel,
                         testing::ValuesIn(KernelsOf({Family::BalancedRedGreen, Family::BalancedRedBlue,
                                                      Family::BalancedColored},
                                                     true)),
                         KernelName);

class BalancedSaturationEachKernel : public testing::TestWithParam<KernelUnderTest> {};
INSTANTIATE_TEST_SUITE_P(KernelReference, BalancedSaturationEachKernel,
                         testing::ValuesIn(KernelsOf({Family::BalancedRedGreen, Family::BalancedRedBlue}, false)),
                         KernelName);

TEST_P(BalancedEachKernel, NearWholeNumbers) {
    const KernelUnderTest& kernel = GetParam();
    std::mt19937 random(777);
    const double balances[] = {0.0,    1.0,     8.0,     12.0,    75.0,        0.5,    37.5,
                               176.0,  1100.0,  4096.0,  4097.0,  -3.0,        1e-300,
                               (static_cast<double>(491520 + 1) / 65536.0) * 1.5,
                               (static_cast<double>(3 * 65536 + 7) / 65536.0) * 22.0,
                               // Just below a whole number that is their nearest float.
                               12.0 - 0x1p-30, 176.0 - 0x1p-20};
    const Px specials[] = {{255, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0},     {0, 255, 255, 255},
                           {255, 255, 0, 0}, {255, 0, 255, 0},   {255, 0, 0, 255}, {128, 255, 255, 255}};
    const auto randomPixel = [&random]() {
        const uint32_t pick = random() % 4;
        const uint8_t alpha = pick == 0 ? static_cast<uint8_t>(random()) : pick == 1 ? 0 : 255;
        return Px{alpha, RandomChannel(random), RandomChannel(random), RandomChannel(random)};
    };
    const auto channels = [](const Px& p) { return Channels{p[0], p[1], p[2], p[3]}; };
    for (double b : balances) {
        std::vector<std::pair<Px, Px>> pairs;
        for (const Px& l : specials)
            for (const Px& r : specials) pairs.push_back({l, r});
        size_t nearest = 0;  // pairs with a value within 2^-12 of a whole number
        for (int i = 0; i < 60000; ++i) {
            const Px l = randomPixel(), r = randomPixel();
            const Values v = BalancedValues(kernel.family, kernel.offset, b, channels(l), channels(r));
            const double distance =
                std::min({FromWholeNumber(v.r), FromWholeNumber(v.g),
                          kernel.family == Family::BalancedRedGreen ? 1.0 : FromWholeNumber(v.b)});
            if (distance < 0x1p-9) pairs.push_back({l, r});
            if (distance < 0x1p-12) ++nearest;
        }
        if (b > 0.0 && b < 1e4) EXPECT_GT(nearest, 20u) << kernel.name << " b " << b;
        // Opaque pairs first, so that whole steps of them run (balanced colored has a path for those).
        std::stable_partition(pairs.begin(), pairs.end(),
                              [](const std::pair<Px, Px>& p) { return p.first[0] == 255 && p.second[0] == 255; });
        const int32_t width = 61;
        const int32_t rows = static_cast<int32_t>((pairs.size() + width - 1) / width);
        Image left(width, rows), right(width, rows), dest(width, rows);
        for (size_t i = 0; i < pairs.size(); ++i) {
            left.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].first);
            right.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].second);
        }
        KernelHost host;
        ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
        ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated, "b " + std::to_string(b));
    }
}

// Balanced colored where both eyes have the same luminance x alpha: the
// difference is exactly 0, the value is the start value itself (often a whole
// number), and the vectorised rows settle such a lane without a margin. Both
// views the same picture, as where a stereo pair agrees; and different
// colours of the same luminance (a red step of 64 against a blue one of 117),
// opaque and at a shared alpha. And, where only the luminance agrees and the
// margin is still needed, the same colours at another alpha. Rows of 61
// pixels end in a partial step.
TEST(KernelReference, BalancedColoredEqualEyes) {
    std::mt19937 random(4242);
    const double balances[] = {0.0, 0.5, 12.0, 176.0, 440.0, 1100.0, 4096.0, -3.0};
    const int32_t width = 61, rows = 40;
    Image same(width, rows), otherAlpha(width, rows), shiftedLeft(width, rows), shiftedRight(width, rows);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pick = random() % 4;
            const uint8_t alpha = pick == 0 ? static_cast<uint8_t>(random()) : pick == 1 ? 0 : 255;
            same.Set(x, y, Px{alpha, RandomChannel(random), RandomChannel(random), RandomChannel(random)});
            Px other = same.Get(x, y);
            other[0] = static_cast<uint8_t>(alpha + 1 + random() % 255);
            otherAlpha.Set(x, y, other);
            const uint8_t red = static_cast<uint8_t>(random() % 192), blue = static_cast<uint8_t>(117 + random() % 139);
            const uint8_t green = RandomChannel(random);
            // The lower rows opaque only, so that whole steps of opaque pairs run.
            const uint8_t shared = y >= rows / 2 ? 255 : alpha;
            shiftedLeft.Set(x, y, Px{shared, red, green, blue});
            shiftedRight.Set(x, y, Px{shared, static_cast<uint8_t>(red + 64), green, static_cast<uint8_t>(blue - 117)});
        }
    }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        for (double b : balances) {
            Image dest(width, rows);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, same.buffer(), same.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, same, same, dest, Store::Saturated, "same views, b " + std::to_string(b));
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, same.buffer(), otherAlpha.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, same, otherAlpha, dest, Store::Saturated, "other alpha, b " + std::to_string(b));
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, shiftedLeft.buffer(), shiftedRight.buffer(), dest.buffer()),
                      ErrNone);
            ExpectMatchesInPlace(kernel, b, shiftedLeft, shiftedRight, dest, Store::Saturated,
                                 "equal luminance, b " + std::to_string(b));
        }
    }
}

// An opaque pair whose blue sum is odd starts blue at a half; with b chosen
// so that blue's move (the luminance difference x b / 98175) is a half plus
// a whole number, as nearly as b's rounding allows, its value lies on a whole
// number and the last bits of the double rule decide the byte, while the move
// alone is as far from a whole number as it can be. Each pair fills every
// other lane of a step, beside a translucent pair (no move: both eyes
// transparent), so that every step mixes opaque and translucent pairs.
TEST(KernelReference, BalancedColoredHalfStartsOnWholeNumbersBesideTranslucentPairs) {
    std::mt19937 random(4242);
    const Px companion{0, 40, 80, 120};
    const int32_t width = 8;  // one step of the widest set, and two of the others
    Image left(width, 1), right(width, 1), dest(width, 1);
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        std::mt19937 draw(random());
        int32_t cases = 0;
        while (cases < 3000) {
            Px l{255, RandomChannel(draw), RandomChannel(draw), RandomChannel(draw)};
            Px r{255, RandomChannel(draw), RandomChannel(draw), RandomChannel(draw)};
            if ((l[3] + r[3]) % 2 == 0) r[3] = static_cast<uint8_t>(r[3] ^ 1);
            const int32_t difference = (117 * l[1] + 204 * l[2] + 64 * l[3]) - (117 * r[1] + 204 * r[2] + 64 * r[3]);
            const double b = 98175.0 * (0.5 + static_cast<double>(cases % 3)) / static_cast<double>(difference);
            if (difference == 0 || b < -4096.0 || b > 4096.0) continue;  // outside the screen
            ++cases;
            for (int32_t x = 0; x < width; ++x) {
                left.Set(x, 0, x % 2 == 0 ? l : companion);
                right.Set(x, 0, x % 2 == 0 ? r : companion);
            }
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated,
                                 ToString(l) + " " + ToString(r) + " b " + std::to_string(b));
        }
    }
}

// Balanced colored looks for steps of opaque pairs only in runs of steps
// (4096 pixels with AVX-512, 2048 with AVX2, 1024 with SSE) whose first
// eight steps are mostly such steps. These rows alternate, 4096 pixels at a
// time, between translucent pairs with a group of opaque pairs every third
// group of 16 (the widest step) and opaque pairs with a translucent one in
// every third group. The first 128 pixels after each multiple of 1024 (where
// some set's run begins) have no opaque group in the translucent stretches,
// so that every set's sample finds few steps of opaque pairs there and many
// in the opaque stretches: steps of opaque pairs go through both screens on
// every set. Runs end inside the rows and at their ends, straight and offset
// by 8 columns.
TEST(KernelReference, BalancedColoredRunsOfEitherKind) {
    std::mt19937 random(2048);
    const int32_t w = 3 * 4096 + 45, h = 2;
    Image left(w, h), right(w, h);
    left.FillRandom(random);
    right.FillRandom(random);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool thirdGroup = (x / 16) % 3 == 0;
            const bool opaque =
                (x / 4096) % 2 == 1 ? !(thirdGroup && x % 16 == 5) : thirdGroup && x % 1024 >= 128;
            left.At(x, y)[0] = opaque ? 255 : static_cast<uint8_t>(random() % 255);
            right.At(x, y)[0] = opaque ? 255 : static_cast<uint8_t>(random() % 256);
        }
    }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        const int32_t o = kernel.offset ? 8 : 0;
        for (const double b : {kerneltest::DefaultBalance(kernel.family), 1100.0}) {
            Image dest(w, h);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, o, b, left, right, w, h, Store::Saturated),
                          "b " + std::to_string(b));
        }
    }
}

TEST(KernelReference, RepresentativesCoverEveryProduct) {
    // The distinct products of a luminance 0..98175 that some colour reaches and an alpha 0..255.
    EXPECT_EQ(ProductRepresentatives().size(), 9208228u);
}

// Each anaglyph channel depends on one pixel's product alone: left and right
// both run through every product at once.
TEST(KernelReference, AnaglyphEveryProduct) {
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::RedGreen && kernel.family != Family::RedBlue) continue;
        ForEachChunk(256, [&](const Image& chunk) {
            Image dest(chunk.width(), chunk.height());
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, 0.0, chunk.buffer(), chunk.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, 0.0, chunk, chunk, dest, Store::Low8, "product sweep");
        });
    }
}

// The balanced red-green and red-blue channels reach their bounds where one
// eye's product is at an end of its range (0 or 25034625): every product on
// one side against each end on the other, at b = 0, 12 and 75, compared with
// the unclamped low-8-bit store. The plain kernels run here; their offset
// kernels share the per-pixel rule and meet these pixels in the grid below,
// which also covers pairs away from the ends.
TEST_P(BalancedSaturationEachKernel, ExactInDeclaredRangeEveryProduct) {
    const Px partners[] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
    const KernelUnderTest& kernel = GetParam();
    ForEachChunk(512, [&](const Image& chunk) {
        Image other(chunk.width(), chunk.height());
        Image dest(chunk.width(), chunk.height());
        for (const Px& partner : partners) {
            other.Fill(partner);
            for (double b : {0.0, 12.0, 75.0}) {
                for (bool chunkOnLeft : {true, false}) {
                    const Image& left = chunkOnLeft ? chunk : other;
                    const Image& right = chunkOnLeft ? other : chunk;
                    KernelHost host;
                    ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                              ErrNone);
                    declaredRangeViolated = false;
                    ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Low8,
                                         "b " + std::to_string(b) + " partner " + ToString(partner));
                    ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
                }
            }
        }
    });
}

// All pairs from a set of products chosen at both ends of the range and spread
// through the middle.
TEST(KernelReference, BalancedSaturationExactInDeclaredRangeGrid) {
    const std::vector<Px>& all = ProductRepresentatives();
    // The 300 smallest and the 300 largest products, and 424 spread between.
    const size_t ends = 300, middle = 424;
    std::vector<std::pair<int32_t, size_t>> low, high, sample;
    for (size_t i = 0; i < all.size(); ++i) {
        const Px& p = all[i];
        const int32_t product = (117 * p[1] + 204 * p[2] + 64 * p[3]) * p[0];
        if (product < 5000) low.push_back({product, i});
        if (product > 25034625 - 500000) high.push_back({product, i});
        if (i % 1000 == 0) sample.push_back({product, i});
    }
    std::sort(low.begin(), low.end());
    std::sort(high.begin(), high.end());
    std::sort(sample.begin(), sample.end());
    ASSERT_GE(low.size(), ends);
    ASSERT_GE(high.size(), ends);
    ASSERT_EQ(low.front().first, 0);
    ASSERT_EQ(high.back().first, 25034625);
    std::vector<Px> set;
    for (size_t i = 0; i < ends; ++i) set.push_back(all[low[i].second]);
    for (size_t i = 0; i < ends; ++i) set.push_back(all[high[high.size() - 1 - i].second]);
    for (size_t i = 1; i <= middle; ++i) set.push_back(all[sample[i * (sample.size() - 1) / (middle + 1)].second]);
    const int32_t n = static_cast<int32_t>(set.size());
    Image left(n, n), right(n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            left.Set(x, y, set[x]);
            right.Set(x, y, set[y]);
        }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedRedGreen && kernel.family != Family::BalancedRedBlue) continue;
        // The three named factors, and some that the render command makes from
        // a 16.16 "Balance" with a fraction, whose products round.
        for (double b : {0.0, 12.0, 75.0, (0x5A3D7 / 65536.0) * 1.5, (0x1F0001 / 65536.0) * 1.5, 0.1, 33.3}) {
            Image dest(n, n);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            declaredRangeViolated = false;
            ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Low8, "grid b " + std::to_string(b));
            ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
        }
    }
}

}  // namespace
