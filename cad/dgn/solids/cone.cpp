// The cone's record, accessors, drawing, explode, transforms and conversion to a 2D cell.

#include "solids/cone.h"

#include <algorithm>
#include <cmath>

#include "cells/cell_classes.h"
#include "draw/material_mapping.h"
#include "elements/complex.h"
#include "elements/geometry_helpers.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/support.h"

using namespace dgn::geo;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kZero = 1e-10;
// 2 bytes of cone word, 6 reserved, 32 of quaternion, then twice 24 for a centre and 8 for a
// radius: 8 + 32 + 64 = 104.
constexpr OdUInt32 kDataSize = 104;

bool isFinite(double v) { return std::isfinite(v); }
bool isFinite(const OdGePoint3d& p) { return isFinite(p.x) && isFinite(p.y) && isFinite(p.z); }

OdGeVector3d column(const OdGeMatrix3d& m, int c) { return OdGeVector3d(m[0][c], m[1][c], m[2][c]); }

// The vector at unit length, or itself when it has none (the caller tells the cases apart).
OdGeVector3d unit(const OdGeVector3d& v) {
    const double l = v.length();
    return l > kZero && isFinite(l) ? v / l : v;
}

// Two unit vectors across the axis: the kit's perpendicular vector and the axis times it.
bool rimFrame(const OdGeVector3d& axis, OdGeVector3d& x, OdGeVector3d& y) {
    const OdGeVector3d a = unit(axis);
    // Written as a negated "greater than" so that a length that is not a number fails too; a plain
    // "<=" test would let it through.
    if (!(a.length() > kZero)) return false;
    x = unit(a.perpVector());
    y = unit(a.crossProduct(x));
    return x.length() > kZero && y.length() > kZero;
}

void writeTail(OdDgFiler* filer, const OdBinaryData& tail) {
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

}  // namespace

namespace dgn::solids {

// Radius 10 with deviation 0.1 gives acos(0.99) = 0.1415, and pi over that is 22.2, rounded up to
// 23, plus one: 24 segments. A deviation equal to the radius gives 3, the fewest the chord rule
// returns.
int circleSegments(double radius, double deviation, bool dense) {
    const double m = std::fabs(radius);
    if (isFinite(m) && m != 0.0 && deviation > kZero && deviation <= m) {
        // Below a millionth of the radius the chord rule asks for more segments than any picture
        // shows; the count stays bounded for any radius.
        const double e = std::max(deviation, m * 1e-6);
        const double n = std::ceil(kPi / std::acos(1.0 - e / m)) + 1.0;
        return n < kMaxSegments ? static_cast<int>(n) : kMaxSegments;
    }
    // Reached by a zero or non-finite radius, a deviation larger than the radius, or one that is
    // not above kZero. A single segment puts both rim points at angle 0, so the rim shrinks to a
    // point; `dense` asks for 40 instead so that extents and exploded drawings keep the circle's
    // size.
    if (dense || !(deviation > kZero)) return 40;
    return 1;
}

}  // namespace dgn::solids

// ---- record ----

ECone::ECone() {
    header_.type = 23;
    if (header_.createDisplayData() == eOk) {
        set3d(true);
        header_.deferred3d = false;
        setElementClass(0);
    }
}

