/*
 * Reads and writes option blocks that hang on a dimension, one class per block type, and makes the
 * empty object for a type number. On disk a block is a length byte, a type byte and a body of
 * (length - 1) x 2 bytes. The readData methods take the body alone, so the two leading bytes have
 * to be consumed before they run, while each writeData puts them out itself. A reader and its
 * writer go through the fields in the same order, and the length table, the count passed to need()
 * and the fields written have to agree.
 */
#include "dim_options.h"

#include <new>

using dgn::DimReader;
using dgn::DimWriter;

namespace {

template <class T>
OdDgDimOptionPtr made() {
    return OdDgDimOptionPtr(T::create());
}

// Body bytes of each type by its length byte: (length - 1) x 2.
constexpr OdUInt8 kLengthByte[19] = {0, 32, 24, 4, 4, 0, 0, 4, 8, 28, 28, 10, 20, 8, 3, 8, 4, 4, 56};

// Writes the two bytes ahead of the body. The length comes from the table and not from what is
// written afterwards, so a field added to a writeData also needs a new table entry and a new
// need() count.
void frame(DimWriter& w, const OdDgDimOption& option) {
    w.u8(dimOptionLengthByte(option.getType()));
    w.u8(static_cast<OdUInt8>(option.getType()));
}

}  // namespace

// The bound check keeps unknown types out of the table. They give 0, as do types 0, 5 and 6, which
// have no class in createObject either.
OdUInt8 dimOptionLengthByte(OdUInt32 type) { return type < 19 ? kLengthByte[type] : 0; }

// The object comes back with its fields not yet read; the caller runs readData on it. Types 0, 5,
// 6 and those above 18 give a null pointer, so the result has to be tested before use.
OdDgDimOptionPtr OdDgDimOption::createObject(OdUInt32 type) {
    switch (type) {
        case 1: return made<OdDgDimOptionTolerance>();
        case 2: return made<OdDgDimOptionTerminators>();
        case 3: return made<OdDgDimOptionPrefixSymbol>();
        case 4: return made<OdDgDimOptionSuffixSymbol>();
        case 7: return made<OdDgDimOptionDiameterSymbol>();
        case 8: return made<OdDgDimOptionPrefixSuffix>();
        case 9: return made<OdDgDimOptionPrimaryUnits>();
        case 10: return made<OdDgDimOptionSecondaryUnits>();
        case 11: return made<OdDgDimOptionTerminatorSymbology>();
        case 12: return made<OdDgDimOptionView>();
        case 13: return made<OdDgDimOptionPrimaryAltFormat>();
        case 14: return made<OdDgDimOptionOffset>();
        case 15: return made<OdDgDimOptionSecondaryAltFormat>();
        case 16: return made<OdDgDimOptionAltPrefixSeparator>();
        case 17: return made<OdDgDimOptionAltSuffixSeparator>();
        case 18: return made<OdDgDimOptionProxyCell>();
        default: return OdDgDimOptionPtr();
    }
}

// ---- kept blocks ----

OdDgDimOptionProxyImplPtr OdDgDimOptionProxyImpl::create(OdUInt8 type, OdUInt8 lengthByte) {
    OdDgDimOptionProxyImplPtr option(new OdRxObjectImpl<OdDgDimOptionProxyImpl>(), cadkit::kAttach);
    option->type_ = type;
    // The cast wraps in eight bits: length 4 gives 6 bytes, length 1 gives none, and length 0
    // becomes 255 and so 510 bytes.
    option->bytes_.resize(static_cast<OdUInt8>(lengthByte - 1) * 2u);
    return option;
}
void OdDgDimOptionProxyImpl::readData(DimReader& r) { r.bytes(bytes_.data(), static_cast<OdUInt32>(bytes_.size())); }
void OdDgDimOptionProxyImpl::writeData(DimWriter& w) const {
    // Undoes the sizing in create: 6 bytes give 4 again, and 510 bytes give 256, which the cast
    // turns back into 0. The frame helper is not used, because the table knows nothing of the
    // length this block came with.
    w.u8(static_cast<OdUInt8>(bytes_.size() / 2 + 1));
    w.u8(type_);
    w.bytes(bytes_.data(), static_cast<OdUInt32>(bytes_.size()));
}

// ---- tolerance ----

