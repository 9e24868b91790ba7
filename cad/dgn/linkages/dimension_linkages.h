#pragma once
// The dimension linkages (primary id 22238), told apart by the type word that opens their data:
// overall (0), segment (1), point (2), segment flags (3), text item (5), info (6). Types 0, 1, 2
// and 6 store a presence word and only the fields whose bits it sets, in bit order.
//
// Each class writes the layout it reads: types 0 and 1 keep a 16-bit and a 32-bit word between
// the type word and the presence word, type 2 none, type 3 a 16-bit word before its flag word;
// those words, and any bytes after the fields, are written back as read (0 and none for a new
// linkage). The info linkage writes the byte count of its fields and pads them as its records
// are padded; the text item keeps its embedded text attribute record as the bytes it was read
// with.

#include "cadkit/ge_basic.h"
#include "cadkit/wide_string.h"
#include "linkage_classes.h"

namespace dgn {
class StoredReader;
}

class OdDgDimensionLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionLinkage, IFACE)
    virtual OdUInt32 getDimensionLinkageType() const = 0;
    // The stored record, header word first; false (nothing kept) when its type word is not this
    // class's or the record ends before the fields it announces.
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length) = 0;

protected:
    OdDgDimensionLinkage() : OwnIdLinkage(dgn::linkageids::kDimension) {}
    // The header word handed over and the type word checked; false when it is not `type`. The
    // header keeps the size it was stored with, so that a record written back with as many bytes
    // goes back in that size (rounded up, an odd count of words would come back longer).
    bool openRecord(dgn::StoredReader& in, OdUInt32 type);
    // The bytes after the fields, as read.
    OdBinaryData tail_;
};
typedef OdSmartPtr<OdDgDimensionLinkage> OdDgDimensionLinkagePtr;

// Type 0.
class OdDgDimensionOverallLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionOverallLinkage, COUNTED)
    OdUInt32 getDimensionLinkageType() const override { return 0; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    bool hasOverallValueA() const { return presence_ & 2u; }
    void setHasOverallValueA(bool on) { setBit(1, on); }
    bool hasOverallValueB() const { return presence_ & 4u; }
    void setHasOverallValueB(bool on) { setBit(2, on); }
    bool hasOverallValueC() const { return presence_ & 8u; }
    void setHasOverallValueC(bool on) { setBit(3, on); }
    double getOverallValueA() const { return a_; }
    void setOverallValueA(double v) {
        a_ = v;
        setBit(1, true);
    }
    OdUInt16 getOverallValueB() const { return b_; }
    void setOverallValueB(OdUInt16 v) {
        b_ = v;
        setBit(2, true);
    }
    double getOverallValueC() const { return c_; }
    // A magnitude of at most 1e-10 clears the bit again.
    void setOverallValueC(double v);
    OdUInt32 getPresenceWord() const { return presence_; }
    // C, then A, then B, each only when the other has it.
    void copyOverallFrom(const OdDgDimensionOverallLinkage& other);
    // What the other kept of its stored record that no value models: the words between its type
    // and presence words, its presence word (a value it lacks stays out; value C's bit is the one
    // copyOverallFrom gave), the bytes after its values and the size its header was stored with.
    void keepStoredBytesOf(const OdDgDimensionOverallLinkage& other);

private:
    void setBit(int bit, bool on) { presence_ = on ? presence_ | (1u << bit) : presence_ & ~(1u << bit); }
    OdUInt16 kept16_ = 0;
    OdUInt32 kept32_ = 0;
    OdUInt32 presence_ = 6;
    double a_ = 1.0;
    OdUInt16 b_ = 0;
    double c_ = 0.0;
};

// Type 1.
class OdDgDimensionSegmentLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionSegmentLinkage, COUNTED)
    OdUInt32 getDimensionLinkageType() const override { return 1; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    bool hasSegmentValueA() const { return presence_ & 1u; }
    void setHasSegmentValueA(bool on) { setBit(0, on); }
    bool hasSegmentValueB() const { return presence_ & 2u; }
    void setHasSegmentValueB(bool on) { setBit(1, on); }
    double getSegmentValueA() const { return a_; }
    void setSegmentValueA(double v) {
        a_ = v;
        setBit(0, true);
    }
    OdUInt32 getSegmentValueB() const { return b_; }
    void setSegmentValueB(OdUInt32 v) {
        b_ = v;
        setBit(1, true);
    }
    OdUInt32 getPresenceWord() const { return presence_; }

private:
    void setBit(int bit, bool on) { presence_ = on ? presence_ | (1u << bit) : presence_ & ~(1u << bit); }
    OdUInt16 kept16_ = 0;
    OdUInt32 kept32_ = 0;
    OdUInt32 presence_ = 3;
    double a_ = 0.0;
    OdUInt32 b_ = 0;
};

