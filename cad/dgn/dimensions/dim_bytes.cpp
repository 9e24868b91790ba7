/*
 * Moves integers, doubles, points and word triples between memory and little-endian bytes. Reads
 * check the remaining length through need() before touching the buffer and then advance one shared
 * position; wider values are built from the narrower calls, so field order in the code is byte
 * order in the record. Writes append to a growing vector in the same layout.
 */
#include "dim_bytes.h"

#include <cstring>

#include "platform/common/byte_order.h"

namespace dgn {

namespace {
// Tests the 11 exponent bits before the bits become a double: 1.0 has exponent 0x3FF and passes,
// while negative zero has 0 and gives plain 0.0.
double zeroRule(OdUInt64 bits) {
    const OdUInt64 exponent = (bits >> 52) & 0x7FF;
    if (exponent == 0 || exponent == 0x7FF) return 0.0;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
}  // namespace

// Compares with what is left rather than adding to the position, so a huge count cannot wrap
// round. The subtraction in left() holds because position_ never exceeds size_.
void DimReader::need(OdUInt64 count) const {
    if (count > left()) throw OdError(eInvalidInput);
}
void DimReader::seek(OdUInt32 offset) {
    if (offset > size_) throw OdError(eInvalidInput);
    position_ = offset;
}
OdUInt8 DimReader::u8() {
    need(1);
    return bytes_[position_++];
}
OdUInt16 DimReader::u16() {
    need(2);
    const OdUInt16 v = load_le16(bytes_ + position_);
    position_ += 2;
    return v;
}
OdUInt32 DimReader::u32() {
    need(4);
    const OdUInt32 v = load_le32(bytes_ + position_);
    position_ += 4;
    return v;
}
OdUInt64 DimReader::u64() {
    need(8);
    const OdUInt64 v = load_le64(bytes_ + position_);
    position_ += 8;
    return v;
}
// The offset is taken before u64() moves the cursor. A stored plain zero has no bits set and is
// not listed.
double DimReader::real() {
    const OdUInt32 at = position_;
    const OdUInt64 bits = u64();
    const double v = zeroRule(bits);
    if (repaired_ && v == 0.0 && bits != 0) repaired_->emplace_back(at, bits);
    return v;
}
OdGePoint3d DimReader::point3d() {
    const double x = real();
    const double y = real();
    const double z = real();
    return OdGePoint3d(x, y, z);
}
void DimReader::bytes(OdUInt8* out, OdUInt32 count) {
    need(count);
    if (count) std::memcpy(out, bytes_ + position_, count);
    position_ += count;
}

void DimWriter::u16(OdUInt16 v) {
    u8(static_cast<OdUInt8>(v));
    u8(static_cast<OdUInt8>(v >> 8));
}
void DimWriter::u32(OdUInt32 v) {
    u16(static_cast<OdUInt16>(v));
    u16(static_cast<OdUInt16>(v >> 16));
}
void DimWriter::u64(OdUInt64 v) {
    u32(static_cast<OdUInt32>(v));
    u32(static_cast<OdUInt32>(v >> 32));
}
// Bits go out unfiltered, so a NaN is written as it is but real() reads it back as 0.0.
void DimWriter::real(double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}
void DimWriter::point3d(const OdGePoint3d& p) {
    real(p.x);
    real(p.y);
    real(p.z);
}

WordTriple readWordTriple(OdDgFiler* filer) {
    WordTriple t;
    t.first = static_cast<OdUInt32>(filer->readInt32());
    t.second = static_cast<OdUInt32>(filer->readInt32());
    t.third = static_cast<OdUInt32>(filer->readInt32());
    return t;
}
void writeWordTriple(OdDgFiler* filer, const WordTriple& t) {
    filer->writeInt32(static_cast<OdInt32>(t.first));
    filer->writeInt32(static_cast<OdInt32>(t.second));
    filer->writeInt32(static_cast<OdInt32>(t.third));
}
WordTriple readWordTriple(DimReader& reader) {
    // Asking for all 12 bytes first makes a short record throw with the cursor still at the
    // triple's start.
    reader.need(12);
    WordTriple t;
    t.first = reader.u32();
    t.second = reader.u32();
    t.third = reader.u32();
    return t;
}
void writeWordTriple(DimWriter& writer, const WordTriple& t) {
    writer.u32(t.first);
    writer.u32(t.second);
    writer.u32(t.third);
}

}  // namespace dgn
