/*
 * Builds, lays out and draws the text of a dimension that shows one unit system, in four forms:
 * the value alone, the value with one plus-minus tolerance, the value with two stacked tolerances,
 * and two limits. buildText turns the dimension's flags, options and symbology into text parts and
 * keeps a copy of each finished part. layoutText starts from those copies, applies the alternate
 * format, has the parts laid out and sets the origins that drawText and the extents methods then
 * read, so the order is build, layout, draw. cachedOneUnitText keeps one laid-out text per segment
 * in the dimension's drawing cache and reuses it while value and scale stay the same.
 */
#include "dimensions/dim_text_one_unit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cadkit/path_policy.h"
#include "dimensions/dim_text_blocks.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"
#include "models/model_classes.h"

namespace dgn::dimtext {

// The flags are tested in order of precedence: the delimiter counts only when master and sub-units
// are both shown, and subUnitsOnly counts only when sub-units are shown at all. Sub-units with
// labels give 7 with the delimiter and 3 without it; with neither labels nor delimiter the answer
// is 0, the same code as for master units without labels.
OdInt32 unitsModeOf(bool showSubUnits, bool subUnitsOnly, bool labels, bool delimiter) {
    if (!showSubUnits) return labels ? 2 : 0;
    if (subUnitsOnly) return labels ? 11 : 9;
    if (labels) return delimiter ? 7 : 3;
    return delimiter ? 5 : 0;
}

// The result is joined directly to prefixes and suffixes, so an unlisted code gives an empty
// string and adds nothing. %%c is the control sequence drawing text uses for the diameter sign, so
// code 1 is three characters in the string but one sign in the picture.
OdString symbolText(OdUInt32 code) {
    switch (code) {
        case 1: return OdString(u"%%c");
        case 2: return OdString(u"R");
        case 3: return OdString(OdChar(0x25A1), 1);
        case 4: return OdString(u"SR");
        case 5: return OdString(u"S%%c");
        default: return OdString();
    }
}

namespace {

// A unit of the model (dgn::UnitDefinition) or of a units option (OdDgDimUnitDefinition) as the
// texts use it.
template <class Unit>
OdDgDimTextUnit textUnit(const Unit& u) {
    OdDgDimTextUnit out;
    out.base = static_cast<OdInt32>(u.base);
    out.system = static_cast<OdInt32>(u.system);
    out.numerator = u.numerator;
    out.denominator = u.denominator;
    out.label = u.name;
    return out;
}

}  // namespace

// Expresses the units to show relative to the model's master unit, because the measured values are
// in that unit. With a model master of 1000/1 and an option master of 10000/254, k is 0.001, the
// option's numerator becomes 10, and unitRatio is 254/10 = 25.4.
EffectiveUnits effectiveUnits(const OdDgDimension* dimension, bool secondary) {
    OdDgDimTextUnit modelMaster, modelSub;
    // Without an owning model both units stay as OdDgDimTextUnit constructs them, and the rest of
    // the function works on those.
    if (OdDgModelPtr model = owningModel(dimension)) {
        modelMaster = textUnit(model->getMasterUnit());
        modelSub = textUnit(model->getSubUnit());
    }
    EffectiveUnits out;
    // An option that is absent or of another class makes the dynamic_cast give null, which leads
    // to the model's own units below. `option` has to stay in scope as long as `units` is used,
    // since `units` only points into the object it holds.
    const OdDgDimOptionPtr option = dimension->getOption(secondary ? 10 : 9);
    // The static_cast to the common base gives both arms of the conditional one type; pointers to
    // two different derived classes would not convert to each other.
    const OdDgDimOptionUnits* units =
        secondary
            ? static_cast<const OdDgDimOptionUnits*>(dynamic_cast<const OdDgDimOptionSecondaryUnits*>(option.get()))
            : dynamic_cast<const OdDgDimOptionPrimaryUnits*>(option.get());
    if (units) {
        // Taken from the model before the option's units are looked at, so the same k serves
        // whether the option's units or the fallback are used.
        const double k = modelMaster.denominator / safeDivisor(modelMaster.numerator);
        out.master = textUnit(units->getMasterUnit());
        out.sub = textUnit(units->getSubUnit());
        // A factor stored as no number reads as 0, and a unit of factor 0 would show every
        // length as 0: a unit system with such a unit is the model's master and sub-units (both,
        // so that its two parts stay of one system), and the drawing says so.
        const auto usable = [](const OdDgDimTextUnit& u) {
            // A zero denominator may be divided by here because floating-point division gives
            // infinity or NaN, and the line below rejects it. An infinite denominator gives a
            // ratio of 0 and is rejected as well.
            const double ratio = u.numerator / u.denominator;
            return u.denominator != 0 && std::isfinite(ratio) && ratio != 0;
        };
        if (!usable(out.master) || !usable(out.sub)) {
            out.master = modelMaster;
            out.sub = modelSub;
            cadkit::warning(OdString(u"DGN dimension h=0x") + dimension->elementId().getHandle().ascii() +
                            OdString(secondary ? u": its secondary" : u": its primary") +
                            OdString(u" units have a factor of 0 or no number; the model's units are shown instead"));
        }
        // This also runs after the fallback to the model's units: a model master of 1000/1 with k
        // = 0.001 becomes 1/1, so unitRatio comes out as 1, just as in the branch without an
        // option.
        out.master.numerator *= k;
        out.sub.numerator *= k;
    } else {
        out.master = modelMaster;
        // The model's master unit measured against itself is 1/1. The sub-unit is divided by the
        // master term by term: a master of 1000/1 and a sub-unit of 10000/1 give a sub-unit of
        // 10/1.
        out.master.numerator = out.master.denominator = 1.0;
        out.sub = modelSub;
        out.sub.numerator = modelSub.numerator / safeDivisor(modelMaster.numerator);
        out.sub.denominator = modelSub.denominator / safeDivisor(modelMaster.denominator);
    }
    // The factor from the shown master unit to the unit of the measured values. Stored tolerances
    // and the alternate format's threshold are multiplied by it before they are compared with a
    // value or added to one.
    out.unitRatio = out.master.denominator / safeDivisor(out.master.numerator);
    // With a ratio that is no number, every tolerance and threshold would become unusable too; 1.0
    // keeps them as stored.
    if (!std::isfinite(out.unitRatio)) out.unitRatio = 1.0;
    return out;
}

// Fills a part's format, font, sizes and units, but not its prefix, suffix or pattern. It
// overwrites whatever the part held, so a caller that wants other signs, accuracy or sizes has to
// set them after this call.
void valueSettings(OdDgDimTextPart& part, const OdDgDimension* d, const OdDgDimValueFormat& format,
                   const OdDgDimTextSymbology& symbology, const EffectiveUnits& units, bool secondary) {
    // The settings both unit systems share.
    part.showSign = false;
    part.sign = 1;
    part.decimalComma = format.decimalComma();
    part.underline = d->getFlagBit18();
    // Mode 0 means no separator, and flag bit 27 then has no effect; with the separator on, the
    // bit chooses between modes 2 and 1.
    part.thousandsMode = !format.useThousandsSeparator() ? 0 : d->getFlagBit27() ? 2 : 1;
    // The stored flag is negative, so a set bit turns the stacked fraction off. The blank before
    // the label below is stored the same way, which is why both are inverted.
    part.fractionAsStack = !d->getFlagBit20();
    part.stackType = static_cast<OdInt32>(symbology.stackedFractionType());
    part.stackAlignment = static_cast<OdInt32>(symbology.stackedFractionAlignment());
    part.stackScale = d->getTextPartScale();
    part.blankBeforeLabel = !format.noBlankBeforeLabel();
    part.fontNumber = symbology.fontNumber;
    part.textHeight = symbology.height;
    part.textWidth = symbology.width;
    part.masterUnit = units.master;
    part.subUnit = units.sub;
    // Each unit system's own.
    if (!secondary) {
        // Accuracy, keepDenominator, unitsMode and the two zero flags set here are the normal
        // format; OdDgDimAltFormatRule::applyTo can replace exactly these five at layout. The
        // leading and trailing zero settings stay as they are in both formats.
        part.accuracy = static_cast<OdInt32>(format.primaryAccuracy());
        part.keepDenominator = d->getPrimaryInfoLinkageFlag();
        part.leadingZero = d->getFlagBit3();
        part.trailingZeros = d->getFlagBit4();
        part.showZeroMaster = format.showPrimaryZeroMasterUnits();
        // The zero flag of the master unit is stored as "show" and that of the sub-unit as "hide",
        // hence the negation on this one only.
        part.showZeroSub = !format.hidePrimaryZeroSubUnits();
        part.unitsMode = unitsModeOf(format.showPrimarySubUnits(), symbology.primarySubUnitsOnly(),
                                     format.showPrimaryLabels(), format.showPrimaryDelimiter());
        return;
    }
    part.accuracy = static_cast<OdInt32>(format.secondaryAccuracy());
    part.keepDenominator = d->getSecondaryInfoLinkageFlag();
    part.leadingZero = d->getFlagBit23();
    part.trailingZeros = d->getFlagBit24();
    part.showZeroMaster = format.showSecondaryZeroMasterUnits();
    part.showZeroSub = !format.hideSecondaryZeroSubUnits();
    part.unitsMode = unitsModeOf(format.showSecondarySubUnits(), symbology.secondarySubUnitsOnly(),
                                 format.showSecondaryLabels(), format.showSecondaryDelimiter());
}

// Copies the option into plain numbers, so the rule can be kept in the text without holding on to
// the option. Without an option the rule is returned as constructed; `present`, which passes()
// asks first, is set only when there is one. keepDenominator is a parameter because it comes from
// the dimension's linkage and not from the option.
OdDgDimAltFormatRule altFormatRule(const OdDgDimOptionAltFormat* option, bool keepDenominator) {
    OdDgDimAltFormatRule rule;
    if (!option) return rule;
    rule.present = true;
    rule.accuracy = option->getPrecision();
    rule.keepDenominator = keepDenominator ? 1 : 0;
    rule.showZeroMaster = option->getFlag(13) ? 1 : 0;
    rule.showZeroSub = option->getFlag15Clear() ? 1 : 0;
    rule.comparison = static_cast<OdInt32>(option->getTwoBitValue());
    rule.threshold = option->getThreshold();
    rule.unitsMode = static_cast<OdInt32>(option->getFormatCode());
    return rule;
}

}  // namespace dgn::dimtext

