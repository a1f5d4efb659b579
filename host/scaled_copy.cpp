#include "host/scaled_copy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace lumivex {

namespace {

// A large result is made in bands of output rows on several threads. Each
// band is its own stb call over the whole source, with the whole result's
// scales and its first row as the vertical offset: stb clamps at the real
// edges and reads only the source rows the band needs.
constexpr int64_t ThreadedPixels = int64_t(1) << 18;
constexpr int32_t LeastBandRows = 32;
constexpr unsigned MostThreads = 16;

// stb's scales for a whole-image call, worked out as its own entry point
// does: the output side over the input side, divided by the region's extent 1.
float ScaleOf(int32_t in, int32_t out) { return (static_cast<float>(out) / static_cast<float>(in)) / (1.0f - 0.0f); }

int Resample(const uint8_t* from, int32_t sw, int32_t sh, int32_t fromRowBytes, uint8_t* to, int32_t dw, int32_t rows,
             int32_t toRowBytes, float yScale, int32_t firstRow) {
    // Byte 0 of each pixel is alpha: stb weights the colour by it while filtering.
    return stbir_resize_subpixel(from, sw, sh, fromRowBytes, to, dw, rows, toRowBytes, STBIR_TYPE_UINT8, 4, 0, 0,
                                 STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT,
                                 STBIR_COLORSPACE_LINEAR, nullptr, ScaleOf(sw, dw), yScale, 0.0f,
                                 static_cast<float>(firstRow));
}

}  // namespace

bool RowsResampleAlone(int32_t sh, int32_t dh, int32_t y0, int32_t y1) {
    // A band's rows are stb's rows of the whole result exactly when every
    // sample range and filter centre stb works out for them comes out the
    // same with the band's offset as without it: the filter weights are then
    // made from the same numbers, and each output row sums the same source
    // rows' terms in the same order. Asked of stb's own functions.
    if (y0 <= 0) return true;  // no offset: the very same arithmetic
    const float scale = ScaleOf(sh, dh);
    const float shift = static_cast<float>(y0);
    const int32_t rows = y1 - y0;
    if (stbir__use_upsampling(scale)) {
        const stbir_filter filter = STBIR_DEFAULT_FILTER_UPSAMPLE;
        const float radius = stbir__filter_info_table[filter].support(1 / scale) * scale;
        for (int32_t y = 0; y < rows; ++y) {
            int wholeFirst, wholeLast, bandFirst, bandLast;
            float wholeCentre, bandCentre;
            stbir__calculate_sample_range_upsample(y0 + y, radius, scale, 0.0f, &wholeFirst, &wholeLast, &wholeCentre);
            stbir__calculate_sample_range_upsample(y, radius, scale, shift, &bandFirst, &bandLast, &bandCentre);
            if (bandFirst != wholeFirst || bandLast != wholeLast || bandCentre != wholeCentre) return false;
        }
        return true;
    }
    // Shrinking (or a scale of exactly 1): stb goes through every source row
    // with the output rows it reaches, the band's counted from its first row.
    const stbir_filter filter = STBIR_DEFAULT_FILTER_DOWNSAMPLE;
    const float radius = stbir__filter_info_table[filter].support(scale) / scale;
    const int margin = stbir__get_filter_pixel_margin(filter, scale);
    for (int32_t n = -margin; n < sh + margin; ++n) {
        int wholeFirst, wholeLast, bandFirst, bandLast;
        float wholeCentre, bandCentre;
        stbir__calculate_sample_range_downsample(n, radius, scale, 0.0f, &wholeFirst, &wholeLast, &wholeCentre);
        stbir__calculate_sample_range_downsample(n, radius, scale, shift, &bandFirst, &bandLast, &bandCentre);
        if (bandFirst != wholeFirst - y0 || bandLast != wholeLast - y0) return false;
        const bool reachesBand = wholeLast >= y0 && wholeFirst < y1;
        if (reachesBand && static_cast<double>(bandCentre) != static_cast<double>(wholeCentre) - y0) return false;
    }
    return true;
}

bool ResampleArgbRows(const uint8_t* from, int32_t sw, int32_t sh, int32_t fromRowBytes, uint8_t* to, int32_t dw,
                      int32_t dh, int32_t toRowBytes, int32_t y0, int32_t y1) {
    if (y0 >= y1) return true;
    const float yScale = ScaleOf(sh, dh);
    uint8_t* first = to + static_cast<size_t>(y0) * static_cast<size_t>(toRowBytes);
    if (RowsResampleAlone(sh, dh, y0, y1)) return Resample(from, sw, sh, fromRowBytes, first, dw, y1 - y0, toRowBytes, yScale, y0) != 0;
    // Rarely, rounding moves a sample range at this offset: the band is made
    // from an earlier row that maps exactly (row 0 always does) into memory
    // of its own, and only its own rows are copied out.
    int32_t start = y0 - 1;
    while (start > 0 && !RowsResampleAlone(sh, dh, start, y1)) --start;
    const size_t row = 4 * static_cast<size_t>(dw);
    std::vector<uint8_t> rows(row * static_cast<size_t>(y1 - start));
    if (!Resample(from, sw, sh, fromRowBytes, rows.data(), dw, y1 - start, static_cast<int32_t>(row), yScale, start)) return false;
    for (int32_t y = y0; y < y1; ++y)
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(toRowBytes), &rows[row * static_cast<size_t>(y - start)], row);
    return true;
}

bool ResampleArgb(const uint8_t* from, int32_t sw, int32_t sh, int32_t fromRowBytes, uint8_t* to, int32_t dw,
                  int32_t dh, int32_t toRowBytes) {
    unsigned threads = 1;
    if (static_cast<int64_t>(dw) * dh >= ThreadedPixels)
        threads = std::min({std::thread::hardware_concurrency(), MostThreads, static_cast<unsigned>(dh / LeastBandRows)});
    if (threads <= 1) return ResampleArgbRows(from, sw, sh, fromRowBytes, to, dw, dh, toRowBytes, 0, dh);

    // Twice as many bands as threads, taken in turn, so that a band slowed by
    // the machine's other work holds the rest up less.
    const int32_t bands = static_cast<int32_t>(2 * threads);
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
        for (int32_t band = next++; band < bands; band = next++) {
            const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(dh) * band / bands);
            const int32_t y1 = static_cast<int32_t>(static_cast<int64_t>(dh) * (band + 1) / bands);
            if (!ResampleArgbRows(from, sw, sh, fromRowBytes, to, dw, dh, toRowBytes, y0, y1)) failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // fewer helpers, or none: the bands are made all the same
    }
    work();
    for (std::thread& t : helpers) t.join();
    return !failed;
}

bool ScaledCopy(const Image& source, int32_t width, int32_t height, Image* result) {
    if (source.empty() || width < 1 || height < 1) return false;
    // Straight from the source's rows into the new image's: they cannot overlap.
    Image out(width, height);
    if (!ResampleArgb(source.data(), source.width(), source.height(), source.rowBytes(), out.data(), width, height,
                      out.rowBytes()))
        return false;
    *result = std::move(out);
    return true;
}

}  // namespace lumivex
