/*
 * Reduces curves, shells and meshes to polylines, polygons and triangles, which go out through
 * polylineOut(), polygonOut() and faceOut() for subclasses to take. shell() and mesh() set the
 * vertex list and the face number while their faces go out and reset both at the end, so an
 * override of faceOut() must copy what it wants to keep. The extents calculator skips that
 * reduction: its sink adds vertices, curve extremes and frame corners to one box that grows until
 * it is reset. The bitonal transformer wraps another image and delivers its lines as four-byte
 * pixels of two colours.
 */
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/ge_polygons.h"
#include "cadkit/gi_vectorizer.h"
#include "cadkit/text_layout.h"

namespace {

constexpr double kTwoPi = 2 * M_PI;
// The triangulator's range: a face wider than this has no plane it can take.
constexpr double kMaxFaceSize = 1e15;

// A null pointer is fine with a count of zero. The count is 64 bits wide so that a mesh's rows
// times columns can be checked before it is narrowed, and the untyped pointer lets face lists use
// the same check.
void checkPoints(OdInt64 n, const void* pts) {
    if (n < 0 || (n > 0 && !pts)) throw OdError(eInvalidInput, OD_T("negative vertex count or no vertices"));
}

// A ring's normal by Newell's sums; zero for a ring without area.
OdGeVector3d newellNormal(const OdGePoint3d* verts, const std::vector<OdInt32>& ring) {
    OdGeVector3d n;
    // For the square (0,0), (1,0), (1,1), (0,1) only the third side adds to z, (1 - 0) * (1 + 1) =
    // 2. The length is thus twice the area, and an anticlockwise ring points towards +z.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const OdGePoint3d& a = verts[ring[i]];
        // The remainder joins the last vertex back to the first.
        const OdGePoint3d& b = verts[ring[(i + 1) % ring.size()]];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// One ring of a shell's face list. A hole belongs to the nearest ring before it that is not a
// hole, and firstEdge is the number of the edge leaving its first vertex.
struct Loop {
    std::vector<OdInt32> vertices;
    OdInt32 firstEdge = 0;
    bool hole = false;
};

}  // namespace

// ---- OdGiGeometrySimplifier ----

void OdGiGeometrySimplifier::setVertexData(OdInt32 n, const OdGePoint3d* pts, const OdGiVertexData* data) {
    numVertices_ = n;
    // Only the pointer is kept, so this has to be called again whenever the array may have moved.
    vertices_ = pts;
    vertexData_ = data;
}

// The outputs do nothing by default, so a subclass overrides just those it needs.
void OdGiGeometrySimplifier::polylineOut(OdInt32, const OdGePoint3d*) {}
void OdGiGeometrySimplifier::polygonOut(OdInt32, const OdGePoint3d*, const OdGeVector3d*) {}
// An override that takes faces here replaces this forwarding, and triangleOut() is then no longer
// reached.
void OdGiGeometrySimplifier::faceOut(OdInt32 n, const OdInt32* vertexIndices, const OdInt32*,
                                     const OdGeVector3d* normal) {
    if (n == 3) triangleOut(vertexIndices, normal);
}
void OdGiGeometrySimplifier::triangleOut(const OdInt32*, const OdGeVector3d*) {}
// By default one bad face ends the whole shell. An override that returns makes shell() skip that
// face and carry on.
void OdGiGeometrySimplifier::faceNotTriangulated(const OdError& error) { throw error; }

double OdGiGeometrySimplifier::deviation(OdGiDeviationType type, const OdGePoint3d& point) const {
    // The samplers get a positive, finite tolerance whatever the context answers; a missing
    // context, zero, a negative value, NaN or infinity all give 0.01.
    const double d = context_ ? context_->worldDeviation(type, point) : 0.01;
    return std::isfinite(d) && d > 0 ? d : 0.01;
}

void OdGiGeometrySimplifier::polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*, OdInt32) {
    checkPoints(n, pts);
    polylineOut(n, pts);
}

void OdGiGeometrySimplifier::polygon(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal) {
    checkPoints(n, pts);
    polygonOut(n, pts, normal);
}

