#pragma once
// Dimension option blocks and the option classes that hold them. A block is a length byte (in
// 16-bit words, the two frame bytes included; 0 stands for 256), a type byte and the body of its
// type. The sixteen known types each have one class whose object is both the public option and
// its stored data; a block of any other type is kept raw (OdDgDimOptionProxyImpl) and written
// back unchanged.

#include "cadkit/ge_basic.h"
#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"
#include "dim_bytes.h"
#include "../classes/rx_family.h"

// The stored length byte of each known type; 0 for the types that have no class.
OdUInt8 dimOptionLengthByte(OdUInt32 type);

class OdDgDimOption : public OdRxObject {
    ODDG_RX_FAMILY(OdDgDimOption, IFACE)
    // A new option of the type's class with its defaults; null for 0, 5, 6 and above 18.
    static OdSmartPtr<OdDgDimOption> createObject(OdUInt32 type);
    virtual OdUInt32 getType() const = 0;

    // The body after the two frame bytes, in the type's field order.
    virtual void readData(dgn::DimReader& reader) = 0;
    // The length byte, the type byte and the body.
    virtual void writeData(dgn::DimWriter& writer) const = 0;
    virtual void scaleByXY(double, double) {}
    virtual void scaleBy(double) {}
};
typedef OdSmartPtr<OdDgDimOption> OdDgDimOptionPtr;

// A block of a type without a class: its type byte and (length byte - 1) x 2 raw bytes (the
// subtraction modulo 256, so a length byte of 0 holds 510).
class OdDgDimOptionProxyImpl : public OdDgDimOption {
public:
    static OdSmartPtr<OdDgDimOptionProxyImpl> create(OdUInt8 type, OdUInt8 lengthByte);
    OdUInt32 getType() const override { return type_; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    const std::vector<OdUInt8>& bytes() const { return bytes_; }

private:
    OdUInt8 type_ = 0;
    std::vector<OdUInt8> bytes_;
};
typedef OdSmartPtr<OdDgDimOptionProxyImpl> OdDgDimOptionProxyImplPtr;

// Type 1.
class OdDgDimOptionTolerance : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionTolerance, COUNTED)
    OdUInt32 getType() const override { return 1; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    void scaleByXY(double x, double y) override;
    void scaleBy(double f) override;

    OdInt32 getFont() const { return font_; }
    void setFont(OdInt32 v) { font_ = v; }
    // Bits 1-2 in place (masked with 6, not shifted).
    OdUInt16 getTwoBitCode() const { return flags_ & 6u; }
    void setTwoBitCode(OdUInt16 v) { flags_ = static_cast<OdUInt16>((flags_ & ~6u) | (v & 6u)); }
    bool getTreatZeroAsValue() const { return (flags_ & 8u) != 0; }
    void setTreatZeroAsValue(bool on) { setFlag(8u, on); }
    bool getStackEqual() const { return (flags_ & 1u) != 0; }
    void setStackEqual(bool on) { setFlag(1u, on); }
    OdUInt16 getFlags() const { return flags_; }
    void setFlags(OdUInt16 v) { flags_ = v; }
    double getTextWidth() const { return width_; }
    void setTextWidth(double v) { width_ = v; }
    double getTextHeight() const { return height_; }
    void setTextHeight(double v) { height_ = v; }
    double getLowerValue() const { return lower_; }
    void setLowerValue(double v) { lower_ = v; }
    double getUpperValue() const { return upper_; }
    void setUpperValue(double v) { upper_ = v; }
    double getFirstSpacing() const { return spacing1_; }
    void setFirstSpacing(double v) { spacing1_ = v; }
    double getSecondSpacing() const { return spacing2_; }
    void setSecondSpacing(double v) { spacing2_ = v; }
    OdUInt16 getSignChar() const { return sign_; }
    void setSignChar(OdUInt16 v) { sign_ = v; }
    OdUInt16 getPrefixChar() const { return prefix_; }
    void setPrefixChar(OdUInt16 v) { prefix_ = v; }
    OdUInt16 getSuffixChar() const { return suffix_; }
    void setSuffixChar(OdUInt16 v) { suffix_ = v; }
    OdUInt16 getReservedValue() const { return reserved_; }
    void setReservedValue(OdUInt16 v) { reserved_ = v; }

private:
    void setFlag(OdUInt16 bit, bool on) { flags_ = static_cast<OdUInt16>(on ? flags_ | bit : flags_ & ~bit); }
    OdUInt16 flags_ = 0;
    OdInt32 font_ = 0;
    double width_ = 0.75, height_ = 1.0, lower_ = 0.0, upper_ = 0.0, spacing1_ = 0.5, spacing2_ = 0.5;
    OdUInt16 sign_ = 0, prefix_ = 0, suffix_ = 0, reserved_ = 0;
};

