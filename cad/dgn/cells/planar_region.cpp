/*
 * Strokes an element, or the components of a cell, into polygons, flattens them into one plane and
 * can splice the later polygons into the first. Collecting fills the shared polygon array in world
 * coordinates, and the projection then overwrites those same points with plane coordinates. When
 * no plane is given, a first collection serves only to derive one; the array is then cleared and
 * collected again for the given-plane path. Merging comes last and takes polygon 0 as the outer
 * one by position alone, so the order of collection decides which outline receives the holes.
 */
#include "cells/planar_region.h"

#include <algorithm>
#include <cmath>

#include "cadkit/path_policy.h"
#include "cells/cells.h"
#include "geometry/arcs.h"
#include "geometry/multiline.h"

namespace {

constexpr double kTolerance = 1e-10;

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const OdGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point that is not a finite number would make the plane, the projection and the bridges
// meaningless; the region is refused instead.
void requireFinite(const PlanarRegionBuilder::PolygonArray& polygons) {
    for (const PlanarRegionBuilder::Polygon& polygon : polygons)
        for (const OdGePoint3d& p : polygon.points)
            if (!finite(p)) throw OdError(eInvalidInput, OdString(u"a region point is not a finite number"));
}

OdGeVector3d normalised(OdGeVector3d v) { return v.normalize(OdGeTol(kTolerance, kTolerance)); }

}  // namespace

OdGeMatrix3d PlanarRegionBuilder::planeToWorld() const {
    OdGeMatrix3d w;
    // For perpendicular unit axes this frame is right-handed: (normal × x axis) × x axis is the
    // reversed normal. With normal (0, 0, 1) and x axis (1, 0, 0) its axes are (0, 1, 0), (1, 0,
    // 0) and (0, 0, -1).
    w.setCoordSystem(origin_, normal_.crossProduct(xAxis_), xAxis_, -normal_);
    return w;
}

void PlanarRegionBuilder::addPolygon(const OdGePoint3dArray& points) {
    Polygon polygon;
    polygon.points = points;
    polygons_.append(polygon);
}

PlanarRegionBuilder::Polygon& PlanarRegionBuilder::appendEmptyPolygon() {
    polygons_.append(Polygon());
    return polygons_.at(polygons_.length() - 1);
}

void PlanarRegionBuilder::insertAt(int index, const Polygon& polygon) {
    if (index < 0 || index > polygons_.length()) throw OdError(eInvalidIndex);
    polygons_.insertAt(index, polygon);
}

void PlanarRegionBuilder::removeAt(int index) {
    if (index < 0 || index >= polygons_.length()) throw OdError_InvalidIndex();
    polygons_.removeAt(index);
}

// ---- collecting ----

void PlanarRegionBuilder::collectElement(const OdDgElement* element, double tolerance, bool option1, bool option2) {
    std::vector<const void*> path;
    collectAt(element, tolerance, option1, option2, path);
}

void PlanarRegionBuilder::collectAt(const OdDgElement* element, double tolerance, bool option1, bool option2,
                                    std::vector<const void*>& path) {
    if (!element) return;
    const OdUInt32 type = element->getElementType();
    if (type == 2) {
        const auto* cell = dynamic_cast<const ECell*>(element->impl());
        if (!cell) throw OdError(eNotThatKindOfClass);
        // The step lives until the component loop has ended, and the same path goes down with each
        // recursive call, so the cell counts as being walked while its contents are collected.
        const dgn::CellPathStep step(path, element);
        if (step.entry() == dgn::CellPathStep::kTooDeep) {
            cadkit::warning(OdString(u"cells nested deeper than 64: the region leaves the deeper ones out"));
            // Returning instead of throwing lets the walk go on with the remaining components of
            // the enclosing cell.
            return;
        }
        if (step.entry() == dgn::CellPathStep::kRepeated) {
            cadkit::warning(OdString(u"a cell holds itself: the region leaves the repeat out"));
            return;
        }
        for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone();
             it->advance(true, true)) {
            const OdDgElementPtr component = it->currentId().openElement(OdDg::kForRead);
            if (!component) continue;
            if (!component->isKindOf(OdDgGraphicsElement::desc())) throw OdError(eNotThatKindOfClass);
            collectAt(component.get(), tolerance, false, false, path);
        }
        return;
    }
    // A multiline gives the band outline of all its profiles; the closed kinds the geometry area
    // does not stroke (curves that do not build) say so, as the region loses them.
    (void)option1, (void)option2;
    // The reference stays valid because nothing below appends another polygon until the outline is
    // filled.
    Polygon& polygon = appendEmptyPolygon();
    bool stroked = false;
    if (type == 36) {
        dgn::buildMultilineBandOutline(polygon.points, element, tolerance, 0, 0);
        stroked = true;
    } else {
        stroked = dgn::strokeElement(element, polygon.points, tolerance);
    }
    if (!stroked && type == 27)
        cadkit::warning(OdString(u"a B-spline curve gives no outline: the region leaves it out"));
    // This also takes away the entry of an element that gave no points at all, so polygons
    // collected here have at least three points.
    if (polygons_.last().points.length() < 3) polygons_.removeLast();
}

