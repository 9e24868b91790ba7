#pragma once
// The point symbols of a design as one shape font: every point symbol resource of the line style
// definition table that names a symbol element is exported once, as a text character when the
// element is a cell of exactly one 2D text, else as a shape of the font. The export record is
// the resource's glyph: `scale` the symbol's size, `flags` bit 1 text or bit 2 shape, `code` the
// shape number, `x`/`y` the text's origin over the symbol's scale, `text` its string.

#include <vector>

#include "cadkit/font.h"
#include "elements/element.h"
#include "tables/line_style_resources.h"

class OdDgDatabase;

namespace dgn {

// What the font is built from while it is built.
struct SymbolExportContext {
    double unitScale = 1.0;  // the default model's units of resolution per storage unit
    std::vector<OdUInt8> index;
    std::vector<OdUInt8> shapes;
    OdUInt16 nextShapeNumber = 1;
};

// The design's symbol font (with no shapes when it has no point symbols); null when the loader
// gives none. A definition whose symbol element cannot be found or opened adds nothing.
OdFontPtr buildSymbolFont(OdDgDatabase* database);

// Exports one point symbol into the context and attaches the export record to the resource.
// `unscaled` takes the resource's scale alone, else times the context's unit scale.
void exportSymbol(SymbolExportContext& context, const OdDgElement* element, OdDgPointSymbolResource& resource,
                  bool unscaled);

}  // namespace dgn