// The common end of the sampled curves. A quarter arc of five samples gives a polyline of five
// points when simple, a polygon of five as a chord, and a polygon of six as a sector, whose centre
// comes first.
void OdGiGeometrySimplifier::arcOut(const OdArray<OdGePoint3d>& points, const OdGePoint3d& center, OdGiArcType type,
                                    bool full) {
    std::vector<OdGePoint3d> p;
    p.reserve(std::size_t(points.length()) + 1);
    if (!full && type == kOdGiArcSector) p.push_back(center);
    for (int i = 0; i < points.length(); ++i) p.push_back(points[i]);
    // A full turn samples its starting point twice. The polygon closes itself, so the repeat is
    // dropped.
    if (full && p.size() > 1 && p.front().isEqualTo(p.back())) p.pop_back();
    if (full || type == kOdGiArcSector || type == kOdGiArcChord)
        polygonOut(OdInt32(p.size()), p.data());
    else
        polylineOut(OdInt32(p.size()), p.data());
}

void OdGiGeometrySimplifier::circle(const OdGePoint3d& c, double r, const OdGeVector3d& normal, const OdGeVector3d*) {
    const OdGeCircArc3d arc(c, normal, normal.perpVector(), r);
    OdArray<OdGePoint3d> pts;
    arc.getSamplePoints(deviation(kOdGiMaxDevForCircle, c), pts);
    arcOut(pts, c, kOdGiArcSimple, true);
}

void OdGiGeometrySimplifier::circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                                      const OdGeVector3d*) {
    OdGeCircArc3d arc;
    // The circle through the three points is worked out first and then drawn like any other.
    arc.set(p1, p2, p3);
    circle(arc.center(), arc.radius(), arc.normal());
}

void OdGiGeometrySimplifier::circularArc(const OdGePoint3d& c, double r, const OdGeVector3d& normal,
                                         const OdGeVector3d& start, double sweep, OdGiArcType type,
                                         const OdGeVector3d*) {
    // A clockwise sweep is the anticlockwise one about the reversed normal.
    const OdGeCircArc3d arc(c, sweep < 0 ? -normal : normal, start, r, 0, std::min(std::fabs(sweep), kTwoPi));
    OdArray<OdGePoint3d> pts;
    arc.getSamplePoints(deviation(kOdGiMaxDevForCircle, c), pts);
    // The arc above was cut to one turn, but this tests the sweep as given. A sweep of 3π
    // therefore counts as full, and arcOut() closes it into a polygon whatever its type.
    arcOut(pts, c, type, std::fabs(sweep) >= kTwoPi);
}

void OdGiGeometrySimplifier::circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                                           OdGiArcType type, const OdGeVector3d*) {
    OdGeCircArc3d arc;
    arc.set(p1, p2, p3);
    OdArray<OdGePoint3d> pts;
    arc.getSamplePoints(deviation(kOdGiMaxDevForCircle, arc.center()), pts);
    // An arc given by three points is open by definition, so it is not treated as a full turn.
    arcOut(pts, arc.center(), type, false);
}

void OdGiGeometrySimplifier::ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* ends, OdGiArcType type,
                                      const OdGeVector3d*) {
    OdArray<OdGePoint3d> pts;
    arc.getSamplePoints(deviation(kOdGiMaxDevForCurve, arc.center()), pts);
    // The given ends replace the sampled ones so that the curve meets its neighbours exactly. With
    // fewer than two samples there are no separate first and last points to replace.
    if (ends && pts.length() >= 2) {
        pts[0] = ends[0];
        pts[pts.length() - 1] = ends[1];
    }
    // Given ends mean an open arc, even over a whole turn. The small slack lets angles that
    // rounding left just short of 2π still count as full.
    arcOut(pts, arc.center(), type, !ends && arc.endAng() - arc.startAng() >= kTwoPi * (1 - 1e-12));
}

// A closed curve also goes out as a polyline, so it is not filled. The tolerance is asked for at
// the world origin rather than at the curve.
void OdGiGeometrySimplifier::nurbs(const OdGeNurbCurve3d& curve) {
    OdArray<OdGePoint3d> pts;
    curve.getSamplePoints(deviation(kOdGiMaxDevForCurve, OdGePoint3d()), pts);
    polylineOut(OdInt32(pts.length()), pts.asArrayPtr());
}

