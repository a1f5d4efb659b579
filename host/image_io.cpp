/*
 * Moves images between files, memory and the packed RGBA bytes that stb works with. Loading runs
 * ReadFileBytes, then DecodeImage, which checks the header's size before it decodes and ends in
 * FromRgba. Saving starts with ToRgba inside EncodeImage, which collects the encoded bytes in
 * memory before SavePng opens its file. Failures come back as false with a text. The two STB
 * macros put the libraries' function bodies into this source file, so no other one may define
 * them.
 */
#include "host/image_io.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace lumivex {

// The result is sized by width, not rowBytes: starting each row from row(y) leaves the padding
// behind. A pixel stored as 255, 10, 20, 30 comes out as 10, 20, 30, 255.
std::vector<uint8_t> ToRgba(const Image& image) {
    std::vector<uint8_t> rgba(4 * static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    size_t i = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4) {
            // Module order: alpha, red, green, blue.
            rgba[i++] = p[1];
            rgba[i++] = p[2];
            rgba[i++] = p[3];
            rgba[i++] = p[0];
        }
    }
    return rgba;
}

// The loops use the image's own size, which counts negatives as 0, so a negative width or height
// reads nothing. Otherwise rgba must hold 4 * width * height bytes without row padding.
Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height) {
    Image image(width, height);
    size_t i = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4, i += 4) {
            p[0] = rgba[i + 3];
            p[1] = rgba[i];
            p[2] = rgba[i + 1];
            p[3] = rgba[i + 2];
        }
    }
    return image;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Cleared first because fopen need not set errno; a 0 left here selects the fallback text.
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = errno != 0 ? std::strerror(errno) : "cannot open it";
        return false;
    }
    bytes->clear();
    uint8_t chunk[1 << 16];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f);
        bytes->insert(bytes->end(), chunk, chunk + n);
        // Checked after each chunk, so memory runs at most one chunk (65536 bytes) over the limit.
        // A file of exactly MaxImageBytes passes.
        if (bytes->size() > MaxImageBytes) {
            *error = "the file is larger than " + std::to_string(MaxImageBytes) + " bytes";
            ok = false;
            break;
        }
        // A short count means the end or an error, and only ferror tells which. A file of exactly
        // 65536 bytes takes a second read, which returns 0.
        if (n < sizeof chunk) {
            if (std::ferror(f)) {
                *error = errno != 0 ? std::strerror(errno) : "a read failed";
                ok = false;
            }
            break;
        }
    }
    std::fclose(f);
    return ok;
}

namespace {

void Fail(std::string* error, DecodeFailure* failure, DecodeFailure kind, const std::string& why) {
    if (error) *error = why;
    if (failure) *failure = kind;
}

std::string TooLargeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels need " +
           std::to_string(4 * width * height) + " bytes, more than the " + std::to_string(MaxImageBytes) +
           " bytes (1 GiB) an image may take in a 32-bit host";
}

}  // namespace

