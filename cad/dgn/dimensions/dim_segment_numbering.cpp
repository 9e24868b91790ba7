// The numbers a dimension kind hands the text factory, the text layout and the text cache for
// one segment.

#include "dimensions/dim_segment_numbering.h"

#include "dimensions/dimension.h"

namespace dgn::dimlin {

DimSegmentNumber dimSegmentNumber(DimSegmentCaller caller, OdUInt32 segment, OdUInt32 pointCount,
                                  OdUInt32 segmentItemCount) {
    DimSegmentNumber n;
    switch (caller) {
        case DimSegmentCaller::kLinear:
        case DimSegmentCaller::kOrdinate: n.factoryNumber = n.layoutIndex = n.cacheKey = segment; break;
        case DimSegmentCaller::kRadial: break;
        case DimSegmentCaller::kAngular:
            // Texts with items are read by the segment; the others by the segment's point.
            n.factoryNumber = n.layoutIndex = segmentItemCount != 0 ? segment : segment + 2;
            n.cacheKey = segment;
            break;
        case DimSegmentCaller::kNote:
            // The note's text is the first segment's items, else the last point's text.
            n.factoryNumber = n.layoutIndex = n.cacheKey =
                segmentItemCount != 0 || pointCount == 0 ? 0u : pointCount - 1;
            break;
    }
    return n;
}

DimSegmentNumber dimSegmentNumber(const EDimension* implementation, DimSegmentCaller caller, OdUInt32 segment,
                                  OdUInt32 pointCount) {
    OdUInt32 items = 0;
    if (implementation) {
        if (caller == DimSegmentCaller::kAngular) items = implementation->getTextItemCount(segment);
        if (caller == DimSegmentCaller::kNote) items = implementation->getTextItemCount(0);
    }
    return dimSegmentNumber(caller, segment, pointCount, items);
}

}  // namespace dgn::dimlin
