// "Interlace Upper L Lower R" end to end through main: which layer becomes
// which source, the pixel offset from "Convergence Offset" and the render
// scale, conformed temporaries as the kernel's sources, and frames with a
// source that has no pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/render_scene.h"

namespace {

using namespace scripted;

// What a source holds at output position (x, y).
using Content = std::function<ArgbPixel(int32_t x, int32_t y)>;

Content Tagged(uint8_t tag) {
    return [tag](int32_t x, int32_t y) { return PatternPixel(tag, x, y); };
}

// Even rows from the left source shifted o to the right, odd rows from the
// right source shifted o to the left; the edge columns repeat.
::testing::AssertionResult IsInterlace(const ScriptedHost& host, const Content& left, const Content& right,
                                       int64_t o) {
    const int32_t w = host.output->width(), h = host.output->height();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int64_t shifted = y % 2 == 0 ? x - o : x + o;
            const int32_t sx = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(shifted, 0), w - 1));
            const ArgbPixel want = y % 2 == 0 ? left(sx, y) : right(sx, y);
            const ArgbPixel got = host.output->Get(x, y);
            if (memcmp(&got, &want, 4) != 0)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is {" << int(got.alpha) << "," << int(got.red) << ","
                       << int(got.green) << "," << int(got.blue) << "}, expected {" << int(want.alpha) << ","
                       << int(want.red) << "," << int(want.green) << "," << int(want.blue) << "}";
        }
    return ::testing::AssertionSuccess();
}

struct SourceCase {
    const char* what;
    bool leftChosen;
    bool rightChosen;
    int32_t swap;
    int32_t convergence;
    uint8_t leftSource;   // tag of the image the left source must be
    uint8_t rightSource;
};

TEST(RenderPixels, ViewsStandInAndSwapAfterwards) {
    const SourceCase cases[] = {
        {"both views", true, true, 0, 0, LeftTag, RightTag},
        {"both views, swapped", true, true, 1, 0, RightTag, LeftTag},
        {"only Left View", true, false, 0, 0, LeftTag, InputTag},
        {"only Left View, swapped", true, false, 1, 0, InputTag, LeftTag},
        {"only Right View", false, true, 0, 0, InputTag, RightTag},
        {"only Right View, swapped", false, true, 1, 0, RightTag, InputTag},
        {"swap value 0x100: lowest byte 0, off", true, true, 0x100, 0, LeftTag, RightTag},
        {"swap value 0x201: lowest byte 1, on", true, true, 0x201, 0, RightTag, LeftTag},
        {"only Left View, swapped, offset 2", true, false, 1, 2, InputTag, LeftTag},
        {"both views, swapped, offset -3", true, true, 1, -3, RightTag, LeftTag},
    };
    for (const SourceCase& c : cases) {
        ScriptedHost host;
        StageScene(host, Scene(ViewModeInterlace)
                             .Left(c.leftChosen ? Size{8, 4} : NoLayer)
                             .Right(c.rightChosen ? Size{8, 4} : NoLayer)
                             .Swap(c.swap)
                             .Convergence(c.convergence));
        ASSERT_EQ(SendRender(host), 0) << c.what;
        EXPECT_TRUE(IsInterlace(host, Tagged(c.leftSource), Tagged(c.rightSource), c.convergence)) << c.what;
        EXPECT_TRUE(host.output->GuardsIntact()) << c.what;
    }
}

struct OffsetCase {
    int32_t scaleNum;
    uint32_t scaleDen;
    int32_t convergence;
    int64_t offset;  // the shift the frame must show (any size at least 20 shows the same)
};

