#pragma once
// Extents of graphics elements by drawing them: the element goes through a drawing context bound
// to its database (and, when asked, with a view as the current view, so the view's display flags
// take part in the attribute step) into the kit's extents collector. The module installs these
// as the element base's extents service (elements/graphics_extents.h).

#include "cadkit/ge_basic.h"
#include "elements/element_id.h"
#include "elements/graphics_extents.h"

class OdDgGraphicsElement;

namespace dgn::drawing {

// 0 when the collected box is valid, else 35; `extents` holds the collected box either way. A
// null view id draws without a view; an id that does not open draws without one too; one naming
// another kind of object is OdError 63.
OdResult drawElementExtents(const OdDgGraphicsElement* element, const OdDgElementId& viewId, OdGeExtents3d& extents);

// Not when the element is invisible, its level is hidden (display off or frozen), or the level
// mask of the view for the element's own design (not a reference's) hides its level. A null id,
// or one that opens no view, leaves the mask out.
bool isVisibleInView(const OdDgGraphicsElement* element, const OdDgElementId& viewId);

// The two above as the element base's service.
const GraphicsExtentsService& extentsService();

}  // namespace dgn::drawing
