// The anti-aliased line drawer: clipping, the walk, the composites.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "preview/line.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::ScriptedHost;
using scripted::TestImage;

// Opaque, so on an all-zero image each drawn pixel ends up with this red, green and blue, and its
// alpha is the coverage itself: 255 on the line, 127 half a pixel away.
constexpr ArgbPixel Wire = {255, 127, 127, 255};
constexpr ArgbPixel Zero = {0, 0, 0, 0};

// Colour channels count even when both alphas are 0, so a transparent pixel with leftover colour
// differs from Zero.
bool Same(ArgbPixel a, ArgbPixel b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// std::to_string widens each channel to int; streaming a uint8_t directly would print it as a
// character.
std::string Str(ArgbPixel p) {
    return "(" + std::to_string(p.alpha) + "," + std::to_string(p.red) + "," + std::to_string(p.green) + "," +
           std::to_string(p.blue) + ")";
}

using PixelMap = std::map<std::pair<int, int>, int>;  // (x, y) -> alpha of the colour

// Every pixel of image is the colour with the listed alpha where listed, and
// all-zero elsewhere; nothing outside the pixels was written.
void ExpectImage(const TestImage& image, const PixelMap& touched, ArgbPixel colour, const std::string& what) {
    // Counts mismatches so that at most eight are printed per image; the first one already fails
    // the test.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The loop visits only the image's own pixels, so the entries in touched have to lie
            // inside it to be checked.
            auto it = touched.find({x, y});
            // Taking red, green and blue straight from the colour holds only where the image was
            // all-zero before drawing and no pixel was composited twice.
            const ArgbPixel expected =
                it == touched.end() ? Zero : ArgbPixel{static_cast<uint8_t>(it->second), colour.red, colour.green, colour.blue};
            if (!Same(image.Get(x, y), expected) && ++wrong <= 8)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << Str(image.Get(x, y)) << ", expected "
                              << Str(expected);
        }
    EXPECT_TRUE(image.GuardsIntact()) << what;
}

// Both x0 and x1 are included. Since the drawer skips the start pixel, a line from x 10 to 15 is
// expected as Row(11, 15, ...).
PixelMap Row(int x0, int x1, int y, int alpha) {
    PixelMap m;
    for (int x = x0; x <= x1; ++x) m[{x, y}] = alpha;
    return m;
}