TEST(RenderPixels, PixelOffsetIsConvergenceTimesRenderScaleTruncated) {
    const OffsetCase cases[] = {
        {1, 1, 0, 0},
        {1, 1, 3, 3},
        {1, 1, -2, -2},
        {1, 2, 15, 7},
        {1, 2, -15, -7},
        {1, 2, 1, 0},
        {3, 4, 5, 3},    // 3.75
        {-3, 4, 5, -3},  // -3.75 truncates toward zero
        {2, 1, -4, -8},
        // The denominator is unsigned: -2^31 / 2^31 is -1.
        {INT32_MIN, 0x80000000u, 3, -3},
        {1, 0xFFFFFFFFu, 5, 0},
        // Offsets beyond the width show the edge columns.
        {1, 1, 19, 19},
        {1, 1, 20, 20},
        {1, 1, 25, 25},
        {1, 1, -25, -25},
        {1, 1, INT32_MIN, INT32_MIN},
        {1, 1, INT32_MAX, INT32_MAX},
        // Products beyond the i32 range are saturated, not converted undefinedly.
        {3, 1, 1000000000, 3000000000LL},
        {-3, 1, 1000000000, -3000000000LL},
        {INT32_MAX, 1, INT32_MAX, int64_t{INT32_MAX} * INT32_MAX},
        {INT32_MIN, 1, INT32_MAX, int64_t{INT32_MIN} * INT32_MAX},
        // A zero render scale, or a zero denominator (infinite or undefined scale): no offset.
        {0, 1, 5, 0},
        {1, 0, 5, 0},
        {-1, 0, 5, 0},
        {0, 0, 5, 0},
    };
    for (const OffsetCase& c : cases) {
        ScriptedHost host;
        StageScene(host, Scene(ViewModeInterlace).Output(Size{20, 4}).Left(Size{20, 4}).Right(Size{20, 4})
                             .Convergence(c.convergence));
        host.in.scaleXNum = c.scaleNum;
        host.in.scaleXDen = c.scaleDen;
        const std::string what = std::to_string(c.convergence) + " at " + std::to_string(c.scaleNum) + "/" +
                                 std::to_string(c.scaleDen);
        ASSERT_EQ(SendRender(host), 0) << what;
        EXPECT_TRUE(IsInterlace(host, Tagged(LeftTag), Tagged(RightTag), c.offset)) << what;
        EXPECT_EQ(Join(RenderTrace(host)), Join(Expect({"fetch", "rowProgress x4", "checkin"}))) << what;
    }
}

TEST(RenderPixels, ConformedTemporariesAreTheKernelsSources) {
    // The scripted host's copy is nearest-neighbour: output x takes source
    // column x * sourceWidth / outputWidth, and likewise for rows.
    auto scaled = [](uint8_t tag, Size from) {
        return [tag, from](int32_t x, int32_t y) { return PatternPixel(tag, x * from.width / 8, y * from.height / 4); };
    };
    for (int32_t offset : {0, 1, -2}) {
        ScriptedHost host;
        StageScene(host, Scene(ViewModeInterlace).Left(Size{4, 2}).Right(Size{16, 8}).Convergence(offset));
        ASSERT_EQ(SendRender(host), 0);
        EXPECT_TRUE(IsInterlace(host, scaled(LeftTag, {4, 2}), scaled(RightTag, {16, 8}), offset)) << offset;
    }
}

struct EmptySourceCase {
    const char* what;
    RenderScene scene;
    std::vector<Failure> failures;
    int32_t result;
};

// A view missing and the input layer without pixels: nothing to compose from.
// The output is cleared with the host's fill (its result is not the frame's),
// both views are given back, Left View first, and no image without pixels
// reaches a kernel or the host's copy.
TEST(RenderPixels, SourceWithoutPixelsOnlyClearsTheOutput) {
    const EmptySourceCase cases[] = {
        {"interlace, only Left View", Scene(2).Left(Size{8, 4}).Right(NoLayer), {}, 0},
        {"interlace, only Right View, swapped, offset", Scene(2).Left(NoLayer).Swap(1).Convergence(3), {}, 0},
        {"stereo pair, only Left View", Scene(1).Right(NoLayer), {}, 0},
        {"stereo pair, only Right View", Scene(1).Left(NoLayer), {}, 0},
        {"mode 3, a view of another size", Scene(3).Left(Size{4, 2}).Right(NoLayer), {}, 0},
        {"red-blue, a view of another size", Scene(5).Left(NoLayer).Right(Size{16, 8}), {}, 0},
        {"balanced colored", Scene(10).Right(NoLayer), {}, 0},
        {"the fill fails", Scene(2).Right(NoLayer), {{"fillBuffer", 1, 8}}, 0},
        {"Left View's check-in fails", Scene(2).Right(NoLayer), {{"checkinParam", 1, 5}, {"checkinParam", 2, 6}}, 5},
        {"Right View's check-in fails", Scene(2).Right(NoLayer), {{"checkinParam", 2, 6}}, 6},
    };
    for (const EmptySourceCase& c : cases) {
        ScriptedHost host;
        RenderScene scene = c.scene;
        StageScene(host, scene.Input(NoLayer));
        ScriptFailures(host, c.failures);
        EXPECT_EQ(SendRender(host), c.result) << c.what;
        EXPECT_EQ(Join(RenderTrace(host)), Join(Expect({"fetch", "fillBuffer(output)", "checkin"})))
            << c.what << "\n" << host.Transcript();
        EXPECT_EQ(host.liveBuffers(), 0) << c.what;
        for (int32_t y = 0; y < host.output->height(); ++y)
            for (int32_t x = 0; x < host.output->width(); ++x) {
                const ArgbPixel got = host.output->Get(x, y);
                EXPECT_EQ(got.alpha | got.red | got.green | got.blue, 0) << c.what << " at " << x << "," << y;
            }
    }
}

