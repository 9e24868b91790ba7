/*
 * Finds nearest points and intersections for 2D and 3D lines, segments and planes. Lines and
 * planes normalise their direction or normal when set, so products with them read as distances and
 * sines; segments keep raw end points and scale the parallel test by length instead. The
 * intersection methods write their output argument last, so it keeps its old value when they
 * return false for parallel, skew or out-of-reach input. The 3D line and segment tests share
 * closestParams.
 */
#include "cadkit/ge_linear.h"

#include <algorithm>

const OdGePlane OdGePlane::kXYPlane{};

// ---- 2D ----

OdGeLine2d& OdGeLine2d::set(const OdGePoint2d& point, const OdGeVector2d& direction) {
    direction_ = direction.normal();
    point_ = point;
    return *this;
}

bool OdGeLine2d::isOn(const OdGePoint2d& p, const OdGeTol& tol) const {
    return p.distanceTo(closestPointTo(p)) <= tol.equalPoint();
}

OdGePoint2d OdGeLine2d::closestPointTo(const OdGePoint2d& p) const { return point_ + direction_ * paramOf(p); }

bool OdGeLine2d::intersectWith(const OdGeLine2d& other, OdGePoint2d& at, const OdGeTol& tol) const {
    const double denom = direction_.crossProduct(other.direction_);
    if (std::fabs(denom) <= tol.equalVector()) return false;
    // Crossing point_ + t·d = other.point_ + s·e with e removes s and leaves t. For (0,0) along
    // (1,1) and (0,2) along (1,-1), both normalised, denom is -1 and the numerator -√2, so t = √2
    // and the point is (1,1).
    const double t = (other.point_ - point_).crossProduct(other.direction_) / denom;
    at = point_ + direction_ * t;
    return true;
}

bool OdGeLineSeg2d::isOn(const OdGePoint2d& p, const OdGeTol& tol) const {
    return p.distanceTo(closestPointTo(p)) <= tol.equalPoint();
}

OdGePoint2d OdGeLineSeg2d::closestPointTo(const OdGePoint2d& p) const {
    const OdGeVector2d d = end_ - start_;
    const double l2 = d.lengthSqrd();
    // A segment with equal ends would divide zero by zero below, so its single point is the
    // answer.
    if (l2 == 0) return start_;
    // The clamp keeps the foot of the perpendicular on the segment: from (0,0) to (4,0), the point
    // (6,3) gives 24 / 16 = 1.5, cut to 1, hence (4,0).
    return start_ + d * std::clamp((p - start_).dotProduct(d) / l2, 0.0, 1.0);
}

bool OdGeLineSeg2d::intersectWith(const OdGeLineSeg2d& other, OdGePoint2d& at, const OdGeTol& tol) const {
    const OdGeVector2d d1 = end_ - start_, d2 = other.end_ - other.start_;
    const double denom = d1.crossProduct(d2);
    // Here d1 and d2 are not unit vectors, so the limit is scaled by both lengths to compare a
    // sine. Using <= also turns away a zero-length segment, where both sides are 0.
    if (std::fabs(denom) <= tol.equalVector() * d1.length() * d2.length()) return false;
    const double t = (other.start_ - start_).crossProduct(d2) / denom;
    const OdGePoint2d p = start_ + d1 * t;
    if (!isOn(p, tol) || !other.isOn(p, tol)) return false;
    at = p;
    return true;
}

// ---- 3D ----

OdGeLine3d& OdGeLine3d::set(const OdGePoint3d& point, const OdGeVector3d& direction) {
    direction_ = direction.normal();
    point_ = point;
    return *this;
}

bool OdGeLine3d::isOn(const OdGePoint3d& p, const OdGeTol& tol) const { return distanceTo(p) <= tol.equalPoint(); }

OdGePoint3d OdGeLine3d::closestPointTo(const OdGePoint3d& p) const { return point_ + direction_ * paramOf(p); }

namespace {

// Parameters of the closest points of two lines p1 + s·d1 and p2 + t·d2; false when parallel.
bool closestParams(const OdGePoint3d& p1, const OdGeVector3d& d1, const OdGePoint3d& p2, const OdGeVector3d& d2,
                   const OdGeTol& tol, double& s, double& t) {
    const OdGeVector3d n = d1.crossProduct(d2);
    const double n2 = n.lengthSqrd();
    // The squared form of |sin| <= equalVector(), which spares the square roots and also rejects a
    // zero direction.
    if (n2 <= tol.equalVector() * tol.equalVector() * d1.lengthSqrd() * d2.lengthSqrd()) return false;
    const OdGeVector3d w = p2 - p1;
    // The shortest link between the lines runs along n, so w = s·d1 - t·d2 + λ·n; crossing with
    // one direction and dotting with n isolates the other line's parameter.
    s = w.crossProduct(d2).dotProduct(n) / n2;
    t = w.crossProduct(d1).dotProduct(n) / n2;
    return true;
}

}  // namespace

