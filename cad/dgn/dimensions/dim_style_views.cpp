#include <cmath>

#include "dimensions/dim_style.h"
#include "elements/geometry_helpers.h"

namespace dgn::dimstyle {

bool isViewPrecisionCode(OdUInt32 code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 128:
        case 129:
        case 130:
        case 132:
        case 136:
        case 144:
        case 160:
        case 192: return true;
        default: return code >= 64 && code <= 71;
    }
}

bool isAlternateFormatCode(OdUInt32 code) {
    switch (code) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 7:
        case 9:
        case 11: return true;
        default: return false;
    }
}

}  // namespace dgn::dimstyle

using namespace dgn::dimstyle;

namespace {

// A bit field of a word of the block.
struct Bits {
    OdUInt32 offset, bytes, shift, width;
};

OdUInt32 readBits(const CDGDimStyle* s, Bits b) { return s ? s->bits(b.offset, b.bytes, b.shift, b.width) : 0; }

template <class Accepts>
OdResult writeBits(CDGDimStyle* s, Bits b, OdUInt32 value, Accepts accepts) {
    if (!s || !accepts(value)) return eInvalidInput;
    s->putBits(b.offset, b.bytes, b.shift, b.width, value);
    return eOk;
}
OdResult writeFlag(CDGDimStyle* s, Bits b, OdUInt32 value) {
    return writeBits(s, b, value, [](OdUInt32 v) { return v <= 1; });
}
OdResult writeUpTo(CDGDimStyle* s, Bits b, OdUInt32 value, OdUInt32 most) {
    return writeBits(s, b, value, [most](OdUInt32 v) { return v <= most; });
}

template <class T>
T readField(const CDGDimStyle* s, OdUInt32 offset) {
    return s ? s->get<T>(offset) : T{};
}
template <class T>
OdResult writeField(CDGDimStyle* s, OdUInt32 offset, T value) {
    if (!s) return eInvalidInput;
    s->put<T>(offset, value);
    return eOk;
}

// Sets the flag; set to 1, it clears the other one.
OdResult writeExclusive(CDGDimStyle* s, Bits bit, Bits other, OdUInt32 value) {
    const OdResult rc = writeFlag(s, bit, value);
    if (rc == eOk && value == 1) s->putBits(other.offset, other.bytes, other.shift, 1, 0);
    return rc;
}

// What an unsupported setter gives: 3 for a value it would take, 5 otherwise.
OdResult unsupported(bool accepted) { return accepted ? eNotImplementedYet : eInvalidInput; }

constexpr Bits flagA(OdUInt32 bit) { return {kFlagsA, 4, bit, 1}; }
constexpr Bits flagB(OdUInt32 bit) { return {kFlagsB, 4, bit, 1}; }
constexpr Bits flagC(OdUInt32 bit) { return {kFlagsC, 4, bit, 1}; }
constexpr Bits flagE(OdUInt32 bit) { return {kFlagsE, 2, bit, 1}; }
constexpr Bits flagF(OdUInt32 bit) { return {kFlagsF, 4, bit, 1}; }

}  // namespace

// A flag, a plain field, a value with a top: the pair of a view over the style member `style_`.
#define DGN_VIEW_FLAG_DEFINE(C, N, B)                          \
    OdUInt32 C::get##N() const { return readBits(style_, B); } \
    OdResult C::set##N(OdUInt32 value) { return writeFlag(style_, B, value); }
#define DGN_VIEW_FIELD_DEFINE(C, T, N, O)                   \
    T C::get##N() const { return readField<T>(style_, O); } \
    OdResult C::set##N(T value) { return writeField<T>(style_, O, value); }
#define DGN_VIEW_UPTO_DEFINE(C, N, B, MOST)                    \
    OdUInt32 C::get##N() const { return readBits(style_, B); } \
    OdResult C::set##N(OdUInt32 value) { return writeUpTo(style_, B, value, MOST); }

// ---- dimension line ----

