#pragma once
// Ellipses (type 15) and arcs (type 16) in 2D and 3D. The E… classes hold the record; the OdDg…
// classes are the public elements over them, with their curves, drawing, extents, transforms
// and the conversion between 2D and 3D (a 3D one seen from above; a 2D line when it collapses).
//
// Element data after the display header (little-endian reals):
//   2D ellipse  primary, secondary, rotation angle, origin x, y
//   3D ellipse  primary, secondary, quaternion w, x, y, z, origin x, y, z
//   2D arc      start, sweep, primary, secondary, rotation angle, origin x, y
//   3D arc      start, sweep, primary, secondary, quaternion w, x, y, z, origin x, y, z
// Written through the 2D-to-3D filer a 2D element writes the quaternion of its rotation about z;
// through the 3D-to-2D filer a 3D one writes the quaternion's x, where its conversion put the
// angle. Bytes after the data (before the linkage words) are kept and written back.
//
// The point at angle a is origin + primary·cos a·p + secondary·sin a·s, p and s the primary and
// secondary directions (2D: the x and y axes turned by the rotation angle; 3D: the first two
// columns of the quaternion's matrix). An arc runs from start to start + sweep.

#include "cadkit/ge_arcs.h"
#include "elements.h"

namespace dgn {

// The kit curve of centre, directions (any length), signed axes, start and sweep. A negative
// sweep is built from start + sweep to start and reversed, so that the curve starts at start. A
// negative axis turns its direction round. False (and `out` untouched) when the kit cannot build
// it: a direction of no length, or a value that is not a finite number.
bool buildArc(const OdGePoint3d& centre, OdGeVector3d primaryDirection, OdGeVector3d secondaryDirection, double primary,
              double secondary, double start, double sweep, OdGeEllipArc3d& out);
// The box of the curve's points (its end points and the extremes of each coordinate inside it).
OdGeExtents3d arcExtents(const OdGeEllipArc3d& curve);
// The stroke points of an element of any family that strokes (lines, vertex lists, curves,
// ellipses, arcs, complex strings and shapes); false for other kinds.
bool strokeElement(const OdDgElement* element, OdGePoint3dArray& out, double deviation);

}  // namespace dgn

// ---- implementations ----

class EEllipse2D : public CDGElementGeneral {
public:
    EEllipse2D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Axes and origin times the factor; the angle stays.
    OdResult scaleBy(double factor) override;
    // OdError 5 (nothing changed) when the transform collapses the primary direction.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getEllipticalArc3d(OdGeEllipArc3d& out) const;
    // The whole ellipse (0 to 2π) at the deviation; false when its curve cannot be built.
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    bool getNormal(OdGeVector3d& normal) const;
    double primary = 0, secondary = 0, rotation = 0;
    OdGePoint2d origin;
    OdBinaryData tail;
};

class EEllipse3D : public CDGElementGeneral {
public:
    EEllipse3D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    // A mirroring transform flips the secondary direction, so that the rotation stays one.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getEllipticalArc(OdGeEllipArc3d& out) const;
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    // The unit plane normal; false when it has no length.
    bool getNormal(OdGeVector3d& normal) const;
    double primary = 0, secondary = 0;
    OdDgRotationQuaternion rotation;
    OdGePoint3d origin;
    OdBinaryData tail;
};

class EArc2D : public CDGElementGeneral {
public:
    EArc2D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Axes and origin times the factor; the angles stay.
    OdResult scaleBy(double factor) override;
    // A mirroring transform negates start and sweep, so that the arc keeps its points.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getEllipticalArc3d(OdGeEllipArc3d& out) const;
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    bool getNormal(OdGeVector3d& normal) const;
    double start = 0, sweep = 0, primary = 0, secondary = 0, rotation = 0;
    OdGePoint2d origin;
    OdBinaryData tail;
};

class EArc3D : public CDGElementGeneral {
public:
    EArc3D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    // A mirroring transform negates start and sweep and flips the secondary direction.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getEllipticalArc(OdGeEllipArc3d& out) const;
    // From its own data, in a database or not (a clone, a converted or exploded copy).
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    // The curve's normal: the plane normal, negated for a negative sweep.
    bool getNormal(OdGeVector3d& normal) const;
    double start = 0, sweep = 0, primary = 0, secondary = 0;
    OdDgRotationQuaternion rotation;
    OdGePoint3d origin;
    OdBinaryData tail;
};

// ---- public classes ----

