// The double-unit dimension texts: metres (or millimetres) over feet and inches against the
// table Python computes from the definition of the inch (values, tolerances and limits, the
// primary ones times the primary unit ratio, the secondary ones with and without the secondary
// unit ratio), what each class takes from the dimension for each unit system, the two alternate
// formats and keep-the-denominator flags, the placement and sizes of the rows, symbols, tall
// characters and separator line, hostile options, ratios, values and sizes, and the four classes
// drawn through a linear dimension as recorder goldens (kept under DGN_LOOK_DIR for a person to
// look at).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dim_text_double_unit.h"
#include "dimensions/dim_text_geometry.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

std::string utf8(const OdString& s) { return s.toUtf8(); }

// The switch set for one scope, put back after it.
class SecondaryRatio {
public:
    explicit SecondaryRatio(bool on) : saved_(dgn::dimtext::secondaryTolerancesTakeRatio()) {
        dgn::dimtext::setSecondaryTolerancesTakeRatio(on);
    }
    ~SecondaryRatio() { dgn::dimtext::setSecondaryTolerancesTakeRatio(saved_); }
    SecondaryRatio(const SecondaryRatio&) = delete;
    SecondaryRatio& operator=(const SecondaryRatio&) = delete;

private:
    bool saved_;
};

// A size-arrow dimension from (0, 0) to (length, 0) in a model whose master unit is the metre,
// shown in metres with their label over feet and inches (the secondary units option); text 2
// high and 1.5 wide in DejaVu Sans, colour 3, leading zeros in both systems, fractions inline.
struct DualDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit DualDesign(double length = 40, OdDgDimensionPtr d = OdDgDimSizeArrow::createObject()) : dim(d) {
        dgn::UnitDefinition m, s;
        m.name = OdString(u"m");
        s.numerator = 1000;
        s.name = OdString(u"mm");
        model->setMasterUnit(m);
        model->setSubUnit(s);
        model->addElement(dim.get());
        DimensionPointRecord a, b;
        b.position = OdGePoint3d(length, 0, 0);
        dim->addPoint(a);
        dim->addPoint(b);
        OdDgDimTextSymbology symbology;
        symbology.width = 1.5;
        symbology.height = 2.0;
        symbology.fontNumber = trueType;
        symbology.colour = 3;
        symbology.setUseColour(true);
        dim->setTextSymbology(symbology);
        format(129);
        dim->setFlagBit3(true);   // primary leading zero
        dim->setFlagBit23(true);  // secondary leading zero
        dim->setFlagBit20(true);  // fractions inline
        dim->setFlagBit6(true);   // both unit systems
        feetAndInches(1250, 381);
        OdDgDimSizes sizes;
        dim->getSizes(sizes);
        sizes.textLift = 0.5;
        sizes.minLeader = 1;
        sizes.terminatorWidth = 1;
        sizes.terminatorHeight = 0.5;
        sizes.textMargin = 0.5;
        dim->setSizes(sizes);
    }
    // Two decimals of metres with the label; feet and inches with labels and delimiter.
    void format(OdUInt32 secondaryAccuracy) {
        OdDgDimValueFormat f;
        f.primaryAccuracyCode = 130;
        f.secondaryAccuracyCode = secondaryAccuracy;
        f.setShowPrimaryLabels(true);
        f.setShowSecondarySubUnits(true);
        f.setShowSecondaryLabels(true);
        f.setShowSecondaryDelimiter(true);
        dim->setValueFormat(f);
    }
    // The primary value in millimetres (a primary units option, unit ratio 1/1000), or in the
    // model's metres without the option.
    void primaryMillimetres(bool on) {
        if (!on) {
            dim->dimension()->removeOption(9);
            return;
        }
        OdSmartPtr<OdDgDimOptionPrimaryUnits> units = OdDgDimOptionPrimaryUnits::create();
        OdDgDimUnitDefinition mm, um;
        mm.system = um.system = 2;
        mm.numerator = 1000;
        mm.name = OdString(u"mm");
        um.numerator = 1000000;
        um.name = OdString(u"um");
        units->setMasterUnit(mm);
        units->setSubUnit(um);
        dim->setOption(units.get());
    }
    // The foot as numerator / denominator of the metre, the inch twelve times that.
    void feetAndInches(double numerator, double denominator) {
        OdSmartPtr<OdDgDimOptionSecondaryUnits> units = OdDgDimOptionSecondaryUnits::create();
        OdDgDimUnitDefinition foot, inch;
        foot.system = inch.system = 1;
        foot.numerator = numerator;
        foot.denominator = denominator;
        foot.name = OdString(u"'");
        inch.numerator = numerator * 12;
        inch.denominator = denominator;
        inch.name = OdString(u"\"");
        units->setMasterUnit(foot);
        units->setSubUnit(inch);
        dim->setOption(units.get());
    }
    OdSmartPtr<OdDgDimOptionTolerance> tolerance(double upper, double lower) {
        return dgn::dimtesting::addTolerance(dim.get(), upper, lower);
    }
    void symbols(OdUInt32 prefix, OdUInt32 suffix) { dgn::dimtesting::setSymbolCodes(dim.get(), prefix, suffix); }
    template <class T>
    std::unique_ptr<T> built() {
        return dgn::dimtesting::builtText<T>(dim.get());
    }
    template <class T>
    std::unique_ptr<T> laidOut(double value, double scale = 1) {
        auto t = built<T>();
        t->layoutText(dim.get(), nullptr, nullptr, value, 0, scale);
        return t;
    }
};

