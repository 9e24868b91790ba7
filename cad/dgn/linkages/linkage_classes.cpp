/*
 * Reads and writes the stored form of several linkage kinds. Each readLinkage takes a whole
 * record, header word first, while each getData returns only what follows the header. Readers pull
 * fields in stored order into locals, check that the record was long enough, and only then assign
 * members, so field order in the two directions must stay matched. The material and OLE classes
 * work differently: they also keep the raw record and give it back through getData while asRead_
 * is set.
 */
#include "linkages/linkage_classes.h"

#include <cstring>

#include "linkages/stored_fields.h"

namespace {
constexpr OdUInt32 kBits13And15 = 0xA000u;
constexpr OdUInt16 kDbMarker = 0x0F81;
}  // namespace

namespace dgn {

// The position in kDatabase is the type number, and OdDgDBLinkage::getPrimaryId goes the other way
// through the same table, so both depend on its order. Test for -1 before using the result as a
// type.
int databaseTypeOf(OdUInt16 primaryId) {
    for (int t = 0; t < 10; ++t)
        if (linkageids::kDatabase[t] == primaryId) return t;
    return -1;
}

// Merges rather than replaces, so the linkage keeps its own primary id. With 0x1004 held and
// 0xFFFF handed over, the result is 0xB004.
void OwnIdLinkage::setHeader(const OdDgAttributeLinkageHeader& other) {
    header_.setWord((header_.getWord() & ~kBits13And15) | (other.getWord() & kBits13And15));
}

}  // namespace dgn

namespace {
// Must be the first read from a record, since it moves the reader past the 4 header bytes to the
// first field.
OdDgAttributeLinkageHeader headerOf(dgn::StoredReader& in) {
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    return header;
}
}  // namespace

// ---- byte array ----

bool OdDgByteArrayLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    const OdUInt16 leading = in.u16();
    const OdUInt16 second = in.u16();
    const OdUInt32 n = in.u32();
    OdBinaryData bytes;
    in.bytes(n, bytes);
    // One check covers all the reads above, and nothing has been stored in the object yet.
    if (!in.whole()) return false;
    header_ = header;
    leading_ = leading;
    second_ = second;
    bytes_ = bytes;
    return true;
}

// The count is in bytes and no padding is added after them, unlike the bit mask below.
OdBinaryData OdDgByteArrayLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(leading_);
    out.u16(second_);
    out.u32(static_cast<OdUInt32>(bytes_.size()));
    out.append(bytes_);
    return out.bytes();
}

// ---- double array ----

bool OdDgDoubleArrayLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    const OdUInt32 number = in.u32();
    const OdUInt32 n = in.u32();
    // The count is tested against the bytes left, 8 per value, before it sizes the reserve, so a
    // false count cannot cause a huge allocation.
    if (!in.whole() || !in.fits(n, 8)) return false;
    OdArray<double> values;
    values.reserve(static_cast<int>(n));
    for (OdUInt32 i = 0; i < n; ++i) values.append(in.real());
    header_.setWord(header.getWord());
    number_ = number;
    values_ = values;
    return true;
}

// An index past the end gives 0.0, which a caller cannot tell from a stored zero; compare with
// getValueCount first if that matters.
double OdDgDoubleArrayLinkage::getValue(OdUInt32 index) const {
    return index < getValueCount() ? values_[static_cast<int>(index)] : 0.0;
}

void OdDgDoubleArrayLinkage::setValue(OdUInt32 index, double value) {
    if (index < getValueCount()) values_[static_cast<int>(index)] = value;
}

// Later values move down by one, so a loop that removes by index should run from the end. An index
// out of range is ignored, as in setValue.
void OdDgDoubleArrayLinkage::removeValue(OdUInt32 index) {
    if (index < getValueCount()) values_.removeAt(static_cast<int>(index));
}

OdBinaryData OdDgDoubleArrayLinkage::getData() const {
    dgn::StoredWriter out;
    out.u32(number_);
    out.u32(getValueCount());
    for (double v : values_) out.real(v);
    // With this closing word and the 4-byte header the record stays a multiple of 8: three values
    // give 4 + 8 + 24 + 4 = 40 bytes. readLinkage does not ask for it.
    out.u32(0);
    return out.bytes();
}

// ---- bit mask ----

bool OdDgBitMaskLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    const OdUInt32 kind = in.u32();
    const OdUInt32 number = in.u32();
    const OdUInt32 words = in.u32();
    OdBinaryData bytes;
    // The count is in 16-bit words. Checking it first also keeps 2 * words from wrapping in 32
    // bits, where 0x80000000 would give 0.
    if (!in.whole() || !in.fits(words, 2)) return false;
    in.bytes(2 * words, bytes);
    header_.setWord(header.getWord());
    kind_ = kind;
    number_ = number;
    bytes_ = bytes;
    return true;
}

