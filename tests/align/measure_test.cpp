// MeasurePair and AlignRightView on synthetic pairs of known alignment and
// depth, and the pairs they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/align/synthetic_pair.h"
#include "tool/align/align.h"

namespace {

using aligntest::Scene;

#ifdef VERGISCOPE_ALIGN_WITH_OPENCV

// Fewer features than for a photo: the fixtures are small, and the tests run
// under valgrind too.
align::MeasureOptions TestOptions() {
    // The options not set here keep their defaults; the accuracy test also sets workingSize on its
    // copy.
    align::MeasureOptions options;
    options.maxFeatures = 1000;
    return options;
}

// The scene is both the recipe for the two images and the answer expected from measuring them, so
// a new case needs no separate expected figures. The name also becomes part of the test's name.
struct AccuracyCase {
    const char* name;
    Scene scene;
    int32_t workingSize;
};
// Printed by name (not as bytes, padding and all).
void PrintTo(const AccuracyCase& c, std::ostream* out) { *out << c.name; }

// Sets the alignment and the two disparities. Size, seeds, exposure and the right view's own size
// keep Scene's defaults, 400 x 300 with unchanged exposure, and a case that needs others changes
// them afterwards.
Scene Make(double vertical, double rotation, double scale, double nearD, double farD) {
    Scene s;
    s.verticalPx = vertical;
    s.rotationDeg = rotation;
    s.scale = scale;
    s.nearDisparity = nearD;
    s.farDisparity = farD;
    return s;
}

std::vector<AccuracyCase> AccuracyCases() {
    std::vector<AccuracyCase> cases = {
        {"aligned", Make(0, 0, 1, -10, 4), 1600},
        {"lower", Make(3.3, 0, 1, -14, 6), 1600},
        {"higher_turned", Make(-5.7, 1.2, 1, -8, 5), 1600},
        {"turned_back_larger", Make(2.0, -2.5, 1.03, -20, -5), 1600},
        {"smaller", Make(1.0, 0.6, 0.96, -6, 12), 1600},
        {"near_the_bounds", Make(-30, 4.5, 1.08, -3, 15), 1600},
    };
    // Found on a copy shrunk by 2, refined at full size.
    AccuracyCase shrunk{"shrunk_copy", Make(4.4, 0.8, 1.02, -22, 8), 480};
    // The width must stay above the working size of 480 for the shrunk path to run: 960 / 480 = 2.
    // The 1600 of the other cases is far above their width of 400, so those need no shrinking.
    shrunk.scene.width = 960;
    shrunk.scene.height = 640;
    cases.push_back(shrunk);
    // The right camera exposed darker and flatter.
    AccuracyCase exposure{"exposure_differs", Make(-2.2, 0.4, 1.01, -9, 3), 1600};
    // A channel of 0 becomes 12 and one of 255 becomes 0.8 * 255 + 12 = 216, so the clamp in
    // RightView cuts nothing off and the contrast is reduced without losing detail.
    exposure.scene.gain = 0.8;
    exposure.scene.lift = 12;
    cases.push_back(exposure);
    // The right view larger than the left: measured in the left's frame.
    AccuracyCase larger{"right_view_larger", Make(2.5, -0.7, 1, -12, 6), 1600};
    // 600 x 450 is 1.5 times the left view on both axes. The expected scale stays 1, because that
    // stretch to the left's size is kept apart from the measured scale.
    larger.scene.rightWidth = 600;
    larger.scene.rightHeight = 450;
    cases.push_back(larger);
    return cases;
}

// The limits the figures must meet: vertical shift and disparity in pixels,
// rotation in degrees; scale to what moves the frame's edge by 0.5 px.
constexpr double VerticalTolerance = 0.5, RotationTolerance = 0.1, DisparityTolerance = 1.0;

// A case a test, so that the test's shards share the table out (valgrind
// runs them side by side).
class Accuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(Accuracy, SyntheticPairWithinTolerance) {
    // Setting the variable to any value, even an empty one, prints the row; the checks run either
    // way.
    const bool print = std::getenv("ALIGN_ACCURACY_TABLE") != nullptr;
    {
        const AccuracyCase& c = GetParam();
        const Scene& s = c.scene;
        align::MeasureOptions options = TestOptions();
        options.workingSize = c.workingSize;
        const align::PairMeasurement m = align::MeasurePair(aligntest::LeftView(s), aligntest::RightView(s), options);
        // Stops here on a refusal, since the figures compared below mean something just for a
        // measured pair.
        ASSERT_EQ(m.status, align::MeasureStatus::Measured) << m.message;
        EXPECT_GE(m.matches, align::MinimumMatches);
        EXPECT_NEAR(m.verticalPx, s.verticalPx, VerticalTolerance);
        EXPECT_NEAR(m.rotationDeg, s.rotationDeg, RotationTolerance);
        // The frame's edge lies width / 2 from the centre, so a scale error of e moves it by e *
        // width / 2. For a width of 400 the limit is 0.5 / 200 = 0.0025, and for 960 about 0.001.
        EXPECT_NEAR(m.scale, s.scale, 0.5 / (s.width / 2.0));
        EXPECT_NEAR(m.disparityNearPx, s.nearDisparity, DisparityTolerance);
        EXPECT_NEAR(m.disparityFarPx, s.farDisparity, DisparityTolerance);
        // The shares are compared with the measured disparities, not the scene's, so this checks
        // the division by the left view's width and not the accuracy again.
        EXPECT_DOUBLE_EQ(m.disparityNearShare, m.disparityNearPx / s.width);
        EXPECT_DOUBLE_EQ(m.disparityFarShare, m.disparityFarPx / s.width);
        // By default the nearest content goes to the screen plane.
        EXPECT_LE(std::abs(m.suggestedOffset - s.nearDisparity / 2), 1.0);
        // The expectation comes from the scene's true range, while the measurement knows just what
        // it found in the images. A new scene should keep its range well clear of
        // ComfortRangeShare, or an error within tolerance could flip the flag. The first case has
        // (4 + 10) / 400 = 0.035.
        const bool wide = (s.farDisparity - s.nearDisparity) / s.width > align::ComfortRangeShare;
        EXPECT_EQ(m.comfortExceeded, wide);
        // A note is due when the depth range is too wide or the right view has its own size, and
        // otherwise there must be none. The message tests for empty first because notes[0] does
        // not exist when an expected note is absent.
        EXPECT_EQ(m.notes.empty(), !wide && s.rightWidth == 0) << (m.notes.empty() ? "" : m.notes[0]);
        if (print)
            std::printf("%-20s %5d  vertical %7.3f (%6.2f)  rotation %7.4f (%5.2f)  scale %7.5f (%5.3f)  "
                        "near %7.3f (%4.0f)  far %7.3f (%4.0f)  offset %d\n",
                        c.name, m.matches, m.verticalPx, s.verticalPx, m.rotationDeg, s.rotationDeg, m.scale, s.scale,
                        m.disparityNearPx, s.nearDisparity, m.disparityFarPx, s.farDisparity, m.suggestedOffset);
    }
}
// The names become test name suffixes, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(MeasurePair, Accuracy, testing::ValuesIn(AccuracyCases()),
                         [](const testing::TestParamInfo<AccuracyCase>& p) { return std::string(p.param.name); });