DGN_VIEW_FLAG_DEFINE(CDGDimLineImp, DimLineFlagC10, flagC(10))
DGN_VIEW_FLAG_DEFINE(CDGDimLineImp, DimLineFlagC23, flagC(23))
DGN_VIEW_FLAG_DEFINE(CDGDimLineImp, DimLineFlagC11, flagC(11))
DGN_VIEW_FLAG_DEFINE(CDGDimLineImp, DimLineFlagC28, flagC(28))
DGN_VIEW_FIELD_DEFINE(CDGDimLineImp, OdUInt32, DimLineStyle, 320)
DGN_VIEW_FIELD_DEFINE(CDGDimLineImp, OdUInt32, DimLineColor, 292)
DGN_VIEW_FIELD_DEFINE(CDGDimLineImp, OdUInt32, DimLineWeight, 296)
DGN_VIEW_FIELD_DEFINE(CDGDimLineImp, double, DimLineLength, 256)

OdResult CDGDimLineImp::getLevelEntryId(OdUInt32* out) const {
    if (!out) return eInvalidInput;
    *out = readField<OdUInt32>(style_, 44);
    return eOk;
}

// ---- text ----

OdResult CDGDimTextSettings::getTextFont(OdUInt32* out) const {
    if (!out) return eInvalidInput;
    *out = readField<OdUInt32>(style_, 308);
    return style_ ? eOk : eInvalidInput;
}

OdUInt32 CDGDimTextSettings::getTextMode() const { return readBits(style_, {kFlagsB, 4, 12, 2}); }
OdResult CDGDimTextSettings::setTextMode(OdUInt32 value) { return writeUpTo(style_, {kFlagsB, 4, 12, 2}, value, 3); }
// A stored 0 is the default 2, as it is without a style.
OdUInt32 CDGDimTextSettings::getTextModeA() const {
    const OdUInt32 v = style_ ? readBits(style_, {kFlagsA, 4, 5, 2}) : 0;
    return v == 0 ? 2 : v;
}
OdResult CDGDimTextSettings::setTextModeA(OdUInt32 value) {
    return writeBits(style_, {kFlagsA, 4, 5, 2}, value, [](OdUInt32 v) { return v >= 1 && v <= 3; });
}
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, double, TextValue1, 328)
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, double, TextValue2, 336)
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagC14, flagC(14))
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagC16, flagC(16))
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagF0, flagF(0))
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagC12, flagC(12))
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagC13, flagC(13))
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, double, TextLength1, 80)
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, double, TextLength2, 384)
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, OdUInt32, TextColor, 300)
DGN_VIEW_FIELD_DEFINE(CDGDimTextSettings, OdUInt32, TextWeight, 304)
OdUInt32 CDGDimTextSettings::getTextFlagC6() const { return readBits(style_, flagC(6)); }
OdResult CDGDimTextSettings::setTextFlagC6(OdUInt32 value) { return writeExclusive(style_, flagC(6), flagC(1), value); }
OdUInt32 CDGDimTextSettings::getTextFlagC1() const { return readBits(style_, flagC(1)); }
OdResult CDGDimTextSettings::setTextFlagC1(OdUInt32 value) { return writeExclusive(style_, flagC(1), flagC(6), value); }
DGN_VIEW_FLAG_DEFINE(CDGDimTextSettings, TextFlagC22, flagC(22))

// ---- extension lines ----

DGN_VIEW_FLAG_DEFINE(CDGDimExtSettings, ExtFlagF3, flagF(3))
DGN_VIEW_FLAG_DEFINE(CDGDimExtSettings, ExtFlagF1, flagF(1))
DGN_VIEW_FLAG_DEFINE(CDGDimExtSettings, ExtFlagF2, flagF(2))
DGN_VIEW_FIELD_DEFINE(CDGDimExtSettings, OdUInt32, ExtLineStyle, 400)
DGN_VIEW_FIELD_DEFINE(CDGDimExtSettings, OdUInt32, ExtLineColor, 408)
DGN_VIEW_FIELD_DEFINE(CDGDimExtSettings, OdUInt32, ExtLineWeight, 404)
DGN_VIEW_FIELD_DEFINE(CDGDimExtSettings, double, ExtValue1, 120)
DGN_VIEW_FIELD_DEFINE(CDGDimExtSettings, double, ExtValue2, 128)
DGN_VIEW_FLAG_DEFINE(CDGDimExtSettings, ExtFlagC0, flagC(0))

// ---- terminators ----