OdBinaryData OdDgBitMaskLinkage::getData() const {
    dgn::StoredWriter out;
    out.u32(kind_);
    out.u32(number_);
    // An odd byte count is rounded up to whole words. A mask of 5 bytes is stored as 3 words, so
    // it reads back with 6 bytes.
    out.u32((static_cast<OdUInt32>(bytes_.size()) + 1) / 2);
    const OdUInt32 from = out.size();
    out.append(bytes_);
    // The padding to 8 bytes starts counting at the mask itself and is not included in the word
    // count.
    out.padFrom(from, 8);
    return out.bytes();
}

// ---- text white space ----

bool OdDgTextWhiteSpaceLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    in.skip(4);
    // The stored number is two bits per code, so it is halved to get the code count.
    const OdUInt32 twice = in.u32();
    const OdUInt32 words = in.u32();
    if (!in.whole() || !in.fits(words, 2)) return false;
    OdBinaryData packed;
    in.bytes(2 * words, packed);
    // Only codes whose byte was stored are decoded: a count past the packed bytes stops there.
    const OdUInt64 count = std::min<OdUInt64>(twice / 2, OdUInt64{4} * packed.size());
    OdArray<OdUInt32> codes;
    codes.reserve(static_cast<int>(count));
    // Four codes share a byte, the first in its lowest bits: 0x64 unpacks to 0, 1, 2, 1. getData
    // packs them in the same order.
    for (OdUInt64 i = 0; i < count; ++i) codes.append((packed[static_cast<int>(i / 4)] >> (2 * (i % 4))) & 3u);
    header_.setWord(header.getWord());
    codes_ = codes;
    return true;
}

OdString OdDgTextWhiteSpaceLinkage::getCodesText() const {
    std::u16string text;
    for (OdUInt32 code : codes_) {
        if (code == 0) text += u"\\t";
        if (code == 1) text += u"\\p";
        if (code == 2) text += u"\\n";
    }
    return OdString(text.c_str(), static_cast<int>(text.size()));
}

OdBinaryData OdDgTextWhiteSpaceLinkage::getData() const {
    const OdUInt32 count = getCodeCount();
    OdBinaryData packed;
    packed.resize(static_cast<int>((count + 3) / 4), 0);
    for (OdUInt32 i = 0; i < count; ++i) {
        const OdUInt32 code = codes_[static_cast<int>(i)];
        // Any code other than 1 or 2 is written as 0, which keeps a stray value from spilling into
        // the neighbouring codes' bits.
        const OdUInt32 bits = code == 1 || code == 2 ? code : 0;
        packed[static_cast<int>(i / 4)] = static_cast<OdUInt8>(packed[static_cast<int>(i / 4)] | bits << (2 * (i % 4)));
    }
    dgn::StoredWriter out;
    out.u32(6);
    // Five codes give 10 here, then 2 packed bytes, which make 1 word.
    out.u32(2 * count);
    out.u32((static_cast<OdUInt32>(packed.size()) + 1) / 2);
    const OdUInt32 from = out.size();
    out.append(packed);
    out.padFrom(from, 8);
    return out.bytes();
}

// ---- boundary clip ----

OdDgBoundaryClipLinkage::OdDgBoundaryClipLinkage() : OwnIdLinkage(dgn::linkageids::kBoundaryClip) {
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so a new linkage starts with the
    // identity.
    for (int i = 0; i < 9; ++i) rotation_[i] = i % 4 == 0 ? 1.0 : 0.0;
}

bool OdDgBoundaryClipLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    double rotation[9];
    for (double& r : rotation) r = in.real();
    OdGePoint3d origin;
    origin.x = in.real();  // one after the other: arguments of one call have no order
    origin.y = in.real();
    origin.z = in.real();
    const double first = in.real();
    const double second = in.real();
    const OdUInt32 clip = in.u32();
    const OdUInt32 n = in.u32();
    // Each point takes two doubles, 16 bytes; the check comes before the count is used to reserve
    // space.
    if (!in.whole() || !in.fits(n, 16)) return false;
    OdArray<OdGePoint2d> points;
    points.reserve(static_cast<int>(n));
    for (OdUInt32 i = 0; i < n; ++i) {
        const double x = in.real();
        points.append(OdGePoint2d(x, in.real()));
    }
    header_.setWord(header.getWord());
    std::memcpy(rotation_, rotation, sizeof rotation_);
    origin_ = origin;
    limits_[0] = first;
    limits_[1] = second;
    clipWord_ = clip;
    points_ = points;
    return true;
}

OdGeMatrix3d OdDgBoundaryClipLinkage::getRotation() const {
    OdGeMatrix3d m;
    // rotation_ is held row by row, so entry [1][2] is element 5. setRotation uses the same order,
    // which is also the stored one.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.entry[r][c] = rotation_[3 * r + c];
    return m;
}

