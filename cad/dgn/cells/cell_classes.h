#pragma once
// The public classes of the cells area: declared here from their rows of the class table and
// defined in rx_classes.cpp (runtime members), cell_drawing.cpp and cell_explode.cpp.
//
// A cell header draws its components as nested drawables where they lie (they are stored
// placed), under its clip boundary, and puts back the traits its region and outlines changed; a
// cell whose components are one outer loop and holes fills as one region; a 3D cell may carry a
// B-rep body. Nested cells are drawn to 64 levels, and a cell met again below itself is not drawn
// again: one warning a drawing says so.

#include "cadkit/gi_drawable.h"
#include "cells.h"
#include "stores.h"
#include "../elements/element_iterator.h"
#include "../elements/text_node.h"

class OdDgCellHeader2d;
class OdDgModel;
class OdDgCellHeader3d;
class OdDgAnnotationCellHeader2d;
class OdDgAnnotationCellHeader3d;
typedef OdSmartPtr<OdDgCellHeader2d> OdDgCellHeader2dPtr;
typedef OdSmartPtr<OdDgCellHeader3d> OdDgCellHeader3dPtr;
typedef OdSmartPtr<OdDgAnnotationCellHeader2d> OdDgAnnotationCellHeader2dPtr;
typedef OdSmartPtr<OdDgAnnotationCellHeader3d> OdDgAnnotationCellHeader3dPtr;

// The members both dimensions share. Every setter runs the write check first (62 unless open for
// write).
#define DGN_CELL_COMMON_MEMBERS                                                                        \
    /* A deep copy: the record, then a copy of every component added to it. */                         \
    OdRxObjectPtr clone() const override;                                                              \
    bool subWorldDraw(OdGiWorldDraw* draw) const override;                                             \
    /* Copies of the graphic components with by-cell colour, line style and weight taken from the */   \
    /* cell: 0; 153 and nothing appended for a cell with an OLE object; kit error 4 when a by-cell */  \
    /* colour meets a cell whose own colour does not resolve (nothing appended then either). */        \
    OdResult explodeGeometry(OdRxObjectPtrArray& entitySet) const;                                     \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;                        \
    /* The union of the components' extents: 0, or 35 (the empty box) without any. */                  \
    OdResult calculateExtents(OdGeExtents3d& extents) const override;                                  \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;                                  \
    /* The name: string linkage 1. */                                                                  \
    OdString getName() const;                                                                          \
    void setName(const OdString& name);                                                                \
    /* Whether the components bound one area with holes (the cached region test, both options off). */ \
    bool isClosedRegion() const;                                                                       \
    /* Adds the element as the last component (the cell's add step: 63 for a class the cell does */    \
    /* not take, 5 for the cell itself or a cell holding it). */                                       \
    void addComponent(OdDgElement* component);                                                         \
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;      \
    ECell* cellImpl() const { return static_cast<ECell*>(impl()); }

class OdDgCellHeader2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgCellHeader2d, ELEM)
    DGN_ELEMENT_PAIR(2, 0)
    DGN_CELL_COMMON_MEMBERS
    OdGePoint2d getOrigin() const;
    void setOrigin(const OdGePoint2d& origin);
    OdGeMatrix2d getTransformation() const;
    // The components turn and scale about the origin as the new matrix says; a singular matrix is
    // refused (5, nothing changed).
    OdResult setTransformation(const OdGeMatrix2d& transformation);
    // Copies of the model's graphics as components, placed and converted to 2D (cells_from_model.h):
    // true when components were added; false too without a database or a model. Write check first.
    bool fillFromModel(const OdDgModel* model);
};

class OdDgCellHeader3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgCellHeader3d, ELEM)
    DGN_ELEMENT_PAIR(2, 1)
    DGN_CELL_COMMON_MEMBERS
    // The general attribute step, then for a region or B-rep cell the first leaf's level, colour
    // and weight (a B-rep cell also the null line type), and the white material when that colour
    // is white and the traits carry none.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    OdGePoint3d getOrigin() const;
    void setOrigin(const OdGePoint3d& origin);
    OdGeMatrix3d getTransformation() const;
    // The components turn and scale about the origin as the new matrix says; a matrix that gives
    // no frame is refused (5, nothing changed).
    OdResult setTransformation(const OdGeMatrix3d& transformation);
    // The explode through the drawing: a cell of a B-rep kind is drawn for hide and shade (its
    // bodies hand over faces, not wires), any other as graphics elements explode. 0 when parts
    // were added, else 153 (also without the explode area installed).
    OdResult explodeThroughDrawing(OdRxObjectPtrArray& entitySet) const;
    // Copies of the model's graphics as components, placed by the full 3D transformation
    // (cells_from_model.h): true when components were added; false too without a database or a
    // model. Write check first.
    bool fillFromModel(const OdDgModel* model);
    // The same, the copies made 3D, except that an expansion that received nothing stays as an
    // empty nested cell; kit error 138 when the cell or the model is not in a database; false for
    // a null model.
    bool addModelContents(const OdDgModel* model);
};

#undef DGN_CELL_COMMON_MEMBERS

// Annotation cells: cells whose size follows an annotation scale (X-attribute 0x57020000). A new
// scale s > 0 scales the axes and the components by s / (the old scale, 1 when there was none)
// about the origin; a scale of 0 or less is refused with 5 and changes nothing.
class OdDgAnnotationCellHeader2d : public OdDgCellHeader2d {
    ODDG_RX_FAMILY(OdDgAnnotationCellHeader2d, ELEM)
    DGN_ELEMENT_PAIR(2, 20)
    // Whether the cell carries its annotation data; off removes the annotation X-attribute, on
    // adds one with the scale of 1 when there is none (the geometry stays), so the file keeps it.
    bool isAnnotation() const;
    OdResult setIsAnnotation(bool on);
    bool isAnnotationScaleOn() const;
    double getAnnotationScale() const;
    OdResult setAnnotationScale(double scale);
};

class OdDgAnnotationCellHeader3d : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgAnnotationCellHeader3d, ELEM)
    DGN_ELEMENT_PAIR(2, 21)
    // Whether the cell carries its annotation data; off removes the annotation X-attribute, on
    // adds one with the scale of 1 when there is none (the geometry stays), so the file keeps it.
    bool isAnnotation() const;
    OdResult setIsAnnotation(bool on);
    bool isAnnotationScaleOn() const;
    double getAnnotationScale() const;
    OdResult setAnnotationScale(double scale);
};
