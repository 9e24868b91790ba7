#pragma once
// B-spline surfaces: a surface header (type 24) whose components are its pole rows (type 21, 3D,
// one per row of the grid), its weight rows (28, one per pole row when rational), one knot
// component (26: the U knots, then the V knots) and its trimming boundaries (25: closed polylines
// in the (u, v) parameter space; boundaries that share a number are pieces of one loop).
//
// Element data (little-endian):
//   surface header  U flags, U poles, U knots, U rules, V flags, V poles, V knots, V rules,
//                   boundary count (nine u32); bytes after them kept
//   boundary        number (u32), point count n (u32), n (u, v) doubles; bytes after them kept
//
// U flags: bits 0-4 U order - 2, 0x20 surface display, 0x40 polygon display, 0x80 rational,
// 0x100 closed in U. V flags: bits 0-4 V order - 2, 0x40 closed in V. Other bits kept as read.

#include <vector>

#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_drawable.h"
#include "../elements/text_node.h"
#include "bspline.h"

// ---- the boundary component ----

class EBSurfBoundary : public CDGElementGeneral {
public:
    EBSurfBoundary();
    // A point count past the record is refused (5) before anything is reserved.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdUInt32 number = 0;
    OdArray<OdGePoint2d> points;
    OdBinaryData tail;
};

// ---- the surface header ----

class EBSplineSurface : public CDGComplexGeneral {
public:
    // More points than this in one boundary are written as several boundaries of one number.
    static constexpr OdUInt32 kBoundaryPiece = 151;

    EBSplineSurface();
    OdResult readData(OdDgFiler* filer) override;
    // The counts are refreshed from the components when the surface validates; else the words
    // go as they stand.
    void writeData(OdDgFiler* filer) const override;
    // The component list is put in its written order first when it is stale.
    OdUInt32 componentCountForWrite() const override;
    OdDgElementId addComponent(OdDgElement* component) override;
    void componentsAdded() override { rescanComponents(); }

    int orderU() const { return static_cast<int>(flagsU & 0x1Fu) + 2; }
    int orderV() const { return static_cast<int>(flagsV & 0x1Fu) + 2; }
    bool isRational() const { return (flagsU & 0x80u) != 0; }
    bool isClosedU() const { return (flagsU & 0x100u) != 0; }
    bool isClosedV() const { return (flagsV & 0x40u) != 0; }

    // The id lists filled again from the components, in component order; then the knot split.
    void collectComponents() const;
    void rescanComponents();
    // 0, or 5 (arrays unchanged) when the knot component does not fit the recorded U knot count.
    OdResult splitKnots() const;
    void mergeKnots();
    // True when the rows agree; the message says what is wrong ("ok" otherwise).
    bool validate() const;
    const char* validationMessage() const { return message ? message : ""; }
    // Knots, boundaries (more than 151 points split into pieces of 151, each boundary numbered
    // by its loop: boundaries of one original number keep sharing one), then the pole rows with
    // their weight rows interleaved; any other component after them.
    void rebuildComponentList();
    void clear();

    OdUInt32 getNumberOfPolesU() const;
    OdUInt32 getNumberOfPolesV() const;
    // OdError 28 for a v or u at or past its count.
    OdGePoint3d getPole(OdUInt32 u, OdUInt32 v) const;
    double getWeight(OdUInt32 u, OdUInt32 v) const;
    OdUInt32 getNumberOfKnotsU() const;
    OdUInt32 getNumberOfKnotsV() const;
    double getKnotU(OdUInt32 index) const;
    double getKnotV(OdUInt32 index) const;

    void setNumberOfPoles(OdUInt32 countU, OdUInt32 countV);
    void setNumberOfWeights(OdUInt32 countU, OdUInt32 countV);
    void createWeights();
    // 28 (nothing changed) for a v at or past the row count; OdError 28 for a bad u.
    OdResult setPole(OdUInt32 u, OdUInt32 v, const OdGePoint3d& p);
    void setWeight(OdUInt32 u, OdUInt32 v, double w);
    void setNumberOfBoundaries(OdUInt32 count);

