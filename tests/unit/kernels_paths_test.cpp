// The instruction-set choice, and the exhaustive checks of the quantities the
// vectorised rows compute differently from the per-pixel rule: the balanced
// modes' fraction of white (a product with a correction step instead of a
// division, with AVX2) for every numerator on every set this processor runs,
// and the balanced colored mode's integer mean for every weighted channel sum
// on the set in use. The other rewritten quantities (the anaglyph quotients,
// the red-blue green) are covered for every product in kernels_reference_test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/rows.h"
#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::Px;
using kerneltest::ToString;

// Puts back the set the run was started with.
class KeepInstructionSet {
public:
    KeepInstructionSet() : set_(KernelInstructionSet()) {}
    ~KeepInstructionSet() { ChooseKernelInstructionSet(set_); }

private:
    InstructionSet set_;
};

TEST(KernelPaths, EverySetUpToTheProcessorsCanBeChosen) {
    KeepInstructionSet keep;
    const InstructionSet best = ProcessorInstructionSet();
    EXPECT_GE(best, InstructionSetSse2);  // the module is built for SSE2
    for (int s = InstructionSetScalar; s <= best; ++s) {
        EXPECT_EQ(ChooseKernelInstructionSet(static_cast<InstructionSet>(s)), s);
        EXPECT_EQ(KernelInstructionSet(), s);
        EXPECT_EQ(VectorRowsFor(static_cast<InstructionSet>(s)) == nullptr, s == InstructionSetScalar);
    }
    for (int s = best + 1; s < InstructionSetCount; ++s) {
        EXPECT_EQ(ChooseKernelInstructionSet(static_cast<InstructionSet>(s)), best) << "set " << s;
    }
}

// The scalar rule divides; every set must give the same double for every
// numerator from 0 to 25034625 (a superset of the luminance x alpha products).
TEST(KernelPaths, FractionOfWhiteEveryNumeratorOnEverySet) {
    const int32_t last = 25034625;
    const int32_t chunk = 1 << 20;
    std::vector<int32_t> numerators(chunk);
    std::vector<double> fractions(chunk);
    for (int s = InstructionSetSse2; s <= ProcessorInstructionSet(); ++s) {
        const VectorRowSet* rows = VectorRowsFor(static_cast<InstructionSet>(s));
        ASSERT_NE(rows, nullptr);
        int reported = 0;
        for (int32_t start = 0; start <= last; start += chunk) {
            const int32_t count = last - start + 1 < chunk ? last - start + 1 : chunk;
            for (int32_t i = 0; i < count; ++i) numerators[i] = start + i;
            rows->fractionsOfWhite(numerators.data(), fractions.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const double expected = static_cast<double>(start + i) / 25034625.0;
                if (std::memcmp(&fractions[i], &expected, sizeof expected) != 0 && reported++ < 5) {
                    ADD_FAILURE() << "set " << s << " numerator " << start + i << ": got " << fractions[i]
                                  << ", expected " << expected;
                }
            }
        }
    }
}

// Why the plain balanced colored rows need no separate scale for an opaque
// pair: 255 x luminance / 25034625 and luminance / 98175 are one real number,
// so their correctly rounded quotients are one double.
TEST(KernelPaths, OpaqueFractionOfWhiteIsLuminanceOver98175) {
    for (int32_t lum = 0; lum <= 98175; ++lum) {
        const double weighted = static_cast<double>(lum * 255) / 25034625.0;
        const double opaque = static_cast<double>(lum) / 98175.0;
        ASSERT_EQ(std::memcmp(&weighted, &opaque, sizeof opaque), 0) << lum;
    }
}

