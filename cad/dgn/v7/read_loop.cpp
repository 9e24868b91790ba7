#include "v7/read_loop.h"

#include <cstring>

#include "cadkit/path_policy.h"
#include "platform/common/byte_order.h"
#include "v7/bspline_records.h"
#include "v7/dimension_record.h"
#include "v7/multiline_record.h"
#include "v7/reference_records.h"
#include "v7/shared_cell_records.h"
#include "v7/solid_records.h"

namespace {

// What the loop does with a record its reader built.
struct Built {
    std::unique_ptr<CRecHeader> record;
    // The family's reader refused the body by its lengths, as it would by a read that throws.
    bool refused = false;
};

// What one call of the loop remembers about its list: the record every named-level element adds
// to, found once, so that a design of many such elements reads in linear time.
struct ListState {
    CIsffNamedLevel* namedLevel = nullptr;
    bool namedLevelSought = false;
};

CIsffNamedLevel* firstNamedLevel(CIsffRecordsList& list) {
    for (auto& r : list.records)
        if (r->getType() == 66 && r->getLevel() == 6)
            if (auto* named = dynamic_cast<CIsffNamedLevel*>(r.get())) return named;
    return nullptr;
}

// A complex element whose size in words runs past the end of the file takes every element up to
// the end as a component: reported, since the file lost what followed or the size is wrong.
void checkComplexEnd(CIsffInStream& stream, OdUInt64 start, OdUInt64 end) {
    if (end > stream.length()) dgn7::noteRepair(stream, dgn7::kComplexPastEnd, start);
}

OdUInt16 bodyWordAt(const OdArray<OdUInt8>& body, OdUInt32 offset) {
    if (OdInt64(offset) + 2 > body.size()) throw OdError(eEndOfFile);  // the element is too short for it
    return load_le16(body.getPtr() + offset);
}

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
    const OdUInt64 start = stream.bodyStart - 4;
    auto record = std::make_unique<CIsffRawComplex>(word);
    stream.readDispHeader(*record);
    const OdUInt64 afterWord18 = stream.position() + 2;  // the position after byte 36-37
    stream.readRestOfElement(record->body);
    dgn7::Nesting nesting(stream);
    switch (type) {
        case 2:
        case 34: {
            const OdUInt64 end = afterWord18 + 2 * OdUInt64(bodyWordAt(record->body, 0));
            checkComplexEnd(stream, start, end);
            readRecords(stream, OdInt64(end), record->components, -1);
            break;
        }
        case 87: {
            OdUInt32 words = (OdUInt32(bodyWordAt(record->body, 0)) << 16) | bodyWordAt(record->body, 2);
            const OdUInt64 end = afterWord18 + 2 + 2 * OdUInt64(words);
            checkComplexEnd(stream, start, end);
            readRecords(stream, OdInt64(end), record->components, -1, true);
            break;
        }
        case 90: {
            // A raster reference: its components up to the component words less one after them.
            const OdUInt32 words = (OdUInt32(bodyWordAt(record->body, 0)) << 16) | bodyWordAt(record->body, 2);
            const OdUInt64 end = afterWord18 + 2 * OdUInt64(words);
            checkComplexEnd(stream, start, end);
            readRecords(stream, OdInt64(end), record->components, -1);
            break;
        }
        default:  // 7, 12, 14, 18, 19
            readRecords(stream, -1, record->components, bodyWordAt(record->body, 2));
            break;
    }
    return record;
}

std::unique_ptr<CRecHeader> readCellLibraryHeader(CIsffInStream& stream, OdUInt16 word) {
    const OdUInt64 start = stream.bodyStart - 4;
    auto record = std::make_unique<CIsffCellHeader>(word);
    record->rangeLow.x = stream.readRangeValue();
    record->rangeLow.y = stream.readRangeValue();
    record->rangeLow.z = stream.readRangeValue();
    record->rangeHigh.x = stream.readRangeValue();
    record->rangeHigh.y = stream.readRangeValue();
    record->rangeHigh.z = stream.readRangeValue();
    const OdUInt64 afterWords = stream.position() + 10;  // word 14 is at byte 28, the count at 36
    stream.readRestOfElement(record->body);
    dgn7::Nesting nesting(stream);
    const OdUInt64 end = afterWords + 2 * OdUInt64(bodyWordAt(record->body, 8));
    checkComplexEnd(stream, start, end);
    readRecords(stream, OdInt64(end), record->components, -1);
    return record;
}

