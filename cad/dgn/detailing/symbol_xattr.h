#pragma once
// The detailing symbol X-attribute (handler 0x57000000): one object stands for one of two record
// kinds, chosen by its X-attribute id: id 1 is the size record (kind 1), id 4 the symbol record
// (kind 2). Each record starts with a presence mask; a field follows only when its bit is set.
//
//   kind 1: mask A (u32), option word A (u16, bit 0), integer A2 (i32, bit 2), value A (double,
//           bit 1), integer A3 (i32, bit 3), integer A1 (i32, bit 4), integer A4 (i32, bit 5)
//   kind 2: mask B (u32), option word B (u16, bit 0), reference id (u64, bit 1), symbol scale
//           (double, bit 2), value B1 (bit 3), value B2 (bit 4), code B (u16, bit 5), value B3
//           (bit 6), value B4 (bit 8), value B5 (bit 9); bit 7 is carried but names no field.
//
// Option word B holds the symbol type in bits 0-2 (1 section marker, 2 title text, 3 arrow
// marker, 4 detail marker) and two options in bits 6 and 7. Setting the type or an option sets
// its word's mask bit, so that a record read without the word keeps what is set on it.
//
// A record is written back as it was read until a setter changes the object, so a record cut
// short, one with bytes past its fields, or one of another id goes back byte for byte; once
// changed, a record of another id than 4 is written as the size record, id 1. A record cut short
// reads the fields that are whole and keeps the defaults for the others (isShort()).

#include "../elements/xattributes.h"
#include "../linkages/typed_xattributes.h"

namespace dgn::xattrids {
constexpr OdUInt32 kDetailingSymbol = 0x57000000u;
// The companion record every detailing symbol carries beside its own records.
constexpr OdUInt32 kDetailingSymbolMarker = 0x56EC0000u;
}  // namespace dgn::xattrids

class OdDgDetailingSymbolXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgDetailingSymbolXAttribute, COUNTED)
    OdDgDetailingSymbolXAttribute() {
        handlerId_ = dgn::xattrids::kDetailingSymbol;
        xAttrId_ = 1;
    }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;

    // 2 for X-attribute id 4, else 1; setting 2 gives id 4, anything else id 1.
    OdUInt32 getRecordKind() const { return xAttrId_ == 4 ? 2u : 1u; }
    void setRecordKind(OdUInt32 kind);
    void setXAttrId(OdUInt32 id) override;

    bool getOptionA4() const { return (optionA_ & 0x10u) != 0; }
    bool getOptionA2() const { return (optionA_ & 0x04u) != 0; }
    bool getOptionA3() const { return (optionA_ & 0x08u) != 0; }
    bool getOptionA5() const { return (optionA_ & 0x20u) != 0; }
    bool hasValueA() const { return (maskA_ & 0x2u) != 0; }
    void setOptionA4(bool on) { setOptionA(0x10u, on); }
    void setOptionA2(bool on) { setOptionA(0x04u, on); }
    void setOptionA3(bool on) { setOptionA(0x08u, on); }
    void setOptionA5(bool on) { setOptionA(0x20u, on); }
    void setHasValueA(bool on) { setBit32(maskA_, 0x2u, on); }
    double getValueA() const { return valueA_; }
    void setValueA(double value);

    OdUInt16 getSymbolType() const { return static_cast<OdUInt16>(optionB_ & 7u); }
    void setSymbolType(OdUInt16 type);
    bool getOptionB6() const { return (optionB_ & 0x40u) != 0; }
    void setOptionB6(bool on) { setOptionB(0x40u, on); }
    bool getOptionB7() const { return (optionB_ & 0x80u) != 0; }
    void setOptionB7(bool on) { setOptionB(0x80u, on); }
    OdUInt64 getReferenceId() const { return referenceId_; }
    void setReferenceId(OdUInt64 id);
    double getSymbolScale() const { return symbolScale_; }
    // Bit 2 of mask B: only a scale other than 1 (by more than 1e-10) is stored.
    void setSymbolScale(double scale);
    double getValueB1() const { return valueB1_; }
    void setValueB1(double value);
    double getValueB2() const { return valueB2_; }
    void setValueB2(double value);
    OdUInt16 getCodeB() const { return codeB_; }
    void setCodeB(OdUInt16 code);

    OdInt32 getIntA1() const { return intA1_; }
    OdInt32 getIntA2() const { return intA2_; }
    OdInt32 getIntA3() const { return intA3_; }
    OdInt32 getIntA4() const { return intA4_; }
    // Each sets its mask bit, even for 0, and never clears it.
    void setIntA1(OdInt32 v);
    void setIntA2(OdInt32 v);
    void setIntA3(OdInt32 v);
    void setIntA4(OdInt32 v);

    OdUInt32 getMaskA() const { return maskA_; }
    OdUInt32 getMaskB() const { return maskB_; }
    // Whether the last record read ended before its fields did.
    bool isShort() const { return short_; }

private:
    void setBit16(OdUInt16& word, OdUInt16 bit, bool on);
    // An option set is stored: its word's mask bit (bit 0) is set with it.
    void setOptionA(OdUInt16 bit, bool on) {
        setBit16(optionA_, bit, on);
        maskA_ |= 1u;
    }
    void setOptionB(OdUInt16 bit, bool on) {
        setBit16(optionB_, bit, on);
        maskB_ |= 1u;
    }
    void setBit32(OdUInt32& word, OdUInt32 bit, bool on);
    // A record changed is written again from its fields: one of an id other than 4 as the size
    // record, under id 1, so that it reads back as what was written.
    void changed() {
        asRead_ = false;
        if (xAttrId_ != 4) xAttrId_ = 1;
    }

    OdUInt32 maskA_ = 1;
    OdUInt16 optionA_ = 1;
    double valueA_ = 1.0;
    OdInt32 intA1_ = 0, intA2_ = 0, intA3_ = 0, intA4_ = 0;
    OdUInt32 maskB_ = 0x69;
    OdUInt16 optionB_ = 1;
    OdUInt64 referenceId_ = 0;
    double symbolScale_ = 1.0;
    double valueB1_ = 5000.0;
    double valueB2_ = 0.0;
    OdUInt16 codeB_ = 15;
    double valueB3_ = -1.0, valueB4_ = 1.0, valueB5_ = 0.0;
    bool short_ = false;
    // The bytes last read, written back while nothing has changed since.
    bool asRead_ = false;
    OdBinaryData read_;
};
typedef OdSmartPtr<OdDgDetailingSymbolXAttribute> OdDgDetailingSymbolXAttributePtr;

namespace dgn {
// The symbol type a record set names for a cell: the symbol type of the first symbol record
// (kind 2) among the records of handler 0x57000000, in order; 0 when there is none.
OdUInt32 detailingSymbolTypeOf(const OdDgXAttributeSet* set);
}  // namespace dgn
