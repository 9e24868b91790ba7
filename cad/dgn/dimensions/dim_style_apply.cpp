// A dimension takes its settings from a dimension style: text symbology, value format, sizes,
// extension line symbology, the terminator symbology, tolerance and prefix/suffix options, and
// the tool word of its kind. Every value is worked out and checked before the first write, so a
// style the dimension cannot take (a text style or font the design lacks, a weight or accuracy the
// dimension refuses) leaves the dimension as it was.

#include <cmath>

#include "dim_style.h"
#include "dimension.h"
#include "dimension_draw_service.h"

namespace {

// A style's unit display mode as the four switches (sub-units, labels, delimiter, sub-units
// only); false for a mode that leaves them.
bool unitSwitches(OdUInt32 mode, bool (&out)[4]) {
    switch (mode) {
        case 0: out[0] = false, out[1] = false, out[2] = false, out[3] = false; return true;
        case 2: out[0] = false, out[1] = true, out[2] = false, out[3] = false; return true;
        case 3: out[0] = true, out[1] = true, out[2] = false, out[3] = false; return true;
        case 5: out[0] = true, out[1] = false, out[2] = true, out[3] = false; return true;
        case 7: out[0] = true, out[1] = true, out[2] = true, out[3] = false; return true;
        case 9: out[0] = true, out[1] = false, out[2] = false, out[3] = true; return true;
        case 11: out[0] = true, out[1] = true, out[2] = false, out[3] = true; return true;
        default: return false;
    }
}

void setBit(OdUInt32& word, int bit, bool on) { word = on ? word | (1u << bit) : word & ~(1u << bit); }

bool isAngular(OdUInt32 kind) {
    switch (kind) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 50:
        case 51: return true;
        default: return false;
    }
}

// The number of decimals of an angle accuracy code; 0 for any other code (0x00 and codes past
// six decimals among them).
OdUInt32 angleDecimals(OdUInt32 code) {
    switch (code) {
        case 129: return 1;
        case 130: return 2;
        case 132: return 3;
        case 136: return 4;
        case 144: return 5;
        case 160: return 6;
        default: return 0;
    }
}

}  // namespace