// ---- the plane ----

void PlanarRegionBuilder::setFromElement(const OdDgElement* element, double tolerance) {
    clear();
    // This pass only supplies world points for finding the plane; setFromElementInPlane() clears
    // them and collects again.
    collectElement(element, tolerance, false, false);
    if (polygons_.isEmpty()) throw OdError(eInvalidInput, OdString(u"the element gives no polygon"));
    requireFinite(polygons_);
    // Both indexes exist: the array is not empty, and collecting drops outlines of fewer than
    // three points.
    const OdGePoint3d origin = polygons_[0].points[0];
    OdGePoint3d far = origin;
    double farthest = 0;
    for (const Polygon& polygon : polygons_)
        for (const OdGePoint3d& p : polygon.points) {
            const double d = origin.distanceTo(p);
            if (d > farthest) farthest = d, far = p;
        }
    const OdGeVector3d a = origin - far;
    OdGeVector3d best;
    double longest = 0;
    for (const Polygon& polygon : polygons_) {
        for (const OdGePoint3d& p : polygon.points) {
            // With a fixed, the length of the product grows with the distance of p from the line
            // through origin and far, so the longest one gives the steadiest normal. For (0,0),
            // (4,0), (4,3), (0,3) the far point is (4,3) and a is (-4,-3); (4,0) gives z -12 and
            // (0,3) gives 12, which is not longer, so the normal is -z.
            const OdGeVector3d c = a.crossProduct(origin - p);
            const double l = c.length();
            if (l > longest) longest = l, best = c;
        }
        // Tested after each polygon, but best never gets shorter, so only the first polygon can
        // fail here.
        if (best.isZeroLength(OdGeTol(kTolerance, kTolerance)))
            throw OdError(eInvalidInput, OdString(u"the region's points lie on one line"));
    }
    const OdGeVector3d normal = normalised(best);
    // (y, -x, 0) is perpendicular to the normal and horizontal in the world: normal (0.6, 0, 0.8)
    // gives (0, -1, 0). A normal along z would make that vector zero, so world x is taken instead.
    const OdGeVector3d x =
        normal.x != 0 || normal.y != 0 ? normalised(OdGeVector3d(normal.y, -normal.x, 0)) : OdGeVector3d(1, 0, 0);
    setFromElementInPlane(element, tolerance, origin, normal, x, false, false);
}

void PlanarRegionBuilder::setFromElementInPlane(const OdDgElement* element, double tolerance, const OdGePoint3d& origin,
                                                const OdGeVector3d& normal, const OdGeVector3d& xAxis, bool option1,
                                                bool option2) {
    const bool multiline = element && element->getElementType() == 36;
    if (!dgn::isClosedRegion(element, false, multiline))
        throw OdError(eNotThatKindOfClass, OdString(u"the element bounds no closed area"));
    // This must precede the tests below: comparisons with a NaN are false, so such an axis would
    // pass both the zero test and the perpendicular test.
    if (!finite(normal) || !finite(xAxis) || !finite(origin))
        throw OdError(eInvalidInput, OdString(u"the region's plane is not a finite number"));
    const double ln = normal.length(), lx = xAxis.length();
    if (ln == 0 || lx == 0) throw OdError(eNotThatKindOfClass, OdString(u"the region's plane has a zero axis"));
    // Perpendicular within a cosine of 0.01 either way: an x axis leaning back is as far off as
    // one leaning forward.
    if (std::fabs(normal.dotProduct(xAxis) / (ln * lx)) > 0.01)
        throw OdError(eInvalidInput, OdString(u"the region's normal and x axis are not perpendicular"));
    // The checks above come before the clearing, so a call they refuse leaves the polygons as they
    // were.
    clear();
    collectElement(element, tolerance, option1, option2);
    requireFinite(polygons_);
    // The three plane fields must be set before projectToPlane(), which builds its matrix from
    // them.
    normal_ = normalised(normal);
    xAxis_ = normalised(xAxis);
    origin_ = origin;
    projectToPlane();
}

void PlanarRegionBuilder::projectToPlane() {
    // The points are replaced in place, so a second call would map plane coordinates as if they
    // were world ones.
    const OdGeMatrix3d toPlane = planeToWorld().inverse();
    double sum = 0;
    long long points = 0;
    for (Polygon& polygon : polygons_)
        for (OdGePoint3d& p : polygon.points) {
            p = toPlane * p;
            // Two passes are needed because the mean is known only after the last point. A
            // repeated closing point counts twice: depths 0, 0, 2, 2, 0 give 0.8.
            sum += p.z;
            ++points;
        }
    extents_ = OdGeExtents3d();
    if (!points) return;
    const double z = sum / static_cast<double>(points);
    for (Polygon& polygon : polygons_)
        for (OdGePoint3d& p : polygon.points) {
            p.z = z;
            extents_.addPoint(p);
        }
}