DGN_VIEW_FLAG_DEFINE(CDGDimTerminatorSettings, TerminatorFlagF7, flagF(7))
DGN_VIEW_FLAG_DEFINE(CDGDimTerminatorSettings, TerminatorFlagF5, flagF(5))
DGN_VIEW_FLAG_DEFINE(CDGDimTerminatorSettings, TerminatorFlagF6, flagF(6))
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, OdUInt32, TerminatorLineStyle, 412)
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, OdUInt32, TerminatorColor, 420)
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, OdUInt32, TerminatorWeight, 416)
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, double, TerminatorValue1, 368)
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, double, TerminatorValue2, 376)
DGN_VIEW_FIELD_DEFINE(CDGDimTerminatorSettings, double, TerminatorValue3, 144)
DGN_VIEW_UPTO_DEFINE(CDGDimTerminatorSettings, TerminatorModeC25, (Bits{kFlagsC, 4, 25, 2}), 3)
DGN_VIEW_UPTO_DEFINE(CDGDimTerminatorSettings, TerminatorModeC18, (Bits{kFlagsC, 4, 18, 2}), 2)

// ---- tolerance ----

DGN_VIEW_FLAG_DEFINE(CDGToleranceSettings, ToleranceFlagB11, flagB(11))
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, double, ToleranceLength1, 88)
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, double, ToleranceLength2, 96)
DGN_VIEW_FLAG_DEFINE(CDGToleranceSettings, ToleranceFlagB15, flagB(15))
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, double, ToleranceValue1, 112)
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, OdUInt16, CharCode3, 280)
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, OdUInt16, CharCode4, 282)
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, double, ToleranceValue2, 352)
DGN_VIEW_FIELD_DEFINE(CDGToleranceSettings, double, ToleranceValue3, 360)

// ---- units ----

DGN_VIEW_FLAG_DEFINE(CDGUnitsSettings, PrimaryUnitFlag15, (Bits{kPrimaryUnitFlags, 4, 15, 1}))
DGN_VIEW_FLAG_DEFINE(CDGUnitsSettings, UnitsFlagB9, flagB(9))
OdUInt32 CDGUnitsSettings::getUnsupportedUnitsFlag() const { return 0; }
OdResult CDGUnitsSettings::setUnsupportedUnitsFlag(OdUInt32 value) { return unsupported(style_ && value <= 1); }
DGN_VIEW_FLAG_DEFINE(CDGUnitsSettings, UnitsFlagB7, flagB(7))
OdUInt32 CDGUnitsSettings::getUnitsValueB27() const { return readBits(style_, {kFlagsB, 4, 27, 4}); }
OdResult CDGUnitsSettings::setUnitsValueB27(OdUInt32 value) {
    return writeBits(style_, {kFlagsB, 4, 27, 4}, value, isAlternateFormatCode);
}
OdUInt32 CDGUnitsSettings::getPrimaryPrecision() const { return readField<OdUInt8>(style_, 40); }
OdResult CDGUnitsSettings::setPrimaryPrecision(OdUInt32 value) {
    return writeBits(style_, {40, 4, 0, 8}, value, isViewPrecisionCode);
}
DGN_VIEW_UPTO_DEFINE(CDGUnitsSettings, PrimaryUnitValue4, (Bits{kPrimaryUnitFlags, 4, 4, 2}), 3)
double CDGUnitsSettings::getPrimaryUnitScale() const {
    return style_ ? style_->get<OdUInt32>(kPrimaryUnitScale) / kUnitScaleStep : 1.0;
}
OdResult CDGUnitsSettings::setPrimaryUnitScale(double value) {
    return dgn::dimstyle::storeUnitScale(style_, kPrimaryUnitScale, value);
}
OdUInt32 CDGUnitsSettings::getPrimaryUnitPrecision() const { return readBits(style_, {kPrimaryUnitFlags, 4, 16, 8}); }
OdResult CDGUnitsSettings::setPrimaryUnitPrecision(OdUInt32 value) {
    return writeBits(style_, {kPrimaryUnitFlags, 4, 16, 8}, value, isViewPrecisionCode);
}
OdUInt32 CDGUnitsSettings::getPrimaryUnitValue0() const { return readBits(style_, {kPrimaryUnitFlags, 4, 0, 4}); }
OdResult CDGUnitsSettings::setPrimaryUnitValue0(OdUInt32 value) {
    return writeBits(style_, {kPrimaryUnitFlags, 4, 0, 4}, value, isAlternateFormatCode);
}
double CDGUnitsSettings::getUnitsValue() const { return style_ ? style_->get<double>(136) : 1.0; }
OdResult CDGUnitsSettings::setUnitsValue(double value) {
    if (!style_ || !(value > 0)) return eInvalidInput;
    style_->put<double>(136, value);
    return eOk;
}
OdUInt32 CDGUnitsSettings::getSecondaryPrecision() const { return readField<OdUInt8>(style_, 41); }
OdResult CDGUnitsSettings::setSecondaryPrecision(OdUInt32 value) {
    return writeBits(style_, {40, 4, 8, 8}, value, isViewPrecisionCode);
}
OdUInt32 CDGUnitsSettings::getSecondaryUnitValue4() const { return 0; }
OdResult CDGUnitsSettings::setSecondaryUnitValue4(OdUInt32 value) { return unsupported(style_ && value <= 3); }
double CDGUnitsSettings::getSecondaryUnitScale() const { return 0.0; }
OdResult CDGUnitsSettings::setSecondaryUnitScale(double) { return unsupported(style_ != nullptr); }
OdUInt32 CDGUnitsSettings::getSecondaryUnitPrecision() const { return 0; }
OdResult CDGUnitsSettings::setSecondaryUnitPrecision(OdUInt32 value) {
    return unsupported(style_ && isViewPrecisionCode(value));
}
OdUInt32 CDGUnitsSettings::getSecondaryUnitValue0() const { return 0; }
OdResult CDGUnitsSettings::setSecondaryUnitValue0(OdUInt32 value) {
    return unsupported(style_ && isAlternateFormatCode(value));
}

