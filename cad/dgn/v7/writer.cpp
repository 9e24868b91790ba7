#include "v7/writer.h"

#include <algorithm>

#include "platform/common/byte_order.h"
#include "v7/bspline_records.h"
#include "v7/multiline_record.h"
#include "v7/records.h"
#include "v7/solid_records.h"

namespace {

enum class Action { write, nothing, refuseInvalid };

// The types (and levels) a writer exists for. A point string goes out as it was read, so that
// nothing of a design read is lost in its rewrite.
Action actionFor(int type, int level) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 10:
        case 11:
        case 12:
        case 14:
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
        case 34:
        case 35:
        case 36:
        case 37:
        case 87:
        case 88:
        case 90: return Action::write;
        case 5: return level == 1 || level == 9 ? Action::write : Action::nothing;
        case 9: return level == 8 ? Action::write : Action::nothing;
        case 38: return Action::write;  // as read; one made in memory has no writer
        case 66:
            switch (level) {
                case 5:
                case 6:
                case 7:
                case 9:
                case 23:
                case 24:
                case 25: return Action::write;
                default: return Action::nothing;
            }
        default: return Action::refuseInvalid;
    }
}

OdUInt64 elementStart(const CIsffOutStream& out) { return out.wtfPosition - 4; }

// The attribute index of an element kept as read: where its linkages begin in `body`, or the word
// it was read with when it has none; for a record made in memory, the end of its body.
OdUInt16 keptAttributeIndex(const CIsffRawElement& record) {
    const OdUInt32 body = record.body.size();
    const OdUInt32 links = record.attributeBytes.size();
    if (links && links <= body + 4 && (body + 4 - links) % 2 == 0) return OdUInt16((body + 4 - links) / 2);
    if (record.fileOffset != 0) return record.attributeIndex;
    return OdUInt16((body + 5) / 2);
}

// A displayable element held as bytes: its display header from the decoded fields, then its body.
// A record made in memory without linkage bytes gets its linkages from `attributes`.
void writeRawDisplay(CIsffOutStream& out, CIsffRawElement& record) {
    out.beginElement(record);
    out.writeDispHeader(record);
    if (record.linkagesChanged) {
        // The data part as read (the linkage bytes are its tail), then the linkages as they are now.
        const OdUInt32 body = OdUInt32(record.body.size());
        const OdUInt32 links = OdUInt32(record.attributeBytes.size());
        const OdUInt32 data = links <= body ? body - links : 0;
        if (data) out.writeBytes(record.body.getPtr(), data);
        out.finishDispElement(record);
        return;
    }
    out.writeBytes(record.body);
    if (record.attributeBytes.empty() && record.fileOffset == 0) {
        out.finishDispElement(record);
        return;
    }
    out.patchWord(out.attrIndexPosition - 2, keptAttributeIndex(record));
    out.attrIndexPending = false;
}

void patchLong(CIsffOutStream& out, OdUInt64 position, OdUInt32 value) {
    out.patchWord(position, OdUInt16(value >> 16));
    out.patchWord(position + 2, OdUInt16(value & 0xFFFF));
}

OdUInt16 checkedWords(const CIsffOutStream& out, OdUInt64 words) {
    if (words > 0xFFFF && !out.isLengthCounter())
        throw OdError(eInvalidInput, OD_T("complex element longer than 65535 words"));
    return OdUInt16(words);
}

OdUInt32 bodyLong(const OdArray<OdUInt8>& body, int at) {
    return (OdUInt32(load_le16(body.data() + at)) << 16) | load_le16(body.data() + at + 2);
}

