// The pure parts of alignment: converge points, the suggested offset, the
// maps from the output to a view and the common area of the two eyes.
#include <gtest/gtest.h>

#include <string>

#include "tool/align/align.h"

namespace {

// The names are case-sensitive, a space on either side of the number is refused, and a bare number
// needs its percent sign. The bounds 0 and 100 are themselves accepted. Exponent notation passes,
// so 1e1% is 10, while nan% does not.
TEST(ParseConvergePoint, Forms) {
    struct Case {
        const char* text;
        bool ok;
        double percentile;
    } cases[] = {
        {"near", true, 2},    {"far", true, 98},    {"median", true, 50}, {"25%", true, 25},
        {"0%", true, 0},      {"100%", true, 100},  {"12.5%", true, 12.5}, {".5%", true, 0.5},
        {"101%", false, 0},   {"-3%", false, 0},    {"%", false, 0},      {"25", false, 0},
        {" 5%", false, 0},    {"5 %", false, 0},    {"nan%", false, 0},   {"1e1%", true, 10},
        {"Near", false, 0},   {"", false, 0},       {"5%%", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        align::ConvergePoint p;
        std::string error;
        EXPECT_EQ(align::ParseConvergePoint(c.text, &p, &error), c.ok);
        if (c.ok) {
            // The names stand for percentiles too: near is 2 and far is 98 rather than 0 and 100,
            // so the extreme disparities do not set the point alone.
            EXPECT_DOUBLE_EQ(align::PercentileOf(p), c.percentile);
        } else {
            EXPECT_EQ(error, std::string("\"") + c.text +
                                 "\" is not a converge point: near, far, median or a percentile P% (0 to 100)");
        }
    }
}

// The rank is p percent of the last index, with linear interpolation between neighbours. For p =
// 10 over five values the rank is 0.4, giving -8 + 0.4 × 4 = -6.4; for 90 it is 3.6, giving 6 +
// 0.6 × 4 = 8.4. A percentile outside 0 to 100 takes the nearest end value.
TEST(DisparityPercentile, InterpolatesBetweenNeighbours) {
    const std::vector<double> d = {-8, -4, 0, 6, 10};
    struct Case {
        double p, expected;
    } cases[] = {{0, -8}, {100, 10}, {50, 0}, {25, -4}, {10, -6.4}, {90, 8.4}, {-5, -8}, {120, 10}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(align::DisparityPercentile(d, c.p), c.expected) << c.p;
    EXPECT_EQ(align::DisparityPercentile({}, 50), 0);
    EXPECT_EQ(align::DisparityPercentile({3.5}, 98), 3.5);
}

// The offset is half the disparity at the chosen percentile. -9 halves to -4.5 and becomes -5, and
// 9 becomes 5. For -10, 0, 30 the far point has rank 1.96, so the disparity is 28.8 and its half,
// 14.4, rounds to 14; 100% takes 30 itself and gives 15.
TEST(SuggestOffset, HalfTheDisparityRoundedAwayFromZeroAtHalves) {
    struct Case {
        std::vector<double> disparities;
        const char* point;
        int32_t offset;
    } cases[] = {
        {{96}, "near", 48}, {{-9}, "near", -5}, {{9}, "far", 5}, {{-7.4, 20}, "0%", -4},
        {{-10, 0, 30}, "median", 0}, {{-10, 0, 30}, "far", 14}, {{-10, 0, 30}, "100%", 15},
    };
    for (const Case& c : cases) {
        align::PairMeasurement m;
        m.disparities = c.disparities;
        align::ConvergePoint p;
        std::string error;
        ASSERT_TRUE(align::ParseConvergePoint(c.point, &p, &error));
        EXPECT_EQ(align::SuggestOffset(m, p), c.offset) << c.point << " of " << c.disparities.size();
    }
}

// Both views get the same size here; a test that needs a right view of another size overwrites
// rightWidth and rightHeight afterwards.
align::PairMeasurement Measured(int32_t w, int32_t h, double vertical, double rotation, double scale) {
    align::PairMeasurement m;
    m.status = align::MeasureStatus::Measured;
    m.width = m.rightWidth = w;
    m.height = m.rightHeight = h;
    m.verticalPx = vertical;
    m.rotationDeg = rotation;
    m.scale = scale;
    return m;
}

// The source size comes first and the output size second. With ratio r the origin is (r - 1) / 2,
// which lines up the outer edges of the two images rather than the centres of their first pixels.
TEST(StretchMap, CentreOnCentreAndEveryPixelReal) {
    const align::ViewMap same = align::StretchMap(64, 48, 64, 48);
    EXPECT_EQ(same.toSource.xx, 1);
    EXPECT_EQ(same.toSource.x0, 0);
    EXPECT_EQ(same.toSource.yy, 1);
    EXPECT_EQ(same.toSource.y0, 0);
    const align::ViewMap twice = align::StretchMap(128, 96, 64, 48);
    EXPECT_DOUBLE_EQ(twice.toSource.x0, 0.5);  // output pixel 0 covers source pixels 0 and 1
    const align::ViewMap half = align::StretchMap(32, 24, 64, 48);
    // Ratio 0.5 gives (0.5 - 1) / 2. Output pixel 0 thus reads a quarter pixel before the first
    // source centre and must still count as real below.
    EXPECT_DOUBLE_EQ(half.toSource.x0, -0.25);
    for (const align::ViewMap& m : {same, twice, half}) {
        EXPECT_TRUE(align::IsReal(m, 0, 0));
        EXPECT_TRUE(align::IsReal(m, 63, 47));
        EXPECT_FALSE(align::IsReal(m, 64, 47));
        EXPECT_FALSE(align::IsReal(m, 0, -1));
    }
}

TEST(AlignmentMap, TheRightViewsContentComesToTheLeftsPlace) {
    // The right view's content 4 px lower: output row y reads source row y + 4.
    const align::ViewMap lower = align::AlignmentMap(Measured(100, 80, 4, 0, 1));
    EXPECT_DOUBLE_EQ(lower.toSource.y0, 4);
    // Row 75 reads source row 79, the last of 80; row 76 would read row 80, which does not exist.
    EXPECT_TRUE(align::IsReal(lower, 10, 75));
    EXPECT_FALSE(align::IsReal(lower, 10, 76));
    // Turned clockwise by 90 degrees about the centre (49.5, 39.5): the
    // left frame's rightward direction reads the source downwards.
    const align::ViewMap turned = align::AlignmentMap(Measured(100, 80, 0, 90, 1));
    EXPECT_NEAR(turned.toSource.yx, 1, 1e-12);
    EXPECT_NEAR(turned.toSource.xy, -1, 1e-12);
    // Twice as large: the centre stays, a step reads two.
    const align::ViewMap larger = align::AlignmentMap(Measured(100, 80, 0, 0, 2));
    // The centre must map to itself: 2 × 49.5 + x0 = 49.5, so x0 is -49.5.
    EXPECT_DOUBLE_EQ(larger.toSource.xx * 49.5 + larger.toSource.x0, 49.5);
    EXPECT_DOUBLE_EQ(larger.toSource.xx, 2);
    // A right view of twice the size: the stretch comes after the alignment.
    align::PairMeasurement big = Measured(100, 80, 4, 0, 1);
    big.rightWidth = 200;
    big.rightHeight = 160;
    const align::ViewMap stretched = align::AlignmentMap(big);
    // Output row 0 first moves to row 4 of the left's frame, and the stretch by two then takes it
    // to 2 × 4 + 0.5 = 8.5.
    EXPECT_DOUBLE_EQ(stretched.toSource.y0, 2 * 4 + 0.5);
}

// The left eye reads column x - offset and the right eye x + offset, so either sign trims both
// sides equally. Offset 5 leaves columns 5 to 114, which is 110; offset 60 leaves none of the 120,
// and the result is all zeros.
TEST(CommonArea, PlainViewsLoseTwiceTheOffset) {
    const align::ViewMap plain = align::StretchMap(120, 90, 120, 90);
    struct Case {
        int32_t offset;
        align::Rect expected;
    } cases[] = {{0, {0, 0, 120, 90}}, {5, {5, 0, 110, 90}}, {-7, {7, 0, 106, 90}}, {60, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        const align::Rect r = align::CommonArea(120, 90, plain, plain, c.offset);
        EXPECT_EQ(r.x, c.expected.x) << c.offset;
        EXPECT_EQ(r.y, c.expected.y) << c.offset;
        EXPECT_EQ(r.width, c.expected.width) << c.offset;
        EXPECT_EQ(r.height, c.expected.height) << c.offset;
    }
    // The right view 4 px lower loses the last 4 rows; the offset its columns.
    const align::Rect lowered = align::CommonArea(120, 90, plain, align::AlignmentMap(Measured(120, 90, 4, 0, 1)), 3);
    EXPECT_EQ(lowered.x, 3);
    EXPECT_EQ(lowered.y, 0);
    EXPECT_EQ(lowered.width, 114);
    EXPECT_EQ(lowered.height, 86);
    // The right view's content 5 % smaller: it is enlarged and covers the
    // frame. 5 % larger: shrunk, it leaves the frame's edges (120 / 1.05 =
    // 114.3 columns, 90 / 1.05 = 85.7 rows).
    const align::Rect smaller = align::CommonArea(120, 90, plain, align::AlignmentMap(Measured(120, 90, 0, 0, 0.95)), 0);
    EXPECT_EQ(smaller.width, 120);
    EXPECT_EQ(smaller.height, 90);
    const align::Rect larger = align::CommonArea(120, 90, plain, align::AlignmentMap(Measured(120, 90, 0, 0, 1.05)), 0);
    // Column 3 reads 59.5 - 1.05 × 56.5 = 0.175, but column 2 would read -0.875, more than half a
    // pixel outside.
    EXPECT_EQ(larger.x, 3);
    // Row 2 reads -0.125, within half a pixel of the first row's centre, so it is kept; that is
    // why 86 rows remain and not 85.
    EXPECT_EQ(larger.y, 2);
    EXPECT_EQ(larger.width, 114);
    EXPECT_EQ(larger.height, 86);
}

// Everything inside the common area is real for both eyes, and it cannot
// grow by a row or a column on any side.
TEST(CommonArea, RealForBothEyesAndMaximalOnEverySide) {
    struct Case {
        const char* name;
        align::ViewMap right;
        int32_t offset;
    } cases[] = {
        {"turned", align::AlignmentMap(Measured(160, 120, 0, 3, 1)), 0},
        {"turned_back_shifted_smaller", align::AlignmentMap(Measured(160, 120, -6, -2, 0.95)), 4},
        {"stretched_lower", align::ThroughStretch(align::AlignmentMap(Measured(80, 60, 2, 1, 1)), 80, 60, 160, 120),
         -3},
    };
    const align::ViewMap left = align::StretchMap(160, 120, 160, 120);
    // States the definition directly as a check on CommonArea. The shifted column must lie in the
    // frame as well as map to a real source pixel: with a smaller right view, columns beyond the
    // frame can still land inside its source.
    auto real = [&](const align::ViewMap& right, int32_t o, int32_t x, int32_t y) {
        return x - o >= 0 && x - o < 160 && align::IsReal(left, x - o, y) && x + o >= 0 && x + o < 160 &&
               align::IsReal(right, x + o, y);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const align::Rect r = align::CommonArea(160, 120, left, c.right, c.offset);
        // An empty rectangle would let the loops below pass without testing a pixel.
        ASSERT_FALSE(r.empty());
        // With a turned view a small rectangle can also be blocked on four sides, so the area is
        // checked separately.
        EXPECT_GT(r.width * r.height, 160 * 120 / 2);
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x) ASSERT_TRUE(real(c.right, c.offset, x, y)) << x << "," << y;
        // One unreal pixel within the rectangle's height is enough to rule out a column.
        auto columnReal = [&](int32_t x) {
            for (int32_t y = r.y; y < r.y + r.height; ++y)
                if (!real(c.right, c.offset, x, y)) return false;
            return true;
        };
        auto rowReal = [&](int32_t y) {
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                if (!real(c.right, c.offset, x, y)) return false;
            return true;
        };
        EXPECT_FALSE(columnReal(r.x - 1));
        EXPECT_FALSE(columnReal(r.x + r.width));
        EXPECT_FALSE(rowReal(r.y - 1));
        EXPECT_FALSE(rowReal(r.y + r.height));
    }
}

}  // namespace