void OdDgBoundaryClipLinkage::setRotation(const OdGeMatrix3d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation_[3 * r + c] = m.entry[r][c];
}

// An index out of range gives a default point here, and is ignored by setPoint and removePoint.
OdGePoint2d OdDgBoundaryClipLinkage::getPoint(OdUInt32 index) const {
    return index < getPointCount() ? points_[static_cast<int>(index)] : OdGePoint2d();
}

void OdDgBoundaryClipLinkage::setPoint(const OdGePoint2d& point, OdUInt32 index) {
    if (index < getPointCount()) points_[static_cast<int>(index)] = point;
}

void OdDgBoundaryClipLinkage::removePoint(OdUInt32 index) {
    if (index < getPointCount()) points_.removeAt(static_cast<int>(index));
}

OdBinaryData OdDgBoundaryClipLinkage::getData() const {
    dgn::StoredWriter out;
    for (double r : rotation_) out.real(r);
    out.real(origin_.x);
    out.real(origin_.y);
    out.real(origin_.z);
    out.real(limits_[0]);
    out.real(limits_[1]);
    out.u32(clipWord_);
    out.u32(getPointCount());
    for (const OdGePoint2d& p : points_) {
        out.real(p.x);
        out.real(p.y);
    }
    return out.bytes();
}

// ---- note ----

bool OdDgNoteLinkage::readNoteRecord(const OdUInt8* bytes, OdUInt32 size) {
    // The size is fixed at 32 bytes: header, kind and signature take 12 of them, which leaves 20
    // for the words.
    if (!bytes || size != 32) return false;
    dgn::StoredReader in(bytes, size);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    const OdUInt32 kind = in.u32();
    OdUInt8 signature[4];
    for (OdUInt8& c : signature) c = in.u8();
    // Both the kind and the four signature bytes must match before any member changes.
    if (kind != 4 || std::memcmp(signature, "Note", 4) != 0) return false;
    header_.setWord(header.getWord());
    kind_ = kind;
    for (OdUInt32& w : words_) w = in.u32();
    return true;
}

OdBinaryData OdDgNoteLinkage::getData() const {
    dgn::StoredWriter out;
    out.u32(kind_);
    out.append(signature_, 4);
    for (OdUInt32 w : words_) out.u32(w);
    return out.bytes();
}

// ---- DMRS ----

OdDgAttributeLinkageHeader OdDgDMRSLinkage::getHeader(bool) const { return header_; }

// Drops bit 12 and everything above bit 15; the rest of the word is taken over, unlike in
// OwnIdLinkage.
void OdDgDMRSLinkage::setHeader(const OdDgAttributeLinkageHeader& other) { header_.setWord(other.getWord() & 0xEFFFu); }

// The key has only three bytes in the record, so a larger one is refused rather than cut.
void OdDgDMRSLinkage::setRowKey(OdUInt32 v) {
    if (v > 0xFFFFFFu) throw OdError(eInvalidInput, OdString(u"DMRS row key above 0xFFFFFF"));
    rowKey_ = v;
}

OdBinaryData OdDgDMRSLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(table_);
    // The low 16 bits go first, then the top byte: 0x123456 is stored as the word 0x3456 and the
    // byte 0x12.
    out.u16(rowKey_ & 0xFFFFu);
    out.u8(rowKey_ >> 16);
    out.u8(rowType_);
    return out.bytes();
}

// ---- DB ----

OdUInt16 OdDgDBLinkage::getPrimaryId() const {
    // The type indexes a ten-entry table, so this check must come before the lookup. getHeader and
    // createWithType rely on it and throw the same error.
    if (type_ > 9) throw OdError(eOutOfRange, OdString(u"database type outside 0 to 9"));
    return dgn::linkageids::kDatabase[type_];
}

OdDgAttributeLinkageHeader OdDgDBLinkage::getHeader(bool withSize) const {
    OdDgAttributeLinkageHeader header = header_;
    header.setPrimaryId(getPrimaryId());
    // The size is that of the whole record: 4 header bytes plus the 12 that getData writes.
    if (withSize) header.setLinkageSize(16);
    return header;
}

void OdDgDBLinkage::setRowKey(OdUInt32 v) {
    if (v > 0x7FFFFFFFu) throw OdError(eInvalidInput, OdString(u"DB row key above 0x7FFFFFFF"));
    rowKey_ = v;
}

OdSmartPtr<OdDgDBLinkage> OdDgDBLinkage::createWithType(OdUInt32 databaseType) {
    OdDgDBLinkagePtr linkage = createObject();
    // The type has to be set before getPrimaryId is called, since the id is derived from it.
    linkage->type_ = databaseType;
    linkage->header_.setPrimaryId(linkage->getPrimaryId());
    return linkage;
}

