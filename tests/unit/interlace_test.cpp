// The interlace kernels: even rows from the left source, odd rows from the
// right one, whole pixels copied, shifted by the pixel offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/rows.h"
#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::Px;

// A pixel that names its source (side 1 left, 2 right), row and column.
Px Tag(int side, int32_t x, int32_t y) {
    return Px{static_cast<uint8_t>(side * 16 + y), static_cast<uint8_t>(x), static_cast<uint8_t>(200 + side),
              static_cast<uint8_t>(7 * x + y)};
}

// The two interlace kernels, run from their mode's entry.
int32_t CompositeInterlace(const InvocationIn* in, Image& left, Image& right, Image& dest) {
    return RunModeKernel(in, FindViewMode(ViewModeInterlace), AddressingPlain, 0, 0.0, left.buffer(), right.buffer(),
                         dest.buffer());
}
int32_t CompositeInterlaceOffset(const InvocationIn* in, int32_t o, Image& left, Image& right, Image& dest) {
    return RunModeKernel(in, FindViewMode(ViewModeInterlace), AddressingOffset, o, 0.0, left.buffer(), right.buffer(),
                         dest.buffer());
}

void FillTagged(Image& image, int side) {
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x) image.Set(x, y, Tag(side, x, y));
}

TEST(Interlace, OffsetColumnsTable) {
    struct Case {
        int32_t o;
        std::vector<int32_t> evenColumns;  // left source columns, per output column
        std::vector<int32_t> oddColumns;   // right source columns
    };
    const Case cases[] = {
        {3, {0, 0, 0, 0, 1}, {3, 4, 4, 4, 4}},
        {-2, {2, 3, 4, 4, 4}, {0, 0, 0, 1, 2}},
        {10, {0, 0, 0, 0, 0}, {4, 4, 4, 4, 4}},
        {-10, {4, 4, 4, 4, 4}, {0, 0, 0, 0, 0}},
        {1, {0, 0, 1, 2, 3}, {1, 2, 3, 4, 4}},
        {std::numeric_limits<int32_t>::max(), {0, 0, 0, 0, 0}, {4, 4, 4, 4, 4}},
        {std::numeric_limits<int32_t>::min(), {4, 4, 4, 4, 4}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Image left(5, 4), right(5, 4), dest(5, 4);
        FillTagged(left, 1);
        FillTagged(right, 2);
        KernelHost host;
        ASSERT_EQ(CompositeInterlaceOffset(host.in(), c.o, left, right, dest), ErrNone);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                const Px expected = y % 2 == 0 ? Tag(1, c.evenColumns[x], y) : Tag(2, c.oddColumns[x], y);
                EXPECT_EQ(dest.Get(x, y), expected) << "o " << c.o << " at " << x << ", " << y;
            }
        }
    }
}

TEST(Interlace, RowsAlternateAndPixelsAreCopiedWhole) {
    for (int32_t height : {1, 2, 5}) {
        Image left(3, height), right(3, height), dest(3, height);
        FillTagged(left, 1);
        FillTagged(right, 2);
        left.Set(1, 0, Px{0, 10, 20, 30});  // transparent pixels keep their colour
        KernelHost host;
        ASSERT_EQ(CompositeInterlace(host.in(), left, right, dest), ErrNone);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(dest.Get(x, y), y % 2 == 0 ? left.Get(x, y) : right.Get(x, y)) << x << ", " << y;
        EXPECT_EQ(dest.Get(1, 0), (Px{0, 10, 20, 30}));
    }
}

// The string rows' copy takes another path where the destination lies just
// ahead of the source within a page: every distance in a page around that
// window, and lengths that end inside and past a 64-byte block, copy exactly
// and write nothing outside.
TEST(Interlace, RowCopyAtEveryDistanceWithinAPage) {
    constexpr size_t Page = 4096;
    std::vector<uint8_t> from(3 * Page), to(3 * Page);
    const auto pageOf = [&](std::vector<uint8_t>& v) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(v.data());
        return v.data() + (Page - at % Page) % Page;
    };
    uint8_t* const sourcePage = pageOf(from);
    uint8_t* const destPage = pageOf(to);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 3);
    const int32_t distances[] = {0, 1, 4, 28, 36, 63, 64, 65, 96, -4, -36, -64};
    const size_t counts[] = {0, 4, 60, 64, 68, 128, 132, 1000, 2052};
    for (int32_t distance : distances) {
        for (size_t count : counts) {
            const size_t sourceAt = 200;
            const size_t destAt = static_cast<size_t>(static_cast<int64_t>(sourceAt) + distance);
            std::fill(to.begin(), to.end(), uint8_t{0xEE});
            CopyRowBytes(destPage + destAt, sourcePage + sourceAt, count);
            size_t wrong = 0, outside = 0;
            for (size_t i = 0; i < count; ++i) wrong += destPage[destAt + i] != sourcePage[sourceAt + i];
            for (size_t i = 0; i < to.size(); ++i) {
                const uint8_t* p = to.data() + i;
                if ((p < destPage + destAt || p >= destPage + destAt + count) && *p != 0xEE) ++outside;
            }
            EXPECT_EQ(wrong, 0u) << "distance " << distance << ", " << count << " bytes";
            EXPECT_EQ(outside, 0u) << "distance " << distance << ", " << count << " bytes";
        }
    }
}

}  // namespace
