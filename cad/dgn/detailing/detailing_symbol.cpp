// Detailing symbols: state, roles, reactors and properties; the records are in
// detailing_symbol_data.cpp.

#include "detailing/detailing_symbol.h"

#include <cmath>

#include "cells/cell_drawing.h"
#include "detailing/arrow_marker.h"
#include "detailing/detail_marker.h"
#include "detailing/section_marker_layout.h"
#include "detailing/title_text_layout.h"
#include "elements/element_record.h"
#include "linkages/fill_pattern_linkages.h"

namespace {
constexpr double kTolerance = 1e-10;

bool differs(double a, double b) { return a - b > kTolerance || a - b < -kTolerance; }

// The largest length of the matrix's axis columns.
double matrixScale(const OdGeMatrix3d& m) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double l = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
        if (!(l <= s)) s = l;  // a NaN length wins, so that it never reads as 1
    }
    return s;
}

// Busy for the duration of a step the symbol takes on its own components.
class BusyScope {
public:
    explicit BusyScope(OdDgDetailingSymbolImpl& s) : s_(s), was_(s.isBusy()) { s_.setBusy(true); }
    ~BusyScope() { s_.setBusy(was_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    OdDgDetailingSymbolImpl& s_;
    bool was_;
};
}  // namespace

namespace dgn::detailing {

OdUInt16 codeForSymbolType(OdUInt32 type) {
    switch (type) {
        case kSectionMarker: return 15;
        case kArrowMarker:
        case kDetailMarker: return 12;
        default: return 3;
    }
}

const std::vector<OdUInt32>& roleTypes(OdUInt32 type) {
    static const std::vector<OdUInt32> section{3, 16, 7, 7, 7, 7}, title{3, 7, 7}, arrow{3, 4, 16, 14, 6, 7, 7},
        detail{3, 4, 16, 16, 7, 7}, none;
    switch (type) {
        case kSectionMarker: return section;
        case kTitleText: return title;
        case kArrowMarker: return arrow;
        case kDetailMarker: return detail;
        default: return none;
    }
}

const SymbolKindHooks& kindHooks(OdUInt32 type) {
    static const SymbolKindHooks none;
    switch (type) {
        case kTitleText: return titleTextHooks();
        case kSectionMarker: return sectionMarkerHooks();
        case kArrowMarker: return arrowMarkerHooks();
        case kDetailMarker: return detailMarkerHooks();
        default: return none;
    }
}

OdDgDetailingSymbolImpl* symbolOf(const OdDgElement* element) {
    return element ? dynamic_cast<OdDgDetailingSymbolImpl*>(element->impl()) : nullptr;
}

void setFillColor(OdDgElement* element, OdUInt32 color) {
    if (!element) throw OdError(eNullObjectPointer);
    OdDgAttributeLinkagePtrArray list;
    element->getLinkagesById(linkageids::kFill, list);
    element->removeLinkagesById(linkageids::kFill);
    bool found = false;
    for (int i = 0; i < list.size(); ++i) {
        if (auto* fill = dynamic_cast<OdDgFillColorLinkage*>(list[i].get())) {
            fill->setFillColor(color);
            found = true;
        }
        element->addLinkage(linkageids::kFill, list[i].get());
    }
    if (found) return;
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
    fill->setFillColor(color);
    element->addLinkage(linkageids::kFill, fill.get());
}

}  // namespace dgn::detailing

OdDgDetailingSymbolImpl::OdDgDetailingSymbolImpl(ECell* owner, OdUInt32 symbolType)
    : owner_(owner), type_(symbolType), roles_(dgn::detailing::roleTypes(symbolType).size()) {}

// The stored links go before the links, each release dropping one reference of its nodes.
OdDgDetailingSymbolImpl::~OdDgDetailingSymbolImpl() {
    storedLinks_.clear();
    links_.clear();
}

bool OdDgDetailingSymbolImpl::refreshAfterCopy() {
    readSymbolData();
    needsRelayout_ = false;
    reactorRefresh_ = true;
    return true;
}

void OdDgDetailingSymbolImpl::ensureRead() {
    if (read_) return;
    refreshAfterCopy();
}

bool OdDgDetailingSymbolImpl::findComponents(bool create, bool notify) {
    if (create) componentsFound_ = true;
    BusyScope busy(*this);
    const std::vector<OdUInt32>& types = dgn::detailing::roleTypes(type_);
    // The roles as they were: a component still in the list keeps its role.
    const std::vector<OdDgElementId> before = roles_;
    roles_.assign(types.size(), OdDgElementId());
    if (!owner_) return true;
    struct Seen {
        OdDgElementId id;
        OdUInt32 type;
        bool placed;
    };
    std::vector<Seen> seen;
    for (OdDgElementIteratorPtr it = owner_->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementId id = it->currentId();
        OdDgElementPtr c = id.openElement(OdDg::kForRead);
        if (!c) continue;
        seen.push_back({id, c->getElementType(), false});
    }
    for (Seen& s : seen)
        for (size_t r = 0; r < types.size() && r < before.size(); ++r)
            if (roles_[r].isNull() && before[r] == s.id && types[r] == s.type) {
                roles_[r] = s.id;
                s.placed = true;
                break;
            }
    for (Seen& s : seen) {
        for (size_t r = 0; r < types.size() && !s.placed; ++r)
            if (roles_[r].isNull() && types[r] == s.type) {
                roles_[r] = s.id;
                s.placed = true;
            }
        if (!(create && !s.placed) && !notify) continue;
        OdDgElementPtr c = s.id.openElement(OdDg::kForWrite);
        if (!c) continue;
        if (create && !s.placed) c->erase(true);
        if (notify) c->notifyModified();
    }
    if (create) {
        DetailingComponentAccess access(this);
        if (auto hook = dgn::detailing::kindHooks(type_).createMissing) hook(*this);
    }
    return true;
}

void OdDgDetailingSymbolImpl::relayoutComponents(bool notify, bool relayoutTexts) {
    if (!needsRelayout_) return;
    BusyScope busy(*this);
    DetailingComponentAccess access(this);
    findComponents(true, notify);
    std::vector<OdDgElementId> toNotify;
    if (auto hook = dgn::detailing::kindHooks(type_).layout) toNotify = hook(*this, notify, relayoutTexts);
    if (reactorRefresh_) attachTextReactors();
    if (notify)
        for (const OdDgElementId& id : toNotify)
            if (OdDgElementPtr c = id.openElement(OdDg::kForWrite)) c->notifyModified();
    componentsFound_ = true;
    needsRelayout_ = false;
}

namespace {
OdDgDetailingSymbolReactorPtr ensureDetailingReactor(const OdDgElementId& id) {
    if (id.isNull()) return OdDgDetailingSymbolReactorPtr();
    OdDgElementPtr element = id.openElement(OdDg::kForWrite);
    if (!element) return OdDgDetailingSymbolReactorPtr();
    OdArray<OdDgElementReactorPtr> reactors;
    element->getReactors(reactors);
    for (int i = 0; i < reactors.size(); ++i)
        if (auto* found = dynamic_cast<OdDgDetailingSymbolReactor*>(reactors[i].get()))
            return OdDgDetailingSymbolReactorPtr(found);
    OdDgDetailingSymbolReactorPtr reactor = OdDgDetailingSymbolReactor::create();
    reactor->watchedElementId = id;
    reactor->foreignChange = false;
    element->addReactor(reactor.get());
    return reactor;
}
}  // namespace

void OdDgDetailingSymbolImpl::attachTextReactors() {
    if (!owner_) return;
    for (OdDgElementIteratorPtr it = owner_->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementId id = it->currentId();
        OdDgElementPtr c = id.openElement(OdDg::kForRead);
        if (!c || c->getElementType() != 7) continue;
        ensureDetailingReactor(id);
        const auto* node = dynamic_cast<const CDGComplexGeneral*>(c->impl());
        if (!node) continue;
        for (OdDgElementIteratorPtr t = node->newComponentIterator(true, true); !t->isDone(); t->advance(true, true))
            ensureDetailingReactor(t->currentId());
    }
    reactorRefresh_ = false;
}

bool OdDgDetailingSymbolImpl::relayOutAfter(bool changedValue) {
    if (!changedValue) return false;
    const bool was = needsRelayout_;
    needsRelayout_ = true;
    relayoutComponents(false, was);
    return true;
}

double OdDgDetailingSymbolImpl::getSizeFactor() {
    ensureRead();
    return sizeFactor_;
}

void OdDgDetailingSymbolImpl::setSizeFactor(double value) {
    ensureRead();
    using namespace dgn::detailing;
    const bool moved = differs(value, sizeFactor_);
    if ((type_ == kArrowMarker || type_ == kDetailMarker) && !moved) return;
    sizeFactor_ = value;
    relayOutAfter(type_ == kSectionMarker || type_ == kArrowMarker || type_ == kDetailMarker);
}

double OdDgDetailingSymbolImpl::getDetailRadius() {
    ensureRead();
    return detailRadius_;
}

void OdDgDetailingSymbolImpl::setDetailRadius(double value) {
    ensureRead();
    if (type_ != dgn::detailing::kDetailMarker) {
        detailRadius_ = value;
        return;
    }
    if (!differs(value, detailRadius_)) return;
    detailRadius_ = value;
    relayOutAfter(true);
}

bool OdDgDetailingSymbolImpl::getFlip() {
    ensureRead();
    return flip_;
}

void OdDgDetailingSymbolImpl::setFlip(bool on) {
    ensureRead();
    if (type_ != dgn::detailing::kArrowMarker) {
        flip_ = on;
        return;
    }
    if (on == flip_) return;
    flip_ = on;
    relayOutAfter(true);
}

bool OdDgDetailingSymbolImpl::getUseSymbolScale() {
    ensureRead();
    return useSymbolScale_;
}

void OdDgDetailingSymbolImpl::setUseSymbolScale(bool on) {
    ensureRead();
    useSymbolScale_ = on;
}

double OdDgDetailingSymbolImpl::getSymbolScale() {
    ensureRead();
    return symbolScale_;
}

void OdDgDetailingSymbolImpl::setSymbolScale(double scale) {
    ensureRead();
    const double old = symbolScale_;
    symbolScale_ = scale;
    // A ratio that is not a finite number above 0 would collapse or flip the symbol: the value is
    // kept and the geometry left as it is.
    const double ratio = scale / old;
    if (!owner_ || !std::isfinite(ratio) || ratio <= 0.0) return;
    // A matrix that is not finite (a damaged file) has no inverse to take the components back.
    const OdGeMatrix3d& placed = owner_->getTransformation();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(placed[r][c])) return;
    DetailingComponentAccess access(this);
    BusyScope busy(*this);
    // The cell's set step turns and scales the components by the matrix it is given: the inverse
    // of the old matrix takes them back, the new one places them, M' M^-1 about the origin.
    if (owner_->threeD()) {
        const OdGeMatrix3d m = owner_->getTransformation();
        OdGeMatrix3d scaled = m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) scaled[r][c] *= ratio;
        OdGeMatrix3d inverse = m;
        for (int r = 0; r < 3; ++r) inverse[r][3] = 0;
        if (inverse.isSingular()) return;
        inverse = inverse.inverse();
        if (owner_->setTransformation(inverse, true) == eOk) owner_->setTransformation(scaled, true);
        return;
    }
    const OdGeMatrix2d m = owner_->getTransformation2d();
    OdGeMatrix2d scaled = m;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) scaled[r][c] *= ratio;
    if (m.isSingular()) return;
    if (owner_->setTransformation2d(m.inverse(), true) == eOk) owner_->setTransformation2d(scaled, true);
}

