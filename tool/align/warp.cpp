// AlignRightView: the right view resampled onto the left frame with OpenCV.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>

#include "tool/align/align.h"

namespace align {

namespace {

// Each output pixel is looked up in the right view through map.toSource. ok is set only after the
// last step, so an early return carries an error instead.
AlignedView Warp(const lumivex::Image& right, const ViewMap& map, int32_t width, int32_t height) {
    AlignedView out;
    out.map = map;
    if (right.empty() || width <= 0 || height <= 0) {
        out.error = "cannot align an empty view";
        return out;
    }
    if (map.sourceWidth != right.width() || map.sourceHeight != right.height()) {
        out.error = "cannot align the right view: its map is for a view of another size";
        return out;
    }
    // Allocated before target, which wraps this buffer. Its size and type already fit, so
    // warpAffine writes straight into out.image.
    out.image = lumivex::Image(width, height);
    // Four bytes a pixel, each channel interpolated on its own: OpenCV's
    // channel order does not matter here. The source is only read.
    const cv::Mat source(right.height(), right.width(), CV_8UC4, const_cast<uint8_t*>(right.data()),
                         static_cast<size_t>(right.rowBytes()));
    cv::Mat target(height, width, CV_8UC4, out.image.data(), static_cast<size_t>(out.image.rowBytes()));
    const AffineMap& a = map.toSource;
    // The matrix leads from output to source, and WARP_INVERSE_MAP makes OpenCV use it as it is
    // instead of inverting it. With xx = yy = 1, xy = yx = 0 and x0 = 12, output column 0 comes
    // from source column 12.
    const cv::Matx23d toSource(a.xx, a.xy, a.x0, a.yx, a.yy, a.y0);
    cv::warpAffine(source, target, toSource, target.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    // What is not real becomes transparent black.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        // Must follow the warp, which fills pixels outside the source with replicated edge
        // colours. Each row belongs to one range, so the workers never write the same pixel.
        for (int y = rows.start; y < rows.end; ++y) {
            uint8_t* row = out.image.row(y);
            for (int x = 0; x < width; ++x)
                if (!IsReal(map, x, y)) std::memset(row + 4 * x, 0, 4);
        }
    });
    out.ok = true;
    return out;
}

}  // namespace

// Turns exceptions into an error result, so callers read error instead of catching.
AlignedView AlignRightView(const lumivex::Image& right, const ViewMap& map, int32_t width, int32_t height) {
    try {
        return Warp(right, map, width, height);
    } catch (const std::exception& e) {  // OpenCV's errors, and memory
        AlignedView out;
        out.map = map;
        out.error = std::string("cannot align the right view: ") + e.what();
        return out;
    }
}

AlignedView AlignRightView(const lumivex::Image& right, const PairMeasurement& measurement) {
    if (!measurement.applicable()) {
        AlignedView out;
        out.error = measurement.message.empty() ? "the pair was not measured" : measurement.message;
        return out;
    }
    // The measured map fits only a view of the measured size.
    if (right.width() != measurement.rightWidth || right.height() != measurement.rightHeight) {
        AlignedView out;
        out.error = "cannot align the right view: it is not the view that was measured (another size)";
        return out;
    }
    return AlignRightView(right, AlignmentMap(measurement), measurement.width, measurement.height);
}

}  // namespace align
