// Dimensions taking a dimension style's settings: which style value lands in which dimension
// field (flag words, info linkage settings, options, tool settings, justification, the kinds'
// own settings), refusals that leave the dimension byte for byte, and a proxy cell dimension
// rendered to PNG before and after a style is applied (pixels read by netpbm).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "dimensions/dim_style.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dimension.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "linkages/linkage_classes.h"
#include "module/classes.h"
#include "tables/color_table.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "views/view.h"

namespace {

// GoogleTest takes ownership of the environment, sets it up before the first test and deletes it
// at the end. The call returns the base type, so the pointer is cast back for the picture tests,
// which ask the host for its root directory.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
using dgn::testing::errorCode;
// A static object must not be deleted when the last smart pointer to it goes. OdStaticRxObject
// takes care of that, so every design read here can share this one instance.
OdStaticRxObject<OdDgHostAppServices> gServices;

// A design holding one style; `fill` sets the style's block, `info` the settings the style keeps
// in its info linkage (given through a dimension of the kind, whose linkage the style then holds).
struct StyledDesign {
    dgn::testing::MemoryDesign design{false};
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    // The kind given here must match the one later passed to `dimension()` when a test wants
    // kind-specific settings to arrive. `info` is called on an object of this kind and may cast it
    // to the kind's class.
    StyledDesign(const std::function<void(OdDgDimStyleTableRecord&)>& fill,
                 const std::function<void(OdDgDimension&)>& info = nullptr,
                 OdRxClass* kind = OdDgDimSizeArrow::desc()) {
        style->setName(OdString(u"applied"));
        if (fill) fill(*style);
        if (info) {
            // The scratch dimension never enters the design. It exists so that the ordinary
            // dimension setters write the linkage, which is then hung on the style. If the setters
            // leave no linkage, the style goes in without one.
            OdDgDimensionPtr scratch = OdDgDimension::cast(kind->create().get());
            info(*scratch);
            if (OdDgDimensionInfoLinkagePtr linkage = scratch->dimension()->getInfoLinkage(false))
                style->addLinkage(dgn::linkageids::kDimension, linkage.get());
        }
        // Adding comes last, so the table receives the style with its name, block and linkage
        // complete, and tests can ask the style for its entry id straight away.
        design.db->getDimStyleTable(OdDg::kForWrite)->add(style.get(), false);
    }
    // Makes a new dimension in the same design as the style, since `applyDimStyle` looks the style
    // up by entry id. The dimension gets two points, the second at x = 10. The same point value is
    // reused, so the two differ in position alone.
    OdDgDimensionPtr dimension(OdRxClass* kind = OdDgDimSizeArrow::desc()) {
        OdDgDimensionPtr d = OdDgDimension::cast(kind->create().get());
        design.add(OdDgElementPtr(d.get()));
        DimensionPointValue p;
        d->addPoint(p);
        p.position = OdGePoint3d(10, 0, 0);
        d->addPoint(p);
        return d;
    }
};

// Reads the raw word of the record, so that a check can look at bits without going through the
// dimension's own getters.
OdUInt32 flagsB(const OdDgDimension& d) { return d.dimension()->record().flagsB; }
bool bitB(const OdDgDimension& d, int bit) { return (flagsB(d) >> bit) & 1u; }
// Gives null both when the dimension has no such option and when the option is of another class,
// which is why the checks test the pointer first. The new smart pointer takes its own reference
// before the temporary returned by `getOption` is released.
template <class T>
OdSmartPtr<T> option(const OdDgDimension& d, OdUInt32 type) {
    return OdSmartPtr<T>(dynamic_cast<T*>(d.getOption(type).get()));
}
// The linkage stays the dimension's own, and the result can be null when there is none, so a
// caller has to allow for that.
const OdDgDimensionInfoLinkage* infoOf(const OdDgDimension& d) { return d.dimension()->infoLinkage(); }

using Fill = std::function<void(OdDgDimStyleTableRecord&)>;
using Info = std::function<void(OdDgDimension&)>;
using Check = std::function<bool(OdDgDimension&)>;

// One row of a table. A null `fill`, `info` or `before` skips that step, while `check` is
// required. `kind` is a function pointer and not a class, so the class descriptor is asked for
// when the row runs. Rows that leave out the last two members get a size arrow with nothing set
// beforehand.
struct Case {
    const char* what;
    Fill fill;
    Info info;
    Check check;
    OdRxClass* (*kind)() = &OdDgDimSizeArrow::desc;
    // Set on the dimension before the style comes, to see a value replaced or kept.
    Info before = nullptr;
};

// Each row gets its own design, style and dimension, so no row sees what another one set. `before`
// runs after the points exist and ahead of the style, which lets it change point flags too.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyledDesign s(c.fill, c.info, c.kind());
        OdDgDimensionPtr d = s.dimension(c.kind());
        if (c.before) c.before(*d);
        // A failed assertion returns from this helper, so the remaining rows of the table are not
        // run. A failed check on the next line is recorded and the loop goes on.
        ASSERT_TRUE(d->applyDimStyle(s.style->getEntryId()));
        EXPECT_TRUE(c.check(*d));
    }
}