// Every sum m = right channel x right alpha + left channel x left alpha that
// two pixels (not both opaque) can make, through the balanced
// colored kernels at b = 0, where each channel is the integer mean m / 510.
TEST(KernelReference, BalancedColoredEveryWeightedChannelSum) {
    // One channel, alpha pair for each product, preferring a translucent alpha.
    struct Factors {
        int32_t channel = -1, alpha = -1;
    };
    std::vector<Factors> byProduct(255 * 255 + 1);
    for (int32_t a = 0; a <= 255; ++a)
        for (int32_t c = 0; c <= 255; ++c) {
            Factors& f = byProduct[c * a];
            if (f.alpha < 0 || (f.alpha == 255 && a != 255)) f = Factors{c, a};
        }
    std::vector<std::pair<Px, Px>> pairs;  // left, right
    std::vector<int32_t> sums;
    for (int32_t m = 0; m <= 2 * 255 * 255; ++m) {
        for (int32_t p = m < 255 * 255 ? m : 255 * 255; p >= 0 && m - p <= 255 * 255; --p) {
            const Factors& l = byProduct[p];
            const Factors& r = byProduct[m - p];
            if (l.alpha < 0 || r.alpha < 0 || (l.alpha == 255 && r.alpha == 255)) continue;
            const auto u = [](int32_t v) { return static_cast<uint8_t>(v); };
            pairs.push_back({Px{u(l.alpha), u(l.channel), u(l.channel), u(l.channel)},
                             Px{u(r.alpha), u(r.channel), u(r.channel), u(r.channel)}});
            sums.push_back(m);
            break;
        }
    }
    // Of 0..130050, the sums two pixels not both opaque can make; the
    // largest is 255 x 254 + 255 x 255.
    EXPECT_EQ(sums.size(), 124264u);
    EXPECT_EQ(sums.back(), 255 * 254 + 255 * 255);
    const int32_t width = 1024;
    const int32_t rows = static_cast<int32_t>((pairs.size() + width - 1) / width);
    Image left(width, rows), right(width, rows);
    for (size_t i = 0; i < pairs.size(); ++i) {
        left.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].first);
        right.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].second);
    }
    for (const kerneltest::KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != kerneltest::Family::BalancedColored) continue;
        Image dest(width, rows);
        KernelHost host;
        ASSERT_EQ(kerneltest::CallKernel(kernel, host.in(), 0, 0.0, left.buffer(), right.buffer(), dest.buffer()),
                  ErrNone);
        int reported = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const uint8_t q = static_cast<uint8_t>(sums[i] / 510);
            const Px expected{255, q, q, q};
            const Px got = dest.Get(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
            if (got != expected && reported++ < 5) {
                ADD_FAILURE() << kernel.name << " sum " << sums[i] << ": got " << ToString(got) << ", expected "
                              << ToString(expected);
            }
        }
    }
}

// The vector rows' single-precision screen takes each start value from its
// own integer form (the mean through a float product with 1/255, the
// opaque sum as a 16-bit pair). Every start value goes through it here:
// each pair fills a whole step, and b is chosen for it so that red, green
// and blue sit 0.25, 0.56 x 0.25 and 0.25 / 0.9 away from their start
// values, far from every boundary between two bytes, where the screen
// decides alone; a start value off by one then changes the bytes.
struct StartPair {
    Px left, right;
};

double WeightedFraction(const Px& p) {
    return static_cast<double>((117 * p[1] + 204 * p[2] + 64 * p[3]) * p[0]) / 25034625.0;
}

// The rule's start value of one channel: half the sum of an opaque pair,
// else the integer mean of the alpha-weighted channels.
double StartValue(const StartPair& t, int channel) {
    if (t.left[0] == 255 && t.right[0] == 255) return (t.left[channel] + t.right[channel]) / 2.0;
    return static_cast<double>((t.left[channel] * t.left[0] + t.right[channel] * t.right[0]) / 510);
}

// b that moves red by +0.25 for this pair; 0 when both eyes weigh the same
// (no move, and the screen is exact there).
double QuarterBalance(const StartPair& t) {
    const double difference = WeightedFraction(t.left) - WeightedFraction(t.right);
    return difference == 0.0 ? 0.0 : 0.25 / (0.9 * difference);
}

// Whether the screen takes the pair at its quarter balance.
bool Screened(const StartPair& t) {
    const double b = QuarterBalance(t);
    return b >= -4096.0 && b <= 4096.0;
}

