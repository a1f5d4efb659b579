/*
 * Starts the tool as a child process, builds the image files it reads and inspects the files it
 * leaves. A run sends the child's standard output and error to two files in the shared output
 * folder, waits for its end, and only then loads both into a ToolRun. On POSIX systems this is
 * split into StartTool and FinishTool, so a test can act while the child runs. The builders for
 * JPEG containers return bytes, which WriteBytes puts on disk. Failures to start, encode or read
 * are reported through gtest from inside these helpers.
 */
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <libexif/exif-data.h>

#include "tool/images/image_files.h"
#include "host/module_loader.h"
#include "tool/cli/command_line.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tooltest {

std::string ToolPath() {
#ifdef _WIN32
    return lumivex::ExecutableDirectory() + "\\vergiscope.exe";
#else
    return lumivex::ExecutableDirectory() + "/vergiscope";
#endif
}

namespace {

// A file that cannot be opened gives an empty string, not a failure.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#ifdef _WIN32
    // The C runtime writes text-mode newlines.
    std::string out;
    // Drops a carriage return only when a newline follows, so "a\r\n" becomes "a\n" and a lone
    // "\r" stays. Expected texts can then be the same on every platform.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
#else
    return text;
#endif
}

std::string OutputFolder() {
    fs::path dir = fs::path(lumivex::ExecutableDirectory()) / "tool-tests-output";
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace

// Needs a running test, since current_test_info() is null outside one.
std::string TestFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would otherwise become nested
    // folders.
    std::replace(name.begin(), name.end(), '/', '_');
    fs::path dir = fs::path(OutputFolder()) / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

#ifdef _WIN32

ToolRun RunTool(const std::vector<std::string>& args, const std::string& folder) {
    ToolRun run;
    // The name depends on the process alone, so each run overwrites the capture files of the one
    // before. They lie beside the test folders, not in them, so FilesIn on a test folder does not
    // list them.
    std::string base = (fs::path(OutputFolder()) / ("run-" + std::to_string(GetCurrentProcessId()))).string();
    std::string outFile = base + ".out", errFile = base + ".err";
    // The TRUE makes the three handles inheritable. Together with the TRUE passed to
    // CreateProcessA it lets the child use them as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    // Windows passes one command line, not an array, so each word is quoted to arrive as a single
    // argument.
    std::string line = tool::QuoteArgument(ToolPath());
    for (const std::string& a : args) line += " " + tool::QuoteArgument(a);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process;
    // CreateProcessA takes a non-const, zero-terminated buffer, hence the copy.
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back(0);
    BOOL started = CreateProcessA(ToolPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    if (!started) {
        ADD_FAILURE() << "cannot start " << ToolPath() << ": error " << GetLastError();
        return run;
    }
    // The capture files are complete only once the process has ended, so they are read after this
    // wait.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.exitCode = static_cast<int>(code);
    run.out = ReadText(outFile);
    run.err = ReadText(errFile);
    return run;
}

#else

// The capture files are named after the test process, so finish one run before starting the next;
// a second start truncates the first one's output. If fork fails, pid stays negative and
// FinishTool returns the default exit code of -1.
Started StartTool(const std::vector<std::string>& args, const std::string& folder) {
    Started s;
    std::string base = (fs::path(OutputFolder()) / ("run-" + std::to_string(getpid()))).string();
    s.outFile = base + ".out";
    s.errFile = base + ".err";
    std::string tool = ToolPath();
    std::vector<std::string> words{tool};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer into the strings of words, which must not change or go away before execv.
    // The array is built before fork, so the child allocates nothing.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // Both files are opened before chdir, so their paths are resolved from the parent's
        // working folder and not from the test's.
        int out = open(s.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(s.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(tool.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers or
        // flushing the stream buffers copied from the test process; the caller sees exit code 127.
        _exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "fork failed";
    s.pid = pid;
    return s;
}

ToolRun FinishTool(const Started& started) {
    ToolRun run;
    if (started.pid < 0) return run;
    int status = 0;
    waitpid(started.pid, &status, 0);
    // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137. SIGINT
    // (2) gives 130, the same as a normal exit with status 130, so only the error text tells the
    // two apart.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    run.out = ReadText(started.outFile);
    run.err = ReadText(started.errFile);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& args, const std::string& folder) {
    return FinishTool(StartTool(args, folder));
}

#endif

// The ASSERT macros return from the enclosing function, which must be void. A failure here ends
// this helper but not the calling test.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return fs::exists(path); }

// Lists one level, subfolders and dot files included. Directory order is unspecified, hence the
// sort.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WritePng(const std::string& path, const lumivex::Image& image) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tool::EncodeImageBytes(image, tool::ImageFormat::Png, tool::WriteSettings(), &bytes, &error)) << error;
    WriteBytes(path, bytes);
}

std::vector<uint8_t> EncodeJpeg(const lumivex::Image& image, int quality) {
    std::vector<uint8_t> bytes;
    std::string error;
    tool::WriteSettings settings;
    settings.jpegQuality = quality;
    EXPECT_TRUE(tool::EncodeImageBytes(image, tool::ImageFormat::Jpeg, settings, &bytes, &error)) << error;
    return bytes;
}

lumivex::Image ReadImage(const std::string& path) {
    lumivex::Image image;
    std::string error;
    EXPECT_TRUE(tool::ReadImageFile(path, tool::ReadWatch(), &image, &error)) << path << ": " << error;
    return image;
}

// Channels wrap at 256: with seed 100, x = 30 gives 310, stored as 54. As 7 and 11 are odd, red
// repeats only after 256 columns and green after 256 rows, so pixels are distinct up to 256 x 256.
lumivex::Image Gradient(int32_t width, int32_t height, uint8_t seed) {
    lumivex::Image image(width, height);
    image.generate([&](int32_t x, int32_t y) {
        return lumivex::Argb(255, static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 11 + seed),
                             static_cast<uint8_t>(seed * 3 + x + y));
    });
    return image;
}

lumivex::Image Flat(int32_t width, int32_t height, ArgbPixel colour) {
    return lumivex::Image(width, height, 0, colour);
}

namespace {

// Appends integers to a vector it does not own, in the chosen byte order; bits above the written
// width are dropped.
struct Writer {
    std::vector<uint8_t>* out;
    bool little;
    void u16(uint32_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        if (!little) std::swap(b[0], b[1]);
        out->insert(out->end(), b, b + 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        if (!little) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        out->insert(out->end(), b, b + 4);
    }
    // One 12-byte TIFF directory entry. The value goes out as a full 32-bit number, which suits a
    // LONG or an offset; a SHORT in big-endian order would land in the wrong half of the field.
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
};

}  // namespace

// Needs at least one JPEG, each starting with its two-byte start marker, and an attribute for
// every image.
std::vector<uint8_t> MakeMpo(const std::vector<std::vector<uint8_t>>& jpegs, const std::vector<uint32_t>& attributes,
                             bool littleEndian) {
    const uint32_t n = static_cast<uint32_t>(jpegs.size());
    // The MP header (the TIFF structure): byte order, 42, IFD at 8 with three
    // tags, then the entries.
    const uint32_t ifdSize = 2 + 3 * 12 + 4;
    const uint32_t entriesAt = 8 + ifdSize;
    const uint32_t tiffSize = entriesAt + 16 * n;
    const uint32_t segmentLength = 2 + 4 + tiffSize;  // the length field counts itself
    const uint32_t headerInFile = 2 + 4 + 4;          // SOI, APP2 marker and length, "MPF\0"
    std::vector<uint32_t> offsets, sizes;
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The first image grows by the inserted segment: two marker bytes plus segmentLength. For
        // two images tiffSize is 50 + 32 = 82 and segmentLength 88, so it grows by 90.
        uint32_t size = static_cast<uint32_t>(jpegs[i].size()) + (i == 0 ? 4 + segmentLength - 2 : 0);
        offsets.push_back(at);
        sizes.push_back(size);
        at += size;
    }
    std::vector<uint8_t> file{0xFF, 0xD8, 0xFF, 0xE2, static_cast<uint8_t>(segmentLength >> 8),
                              static_cast<uint8_t>(segmentLength), 'M', 'P', 'F', 0};
    Writer w{&file, littleEndian};
    file.push_back(littleEndian ? 'I' : 'M');
    file.push_back(littleEndian ? 'I' : 'M');
    w.u16(42);
    w.u32(8);
    w.u16(3);
    // Four bytes fit into the value field itself, so the constant differs by byte order to give
    // the same characters in the file.
    w.entry(0xB000, 7, 4, littleEndian ? 0x30303130u : 0x30313030u);  // "0100"
    w.entry(0xB001, 4, 1, n);
    // The entries are longer than four bytes, so the field holds their offset from the TIFF
    // header, 8 + 42 = 50.
    w.entry(0xB002, 7, 16 * n, entriesAt);
    w.u32(0);
    for (uint32_t i = 0; i < n; ++i) {
        w.u32(attributes[i]);
        w.u32(sizes[i]);
        // Offsets count from the byte-order mark, at file position 10, not from the file's start.
        // A second image at position 5000 is stored as 4990; the first is marked by 0.
        w.u32(i == 0 ? 0 : offsets[i] - headerInFile);
        w.u16(0);
        w.u16(0);
    }
    // The first JPEG's start marker is already written, so its copy is skipped.
    file.insert(file.end(), jpegs[0].begin() + 2, jpegs[0].end());
    for (uint32_t i = 1; i < n; ++i) file.insert(file.end(), jpegs[i].begin(), jpegs[i].end());
    return file;
}

std::vector<uint8_t> ExifOrientationBlock(uint16_t orientation, bool littleEndian, int ifd) {
    const ExifByteOrder order = littleEndian ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA;
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    exif_data_set_byte_order(data.get(), order);
    std::unique_ptr<ExifEntry, void (*)(ExifEntry*)> entry(exif_entry_new(), exif_entry_unref);
    // The entry must belong to a directory before exif_entry_initialize, which takes the byte
    // order from its parent. The directory holds its own reference, so both smart pointers can
    // release theirs.
    exif_content_add_entry(data->ifd[ifd], entry.get());
    exif_entry_initialize(entry.get(), EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, order, orientation);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &bytes, &size);
    std::vector<uint8_t> block(bytes, bytes + size);
    std::free(bytes);
    // The "Exif\0\0" header (6 bytes) and the TIFF header (8) make 14, so a block no longer than
    // that holds no directory.
    EXPECT_GT(block.size(), 14u) << "libexif wrote no EXIF block";
    return block;
}

std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& app1) {
    // The field is 16 bits, so app1 can have at most 65533 bytes. It is big-endian whatever the
    // order inside the block: 300 bytes give 302, written as 01 2E.
    const size_t length = app1.size() + 2;  // the length field counts itself
    const uint8_t marker[4] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + sizeof marker + app1.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), marker, marker + sizeof marker);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// x1 and y1 are exclusive, an empty area gives true, and alpha is not compared.
bool NearColour(const lumivex::Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbPixel colour,
                int tolerance) {
    auto within = [&](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= tolerance; };
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            ArgbPixel p = image.at(x, y);
            if (!within(p.red, colour.red) || !within(p.green, colour.green) || !within(p.blue, colour.blue)) return false;
        }
    return true;
}

}  // namespace tooltest