// Where two switches could be mixed up, the row also checks that the neighbour stayed clear: box
// sets bit 1 and not bit 2, capsule the reverse. Rows that expect a cleared bit mostly set it
// first through `before`, as a bit that was clear from the start would prove nothing.
TEST(DimStyleApplyTables, FlagWordSwitchesFromTheirStyleProperties) {
    runCases({
        {"extension lines switch to bit 0", [](auto& r) { r.setExtFlagC0(true); }, nullptr,
         [](auto& d) { return bitB(d, 0); }},
        {"box to bit 1", [](auto& r) { r.setTextFlagC1(true); }, nullptr,
         [](auto& d) { return d.getFlagBit1() && !d.getFlagBit2(); }},
        {"capsule to bit 2", [](auto& r) { r.setTextFlagC6(true); }, nullptr,
         [](auto& d) { return d.getFlagBit2() && !d.getFlagBit1(); }},
        {"leading zero cleared from bit 3", [](auto& r) { r.setUnitFormatFlagC3(false); }, nullptr,
         [](auto& d) { return !d.getFlagBit3(); }},
        {"trailing zeros to bit 4", [](auto& r) { r.setUnitFormatFlagC4(true); }, nullptr,
         [](auto& d) { return d.getFlagBit4(); }},
        {"dual units to bit 6", [](auto& r) { r.setUnitsFlagB9(true); }, nullptr,
         [](auto& d) { return d.getFlagBit6(); }},
        {"tolerance shown to bit 7", [](auto& r) { r.setStyleFlagB10(1); }, nullptr,
         [](auto& d) { return d.getFlagBit7(); }},
        {"limits to bit 8", [](auto& r) { r.setToleranceFlagB11(true); }, nullptr,
         [](auto& d) { return d.getFlagBit8(); }},
        {"text embedded: bit 9 and text location 0", [](auto& r) { r.setTextModeB(0); }, nullptr,
         [](auto& d) { return bitB(d, 9) && d.getInfoTextMode() == 0; }},
        {"text above: bit 9 cleared", [](auto& r) { r.setTextModeB(1); }, nullptr,
         [](auto& d) { return !bitB(d, 9) && d.getInfoTextMode() == 1; }, &OdDgDimSizeArrow::desc,
         [](auto& d) { d.setFlagBit9(true); }},
        {"horizontal text to bit 10", [](auto& r) { r.setTextFlagB13(true); }, nullptr,
         [](auto& d) { return d.getFlagBit10(); }},
        {"placement mode to bits 12-13", [](auto& r) { r.setPlacementMode(3); }, nullptr,
         [](auto& d) { return d.getFlagCode12() == 3; }},
        {"terminator mode to bits 14-15", [](auto& r) { r.setTerminatorModeC18(2); }, nullptr,
         [](auto& d) { return ((flagsB(d) >> 14) & 3u) == 2; }},
        {"bit 16", [](auto& r) { r.setPlacementFlagC24(true); }, nullptr, [](auto& d) { return bitB(d, 16); }},
        {"bit 18 under its guard",
         [](auto& r) {
             // Bit 18 follows the text flag only while this guard is on. The next row gives the
             // text flag as false without the guard and expects a bit 18 set beforehand to
             // survive.
             r.setStyleFlagG4(true);
             r.setTextFlagC22(true);
         },
         nullptr, [](auto& d) { return d.getFlagBit18(); }},
        {"bit 18 kept without its guard", [](auto& r) { r.setTextFlagC22(false); }, nullptr,
         [](auto& d) { return d.getFlagBit18(); }, &OdDgDimSizeArrow::desc, [](auto& d) { d.setFlagBit18(true); }},
        {"bit 19", [](auto& r) { r.setPlacementFlagC21(true); }, nullptr, [](auto& d) { return bitB(d, 19); }},
        {"bit 20", [](auto& r) { r.setStyleFlagF26(true); }, nullptr, [](auto& d) { return d.getFlagBit20(); }},
        {"fit override to bits 21-22", [](auto& r) { r.setTerminatorModeC25(3); }, nullptr,
         [](auto& d) { return ((flagsB(d) >> 21) & 3u) == 3; }},
        {"bit 23 cleared", [](auto& r) { r.setUnitFormatFlagC30(false); }, nullptr,
         [](auto& d) { return !d.getFlagBit23(); }, &OdDgDimSizeArrow::desc, [](auto& d) { d.setFlagBit23(true); }},
        {"bit 24", [](auto& r) { r.setUnitFormatFlagC31(true); }, nullptr, [](auto& d) { return d.getFlagBit24(); }},
        {"bit 27 and the value format's bit 15", [](auto& r) { r.setStyleFlagF20(true); }, nullptr,
         [](auto& d) {
             // One style flag lands in two places: bit 27 of the flag word and bit 15 of the value
             // format. `getValueFormat` fills the local and returns it, so both can be tested in
             // one expression.
             OdDgDimValueFormat f;
             return d.getFlagBit27() && ((d.getValueFormat(f).flags >> 15) & 1u);
         }},
        {"bit 29 the inverse", [](auto& r) { r.setDimLineFlagC28(true); }, nullptr,
         [](auto& d) { return !bitB(d, 29); }, &OdDgDimSizeArrow::desc, [](auto& d) { d.setFlagBit29(true); }},
        {"bit 29 set by default", nullptr, nullptr, [](auto& d) { return bitB(d, 29) && bitB(d, 30); }},
        {"bit 30 cleared", [](auto& r) { r.setPlacementFlagC20(false); }, nullptr,
         [](auto& d) { return !bitB(d, 30); }},
        {"auxiliary bits 0-3",
         [](auto& r) {
             // Bits 0 and 2 are set and bit 3 is cleared, giving binary 0101, or 0x5. Bit 1 has no
             // setter here and must come out as 0. The check masks with 0xF, so higher bits of the
             // short may hold anything.
             r.setStyleFlagG0(true);
             r.setStyleFlagG2(true);
             r.setStyleFlagG3(false);
         },
         nullptr, [](auto& d) { return (d.dimension()->record().auxShort & 0xF) == 0x5; }},
    });
}

