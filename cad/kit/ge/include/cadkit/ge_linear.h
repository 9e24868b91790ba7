#pragma once
// Lines, segments and planes: intersections, tests for lying on them, projections.

#include "cadkit/ge_basic.h"

class OdGeLine2d {
public:
    OdGeLine2d() = default;
    // A zero direction: OdError(eInvalidInput).
    OdGeLine2d(const OdGePoint2d& point, const OdGeVector2d& direction) { set(point, direction); }
    OdGeLine2d& set(const OdGePoint2d& point, const OdGeVector2d& direction);
    const OdGePoint2d& pointOnLine() const { return point_; }
    const OdGeVector2d& direction() const { return direction_; }  // unit length

    bool isOn(const OdGePoint2d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint2d closestPointTo(const OdGePoint2d& p) const;
    // The parameter (distance along the direction from pointOnLine) of p's foot.
    double paramOf(const OdGePoint2d& p) const { return (p - point_).dotProduct(direction_); }
    // False for parallel lines.
    bool intersectWith(const OdGeLine2d& other, OdGePoint2d& at, const OdGeTol& tol = OdGeContext::gTol) const;

private:
    OdGePoint2d point_;
    OdGeVector2d direction_{1, 0};
};

class OdGeLineSeg2d {
public:
    OdGeLineSeg2d() = default;
    OdGeLineSeg2d(const OdGePoint2d& start, const OdGePoint2d& end) : start_(start), end_(end) {}
    OdGeLineSeg2d& set(const OdGePoint2d& start, const OdGePoint2d& end) {
        start_ = start, end_ = end;
        return *this;
    }
    const OdGePoint2d& startPoint() const { return start_; }
    const OdGePoint2d& endPoint() const { return end_; }
    double length() const { return start_.distanceTo(end_); }

    // On the segment, its end points included.
    bool isOn(const OdGePoint2d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint2d closestPointTo(const OdGePoint2d& p) const;
    // The one crossing point of two segments; false when they miss, are parallel or overlap.
    bool intersectWith(const OdGeLineSeg2d& other, OdGePoint2d& at, const OdGeTol& tol = OdGeContext::gTol) const;

private:
    OdGePoint2d start_, end_;
};

class OdGeLine3d {
public:
    OdGeLine3d() = default;
    OdGeLine3d(const OdGePoint3d& point, const OdGeVector3d& direction) { set(point, direction); }
    OdGeLine3d& set(const OdGePoint3d& point, const OdGeVector3d& direction);
    const OdGePoint3d& pointOnLine() const { return point_; }
    const OdGeVector3d& direction() const { return direction_; }  // unit length

    bool isOn(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint3d closestPointTo(const OdGePoint3d& p) const;
    double distanceTo(const OdGePoint3d& p) const { return p.distanceTo(closestPointTo(p)); }
    double paramOf(const OdGePoint3d& p) const { return (p - point_).dotProduct(direction_); }
    bool isParallelTo(const OdGeLine3d& other, const OdGeTol& tol = OdGeContext::gTol) const {
        return direction_.isParallelTo(other.direction_, tol);
    }
    // False for parallel or skew lines.
    bool intersectWith(const OdGeLine3d& other, OdGePoint3d& at, const OdGeTol& tol = OdGeContext::gTol) const;

private:
    OdGePoint3d point_;
    OdGeVector3d direction_{1, 0, 0};
};

class OdGeLineSeg3d {
public:
    OdGeLineSeg3d() = default;
    OdGeLineSeg3d(const OdGePoint3d& start, const OdGePoint3d& end) : start_(start), end_(end) {}
    OdGeLineSeg3d& set(const OdGePoint3d& start, const OdGePoint3d& end) {
        start_ = start, end_ = end;
        return *this;
    }
    const OdGePoint3d& startPoint() const { return start_; }
    const OdGePoint3d& endPoint() const { return end_; }
    OdGePoint3d midPoint() const { return start_ + (end_ - start_) * 0.5; }
    double length() const { return start_.distanceTo(end_); }

    bool isOn(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint3d closestPointTo(const OdGePoint3d& p) const;
    bool intersectWith(const OdGeLineSeg3d& other, OdGePoint3d& at, const OdGeTol& tol = OdGeContext::gTol) const;

private:
    OdGePoint3d start_, end_;
};

class OdGePlane {
public:
    static const OdGePlane kXYPlane;

    OdGePlane() = default;
    // A zero normal: OdError(eInvalidInput).
    OdGePlane(const OdGePoint3d& origin, const OdGeVector3d& normal) { set(origin, normal); }
    OdGePlane& set(const OdGePoint3d& origin, const OdGeVector3d& normal);
    const OdGePoint3d& pointOnPlane() const { return origin_; }
    const OdGeVector3d& normal() const { return normal_; }  // unit length

    double signedDistanceTo(const OdGePoint3d& p) const { return (p - origin_).dotProduct(normal_); }
    double distanceTo(const OdGePoint3d& p) const { return std::fabs(signedDistanceTo(p)); }
    bool isOn(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const {
        return distanceTo(p) <= tol.equalPoint();
    }
    OdGePoint3d closestPointTo(const OdGePoint3d& p) const { return p - normal_ * signedDistanceTo(p); }
    // p moved along `direction` into the plane; false when the direction lies in the plane.
    bool project(const OdGePoint3d& p, const OdGeVector3d& direction, OdGePoint3d& result) const;
    // False when the line is parallel to the plane (or lies in it).
    bool intersectWith(const OdGeLine3d& line, OdGePoint3d& at, const OdGeTol& tol = OdGeContext::gTol) const;
    bool intersectWith(const OdGeLineSeg3d& seg, OdGePoint3d& at, const OdGeTol& tol = OdGeContext::gTol) const;
    // False for parallel planes.
    bool intersectWith(const OdGePlane& other, OdGeLine3d& line, const OdGeTol& tol = OdGeContext::gTol) const;

private:
    OdGePoint3d origin_;
    OdGeVector3d normal_{0, 0, 1};
};
