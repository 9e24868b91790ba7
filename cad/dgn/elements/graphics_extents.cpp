// The extents operations of graphics elements: drawn through the installed service and kept in
// the element's memo until the element changes.

#include "graphics_extents.h"

#include <atomic>

#include "text_node.h"

namespace {
// Both extents operations load the service held here and give up with eInvalidExtents without one;
// otherwise they answer from the element's memo, drawing only when it has no entry yet. Failed
// draws are stored like good ones, so they aren't repeated while the memo lasts. The pointer is
// not owned.
std::atomic<const dgn::GraphicsExtentsService*> gService{nullptr};

// The element's memo, begun anew when it was drawn in another database than the element's now
// or before a view, level, table or style changed.
dgn::ExtentsMemo& memoOf(const OdDgGraphicsElement* element) {
    OdDgElementImpl* impl = element->impl();
    std::unique_ptr<dgn::ExtentsMemo>& memo = impl->extentsMemo;
    if (!memo || memo->database != impl->database() || memo->settings != dgn::settingsGeneration()) {
        memo = std::make_unique<dgn::ExtentsMemo>();
        memo->database = impl->database();
        memo->settings = dgn::settingsGeneration();
    }
    return *memo;
}

// Equal corners pass, so flat or point-like boxes count: (0,0,0) to (5,0,0) is valid, while a
// maximum x of -1 there is not.
bool isValid(const OdGeExtents3d& e) {
    return e.maxPoint().x >= e.minPoint().x && e.maxPoint().y >= e.minPoint().y && e.maxPoint().z >= e.minPoint().z;
}
}  // namespace

const dgn::GraphicsExtentsService* dgn::setGraphicsExtentsService(const GraphicsExtentsService* service) {
    return gService.exchange(service);
}
const dgn::GraphicsExtentsService* dgn::graphicsExtentsService() { return gService.load(); }

OdResult OdDgGraphicsElement::calculateExtents(OdGeExtents3d& extents) const {
    const dgn::GraphicsExtentsService* service = dgn::graphicsExtentsService();
    if (!service) return eInvalidExtents;
    if (!memoOf(this).ownKnown) {
        dgn::ExtentsMemo::Entry entry;
        entry.result = service->drawExtents(this, OdDgElementId(), entry.extents);
        // Looked up again after the draw: if drawing led to a fresh memo, a reference taken
        // earlier would dangle.
        dgn::ExtentsMemo& memo = memoOf(this);
        memo.own = entry;
        memo.ownKnown = true;
    }
    const dgn::ExtentsMemo::Entry& own = memoOf(this).own;
    // Copied before the check, so the caller gets the collected box even with eInvalidExtents.
    extents = own.extents;
    return own.result == eOk && isValid(extents) ? eOk : eInvalidExtents;
}

OdResult OdDgGraphicsElement::calculateViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const {
    const dgn::GraphicsExtentsService* service = dgn::graphicsExtentsService();
    // Visibility is asked on every call, ahead of the memo, and is never stored; a hidden element
    // leaves `extents` untouched.
    if (!service || !service->isVisibleInView(this, viewId)) return eInvalidExtents;
    OdDbStub* key = viewId.stub();
    for (const auto& [view, entry] : memoOf(this).views)
        if (view == key) {
            extents = entry.extents;
            return entry.result == eOk && isValid(extents) ? eOk : eInvalidExtents;
        }
    dgn::ExtentsMemo::Entry entry;
    entry.result = service->drawExtents(this, viewId, entry.extents);
    memoOf(this).views.emplace_back(key, entry);
    extents = entry.extents;
    return entry.result == eOk && isValid(extents) ? eOk : eInvalidExtents;
}