// Writes the components of a complex record after it, with the complex bit, and fills in the
// counts the header keeps of them the way its family's reader takes them. A record read from a
// design keeps the size it was read with while that size still ends its components where the
// reader ends them (designs differ on whether the header's own linkages count); otherwise, and
// for a record made in memory, the size is worked out from what was written.
void writeComponents(CIsffOutStream& out, I_dgRecordsList* components, int type, const OdArray<OdUInt8>& body,
                     bool read) {
    const OdUInt64 start = elementStart(out);
    const OdInt32 before = out.elementCount;
    const int needed = type == 1 ? 10 : (type == 87 || type == 90) ? 4 : 2;
    if (body.size() < needed) throw OdError(eInvalidInput, OD_T("complex element too short for its component counts"));
    ++out.complexDepth;
    try {
        if (components) writeRecords(out, components);
    } catch (...) {
        --out.complexDepth;
        throw;
    }
    --out.complexDepth;
    const OdUInt64 lastStart = out.elementCount > before ? out.lastElementStart : start;
    out.finishElement();
    const OdUInt64 end = out.tell();
    auto keeps = [&](OdUInt64 storedEnd) { return read && lastStart < storedEnd && storedEnd <= end; };
    switch (type) {
        case 1:
        case 2:
        case 34: {
            const OdUInt16 stored = load_le16(body.data() + (type == 1 ? 8 : 0));
            if (!keeps(start + 38 + 2 * OdUInt64(stored)))
                out.patchWord(start + 36, checkedWords(out, (end - start - 38) / 2));
            break;
        }
        case 87:
            if (!keeps(start + 40 + 2 * OdUInt64(bodyLong(body, 0))))
                patchLong(out, start + 36, OdUInt32((end - start - 40) / 2));
            break;
        case 90:
            if (!keeps(start + 38 + 2 * OdUInt64(bodyLong(body, 0))))
                patchLong(out, start + 36, OdUInt32((end - start - 38) / 2));
            break;
        default:  // 7, 12, 14, 18, 19: the words after the first count, and the elements
            // The reader goes by the element count; the words a read record holds stay as read
            // (designs hold 0 there as well), a record made in memory gets them worked out.
            if (!read) out.patchWord(start + 36, checkedWords(out, (end - start - 36) / 2 - 1));
            out.patchWord(start + 38, OdUInt16(out.elementCount - before));
            break;
    }
}

// The record kept as its bytes after word 1.
void writeBytesRecord(CIsffOutStream& out, const CRecHeader& record, const OdArray<OdUInt8>& bytes) {
    out.beginElement(record);
    out.writeBytes(bytes);
}

// A level symbology made in memory: the layout its reader decodes.
void writeLevelSymbology(CIsffOutStream& out, const CIsffLevelSymbology& record) {
    out.beginElement(record);
    const OdUInt8 zeros[20] = {};
    out.writeBytes(zeros, sizeof zeros);
    out.writeLong(OdInt32(record.symbologyFlags ^ 0x80000000u));
    for (OdUInt16 word : record.levelSymbology) out.writeWord(word);
}

