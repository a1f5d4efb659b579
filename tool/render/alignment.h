// A photo pair measured and aligned for the command line: `analyse` prints
// what the measurement found, `render --align` lays the right view onto the
// left before the effect runs, `--offset auto` sets "Convergence Offset" to
// the suggestion and `--crop` cuts the output to where both eyes have real
// pixels. What they share lives here: the measurement of a frame's views
// (refused with the same message everywhere), the offset suggested for the
// loaded module's control, the crop, and the figures a --jobs parent hands
// to its workers so that every worker aligns as it did.
#ifndef VERGISCOPE_TOOL_RENDER_ALIGNMENT_H
#define VERGISCOPE_TOOL_RENDER_ALIGNMENT_H

#include <cstdint>
#include <string>

#include "host/host.h"
#include "tool/align/align.h"
#include "tool/render/frame_inputs.h"
#include "tool/render/render_scale.h"

namespace tool {

class Session;

// The converge point a --converge text names; a usage error of `command` otherwise.
align::ConvergePoint ReadConvergePoint(const std::string& command, const std::string& text);

// Measures the frame's right view against its left. A measurement that
// cannot be applied (too few matches, a transform out of bounds, a build
// without OpenCV) is a Failure, exit 1, with the measurement's own sentence.
align::PairMeasurement MeasureViewsOrFail(const FrameViews& views, const align::ConvergePoint& point);

// The "Convergence Offset" that puts the converge point at the screen plane
// for an input layer `inputWidth` wide (the output's width at full scale;
// the module stretches the views to it and scales the control by the render
// scale itself), within the control's valid range.
struct OffsetSuggestion {
    int32_t value = 0;      // the control's value to set
    double wanted = 0;      // before rounding and clamping
    bool clamped = false;   // the wanted value lies outside the valid range
    std::string note;       // when clamped, a sentence saying so
};
OffsetSuggestion SuggestControlOffset(const align::PairMeasurement& m, const align::ConvergePoint& point,
                                      int32_t inputWidth, const lumivex::ParamInfo& offsetControl);

// --offset auto: the suggestion set on the session's "Convergence Offset"
// (a warning when it had to be clamped; the other way round with --swap,
// which exchanges the eyes). Returns the value set.
int32_t SetSuggestedOffset(const std::string& command, Session& session, const align::PairMeasurement& m,
                           const align::ConvergePoint& point, int32_t inputWidth, bool swap);

// What the loaded module's mode makes of the alignment options: --crop is
// refused for "Stereo Pair" (each view keeps its own half, which a crop of
// the output cannot trim), --offset auto said to change nothing where the
// control is disabled.
void CheckAlignmentForMode(const std::string& command, const Session& session, bool offsetAuto, bool crop);

// The pixel offset the module works with: the control's value times the
// horizontal render scale, truncated.
int32_t PixelOffset(int32_t control, RenderScale scale);

// The output's rectangle in which both eyes have real pixels: an output of
// width x height made from a left view of leftWidth x leftHeight and a right
// view read through `right` (StretchMap of the right view's size, or an
// aligned view's map onto the left frame followed by the stretch to the
// output), at pixel offset `offset`, the eyes exchanged with `swap`.
align::Rect CropArea(int32_t width, int32_t height, int32_t leftWidth, int32_t leftHeight, const align::ViewMap& right,
                     int32_t offset, bool swap);
// The part of an image inside a rectangle of it.
lumivex::Image CropImage(const lumivex::Image& image, const align::Rect& r);

// The figures a worker needs to align and converge exactly as its parent
// measured: the frame's sizes, the transform and the offset. Decimal numbers
// written to read back the same bits.
std::string FiguresText(const align::PairMeasurement& m, int32_t offset);
bool ReadFigures(const std::string& text, align::PairMeasurement* m, int32_t* offset);

// The pairs that are refused, in words for a help text: "A pair with fewer
// than 20 matches, or ..., is refused (exit 1)".
std::string AlignmentRefusals();

// One line of the measured figures for a render's log.
std::string MeasuredLine(const align::PairMeasurement& m);

}  // namespace tool

#endif
