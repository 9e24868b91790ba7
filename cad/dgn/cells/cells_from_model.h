#pragma once
// Cells filled from the graphics of a model, as when a cell is placed from a cell library: every
// graphics element of the model is copied into the cell, converted from the model's units into
// the units of the cell's own model and placed under the cell's origin and transformation. Shared
// cell instances become ordinary nested cells holding copies of their definitions' elements with
// the instance's symbology; the reference attachments of the model become nested cells filled
// from the referenced models, one level deep. Copied from a model of another design, the copies
// name the cell design's levels, styles, fonts and colours (`setCopyTranslatorMaker`).
//
// The source is only read: an instance's overrides go onto the copies, never onto the definition's
// elements, so the source database is unchanged whatever happens, an exception included.
//
// The members are OdDgCellHeader2d::fillFromModel, OdDgCellHeader3d::fillFromModel and
// OdDgCellHeader3d::addModelContents (cell_classes.h); the transforms are in `placementFor`.

#include <memory>
#include <vector>

#include "cadkit/ge_basic.h"
#include "../elements/element.h"
#include "../models/model_classes.h"

class OdDgDatabase;
class OdDgGraphicsElement;

namespace dgn::cells {

// The one road by which an element of the source model comes over: a copy without id or owner
// (the copy filer), its components copied with it. Everything this area copies from a model goes
// through here.
OdDgElementPtr copyModelElement(const OdDgElement* source);

// What a reference attachment places: the model it shows and how. The references area lives above
// this one, so the module installs the reader (`setAttachmentReader`); without one the model's
// attachments are not expanded.
struct AttachmentPlacement {
    OdDgModelPtr model;        // the referenced model; null when it does not open
    OdGePoint3d refOrigin;     // the attachment's origin in the referenced model
    OdGePoint3d masterOrigin;  // the attachment's origin in the host
    OdGeMatrix3d rotation;     // the attachment's rotation
    double scale = 1.0;        // the attachment's own scale (the units are the fill's to convert)
};
// True (and `out` filled) when the element is a reference attachment; false for anything else.
typedef bool (*AttachmentReader)(const OdDgElement* element, AttachmentPlacement& out);
// Null removes the reader. Not synchronised: set it while nothing fills cells.
void setAttachmentReader(AttachmentReader reader);

// What a copy names in its source's database (levels, line styles, styles, fonts, extended
// colours), rewritten into the cell's database: one per fill and source database, so that a record
// many copies name is placed once. The clone area lives above this one, so the module installs the
// maker (`setCopyTranslatorMaker`); without one, or within one database, the copies keep their
// numbers. The copies' lengths are not touched: the fill's placement converts the units.
class CopyTranslator {
public:
    virtual ~CopyTranslator() = default;
    // The copy and, to any depth, its components.
    virtual void translate(OdDgElement* copy) = 0;
};
typedef std::unique_ptr<CopyTranslator> (*CopyTranslatorMaker)(OdDgDatabase* source, OdDgDatabase* destination);
// Null removes the maker. Not synchronised: set it while nothing fills cells.
void setCopyTranslatorMaker(CopyTranslatorMaker maker);

// The factors of a fill and the placement they make (all 4x4, applied right to left):
//   placement = T(origin) x F x S(b) x S(n) x T(-globalOrigin)
// with n the source model's working units for one UOR, b the UORs of one working unit of the
// cell's model (1 without one) and F the cell's transformation (a 2D cell's 2x2 part with Z scaled
// by the longer of its X and Y columns).
struct FillFactors {
    OdGePoint3d globalOrigin;
    double n = 1.0;
    double b = 1.0;
    OdGeMatrix3d cellMatrix;
    OdGePoint3d cellOrigin;
};
OdGeMatrix3d placementFor(const FillFactors& f);

// How a fill treats what the two operations do differently.
struct FillOptions {
    bool threeD = false;                // the cell's dimension: copies are converted to it
    bool eraseEmptyNestedCells = true;  // an expansion that received nothing is left out
};

// The fill itself, on a cell open for write: the number of components added (direct ones).
// Throws what the copies, conversions and transforms throw; the source is never written.
int fillCellFromModel(OdDgGraphicsElement* cell, const OdDgModel* model, const FillOptions& options);

}  // namespace dgn::cells
