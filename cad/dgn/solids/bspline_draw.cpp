// The drawing and the extents of B-spline curves.

#include <cmath>

#include "database/database.h"
#include "elements/geometry_helpers.h"
#include "geometry/support.h"
#include "solids/bspline.h"
#include "tables/table.h"

using namespace dgn::geo;

namespace {

// Draws a B-spline curve and measures its extents, both from a NURBS curve built out of the
// element's data. Drawing tries a gradient first, then picks one of four shapes: a polyline with
// an extrusion normal for a thick 3D curve, a polygon for a closed 2D one, a one-face shell for a
// closed 3D one, or the NURBS curve itself. The pole polygon and the patterns follow. A curve that
// does not build is warned about when drawn, while its extents fall back to its poles.
constexpr OdUInt32 kKeepFlag = 0x400000u;
// One absolute limit for lengths, distances off a line or plane, and thickness: a thickness of
// 1e-11 counts as none.
constexpr double kZero = 1e-10;

void addDrawFlag(OdGiWorldDraw* draw, OdUInt32 flag) {
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // Adds to the flags already set, since setDrawFlags replaces the whole set.
    traits.setDrawFlags(traits.drawFlags() | flag);
}

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The normal a thick curve is extruded along: the plane of its points, upwards; for points on
// one line that line turned a right angle towards z (towards x for a vertical line). False for
// points that span no line or no plane.
bool thickNormal(const OdGePoint3dArray& p, OdGeVector3d& normal) {
    // Works in one pass: b is the first point apart from a, the next point off the line a-b fixes
    // the plane, and the points after that are only tested against it. The array must not be
    // empty, as p[0] is read unchecked.
    const OdGeTol tol(kZero, kZero);
    const OdGePoint3d a = p[0];
    OdGePoint3d b;
    bool haveLine = false, havePlane = false;
    OdGeVector3d planeNormal;
    for (int i = 1; i < p.size(); ++i) {
        if (!haveLine) {
            if (a.distanceTo(p[i]) > kZero) b = p[i], haveLine = true;
            continue;
        }
        if (!havePlane) {
            const OdGeVector3d d = (b - a).normal();
            // The part of p[i] - a at right angles to the line; its length is the point's distance
            // from the line, so points still on the line are passed over.
            const OdGeVector3d off = (p[i] - a) - d * (p[i] - a).dotProduct(d);
            if (off.length() <= kZero) continue;
            planeNormal = (a - b).crossProduct(p[i] - b);
            if (planeNormal.length() > kZero)
                planeNormal.normalize();
            else
                planeNormal = OdGeVector3d::kZAxis;
            havePlane = true;
            continue;
        }
        if (std::fabs((p[i] - a).dotProduct(planeNormal)) > kZero) return false;
    }
    if (!haveLine) return false;
    if (havePlane) {
        // Flipping makes the result independent of the curve's direction: (10,0,0), (14,0,0),
        // (14,4,0) gives (0,0,-1), which becomes (0,0,1). A vertical plane has z = 0 and keeps the
        // side its point order gave.
        normal = planeNormal.z < 0 ? -planeNormal : planeNormal;
        return true;
    }
    OdGeVector3d d = (b - a).normal();
    OdGeVector3d r = OdGeVector3d::kZAxis;
    if (d.isEqualTo(OdGeVector3d::kZAxis, tol) || d.isEqualTo(-OdGeVector3d::kZAxis, tol))
        r = OdGeVector3d::kXAxis;
    else if (d.z < 0)
        d = -d;
    normal = d;
    // Turning about d x r carries d towards r, so a quarter turn ends at right angles to the line
    // in the plane of d and r. A line from (0,0,0) to (3,0,0) has d = (1,0,0) and gets (0,0,1).
    normal.rotateBy(1.5707963267948966, d.crossProduct(r));
    return true;
}

// The sample points, those that are no numbers left out.
OdGePoint3dArray samples(const OdGeNurbCurve3d& c, OdGiWorldDraw* draw) {
    const double deviation = dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, c.startPoint());
    OdGePoint3dArray points, kept;
    c.getSamplePoints(deviation, points);
    for (const OdGePoint3d& p : points)
        if (finite(p)) kept.append(p);
    // May hold fewer points than were sampled, or none, so callers check the count where they need
    // a minimum.
    return kept;
}

