#pragma once
// The three text styles a design's point symbol glyphs are drawn with, made on first use and
// kept while the design lives: [0] a plain style of height and width 10000 (one-text symbols,
// whose glyph scale is their size over 10000), [1] a style whose font is the design's own symbol
// font (its point symbols as shapes), [2] one whose font is the line style resource map's symbol
// font. Each record is resident in the design through an id of its own and in none of its tables,
// so no listing, lookup or save of the design meets it.

#include "symbols/rsc_symbol_font.h"

class OdDgDatabase;

namespace dgn {

// The design's styles, each made when it is still missing. The design's symbol font is built
// once for it (its point symbols are exported then); a style whose font cannot be had (no
// resource map, or a loader that gives none) keeps no font. Null ids without a design. Safe from
// several threads at once.
SymbolTextStyles ensureSymbolTextStyles(OdDgDatabase* database);

}  // namespace dgn
