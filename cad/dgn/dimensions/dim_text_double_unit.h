#pragma once
// The texts of a dimension whose value is shown in two unit systems at once: the primary value
// above a horizontal separator line, the secondary value below it, each row centred on the wider
// of the two, a prefix symbol left of the pair and a suffix symbol right of it, both centred on
// the line. The simple class shows the two values alone; the equal-tolerance class follows each
// value by one plus-minus tolerance, the stacked-tolerance class by an upper and a lower tolerance
// stacked on each other, and the limit class shows for each unit system the upper and the lower
// limit stacked instead of the value.
//
// buildText collects the settings once per unit system (units and their ratio, accuracy, zero
// settings, units mode, leading and trailing zeros, prefix and suffix characters, alternate
// format); layoutText formats every part for one measured value and places the parts, the symbols
// and the separator line in the text's own plane (x along the text, y across it, the line at
// y = 0); drawText draws the parts and the single strings. The kind routines draw the separator
// line themselves from getUnitSeparatorLine.
//
// Each unit system's alternate format replaces its parts' format settings when a part's value
// passes the threshold; it is applied to a fresh copy of the built parts at every layout, so a
// second layout with a value on the other side of the threshold gets the format it asks for.

#include <initializer_list>
#include <utility>

#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_one_unit.h"

namespace dgn::dimtext {

// Whether the secondary tolerances and limits are multiplied by the secondary unit ratio, as the
// primary ones are by theirs. Off by default: the secondary parts then convert the stored
// tolerance values into the secondary units. Process-wide, read at every layout, safe to set from
// any thread (an atomic flag).
void setSecondaryTolerancesTakeRatio(bool on);
bool secondaryTolerancesTakeRatio();

}  // namespace dgn::dimtext

// The two values alone (kind 8); the base of the three tolerance classes.
class OdDgDimSimpleDoubleUnitTextImpl : public OdDgDimTextDraw {
public:
    OdDgDimSimpleDoubleUnitTextImpl() = default;
    ~OdDgDimSimpleDoubleUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextSimpleDoubleUnit; }
    bool isDualUnit() const override { return true; }
    // A symbol is shown (the linear segments break their line round such a text).
    bool hasUnitSeparatorLine() const override { return prefixSymbolShown || suffixSymbolShown; }
    // The ends of the separator line from the text origin along xDirection and yDirection; false
    // (no line) when an end is not finite.
    bool getUnitSeparatorLine(const OdGePoint3d& origin, const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                              OdGePoint3d& start, OdGePoint3d& end) const override;

    OdDgDimAltFormatRule primaryAltRule;
    OdDgDimAltFormatRule secondaryAltRule;
    OdString prefixSymbol;
    OdString suffixSymbol;
    double valueScale = 1.0;
    double primaryUnitRatio = 1.0;
    double secondaryUnitRatio = 1.0;
    double textLift = 0.0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    OdDgTextStyleTableRecordPtr textStyle;
    OdDgDimTextPart primaryPart;
    OdDgDimTextPart secondaryPart;
    OdGePoint3d prefixSymbolOrigin, suffixSymbolOrigin, primaryOrigin, secondaryOrigin;
    OdGePoint3d lineStart, lineEnd;
    bool prefixSymbolShown = false;
    bool suffixSymbolShown = false;