class DoubleUnitText : public ::testing::Test {
protected:
    void SetUp() override { kEnv->host().clearWarnings(); }
    DualDesign d_;
};

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(s);
    while (std::getline(in, field, by)) out.push_back(field);
    if (!s.empty() && s.back() == by) out.emplace_back();
    return out;
}

std::string texts(std::initializer_list<const OdDgDimTextPart*> parts) {
    std::string out;
    for (const OdDgDimTextPart* p : parts) out += (out.empty() ? "" : "|") + utf8(p->mainString);
    return out;
}

// ---- against Python ----

TEST_F(DoubleUnitText, MetresOverFeetAndInchesMatchPython) {
    std::ifstream in(DIM_TEXT_DOUBLE_UNIT_CASES);
    ASSERT_TRUE(in) << DIM_TEXT_DOUBLE_UNIT_CASES;
    std::string line;
    int rows = 0, withRatio = 0, inMillimetres = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, '\t');
        ASSERT_EQ(f.size(), 9u) << line;
        SCOPED_TRACE(line);
        ++rows;
        d_.primaryMillimetres(f[8] == "mm");
        inMillimetres += f[8] == "mm";
        const double value = std::stod(f[1]), upper = std::stod(f[2]), lower = std::stod(f[3]);
        const SecondaryRatio ratio(f[5] == "1");
        withRatio += f[5] == "1";
        d_.format(static_cast<OdUInt32>(std::stoul(f[4])));
        d_.tolerance(upper, lower);
        std::string primary, secondary;
        if (f[0] == "V") {
            auto t = d_.laidOut<OdDgDimSimpleDoubleUnitTextImpl>(value);
            primary = texts({&t->primaryPart});
            secondary = texts({&t->secondaryPart});
        } else if (f[0] == "E") {
            auto t = d_.laidOut<OdDgDimEqualToleranceDoubleUnitTextImpl>(value);
            primary = texts({&t->primaryPart, &t->primaryTolerancePart});
            secondary = texts({&t->secondaryPart, &t->secondaryTolerancePart});
        } else if (f[0] == "L") {
            auto t = d_.laidOut<OdDgDimLimitToleranceDoubleUnitTextImpl>(value);
            primary = texts({&t->primaryPart, &t->primaryLowerPart});
            secondary = texts({&t->secondaryPart, &t->secondaryLowerPart});
        } else {
            auto t = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(value);
            primary = texts({&t->primaryPart, &t->primaryUpperPart, &t->primaryLowerPart});
            secondary = texts({&t->secondaryPart, &t->secondaryUpperPart, &t->secondaryLowerPart});
        }
        EXPECT_EQ(primary, f[6]);
        EXPECT_EQ(secondary, f[7]);
    }
    EXPECT_GT(rows, 40);
    EXPECT_GT(withRatio, 10);
    EXPECT_GT(inMillimetres, 10);
    EXPECT_TRUE(kEnv->host().warnings().empty());
}

// ---- building ----

TEST_F(DoubleUnitText, EachUnitSystemTakesItsOwnSettings) {
    OdDgDimValueFormat f;
    f.primaryAccuracyCode = 130;
    f.secondaryAccuracyCode = 4;
    f.flags = 1u << 27;                // a zero master part shown in the secondary value only
    f.flags |= 1u << 28;               // zero sub-units hidden in the primary value only
    f.setShowSecondarySubUnits(true);  // secondary: sub-units and labels, mode 3
    f.setShowSecondaryLabels(true);
    f.setShowPrimaryLabels(true);  // primary: labels only, mode 2
    d_.dim->setValueFormat(f);
    d_.dim->setFlagBit3(true);
    d_.dim->setFlagBit4(false);
    d_.dim->setFlagBit23(false);
    d_.dim->setFlagBit24(true);
    d_.dim->setInfoFlag7(true);        // the primary value keeps its denominators
    d_.dim->setInfoFlag12(true);       // the secondary tolerances keep theirs
    d_.dim->setInfoOptionalInt1(129);  // tolerance accuracy overrides, primary and secondary
    d_.dim->setInfoOptionalInt2(2);
    d_.tolerance(0.1, 0.2);
    auto equal = d_.built<OdDgDimEqualToleranceDoubleUnitTextImpl>();
    struct Row {
        const char* name;
        const OdDgDimTextPart& part;
        OdInt32 accuracy;
        bool keep, leading, trailing, zeroMaster, zeroSub;
        OdInt32 unitsMode;
    };
    for (const Row& r :
         {Row{"primary", equal->primaryPart, 130, true, true, false, false, false, 2},
          Row{"secondary", equal->secondaryPart, 4, false, false, true, true, true, 3},
          Row{"primary tolerance", equal->primaryTolerancePart, 129, false, true, false, false, false, 2},
          Row{"secondary tolerance", equal->secondaryTolerancePart, 2, true, false, true, true, true, 3}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.part.accuracy, r.accuracy);
        EXPECT_EQ(r.part.keepDenominator, r.keep);
        EXPECT_EQ(r.part.leadingZero, r.leading);
        EXPECT_EQ(r.part.trailingZeros, r.trailing);
        // The tolerance parts keep the zero settings of their value part.
        EXPECT_EQ(r.part.showZeroMaster, r.zeroMaster);
        EXPECT_EQ(r.part.showZeroSub, r.zeroSub);
        EXPECT_EQ(r.part.unitsMode, r.unitsMode);
        EXPECT_FALSE(r.part.showSign);
        EXPECT_EQ(r.part.sign, 1);
    }
    // Units and their ratios: metres for the primary value, the option's feet for the secondary.
    EXPECT_DOUBLE_EQ(equal->primaryUnitRatio, 1.0);
    EXPECT_DOUBLE_EQ(equal->secondaryUnitRatio, 0.3048);
    EXPECT_EQ(utf8(equal->primaryPart.masterUnit.label), "m");
    EXPECT_EQ(utf8(equal->secondaryPart.masterUnit.label), "'");
    EXPECT_EQ(utf8(equal->secondaryTolerancePart.subUnit.label), "\"");
    EXPECT_EQ(equal->textLift, 0.5);
    EXPECT_EQ(equal->tolerance, 0.1);
    EXPECT_EQ(equal->horizontalGap, 0.5);
    EXPECT_EQ(equal->primaryTolerancePart.textHeight, 1.0);
    EXPECT_EQ(equal->secondaryPart.textHeight, 2.0);
    EXPECT_TRUE(equal->isDualUnit());
    EXPECT_EQ(equal->getTextKind(), 9u);
}

