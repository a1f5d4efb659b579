// vergiscope render --batch: the pairs a folder holds, each written as a
// render of its own files writes it, the files left out and why, a pair
// that fails reported without stopping the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the tool's batch render on a small folder of stereo inputs and checks its exit code, its
// report and the files it leaves. The fixture writes the same input folder before each test: good
// pairs in several namings and formats, one view without a partner and one pair that cannot be
// decoded. The first test compares each output with a separate single render of the same inputs,
// the second writes into the input folder itself, and the third checks that bad argument
// combinations are refused.
constexpr int32_t W = 16, H = 8;

// Sizes are asserted first because the loop walks a's extent and reads b at the same coordinates.
// A failed ASSERT returns from this helper only, so the caller goes on to its next check.
void ExpectSamePixels(const lumivex::Image& a, const lumivex::Image& b, const std::string& what) {
    ASSERT_EQ(a.width(), b.width()) << what;
    ASSERT_EQ(a.height(), b.height()) << what;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << what << ": pixel " << x << ", " << y;
}

// A side-by-side picture, left half one view and right half the other.
lumivex::Image SideBySide(const lumivex::Image& a, const lumivex::Image& b) {
    // The size comes from a alone, so b must be at least as large. Two 16x8 views give a 32x8
    // picture, with b's column 0 landing in column 16.
    lumivex::Image both(a.width() * 2, a.height());
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x) {
            both.at(x, y) = a.at(x, y);
            both.at(x + a.width(), y) = b.at(x, y);
        }
    return both;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        in = dir + "/in";
        std::filesystem::create_directories(in);
        WritePng(in + "/a_L.png", Gradient(W, H, 10));
        WritePng(in + "/a_R.png", Gradient(W, H, 90));
        // Suffix case, extension case and file format all differ within this pair, yet it must
        // still be matched as d.
        WritePng(in + "/d_l.PNG", Gradient(W, H, 30));
        WriteBytes(in + "/d_r.jpg", EncodeJpeg(Gradient(W, H, 60)));
        WritePng(in + "/c-left.png", Gradient(W, H, 5));
        WritePng(in + "/c-RIGHT.png", Gradient(W, H, 120));
        WriteBytes(in + "/e.jps", EncodeJpeg(SideBySide(Gradient(W, H, 70), Gradient(W, H, 20))));
        WriteBytes(in + "/m.mpo", MakeMpo({EncodeJpeg(Gradient(W, H, 40)), EncodeJpeg(Gradient(W, H, 80))},
                                          {0x20020002u, 0x20002u}, true));
        WritePng(in + "/lone_L.png", Gradient(W, H, 1));
        // The name makes this a proper left view with a partner, so the pair is formed and fails
        // only at decoding. That counts as failed, where lone_L.png counts as skipped.
        WriteBytes(in + "/bad_L.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
        WritePng(in + "/bad_R.png", Gradient(W, H, 2));
    }
    // The tool runs with dir as its folder, so its arguments say "in" and "out" while the tests
    // reach the same files through full paths.
    std::string dir, in;
};

TEST_F(BatchTest, EveryPairWrittenAsADirectRenderWritesIt) {
    // Listed before the run, so the later comparison shows that the batch added no file to the
    // input folder and removed none.
    const std::vector<std::string> inputs = FilesIn(in);
    ToolRun r = RunTool({"render", "--batch", "in", "-o", "out", "--mode", "interlace", "--offset", "2"}, dir);
    // One failed pair is enough for exit code 1, even though the other five were written.
    EXPECT_EQ(r.exitCode, 1) << r;
    // Nothing else in the output folder: no temporary file, nothing for the lone view or the broken pair.
    EXPECT_THAT(FilesIn(dir + "/out"), ElementsAre("a.png", "c.png", "d.png", "e.png", "m.png")) << r;
    EXPECT_EQ(FilesIn(in), inputs);

    struct Direct {
        const char* out;
        std::vector<std::string> inputs;
    } directs[] = {
        {"a.png", {"--left", "in/a_L.png", "--right", "in/a_R.png"}},
        {"c.png", {"--left", "in/c-left.png", "--right", "in/c-RIGHT.png"}},
        {"d.png", {"--left", "in/d_l.PNG", "--right", "in/d_r.jpg"}},
        {"e.png", {"--sbs", "in/e.jps"}},
        {"m.png", {"--mpo", "in/m.mpo"}},
    };
    // The direct renders repeat the batch's mode and offset and go beside the out folder, not into
    // it. Comparing with them, not with the source gradients, keeps JPEG loss in the inputs from
    // mattering.
    for (const Direct& d : directs) {
        std::vector<std::string> args = {"render", "--mode", "interlace", "--offset", "2", "-o",
                                         std::string("direct-") + d.out};
        args.insert(args.end(), d.inputs.begin(), d.inputs.end());
        ToolRun direct = RunTool(args, dir);
        ASSERT_EQ(direct.exitCode, 0) << direct;
        ExpectSamePixels(ReadImage(dir + "/out/" + d.out), ReadImage(dir + "/direct-" + d.out), d.out);
    }

    // The total counts pairs to render, not files: a, bad, c, d, e and m make 6, and lone_L.png is
    // not among them.
    EXPECT_THAT(r.out, HasSubstr("[1/6] a_L.png + a_R.png\n"));
    EXPECT_THAT(r.out, HasSubstr("batch: 5 written, 1 skipped, 1 failed\n"));
    EXPECT_THAT(r.out, HasSubstr("  written: out/e.png (e.jps)\n"));
    EXPECT_THAT(r.out, HasSubstr("  written: out/d.png (d_l.PNG + d_r.jpg)\n"));
    EXPECT_THAT(r.out, HasSubstr("  skipped: lone_L.png: no right view beside it (lone_R or lone-right)\n"));
    EXPECT_THAT(r.out, HasSubstr("  failed: bad_L.png + bad_R.png: cannot decode image: --left in/bad_L.png"));
    // The failure is told twice, in the summary on stdout and as an error line on stderr.
    EXPECT_THAT(r.err, HasSubstr("vergiscope: cannot decode image: --left in/bad_L.png"));
}

