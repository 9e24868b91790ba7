#pragma once
// The seed points linkage (22234), a list of 3D points, and the line style modification linkage
// (31225): a flag word and the values it announces.

#include <vector>

#include "cadkit/ge_basic.h"
#include "linkage_classes.h"
#include "stored_fields.h"

class OdDgSeedPointsLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgSeedPointsLinkage, COUNTED)
    OdDgSeedPointsLinkage() : OwnIdLinkage(dgn::linkageids::kSeedPoints) {}
    virtual OdUInt32 getPointCount() const { return static_cast<OdUInt32>(points_.size()); }
    // Appends the points read; false for a record that ends before them (the count is checked
    // first, nothing is taken).
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    // (0, 0, 0) at or past the count; the setter and the remover ignore such an index.
    virtual OdGePoint3d getPoint(OdUInt32 index) const {
        return index < points_.size() ? points_[index] : OdGePoint3d();
    }
    virtual void setPoint(OdUInt32 index, const OdGePoint3d& p) {
        if (index < points_.size()) points_[index] = p;
    }
    virtual void addPoint(const OdGePoint3d& p) { points_.push_back(p); }
    virtual void removePoint(OdUInt32 index) {
        if (index < points_.size()) points_.erase(points_.begin() + index);
    }
    // The count and the points; OdError 5 past 0x7FFFFFFF points.
    OdBinaryData getData() const override;

private:
    std::vector<OdGePoint3d> points_;
};
typedef OdSmartPtr<OdDgSeedPointsLinkage> OdDgSeedPointsLinkagePtr;

class OdDgLineStyleModificationLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgLineStyleModificationLinkage, COUNTED)
    OdDgLineStyleModificationLinkage() : OwnIdLinkage(dgn::linkageids::kLineStyleMod) {}
    // False for a record that ends before the values its flag word announces.
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual bool getFlagBit0() const { return bit(0); }
    virtual void setFlagBit0(bool on) { setBit(0, on); }
    virtual bool getFlagBit1() const { return bit(1); }
    virtual void setFlagBit1(bool on) { setBit(1, on); }
    virtual bool getFlagBit2() const { return bit(2); }
    virtual void setFlagBit2(bool on) { setBit(2, on); }
    virtual bool getFlagBit13() const { return bit(13); }
    virtual void setFlagBit13(bool on) { setBit(13, on); }
    virtual double getFactorBit0() const { return values_[0]; }
    virtual double getFactorBit1() const { return values_[1]; }
    virtual double getFactorBit2() const { return values_[2]; }
    // A value near 0 is not stored; one not near 1 sets the factor's bit (never cleared here).
    virtual void setFactorBit0(double v) { setFactor(0, v); }
    virtual void setFactorBit1(double v) { setFactor(1, v); }
    virtual void setFactorBit2(double v) { setFactor(2, v); }
    virtual double getValueBit3() const { return values_[3]; }
    virtual void setValueBit3(double v);
    virtual double getValueBit4() const { return values_[4]; }
    virtual void setValueBit4(double v);
    virtual double getValueBit5() const { return values_[5]; }
    virtual void setValueBit5(double v) { values_[5] = v; }
    virtual double getValueBit6() const { return values_[6]; }
    virtual void setValueBit6(double v) { values_[6] = v; }
    virtual OdUInt32 getMode34() const { return bit(4) ? (bit(3) ? 2u : 0u) : bit(3) ? 1u : 0u; }
    virtual void setMode34(OdUInt32 mode);
    virtual OdUInt32 getMode57() const { return bit(5) ? 1u : bit(6) ? 2u : bit(7) ? 3u : 0u; }
    virtual void setMode57(OdUInt32 mode);
    virtual OdUInt32 getMode3031() const { return bit(30) ? 1u : bit(31) ? 2u : 0u; }
    virtual void setMode3031(OdUInt32 mode);
    virtual bool getSelectionFlag() const { return bit(11) || bit(12); }
    virtual void setSelectionFlag(bool on) {
        setBit(11, on);
        setBit(12, on);
    }
    virtual OdInt32 getSelectionMode() const { return selectionMode_; }
    virtual void setSelectionMode(OdInt32 mode) { selectionMode_ = mode; }
    // False when the list is empty.
    virtual bool getSelectionIndices(std::vector<OdUInt32>& out) const {
        out = indices_;
        return !indices_.empty();
    }
    virtual void setSelectionIndices(const std::vector<OdUInt32>& indices) { indices_ = indices; }
    OdUInt32 modifierFlags() const { return flags_; }
    void setModifierFlags(OdUInt32 flags) { flags_ = flags; }
    // The flag word, the values of bits 0 to 6 that are set, then the selection as the reader
    // takes it back: value and kind words with both bits 11 and 12, one word with bit 11 alone,
    // nothing with bit 12 alone.
    OdBinaryData getData() const override;

private:
    bool bit(int n) const { return (flags_ >> n) & 1u; }
    void setBit(int n, bool on) { flags_ = on ? flags_ | 1u << n : flags_ & ~(1u << n); }
    void setFactor(int n, double v);
    OdUInt32 flags_ = 0;
    double values_[7] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    OdInt32 selectionMode_ = 0;
    std::vector<OdUInt32> indices_;
};
typedef OdSmartPtr<OdDgLineStyleModificationLinkage> OdDgLineStyleModificationLinkagePtr;