// The style's block is left as created in these rows; the values travel in the linkage made from
// the scratch dimension. The row for a cleared flag turns flag 9 on in the dimension and expects
// the style, which does not have it, to turn it off. The last row shows that the kind matters:
// code 5 reaches a label line but leaves a size arrow at 0.
TEST(DimStyleApplyTables, InfoLinkageSettingsFromTheStylesLinkage) {
    runCases({
        {"value scale", nullptr, [](auto& i) { i.setInfoFactor2(2.5); },
         [](auto& d) { return d.getInfoFactor2() == 2.5; }},
        {"text shift factor", nullptr, [](auto& i) { i.setInfoLength1(0.75); },
         [](auto& d) { return d.getInfoLength1() == 0.75; }},
        {"fit mode", nullptr, [](auto& i) { i.setInfoCode2(3); }, [](auto& d) { return d.getInfoCode2() == 3; }},
        {"text part scale", nullptr, [](auto& i) { i.setInfoFactor3(0.5); },
         [](auto& d) { return d.getInfoFactor3() == 0.5; }},
        {"the further double", nullptr, [](auto& i) { i.setInfoDistance2(4.0); },
         [](auto& d) { return std::fabs(d.getInfoDistance2() - 4.0) < 1e-9; }},
        {"fit flag of bit 3", nullptr, [](auto& i) { i.setInfoFlag5(true); },
         [](auto& d) { return d.getInfoFlag5() && !d.getInfoFlag6(); }},
        {"fit flag of bit 7", nullptr, [](auto& i) { i.setInfoFlag6(true); },
         [](auto& d) { return d.getInfoFlag6() && !d.getInfoFlag5(); }},
        {"primary flag", nullptr, [](auto& i) { i.setInfoFlag7(true); },
         [](auto& d) { return d.getInfoFlag7() && !d.getInfoFlag8(); }},
        {"secondary flag", nullptr, [](auto& i) { i.setInfoFlag8(true); },
         [](auto& d) { return d.getInfoFlag8() && !d.getInfoFlag7(); }},
        {"alternate flag", nullptr, [](auto& i) { i.setInfoFlag9(true); }, [](auto& d) { return d.getInfoFlag9(); }},
        {"secondary alternate flag", nullptr, [](auto& i) { i.setInfoFlag10(true); },
         [](auto& d) { return d.getInfoFlag10(); }},
        {"info flag", nullptr, [](auto& i) { i.setInfoFlag11(true); }, [](auto& d) { return d.getInfoFlag11(); }},
        {"secondary tolerance flag", nullptr, [](auto& i) { i.setInfoFlag12(true); },
         [](auto& d) { return d.getInfoFlag12() && !d.getInfoFlag11(); }},
        {"a flag the style clears", nullptr, [](auto& i) { i.setInfoFlag7(false); },
         [](auto& d) { return !d.getInfoFlag9(); }, &OdDgDimSizeArrow::desc, [](auto& d) { d.setInfoFlag9(true); }},
        {"one accuracy override for both", nullptr, [](auto& i) { i.setInfoOptionalInt1(0x84); },
         [](auto& d) {
             // The style gives the first accuracy alone, and the dimension must carry 0x84 in
             // both. The getters return whether the value is present, so a missing one fails the
             // row instead of comparing the initial 0.
             OdUInt32 a = 0, b = 0;
             return d.getInfoOptionalInt1(a) && d.getInfoOptionalInt2(b) && a == 0x84 && b == 0x84;
         }},
        {"ordinate start value and switches", nullptr,
         [](auto& i) {
             // The cast is to a reference, so a kind that is not an `OdDgDimTool` throws
             // `std::bad_cast` and does not pass unnoticed. That is why this row names the
             // ordinate kind.
             auto& tool = dynamic_cast<OdDgDimTool&>(i);
             tool.setInfoFlag1(true);
             tool.setInfoDistance1(3.0);
         },
         [](auto& d) {
             auto& tool = dynamic_cast<OdDgDimTool&>(d);
             return tool.getInfoFlag1() && !tool.getInfoFlag2() && std::fabs(tool.getInfoDistance1() - 3.0) < 1e-9;
         },
         &OdDgDimOrdinate::desc},
        {"note lengths, terminator and curved leader", nullptr,
         [](auto& i) {
             // The second optional length is left out on purpose: the check expects 2.0 and 0.25
             // to arrive and `getInfoOptional2` to report that the dimension has no such value.
             i.setInfoOptional1(2.0);
             i.setInfoOptional3(0.25);
             i.setInfoCount1(3);
             dynamic_cast<OdDgDimNote&>(i).setInfoFlag3(true);
         },
         [](auto& d) {
             // The switch set through `setInfoFlag3` is read from the linkage itself as option (3,
             // 10), so the row checks how it is stored and not merely that getter and setter
             // agree.
             double landing = 0, third = 0, gap = -1;
             return d.getInfoOptional1(landing) && landing == 2.0 && !d.getInfoOptional2(gap) &&
                    d.getInfoOptional3(third) && third == 0.25 && d.getInfoCount1() == 3 &&
                    infoOf(d)->getSingleOption(3, 10);
         },
         &OdDgDimNote::desc},
        {"note scale 1 while the style's switch says so", nullptr,
         [](auto& i) { dynamic_cast<OdDgDimNote&>(i).setInfoFactor1(2.0); },
         [](auto& d) { return !infoOf(d) || !infoOf(d)->hasField(6); }, &OdDgDimNote::desc},
        {"label line mode", nullptr, [](auto& i) { i.setInfoCode1(5); }, [](auto& d) { return d.getInfoCode1() == 5; },
         &OdDgDimLabelLine::desc},
        {"a linear dimension leaves the note's settings", nullptr, [](auto& i) { i.setInfoCode1(5); },
         [](auto& d) { return d.getInfoCode1() == 0; }},
    });
}

