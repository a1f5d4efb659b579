// The studio's Align switch, "Suggest convergence", one eye's view for
// flicker, and the progress of a full-size render, through Studio::handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "host/scaled_copy.h"
#include "tests/align/synthetic_pair.h"
#include "tests/studio/studio_fixture.h"
#include "tool/align/align.h"

namespace {

using namespace studiotest;
using aligntest::Scene;

// A small scene, so that the tests stay quick under valgrind too.
Scene SmallScene(double vertical, double rotation, double scale) {
    Scene s;
    s.width = 200;
    s.height = 150;
    s.verticalPx = vertical;
    s.rotationDeg = rotation;
    s.scale = scale;
    // Negative disparities place a point further left in the right view than in the left one,
    // positive ones further right. The nearest subject at -12 is therefore reported as lying to
    // the left, and half of it gives the -6 that the offset test expects.
    s.nearDisparity = -12;
    s.farDisparity = 4;
    return s;
}

// Writes the scene's two views as PNG files, since a studio reads its inputs from paths. With flat
// set, both pictures become one uniform grey of the same size, which leaves the measuring no
// features to match.
Fixture WriteScene(const Scene& s, bool flat = false) {
    Fixture f;
    f.folder = tooltest::TestFolder();
    f.left = f.folder + "/L.png";
    f.right = f.folder + "/R.png";
    lumivex::Image left = aligntest::LeftView(s), right = aligntest::RightView(s);
    if (flat) {
        left.fill(lumivex::Argb(255, 128, 128, 128));
        right.fill(lumivex::Argb(255, 128, 128, 128));
    }
    tooltest::WritePng(f.left, left);
    tooltest::WritePng(f.right, right);
    return f;
}

// Builds a studio whose measuring is capped at 500 features to keep the tests quick. The options
// are set before the studio is handed out, so they are in place when Align or a suggestion first
// asks for a measurement.
std::unique_ptr<Studio> SceneStudio(const Fixture& f) {
    auto studio = MakeStudio(f);
    align::MeasureOptions options;
    options.maxFeatures = 500;
    studio->setMeasureOptions(options);
    return studio;
}

StudioResponse Post(Studio& studio, const std::string& path, std::map<std::string, std::string> params) {
    return studio.handle(Request("POST", path, std::move(params)));
}

// Asks which command line would write x.png with the studio's present settings. This reads the
// settings without rendering through /api/save, so it can be compared before and after Align is
// switched.
std::string CommandLine(Studio& studio) {
    return json::parse(studio.handle(Request("GET", "/api/command", {{"name", "x.png"}})).body)["command"];
}

// Fetches one eye's view, at full size unless another size is given. The map is taken by value
// because the eye is added to it. The status is checked with EXPECT, as ASSERT cannot be used in a
// function that returns a value, so decoding goes ahead even after a bad status.
lumivex::Image Eye(Studio& studio, const std::string& eye, std::map<std::string, std::string> size = {{"full", "1"}}) {
    size["eye"] = eye;
    StudioResponse r = studio.handle(Request("GET", "/api/frame", size));
    EXPECT_EQ(r.status, 200) << r.body;
    return Decode(r);
}

#ifdef VERGISCOPE_ALIGN_WITH_OPENCV

// The mean difference, per channel, between a view and the scene's aligned
// right view, over the view's opaque pixels.
double FromAlignedScene(const lumivex::Image& view, const Scene& s) {
    double difference = 0;
    int64_t opaque = 0;
    for (int32_t y = 0; y < view.height(); ++y)
        for (int32_t x = 0; x < view.width(); ++x) {
            const ArgbPixel p = view.at(x, y), e = aligntest::AlignedRightScene(s, x, y);
            // Pixels that are not fully opaque have no plain scene colour to compare, such as
            // those where the shifted view has run out of picture. They are left out of both the
            // sum and the count.
            if (p.alpha != 255) continue;
            difference += std::abs(p.red - e.red) + std::abs(p.green - e.green) + std::abs(p.blue - e.blue);
            ++opaque;
        }
    // Guards the mean against a view that is mostly transparent, which could score well on a few
    // pixels. For the 200x150 scene, more than 24000 of the 30000 pixels must be opaque. The
    // product is taken in 64 bits before the division.
    EXPECT_GT(opaque, int64_t{view.width()} * view.height() * 8 / 10);
    // Three channels are summed per pixel, hence the 3. If every opaque pixel were off by 3, 6 and
    // 0 levels, the result would be 9 / 3 = 3.0.
    return difference / (3.0 * static_cast<double>(opaque));
}

// Follows Align through one studio: off, on, offset suggested, saved, and off again. The steps
// build on each other, as the mode and offset set early on remain in force for the command line,
// the saved file and the last comparisons.
TEST(StudioAlign, AlignsTheRightViewForThePictureAndSuggestsTheOffset) {
    const Scene s = SmallScene(3.0, 0.5, 1.0);
    Fixture f = WriteScene(s);
    auto studio = SceneStudio(f);
    // Measured only when asked for: a picture does not measure.
    ASSERT_EQ(studio->handle(Request("GET", "/api/frame", {{"full", "1"}})).status, 200);
    json align = State(*studio)["align"];
    EXPECT_EQ(align["status"], "not-measured");
    EXPECT_EQ(align["on"], false);
    EXPECT_EQ(align["available"], true);

    // Red Blue LR, whose picture shows both views.
    ASSERT_EQ(Post(*studio, "/api/control", {{"index", "5"}, {"value", "5"}}).status, 200);
    // Kept from before Align is switched on, in the same mode and at the same offset, so that the
    // later difference from it can come from the alignment alone.
    StudioResponse unaligned = studio->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    EXPECT_GT(FromAlignedScene(Eye(*studio, "right"), s), 10.0) << "the right view as given is not aligned";

    StudioResponse on = Post(*studio, "/api/align", {{"on", "1"}});
    ASSERT_EQ(on.status, 200) << on.body;
    align = json::parse(on.body)["align"];
    EXPECT_EQ(align["on"], true);
    EXPECT_EQ(align["status"], "measured");
    // The text is checked in fragments because the measured figures vary a little. The fragment
    // ending in "1" accepts a nearest disparity such as 11.8 or 12.1.
    const std::string words = align["words"];
    for (const char* says : {"The right view is ", " px lower and turned ", "\u00B0 clockwise; scale 1.00.",
                             "Nearest subject: 1", " px to the left in the right view; farthest: ",
                             " px to the right in the right view", "matched features",
                             "which puts the nearest subject at the screen plane."})
        EXPECT_NE(words.find(says), std::string::npos) << says << " in: " << words;
    // Resampling costs a few levels; a view left as it was, or turned the
    // wrong way, costs tens.
    const lumivex::Image aligned = Eye(*studio, "right");
    EXPECT_LT(FromAlignedScene(aligned, s), 3.0);
    // Alignment resamples the right view alone, so the left one must still match its file pixel
    // for pixel.
    EXPECT_TRUE(Eye(*studio, "left").samePixels(tooltest::ReadImage(f.left)));

    // The host renders with the aligned right view: the same picture as a
    // studio given that view as its right one.
    StudioResponse alignedFrame = studio->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    ASSERT_EQ(alignedFrame.status, 200);
    EXPECT_FALSE(Decode(alignedFrame).samePixels(Decode(unaligned)));
    Fixture given = f;
    // The aligned view is written out and given to a second studio as its ordinary right view,
    // with Align left off there. Equal pictures then show that the render used the very pixels the
    // eye view shows.
    given.right = f.folder + "/R-aligned.png";
    tooltest::WritePng(given.right, aligned);
    auto reference = MakeStudio(given);
    ASSERT_EQ(Post(*reference, "/api/control", {{"index", "5"}, {"value", "5"}}).status, 200);
    EXPECT_TRUE(Decode(reference->handle(Request("GET", "/api/frame", {{"full", "1"}}))).samePixels(Decode(alignedFrame)));

    // The suggestion sets the offset: half the nearest disparity, -12.
    StudioResponse suggested = Post(*studio, "/api/suggest", {});
    ASSERT_EQ(suggested.status, 200) << suggested.body;
    const json after = json::parse(suggested.body);
    // The checks below use this reported value rather than -6, because the measurement may round
    // to a neighbouring whole number.
    const int offset = Control(after, "Convergence Offset")["value"];
    EXPECT_NEAR(offset, -6, 1);
    EXPECT_EQ(after["align"]["suggested"], offset);
    EXPECT_NE(after["align"]["words"].get<std::string>().find("Suggested offset: " + std::to_string(offset) + ","),
              std::string::npos);

    // Save asks for --align, as the command line shows.
    EXPECT_EQ(CommandLine(*studio), "vergiscope render --left " + f.left + " --right " + f.right +
                                        " --align --mode red-blue-lr --offset " + std::to_string(offset) + " -o " +
                                        f.folder + "/x.png");
    StudioResponse saved = Post(*studio, "/api/save", {{"name", "saved.png"}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    ASSERT_TRUE(tooltest::Exists(f.folder + "/saved.png"));
    // The file saved is the aligned picture the page shows at full size.
    StudioResponse shown = studio->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    ASSERT_EQ(shown.status, 200);
    EXPECT_TRUE(tooltest::ReadImage(f.folder + "/saved.png").samePixels(Decode(shown)));

    // Off again: the right view as given, and no --align; measured once.
    ASSERT_EQ(Post(*studio, "/api/align", {{"on", "0"}}).status, 200);
    EXPECT_EQ(CommandLine(*studio).find("--align"), std::string::npos);
    // The suggested offset is still set, and an eye's view is shifted by it. It has to go back to
    // 0 before the view can equal the file, or the shifted columns would differ even with Align
    // off.
    ASSERT_EQ(Post(*studio, "/api/control", {{"index", "3"}, {"value", "0"}}).status, 200);
    EXPECT_TRUE(Eye(*studio, "right").samePixels(tooltest::ReadImage(f.right)));
    // The switch takes 0 or 1; another number is refused as a bad request.
    EXPECT_EQ(Post(*studio, "/api/align", {{"on", "2"}}).status, 400);
}

// A pair that cannot be aligned says why in words, and Align stays off.
TEST(StudioAlign, APairThatCannotBeAlignedKeepsAlignOff) {
    Scene unrelated = SmallScene(0, 0, 1);
    unrelated.unrelated = true;
    // One pair and the refusal it must get. The first entry of says is also looked for in the
    // state's words, so it has to be a fragment that appears in both places; the others are sought
    // in the response body.
    struct Case {
        const char* name;
        Scene scene;
        bool flat, oneView;
        const char* status;
        std::vector<const char*> says;
    } const cases[] = {
        {"flat wall", SmallScene(0, 0, 1), true, false, "too-few-matches",
         {"Too few features match between the two views: 0 (at least 20", "cannot be measured. Align stays off: it needs two photos of the same scene"}},
        {"unrelated photos", unrelated, false, false, "too-few-matches", {"Too few features match", "Align stays off"}},
        {"turned too far", SmallScene(0, 8, 1), false, false, "out-of-bounds",
         {"The alignment measured is outside safe bounds", "degrees (limit 5 either way)", "matches). Align stays off", "never applied",
          "straighten"}},
        {"one view", SmallScene(0, 0, 1), false, true, "no-pair", {"Align needs two views"}},
    };
    for (const Case& c : cases) {
        Fixture f = WriteScene(c.scene, c.flat);
        // The right file has been written, but clearing its path makes this a studio with one
        // view. The settings are filled in here by hand so that the right input can stay unset.
        if (c.oneView) f.right.clear();
        Studio::Settings settings;
        settings.inputs.left = f.left;
        if (!c.oneView) settings.inputs.right = f.right;
        settings.saveDir = f.folder;
        settings.token = Token;
        settings.port = Port;
        Studio studio(settings);
        align::MeasureOptions options;
        options.maxFeatures = 500;
        studio.setMeasureOptions(options);
        // Both requests depend on the measurement, so both must be refused with the same
        // explanation. They run on one studio, which also shows that a first refusal does not
        // change the answer to the second.
        for (const char* path : {"/api/align", "/api/suggest"}) {
            StudioResponse r = Post(studio, path, {{"on", "1"}});
            EXPECT_EQ(r.status, 422) << c.name << " " << path << ": " << r.body;
            for (const char* says : c.says) EXPECT_NE(r.body.find(says), std::string::npos) << c.name << ": " << r.body;
        }
        const json state = State(studio);
        EXPECT_EQ(state["align"]["on"], false) << c.name;
        EXPECT_EQ(state["align"]["status"], c.status) << c.name;
        EXPECT_NE(state["align"]["words"].get<std::string>().find(c.says[0]), std::string::npos) << c.name;
        // A refused suggestion must leave the offset where it was, at 0.
        EXPECT_EQ(Control(state, "Convergence Offset")["value"], 0) << c.name;
        EXPECT_EQ(state["command"].get<std::string>().find("--align"), std::string::npos) << c.name;
    }
}

#else

// Without OpenCV the state says "unavailable" before anything is asked, and both requests answer
// with the exact message instead of a measured reason.
TEST(StudioAlign, ABuildWithoutTheMeasuringSaysSoAndKeepsAlignOff) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    const json align = State(*studio)["align"];
    EXPECT_EQ(align["available"], false);
    EXPECT_EQ(align["status"], "unavailable");
    EXPECT_EQ(align["words"], align::UnavailableMessage);
    for (const char* path : {"/api/align", "/api/suggest"}) {
        StudioResponse r = Post(*studio, path, {{"on", "1"}});
        EXPECT_EQ(r.status, 422) << path;
        EXPECT_EQ(r.body, align::UnavailableMessage);
    }
    EXPECT_EQ(State(*studio)["align"]["on"], false);
}

#endif

// --- Flicker: each eye's view as the effect places it ------------------------------------

TEST(StudioEyes, EachEyeIsItsViewShiftedByTheOffset) {
    Fixture f = MakeInputs();
    const lumivex::Image left = tooltest::ReadImage(f.left), right = tooltest::ReadImage(f.right);
    lumivex::Image halfLeft, halfRight;
    // The expected reduced views come from the same scaled copy at 32x24, half the input size.
    // They are shifted after scaling, so an offset of 8 becomes 4 columns.
    ASSERT_TRUE(lumivex::ScaledCopy(left, 32, 24, &halfLeft));
    ASSERT_TRUE(lumivex::ScaledCopy(right, 32, 24, &halfRight));
    auto studio = MakeStudio(f);
    // The left eye shows column x - offset and the right eye x + offset: with offset 8, output
    // column 10 shows column 2 on the left and 18 on the right. Swapping exchanges the pictures
    // but not the directions, so the swapped left eye holds the right picture, still shifted by
    // -8.
    struct Case {
        int offset;
        bool swap, half;
        const char* eye;
        const lumivex::Image* view;
        int shift;  // output column x shows the view's column x + shift
    } const cases[] = {
        {0, false, false, "left", &left, 0},       {0, false, false, "right", &right, 0},
        {8, false, false, "left", &left, -8},      {8, false, false, "right", &right, 8},
        {-5, false, false, "left", &left, 5},      {-5, false, false, "right", &right, -5},
        {8, true, false, "left", &right, -8},      {8, true, false, "right", &left, 8},
        {8, false, true, "left", &halfLeft, -4},   {8, false, true, "right", &halfRight, 4},
    };
    for (const Case& c : cases) {
        // The studio is shared by the cases, so offset and swap are both set every time; otherwise
        // a case would inherit the values of the one before.
        ASSERT_EQ(Post(*studio, "/api/control", {{"index", "3"}, {"value", std::to_string(c.offset)}}).status, 200);
        ASSERT_EQ(Post(*studio, "/api/control", {{"index", "4"}, {"value", c.swap ? "1" : "0"}}).status, 200);
        // The requested size is a box to fit in, not the size of the result. Width 32 is the
        // tighter limit here, so the view comes out 32x24 and not 32x100.
        const lumivex::Image eye =
            Eye(*studio, c.eye, c.half ? std::map<std::string, std::string>{{"w", "32"}, {"h", "100"}}
                                       : std::map<std::string, std::string>{{"full", "1"}});
        // These must stop the test on a mismatch, because the loops below index the expected view
        // by the size of the answer.
        ASSERT_EQ(eye.width(), c.view->width());
        ASSERT_EQ(eye.height(), c.view->height());
        int wrong = 0;
        for (int32_t y = 0; y < eye.height(); ++y)
            for (int32_t x = 0; x < eye.width(); ++x) {
                const int32_t from = x + c.shift;
                // Columns shifted in from outside the view are transparent black, not a repeat of
                // the edge column. At offset 8 that covers the first eight columns of the left eye
                // and the last eight of the right.
                const ArgbPixel want = from >= 0 && from < eye.width() ? c.view->at(from, y) : lumivex::Argb(0, 0, 0, 0);
                // Mismatches are counted so that a wrong shift gives one failure naming the case,
                // not one for each pixel.
                wrong += eye.at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << c.eye << " eye, offset " << c.offset << (c.swap ? ", swapped" : "") << (c.half ? ", half" : "");
    }
    EXPECT_EQ(studio->handle(Request("GET", "/api/frame", {{"full", "1"}, {"eye", "both"}})).status, 400);
}

// --- How far a full-size render has come ------------------------------------------------------

TEST(StudioProgress, TellsTheRowsOfAFullSizeRenderWhileItRuns) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // Value 2 is the interlaced mode, which is composed row by row and so calls the row hook. A
    // mode made from scaled copies would give the test no rows to stop at.
    ASSERT_EQ(Post(*studio, "/api/control", {{"index", "5"}, {"value", "2"}}).status, 200);
    // Asked from inside the render (the lock is held): answered all the same.
    json seen;
    // The hook runs inside the render and calls back into the same studio. The progress request
    // must therefore be answered without waiting for the render's lock, or the two would wait on
    // each other.
    studio->setRowHook([&](int32_t row, int32_t) {
        if (row == 5) seen = json::parse(studio->handle(Request("GET", "/api/progress")).body);
    });
    struct Case {
        const char* what;
        std::function<StudioResponse()> render;
        const char* rendering;
    } const cases[] = {
        {"Save", [&]() { return Post(*studio, "/api/save", {{"name", "saved.png"}, {"replace", "1"}}); }, "save"},
        {"the full-size picture", [&]() { return studio->handle(Request("GET", "/api/frame", {{"full", "1"}})); },
         "picture"},
        {"a reduced picture", [&]() { return studio->handle(Request("GET", "/api/frame", {{"w", "32"}, {"h", "32"}})); },
         "none"},
    };
    for (const Case& c : cases) {
        // Cleared before every render, so that a case whose hook does not reach row 5 fails below
        // and cannot pass on the previous answer.
        seen = nullptr;
        StudioResponse r = c.render();
        ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
        ASSERT_TRUE(seen.is_object()) << c.what << ": no row 5";
        EXPECT_EQ(seen["rendering"], c.rendering) << c.what;
        // Rows are numbered from 0 and row 5 has just been finished, so six are done.
        EXPECT_EQ(seen["row"], 6) << c.what;
        // The full picture has 48 rows; fitted into the 32x32 box it becomes 32x24. Reduced
        // pictures still count their rows but are reported as "none".
        EXPECT_EQ(seen["rows"], std::string(c.rendering) == "none" ? 24 : 48) << c.what;
        // Once the render has returned, its name must be gone from the progress.
        EXPECT_EQ(json::parse(studio->handle(Request("GET", "/api/progress")).body)["rendering"], "none") << c.what;
    }
}

}  // namespace
