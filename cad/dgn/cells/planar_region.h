#pragma once
// Planar regions: a closed element (a shape, complex shape, ellipse, or a cell of such elements
// holding a solid and its holes) turned into polygons that lie in one plane, with the holes
// bridged into the outer polygon on request so that the region is a single polygon.
//
// The plane's frame W has its origin at the region's origin, its x direction normal × x axis,
// its y direction the x axis and its z direction the reversed normal; points in plane
// coordinates are points mapped by the inverse of W.
//
// Elements are stroked as the geometry area strokes them (lines, vertex lists, ellipses, arcs,
// chains, B-spline curves); a multiline gives the band outline between its outermost profiles. A
// kind it does not stroke adds no polygon, and curves that do not build say so in a warning. Cells nested deeper
// than 64 levels, or holding themselves, add nothing below that point, with a warning.

#include <vector>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"

class OdDgElement;
typedef OdArray<OdGePoint3d> OdGePoint3dArray;

class PlanarRegionBuilder {
public:
    struct Polygon {
        OdGePoint3dArray points;
        OdUInt8 flag = 0;
        OdInt32 index = -1;
    };
    typedef OdArray<Polygon> PolygonArray;

    // Finds the plane of the closed element and builds its polygons in plane coordinates. The
    // origin is the first point collected; the normal comes from the largest cross product of
    // (origin - far point) with (origin - p) over the points p. OdError 5 when nothing is
    // collected, when a point is not a finite number, or when the first polygon's points lie on
    // one line with the far point; then the errors of setFromElementInPlane.
    void setFromElement(const OdDgElement* element, double tolerance);
    // Builds the polygons of the closed element in the given plane. OdError 63 for an element
    // that bounds no closed area, or a zero normal or x axis; 5 when the two are not
    // perpendicular within a cosine of 0.01 (either sign), when either is not finite, or when a
    // collected point is not a finite number.
    void setFromElementInPlane(const OdDgElement* element, double tolerance, const OdGePoint3d& origin,
                               const OdGeVector3d& normal, const OdGeVector3d& xAxis, bool option1, bool option2);
    // Appends the element's outline polygons (in world coordinates); a polygon of fewer than
    // three points is dropped. A cell's components are collected in turn; OdError 63 for a cell
    // without a cell implementation or a component that is no graphics element.
    void collectElement(const OdDgElement* element, double tolerance, bool option1, bool option2);

    // Joins every polygon after the first into the first: each hole is spliced in at the outer
    // vertex nearest to its first point, starting from its own vertex nearest to that one, and
    // walked all the way round back to it. With more than two polygons an outer polygon of
    // fewer than 20 points is densified first. Empty holes add nothing; with an empty outer
    // polygon nothing changes.
    void mergeHoles();
    // Adds the points at one and two thirds of every edge of the first polygon that is longer
    // than a twentieth of its perimeter.
    void densifyOuter();
    // Maps every point into plane coordinates and gives them all their mean z; the extents
    // become the box of the flattened points (empty without points).
    void projectToPlane();

    // ---- the polygons ----
    void clear() { polygons_.clear(); }
    void addPolygon(const OdGePoint3dArray& points);
    // The new entry (index -1), valid until the polygons change.
    Polygon& appendEmptyPolygon();
    int count() const { return polygons_.length(); }
    // OdError 28 for an index outside the polygons.
    Polygon& at(int index) { return polygons_.at(index); }
    const Polygon& at(int index) const { return polygons_.at(index); }
    Polygon& operator[](int index) { return polygons_.at(index); }
    const Polygon& operator[](int index) const { return polygons_.at(index); }
    // An index equal to the count appends; a larger one (or a negative one) is OdError 28.
    void insertAt(int index, const Polygon& polygon);
    // OdError 28 for an index outside the polygons.
    void removeAt(int index);
    const PolygonArray& polygons() const { return polygons_; }

    // ---- the plane ----
    const OdGeVector3d& normal() const { return normal_; }
    const OdGeVector3d& xAxis() const { return xAxis_; }
    const OdGePoint3d& origin() const { return origin_; }
    const OdGeExtents3d& extents() const { return extents_; }
    // W, the plane's frame in world coordinates.
    OdGeMatrix3d planeToWorld() const;

private:
    // `path` holds the cells being walked, outermost first.
    void collectAt(const OdDgElement* element, double tolerance, bool option1, bool option2,
                   std::vector<const void*>& path);

    PolygonArray polygons_;
    OdGeVector3d normal_{0, 0, 1};
    OdGeVector3d xAxis_{1, 0, 0};
    OdGePoint3d origin_;
    OdGeExtents3d extents_;
};