    OdUInt32 flagsU = 0x20, polesU = 0, knotsU = 0, rulesU = 0;
    OdUInt32 flagsV = 0, polesV = 0, knotsV = 0, rulesV = 0, boundaryCount = 0;
    mutable bool collected = false;
    mutable const char* message = nullptr;
    bool stale = true;
    mutable std::vector<double> uKnots, vKnots;
    mutable OdDgElementId knotsId;
    mutable std::vector<OdDgElementId> poleRows, weightRows, boundaries;
    OdBinaryData tail;
};

// ---- public classes ----

class OdDgBSplineBoundary : public OdDgElement {
    ODDG_RX_FAMILY(OdDgBSplineBoundary, ELEM)
    DGN_ELEMENT_PAIR(25, 0)
    virtual OdUInt32 getBoundaryNumber() const { return data()->number; }
    virtual void setBoundaryNumber(OdUInt32 number);
    virtual OdUInt32 getNumberOfPoints() const { return static_cast<OdUInt32>(data()->points.size()); }
    // New points (0, 0).
    virtual void setNumberOfPoints(OdUInt32 count);
    // OdError 28 for an index at or past the count.
    virtual OdGePoint2d getPoint(OdUInt32 index) const;
    virtual void setPoint(OdUInt32 index, const OdGePoint2d& p);
    EBSurfBoundary* data() const { return static_cast<EBSurfBoundary*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplineBoundary> OdDgBSplineBoundaryPtr;

// Every setter runs the write check first; u and v index the pole grid.
class OdDgBSplineSurface : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgBSplineSurface, ELEM)
    DGN_ELEMENT_PAIR(24, 0)
    OdUInt8 getOrderU() const { return static_cast<OdUInt8>(surface()->orderU()); }
    OdUInt8 getOrderV() const { return static_cast<OdUInt8>(surface()->orderV()); }
    // Kit error 5 for an order below 2 (or above 33, which the five bits cannot hold).
    void setOrderU(OdUInt8 order);
    void setOrderV(OdUInt8 order);
    void setSurfaceDisplay(bool on);
    void setPolygonDisplay(bool on);
    bool isRational() const { return surface()->isRational(); }
    // True makes one weight row per pole row (weights 1.0); false drops the weight rows, so that
    // the surface is not rational when it is read again.
    void setRational(bool on);
    bool isClosedU() const { return surface()->isClosedU(); }
    bool isClosedV() const { return surface()->isClosedV(); }
    void setClosedU(bool on);
    void setClosedV(bool on);
    void setNumberOfRulesU(OdUInt32 count);
    void setNumberOfRulesV(OdUInt32 count);
    OdUInt32 getNumberOfPolesU() const { return surface()->getNumberOfPolesU(); }
    OdUInt32 getNumberOfPolesV() const { return surface()->getNumberOfPolesV(); }
    void setNumberOfPoles(OdUInt32 countU, OdUInt32 countV);
    OdGePoint3d getPole(OdUInt32 u, OdUInt32 v) const { return surface()->getPole(u, v); }
    OdResult setPole(OdUInt32 u, OdUInt32 v, const OdGePoint3d& p);
    double getWeight(OdUInt32 u, OdUInt32 v) const { return surface()->getWeight(u, v); }
    void setWeight(OdUInt32 u, OdUInt32 v, double w);
    OdUInt32 getNumberOfKnotsU() const { return surface()->getNumberOfKnotsU(); }
    OdUInt32 getNumberOfKnotsV() const { return surface()->getNumberOfKnotsV(); }
    void setNumberOfKnotsU(OdUInt32 count);
    void setNumberOfKnotsV(OdUInt32 count);
    double getKnotU(OdUInt32 index) const { return surface()->getKnotU(index); }
    double getKnotV(OdUInt32 index) const { return surface()->getKnotV(index); }
    void setKnotU(OdUInt32 index, double value);
    void setKnotV(OdUInt32 index, double value);
    OdUInt32 getNumberOfBoundaries() const;
    void setNumberOfBoundaries(OdUInt32 count);
    OdUInt32 getNumberOfBoundaryPoints(OdUInt32 boundary) const;
    void setNumberOfBoundaryPoints(OdUInt32 boundary, OdUInt32 count);
    OdGePoint2d getBoundaryPoint(OdUInt32 boundary, OdUInt32 index) const;
    void setBoundaryPoint(OdUInt32 boundary, OdUInt32 index, const OdGePoint2d& p);
    // Bit 15 of the display header's properties: set, the boundaries enclose what is drawn.
    bool isHole() const { return getPropertiesBit15(); }
    void setHole(bool on) { setPropertiesBit15(on); }
    // The components in their written order (the list rebuilt first when stale).
    OdDgElementIteratorPtr componentIterator() const;
    OdUInt32 componentCount() const;

