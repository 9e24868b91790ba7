#pragma once
// The settings views of a dimension style: small objects over the style's 728-byte block, one per
// group of settings (dimension line, text, extension lines, terminators, tolerance, units, unit
// format, placement, leaders), a view on one unit definition and one on each of the eight
// symbols. A view holds only its style and keeps nothing of its own.
//
// Common rules: getters give the stored value or the bits named, shifted down; setters give 0
// when the value was stored, 5 when it is refused or the view has no style (nothing changes
// then), 3 for the operations the units view does not support. Flag setters take exactly 0 and 1.
// A view without a style gives 0 from its getters (the exceptions are named).

#include "cadkit/types.h"
#include "cadkit/wide_string.h"
#include "dim_options.h"

class CDGDimStyle;

namespace dgn::dimstyle {
// The precision codes the precision setters of the views take (stored as the byte given).
bool isViewPrecisionCode(OdUInt32 code);
// The alternate format codes 0, 2, 3, 5, 7, 9 and 11.
bool isAlternateFormatCode(OdUInt32 code);
}  // namespace dgn::dimstyle

// A flag pair: bool getter, setter of 0 and 1.
#define DGN_VIEW_FLAG(N)     \
    OdUInt32 get##N() const; \
    OdResult set##N(OdUInt32 value);
// A value pair of the given type.
#define DGN_VIEW_VALUE(T, N) \
    T get##N() const;        \
    OdResult set##N(T value);

