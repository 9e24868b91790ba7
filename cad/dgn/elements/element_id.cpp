/*
 * Opens elements through their id records, ties the two together and apart, and follows or
 * rewrites the redirection held in a record's extension link. The database and handle queries
 * resolve a redirection first, while isErased and detachObject look only at the record itself.
 * Record and element point at each other through the object slot and the element's id. Code that
 * parts them clears the element's id and database only if that id still names this record. An open
 * that finds no element sets `kNoObject`, which stops later opens made without `openErased`.
 */
#include "elements/element_id.h"

#include "elements/element.h"

using namespace dgn::stubflags;

const OdDgElementId OdDgElementId::kNull;

namespace dgn {

// Follows one step only: a target that is itself redirected comes back unresolved. With
// `kFirstExtension` set the target sits in the second node, so a chain of one node gives null.
OdDbStub* resolveRecord(OdDbStub* record) {
    if (!record || !(record->flags & kRedirected)) return record;
    if (!(record->flags & kRecordExtension)) return nullptr;
    // Must be tested before the cast below, because an inline extension points at a record and not
    // at a chain node.
    if (record->flags & kInlineExtension) return static_cast<OdDbStub*>(record->extension);
    auto* node = static_cast<OdDgStubExtension*>(record->extension);
    if (node && (record->flags & kFirstExtension)) node = node->next;
    return node ? static_cast<OdDbStub*>(node->value) : nullptr;
}

void freeExtensions(OdDbStub* record) {
    if (!record) return;
    // An inline extension is the target record, which this record does not own, so only a real
    // chain is deleted.
    if (!(record->flags & kInlineExtension)) {
        auto* node = static_cast<OdDgStubExtension*>(record->extension);
        while (node) {
            OdDgStubExtension* next = node->next;
            delete node;
            node = next;
        }
    }
    record->extension = nullptr;
    record->flags &= ~(kRedirected | kFirstExtension | kRecordExtension | kInlineExtension);
}

void setRedirection(OdDbStub* record, OdDbStub* target, bool behindFirstExtension) {
    if (!record) throw OdError(eNullObjectId);
    // Runs before the new link is stored, since it clears the extension pointer and the same flags
    // that are set below.
    freeExtensions(record);
    if (!behindFirstExtension) {
        record->extension = target;
        record->flags |= kRedirected | kRecordExtension | kInlineExtension;
        return;
    }
    auto* first = new OdDgStubExtension;
    first->next = new OdDgStubExtension;
    first->next->value = target;
    record->extension = first;
    record->flags |= kRedirected | kRecordExtension | kFirstExtension;
}

}  // namespace dgn

namespace {

OdDgElement* elementIn(const OdDbStub* record) {
    OdRxObject* object = record ? record->object.get() : nullptr;
    if (!object) return nullptr;
    // Every open asks this: the class tree answers in a few steps, where a dynamic_cast compares
    // type names all the way up a deep tree. An object whose class is not in the tree is cast.
    if (object->isKindOf(OdDgElement::desc())) return static_cast<OdDgElement*>(object);
    return dynamic_cast<OdDgElement*>(object);
}

// getHandle returns a reference, so its answer for an unresolved id needs storage that outlives
// the call.
const OdDbHandle kNoHandle;

}  // namespace

bool OdDgElementId::isErased() const { return !record_ || (record_->flags & (kErased | kNoObject)) != 0; }

bool OdDgElementId::compare(const OdDgElementId& other) const {
    if (!record_) return other.record_ == nullptr;
    if (!other.record_) return false;
    if (record_->database == other.record_->database) return record_ == other.record_;
    // If A in one database redirects to B in another, A resolves to B and B to itself, so they
    // compare equal.
    return dgn::resolveRecord(record_) == dgn::resolveRecord(other.record_);
}

OdRxObject* OdDgElementId::databaseObject() const {
    const OdDbStub* resolved = dgn::resolveRecord(record_);
    return resolved ? resolved->database : nullptr;
}

OdDgDatabase* OdDgElementId::database() const {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(databaseObject());
    return hooks ? hooks->dgDatabase() : nullptr;
}

const OdDbHandle& OdDgElementId::getHandle() const {
    const OdDbStub* resolved = dgn::resolveRecord(record_);
    return resolved ? resolved->handle : kNoHandle;
}

