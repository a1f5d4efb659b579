// Every compositing mode reaches a kernel, plain or offset, that reports each
// output row to the host and stops when asked; the same frame shape for all
// six modes, through main.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/render_scene.h"

namespace {

using namespace scripted;

struct ModeCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char* name;
    int32_t viewMode;
    int32_t convergence;  // 0: the plain kernel; otherwise the offset one
};

// GoogleTest finds this through the namespace of ModeCase and uses it when it prints a parameter;
// without it, the struct would be shown as raw bytes.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class RenderKernelMode : public ::testing::TestWithParam<ModeCase> {};

// Views of this same size need no conforming, while any other size brings in temporaries of 8x5.
constexpr Size Output{8, 5};

// Both views already have the output's size, so nothing may come between the fetches and the rows.
// Each report carries the row's index, 0 to 4, and the total of 5.
TEST_P(RenderKernelMode, ReportsEveryOutputRow) {
    const ModeCase& m = GetParam();
    ScriptedHost host;
    StageScene(host, Scene(m.viewMode).Output(Output).Left(Output).Right(Output).Convergence(m.convergence));
    ASSERT_EQ(SendRender(host), 0);
    EXPECT_EQ(Join(RenderTrace(host)), Join(Expect({"fetch", "rowProgress x5", "checkin"}))) << host.Transcript();
    const std::vector<Call> rows = host.Named("rowProgress");
    for (size_t y = 0; y < rows.size(); ++y) {
        EXPECT_EQ(rows[y].args[0], static_cast<int64_t>(y));
        EXPECT_EQ(rows[y].args[1], Output.height);
    }
}

// One view is smaller than the output and the other larger, so both are scaled to 8x5 before the
// kernel runs. The stop at the second of five rows must end the loop at once, become the result
// and still let both temporaries go.
TEST_P(RenderKernelMode, ReadsConformedSourcesAndStopsWhenAsked) {
    const ModeCase& m = GetParam();
    ScriptedHost host;
    StageScene(host, Scene(m.viewMode).Output(Output).Left(Size{3, 2}).Right(Size{17, 9}).Convergence(m.convergence));
    host.FailCall("rowProgress", 2, 7);
    EXPECT_EQ(SendRender(host), 7);
    EXPECT_EQ(Join(RenderTrace(host)),
              Join(Expect({"fetch", "newBuffer(8x5)", "copyScaled(rightView->tmp:rightView)", "newBuffer(8x5)",
                           "copyScaled(leftView->tmp:leftView)", "rowProgress x2", "disposeBuffer(tmp:leftView)",
                           "disposeBuffer(tmp:rightView)", "checkin"})))
        << host.Transcript();
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_TRUE(host.output->GuardsIntact());
}

// Each of the six modes appears twice, with and without an offset. The offsets have both signs
// across the table, though each mode is tried with one of them.
const ModeCase Modes[] = {
    {"Interlace", ViewModeInterlace, 0},
    {"InterlaceOffset", ViewModeInterlace, 3},
    {"RedGreen", ViewModeRedGreen, 0},
    {"RedGreenOffset", ViewModeRedGreen, 3},
    {"RedBlue", ViewModeRedBlue, 0},
    {"RedBlueOffset", ViewModeRedBlue, -3},
    {"BalancedRedGreen", ViewModeBalancedRedGreen, 0},
    {"BalancedRedGreenOffset", ViewModeBalancedRedGreen, 3},
    {"BalancedRedBlue", ViewModeBalancedRedBlue, 0},
    {"BalancedRedBlueOffset", ViewModeBalancedRedBlue, -3},
    {"BalancedColored", ViewModeBalancedColored, 0},
    {"BalancedColoredOffset", ViewModeBalancedColored, 3},
};

