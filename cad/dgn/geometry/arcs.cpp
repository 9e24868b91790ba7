/*
 * Reads, writes, transforms, measures, draws and converts the ellipse and arc records in 2D and
 * 3D. A record holds axis lengths, a rotation and an origin, and for arcs a start and a sweep;
 * curveOf turns it into the kit's curve through buildArc, which refuses values that give no curve.
 * Strokes, extents and accessors work from that curve. Conversion writes the source through a
 * filer whose type makes writeRotation exchange angle and quaternion, so convertTo2d first puts
 * the projected values into the source record and restores the old ones afterwards.
 */
#include "geometry/arcs.h"

#include <cmath>
#include <type_traits>

#include "elements/geometry_helpers.h"
#include "elements/proxy.h"
#include "draw/material_mapping.h"
#include "geometry/support.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"

using namespace dgn::geo;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr OdUInt32 kKeepFlag = 0x400000u;

bool isNumber(double v) { return std::isfinite(v); }
bool finiteVector(const OdGeVector3d& v) { return isNumber(v.x) && isNumber(v.y) && isNumber(v.z); }
double coordinate(const OdGeVector3d& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
// The axis vectors with their radii (the kit's unit axes have no direction at radius 0).
OdGeVector3d majorVector(const OdGeEllipArc3d& c) {
    return c.majorRadius() > 0 ? c.majorAxis() * c.majorRadius() : OdGeVector3d(0, 0, 0);
}
OdGeVector3d minorVector(const OdGeEllipArc3d& c) {
    return c.minorRadius() > 0 ? c.minorAxis() * c.minorRadius() : OdGeVector3d(0, 0, 0);
}

// The primary direction is the x axis turned by the quaternion, the secondary the y axis. Neither
// is normalised here; transform3d does that itself before it measures along them.
OdGeVector3d primaryOf(const OdDgRotationQuaternion& q) {
    return OdDgRotationQuaternion::rotatePoint(q, {1, 0, 0}).asVector();
}
OdGeVector3d secondaryOf(const OdDgRotationQuaternion& q) {
    return OdDgRotationQuaternion::rotatePoint(q, {0, 1, 0}).asVector();
}

OdGeVector3d turned(const OdGeVector3d& axis, double angle) {
    return OdGeVector3d(axis).transformBy(OdGeMatrix3d::rotation(angle, OdGeVector3d::kZAxis));
}

// The quaternion of a rotation about z, as the 3D record stores a 2D angle.
OdDgRotationQuaternion quaternionOfAngle(double angle) {
    OdDgRotationQuaternion q;
    return OdDgRotationQuaternion::fromMatrix(q, OdGeMatrix3d::rotation(angle, OdGeVector3d::kZAxis));
}

// The unsigned angle from the x axis to v, negative unless v points above the axis.
double signedAngle(const OdGeVector2d& v) {
    // Differs from a plain atan2 on the negative x axis: (-1, 0) gives -π, not π. For (0, -1) the
    // result is -π/2.
    const double a = std::atan2(std::fabs(v.y), v.x);
    return v.y > 0 ? a : -a;
}

// Lengths measured after a transform are never negative, so the sign of the old axis is put back:
// -3 scaled by 2 becomes 6, then -6. A zero counts as positive.
double withSign(double length, double like) { return like < 0 ? -length : length; }

// A 2D transform of origin, axes and rotation angle; OdError 5 (nothing changed) when the
// primary direction collapses. Returns whether the transform mirrors.
bool transform2d(const OdGeMatrix3d& xform, OdGePoint2d& origin, double& primary, double& secondary, double& rotation) {
    const OdGeMatrix2d m = planar(xform);
    const double t = rotation;
    const OdGeVector2d p(std::cos(t), std::sin(t)), s(-std::sin(t), std::cos(t));
    // The ends of both axes are transformed as points and measured from the new origin, which
    // takes scale along each axis into account and leaves translation out.
    const OdGePoint2d o = m * origin, a = m * (origin + p * primary), b = m * (origin + s * secondary);
    // The direction comes from a unit step, not from the primary axis itself, so a zero or
    // negative axis length neither loses nor reverses it.
    OdGeVector2d v = m * (origin + p) - o;
    // Tested before the first write to the references, which is what leaves the record unchanged
    // on the error. The negated comparison also catches NaN.
    if (!(v.length() > 1e-10)) throw OdError(eInvalidInput, OdString(u"the transform collapses the primary axis"));
    v.normalize(OdGeTol(1e-10, 1e-10));
    origin = o;
    primary = withSign((a - o).length(), primary);
    // The record has one angle for both axes, so of the transformed secondary axis just the length
    // is kept.
    secondary = withSign((b - o).length(), secondary);
    rotation = signedAngle(v);
    // A negative determinant of the linear part means that the transform mirrors. The arcs need to
    // know, since their angles then run the other way.
    return m[0][0] * m[1][1] - m[0][1] * m[1][0] < 0;
}

// A 3D transform of origin, axes and rotation: the new rotation is the matrix's normalised axes
// times the old rotation (short axes become the unit axes when `unitForShort`, else stay). A
// mirroring transform flips the secondary direction so that the rotation stays one; returns
// whether it mirrored.
bool transform3d(const OdGeMatrix3d& xform, bool unitForShort, OdGePoint3d& origin, double& primary, double& secondary,
                 OdDgRotationQuaternion& rotation) {
    OdGeVector3d p = primaryOf(rotation), s = secondaryOf(rotation);
    // A direction too short to normalise stays as it is instead of being divided by almost
    // nothing.
    if (p.length() > 1e-10) p.normalize(OdGeTol(1e-10, 1e-10));
    if (s.length() > 1e-10) s.normalize(OdGeTol(1e-10, 1e-10));
    const OdGePoint3d o = xform * origin, a = xform * (origin + p * primary), b = xform * (origin + s * secondary);
    OdGeMatrix3d n;
    const OdGeVector3d units[3] = {OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, OdGeVector3d::kZAxis};
    // Normalising the columns takes the scale out of the matrix, so that n carries directions and
    // the scale goes into the axis lengths below. A uniform scale by 2 leaves the rotation alone
    // and turns a primary axis of 3 into 6.
    for (int c = 0; c < 3; ++c) {
        OdGeVector3d axis(xform[0][c], xform[1][c], xform[2][c]);
        if (axis.length() > 1e-10)
            axis.normalize(OdGeTol(1e-10, 1e-10));
        else if (unitForShort)
            axis = units[c];
        for (int r = 0; r < 3; ++r) n[r][c] = coordinate(axis, r);
    }
    OdGeMatrix3d r;
    OdDgRotationQuaternion::toMatrix(rotation, r);
    OdGeMatrix3d product = n * r;
    // The sign comes from the transform itself, not from n, whose columns have been rescaled or
    // replaced.
    const bool mirrored = xform.det() < 0;
    if (mirrored)
        for (int row = 0; row < 3; ++row) product[row][1] = -product[row][1];
    origin = o;
    primary = withSign((a - o).length(), primary);
    secondary = withSign((b - o).length(), secondary);
    // The rotation is overwritten last: the directions p and s and the matrix r above are all
    // taken from its old value.
    OdDgRotationQuaternion::fromMatrix(rotation, product);
    return mirrored;
}

// Said once a drawing: the element's curve cannot be built.
void warnNoCurve(const OdDgElement* e) {
    warnElement(e, "its curve has an axis of no length or values that are not finite numbers; not drawn");
}

// Appends, so points already in `out` stay. The result is true whatever the kit samples; a failing
// stroke comes from curveOf, which runs before this in strokeCurve.
bool strokeArc(const OdGeEllipArc3d& c, double deviation, OdGePoint3dArray& out) {
    OdGePoint3dArray points;
    c.getSamplePoints(deviation, points);
    out.append(points);
    return true;
}

double deviationAt(OdGiWorldDraw* draw, const OdGePoint3d& p) {
    return dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, p);
}

