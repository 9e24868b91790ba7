#pragma once
// Surfaces (type 18) and solids (type 19): complex elements whose components are ordinary 3D
// geometry. Boundary components (element class 0, 1 or 2) make the profiles, the cross sections
// of the body; rule components (class 4 or 6) join one profile to the next. A step whose rules
// hold an arc revolves the profile about the arc's axis, any other step is ruled between
// corresponding points of the two profiles. A solid also closes its first and last profile with
// caps.
//
// Element data after the complex header's count (12 bytes, little-endian):
//   0  boundary count less one (int32)
//   4  surface type (u16), then three reserved words (u16), kept
// Bytes after the data are kept and written back. The boundary count written is worked out from
// the components when they are known (see E3DObject::writeData).

#include <vector>

#include "cadkit/gi_drawable.h"
#include "../elements/text_node.h"

class E3DObject : public CDGComplexGeneral {
public:
    explicit E3DObject(OdInt32 type);
    OdResult readData(OdDgFiler* filer) override;
    // The boundary count from the components: those of class 0 or 2 at the front (a complex one
    // with its own components, a B-spline curve as one) halved, less one, when a component of
    // another class ends them; otherwise, or when that would be below 0, the stored word.
    void writeData(OdDgFiler* filer) const override;

    OdUInt32 getBoundaryCount() const { return static_cast<OdUInt32>(boundaryField + 1); }
    void setBoundaryCount(OdUInt32 count) { boundaryField = static_cast<OdInt32>(count - 1); }
    OdUInt16 getSurfaceType() const { return surfaceType; }
    void setSurfaceType(OdUInt32 type) { surfaceType = static_cast<OdUInt16>(type); }

    OdInt32 boundaryField = 0;
    OdUInt16 surfaceType = 0;
    OdUInt16 reserved[3] = {0, 0, 0};
    OdBinaryData tail;
};

class ESurface : public E3DObject {
public:
    ESurface() : E3DObject(18) {}
};
class ESolid : public E3DObject {
public:
    ESolid() : E3DObject(19) {}
};

// The members surfaces and solids share. Setters run the write check first.
#define DGN_SOLID_COMMON_MEMBERS                                                                   \
    OdUInt32 getBoundaryCount() const { return body()->getBoundaryCount(); }                       \
    void setBoundaryCount(OdUInt32 count);                                                         \
    OdUInt16 getSurfaceType() const { return body()->getSurfaceType(); }                           \
    /* Stored unchecked (its low 16 bits, the record's word). */                                   \
    void setSurfaceType(OdUInt32 type);                                                            \
    /* Adds the element as the last component. */                                                  \
    void addComponent(OdDgElement* component);                                                     \
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;  \
    /* A copy with copies of every component. */                                                   \
    OdRxObjectPtr clone() const override;                                                          \
    /* The profiles' steps as shells; see solid_draw.cpp. */                                       \
    bool subWorldDraw(OdGiWorldDraw* draw) const override;                                         \
    /* Copies of the graphic components, each given the element's class (rules lose theirs): 0. */ \
    OdResult explodeGeometry(OdRxObjectPtrArray& entitySet) const;                                 \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;                    \
    /* The union of the components' extents: 0, or 35 (the empty box) without any. */              \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;                              \
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;                                    \
    /* A 2D cell of the components seen from above, each with the element's class. */              \
    OdDgElementPtr convertTo2d() const;                                                            \
    E3DObject* body() const { return static_cast<E3DObject*>(impl()); }

class OdDgSurface : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgSurface, ELEM)
    DGN_ELEMENT_PAIR(18, 0)
    DGN_SOLID_COMMON_MEMBERS
};
typedef OdSmartPtr<OdDgSurface> OdDgSurfacePtr;

class OdDgSolid : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgSolid, ELEM)
    DGN_ELEMENT_PAIR(19, 0)
    DGN_SOLID_COMMON_MEMBERS
    // The general attribute step, then the colour of the first component (its level's colour
    // when that is by level).
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
};
typedef OdSmartPtr<OdDgSolid> OdDgSolidPtr;

namespace dgn::solids {

// The boundary and rule components of one profile; rule components may be shared by several.
struct SurfaceProfile {
    std::vector<OdDgElementPtr> boundaryElements;
    std::vector<OdDgElementPtr> ruleElements;
};

// One role per component in chain order: 0 for a boundary component, 4 for a rule. OdError 5 for
// a component class of 3, 5 or above 6, for fewer than 3 components, for a boundary count below 1
// and when the roles cannot be rebuilt from the component types.
std::vector<int> componentRoles(const OdDgElement* element);
// The profiles of a surface or solid (OdError 5 for another element): two layouts are read, all
// boundaries then all rules (split into as many profiles as a line-string rule has vertices, else
// two), or interleaved. OdError 5 for a line-string rule of fewer than 2 vertices.
std::vector<SurfaceProfile> collectProfiles(const OdDgElement* element);

// What a surface or solid drew: false when it has fewer than two profiles, a later profile does
// not match the first, or an error stopped the drawing (what was drawn before stays).
bool drawSolidOrSurface(const OdDgElement* element, OdGiWorldDraw* draw, bool solid);

}  // namespace dgn::solids