// ---- bridging the holes ----

void PlanarRegionBuilder::densifyOuter() {
    if (polygons_.isEmpty()) return;
    const OdGePoint3dArray& points = polygons_[0].points;
    const int n = points.length();
    if (n == 0) return;
    double perimeter = 0;
    // Only consecutive points form edges; a ring that does not repeat its first point has its
    // closing edge neither measured nor divided.
    for (int i = 0; i + 1 < n; ++i) perimeter += points[i].distanceTo(points[i + 1]);
    const double limit = perimeter / 20;
    OdGePoint3dArray out;
    out.reserve(n);
    for (int i = 0; i + 1 < n; ++i) {
        const OdGePoint3d &p = points[i], &q = points[i + 1];
        out.append(p);
        // A closed 100 × 5 rectangle has perimeter 210 and limit 10.5: its two long edges gain two
        // points each, its short ones none, so 5 points become 9.
        if (p.distanceTo(q) > limit) {
            const OdGeVector3d step = (q - p) / 3.0;
            out.append(p + step);
            out.append(p + step * 2.0);
        }
    }
    out.append(points[n - 1]);
    polygons_[0].points = out;
}

void PlanarRegionBuilder::mergeHoles() {
    if (polygons_.length() < 2) return;
    // Densifying has to come before the copy of the outer points below, as the bridge indexes
    // refer to that copy.
    if (polygons_.length() > 2 && polygons_[0].points.length() < 20) densifyOuter();
    const OdGePoint3dArray outer = polygons_[0].points;
    const int outerCount = outer.length();
    if (outerCount == 0) return;
    struct Bridge {
        int i, j, k;
    };
    std::vector<Bridge> bridges;
    bridges.reserve(polygons_.length() - 1);
    for (int k = 1; k < polygons_.length(); ++k) {
        const OdGePoint3dArray& hole = polygons_[k].points;
        // An empty hole has no first point to measure from; it gets no bridge but is still removed
        // at the end.
        if (hole.isEmpty()) continue;
        int i = 0;
        double nearest = outer[0].distanceTo(hole[0]);
        for (int o = 1; o < outerCount; ++o) {
            const double d = outer[o].distanceTo(hole[0]);
            if (d < nearest) nearest = d, i = o;
        }
        int j = 0;
        for (int h = 1; h < hole.length(); ++h) {
            // nearest still holds the distance from outer[i] to hole[0], which matches j = 0. For
            // the square 0..10 and the hole (6,6), (6,8), (8,8), (8,6), the first search picks
            // (10,10) and this one (8,8), so j is 2. Ties keep the lower index, so the repeated
            // end of a closed hole never wins over index 0.
            const double d = outer[i].distanceTo(hole[h]);
            if (d < nearest) nearest = d, j = h;
        }
        bridges.push_back({i, j, k});
    }
    // Ordered by outer vertex with an exchange sort (its order among holes at one vertex is the
    // one regions were always built with; 10^4 holes take well under a second).
    for (std::size_t f = 0; f + 1 < bridges.size(); ++f)
        for (std::size_t g = f + 1; g < bridges.size(); ++g)
            if (bridges[g].i < bridges[f].i) std::swap(bridges[f], bridges[g]);

    OdGePoint3dArray merged;
    // r moves forward once through all the bridges, which works only because they are sorted by
    // outer vertex.
    std::size_t r = 0;
    for (int o = 0; o < outerCount; ++o) {
        for (; r < bridges.size() && bridges[r].i == o; ++r) {
            // The outer vertex is added before each hole and once more after the last, so the
            // outline travels each bridge out and back. A 5-point outer ring with one closed
            // 5-point hole gives 5 + 1 + 5 = 11 points.
            merged.append(outer[o]);
            const OdGePoint3dArray& hole = polygons_[bridges[r].k].points;
            const int n = hole.length();
            // A closed hole repeats its first point at the end, so the walk skips index 0 when
            // it wraps; an open one wraps to 0 and comes back to its starting vertex, so that no
            // vertex is lost and the bridge closes.
            const bool closed = n > 1 && hole[0].isEqualTo(hole[n - 1]);
            const int wrapTo = closed ? 1 : 0;
            // Starting at j = 2, a closed hole of 5 points is walked 2, 3, 4, 1, 2 and an open one
            // of 4 points 2, 3, 0, 1, 2: both visit four vertices and return to the start.
            const int steps = closed ? n : n + 1;
            int at = bridges[r].j;
            for (int s = 0; s < steps; ++s) {
                merged.append(hole[at]);
                if (++at >= n) at = wrapTo;
            }
        }
        merged.append(outer[o]);
    }
    // The holes go only now, since the loop above still read their points. Polygon 0 keeps its
    // flag and index; only its points are replaced.
    polygons_.removeSubArray(1, polygons_.length() - 1);
    polygons_[0].points = merged;
}