void addDrawFlag(OdGiWorldDraw* draw, OdUInt32 flag) {
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // Combined with the flags already set, so that those survive.
    traits.setDrawFlags(traits.drawFlags() | flag);
}

// Extents come from the curve itself: its ends and extremes are exact where stroke points fall
// short of them, and an ellipse of many units need not be stroked at a fine deviation to be
// measured (a design's records are measured by the tens of thousands).
bool extentsAsArc(OdGiWorldDraw* draw) { return draw->regenType() == kOdGiForExtents; }

// The finite stroke points, with the warning for the others.
OdGePoint3dArray drawablePoints(const OdDgElement* e, const OdGePoint3dArray& points) {
    bool nonFinite = false;
    // The result can be shorter than the stroke, or empty, when points are dropped.
    OdGePoint3dArray out = finitePoints(points, nonFinite);
    if (nonFinite) warnNonFinite(e);
    return out;
}

// The closed-curve drawing of both ellipses: the gradient step, the fill, then `body`; the
// patterns' result.
template <class Body>
bool drawEllipse(const OdDgElement* e, OdGiWorldDraw* draw, Body body) {
    bool outline = false;
    // drawGradientFill also reports through `outline` whether the boundary is still to be drawn
    // over the gradient.
    const bool gradient = drawGradientFill(e, draw, outline);
    bool result = true;
    if (gradient) {
        // After a gradient the patterns are drawn here, before the outline, and their result is
        // kept for the return at the end. Drawing them there again would double them.
        result = drawPatterns(e, draw);
        if (draw->regenType() != kOdGiStandardDisplay || !outline) return result;
    }
    {
        // The inner block ends the fill's scope before the patterns are drawn, so they do not run
        // inside it.
        FillScope fill(draw, wantsFill(draw));
        body();
    }
    return gradient ? result : drawPatterns(e, draw);
}

// The restore step of a conversion that changes its source while it writes: the source's values
// come back on every path.
template <class T>
class Restore {
public:
    // Keeps a reference and a copy, so the object must end before the value does. As a local it is
    // destroyed after the return expression has been evaluated, which lets the conversion read the
    // changed values first.
    explicit Restore(T& value) : value_(value), saved_(value) {}
    ~Restore() { value_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& value_;
    T saved_;
};

}  // namespace

