#include "host/image_io.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace lumivex {

std::vector<uint8_t> ToRgba(const Image& image) {
    std::vector<uint8_t> rgba(4 * static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    size_t i = 0;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x) {
            ArgbPixel p = image.at(x, y);
            rgba[i++] = p.red;
            rgba[i++] = p.green;
            rgba[i++] = p.blue;
            rgba[i++] = p.alpha;
        }
    return rgba;
}

Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height) {
    Image image(width, height);
    size_t i = 0;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x, i += 4)
            image.set(x, y, Argb(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
    return image;
}

bool LoadImageFile(const std::string& path, Image* image, std::string* error) {
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (rgba == nullptr) {
        const char* why = stbi_failure_reason();
        *error = "cannot read image " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    *image = FromRgba(rgba, width, height);
    stbi_image_free(rgba);
    return true;
}

bool SavePng(const std::string& path, const Image& image, std::string* error) {
    if (image.empty()) {
        *error = "cannot write " + path + ": the image is empty";
        return false;
    }
    std::vector<uint8_t> rgba = ToRgba(image);
    if (stbi_write_png(path.c_str(), image.width(), image.height(), 4, rgba.data(), 4 * image.width()) == 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace lumivex
