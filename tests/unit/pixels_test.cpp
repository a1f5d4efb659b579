// The pixel accessors and colour helpers shared by the kernels and the line drawer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernels/pixels.h"
#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::Image;

// Checks how the pixel helpers turn coordinates into addresses and colours into numbers, at and
// beyond their limits. The address tests compare pointers into a small Image whose rows are mostly
// longer than their pixels, so a stride taken from the width gives a wrong address. The colour
// tests run single values through tables of expected integers. No state is shared between tests.
TEST(PixelAddress, InsideAndOutside) {
    Image image(6, 4, 6 * 4 + 12);
    const PixelBuffer* buf = image.buffer();
    uint8_t* data = buf->data;
    struct Case {
        int32_t x, y;
        ptrdiff_t expected;  // byte offset from data, or -1 for null
    };
    // Column 6 of row 0 would start at byte 24, still inside the 36-byte row, yet must give null:
    // the width is the limit, not the stride.
    const Case cases[] = {
        {0, 0, 0},
        {5, 3, 3 * 36 + 4 * 5},
        {2, 1, 36 + 8},
        {-1, 0, -1},
        {0, -1, -1},
        {6, 0, -1},
        {0, 4, -1},
        {6, 4, -1},
        {std::numeric_limits<int32_t>::min(), 0, -1},
        {0, std::numeric_limits<int32_t>::max(), -1},
    };
    for (const Case& c : cases) {
        uint8_t* address = PixelAddress(c.x, c.y, buf);
        if (c.expected < 0) {
            EXPECT_EQ(address, nullptr) << c.x << ", " << c.y;
        } else {
            EXPECT_EQ(address, data + c.expected) << c.x << ", " << c.y;
        }
    }
}

TEST(PixelAddressClamped, NearestPixel) {
    Image image(6, 4, 6 * 4 + 8);
    const PixelBuffer* buf = image.buffer();
    struct Case {
        int32_t x, y, expectedX, expectedY;
    };
    // Each coordinate is clamped by itself: (9, -1) becomes (5, 0).
    const Case cases[] = {
        {-7, 2, 0, 2},
        {6 + 3, -1, 5, 0},
        {3, 2, 3, 2},
        {6, 4, 5, 3},
        {-1, 9, 0, 3},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 0, 0},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 5, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelAddressClamped(c.x, c.y, buf), image.At(c.expectedX, c.expectedY)) << c.x << ", " << c.y;
    }
}

TEST(PixelAddressClamped, EmptyBufferGivesPixelZero) {
    // Width and height 0: the upper bound gives -1, the lower bound then 0.
    Image image(0, 0);
    const PixelBuffer* buf = image.buffer();
    // Bounds applied in the opposite order would leave -1 and an address before data.
    EXPECT_EQ(PixelAddressClamped(0, 0, buf), buf->data);
    EXPECT_EQ(PixelAddressClamped(5, 3, buf), buf->data);
    EXPECT_EQ(PixelAddressClamped(-5, -3, buf), buf->data);
}

TEST(Luminance, Weights) {
    struct Case {
        kerneltest::Px pixel;
        int32_t expected;
    };
    // The first byte has no weight; the next three weigh 117, 204 and 64. The sum is not scaled
    // down: 255 × 385 = 98175.
    const Case cases[] = {
        {{255, 255, 255, 255}, 98175}, {{0, 255, 255, 255}, 98175}, {{255, 255, 0, 0}, 29835},
        {{255, 0, 255, 0}, 52020},     {{255, 0, 0, 255}, 16320},   {{255, 0, 0, 0}, 0},
        {{0, 0, 0, 0}, 0},             {{17, 1, 2, 3}, 117 + 408 + 192},
    };
    for (const Case& c : cases) EXPECT_EQ(Luminance(c.pixel.data()), c.expected) << kerneltest::ToString(c.pixel);
}

TEST(ClampToByte, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int32_t expected;
    };
    // Fractions are cut off, not rounded. Converting NaN or an out-of-range double to an integer
    // is undefined in C++, so those need handling before the conversion.
    const Case cases[] = {
        {300.0, 255}, {255.0, 255}, {254.999, 254}, {12.99, 12}, {-0.5, 0}, {-300.0, 0},
        {0.0, 0},     {-0.0, 0},    {255.5, 255},   {0.999, 0},  {inf, 255}, {-inf, 0},
        {1e300, 255}, {-1e300, 0},  {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ClampToByte(c.v), c.expected) << c.v;
}

}  // namespace
