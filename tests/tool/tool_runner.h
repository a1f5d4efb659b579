// Runs the vergiscope program built beside the test, in a folder of the
// test's own, and gives back its exit code and what it printed.
#ifndef VERGISCOPE_TESTS_TOOL_TOOL_RUNNER_H
#define VERGISCOPE_TESTS_TOOL_TOOL_RUNNER_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/image.h"

namespace tooltest {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Shown by gtest when an expectation about a run fails.
inline std::ostream& operator<<(std::ostream& os, const ToolRun& r) {
    return os << "exit " << r.exitCode << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

std::string ToolPath();

// Runs the tool with these arguments in `folder`; waits for it to end.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& folder);

#ifndef _WIN32
// Starts the tool without waiting (Linux only); Finish waits and collects it.
struct Started {
    int pid = -1;
    std::string outFile, errFile;
};
Started StartTool(const std::vector<std::string>& args, const std::string& folder);
ToolRun FinishTool(const Started& started);
#endif

// A fresh, empty folder for one test, under the build's bin folder.
std::string TestFolder();

// Files.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);
std::vector<std::string> FilesIn(const std::string& folder);  // names, sorted

// Images, in the module's byte order.
void WritePng(const std::string& path, const lumivex::Image& image);
std::vector<uint8_t> EncodeJpeg(const lumivex::Image& image, int quality = 95);
lumivex::Image ReadImage(const std::string& path);  // fails the test when it cannot

// A w x h image whose pixels all differ: red x * 7 + seed, green y * 11 + seed.
lumivex::Image Gradient(int32_t width, int32_t height, uint8_t seed);
lumivex::Image Flat(int32_t width, int32_t height, ArgbPixel colour);

// A multi-picture file: the JPEGs one after another, the first with an MP
// index listing all of them (attributes given per image), in either byte order.
std::vector<uint8_t> MakeMpo(const std::vector<std::vector<uint8_t>>& jpegs, const std::vector<uint32_t>& attributes,
                             bool littleEndian);

// An EXIF block as a camera writes it into a JPEG's APP1 segment, from its
// "Exif\0\0" header on, made by libexif: one Orientation (tag 0x0112, one
// SHORT) in the IFD given (EXIF_IFD_0 for the image, 1 for its thumbnail),
// in big-endian ("MM") or little-endian ("II") byte order.
std::vector<uint8_t> ExifOrientationBlock(uint16_t orientation, bool littleEndian = false, int ifd = 0);
// A JPEG with an APP1 segment of these bytes right after its start marker.
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& app1);

// Whether every pixel is within `tolerance` of the colour in each channel.
bool NearColour(const lumivex::Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbPixel colour,
                int tolerance);

}  // namespace tooltest

#endif
