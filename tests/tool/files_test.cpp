// Writing through temporary files, tested directly: the names of temporary
// files and their permission bits while they are written, outputs that are
// not regular files, and the clean-up of what a killed writer left; and the
// frame patterns read backwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "tool/images/files.h"
#include "tool/cli/pattern.h"
#include "tool_runner.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tooltest {
namespace {

TEST(FramePatternTest, FrameOfAName) {
    struct Case {
        const char* pattern;
        const char* name;
        std::optional<int64_t> frame;  // none: no frame is named so
    };
    const Case cases[] = {
        {"f_%04d.png", "f_0007.png", 7},
        {"f_%04d.png", "f_12345.png", 12345},
        {"f_%04d.png", "f_7.png", std::nullopt},  // not its spelling of 7
        {"f_%d.png", "f_012.png", std::nullopt},
        {"f_%d.png", "f_0.png", 0},
        {"f_%d.png", "f_-3.png", -3},
        {"f_%03d.png", "f_-03.png", -3},
        {"f_%d.png", "f_.png", std::nullopt},
        {"f_%d.png", "f_-.png", std::nullopt},
        {"f_%d.png", "f_1x.png", std::nullopt},
        {"f_%d.png", "g_1.png", std::nullopt},
        {"f_%d.png", "f_1.jpg", std::nullopt},
        {"f_%d.png", "f_123456789012345678901.png", std::nullopt},  // beyond 64 bits
        {"100%%_%d", "100%_5", 5},
        {"%d", "42", 42},
        {"out.png", "out.png", 0},
        {"out.png", "out.pn", std::nullopt},
    };
    for (const Case& c : cases) {
        tool::FramePattern p;
        std::string why;
        ASSERT_TRUE(tool::FramePattern::Parse(c.pattern, &p, &why)) << c.pattern << ": " << why;
        int64_t frame = -99;
        bool found = p.frameOf(c.name, &frame);
        EXPECT_EQ(found, c.frame.has_value()) << c.pattern << " " << c.name;
        if (found && c.frame) EXPECT_EQ(frame, *c.frame) << c.pattern << " " << c.name;
        if (found) EXPECT_EQ(p.name(frame), c.name);
    }
}

TEST(TemporaryNameTest, ReadBack) {
    struct Case {
        const char* name;
        const char* target;  // null: not a temporary file's name
        const char* host;
        int64_t pid;
    };
    const Case cases[] = {
        {".out.png.vm.123-4-0a1b2c3d.tmp", "out.png", "vm", 123},
        {".f.v2.final.png.node-17.9-0-DEADBEEF.tmp", "f.v2.final.png", "node-17", 9},
        {".x.h.4294967295-12-00000000.tmp", "x", "h", 4294967295},
        {"out.png", nullptr, nullptr, 0},
        {".out.png.vm.123-4-0a1b2c3.tmp", nullptr, nullptr, 0},    // seven hexadecimal digits
        {".out.png.vm.123-4-0a1b2c3g.tmp", nullptr, nullptr, 0},
        {".out.png.vm.x23-4-0a1b2c3d.tmp", nullptr, nullptr, 0},
        {".out.png.vm.123--0a1b2c3d.tmp", nullptr, nullptr, 0},
        {".out.png.v_m.123-4-0a1b2c3d.tmp", nullptr, nullptr, 0},  // not a host tag
        {".out.png..123-4-0a1b2c3d.tmp", nullptr, nullptr, 0},
        {".vm.123-4-0a1b2c3d.tmp", nullptr, nullptr, 0},           // no file named
        {"out.png.vm.123-4-0a1b2c3d.tmp", nullptr, nullptr, 0},
        {".out.png.vm.123-4-0a1b2c3d.tmpx", nullptr, nullptr, 0},
        {".out.png.vm.12345678901-4-0a1b2c3d.tmp", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        tool::TemporaryName t;
        bool read = tool::ReadTemporaryName(c.name, &t);
        ASSERT_EQ(read, c.target != nullptr) << c.name;
        if (!read) continue;
        EXPECT_EQ(t.target, c.target) << c.name;
        EXPECT_EQ(t.host, c.host) << c.name;
        EXPECT_EQ(t.pid, c.pid) << c.name;
    }
    std::string tag = tool::HostTag();
    EXPECT_FALSE(tag.empty());
    EXPECT_LE(tag.size(), 32u);
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
              std::string::npos)
        << tag;
}

// The names seen by the watcher of temporary files, and what they were when seen.
std::vector<std::string> g_seen;
std::vector<unsigned> g_seenModes;
void Seen(const std::string& path) {
    g_seen.push_back(path);
    struct stat s;
    g_seenModes.push_back(stat(path.c_str(), &s) == 0 ? static_cast<unsigned>(s.st_mode & 07777) : 0xffffu);
}

class TemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        g_seen.clear();
        g_seenModes.clear();
        tool::WatchTemporaries(Seen);
    }
    void TearDown() override { tool::WatchTemporaries(nullptr); }
    std::string dir;
};

