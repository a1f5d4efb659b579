// Reading the images a command is given and writing the ones it makes, with
// the tool's messages: each failure names the option and the file.
#ifndef VERGISCOPE_TOOL_IMAGES_H
#define VERGISCOPE_TOOL_IMAGES_H

#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "tool/images/files.h"
#include "tool/images/image_files.h"

namespace tool {

constexpr int DefaultJpegQuality = 92;

// The decoded pixels the images of one frame hold together, against
// MaxImageBytes: each image is checked from its header, with the images the
// frame already holds, before it is decoded.
struct FrameBudget {
    uint64_t used = 0;  // bytes
};

// How many times an image's pixels count: the input layer twice (the output
// has its size), a side-by-side image twice (its halves are copies).
constexpr int CountOnce = 1;
constexpr int CountTwice = 2;

// Reads and decodes an image file; `which` names it in a failure ("--left L.png").
// A photo is turned upright by its EXIF Orientation unless keepOrientation.
// A large image shows its progress on a terminal unless SetReadProgress(false);
// Ctrl-C stops the decode (a Failure with ExitInterrupted). With
// `metadata`, the file's ICC profile and EXIF block are set there (see
// ReadImageMetadata): what an output made from it is written with
// (SaveImageOrFail with metadata), unless it is to be stripped.
std::shared_ptr<const lumivex::Image> LoadImageOrFail(const std::string& which, const std::string& path,
                                                      FrameBudget* budget = nullptr, int copies = CountOnce,
                                                      bool keepOrientation = false, ImageMetadata* metadata = nullptr);
void SetReadProgress(bool shown);

struct ImageToRead {
    std::string which, path;
    int copies = CountOnce;
    bool keepOrientation = false;
    ImageMetadata* metadata = nullptr;  // set to the file's, when given
};
// Reads and decodes two image files at once, the second on a thread of its
// own, each as LoadImageOrFail does. It is as if they were read one after the
// other: the second is checked against the budget after the first, and when
// the first fails its failure is thrown (the second is stopped).
void LoadImagePairOrFail(const ImageToRead& first, const ImageToRead& second, FrameBudget* budget,
                         std::shared_ptr<const lumivex::Image>* a, std::shared_ptr<const lumivex::Image>* b);

// The two halves of a side-by-side image, left half first (the right half is
// column for column as wide; an odd last column is dropped).
void SplitSideBySide(const std::string& which, const lumivex::Image& both, lumivex::Image* first,
                     lumivex::Image* second);

// Reads the two views of a stereo MPO file; the left one counts as the input
// layer. Each view is turned upright by its own EXIF Orientation unless keepOrientation.
// A damaged MP index is warned of, and the views are found by their markers
// (DecodeMpoPair). With leftMetadata, the left image's metadata are set there.
void LoadMpoOrFail(const std::string& which, const std::string& path, std::shared_ptr<const lumivex::Image>* left,
                   std::shared_ptr<const lumivex::Image>* right, FrameBudget* budget = nullptr,
                   bool keepOrientation = false, ImageMetadata* leftMetadata = nullptr);

// The format an output name asks for; a usage error of the command otherwise.
ImageFormat OutputFormatOrFail(const std::string& command, const std::string& option, const std::string& path);

// Encodes and writes an image through a temporary file; a failure names `which`.
void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     const WriteSettings& settings, OnStop onStop = OnStop::KeepOldFile);
// The same, the file carrying the metadata as EncodeImageBytes writes them
// (the left input's, say: Orientation 1, no thumbnail); an empty
// ImageMetadata strips them.
void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     const WriteSettings& settings, const ImageMetadata& metadata,
                     OnStop onStop = OnStop::KeepOldFile);

// Whether the file at the path is an image written whole, as the tool writes
// it: a regular file in the format its name asks for, from its signature to
// its end marker (PNG's IEND chunk, JPEG's EOI), that decodes fully to the
// given size. A truncated or foreign file is not.
bool WrittenWhole(const std::string& path, int32_t width, int32_t height);

// A WxH size, each at least 1 and 4 * W * H within MaxImageBytes.
bool ParseSizeText(const std::string& text, int32_t* width, int32_t* height, std::string* why);

}  // namespace tool

#endif
