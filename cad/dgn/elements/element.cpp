#include "elements/element.h"

#include <algorithm>
#include <atomic>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "elements/complex.h"
#include "elements/element_record.h"
#include "elements/xattributes.h"
#include "elements/text_node.h"
#include "file/filer.h"
#include "file/record_writer.h"

using namespace dgn::statebits;

namespace dgn {

OdDgDatabaseHooks* databaseHooks(OdRxObject* database) {
    return database ? dynamic_cast<OdDgDatabaseHooks*>(database) : nullptr;
}

bool isKindOfNamed(const OdRxObject* object, const char16_t* className) {
    OdRxObjectPtr cls = cadkit::classDictionary()->getAt(OdString(className));
    const auto* desc = dynamic_cast<const OdRxClass*>(cls.get());
    return object && desc && object->isKindOf(desc);
}

void reportReactorFailure(const char* what, const OdString& reason) {
    cadkit::warning(OdString(u"a reactor failed during ") + OdString::fromUtf8(what) + OdString(u": ") + reason);
}

}  // namespace dgn

// ---- the implementation ----

void OdDgElementImpl::pushDrawOverride(const dgn::DrawOverride& record) {
    if (!drawOverrides_) drawOverrides_ = std::make_unique<std::vector<dgn::DrawOverride>>();
    drawOverrides_->push_back(record);
    noDrawOverride_ = record.isNone();
}

void OdDgElementImpl::popDrawOverride() {
    if (drawOverrideDepth() == 0) return;
    drawOverrides_->pop_back();
    noDrawOverride_ = drawOverrides_->empty() || drawOverrides_->back().isNone();
}

void OdDgElementImpl::setDatabase(OdRxObject* database) {
    if (isDatabaseResident()) throw OdError(eAlreadyInDb);
    ownDatabase = database;
}

void OdDgElementImpl::setOwnerId(const OdDgElementId& owner) {
    if (!id) throw OdError(eNotInDatabase);
    if (id->owner && id->owner != owner.stub()) storedOwnerForm = false;
    id->owner = owner.stub();
    ownerChanged();
}

void OdDgElementImpl::setOpenMode(int mode) {
    switch (mode) {
        case OdDg::kForRead: stateBits |= kOpenForRead; break;
        case OdDg::kForWrite: stateBits |= kOpenForRead | kOpenForWrite; break;
        case OdDg::kForNotify: stateBits |= kOpenForRead | kOpenForWrite | kOpenForNotify; break;
        case -1:
            stateBits &= kKeptOnClose | kErasedNotified;
            undoSerial = -1;
            modifySerial = -1;
            undoSuppression = 0;
            break;
        default: throw OdError(eInvalidInput);
    }
}

int OdDgElementImpl::openMode() const {
    if (stateBits & kOpenForWrite) return OdDg::kForWrite;
    if (stateBits & kOpenForRead) return OdDg::kForRead;
    if (stateBits & kOpenForNotify) return OdDg::kForNotify;
    return -1;
}

bool OdDgElementImpl::setModified(bool modified) {
    if (modified)
        stateBits |= kModified;
    else
        stateBits &= static_cast<OdUInt16>(~kModified);
    return modified;
}

// ---- the public element ----

namespace {

// Runs an operation through the overrules of `Kind` when overruling is on and one applies to the
// element, else the element's own step.
template <class Kind, class ViaOverrule, class Own>
auto dispatch(const OdDgElement* element, ViaOverrule viaOverrule, Own own) {
    OdRxOverruleChain<Kind> chain(element);
    return chain.first() ? viaOverrule(chain.first()) : own();
}

// Keeps the graphics-modified bit as it was across a write check that changes no graphics.
class GraphicsBitKeeper {
public:
    explicit GraphicsBitKeeper(OdDgElementImpl* impl) : impl_(impl), bit_(impl->stateBits & kGraphicsModified) {}
    ~GraphicsBitKeeper() { impl_->stateBits = static_cast<OdUInt16>((impl_->stateBits & ~kGraphicsModified) | bit_); }

private:
    OdDgElementImpl* impl_;
    OdUInt16 bit_;
};

OdString classNameOf(const OdRxObject* object) {
    const OdRxClass* cls = object ? object->isA() : nullptr;
    return cls ? cls->name() : OdString();
}

}  // namespace