// Type 2. Terminators in the order arrow, stroke, origin, dot; each a 64-bit value that is a
// shared cell definition's handle (kinds 2 and 3) or a symbol (kind 1): font in bits 0-31,
// character in bits 32-47, bits 48-63 kept.
class OdDgDimOptionTerminators : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionTerminators, COUNTED)
    enum Which { kArrow = 0, kStroke = 1, kOrigin = 2, kDot = 3 };
    OdUInt32 getType() const override { return 2; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;

    // The three bits of a terminator; 0 when their top bit is set.
    OdUInt32 getKind(Which t) const;
    void setKind(Which t, OdUInt32 kind);
    OdUInt32 getArrowKind() const { return getKind(kArrow); }
    OdUInt32 getStrokeKind() const { return getKind(kStroke); }
    OdUInt32 getOriginKind() const { return getKind(kOrigin); }
    OdUInt32 getDotKind() const { return getKind(kDot); }
    void setArrowKind(OdUInt32 k) { setKind(kArrow, k); }
    void setStrokeKind(OdUInt32 k) { setKind(kStroke, k); }
    void setOriginKind(OdUInt32 k) { setKind(kOrigin, k); }
    void setDotKind(OdUInt32 k) { setKind(kDot, k); }
    double getCellScale() const { return cellScale_; }
    void setCellScale(double v) { cellScale_ = v; }
    OdUInt32 getFont(Which t) const { return static_cast<OdUInt32>(values_[t]); }
    // Bits 32-47: the character is 16-bit wherever the record keeps one, and the setter writes
    // only those bits, so bits 48-63 are never part of it.
    OdUInt16 getChar(Which t) const { return static_cast<OdUInt16>(values_[t] >> 32); }
    OdUInt64 getCellHandle(Which t) const { return values_[t]; }
    // The whole value becomes the font number: a character set before is gone.
    void setFont(Which t, OdUInt32 font) { values_[t] = font; }
    void setChar(Which t, OdUInt16 c) { values_[t] = (values_[t] & ~(OdUInt64{0xFFFF} << 32)) | (OdUInt64{c} << 32); }
    void setCellHandle(Which t, OdUInt64 handle) { values_[t] = handle; }
    OdUInt16 getKinds() const { return kinds_; }
    void setKinds(OdUInt16 v) { kinds_ = v; }
    OdInt32 getReservedValue() const { return reserved_; }

private:
    OdUInt16 kinds_ = 0;
    OdInt32 reserved_ = 0;
    OdUInt64 values_[4] = {0, 0, 0, 0};
    double cellScale_ = 1.0;
};

// Types 3, 4, 7, 16 and 17.
class OdDgDimOptionSymbol : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionSymbol, IFACE)
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    OdInt32 getFont() const { return font_; }
    void setFont(OdInt32 v) { font_ = v; }
    OdUInt16 getChar() const { return char_; }
    void setChar(OdUInt16 v) { char_ = v; }

private:
    OdInt32 font_ = 0;
    OdUInt16 char_ = 0;
};

#define DGN_DIM_SYMBOL_CLASS(N, TYPE)                      \
    class N : public OdDgDimOptionSymbol {                 \
        ODDG_RX_FAMILY(N, COUNTED)                         \
        OdUInt32 getType() const override { return TYPE; } \
    };
DGN_DIM_SYMBOL_CLASS(OdDgDimOptionPrefixSymbol, 3)
DGN_DIM_SYMBOL_CLASS(OdDgDimOptionSuffixSymbol, 4)
DGN_DIM_SYMBOL_CLASS(OdDgDimOptionDiameterSymbol, 7)
DGN_DIM_SYMBOL_CLASS(OdDgDimOptionAltPrefixSeparator, 16)
DGN_DIM_SYMBOL_CLASS(OdDgDimOptionAltSuffixSeparator, 17)
#undef DGN_DIM_SYMBOL_CLASS

