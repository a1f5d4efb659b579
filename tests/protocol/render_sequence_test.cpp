// The render command's host calls, frame by frame, through main: which calls
// each path makes, in which order, with which arguments.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_scene.h"

namespace {

using namespace scripted;

// One frame and the host calls it must make. The trace is compared whole, so a missing, extra or
// misplaced call fails the case. A false outputUntouched claims nothing about the pixels; it only
// leaves that check out.
struct SequenceCase {
    const char* what;
    RenderScene scene;
    std::vector<std::string> trace;
    bool outputUntouched;  // the frame writes no output pixel
};

// Compares the four bytes of a pixel at a time with the OutputTag pattern and stops at the first
// difference. It can tell something only if the staged output starts out holding that pattern, so
// it has to agree with what StageScene paints.
bool OutputStillPattern(const ScriptedHost& host) {
    for (int32_t y = 0; y < host.output->height(); ++y)
        for (int32_t x = 0; x < host.output->width(); ++x) {
            // Both pixels are built afresh for the position, so a write that happens to store the
            // same four bytes goes unnoticed; the tag and the coordinates in the pattern make that
            // unlikely.
            const ArgbPixel got = host.output->Get(x, y), want = PatternPixel(OutputTag, x, y);
            if (memcmp(&got, &want, sizeof got) != 0) return false;
        }
    return true;
}

// What every frame must keep to, whatever its path.
void CheckFrameHousekeeping(const ScriptedHost& host, const RenderScene& scene, const char* what) {
    // Counted after the command has returned, so a temporary created for conforming must have been
    // disposed of within the same frame, including in the modes that run no kernel.
    EXPECT_EQ(host.liveBuffers(), 0) << what << ": a temporary outlived the frame";
    EXPECT_TRUE(host.output->GuardsIntact()) << what << ": bytes outside the output's pixels changed";
    // A temporary takes the size of the output, not of the source it stands in for: a 9x4 view in
    // front of an 8x4 output gets an 8x4 buffer. The loop passes over frames without temporaries;
    // whether there should be one is settled by the trace.
    for (const Call& c : host.Named("newBuffer")) {
        EXPECT_EQ(c.args[0], scene.output.width) << what;
        EXPECT_EQ(c.args[1], scene.output.height) << what;
        EXPECT_EQ(c.args[2], 0) << what;
    }
    // The host logs image arguments as integers made from their addresses, so the output's address
    // in the same form tells copies into the output from copies into a temporary.
    const int64_t output = static_cast<int64_t>(reinterpret_cast<uintptr_t>(&host.output->buffer));
    for (const Call& c : host.Named("copyScaled")) {
        EXPECT_FALSE(c.rectGiven[0]) << what << ": the source is always copied whole";
        // Only a temporary must come without a destination rectangle. Copies into the output may
        // have one, as the stereo pair does to reach its two halves, and those rectangles are
        // checked in a test of their own.
        if (c.args[1] != output) EXPECT_FALSE(c.rectGiven[1]) << what << ": a temporary is filled whole";
    }
    for (const Call& c : host.Named("fillBuffer")) {
        EXPECT_EQ(c.args[0], 0) << what << ": fill with the host's default colour";
        EXPECT_EQ(c.args[1], 0) << what << ": fill the whole image";
    }
}

// Runs each frame on its own host and compares the joined trace as one string. The rows cover four
// paths: preview, stereo pair, interlace with and without temporaries, and modes that write
// nothing. Conforming follows the roles after the swap, not the layers: unswapped, the right view
// is conformed first, swapped, the left view is. A new mode or a changed order needs its row here.
TEST(RenderSequence, EveryPathMakesItsCallsInOrder) {
    const SequenceCase cases[] = {
        // Neither view chosen: the preview, whatever the mode, offset and swap.
        {"preview", Scene(2).Left(NoLayer).Right(NoLayer), Expect({"fetch", "fillBuffer(output)", "checkin"}), false},
        {"preview in stereo pair, swap and offset",
         Scene(1).Left(NoLayer).Right(NoLayer).Swap(1).Convergence(5),
         Expect({"fetch", "fillBuffer(output)", "checkin"}), false},
        {"preview in mode 11, views of no size", Scene(11).Left(NoLayer).Right(NoLayer).Input(Small),
         Expect({"fetch", "fillBuffer(output)", "checkin"}), false},

        // "Stereo Pair": two scaled copies into the output, never a temporary.
        {"stereo pair", Scene(1),
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"}), false},
        {"stereo pair, views of other sizes", Scene(1).Left(Small).Right(Large).Input(Large),
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"}), false},
        {"stereo pair, swapped", Scene(1).Swap(1),
         Expect({"fetch", "copyScaled(rightView->output)", "copyScaled(leftView->output)", "checkin"}), false},
        {"stereo pair, swap value 0x100 is off", Scene(1).Swap(0x100),
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"}), false},
        {"stereo pair, only left chosen", Scene(1).Right(NoLayer),
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(input->output)", "checkin"}), false},
        {"stereo pair, only left chosen, swapped", Scene(1).Right(NoLayer).Swap(1),
         Expect({"fetch", "copyScaled(input->output)", "copyScaled(leftView->output)", "checkin"}), false},
        {"stereo pair, only right chosen", Scene(1).Left(NoLayer),
         Expect({"fetch", "copyScaled(input->output)", "copyScaled(rightView->output)", "checkin"}), false},

        // Conforming, right source first; disposal, left temporary first.
        {"interlace, both sources fit", Scene(2), Expect({"fetch", "rowProgress x4", "checkin"}), false},
        {"interlace with an offset", Scene(2).Convergence(3), Expect({"fetch", "rowProgress x4", "checkin"}), false},
        {"only the left view differs", Scene(2).Left(Small),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "checkin"}),
         false},
        {"only the left view's width differs", Scene(2).Left(Size{9, 4}),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "checkin"}),
         false},
        {"only the right view differs", Scene(2).Right(Large),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "rowProgress x4",
                 "disposeBuffer(tmp:rightView)", "checkin"}),
         false},
        {"only the right view's height differs", Scene(2).Right(Size{8, 3}),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "rowProgress x4",
                 "disposeBuffer(tmp:rightView)", "checkin"}),
         false},
        {"both views differ", Scene(2).Left(Small).Right(Large),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "newBuffer(8x4)",
                 "copyScaled(leftView->tmp:leftView)", "rowProgress x4", "disposeBuffer(tmp:leftView)",
                 "disposeBuffer(tmp:rightView)", "checkin"}),
         false},
        {"both views differ, swapped", Scene(2).Left(Small).Right(Large).Swap(1),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "newBuffer(8x4)",
                 "copyScaled(rightView->tmp:rightView)", "rowProgress x4", "disposeBuffer(tmp:rightView)",
                 "disposeBuffer(tmp:leftView)", "checkin"}),
         false},
        {"only left chosen, the input layer differs", Scene(2).Right(NoLayer).Input(Size{5, 3}),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(input->tmp:input)", "rowProgress x4",
                 "disposeBuffer(tmp:input)", "checkin"}),
         false},
        {"both views chosen, an input layer of another size is not used", Scene(2).Input(Large),
         Expect({"fetch", "rowProgress x4", "checkin"}), false},

        // No kernel for the separators and values outside the list: nothing is written.
        {"mode 0", Scene(0), Expect({"fetch", "checkin"}), true},
        {"mode 3", Scene(3), Expect({"fetch", "checkin"}), true},
        {"mode 6", Scene(6).Convergence(4), Expect({"fetch", "checkin"}), true},
        {"mode 9", Scene(9), Expect({"fetch", "checkin"}), true},
        {"mode 11", Scene(11), Expect({"fetch", "checkin"}), true},
        {"mode -5", Scene(-5), Expect({"fetch", "checkin"}), true},
        {"mode 3 still conforms", Scene(3).Left(Small),
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "disposeBuffer(tmp:leftView)",
                 "checkin"}),
         true},
    };
    for (const SequenceCase& c : cases) {
        ScriptedHost host;
        StageScene(host, c.scene);
        // Expected rather than asserted, so that a failing result still prints the trace and the
        // transcript below, which show where the frame went wrong.
        EXPECT_EQ(SendRender(host), 0) << c.what;
        EXPECT_EQ(Join(RenderTrace(host)), Join(c.trace)) << c.what << "\n" << host.Transcript();
        // The housekeeping is checked for every row, because a trace shows a buffer's size and the
        // order of calls but not the rectangles or the fill arguments.
        CheckFrameHousekeeping(host, c.scene, c.what);
        // Catches a mode that writes pixels directly without a host call, which the trace could
        // not show.
        if (c.outputUntouched) EXPECT_TRUE(OutputStillPattern(host)) << c.what << ": the output was written";
    }
}

