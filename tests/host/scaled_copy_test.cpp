// The host's scaled copy made in bands of rows (on several threads for a
// large result) against one call of the resampler over the whole image.
#include <cstring>
#include <random>
#include <vector>

#include "host/scaled_copy.h"
#include "tests/host/host_fixture.h"

// The reference: the resampler's own implementation in this file, called once.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace hosttest {
namespace {

using lumivex::Image;

// Random pixels, alpha too (some of it 0 and 255), in rows with padding.
struct Pixels {
    int32_t width, height, rowBytes;
    std::vector<uint8_t> bytes;
};

Pixels RandomPixels(int32_t width, int32_t height, uint32_t seed, int32_t padding = 12) {
    Pixels p{width, height, 4 * width + padding, {}};
    p.bytes.resize(static_cast<size_t>(p.rowBytes) * static_cast<size_t>(height));
    std::mt19937 random(seed);
    for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(random());
    for (size_t i = 0; i < p.bytes.size(); i += 4 * 7) p.bytes[i] = (i / 28) % 2 ? 0 : 255;
    return p;
}

// One call over the whole image, packed rows.
std::vector<uint8_t> OneCall(const Pixels& from, int32_t dw, int32_t dh) {
    std::vector<uint8_t> to(4 * static_cast<size_t>(dw) * static_cast<size_t>(dh));
    EXPECT_EQ(stbir_resize_uint8_generic(from.bytes.data(), from.width, from.height, from.rowBytes, to.data(), dw, dh, 0,
                                         4, 0, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR,
                                         nullptr),
              1);
    return to;
}

// The first differing row, or -1.
int32_t FirstOtherRow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t dw) {
    const size_t row = 4 * static_cast<size_t>(dw);
    for (size_t y = 0; y * row < a.size(); ++y)
        if (memcmp(&a[y * row], &b[y * row], row) != 0) return static_cast<int32_t>(y);
    return -1;
}

struct Resize {
    int32_t sw, sh, dw, dh;
};

const Resize Resizes[] = {
    {16, 12, 8, 12},     // the width halved, the height kept (a scale of exactly 1)
    {37, 29, 19, 29},    // the same at odd sides
    {20, 21, 20, 9},     // the height alone shrunk
    {13, 7, 13, 40},     // the height alone enlarged
    {30, 40, 7, 11},     // both shrunk, unevenly
    {9, 11, 31, 47},     // both enlarged
    {41, 23, 17, 53},    // one shrunk, the other enlarged
    {1, 1, 5, 6},        // one pixel spread
    {7, 9, 1, 1},        // to one pixel
    {1, 30, 1, 13},      // one column
    {25, 1, 60, 1},      // one row
    {1, 17, 3, 58},      // one column, enlarged both ways
    {100, 97, 3, 300},   // far apart scales
    {131, 97, 41, 173},  // ratios without short binary fractions
    {16, 1000, 16, 999}, // a scale just under 1
    {16, 999, 16, 1000}, // and just over
};

TEST(ScaledCopyBands, EveryRowByItselfIsTheWholeCallsRow) {
    for (const Resize& r : Resizes) {
        Pixels from = RandomPixels(r.sw, r.sh, static_cast<uint32_t>(r.sw * 1000 + r.dh));
        std::vector<uint8_t> whole = OneCall(from, r.dw, r.dh);
        std::vector<uint8_t> rows(whole.size(), 0xEE);
        for (int32_t y = 0; y < r.dh; ++y)
            ASSERT_TRUE(lumivex::ResampleArgbRows(from.bytes.data(), r.sw, r.sh, from.rowBytes, rows.data(), r.dw, r.dh,
                                                  4 * r.dw, y, y + 1));
        EXPECT_EQ(FirstOtherRow(rows, whole, r.dw), -1) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
    }
}

TEST(ScaledCopyBands, BandsOfEverySizeAreTheWholeCallsRows) {
    std::mt19937 random(5);
    for (const Resize& r : Resizes) {
        Pixels from = RandomPixels(r.sw, r.sh, static_cast<uint32_t>(r.sh * 77 + r.dw));
        std::vector<uint8_t> whole = OneCall(from, r.dw, r.dh);
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<uint8_t> bands(whole.size(), 0xEE);
            for (int32_t y0 = 0; y0 < r.dh;) {
                const int32_t y1 = std::min(r.dh, y0 + 1 + static_cast<int32_t>(random() % 40));
                ASSERT_TRUE(lumivex::ResampleArgbRows(from.bytes.data(), r.sw, r.sh, from.rowBytes, bands.data(), r.dw,
                                                      r.dh, 4 * r.dw, y0, y1));
                y0 = y1;
            }
            EXPECT_EQ(FirstOtherRow(bands, whole, r.dw), -1) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
        }
    }
}

