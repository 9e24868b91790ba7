#pragma once
// Proxies: the elements of records without a class, the simple and the complex one, over the
// raw-bodied implementations of complex.h.

#include "complex.h"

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
