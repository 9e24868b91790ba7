/*
 * Turns a section clip's crop flags, distances and rotation into a view's clip boundary. The
 * result is built in a local copy and assigned last, so both false returns leave the caller's
 * object unchanged.
 */
#include "export/section_clip_boundary.h"

#include <cmath>

namespace dgn {

bool sectionClipBoundary(const OdDgSectionClip& clip, const OdGeExtents3d& modelExtents, OdGiClipBoundary& boundary) {
    const bool top = clip.getFlag2(), bottom = clip.getFlag3(), left = clip.getFlag4(), right = clip.getFlag5();
    const bool front = clip.getFlag0(), back = clip.getFlag1();
    if (!top && !bottom && !left && !right && !front && !back) return false;
    double v = 0;
    // Extents are needed only while a side is open: corners (0,0,0) and (3,4,0) lie 5 apart, so v
    // is 10.
    if (!(top && bottom && left && right) && modelExtents.isValidExtents())
        v = 2 * modelExtents.minPoint().distanceTo(modelExtents.maxPoint());
    const double l = left ? 0.0 : -v;
    const double r = right ? clip.getXLength() : v;
    const double b = bottom ? clip.getDistance2() : -v;
    const double t = top ? clip.getDistance1() : v;

    const OdGeMatrix3d m = clip.getRotation();
    OdGiClipBoundary out;
    out.m_vNormal = OdGeVector3d::kZAxis;
    out.m_vNormal.transformBy(m);
    out.m_ptPoint = clip.getOrigin();
    out.m_Points.clear();
    out.m_Points.append(OdGePoint2d(l, t));
    out.m_Points.append(OdGePoint2d(l, b));
    out.m_Points.append(OdGePoint2d(r, b));
    out.m_Points.append(OdGePoint2d(r, t));
    // A rotation that cannot be inverted leaves nothing to clip by.
    if (m.isSingular()) return false;
    // The right-hand factor acts first: with origin (10,20,30) and a quarter turn about z,
    // (10,23,30) moves to (0,3,0), then turns back to (3,0,0).
    out.m_xToClipSpace = m.inverse() * OdGeMatrix3d::translation(OdGePoint3d::kOrigin - clip.getOrigin());
    out.m_xInverseBlockRefXForm = OdGeMatrix3d();
    out.m_bClippingFront = front;
    // Set even when the front flag is off.
    out.m_dFrontClipZ = -clip.getDistance3();
    out.m_bClippingBack = back;
    out.m_dBackClipZ = -clip.getDistance4();
    out.m_bDrawBoundary = false;
    boundary = out;
    return true;
}

}  // namespace dgn
