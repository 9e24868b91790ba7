/*
 * Turns a gradient-filled element into a coloured triangle mesh. The build function gathers the
 * element's boundary as points and index loops, raises a tolerance too fine for the boundary's
 * size, and passes the loops to a triangulator that splits triangles until their edges fit the
 * tolerance. Each resulting vertex is then mapped into a unit square and coloured there.
 * Triangulator and builder share the result arrays by reference, so indices in the face list refer
 * to positions in the vertex array. The byte limit must be set before the loops are passed in,
 * because it is tested while triangles arrive.
 */
#include "gradient_triangulator.h"

#include <algorithm>
#include <cmath>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "cells/cells.h"
#include "elements/element.h"
#include "elements/element_general.h"
#include "elements/geometry_helpers.h"
#include "elements/text_node.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/multiline.h"

namespace {

// Serves as a length (closing gap, tolerance), as an angle and as a vector tolerance, so changing
// it affects all of these tests.
constexpr double kTiny = 1e-10;
// Size over tolerance above this raises the tolerance.
constexpr double kMaxSizeRatio = 30.0;
// The share of a tolerance square an average split triangle covers.
constexpr double kTriangleAreaShare = 0.1083;

const CDGElementGeneral* generalOf(const OdDgElement* e) {
    return e ? dynamic_cast<const CDGElementGeneral*>(e->impl()) : nullptr;
}

}  // namespace

// ---- the triangulator ----

OdDgGradientTriangulator::OdDgGradientTriangulator(double tolerance, OdGePoint3dArray& vertices, OdIntArray& faceList,
                                                   const OdGeExtents3d& extents)
    : tolerance_(tolerance),
      vertices_(vertices),
      faceList_(faceList),
      context_(std::make_unique<OdGiBaseVectorizer>()) {
    // The simplifier gets a raw pointer; context_ keeps ownership, so the vectorizer lives as long
    // as this object.
    setDrawContext(context_.get());
    vertices_.clear();
    faceList_.clear();
    // Written as a negated comparison so that a NaN tolerance throws as well. The arrays are
    // already empty by then, so no earlier result survives the error.
    if (!(std::abs(tolerance) > kTiny)) throw OdError(eInvalidInput, OdString(u"gradient tolerance too close to 0"));
    // A reservation from the area only: an estimate that is not a number or beyond the most
    // triangles a result holds reserves no more than that.
    const OdGePoint3d& lo = extents.minPoint();
    const OdGePoint3d& hi = extents.maxPoint();
    // For a 10 by 10 area and tolerance 1 this gives 100 / 0.1083, about 923 triangles. A flat or
    // inverted area, or a NaN, ends as a reservation of none or few; the arrays still grow on
    // demand.
    double estimate = (hi.y - lo.y) * (hi.x - lo.x) / (tolerance * tolerance) / kTriangleAreaShare;
    if (!(estimate >= 0.0)) estimate = 0.0;
    const std::size_t n = std::size_t(std::min(estimate, double(kMaxTriangles)));
    workStack_.reserve(n);
    vertices_.reserve(int(3 * n));
    faceList_.reserve(int(3 * n));
}

OdDgGradientTriangulator::~OdDgGradientTriangulator() = default;

// Translates an index of the simplifier's vertex list into one of the result, copying the point on
// first use. The key is the index, not the position: two input vertices at the same place stay two
// result vertices. The map lasts across triangleOut calls, so neighbouring triangles share
// corners.
OdInt32 OdDgGradientTriangulator::outputVertex(OdInt32 input) {
    const auto found = vertexMap_.find(input);
    if (found != vertexMap_.end()) return found->second;
    const OdInt32 index = vertices_.length();
    vertices_.push_back(vertexDataList()[input]);
    vertexMap_.emplace(input, index);
    return index;
}

// Takes result indices, not the simplifier's. Sorting the pair makes edge (7, 3) and edge (3, 7)
// one key, so the triangles on both sides of an edge get the same midpoint and no gap opens
// between them.
OdInt32 OdDgGradientTriangulator::edgeMidpoint(OdInt32 a, OdInt32 b) {
    if (b < a) std::swap(a, b);
    const auto found = midpointMap_.find({a, b});
    if (found != midpointMap_.end()) return found->second;
    const OdInt32 index = vertices_.length();
    // These references may dangle once push_back grows the array; the midpoint is computed in full
    // before that call, and they must not be read after it.
    const OdGePoint3d& p = vertices_[a];
    const OdGePoint3d& q = vertices_[b];
    vertices_.push_back(OdGePoint3d((p.x + q.x) * 0.5, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5));
    midpointMap_.emplace(std::make_pair(a, b), index);
    return index;
}

