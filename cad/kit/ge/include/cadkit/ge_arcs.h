#pragma once
// Circular and elliptical arcs, and the sampling rule every curve follows:
//   n = ceil(|sweep| / (2·acos(1 − d/r))), r the largest radius; a deviation d ≤ 0 or NaN becomes
//   1e-6·r and d ≥ r becomes r/2; 1 ≤ n ≤ 16384. The curve is sampled at n + 1 points.

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "cadkit/ge_linear.h"

namespace cadkit::ge {

inline constexpr int kMaxSegments = 16384;

// Segments for a sweep (radians) of a curve of that largest radius at that deviation.
int segmentCount(double sweep, double radius, double deviation);
// The deviation the rule uses for a size: d ≤ 0 or NaN → 1e-6·size, d ≥ size → size/2.
double effectiveDeviation(double deviation, double size);

}  // namespace cadkit::ge

class OdGeCircArc2d {
public:
    OdGeCircArc2d() = default;
    // Anticlockwise from startAngle to endAngle, measured from the x axis (or clockwise).
    OdGeCircArc2d(const OdGePoint2d& center, double radius, double startAngle = 0, double endAngle = 6.283185307179586,
                  bool isClockWise = false);
    // Through three points, from the first to the last; collinear points: OdError(eInvalidInput).
    OdGeCircArc2d& set(const OdGePoint2d& p1, const OdGePoint2d& p2, const OdGePoint2d& p3);

    const OdGePoint2d& center() const { return center_; }
    double radius() const { return radius_; }
    double startAng() const { return start_; }
    double endAng() const { return end_; }
    bool isClockWise() const { return clockwise_; }
    OdGePoint2d evalPoint(double param) const;  // param is an angle in the arc's own sense
    OdGePoint2d startPoint() const { return evalPoint(start_); }
    OdGePoint2d endPoint() const { return evalPoint(end_); }
    bool isOn(const OdGePoint2d& p, const OdGeTol& tol = OdGeContext::gTol) const;

    // 0, 1 or 2 points where the line meets the arc itself.
    bool intersectWith(const OdGeLine2d& line, int& count, OdGePoint2d& p1, OdGePoint2d& p2,
                       const OdGeTol& tol = OdGeContext::gTol) const;
    void getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const;

private:
    bool containsAngle(double angle, double tolerance) const;

    OdGePoint2d center_;
    double radius_ = 1, start_ = 0, end_ = 6.283185307179586;
    bool clockwise_ = false;
};

class OdGeCircArc3d {
public:
    OdGeCircArc3d() = default;
    // Angles from refVec, anticlockwise about normal; normal and refVec need not be unit length.
    OdGeCircArc3d(const OdGePoint3d& center, const OdGeVector3d& normal, const OdGeVector3d& refVec, double radius,
                  double startAngle = 0, double endAngle = 6.283185307179586) {
        set(center, normal, refVec, radius, startAngle, endAngle);
    }
    OdGeCircArc3d& set(const OdGePoint3d& center, const OdGeVector3d& normal, const OdGeVector3d& refVec, double radius,
                       double startAngle, double endAngle);
    // Through three points; collinear points: OdError(eInvalidInput).
    OdGeCircArc3d& set(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3);

    const OdGePoint3d& center() const { return center_; }
    const OdGeVector3d& normal() const { return normal_; }
    const OdGeVector3d& refVec() const { return ref_; }
    double radius() const { return radius_; }
    double startAng() const { return start_; }
    double endAng() const { return end_; }
    OdGePoint3d evalPoint(double param) const;
    OdGePoint3d startPoint() const { return evalPoint(start_); }
    OdGePoint3d endPoint() const { return evalPoint(end_); }
    bool isOn(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const;

    bool intersectWith(const OdGeLine3d& line, int& count, OdGePoint3d& p1, OdGePoint3d& p2,
                       const OdGeTol& tol = OdGeContext::gTol) const;
    void getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const;

private:
    OdGePoint3d center_;
    OdGeVector3d normal_{0, 0, 1}, ref_{1, 0, 0};
    double radius_ = 1, start_ = 0, end_ = 6.283185307179586;
};

// An elliptical arc c + major·cos t + minor·sin t for t from startAng to endAng. The axis vectors
// carry the radii; after orthogonalizeAxes they are at right angles with the major the longer.
class OdGeEllipArc3d {
public:
    OdGeEllipArc3d() = default;
    OdGeEllipArc3d(const OdGePoint3d& center, const OdGeVector3d& majorAxis, const OdGeVector3d& minorAxis,
                   double majorRadius, double minorRadius, double startAngle = 0, double endAngle = 6.283185307179586) {
        set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
    }
    // The axes are scaled to the radii (their own lengths do not matter); zero axes: OdError(eInvalidInput).
    OdGeEllipArc3d& set(const OdGePoint3d& center, const OdGeVector3d& majorAxis, const OdGeVector3d& minorAxis,
                        double majorRadius, double minorRadius, double startAngle, double endAngle);

    const OdGePoint3d& center() const { return center_; }
    OdGeVector3d majorAxis() const { return major_.normal(); }
    OdGeVector3d minorAxis() const { return minor_.normal(); }
    double majorRadius() const { return major_.length(); }
    double minorRadius() const { return minor_.length(); }
    OdGeVector3d normal() const { return major_.crossProduct(minor_).normal(); }
    double startAng() const { return start_; }
    double endAng() const { return end_; }
    bool isCircular(const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint3d evalPoint(double param) const;
    OdGePoint3d startPoint() const { return evalPoint(start_); }
    OdGePoint3d endPoint() const { return evalPoint(end_); }

    // The same points traversed the other way: the minor axis turns round and the angles follow.
    OdGeEllipArc3d& reverseParam();
    // Makes the axes perpendicular (the true principal axes of the same ellipse) with the major the
    // longer, shifting the angles so that every point keeps its place. Axes that do not span a
    // plane: OdError(eDegenerateGeometry).
    OdGeEllipArc3d& orthogonalizeAxes();
    void getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const;

private:
    OdGePoint3d center_;
    OdGeVector3d major_{1, 0, 0}, minor_{0, 1, 0};
    double start_ = 0, end_ = 6.283185307179586;
};

class OdGeEllipArc2d {
public:
    OdGeEllipArc2d() = default;
    OdGeEllipArc2d(const OdGePoint2d& center, const OdGeVector2d& majorAxis, const OdGeVector2d& minorAxis,
                   double majorRadius, double minorRadius, double startAngle = 0, double endAngle = 6.283185307179586) {
        set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
    }
    OdGeEllipArc2d& set(const OdGePoint2d& center, const OdGeVector2d& majorAxis, const OdGeVector2d& minorAxis,
                        double majorRadius, double minorRadius, double startAngle, double endAngle);

    const OdGePoint2d& center() const { return center_; }
    OdGeVector2d majorAxis() const { return major_.normal(); }
    OdGeVector2d minorAxis() const { return minor_.normal(); }
    double majorRadius() const { return major_.length(); }
    double minorRadius() const { return minor_.length(); }
    double startAng() const { return start_; }
    double endAng() const { return end_; }
    bool isClockWise() const { return major_.crossProduct(minor_) < 0; }
    bool isCircular(const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint2d evalPoint(double param) const;
    OdGeEllipArc2d& reverseParam();
    OdGeEllipArc2d& orthogonalizeAxes();
    void getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const;

private:
    OdGePoint2d center_;
    OdGeVector2d major_{1, 0}, minor_{0, 1};
    double start_ = 0, end_ = 6.283185307179586;
};
