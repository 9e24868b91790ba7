// The explode of cells into copies of their graphic components, by-cell symbology taken from the
// cell.

#include "cadkit/errors.h"
#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "database/database.h"
#include "elements/explode_service.h"
#include "tables/color_table.h"

namespace {

constexpr OdUInt32 kColorByCell = 0xFFFFFFFEu, kColorByLevel = 0xFFFFFFFFu;
constexpr OdInt32 kStyleByCell = 0x7FFFFFFE, kWeightByCell = -2;

// The palette index of the cell's own colour, as the drawing's colour table gives it for the
// colour the cell's index names. Kit error 4 when the cell has no database or its index names no
// colour (by level, by cell, or an extended index the table lacks).
OdUInt32 resolvedCellColor(const OdDgGraphicsElement* cell) {
    OdDgDatabase* db = cell->database();
    const OdUInt32 index = cell->getColorIndex();
    if (!db || index == kColorByCell || index == kColorByLevel || !dgn::isColorIndexDefined(db, index))
        throw OdError(eNotApplicable, OdString(u"a by-cell colour meets a cell whose colour names none"));
    return dgn::getColorIndexForRGB(db, dgn::getColorRGB(db, index));
}

OdResult explodeCell(const OdDgGraphicsElement* cell, OdRxObjectPtrArray& out) {
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(cell->impl());
    if (!complex) throw OdError_NotThatKindOfClass(cell->isA()->name(), OdString(u"ECell"));
    // An OLE object's cell stays whole: its picture is the object, not its components.
    OdDgAttributeLinkagePtrArray ole;
    complex->getLinkagesById(ECell::kOleLinkage, ole);
    if (!ole.isEmpty()) return eCannotExplodeEntity;
    OdRxObjectPtrArray copies;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c || !dynamic_cast<const OdDgGraphicsElement*>(c.get())) continue;
        copies.append(OdRxObjectPtr(dgn::cells::copyDeep(c.get()).get()));
    }
    bool colorKnown = false;
    OdUInt32 color = 0;
    for (const OdRxObjectPtr& o : copies) {
        auto* part = dynamic_cast<OdDgGraphicsElement*>(o.get());
        if (!part) throw OdError_NotThatKindOfClass(o->isA()->name(), OdString(u"OdDgGraphicsElement"));
        if (part->getColorIndex() == kColorByCell) {
            if (!colorKnown) color = resolvedCellColor(cell);
            colorKnown = true;
            part->setColorIndex(color);
        }
        if (part->getLineStyleEntryId() == kStyleByCell) part->setLineStyleEntryId(cell->getLineStyleEntryId());
        if (part->getLineWeight() == kWeightByCell) part->setLineWeight(cell->getLineWeight());
    }
    for (const OdRxObjectPtr& o : copies) out.append(o);
    return eOk;
}

}  // namespace

OdResult OdDgCellHeader2d::explodeGeometry(OdRxObjectPtrArray& entitySet) const { return explodeCell(this, entitySet); }
OdResult OdDgCellHeader3d::explodeGeometry(OdRxObjectPtrArray& entitySet) const { return explodeCell(this, entitySet); }
OdResult OdDgCellHeader3d::explodeThroughDrawing(OdRxObjectPtrArray& entitySet) const {
    // The explode area chooses the vectorizer by the cell's B-rep kind.
    const dgn::ExplodeService* service = dgn::explodeService();
    return service ? service->explodeGraphics(this, entitySet) : eCannotExplodeEntity;
}
