/*
 * Reads, edits and writes shared cell definitions and the instances that place them, and builds a
 * definition out of an existing cell. A read takes the display header and the rest of the element
 * into `body`, then decodes `body` into fields; a setter changes a field and encodes the fields
 * back into `body` through `refresh`. The decode and encode functions of a record form a pair that
 * must agree on the order and width of the values. The record's `threeD` picks the matrix form
 * when `body` is rebuilt, so it has to be right before the encoding. A definition is followed by
 * its components, and its first body word tells where they end.
 */
#include "v7/shared_cell_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/writer.h"

namespace {

// Bit of an instance's flags word: set, the 12 origin bytes hold an association; clear, they hold
// a plain point.
constexpr OdUInt16 kAssociatedOrigin = 0x40;

// A stream over a record's data part, in the design's dimension.
class BodyReader {
public:
    // The stream ends at `dataSize()`, not at the body's end, so the linkages are never taken for
    // field data; the extension name, which runs to the end of the data, depends on this.
    BodyReader(const CIsffRawElement& record, bool threeD, double divisor)
        : in_(record.body.size() ? static_cast<const void*>(record.body.getPtr()) : &empty_, record.dataSize()) {
        in_.is3d = threeD;
        in_.uorScale = divisor;
    }
    CIsffInStream& in() { return in_; }

private:
    // Gives the stream an address to point at when the body is empty.
    const OdUInt8 empty_ = 0;
    CIsffInStream in_;
};

// Lowest word first: the words 0x0001, 0, 0, 0x8000 give 0x8000000000000001.
OdUInt64 readLevels(CIsffInStream& in) {
    OdUInt64 levels = 0;
    for (int i = 0; i < 4; ++i) levels |= OdUInt64(in.readWord()) << (16 * i);
    return levels;
}

// Six bytes, a zero byte ending the name early, then the extension up to a zero byte or the end
// of the data.
void readNames(CIsffInStream& in, CIsffSharedCellFields& f) {
    // The whole fixed width is consumed before a zero byte is looked for, so the extension starts
    // at the same offset however short the name is.
    OdUInt8 raw[dgn7::kSharedCellNameWidth];
    in.readBytes(raw, sizeof raw);
    std::u16string name, extension;
    for (OdUInt8 c : raw) {
        if (c == 0) break;
        name.push_back(char16_t(c));
    }
    // An extension without its zero byte ends with the data, so the loop has to test what is left
    // before it reads a byte.
    while (in.bytesLeftInElement() > 0) {
        const OdUInt8 c = in.readByte();
        if (c == 0) break;
        extension.push_back(char16_t(c));
    }
    f.name = OdString(name.c_str(), int(name.size()));
    f.nameExtension = OdString(extension.c_str(), int(extension.size()));
}

// The fields the two bodies share after the class word: the transformation comes after the
// range, whose form differs.
void readTransformation(CIsffInStream& in, CIsffSharedCellFields& f) {
    // Starts as the identity, so an entry the matrix read does not set keeps its identity value.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    in.readMatrix(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) f.transformation[r][c] = m[r][c];
}

// The inverse of `readLevels`: the cast keeps the low 16 bits of what each shift leaves.
void writeLevels(CIsffOutStream& out, OdUInt64 levels) {
    for (int i = 0; i < 4; ++i) out.writeWord(OdUInt16(levels >> (16 * i)));
}

// For the definition's range and origin. The instance's range goes through `writeLong` instead, so
// the two bodies cannot share one range writer.
void writeNativePoint(CIsffOutStream& out, const OdGePoint3d& p) {
    out.writeNativeLong(nearestInt32(p.x * out.scale));
    out.writeNativeLong(nearestInt32(p.y * out.scale));
    out.writeNativeLong(nearestInt32(p.z * out.scale));
}

void writeTransformation(CIsffOutStream& out, const double m[3][3]) {
    if (out.is3d) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.writeDouble(m[r][c]);
        return;
    }
    // The 2D form writes the upper left 2 by 2 part, 32 bytes, and 40 filler bytes. Together they
    // are 72 bytes, the size of the nine 3D doubles, so the fields after the matrix keep their
    // offsets in both dimensions.
    out.writeDouble(m[0][0]);
    out.writeDouble(m[0][1]);
    out.writeDouble(m[1][0]);
    out.writeDouble(m[1][1]);
    const OdUInt8 skipped[40] = {};
    out.writeBytes(skipped, sizeof skipped);
}

