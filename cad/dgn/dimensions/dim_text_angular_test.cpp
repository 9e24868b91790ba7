// The angle, label-line, note and angular tolerance texts: the angle in each of its five forms
// against a table and against Python's own formatting, what each class takes from the dimension,
// the placement of tolerances beside and stacked after the angle, the factory's choice, hostile
// angles, sizes and lengths, and the drawn texts as recorder goldens (kept under DGN_LOOK_DIR for
// a person to look at).

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dim_text_angular.h"
#include "draw/context.h"
#include "linkages/linkage_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimtext::formatAngle;

constexpr double kPi = 3.141592653589793;

std::string utf8(const OdString& s) { return s.toUtf8(); }
double radians(double degrees) { return degrees * kPi / 180.0; }

// An angular dimension of three points in the text design's default model, text 2 high and 1.5
// wide in DejaVu Sans, colour 3.
struct AngleDesign : dgn::testing::TextDesign {
    OdDgDimSizeArrowPtr dim;

    AngleDesign() {
        dim = OdDgDimSizeArrow::createObject();
        model->addElement(dim.get());
        for (int i = 0; i < 3; ++i) dim->addPoint(DimensionPointRecord());
        OdDgDimTextSymbology symbology;
        symbology.width = 1.5;
        symbology.height = 2.0;
        symbology.fontNumber = trueType;
        symbology.colour = 3;
        symbology.setUseColour(true);
        dim->setTextSymbology(symbology);
        format(0);
    }
    void format(OdUInt32 accuracy, bool dms = false, bool omitSeconds = false, bool radians = false,
                OdUInt32 secondary = 0) {
        OdDgDimValueFormat f;
        f.setAngleMeasure(true);
        f.setAngleDms(dms);
        setBit(f, 30, omitSeconds);
        setBit(f, 25, radians);
        dim->setValueFormat(f);
        // An angle's accuracy bytes as a file holds them, whatever they are.
        dim->dimension()->record().placementCodes = ((accuracy & 0xFFu) << 8) | (secondary & 0xFFu);
    }
    static void setBit(OdDgDimValueFormat& f, int n, bool on) {
        f.flags = on ? f.flags | (1u << n) : f.flags & ~(1u << n);
    }
    // The centesimal degrees flag.
    void centesimal() { dim->dimension()->record().flagsB |= 1u << 28; }
    OdSmartPtr<OdDgDimOptionTolerance> tolerance(double upper, double lower, double height = 1.0) {
        OdSmartPtr<OdDgDimOptionTolerance> t = OdDgDimOptionTolerance::create();
        t->setUpperValue(upper);
        t->setLowerValue(lower);
        t->setTextHeight(height);
        t->setTextWidth(0.75 * height);
        t->setFirstSpacing(0.5);
        t->setSecondSpacing(0.25);
        dim->setOption(t.get());
        return t;
    }
    void pointText(OdUInt32 index, int which, const OdString& text) {
        DimensionPointRecord p;
        dim->getDimPoint(p, index);
        p.setText(which, text);
        dim->setDimPoint(index, p);
    }
    void rotation(double angle) {
        OdDgDimensionSegmentLinkagePtr s = OdDgDimensionSegmentLinkage::createObject();
        s->setSegmentValueA(angle);
        OdDgAttributeLinkagePtrArray list;
        list.push_back(OdDgAttributeLinkagePtr(s.get()));
        dim->dimension()->setLinkagesById(dgn::linkageids::kDimension, list);
        dim->dimension()->translateLinkageIds();
    }
    template <class T>
    std::unique_ptr<T> built() {
        auto t = std::make_unique<T>();
        t->buildText(dim.get(), dim->dimension());
        return t;
    }
};

class AngularText : public ::testing::Test {
protected:
    void SetUp() override { kEnv->host().clearWarnings(); }
    std::size_t warningCount() const { return kEnv->host().warnings().size(); }
    AngleDesign d_;
};

// What layoutText and drawText of the text record (layout skipped when value is NaN and `lay`
// is false).
std::string drawn(AngleDesign& d, OdDgDimTextDraw& text, double value, bool lay = true,
                  const OdGeVector3d& direction = OdGeVector3d(1, 0, 0)) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        // The element's own colour, which the frame takes.
        wd->subEntityTraits().setTrueColor(OdCmEntityColor(0, 0, 160));
        if (lay) text.layoutText(d.dim.get(), nullptr, wd, value, 0, 1);
        text.drawText(d.dim.get(), wd, OdGePoint3d(10, 20, 0), direction, OdGeVector3d(0, 0, 1));
    });
    recorder.draw(&drawable);
    return recorder.log().toText();
}