void drawPolePolygon(const OdDgBSplineCurve* e, const EBSpline& c, OdGiWorldDraw* draw) {
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    const EBSplinePolesData* data = c.poleData();
    OdGePoint3dArray poles;
    if (data)
        for (OdUInt32 i = 0; i < data->poleCount(); ++i) poles.append(data->pole3d(i));
    const OdDb_LineWeight weight = traits.lineWeight();
    traits.setLineWeight(static_cast<OdDb_LineWeight>(5));
    for (const OdGePoint3d& p : poles) {
        // Two equal points make a segment without length, which shows as a dot as wide as the line
        // weight.
        const OdGePoint3d dot[2] = {p, p};
        draw->geometry().polyline(2, dot, nullptr, -1);
    }
    // Put back before the polygon, so that only the dots are heavy.
    traits.setLineWeight(weight);
    OdDbStub* const lineType = traits.lineType();
    // Without a database, a table or the style, the polygon keeps the current line type.
    if (OdDgDatabase* db = e->database()) {
        const OdDgLineStyleTablePtr styles = db->getLineStyleTable(OdDg::kForRead);
        if (styles) {
            const OdDgElementId id = styles->getAt(static_cast<OdUInt32>(2));
            if (!id.isNull()) traits.setLineType(id);
        }
    }
    addDrawFlag(draw, kKeepFlag);
    draw->geometry().polyline(static_cast<OdInt32>(poles.size()), poles.isEmpty() ? nullptr : poles.getPtr(), nullptr,
                              -1);
    traits.setLineType(lineType);
}

}  // namespace

bool OdDgBSplineCurve::subWorldDraw(OdGiWorldDraw* draw) const {
    const EBSpline& c = *curve();
    bool outline = false;
    if (drawGradientFill(this, draw, outline)) {
        const bool result = drawPatterns(this, draw);
        // The gradient stands in for the curve's own drawing; only a standard display with outline
        // set goes on to draw the curve as well.
        if (draw->regenType() != kOdGiStandardDisplay || !outline) return result;
    }
    {
        // The block ends the fill's scope before the pole polygon and the last patterns are drawn.
        FillScope fill(draw, c.isClosedCurve() && wantsFill(draw));
        try {
            OdGeNurbCurve3d nurbs;
            dgn::bspline::buildNurbCurve(c, nurbs);
            // Tested before closedness, so a thick closed 3D curve becomes an extruded polyline
            // and not a shell. Thickness is looked at for 3D curves only.
            if (c.threeD && std::fabs(getThickness()) > kZero) {
                const OdGePoint3dArray points = samples(nurbs, draw);
                OdGeVector3d normal;
                // Samples that give no normal, such as those of a non-planar curve, draw nothing
                // here; there is no fall back to the plain curve.
                if (points.size() >= 2 && thickNormal(points, normal)) {
                    addDrawFlag(draw, kKeepFlag);
                    draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.getPtr(), &normal, -1);
                }
            } else if (c.isClosedCurve()) {
                const OdGePoint3dArray points = samples(nurbs, draw);
                const OdInt32 n = static_cast<OdInt32>(points.size());
                if (!c.threeD) {
                    addDrawFlag(draw, kKeepFlag);
                    draw->geometry().polygon(n, points.getPtr());
                } else if (n > 0) {
                    std::vector<OdInt32> faces;
                    faces.reserve(static_cast<std::size_t>(n) + 1);
                    // A shell face is its vertex count followed by the vertex indices: 4 samples
                    // give 4, 0, 1, 2, 3, hence the length n + 1.
                    faces.push_back(n);
                    for (OdInt32 i = 0; i < n; ++i) faces.push_back(i);
                    draw->geometry().shell(n, points.getPtr(), n + 1, faces.data());
                }
            } else {
                draw->geometry().nurbs(nurbs);
            }
        } catch (const OdError& error) {
            // An extents pass stays quiet (a curve record listed alone has no poles yet); the
            // drawing that follows says it.
            if (draw->regenType() != kOdGiForExtents)
                warnElement(this,
                            ("the curve does not build (" + error.description().toUtf8() + "): not drawn").c_str());
        }
    }
    // Stands outside the try block, so a curve that did not build still shows its poles.
    if ((c.flags & 0x40u) && c.form() == 0) drawPolePolygon(this, c, draw);
    return drawPatterns(this, draw);
}

OdResult OdDgBSplineCurve::doGetGeomExtents(OdGeExtents3d& extents) const {
    const EBSpline& c = *curve();
    OdGeExtents3d box;
    try {
        OdGeNurbCurve3d nurbs;
        dgn::bspline::buildNurbCurve(c, nurbs);
        const OdGeKnotVector knots = nurbs.knots();
        for (int i = 0; i < knots.length(); ++i) {
            // Points at the knots lie on the curve itself, and a repeated knot only adds the same
            // point again.
            const OdGePoint3d p = nurbs.evalPoint(knots[i]);
            if (finite(p)) box.addPoint(p);
        }
        // The samples too: the points at the knots alone cut a span's bulge off.
        OdGePoint3dArray points;
        nurbs.getSamplePoints(0.0, points);
        for (const OdGePoint3d& p : points)
            if (finite(p)) box.addPoint(p);
    } catch (const OdError&) {
        // The failure may come after some points were added; starting afresh leaves a box of the
        // poles alone.
        box = OdGeExtents3d();
        if (const EBSplinePolesData* p = c.poleData())
            for (OdUInt32 i = 0; i < p->poleCount(); ++i)
                if (finite(p->pole3d(i))) box.addPoint(p->pole3d(i));
    }
    extents = box;
    // The result is eOk even if no finite point was found, and extents then receives the box as it
    // was constructed.
    return eOk;
}
