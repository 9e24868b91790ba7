#pragma once
// What the graphics elements hand to the explode area: their default explode, which draws the
// element into an explode vectorizer and answers the elements it caught. The explode area sits
// above the geometry, text and cell areas, so the module installs it here; without it the default
// explode answers 153 as the element base does.

#include "cadkit/db_overrules.h"
#include "cadkit/errors.h"

class OdDgElement;

namespace dgn {

class ExplodeService {
public:
    virtual ~ExplodeService() = default;
    // The element's explode through its drawing: the new elements appended to `out`; 0 when
    // `out` grew, else 153 with `out` unchanged.
    virtual OdResult explodeGraphics(const OdDgElement* element, OdRxObjectPtrArray& out) const = 0;
};

// Null removes it.
void setExplodeService(const ExplodeService* service);
const ExplodeService* explodeService();

}  // namespace dgn
