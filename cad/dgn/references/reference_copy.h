#pragma once
// What copying a reference attachment into another design needs: the copy's id map (the
// destination, the translations of levels, line styles and colours, and which elements were
// copied) and the collector that is told which records an attachment refers to. A copy keeps the
// attachment's own related handle unless the element it names was copied too.

#include <cstdint>
#include <vector>

#include "../elements/element_id.h"

class OdDgDatabase;

namespace dgn::refs {

class SymbologyIdMap {
public:
    virtual ~SymbologyIdMap() = default;
    // The design the copy goes to; null when the map has none.
    virtual OdDgDatabase* destination() const = 0;
    virtual OdUInt32 translateLevelId(OdUInt32 entryId) const = 0;
    virtual OdInt32 translateLineStyleId(OdInt32 style) const = 0;
    virtual OdUInt32 translateColorIndex(OdUInt32 color) const = 0;
    // The handle of the copy of the element `source` names; false when it was not copied.
    virtual bool copiedHandle(OdUInt64 source, OdUInt64& copy) const = 0;
};

// The copy's handle; for an element that was not copied 0 when `clearIfUnmapped`, else the
// handle itself. 0 stays 0.
OdUInt64 translateHandle(OdUInt64 handle, const SymbologyIdMap& map, bool clearIfUnmapped);

// Told the records an element refers to, in order.
class ReferenceCollector {
public:
    virtual ~ReferenceCollector() = default;
    virtual void addReference(const OdDgElementId& id) = 0;
};

}  // namespace dgn::refs
