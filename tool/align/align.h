// Measuring and aligning a photographed stereo pair, the way a compositor
// would prepare two layers before the effect sees them: the right view is
// rotated, scaled and shifted vertically onto the left, never horizontally
// (the horizontal shift is the pair's disparity, which the effect's own
// offset sets), and the output can be cropped to where both eyes have real
// pixels.
//
// Frames and signs, used throughout:
// - Everything is measured in the left view's frame: pixel (x, y) has its
//   centre at (x, y), x to the right, y downwards. A right view of another
//   size is first stretched to the left view's size, centre on centre, as the
//   module conforms a source to the output (MeasurePair notes it).
// - The alignment turns and scales about the frame's centre
//   c = ((width - 1) / 2, (height - 1) / 2): the right view's content seen at
//   left-frame point q lies, in the stretched right view, at
//       c + scale * Rot(rotation) * (q - c) + (h, verticalPx)
//   where h is the point's disparity, different for every depth.
//   verticalPx > 0: the right view's content is lower. rotationDeg > 0: it is
//   turned clockwise on screen. scale > 1: it is larger.
// - Disparity is x(aligned right) - x(left), in pixels of the left frame: the
//   nearest content has the lowest value. It has the sign of the effect's
//   offset: with pixel offset o the left pixel of output column x is read at
//   x - o and the right one at x + o, so the parallax becomes d - 2 o, and an
//   offset of d / 2 puts content of disparity d at the screen plane.
//
// On Windows the measuring and the warping are not built (no OpenCV there):
// MeasurePair answers MeasureStatus::Unavailable and AlignRightView fails,
// both with UnavailableMessage. The geometry (maps, CommonArea), the offset
// suggestion and the MPO reader work on every platform.
#ifndef VERGISCOPE_TOOL_ALIGN_ALIGN_H
#define VERGISCOPE_TOOL_ALIGN_ALIGN_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

namespace align {

// A pair with fewer matched features than this (after every check) is not
// measured: a flat wall, or two unrelated photos.
constexpr int MinimumMatches = 20;
// The transforms AlignRightView may apply; beyond them a measurement is
// refused (MeasureStatus::OutOfBounds), figures given, never applied.
constexpr double MaxRotationDeg = 5.0;
constexpr double MinScale = 0.9;
constexpr double MaxScale = 1.1;
constexpr double MaxVerticalShare = 0.10;  // of the height
// The comfort rule: the parallax range (far - near disparity) within 1/30 of
// the width, about 3.3 %. ComfortRule says so in words for a help text.
constexpr double ComfortRangeShare = 1.0 / 30.0;
extern const char* const ComfortRule;
// What the Windows build answers to the measuring and warping functions.
extern const char* const UnavailableMessage;

// Which depth to put at the screen plane: the nearest content (the 2nd
// percentile of disparity), the farthest (98th), the median, or percentile P.
struct ConvergePoint {
    enum Kind { Near, Far, Median, Percentile };
    Kind kind = Near;
    double percentile = 0;  // 0..100, for Percentile
};
// "near", "far", "median" or "P%" (P a number from 0 to 100). False and the
// reason in *error otherwise.
bool ParseConvergePoint(const std::string& text, ConvergePoint* point, std::string* error);
// The percentile (0..100) a point stands for.
double PercentileOf(const ConvergePoint& point);

struct MeasureOptions {
    ConvergePoint converge;
    // Features are found on a grey copy shrunk by a whole factor until its
    // longer side is at most this (0: never shrunk); every match is then
    // refined on the full-size grey view, so the figures keep full-size
    // accuracy.
    int32_t workingSize = 1600;
    int32_t maxFeatures = 4000;  // per view, on the shrunk copy
};

enum class MeasureStatus {
    Measured,       // every figure valid
    TooFewMatches,  // matches is the count found; other figures unset
    OutOfBounds,    // figures valid, but beyond the bounds above: not to be applied
    BadInput,       // an empty view, or OpenCV failed (out of memory)
    Unavailable,    // a build without OpenCV
};

struct PairMeasurement {
    MeasureStatus status = MeasureStatus::BadInput;
    // For a status other than Measured, one sentence to print as it is: it
    // names the count, or the figures out of bounds and their limits.
    std::string message;
    // Remarks to print beside the figures whatever the status: views of
    // different sizes, a parallax range beyond comfort.
    std::vector<std::string> notes;

    int32_t width = 0, height = 0;            // the left view's frame, in which all is measured
    int32_t rightWidth = 0, rightHeight = 0;  // the right view's own size