// The name (six bytes, zero padded) and the extension with its zero byte; one zero more keeps
// the body whole words.
void writeNames(CIsffOutStream& out, const CIsffSharedCellFields& f) {
    // A name shorter than the field leaves zeros behind it, which is where `readNames` stops.
    OdUInt8 raw[dgn7::kSharedCellNameWidth] = {};
    for (int i = 0; i < dgn7::kSharedCellNameWidth && i < f.name.getLength(); ++i) raw[i] = OdUInt8(f.name[i] & 0xFF);
    out.writeBytes(raw, sizeof raw);
    const int n = f.nameExtension.getLength();
    for (int i = 0; i < n; ++i) out.writeByte(OdUInt8(f.nameExtension[i] & 0xFF));
    out.writeByte(0);
    // Four extension characters and the zero byte make 5 bytes, so one more is added; five
    // characters make 6 and need none. `refresh` computes the linkage position in words, so an odd
    // length would put it one byte off.
    if ((n + 1) % 2) out.writeByte(0);
}

// Up to six characters in the name, the rest in the extension.
void splitName(const OdString& text, CIsffSharedCellFields& f) {
    // "DOOR-LEFT" becomes "DOOR-L" and "EFT". A short name must clear the extension, or `fullName`
    // would append the old one to it.
    const int n = text.getLength();
    f.name = text.left(std::min(n, dgn7::kSharedCellNameWidth));
    f.nameExtension = n > dgn7::kSharedCellNameWidth ? text.mid(dgn7::kSharedCellNameWidth) : OdString();
}

// The 12 bytes of an association point from its decoded form (a plain point as three int32 values).
void encodeAssociationPoint(const DG_ASSOC_POINT& a, double scale, OdUInt8 r[12]) {
    // The form follows `a.kind`, not the record's flag: a caller that wants a plain point has to
    // set `kind` to 0 first.
    const std::array<OdUInt8, 12> bytes = CIsffOutStream::writeAssociationPoint(a, a.kind != 0, scale);
    std::memcpy(r, bytes.data(), 12);
}

// The fields into `body`, the linkages kept after them.
template <class Record, class Encode>
void refresh(Record& record, Encode encode) {
    // The body is rebuilt from the fields in a growing memory stream. The index set below counts
    // words from four bytes before the body: a definition without an extension encodes to 136
    // bytes, which gives (136 + 4) / 2 = 70.
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    out.is3d = record.threeD;
    encode(out, record);
    // The linkages (or, without any, the element's end) follow the new fields: a body that grew
    // or shrank moves them.
    record.attributeIndex = OdUInt16((memory->length() + 4) / 2);
    // The linkages are held apart from `body`, so they survive its replacement and are appended
    // unchanged.
    if (!record.attributeBytes.empty()) out.writeBytes(record.attributeBytes.getPtr(), record.attributeBytes.size());
    OdArray<OdUInt8> bytes;
    bytes.resize(OdUInt32(memory->length()));
    memory->seek(0, cadkit::kSeekBegin);
    if (!bytes.empty()) memory->getBytes(bytes.data(), bytes.size());
    record.body = bytes;
}

}  // namespace

// Undoes `splitName`; the split is a matter of storage and callers see one name.
OdString CIsffSharedCellFields::fullName() const {
    OdString text = name;
    text += nameExtension;
    return text;
}

// ---- the definition ----

