#pragma once
// What graphics elements hand to the drawing area to learn their extents: drawing an element into
// the kit's extents collector and the visibility of an element in a view. The drawing area sits
// above the element base (it needs the database, the views and the drawing context), so the
// module installs it here; without it the extents operations answer 35 (eInvalidExtents).

#include "cadkit/ge_basic.h"
#include "element_id.h"

class OdDgGraphicsElement;

namespace dgn {

class GraphicsExtentsService {
public:
    virtual ~GraphicsExtentsService() = default;
    // The extents of what the element draws (its attribute step, then its geometry) through a
    // drawing context bound to its database, with the view of `viewId` as the context's current
    // view unless the id is null: 0, or 35 when nothing valid was collected (the collected box is
    // in `extents` either way). A view id naming another kind of object is OdError 63.
    virtual OdResult drawExtents(const OdDgGraphicsElement* element, const OdDgElementId& viewId,
                                 OdGeExtents3d& extents) const = 0;
    // False when the element is invisible, its level is hidden (not displayed, or frozen), or the
    // level mask of the view (null id: none) hides its level.
    virtual bool isVisibleInView(const OdDgGraphicsElement* element, const OdDgElementId& viewId) const = 0;
};

// Answers the service it replaces; null removes it.
const GraphicsExtentsService* setGraphicsExtentsService(const GraphicsExtentsService* service);
const GraphicsExtentsService* graphicsExtentsService();

}  // namespace dgn
