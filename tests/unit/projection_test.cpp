// Rotation, vector transforms and the stereo projection of the preview.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <limits>

#include "preview/math.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::ScriptedHost;

// Checks the preview's arithmetic along the path of a cube corner: host cosines and sines become a
// rotation matrix, the matrix turns a vector, and the layer's size gives the quantities that
// project it to a left and a right point. ScriptedHost answers and records the trigonometric
// calls, so tests can inspect the calls or replace the answers. Nearly all doubles are compared
// exactly, so regrouping a sum or product in the tested code can fail a test.
void ExpectMatrix(const Matrix3& M, const double (&expected)[3][3], const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(M.m[i][j], expected[i][j]) << what << " M[" << i << "][" << j << "]";
}

TEST(RotationMatrix, SixHostCallsOnTheAnglesInRadians) {
    struct Case { double a, b, c; };
    // 31, 37.2 and 46.5 are the preview's angles at time 1000. 720 and 1e6 must reach the host as
    // they are, not reduced to one turn.
    const Case cases[] = {{0, 0, 0}, {90, 0, 0}, {31, 31 * 1.2, 46.5}, {-1, -1.2, -1.5}, {720, -45, 1e6}};
    for (const Case& k : cases) {
        ScriptedHost host;
        RotationMatrix(&host.in, k.a, k.b, k.c);
        const char* names[] = {"cosine", "sine", "cosine", "sine", "cosine", "sine"};
        const double args[] = {k.a * 0.017453292519943295, k.a * 0.017453292519943295,
                               k.b * 0.017453292519943295, k.b * 0.017453292519943295,
                               k.c * 0.017453292519943295, k.c * 0.017453292519943295};
        ASSERT_EQ(host.calls.size(), 6u) << host.Transcript();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(host.calls[i].name, names[i]) << i;
            ASSERT_EQ(host.calls[i].reals.size(), 1u);
            EXPECT_EQ(host.calls[i].reals[0], args[i]) << k.a << " " << k.b << " " << k.c << " call " << i;
        }
    }
}

TEST(RotationMatrix, ZeroAnglesGiveTheIdentity) {
    ScriptedHost host;
    // M[0][2] is -sb, here a negative zero, which EXPECT_EQ counts as equal to 0.
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectMatrix(RotationMatrix(&host.in, 0, 0, 0), identity, "identity");
}