// insert keeps an existing key, so where both maps list a pixel the alpha from a wins.
PixelMap Merge(PixelMap a, const PixelMap& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Expected pixels of the line from (10, 10) to (20, 20). The walk goes along y from 11 to 20, and
// its path pixel lags one column behind the line: coverage is 255 * (1 - 0.7071) = 74.7, cut to
// 74. The left-hand neighbour would be 1.41 pixels away, beyond the reach of the coverage, so it
// is not listed. The end point (20, 20) is reached as the right-hand neighbour of (19, 20).
PixelMap Diagonal() {
    PixelMap m;
    for (int k = 0; k < 10; ++k) {
        m[{10 + k, 11 + k}] = 74;   // on the path, 0.7071… from the line
        m[{11 + k, 11 + k}] = 254;  // right-hand neighbour, on the line
    }
    return m;
}

// One segment, the value DrawLine must return for it, and the pixels it must leave on an all-zero
// image; an empty touched means that nothing may change.
struct LineCase {
    const char* name;
    double x0, y0, x1, y1;
    int32_t result;
    PixelMap touched;
};

// Alphas follow from the distance to the unrounded line, as 255 * (1 - distance) with the fraction
// dropped. For (10.2, 20.1) to (10.3, 20.2), pixel (10, 20) is 0.0707 away and gets 236, (11, 20)
// is 0.636 away and gets 92, and (9, 20) is 0.778 away and gets 56. In a 40-pixel image the
// clipped end points lie within 1 to 38, hence Row(2, 20) after a start clipped to 1. The steep
// case is the shallow one with x and y swapped.
TEST(DrawLine, CasesOnAnEmptyImage) {
    const LineCase cases[] = {
        {"horizontal", 10.0, 20.0, 15.0, 20.0, 1, Row(11, 15, 20, 255)},
        {"half-way between rows", 10.0, 20.5, 15.0, 20.5, 1, Merge(Row(11, 15, 20, 127), Row(11, 15, 21, 127))},
        {"diagonal tie walks along y", 10.0, 10.0, 20.0, 20.0, 1, Diagonal()},
        {"both ends round to one pixel", 10.2, 20.1, 10.3, 20.2, 1, {{{10, 20}, 236}, {{11, 20}, 92}, {{9, 20}, 56}}},
        {"zero length", 5.0, 5.0, 5.0, 5.0, 0, {}},
        {"both ends left of the rectangle", -10.0, 5.0, -2.0, 30.0, 0, {}},
        {"corrected start still outside", -10.0, 0.0, 5.0, -10.0, 0, {}},
        {"start clipped to the left edge", -10.0, 20.0, 20.0, 20.0, 1, Row(2, 20, 20, 255)},
        {"end clipped to the right edge", 30.0, 20.0, 50.0, 20.0, 1, Row(31, 38, 20, 255)},
        // Slopes at which the error term decides which pixels the three-pixel
        // window reaches.
        {"shallow, walked along x", 5.0, 5.0, 21.0, 17.0, 1,
         {{{6, 5}, 102},   {{6, 6}, 203},   {{7, 6}, 153},   {{7, 7}, 152},   {{8, 7}, 204},   {{8, 8}, 101},
          {{9, 7}, 51},    {{9, 8}, 254},   {{9, 9}, 50},    {{10, 8}, 102},  {{10, 9}, 203},  {{11, 9}, 153},
          {{11, 10}, 152}, {{12, 10}, 204}, {{12, 11}, 101}, {{13, 10}, 51},  {{13, 11}, 254}, {{13, 12}, 50},
          {{14, 11}, 102}, {{14, 12}, 203}, {{15, 12}, 153}, {{15, 13}, 152}, {{16, 13}, 204}, {{16, 14}, 101},
          {{17, 13}, 51},  {{17, 14}, 254}, {{17, 15}, 50},  {{18, 14}, 102}, {{18, 15}, 203}, {{19, 15}, 153},
          {{19, 16}, 152}, {{20, 16}, 204}, {{20, 17}, 101}, {{21, 16}, 51},  {{21, 17}, 254}, {{21, 18}, 50}}},
        {"steep, walked along y", 5.0, 5.0, 17.0, 21.0, 1,
         {{{5, 6}, 102},   {{6, 6}, 203},   {{6, 7}, 153},   {{7, 7}, 152},   {{7, 8}, 204},   {{7, 9}, 51},
          {{8, 8}, 101},   {{8, 9}, 254},   {{8, 10}, 102},  {{9, 9}, 50},    {{9, 10}, 203},  {{9, 11}, 153},
          {{10, 11}, 152}, {{10, 12}, 204}, {{10, 13}, 51},  {{11, 12}, 101}, {{11, 13}, 254}, {{11, 14}, 102},
          {{12, 13}, 50},  {{12, 14}, 203}, {{12, 15}, 153}, {{13, 15}, 152}, {{13, 16}, 204}, {{13, 17}, 51},
          {{14, 16}, 101}, {{14, 17}, 254}, {{14, 18}, 102}, {{15, 17}, 50},  {{15, 18}, 203}, {{15, 19}, 153},
          {{16, 19}, 152}, {{16, 20}, 204}, {{16, 21}, 51},  {{17, 20}, 101}, {{17, 21}, 254}, {{18, 21}, 50}}},
        // Rounding half up moves the start (never drawn) and the end.
        {"start rounds half up", 10.5, 20.0, 15.0, 20.0, 1, Row(12, 15, 20, 255)},
        {"end rounds half up", 10.0, 20.0, 14.5, 20.0, 1, Row(11, 15, 20, 255)},
        {"vertical, walked upward", 7.0, 30.0, 7.0, 25.0, 1,
         {{{7, 29}, 255}, {{7, 28}, 255}, {{7, 27}, 255}, {{7, 26}, 255}, {{7, 25}, 255}}},
    };
    for (const LineCase& k : cases) {
        ScriptedHost host;
        // Twelve bytes more per row than 40 four-byte pixels need, so stepping between rows by the
        // width alone would land on the wrong pixels.
        TestImage image(40, 40, 4 * 40 + 12);
        EXPECT_EQ(DrawLine(&host.in, k.x0, k.y0, k.x1, k.y1, &image.buffer, Wire, 1), k.result) << k.name;
        ExpectImage(image, k.touched, Wire, k.name);
    }
}

// Host calls: the square root of B·B + A·A once per clipped segment, then
// the absolute values of dx and dy; nothing for a segment rejected at the
// clipping.
TEST(DrawLine, HostCalls) {
    // The expected calls in order, each with its single argument.
    struct Case {
        double x0, y0, x1, y1;
        std::vector<std::pair<std::string, double>> calls;
    };
    // The arguments show what was measured. The differences keep their sign, so the reversed
    // segment passes -5 and -2. The segment starting at x = -10 asks for the root of 19 * 19
    // because its start has already moved to x = 1. A zero-length segment still asks for the root,
    // gets 0, and ends before the absolute values.
    const Case cases[] = {
        {10.0, 20.0, 15.0, 22.0, {{"squareRoot", 29.0}, {"absolute", 5.0}, {"absolute", 2.0}}},
        {15.0, 22.0, 10.0, 20.0, {{"squareRoot", 29.0}, {"absolute", -5.0}, {"absolute", -2.0}}},
        {-10.0, 20.0, 20.0, 20.0, {{"squareRoot", 19.0 * 19.0}, {"absolute", 19.0}, {"absolute", 0.0}}},
        {5.0, 5.0, 5.0, 5.0, {{"squareRoot", 0.0}}},
        {-10.0, 5.0, -2.0, 30.0, {}},
        {-10.0, 0.0, 5.0, -10.0, {}},
    };
    for (const Case& k : cases) {
        ScriptedHost host;
        TestImage image(40, 40);
        DrawLine(&host.in, k.x0, k.y0, k.x1, k.y1, &image.buffer, Wire, 1);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(host.calls.size(), k.calls.size()) << host.Transcript();
        for (size_t i = 0; i < k.calls.size(); ++i) {
            EXPECT_EQ(host.calls[i].name, k.calls[i].first) << i;
            EXPECT_EQ(host.calls[i].reals, std::vector<double>{k.calls[i].second}) << host.Transcript();
        }
    }
}

// Drawn as a closed path, each corner is composited once, as the end of the
// segment arriving there: with a half-transparent colour every pixel of the
// square has that colour's alpha, where a second composite would raise it.
TEST(DrawLine, SharedCornerIsCompositedOnce) {
    ScriptedHost host;
    TestImage image(40, 40);
    // At alpha 128 a repeated composite shows: 128 over 128 gives about 192, whereas an opaque
    // colour would look the same after one pass or two.
    const ArgbPixel half = {128, 127, 127, 255};
    // The first corner is repeated to close the path. No segment draws its own start, so (10, 10)
    // is filled only by the last one.
    const double corners[][2] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(DrawLine(&host.in, corners[i - 1][0], corners[i - 1][1], corners[i][0], corners[i][1], &image.buffer,
                           half, 1),
                  1);
    PixelMap square = Merge(Row(10, 20, 10, 128), Row(10, 20, 20, 128));
    // The rows at y = 10 and y = 20 already hold the corners, so the two sides cover only y 11 to
    // 19.
    for (int y = 11; y < 20; ++y) {
        square[{10, y}] = 128;
        square[{20, y}] = 128;
    }
    ExpectImage(image, square, half, "square");
}

// End points must lie between 1 and the size minus 2, which leaves no valid coordinate when a side
// is 2 or less.
TEST(DrawLine, TooSmallDestinationsRejectEverySegment) {
    struct Size { int32_t width, height; };
    // INT32_MIN is here because subtracting 2 from it overflows 32 bits; a wrapped result would be
    // a huge positive limit that lets segments through.
    const Size sizes[] = {{2, 40}, {40, 2}, {0, 40}, {40, 0}, {-5, 40}, {40, -5}, {INT32_MIN, INT32_MIN}};
    const double segments[][4] = {{0, 0, 1, 1}, {1, 1, 1, 30}, {-5, 5, 45, 5}, {1, 1, 30, 1}, {0.5, 0.5, 1.4, 1.4}};
    for (const Size& s : sizes) {
        ScriptedHost host;
        TestImage image(s.width, s.height);
        for (const auto& g : segments)
            EXPECT_EQ(DrawLine(&host.in, g[0], g[1], g[2], g[3], &image.buffer, Wire, 1), 0) << s.width << "x" << s.height;
        // With no pixels to visit, this still checks the guards around the image.
        ExpectImage(image, {}, Wire, "too small");
        EXPECT_TRUE(host.Named("squareRoot").empty());
    }
}

// Width 3 is the smallest that can be drawn on, as the valid range for x is then exactly 1 to 1.
// The neighbours in columns 0 and 2 are a full pixel from the line, get coverage 0 and stay
// all-zero.
TEST(DrawLine, ThreeColumnsLeaveOnlyTheMiddleOne) {
    ScriptedHost host;
    TestImage image(3, 40);
    EXPECT_EQ(DrawLine(&host.in, 1.0, 5.0, 1.0, 10.0, &image.buffer, Wire, 1), 1);
    PixelMap column;
    for (int y = 6; y <= 10; ++y) column[{1, y}] = 255;
    ExpectImage(image, column, Wire, "three columns");
}

// A coordinate that is not a number passes every clipping comparison; one
// that is infinite turns into one during the corrections. Neither is drawn.
TEST(DrawLine, RejectsEndPointsThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        for (int position = 0; position < 4; ++position) {
            double p[4] = {10.0, 20.0, 15.0, 22.0};
            p[position] = bad;
            ScriptedHost host;
            TestImage image(40, 40);
            EXPECT_EQ(DrawLine(&host.in, p[0], p[1], p[2], p[3], &image.buffer, Wire, 1), 0) << bad << " at " << position;
            ExpectImage(image, {}, Wire, "not finite");
            // No host call at all means the segment is turned down before its length is computed.
            EXPECT_TRUE(host.calls.empty()) << host.Transcript();
        }
    }
}