// Options are found by number: 9 and 10 for units, 13 and 15 for alternate formats, 2 for
// terminators, 3, 4 and 7 for symbols, 14 for the offset leader. A part the style does not use
// must leave no option at all, so several rows also check for null.
TEST(DimStyleApplyTables, OptionsBuiltFromTheStyle) {
    runCases({
        {"primary units with the style's definitions",
         [](auto& r) {
             // This switch is what brings option 9 into being. The secondary units have a switch
             // of their own, so option 10 must stay absent here, and the next row shows the
             // opposite case.
             r.setUnitsFlagB7(true);
             OdDgDimUnitDefinition master;
             master.numerator = 25.4;
             master.name = OdString(u"in");
             r.setPrimaryMasterUnit(master);
         },
         nullptr,
         [](auto& d) {
             auto units = option<OdDgDimOptionUnits>(d, 9);
             return units && units->getMasterUnit().numerator == 25.4 && d.getOption(10).isNull();
         }},
        {"secondary units with dual units", [](auto& r) { r.setUnitsFlagB9(true); }, nullptr,
         [](auto& d) { return !d.getOption(10).isNull() && d.getOption(9).isNull(); }},
        {"primary alternate format",
         [](auto& r) {
             // Flag 15 says that the alternate format is in use. A later row sets the same scale
             // of 2.5 without it and expects no option 13.
             r.setPrimaryUnitFlag15(true);
             r.setPrimaryUnitScale(2.5);
             r.setPrimaryUnitValue0(7);
             r.setPrimaryUnitValue4(2);
             r.setPrimaryUnitPrecision(0x84);
             r.setPrimaryUnitFlag7(true);
             r.setPrimaryUnitFlag8(true);
         },
         nullptr,
         [](auto& d) {
             auto alt = option<OdDgDimOptionAltFormat>(d, 13);
             return alt && alt->getThreshold() == 2.5 && alt->getFormatCode() == 7 && alt->getTwoBitValue() == 2 &&
                    alt->getPrecision() == 0x84 && alt->getFlag(13) && alt->getFlag15Clear() &&
                    d.getOption(15).isNull();
         }},
        {"secondary alternate format, comparison 1 and a mode without switches",
         [](auto& r) {
             // The format code is not a plain copy of value 0. Above, 7 given together with flags
             // 7 and 8 arrives as 7; here 4 given without those flags arrives as 0, and
             // `getFlag15Clear` is false.
             r.setSecondaryUnitFlag15(true);
             r.setSecondaryUnitValue0(4);
             r.setSecondaryUnitValue4(1);
         },
         nullptr,
         [](auto& d) {
             auto alt = option<OdDgDimOptionAltFormat>(d, 15);
             return alt && alt->getFormatCode() == 0 && alt->getTwoBitValue() == 1 && !alt->getFlag15Clear();
         }},
        {"no alternate format while not in use", [](auto& r) { r.setPrimaryUnitScale(2.5); }, nullptr,
         [](auto& d) { return d.getOption(13).isNull(); }},
        {"a terminator character",
         [](auto& r) {
             // Symbol kind 1 means a character and kind 2 a cell. Slot 0 is the arrow, so the
             // arrow takes character 65 while the stroke, which was given nothing, stays at kind
             // 0.
             r.setSymbolKind(0, 1);
             r.setSymbolChar0(65);
         },
         nullptr,
         [](auto& d) {
             auto t = option<OdDgDimOptionTerminators>(d, 2);
             return t && t->getArrowKind() == 1 && t->getChar(OdDgDimOptionTerminators::kArrow) == 65 &&
                    t->getStrokeKind() == 0;
         }},
        {"a terminator cell the design lacks",
         [](auto& r) {
             // A cell name that cannot be found is no refusal: the style still applies, since the
             // runner asserts that, and the terminator option is simply not built. A font past the
             // font table is treated differently and refuses the whole style.
             r.setSymbolKind(3, 2);
             r.setSymbolText(3, OdString(u"NOSUCH"));
         },
         nullptr, [](auto& d) { return d.getOption(2).isNull(); }},
        {"prefix and diameter symbols, not the suffix",
         [](auto& r) {
             // Slot 4 goes to option 3 and slot 6 to option 7. No character is given for the
             // suffix, so option 4 must be missing.
             r.setSymbolChar4(80);
             r.setSymbolChar6(216);
         },
         nullptr,
         [](auto& d) {
             auto prefix = option<OdDgDimOptionSymbol>(d, 3), diameter = option<OdDgDimOptionSymbol>(d, 7);
             return prefix && prefix->getChar() == 80 && diameter && diameter->getChar() == 216 &&
                    d.getOption(4).isNull();
         }},
        {"the offset leader in use",
         [](auto& r) {
             // Flag 11 puts the offset leader in use; without it the values are ignored, as the
             // next row checks. Terminator 2 and leader form 3 arrive as given, but value 0 of 5
             // is expected to read back as text side 0.
             r.setLeaderFlag11(true);
             r.setLeaderValue4(2);
             r.setLeaderValue9(3);
             r.setLeaderFlag12(true);
             r.setLeaderValue0(5);
         },
         nullptr,
         [](auto& d) {
             auto o = option<OdDgDimOptionOffset>(d, 14);
             return o && o->getTerminator() == 2 && o->getLeaderForm() == 3 && o->getLeaderLength() && o->getFlag11() &&
                    o->getTextSide() == 0;
         }},
        {"no offset leader while not in use", [](auto& r) { r.setLeaderValue4(2); }, nullptr,
         [](auto& d) { return d.getOption(14).isNull(); }},
    });
}