void expectNoNumberless(const std::string& log) {
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    EXPECT_EQ(log.find("inf"), std::string::npos) << log;
}

// ---- the angle's text ----

TEST(AngleText, TableOfFormsAccuraciesAndZeros) {
    struct Case {
        double radians;
        OdInt32 mode, accuracy;
        bool lz, tz;
        const char* text;
    };
    const Case cases[] = {
        {kPi / 4, 0, 0, false, false, "45%%d"},
        {kPi / 6, 0, 130, false, false, "30%%d"},
        {kPi / 6, 0, 130, false, true, "30.00%%d"},
        {radians(12.3456), 0, 130, true, false, "12.35%%d"},
        {radians(0.25), 0, 130, false, false, ".25%%d"},
        {radians(0.25), 0, 130, true, false, "0.25%%d"},
        {0.5, 4, 129, false, false, ".5r"},
        {0.5, 4, 129, true, false, "0.5r"},
        {kPi / 2, 3, 0, false, false, "100g"},
        {kPi / 4, 3, 132, false, true, "50.000g"},
        {radians(29.7), 1, 0, false, false, "29%%d42'"},
        {radians(29.995), 1, 0, false, false, "30%%d0'"},
        {radians(29.995), 1, 0, true, false, "30%%d00'"},
        {radians(5.5), 1, 0, true, false, "05%%d30'"},
        {radians(10.5), 2, 0, false, false, "10%%d30'0\""},
        {radians(10.5), 2, 130, false, true, "10%%d30'0.00\""},
        {radians(10.5 + 1.25 / 3600), 2, 130, false, false, "10%%d30'1.25\""},
        {radians(10.5 + 0.25 / 3600), 2, 130, false, false, "10%%d30'0.25\""},  // no leading-zero rule
        {radians(59.99999), 2, 0, false, false, "60%%d0'0\""},                  // seconds carry to degrees
        {radians(-12.5), 1, 0, false, false, "-12%%d30'"},
        {radians(-12.5), 0, 129, false, false, "-12.5%%d"},
        {radians(-0.5), 1, 0, false, false, "-0%%d30'"},  // the sign stays on a zero degree part
        {radians(-0.25), 2, 0, true, false, "-0%%d15'0\""},
        {0.0, 0, 160, false, false, "0%%d"},
        {0.0, 2, 0, false, false, "0%%d0'0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatAngle(c.radians, c.mode, c.accuracy, c.lz, c.tz), c.text);
    }
    // The accuracy of the stored low byte, read signed: only 0-3 and 5-8 name their own.
    struct Code {
        OdUInt32 stored;
        OdInt32 accuracy;
    };
    for (const Code& c : {Code{0, 0}, Code{1, 129}, Code{2, 130}, Code{3, 132}, Code{4, 136}, Code{5, 144},
                          Code{6, 160}, Code{7, 192}, Code{8, 128}, Code{0x107, 192}, Code{9, 136}, Code{129, 136},
                          Code{255, 136}, Code{0x105, 144}, Code{0xFFFFFF00u, 0}, Code{0x80, 136}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(dgn::dimtext::angleAccuracy(c.stored), c.accuracy);
    }
    // Seven and eight decimals are kept; an unknown code writes four.
    EXPECT_EQ(formatAngle(kPi / 3 + 1e-9, 0, dgn::dimtext::angleAccuracy(7), false, true), "60.0000001%%d");
    EXPECT_EQ(formatAngle(kPi / 3 + 1e-9, 0, dgn::dimtext::angleAccuracy(8), false, true), "60.00000006%%d");
    EXPECT_EQ(formatAngle(kPi / 3, 0, dgn::dimtext::angleAccuracy(200), false, true), "60.0000%%d");
    EXPECT_EQ(formatAngle(kPi / 3, 0, 77, false, true), "60.0000%%d");
    // Not a number, or degrees beyond the doubles: no text.
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1.7e308})
        for (OdInt32 mode = 0; mode <= 4; ++mode) EXPECT_EQ(formatAngle(v, mode, 136, true, true), "") << v;
    // The largest finite angles are written in full, with no number left out.
    const std::string huge = formatAngle(1e300, 1, 0, false, false);
    EXPECT_GT(huge.size(), 300u);
    EXPECT_EQ(huge.find_first_not_of("0123456789%d'"), std::string::npos) << huge;
}

