#include "v7/read_loop.h"

#include <cstring>

#include "platform/common/byte_order.h"

namespace {

// What the loop does with a record its reader built.
struct Built {
    std::unique_ptr<CRecHeader> record;
    bool append = true;
};

OdUInt16 bodyWordAt(const OdArray<OdUInt8>& body, OdUInt32 offset) {
    if (OdInt64(offset) + 2 > body.size()) throw OdError(eEndOfFile);  // the element is too short for it
    return load_le16(body.getPtr() + offset);
}

// Keeps the nesting depth of complex elements while their components are read.
class Nesting {
public:
    explicit Nesting(CIsffInStream& stream) : stream_(stream) {
        if (stream_.nesting >= dgn7::kMaxNesting) throw OdError(eInvalidInput, OD_T("complex elements nest too deep"));
        ++stream_.nesting;
    }
    ~Nesting() { --stream_.nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    CIsffInStream& stream_;
};

template <class Record = CIsffRawElement>
std::unique_ptr<CRecHeader> readRawElement(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<Record>(word);
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    return record;
}

// Complex elements: the header element's own bytes, then its components, bounded by the words in
// its description (cells, shared cell definitions, raster headers) or by its component count.
std::unique_ptr<CRecHeader> readRawComplex(CIsffInStream& stream, OdUInt16 word, int type) {
    auto record = std::make_unique<CIsffRawComplex>(word);
    stream.readDispHeader(*record);
    const OdUInt64 afterWord18 = stream.position() + 2;  // the position after byte 36-37
    stream.readRestOfElement(record->body);
    Nesting nesting(stream);
    switch (type) {
        case 2:
        case 34:
            readRecords(stream, OdInt64(afterWord18 + 2 * OdUInt64(bodyWordAt(record->body, 0))), record->components,
                        -1);
            break;
        case 87: {
            OdUInt32 words = (OdUInt32(bodyWordAt(record->body, 0)) << 16) | bodyWordAt(record->body, 2);
            readRecords(stream, OdInt64(afterWord18 + 2 + 2 * OdUInt64(words)), record->components, -1, true);
            break;
        }
        default:  // 7, 12, 14, 18, 19
            readRecords(stream, -1, record->components, bodyWordAt(record->body, 2));
            break;
    }
    return record;
}

std::unique_ptr<CRecHeader> readCellLibraryHeader(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffCellHeader>(word);
    record->rangeLow.x = stream.readRangeValue();
    record->rangeLow.y = stream.readRangeValue();
    record->rangeLow.z = stream.readRangeValue();
    record->rangeHigh.x = stream.readRangeValue();
    record->rangeHigh.y = stream.readRangeValue();
    record->rangeHigh.z = stream.readRangeValue();
    const OdUInt64 afterWords = stream.position() + 10;  // word 14 is at byte 28, the count at 36
    stream.readRestOfElement(record->body);
    Nesting nesting(stream);
    readRecords(stream, OdInt64(afterWords + 2 * OdUInt64(bodyWordAt(record->body, 8))), record->components, -1);
    return record;
}

std::unique_ptr<CRecHeader> readRawRecord(CIsffInStream& stream, std::unique_ptr<CIsffRawRecord> record) {
    stream.readRestOfElement(record->rawData);
    return record;
}

// A type 66 level 25 element is a reference order when it carries the signature at bytes 32-35;
// it lists the file numbers from byte 46 up to the second zero byte.
std::unique_ptr<CRecHeader> asReferenceOrder(CIsffUnknown& unknown) {
    const OdArray<OdUInt8>& b = unknown.rawData;
    if (b.size() <= 46 || std::memcmp(b.data() + 32, "cTxU", 4) != 0) return nullptr;
    OdArray<OdUInt8> numbers;
    bool zeroSeen = false;
    for (int i = 46; i < b.size(); ++i) {
        if (b[i] == 0 && zeroSeen) break;
        if (b[i] == 0) zeroSeen = true;
        numbers.push_back(b[i]);
    }
    if (numbers.size() <= 1) return nullptr;
    auto order = std::make_unique<CIsffReferenceOrder>(unknown.headerWord);
    for (OdUInt8 n : numbers) order->addFileNumber(n);
    return order;
}

Built readElement(CIsffInStream& stream, CIsffRecordsList& list, OdUInt16 word, bool& rasterData) {
    const int type = (word >> 8) & 0x7F;
    const int level = word & dgn7::kLevelMask;
    Built built;
    switch (type) {
        case 1: built.record = readCellLibraryHeader(stream, word); break;
        case 2:
        case 7:
        case 12:
        case 14:
        case 18:
        case 19:
        case 34:
        case 87: built.record = readRawComplex(stream, word, type); break;
        case 5:
            if (level == 1) {
                auto map = std::make_unique<CIsffColorMap>(word);
                stream.readDispHeader(*map);
                stream.readRestOfElement(map->body);
                map->screenFlag = bodyWordAt(map->body, 0);
                built.append = map->screenFlag == 0;
                built.record = std::move(map);
            } else if (level == 9) {
                built.record = readRawElement(stream, word);
            } else if (level == 8 && stream.elementCount == 1) {
                auto settings = std::make_unique<CIsffSettings>(OdUInt16((word & 0x80FF) | 0x0900));
                settings->fromOldHeader = true;
                stream.is3d = (word & dgn7::kComplexBit) != 0;
                built.record = std::move(settings);
            }
            break;
        case 9:
            if (level == 8 && stream.elementCount == 1) {
                stream.is3d = (word & dgn7::kComplexBit) != 0;
                built.record = readRawRecord(stream, std::make_unique<CIsffSettings>(word));
            }
            break;
        case 10: built.record = readRawElement<CIsffLevelSymbology>(stream, word); break;
        case 38: {
            auto store = std::make_unique<CIsffDgnStoreComponent>(word);
            readDgnStoreComponent(stream, *store);
            built.record = std::move(store);
            break;
        }
        case 66:
            switch (level) {
                case 5: built.record = readRawElement(stream, word); break;
                case 6: {
                    OdArray<OdUInt8> bytes;
                    stream.readRestOfElement(bytes);
                    for (auto& r : list.records) {
                        if (r->getType() == 66 && r->getLevel() == 6) {
                            if (auto* named = dynamic_cast<CIsffNamedLevel*>(r.get())) {
                                named->chunks.push_back(bytes);
                                return built;
                            }
                        }
                    }
                    auto named = std::make_unique<CIsffNamedLevel>(word);
                    named->rawData = bytes;
                    named->chunks.push_back(bytes);
                    built.record = std::move(named);
                    break;
                }
                case 7: built.record = readRawRecord(stream, std::make_unique<CIsffViewsLayout>(word)); break;
                case 9: built.record = readRawRecord(stream, std::make_unique<CIsffTcbExtension>(word)); break;
                case 23: built.record = readRawRecord(stream, std::make_unique<CIsffCustLineStyleDef>(word)); break;
                case 24: built.record = readRawRecord(stream, std::make_unique<CIsffTagSet>(word)); break;
                default: {
                    auto unknown = std::make_unique<CIsffUnknown>(word);
                    stream.readRestOfElement(*unknown);
                    if (level == 25)
                        if (auto order = asReferenceOrder(*unknown)) {
                            built.record = std::move(order);
                            break;
                        }
                    built.record = std::move(unknown);
                    break;
                }
            }
            break;
        case 88:
            rasterData = true;
            built.record = readRawElement(stream, word);
            break;
        case 3:
        case 4:
        case 6:
        case 11:
        case 15:
        case 16:
        case 17:
        case 22:
        case 23:
        case 24:
        case 27:
        case 33:
        case 35:
        case 36:
        case 37:
        case 90: built.record = readRawElement(stream, word); break;
        default: {
            auto unknown = std::make_unique<CIsffUnknown>(word);
            stream.readRestOfElement(*unknown);
            built.record = std::move(unknown);
            break;
        }
    }
    return built;
}

OdString reason(const OdChar* what, const OdString& path) {
    OdString text(what);
    text += path;
    return text;
}

void keepSpecial(CIsffRecordsList& list, CRecHeader* record) {
    if (auto* map = dynamic_cast<CIsffColorMap*>(record))
        list.colorMap = map;
    else if (auto* symbology = dynamic_cast<CIsffLevelSymbology*>(record)) {
        if (!list.levelSymbology) list.levelSymbology = symbology;
    } else if (auto* tcb = dynamic_cast<CIsffTcbExtension*>(record))
        list.tcbExtension = tcb;
    else if (auto* tagSet = dynamic_cast<CIsffTagSet*>(record))
        list.tagSets.push_back(tagSet);
}

}  // namespace

void readRecords(CIsffInStream& stream, OdInt64 endPosition, CIsffRecordsList& list, int count, bool rasterRun) {
    const int target = count != -1 ? count + stream.elementCount : 0;
    bool rasterData = false;
    for (;;) {
        if (count != -1 && stream.elementCount >= target) return;
        OdUInt64 elementStart = stream.nextElement;
        try {
            stream.syncPosition();
            if (endPosition != -1 && stream.position() >= OdUInt64(endPosition)) return;
            const OdUInt16 word = stream.readHeader().headerWord;
            if (stream.currentHeader.getType() == dgn7::kEndOfDesign) return;
            if (rasterData && rasterRun && stream.currentHeader.getType() != 88) {
                // The raster data run ended with this element: the caller reads it again.
                if (stream.bodyStart <= 4) return;
                stream.nextElement = stream.bodyStart - 4;
                stream.seek(stream.nextElement);
                return;
            }
            if (stream.currentHeader.isDeleted()) continue;
            Built built = readElement(stream, list, word, rasterData);
            if (built.record && built.append) keepSpecial(list, list.append(std::move(built.record)));
        } catch (const OdError&) {
            // The element under construction is dropped as a whole (it was never appended); the
            // next one is found from its words to follow.
            if (stream.position() >= stream.length() || elementStart + 4 > stream.length()) return;
        }
    }
}

void readDesignFile(const OdString& path, CIsffRecordsList& list) {
    std::unique_ptr<CIsffInStream> stream;
    try {
        stream = std::make_unique<CIsffInStream>(path);
    } catch (const OdError&) {
        throw OdError(eInvalidInput, reason(OD_T("not found: "), path));
    }
    if (stream->length() < 4) throw OdError(eInvalidInput, reason(OD_T("short file: "), path));
    readRecords(*stream, -1, list, -1);
    if (!list.getDesignSettings()) throw OdError(eInvalidInput, reason(OD_T("not a V7 design: "), path));
}