// Finite but enormous end points: the clipping corrections overflow.
TEST(DrawLine, EnormousEndPointsStayDefined) {
    // The difference 1e308 - (-1e308) already exceeds the largest double and becomes infinite. At
    // 1e200 the differences still fit, but a product of two of them does not.
    const double segments[][4] = {
        {-1e308, -1e308, 1e308, 1e308},
        {1e308, -1e308, -1e308, 1e308},
        {-1e200, -1e200, 1e200, 1e200},
        {-1e308, 20.0, 1e308, 20.0},
        {20.0, -1.7e308, 20.0, 1.7e308},
    };
    for (const auto& g : segments) {
        ScriptedHost host;
        TestImage image(40, 40);
        const int32_t result = DrawLine(&host.in, g[0], g[1], g[2], g[3], &image.buffer, Wire, 1);
        // Which of the two results comes back is left open; what matters is that nothing is
        // written outside the pixels.
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_TRUE(image.GuardsIntact());
    }
    // A horizontal line of any length is clipped to the drawable part of its row.
    ScriptedHost host;
    // Here the outcome is exact: with no y difference the corrections leave y at 20, and x is
    // clipped to 1 and 38. The start pixel is skipped, so the row begins at 2.
    TestImage image(40, 40);
    EXPECT_EQ(DrawLine(&host.in, -1e308, 20.0, 1e308, 20.0, &image.buffer, Wire, 1), 1);
    ExpectImage(image, Row(2, 38, 20, 255), Wire, "enormous horizontal");
}

