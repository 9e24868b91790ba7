#pragma once
// The material an element gets by name when it names none by id: the assignment of its level
// for its colour (from the design's material assignment file), else its level's element
// material. Looked up in the design's material table, then in the palettes (loaded once, when a
// name is first asked for).

#include "database/database.h"
#include "elements/element_general.h"

namespace dgn::drawing {
// The material's id, or null.
OdDbStub* assignedMaterial(const CDGElementGeneral& element, const OdDgLevelTableRecordPtr& level,
                           OdDgDatabase* database);
}  // namespace dgn::drawing
