#pragma once
// The plain records a dimension's settings travel in between the dimension and its drawing, its
// writers and the V7 conversion: one point with its six texts, a rotation in either form, the
// text symbology, the value format and the nine geometry sizes.

#include "cadkit/ge_basic.h"
#include "cadkit/wide_string.h"

class OdDgDimension;

// One dimension point as the drawing reads it. Flag word: bit 0 first switch, bits 1-2 the
// relation code (non-zero: the position adds to point 0), bit 3 third switch, bit 4 no extension
// line, bit 5 alternate extension-line symbology, bits 6-7 justification, bits 8-13 the presence
// of the six texts in text order, bit 14 the justification modifier.
struct DimensionPointRecord {
    OdGePoint3d position;
    double firstOffset = 0.0;
    double secondOffset = 0.0;
    OdUInt16 reserved = 0;  // the stored text offset where a point value carries it
    OdUInt16 flags = 0;
    OdUInt32 reserved2 = 0;  // the stored point word where a point value carries it
    OdString texts[6];       // primary, upper and lower tolerance, secondary, its upper and lower

    bool hasText(int index) const { return index >= 0 && index < 6 && ((flags >> (8 + index)) & 1u); }
    bool hasPrimaryText() const { return hasText(0); }
    bool hasUpperToleranceText() const { return hasText(1); }
    bool hasLowerToleranceText() const { return hasText(2); }
    bool hasSecondaryText() const { return hasText(3); }
    bool hasSecondaryUpperToleranceText() const { return hasText(4); }
    bool hasSecondaryLowerToleranceText() const { return hasText(5); }
    OdString primaryText() const { return texts[0]; }
    OdString upperToleranceText() const { return texts[1]; }
    OdString lowerToleranceText() const { return texts[2]; }
    OdString secondaryText() const { return texts[3]; }
    OdString secondaryUpperToleranceText() const { return texts[4]; }
    OdString secondaryLowerToleranceText() const { return texts[5]; }

    // The text and its presence bit (set for a non-empty text, cleared for an empty one); the
    // other bits stay.
    void setText(int index, const OdString& text);
    void setPrimaryText(const OdString& t) { setText(0, t); }
    void setUpperToleranceText(const OdString& t) { setText(1, t); }
    void setLowerToleranceText(const OdString& t) { setText(2, t); }
    void setSecondaryText(const OdString& t) { setText(3, t); }
    void setSecondaryUpperToleranceText(const OdString& t) { setText(4, t); }
    void setSecondaryLowerToleranceText(const OdString& t) { setText(5, t); }

    // The point-value accessors of the same fields.
    OdGePoint3d location() const { return position; }
    void setRelationCode(OdUInt16 code) { flags = static_cast<OdUInt16>((flags & ~6u) | ((code & 3u) << 1)); }
    void setFlag5(bool on) { flags = static_cast<OdUInt16>(on ? flags | 0x20u : flags & ~0x20u); }
    // 0 clears bits 6, 7 and 14; 1 bit 6; 2 bit 7; 3 bits 7 and 14; 4 bits 6 and 7; others nothing.
    void setPointCode(OdUInt32 code);
};
// The point as the public class's point getter and setter pass it.
using DimensionPointValue = DimensionPointRecord;

// A rotation as a quaternion (w, x, y, z) or as a 4 x 4 matrix, the flag telling which holds.
struct DimensionRotation {
    double quaternion[4] = {1.0, 0.0, 0.0, 0.0};
    OdGeMatrix3d matrix;  // identity
    bool useQuaternion = true;

    DimensionRotation() = default;
    // Quaternion form: (d0, d1, d2, d3); matrix form: the identity with [0][0] d0, [1][0] d1,
    // [0][1] d2, [1][1] d3 (the x and y axes of the 2D rotation).
    DimensionRotation(double d0, double d1, double d2, double d3, bool quaternionForm);
    // From the element: a 3D dimension's quaternion, or, for a 2D one and for a 3D one whose
    // quaternion is exactly the identity (|w| = 1), the matrix form of its 2 x 2 rotation.
    static DimensionRotation fromDimension(const OdDgDimension* dimension);
    // The rotation as a matrix whichever form holds it.
    OdGeMatrix3d toMatrix() const;
};
using DimRotation = DimensionRotation;

// Text settings. Flag bits: 0 use the colour, 1 use the weight, 2 primary sub-units only,
// 4 secondary sub-units only, 6-7 stacked fraction type, 8-9 stacked fraction alignment; the
// others are carried.
struct OdDgDimTextSymbology {
    double width = 0.0;
    double height = 0.0;
    OdUInt32 fontNumber = 0;
    OdUInt32 colour = 0;
    OdUInt32 weight = 0;
    OdUInt16 flags = 0;