// float.hex() as Python writes it ("-0x1.8p+3"); strtod would read the point by the locale.
double fromHex(std::string s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    if (s.rfind("0x", 0) == 0) s.erase(0, 2);
    double v = std::nan("");
    std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::hex);
    return negative ? -v : v;
}

// The rows of the Python table that the formatting gets right, and the count of all rows.
std::size_t pythonRowsWrong(std::size_t& rows) {
    std::ifstream in(DIM_TEXT_ANGLE_CASES);
    EXPECT_TRUE(in) << DIM_TEXT_ANGLE_CASES;
    std::string line;
    std::size_t wrong = 0;
    rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string mode, accuracy, flags, value, text;
        std::getline(fields, mode, '\t');
        std::getline(fields, accuracy, '\t');
        std::getline(fields, flags, '\t');
        std::getline(fields, value, '\t');
        std::getline(fields, text);
        const std::string got = formatAngle(fromHex(value), std::stoi(mode), std::stoi(accuracy),
                                            flags.find('L') != std::string::npos, flags.find('T') != std::string::npos);
        ++rows;
        if (got != text && ++wrong <= 10) ADD_FAILURE() << line << " gives " << got;
    }
    return wrong;
}

TEST(AngleText, AgreesWithPythonsFormattingOnEveryRow) {
    std::size_t rows = 0;
    EXPECT_EQ(pythonRowsWrong(rows), 0u);
    EXPECT_GT(rows, 4000u);
}

TEST(AngleText, SameTableUnderAGermanLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the C locale is German";
    std::size_t rows = 0;
    EXPECT_EQ(pythonRowsWrong(rows), 0u);
    EXPECT_GT(rows, 4000u);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(AngleText, FormatOfTheValueFormatFlags) {
    OdDgDimValueFormat f;
    EXPECT_EQ(dgn::dimtext::angleFormatOf(f, false), 0);
    f.setAngleDms(true);
    EXPECT_EQ(dgn::dimtext::angleFormatOf(f, false), 2);
    AngleDesign::setBit(f, 30, true);
    EXPECT_EQ(dgn::dimtext::angleFormatOf(f, false), 1);
    EXPECT_EQ(dgn::dimtext::angleFormatOf(f, true), 3);  // centesimal before degrees and minutes
    AngleDesign::setBit(f, 25, true);
    EXPECT_EQ(dgn::dimtext::angleFormatOf(f, true), 4);  // radians before everything
    OdDgDimValueFormat omitOnly;
    AngleDesign::setBit(omitOnly, 30, true);
    EXPECT_EQ(dgn::dimtext::angleFormatOf(omitOnly, false), 0);
}

// ---- the classes ----

TEST_F(AngularText, SimpleAndLabelLineSettingsPatternsAndBoxes) {
    d_.format(2, true, true, false, 5);
    d_.dim->setFlagBit3(true);
    d_.dim->setFlagBit4(true);
    d_.dim->setFlagBit18(true);
    d_.dim->dimension()->setFlagC(19, true);  // the arc over the text
    auto simple = d_.built<OdDgDimSimpleAngularTextImpl>();
    EXPECT_EQ(simple->anglePart.formatMode, 1);
    EXPECT_EQ(simple->anglePart.accuracy, 130);
    EXPECT_TRUE(simple->anglePart.leadingZero && simple->anglePart.trailingZeros && simple->anglePart.underline);
    EXPECT_TRUE(simple->textArc());
    EXPECT_EQ(simple->anglePart.textHeight, 2.0);
    EXPECT_EQ(simple->anglePart.textWidth, 1.5);
    auto label = d_.built<OdDgDimLabelLineAngularTextImpl>();
    EXPECT_EQ(label->anglePart.accuracy, 144);  // the secondary accuracy
    EXPECT_EQ(simple->getTextKind(), 1u);
    EXPECT_EQ(label->getTextKind(), 12u);

    // The simple text takes the primary text, the label line the upper tolerance text; only the
    // first "*" is the value.
    d_.format(0);
    d_.dim->setFlagBit3(false);
    d_.pointText(0, 0, OdString(u"A=* (*)"));
    d_.pointText(0, 1, OdString(u"<*>"));
    simple = d_.built<OdDgDimSimpleAngularTextImpl>();
    label = d_.built<OdDgDimLabelLineAngularTextImpl>();
    simple->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    label->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    EXPECT_EQ(utf8(simple->anglePart.text), "A=45%%d (*)");
    EXPECT_EQ(utf8(label->anglePart.text), "<45%%d>");
    // Not measured without a draw context: the characters (the degree code counts as one) times
    // the width.
    OdGeExtents3d box;
    simple->getExtents(box);
    EXPECT_DOUBLE_EQ(box.maxPoint().x, 9 * 1.5);
    EXPECT_DOUBLE_EQ(box.maxPoint().y, 2.0);
    EXPECT_DOUBLE_EQ(simple->getWidth(), 9 * 1.5);
    EXPECT_DOUBLE_EQ(simple->getHeight(), 2.0);
    // A text without "*" stands in for the value as it is.
    d_.pointText(1, 0, OdString(u"%%dfixed"));
    simple->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 1, 1);
    EXPECT_EQ(utf8(simple->anglePart.text), "%%dfixed");
    EXPECT_DOUBLE_EQ(simple->getWidth(), 8 * 1.5);
    // A point without texts: the value alone.
    simple->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 2, 2, 1);
    EXPECT_EQ(utf8(simple->anglePart.text), "90%%d");
    // A direction of no length draws along x.
    const std::string along = drawn(d_, *simple, kPi / 2, true, OdGeVector3d(0, 0, 0));
    EXPECT_NE(along.find("dir=(1,0,0)"), std::string::npos) << along;

    // Measured through the font: DejaVu's digits are narrower than the 1.5 cell.
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d_.db.get());
    cadkit::record::GiRecorder recorder(&context);
    double measured = 0;
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        simple->layoutText(d_.dim.get(), nullptr, wd, kPi / 2, 2, 1);
        measured = simple->getWidth();
    });
    recorder.draw(&drawable);
    EXPECT_GT(measured, 2.0);
    EXPECT_LT(measured, 3 * 1.5);
    EXPECT_EQ(warningCount(), 0u);
}

