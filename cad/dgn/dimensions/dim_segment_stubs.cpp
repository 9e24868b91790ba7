// Placeholders for the three segment layouts until the segment area draws them: a segment drawn
// through them shows nothing.

#include "dimensions/dim_linear_state.h"

namespace dgn::dimlin {

void LinearDimDrawState::drawSegmentHorizontalText(const OdDgDimension*, EDimension*, OdGiWorldDraw*, SegmentInput,
                                                   OdDgDimTextDrawPtr) {}
void LinearDimDrawState::drawSegmentAlignedText(const OdDgDimension*, EDimension*, OdGiWorldDraw*, SegmentInput,
                                                OdDgDimTextDrawPtr) {}
void LinearDimDrawState::drawSegmentVerticalText(const OdDgDimension*, EDimension*, OdGiWorldDraw*, SegmentInput,
                                                 OdDgDimTextDrawPtr) {}

}  // namespace dgn::dimlin
