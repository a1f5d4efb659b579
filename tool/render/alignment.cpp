/*
 * Turns the measurement of a stereo pair into what a render needs: a control value, a pixel
 * offset, a crop and lines of text. The measurement comes first; a percentile of its disparities
 * becomes the suggested offset, which is set on the session and, scaled to pixels, helps to place
 * the crop. FiguresText and ReadFigures carry the same results between processes as nine
 * comma-separated figures, so the two must agree on order and count.
 */
#include "tool/render/alignment.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/render/session.h"

namespace tool {

align::ConvergePoint ReadConvergePoint(const std::string& command, const std::string& text) {
    align::ConvergePoint point;
    std::string why;
    if (!align::ParseConvergePoint(text, &point, &why)) UsageFail(command, "--converge " + text, why);
    return point;
}

// The left view is the reference, so the figures say how the right view differs from it. The
// failure carries ExitFailed, which lets RunBatch report the pair and go on to the next one.
align::PairMeasurement MeasureViewsOrFail(const FrameViews& views, const align::ConvergePoint& point) {
    align::MeasureOptions options;
    options.converge = point;
    align::PairMeasurement m = align::MeasurePair(*views.left.image, *views.right.image, options);
    if (!m.applicable()) {
        Failure f = MakeFailure(ExitFailed, "cannot measure the pair", views.right.which + " against " + views.left.which,
                                m.message);
        f.notes = m.notes;
        throw f;
    }
    return m;
}

// Takes the disparity at the converge point's percentile, scales it to the input layer's width and
// halves it. With a disparity of 30 in a left view 2000 wide and an input 1000 wide, the stretch
// is 0.5, wanted is 7.5 and the value set is 8, since std::round takes halves away from zero.
OffsetSuggestion SuggestControlOffset(const align::PairMeasurement& m, const align::ConvergePoint& point,
                                      int32_t inputWidth, const lumivex::ParamInfo& control) {
    OffsetSuggestion s;
    // Disparity is measured in the left view's pixels; the module stretches
    // the left view to the input layer's width before it shifts.
    const double d = align::DisparityPercentile(m.disparities, align::PercentileOf(point));
    const double stretch = m.width > 0 ? static_cast<double>(inputWidth) / m.width : 1.0;
    s.wanted = d * stretch / 2;
    const double rounded = std::round(s.wanted);
    // The rounded value is what must fit, so a wanted 100.4 passes a maximum of 100 unclamped.
    // Comparing as doubles keeps a value outside the range from reaching the int32_t cast below.
    if (rounded < control.validMin || rounded > control.validMax) {
        s.clamped = true;
        s.value = rounded < control.validMin ? control.validMin : control.validMax;
        char text[160];
        snprintf(text, sizeof text, "the suggested offset %.0f is outside \"%s\"'s valid range %d to %d; %d is the nearest",
                 rounded, control.name.c_str(), static_cast<int>(control.validMin), static_cast<int>(control.validMax),
                 static_cast<int>(s.value));
        s.note = text;
    } else {
        s.value = static_cast<int32_t>(rounded);
    }
    return s;
}

int32_t SetSuggestedOffset(const std::string& command, Session& session, const align::PairMeasurement& m,
                           const align::ConvergePoint& point, int32_t inputWidth, bool swap) {
    const lumivex::ParamInfo& control = session.param(session.offset());
    OffsetSuggestion s = SuggestControlOffset(m, point, inputWidth, control);
    if (s.clamped) Warn("--offset auto: " + s.note);
    int32_t value = s.value;
    // The range need not be symmetric, so the negated value is clamped again: with a range of -100
    // to 50, a suggestion of -80 becomes 80 and then 50.
    if (swap) value = -value < control.validMin ? control.validMin : -value > control.validMax ? control.validMax : -value;
    session.setControl(command, "--offset auto", session.offset(), value);
    return value;
}

// Reads the mode and the control's state from the session, so it must run after the mode has been
// set. A crop the mode cannot take is an error, while an offset without effect is only a warning.
void CheckAlignmentForMode(const std::string& command, const Session& session, bool offsetAuto, bool crop) {
    // Null when the mode has no help entry; such a mode is not refused.
    const ModeHelp* mode = FindModeHelp(session.modeText());
    if (crop && mode != nullptr && mode->placedWithHostRects)
        UsageFail(command, "--crop",
                  "\"" + session.modeText() +
                      "\" keeps each view whole in its own half, which a crop of the output cannot trim; choose "
                      "another --mode");
    const lumivex::ParamInfo& control = session.param(session.offset());
    if (offsetAuto && !control.enabled())
        Warn("--offset auto: \"" + control.name + "\" is disabled in \"" + session.modeText() +
             "\", so it changes nothing");
}

int32_t PixelOffset(int32_t control, RenderScale scale) {
    const double ratio = static_cast<double>(scale.num) / static_cast<double>(scale.den);
    // The cast drops the fraction toward zero: a control of 25 at scale 1/2 gives 12, and -25
    // gives -12.
    return static_cast<int32_t>(static_cast<double>(control) * ratio);
}

align::Rect CropArea(int32_t width, int32_t height, int32_t leftWidth, int32_t leftHeight, const align::ViewMap& right,
                     int32_t offset, bool swap) {
    const align::ViewMap left = align::StretchMap(leftWidth, leftHeight, width, height);
    // A swap exchanges the two maps and leaves the offset as it is, so the caller passes the
    // offset that is really in effect.
    return swap ? align::CommonArea(width, height, right, left, offset)
                : align::CommonArea(width, height, left, right, offset);
}

// The rectangle must lie wholly inside the image, as nothing here checks it. Pixels are four bytes
// each, and rows are copied one by one because the two images differ in width.
lumivex::Image CropImage(const lumivex::Image& image, const align::Rect& r) {
    lumivex::Image out(r.width, r.height);
    for (int32_t y = 0; y < r.height; ++y)
        std::memcpy(out.row(y), image.row(r.y + y) + static_cast<size_t>(r.x) * 4, static_cast<size_t>(r.width) * 4);
    return out;
}

std::string FiguresText(const align::PairMeasurement& m, int32_t offset) {
    char text[256];
    // 17 significant digits are enough for any double to read back exactly. The disparities are
    // not written, so the offset derived from them has to travel as a figure of its own.
    snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%.17g,%.17g,%.17g,%d", static_cast<int>(m.width),
             static_cast<int>(m.height), static_cast<int>(m.rightWidth), static_cast<int>(m.rightHeight),
             static_cast<int>(m.matches), m.verticalPx, m.rotationDeg, m.scale, static_cast<int>(offset));
    return text;
}

