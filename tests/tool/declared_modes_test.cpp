// The tool follows the module it loads: the modes, their numbers, the
// separators and the controls' ranges and defaults are what the module
// declared, here a proxy module whose "3D View" popup has an item renamed and
// a separator moved, and whose sliders have other ranges and defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string OtherPopupModule() {
#ifdef _WIN32
    return lumivex::ExecutableDirectory() + "\\OtherPopupVergiscope.lvx";
#else
    return lumivex::ExecutableDirectory() + "/OtherPopupVergiscope.so";
#endif
}

TEST(DeclaredModesTest, ParamsAndHelpFollowTheModule) {
    const std::string dir = TestFolder();
    ToolRun params = RunTool({"--module", OtherPopupModule(), "params"}, dir);
    ASSERT_EQ(params.exitCode, 0) << params;
    ToolRun help = RunTool({"--module", OtherPopupModule(), "render", "--help"}, dir);
    ASSERT_EQ(help.exitCode, 0) << help;
    EXPECT_EQ(help.err, "");
    const char* inParams[] = {
        "default 2, now 2 \"Interlace Upper L Lower R\"; items:\n",
        " 3  \"Red Green Anaglyph\"  red-green-anaglyph\n",
        " 4  (-  (separator)\n",
        " 5  \"Red Blue LR\"  red-blue-lr\n",
        " 9  \"Balanced Colored Red Blue\"  balanced-colored-red-blue\n",
        "valid -64 to 64, slider -60 to 20, default 2, now 2\n",
        "valid 0.0 to 25.0, slider 0.0 to 20.0, default 5.0, now 5.0",
        "0.0 to 25.0 (default 5.0), balanced modes only",
    };
    for (const char* line : inParams) EXPECT_THAT(params.out, HasSubstr(line));
    EXPECT_THAT(params.out, Not(HasSubstr("\"Red Green LR\"")));
    EXPECT_THAT(params.out, Not(HasSubstr("10 ")));
    const char* inHelp[] = {
        "What each \"3D View\" mode of OtherPopupVergiscope.",
        // A mode the tool has no words for is listed without them.
        "   3  \"Red Green Anaglyph\"\n   5  \"Red Blue LR\"\n       left eye's grey in red, right eye's grey in blue",
        "   9  \"Balanced Colored Red Blue\"\n",
        "its number 1 to 9;",
        "default \"Interlace Upper L Lower R\"",
        "\"Convergence Offset\", -64 to 64, in pixels per eye",
        "\"Balance\", a decimal, 0.0 to 25.0 (default 5.0), balanced modes",
    };
    for (const char* words : inHelp) EXPECT_THAT(help.out, HasSubstr(words));
    EXPECT_THAT(help.out, Not(HasSubstr("  10  ")));
    EXPECT_THAT(help.out, Not(HasSubstr("-128 to 128")));

    // A module that cannot be loaded: the help without what it would declare, and why.
    ToolRun none = RunTool({"--module", "nowhere.so", "render", "--help"}, dir);
    ASSERT_EQ(none.exitCode, 0) << none;
    EXPECT_THAT(none.out, HasSubstr("usage: vergiscope render"));
    EXPECT_THAT(none.out, HasSubstr("they are left out here: cannot load the module: nowhere.so: no such file"));
    EXPECT_THAT(none.out, Not(HasSubstr("What each \"3D View\" mode")));
    EXPECT_THAT(none.out, Not(HasSubstr("-128 to 128")));
}

// Each mode is chosen by the name and number the module gave it, renders as
// the real module's item of that name does (with the proxy's default offset,
// 2), and the moved separator is the one refused.
TEST(DeclaredModesTest, ModesAreTheModulesOwn) {
    const std::string dir = TestFolder();
    WritePng(dir + "/L.png", Gradient(8, 4, 1));
    WritePng(dir + "/R.png", Gradient(8, 4, 7));
    ToolRun real = RunTool({"render", "--left", "L.png", "--right", "R.png", "--mode", "Red Green LR", "--offset", "2",
                            "-o", "real.png"},
                           dir);
    ASSERT_EQ(real.exitCode, 0) << real;
    struct Case {
        const char* mode;
        int exitCode;
        const char* err;  // the start of stderr
    };
    const Case cases[] = {
        {"Red Green Anaglyph", 0, ""},
        {"red-green-anaglyph", 0, ""},
        {"3", 0, ""},
        {"4", 2, "vergiscope: render: --mode 4: item 4 of the \"3D View\" menu is a separator"},
        {"Red Green LR", 2, "vergiscope: render: --mode Red Green LR:"},
        {"10", 2, "vergiscope: render: --mode 10: there is no item 10; the items are 1 to 9"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool({"--module", OtherPopupModule(), "render", "--left", "L.png", "--right", "R.png", "--mode",
                             c.mode, "-o", "other.png"},
                            dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.mode << " " << r;
        EXPECT_THAT(r.err, ::testing::StartsWith(c.err)) << c.mode;
        if (c.exitCode == 0) EXPECT_EQ(ReadBytes(dir + "/other.png"), ReadBytes(dir + "/real.png")) << c.mode;
    }
}

}  // namespace
}  // namespace tooltest