void CIsffSharedCellDef::getCellRange(OdGePoint3d& low, OdGePoint3d& high) const {
    low = fields.rangeLow;
    high = fields.rangeHigh;
}

void CIsffSharedCellDef::getTransformation(double m[3][3]) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = fields.transformation[r][c];
}

// As in the other setters, the refresh comes last so that `body` matches the fields. Code that
// assigns to `fields` directly has to call `refreshBody` itself.
void CIsffSharedCellDef::setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) {
    fields.rangeLow = low;
    fields.rangeHigh = high;
    refreshBody();
}

void CIsffSharedCellDef::setLevels(OdUInt64 levels) {
    fields.levels = levels;
    refreshBody();
}

void CIsffSharedCellDef::setName(const OdString& name) {
    splitName(name, fields);
    refreshBody();
}

void CIsffSharedCellDef::setTransformation(const double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) fields.transformation[r][c] = m[r][c];
    refreshBody();
}

// The definition's origin is a member of the record, not of `fields`, but it is encoded into the
// body like them.
void CIsffSharedCellDef::setOrigin(const OdGePoint3d& value) {
    origin = value;
    refreshBody();
}

void CIsffSharedCellDef::refreshBody() { refresh(*this, encodeSharedCellDefBody); }

void decodeSharedCellDef(CIsffSharedCellDef& record, bool threeD, double divisor) {
    BodyReader reader(record, threeD, divisor);
    CIsffInStream& in = reader.in();
    // The fields and the origin are collected in locals and assigned after the last read, so an
    // exception on the way leaves the record's own ones as they were.
    CIsffSharedCellFields f;
    record.threeD = threeD;
    record.componentWords = in.readWord();
    in.readLong(f.unusedLong);
    f.classWord = in.readWord();
    f.levels = readLevels(in);
    in.readNativePoint3d(f.rangeLow);
    in.readNativePoint3d(f.rangeHigh);
    readTransformation(in, f);
    OdGePoint3d origin;
    in.readNativePoint3d(origin);
    f.unusedInt32 = OdInt32(in.readNativeLong());
    readNames(in, f);
    record.fields = f;
    record.origin = origin;
}

// Must write in the order `decodeSharedCellDef` reads. The component words come first, since
// `readSharedCellDefinition` takes them from the start of the body.
void encodeSharedCellDefBody(CIsffOutStream& out, const CIsffSharedCellDef& record) {
    const CIsffSharedCellFields& f = record.fields;
    out.writeWord(record.componentWords);
    out.writeLong(f.unusedLong);
    out.writeWord(f.classWord);
    writeLevels(out, f.levels);
    writeNativePoint(out, f.rangeLow);
    writeNativePoint(out, f.rangeHigh);
    writeTransformation(out, f.transformation);
    writeNativePoint(out, record.origin);
    out.writeNativeLong(f.unusedInt32);
    writeNames(out, f);
}

std::unique_ptr<CRecHeader> readSharedCellDefinition(CIsffInStream& stream, OdUInt16 word) {
    // The element's first byte, four before the body start; the repair notes refer to the element
    // by it.
    const OdUInt64 start = stream.bodyStart - 4;
    auto record = std::make_unique<CIsffSharedCellDef>(word);
    stream.readDispHeader(*record);
    // Has to be taken between the display header and the rest of the element, while the stream
    // stands at byte 36.
    const OdUInt64 afterWords = stream.position() + 2;  // the position after bytes 36-37
    stream.readRestOfElement(record->body);
    if (record->body.size() < 2) throw OdError(eEndOfFile);  // no component words
    // The count covers the rest of the definition as well as its components. With a 136-byte body,
    // no linkages and 80 bytes of components it is 67 + 40 = 107 words, so the end lies 214 bytes
    // after `afterWords`.
    const OdUInt64 end = afterWords + 2 * OdUInt64(load_le16(record->body.getPtr()));
    {
        // The block limits the life of `nesting` to the reading of the components; it also ends
        // when that reading throws.
        dgn7::Nesting nesting(stream);
        // A count that reaches past the stream is noted as a repair, and the components are still
        // read.
        if (end > stream.length()) dgn7::noteRepair(stream, dgn7::kComplexPastEnd, start);
        readRecords(stream, OdInt64(end), record->components, -1);
    }
    if (record->dataSize() < dgn7::kSharedCellFieldBytes) {
        // A body too short for its fields: the definition is kept as read, with the components
        // already read (reading them again would cost twice per level of nesting).
        dgn7::noteRepair(stream, dgn7::kKeptAsRead, start);
        return keptAsRead(*record);
    }
    decodeSharedCellDef(*record, stream.is3d, stream.uorScale);
    return record;
}

