#pragma once
// The explode of 3D cells that may hold a B-rep body: a cell of a B-rep kind explodes through the
// B-rep explode vectorizer, whose regeneration type (hide or shade) makes bodies hand it their
// faces rather than their wires; any other cell through the general explode vectorizer.

#include "cadkit/db_overrules.h"
#include "cadkit/rx_object.h"

class OdDgElement;

namespace dgn::explode {

// 0 when parts were added to `out`, else 153 (nothing added). An element without the B-rep
// protocol extension is OdError 63.
OdResult explodeCellThroughDrawing(const OdDgElement* cell, OdRxObjectPtrArray& out);

}  // namespace dgn::explode
