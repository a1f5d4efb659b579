/*
 * Moves images between files and memory for the tool's commands. Loading reads the whole file into
 * a byte vector and then decodes it; saving encodes in memory and only then hands the finished
 * bytes to WriteFileAtomically. The loading, splitting and saving functions do not return on
 * failure, so callers use their results unchecked, while WrittenWhole and ParseSizeText answer
 * false instead. The functions keep no state between calls.
 */
#include "tool/images.h"

#include <cstring>

#include "tool/failure.h"
#include "tool/files.h"
#include "tool/interrupt.h"
#include "tool/mpo.h"
#include "tool/options.h"

namespace tool {

namespace {

// Only TooLarge gets its own headline; any other kind passed in reads as a plain decoding failure.
[[noreturn]] void DecodeFail(lumivex::DecodeFailure kind, const std::string& which, const std::string& why) {
    Fail(kind == lumivex::DecodeFailure::TooLarge ? "image too large" : "cannot decode image", which, why);
}

// The folder test comes first so that a folder gets a plain reason of its own instead of whatever
// the read would report.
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
    // Integer division drops the odd column: width 5 gives half 2, so columns 0-1 and 2-3 are
    // copied and column 4 is left out. Width 1 gives 0 and is refused.
    int32_t half = both.width() / 2;
    if (half < 1) Fail("cannot split a side-by-side image", which, "it is only 1 pixel wide");
    *first = lumivex::Image(half, both.height());
    *second = lumivex::Image(half, both.height());
    // At 4 bytes a pixel, this is both the length of a half row and the offset at which the right
    // half starts.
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
        // A failure with kind still None did not come from decoding a picture, so the file is
        // reported as not being a stereo pair. The outputs are assigned only after both views
        // succeed.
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
    // The lookup's result is not checked here, so the format starts out with a definite value.
    lumivex::ImageFormat format = lumivex::ImageFormat::Png;
    lumivex::ImageFormatForPath(path, &format);
    std::vector<uint8_t> bytes;
    std::string why;
    // A failed encode short-circuits the write, leaving the path untouched.
    if (!lumivex::EncodeImage(image, format, jpegQuality, &bytes, &why) || !WriteFileAtomically(path, bytes, &why)) {
        // Tested before the ordinary failure, so a pending signal is reported as a stop whatever
        // *why says.
        if (InterruptRequested()) throw Stopped(which, "the file was not written");
        Fail("cannot write image", which, why);
    }
}

bool WrittenWhole(const std::string& path, int32_t width, int32_t height) {
    lumivex::ImageFormat format;
    if (!IsFile(path) || !lumivex::ImageFormatForPath(path, &format)) return false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!lumivex::ReadFileBytes(path, &bytes, &why)) return false;
    const size_t n = bytes.size();
    if (format == lumivex::ImageFormat::Png) {
        static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        static const uint8_t End[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // The smallest length is 45: signature 8, IHDR chunk 25 (length 4, type 4, data 13, CRC 4)
        // and IEND chunk 12. Testing it first also keeps n - 12 from wrapping below zero.
        if (n < 8 + 25 + 12 || std::memcmp(bytes.data(), Signature, 8) != 0 ||
            std::memcmp(bytes.data() + n - 12, End, 12) != 0)
            return false;
    } else if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[n - 2] != 0xFF || bytes[n - 1] != 0xD9) {
        // Below 4 bytes the two markers would overlap. Bytes after the EOI marker also fail the
        // test.
        return false;
    }
    // The markers say nothing about the data between them, so a full decode has to succeed too.
    lumivex::Image image;
    return lumivex::DecodeImage(bytes.data(), n, &image, &why) && image.width() == width && image.height() == height;
}

// *width and *height are set only on success, *why only on failure.
bool ParseSizeText(const std::string& text, int32_t* width, int32_t* height, std::string* why) {
    size_t x = text.find_first_of("xX");
    int64_t w = 0, h = 0;
    // Without an x, evaluation stops before text[0] and text[x + 1] are looked at. Signs are
    // refused here, so "-5x5" gets the message about the form, not the one about the range.
    if (x == std::string::npos || !ParseInt64Text(text.substr(0, x), &w) || !ParseInt64Text(text.substr(x + 1), &h) ||
        text[0] == '-' || text[0] == '+' || text[x + 1] == '-' || text[x + 1] == '+') {
        *why = "give WIDTHxHEIGHT, as 640x480";
        return false;
    }
    if (w < 1 || h < 1) {
        *why = "width and height are at least 1";
        return false;
    }
    // Bounding each side by 2^20 first keeps 4 * w * h within 2^42, so the product cannot overflow
    // int64_t. A product equal to the limit passes: 16384x16384 takes exactly 2^30 bytes.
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
