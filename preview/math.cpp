#include "preview/math.h"

Matrix3 RotationMatrix(const InvocationIn* in, double a, double b, double c) {
    const UtilityTable* utils = in->utils;
    const double ra = a * RadiansPerDegree;
    const double ca = utils->cosine(ra);
    const double sa = utils->sine(ra);
    const double rb = b * RadiansPerDegree;
    const double cb = utils->cosine(rb);
    const double sb = utils->sine(rb);
    const double rc = c * RadiansPerDegree;
    const double cc = utils->cosine(rc);
    const double sc = utils->sine(rc);

    const double sasb = sa * sb;
    const double casb = ca * sb;

    Matrix3 M;
    M.m[0][0] = cb * cc;
    M.m[0][1] = cb * sc;
    M.m[0][2] = -sb;
    M.m[1][0] = sasb * cc - ca * sc;
    M.m[1][1] = sasb * sc + ca * cc;
    M.m[1][2] = sa * cb;
    M.m[2][0] = casb * cc + sa * sc;
    M.m[2][1] = casb * sc - sa * cc;
    M.m[2][2] = ca * cb;
    return M;
}

Vector3 ScaleVector(Vector3 v, double s) { return Vector3{v.x * s, v.y * s, v.z * s}; }

Vector3 TransformVector(Vector3 v, Matrix3 M) {
    Vector3 r;
    r.x = (v.z * M.m[2][0] + v.y * M.m[1][0]) + v.x * M.m[0][0];
    r.y = (v.z * M.m[2][1] + v.y * M.m[1][1]) + v.x * M.m[0][1];
    r.z = (v.z * M.m[2][2] + v.y * M.m[1][2]) + v.x * M.m[0][2];
    return r;
}

StereoSetup StereoQuantities(int32_t w, int32_t h) {
    StereoSetup s;
    s.e = w / 100;
    s.t = w / 3;
    s.c = h / 2;
    // 5 × w and 2560 × w leave the 32-bit range for wide layers; in 64 bits
    // they are exact for every width, and exact again once made doubles.
    s.viewer = int64_t{5} * w;
    s.focal = int64_t{2560} * w;
    return s;
}

bool PerspectiveFactor(int64_t focal, int64_t viewer, double z, int32_t* factor) {
    const double depth = static_cast<double>(viewer) + z;
    // At or behind the viewer the quotient is infinite or negative: no image.
    // The comparison is false for a depth that is not a number as well.
    if (!(depth > 0.0)) return false;
    const double quotient = static_cast<double>(focal) / depth;
    // Truncation to 32 bits is defined only strictly inside (-2^31 - 1, 2^31).
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return false;
    *factor = static_cast<int32_t>(quotient);
    return true;
}

StereoPoints ProjectStereo(Vector3 r, int32_t w, int32_t h) {
    const StereoSetup s = StereoQuantities(w, h);
    StereoPoints p{false, 0.0, 0.0, 0.0, 0.0};

    const double X = r.x / 8.0;
    const double Y = r.y / 8.0;
    int32_t factor;
    if (!PerspectiveFactor(s.focal, s.viewer, r.z, &factor)) return p;
    const double F = static_cast<double>(factor);

    const double e = static_cast<double>(s.e);
    const double t = static_cast<double>(s.t);
    const double c = static_cast<double>(s.c);
    const double shift = static_cast<double>(4 * s.e);
    const double rightCentre = static_cast<double>(w - s.t);

    p.visible = true;
    p.xL = (F * (e + X) / 512.0 + t) - shift;
    p.yL = F * Y / 512.0 + c;
    p.xR = shift + ((X - e) * F / 512.0 + rightCentre);
    p.yR = Y * F / 512.0 + c;
    return p;
}
