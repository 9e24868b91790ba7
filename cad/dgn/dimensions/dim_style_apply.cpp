// A dimension takes its settings from a dimension style: text symbology, point justification,
// value format, sizes, extension line symbology, the settings the style keeps in its info linkage,
// the flag word switches, the options the style gives values for, the settings of the
// dimension's tool, and for ordinates, notes and label lines their kind's own settings. Every
// value is worked out and checked before the first write, so a style the dimension cannot take (a
// text style or font the design lacks, a weight or accuracy the dimension refuses) leaves the
// dimension as it was.

#include <cmath>
#include <functional>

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

// A style's justification as a point's flag bits 6-7 and 14: 0 none, 1 left, 2 centre, 3 the
// centre with bit 14, 4 right; false for a value that leaves the point's.
bool justificationBits(OdUInt32 justification, OdUInt16& bits) {
    switch (justification) {
        case 0: bits = 0; return true;
        case 1: bits = 0x40; return true;
        case 2: bits = 0x80; return true;
        case 3: bits = 0x4080; return true;
        case 4: bits = 0xC0; return true;
        default: return false;
    }
}

// The style's info linkage (the first of its dimension linkages that is one), or null.
OdDgDimensionInfoLinkagePtr styleInfoLinkage(const OdDgDimStyleTableRecord& style) {
    OdDgAttributeLinkagePtrArray list;
    style.getLinkagesById(dgn::linkageids::kDimension, list);
    for (const OdDgAttributeLinkagePtr& l : list)
        // The object made from the stored bytes, as it reads them: a copy through the linkage's
        // setters would lose the presence of the values that keep none of their own.
        if (auto* i = dynamic_cast<OdDgDimensionInfoLinkage*>(l.get())) return OdDgDimensionInfoLinkagePtr(i);
    return OdDgDimensionInfoLinkagePtr();
}

// Where the info linkage keeps the note scale, the curved-leader switch and the note-scale
// switch (the dimension reads the same places): the scale as value 6, the switches as bits 10
// and 11 of option word 3. The note scale's switch is kept inverted: set, it reads as clear.
constexpr int kNoteScaleValue = 6, kOptionWordOfSwitches = 3, kCurvedLeaderBit = 10, kOwnNoteScaleBit = 11;