double OdDgDetailingSymbolImpl::scaleLengths(double factor) {
    ensureRead();
    detailRadius_ *= factor;
    // A change of units leaves the record as it is; a user's scale is a change the record takes.
    if (dgn::UnitChangeScope::active()) {
        storedDetailRadius_ *= factor;
        if (std::isfinite(factor) && factor != 0.0) unitScale_ *= factor;
    }
    return detailRadius_;
}

void OdDgDetailingSymbolImpl::takeUnitScale(double scale) {
    ensureRead();
    if (!std::isfinite(scale) || scale == 0.0) return;
    detailRadius_ = storedDetailRadius_ = recordDetailRadius_ * scale;
    unitScale_ = scale;
}

OdUInt32 OdDgDetailingSymbolImpl::getLinkCount() {
    ensureRead();
    return static_cast<OdUInt32>(links_.size());
}

OdDgLinkNodePtr OdDgDetailingSymbolImpl::getLink(OdUInt32 index) {
    ensureRead();
    return index < links_.size() ? links_[index] : OdDgLinkNodePtr();
}

void OdDgDetailingSymbolImpl::addLink(const OdDgLinkNodePtr& link) {
    ensureRead();
    links_.push_back(link);
}

void OdDgDetailingSymbolImpl::removeLink(OdUInt32 index) {
    ensureRead();
    if (index < links_.size()) links_.erase(links_.begin() + index);
}

