// vergiscope's failures: one line "vergiscope: what: which: why" on stderr, the
// exit code (2 for usage, 1 for files, the module or the host), and no partial
// file under an output name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "host/module_loader.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        WritePng(dir + "/L.png", Gradient(8, 4, 1));
        WritePng(dir + "/R.png", Gradient(8, 4, 2));
        WriteBytes(dir + "/notes.png", {'h', 'e', 'l', 'l', 'o', '\n'});
        // A grey PNG whose header says 20000 x 20000: 1.6 GB as module pixels.
        WriteBytes(dir + "/huge.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 0, 0, 0, 0, 0, 0, 0, 0});
        // One row wider than a 16-bit rectangle holds.
        WritePng(dir + "/wide.png", Flat(32768, 1, lumivex::Argb(255, 1, 2, 3)));
        WriteBytes(dir + "/one.mpo", MakeMpo({EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 9, 9, 9)))}, {0x20020002u}, true));
        WriteBytes(dir + "/plain.jpg", EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 9, 9, 9))));
        // Two images, the second's offset 2^32 - 10 from the MP header at byte 10
        // and its size that of the first: in 32 bits it would come round to
        // byte 0 and stand for the first image.
        std::vector<uint8_t> wrapped = MakeMpo({EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 9, 9, 9))),
                                                EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 1, 1, 1)))},
                                               {0x20020002u, 0x00020002u}, true);
        const size_t secondOffset = 10 + 50 + 16 + 8;  // MP header, its IFD, entry 1, attribute and size
        for (size_t i = 0; i < 4; ++i) {
            wrapped[secondOffset + i] = static_cast<uint8_t>(0xFFFFFFF6u >> (8 * i));
            wrapped[secondOffset - 4 + i] = wrapped[secondOffset - 16 - 4 + i];
        }
        // Damaged indexes in files that hold the first image alone: no
        // second image is found by its markers either.
        wrapped.resize(MpEntryField(wrapped, 0, 4));
        WriteBytes(dir + "/wrapped.mpo", wrapped);
        // The second image's entry points at a JPEG inside the first: a
        // thumbnail in one of its segments.
        const std::vector<uint8_t> thumbnail = EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 1, 1, 1)));
        std::vector<uint8_t> inside =
            MakeMpo({WithApp1(EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 9, 9, 9))), thumbnail),
                     EncodeJpeg(Flat(8, 8, lumivex::Argb(255, 5, 5, 5)))},
                    {0x20020002u, 0x00020002u}, true);
        const size_t at = static_cast<size_t>(
            std::search(inside.begin(), inside.end(), thumbnail.begin(), thumbnail.end()) - inside.begin());
        SetMpEntry(&inside, 1, static_cast<uint32_t>(thumbnail.size()), static_cast<uint32_t>(at - MpHeaderAt));
        inside.resize(MpEntryField(inside, 0, 4));
        WriteBytes(dir + "/inside.mpo", inside);
        WritePng(dir + "/thin.png", Gradient(1, 4, 1));
    }
    // MakeMpo's layout, little-endian: the MP header after SOI, the APP2
    // marker and length and "MPF\0"; its entries 50 bytes into it, 16 each
    // (attribute, size, offset from the MP header, two numbers).
    static constexpr size_t MpHeaderAt = 10;
    static size_t MpEntryAt(size_t image, size_t field) { return MpHeaderAt + 50 + 16 * image + field; }
    static uint32_t MpEntryField(const std::vector<uint8_t>& mpo, size_t image, size_t field) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= uint32_t(mpo[MpEntryAt(image, field) + i]) << (8 * i);
        return v;
    }
    static void SetMpEntry(std::vector<uint8_t>* mpo, size_t image, uint32_t size, uint32_t offset) {
        for (size_t i = 0; i < 4; ++i) {
            (*mpo)[MpEntryAt(image, 4) + i] = static_cast<uint8_t>(size >> (8 * i));
            (*mpo)[MpEntryAt(image, 8) + i] = static_cast<uint8_t>(offset >> (8 * i));
        }
    }
    std::string dir;
};