void writeKnown(CIsffOutStream& out, CRecHeader& record) {
    if (auto* complex = dynamic_cast<CIsffRawComplex*>(&record)) {
        writeRawDisplay(out, *complex);
        writeComponents(out, &complex->components, complex->getType(), complex->body, complex->fileOffset != 0);
        return;
    }
    if (auto* multiline = dynamic_cast<CIsffMultiLine*>(&record); multiline && multiline->changed)
        return writeMultiLineForOutput(out, *multiline);
    if (auto* run = dynamic_cast<CIsffBSplineRun*>(&record)) return writeBSplineRun(out, *run, writeRawDisplay);
    if (auto* cone = dynamic_cast<CIsffCone3D*>(&record); cone && cone->changed) return writeConeForOutput(out, *cone);
    if (auto* raw = dynamic_cast<CIsffRawElement*>(&record)) return writeRawDisplay(out, *raw);
    if (auto* library = dynamic_cast<CIsffCellHeader*>(&record)) {
        out.beginElement(*library);
        out.writeRange(library->rangeLow, library->rangeHigh);
        out.writeBytes(library->body);
        writeComponents(out, &library->components, 1, library->body, library->fileOffset != 0);
        return;
    }
    if (auto* named = dynamic_cast<CIsffNamedLevel*>(&record)) {
        // Every named-level element of the design joined one record: each goes out again.
        if (named->chunks.empty()) return writeBytesRecord(out, *named, named->rawData);
        for (const auto& chunk : named->chunks) writeBytesRecord(out, *named, chunk);
        return;
    }
    if (auto* settings = dynamic_cast<CIsffSettings*>(&record)) {
        // Without its bytes (made from an old header) the element would not read back as settings.
        if (settings->rawData.empty()) throw OdError(eInvalidInput, OD_T("design settings without their bytes"));
        out.is3d = settings->is3d();
        return writeBytesRecord(out, *settings, settings->rawData);
    }
    if (auto* symbology = dynamic_cast<CIsffLevelSymbology*>(&record)) {
        if (symbology->rawData.empty()) return writeLevelSymbology(out, *symbology);
        return writeBytesRecord(out, *symbology, symbology->rawData);
    }
    if (auto* tagSet = dynamic_cast<CIsffTagSet*>(&record)) return writeTagSet(out, *tagSet);
    if (auto* kept = dynamic_cast<CIsffRawRecord*>(&record)) return writeBytesRecord(out, *kept, kept->rawData);
    if (auto* store = dynamic_cast<CIsffDgnStoreComponent*>(&record)) {
        if (store->rawData.empty()) throw OdError(eNotImplementedYet);  // made or changed in memory
        return writeBytesRecord(out, *store, store->rawData);
    }
    if (auto* order = dynamic_cast<CIsffReferenceOrder*>(&record)) {
        if (order->rawData.empty()) throw OdError(eInvalidInput, OD_T("reference order without its bytes"));
        return writeBytesRecord(out, *order, order->rawData);
    }
    throw OdError(eInvalidInput);
}

// ---- splitting large cells ----

struct Union {
    OdGePoint3d low{1e15, 1e15, 1e15}, high{-1e15, -1e15, -1e15};
    OdUInt64 levels = 0;
    OdUInt16 classes = 0;

    void add(I_dgRecordsList& list, int first, int end) {
        for (int i = first; i < end; ++i) {
            I_dgRecHeader* record = list.getAt(i);
            if (!record) continue;
            if (I_dgElemHeader* element = record->getElemHeader()) {
                OdGePoint3d a, b;
                element->getRange(a, b);
                low.x = std::min(low.x, a.x), low.y = std::min(low.y, a.y), low.z = std::min(low.z, a.z);
                high.x = std::max(high.x, b.x), high.y = std::max(high.y, b.y), high.z = std::max(high.z, b.z);
                if (I_dgDispElemHeader* display = element->getDispElemHeader())
                    classes = OdUInt16(classes | (1u << (display->getProperties() & 0x0F)));
            }
            levels |= OdUInt64(1) << ((record->getLevel() + 63) % 64);
            if (I_dgRecordsList* components = record->getComponents()) add(*components, 0, components->count());
        }
    }
};

void writeLevels(CIsffOutStream& out, OdUInt64 levels) {
    for (int i = 0; i < 4; ++i) out.writeWord(OdUInt16(levels >> (16 * i)));
}

void writeIdentity(CIsffOutStream& out) {
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    out.writeMatrix(identity);
}

void writeName(CIsffOutStream& out, const OdString& name) {
    out.writeFixedString(name, 6);
    out.writeByte(0);  // the empty name extension
}

