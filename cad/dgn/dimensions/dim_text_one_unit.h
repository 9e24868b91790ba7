#pragma once
// The texts of a dimension whose value is shown in one unit system: the value alone, the value
// with one plus-minus tolerance, the value with an upper and a lower tolerance stacked on each
// other, and the two limits stacked without the value.
//
// buildText collects the settings once (effective units, value format, prefixes and suffixes,
// tolerances, the alternate format); layoutText formats the parts for one measured value and
// places them in the text's own plane (x along the text, y across it); drawText draws them.
//
// The alternate format replaces a part's format settings when the part's value passes its
// threshold. It is applied to a fresh copy of the built parts at every layout, so a second layout
// with a value on the other side of the threshold gets the format it asks for.

#include "dimensions/dim_text_draw.h"

// The alternate format of one unit system's values as layoutText applies it: the primary one, or
// in a double-unit text either of the two, each with its own rule.
struct OdDgDimAltFormatRule {
    bool present = false;
    // 0: value > threshold; 1: value < threshold; 2: value >= threshold; 3: value <= threshold.
    OdInt32 comparison = 0;
    double threshold = 0.0;  // master units
    OdInt32 accuracy = 136;
    OdUInt8 keepDenominator = 0;
    OdInt32 unitsMode = 0;
    OdUInt8 showZeroMaster = 0;
    OdUInt8 showZeroSub = 1;

    // Whether a part's working value w takes the rule, with the threshold times unitRatio.
    bool passes(double w, double unitRatio) const;
    // The rule's settings into the part when w passes.
    void applyTo(OdDgDimTextPart& part, double w, double unitRatio) const;
};

namespace dgn::dimtext {

// The units mode from the four display settings: sub-units shown, sub-units only, labels and
// delimiter (0, 2, 3, 5, 7, 9 or 11).
OdInt32 unitsModeOf(bool showSubUnits, bool subUnitsOnly, bool labels, bool delimiter);
// The symbol of a prefix or suffix symbol code: 0 none, 1 "%%c", 2 "R", 3 U+25A1, 4 "SR",
// 5 "S%%c"; other codes none.
OdString symbolText(OdUInt32 code);
// A new, unbuilt one-unit text object of kind 4 to 7; null for any other kind.
OdDgDimTextDraw* newOneUnitTextDraw(OdUInt32 kind);

// The master and sub-unit a dimension's texts show their values in, and the ratio its tolerance
// values and alternate thresholds are multiplied by.
struct EffectiveUnits {
    OdDgDimTextUnit master;
    OdDgDimTextUnit sub;
    double unitRatio = 1.0;
};
// With `secondary` the secondary units option (type 10) stands for the primary one (type 9).
EffectiveUnits effectiveUnits(const OdDgDimension* dimension, bool secondary = false);
// The settings of a value part in one unit system (the secondary one with `secondary`): units,
// accuracy, keep-the-denominator flag, zeros and units mode of that system, and the format,
// stacking and text size settings both systems share.
void valueSettings(OdDgDimTextPart& part, const OdDgDimension* dimension, const OdDgDimValueFormat& format,
                   const OdDgDimTextSymbology& symbology, const EffectiveUnits& units, bool secondary = false);
// The rule of an alternate format option (type 13 or 15; null: the defaults) with the dimension's
// keep-the-denominator flag for it.
OdDgDimAltFormatRule altFormatRule(const OdDgDimOptionAltFormat* option, bool keepDenominator);

}  // namespace dgn::dimtext

// The value alone (kind 4).
class OdDgDimSimpleOneUnitTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimSimpleOneUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextSimpleOneUnit; }
    void clearPrefixSuffix() override;

    OdDgDimAltFormatRule altRule;
    double valueScale = 1.0;
    double unitRatio = 1.0;
    OdDgDimTextPart valuePart;

private:
    OdDgDimTextPart builtValue_;
};

// The value and one plus-minus tolerance (kind 5).
class OdDgDimEqualToleranceOneUnitTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimEqualToleranceOneUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextEqualToleranceOneUnit; }

    double tolerance = 0.0;
    double horizontalGap = 0.0;
    OdDgDimAltFormatRule altRule;
    double valueScale = 1.0;
    double unitRatio = 1.0;
    OdDgDimTextPart valuePart;
    OdDgDimTextPart tolerancePart;
    OdGePoint3d valueOrigin;
    OdGePoint3d toleranceOrigin;

private:
    OdDgDimTextPart builtValue_, builtTolerance_;
};

// The value and an upper and a lower tolerance stacked on each other (kind 6).
class OdDgDimStackToleranceOneUnitTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimStackToleranceOneUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextStackToleranceOneUnit; }

    double upperTolerance = 0.0;
    double lowerTolerance = 0.0;
    double horizontalGap = 0.0;
    double verticalGap = 0.0;
    OdString tolerancePrefix;
    OdString toleranceSuffix;
    OdDgDimAltFormatRule altRule;
    OdString suffixSymbol;
    double valueScale = 1.0;
    double unitRatio = 1.0;
    double toleranceHeight = 0.0;
    double widthFactor = 1.0;
    double textHeight = 0.0;
    OdDgTextStyleTableRecordPtr textStyle;
    OdDgDimTextPart valuePart;
    OdDgDimTextPart upperPart;
    OdDgDimTextPart lowerPart;
    OdGePoint3d valueOrigin;
    OdGePoint3d prefixOrigin;
    OdGePoint3d upperOrigin;
    OdGePoint3d lowerOrigin;
    OdGePoint3d suffixOrigin;
    OdGePoint3d suffixSymbolOrigin;

private:
    // The suffix symbol's box from its origin.
    void addSuffixSymbol(OdGeExtents3d& extents) const;
    OdDgDimTextPart builtValue_, builtUpper_, builtLower_;
    // The font of the tolerance prefix and suffix characters.
    OdUInt32 stringFont_ = 0;
    OdUInt32 symbologyFont_ = 0;
    double symbologyWidth_ = 0.0;
    bool underline_ = false;
};

// The upper and lower limits stacked on each other (kind 7).
class OdDgDimLimitToleranceOneUnitTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimLimitToleranceOneUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextLimitToleranceOneUnit; }

    double upperTolerance = 0.0;
    double lowerTolerance = 0.0;
    double verticalGap = 0.0;
    OdDgDimAltFormatRule altRule;
    OdString prefixSymbol;
    OdString suffixSymbol;
    double valueScale = 1.0;
    double unitRatio = 1.0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    OdDgTextStyleTableRecordPtr textStyle;
    OdDgDimTextPart upperPart;
    OdDgDimTextPart lowerPart;
    OdGePoint3d upperOrigin;
    OdGePoint3d lowerOrigin;
    OdGePoint3d prefixSymbolOrigin;
    OdGePoint3d suffixSymbolOrigin;

private:
    OdDgDimTextPart builtUpper_, builtLower_;
    OdUInt32 symbologyFont_ = 0;
    bool underline_ = false;
};

namespace dgn::dimtext {

// The laid-out text of one segment kept in the dimension's drawing cache, keyed by the segment
// index and the value it was laid out with: a value that moved by more than 1e-10 since (a point
// changed without the dimension being told) is laid out again. `make` builds a new object.
// Null when `make` gives none.
OdDgDimTextDrawPtr cachedOneUnitText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, OdUInt32 segmentIndex,
                                     double value, double scale, OdDgDimTextDrawPtr (*make)(const OdDgDimension*));

}  // namespace dgn::dimtext
