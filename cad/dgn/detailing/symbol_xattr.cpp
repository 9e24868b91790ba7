/*
 * Turns a detailing symbol record between its stored bytes and fields, for the size and the symbol
 * layout. The setters, readData and writeData share a presence mask per layout, which decides what
 * fields a record holds. readData keeps the raw bytes beside the parsed fields, and writeData
 * returns those bytes until a setter calls changed(), after which the record is rebuilt from mask
 * and fields. The X-attribute id picks the layout, so it has to be set before readData.
 */
#include "detailing/symbol_xattr.h"

#include <cmath>

#include "linkages/stored_fields.h"

namespace {
// An absolute margin: a scale of 1 + 1e-11 counts as 1 and leaves the record, though the getter
// still returns it as set.
constexpr double kTolerance = 1e-10;
}  // namespace

void OdDgDetailingSymbolXAttribute::setBit16(OdUInt16& word, OdUInt16 bit, bool on) {
    // Both operands are promoted to a wider integer, hence the cast back: clearing 0x10 in 0x15
    // gives 0x05.
    word = static_cast<OdUInt16>(on ? (word | bit) : (word & ~bit));
    changed();
}

void OdDgDetailingSymbolXAttribute::setBit32(OdUInt32& word, OdUInt32 bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
    changed();
}

void OdDgDetailingSymbolXAttribute::setXAttrId(OdUInt32 id) {
    // changed() runs before the assignment because it may itself reset the id to 1; the id passed
    // in has to win.
    if (id != xAttrId_) changed();
    xAttrId_ = id;
}

void OdDgDetailingSymbolXAttribute::setRecordKind(OdUInt32 kind) { setXAttrId(kind == 2 ? 4u : 1u); }

void OdDgDetailingSymbolXAttribute::setValueA(double value) {
    setHasValueA(true);
    valueA_ = value;
}

void OdDgDetailingSymbolXAttribute::setSymbolType(OdUInt16 type) {
    // Replaces the low three bits only, so the options in the higher bits survive: 0xC1 with type
    // 2 becomes 0xC2. A type above 7 is cut to its low bits, 9 to 1.
    optionB_ = static_cast<OdUInt16>((optionB_ & ~7u) | (type & 7u));
    maskB_ |= 1u;
    changed();
}

void OdDgDetailingSymbolXAttribute::setReferenceId(OdUInt64 id) {
    referenceId_ = id;
    // An id of 0 clears the bit, which drops the eight bytes from the next record built.
    setBit32(maskB_, 0x2u, id != 0);
}

void OdDgDetailingSymbolXAttribute::setSymbolScale(double scale) {
    symbolScale_ = scale;
    setBit32(maskB_, 0x4u, std::fabs(scale - 1.0) > kTolerance);
}

void OdDgDetailingSymbolXAttribute::setValueB1(double value) {
    valueB1_ = value;
    setBit32(maskB_, 0x8u, std::fabs(value) > kTolerance);
}

void OdDgDetailingSymbolXAttribute::setValueB2(double value) {
    valueB2_ = value;
    setBit32(maskB_, 0x10u, std::fabs(value) > kTolerance);
}

void OdDgDetailingSymbolXAttribute::setCodeB(OdUInt16 code) {
    codeB_ = code;
    setBit32(maskB_, 0x20u, code != 0);
}

void OdDgDetailingSymbolXAttribute::setIntA1(OdInt32 v) {
    intA1_ = v;
    setBit32(maskA_, 0x10u, true);
}
void OdDgDetailingSymbolXAttribute::setIntA2(OdInt32 v) {
    intA2_ = v;
    setBit32(maskA_, 0x4u, true);
}
void OdDgDetailingSymbolXAttribute::setIntA3(OdInt32 v) {
    intA3_ = v;
    setBit32(maskA_, 0x8u, true);
}
void OdDgDetailingSymbolXAttribute::setIntA4(OdInt32 v) {
    intA4_ = v;
    setBit32(maskA_, 0x20u, true);
}

