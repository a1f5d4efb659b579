// Image files: the one place where the module's byte order (alpha, red, green,
// blue) meets the files' order (red, green, blue, alpha).
#ifndef VERGISCOPE_HOST_IMAGE_IO_H
#define VERGISCOPE_HOST_IMAGE_IO_H

#include <string>
#include <vector>

#include "host/image.h"

namespace lumivex {

// Pixels as tightly packed RGBA bytes, 4 * width * height of them.
std::vector<uint8_t> ToRgba(const Image& image);
Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height);

// Reads a PNG, JPEG, BMP, TGA or other file stb_image knows; false and a reason
// in *error when it cannot.
bool LoadImageFile(const std::string& path, Image* image, std::string* error);

// Writes a PNG with alpha; false and a reason in *error when it cannot.
bool SavePng(const std::string& path, const Image& image, std::string* error);

}  // namespace lumivex

#endif