bool OdDgDBLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    const OdDgAttributeLinkageHeader header = headerOf(in);
    const OdUInt16 marker = in.u16();
    const OdUInt16 table = in.u16();
    const OdUInt32 rowKey = in.u32();
    const OdUInt32 extra = in.u32();
    // The row key limit is the one setRowKey enforces, so neither path lets in a key with the top
    // bit set.
    if (!in.whole() || marker != kDbMarker || rowKey > 0x7FFFFFFFu) return false;
    setHeader(header);
    table_ = table;
    rowKey_ = rowKey;
    extra_ = extra;
    return true;
}

OdBinaryData OdDgDBLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(kDbMarker);
    out.u16(table_);
    out.u32(rowKey_);
    out.u32(extra_);
    return out.bytes();
}

// ---- material by name ----

namespace {
constexpr int kMaterialNameMax = 29;
constexpr OdUInt32 kMaterialNameBytes = 30;
}  // namespace

void OdDgMaterialLinkage::setMaterialName(const OdString& name) {
    // At most 29 characters are kept, so the 30-byte name field in getData always ends with a zero
    // byte.
    name_ = name.getLength() > kMaterialNameMax ? name.left(kMaterialNameMax) : name;
    asRead_ = false;
}

void OdDgMaterialLinkage::setMaterialNumber(OdUInt16 v) {
    number_ = v;
    asRead_ = false;
}

bool OdDgMaterialLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    // Called only to step over the header word; the result is not needed.
    headerOf(in);
    const OdUInt16 nameLength = in.u16();
    OdString name;
    // Each word's low byte, then its high byte, while the word starts within the stored length;
    // zero bytes are padding.
    for (OdUInt32 i = 0; i < kMaterialNameBytes; i += 2) {
        const OdUInt16 word = in.u16();
        // The word has already been read, so skipping it still leaves the reader at the fields
        // that follow the 30 name bytes.
        if (i > nameLength) continue;
        if (word & 0xFF) name += static_cast<OdChar>(word & 0xFF);
        if (word > 0xFF) name += static_cast<OdChar>(word >> 8);
    }
    if (!in.whole()) return false;
    // Header, length and name take 36 bytes, so the two numbers need 40 and the two tags 48. A
    // shorter record is accepted and leaves those members unchanged.
    if (length >= 40) {
        secondNumber_ = in.u16();
        number_ = in.u16();
    }
    if (length >= 48) {
        firstTag_ = in.u32();
        secondTag_ = in.u32();
    }
    setRaw(block, length);
    setMaterialName(name);
    // Must come after setMaterialName, which clears the flag. While it is set, getData returns the
    // kept bytes instead of building new ones.
    asRead_ = true;
    return true;
}

OdBinaryData OdDgMaterialLinkage::getData() const {
    if (asRead_) return data_;
    dgn::StoredWriter out;
    out.u16(static_cast<OdUInt32>(name_.getLength()));
    for (OdUInt32 i = 0; i < kMaterialNameBytes; ++i) {
        const int at = static_cast<int>(i);
        // The narrow form: a character past 8 bits has no byte of its own.
        const OdChar ch = at < name_.getLength() ? name_.getAt(at) : OdChar(0);
        out.u8(ch > 0xFF ? '?' : ch);
    }
    out.u16(secondNumber_);
    out.u16(number_);
    out.u32(firstTag_);
    out.u32(secondTag_);
    return out.bytes();
}

bool OdDgOleLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 4) return false;
    setRaw(block, length);
    const auto le32 = [&](OdUInt32 at) {
        return OdUInt32(block[at]) | OdUInt32(block[at + 1]) << 8 | OdUInt32(block[at + 2]) << 16 |
               OdUInt32(block[at + 3]) << 24;
    };
    // Field i occupies bytes 4 + 4i to 7 + 4i, hence the length test below. The flags, i = 6, need
    // a record of 32 bytes; a field past the end keeps its value.
    OdUInt32* fields[7] = {&words_[0], &words_[1], &words_[2], &words_[3], &words_[4], &words_[5], &flags_};
    for (OdUInt32 i = 0; i < 7; ++i)
        if (length >= 8 + 4 * i) *fields[i] = le32(4 + 4 * i);
    // These ten words fill bytes 32 to 71 and are taken all together or not at all.
    if (length >= 72)
        for (OdUInt32 i = 0; i < 10; ++i) reserved_[i] = le32(32 + 4 * i);
    asRead_ = true;
    return true;
}

OdBinaryData OdDgOleLinkage::getData() const {
    // The rebuilt form below writes the fields in the order in which readLinkage finds them.
    if (asRead_) return data_;
    dgn::StoredWriter out;
    for (const OdUInt32 w : words_) out.u32(w);
    out.u32(flags_);
    for (const OdUInt32 w : reserved_) out.u32(w);
    return out.bytes();
}
