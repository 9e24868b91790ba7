#pragma once
// Detail markers: a detail circle of the detail radius R about the cell origin, a callout bubble
// of diameter H divided by a centre line along the marker's x direction with a text above and
// below it, and a leader from the detail circle to the bubble. The bubble's centre is the centre
// line's midpoint (O + X R without a centre line).
//
// Components by role: centre line (line), leader (line string), bubble and detail circle (arcs:
// the first arc of the cell is the detail circle, the second the bubble), text nodes 1 and 2.
// Missing arcs are made detail circle first, so that a later search finds each in its role.

#include <vector>

#include "arrow_marker.h"

namespace dgn::detailing {

struct DetailLayout {
    OdGePoint3d bubbleCentre;  // P
    OdGePoint3d lineStart, lineEnd;
    double bubbleRadius = 0.0;  // H / 2
    double detailRadius = 0.0;  // R
    // The leader's new vertices: vertex 0 and the last one; with fewer than three vertices the
    // two are the whole leader.
    OdGePoint3d leaderStart, leaderEnd;
};
// `centreLine` tells whether a centre line exists; its midpoint is `midpoint`.
DetailLayout detailLayout(const MarkerFrame& frame, double size, double radius, bool centreLine,
                          const OdGePoint3d& midpoint, const LeaderEnds& leader);

// The kind's part of findComponents in create mode (or of setTexts, with the new size factor
// and radius for the centre line): the missing roles created, their ids in `roles`.
void createDetailComponents(OdDgDetailingSymbolImpl& symbol, std::vector<OdDgElementId>& roles, double sizeFactor,
                            double radius);

// The detail marker's part of the envelopes.
const SymbolKindHooks& detailMarkerHooks();

// The detail marker's geometry written into its components; the bubble centre (the texts go
// about it).
OdGePoint3d relayoutDetailGeometry(OdDgDetailingSymbolImpl& symbol, const MarkerFrame& frame, double size);

// The centre line's midpoint; the zero point without a centre line.
OdGePoint3d bubbleOrigin(OdDgDetailingSymbolImpl& symbol);
// The centre line moved so that its midpoint is at p (3D: p on the marker plane), then relaid out.
void setBubbleOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& p);

}  // namespace dgn::detailing

namespace dgn::detailing {
// The same for a detail marker with its size factor and detail radius.
void setDetailTexts(OdDgDetailingSymbolImpl& symbol, OdDgElement* text1, OdDgElement* text2, double sizeFactor,
                    double radius);
}  // namespace dgn::detailing