// Whatever the host answers for the absolute values, the walk ends and
// stays in the buffer.
TEST(DrawLine, WalkStaysDefinedForAnyHostMagnitude) {
    // Values that a step count or axis choice cannot take at face value: not a number, far beyond
    // any integer type, negative, zero, and 2^32, which is just past 32 bits.
    const double answers[] = {std::numeric_limits<double>::quiet_NaN(), 1e30, -1e30, -3.0, 0.0, 4294967296.0};
    for (double answer : answers) {
        ScriptedHost host;
        // Replaces the answers for both dx and dy. The drawn shape then has no meaning, so only
        // the result's range and the guards are checked.
        host.onAbsolute = [answer](double) { return answer; };
        TestImage image(40, 40);
        const int32_t result = DrawLine(&host.in, 3.0, 4.0, 35.0, 30.0, &image.buffer, Wire, 1);
        EXPECT_TRUE(result == 0 || result == 1) << answer;
        EXPECT_TRUE(image.GuardsIntact()) << answer;
    }
}

TEST(DrawLine, AlphaZeroColourChangesNothing) {
    ScriptedHost host;
    TestImage image(40, 40);
    // Pixels vary with position, so a write of a wrong or shifted value shows up; the largest
    // channel value, 39 * 6 = 234, still fits a byte.
    image.Generate([](int32_t x, int32_t y) {
        return ArgbPixel{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 6), 7, static_cast<uint8_t>(x + y)};
    });
    TestImage before(40, 40);
    before.Generate([&](int32_t x, int32_t y) { return image.Get(x, y); });
    const ArgbPixel clear = {0, 127, 127, 255};
    // The result is 1 although no pixel changes: it reports that the segment was drawn, not that
    // the image differs. The second line repeats the check with the colour underneath.
    EXPECT_EQ(DrawLine(&host.in, 10.0, 10.0, 20.0, 20.0, &image.buffer, clear, 1), 1);
    EXPECT_EQ(DrawLine(&host.in, 10.0, 20.5, 15.0, 20.5, &image.buffer, clear, 0), 1);
    EXPECT_TRUE(image.SamePixels(before));
}

