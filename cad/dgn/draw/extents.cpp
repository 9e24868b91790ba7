// Extents of graphics elements drawn into the kit's extents collector.

#include "draw/extents.h"

#include "cadkit/gi_vectorizer.h"
#include "draw/context.h"
#include "elements/text_node.h"
#include "tables/level.h"
#include "views/level_mask.h"
#include "views/view.h"

namespace dgn::drawing {
namespace {

// Measures a graphics element by drawing it into a collector, and answers separately whether it
// shows in a view. Drawing does not ask about visibility first, so a caller that wants hidden
// elements left out must ask both questions. The service object holds no state and forwards to the
// two free functions.
bool isValid(const OdGeExtents3d& e) {
    return e.maxPoint().x >= e.minPoint().x && e.maxPoint().y >= e.minPoint().y && e.maxPoint().z >= e.minPoint().z;
}

// The view of the id opened for read: null for the null id or one that does not open; 63 for
// another kind of object.
OdDgViewPtr openView(const OdDgElementId& viewId) {
    if (viewId.isNull()) return OdDgViewPtr();
    const OdDgElementPtr element = viewId.openElement(OdDg::kForRead);
    return OdDgView::cast(element.get());
}

class ExtentsService final : public GraphicsExtentsService {
public:
    OdResult drawExtents(const OdDgGraphicsElement* element, const OdDgElementId& viewId,
                         OdGeExtents3d& extents) const override {
        return drawElementExtents(element, viewId, extents);
    }
    bool isVisibleInView(const OdDgGraphicsElement* element, const OdDgElementId& viewId) const override {
        // The qualifier is needed: unqualified, the name would find this member and recurse
        // without end.
        return drawing::isVisibleInView(element, viewId);
    }
};

}  // namespace

OdResult drawElementExtents(const OdDgGraphicsElement* element, const OdDgElementId& viewId, OdGeExtents3d& extents) {
    if (!element) throw OdError(eNullObjectPointer);
    const OdDgViewPtr view = openView(viewId);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(element->database());
    if (view) context.setView(view.get());
    OdGiFastExtCalc collector;
    collector.setContext(&context);
    collector.draw(element);
    extents = collector.extents();
    // Equal corners pass, so a flat box from (-1, -1, 0) to (1, 1, 0) is valid, while the empty
    // box, with minimum 1e20 and maximum -1e20, fails.
    return isValid(extents) ? eOk : eInvalidExtents;
}

bool isVisibleInView(const OdDgGraphicsElement* element, const OdDgElementId& viewId) {
    if (!element) return false;
    if (element->getInvisibleFlag()) return false;
    const OdDgElementId levelId = element->getLevelId();
    const OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::queryPtr(levelId.openElement(OdDg::kForRead).get());
    // A level that does not open hides nothing, and the view's masks are still asked.
    if (level && (!level->getIsDisplayedFlag() || level->getIsFrozenFlag())) return false;
    if (viewId.isNull()) return true;
    // An object of another kind gives null here, where openView raises an error.
    const OdDgViewPtr view = OdDgView::queryPtr(viewId.openElement(OdDg::kForRead).get());
    if (!view) return true;
    const OdUInt32 entryId = element->getLevelEntryId();
    // The first mask of the view's own design that hides the level settles the answer; with no
    // such mask the element shows.
    for (OdDgElementIteratorPtr it = view->createLevelMaskIterator(); !it->isDone(); it->advance()) {
        const OdDgLevelMaskPtr mask = OdDgLevelMask::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (!mask || mask->getReferenceAttachmentId().isNotNull()) continue;
        if (!mask->getLevelVisibility(entryId)) return false;
    }
    return true;
}

const GraphicsExtentsService& extentsService() {
    static const ExtentsService service;
    return service;
}

}  // namespace dgn::drawing