TEST_F(AngularText, NoteTextsPointsAndEmptyNotes) {
    d_.dim->setFlagBit18(true);
    auto note = d_.built<OdDgDimNoteTextImpl>();
    EXPECT_EQ(note->getTextKind(), 16u);
    EXPECT_EQ(note->notePart.colour, 3);
    EXPECT_TRUE(note->notePart.underline);
    EXPECT_FALSE(note->textArc());
    d_.pointText(1, 0, OdString(u"Note*"));
    EXPECT_TRUE(note->layoutText(d_.dim.get(), nullptr, nullptr, 12.5, 1, 1));
    EXPECT_EQ(utf8(note->notePart.text), "Note*");  // the value is no part of a note
    EXPECT_DOUBLE_EQ(note->getWidth(), 5 * 1.5);
    // A point without a text: an empty note at the single corner (0,0,0).
    EXPECT_TRUE(note->layoutText(d_.dim.get(), nullptr, nullptr, 0, 0, 1));
    OdGeExtents3d box;
    note->getExtents(box);
    EXPECT_TRUE(box.isValidExtents());
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(0, 0, 0));
    EXPECT_EQ(box.minPoint(), OdGePoint3d(0, 0, 0));
    EXPECT_EQ(drawn(d_, *note, 0, false).find("text "), std::string::npos);
    // Past the points: false, and sizes of nothing rather than of an empty box.
    d_.pointText(1, 0, OdString(u"Note"));
    note->layoutText(d_.dim.get(), nullptr, nullptr, 0, 1, 1);
    EXPECT_FALSE(note->layoutText(d_.dim.get(), nullptr, nullptr, 0, 3, 1));
    EXPECT_TRUE(note->notePart.text.isEmpty());
    EXPECT_EQ(note->getWidth(), 0.0);
    EXPECT_EQ(note->getHeight(), 0.0);
    EXPECT_EQ(warningCount(), 0u);
}

TEST_F(AngularText, FactoryMakesEachClassBuilt) {
    OdDgDimTextDrawCreator creator;
    OdDgDimTextDrawPtr text;
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool angular, labelLine, note;
        OdUInt32 kind;
    };
    const Case cases[] = {
        {"angle", [] {}, true, false, false, 1},
        {"equal", [&] { d_.tolerance(0.5, 0.5); }, true, false, false, 2},
        {"stacked", [&] { d_.tolerance(0.5, 0.25); }, true, false, false, 3},
        {"label line", [] {}, true, true, false, 12},
        {"note", [] {}, false, false, true, 16},
    };
    d_.dim->setFlagBit7(true);
    d_.dim->setFlagBit1(true);  // a box around the text
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d_.dim->dimension()->removeOption(1);
        c.setUp();
        creator.createTextDraw(text, d_.dim.get(), d_.dim->dimension(), 1, c.angular, c.labelLine, c.note);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->getTextKind(), c.kind);
        // A label line's angle has no frame.
        EXPECT_EQ(text->frameEnabled(), !c.labelLine);
        std::unique_ptr<OdDgDimTextDraw> fresh(dgn::dimtext::newAngularTextDraw(c.kind));
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->getTextKind(), c.kind);
    }
    EXPECT_FALSE(dgn::dimtext::newAngularTextDraw(4));
    EXPECT_EQ(warningCount(), 0u);
}