// Type 2: values A, B, C (32-bit, bits 1-3) and D (double, bit 4).
class OdDgDimensionPointLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionPointLinkage, COUNTED)
    OdUInt32 getDimensionLinkageType() const override { return 2; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    // Value 0 to 2 (A to C) and 3 (D).
    bool hasPointValue(int n) const { return n >= 0 && n < 4 && (presence_ & (2u << n)); }
    void setHasPointValue(int n, bool on) {
        if (n >= 0 && n < 4) presence_ = on ? presence_ | (2u << n) : presence_ & ~(2u << n);
    }
    OdUInt32 getPointValue(int n) const { return n >= 0 && n < 3 ? abc_[n] : 0; }
    void setPointValue(int n, OdUInt32 v) {
        if (n < 0 || n > 2) return;
        abc_[n] = v;
        setHasPointValue(n, true);
    }
    double getPointValueD() const { return d_; }
    void setPointValueD(double v) {
        d_ = v;
        setHasPointValue(3, true);
    }
    OdUInt32 getPresenceWord() const { return presence_; }

    // The point's own symbology, as a dimension's alternate symbology keeps it: line style (A),
    // weight (B), colour (C), each there while its presence bit is set. A setter stores the value
    // and sets the bit.
    bool hasLineStyle() const { return hasPointValue(0); }
    OdInt32 getLineStyle() const { return static_cast<OdInt32>(abc_[0]); }
    void setLineStyle(OdInt32 style) { setPointValue(0, static_cast<OdUInt32>(style)); }
    bool hasColor() const { return hasPointValue(2); }
    OdUInt32 getColor() const { return abc_[2]; }
    void setColor(OdUInt32 color) { setPointValue(2, color); }

private:
    OdUInt32 presence_ = 30;
    OdUInt32 abc_[3] = {0, 0, 0};
    double d_ = 0.0;
};

// Type 3: segment flags 1 to 5 in bits 1 to 5 of the flag word (the other bits kept).
class OdDgDimensionSegmentFlagsLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionSegmentFlagsLinkage, COUNTED)
    OdUInt32 getDimensionLinkageType() const override { return 3; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    bool getSegmentFlag(int n) const { return n >= 1 && n <= 5 && ((word_ >> n) & 1u); }
    void setSegmentFlag(int n, bool on) {
        if (n >= 1 && n <= 5) word_ = on ? word_ | (1u << n) : word_ & ~(1u << n);
    }
    OdUInt32 getFlagWord() const { return word_; }

private:
    OdUInt16 kept16_ = 0;
    OdUInt32 word_ = 0;
};