class OdDgEllipse2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgEllipse2d, ELEM)
    DGN_ELEMENT_PAIR(15, 0)
    double getPrimaryAxis() const { return data()->primary; }
    void setPrimaryAxis(double value);
    double getSecondaryAxis() const { return data()->secondary; }
    void setSecondaryAxis(double value);
    double getRotationAngle() const { return data()->rotation; }
    void setRotationAngle(double value);
    OdGePoint2d getOrigin() const { return data()->origin; }
    void setOrigin(const OdGePoint2d& p);
    // OdError 5 when the curve cannot be built.
    OdGeEllipArc2d getEllipticalArc() const;
    // A 3D ellipse of the same record (quaternion about z), with this one's X-attributes.
    OdDgElementPtr convertTo3d() const;
    // A polygon of its stroke points (fill type 1 while filled).
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EEllipse2D* data() const { return static_cast<EEllipse2D*>(impl()); }
};
typedef OdSmartPtr<OdDgEllipse2d> OdDgEllipse2dPtr;

class OdDgEllipse3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgEllipse3d, ELEM)
    DGN_ELEMENT_PAIR(15, 1)
    double getPrimaryAxis() const { return data()->primary; }
    void setPrimaryAxis(double value);
    double getSecondaryAxis() const { return data()->secondary; }
    void setSecondaryAxis(double value);
    OdDgRotationQuaternion getRotation() const { return data()->rotation; }
    void setRotation(const OdDgRotationQuaternion& q);
    OdGePoint3d getOrigin() const { return data()->origin; }
    void getOrigin(OdGePoint3d& p) const { p = data()->origin; }
    void setOrigin(const OdGePoint3d& p);
    OdGeEllipArc3d getEllipticalArc() const;
    // The ellipse seen from above: a 2D ellipse, or a 2D line when the view collapses it.
    OdDgElementPtr convertTo2d() const;
    // A polygon; with a thickness a circle (equal axes) or a polyline along the upward normal.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EEllipse3D* data() const { return static_cast<EEllipse3D*>(impl()); }
};
typedef OdSmartPtr<OdDgEllipse3d> OdDgEllipse3dPtr;

class OdDgArc2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgArc2d, ELEM)
    DGN_ELEMENT_PAIR(16, 0)
    double getStartAngle() const { return data()->start; }
    void setStartAngle(double value);
    double getSweepAngle() const { return data()->sweep; }
    void setSweepAngle(double value);
    double getPrimaryAxis() const { return data()->primary; }
    void setPrimaryAxis(double value);
    double getSecondaryAxis() const { return data()->secondary; }
    void setSecondaryAxis(double value);
    double getRotationAngle() const { return data()->rotation; }
    void setRotationAngle(double value);
    OdGePoint2d getOrigin() const { return data()->origin; }
    void getOrigin(OdGePoint2d& p) const { p = data()->origin; }
    void setOrigin(const OdGePoint2d& p);
    OdGeEllipArc2d getEllipticalArc() const;
    OdDgElementPtr convertTo3d() const;
    // The kit's elliptical arc; the thickness is not drawn.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EArc2D* data() const { return static_cast<EArc2D*>(impl()); }
};
typedef OdSmartPtr<OdDgArc2d> OdDgArc2dPtr;

class OdDgArc3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgArc3d, ELEM)
    DGN_ELEMENT_PAIR(16, 1)
    double getStartAngle() const { return data()->start; }
    void setStartAngle(double value);
    double getSweepAngle() const { return data()->sweep; }
    void setSweepAngle(double value);
    double getPrimaryAxis() const { return data()->primary; }
    void setPrimaryAxis(double value);
    double getSecondaryAxis() const { return data()->secondary; }
    void setSecondaryAxis(double value);
    OdDgRotationQuaternion getRotation() const { return data()->rotation; }
    void setRotation(const OdDgRotationQuaternion& q);
    OdGePoint3d getOrigin() const { return data()->origin; }
    void getOrigin(OdGePoint3d& p) const { p = data()->origin; }
    void setOrigin(const OdGePoint3d& p);
    // The unit plane normal of the quaternion, whatever the sweep (OdError 5 when it has none).
    OdGeVector3d getNormal() const;
    OdGeEllipArc3d getEllipticalArc() const;
    // The arc seen from above: a 2D arc, or a 2D line when the view collapses it.
    OdDgElementPtr convertTo2d() const;
    // The kit's elliptical arc; with a thickness a circular arc or a polyline about the upward
    // normal.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EArc3D* data() const { return static_cast<EArc3D*>(impl()); }
};
typedef OdSmartPtr<OdDgArc3d> OdDgArc3dPtr;