// A chosen view layer that is empty (a width or a height of 0, with a pixels
// pointer) is still the chosen layer: it is copied, conformed and composed like
// any other, and what the host's copy answers is the frame's result.
TEST(RenderPixels, EmptyViewLayerIsStillChosen) {
    struct Case {
        const char* what;
        RenderScene scene;
        std::vector<Failure> failures;
        int32_t result;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"stereo pair, Left View 0 wide", Scene(1).Left(Size{0, 4}), {}, 0,
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"})},
        {"stereo pair, Right View 0 high, swapped", Scene(1).Right(Size{8, 0}).Swap(1), {}, 0,
         Expect({"fetch", "copyScaled(rightView->output)", "copyScaled(leftView->output)", "checkin"})},
        {"interlace, both views empty", Scene(2).Left(Size{0, 4}).Right(Size{8, 0}), {}, 0,
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "newBuffer(8x4)",
                 "copyScaled(leftView->tmp:leftView)", "rowProgress x4", "disposeBuffer(tmp:leftView)",
                 "disposeBuffer(tmp:rightView)", "checkin"})},
        {"interlace, an empty view and no input layer", Scene(2).Left(Size{0, 4}).Input(NoLayer), {}, 0,
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "checkin"})},
        {"an output 0 wide, both views 0x3", Scene(2).Output(Size{0, 3}).Left(Size{0, 3}).Right(Size{0, 3}), {}, 0,
         Expect({"fetch", "rowProgress x3", "checkin"})},
        {"red-blue offset, an output 0 wide", Scene(5).Output(Size{0, 3}).Left(Size{0, 3}).Right(Size{0, 3})
             .Convergence(4), {}, 0,
         Expect({"fetch", "rowProgress x3", "checkin"})},
        {"balanced colored, an output 0 high", Scene(10).Output(Size{8, 0}).Left(Size{8, 0}).Right(Size{8, 0}), {}, 0,
         Expect({"fetch", "checkin"})},
        {"a 0x0 Left View beside a larger output", Scene(4).Left(Size{0, 0}), {}, 0,
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "checkin"})},
        {"the host's copy of a 0x0 view answers 12", Scene(4).Left(Size{0, 0}), {{"copyScaled", 1, 12}}, 12,
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "disposeBuffer(tmp:leftView)",
                 "checkin"})},
        {"stereo pair, the host's copy of a 0x0 view answers 12", Scene(1).Right(Size{0, 0}),
         {{"copyScaled", 2, 12}}, 12,
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"})},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        StageScene(host, c.scene);
        ScriptFailures(host, c.failures);
        EXPECT_EQ(SendRender(host), c.result) << c.what;
        EXPECT_EQ(Join(RenderTrace(host)), Join(c.trace)) << c.what << "\n" << host.Transcript();
        EXPECT_TRUE(host.Named("fillBuffer").empty()) << c.what;
        EXPECT_EQ(host.liveBuffers(), 0) << c.what;
    }
}

TEST(RenderPixels, BothViewsNeedNoInputLayer) {
    ScriptedHost host;
    StageScene(host, Scene(ViewModeInterlace).Input(NoLayer).Convergence(1));
    ASSERT_EQ(SendRender(host), 0);
    EXPECT_EQ(Join(RenderTrace(host)), Join(Expect({"fetch", "rowProgress x4", "checkin"})));
    EXPECT_TRUE(IsInterlace(host, Tagged(LeftTag), Tagged(RightTag), 1));
}

}  // namespace
