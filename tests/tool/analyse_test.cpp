// vergiscope analyse and render's alignment options end to end, on textured
// pairs of known alignment and depth that the test makes: the figures
// printed, the refusals, the crop, --offset auto and --jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/align/synthetic_pair.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using aligntest::Scene;

// Small pairs: the tool's runs are slow under valgrind.
Scene Make(double vertical, double rotation, double scale, double nearD, double farD) {
    Scene s;
    s.width = 320;
    s.height = 240;
    s.verticalPx = vertical;
    s.rotationDeg = rotation;
    s.scale = scale;
    s.nearDisparity = nearD;
    s.farDisparity = farD;
    return s;
}

// A number of the one JSON object analyse prints.
double JsonNumber(const std::string& json, const std::string& key) {
    const std::string head = "\"" + key + "\":";
    const size_t at = json.find(head);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << json;
        return NAN;
    }
    return std::strtod(json.c_str() + at + head.size(), nullptr);
}

// The number after "suggested --offset: " in analyse's words.
int SuggestedInWords(const std::string& out) {
    const std::string head = "suggested --offset: ";
    const size_t at = out.find(head);
    return at == std::string::npos ? -999 : std::atoi(out.c_str() + at + head.size());
}

class AnalyseTest : public ::testing::Test {
protected:
    void SetUp() override { dir = TestFolder(); }
    void WritePair(const Scene& s, const std::string& left = "L.png", const std::string& right = "R.png") {
        WritePng(dir + "/" + left, aligntest::LeftView(s));
        WritePng(dir + "/" + right, aligntest::RightView(s));
    }
    ToolRun Run(const std::vector<std::string>& args) { return RunTool(args, dir); }
    std::string dir;
};

#ifndef _WIN32

struct Known {
    const char* name;
    Scene scene;
    const char* converge;
};