// Works in two passes: the whole face list is read and checked before any triangle goes out, then
// each face with its holes is flattened onto its plane, triangulated there and mapped back to
// shell vertices.
void OdGiGeometrySimplifier::shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
                                   const OdGiEdgeData*, const OdGiFaceData* faceData,
                                   const OdGiVertexData* vertexData) {
    checkPoints(nv, verts);
    checkPoints(faceListSize, faceList);
    // The loops in face-list order, each edge numbered as the face list counts them.
    std::vector<Loop> loops;
    OdInt32 edges = 0;
    // The 64-bit index keeps i + 1 + n from overflowing near the end of a very long list.
    for (OdInt64 i = 0; i < faceListSize;) {
        const OdInt64 count = faceList[i];
        // The count was widened first, so even the most negative 32-bit value has an absolute
        // value here.
        const OdInt64 n = std::llabs(count);
        // A count of zero is refused along with one that reaches past the list.
        if (n == 0 || i + 1 + n > faceListSize)
            throw OdError(eInvalidInput, OD_T("shell face list runs past its size"));
        Loop loop;
        loop.hole = count < 0;
        loop.firstEdge = edges;
        loop.vertices.assign(faceList + i + 1, faceList + i + 1 + n);
        for (OdInt32 v : loop.vertices)
            if (v < 0 || v >= nv) throw OdError(eInvalidInput, OD_T("shell face names a vertex it does not have"));
        if (loop.hole && loops.empty()) throw OdError(eInvalidInput, OD_T("shell hole before any face"));
        // Holes take edge numbers too. In {4, 0, 1, 2, 3, -3, 4, 5, 6} the outer ring has edges 0
        // to 3 and the hole 4 to 6.
        edges += OdInt32(n);
        loops.push_back(std::move(loop));
        i += 1 + n;
    }
    // A copy, because points added for self-crossing faces are appended to it while the caller's
    // array stays as it is.
    std::vector<OdGePoint3d> all(verts, verts + nv);
    setVertexData(nv, all.data(), vertexData);
    face_ = -1;
    for (std::size_t f = 0; f < loops.size();) {
        std::size_t end = f + 1;
        while (end < loops.size() && loops[end].hole) ++end;
        // Counts faces, not rings, and moves on before any face can be skipped, so that per-face
        // data stays matched to the right face.
        ++face_;
        OdGeVector3d normal = newellNormal(all.data(), loops[f].vertices);
        // An outer ring without area has no plane. The face is passed over together with its holes
        // and is not reported as a failure.
        if (normal.isZeroLength(OdGeTol(0, 0))) {
            f = end;
            continue;
        }
        // The face's plane (x and y across it, the normal out of it) and its triangles there; a
        // face without either is this face's failure alone.
        OdGeVector3d ax, ay;
        // Measuring from the face's own first vertex keeps the plane coordinates small for a face
        // far from the world origin.
        const OdGePoint3d origin = all[std::size_t(loops[f].vertices[0])];
        std::size_t points = 0;
        cadkit::ge::Triangulation t;
        try {
            // Holes are checked as well as the outer ring, and the size limit applies to each axis
            // separately.
            for (std::size_t l = f; l < end; ++l)
                for (OdInt32 v : loops[l].vertices) {
                    const OdGeVector3d d = all[std::size_t(v)] - origin;
                    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
                        throw OdError(eInvalidInput, OD_T("a face's vertex is not finite"));
                    if (std::fabs(d.x) > kMaxFaceSize || std::fabs(d.y) > kMaxFaceSize || std::fabs(d.z) > kMaxFaceSize)
                        throw OdError(eInvalidInput, OD_T("a face is more than 1e15 across"));
                }
            normal.normalize(OdGeTol(0, 0));
            // A normal supplied with the face data is only handed on to faceOut(). The plane below
            // is built from the ring itself, so a supplied normal that leans away from it cannot
            // distort the triangles.
            if (faceData && faceData->normals()) normal = faceData->normals()[face_];
            const OdGeVector3d n = newellNormal(all.data(), loops[f].vertices).normal(OdGeTol(0, 0));
            ax = n.perpVector().normal(OdGeTol(0, 0));
            // ax, ay and n form a right-handed set, so the outer ring runs anticlockwise in plane
            // coordinates. For n = (0,0,1) and ax = (1,0,0), ay is (0,1,0).
            ay = n.crossProduct(ax);
            cadkit::ge::Contours region;
            for (std::size_t l = f; l < end; ++l) {
                cadkit::ge::Contour c;
                c.hole = l != f;
                for (OdInt32 v : loops[l].vertices) {
                    const OdGeVector3d d = all[std::size_t(v)] - origin;
                    c.points.emplace_back(d.dotProduct(ax), d.dotProduct(ay));
                }
                // Counts the points handed in. In the triangulation's result, an index of this
                // value or more is an added point.
                points += c.points.size();
                region.push_back(std::move(c));
            }
            t = cadkit::ge::triangulate(region);
        } catch (const OdError& e) {
            // The default handler throws out of the shell. If an override returns, only this face
            // is lost.
            faceNotTriangulated(e);
            f = end;
            continue;
        }
        // Triangulation points back to shell vertices; points added for a self-crossing face go
        // after the shell's own.
        std::vector<OdInt32> vertexOf(t.points.size());
        std::vector<std::pair<std::size_t, std::size_t>> loopOf(points);  // (loop, position)
        // k runs through the rings in the order in which the contours were filled, and that is
        // what ties a triangulation point to its vertex. With an outer ring of four and a hole of
        // three, k = 5 is the hole's second vertex.
        for (std::size_t l = f, k = 0; l < end; ++l)
            for (std::size_t p = 0; p < loops[l].vertices.size(); ++p, ++k) {
                vertexOf[k] = loops[l].vertices[p];
                loopOf[k] = {l, p};
            }
        for (std::size_t k = points; k < t.points.size(); ++k) {
            vertexOf[k] = OdInt32(all.size());
            // Lifts the plane point back into space along the same axes it was projected on.
            all.push_back(origin + ax * t.points[k].x + ay * t.points[k].y);
        }
        // Appending may have moved the array, so the pointer is set again before any face goes
        // out. The caller's vertex data is unchanged and has no entries for the added points.
        setVertexData(OdInt32(all.size()), all.data(), vertexData);
        // Takes triangulation indices, not shell vertices, because one shell vertex can occur at
        // several places in the rings. A side that touches an added point, joins two rings or cuts
        // across a face gets -1.
        auto edgeIndex = [&](OdInt32 a, OdInt32 b) -> OdInt32 {
            if (std::size_t(a) >= points || std::size_t(b) >= points) return -1;
            const auto [la, pa] = loopOf[std::size_t(a)];
            const auto [lb, pb] = loopOf[std::size_t(b)];
            if (la != lb) return -1;
            const std::size_t size = loops[la].vertices.size();
            // Neighbours match in either direction, and the remainder covers the closing edge. In
            // a ring of four with firstEdge 4, positions 3 and 0 give edge 7, while 0 and 2 are a
            // diagonal.
            if ((pa + 1) % size == pb) return loops[la].firstEdge + OdInt32(pa);
            if ((pb + 1) % size == pa) return loops[la].firstEdge + OdInt32(pb);
            return -1;
        };
        for (const auto& tri : t.triangles) {
            const OdInt32 idx[3] = {vertexOf[std::size_t(tri[0])], vertexOf[std::size_t(tri[1])],
                                    vertexOf[std::size_t(tri[2])]};
            const OdInt32 edge[3] = {edgeIndex(tri[0], tri[1]), edgeIndex(tri[1], tri[2]), edgeIndex(tri[2], tri[0])};
            // The triangles of a face share one normal.
            faceOut(3, idx, edge, &normal);
        }
        f = end;
    }
    face_ = -1;
    setVertexData(0, nullptr, nullptr);
}