class CDGDimLineImp {
public:
    explicit CDGDimLineImp(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(DimLineFlagC10)
    DGN_VIEW_FLAG(DimLineFlagC23)
    DGN_VIEW_FLAG(DimLineFlagC11)
    DGN_VIEW_FLAG(DimLineFlagC28)
    DGN_VIEW_VALUE(OdUInt32, DimLineStyle)
    DGN_VIEW_VALUE(OdUInt32, DimLineColor)
    DGN_VIEW_VALUE(OdUInt32, DimLineWeight)
    DGN_VIEW_VALUE(double, DimLineLength)
    // 5 without an output.
    OdResult getLevelEntryId(OdUInt32* out) const;

private:
    CDGDimStyle* style_;
};

class CDGDimTextSettings {
public:
    explicit CDGDimTextSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    // 5 without an output or a style (the output then 0).
    OdResult getTextFont(OdUInt32* out) const;
    // Flag word B bits 12 and 13 as one value: 0 neither, 1 bit 12, 2 bit 13, 3 both.
    DGN_VIEW_VALUE(OdUInt32, TextMode)
    // Flag word A bits 5-6: 1, 2 or 3 (0 refused); 2 without a style.
    DGN_VIEW_VALUE(OdUInt32, TextModeA)
    DGN_VIEW_VALUE(double, TextValue1)
    DGN_VIEW_VALUE(double, TextValue2)
    DGN_VIEW_FLAG(TextFlagC14)
    DGN_VIEW_FLAG(TextFlagC16)
    DGN_VIEW_FLAG(TextFlagF0)
    DGN_VIEW_FLAG(TextFlagC12)
    DGN_VIEW_FLAG(TextFlagC13)
    DGN_VIEW_VALUE(double, TextLength1)
    DGN_VIEW_VALUE(double, TextLength2)
    DGN_VIEW_VALUE(OdUInt32, TextColor)
    DGN_VIEW_VALUE(OdUInt32, TextWeight)
    // Bits 1 and 6 of flag word C: setting one to 1 clears the other.
    DGN_VIEW_FLAG(TextFlagC6)
    DGN_VIEW_FLAG(TextFlagC1)
    DGN_VIEW_FLAG(TextFlagC22)

private:
    CDGDimStyle* style_;
};

class CDGDimExtSettings {
public:
    explicit CDGDimExtSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(ExtFlagF3)
    DGN_VIEW_FLAG(ExtFlagF1)
    DGN_VIEW_FLAG(ExtFlagF2)
    DGN_VIEW_VALUE(OdUInt32, ExtLineStyle)
    DGN_VIEW_VALUE(OdUInt32, ExtLineColor)
    DGN_VIEW_VALUE(OdUInt32, ExtLineWeight)
    DGN_VIEW_VALUE(double, ExtValue1)
    DGN_VIEW_VALUE(double, ExtValue2)
    DGN_VIEW_FLAG(ExtFlagC0)

private:
    CDGDimStyle* style_;
};

class CDGDimTerminatorSettings {
public:
    explicit CDGDimTerminatorSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(TerminatorFlagF7)
    DGN_VIEW_FLAG(TerminatorFlagF5)
    DGN_VIEW_FLAG(TerminatorFlagF6)
    DGN_VIEW_VALUE(OdUInt32, TerminatorLineStyle)
    DGN_VIEW_VALUE(OdUInt32, TerminatorColor)
    DGN_VIEW_VALUE(OdUInt32, TerminatorWeight)
    DGN_VIEW_VALUE(double, TerminatorValue1)
    DGN_VIEW_VALUE(double, TerminatorValue2)
    DGN_VIEW_VALUE(double, TerminatorValue3)
    // 0-3.
    DGN_VIEW_VALUE(OdUInt32, TerminatorModeC25)
    // 0-2.
    DGN_VIEW_VALUE(OdUInt32, TerminatorModeC18)

private:
    CDGDimStyle* style_;
};

class CDGToleranceSettings {
public:
    explicit CDGToleranceSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(ToleranceFlagB11)
    DGN_VIEW_VALUE(double, ToleranceLength1)
    DGN_VIEW_VALUE(double, ToleranceLength2)
    DGN_VIEW_FLAG(ToleranceFlagB15)
    DGN_VIEW_VALUE(double, ToleranceValue1)
    DGN_VIEW_VALUE(OdUInt16, CharCode3)
    DGN_VIEW_VALUE(OdUInt16, CharCode4)
    DGN_VIEW_VALUE(double, ToleranceValue2)
    DGN_VIEW_VALUE(double, ToleranceValue3)

private:
    CDGDimStyle* style_;
};

// The units group. The unit scale is read and written with the step the record accessors use.
// The secondary counterparts of the alternate format's value, scale, precision and code, and one
// flag, are not supported: their getters give 0 and their setters store nothing, giving 3 for a
// value they would take and 5 otherwise.
class CDGUnitsSettings {
public:
    explicit CDGUnitsSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(PrimaryUnitFlag15)
    // Only flag word B bit 9 (the record accessor also sets flag word F bit 4).
    DGN_VIEW_FLAG(UnitsFlagB9)
    DGN_VIEW_FLAG(UnsupportedUnitsFlag)
    DGN_VIEW_FLAG(UnitsFlagB7)
    // An alternate format code.
    DGN_VIEW_VALUE(OdUInt32, UnitsValueB27)
    // A precision code.
    DGN_VIEW_VALUE(OdUInt32, PrimaryPrecision)
    // 0-3.
    DGN_VIEW_VALUE(OdUInt32, PrimaryUnitValue4)
    // 5 for a negative or not finite value or one past the 32 bits.
    DGN_VIEW_VALUE(double, PrimaryUnitScale)
    DGN_VIEW_VALUE(OdUInt32, PrimaryUnitPrecision)
    DGN_VIEW_VALUE(OdUInt32, PrimaryUnitValue0)
    // Values above 0 only; 1.0 without a style.
    DGN_VIEW_VALUE(double, UnitsValue)
    DGN_VIEW_VALUE(OdUInt32, SecondaryPrecision)
    DGN_VIEW_VALUE(OdUInt32, SecondaryUnitValue4)
    DGN_VIEW_VALUE(double, SecondaryUnitScale)
    DGN_VIEW_VALUE(OdUInt32, SecondaryUnitPrecision)
    DGN_VIEW_VALUE(OdUInt32, SecondaryUnitValue0)

private:
    CDGDimStyle* style_;
};

class CDGDimUnitFormatSettings {
public:
    explicit CDGDimUnitFormatSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(UnitFormatFlagA7)
    // The same bit inverted: 1 when it is clear; setting 1 clears it.
    DGN_VIEW_FLAG(UnitFormatFlagA7Clear)
    DGN_VIEW_FLAG(UnitFormatFlagE0)
    DGN_VIEW_FLAG(UnitFormatFlagE1)
    // The stored 3-bit code of flag word D bits 8-10 as it stands: 0-4, 6, 7 (5 refused).
    DGN_VIEW_VALUE(OdUInt32, AnglePrecision)
    // The stored 2-bit code of flag word D bits 0-1 as it stands: 0-3.
    DGN_VIEW_VALUE(OdUInt32, UnitFormatModeD)
    DGN_VIEW_FLAG(UnitFormatFlagC5)
    DGN_VIEW_FLAG(UnitFormatFlagF16)
    DGN_VIEW_FLAG(UnitFormatFlagC3)
    DGN_VIEW_FLAG(UnitFormatFlagC4)
    DGN_VIEW_FLAG(UnitFormatFlagC30)
    DGN_VIEW_FLAG(UnitFormatFlagC31)

private:
    CDGDimStyle* style_;
};

class CDGDimPlacementSettings {
public:
    explicit CDGDimPlacementSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    // 0-3.
    DGN_VIEW_VALUE(OdUInt32, PlacementMode)
    // From flag word A bit 2 and flag word C bit 2: 2 only A's set, 1 only C's, 0 neither or both;
    // setting 0 clears both, 1 sets C's only, 2 A's only.
    DGN_VIEW_VALUE(OdUInt32, PlacementChoice)
    DGN_VIEW_FLAG(PlacementFlagC24)
    DGN_VIEW_FLAG(PlacementFlagC20)
    DGN_VIEW_FLAG(PlacementFlagC21)
    DGN_VIEW_VALUE(double, PlacementLength)

private:
    CDGDimStyle* style_;
};

class CDGDimLeaderSettings {
public:
    explicit CDGDimLeaderSettings(CDGDimStyle* style = nullptr) : style_(style) {}
    DGN_VIEW_FLAG(LeaderFlag11)
    // 0-2.
    DGN_VIEW_VALUE(OdUInt32, LeaderValue9)
    // 0-2.
    DGN_VIEW_VALUE(OdUInt32, LeaderValue4)
    // 0-4.
    DGN_VIEW_VALUE(OdUInt32, LeaderValue0)
    DGN_VIEW_FLAG(LeaderFlag8)

private:
    CDGDimStyle* style_;
};

#undef DGN_VIEW_FLAG
#undef DGN_VIEW_VALUE

// A view on one unit definition it does not own (the style's unit cache: what the last read
// found).
class CDGMeasureUnit {
public:
    explicit CDGMeasureUnit(OdDgDimUnitDefinition* unit = nullptr) : unit_(unit) {}
    OdUInt32 getBase() const { return unit_ ? unit_->base : 0; }
    // 0, 1 or 2.
    OdResult setBase(OdUInt32 base);
    OdUInt32 getSystem() const { return unit_ ? unit_->system : 0; }
    // 0, 1 or 2.
    OdResult setSystem(OdUInt32 system);
    double getNumerator() const { return unit_ ? unit_->numerator : 0.0; }
    // Only a value above 0 within 1e-8 of a whole number (3048.0 taken, 0.3048 refused).
    OdResult setNumerator(double v);
    double getDenominator() const { return unit_ ? unit_->denominator : 0.0; }
    OdResult setDenominator(double v);
    OdResult getName(OdString* out) const;
    OdResult setName(const OdString& name);
    // The standard unit of the number (10 km ... 160 micro-inches; 100 the metre): base, system,
    // ratio and name; 5 for any other number.
    OdResult setStandardUnit(OdUInt32 unitNumber);

private:
    OdDgDimUnitDefinition* unit_;
};

// A view on one of the style's eight symbols: its font (symbol 7 has none), character, kind (the
// low two bits of its nibble of the symbol kinds word: 0 none, 1 a character of a font, 2 a cell
// named by the symbol's cell name) and cell name. Symbols 6 and 7 cannot be cells.
class CDGDimSymbol {
public:
    CDGDimSymbol() = default;
    CDGDimSymbol(CDGDimStyle* style, int index) : style_(style), index_(index) {}
    OdUInt32 getKind() const;
    // 0, 1 or 2 (2 refused by symbols 6 and 7); 5 for anything else.
    OdResult setKind(OdUInt32 kind);
    OdUInt16 getChar() const;
    void setChar(OdUInt16 c);
    // -1 with 3 for the symbol without a font; 5 without an output.
    OdResult getFont(OdInt32* out) const;
    // OdError 25 for symbols 6 and 7.
    OdString getCellName() const;
    void setCellName(const OdString& name);
    bool mayBeCell() const { return index_ < 6; }

private:
    CDGDimStyle* style_ = nullptr;
    int index_ = 0;
};
