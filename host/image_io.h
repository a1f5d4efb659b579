// Image files: the one place where the module's byte order (alpha, red, green,
// blue) meets the files' order (red, green, blue, alpha).
//
// Decoding and encoding go through stb_image and stb_image_write, always in
// memory; reading a file's bytes is here too, writing them is the caller's
// business (the tool writes through a temporary file).
#ifndef VERGISCOPE_HOST_IMAGE_IO_H
#define VERGISCOPE_HOST_IMAGE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

namespace lumivex {

// The largest image the host takes: 4 * width * height bytes may not exceed
// this, so that a few images of that size still fit a 32-bit address space.
constexpr uint64_t MaxImageBytes = uint64_t(1) << 30;

// Pixels as tightly packed RGBA bytes, 4 * width * height of them.
std::vector<uint8_t> ToRgba(const Image& image);
Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height);

// The whole content of a file; false and a reason ("no such file or
// directory") in *error when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Why an image could not be decoded.
enum class DecodeFailure {
    None,
    NotAnImage,  // not a format stb_image knows, or damaged
    TooLarge,    // more than MaxImageBytes of pixels (or beyond stb_image's own limits)
};

// Decodes a PNG, JPEG, BMP, TGA, GIF (first frame) or other format stb_image
// knows from memory. The size is read from the header first, so an image over
// MaxImageBytes is refused before any pixel memory is taken. On failure gives
// the reason in *error and its kind in *failure (either may be null).
bool DecodeImage(const uint8_t* bytes, size_t size, Image* image, std::string* error,
                 DecodeFailure* failure = nullptr);

// Reads and decodes a file; the reasons are those of ReadFileBytes and DecodeImage.
bool LoadImageFile(const std::string& path, Image* image, std::string* error,
                   DecodeFailure* failure = nullptr);

enum class ImageFormat { Png, Jpeg };

// The format a file name asks for by its extension: .png, or .jpg / .jpeg
// (any case); false for any other.
bool ImageFormatForPath(const std::string& path, ImageFormat* format);

// Encodes an image: PNG with alpha, or baseline JPEG (alpha dropped) at the
// given quality, 1 to 100.
bool EncodeImage(const Image& image, ImageFormat format, int jpegQuality, std::vector<uint8_t>* bytes,
                 std::string* error);

// Writes a PNG with alpha straight to the path; false and a reason in *error.
bool SavePng(const std::string& path, const Image& image, std::string* error);

}  // namespace lumivex

#endif
