#pragma once
// The cell implementations of the runtime's cell classes. The element base itself (OdDgElement,
// OdDgElementImpl, OdDgObjectWithImpl) is the elements area's; cells and stores are the cells
// area's.

#include "../cells/cells.h"
#include "../cells/raster_reference.h"
#include "../cells/stores.h"