// ---- unit format ----

DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagA7, flagA(7))
OdUInt32 CDGDimUnitFormatSettings::getUnitFormatFlagA7Clear() const {
    return style_ ? 1 - readBits(style_, flagA(7)) : 0;
}
OdResult CDGDimUnitFormatSettings::setUnitFormatFlagA7Clear(OdUInt32 value) {
    if (value > 1) return eInvalidInput;
    return writeFlag(style_, flagA(7), 1 - value);
}
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagE0, flagE(0))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagE1, flagE(1))
OdUInt32 CDGDimUnitFormatSettings::getAnglePrecision() const { return readBits(style_, {kFlagsD, 2, 8, 3}); }
OdResult CDGDimUnitFormatSettings::setAnglePrecision(OdUInt32 value) {
    return writeBits(style_, {kFlagsD, 2, 8, 3}, value, [](OdUInt32 v) { return v <= 7 && v != 5; });
}
DGN_VIEW_UPTO_DEFINE(CDGDimUnitFormatSettings, UnitFormatModeD, (Bits{kFlagsD, 2, 0, 2}), 3)
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagC5, flagC(5))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagF16, flagF(16))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagC3, flagC(3))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagC4, flagC(4))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagC30, flagC(30))
DGN_VIEW_FLAG_DEFINE(CDGDimUnitFormatSettings, UnitFormatFlagC31, flagC(31))

// ---- placement ----

DGN_VIEW_UPTO_DEFINE(CDGDimPlacementSettings, PlacementMode, (Bits{kFlagsA, 4, 0, 2}), 3)
OdUInt32 CDGDimPlacementSettings::getPlacementChoice() const {
    const OdUInt32 a = readBits(style_, flagA(2)), c = readBits(style_, flagC(2));
    return a && !c ? 2 : c && !a ? 1 : 0;
}
OdResult CDGDimPlacementSettings::setPlacementChoice(OdUInt32 value) {
    if (!style_ || value > 2) return eInvalidInput;
    style_->putBits(kFlagsA, 4, 2, 1, value == 2);
    style_->putBits(kFlagsC, 4, 2, 1, value == 1);
    return eOk;
}
DGN_VIEW_FLAG_DEFINE(CDGDimPlacementSettings, PlacementFlagC24, flagC(24))
DGN_VIEW_FLAG_DEFINE(CDGDimPlacementSettings, PlacementFlagC20, flagC(20))
DGN_VIEW_FLAG_DEFINE(CDGDimPlacementSettings, PlacementFlagC21, flagC(21))
DGN_VIEW_FIELD_DEFINE(CDGDimPlacementSettings, double, PlacementLength, 264)

// ---- leaders ----

DGN_VIEW_FLAG_DEFINE(CDGDimLeaderSettings, LeaderFlag11, (Bits{kLeaderFlags, 4, 11, 1}))
DGN_VIEW_UPTO_DEFINE(CDGDimLeaderSettings, LeaderValue9, (Bits{kLeaderFlags, 4, 9, 2}), 2)
DGN_VIEW_UPTO_DEFINE(CDGDimLeaderSettings, LeaderValue4, (Bits{kLeaderFlags, 4, 4, 2}), 2)
DGN_VIEW_UPTO_DEFINE(CDGDimLeaderSettings, LeaderValue0, (Bits{kLeaderFlags, 4, 0, 3}), 4)
DGN_VIEW_FLAG_DEFINE(CDGDimLeaderSettings, LeaderFlag8, (Bits{kLeaderFlags, 4, 8, 1}))