// ---- the instance ----

bool CIsffSharedCellInst::getOrigin(DG_ASSOC_POINT& out) const {
    // The point is filled in either case; the result tells whether it is an association. It
    // already includes the vertex linkage's fractions.
    out = originRecord;
    return isOriginAssociated();
}

void CIsffSharedCellInst::getCellRange(OdGePoint3d& low, OdGePoint3d& high) const {
    low = fields.rangeLow;
    high = fields.rangeHigh;
}

void CIsffSharedCellInst::getTransformation(double m[3][3]) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = fields.transformation[r][c];
}

void CIsffSharedCellInst::setClass(OdUInt16 value) {
    fields.classWord = value;
    refreshBody();
}

void CIsffSharedCellInst::setOrigin(const DG_ASSOC_POINT& value, int associated) {
    originRecord = value;
    // An `associated` value other than 1 counts as a plain point.
    flags = associated == 1 ? OdUInt16(flags | kAssociatedOrigin) : OdUInt16(flags & ~kAssociatedOrigin);
    // The bytes hold the origin without the vertex linkage's fractions, which the reader adds.
    DG_ASSOC_POINT stored = value;
    // With a vertex offset of 1, a plain x of 101 is stored as 100, and the reader's addition
    // gives 101 again. Without the subtraction the origin would move by the offset on every write
    // and read.
    if (associated != 1) stored.kind = 0;
    if (stored.kind == 0) stored.point -= vertexOffset;
    encodeAssociationPoint(stored, 1.0, originBytes.data());
    refreshBody();
}

void CIsffSharedCellInst::setName(const OdString& name) {
    splitName(name, fields);
    refreshBody();
}

void CIsffSharedCellInst::setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) {
    fields.rangeLow = low;
    fields.rangeHigh = high;
    refreshBody();
}

void CIsffSharedCellInst::setLevels(OdUInt64 levels) {
    fields.levels = levels;
    refreshBody();
}

void CIsffSharedCellInst::setTransformation(const double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) fields.transformation[r][c] = m[r][c];
    refreshBody();
}

// `bit` is a mask, not a bit number. The origin bytes are left alone here, so a change of
// `kAssociatedOrigin` belongs to `setOrigin`, which encodes them anew.
void CIsffSharedCellInst::setFlag(OdUInt16 bit, bool on) {
    flags = on ? OdUInt16(flags | bit) : OdUInt16(flags & ~bit);
    refreshBody();
}

void CIsffSharedCellInst::refreshBody() { refresh(*this, encodeSharedCellInstBody); }