bool OdGeLine3d::intersectWith(const OdGeLine3d& other, OdGePoint3d& at, const OdGeTol& tol) const {
    double s, t;
    if (!closestParams(point_, direction_, other.point_, other.direction_, tol, s, t)) return false;
    const OdGePoint3d a = point_ + direction_ * s, b = other.point_ + other.direction_ * t;
    if (!a.isEqualTo(b, tol)) return false;  // skew
    at = a;
    return true;
}

bool OdGeLineSeg3d::isOn(const OdGePoint3d& p, const OdGeTol& tol) const {
    return p.distanceTo(closestPointTo(p)) <= tol.equalPoint();
}

OdGePoint3d OdGeLineSeg3d::closestPointTo(const OdGePoint3d& p) const {
    const OdGeVector3d d = end_ - start_;
    const double l2 = d.lengthSqrd();
    if (l2 == 0) return start_;
    return start_ + d * std::clamp((p - start_).dotProduct(d) / l2, 0.0, 1.0);
}

bool OdGeLineSeg3d::intersectWith(const OdGeLineSeg3d& other, OdGePoint3d& at, const OdGeTol& tol) const {
    double s, t;
    if (!closestParams(start_, end_ - start_, other.start_, other.end_ - other.start_, tol, s, t)) return false;
    const OdGePoint3d a = start_ + (end_ - start_) * s;
    // The point was computed on this segment's line, so the first test checks its ends, while the
    // second rejects both skew lines and a point past the other segment's ends.
    if (!isOn(a, tol) || !other.isOn(a, tol)) return false;
    at = a;
    return true;
}

OdGePlane& OdGePlane::set(const OdGePoint3d& origin, const OdGeVector3d& normal) {
    normal_ = normal.normal();
    origin_ = origin;
    return *this;
}

bool OdGePlane::project(const OdGePoint3d& p, const OdGeVector3d& direction, OdGePoint3d& result) const {
    const double along = direction.dotProduct(normal_);
    if (std::fabs(along) <= OdGeContext::gTol.equalVector() * direction.length()) return false;
    // The length of direction cancels out, so it need not be a unit vector. On the plane z = 1,
    // (1,2,5) along (1,0,1) has distance 4 and along 1, which gives (-3,2,1).
    result = p - direction * (signedDistanceTo(p) / along);
    return true;
}

bool OdGePlane::intersectWith(const OdGeLine3d& line, OdGePoint3d& at, const OdGeTol& tol) const {
    const double along = line.direction().dotProduct(normal_);
    if (std::fabs(along) <= tol.equalVector()) return false;
    at = line.pointOnLine() - line.direction() * (signedDistanceTo(line.pointOnLine()) / along);
    return true;
}

bool OdGePlane::intersectWith(const OdGeLineSeg3d& seg, OdGePoint3d& at, const OdGeTol& tol) const {
    // Near-zero segments are dropped before their difference is used as a line direction.
    if (seg.length() <= tol.equalPoint()) return false;
    OdGePoint3d p;
    if (!intersectWith(OdGeLine3d(seg.startPoint(), seg.endPoint() - seg.startPoint()), p, tol)) return false;
    if (!seg.isOn(p, tol)) return false;
    at = p;
    return true;
}

bool OdGePlane::intersectWith(const OdGePlane& other, OdGeLine3d& line, const OdGeTol& tol) const {
    const OdGeVector3d dir = normal_.crossProduct(other.normal_);
    if (dir.length() <= tol.equalVector()) return false;
    // The point of the line nearest the origin: a combination of the two normals.
    const double d1 = normal_.dotProduct(origin_.asVector()), d2 = other.normal_.dotProduct(other.origin_.asVector());
    const double n12 = normal_.dotProduct(other.normal_);
    const double det = 1 - n12 * n12;
    // Solves c1 + c2·n12 = d1 and c1·n12 + c2 = d2, which relies on unit normals; det then equals
    // |dir|². For z = 1 and x = 2, n12 is 0 and the point is (2,0,1).
    const double c1 = (d1 - d2 * n12) / det, c2 = (d2 - d1 * n12) / det;
    line.set(OdGePoint3d::kOrigin + normal_ * c1 + other.normal_ * c2, dir);
    return true;
}