namespace dgn {

// Turns a record's signed lengths and signed sweep into the positive radii and ascending angles
// given to the kit. False means that no curve exists for the values; `out` is then left untouched,
// as it is assigned only after the last check.
bool buildArc(const OdGePoint3d& centre, OdGeVector3d u, OdGeVector3d v, double primary, double secondary, double start,
              double sweep, OdGeEllipArc3d& out) {
    // The sum is tested on its own, because two finite angles can still add up to infinity.
    if (!finiteVector(centre.asVector()) || !finiteVector(u) || !finiteVector(v) || !isNumber(primary) ||
        !isNumber(secondary) || !isNumber(start) || !isNumber(sweep) || !isNumber(start + sweep))
        return false;
    // The kit's curve needs axes and a plane with a direction: lengths and their product above
    // its vector tolerance, and a product that is a finite number.
    const double area = std::fabs(primary) * std::fabs(secondary);
    // Written as negated comparisons so that NaN fails them too. The product has its own limit:
    // axes of 1e-6 and 1e-5 each pass, but their area of 1e-11 does not, and two axes of 1e200
    // overflow it.
    if (!(u.length() > 1e-300) || !(v.length() > 1e-300) || !(std::fabs(primary) > 1e-10) ||
        !(std::fabs(secondary) > 1e-10) || !(area > 1e-10) || !isNumber(area))
        return false;
    // A length of -3 along an axis is a length of 3 along the opposite one. Turning the direction
    // keeps every parameter angle on the same point, so start and sweep need no change.
    if (primary < 0) u = -u;
    if (secondary < 0) v = -v;
    try {
        OdGeEllipArc3d c;
        // The angles are handed over in ascending order and the direction is reversed afterwards:
        // start 90° with sweep -30° is set as 60° to 90°, then reversed to begin at 90° again.
        if (sweep < 0) {
            c.set(centre, u, v, std::fabs(primary), std::fabs(secondary), start + sweep, start);
            c.reverseParam();
        } else {
            c.set(centre, u, v, std::fabs(primary), std::fabs(secondary), start, start + sweep);
        }
        // Axes that overflow on the way in have no direction.
        if (!isNumber(c.majorRadius()) || !isNumber(c.minorRadius())) return false;
        out = c;
    } catch (const OdError&) {
        return false;
    }
    return true;
}

// The box is that of the arc's two ends and of those extremes in x, y and z that lie within its
// angles. No stroking is involved, so the result does not depend on a deviation.
OdGeExtents3d arcExtents(const OdGeEllipArc3d& c) {
    OdGeExtents3d box;
    box.addPoint(c.startPoint());
    box.addPoint(c.endPoint());
    const OdGeVector3d u = majorVector(c), v = minorVector(c);
    const double s = c.startAng(), e = c.endAng();
    for (int k = 0; k < 3; ++k) {
        // x_k(t) = u_k cos t + v_k sin t has its extremes at atan2(v_k, u_k) and half a turn on.
        const double uk = coordinate(u, k), vk = coordinate(v, k);
        // This coordinate is constant along the curve, and the end points already cover it.
        if (uk == 0 && vk == 0) continue;
        const double t0 = std::atan2(vk, uk);
        for (int half = 0; half < 2; ++half) {
            // For a unit circle's arc from 100° to 200°, x has its extremes at 0° and 180°. The
            // first turn of 0° after the start is 360°, beyond the end, so it is left out; 180°
            // lies inside and adds the leftmost point. Later turns would only repeat the same
            // points.
            const double base = t0 + half * kTwoPi / 2;
            // The first turn of base at or after the start.
            const double t = base + kTwoPi * std::ceil((s - base) / kTwoPi);
            if (t <= e) box.addPoint(c.evalPoint(t));
        }
    }
    return box;
}

}  // namespace dgn

// ---- records ----

namespace {
// Common start of the four record constructors, with type 15 for the ellipses and 16 for the arcs.
// The settings after createDisplayData are made only when it succeeds.
void newDisplay(CDGElementGeneral& e, OdInt32 type, bool threeD) {
    e.header().type = type;
    if (e.header().createDisplayData() != eOk) return;
    e.set3d(threeD);
    e.header().deferred3d = false;
    e.setElementClass(0);
}
// The bytes that readCurve found after the known fields go back unchanged at the end of the
// record. An empty tail makes no call to the filer.
void writeTail(OdDgFiler* filer, const OdBinaryData& tail) {
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}
// A 2D rotation is an angle, widened to a quaternion for a filer that writes 3D records.
void writeRotation(OdDgFiler* filer, double rotation) {
    // The choice is made by the filer's type, so an ordinary save writes the angle and a
    // conversion to 3D writes four values through the same call.
    if (filer->filerType() == OdDgFiler::k2dTo3dFiler)
        filer->writeQuaternion(quaternionOfAngle(rotation).stored());
    else
        filer->writeDouble(rotation);
}
// A 3D rotation is a quaternion; a filer that writes 2D records takes its first value as the angle.
void writeRotation(OdDgFiler* filer, const OdDgRotationQuaternion& rotation) {
    // convertTo2d stores the projected angle in rotation.x just before the record is written.
    // Without that step the value written here would be a component of the quaternion, not an
    // angle.
    if (filer->filerType() == OdDgFiler::k3dTo2dFiler)
        filer->writeDouble(rotation.x);
    else
        filer->writeQuaternion(rotation.stored());
}
// A uniform scale changes lengths and position, but no angle, so rotation, start and sweep are
// left out.
void scaleAxes(double f, double& primary, double& secondary, OdGePoint2d& origin) {
    primary *= f;
    secondary *= f;
    origin = OdGePoint2d(origin.x * f, origin.y * f);
}
void scaleAxes(double f, double& primary, double& secondary, OdGePoint3d& origin) {
    primary *= f;
    secondary *= f;
    origin = OdGePoint3d(origin.x * f, origin.y * f, origin.z * f);
}

// The four records share their layout: an arc's start and sweep first, then axes, rotation (an
// angle in 2D, a quaternion in 3D), origin and the kept bytes. One reader, writer and curve for
// all four, so that the records cannot drift apart.
template <class Record>
constexpr bool kHasSweep = requires(const Record& r) {
    // This expression compiles for the two arc records and makes the constant true; for the
    // ellipses it is false without an error.
    r.sweep;
};
// The type of the rotation field decides between 2D and 3D, so the flag cannot disagree with the
// data it describes.
template <class Record>
constexpr bool kPlanar = std::is_same_v<decltype(Record::rotation), double>;

// The readers and writers of rotation and origin are overloaded on the field's type, which lets
// readCurve and writeCurve use one line for both dimensions.
void readRotation(OdDgFiler* filer, double& rotation) { rotation = filer->readDouble(); }
void readRotation(OdDgFiler* filer, OdDgRotationQuaternion& rotation) {
    rotation = OdDgRotationQuaternion(filer->readQuaternion());
}
void readOrigin(OdDgFiler* filer, OdGePoint2d& origin) { origin = filer->readPoint2d(); }
void readOrigin(OdDgFiler* filer, OdGePoint3d& origin) { origin = filer->readPoint3d(); }
void writeOrigin(OdDgFiler* filer, const OdGePoint2d& origin) { filer->writePoint2d(origin); }
void writeOrigin(OdDgFiler* filer, const OdGePoint3d& origin) { filer->writePoint3d(origin); }

// The order of the reads is the layout of the record and must match writeCurve step by step, or
// every later value shifts.
template <class Record>
OdResult readCurve(OdDgFiler* filer, Record& r) {
    if constexpr (kHasSweep<Record>) {
        r.start = filer->readDouble();
        r.sweep = filer->readDouble();
    }
    r.primary = filer->readDouble();
    r.secondary = filer->readDouble();
    readRotation(filer, r.rotation);
    readOrigin(filer, r.origin);
    // Has to come last, since it takes whatever the fields before it have left in the record's
    // window.
    r.tail = dgn::readRestOfWindow(filer);
    return eOk;
}

// Mirrors readCurve. The rotation is the one value here whose form depends on the filer's type;
// lengths, angles and origin are written the same way for all filers.
template <class Record>
void writeCurve(OdDgFiler* filer, const Record& r) {
    if constexpr (kHasSweep<Record>) {
        filer->writeDouble(r.start);
        filer->writeDouble(r.sweep);
    }
    filer->writeDouble(r.primary);
    filer->writeDouble(r.secondary);
    writeRotation(filer, r.rotation);
    writeOrigin(filer, r.origin);
    writeTail(filer, r.tail);
}

// The kit curve of a record: an ellipse runs the whole turn from 0.
template <class Record>
bool curveOf(const Record& r, OdGeEllipArc3d& out) {
    // These defaults stand for the ellipses, which have no start or sweep to read.
    double start = 0, sweep = kTwoPi;
    if constexpr (kHasSweep<Record>) {
        start = r.start;
        sweep = r.sweep;
    }
    // The branch is chosen at compile time because neither one compiles for the other kind of
    // record: a planar one has an angle and a 2D origin, the other a quaternion and a 3D origin.
    if constexpr (kPlanar<Record>)
        return dgn::buildArc(lift(r.origin), turned(OdGeVector3d::kXAxis, r.rotation),
                             turned(OdGeVector3d::kYAxis, r.rotation), r.primary, r.secondary, start, sweep, out);
    else
        return dgn::buildArc(r.origin, primaryOf(r.rotation), secondaryOf(r.rotation), r.primary, r.secondary, start,
                             sweep, out);
}

// When the curve cannot be built, the stroke is skipped and `out` keeps what it had.
template <class Record>
bool strokeCurve(const Record& r, OdGePoint3dArray& out, double deviation) {
    OdGeEllipArc3d c;
    return curveOf(r, c) && strokeArc(c, deviation, out);
}
}  // namespace

