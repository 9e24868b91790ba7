/*
 * Turns the point symbols of a line style resource map into glyphs and places those glyphs along
 * lines. buildRscSymbolFont reads each symbol's bytes into a cell, and makeSymbolGlyph makes that
 * cell a text or a shape. Shapes gather in two buffers, index and shapes, under one running number
 * that the whole build shares. shapeFontOf joins the buffers after the last symbol, because the
 * offsets depend on the final size of the index. placeSymbolGlyph later works from the stored
 * glyph alone, so the build has to come first for a symbol to be placed.
 */
#include "symbols/rsc_symbol_font.h"

#include <algorithm>
#include <cmath>

#include "cadkit/font_services.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_module.h"
#include "cadkit/stream_buf.h"
#include "cells/cell_classes.h"
#include "database/database.h"
#include "database/v7_io_module.h"
#include "elements/complex.h"
#include "elements/element_record.h"
#include "models/model_classes.h"
#include "symbols/shx_export.h"
#include "symbols/symbol_elements.h"
#include "symbols/symbol_text_styles.h"
#include "tables/line_style_rsc_map.h"
#include "text/text_element.h"

namespace dgn {

namespace {

constexpr double kShapeHeight = 127.0;
// Two bytes of shape number and four of offset, as appendSymbolShape writes them and shapeFontOf
// steps over them.
constexpr OdUInt32 kIndexEntrySize = 6;
constexpr OdUInt16 kGlyphText = 0x2, kGlyphShape = 0x4;

// Writes the lowest byte first and drops what does not fit: 0x0102 in two bytes becomes 02 01.
void putLe(std::vector<OdUInt8>& out, OdUInt64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<OdUInt8>(value >> (8 * i)));
}

// The cell's components as V8 element records without their first four bytes.
OdBinaryData componentRecords(const OdDgElement* cell) {
    OdBinaryData out;
    const auto* c3 = dynamic_cast<const OdDgCellHeader3d*>(cell);
    if (!c3) return out;
    for (OdDgElementIteratorPtr it = c3->createIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (!e) continue;
        const OdBinaryData record = writeElementRecord(e.get());
        // Without these four bytes the data has the form makeSymbolCell takes back. A record of
        // four bytes or fewer adds nothing.
        for (int i = 4; i < record.size(); ++i) out.append(record[i]);
    }
    return out;
}

}  // namespace

OdDgElementPtr findSingleText(const OdDgElement* cell) {
    OdDgElementIteratorPtr it;
    if (const auto* c3 = dynamic_cast<const OdDgCellHeader3d*>(cell)) it = c3->createIterator();
    if (const auto* c2 = dynamic_cast<const OdDgCellHeader2d*>(cell)) it = c2->createIterator();
    if (!it || it->isDone()) return OdDgElementPtr();
    const OdDgElementPtr first = it->currentId().openElement(OdDg::kForRead);
    it->advance();
    // A second component, or a first one that did not open or is no 2D text, gives null. The
    // static_cast in makeSymbolGlyph depends on this check.
    if (!it->isDone() || !dynamic_cast<const OdDgText2d*>(first.get())) return OdDgElementPtr();
    return first;
}

OdDgElementPtr makeSymbolCell(const OdBinaryData& records) {
    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    return addV8SymbolElements(cell.get(), records) ? cell : OdDgElementPtr();
}

SymbolGlyph makeSymbolGlyph(const OdDgElement* cell, const OdDgPointSymbolResource& symbol, OdUInt16& nextCode,
                            std::vector<OdUInt8>& index, std::vector<OdUInt8>& shapes) {
    SymbolGlyph glyph;
    const double scale = std::isfinite(symbol.scale) && symbol.scale != 0.0 ? symbol.scale : 1.0;
    if (const OdDgElementPtr text = findSingleText(cell)) {
        const auto* t = static_cast<const OdDgText2d*>(text.get());
        // A text takes no shape number and writes nothing to index or shapes, so nextCode stands.
        glyph.flags = kGlyphText;
        glyph.text = t->getText();
        glyph.x = t->getOrigin().x * scale;
        glyph.y = t->getOrigin().y * scale;
        glyph.scale = scale;
        return glyph;
    }
    double side = 0.0;
    OdGeExtents3d box;
    if (cell->getGeomExtents(box) == eOk)
        side = std::max(box.maxPoint().x - box.minPoint().x, box.maxPoint().y - box.minPoint().y);
    // A cell without usable extents falls back on the range stored with the symbol; if that is not
    // positive either, the scale stands alone. A side of 2400 and a scale of 0.5 give a glyph
    // scale of 1200.
    if (!std::isfinite(side) || side <= 0.0)
        side = std::max(symbol.rangeHigh.x - symbol.rangeLow.x, symbol.rangeHigh.y - symbol.rangeLow.y);
    glyph.flags = kGlyphShape;
    glyph.scale = std::isfinite(side) && side > 0.0 ? side * scale : scale;
    glyph.code = appendSymbolShape(cell, nextCode, index, shapes);
    return glyph;
}