// Besides plain copies, the table covers a value the dimension does not accept: terminator 6
// leaves the 2 that was set before, and the style as a whole still applies.
TEST(DimStyleApplyTables, ToolSettingsAndJustification) {
    // Builds a `before` step that gives point 0 the wanted flags. The inner lambda copies `flags`,
    // because the parameter is gone by the time the runner calls it.
    const auto justified = [](OdUInt16 flags) {
        return [flags](OdDgDimension& d) {
            // The point is read first and written back whole, so that only its flags change and
            // its position and other fields stay.
            DimensionPointRecord p;
            d.getDimPoint(p, 0);
            p.flags = flags;
            d.setDimPoint(0, p);
        };
    };
    // The mask 0x40C0 keeps bits 6, 7 and 14. Bits 6 and 7 hold the justification: 0x40 left, 0x80
    // centre, 0xC0 right. For example, a point starting at 0x4080 and given left justification
    // must end at 0x40, so bit 7 and bit 14 are both cleared.
    const auto pointFlags = [](OdDgDimension& d, OdUInt32 i) {
        DimensionPointRecord p;
        return d.getDimPoint(p, i).flags & 0x40C0u;
    };
    runCases({
        {"the kind's terminators and switches",
         [](auto& r) {
             // The first argument picks the tool's entry in the style, and entry 1 is the one a
             // size arrow reads. Style terminators 0 and 3 land in the dimension's terminators 1
             // and 4, so the numbering is not the same on the two sides.
             r.setToolTerminator0(1, 3);
             r.setToolTerminator3(1, 2);
             r.setToolFlag19(1, true);
             r.setToolValue24(1, 2);
         },
         nullptr,
         [](auto& d) {
             // Value 24 is two bits wide and sits in bits 24 and 25 of the third flag word, hence
             // the shift and the mask of 3.
             auto& e = *d.dimension();
             return e.getTerminator(1) == 3 && e.getTerminator(4) == 2 && e.getFlagC(19) &&
                    ((e.record().flagsC >> 24) & 3u) == 2;
         }},
        {"a terminator the dimension cannot take keeps its own", [](auto& r) { r.setToolTerminator0(1, 6); }, nullptr,
         [](auto& d) { return d.dimension()->getTerminator(1) == 2; }, &OdDgDimSizeArrow::desc,
         [](auto& d) { d.dimension()->setTerminator(1, 2); }},
        {"right justification", [](auto& r) { r.setTextModeA(4); }, nullptr,
         [&](auto& d) { return pointFlags(d, 0) == 0xC0 && pointFlags(d, 1) == 0; }, &OdDgDimSizeArrow::desc,
         justified(0x40)},
        {"left justification clears bit 14", [](auto& r) { r.setTextModeA(1); }, nullptr,
         [&](auto& d) { return pointFlags(d, 0) == 0x40; }, &OdDgDimSizeArrow::desc, justified(0x4080)},
        {"centre", [](auto& r) { r.setTextModeA(2); }, nullptr, [&](auto& d) { return pointFlags(d, 0) == 0x80; },
         &OdDgDimSizeArrow::desc, justified(0xC0)},
    });
}