OdDgElementPtr OdDgElementId::openElement(OdDg::OpenMode mode, bool openErased) const {
    if (!record_) return OdDgElementPtr();
    if (record_->flags & kRedirected) {
        OdDbStub* target = dgn::resolveRecord(record_);
        // The inequality test keeps a record redirected to itself from recursing forever. A null
        // target ends in the null id's empty result.
        if (target != record_) return OdDgElementId(target).openElement(mode, openErased);
    }
    if (!openErased && (record_->flags & (kErased | kNoObject))) return OdDgElementPtr();
    OdDgElementPtr element;
    if (record_->flags & (kForeignObject | kForeignObject2))
        element = OdDgElement::queryPtr(record_->object.get());
    else
        element = OdDgElementPtr(elementIn(record_));
    if (!element) {
        record_->flags |= kNoObject;
        record_->object = nullptr;
        return OdDgElementPtr();
    }
    OdDgElementImpl* impl = element->impl();
    if (impl->openMode() < 0) impl->erased = (record_->flags & (kErased | kNoObject)) != 0;
    // A refused open leaves the element in the mode it was in.
    const OdUInt16 modeBits =
        dgn::statebits::kOpenForRead | dgn::statebits::kOpenForWrite | dgn::statebits::kOpenForNotify;
    // Saved before setOpenMode, because the overrule or doOpen can refuse only after the mode has
    // changed.
    const OdUInt16 before = impl->stateBits & modeBits;
    impl->setOpenMode(mode);
    OdRxOverruleChain<OdDbObjectOverrule> chain(element.get());
    const OdResult allowed = chain.first() ? chain.first()->open(element.get(), mode) : element->doOpen(mode);
    if (allowed != eOk) {
        impl->stateBits = static_cast<OdUInt16>((impl->stateBits & ~modeBits) | before);
        // The open's own reference goes without a close: the element was never handed out.
        if (impl->refs > 1) {
            // detach() empties the smart pointer without releasing, so the count is lowered by
            // hand. A sole reference is left to the pointer's normal release.
            element.detach();
            --impl->refs;
        }
        return OdDgElementPtr();
    }
    // A foreign slot keeps its own object, since the element came from a query on it.
    if (!(record_->flags & (kForeignObject | kForeignObject2)) && record_->object.get() != element.get())
        record_->object = element.get();
    return element;
}

OdDgElementPtr OdDgElementId::openElementOrThrow(OdDg::OpenMode mode, bool openErased) const {
    if (!record_) throw OdError(eNullObjectId);
    OdDgElementPtr element = openElement(mode, openErased);
    // The code depends on `openErased` alone, so a refused ordinary open also reports eWasErased.
    if (!element) throw OdError(openErased ? ePermanentlyErased : eWasErased);
    return element;
}

void OdDgElementId::detachObject() const {
    if (!record_ || record_->object.isNull()) return;
    if (record_->flags & (kForeignObject | kForeignObject2)) return;
    if (record_->object->numRefs() <= 1) return;
    OdDgElement* element = elementIn(record_);
    if (!element) return;
    if (element->impl()->id == record_) {
        element->impl()->id = nullptr;
        element->impl()->ownDatabase = nullptr;
    }
    record_->object = nullptr;
}

void OdDgElementId::dropObject() const {
    if (!record_) return;
    // The flag stays even when detachObject keeps the object, so then only an open with
    // `openErased` can still reach it.
    record_->flags |= kNoObject;
    detachObject();
}

void OdDgElementId::bindObject(OdDgElement* element) const {
    if (!record_ || !element) throw OdError(eNullObjectPointer);
    record_->object = element;
    element->impl()->id = record_;
}

OdDbStub* OdDgStubFactory::createStub(OdDbHandle handle, OdDbBaseDatabase* db) { return new OdDbStub(handle, db); }

void OdDgStubFactory::freeStub(OdDbStub* stub) {
    if (!stub) return;
    if (OdDgElement* element = elementIn(stub)) {
        if (element->impl()->id == stub) {
            element->impl()->id = nullptr;
            element->impl()->ownDatabase = nullptr;
        }
    }
    // Must precede the delete, as the record holds the link to its chain.
    dgn::freeExtensions(stub);
    delete stub;
}
