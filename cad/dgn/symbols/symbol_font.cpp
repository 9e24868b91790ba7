/*
 * Builds a font from the point symbols of a database's line style definitions. buildSymbolFont
 * walks the definition table and passes each eligible symbol's cell to exportSymbol, which
 * attaches a glyph record to the resource: either the text itself with its origin, or the code of
 * a shape appended to the context. The context gathers index and shapes across all symbols, and
 * the font is made from it at the end.
 */
#include "symbols/symbol_font.h"

#include <cmath>

#include "database/database.h"
#include "elements/element_iterator.h"
#include "models/model_classes.h"
#include "symbols/rsc_symbol_font.h"
#include "tables/line_styles.h"
#include "text/text_element.h"

namespace dgn {

void exportSymbol(SymbolExportContext& context, const OdDgElement* element, OdDgPointSymbolResource& resource,
                  bool unscaled) {
    auto record = std::make_shared<SymbolGlyph>();
    resource.glyph = record;
    // The unit scale is left out when the caller asks for unscaled sizes; buildSymbolFont always
    // asks for scaled ones.
    const double scale = unscaled ? resource.scale : context.unitScale * resource.scale;
    double width = 0.0, height = 0.0;
    OdGeExtents3d box;
    if (element && element->getGeomExtents(box) == eOk) {
        width = box.maxPoint().x - box.minPoint().x;
        height = box.maxPoint().y - box.minPoint().y;
    } else {
        width = resource.rangeHigh.x - resource.rangeLow.x;
        height = resource.rangeHigh.y - resource.rangeLow.y;
    }
    // A symbol of no scale would make every size infinite: it counts as 1.
    const double s = std::isfinite(scale) && scale != 0.0 ? scale : 1.0;
    // The larger side counts, in units of the symbol's scale: a 300 by 200 box with unit scale
    // 1000 and resource scale 0.5 gives 300 / 500 = 0.6.
    record->scale = (height > width ? height : width) / s;
    if (const OdDgElementPtr text = findSingleText(element)) {
        const auto* t = static_cast<const OdDgText2d*>(text.get());
        record->flags |= 0x2;
        record->text = t->getText();
        record->x += t->getOrigin().x / s;
        record->y += t->getOrigin().y / s;
        record->scale /= 10000.0;
        // A text symbol ends here, so it takes no shape code and adds nothing to the context's
        // shapes.
        return;
    }
    record->flags = static_cast<OdUInt16>((record->flags & ~0x2) | 0x4);
    record->code = appendSymbolShape(element, context.nextShapeNumber, context.index, context.shapes);
}

OdFontPtr buildSymbolFont(OdDgDatabase* database) {
    SymbolExportContext context;
    if (!database) return shapeFontOf(std::move(context.index), context.shapes);
    if (const OdDgModelPtr model = OdDgModel::cast(database->getDefaultModelId().openElement(OdDg::kForRead).get())) {
        const double uors = model->getUorsPerStorageUnit();
        // A missing model, or a factor that is zero, negative or not finite, leaves the context's
        // initial unit scale in place.
        if (std::isfinite(uors) && uors > 0.0) context.unitScale = uors;
    }
    const OdDgLineStyleDefTablePtr table = database->getLineStyleDefTable(OdDg::kForRead);
    // The table's records in its order, erased ones skipped.
    if (!table) return shapeFontOf(std::move(context.index), context.shapes);
    const dgn::ElementIdList& ids = table->recordIds();
    for (OdDgElementIteratorPtr it = dgn::createElementIterator(&ids); !it->isDone(); it->advance()) {
        const OdDgLineStyleDefTableRecordPtr def =
            OdDgLineStyleDefTableRecord::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (!def || def->getResourceType() != 1) continue;
        auto* symbol = dynamic_cast<OdDgPointSymbolResource*>(def->getResource().get());
        // A resource that already holds a glyph is passed over, so two definitions sharing one
        // resource append its shape once.
        if (!symbol || symbol->glyph || !symbol->symbolCellId) continue;
        const OdDgElementId id = database->findElementId(symbol->symbolCellId);
        if (id.isNull()) continue;
        const OdDgElementPtr element = id.openElement(OdDg::kForRead);
        if (!element) continue;
        exportSymbol(context, element.get(), *symbol, false);
    }
    return shapeFontOf(std::move(context.index), context.shapes);
}

}  // namespace dgn
