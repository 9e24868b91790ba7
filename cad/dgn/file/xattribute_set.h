#pragma once
// The extended attributes of one element: records tagged with a handler id and an id, stored as
// one set in the X-attribute chunk beside the element's chunk.

#include <map>

#include "../classes/rx_family.h"
#include "cadkit/array.h"
#include "cadkit/stream_buf.h"

class OdDgXAttributeSet : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgXAttributeSet, COUNTED)

    struct Record {
        OdUInt32 handlerId = 0;
        OdUInt32 xAttrId = 0;
        bool flag = false;
        OdUInt32 reserved = 0;
        OdBinaryData xAttrData;
    };

    OdUInt32 header0 = 0xA11B;
    OdUInt32 header2 = 0xAA;
    OdUInt32 header3 = 0;
    OdUInt64 elementHandle = 0;
    OdArray<Record> records;
    // What the set's window holds after its last record, as read: another writer's bytes that a
    // save writes back after the records, whatever the records have become.
    OdBinaryData afterRecords;

    // Reads a set at the stream's position and leaves the stream at its declared end. Everything
    // is read inside the set's own window: a window past the stream, or a record count, record or
    // data length that does not fit it, throws OdError(eInvalidRecord) or the stream's end-of-file
    // error before anything is allocated for it.
    void readFrom(OdStreamBuf* stream);
    void writeTo(OdStreamBuf* stream) const;
    // Gives the record an id first when its xAttrId is 0.
    void addRecord(const Record& record);
    void removeByHandler(OdUInt32 handlerId);

protected:
    OdDgXAttributeSet() = default;

private:
    std::map<OdUInt32, OdUInt32> nextIds_;
};
typedef OdSmartPtr<OdDgXAttributeSet> OdDgXAttributeSetPtr;
