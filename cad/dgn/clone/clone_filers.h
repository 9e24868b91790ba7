#pragma once
// The two filers a clone moves an element's record through: the deep clone filer (kind 6, a copy
// inside a database) and the wblock clone filer (kind 9, a copy into another database). Both keep
// the record in memory, copy reals bit for bit and store handles little-endian; the ids an element
// writes decide, one by one, which further elements are cloned along (the pending queue).

#include <vector>

#include "../file/filer.h"
#include "id_mapping.h"

class OdDgDeepCloneFiler : public OdDgFileFiler {
public:
    ODDG_RX_FAMILY(OdDgDeepCloneFiler, IFACE)
    // The pending queue back to its start.
    virtual void rewindPending() = 0;
    // The next queued id; false at the end of the queue.
    virtual bool nextPendingId(OdDgElementId& id) = 0;
    virtual OdDgIdMapping* idMapping() const = 0;
    // Clones every queued element through the map (an id that opens nothing is skipped; one that
    // opens no element is 63 and ends the queue).
    virtual void clonePendingReferences() = 0;
};
typedef OdSmartPtr<OdDgDeepCloneFiler> OdDgDeepCloneFilerPtr;

class OdDgWblockCloneFiler : public OdDgDeepCloneFiler {
public:
    ODDG_RX_FAMILY(OdDgWblockCloneFiler, IFACE)
};
typedef OdSmartPtr<OdDgWblockCloneFiler> OdDgWblockCloneFilerPtr;

namespace dgn::clone {

// A filer over a new in-memory stream, the map held; its database is the map's source.
OdDgDeepCloneFilerPtr createDeepCloneFiler(OdDgIdMapping* map);
OdDgWblockCloneFilerPtr createWblockCloneFiler(OdDgIdMapping* map);
// A filer of the same kind over `stream`: what the copy reads its record back through.
OdDgFileFilerPtr readingFilerFor(const OdDgDeepCloneFiler* filer, OdStreamBuf* stream);
// The bytes a filer holds from its start.
OdBinaryData filerBytes(OdDgDeepCloneFiler* filer);

}  // namespace dgn::clone
