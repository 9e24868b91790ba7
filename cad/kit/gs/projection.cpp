/*
 * Builds a view's projection from its logged parameters and carries points through it, from world
 * to eye to device to page. makeProjection folds field, viewport and rectangle into one scale and
 * offset per axis, which the point functions and the matrices both apply. The depth tests all rest
 * on nearLimit and farLimit, and belong before eyeToDevice, which does not clip.
 */
#include "projection.h"

#include <cmath>
#include <limits>

namespace cadkit::gs::detail {

namespace {
// A perspective view draws nothing closer to the camera than this fraction of its distance to the
// target: the projection grows without bound there.
constexpr double kNearFraction = 1e-6;
}  // namespace

bool Projection::inside(double z) const { return z <= nearLimit() && z >= farLimit(); }

bool Projection::anythingPasses() const {
    // Equal limits still pass, since the bounds are inclusive. Eye and clip-space ranges are
    // tested apart, not for overlap.
    return nearLimit() >= farLimit() && !(clipSpaceFront && clipSpaceBack && clipSpaceFrontZ < clipSpaceBackZ);
}

bool Projection::keeps(const OdGePoint3d& world) const {
    if (!inside(OdGePoint3d(world).transformBy(worldToEye).z)) return false;
    if (!clipSpaceFront && !clipSpaceBack) return true;
    const double z = OdGePoint3d(world).transformBy(worldToClip).z;
    return !(clipSpaceFront && z > clipSpaceFrontZ) && !(clipSpaceBack && z < clipSpaceBackZ);
}

double Projection::nearLimit() const {
    double z = std::numeric_limits<double>::infinity();
    if (perspective) z = distance * (1 - kNearFraction);
    // The smaller wins, so a front clip behind the camera cannot lift the limit: distance 100 and
    // front 150 still give 99.9999.
    if (clipFront) z = std::min(z, front);
    return z;
}

double Projection::farLimit() const { return clipBack ? back : -std::numeric_limits<double>::infinity(); }

OdGePoint3d Projection::eyeToDevice(const OdGePoint3d& e) const {
    double x = e.x, y = e.y;
    if (perspective) {
        // Eye z is 0 at the target and distance at the camera, where this divides by zero. With
        // distance 100, z 50 doubles x and y.
        const double k = distance / (distance - e.z);
        x *= k;
        y *= k;
    }
    // z stays the undivided eye depth.
    return OdGePoint3d(ax * x + bx, ay * y + by, e.z);
}

OdGePoint3d Projection::deviceToPage(const OdGePoint3d& d) const {
    return flipY ? OdGePoint3d(d.x, pageHeight - d.y, d.z) : d;
}

OdGeMatrix3d Projection::worldToDevice() const {
    OdGeMatrix3d m;
    m.entry[0][0] = ax;
    m.entry[0][3] = bx;
    m.entry[1][1] = ay;
    m.entry[1][3] = by;
    // No perspective divide: this agrees with eyeToDevice only where k is 1, at eye z 0.
    return m * worldToEye;
}

OdGeMatrix3d Projection::worldToPage() const {
    OdGeMatrix3d flip;
    if (flipY) {
        flip.entry[1][1] = -1;
        flip.entry[1][3] = pageHeight;
    }
    return flip * worldToDevice();
}

Projection makeProjection(const record::LogView& v, double lens, bool clipFront, double front, bool clipBack,
                          double back, bool flipY, double pageHeight) {
    Projection p;
    p.worldToEye = v.eyeToWorld().inverse();
    p.perspective = v.perspective;
    p.distance = v.position.distanceTo(v.target);
    double w = v.fieldWidth, h = v.fieldHeight;
    if (p.perspective) {
        // The frustum is d·36/lens wide at the target, as a 36 mm film behind a lens of that
        // length; its aspect is the field's.
        w = p.distance * 36.0 / lens;
        h = w * v.fieldHeight / v.fieldWidth;
    }
    p.halfWidth = w / 2;
    p.halfHeight = h / 2;
    const double rw = v.rect[2] - v.rect[0], rh = v.rect[3] - v.rect[1];
    const double vw = v.viewportMax.x - v.viewportMin.x, vh = v.viewportMax.y - v.viewportMin.y;
    // For rect x 0 to 600, viewport x 0.5 to 1 and w 10, ax is 30 and bx 450, so eye x -5 to 5
    // lands on 300 to 600. A zero w or h would divide by zero.
    p.ax = rw * vw / w;
    p.bx = v.rect[0] + rw * (v.viewportMin.x + 0.5 * vw);
    p.ay = rh * vh / h;
    p.by = v.rect[1] + rh * (v.viewportMin.y + 0.5 * vh);
    p.clipFront = clipFront;
    p.front = front;
    p.clipBack = clipBack;
    p.back = back;
    p.flipY = flipY;
    p.pageHeight = pageHeight;
    // The clip-space limits keep their defaults, off, until the caller sets them.
    return p;
}

}  // namespace cadkit::gs::detail
