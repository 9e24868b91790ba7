#pragma once
// Element id lists and the iterator every walk over one goes through. Containers (models, tables,
// complex elements) keep their members as element ids in an ElementIdList; an
// OdDgElementIterator walks one forward or back, optionally passing over erased ids, and can jump
// to an id. The iterator reads the list in place: a list that grows after an iterator was made
// refuses that iterator from then on, so a stale walk fails loudly instead of reading wrong ids.

#include <vector>

#include "element_id.h"
#include "../classes/rx_family.h"

namespace dgn {

// An ordered list of element ids (duplicates allowed). Every change bumps its generation, which
// its iterators compare with the one they were made at.
class ElementIdList {
public:
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    OdDbStub* operator[](std::size_t index) const { return ids_[index]; }
    // The id at the index; OdError 28 for an index not below the count.
    OdDbStub* at(OdUInt32 index) const;
    std::vector<OdDbStub*>::const_iterator begin() const { return ids_.begin(); }
    std::vector<OdDbStub*>::const_iterator end() const { return ids_.end(); }

    void append(OdDbStub* id);
    void clear();
    // The first entry that is the same record, from the start; false when there is none.
    bool removeFirst(OdDbStub* id);
    OdUInt64 generation() const { return generation_; }

private:
    std::vector<OdDbStub*> ids_;
    OdUInt64 generation_ = 0;
};

}  // namespace dgn

class OdDgElementIterator;
typedef OdSmartPtr<OdDgElementIterator> OdDgElementIteratorPtr;

// A walk over an element id list. Done when it stands before the first or past the last id.
class OdDgElementIterator : public OdRxObject {
    ODDG_RX_FAMILY(OdDgElementIterator, OWN)
    // create(): an iterator over an empty list, done at once.

    // A new iterator over `list` standing at the end (not on an id); OdError 20 for no list. The
    // list must outlive the iterator.
    static OdDgElementIteratorPtr create(const dgn::ElementIdList* list);

    // To the first id (atBeginning) or the last one; then, with skipErased, past erased ids in
    // that direction. Nothing on an empty list.
    virtual void restart(bool atBeginning = true, bool skipErased = true) = 0;
    virtual bool isDone() const = 0;
    // The current id; the null id when done.
    virtual OdDgElementId currentId() const = 0;
    // Nothing when done; else one id forward or back, then past erased ids when asked.
    virtual void advance(bool forward = true, bool skipErased = true) = 0;
    // Stands on the first entry (from the start) naming the same element as `id` and answers
    // true; else stands at the end and answers false.
    virtual bool seekId(const OdDgElementId& id) = 0;
    // While not done and the current id is null or erased, one id in the direction.
    virtual void skipErasedIds(bool forward = true) = 0;
    // A new iterator over the same list at the same place, moving on its own from now on.
    virtual OdDgElementIteratorPtr cloneIterator() const = 0;
    OdRxObjectPtr clone() const override;
};

namespace dgn {
// An iterator over the list standing on its first live id (erased ids skipped); OdError 20 for
// no list.
OdDgElementIteratorPtr createElementIterator(const ElementIdList* list);
}  // namespace dgn