OdResult ECone::readData(OdDgFiler* filer) {
    // Checked before the first field is touched, so a refused record leaves the members as they
    // were.
    if (bytesLeft(filer) < kDataSize) throw OdError(eInvalidInput, OdString(u"cone record shorter than its fields"));
    coneWord = filer->readInt16();
    for (OdUInt16& r : reserved) r = filer->readInt16();
    rotation = OdDgRotationQuaternion(filer->readQuaternion());
    center1 = filer->readPoint3d();
    radius1 = filer->readDouble();
    center2 = filer->readPoint3d();
    radius2 = filer->readDouble();
    // Must stay the last read, because it takes whatever remains after the fixed fields.
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

// The order must mirror readData field for field, with the tail last. The signed casts only change
// the type: a cone word of 0x8001 goes out as -32767 and is read back as 0x8001.
void ECone::writeData(OdDgFiler* filer) const {
    filer->writeInt16(static_cast<OdInt16>(coneWord));
    for (OdUInt16 r : reserved) filer->writeInt16(static_cast<OdInt16>(r));
    filer->writeQuaternion(rotation.stored());
    filer->writePoint3d(center1);
    filer->writeDouble(radius1);
    filer->writePoint3d(center2);
    filer->writeDouble(radius2);
    writeTail(filer, tail);
}

// The rotation is left alone, as scaling about the origin does not turn the axis. A negative
// factor leaves negative radii, which subWorldDraw and doGetGeomExtents take by absolute value.
OdResult ECone::scaleBy(double factor) {
    center1 = OdGePoint3d(center1.x * factor, center1.y * factor, center1.z * factor);
    center2 = OdGePoint3d(center2.x * factor, center2.y * factor, center2.z * factor);
    radius1 *= factor;
    radius2 *= factor;
    return CDGElementGeneral::scaleBy(factor);
}

OdResult ECone::transformBy(const OdGeMatrix3d& xform) {
    center1.transformBy(xform);
    center2.transformBy(xform);
    // Only the first three columns count, so the translation has no part in the radii. A matrix
    // scaling by 2, 1 and 3 multiplies both radii by 3, and the rims stay circles.
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s = std::max(s, column(xform, c).length());
    radius1 *= s;
    radius2 *= s;
    OdGeMatrix3d r;
    OdDgRotationQuaternion::toMatrix(rotation, r);
    OdGeMatrix3d frame;
    for (int c = 0; c < 3; ++c) {
        OdGeVector3d axisVector = column(r, c);
        axisVector.transformBy(xform);
        axisVector = unit(axisVector);
        frame[0][c] = axisVector.x;
        frame[1][c] = axisVector.y;
        frame[2][c] = axisVector.z;
    }
    OdDgRotationQuaternion::fromMatrix(rotation, frame);
    return eOk;
}

// A new cone's rotation, w = -1 with the rest 0, is the identity, since a quaternion and its
// negative turn alike; its axis is therefore z.
OdGeVector3d ECone::axis() const {
    OdGeMatrix3d r;
    OdDgRotationQuaternion::toMatrix(rotation, r);
    return column(r, 2);
}

// ---- accessors ----

#define DGN_CONE_SETTER(NAME, FIELD, T) \
    void OdDgCone::NAME(T value) {      \
        checkWriteAndRecord(this);      \
        data()->FIELD = value;          \
    }
// These fields are independent: moving a centre does not turn the rotation, so the line between
// the centres need not follow the axis. The rims stay perpendicular to the rotation's z axis
// either way.
DGN_CONE_SETTER(setCenter1, center1, const OdGePoint3d&)
DGN_CONE_SETTER(setCenter2, center2, const OdGePoint3d&)
DGN_CONE_SETTER(setRadius1, radius1, double)
DGN_CONE_SETTER(setRadius2, radius2, double)
DGN_CONE_SETTER(setRotation, rotation, const OdDgRotationQuaternion&)
#undef DGN_CONE_SETTER

void OdDgCone::setSolid(bool on) {
    checkWriteAndRecord(this);
    data()->setSolid(on);
}

// Larger values wrap to their low three bits: 9 is stored as type 1.
void OdDgCone::setConeType(OdUInt32 type) {
    checkWriteAndRecord(this);
    data()->setConeType(type);
}

// ---- drawing ----

bool OdDgCone::subWorldDraw(OdGiWorldDraw* draw) const {
    const ECone& c = *data();
    OdGeVector3d x, y;
    // rimFrame comes last in the test because it also fills x and y, which the rim points below
    // depend on.
    if (!isFinite(c.center1) || !isFinite(c.center2) || !isFinite(c.radius1) || !isFinite(c.radius2) ||
        !rimFrame(c.axis(), x, y)) {
        warnElement(this, "its centres, radii or rotation are no finite numbers or give no axis; not drawn");
        return true;
    }
    const double r1 = std::fabs(c.radius1), r2 = std::fabs(c.radius2);
    const double e = dgn::getDrawDeviation(draw, kOdGiMaxDevForCircle, c.center1);
    const int regen = draw->regenType();
    // The larger rim sets the count for both, since the mesh needs rows of equal length. A rim of
    // radius 0 still gets its n + 1 points, all at the apex.
    const int n =
        dgn::solids::circleSegments(std::max(r1, r2), e, regen == kOdGiForExtents || regen == kOdGiForExplode);
    const double step = 2.0 * kPi / n;
    OdGePoint3dArray points;
    // The first rim fills indices 0 to n, the second n + 1 to 2n + 1. With n = 24 that is 50
    // points, the second rim starting at 25.
    points.resize(2 * (n + 1));
    OdGePoint3d* p = points.asArrayPtr();
    for (int i = 0; i <= n; ++i) {
        // The last point is the first again, exactly.
        const double a = i == n ? 0.0 : i * step;
        // Both rims share this direction, so points i and n + 1 + i lie on the same generator.
        const OdGeVector3d d = x * std::cos(a) + y * std::sin(a);
        p[i] = c.center1 + d * r1;
        p[n + 1 + i] = c.center2 + d * r2;
    }
    // The texture's axes are the cone's own, about its first centre.
    if (const OdDgMaterialTableRecordPtr material = dgn::drawing::texturingMaterial(draw)) {
        OdGeMatrix3d r;
        OdDgRotationQuaternion::toMatrix(c.rotation, r);
        const auto column = [&](int k) { return OdGeVector3d(r.entry[0][k], r.entry[1][k], r.entry[2][k]); };
        dgn::drawing::setTextureMapper(draw, *material, this, c.center1, c.center1, column(0), column(1), column(2));
    }
    draw->geometry().mesh(2, n + 1, p, nullptr, nullptr, nullptr);
    if (c.isSolid()) {
        draw->geometry().polygon(n + 1, p + n + 1);
        // Reversing the whole array moves the first rim into the second half, back to front, so
        // the same pointer now yields it with opposite winding. With n = 24, point 0 lands at 49
        // and point 24 at 25. The mesh and the second rim must be drawn before this.
        std::reverse(p, p + 2 * (n + 1));
        draw->geometry().polygon(n + 1, p + n + 1);
    }
    return true;
}

OdResult OdDgCone::explodeGeometry(OdRxObjectPtrArray& entitySet) const {
    const ECone& c = *data();
    const OdUInt32 color = getColorIndex(), cls = getElementClass(), level = getLevelEntryId();
    auto style = [&](OdDgGraphicsElement* e) {
        e->setColorIndex(color);
        e->setLineWeight(0);
        e->setLineStyleEntryId(0);
        e->setElementClass(cls);
        e->setLevelEntryId(level);
    };
    // convertTo2d picks pieces by index, so the rims must stay at 0 and 1 and the generators at 2
    // to 5.
    for (int rim = 0; rim < 2; ++rim) {
        OdDgArc3dPtr arc = OdDgArc3d::createObject();
        const double r = rim == 0 ? c.radius1 : c.radius2;
        arc->setOrigin(rim == 0 ? c.center1 : c.center2);
        arc->setPrimaryAxis(r);
        arc->setSecondaryAxis(r);
        arc->setStartAngle(0.0);
        arc->setSweepAngle(2.0 * kPi);
        arc->setRotation(c.rotation);
        style(arc.get());
        entitySet.append(OdRxObjectPtr(arc.get()));
    }
    const OdGeVector3d a = c.axis();
    OdGeVector3d d = a.perpVector();
    for (int k = 0; k < 4; ++k) {
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint(c.center1 + d * c.radius1);
        line->setEndPoint(c.center2 + d * c.radius2);
        style(line.get());
        entitySet.append(OdRxObjectPtr(line.get()));
        // Turned after the line is stored, so line k stands at k times 90 degrees. Without an axis
        // there is nothing to turn about and the four lines coincide.
        if (a.length() > kZero) d.rotateBy(kPi / 2, a);
    }
    return eOk;
}

OdResult OdDgCone::doExplodeToElements(OdRxObjectPtrArray& entitySet) const { return explodeGeometry(entitySet); }

OdResult OdDgCone::doGetGeomExtents(OdGeExtents3d& extents) const {
    const ECone& c = *data();
    extents = OdGeExtents3d();
    // Success with an empty box: callers have to test isValidExtents before using the corners, as
    // convertTo2d does.
    if (!isFinite(c.center1) || !isFinite(c.center2) || !isFinite(c.radius1) || !isFinite(c.radius2)) return eOk;
    const OdGeVector3d a = unit(c.axis());
    // With axis (0.6, 0, 0.8) the reaches are 0.8, 1 and 0.6. Without an axis the full radius is
    // taken in each direction. The max with 0 keeps rounding just past 1 from giving the root of a
    // negative number.
    const bool haveAxis = a.length() > kZero;
    // A circle across the unit axis a reaches r·sqrt(1 - a_i²) along axis i.
    const double reach[3] = {haveAxis ? std::sqrt(std::max(0.0, 1.0 - a.x * a.x)) : 1.0,
                             haveAxis ? std::sqrt(std::max(0.0, 1.0 - a.y * a.y)) : 1.0,
                             haveAxis ? std::sqrt(std::max(0.0, 1.0 - a.z * a.z)) : 1.0};
    // The side is made of straight lines between the rims, so a box around both rims holds it as
    // well.
    for (int rim = 0; rim < 2; ++rim) {
        const OdGePoint3d& o = rim == 0 ? c.center1 : c.center2;
        const double r = std::fabs(rim == 0 ? c.radius1 : c.radius2);
        const OdGeVector3d v(r * reach[0], r * reach[1], r * reach[2]);
        extents.addPoint(o - v);
        extents.addPoint(o + v);
    }
    return eOk;
}

OdResult OdDgCone::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return data()->transformBy(xform);
}