TEST_F(DoubleUnitText, PrefixSuffixPairsSymbolsAndToleranceStrings) {
    const char* const symbols[] = {"", "%%c", "R", "\u25A1", "SR", "S%%c"};
    OdSmartPtr<OdDgDimOptionPrefixSuffix> ps = OdDgDimOptionPrefixSuffix::create();
    ps->setMainPrefix('<');  // the one-unit pair: not read here
    ps->setMainSuffix('>');
    ps->setCharacter(5, '[');
    ps->setCharacter(6, ']');
    d_.dim->setOption(ps.get());
    OdSmartPtr<OdDgDimOptionTolerance> tol = d_.tolerance(0.0, 0.2);
    tol->setPrefixChar('(');
    tol->setSuffixChar(')');
    d_.dim->setOption(tol.get());
    for (OdUInt32 code = 0; code <= 7; ++code) {
        SCOPED_TRACE(code);
        const std::string sym = code <= 5 ? symbols[code] : "";  // 6 and 7 read as none
        const std::string suf = symbols[(code + 1) % 6];
        d_.symbols(code, (code + 1) % 6);
        auto simple = d_.built<OdDgDimSimpleDoubleUnitTextImpl>();
        EXPECT_EQ(utf8(simple->prefixSymbol), sym);
        EXPECT_EQ(utf8(simple->suffixSymbol), suf);
        // The second pair is (0, 0): nothing round the primary value; the third brackets the
        // secondary one. The symbols stay out of both.
        EXPECT_EQ(utf8(simple->primaryPart.prefix) + "*" + utf8(simple->primaryPart.suffix), "*");
        EXPECT_EQ(utf8(simple->secondaryPart.prefix) + "*" + utf8(simple->secondaryPart.suffix), "[*]");
    }
    auto equal = d_.built<OdDgDimEqualToleranceDoubleUnitTextImpl>();
    EXPECT_EQ(utf8(equal->primaryTolerancePart.prefix), "(%%p");
    EXPECT_EQ(utf8(equal->secondaryTolerancePart.suffix), ")");  // the suffix symbol is drawn by itself
    auto stacked = d_.built<OdDgDimStackToleranceDoubleUnitTextImpl>();
    EXPECT_EQ(utf8(stacked->tolerancePrefix) + utf8(stacked->toleranceSuffix), "()");
    EXPECT_EQ(utf8(stacked->secondaryPart.prefix), "[");
    // Upper 0 without the show-sign-of-zero setting: no sign; the lower shows its minus.
    for (const OdDgDimTextPart* p : {&stacked->primaryUpperPart, &stacked->secondaryUpperPart}) {
        EXPECT_FALSE(p->showSign);
        EXPECT_TRUE(p->prefix.isEmpty() && p->suffix.isEmpty());
    }
    for (const OdDgDimTextPart* p : {&stacked->primaryLowerPart, &stacked->secondaryLowerPart}) {
        EXPECT_TRUE(p->showSign);
        EXPECT_EQ(p->sign, -1);
    }
    auto limit = d_.built<OdDgDimLimitToleranceDoubleUnitTextImpl>();
    for (const OdDgDimTextPart* p :
         {&limit->primaryPart, &limit->primaryLowerPart, &limit->secondaryPart, &limit->secondaryLowerPart})
        EXPECT_TRUE(p->prefix.isEmpty() && p->suffix.isEmpty());

    // Without a tolerance option: "%%p" alone, and the factory's classes by kind.
    d_.dim->dimension()->removeOption(1);
    EXPECT_EQ(utf8(d_.built<OdDgDimEqualToleranceDoubleUnitTextImpl>()->primaryTolerancePart.prefix), "%%p");
    for (OdUInt32 kind = 0; kind < 20; ++kind) {
        OdString reason;
        std::unique_ptr<OdDgDimTextDraw> t(dgn::dimtext::newTextDrawOfKind(kind, reason));
        if (kind >= 8 && kind <= 11) {
            ASSERT_TRUE(t);
            EXPECT_EQ(t->getTextKind(), kind);
            EXPECT_TRUE(t->isDualUnit());
        }
    }
}

// ---- the alternate formats ----