// Type 5: three words, the point, four values, an 8-bit string, the embedded text attribute
// record and the text item number.
class OdDgDimensionTextItemLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionTextItemLinkage, COUNTED)
    OdUInt32 getDimensionLinkageType() const override { return 5; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    // Word 1 to 3.
    OdUInt32 getWord(int n) const { return n >= 1 && n <= 3 ? words_[n - 1] : 0; }
    void setWord(int n, OdUInt32 v) {
        if (n >= 1 && n <= 3) words_[n - 1] = v;
    }
    OdGePoint2d getPoint() const { return point_; }
    void setPoint(const OdGePoint2d& p) { point_ = p; }
    // Value 1 to 4.
    double getValue(int n) const { return n >= 1 && n <= 4 ? values_[n - 1] : 0.0; }
    void setValue(int n, double v) {
        if (n >= 1 && n <= 4) values_[n - 1] = v;
    }
    // The string's 8-bit bytes as stored (up to 4095: its length is kept in bits in 16 bits).
    const OdBinaryData& getStringBytes() const { return string_; }
    // OdError 5 for more than 4095 bytes.
    void setStringBytes(const OdBinaryData& bytes);
    OdUInt16 getTextItemNumber() const { return number_; }
    void setTextItemNumber(OdUInt16 v) { number_ = v; }
    // The embedded text attribute record, header word first.
    const OdBinaryData& getAttributeRecord() const { return attributes_; }
    void setAttributeRecord(const OdBinaryData& record) { attributes_ = record; }
    // Bit 0-31 of mask 1, 0-11 of mask 2: true sets it, false leaves the mask as it is (no
    // operation clears an override bit but a whole-mask setter).
    bool getOverrideBit(int mask, int bit) const;
    void setOverrideBit(int mask, int bit, bool on);
    OdUInt32 getOverrideMask1() const { return mask1_; }
    void setOverrideMask1(OdUInt32 v) { mask1_ = v; }
    OdUInt32 getOverrideMask2() const { return mask2_; }
    void setOverrideMask2(OdUInt32 v) { mask2_ = v & 0xFFFu; }

    // ---- what the item names in its design's tables ----
    // The item's font number (word 1).
    OdUInt32 getFontNumber() const { return words_[0]; }
    void setFontNumber(OdUInt32 number) { words_[0] = number; }
    // The values below live in the embedded text attribute record and are read and written there
    // in place, so that the record keeps every other byte. A getter answers false (and leaves its
    // output alone) while the record's flags leave the value out or its bytes end before it; a
    // setter then stores nothing and answers false.
    //
    // The big font number: present with flag word 1 bit 10.
    bool getBigFont(OdUInt32& number) const;
    bool setBigFont(OdUInt32 number);
    // The text style entry id: present with flag word 1 bit 15.
    bool getTextStyleId(OdUInt32& entryId) const;
    bool setTextStyleId(OdUInt32 entryId);
    // The text colour: present with flag word 3 bit 21.
    bool getTextColor(OdUInt32& color) const;
    bool setTextColor(OdUInt32 color);

    // Three groups of line symbology: the background (its border colour, line style and weight,
    // and its fill colour as second colour; on with flag word 1 bit 11), the underline (on with
    // flag word 1 bit 2 and its own symbology, flag word 3 bit 16) and the overline (flag word 3
    // bits 0 and 17). Underline and overline have no second colour (0).
    enum SymbologyGroup { kBackground = 0, kUnderline = 1, kOverline = 2 };
    struct Symbology {
        OdUInt32 color = 0;
        OdInt32 lineStyle = 0;
        OdUInt32 weight = 0;
        OdUInt32 secondColor = 0;
    };
    // Whether both of the group's flags are set (the background has one).
    bool isSymbologyEnabled(int group) const;
    // The group's values while they travel in the record (even with the line switched off).
    bool getSymbology(int group, Symbology& out) const;
    // The group written back whole; the second colour only for the background.
    bool setSymbology(int group, const Symbology& values);

private:
    // Where a value of the embedded record starts; -1 when it is not there.
    enum class AttributeField { kBigFont, kGroup, kTextStyle, kUnderline, kOverline, kColor };
    int attributeOffset(AttributeField field) const;
    bool attributeFlag(int word, int bit) const;
    bool readAttributeWord(AttributeField field, int index, OdUInt32& value) const;
    bool writeAttributeWord(AttributeField field, int index, OdUInt32 value);

    OdUInt16 kept16_ = 0;
    OdUInt32 words_[3] = {0, 0, 0};
    OdGePoint2d point_;
    double values_[4] = {0, 0, 0, 0};
    OdBinaryData string_;
    OdUInt16 separator_ = 24;
    OdBinaryData attributes_;
    OdUInt16 number_ = 0;
    OdUInt32 mask1_ = 0, mask2_ = 0;
};

