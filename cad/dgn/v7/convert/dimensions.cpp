// Dimensions (33): a V7 dimension record into the V8 dimension class of its kind.

#include "v7/convert/dimensions.h"

#include <cmath>
#include <string>

#include "cadkit/code_pages.h"
#include "dimensions/dimension.h"
#include "geometry/quaternion.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

// Bits of the record's 64-bit flag set (F) and of the text flags (T).
struct Bits {
    // Held as 64 bits so that both flag sets fit: the record's flags reach up to bit 57, while the
    // text flags use only low bits.
    OdUInt64 value;
    bool on(int n) const { return (value >> n) & 1u; }
    // Shifts before narrowing to 32 bits, so a field that starts above bit 31, such as field(41,
    // 3), is still read. The width must stay below 32 for the mask shift to be defined. A value of
    // 0x14 gives field(2, 3) = 5.
    OdUInt32 field(int first, int width) const { return OdUInt32(value >> first) & ((1u << width) - 1u); }
};

// The longest point text a dimension keeps, in bytes.
constexpr std::size_t kMaxPointTextBytes = 4095;

// Creates one concrete class and hands it back as the common base pointer, so that
// createDimensionOfKind can return any of them from one switch.
template <class Kind>
OdDgDimensionPtr made() {
    // The class's own creator: 254 while the class is not registered.
    OdSmartPtr<Kind> object = Kind::createObject();
    // A creator that yields nothing ends as a null pointer, which convertDimension treats just
    // like a kind without a class.
    if (!object) return OdDgDimensionPtr();
    return OdDgDimension::cast(object.get());
}

// The number and the template argument must name the same option. A mismatch throws here, so
// callers use the result without a null test.
template <class Option>
OdSmartPtr<Option> option(OdUInt32 type) {
    OdDgDimOptionPtr made = OdDgDimOption::createObject(type);
    // A cast of a null pointer gives null, so the one test below covers both a type number that
    // made nothing and an object of another class.
    auto* typed = dynamic_cast<Option*>(made.get());
    if (!typed)
        throw OdError_NotThatKindOfClass(made && made->isA() ? made->isA()->name() : OdString(u"(null)"),
                                         Option::desc() ? Option::desc()->name() : OdString(u"dimension option"));
    return OdSmartPtr<Option>(typed);
}

// The units a dimension without a units block takes: the design's, with the defaults the model's
// units get (empty names "mu" and "su", 0 counts 10 and 1000), so that no unit has a zero ratio.
bool unitsOf(Dgn7Converter& context, const DG_DIM_OPTIONS& options, DG_WORKING_UNITS& units) {
    // The record's own units block wins over the design's settings. The fallbacks below apply to
    // either source, and to negative counts as well as zero: a block with counts 0 and -5 leaves
    // here with 10 and 1000.
    if (options.optionMask & kDimUnits) {
        units.masterUnitName = options.unitsMasterName;
        units.subUnitName = options.unitsSubName;
        units.subUnitsPerMaster = OdInt32(options.unitsSubPerMaster);
        units.uorsPerSubUnit = OdInt32(options.unitsUorPerSub);
    } else if (context.designSettings) {
        context.designSettings->getWorkingUnits(units);
    } else {
        return false;  // an element buffer has no design units: no units option
    }
    if (units.masterUnitName.isEmpty()) units.masterUnitName = OdString(u"mu");
    if (units.subUnitName.isEmpty()) units.subUnitName = OdString(u"su");
    if (units.subUnitsPerMaster <= 0) units.subUnitsPerMaster = 10;
    if (units.uorsPerSubUnit <= 0) units.uorsPerSubUnit = 1000;
    return true;
}

// Changes one bit and leaves the others as they were, which lets several steps build up the same
// format flags in turn.
void setValueBit(OdDgDimValueFormat& format, int bit, bool on) {
    format.flags = on ? format.flags | (1u << bit) : format.flags & ~(1u << bit);
}

