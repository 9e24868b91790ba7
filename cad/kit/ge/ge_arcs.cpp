/*
 * Evaluates, tests, intersects and samples circular and elliptical arcs in 2D and 3D. An arc is a
 * parameter interval from start_ to end_, in radians, over a centre and axes, and the set methods
 * keep end_ at or above start_ because sampling and the on-arc test rely on that order.
 * Circle-line intersection first solves for points on the full circle or its plane, then drops
 * those outside the arc's interval. The sampling methods pick a segment count from the allowed
 * deviation and pass equal parameter steps to evalPoint. Elliptical arcs store axes already
 * multiplied by their radii, so evaluation needs no separate radius. Rejected input goes to
 * OdGeContext::gErrorFunc, which throws.
 */
#include "cadkit/ge_arcs.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Maps an angle into [0, 2π). std::fmod keeps the sign of its argument, hence the correction for
// negative values. A tiny negative angle such as -1e-20 becomes exactly 2π after the addition, and
// the last line folds that back to 0.
double normalizeAngle(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0 : a;
}

// Arcs keep end >= start: an end given below the start is moved up by whole turns.
double unwrapEnd(double start, double end) {
    // For start 5 and end 1 the gap of 4 rounds up to one turn, giving about 7.28. An end equal to
    // the start is kept, so it means an empty sweep and not a full circle.
    return end < start ? end + kTwoPi * std::ceil((start - end) / kTwoPi) : end;
}

// Whether an angle lies on the arc from start to end (end > start), within `tolerance` radians.
bool angleOnArc(double angle, double start, double end, double tolerance) {
    // A full turn covers every angle. A tolerance of 2π makes this true for any end at or above
    // start, which callers use for arcs of zero radius.
    if (end - start >= kTwoPi - tolerance) return true;
    const double a = start + normalizeAngle(angle - start);
    // The second test catches angles just before the start, which normalisation carries almost a
    // whole turn ahead. With start 0, end 1 and tolerance 0.01, the angle -0.005 becomes about
    // 6.278 and passes because it exceeds 2π - 0.01.
    return a <= end + tolerance || a >= start + kTwoPi - tolerance;
}

// Zero is accepted and gives an arc shrunk to a point. The negated comparison also rejects NaN,
// for which r < 0 would be false.
void checkRadius(double r) {
    if (!(r >= 0) || !std::isfinite(r)) OdGeContext::gErrorFunc(eInvalidInput);
}

// Replaces the contents of points with n + 1 samples for n segments, both ends included. The last
// sample uses end itself, so rounding in the interpolation cannot shift the arc's final point.
template <class Point, class Eval>
void sampleUniform(double start, double end, double radius, double deviation, OdArray<Point>& points, Eval eval) {
    const int n = cadkit::ge::segmentCount(end - start, radius, deviation);
    points.clear();
    points.reserve(n + 1);
    for (int i = 0; i <= n; ++i) points.append(eval(i == n ? end : start + (end - start) * i / n));
}

// Roots s of s² + 2·b·s + c = 0 for a line at distance h from the centre; 0, 1 (tangent) or 2.
int lineCircleParams(double b, double c, double h, double r, double tol, double (&s)[2]) {
    // Here b is the dot product of the line direction with the vector from centre to line point,
    // and c is that vector's squared length minus r². The leading coefficient of 1 holds for a
    // unit direction, so s is a signed distance along the line.
    if (h > r + tol) return 0;
    // Within tolerance of tangency the two roots merge into the foot of the perpendicular, so a
    // near miss still yields one contact point.
    if (std::fabs(h - r) <= tol) {
        s[0] = -b;
        return 1;
    }
    // The clamp keeps rounding from passing a negative value to the square root. For the point
    // (-5, 3), direction (1, 0) and radius 5 about the origin, b = -5 and c = 9, so the root is 4
    // and s is 1 and 9, which gives x = -4 and x = 4.
    const double root = std::sqrt(std::max(b * b - c, 0.0));
    s[0] = -b - root;
    s[1] = -b + root;
    return 2;
}

}  // namespace