TEST_F(ErrorsTest, MessagesAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // the start of the first line after "vergiscope: "
        std::string also;     // further text somewhere in stderr
    };
    const std::vector<std::string> pair{"render", "--left", "L.png", "--right", "R.png"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = pair;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {{"render", "--left", "missing.png", "--right", "R.png"}, 1, "cannot read image: --left missing.png: ", ""},
        {{"render", "--left", "L.png", "--right", "notes.png"}, 1, "cannot decode image: --right notes.png: ", ""},
        {{"render", "--left", "huge.png", "--right", "R.png"}, 1, "image too large: --left huge.png: 20000x20000",
         "1073741824"},
        // The views are decoded at once, but when both fail the left view's failure is the one told.
        {{"render", "--left", "notes.png", "--right", "missing.png"}, 1, "cannot decode image: --left notes.png: ", ""},
        {{"render", "--left", "missing.png", "--right", "huge.png"}, 1, "cannot read image: --left missing.png: ", ""},
        {{"render", "--left", "huge.png", "--right", "notes.png"}, 1, "image too large: --left huge.png: 20000x20000",
         ""},
        {{"render", "--left", "wide.png", "--right", "R.png", "-o", "o.png"}, 1,
         "image too large for \"Stereo Pair\": the left view (--left wide.png): 32768x1", "32767"},
        {{"render", "--mpo", "one.mpo"}, 1, "not a stereo MPO file: --mpo one.mpo: its MP index lists 1 image",
         "a stereo pair needs two"},
        {{"render", "--mpo", "wrapped.mpo"}, 1,
         "not a stereo MPO file: --mpo wrapped.mpo: the MP index is damaged: image 2 of the MP index", "lies outside the file"},
        {{"render", "--mpo", "wrapped.mpo"}, 1, "not a stereo MPO file: ",
         "; no second JPEG image follows the first (bytes 0 to "},
        {{"render", "--mpo", "plain.jpg"}, 1, "not a stereo MPO file: --mpo plain.jpg: ", "no APP2 \"MPF\" segment"},
        {{"render", "--mpo", "inside.mpo"}, 1,
         "not a stereo MPO file: --mpo inside.mpo: the MP index is damaged: image 2 (at byte ",
         "starts inside image 1 (bytes 0 to "},
        {{"render", "--mpo", "inside.mpo"}, 1, "not a stereo MPO file: ", "; no second JPEG image follows the first"},
        // The error alone, without the odd width's warning before it.
        {{"render", "--sbs", "thin.png"}, 1, "cannot split a side-by-side image: --sbs thin.png: it is only 1 pixel wide",
         ""},
        {with({"--mode", "anaglyph"}), 2, "render: --mode anaglyph: no such mode", "\"Balanced Red Blue LR\""},
        // A near miss is answered with what was meant.
        {with({"--mode", "red-bleu"}), 2, "render: --mode red-bleu: no such mode; did you mean red-blue?", ""},
        {with({"--mode", "balanced-colourd"}), 2,
         "render: --mode balanced-colourd: no such mode; did you mean balanced-colored?", ""},
        {with({"--mode", "(-"}), 2, "render: --mode (-: a separator is not a mode", ""},
        {with({"--mode", "11"}), 2, "render: --mode 11: there is no item 11; the items are 1 to 10", ""},
        // A host's menu cannot choose a separator, so the tool does not send one.
        {with({"--mode", "3"}), 2,
         "render: --mode 3: item 3 of the \"3D View\" menu is a separator, which a host's menu cannot choose; "
         "choose a mode", "\"Red Blue LR\""},
        {with({"--mode", "9"}), 2, "render: --mode 9: item 9 of the \"3D View\" menu is a separator", ""},
        // One view alone is refused unless the other is left unchosen in so many words.
        {{"render", "--left", "L.png", "--mode", "red-blue"}, 2,
         "render: --left L.png: only one view is given; give the other with --right FILE, or --no-right to let the "
         "input layer stand in for it", ""},
        {{"render", "--right", "R.png", "--input", "L.png"}, 2,
         "render: --right R.png: only one view is given; give the other with --left FILE, or --no-left", ""},
        {{"render", "--left", "L.png", "--no-left"}, 2, "render: --left L.png: only one view is given", ""},
        {with({"--fps", "23.976"}), 2,
         "render: --fps 23.976: 23.976 is not a whole number; give it as a fraction such as 24000/1001", ""},
        {with({"--fps", "29.97"}), 2, "render: --fps 29.97: 29.97 is not a whole number; give it as a fraction such as 30000/1001", ""},
        {with({"--fps", "12.5"}), 2, "render: --fps 12.5: 12.5 is not a whole number; give it as a fraction such as 25/2", ""},
        {with({"--fps", "0"}), 2, "render: --fps 0: frames per second are at least 1", ""},
        {with({"--fps", "24000/0"}), 2, "render: --fps 24000/0: NUM and DEN are each at least 1", ""},
        {with({"--fps", "fast"}), 2, "render: --fps fast: give frames per second as a whole number or a fraction", ""},
        {with({"--fps", "3000000000/1001"}), 2, "render: --fps 3000000000/1001: outside the 32-bit range", ""},
        {with({"--fps", "24", "--time-step", "2"}), 2, "render: --fps: --fps NUM/DEN stands for --time-scale NUM --time-step DEN", ""},
        {with({"--scale", "2/1"}), 2, "render: --scale 2/1: a host renders at full scale (1/1) or below it", ""},
        {with({"--mode", "balanced"}), 2, "render: --mode balanced: ambiguous: it could be \"Balanced Red Green LR\", \"Balanced Red Blue LR\" or \"Balanced Colored Red Blue\"", ""},
        {with({"--offset", "129"}), 2, "render: --offset 129: \"Convergence Offset\": 129 is outside the valid range -128 to 128", ""},
        {with({"--offset", "99999999999"}), 2, "render: --offset 99999999999: \"Convergence Offset\": outside the valid range -128 to 128", ""},
        {with({"--offset", "1.5"}), 2, "render: --offset 1.5: not a whole number", ""},
        {with({"--balance", "50.1"}), 2, "render: --balance 50.1: \"Balance\": 50.1 ", "valid range 0.0 to 50.0"},
        {with({"--balance", "-1"}), 2, "render: --balance -1: \"Balance\": -1.0 ", "valid range 0.0 to 50.0"},
        {with({"--balance", "eight"}), 2, "render: --balance eight: not a decimal number", ""},
        {with({"--scale", "1/0"}), 2, "render: --scale 1/0: ", ""},
        {with({"--scale", "half"}), 2, "render: --scale half: give the render scale as NUM/DEN", ""},
        {with({"-o", "out.bmp"}), 2, "render: -o out.bmp: the output is written as PNG (.png) or JPEG", ""},
        {with({"--frobnicate"}), 2, "render: --frobnicate: unknown option", "vergiscope render --help"},
        {with({"--ofset", "4"}), 2, "render: --ofset: unknown option; did you mean --offset?", ""},
        {with({"--modes", "4"}), 2, "render: --modes: unknown option; did you mean --mode?", ""},
        {with({"--left", "L.png"}), 2, "render: --left: given twice", ""},
        {with({"--mode"}), 2, "render: --mode: needs a value", ""},
        {with({"--cross"}), 2, "render: --cross: only a side-by-side file", ""},
        {with({"--sbs", "L.png"}), 2, "render: --sbs: give the views either as one side-by-side file", ""},
        {{"render", "--left", "pair.jps", "--right", "R.png"}, 2, "render: --left pair.jps: a .jps file holds both views", ""},
        {{"render"}, 2, "render: nothing to render", ""},
        {{"frobnicate"}, 2, "usage: frobnicate: unknown command", ""},
        {{}, 2, "usage: no command given", ""},
        {{"--module", "nowhere.so", "about"}, 1, "cannot load the module: nowhere.so: no such file", ""},
        {{"--module", "notes.png", "about"}, 1, "cannot load the module: notes.png: ", ""},
        {{"inspect", "notes.png"}, 1, "not a module the host would load: notes.png: ", ""},
        {{"preview", "--size", "0x10"}, 2, "preview: --size 0x10: width and height are at least 1", ""},
        {{"preview", "--size", "40000x40000"}, 2, "preview: --size 40000x40000: ", "1 GiB"},
        {{"preview", "--times", "5-1"}, 2, "preview: --times 5-1: the last (1) comes before the first (5)", ""},
        {{"preview", "--times", "0-64", "-o", "one.png"}, 2, "preview: -o one.png: several times need a name", ""},
        {{"preview", "--times", "0-3:2147483648", "-o", "t_%d.png"}, 2,
         "preview: --times 0-3:2147483648: the step after ':' is 1 to 2147483647", ""},
        {{"preview", "--times", "100-200:9223372036854775799", "-o", "t_%d.png"}, 2,
         "preview: --times 100-200:9223372036854775799: the step after ':' is 1 to 2147483647", ""},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << label;
        EXPECT_THAT(r.err, HasSubstr(c.also)) << label;
        EXPECT_EQ(r.out, "") << label;
    }
}