void OdDgElement::release() {
    OdDgElementImpl* impl = impl_;
    // The id record holds the other reference: the last client lets go, so the element closes.
    if (impl->refs == 2 && impl->isDatabaseResident() && impl->openMode() >= 0) {
        notifyModified();
        impl->setOpenMode(-1);
    }
    if (--impl->refs == 0) {
        impl->stateBits |= kOpenForRead;
        if (!impl->reactors.empty()) {
            // A reactor may hold the element for a moment while it hears of the deletion.
            impl->refs = 1;
            sendNotification(dgn::Notification::kDeleted);
            impl->refs = 0;
        }
        impl->setOpenMode(-1);
        delete this;
    }
}

OdDgDatabase* OdDgElement::database() const {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl_->database());
    return hooks ? hooks->dgDatabase() : nullptr;
}

void OdDgElement::setOwnerId(const OdDgElementId& owner) {
    GraphicsBitKeeper keep(impl_);
    assertWriteEnabled();
    impl_->setOwnerId(owner);
}

namespace {
std::atomic<OdUInt64> gSettingsGeneration{1};
}  // namespace

OdUInt64 dgn::settingsGeneration() { return gSettingsGeneration.load(std::memory_order_relaxed); }

void OdDgElementImpl::forgetExtents() {
    OdDgElementImpl* at = this;
    // The owner chain is walked no deeper than components nest, so a chain that loops ends.
    for (int depth = 0; at && depth <= dgn::kMaxComponentDepth; ++depth) {
        at->forgetDrawn();
        if (!at->id || !at->id->owner) return;
        const auto* owner = dynamic_cast<const OdDgElement*>(at->id->owner->object.get());
        at = owner ? owner->impl() : nullptr;
    }
}

void OdDgElement::checkWriteAndRecord(const OdDgElement* element, bool undo, bool recordModified) {
    (void)undo;  // a database records no undo
    if (!element) throw OdDgErrorWithId(eNotOpenForWrite, OdDgElementId(), OdString());
    if (!element->isWriteEnabled()) throw OdDgErrorWithId(eNotOpenForWrite, element->elementId(), classNameOf(element));
    element->impl_->forgetExtents();
    // A real read as 0 from a NaN, an infinity or a denormal keeps its stored bytes only while
    // nothing changed the element: a value set to 0 on purpose, or a field moved, must be written
    // as the element now holds it.
    element->impl_->forgetStoredValues();
    if (!element->isKindOf(OdDgGraphicsElement::desc())) gSettingsGeneration.fetch_add(1, std::memory_order_relaxed);
    if (!element->isDatabaseResident()) return;
    if (!recordModified) return;
    OdDgElementImpl* impl = element->impl_;
    const bool wasModified = impl->isModified();
    impl->setModified(true);
    if (wasModified) return;
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl->database()))
        hooks->tellReactors(dgn::ElementEvent::kOpenedForWrite, element);
    const_cast<OdDgElement*>(element)->sendNotification(dgn::Notification::kOpenedForWrite);
}

OdResult OdDgElement::erase(bool erasing) {
    OdDbStub* record = impl_->id;
    if (!record) return eNoDatabase;
    const bool erasedNow = (record->flags & (dgn::stubflags::kErased | dgn::stubflags::kNoObject)) != 0;
    if (erasedNow == erasing) return eOk;
    const OdResult step = dispatch<OdDbObjectOverrule>(
        this, [&](OdDbObjectOverrule* o) { return o->erase(this, erasing); }, [&] { return doErase(erasing); });
    if (step != eOk) return step;
    checkWriteAndRecord(this, false, true);
    if (erasing)
        record->flags |= dgn::stubflags::kErased;
    else
        record->flags &= ~dgn::stubflags::kErased;
    // No undo is recorded, so an erased element leaves the database for good.
    if (erasing && !(impl_->stateBits & kUndoRecorded) && impl_->mayBeErasedPermanently()) {
        notifyModified();
        impl_->undoSerial = 0;
        impl_->modifySerial = 0;
        impl_->undoSuppression = 0;
        impl_->stateBits = static_cast<OdUInt16>((impl_->stateBits & 0xE21C) | kFresh);
        impl_->id = nullptr;
        record->flags |= dgn::stubflags::kNoObject;
        record->flags &= ~dgn::stubflags::kModelLoaded;
        record->object = nullptr;  // may be the last reference: nothing of this element after it
    }
    return eOk;
}

