#pragma once
// Drawing an element's gradient fill: where the context shows fills, its first gradient fill
// linkage (primary id 65) becomes a filled shell of small triangles whose vertices carry the
// gradient's colours. The triangulation is kept in the element's cache together with the
// tolerance it was made for, and made again only when the triangulator cannot reuse it. The
// module installs this as the elements' gradient drawing service.
//
//   tolerance = 50 × the draw's curve deviation / the scale of its model-to-world transform
//
// A zero or non-finite scale counts as 1, so the tolerance stays finite. While the shell draws,
// the traits' fill type is "always" and draw flag 0x10 is added; both come back afterwards, also
// when drawing throws.

#include "../elements/gradient_cache.h"

namespace dgn::gradient {

// The draw flag the gradient shell is drawn with.
constexpr OdUInt32 kGradientDrawFlag = 0x10;

// The drawing service the module installs.
const GradientDrawService& drawingService();

// The tolerance the triangulation is made for at this draw.
double drawTolerance(const OdGiWorldDraw* draw);

}  // namespace dgn::gradient