TEST_F(DoubleUnitText, EachAlternateFormatChangesItsOwnUnitSystemAtEachLayout) {
    d_.format(129);
    const auto alternate = [&](OdDgDimOptionAltFormat* alt, double threshold, OdUInt32 comparison) {
        alt->setThreshold(threshold);
        alt->setTwoBitValue(comparison);
        alt->setPrecision(0);  // whole units
        alt->setFormatCode(2);
        d_.dim->setOption(alt);
    };
    // Only the secondary rule, passed by values above 3 (in feet: the threshold times rS).
    OdSmartPtr<OdDgDimOptionSecondaryAltFormat> second = OdDgDimOptionSecondaryAltFormat::create();
    alternate(second.get(), 3, 0);
    d_.tolerance(0.1, 0.1);
    auto equal = d_.built<OdDgDimEqualToleranceDoubleUnitTextImpl>();
    ASSERT_TRUE(equal->secondaryAltRule.present);
    EXPECT_FALSE(equal->primaryAltRule.present);
    for (int round = 0; round < 2; ++round) {
        equal->layoutText(d_.dim.get(), nullptr, nullptr, 2.5, 0, 1);  // 2.5 m > 3 x 0.3048
        EXPECT_EQ(utf8(equal->secondaryPart.mainString), "8'");
        EXPECT_EQ(equal->secondaryTolerancePart.accuracy, 129);  // 0.1 is below the threshold
        EXPECT_EQ(utf8(equal->primaryPart.mainString), "2.5m");
        equal->layoutText(d_.dim.get(), nullptr, nullptr, 0.5, 0, 1);
        EXPECT_EQ(utf8(equal->secondaryPart.mainString), "1'-7.7\"") << "the built settings at every layout";
    }
    // The primary rule compares with its threshold times rP: a value at it passes code 2, not 0;
    // in millimetres the threshold 2500 stands at 2.5 m.
    d_.dim->dimension()->removeOption(15);
    OdSmartPtr<OdDgDimOptionPrimaryAltFormat> first = OdDgDimOptionPrimaryAltFormat::create();
    for (bool mm : {false, true}) {
        d_.primaryMillimetres(mm);
        for (OdUInt32 code : {0u, 2u}) {
            SCOPED_TRACE(std::to_string(code) + (mm ? " in millimetres" : " in metres"));
            alternate(first.get(), mm ? 2500 : 2.5, code);
            auto simple = d_.laidOut<OdDgDimSimpleDoubleUnitTextImpl>(2.5);
            EXPECT_DOUBLE_EQ(simple->primaryUnitRatio, mm ? 0.001 : 1.0);
            EXPECT_EQ(simple->primaryPart.accuracy, code == 2 ? 0 : 130);
            EXPECT_EQ(simple->secondaryPart.accuracy, 129);
        }
    }
}

TEST_F(DoubleUnitText, EachKeepDenominatorFlagReachesItsOwnPartsAndRule) {
    // Both alternate formats present and passed by every value, so that each rule's flag shows in
    // its part after a layout.
    OdSmartPtr<OdDgDimOptionPrimaryAltFormat> first = OdDgDimOptionPrimaryAltFormat::create();
    OdSmartPtr<OdDgDimOptionSecondaryAltFormat> second = OdDgDimOptionSecondaryAltFormat::create();
    for (OdDgDimOptionAltFormat* alt :
         {static_cast<OdDgDimOptionAltFormat*>(first.get()), static_cast<OdDgDimOptionAltFormat*>(second.get())}) {
        alt->setThreshold(0);
        alt->setTwoBitValue(0);
        alt->setPrecision(2);
        d_.dim->setOption(alt);
    }
    d_.tolerance(0.1, 0.2);
    struct Case {
        const char* name;
        int flags[2];
        bool primary, secondary, primaryRule, secondaryRule;
    };
    for (const Case& c : {Case{"flags 8 and 10", {8, 10}, false, true, false, true},
                          Case{"flags 7 and 9", {7, 9}, true, false, true, false}}) {
        SCOPED_TRACE(c.name);
        for (int flag = 7; flag <= 12; ++flag) {
            const bool on = flag == c.flags[0] || flag == c.flags[1];
            switch (flag) {
                case 7: d_.dim->setInfoFlag7(on); break;
                case 8: d_.dim->setInfoFlag8(on); break;
                case 9: d_.dim->setInfoFlag9(on); break;
                case 10: d_.dim->setInfoFlag10(on); break;
                case 11: d_.dim->setInfoFlag11(on); break;
                default: d_.dim->setInfoFlag12(on); break;
            }
        }
        EXPECT_EQ(d_.dim->getSecondaryInfoLinkageFlag(), c.secondary);
        EXPECT_EQ(d_.dim->getSecondaryAltInfoLinkageFlag(), c.secondaryRule);
        EXPECT_FALSE(d_.dim->getSecondaryToleranceInfoLinkageFlag());
        auto equal = d_.built<OdDgDimEqualToleranceDoubleUnitTextImpl>();
        EXPECT_EQ(equal->primaryPart.keepDenominator, c.primary);
        EXPECT_EQ(equal->secondaryPart.keepDenominator, c.secondary);
        EXPECT_FALSE(equal->primaryTolerancePart.keepDenominator);
        EXPECT_FALSE(equal->secondaryTolerancePart.keepDenominator);
        EXPECT_EQ(equal->primaryAltRule.keepDenominator, c.primaryRule ? 1 : 0);
        EXPECT_EQ(equal->secondaryAltRule.keepDenominator, c.secondaryRule ? 1 : 0);
        // Laid out, each rule puts its own flag into the parts of its unit system.
        equal->layoutText(d_.dim.get(), nullptr, nullptr, 2.5, 0, 1);
        EXPECT_EQ(equal->primaryPart.accuracy, 2);
        EXPECT_EQ(equal->primaryPart.keepDenominator, c.primaryRule);
        EXPECT_EQ(equal->primaryTolerancePart.keepDenominator, c.primaryRule);
        EXPECT_EQ(equal->secondaryPart.keepDenominator, c.secondaryRule);
        EXPECT_EQ(equal->secondaryTolerancePart.keepDenominator, c.secondaryRule);
    }
}

// ---- placement ----

OdGePoint3d maxOf(const OdDgDimTextPart& p) { return p.getExtents().maxPoint(); }