TEST_F(AngularText, ToleranceSettingsWithAndWithoutTheOption) {
    auto equal = d_.built<OdDgDimAngularEqualToleranceTextImpl>();
    EXPECT_EQ(utf8(equal->tolerancePart.prefix), "%%p");
    EXPECT_TRUE(equal->tolerancePart.suffix.isEmpty());
    EXPECT_EQ(equal->tolerance, 0.0);
    EXPECT_EQ(equal->tolerancePart.textHeight, 2.0);  // the symbology's without the option
    EXPECT_EQ(equal->tolerancePart.fontNumber, d_.trueType);
    auto stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    EXPECT_TRUE(stacked->tolerancePrefix.isEmpty() && stacked->toleranceSuffix.isEmpty());
    EXPECT_EQ(stacked->toleranceHeight, 2.0);
    EXPECT_DOUBLE_EQ(stacked->widthFactor, 0.75);

    OdSmartPtr<OdDgDimOptionTolerance> t = d_.tolerance(0.5, 0.0, 1.2);
    t->setPrefixChar('(');
    t->setSuffixChar(')');
    t->setSignChar(0xB1);
    d_.dim->setOption(t.get());
    d_.format(3, true, false);  // three decimals, degrees minutes seconds
    d_.dim->setFlagBit3(true);
    equal = d_.built<OdDgDimAngularEqualToleranceTextImpl>();
    EXPECT_EQ(utf8(equal->tolerancePart.prefix), "(\u00B1");
    EXPECT_EQ(utf8(equal->tolerancePart.suffix), ")");
    EXPECT_EQ(equal->tolerance, 0.5);
    EXPECT_EQ(equal->horizontalGap, 0.5);
    EXPECT_EQ(equal->tolerancePart.accuracy, 132);
    EXPECT_EQ(equal->tolerancePart.textHeight, 1.2);
    EXPECT_EQ(equal->tolerancePart.unitsMode, 0);
    EXPECT_EQ(equal->tolerancePart.masterUnit.numerator, 1.0);
    EXPECT_TRUE(equal->tolerancePart.leadingZero);
    EXPECT_FALSE(equal->tolerancePart.showSign);
    stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    EXPECT_EQ(utf8(stacked->tolerancePrefix), "(");
    EXPECT_EQ(utf8(stacked->toleranceSuffix), ")");
    EXPECT_TRUE(stacked->upperPart.prefix.isEmpty() && stacked->lowerPart.suffix.isEmpty());
    EXPECT_TRUE(stacked->upperPart.showSign);
    EXPECT_EQ(stacked->lowerPart.sign, -1);
    EXPECT_FALSE(stacked->lowerPart.showSign);  // zero, without the sign-of-zero flag
    t->setTreatZeroAsValue(true);
    d_.dim->setOption(t.get());
    stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    EXPECT_TRUE(stacked->lowerPart.showSign);
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    EXPECT_EQ(utf8(stacked->lowerPart.mainString), "-0");  // the zero writes its sign
    EXPECT_EQ(utf8(stacked->upperPart.mainString), "+0.5");
    // Degrees and minutes without seconds: whole tolerances; the override wins over both.
    d_.format(3, true, true);
    EXPECT_EQ(d_.built<OdDgDimAngularEqualToleranceTextImpl>()->tolerancePart.accuracy, 0);
    d_.dim->setInfoOptionalInt1(129);
    EXPECT_EQ(d_.built<OdDgDimAngularEqualToleranceTextImpl>()->tolerancePart.accuracy, 129);
}

