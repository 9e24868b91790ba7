// Whether fills show, from the drawing context's view (apart from the element code, whose
// geometry helpers and the models' units cannot meet in one source).

#include "draw/context.h"
#include "draw/plot_style.h"
#include "geometry/elements.h"
#include "views/view.h"

namespace dgn {

bool isFillDisplayed(const OdGiWorldDraw* draw) {
    const auto* context = dynamic_cast<const OdGiContextForDgDatabase*>(draw->context());
    if (!context) return false;
    bool shown = context->getView() && context->getView()->getViewFlagBit16();
    // A plotted element whose plot style gives a fill style is filled though its view hides fills.
    if (shown || draw->regenType() != kOdGiStandardDisplay) return shown;
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    const OdGiContextForDgDatabaseToPlotStyleSupport* plotting = getDgGiContextForPlotStyles(&traits);
    if (!plotting || !plotting->isPlotGeneration() || !traits.plotStyleNameId()) return false;
    const OdDgElementPtr element = OdDgElementId(traits.plotStyleNameId()).openElement(OdDg::kForRead);
    // The traits may name another kind of object: only an internal plot style gives a fill style.
    const OdSmartPtr<OdDgInternalPlotStyle> style =
        element.isNull() || !element->isKindOf(OdDgInternalPlotStyle::desc())
            ? nullptr
            : OdDgInternalPlotStyle::cast(element.get());
    return !style.isNull() && style->style().isSet(OdDgInternalPlotStyleImpl::kFillStyle);
}

}  // namespace dgn
