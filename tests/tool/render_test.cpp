// vergiscope render end to end: each way of giving the views, the controls,
// and the pixels of the interlace and stereo-pair modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

constexpr int32_t W = 16, H = 8;

// Interlace with no offset: even rows from the left source, odd rows from the right.
void ExpectInterlaced(const lumivex::Image& out, const lumivex::Image& left, const lumivex::Image& right) {
    ASSERT_EQ(out.width(), left.width());
    ASSERT_EQ(out.height(), left.height());
    for (int32_t y = 0; y < out.height(); ++y)
        for (int32_t x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.at(x, y), (y % 2 == 0 ? left : right).at(x, y)) << "pixel " << x << ", " << y;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        WritePng(dir + "/L.png", left);
        WritePng(dir + "/R.png", right);
    }
    ToolRun Run(const std::vector<std::string>& args) { return RunTool(args, dir); }
    std::string dir;
    lumivex::Image left = Gradient(W, H, 10);
    lumivex::Image right = Gradient(W, H, 90);
};

TEST_F(RenderTest, SeparateFilesInterlace) {
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("wrote out.png  (Interlace Upper L Lower R, 16x8)"));
    ExpectInterlaced(ReadImage(dir + "/out.png"), left, right);
}

// The controls reach the module: the swap exchanges the eyes, the offset moves
// the left view right and the right view left, and the render scale shrinks it.
TEST_F(RenderTest, ControlsReachTheModule) {
    struct Case {
        std::vector<std::string> controls;
        bool swapped;
        int32_t offset;
    };
    const Case cases[] = {
        {{"--swap"}, true, 0},
        {{"--offset", "3"}, false, 3},
        {{"--offset", "-2"}, false, -2},
        {{"--offset", "5", "--scale", "1/2"}, false, 2},
        {{"--offset", "1", "--scale", "1/2"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "--left", "L.png", "--right", "R.png", "--mode", "2", "-o", "out.png"};
        args.insert(args.end(), c.controls.begin(), c.controls.end());
        ToolRun r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r;
        lumivex::Image out = ReadImage(dir + "/out.png");
        const lumivex::Image& even = c.swapped ? right : left;
        const lumivex::Image& odd = c.swapped ? left : right;
        auto clamp = [](int32_t x) { return x < 0 ? 0 : x >= W ? W - 1 : x; };
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                ArgbPixel want = y % 2 == 0 ? even.at(clamp(x - c.offset), y) : odd.at(clamp(x + c.offset), y);
                ASSERT_EQ(out.at(x, y), want) << c.controls[0] << " at " << x << ", " << y;
            }
    }
}