    static OdDgDimTextSymbology& clear(OdDgDimTextSymbology& record) { return record = OdDgDimTextSymbology(); }
    bool useColour() const { return flags & 1u; }
    void setUseColour(bool on) { setBit(0, on); }
    bool useWeight() const { return (flags >> 1) & 1u; }
    void setUseWeight(bool on) { setBit(1, on); }
    bool primarySubUnitsOnly() const { return (flags >> 2) & 1u; }
    bool secondarySubUnitsOnly() const { return (flags >> 4) & 1u; }
    OdUInt32 stackedFractionType() const { return (flags >> 6) & 3u; }
    OdUInt32 stackedFractionAlignment() const { return (flags >> 8) & 3u; }

private:
    void setBit(int bit, bool on) { flags = static_cast<OdUInt16>(on ? flags | (1u << bit) : flags & ~(1u << bit)); }
};

// Accuracy codes and the value-format flags (bits below; the others are carried).
struct OdDgDimValueFormat {
    OdUInt32 primaryAccuracyCode = 0;
    OdUInt32 secondaryAccuracyCode = 0;
    OdUInt32 flags = 0;

    OdUInt32 primaryAccuracy() const { return primaryAccuracyCode; }
    OdUInt32 secondaryAccuracy() const { return secondaryAccuracyCode; }
#define DGN_DIM_VALUE_FLAG(GET, SET, BIT) \
    bool GET() const { return bit(BIT); } \
    void SET(bool on) { setBit(BIT, on); }
    DGN_DIM_VALUE_FLAG(angleMeasure, setAngleMeasure, 0)
    DGN_DIM_VALUE_FLAG(angleDms, setAngleDms, 1)
    DGN_DIM_VALUE_FLAG(showPrimarySubUnits, setShowPrimarySubUnits, 5)
    DGN_DIM_VALUE_FLAG(showPrimaryLabels, setShowPrimaryLabels, 6)
    DGN_DIM_VALUE_FLAG(showPrimaryDelimiter, setShowPrimaryDelimiter, 7)
    DGN_DIM_VALUE_FLAG(decimalComma, setDecimalComma, 8)
    DGN_DIM_VALUE_FLAG(useThousandsSeparator, setUseThousandsSeparator, 15)
    DGN_DIM_VALUE_FLAG(showSecondarySubUnits, setShowSecondarySubUnits, 20)
    DGN_DIM_VALUE_FLAG(showSecondaryLabels, setShowSecondaryLabels, 21)
    DGN_DIM_VALUE_FLAG(showSecondaryDelimiter, setShowSecondaryDelimiter, 22)
#undef DGN_DIM_VALUE_FLAG
    bool angleInRadians() const { return bit(25); }
    bool showPrimaryZeroMasterUnits() const { return bit(26); }
    bool showSecondaryZeroMasterUnits() const { return bit(27); }
    bool hidePrimaryZeroSubUnits() const { return bit(28); }
    bool hideSecondaryZeroSubUnits() const { return bit(29); }
    bool angleOmitSeconds() const { return bit(30); }
    bool noBlankBeforeLabel() const { return bit(31); }

private:
    bool bit(int n) const { return (flags >> n) & 1u; }
    void setBit(int n, bool on) { flags = on ? flags | (1u << n) : flags & ~(1u << n); }
};

// The nine geometry sizes in the dimension's order, and whether the minimum leader applies (when
// false users take twice the terminator width).
struct OdDgDimSizes {
    double extensionOffset = 0.0;
    double extensionExtension = 0.0;
    double textLift = 0.0;
    double textMargin = 0.0;
    double minLeader = 0.0;
    double terminatorWidth = 0.0;
    double terminatorHeight = 0.0;
    double stackOffset = 0.0;
    double centreSize = 0.0;
    bool explicitMinLeader = true;

    static OdDgDimSizes& init(OdDgDimSizes& record) { return record = OdDgDimSizes(); }
    double size(int i) const;
    void setSize(int i, double v);
};

namespace dgn::v7dim {
// A record read from the new dimension with what a V7 dimension's words give it: F its flag
// word, T its text word. Fields and bits these do not name stay as read.
OdDgDimValueFormat valueFormat(OdDgDimValueFormat read, OdUInt32 primaryAccuracy, OdUInt32 secondaryAccuracy,
                               OdUInt32 F);
OdDgDimTextSymbology textSymbology(OdDgDimTextSymbology read, double width, double height, OdUInt8 font, OdUInt8 colour,
                                   OdUInt32 T);
}  // namespace dgn::v7dim