void OdDgDimOptionTolerance::readData(DimReader& r) {
    // The whole body is asked for once, before a field is changed: 2 + 4 + 6 x 8 + 4 x 2 = 62, the
    // same as (32 - 1) x 2 from the table.
    r.need(62);
    flags_ = r.u16();
    font_ = static_cast<OdInt32>(r.u32());
    width_ = r.real();
    height_ = r.real();
    lower_ = r.real();
    upper_ = r.real();
    spacing1_ = r.real();
    spacing2_ = r.real();
    sign_ = r.u16();
    prefix_ = r.u16();
    suffix_ = r.u16();
    reserved_ = r.u16();
}
void OdDgDimOptionTolerance::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(flags_);
    w.u32(static_cast<OdUInt32>(font_));
    for (double v : {width_, height_, lower_, upper_, spacing1_, spacing2_}) w.real(v);
    for (OdUInt16 v : {sign_, prefix_, suffix_, reserved_}) w.u16(v);
}
// The width and both spacings follow x; the height and the lower and upper values follow y. With x
// equal to y the result is that of scaleBy.
void OdDgDimOptionTolerance::scaleByXY(double x, double y) {
    width_ *= x;
    spacing1_ *= x;
    spacing2_ *= x;
    height_ *= y;
    lower_ *= y;
    upper_ *= y;
}
void OdDgDimOptionTolerance::scaleBy(double f) {
    for (double* v : {&width_, &height_, &lower_, &upper_, &spacing1_, &spacing2_}) *v *= f;
}

// ---- terminators ----

OdUInt32 OdDgDimOptionTerminators::getKind(Which t) const {
    // Three bits per terminator, the first in the lowest bits. A stored value of 4 to 7 reads as
    // 0, though the word keeps it and writeData returns it unchanged.
    const OdUInt32 bits = (kinds_ >> (3 * t)) & 7u;
    return (bits & 4u) ? 0u : bits;
}
void OdDgDimOptionTerminators::setKind(Which t, OdUInt32 kind) {
    const unsigned shift = 3u * static_cast<unsigned>(t);
    // Clears the three bits before setting them, so the neighbours stay. For index 2 and kind 3
    // the shift is 6 and the bits set are 0xC0. A kind above 7 loses its higher bits.
    kinds_ = static_cast<OdUInt16>((kinds_ & ~(7u << shift)) | ((kind & 7u) << shift));
}
void OdDgDimOptionTerminators::readData(DimReader& r) {
    r.need(46);
    kinds_ = r.u16();
    reserved_ = static_cast<OdInt32>(r.u32());
    for (OdUInt64& v : values_) v = r.u64();
    cellScale_ = r.real();
}
void OdDgDimOptionTerminators::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(kinds_);
    w.u32(static_cast<OdUInt32>(reserved_));
    for (OdUInt64 v : values_) w.u64(v);
    w.real(cellScale_);
}

// ---- symbols ----

void OdDgDimOptionSymbol::readData(DimReader& r) {
    r.need(6);
    char_ = r.u16();
    font_ = static_cast<OdInt32>(r.u32());
}
void OdDgDimOptionSymbol::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(char_);
    w.u32(static_cast<OdUInt32>(font_));
}

// ---- prefix and suffix characters ----

void OdDgDimOptionPrefixSuffix::readData(DimReader& r) {
    r.need(14);
    kept_ = r.u16();
    for (OdUInt16& c : chars_) c = r.u16();
}
void OdDgDimOptionPrefixSuffix::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(kept_);
    for (OdUInt16 c : chars_) w.u16(c);
}

// ---- units ----

OdDgDimUnitDefinition OdDgDimOptionUnits::reduced(const OdDgDimUnitDefinition& u) {
    // Works on a copy: a base other than 1 becomes 0, a system other than 1 or 2 becomes 0, and
    // numerator and denominator pass through.
    OdDgDimUnitDefinition out = u;
    out.base = u.base == 1 ? 1 : 0;
    out.system = (u.system == 1 || u.system == 2) ? u.system : 0;
    return out;
}
void OdDgDimOptionUnits::readData(DimReader& r) {
    r.need(54);
    flags_ = r.u16();
    masterWord_ = r.u32();
    subWord_ = r.u32();
    kept_ = static_cast<OdInt32>(r.u32());
    value_ = r.real();
    // The stored codes pass into the definitions unchanged, so a block read and written again
    // keeps its bytes.
    master_.base = masterWord_ & 7u;
    // Base sits in bits 0 to 2 and system in bits 3 to 5, so a word of 17 gives base 1 and system
    // 2.
    master_.system = (masterWord_ >> 3) & 7u;
    master_.numerator = r.real();
    master_.denominator = r.real();
    sub_.base = subWord_ & 7u;
    sub_.system = (subWord_ >> 3) & 7u;
    sub_.numerator = r.real();
    sub_.denominator = r.real();
}
void OdDgDimOptionUnits::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(flags_);
    w.u32(masterWord());
    w.u32(subWord());
    w.u32(static_cast<OdUInt32>(kept_));
    w.real(value_);
    w.real(master_.numerator);
    w.real(master_.denominator);
    w.real(sub_.numerator);
    w.real(sub_.denominator);
}

// ---- terminator symbology ----

void OdDgDimOptionTerminatorSymbology::readData(DimReader& r) {
    r.need(18);
    r.u16();  // written as 0
    flags_ = r.u32();
    symbology_ = dgn::readWordTriple(r);
}
void OdDgDimOptionTerminatorSymbology::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(0);
    w.u32(flags_);
    dgn::writeWordTriple(w, symbology_);
}