// Type 6: by presence bit, 16-bit numbers (0, 1, 15), the 16-bit option word 1 (5), the 32-bit
// option words 2 and 3 (10, 19) and doubles (the others); bits 11, 12, 17 and 20-31 carry none.
// The reserved word and the bytes after the fields are written back as read: the padding the
// writer puts after the fields (four bytes when their count leaves 4 over a multiple of 8, two
// when it leaves 2) keeps its stored bytes while the count keeps its padding, and bytes past the
// padding follow it, but for zero bytes alone once the count has changed: those only filled the
// record up to its size, and the header's size fills it again.
class OdDgDimensionInfoLinkage : public OdDgDimensionLinkage {
public:
    ODDG_RX_FAMILY(OdDgDimensionInfoLinkage, COUNTED)
    OdDgDimensionInfoLinkage();
    OdUInt32 getDimensionLinkageType() const override { return 6; }
    bool readLinkage(const OdUInt8* block, OdUInt32 length) override;
    OdBinaryData getData() const override;
    // The field's width in bytes (2, 4 or 8), 0 for a bit without a field.
    static OdUInt32 fieldWidth(int bit);
    bool hasField(int bit) const { return bit >= 0 && bit < 32 && fieldWidth(bit) && ((presence_ >> bit) & 1u); }
    void setHasField(int bit, bool on);
    // The integer fields (widths 2 and 4) and the doubles; a setter stores the value and sets the
    // bit, and does nothing for a bit of the other kind.
    OdUInt32 getWordField(int bit) const { return bit >= 0 && bit < 32 ? words_[bit] : 0; }
    void setWordField(int bit, OdUInt32 v);
    double getValueField(int bit) const { return bit >= 0 && bit < 32 ? values_[bit] : 0.0; }
    void setValueField(int bit, double v);
    OdUInt32 getPresenceWord() const { return presence_; }
    // No field among bits 0-6, 10, 13-16, 18 and 19 present, and info values 7 to 9 all 0.
    bool isInfoEmpty() const;
    // Every present field of the other, copied through the setters in bit order.
    void copyInfoFrom(const OdDgDimensionInfoLinkage& other);
    // What the other kept of its stored record that no field models: its reserved word, the
    // presence bits without a field, the bytes after its fields and the size its header was
    // stored with. A copy that takes these
    // too writes them back as they were stored.
    void keepStoredBytesOf(const OdDgDimensionInfoLinkage& other);

    // Option words 1 to 3 (presence bits 5, 10 and 19), whole, presence left alone.
    OdUInt32 getOptionWord(int word) const;
    void setOptionWord(int word, OdUInt32 value);
    // A single option: false while its word is absent. Switching on sets the word's presence and
    // the bit; off clears the bit and, when the word becomes 0, the word's presence. Option 2.19
    // also sets (on) or clears (off) the presence of info value 13.
    bool getSingleOption(int word, int bit) const;
    void setSingleOption(int word, int bit, bool on);
    // The packed choices 'A' to 'K' (no 'I', 'J'): the default while the word is absent.
    OdUInt32 getChoice(char field) const;
    void setChoice(char field, OdUInt32 value);
    // The 3-bit number in bits 0-2 of option word 3.
    OdUInt32 getOptionWord3Number() const { return hasField(19) ? words_[19] & 7u : 0u; }
    void setOptionWord3Number(OdUInt32 value);

private:
    OdUInt32 reserved_ = 0;
    // The byte count of the fields the record was read with: the bytes after them that the
    // writer's padding takes are told from the others by it.
    OdUInt32 storedFieldBytes_ = 0;
    OdUInt32 presence_ = 0;
    OdUInt32 words_[32] = {};
    double values_[32] = {};
};

typedef OdSmartPtr<OdDgDimensionOverallLinkage> OdDgDimensionOverallLinkagePtr;
typedef OdSmartPtr<OdDgDimensionSegmentLinkage> OdDgDimensionSegmentLinkagePtr;
typedef OdSmartPtr<OdDgDimensionPointLinkage> OdDgDimensionPointLinkagePtr;
typedef OdSmartPtr<OdDgDimensionSegmentFlagsLinkage> OdDgDimensionSegmentFlagsLinkagePtr;
typedef OdSmartPtr<OdDgDimensionTextItemLinkage> OdDgDimensionTextItemLinkagePtr;
typedef OdSmartPtr<OdDgDimensionInfoLinkage> OdDgDimensionInfoLinkagePtr;

namespace dgn {
// The class of a 22238 record by its type word, read; null (the record stays a proxy) for types
// 4 and above 6 and for a record too short for its fields.
OdRxObjectPtr createDimensionLinkage(const OdUInt8* block, OdUInt32 length);
}  // namespace dgn