OdDgElementId OdDgDetailingSymbolImpl::textNodeId(int n) {
    relayoutComponents(false, true);
    findComponents(false, false);
    const std::vector<OdUInt32>& types = dgn::detailing::roleTypes(type_);
    int seen = 0;
    for (size_t r = 0; r < types.size(); ++r)
        if (types[r] == 7 && ++seen == n) return roles_[r];
    return OdDgElementId();
}

template <class Cell, OdUInt32 Type>
OdResult DetailingSymbolCell<Cell, Type>::transformBy(const OdGeMatrix3d& xform) {
    BusyScope busy(*this);
    const OdResult rc = Cell::transformBy(xform);
    if (matrixScale(xform) != 1.0) setNeedsRelayout(true);
    return rc;
}

template class DetailingSymbolCell<ECell2D, 1>;
template class DetailingSymbolCell<ECell3D, 1>;
template class DetailingSymbolCell<ECell2D, 2>;
template class DetailingSymbolCell<ECell3D, 2>;
template class DetailingSymbolCell<ECell2D, 3>;
template class DetailingSymbolCell<ECell3D, 3>;
template class DetailingSymbolCell<ECell2D, 4>;
template class DetailingSymbolCell<ECell3D, 4>;

OdDgDetailingSymbolReactorPtr OdDgDetailingSymbolReactor::create() {
    return OdDgDetailingSymbolReactorPtr(new OdRxObjectImpl<OdDgDetailingSymbolReactor>(), cadkit::kAttach);
}

