#pragma once
// The fill family under primary id 65, told apart by the subtype word behind the header (8 a fill
// colour, or a gradient when the next word is 1; 9 transparency; 12 to 14 internal material), and
// the pattern linkages (32040): a presence word and the fields it announces, in one fixed order.

#include <vector>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "linkage_classes.h"
#include "stored_fields.h"

class OdDgFillColorLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgFillColorLinkage, COUNTED)
    OdDgFillColorLinkage() : OwnIdLinkage(dgn::linkageids::kFill) {}
    virtual OdUInt32 getFillColor() const { return fillColor_; }
    virtual void setFillColor(OdUInt32 color) { fillColor_ = color; }
    // Subtype 8, the second word (0 for a new one, as read otherwise), the colour, a 0 word.
    OdBinaryData getData() const override;
    void readFields(dgn::StoredReader& in);

private:
    OdUInt16 second_ = 0;
    OdUInt32 fillColor_ = 0;
};
typedef OdSmartPtr<OdDgFillColorLinkage> OdDgFillColorLinkagePtr;

class OdDgTransparencyLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgTransparencyLinkage, COUNTED)
    OdDgTransparencyLinkage() : OwnIdLinkage(dgn::linkageids::kFill) {}
    virtual double getTransparency() const { return transparency_; }
    virtual void setTransparency(double v) { transparency_ = v; }
    OdBinaryData getData() const override;
    void readFields(dgn::StoredReader& in) { transparency_ = in.real(); }

private:
    double transparency_ = 0.0;
};
typedef OdSmartPtr<OdDgTransparencyLinkage> OdDgTransparencyLinkagePtr;

class OdDgInternalMaterialLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgInternalMaterialLinkage, COUNTED)
    OdDgInternalMaterialLinkage() : OwnIdLinkage(dgn::linkageids::kFill) {}
    virtual OdUInt64 getMaterialId() const { return materialId_; }
    virtual void setMaterialId(OdUInt64 id) { materialId_ = id; }
    // Subtype 12 gives 0, 13 gives 1, 14 gives 2; setting 0 stores 12, 1 stores 13, any other 14.
    virtual OdUInt32 getMaterialKind() const { return subtype_ == 12 ? 0u : subtype_ == 13 ? 1u : 2u; }
    virtual void setMaterialKind(OdUInt32 kind) { subtype_ = kind == 0 ? 12 : kind == 1 ? 13 : 14; }
    OdBinaryData getData() const override;
    void readFields(dgn::StoredReader& in, OdUInt16 subtype) {
        subtype_ = subtype;
        materialId_ = in.u64();
    }

private:
    OdUInt64 materialId_ = 0;
    OdUInt16 subtype_ = 14;
};
typedef OdSmartPtr<OdDgInternalMaterialLinkage> OdDgInternalMaterialLinkagePtr;

struct GradientKey {
    double position = 0.0;
    OdUInt32 color = 0;
};

class OdDgGradientFillLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgGradientFillLinkage, COUNTED)
    OdDgGradientFillLinkage();
    // False for a record that ends before its keys (the count is checked first); the keys read
    // are completed to start at 0 and end at 1.
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual double getGradientParameter() const { return parameter_; }
    virtual void setGradientParameter(double v) { parameter_ = v; }
    virtual double getGradientFraction() const { return fraction_; }
    // Clamped to 0 to 1.
    virtual void setGradientFraction(double v) { fraction_ = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }
    virtual OdUInt16 getGradientMode() const { return mode_; }
    virtual void setGradientMode(OdUInt16 v) { mode_ = v; }
    virtual bool getFlagBit0() const { return flags_ & 1u; }
    virtual void setFlagBit0(bool on) { flags_ = on ? flags_ | 1u : flags_ & ~1u; }
    virtual bool getFlagBit1() const { return flags_ & 2u; }
    virtual void setFlagBit1(bool on) { flags_ = on ? flags_ | 2u : flags_ & ~2u; }
    virtual OdUInt16 getKeyCount() const { return static_cast<OdUInt16>(keys_.size()); }
    // OdError 28 for an index (taken as 16 bits) not below the count.
    virtual GradientKey getKey(OdUInt32 index) const;
    // False when the index is out of range.
    virtual bool setKeyColor(OdUInt32 index, OdUInt32 color);
    // Before the first key placed after it; false for a position outside 0 to 1.
    virtual bool addKey(const GradientKey& key);
    // True only for an interior key.
    virtual bool removeKey(OdUInt32 index);
    OdUInt32 gradientFlags() const { return flags_; }
    // OdError 5 for more than 65535 keys.
    OdBinaryData getData() const override;