// Flag 0 puts the colour underneath: an opaque pixel stays as it was, a
// transparent one takes the colour with the computed alpha. Only the low
// byte of the flag counts.
TEST(DrawLine, FlagZeroCompositesUnderneath) {
    const ArgbPixel opaque = {255, 200, 10, 20};
    // All three have a zero low byte, so testing the whole int would wrongly treat the last two as
    // set.
    for (int32_t flag : {0, 0x100, 0x7FFFFF00}) {
        ScriptedHost host;
        TestImage image(40, 40);
        image.Set(10, 20, opaque);
        image.Set(9, 20, opaque);
        EXPECT_EQ(DrawLine(&host.in, 10.2, 20.1, 10.3, 20.2, &image.buffer, Wire, flag), 1);
        EXPECT_TRUE(Same(image.Get(10, 20), opaque)) << flag;
        EXPECT_TRUE(Same(image.Get(9, 20), opaque)) << flag;
        // This pixel was all-zero, so it takes the colour with its coverage alpha of 92, just as
        // with flag 1.
        EXPECT_TRUE(Same(image.Get(11, 20), ArgbPixel{92, 127, 127, 255})) << Str(image.Get(11, 20));
    }
    // Any nonzero low byte puts the colour on top; -1 has 0xFF there, so comparing with 1 would
    // not be enough.
    for (int32_t flag : {1, 0x101, -1}) {
        ScriptedHost host;
        TestImage image(40, 40);
        image.Set(10, 20, opaque);
        EXPECT_EQ(DrawLine(&host.in, 10.2, 20.1, 10.3, 20.2, &image.buffer, Wire, flag), 1);
        // 236 is the coverage alpha of this pixel, applied to the colour before it is composited
        // over the opaque one.
        EXPECT_TRUE(Same(image.Get(10, 20), PixelOver(ArgbPixel{236, 127, 127, 255}, opaque))) << flag;
    }
}