// With every pair good the batch ends 0; --batch-format jpg names and
// encodes the outputs; an output that would replace a file of the input
// folder (written into the same folder) is left out and said so.
TEST_F(BatchTest, SameFolderJpegOutputsNeverReplaceAnInput) {
    // Mends the broken pair with JPEG data under a .png name, so the run succeeds only if decoding
    // goes by content and not by extension.
    WriteBytes(in + "/bad_L.png", EncodeJpeg(Gradient(W, H, 3)));
    // This is the very name pair a would be written to with jpg outputs. It also carries no view
    // suffix, so it is reported as a skipped file in its own right.
    WriteBytes(in + "/a.jpg", EncodeJpeg(Gradient(W, H, 3)));
    const std::vector<uint8_t> before = ReadBytes(in + "/a.jpg");
    ToolRun r = RunTool({"render", "--batch", "in", "-o", "in", "--batch-format", "jpg", "-q"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(ReadBytes(in + "/a.jpg"), before);
    EXPECT_THAT(r.out, HasSubstr("  skipped: a_L.png + a_R.png: its output a.jpg would replace a file of the input folder\n"));
    // Written are bad, c, d, e and m; skipped are pair a, a.jpg and lone_L.png. Skips alone leave
    // the exit code at 0.
    EXPECT_THAT(r.out, HasSubstr("batch: 5 written, 3 skipped, 0 failed\n"));
    EXPECT_THAT(r.out, HasSubstr("  skipped: a.jpg: not a view: its name ends in neither _L/_R nor -left/-right\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("[1/")));  // --quiet: no progress, the summary only
    for (const char* name : {"bad.jpg", "c.jpg", "d.jpg", "e.jpg", "m.jpg"}) {
        // The size is asserted before indexing, and FF D8 is the marker every JPEG starts with, so
        // the contents are checked as well as the name.
        const std::vector<uint8_t> bytes = ReadBytes(in + "/" + name);
        ASSERT_GE(bytes.size(), 2u) << name;
        EXPECT_EQ(bytes[0], 0xFF) << name;
        EXPECT_EQ(bytes[1], 0xD8) << name;
    }
}

TEST_F(BatchTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--batch", "in"}, "give the folder to write into with -o OUT_DIR"},
        {{"--batch", "in", "-o", "out", "--left", "in/a_L.png"}, "leave --left out"},
        {{"--batch", "in", "-o", "out", "--frames", "1-2"}, "leave --frames out"},
        {{"--batch", "nowhere", "-o", "out"}, "--batch nowhere: not a folder"},
        {{"--batch", "in", "-o", "in/a_L.png"}, "-o names the folder to write into; this is a file"},
        {{"--batch", "in", "-o", "out", "--batch-format", "tif"}, "the outputs are written as png or jpg"},
        {{"--sbs", "in/e.jps", "--batch-format", "jpg"}, "give --batch IN_DIR too"},
        {{"--batch", "in", "-o", "out", "--mode", "no-such-mode"}, "no-such-mode"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = RunTool(args, dir);
        EXPECT_EQ(r.exitCode, 2) << r;
        EXPECT_THAT(r.err, HasSubstr(c.says)) << r;
        // a.png would be the first pair's output, so its absence shows the arguments were refused
        // before rendering began.
        EXPECT_FALSE(Exists(dir + "/out/a.png")) << r;
    }
}

}  // namespace
}  // namespace tooltest
