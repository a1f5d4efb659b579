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
    const char* name;
    int32_t viewMode;
    int32_t convergence;  // 0: the plain kernel; otherwise the offset one
};

void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class RenderKernelMode : public ::testing::TestWithParam<ModeCase> {};

constexpr Size Output{8, 5};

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

INSTANTIATE_TEST_SUITE_P(Modes, RenderKernelMode, ::testing::ValuesIn(Modes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
