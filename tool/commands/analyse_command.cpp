// vergiscope analyse: a photo pair measured as render --align measures it,
// the figures printed in plain words or as one JSON object, with the offset
// it suggests for the loaded module's "Convergence Offset".
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/align/align.h"
#include "tool/align/mp_parallax.h"
#include "tool/cli/commands.h"
#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/images/image_files.h"
#include "tool/images/mpo.h"
#include "tool/render/alignment.h"
#include "tool/render/frame_inputs.h"
#include "tool/render/render_plan.h"
#include "tool/render/render_scale.h"
#include "tool/render/session.h"

namespace tool {

namespace {

// Names the command both in its table entry and in its usage errors, so the two agree.
const char* const Name = "analyse";

// The format must take exactly one double, with at most one unit or sign around it. A result
// longer than 63 characters is cut, not overrun.
std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // The escape is six characters and a terminating null, which fits in 8 bytes.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A JSON number: finite, enough digits to read back the figure.
std::string JsonNumber(double v) { return std::isfinite(v) ? Format("%.6g", v) : "null"; }

// The parallax data of each view of an MPO file, from its MP extensions:
// (label, figures) for the views that have any.
struct MpFigure {
    // The key names the figure in the JSON output, the words name it in the plain text.
    std::string key, words;
    double value;
};
// A view without parallax data gets no MpView at all, so readers must go by the label and not by
// the position: a list of one may hold the right view.
struct MpView {
    std::string label;  // "left", "right"
    std::vector<MpFigure> figures;
};

// Reads the file again, finds its stereo pair, then looks for an MP extension inside each of the
// two images. Every failure on the way shortens the result instead of ending the command, because
// these figures are an extra beside the measurement.
std::vector<MpView> ReadMpoParallax(const FileOption& mpo, int64_t frame) {
    std::vector<MpView> views;
    std::vector<uint8_t> file;
    std::string error;
    std::vector<MpoEntry> entries;
    // Positions in entries, set by ChooseStereoEntries; they are used only after all three calls
    // above the loop have succeeded.
    size_t left = 0, right = 0;
    // The views were read already; a file that fails here just has no data to report.
    if (!ReadFileBytes(mpo.path(frame), UINT32_MAX, &file, &error) || !ReadMpoIndex(file, &entries, &error) ||
        !ChooseStereoEntries(entries, &left, &right, &error))
        return views;
    // Fixes the order of the result as left, then right, whatever order the images have in the
    // file.
    const struct {
        const char* label;
        size_t entry;
    } chosen[] = {{"left", left}, {"right", right}};
    for (const auto& c : chosen) {
        // The entry's offset and size bound the search to this image's own bytes within the file.
        const MpoEntry& e = entries[c.entry];
        const uint8_t* extension = nullptr;
        size_t size = 0;
        align::MpParallax p;
        if (!align::FindMpExtension(file.data() + e.offset, e.size, &extension, &size) ||
            !align::ReadMpParallax(extension, size, &p, &error) || !p.any())
            continue;
        MpView v;
        v.label = c.label;
        // Tests whether the value is there, not what it is: a missing figure is skipped, while a
        // present zero, such as a yaw of 0, is kept. The generic parameter lets integer and
        // fractional figures share the one path, both stored as double.
        auto add = [&v](const char* key, const char* words, const auto& value) {
            if (value) v.figures.push_back({key, words, static_cast<double>(*value)});
        };
        add("individual_number", "view number", p.individualNumber);
        add("base_viewpoint", "base view", p.baseViewpoint);
        add("convergence_deg", "convergence angle (deg)", p.convergenceDeg);
        add("baseline_m", "baseline (m)", p.baselineM);
        add("vertical_divergence_deg", "vertical divergence (deg)", p.verticalDivergenceDeg);
        add("axis_distance_x_m", "axis distance x (m)", p.axisDistanceM[0]);
        add("axis_distance_y_m", "axis distance y (m)", p.axisDistanceM[1]);
        add("axis_distance_z_m", "axis distance z (m)", p.axisDistanceM[2]);
        add("yaw_deg", "yaw (deg)", p.yawDeg);
        add("pitch_deg", "pitch (deg)", p.pitchDeg);
        add("roll_deg", "roll (deg)", p.rollDeg);
        views.push_back(v);
    }
    return views;
}

// Prints one line for each view, its figures joined by commas, as "baseline (m) 0.077, yaw (deg)
// 1.5". An empty list prints nothing, so callers need not test for it.
void PrintMpoText(const std::vector<MpView>& views) {
    for (const MpView& v : views) {
        std::string line;
        for (const MpFigure& f : v.figures) line += (line.empty() ? "" : ", ") + f.words + " " + Format("%g", f.value);
        printf("camera's parallax data (%s view): %s\n", v.label.c_str(), line.c_str());
    }
}

// Builds an object keyed by view label, as {"left":{"baseline_m":0.077}}, or null when no view has
// data, so the mp_parallax key is present in the output either way.
std::string MpoJson(const std::vector<MpView>& views) {
    if (views.empty()) return "null";
    std::string out = "{";
    for (size_t i = 0; i < views.size(); ++i) {
        out += (i ? "," : "") + JsonString(views[i].label) + ":{";
        for (size_t j = 0; j < views[i].figures.size(); ++j)
            out += (j ? "," : "") + JsonString(views[i].figures[j].key) + ":" + JsonNumber(views[i].figures[j].value);
        out += "}";
    }
    return out + "}";
}

// Keeps the sign on positive values too, since the direction is part of the figure: 3.456 with "
// px" gives "+3.46 px".
std::string Signed(double v, const char* unit) { return Format("%+.2f", v) + unit; }

// Settles every option first, then makes the session, loads and measures the views, derives the
// offset, and prints in one of two forms. The session is needed although nothing is rendered: the
// suggestion depends on the module's own offset control.
int Run(const ParsedArgs& args, const CommonOptions& common) {
    if (!args.positional().empty())
        UsageFail(Name, args.positional()[0], "unexpected word; the inputs are given with --left, --right, --sbs or --mpo");
    // Patterns with a frame number are read as a sequence's files; --frame
    // chooses the frame (by default the first of --frames).
    const bool sequence = args.has("--frames") || args.has("--frame");
    int64_t frame = 0;
    if (args.has("--frames")) {
        Range frames;
        std::string why;
        if (!ParseRangeText(args.value("--frames"), false, false, &frames, &why))
            UsageFail(Name, args.show("--frames"), why);
        // Stands unless --frame is given as well, which then has to lie inside the range.
        frame = frames.first;
        if (args.has("--frame")) {
            // Both ends belong to the range: with --frames 10-20, frames 10 and 20 are accepted
            // and 21 is refused.
            if (!ParseInt64Text(args.value("--frame"), &frame) || frame < frames.first || frame > frames.last)
                UsageFail(Name, args.show("--frame"), "give a frame of --frames " + args.value("--frames"));
        }
    } else if (args.has("--frame") && (!ParseInt64Text(args.value("--frame"), &frame) || frame < 0 || frame > INT32_MAX)) {
        // Reached for text that is not a number as well as for a negative one or one above
        // INT32_MAX. Without --frames and --frame the frame stays 0.
        UsageFail(Name, args.show("--frame"), "give a frame number, 0 or more");
    }
    InputFiles files;
    ReadInputFiles(Name, args, sequence, files);
    // Two separate views or one file holding both will do. A view given as absent is refused here,
    // since a measurement compares two pictures.
    if (!((files.left.given && files.right.given) || files.pair()) || files.noLeft || files.noRight)
        UsageFail(Name, "", "a pair is measured: give --left and --right, --sbs or --mpo");
    // The default here and the one for pointText further down must stay the same word, or the
    // printed name would not match the point measured.
    const align::ConvergePoint point = ReadConvergePoint(Name, args.has("--converge") ? args.value("--converge") : "near");
    RenderScale scale;
    if (args.has("--scale")) {
        const std::string text = args.value("--scale");
        const size_t slash = text.find('/');
        int64_t num = 0, den = 0;
        // The test for a missing slash has to come first: without it the substr calls would work
        // on npos. "1/2" gives 1 and 2; "3/2" is refused because the scale may not enlarge, and
        // "2/2" passes.
        if (slash == std::string::npos || !ParseInt64Text(text.substr(0, slash), &num) ||
            !ParseInt64Text(text.substr(slash + 1), &den) || num < 1 || den < 1 || num > den || den > INT32_MAX)
            UsageFail(Name, args.show("--scale"), "give the render scale as NUM/DEN with 1 <= NUM <= DEN, as 1/2");
        // The checks above keep num at or below den and den at or below INT32_MAX, so neither cast
        // changes a value.
        scale = RenderScale{static_cast<int32_t>(num), static_cast<uint32_t>(den)};
    }
    const bool json = args.has("--json");

    Session session(common);
    FrameInputs inputs(files);
    const FrameViews views = inputs.load(frame);
    // Read before the measurement, so that the handler below can still print these figures when
    // the pair is refused.
    const std::vector<MpView> mp = files.mpo.given ? ReadMpoParallax(files.mpo, frame) : std::vector<MpView>();
    align::PairMeasurement m;
    try {
        m = MeasureViewsOrFail(views, point);
    } catch (const Failure&) {
        // The camera's own figures are still worth seeing.
        if (!json) PrintMpoText(mp);
        // Passes the same failure on, so the command still ends as failed. With --json nothing has
        // been printed by then, and standard output does not get text that is not JSON.
        throw;
    }
    // The width of the effect's input layer, not of the measured left view: --input can make the
    // two differ, and the offset is meant for the layer the render would have.
    const int32_t inputWidth = views.input.image->width();
    const OffsetSuggestion s = SuggestControlOffset(m, point, inputWidth, session.param(session.offset()));
    // The measured disparity at the converge point, shown beside the suggestion so that a reader
    // can see what it was derived from.
    const double pointDisparity = align::DisparityPercentile(m.disparities, align::PercentileOf(point));
    const std::string pointText = args.has("--converge") ? args.value("--converge") : "near";

    if (json) {
        std::string notes;
        // Joins the notes into the inside of a JSON array; with no notes the string stays empty
        // and the output reads "notes":[].
        for (const std::string& n : m.notes) notes += (notes.empty() ? "" : ",") + JsonString(n);
        // A suggestion held back by the control's range adds its own note after those of the
        // measurement.
        if (s.clamped) notes += (notes.empty() ? "" : ",") + JsonString(s.note);
        // The arguments must follow the order of the keys in the format, and a new key needs its
        // argument at the same place. The strings behind the c_str() calls are temporaries that
        // live until printf returns. A figure that is not finite is printed as null, which keeps
        // the line valid JSON.
        printf("{\"matches\":%d,\"vertical_px\":%s,\"rotation_deg\":%s,\"scale\":%s,"
               "\"disparity_near_px\":%s,\"disparity_far_px\":%s,\"disparity_median_px\":%s,"
               "\"disparity_near_share\":%s,\"disparity_far_share\":%s,\"parallax_range_px\":%s,"
               "\"parallax_range_share\":%s,\"comfort_exceeded\":%s,\"converge\":%s,\"converge_disparity_px\":%s,"
               "\"suggested_offset\":%d,\"suggested_offset_clamped\":%s,\"width\":%d,\"height\":%d,"
               "\"right_width\":%d,\"right_height\":%d,\"mp_parallax\":%s,\"notes\":[%s]}\n",
               static_cast<int>(m.matches), JsonNumber(m.verticalPx).c_str(), JsonNumber(m.rotationDeg).c_str(),
               JsonNumber(m.scale).c_str(), JsonNumber(m.disparityNearPx).c_str(), JsonNumber(m.disparityFarPx).c_str(),
               JsonNumber(m.disparityMedianPx).c_str(), JsonNumber(m.disparityNearShare).c_str(),
               JsonNumber(m.disparityFarShare).c_str(), JsonNumber(m.parallaxRangePx).c_str(),
               JsonNumber(m.parallaxRangeShare).c_str(), m.comfortExceeded ? "true" : "false",
               JsonString(pointText).c_str(), JsonNumber(pointDisparity).c_str(), static_cast<int>(s.value),
               s.clamped ? "true" : "false", static_cast<int>(m.width), static_cast<int>(m.height),
               static_cast<int>(m.rightWidth), static_cast<int>(m.rightHeight), MpoJson(mp).c_str(), notes.c_str());
    } else {
        printf("%s and %s: %dx%d", views.left.which.c_str(), views.right.which.c_str(), static_cast<int>(m.width),
               static_cast<int>(m.height));
        // The right view's size is told only when it differs in width or height from the left's.
        if (m.rightWidth != m.width || m.rightHeight != m.height)
            printf(" (the right view %dx%d)", static_cast<int>(m.rightWidth), static_cast<int>(m.rightHeight));
        printf("\n");
        printf("matches:            %d\n", static_cast<int>(m.matches));
        printf("vertical:           %s (positive: the right view is lower)\n", Signed(m.verticalPx, " px").c_str());
        printf("rotation:           %s (positive: the right view is turned clockwise)\n",
               Signed(m.rotationDeg, " degrees").c_str());
        printf("scale:              %s (the right view's size over the left's)\n", Format("%.4f", m.scale).c_str());
        // The shares are fractions of the width, so they are multiplied by 100 for the text:
        // 0.0123 prints as +1.23 %. The JSON form gives the fraction as it is.
        printf("near disparity:     %s (%s %% of the width)\n", Signed(m.disparityNearPx, " px").c_str(),
               Format("%+.2f", m.disparityNearShare * 100).c_str());
        printf("far disparity:      %s (%s %% of the width)\n", Signed(m.disparityFarPx, " px").c_str(),
               Format("%+.2f", m.disparityFarShare * 100).c_str());
        printf("parallax range:     %s (%s %% of the width)\n", Format("%.2f px", m.parallaxRangePx).c_str(),
               Format("%.2f", m.parallaxRangeShare * 100).c_str());
        printf("suggested --offset: %d (puts the %s point, disparity %s, at the screen plane)\n",
               static_cast<int>(s.value), pointText.c_str(), Signed(pointDisparity, " px").c_str());
        // The one place where --scale has an effect: the measurement and the suggestion are made
        // without it, and the JSON output does not mention it.
        if (!scale.full())
            printf("                    at --scale %s the module moves each view %d px\n", scale.text().c_str(),
                   static_cast<int>(PixelOffset(s.value, scale)));
        PrintMpoText(mp);
        // The comfort warning and views of different sizes are the measurement's notes.
        for (const std::string& n : m.notes) printf("warning: %s\n", n.c_str());
        if (s.clamped) printf("note: %s\n", s.note.c_str());
    }
    session.finish();
    return ExitOk;
}

// Finds an option of render by the text of its name and gives back its help, so that both commands
// describe a shared option in the same words. Null when render has no such option. The pointer is
// used after the command it came from is gone, so render's help texts must not be owned by that
// object.
const char* InputHelp(const char* name) {
    for (const OptionDef& o : RenderCommand().options)
        if (std::string(o.name) == name) return o.help;
    return nullptr;
}

}  // namespace

Command AnalyseCommand() {
    Command c;
    c.name = Name;
    c.usage = "(--left FILE --right FILE | --sbs FILE | --mpo FILE) [--converge POINT] [--json]";
    c.summary = "measure a photo pair: vertical misalignment, rotation, scale, disparity, an offset";
    // The comfort rule and the refusals are taken from the alignment code instead of being written
    // out here, so the help follows when those texts change.
    c.help =
        Wrap("Matches features between the two views and prints how the right view lies against the left: "
             "its vertical misalignment in pixels (positive: the right view is lower), its rotation in degrees "
             "and its scale; the horizontal disparity of the near and far parts (the 2nd and 98th percentiles of "
             "the matched features, right minus left) in pixels and as a share of the width, in the sign that "
             "--offset uses; the number of matches; and a suggested --offset, half the disparity of the "
             "converge point, within the loaded module's valid range of \"Convergence Offset\". render --align "
             "applies the same measurement, render --offset auto sets the suggestion.",
             86, "") +
        "\n\n" + Wrap(std::string("Comfort: ") + align::ComfortRule + "; a warning is printed when it does not.", 86, "") +
        "\n" +
        Wrap(AlignmentRefusals() + ", as render --align refuses it. An MPO file's own parallax data, from its "
                                   "multi-picture extension, is printed beside the measured figures when it has any.",
             86, "") +
        "\n\nExit codes: 0 measured, 1 a file failed or the pair is refused, 2 a usage error.";
    // The third field names the option's value and is null for a plain switch, such as --json. Run
    // reads the options by these same names, so a rename has to be made in both places.
    c.options = {
        {"--left", nullptr, "FILE", InputHelp("--left")},
        {"--right", nullptr, "FILE", InputHelp("--right")},
        {"--sbs", nullptr, "FILE", InputHelp("--sbs")},
        {"--cross", nullptr, nullptr, InputHelp("--cross")},
        {"--mpo", nullptr, "FILE", InputHelp("--mpo")},
        {"--input", nullptr, "FILE", "the effect's input layer the render would have: the suggested offset\n"
                                     "is for its width (default: the left view)"},
        {"--keep-orientation", nullptr, nullptr, InputHelp("--keep-orientation")},
        {"--frames", nullptr, "A-B", "file names hold a frame number, as for render --frames"},
        {"--frame", nullptr, "F", "the frame to measure (default: the first of --frames)"},
        {"--converge", nullptr, "POINT", "the depth the suggested offset puts at the screen plane: near\n"
                                         "(default), far, median or a percentile P% of the disparities"},
        {"--scale", nullptr, "NUM/DEN", "also say how far the module moves each view at this render scale"},
        {"--json", nullptr, nullptr, "print one JSON object instead of words (keys matches, vertical_px,\n"
                                     "rotation_deg, scale, disparity_near_px, disparity_far_px,\n"
                                     "suggested_offset and more)"},
    };
    c.examples =
        "  vergiscope analyse --mpo DSCF0001.MPO\n"
        "  vergiscope analyse --left L.jpg --right R.jpg --converge median --json\n"
        "  vergiscope render --mpo DSCF0001.MPO --align --offset auto --crop --mode red-blue -o rb.png";
    // Run is local to this file's unnamed namespace, so the demo command can have a Run of its
    // own.
    c.run = Run;
    return c;
}

}  // namespace tool