// The record classes differ in type, dimension and handling of mirrors; their reading, writing and
// curve building go to the shared templates above.
EEllipse2D::EEllipse2D() { newDisplay(*this, 15, false); }
OdResult EEllipse2D::readData(OdDgFiler* filer) { return readCurve(filer, *this); }
void EEllipse2D::writeData(OdDgFiler* filer) const { writeCurve(filer, *this); }
OdResult EEllipse2D::scaleBy(double f) {
    scaleAxes(f, primary, secondary, origin);
    return scaleUnitsAndThickness(f);
}
// The mirror result is dropped on purpose: a whole ellipse has no start or direction that a mirror
// would change. A collapsed primary axis leaves as an OdError.
OdResult EEllipse2D::transformBy(const OdGeMatrix3d& xform) {
    transform2d(xform, origin, primary, secondary, rotation);
    return eOk;
}
bool EEllipse2D::getEllipticalArc3d(OdGeEllipArc3d& out) const { return curveOf(*this, out); }
bool EEllipse2D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return strokeCurve(*this, out, deviation);
}
bool EEllipse2D::getNormal(OdGeVector3d& normal) const {
    normal = OdGeVector3d::kZAxis;
    return true;
}

EEllipse3D::EEllipse3D() { newDisplay(*this, 15, true); }
OdResult EEllipse3D::readData(OdDgFiler* filer) { return readCurve(filer, *this); }
void EEllipse3D::writeData(OdDgFiler* filer) const { writeCurve(filer, *this); }
OdResult EEllipse3D::scaleBy(double f) {
    scaleAxes(f, primary, secondary, origin);
    return scaleUnitsAndThickness(f);
}
// Passes true, so a matrix column without length is replaced by the unit axis before the rotation
// is rebuilt; the 3D arc passes false and keeps the short column.
OdResult EEllipse3D::transformBy(const OdGeMatrix3d& xform) {
    transform3d(xform, true, origin, primary, secondary, rotation);
    return eOk;
}
bool EEllipse3D::getEllipticalArc(OdGeEllipArc3d& out) const { return curveOf(*this, out); }
bool EEllipse3D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return strokeCurve(*this, out, deviation);
}
// Built from the rotation alone, so axis lengths of zero do not matter here. A quaternion that
// yields parallel, vanishing or non-finite directions gives false and leaves `normal` as it was.
bool EEllipse3D::getNormal(OdGeVector3d& normal) const {
    const OdGeVector3d n = primaryOf(rotation).crossProduct(secondaryOf(rotation));
    if (!finiteVector(n) || !(n.length() > 1e-10)) return false;
    normal = n / n.length();
    return true;
}

EArc2D::EArc2D() { newDisplay(*this, 16, false); }
OdResult EArc2D::readData(OdDgFiler* filer) { return readCurve(filer, *this); }
void EArc2D::writeData(OdDgFiler* filer) const { writeCurve(filer, *this); }
OdResult EArc2D::scaleBy(double f) {
    scaleAxes(f, primary, secondary, origin);
    return scaleUnitsAndThickness(f);
}
// A mirror reverses the sense in which angles run, while the record's secondary axis stays a
// quarter turn counterclockwise from the primary. Mirrored in the x axis, an unrotated arc with
// start 30° and sweep 60° becomes start -30° and sweep -60°, which traces the mirrored points in
// the same order.
OdResult EArc2D::transformBy(const OdGeMatrix3d& xform) {
    if (transform2d(xform, origin, primary, secondary, rotation)) {
        start = -start;
        sweep = -sweep;
    }
    return eOk;
}
bool EArc2D::getEllipticalArc3d(OdGeEllipArc3d& out) const { return curveOf(*this, out); }
bool EArc2D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return strokeCurve(*this, out, deviation);
}
bool EArc2D::getNormal(OdGeVector3d& normal) const {
    normal = OdGeVector3d::kZAxis;
    return true;
}