void OdGiGeometrySimplifier::mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData*,
                                  const OdGiFaceData*, const OdGiVertexData* vertexData) {
    if (rows < 0 || cols < 0) throw OdError(eInvalidInput, OD_T("negative mesh size"));
    // Widened before multiplying, so that 70000 by 70000 gives 4.9e9 and is refused below instead
    // of wrapping to a small number.
    const OdInt64 nv = OdInt64(rows) * cols;
    checkPoints(nv, verts);
    if (nv > 0x7FFFFFFF) throw OdError(eInvalidInput, OD_T("mesh too large"));
    setVertexData(OdInt32(nv), verts, vertexData);
    // Edges as the face list of a mesh counts them: along the rows first, then along the columns.
    const OdInt32 rowEdges = rows * std::max(cols - 1, 0);
    // With 3 rows and 4 columns, rowEdges is 9: along(1, 2) is 5, down(0, 0) is 9 and the last
    // edge, down(1, 3), is 16.
    auto along = [&](OdInt32 r, OdInt32 c) { return r * (cols - 1) + c; };
    auto down = [&](OdInt32 r, OdInt32 c) { return rowEdges + r * cols + c; };
    face_ = -1;
    // Fewer than two rows or columns make no cells, and so no faces.
    for (OdInt32 r = 0; r + 1 < rows; ++r)
        for (OdInt32 c = 0; c + 1 < cols; ++c) {
            ++face_;
            const OdInt32 v00 = r * cols + c, v01 = v00 + 1, v10 = v00 + cols, v11 = v10 + 1;
            // Both triangles keep the cell's winding and share the diagonal from v00 to v11, whose
            // edge is -1 because the mesh has no such edge. They also share one face number.
            const OdInt32 a[3] = {v00, v01, v11}, ea[3] = {along(r, c), down(r, c + 1), -1};
            const OdInt32 b[3] = {v00, v11, v10}, eb[3] = {-1, along(r + 1, c), down(r, c)};
            for (const auto& [idx, edge] : {std::make_pair(a, ea), std::make_pair(b, eb)}) {
                OdGeVector3d n = (verts[idx[1]] - verts[idx[0]]).crossProduct(verts[idx[2]] - verts[idx[0]]);
                // A triangle without area keeps its zero normal and still goes out.
                if (!n.isZeroLength(OdGeTol(0, 0))) n.normalize(OdGeTol(0, 0));
                faceOut(3, idx, edge, &n);
            }
        }
    face_ = -1;
    setVertexData(0, nullptr, nullptr);
}

