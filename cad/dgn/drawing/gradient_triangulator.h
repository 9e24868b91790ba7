#pragma once
// The shell a gradient-filled element draws as: its boundary loops (shapes, complex shapes,
// ellipses, B-spline curves and cells of them, holes as negative loops), triangulated by the
// kit's simplifier and split until no edge is longer than a tolerance, every vertex coloured by
// the gradient at its place in the fill's unit square.
//
//   double tolerance = ..., previous = cache.tolerance;
//   bool raised = false;
//   if (dgn::buildGradientFillShell(gradient, element, draw, tolerance, previous, cache.vertices,
//                                   cache.faces, cache.edges, cache.colors, raised, cache.valid))
//       ... draw cache.vertices / cache.faces with cache.colors as vertex colours ...

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cadkit/array.h"
#include "cadkit/db_overrules.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"
#include "cadkit/gi_vectorizer.h"
#include "gradient_color.h"

class OdDgElement;
class OdDgGradientFillLinkage;
class OdGiWorldDraw;

typedef OdArray<OdUInt8> OdUInt8Array;
typedef OdArray<OdCmEntityColor> OdCmEntityColorArray;

// Splits the simplifier's triangles, depth first through a work stack, until no edge is longer
// than the tolerance; vertices and edge midpoints are shared through two ordered maps, so each
// occurs once in the result. The result face list holds 3 and three indices per triangle.
class OdDgGradientTriangulator : public OdGiGeometrySimplifier {
public:
    // Empties the result arrays and reserves them from the area of the extents. OdError 5 for a
    // tolerance within 1e-10 of 0 (or not a number).
    OdDgGradientTriangulator(double tolerance, OdGePoint3dArray& vertices, OdIntArray& faceList,
                             const OdGeExtents3d& extents);
    ~OdDgGradientTriangulator() override;
    OdDgGradientTriangulator(const OdDgGradientTriangulator&) = delete;
    OdDgGradientTriangulator& operator=(const OdDgGradientTriangulator&) = delete;

    void triangleOut(const OdInt32* vertexIndices, const OdGeVector3d* normal) override;

    double tolerance() const { return tolerance_; }
    // True once the result reached kMaxTriangles and later triangles were kept unsplit.
    bool truncated() const { return truncated_; }

    // The most triangles a result holds before splitting stops.
    static constexpr std::size_t kMaxTriangles = 1u << 20;

    // The most bytes the result and its bookkeeping may reach; past them the triangulation
    // stops with OdError(eOutOfMemory) before it grows further.
    void setByteLimit(std::uint64_t bytes) { byteLimit_ = bytes; }

private:
    OdInt32 outputVertex(OdInt32 input);
    OdInt32 edgeMidpoint(OdInt32 a, OdInt32 b);
    void emit(const std::array<OdInt32, 3>& t);

    double tolerance_;
    OdGePoint3dArray& vertices_;
    OdIntArray& faceList_;
    std::map<OdInt32, OdInt32> vertexMap_;
    std::map<std::pair<OdInt32, OdInt32>, OdInt32> midpointMap_;
    std::vector<std::array<OdInt32, 3>> workStack_;
    std::size_t triangles_ = 0;
    bool truncated_ = false;
    std::uint64_t byteLimit_ = ~std::uint64_t(0);
    void checkBytes() const;
    std::unique_ptr<OdGiBaseVectorizer> context_;
};

namespace dgn {

// The most boundary vertices a gradient fill triangulates; a larger boundary is skipped with a
// warning (the triangulation's cost grows with the square of the count).
constexpr OdInt32 kMaxGradientBoundaryVertices = 20000;

// The loops of a filled element (shapes, complex shapes, ellipses, B-spline curves and cells of
// them) appended to `points` and `faceList` in the kit's shell convention, each loop closed on its
// first point, a hole component's first loop counted negative; every point grows `extents`, and a
// 2D element clears `is3d`. False (and nothing kept) for another type, a complex shape or curve
// without a start point or stroke points, or a cell that gives no point. OdError 28 for an
// ellipse without stroke points.
bool collectFillBoundary(const OdDgGradientFillLinkage* gradient, const OdDgElement* element,
                         const OdGiWorldDraw* context, OdGePoint3dArray& points, OdIntArray& faceList,
                         OdGeExtents3d& extents, bool& is3d);

// The gradient shell of the element into the four result arrays. `tolerance` is the longest
// edge a triangle keeps; when the boundary's size over it exceeds 30 (or it is negative or not
// finite) it becomes size / 30 and `toleranceRaised` is set, and a valid previous result built
// at a tolerance not above the new one is kept as it stands. False, arrays untouched, when the
// element has no fill boundary or a boundary beyond kMaxGradientBoundaryVertices. OdError 5 for
// a tolerance within 1e-10 of 0 and for a boundary the kit cannot triangulate (a vertex that is
// not finite, a hole before any face), the arrays then emptied.
bool buildGradientFillShell(const OdDgGradientFillLinkage* gradient, const OdDgElement* element,
                            const OdGiWorldDraw* context, double& tolerance, double previousTolerance,
                            OdGePoint3dArray& vertices, OdIntArray& faceList, OdUInt8Array& edgeFlags,
                            OdCmEntityColorArray& vertexColors, bool& toleranceRaised, bool previousValid);

}  // namespace dgn