// A shared cell definition of components [first, end) of `list`, held but not owned: the stream
// gives them back when it goes.
std::unique_ptr<CIsffRawComplex> makeSharedCellDefinition(CIsffOutStream& out, CIsffRecordsList& list, int first,
                                                          int end, const OdString& name, Union& box) {
    box.add(list, first, end);
    auto definition = std::make_unique<CIsffRawComplex>(dgn7::headerWord(34, 0));
    definition->rangeLow = box.low;
    definition->rangeHigh = box.high;
    definition->properties = 0x0200;
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream body{OdStreamBufPtr(mem)};
    body.is3d = out.is3d;
    body.writeWord(0).writeLong(0).writeWord(box.classes);
    writeLevels(body, box.levels);
    for (double v : {box.low.x, box.low.y, box.low.z, box.high.x, box.high.y, box.high.z})
        body.writeNativeLong(OdInt32(std::clamp(v, -2147483648.0, 2147483647.0)));
    writeIdentity(body);
    for (int i = 0; i < 4; ++i) body.writeNativeLong(0);  // the origin and the unused value
    writeName(body, name);
    definition->body = bytesOf(*mem);
    for (int i = first; i < end; ++i) definition->components.records.emplace_back(list.records[std::size_t(i)].get());
    return definition;
}

std::unique_ptr<CIsffRawElement> makeSharedCellInstance(CIsffOutStream& out, const Union& box, const OdString& name) {
    int level = 63;
    for (int i = 0; i < 64; ++i)
        if (box.levels & (OdUInt64(1) << i)) {
            level = (i + 1) & 0x3F;
            break;
        }
    auto instance = std::make_unique<CIsffRawElement>(dgn7::headerWord(35, level));
    instance->rangeLow = box.low;
    instance->rangeHigh = box.high;
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream body{OdStreamBufPtr(mem)};
    body.is3d = out.is3d;
    body.writeWord(0).writeLong(0).writeWord(box.classes);
    writeLevels(body, box.levels);
    for (double v : {box.low.x, box.low.y, box.low.z, box.high.x, box.high.y, box.high.z}) body.writeScaledLong(v, 1.0);
    writeIdentity(body);
    for (int i = 0; i < 4; ++i) body.writeNativeLong(0);  // the origin and the unused value
    writeName(body, name);
    instance->body = bytesOf(*mem);
    return instance;
}

}  // namespace

void writeRecord(CIsffOutStream& out, I_dgRecHeader* record) {
    auto* header = dynamic_cast<CRecHeader*>(record);
    if (!header) throw OdError(eInvalidInput);
    if (!record->isKnown()) {
        auto* unknown = dynamic_cast<CIsffUnknown*>(record);
        if (!unknown) throw OdError(eInvalidInput);
        return writeBytesRecord(out, *unknown, unknown->rawData);
    }
    switch (actionFor(header->getType(), header->getLevel())) {
        case Action::nothing: return;
        case Action::refuseInvalid: throw OdError(eInvalidInput);
        case Action::write: break;
    }
    writeKnown(out, *header);
}

void writeRecords(CIsffOutStream& out, I_dgRecordsList* list) {
    if (!list) throw OdError(eInvalidInput);
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* record = list->getAt(i);
        if (record && record->isDeleted()) continue;
        if (record && out.cellNames && (record->getType() == 2 || record->getType() == 34)) {
            const OdUInt32 size = recordWrittenSize(record, out.is3d);
            if (size >= kLargeCellBytes && splitLargeCell(out, record, size)) continue;
        }
        writeRecord(out, record);
    }
}

