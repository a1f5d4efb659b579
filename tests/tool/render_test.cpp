// vergiscope render end to end: each way of giving the views, the controls,
// and the pixels of the interlace and stereo-pair modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>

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

// --timings names every step of the frame with its seconds, and the host's
// parts of the module's main are no more than main itself.
TEST_F(RenderTest, TimingsNameEveryStep) {
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "red-blue", "-o", "out.png", "--timings"});
    ASSERT_EQ(r.exitCode, 0) << r;
    std::map<std::string, double> seconds;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        const std::string head = "vergiscope: timing: ";
        size_t colon = line.rfind(": ");
        if (line.compare(0, head.size(), head) != 0 || colon == std::string::npos) continue;
        seconds[line.substr(head.size(), colon - head.size())] = std::stod(line.substr(colon + 2));
    }
    const char* const steps[] = {"read --left L.png", "read --right R.png", "decode --left L.png",
                                 "decode --right R.png", "the output image", "render", "render: the module's main",
                                 "render: the module's own work (main less the host's callbacks)",
                                 "render: the host's callbacks", "render: the host's checks of image memory",
                                 "encode -o out.png", "write -o out.png", "the whole frame"};
    for (const char* step : steps) {
        ASSERT_EQ(seconds.count(step), 1u) << step << "\n" << r.err;
        EXPECT_GE(seconds[step], 0.0) << step;
    }
    EXPECT_EQ(seconds.size(), std::size(steps)) << r.err;
    EXPECT_LE(seconds["render: the host's callbacks"], seconds["render: the module's main"]);
    EXPECT_LE(seconds["render: the module's main"], seconds["render"]);
    EXPECT_LE(seconds["render"], seconds["the whole frame"]);
    ToolRun quiet = Run({"render", "--left", "L.png", "--right", "R.png", "-o", "out.png"});
    EXPECT_THAT(quiet.err, ::testing::Not(HasSubstr("timing:")));
}

// The controls reach the module: the swap exchanges the eyes, the offset moves
// the left view right and the right view left (the render scale: ScaleRendersAsAHost).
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