// An output size and the destination rectangles expected for the first and the second copy. The
// scene is unswapped, so these belong to Left View and Right View in that order.
struct StereoRectCase {
    Size output;
    HostRect left;
    HostRect right;
};

// The split is at width / 2 rounded down, and both copies share that edge. Width 7 gives 3, so the
// left half is columns 0 to 2 and the right half, 3 to 6, takes the odd column. Width 1 gives 0,
// which leaves the left rectangle empty, yet its copy is still expected.
TEST(RenderSequence, StereoPairHalvesAreTheExactRectangles) {
    // HostRect{top, left, bottom, right}; each field holds the low 16 bits.
    const StereoRectCase cases[] = {
        {{7, 5}, {0, 0, 5, 3}, {0, 3, 5, 7}},
        {{1, 5}, {0, 0, 5, 0}, {0, 0, 5, 1}},
        {{8, 4}, {0, 0, 4, 4}, {0, 4, 4, 8}},
        {{2, 1}, {0, 0, 1, 1}, {0, 1, 1, 2}},
        // 65543 = 0x10007; half 32771 = 0x8003 is -32765 in 16 bits.
        {{65543, 1}, {0, 0, 1, -32765}, {0, -32765, 1, 7}},
    };
    for (const StereoRectCase& c : cases) {
        ScriptedHost host;
        StageScene(host, Scene(1).Output(c.output).Left(Small).Right(Large));
        // At width 65543 the edges no longer fit 16 bits: the right edge is held as 65543 - 65536
        // = 7 and the split as 32771 - 65536 = -32765. Such rectangles describe no usable area, so
        // that row checks only the arguments, not a copy of pixels.
        host.copyScaledCopies = c.output.width <= 32767;
        ASSERT_EQ(SendRender(host), 0) << c.output.width;
        const std::vector<Call> copies = host.Named("copyScaled");
        // Asserted before the loop, which indexes both entries.
        ASSERT_EQ(copies.size(), 2u) << host.Transcript();
        const HostRect* want[2] = {&c.left, &c.right};
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(copies[i].rectGiven[0]);
            ASSERT_TRUE(copies[i].rectGiven[1]);
            const HostRect& r = copies[i].rect[1];
            EXPECT_EQ(r.top, want[i]->top) << c.output.width << " copy " << i;
            EXPECT_EQ(r.left, want[i]->left) << c.output.width << " copy " << i;
            EXPECT_EQ(r.bottom, want[i]->bottom) << c.output.width << " copy " << i;
            EXPECT_EQ(r.right, want[i]->right) << c.output.width << " copy " << i;
        }
        // The views are staged as Small and Large, and the copy into each half does the scaling by
        // itself, so no conformed buffer may appear even when the sizes differ.
        EXPECT_TRUE(host.Named("newBuffer").empty());
    }
}

