#pragma once
// Arrow markers: a circle of diameter H about the cell origin divided by a centre line along the
// marker's x direction, a text above and below the line, a filled pointer (a triangle over one
// half of the circle, closed by that half) and a leader from the circle to a tip marked by a tip
// triangle. The pointer looks along the leader's first leg; the flip flag turns the pointer's
// apex and the tip triangle to the other side.
//
// Components by role: centre line (line), leader (line string), circle (arc), pointer (complex
// shape holding one line string and one arc), tip triangle (shape), text nodes 1 and 2.

#include <vector>

#include "marker_frame.h"

namespace dgn::detailing {

// The leader as the layout reads it: its vertex count and the vertices it looks at.
struct LeaderEnds {
    OdUInt32 count = 0;
    OdGePoint3d first, beforeLast, last;  // vertices 1, n-2 and n-1 (n >= 2)
};
LeaderEnds leaderEnds(const LeaderString& leader);

// The geometry of an arrow marker of symbol size `size`.
struct ArrowLayout {
    OdGePoint3d lineStart, lineEnd;
    OdGePoint3d centre;
    double radius = 0.0;
    OdGePoint3d attach;                // leader vertex 0
    OdGePoint3d tip;                   // T
    OdGeVector3d along, side;          // L and M (M flipped with the flag)
    std::vector<OdGePoint3d> pointer;  // the pointer's line string, five points
    double pointerStart = 0.0, pointerSweep = 0.0;
    std::vector<OdGePoint3d> tipTriangle;  // four points, the last closing the first
};
ArrowLayout arrowLayout(const MarkerFrame& frame, double size, bool flip, const LeaderEnds& leader);

// The kind's part of findComponents in create mode: the pointer's own components put right and
// the missing roles created (from setTexts in its order, the tip triangle then not filled). The
// ids go into `roles`.
void createArrowComponents(OdDgDetailingSymbolImpl& symbol, std::vector<OdDgElementId>& roles, bool fromSetTexts);

// The arrow marker's part of the envelopes: its missing components, its layout (the texts to be
// notified in order).
const SymbolKindHooks& arrowMarkerHooks();

// The arrow's geometry written into its components (those with an id).
void relayoutArrowGeometry(OdDgDetailingSymbolImpl& symbol, const MarkerFrame& frame, double size);

}  // namespace dgn::detailing

namespace dgn::detailing {
// The texts replaced (a null one keeps its node), the missing components made, the size factor
// and flip flag stored, then laid out with the texts.
void setArrowTexts(OdDgDetailingSymbolImpl& symbol, OdDgElement* text1, OdDgElement* text2, double sizeFactor,
                   bool flip);
}  // namespace dgn::detailing