// Compares an estimate with the limit, not measured memory. Colours and edge flags are counted
// although the builder allocates them only after triangulation, so the budget covers them in
// advance.
void OdDgGradientTriangulator::checkBytes() const {
    // Each vertex also takes a colour and a map node; each triangle a face entry, three edge
    // flags and, while split, a place on the work stack.
    constexpr std::uint64_t kPerVertex = sizeof(OdGePoint3d) + sizeof(OdCmEntityColor) + 48;
    constexpr std::uint64_t kPerTriangle = 4 * sizeof(OdInt32) + 3;
    // Widened to 64 bits before multiplying so the products don't overflow a 32-bit type.
    const std::uint64_t bytes = std::uint64_t(vertices_.length()) * kPerVertex +
                                std::uint64_t(triangles_) * kPerTriangle +
                                std::uint64_t(workStack_.size()) * sizeof(std::array<OdInt32, 3>);
    if (bytes > byteLimit_) throw OdError(eOutOfMemory, OdString(u"gradient fill past its memory budget"));
}

void OdDgGradientTriangulator::emit(const std::array<OdInt32, 3>& t) {
    faceList_.push_back(3);
    faceList_.push_back(t[0]);
    faceList_.push_back(t[1]);
    faceList_.push_back(t[2]);
    ++triangles_;
}

// Receives one triangle from the simplifier and bisects it at its longest edge until no edge
// exceeds the tolerance. An explicit stack replaces recursion, so depth costs heap rather than
// call stack. It is empty again when the call returns normally.
void OdDgGradientTriangulator::triangleOut(const OdInt32* vertexIndices, const OdGeVector3d*) {
    // A corner first seen as the third is numbered before one first seen as the second.
    const OdInt32 r2 = outputVertex(vertexIndices[2]);
    const OdInt32 r1 = outputVertex(vertexIndices[1]);
    const OdInt32 r0 = outputVertex(vertexIndices[0]);
    workStack_.push_back({r0, r1, r2});
    while (!workStack_.empty()) {
        // Tests the budget on every pass while the count is a multiple of 1024. That includes the
        // whole first run of splits, when nothing has been emitted and only the stack and vertices
        // grow.
        if ((triangles_ & 1023) == 0) checkBytes();
        const std::array<OdInt32, 3> t = workStack_.back();
        workStack_.pop_back();
        // Past the most triangles a result holds, what is left goes out unsplit: the fill stays
        // whole, only coarser.
        if (triangles_ + workStack_.size() >= kMaxTriangles) {
            truncated_ = true;
            emit(t);
            continue;
        }
        const double d01 = vertices_[t[0]].distanceTo(vertices_[t[1]]);
        const double d12 = vertices_[t[1]].distanceTo(vertices_[t[2]]);
        const double d02 = vertices_[t[0]].distanceTo(vertices_[t[2]]);
        // The three choices of (a, b, c) are rotations of t, so both halves keep the winding of
        // the original. On equal lengths the earlier edge wins.
        OdInt32 a = t[0], b = t[1], c = t[2];
        double longest = d01;
        if (d12 > longest) longest = d12, a = t[1], b = t[2], c = t[0];
        if (d02 > longest) longest = d02, a = t[2], b = t[0], c = t[1];
        // With sides d01 = 3, d12 = 4, d02 = 5 and tolerance 3, the side of 5 is split. One half
        // has sides 2.5, 2.5 and 3 and is emitted, as 3 is not above 3; the other still has the
        // side of 4 and is split again.
        if (longest > tolerance_) {
            const OdInt32 m = edgeMidpoint(a, b);
            workStack_.push_back({a, m, c});
            workStack_.push_back({m, b, c});
        } else {
            emit(t);
        }
    }
}

