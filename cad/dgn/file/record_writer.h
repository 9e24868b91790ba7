#pragma once
// Writing one element record: the header part, the element's own data and its linkages, with the
// two sizes the header holds, which are known only once the rest is written. The element side
// comes in through RecordParts, so that the file layer needs nothing of the element classes.

#include "filer.h"

namespace dgn {

class RecordParts {
public:
    virtual ~RecordParts() = default;
    // The header part, word counts included (the display header last, for graphics).
    virtual void writeHeaderPart(OdDgFiler* filer) = 0;
    virtual void writeDataPart(OdDgFiler* filer) = 0;
    virtual void writeLinkagePart(OdDgFiler* filer) = 0;
    // The lengths in bytes from the record's start: to the end of the element data (where the
    // linkages start) and to the record's end.
    virtual void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) = 0;
};

// Writes the record at the filer's position and leaves the filer at its end. Records are whole
// 16-bit words: an odd data part is padded with a zero byte before the linkages, an odd linkage
// part after them. A record whose size its header cannot hold (fewer than 4 bytes, or more than
// 4 + 2 × 0xFFFFFFFF) is OdError(eInvalidInput), the filer back at the record's start.
void writeRecord(OdDgFiler* filer, RecordParts& parts);

}  // namespace dgn
