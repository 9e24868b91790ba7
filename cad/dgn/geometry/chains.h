#pragma once
// Complex strings (type 12) and complex shapes (14): chains of component elements (lines, line
// strings, arcs, curves, nested chains) joined into one figure. One public class each for 2D and
// 3D alike; the dimension is the header's 3D flag.
//
// Element data after the display header and the element count: one 32-bit word, kept as read
// (0 for a new chain), then whatever follows it, kept too.
//
// Walks over components nest at most 64 deep (OdError 5 past that: a chain that holds itself).

#include "arcs.h"
#include "../elements/complex.h"

namespace dgn {

// A reference point of a curve element: a line's start, vertex 0 of a line string, shape or
// curve, an arc's centre, the first point a chain's components give. False for other kinds
// and for elements without one.
bool getFirstDefiningPoint(const OdDgElement* element, OdGePoint3d& point);

// Joining the stroked points of components: `ordered` keeps each component as stored; otherwise
// a component (and at the second component the list so far) may turn round so that the ends
// meet. The first joins the second component, the other every later one.
void appendFirstComponentPoints(OdGePoint3dArray& list, OdGePoint3dArray component, bool ordered);
void appendComponentPoints(OdGePoint3dArray& list, OdGePoint3dArray component, bool ordered);

// Strokes every component of the chain at the deviation and joins the points; true when there is
// at least one. OdError 63 for a component that is no graphic element.
bool collectChainPoints(const CDGComplexGeneral& chain, double deviation, OdGePoint3dArray& out, bool ordered);

// A copy of the element through the copy filer (no id, no owner), with copies of its components
// when it is a chain or a B-spline curve.
OdDgElementPtr copyElement(const OdDgElement* element);

// The copy in the other dimension: its family's conversion (lines, vertex elements, ellipses,
// arcs, chains), or the copy as it is for families that have none.
OdDgElementPtr convertedComponent(const OdDgElementPtr& copy, bool threeD);

}  // namespace dgn

class EComplexChain : public CDGComplexGeneral {
public:
    explicit EComplexChain(OdInt32 type);
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The components joined, turning round where their ends meet better so.
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    OdUInt32 own = 0;
    OdBinaryData tail;
};

class EComplexString : public EComplexChain {
public:
    EComplexString() : EComplexChain(12) {}
};

class EComplexShape : public EComplexChain {
public:
    EComplexShape() : EComplexChain(14) {}
    // 2D: the z axis. 3D: the first arc's or ellipse's normal, else the plane of the other
    // components' points; false without two points.
    bool getNormal(OdGeVector3d& normal) const;
};

// The operations both public chain classes share.
class OdDgComplexCurve : public OdDgGraphicsElement {
public:
    // Adds the component (write check first); the caller's pointer is emptied in every case.
    void add(OdDgElementPtr& component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipDeleted = true) const;
    // A deep copy: the chain with copies of its components.
    OdRxObjectPtr clone() const override;
    // The union of the components' extents.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    // Copies of the graphic components, in list order.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // The chain of the other dimension with its components converted one by one; the element
    // itself when it has that dimension already.
    OdDgElementPtr convertTo3d() const;
    OdDgElementPtr convertTo2d() const;
    EComplexChain* chain() const { return static_cast<EComplexChain*>(impl()); }

protected:
    OdDgElementPtr convertTo(bool threeD) const;
};

class OdDgComplexString : public OdDgComplexCurve {
    ODDG_RX_FAMILY(OdDgComplexString, ELEM)
    DGN_ELEMENT_PAIR(12, 0)
    // One polyline of the components' points in stored order.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
};
typedef OdSmartPtr<OdDgComplexString> OdDgComplexStringPtr;

class OdDgComplexShape : public OdDgComplexCurve {
    ODDG_RX_FAMILY(OdDgComplexShape, ELEM)
    DGN_ELEMENT_PAIR(14, 0)
    // One one-face shell of the components' points in stored order (fill type 1 while filled).
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    EComplexShape* shapeImpl() const { return static_cast<EComplexShape*>(impl()); }
};
typedef OdSmartPtr<OdDgComplexShape> OdDgComplexShapePtr;
