// Sequences in worker processes (--jobs), resumed sequences (--skip-existing),
// and the safety of the files written: signals, planted links, permission
// bits, an output that names an input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "tool/cli/command_line.h"
#include "tool/images/files.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int32_t W = 40, H = 24;

std::string Name(const std::string& prefix, int frame, const std::string& ext) {
    return prefix + std::to_string(frame) + "." + ext;
}

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = TestFolder(); }
    void MakeFrames(int first, int last) {
        for (int f = first; f <= last; ++f) {
            WritePng(dir + "/" + Name("L_", f, "png"), Gradient(W, H, static_cast<uint8_t>(f)));
            WritePng(dir + "/" + Name("R_", f, "png"), Gradient(W, H, static_cast<uint8_t>(90 + f)));
        }
    }
    ToolRun Render(const std::string& frames, const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args{"render", "--left",  "L_%d.png",          "--right", "R_%d.png", "--frames",
                                      frames,   "--mode",  "balanced-red-blue", "--offset", "2",       "-o",
                                      out};
        args.insert(args.end(), more.begin(), more.end());
        return RunTool(args, dir);
    }
    // The frames whose output files exist, each of them whole.
    std::set<int> Present(const std::string& prefix, int first, int last, const std::string& ext = "png") {
        std::set<int> present;
        for (int f = first; f <= last; ++f)
            if (Exists(dir + "/" + Name(prefix, f, ext))) present.insert(f);
        return present;
    }
    void ExpectNoTemporaries() {
        for (const std::string& name : FilesIn(dir)) EXPECT_NE(name[0], '.') << name;
    }
    std::string dir;
};

// The tool's text for the frames whose files were found.
std::string WrittenText(const std::set<int>& frames) {
    return tool::WrittenFramesText(std::set<int64_t>(frames.begin(), frames.end()));
}

TEST(WrittenFramesTextTest, RangesOfFrames) {
    struct Case {
        std::set<int64_t> frames;
        const char* text;
    };
    const Case cases[] = {
        {{}, "no frame was written"},
        {{3}, "frame 3 is written"},
        {{1, 2}, "frames 1 to 2 are written"},
        {{1, 2, 4}, "frames 1 to 2 and 4 are written"},
        {{1, 3, 5, 6, 7}, "frames 1, 3 and 5 to 7 are written"},
        {{-2, -1, 0, 9}, "frames -2 to 0 and 9 are written"},
    };
    for (const Case& c : cases) EXPECT_EQ(tool::WrittenFramesText(c.frames), c.text);
}

// The same files, byte for byte, from one process and from several, with the
// range split evenly or not, for both output formats.
TEST_F(JobsTest, SameFilesAsOneProcess) {
    MakeFrames(1, 11);
    for (const char* ext : {"png", "jpg"}) {
        ToolRun one = Render("1-11", std::string("one_%d.") + ext, {"--jobs", "1"});
        ASSERT_EQ(one.exitCode, 0) << one;
        for (const char* jobs : {"3", "4", "11"}) {
            std::string prefix = std::string("j") + jobs + "_";
            ToolRun many = Render("1-11", prefix + "%d." + ext, {"--jobs", jobs});
            ASSERT_EQ(many.exitCode, 0) << many;
            for (int f = 1; f <= 11; ++f) {
                EXPECT_EQ(ReadBytes(dir + "/" + Name(prefix, f, ext)), ReadBytes(dir + "/" + Name("one_", f, ext)))
                    << "--jobs " << jobs << ", frame " << f << " (" << ext << ")";
                EXPECT_THAT(many.out, HasSubstr("wrote " + Name(prefix, f, ext) + "  (Balanced Red Blue"));
            }
            EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 11) << many;
        }
    }
    ExpectNoTemporaries();
}