bool OdDgDimension::applyDimStyle(OdUInt32 entryId) {
    EDimension& e = *dimension();
    if (!e.database()) return false;
    const dgn::DimensionDrawService* service = dgn::dimensionDrawService();
    if (!service) return false;
    const OdDgElementId id = service->dimStyleByEntryId(this, entryId);
    if (id.isNull()) return false;
    const OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return false;
    const auto* style = dynamic_cast<const OdDgDimStyleTableRecord*>(element.get());
    if (!style) throw OdError_NotThatKindOfClass(element->isA()->name(), OdString(u"OdDgDimStyleTableRecord"));
    checkWriteAndRecord(this);
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(e.database());
    const auto missing = [&](OdDgDatabaseHooks::EntryTable table, OdUInt32 n) {
        return n != 0 && hooks && hooks->recordByEntryId(table, n).isNull();
    };

    // ---- everything worked out and checked first ----
    const OdUInt32 textStyle = style->getTextStyleEntryId();
    if (missing(OdDgDatabaseHooks::EntryTable::kTextStyles, textStyle))
        throw OdError(eInvalidInput, OdString(u"the style's text style is not in the design"));

    OdDgDimTextSymbology text;
    getTextSymbology(text);
    const double ownHeight = std::fabs(text.height) <= 1e-10 ? 0.5 : text.height;
    const double ownWidth = std::fabs(text.width) <= 1e-10 ? 0.5 : text.width;
    text.height = style->getTextFlagC16() ? style->getTextLength1() : ownHeight;
    text.width = style->getTextFlagF0() ? style->getTextLength2() : ownWidth;
    OdUInt32 textFlags = text.flags;
    setBit(textFlags, 0, style->getTextFlagC12());
    if (style->getTextFlagC12()) text.colour = style->getTextColor();
    setBit(textFlags, 1, style->getTextFlagC13());
    if (style->getTextFlagC13()) text.weight = style->getTextWeight();
    if (style->getTextFlagC14()) text.fontNumber = style->getTextFont();
    setBit(textFlags, 3, style->getPrimaryUnitFlag15());
    setBit(textFlags, 5, style->getSecondaryUnitFlag15());
    const OdUInt32 primaryMode = style->getUnitsValueB27(), secondaryMode = style->getValueB20();
    setBit(textFlags, 2, primaryMode == 9 || primaryMode == 11);
    setBit(textFlags, 4, secondaryMode == 9 || secondaryMode == 11);
    textFlags = (textFlags & ~0x3C0u) | style->getModeF22() << 6 | style->getModeF24() << 8;
    text.flags = static_cast<OdUInt16>(textFlags);
    if (text.useWeight() && text.weight > 31)
        throw OdError(eInvalidInput, OdString(u"the style's text weight is past 31"));
    if (missing(OdDgDatabaseHooks::EntryTable::kFonts, text.fontNumber))
        throw OdError(eInvalidInput, OdString(u"the style's text font is not in the font table"));

    OdDgDimValueFormat format;
    getValueFormat(format);
    OdUInt32& f = format.flags;
    setBit(f, 0, style->getUnitFormatFlagA7());
    f = (f & ~(7u << 2)) | (style->getUnitFormatModeD() & 7u) << 2;
    setBit(f, 8, style->getUnitFormatFlagC5());
    setBit(f, 10, style->getStyleFlagC7());
    setBit(f, 11, style->getStyleFlagC8());
    setBit(f, 12, style->getStyleFlagC9());
    setBit(f, 15, style->getStyleFlagF20());
    setBit(f, 16, style->getUnitFormatFlagF16());
    setBit(f, 26, style->getStyleFlagB6());
    setBit(f, 27, style->getStyleFlagB5());
    setBit(f, 28, style->getStyleFlagB4());
    setBit(f, 29, style->getStyleFlagB3());
    setBit(f, 31, !style->getStyleFlagG7());
    bool switches[4];
    if (unitSwitches(primaryMode, switches))
        for (int i = 0; i < 3; ++i) setBit(f, 5 + i, switches[i]);
    if (unitSwitches(secondaryMode, switches))
        for (int i = 0; i < 3; ++i) setBit(f, 20 + i, switches[i]);
    format.primaryAccuracyCode = style->getPrimaryPrecision();
    format.secondaryAccuracyCode = style->getSecondaryPrecision();
    if (format.angleMeasure() && isAngular(getClassKind()))
        format.primaryAccuracyCode = angleDecimals(style->getAnglePrecision());
    if (!dgn::isValidDimensionFlagByte(format.primaryAccuracyCode) ||
        !dgn::isValidDimensionFlagByte(format.secondaryAccuracyCode))
        throw OdError(eInvalidInput, OdString(u"the style's accuracy is outside the accepted set"));

    OdDgDimSizes sizes;
    getSizes(sizes);
    const double geometry[9] = {
        style->getExtValue1(),        style->getExtValue2(),        style->getTextValue1(),
        style->getTextValue2(),       style->getTerminatorValue3(), style->getTerminatorValue2(),
        style->getTerminatorValue1(), style->getDimLineLength(),    style->getPlacementLength()};
    for (int i = 0; i < 9; ++i) sizes.setSize(i, geometry[i]);

    const OdInt32 altWeight = style->getExtFlagF2() ? static_cast<OdInt32>(style->getExtLineWeight()) : 0;
    if (!((altWeight >= 0 && altWeight <= 31) || altWeight == -1 || altWeight == -2))
        throw OdError(eInvalidInput, OdString(u"the style's extension line weight is past 31"));
    const bool alternate = style->getExtFlagF1() || style->getExtFlagF2() || style->getExtFlagF3();

    // Options, each attached only when it took a value from the style.
    std::vector<OdDgDimOptionPtr> options;
    {
        OdDgDimOptionPtr made = OdDgDimOption::createObject(11);
        auto* o = dynamic_cast<OdDgDimOptionTerminatorSymbology*>(made.get());
        if (o && (style->getTerminatorFlagF5() || style->getTerminatorFlagF6() || style->getTerminatorFlagF7())) {
            o->setUseStyle(style->getTerminatorFlagF5());
            if (style->getTerminatorFlagF5()) o->setStyle(static_cast<OdInt32>(style->getTerminatorLineStyle()));
            o->setUseWeight(style->getTerminatorFlagF6());
            if (style->getTerminatorFlagF6()) o->setWeight(static_cast<OdInt32>(style->getTerminatorWeight()));
            o->setUseColor(style->getTerminatorFlagF7());
            if (style->getTerminatorFlagF7()) o->setColor(static_cast<OdInt32>(style->getTerminatorColor()));
            options.push_back(made);
        }
    }
    {
        OdDgDimOptionPtr made = OdDgDimOption::createObject(1);
        auto* o = dynamic_cast<OdDgDimOptionTolerance*>(made.get());
        bool taken = false;
        if (o) {
            if (style->getTextFlagC14()) o->setFont(static_cast<OdInt32>(style->getTextFont()));
            const auto take = [&](double v, void (OdDgDimOptionTolerance::*set)(double)) {
                if (v != 0) (o->*set)(v), taken = true;
            };
            take(style->getToleranceLength1(), &OdDgDimOptionTolerance::setLowerValue);
            take(style->getToleranceLength2(), &OdDgDimOptionTolerance::setUpperValue);
            o->setFirstSpacing(style->getToleranceValue2());
            o->setSecondSpacing(style->getToleranceValue3());
            const double factor = style->getToleranceValue1();
            if (std::fabs(factor - 1.0) > 1e-10) {
                o->setTextHeight(factor * text.height);
                o->setTextWidth(factor * text.width);
                taken = true;
            }
            const auto takeChar = [&](OdUInt16 v, void (OdDgDimOptionTolerance::*set)(OdUInt16)) {
                if (v != 0) (o->*set)(v), taken = true;
            };
            takeChar(style->getCharCode3(), &OdDgDimOptionTolerance::setPrefixChar);
            takeChar(style->getCharCode4(), &OdDgDimOptionTolerance::setSuffixChar);
            takeChar(style->getSymbolChar7(), &OdDgDimOptionTolerance::setSignChar);
            o->setStackEqual(style->getToleranceFlagB15());
            o->setTreatZeroAsValue(style->getStyleFlagE3());
            taken = taken || style->getToleranceFlagB15() || style->getStyleFlagE3();
            if (taken) options.push_back(made);
        }
    }
    {
        OdDgDimOptionPtr made = OdDgDimOption::createObject(8);
        auto* o = dynamic_cast<OdDgDimOptionPrefixSuffix*>(made.get());
        const OdUInt16 chars[6] = {style->getCharCode1(), style->getCharCode2(), style->getCharCode5(),
                                   style->getCharCode6(), style->getCharCode7(), style->getCharCode8()};
        bool taken = false;
        for (int i = 0; o && i < 6; ++i)
            if (chars[i]) o->setCharacter(i + 1, chars[i]), taken = true;
        if (taken) options.push_back(made);
    }

    // ---- then written ----
    setDimStyleEntryId(entryId);
    setTextStyleId(textStyle);
    setTextSymbology(text);
    for (OdUInt32 i = 0; i < getPointCount(); ++i) {
        DimensionPointRecord point;
        getDimPoint(point, i);
        point.flags = static_cast<OdUInt16>(alternate ? point.flags | 0x20u : point.flags & ~0x20u);
        // Texts are left as they are (an empty text keeps the point's).
        for (OdString& t : point.texts) t = OdString();
        setDimPoint(i, point);
    }
    setValueFormat(format);
    setSizes(sizes);
    setAltColor(style->getExtFlagF3() ? style->getExtLineColor() : 0);
    setAltLineWeight(altWeight);
    setAltLineStyle(style->getExtFlagF1() ? static_cast<OdInt32>(style->getExtLineStyle()) : 0);
    for (const OdDgDimOptionPtr& o : options) setOption(o.get());
    // The tool word of the dimension's kind becomes its flagsC (bits 20 and 21 are the
    // dimension's own).
    const OdUInt32 tool = style->style()->toolWord(getClassKind());
    OdUInt32& flagsC = e.record().flagsC;
    flagsC = (flagsC & (3u << 20)) | (tool & ~(3u << 20));
    e.markChanged();
    return true;
}