// The record's linkages must be known before this call: they bound the data that is read, and the
// vertex linkage among them shifts the origin.
void decodeSharedCellInst(CIsffSharedCellInst& record, bool threeD, double divisor) {
    BodyReader reader(record, threeD, divisor);
    CIsffInStream& in = reader.in();
    CIsffSharedCellFields f;
    record.threeD = threeD;
    const OdUInt16 flags = in.readWord();
    in.readLong(f.unusedLong);
    f.classWord = in.readWord();
    f.levels = readLevels(in);
    // These are scaled longs, unlike the native points of the definition's range.
    f.rangeLow.x = in.readScaledLong();
    f.rangeLow.y = in.readScaledLong();
    f.rangeLow.z = in.readScaledLong();
    f.rangeHigh.x = in.readScaledLong();
    f.rangeHigh.y = in.readScaledLong();
    f.rangeHigh.z = in.readScaledLong();
    readTransformation(in, f);
    // The raw bytes are kept beside the decoded origin so that an association can be written back
    // exactly as it was read.
    std::array<OdUInt8, 12> originBytes{};
    in.readBytes(originBytes.data(), OdUInt32(originBytes.size()));
    f.unusedInt32 = OdInt32(in.readNativeLong());
    readNames(in, f);
    DG_ASSOC_POINT origin;
    decodeAssociationPoint(originBytes.data(), (flags & kAssociatedOrigin) != 0, divisor, origin);
    // A vertex linkage that counts the one vertex moves the origin by its fractions.
    OdGeVector3d offset;
    // Without such a linkage the cast gives null and the offset stays as constructed.
    if (auto* link = dynamic_cast<CVertexAttrib*>(findLinkage(record.attributes, dgn7::kVertexLinkage)))
        if (link->vertexCount == 1 && !link->fractions.empty()) {
            const CVertexFraction& v = link->fractions[0];
            // A fraction of 32767 is one whole unit, and 16384 is about half of one.
            offset = OdGeVector3d(v.x / 32767.0, v.y / 32767.0, v.z / 32767.0);
        }
    origin.point += offset;
    // The offset is stored with the record because both `setOrigin` and the encoder have to take
    // it off a plain point again.
    record.flags = flags;
    record.fields = f;
    record.originBytes = originBytes;
    record.originRecord = origin;
    record.vertexOffset = offset;
}

void encodeSharedCellInstBody(CIsffOutStream& out, const CIsffSharedCellInst& record) {
    const CIsffSharedCellFields& f = record.fields;
    out.writeWord(record.flags);
    out.writeLong(f.unusedLong);
    out.writeWord(f.classWord);
    writeLevels(out, f.levels);
    for (const OdGePoint3d* p : {&f.rangeLow, &f.rangeHigh}) {
        out.writeLong(nearestInt32(p->x * out.scale));
        out.writeLong(nearestInt32(p->y * out.scale));
        out.writeLong(nearestInt32(p->z * out.scale));
    }
    writeTransformation(out, f.transformation);
    // An association has no coordinates to scale, and at scale 1 `originBytes` already has the
    // form wanted, so both go out as the bytes held.
    if (record.isOriginAssociated() || out.scale == 1.0) {
        out.writeBytes(record.originBytes.data(), OdUInt32(record.originBytes.size()));
    } else {
        // At another scale the plain point is encoded from the decoded origin. Clearing `kind`
        // picks the plain form, and the offset comes off before scaling because the linkage still
        // carries it.
        DG_ASSOC_POINT plain = record.originRecord;
        plain.kind = 0;
        plain.point -= record.vertexOffset;
        OdUInt8 bytes[12];
        encodeAssociationPoint(plain, out.scale, bytes);
        out.writeBytes(bytes, sizeof bytes);
    }
    out.writeNativeLong(f.unusedInt32);
    writeNames(out, f);
}

// A null result means the element is too short to be an instance, and the length test must come
// before the decoding. The definition's reader keeps such an element instead, since it has already
// read the components.
std::unique_ptr<CRecHeader> readSharedCellInstance(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffSharedCellInst>(word);
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    // Its linkages, known once its display header is read, can leave too little data for its
    // fields: refused by that length.
    if (record->dataSize() < dgn7::kSharedCellFieldBytes) return nullptr;
    decodeSharedCellInst(*record, stream.is3d, stream.uorScale);
    return record;
}

// ---- Create ----

