// The one-unit dimension texts: what each class takes from the dimension (symbols, prefix and
// suffix characters, tolerance parts, the effective units, a missing option), the alternate
// format on either side of its threshold at two layouts, the formatted limits and tolerances and
// their placement, the cache of laid-out texts, hostile sizes and ratios, and the drawn texts as
// recorder goldens (kept under DGN_LOOK_DIR for a person to look at).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dim_text_one_unit.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

std::string utf8(const OdString& s) { return s.toUtf8(); }

struct DimDesign;
// What drawText of a laid-out text records.
std::string drawnOnly(DimDesign& d, OdDgDimTextDraw& text);

// A size-arrow dimension of two points in the text design's default model, with text height 2,
// width 1.5, DejaVu Sans and colour 3, two decimals, leading zeros.
struct DimDesign : dgn::testing::TextDesign {
    OdDgDimSizeArrowPtr dim;

    DimDesign() {
        dim = OdDgDimSizeArrow::createObject();
        model->addElement(dim.get());
        dim->addPoint(DimensionPointRecord());
        dim->addPoint(DimensionPointRecord());
        OdDgDimTextSymbology symbology;
        symbology.width = 1.5;
        symbology.height = 2.0;
        symbology.fontNumber = trueType;
        symbology.colour = 3;  // the text's own colour, which the drawn goldens show
        symbology.setUseColour(true);
        dim->setTextSymbology(symbology);
        format(130);
        dim->setFlagBit3(true);  // leading zero
    }
    void format(OdUInt32 accuracy, OdUInt32 flags = 0) {
        OdDgDimValueFormat f;
        f.primaryAccuracyCode = accuracy;
        f.flags = flags;
        dim->setValueFormat(f);
    }
    OdSmartPtr<OdDgDimOptionTolerance> tolerance(double upper, double lower) {
        return dgn::dimtesting::addTolerance(dim.get(), upper, lower);
    }
    void symbols(OdUInt32 prefix, OdUInt32 suffix) { dgn::dimtesting::setSymbolCodes(dim.get(), prefix, suffix); }
    template <class T>
    std::unique_ptr<T> built() {
        return dgn::dimtesting::builtText<T>(dim.get());
    }
};

class OneUnitText : public ::testing::Test {
protected:
    void SetUp() override { kEnv->host().clearWarnings(); }
    DimDesign d_;
};

TEST_F(OneUnitText, SymbolsPrefixesAndSuffixesOfEveryClass) {
    const char* const symbols[] = {"", "%%c", "R", "\u25A1", "SR", "S%%c"};
    OdSmartPtr<OdDgDimOptionPrefixSuffix> ps = OdDgDimOptionPrefixSuffix::create();
    ps->setMainPrefix('<');
    ps->setMainSuffix('>');
    d_.dim->setOption(ps.get());
    OdSmartPtr<OdDgDimOptionTolerance> tol = d_.tolerance(0.1, 0.2);
    tol->setPrefixChar('(');
    tol->setSuffixChar(')');
    tol->setSignChar(0xB1);
    d_.dim->setOption(tol.get());
    for (OdUInt32 code = 0; code <= 6; ++code) {
        SCOPED_TRACE(code);
        const std::string sym = code <= 5 ? symbols[code] : "";  // 6 and 7 read as none
        d_.symbols(code, (code + 1) % 6);
        const std::string suf = symbols[(code + 1) % 6];
        auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
        EXPECT_EQ(utf8(simple->valuePart.prefix), sym + "<");
        EXPECT_EQ(utf8(simple->valuePart.suffix), ">" + suf);
        auto equal = d_.built<OdDgDimEqualToleranceOneUnitTextImpl>();
        EXPECT_EQ(utf8(equal->valuePart.prefix), sym + "<");
        EXPECT_EQ(utf8(equal->valuePart.suffix), ">");
        EXPECT_EQ(utf8(equal->tolerancePart.prefix), "(\u00B1");
        EXPECT_EQ(utf8(equal->tolerancePart.suffix), ")" + suf);
        auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
        EXPECT_EQ(utf8(stacked->valuePart.prefix), sym + "<");
        EXPECT_EQ(utf8(stacked->tolerancePrefix), "(");
        EXPECT_EQ(utf8(stacked->toleranceSuffix), ")");
        EXPECT_EQ(utf8(stacked->suffixSymbol), suf);
        EXPECT_TRUE(stacked->upperPart.prefix.isEmpty() && stacked->lowerPart.suffix.isEmpty());
        auto limit = d_.built<OdDgDimLimitToleranceOneUnitTextImpl>();
        EXPECT_EQ(utf8(limit->prefixSymbol), sym);
        EXPECT_EQ(utf8(limit->suffixSymbol), suf);
        EXPECT_TRUE(limit->upperPart.prefix.isEmpty() && limit->lowerPart.suffix.isEmpty());
    }
    auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
    simple->clearPrefixSuffix();
    EXPECT_TRUE(simple->valuePart.prefix.isEmpty() && simple->valuePart.suffix.isEmpty());
    EXPECT_EQ(simple->getTextKind(), 4u);
    EXPECT_EQ(d_.built<OdDgDimEqualToleranceOneUnitTextImpl>()->getTextKind(), 5u);
    EXPECT_EQ(d_.built<OdDgDimStackToleranceOneUnitTextImpl>()->getTextKind(), 6u);
    EXPECT_EQ(d_.built<OdDgDimLimitToleranceOneUnitTextImpl>()->getTextKind(), 7u);
    for (OdUInt32 kind = 0; kind < 20; ++kind) {
        std::unique_ptr<OdDgDimTextDraw> t(dgn::dimtext::newOneUnitTextDraw(kind));
        EXPECT_EQ(t ? t->getTextKind() : 0u, kind >= 4 && kind <= 7 ? kind : 0u);
    }
}