void OdDgElement::handOverTo(OdDgElement* other) {
    if (!other || !isDatabaseResident() || other->isDatabaseResident()) throw OdError(eIllegalReplacement);
    // Both write checks before anything moves, so a refused hand-over leaves both elements whole.
    checkWriteAndRecord(this, false, true);
    checkWriteAndRecord(other, false, true);
    OdDbStub* record = impl_->id;
    OdRxObject* db = record->database;
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(db)) hooks->setUnsavedChanges();
    handOverHook(other);
    OdDgElementImpl* to = other->impl_;
    to->persistentReactors = std::move(impl_->persistentReactors);
    impl_->persistentReactors.clear();
    to->ownDatabase = db;
    OdDbStub* othersId = to->id;
    to->id = record;
    impl_->id = othersId;
    if (othersId) othersId->object = this;
    record->object = other;  // drops the record's reference on this element last
    to->stateBits = static_cast<OdUInt16>((to->stateBits & ~(kNew | kModificationUndone | kErasedNotified)) |
                                          (impl_->stateBits & (kNew | kModificationUndone | kErasedNotified)));
    to->undoSerial = impl_->undoSerial;
    to->modifySerial = impl_->modifySerial;
    impl_->undoSerial = 0;
    impl_->modifySerial = 0;
    impl_->handedOver(to);
    impl_->stateBits = static_cast<OdUInt16>((impl_->stateBits | kNew) & ~kUndoRecorded);
    if (impl_->gsNode) {
        to->gsNode = impl_->gsNode;
        impl_->gsNode = nullptr;
    }
}

OdDgFiler* OdDgElement::undoFiler() const {
    if (!isWriteEnabled()) throw OdDgErrorWithId(eNotOpenForWrite, elementId(), classNameOf(this));
    return nullptr;
}

void OdDgElement::upgradeToWrite() {
    if (isWriteEnabled()) return;
    OdDgElementPtr self = elementId().openElement(OdDg::kForWrite);
    if (!self) throw OdError(eWasErased);
    // The open handed back this very element with one more reference: give that back quietly.
    self.detach();
    --impl_->refs;
}

void OdDgElement::notifyModified() {
    if (!isDatabaseResident()) return;
    dispatch<OdDbObjectOverrule>(
        this, [&](OdDbObjectOverrule* o) { return o->close(this); }, [&] { return doClose(); });
    if (!(impl_->stateBits & kOpenForWrite)) return;
    closeAndNotify();
    impl_->stateBits &= static_cast<OdUInt16>(~kOpenForWrite);
}

void OdDgElement::setLocked(bool locked) {
    assertWriteEnabled();
    impl_->setLocked(locked);
}

void OdDgElement::addPersistentReactor(const OdDgElementId& reactor) {
    GraphicsBitKeeper keep(impl_);
    assertWriteEnabled();
    impl_->persistentReactors.push_back(reactor.stub());
}

void OdDgElement::removePersistentReactor(const OdDgElementId& reactor) {
    GraphicsBitKeeper keep(impl_);
    assertWriteEnabled();
    auto& list = impl_->persistentReactors;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == reactor.stub()) {
            list.erase(it);
            break;
        }
}

namespace {
// Set by the element base's copy: the transformed copy tells it from a family's own copy.
thread_local bool tBaseCopy = false;
}  // namespace

void dgn::copyXAttributes(const OdDgElement* source, OdDgElement* copy) {
    OdArray<OdDgXAttributePtr> xattributes;
    source->getXAttributes(xattributes);
    for (int i = 0; i < xattributes.size(); ++i) {
        const OdDgXAttributePtr& x = xattributes[i];
        OdDgXAttributePtr made = x->isA() ? OdDgXAttribute::queryPtr(x->isA()->create().get()) : OdDgXAttributePtr();
        if (!made) continue;
        OdBinaryData data;
        x->writeData(data);
        made->setHandlerId(x->getHandlerId());
        made->setXAttrId(x->getXAttrId());
        made->readData(data);
        copy->addXAttribute(x->getHandlerId(), made.get());
    }
}