    int32_t matches = 0;  // features matched and refined that fit the transform
    double verticalPx = 0;
    double rotationDeg = 0;
    double scale = 1;
    // 2nd, 50th and 98th percentiles of disparity, in pixels and in shares of
    // the width; range = far - near.
    double disparityNearPx = 0, disparityMedianPx = 0, disparityFarPx = 0;
    double disparityNearShare = 0, disparityFarShare = 0;
    double parallaxRangePx = 0, parallaxRangeShare = 0;
    bool comfortExceeded = false;  // parallaxRangeShare > ComfortRangeShare
    // The offset that puts the options' converge point at the screen plane,
    // and the disparity it stands for: pixels of the left frame, so the
    // "Convergence Offset" at render scale 1 with the left view as the input
    // layer. Not checked against the control's valid range: the caller's to do.
    int32_t suggestedOffset = 0;
    double convergeDisparityPx = 0;
    // Every match's disparity, ascending, for another converge point later.
    std::vector<double> disparities;

    bool applicable() const { return status == MeasureStatus::Measured; }
};

// Measures the right view against the left, on OpenCV's threads. Never
// throws; the status says what came of it.
PairMeasurement MeasurePair(const lumivex::Image& left, const lumivex::Image& right,
                            const MeasureOptions& options = MeasureOptions());

// The disparity at percentile p (0..100) of ascending values, interpolated
// between neighbours; 0 for none.
double DisparityPercentile(const std::vector<double>& ascending, double p);
// The offset putting a measurement's converge point at the screen plane:
// half its disparity, rounded to the nearest whole pixel.
int32_t SuggestOffset(const PairMeasurement& measurement, const ConvergePoint& point);

// --- Geometry: where each output pixel reads a view ----------------------------------

// source = (xx * x + xy * y + x0, yx * x + yy * y + y0)
struct AffineMap {
    double xx = 1, xy = 0, x0 = 0;
    double yx = 0, yy = 1, y0 = 0;
};

// From the pixels of an output frame to a view's own pixels.
struct ViewMap {
    AffineMap toSource;
    int32_t sourceWidth = 0, sourceHeight = 0;
};

// A view of sourceWidth x sourceHeight stretched onto a frame of
// width x height, centre on centre (identity for the same size).
ViewMap StretchMap(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);
// The right view as AlignRightView lays it on the left frame: the stretch
// and the measured rotation, scale and vertical shift. Meaningful for a
// Measured (or OutOfBounds) measurement.
ViewMap AlignmentMap(const PairMeasurement& measurement);
// A map then a stretch of its frame: output pixels of width x height reading a
// frame of inner's output size (frameWidth x frameHeight), which reads the view.
ViewMap ThroughStretch(const ViewMap& inner, int32_t frameWidth, int32_t frameHeight, int32_t width,
                       int32_t height);

// An output pixel is real for a view when its source point falls on one of
// the view's pixels: -0.5 <= sx < sourceWidth - 0.5, and likewise for y.
bool IsReal(const ViewMap& map, int32_t x, int32_t y);

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The largest rectangle of an output of width x height in which, with pixel
// offset o, every pixel is real for both eyes: the left eye's output column x
// reads the left frame at column x - o, the right eye's at x + o, each frame
// being read through its map (StretchMap for a view used as it is,
// AlignmentMap for an aligned right view). Empty when there is none.
Rect CommonArea(int32_t width, int32_t height, const ViewMap& left, const ViewMap& right, int32_t offset);

// --- Warping -----------------------------------------------------------------------

struct AlignedView {
    bool ok = false;
    std::string error;     // when not ok
    lumivex::Image image;  // the left frame's size
    ViewMap map;           // image pixel -> right view pixel; IsReal tells the real ones
};

// The right view resampled through a map onto a width x height frame, each
// of the four channels interpolated bicubically on its own (photos are
// opaque; colour is not weighted by alpha). Pixels that are not real
// (IsReal) are transparent black (0, 0, 0, 0); the real ones beside them take
// no colour from outside the view (its edge is clamped while interpolating).
// Never throws: a failure (OpenCV's, or no memory) is an error.
AlignedView AlignRightView(const lumivex::Image& right, const ViewMap& map, int32_t width, int32_t height);
// The same through AlignmentMap, onto the left frame; refused (not ok) unless
// the measurement is applicable().
AlignedView AlignRightView(const lumivex::Image& right, const PairMeasurement& measurement);

}  // namespace align

#endif
