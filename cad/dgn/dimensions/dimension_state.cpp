// What the dimension keeps for its drawing (the drawing cache, the state byte, the proxy cell
// stamp, the note's text node), its text item groups, its dimension style by entry id, and its
// visibility and extents in a view.

#include <algorithm>

#include "dimension.h"
#include "dim_style.h"
#include "dimension_draw_service.h"
#include "elements/graphics_extents.h"
#include "tables/table.h"
#include "text/text_nodes.h"
#include "views/view.h"

// ---- drawing cache and drawing state ----

OdRxObjectPtr EDimension::getDrawCacheEntry(OdUInt32 key) const {
    for (const auto& [k, object] : drawCache_)
        if (k == key) return object;
    return OdRxObjectPtr();
}

// Erasing the old pair before appending leaves at most one object for a key from here, so the
// first match getDrawCacheEntry finds is the current one. A null object is stored like any other,
// and the getter's result then looks the same as for a key that was never set.
void EDimension::setDrawCacheEntry(const OdRxObjectPtr& object, OdUInt32 key) {
    const auto it = std::find_if(drawCache_.begin(), drawCache_.end(), [&](const auto& e) { return e.first == key; });
    if (it != drawCache_.end()) drawCache_.erase(it);
    drawCache_.emplace_back(key, object);
}

// Without a proxy cell block in slot 18 the cast gives null and proxyCellValid_ keeps its earlier
// value.
void EDimension::checkProxyCellStamp(OdUInt16 stamp) {
    if (const auto* cell = dynamic_cast<const OdDgDimOptionProxyCell*>(options_[18].get()))
        proxyCellValid_ = stamp == cell->getCellFlags();
}

// ---- the note's text node ----

void EDimension::addNoteTextNode(const OdGePoint3d& origin) {
    if (!noteTextHolder_) return;
    OdDgElementPtr node;
    if (is3d()) {
        OdDgTextNode3dPtr n = OdDgTextNode3d::createObject();
        n->setOrigin(origin);
        // The typed pointer n ends with this block; node takes its own reference to the object, so
        // the text node lives on in the holder and in noteTextNode_.
        node = OdDgElementPtr(n.get());
    } else {
        OdDgTextNode2dPtr n = OdDgTextNode2d::createObject();
        n->setOrigin(OdGePoint2d(origin.x, origin.y));
        node = OdDgElementPtr(n.get());
    }
    noteTextHolder_->setCurrentElement(node);
    noteTextNode_ = node;
}

namespace {
// The text components of a text node, counted up to two, and the first of them.
int countTexts(const OdDgElement* node, OdDgElementPtr& first) {
    // The iterator stays null when the node is neither of the two text node classes, and the loop
    // then counts nothing.
    OdDgElementIteratorPtr it;
    if (const auto* n3 = dynamic_cast<const OdDgTextNode3d*>(node)) it = n3->createIterator();
    if (const auto* n2 = dynamic_cast<const OdDgTextNode2d*>(node)) it = n2->createIterator();
    int count = 0;
    // Two are enough, because the caller only tells none, one and several apart.
    for (; it && !it->isDone() && count < 2; it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c || c->getElementType() != 17) continue;
        if (count++ == 0) first = c;
    }
    return count;
}
}  // namespace

// Ends what addNoteTextNode began. Two or more texts hand the whole node to the holder, one text
// is handed over without its node, and an empty node is dropped. The member is cleared in all
// three cases, so a second call returns at once.
void EDimension::moveNoteTextNode() {
    if (!noteTextHolder_ || !noteTextNode_) return;
    noteTextHolder_->setCurrentElement(OdDgElementPtr());
    OdDgElementPtr first;
    const int texts = countTexts(noteTextNode_.get(), first);
    if (texts > 1)
        noteTextHolder_->takeElement(noteTextNode_);
    else if (texts == 1)
        noteTextHolder_->takeElement(first);
    noteTextNode_ = OdDgElementPtr();
}

// ---- text items ----

OdDgDimensionTextItemLinkagePtr dgn::copyTextItem(const OdDgDimensionTextItemLinkage& item) {
    // A new item filled field by field lets a caller of getTextItem change what it gets without
    // touching the stored group.
    OdDgDimensionTextItemLinkagePtr copy = OdDgDimensionTextItemLinkage::createObject();
    for (int n = 1; n <= 3; ++n) copy->setWord(n, item.getWord(n));
    for (int n = 1; n <= 4; ++n) copy->setValue(n, item.getValue(n));
    copy->setPoint(item.getPoint());
    copy->setStringBytes(item.getStringBytes());
    copy->setTextItemNumber(item.getTextItemNumber());
    copy->setAttributeRecord(item.getAttributeRecord());
    return copy;
}