private:
    void normalizeKeys();
    double parameter_ = 0.0;
    double fraction_ = 1.0;
    OdUInt32 flags_ = 0;
    OdUInt16 mode_ = 1;
    std::vector<GradientKey> keys_;
};
typedef OdSmartPtr<OdDgGradientFillLinkage> OdDgGradientFillLinkagePtr;

namespace dgn {
// Primary id 65 by its subtype word; null (the record stays a proxy) for a subtype without a
// class or a record too short for its fields.
OdRxObjectPtr createFillLinkage(const OdUInt8* block, OdUInt32 length);
// Primary id 32040 by its presence word: bit 5 symbol; else bit 14 DWG; else bit 0 cross (with
// bit 2) or linear; else bits 11 and 12 proxy; else null, as for a record that ends before the
// fields its word announces.
OdRxObjectPtr createPatternLinkage(const OdUInt8* block, OdUInt32 length);
}  // namespace dgn

struct OdDgHatchPatternLine {
    double angle = 0.0;
    OdGePoint2d basePoint;
    OdGeVector2d offset;
    std::vector<double> dashes;
};

// The presence bits of a pattern linkage.
namespace dgn::pattern {
enum : OdUInt32 {
    kDistance1 = 1u << 0,
    kAngle1 = 1u << 1,
    kDistance2 = 1u << 2,
    kAngle2 = 1u << 3,
    kScale = 1u << 4,
    kSymbol = 1u << 5,
    kDoubleBit6 = 1u << 6,
    kLineStyle = 1u << 7,
    kIntBit8 = 1u << 8,
    kColor = 1u << 9,
    kFlagBit10 = 1u << 10,
    kRotation = 1u << 11,
    kPointBit12 = 1u << 12,
    kWordBit13 = 1u << 13,
    kHatchLines = 1u << 14,
    kIntPair15 = 1u << 15,
    kDoubleBit17 = 1u << 17,
    kWordBit18 = 1u << 18,
    kFlagBit19 = 1u << 19,
};
}  // namespace dgn::pattern

// Every pattern kind holds the same fields; a field counts while its presence bit is set, and
// its getter raises OdError 4 while the bit is clear. The kinds differ in the accessors they
// offer (the protected ones below, made public by each kind).
class OdDgPatternLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgPatternLinkage, IFACE)
    virtual OdUInt32 getPatternType() const = 0;
    OdUInt32 presenceFlags() const { return presence_; }

    virtual double getDoubleBit6() const { return present(dgn::pattern::kDoubleBit6, doubleBit6_); }
    virtual void setDoubleBit6(double v) { set(dgn::pattern::kDoubleBit6, doubleBit6_, v); }
    virtual bool hasDoubleBit6() const { return has(dgn::pattern::kDoubleBit6); }
    virtual void setHasDoubleBit6(bool on) { setHas(dgn::pattern::kDoubleBit6, on); }
    // (w, x, y, z) of a quaternion or (m00, m01, m10, m11) of a 2×2 matrix.
    virtual void getRotation(double out[4]) const;
    virtual void setRotation(const double values[4]);
    virtual bool hasRotation() const { return has(dgn::pattern::kRotation); }
    virtual void setHasRotation(bool on) { setHas(dgn::pattern::kRotation, on); }
    // The pair's getters do not check the bit.
    virtual OdInt32 getIntPair15a() const { return pair15a_; }
    virtual void setIntPair15a(OdInt32 v) { set(dgn::pattern::kIntPair15, pair15a_, v); }
    virtual OdInt32 getIntPair15b() const { return pair15b_; }
    virtual void setIntPair15b(OdInt32 v) { set(dgn::pattern::kIntPair15, pair15b_, v); }
    virtual bool hasIntPair15() const { return has(dgn::pattern::kIntPair15); }
    virtual void setHasIntPair15(bool on) { setHas(dgn::pattern::kIntPair15, on); }
    virtual OdGePoint3d getPointBit12() const { return present(dgn::pattern::kPointBit12, pointBit12_); }
    virtual void setPointBit12(const OdGePoint3d& p) { set(dgn::pattern::kPointBit12, pointBit12_, p); }
    virtual bool hasPointBit12() const { return has(dgn::pattern::kPointBit12); }
    virtual void setHasPointBit12(bool on) { setHas(dgn::pattern::kPointBit12, on); }
    virtual bool getFlagBit10() const { return has(dgn::pattern::kFlagBit10); }
    virtual void setFlagBit10(bool on) { setHas(dgn::pattern::kFlagBit10, on); }

    // The presence word and the fields of its bits: 0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 15, 13,
    // 14, 17, 18. OdError 5 for more than 65535 hatch lines or dashes in a line.
    OdBinaryData getData() const override;
    // False for a record that ends before the fields its presence word announces.
    bool readFields(const OdUInt8* block, OdUInt32 length);

