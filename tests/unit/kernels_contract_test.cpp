// The contract all twelve kernels share: the loop over the destination's rows,
// progress after each row, an immediate stop with the callback's value, and no
// byte touched outside the pixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::CallKernel;
using kerneltest::Family;
using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::KernelUnderTest;
using kerneltest::ProgressCall;
using kerneltest::Px;

constexpr EffectRef Ref = KernelHost::TestEffectRef;
constexpr uint8_t Untouched = 0x3C;

std::vector<ProgressCall> CallsFor(int32_t firstRows, int32_t rows) {
    std::vector<ProgressCall> calls;
    for (int32_t y = 0; y < firstRows; ++y) calls.push_back({Ref, y, rows});
    return calls;
}

double BalanceFor(const KernelUnderTest& kernel) { return kerneltest::DefaultBalance(kernel.family); }

TEST(KernelContract, NoRowsMeansNoCallbackAndNoWrite) {
    std::mt19937 random(11);
    Image left(3, 2), right(3, 2);
    left.FillRandom(random);
    right.FillRandom(random);
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        for (int32_t height : {0, -1, -7}) {
            Image dest(3, height);
            KernelHost host;
            EXPECT_EQ(CallKernel(kernel, host.in(), 2, BalanceFor(kernel), left.buffer(), right.buffer(), dest.buffer()),
                      ErrNone)
                << kernel.name;
            EXPECT_TRUE(host.calls().empty()) << kernel.name << " height " << height;
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name << " height " << height;
        }
    }
}

TEST(KernelContract, EmptyRowsStillReportProgress) {
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        for (int32_t width : {0, -2}) {
            // Sources without pixels: under AddressSanitizer any read of them stops the test.
            Image left(width, 3), right(width, 3), dest(width, 3);
            KernelHost host;
            EXPECT_EQ(CallKernel(kernel, host.in(), 1, BalanceFor(kernel), left.buffer(), right.buffer(), dest.buffer()),
                      ErrNone)
                << kernel.name;
            EXPECT_EQ(host.calls(), CallsFor(3, 3)) << kernel.name << " width " << width;
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name;
        }
    }
}

// The callback asks to stop after row `stopRow` of 4 with `status`: that value
// comes back, the callback is not called again, and the rows below stay as
// they were. At every call, the row just reported is finished and the next
// one not yet begun.
TEST(KernelContract, ProgressAfterEachRowAndStop) {
    struct Case {
        int32_t stopRow;
        int32_t status;
    };
    const Case cases[] = {{1, 5}, {0, -1}, {3, 7}, {-1, ErrNone}};
    std::mt19937 random(12);
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        Image left(5, 4), right(5, 4), full(5, 4);
        left.FillRandom(random);
        right.FillRandom(random);
        {
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), -2, BalanceFor(kernel), left.buffer(), right.buffer(), full.buffer()),
                      ErrNone);
            ASSERT_EQ(host.calls(), CallsFor(4, 4)) << kernel.name;
        }
        for (const Case& c : cases) {
            Image dest(5, 4, -1, Untouched);
            const std::vector<uint8_t> untouchedRow = dest.RowBytesOf(0);
            KernelHost host;
            host.StopAfterRow(c.stopRow, c.status);
            host.OnProgress([&](int32_t row) {
                EXPECT_EQ(dest.RowBytesOf(row), full.RowBytesOf(row)) << kernel.name << " row " << row;
                if (row + 1 < 4) EXPECT_EQ(dest.RowBytesOf(row + 1), untouchedRow) << kernel.name << " row " << row;
            });
            EXPECT_EQ(CallKernel(kernel, host.in(), -2, BalanceFor(kernel), left.buffer(), right.buffer(), dest.buffer()),
                      c.status)
                << kernel.name;
            const int32_t lastRow = c.stopRow < 0 ? 3 : c.stopRow;
            EXPECT_EQ(host.calls(), CallsFor(lastRow + 1, 4)) << kernel.name << " stop " << c.stopRow;
            for (int32_t y = 0; y < 4; ++y) {
                EXPECT_EQ(dest.RowBytesOf(y), y <= lastRow ? full.RowBytesOf(y) : untouchedRow)
                    << kernel.name << " stop " << c.stopRow << " row " << y;
            }
        }
    }
}