namespace dgn {

namespace {

// One loop of the points: appended, closed on its first point when the last lies away from it,
// every point grown into the extents.
void appendLoop(const OdGePoint3dArray& loop, OdGePoint3dArray& points, OdIntArray& faceList, OdGeExtents3d& extents) {
    const OdInt32 base = points.length();
    OdInt32 count = loop.length();
    for (const OdGePoint3d& p : loop) {
        points.push_back(p);
        extents.addPoint(p);
    }
    // The count goes in before it is known whether a closing index follows, and is corrected
    // below. Three distinct corners added after 10 points end as 4, 10, 11, 12, 10.
    faceList.push_back(count);
    for (OdInt32 i = 0; i < count; ++i) faceList.push_back(base + i);
    if (count > 0 && loop.last().distanceTo(loop.first()) > kTiny) {
        points.push_back(loop.first());
        extents.addPoint(loop.first());
        faceList.push_back(base);
        // The count now sits count + 2 entries from the end: itself, count indices and the closing
        // one.
        faceList[faceList.length() - 1 - (count + 1)] = count + 1;
    }
}

// Simple elements fill a local loop that is appended only at the end, so one that fails leaves
// points and faceList as they were. Cells recurse once per component.
bool collectAt(const OdDgGradientFillLinkage* gradient, const OdDgElement* element, const OdGiWorldDraw* context,
               OdGePoint3dArray& points, OdIntArray& faceList, OdGeExtents3d& extents, bool& is3d, int depth) {
    if (!element) return false;
    OdGePoint3dArray loop;
    switch (element->getElementType()) {
        case 6: {
            if (const auto* s = dynamic_cast<const OdDgShape2d*>(element)) {
                is3d = false;
                const OdUInt32 n = s->getVerticesCount();
                loop.reserve(int(n));
                for (OdUInt32 i = 0; i < n; ++i) {
                    const OdGePoint2d p = s->getVertexAt(i);
                    loop.push_back(OdGePoint3d(p.x, p.y, 0.0));
                }
            } else if (const auto* s = dynamic_cast<const OdDgShape3d*>(element)) {
                const OdUInt32 n = s->getVerticesCount();
                loop.reserve(int(n));
                for (OdUInt32 i = 0; i < n; ++i) loop.push_back(s->getVertexAt(i));
            } else {
                return false;
            }
            break;
        }
        case 14:
        case 27: {
            const CDGElementGeneral* g = generalOf(element);
            if (!g) return false;
            is3d = g->is3d();
            OdGePoint3d start;
            if (!getFirstDefiningPoint(element, start)) return false;
            // The allowed stroke deviation is asked for at a point of the element, which is why a
            // first point must be found before stroking.
            const double deviation = getDrawDeviation(context, kOdGiMaxDevForCurve, start);
            if (!strokeElement(element, loop, deviation)) return false;
            break;
        }
        case 15: {
            OdGePoint3d origin;
            if (const auto* e = dynamic_cast<const OdDgEllipse2d*>(element)) {
                is3d = false;
                origin = OdGePoint3d(e->getOrigin().x, e->getOrigin().y, 0.0);
            } else if (const auto* e = dynamic_cast<const OdDgEllipse3d*>(element)) {
                origin = e->getOrigin();
            } else {
                return false;
            }
            const double deviation = getDrawDeviation(context, kOdGiMaxDevForCurve, origin);
            // Unlike the other types, a failed stroke throws here instead of returning false, so
            // one such ellipse inside a cell ends the collection for the whole cell.
            if (!strokeElement(element, loop, deviation) || loop.isEmpty())
                throw OdError(eInvalidIndex, OdString(u"ellipse without stroke points"));
            break;
        }
        case 36: {
            const auto* ml = dynamic_cast<const OdDgMultiline*>(element);
            const CDGElementGeneral* g = generalOf(element);
            if (!ml || !g || ml->getPointCount() == 0) return false;
            is3d = g->is3d();
            MultilinePoint first;
            ml->getPoint(0, first);
            buildMultilineBandOutline(loop, element, getDrawDeviation(context, kOdGiMaxDevForCurve, first.point), 0, 0);
            if (loop.isEmpty()) return false;
            break;
        }
        case 2: {
            const auto* cell = dynamic_cast<const CDGComplexGeneral*>(element->impl());
            if (!cell) return false;
            if (depth >= kMaxComponentDepth) {
                cadkit::warning(OdString(u"gradient fill: cells nested deeper than 64 give no boundary"));
                return false;
            }
            OdInt32 before = points.length();
            for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone();
                 it->advance(true, true)) {
                // The smart pointer keeps the component open for the rest of this pass; graphic
                // only borrows from it.
                OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
                const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(c.get());
                if (!graphic) continue;
                OdGePoint3dArray p;
                OdIntArray f;
                // Each component collects into its own arrays, numbered from 0, while the extents
                // are shared. One without a boundary is skipped and the rest of the cell still
                // counts.
                if (!collectAt(gradient, graphic, context, p, f, extents, is3d, depth + 1)) continue;
                const OdInt32 shift = points.length();
                for (const OdGePoint3d& q : p) points.push_back(q);
                const OdInt32 firstCount = faceList.length();
                for (OdInt32 i = 0; i < f.length();) {
                    const OdInt32 count = f[i];
                    faceList.push_back(count);
                    // A negative count marks a hole, so its size is the absolute value; the sign
                    // is carried over and only the indices are shifted. With shift 5, the entries
                    // 4, 0, 1, 2, 0 become 4, 5, 6, 7, 5.
                    const OdInt32 n = count < 0 ? -count : count;
                    for (OdInt32 k = 1; k <= n && i + k < f.length(); ++k) faceList.push_back(f[i + k] + shift);
                    i += 1 + n;
                }
                if (graphic->getPropertiesBit15() && faceList.length() > firstCount)
                    faceList[firstCount] = -faceList[firstCount];
            }
            return points.length() > before;
        }
        default: return false;
    }
    if (loop.isEmpty()) return false;
    appendLoop(loop, points, faceList, extents);
    return true;
}

}  // namespace

