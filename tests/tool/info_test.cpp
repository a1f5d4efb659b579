// vergiscope --help, help for every command, about, params and inspect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/pe_fixture.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command-line tool through RunTool, with an argument list and a working folder, and
// compares its exit code, stdout and stderr with expected text. Larger checks are tables of cases
// walked by a loop, with the case's name streamed into the failure message. Texts are mostly
// matched as substrings, so added output passes while a change of wording or spacing inside a
// phrase fails. The tests share no state: each takes its folder from TestFolder, and files a test
// puts there are named in the arguments relative to it. Exit codes are mostly asserted first,
// since the text of a failed run would only add misleading failures.
TEST(InfoTest, HelpForEveryCommand) {
    std::string dir = TestFolder();
    // The general help is fetched once; the loop below looks up each command in it and then asks
    // for that command's own help.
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
        // The two spaces before the name and the one after it tie the match to a whole entry of
        // the command list, such as "  params ", so a longer word that merely contains the name
        // does not count.
        EXPECT_THAT(top.out, HasSubstr(std::string("  ") + c.command + " ")) << c.command;
        // Three spellings must lead to the same help: "render --help", "help render" and "-h
        // render". The checks below run for each of them.
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.command, "--help"},
                                                     std::vector<std::string>{"help", c.command},
                                                     std::vector<std::string>{"-h", c.command}}) {
            ToolRun r = RunTool(args, dir);
            ASSERT_EQ(r.exitCode, 0) << r;
            EXPECT_THAT(r.out, HasSubstr(std::string("usage: vergiscope ") + c.command)) << c.command;
            for (const char* o : c.options) EXPECT_THAT(r.out, HasSubstr(o)) << c.command << " " << o;
            // This option exists for the tests, which use it to stop a sequence inside a chosen
            // frame; no command's help may list it.
            EXPECT_THAT(r.out, Not(HasSubstr("--debug-interrupt-at")));
            EXPECT_EQ(r.err, "");
        }
    }
}

// The help of render and the params list say what the controls and modes do
// to a picture, in the same words.
TEST(InfoTest, HelpExplainsTheEffect) {
    std::string dir = TestFolder();
    ToolRun help = RunTool({"render", "--help"}, dir);
    ToolRun params = RunTool({"params"}, dir);
    ASSERT_EQ(help.exitCode, 0) << help;
    ASSERT_EQ(params.exitCode, 0) << params;
    // Both wrap their lines; the words are compared with the line breaks taken out.
    auto flat = [](const std::string& text) {
        std::string out;
        // A newline and the spaces that indent the next line become one space, so "moves N" and "
        // right" on two lines compare as "moves N right". Spaces within a line are kept, and a
        // blank line gives two spaces because each newline adds its own.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') {
                out += text[i];
                continue;
            }
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            out += ' ';
        }
        return out;
    };
    const std::string helpText = flat(help.out), paramsText = flat(params.out);
    // Each phrase has to occur in both texts, so rewording one of them in the help alone or in the
    // params list alone fails here. Write new phrases as they read after flattening, with single
    // spaces where a line may wrap.
    const char* both[] = {
        "pixels per eye: the left view moves N right and the right view N left, so the parallax changes by 2N",
        "positive N brings the scene toward the viewer, negative pushes it back",
        "the module scales N by the render scale",
        "0.0 to 50.0 (default 8.0), balanced modes only: higher lifts each eye's channel where the other eye is dark, "
        "which flattens the picture (50 washes it out)",
        "\"LR\": the left eye goes into the first colour named, the right eye into the second",
        "a view left unchosen is replaced by the effect's input layer",
        "with neither view chosen the module draws its turning wireframe cube",
        "\"Stereo Pair\"",
        "left view in the left half, right view in the right half",
        "\"Interlace Upper L Lower R\"",
        "even rows (0, 2, ...) from the left view, odd rows from the right view",
        "left eye's grey in red, right eye's grey in green (up to 205), blue 0",
        "left eye's grey in red, right eye's grey in blue and 0.55 of it in green",
        "left eye in red, right eye in green, each lifted by Balance",
        "left eye in red, right eye in green and blue, each lifted by Balance",
        "the views' average colour, moved toward red where the left eye is brighter and toward blue",
    };
    for (const char* words : both) {
        EXPECT_THAT(helpText, HasSubstr(words)) << "render --help";
        EXPECT_THAT(paramsText, HasSubstr(words)) << "params";
    }
    EXPECT_THAT(helpText, HasSubstr("input layer and both views are resampled to NUM/DEN of their size with the "
                                    "host's scaled copy, the module is told the render scale, and the output has the "
                                    "scaled size"));
    EXPECT_THAT(helpText, HasSubstr("a fraction such as 24000/1001"));
    // The range the help gives is the one the module declares.
    EXPECT_THAT(params.out, HasSubstr("valid 0.0 to 50.0, slider 0.0 to 20.0, default 8.0"));
    EXPECT_THAT(params.out, HasSubstr("valid -128 to 128,"));
    EXPECT_THAT(helpText, HasSubstr("\"Convergence Offset\", -128 to 128, in pixels per eye"));
    // Lines fit a terminal.
    for (const std::string* text : {&help.out, &params.out}) {
        // Goes through the text line by line; the length excludes the newline and counts bytes,
        // not characters.
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            // A last line without a newline is measured too: its end becomes the size of the text,
            // and the step past it then ends the loop.
            if (end == std::string::npos) end = text->size();
            EXPECT_LE(end - start, 120u) << text->substr(start, end - start);
            start = end + 1;
        }
    }
}

