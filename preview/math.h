// Rotation and stereo projection for the wireframe preview.
//
// Everything is IEEE double arithmetic evaluated in exactly the grouping
// written here; only the cosine and the sine come from the host.
#ifndef VERGISCOPE_PREVIEW_MATH_H
#define VERGISCOPE_PREVIEW_MATH_H

#include "plugin/records.h"

struct Vector3 {
    double x;
    double y;
    double z;
};

// Nine doubles, row by row: m[row][column].
struct Matrix3 {
    double m[3][3];
};

// π/180 as a double: degrees to radians, applied just before the host's
// cosine and sine.
constexpr double RadiansPerDegree = 0.017453292519943295;

// The direction-cosine matrix of roll a about x, pitch b about y and yaw c
// about z (degrees): v·M turns v first about x, then y, then z, all about the
// fixed axes. Six host calls, in the order cos a, sin a, cos b, sin b, cos c, sin c.
Matrix3 RotationMatrix(const InvocationIn* in, double a, double b, double c);

// (x·s, y·s, z·s).
Vector3 ScaleVector(Vector3 v, double s);

// v·M with v a row vector; component j is (z·M[2][j] + y·M[1][j]) + x·M[0][j].
Vector3 TransformVector(Vector3 v, Matrix3 M);

// The integer quantities of the projection for an input layer of width w and
// height h: the eye shift e = w / 100, the image centres t = w / 3 and
// c = h / 2, the viewer's distance near = 5w (field viewer) and the focal
// term focal = 2560w. Both are held in 64 bits, so that every width the host
// can send gives the exact product.
struct StereoSetup {
    int32_t e;
    int32_t t;
    int32_t c;
    int64_t viewer;  // near = 5w
    int64_t focal;
};
StereoSetup StereoQuantities(int32_t w, int32_t h);

// The perspective factor F = focal / (near + Z), truncated toward zero.
// False when the point is level with or behind the viewer (near + Z not
// above 0), when the quotient is not a number, or when it does not fit a
// signed 32-bit integer (a point closer to the viewer than a millionth of a
// width): such a point has no image.
// viewer is near, the viewer's distance (StereoSetup.viewer).
bool PerspectiveFactor(int64_t focal, int64_t viewer, double z, int32_t* factor);

// One rotated point's two screen points, in output pixels (x right, y down).
// visible is false when the point has no image (see PerspectiveFactor); the
// coordinates are then 0 and the point must not be drawn to or from.
struct StereoPoints {
    bool visible;
    double xL;
    double yL;
    double xR;
    double yR;
};
StereoPoints ProjectStereo(Vector3 r, int32_t w, int32_t h);

#endif