TEST_F(OneUnitText, ToleranceSettingsAndAMissingOption) {
    OdSmartPtr<OdDgDimOptionTolerance> tol = d_.tolerance(0.0, 0.02);
    tol->setFont(0);
    d_.dim->setInfoOptionalInt1(129);  // the tolerance accuracy override
    auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    EXPECT_EQ(stacked->upperPart.accuracy, 129);
    EXPECT_EQ(stacked->valuePart.accuracy, 130);
    EXPECT_FALSE(stacked->upperPart.showSign);  // zero, and the option does not show its sign
    EXPECT_TRUE(stacked->lowerPart.showSign);
    EXPECT_EQ(stacked->lowerPart.sign, -1);
    EXPECT_EQ(stacked->upperPart.textHeight, 1.0);
    EXPECT_EQ(stacked->upperPart.fontNumber, d_.trueType);  // option font 0: the symbology's
    EXPECT_EQ(stacked->toleranceHeight, 1.0);
    EXPECT_EQ(stacked->widthFactor, 0.75);
    tol->setTreatZeroAsValue(true);
    d_.dim->setOption(tol.get());
    EXPECT_TRUE(d_.built<OdDgDimStackToleranceOneUnitTextImpl>()->upperPart.showSign);

    // Without the option: the stacked class shows no sign on zero tolerances (a missing option
    // reads as false), the equal class writes "%%p" alone, sizes come from the symbology.
    d_.dim->dimension()->removeOption(1);
    stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    EXPECT_FALSE(stacked->upperPart.showSign);
    EXPECT_FALSE(stacked->lowerPart.showSign);
    EXPECT_EQ(stacked->toleranceHeight, 2.0);
    auto equal = d_.built<OdDgDimEqualToleranceOneUnitTextImpl>();
    EXPECT_EQ(utf8(equal->tolerancePart.prefix), "%%p");
    EXPECT_EQ(equal->tolerancePart.textHeight, 2.0);
    EXPECT_EQ(equal->tolerance, 0.0);
}

