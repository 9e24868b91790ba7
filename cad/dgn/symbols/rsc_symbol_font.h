#pragma once
// The point symbols of the line style resource map as glyphs: once the map's files are read,
// each V7 (lsPS) and V8 (l8PS) point symbol with element data becomes a 3D cell of a database the
// map keeps (V7 data converted by the V7 reader "DU_Raz7OD", V8 data read as element records),
// then a glyph: a cell of exactly one 2D text is drawn as that text, any other a shape of the
// map's shape font. The cell's elements are also kept on the symbol as V8 element records, from
// which a drawing makes the cell it places along a line.

#include <vector>

#include "cadkit/array.h"
#include "cadkit/font.h"
#include "cadkit/host_services.h"
#include "elements/element.h"
#include "tables/line_style_resources.h"

class OdDgDatabase;
class OdDgLineStyleDefRscMap;

namespace dgn {

// What the builder hands the shape font: the scale the glyph builder starts from and the shape
// font's constants (shape height 127, six-byte index entries, then the loader's 2 and 256).
constexpr double kSymbolGlyphScale = 10000.0;

// Builds the glyphs of the map's point symbols and its shape font (`map.symbolFont`, with the
// cells' database in `map.symbolStore`). Without the V7 reader or host services that make DGN
// databases nothing is built. Symbols that already have a glyph or carry no data are passed over.
void buildRscSymbolFont(OdDgLineStyleDefRscMap& map, OdDbBaseHostAppServices* services);

// A 3D cell in no database holding the elements of V8 element records without their first four
// bytes (see addV8SymbolElements); null when none could be read.
OdDgElementPtr makeSymbolCell(const OdBinaryData& records);

// The glyph of one cell: one 2D text gives a text glyph (flags bit 1) at the text's origin; any
// other cell a shape (bit 2) numbered `nextCode` (then incremented), written through the shape
// export to `shapes` with its index entry (the number, then the offset in `shapes`) appended to
// `index`. The glyph's scale is the symbol's scale times the larger side of the cell's extents,
// the height at which the shape's 127 units draw the cell at its size.
SymbolGlyph makeSymbolGlyph(const OdDgElement* cell, const OdDgPointSymbolResource& symbol, OdUInt16& nextCode,
                            std::vector<OdUInt8>& index, std::vector<OdUInt8>& shapes);

// The one component of a 3D or 2D cell when the cell has exactly one and it is a 2D text; else
// null.
OdDgElementPtr findSingleText(const OdDgElement* element);

// Appends the element's shape (through the shape export) to `shapes` and its index entry (the
// number, then the shape's offset in `shapes`, little-endian) to `index`; answers the number,
// `nextCode`, which goes up by one.
OdUInt16 appendSymbolShape(const OdDgElement* element, OdUInt16& nextCode, std::vector<OdUInt8>& index,
                           std::vector<OdUInt8>& shapes);

// The kit's shape font of those shapes: the index, then the shapes, with each offset taken from
// the layout's start as the loader reads it (height 127, six-byte entries, 2 and 256).
OdFontPtr shapeFontOf(std::vector<OdUInt8> index, const std::vector<OdUInt8>& shapes);

// The three text styles a symbol is drawn with: plain (one-text symbols), the design's symbol
// font and the resource map's symbol font.
struct SymbolTextStyles {
    OdDbStub* ids[3] = {nullptr, nullptr, nullptr};
};

// Fills the placement of one symbol of a line point from the symbol's glyph and the entry; a
// symbol without a glyph leaves the placement as it is. `x` and `y` are added to, not replaced.
// With neither `fromResourceFile` nor `unitModeOne` the glyph's scale is multiplied by the active
// model's units of resolution per storage unit; otherwise the entry's offsets are divided by them
// (by 1 for a resource file's symbol). The text style: plain for a one-text glyph, else the
// resource map's font for a resource file's symbol, else the design's: the design's own three
// (made first when missing, see ensureSymbolTextStyles) unless `styles` names others.
void placeSymbolGlyph(const OdDgPointSymbolResource& symbol, SymbolGlyph& placement, OdDgDatabase* database,
                      bool fromResourceFile, const OdDgLinePointSymbolEntry& entry, bool unitModeOne,
                      const SymbolTextStyles* styles = nullptr);

}  // namespace dgn