TEST_F(AngularText, PlacementOfEqualAndStackedTolerances) {
    // The angle, not measured: "45%%d" is 3 × 1.5 wide and 2 high.
    d_.tolerance(0.5, 0.5, 3.0);  // a tolerance 3 high, taller than the angle
    auto equal = d_.built<OdDgDimAngularEqualToleranceTextImpl>();
    equal->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    EXPECT_EQ(utf8(equal->anglePart.text), "45%%d");
    EXPECT_DOUBLE_EQ(equal->angleOffset.y, 0.5);  // raised by half the difference
    EXPECT_DOUBLE_EQ(equal->toleranceOffset.x, 4.5 + 0.5);
    EXPECT_DOUBLE_EQ(equal->toleranceOffset.y, 0.0);
    EXPECT_DOUBLE_EQ(equal->getWidth(true), 4.5);
    EXPECT_DOUBLE_EQ(equal->getHeight(true), 2.5);
    EXPECT_GT(equal->getWidth(), 5.0);
    EXPECT_DOUBLE_EQ(equal->getHeight(), 3.0);

    // A stack 2 × 1.5 + 0.25 high beside an angle 2 high: the lower tolerance at 0, the upper one
    // tolerance height and gap above it, the angle centred on the stack.
    OdSmartPtr<OdDgDimOptionTolerance> t = d_.tolerance(0.5, 0.25, 1.5);
    auto stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    EXPECT_DOUBLE_EQ(stacked->lowerOffset.y, 0.0);
    EXPECT_DOUBLE_EQ(stacked->upperOffset.y, 1.75);
    EXPECT_DOUBLE_EQ(stacked->angleOffset.y, 0.125 + 1.5 - 1.0);
    // Without a prefix the tolerances start after the angle and the gap.
    EXPECT_DOUBLE_EQ(stacked->upperOffset.x, 5.0);
    EXPECT_DOUBLE_EQ(stacked->lowerOffset.x, 5.0);
    EXPECT_DOUBLE_EQ(stacked->getWidth(true), 4.5);
    OdGeExtents3d box;
    stacked->getExtents(box);
    EXPECT_DOUBLE_EQ(box.minPoint().y, 0.0);
    EXPECT_DOUBLE_EQ(box.maxPoint().y, 1.75 + 1.5);

    // With prefix and suffix, and a stack lower than the angle: centred on the angle.
    t->setPrefixChar('(');
    t->setSuffixChar(')');
    t->setTextHeight(0.5);
    d_.dim->setOption(t.get());
    stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    const double c = 2 * 0.5 + 0.25, p = c * 0.75;
    EXPECT_DOUBLE_EQ(stacked->angleOffset.y, 0.0);
    EXPECT_DOUBLE_EQ(stacked->prefixOffset.x, 5.0);
    EXPECT_DOUBLE_EQ(stacked->prefixOffset.y, 1.0 - 0.625);
    EXPECT_DOUBLE_EQ(stacked->upperOffset.x, 5.0 + p);
    EXPECT_DOUBLE_EQ(stacked->upperOffset.y, 1.0 + 0.125);
    EXPECT_DOUBLE_EQ(stacked->lowerOffset.y, 1.0 - 0.125 - 0.5);
    EXPECT_DOUBLE_EQ(stacked->upperOffset.y - (stacked->lowerOffset.y + 0.5), 0.25);
    const double stackWidth =
        std::max(stacked->upperPart.getExtents().maxPoint().x, stacked->lowerPart.getExtents().maxPoint().x);
    EXPECT_DOUBLE_EQ(stacked->suffixOffset.x, 5.0 + p + stackWidth);
    EXPECT_DOUBLE_EQ(stacked->getWidth(), 5.0 + p + stackWidth + p);
    EXPECT_EQ(warningCount(), 0u);
}

// ---- hostile ----