TEST_F(OneUnitText, EffectiveUnitsOfTheModelAndOfAUnitsOption) {
    dgn::UnitDefinition master, sub;
    master.numerator = 1;
    master.denominator = 1000;
    master.name = OdString(u"m");
    sub.numerator = 1;
    sub.denominator = 1000000;
    sub.name = OdString(u"mm");
    ASSERT_EQ(d_.model->setMasterUnit(master), eOk);
    ASSERT_EQ(d_.model->setSubUnit(sub), eOk);
    struct Case {
        const char* name;
        bool option;
        double optionNumerator;
        double ratio, masterNumerator, masterDenominator, subNumerator, subDenominator;
    };
    // Without the option the master unit becomes 1/1 and the sub-unit is divided by the model
    // master's parts; with it the option's numerators take k = 1000 (model master denominator over
    // numerator). An option whose master unit has a numerator of 0 (or no number) gives the
    // model's master and sub-units, taking k as well.
    for (const Case& c :
         {Case{"model", false, 0, 1, 1, 1, 1, 1000}, Case{"option", true, 2, 1 / 2000.0, 2000, 1, 1000, 1},
          Case{"option numerator 0", true, 0, 1, 1000, 1000, 1000, 1000000},
          Case{"option numerator NaN", true, std::nan(""), 1, 1000, 1000, 1000, 1000000}}) {
        SCOPED_TRACE(c.name);
        d_.dim->dimension()->removeOption(9);
        if (c.option) {
            OdSmartPtr<OdDgDimOptionPrimaryUnits> units = OdDgDimOptionPrimaryUnits::create();
            OdDgDimUnitDefinition m, s;
            m.numerator = c.optionNumerator;
            units->setMasterUnit(m);
            units->setSubUnit(s);
            d_.dim->setOption(units.get());
        }
        const dgn::dimtext::EffectiveUnits u = dgn::dimtext::effectiveUnits(d_.dim.get());
        EXPECT_DOUBLE_EQ(u.unitRatio, c.ratio);
        EXPECT_DOUBLE_EQ(u.master.numerator, c.masterNumerator);
        EXPECT_DOUBLE_EQ(u.master.denominator, c.masterDenominator);
        EXPECT_DOUBLE_EQ(u.sub.numerator, c.subNumerator);
        EXPECT_DOUBLE_EQ(u.sub.denominator, c.subDenominator);
        auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
        EXPECT_DOUBLE_EQ(simple->unitRatio, c.ratio);
        EXPECT_EQ(simple->valuePart.subUnit.denominator, u.sub.denominator);
    }
    EXPECT_EQ(utf8(dgn::dimtext::effectiveUnits(d_.dim.get()).master.label), "m");
}

TEST_F(OneUnitText, AlternateFormatComparisonsAtTheThreshold) {
    OdDgDimAltFormatRule rule;
    rule.threshold = 5;
    struct Case {
        OdInt32 comparison;
        bool below, at, above;
    };
    for (const Case& c : {Case{0, false, false, true}, Case{1, true, false, false}, Case{2, false, true, true},
                          Case{3, true, true, false}, Case{4, false, false, false}}) {
        SCOPED_TRACE(c.comparison);
        rule.comparison = c.comparison;
        rule.present = true;
        EXPECT_EQ(rule.passes(4.999, 1), c.below);
        EXPECT_EQ(rule.passes(5, 1), c.at);
        EXPECT_EQ(rule.passes(5.001, 1), c.above);
        EXPECT_EQ(rule.passes(10, 2), c.at);  // the threshold times the unit ratio
        rule.present = false;
        EXPECT_FALSE(rule.passes(5, 1) || rule.passes(4, 1) || rule.passes(6, 1));
    }
    const OdDgDimAltFormatRule none;
    EXPECT_EQ(none.accuracy, 136);
    EXPECT_EQ(none.showZeroSub, 1);
}

// The settings the alternate format puts into a part, from the dimension's option.
TEST_F(OneUnitText, TwoLayoutsEitherSideOfTheThresholdEachGetTheirFormat) {
    OdSmartPtr<OdDgDimOptionPrimaryAltFormat> alt = OdDgDimOptionPrimaryAltFormat::create();
    alt->setThreshold(10);
    alt->setTwoBitValue(0);  // greater than
    alt->setPrecision(0);    // whole units
    alt->setFormatCode(2);   // with the master label
    alt->setFlag(13, true);
    d_.dim->setOption(alt.get());
    auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
    ASSERT_TRUE(simple->altRule.present);
    EXPECT_EQ(simple->altRule.unitsMode, 2);
    EXPECT_EQ(simple->altRule.showZeroMaster, 1);
    for (int round = 0; round < 2; ++round) {
        simple->layoutText(d_.dim.get(), nullptr, nullptr, 12.25, 0, 1.0);
        EXPECT_EQ(simple->valuePart.accuracy, 0);
        EXPECT_EQ(simple->valuePart.unitsMode, 2);
        simple->layoutText(d_.dim.get(), nullptr, nullptr, 3.25, 0, 1.0);
        EXPECT_EQ(simple->valuePart.accuracy, 130) << "the second layout starts from the built settings";
        EXPECT_EQ(simple->valuePart.unitsMode, 0);
    }
    // The same for the tolerance parts: each by its own working value.
    d_.tolerance(20, 0.5);
    auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 3, 0, 0);
    EXPECT_EQ(stacked->valuePart.accuracy, 130);
    EXPECT_EQ(stacked->upperPart.accuracy, 0);
    EXPECT_EQ(stacked->lowerPart.accuracy, 130);
}