// Names each test after its case instead of its index, which gives
// Modes/RenderKernelMode.ReportsEveryOutputRow/Interlace for the first.
INSTANTIATE_TEST_SUITE_P(Modes, RenderKernelMode, ::testing::ValuesIn(Modes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Each view is a single colour, so the offset cannot change the expected pixel and any difference
// comes from the balance.
struct BalanceCase {
    int32_t viewMode;
    // The integer part sits above the low 16 bits: 0x10000 is 1, 0x80000 is 8 and 0x320000 is 50.
    int32_t balance;  // 16.16
    int32_t convergence;
    ArgbPixel left, right;  // every pixel of each view
    ArgbPixel want;         // every output pixel
};

// The balance factor is observable only through the balanced kernels' pixels:
// b = Balance / 65536 * 1.5 in modes 7 and 8, * 22 in mode 10.
TEST(RenderBalance, FactorReachesTheBalancedKernels) {
    const ArgbPixel white{255, 255, 255, 255}, black{255, 0, 0, 0};
    // For 0x80000 in mode 7, b is 8 * 1.5 = 12, giving red 255 - 12 = 243 and green 205 - 12 =
    // 193. With b 1.5 the exact 253.5 and 203.5 become 253 and 203, so fractions are dropped. In
    // mode 10 blue falls from 127 at b 0 to 105 at b 22, and is held at 0 for b 176 instead of
    // wrapping round.
    const BalanceCase cases[] = {
        // Both opaque white: red 255 - b, green 205 - b.
        {ViewModeBalancedRedGreen, 0x80000, 0, white, white, {255, 243, 193, 0}},   // b 12
        {ViewModeBalancedRedGreen, 0x320000, 0, white, white, {255, 180, 130, 0}},  // b 75
        {ViewModeBalancedRedGreen, 0x10000, 0, white, white, {255, 253, 203, 0}},   // b 1.5
        {ViewModeBalancedRedGreen, 0, 0, white, white, {255, 255, 205, 0}},
        {ViewModeBalancedRedGreen, 0x320000, 2, white, white, {255, 180, 130, 0}},
        // Both opaque white: 230 - b, 142 - b, 255 - b.
        {ViewModeBalancedRedBlue, 0x80000, 0, white, white, {255, 218, 130, 243}},
        {ViewModeBalancedRedBlue, 0x320000, 0, white, white, {255, 155, 67, 180}},
        {ViewModeBalancedRedBlue, 0x10000, 0, white, white, {255, 228, 140, 253}},
        {ViewModeBalancedRedBlue, 0x80000, -2, white, white, {255, 218, 130, 243}},
        // Left white, right black: D = b.
        {ViewModeBalancedColored, 0x80000, 0, white, black, {255, 255, 28, 0}},      // b 176
        {ViewModeBalancedColored, 0x320000, 0, white, black, {255, 255, 0, 0}},      // b 1100
        {ViewModeBalancedColored, 0x10000, 0, white, black, {255, 147, 115, 105}},   // b 22
        {ViewModeBalancedColored, 0, 0, white, black, {255, 127, 127, 127}},
        {ViewModeBalancedColored, 0x10000, 3, white, black, {255, 147, 115, 105}},
    };
    for (const BalanceCase& c : cases) {
        ScriptedHost host;
        StageScene(host, Scene(c.viewMode).Balance(c.balance).Convergence(c.convergence));
        // The fills come after staging, which provides the layers, and replace their contents with
        // the case's colours.
        host.layers[ParamIndexLeftView]->Fill(c.left);
        host.layers[ParamIndexRightView]->Fill(c.right);
        const std::string what = "mode " + std::to_string(c.viewMode) + ", balance " +
                                 std::to_string(c.balance / 65536.0) + ", offset " + std::to_string(c.convergence);
        ASSERT_EQ(SendRender(host), 0) << what;
        // With uniform views one pixel can speak for the whole output.
        const ArgbPixel got = host.output->Get(5, 2);
        // Compares alpha, red, green and blue together; the message converts them to int because a
        // stream would print byte values as characters.
        EXPECT_EQ(memcmp(&got, &c.want, 4), 0)
            << what << ": got {" << int(got.alpha) << "," << int(got.red) << "," << int(got.green) << ","
            << int(got.blue) << "}";
    }
}

}  // namespace