#undef DGN_VIEW_FLAG_DEFINE
#undef DGN_VIEW_FIELD_DEFINE
#undef DGN_VIEW_UPTO_DEFINE

// ---- one unit definition ----

namespace {
bool nearWhole(double v) { return v > 0 && std::isfinite(v) && std::fabs(v - std::round(v)) <= 1e-8; }
}  // namespace

OdResult CDGMeasureUnit::setBase(OdUInt32 base) {
    if (!unit_ || base > 2) return eInvalidInput;
    unit_->base = base;
    return eOk;
}

OdResult CDGMeasureUnit::setSystem(OdUInt32 system) {
    if (!unit_ || system > 2) return eInvalidInput;
    unit_->system = system;
    return eOk;
}

OdResult CDGMeasureUnit::setNumerator(double v) {
    if (!unit_ || !nearWhole(v)) return eInvalidInput;
    unit_->numerator = v;
    return eOk;
}

OdResult CDGMeasureUnit::setDenominator(double v) {
    if (!unit_ || !nearWhole(v)) return eInvalidInput;
    unit_->denominator = v;
    return eOk;
}

OdResult CDGMeasureUnit::getName(OdString* out) const {
    if (!unit_ || !out) return eInvalidInput;
    *out = unit_->name;
    return eOk;
}

OdResult CDGMeasureUnit::setName(const OdString& name) {
    if (!unit_) return eInvalidInput;
    unit_->name = name;
    return eOk;
}

OdResult CDGMeasureUnit::setStandardUnit(OdUInt32 unitNumber) {
    if (!unit_) return eInvalidInput;
    switch (unitNumber) {
        case 10:
        case 20:
        case 30:
        case 40:
        case 50:
        case 100:
        case 110:
        case 120:
        case 130:
        case 140:
        case 150:
        case 160: break;
        default: return eInvalidInput;
    }
    dgn::StandardUnitDefinition d;
    dgn::getStandardUnitDefinition(d, unitNumber);
    unit_->base = static_cast<OdUInt32>(d.base);
    unit_->system = static_cast<OdUInt32>(d.system);
    unit_->numerator = d.numerator;
    unit_->denominator = d.denominator;
    unit_->name = d.label;
    return eOk;
}

// ---- one symbol ----

OdUInt32 CDGDimSymbol::getKind() const {
    return style_ ? style_->bits(kSymbolKinds, 4, 4 * static_cast<OdUInt32>(index_), 2) : 0;
}

OdResult CDGDimSymbol::setKind(OdUInt32 kind) {
    if (!style_ || kind > 2 || (kind == 2 && !mayBeCell())) return eInvalidInput;
    // The upper two bits of the nibble stay.
    style_->putBits(kSymbolKinds, 4, 4 * static_cast<OdUInt32>(index_), 2, kind);
    return eOk;
}

OdUInt16 CDGDimSymbol::getChar() const { return style_ ? style_->get<OdUInt16>(symbolFieldsOf(index_).character) : 0; }

void CDGDimSymbol::setChar(OdUInt16 c) {
    if (style_) style_->put<OdUInt16>(symbolFieldsOf(index_).character, c);
}

OdResult CDGDimSymbol::getFont(OdInt32* out) const {
    if (!out) return eInvalidInput;
    const int font = symbolFieldsOf(index_).font;
    if (!style_ || font < 0) {
        *out = -1;
        return eNotImplementedYet;
    }
    *out = style_->get<OdInt32>(static_cast<OdUInt32>(font));
    return eOk;
}

OdString CDGDimSymbol::getCellName() const {
    if (!mayBeCell()) throw OdError(eIllegalEntityType);
    return style_ ? style_->getStringLinkage(symbolFieldsOf(index_).stringId) : OdString();
}

void CDGDimSymbol::setCellName(const OdString& name) {
    if (!mayBeCell()) throw OdError(eIllegalEntityType);
    if (style_) style_->setStringLinkage(symbolFieldsOf(index_).stringId, name);
}
