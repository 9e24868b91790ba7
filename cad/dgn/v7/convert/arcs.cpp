// Ellipses (15) and arcs (16): D-float axes and origin, a long angle (2D) or a quaternion (3D),
// the arc's start angle in two's complement and its sweep in sign and magnitude.

#include <cmath>

#include "geometry/arcs.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {
constexpr double kPi = 3.141592653589793;
// Stored angles count 360000 units to a degree, so 32400000 units are 90 degrees and become π/2.
constexpr double kRadiansPerUnit = kPi / 180.0 / 360000.0;
constexpr double kSmallestSweep = 1e-7;
}  // namespace

// Bit 31 is the sign and the other 31 bits the size, so this must not be read as two's complement.
// 32400000 gives π/2, and the same value with bit 31 set gives -π/2.
double arcSweepAngle(OdUInt32 raw) {
    const double magnitude = double(raw & 0x7FFFFFFFu) * kRadiansPerUnit;
    const double sweep = (raw & 0x80000000u) ? -magnitude : magnitude;
    // Lifts a tiny sweep to the smallest size and keeps its direction: one unit is about 4.8e-8
    // radians and becomes 1e-7. A sweep of exactly zero passes through unchanged.
    if (sweep != 0 && std::fabs(sweep) <= kSmallestSweep) return sweep < 0 ? -kSmallestSweep : kSmallestSweep;
    return sweep;
}

OdDgElementPtr convertArc(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*, bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    const bool arc = record.getType() == 16;
    OdInt32 start = 0, sweep = 0;
    // Only type 16 carries these two longs. Reading them for an ellipse would shift the axes,
    // rotation and origin that follow.
    if (arc) {
        in.readLong(start);
        in.readLong(sweep);
    }
    double primary = 0, secondary = 0, m[3][3];
    in.readDouble(primary);
    in.readDouble(secondary);
    in.readRotation(m);
    OdGePoint3d origin;
    in.readDoublePoint(origin);
    // Checked before an element is created, so a NaN or infinity in these fields ends in an error
    // and not in a half-filled element.
    if (!std::isfinite(primary) || !std::isfinite(secondary) || !std::isfinite(origin.x) || !std::isfinite(origin.y) ||
        !std::isfinite(origin.z))
        throw OdError(eInvalidInput, OdString(u"an arc whose axes or origin are no numbers"));
    // A vertex linkage of one vertex refines the origin.
    if (auto* link = dynamic_cast<CVertexAttrib*>(findLinkage(raw.attributes, kVertexLinkage)))
        if (link->vertexCount == 1 && link->fractions.size() >= 1) {
            // A fraction is a signed part of one unit, with 32767 for a whole one: 16384 moves the
            // coordinate by about 0.5.
            origin.x += link->fractions[0].x / 32767.0;
            origin.y += link->fractions[0].y / 32767.0;
            origin.z += link->fractions[0].z / 32767.0;
        }
    // The 3 by 3 matrix row by row, the form rotationAngle takes in the 2D branches.
    const double flat[9] = {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
    const double startAngle = double(start) * kRadiansPerUnit;
    const double sweepAngle = arcSweepAngle(OdUInt32(sweep));
    if (threeD) {
        const OdDgRotationQuaternion q = rotationToQuaternion(m);
        if (arc) {
            OdDgArc3dPtr e = OdDgArc3d::createObject();
            e->setOrigin(origin);
            e->setPrimaryAxis(primary);
            e->setSecondaryAxis(secondary);
            e->setRotation(q);
            e->setStartAngle(startAngle);
            e->setSweepAngle(sweepAngle);
            return e;
        }
        OdDgEllipse3dPtr e = OdDgEllipse3d::createObject();
        e->setOrigin(origin);
        e->setPrimaryAxis(primary);
        e->setSecondaryAxis(secondary);
        e->setRotation(q);
        return e;
    }
    // A 2D element drops the z coordinate.
    const OdGePoint2d centre(origin.x, origin.y);
    if (arc) {
        OdDgArc2dPtr e = OdDgArc2d::createObject();
        e->setOrigin(centre);
        e->setPrimaryAxis(primary);
        e->setSecondaryAxis(secondary);
        e->setRotationAngle(rotationAngle(flat));
        e->setStartAngle(startAngle);
        e->setSweepAngle(sweepAngle);
        return e;
    }
    OdDgEllipse2dPtr e = OdDgEllipse2d::createObject();
    e->setOrigin(centre);
    e->setPrimaryAxis(primary);
    e->setSecondaryAxis(secondary);
    e->setRotationAngle(rotationAngle(flat));
    return e;
}

}  // namespace dgn7
