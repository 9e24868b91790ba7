#pragma once
// Ordinate dimensions: each point's signed distance from a base line through the first point of
// the list (the smallest ordinate when the dimension stacks), shown by a text at the end of the
// point's extension line. Stacked texts that would overlap move apart by one pitch (the text
// margin plus the text height), each move drawn as a jog in the extension line.
//
// The text objects of the ordinate, note and label-line kinds are kept on the implementation
// between drawings under their keys; a kept empty entry (the factory gave no object) is reused
// as well.

#include <vector>

#include "dimensions/dim_records.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// The text object kept under `key`; `kept` tells whether there is an entry (an empty one too).
OdDgDimTextDrawPtr keptKindText(const EDimension* implementation, OdUInt32 key, bool& kept);
// Keeps `text` (possibly empty) under `key`, in place of what was kept there.
void keepKindText(EDimension* implementation, OdUInt32 key, const OdDgDimTextDrawPtr& text);

// The positions of the list in drawing order: by ordinate, ascending, equal ones in their stored
// order. O(n log n), whatever the count.
std::vector<OdUInt32> ordinateOrder(const std::vector<double>& ordinates);

// The frame of an ordinate dimension: Xd along the extension lines, Yd across them (ordinates are
// measured along it), Zd the normal towards the viewer, the view's axes in the dimension plane
// and Up, Yd or its reverse, whichever points up in the view.
struct OrdinateFrame {
    OdGeVector3d xd, yd, zd, xv, yv, up;
};
OrdinateFrame ordinateFrame(const OdDgDimension* dimension);
// The signed distance of q from the base line through b along Xd; 0 on the line and when the
// axes give no foot.
double ordinateOf(const OrdinateFrame& frame, const OdGePoint3d& b, const OdGePoint3d& q);

// The stacking of one entry: its ordinate j (from the base point) and its stored sideways
// offset; gives the offset its text is drawn at. Starts with no text placed.
class OrdinateSpacing {
public:
    explicit OrdinateSpacing(double pitch) : pitch_(pitch) {}
    double place(double ordinate, double offset);

private:
    double pitch_;
    double upper_ = 0.0, lower_ = 0.0, previousLower_ = 0.0;
    bool zeroSeen_ = false;
};

// The ordinate kind's routine: true (a dimension that cannot be drawn is told as a warning).
bool drawOrdinate(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw, int unused = -1);

}  // namespace dgn::dimdraw