TEST(RotationMatrix, NinetyDegreesAboutXTurnsYIntoZ) {
    ScriptedHost host;
    // The host is asked below for the cosine of this literal; the entries match exactly only if
    // RotationMatrix passes the same double.
    ASSERT_EQ(90 * RadiansPerDegree, 1.5707963267948966);
    // What this host answers at 90°: about 6.1e-17, not 0 (the last digits
    // depend on the C library).
    const double cos90 = host.utils.cosine(1.5707963267948966);
    ASSERT_NE(cos90, 0.0);
    const Matrix3 M = RotationMatrix(&host.in, 90, 0, 0);
    struct Case { Vector3 v, expected; };
    // With b = c = 0, row 1 is (0, ca, sa) and row 2 is (0, -sa, ca). A unit vector picks its row,
    // so y goes to z and z to -y.
    const Case cases[] = {
        {{0, 1, 0}, {0, cos90, 1}},
        {{0, 0, 1}, {0, -1, cos90}},
        {{1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& k : cases) {
        const Vector3 r = TransformVector(k.v, M);
        EXPECT_EQ(r.x, k.expected.x);
        EXPECT_EQ(r.y, k.expected.y);
        EXPECT_EQ(r.z, k.expected.z);
    }
}

// With host answers chosen so that every product of three factors depends on
// its grouping, the matrix shows the grouping: sa·sb and ca·sb first.
TEST(RotationMatrix, ProductsAreGroupedAsWritten) {
    ScriptedHost host;
    // Answers in call order for a, b and c. They belong to no real angle: 0.1² + 0.2² is 0.05, not
    // 1.
    std::deque<double> cosines = {0.1, 0.3, 0.15};
    std::deque<double> sines = {0.2, 0.7, 0.55};
    // Each answer is given once, whatever the angle, so the 10, 20 and 30 below have no effect. A
    // fourth cosine call would read an empty deque, which is undefined.
    host.onCosine = [&](double) { double v = cosines.front(); cosines.pop_front(); return v; };
    host.onSine = [&](double) { double v = sines.front(); sines.pop_front(); return v; };
    const double ca = 0.1, cb = 0.3, cc = 0.15, sa = 0.2, sb = 0.7, sc = 0.55;
    // The other grouping gives other doubles for all four entries.
    ASSERT_NE((sa * sb) * cc, sa * (sb * cc));
    ASSERT_NE((sa * sb) * sc, sa * (sb * sc));
    ASSERT_NE((ca * sb) * cc, ca * (sb * cc));
    ASSERT_NE((ca * sb) * sc, ca * (sb * sc));

    // Row 0 and the last column have no product of three factors. M[1][0] is (0.2 × 0.7) × 0.15 -
    // 0.1 × 0.55, about -0.034.
    const double expected[3][3] = {
        {cb * cc, cb * sc, -sb},
        {(sa * sb) * cc - ca * sc, (sa * sb) * sc + ca * cc, sa * cb},
        {(ca * sb) * cc + sa * sc, (ca * sb) * sc - sa * cc, ca * cb},
    };
    ExpectMatrix(RotationMatrix(&host.in, 10, 20, 30), expected, "grouped");
}

// v·M turns v about x by a, then about y by b, then about z by c (fixed,
// right-handed axes).
TEST(RotationMatrix, TurnsAboutXThenYThenZ) {
    ScriptedHost host;
    const double a = 30, b = 45, c = 60;
    const Matrix3 M = RotationMatrix(&host.in, a, b, c);
    const double ra = a * RadiansPerDegree, rb = b * RadiansPerDegree, rc = c * RadiansPerDegree;
    // (1, 0, 0) is unmoved about x, becomes (0.707, 0, -0.707) about y and (0.354, 0.612, -0.707)
    // about z, which is row 0 of M. The last vector mixes all three rows.
    const Vector3 vs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -2, 5}};
    for (const Vector3& v : vs) {
        // Rx(a)
        Vector3 p{v.x, v.y * std::cos(ra) - v.z * std::sin(ra), v.y * std::sin(ra) + v.z * std::cos(ra)};
        // Ry(b)
        p = Vector3{p.x * std::cos(rb) + p.z * std::sin(rb), p.y, -p.x * std::sin(rb) + p.z * std::cos(rb)};
        // Rz(c)
        p = Vector3{p.x * std::cos(rc) - p.y * std::sin(rc), p.x * std::sin(rc) + p.y * std::cos(rc), p.z};
        const Vector3 r = TransformVector(v, M);
        // Three separate turns round differently from one combined matrix, so a tolerance replaces
        // equality here.
        EXPECT_NEAR(r.x, p.x, 1e-12);
        EXPECT_NEAR(r.y, p.y, 1e-12);
        EXPECT_NEAR(r.z, p.z, 1e-12);
    }
}

TEST(TransformVector, UnitVectorsPickRows) {
    Matrix3 M;
    // Every entry differs, so swapped indices show: M[1][2] is 12.5 and M[2][1] is 21.5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M.m[i][j] = 10 * i + j + 0.5;
    const Vector3 units[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        const Vector3 r = TransformVector(units[i], M);
        EXPECT_EQ(r.x, M.m[i][0]);
        EXPECT_EQ(r.y, M.m[i][1]);
        EXPECT_EQ(r.z, M.m[i][2]);
    }
}

// (z·M[2][j] + y·M[1][j]) + x·M[0][j]: the two small terms meet first and
// together survive the addition of 1; either alone would be lost.
TEST(TransformVector, SumsZAndYBeforeX) {
    Matrix3 M;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M.m[i][j] = 0;
    for (int j = 0; j < 3; ++j) {
        M.m[0][j] = 1.0;
        M.m[1][j] = 1e-16;
        M.m[2][j] = 1e-16;
    }
    // Half the gap between 1 and the next double is about 1.11e-16. A single 1e-16 is below it and
    // rounds away; the two together, 2e-16, are above it and round up to 1 + epsilon.
    ASSERT_EQ((1.0 + 1e-16) + 1e-16, 1.0);
    const Vector3 r = TransformVector(Vector3{1, 1, 1}, M);
    const double expected = 1.0 + std::numeric_limits<double>::epsilon();
    EXPECT_EQ(r.x, expected);
    EXPECT_EQ(r.y, expected);
    EXPECT_EQ(r.z, expected);
}