// Rows padded beyond their pixels, by amounts that leave rows unaligned: the
// padding is neither written (checked) nor read (under AddressSanitizer), the
// sources are left as they were, and the pixels are those of tightly packed
// images.
TEST(KernelContract, PaddedRows) {
    struct Case {
        int32_t leftPad, rightPad, destPad, o;
    };
    const Case cases[] = {{0, 0, 4, 1}, {3, 12, 0, -3}, {8, 1, 29, 2}, {16, 16, 16, 9}, {5, 2, 7, -20}};
    std::mt19937 random(13);
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        for (const Case& c : cases) {
            const int32_t w = 7, h = 5;
            Image left(w, h, 4 * w + c.leftPad), right(w, h, 4 * w + c.rightPad), dest(w, h, 4 * w + c.destPad);
            Image packedLeft(w, h), packedRight(w, h), packedDest(w, h);
            left.FillRandom(random);
            right.FillRandom(random);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    packedLeft.Set(x, y, left.Get(x, y));
                    packedRight.Set(x, y, right.Get(x, y));
                }
            KernelHost host;
            const double b = BalanceFor(kernel);
            ASSERT_EQ(CallKernel(kernel, host.in(), c.o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ASSERT_EQ(CallKernel(kernel, host.in(), c.o, b, packedLeft.buffer(), packedRight.buffer(), packedDest.buffer()),
                      ErrNone);
            EXPECT_EQ(dest.PixelBytes(), packedDest.PixelBytes()) << kernel.name;
            EXPECT_EQ(left.PixelBytes(), packedLeft.PixelBytes()) << kernel.name << " wrote its left source";
            EXPECT_EQ(right.PixelBytes(), packedRight.PixelBytes()) << kernel.name << " wrote its right source";
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name << " dest pad " << c.destPad;
            EXPECT_TRUE(left.PaddingIntact()) << kernel.name;
            EXPECT_TRUE(right.PaddingIntact()) << kernel.name;
        }
    }
}

// o = 0 gives the plain kernel's output. For the balanced colored mode that
// holds wherever the two pixels are not both opaque: for an opaque pair the
// offset kernel scales luminance by the reciprocal, which may round apart
// (see the BalancedColored pixel cases).
TEST(KernelContract, OffsetZeroMatchesPlain) {
    std::mt19937 random(14);
    const auto& kernels = kerneltest::AllKernels();
    for (size_t i = 0; i < kernels.size(); i += 2) {
        const KernelUnderTest& plain = kernels[i];
        const KernelUnderTest& offset = kernels[i + 1];
        ASSERT_EQ(plain.family, offset.family);
        for (int round = 0; round < 4; ++round) {
            Image left(23, 6), right(23, 6), plainDest(23, 6), offsetDest(23, 6);
            left.FillRandom(random);
            right.FillRandom(random);
            if (plain.family == Family::BalancedColored) {
                for (int32_t y = 0; y < 6; ++y)
                    for (int32_t x = 0; x < 23; ++x)
                        if (left.At(x, y)[0] == 255 && right.At(x, y)[0] == 255) left.At(x, y)[0] = 254;
            }
            const double b = round == 0 ? 0.0 : BalanceFor(plain) * round / 2;
            KernelHost host;
            ASSERT_EQ(CallKernel(plain, host.in(), 0, b, left.buffer(), right.buffer(), plainDest.buffer()), ErrNone);
            ASSERT_EQ(CallKernel(offset, host.in(), 0, b, left.buffer(), right.buffer(), offsetDest.buffer()), ErrNone);
            EXPECT_EQ(plainDest.PixelBytes(), offsetDest.PixelBytes()) << offset.name << " b " << b;
        }
    }
}

}  // namespace
