#pragma once
// Area patterns drawn: the pattern linkage (32040) of an element, or of the cell that owns it
// when it has none, cut to the element's area. Linear and cross hatching draw their lines as
// two-point polylines clipped here to the area (holes stay empty), in the linkage's colour, style
// and weight where it gives them; symbol patterns draw their shared cell on a lattice under the
// area's outline as a clip; hatch definitions draw their dashed lines cut to the area as hatching
// is, in the element's own symbology. Above geometry and cells, whose elements it reads; the
// module installs it.

#include "elements/pattern_service.h"

namespace dgn::pattern {

// The service the module installs.
const PatternDrawService& drawingService();

}  // namespace dgn::pattern
