#pragma once
// Complex elements as far as entering them into a database needs: the ordered component ids of a
// resident complex element, the components it holds while it is not resident yet, and the add
// step that enters a component into the owner's database. Cells and tables build on it.

#include <algorithm>
#include <vector>

#include "element_general.h"

class CDGComplexGeneral : public CDGElementGeneral {
public:
    CDGComplexGeneral() { header_.flags |= dgn::headerflags::kComplex; }

    // The descendants: each component counts 1 and, when complex itself, its own count. With
    // skipErased, erased components (and what they hold) are left out.
    OdUInt32 countComponents(bool skipErased) const;
    // The descendants when the element knows its components, else the count it read.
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
    // Adds a component. While the complex element is not resident the component is only held; a
    // resident one checks the component (40 from another database, 187 owned by another element),
    // enters it into its database when it has no id yet, appends its id and becomes its owner.
    // 63 for a class the element does not accept.
    virtual void addComponent(OdDgElement* component);
    // Whether the id is one of the components (erased ones included).
    bool containsComponent(const OdDgElementId& id) const;
    const std::vector<OdDbStub*>& componentIds() const { return components_; }
    // The components held while the element is not resident, in the order they were added.
    const std::vector<OdDgElementPtr>& heldComponents() const { return held_; }
    void releaseHeldComponents() { held_.clear(); }
    // Runs after components were added on entering the database; nothing by default.
    virtual void componentsAdded() {}

protected:
    std::vector<OdDbStub*> components_;
    std::vector<OdDgElementPtr> held_;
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

// Text nodes: a complex element numbered when it enters a database without a number. Their
// body is kept raw until their family reads it.
class ETextNode : public CDGElementComplexUnknown {
public:
    OdUInt32 textNodeNumber = 0;
};
class ETextNode2D : public ETextNode {};
class ETextNode3D : public ETextNode {};