    OdRxObjectPtr clone() const override;
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The surface's points on the grid of its knots (inside the boundaries' box under the hole
    // flag); empty without poles.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    // Rule curves at the grid levels cut to the trim, then the boundary curves.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    EBSplineSurface* surface() const { return static_cast<EBSplineSurface*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplineSurface> OdDgBSplineSurfacePtr;

namespace dgn::bspline {

// The working record of a surface's NURBS data: poles u-major (pole (i, j) at i * vCount + j).
struct NurbSurfaceData {
    std::vector<OdGePoint3d> poles;
    std::vector<double> weights;
    int uCount = 0, vCount = 0;
    std::vector<double> uKnots, vKnots;
    int uOrder = 2, vOrder = 2;
    bool uClosed = false, vClosed = false;
};

// Knots of one direction completed to a full vector: kit error 5 when they do not fit.
void completeSurfaceKnots(std::vector<double>& knots, int poles, int order, bool closed);
// Closed directions' first order - 1 rows again after the last; their knots extended.
void wrapClosedDirections(NurbSurfaceData& d);
void extendClosedKnots(std::vector<double>& knots, int order);
// Both ends of both directions clamped by knot insertion (homogeneous form).
void clampSurfaceEnds(NurbSurfaceData& d);
// The surface's data as gathered and completed, before it goes to the kit.
NurbSurfaceData surfaceData(const EBSplineSurface& s);
// Kit error 5 for a grid that makes no surface.
void buildNurbSurface(const OdDgElement* element, OdGeNurbSurface& surface);
void buildNurbSurface(const NurbSurfaceData& d, OdGeNurbSurface& surface);

// ---- grid, triangulator, trim loops, iso-lines ----

struct ParamRange {
    double uLow = 0, vLow = 0, uHigh = 1, vHigh = 1;
};
ParamRange parameterRange(const NurbSurfaceData& d);

// The grid density: clamped to 3..1000.
constexpr int kDefaultDensity = 10;
int clampDensity(int density);

// Levels: parameter values in ascending magnitude; a flagged level is stored negated.
void buildGridLevels(int density, const std::vector<double>& uKnots, const std::vector<double>& vKnots,
                     const ParamRange& range, std::vector<double>& uLevels, std::vector<double>& vLevels);
// Inserts -x as a flagged level unless a level lies within 1e-7 of x.
void insertFlaggedLevel(std::vector<double>& levels, double x);

// Refines domain triangles along the grid: vertices (u, v, flag) with flag -1 on flagged lines.
class SurfaceTriangulator {
public:
    SurfaceTriangulator(std::vector<double> uLevels, std::vector<double> vLevels,
                        const std::vector<OdGePoint3d>& vertices);
    // OdError 28 for an index past the vertex list or an empty level list.
    void addTriangle(const OdInt32* indices);

