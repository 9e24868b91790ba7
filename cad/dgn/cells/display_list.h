#pragma once
// The cell entries of a model's display list. A model's display list holds one item per element
// in drawing order, ordered by priority; a cell either stays one item or gives way to the items
// of its components, so that components of different priority interleave with other elements.
//
// A component's priority is its display priority plus 100 times its level's priority (beyond
// the 32-bit range it is held at the nearest end). Region cells (a solid and its holes),
// associative regions, B-rep cells and detailing symbols stay whole. Nested cells expand in
// turn, to 64 levels; a deeper cell, or a cell met again in its own chain, adds nothing (one
// warning each).

#include <map>
#include <vector>

#include "../elements/element_id.h"

class OdDgDisplayArrayItem {
public:
    OdDgDisplayArrayItem() = default;
    OdDgDisplayArrayItem(const OdDgElementId& id, OdInt32 priority) : elementId(id), priority(priority) {}
    virtual ~OdDgDisplayArrayItem() = default;

    OdDgElementId elementId;
    OdInt32 priority = 0;
    // Set for a text, text node or tag whose font is of the flagged kind (font map value 1).
    OdUInt8 fontFlag = 0;
};

namespace dgn {

// Level entry id to the level's priority; a level not in the map has priority 0.
using LevelPriorityMap = std::map<OdUInt32, OdInt32>;
// Font number to 1 for the flagged kind of font, else 0.
using FontFlagMap = std::map<OdUInt32, OdUInt8>;

// Appends to `out` the items that stand for the cell of `cellItem`: the cell item itself (its
// priority that of its first graphics component when the cell stays whole, or the one priority
// all its components share), or one item per graphics component (a copy of the cell item with
// the component's id, priority and font flag), nested cells expanded in turn. An item with a
// null id is appended as it is. OdError 63 for an element that is no graphics element, or no
// cell header of the dimension its 3D flag says.
void expandCellDisplayItem(const OdDgDisplayArrayItem& cellItem, std::vector<OdDgDisplayArrayItem>& out,
                           const LevelPriorityMap& levelPriorities, const FontFlagMap& fonts);

}  // namespace dgn
