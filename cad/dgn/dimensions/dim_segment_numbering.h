#pragma once
// How each dimension kind numbers the text of a segment: the number handed to the text factory
// (1-based, 0 counts as 1), the index handed to the text's layout (the dimension point whose
// texts it reads) and the key the text object is cached under on the implementation.

#include "cadkit/ge_basic.h"

class EDimension;

namespace dgn::dimlin {

enum class DimSegmentCaller { kLinear, kRadial, kOrdinate, kAngular, kNote };

struct DimSegmentNumber {
    OdUInt32 factoryNumber = 0;  // createTextDraw's segment number
    OdUInt32 layoutIndex = 0;    // layoutText's segment index
    OdUInt32 cacheKey = 0;       // the text cache key
    // The segment index the factory reads: factoryNumber - 1, 0 for 0.
    OdUInt32 factorySegmentIndex() const { return factoryNumber == 0 ? 0u : factoryNumber - 1; }
};

// segment: linear the index i of the segment's end point; radial ignored; ordinate the entry's
// position j; angular the segment number s (its point is s + 2); note ignored. pointCount: the
// dimension's point count (the note's last point). Angular and note texts with text items for
// their segment are numbered by the segment, else by the point.
DimSegmentNumber dimSegmentNumber(const EDimension* implementation, DimSegmentCaller caller, OdUInt32 segment,
                                  OdUInt32 pointCount);
// The same with the item count the implementation reports for the segment already asked.
DimSegmentNumber dimSegmentNumber(DimSegmentCaller caller, OdUInt32 segment, OdUInt32 pointCount,
                                  OdUInt32 segmentItemCount);

}  // namespace dgn::dimlin