// A frame that fails stops every worker with its error; the message says which
// frames are written, and only whole frames are there.
TEST_F(JobsTest, FailingFrameStopsTheSequence) {
    MakeFrames(1, 8);
    WriteBytes(dir + "/L_5.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    ToolRun one = Render("1-8", "ref_%d.png", {"--jobs", "1"});
    ASSERT_EQ(one.exitCode, 1) << one;
    ToolRun r = Render("1-8", "out_%d.png", {"--jobs", "2"});
    ASSERT_EQ(r.exitCode, 1) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: cannot decode image: --left L_5.png: ")) << r;
    std::set<int> present = Present("out_", 1, 8);
    EXPECT_EQ(present.count(5), 0u);
    EXPECT_THAT(r.err, HasSubstr("\n  " + WrittenText(present) + "\n")) << r;
    for (int f : present) EXPECT_EQ(ReadImage(dir + "/" + Name("out_", f, "png")).width(), W) << f;
    ExpectNoTemporaries();
}

// A worker writes a frame while it reads and renders the next: a failure of
// either is the sequence's, the frame before it is written whole first, and
// the message names exactly the frames that are there.
TEST_F(JobsTest, FailureBesideTheFrameBeingWritten) {
    struct Case {
        const char* what;
        const char* brokenInput;  // or null
        const char* outputFolder; // an output name taken by a folder, or null
        const char* error;
        int firstMissing;
    };
    const Case cases[] = {
        {"the next frame cannot be read", "L_3.png", nullptr, "vergiscope: cannot decode image: --left L_3.png: ", 3},
        {"the frame being written cannot be written", nullptr, "out_2.png", "vergiscope: cannot write image: ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFrames(1, 8);
        for (int f = 1; f <= 8; ++f) fs::remove_all(dir + "/" + Name("out_", f, "png"));
        if (c.brokenInput) WriteBytes(dir + "/" + c.brokenInput, {0x89, 'P', 'N', 'G', 1, 2, 3});
        if (c.outputFolder) fs::create_directory(dir + "/" + c.outputFolder);
        ToolRun r = Render("1-8", "out_%d.png", {"--jobs", "2"});  // frames 1-4 and 5-8
        ASSERT_EQ(r.exitCode, 1) << r;
        EXPECT_THAT(r.err, StartsWith(c.error)) << r;
        std::set<int> present = Present("out_", 1, 8);
        if (c.outputFolder) present.erase(c.firstMissing);  // the folder, not a frame
        for (int f = 1; f < c.firstMissing; ++f) EXPECT_EQ(present.count(f), 1u) << f;
        for (int f = c.firstMissing; f <= 4; ++f) EXPECT_EQ(present.count(f), 0u) << f;
        EXPECT_THAT(r.err, HasSubstr("\n  " + WrittenText(present) + "\n")) << r;
        for (int f : present) EXPECT_EQ(ReadImage(dir + "/" + Name("out_", f, "png")).width(), W) << f;
        ExpectNoTemporaries();
        if (c.outputFolder) fs::remove(dir + "/" + c.outputFolder);
    }
}

// A worker stopped in a frame stops the others; nothing partial is left.
TEST_F(JobsTest, StoppedInAFrame) {
    MakeFrames(1, 9);
    ToolRun r = Render("1-9", "out_%d.png", {"--jobs", "3", "--debug-interrupt-at", "6:2"});
    ASSERT_EQ(r.exitCode, 130) << r;
    std::set<int> present = Present("out_", 1, 9);
    EXPECT_EQ(present.count(6), 0u);
    EXPECT_EQ(present.count(4), 1u);  // the same worker wrote 4 and 5 before it
    EXPECT_EQ(present.count(5), 1u);
    EXPECT_EQ(r.err, "vergiscope: stopped by Ctrl-C: frames 1 to 9: the frames in progress were not written; " +
                         WrittenText(present) + "\n");
    ExpectNoTemporaries();
}

// Resuming: the frames written whole are left alone, a missing, truncated or
// foreign one is rendered again, in one process or several.
TEST_F(JobsTest, SkipExistingTrustsOnlyWholeFiles) {
    MakeFrames(1, 7);
    for (const char* ext : {"png", "jpg"}) {
        for (const char* jobs : {"1", "3"}) {
            ToolRun ref = Render("1-7", std::string("ref_%d.") + ext, {"--jobs", "1"});
            ASSERT_EQ(ref.exitCode, 0) << ref;
            ToolRun first = Render("1-7", std::string("out_%d.") + ext, {"--jobs", "1"});
            ASSERT_EQ(first.exitCode, 0) << first;
            auto out = [&](int f) { return dir + "/" + Name("out_", f, ext); };
            std::vector<uint8_t> whole = ReadBytes(out(4));
            std::remove(out(2).c_str());
            WriteBytes(out(4), std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
            WriteBytes(out(5), std::vector<uint8_t>(whole.begin(), whole.end() - 1));  // the last byte cut
            lumivex::Image small = Gradient(W / 2, H, 3);
            if (std::string(ext) == "png") {
                WritePng(out(6), small);
            } else {
                WriteBytes(out(6), EncodeJpeg(small));
            }
            // whole, of the right size, but not of the kind its name asks for
            lumivex::Image full = Gradient(W, H, 3);
            if (std::string(ext) == "png") {
                WriteBytes(out(7), EncodeJpeg(full));
            } else {
                WritePng(out(7), full);
            }
            ToolRun r = Render("1-7", std::string("out_%d.") + ext, {"--jobs", jobs, "--skip-existing"});
            ASSERT_EQ(r.exitCode, 0) << r;
            for (int f : {1, 3}) EXPECT_THAT(r.out, HasSubstr("skipped " + Name("out_", f, ext))) << r;
            for (int f : {2, 4, 5, 6, 7}) EXPECT_THAT(r.out, HasSubstr("wrote " + Name("out_", f, ext))) << r;
            for (int f = 1; f <= 7; ++f)
                EXPECT_EQ(ReadBytes(out(f)), ReadBytes(dir + "/" + Name("ref_", f, ext)))
                    << ext << " --jobs " << jobs << " frame " << f;
        }
    }
    ExpectNoTemporaries();
}

TEST_F(JobsTest, JobsOptionErrors) {
    MakeFrames(1, 2);
    struct Case {
        std::vector<std::string> more;
        std::string message;
    };
    const Case cases[] = {
        {{"--jobs", "0"}, "render: --jobs 0: give the number of processes, 1 to 1024"},
        {{"--jobs", "x"}, "render: --jobs x: give the number of processes, 1 to 1024"},
        {{"--jobs", "2", "--trace"}, "render: --jobs 2: --trace shows the exchanges of one host in order"},
    };
    for (const Case& c : cases) {
        ToolRun r = Render("1-2", "o_%d.png", c.more);
        EXPECT_EQ(r.exitCode, 2) << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << r;
    }
}

// An output that names one of the inputs, however it is spelled, is refused
// and the input stays as it was.
TEST_F(JobsTest, OutputNamingAnInputIsRefused) {
    MakeFrames(1, 3);
    std::vector<uint8_t> left = ReadBytes(dir + "/L_2.png");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", "--left", "L_2.png", "--right", "R_2.png", "-o", "L_2.png"},
         "render: -o L_2.png: it is the input --left L_2.png"},
        {{"render", "--left", "L_2.png", "--right", "R_2.png", "-o", "./R_2.png"},
         "render: -o ./R_2.png: it is the input --right R_2.png"},
        {{"render", "--left", "L_%d.png", "--right", "R_%d.png", "--frames", "1-3", "-o", "L_%d.png"},
         "render: -o L_1.png: it is the input --left L_1.png"},
        {{"render", "--left", "L_%d.png", "--right", "R_%d.png", "--input", "L_2.png", "--frames", "1-3", "-o",
          "o%d/../L_2.png"},
         ""},
    };
    fs::create_directories(dir + "/o1");
    fs::create_directories(dir + "/o2");
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.exitCode, 2) << r;
        if (!c.message.empty()) EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << r;
        EXPECT_THAT(r.err, HasSubstr("writing it would replace that input")) << r;
    }
    EXPECT_EQ(ReadBytes(dir + "/L_2.png"), left);
}