TEST(MeasurePair, ConvergePointChoosesTheDepth) {
    // The near rectangle covers 30% by 50% of the frame, or 15% of its area. The median therefore
    // falls on the background at 8, while 1% and 99% land on the near and far depths.
    Scene s = Make(1.5, 0.3, 1, -16, 8);
    struct Case {
        const char* point;
        double disparity;
    } cases[] = {{"near", -16}, {"far", 8}, {"median", 8}, {"1%", -16}, {"99%", 8}};
    // The scene is the same for each converge point, so the views are made once.
    const lumivex::Image left = aligntest::LeftView(s), right = aligntest::RightView(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        align::MeasureOptions options = TestOptions();
        std::string error;
        ASSERT_TRUE(align::ParseConvergePoint(c.point, &options.converge, &error)) << error;
        const align::PairMeasurement m = align::MeasurePair(left, right, options);
        ASSERT_EQ(m.status, align::MeasureStatus::Measured) << m.message;
        EXPECT_NEAR(m.convergeDisparityPx, c.disparity, DisparityTolerance);
        // The offset stored in the measurement must agree with one worked out afterwards from the
        // same measurement and converge point.
        EXPECT_EQ(m.suggestedOffset, align::SuggestOffset(m, options.converge));
        EXPECT_LE(std::abs(m.suggestedOffset - c.disparity / 2), 1.0);
    }
}