// The formatted strings of the four classes (no draw context: strings are measured by their
// length times the character width).
TEST_F(OneUnitText, FormattedLimitsTolerancesAndSymbols) {
    d_.format(129);
    d_.tolerance(0.1, 0.2);
    auto limit = d_.built<OdDgDimLimitToleranceOneUnitTextImpl>();
    limit->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_EQ(utf8(limit->upperPart.mainString), "10.1");
    EXPECT_EQ(utf8(limit->lowerPart.mainString), "9.8");
    // The upper limit one text height and the vertical gap above the lower one.
    EXPECT_DOUBLE_EQ(limit->upperOrigin.y - limit->lowerOrigin.y, 2.0 + 0.25);

    auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_EQ(utf8(stacked->valuePart.mainString), "10");
    EXPECT_EQ(utf8(stacked->upperPart.mainString), "+0.1");
    EXPECT_EQ(utf8(stacked->lowerPart.mainString), "-0.2");

    d_.tolerance(0.05, 0.05);
    auto equal = d_.built<OdDgDimEqualToleranceOneUnitTextImpl>();
    equal->layoutText(d_.dim.get(), nullptr, nullptr, 7.5, 0, 1);
    EXPECT_EQ(utf8(equal->valuePart.mainString), "7.5");
    EXPECT_EQ(utf8(equal->tolerancePart.mainString), "%%p0.1");

    d_.symbols(1, 2);
    auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
    simple->layoutText(d_.dim.get(), nullptr, nullptr, 12, 0, 1);
    EXPECT_EQ(utf8(simple->valuePart.mainString), "%%c12R");
}

TEST_F(OneUnitText, PlacementOfEqualAndStackedParts) {
    d_.format(129);
    // Equal: value part 2 high, tolerance part 1 high: the tolerance is lifted by 0.5.
    d_.tolerance(0.1, 0.1);
    auto equal = d_.built<OdDgDimEqualToleranceOneUnitTextImpl>();
    equal->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_DOUBLE_EQ(equal->valueOrigin.y, 0.0);
    EXPECT_DOUBLE_EQ(equal->toleranceOrigin.y, 0.5);
    const double valueWidth = equal->valuePart.getExtents().maxPoint().x;
    EXPECT_DOUBLE_EQ(equal->toleranceOrigin.x, valueWidth + 0.5);
    EXPECT_DOUBLE_EQ(equal->getWidth(true), valueWidth);
    EXPECT_DOUBLE_EQ(equal->getHeight(true), 2.0);
    EXPECT_DOUBLE_EQ(equal->getHeight(false), 2.0);

    // Stacked, the stack (2 x 1 + 0.25) taller than half the value: the value is lifted by
    // V - R = 1.125 - 1.
    d_.tolerance(0.1, 0.2);
    auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_DOUBLE_EQ(stacked->valueOrigin.y, 0.125);
    EXPECT_DOUBLE_EQ(stacked->upperOrigin.y, 1.25);
    EXPECT_DOUBLE_EQ(stacked->lowerOrigin.y, 0.0);
    // A small stack is centred on half the text height.
    OdSmartPtr<OdDgDimOptionTolerance> small = d_.tolerance(0.1, 0.2);
    small->setTextHeight(0.5);
    d_.dim->setOption(small.get());
    stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_DOUBLE_EQ(stacked->valueOrigin.y, 0.0);
    EXPECT_DOUBLE_EQ(stacked->upperOrigin.y, 1.0 + 0.125);
    EXPECT_DOUBLE_EQ(stacked->lowerOrigin.y, 1.0 - 0.125 - 0.5);
    OdGeExtents3d box;
    stacked->getExtents(box);
    EXPECT_TRUE(box.isValidExtents());
    EXPECT_DOUBLE_EQ(stacked->getHeight(false), box.maxPoint().y - box.minPoint().y);

    // The stacked class's value alone keeps its suffix symbol, the rightmost block: its width
    // then reaches as far as the whole text's, past the value's own.
    d_.symbols(0, 2);
    stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_GT(stacked->getWidth(true), stacked->valuePart.getExtents().maxPoint().x);
    EXPECT_DOUBLE_EQ(stacked->getWidth(true), stacked->getWidth(false));
}