EArc3D::EArc3D() { newDisplay(*this, 16, true); }
OdResult EArc3D::readData(OdDgFiler* filer) { return readCurve(filer, *this); }
void EArc3D::writeData(OdDgFiler* filer) const { writeCurve(filer, *this); }
OdResult EArc3D::scaleBy(double f) {
    scaleAxes(f, primary, secondary, origin);
    return scaleUnitsAndThickness(f);
}
// transform3d has turned the secondary axis round for a mirror, so a point at angle t is now found
// at -t. Both angles must change sign along with it, or the arc would cover the wrong part of its
// ellipse.
OdResult EArc3D::transformBy(const OdGeMatrix3d& xform) {
    if (transform3d(xform, false, origin, primary, secondary, rotation)) {
        start = -start;
        sweep = -sweep;
    }
    return eOk;
}
bool EArc3D::getEllipticalArc(OdGeEllipArc3d& out) const { return curveOf(*this, out); }
bool EArc3D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return strokeCurve(*this, out, deviation);
}
bool EArc3D::getNormal(OdGeVector3d& normal) const {
    OdGeVector3d n = primaryOf(rotation).crossProduct(secondaryOf(rotation));
    if (!finiteVector(n) || !(n.length() > 1e-10)) return false;
    n = n / n.length();
    // With a negative sweep the normal is reversed, so that the arc runs counterclockwise about it
    // in either case.
    normal = sweep < 0 ? -n : n;
    return true;
}

// ---- public accessors ----

#define DGN_SETTER(C, NAME, FIELD, T) \
    void C::NAME(T value) {           \
        checkWriteAndRecord(this);    \
        data()->FIELD = value;        \
    }
// The setters record the change before they touch the field and store the value as given. An axis
// of no length is therefore accepted here and shows up when a curve is next built; negative
// lengths and sweeps are valid and are resolved by buildArc.
DGN_SETTER(OdDgEllipse2d, setPrimaryAxis, primary, double)
DGN_SETTER(OdDgEllipse2d, setSecondaryAxis, secondary, double)
DGN_SETTER(OdDgEllipse2d, setRotationAngle, rotation, double)
DGN_SETTER(OdDgEllipse2d, setOrigin, origin, const OdGePoint2d&)
DGN_SETTER(OdDgEllipse3d, setPrimaryAxis, primary, double)
DGN_SETTER(OdDgEllipse3d, setSecondaryAxis, secondary, double)
DGN_SETTER(OdDgEllipse3d, setRotation, rotation, const OdDgRotationQuaternion&)
DGN_SETTER(OdDgEllipse3d, setOrigin, origin, const OdGePoint3d&)
DGN_SETTER(OdDgArc2d, setStartAngle, start, double)
DGN_SETTER(OdDgArc2d, setSweepAngle, sweep, double)
DGN_SETTER(OdDgArc2d, setPrimaryAxis, primary, double)
DGN_SETTER(OdDgArc2d, setSecondaryAxis, secondary, double)
DGN_SETTER(OdDgArc2d, setRotationAngle, rotation, double)
DGN_SETTER(OdDgArc2d, setOrigin, origin, const OdGePoint2d&)
DGN_SETTER(OdDgArc3d, setStartAngle, start, double)
DGN_SETTER(OdDgArc3d, setSweepAngle, sweep, double)
DGN_SETTER(OdDgArc3d, setPrimaryAxis, primary, double)
DGN_SETTER(OdDgArc3d, setSecondaryAxis, secondary, double)
DGN_SETTER(OdDgArc3d, setRotation, rotation, const OdDgRotationQuaternion&)
DGN_SETTER(OdDgArc3d, setOrigin, origin, const OdGePoint3d&)
#undef DGN_SETTER

namespace {
// The kit's curve of an element's record, OdError 5 when it cannot be built; a 2D element's is
// the 3D one without z.
template <class Record>
OdGeEllipArc3d builtCurve(const Record& r) {
    // The accessors report a missing curve by exception, where the drawing methods warn and carry
    // on.
    OdGeEllipArc3d c;
    if (!curveOf(r, c)) throw OdError(eInvalidInput, OdString(u"the curve has an axis of no length"));
    return c;
}
template <class Record>
OdGeEllipArc2d planarCurve(const Record& r) {
    // Axes, radii and angles are read back from the built curve, so negative lengths are already
    // resolved into directions. The curve of a 2D record lies parallel to the xy plane, and
    // dropping z loses no shape.
    const OdGeEllipArc3d c = builtCurve(r);
    const OdGeVector3d u = c.majorAxis(), v = c.minorAxis();
    return OdGeEllipArc2d(OdGePoint2d(c.center().x, c.center().y), OdGeVector2d(u.x, u.y), OdGeVector2d(v.x, v.y),
                          c.majorRadius(), c.minorRadius(), c.startAng(), c.endAng());
}
template <class Record>
OdResult curveExtents(const Record& r, OdGeExtents3d& extents) {
    OdGeEllipArc3d c;
    // A record without a curve still gives eOk, with a box that holds no points, so a caller has
    // to look at the box and not at the result.
    extents = curveOf(r, c) ? dgn::arcExtents(c) : OdGeExtents3d();
    return eOk;
}
}  // namespace

OdGeEllipArc2d OdDgEllipse2d::getEllipticalArc() const { return planarCurve(*data()); }
OdGeEllipArc3d OdDgEllipse3d::getEllipticalArc() const { return builtCurve(*data()); }
OdGeEllipArc2d OdDgArc2d::getEllipticalArc() const { return planarCurve(*data()); }
OdGeEllipArc3d OdDgArc3d::getEllipticalArc() const { return builtCurve(*data()); }
// Throws where the record's method returns false, and goes by the rotation alone, whatever the
// sign of the sweep.
OdGeVector3d OdDgArc3d::getNormal() const {
    const OdGeVector3d n = primaryOf(data()->rotation).crossProduct(secondaryOf(data()->rotation));
    if (!finiteVector(n) || !(n.length() > 1e-10)) throw OdError(eInvalidInput, OdString(u"the arc has no plane"));
    return n / n.length();
}

