#pragma once
// The centre mark of a circle: a cross at the centre along the view's axes and, on request,
// extension lines from the cross out to and beyond the circle (left, right, top, bottom; only
// when the radius exceeds the extension-line offset plus the centre size).

#include <vector>

#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// The lines of the centre mark, two points each: the cross's two lines, then the extensions
// asked for. Empty with fewer than two points; false when its numbers are not finite.
bool centerMarkLines(const OdDgDimension* dimension, const EDimension* impl,
                     std::vector<std::pair<OdGePoint3d, OdGePoint3d>>& lines);

// The kind routine of the centre mark, also drawn by radii and diameters that ask for one. True;
// a mark whose numbers are not finite is left out with one warning naming the dimension.
bool drawCenterMark(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int unused = -1);

}  // namespace dgn::dimdraw