OdUInt32 EDimension::getTextItemCount(OdUInt32 key) const {
    for (const auto& [k, items] : textItems_)
        if (k == key) return static_cast<OdUInt32>(items.size());
    return 0;
}

// Adds up the groups whose key is at or past the given number: with keys 0, 1 and 3 and segments
// 2, only the items under key 3 count.
OdUInt32 EDimension::getTextItemCountPast(OdUInt32 segments) const {
    size_t count = 0;
    for (const auto& [k, items] : textItems_)
        if (k >= segments) count += items.size();
    return static_cast<OdUInt32>(count);
}

// A missing key and an index past the group both give a null pointer.
OdDgDimensionTextItemLinkagePtr EDimension::getTextItem(OdUInt32 key, OdUInt32 index) const {
    for (const auto& [k, items] : textItems_)
        if (k == key)
            return index < items.size() ? dgn::copyTextItem(*items[index]) : OdDgDimensionTextItemLinkagePtr();
    return OdDgDimensionTextItemLinkagePtr();
}

// The objects made from the linkages are dropped first, so that loading starts from none and no
// text item group stays from before.
void EDimension::translateLinkageIds() {
    info_ = OdDgDimensionInfoLinkagePtr();
    overall_ = OdDgDimensionOverallLinkagePtr();
    textItems_.clear();
    loadLinkageObjects();
}

// ---- dimension style ----

OdUInt32 OdDgDimension::getDimStyleEntryId() const {
    // Each link that is missing (hooks, id, style element) gives entry id 0. An element that does
    // open but is no dimension style record throws instead.
    const EDimension& e = *dimension();
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(e.database());
    if (!hooks) return 0;
    const OdDgElementId id = hooks->elementIdForHandle(e.record().dimStyleHandle);
    if (id.isNull()) return 0;
    const OdDgElementPtr style = id.openElement(OdDg::kForRead);
    if (!style) return 0;
    const auto* record = dynamic_cast<const OdDgDimStyleTableRecord*>(style.get());
    const auto* impl = record ? dynamic_cast<const OdDgTableRecordImpl*>(record->impl()) : nullptr;
    if (!impl) throw OdError_NotThatKindOfClass(style->isA()->name(), OdString(u"OdDgDimStyleTableRecord"));
    return impl->getEntryId();
}

void OdDgDimension::setDimStyleEntryId(OdUInt32 entryId) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    const dgn::DimensionDrawService* service = dgn::dimensionDrawService();
    if (e.database() && service) {
        // Entry id 0 with no style found clears the handle; another id with no style found leaves
        // the old handle in place. Without a database or a service nothing is looked up, yet the
        // dimension is marked changed all the same.
        const OdDgElementId id = service->dimStyleByEntryId(this, entryId);
        if (!id.isNull())
            e.record().dimStyleHandle = static_cast<OdUInt64>(id.getHandle());
        else if (entryId == 0)
            e.record().dimStyleHandle = 0;
    }
    e.markChanged();
}

// ---- visibility and extents in a view ----

bool OdDgDimension::isVisibleInView(const OdDgElementId& viewId) const {
    // The service can only hide the dimension. Past it, a null view id or a view that does not
    // open counts as visible, an element of another class throws, and the view's own dimension
    // flag decides last.
    const dgn::GraphicsExtentsService* service = dgn::graphicsExtentsService();
    if (service && !service->isVisibleInView(this, viewId)) return false;
    if (viewId.isNull()) return true;
    const OdDgElementPtr element = viewId.openElement(OdDg::kForRead);
    if (!element) return true;
    const auto* view = dynamic_cast<const OdDgView*>(element.get());
    if (!view) throw OdError_NotThatKindOfClass(element->isA()->name(), OdString(u"OdDgView"));
    return view->getDimensionsFlag();
}

OdResult OdDgDimension::calculateViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const {
    // Returns before extents is written, so the caller's box keeps what it held.
    if (!isVisibleInView(viewId)) return eInvalidExtents;
    return calculateExtents(extents);
}

// ---- the alternate symbology line ----

void OdDgDimension::drawAltSymbologyLine(OdGiWorldDraw* draw, const OdGePoint3d& from, const OdGePoint3d& to,
                                         bool takeAlternate) const {
    if (!draw) return;
    // A registered service draws the line alone; the plain two-point polyline below is only for
    // running without one, and takeAlternate has no effect there.
    if (const dgn::DimensionDrawService* service = dgn::dimensionDrawService())
        return service->drawAltSymbologyLine(this, draw, from, to, takeAlternate);
    const OdGePoint3d points[2] = {from, to};
    draw->geometry().polyline(2, points);
}