OdResult OdDgEllipse2d::doGetGeomExtents(OdGeExtents3d& extents) const { return curveExtents(*data(), extents); }
OdResult OdDgEllipse3d::doGetGeomExtents(OdGeExtents3d& extents) const { return curveExtents(*data(), extents); }
OdResult OdDgArc2d::doGetGeomExtents(OdGeExtents3d& extents) const { return curveExtents(*data(), extents); }
OdResult OdDgArc3d::doGetGeomExtents(OdGeExtents3d& extents) const { return curveExtents(*data(), extents); }

// The change is recorded before the record computes anything, so this has already happened when
// transform2d refuses a matrix.
#define DGN_TRANSFORM(C)                                   \
    OdResult C::doTransformBy(const OdGeMatrix3d& xform) { \
        checkWriteAndRecord(this);                         \
        return data()->transformBy(xform);                 \
    }
DGN_TRANSFORM(OdDgEllipse2d)
DGN_TRANSFORM(OdDgEllipse3d)
DGN_TRANSFORM(OdDgArc2d)
DGN_TRANSFORM(OdDgArc3d)
#undef DGN_TRANSFORM

// ---- drawing ----

bool OdDgEllipse2d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawEllipse(this, draw, [&] {
        addDrawFlag(draw, kKeepFlag);
        OdGeEllipArc3d c;
        // If the curve cannot be built in an extents pass, control falls through to the stroke,
        // which fails for the same reason and gives the warning.
        if (extentsAsArc(draw) && data()->getEllipticalArc3d(c)) {
            draw->geometry().ellipArc(c, nullptr, kOdGiArcSimple);
            return;
        }
        OdGePoint3dArray points;
        if (!data()->getStrokePoints(points, deviationAt(draw, lift(data()->origin)))) {
            warnNoCurve(this);
            return;
        }
        points = drawablePoints(this, points);
        // A polygon closes itself and takes the fill that drawEllipse has set up around this body.
        draw->geometry().polygon(static_cast<OdInt32>(points.size()), points.getPtr());
    });
}

bool OdDgEllipse3d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawEllipse(this, draw, [&] {
        // There are four ways to draw: the exact curve for extents, a polygon without thickness,
        // and with thickness a circle or a polyline with a normal. The conditions are tested in
        // that order.
        const EEllipse3D& e = *data();
        OdGeVector3d n;
        const bool planeKnown = e.getNormal(n);
        // The texture lies in the ellipse's plane, its u axis along the primary axis.
        if (const OdDgMaterialTableRecordPtr material = dgn::drawing::texturingMaterial(draw)) {
            // A normal that points down is turned up, with a small tolerance so that a vertical
            // plane does not flip on rounding noise. Without a known plane n holds no result, and
            // the z axis is used.
            const OdGeVector3d normal = planeKnown ? (n.z < -1e-10 ? -n : n) : OdGeVector3d::kZAxis;
            const OdGeVector3d u = primaryOf(e.rotation);
            dgn::drawing::setTextureMapper(draw, *material, this, e.origin, e.origin, u, normal.crossProduct(u),
                                           normal);
        }
        OdGePoint3dArray points;
        OdGeEllipArc3d c;
        // Thickness rules out this short way, so that an element with thickness is measured
        // through the same primitives that draw it.
        if (!thicknessSet(this) && planeKnown && extentsAsArc(draw) && e.getEllipticalArc(c)) {
            addDrawFlag(draw, kKeepFlag);
            draw->geometry().ellipArc(c, nullptr, kOdGiArcSimple);
            return;
        }
        // Shared by the drawing with and without thickness. It fills `points`, or gives the
        // warning and returns false; after true the plane is known, so n may be used.
        const auto stroke = [&] {
            addDrawFlag(draw, kKeepFlag);
            if (!planeKnown || !e.getStrokePoints(points, deviationAt(draw, e.origin))) {
                warnNoCurve(this);
                return false;
            }
            points = drawablePoints(this, points);
            return true;
        };
        if (!thicknessSet(this)) {
            if (stroke()) draw->geometry().polygon(static_cast<OdInt32>(points.size()), points.getPtr());
            return;
        }
        // This path never builds the kit's curve, so it checks length, origin and plane itself.
        // The signed lengths are compared: 5 and 5 draw a circle, while 5 and -5 go on to the
        // stroke below.
        if (planeKnown && std::fabs(e.primary - e.secondary) <= 1e-10 && isNumber(e.primary) && e.primary != 0 &&
            dgn::isFinitePoint(e.origin)) {
            draw->geometry().circle(e.origin, std::fabs(e.primary), n);
            return;
        }
        if (!stroke()) return;
        // The polyline's normal is turned up as for the texture, but only here: the circle above
        // receives it unturned.
        if (n.z < -1e-10) n = -n;
        draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.getPtr(), &n, -1);
    });
}

bool OdDgArc2d::subWorldDraw(OdGiWorldDraw* draw) const {
    OdGeEllipArc3d c;
    // A failed build gives the warning and still returns true, so the element counts as drawn.
    if (!data()->getEllipticalArc3d(c)) {
        warnNoCurve(this);
        return true;
    }
    draw->geometry().ellipArc(c, nullptr, kOdGiArcSimple);
    return true;
}