namespace {
// The first cell up the element's owners, or null: an owner that does not open, the end of the
// chain and an owner met twice (a chain that loops) all end the walk.
OdDgElementPtr firstCellAbove(const OdDgElement* element) {
    std::vector<OdDgElementId> visited;
    for (OdDgElementId id = element->ownerId(); id.isNotNull() && visited.size() < 64;) {
        for (const OdDgElementId& v : visited)
            if (v == id) return OdDgElementPtr();
        visited.push_back(id);
        OdDgElementPtr owner = id.openElement(OdDg::kForRead);
        if (!owner) return OdDgElementPtr();
        if (owner->getElementType() == 2) return owner;
        id = owner->ownerId();
    }
    return OdDgElementPtr();
}
}  // namespace

// The first change of a watched element: whether the symbol above it makes it itself.
void OdDgDetailingSymbolReactor::openedForWrite(const OdDgElement* element) {
    foreignChange = false;
    if (!element) return;
    OdDgElementPtr cell = firstCellAbove(element);
    if (OdDgDetailingSymbolImpl* symbol = dgn::detailing::symbolOf(cell.get())) foreignChange = !symbol->isBusy();
}

// A change made from outside marks the symbol for relayout (and its reactors, for a text node).
// The flags are the symbol's state, not its data: they are set on the symbol as opened for read.
void OdDgDetailingSymbolReactor::modified(const OdDgElement* element) {
    if (!foreignChange || !element) return;
    OdDgElementPtr cell = firstCellAbove(element);
    OdDgDetailingSymbolImpl* symbol = dgn::detailing::symbolOf(cell.get());
    if (!symbol) return;
    if (element->getElementType() == 7) symbol->setReactorRefresh(true);
    symbol->setNeedsRelayout(true);
}
