#pragma once
// A detailing symbol's own symbology reaching its components: colour (with the fill of shapes
// and complex shapes), weight and line style reach the lines, arcs, line strings, shapes and
// complex shapes (text nodes keep their own); class and level reach every graphics component;
// the parts of a complex shape take what the shape takes. A symbol never laid out is marked for
// relayout by a colour, class, weight or line style change. The text style reaches every text
// node and each of its texts, and the symbol is laid out again.

#include "detailing/detailing_symbol.h"

namespace dgn::detailing {

void applyColorToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 color);
void applyClassToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 elementClass);
void applyWeightToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 weight);
void applyLevelEntryToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 entryId);
void applyLineStyleToComponents(OdDgDetailingSymbolImpl& symbol, OdInt32 style);
void setSymbolTextStyle(OdDgDetailingSymbolImpl& symbol, const OdDgElementId& styleId);

// The text nodes of a symbol replaced, the new ones added, the kind's missing components
// created and the symbol laid out again (texts re-arranged). nodes[i] goes to the role
// firstRole + i; a null node keeps what the role has, the node the role already has changes
// nothing.
void setSymbolTexts(OdDgDetailingSymbolImpl& symbol, OdDgElement* const* nodes, size_t count, size_t firstRole);

}  // namespace dgn::detailing
