/*
 * Keeps the state of an id map mostly on the source records themselves: flag bits on each stub say
 * whether it is listed, mapped, cloned and owner-translated, while values_ holds the destination
 * ids and records_ the order of first assignment. The iterator walks that list by position and
 * skips records no longer mapped.
 */
#include "id_mapping.h"

#include "../database/database.h"

using namespace dgn::mapflags;

// The flags live on the stubs, which can outlast the map. Left set, they would make compute on a
// later map report these records as mapped.
OdDgIdMappingImpl::~OdDgIdMappingImpl() {
    for (OdDbStub* record : records_)
        if (record->flags & kListed) record->flags &= ~kAll;
}

void OdDgIdMappingImpl::assign(const OdDgIdPair& pair) {
    OdDbStub* key = pair.key.stub();
    if (!key) throw OdError(eNullObjectId);
    if (!(key->flags & kListed)) records_.push_back(key);
    key->flags |= kListed | kMapped;
    key->flags = pair.isCloned ? key->flags | kCloned : key->flags & ~kCloned;
    key->flags = pair.isOwnerXlated ? key->flags | kOwnerTranslated : key->flags & ~kOwnerTranslated;
    // A null value removes just the destination id; the key stays mapped, and compute then returns
    // true with a null value.
    if (pair.value.isNull())
        values_.erase(key);
    else
        values_[key] = pair.value.stub();
}

bool OdDgIdMappingImpl::compute(OdDgIdPair& pair) const {
    OdDbStub* key = pair.key.stub();
    if (!key || !(key->flags & kMapped)) return false;
    // A record another map listed is not this map's.
    const auto it = values_.find(key);
    pair.value = it == values_.end() ? OdDgElementId() : OdDgElementId(it->second);
    pair.isCloned = (key->flags & kCloned) != 0;
    pair.isOwnerXlated = (key->flags & kOwnerTranslated) != 0;
    return true;
}

bool OdDgIdMappingImpl::del(const OdDgElementId& key) {
    OdDbStub* record = key.stub();
    if (!record || !(record->flags & kMapped)) return false;
    // The listed bit stays, because the record remains in records_; assigning the key again must
    // not list it twice.
    record->flags &= ~(kMapped | kOwnerTranslated | kCloned);
    values_.erase(record);
    return true;
}

OdDgIdMappingIterPtr OdDgIdMappingImpl::newIterator() {
    OdDgIdMappingIterPtr it(new OdRxObjectImpl<OdDgIdMappingIterImpl>(this), cadkit::kAttach);
    it->start();
    return it;
}

// Without a destination of its own the map works inside the source database, and gives null if
// that is unset too.
OdDgDatabase* OdDgIdMappingImpl::destinationDb() const {
    if (destination_) return static_cast<OdDgDatabase*>(destination_.get());
    return sourceDb();
}

void OdDgIdMappingImpl::setDestinationDb(OdDgDatabase* db) { destination_ = db; }

OdDgDatabase* OdDgIdMappingImpl::sourceDb() const { return static_cast<OdDgDatabase*>(source_.get()); }

void OdDgIdMappingImpl::setSourceDb(OdDgDatabase* db) { source_ = db; }

// ---- iterating ----

void OdDgIdMappingIterImpl::settle() {
    const auto& list = map_->records();
    while (at_ < list.size() && !(list[at_]->flags & kMapped)) ++at_;
    current_ = at_ < list.size() ? list[at_] : nullptr;
}

void OdDgIdMappingIterImpl::start() {
    at_ = 0;
    settle();
}

bool OdDgIdMappingIterImpl::getMap(OdDgIdPair& pair) {
    if (!current_) return false;
    pair.key = OdDgElementId(current_);
    return map_->compute(pair);
}

void OdDgIdMappingIterImpl::next() {
    if (!current_) throw OdError(eOutOfRange);
    ++at_;
    settle();
}

bool OdDgIdMappingIterImpl::done() { return current_ == nullptr && at_ >= map_->records().size(); }

// ---- the classes' own members ----

OdSmartPtr<OdDgIdMapping> OdDgIdMapping::create() { return OdDgIdMappingPtr(OdDgIdMappingImpl::create().get()); }
