// The attribute step of 3D cells after the general one: a region or B-rep cell takes its first
// leaf's level, colour and weight.

#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "database/database.h"
#include "database/database_impl.h"
#include "draw/attributes.h"
#include "draw/context.h"
#include "tables/color_table.h"
#include "tables/level.h"
#include "views/view.h"

namespace dgn::cells {

// Gives a 3D cell that is a closed region or carries a B-rep body the look of its first leaf,
// after the general attribute step has run. The flags of that general step come in as an argument
// and go out unchanged on each return, so this step alters traits only. The leaf comes from
// findFirstLeafElement, and the cell's drawing uses the view test to decide whether its components
// show beside a body.
bool viewShowsConstructions(OdGiWorldDraw* draw) {
    const OdGiContextForDgDatabase* context = getDgGiContext(draw);
    return context && context->getView() && context->getView()->getConstructionsFlag();
}

OdUInt32 setCell3dAttributes(const OdDgGraphicsElement* self, OdGiDrawableTraits* traits, OdUInt32 general) {
    const auto* cellImpl = dynamic_cast<const ECell*>(self->impl());
    if (!cellImpl) throw OdError_NotThatKindOfClass(self->isA()->name(), OdString(u"ECell"));
    const ECell& cell = *cellImpl;
    const bool region = cell.closedRegion(self, true);
    const int kind = getBRepKind(cell);
    // A plain 3D cell stops here, before the search for a leaf opens components.
    if (kind == 0 && !region) return general;
    OdDgElementPtr leaf = findFirstLeafElement(self);
    const CDGElementGeneral* leafImpl = leaf ? generalImpl(leaf.get()) : nullptr;
    OdSmartPtr<OdGiSubEntityTraits> sub = OdSmartPtr<OdGiSubEntityTraits>::query(traits);
    if (!leafImpl || sub.isNull()) return general;
    const OdDgElementId levelId = leafImpl->levelId();
    if (!levelId.isNull()) {
        sub->setLayer(levelId.stub());
        OdGiContextForDgDatabase* context = getDgGiContext(traits);
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());
        if (context && level) {
            OdCmEntityColor color(0, 0, 0);
            if (drawing::getDrawColor(context, *leafImpl, level, color)) sub->setTrueColor(color);
            OdUInt32 weight = 0;
            if (drawing::getDrawLineWeight(context, *leafImpl, level, weight))
                sub->setLineWeight(static_cast<OdDb_LineWeight>(weight));
            // Reached only when the context is there and the level opens; a leaf without a level
            // leaves the line type alone.
            if (kind != 0) sub->setLineType(nullptr);
        }
    }
    // A white leaf takes the white material, so that rendering does not tint it.
    OdDgDatabase* db = self->database();
    const OdUInt32 index = leafImpl->colorIndex();
    // The mask drops the top byte, so 0x00FFFFFF and 0xFF00FFFF differ but 0xFFFFFFFF counts as
    // white. A material already set on the traits is kept.
    if (db && !sub->material() && index < 256 && (getColorRGB(db, index) & 0xFFFFFFu) == 0xFFFFFFu)
        if (db->impl() && db->impl()->whiteMaterial && db->impl()->whiteMaterial->isDatabaseResident())
            sub->setMaterial(db->impl()->whiteMaterial->elementId().stub());
    return general;
}

}  // namespace dgn::cells