// --scale renders as a host at that resolution: every layer resampled, the
// output at the scaled size, and the module's offset scaled with it, so that
// the views move half as far in a half-size frame.
TEST_F(RenderTest, ScaleRendersAsAHost) {
    // Black left of column 16, white from there: the edge shows where a view went.
    lumivex::Image edge(32, 16);
    edge.generate([](int32_t x, int32_t) { return x < 16 ? lumivex::Argb(255, 0, 0, 0) : lumivex::Argb(255, 255, 255, 255); });
    WritePng(dir + "/EL.png", edge);
    WritePng(dir + "/ER.png", edge);
    // The first column of a row at least half white.
    auto edgeAt = [](const lumivex::Image& image, int32_t y) {
        for (int32_t x = 0; x < image.width(); ++x)
            if (image.at(x, y).red >= 128) return x;
        return image.width();
    };
    struct Rendered {
        int32_t width, height, leftEdge, rightEdge;
    };
    auto render = [&](const char* scale, const char* offset) {
        ToolRun r = Run({"render", "--left", "EL.png", "--right", "ER.png", "--mode", "interlace", "--offset", offset,
                         "--scale", scale, "-o", "out.png"});
        EXPECT_EQ(r.exitCode, 0) << r;
        lumivex::Image out = ReadImage(dir + "/out.png");
        return Rendered{out.width(), out.height(), edgeAt(out, 0), edgeAt(out, 1)};
    };
    const Rendered full = render("1/1", "0"), fullMoved = render("1/1", "8");
    const Rendered half = render("1/2", "0"), halfMoved = render("1/2", "8");
    EXPECT_EQ(full.width, 32);
    EXPECT_EQ(full.height, 16);
    EXPECT_EQ(half.width, 16);
    EXPECT_EQ(half.height, 8);
    EXPECT_EQ(full.leftEdge, 16);
    EXPECT_EQ(half.leftEdge, 8);
    // Even rows hold the left view, moved right; odd rows the right view, moved left.
    EXPECT_EQ(fullMoved.leftEdge - full.leftEdge, 8);
    EXPECT_EQ(fullMoved.rightEdge - full.rightEdge, -8);
    EXPECT_EQ(halfMoved.leftEdge - half.leftEdge, 4);
    EXPECT_EQ(halfMoved.rightEdge - half.rightEdge, -4);

    // Sizes are rounded down; a view of another size is scaled by the same factor.
    struct Case {
        std::vector<std::string> inputs;
        const char* scale;
        const char* shown;
    };
    WritePng(dir + "/odd.png", Gradient(15, 9, 3));
    WritePng(dir + "/big.png", Gradient(30, 18, 4));
    const Case cases[] = {
        {{"--left", "odd.png", "--right", "odd.png"}, "1/2", "7x4"},
        {{"--left", "odd.png", "--right", "big.png"}, "1/3", "5x3"},
        {{"--left", "EL.png", "--right", "ER.png"}, "3/4", "24x12"},
        {{"--left", "EL.png", "--right", "ER.png"}, "1/1", "32x16"},
        {{"--input", "odd.png", "--no-left", "--no-right"}, "1/2", "7x4"},
        {{"--left", "odd.png", "--right", "odd.png"}, "1/100", "1x1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        for (const char* a : {"--mode", "red-blue", "--scale", c.scale, "-o", "out.png"}) args.push_back(a);
        ToolRun r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << c.scale << " " << r;
        EXPECT_THAT(r.out, HasSubstr(std::string("(Red Blue LR, ") + c.shown + ")")) << c.scale;
    }
}

// Warnings on stderr for what the user may not expect; the render goes on.
TEST_F(RenderTest, WarningsAndGoesOn) {
    WritePng(dir + "/wide.png", Gradient(2 * W, H / 2, 50));
    WritePng(dir + "/double.png", Gradient(2 * W, 2 * H, 60));
    WritePng(dir + "/odd.png", Gradient(2 * W + 1, H, 70));
    WritePng(dir + "/even.png", Gradient(2 * W, H, 70));
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // empty: no warning at all
    };
    const std::vector<std::string> pair{"--left", "L.png", "--right", "R.png"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = pair;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {with({"--quality", "50", "-o", "out.png"}),
         "warning: --quality 50: -o out.png is written as PNG, which has no quality to choose"},
        {with({"--quality", "50"}), "warning: --quality 50: -o L-stereo-pair.png is written as PNG"},
        {with({"--quality", "50", "-o", "out.jpg"}), ""},
        {{"--left", "L.png", "--right", "wide.png", "--mode", "2", "-o", "out.png"},
         "warning: --right wide.png: 32x4 has another shape than the input layer (16x8, the left view (--left L.png)); "
         "the module stretches it to fit"},
        {{"--left", "wide.png", "--right", "R.png", "--input", "L.png", "-o", "out.png"},
         "warning: --left wide.png: 32x4 has another shape than the input layer (16x8, --input L.png)"},
        {{"--left", "L.png", "--right", "double.png", "--mode", "2", "-o", "out.png"}, ""},
        {{"--sbs", "odd.png", "--mode", "2", "-o", "out.png"},
         "warning: --sbs odd.png: 33 pixels wide, an odd width: each view is 16 wide and the last column is dropped"},
        {{"--sbs", "even.png", "--mode", "2", "-o", "out.png"}, ""},
        {{"--input", "L.png", "--mode", "2", "--swap", "-o", "out.png"},
         "warning: --mode: changes nothing: with neither view chosen the module draws its wireframe preview\n"
         "vergiscope: warning: --swap: changes nothing"},
        {{"--left", "L.png", "--right", "R.png", "--no-left", "--no-right", "--offset", "3", "-o", "out.png"},
         "warning: --offset: changes nothing: with neither view"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string label;
        for (const std::string& a : args) label += a + " ";
        ToolRun r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << label << r;
        EXPECT_THAT(r.out, HasSubstr("wrote ")) << label;
        if (c.warning.empty())
            EXPECT_EQ(r.err, "") << label;
        else
            EXPECT_THAT(r.err, ::testing::StartsWith("vergiscope: " + c.warning)) << label;
    }
    ToolRun r = RunTool({"preview", "--size", "8x6", "--quality", "70", "-o", "cube.png"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.err, HasSubstr("warning: --quality 70: -o cube.png is written as PNG")) << r;
}

// A sequence warns once of a view's shape, not in every frame, also when
// its frames are rendered by several processes.
TEST_F(RenderTest, ShapeWarningOncePerFile) {
    WritePng(dir + "/wide.png", Gradient(2 * W, H / 2, 50));
    for (const char* jobs : {"1", "3"}) {
        ToolRun r = Run({"render", "--left", "L.png", "--right", "wide.png", "--mode", "2", "--frames", "1-3",
                         "--jobs", jobs, "--quality", "80", "-o", "out_%d.png"});
        ASSERT_EQ(r.exitCode, 0) << r;
        for (const char* warning : {"has another shape", "is written as PNG"}) {
            const size_t first = r.err.find(warning);
            ASSERT_NE(first, std::string::npos) << jobs << " " << r;
            EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << jobs << " " << r;
        }
    }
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