// Units options (steps of the format flags and the primary and secondary units).
void convertUnits(Dgn7Converter& context, OdDgDimension& dimension, const DG_DIM_OPTIONS& options, Bits f,
                  OdDgDimValueFormat& format, I_dgDimension& record) {
    // Works on the caller's format in place and does not store it; convertDimension does that
    // afterwards. When no units are found, neither the options nor the format change.
    DG_WORKING_UNITS units;
    if (!unitsOf(context, options, units)) return;
    OdSmartPtr<OdDgDimOptionPrimaryUnits> primary = option<OdDgDimOptionPrimaryUnits>(9);
    const OdUInt32 u = f.field(2, 3);
    const bool coded = f.on(17);
    // Three format bits encode the code in bits 2 to 4: 2 sets bit 6, 3 sets bits 6 and 5, 5 sets
    // bits 5 and 7, and 7 sets all three. With flag 17 off, or with another code, all three are
    // cleared, whatever the new dimension had.
    setValueBit(format, 6, coded && (u == 2 || u == 3 || u == 7));
    setValueBit(format, 5, coded && (u == 3 || u == 5 || u == 7));
    setValueBit(format, 7, coded && (u == 5 || u == 7));
    const dgn::UnitDefinition unit = unitOfCode(unitCodeFromName(units));
    const OdUInt32 system = f.on(13) ? 2 : 1;
    OdDgDimUnitDefinition master;
    master.base = 1;
    master.system = system;
    master.numerator = unit.numerator;
    master.denominator = unit.denominator;
    master.name = units.masterUnitName;
    primary->setMasterUnit(master);
    // The sub unit starts as a copy of the master, so base, system and denominator agree, and only
    // the ratio and the name differ. With 10 sub units per master and a master numerator of 1, the
    // sub numerator is 10.
    OdDgDimUnitDefinition sub = master;
    sub.numerator = double(units.subUnitsPerMaster) * unit.numerator;
    sub.name = units.subUnitName;
    primary->setSubUnit(sub);
    dimension.setOption(primary.get());
    // Flag 14 asks for secondary units; without it only the primary option is attached and format
    // bits 20 to 22 keep their values.
    if (!f.on(14)) return;

    OdSmartPtr<OdDgDimOptionSecondaryUnits> secondary = option<OdDgDimOptionSecondaryUnits>(10);
    // Copies bit 6 as set above, so this has to follow the primary unit's bits. The other two
    // secondary bits are always cleared.
    setValueBit(format, 21, (format.flags >> 6) & 1u);
    setValueBit(format, 20, false);
    setValueBit(format, 22, false);
    // The secondary ratio is the primary one times or divided by a conversion constant. Flag 13
    // gives the direction, flag 17 the set of constants, and the code in bits 6 to 8 the constant
    // within it; other codes take the last value of each chain. With a 1/1 primary unit, flags 13
    // and 17 off and code 3, the factor is 2.54; with flag 13 on instead, it is 1/304.8.
    double factor = unit.numerator / unit.denominator;
    const OdUInt32 s = f.field(6, 3);
    if (!f.on(17)) {
        if (!f.on(13))
            factor *= s == 7 ? 0.0254 : s == 3 ? 2.54 : 25.4;
        else
            factor /= s == 3 ? 304.8 : 25.4;
    } else {
        if (!f.on(13))
            factor *= s == 7 ? 0.3048 : s == 3 ? 30.48 : 304.8;
        else
            factor /= s == 3 ? 0.3048 : 0.0254;
    }
    OdDgDimUnitDefinition second;
    second.base = 1;
    // The opposite of the primary unit's system, chosen by the same flag 13: a primary of system 2
    // gets a secondary of system 1.
    second.system = f.on(13) ? 1 : 2;
    // The whole ratio goes into the numerator, as the division was already done when the factor
    // was formed.
    second.numerator = factor;
    second.denominator = 1.0;
    second.name = record.getSecondaryUnitName();
    secondary->setMasterUnit(second);
    dimension.setOption(secondary.get());
}