OdDgElementPtr OdDgCone::convertTo2d() const {
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    cell->setColorIndex(getColorIndex());
    cell->setLineWeight(getLineWeight());
    cell->setLineStyleEntryId(getLineStyleEntryId());
    cell->setElementClass(getElementClass());
    cell->setLevelEntryId(getLevelEntryId());
    OdGeExtents3d box;
    // For an empty box the cell keeps the origin it was created with; otherwise z is dropped from
    // the box's centre.
    if (getGeomExtents(box) == eOk && box.isValidExtents())
        cell->setOrigin(
            OdGePoint2d((box.minPoint().x + box.maxPoint().x) / 2, (box.minPoint().y + box.maxPoint().y) / 2));
    OdRxObjectPtrArray pieces;
    if (explodeGeometry(pieces) != eOk) return OdDgElementPtr(cell.get());
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
        // The generators at 90 and 270 degrees lie behind the others seen from above.
        if (i == 3 || i == 5) continue;
        // A piece that is no element stops the conversion with an exception instead of being left
        // out silently.
        OdDgElementPtr piece = OdDgElement::cast(pieces[i].get());
        if (piece.isNull()) throw OdError(eNotThatKindOfClass);
        cell->addComponent(dgn::convertedComponent(piece, false).get());
    }
    return OdDgElementPtr(cell.get());
}
