// The tool's image reading as it ships, over any file: recognition by
// signature, PNG through libpng and JPEG through libjpeg-turbo, and the split
// of a side-by-side image into its two views. Whatever a decode accepts must
// have the size its header announced, every message must be escaped, and the
// two halves must be the image's own columns. The metadata the file carries
// are read, bounded, and written into a small image of each format, which
// gives the profile back as it was and the EXIF block as the writer made it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool/cli/failure.h"
#include "tool/images/image_files.h"
#include "tool/images/images.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    fprintf(stderr, "image files: %s\n", what.c_str());
    abort();
}

// A small budget, so that a run is not spent on pixels.
constexpr uint64_t MaxFuzzPixelBytes = uint64_t(1) << 22;

bool Escaped(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

void CheckMetadata(const uint8_t* data, size_t size) {
    const tool::ImageMetadata read = tool::ReadImageMetadata(data, size);
    if (read.icc.size() > tool::MaxIccBytes || read.exif.size() > tool::MaxExifBytes) Broken("metadata past their limits");
    if (!read.icc.empty() && !tool::IccProfileUsable(read.icc)) Broken("an unusable profile was read");
    const std::vector<uint8_t> exif = tool::ExifForOutput(read.exif);
    const lumivex::Image small(2, 2, 0, lumivex::Argb(255, 1, 2, 3));
    for (tool::ImageFormat format : {tool::ImageFormat::Png, tool::ImageFormat::Jpeg}) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tool::EncodeImageBytes(small, format, tool::WriteSettings(), read, &bytes, &error))
            Broken("metadata failed a write: " + error);
        const tool::ImageMetadata back = tool::ReadImageMetadata(bytes.data(), bytes.size());
        // libpng may refuse a profile at odds with an RGB image; libjpeg-turbo writes any.
        if (format == tool::ImageFormat::Jpeg && back.icc != read.icc) Broken("the profile did not come back");
        if (format == tool::ImageFormat::Png && !back.icc.empty() && back.icc != read.icc)
            Broken("another profile came back");
        if (back.exif != exif) Broken("the EXIF block did not come back as it was written");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckMetadata(data, size);
    const std::string kind = tool::DescribeContent(data, size);
    if (kind.empty() || !Escaped(kind)) Broken("the content is described as \"" + tool::EscapeFileText(kind) + "\"");

    int32_t announcedWidth = -1, announcedHeight = -1;
    tool::ReadWatch watch;
    watch.acceptSize = [&](int32_t width, int32_t height, uint64_t workBytes, std::string* why) {
        if (width < 1 || height < 1) Broken("a header size of " + std::to_string(width) + "x" + std::to_string(height));
        announcedWidth = width;
        announcedHeight = height;
        if (4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + workBytes > MaxFuzzPixelBytes) {
            *why = "too large for the fuzz target";
            return false;
        }
        return true;
    };
    lumivex::Image image;
    std::string error;
    tool::ReadFailure failure = tool::ReadFailure::None;
    const bool decoded = tool::DecodeImageBytes(data, size, watch, &image, &error, &failure);
    if (!decoded) {
        if (failure == tool::ReadFailure::None || error.empty()) Broken("a refusal without its kind or reason");
        if (!Escaped(error)) Broken("an unescaped message: " + tool::EscapeFileText(error));
        return 0;
    }
    if (failure != tool::ReadFailure::None || !error.empty()) Broken("a decode succeeded with a failure");
    tool::ImageFormat format;
    if (!tool::ImageFormatOfContent(data, size, &format)) Broken("decoded what is neither PNG nor JPEG");
    if (image.width() != announcedWidth || image.height() != announcedHeight)
        Broken("decoded " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", announced " +
               std::to_string(announcedWidth) + "x" + std::to_string(announcedHeight));
    if (!image.paddingIntact()) Broken("the decode wrote past a row");
    (void)image.pixelHash();  // every pixel is read: uninitialised ones show under memory checkers

    lumivex::Image left, right;
    try {
        tool::SplitSideBySide("--sbs fuzz", image, &left, &right);
    } catch (const tool::Failure&) {
        if (image.width() >= 2) Broken("an image 2 or more wide was not split");
        return 0;
    }
    const int32_t half = image.width() / 2;
    if (left.width() != half || right.width() != half || left.height() != image.height() ||
        right.height() != image.height())
        Broken("halves of the wrong size");
    for (int32_t y = 0; y < image.height(); ++y)
        if (memcmp(left.row(y), image.row(y), 4 * static_cast<size_t>(half)) != 0 ||
            memcmp(right.row(y), image.row(y) + 4 * static_cast<size_t>(half), 4 * static_cast<size_t>(half)) != 0)
            Broken("a half is not the image's own columns");
    return 0;
}