namespace cadkit::ge {

// Turns the requested deviation into one that std::acos in segmentCount can use. For size 10, a
// deviation of 0 or NaN becomes 1e-5 and a deviation of 25 becomes 5.
double effectiveDeviation(double deviation, double size) {
    if (!(deviation > 0)) return 1e-6 * size;
    if (deviation >= size) return size / 2;
    return deviation;
}

int segmentCount(double sweep, double radius, double deviation) {
    if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(sweep)) return 1;
    const double d = effectiveDeviation(deviation, radius);
    // A chord spanning the angle step lies radius·(1 - cos(step/2)) from its arc at the widest
    // point, and this solves that for step. Radius 10 with deviation 1 gives about 0.902 radians,
    // so a full circle takes 7 segments.
    const double step = 2 * std::acos(1 - d / radius);
    const double n = std::ceil(std::fabs(sweep) / step);
    // Catches a zero sweep and the NaN from 0/0, so the result is at least one segment.
    if (!(n >= 1)) return 1;
    // The comparison is made in double before the cast. A very small deviation can round step to 0
    // and make n infinite, which must not reach the conversion to int.
    return n > kMaxSegments ? kMaxSegments : static_cast<int>(n);
}

}  // namespace cadkit::ge

// ---- OdGeCircArc2d ----

OdGeCircArc2d::OdGeCircArc2d(const OdGePoint2d& center, double radius, double startAngle, double endAngle,
                             bool isClockWise)
    : center_(center), radius_(radius), start_(startAngle), end_(endAngle), clockwise_(isClockWise) {
    checkRadius(radius);
    end_ = unwrapEnd(start_, end_);
}

// Builds the arc that starts at p1, passes through p2 and ends at p3. Coincident or collinear
// points define no circle and are rejected before any member changes.
OdGeCircArc2d& OdGeCircArc2d::set(const OdGePoint2d& p1, const OdGePoint2d& p2, const OdGePoint2d& p3) {
    const OdGeVector2d a = p2 - p1, b = p3 - p1;
    const double cross = a.crossProduct(b);
    // The cross product is compared with the product of the lengths, so the test bounds the sine
    // of the angle between the chords and does not depend on drawing scale.
    if (std::fabs(cross) <= OdGeContext::gTol.equalVector() * a.length() * b.length() || a.isZeroLength() ||
        b.isZeroLength())
        OdGeContext::gErrorFunc(eInvalidInput);
    const double a2 = a.lengthSqrd(), b2 = b.lengthSqrd();
    // Circumcentre relative to p1. For (0, 0), (2, 0) and (0, 2) the cross product is 4 and both
    // squared lengths are 4, so the offset is (1, 1).
    const OdGeVector2d toCenter{(b.y * a2 - a.y * b2) / (2 * cross), (a.x * b2 - b.x * a2) / (2 * cross)};
    center_ = p1 + toCenter;
    radius_ = toCenter.length();
    // The turn from p1 through p2 to p3 sets the direction of travel. It must be known before
    // param runs, since param mirrors y for clockwise arcs so that the parameter grows along the
    // arc.
    clockwise_ = cross < 0;
    auto param = [&](const OdGePoint2d& q) {
        const OdGeVector2d v = q - center_;
        return normalizeAngle(std::atan2(clockwise_ ? -v.y : v.y, v.x));
    };
    start_ = param(p1);
    double sweep = normalizeAngle(param(p3) - start_);
    // Distinct end points can still normalise to the same angle through rounding. The arc is then
    // taken as a full turn, not as an empty one.
    if (sweep == 0) sweep = kTwoPi;
    end_ = start_ + sweep;
    return *this;
}

// Clockwise arcs negate the sine, the inverse of the mirrored y used wherever a point is turned
// back into a parameter. With radius 2 about the origin, t = π/2 gives (0, -2) on a clockwise arc.
OdGePoint2d OdGeCircArc2d::evalPoint(double t) const {
    return {center_.x + radius_ * std::cos(t), center_.y + radius_ * (clockwise_ ? -std::sin(t) : std::sin(t))};
}

bool OdGeCircArc2d::containsAngle(double angle, double tolerance) const {
    return angleOnArc(angle, start_, end_, tolerance);
}

bool OdGeCircArc2d::isOn(const OdGePoint2d& p, const OdGeTol& tol) const {
    const OdGeVector2d v = p - center_;
    if (std::fabs(v.length() - radius_) > tol.equalPoint()) return false;
    const double angle = std::atan2(clockwise_ ? -v.y : v.y, v.x);
    // Dividing the distance tolerance by the radius turns it into an angle. At zero radius the
    // direction from the centre means nothing, so 2π accepts every angle.
    return containsAngle(angle, radius_ > 0 ? tol.equalPoint() / radius_ : kTwoPi);
}