// Each block is converted only when its mask bit says the record has it; otherwise that option is
// not attached at all. The units block is left to convertUnits, which also has a source for
// dimensions without one.
void convertOptions(OdDgDimension& dimension, const DG_DIM_OPTIONS& options, Bits f) {
    if (options.optionMask & kDimTolerance) {
        // The six values and three bytes in the order of the option's setters.
        OdSmartPtr<OdDgDimOptionTolerance> t = option<OdDgDimOptionTolerance>(1);
        t->setTextWidth(options.toleranceValues[0]);
        t->setTextHeight(options.toleranceValues[1]);
        t->setLowerValue(options.toleranceValues[2]);
        t->setUpperValue(options.toleranceValues[3]);
        t->setFirstSpacing(options.toleranceValues[4]);
        t->setSecondSpacing(options.toleranceValues[5]);
        t->setSignChar(options.toleranceBytes[0]);
        t->setPrefixChar(options.toleranceBytes[1]);
        t->setSuffixChar(options.toleranceBytes[2]);
        dimension.setOption(t.get());
    }
    if (options.optionMask & kDimPrefixSuffixChars) {
        OdSmartPtr<OdDgDimOptionPrefixSuffix> p = option<OdDgDimOptionPrefixSuffix>(8);
        // Flag 14, which also asks for secondary units, decides the layout. Without it the first
        // two characters go to positions 1 and 2; with it all four go to positions 3 to 6, and 1
        // and 2 are not set.
        if (!f.on(14)) {
            p->setCharacter(1, options.prefixSuffixChars[0]);
            p->setCharacter(2, options.prefixSuffixChars[1]);
        } else {
            for (int i = 0; i < 4; ++i) p->setCharacter(3 + i, options.prefixSuffixChars[i]);
        }
        dimension.setOption(p.get());
    }
    if (options.optionMask & kDimTerminators) {
        OdSmartPtr<OdDgDimOptionTerminators> t = option<OdDgDimOptionTerminators>(2);
        // Tells whether at least one of the four terminators was a symbol, so that an option with
        // nothing set is not attached.
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            const DG_DIM_TERMINATOR& term = options.terminators[k];
            if (term.kind != 1) continue;  // cells by name and the others set nothing
            const auto which = OdDgDimOptionTerminators::Which(k);
            t->setKind(which, 1);
            // A symbol: its font, then its character (setting the font replaces the whole value).
            t->setFont(which, term.symbol[0]);
            t->setChar(which, term.symbol[1]);
            any = true;
        }
        if (any) dimension.setOption(t.get());
    }
    if (options.optionMask & kDimTerminatorSymbology) {
        OdSmartPtr<OdDgDimOptionTerminatorSymbology> s = option<OdDgDimOptionTerminatorSymbology>(11);
        // One packed word: style in bits 0 to 2, weight in 3 to 7, color in 8 to 15, and above
        // them a use bit for each. For example 0x0005020B gives style 3, weight 1 and color 2,
        // with style and color in use and weight not.
        const OdUInt32 w = options.terminatorSymbology;
        s->setUseStyle((w >> 16) & 1u);
        s->setUseWeight((w >> 17) & 1u);
        s->setUseColor((w >> 18) & 1u);
        s->setStyle(OdInt32(w & 7u));
        s->setWeight(OdInt32((w >> 3) & 0x1Fu));
        s->setColor(OdInt32((w >> 8) & 0xFFu));
        dimension.setOption(s.get());
    }
}

// A point text as the dimension stores it: the V7 bytes (one a character in the record) read in the
// dimension's code page; a byte the page has no character for becomes '?', and a text longer than
// the dimension keeps is cut, each said through `repaired`.
OdString storableText(const OdString& bytes, OdCodePageId codePage, bool& repaired) {
    // Rebuilds the byte string by keeping the low eight bits of each character, since the record
    // holds bytes rather than decoded text. The length limit is therefore applied to bytes, before
    // decoding.
    std::string raw;
    for (int i = 0; i < bytes.getLength(); ++i) raw.push_back(char(bytes.getAt(i) & 0xFF));
    if (raw.size() > kMaxPointTextBytes) {
        raw.resize(kMaxPointTextBytes);
        repaired = true;
    }
    OdString text = cadkit::multiByteToWide(raw.data(), raw.size(), codePage);
    bool lossy = false;
    // The decoded text is encoded again to learn what the code page can really hold. If that loses
    // something or grows too long, the text is rebuilt from the encoded bytes, so the caller gets
    // what would survive storing. The flag is only ever raised, never cleared, so one variable can
    // gather the result over many texts.
    const OdAnsiString stored = cadkit::wideToMultiByte(text, codePage, &lossy);
    if (lossy || stored.getLength() > int(kMaxPointTextBytes)) {
        std::string kept(stored.c_str(), std::size_t(stored.getLength()));
        if (kept.size() > kMaxPointTextBytes) kept.resize(kMaxPointTextBytes);
        text = cadkit::multiByteToWide(kept.data(), kept.size(), codePage);
        repaired = true;
    }
    return text;
}

