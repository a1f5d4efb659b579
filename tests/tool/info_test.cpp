// vergiscope --help, help for every command, about, params and inspect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(InfoTest, HelpForEveryCommand) {
    std::string dir = TestFolder();
    ToolRun top = RunTool({"--help"}, dir);
    ASSERT_EQ(top.exitCode, 0) << top;
    struct Case {
        const char* command;
        std::vector<const char*> options;
    };
    const Case cases[] = {
        {"render", {"--left", "--right", "--sbs", "--cross", "--mpo", "--input", "--no-left", "--no-right", "--mode",
                    "--offset", "--swap", "--balance", "--scale", "--time", "--frames", "--fps", "-o, --output",
                    "--quality", "--module", "--trace"}},
        {"preview", {"--size", "--time", "--times", "-o, --output"}},
        {"demo", {"--size"}},
        {"params", {"--mode"}},
        {"about", {"--module"}},
        {"inspect", {"--module"}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(top.out, HasSubstr(std::string("  ") + c.command + " ")) << c.command;
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.command, "--help"},
                                                     std::vector<std::string>{"help", c.command},
                                                     std::vector<std::string>{"-h", c.command}}) {
            ToolRun r = RunTool(args, dir);
            ASSERT_EQ(r.exitCode, 0) << r;
            EXPECT_THAT(r.out, HasSubstr(std::string("usage: vergiscope ") + c.command)) << c.command;
            for (const char* o : c.options) EXPECT_THAT(r.out, HasSubstr(o)) << c.command << " " << o;
            EXPECT_THAT(r.out, Not(HasSubstr("--debug-interrupt-at")));
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(InfoTest, About) {
    ToolRun r = RunTool({"about"}, TestFolder());
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("Vergiscope, v1.0\n\n"));
    EXPECT_THAT(r.out, HasSubstr("Composite two layers for stereoscopic viewing."));
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST(InfoTest, ParamsAsTheHostBuiltThem) {
    std::string dir = TestFolder();
    ToolRun r = RunTool({"params"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    for (const char* line : {"3  \"Convergence Offset\"  slider  (--offset)  DISABLED\n",
                             "valid -128 to 128, slider -60 to 20, default 0, now 0\n",
                             "4  \" \" labelled \"Swap Left-Right\"  checkbox  (--swap)\n",
                             "default 1, now 1 \"Stereo Pair\"; items:\n", " 3  (-  (separator)\n",
                             "10  \"Balanced Colored Red Blue\"  balanced-colored-red-blue\n",
                             "6  \"Balance\"  fixed-point slider  (--balance)  DISABLED\n",
                             "valid 0.0 to 50.0, slider 0.0 to 20.0, default 8.0, now 8.0 (16.16, stored 0 to 3276800), 1 decimal\n"})
        EXPECT_THAT(r.out, HasSubstr(line));

    // Supervision by mode: the offset is enabled from mode 2, the balance from mode 7.
    struct Case {
        const char* mode;
        const char* shown;
        bool offset, balance;
    };
    const Case cases[] = {
        {"stereo-pair", "Stereo Pair", false, false},
        {"Interlace Upper L Lower R", "Interlace Upper L Lower R", true, false},
        {"red-blue", "Red Blue LR", true, false},
        {"balanced-red-blue", "Balanced Red Blue LR", true, true},
        {"8", "Balanced Red Blue LR", true, true},
        {"BALANCED COLORED RED BLUE", "Balanced Colored Red Blue", true, true},
        {"9", "(-", true, true},
    };
    for (const Case& c : cases) {
        r = RunTool({"params", "--mode", c.mode}, dir);
        ASSERT_EQ(r.exitCode, 0) << c.mode << " " << r;
        EXPECT_THAT(r.out, HasSubstr(std::string("\"3D View\" = \"") + c.shown + "\"")) << c.mode;
        EXPECT_EQ(r.out.find("(--offset)  DISABLED") == std::string::npos, c.offset) << c.mode;
        EXPECT_EQ(r.out.find("(--balance)  DISABLED") == std::string::npos, c.balance) << c.mode;
    }
}

TEST(InfoTest, InspectTheModule) {
    ToolRun r = RunTool({"inspect"}, TestFolder());
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("an effect \"Vergiscope\" in \"Channel\", entry point \"main\", version 0x80e00\n"));
    EXPECT_THAT(r.out, HasSubstr("registration properties: 258 bytes"));
    EXPECT_THAT(r.out, HasSubstr("exports: main"));
}

TEST(InfoTest, DemoWritesEveryModeAndTheSheet) {
    std::string dir = TestFolder();
    ToolRun r = RunTool({"demo", "out", "--size", "40x30"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    for (const char* name : {"left.png", "right.png", "01-stereo-pair.png", "02-interlace-upper-l-lower-r.png",
                             "04-red-green-lr.png", "05-red-blue-lr.png", "07-balanced-red-green-lr.png",
                             "08-balanced-red-blue-lr.png", "10-balanced-colored-red-blue.png", "preview.png"})
        EXPECT_EQ(ReadImage(dir + "/out/" + name).width(), 40) << name;
    lumivex::Image sheet = ReadImage(dir + "/out/contact-sheet.png");
    EXPECT_GT(sheet.width(), 5 * 40);
    EXPECT_GT(sheet.height(), 2 * 30);
}

}  // namespace
}  // namespace tooltest
