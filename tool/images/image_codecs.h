// The decoders' and encoders' shared parts, between image_files.cpp (PNG and
// the entry points) and jpeg_files.cpp (JPEG): not for use elsewhere.
#ifndef VERGISCOPE_TOOL_IMAGE_CODECS_H
#define VERGISCOPE_TOOL_IMAGE_CODECS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/images/image_files.h"

namespace tool {
namespace codecs {

// The watch's progress callback, which may not throw into a decoder.
bool Continue(const ReadWatch& watch, int64_t done, int64_t total) noexcept;

void SetFailure(std::string* error, ReadFailure* failure, ReadFailure kind, const std::string& why);

// The size check of the watch; true when the image may be decoded.
bool SizeAccepted(const ReadWatch& watch, uint64_t width, uint64_t height, uint64_t workBytes, std::string* error,
                  ReadFailure* failure);

// A JPEG file's image, as DecodeImageBytes gives it.
bool DecodeJpeg(const uint8_t* bytes, size_t size, const ReadWatch& watch, lumivex::Image* image,
                std::string* error, ReadFailure* failure);

// A baseline JPEG file of the image, as EncodeImageBytes writes it.
bool EncodeJpeg(const lumivex::Image& image, const WriteSettings& settings, const ImageMetadata& metadata,
                std::vector<uint8_t>* bytes, std::string* error);

}  // namespace codecs
}  // namespace tool

#endif