struct RefusalCase {
    const char* name;
    Scene scene;
    bool flatViews;
    align::MeasureStatus status;
    // A fragment searched for in the message, not the whole of it, so a case can leave out figures
    // that depend on chance matches.
    std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::vector<RefusalCase> RefusalCases() {
    Scene unrelated = Make(0, 0, 1, -10, 4);
    unrelated.unrelated = true;
    return {
        {"flat_wall", Scene(), true, align::MeasureStatus::TooFewMatches,
         "too few features match between the two views: 0 (at least 20 are needed)"},
        {"unrelated_photos", unrelated, false, align::MeasureStatus::TooFewMatches,
         "too few features match between the two views: "},
        {"turned_too_far", Make(0, 8, 1, -10, 4), false, align::MeasureStatus::OutOfBounds, "rotation 8.0"},
        {"scaled_too_far", Make(0, 0, 1.15, -10, 4), false, align::MeasureStatus::OutOfBounds, "scale 1.15"},
        {"shifted_too_far", Make(-54, 0, 1, -10, 4), false, align::MeasureStatus::OutOfBounds,
         "vertical shift -54"},
    };
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesWhyAndIsNeverApplied) {
    const RefusalCase& c = GetParam();
    lumivex::Image left = aligntest::LeftView(c.scene), right = aligntest::RightView(c.scene);
    if (c.flatViews) {
        // One uniform grey leaves no features to detect, which is why this case can expect a count
        // of exactly 0.
        left.fill(lumivex::Argb(255, 128, 128, 128));
        right.fill(lumivex::Argb(255, 128, 128, 128));
    }
    const align::PairMeasurement m = align::MeasurePair(left, right, TestOptions());
    EXPECT_EQ(m.status, c.status);
    EXPECT_NE(m.message.find(c.message), std::string::npos) << m.message;
    EXPECT_FALSE(m.applicable());
    if (c.status == align::MeasureStatus::TooFewMatches) {
        EXPECT_LT(m.matches, align::MinimumMatches);
        // Ties the count in the text to the field: with no matches the message must contain ": 0
        // (".
        EXPECT_NE(m.message.find(": " + std::to_string(m.matches) + " ("), std::string::npos) << m.message;
    }
    // A refused measurement handed on to the warp must be refused there too, with the same reason,
    // so a caller that skips the check still gets no image.
    const align::AlignedView aligned = align::AlignRightView(right, m);
    EXPECT_FALSE(aligned.ok);
    EXPECT_EQ(aligned.error, m.message);
}
INSTANTIATE_TEST_SUITE_P(MeasurePair, Refusal, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST(MeasurePair, RefusesAnEmptyView) {
    // The right view is valid, so the message has to name the left one.
    const align::PairMeasurement empty = align::MeasurePair(lumivex::Image(), lumivex::Image(8, 8));
    EXPECT_EQ(empty.status, align::MeasureStatus::BadInput);
    EXPECT_EQ(empty.message, "cannot measure the pair: the left view is empty");
    EXPECT_FALSE(align::AlignRightView(lumivex::Image(8, 8), empty).ok);
}

// The right view warped by the figures it was made with shows what the
// aligned right scene shows, on its real pixels; the others are transparent.
TEST(AlignRightView, UndoesTheKnownAlignment) {
    Scene turned = Make(6.5, 2.0, 1.04, -10, 4);
    Scene larger = Make(-3, -1.0, 0.97, -10, 4);
    larger.rightWidth = 560;
    larger.rightHeight = 420;
    for (const Scene& s : {turned, larger}) {
        // Warps by the scene's own figures and not by measured ones, so a failure here points to
        // the warp and not to the measurement.
        const align::AlignedView a = align::AlignRightView(aligntest::RightView(s), aligntest::TrueMeasurement(s));
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.image.width(), s.width);
        ASSERT_EQ(a.image.height(), s.height);
        double difference = 0;
        int64_t real = 0, transparent = 0;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                const ArgbPixel p = a.image.at(x, y);
                // Pixels the warp could not fill must be exactly transparent black, and they are
                // left out of the average, which would otherwise count the border as error.
                if (!align::IsReal(a.map, x, y)) {
                    EXPECT_EQ(p, lumivex::Argb(0, 0, 0, 0)) << x << "," << y;
                    ++transparent;
                    continue;
                }
                const ArgbPixel e = aligntest::AlignedRightScene(s, x, y);
                difference += std::abs(p.red - e.red) + std::abs(p.green - e.green) + std::abs(p.blue - e.blue);
                EXPECT_EQ(p.alpha, 255);
                ++real;
            }
        // Resampling a texture with detail at 4 px costs a few levels; a wrong
        // direction or sign costs tens.
        EXPECT_LT(difference / (3.0 * static_cast<double>(real)), 2.5);
        EXPECT_GT(transparent, 0);
        // At 400 x 300 at least 96000 pixels must be real, so a good average cannot come from a
        // small patch. With no real pixels the average is 0 / 0, a NaN, which fails its own limit
        // as well.
        EXPECT_GT(real, int64_t{s.width} * s.height * 8 / 10);
    }
}

#else

// Without OpenCV both entry points must still link and answer with the same message instead of a
// result. The view is valid, so the refusal cannot be put down to bad input.
TEST(MeasurePair, RefusedInABuildWithoutOpenCV) {
    const lumivex::Image view(16, 16, 0, lumivex::Argb(255, 1, 2, 3));
    const align::PairMeasurement m = align::MeasurePair(view, view);
    EXPECT_EQ(m.status, align::MeasureStatus::Unavailable);
    EXPECT_EQ(m.message, align::UnavailableMessage);
    const align::AlignedView a = align::AlignRightView(view, align::StretchMap(16, 16, 16, 16), 16, 16);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, align::UnavailableMessage);
}

#endif

}  // namespace