// ---- OdGiFastExtCalc ----

class OdGiFastExtCalc::Sink : public OdGiConveyorGeometry {
public:
    explicit Sink(OdGiConveyorContext& context) : context_(context) {}

    void add(const OdGePoint3d& p) {
        // One NaN or infinite coordinate would spoil the whole box, so such a point is left out.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) box_.addPoint(p);
    }
    void add(OdInt64 n, const OdGePoint3d* pts) {
        checkPoints(n, pts);
        for (OdInt64 i = 0; i < n; ++i) add(pts[i]);
    }
    // c + u cos t + v sin t for t in [t0, t1]: its ends and every axis's extreme inside.
    void arc(const OdGePoint3d& c, const OdGeVector3d& u, const OdGeVector3d& v, double t0, double t1) {
        auto at = [&](double t) { return c + u * std::cos(t) + v * std::sin(t); };
        add(at(t0));
        add(at(t1));
        const double uc[3] = {u.x, u.y, u.z}, vc[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            // Along one axis the curve is uc cos t + vc sin t, which peaks at this angle and is
            // lowest half a turn later. With u = (2,0,0) and v = (0,2,0), the peak in y is at
            // atan2(2, 0) = π/2.
            const double base = std::atan2(vc[i], uc[i]);
            // The inner remainder can be negative, so a turn is added and the remainder taken
            // again: with t0 = 0, -π/2 becomes 3π/2. Angles beyond t1 are off the arc and are not
            // added.
            for (double t : {base, base + M_PI}) {
                // Into [t0, t0 + 2π).
                t = t0 + std::fmod(std::fmod(t - t0, kTwoPi) + kTwoPi, kTwoPi);
                if (t <= t1) add(at(t));
            }
        }
    }
    void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*, OdInt32) override { add(n, pts); }
    void polygon(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override { add(n, pts); }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32, const OdInt32*, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        // The box takes the vertices without reading the face list, so a vertex that no face uses
        // counts as well.
        add(nv, verts);
    }
    void mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData*, const OdGiFaceData*,
              const OdGiVertexData*) override {
        add(OdInt64(rows) * cols, verts);
    }
    void circle(const OdGePoint3d& c, double r, const OdGeVector3d& normal, const OdGeVector3d*) override {
        const OdGeCircArc3d a(c, normal, normal.perpVector(), r);
        // The second axis lies a quarter turn ahead of the first in the circle's plane, as arc()
        // expects.
        arc(c, a.refVec() * r, a.normal().crossProduct(a.refVec()) * r, 0, kTwoPi);
    }
    void circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3, const OdGeVector3d*) override {
        OdGeCircArc3d a;
        a.set(p1, p2, p3);
        circle(a.center(), a.radius(), a.normal(), nullptr);
    }
    void circularArc(const OdGePoint3d& c, double r, const OdGeVector3d& normal, const OdGeVector3d& start,
                     double sweep, OdGiArcType type, const OdGeVector3d*) override {
        // As in the simplifier, a negative sweep reverses the normal, so the arc can run from
        // angle 0 at start up to the sweep's size.
        const OdGeCircArc3d a(c, sweep < 0 ? -normal : normal, start, r);
        arc(c, a.refVec() * r, a.normal().crossProduct(a.refVec()) * r, 0, std::min(std::fabs(sweep), kTwoPi));
        // A sector's outline passes through the centre, which may lie outside the arc's own box.
        if (type == kOdGiArcSector) add(c);
    }
    void circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3, OdGiArcType type,
                       const OdGeVector3d*) override {
        OdGeCircArc3d a;
        a.set(p1, p2, p3);
        const double r = a.radius();
        arc(a.center(), a.refVec() * r, a.normal().crossProduct(a.refVec()) * r, a.startAng(), a.endAng());
        if (type == kOdGiArcSector) add(a.center());
    }
    void ellipArc(const OdGeEllipArc3d& e, const OdGePoint3d* ends, OdGiArcType type, const OdGeVector3d*) override {
        arc(e.center(), e.majorAxis() * e.majorRadius(), e.minorAxis() * e.minorRadius(), e.startAng(), e.endAng());
        // The given ends are added to the computed ones rather than replacing them, so the box
        // holds both.
        if (ends) add(2, ends);
        if (type == kOdGiArcSector) add(e.center());
    }
    void nurbs(const OdGeNurbCurve3d& curve) override {
        OdArray<OdGePoint3d> pts;
        curve.getSamplePoints(context_.worldDeviation(kOdGiMaxDevForCurve, OdGePoint3d()), pts);
        add(pts.length(), pts.asArrayPtr());
    }
    void rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                     const OdGiRasterImage* image, const OdGePoint2d*, OdUInt32, bool, double, double,
                     double) override {
        // Here u and v are the steps of a single pixel: 200 pixels with u = (0.5, 0, 0) make a
        // side 100 long. The image must not be null.
        const OdGeVector3d w = u * double(image->pixelWidth()), h = v * double(image->pixelHeight());
        frame(origin, w, h);
    }
    void ownerDraw(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdRxObject*, bool,
                   bool) override {
        // An owner draw's u and v are already its whole sides.
        frame(origin, u, v);
    }
    // ext must point to two points, the opposite corners of the box to add.
    void setExtents(const OdGePoint3d* ext) override { add(2, ext); }
    // The four corners of a parallelogram, which are enough because its extremes lie at corners.
    void frame(const OdGePoint3d& o, const OdGeVector3d& u, const OdGeVector3d& v) {
        add(o);
        add(o + u);
        add(o + v);
        add(o + u + v);
    }

    OdGiConveyorContext& context_;
    OdGeExtents3d box_;
};