void OdDgElement::copyFrom(const OdRxObject* source) {
    tBaseCopy = true;
    if (!source) throw OdError(eNullObjectPointer);
    const OdDgElement* from = dynamic_cast<const OdDgElement*>(source);
    if (!from) throw OdError(eNotThatKindOfClass);
    if (from->isA() != isA()) throw OdError(eWrongObjectType);
    if (from == this) return;
    assertWriteEnabled();
    if (OdRxObject* db = from->impl_->database()) {
        if (!impl_->database())
            impl_->setDatabase(db);
        else if (impl_->database() != db)
            throw OdError(eWrongDatabase);
    }
    if (!dgn::generalImpl(from) || !dgn::generalImpl(this)) throw OdError(eNotApplicable);
    const OdBinaryData record = dgn::writeElementRecord(from, OdDgFiler::kCopyFiler);
    dgn::copyXAttributes(from, this);
    dgn::readElementRecord(this, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
}

OdResult OdDgElement::readFields(OdDgFiler* filer) {
    assertWriteEnabled();
    if (!filer) throw OdError(eNullObjectPointer);
    OdResult rc = impl_->readHeader(filer);
    if (rc != eOk) return rc;
    rc = impl_->readData(filer);
    if (rc != eOk) return rc;
    if (filer->tell() & 1) filer->seek(1, cadkit::kSeekCurrent);
    return impl_->readLinkageData(filer);
}

namespace {
// An element's record parts for the shared record writer, which pads and bounds every record.
class ElementRecordParts final : public dgn::RecordParts {
public:
    explicit ElementRecordParts(OdDgElementImpl* impl) : impl_(impl) {}
    void writeHeaderPart(OdDgFiler* filer) override { impl_->writeHeader(filer); }
    void writeDataPart(OdDgFiler* filer) override { impl_->writeData(filer); }
    void writeLinkagePart(OdDgFiler* filer) override { impl_->writeLinkageData(filer); }
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override {
        impl_->setRecordSize(linkageOffset, recordSize);
    }

private:
    OdDgElementImpl* impl_;
};
}  // namespace

void OdDgElement::writeFields(OdDgFiler* filer) const {
    if (!filer) throw OdError(eNullObjectPointer);
    ElementRecordParts parts(impl_);
    dgn::writeRecord(filer, parts);
}

OdResult OdDgElement::readData(OdDgFiler* filer) {
    assertWriteEnabled();
    if (!filer) throw OdError(eNullObjectPointer);
    return impl_->readData(filer);
}

OdResult OdDgElement::writeData(OdDgFiler* filer) const {
    if (!filer) throw OdError(eNullObjectPointer);
    impl_->writeData(filer);
    return eOk;
}

// ---- overrulable operations ----

OdResult OdDgElement::getGeomExtents(OdGeExtents3d& extents) const {
    return dispatch<OdDbGeometryOverrule>(
        this, [&](OdDbGeometryOverrule* o) { return o->getGeomExtents(this, extents); },
        [&] { return doGetGeomExtents(extents); });
}

OdResult OdDgElement::transformBy(const OdGeMatrix3d& xform) {
    const OdResult rc = dispatch<OdDbTransformOverrule>(
        this, [&](OdDbTransformOverrule* o) { return o->transformBy(this, xform); },
        [&] { return doTransformBy(xform); });
    // The lengths the linkages keep follow the data's transformation.
    if (rc == eOk && dgn::generalImpl(this))
        if (dgn::LinkageTransform transform = dgn::linkageTransform()) transform(this, xform);
    return rc;
}

OdResult OdDgElement::getTransformedCopy(const OdGeMatrix3d& xform, OdDgElementPtr& copy) const {
    OdRxObjectPtr result;
    const OdResult rc = dispatch<OdDbTransformOverrule>(
        this, [&](OdDbTransformOverrule* o) { return o->getTransformedCopy(this, xform, result); },
        [&] { return doGetTransformedCopy(xform, result); });
    copy = rc == eOk ? OdDgElement::cast(result.get()) : OdDgElementPtr();
    return rc;
}

OdResult OdDgElement::explodeToElements(OdRxObjectPtrArray& entitySet) const {
    return dispatch<OdDbTransformOverrule>(
        this, [&](OdDbTransformOverrule* o) { return o->explode(this, entitySet); },
        [&] { return doExplodeToElements(entitySet); });
}

OdResult OdDgElement::explodeToElementsInOwner(OdDgElement* owner, std::vector<OdDgElementId>* ids) const {
    if (!owner) return eInvalidInput;
    const bool model = dgn::isKindOfNamed(owner, u"OdDgModel");
    const bool cell = dgn::isKindOfNamed(owner, u"OdDgCellHeader2d") || dgn::isKindOfNamed(owner, u"OdDgCellHeader3d");
    const bool sharedCell = dgn::isKindOfNamed(owner, u"OdDgSharedCellDefinition");
    if (!model && !cell && !sharedCell) return eWrongObjectType;
    OdRxObjectPtrArray parts;
    const OdResult rc = explodeToElements(parts);
    if (rc != eOk) return rc;
    // Models and shared cell definitions take elements with their own families.
    auto* complex = dynamic_cast<CDGComplexGeneral*>(owner->impl());
    if (!cell || !complex) return eNotImplementedYet;
    for (int i = 0; i < parts.size(); ++i) {
        OdDgElementPtr part = OdDgElement::cast(parts[i].get());
        complex->addComponent(part.get());
        if (ids) ids->push_back(part->elementId());
    }
    return eOk;
}

bool OdDgElement::cloneMeForDragging() {
    return dispatch<OdDbTransformOverrule>(
        this, [&](OdDbTransformOverrule* o) { return o->cloneMeForDragging(this); },
        [&] { return doCloneMeForDragging(); });
}

bool OdDgElement::hideMeForDragging() const {
    return dispatch<OdDbTransformOverrule>(
        this, [&](OdDbTransformOverrule* o) { return o->hideMeForDragging(this); },
        [&] { return doHideMeForDragging(); });
}

void OdDgElement::highlight(bool doIt, bool highlightAll) const {
    dispatch<OdDbHighlightOverrule>(
        this, [&](OdDbHighlightOverrule* o) { o->highlight(this, doIt, highlightAll); },
        [&] { doHighlight(doIt, highlightAll); });
}

OdResult OdDgElement::getGripPoints(OdGePoint3dArray& gripPoints) const {
    return dispatch<OdDbGripOverrule>(
        this, [&](OdDbGripOverrule* o) { return o->getGripPoints(this, gripPoints); },
        [&] { return doGetGripPoints(gripPoints); });
}

OdResult OdDgElement::moveGripPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) {
    return dispatch<OdDbGripOverrule>(
        this, [&](OdDbGripOverrule* o) { return o->moveGripPointsAt(this, indices, offset); },
        [&] { return doMoveGripPointsAt(indices, offset); });
}

