// The drawing, extents and explode of B-spline surfaces: the trimmed mesh evaluated into a shell
// with vertex normals; the iso-lines at the grid levels cut to the trim as rule curves, and the
// boundaries as line strings on the surface.

#include <algorithm>
#include <cmath>

#include "draw/material_mapping.h"
#include "geometry/elements.h"
#include "geometry/support.h"
#include "solids/bspline_surface.h"

using namespace dgn::geo;

namespace dgn::bspline {

namespace {

// One absolute tolerance for this code. It is mostly compared with distances in the surface's
// parameters, and in makeRuleCurve with the length of vectors in space.
constexpr double kZero = 1e-10;

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The crossing of segment p-q with the line (fixed coordinate `at` of u when `isU`, else of v).
// A segment along the line gives its two ends.
void crossLine(const OdGePoint2d& p, const OdGePoint2d& q, double at, bool isU, std::vector<OdGePoint2d>& out,
               bool& along) {
    const double a = isU ? p.x : p.y, b = isU ? q.x : q.y;
    along = false;
    // Both ends go out as hits so that the caller learns where the run along the line begins and
    // ends. The flag tells it that this is no crossing to insert, as the ends are vertices of the
    // loop already.
    if (std::fabs(a - at) <= kZero && std::fabs(b - at) <= kZero) {
        along = true;
        out.push_back(p);
        out.push_back(q);
        return;
    }
    // A segment parallel to the line but off it has a == b and leaves here, so the division below
    // never has a zero denominator. The tolerance lets a segment that just fails to reach the line
    // still count.
    if (std::min(a, b) - kZero > at || std::max(a, b) + kZero < at || a == b) return;
    // Because of that tolerance the line may lie slightly beyond an end, and the clamp keeps the
    // crossing on the segment. For p = (0, 0), q = (2, 4) and u = 0.5, t is 0.25 and the crossing
    // (0.5, 1). The fixed coordinate is then set to the exact level, so rounding does not move the
    // point off its line.
    const double t = std::clamp((at - a) / (b - a), 0.0, 1.0);
    OdGePoint2d r(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
    (isU ? r.x : r.y) = at;
    out.push_back(r);
}

double distanceToSegment(const OdGePoint2d& p, const OdGePoint2d& a, const OdGePoint2d& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    // Here len is the squared length, which is what the projection divides by. A segment of no
    // length takes t = 0 and measures the distance to its single point.
    const double t = len > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside the region the loops leave (even-odd over all of them), or on one of them.
bool insideTrim(const OdGePoint2d& p, const Polylines& loops) {
    bool inside = false;
    for (const std::vector<OdGePoint2d>& l : loops) {
        // The loops repeat their first point at the end, so pairs of neighbours cover every edge.
        // The test for lying on an edge comes first and ends the search, so a line that runs along
        // a trim edge is kept.
        for (std::size_t i = 0; i + 1 < l.size(); ++i)
            if (distanceToSegment(p, l[i], l[i + 1]) <= kZero) return true;
        // Each loop around the point flips the answer: inside the outer loop gives true, inside a
        // hole within it gives false again. The direction of the loops plays no part.
        if (isPointInLoop(p, l)) inside = !inside;
    }
    return inside;
}

void copySymbology(const OdDgGraphicsElement* from, OdDgGraphicsElement* to) {
    to->setColorIndex(from->getColorIndex());
    to->setLineStyleEntryId(from->getLineStyleEntryId());
    to->setLineWeight(from->getLineWeight());
    to->setElementClass(from->getElementClass());
    to->setLevelEntryId(from->getLevelEntryId());
}

}  // namespace

// Cuts each level line to the trimmed region. Crossings with the loops are collected, inserted
// into the loops and sorted along the line, and the piece between two neighbours is kept when its
// midpoint is inside. An entry of isoLines holds pairs of points, start and end of a piece. The
// loops are changed in place, so a second call for the other direction sees the points of the
// first.
void trimIsoLines(Polylines& loops, const std::vector<double>& levels, Polylines& isoLines, bool levelsAreU) {
    isoLines.clear();
    struct Row {
        std::size_t loop, segment;
        OdGePoint2d point;
    };
    std::vector<Row> rows;
    std::vector<OdGePoint2d> hits;
    std::vector<double> params;
    for (double L : levels) {
        // Only the magnitude of a level is its position; doGetGeomExtents strips the sign in the
        // same way.
        const double l = std::fabs(L);
        rows.clear();
        params.clear();
        for (std::size_t k = 0; k < loops.size(); ++k)
            for (std::size_t s = 0; s + 1 < loops[k].size(); ++s) {
                hits.clear();
                bool along = false;
                crossLine(loops[k][s], loops[k][s + 1], l, levelsAreU, hits, along);
                for (const OdGePoint2d& h : hits) params.push_back(levelsAreU ? h.y : h.x);
                // Ends of a segment along the line count as parameters but are not inserted, since
                // the loop has them already.
                if (!along && !hits.empty()) rows.push_back({k, s, hits[0]});
            }
        // The crossings go into their loops, so that later levels and the boundary curves pass
        // through them.
        for (std::size_t r = 0; r < rows.size();) {
            const std::size_t k = rows[r].loop;
            std::vector<OdGePoint2d> rebuilt;
            const std::vector<OdGePoint2d>& old = loops[k];
            rebuilt.reserve(old.size() + 8);
            for (std::size_t i = 0; i < old.size(); ++i) {
                rebuilt.push_back(old[i]);
                while (r < rows.size() && rows[r].loop == k && rows[r].segment == i) {
                    const OdGePoint2d& c = rows[r].point;
                    // A segment with both ends already at the crossing gets no further copy of the
                    // point.
                    const bool zeroSegment =
                        i + 1 < old.size() && c.distanceTo(old[i]) <= kZero && c.distanceTo(old[i + 1]) <= kZero;
                    if (!zeroSegment) rebuilt.push_back(c);
                    ++r;
                }
            }
            while (r < rows.size() && rows[r].loop == k) ++r;
            loops[k] = std::move(rebuilt);
        }
        std::sort(params.begin(), params.end());
        // The comparison uses a signed difference and so depends on the sort before it. A line
        // through a loop vertex is hit by both segments that meet there, and the two equal
        // parameters become one: 0, 0.5, 0.5, 1 turns into 0, 0.5, 1.
        params.erase(std::unique(params.begin(), params.end(), [](double a, double b) { return b - a <= kZero; }),
                     params.end());
        std::vector<OdGePoint2d> entry;
        auto at = [&](double t) { return levelsAreU ? OdGePoint2d(l, t) : OdGePoint2d(t, l); };
        for (std::size_t i = 0; i + 1 < params.size(); ++i) {
            // No loop crosses the line between two neighbouring parameters, so one midpoint
            // decides the whole piece. With an outer loop from 0 to 10 and a hole from 4 to 6, the
            // midpoints are 2, 5 and 8; the 5 is outside, and the pieces 0 to 4 and 6 to 10
            // remain.
            const double mid = 0.5 * (params[i] + params[i + 1]);
            if (!insideTrim(at(mid), loops)) continue;
            // A piece that continues the last one (through a loop vertex on the line) joins it.
            if (!entry.empty() && std::fabs((levelsAreU ? entry.back().y : entry.back().x) - params[i]) <= kZero)
                entry.back() = at(params[i + 1]);
            else
                entry.push_back(at(params[i])), entry.push_back(at(params[i + 1]));
        }
        // A level that misses the region still adds its empty entry, so entry i belongs to level
        // i.
        isoLines.push_back(std::move(entry));
    }
}

void splitIsoLinesAtCreases(const std::vector<double>& k, Polylines& isoLines, bool levelsAreU) {
    if (k.empty()) return;
    // Multiple interior knots, each value once; the ends of the range are no creases.
    const double lo = k.front(), hi = k.back();
    std::vector<double> creases;
    for (std::size_t i = 1; i < k.size(); ++i) {
        if (std::fabs(k[i] - lo) <= kZero || std::fabs(k[i] - hi) <= kZero) continue;
        // A knot equal to the one before it is a multiple knot. For 0, 0, 0, 0, 1, 2, 2, 3, 3, 3,
        // 3 the result is 2 alone: 1 is single, and 0 and 3 are the ends of the range.
        if (std::fabs(k[i] - k[i - 1]) > kZero) continue;
        if (!creases.empty() && std::fabs(creases.back() - k[i]) <= kZero) continue;
        creases.push_back(k[i]);
    }
    for (double C : creases)
        for (std::vector<OdGePoint2d>& entry : isoLines) {
            std::vector<OdGePoint2d> out;
            for (std::size_t i = 0; i + 1 < entry.size(); i += 2) {
                const OdGePoint2d p = entry[i], q = entry[i + 1];
                const double cp = levelsAreU ? p.y : p.x, cq = levelsAreU ? q.y : q.x;
                // Strict on both sides, so a piece that merely ends on the crease is not split
                // into one of no length. It relies on pieces running upwards, as trimIsoLines
                // makes them. A piece from 0 to 3 with a crease at 2 becomes 0 to 2 and 2 to 3,
                // and the list remains one of pairs.
                if (cp < C && C < cq) {
                    const OdGePoint2d X = levelsAreU ? OdGePoint2d(p.x, C) : OdGePoint2d(C, p.y);
                    out.insert(out.end(), {p, X, X, q});
                } else {
                    out.insert(out.end(), {p, q});
                }
            }
            entry = std::move(out);
        }
}

std::vector<double> ruleParameters(const OdGePoint2d& a, const OdGePoint2d& b, const Polylines& crossings,
                                   bool alongV) {
    // The start and end of the piece along its own direction; the other coordinate is the same at
    // both ends.
    const double c = alongV ? a.y : a.x, d = alongV ? b.y : b.x;
    const double fixed = alongV ? a.x : a.y;  // this line's fixed coordinate
    // The other direction's pieces cross this one where their fixed coordinate lies inside it
    // and this one's inside them; every piece counts, not only a level's first.
    std::vector<double> inner;
    for (const std::vector<OdGePoint2d>& entry : crossings)
        for (std::size_t i = 0; i + 1 < entry.size(); i += 2) {
            const OdGePoint2d& p = entry[i];
            const OdGePoint2d& q = entry[i + 1];
            const double lo = std::min(alongV ? p.x : p.y, alongV ? q.x : q.y);
            const double hi = std::max(alongV ? p.x : p.y, alongV ? q.x : q.y);
            const double g = alongV ? p.y : p.x;  // the piece's own fixed coordinate
            // Inclusive by the tolerance, so a piece of the other direction that ends exactly on
            // this line still crosses it. For a line at u = 5, a piece at v = 7 from u = 0 to 8
            // counts, and one at v = 3 from u = 0 to 4 does not.
            if (fixed < lo - kZero || fixed > hi + kZero) continue;
            // Crossings at either end are left out, because the ends are added below and would
            // otherwise give a knot twice.
            if (g - c > kZero && d - g > kZero) inner.push_back(g);
        }
    // In order along the line, so that the knots increase.
    std::sort(inner.begin(), inner.end());
    inner.erase(std::unique(inner.begin(), inner.end(), [](double x, double y) { return y - x <= kZero; }),
                inner.end());
    std::vector<double> ts;
    ts.push_back(c);
    ts.insert(ts.end(), inner.begin(), inner.end());
    // A piece of no length returns its start alone, which makeRuleCurve takes as nothing to draw.
    if (std::fabs(d - c) > kZero) ts.push_back(d);
    return ts;
}

void makeRuleCurve(const OdGePoint2d& a, const OdGePoint2d& b, const OdGeNurbSurface& surface,
                   const Polylines& crossings, bool alongV, const OdDgGraphicsElement* element,
                   OdRxObjectPtrArray& out) {
    const std::vector<double> ts = ruleParameters(a, b, crossings, alongV);
    const double c = alongV ? a.y : a.x, d = alongV ? b.y : b.x;
    if (ts.size() < 2) return;
    const OdGeNurbCurve3d iso = alongV ? surface.isoCurveAtU(a.x) : surface.isoCurveAtV(a.y);
    OdDgBSplineCurve3dPtr curve = OdDgBSplineCurve3d::createObject();
    curve->setNurbsForm(false);
    curve->setOrder(4);
    // Four knots of 0 and four of 1 clamp the cubic at its ends, with the inner crossings scaled
    // to the range between. The parameters 0, 7 and 10 give 0, 0, 0, 0, 0.7, 1, 1, 1, 1: nine
    // knots for five poles, which is poles plus order.
    std::vector<double> knots(4, 0.0);
    for (std::size_t i = 1; i + 1 < ts.size(); ++i) knots.push_back((ts[i] - c) / (d - c));
    knots.insert(knots.end(), 4, 1.0);
    curve->setNumberOfPoles(static_cast<OdUInt32>(ts.size() + 2));
    curve->setNumberOfKnots(static_cast<OdUInt32>(knots.size()));
    for (std::size_t i = 0; i < knots.size(); ++i) curve->setKnot(static_cast<OdUInt32>(i), knots[i]);
    // The first poles are points on the surface, one for each parameter. The two slots after them
    // are filled below from the directions at the ends.
    for (std::size_t i = 0; i < ts.size(); ++i) curve->setPole(static_cast<OdUInt32>(i), iso.evalPoint(ts[i]));
    curve->setClosed(false);
    const OdGePoint3d pc = iso.evalPoint(c), pd = iso.evalPoint(d);
    // Both vectors point out of the piece, taken over a short step of 0.01 in the parameter.
    // Subtracting the unit vector from the end point therefore gives a point one unit inwards
    // along the curve.
    OdGeVector3d A = pc - iso.evalPoint(c + 0.01), B = pd - iso.evalPoint(d - 0.01);
    // Where the surface shrinks to a point along this line, a vector has no length and cannot be
    // normalised. Both directions are then replaced together, even if only one of them failed.
    if (A.length() > kZero && B.length() > kZero) {
        A.normalize();
        B.normalize();
    } else {
        A = OdGeVector3d(-1, 0, 0);
        B = OdGeVector3d(1, 0, 0);
    }
    curve->setPole(static_cast<OdUInt32>(ts.size()), pc - A);
    curve->setPole(static_cast<OdUInt32>(ts.size() + 1), pd - B);
    copySymbology(element, curve.get());
    out.append(OdRxObjectPtr(curve.get()));
}

void makeBoundaryCurve(const OdDgGraphicsElement* element, const std::vector<OdGePoint2d>& p,
                       const OdGeNurbSurface& surface, OdRxObjectPtrArray& out) {
    if (p.size() < 2) return;
    OdDgLineString3dPtr line = OdDgLineString3d::createObject();
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        for (int k = 0; k <= 4; ++k) {
            const OdGePoint2d q(p[i].x + k * (p[i + 1].x - p[i].x) / 4, p[i].y + k * (p[i + 1].y - p[i].y) / 4);
            line->addVertex(surface.evalPoint(q.x, q.y));
        }
    copySymbology(element, line.get());
    out.append(OdRxObjectPtr(line.get()));
}

// Appends the curves that stand for the surface: the pieces at constant u, then those at constant
// v, then the boundaries. When pieces is given, it receives one record for each rule curve added,
// in the same order.
void explodeSurface(const OdDgBSplineSurface* element, OdRxObjectPtrArray& out, int density,
                    std::vector<RulePiece>* pieces) {
    const EBSplineSurface& s = *element->surface();
    if (s.getNumberOfPolesU() == 0 || s.getNumberOfPolesV() == 0) return;
    const NurbSurfaceData d = surfaceData(s);
    OdGeNurbSurface surface;
    buildNurbSurface(d, surface);
    const bool hole = element->isHole();
    const TrimLoops t = buildTrimLoops(s, hole, parameterRange(d));
    Polylines loops;
    std::vector<std::size_t> boundaries;
    std::size_t f = 0;
    for (OdUInt32 L : t.order) {
        // The face list is a count followed by that many indices, over and over, with t.order
        // naming one loop for each count. The count can be negative, so its magnitude is used to
        // stay in step with the list.
        const OdInt32 c = std::abs(t.faces[f++]);
        std::vector<OdGePoint2d> poly;
        for (OdInt32 k = 0; k < c; ++k) {
            const OdGePoint3d& v = t.vertices[t.faces[f++]];
            poly.emplace_back(v.x, v.y);
        }
        // Closing the loop is required: the trimming walks pairs of neighbours and would otherwise
        // miss the last edge.
        if (poly.back().distanceTo(poly.front()) > kZero) poly.push_back(poly.front());
        // The parameter rectangle of an untrimmed side is no boundary; every loop of the
        // boundaries is.
        if (hole || L != 0) boundaries.push_back(loops.size());
        loops.push_back(std::move(poly));
    }
    std::vector<double> uLevels, vLevels;
    buildGridLevels(density, d.uKnots, d.vKnots, ParamRange{t.uMin, t.vMin, t.uMax, t.vMax}, uLevels, vLevels);
    Polylines uIso, vIso;
    // Both directions are trimmed and split before a curve is made, because the curves of one
    // direction take their inner knots from the pieces of the other.
    trimIsoLines(loops, uLevels, uIso, true);
    trimIsoLines(loops, vLevels, vIso, false);
    // Lines at constant u run along v, so they are cut at the creases of the v knots, and the
    // other way round.
    splitIsoLinesAtCreases(d.vKnots, uIso, true);
    splitIsoLinesAtCreases(d.uKnots, vIso, false);
    for (int pass = 0; pass < 2; ++pass) {
        const bool alongV = pass == 0;
        const Polylines& lines = alongV ? uIso : vIso;
        const Polylines& others = alongV ? vIso : uIso;
        for (const std::vector<OdGePoint2d>& entry : lines)
            for (std::size_t i = 0; i + 1 < entry.size(); i += 2) {
                // makeRuleCurve adds nothing for a piece of no length. Comparing the size before
                // and after keeps the records in step with the curves.
                const int before = out.size();
                makeRuleCurve(entry[i], entry[i + 1], surface, others, alongV, element, out);
                if (pieces && out.size() > before)
                    pieces->push_back(
                        {entry[i], entry[i + 1], alongV, ruleParameters(entry[i], entry[i + 1], others, alongV)});
            }
    }
    for (std::size_t b : boundaries) makeBoundaryCurve(element, loops[b], surface, out);
}

}  // namespace dgn::bspline

using namespace dgn::bspline;

namespace {

// 2^19, which is 524288 vertices.
constexpr std::size_t kShellVertexBudget = std::size_t{1} << 19;

}  // namespace

// Evaluates the trimmed mesh into points and normals and draws it as one shell. It returns true on
// every path it completes: a surface without poles is passed over silently, and one over the
// budget or with an OdError leaves a warning on the element.
bool OdDgBSplineSurface::subWorldDraw(OdGiWorldDraw* draw) const {
    const EBSplineSurface& s = *surface();
    try {
        if (s.getNumberOfPolesU() == 0 || s.getNumberOfPolesV() == 0) return true;
        const NurbSurfaceData d = surfaceData(s);
        OdGeNurbSurface nurbs;
        buildNurbSurface(d, nurbs);
        // The mesh lives in the parameters: x and y of a point are u and v, and a negative z marks
        // a vertex whose normal must be taken elsewhere.
        SurfaceMesh m = tessellateBSplineSurface(s, isHole(), d);
        const std::size_t n = m.points.size();
        // A trim of a hundred thousand points makes a mesh of millions that no renderer draws in
        // reasonable time: past the budget the surface is left out, with its warning.
        if (n > kShellVertexBudget) {
            warnElement(this, ("the surface's mesh has " + std::to_string(n) + " vertices, over the " +
                               std::to_string(kShellVertexBudget) + " a drawing takes: not drawn")
                                  .c_str());
            return true;
        }
        std::vector<OdGePoint3d> points(n);
        std::vector<OdGeVector3d> normals(n);
        for (std::size_t i = 0; i < n; ++i) points[i] = nurbs.evalPoint(m.points[i].x, m.points[i].y, normals[i]);
        // A vertex on a knot line or a trim turning point takes its normal from just inside the
        // first triangle that holds it: on a crease or a degenerate edge the normal there is no
        // surface's normal.
        for (std::size_t i = 0; i + 3 < m.flaggedFaces.size(); i += static_cast<std::size_t>(m.flaggedFaces[i]) + 1) {
            const OdInt32* c = &m.flaggedFaces[i + 1];
            for (int k = 0; k < 3; ++k) {
                OdGePoint3d& v = m.points[c[k]];
                if (!(v.z < 0)) continue;
                const OdGePoint3d& p = m.points[c[(k + 1) % 3]];
                const OdGePoint3d& q = m.points[c[(k + 2) % 3]];
                // One fiftieth of the way from the vertex to the middle of the opposite side. For
                // a vertex at (0, 0) with (1, 0) and (0, 1) opposite, the normal is taken at
                // (0.01, 0.01).
                const double u = v.x + ((p.x + q.x) / 2 - v.x) / 50, w = v.y + ((p.y + q.y) / 2 - v.y) / 50;
                // The returned point is dropped on purpose: the normal alone moves inside, while
                // the position stays that of the vertex.
                nurbs.evalPoint(u, w, normals[c[k]]);
                // Clearing the mark makes the first triangle decide, so later ones sharing the
                // vertex do not overwrite its normal.
                v.z = 0;
            }
        }
        // All points are checked before anything is drawn, so a surface with one bad value gives a
        // warning and not part of a shell.
        for (const OdGePoint3d& p : points)
            if (!finite(p)) throw OdError(eInvalidInput, OdString(u"the surface evaluates to no number"));
        dgn::drawing::setTextureMapperAtCentre(draw, this);
        OdGiVertexData vertexData;
        vertexData.setNormals(n ? normals.data() : nullptr);
        if (n)
            draw->geometry().shell(static_cast<OdInt32>(n), points.data(), static_cast<OdInt32>(m.faces.size()),
                                   m.faces.data(), nullptr, nullptr, &vertexData);
    } catch (const OdError& error) {
        warnElement(this, ("the surface does not build (" + error.description().toUtf8() + "): not drawn").c_str());
    }
    return true;
}

// Collects points over the grid of levels into a box. It returns eOk even when the surface does
// not build, and the box is then empty, so callers have to check that it is valid.
OdResult OdDgBSplineSurface::doGetGeomExtents(OdGeExtents3d& extents) const {
    const EBSplineSurface& s = *surface();
    OdGeExtents3d box;
    try {
        if (s.getNumberOfPolesU() == 0 || s.getNumberOfPolesV() == 0) {
            extents = box;
            return eOk;
        }
        const NurbSurfaceData d = surfaceData(s);
        OdGeNurbSurface nurbs;
        buildNurbSurface(d, nurbs);
        ParamRange r = parameterRange(d);
        // For a hole surface the range shrinks to the box around all boundary points. Components
        // that are no boundaries are passed over, and without a single point the full range stays.
        if (isHole()) {
            OdGeExtents2d b;
            for (OdDgElementIteratorPtr it = s.newComponentIterator(); !it->isDone(); it->advance()) {
                const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
                if (const auto* bd = e ? dynamic_cast<const EBSurfBoundary*>(e->impl()) : nullptr)
                    for (const OdGePoint2d& p : bd->points) b.addPoint(p);
            }
            if (b.isValidExtents()) r = ParamRange{b.minPoint().x, b.minPoint().y, b.maxPoint().x, b.maxPoint().y};
        }
        // The grid levels as well as the knots, so that no span's bulge is cut off.
        std::vector<double> au, av;
        buildGridLevels(kDefaultDensity, d.uKnots, d.vKnots, r, au, av);
        for (double v : av) {
            v = std::fabs(v);
            if (v < r.vLow - kZero || v > r.vHigh + kZero) continue;
            for (double u : au) {
                u = std::fabs(u);
                if (u < r.uLow - kZero || u > r.uHigh + kZero) continue;
                const OdGePoint3d p = nurbs.evalPoint(u, v);
                // A point that is no number is left out, so it cannot spoil the box of the others.
                if (finite(p)) box.addPoint(p);
            }
        }
    } catch (const OdError&) {
    }
    extents = box;
    return eOk;
}

OdResult OdDgBSplineSurface::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    // The pieces are gathered in a local array and handed over at the end, so after an error the
    // caller's array is as it was.
    OdRxObjectPtrArray out;
    try {
        explodeSurface(this, out);
    } catch (const OdError& error) {
        // A surface that does not build explodes into nothing rather than into part of itself.
        return error.code();
    }
    for (const OdRxObjectPtr& e : out) entitySet.append(e);
    return eOk;
}