// ---- view rotation ----

void OdDgDimOptionView::setRotation(const OdDgQuaternion& q) {
    // The scalar part goes first, and the file holds the four values in this order.
    values_[0] = q.w;
    values_[1] = q.x;
    values_[2] = q.y;
    values_[3] = q.z;
}
void OdDgDimOptionView::readData(DimReader& r) {
    r.need(38);
    for (OdInt16& k : kept_) k = static_cast<OdInt16>(r.u16());
    for (double& v : values_) v = r.real();
}
void OdDgDimOptionView::writeData(DimWriter& w) const {
    frame(w, *this);
    for (OdInt16 k : kept_) w.u16(static_cast<OdUInt16>(k));
    for (double v : values_) w.real(v);
}

// ---- alternate formats ----

void OdDgDimOptionAltFormat::setFlag(int bit, bool on) {
    // Other bits are ignored without a sign to the caller. Bits 8 to 11 also make up the format
    // code and bits 12 and 14 the two-bit value, so setting one of them here changes what those
    // read.
    if (bit < 8 || bit > 14) return;
    word_ = static_cast<OdUInt16>(on ? word_ | (1u << bit) : word_ & ~(1u << bit));
}
OdUInt32 OdDgDimOptionAltFormat::getFormatCode() const {
    const bool b8 = word_ & 0x100u, b9 = word_ & 0x200u, b10 = word_ & 0x400u, b11 = word_ & 0x800u;
    // Several bit patterns share a code. Without bit 8 only bit 9 counts, so 0x600 reads as 2;
    // with bits 8 and 11 set, bit 10 has no effect; bit 8 alone reads as 0.
    if (!b8) return b9 ? 2 : 0;
    if (b11) return b9 ? 11 : 9;
    if (b9 && b10) return 7;
    if (b9) return 3;
    return b10 ? 5 : 0;
}
// Each accepted code gets the one pattern that getFormatCode turns back into it, such as 11 to
// 0xB00. Any other code returns false and leaves the word as it was.
bool OdDgDimOptionAltFormat::setFormatCode(OdUInt32 code) {
    OdUInt16 bits;
    switch (code) {
        case 0: bits = 0; break;
        case 2: bits = 0x200; break;
        case 3: bits = 0x300; break;
        case 5: bits = 0x500; break;
        case 7: bits = 0x700; break;
        case 9: bits = 0x900; break;
        case 11: bits = 0xB00; break;
        default: return false;
    }
    // Only bits 8 to 11 are replaced; the flags above and the low byte stay.
    word_ = static_cast<OdUInt16>((word_ & ~0x0F00u) | bits);
    return true;
}
void OdDgDimOptionAltFormat::setTwoBitValue(OdUInt32 value) {
    const OdUInt16 b12 = (value & 2u) ? 0x1000u : 0u;
    // The low bit of the value is stored inverted, in bit 14, and the high bit as it is, in bit
    // 12. Values 0, 1, 2 and 3 thus give 0x4000, 0, 0x5000 and 0x1000; bit 13 between them is left
    // alone.
    const OdUInt16 b14 = (value & 1u) ? 0u : 0x4000u;
    word_ = static_cast<OdUInt16>((word_ & ~0x5000u) | b12 | b14);
}
void OdDgDimOptionAltFormat::readData(DimReader& r) {
    r.need(14);
    word_ = r.u16();
    kept_ = static_cast<OdInt32>(r.u32());
    threshold_ = r.real();
}
void OdDgDimOptionAltFormat::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(word_);
    w.u32(static_cast<OdUInt32>(kept_));
    w.real(threshold_);
}

// ---- offset leader ----

void OdDgDimOptionOffset::readData(DimReader& r) {
    r.need(4);
    kept_ = r.u16();
    leader_ = r.u16();
}
void OdDgDimOptionOffset::writeData(DimWriter& w) const {
    frame(w, *this);
    w.u16(kept_);
    w.u16(leader_);
}

// ---- proxy cell placement ----

void OdDgDimOptionProxyCell::readData(DimReader& r) {
    r.need(110);
    for (OdInt16& k : keptA_) k = static_cast<OdInt16>(r.u16());
    origin_ = r.point3d();
    // The matrix is stored row by row, nine reals, and writeData has to walk it the same way.
    for (auto& row : rotation_)
        for (double& v : row) v = r.real();
    cellFlags_ = r.u16();
    for (OdInt16& k : keptB_) k = static_cast<OdInt16>(r.u16());
}
void OdDgDimOptionProxyCell::writeData(DimWriter& w) const {
    frame(w, *this);
    for (OdInt16 k : keptA_) w.u16(static_cast<OdUInt16>(k));
    w.point3d(origin_);
    for (const auto& row : rotation_)
        for (double v : row) w.real(v);
    w.u16(cellFlags_);
    for (OdInt16 k : keptB_) w.u16(static_cast<OdUInt16>(k));
}