// The same wide image is fine in a mode that does not place rectangles.
TEST_F(ErrorsTest, WideImageOutsideStereoPair) {
    // The table refuses this pair without --mode, as Stereo Pair; only the mode makes the
    // difference here.
    ToolRun r = RunTool({"render", "--left", "wide.png", "--right", "R.png", "--mode", "interlace", "-o", "o.png"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r;
    // The output takes the left view's full width, neither cut to 32767 nor reduced to the 8 of
    // R.png.
    EXPECT_EQ(ReadImage(dir + "/o.png").width(), 32768);
}

// A failed write or a stopped render leaves the old file as it was and no
// temporary file behind.
TEST_F(ErrorsTest, NothingPartialIsLeft) {
    WriteBytes(dir + "/keep.png", {'o', 'l', 'd'});
    ToolRun r = RunTool({"render", "--left", "L.png", "--right", "R.png", "--mode", "2", "-o", "keep.png",
                         "--debug-interrupt-at", "0:1"},
                        dir);
    EXPECT_EQ(r.exitCode, 130) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: stopped by Ctrl-C: keep.png: after 2 of 4 rows; nothing was written"));
    EXPECT_EQ(ReadBytes(dir + "/keep.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    r = RunTool({"render", "--left", "L.png", "--right", "R.png", "-o", "no/such/folder/out.png"}, dir);
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: cannot write image: -o no/such/folder/out.png: "));

    r = RunTool({"render", "--left", "L.png", "--right", "R.png", "-o", "keep.png"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(ReadImage(dir + "/keep.png").width(), 8);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"L.png", "R.png", "huge.png", "inside.mpo", "keep.png",
                                                      "notes.png", "one.mpo", "plain.jpg", "thin.png",
                                                      "wide.png", "wrapped.mpo"}));
}

}  // namespace
}  // namespace tooltest

namespace tooltest {
namespace {

// What the host finds wrong in a module is printed, one host error a line, and
// the command fails with exit code 1.
TEST_F(ErrorsTest, HostErrorsFail) {
#ifdef _WIN32
    // A full path, because the tool is run against the test's folder and not the one holding the
    // executables. The faulty module looks for the real one beside itself, so both must be built
    // into the same folder.
    const std::string faulty = lumivex::ExecutableDirectory() + "\\FaultyVergiscope.lvx";
#else
    const std::string faulty = lumivex::ExecutableDirectory() + "/FaultyVergiscope.so";
#endif
    // The render itself returns success; the faulty module then makes a 2 x 2 buffer and drops it.
    // Exit code 1 can therefore come only from the host's check after the command.
    ToolRun r = RunTool({"--module", faulty, "render", "--left", "L.png", "--right", "R.png", "-o", "o.png"}, dir);
    EXPECT_EQ(r.exitCode, 1) << r;
    // The text ends at "buffer #" so that the buffer's number, which depends on how many were made
    // before, is not fixed by the test.
    EXPECT_THAT(r.err, StartsWith("vergiscope: the host found faults in the module: render of o.png: 1 host error\n"
                                  "  host error: CmdRender: leak: buffer #"));
    // The picture was complete, yet it must not appear: the host's findings have to be consulted
    // before the output gets its name.
    EXPECT_FALSE(Exists(dir + "/o.png"));
}

}  // namespace
}  // namespace tooltest
