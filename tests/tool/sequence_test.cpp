// Sequences: one render per frame at the frame's time, file-name patterns read
// by the tool itself, a missing frame file found before anything is rendered,
// and Ctrl-C stopping the frame in progress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tool_runner.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int32_t W = 8, H = 6;

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = TestFolder(); }
    // Frames first..last of both eyes, each frame's pixels its own.
    void MakeFrames(int first, int last, const char* leftPattern, const char* rightPattern) {
        for (int f = first; f <= last; ++f) {
            char name[64];
            snprintf(name, sizeof name, leftPattern, f);
            WritePng(dir + "/" + name, Gradient(W, H, static_cast<uint8_t>(f)));
            snprintf(name, sizeof name, rightPattern, f);
            WritePng(dir + "/" + name, Gradient(W, H, static_cast<uint8_t>(100 + f)));
        }
    }
    std::string dir;
};

TEST_F(SequenceTest, OneRenderPerFrameAtItsTime) {
    MakeFrames(8, 10, "L_%04d.png", "R_%04d.png");
    ToolRun r = RunTool({"--trace", "render", "--left", "L_%04d.png", "--right", "R_%04d.png", "--frames", "8-10",
                         "--time-step", "20", "--mode", "interlace", "-o", "out_%03d.png"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    for (int f = 8; f <= 10; ++f) {
        std::string name = "out_0" + std::to_string(f / 10) + std::to_string(f % 10) + ".png";
        EXPECT_THAT(r.out, HasSubstr("wrote " + name + "  (Interlace Upper L Lower R, 8x6, time " +
                                     std::to_string(20 * f) + ")"));
        EXPECT_THAT(r.err, HasSubstr("index=1, time=" + std::to_string(20 * f) + ", timeStep=20, timeScale=30"));
        lumivex::Image out = ReadImage(dir + "/" + name);
        lumivex::Image left = Gradient(W, H, static_cast<uint8_t>(f)), right = Gradient(W, H, static_cast<uint8_t>(100 + f));
        for (int32_t x = 0; x < W; ++x) {
            EXPECT_EQ(out.at(x, 0), left.at(x, 0)) << name;
            EXPECT_EQ(out.at(x, 1), right.at(x, 1)) << name;
        }
    }
}

// %d without padding, %% as a per-cent sign, a name without a frame number used
// in every frame, and --fps as the time scale.
TEST_F(SequenceTest, PatternsAndConstantInputs) {
    MakeFrames(1, 2, "a%%_%d.png", "b_%d.png");
    WritePng(dir + "/still.png", Gradient(W, H, 200));
    ToolRun r = RunTool({"--trace", "render", "--left", "a%%_%d.png", "--right", "b_%d.png", "--input", "still.png",
                         "--no-right", "--frames", "1-2", "--fps", "25", "--mode", "2", "-o", "o%%%d.png"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.err, HasSubstr("time=2, timeStep=1, timeScale=25"));
    lumivex::Image still = Gradient(W, H, 200);
    // A fractional rate: 24000 units a second, 1001 a frame.
    ToolRun ntsc = RunTool({"--trace", "render", "--left", "a%%_%d.png", "--right", "b_%d.png", "--frames", "1-2",
                            "--fps", "24000/1001", "--mode", "2", "-o", "n%d.png"},
                           dir);
    ASSERT_EQ(ntsc.exitCode, 0) << ntsc;
    EXPECT_THAT(ntsc.err, HasSubstr("time=2002, timeStep=1001, timeScale=24000"));
    for (const char* name : {"o%1.png", "o%2.png"}) {
        lumivex::Image out = ReadImage(dir + "/" + name);
        EXPECT_EQ(out.at(3, 1), still.at(3, 1)) << name;  // the input layer stands in for "Right View"
    }
}

TEST_F(SequenceTest, PatternErrors) {
    MakeFrames(1, 3, "L_%04d.png", "R_%04d.png");
    struct Case {
        std::string left, output;
        std::string message;
    };
    const Case cases[] = {
        {"L_%4d.png", "o_%d.png", "render: --left L_%4d.png: \"%4\" at character 3"},
        {"L_%s.png", "o_%d.png", "render: --left L_%s.png: \"%s\" at character 3"},
        {"L_%04d.png", "o_%d_%d.png", "render: -o o_%d_%d.png: a second frame number at character 6"},
        {"L_%04d.png", "o_%00d.png", "render: -o o_%00d.png: \"%00d\" at character 3: the width N in %0Nd is 1 to 20"},
        {"L_%04d.png", "o_%n.png", "render: -o o_%n.png: \"%n\" at character 3"},
        {"L_%04d.png", "o_%", "render: -o o_%: \"%\" at character 3"},
        {"L_%04d.png", "o.png", "render: -o o.png: every frame of a sequence needs a name of its own"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool({"render", "--left", c.left, "--right", "R_%04d.png", "--frames", "1-3", "-o", c.output}, dir);
        EXPECT_EQ(r.exitCode, 2) << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << r;
    }
    ToolRun r = RunTool({"render", "--left", "L_%04d.png", "--right", "R_%04d.png", "-o", "o.png"}, dir);
    EXPECT_EQ(r.exitCode, 2) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: render: --left L_%04d.png: has a frame number, but no --frames"));
    r = RunTool({"render", "--left", "L_%04d.png", "--right", "R_%04d.png", "--frames", "3-1", "-o", "o%d.png"}, dir);
    EXPECT_EQ(r.exitCode, 2) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: render: --frames 3-1: the last (1) comes before the first (3)"));
}

// A frame missing for one eye stops the sequence before its first frame.
TEST_F(SequenceTest, MissingFrameOfOneEye) {
    MakeFrames(1, 4, "L_%04d.png", "R_%04d.png");
    std::remove((dir + "/R_0003.png").c_str());
    ToolRun r = RunTool({"render", "--left", "L_%04d.png", "--right", "R_%04d.png", "--frames", "1-4", "--mode", "2",
                         "-o", "out_%04d.png"},
                        dir);
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_EQ(r.err, "vergiscope: missing frame file: --right R_0003.png: frame 3 of --frames 1-4 is missing\n");
    EXPECT_FALSE(Exists(dir + "/out_0001.png"));
}

// A frame stopped in progress: the frames before it are written and intact,
// it is not, nothing temporary is left, and the message says where.
TEST_F(SequenceTest, StoppedInAFrame) {
    MakeFrames(1, 4, "L_%04d.png", "R_%04d.png");
    ToolRun r = RunTool({"render", "--left", "L_%04d.png", "--right", "R_%04d.png", "--frames", "1-4", "--mode", "2",
                         "-o", "out_%04d.png", "--debug-interrupt-at", "3:2", "--jobs", "1"},
                        dir);
    EXPECT_EQ(r.exitCode, 130) << r;
    EXPECT_EQ(r.err,
              "vergiscope: stopped by Ctrl-C: frame 3 (out_0003.png): after 3 of 6 rows; the frame was not written; "
              "frames 1 to 2 are written\n");
    for (const char* name : {"out_0001.png", "out_0002.png"}) EXPECT_EQ(ReadImage(dir + "/" + name).width(), W);
    EXPECT_FALSE(Exists(dir + "/out_0003.png"));
    EXPECT_FALSE(Exists(dir + "/out_0004.png"));
    for (const std::string& name : FilesIn(dir)) EXPECT_NE(name[0], '.') << name;
}

#ifndef _WIN32
// A real SIGINT, sent once the first frame file exists: the tool stops in a
// frame or between two, with every finished frame whole. (Linux only: the
// test sends the signal to the child.)
TEST_F(SequenceTest, SigintStopsTheSequence) {
    constexpr int Frames = 400;
    // Larger frames, so that the signal lands while the sequence is still running.
    lumivex::Image left = Gradient(512, 256, 1), right = Gradient(512, 256, 2);
    WritePng(dir + "/L.png", left);
    WritePng(dir + "/R.png", right);
    Started s = StartTool({"render", "--left", "L.png", "--right", "R.png", "--frames", "1-" + std::to_string(Frames),
                           "--mode", "2", "--offset", "1", "-o", "out_%d.png", "--jobs", "1"},
                          dir);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists(dir + "/out_1.png") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(s.pid, SIGINT);
    ToolRun r = FinishTool(s);
    ASSERT_EQ(r.exitCode, 130) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: stopped by Ctrl-C: "));
    int written = 0;
    while (Exists(dir + "/out_" + std::to_string(written + 1) + ".png")) ++written;
    ASSERT_GE(written, 1);
    ASSERT_LT(written, Frames);
    // In a frame ("frame N (out_N.png): after R of 256 rows"), while its file
    // was written ("...: while it was written") or between two ("before frame N").
    std::string next = std::to_string(written + 1);
    EXPECT_TRUE(r.err.find("frame " + next + " (out_" + next + ".png): after ") != std::string::npos ||
                r.err.find("frame " + next + " (out_" + next + ".png): while it was written; the frame was not "
                           "written") != std::string::npos ||
                r.err.find("before frame " + next) != std::string::npos)
        << r;
    EXPECT_THAT(r.err, HasSubstr(written == 1 ? std::string("frame 1 is written")
                                              : "frames 1 to " + std::to_string(written) + " are written"))
        << r;
    EXPECT_FALSE(Exists(dir + "/out_" + std::to_string(written + 1) + ".png"));
    lumivex::Image last = ReadImage(dir + "/out_" + std::to_string(written) + ".png");
    EXPECT_EQ(last.at(5, 1), right.at(6, 1));
    for (const std::string& name : FilesIn(dir)) EXPECT_NE(name[0], '.') << name;
}
#endif

TEST_F(SequenceTest, PreviewTimes) {
    ToolRun r = RunTool({"preview", "--size", "64x48", "--times", "0-64:32", "-o", "cube_%04d.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    for (const char* name : {"cube_0000.png", "cube_0032.png", "cube_0064.png"}) {
        lumivex::Image image = ReadImage(dir + "/" + name);
        EXPECT_EQ(image.width(), 64) << name;
        EXPECT_EQ(image.height(), 48) << name;
    }
    EXPECT_THAT(r.out, HasSubstr("wrote cube_0032.png  (preview at time 32, 64x48)"));
    r = RunTool({"preview", "--times", "-64--32:32", "--size", "8x8", "-o", "neg_%03d.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(Exists(dir + "/neg_-64.png"));
    EXPECT_TRUE(Exists(dir + "/neg_-32.png"));
    r = RunTool({"preview", "--size", "8x8"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(Exists(dir + "/preview.png"));
}

}  // namespace
}  // namespace tooltest