// Looks at the columns of the 3 by 3 part: one of almost no length, or two that are almost
// parallel, make the matrix singular. convertRotation repairs such a matrix for 2D records.
bool isSingular(const OdGeMatrix3d& m) {
    OdGeVector3d c[3];
    for (int j = 0; j < 3; ++j) c[j] = OdGeVector3d(m.entry[0][j], m.entry[1][j], m.entry[2][j]);
    for (const OdGeVector3d& v : c)
        if (v.length() <= 1e-10) return true;
    // The limit is scaled by both lengths, so the test depends on the angle between the columns
    // and not on their size. Columns of no length have already returned above.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (c[a].crossProduct(c[b]).length() <= 1e-10 * c[a].length() * c[b].length()) return true;
    return false;
}

// A 3D record is stored as a quaternion and a 2D one as a matrix. Only the 2D branch checks for a
// singular matrix and rebuilds its upper 2 by 2 part.
void convertRotation(OdDgDimension& dimension, I_dgDimension& record) {
    const CIsffMatrix3& r = record.getRotation();
    const double flat[9] = {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]};
    OdGeMatrix3d m = rotationToTransform(flat);
    if (record.is3d()) {
        OdDgRotationQuaternion q;
        OdDgRotationQuaternion::fromMatrix(q, m);
        dimension.setQuaternion(q.stored());
        return;
    }
    if (isSingular(m)) {
        // A reference into the matrix itself, so the repairs below are what the nine values at the
        // end are read from. The third row and column are not touched.
        double(&e)[4][4] = m.entry;
        // Compares the squared length of the row's first two entries with 1, to find which of the
        // two rows can serve as the base for the other.
        const bool secondUnit = std::fabs(e[1][0] * e[1][0] + e[1][1] * e[1][1] - 1) <= 1e-10;
        const bool firstUnit = std::fabs(e[0][0] * e[0][0] + e[0][1] * e[0][1] - 1) <= 1e-10;
        if (!secondUnit) {
            if (!firstUnit) {
                // Neither row is of unit length, so no direction can be recovered and the 2 by 2
                // part becomes the identity.
                e[0][0] = 1, e[0][1] = 0, e[1][0] = 0, e[1][1] = 1;
            } else {
                // Rebuilds the second row as the first turned by 90 degrees: a first row of (0.6,
                // 0.8) gives (-0.8, 0.6).
                e[1][0] = -e[0][1];
                e[1][1] = e[0][0];
            }
        } else {
            // The reverse case: a second row of (-0.8, 0.6) gives a first row of (0.6, 0.8). The
            // second row also wins when both are of unit length.
            e[0][0] = e[1][1];
            e[0][1] = -e[1][0];
        }
    }
    const double three[9] = {m.entry[0][0], m.entry[0][1], m.entry[0][2], m.entry[1][0], m.entry[1][1],
                             m.entry[1][2], m.entry[2][0], m.entry[2][1], m.entry[2][2]};
    dimension.setRotationMatrix(three);
}

}  // namespace

// The same kind numbers drive the switch in applyToolSettings, so a kind added here also needs its
// settings there, or it falls to that default and gets none.
OdDgDimensionPtr createDimensionOfKind(int kind) {
    switch (kind) {
        case 1: return made<OdDgDimSizeArrow>();
        case 2: return made<OdDgDimSizeStroke>();
        case 3: return made<OdDgDimSingleLocation>();
        case 4: return made<OdDgDimStackedLocation>();
        case 5: return made<OdDgDimAngleSize>();
        case 6: return made<OdDgDimArcSize>();
        case 7: return made<OdDgDimAngleLocation>();
        case 8: return made<OdDgDimArcLocation>();
        case 9: return made<OdDgDimAngleLines>();
        case 11: return made<OdDgDimRadius>();
        case 12: return made<OdDgDimDiameter>();
        case 13: return made<OdDgDimDiameterParallel>();
        case 14: return made<OdDgDimDiameterPerpendicular>();
        case 15: return made<OdDgDimCustomLinear>();
        case 16: return made<OdDgDimOrdinate>();
        case 17: return made<OdDgDimRadiusExtended>();
        case 18: return made<OdDgDimDiameterExtended>();
        case 19: return made<OdDgDimCenter>();
        case 50: return made<OdDgDimAngleAxisX>();
        case 51: return made<OdDgDimAngleAxisY>();
        case 52: return made<OdDgDimLabelLine>();
        case 53: return made<OdDgDimNote>();
        default: return OdDgDimensionPtr();
    }
}