OdResult OdDgElement::getStretchPoints(OdGePoint3dArray& stretchPoints) const {
    return dispatch<OdDbGripOverrule>(
        this, [&](OdDbGripOverrule* o) { return o->getStretchPoints(this, stretchPoints); },
        [&] { return doGetStretchPoints(stretchPoints); });
}

OdResult OdDgElement::moveStretchPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) {
    return dispatch<OdDbGripOverrule>(
        this, [&](OdDbGripOverrule* o) { return o->moveStretchPointsAt(this, indices, offset); },
        [&] { return doMoveStretchPointsAt(indices, offset); });
}

void OdDgElement::gripStatusChanged(int status) {
    dispatch<OdDbGripOverrule>(
        this, [&](OdDbGripOverrule* o) { o->gripStatusChanged(this, status); }, [&] { doGripStatusChanged(status); });
}

OdResult OdDgElement::getOsnapPoints(int osnapMode, OdInt64 gsSelectionMark, const OdGePoint3d& pickPoint,
                                     const OdGePoint3d& lastPoint, const OdGeMatrix3d& xWorldToEye,
                                     OdGePoint3dArray& snapPoints) const {
    return dispatch<OdDbOsnapOverrule>(
        this,
        [&](OdDbOsnapOverrule* o) {
            return o->getOsnapPoints(this, osnapMode, gsSelectionMark, pickPoint, lastPoint, xWorldToEye, snapPoints);
        },
        [&] { return doGetOsnapPoints(osnapMode, gsSelectionMark, pickPoint, lastPoint, xWorldToEye, snapPoints); });
}

