#pragma once
// Cones (type 23, subtype 0): a cone or truncated cone between two circular rims whose planes are
// perpendicular to the z axis of the cone's rotation. ECone holds the record, OdDgCone is the
// public element over it.
//
// Element data (104 bytes, little-endian):
//   0  cone word (u16): bits 0-2 the cone type, bit 15 set when the cone is not solid, the other
//      bits kept as read
//   2  three reserved words (u16), kept
//   8  rotation quaternion w, x, y, z
//  40  centre 1 (x, y, z), 64 radius 1, 72 centre 2 (x, y, z), 96 radius 2
// Bytes after the data (before the linkage words) are kept and written back. A record shorter
// than the data is refused (5), so the loader keeps it as a proxy, byte for byte.

#include "cadkit/gi_drawable.h"
#include "../elements/text_node.h"
#include "../geometry/quaternion.h"

class ECone : public CDGElementGeneral {
public:
    ECone();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Both centres and radii times the factor, then the general scale step.
    OdResult scaleBy(double factor) override;
    // Centres as points; radii times the largest axis length of the matrix; the rotation from the
    // transformed, normalised axes of the current one (not made orthogonal again).
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    bool isSolid() const { return (coneWord & 0x8000u) == 0; }
    void setSolid(bool on) { coneWord = static_cast<OdUInt16>(on ? coneWord & 0x7FFFu : coneWord | 0x8000u); }
    OdUInt16 coneType() const { return static_cast<OdUInt16>(coneWord & 7u); }
    void setConeType(OdUInt32 type) { coneWord = static_cast<OdUInt16>((coneWord & ~7u) | (type & 7u)); }
    // The cone's axis: the third column of the rotation's matrix.
    OdGeVector3d axis() const;

    OdUInt16 coneWord = 0;
    OdUInt16 reserved[3] = {0, 0, 0};
    OdDgRotationQuaternion rotation{-1.0, 0.0, 0.0, 0.0};
    OdGePoint3d center1, center2;
    double radius1 = 0.0, radius2 = 0.0;
    OdBinaryData tail;
};

class OdDgCone : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgCone, ELEM)
    DGN_ELEMENT_PAIR(23, 0)
    // Setters run the write check first and store the value unchecked.
    OdGePoint3d getCenter1() const { return data()->center1; }
    OdGePoint3d getCenter2() const { return data()->center2; }
    void setCenter1(const OdGePoint3d& p);
    void setCenter2(const OdGePoint3d& p);
    double getRadius1() const { return data()->radius1; }
    double getRadius2() const { return data()->radius2; }
    void setRadius1(double r);
    void setRadius2(double r);
    OdDgRotationQuaternion getRotation() const { return data()->rotation; }
    void setRotation(const OdDgRotationQuaternion& q);
    bool isSolid() const { return data()->isSolid(); }
    void setSolid(bool on);
    OdUInt16 getConeType() const { return data()->coneType(); }
    // The low three bits replace the type; bit 15 and the others stay.
    void setConeType(OdUInt32 type);
    // Bit 15 of the display header's properties (not the cone word's).
    bool getHoleFlag() const { return getPropertiesBit15(); }
    void setHoleFlag(bool on) { setPropertiesBit15(on); }

    // A mesh of 2 rows of n + 1 rim points; a solid cone also the two rims as polygons, the
    // first one reversed. Centres or radii that are no finite numbers draw nothing, with one
    // warning.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The two rim arcs, then the four generator lines at 0, 90, 180 and 270 degrees, with the
    // cone's colour, class and level, weight and style 0; 0.
    OdResult explodeGeometry(OdRxObjectPtrArray& entitySet) const;
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // The box of both rims.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    // A 2D cell at the centre of the cone's box holding the two rims and the generators at 0 and
    // 180 degrees, seen from above.
    OdDgElementPtr convertTo2d() const;
    ECone* data() const { return static_cast<ECone*>(impl()); }
};
typedef OdSmartPtr<OdDgCone> OdDgConePtr;

namespace dgn::solids {

// The largest number of segments a rim or a revolution is drawn with.
constexpr int kMaxSegments = 4096;
// The segment count of a circle of radius `radius` drawn within `deviation`: the chord rule while
// the deviation lies above 1e-10 and within the radius (a deviation below a millionth of the
// radius counts as that), 40 for a deviation of 1e-10 or below (0, negative, not a number) or
// when `dense` (extents and explode drawing), else 1. At most kMaxSegments.
int circleSegments(double radius, double deviation, bool dense);

}  // namespace dgn::solids