std::unique_ptr<CRecHeader> makeSharedCellRecord(int type) {
    // A type other than 34 gets an instance with that type in its header word, so the caller has
    // to pass a suitable one.
    const OdUInt16 word = OdUInt16(dgn7::headerWord(type, 1) | dgn7::kDeletedBit);
    if (type == 34) {
        auto record = std::make_unique<CIsffSharedCellDef>(word);
        record->properties = 0x0200;
        record->fields.classWord = 1;
        record->fields.levels = 1;
        record->refreshBody();
        return record;
    }
    auto record = std::make_unique<CIsffSharedCellInst>(word);
    record->fields.classWord = 1;
    record->fields.levels = 1;
    // The encoder copies `originBytes` at scale 1, so they must be made from the default origin
    // before the body is refreshed.
    encodeAssociationPoint(record->originRecord, 1.0, record->originBytes.data());
    record->refreshBody();
    return record;
}

// ---- a definition made from a cell ----

namespace {

// The name of a cell library header (1) or cell (2), Radix-50, or a definition's (34); empty when
// the bytes are too short for it.
OdString sourceName(I_dgRecHeader& record) {
    // Four bytes are two words, the high one first. The sum is made in 64 bits so that the bounds
    // test cannot wrap.
    const auto rad50At = [](const OdArray<OdUInt8>& b, OdUInt32 at) {
        if (OdUInt64(at) + 4 > OdUInt64(b.size())) return OdString();
        return decodeRad50((OdUInt32(load_le16(b.getPtr() + at)) << 16) | load_le16(b.getPtr() + at + 2));
    };
    // A definition is itself a `CIsffRawElement`, so it must be tested before that class;
    // otherwise its body would be decoded as Radix-50.
    if (auto* def = dynamic_cast<CIsffSharedCellDef*>(&record)) return def->fields.fullName();
    if (auto* header = dynamic_cast<CIsffCellHeader*>(&record)) return rad50At(header->body, 4);
    if (auto* raw = dynamic_cast<CIsffRawElement*>(&record)) return rad50At(raw->body, 2);
    return OdString();
}

struct Summary {
    // The corners start inverted, so the first range merged replaces both of them.
    OdGePoint3d low{1e15, 1e15, 1e15}, high{-1e15, -1e15, -1e15};
    OdUInt64 levels = 0;
    OdUInt16 classes = 0;
};

// The record and its components, depth first (nested no deeper than a read allows).
void summarize(I_dgRecHeader& record, Summary& s, int depth) {
    // Level 1 is bit 0, level 64 is bit 63 and level 65 is bit 0 again. The second `% 64` handles
    // levels below 1: level 0 gives -1, then 63, so the shift stays within 0 to 63.
    s.levels |= OdUInt64(1) << (((record.getLevel() - 1) % 64 + 64) % 64);
    if (I_dgElemHeader* header = record.getElemHeader()) {
        OdGePoint3d low, high;
        header->getRange(low, high);
        s.low = OdGePoint3d(std::min(s.low.x, low.x), std::min(s.low.y, low.y), std::min(s.low.z, low.z));
        s.high = OdGePoint3d(std::max(s.high.x, high.x), std::max(s.high.y, high.y), std::max(s.high.z, high.z));
        // The low four bits of the properties are a class from 0 to 15, and the class word has one
        // bit for each: properties 0x0203 set bit 3, 0x0008.
        if (I_dgDispElemHeader* disp = header->getDispElemHeader())
            s.classes = OdUInt16(s.classes | (1u << (disp->getProperties() & 0xF)));
    }
    I_dgRecordsList* components = record.getComponents();
    if (!components || depth > dgn7::kMaxNesting) return;
    for (int i = 0; i < components->count(); ++i)
        if (I_dgRecHeader* c = components->getAt(i)) summarize(*c, s, depth + 1);
}

}  // namespace