void OdDgDetailingSymbolXAttribute::readData(const OdBinaryData& data) {
    // Kept before the id is looked at, so a record of an id that is not parsed can still be
    // written back.
    read_ = data;
    asRead_ = true;
    short_ = false;
    dgn::StoredReader in(data.getPtr(), static_cast<OdUInt32>(data.size()));
    // Each field is taken only when its bytes are all there: a record cut short keeps the
    // values it had for the fields it no longer reaches.
    auto u16 = [&](OdUInt16& v) {
        if (in.left() >= 2)
            v = in.u16();
        else
            short_ = true;
    };
    auto i32 = [&](OdInt32& v) {
        if (in.left() >= 4)
            v = static_cast<OdInt32>(in.u32());
        else
            short_ = true;
    };
    auto u64 = [&](OdUInt64& v) {
        if (in.left() >= 8)
            v = in.u64();
        else
            short_ = true;
    };
    auto real = [&](double& v) {
        if (in.left() >= 8)
            v = in.real();
        else
            short_ = true;
    };
    if (xAttrId_ != 1 && xAttrId_ != 4) return;
    if (in.left() < 4) {
        short_ = true;
        return;
    }
    const OdUInt32 mask = in.u32();
    if (xAttrId_ == 1) {
        maskA_ = mask;
        if (mask & 0x01u) u16(optionA_);
        // Integer A2 precedes value A although its bit is the higher one. The order of these lines
        // is the stored layout and must match writeData.
        if (mask & 0x04u) i32(intA2_);
        if (mask & 0x02u) real(valueA_);
        if (mask & 0x08u) i32(intA3_);
        if (mask & 0x10u) i32(intA1_);
        if (mask & 0x20u) i32(intA4_);
        return;
    }
    maskB_ = mask;
    if (mask & 0x001u) u16(optionB_);
    if (mask & 0x002u) u64(referenceId_);
    if (mask & 0x004u) real(symbolScale_);
    if (mask & 0x008u) real(valueB1_);
    if (mask & 0x010u) real(valueB2_);
    if (mask & 0x020u) u16(codeB_);
    if (mask & 0x040u) real(valueB3_);
    if (mask & 0x100u) real(valueB4_);
    if (mask & 0x200u) real(valueB5_);
}

void OdDgDetailingSymbolXAttribute::writeData(OdBinaryData& data) const {
    if (asRead_) {
        data = read_;
        return;
    }
    dgn::StoredWriter out;
    if (xAttrId_ == 4) {
        // The default mask 0x69 (bits 0, 3, 5 and 6) writes the mask, option word, B1, code B and
        // B3: 4 + 2 + 8 + 2 + 8 = 24 bytes.
        out.u32(maskB_);
        if (maskB_ & 0x001u) out.u16(optionB_);
        if (maskB_ & 0x002u) out.u64(referenceId_);
        if (maskB_ & 0x004u) out.real(symbolScale_);
        if (maskB_ & 0x008u) out.real(valueB1_);
        if (maskB_ & 0x010u) out.real(valueB2_);
        if (maskB_ & 0x020u) out.u16(codeB_);
        if (maskB_ & 0x040u) out.real(valueB3_);
        if (maskB_ & 0x100u) out.real(valueB4_);
        if (maskB_ & 0x200u) out.real(valueB5_);
    } else {
        // Any id but 4 is written as the size record.
        out.u32(maskA_);
        if (maskA_ & 0x01u) out.u16(optionA_);
        if (maskA_ & 0x04u) out.u32(static_cast<OdUInt32>(intA2_));
        if (maskA_ & 0x02u) out.real(valueA_);
        if (maskA_ & 0x08u) out.u32(static_cast<OdUInt32>(intA3_));
        if (maskA_ & 0x10u) out.u32(static_cast<OdUInt32>(intA1_));
        if (maskA_ & 0x20u) out.u32(static_cast<OdUInt32>(intA4_));
    }
    data = out.bytes();
}

namespace dgn {
OdUInt32 detailingSymbolTypeOf(const OdDgXAttributeSet* set) {
    if (!set) return 0;
    for (const OdDgXAttributeSet::Record& r : set->records) {
        if (r.handlerId != xattrids::kDetailingSymbol || r.xAttrId != 4) continue;
        OdDgDetailingSymbolXAttributePtr x = OdDgDetailingSymbolXAttribute::create();
        // A new object has id 1 and would parse the bytes as a size record.
        x->setXAttrId(4);
        x->readData(r.xAttrData);
        return x->getSymbolType();
    }
    return 0;
}
}  // namespace dgn