// Appends to the arrays without clearing them. 3D shapes and ellipses leave is3d untouched, so the
// caller has to start it as true.
bool collectFillBoundary(const OdDgGradientFillLinkage* gradient, const OdDgElement* element,
                         const OdGiWorldDraw* context, OdGePoint3dArray& points, OdIntArray& faceList,
                         OdGeExtents3d& extents, bool& is3d) {
    return collectAt(gradient, element, context, points, faceList, extents, is3d, 0);
}

namespace {

// Maps boundary points into the fill's unit square.
class GradientSpace {
public:
    GradientSpace(const OdGePoint3dArray& points, const OdGeExtents3d& extents, const OdGeVector3d& normal, bool is3d,
                  bool uniform)
        : uniform_(uniform) {
        if (normal.isParallelTo(OdGeVector3d::kZAxis, OdGeTol(kTiny, kTiny))) {
            flat_ = true;
            // A half turn about the vertical axis through the square's middle, applied after
            // scaling: it mirrors x, so (0.2, 0.7) becomes (0.8, 0.7).
            if (is3d && normal.angleTo(OdGeVector3d::kZAxis) <= kTiny)
                turn_ = OdGeMatrix3d::rotation(M_PI, OdGeVector3d::kYAxis, OdGePoint3d(0.5, 0.5, 0.0));
            box_ = extents;
        } else {
            // Turn the plane flat: about x until the normal lies in the xz plane, then about y.
            const OdGePoint3d centre = extents.center();
            const double ny = normal.y, nz = normal.z;
            const double inYz = std::hypot(ny, nz);
            double a1 = inYz > kTiny ? std::atan2(-ny, nz) : 0.0;
            if (a1 < 0.0) a1 += 2 * M_PI;
            const double a2 = std::atan2(normal.x, inYz > kTiny ? inYz : 0.0);
            // The product of the two rotations carries the z axis onto the normal, so its inverse
            // brings the normal onto z. A normal along x gives a1 = 0 and a2 = 90 degrees.
            turn_ = (OdGeMatrix3d::rotation(a1, OdGeVector3d::kXAxis, centre) *
                     OdGeMatrix3d::rotation(a2, OdGeVector3d::kYAxis, centre))
                        .inverse(OdGeTol(0, 0));
            // The given extents belong to the unturned points, so the box has to be built anew,
            // after turn_ is set.
            for (const OdGePoint3d& p : points) box_.addPoint(turn_ * p);
        }
        const OdGePoint3d& lo = box_.minPoint();
        const OdGePoint3d& hi = box_.maxPoint();
        low_ = lo;
        sx_ = scaleOf(hi.x - lo.x);
        sy_ = scaleOf(hi.y - lo.y);
        if (uniform_) {
            // The scale of the longer side for both; a side of no length takes the other's.
            double s = std::min(sx_ > 0 ? sx_ : INFINITY, sy_ > 0 ? sy_ : INFINITY);
            if (!std::isfinite(s)) s = 1.0;
            s_ = s;
            const OdGePoint3d c = box_.center();
            // Places the corner so that the box centre maps to 0.5, 0.5. A 4 by 2 box has s =
            // 0.25: x covers 0 to 1 and y only 0.25 to 0.75.
            corner_ = OdGePoint3d(c.x - 0.5 / s, c.y - 0.5 / s, c.z);
        }
    }

    // A tilted plane is turned before scaling, in drawing coordinates; a flat one is turned after
    // it, in the unit square. turn_ therefore has a different meaning in each case.
    OdGePoint2d map(const OdGePoint3d& p) const {
        const OdGePoint3d q = flat_ ? p : turn_ * p;
        OdGePoint3d u = uniform_ ? OdGePoint3d(s_ * (q.x - corner_.x), s_ * (q.y - corner_.y), q.z - corner_.z)
                                 : OdGePoint3d(sx_ * (q.x - low_.x), sy_ * (q.y - low_.y), q.z - low_.z);
        if (flat_) u = turn_ * u;
        return OdGePoint2d(u.x, u.y);
    }

private:
    // 1 / length, 0 for a side without length (its points all map to the low edge).
    static double scaleOf(double length) {
        const double s = 1.0 / length;
        return length > 0.0 && std::isfinite(s) ? s : 0.0;
    }