TEST(ScaleVector, ScalesEachCoordinate) {
    const Vector3 r = ScaleVector(Vector3{1, -1, 0.5}, 480);
    EXPECT_EQ(r.x, 480);
    EXPECT_EQ(r.y, -480);
    EXPECT_EQ(r.z, 240);
}

TEST(StereoQuantities, ExactForEveryWidth) {
    struct Case { int32_t w, h, e, t, c; int64_t viewer, focal; };
    // e, t and c are w / 100, w / 3 and h / 2 cut towards zero: -3 / 2 gives -1, where an
    // arithmetic right shift would give -2. viewer and focal need 64 bits.
    const Case cases[] = {
        {640, 480, 6, 213, 240, 3200, 1638400},
        {99, 7, 0, 33, 3, 495, 253440},
        {-7, -3, 0, -2, -1, -35, -17920},
        {0, 0, 0, 0, 0, 0, 0},
        // 2560 × w leaves the 32-bit range from here on; 5 × w from 429496730.
        {838861, 480, 8388, 279620, 240, 4194305, 2147484160LL},
        {429496730, 480, 4294967, 143165576, 240, 2147483650LL, 1099511628800LL},
        {INT32_MAX, INT32_MAX, 21474836, 715827882, 1073741823, 10737418235LL, 5497558136320LL},
        {INT32_MIN, INT32_MIN, -21474836, -715827882, -1073741824, -10737418240LL, -5497558138880LL},
    };
    for (const Case& k : cases) {
        const StereoSetup s = StereoQuantities(k.w, k.h);
        EXPECT_EQ(s.e, k.e) << k.w;
        EXPECT_EQ(s.t, k.t) << k.w;
        EXPECT_EQ(s.c, k.c) << k.h;
        EXPECT_EQ(s.viewer, k.viewer) << k.w;
        EXPECT_EQ(s.focal, k.focal) << k.w;
    }
}

TEST(PerspectiveFactor, TruncatedQuotientOrNoImage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { int64_t focal, viewer; double z; bool visible; int32_t factor; };
    // The factor is focal / (viewer + z), and the sign of viewer + z decides visibility, not that
    // of the quotient: with focal -1638400 and viewer -3200, z = 0 gives +512 but no image, while
    // z = 4000 gives -2048 and an image. The truncated quotient must also fit int32_t: 1/1024 in
    // front of the viewer it is 1638400 × 1024 = 1677721600.
    const Case cases[] = {
        {1638400, 3200, 0.0, true, 512},
        {1638400, 3200, -480.0, true, 602},  // 602.35…
        {1638400, 3200, 480.0, true, 445},   // 445.2…
        {1638400, 3200, 1e300, true, 0},
        {1638400, 3200, inf, true, 0},
        // Level with the viewer and behind: the quotient is infinite or negative.
        {1638400, 3200, -3200.0, false, 0},
        {1638400, 3200, -3201.0, false, 0},
        {1638400, 3200, -inf, false, 0},
        {1638400, 3200, nan, false, 0},
        // Close in front: fits while the quotient stays below 2^31.
        {1638400, 3200, -3200.0 + 1.0 / 1024, true, 1677721600},
        {1638400, 3200, -3200.0 + 1.0 / (1 << 20), false, 0},
        {2147483647, 1, 0.0, true, INT32_MAX},
        {2147483648LL, 1, 0.0, false, 0},
        {-2147483648LL, 1, 0.0, true, INT32_MIN},
        {-2147483649LL, 1, 0.0, false, 0},
        // A negative width: near and focal are negative.
        {-1638400, -3200, 4000.0, true, -2048},
        {-1638400, -3200, 0.0, false, 0},
        {0, 0, 5.0, true, 0},
        {0, 0, 0.0, false, 0},
    };
    for (const Case& k : cases) {
        // No case expects 12345, so this value shows whether a call that returned false wrote to
        // factor.
        int32_t factor = 12345;
        EXPECT_EQ(PerspectiveFactor(k.focal, k.viewer, k.z, &factor), k.visible) << k.focal << " " << k.viewer << " " << k.z;
        if (k.visible) EXPECT_EQ(factor, k.factor) << k.focal << " " << k.viewer << " " << k.z;
        else EXPECT_EQ(factor, 12345) << "factor written for an invisible point";
    }
}