// Hits are reported in order along the line direction and packed from p1 on, so a lone hit lands
// in p1 even if it came from the second root. Outputs beyond count are left as they were.
bool OdGeCircArc2d::intersectWith(const OdGeLine2d& line, int& count, OdGePoint2d& p1, OdGePoint2d& p2,
                                  const OdGeTol& tol) const {
    const OdGeVector2d w = line.pointOnLine() - center_;
    const double b = line.direction().dotProduct(w);
    // The length of the cross product with the direction is the distance from the centre to the
    // line, which decides between no contact, tangency and two crossings.
    const double h = std::fabs(w.crossProduct(line.direction()));
    double s[2];
    const int n = lineCircleParams(b, w.lengthSqrd() - radius_ * radius_, h, radius_, tol.equalPoint(), s);
    count = 0;
    OdGePoint2d* out[2] = {&p1, &p2};
    for (int i = 0; i < n; ++i) {
        const OdGePoint2d q = line.pointOnLine() + line.direction() * s[i];
        const OdGeVector2d v = q - center_;
        if (containsAngle(std::atan2(clockwise_ ? -v.y : v.y, v.x), radius_ > 0 ? tol.equalPoint() / radius_ : kTwoPi))
            *out[count++] = q;
    }
    return count > 0;
}

void OdGeCircArc2d::getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const {
    sampleUniform(start_, end_, radius_, deviation, points, [this](double t) { return evalPoint(t); });
}

// ---- OdGeCircArc3d ----

OdGeCircArc3d& OdGeCircArc3d::set(const OdGePoint3d& center, const OdGeVector3d& normal, const OdGeVector3d& refVec,
                                  double radius, double startAngle, double endAngle) {
    // Checked before any member is written, so a rejected radius leaves the arc unchanged.
    checkRadius(radius);
    const OdGeVector3d n = normal.normal();
    // Only the part of refVec lying in the arc's plane can mark angle zero. If refVec is parallel
    // to the normal nothing remains, and the direction is derived from the normal alone.
    OdGeVector3d ref = refVec.isZeroLength() ? OdGeVector3d() : refVec.orthoProject(n);
    ref = ref.isZeroLength() ? n.perpVector().normal() : ref.normal();
    center_ = center;
    normal_ = n;
    ref_ = ref;
    radius_ = radius;
    start_ = startAngle;
    end_ = unwrapEnd(startAngle, endAngle);
    return *this;
}

// The normal is taken from p2 - p1 and p3 - p1 in that order, so the arc runs counterclockwise
// about it from p1 through p2 to p3. The reference axis points at p1, which makes the start
// parameter 0 and the end parameter the sweep itself.
OdGeCircArc3d& OdGeCircArc3d::set(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3) {
    const OdGeVector3d u = p2 - p1, v = p3 - p1;
    const OdGeVector3d n = u.crossProduct(v);
    if (u.isZeroLength() || v.isZeroLength() || n.length() <= OdGeContext::gTol.equalVector() * u.length() * v.length())
        OdGeContext::gErrorFunc(eInvalidInput);
    // Circumcentre: p1 + (|u|²·(v × n) + |v|²·(n × u)) / (2|n|²).
    const OdGeVector3d toCenter =
        (v.crossProduct(n) * u.lengthSqrd() + n.crossProduct(u) * v.lengthSqrd()) / (2 * n.lengthSqrd());
    center_ = p1 + toCenter;
    radius_ = toCenter.length();
    normal_ = n.normal();
    ref_ = (p1 - center_).normal();
    start_ = 0;
    // The overload with a reference normal covers a whole turn, whereas the plain angle stops at π
    // and would cut arcs longer than a half circle.
    double sweep = (p1 - center_).angleTo(p3 - center_, normal_);
    if (sweep == 0) sweep = kTwoPi;
    end_ = sweep;
    return *this;
}

// The normal crossed with ref_ gives the third axis, so t grows counterclockwise as seen from the
// tip of the normal.
OdGePoint3d OdGeCircArc3d::evalPoint(double t) const {
    return center_ + ref_ * (radius_ * std::cos(t)) + normal_.crossProduct(ref_) * (radius_ * std::sin(t));
}