// Chooses the settings by the kind the new object reports, not by the record's. Its result has to
// be known before the points are added, because addDimensionPoints takes it as forceJustification.
// An object without the tool interface raises an error.
bool applyToolSettings(OdDgDimension& dimension, I_dgDimension& record) {
    auto* tool = dynamic_cast<OdDgDimTool*>(&dimension);
    if (!tool)
        throw OdError_NotThatKindOfClass(dimension.isA() ? dimension.isA()->name() : OdString(u"(null)"),
                                         OdString(u"OdDgDimTool"));
    OdUInt64 flags = 0;
    record.getFlags(flags);
    DG_DIM_TEXT_INFO text;
    record.getTextInfo(text);
    const Bits f{flags}, t{text.textFlags};
    // Flag1 to Flag10 are the tool's ten switches in their order, Code1 to Code4 its terminators,
    // Code5 to Code7 its codes at bits 24, 12 and 16, Code8 its end code.
    const auto linear = [&] {
        // The four switches shared by the linear, angular and arc kinds. The radius, diameter and
        // ordinate kinds take only some of them and set those in their own cases.
        tool->setFlagC15(f.on(47));
        tool->setFlagC22(f.on(49));
        tool->setFlagC23(f.on(50));
        tool->setFlagC19(f.on(48));
    };
    const auto codes = [&] {
        tool->setTerminator2(f.field(32, 3));
        tool->setTerminator3(f.field(35, 3));
        tool->setCodeC12(f.field(41, 3));
        tool->setCodeC16(f.field(44, 3));
    };
    switch (int(dimension.getDimensionKind())) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 15:
            linear();
            tool->setTerminator1(f.field(29, 3));
            tool->setTerminator2(f.field(32, 3));
            tool->setTerminator3(f.field(35, 3));
            tool->setTerminator4(f.field(38, 3));
            tool->setCodeC24(t.field(12, 2));
            tool->setCodeC12(f.field(41, 3));
            tool->setCodeC16(f.field(44, 3));
            // True only when the two text flag bits at 12 hold 1. Of all the kinds, only this
            // group can force the justification of the points.
            return tool->getCodeC24() == 1;
        case 5:
        case 9:
        case 13:
        case 14:
            linear();
            codes();
            return false;
        case 6:
            linear();
            codes();
            tool->setFlagC31(f.on(56));
            return false;
        case 7:
        case 8:
        case 50:
        case 51:
            linear();
            codes();
            // These kinds take the first terminator on top of the shared codes; the cases that
            // only call codes() leave it as the new object had it.
            tool->setTerminator1(f.field(29, 3));
            return false;
        case 11:
        case 12:
        case 17:
        case 18:
            tool->setFlagC26(f.on(51));
            tool->setFlagC27(f.on(53));
            tool->setFlagC28(f.on(54));
            // Bit 55 feeds both this switch and the next, so the two always agree.
            tool->setFlagC29(f.on(55));
            tool->setFlagC30(f.on(55));
            tool->setFlagC15(f.on(47));
            tool->setFlagC19(f.on(48));
            tool->setTerminator3(f.field(35, 3));
            tool->setCodeC12(f.field(41, 3));
            tool->setCodeC16(f.field(44, 3));
            // The three bits at 29, which are the first terminator for the linear kinds, are the
            // end code for this group.
            tool->setEndCode(f.field(29, 3));
            return false;
        case 16:
            tool->setFlagC15(f.on(47));
            tool->setFlagC19(f.on(48));
            return false;
        case 19:
            tool->setFlagC27(f.on(53));
            tool->setFlagC28(f.on(54));
            tool->setFlagC29(f.on(55));
            tool->setFlagC30(f.on(55));
            return false;
        default: return false;  // 52, 53: nothing
    }
}