TEST(ProjectStereo, Points) {
    struct Case { Vector3 r; int32_t w, h; double xL, yL, xR, yR; };
    // With f the perspective factor, y is c + r.y × f / 4096, xL is t - 4e + (r.x + 8e) × f / 4096
    // and xR is w - t + 4e + (r.x - 8e) × f / 4096. In the second case f = 602, so xL = 213 - 24 +
    // 528 × 602 / 4096 = 266.6015625. Dividing by a power of two is exact here, which allows exact
    // comparison.
    const Case cases[] = {
        {{0, 0, 0}, 640, 480, 195, 240, 445, 240},
        {{480, 480, -480}, 640, 480, 266.6015625, 310.546875, 514.4921875, 310.546875},
        {{480, 480, 480}, 640, 480, 246.36328125, 292.1484375, 497.93359375, 292.1484375},
        {{-480, 480, -480}, 640, 480, 125.5078125, 310.546875, 373.3984375, 310.546875},
        // Narrower than 100: e = 0, both eyes see the same view, centred on t and w − t.
        {{0, 0, 0}, 50, 40, 16, 20, 34, 20},
        {{-80, 16, 0}, 50, 40, 6, 22, 24, 22},
        // Widths whose focal term overflows 32 bits.
        {{0, 0, 0}, 1000000, 480, 303333, 240, 696667, 240},
        {{8000, 800, 0}, 1000000, 480, 304333, 340, 697667, 340},
        {{0, 0, 0}, INT32_MAX, INT32_MAX, 651403374, 1073741823, 1496080273, 1073741823},
        // A negative width in front of its (negative) viewer distance.
        {{0, 0, 4000}, -640, 480, -165, 240, -475, 240},
        {{0, 8, 5}, 0, 480, 0, 240, 0, 240},
    };
    for (const Case& k : cases) {
        const StereoPoints p = ProjectStereo(k.r, k.w, k.h);
        ASSERT_TRUE(p.visible) << k.w << " " << k.r.z;
        EXPECT_EQ(p.xL, k.xL) << k.w << " (" << k.r.x << ", " << k.r.y << ", " << k.r.z << ")";
        EXPECT_EQ(p.yL, k.yL) << k.w << " (" << k.r.x << ", " << k.r.y << ", " << k.r.z << ")";
        EXPECT_EQ(p.xR, k.xR) << k.w << " (" << k.r.x << ", " << k.r.y << ", " << k.r.z << ")";
        EXPECT_EQ(p.yR, k.yR) << k.w << " (" << k.r.x << ", " << k.r.y << ", " << k.r.z << ")";
    }
}

TEST(ProjectStereo, NoImageAtOrBehindTheViewer) {
    struct Case { Vector3 r; int32_t w, h; };
    // In each case viewer + r.z is zero, negative or NaN; for the tall layer it is 500 - 600 =
    // -100. The 2.9 allows for rotation: a corner lies √3 × h from the centre, which reaches 5 × w
    // at h ≈ 2.89 × w. The last case is exactly 5 × INT32_MAX, so a 32-bit viewer distance would
    // miss it.
    const Case cases[] = {
        {{0, 0, -3200}, 640, 480},
        {{10, 10, -5000}, 640, 480},
        // A layer taller than about 2.9 times its width: its near corners lie behind the viewer.
        {{600, 600, -600}, 100, 600},
        {{0, 0, 0}, -640, 480},
        {{0, 0, 0}, 0, 480},
        {{0, 0, std::numeric_limits<double>::quiet_NaN()}, 640, 480},
        {{0, 0, -10737418235.0}, INT32_MAX, 480},
    };
    for (const Case& k : cases) EXPECT_FALSE(ProjectStereo(k.r, k.w, k.h).visible) << k.w << " " << k.r.z;
}

}  // namespace