TEST(DimStyleApplyTables, AngularAccuracyOfSevenAndEightDecimalsIsLost) {
    // The style keeps angle accuracies of one to six decimals; a code of seven or eight decimals
    // (0xC0, 0x80) is refused by the style and the default of four decimals is what the angle
    // takes. 0x84 gives three decimals.
    const struct { OdUInt32 code, decimals; } cases[] = {{0x84, 3}, {0xC0, 4}, {0x80, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The lambda refers to the loop's case, which is fine because the constructor calls it at
        // once and does not keep it.
        StyledDesign s([&](OdDgDimStyleTableRecord& r) { r.setAnglePrecision(c.code); });
        OdDgDimensionPtr angle = s.dimension(OdDgDimAngleSize::desc());
        ASSERT_TRUE(angle->applyDimStyle(s.style->getEntryId()));
        OdDgDimValueFormat format;
        // The dimension's format holds the number of decimals and not the style's code: 0x84 goes
        // in and 3 comes out.
        EXPECT_EQ(angle->getValueFormat(format).primaryAccuracyCode, c.decimals);
    }
}

// Turns bytes into text, high digit first, so 0xA5 becomes "a5". Comparing strings lets a failed
// expectation print both records readably.
std::string hex(const OdBinaryData& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < b.size(); ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Two ways of refusing are covered. A style with a bad value makes `applyDimStyle` throw
// `eInvalidInput`, while an entry id that names no style makes it return false. In both cases the
// written record must equal the one taken before the call.
TEST(DimStyleApplyTables, ARefusalLeavesEveryKindByteIdentical) {
    // Each refusal is met before the first write, whatever step would use the refused value.
    const struct {
        const char* what;
        Fill fill;
    } cases[] = {
        {"an unknown text style", [](auto& r) { r.setTextStyleEntryId(77); }},
        {"a text font past the font table",
         [](auto& r) {
             // The font number counts only with this switch on; the picture test below sets the
             // same pair to give a usable font.
             r.setTextFlagC14(true);
             r.setTextFont(100000);
         }},
        {"a terminator symbol's font past the font table",
         [](auto& r) {
             // Kind 1 makes the terminator a character, so its font is needed and the bad number
             // has to be met.
             r.setSymbolKind(1, 1);
             r.setSymbolFont1(100000);
             r.setSymbolChar1(66);
         }},
        {"a prefix symbol's font past the font table",
         [](auto& r) {
             // No kind is set here, unlike for a terminator: a character alone is enough to have a
             // prefix symbol built, as the options table shows.
             r.setSymbolFont4(100000);
             r.setSymbolChar4(80);
         }},
    };
    // Gives the style's linkage something to write, so that a linkage step running ahead of the
    // refusal would show up in the bytes.
    const Info everything = [](OdDgDimension& i) {
        i.setInfoFactor2(3.0);
        i.setInfoCode1(4);
        i.setInfoOptional1(1.5);
    };
    for (OdRxClass* kind : {OdDgDimSizeArrow::desc(), OdDgDimOrdinate::desc(), OdDgDimNote::desc(),
                            OdDgDimLabelLine::desc(), OdDgDimAngleSize::desc()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(kind->name().toUtf8() + ": " + c.what);
            StyledDesign s(
                [&](OdDgDimStyleTableRecord& r) {
                    // These are acceptable settings belonging to different steps: offset leader,
                    // secondary units, terminators and flag word. Any of them written before the
                    // bad value is noticed would alter the record. The bad value itself is added
                    // last by the case's own `fill`.
                    r.setLeaderFlag11(true);
                    r.setUnitsFlagB9(true);
                    r.setToolTerminator0(53, 2);
                    r.setExtFlagC0(true);
                    c.fill(r);
                },
                everything, kind);
            OdDgDimensionPtr d = s.dimension(kind);
            // Done ahead of the snapshot, so that this change is part of both records and does not
            // count as a difference.
            d->setTextStyleId(0);
            // The written record is compared, not single fields, so that a change to a field or
            // linkage which no getter here reads would still be caught.
            const OdBinaryData before = dgn::writeElementRecord(d.get());
            EXPECT_EQ(errorCode([&] { d->applyDimStyle(s.style->getEntryId()); }), eInvalidInput);
            EXPECT_EQ(hex(dgn::writeElementRecord(d.get())), hex(before));
        }
        SCOPED_TRACE(kind->name().toUtf8() + ": no style of that entry id");
        StyledDesign s(nullptr, everything, kind);
        OdDgDimensionPtr d = s.dimension(kind);
        const OdBinaryData before = dgn::writeElementRecord(d.get());
        // The design was given one style, and 42 is not its entry id. This path reports by its
        // return value, so it is called directly and not through `errorCode`.
        EXPECT_FALSE(d->applyDimStyle(42));
        EXPECT_EQ(hex(dgn::writeElementRecord(d.get())), hex(before));
    }
}

// ---- the proxy cell through a style, as a picture ----

struct Picture {
    // Pixels are red, green and blue bytes, row after row. A width and height of 0 mean that the
    // picture could not be read, and the callers test the width for that.
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    // Pixels of the colour or of the colour faded towards the black page by the edges' smoothing:
    // the pixel is k times the colour within 8 in each channel, k above a quarter.
    int count(OdUInt32 rgb) const {
        const double c[3] = {double((rgb >> 16) & 255), double((rgb >> 8) & 255), double(rgb & 255)};
        // For black this is 0, so k becomes NaN, the comparison with 0.25 is false and the count
        // is 0. The function is of use for colours other than the page's own.
        const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        int n = 0;
        // Testing `i + 2` against the size avoids the unsigned wrap that `size() - 2` would give
        // for an empty picture.
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            const double p[3] = {double(pixels[i]), double(pixels[i + 1]), double(pixels[i + 2])};
            // k is the pixel projected on the colour. For the colour (200, 100, 0) a pixel (100,
            // 50, 0) gives 25000 / 50000 = 0.5 and matches exactly, so it counts. A pixel (100,
            // 100, 0) gives 0.6, whose red would be 120; that is 20 off, so it does not count.
            const double k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / cc;
            if (k > 0.25 && std::fabs(p[0] - k * c[0]) <= 8 && std::fabs(p[1] - k * c[1]) <= 8 &&
                std::fabs(p[2] - k * c[2]) <= 8)
                ++n;
        }
        return n;
    }
};

// The PNG read back by netpbm's pngtopnm.
Picture readPng(const std::string& png, const std::string& base) {
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the command below opens it.
    std::ofstream(base + ".png", std::ios::binary) << png;
    Picture out;
    // Any non-zero status, a missing tool included, returns the empty picture, which the test then
    // notices by its width.
    if (std::system(("/usr/bin/pngtopnm '" + base + ".png' > '" + base + ".ppm'").c_str()) != 0) return out;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    // Reading `maxval` stops in front of the single whitespace byte that ends the header. Left in
    // place, it would shift all pixel data by one byte.
    in.get();
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    in.read(reinterpret_cast<char*>(out.pixels.data()), std::streamsize(out.pixels.size()));
    // Only colour pictures with one byte per channel fit the layout `count` reads. A grey image
    // would come as P5 with one byte per pixel, and a short file sets the stream's fail bit; both
    // are turned into size 0.
    if (magic != "P6" || maxval != 255 || !in) out.width = out.height = 0;
    return out;
}

// Packs the colour as 0xRRGGBB, the layout that `Picture::count` takes apart again.
OdUInt32 rgbOfWord(OdUInt32 word) {
    const OdCmEntityColor c = dgn::entityColorOfWord(word);
    return (OdUInt32(c.red()) << 16) | (OdUInt32(c.green()) << 8) | c.blue();
}

// The dimension drawn as the converters draw it, on a black page around its proxy cell at (20, 10)
// master units, rendered to PNG in process.
std::string renderedPng(OdDgDatabase* db, const OdDgElement* e) {
    cadkit::record::LogView view;
    dgn::ColorPalette palette = dgn::getColorPalette(db);
    dgn::fixupColorPalette(palette);
    // The palette is copied in order, since elements refer to colours by index.
    for (OdUInt32 word : palette) view.palette.push_back(rgbOfWord(word));
    // The page has to be black: `Picture::count` recognises smoothed edges as the colour faded
    // towards zero.
    view.background = 0;
    // With a field of 16 by 16 around this point, the page shows x from 15 to 31 and y from 7 to
    // 23, which takes in the cell at (20, 10).
    view.target = OdGePoint3d(23, 15, 0);
    view.position = view.target + OdGeVector3d::kZAxis;
    view.up = OdGeVector3d::kYAxis;
    view.pageWidth = 300;
    view.pageHeight = 300;
    view.fieldWidth = 16;
    view.fieldHeight = 16;
    view.rect[0] = 0;
    view.rect[1] = 0;
    view.rect[2] = view.pageWidth;
    view.rect[3] = view.pageHeight;
    // The converters' context: DGN weights become the kit's line weights.
    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
    cadkit::record::RecorderOptions options;
    // Assigning through the base reference copies just the camera part of the view; the palette
    // and page settings reach the renderer with the view record added below.
    static_cast<cadkit::record::LogCamera&>(options.view) = view;
    cadkit::record::GiRecorder recorder(context.get(), options);
    // Put in the log ahead of the drawing, so that the records handed to the renderer start with
    // the page and camera they are to be drawn with.
    recorder.log().add(0, "view") = cadkit::record::viewRecord(view);
    context->setDatabase(db);
    OdDgViewPtr display = OdDgView::createObject();
    context->setView(display.get());
    recorder.drawCatching(e);
    // The view and the database are detached once drawing is done, so the context holds neither of
    // them while the log is rendered.
    context->setView(nullptr);
    context->setDatabase(nullptr);
    return cadkit::render::renderRecords(recorder.log().records(), cadkit::render::Format::png);
}

// The same dimension is rendered before and after the style, and pixels are counted per colour.
// The later parts reuse that dimension, so their order matters: the copy needs the restyled cell,
// and the final setting change discards it.
TEST(DimStyleApplyPicture, TheProxyCellShowsTheStylesColourAndWeight) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    OdDgDatabasePtr db = dgn::testing::readGeneratedDesign(dir, "dims_proxy.dgn", gServices);
    // The F of the proxy cell takes its weight from the cell as it takes its colour.
    OdDgGraphicsElementPtr flag =
        OdDgGraphicsElement::cast(db->findElementId(0x6001).openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(flag);
    flag->setLineWeight(dgn::symbology::kWeightByCell);
    // Letting go of the last pointer closes the element opened for writing before the dimension is
    // opened and drawn.
    flag = OdDgGraphicsElementPtr();

    constexpr OdUInt32 kStyleColour = 200, kStyleWeight = 20;
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    style->setName(OdString(u"extension lines"));
    // The design's dimensions name font 7, which its font table lacks; the style gives font 0.
    style->setTextFlagC14(true);
    style->setTextFont(0);
    // Just the extension lines' colour and weight are given, yet the whole F is expected to
    // change, because it takes both from its cell.
    style->setExtFlagF3(true);
    style->setExtLineColor(kStyleColour);
    style->setExtFlagF2(true);
    style->setExtLineWeight(kStyleWeight);
    db->getDimStyleTable(OdDg::kForWrite)->add(style.get(), false);

    OdDgDimensionPtr d = OdDgDimension::cast(db->findElementId(0x6101).openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(d);
    // The colours as the page shows them: the design's palette.
    dgn::ColorPalette palette = dgn::getColorPalette(db.get());
    dgn::fixupColorPalette(palette);
    // `own` has to be read before the style is applied. Index 9 is the bar's own colour, which the
    // style must not touch.
    const OdUInt32 own = rgbOfWord(palette[d->getColorIndex()]), styled = rgbOfWord(palette[kStyleColour]),
                   bar = rgbOfWord(palette[9]);
    // With equal colours the counts before and after could not be told apart.
    ASSERT_NE(own, styled);
    const std::string base = kEnv->host().root() + "/restyled";
    const Picture before = readPng(renderedPng(db.get(), d.get()), base + "_before");
    ASSERT_GT(before.width, 0);
    // The cell must stay valid here: applying a style restyles the stored picture instead of
    // dropping it, unlike the single setting changed at the end.
    ASSERT_TRUE(d->applyDimStyle(style->getEntryId()));
    EXPECT_TRUE(d->dimension()->proxyCellValid());
    const Picture after = readPng(renderedPng(db.get(), d.get()), base + "_after");
    // Also catches an unreadable second picture, whose width would be 0.
    ASSERT_EQ(after.width, before.width);
    std::printf(
        "the F: %d pixels in the dimension's colour before, %d in the style's after (%d before); "
        "its bar %d and %d\n",
        before.count(own), after.count(styled), before.count(styled), before.count(bar), after.count(bar));
    // A floor for the comparison below: with more than 50 pixels before, the styled F must have
    // more than 100 afterwards, so a few stray pixels cannot satisfy it.
    EXPECT_GT(before.count(own), 50);
    EXPECT_EQ(before.count(styled), 0);
    // Ink after the style, in the style's colour, wider than the F was.
    EXPECT_EQ(after.count(own), 0);
    EXPECT_GT(after.count(styled), 2 * before.count(own));
    // The bar keeps its own colour and weight (the wider F covers its end where the two meet).
    EXPECT_GT(before.count(bar), 100);
    // The allowance is a tenth in whole numbers: 437 pixels before would allow a difference of 43.
    EXPECT_NEAR(after.count(bar), before.count(bar), before.count(bar) / 10);

    // A copy draws as the dimension does.
    OdDgDimensionPtr copy = OdDgDimension::cast(d->clone().get());
    EXPECT_TRUE(copy->dimension()->proxyCellValid() && copy->dimension()->proxyCellRestyled());

    // A terminator cell is found by its name, case ignored.
    OdDgDimStyleTableRecordPtr cells = OdDgDimStyleTableRecord::createObject();
    cells->setName(OdString(u"cell terminators"));
    cells->setTextFlagC14(true);
    // Slot 2 is the origin terminator and kind 2 asks for a cell by name. The lookup ends in a
    // stored handle, 0x6000, so the option does not depend on how the style spelt the name.
    cells->setSymbolKind(2, 2);
    cells->setSymbolText(2, OdString(u"flag"));
    db->getDimStyleTable(OdDg::kForWrite)->add(cells.get(), false);
    ASSERT_TRUE(d->applyDimStyle(cells->getEntryId()));
    OdSmartPtr<OdDgDimOptionTerminators> terminators = option<OdDgDimOptionTerminators>(*d, 2);
    ASSERT_TRUE(terminators);
    EXPECT_EQ(terminators->getOriginKind(), 2u);
    EXPECT_EQ(terminators->getCellHandle(OdDgDimOptionTerminators::kOrigin), 0x6000u);

    // A later change of a setting takes the cell away: it no longer pictures the dimension.
    d->setAltColor(3);
    // The alternate colour is not among the settings the style gave, yet changing it drops both
    // states: the cell is no longer valid and no longer counts as restyled.
    EXPECT_FALSE(d->dimension()->proxyCellValid());
    EXPECT_FALSE(d->dimension()->proxyCellRestyled());
}

}  // namespace

namespace {

// Every style of the generated style designs applied to a size arrow of 10 and to an angle size
// between two legs: each dimension still draws its lines and its text afterwards, or the style is
// refused and the dimension draws as before.
TEST(DimStyleApplyPicture, EveryGeneratedStyleLeavesADrawing) {
    const std::string dir = kEnv->host().root() + "/styles";
    // The directory macro is a string literal joined to its neighbours at compile time. The
    // script's output is discarded, so its exit status is the one thing the test learns from it.
    const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/dimstyle_gen.py' '" + dir + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* design : {"dimstyles.dgn", "dimstyles_hostile.dgn"}) {
        OdDgDatabasePtr db = dgn::testing::readGeneratedDesign(dir, design, gServices);
        ASSERT_TRUE(db);
        // Opened for writing because each round adds a dimension to it. The dimensions of earlier
        // rounds stay in the model, but the log below is asked for the current one alone.
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        ASSERT_TRUE(model);
        OdDgDimStyleTablePtr table = db->getDimStyleTable();
        ASSERT_TRUE(table);
        for (OdDbStub* member : table->recordIds()) {
            // `queryPtr` gives null for a record of another class, and such a member is skipped.
            const OdDgDimStyleTableRecordPtr style =
                OdDgDimStyleTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
            if (!style) continue;
            for (OdRxClass* kind : {OdDgDimSizeArrow::desc(), OdDgDimAngleSize::desc()}) {
                SCOPED_TRACE(std::string(design) + " " + style->getName().toUtf8() + " " + kind->name().toUtf8());
                OdDgDimensionPtr d = OdDgDimension::cast(kind->create().get());
                model->addElement(d.get());
                for (const OdGePoint3d& at : {OdGePoint3d(0, 0, 0), OdGePoint3d(10, 0, 0), OdGePoint3d(0, 10, 0)}) {
                    DimensionPointValue p;
                    p.position = at;
                    d->addPoint(p);
                    // A size arrow stops after (0, 0) and (10, 0); an angle size goes on to take
                    // the third point (0, 10).
                    if (kind == OdDgDimSizeArrow::desc() && at.x == 10) break;
                }
                // Counts the polylines and texts that the dimension draws at the moment of the
                // call, so the same lambda serves before and after the style.
                const auto drawn = [&] {
                    const std::string log = dgn::dimtesting::geometryLog(db.get(), {d.get()}, {"polyline", "text "});
                    return std::pair{dgn::dimtesting::count(log, "polyline"), dgn::dimtesting::count(log, "text ")};
                };
                const auto before = drawn();
                // Without something drawn at the start, the comparisons after the style would hold
                // even for an empty drawing.
                ASSERT_GT(before.first, 0);
                ASSERT_GT(before.second, 0);
                bool applied = false;
                // A refusal may be an `OdError` or a false return, and both leave `applied` false.
                // An exception of another type is not caught and fails the test.
                try {
                    applied = d->applyDimStyle(style->getEntryId());
                } catch (const OdError&) {
                }
                const auto after = drawn();
                // Lines may grow in number, since a style can add some, but may not shrink. The
                // number of texts has to stay exactly the same. The message tells which of the two
                // outcomes the failing round had.
                EXPECT_GE(after.first, before.first) << (applied ? "applied" : "refused");
                EXPECT_EQ(after.second, before.second) << (applied ? "applied" : "refused");
            }
        }
    }
}

}  // namespace
