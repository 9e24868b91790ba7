#pragma once
// Title texts: a rule from the cell origin along the symbol's x direction, the title centred one
// text gap above its midpoint and the second text one gap below, the gap half the largest text
// height (2.5 with text nodes whose texts have no height, 5.0 without text nodes), the rule as
// long as the wider text plus a gap on each side.

#include "detailing/detailing_symbol.h"

namespace dgn::detailing {
// The title text's steps in the shared envelopes: the rule created when missing, the layout.
const SymbolKindHooks& titleTextHooks();
}  // namespace dgn::detailing
