// Worked pixels of the anaglyph, balanced and balanced colored modes, each run
// through the plain kernel and the offset kernel of its mode, and the offset
// kernels' addressing at the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::CallKernel;
using kerneltest::Family;
using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::KernelUnderTest;
using kerneltest::Px;
using kerneltest::ToString;

// Px lists alpha first, then red, green and blue, so {255, 255, 0, 0} in the tables below is
// opaque red, not yellow.
const Px OpaqueWhite{255, 255, 255, 255};
const Px OpaqueBlack{255, 0, 0, 0};
const Px OpaqueGrey{255, 128, 128, 128};

// One pair of source pixels with the pixel it must give. The expected value serves both kernels of
// the mode unless offsetExpected is set, which then replaces it for the offset kernel alone.
struct PixelCase {
    Px left;
    Px right;
    double b;
    Px expected;
    std::optional<Px> offsetExpected;  // when the offset kernel differs
};

// Finds a kernel by family and offset flag in the shared list, so the cases here name a mode
// rather than a position in that list.
KernelUnderTest Kernel(Family family, bool offset) {
    for (const KernelUnderTest& k : kerneltest::AllKernels())
        if (k.family == family && k.offset == offset) return k;
    // Reached only when no entry matches; the caller then gets a value-initialised entry, not an
    // error.
    return {};
}

