// Image files: PNG through libpng and JPEG through libjpeg-turbo, decoded and
// encoded in memory, row by row. This is also the one place where the
// module's byte order (alpha, red, green, blue) meets the files' order (red,
// green, blue, alpha): the libraries are asked to read and write the module's
// order themselves, straight from and into the image's rows.
//
// A file is recognised by its first bytes, never by its name, and only PNG
// and JPEG are decoded; anything else is named ("a GIF image") and refused.
// Every text that comes from a file or from a decoder reading it is escaped
// before it reaches a message.
#ifndef VERGISCOPE_TOOL_IMAGE_FILES_H
#define VERGISCOPE_TOOL_IMAGE_FILES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/image.h"

namespace tool {

// The decoded pixels (4 bytes each) that the images of one frame may take
// together, and the most any single image or file may take: a 32-bit process
// must still hold the output and the module's buffers beside them.
constexpr uint64_t MaxImageBytes = uint64_t(1) << 30;
constexpr const char* MaxImageBytesText = "1073741824 bytes (1 GiB)";

enum class ImageFormat { Png, Jpeg };

// What a file's first bytes show it to be: "a PNG image", "a GIF image",
// "a text file", "an empty file", "data of no kind the tool knows".
std::string DescribeContent(const uint8_t* bytes, size_t size);
// True, with the format, for PNG and JPEG content (by signature).
bool ImageFormatOfContent(const uint8_t* bytes, size_t size, ImageFormat* format);

// The format an output file name asks for by its extension: .png, or .jpg /
// .jpeg (any case); false for any other.
bool ImageFormatForPath(const std::string& path, ImageFormat* format);

enum class ReadFailure {
    None,
    Unreadable,  // not a regular file, too large a file, or a read failed
    NotAnImage,  // neither PNG nor JPEG: the reason names what it is
    Damaged,     // PNG or JPEG, but the decoder refused it
    TooLarge,    // refused from its header by the size check
    Stopped,     // the row callback asked to stop
};

// What a decode reports while it runs (either callback may be empty), and
// whether it keeps a photo's stored orientation.
struct ReadWatch {
    // Called once the header gives the size, before any pixel memory is
    // taken: the pixels will need 4 * width * height bytes and the decoder
    // `workBytes` more while it runs. The size is the image's as it is
    // loaded, upright: a JPEG whose EXIF Orientation turns it by a quarter
    // has its stored width and height swapped, and the turn's copy counts in
    // `workBytes`. False refuses the image as too large, with the reason in *why.
    std::function<bool(int32_t width, int32_t height, uint64_t workBytes, std::string* why)> acceptSize;
    // Called as the decode goes on, `done` of `total` steps; false stops it.
    std::function<bool(int64_t done, int64_t total)> progress;
    // A JPEG's EXIF Orientation is applied, as a host does when it imports a
    // photo as a layer, unless this says to keep the pixels as stored.
    bool keepOrientation = false;
};

// EXIF Orientation (tag 0x0112), 1 to 8: which way the stored pixels turn to
// stand upright. 1 as stored, 2 mirrored left to right, 3 turned half round,
// 4 flipped top to bottom, 5 transposed (mirrored about the diagonal from the
// top left), 6 turned a quarter clockwise, 7 transversed (mirrored about the
// other diagonal), 8 turned a quarter counter-clockwise. 5 to 8 swap width
// and height.
constexpr int OrientationAsStored = 1;
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The Orientation in the EXIF block (the APP1 "Exif" segment ahead of the
// image data) of the JPEG image in these bytes, read through libexif: 1 to 8,
// or OrientationAsStored when there is no such block, it is damaged, or it
// holds no valid Orientation for the image itself (that of its thumbnail is
// not the image's).
int JpegExifOrientation(const uint8_t* bytes, size_t size);

// The stored pixels turned upright for an Orientation (a value outside 1 to 8
// is taken as 1).
lumivex::Image OrientedImage(const lumivex::Image& stored, int orientation);

// What a photo carries beside its pixels that an output made from it keeps:
// its colour profile and its EXIF block (camera, exposure, date). Either may
// be empty. An output keeps them by being written with them (EncodeImageBytes
// and SaveImageOrFail with metadata); it is stripped of them by being written
// without (an empty ImageMetadata, or the functions without metadata).
struct ImageMetadata {
    // An ICC profile, whole: from a PNG's iCCP chunk (inflated) or a JPEG's
    // APP2 "ICC_PROFILE" segments (its chunks joined in their order).
    std::vector<uint8_t> icc;
    // The EXIF block's TIFF structure, from its byte order ("II" or "MM") on:
    // a JPEG's first APP1 segment after its "Exif\0\0" header, or a PNG's
    // eXIf chunk. As it is read: its Orientation and thumbnail are those of
    // the file (see ExifForOutput).
    std::vector<uint8_t> exif;
    bool empty() const { return icc.empty() && exif.empty(); }
};

// The largest profile kept (a camera's or a screen's takes a few kilobytes,
// a printer's a few hundred), and the largest EXIF block: what one JPEG APP1
// segment holds after its header.
constexpr size_t MaxIccBytes = size_t(4) << 20;
constexpr size_t MaxExifBytes = 65533 - 6;

// The profile and EXIF block of the PNG or JPEG image in these bytes (of an
// MPO, those of its first image), without decoding its pixels. It never
// fails: a profile that is cut short, damaged, larger than MaxIccBytes or
// whose chunks disagree is left out, and so is an EXIF block that is not a
// TIFF structure or is larger than MaxExifBytes. Every read is checked
// against the bytes there are; a PNG chunk is used only when its CRC holds.
ImageMetadata ReadImageMetadata(const uint8_t* bytes, size_t size);

// Whether the bytes can be an ICC profile: the size its header gives, its
// "acsp" signature, at most MaxIccBytes.
bool IccProfileUsable(const std::vector<uint8_t>& icc);

// The EXIF block as an output carries it, re-written by libexif: the image's
// Orientation set to 1 (the tool has turned the pixels upright), its
// thumbnail (IFD1 and the JPEG it points at) removed, since it no longer
// shows the picture. Empty, so that nothing is written, when the block is
// unusable: libexif finds it damaged, it holds no tags for the image, or it
// would no longer fit MaxExifBytes.
std::vector<uint8_t> ExifForOutput(const std::vector<uint8_t>& exif);

// Decodes a PNG or JPEG image from memory into the module's byte order (an
// image without alpha comes out opaque), a JPEG turned upright by its EXIF
// Orientation unless the watch keeps it as stored. A PNG is never turned: its
// eXIf chunk, which few programs write or heed, is not read. False, with an escaped reason in
// *error and its kind in *failure (may be null), when it cannot.
// With `metadata`, a decoded image's ImageMetadata is set there too (left
// as it was when the decode fails).
bool DecodeImageBytes(const uint8_t* bytes, size_t size, const ReadWatch& watch, lumivex::Image* image,
                      std::string* error, ReadFailure* failure = nullptr, ImageMetadata* metadata = nullptr);

// "a folder", "a character device", "a FIFO (named pipe)", ... for a stat mode.
std::string FileKindText(unsigned mode);

// Reads a whole file of at most maxBytes. Only a regular file is read (a
// FIFO or a device is refused, never opened for a blocking read), and its
// size is checked before anything is read. False and the reason in *error.
bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// Reads (at most MaxImageBytes) and decodes a file; reasons as above.
bool ReadImageFile(const std::string& path, const ReadWatch& watch, lumivex::Image* image, std::string* error,
                   ReadFailure* failure = nullptr, ImageMetadata* metadata = nullptr);

struct WriteSettings {
    int jpegQuality = 92;        // 1 to 100
    bool jpegChroma420 = false;  // 4:2:0 chroma; by default 4:4:4 (full colour resolution)
    bool pngSmallest = false;    // zlib level 9 trying every filter; by default runs alone after the Sub filter
};

// Encodes an image: PNG with alpha, or baseline JPEG (alpha dropped).
bool EncodeImageBytes(const lumivex::Image& image, ImageFormat format, const WriteSettings& settings,
                      std::vector<uint8_t>* bytes, std::string* error);
// The same, carrying metadata: a usable ICC profile as PNG's iCCP chunk or
// JPEG's APP2 "ICC_PROFILE" segments, and the EXIF block as ExifForOutput
// makes it, as PNG's eXIf chunk or JPEG's APP1 "Exif" segment (first, in
// place of the JFIF segment). What is unusable is left out, never a reason
// for the encode to fail; an empty ImageMetadata writes what the function
// above writes.
bool EncodeImageBytes(const lumivex::Image& image, ImageFormat format, const WriteSettings& settings,
                      const ImageMetadata& metadata, std::vector<uint8_t>* bytes, std::string* error);

// Text from a file, or from a decoder about one, made safe for a terminal:
// printable ASCII stays, a backslash becomes "\\", every other byte "\xNN".
std::string EscapeFileText(const std::string& text);

}  // namespace tool

#endif