// The tests run in a fixed order: x below 1 gives 1, y below 1 gives 2, x beyond the maximum gives
// 3, y beyond it gives 4. (39, 0) fails both the second and the third and so yields 2. The limits
// 1 and 38 themselves are inside, and NaN fails no comparison, so it yields 0.
TEST(ClipCode, FirstFailedTest) {
    struct Case { double x, y; int32_t code; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1, 1, 0}, {38, 38, 0}, {20.5, 1, 0}, {0.999, 0, 1}, {0.5, 50, 1}, {5, 0.5, 2},
        {39, 0, 2}, {38.01, 5, 3}, {39, 39, 3}, {5, 38.5, 4}, {nan, nan, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(ClipCode(38, 38, k.x, k.y), k.code) << k.x << ", " << k.y;
}

// Moves p along the line towards q until it is inside 1 to 38. For (-3, -9) to (5, 7) the slope is
// 2: moving x to 1 gives y = -1, then moving y to 1 gives x = 2. For (41, 45) to (33, 29), x = 38
// gives y = 39, then y = 38 gives x = 37.5.
TEST(ClipEndpoint, Corrections) {
    struct Case { LinePoint p, q; bool ok; LinePoint clipped; };
    const Case cases[] = {
        {{-10, 20}, {20, 20}, true, {1, 20}},
        {{-3, -9}, {5, 7}, true, {2, 1}},          // x, then y
        {{41, 45}, {33, 29}, true, {37.5, 38}},    // beyond maxX, then beyond maxY
        {{-10, 0}, {5, -10}, false, {}},           // misses the rectangle
        {{0, 5}, {0, 10}, false, {}},              // x < 1 with no x difference
        {{5, 0}, {10, 0}, false, {}},              // y < 1 with no y difference
        {{40, 5}, {40, 10}, false, {}},
        {{5, 40}, {10, 40}, false, {}},
        // The corrections overflow into a coordinate that is not a number.
        {{-1e308, -1e308}, {1e308, 1e308}, false, {}},
    };
    for (const Case& k : cases) {
        LinePoint r{-99, -99};
        EXPECT_EQ(ClipEndpoint(k.p, k.q, 38, 38, &r), k.ok) << k.p.x << ", " << k.p.y;
        // After a rejection the output point is not checked, so callers should not rely on its
        // contents.
        if (k.ok) {
            EXPECT_EQ(r.x, k.clipped.x) << k.p.x << ", " << k.p.y;
            EXPECT_EQ(r.y, k.clipped.y) << k.p.x << ", " << k.p.y;
        }
    }
}

// The second row pins down the rounding of alpha: 155 * 195 / 255 is 118.5, cut to 118, and 255 -
// 118 = 137, where rounding 136.47 directly would give 136. With both pixels transparent the
// bottom is returned, so the transparent top takes precedence.
TEST(PixelOver, Table) {
    struct Case { ArgbPixel top, bottom, result; };
    const Case cases[] = {
        {{128, 255, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 127}},
        {{100, 200, 50, 10}, {60, 10, 250, 90}, {137, 149, 103, 31}},
        {{0, 1, 2, 3}, {9, 8, 7, 6}, {9, 8, 7, 6}},        // transparent top: the bottom
        {{255, 1, 2, 3}, {9, 8, 7, 6}, {255, 1, 2, 3}},    // opaque top: the top
        {{17, 1, 2, 3}, {0, 8, 7, 6}, {17, 1, 2, 3}},      // transparent bottom: the top
        {{0, 1, 2, 3}, {0, 8, 7, 6}, {0, 8, 7, 6}},
        {{254, 255, 255, 255}, {254, 255, 255, 255}, {255, 255, 255, 255}},
        {{1, 255, 0, 0}, {255, 0, 255, 0}, {255, 1, 254, 0}},
    };
    for (const Case& k : cases) {
        const ArgbPixel r = PixelOver(k.top, k.bottom);
        EXPECT_TRUE(Same(r, k.result)) << Str(k.top) << " over " << Str(k.bottom) << " gave " << Str(r);
    }
}

TEST(BlendPixel, FlagChoosesWhichIsOnTop) {
    // The stored pixel is given as raw bytes in the order alpha, red, green, blue, matching the
    // ArgbPixel values in the table.
    const uint8_t pixel[4] = {60, 10, 250, 90};
    const ArgbPixel colour = {100, 200, 50, 10};
    struct Case { int32_t flag; ArgbPixel result; };
    // The expected values come from PixelOver itself, so this test covers only the order of the
    // operands; the arithmetic is covered by the table above.
    const Case cases[] = {
        {1, PixelOver(colour, ArgbPixel{60, 10, 250, 90})},
        {-1, PixelOver(colour, ArgbPixel{60, 10, 250, 90})},
        {0, PixelOver(ArgbPixel{60, 10, 250, 90}, colour)},
        {0x100, PixelOver(ArgbPixel{60, 10, 250, 90}, colour)},
    };
    // If both orders gave the same pixel, the loop below could not tell which one the flag had
    // chosen.
    ASSERT_FALSE(Same(cases[0].result, cases[2].result));
    for (const Case& k : cases) EXPECT_TRUE(Same(BlendPixel(pixel, &colour, k.flag), k.result)) << k.flag;
}

}  // namespace