bool OdGeCircArc3d::isOn(const OdGePoint3d& p, const OdGeTol& tol) const {
    const OdGeVector3d v = p - center_;
    // Distance from the plane is tested separately, because a point slightly off the plane can
    // have nearly the same distance from the centre as one on the circle.
    if (std::fabs(v.dotProduct(normal_)) > tol.equalPoint()) return false;
    if (std::fabs(v.length() - radius_) > tol.equalPoint()) return false;
    const double angle = std::atan2(v.dotProduct(normal_.crossProduct(ref_)), v.dotProduct(ref_));
    return angleOnArc(angle, start_, end_, radius_ > 0 ? tol.equalPoint() / radius_ : kTwoPi);
}

bool OdGeCircArc3d::intersectWith(const OdGeLine3d& line, int& count, OdGePoint3d& p1, OdGePoint3d& p2,
                                  const OdGeTol& tol) const {
    count = 0;
    OdGePoint3d candidates[2];
    int n = 0;
    const OdGeVector3d d = line.direction();
    const OdGeVector3d w = line.pointOnLine() - center_;
    // A line parallel to the plane either misses it or lies in it and meets the circle in up to
    // two points. A line at an angle pierces the plane once. Both branches only collect
    // candidates, and isOn below applies the arc's limits.
    if (std::fabs(d.dotProduct(normal_)) <= tol.equalVector()) {
        if (std::fabs(w.dotProduct(normal_)) > tol.equalPoint()) return false;  // parallel, off the plane
        const double b = d.dotProduct(w);
        const double h = w.crossProduct(d).length();
        double s[2];
        n = lineCircleParams(b, w.lengthSqrd() - radius_ * radius_, h, radius_, tol.equalPoint(), s);
        for (int i = 0; i < n; ++i) candidates[i] = line.pointOnLine() + d * s[i];
    } else {
        OdGePoint3d q;
        // The piercing point may lie anywhere in the plane. For radius 5 about the origin, a
        // vertical line through (3, 4) is kept because its distance is 5, while one through (1, 1)
        // is dropped.
        if (OdGePlane(center_, normal_).intersectWith(line, q, tol)) candidates[n++] = q;
    }
    OdGePoint3d* out[2] = {&p1, &p2};
    for (int i = 0; i < n; ++i)
        if (isOn(candidates[i], tol)) *out[count++] = candidates[i];
    return count > 0;
}

void OdGeCircArc3d::getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const {
    sampleUniform(start_, end_, radius_, deviation, points, [this](double t) { return evalPoint(t); });
}

// ---- elliptical arcs ----

namespace {

// Shared by the 2D and 3D arcs: principal axes of c + U cos t + V sin t.
template <class Vector>
bool orthogonalize(Vector& u, Vector& v, double& start, double& end, double crossLength) {
    const double lu = u.length(), lv = v.length();
    // Vanishing or parallel axes span no ellipse. Returning here leaves the arguments untouched.
    if (lu == 0 || lv == 0 || crossLength <= OdGeContext::gTol.equalVector() * lu * lv) return false;
    // The axes are perpendicular where |U cos t + V sin t| is extreme, which gives tan 2t0 = 2U·V
    // / (|U|² - |V|²). For U = (1, 0) and V = (0.6, 0.8), t0 is π/4 and the new axes have squared
    // lengths 1.6 and 0.4 and a zero dot product.
    const double t0 = 0.5 * std::atan2(2 * u.dotProduct(v), u.dotProduct(u) - v.dotProduct(v));
    const double c = std::cos(t0), s = std::sin(t0);
    Vector nu = u * c + v * s, nv = v * c - u * s;
    // The new axes are the old ones advanced by t0, so both limits move back by t0 to keep every
    // point of the arc in place.
    start -= t0;
    end -= t0;
    // If rounding leaves the second axis longer, the axes trade places. Negating one of them and
    // moving the limits back a quarter turn preserves both the curve and its direction.
    if (nv.length() > nu.length()) {
        const Vector keep = nu;
        nu = nv;
        nv = -keep;
        start -= kPi / 2;
        end -= kPi / 2;
    }
    // One shift is used for both limits, so the start is normalised while the sweep stays the
    // same.
    const double shift = normalizeAngle(start) - start;
    start += shift;
    end += shift;
    u = nu;
    v = nv;
    return true;
}

// Equal radii and perpendicular axes: the ellipse is a circle.
template <class Vector>
bool axesCircular(const Vector& u, const Vector& v, const OdGeTol& tol) {
    // The dot product limit grows with the squared radius above 1, because rounding error in the
    // product grows that way too. Below that size the limit is absolute.
    return std::fabs(u.length() - v.length()) <= tol.equalPoint() &&
           std::fabs(u.dotProduct(v)) <= tol.equalVector() * std::max(1.0, u.lengthSqrd());
}

// Reverses travel without moving the curve: negating the sine axis maps t to -t, so the limits
// swap and change sign. Limits 1 and 2 become -2 and -1, then about 4.28 and 5.28 once the start
// is normalised.
template <class Vector>
void reverse(Vector& v, double& start, double& end) {
    v = -v;
    const double s = -end, e = -start;
    const double shift = normalizeAngle(s) - s;
    start = s + shift;
    end = e + shift;
}

}  // namespace

