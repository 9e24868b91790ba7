#pragma once
// Elements whose body is kept as read: proxies of records without a class (the simple and the
// complex proxy), and every class whose family does not read its body yet. The body is the
// record's bytes between the fixed part and the linkage words, written back unchanged.

#include "complex.h"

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

// The element of a record whose (type, subtype) has no class.
class OdDgProxyElement : public OdDgElement {
    ODDG_RX_FAMILY(OdDgProxyElement, ELEM)
    // Its type and subtype are the record's: the header's type and the low byte of its level.
    // The raw body, shared.
    virtual void getData(OdBinaryData& out) const;
};
typedef OdSmartPtr<OdDgProxyElement> OdDgProxyElementPtr;

// The same for a complex header: it also takes the component records that follow it.
class OdDgComplexProxyElement : public OdDgElement {
    ODDG_RX_FAMILY(OdDgComplexProxyElement, ELEM)
    virtual void getData(OdBinaryData& out) const;
};
typedef OdSmartPtr<OdDgComplexProxyElement> OdDgComplexProxyElementPtr;

namespace dgn {
// The raw body of an element that keeps one (a proxy or a class whose family is not built), or
// null.
const OdBinaryData* rawBodyOf(const OdDgElement* element);
}  // namespace dgn