std::unique_ptr<CRecHeader> readKeptUnknown(CIsffInStream& stream, OdUInt16 word) {
    auto unknown = std::make_unique<CIsffUnknown>(word);
    stream.readRestOfElement(*unknown);
    return unknown;
}

// The range, graphic group, attribute index, properties and symbology every displayable element
// begins with.
constexpr OdUInt64 kDisplayHeaderBytes = 32;

// The fewest bytes after its first two words that an element's family reader decodes whatever
// they hold (0: none). A body shorter than that is refused by its length alone, so the loop keeps
// it as read without decoding it: a design of many such bodies reads as fast as a sound one.
OdUInt64 bytesDecodedFirst(OdUInt16 word) {
    const int type = (word >> 8) & 0x7F;
    const int level = word & dgn7::kLevelMask;
    switch (type) {
        case 1: return 34;  // its range and the words up to its component words, these included
        case 2:
        case 34: return kDisplayHeaderBytes + 2;  // the component words
        case 7:
        case 12:
        case 14:
        case 87: return kDisplayHeaderBytes + 4;  // the component words or count
        case 90: return word & dgn7::kComplexBit ? kDisplayHeaderBytes : kDisplayHeaderBytes + 4;
        case 35: return kDisplayHeaderBytes + dgn7::kSharedCellFieldBytes;
        case 36: return kDisplayHeaderBytes + dgn7::kMlineFixedBytes;
        case 38: return 52;  // the display header, a word pair and the four sizes of the short form
        case 5:
            if (level == 1) return kDisplayHeaderBytes + 2;  // the screen word
            return level == 9 ? kDisplayHeaderBytes : 0;
        case 66: return level == 5 ? kDisplayHeaderBytes : 0;
        case 3:
        case 4:
        case 6:
        case 11:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 22:
        case 23:
        case 24:
        case 27:
        case 33:
        case 37:
        case 88: return kDisplayHeaderBytes;
        default: return 0;
    }
}

// The forms a refused element is read again in (readAsBytes): with its components, with its
// display header.
bool keptWithComponents(OdUInt16 word) {
    const int type = (word >> 8) & 0x7F;
    // A raster reference's components carry the complex bit; its header does not.
    return dgn7::isComplexType(type) || (type == 90 && !(word & dgn7::kComplexBit));
}

bool keptWithDisplayHeader(int type) {
    switch (type) {
        case 1:
        case 5:
        case 8:
        case 9:
        case 10:
        case 38:
        case 66: return false;
        default: return true;
    }
}

// An element whose family's reader refused its body, read again as its bytes alone: a complex
// element with its components, a displayable element with its display header, any other as every
// byte after its first two words. What cannot be read even so (a display header the element has no
// room for) steps down to the next form; the last throws only when the element is cut.
std::unique_ptr<CRecHeader> readAsBytes(CIsffInStream& stream, OdUInt16 word, int form) {
    const int type = (word >> 8) & 0x7F;
    if (form == 0 && keptWithComponents(word)) return readRawComplex(stream, word, type);
    if (form <= 1 && keptWithDisplayHeader(type)) return readRawElement(stream, word);
    return readKeptUnknown(stream, word);
}

// A record kept raw whose fields are decoded from its bytes once.
template <class Record>
std::unique_ptr<CRecHeader> readDecoded(CIsffInStream& stream, OdUInt16 word, void (*decode)(Record&)) {
    auto record = std::make_unique<Record>(word);
    stream.readRestOfElement(record->rawData);
    decode(*record);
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
    order->rawData = b;
    return order;
}

