// The studio's Align switch and "Suggest convergence": the pair measured
// once, on first use, its figures in plain words, and the right view aligned
// onto the left for the picture.
#include <cmath>
#include <cstdio>
#include <string>

#include "tool/studio/answers.h"
#include "tool/studio/studio.h"

namespace tool {

using namespace studio;

namespace {

// Formats into a fixed buffer, then drops the sign of a value that rounds to zero: -0.04 at one
// decimal prints as "-0.0" and comes back as "0.0". Only the one- and two-decimal forms are
// caught, so a call with another precision needs its own case.
std::string Decimal(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s == "-0.0" || s == "-0.00") s.erase(0, 1);
    return s;
}

// "12 px to the left in the right view", for a disparity d = x(right) - x(left).
std::string Shift(double d) {
    // Half of the last digit shown: anything smaller would read as "0.0 px" to one side. The
    // vertical and rotation figures below use the same limit.
    if (std::fabs(d) < 0.05) return "in the same place in both views";
    return Decimal(std::fabs(d), 1) + " px to the " + (d < 0 ? "left" : "right") + " in the right view";
}

const char* PointName(const align::ConvergePoint& point) {
    switch (point.kind) {
        case align::ConvergePoint::Near: return "the nearest subject";
        case align::ConvergePoint::Far: return "the farthest part";
        case align::ConvergePoint::Median: return "the middle depth";
        default: return "the chosen depth";
    }
}

// A message as a sentence: a capital first and a full stop last.
std::string Sentence(std::string text) {
    // Only an ASCII letter is raised; a digit, a quote or a UTF-8 sequence at the start stays as
    // it is, and empty text stays empty.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// The figures of a measured pair as a person reads them.
std::string FiguresInWords(const align::PairMeasurement& m, const align::ConvergePoint& point, int32_t offset) {
    std::string vertical = std::fabs(m.verticalPx) < 0.05
                               ? "level with the left"
                               : Decimal(std::fabs(m.verticalPx), 1) + " px " + (m.verticalPx > 0 ? "lower" : "higher");
    std::string turned = std::fabs(m.rotationDeg) < 0.05
                             ? "not turned"
                             : "turned " + Decimal(std::fabs(m.rotationDeg), 1) + "\u00B0 " +
                                   (m.rotationDeg > 0 ? "clockwise" : "anticlockwise");
    // parallaxRangeShare is a fraction of the width, so 0.035 is shown as "3.5 %".
    std::string words = "The right view is " + vertical + " and " + turned + "; scale " + Decimal(m.scale, 2) + ". ";
    words += "Nearest subject: " + Shift(m.disparityNearPx) + "; farthest: " + Shift(m.disparityFarPx) +
             " (a depth range of " + Decimal(m.parallaxRangePx, 1) + " px, " +
             Decimal(100 * m.parallaxRangeShare, 1) + " % of the width; " + std::to_string(m.matches) +
             " matched features). ";
    // The offset comes from the caller, already converted to the input layer's pixels, while the
    // figures before it stay in the pixels of the measured pair.
    words += "Suggested offset: " + std::to_string(offset) + ", which puts " + PointName(point) +
             " at the screen plane.";
    for (const std::string& n : m.notes) words += " " + Sentence(n);
    return words;
}

// Why Align stays off, and what to do.
std::string ProblemInWords(const align::PairMeasurement& m) {
    const std::string message = Sentence(m.message);
    switch (m.status) {
        case align::MeasureStatus::TooFewMatches:
            return message +
                   " Align stays off: it needs two photos of the same scene with detail in common.";
        case align::MeasureStatus::OutOfBounds:
            return message +
                   " Align stays off: a correction that large is never applied. Check that the two views are a "
                   "pair, or straighten the right one by hand first.";
        // Passed on as it stands, with neither Sentence's changes nor the "Align stays off" ending
        // that the other cases add.
        case align::MeasureStatus::Unavailable: return m.message;
        default: return message + " Align stays off.";
    }
}

// These words fill the "status" field of alignState, beside its own "no-pair" and "not-measured".
// A status added to the enum without a case here is reported as "bad-input".
const char* StatusName(align::MeasureStatus status) {
    switch (status) {
        case align::MeasureStatus::Measured: return "measured";
        case align::MeasureStatus::TooFewMatches: return "too-few-matches";
        case align::MeasureStatus::OutOfBounds: return "out-of-bounds";
        case align::MeasureStatus::Unavailable: return "unavailable";
        default: return "bad-input";
    }
}

// The suggestion for the "Convergence Offset" of the input layer: the left
// view's pixels, or the input layer's when it is another size.
int32_t SuggestedOffset(const align::PairMeasurement& m, int32_t inputWidth) {
    // The width test also keeps the division below from dividing by zero.
    if (inputWidth == m.width || m.width <= 0) return m.suggestedOffset;
    // Half the disparity, because the offset moves the two eyes' views in opposite directions (see
    // eyeView). With a disparity of 40 an offset of 20 brings left column 100 and right column 140
    // both to 120. For a pair measured at width 4000 and an input layer 2000 wide, that becomes 20
    // * 2000 / 4000 = 10.
    return static_cast<int32_t>(std::lround(m.convergeDisparityPx / 2 * inputWidth / m.width));
}

const char* const NoPair = "Align needs two views: give a left and a right view (or a side-by-side file, or an MPO).";

}  // namespace

// Null means that a view is missing. Any other result is kept, a failed one included, so a pair
// that cannot be aligned is not measured again on each request; callers must test applicable()
// before they use the figures. The Studio owns the object.
const align::PairMeasurement* Studio::measurement() {
    if (!left_ || !right_) return nullptr;
    if (!measured_)
        measured_ = std::make_unique<align::PairMeasurement>(align::MeasurePair(*left_->image, *right_->image, measureOptions_));
    return measured_.get();
}

json Studio::alignState() {
    // Reads measured_ directly instead of calling measurement(), so that asking for the state
    // never starts a measurement.
    json a = {{"on", alignOn_}, {"available", left_ && right_}, {"measured", measured_ != nullptr}};
    if (!left_ || !right_) {
        a.update({{"status", "no-pair"}, {"words", NoPair}});
        return a;
    }
    if (!measured_) {
        a.update({{"status", "not-measured"},
                  {"words", "Not measured yet: switch Align on, or press \"Suggest convergence\", to measure the pair."}});
        return a;
    }
    const align::PairMeasurement& m = *measured_;
    a["status"] = StatusName(m.status);
    if (m.status == align::MeasureStatus::Unavailable) a["available"] = false;
    if (!m.applicable()) {
        a["words"] = ProblemInWords(m);
        return a;
    }
    const lumivex::ParamInfo& offset = session_->param(session_->offset());
    int32_t suggested = SuggestedOffset(m, input_layer_->image->width());
    a["words"] = FiguresInWords(m, measureOptions_.converge, suggested);
    a["suggested"] = suggested;
    // The same bounds that suggest() checks, so the page knows beforehand whether the suggestion
    // would be refused.
    a["suggestedInRange"] = suggested >= offset.validMin && suggested <= offset.validMax;
    return a;
}

StudioResponse Studio::setAlign(const StudioRequest& request) {
    std::string on;
    if (!Param(request, "on", &on) || (on != "0" && on != "1")) return Answer(400, "parameter \"on\" is 0 or 1");
    if (on == "0") {
        // The measurement and the aligned view are kept, so switching on again repeats neither.
        alignOn_ = false;
        return state();
    }
    const align::PairMeasurement* m = measurement();
    if (m == nullptr) return Answer(422, NoPair);
    if (!m->applicable()) return Answer(422, ProblemInWords(*m));
    if (!aligned_) {
        align::AlignedView view = align::AlignRightView(*right_->image, *m);
        if (!view.ok) return Answer(500, "cannot align the right view: " + view.error);
        aligned_ = std::make_unique<Layer>();
        aligned_->name = right_->name + ", aligned";
        aligned_->image = std::make_shared<const lumivex::Image>(std::move(view.image));
    }
    // Set last, once aligned_ exists: frame() dereferences aligned_ while this is true, and a
    // failure above leaves the switch as it was.
    alignOn_ = true;
    return state();
}

// Measures the pair if need be, but leaves the Align switch alone. The offset changes only when
// the pair is applicable and the value lies in the valid range.
StudioResponse Studio::suggest() {
    const align::PairMeasurement* m = measurement();
    if (m == nullptr) return Answer(422, NoPair);
    if (!m->applicable()) return Answer(422, ProblemInWords(*m));
    const lumivex::ParamInfo& p = session_->param(session_->offset());
    int32_t value = SuggestedOffset(*m, input_layer_->image->width());
    if (value < p.validMin || value > p.validMax)
        return Answer(422, "the suggested offset, " + std::to_string(value) + ", is beyond \"" + p.name +
                               "\" (valid " + std::to_string(p.validMin) + " to " + std::to_string(p.validMax) +
                               "): the pair's depth is too large for the effect to converge it");
    std::string why;
    // Worked out before setValue, since p refers to the session's own parameter and its value may
    // be the new one afterwards. Suggesting the value already set adds no note.
    bool supervises = p.supervised() && p.value != value;
    if (!session_->host().setValue(p.index, value, &why)) return Answer(422, why);
    if (supervises) note("\"" + p.name + "\" suggested");
    session_->checkHostErrors("supervision");
    return state();
}

// Takes no lock here, so it can answer while frame() holds lock_ for a render. fullRender_ indexes
// the names: frame() sets 1 for a full-size picture, save() sets 2, and both return it to 0. A
// reduced-scale render therefore reports "none" although it resets the row counts too.
StudioResponse Studio::progress() const {
    static const char* const names[] = {"none", "picture", "save"};
    return Json({{"rendering", names[fullRender_.load()]}, {"row", rowsDone_.load()}, {"rows", rows_.load()}});
}

}  // namespace tool
