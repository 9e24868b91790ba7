#pragma once
// The member lists of a container element: the resident list (member ids while the container is
// in a database), the pending list (members added while it is not) and the local stubs that bind
// pending members without an id of their own. A local stub holds its member; releasing the
// pending members frees the stubs and with them those members.

#include "element.h"

namespace dgn {
// Releases the objects, but a release that happens while another one is running is queued and
// done by the outermost one, so that freeing a deep chain of pending members does not nest.
void releaseInTurn(std::vector<OdRxObjectPtr>&& objects);
}  // namespace dgn

template <class Base>
class OdDgCollection : public Base {
public:
    OdDgCollection() = default;
    ~OdDgCollection() override { releasePendingComponents(); }

    OdDgElementIteratorPtr newResidentIterator() const { return dgn::createElementIterator(&resident_); }
    OdDgElementIteratorPtr newPendingIterator() const { return dgn::createElementIterator(&pending_); }
    // Whether a live (not erased) entry names the same element as the id.
    bool containsResident(const OdDgElementId& id) const { return contains(resident_, id); }
    bool containsPending(const OdDgElementId& id) const { return contains(pending_, id); }
    // The entries, erased ones included.
    OdUInt32 getResidentCount() const { return static_cast<OdUInt32>(resident_.size()); }
    OdUInt32 getPendingCount() const { return static_cast<OdUInt32>(pending_.size()); }
    // OdError 28 for an index not below the count.
    OdDgElementId getResidentAt(OdUInt32 index) const { return OdDgElementId(resident_.at(index)); }
    OdDgElementId getPendingAt(OdUInt32 index) const { return OdDgElementId(pending_.at(index)); }
    const dgn::ElementIdList& residentList() const { return resident_; }
    const dgn::ElementIdList& pendingList() const { return pending_; }

    // Empties the pending list and frees every local stub, in list order.
    void releasePendingComponents() {
        pending_.clear();
        std::vector<OdRxObjectPtr> held;
        for (OdDbStub* stub : localStubs_) {
            held.push_back(stub->object);
            stubs_.freeStub(stub);
        }
        localStubs_.clear();
        dgn::releaseInTurn(std::move(held));
    }

protected:
    // A new local stub bound to the element, kept in the stub list.
    OdDbStub* bindLocalStub(OdDgElement* element) {
        OdDbStub* stub = stubs_.createStub(OdDbHandle(), nullptr);
        localStubs_.append(stub);
        OdDgElementId(stub).bindObject(element);
        return stub;
    }

    dgn::ElementIdList resident_;
    dgn::ElementIdList pending_;
    dgn::ElementIdList localStubs_;
    OdDgStubFactory stubs_;

private:
    static bool contains(const dgn::ElementIdList& list, const OdDgElementId& id) {
        OdDgElementIteratorPtr it = dgn::createElementIterator(&list);
        for (; !it->isDone(); it->advance(true, true))
            if (it->currentId() == id) return true;
        return false;
    }
};