// Each figure within the tolerances a photographer can see: half a pixel of
// vertical shift, a tenth of a degree, a pixel of disparity.
TEST_F(AnalyseTest, MeasuresKnownPairs) {
    const Known cases[] = {
        {"lower", Make(3.0, 0, 1, -12, 6), "near"},
        {"higher_turned_larger", Make(-4.5, 1.0, 1.02, -8, 10), "far"},
        {"turned_back_smaller", Make(1.5, -0.6, 0.98, -20, -4), "median"},
    };
    for (const Known& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene& s = c.scene;
        WritePair(s);
        ToolRun r = Run({"analyse", "--left", "L.png", "--right", "R.png", "--converge", c.converge, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r;
        const std::string& j = r.out;
        EXPECT_GE(JsonNumber(j, "matches"), 20);
        EXPECT_NEAR(JsonNumber(j, "vertical_px"), s.verticalPx, 0.5);
        EXPECT_NEAR(JsonNumber(j, "rotation_deg"), s.rotationDeg, 0.1);
        EXPECT_NEAR(JsonNumber(j, "scale"), s.scale, 0.5 / (s.width / 2.0));
        EXPECT_NEAR(JsonNumber(j, "disparity_near_px"), s.nearDisparity, 1.0);
        EXPECT_NEAR(JsonNumber(j, "disparity_far_px"), s.farDisparity, 1.0);
        // Half the converge point's disparity: near, far, or the median,
        // which lies in the background (the larger part).
        const double point = std::string(c.converge) == "near" ? s.nearDisparity : s.farDisparity;
        EXPECT_LE(std::abs(JsonNumber(j, "suggested_offset") - point / 2), 1.0);
        const bool wide = (s.farDisparity - s.nearDisparity) / s.width > 1.0 / 30;
        EXPECT_EQ(j.find("\"comfort_exceeded\":true") != std::string::npos, wide) << j;

        // The same figures in words.
        ToolRun words = Run({"analyse", "--left", "L.png", "--right", "R.png", "--converge", c.converge});
        ASSERT_EQ(words.exitCode, 0) << words;
        EXPECT_EQ(SuggestedInWords(words.out), static_cast<int>(JsonNumber(j, "suggested_offset"))) << words;
        EXPECT_THAT(words.out, HasSubstr("vertical:           " + std::string(s.verticalPx > 0 ? "+" : "-")));
        EXPECT_THAT(words.out, HasSubstr("(positive: the right view is lower)"));
        EXPECT_EQ(words.out.find("beyond comfort") != std::string::npos, wide) << words;
    }
}

// Every input form of render reads the same pair: two files, a side-by-side
// file, an MPO file, a sequence's frame.
TEST_F(AnalyseTest, EveryInputForm) {
    const Scene s = Make(2.0, 0.4, 1, -10, 6);
    const lumivex::Image left = aligntest::LeftView(s), right = aligntest::RightView(s);
    WritePng(dir + "/L.png", left);
    WritePng(dir + "/R.png", right);
    WritePng(dir + "/R_0003.png", right);
    lumivex::Image sbs(2 * s.width, s.height);
    sbs.generate([&](int32_t x, int32_t y) { return x < s.width ? left.at(x, y) : right.at(x - s.width, y); });
    WritePng(dir + "/pair.png", sbs);
    WriteBytes(dir + "/pair.mpo", MakeMpo({EncodeJpeg(left, 98), EncodeJpeg(right, 98)}, {0x20020002u, 0x20002u}, true));
    const std::vector<std::vector<std::string>> forms = {
        {"--left", "L.png", "--right", "R.png"},
        {"--sbs", "pair.png"},
        {"--mpo", "pair.mpo"},
        {"--left", "L.png", "--right", "R_%04d.png", "--frames", "1-5", "--frame", "3"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0] + " " + form[1]);
        std::vector<std::string> args = {"analyse", "--json"};
        args.insert(args.end(), form.begin(), form.end());
        ToolRun r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r;
        EXPECT_NEAR(JsonNumber(r.out, "vertical_px"), s.verticalPx, 0.5);
        EXPECT_NEAR(JsonNumber(r.out, "rotation_deg"), s.rotationDeg, 0.1);
        EXPECT_NEAR(JsonNumber(r.out, "suggested_offset"), s.nearDisparity / 2, 1.0);
        EXPECT_THAT(r.out, HasSubstr("\"mp_parallax\":null"));  // MakeMpo writes no parallax tags
    }
}

// Refused with the measurement's own sentence, by analyse and by render's
// alignment alike, exit 1, and nothing is written.
TEST_F(AnalyseTest, RefusesPairsItCannotAlign) {
    WritePng(dir + "/flatL.png", Flat(160, 120, lumivex::Argb(255, 128, 128, 128)));
    WritePng(dir + "/flatR.png", Flat(160, 120, lumivex::Argb(255, 128, 128, 128)));
    WritePair(Make(0, 8, 1, -10, 4), "turnedL.png", "turnedR.png");
    const struct {
        const char* left;
        const char* right;
        const char* message;
    } pairs[] = {
        {"flatL.png", "flatR.png", "too few features match between the two views: 0 (at least 20 are needed)"},
        {"turnedL.png", "turnedR.png", "rotation 8.0"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"analyse"}, {"analyse", "--json"}, {"render", "--align", "-o", "out.png"},
        {"render", "--offset", "auto", "--mode", "red-blue", "-o", "out.png"}};
    for (const auto& p : pairs) {
        for (const auto& command : commands) {
            std::vector<std::string> args = command;
            for (const char* w : {"--left", p.left, "--right", p.right}) args.push_back(w);
            SCOPED_TRACE(args[0] + " " + p.left);
            ToolRun r = Run(args);
            EXPECT_EQ(r.exitCode, 1) << r;
            EXPECT_THAT(r.err, HasSubstr("vergiscope: cannot measure the pair: --right " + std::string(p.right)));
            EXPECT_THAT(r.err, HasSubstr(p.message));
            EXPECT_FALSE(Exists(dir + "/out.png"));
        }
    }
}

// --offset auto renders what --offset N renders, N the printed suggestion;
// --align changes the picture.
TEST_F(AnalyseTest, OffsetAutoIsTheSuggestion) {
    WritePair(Make(3.0, 0.5, 1, -14, 6));
    ToolRun a = Run({"analyse", "--left", "L.png", "--right", "R.png"});
    ASSERT_EQ(a.exitCode, 0) << a;
    const int n = SuggestedInWords(a.out);
    EXPECT_NEAR(n, -7, 1);
    const std::vector<std::string> pair = {"render", "--left", "L.png", "--right", "R.png", "--mode", "red-blue"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = pair;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ToolRun autoRun = Run(with({"--offset", "auto", "-o", "auto.png"}));
    ASSERT_EQ(autoRun.exitCode, 0) << autoRun;
    EXPECT_THAT(autoRun.out, HasSubstr("--offset auto: " + std::to_string(n)));
    ASSERT_EQ(Run(with({"--offset", std::to_string(n), "-o", "fixed.png"})).exitCode, 0);
    EXPECT_TRUE(ReadImage(dir + "/auto.png").samePixels(ReadImage(dir + "/fixed.png")));
    ASSERT_EQ(Run(with({"--offset", "auto", "--align", "-o", "aligned.png"})).exitCode, 0);
    EXPECT_FALSE(ReadImage(dir + "/aligned.png").samePixels(ReadImage(dir + "/fixed.png")));
}

// A sequence is measured once: every worker of --jobs 2 renders what one
// process renders.
TEST_F(AnalyseTest, WorkersAlignAsOneProcess) {
    WritePair(Make(-2.5, 0.7, 1.01, -12, 4));
    const std::vector<std::string> base = {"render", "--left", "L.png", "--right", "R.png", "--frames", "1-3",
                                           "--mode", "interlace", "--align", "--offset", "auto", "--crop", "-q"};
    for (const char* jobs : {"1", "2"}) {
        std::vector<std::string> args = base;
        for (const char* w : {"--jobs", jobs, "-o"}) args.push_back(w);
        args.push_back(std::string("j") + jobs + "_%d.png");
        ToolRun r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r;
    }
    for (int f = 1; f <= 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(ReadBytes(dir + "/j1_" + std::to_string(f) + ".png"), ReadBytes(dir + "/j2_" + std::to_string(f) + ".png"));
    }
}

// --crop with --align: the rows the vertical shift leaves without the right
// view's pixels, and the columns of the offset, are cut.
TEST_F(AnalyseTest, CropsTheAlignedPair) {
    WritePair(Make(6.0, 0, 1, -10, 4));
    ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "interlace", "--align", "--offset", "4",
                     "--crop", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    const lumivex::Image out = ReadImage(dir + "/out.png");
    EXPECT_EQ(out.width(), 320 - 8);
    EXPECT_GE(out.height(), 240 - 7);
    EXPECT_LE(out.height(), 240 - 6);
}

#else

// The Windows build has no photo alignment: it says so, exit 1.
TEST_F(AnalyseTest, RefusedOnWindows) {
    WritePng(dir + "/L.png", Gradient(16, 8, 10));
    WritePng(dir + "/R.png", Gradient(16, 8, 90));
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"analyse"}, {"render", "--align", "-o", "out.png"}, {"render", "--offset", "auto", "-o", "out.png"}}) {
        std::vector<std::string> args = command;
        for (const char* w : {"--left", "L.png", "--right", "R.png"}) args.push_back(w);
        ToolRun r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r;
        EXPECT_THAT(r.err, HasSubstr("photo alignment is available in the Linux build only"));
        EXPECT_FALSE(Exists(dir + "/out.png"));
    }
}