// ---- the alternate format ----

bool OdDgDimAltFormatRule::passes(double w, double unitRatio) const {
    // The threshold is stored in the shown master unit and w is in the unit of the measured
    // values, so the threshold is converted first: 2 with a unitRatio of 25.4 is compared as 50.8.
    // A w of 60 passes comparisons 0 and 2; a w equal to the converted threshold passes only 2 and
    // 3. An unknown comparison code never passes, and neither does a w that is NaN.
    if (!present) return false;
    const double t = threshold * unitRatio;
    switch (comparison) {
        case 0: return w > t;
        case 1: return w < t;
        case 2: return w >= t;
        case 3: return w <= t;
        default: return false;
    }
}

// Overwrites the normal settings in the part and keeps no record of them, so the part has to be
// restored from its built copy before the rule is tried with another value.
void OdDgDimAltFormatRule::applyTo(OdDgDimTextPart& part, double w, double unitRatio) const {
    if (!passes(w, unitRatio)) return;
    part.accuracy = accuracy;
    part.keepDenominator = keepDenominator != 0;
    part.unitsMode = unitsMode;
    part.showZeroMaster = showZeroMaster != 0;
    part.showZeroSub = showZeroSub != 0;
}

namespace {

using dgn::dimtext::addBox;
using dgn::dimtext::addPart;
using dgn::dimtext::boxMax;
using dgn::dimtext::charString;
using dgn::dimtext::drawFrame;
using dgn::dimtext::drawSingle;
using dgn::dimtext::emptyPart;
using dgn::dimtext::giveStyle;
using dgn::dimtext::kTiny;
using dgn::dimtext::option;
using dgn::dimtext::placesFinite;
using dgn::dimtext::pointPattern;
using dgn::dimtext::safeDivisor;
using dgn::dimtext::scaledValue;
using dgn::dimtext::TextFrame;
using dgn::dimtext::warnTextLeftOut;

// What buildText reads from the dimension, in the order the classes take it.
struct Settings {
    OdSmartPtr<OdDgDimOptionTolerance> tolerance;
    OdSmartPtr<OdDgDimOptionPrefixSuffix> prefixSuffix;
    OdSmartPtr<OdDgDimOptionPrimaryAltFormat> alternate;
    OdDgDimTextSymbology symbology;
    OdDgDimValueFormat format;
    double valueScale = 1.0;
    dgn::dimtext::EffectiveUnits units;
    // Characters and symbols are kept apart because the classes place them differently: a part can
    // carry both in its own prefix or suffix, while the stacked and limit texts draw a symbol as a
    // separate string.
    OdString prefixChar, suffixChar, prefixSymbol, suffixSymbol;
    OdDgTextStyleTableRecordPtr textStyle;
};

// The common build steps up to the value parts' settings; the text style comes last. The text's
// value scale and unit ratio are taken from them.
template <class Text>
Settings readSettings(Text& text, const OdDgDimension* dimension, const EDimension* implementation,
                      bool withTolerance) {
    dgn::dimtext::readSegmentTextRotation(text, dimension);
    // Without an implementation there is no text arc, and the two symbols below stay empty.
    text.setTextArc(implementation && implementation->showTextArc());
    Settings s;
    // When the caller asks for no tolerance the pointer stays null, and the code that uses it
    // treats that like a dimension without the option.
    if (withTolerance) s.tolerance = option<OdDgDimOptionTolerance>(dimension, 1);
    s.prefixSuffix = option<OdDgDimOptionPrefixSuffix>(dimension, 8);
    s.alternate = option<OdDgDimOptionPrimaryAltFormat>(dimension, 13);
    // Cleared before reading, so that a field getTextSymbology leaves alone holds the cleared
    // value and not leftover memory.
    OdDgDimTextSymbology::clear(s.symbology);
    dimension->getTextSymbology(s.symbology);
    s.format = OdDgDimValueFormat();
    dimension->getValueFormat(s.format);
    s.valueScale = dimension->getValueScale();
    s.units = dgn::dimtext::effectiveUnits(dimension);
    if (s.prefixSuffix) {
        s.prefixChar = charString(s.prefixSuffix->getMainPrefix());
        s.suffixChar = charString(s.prefixSuffix->getMainSuffix());
    }
    if (implementation) {
        s.prefixSymbol = dgn::dimtext::symbolText(implementation->getPrefixSymbolCode());
        s.suffixSymbol = dgn::dimtext::symbolText(implementation->getSuffixSymbolCode());
    }
    s.textStyle = dgn::dimtext::dimensionTextStyle(dimension);
    // layoutText gets no Settings, so the two factors it needs are stored in the text itself.
    text.valueScale = s.valueScale;
    text.unitRatio = s.units.unitRatio;
    return s;
}

// A tolerance part: a value part with the tolerance accuracy, its own keep-the-denominator flag,
// no zero parts, and the tolerance option's font and sizes.
void tolerancePartSettings(OdDgDimTextPart& part, const OdDgDimension* dimension, const Settings& s) {
    // Has to come first: the lines below replace the accuracy, denominator, zero flags, font and
    // sizes that this call sets from the value's format.
    dgn::dimtext::valueSettings(part, dimension, s.format, s.symbology, s.units);
    // Starts from the primary accuracy; only when getAccuracyOverride answers true is the number
    // taken over, otherwise the part keeps the accuracy valueSettings gave it.
    OdUInt32 accuracy = s.format.primaryAccuracy();
    if (dimension->getAccuracyOverride(accuracy)) part.accuracy = static_cast<OdInt32>(accuracy);
    part.keepDenominator = dimension->getInfoLinkageFlag();
    // Holds for the normal format only: when the tolerance itself passes the alternate rule,
    // applyTo replaces both flags with those of the rule.
    part.showZeroMaster = part.showZeroSub = false;
    if (s.tolerance) {
        // Font 0 leaves the symbology's font in place, while the sizes below come from the option
        // whenever there is one.
        if (s.tolerance->getFont() != 0) part.fontNumber = static_cast<OdUInt32>(s.tolerance->getFont());
        part.textHeight = s.tolerance->getTextHeight();
        part.textWidth = s.tolerance->getTextWidth();
    }
}

OdDgDimAltFormatRule alternateRule(const OdDgDimension* dimension, const Settings& s) {
    return dgn::dimtext::altFormatRule(s.alternate.get(), dimension->getAltInfoLinkageFlag());
}

// A value, scale or ratio that is no number leaves the text empty: one warning, nothing drawn.
bool usableValue(const OdDgDimension* dimension, double v) {
    if (dgn::dimtext::usableNumber(v)) return true;
    warnTextLeftOut(dimension, u"its value cannot be shown");
    return false;
}

// A part of a text at one layout: the part, the copy buildText left, the value its alternate
// format is tested with, the value it shows, and the point texts its pattern is taken from, the
// first it has (-1: none).
struct Slot {
    OdDgDimTextPart* part;
    const OdDgDimTextPart* built;
    // The two differ only for the lower stacked tolerance, which is tested as stored and shown
    // negated; elsewhere the same number is given twice.
    double tested, shown;
    int text, otherText;
};

// The common layout steps of the four classes: the parts restored from their built copies; then,
// with every tested value and every one of `sizes` a usable number, the alternate rule, the
// pattern and the layout of each part. Otherwise every part is left empty (one warning) and the
// answer is false.
bool layoutParts(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, OdUInt32 segmentIndex,
                 const OdDgDimAltFormatRule& rule, double unitRatio, bool alone, std::initializer_list<Slot> slots,
                 std::initializer_list<double> sizes = {}) {
    // The alternate format changes a part in place, and one text can be laid out for several
    // values. Without this restore, a segment of 60 that passed a threshold of 50 would leave its
    // format on a following segment of 40.
    for (const Slot& s : slots) *s.part = *s.built;
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    bool usable = true;
    // The && skips further tests after the first failure, which is what limits the output to one
    // warning however many values are bad.
    for (const Slot& s : slots) usable = usable && usableValue(dimension, s.tested);
    // Callers pass their sizes added up: an infinite or NaN size makes the sum unusable as well,
    // so one test covers them all.
    for (double size : sizes) usable = usable && usableValue(dimension, size);
    if (!usable) {
        // Every part is emptied, also those whose own value was good, so that a tolerance is not
        // drawn without its value or the other way round.
        for (const Slot& s : slots) emptyPart(*s.part);
        return false;
    }
    // Each part is tested with its own value, so they can end up in different formats: with
    // comparison 0 and a converted threshold of 50, a value of 60 takes the alternate format while
    // its tolerance of 0.5 keeps the normal one. This has to be done before layout(), which
    // formats with the settings the part then has.
    for (const Slot& s : slots) rule.applyTo(*s.part, s.tested, unitRatio);
    for (const Slot& s : slots)
        s.part->pattern = s.otherText < 0 ? pointPattern(point, {s.text}) : pointPattern(point, {s.text, s.otherText});
    for (const Slot& s : slots) s.part->layout(dimension, drawContext, s.shown, alone);
    return true;
}

// The far corner of the value alone at its origin, with what `more` adds to its box: the size
// the tolerance classes give with valueOnly.
template <class More>
OdGePoint3d valueFarCorner(const OdGePoint3d& origin, const OdDgDimTextPart& part, More more) {
    // Begins as an empty box, so the result depends only on what is added. The far corner is a
    // position measured from the text's origin, not a difference of corners, so a value that was
    // lifted counts its lift as height.
    OdGeExtents3d e;
    addPart(e, origin, part);
    more(e);
    return e.maxPoint();
}

}  // namespace