I_dgSharedCellDef* createSharedCellDefinitionFrom(CIsffRecordsList& list, I_dgRecHeader* record) {
    // A null record counts as type 0 and is refused with the other types that cannot be a source.
    const int type = record ? record->getType() : 0;
    if (type != 1 && type != 2 && type != 34) return nullptr;
    std::unique_ptr<CRecHeader> made = makeSharedCellRecord(34);
    auto* def = static_cast<CIsffSharedCellDef*>(made.get());
    // The design's dimension, so that the copies read back in the form they were written.
    if (I_dgRecHeader* settings = list.getDesignSettings())
        if (auto* s = static_cast<I_dgSettings*>(settings->getTypeInterface())) def->threeD = s->is3d();
    // A source definition's own dimension wins over the design's, since its components were read
    // in that form.
    if (auto* source = dynamic_cast<CIsffSharedCellDef*>(record)) def->threeD = source->threeD;

    def->setName(sourceName(*record));
    // The name is joined again to strip the padding at its end: "DOOR  " becomes "DOOR". Spaces
    // inside the name stay.
    std::u16string name(def->fields.fullName().c_str(), std::size_t(def->fields.fullName().getLength()));
    while (!name.empty() && name.back() == u' ') name.pop_back();
    def->setName(OdString(name.c_str(), int(name.size())));

    // The summary starts at the source record itself, so its own level, range and class count too.
    // The results replace the defaults from `makeSharedCellRecord`.
    Summary s;
    summarize(*record, s, 0);
    def->fields.levels = s.levels;
    def->fields.rangeLow = s.low;
    def->fields.rangeHigh = s.high;
    def->fields.classWord = s.classes;

    // The components are copied by writing them into a buffer of fixed size and reading them
    // back: what does not fit is error 46, never a write past the buffer.
    I_dgRecordsList* components = record->getComponents();
    OdUInt64 copied = 0;
    if (components && components->count() > 0) {
        std::vector<OdUInt8> buffer(dgn7::kSharedCellCopyBytes);
        OdUInt64 written = 0;
        // Deleted components are left out of the number of records to read back.
        int count = 0;
        for (int i = 0; i < components->count(); ++i)
            if (I_dgRecHeader* c = components->getAt(i)) count += c->isDeleted() ? 0 : 1;
        {
            CIsffOutStream out(buffer.data(), buffer.size());
            out.is3d = def->threeD;
            out.scale = 1.0;
            // `names` is declared after `out` and is destroyed before it, so the pointer in `out`
            // is cleared as soon as the components are written.
            CellNameTable names;
            names.collect(*components);
            out.cellNames = &names;
            ++out.complexDepth;
            writeRecords(out, components);
            --out.complexDepth;
            out.cellNames = nullptr;
            out.finishElement();
            // Taken after the last component is finished and before the end of design is written:
            // `copied` goes into the component words, while `written`, which includes the end
            // mark, is the length the reader gets.
            copied = out.tell();
            writeEndOfDesign(out);
            written = out.tell();
        }
        // Dimension and scale are the same as for the writing, so the copies are decoded in the
        // form they were encoded in.
        CIsffInStream in(buffer.data(), written);
        in.is3d = def->threeD;
        in.uorScale = 1.0;
        readRecords(in, -1, def->components, count);
    }
    // The size of the definition's own data is known once its body is built, so the body is made
    // here to be measured and again below with the count in it. The count has a fixed width, so
    // the second pass does not change the size.
    def->refreshBody();
    // The words after the component-words word up to the end of the last component.
    const OdUInt64 words = (def->dataSize() - 2) / 2 + copied / 2;
    // 136 bytes of data and 160 bytes of components give 67 + 80 = 147. A larger total than the
    // word can hold is stored as 0xFFFF instead of wrapping to a small count.
    def->componentWords = OdUInt16(words > 0xFFFF ? 0xFFFF : words);
    def->refreshBody();
    // Until here `made` owns the definition, so an exception during the copy frees it and leaves
    // the list unchanged. From here on the list owns it, and the returned pointer is valid as long
    // as the list keeps the record.
    list.append(std::move(made));
    return def;
}