#endif

// --crop alone needs no measurement: the columns the offset leaves with
// repeated pixels are cut, at the render scale too.
TEST_F(AnalyseTest, CropSizes) {
    WritePng(dir + "/L.png", Gradient(40, 12, 10));
    WritePng(dir + "/R.png", Gradient(40, 12, 90));
    const struct {
        const char* offset;
        const char* scale;
        int32_t width, height;
    } cases[] = {
        {"5", "1/1", 30, 12},   // 5 columns each side
        {"-3", "1/1", 34, 12},
        {"0", "1/1", 40, 12},
        {"5", "1/2", 16, 6},    // 20 wide, the offset truncated to 2
        {"7", "2/3", 18, 8},    // 26 wide, the offset truncated to 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offset) + " at " + c.scale);
        ToolRun r = Run({"render", "--left", "L.png", "--right", "R.png", "--mode", "red-blue", "--offset", c.offset,
                         "--scale", c.scale, "--crop", "-o", "out.png"});
        ASSERT_EQ(r.exitCode, 0) << r;
        const lumivex::Image out = ReadImage(dir + "/out.png");
        EXPECT_EQ(out.width(), c.width);
        EXPECT_EQ(out.height(), c.height);
    }
    ToolRun pair = Run({"render", "--left", "L.png", "--right", "R.png", "--crop", "-o", "sp.png"});
    EXPECT_EQ(pair.exitCode, 2) << pair;
    EXPECT_THAT(pair.err, HasSubstr("render: --crop: \"Stereo Pair\" keeps each view whole"));
}

}  // namespace
}  // namespace tooltest