TEST_F(DoubleUnitText, RowsSymbolsAndLineOfTheSimpleAndLimitClasses) {
    // Patterns without a number make the widths: 10 and 6 characters of 1.5.
    DimensionPointRecord point;
    d_.dim->getDimPoint(point, 0);
    point.setPrimaryText(OdString(u"ABCDEFGHIJ"));
    point.setSecondaryText(OdString(u"KLMNOP"));
    d_.dim->setDimPoint(0, point);
    struct Case {
        OdUInt32 prefix, suffix;
        double P;
        bool line;
    };
    for (const Case& c : {Case{0, 0, 0, false}, Case{1, 0, 1.5, true}, Case{0, 4, 0, true}, Case{5, 2, 3, true}}) {
        SCOPED_TRACE(c.prefix);
        d_.symbols(c.prefix, c.suffix);
        auto t = d_.laidOut<OdDgDimSimpleDoubleUnitTextImpl>(3);
        ASSERT_DOUBLE_EQ(maxOf(t->primaryPart).x, 15);
        EXPECT_DOUBLE_EQ(t->primaryOrigin.x, c.P);
        EXPECT_DOUBLE_EQ(t->secondaryOrigin.x, c.P + 3);
        EXPECT_DOUBLE_EQ(t->primaryOrigin.y, 0.5);
        EXPECT_DOUBLE_EQ(t->secondaryOrigin.y, -0.5 - 2);
        EXPECT_EQ(t->hasUnitSeparatorLine(), c.line);
        EXPECT_DOUBLE_EQ(t->suffixSymbolOrigin.x, 15 + c.P);
        EXPECT_DOUBLE_EQ(t->prefixSymbolOrigin.y, -1);
        // The line from the prefix symbol's right edge over the wider row, through a turned frame.
        OdGePoint3d a, b;
        ASSERT_TRUE(
            t->getUnitSeparatorLine(OdGePoint3d(10, 20, 0), OdGeVector3d(0, 1, 0), OdGeVector3d(-1, 0, 0), a, b));
        EXPECT_TRUE(a.isEqualTo(OdGePoint3d(10, 20 + c.P, 0)));
        EXPECT_TRUE(b.isEqualTo(OdGePoint3d(10, 20 + c.P + 15, 0)));
        OdGeExtents3d box;
        t->getExtents(box);
        EXPECT_DOUBLE_EQ(box.minPoint().y, -2.5);
        EXPECT_DOUBLE_EQ(t->getWidth(true), 15 + c.P + (c.suffix ? 1.5 * (c.suffix == 4 ? 2 : 1) : 0));
    }
    // The limit stacks: the upper limit a text height and the vertical gap above the lower one.
    d_.symbols(0, 0);
    d_.tolerance(0.1, 0.2);
    auto limit = d_.laidOut<OdDgDimLimitToleranceDoubleUnitTextImpl>(3);
    EXPECT_DOUBLE_EQ(limit->primaryLowerOrigin.y, 0.5);
    EXPECT_DOUBLE_EQ(limit->primaryOrigin.y, 0.5 + 2 + 0.25);
    EXPECT_DOUBLE_EQ(limit->secondaryOrigin.y, -2.5);
    EXPECT_DOUBLE_EQ(limit->secondaryLowerOrigin.y, -0.5 - 4 - 0.25);
    EXPECT_DOUBLE_EQ(limit->getHeight(false), 0.5 + 2.25 + 2 + 4.75);
}

TEST_F(DoubleUnitText, ToleranceRowsCentreTheirPieces) {
    d_.format(129);
    // Equal: the tolerance part (1 high) beside the value (2 high); a taller tolerance lifts the
    // value by half the difference.
    OdSmartPtr<OdDgDimOptionTolerance> tol = d_.tolerance(0.1, 0.1);
    auto equal = d_.laidOut<OdDgDimEqualToleranceDoubleUnitTextImpl>(2.5);
    EXPECT_DOUBLE_EQ(equal->primaryOrigin.y, 0.5);
    EXPECT_DOUBLE_EQ(equal->primaryToleranceOrigin.y, 0.5 + 0.5);
    EXPECT_DOUBLE_EQ(equal->primaryToleranceOrigin.x, equal->primaryOrigin.x + maxOf(equal->primaryPart).x + 0.5);
    EXPECT_DOUBLE_EQ(equal->secondaryToleranceOrigin.y, -0.5 - 2 - 0.5);
    EXPECT_DOUBLE_EQ(equal->getHeight(true), 2.5);  // the values alone, maximum y
    tol->setTextHeight(3);
    d_.dim->setOption(tol.get());
    equal = d_.laidOut<OdDgDimEqualToleranceDoubleUnitTextImpl>(2.5);
    EXPECT_DOUBLE_EQ(equal->primaryOrigin.y, 0.5 + 0.5);
    EXPECT_DOUBLE_EQ(equal->primaryToleranceOrigin.y, 0.5);

    // Stacked, the stack (2 x 1 + 0.25) taller than half the value: its lower edge on the lift.
    tol = d_.tolerance(0.1, 0.2);
    tol->setPrefixChar('(');
    d_.dim->setOption(tol.get());
    auto stacked = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(2.5);
    const double c = 2.25, p = c * 1.5 / 2;
    EXPECT_DOUBLE_EQ(stacked->primaryLowerOrigin.y, 0.5);
    EXPECT_DOUBLE_EQ(stacked->primaryUpperOrigin.y, 0.5 + 1.25);
    EXPECT_DOUBLE_EQ(stacked->primaryOrigin.y, 0.5 + 1 + (0.25 - 2) / 2);
    EXPECT_DOUBLE_EQ(stacked->secondaryLowerOrigin.y, -0.5 - c);
    EXPECT_DOUBLE_EQ(stacked->secondaryUpperOrigin.y, -0.5 - 1);
    EXPECT_DOUBLE_EQ(stacked->primaryUpperOrigin.x, stacked->primaryOrigin.x + maxOf(stacked->primaryPart).x + 0.5 + p);
    EXPECT_DOUBLE_EQ(stacked->primaryTolerancePrefixOrigin.x, stacked->primaryUpperOrigin.x - p);
    // The wider secondary lower tolerance sets the secondary row's width.
    const double Ts = std::max(maxOf(stacked->secondaryUpperPart).x, maxOf(stacked->secondaryLowerPart).x);
    const double B = 0.5 + maxOf(stacked->secondaryPart).x + p + Ts;
    const double A = 0.5 + maxOf(stacked->primaryPart).x + p +
                     std::max(maxOf(stacked->primaryUpperPart).x, maxOf(stacked->primaryLowerPart).x);
    EXPECT_DOUBLE_EQ(stacked->lineEnd.x, std::max(A, B));
    // A small stack is centred on the value's middle.
    tol->setTextHeight(0.25);
    d_.dim->setOption(tol.get());
    stacked = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(2.5);
    EXPECT_DOUBLE_EQ(stacked->primaryOrigin.y, 0.5);
    EXPECT_DOUBLE_EQ(stacked->primaryUpperOrigin.y, 0.5 + 1 + 0.125);
    EXPECT_DOUBLE_EQ(stacked->secondaryLowerOrigin.y, -0.5 - 1 - 0.125 - 0.25);
}