void ExpectScreenedStarts(const std::vector<StartPair>& cases, const StartPair* companion) {
    const int32_t width = 8;  // one step of the widest set, and two of the others
    Image left(width, 1), right(width, 1), dest(width, 1);
    for (const kerneltest::KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != kerneltest::Family::BalancedColored) continue;
        int reported = 0;
        for (const StartPair& t : cases) {
            // A companion pair (both eyes alike, so no move) in every other
            // lane keeps the step's kind.
            for (int32_t x = 0; x < width; ++x) {
                const bool own = companion == nullptr || x % 2 == 0;
                left.Set(x, 0, own ? t.left : companion->left);
                right.Set(x, 0, own ? t.right : companion->right);
            }
            const double b = QuarterBalance(t);
            KernelHost host;
            ASSERT_EQ(kerneltest::CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                      ErrNone);
            const double move = b == 0.0 ? 0.0 : 0.25;
            const auto byte = [](double v) { return static_cast<uint8_t>(v < 0.0 ? 0.0 : v); };
            const Px expected{255, byte(StartValue(t, 1) + move), byte(StartValue(t, 2) - move * 0.56 / 0.9),
                              byte(StartValue(t, 3) - move / 0.9)};
            for (int32_t x = 0; x < width; x += companion == nullptr ? 1 : 2) {
                const Px got = dest.Get(x, 0);
                if (got != expected && reported++ < 5) {
                    ADD_FAILURE() << kernel.name << " " << ToString(t.left) << " " << ToString(t.right) << " b " << b
                                  << ": got " << ToString(got) << ", expected " << ToString(expected);
                }
            }
        }
    }
}

// Every sum m = right channel x right alpha + left channel x left alpha of
// two pixels not both opaque, as red's and blue's sum; green is chosen so
// that the eyes weigh the same or differ enough for |b| <= 4096, where the
// screen is used.
TEST(KernelPaths, BalancedColoredScreenedMeanOfEveryWeightedSum) {
    std::vector<std::vector<std::pair<int32_t, int32_t>>> factors(255 * 255 + 1);  // channel, alpha
    for (int32_t a = 0; a <= 255; ++a)
        for (int32_t c = 0; c <= 255; ++c) factors[c * a].push_back({c, a});
    const auto u = [](int32_t v) { return static_cast<uint8_t>(v); };
    std::vector<StartPair> cases;
    for (int32_t m = 0; m <= 2 * 255 * 255; ++m) {
        bool found = false;
        for (int32_t p = m < 255 * 255 ? m : 255 * 255; p >= 0 && m - p <= 255 * 255 && !found; --p) {
            for (const auto& l : factors[p]) {
                for (const auto& r : factors[m - p]) {
                    if (l.second == 255 && r.second == 255) continue;
                    for (const int32_t green : {-1, 0, 255}) {
                        const StartPair t{Px{u(l.second), u(l.first), u(green < 0 ? l.first : green), u(l.first)},
                                          Px{u(r.second), u(r.first), u(green < 0 ? r.first : 0), u(r.first)}};
                        if (!Screened(t)) continue;
                        cases.push_back(t);
                        found = true;
                        break;
                    }
                    if (found) break;
                }
                if (found) break;
            }
        }
    }
    // The sums two pixels not both opaque can make (see
    // BalancedColoredEveryWeightedChannelSum), every one of them.
    EXPECT_EQ(cases.size(), 124264u);
    ExpectScreenedStarts(cases, nullptr);
}

// Every sum of an opaque pair's channels, in a step of opaque pairs only and
// in a step beside transparent pairs (whose start value is the mean).
TEST(KernelPaths, BalancedColoredScreenedStartOfEveryOpaqueSum) {
    const auto u = [](int32_t v) { return static_cast<uint8_t>(v); };
    std::vector<StartPair> cases;
    for (int32_t sum = 0; sum <= 510; ++sum) {
        // Eyes apart where the sum allows, so that b moves the channels.
        int32_t l = sum / 2 + 1, r = sum - l;
        if (l > 255 || r < 0) l = r = sum / 2;
        cases.push_back({Px{255, u(l), u(l), u(l)}, Px{255, u(r), u(r), u(r)}});
        ASSERT_TRUE(Screened(cases.back()));
    }
    const StartPair transparent{Px{0, 9, 99, 199}, Px{0, 0, 50, 100}};
    ExpectScreenedStarts(cases, nullptr);
    ExpectScreenedStarts(cases, &transparent);
}