// Each temporary file says which file it becomes, on which host, by which process.
TEST_F(TemporaryFilesTest, NamesTellTheirWriter) {
    std::string error;
    ASSERT_TRUE(tool::WriteFileAtomically(dir + "/out.v1.png", {1, 2, 3}, &error)) << error;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(tool::FolderOf(g_seen[0]), dir);
    tool::TemporaryName t;
    ASSERT_TRUE(tool::ReadTemporaryName(tool::BaseName(g_seen[0]), &t)) << g_seen[0];
    EXPECT_EQ(t.target, "out.v1.png");
    EXPECT_EQ(t.host, tool::HostTag());
    EXPECT_EQ(t.pid, tool::ProcessId());
    EXPECT_FALSE(Exists(g_seen[0]));
}

#ifndef _WIN32
// A replaced file's content is never readable by more than could read the
// old one, not even while it is written: the temporary file has the old
// permission bits, or fewer, from its creation, whatever the umask.
TEST_F(TemporaryFilesTest, NoWiderPermissionsWhileWriting) {
    mode_t mask = umask(0);
    for (unsigned mode : {0600u, 0640u, 0400u, 0755u}) {
        g_seen.clear();
        g_seenModes.clear();
        std::string path = dir + "/out.png";
        WriteBytes(path, {9});
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(tool::WriteFileAtomically(path, std::vector<uint8_t>(3 << 20, 7), &error)) << error;
        ASSERT_EQ(g_seenModes.size(), 1u);
        EXPECT_EQ(g_seenModes[0] & ~mode, 0u) << std::oct << "replacing " << mode << ": created " << g_seenModes[0];
        struct stat s;
        ASSERT_EQ(stat(path.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 07777, mode);
    }
    umask(mask);
}

// A FIFO or a device at the output's name is refused, as it is as an input:
// renaming a file over it would delete the node, not write to it.
TEST_F(TemporaryFilesTest, OutputsThatAreNotRegularFiles) {
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null.png").c_str()), 0);
    struct Case {
        const char* name;
        const char* error;
        mode_t type;
    };
    const Case cases[] = {
        {"pipe.png", "it is a FIFO (named pipe), not a regular file", S_IFIFO},
        {"null.png", "it is a character device, not a regular file", S_IFCHR},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(tool::WriteFileAtomically(dir + "/" + c.name, {1, 2, 3}, &error)) << c.name;
        EXPECT_EQ(error, c.error);
        struct stat s;
        ASSERT_EQ(stat((dir + "/" + c.name).c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & S_IFMT, c.type) << c.name;
    }
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"null.png", "pipe.png"}));
}

// What a killed writer left is removed when its process, on this host, has
// ended and the file is one of the outputs; nothing else is touched.
TEST_F(TemporaryFilesTest, DeadWritersTemporariesAreRemoved) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string host = tool::HostTag(), dead = std::to_string(child), alive = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    } const cases[] = {
        {".f_7.png." + host + "." + dead + "-3-0a1b2c3d.tmp", true},
        {".f_8.png." + host + "." + dead + "-4-0a1b2c3d.tmp", true},
        {".f_8.png." + host + "x." + dead + "-4-0a1b2c3d.tmp", false},       // another host's
        {".f_8.png." + host + "." + alive + "-4-0a1b2c3d.tmp", false},       // still running
        {".g_8.png." + host + "." + dead + "-4-0a1b2c3d.tmp", false},        // not an output
        {".f_8.png." + dead + "-4-0a1b2c3d.tmp", false},                      // not a name of ours
        {"f_8.png", false},
    };
    for (const Case& c : cases) WriteBytes(dir + "/" + c.name, {1});
    std::vector<std::string> removed = tool::RemoveDeadTemporaries(dir, [](const std::string& name) {
        return name.compare(0, 2, "f_") == 0;
    });
    EXPECT_EQ(removed.size(), 2u);
    for (const Case& c : cases) EXPECT_EQ(Exists(dir + "/" + c.name), !c.removed) << c.name;
}
#endif

}  // namespace
}  // namespace tooltest
