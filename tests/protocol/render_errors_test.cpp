// Which code the render command returns when host calls fail or a kernel is
// asked to stop, and what it still gives back: the whole precedence, through main.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_scene.h"

namespace {

using namespace scripted;

// One render command with scripted failures. The expected trace matters as much as the result: it
// shows which steps are skipped after a failure and which releases still run.
struct PrecedenceCase {
    const char* what;
    RenderScene scene;
    // Each entry names a host call, says which call of that name fails, counting from 1, and gives
    // the code it answers. An entry whose call is never reached has no effect.
    std::vector<Failure> failures;
    // The short forms "fetch" and "checkin" cover both views; where just one view is involved, the
    // trace names that call, as in checkinParam(1).
    std::vector<std::string> trace;
    // The code of the failure that happens first in the run, which need not be the only one
    // scripted.
    int32_t result;
};

// Both views conformed, interlaced, both temporaries given back.
const RenderScene BothConformed = Scene(2).Left(Small).Right(Large);
// The right view is conformed before the left. Entries 0 and 2 make the temporaries, 1 and 3 fill
// them, so a case can cut the sequence at the step that fails. Disposal runs the other way round,
// left before right.
const char* const ConformBoth[] = {"newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "newBuffer(8x4)",
                                   "copyScaled(leftView->tmp:leftView)"};

// A release reports its own failure only if nothing failed before it. When the kernel stops with 7
// and the releases answer 3, 4, 5 and 6, the result is 7; when the kernel finishes and the
// releases answer 3 and 5, it is 3. A failing release never keeps the later ones from running.
TEST(RenderPrecedence, FirstFailureWinsAndEverythingIsGivenBack) {
    // What is given back follows what was obtained. If Left View's fetch fails, nothing is checked
    // in; if Right View's fails, only Left View is. A temporary that could not be made is not
    // disposed of, but one whose copy failed is. Both fetch failures still fill the output,
    // whereas failures while conforming go straight to the releases. "rowProgress x4" is a full
    // run over the four output rows, and x2 a run stopped at the second report.
    const PrecedenceCase cases[] = {
        // Fetches.
        {"fetching Left View fails", Scene(2), {{"checkoutParam", 1, 11}}, Expect({"checkoutParam(1)", "fillBuffer(output)"}), 11},
        {"fetching Left View fails, so does the fill", Scene(2), {{"checkoutParam", 1, 11}, {"fillBuffer", 1, 12}},
         Expect({"checkoutParam(1)", "fillBuffer(output)"}), 11},
        {"fetching Right View fails", Scene(2), {{"checkoutParam", 2, 9}},
         Expect({"fetch", "checkinParam(1)", "fillBuffer(output)"}), 9},
        {"fetching Right View fails, so do the check-in and the fill", Scene(1),
         {{"checkoutParam", 2, 9}, {"checkinParam", 1, 5}, {"fillBuffer", 1, 6}},
         Expect({"fetch", "checkinParam(1)", "fillBuffer(output)"}), 9},

        // "Stereo Pair".
        {"the left stereo copy fails", Scene(1), {{"copyScaled", 1, 21}},
         Expect({"fetch", "copyScaled(leftView->output)", "checkin"}), 21},
        {"the right stereo copy fails, and both check-ins", Scene(1),
         {{"copyScaled", 2, 22}, {"checkinParam", 1, 5}, {"checkinParam", 2, 6}},
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"}), 22},

        // Conforming.
        {"the right temporary cannot be made", BothConformed, {{"newBuffer", 1, 23}},
         Expect({"fetch", "newBuffer(8x4)", "checkin"}), 23},
        {"the left temporary cannot be made", BothConformed, {{"newBuffer", 2, 24}, {"disposeBuffer", 1, 3}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], "disposeBuffer(tmp:rightView)", "checkin"}),
         24},
        {"the right conforming copy fails", BothConformed, {{"copyScaled", 1, 25}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], "disposeBuffer(tmp:rightView)", "checkin"}), 25},
        {"the left conforming copy fails", BothConformed, {{"copyScaled", 2, 26}, {"checkinParam", 1, 5}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "disposeBuffer(tmp:leftView)",
                 "disposeBuffer(tmp:rightView)", "checkin"}),
         26},
        {"only the left source conformed, its copy fails", Scene(2).Left(Small), {{"copyScaled", 1, 27}},
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(leftView->tmp:leftView)", "disposeBuffer(tmp:leftView)",
                 "checkin"}),
         27},

        // The kernel asked to stop.
        {"the kernel stops with 7", BothConformed, {{"rowProgress", 2, 7}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "rowProgress x2",
                 "disposeBuffer(tmp:leftView)", "disposeBuffer(tmp:rightView)", "checkin"}),
         7},
        {"the kernel stops with 7, every release fails", BothConformed,
         {{"rowProgress", 2, 7}, {"disposeBuffer", 1, 3}, {"disposeBuffer", 2, 4}, {"checkinParam", 1, 5},
          {"checkinParam", 2, 6}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "rowProgress x2",
                 "disposeBuffer(tmp:leftView)", "disposeBuffer(tmp:rightView)", "checkin"}),
         7},
        {"the offset kernel stops with a negative code", Scene(2).Convergence(2), {{"rowProgress", 1, -40}},
         Expect({"fetch", "rowProgress x1", "checkin"}), -40},

        // The normal ending.
        {"disposing the left temporary fails with 3, Left View's check-in with 5", BothConformed,
         {{"disposeBuffer", 1, 3}, {"checkinParam", 1, 5}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "disposeBuffer(tmp:rightView)", "checkin"}),
         3},
        {"disposing the right temporary fails with 4, Left View's check-in with 5", BothConformed,
         {{"disposeBuffer", 2, 4}, {"checkinParam", 1, 5}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "disposeBuffer(tmp:rightView)", "checkin"}),
         4},
        {"both disposals fail", BothConformed, {{"disposeBuffer", 1, 3}, {"disposeBuffer", 2, 4}},
         Expect({"fetch", ConformBoth[0], ConformBoth[1], ConformBoth[2], ConformBoth[3], "rowProgress x4",
                 "disposeBuffer(tmp:leftView)", "disposeBuffer(tmp:rightView)", "checkin"}),
         3},
        {"the only temporary, the right one, fails to go", Scene(2).Right(Small), {{"disposeBuffer", 1, 8}},
         Expect({"fetch", "newBuffer(8x4)", "copyScaled(rightView->tmp:rightView)", "rowProgress x4",
                 "disposeBuffer(tmp:rightView)", "checkin"}),
         8},
        {"both check-ins fail", Scene(2), {{"checkinParam", 1, 5}, {"checkinParam", 2, 6}},
         Expect({"fetch", "rowProgress x4", "checkin"}), 5},
        {"Right View's check-in fails", Scene(2), {{"checkinParam", 2, 6}}, Expect({"fetch", "rowProgress x4", "checkin"}), 6},
        {"Right View's check-in fails after a stereo pair", Scene(1), {{"checkinParam", 2, 6}},
         Expect({"fetch", "copyScaled(leftView->output)", "copyScaled(rightView->output)", "checkin"}), 6},
        {"a mode without kernel, the check-in fails", Scene(9), {{"checkinParam", 1, 5}}, Expect({"fetch", "checkin"}), 5},

        // The preview.
        {"the preview's fill fails", Scene(2).Left(NoLayer).Right(NoLayer), {{"fillBuffer", 1, 13}},
         Expect({"fetch", "fillBuffer(output)", "checkin"}), 13},
        {"the preview's fill fails, and both check-ins", Scene(2).Left(NoLayer).Right(NoLayer),
         {{"fillBuffer", 1, 13}, {"checkinParam", 1, 5}, {"checkinParam", 2, 6}},
         Expect({"fetch", "fillBuffer(output)", "checkin"}), 13},
        {"after the preview, Left View's check-in fails", Scene(2).Left(NoLayer).Right(NoLayer),
         {{"checkinParam", 1, 5}}, Expect({"fetch", "fillBuffer(output)", "checkin"}), 5},
    };
    for (const PrecedenceCase& c : cases) {
        ScriptedHost host;
        StageScene(host, c.scene);
        ScriptFailures(host, c.failures);
        EXPECT_EQ(SendRender(host), c.result) << c.what << "\n" << host.Transcript();
        // Comparing the joined traces checks order and completeness at once, so an extra call
        // fails a case just as a missing one does.
        EXPECT_EQ(Join(RenderTrace(host)), Join(c.trace)) << c.what << "\n" << host.Transcript();
        // Also holds where disposeBuffer is scripted to fail: the host counts the buffer as gone
        // once the call was made, so this checks that the call happened, not what it answered.
        EXPECT_EQ(host.liveBuffers(), 0) << c.what;
        // The guards around the pixels show a write outside the output, which neither the result
        // nor the trace would reveal.
        EXPECT_TRUE(host.output->GuardsIntact()) << c.what;
    }
}

