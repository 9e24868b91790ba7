#include "v7/records.h"

#include "v7/in_stream.h"
#include "v7/out_stream.h"

const OdUInt8* CIsffUnknown::getData(int& count) {
    count = 0;
    if (rawData.empty()) throw OdError_InvalidIndex();
    count = int(rawData.size());
    return rawData.data();
}

void readDgnStoreComponent(CIsffInStream& stream, CIsffDgnStoreComponent& record) {
    const OdUInt64 body = stream.position();
    stream.readRestOfElement(record.rawData);
    stream.seek(body);
    // The display header is read for its position only: the component keeps none of it.
    CDispHeader dropped(record.headerWord);
    stream.readDispHeader(dropped);
    OdUInt8 skipped[4];
    stream.readBytes(skipped, 4);
    record.dataSize = stream.readNativeLong();
    record.secondValue = stream.readNativeLong();
    record.thirdValue = stream.readNativeLong();
    record.shortForm = stream.readNativeLong();
    if (record.shortForm == 0) {
        record.fifthValue = stream.readNativeLong();
        record.longDataSize = stream.readNativeLong();
        record.checksum = stream.readNativeLong();
    }
    if (record.dataSize == 0) return;
    // The size from the file is clamped to what the element holds before anything is allocated.
    OdUInt64 left = stream.bytesLeftInElement();
    OdUInt64 take = left < record.dataSize ? left : record.dataSize;
    record.data.resize(OdUInt32(take));
    stream.readByteArray(record.data);
    if (left > take) {
        record.extraData.resize(OdUInt32(left - take));
        stream.readByteArray(record.extraData);
    }
}

void writeUnknownRecord(CIsffOutStream& out, CIsffUnknown& record) {
    // The words to follow come from the bytes kept, so the element goes out as it was read.
    if (record.rawData.size() % 2 || record.rawData.size() / 2 > 0xFFFF) throw OdError(eInvalidInput);
    out.writeWord(record.headerWord);
    out.writeWord(OdUInt16(record.rawData.size() / 2));
    if (!record.rawData.empty()) out.writeBytes(record.rawData.data(), record.rawData.size());
}

std::unique_ptr<CIsffRawComplex> keptAsRead(CIsffRawComplex& refused) {
    auto kept = std::make_unique<CIsffRawComplex>(refused.headerWord);
    kept->fileOffset = refused.fileOffset;
    kept->rangeLow = refused.rangeLow;
    kept->rangeHigh = refused.rangeHigh;
    kept->graphicGroup = refused.graphicGroup;
    kept->properties = refused.properties;
    kept->symbology = refused.symbology;
    kept->attributeIndex = refused.attributeIndex;
    kept->attributes = std::move(refused.attributes);
    kept->attributeBytes = refused.attributeBytes;
    kept->body = refused.body;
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