protected:
    explicit OdDgPatternLinkage(OdUInt32 presence) : OwnIdLinkage(dgn::linkageids::kPattern), presence_(presence) {}

    virtual double getDistance1() const { return present(dgn::pattern::kDistance1, distance1_); }
    virtual void setDistance1(double v) { set(dgn::pattern::kDistance1, distance1_, v); }
    virtual double getAngle1() const { return present(dgn::pattern::kAngle1, angle1_); }
    virtual void setAngle1(double v) { set(dgn::pattern::kAngle1, angle1_, v); }
    virtual double getDistance2() const { return present(dgn::pattern::kDistance2, distance2_); }
    virtual void setDistance2(double v) { set(dgn::pattern::kDistance2, distance2_, v); }
    virtual double getAngle2() const { return present(dgn::pattern::kAngle2, angle2_); }
    virtual void setAngle2(double v) { set(dgn::pattern::kAngle2, angle2_, v); }
    virtual double getScale() const { return present(dgn::pattern::kScale, scale_); }
    virtual void setScale(double v) { set(dgn::pattern::kScale, scale_, v); }
    virtual OdInt32 getPatternLineStyle() const { return present(dgn::pattern::kLineStyle, lineStyle_); }
    virtual void setPatternLineStyle(OdInt32 v) { set(dgn::pattern::kLineStyle, lineStyle_, v); }
    virtual bool hasPatternLineStyle() const { return has(dgn::pattern::kLineStyle); }
    virtual void setHasPatternLineStyle(bool on) { setHas(dgn::pattern::kLineStyle, on); }
    virtual OdInt32 getIntBit8() const { return present(dgn::pattern::kIntBit8, intBit8_); }
    virtual void setIntBit8(OdInt32 v) { set(dgn::pattern::kIntBit8, intBit8_, v); }
    virtual bool hasIntBit8() const { return has(dgn::pattern::kIntBit8); }
    virtual void setHasIntBit8(bool on) { setHas(dgn::pattern::kIntBit8, on); }
    virtual OdInt32 getPatternColor() const { return present(dgn::pattern::kColor, color_); }
    virtual void setPatternColor(OdInt32 v) { set(dgn::pattern::kColor, color_, v); }
    virtual bool hasPatternColor() const { return has(dgn::pattern::kColor); }
    virtual void setHasPatternColor(bool on) { setHas(dgn::pattern::kColor, on); }
    virtual OdUInt16 getWordBit13() const { return present(dgn::pattern::kWordBit13, wordBit13_); }
    virtual void setWordBit13(OdUInt16 v) { set(dgn::pattern::kWordBit13, wordBit13_, v); }
    virtual double getDoubleBit17() const { return present(dgn::pattern::kDoubleBit17, doubleBit17_); }
    virtual void setDoubleBit17(double v) { set(dgn::pattern::kDoubleBit17, doubleBit17_, v); }
    virtual OdUInt16 getWordBit18() const { return present(dgn::pattern::kWordBit18, wordBit18_); }
    virtual void setWordBit18(OdUInt16 v) { set(dgn::pattern::kWordBit18, wordBit18_, v); }
    virtual bool getFlagBit19() const { return has(dgn::pattern::kFlagBit19); }
    virtual void setFlagBit19(bool on) { setHas(dgn::pattern::kFlagBit19, on); }
    virtual std::vector<OdDgHatchPatternLine> getHatchLines() const {
        return present(dgn::pattern::kHatchLines, hatchLines_);
    }
    virtual void setHatchLines(const std::vector<OdDgHatchPatternLine>& lines) {
        set(dgn::pattern::kHatchLines, hatchLines_, lines);
    }

    double distance1_ = 0.0, angle1_ = 0.0, distance2_ = 0.0, angle2_ = 0.0, scale_ = 0.0;