TEST(InfoTest, About) {
    ToolRun r = RunTool({"about"}, TestFolder());
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("Vergiscope, v1.0\n\n"));
    EXPECT_THAT(r.out, HasSubstr("Composite two layers for stereoscopic viewing."));
    // A carriage return anywhere in the output fails, so the about text has to come out with plain
    // newlines.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST(InfoTest, ParamsAsTheHostBuiltThem) {
    std::string dir = TestFolder();
    ToolRun r = RunTool({"params"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    // These lines show the state without --mode: Stereo Pair is mode 1, which leaves both sliders
    // disabled. The stored limit follows from the 16.16 format, a value times 65536: 50.0 * 65536
    // = 3276800.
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
        // The argument as typed, which need not be the name that the tool prints back.
        const char* mode;
        const char* shown;
        // True means that the control is enabled in this mode.
        bool offset, balance;
    };
    // A mode may be given by its short name, its full name, its number or in other letter case;
    // "balanced-red-blue" and "8" reach the same one. Red Blue LR is mode 5, so it has the offset
    // (5 is at least 2) but not the balance (5 is below 7). Number 9 is a separator that is still
    // accepted, and it follows the same thresholds.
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
        // Enabled is read from the absence of the DISABLED mark. The rows that expect false need
        // the mark to be present, so a change in how it is printed cannot pass for an enabled
        // control.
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

// The tool's version and the module's, read from the module file.
TEST(InfoTest, Versions) {
    ToolRun r = RunTool({"--version"}, TestFolder());
    ASSERT_EQ(r.exitCode, 0) << r;
    // Matching from the start fixes the order: the tool's own version first, then the module's
    // lines.
    EXPECT_THAT(r.out, ::testing::StartsWith("vergiscope 6.0.96\nmodule "));
    // The module's version number, its about text's version and its version block, a line each.
    EXPECT_THAT(r.out, HasSubstr("\n  version number 0x80e00 (527872), from its registration properties\n"
                                 "  about version 1.0, from its about text\n"));
#ifdef _WIN32
    // The tool ships with the product version of the module's version block.
    EXPECT_THAT(r.out, HasSubstr("Vergiscope.lvx\n"));
    // The product version is the tool's 6.0.96 with a fourth part of 0, while the file version is
    // numbered separately. Raising the tool's version means changing both this line and the first
    // check.
    EXPECT_THAT(r.out, HasSubstr("\n  version block: file version 1.0.96.0, product version 6.0.96.0\n"));
#else
    EXPECT_THAT(r.out, HasSubstr("Vergiscope.so\n"));
    EXPECT_THAT(r.out, HasSubstr("\n  version block: none (a Linux module carries none)\n"));
#endif
    EXPECT_EQ(r.err, "");
    // Combining --version with a command is a usage error, exit code 2, unlike the unreadable
    // module below, which gives 1.
    r = RunTool({"--version", "about"}, TestFolder());
    EXPECT_EQ(r.exitCode, 2) << r;
    r = RunTool({"--module", "nowhere.lvx", "--version"}, TestFolder());
    EXPECT_EQ(r.exitCode, 1) << r;
    // The tool's version does not depend on the module, so it is still printed when the module
    // file is missing; only the module's part turns into an error on stderr.
    EXPECT_THAT(r.out, ::testing::StartsWith("vergiscope 6.0.96\n"));
    EXPECT_THAT(r.err, ::testing::StartsWith("vergiscope: cannot read the module's version: nowhere.lvx: no such file"));
}

// Either kind of module file is read from the file on either platform; a file
// that is neither is named for what it is.
TEST(InfoTest, InspectEitherKindOfModule) {
    const std::string dir = TestFolder();
    registration_test::PeFixture pe;
    pe.fileVersion[3] = 7;
    WriteBytes(dir + "/Other.lvx", registration_test::BuildPe(pe));
    // A real image and a short text: neither is a module, and the error has to say which kind of
    // file each one is.
    WritePng(dir + "/photo.png", Gradient(4, 4, 1));
    WriteBytes(dir + "/notes.txt", {'h', 'i', '\n'});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> out;  // each somewhere in stdout
        std::string err;               // the start of stderr
    };
    // The rows for the Windows module are compiled only off Windows, where the file can be read
    // but not loaded. That is why --version still exits with 0 there and explains the missing
    // about version in its place.
    const Case cases[] = {
#ifndef _WIN32
        // A Windows module read on Linux: its resource directory from the file.
        {{"inspect", "Other.lvx"}, 0,
         {"Other.lvx: an effect \"Vergiscope\" in \"Channel\", entry point \"main\", version 0x80e00\n",
          "registration properties: 258 bytes", "file version 1.0.96.7, product version 6.0.96.0 (its version block)\n",
          "exports: main (ordinal 1)\n"},
         ""},
        // Its about version needs it loaded, which a Windows module cannot be here.
        {{"--module", "Other.lvx", "--version"}, 0,
         {"module Other.lvx\n  version number 0x80e00 (527872), from its registration properties\n",
          "\n  about version not shown: cannot load the module: Other.lvx: ",
          "\n  version block: file version 1.0.96.7, product version 6.0.96.0\n"},
         ""},
#endif
        {{"inspect", "photo.png"}, 1, {},
         "vergiscope: not a module the host would load: photo.png: photo.png is not a module file (neither ELF nor "
         "PE): it is a PNG image\n"},
        {{"inspect", "notes.txt"}, 1, {}, "vergiscope: not a module the host would load: notes.txt: notes.txt is not a "
                                          "module file (neither ELF nor PE): it is text\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.args, dir);
        // The second argument labels the failures, so every row needs at least two arguments.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << r;
        for (const std::string& line : c.out) EXPECT_THAT(r.out, HasSubstr(line)) << c.args[1];
        EXPECT_THAT(r.err, ::testing::StartsWith(c.err)) << c.args[1];
    }
}

TEST(InfoTest, DemoWritesEveryModeAndTheSheet) {
    std::string dir = TestFolder();
    ToolRun r = RunTool({"demo", "out", "--size", "40x30"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    // The number in a file name is the mode's number. Modes 3 and 9 are separators in the mode
    // list, so no picture is expected for them.
    for (const char* name : {"left.png", "right.png", "01-stereo-pair.png", "02-interlace-upper-l-lower-r.png",
                             "04-red-green-lr.png", "05-red-blue-lr.png", "07-balanced-red-green-lr.png",
                             "08-balanced-red-blue-lr.png", "10-balanced-colored-red-blue.png", "preview.png"})
        EXPECT_EQ(ReadImage(dir + "/out/" + name).width(), 40) << name;
    // Only lower bounds are checked: wider than five 40-pixel pictures (200) and taller than two
    // 30-pixel ones (60). The exact layout of the sheet is left open.
    lumivex::Image sheet = ReadImage(dir + "/out/contact-sheet.png");
    EXPECT_GT(sheet.width(), 5 * 40);
    EXPECT_GT(sheet.height(), 2 * 30);
}

}  // namespace
}  // namespace tooltest