// The tool settings of the dimension's flagsC, from a tool word: the terminators and the two
// symbol codes where the word holds a value the dimension takes (0-4, 0-5), the switches and the
// fit mode as they stand. Bits 20 and 21 stay the dimension's.
OdUInt32 toolSettings(OdUInt32 own, OdUInt32 tool) {
    OdUInt32 out = (own & (3u << 20)) | (tool & ~(3u << 20));
    const auto keepUnless = [&](int shift, OdUInt32 most) {
        if (((tool >> shift) & 7u) > most) out = (out & ~(7u << shift)) | (own & (7u << shift));
    };
    for (int shift : {0, 3, 6, 9}) keepUnless(shift, 4);
    keepUnless(12, 5);
    keepUnless(16, 5);
    return out;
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
    if (format.angleMeasure() && dgn::isAngularDimensionKind(getClassKind()))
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

    {
        // Units: the style's unit definitions with the labels of its string linkages.
        OdDgDimOptionPtr made = OdDgDimOption::createObject(9);
        if (auto* o = dynamic_cast<OdDgDimOptionUnits*>(made.get()); o && style->getUnitsFlagB7()) {
            o->setMasterUnit(style->getPrimaryMasterUnit());
            o->setSubUnit(style->getPrimarySubUnit());
            options.push_back(made);
        }
        made = OdDgDimOption::createObject(10);
        if (auto* o = dynamic_cast<OdDgDimOptionUnits*>(made.get()); o && style->getUnitsFlagB9()) {
            o->setMasterUnit(style->getSecondaryMasterUnit());
            o->setSubUnit(style->getSecondarySubUnit());
            options.push_back(made);
        }
    }
    {
        // The alternate formats, each only while the style has it in use.
        const auto alternate = [&](OdUInt32 type, bool inUse, double threshold, OdUInt32 mode, OdUInt32 comparison,
                                   OdUInt32 precision, bool showZeroMaster, bool showZeroSub) {
            OdDgDimOptionPtr made = OdDgDimOption::createObject(type);
            auto* o = dynamic_cast<OdDgDimOptionAltFormat*>(made.get());
            if (!o || !inUse) return;
            o->setThreshold(threshold);
            o->setFormatCode(mode);  // a mode without switches leaves them
            if (comparison <= 3) o->setTwoBitValue(comparison);
            o->setPrecision(static_cast<OdUInt8>(precision));
            o->setFlag(13, showZeroMaster);
            o->setFlag15Clear(showZeroSub);
            options.push_back(made);
        };
        alternate(13, style->getPrimaryUnitFlag15(), style->getPrimaryUnitScale(), style->getPrimaryUnitValue0(),
                  style->getPrimaryUnitValue4(), style->getPrimaryUnitPrecision(), style->getPrimaryUnitFlag7(),
                  style->getPrimaryUnitFlag8());
        alternate(15, style->getSecondaryUnitFlag15(), style->getSecondaryUnitScale(), style->getSecondaryUnitValue0(),
                  style->getSecondaryUnitValue4(), style->getSecondaryUnitPrecision(), style->getSecondaryUnitFlag7(),
                  style->getSecondaryUnitFlag8());
    }
    {
        // Custom terminators from symbols 0 to 3: a character of a font, or a cell the design
        // holds under the symbol's name.
        OdDgDimOptionPtr made = OdDgDimOption::createObject(2);
        auto* o = dynamic_cast<OdDgDimOptionTerminators*>(made.get());
        bool taken = false;
        const OdUInt32 fonts[4] = {style->getSymbolFont0(), style->getSymbolFont1(), style->getSymbolFont2(),
                                   style->getSymbolFont3()};
        const OdUInt16 chars[4] = {style->getSymbolChar0(), style->getSymbolChar1(), style->getSymbolChar2(),
                                   style->getSymbolChar3()};
        for (OdUInt32 i = 0; o && i < 4; ++i) {
            const OdUInt32 kind = style->getSymbolKind(i);
            if (kind == 0) continue;
            const auto which = static_cast<OdDgDimOptionTerminators::Which>(i);
            o->setKind(which, kind);
            if (kind == 1) {
                if (missing(OdDgDatabaseHooks::EntryTable::kFonts, fonts[i]))
                    throw OdError(eInvalidInput, OdString(u"a terminator symbol's font is not in the font table"));
                o->setFont(which, fonts[i]);
                o->setChar(which, chars[i]);
                taken = true;
            } else if (const OdDgElementId cell = service->sharedCellByName(this, style->getSymbolText(i));
                       !cell.isNull()) {
                o->setCellHandle(which, OdUInt64(cell.getHandle()));
                taken = true;
            }
        }
        if (taken) options.push_back(made);
    }
    {
        // Prefix, suffix and diameter symbols (symbols 4, 5 and 6).
        const struct {
            OdUInt32 type, font;
            OdUInt16 character;
        } symbols[3] = {{3, style->getSymbolFont4(), style->getSymbolChar4()},
                        {4, style->getSymbolFont5(), style->getSymbolChar5()},
                        {7, style->getSymbolFont6(), style->getSymbolChar6()}};
        for (const auto& sym : symbols) {
            if (sym.font == 0 && sym.character == 0) continue;
            OdDgDimOptionPtr made = OdDgDimOption::createObject(sym.type);
            auto* o = dynamic_cast<OdDgDimOptionSymbol*>(made.get());
            if (!o) continue;
            if (missing(OdDgDatabaseHooks::EntryTable::kFonts, sym.font))
                throw OdError(eInvalidInput, OdString(u"a symbol's font is not in the font table"));
            o->setFont(static_cast<OdInt32>(sym.font));
            o->setChar(sym.character);
            options.push_back(made);
        }
    }
    {
        // The offset leader, while the style has it in use.
        OdDgDimOptionPtr made = OdDgDimOption::createObject(14);
        if (auto* o = dynamic_cast<OdDgDimOptionOffset*>(made.get()); o && style->getLeaderFlag11()) {
            o->setTerminator(static_cast<OdUInt16>(style->getLeaderValue4()));
            o->setLeaderForm(static_cast<OdUInt16>(style->getLeaderValue9()));
            o->setTextSide(style->getLeaderFlag8() ? 1 : 0);
            o->setLeaderLength(style->getLeaderFlag12());
            o->setFlag11(style->getLeaderValue0() != 0);
            options.push_back(made);
        }
    }

    // The settings the style keeps in its info linkage, read through a dimension of the same
    // class that holds the style's linkage: the same values the dimension keeps, with the same
    // defaults while the style has none.
    const OdDgDimensionInfoLinkagePtr styleInfo = styleInfoLinkage(*style);
    const OdDgDimensionPtr probe = OdDgDimension::cast(isA()->create().get());
    if (!probe) throw OdError_NotThatKindOfClass(isA()->name(), OdString(u"OdDgDimension"));
    probe->dimension()->setInfoLinkage(styleInfo.get());
    probe->dimension()->record().flagsB = 0;
    const OdUInt32 textLocation = style->getTextModeB() == 0 ? 0u : probe->getInfoTextMode();
    OdUInt32 accuracyOverride = 0;
    const bool hasAccuracyOverride = probe->getInfoOptionalInt1(accuracyOverride);

    // Each point that has a justification takes the style's.
    OdUInt16 justified = 0;
    const bool justifies = justificationBits(style->getTextModeA(), justified);

    // ---- then written ----
    const bool cellPictured = e.proxyCellValid();
    setDimStyleEntryId(entryId);
    setTextStyleId(textStyle);
    setTextSymbology(text);
    for (OdUInt32 i = 0; i < getPointCount(); ++i) {
        DimensionPointRecord point;
        getDimPoint(point, i);
        OdUInt16 flags = static_cast<OdUInt16>(alternate ? point.flags | 0x20u : point.flags & ~0x20u);
        if (justifies && (flags & 0xC0u) != 0) flags = static_cast<OdUInt16>((flags & ~0x40C0u) | justified);
        point.flags = flags;
        // Texts are left as they are (an empty text keeps the point's).
        for (OdString& t : point.texts) t = OdString();
        setDimPoint(i, point);
    }
    setValueFormat(format);
    setSizes(sizes);
    setAltColor(style->getExtFlagF3() ? style->getExtLineColor() : 0);
    setAltLineWeight(altWeight);
    setAltLineStyle(style->getExtFlagF1() ? static_cast<OdInt32>(style->getExtLineStyle()) : 0);

    // Single settings of the info linkage.
    setInfoFactor2(probe->getInfoFactor2());
    setInfoDistance2(probe->getInfoDistance2());
    setInfoTextMode(textLocation);
    setInfoLength1(probe->getInfoLength1());
    setInfoCode2(probe->getInfoCode2());
    setInfoFlag5(probe->getInfoFlag5());
    setInfoFlag6(probe->getInfoFlag6());
    setInfoFlag7(probe->getInfoFlag7());
    setInfoFlag8(probe->getInfoFlag8());
    setInfoFlag9(probe->getInfoFlag9());
    setInfoFlag10(probe->getInfoFlag10());
    setInfoFlag11(probe->getInfoFlag11());
    setInfoFlag12(probe->getInfoFlag12());
    setInfoFactor3(probe->getInfoFactor3());
    if (hasAccuracyOverride) {
        setInfoOptionalInt1(accuracyOverride);
        setInfoOptionalInt2(accuracyOverride);
    }

    // The first flag word, switch by switch, and the auxiliary word's four bits.
    setFlagBit0(style->getExtFlagC0());
    setFlagBit1(style->getTextFlagC1());
    setFlagBit2(style->getTextFlagC6());
    setFlagBit3(style->getUnitFormatFlagC3());
    setFlagBit4(style->getUnitFormatFlagC4());
    setFlagBit6(style->getUnitsFlagB9());
    setFlagBit7(style->getStyleFlagB10());
    setFlagBit8(style->getToleranceFlagB11());
    setFlagBit9(textLocation == 0);
    setFlagBit10(style->getTextFlagB13());
    setFlagBit16(style->getPlacementFlagC24());
    if (style->getStyleFlagG4()) setFlagBit18(style->getTextFlagC22());
    setFlagBit19(style->getPlacementFlagC21());
    setFlagBit20(style->getStyleFlagF26());
    setFlagBit23(style->getUnitFormatFlagC30());
    setFlagBit24(style->getUnitFormatFlagC31());
    setFlagBit27(style->getStyleFlagF20());
    setFlagBit29(!style->getDimLineFlagC28());
    setFlagBit30(style->getPlacementFlagC20());
    setFlagCode12(style->getPlacementMode());
    setFlagCode14(style->getTerminatorModeC18());
    setFlagCode21(style->getTerminatorModeC25());
    const bool aux[4] = {style->getStyleFlagG0(), style->getStyleFlagG1(), style->getStyleFlagG2(),
                         style->getStyleFlagG3()};
    for (int bit = 0; bit < 4; ++bit) setAuxBit(bit, aux[bit]);

    for (const OdDgDimOptionPtr& o : options) setOption(o.get());

    // The settings of the dimension's tool.
    OdUInt32& flagsC = e.record().flagsC;
    flagsC = toolSettings(flagsC, style->style()->toolWord(getClassKind()));

    // The kind's own settings, from the same linkage.
    switch (getClassKind()) {
        case 16:
            if (auto* tool = dynamic_cast<OdDgDimTool*>(this)) {
                const auto* from = dynamic_cast<const OdDgDimTool*>(probe.get());
                if (!from) break;
                tool->setInfoDistance1(from->getInfoDistance1());
                tool->setInfoFlag1(from->getInfoFlag1());
                tool->setInfoFlag2(from->getInfoFlag2());
            }
            break;
        case 53:
            if (auto* note = dynamic_cast<OdDgDimNote*>(this)) {
                double v = 0;
                if (probe->getInfoOptional1(v)) setInfoOptional1(v);
                if (probe->getInfoOptional2(v)) setInfoOptional2(v);
                if (probe->getInfoOptional3(v)) setInfoOptional3(v);
                const bool ownScale = styleInfo && styleInfo->getSingleOption(kOptionWordOfSwitches, kOwnNoteScaleBit);
                const double scale =
                    styleInfo && styleInfo->hasField(kNoteScaleValue) ? styleInfo->getValueField(kNoteScaleValue) : 1.0;
                note->setInfoFactor1(ownScale ? scale : 1.0);
                setInfoCount1(probe->getInfoCount1());
                setInfoCount2(probe->getInfoCount2());
                note->setInfoFlag3(styleInfo && styleInfo->getSingleOption(kOptionWordOfSwitches, kCurvedLeaderBit));
            }
            break;
        case 52: setInfoCode1(probe->getInfoCode1()); break;
        default: break;
    }
    e.markChanged();
    // The proxy cell still pictures the dimension's geometry: it stays, drawn with the new
    // symbology.
    if (cellPictured) {
        e.setProxyCellValid(true);
        e.setProxyCellRestyled(true);
    }
    return true;
}
