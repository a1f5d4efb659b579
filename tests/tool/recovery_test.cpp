// What a render leaves when it is killed, and the checks it makes before and
// while it writes: killed workers' temporary files, outputs that are inputs
// or devices, very long frame ranges, and --dry-run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tool/images/files.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        WritePng(dir + "/L.png", Gradient(8, 4, 1));
        WritePng(dir + "/R.png", Gradient(8, 4, 2));
    }
    void MakeFrames(int first, int last) {
        for (int f = first; f <= last; ++f) {
            WritePng(dir + "/L_" + std::to_string(f) + ".png", Gradient(8, 4, static_cast<uint8_t>(f)));
            WritePng(dir + "/R_" + std::to_string(f) + ".png", Gradient(8, 4, static_cast<uint8_t>(50 + f)));
        }
    }
    std::vector<std::string> Temporaries() {
        std::vector<std::string> found;
        for (const std::string& name : FilesIn(dir))
            if (name[0] == '.') found.push_back(name);
        return found;
    }
    std::string dir;
};

#ifndef _WIN32
// A worker killed while it writes leaves nothing: its parent removes the
// temporary file it had begun. A single process killed so leaves it, and the
// next render to those outputs removes it; another host's is left alone.
TEST_F(RecoveryTest, KilledWritersTemporaryFiles) {
    MakeFrames(1, 6);
    const std::vector<std::string> sequence{"render", "--left", "L_%d.png", "--right", "R_%d.png",
                                            "--frames", "1-6", "-o", "o_%d.png"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = sequence;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ToolRun r = RunTool(with({"--jobs", "2", "--debug-kill-at", "5"}), dir);  // frames 1-3 and 4-6
    ASSERT_EQ(r.exitCode, 1) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: a worker process failed: frames 4 to 6: it ended with exit code 137"))
        << r;
    EXPECT_FALSE(Exists(dir + "/o_5.png"));
    EXPECT_THAT(Temporaries(), ::testing::IsEmpty());

    r = RunTool(with({"--jobs", "1", "--debug-kill-at", "5"}), dir);
    ASSERT_EQ(r.exitCode, 137) << r;
    std::vector<std::string> left = Temporaries();
    ASSERT_EQ(left.size(), 1u);
    tool::TemporaryName t;
    ASSERT_TRUE(tool::ReadTemporaryName(left[0], &t)) << left[0];
    EXPECT_EQ(t.target, "o_5.png");
    EXPECT_EQ(t.host, tool::HostTag());
    // Another host's process may still be writing: its process id means nothing here.
    const std::string foreign = ".o_6.png." + tool::HostTag() + "x." + std::to_string(t.pid) + "-0-00000000.tmp";
    WriteBytes(dir + "/" + foreign, {1});
    for (const char* jobs : {"1", "2"}) {
        r = RunTool(with({"--jobs", jobs, "--skip-existing"}), dir);
        ASSERT_EQ(r.exitCode, 0) << r;
        EXPECT_EQ(Temporaries(), std::vector<std::string>{foreign}) << "--jobs " << jobs;
        for (int f = 1; f <= 6; ++f) EXPECT_EQ(ReadImage(dir + "/o_" + std::to_string(f) + ".png").width(), 8);
        fs::rename(dir + "/o_5.png", dir + "/" + left[0]);  // killed again, for --jobs 2
    }
}

// A FIFO or a device at an output's name is refused before anything is
// rendered, and stays what it is.
TEST_F(RecoveryTest, OutputsThatAreNotRegularFiles) {
    MakeFrames(1, 3);
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/o_3.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null.png").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", "--left", "L.png", "--right", "R.png", "-o", "pipe.png"},
         "cannot write image: -o pipe.png: it is a FIFO (named pipe), not a regular file"},
        {{"render", "--left", "L.png", "--right", "R.png", "-o", "null.png"},
         "cannot write image: -o null.png: it is a character device, not a regular file"},
        {{"render", "--left", "L_%d.png", "--right", "R_%d.png", "--frames", "1-3", "--jobs", "2", "-o", "o_%d.png"},
         "cannot write image: -o o_3.png: it is a FIFO (named pipe), not a regular file"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.exitCode, 1) << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << r;
    }
    for (const char* name : {"pipe.png", "o_3.png"}) {
        struct stat s;
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &s), 0);
        EXPECT_TRUE(S_ISFIFO(s.st_mode)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/null.png"));
    EXPECT_FALSE(Exists(dir + "/o_1.png"));
}
#endif