// What the output holds after a failure.
TEST(RenderPrecedence, OutputAfterAFailure) {
    // Compares a whole row, all four channels of each pixel. Tag 0 stands for zeroed pixels;
    // another tag stands for that image's pattern, which depends on x and y, so a row copied from
    // the wrong place does not match.
    auto rowIs = [](const ScriptedHost& host, int32_t y, uint8_t tag) {
        for (int32_t x = 0; x < host.output->width(); ++x) {
            const ArgbPixel got = host.output->Get(x, y);
            const ArgbPixel want = tag == 0 ? ArgbPixel{0, 0, 0, 0} : PatternPixel(tag, x, y);
            if (memcmp(&got, &want, 4) != 0) return false;
        }
        return true;
    };
    {  // A failed fetch clears the output (the scripted fill writes zeros).
        ScriptedHost host;
        StageScene(host, Scene(2));
        // The second fetch is Right View's, so Left View has already been obtained when the output
        // is cleared.
        host.FailCall("checkoutParam", 2, 9);
        EXPECT_EQ(SendRender(host), 9);
        for (int32_t y = 0; y < 4; ++y) EXPECT_TRUE(rowIs(host, y, 0)) << y;
    }
    {  // A failure while conforming leaves the output untouched.
        ScriptedHost host;
        StageScene(host, BothConformed);
        // The second copy is the left view's. Both conforming copies write to temporaries, and the
        // kernel that would write the output is not reached, so the output keeps its staged
        // pattern in all four rows.
        host.FailCall("copyScaled", 2, 26);
        EXPECT_EQ(SendRender(host), 26);
        for (int32_t y = 0; y < 4; ++y) EXPECT_TRUE(rowIs(host, y, OutputTag)) << y;
    }
    {  // A kernel stopped after row 1: rows 0 and 1 written, the rest untouched.
        ScriptedHost host;
        StageScene(host, Scene(2));
        // A row is reported after it has been written. The second report is therefore for row 1,
        // and stopping there leaves two finished rows.
        host.FailCall("rowProgress", 2, 7);
        EXPECT_EQ(SendRender(host), 7);
        // In this mode even rows come from the left view and odd rows from the right, each from
        // the same position in its source, so rows 0 and 1 carry different tags.
        EXPECT_TRUE(rowIs(host, 0, LeftTag));
        EXPECT_TRUE(rowIs(host, 1, RightTag));
        EXPECT_TRUE(rowIs(host, 2, OutputTag));
        EXPECT_TRUE(rowIs(host, 3, OutputTag));
    }
}

}  // namespace
