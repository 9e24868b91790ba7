#pragma once
// The two X-attributes that carry a section clip's box (little-endian, doubles under the zero
// rule on reading):
//
// - data (handler 0x006D0000), 112 bytes: the flags word (bits 0 to 6 seven flags, the others
//   kept as read), a reserved word (2 in a new record, kept as read), distances 1 to 4, then the
//   rotation as nine doubles row by row, stored turned by a quarter turn about X: reading
//   multiplies the stored 3x3 on the right by the turn of +pi/2 about X, writing by -pi/2.
// - extension (0x006D0001), 48 bytes: the origin and a second point.
//
// A record shorter than its layout leaves the object as it was and says so (isComplete); bytes
// past the layout are kept and written back after it, so that nothing a longer record holds is
// lost when the object is written again.

#include "cadkit/ge_basic.h"
#include "../linkages/typed_xattributes.h"

namespace dgn::xattrids {
constexpr OdUInt32 kSectionClipData = 0x006D0000u;
constexpr OdUInt32 kSectionClipDataExt = 0x006D0001u;
}  // namespace dgn::xattrids

namespace dgn::sectionclip {
constexpr OdUInt32 kDataSize = 112;
constexpr OdUInt32 kExtSize = 48;
constexpr OdUInt32 kReservedDefault = 2;
}  // namespace dgn::sectionclip

class OdDgSectionClipDataXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgSectionClipDataXAttribute, COUNTED)
    OdDgSectionClipDataXAttribute() { handlerId_ = dgn::xattrids::kSectionClipData; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;
    // False after a record too short for the layout was handed in.
    bool isComplete() const { return complete_; }

    bool getFlag6() const { return flag(6); }
    void setFlag6(bool on) { setFlag(6, on); }
    bool getFlag0() const { return flag(0); }
    void setFlag0(bool on) { setFlag(0, on); }
    bool getFlag1() const { return flag(1); }
    void setFlag1(bool on) { setFlag(1, on); }
    bool getFlag4() const { return flag(4); }
    void setFlag4(bool on) { setFlag(4, on); }
    bool getFlag5() const { return flag(5); }
    void setFlag5(bool on) { setFlag(5, on); }
    bool getFlag2() const { return flag(2); }
    void setFlag2(bool on) { setFlag(2, on); }
    bool getFlag3() const { return flag(3); }
    void setFlag3(bool on) { setFlag(3, on); }
    double getDistance3() const { return distance_[2]; }
    void setDistance3(double v) { distance_[2] = v; }
    double getDistance4() const { return distance_[3]; }
    void setDistance4(double v) { distance_[3] = v; }
    double getDistance1() const { return distance_[0]; }
    void setDistance1(double v) { distance_[0] = v; }
    double getDistance2() const { return distance_[1]; }
    void setDistance2(double v) { distance_[1] = v; }
    void getRotation(OdGeMatrix3d& rotation) const { rotation = rotation_; }
    void setRotation(const OdGeMatrix3d& rotation) { rotation_ = rotation; }

    // The whole words, for an element that keeps what it does not use.
    OdUInt32 flagsWord() const { return flags_; }
    void setFlagsWord(OdUInt32 word) { flags_ = word; }
    OdUInt32 reservedWord() const { return reserved_; }
    void setReservedWord(OdUInt32 word) { reserved_ = word; }
    const OdBinaryData& tail() const { return tail_; }
    void setTail(const OdBinaryData& tail) { tail_ = tail; }

private:
    bool flag(int bit) const { return (flags_ >> bit & 1u) != 0; }
    void setFlag(int bit, bool on) { flags_ = on ? flags_ | 1u << bit : flags_ & ~(1u << bit); }

    OdUInt32 flags_ = 0;
    OdUInt32 reserved_ = dgn::sectionclip::kReservedDefault;
    double distance_[4] = {0, 0, 0, 0};
    OdGeMatrix3d rotation_;
    OdBinaryData tail_;
    bool complete_ = true;
};
typedef OdSmartPtr<OdDgSectionClipDataXAttribute> OdDgSectionClipDataXAttributePtr;

class OdDgSectionClipDataExtXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgSectionClipDataExtXAttribute, COUNTED)
    OdDgSectionClipDataExtXAttribute() { handlerId_ = dgn::xattrids::kSectionClipDataExt; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;
    bool isComplete() const { return complete_; }

    OdGePoint3d getOrigin() const { return origin_; }
    void setOrigin(const OdGePoint3d& p) { origin_ = p; }
    OdGePoint3d getSecondPoint() const { return second_; }
    void setSecondPoint(const OdGePoint3d& p) { second_ = p; }
    const OdBinaryData& tail() const { return tail_; }
    void setTail(const OdBinaryData& tail) { tail_ = tail; }

private:
    OdGePoint3d origin_{0, 0, 0};
    OdGePoint3d second_{1, 0, 0};
    OdBinaryData tail_;
    bool complete_ = true;
};
typedef OdSmartPtr<OdDgSectionClipDataExtXAttribute> OdDgSectionClipDataExtXAttributePtr;

namespace dgn::sectionclip {
// The stored 3x3 (nine doubles row by row) as the rotation, and back: the quarter turns about X.
// `current` gives the fourth row and column the read keeps.
OdGeMatrix3d rotationFromStored(const double stored[9], const OdGeMatrix3d& current = OdGeMatrix3d());
void rotationToStored(const OdGeMatrix3d& rotation, double stored[9]);
}  // namespace dgn::sectionclip