OdUInt16 appendSymbolShape(const OdDgElement* element, OdUInt16& nextCode, std::vector<OdUInt8>& index,
                           std::vector<OdUInt8>& shapes) {
    const OdUInt16 code = nextCode++;
    putLe(index, code, 2);
    // Read before the export is appended, so the size so far is where this shape starts: after a
    // first shape of 40 bytes the second entry holds 40. An export of no bytes still leaves its
    // entry.
    putLe(index, shapes.size(), 4);
    OdSmartPtr<OdMemoryStream> sink = OdMemoryStream::createNew();
    OdDgShxExport exporter;
    exporter.exportDrawable(element, sink.get());
    const std::size_t at = shapes.size();
    shapes.resize(at + static_cast<std::size_t>(sink->length()));
    sink->rewind();
    if (shapes.size() > at) sink->getBytes(shapes.data() + at, static_cast<OdUInt32>(shapes.size() - at));
    return code;
}

OdFontPtr shapeFontOf(std::vector<OdUInt8> index, const std::vector<OdUInt8>& shapes) {
    // The loader takes offsets from the layout's start, which the index begins.
    const OdUInt32 count = static_cast<OdUInt32>(index.size() / kIndexEntrySize);
    for (OdUInt32 g = 0; g < count; ++g) {
        OdUInt8* p = index.data() + kIndexEntrySize * g + 2;
        const OdUInt64 at = OdUInt64(p[0]) | OdUInt64(p[1]) << 8 | OdUInt64(p[2]) << 16 | OdUInt64(p[3]) << 24;
        // Offsets counted from the first shape move by the size of the index in front: two entries
        // make 12 bytes, so 0 and 40 become 12 and 52. The index must be complete by now, as a
        // later entry would shift the shapes again.
        const OdUInt64 fixed = at + index.size();
        for (int b = 0; b < 4; ++b) p[b] = static_cast<OdUInt8>(fixed >> (8 * b));
    }
    std::vector<OdUInt8> layout = std::move(index);
    layout.insert(layout.end(), shapes.begin(), shapes.end());
    OdStreamBufPtr stream = OdFlatMemStream::createNew(layout.data(), layout.size());
    return cadkit::fontServices().createShapeFont(stream.get(), count, static_cast<OdUInt32>(layout.size()),
                                                  kShapeHeight, kIndexEntrySize, 2, 256);
}