// "Stereo Pair": the host's scaled copy puts each view into its half.
TEST_F(RenderTest, StereoPairHalves) {
    const ArgbPixel red = lumivex::Argb(255, 220, 30, 30), blue = lumivex::Argb(255, 30, 30, 220);
    WritePng(dir + "/red.png", Flat(W, H, red));
    WritePng(dir + "/blue.png", Flat(W, H, blue));
    ToolRun r = Run({"render", "--left", "red.png", "--right", "blue.png", "-o", "pair.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("(Stereo Pair, 16x8)"));
    lumivex::Image out = ReadImage(dir + "/pair.png");
    EXPECT_TRUE(NearColour(out, 0, 0, W / 2, H, red, 1));
    EXPECT_TRUE(NearColour(out, W / 2, 0, W, H, blue, 1));
}

// One side-by-side file: left half the left eye, or with --cross (and for a
// .jps file) the right eye.
TEST_F(RenderTest, SideBySide) {
    lumivex::Image parallel(2 * W, H), crossed(2 * W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            parallel.set(x, y, left.at(x, y));
            parallel.set(W + x, y, right.at(x, y));
            crossed.set(x, y, right.at(x, y));
            crossed.set(W + x, y, left.at(x, y));
        }
    WritePng(dir + "/parallel.png", parallel);
    WritePng(dir + "/crossed.png", crossed);
    for (auto args : {std::vector<std::string>{"--sbs", "parallel.png"},
                      std::vector<std::string>{"--sbs", "crossed.png", "--cross"}}) {
        args.insert(args.begin(), "render");
        for (const char* a : {"--mode", "interlace", "-o", "out.png"}) args.push_back(a);
        ToolRun r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r;
        ExpectInterlaced(ReadImage(dir + "/out.png"), left, right);
    }
}

TEST_F(RenderTest, JpsIsCrossEyed) {
    const ArgbPixel red = lumivex::Argb(255, 200, 40, 40), blue = lumivex::Argb(255, 40, 40, 200);
    lumivex::Image crossed(2 * W, H);
    crossed.generate([&](int32_t x, int32_t) { return x < W ? blue : red; });  // right eye first
    WriteBytes(dir + "/pair.jps", EncodeJpeg(crossed));
    ToolRun r = Run({"render", "--sbs", "pair.jps", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    lumivex::Image out = ReadImage(dir + "/out.png");
    ASSERT_EQ(out.width(), W);
    for (int32_t y = 0; y < H; ++y)
        EXPECT_TRUE(NearColour(out, 0, y, W, y + 1, y % 2 == 0 ? red : blue, 8)) << "row " << y;
}

// An MPO made of two JPEGs with an MP index, in either byte order; the views
// are the disparity images the index lists.
TEST_F(RenderTest, MpoThroughItsIndex) {
    const ArgbPixel red = lumivex::Argb(255, 200, 40, 40), blue = lumivex::Argb(255, 40, 40, 200);
    for (bool little : {true, false}) {
        std::vector<uint8_t> mpo = MakeMpo({EncodeJpeg(Flat(W, H, red)), EncodeJpeg(Flat(W, H, blue))},
                                           {0x20020002u, 0x00020002u}, little);
        WriteBytes(dir + "/pair.mpo", mpo);
        ToolRun r = Run({"render", "--mpo", "pair.mpo", "--mode", "interlace", "-o", "out.png"});
        ASSERT_EQ(r.exitCode, 0) << (little ? "II " : "MM ") << r;
        lumivex::Image out = ReadImage(dir + "/out.png");
        ASSERT_EQ(out.width(), W);
        for (int32_t y = 0; y < H; ++y)
            EXPECT_TRUE(NearColour(out, 0, y, W, y + 1, y % 2 == 0 ? red : blue, 8)) << "row " << y;
    }
}

// The MP index, not the order of the files, says which images are the views:
// a thumbnail listed between them is passed over.
TEST_F(RenderTest, MpoSkipsAThumbnail) {
    const ArgbPixel red = lumivex::Argb(255, 200, 40, 40), blue = lumivex::Argb(255, 40, 40, 200);
    const ArgbPixel green = lumivex::Argb(255, 40, 200, 40);
    std::vector<uint8_t> mpo =
        MakeMpo({EncodeJpeg(Flat(W, H, red)), EncodeJpeg(Flat(8, 8, green)), EncodeJpeg(Flat(W, H, blue))},
                {0x20020002u, 0x00010001u, 0x00020002u}, true);
    WriteBytes(dir + "/three.mpo", mpo);
    ToolRun r = Run({"render", "--mpo", "three.mpo", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    lumivex::Image out = ReadImage(dir + "/out.png");
    EXPECT_TRUE(NearColour(out, 0, 1, W, 2, blue, 8));
}

// The input layer: it sets the output size, stands in for an unchosen view,
// and with neither view chosen the module draws its preview over its size.
TEST_F(RenderTest, InputLayerAndUnchosenViews) {
    lumivex::Image other = Gradient(W, H, 170);
    WritePng(dir + "/X.png", other);
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--input", "X.png", "--no-left", "--mode",
                     "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    ExpectInterlaced(ReadImage(dir + "/out.png"), other, right);

    r = Run({"render", "--left", "L.png", "--right", "R.png", "--no-right", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    ExpectInterlaced(ReadImage(dir + "/out.png"), left, left);

    WritePng(dir + "/small.png", Gradient(6, 4, 5));
    r = Run({"render", "--input", "small.png", "--no-left", "--no-right", "-o", "cube.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(ReadImage(dir + "/cube.png").width(), 6);
}

// Views of another size than the input layer are conformed by the module,
// not refused; the output has the input layer's size.
TEST_F(RenderTest, ViewsOfDifferentSizes) {
    WritePng(dir + "/wide.png", Gradient(2 * W, H / 2, 50));
    ToolRun r = Run({"render", "--left", "L.png", "--right", "wide.png", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    lumivex::Image out = ReadImage(dir + "/out.png");
    EXPECT_EQ(out.width(), W);
    EXPECT_EQ(out.height(), H);
    for (int32_t x = 0; x < W; ++x) EXPECT_EQ(out.at(x, 0), left.at(x, 0));
}

// The mode by its text, a short name or its number; JPEG output by extension;
// the default output name when -o is left out.
TEST_F(RenderTest, ModeNamesAndOutputs) {
    for (const char* mode : {"Interlace Upper L Lower R", "interlace upper l lower r", "interlace-upper-l-lower-r",
                             "interlace", "2"}) {
        ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", mode, "-o", "out.png"});
        ASSERT_EQ(r.exitCode, 0) << mode << ": " << r;
        ExpectInterlaced(ReadImage(dir + "/out.png"), left, right);
    }
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "interlace", "-o", "out.JPG"});
    ASSERT_EQ(r.exitCode, 0) << r;
    std::vector<uint8_t> jpeg = ReadBytes(dir + "/out.JPG");
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(ReadImage(dir + "/out.JPG").width(), W);

    r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "interlace"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.out, HasSubstr("wrote L-interlace-upper-l-lower-r.png"));
    EXPECT_TRUE(Exists(dir + "/L-interlace-upper-l-lower-r.png"));
}

// A separator may be chosen by number, as the host's model allows; the module
// writes nothing then, and the tool says so.
TEST_F(RenderTest, SeparatorByNumber) {
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "3", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.err, HasSubstr("separator"));
    EXPECT_EQ(ReadImage(dir + "/out.png").at(0, 0), lumivex::Argb(0, 0, 0, 0));
}

// A control that the mode disables still takes its value, with a warning.
TEST_F(RenderTest, DisabledControlWarns) {
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--offset", "4", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.err, HasSubstr("\"Convergence Offset\" is disabled in \"Stereo Pair\""));
    r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "2", "--offset", "4", "-o", "out.png"});
    EXPECT_EQ(r.err, "");
}

// Every exchange between host and module, one line each, on stderr.
TEST_F(RenderTest, Trace) {
    ToolRun r = Run({"--trace", "render", "--left", "L.png", "--right", "R.png", "--mode", "2", "--time", "77",
                     "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    for (const char* line : {"main(1 CmdGlobalSetup)", "main(4 CmdDeclareParams)", "main(11 CmdRender) = 0",
                             "checkoutParam(", "time=77", "rowProgress(", "main(3 CmdGlobalTeardown) = 0"})
        EXPECT_THAT(r.err, HasSubstr(line));
    ToolRun quiet = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "2", "-o", "out.png"});
    EXPECT_THAT(quiet.err, ::testing::Not(HasSubstr("main(")));
}

}  // namespace
}  // namespace tooltest
