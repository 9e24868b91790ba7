/*
 * Converts an element's attribute set between its byte form and records, and numbers records added
 * without an id. The byte form is a fixed header, then a window whose length the header gives,
 * holding a count, the records and any trailing bytes. Adding and removing records also maintain a
 * per-handler memory of the last id given out, which reading a set discards.
 */
#include "file/xattribute_set.h"

#include "cadkit/stream_bytes.h"
#include "file/load_budget.h"

namespace {
// Four 32-bit words and the 64-bit element handle; the window length does not include them.
constexpr OdUInt32 kSetHeader = 24;
constexpr OdUInt32 kRecordHeader = 16;
}  // namespace

void OdDgXAttributeSet::readFrom(OdStreamBuf* stream) {
    const OdUInt64 start = stream->tell();
    header0 = cadkit::readLe32(stream);
    const OdUInt32 windowLength = cadkit::readLe32(stream);
    header2 = cadkit::readLe32(stream);
    header3 = cadkit::readLe32(stream);
    elementHandle = cadkit::readLe64(stream);
    const OdUInt64 end = start + kSetHeader + windowLength;
    if (end > stream->length() || windowLength < 4) throw OdError(eInvalidRecord);
    OdUInt32 count = cadkit::readLe32(stream);
    // Dividing avoids a product that a huge count could overflow: a 40-byte window leaves 36 bytes
    // after the count, room for at most 2 record headers.
    if (count > (windowLength - 4) / kRecordHeader) throw OdError(eInvalidRecord);
    records.clear();
    dgn::chargeLoad(static_cast<OdUInt64>(count) * sizeof(Record));
    records.reserve(count);
    for (OdUInt32 i = 0; i < count; ++i) {
        // The count fits the window only if no record holds data; the data of those before may
        // have left too little for this one's header.
        if (end - stream->tell() < kRecordHeader) throw OdError(eInvalidRecord);
        Record r;
        r.handlerId = cadkit::readLe32(stream);
        r.xAttrId = cadkit::readLe32(stream);
        const OdUInt32 sizeWord = cadkit::readLe32(stream);
        // The top bit is the flag and the low 31 bits the data length, so 0x80000005 means flag
        // set and 5 bytes.
        r.flag = (sizeWord & 0x80000000u) != 0;
        r.reserved = cadkit::readLe32(stream);
        const OdUInt32 n = sizeWord & 0x7FFFFFFFu;
        if (n > end - stream->tell()) throw OdError(eInvalidRecord);
        dgn::chargeLoad(n);
        r.xAttrData.resize(n);
        if (n) stream->getBytes(r.xAttrData.asArrayPtr(), n);
        records.append(r);
    }
    nextIds_.clear();
    // The records end inside the window (each length was checked against its end).
    const OdUInt64 rest = end - stream->tell();
    dgn::chargeLoad(rest);
    afterRecords.resize(static_cast<OdUInt32>(rest));
    if (rest) stream->getBytes(afterRecords.asArrayPtr(), static_cast<OdUInt32>(rest));
}

void OdDgXAttributeSet::writeTo(OdStreamBuf* stream) const {
    // Built in memory first because its length goes out before it; one record with 5 data bytes
    // and nothing after it gives 4 + 16 + 5 = 25.
    OdSmartPtr<OdMemoryStream> body = OdMemoryStream::createNew(4096);
    cadkit::writeLe32(body, static_cast<OdUInt32>(records.size()));
    for (const Record& r : records) {
        cadkit::writeLe32(body, r.handlerId);
        cadkit::writeLe32(body, r.xAttrId);
        const OdUInt32 n = static_cast<OdUInt32>(r.xAttrData.size()) & 0x7FFFFFFFu;
        cadkit::writeLe32(body, n | (r.flag ? 0x80000000u : 0u));
        cadkit::writeLe32(body, r.reserved);
        if (n) body->putBytes(r.xAttrData.getPtr(), n);
    }
    if (!afterRecords.isEmpty()) body->putBytes(afterRecords.getPtr(), afterRecords.size());
    cadkit::writeLe32(stream, header0);
    cadkit::writeLe32(stream, static_cast<OdUInt32>(body->length()));
    cadkit::writeLe32(stream, header2);
    cadkit::writeLe32(stream, header3);
    cadkit::writeLe64(stream, elementHandle);
    body->rewind();
    body->copyDataTo(stream);
}

void OdDgXAttributeSet::addRecord(const Record& record) {
    Record r = record;
    if (r.xAttrId == 0) {
        auto it = nextIds_.find(r.handlerId);
        if (it != nextIds_.end()) {
            r.xAttrId = it->second + 1;
        } else {
            // With nothing remembered for the handler, numbering continues from its largest stored
            // id: 3 and 5 give 6. A handler without records gets 0, so 0 can also be a final id.
            bool any = false;
            OdUInt32 largest = 0;
            for (const Record& old : records)
                if (old.handlerId == r.handlerId) {
                    largest = any ? std::max(largest, old.xAttrId) : old.xAttrId;
                    any = true;
                }
            r.xAttrId = any ? largest + 1 : 0;
        }
        OdUInt32& remembered = nextIds_[r.handlerId];
        remembered = it != nextIds_.end() ? std::max(remembered, r.xAttrId) : r.xAttrId;
    }
    records.append(r);
}

void OdDgXAttributeSet::removeByHandler(OdUInt32 handlerId) {
    OdArray<Record> kept;
    for (const Record& r : records)
        if (r.handlerId != handlerId) kept.append(r);
    if (kept.size() != records.size()) {
        records = kept;
        // Forgetting the id lets the handler's numbering start again at 0; a call that removes
        // nothing keeps it.
        nextIds_.erase(handlerId);
    }
}