bool splitLargeCell(CIsffOutStream& out, I_dgRecHeader* record, OdUInt32) {
    if (!out.cellNames || !record) return false;
    const int type = record->getType();
    auto* cell = dynamic_cast<CIsffRawComplex*>(record);
    if ((type != 2 && type != 34) || !cell || cell->components.count() == 0) return false;
    CIsffRecordsList& components = cell->components;

    // Groups of components in list order, each at most kLargeCellBytes unless one component alone is more.
    std::vector<int> ends;
    OdUInt64 total = 0;
    for (int i = 0; i < components.count(); ++i) {
        I_dgRecHeader* component = components.getAt(i);
        const OdUInt64 size = component->isDeleted() ? 0 : recordWrittenSize(component, out.is3d);
        if (!ends.empty() && total + size <= kLargeCellBytes) {
            total += size;
            ends.back() = i + 1;
            continue;
        }
        ends.push_back(i + 1);
        total = size;
    }

    std::vector<OdString> names;
    const OdString base = dgn7::cellName(*record);
    for (std::size_t g = 0; g < ends.size(); ++g) {
        OdString name = makeUniqueName(base, *out.cellNames);
        if (name.isEmpty()) return false;
        names.push_back(name);
    }

    // The replacement: the cell's own bytes and header, one instance per definition as its components.
    auto replacement = rawComplexLike(*cell);
    int first = 0;
    for (std::size_t g = 0; g < ends.size(); ++g) {
        Union box;
        auto definition = makeSharedCellDefinition(out, components, first, ends[g], names[g], box);
        out.generatedDefinitions.push_back(std::move(definition));
        replacement->components.append(makeSharedCellInstance(out, box, names[g]));
        first = ends[g];
    }
    writeRecord(out, replacement.get());
    return true;
}

void writeEndOfDesign(CIsffOutStream& out) {
    out.finishElement();
    if (out.tell() % 2) out.writeByte(0);  // words only, or the padding would never end on a block
    out.writeWord(0xFFFF);
    while (out.tell() % 512) out.writeWord(0);
}

namespace {

// Writes the definitions the splitting of large cells made; splitting a definition's own large
// cells adds to them while they are written.
void writeGeneratedDefinitions(CIsffOutStream& out) {
    for (std::size_t i = 0; i < out.generatedDefinitions.size(); ++i)
        writeRecord(out, out.generatedDefinitions[i].get());
}

}  // namespace

void writeDesign(CIsffOutStream& out, I_dgRecordsList& list) {
    CellNameTable names;
    names.collect(list);
    out.cellNames = &names;
    try {
        writeRecords(out, &list);
        writeGeneratedDefinitions(out);
    } catch (...) {
        out.cellNames = nullptr;
        throw;
    }
    out.cellNames = nullptr;
    writeEndOfDesign(out);
}

OdUInt32 recordWrittenSizeInDesign(I_dgRecHeader& record, bool is3d) {
    CIsffOutStreamLengthCounter counter;
    counter.is3d = is3d;
    CellNameTable names;
    names.add(dgn7::cellName(record));
    if (I_dgRecordsList* components = record.getComponents()) names.collect(*components);
    counter.cellNames = &names;
    const int type = record.getType();
    const OdUInt32 size = type == 2 || type == 34 ? recordWrittenSize(&record, is3d) : 0;
    if (size < kLargeCellBytes || !splitLargeCell(counter, &record, size)) writeRecord(counter, &record);
    writeGeneratedDefinitions(counter);
    counter.cellNames = nullptr;
    counter.finishElement();
    return counter.byteCount;
}

OdUInt32 recordWrittenSize(I_dgRecHeader* record, bool is3d) {
    CIsffOutStreamLengthCounter counter;
    counter.is3d = is3d;
    writeRecord(counter, record);
    counter.finishElement();
    return counter.byteCount;
}

OdString dgn7::cellName(I_dgRecHeader& record) {
    auto* cell = dynamic_cast<CIsffRawElement*>(&record);
    if (!cell) return OdString();
    const OdArray<OdUInt8>& b = cell->body;
    if (record.getType() == 2) {
        if (b.size() < 6) return OdString();
        OdString name = decodeRad50((OdUInt32(load_le16(b.data() + 2)) << 16) | load_le16(b.data() + 4));
        while (!name.isEmpty() && name.getAt(name.getLength() - 1) == u' ') name = name.left(name.getLength() - 1);
        return name;
    }
    if (record.getType() != 34 || b.size() < 134) return OdString();
    std::u16string text;
    for (int i = 128; i < 134 && b[i]; ++i) text.push_back(char16_t(b[i]));
    for (int i = 134; i < b.size() && b[i]; ++i) text.push_back(char16_t(b[i]));
    return OdString(text.c_str(), int(text.size()));
}
