#pragma once
// The components a detailing symbol makes for itself: a new component of a role's element type
// and the symbol's dimension, given the symbol's symbology and added to the symbol cell, its id
// kept in the role. The kinds' hooks create their missing components through these.

#include "detailing/detailing_symbol.h"

namespace dgn::detailing {

// Role indices into roleTypes for the kinds laid out in title_text_layout.h and
// section_marker_layout.h.
enum TitleTextRole : size_t { kTitleLine = 0, kTitleNode1 = 1, kTitleNode2 = 2 };
enum SectionMarkerRole : size_t {
    kSectionLine = 0,
    kSectionCircle = 1,
    kSectionNode1 = 2,
    kSectionNode2 = 3,
    kSectionNode3 = 4,
    kSectionNode4 = 5
};

// Colour, line style, level entry, line weight and element class of the symbol cell, set on
// the component in this order.
void copySymbology(const CDGElementGeneral& symbolCell, OdDgElement* component);
// A new element of the element type (3 line, 4 line string, 6 shape, 14 complex shape, 16 arc)
// in the dimension asked: null for another type.
OdDgElementPtr newComponentOfType(OdUInt32 elementType, bool threeD);
// The component given the symbol's symbology, added to the symbol cell and kept in the role;
// answers its id (null when the symbol has no cell).
OdDgElementId addSymbolComponent(OdDgDetailingSymbolImpl& symbol, OdDgElement* component, size_t role);
// When the role is empty: a new element of its type, added as above. Answers the role's id.
OdDgElementId createRoleComponent(OdDgDetailingSymbolImpl& symbol, size_t role);

}  // namespace dgn::detailing
