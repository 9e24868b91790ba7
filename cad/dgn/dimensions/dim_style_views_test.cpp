// The settings views of a dimension style: each setter changes exactly the bits it names (or
// nothing, with its code, for a value it refuses), the exclusive and combined settings, the
// unsupported operations, a view without a style, and the unit definition view.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dimensions/dim_style.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered during static initialisation, before any test runs. GoogleTest takes ownership of the
// environment and deletes it, so the pointer must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

using Block = std::array<OdUInt8, dgn::dimstyle::kBlockBytes>;

// Every view of the style.
struct Views {
    // Binds all nine views to one style. The checks are EXPECT because GoogleTest's ASSERT macros
    // return from the function, which a constructor does not allow, so a failed binding is
    // reported and the case still goes on.
    explicit Views(CDGDimStyle* s) {
        EXPECT_EQ(s->getDimLineSettings(&line), eOk);
        EXPECT_EQ(s->getTextSettings(&text), eOk);
        EXPECT_EQ(s->getExtSettings(&ext), eOk);
        EXPECT_EQ(s->getTerminatorSettings(&terminators), eOk);
        EXPECT_EQ(s->getToleranceSettings(&tolerance), eOk);
        EXPECT_EQ(s->getUnitsSettings(&units), eOk);
        EXPECT_EQ(s->getUnitFormatSettings(&format), eOk);
        EXPECT_EQ(s->getPlacementSettings(&placement), eOk);
        EXPECT_EQ(s->getLeaderSettings(&leaders), eOk);
    }
    CDGDimLineImp line;
    CDGDimTextSettings text;
    CDGDimExtSettings ext;
    CDGDimTerminatorSettings terminators;
    CDGToleranceSettings tolerance;
    CDGUnitsSettings units;
    CDGDimUnitFormatSettings format;
    CDGDimPlacementSettings placement;
    CDGDimLeaderSettings leaders;
};

// A word of the block as it must stand after the call: 2 or 4 bytes, or 8 for a real.
struct Word {
    // Offset in bytes from the start of the block. The value is laid over a copy of the block by
    // memcpy of its low bytes, so the expected words assume little-endian storage.
    OdUInt32 offset;
    OdUInt32 bytes;
    OdUInt64 value;
};
// Carries a double as its bit pattern, so that reals share the integer field of Word and are
// compared bit for bit, without a tolerance.
Word real(OdUInt32 offset, double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    return {offset, 8, bits};
}

// The defaults of the words the cases touch.
constexpr OdUInt32 kA = 0xD0, kB = 0, kC = 1u << 3 | 1u << 20 | 1u << 29 | 1u << 30, kF = 1u << 13,
                   kUnitFlags = 0x88u << 16;

// One row of the table. Expected words are whole words, not differences: kA is the default of the
// word at 48, kB at 52, kC at 152, kF at 392 and kUnitFlags at 452, and a row adds or removes its
// own bits. For example kA is 0xD0, whose bits 5 and 6 read as 2, so text mode A 3 expects 0xD0 |
// 0x60 = 0xF0.
struct Case {
    const char* what;
    // Writes into the block directly, so a row can start from a state without relying on the
    // setters under test.
    std::function<void(CDGDimStyle&)> before;  // may be empty
    std::function<OdResult(Views&)> set;
    OdResult rc;
    // Bytes outside these words must keep their values too. Neighbouring bytes show the layout:
    // the default word at 40 is 0x8888, so precision 132 (0x84) in the low byte gives 0x8884, and
    // secondary precision 66 (0x42) in the high byte gives 0x4288.
    std::vector<Word> after;  // empty: nothing changes
    // Returns double so that integer and real getters fit one signature; a 32-bit value converts
    // to double exactly.
    std::function<double(Views&)> get;
    // What the getter reports after the call. On a refused or unsupported row this is the value
    // from before it, such as 136 (0x88) for a precision.
    double got;
};