    bool uniform_ = false, flat_ = false;
    OdGeMatrix3d turn_;
    OdGeExtents3d box_;
    OdGePoint3d low_, corner_;
    double sx_ = 0.0, sy_ = 0.0, s_ = 1.0;
};

}  // namespace

bool buildGradientFillShell(const OdDgGradientFillLinkage* gradient, const OdDgElement* element,
                            const OdGiWorldDraw* context, double& tolerance, double previousTolerance,
                            OdGePoint3dArray& vertices, OdIntArray& faceList, OdUInt8Array& edgeFlags,
                            OdCmEntityColorArray& vertexColors, bool& toleranceRaised, bool previousValid) {
    OdGePoint3dArray points;
    OdIntArray loops;
    OdGeExtents3d extents;
    bool is3d = true;
    if (!collectFillBoundary(gradient, element, context, points, loops, extents, is3d)) return false;
    if (points.length() > kMaxGradientBoundaryVertices) {
        cadkit::warning(OdString(u"gradient fill boundary of more than 20000 vertices: not drawn"));
        return false;
    }

    // The result holds at least the boundary's vertices: a drawing whose fills used up their
    // budget refuses the next one before the simplifier spends its time on it.
    if (gradientBytesLeft() < std::uint64_t(points.length()) * (sizeof(OdGePoint3d) + sizeof(OdCmEntityColor)))
        throw OdError(eOutOfMemory, OdString(u"gradient fill past its memory budget"));

    const OdGeVector3d side = extents.maxPoint() - extents.minPoint();
    const double size = std::max({side.x, side.y, side.z});
    // Compared as doubles; a tolerance that is negative, not a number or infinite is raised too,
    // so that what reaches the triangulator is finite.
    if (tolerance != 0.0) {
        const double ratio = size / tolerance;
        if (!std::isfinite(tolerance) || !(ratio <= kMaxSizeRatio) || ratio < 0.0) {
            toleranceRaised = true;
            // With size 90 and tolerance 1 the ratio is 90, so the tolerance becomes 3.
            tolerance = size / kMaxSizeRatio;
            // Has to come before the arrays are cleared, since they hold the result being kept. A
            // previous tolerance of 2 is fine enough for a new one of 3; one of 5 means
            // rebuilding. A tolerance that was not raised always rebuilds.
            if (previousValid && !(tolerance < previousTolerance)) return true;
        }
    }

    vertices.clear();
    faceList.clear();
    edgeFlags.clear();
    vertexColors.clear();

    // Fewer than three points define no plane, so z stands in as the normal.
    OdGeVector3d normal = OdGeVector3d::kZAxis;
    if (points.length() > 2) normal = computePlaneNormal(points, true);

    {
        // The block ends the triangulator's life, and with it the maps and work stack, before
        // flags and colours are allocated.
        OdDgGradientTriangulator triangulator(tolerance, vertices, faceList, extents);
        triangulator.setByteLimit(gradientBytesLeft());
        triangulator.shell(points.length(), points.getPtr(), loops.length(), loops.getPtr());
    }

    // Each triangle takes four entries: the count 3 and its three indices.
    const OdInt32 triangles = faceList.length() / 4;
    edgeFlags.resize(3 * triangles, OdUInt8(0));

    // Without a gradient every vertex is white, so the colour array still matches the vertex array
    // in length.
    if (!gradient) {
        vertexColors.resize(vertices.length(), OdCmEntityColor(255, 255, 255));
        return true;
    }
    const OdUInt16 mode = gradient->getGradientMode();
    // These modes scale both axes alike, so the pattern isn't stretched along the longer side of
    // the box.
    const bool uniform = mode == gradientmode::kSpherical || mode == gradientmode::kCurvedAlt;
    const GradientSpace space(points, extents, normal, is3d, uniform);
    const GradientEvaluator evaluate(*gradient);
    vertexColors.reserve(vertices.length());
    // Colours follow vertex order, so one index serves both arrays. The loop needs the final
    // vertex list, midpoints included.
    for (const OdGePoint3d& v : vertices) vertexColors.push_back(evaluate.colorAt(space.map(v)));
    return true;
}

}  // namespace dgn