// Type 8: a kept word, then six characters (main prefix, main suffix, characters 3 to 6).
class OdDgDimOptionPrefixSuffix : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionPrefixSuffix, COUNTED)
    OdUInt32 getType() const override { return 8; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    OdUInt16 getMainPrefix() const { return chars_[0]; }
    OdUInt16 getMainSuffix() const { return chars_[1]; }
    // Character 1 to 6 (1 and 2 are the main prefix and suffix).
    OdUInt16 getCharacter(int n) const { return n >= 1 && n <= 6 ? chars_[n - 1] : 0; }
    void setMainPrefix(OdUInt16 v) { chars_[0] = v; }
    void setMainSuffix(OdUInt16 v) { chars_[1] = v; }
    void setCharacter(int n, OdUInt16 v) {
        if (n >= 1 && n <= 6) chars_[n - 1] = v;
    }

private:
    OdUInt16 kept_ = 0;
    OdUInt16 chars_[6] = {0, 0, 0, 0, 0, 0};
};

// A unit of a units option: base and system codes, the ratio and a name that lives in memory
// only (the dimension keeps names in its string linkages).
struct OdDgDimUnitDefinition {
    OdUInt32 base = 1;
    OdUInt32 system = 2;
    double numerator = 1.0;
    double denominator = 1.0;
    OdString name = OdString(u"m");
};

// Types 9 and 10.
class OdDgDimOptionUnits : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionUnits, IFACE)
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    bool getUnitsFlag() const { return (flags_ & 1u) != 0; }
    void setUnitsFlag(bool on) { flags_ = static_cast<OdUInt16>(on ? flags_ | 1u : flags_ & ~1u); }
    // Base 1 or 0; system 1, 2 or 0.
    OdDgDimUnitDefinition getMasterUnit() const { return reduced(master_); }
    void setMasterUnit(const OdDgDimUnitDefinition& u) { master_ = reduced(u); }
    OdDgDimUnitDefinition getSubUnit() const { return reduced(sub_); }
    void setSubUnit(const OdDgDimUnitDefinition& u) { sub_ = reduced(u); }
    double getUnitsValue() const { return value_; }
    void setUnitsValue(double v) { value_ = v; }
    void setMasterUnitName(const OdString& name) { master_.name = name; }
    void setSubUnitName(const OdString& name) { sub_.name = name; }
    // The stored unit words (codes in bits 0-5, other bits kept).
    OdUInt32 masterWord() const { return merged(masterWord_, master_); }
    OdUInt32 subWord() const { return merged(subWord_, sub_); }

private:
    static OdDgDimUnitDefinition reduced(const OdDgDimUnitDefinition& u);
    static OdUInt32 merged(OdUInt32 word, const OdDgDimUnitDefinition& u) {
        return (word & ~0x3Fu) | (u.base & 7u) | ((u.system & 7u) << 3);
    }
    OdUInt16 flags_ = 0;
    OdUInt32 masterWord_ = 9, subWord_ = 9;
    OdInt32 kept_ = 0;
    double value_ = 0.0;
    OdDgDimUnitDefinition master_, sub_;
};
class OdDgDimOptionPrimaryUnits : public OdDgDimOptionUnits {
    ODDG_RX_FAMILY(OdDgDimOptionPrimaryUnits, COUNTED)
    OdUInt32 getType() const override { return 9; }
};
class OdDgDimOptionSecondaryUnits : public OdDgDimOptionUnits {
    ODDG_RX_FAMILY(OdDgDimOptionSecondaryUnits, COUNTED)
    OdUInt32 getType() const override { return 10; }
};

