// Whether fills show, from the drawing context's view (apart from the element code, whose
// geometry helpers and the models' units cannot meet in one source).

#include "drawing/context.h"
#include "geometry/elements.h"
#include "views/view.h"

namespace dgn {

bool isFillDisplayed(const OdGiWorldDraw* draw) {
    const auto* context = dynamic_cast<const OdGiContextForDgDatabase*>(draw->context());
    if (!context || !context->getView()) return false;
    return context->getView()->getViewFlagBit16();
}

}  // namespace dgn