private:
    bool has(OdUInt32 bit) const { return presence_ & bit; }
    void setHas(OdUInt32 bit, bool on) { presence_ = on ? presence_ | bit : presence_ & ~bit; }
    template <class T>
    const T& present(OdUInt32 bit, const T& value) const {
        if (!has(bit)) throw OdError(eNotApplicable, OdString(u"pattern field not present"));
        return value;
    }
    template <class T>
    void set(OdUInt32 bit, T& field, const T& value) {
        field = value;
        presence_ |= bit;
    }

    OdUInt32 presence_;
    double doubleBit6_ = 0.0;
    OdInt32 lineStyle_ = 0, intBit8_ = 0, color_ = 0;
    double rotation_[4] = {1.0, 0.0, 0.0, 0.0};
    OdGePoint3d pointBit12_;
    OdInt32 pair15a_ = 0, pair15b_ = 0;
    OdUInt16 wordBit13_ = 0;
    std::vector<OdDgHatchPatternLine> hatchLines_;
    double doubleBit17_ = 0.0;
    OdUInt16 wordBit18_ = 0;
};
typedef OdSmartPtr<OdDgPatternLinkage> OdDgPatternLinkagePtr;

#define DGN_PATTERN_LINES_ACCESS                      \
    using OdDgPatternLinkage::getPatternLineStyle;    \
    using OdDgPatternLinkage::setPatternLineStyle;    \
    using OdDgPatternLinkage::hasPatternLineStyle;    \
    using OdDgPatternLinkage::setHasPatternLineStyle; \
    using OdDgPatternLinkage::getIntBit8;             \
    using OdDgPatternLinkage::setIntBit8;             \
    using OdDgPatternLinkage::hasIntBit8;             \
    using OdDgPatternLinkage::setHasIntBit8;          \
    using OdDgPatternLinkage::getPatternColor;        \
    using OdDgPatternLinkage::setPatternColor;        \
    using OdDgPatternLinkage::hasPatternColor;        \
    using OdDgPatternLinkage::setHasPatternColor;
#define DGN_PATTERN_CROSS_ACCESS            \
    using OdDgPatternLinkage::getDistance1; \
    using OdDgPatternLinkage::setDistance1; \
    using OdDgPatternLinkage::getAngle1;    \
    using OdDgPatternLinkage::setAngle1;    \
    using OdDgPatternLinkage::getDistance2; \
    using OdDgPatternLinkage::setDistance2; \
    using OdDgPatternLinkage::getAngle2;    \
    using OdDgPatternLinkage::setAngle2;