bool DecodeImage(const uint8_t* bytes, size_t size, Image* image, std::string* error, DecodeFailure* failure) {
    if (failure) *failure = DecodeFailure::None;
    if (size == 0) {
        Fail(error, failure, DecodeFailure::NotAnImage, "the file is empty");
        return false;
    }
    // stb_image takes the length as an int, so a larger size must be refused before the cast
    // below.
    if (size > static_cast<size_t>(INT32_MAX)) {
        Fail(error, failure, DecodeFailure::TooLarge, "the file is too large to decode");
        return false;
    }
    int width = 0, height = 0, channels = 0;
    int len = static_cast<int>(size);
    if (!stbi_info_from_memory(bytes, len, &width, &height, &channels)) {
        const char* why = stbi_failure_reason();
        // The kind depends on stb_image's short reason text. Building with STBI_FAILURE_USERMSG
        // would change that text and break this match.
        if (why != nullptr && std::strcmp(why, "too large") == 0)
            Fail(error, failure, DecodeFailure::TooLarge, "its header gives a size beyond what can be decoded");
        else
            Fail(error, failure, DecodeFailure::NotAnImage,
                 std::string("not an image that can be decoded (") + (why ? why : "unknown format") + ")");
        return false;
    }
    // 64-bit factors keep the product from overflowing: 30000x30000 needs 3600000000 bytes, beyond
    // a 32-bit int. 16384x16384 needs exactly 1073741824 and is still accepted.
    uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    if (4 * w * h > MaxImageBytes) {
        Fail(error, failure, DecodeFailure::TooLarge, TooLargeText(w, h));
        return false;
    }
    // The final 4 asks for RGBA whatever the file holds; a file without alpha gets 255. The buffer
    // belongs to stb_image and is freed below, once FromRgba has copied it.
    unsigned char* rgba = stbi_load_from_memory(bytes, len, &width, &height, &channels, 4);
    if (rgba == nullptr) {
        const char* why = stbi_failure_reason();
        bool tooLarge = why != nullptr && std::strcmp(why, "too large") == 0;
        Fail(error, failure, tooLarge ? DecodeFailure::TooLarge : DecodeFailure::NotAnImage,
             std::string(tooLarge ? "too large to decode (" : "cannot be decoded (") + (why ? why : "unknown error") +
                 ")");
        return false;
    }
    *image = FromRgba(rgba, width, height);
    stbi_image_free(rgba);
    return true;
}

bool LoadImageFile(const std::string& path, Image* image, std::string* error, DecodeFailure* failure) {
    if (failure) *failure = DecodeFailure::None;
    std::vector<uint8_t> bytes;
    // A file that can't be read leaves *failure at None, so callers must go by the return value.
    // error must not be null on this path, though DecodeImage accepts null.
    if (!ReadFileBytes(path, &bytes, error)) return false;
    return DecodeImage(bytes.data(), bytes.size(), image, error, failure);
}

bool ImageFormatForPath(const std::string& path, ImageFormat* format) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: "out.d/frame" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext;
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") {
        *format = ImageFormat::Png;
        return true;
    }
    if (ext == "jpg" || ext == "jpeg") {
        *format = ImageFormat::Jpeg;
        return true;
    }
    return false;
}

namespace {

// stb_image_write may call this several times for one image, so the bytes are appended to the
// vector passed as context.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bool EncodeImage(const Image& image, ImageFormat format, int jpegQuality, std::vector<uint8_t>* bytes,
                 std::string* error) {
    bytes->clear();
    if (image.empty()) {
        *error = "the image is empty";
        return false;
    }
    std::vector<uint8_t> rgba = ToRgba(image);
    int ok = 0;
    if (format == ImageFormat::Png) {
        ok = stbi_write_png_to_func(AppendBytes, bytes, image.width(), image.height(), 4, rgba.data(),
                                    4 * image.width());
    } else {
        // Only JPEG looks at the quality, which is why SavePng can pass 0.
        if (jpegQuality < 1 || jpegQuality > 100) {
            *error = "a JPEG quality is 1 to 100, not " + std::to_string(jpegQuality);
            return false;
        }
        ok = stbi_write_jpg_to_func(AppendBytes, bytes, image.width(), image.height(), 4, rgba.data(), jpegQuality);
    }
    if (ok == 0 || bytes->empty()) {
        *error = format == ImageFormat::Png ? "the PNG encoder failed" : "the JPEG encoder failed";
        return false;
    }
    return true;
}

bool SavePng(const std::string& path, const Image& image, std::string* error) {
    std::vector<uint8_t> bytes;
    // Encoding comes before fopen, so an image that can't be encoded leaves an existing file
    // untouched.
    if (!EncodeImage(image, ImageFormat::Png, 0, &bytes, error)) return false;
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = errno != 0 ? std::strerror(errno) : "cannot create it";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first in the
    // expression so that the file is closed even after a failed fwrite.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = "writing failed";
    return ok;
}

}  // namespace lumivex