// Type 11: a word written as 0, the use flags (style, weight, colour in bits 0-2), then style,
// weight and colour.
class OdDgDimOptionTerminatorSymbology : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionTerminatorSymbology, COUNTED)
    OdUInt32 getType() const override { return 11; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    bool getUseStyle() const { return (flags_ & 1u) != 0; }
    bool getUseWeight() const { return (flags_ & 2u) != 0; }
    bool getUseColor() const { return (flags_ & 4u) != 0; }
    void setUseStyle(bool on) { setFlag(1u, on); }
    void setUseWeight(bool on) { setFlag(2u, on); }
    void setUseColor(bool on) { setFlag(4u, on); }
    OdInt32 getStyle() const { return static_cast<OdInt32>(symbology_.first); }
    OdInt32 getWeight() const { return static_cast<OdInt32>(symbology_.second); }
    OdInt32 getColor() const { return static_cast<OdInt32>(symbology_.third); }
    void setStyle(OdInt32 v) { symbology_.first = static_cast<OdUInt32>(v); }
    void setWeight(OdInt32 v) { symbology_.second = static_cast<OdUInt32>(v); }
    void setColor(OdInt32 v) { symbology_.third = static_cast<OdUInt32>(v); }
    OdUInt32 getFlags() const { return flags_; }

private:
    void setFlag(OdUInt32 bit, bool on) { flags_ = on ? flags_ | bit : flags_ & ~bit; }
    OdUInt32 flags_ = 0;
    dgn::WordTriple symbology_;
};

// Type 12: three kept words and four doubles (a quaternion w, x, y, z in 3D; the 2 x 2 rotation
// m00, m01, m10, m11 in 2D).
class OdDgDimOptionView : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionView, COUNTED)
    OdUInt32 getType() const override { return 12; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    OdDgQuaternion getRotation() const { return {values_[0], values_[1], values_[2], values_[3]}; }
    void setRotation(const OdDgQuaternion& q);
    const double* values() const { return values_; }

private:
    OdInt16 kept_[3] = {0, 0, 0};
    double values_[4] = {1.0, 0.0, 0.0, 0.0};
};

// Types 13 and 15: the format word (precision in bits 0-7, flags 8-15), a kept word, the
// threshold.
class OdDgDimOptionAltFormat : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionAltFormat, IFACE)
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    void scaleBy(double f) override { threshold_ *= f; }
    OdUInt8 getPrecision() const { return static_cast<OdUInt8>(word_ & 0xFF); }
    void setPrecision(OdUInt8 v) { word_ = static_cast<OdUInt16>((word_ & 0xFF00u) | v); }
    // Bits 8 to 14.
    bool getFlag(int bit) const { return bit >= 8 && bit <= 14 && ((word_ >> bit) & 1u); }
    void setFlag(int bit, bool on);
    // True while bit 15 is clear.
    bool getFlag15Clear() const { return (word_ & 0x8000u) == 0; }
    void setFlag15Clear(bool on) { word_ = static_cast<OdUInt16>(on ? word_ & 0x7FFFu : word_ | 0x8000u); }
    double getThreshold() const { return threshold_; }
    void setThreshold(double v) { threshold_ = v; }
    OdUInt16 getFormatWord() const { return word_; }
    // The format code of bits 8-11: 0, 2, 3, 5, 7, 9 or 11 (the setter takes no other value and
    // answers false for one).
    OdUInt32 getFormatCode() const;
    bool setFormatCode(OdUInt32 code);
    // 2 x bit 12 + (1 when bit 14 is clear): 0 to 3.
    OdUInt32 getTwoBitValue() const { return 2u * ((word_ >> 12) & 1u) + (((word_ >> 14) & 1u) ? 0u : 1u); }
    void setTwoBitValue(OdUInt32 value);

private:
    OdUInt16 word_ = 0;
    OdInt32 kept_ = 0;
    double threshold_ = 0.0;
};
class OdDgDimOptionPrimaryAltFormat : public OdDgDimOptionAltFormat {
    ODDG_RX_FAMILY(OdDgDimOptionPrimaryAltFormat, COUNTED)
    OdUInt32 getType() const override { return 13; }
};
class OdDgDimOptionSecondaryAltFormat : public OdDgDimOptionAltFormat {
    ODDG_RX_FAMILY(OdDgDimOptionSecondaryAltFormat, COUNTED)
    OdUInt32 getType() const override { return 15; }
};