void buildRscSymbolFont(OdDgLineStyleDefRscMap& map, OdDbBaseHostAppServices* services) {
    const OdRxModulePtr loaded = cadkit::dynamicLinker().loadModule(OdString(u"DU_Raz7OD"), true);
    if (!loaded) return;
    const OdDgn7IOModulePtr v7 = OdDgn7IOModule::queryPtr(loaded.get());
    if (!v7) throw OdError_NotThatKindOfClass(loaded->isA(), OdDgn7IOModule::desc());
    auto* dg = dynamic_cast<OdDgHostAppServices*>(services);
    if (!dg) return;
    // Making the database comes back to the map, which is published already and goes on.
    OdDgDatabasePtr db = dg->createDatabase(1);
    OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForWrite).get());
    if (!model) throw OdError_NotThatKindOfClass(OdString(u"(none)"), OdString(u"OdDgModel"));
    model->setMasterUnit(metreUnit());
    model->setSubUnit(millimetreUnit());

    std::vector<OdUInt8> index, shapes;
    OdUInt16 nextCode = 1;
    // V7 symbols first, then V8 ones, each in the order the files defined them.
    for (int kind : {2, 1}) {
        for (std::size_t i = 0; i < map.definitions.size() && i < map.definitionKinds.size(); ++i) {
            if (map.definitionKinds[i] != kind || !map.definitions[i]) continue;
            auto* symbol = dynamic_cast<OdDgPointSymbolResource*>(map.definitions[i]->getResource().get());
            if (!symbol || symbol->glyph || symbol->symbolData.isEmpty()) continue;
            // The break leaves only the inner loop, but the next kind stops at the same test, so
            // the numbers run from 1 to 0xFFFE at most.
            if (nextCode == 0xFFFF) break;  // the shape numbers are 16 bits
            OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
            model->addElement(cell.get());
            try {
                if (kind == 2) {
                    // Symbol data are elements, not a design: the end-of-design word is theirs to add.
                    OdBinaryData data = symbol->symbolData;
                    // The two bytes go on a copy; the symbol's own data stays as it was read.
                    data.append(0xFF);
                    data.append(0xFF);
                    v7->convertElementData(cell.get(), data);
                } else {
                    addV8SymbolElements(cell.get(), symbol->symbolData);
                }
            } catch (const OdError& e) {
                // A symbol that fails is told and passed over. It keeps no glyph, so
                // placeSymbolGlyph leaves its placement alone, and the rest are still built.
                cadkit::warning(OdString::fromUtf8("point symbol " + map.definitions[i]->getName().toUtf8() +
                                                   " has no drawing: " + e.description().toUtf8()));
                continue;
            }
            // A cell left empty gets no glyph and uses up no shape number.
            if (cell->createIterator()->isDone()) continue;
            symbol->glyph =
                std::make_shared<SymbolGlyph>(makeSymbolGlyph(cell.get(), *symbol, nextCode, index, shapes));
            // V7 symbols are written as V8 records too, so a reader of drawnRecords needs no
            // second format.
            symbol->drawnRecords = componentRecords(cell.get());
        }
    }
    const OdFontPtr font = shapeFontOf(std::move(index), shapes);
    // The map's references keep the font and the database alive once the local pointers are gone.
    map.symbolFont = OdRxObjectPtr(font.get());
    map.symbolStore = OdRxObjectPtr(db.get());
}

void placeSymbolGlyph(const OdDgPointSymbolResource& symbol, SymbolGlyph& placement, OdDgDatabase* database,
                      bool fromResourceFile, const OdDgLinePointSymbolEntry& entry, bool unitModeOne,
                      const SymbolTextStyles* given) {
    // The design's styles are made before the glyph is looked at, as a drawing asks for them.
    const SymbolTextStyles styles = given ? *given : ensureSymbolTextStyles(database);
    const SymbolGlyph* glyph = symbol.glyph.get();
    if (!glyph) return;
    double c = 1.0;
    if (!fromResourceFile && database) {
        const OdDgModelPtr model = OdDgModel::cast(database->getActiveModelId().openElement(OdDg::kForRead).get());
        if (model) c = model->getUorsPerStorageUnit();
    }
    // The offsets may be divided by c below, so a zero or non-finite value falls back to 1.
    if (!std::isfinite(c) || c == 0.0) c = 1.0;
    placement.flags = glyph->flags;
    placement.code = glyph->code;
    placement.text = glyph->text;
    // With c = 10000, an entry offsetY of 5000 and a glyph y of -1, this branch adds 4999 and the
    // other adds 0.5 - 1 = -0.5. A resource file's symbol takes the other branch with c still 1,
    // so its offsets stay as they are.
    if (!unitModeOne && !fromResourceFile) {
        placement.x += glyph->x + entry.offsetX;
        placement.y += entry.offsetY + glyph->y;
        placement.scale = c * glyph->scale;
    } else {
        placement.x += entry.offsetX / c + glyph->x;
        placement.y += entry.offsetY / c + glyph->y;
        placement.scale = glyph->scale;
    }
    placement.angle = entry.getAngleRadians() + glyph->angle;
    if (entry.flagBit(6)) placement.flags |= 0x1;
    // The text test comes first, so a one-text glyph from a resource file still takes the plain
    // style.
    placement.textStyleId = (placement.flags & kGlyphText) ? styles.ids[0]
                            : fromResourceFile             ? styles.ids[2]
                                                           : styles.ids[1];
}

}  // namespace dgn
