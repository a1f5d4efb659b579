#include "tool/images.h"

#include <cstring>

#include "tool/failure.h"
#include "tool/files.h"
#include "tool/mpo.h"
#include "tool/options.h"

namespace tool {

namespace {

[[noreturn]] void DecodeFail(lumivex::DecodeFailure kind, const std::string& which, const std::string& why) {
    Fail(kind == lumivex::DecodeFailure::TooLarge ? "image too large" : "cannot decode image", which, why);
}

std::vector<uint8_t> ReadOrFail(const std::string& which, const std::string& path) {
    if (IsFolder(path)) Fail("cannot read image", which, "it is a folder");
    std::vector<uint8_t> bytes;
    std::string why;
    if (!lumivex::ReadFileBytes(path, &bytes, &why)) Fail("cannot read image", which, why);
    return bytes;
}

}  // namespace

std::shared_ptr<const lumivex::Image> LoadImageOrFail(const std::string& which, const std::string& path) {
    std::vector<uint8_t> bytes = ReadOrFail(which, path);
    auto image = std::make_shared<lumivex::Image>();
    std::string why;
    lumivex::DecodeFailure kind = lumivex::DecodeFailure::None;
    if (!lumivex::DecodeImage(bytes.data(), bytes.size(), image.get(), &why, &kind)) DecodeFail(kind, which, why);
    return image;
}

void SplitSideBySide(const std::string& which, const lumivex::Image& both, lumivex::Image* first,
                     lumivex::Image* second) {
    int32_t half = both.width() / 2;
    if (half < 1) Fail("cannot split a side-by-side image", which, "it is only 1 pixel wide");
    *first = lumivex::Image(half, both.height());
    *second = lumivex::Image(half, both.height());
    size_t rowBytes = 4 * static_cast<size_t>(half);
    for (int32_t y = 0; y < both.height(); ++y) {
        std::memcpy(first->row(y), both.row(y), rowBytes);
        std::memcpy(second->row(y), both.row(y) + rowBytes, rowBytes);
    }
}

void LoadMpoOrFail(const std::string& which, const std::string& path, std::shared_ptr<const lumivex::Image>* left,
                   std::shared_ptr<const lumivex::Image>* right) {
    std::vector<uint8_t> bytes = ReadOrFail(which, path);
    auto l = std::make_shared<lumivex::Image>();
    auto r = std::make_shared<lumivex::Image>();
    std::string why;
    lumivex::DecodeFailure kind = lumivex::DecodeFailure::None;
    if (!DecodeMpoPair(bytes, l.get(), r.get(), &why, &kind)) {
        if (kind == lumivex::DecodeFailure::None) Fail("not a stereo MPO file", which, why);
        DecodeFail(kind, which, why);
    }
    *left = l;
    *right = r;
}

lumivex::ImageFormat OutputFormatOrFail(const std::string& command, const std::string& option,
                                        const std::string& path) {
    lumivex::ImageFormat format;
    if (!lumivex::ImageFormatForPath(path, &format))
        UsageFail(command, option + " " + path, "the output is written as PNG (.png) or JPEG (.jpg, .jpeg); name it so");
    return format;
}

void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     int jpegQuality) {
    lumivex::ImageFormat format = lumivex::ImageFormat::Png;
    lumivex::ImageFormatForPath(path, &format);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!lumivex::EncodeImage(image, format, jpegQuality, &bytes, &why) || !WriteFileAtomically(path, bytes, &why))
        Fail("cannot write image", which, why);
}

bool ParseSizeText(const std::string& text, int32_t* width, int32_t* height, std::string* why) {
    size_t x = text.find_first_of("xX");
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !ParseInt64Text(text.substr(0, x), &w) || !ParseInt64Text(text.substr(x + 1), &h) ||
        text[0] == '-' || text[0] == '+' || text[x + 1] == '-' || text[x + 1] == '+') {
        *why = "give WIDTHxHEIGHT, as 640x480";
        return false;
    }
    if (w < 1 || h < 1) {
        *why = "width and height are at least 1";
        return false;
    }
    if (w > 1 << 20 || h > 1 << 20 || static_cast<uint64_t>(4 * w * h) > lumivex::MaxImageBytes) {
        *why = "4 x width x height is more than the " + std::to_string(lumivex::MaxImageBytes) +
               " bytes (1 GiB) an image may take";
        return false;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

}  // namespace tool