// ---- the value alone ----

OdDgDimSimpleOneUnitTextImpl::~OdDgDimSimpleOneUnitTextImpl() = default;

void OdDgDimSimpleOneUnitTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    Settings s = readSettings(*this, dimension, implementation, false);
    dgn::dimtext::valueSettings(valuePart, dimension, s.format, s.symbology, s.units);
    // The symbols stand outermost on both sides and the characters next to the number. With symbol
    // code 2 and the prefix character "(" the text begins "R(".
    valuePart.prefix = s.prefixSymbol + s.prefixChar;
    valuePart.suffix = s.suffixChar + s.suffixSymbol;
    altRule = alternateRule(dimension, s);
    giveStyle(s.textStyle, {&valuePart});
    // Copied last, so that the copy layoutText restores already has the affixes and the text
    // style.
    builtValue_ = valuePart;
}

void OdDgDimSimpleOneUnitTextImpl::clearPrefixSuffix() {
    // Both the working part and the built copy have to be cleared: layoutParts overwrites the part
    // with the copy, and the affixes would return at the next layout.
    valuePart.prefix = valuePart.suffix = OdString();
    builtValue_.prefix = builtValue_.suffix = OdString();
}

bool OdDgDimSimpleOneUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                              OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                              double scale) {
    const double v = scaledValue(value, scale, valueScale);
    // The result of layoutParts is not passed on: with an unusable value the part has been
    // emptied, and the layout still counts as done.
    layoutParts(dimension, drawContext, segmentIndex, altRule, unitRatio, true,
                {{&valuePart, &builtValue_, v, v, 0, -1}});
    return true;
}

bool OdDgDimSimpleOneUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                            const OdGePoint3d& origin, const OdGeVector3d& direction,
                                            const OdGeVector3d& normal) {
    TextFrame f;
    if (!drawFrame(*this, dimension, origin, direction, normal, f)) return true;
    // The single part sits at the origin of the text, so the frame's origin is used directly; the
    // other classes convert each part's own origin with f.at.
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f,
                             [&] { valuePart.draw(dimension, drawContext, f.origin, f.x, f.normal); });
    return true;
}

OdGeExtents3d& OdDgDimSimpleOneUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = valuePart.getExtents();
    return extents;
}

// ---- the value and one plus-minus tolerance ----

OdDgDimEqualToleranceOneUnitTextImpl::~OdDgDimEqualToleranceOneUnitTextImpl() = default;

void OdDgDimEqualToleranceOneUnitTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    Settings s = readSettings(*this, dimension, implementation, true);
    dgn::dimtext::valueSettings(valuePart, dimension, s.format, s.symbology, s.units);
    valuePart.prefix = s.prefixSymbol + s.prefixChar;
    // Only the suffix character follows the value. The suffix symbol is joined to the tolerance
    // part, because it has to close the whole text and not stand between value and tolerance.
    valuePart.suffix = s.suffixChar;
    // Only the upper value is read, since one number serves both directions. Without the option,
    // tolerance and gap keep the values they already had.
    if (s.tolerance) {
        tolerance = s.tolerance->getUpperValue();
        horizontalGap = s.tolerance->getFirstSpacing();
    }
    tolerancePartSettings(tolerancePart, dimension, s);
    tolerancePart.prefix = dgn::dimtext::plusMinusPrefix(s.tolerance.get());
    tolerancePart.suffix = dgn::dimtext::toleranceSuffixChar(s.tolerance.get()) + s.suffixSymbol;
    altRule = alternateRule(dimension, s);
    giveStyle(s.textStyle, {&valuePart, &tolerancePart});
    builtValue_ = valuePart;
    builtTolerance_ = tolerancePart;
}

bool OdDgDimEqualToleranceOneUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                      OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                      double scale) {
    // Reset before anything can fail, so that a layout given up halfway does not leave origins
    // from an earlier value.
    valueOrigin = toleranceOrigin = OdGePoint3d(0, 0, 0);
    const double v = scaledValue(value, scale, valueScale);
    // The tolerance is converted by the unit ratio only; the value scale and the `scale` argument
    // act on the value alone. A stored 0.1 with a ratio of 25.4 gives 2.54.
    const double t = unitRatio * tolerance;
    if (!layoutParts(dimension, drawContext, segmentIndex, altRule, unitRatio, false,
                     {{&valuePart, &builtValue_, v, v, 0, -1}, {&tolerancePart, &builtTolerance_, t, t, 1, 2}}))
        return true;
    // The two parts centred on each other across the text.
    const OdGePoint3d vm = boxMax(valuePart), tm = boxMax(tolerancePart);
    // The lower of the two parts is raised by half the difference in height. A value 10 wide and 4
    // high with a tolerance 2 high and a gap of 1 puts the value at (0, 0) and the tolerance at
    // (11, 1).
    const double H = std::max(vm.y, tm.y);
    valueOrigin = OdGePoint3d(0, (H - vm.y) / 2, 0);
    toleranceOrigin = OdGePoint3d(vm.x + horizontalGap, (H - tm.y) / 2, 0);
    return true;
}

bool OdDgDimEqualToleranceOneUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                    const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                    const OdGeVector3d& normal) {
    TextFrame f;
    if (!drawFrame(*this, dimension, origin, direction, normal, f)) return true;
    // horizontalGap is not among the numbers layoutParts tests, so an origin computed from a bad
    // gap is caught here, before any part is drawn.
    if (!placesFinite(dimension, {valueOrigin, toleranceOrigin})) return true;
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        valuePart.draw(dimension, drawContext, f.at(valueOrigin), f.x, f.normal);
        tolerancePart.draw(dimension, drawContext, f.at(toleranceOrigin), f.x, f.normal);
    });
    return true;
}

OdGeExtents3d& OdDgDimEqualToleranceOneUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    // The caller's box is replaced, not extended; whatever it held before is dropped.
    extents = OdGeExtents3d();
    addPart(extents, valueOrigin, valuePart);
    addPart(extents, toleranceOrigin, tolerancePart);
    return extents;
}

// With valueOnly the tolerance is left out and the width is the x of the value's far corner;
// otherwise the base class measures the whole text.
double OdDgDimEqualToleranceOneUnitTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return valueFarCorner(valueOrigin, valuePart, [](OdGeExtents3d&) {}).x;
}

double OdDgDimEqualToleranceOneUnitTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return valueFarCorner(valueOrigin, valuePart, [](OdGeExtents3d&) {}).y;
}

// ---- the value and a stack of two tolerances ----

OdDgDimStackToleranceOneUnitTextImpl::~OdDgDimStackToleranceOneUnitTextImpl() = default;

void OdDgDimStackToleranceOneUnitTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    Settings s = readSettings(*this, dimension, implementation, true);
    dgn::dimtext::valueSettings(valuePart, dimension, s.format, s.symbology, s.units);
    valuePart.prefix = s.prefixSymbol + s.prefixChar;
    valuePart.suffix = s.suffixChar;
    const OdDgDimOptionTolerance* tol = s.tolerance.get();
    // Has to precede the sign settings below, which depend on the tolerance values read here.
    dgn::dimtext::readStackedTolerance(*this, tol);
    suffixSymbol = s.suffixSymbol;
    tolerancePartSettings(upperPart, dimension, s);
    tolerancePartSettings(lowerPart, dimension, s);
    // A missing option reads as false: a zero tolerance then shows no sign.
    const bool signOfZero = tol && tol->getTreatZeroAsValue();
    // Set after tolerancePartSettings, because valueSettings inside it switches showSign off. An
    // upper tolerance of 0.05 gets its sign; one of 0 gets it only when the option treats zero as
    // a value.
    upperPart.showSign = std::fabs(upperTolerance) > kTiny || signOfZero;
    upperPart.sign = 1;
    lowerPart.showSign = std::fabs(lowerTolerance) > kTiny || signOfZero;
    lowerPart.sign = -1;
    toleranceHeight = tol ? tol->getTextHeight() : s.symbology.height;
    // Character width per unit of height, used to size characters drawn at other heights in the
    // same proportion: width 3 and height 2 give 1.5.
    widthFactor = s.symbology.width / safeDivisor(s.symbology.height);
    textHeight = s.symbology.height;
    // The option's font 0 means it names none: the characters take the symbology's, as the
    // tolerance parts do.
    stringFont_ = tol && tol->getFont() != 0 ? static_cast<OdUInt32>(tol->getFont()) : s.symbology.fontNumber;
    // The suffix symbol belongs to the dimension as a whole, so it keeps the symbology's font and
    // width even when the tolerance option names a font for its own characters.
    symbologyFont_ = s.symbology.fontNumber;
    symbologyWidth_ = s.symbology.width;
    underline_ = dimension->getFlagBit18();
    altRule = alternateRule(dimension, s);
    textStyle = s.textStyle;
    giveStyle(s.textStyle, {&valuePart, &upperPart, &lowerPart});
    builtValue_ = valuePart;
    builtUpper_ = upperPart;
    builtLower_ = lowerPart;
}

bool OdDgDimStackToleranceOneUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                      OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                      double scale) {
    valueOrigin = prefixOrigin = upperOrigin = lowerOrigin = suffixOrigin = suffixSymbolOrigin = OdGePoint3d(0, 0, 0);
    const double v = scaledValue(value, scale, valueScale);
    const double u = unitRatio * upperTolerance, l = unitRatio * lowerTolerance;
    // The lower tolerance is tested as stored and shown below zero.
    if (!layoutParts(dimension, drawContext, segmentIndex, altRule, unitRatio, false,
                     {{&valuePart, &builtValue_, v, v, 0, -1},
                      {&upperPart, &builtUpper_, u, u, 1, -1},
                      {&lowerPart, &builtLower_, l, -l, 2, -1}},
                     {toleranceHeight + verticalGap + widthFactor}))
        return true;

    // The height of the whole stack, which is also the height at which the tolerance's prefix and
    // suffix characters are drawn. With toleranceHeight 1, a gap of 0.5 and a widthFactor of 1.5,
    // c is 2.5 and each character takes 3.75 in width; an empty one takes none.
    const double c = 2 * toleranceHeight + verticalGap;
    const double p = tolerancePrefix.isEmpty() ? 0.0 : c * widthFactor;
    const double q = toleranceSuffix.isEmpty() ? 0.0 : c * widthFactor;
    const OdGePoint3d vm = boxMax(valuePart);
    const double W = std::max(boxMax(upperPart).x, boxMax(lowerPart).x);
    // R is half the height of the value and V half the height of the stack, so V equals c / 2.
    // Comparing them tells which of the two has to be raised to bring their middles together.
    const double R = vm.y / 2;
    const double V = verticalGap / 2 + toleranceHeight;
    OdDgDimTextSymbology symbology;
    OdDgDimTextSymbology::clear(symbology);
    dimension->getTextSymbology(symbology);
    const double h0 = symbology.height;

    // The x positions run from left to right, each starting where the previous piece ends. With a
    // value 10 wide, a gap of 1, p = 3.75 and W = 4, the prefix is at 11, both tolerances at 14.75
    // and the suffix at 18.75.
    const double prefixX = vm.x + horizontalGap;
    const double upperX = prefixX + p;
    const double suffixX = upperX + W;
    const double symbolX = suffixX + q;
    // With the two equal the lift would be 0, so the other branch serves that case.
    if (V > R) {
        // The stack is taller than the value: the value is lifted to meet the stack's middle.
        valueOrigin = OdGePoint3d(0, V - R, 0);
        // The stack now stands on the baseline: with toleranceHeight 1 and a gap of 0.5 the lower
        // tolerance is at y = 0 and the upper at 1.5. The suffix symbol, of height h0, is centred
        // on the stack's middle V.
        prefixOrigin = OdGePoint3d(prefixX, 0, 0);
        upperOrigin = OdGePoint3d(upperX, toleranceHeight + verticalGap, 0);
        lowerOrigin = OdGePoint3d(upperX, 0, 0);
        suffixOrigin = OdGePoint3d(suffixX, 0, 0);
        suffixSymbolOrigin = OdGePoint3d(symbolX, V - h0 / 2, 0);
    } else {
        // The value stays on the baseline and the stack is raised. For a value 4 high, h0 = 4,
        // toleranceHeight 1 and a gap of 0.5, the characters and the lower tolerance are at 0.75
        // and the upper at 2.25. The tolerances are centred on h0 / 2 and the characters on R,
        // which agree when the value's box is as high as the symbology's text.
        valueOrigin = OdGePoint3d(0, 0, 0);
        prefixOrigin = OdGePoint3d(prefixX, R - V, 0);
        upperOrigin = OdGePoint3d(upperX, h0 / 2 + verticalGap / 2, 0);
        lowerOrigin = OdGePoint3d(upperX, h0 / 2 - verticalGap / 2 - toleranceHeight, 0);
        suffixOrigin = OdGePoint3d(suffixX, R - V, 0);
        suffixSymbolOrigin = OdGePoint3d(symbolX, 0, 0);
    }
    return true;
}

bool OdDgDimStackToleranceOneUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                    const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                    const OdGeVector3d& normal) {
    TextFrame f;
    if (!drawFrame(*this, dimension, origin, direction, normal, f)) return true;
    if (!placesFinite(dimension,
                      {valueOrigin, prefixOrigin, upperOrigin, lowerOrigin, suffixOrigin, suffixSymbolOrigin}))
        return true;
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        valuePart.draw(dimension, drawContext, f.at(valueOrigin), f.x, f.normal);
        upperPart.draw(dimension, drawContext, f.at(upperOrigin), f.x, f.normal);
        lowerPart.draw(dimension, drawContext, f.at(lowerOrigin), f.x, f.normal);
        // The same height layoutText and getExtents compute; a change to one has to be made in all
        // three, or the characters no longer fit the room kept for them.
        const double c = 2 * toleranceHeight + verticalGap;
        drawSingle(dimension, drawContext, f, prefixOrigin, tolerancePrefix, stringFont_, c, c * widthFactor, textStyle,
                   underline_);
        drawSingle(dimension, drawContext, f, suffixOrigin, toleranceSuffix, stringFont_, c, c * widthFactor, textStyle,
                   underline_);
        // Drawn at the normal text height with the symbology's font and width, unlike the two
        // tolerance characters, which span the whole stack.
        drawSingle(dimension, drawContext, f, suffixSymbolOrigin, suffixSymbol, symbologyFont_, textHeight,
                   symbologyWidth_, textStyle, underline_);
    });
    return true;
}

// Shared by the full extents and the value-only sizes. textHeight * widthFactor gives back the
// symbology's character width, so two characters at height 2 and factor 1.5 are 6 wide.
void OdDgDimStackToleranceOneUnitTextImpl::addSuffixSymbol(OdGeExtents3d& extents) const {
    if (suffixSymbol.isEmpty()) return;
    addBox(extents, suffixSymbolOrigin, dgn::dimtext::countTextChars(suffixSymbol) * textHeight * widthFactor,
           textHeight);
}

OdGeExtents3d& OdDgDimStackToleranceOneUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addPart(extents, valueOrigin, valuePart);
    addPart(extents, upperOrigin, upperPart);
    addPart(extents, lowerOrigin, lowerPart);
    const double c = 2 * toleranceHeight + verticalGap;
    // An empty string still has an origin, and a box of full character width there would widen the
    // extents where layoutText kept no room.
    if (!tolerancePrefix.isEmpty()) addBox(extents, prefixOrigin, c * widthFactor, c);
    if (!toleranceSuffix.isEmpty()) addBox(extents, suffixOrigin, c * widthFactor, c);
    addSuffixSymbol(extents);
    return extents;
}

// The suffix symbol stands behind the stack, so when there is one, the value-only width reaches to
// the end of the symbol and includes the space of the tolerances; without it, the width ends with
// the value.
double OdDgDimStackToleranceOneUnitTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return valueFarCorner(valueOrigin, valuePart, [this](OdGeExtents3d& e) { addSuffixSymbol(e); }).x;
}

double OdDgDimStackToleranceOneUnitTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return valueFarCorner(valueOrigin, valuePart, [this](OdGeExtents3d& e) { addSuffixSymbol(e); }).y;
}

// ---- the two limits ----

OdDgDimLimitToleranceOneUnitTextImpl::~OdDgDimLimitToleranceOneUnitTextImpl() = default;

void OdDgDimLimitToleranceOneUnitTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    Settings s = readSettings(*this, dimension, implementation, true);
    if (s.tolerance) {
        upperTolerance = s.tolerance->getUpperValue();
        lowerTolerance = s.tolerance->getLowerValue();
        verticalGap = s.tolerance->getSecondSpacing();
    }
    // Both limits are complete values, not deviations, so they take the value's accuracy and sizes
    // and not those of tolerancePartSettings.
    dgn::dimtext::valueSettings(upperPart, dimension, s.format, s.symbology, s.units);
    dgn::dimtext::valueSettings(lowerPart, dimension, s.format, s.symbology, s.units);
    // One symbol serves both limits, so it is kept out of the parts' prefixes and suffixes, where
    // it would appear on each line.
    prefixSymbol = s.prefixSymbol;
    suffixSymbol = s.suffixSymbol;
    textHeight = s.symbology.height;
    textWidth = s.symbology.width;
    symbologyFont_ = s.symbology.fontNumber;
    underline_ = dimension->getFlagBit18();
    altRule = alternateRule(dimension, s);
    textStyle = s.textStyle;
    giveStyle(s.textStyle, {&upperPart, &lowerPart});
    builtUpper_ = upperPart;
    builtLower_ = lowerPart;
}

bool OdDgDimLimitToleranceOneUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                      OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                      double scale) {
    upperOrigin = lowerOrigin = prefixSymbolOrigin = suffixSymbolOrigin = OdGePoint3d(0, 0, 0);
    const double v = scaledValue(value, scale, valueScale);
    // Both tolerances count away from the value, so a positive lower tolerance is subtracted: 100
    // with 0.2 and 0.1 at a ratio of 1 gives 100.2 and 99.9.
    const double upper = v + unitRatio * upperTolerance, lower = v - unitRatio * lowerTolerance;
    // Each limit is tested against the alternate rule by itself. With comparison 0 and a converted
    // threshold of 100, a limit of 100.2 takes the alternate format and one of 99.9 does not.
    if (!layoutParts(dimension, drawContext, segmentIndex, altRule, unitRatio, false,
                     {{&upperPart, &builtUpper_, upper, upper, 0, -1}, {&lowerPart, &builtLower_, lower, lower, 1, 2}},
                     {textHeight + textWidth + verticalGap}))
        return true;
    // The upper limit one text height and the gap above the lower one; the symbols centred on
    // the stack.
    const double W = std::max(boxMax(upperPart).x, boxMax(lowerPart).x);
    // Counted in displayed characters, with the same product getExtents uses for the symbol's box.
    // Both limits start after this width, or at 0 without a symbol.
    const double p = prefixSymbol.isEmpty() ? 0.0 : dgn::dimtext::countTextChars(prefixSymbol) * textWidth;
    // Half of the stack's height less half of the symbol's own. With a text height of 2 and a gap
    // of 1 the stack is 5 high and m is 1.5, so the symbol reaches from 1.5 to 3.5 around the
    // middle at 2.5.
    const double m = (verticalGap - textHeight) / 2 + textHeight;
    prefixSymbolOrigin = OdGePoint3d(0, m, 0);
    lowerOrigin = OdGePoint3d(p, 0, 0);
    upperOrigin = OdGePoint3d(p, textHeight + verticalGap, 0);
    suffixSymbolOrigin = OdGePoint3d(p + W, m, 0);
    return true;
}

bool OdDgDimLimitToleranceOneUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                    const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                    const OdGeVector3d& normal) {
    TextFrame f;
    if (!drawFrame(*this, dimension, origin, direction, normal, f)) return true;
    if (!placesFinite(dimension, {upperOrigin, lowerOrigin, prefixSymbolOrigin, suffixSymbolOrigin})) return true;
    // The symbols are drawn from the origins layoutText set, once for the pair of limits, with the
    // height and width buildText stored from the symbology.
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        upperPart.draw(dimension, drawContext, f.at(upperOrigin), f.x, f.normal);
        lowerPart.draw(dimension, drawContext, f.at(lowerOrigin), f.x, f.normal);
        drawSingle(dimension, drawContext, f, prefixSymbolOrigin, prefixSymbol, symbologyFont_, textHeight, textWidth,
                   textStyle, underline_);
        drawSingle(dimension, drawContext, f, suffixSymbolOrigin, suffixSymbol, symbologyFont_, textHeight, textWidth,
                   textStyle, underline_);
    });
    return true;
}

OdGeExtents3d& OdDgDimLimitToleranceOneUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addPart(extents, upperOrigin, upperPart);
    addPart(extents, lowerOrigin, lowerPart);
    if (!prefixSymbol.isEmpty())
        addBox(extents, prefixSymbolOrigin, dgn::dimtext::countTextChars(prefixSymbol) * textWidth, textHeight);
    if (!suffixSymbol.isEmpty())
        addBox(extents, suffixSymbolOrigin, dgn::dimtext::countTextChars(suffixSymbol) * textWidth, textHeight);
    return extents;
}

// ---- the cache of laid-out texts ----

namespace {

// A laid-out text in the dimension's drawing cache, with what it was laid out for.
class CachedOneUnitText : public OdRxObject {
public:
    // Held by a smart pointer, so a text handed out earlier lives on when its cache entry is
    // replaced.
    OdDgDimTextDrawPtr text;
    // What a later request is compared with. The segment is not stored here because it is part of
    // the cache key.
    double value = 0.0;
    double scale = 1.0;
};

// The low 24 bits are left free for the segment index: segment 3 is cached under 0x7E000003.
constexpr OdUInt32 kTextCacheKey = 0x7E000000u;

}  // namespace

namespace dgn::dimtext {

// Gives a new object that has not been built yet, or null for a kind that is not one of the four;
// the caller takes it over and has to call buildText before layoutText.
OdDgDimTextDraw* newOneUnitTextDraw(OdUInt32 kind) {
    switch (kind) {
        case kDimTextSimpleOneUnit: return new OdDgDimSimpleOneUnitTextImpl;
        case kDimTextEqualToleranceOneUnit: return new OdDgDimEqualToleranceOneUnitTextImpl;
        case kDimTextStackToleranceOneUnit: return new OdDgDimStackToleranceOneUnitTextImpl;
        case kDimTextLimitToleranceOneUnit: return new OdDgDimLimitToleranceOneUnitTextImpl;
        default: return nullptr;
    }
}

OdDgDimTextDrawPtr cachedOneUnitText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, OdUInt32 segmentIndex,
                                     double value, double scale, OdDgDimTextDrawPtr (*make)(const OdDgDimension*)) {
    EDimension* e = dimension->dimension();
    // The mask keeps the index inside the free 24 bits, so adding it cannot carry into the part of
    // the key that marks these texts.
    const OdUInt32 key = kTextCacheKey + (segmentIndex & 0xFFFFFFu);
    OdRxObjectPtr entry = e->getDrawCacheEntry(key);
    // The cast gives null for a missing entry and for an object of another class, and both lead to
    // a new layout. A match goes by segment, value and scale; `make` and the dimension's settings
    // are not compared. A value that is NaN fails the comparison and is laid out anew each time.
    if (auto* cached = dynamic_cast<CachedOneUnitText*>(entry.get())) {
        // Laid out for the same value (and scale): the cached text still pictures the point.
        if (cached->text && std::fabs(cached->value - value) <= 1e-10 && std::fabs(cached->scale - scale) <= 1e-10)
            return cached->text;
    }
    // `make` has to return a text that is already built, since only the layout is done here. When
    // it returns null, nothing is cached and the null is passed on.
    OdDgDimTextDrawPtr text = make(dimension);
    if (!text) return text;
    text->layoutText(dimension, e, drawContext, value, segmentIndex, scale);
    OdSmartPtr<CachedOneUnitText> made = OdRxObjectImpl<CachedOneUnitText>::createObject();
    // The cache and the caller share one object, so laying out the returned text for another value
    // would also change what the cache hands out for this one.
    made->text = text;
    made->value = value;
    made->scale = scale;
    e->setDrawCacheEntry(OdRxObjectPtr(made.get()), key);
    return text;
}

}  // namespace dgn::dimtext
