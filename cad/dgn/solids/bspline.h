#pragma once
// B-spline curves: a curve header (type 27; subtype 0 in 2D, 1 in 3D) whose components hold its
// poles (type 21), knots (26) and weights (28). The E… classes hold the records, the OdDg…
// classes are the public elements over them.
//
// Element data (little-endian):
//   curve header  flags (u32), pole count (u32), knot count (u32); bytes after them kept
//   poles         count (u32), a reserved word (u32), the poles (2D: x, y; 3D: x, y, z)
//   knots/weights doubles up to the end of the data; a remainder under 8 bytes kept
// A pole count past the record is refused (5) before anything is reserved, so the loader keeps
// the record as a proxy, byte for byte.
//
// Curve flags: bits 0-4 order - 2, 0x20 curve display, 0x40 pole polygon display, 0x80 rational,
// 0x100 closed, bits 17-20 the form (0: the poles are control points; otherwise fit points
// followed by two tangent points); the other bits are kept as read.

#include <vector>

#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_drawable.h"
#include "../elements/text_node.h"
#include "../geometry/bspline_components.h"

// ---- components ----

// What the curve needs of a pole component of either dimension.
class EBSplinePolesData : public CDGElementGeneral {
public:
    virtual OdUInt32 poleCount() const = 0;
    // 2D poles with z 0; OdError 28 for an index at or past the count.
    virtual OdGePoint3d pole3d(OdUInt32 index) const = 0;
    virtual void setPole3d(OdUInt32 index, const OdGePoint3d& p) = 0;
    // New poles at the origin; poles past the count go.
    virtual void setPoleCount(OdUInt32 count) = 0;
    OdUInt32 reserved = 0;
    OdBinaryData tail;
};

template <class Point>
class EBSplinePoles : public EBSplinePolesData {
public:
    EBSplinePoles();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    OdUInt32 poleCount() const override { return static_cast<OdUInt32>(poles.size()); }
    OdGePoint3d pole3d(OdUInt32 index) const override;
    void setPole3d(OdUInt32 index, const OdGePoint3d& p) override;
    void setPoleCount(OdUInt32 count) override;
    Point getPoleAt(OdUInt32 index) const;
    void setPoleAt(OdUInt32 index, const Point& p);
    OdArray<Point> poles;
};

class EBSplinePoles2D : public EBSplinePoles<OdGePoint2d> {};
class EBSplinePoles3D : public EBSplinePoles<OdGePoint3d> {};

// Knots and weights: doubles that fill the element's data. New values are `fill`: 0.0 for knots,
// 1.0 for weights.
class EBSplineValues : public CDGElementGeneral {
public:
    EBSplineValues(OdInt32 type, double fill);
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // OdError 28 for an index at or past the count.
    double getValue(OdUInt32 index) const;
    void setValue(OdUInt32 index, double value);
    OdUInt32 getCount() const { return static_cast<OdUInt32>(values.size()); }
    void setCount(OdUInt32 count);
    OdArray<double> values;
    OdBinaryData tail;

private:
    double fill_;
};

class EBSplineKnots : public EBSplineValues {
public:
    EBSplineKnots() : EBSplineValues(26, 0.0) {}
};
class EBSplineWeights : public EBSplineValues {
public:
    EBSplineWeights() : EBSplineValues(28, 1.0) {}
};

// ---- the curve header ----

class EBSpline : public EBSplineCurveComponents {
public:
    explicit EBSpline(bool threeD);
    OdResult readData(OdDgFiler* filer) override;
    // The counts come from the components; without a readable component, the count as read (0
    // for a new curve), so a header read alone goes back as it came.
    void writeData(OdDgFiler* filer) const override;
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const override;
    bool getFirstDefiningPoint(OdGePoint3d& point) const override;
    bool isClosedCurve() const override { return (flags & 0x100u) != 0; }
    // 2D: the z axis; 3D: the normal of the poles' plane (the z axis without poles).
    bool getNormal(OdGeVector3d& normal) const;

    int order() const { return static_cast<int>(flags & 0x1Fu) + 2; }
    OdUInt32 form() const { return (flags >> 17) & 0xFu; }
    // The rational bit, first brought in line with the weight component once (not while the
    // curve knows no component at all, so that a header read alone keeps its word).
    bool isRational() const;
    void reconcile() const;
    // The components as their data, or null when there is none or it is of another kind.
    const EBSplinePolesData* poleData() const;
    const EBSplineValues* knotData() const;
    const EBSplineValues* weightData() const;
    OdUInt32 poleCount() const;
    // The counts the header record writes: the components', or the counts as read while there is
    // no readable component (a pole record the loader kept as a proxy, a header read alone).
    OdUInt32 polesCount() const;
    OdUInt32 knotsCount() const;
    // The component leaves the curve (erased when the curve is in a database).
    void dropComponent(const OdDgElementId& id);