// Uniform 3x2 sources, so that every offset addresses the same pair of pixels.
void ExpectCases(Family family, const std::vector<PixelCase>& cases) {
    for (const PixelCase& c : cases) {
        // The plain kernel runs first, then the offset one, on the same case; both must agree
        // unless the case says otherwise.
        for (bool offset : {false, true}) {
            const KernelUnderTest kernel = Kernel(family, offset);
            const Px expected = offset && c.offsetExpected ? *c.offsetExpected : c.expected;
            // The plain kernel runs once with 0. For the offset kernel, 1 and -2 shift both ways
            // inside the width of 3, and 7 goes past it, so that the columns come from the edges.
            for (int32_t o : offset ? std::vector<int32_t>{1, -2, 7} : std::vector<int32_t>{0}) {
                // The destination is prefilled with 0x3C, a pixel that none of the cases expects,
                // so a pixel the kernel fails to write cannot pass by accident.
                Image left(3, 2), right(3, 2), dest(3, 2, -1, 0x3C);
                left.Fill(c.left);
                right.Fill(c.right);
                KernelHost host;
                // A failed ASSERT returns from this helper only: the remaining cases of the table
                // are skipped, but the calling test goes on with its next statement.
                ASSERT_EQ(CallKernel(kernel, host.in(), o, c.b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < 3; ++x)
                        ASSERT_EQ(dest.Get(x, y), expected)
                            << kernel.name << " o " << o << " b " << c.b << " left " << ToString(c.left) << " right "
                            << ToString(c.right) << " got " << ToString(dest.Get(x, y)) << " at " << x << ", " << y;
            }
        }
    }
}

// Red is the left luminance (117 R + 204 G + 64 B) / 385 scaled by alpha / 255, green the right
// one scaled further by 205 / 255, and both truncate. For {128, 255, 0, 0} with {255, 0, 0, 255}:
// 77.49 x 128 / 255 = 38.9 gives 38, 42.39 x 205 / 255 = 34.08 gives 34, and alpha is the mean
// 191.5, cut to 191.
TEST(RedGreen, Pixels) {
    ExpectCases(Family::RedGreen, {
        {OpaqueWhite, OpaqueBlack, 0, {255, 255, 0, 0}},
        {OpaqueBlack, OpaqueWhite, 0, {255, 0, 205, 0}},
        {OpaqueWhite, OpaqueWhite, 0, {255, 255, 205, 0}},
        {{0, 200, 100, 50}, {0, 255, 255, 255}, 0, {0, 0, 0, 0}},
        {{128, 255, 0, 0}, {255, 0, 0, 255}, 0, {191, 38, 34, 0}},
        {{255, 200, 100, 50}, {255, 50, 100, 200}, 0, {255, 122, 81, 0}},
        {OpaqueWhite, {0, 255, 255, 255}, 0, {127, 255, 0, 0}},
        {{1, 255, 255, 255}, {0, 0, 0, 0}, 0, {0, 1, 0, 0}},
    });
}

// Red and alpha follow the red-green rule. The right luminance goes to blue at full strength and
// to green scaled by 140 / 255: 101.43 gives blue 101 and green 55.
TEST(RedBlue, Pixels) {
    ExpectCases(Family::RedBlue, {
        {OpaqueWhite, OpaqueBlack, 0, {255, 255, 0, 0}},
        {OpaqueBlack, OpaqueWhite, 0, {255, 0, 140, 255}},
        {OpaqueWhite, OpaqueWhite, 0, {255, 255, 140, 255}},
        {{0, 200, 100, 50}, {0, 255, 255, 255}, 0, {0, 0, 0, 0}},
        {{128, 255, 0, 0}, {255, 0, 0, 255}, 0, {191, 38, 23, 42}},
        {{255, 200, 100, 50}, {255, 50, 100, 200}, 0, {255, 122, 55, 101}},
        {OpaqueWhite, {0, 255, 255, 255}, 0, {127, 255, 0, 0}},
    });
}

// The whole numbers from 0 to 75 and five fractions between them, where rounding inside the kernel
// could push a result just below a whole number and truncation would then lose one.
std::vector<double> DeclaredBalances() {
    std::vector<double> bs;
    for (int i = 0; i <= 75; ++i) bs.push_back(i);
    for (double b : {0.1, 7.3, 12.5, 33.33, 74.99}) bs.push_back(b);
    return bs;
}

TEST(BalancedRedGreen, Pixels) {
    // Each eye's fraction of white scales its channel (255 for red, 205 for green), and b times (1
    // - left fraction - right fraction) is added to both. Grey 128 against black at b = 12: 12 x
    // (1 - 128 / 255) = 5.98, so red is 133 and green 5. Two transparent pixels leave b itself,
    // and alpha is 255 throughout.
    std::vector<PixelCase> cases = {
        {{0, 90, 10, 200}, {0, 255, 255, 255}, 12, {255, 12, 12, 0}},
        {OpaqueWhite, OpaqueWhite, 12, {255, 243, 193, 0}},
        {OpaqueWhite, OpaqueWhite, 75, {255, 180, 130, 0}},
        {OpaqueGrey, OpaqueBlack, 12, {255, 133, 5, 0}},
        {OpaqueGrey, OpaqueBlack, 0, {255, 128, 0, 0}},
    };
    // With one eye white and the other black the fractions add up to 1, so the b term vanishes and
    // the result must be the same at each balance.
    for (double b : DeclaredBalances()) {
        cases.push_back({OpaqueWhite, OpaqueBlack, b, {255, 255, 0, 0}});
        cases.push_back({OpaqueBlack, OpaqueWhite, b, {255, 0, 205, 0}});
    }
    ExpectCases(Family::BalancedRedGreen, cases);
}

TEST(BalancedRedBlue, Pixels) {
    // The same b term as in balanced red-green, now also added to blue, with full values of 230
    // for red, 142 for green and 255 for blue. White on white at 12 therefore gives 218, 130 and
    // 243.
    std::vector<PixelCase> cases = {
        {{0, 90, 10, 200}, {0, 255, 255, 255}, 12, {255, 12, 12, 12}},
        {OpaqueWhite, OpaqueWhite, 12, {255, 218, 130, 243}},
        {OpaqueWhite, OpaqueWhite, 75, {255, 155, 67, 180}},
        {OpaqueGrey, OpaqueBlack, 12, {255, 121, 5, 5}},
    };
    // Here too the b term cancels, which leaves the bare full values 230, or 142 and 255.
    for (double b : DeclaredBalances()) {
        cases.push_back({OpaqueWhite, OpaqueBlack, b, {255, 230, 0, 0}});
        cases.push_back({OpaqueBlack, OpaqueWhite, b, {255, 0, 142, 255}});
    }
    ExpectCases(Family::BalancedRedBlue, cases);
}

// A Balance outside the slider's declared range: channels saturate instead of
// keeping the low 8 bits of the truncated value (300 would wrap to 44, -45 to
// 211); NaN and infinities reach no undefined conversion.
TEST(Balanced, OutOfRangeBalanceSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const Px transparent{0, 0, 0, 0};
    // A channel that comes out as NaN is expected to be 0, while alpha stays 255. A huge but
    // finite balance such as 1e300 saturates at 255 instead.
    ExpectCases(Family::BalancedRedGreen, {
        {transparent, transparent, 300, {255, 255, 255, 0}},
        {OpaqueWhite, OpaqueWhite, 300, {255, 0, 0, 0}},       // -45 and -95
        {OpaqueWhite, OpaqueBlack, 300, {255, 255, 0, 0}},
        {OpaqueBlack, OpaqueWhite, 300, {255, 0, 205, 0}},
        {transparent, transparent, -20, {255, 0, 0, 0}},
        {OpaqueWhite, OpaqueWhite, -20, {255, 255, 225, 0}},  // 275 and 225
        {transparent, transparent, 1e300, {255, 255, 255, 0}},
        {transparent, transparent, nan, {255, 0, 0, 0}},
        {OpaqueWhite, OpaqueBlack, nan, {255, 0, 0, 0}},
        {transparent, transparent, inf, {255, 0, 0, 0}},      // 0 x -inf is NaN
        {transparent, transparent, -inf, {255, 0, 0, 0}},
    });
    ExpectCases(Family::BalancedRedBlue, {
        {transparent, transparent, 300, {255, 255, 255, 255}},
        {OpaqueWhite, OpaqueWhite, 300, {255, 0, 0, 0}},      // -70, -158 and -45
        {transparent, transparent, -20, {255, 0, 0, 0}},
        {transparent, transparent, 1e300, {255, 255, 255, 255}},
        {OpaqueBlack, OpaqueWhite, nan, {255, 0, 0, 0}},
        {transparent, transparent, inf, {255, 0, 0, 0}},
    });
}

// Each channel starts from the mean of the two eyes. With D = b x (left fraction of white - right
// fraction), red gains 0.9 D, green loses 0.56 D and blue loses D. White against black at 176:
// 127.5 + 158.4 saturates to 255, 127.5 - 98.56 gives 28, and 127.5 - 176 gives 0.
TEST(BalancedColored, Pixels) {
    std::vector<PixelCase> cases = {
        {OpaqueWhite, OpaqueBlack, 176, {255, 255, 28, 0}},
        {OpaqueWhite, OpaqueBlack, 1100, {255, 255, 0, 0}},
        {OpaqueBlack, OpaqueWhite, 176, {255, 0, 226, 255}},
        {OpaqueWhite, OpaqueBlack, 0, {255, 127, 127, 127}},
        {{128, 255, 0, 0}, {255, 0, 0, 255}, 176, {255, 61, 1, 129}},
        {{255, 200, 100, 50}, {255, 50, 100, 200}, 176, {255, 137, 92, 110}},
        {{255, 200, 100, 50}, {255, 50, 100, 200}, 0, {255, 125, 100, 125}},
        // Luminances 52623 and 43698: D is 16 exactly, but the two scales round apart.
        {{255, 59, 210, 45}, {255, 178, 98, 45}, 176, {255, 132, 145, 29}, Px{255, 132, 145, 28}},
        {{255, 0, 0, 0}, {255, 0, 0, 0}, std::nan(""), {255, 0, 0, 0}},
        {OpaqueWhite, OpaqueBlack, std::numeric_limits<double>::infinity(), {255, 255, 0, 0}},
    };
    // Eyes of equal weight make D zero, so no finite b may change the result. The transparent pair
    // has unlike colours on purpose: at alpha 0 neither may show, and the output is opaque black.
    for (double b : {0.0, 1.0, 176.0, 555.5, 1100.0}) {
        cases.push_back({OpaqueWhite, OpaqueWhite, b, {255, 255, 255, 255}});
        cases.push_back({{0, 255, 255, 255}, {0, 17, 200, 90}, b, {255, 0, 0, 0}});
    }
    ExpectCases(Family::BalancedColored, cases);
}

// Offset kernels at the edges: with width 4 and o = 1, output columns 0..3
// combine left columns 0, 0, 1, 2 with right columns 1, 2, 3, 3; o = -1 the
// mirror image; offsets beyond the width, up to the ends of the i32 range,
// repeat the edge columns. Each expected pixel is that kernel's own output for
// the one pair of pixels, so only the addressing is under test here.
TEST(OffsetKernels, EdgeColumns) {
    // The four pixels of each row differ from one another and mix opaque and translucent alpha, so
    // a wrong column changes the kernel's input.
    const Px leftRow[4] = {{255, 250, 10, 10}, {128, 10, 250, 10}, {255, 10, 10, 250}, {60, 200, 200, 200}};
    const Px rightRow[4] = {{255, 0, 90, 30}, {255, 255, 255, 255}, {30, 77, 1, 200}, {255, 5, 5, 5}};
    struct Case {
        int32_t o;
        int32_t leftColumns[4];
        int32_t rightColumns[4];
    };
    // The left column is x - o and the right one x + o, each clamped to 0..3. At o = 3, left gives
    // -3..0, all clamped to 0, and right 3..6, all clamped to 3. For the last two cases x + max
    // and x - min do not fit in 32 bits, so a kernel has to limit the offset before such a sum can
    // overflow.
    const Case cases[] = {
        {1, {0, 0, 1, 2}, {1, 2, 3, 3}},
        {-1, {1, 2, 3, 3}, {0, 0, 1, 2}},
        {3, {0, 0, 0, 0}, {3, 3, 3, 3}},
        {4, {0, 0, 0, 0}, {3, 3, 3, 3}},
        {-5, {3, 3, 3, 3}, {0, 0, 0, 0}},
        {std::numeric_limits<int32_t>::max(), {0, 0, 0, 0}, {3, 3, 3, 3}},
        {std::numeric_limits<int32_t>::min(), {3, 3, 3, 3}, {0, 0, 0, 0}},
    };
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        // Plain kernels have no offset to test. Interlace would read only the left source in a
        // single even row; its columns have a table of their own in the interlace tests.
        if (!kernel.offset || kernel.family == Family::Interlace) continue;
        const double b = kerneltest::DefaultBalance(kernel.family);
        for (const Case& c : cases) {
            Image left(4, 1), right(4, 1), dest(4, 1);
            for (int32_t x = 0; x < 4; ++x) {
                left.Set(x, 0, leftRow[x]);
                right.Set(x, 0, rightRow[x]);
            }
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), c.o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            for (int32_t x = 0; x < 4; ++x) {
                // One-pixel images holding just the pair that the table names for this output
                // column.
                Image l1(1, 1), r1(1, 1), d1(1, 1);
                l1.Set(0, 0, leftRow[c.leftColumns[x]]);
                r1.Set(0, 0, rightRow[c.rightColumns[x]]);
                // At width 1 an offset of 1 clamps to column 0 on both sides. The reference comes
                // from the same offset kernel rather than the plain one because the two may round
                // apart in the balanced colored mode.
                ASSERT_EQ(CallKernel(kernel, host.in(), 1, b, l1.buffer(), r1.buffer(), d1.buffer()), ErrNone);
                EXPECT_EQ(dest.Get(x, 0), d1.Get(0, 0)) << kernel.name << " o " << c.o << " column " << x;
            }
        }
    }
}

}  // namespace