// Runs each row on a style of its own: set up, copy the block, bind the views, call the setter,
// patch the copy with the expected words and compare all bytes. The unsupported rows also fix the
// order of checks: a flag value of 2 gives eInvalidInput, while 1 passes the range check and gives
// eNotImplementedYet.
TEST(DimStyleViews, EachSetterChangesOnlyItsBits) {
    // Sets bit 2 of the word at 48, which the placement view reads as choice 2. Choice 1 must then
    // clear it as well as set bit 2 of the word at 152.
    const auto a2 = [](CDGDimStyle& s) { s.putBits(48, 4, 2, 1, 1); };
    // Sets bit 2 in both words at once. The getter reads this mixed state as choice 0, and a
    // refused choice must leave both bits as they are.
    const auto bothBits2 = [](CDGDimStyle& s) {
        s.putBits(48, 4, 2, 1, 1);
        s.putBits(152, 4, 2, 1, 1);
    };
    // Sets bit 6 of the word at 152. Setting C1 to 1 must clear it, but setting C1 to 0 must not,
    // so the exclusion works only when a flag is switched on.
    const auto c6 = [](CDGDimStyle& s) { s.putBits(152, 4, 6, 1, 1); };
    // One row a line or two: what, set-up, the call, its code, the words after it, the getter.
    // clang-format off
    const Case cases[] = {
        // dimension line
        {"dimension line flag C28", {}, [](Views& v) { return v.line.setDimLineFlagC28(1); }, eOk,
         {{152, 4, kC | 1u << 28}}, [](Views& v) { return v.line.getDimLineFlagC28(); }, 1},
        {"a flag takes only 0 and 1", {}, [](Views& v) { return v.line.setDimLineFlagC10(2); }, eInvalidInput, {},
         [](Views& v) { return v.line.getDimLineFlagC10(); }, 0},
        {"dimension line style", {}, [](Views& v) { return v.line.setDimLineStyle(7); }, eOk, {{320, 4, 7}},
         [](Views& v) { return v.line.getDimLineStyle(); }, 7},
        {"dimension line length", {}, [](Views& v) { return v.line.setDimLineLength(2.5); }, eOk, {real(256, 2.5)},
         [](Views& v) { return v.line.getDimLineLength(); }, 2.5},
        // text
        {"text mode 2 is bit 13 alone", {}, [](Views& v) { return v.text.setTextMode(2); }, eOk,
         {{52, 4, kB | 1u << 13}}, [](Views& v) { return v.text.getTextMode(); }, 2},
        {"text mode 3 is both bits", {}, [](Views& v) { return v.text.setTextMode(3); }, eOk,
         {{52, 4, kB | 3u << 12}}, [](Views& v) { return v.text.getTextMode(); }, 3},
        {"text mode 4 refused", {}, [](Views& v) { return v.text.setTextMode(4); }, eInvalidInput, {},
         [](Views& v) { return v.text.getTextMode(); }, 0},
        {"text mode A 0 refused", {}, [](Views& v) { return v.text.setTextModeA(0); }, eInvalidInput, {},
         [](Views& v) { return v.text.getTextModeA(); }, 2},
        {"text mode A 3 sets bits 5 and 6", {}, [](Views& v) { return v.text.setTextModeA(3); }, eOk,
         {{48, 4, kA | 0x60}}, [](Views& v) { return v.text.getTextModeA(); }, 3},
        {"text flag C1 clears C6", c6, [](Views& v) { return v.text.setTextFlagC1(1); }, eOk,
         {{152, 4, kC | 1u << 1}}, [](Views& v) { return v.text.getTextFlagC6(); }, 0},
        {"text flag C1 cleared leaves C6", c6, [](Views& v) { return v.text.setTextFlagC1(0); }, eOk, {},
         [](Views& v) { return v.text.getTextFlagC6(); }, 1},
        {"text flag C6 clears C1", [](CDGDimStyle& s) { s.putBits(152, 4, 1, 1, 1); },
         [](Views& v) { return v.text.setTextFlagC6(1); }, eOk, {{152, 4, kC | 1u << 6}},
         [](Views& v) { return v.text.getTextFlagC1(); }, 0},
        {"text length 2 in force", {}, [](Views& v) { return v.text.setTextFlagF0(1); }, eOk, {{392, 4, kF | 1}},
         [](Views& v) { return v.text.getTextFlagF0(); }, 1},
        {"text colour", {}, [](Views& v) { return v.text.setTextColor(5); }, eOk, {{300, 4, 5}},
         [](Views& v) { return v.text.getTextColor(); }, 5},
        {"text length 2", {}, [](Views& v) { return v.text.setTextLength2(4.0); }, eOk, {real(384, 4.0)},
         [](Views& v) { return v.text.getTextLength2(); }, 4},
        // extension lines
        {"extension line colour in force", {}, [](Views& v) { return v.ext.setExtFlagF3(1); }, eOk,
         {{392, 4, kF | 8}}, [](Views& v) { return v.ext.getExtFlagF3(); }, 1},
        {"extension line weight", {}, [](Views& v) { return v.ext.setExtLineWeight(3); }, eOk, {{404, 4, 3}},
         [](Views& v) { return v.ext.getExtLineWeight(); }, 3},
        {"extension flag C0", {}, [](Views& v) { return v.ext.setExtFlagC0(1); }, eOk, {{152, 4, kC | 1}},
         [](Views& v) { return v.ext.getExtFlagC0(); }, 1},
        {"extension value 2", {}, [](Views& v) { return v.ext.setExtValue2(0.75); }, eOk, {real(128, 0.75)},
         [](Views& v) { return v.ext.getExtValue2(); }, 0.75},
        // terminators
        {"terminator mode C18 takes up to 2", {}, [](Views& v) { return v.terminators.setTerminatorModeC18(3); },
         eInvalidInput, {}, [](Views& v) { return v.terminators.getTerminatorModeC18(); }, 0},
        {"terminator mode C25 takes 3", {}, [](Views& v) { return v.terminators.setTerminatorModeC25(3); }, eOk,
         {{152, 4, kC | 3u << 25}}, [](Views& v) { return v.terminators.getTerminatorModeC25(); }, 3},
        {"terminator value 3", {}, [](Views& v) { return v.terminators.setTerminatorValue3(4.0); }, eOk,
         {real(144, 4.0)}, [](Views& v) { return v.terminators.getTerminatorValue3(); }, 4},
        {"terminator colour in force", {}, [](Views& v) { return v.terminators.setTerminatorFlagF7(1); }, eOk,
         {{392, 4, kF | 0x80}}, [](Views& v) { return v.terminators.getTerminatorFlagF7(); }, 1},
        // tolerance
        {"tolerance suffix character", {}, [](Views& v) { return v.tolerance.setCharCode4(0x2B); }, eOk,
         {{282, 2, 0x2B}}, [](Views& v) { return v.tolerance.getCharCode4(); }, 0x2B},
        {"tolerance stacked when equal", {}, [](Views& v) { return v.tolerance.setToleranceFlagB15(1); }, eOk,
         {{52, 4, 1u << 15}}, [](Views& v) { return v.tolerance.getToleranceFlagB15(); }, 1},
        {"tolerance upper value", {}, [](Views& v) { return v.tolerance.setToleranceLength2(0.1); }, eOk,
         {real(96, 0.1)}, [](Views& v) { return v.tolerance.getToleranceLength2(); }, 0.1},
        // units
        {"units flag B9 alone (flag word F stays)", {}, [](Views& v) { return v.units.setUnitsFlagB9(1); }, eOk,
         {{52, 4, 1u << 9}}, [](Views& v) { return v.units.getUnitsFlagB9(); }, 1},
        {"an unsupported flag stores nothing", {}, [](Views& v) { return v.units.setUnsupportedUnitsFlag(1); },
         eNotImplementedYet, {}, [](Views& v) { return v.units.getUnsupportedUnitsFlag(); }, 0},
        {"an unsupported flag refuses 2", {}, [](Views& v) { return v.units.setUnsupportedUnitsFlag(2); },
         eInvalidInput, {}, [](Views& v) { return v.units.getUnsupportedUnitsFlag(); }, 0},
        {"units value B27 refuses 4", {}, [](Views& v) { return v.units.setUnitsValueB27(4); }, eInvalidInput, {},
         [](Views& v) { return v.units.getUnitsValueB27(); }, 0},
        {"units value B27 takes 9", {}, [](Views& v) { return v.units.setUnitsValueB27(9); }, eOk,
         {{52, 4, 9u << 27}}, [](Views& v) { return v.units.getUnitsValueB27(); }, 9},
        {"precision 3 refused", {}, [](Views& v) { return v.units.setPrimaryPrecision(3); }, eInvalidInput, {},
         [](Views& v) { return v.units.getPrimaryPrecision(); }, 136},
        {"precision 137 refused", {}, [](Views& v) { return v.units.setPrimaryPrecision(137); }, eInvalidInput, {},
         [](Views& v) { return v.units.getPrimaryPrecision(); }, 136},
        {"precision 132 is the byte at 40", {}, [](Views& v) { return v.units.setPrimaryPrecision(132); }, eOk,
         {{40, 2, 0x8884}}, [](Views& v) { return v.units.getPrimaryPrecision(); }, 132},
        {"secondary precision 66 is the byte at 41", {}, [](Views& v) { return v.units.setSecondaryPrecision(66); },
         eOk, {{40, 2, 0x4288}}, [](Views& v) { return v.units.getSecondaryPrecision(); }, 66},
        {"alternate precision", {}, [](Views& v) { return v.units.setPrimaryUnitPrecision(160); }, eOk,
         {{452, 4, 160u << 16}}, [](Views& v) { return v.units.getPrimaryUnitPrecision(); }, 160},
        {"alternate format code", {}, [](Views& v) { return v.units.setPrimaryUnitValue0(11); }, eOk,
         {{452, 4, kUnitFlags | 11}}, [](Views& v) { return v.units.getPrimaryUnitValue0(); }, 11},
        {"alternate format value", {}, [](Views& v) { return v.units.setPrimaryUnitValue4(3); }, eOk,
         {{452, 4, kUnitFlags | 3u << 4}}, [](Views& v) { return v.units.getPrimaryUnitValue4(); }, 3},
        {"units value 0 refused", {}, [](Views& v) { return v.units.setUnitsValue(0); }, eInvalidInput, {},
         [](Views& v) { return v.units.getUnitsValue(); }, 1},
        {"unsupported secondary scale", {}, [](Views& v) { return v.units.setSecondaryUnitScale(2.0); },
         eNotImplementedYet, {}, [](Views& v) { return v.units.getSecondaryUnitScale(); }, 0},
        {"unsupported secondary precision refuses 3", {},
         [](Views& v) { return v.units.setSecondaryUnitPrecision(3); }, eInvalidInput, {},
         [](Views& v) { return v.units.getSecondaryUnitPrecision(); }, 0},
        {"unsupported secondary value", {}, [](Views& v) { return v.units.setSecondaryUnitValue4(2); },
         eNotImplementedYet, {}, [](Views& v) { return v.units.getSecondaryUnitValue4(); }, 0},
        // unit format
        {"flag A7 through its inverse", {}, [](Views& v) { return v.format.setUnitFormatFlagA7Clear(1); }, eOk,
         {{48, 4, kA & ~0x80u}}, [](Views& v) { return v.format.getUnitFormatFlagA7(); }, 0},
        {"stored angle code 5 refused", {}, [](Views& v) { return v.format.setAnglePrecision(5); }, eInvalidInput,
         {}, [](Views& v) { return v.format.getAnglePrecision(); }, 0},
        {"stored angle code 7", {}, [](Views& v) { return v.format.setAnglePrecision(7); }, eOk,
         {{274, 2, 7u << 8}}, [](Views& v) { return v.format.getAnglePrecision(); }, 7},
        {"stored unit format code 3", {}, [](Views& v) { return v.format.setUnitFormatModeD(3); }, eOk,
         {{274, 2, 3}}, [](Views& v) { return v.format.getUnitFormatModeD(); }, 3},
        {"flag E1", {}, [](Views& v) { return v.format.setUnitFormatFlagE1(1); }, eOk, {{318, 2, 2}},
         [](Views& v) { return v.format.getUnitFormatFlagE1(); }, 1},
        {"flag F16", {}, [](Views& v) { return v.format.setUnitFormatFlagF16(1); }, eOk, {{392, 4, kF | 1u << 16}},
         [](Views& v) { return v.format.getUnitFormatFlagF16(); }, 1},
        {"flag C31", {}, [](Views& v) { return v.format.setUnitFormatFlagC31(1); }, eOk, {{152, 4, kC | 1u << 31}},
         [](Views& v) { return v.format.getUnitFormatFlagC31(); }, 1},
        // placement
        {"choice 1 moves the bit from A to C", a2, [](Views& v) { return v.placement.setPlacementChoice(1); }, eOk,
         {{48, 4, kA}, {152, 4, kC | 4}}, [](Views& v) { return v.placement.getPlacementChoice(); }, 1},
        {"choice 0 clears both", bothBits2, [](Views& v) { return v.placement.setPlacementChoice(0); }, eOk,
         {{48, 4, kA}, {152, 4, kC}}, [](Views& v) { return v.placement.getPlacementChoice(); }, 0},
        {"both bits read as choice 0", bothBits2, [](Views& v) { return v.placement.setPlacementChoice(3); },
         eInvalidInput, {}, [](Views& v) { return v.placement.getPlacementChoice(); }, 0},
        {"choice 2 is the bit of A", {}, [](Views& v) { return v.placement.setPlacementChoice(2); }, eOk,
         {{48, 4, kA | 4}}, [](Views& v) { return v.placement.getPlacementChoice(); }, 2},
        {"placement mode", {}, [](Views& v) { return v.placement.setPlacementMode(3); }, eOk, {{48, 4, kA | 3}},
         [](Views& v) { return v.placement.getPlacementMode(); }, 3},
        {"placement length", {}, [](Views& v) { return v.placement.setPlacementLength(9.0); }, eOk,
         {real(264, 9.0)}, [](Views& v) { return v.placement.getPlacementLength(); }, 9},
        // leaders
        {"leader value 0 takes up to 4", {}, [](Views& v) { return v.leaders.setLeaderValue0(5); }, eInvalidInput,
         {}, [](Views& v) { return v.leaders.getLeaderValue0(); }, 0},
        {"leader value 0", {}, [](Views& v) { return v.leaders.setLeaderValue0(4); }, eOk, {{456, 4, 4}},
         [](Views& v) { return v.leaders.getLeaderValue0(); }, 4},
        {"leader form", {}, [](Views& v) { return v.leaders.setLeaderValue9(2); }, eOk, {{456, 4, 2u << 9}},
         [](Views& v) { return v.leaders.getLeaderValue9(); }, 2},
        {"leader terminator refuses 3", {}, [](Views& v) { return v.leaders.setLeaderValue4(3); }, eInvalidInput, {},
         [](Views& v) { return v.leaders.getLeaderValue4(); }, 0},
        {"leader in use", {}, [](Views& v) { return v.leaders.setLeaderFlag11(1); }, eOk, {{456, 4, 1u << 11}},
         [](Views& v) { return v.leaders.getLeaderFlag11(); }, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Adds the row's name to each failure inside this pass; without it a failed byte could not
        // be traced to its row.
        SCOPED_TRACE(c.what);
        // A new record for each row keeps one row's changes from reaching the next. The smart
        // pointer must stay in scope, since the style reference and the views point into the
        // record.
        OdDgDimStyleTableRecordPtr record = OdDgDimStyleTableRecord::createObject();
        CDGDimStyle& style = *record->style();
        // Tested first because calling an empty std::function throws std::bad_function_call.
        if (c.before) c.before(style);
        // Copied after the set-up, so the set-up does not count as a change, and before the views
        // are bound, so a binding that wrote to the style would show up.
        Block want = style.block;
        Views views(&style);
        EXPECT_EQ(c.set(views), c.rc);
        // Overlays the expected words on the copy. Nothing checks the range here: offset plus
        // bytes must stay within the block. A row without words leaves the copy as it was, which
        // demands an untouched block.
        for (const Word& w : c.after) std::memcpy(&want[w.offset], &w.value, w.bytes);
        // Compares byte by byte and reports each difference with its offset without stopping. A
        // stray bit 12 in the word at 152, for instance, would be reported as byte 153.
        for (std::size_t i = 0; i < want.size(); ++i)
            if (want[i] != style.block[i]) ADD_FAILURE() << "byte " << i;
        // Exact equality is right even for reals such as 0.1, since the setter stores the same
        // double that the row expects back.
        EXPECT_EQ(c.get(views), c.got);
    }
}

// Covers views that were never bound. Setters refuse with eInvalidInput, and getters that return a
// value fall back to a fixed default. The second half binds a view and checks that it follows its
// style.
TEST(DimStyleViews, WithoutAStyle) {
    CDGDimTextSettings text;
    CDGUnitsSettings units;
    CDGDimLineImp line;
    CDGDimPlacementSettings placement;
    // A non-zero start value, so that the 0 expected below proves the failing getter wrote to its
    // output instead of leaving it alone.
    OdUInt32 out = 9;
    EXPECT_EQ(text.getTextFont(&out), eInvalidInput);
    EXPECT_EQ(out, 0u);
    // The fallback is not 0 for every getter: 2 here and 1.0 for the units value below are also
    // what a new style reports in the table above.
    EXPECT_EQ(text.getTextModeA(), 2u);
    EXPECT_EQ(text.setTextColor(1), eInvalidInput);
    EXPECT_EQ(units.getUnitsValue(), 1.0);
    EXPECT_EQ(units.setUnitsValue(2.0), eInvalidInput);
    // With a style the same call gives eNotImplementedYet, so the missing style is noticed before
    // the missing support.
    EXPECT_EQ(units.setUnsupportedUnitsFlag(1), eInvalidInput);
    EXPECT_EQ(line.getDimLineColor(), 0u);
    // Unlike the font getter, this one succeeds without a style; only a null output pointer makes
    // it fail.
    EXPECT_EQ(line.getLevelEntryId(&out), eOk);
    EXPECT_EQ(line.getLevelEntryId(nullptr), eInvalidInput);
    EXPECT_EQ(placement.setPlacementChoice(1), eInvalidInput);
    EXPECT_EQ(placement.getPlacementChoice(), 0u);

    // Keeps the record alive for the rest of the test, because both the style reference and the
    // view bound below depend on it.
    OdDgDimStyleTableRecordPtr record = OdDgDimStyleTableRecord::createObject();
    CDGDimStyle& style = *record->style();
    EXPECT_EQ(style.getLeaderSettings(nullptr), eInvalidInput);
    CDGDimTextSettings on;
    // An ASSERT, because the checks after it mean nothing if the view is not bound.
    ASSERT_EQ(style.getTextSettings(&on), eOk);
    // Written straight into the block after the view was bound. Reading 41 back shows that the
    // view looks at the live style and not at a copy made when it was bound.
    style.put<OdUInt32>(308, 41);
    EXPECT_EQ(on.getTextFont(&out), eOk);
    EXPECT_EQ(out, 41u);
}

// Checks which numerators, denominators, bases and unit numbers the view refuses, how choosing a
// standard unit replaces the whole definition, and the four unit definitions a new style starts
// with.
TEST(DimStyleViews, UnitDefinitionView) {
    // Declared before the view, which is given its address, so that it outlives the view.
    OdDgDimUnitDefinition unit;
    CDGMeasureUnit view(&unit);
    // The calls share one view and one unit, unlike the style table. That works because each of
    // them must leave the unit as it was; a call that got through would also upset the checks of
    // the rows after it.
    const struct {
        const char* what;
        std::function<OdResult()> call;
        OdResult rc;
    } calls[] = {
        {"numerator 2.5 refused", [&] { return view.setNumerator(2.5); }, eInvalidInput},
        {"numerator 0 refused", [&] { return view.setNumerator(0.0); }, eInvalidInput},
        {"denominator 0.3048 refused", [&] { return view.setDenominator(0.3048); }, eInvalidInput},
        {"base 3 refused", [&] { return view.setBase(3); }, eInvalidInput},
        {"unit number 99 refused", [&] { return view.setStandardUnit(99); }, eInvalidInput},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.rc);
        // Read from the unit itself and not through the view, so a refused value that had been
        // stored anyway would be seen.
        EXPECT_EQ(unit.numerator, 1.0);
        EXPECT_EQ(unit.denominator, 1.0);
        EXPECT_EQ(unit.base, 1u);
        EXPECT_EQ(unit.name, OdString(u"m"));
    }
    // Whole numbers are judged with a tolerance: 2.5 is refused, but a value off by 1e-9 passes.
    // It is kept as given, not rounded to 2.
    EXPECT_EQ(view.setNumerator(2.000000001), eOk);
    EXPECT_EQ(view.getNumerator(), 2.000000001);
    // Choosing a standard unit overwrites the name, base, system and both factors together,
    // including the numerator set just above. The ratio 10000/3048 is about 3.2808, the feet in a
    // metre, written with whole numbers because a denominator of 0.3048 is refused.
    EXPECT_EQ(view.setStandardUnit(130), eOk);
    OdString name;
    EXPECT_EQ(view.getName(&name), eOk);
    EXPECT_EQ(name, OdString(u"'"));
    EXPECT_EQ(view.getBase(), 1u);
    EXPECT_EQ(view.getSystem(), 1u);
    EXPECT_EQ(view.getNumerator(), 10000.0);
    EXPECT_EQ(view.getDenominator(), 3048.0);
    // Goes back to metres, so the name must change again and not stay at the previous unit's.
    EXPECT_EQ(view.setStandardUnit(100), eOk);
    EXPECT_EQ(view.getName(&name), eOk);
    EXPECT_EQ(name, OdString(u"m"));
    // A new style's cache: metre, millimetre, metre, millimetre.
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    // Even indices must be metres with numerator 1 and odd ones millimetres with numerator 1000.
    // The index is streamed into the checks so that a failure says which entry was wrong.
    for (OdUInt32 i = 0; i < 4; ++i) {
        // A fresh view for each index, so no entry can pass on a binding left from the one before.
        CDGMeasureUnit cached;
        ASSERT_EQ(style->style()->getUnitView(i, &cached), eOk);
        EXPECT_EQ(cached.getName(&name), eOk);
        EXPECT_EQ(name, OdString(i % 2 ? u"mm" : u"m")) << i;
        EXPECT_EQ(cached.getNumerator(), i % 2 ? 1000.0 : 1.0) << i;
    }
    // A view without a unit gives an error from getName, where several style getters above return
    // a default instead.
    CDGMeasureUnit none;
    EXPECT_EQ(none.setStandardUnit(20), eInvalidInput);
    EXPECT_EQ(none.getName(&name), eInvalidInput);
}

}  // namespace