// One set of lines: distance 1.0 and angle 0.
class OdDgLinearPatternLinkage : public OdDgPatternLinkage {
public:
    ODDG_RX_FAMILY(OdDgLinearPatternLinkage, COUNTED)
    OdDgLinearPatternLinkage() : OdDgPatternLinkage(dgn::pattern::kDistance1 | dgn::pattern::kAngle1) {
        distance1_ = 1.0;
    }
    OdUInt32 getPatternType() const override { return 0; }
    using OdDgPatternLinkage::getAngle1;
    using OdDgPatternLinkage::getDistance1;
    using OdDgPatternLinkage::setAngle1;
    using OdDgPatternLinkage::setDistance1;
    DGN_PATTERN_LINES_ACCESS
};
typedef OdSmartPtr<OdDgLinearPatternLinkage> OdDgLinearPatternLinkagePtr;

// Two sets: distances 1.0, angles 0 and 1.57.
class OdDgCrossPatternLinkage : public OdDgPatternLinkage {
public:
    ODDG_RX_FAMILY(OdDgCrossPatternLinkage, COUNTED)
    OdDgCrossPatternLinkage() : OdDgPatternLinkage(0xFu) {
        distance1_ = distance2_ = 1.0;
        angle2_ = 1.57;
    }
    OdUInt32 getPatternType() const override { return 1; }
    DGN_PATTERN_CROSS_ACCESS
    DGN_PATTERN_LINES_ACCESS
};
typedef OdSmartPtr<OdDgCrossPatternLinkage> OdDgCrossPatternLinkagePtr;

class OdDgSymbolPatternLinkage : public OdDgPatternLinkage {
public:
    ODDG_RX_FAMILY(OdDgSymbolPatternLinkage, COUNTED)
    OdDgSymbolPatternLinkage() : OdDgPatternLinkage(0x3Fu) {
        distance1_ = distance2_ = scale_ = 1.0;
        angle2_ = 1.57;
    }
    OdUInt32 getPatternType() const override { return 2; }
    DGN_PATTERN_CROSS_ACCESS
    using OdDgPatternLinkage::getFlagBit19;
    using OdDgPatternLinkage::getScale;
    using OdDgPatternLinkage::setFlagBit19;
    using OdDgPatternLinkage::setScale;
    DGN_PATTERN_LINES_ACCESS
};
typedef OdSmartPtr<OdDgSymbolPatternLinkage> OdDgSymbolPatternLinkagePtr;

// A hatch definition as a list of lines.
class OdDgDWGPatternLinkage : public OdDgPatternLinkage {
public:
    ODDG_RX_FAMILY(OdDgDWGPatternLinkage, COUNTED)
    OdDgDWGPatternLinkage() : OdDgPatternLinkage(dgn::pattern::kHatchLines) {}
    OdUInt32 getPatternType() const override { return 3; }
    using OdDgPatternLinkage::getHatchLines;
    using OdDgPatternLinkage::setHatchLines;
};
typedef OdSmartPtr<OdDgDWGPatternLinkage> OdDgDWGPatternLinkagePtr;

// Any other combination that carries a rotation and a point.
class OdDgProxyPatternLinkage : public OdDgPatternLinkage {
public:
    ODDG_RX_FAMILY(OdDgProxyPatternLinkage, COUNTED)
    OdDgProxyPatternLinkage() : OdDgPatternLinkage(0) {}
    OdUInt32 getPatternType() const override { return 4; }
    DGN_PATTERN_CROSS_ACCESS
    using OdDgPatternLinkage::getDoubleBit17;
    using OdDgPatternLinkage::getFlagBit19;
    using OdDgPatternLinkage::getIntBit8;
    using OdDgPatternLinkage::getScale;
    using OdDgPatternLinkage::getWordBit13;
    using OdDgPatternLinkage::getWordBit18;
    using OdDgPatternLinkage::setDoubleBit17;
    using OdDgPatternLinkage::setFlagBit19;
    using OdDgPatternLinkage::setIntBit8;
    using OdDgPatternLinkage::setScale;
    using OdDgPatternLinkage::setWordBit13;
    using OdDgPatternLinkage::setWordBit18;
};
typedef OdSmartPtr<OdDgProxyPatternLinkage> OdDgProxyPatternLinkagePtr;
#undef DGN_PATTERN_LINES_ACCESS
#undef DGN_PATTERN_CROSS_ACCESS
