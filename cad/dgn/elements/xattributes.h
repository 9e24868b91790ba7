#pragma once
// X-attribute objects: one record of an element's X-attribute set (handler id, X-attribute id,
// data) while a client works with it. The base keeps the data of every handler whose class has no
// layout of its own yet; a handler id without a class gives a proxy.

#include "cadkit/array.h"
#include "../file/xattribute_set.h"
#include "../classes/rx_family.h"

class OdDgXAttribute : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgXAttribute, IFACE)
    virtual OdUInt32 getXAttrId() const { return xAttrId_; }
    virtual void setXAttrId(OdUInt32 id) { xAttrId_ = id; }
    virtual OdBinaryData getData() const { return data_; }
    virtual void setData(const OdBinaryData& data) { data_ = data; }
    virtual OdUInt32 getHandlerId() const { return handlerId_; }
    virtual void setHandlerId(OdUInt32 id) { handlerId_ = id; }
    // The record's data into the object and the object's stored form out; classes without a
    // layout of their own keep the bytes as they came.
    virtual void readData(const OdBinaryData& data) { setData(data); }
    virtual void writeData(OdBinaryData& data) const { data = getData(); }

protected:
    OdUInt32 handlerId_ = 0;
    OdUInt32 xAttrId_ = 0;
    OdBinaryData data_;
};
typedef OdSmartPtr<OdDgXAttribute> OdDgXAttributePtr;
typedef OdArray<OdDgXAttributePtr> OdDgXAttributePtrArray;

class OdDgProxyXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgProxyXAttribute, COUNTED)
};
typedef OdSmartPtr<OdDgProxyXAttribute> OdDgProxyXAttributePtr;

namespace dgn {
// The object for one record: the handler's registered class, or a proxy given the handler id;
// then the record's id and data. 254 (OdError) while no X-attribute factory exists.
OdDgXAttributePtr makeXAttribute(const OdDgXAttributeSet::Record& record);
}  // namespace dgn
