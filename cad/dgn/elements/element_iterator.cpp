/*
 * Keeps ordered lists of element ids and walks them in place. Each change to a list raises its
 * generation; an iterator remembers the generation it was made at and compares the two before it
 * uses its index, so a walk over a changed list throws. A new iterator stands at the end, so a
 * caller restarts it or seeks an id before reading; createElementIterator does the restart itself.
 */
#include "elements/element_iterator.h"

#include <algorithm>
#include <limits>

namespace dgn {

// An index equal to the count is already refused; operator[] makes no such check.
OdDbStub* ElementIdList::at(OdUInt32 index) const {
    if (index >= ids_.size()) throw OdError_InvalidIndex();
    return ids_[index];
}

void ElementIdList::append(OdDbStub* id) {
    ids_.push_back(id);
    ++generation_;
}

// The generation rises even when the list was already empty, so an iterator over an empty list
// goes stale too.
void ElementIdList::clear() {
    ids_.clear();
    ++generation_;
}

// A miss leaves the generation alone, so iterators made before a failed removal keep working.
bool ElementIdList::removeFirst(OdDbStub* id) {
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) return false;
    ids_.erase(it);
    ++generation_;
    return true;
}

}  // namespace dgn

namespace {

// The position is an index into the list; the end is any index outside it (the count, or the
// largest value after stepping back from the first id).
class OdDgElementIteratorImpl : public OdDgElementIterator {
public:
    explicit OdDgElementIteratorImpl(const dgn::ElementIdList* list)
        : list_(list), generation_(list->generation()), index_(list->size()) {}

    void restart(bool atBeginning, bool skipErased) override {
        checkFresh();
        if (list_->empty()) return;
        index_ = atBeginning ? 0 : list_->size() - 1;
        if (skipErased) skipErasedIds(atBeginning);
    }
    bool isDone() const override {
        checkFresh();
        return index_ >= list_->size();
    }
    // isDone() tests freshness and range before the unchecked operator[] reads the entry.
    OdDgElementId currentId() const override { return isDone() ? OdDgElementId() : OdDgElementId((*list_)[index_]); }
    void advance(bool forward, bool skipErased) override {
        if (isDone()) return;
        step(forward);
        if (skipErased) skipErasedIds(forward);
    }
    bool seekId(const OdDgElementId& id) override {
        checkFresh();
        index_ = 0;
        while (index_ < list_->size() && OdDgElementId((*list_)[index_]).isNotEqual(id)) ++index_;
        return !isDone();
    }
    void skipErasedIds(bool forward) override {
        while (!isDone() && OdDgElementId((*list_)[index_]).isErased()) step(forward);
    }
    OdDgElementIteratorPtr cloneIterator() const override {
        checkFresh();
        auto* copy = new OdRxObjectImpl<OdDgElementIteratorImpl>(list_);
        // The constructor puts the copy at the end and takes the list's current generation, which
        // checkFresh() has just found equal to this iterator's, so the place has to be carried
        // over here.
        copy->index_ = index_;
        return OdDgElementIteratorPtr(copy, cadkit::kAttach);
    }

private:
    // Stepping back from the first id wraps to the largest index, which is the end.
    void step(bool forward) { index_ = forward ? index_ + 1 : index_ - 1; }
    void checkFresh() const {
        if (list_->generation() != generation_)
            throw OdError(eInvalidContext, OdString(u"the element id list changed after the iterator was made"));
    }

    const dgn::ElementIdList* list_;
    OdUInt64 generation_;
    std::size_t index_;
};

}  // namespace

OdSmartPtr<OdDgElementIterator> OdDgElementIterator::create() {
    // Static because the iterator keeps the bare pointer after this call returns.
    static const dgn::ElementIdList kEmpty;
    return create(&kEmpty);
}

OdDgElementIteratorPtr OdDgElementIterator::create(const dgn::ElementIdList* list) {
    if (!list) throw OdError(eNullObjectPointer);
    return OdDgElementIteratorPtr(new OdRxObjectImpl<OdDgElementIteratorImpl>(list), cadkit::kAttach);
}

OdRxObjectPtr OdDgElementIterator::clone() const { return OdRxObjectPtr(cloneIterator()); }

namespace dgn {

OdDgElementIteratorPtr createElementIterator(const ElementIdList* list) {
    OdDgElementIteratorPtr it = OdDgElementIterator::create(list);
    it->restart(true, true);
    return it;
}

}  // namespace dgn