bool OdDgArc3d::subWorldDraw(OdGiWorldDraw* draw) const {
    OdGeEllipArc3d c;
    if (!data()->getEllipticalArc(c)) {
        warnNoCurve(this);
        return true;
    }
    // Without thickness the exact curve goes to the geometry, which leaves the choice of segments
    // to the receiver.
    if (!thicknessSet(this)) {
        draw->geometry().ellipArc(c, nullptr, kOdGiArcSimple);
        return true;
    }
    const OdGeVector3d own = c.normal();
    OdGeVector3d n = own;
    if (n.z < -1e-10) n = -n;
    if (c.isCircular(OdGeTol(1e-10, 1e-10))) {
        // Drawn about the upward normal: a downward arc starts from its end.
        const bool flipped = n.angleTo(own) > 1.5707963267948966;
        // n is either the arc's own normal or its opposite, so the angle between them is about 0
        // or 180°. An arc that runs counterclockwise about one runs clockwise about the other;
        // begun from its end, it covers the same points with the same positive sweep.
        const OdGeVector3d startVector = (flipped ? c.endPoint() : c.startPoint()) - c.center();
        draw->geometry().circularArc(c.center(), c.majorRadius(), n, startVector, c.endAng() - c.startAng(),
                                     kOdGiArcSimple);
        return true;
    }
    // An elliptical arc with thickness is stroked and drawn as a polyline with the upward normal.
    OdGePoint3dArray points;
    strokeArc(c, deviationAt(draw, data()->origin), points);
    points = drawablePoints(this, points);
    // Dropping non-finite points can leave fewer than the two that a line needs; nothing is drawn
    // then.
    if (points.size() > 1) {
        addDrawFlag(draw, kKeepFlag);
        draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.getPtr(), &n, -1);
    }
    return true;
}

// ---- 2D/3D conversion ----

namespace {

// The conversion is a write of the source through a filer of the given type into a new element.
// The change of dimension happens in the writeRotation overloads, which look at that type.
template <class Target>
OdDgElementPtr convertedRecord(const OdDgElement* source, int filerType) {
    OdSmartPtr<Target> out = Target::createObject();
    convertRecord(source, out.get(), filerType);
    return OdDgElementPtr(out.get());
}

// The projection collapses the curve: its axes of no length or beyond 1e25, or parallel.
bool collapses(const OdGeVector3d& u, const OdGeVector3d& v, double tolerance) {
    const double a = u.length(), b = v.length();
    if (!(a > tolerance) || !(b > tolerance) || a > 1e25 || b > 1e25) return true;
    // The cross product's length is a·b·sin of the angle between the axes, so this compares the
    // sine with the tolerance. For (1, 0) and (0.6, 1e-6) it is 1e-6 against 6e-6 at the arc's
    // 1e-5, a collapse; at the ellipse's 1e-10 the two still span a curve.
    return u.crossProduct(v).length() <= tolerance * a * b;
}

// The 2D line a collapsed projection leaves: along the diagonal of the projected curve's box
// that follows its longer axis, with the source's symbology, linkages (but its fill, pattern
// and thickness) and X-attributes.
OdDgElementPtr collapsedLine(const OdDgElement* source, const OdGeEllipArc3d& seen, const OdGeVector3d& u,
                             const OdGeVector3d& v, const OdGePoint3d& origin, double tolerance) {
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    CDGElementGeneral& to = general(line.get());
    const CDGElementGeneral& from = general(source);
    to.setColorIndex(from.colorIndex());
    to.setLineWeight(from.lineWeight());
    to.setLineStyle(from.lineStyle());
    to.setLevelField(from.levelEntryId());
    to.setElementClass(from.elementClass());
    const OdGeExtents3d e = dgn::arcExtents(seen);
    const OdGePoint3d centre(origin.x, origin.y, 0);
    // Both ends start at the origin, and stay there when the box is empty or neither axis has a
    // usable length.
    OdGePoint2d a(origin.x, origin.y), b = a;
    const auto along = [&](const OdGeVector3d& axis) {
        // An arc's box need not be centred on the origin. When its upper corner falls on the
        // centre and gives no direction, the lower corner is used.
        OdGeVector3d d = e.maxPoint() - centre;
        if (d.length() <= 1e-10) d = e.minPoint() - centre;
        // For the axis (3, -1) in a box of ±3 by ±1 the corner direction is (3, 1), which is not
        // parallel, so the line takes the falling diagonal from (3, -1) to (-3, 1).
        if (axis.isParallelTo(d, OdGeTol(tolerance, tolerance))) {
            a = OdGePoint2d(e.maxPoint().x, e.maxPoint().y);
            b = OdGePoint2d(e.minPoint().x, e.minPoint().y);
        } else {
            a = OdGePoint2d(e.maxPoint().x, e.minPoint().y);
            b = OdGePoint2d(e.minPoint().x, e.maxPoint().y);
        }
    };
    const auto qualifies = [](const OdGeVector3d& axis) { return axis.length() > 1e-10 && axis.length() < 1e25; };
    if (e.isValidExtents() && e.minPoint().distanceTo(e.maxPoint()) > 1e-10) {
        // The projected major axis decides whenever its length is usable; the minor one is asked
        // only when the major has vanished or is too long.
        if (qualifies(u))
            along(u);
        else if (qualifies(v))
            along(v);
    }
    line->lineImpl()->start = a;
    line->lineImpl()->end = b;
    OdDgAttributeLinkagePtrArray linkages;
    from.getLinkages(linkages);
    for (const OdDgAttributeLinkagePtr& l : linkages) {
        // These three describe an area or an extrusion, which a line in the plane no longer has.
        if (dynamic_cast<const OdDgPatternLinkage*>(l.get()) || dynamic_cast<const OdDgThicknessLinkage*>(l.get()) ||
            dynamic_cast<const OdDgFillColorLinkage*>(l.get()))
            continue;
        to.addLinkage(l->getPrimaryId(), l.get());
    }
    OdDgXAttributePtrArray list;
    from.getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) to.addXAttribute(x->getHandlerId(), x.get());
    return OdDgElementPtr(line.get());
}

// The rotation angle of a projected major (or minor) axis: minus the angle about +z from it to
// the x (or y) axis.
double projectedRotation(const OdGeVector3d& axis, const OdGeVector3d& reference) {
    // An axis at 30° against the x axis gives -30°, wrapped to 330° and returned as -330°, the
    // same direction as 30°. The result lies above -360° and at most at 0.
    double a = std::atan2(reference.y, reference.x) - std::atan2(axis.y, axis.x);
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return -a;
}