    std::vector<OdGePoint3d> points;
    std::vector<OdInt32> faces, flaggedFaces;

private:
    void splitTriangleIntoRows(OdGePoint2d a, OdGePoint2d b, OdGePoint2d c, std::vector<OdInt32>& rows);
    void splitRowIntoCells(const std::vector<OdInt32>& row);
    OdInt32 add(double u, double v, double flag);

    const std::vector<OdGePoint3d>& vertices_;
    std::vector<double> uLevels_, vLevels_;
};

struct TrimLoop {
    OdGeExtents2d extents;
    std::vector<OdGePoint2d> points;
    std::vector<OdUInt32> children;
    OdUInt32 group = 0, depth = 0;
    bool reversed = false;
};

struct TrimLoops {
    std::vector<TrimLoop> loops;
    // The loops in output order, each point as (u, v, 0); the face list's counts are negative for
    // the reversed loops.
    std::vector<OdGePoint3d> vertices;
    std::vector<OdInt32> faces;
    // The loops' indices in output order.
    std::vector<OdUInt32> order;
    double uMin = 1e20, vMin = 1e20, uMax = -1e20, vMax = -1e20;
};

bool isPointInLoop(const OdGePoint2d& p, const std::vector<OdGePoint2d>& loop);
// The boundaries as loops (the parameter rectangle first when the hole flag is clear), nested by
// even-odd containment.
TrimLoops buildTrimLoops(const EBSplineSurface& s, bool hole, const ParamRange& range);

struct SurfaceMesh {
    std::vector<OdGePoint3d> points;  // (u, v, flag)
    std::vector<OdInt32> faces, flaggedFaces;
};
SurfaceMesh tessellateBSplineSurface(const EBSplineSurface& s, bool hole, const NurbSurfaceData& d,
                                     int density = kDefaultDensity);

typedef std::vector<std::vector<OdGePoint2d>> Polylines;
// The inside pieces of each level's line as point pairs, in increasing running parameter; the
// crossings are inserted into the loops. A piece is kept when its midpoint lies inside the loops
// (even-odd) or on one of them.
void trimIsoLines(Polylines& loops, const std::vector<double>& levels, Polylines& isoLines, bool levelsAreU);
// Pieces split at the multiple interior knots of the running direction.
void splitIsoLinesAtCreases(const std::vector<double>& runningKnots, Polylines& isoLines, bool levelsAreU);
// The rule curve from a to b on the surface (along v when `alongV`), through the crossings of the
// other direction's pieces; appended to `out` with the element's symbology.
void makeRuleCurve(const OdGePoint2d& a, const OdGePoint2d& b, const OdGeNurbSurface& surface,
                   const Polylines& crossings, bool alongV, const OdDgGraphicsElement* element,
                   OdRxObjectPtrArray& out);
// A 3D line string of the polyline on the surface, five points per segment.
void makeBoundaryCurve(const OdDgGraphicsElement* element, const std::vector<OdGePoint2d>& polyline,
                       const OdGeNurbSurface& surface, OdRxObjectPtrArray& out);

// The running parameters a rule curve from a to b passes through: its ends and, in order, where
// the other direction's pieces cross it.
std::vector<double> ruleParameters(const OdGePoint2d& a, const OdGePoint2d& b, const Polylines& crossings, bool alongV);

// One rule curve of the explode in the parameter plane.
struct RulePiece {
    OdGePoint2d a, b;
    bool alongV = false;
    std::vector<double> params;
};

// The explode's elements in their order: rule curves at the u levels, at the v levels, then the
// boundary curves. `pieces`, when given, receives each rule curve's piece in the same order.
void explodeSurface(const OdDgBSplineSurface* element, OdRxObjectPtrArray& out, int density = kDefaultDensity,
                    std::vector<RulePiece>* pieces = nullptr);

}  // namespace dgn::bspline