protected:
    // A part of one unit system at one layout: the part, the copy buildText left, its working and
    // test values and the point texts its pattern is taken from, the first it has (-1: none).
    struct Slot {
        OdDgDimTextPart* part;
        const OdDgDimTextPart* built;
        bool secondary;
        double w, t;
        int text, otherText;
    };
    // The common layout steps for the class's slots: the parts restored from their built copies,
    // the alternate rules, the patterns, the layouts; a part whose value or units are no usable
    // number is left empty (one warning for all of them). Then the symbols' shown flags.
    void layoutSlots(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, OdUInt32 segmentIndex,
                     std::initializer_list<Slot> slots);
    // The width of the prefix symbol (0 without one).
    double prefixWidth() const;
    // The symbols and the separator line for rows of width W.
    void placeSymbolsAndLine(double W);
    // The symbol boxes added to extents.
    void addSymbols(OdGeExtents3d& extents) const;
    // The tolerance values a secondary part works with: the stored value, times the secondary
    // unit ratio when the process asks for it.
    double secondaryTolerance(double stored) const;
    // The parts drawn in order, then the tolerance characters (the stacked class) and the symbols,
    // inside the text symbology and the frame. The places are checked finite first.
    struct Single {
        const OdGePoint3d* origin;
        const OdString* text;
    };
    bool drawDoubleUnit(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                        const OdGeVector3d& direction, const OdGeVector3d& normal,
                        std::initializer_list<std::pair<const OdDgDimTextPart*, const OdGePoint3d*>> parts,
                        std::initializer_list<Single> toleranceChars, double charHeight, OdUInt32 charFont);

    OdDgDimTextPart builtPrimary_, builtSecondary_;
    OdUInt32 symbologyFont_ = 0;
    double symbologyWidth_ = 0.0;
    double symbologyHeight_ = 0.0;
    bool underline_ = false;
};

// Each value followed by one plus-minus tolerance in its own units (kind 9).
class OdDgDimEqualToleranceDoubleUnitTextImpl : public OdDgDimSimpleDoubleUnitTextImpl {
public:
    ~OdDgDimEqualToleranceDoubleUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    // With valueOnly, the two values and the prefix symbol alone; maximum x and maximum y.
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextEqualToleranceDoubleUnit; }

    double tolerance = 0.0;
    double horizontalGap = 0.0;
    OdDgDimTextPart primaryTolerancePart;
    OdDgDimTextPart secondaryTolerancePart;
    OdGePoint3d primaryToleranceOrigin, secondaryToleranceOrigin;

private:
    OdDgDimTextPart builtPrimaryTolerance_, builtSecondaryTolerance_;
};

// Each value followed by an upper and a lower tolerance stacked on each other, with an optional
// tall prefix and suffix character around each stack (kind 10).
class OdDgDimStackToleranceDoubleUnitTextImpl : public OdDgDimSimpleDoubleUnitTextImpl {
public:
    ~OdDgDimStackToleranceDoubleUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    // The same sizes as the equal-tolerance class: with valueOnly, the values and the prefix symbol.
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextStackToleranceDoubleUnit; }

    double upperTolerance = 0.0;
    double lowerTolerance = 0.0;
    double horizontalGap = 0.0;
    double verticalGap = 0.0;
    OdString tolerancePrefix;
    OdString toleranceSuffix;
    double toleranceHeight = 0.0;
    OdDgDimTextPart primaryUpperPart, primaryLowerPart, secondaryUpperPart, secondaryLowerPart;
    OdGePoint3d primaryTolerancePrefixOrigin, primaryUpperOrigin, primaryLowerOrigin, primaryToleranceSuffixOrigin;
    OdGePoint3d secondaryTolerancePrefixOrigin, secondaryUpperOrigin, secondaryLowerOrigin,
        secondaryToleranceSuffixOrigin;

private:
    // The height of a stack, 2 x toleranceHeight + verticalGap, and the width of a tall character.
    double stackHeight() const { return 2 * toleranceHeight + verticalGap; }
    double tallWidth() const;
    OdDgDimTextPart builtPrimaryUpper_, builtPrimaryLower_, builtSecondaryUpper_, builtSecondaryLower_;
    // The font of the tall characters: the tolerance option's when there is one.
    OdUInt32 toleranceFont_ = 0;
};

// For each unit system the upper and the lower limit stacked on each other (kind 11).
class OdDgDimLimitToleranceDoubleUnitTextImpl : public OdDgDimSimpleDoubleUnitTextImpl {
public:
    ~OdDgDimLimitToleranceDoubleUnitTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextLimitToleranceDoubleUnit; }

    double upperTolerance = 0.0;
    double lowerTolerance = 0.0;
    double verticalGap = 0.0;
    OdDgDimTextPart primaryLowerPart, secondaryLowerPart;
    OdGePoint3d primaryLowerOrigin, secondaryLowerOrigin;

private:
    OdDgDimTextPart builtPrimaryLower_, builtSecondaryLower_;
};