// The screens' margins (E, F) from below. A sweep of b over the range "Balance"
// allows crosses many boundaries between two bytes; each one is found by
// bisection on the scalar rule, and the row is then run on both sides of it
// at every power of two from 2^-6 to 2^-30 of b, where the
// single-precision value and the double one can lie on two sides of the
// boundary. There a margin smaller than the screen's error lets a byte from
// the wrong side through (with these pixels, a quarter of balanced red-blue's
// E or a tenth of balanced red-green's does, and so does balanced colored's
// F taken as 0).
TEST(KernelPaths, BalancedScreenAtByteBoundariesAcrossASweepOfBalance) {
    KeepInstructionSet keep;
    const InstructionSet set = KernelInstructionSet();
    if (set == InstructionSetScalar) GTEST_SKIP() << "the scalar rule has no screen";
    const int32_t width = 64;
    // Row 0 opaque, row 1 with any alpha; in each, half the pairs are two
    // views alike but for a few levels, whose channels stay in range to a
    // large b.
    Image left(width, 2), right(width, 2), dest(width, 2);
    std::mt19937 random(20261224);
    const auto level = [&random](uint8_t v) {
        return static_cast<uint8_t>(v < 4 ? v + random() % 4 : v - random() % 4);
    };
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t alpha = y == 0 ? 255 : kerneltest::RandomAlpha(random);
            const Px l{alpha, kerneltest::RandomChannel(random), kerneltest::RandomChannel(random),
                       kerneltest::RandomChannel(random)};
            const Px r = x % 2 == 0 ? Px{alpha, level(l[1]), level(l[2]), level(l[3])}
                                    : Px{y == 0 ? uint8_t(255) : kerneltest::RandomAlpha(random),
                                         kerneltest::RandomChannel(random), kerneltest::RandomChannel(random),
                                         kerneltest::RandomChannel(random)};
            left.Set(x, y, l);
            right.Set(x, y, r);
        }
    for (const kerneltest::KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (!kerneltest::TakesBalance(kernel.family)) continue;
        const auto run = [&](InstructionSet s, double b) {
            ChooseKernelInstructionSet(s);
            KernelHost host;
            EXPECT_EQ(kerneltest::CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                      ErrNone);
            return dest.PixelBytes();
        };
        const double largest = 50.0 * kerneltest::ModeOf(kernel.family)->balanceScale;  // "Balance" at its most
        const int32_t intervals = 384;
        int reported = 0, boundaries = 0;
        for (int32_t i = 0; i < intervals && reported < 5; ++i) {
            double lo = largest * i / intervals, hi = largest * (i + 1) / intervals;
            const std::vector<uint8_t> below = run(InstructionSetScalar, lo);
            if (run(InstructionSetScalar, hi) == below) continue;
            for (;;) {
                const double mid = lo + (hi - lo) / 2;
                if (mid == lo || mid == hi) break;
                (run(InstructionSetScalar, mid) == below ? lo : hi) = mid;
            }
            ++boundaries;
            for (int32_t j = 6; j <= 30; ++j) {
                for (const double side : {-1.0, 1.0}) {
                    const double b = hi + side * std::ldexp(hi, -j);
                    if (run(set, b) != run(InstructionSetScalar, b) && reported++ < 5) {
                        ADD_FAILURE() << kernel.name << " at b = " << std::hexfloat << b << std::defaultfloat
                                      << ", beside a boundary at " << hi;
                    }
                }
            }
        }
        EXPECT_GT(boundaries, intervals / 2) << kernel.name;
    }
}

}  // namespace