bool OdDgElement::isContentSnappable() const {
    return dispatch<OdDbOsnapOverrule>(
        this, [&](OdDbOsnapOverrule* o) { return o->isContentSnappable(this); },
        [&] { return doIsContentSnappable(); });
}

// ---- own steps ----

OdResult OdDgElement::doOpen(int) { return eOk; }
OdResult OdDgElement::doClose() { return eOk; }
OdResult OdDgElement::doErase(bool) { return eOk; }

OdResult OdDgElement::doGetGeomExtents(OdGeExtents3d& extents) const {
    extents.set(OdGePoint3d(1e20, 1e20, 1e20), OdGePoint3d(-1e20, -1e20, -1e20));
    return eNotApplicable;
}

OdResult OdDgElement::doTransformBy(const OdGeMatrix3d& xform) {
    assertWriteEnabled();
    // The element data and its linkage-held lengths transform with their families; a complex
    // element's components transform with it.
    if (CDGElementGeneral* general = dgn::generalImpl(this)) return general->transformBy(xform);
    return eOk;
}

namespace {

// A copy of a family that has no clone of its own: the record through the copy filer (no id),
// in no database but naming the source's, so that what it finds by name or entry id (an
// instance's definition, its level) it still finds; components copied likewise to 64 levels.
OdDgElementPtr recordCopy(const OdDgElement* e, int depth) {
    if (depth > 64) throw OdError(eInvalidInput, OdString(u"components nested deeper than 64"));
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    if (!copy) throw OdError(eNotImplementedYet);
    copy->impl()->setDatabase(e->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(e, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(copy.get(), record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    if (const auto* from = dynamic_cast<const CDGComplexGeneral*>(e->impl())) {
        auto* to = dynamic_cast<CDGComplexGeneral*>(copy->impl());
        for (OdDgElementIteratorPtr it = from->newComponentIterator(true, true); to && !it->isDone();
             it->advance(true, true))
            if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead))
                to->addComponent(recordCopy(c.get(), depth + 1).get());
    }
    return copy;
}

}  // namespace

OdResult OdDgElement::doGetTransformedCopy(const OdGeMatrix3d& xform, OdRxObjectPtr& copy) const {
    tBaseCopy = false;
    OdDgElementPtr element;
    try {
        element = OdDgElement::cast(clone().get());
    } catch (const OdError& e) {
        if (e.code() != eNotImplementedYet) throw;
        tBaseCopy = true;
    }
    // A family without a copy of its own is copied by its record with its components (the element
    // base's copy takes the record alone), so that an explode places it as it is instead of
    // taking it apart.
    if (tBaseCopy) {
        element = recordCopy(this, 0);
        if (element) dgn::copyXAttributes(this, element.get());
    }
    copy = element.get();
    const OdResult rc = element ? element->transformBy(xform) : eNullObjectPointer;
    if (rc != eOk) copy = nullptr;
    return rc;
}

OdResult OdDgElement::doExplodeToElements(OdRxObjectPtrArray&) const { return eCannotExplodeEntity; }

void OdDgElement::doHighlight(bool, bool) const {
    if (impl_->gsNode) return;
    const_cast<OdDgElement*>(this)->notifyModified();
    // Highlighting goes through the graphics-system model of the cache, which comes with the
    // kit's device layer; without a cache there is nothing to highlight.
}

// The grip and snap steps forward to the grip protocol extension, which comes with the grip
// family; without it only the moves have a meaning: the whole element moves by the offset.
OdResult OdDgElement::doGetGripPoints(OdGePoint3dArray&) const { return eNotImplementedYet; }
OdResult OdDgElement::doGetStretchPoints(OdGePoint3dArray&) const { return eNotImplementedYet; }
OdResult OdDgElement::doGetOsnapPoints(int, OdInt64, const OdGePoint3d&, const OdGePoint3d&, const OdGeMatrix3d&,
                                       OdGePoint3dArray&) const {
    return eNotImplementedYet;
}

OdResult OdDgElement::doMoveGripPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) {
    if (indices.isEmpty()) return eInvalidInput;
    return transformBy(OdGeMatrix3d::translation(offset));
}

OdResult OdDgElement::doMoveStretchPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) {
    return OdDgElement::doMoveGripPointsAt(indices, offset);
}