TEST_F(AngularText, HostileAnglesSizesTolerancesAndLengths) {
    const auto oneWarningNothingDrawn = [&](OdDgDimTextDraw& text, double value, bool lay = true) {
        kEnv->host().clearWarnings();
        const std::string log = drawn(d_, text, value, lay);
        expectNoNumberless(log);
        EXPECT_EQ(log.find("text "), std::string::npos) << log;
        EXPECT_EQ(log.find("polyline"), std::string::npos) << log;  // nor its frame
        EXPECT_EQ(warningCount(), 1u);
        if (warningCount() == 1) {
            EXPECT_NE(kEnv->host().warningTexts()[0].find("h=0x"), std::string::npos) << kEnv->host().warningTexts()[0];
        }
        OdGeExtents3d box;
        text.getExtents(box);
        EXPECT_TRUE(std::isfinite(box.maxPoint().x) && std::isfinite(box.minPoint().y));
        EXPECT_TRUE(std::isfinite(text.getWidth()) && std::isfinite(text.getHeight()));
    };
    d_.dim->setFlagBit1(true);  // a frame that a left-out text must not draw either
    for (OdUInt32 stored : {0u, 3u, 200u, 0xFFFFFFFFu})
        for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1.7e308}) {
            SCOPED_TRACE(std::to_string(stored) + " " + std::to_string(value));
            d_.format(stored, stored == 3, false, stored == 200);
            auto simple = d_.built<OdDgDimSimpleAngularTextImpl>();
            oneWarningNothingDrawn(*simple, value);
        }
    // Huge and not-a-number tolerances; a not-a-number tolerance height.
    d_.format(2);
    d_.dim->setFlagBit7(true);
    for (double tol : {1e300, std::nan(""), -HUGE_VAL}) {
        SCOPED_TRACE(tol);
        d_.tolerance(tol, tol);
        auto equal = d_.built<OdDgDimAngularEqualToleranceTextImpl>();
        oneWarningNothingDrawn(*equal, kPi / 4);
        d_.tolerance(0.5, tol);
        auto stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
        oneWarningNothingDrawn(*stacked, kPi / 4);
    }
    // Tolerance accuracies outside every range: a whole number, finite.
    d_.tolerance(0.5, 0.25);
    for (OdUInt32 code : {300u, 0xFFFFFFFFu, 70u}) {
        SCOPED_TRACE(code);
        d_.dim->setInfoOptionalInt1(code);
        auto equal = d_.built<OdDgDimAngularEqualToleranceTextImpl>();
        kEnv->host().clearWarnings();
        const std::string log = drawn(d_, *equal, kPi / 4);
        expectNoNumberless(log);
        EXPECT_NE(log.find("\"%%p"), std::string::npos) << log;
        EXPECT_EQ(warningCount(), 0u);
    }
    d_.dim->dimension()->removeOption(1);
    OdSmartPtr<OdDgDimOptionTolerance> t = d_.tolerance(0.5, 0.25, std::nan(""));
    t->setPrefixChar('(');
    d_.dim->setOption(t.get());
    auto stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    oneWarningNothingDrawn(*stacked, kPi / 4);
    // A good layout after a left-out one draws again, prefix and all.
    d_.tolerance(0.5, 0.25, 1.0)->setPrefixChar('(');
    stacked = d_.built<OdDgDimAngularStackToleranceTextImpl>();
    stacked->layoutText(d_.dim.get(), nullptr, nullptr, std::nan(""), 0, 1);
    kEnv->host().clearWarnings();
    const std::string again = drawn(d_, *stacked, kPi / 4);
    EXPECT_NE(again.find("\"(\""), std::string::npos) << again;
    EXPECT_EQ(warningCount(), 0u);

    // A text height that is no number: the angle and the note are left out with one warning.
    OdDgDimTextSymbology s;
    d_.dim->getTextSymbology(s);
    s.height = std::nan("");
    d_.dim->setTextSymbology(s);
    d_.dim->dimension()->removeOption(1);
    auto simple = d_.built<OdDgDimSimpleAngularTextImpl>();
    oneWarningNothingDrawn(*simple, kPi / 4);
    d_.pointText(0, 0, OdString(u"note"));
    auto note = d_.built<OdDgDimNoteTextImpl>();
    oneWarningNothingDrawn(*note, 0);
    s.height = 2.0;
    d_.dim->setTextSymbology(s);

    // A 100,000-character note and angle pattern (longer than a point keeps): too long to draw,
    // left out at layout with one warning; they take no room.
    const OdString longText(OdChar('N'), 100000);
    note = d_.built<OdDgDimNoteTextImpl>();
    kEnv->host().clearWarnings();
    dgn::dimtext::layoutNoteText(note->notePart, d_.dim.get(), nullptr, longText);
    EXPECT_EQ(note->getWidth(), 0.0);
    for (const OdString& pattern : {longText + OdString(u"*"), longText}) {
        simple = d_.built<OdDgDimSimpleAngularTextImpl>();
        simple->anglePart.pattern = pattern;
        dgn::dimtext::layoutAngularText(simple->anglePart, d_.dim.get(), nullptr, kPi / 4);
        EXPECT_EQ(simple->getWidth(), 0.0);
        EXPECT_EQ(drawn(d_, *simple, 0, false).find("polyline"), std::string::npos);
    }
    EXPECT_EQ(warningCount(), 3u);
    // The longest text a point keeps is drawn.
    d_.pointText(0, 0, OdString(OdChar('A'), 4000) + OdString(u"*"));
    simple = d_.built<OdDgDimSimpleAngularTextImpl>();
    kEnv->host().clearWarnings();
    EXPECT_NE(drawn(d_, *simple, kPi / 4).find("AAAA45%%d\""), std::string::npos);
    EXPECT_EQ(warningCount(), 0u);
    // Drawn at a place that is no number: nothing, one warning.
    d_.pointText(0, 0, OdString(u"*"));
    simple = d_.built<OdDgDimSimpleAngularTextImpl>();
    simple->layoutText(d_.dim.get(), nullptr, nullptr, kPi / 4, 0, 1);
    kEnv->host().clearWarnings();
    EXPECT_EQ(drawn(d_, *simple, 0, false, OdGeVector3d(std::nan(""), 0, 0)).find("text "), std::string::npos);
    EXPECT_EQ(warningCount(), 1u);
}

