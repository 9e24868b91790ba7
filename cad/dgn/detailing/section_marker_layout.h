#pragma once
// Section markers: a line from the cell origin through a circle, text nodes 1 and 2 above and
// below the lead before the circle, 3 and 4 above and below the circle's centre. The lead is as
// long as the wider of texts 1 and 2 plus two text gaps; after one more gap comes the circle of
// diameter H = 4 x size factor x gap (a size factor of 0 counts as 2.5).

#include "detailing/detailing_symbol.h"

namespace dgn::detailing {
// The section marker's steps in the shared envelopes: line, then circle created when missing,
// the layout (texts re-arranged, or only measured without relayoutTexts).
const SymbolKindHooks& sectionMarkerHooks();
}  // namespace dgn::detailing
