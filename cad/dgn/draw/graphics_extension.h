#pragma once
// The protocol extension of graphics elements: their extents from the stored range.

#include "cadkit/ge_basic.h"
#include "cadkit/rx_object.h"
#include "../classes/rx_family.h"

class OdDgElement;

class OdDgGraphicsElementPE : public OdRxObject {
    ODDG_RX_FAMILY(OdDgGraphicsElementPE, STATIC)
    // The display record's range as a box: 35 (eInvalidExtents) for a null element, one without
    // display record or carrier of a record, or a range whose low corner passes its high one.
    virtual OdResult getExtents(const OdDgElement* element, OdGeExtents3d& extents) const;
};