// Type 14: a kept word and the leader word (terminator 0-3, form 4-7, length 8, side 9-10,
// flag 11, bits 12-15 kept).
class OdDgDimOptionOffset : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionOffset, COUNTED)
    OdUInt32 getType() const override { return 14; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    OdUInt16 getTerminator() const { return leader_ & 0xFu; }
    OdUInt16 getLeaderForm() const { return (leader_ >> 4) & 0xFu; }
    OdUInt16 getTextSide() const { return (leader_ >> 9) & 3u; }
    bool getLeaderLength() const { return (leader_ >> 8) & 1u; }
    bool getFlag11() const { return (leader_ >> 11) & 1u; }
    void setTerminator(OdUInt16 v) { put(0, 0xFu, v); }
    void setLeaderForm(OdUInt16 v) { put(4, 0xFu, v); }
    void setTextSide(OdUInt16 v) { put(9, 3u, v); }
    void setLeaderLength(bool on) { put(8, 1u, on ? 1 : 0); }
    void setFlag11(bool on) { put(11, 1u, on ? 1 : 0); }
    OdUInt16 getLeaderWord() const { return leader_; }
    void setLeaderWord(OdUInt16 v) { leader_ = v; }

private:
    void put(int shift, OdUInt16 mask, OdUInt16 v) {
        leader_ = static_cast<OdUInt16>((leader_ & ~(mask << shift)) | ((v & mask) << shift));
    }
    OdUInt16 kept_ = 0;
    OdUInt16 leader_ = 0;
};

// Type 18: three kept words, the origin, the nine rotation entries row by row, the cell flag
// word, three kept words.
class OdDgDimOptionProxyCell : public OdDgDimOption {
    ODDG_RX_FAMILY(OdDgDimOptionProxyCell, COUNTED)
    OdUInt32 getType() const override { return 18; }
    void readData(dgn::DimReader& reader) override;
    void writeData(dgn::DimWriter& writer) const override;
    OdGePoint3d getOrigin() const { return origin_; }
    void setOrigin(const OdGePoint3d& p) { origin_ = p; }
    // Row r, column c of the rotation (0-2).
    double getRotation(int r, int c) const { return rotation_[r][c]; }
    void setRotation(int r, int c, double v) { rotation_[r][c] = v; }
    OdUInt16 getCellFlags() const { return cellFlags_; }
    void setCellFlags(OdUInt16 v) { cellFlags_ = v; }

private:
    OdInt16 keptA_[3] = {0, 0, 0};
    OdGePoint3d origin_;
    double rotation_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OdUInt16 cellFlags_ = 0;
    OdInt16 keptB_[3] = {0, 0, 0};
};

typedef OdSmartPtr<OdDgDimOptionTolerance> OdDgDimOptionTolerancePtr;
typedef OdSmartPtr<OdDgDimOptionTerminators> OdDgDimOptionTerminatorsPtr;
typedef OdSmartPtr<OdDgDimOptionSymbol> OdDgDimOptionSymbolPtr;
typedef OdSmartPtr<OdDgDimOptionPrefixSuffix> OdDgDimOptionPrefixSuffixPtr;
typedef OdSmartPtr<OdDgDimOptionUnits> OdDgDimOptionUnitsPtr;
typedef OdSmartPtr<OdDgDimOptionTerminatorSymbology> OdDgDimOptionTerminatorSymbologyPtr;
typedef OdSmartPtr<OdDgDimOptionView> OdDgDimOptionViewPtr;
typedef OdSmartPtr<OdDgDimOptionAltFormat> OdDgDimOptionAltFormatPtr;
typedef OdSmartPtr<OdDgDimOptionOffset> OdDgDimOptionOffsetPtr;
typedef OdSmartPtr<OdDgDimOptionProxyCell> OdDgDimOptionProxyCellPtr;
typedef OdSmartPtr<OdDgDimOptionPrimaryAltFormat> OdDgDimOptionPrimaryAltFormatPtr;
typedef OdSmartPtr<OdDgDimOptionSecondaryAltFormat> OdDgDimOptionSecondaryAltFormatPtr;
typedef OdSmartPtr<OdDgDimOptionPrimaryUnits> OdDgDimOptionPrimaryUnitsPtr;
typedef OdSmartPtr<OdDgDimOptionSecondaryUnits> OdDgDimOptionSecondaryUnitsPtr;
