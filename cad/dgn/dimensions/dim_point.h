#pragma once
// One dimension point: its 48-byte stored form (a 3D point, two distances, the 16-bit word at
// 40, the flag word, a 32-bit word) and its six optional texts. Text k is present while flag bit
// 7 + k is set; bit 15 is carried as read.
//
// The 16-bit word at 40 is the point's offset into the dimension's text area in a file (0xFFFF:
// no texts); the dimension's writer sets it from the texts, so the value set here only lives in
// memory until then.

#include "cadkit/ge_basic.h"
#include "cadkit/wide_string.h"
#include "dim_bytes.h"

class CDGDimensionPoint {
public:
    virtual ~CDGDimensionPoint() = default;

    virtual double getX() const { return point_.x; }
    virtual void setX(double v) { point_.x = v; }
    virtual double getY() const { return point_.y; }
    virtual void setY(double v) { point_.y = v; }
    virtual double getZ() const { return point_.z; }
    virtual void setZ(double v) { point_.z = v; }
    virtual OdGePoint3d getPoint() const { return point_; }
    virtual void setPoint(const OdGePoint3d& p) { point_ = p; }
    virtual double getFirstDistance() const { return firstDistance_; }
    virtual void setFirstDistance(double v) { firstDistance_ = v; }
    virtual double getSecondDistance() const { return secondDistance_; }
    virtual void setSecondDistance(double v) { secondDistance_ = v; }
    virtual OdUInt16 getPointValue() const { return pointValue_; }
    virtual void setPointValue(OdUInt16 v) { pointValue_ = v; }

    virtual bool getFlag0() const { return bit(0); }
    virtual OdUInt16 getFirstCode() const { return (flags_ >> 1) & 3; }
    virtual bool getFlag3() const { return bit(3); }
    virtual bool getFlag4() const { return bit(4); }
    virtual bool getFlag5() const { return bit(5); }
    virtual OdUInt16 getSecondCode() const { return (flags_ >> 6) & 3; }
    // Text 1 to 6.
    virtual bool isTextPresent(int text) const { return text >= 1 && text <= 6 && bit(7 + text); }
    virtual bool getFlag14() const { return bit(14); }
    virtual OdResult setFlag0(OdUInt16 v) { return setBit(0, v); }
    virtual OdResult setFirstCode(OdUInt16 v) { return setField(1, v); }
    virtual OdResult setFlag3(OdUInt16 v) { return setBit(3, v); }
    virtual OdResult setFlag4(OdUInt16 v) { return setBit(4, v); }
    virtual OdResult setFlag5(OdUInt16 v) { return setBit(5, v); }
    virtual OdResult setSecondCode(OdUInt16 v) { return setField(6, v); }
    // Clearing keeps the stored text; its getter answers 5 until the bit is set again.
    virtual OdResult setTextPresent(int text, OdUInt16 v);
    virtual OdResult setFlag14(OdUInt16 v) { return setBit(14, v); }
    // 5 when the text's bit is clear (the target is left as it is), else the text and 0.
    virtual OdResult getText(int text, OdString& out) const;
    // Stores the text and sets its bit (an empty text is present too); 5 for a number outside 1-6.
    virtual OdResult setText(int text, const OdString& value);

    // The y coordinate alone.
    OdResult setPointY(double y) {
        point_.y = y;
        return eOk;
    }

    OdUInt16 flags() const { return flags_; }
    void setFlags(OdUInt16 flags) { flags_ = flags; }
    OdUInt32 extraWord() const { return extraWord_; }
    void setExtraWord(OdUInt32 v) { extraWord_ = v; }
    // Whether any text bit is set.
    bool hasTexts() const { return (flags_ & 0x3F00u) != 0; }
    // A point read with the offset 0xFFFF whose text bits are set anyway: it has no texts in the
    // file and is written so again, bits and all, until a text is set or a bit changed.
    bool textsOutsideFile() const { return textsOutsideFile_; }
    void setTextsOutsideFile(bool on) { textsOutsideFile_ = on; }
    // The text clearing of a failed text read: all six empty, bits 8 to 13 clear.
    void clearTexts();

    // The 48-byte stored form in field order; with flatPoint the location is two doubles (z read
    // as 0), as the 3D-to-2D converting filer moves it: 40 bytes.
    void readRecord(dgn::DimReader& reader, bool flatPoint = false);
    void writeRecord(dgn::DimWriter& writer, bool flatPoint = false) const;
    void readRecord(OdDgFiler* filer);
    void writeRecord(OdDgFiler* filer) const;

private:
    bool bit(int n) const { return (flags_ >> n) & 1u; }
    OdResult setBit(int n, OdUInt16 v);
    OdResult setField(int shift, OdUInt16 v);

    OdGePoint3d point_;
    double firstDistance_ = 0.0;
    double secondDistance_ = 0.0;
    OdUInt16 pointValue_ = 0;
    OdUInt16 flags_ = 0;
    OdUInt32 extraWord_ = 0;
    OdString texts_[6];
    bool textsOutsideFile_ = false;
};
