// The public cell classes: accessors, copies, extents and drawing.

#include "cells/cell_classes.h"

#include "cadkit/errors.h"
#include "elements/element_record.h"

namespace {

ECell& cellOf(const OdDgElement* e) {
    auto* cell = dynamic_cast<ECell*>(e->impl());
    if (!cell) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"ECell"));
    return *cell;
}

}  // namespace

#define DGN_CELL_COMMON_DEFINITIONS(C)                                                                  \
    OdRxObjectPtr C::clone() const { return OdRxObjectPtr(OdDgGraphicsElement::clone()); }              \
    bool C::subWorldDraw(OdGiWorldDraw* draw) const { return OdDgGraphicsElement::subWorldDraw(draw); } \
    OdResult C::explodeGeometry(OdRxObjectPtrArray& entitySet) const {                                  \
        return cellOf(this).explodeToComponents(entitySet);                                             \
    }                                                                                                   \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {                              \
        return OdDgGraphicsElement::doExplodeToElements(entitySet);                                     \
    }                                                                                                   \
    OdResult C::calculateExtents(OdGeExtents3d& extents) const {                                        \
        return OdDgGraphicsElement::calculateExtents(extents);                                          \
    }                                                                                                   \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const {                                        \
        return OdDgGraphicsElement::doGetGeomExtents(extents);                                          \
    }                                                                                                   \
    OdString C::getName() const { return cellOf(this).getStringLinkage(1); }                            \
    void C::setName(const OdString& name) {                                                             \
        assertWriteEnabled();                                                                           \
        cellOf(this).setStringLinkage(1, name);                                                         \
    }                                                                                                   \
    bool C::isClosedRegion() const { return cellOf(this).closedRegion(this, false); }                   \
    void C::addComponent(OdDgElement* component) {                                                      \
        assertWriteEnabled();                                                                           \
        cellOf(this).addComponent(component);                                                           \
    }                                                                                                   \
    OdDgElementIteratorPtr C::createIterator(bool atBeginning, bool skipErased) const {                 \
        return cellOf(this).newComponentIterator(atBeginning, skipErased);                              \
    }

DGN_CELL_COMMON_DEFINITIONS(OdDgCellHeader2d)
DGN_CELL_COMMON_DEFINITIONS(OdDgCellHeader3d)
#undef DGN_CELL_COMMON_DEFINITIONS

OdGePoint2d OdDgCellHeader2d::getOrigin() const {
    const OdGePoint3d& o = cellOf(this).origin;
    return {o.x, o.y};
}
void OdDgCellHeader2d::setOrigin(const OdGePoint2d& origin) {
    assertWriteEnabled();
    cellOf(this).origin = OdGePoint3d(origin.x, origin.y, 0.0);
}
OdGeMatrix2d OdDgCellHeader2d::getTransformation() const { return cellOf(this).getTransformation2d(); }
OdResult OdDgCellHeader2d::setTransformation(const OdGeMatrix2d& transformation) {
    assertWriteEnabled();
    return cellOf(this).setTransformation2d(transformation, true);
}

OdUInt32 OdDgCellHeader3d::subSetAttributes(OdGiDrawableTraits* traits) const {
    return OdDgGraphicsElement::subSetAttributes(traits);
}
OdGePoint3d OdDgCellHeader3d::getOrigin() const { return cellOf(this).origin; }
void OdDgCellHeader3d::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    cellOf(this).origin = origin;
}
OdGeMatrix3d OdDgCellHeader3d::getTransformation() const { return cellOf(this).getTransformation(); }
OdResult OdDgCellHeader3d::setTransformation(const OdGeMatrix3d& transformation) {
    assertWriteEnabled();
    return cellOf(this).setTransformation(transformation, true);
}

#define DGN_ANNOTATION_DEFINITIONS(C)                                                 \
    bool C::isAnnotationScaleOn() const { return cellOf(this).hasAnnotationScale(); } \
    double C::getAnnotationScale() const { return cellOf(this).annotationScale(); }   \
    OdResult C::setAnnotationScale(double scale) {                                    \
        assertWriteEnabled();                                                         \
        return cellOf(this).setAnnotationScale(scale);                                \
    }
DGN_ANNOTATION_DEFINITIONS(OdDgAnnotationCellHeader2d)
DGN_ANNOTATION_DEFINITIONS(OdDgAnnotationCellHeader3d)
#undef DGN_ANNOTATION_DEFINITIONS