// Expects a dimension without points: the offset rule below looks up the previous point by the
// record's index, so the two numberings have to match and the points must be added in order.
bool addDimensionPoints(OdDgDimension& dimension, I_dgDimension& record, bool forceJustification) {
    bool textsRepaired = false;
    for (int i = 0; i < record.getPointCount(); ++i) {
        DimensionPointValue point;
        OdUInt32 mask = 0;
        const DG_DIM_POINT& from = record.getPoint(i, mask);
        // The lowest two mask bits are the association mode. Mode 2 sets the relation code, 0 and
        // 1 leave the new point's own, and 3 ends the conversion with an error.
        switch (mask & 3u) {
            case 2: point.setRelationCode(1); break;
            case 3: {
                OdString why;
                why.format(u"dimension point %d has association mode 3", i);
                throw OdError(eInvalidInput, why);
            }
            default: break;
        }
        point.position = from.point;
        // For a second point 10 units from the first, an offset of 2147483647 is replaced by 5. An
        // offset inside the range is kept, zero and negative ones included.
        double offset = record.getPointOffset(i);
        // An offset at the ends of the 32-bit range stands for none: one unit for the first
        // point, half the distance to the point before for the others.
        if (offset <= -2147483632.0 || offset >= 2147483632.0)
            offset = i == 0 ? 1.0 : point.position.distanceTo(dimension.getPoint(OdUInt32(i - 1)).position) / 2;
        point.firstOffset = offset;
        point.setFlag5((mask >> 8) & 1u);
        // A forced justification overrides the point's own three bits; otherwise bits 10 to 12 of
        // the mask are taken as they are.
        point.setPointCode(forceJustification ? 4u : (mask >> 10) & 7u);
        DG_DIM_POINT_TEXTS texts;
        record.getPointTexts(i, texts);
        // Empty texts are skipped, so those slots of the point stay as they were created.
        for (int t = 0; t < 6; ++t)
            if (!texts.texts[t].isEmpty())
                point.setText(t, storableText(texts.texts[t], dimension.dimension()->codePage(), textsRepaired));
        dimension.addPoint(point);
    }
    return textsRepaired;
}

