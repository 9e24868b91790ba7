#pragma once
// Polygon booleans and triangulation in the plane.
//
// A region is a list of closed contours, each flagged outer or hole: the region is what the outer
// contours cover, less what the holes cover (a hole outside every outer contour takes nothing).
// Contours need no particular orientation and need not repeat their first point.
//
// Booleans run on an integer grid: every coordinate is multiplied by a power of two chosen so that
// the largest magnitude of the operation (or of the extents given with setExtents) lies below
// 2^44, and the results are divided back. The grid step (tolerance()) is therefore about 6e-14 of
// the largest magnitude. Coordinates that are not finite, beyond kMaxCoordinate, or outside what
// fixed extents hold, are refused with OdError(eInvalidInput), never wrapped.

#include <array>
#include <vector>

#include "cadkit/ge_basic.h"

namespace cadkit::ge {

struct Contour {
    std::vector<OdGePoint2d> points;
    bool hole = false;
};
typedef std::vector<Contour> Contours;

// Magnitudes beyond this are refused by the booleans and the triangulation.
inline constexpr double kMaxCoordinate = 1e15;

class PolygonClipper {
public:
    // log2 of the grid's reach: the largest magnitude maps below 2^kGridBits.
    static constexpr int kGridBits = 44;

    // Fixes the grid to the box, so that several operations share one tolerance. Without it each
    // operation chooses its grid from its own inputs. An invalid box clears it.
    void setExtents(const OdGeExtents2d& box);

    // Outer contours anticlockwise, holes clockwise, each hole after the outer contour holding it.
    Contours intersection(const Contours& a, const Contours& b) const;
    Contours difference(const Contours& a, const Contours& b) const;
    Contours exclusiveOr(const Contours& a, const Contours& b) const;
    // The region of `a` as simple contours (self-crossings resolved with the non-zero rule).
    Contours simplified(const Contours& a) const;

    // The grid step of the last operation (of the fixed extents once set): results are exact to
    // half of it.
    double tolerance() const { return 1.0 / scale_; }
    double scale() const { return scale_; }

    // The grid scale for a largest magnitude: a power of two.
    static double scaleFor(double maxMagnitude);

private:
    enum class Op { intersection, difference, exclusiveOr, simplify };
    Contours run(Op op, const Contours& a, const Contours& b) const;
    // On the grid already chosen.
    Contours clip(Op op, const Contours& a, const Contours& b, double reach) const;

    bool fixed_ = false;
    double fixedMagnitude_ = 0;
    mutable double scale_ = 1;
};

// Signed area of a closed ring (anticlockwise positive).
double signedArea(const std::vector<OdGePoint2d>& ring);
// Area of a region (outer areas less hole areas, each taken unsigned).
double regionArea(const Contours& region);

struct Triangulation {
    // The input's points, contour after contour in the order given, then any point added where a
    // self-crossing input had to be resolved first.
    std::vector<OdGePoint2d> points;
    // Anticlockwise triangles as indices into points.
    std::vector<std::array<OdInt32, 3>> triangles;
    // False when the input was not simple and was resolved first (the triangles then use added
    // points only).
    bool indicesPreserved = true;
};

// Ear clipping after every hole is bridged into the outer contour that holds it. Degenerate
// contours (fewer than three distinct points, no area) give no triangles. OdError(eInvalidInput)
// for a coordinate that is not finite or beyond kMaxCoordinate, or an input whose clipping would
// take unbounded work.
Triangulation triangulate(const Contours& region);

// The triangles as strips: each strip's vertices v0 v1 v2 v3 … give triangles (v0,v1,v2),
// (v1,v2,v3), … (every second one reversed so that all stay anticlockwise).
std::vector<std::vector<OdInt32>> triangleStrips(const Triangulation& triangulation);

}  // namespace cadkit::ge