TEST_F(DoubleUnitText, StackedSizesAndExtentsWithTallCharacters) {
    // Patterns without a number fix every width: the values 10 and 6 characters of 1.5 (2 high),
    // the tolerances 2, 4, 2 and 1 characters of 0.75 (1 high).
    DimensionPointRecord point;
    d_.dim->getDimPoint(point, 0);
    point.setPrimaryText(OdString(u"ABCDEFGHIJ"));
    point.setUpperToleranceText(OdString(u"UV"));
    point.setLowerToleranceText(OdString(u"WXYZ"));
    point.setSecondaryText(OdString(u"KLMNOP"));
    point.setSecondaryUpperToleranceText(OdString(u"ab"));
    point.setSecondaryLowerToleranceText(OdString(u"c"));
    d_.dim->setDimPoint(0, point);
    OdSmartPtr<OdDgDimOptionTolerance> tol = d_.tolerance(0.1, 0.2);
    tol->setPrefixChar('(');
    tol->setSuffixChar(')');
    d_.dim->setOption(tol.get());
    d_.symbols(2, 0);  // "R" left of the rows: P = 1.5
    auto t = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(2.5);
    ASSERT_DOUBLE_EQ(maxOf(t->primaryLowerPart).x, 3);
    // By hand: stack c = 2 x 1 + 0.25, tall width c x 1.5 / 2 = 1.6875; rows
    // A = 0.5 + 15 + 1.6875 + 3 + 1.6875 = 21.875 and B = 0.5 + 9 + 1.6875 + 1.5 + 1.6875 = 14.375;
    // the stacks (half height 1.125) taller than half a value (1), so on the lift 0.5.
    EXPECT_DOUBLE_EQ(t->primaryOrigin.x, 1.5);
    EXPECT_DOUBLE_EQ(t->primaryOrigin.y, 0.625);
    EXPECT_DOUBLE_EQ(t->primaryTolerancePrefixOrigin.x, 17);
    EXPECT_DOUBLE_EQ(t->primaryUpperOrigin.x, 18.6875);
    EXPECT_DOUBLE_EQ(t->primaryUpperOrigin.y, 1.75);
    EXPECT_DOUBLE_EQ(t->primaryToleranceSuffixOrigin.x, 21.6875);
    EXPECT_DOUBLE_EQ(t->secondaryOrigin.x, 5.25);
    EXPECT_DOUBLE_EQ(t->secondaryOrigin.y, -2.625);
    EXPECT_DOUBLE_EQ(t->secondaryTolerancePrefixOrigin.y, -2.75);
    EXPECT_DOUBLE_EQ(t->secondaryToleranceSuffixOrigin.x, 17.9375);
    // The box: the prefix symbol at (0, -1); the primary ")" reaching 21.6875 + 1.6875 sets the
    // right edge, the stacks and tall characters the top 0.5 + 2.25 and the bottom -0.5 - 2.25.
    OdGeExtents3d box;
    t->getExtents(box);
    EXPECT_DOUBLE_EQ(box.minPoint().x, 0);
    EXPECT_DOUBLE_EQ(box.minPoint().y, -2.75);
    EXPECT_DOUBLE_EQ(box.maxPoint().x, 23.375);
    EXPECT_DOUBLE_EQ(box.maxPoint().y, 2.75);
    EXPECT_DOUBLE_EQ(t->getWidth(false), 23.375);
    EXPECT_DOUBLE_EQ(t->getHeight(false), 5.5);
    // The values and the prefix symbol alone: the primary value's right edge and top.
    EXPECT_DOUBLE_EQ(t->getWidth(true), 16.5);
    EXPECT_DOUBLE_EQ(t->getHeight(true), 2.625);
    // Without the tall characters the right edge is the wider lower tolerance's.
    tol->setPrefixChar(0);
    tol->setSuffixChar(0);
    d_.dim->setOption(tol.get());
    t = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(2.5);
    t->getExtents(box);
    EXPECT_DOUBLE_EQ(box.maxPoint().x, 1.5 + 15 + 0.5 + 3);
}

// ---- hostile ----