// Follows the pixels through the two copies, where the previous test looks only at the rectangles.
// All three images are 7x5, so rows pass unchanged and only the columns are squeezed.
TEST(RenderSequence, StereoPairSqueezesEachWholeSourceIntoItsHalf) {
    ScriptedHost host;
    StageScene(host, Scene(1).Output(Size{7, 5}).Left(Size{7, 5}).Right(Size{7, 5}));
    ASSERT_EQ(SendRender(host), 0);
    // Columns 0..2 from the left view, 3..6 from the right one (the host's copy
    // takes source column x * 7 / width of the half).
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            // Integer division picks the source column. Output column 2 takes left column 2 * 7 /
            // 3 = 4; output column 6 is the fourth of the right half and takes right column 3 * 7
            // / 4 = 5. A cropped source would show column 2 or 3 there instead.
            const ArgbPixel want = x < 3 ? PatternPixel(LeftTag, x * 7 / 3, y) : PatternPixel(RightTag, (x - 3) * 7 / 4, y);
            const ArgbPixel got = host.output->Get(x, y);
            EXPECT_EQ(memcmp(&got, &want, 4), 0) << x << "," << y;
        }
}

// Ties the time arguments of a fetch to the frame's time fields and each check-in to the fetch it
// ends.
TEST(RenderSequence, ViewsAreFetchedAtTheFramesTimeAndGivenBackAsFetched) {
    ScriptedHost host;
    StageScene(host, Scene(2).Left(Small));
    // The three values differ from one another, so fields passed in the wrong order show, and the
    // negative step shows whether the sign survives.
    host.in.currentTime = 1234;
    host.in.timeStep = -7;
    host.in.timeScale = 600;
    ASSERT_EQ(SendRender(host), 0);
    const std::vector<Call> fetches = host.Named("checkoutParam");
    const std::vector<Call> checkins = host.Named("checkinParam");
    ASSERT_EQ(fetches.size(), 2u);
    ASSERT_EQ(checkins.size(), 2u);
    // Left View is parameter 1 and Right View parameter 2, in the fetches as in the check-ins: the
    // order is first in, first out, not nested.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fetches[i].args[0], i + 1);
        EXPECT_EQ(fetches[i].args[1], 1234);
        EXPECT_EQ(fetches[i].args[2], -7);
        EXPECT_EQ(fetches[i].args[3], 600);
        // The slot given back is the one the fetch filled, as the host filled it.
        EXPECT_EQ(checkins[i].args[0], fetches[i].args[4]);
        ASSERT_TRUE(checkins[i].hasSlot);
        // The slot's content was logged at check-in and is compared byte for byte with the host's
        // own, so a field changed by the module between fetch and check-in fails here.
        EXPECT_EQ(memcmp(&checkins[i].slot, &host.slots[i + 1], sizeof(ParamSlot)), 0) << "view " << i + 1;
    }
    // Both views are held at once, so they need separate storage; with a shared slot the second
    // fetch would overwrite the first.
    EXPECT_NE(fetches[0].args[4], fetches[1].args[4]);
}

TEST(RenderSequence, NothingCarriesOverFromOneFrameToTheNext) {
    // A frame with temporaries, swap and offset, then a plain one on the same
    // host: the second frame is what a fresh host sees.
    ScriptedHost host;
    // The first frame uses everything that could leave state behind: two temporaries, the swap and
    // an offset of 3.
    StageScene(host, Scene(2).Left(Small).Right(Large).Swap(1).Convergence(3));
    ASSERT_EQ(SendRender(host), 0);
    StageScene(host, Scene(2));
    // Drops the first frame's calls; otherwise the trace below would hold both frames.
    host.calls.clear();
    ASSERT_EQ(SendRender(host), 0);
    EXPECT_EQ(Join(RenderTrace(host)), Join(Expect({"fetch", "rowProgress x4", "checkin"})));
    EXPECT_EQ(host.liveBuffers(), 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // A swap left on would exchange the tags of even and odd rows, and an offset left over
            // would shift x, so either one shows in these pixels.
            const ArgbPixel want = PatternPixel(y % 2 == 0 ? LeftTag : RightTag, x, y);
            const ArgbPixel got = host.output->Get(x, y);
            EXPECT_EQ(memcmp(&got, &want, 4), 0) << x << "," << y;
        }
}

}  // namespace