#ifndef _WIN32
// Written through a planted link: the old temporary name was predictable
// (".NAME.PID-N.tmp"), so a link planted there sent the output into the
// link's target. Links at every such name stay unused.
TEST_F(JobsTest, PlantedLinksAreNotFollowed) {
    std::string target = dir + "/victim.txt";
    WriteBytes(target, {'k', 'e', 'e', 'p'});
    for (int n = 0; n < 20; ++n) {
        std::string link = dir + "/.out.png." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    }
    std::string error;
    std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
    ASSERT_TRUE(tool::WriteFileAtomically(dir + "/out.png", bytes, &error)) << error;
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadBytes(dir + "/out.png"), bytes);
    EXPECT_FALSE(fs::is_symlink(dir + "/out.png"));
    EXPECT_EQ(FilesIn(dir).size(), 22u);  // the links, the target and the output
}

// A replaced output keeps its permission bits; a new one gets the usual ones.
TEST_F(JobsTest, ReplacedOutputKeepsItsPermissions) {
    MakeFrames(1, 1);
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        WriteBytes(dir + "/out.png", {1});
        ASSERT_EQ(chmod((dir + "/out.png").c_str(), mode), 0);
        ToolRun r = RunTool({"render", "--left", "L_1.png", "--right", "R_1.png", "-o", "out.png"}, dir);
        ASSERT_EQ(r.exitCode, 0) << r;
        struct stat s;
        ASSERT_EQ(stat((dir + "/out.png").c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 07777, mode);
        EXPECT_EQ(ReadImage(dir + "/out.png").width(), W);
    }
    mode_t mask = umask(022);
    umask(mask);
    ToolRun r = RunTool({"render", "--left", "L_1.png", "--right", "R_1.png", "-o", "new.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    struct stat s;
    ASSERT_EQ(stat((dir + "/new.png").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0666 & ~mask);
}

// SIGINT, SIGTERM and SIGHUP stop a sequence alike, in one process or
// several (the signal sent to the first process only): whole frames stay,
// nothing partial or temporary is left, and the exit code is the shell's.
TEST_F(JobsTest, SignalsStopTheSequence) {
    constexpr int Frames = 400;
    WritePng(dir + "/L.png", Gradient(512, 256, 1));
    WritePng(dir + "/R.png", Gradient(512, 256, 2));
    struct Case {
        int signal;
        int exitCode;
        const char* text;
    };
    const Case cases[] = {{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const char* jobs : {"1", "4"}) {
        for (const Case& c : cases) {
            std::string prefix = std::string("s") + std::to_string(c.signal) + "j" + jobs + "_";
            Started s = StartTool({"render", "--left", "L.png", "--right", "R.png", "--frames",
                                   "1-" + std::to_string(Frames), "--mode", "2", "-o", prefix + "%d.png", "--jobs",
                                   jobs},
                                  dir);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!Exists(dir + "/" + prefix + "1.png") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            kill(s.pid, c.signal);
            ToolRun r = FinishTool(s);
            ASSERT_EQ(r.exitCode, c.exitCode) << r;
            EXPECT_THAT(r.err, StartsWith(std::string("vergiscope: stopped by ") + c.text + ": ")) << r;
            std::set<int> present = Present(prefix, 1, Frames);
            EXPECT_LT(present.size(), static_cast<size_t>(Frames));
            EXPECT_THAT(r.err, HasSubstr(WrittenText(present))) << r;
            for (int f : present) EXPECT_EQ(ReadImage(dir + "/" + Name(prefix, f, "png")).height(), 256) << f;
            ExpectNoTemporaries();
        }
    }
}
#endif

}  // namespace
}  // namespace tooltest