// A range of two thousand million frames starts rendering at once: nothing
// goes over every output name first (it took minutes for a twentieth of
// this). The stop comes from the module's row progress, which "Stereo Pair"
// does not report.
TEST_F(RecoveryTest, HugeRangesStartAtOnce) {
    for (const char* jobs : {"1", "2"}) {
        const std::string out = std::string("j") + jobs + "_%d.png";
        ToolRun r = RunTool({"render", "--left", "L.png", "--right", "R.png", "--frames", "1-2000000000", "--jobs",
                             jobs, "--mode", "balanced-red-blue", "--quiet", "--debug-interrupt-at", "2:1", "-o", out},
                            dir);
        ASSERT_EQ(r.exitCode, 130) << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: stopped by Ctrl-C: ")) << r;
        EXPECT_TRUE(Exists(dir + "/" + std::string("j") + jobs + "_1.png"));
        EXPECT_FALSE(Exists(dir + "/" + std::string("j") + jobs + "_2.png"));
    }
    EXPECT_THAT(Temporaries(), ::testing::IsEmpty());
}

// An output beyond the frames checked ahead that names an input is refused
// when its frame comes, before it is written; the input stays.
TEST_F(RecoveryTest, LaterOutputsAreCheckedAsTheyCome) {
    fs::create_directories(dir + "/out");
    WritePng(dir + "/out/f_1002.png", Gradient(8, 4, 9));
    const std::vector<uint8_t> input = ReadBytes(dir + "/out/f_1002.png");
    for (const char* jobs : {"1", "2"}) {
        ToolRun r = RunTool({"render", "--left", "L.png", "--right", "R.png", "--input", "out/f_1002.png", "--frames",
                             "1-1003", "--jobs", jobs, "--quiet", "-o", "out/f_%d.png"},
                            dir);
        EXPECT_EQ(r.exitCode, 2) << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: render: -o out/f_1002.png: it is the input --input out/f_1002.png; "
                                      "writing it would replace that input"))
            << r;
        EXPECT_EQ(ReadBytes(dir + "/out/f_1002.png"), input);
        EXPECT_FALSE(Exists(dir + "/out/f_1003.png"));
    }
}

// --dry-run checks what a render checks before its first frame, gives the
// render's own error and exit code, and writes nothing.
TEST_F(RecoveryTest, DryRun) {
    MakeFrames(1, 3);
    const std::vector<std::string> before = FilesIn(dir);
    struct Case {
        std::vector<std::string> more;
        int exitCode;
        std::string err;  // the start of stderr
        std::string out;
    };
    const Case cases[] = {
        {{"--frames", "1-3"}, 0, "", "dry run: the options are good; frames 1 to 3 of o_%d.png would be written\n"},
        {{"--frames", "1-3", "--quiet"}, 0, "", ""},
        {{"--frames", "1-3", "--frames", "2-3"}, 2, "vergiscope: render: --frames: given twice; give it once", ""},
        {{"--frames", "1-4"}, 1, "vergiscope: missing frame file: --left L_4.png: frame 4 of --frames 1-4 is missing", ""},
        {{"--frames", "1-3", "--mode", "sideways"}, 2, "vergiscope: render: --mode sideways: ", ""},
        {{"--frames", "1-3", "--jobs", "0"}, 2, "vergiscope: render: --jobs 0: ", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "--left", "L_%d.png", "--right", "R_%d.png", "-o", "o_%d.png",
                                      "--dry-run"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        ToolRun r = RunTool(args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << r;
        if (c.err.empty()) EXPECT_EQ(r.err, "") << r;
        else EXPECT_THAT(r.err, StartsWith(c.err)) << r;
        EXPECT_EQ(r.out, c.out) << r;
        EXPECT_EQ(FilesIn(dir), before);
    }
}

}  // namespace
}  // namespace tooltest
