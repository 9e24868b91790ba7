#pragma once
// The small numeric steps every dimension kind's drawing takes: whether a point or vector is made
// of finite numbers, a unit vector that falls back when a direction has no length, and the length
// below which a direction counts as none. One definition, so that the kinds agree on what a
// degenerate input is.

#include <cmath>

#include "cadkit/ge_basic.h"

namespace dgn::dimmath {

// Lengths at or below this are taken as zero: a direction that short has no usable unit vector.
inline constexpr double kTol = 1e-10;
inline constexpr double kPi = 3.14159265358979323846;

inline bool finite(double v) { return std::isfinite(v); }
inline bool finite(const OdGePoint3d& p) { return finite(p.x) && finite(p.y) && finite(p.z); }
inline bool finite(const OdGeVector3d& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
inline double finiteOr0(double v) { return finite(v) ? v : 0.0; }

// The unit vector of v; `fallback` when v is (nearly) of no length or not finite.
inline OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    const double l = v.length();
    return l > kTol && finite(l) ? v / l : fallback;
}

// x and y in the plane of unit normal z from the view's axes vx and vy: x the projection of vx
// made unit while it has length (with finiteOnly, and is finite), y a quarter turn on from it;
// else y the projection of vy and x a quarter turn back. x and y may be vx and vy themselves.
inline void axesInPlane(const OdGeVector3d& vx, const OdGeVector3d& vy, const OdGeVector3d& z, bool finiteOnly,
                        OdGeVector3d& x, OdGeVector3d& y) {
    const OdGeVector3d px = vx - z * vx.dotProduct(z), py = vy - z * vy.dotProduct(z);
    if (px.length() > kTol && (!finiteOnly || finite(px))) {
        x = px.normal();
        y = OdGeVector3d(x).rotateBy(kPi / 2, z);
    } else {
        y = unitOr(py, OdGeVector3d::kYAxis);
        x = OdGeVector3d(y).rotateBy(-kPi / 2, z);
    }
}

}  // namespace dgn::dimmath