// Parses into locals first, so a wrong count or a malformed number leaves both outputs untouched.
// Only the final check on the sizes can return false after they have been written.
bool ReadFigures(const std::string& text, align::PairMeasurement* m, int32_t* offset) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (parts.size() != 9) return false;
    int32_t whole[6];
    // The whole numbers are fields 0 to 4 and the offset in field 8; fields 5 to 7 between them
    // are the decimals.
    const size_t wholeAt[6] = {0, 1, 2, 3, 4, 8};
    for (int i = 0; i < 6; ++i) {
        char* end = nullptr;
        const long v = std::strtol(parts[wholeAt[i]].c_str(), &end, 10);
        // An end pointer still at the start means an empty or non-numeric field, and a character
        // left over catches text such as "12px".
        if (end == parts[wholeAt[i]].c_str() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
        whole[i] = static_cast<int32_t>(v);
    }
    double decimal[3];
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        decimal[i] = std::strtod(parts[static_cast<size_t>(5 + i)].c_str(), &end);
        // strtod also accepts "inf" and "nan", which must not get into the transform.
        if (end == parts[static_cast<size_t>(5 + i)].c_str() || *end != 0 || !std::isfinite(decimal[i])) return false;
    }
    *m = align::PairMeasurement();
    // The disparities keep their default, so an offset cannot be suggested from this measurement;
    // the one read below is to be used.
    m->status = align::MeasureStatus::Measured;
    m->width = whole[0];
    m->height = whole[1];
    m->rightWidth = whole[2];
    m->rightHeight = whole[3];
    m->matches = whole[4];
    m->verticalPx = decimal[0];
    m->rotationDeg = decimal[1];
    m->scale = decimal[2];
    *offset = whole[5];
    return m->width > 0 && m->height > 0 && m->rightWidth > 0 && m->rightHeight > 0;
}

std::string AlignmentRefusals() {
    char text[300];
    // The limits come from the align constants, so the help follows when they change. The vertical
    // limit is stored as a share of the height and printed as a percentage.
    snprintf(text, sizeof text,
             "A pair with fewer than %d matched features, or one whose right view is turned beyond %g degrees, "
             "scaled outside %g to %g or shifted vertically beyond %g %% of the height, is refused (exit 1)",
             align::MinimumMatches, align::MaxRotationDeg, align::MinScale, align::MaxScale,
             align::MaxVerticalShare * 100);
    return text;
}

std::string MeasuredLine(const align::PairMeasurement& m) {
    char text[200];
    snprintf(text, sizeof text, "right view %+.2f px vertically, turned %+.2f deg, scale %.4f (%d matches)",
             m.verticalPx, m.rotationDeg, m.scale, static_cast<int>(m.matches));
    return text;
}

}  // namespace tool
