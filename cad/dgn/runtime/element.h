#pragma once
// The cell implementations of the runtime's cell classes. The element base itself (OdDgElement,
// OdDgElementImpl, OdDgObjectWithImpl) is the elements area's; cells and stores are the cells
// area's.

#include "../cells/cells.h"
#include "../cells/raster_reference.h"
#include "../cells/stores.h"

// Every annotation cell is made with bit 0 of the cell flags set.
class OdDgAnnotationCell2dImpl : public ECell2D {
public:
    OdDgAnnotationCell2dImpl() { cellFlags |= 1u; }
};
class OdDgAnnotationCell3dImpl : public ECell3D {
public:
    OdDgAnnotationCell3dImpl() { cellFlags |= 1u; }
};