OdDgElementPtr convertDimension(Dgn7Converter& context, I_dgRecHeader* record) {
    if (!record) throw OdError(eInvalidInput);
    I_dgDimension* dim = dynamic_cast<CIsffDimension*>(record);
    if (!dim) throw OdError(eInvalidInput, OdString(u"a dimension record without its data"));
    if (const auto* read = dynamic_cast<const CIsffDimension*>(record)) {
        // Points the element does not hold cannot be placed: the dimension is dropped.
        if (read->pointsClaimed > int(read->points.size()) || OdUInt32(read->body.size()) < kDimFixedBytes)
            throw OdError(eInvalidInput, OdString(u"a dimension whose points run past its element: ") + read->damage);
        if (!read->damage.isEmpty()) context.noteRepair(*record, read->damage);
    }

    OdUInt64 flagValue = 0;
    dim->getFlags(flagValue);
    DG_DIM_OPTIONS options;
    dim->getOptions(options);
    DG_DIM_TEXT_INFO text;
    dim->getTextInfo(text);
    const int kind = dim->getKind();
    const Bits f{flagValue}, t{text.textFlags};

    // Made before any setting is applied, so a kind without a class returns null with nothing to
    // undo.
    OdDgDimensionPtr dimension = createDimensionOfKind(kind);
    if (!dimension) return OdDgElementPtr();
    dimension->setFlagCode12(f.field(18, 2));
    // Must come before the points, which need the returned flag.
    const bool force = applyToolSettings(*dimension, *dim);
    if (addDimensionPoints(*dimension, *dim, force))
        context.noteRepair(*record, OdString(u"point texts the dimension's code page cannot hold, or too long: cut"));

    // Starts from the new dimension's own format, so the flag bits not named below survive. The
    // copy keeps its accuracy codes as the fallback for codes that are not valid.
    OdDgDimValueFormat format;
    dimension->getValueFormat(format);
    const OdDgDimValueFormat read = format;
    OdUInt32 a = OdUInt32(dim->getFormatCodeA()), b = OdUInt32(dim->getFormatCodeB());
    // Code A is the primary accuracy only when flag 13 is on and the dimension is not an angular
    // one with flag 0 on. In every other case the two change places: with flag 13 off, A = 3 and B
    // = 5 give primary 5 and secondary 3.
    if (!(f.on(13) && !(dgn::isAngularDimensionKind(OdUInt32(kind)) && f.on(0)))) std::swap(a, b);
    // A code the dimension does not take leaves its own.
    format.primaryAccuracyCode = dgn::isValidDimensionFlagByte(a) ? a : read.primaryAccuracyCode;
    format.secondaryAccuracyCode = dgn::isValidDimensionFlagByte(b) ? b : read.secondaryAccuracyCode;
    setValueBit(format, 0, f.on(0));
    setValueBit(format, 1, f.on(1));
    setValueBit(format, 8, f.on(5));
    setValueBit(format, 15, f.on(9));
    // Units are converted only when the unit code is not zero or secondary units are asked for.
    // This may alter the format flags, so the format is stored after it.
    if (f.field(2, 3) != 0 || f.on(14)) convertUnits(context, *dimension, options, f, format, *dim);
    dimension->setValueFormat(format);

    dimension->setKindSelector(0);
    dimension->setFlagCode14(f.field(20, 2));
    dimension->setFlagCode21(f.field(24, 2));
    dimension->setScaleFactor(dim->getScaleFactor());
    dimension->setFlagBit20(f.on(57));
    dimension->setFlagBit27(false);
    dimension->setFlagBit10(t.on(3));
    dimension->setFlagBit9(t.on(2));
    dimension->setFlagBit0(f.on(10));

    // Packed as color in the high byte, weight in bits 3 to 7 and style in bits 0 to 2: 0x0513
    // gives color 5, weight 2 and style 3.
    OdUInt16 alt = 0;
    dim->getAltSymbology(alt);
    dimension->setAltColor(OdUInt32(alt >> 8));
    dimension->setAltLineStyle(OdInt32(alt & 7));
    dimension->setAltLineWeight(OdInt32((alt >> 3) & 0x1F));

    // Maps the two bits at 20 to the dimension's code: 0 and 2 change places, 1 stays and 3
    // becomes 0. The four entries cover every value a two-bit field can have, so the index cannot
    // run out of range.
    static constexpr OdUInt32 kTextFlip[4] = {2, 1, 0, 0};
    dimension->setFlagCode14(kTextFlip[f.field(20, 2)]);
    dimension->setFlagBit7(f.on(15));
    dimension->setFlagBit8(f.on(16));

    convertOptions(*dimension, options, f);
    convertRotation(*dimension, *dim);

    OdDgDimSizes sizes;
    // Read first and written back whole, so whatever the sizes hold beyond these nine values is
    // kept. The geometry pointer must lead to at least nine doubles, taken in the same order.
    dimension->getSizes(sizes);
    const double* geometry = dim->getGeometry();
    for (int i = 0; i < 9; ++i) sizes.setSize(i, geometry[i]);
    dimension->setSizes(sizes);

    OdDgDimTextSymbology symbology;
    // The current symbology is passed in along with the record's text values, and the result
    // replaces it.
    dimension->getTextSymbology(symbology);
    dimension->setTextSymbology(dgn::v7dim::textSymbology(symbology, text.textValue1, text.textValue2, text.textCode1,
                                                          text.textCode2, text.textFlags));

    // The two lowest text bits select one of three states held in two flags, of which at most one
    // is set here.
    switch (t.field(0, 2)) {
        case 0:
            dimension->setFlagBit1(false);
            dimension->setFlagBit2(false);
            break;
        case 1:
            dimension->setFlagBit1(true);
            dimension->setFlagBit2(false);
            break;
        case 2:
            dimension->setFlagBit1(false);
            dimension->setFlagBit2(true);
            break;
        default: break;  // 3: the new dimension's own
    }
    dimension->setFlagBit18(t.on(4));
    // The same flag 14 that asks for secondary units and picks the prefix and suffix layout.
    dimension->setFlagBit6(f.on(14));
    dimension->setFlagBit3(f.on(11));
    dimension->setFlagBit4(f.on(12));
    dimension->setFlagBit23(f.on(26));
    dimension->setFlagBit24(f.on(27));
    return OdDgElement::cast(dimension.get());
}

// An adapter to the signature of a record family. The database, the owner and the placed flag are
// not used, so the flag keeps the caller's value.
OdDgElementPtr convertDimensionFamily(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*,
                                      bool&) {
    return convertDimension(context, &record);
}

}  // namespace dgn7