// ---- drawn ----

using dgn::dimtesting::keep;

TEST_F(AngularText, GoldensOfTheClasses) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    struct Case {
        const char* golden;
        std::function<std::string()> draw;
    };
    OdDgDimTextDrawCreator creator;
    // A fresh design for each golden.
    std::unique_ptr<AngleDesign> dd;
    const auto made = [&](bool angular, bool labelLine, bool note) {
        OdDgDimTextDrawPtr text;
        creator.createTextDraw(text, dd->dim.get(), dd->dim->dimension(), 1, angular, labelLine, note);
        EXPECT_TRUE(text);
        return text;
    };
    const auto simple = [&] {
        // Degrees, minutes and seconds in a box, with the arc over the text.
        dd->format(0, true);
        dd->dim->setFlagBit1(true);
        dd->dim->dimension()->setFlagC(19, true);
        OdDgDimTextDrawPtr text = made(true, false, false);
        EXPECT_EQ(text->getTextKind(), 1u);
        return drawn(*dd, *text, radians(37.5 + 10.0 / 3600));
    };
    const auto equal = [&] {
        dd->format(1);
        dd->dim->setFlagBit7(true);
        dd->tolerance(0.5, 0.5);
        OdDgDimTextDrawPtr text = made(true, false, false);
        EXPECT_EQ(text->getTextKind(), 2u);
        return drawn(*dd, *text, radians(62.5));
    };
    const auto stacked = [&] {
        dd->format(1);
        dd->dim->setFlagBit7(true);
        OdSmartPtr<OdDgDimOptionTolerance> t = dd->tolerance(0.5, 0.3);
        t->setPrefixChar('[');
        t->setSuffixChar(']');
        dd->dim->setOption(t.get());
        OdDgDimTextDrawPtr text = made(true, false, false);
        EXPECT_EQ(text->getTextKind(), 3u);
        return drawn(*dd, *text, radians(90));
    };
    const auto note = [&] {
        // The note turned by its segment's text rotation; it has no frame, whatever the flags.
        dd->dim->setFlagBit1(true);
        dd->rotation(kPi / 6);
        dd->pointText(0, 0, OdString(u"CHECK WELD"));
        OdDgDimTextDrawPtr text = made(false, false, true);
        EXPECT_EQ(text->getTextKind(), 16u);
        return drawn(*dd, *text, 0);
    };
    const auto label = [&] {
        // A label line's pair: the angle in centesimal degrees and the length, both without
        // frame, the length below the angle.
        dd->format(0, false, false, false, 1);
        dd->centesimal();
        dd->dim->setFlagBit1(true);
        OdDgDimTextDrawPtr angle = made(true, true, false);
        OdDgDimTextDrawPtr length = made(false, true, false);
        EXPECT_EQ(angle->getTextKind(), 12u);
        EXPECT_EQ(length->getTextKind(), 4u);
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(dd->db.get());
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
            wd->subEntityTraits().setTrueColor(OdCmEntityColor(0, 0, 160));
            angle->layoutText(dd->dim.get(), nullptr, wd, radians(30), 0, 1);
            angle->drawText(dd->dim.get(), wd, OdGePoint3d(10, 23, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
            length->layoutText(dd->dim.get(), nullptr, wd, 125.5, 0, 1);
            length->drawText(dd->dim.get(), wd, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
        });
        recorder.draw(&drawable);
        return recorder.log().toText();
    };
    for (const Case& c : {Case{"angular_text_simple.gilog", simple}, Case{"angular_text_equal.gilog", equal},
                          Case{"angular_text_stacked.gilog", stacked}, Case{"note_text_turned.gilog", note},
                          Case{"label_text_pair.gilog", label}}) {
        SCOPED_TRACE(c.golden);
        dd = std::make_unique<AngleDesign>();
        kEnv->host().clearWarnings();
        const std::string log = c.draw();
        CADKIT_EXPECT_GOLDEN(log, c.golden);
        keep(log, c.golden);
        expectNoNumberless(log);
        EXPECT_EQ(warningCount(), 0u);
    }
}

}  // namespace