// The sink only stores a reference to the calculator, so it can be built before the rest of the
// constructor has run. The calculator owns it and passes out a plain pointer.
OdGiFastExtCalc::OdGiFastExtCalc() : sink_(std::make_unique<Sink>(*this)) {
    setRegenType(kOdGiForExtents);
    setOutput(sink_.get());
}
// Defined here, where Sink is a complete type, because destroying the unique_ptr needs one.
OdGiFastExtCalc::~OdGiFastExtCalc() = default;

const OdGeExtents3d& OdGiFastExtCalc::extents() const { return sink_->box_; }
void OdGiFastExtCalc::resetExtents() { sink_->box_ = OdGeExtents3d(); }

// Text is measured by its layout and not drawn.
void OdGiFastExtCalc::textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text,
                              OdInt32 length, bool raw) {
    const cadkit::TextLayout layout(style, giContext() ? giContext()->database() : nullptr);
    const cadkit::TextExtents e = layout.measure(text, length, raw);
    // Under a rotation any of the four corners can be the outermost one, so the minimum and
    // maximum alone would not do.
    for (double x : {e.min.x, e.max.x})
        for (double y : {e.min.y, e.max.y}) sink_->add(toWorld * OdGePoint3d(x, y, 0));
}

// ---- OdGiBitonalRasterTransformer ----

