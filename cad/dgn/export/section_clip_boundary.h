#pragma once
// The three-dimensional clipping a view's section clip hands the view's device: a rectangle in the
// clip's own plane with its front and back depths.
//
// The clip's crop flags: front and back (flags 0 and 1), top and bottom (2 and 3), left and right
// (4 and 5); its values: top distance 1, bottom distance 2, right the x length, front distance 3,
// back distance 4. A side without its flag reaches twice the diagonal of the model's extents
// (none when all four sides are cropped).

#include "cadkit/gi_drawable.h"
#include "../detailing/section_clip.h"

namespace dgn {

namespace cropflags {
constexpr int kFront = 0, kBack = 1, kTop = 2, kBottom = 3, kLeft = 4, kRight = 5;
}  // namespace cropflags

// False, and `boundary` untouched, for a clip with none of the six crop flags. Otherwise: normal
// the clip's z axis, point its origin, the rectangle (left, top), (left, bottom), (right, bottom),
// (right, top) in the clip's plane (left 0 when cropped), into clip space by the inverse of its
// rotation after the move by minus the origin, the inverse block transform the identity, front and
// back clipping as flagged at minus their values, the boundary not drawn. `modelExtents` may be
// empty (then the sides not cropped reach 0).
bool sectionClipBoundary(const OdDgSectionClip& clip, const OdGeExtents3d& modelExtents, OdGiClipBoundary& boundary);

}  // namespace dgn