// The projected curve's axes after orthogonalisation, and the 2D rotation angle they give.
struct Projection {
    // primary and secondary repeat the radii of `seen`; the rotation stays 0 when neither is
    // longer than 1e-10.
    OdGeEllipArc3d seen;
    double primary = 0, secondary = 0, rotation = 0;
};

OdGeEllipArc3d projected(const OdGeEllipArc3d& c, OdGeVector3d& u, OdGeVector3d& v) {
    u = majorVector(c);
    v = minorVector(c);
    // Points of the curve are centre + u cos t + v sin t, so dropping z from centre and axes
    // projects every point and leaves its angle t valid. The projected u and v also go back to the
    // caller, whose collapse test needs them.
    u.z = 0;
    v.z = 0;
    OdGeEllipArc3d seen;
    // The kit's curve of the collapsed axes cannot be built; its box is that of the segment.
    const OdGePoint3d centre(c.center().x, c.center().y, 0);
    const bool hasU = u.length() > 1e-10, hasV = v.length() > 1e-10;
    // A vanished axis is replaced by a perpendicular direction of radius 0: it adds nothing to the
    // extents, and the angles still select the right part of the segment.
    if (hasU && hasV)
        seen.set(centre, u, v, u.length(), v.length(), c.startAng(), c.endAng());
    else if (hasU)
        seen.set(centre, u, u.perpVector(), u.length(), 0, c.startAng(), c.endAng());
    else if (hasV)
        seen.set(centre, v.perpVector(), v, 0, v.length(), c.startAng(), c.endAng());
    else
        seen.set(centre, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 0, 0, c.startAng(), c.endAng());
    return seen;
}

Projection principal(const OdGeEllipArc3d& seen) {
    Projection p;
    p.seen = seen;
    // Projected axes are in general no longer perpendicular, as a 2D record requires.
    // Orthogonalising describes the same ellipse by perpendicular axes and may shift the angles,
    // so the start and end must be read from p.seen afterwards, not from the curve before.
    p.seen.orthogonalizeAxes();
    p.primary = p.seen.majorRadius();
    p.secondary = p.seen.minorRadius();
    if (std::fabs(p.primary) > 1e-10)
        p.rotation = projectedRotation(p.seen.majorAxis(), OdGeVector3d::kXAxis);
    else if (std::fabs(p.secondary) > 1e-10)
        p.rotation = projectedRotation(p.seen.minorAxis(), OdGeVector3d::kYAxis);
    return p;
}

}  // namespace

// The source is not changed on the way to 3D: its angle is widened to a quaternion while it is
// being written.
OdDgElementPtr OdDgEllipse2d::convertTo3d() const {
    return convertedRecord<OdDgEllipse3d>(this, OdDgFiler::k2dTo3dFiler);
}
OdDgElementPtr OdDgArc2d::convertTo3d() const { return convertedRecord<OdDgArc3d>(this, OdDgFiler::k2dTo3dFiler); }

OdDgElementPtr OdDgEllipse3d::convertTo2d() const {
    EEllipse3D& e = *data();
    OdGeEllipArc3d c;
    OdGeVector3d u, v;
    if (!e.getEllipticalArc(c)) throw OdError(eInvalidInput, OdString(u"the ellipse has an axis of no length"));
    const OdGeEllipArc3d seen = projected(c, u, v);
    // Decided before principal, since axes that are parallel or have no length span no ellipse to
    // orthogonalise.
    if (collapses(u, v, 1e-10)) return collapsedLine(this, seen, u, v, e.origin, 1e-6);
    const Projection p = principal(seen);
    // The guards are taken before the first change. Until they end, after the new element has been
    // written, the source's record holds the projected values.
    const Restore<double> keepPrimary(e.primary), keepSecondary(e.secondary);
    const Restore<OdDgRotationQuaternion> keepRotation(e.rotation);
    e.primary = p.primary;
    e.secondary = p.secondary;
    // Just x is set, since the 2D filer takes no other component. Whether the ellipse is seen from
    // above or below makes no difference to a whole turn.
    e.rotation.x = p.rotation;
    return convertedRecord<OdDgEllipse2d>(this, OdDgFiler::k3dTo2dFiler);
}

OdDgElementPtr OdDgArc3d::convertTo2d() const {
    EArc3D& e = *data();
    OdGeEllipArc3d c;
    OdGeVector3d u, v;
    if (!e.getEllipticalArc(c)) throw OdError(eInvalidInput, OdString(u"the arc has an axis of no length"));
    const OdGeEllipArc3d seen = projected(c, u, v);
    // The arc counts as collapsed much sooner than the ellipse, at 1e-5 instead of 1e-10, and uses
    // that same tolerance to pick the diagonal.
    if (collapses(u, v, 1e-5)) return collapsedLine(this, seen, u, v, e.origin, 1e-5);
    const Projection p = principal(seen);
    const Restore<double> keepStart(e.start), keepSweep(e.sweep), keepPrimary(e.primary), keepSecondary(e.secondary);
    const Restore<OdDgRotationQuaternion> keepRotation(e.rotation);
    // Seen from below the arc runs the other way round in the plane's own frame.
    const double turn = p.seen.endAng() - p.seen.startAng();
    const bool below = p.seen.normal().z < 0;
    // The 2D record's secondary axis is always counterclockwise from the primary, while a curve
    // seen from below has it clockwise. Changing both signs makes up for that: angles from 30° to
    // 90° become start -30° and sweep -60°.
    e.start = below ? -p.seen.startAng() : p.seen.startAng();
    e.sweep = below ? -turn : turn;
    e.primary = p.primary;
    e.secondary = p.secondary;
    e.rotation.x = p.rotation;
    return convertedRecord<OdDgArc2d>(this, OdDgFiler::k3dTo2dFiler);
}