Built readElement(CIsffInStream& stream, CIsffRecordsList& list, ListState& state, OdUInt16 word, bool& rasterData) {
    const int type = (word >> 8) & 0x7F;
    const int level = word & dgn7::kLevelMask;
    Built built;
    switch (type) {
        case 1: built.record = readCellLibraryHeader(stream, word); break;
        case 2:
        case 7:
        case 12:
        case 14:
        case 87: built.record = readRawComplex(stream, word, type); break;
        case 18:
        case 19: built.record = readSurfaceElement(stream, word); break;
        case 23: built.record = readConeElement(stream, word); break;
        case 34: built.record = readSharedCellDefinition(stream, word); break;
        case 90:
            // A raster reference's components carry the complex bit and are read with it.
            if (word & dgn7::kComplexBit)
                built.record = readRawElement(stream, word);
            else
                built.record = readRawComplex(stream, word, type);
            break;
        case 5:
            if (level == 1) {
                auto map = std::make_unique<CIsffColorMap>(word);
                stream.readDispHeader(*map);
                stream.readRestOfElement(map->body);
                map->screenFlag = bodyWordAt(map->body, 0);
                decodeColorTable(*map);
                // Another screen's table stays in the list, so that a rewrite keeps it; only the
                // first screen's becomes the design's palette (keepSpecial).
                built.record = std::move(map);
            } else if (level == 9) {
                built.record = readReference(stream, word);
            } else if (level == 8 && stream.elementCount == 1) {
                auto settings = std::make_unique<CIsffSettings>(OdUInt16((word & 0x80FF) | 0x0900));
                settings->fromOldHeader = true;
                decodeDesignSettings(*settings);
                stream.is3d = (word & dgn7::kComplexBit) != 0;
                built.record = std::move(settings);
            } else if (!list.records.empty()) {
                built.record = readKeptUnknown(stream, word);  // kept whole, so that a rewrite loses nothing
            }
            break;
        case 9:
            if (level == 8 && stream.elementCount == 1) {
                stream.is3d = (word & dgn7::kComplexBit) != 0;
                auto settings = std::make_unique<CIsffSettings>(word);
                stream.readRestOfElement(settings->rawData);
                decodeDesignSettings(*settings);
                built.record = std::move(settings);
            } else if (!list.records.empty()) {
                // A later settings element too: the first one is the design's.
                built.record = readKeptUnknown(stream, word);  // kept whole, so that a rewrite loses nothing
            }
            break;
        case 10: {
            auto symbology = std::make_unique<CIsffLevelSymbology>(word);
            stream.readRestOfElement(symbology->rawData);
            decodeLevelSymbology(*symbology);
            built.record = std::move(symbology);
            break;
        }
        case 38: {
            auto store = std::make_unique<CIsffDgnStoreComponent>(word);
            if (readDgnStoreComponent(stream, *store))
                built.record = std::move(store);
            else
                built.refused = true;
            break;
        }
        case 66:
            switch (level) {
                case 5: built.record = readReference(stream, word); break;
                case 6: {
                    OdArray<OdUInt8> bytes;
                    stream.readRestOfElement(bytes);
                    // Every named-level element of a list joins the list's first one.
                    if (!state.namedLevelSought) {
                        state.namedLevel = firstNamedLevel(list);
                        state.namedLevelSought = true;
                    }
                    if (state.namedLevel) {
                        state.namedLevel->chunks.push_back(bytes);
                        decodeNamedLevels(*state.namedLevel, bytes);
                        return built;
                    }
                    auto named = std::make_unique<CIsffNamedLevel>(word);
                    named->rawData = bytes;
                    named->chunks.push_back(bytes);
                    decodeNamedLevels(*named, bytes);
                    state.namedLevel = named.get();
                    built.record = std::move(named);
                    break;
                }
                case 7: built.record = readDecoded<CIsffViewsLayout>(stream, word, decodeViewLayout); break;
                case 9: built.record = readDecoded<CIsffTcbExtension>(stream, word, decodeTcbExtension); break;
                case 23: built.record = readDecoded<CIsffCustLineStyleDef>(stream, word, decodeCustomLineStyles); break;
                case 24: built.record = readTagSet(stream, word); break;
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
        case 33: built.record = readDimensionRecord(stream, word); break;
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
        case 22: built.record = readRawElement(stream, word); break;
        case 24: built.record = readBSplineSurface(stream, word); break;
        case 27: built.record = readBSplineCurve(stream, word); break;
        case 37: built.record = readTag(stream, word); break;
        case 36: built.record = readMultiLineElement(stream, word); break;
        case 35:
            built.record = readSharedCellInstance(stream, word);
            built.refused = !built.record;
            break;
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
    // Only a colour table (5), the level symbology (10) and an application element (66) can be one
    // of these: every other record passes without the casts, which cost more than its reading.
    const int type = record->getType();
    if (type != 5 && type != 10 && type != 66) return;
    if (auto* map = dynamic_cast<CIsffColorMap*>(record)) {
        if (map->screenFlag == 0) list.colorMap = map;
    } else if (auto* symbology = dynamic_cast<CIsffLevelSymbology*>(record)) {
        if (!list.levelSymbology) list.levelSymbology = symbology;
    } else if (auto* tcb = dynamic_cast<CIsffTcbExtension*>(record))
        list.tcbExtension = tcb;
    else if (auto* tagSet = dynamic_cast<CIsffTagSet*>(record))
        list.tagSets.push_back(tagSet);
}

// Where the element just read begins and ends, as its header said: what a second read of it needs.
struct ElementFrame {
    CRecHeader header;
    OdUInt64 bodyStart = 0, end = 0;
    int elementCount = 0;
};

ElementFrame frameOf(const CIsffInStream& stream) {
    return {stream.currentHeader, stream.bodyStart, stream.nextElement, stream.elementCount};
}

// The first form of readAsBytes that an element's length lets it take: a complex element needs
// its display header and the words that bound its components, and room to nest; a displayable
// one its display header; any other is its bytes after its first two words.
int firstKeptForm(const CIsffInStream& stream, const ElementFrame& frame) {
    const int type = frame.header.getType();
    const OdUInt64 size = frame.end - frame.bodyStart;
    if (keptWithComponents(frame.header.headerWord) && stream.nesting < dgn7::kMaxNesting &&
        size >= kDisplayHeaderBytes + (type == 2 || type == 34 ? 2 : 4))
        return 0;
    return keptWithDisplayHeader(type) && size >= kDisplayHeaderBytes ? 1 : 2;
}

// An element too short for what its family's reader decodes first, inside the file: refused by
// its length before it is decoded. Nested as deep as the loop goes, a complex element is dropped
// whatever its length, so there the reader decides.
bool refusedByLength(const CIsffInStream& stream, const ElementFrame& frame) {
    if (frame.end > stream.length() || stream.nesting >= dgn7::kMaxNesting) return false;
    return frame.end - frame.bodyStart < bytesDecodedFirst(frame.header.headerWord);
}

// An element whose reader refused it is kept as its bytes when its words lie inside the file. The
// design's own settings element is not: without its fields the file is no design.
bool keepAsBytes(CIsffInStream& stream, CIsffRecordsList& list, const ElementFrame& frame, OdUInt64 elementStart) {
    if (frame.end > stream.length()) return false;
    const int type = frame.header.getType();
    if ((type == 9 || (type == 5 && frame.header.getLevel() == 8)) && frame.elementCount == 1) return false;
    // The form is chosen by the element's length, so that the common refusal reads once; a read
    // that fails even so steps down to the next form.
    for (int form = firstKeptForm(stream, frame); form < 3; ++form) {
        stream.currentHeader = frame.header;
        stream.bodyStart = frame.bodyStart;
        stream.nextElement = frame.end;
        stream.elementCount = frame.elementCount;
        stream.seek(frame.bodyStart);
        try {
            std::unique_ptr<CRecHeader> record = readAsBytes(stream, frame.header.headerWord, form);
            record->fileOffset = elementStart;
            list.append(std::move(record));
            dgn7::noteRepair(stream, dgn7::kKeptAsRead, elementStart);
            return true;
        } catch (const OdError&) {
        }
    }
    return false;
}

}  // namespace

void readRecords(CIsffInStream& stream, OdInt64 endPosition, CIsffRecordsList& list, int count, bool rasterRun) {
    const int target = count != -1 ? count + stream.elementCount : 0;
    bool rasterData = false;
    ListState state;
    for (;;) {
        if (count != -1 && stream.elementCount >= target) return;
        const OdUInt64 elementStart = stream.nextElement;
        OdUInt16 word = 0;
        try {
            stream.syncPosition();
            if (endPosition != -1 && stream.position() >= OdUInt64(endPosition)) return;
            word = stream.readHeader().headerWord;
        } catch (const OdError&) {
            // The file ends before this element (without an end-of-design word) or inside its
            // header. Past the end, the element that ran there was reported already.
            if (count != -1 && elementStart >= stream.length())
                dgn7::noteRepair(stream, dgn7::kFewerComponents, elementStart);
            if (elementStart == stream.length())
                dgn7::noteRepair(stream, dgn7::kNoEndOfDesign, elementStart);
            else if (elementStart < stream.length())
                dgn7::noteRepair(stream, dgn7::kCutElement, elementStart);
            return;
        }
        if (stream.currentHeader.getType() == dgn7::kEndOfDesign) {
            if (count != -1) dgn7::noteRepair(stream, dgn7::kFewerComponents, elementStart);
            return;
        }
        // A component carries the complex bit: an element without it ends a complex element that
        // claims more components than follow, and is read again by the caller as its own.
        if (count != -1 && !stream.currentHeader.isDeleted() && !stream.currentHeader.isComplexComponent()) {
            dgn7::noteRepair(stream, dgn7::kFewerComponents, elementStart);
            --stream.elementCount;
            stream.nextElement = elementStart;
            stream.seek(elementStart);
            return;
        }
        if (stream.nextElement > stream.length()) dgn7::noteRepair(stream, dgn7::kCutElement, elementStart);
        const ElementFrame header = frameOf(stream);
        // A body the family's reader refuses, by a throw or by its lengths: both end the same way.
        OdResult refusal = eOk;
        try {
            if (rasterData && rasterRun && stream.currentHeader.getType() != 88) {
                // The raster data run ended with this element: the caller reads it again.
                if (stream.bodyStart <= 4) return;
                stream.nextElement = stream.bodyStart - 4;
                stream.seek(stream.nextElement);
                return;
            }
            if (stream.currentHeader.isDeleted()) continue;
            if (refusedByLength(stream, header)) {
                if (header.header.getType() == 88) rasterData = true;  // as its reader would have marked it
                if (keepAsBytes(stream, list, header, elementStart)) continue;
            }
            Built built = readElement(stream, list, state, word, rasterData);
            if (built.refused) {
                refusal = eEndOfFile;
            } else {
                if (built.record) built.record->fileOffset = elementStart;
                if (built.record) keepSpecial(list, list.append(std::move(built.record)));
            }
        } catch (const OdError& e) {
            refusal = e.code();
        }
        if (refusal == eOk) continue;
        const bool tooDeep = refusal == eInvalidInput && stream.nesting >= dgn7::kMaxNesting;
        if (!tooDeep && keepAsBytes(stream, list, header, elementStart)) continue;
        // The element under construction is dropped as a whole (it was never appended); the next
        // one is found from its words to follow.
        if (stream.nextElement <= stream.length())
            dgn7::noteRepair(stream, tooDeep ? dgn7::kDeepNesting : dgn7::kBadElement, elementStart);
        if (stream.position() >= stream.length() || elementStart + 4 > stream.length()) return;
    }
}

void dgn7::noteRepair(CIsffInStream& stream, Repair kind, OdUInt64 offset) {
    if (stream.repairs & kind) return;
    stream.repairs |= kind;
    const OdChar* text = OD_T("");
    switch (kind) {
        case kCutElement:
            text = OD_T("V7 design repaired: the element at byte %llu runs past the end of the file: dropped, the ")
                OD_T("read ends there");
            break;
        case kNoEndOfDesign:
            text = OD_T("V7 design repaired: no end-of-design word, the file ends at byte %llu");
            break;
        case kBadElement: text = OD_T("V7 design repaired: the element at byte %llu could not be read: dropped"); break;
        case kDeepNesting:
            text = OD_T("V7 design repaired: the element at byte %llu nests complex elements too deep: dropped ")
                OD_T("with its components");
            break;
        case kFewerComponents:
            text = OD_T("V7 design repaired: a complex element claims more components than follow; its ")
                OD_T("components end before byte %llu");
            break;
        case kComplexPastEnd:
            text = OD_T("V7 design repaired: the element at byte %llu claims components past the end of the file: ")
                OD_T("read up to the end");
            break;
        case kKeptAsRead:
            text = OD_T("V7 design repaired: the element at byte %llu could not be decoded: kept as read");
            break;
        case kCountPastElement:
            text = OD_T("V7 design repaired: the element at byte %llu counts more than it holds: cut to what it holds");
            break;
    }
    OdString message;
    message.format(text, static_cast<unsigned long long>(offset));
    cadkit::warning(message);
}

void readDesignFile(const OdString& path, CIsffRecordsList& list) {
    std::unique_ptr<CIsffInStream> stream;
    try {
        stream = std::make_unique<CIsffInStream>(path);
    } catch (const OdError&) {
        throw OdError(eInvalidInput, reason(OD_T("not found: "), path));
    }
    readDesign(*stream, path, list);
}

void readDesign(CIsffInStream& stream, const OdString& name, CIsffRecordsList& list) {
    if (stream.length() < 4) throw OdError(eInvalidInput, reason(OD_T("short file: "), name));
    readRecords(stream, -1, list, -1);
    if (!list.getDesignSettings()) throw OdError(eInvalidInput, reason(OD_T("not a V7 design: "), name));
}