TEST_F(OneUnitText, APointChangedWithoutNotificationShowsTheNewValue) {
    d_.format(129);
    const auto make = [](const OdDgDimension* dimension) {
        OdDgDimTextDrawPtr t(new OdDgDimSimpleOneUnitTextImpl);
        t->buildText(dimension, dimension->dimension());
        return t;
    };
    const auto shown = [&](double value) {
        OdDgDimTextDrawPtr t = dgn::dimtext::cachedOneUnitText(d_.dim.get(), nullptr, 0, value, 1, make);
        return utf8(static_cast<OdDgDimSimpleOneUnitTextImpl*>(t.get())->valuePart.mainString);
    };
    EXPECT_EQ(shown(10), "10");
    const OdDgDimTextDrawPtr first = dgn::dimtext::cachedOneUnitText(d_.dim.get(), nullptr, 0, 10, 1, make);
    EXPECT_EQ(dgn::dimtext::cachedOneUnitText(d_.dim.get(), nullptr, 0, 10 + 1e-12, 1, make), first);
    // The point moved behind the dimension's back: its cache was not emptied, the value differs.
    EXPECT_EQ(shown(12.5), "12.5");
    EXPECT_NE(dgn::dimtext::cachedOneUnitText(d_.dim.get(), nullptr, 0, 12.5, 1, make), first);
    // Another segment has its own entry.
    EXPECT_EQ(utf8(static_cast<OdDgDimSimpleOneUnitTextImpl*>(
                       dgn::dimtext::cachedOneUnitText(d_.dim.get(), nullptr, 1, 3, 1, make).get())
                       ->valuePart.mainString),
              "3");
    EXPECT_EQ(shown(12.5), "12.5");
}

TEST_F(OneUnitText, HostileSizesRatiosAndALongPrefix) {
    // Huge and not-a-number values, tiny ratios: finite output or nothing, with one warning.
    d_.tolerance(0.1, 0.2);
    for (double value : {std::nan(""), 1e300, -HUGE_VAL}) {
        SCOPED_TRACE(value);
        kEnv->host().clearWarnings();
        auto limit = d_.built<OdDgDimLimitToleranceOneUnitTextImpl>();
        limit->layoutText(d_.dim.get(), nullptr, nullptr, value, 0, 1);
        OdGeExtents3d box;
        limit->getExtents(box);
        EXPECT_TRUE(std::isfinite(box.maxPoint().x) && std::isfinite(box.minPoint().y));
        EXPECT_TRUE(limit->upperPart.mainString.isEmpty());
        EXPECT_EQ(kEnv->host().warnings().size(), 1u);
    }
    // A ratio of about 0 in the units option: a unit numerator at most 1e-10 counts as 1.
    OdSmartPtr<OdDgDimOptionPrimaryUnits> units = OdDgDimOptionPrimaryUnits::create();
    OdDgDimUnitDefinition m;
    m.numerator = 1e-300;
    units->setMasterUnit(m);
    d_.dim->setOption(units.get());
    auto stacked = d_.built<OdDgDimStackToleranceOneUnitTextImpl>();
    EXPECT_TRUE(std::isfinite(stacked->unitRatio));
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1e-300);  // the scale counts as 1
    OdGeExtents3d box;
    stacked->getExtents(box);
    EXPECT_TRUE(std::isfinite(box.maxPoint().x));

    // The longest primary text a point keeps around the value, and a 100,000-character prefix
    // laid into the part: bounded time, every coordinate finite.
    d_.dim->dimension()->removeOption(9);
    kEnv->host().clearWarnings();
    DimensionPointRecord point;
    d_.dim->getDimPoint(point, 0);
    point.setPrimaryText(OdString(OdChar('P'), 4000) + OdString(u"*"));
    d_.dim->setDimPoint(0, point);
    auto simple = d_.built<OdDgDimSimpleOneUnitTextImpl>();
    simple->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    EXPECT_EQ(simple->valuePart.mainString.getLength(), 4002);
    simple->valuePart.prefix = OdString(OdChar('P'), 100000);
    simple->valuePart.pattern = OdString(u"*");
    simple->valuePart.layout(d_.dim.get(), nullptr, 10, true);
    OdGeExtents3d longBox;
    simple->getExtents(longBox);
    EXPECT_TRUE(std::isfinite(longBox.maxPoint().x));
    const std::string log = drawnOnly(d_, *simple);
    EXPECT_EQ(log.find("nan"), std::string::npos);
    EXPECT_EQ(log.find("inf"), std::string::npos);
    // The string is too long to be drawn: it is left out with one warning.
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
    EXPECT_EQ(log.find(std::string(10, 'P')), std::string::npos);
    // Not-a-number placement: nothing drawn, one warning.
    kEnv->host().clearWarnings();
    auto limit = d_.built<OdDgDimLimitToleranceOneUnitTextImpl>();
    limit->layoutText(d_.dim.get(), nullptr, nullptr, 10, 0, 1);
    limit->upperOrigin.y = std::nan("");
    EXPECT_EQ(drawnOnly(d_, *limit).find("text "), std::string::npos);
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
}