void OdGiBitonalRasterTransformer::setColors(OdColorRef foreground, OdColorRef background, bool transparent) {
    foreground_ = foreground;
    background_ = background;
    transparent_ = transparent;
}

// Without an original the image has no size, and scanLines() then leaves the buffer alone.
OdUInt32 OdGiBitonalRasterTransformer::pixelWidth() const { return original_ ? original_->pixelWidth() : 0; }
OdUInt32 OdGiBitonalRasterTransformer::pixelHeight() const { return original_ ? original_->pixelHeight() : 0; }

// The buffer must hold numLines * width * 4 bytes, as lines are packed without padding. A pixel
// with any non-zero value takes the foreground colour, the others the background.
void OdGiBitonalRasterTransformer::scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines) const {
    if (!original_ || !bytes) return;
    const OdUInt32 w = pixelWidth(), h = pixelHeight(), depth = original_->colorDepth();
    // Comparing with h - firstLine avoids a sum that could wrap. With 100 lines and firstLine 90,
    // ten lines pass and eleven are refused.
    if (firstLine >= h || numLines > h - firstLine) throw OdError(eInvalidInput, OD_T("scan lines outside the image"));
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)
        throw OdError(eInvalidInput, OD_T("image depth without a reading"));
    // Rounded up to whole bytes: ten pixels of one bit need (10 + 7) / 8 = 2.
    const std::uint64_t need = (std::uint64_t(w) * depth + 7) / 8;
    const std::uint64_t lineSize = original_->scanLineSize();
    if (lineSize < need) throw OdError(eInvalidInput, OD_T("image scan lines shorter than its width"));
    // Sized by the original's own line length, which may include padding beyond the bytes needed.
    std::vector<OdUInt8> line(lineSize);
    const OdUInt8 fg[4] = {OdUInt8(foreground_ >> 16), OdUInt8(foreground_ >> 8), OdUInt8(foreground_), 255};
    // Only the fourth byte differs in kind: a transparent background gets 0 there, while the
    // foreground stays at 255.
    const OdUInt8 bg[4] = {OdUInt8(background_ >> 16), OdUInt8(background_ >> 8), OdUInt8(background_),
                           OdUInt8(transparent_ ? 0 : 255)};
    for (OdUInt32 y = 0; y < numLines; ++y) {
        original_->scanLines(line.data(), firstLine + y, 1);
        OdUInt8* out = bytes + std::uint64_t(y) * w * 4;
        for (OdUInt32 x = 0; x < w; ++x, out += 4) {
            bool set;
            if (depth >= 24) {
                const OdUInt8* p = line.data() + std::uint64_t(x) * (depth / 8);
                // In 32-bit pixels the fourth byte is ignored, so it cannot turn a pixel into
                // foreground.
                set = p[0] || p[1] || p[2];
            } else {
                const std::uint64_t bit = std::uint64_t(x) * depth;
                // The first pixel sits in a byte's highest bits. At depth 4, x = 3 starts at bit
                // 12, which is byte 1 with a shift of 8 - 4 - 4 = 0, so the low half of that byte
                // is read.
                set = ((line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1)) != 0;
            }
            const OdUInt8* c = set ? fg : bg;
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[3];
        }
    }
}