TEST(ScaledCopyBands, LargeResultsOnThreadsAreTheWholeCall) {
    // Large enough to be made on several threads, into padded rows.
    const Resize large[] = {{1280, 720, 640, 720}, {701, 523, 1203, 611}, {1500, 900, 613, 437}};
    for (const Resize& r : large) {
        Pixels from = RandomPixels(r.sw, r.sh, static_cast<uint32_t>(r.dw));
        std::vector<uint8_t> whole = OneCall(from, r.dw, r.dh);
        const int32_t toRowBytes = 4 * r.dw + 20;
        std::vector<uint8_t> padded(static_cast<size_t>(toRowBytes) * static_cast<size_t>(r.dh), 0xEE);
        ASSERT_TRUE(lumivex::ResampleArgb(from.bytes.data(), r.sw, r.sh, from.rowBytes, padded.data(), r.dw, r.dh,
                                          toRowBytes));
        std::vector<uint8_t> packed(whole.size());
        for (int32_t y = 0; y < r.dh; ++y) {
            memcpy(&packed[4 * static_cast<size_t>(r.dw) * y], &padded[static_cast<size_t>(toRowBytes) * y], 4 * r.dw);
            for (int32_t i = 4 * r.dw; i < toRowBytes; ++i)
                ASSERT_EQ(padded[static_cast<size_t>(toRowBytes) * y + i], 0xEE) << "padding written in row " << y;
        }
        EXPECT_EQ(FirstOtherRow(packed, whole, r.dw), -1) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
    }
}

TEST(ScaledCopyBands, RowsAtExactScalesNeedNoEarlierStart) {
    // Heights kept ("Stereo Pair" halves the width alone), halved or doubled:
    // every band starts where it is, with no rows made twice.
    const Resize exact[] = {{3840, 2160, 1920, 2160}, {1920, 1080, 960, 540}, {960, 540, 1920, 1080}};
    for (const Resize& r : exact)
        for (int32_t y = 0; y < r.dh; y += 11) ASSERT_TRUE(lumivex::RowsResampleAlone(r.sh, r.dh, y, y + 1)) << r.dh << " " << y;
}

class ScaledCopyOverlap : public HostFixture {};

TEST_F(ScaledCopyOverlap, SourceAndDestinationInTheSameBufferReadTheSourceAsItWas) {
    struct Case {
        const char* what;
        HostRect from, to;  // top, left, bottom, right
    };
    const Case cases[] = {
        {"shifted one pixel right, same size", {0, 0, 10, 11}, {0, 1, 10, 12}},
        {"shifted one row down, same size", {0, 0, 9, 12}, {1, 0, 10, 12}},
        {"enlarged over itself", {2, 2, 6, 7}, {0, 0, 10, 12}},
        {"shrunk into its own corner", {0, 0, 10, 12}, {0, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        Image output(12, 10, 4 * 12 + 8);
        Pixels start = RandomPixels(12, 10, 3, 8);
        memcpy(output.data(), start.bytes.data(), start.bytes.size());
        for (int32_t y = 0; y < 10; ++y) memset(output.row(y) + 48, Image::PadByte, 8);
        const int32_t sw = c.from.right - c.from.left, sh = c.from.bottom - c.from.top;
        const int32_t dw = c.to.right - c.to.left, dh = c.to.bottom - c.to.top;
        Pixels rect{sw, sh, 4 * sw, std::vector<uint8_t>(4 * static_cast<size_t>(sw) * sh)};
        for (int32_t y = 0; y < sh; ++y)
            memcpy(&rect.bytes[4 * static_cast<size_t>(sw) * y], output.row(c.from.top + y) + 4 * c.from.left, 4 * sw);
        std::vector<uint8_t> expected = sw == dw && sh == dh ? rect.bytes : OneCall(rect, dw, dh);
        Image before = output;
        int32_t result = Run([&c](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
            return in->utils->copyScaled(in->effectRef, out, out, &c.from, &c.to);
        }, &output);
        ASSERT_EQ(result, ErrNone) << c.what << ": " << Errors();
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const bool inside = y >= c.to.top && y < c.to.bottom && x >= c.to.left && x < c.to.right;
                ArgbPixel want = before.at(x, y);
                if (inside) memcpy(&want, &expected[4 * (static_cast<size_t>(y - c.to.top) * dw + (x - c.to.left))], 4);
                ASSERT_EQ(output.at(x, y), want) << c.what << " at " << x << "," << y;
            }
        EXPECT_TRUE(output.paddingIntact()) << c.what;
    }
}

}  // namespace
}  // namespace hosttest