    OdUInt32 flags = 0x20;
    OdUInt32 recordedPoles = 0, recordedKnots = 0;
    mutable bool rationalSynchronised = false;
    OdBinaryData tail;
    const bool threeD;
};

class EBSpline2D : public EBSpline {
public:
    EBSpline2D() : EBSpline(false) {}
};
class EBSpline3D : public EBSpline {
public:
    EBSpline3D() : EBSpline(true) {}
};

// ---- public component classes ----

class OdDgBSplinePoles2d : public OdDgElement {
    ODDG_RX_FAMILY(OdDgBSplinePoles2d, ELEM)
    DGN_ELEMENT_PAIR(21, 0)
    OdGePoint2d getPole(OdUInt32 index) const { return data()->getPoleAt(index); }
    void setPole(OdUInt32 index, const OdGePoint2d& p);
    OdUInt32 getNumberOfPoles() const { return data()->poleCount(); }
    void setNumberOfPoles(OdUInt32 count);
    EBSplinePoles2D* data() const { return static_cast<EBSplinePoles2D*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplinePoles2d> OdDgBSplinePoles2dPtr;

class OdDgBSplinePoles3d : public OdDgElement {
    ODDG_RX_FAMILY(OdDgBSplinePoles3d, ELEM)
    DGN_ELEMENT_PAIR(21, 1)
    OdGePoint3d getPole(OdUInt32 index) const { return data()->getPoleAt(index); }
    void setPole(OdUInt32 index, const OdGePoint3d& p);
    OdUInt32 getNumberOfPoles() const { return data()->poleCount(); }
    void setNumberOfPoles(OdUInt32 count);
    EBSplinePoles3D* data() const { return static_cast<EBSplinePoles3D*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplinePoles3d> OdDgBSplinePoles3dPtr;

class OdDgBSplineKnots : public OdDgElement {
    ODDG_RX_FAMILY(OdDgBSplineKnots, ELEM)
    DGN_ELEMENT_PAIR(26, 0)
    double getKnot(OdUInt32 index) const { return data()->getValue(index); }
    void setKnot(OdUInt32 index, double value);
    OdUInt32 getNumberOfKnots() const { return data()->getCount(); }
    void setNumberOfKnots(OdUInt32 count);
    EBSplineKnots* data() const { return static_cast<EBSplineKnots*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplineKnots> OdDgBSplineKnotsPtr;

class OdDgBSplineWeights : public OdDgElement {
    ODDG_RX_FAMILY(OdDgBSplineWeights, ELEM)
    DGN_ELEMENT_PAIR(28, 0)
    double getWeight(OdUInt32 index) const { return data()->getValue(index); }
    void setWeight(OdUInt32 index, double value);
    OdUInt32 getNumberOfWeights() const { return data()->getCount(); }
    void setNumberOfWeights(OdUInt32 count);
    EBSplineWeights* data() const { return static_cast<EBSplineWeights*>(impl()); }
};
typedef OdSmartPtr<OdDgBSplineWeights> OdDgBSplineWeightsPtr;

// ---- public curve classes ----

class OdDgBSplineCurve2d;
class OdDgBSplineCurve3d;

// The operations both curve classes share; setters run the write check first.
class OdDgBSplineCurve : public OdDgGraphicsElement {
public:
    OdUInt8 getOrder() const { return static_cast<OdUInt8>(curve()->order()); }
    // An order below 2 changes nothing; above 33 is ignored as well, so the order is kept
    // rather than wrapped into another one.
    void setOrder(OdUInt8 order);
    bool getCurveDisplay() const { return (curve()->flags & 0x20u) != 0; }
    void setCurveDisplay(bool on);
    bool getPolygonDisplay() const { return (curve()->flags & 0x40u) != 0; }
    void setPolygonDisplay(bool on);
    bool isClosed() const { return curve()->isClosedCurve(); }
    void setClosed(bool on);
    bool isRational() const { return curve()->isRational(); }
    // True makes a weight component of one weight 1.0 per pole when there is none; false drops
    // the weight component from the curve, so the curve is not rational when it is read again.
    void setRational(bool on);
    bool isNurbsForm() const { return curve()->form() == 0; }
    void setNurbsForm(bool on);
    OdUInt32 getNumberOfPoles() const { return curve()->poleCount(); }
    OdUInt32 getPoleCount() const { return getNumberOfPoles(); }
    // Kit error 5 for 0 on a curve without pole component; weights follow the count.
    void setNumberOfPoles(OdUInt32 count);
    // 0 on a curve without knot component makes none.
    void setNumberOfKnots(OdUInt32 count);
    OdUInt32 getNumberOfKnots() const;
    double getKnot(OdUInt32 index) const;
    void setKnot(OdUInt32 index, double value);
    double getWeight(OdUInt32 index) const;
    void setWeight(OdUInt32 index, double value);
    // Bit 15 of the display header's properties.
    bool isHole() const { return getPropertiesBit15(); }
    void setHole(bool on) { setPropertiesBit15(on); }

    // A copy with copies of its components.
    OdRxObjectPtr clone() const override;
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The box of the curve's points at the knots and of its samples, so that no span is cut off;
    // the pole box when the curve does not build; empty without poles.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EBSpline* curve() const { return static_cast<EBSpline*>(impl()); }

protected:
    OdGePoint3d pole3d(OdUInt32 index) const;
    void setPole3d(OdUInt32 index, const OdGePoint3d& p);
    // The component opened for write, made when `create` and it is missing.
    OdDgElementPtr openComponent(OdDgElementId EBSplineCurveComponents::*which, bool create, OdUInt32 count);
};

class OdDgBSplineCurve2d : public OdDgBSplineCurve {
    ODDG_RX_FAMILY(OdDgBSplineCurve2d, ELEM)
    DGN_ELEMENT_PAIR(27, 0)
    OdGePoint2d getPole(OdUInt32 index) const;
    OdGePoint2d getPoleAt(OdUInt32 index) const { return getPole(index); }
    void setPole(OdUInt32 index, const OdGePoint2d& p);
    // The 3D curve of the same record (z 0) with converted pole components and copies of the
    // others, and this curve's X-attributes.
    OdSmartPtr<OdDgBSplineCurve3d> convertTo3d() const;
};
typedef OdSmartPtr<OdDgBSplineCurve2d> OdDgBSplineCurve2dPtr;

class OdDgBSplineCurve3d : public OdDgBSplineCurve {
    ODDG_RX_FAMILY(OdDgBSplineCurve3d, ELEM)
    DGN_ELEMENT_PAIR(27, 1)
    OdGePoint3d getPole(OdUInt32 index) const { return pole3d(index); }
    OdGePoint3d getPoleAt(OdUInt32 index) const { return pole3d(index); }
    void setPole(OdUInt32 index, const OdGePoint3d& p) { setPole3d(index, p); }
    // The 2D curve seen from above (z dropped), components converted likewise.
    OdSmartPtr<OdDgBSplineCurve2d> convertTo2d() const;
};
typedef OdSmartPtr<OdDgBSplineCurve3d> OdDgBSplineCurve3dPtr;

namespace dgn::bspline {

// The NURBS data of a curve: poles, weights and the completed knot vector handed to the kit.
struct NurbsData {
    int degree = 1;
    std::vector<OdGePoint3d> poles;
    std::vector<double> weights;
    std::vector<double> knots;
};

// Completes the stored knots of a curve in the control-point form: end knots, uniform knots,
// closed curves unwrapped, then both ends clamped by knot insertion (weights blended with their
// poles in homogeneous form). Kit error 5 for an order below 2, fewer poles than the order, a
// knot count that does not fit, or knots that decrease.
NurbsData completeNurbsForm(int order, bool closed, std::vector<OdGePoint3d> poles, std::vector<double> weights,
                            std::vector<double> stored);

// The kit curve of a curve element (either dimension): the control-point form through
// completeNurbsForm, the interpolation form from its fit points and end tangents. Kit error 5 for
// data that make no curve, 20 for a rational curve without weights or a curve without poles.
void buildNurbCurve(const OdDgElement* element, OdGeNurbCurve3d& curve);
void buildNurbCurve(const EBSpline& data, OdGeNurbCurve3d& curve);
void buildNurbCurve2d(const OdDgBSplineCurve2d* element, OdGeNurbCurve3d& curve);
void buildNurbCurve3d(const OdDgBSplineCurve3d* element, OdGeNurbCurve3d& curve);

}  // namespace dgn::bspline
