#include "v7/records.h"

#include <cstring>

#include "v7/in_stream.h"
#include "v7/out_stream.h"
#include "platform/common/byte_order.h"

const OdUInt8* CIsffUnknown::getData(int& count) {
    count = 0;
    if (rawData.empty()) throw OdError_InvalidIndex();
    count = int(rawData.size());
    return rawData.data();
}

bool readDgnStoreComponent(CIsffInStream& stream, CIsffDgnStoreComponent& record) {
    // The bytes are read once and kept to be written back; the fields are taken from them.
    stream.readRestOfElement(record.rawData);
    const OdUInt8* bytes = record.rawData.data();
    const OdUInt64 size = record.rawData.size();
    // The display header (32 bytes) is passed over, the component keeps none of it, and 4 bytes
    // after it; a field past the element's end fails as a read past it does.
    OdUInt64 at = 36;
    if (size < at) throw OdError(eEndOfFile);
    auto next = [&]() {
        if (size - at < 4) throw OdError(eEndOfFile);
        const OdUInt32 v = load_le32(bytes + at);
        at += 4;
        return v;
    };
    record.dataSize = next();
    record.secondValue = next();
    record.thirdValue = next();
    record.shortForm = next();
    if (record.shortForm == 0) {
        if (size - at < 12) return false;
        record.fifthValue = next();
        record.longDataSize = next();
        record.checksum = next();
    }
    if (record.dataSize == 0) return true;
    // The size from the file is clamped to what the element holds before anything is allocated.
    const OdUInt64 left = size - at;
    const OdUInt64 take = left < record.dataSize ? left : record.dataSize;
    record.data.resize(OdUInt32(take));
    if (take) std::memcpy(record.data.data(), bytes + at, take);
    if (left > take) {
        record.extraData.resize(OdUInt32(left - take));
        std::memcpy(record.extraData.data(), bytes + at + take, left - take);
    }
    return true;
}

void writeUnknownRecord(CIsffOutStream& out, CIsffUnknown& record) {
    // The words to follow come from the bytes kept, so the element goes out as it was read.
    if (record.rawData.size() % 2 || record.rawData.size() / 2 > 0xFFFF) throw OdError(eInvalidInput);
    out.writeWord(record.headerWord);
    out.writeWord(OdUInt16(record.rawData.size() / 2));
    if (!record.rawData.empty()) out.writeBytes(record.rawData.data(), record.rawData.size());
}

std::unique_ptr<CIsffRawComplex> rawComplexLike(const CIsffRawComplex& from) {
    auto out = std::make_unique<CIsffRawComplex>(from.headerWord);
    out->fileOffset = from.fileOffset;
    out->rangeLow = from.rangeLow;
    out->rangeHigh = from.rangeHigh;
    out->graphicGroup = from.graphicGroup;
    out->properties = from.properties;
    out->symbology = from.symbology;
    out->attributeIndex = from.attributeIndex;
    out->attributeBytes = from.attributeBytes;
    out->body = from.body;
    return out;
}

std::unique_ptr<CIsffRawComplex> keptAsRead(CIsffRawComplex& refused) {
    auto kept = rawComplexLike(refused);
    kept->attributes = std::move(refused.attributes);
    CIsffRecordsList& from = refused.components;
    CIsffRecordsList& to = kept->components;
    to.records = std::move(from.records);
    to.colorMap = from.colorMap;
    to.tagSets = std::move(from.tagSets);
    to.levelSymbology = from.levelSymbology;
    to.tcbExtension = from.tcbExtension;
    to.repairs = from.repairs;
    from.colorMap = nullptr;
    from.levelSymbology = nullptr;
    from.tcbExtension = nullptr;
    return kept;
}