std::string drawnOnly(DualDesign& d, OdDgDimTextDraw& text) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        text.layoutText(d.dim.get(), nullptr, wd, 2.5, 0, 1);
        text.drawText(d.dim.get(), wd, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
    });
    recorder.draw(&drawable);
    return recorder.log().toText();
}

TEST_F(DoubleUnitText, AMissingToleranceOptionDrawsWithoutError) {
    d_.dim->dimension()->removeOption(1);
    d_.symbols(1, 2);
    for (OdUInt32 kind = 8; kind <= 11; ++kind) {
        SCOPED_TRACE(kind);
        kEnv->host().clearWarnings();
        OdString reason;
        std::unique_ptr<OdDgDimTextDraw> t(dgn::dimtext::newTextDrawOfKind(kind, reason));
        t->buildText(d_.dim.get(), d_.dim->dimension());
        const std::string log = drawnOnly(d_, *t);
        EXPECT_NE(log.find("text "), std::string::npos);
        EXPECT_FALSE(std::regex_search(log, dgn::dimtesting::kNotFinite));
        EXPECT_TRUE(kEnv->host().warnings().empty()) << kEnv->host().warningTexts().front();
    }
    auto stacked = d_.built<OdDgDimStackToleranceDoubleUnitTextImpl>();
    EXPECT_EQ(stacked->toleranceHeight, 2.0);
    EXPECT_FALSE(stacked->primaryUpperPart.showSign);
    auto limit = d_.laidOut<OdDgDimLimitToleranceDoubleUnitTextImpl>(2.5);
    EXPECT_EQ(utf8(limit->primaryPart.mainString), utf8(limit->primaryLowerPart.mainString));
}

TEST_F(DoubleUnitText, ASecondaryUnitOfFactorZeroOrNaNShowsTheModelsUnitAndWarns) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double numerator, denominator;
    };
    for (bool ratio : {false, true}) {
        const SecondaryRatio on(ratio);
        for (const Case& c : {Case{"ratio 0", 1250, 0}, Case{"numerator 0", 0, 381}, Case{"NaN numerator", nan, 381},
                              Case{"NaN denominator", 1250, nan}, Case{"infinite numerator", HUGE_VAL, 381}}) {
            SCOPED_TRACE(std::string(c.name) + (ratio ? " with the ratio" : ""));
            d_.feetAndInches(c.numerator, c.denominator);
            d_.tolerance(0.1, 0.2);
            for (OdUInt32 kind = 8; kind <= 11; ++kind) {
                SCOPED_TRACE(kind);
                kEnv->host().clearWarnings();
                OdString reason;
                std::unique_ptr<OdDgDimTextDraw> t(dgn::dimtext::newTextDrawOfKind(kind, reason));
                t->buildText(d_.dim.get(), d_.dim->dimension());
                const std::string log = drawnOnly(d_, *t);
                EXPECT_FALSE(std::regex_search(log, dgn::dimtesting::kNotFinite));
                OdGeExtents3d box;
                t->getExtents(box);
                EXPECT_TRUE(std::isfinite(box.maxPoint().x) && std::isfinite(box.minPoint().y));
                // One warning; the 2.5 m (2.6 m for the limit text's first part) shown in the
                // model's metres and millimetres, not as a length of 0 or nothing.
                ASSERT_EQ(kEnv->host().warnings().size(), 1u);
                EXPECT_NE(kEnv->host().warningTexts().front().find("secondary units"), std::string::npos)
                    << kEnv->host().warningTexts().front();
                const auto* s = static_cast<const OdDgDimSimpleDoubleUnitTextImpl*>(t.get());
                EXPECT_EQ(utf8(s->secondaryPart.mainString), kind == 11 ? "2m-600mm" : "2m-500mm");
                EXPECT_FALSE(s->primaryPart.mainString.isEmpty());
            }
        }
    }
    // A value that is no number: every part left out, one warning; scale 0 and 1e-11 count as 1.
    d_.feetAndInches(1250, 381);
    kEnv->host().clearWarnings();
    auto stacked = d_.laidOut<OdDgDimStackToleranceDoubleUnitTextImpl>(nan);
    EXPECT_TRUE(stacked->primaryPart.mainString.isEmpty() && stacked->secondaryPart.mainString.isEmpty());
    EXPECT_FALSE(stacked->primaryUpperPart.mainString.isEmpty());
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
    for (double scale : {0.0, 1e-11})
        EXPECT_EQ(utf8(d_.laidOut<OdDgDimSimpleDoubleUnitTextImpl>(2.5, scale)->primaryPart.mainString), "2.5m");
    // A text width that is no number: no separator line for the kind routine to draw.
    OdDgDimTextSymbology symbology;
    d_.dim->getTextSymbology(symbology);
    symbology.width = nan;
    d_.dim->setTextSymbology(symbology);
    d_.symbols(1, 0);
    OdGePoint3d a, b;
    EXPECT_FALSE(d_.laidOut<OdDgDimSimpleDoubleUnitTextImpl>(2.5)->getUnitSeparatorLine(
        OdGePoint3d(0, 0, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0), a, b));
    // A text width or lift that is no number beside a prefix symbol: every size the kind routines
    // place by is a finite one, 0 for a text that is left out.
    d_.tolerance(0.1, 0.2);
    for (bool lift : {false, true}) {
        OdDgDimTextSymbology sym;
        d_.dim->getTextSymbology(sym);
        sym.width = lift ? 1.5 : nan;
        d_.dim->setTextSymbology(sym);
        OdDgDimSizes sizes;
        d_.dim->getSizes(sizes);
        sizes.textLift = lift ? nan : 0.5;
        d_.dim->setSizes(sizes);
        for (OdUInt32 kind = 8; kind <= 11; ++kind) {
            SCOPED_TRACE(std::to_string(kind) + (lift ? " lift" : " width"));
            OdString reason;
            std::unique_ptr<OdDgDimTextDraw> t(dgn::dimtext::newTextDrawOfKind(kind, reason));
            t->buildText(d_.dim.get(), d_.dim->dimension());
            t->layoutText(d_.dim.get(), nullptr, nullptr, 2.5, 0, 1);
            // Such a text is left out when drawn: it takes no room either, rather than the room
            // of the pieces whose places happen to be numbers.
            OdGeExtents3d box;
            t->getExtents(box);
            EXPECT_TRUE(box.minPoint().isEqualTo(OdGePoint3d(0, 0, 0)) &&
                        box.maxPoint().isEqualTo(OdGePoint3d(0, 0, 0)));
            for (bool valueOnly : {false, true}) {
                EXPECT_EQ(t->getWidth(valueOnly), 0.0) << valueOnly;
                EXPECT_EQ(t->getHeight(valueOnly), 0.0) << valueOnly;
            }
            kEnv->host().clearWarnings();
            EXPECT_EQ(drawnOnly(d_, *t).find("text "), std::string::npos);
            EXPECT_EQ(kEnv->host().warnings().size(), 1u);
        }
    }
    // A segment the dimension has no point for: the point's error, nothing placed.
    auto simple = d_.built<OdDgDimSimpleDoubleUnitTextImpl>();
    EXPECT_THROW(simple->layoutText(d_.dim.get(), nullptr, nullptr, 1, 7, 1), OdError);
}