// The given axes supply directions only, and their lengths are replaced by the radii. Nothing here
// requires them to be perpendicular or the major radius to be the larger one; orthogonalizeAxes
// establishes both.
OdGeEllipArc3d& OdGeEllipArc3d::set(const OdGePoint3d& center, const OdGeVector3d& majorAxis,
                                    const OdGeVector3d& minorAxis, double majorRadius, double minorRadius,
                                    double startAngle, double endAngle) {
    checkRadius(majorRadius);
    checkRadius(minorRadius);
    center_ = center;
    major_ = majorAxis.normal() * majorRadius;
    minor_ = minorAxis.normal() * minorRadius;
    start_ = startAngle;
    end_ = unwrapEnd(startAngle, endAngle);
    return *this;
}

bool OdGeEllipArc3d::isCircular(const OdGeTol& tol) const { return axesCircular(major_, minor_, tol); }

// The parameter is not the polar angle unless the radii are equal. With radii 2 and 1, t = π/4
// gives offsets 1.414 and 0.707, which lie at about 26.6 degrees.
OdGePoint3d OdGeEllipArc3d::evalPoint(double t) const { return center_ + major_ * std::cos(t) + minor_ * std::sin(t); }

OdGeEllipArc3d& OdGeEllipArc3d::reverseParam() {
    reverse(minor_, start_, end_);
    return *this;
}

// Yields perpendicular axes with the longer one first, describing the same curve. Zero or parallel
// axes raise eDegenerateGeometry with the arc unchanged.
OdGeEllipArc3d& OdGeEllipArc3d::orthogonalizeAxes() {
    if (!orthogonalize(major_, minor_, start_, end_, major_.crossProduct(minor_).length()))
        OdGeContext::gErrorFunc(eDegenerateGeometry);
    return *this;
}

void OdGeEllipArc3d::getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const {
    // With perpendicular axes the ellipse is a circle of the longer radius squeezed in one
    // direction, so steps fine enough for that circle also suit the ellipse. Taking the maximum
    // covers arcs whose minor_ is the longer axis.
    const double r = std::max(major_.length(), minor_.length());
    sampleUniform(start_, end_, r, deviation, points, [this](double t) { return evalPoint(t); });
}

OdGeEllipArc2d& OdGeEllipArc2d::set(const OdGePoint2d& center, const OdGeVector2d& majorAxis,
                                    const OdGeVector2d& minorAxis, double majorRadius, double minorRadius,
                                    double startAngle, double endAngle) {
    checkRadius(majorRadius);
    checkRadius(minorRadius);
    center_ = center;
    major_ = majorAxis.normal() * majorRadius;
    minor_ = minorAxis.normal() * minorRadius;
    start_ = startAngle;
    end_ = unwrapEnd(startAngle, endAngle);
    return *this;
}

bool OdGeEllipArc2d::isCircular(const OdGeTol& tol) const { return axesCircular(major_, minor_, tol); }

OdGePoint2d OdGeEllipArc2d::evalPoint(double t) const { return center_ + major_ * std::cos(t) + minor_ * std::sin(t); }

OdGeEllipArc2d& OdGeEllipArc2d::reverseParam() {
    reverse(minor_, start_, end_);
    return *this;
}

OdGeEllipArc2d& OdGeEllipArc2d::orthogonalizeAxes() {
    // The 2D cross product is a signed number whose sign tells only the orientation of the axes.
    // The absolute value keeps clockwise pairs from being taken as degenerate.
    if (!orthogonalize(major_, minor_, start_, end_, std::fabs(major_.crossProduct(minor_))))
        OdGeContext::gErrorFunc(eDegenerateGeometry);
    return *this;
}

void OdGeEllipArc2d::getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const {
    const double r = std::max(major_.length(), minor_.length());
    sampleUniform(start_, end_, r, deviation, points, [this](double t) { return evalPoint(t); });
}