// ---- drawn ----

std::string drawn(DimDesign& d, OdDgDimTextDraw& text, double value) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        text.layoutText(d.dim.get(), nullptr, wd, value, 0, 1);
        text.drawText(d.dim.get(), wd, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
    });
    recorder.draw(&drawable);
    return recorder.log().toText();
}

std::string drawnOnly(DimDesign& d, OdDgDimTextDraw& text) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        text.drawText(d.dim.get(), wd, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
    });
    recorder.draw(&drawable);
    return recorder.log().toText();
}

using dgn::dimtesting::keep;

TEST_F(OneUnitText, GoldensOfTheFourClasses) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    d_.format(129);
    struct Case {
        const char* golden;
        std::function<std::unique_ptr<OdDgDimTextDraw>()> make;
        double value;
    };
    const auto limits = [&] {
        d_.tolerance(0.1, 0.2);
        return std::unique_ptr<OdDgDimTextDraw>(d_.built<OdDgDimLimitToleranceOneUnitTextImpl>().release());
    };
    const auto equal = [&] {
        d_.format(130);
        d_.tolerance(0.05, 0.05);
        return std::unique_ptr<OdDgDimTextDraw>(d_.built<OdDgDimEqualToleranceOneUnitTextImpl>().release());
    };
    const auto stacked = [&] {
        d_.format(129);
        OdSmartPtr<OdDgDimOptionTolerance> t = d_.tolerance(0.1, 0.2);
        t->setSuffixChar(')');
        t->setPrefixChar('(');
        d_.dim->setOption(t.get());
        d_.symbols(0, 2);
        return std::unique_ptr<OdDgDimTextDraw>(d_.built<OdDgDimStackToleranceOneUnitTextImpl>().release());
    };
    const auto simple = [&] {
        d_.dim->dimension()->removeOption(1);
        d_.symbols(1, 4);
        OdSmartPtr<OdDgDimOptionPrefixSuffix> ps = OdDgDimOptionPrefixSuffix::create();
        ps->setMainPrefix('<');
        ps->setMainSuffix('>');
        d_.dim->setOption(ps.get());
        return std::unique_ptr<OdDgDimTextDraw>(d_.built<OdDgDimSimpleOneUnitTextImpl>().release());
    };
    for (const Case& c : {Case{"one_unit_limits.gilog", limits, 10}, Case{"one_unit_equal.gilog", equal, 7.5},
                          Case{"one_unit_stacked.gilog", stacked, 10}, Case{"one_unit_simple.gilog", simple, 12}}) {
        SCOPED_TRACE(c.golden);
        std::unique_ptr<OdDgDimTextDraw> text = c.make();
        const OdDgTextStyleTablePtr styles = d_.db->getTextStyleTable(OdDg::kForRead);
        const std::size_t stylesBefore = styles->recordIds().size();
        const std::string log = drawn(d_, *text, c.value);
        CADKIT_EXPECT_GOLDEN(log, c.golden);
        keep(log, c.golden);
        EXPECT_EQ(log.find("nan"), std::string::npos);
        // The styles the strings were drawn with were made for the drawing only.
        EXPECT_EQ(styles->recordIds().size(), stylesBefore);
    }
}

}  // namespace
