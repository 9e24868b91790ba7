#pragma once
// Complex elements: a header element that owns its components. While the header is not in a
// database its components wait in the pending list (bound to local stubs when they have no id);
// when it enters one they are entered after it, in order, into the resident list, with the header
// as their owner, and when it leaves they go back to the pending list. Cells, tables, text nodes
// and the other complex kinds build on it.

#include <algorithm>
#include <vector>

#include "element_collection.h"
#include "element_general.h"

namespace dgn {
// Writes a component list into an undo recorder: the count, then each id in list order.
class UndoRecorder {
public:
    virtual ~UndoRecorder() = default;
    virtual void writeInt32(OdInt32 value) = 0;
    virtual void writeElementId(const OdDgElementId& id) = 0;
};
}  // namespace dgn

class CDGComplexGeneral : public OdDgCollection<CDGElementGeneral> {
public:
    CDGComplexGeneral() { header_.flags |= dgn::headerflags::kComplex; }

    // The descendants: each component counts 1 and, when complex itself, its own count. With
    // skipErased, erased components (and what they hold) are left out; otherwise erased ones
    // are opened too. OdError 5 for components nested deeper than 64 (a list that contains
    // itself).
    OdUInt32 getComponentCount(bool skipErased = true) const;
    // The descendants in a database or when the element knows its components, else the count
    // it read.
    OdUInt32 componentCountForWrite() const override;
    // Each live component scales, then the element's own length scale and thickness.
    OdResult scaleBy(double factor) override;
    // Each live component transforms (opened for write); the element's own data does not move
    // here. 0.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    // The database as the general element takes it, then each component not yet in a database
    // inherits from the other element; the complex element's own symbology stays.
    void inheritPropertiesFrom(const CDGElementGeneral& other) override;

    // Whether a component of that class may be added. Default: every class.
    virtual bool acceptsClass(const OdRxClass* cls) const;
    // Adds a component: 63 for a class the element does not accept, 5 for the element itself or
    // an element that holds it. Not resident, the component goes to the pending list (answers
    // the null id). Resident, a component of another database is 40 and one owned by another
    // element 187; one without an id is entered into the database; its id is appended and the
    // element becomes its owner (answers the id). A null component adds nothing.
    virtual OdDgElementId addComponent(OdDgElement* component);
    // The non-resident branch of addComponent: the component's id when it is resident, else a
    // local stub bound to it, appended to the pending list.
    void addPendingComponent(OdDgElement* component);
    // The element has just entered its database: the resident components become owned by it,
    // the pending ones are entered (anew when they live in another database) and appended.
    void attachComponents();
    // The element has left its database: every component goes to the pending list, keeping its id.
    void detachComponents();

    // Over the resident list when the element is resident, else over the pending list.
    OdDgElementIteratorPtr newComponentIterator(bool atBeginning = true, bool skipErased = true) const;
    OdDgElementIteratorPtr newResidentComponentIterator() const { return newResidentIterator(); }
    OdDgElementIteratorPtr newPendingComponentIterator() const { return newPendingIterator(); }
    // Appends a copy of every graphic component (no id, no owner); other components are passed
    // over.
    OdResult explodeToComponents(OdRxObjectPtrArray& copies) const;
    // The component list for undo: its count (erased components included), then every id.
    void writeComponentsToUndo(dgn::UndoRecorder& recorder) const;

    // Whether the id is one of the resident components (erased ones included).
    bool containsComponent(const OdDgElementId& id) const;
    const dgn::ElementIdList& componentIds() const { return resident_; }
    // The components waiting for the element to enter a database, in the order they were added.
    const dgn::ElementIdList& heldComponents() const { return pending_; }
    // Runs after components were added on entering the database; nothing by default.
    virtual void componentsAdded() {}

private:
    // Whether `other` is this element or holds it among its components, at any depth.
    bool holdsOrIs(const OdDgElement* other) const;
};

// Elements whose body is kept as read: proxies, and every class whose family does not read its
// body yet. The body is the record's bytes between the fixed part and the linkage words, written
// back unchanged.
namespace dgn {
// The bytes from the filer's position to the end of its window (a body read whole).
OdBinaryData readRestOfWindow(OdDgFiler* filer);
}  // namespace dgn

template <class Base>
class CDGRawBody : public Base {
public:
    // The body is what the filer's window holds from its position on.
    OdResult readData(OdDgFiler* filer) override {
        body_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    void writeData(OdDgFiler* filer) const override { filer->writeBytes(body_.getPtr(), body_.size()); }
    // The body becomes a copy of the bytes.
    virtual OdResult setData(const OdUInt8* bytes, OdUInt32 length) {
        OdBinaryData copy;
        copy.resize(length, 0);
        if (length) std::copy(bytes, bytes + length, copy.asArrayPtr());
        body_ = copy;
        return eOk;
    }
    const OdBinaryData& rawBody() const { return body_; }

protected:
    OdBinaryData body_;
};

class CDGElementUnknown : public CDGRawBody<CDGElementGeneral> {};
class CDGElementComplexUnknown : public CDGRawBody<CDGComplexGeneral> {};

// Text nodes: a complex element numbered when it enters a database without a number. The text
// area builds the node's record on it (text/text_nodes.h).
class ETextNode : public CDGComplexGeneral {
public:
    OdUInt32 textNodeNumber = 0;
    // Read as 0 from a design file: the database numbers the node when it joins, and its record
    // goes on saying 0 until something changes the node.
    bool numberUnstored = false;
    void dropStoredForms() override { numberUnstored = false; }
};