// ---- drawn through a linear dimension ----

TEST(DoubleUnitHostile, ATextWidthOrLiftOfNoNumberThroughALinearDimension) {
    // The linear segments measure the text by its width to place it and break the line round it:
    // a text that is left out must give them a size that is a number.
    for (bool lift : {false, true}) {
        SCOPED_TRACE(lift ? "lift" : "width");
        kEnv->host().clearWarnings();
        DualDesign d(40);
        d.symbols(1, 4);
        d.tolerance(0.1, 0.2)->setPrefixChar('(');
        d.dim->setFlagBit7(true);
        OdDgDimTextSymbology sym;
        d.dim->getTextSymbology(sym);
        if (!lift) sym.width = std::nan("");
        d.dim->setTextSymbology(sym);
        OdDgDimSizes sizes;
        d.dim->getSizes(sizes);
        if (lift) sizes.textLift = std::nan("");
        d.dim->setSizes(sizes);
        dgn::dimtesting::DesignRecorder r(d.db.get());
        EXPECT_TRUE(r.recorder.drawCatching(d.dim.get()));
        r.context.setDatabase(nullptr);
        const std::string log = r.recorder.log().toText();
        EXPECT_FALSE(std::regex_search(log, dgn::dimtesting::kNotFinite)) << log;
        EXPECT_NE(log.find("polyline"), std::string::npos) << "the dimension line is still drawn";
    }
}

TEST(DoubleUnitGolden, TheFourClassesThroughALinearDimension) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    struct Case {
        const char* golden;
        std::function<void(DualDesign&)> set;
        OdUInt32 kind;
    };
    const auto tolerance = [](DualDesign& d, double upper, double lower) {
        OdSmartPtr<OdDgDimOptionTolerance> t = d.tolerance(upper, lower);
        t->setPrefixChar('(');
        t->setSuffixChar(')');
        d.dim->setOption(t.get());
        d.dim->setFlagBit7(true);
    };
    for (const Case& c : {Case{"double_unit_simple.gilog", [](DualDesign& d) { d.symbols(1, 4); }, 8},
                          Case{"double_unit_equal.gilog",
                               [&](DualDesign& d) {
                                   d.symbols(1, 0);
                                   tolerance(d, 0.05, 0.05);
                               },
                               9},
                          Case{"double_unit_stacked.gilog",
                               [&](DualDesign& d) {
                                   d.symbols(3, 2);
                                   tolerance(d, 0.1, 0.2);
                               },
                               10},
                          Case{"double_unit_limits.gilog",
                               [&](DualDesign& d) {
                                   d.symbols(0, 5);
                                   tolerance(d, 0.1, 0.2);
                                   d.dim->setFlagBit8(true);
                               },
                               11}}) {
        SCOPED_TRACE(c.golden);
        DualDesign d(40);
        // The text centred in the line, the separator line drawn in it.
        DimensionPointRecord end;
        d.dim->getDimPoint(end, 1);
        end.flags = static_cast<OdUInt16>(end.flags | (2u << 6));
        d.dim->setDimPoint(1, end);
        d.dim->setFlagBit9(true);
        c.set(d);
        ASSERT_EQ(dgn::dimtext::chooseTextKind(d.dim.get(), d.dim->dimension(), 1, false, false, false), c.kind);
        dgn::dimtesting::DesignRecorder r(d.db.get());
        r.recorder.drawCatching(d.dim.get());
        r.context.setDatabase(nullptr);
        std::string log = r.recorder.log().toText();
        for (const std::string& w : kEnv->host().warningTexts()) log += "warning " + w + "\n";
        EXPECT_EQ(log.find("warning "), std::string::npos);
        EXPECT_FALSE(std::regex_search(log, dgn::dimtesting::kNotFinite));
        if (c.kind != 11) {
            EXPECT_NE(log.find("\"40m\""), std::string::npos);
        }
        CADKIT_EXPECT_GOLDEN(log, c.golden);
        dgn::dimtesting::keep(log, c.golden);
    }
}

}  // namespace
