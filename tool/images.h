// Reading the images a command is given and writing the ones it makes, with
// the tool's messages: each failure names the option and the file.
#ifndef VERGISCOPE_TOOL_IMAGES_H
#define VERGISCOPE_TOOL_IMAGES_H

#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/image_io.h"

namespace tool {

constexpr int DefaultJpegQuality = 92;

// Reads and decodes an image file; `which` names it in a failure ("--left L.png").
std::shared_ptr<const lumivex::Image> LoadImageOrFail(const std::string& which, const std::string& path);

// The two halves of a side-by-side image, left half first (the right half is
// column for column as wide; an odd last column is dropped).
void SplitSideBySide(const std::string& which, const lumivex::Image& both, lumivex::Image* first,
                     lumivex::Image* second);

// Reads the two views of a stereo MPO file.
void LoadMpoOrFail(const std::string& which, const std::string& path, std::shared_ptr<const lumivex::Image>* left,
                   std::shared_ptr<const lumivex::Image>* right);

// The format an output name asks for; a usage error of the command otherwise.
lumivex::ImageFormat OutputFormatOrFail(const std::string& command, const std::string& option,
                                        const std::string& path);

// Encodes and writes an image through a temporary file; a failure names `which`.
void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     int jpegQuality);

// Whether the file at the path is an image written whole, as the tool writes
// it: a regular file in the format its name asks for, from its signature to
// its end marker (PNG's IEND chunk, JPEG's EOI), that decodes fully to the
// given size. A truncated or foreign file is not.
bool WrittenWhole(const std::string& path, int32_t width, int32_t height);

// A WxH size, each at least 1 and 4 * W * H within lumivex::MaxImageBytes.
bool ParseSizeText(const std::string& text, int32_t* width, int32_t* height, std::string* why);

}  // namespace tool

#endif
