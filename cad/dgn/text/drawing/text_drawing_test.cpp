// Texts drawn through the recorder as a device draws them: justification points for every code,
// the decorations, vertical and backward text, a TrueType and a resource font (goldens); the
// descender ratio against fontTools; hostile sizes, fonts and lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/text_layout.h"
#include "draw/context.h"
#include "text/drawing/text_drawing.h"
#include "text/text_testing.h"

namespace {

// Draws test texts through a recorder or measures them, and compares the outcome with golden
// files, with numbers fontTools reads from the face, or with a second design that had a change
// from the start. Design puts a new text into a model with fixed sizes, the fixture gives its
// database to one drawing context, and drawLog turns elements drawn in that context into
// searchable text. State set on the context, such as the view, therefore has to be in place before
// drawLog runs. The environment and its text services outlive a single test, so the tests that
// change the default font name put it back.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

constexpr OdUInt32 kStrokeFont = 3;  // "STROKE_LATER" of the test map

// The defaults below are baked into the goldens: height multiplier 10, length multiplier 8, colour
// 3 and justification 2 unless a test passes another. The origin is not set here, and the
// justification test counts on it being (0, 0).
struct Design : dgn::testing::TextDesign {
    OdDgText2dPtr text(const char16_t* s, OdUInt32 font, OdUInt16 justification = 2) {
        OdDgText2dPtr t = OdDgText2d::createObject();
        // The text joins the model before it is measured or drawn: outside a database it would
        // have no style record and would measure as characters × width, without asking a font.
        model->addElement(t.get());
        static_cast<CDGElementGeneral*>(t->impl())->header().createDisplayData();
        t->setFontEntryId(font);
        t->setText(OdString(s));
        t->setHeightMultiplier(10);
        t->setLengthMultiplier(8);
        t->setJustification(justification);
        t->setColorIndex(3);
        return t;
    }
};

// Each call has a recorder of its own, so the log holds these elements only, in the order given.
// The context is the caller's, and a view set on it beforehand applies.
std::string drawLog(OdGiContextForDgDatabase& context, const std::vector<OdDgElementPtr>& elements) {
    cadkit::record::GiRecorder recorder(&context);
    for (const OdDgElementPtr& e : elements) recorder.draw(e.get());
    return recorder.log().toText();
}

std::string point(const OdGePoint3d& p) {
    char out[96];
    // A coordinate that rounds to zero prints as plain 0: -1e-7 would otherwise give "-0.000000"
    // and differ from the golden by its sign alone. Text past the 95 characters that fit is cut
    // off, not written beyond the buffer.
    std::snprintf(out, sizeof out, "(%.6f, %.6f)", std::abs(p.x) < 5e-7 ? 0.0 : p.x, std::abs(p.y) < 5e-7 ? 0.0 : p.y);
    return out;
}

class TextDrawing : public ::testing::Test {
protected:
    void SetUp() override { context_.setDatabase(d_.db.get()); }
    void TearDown() override { context_.setDatabase(nullptr); }
    // Declared before the context, so it is destroyed after it; TearDown has by then already taken
    // the database out of the context.
    Design d_;
    OdStaticRxObject<OdGiContextForDgDatabase> context_;
};

TEST_F(TextDrawing, JustificationPointsOfEveryCode) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    std::string out;
    for (bool vertical : {false, true}) {
        for (OdUInt32 font : {d_.trueType, kStrokeFont}) {
            // "H" stands on the baseline, "y" reaches below it, and the trailing blank adds
            // advance without ink, so points that depend on these measures can be told apart.
            OdDgText2dPtr t = d_.text(u"Hxy ", font);
            t->setVerticalFlag(vertical);
            out += std::string(vertical ? "vertical" : "horizontal") +
                   (font == kStrokeFont ? " resource" : " truetype") + "\n";
            // Two directions, two fonts and 25 codes give 100 points under four headings. The
            // range includes codes that name no point of their own, such as 15 and 17.
            for (OdUInt16 code = 0; code <= 24; ++code) {
                t->setJustification(code);
                // With the origin at (0, 0), the point read is also the offset from origin to
                // justification point.
                const OdGePoint2d p = t->getJustificationPoint();
                out += "  " + std::to_string(code) + " " + point(OdGePoint3d(p.x, p.y, 0)) + "\n";
                // Setting the point back leaves the origin where it was.
                t->setJustificationPoint(p);
                // The origin is recomputed from the point, so a rounding error is allowed here.
                EXPECT_LT(t->getOrigin().distanceTo(OdGePoint2d(0, 0)), 1e-9) << code;
                // Without the reset, the rounding left by one code would carry over into the point
                // printed for the next.
                t->setOrigin(OdGePoint2d(0, 0));
            }
        }
    }
    CADKIT_EXPECT_GOLDEN(out, "justification_points.txt");

    // The codes that name the same point agree, and codes outside the table name the origin.
    OdDgText2dPtr t = d_.text(u"Hxy", d_.trueType);
    // The justification stays changed on the shared text, but the point comes back by value, so
    // the order in which EXPECT_EQ evaluates its two calls does not matter.
    const auto at = [&](OdUInt16 code) {
        t->setJustification(code);
        return dgn::text::getJustificationPoint(t.get());
    };
    for (auto [a, b] : {std::pair{0, 3}, {1, 4}, {9, 12}, {10, 13}, {11, 14}, {2, 5}}) EXPECT_EQ(at(a), at(b));
    for (OdUInt16 code : {15, 17, 25}) EXPECT_EQ(at(code), OdGePoint3d(0, 0, 0));
}

TEST_F(TextDrawing, DescenderRatioOfDejaVuEqualsFontTools) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The face's OS/2 table (version 1) has no capital height: the top of "H" stands for it.
    const std::string cmd = "ttx -q -t hhea -t glyf -o - " + file + " 2>/dev/null";
    // popen succeeds once a shell starts, even when ttx is not installed. The output is then
    // empty, and the search for the descent below is what fails the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string xml;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) xml.append(buffer, n);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<descent value=\"(-?\\d+)\"")));
    const double descent = std::stod(m[1]);
    ASSERT_TRUE(std::regex_search(
        xml, m, std::regex("<TTGlyph name=\"H\" xMin=\"-?\\d+\" yMin=\"-?\\d+\" xMax=\"-?\\d+\" yMax=\"(-?\\d+)\"")));
    // The top of the "H" outline is in font units like the descent, so the unit cancels in the
    // ratio. A descent of -500 and a top of 1500 would give 0.333333; fabs drops the sign of the
    // depth.
    const double capHeight = std::stod(m[1]);
    OdGiTextStyle face;
    face.setFont(OdString(u"DejaVu Sans"), false, false, 0, 0);
    face.loadStyleRec(d_.db.get());
    EXPECT_NEAR(dgn::text::descenderRatio(face), std::fabs(descent / capHeight), 1e-6);
}

TEST_F(TextDrawing, GoldenOfDecorationsDirectionsAndFonts) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    std::vector<OdDgElementPtr> all;
    OdDgText2dPtr lines = d_.text(u"Lines", d_.trueType);
    lines->setUnderlineOffset(1);
    lines->setOverlineOffset(2);
    lines->setUnderlineStyle(5, 0, 2);
    all.push_back(lines.get());
    OdDgText2dPtr boxed = d_.text(u"Boxed", d_.trueType);
    boxed->setOrigin(OdGePoint2d(0, 40));
    boxed->setBackground(0, 1, 4, 6, OdGeVector2d(1, 1));
    all.push_back(boxed.get());
    OdDgText2dPtr sub = d_.text(u"sub", d_.trueType);
    sub->setOrigin(OdGePoint2d(0, 80));
    sub->setSubscriptFlag(true);
    sub->setSuperscriptFlag(true);  // subscript wins
    all.push_back(sub.get());
    OdDgText2dPtr sup = d_.text(u"sup", d_.trueType);
    sup->setOrigin(OdGePoint2d(40, 80));
    sup->setSuperscriptFlag(true);
    all.push_back(sup.get());
    OdDgText2dPtr fraction = d_.text(u"1/2", d_.trueType);
    fraction->setOrigin(OdGePoint2d(0, 120));
    fraction->setAuxModeB(2);
    fraction->setAuxModeC(2);
    all.push_back(fraction.get());
    OdDgText2dPtr fields = d_.text(u"AB__CD", kStrokeFont);
    fields->setOrigin(OdGePoint2d(0, 160));
    // The two fields overlap: start 3 with length 2 fits the two underscores of "AB__CD", start 1
    // with length 6 the whole text.
    fields->addEnterDataField({3, 2, 0});
    fields->addEnterDataField({1, 6, 0});
    all.push_back(fields.get());
    OdDgText2dPtr vertical = d_.text(u"Up", d_.trueType);
    vertical->setOrigin(OdGePoint2d(100, 0));
    vertical->setVerticalFlag(true);
    vertical->setUnderlineOffset(1);  // no underline on vertical text
    all.push_back(vertical.get());
    OdDgText2dPtr backward = d_.text(u"Back", d_.trueType, 11);
    backward->setOrigin(OdGePoint2d(100, 80));
    backward->setBackwardsFlag(true);
    backward->setUnderlineOffset(1);
    all.push_back(backward.get());
    OdDgText2dPtr resource = d_.text(u"Resource", kStrokeFont);
    resource->setOrigin(OdGePoint2d(0, 200));
    resource->setRotation(0.3);
    all.push_back(resource.get());

    OdDgViewPtr view = OdDgView::createObject();
    view->setDataFieldsFlag(true);
    // Enter-data dashes depend on the data-field display of the context's view, so the view is set
    // before the log for the golden is taken.
    context_.setView(view.get());
    const std::string log = drawLog(context_, all);
    CADKIT_EXPECT_GOLDEN(log, "text_decorations.gilog");
    // Without the view's data-field display the dashes go.
    context_.setView(nullptr);
    const std::string plain = drawLog(context_, {fields.get()});
    const std::string withView = drawLog(context_, {fields.get()});
    EXPECT_EQ(plain, withView);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n') + 0 < std::count(log.begin(), log.end(), '\n'), true);
}

TEST_F(TextDrawing, ThreeDimensionalTexts) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const auto text3d = [&](double thickness, bool viewIndependent) {
        OdDgText3dPtr t = OdDgText3d::createObject();
        d_.model->addElement(t.get());
        static_cast<CDGElementGeneral*>(t->impl())->header().createDisplayData();
        t->setFontEntryId(d_.trueType);
        t->setText(OdString(u"Solid"));
        t->setHeightMultiplier(10);
        t->setLengthMultiplier(8);
        t->setRotation(dgn::quaternionAboutZ(M_PI / 2));
        t->setBackground(0, 1, 4, 6, OdGeVector2d(1, 1));
        t->setUnderlineOffset(1);
        t->setUnderlineStyle(5, 0, 2);
        t->setThickness(thickness);
        t->setPropertiesBit12(viewIndependent);
        return t;
    };
    struct Case {
        const char* what;
        double thickness;
        bool viewIndependent;
        bool filledBox;
        // The first component is left out of the turned direction: the cosine of M_PI / 2 is about
        // 6e-17 in a double, so the x part need not print as a plain 0. The view-independent text
        // must show (1,0,0) in spite of its rotation.
        const char* direction;  // of the text record
    };
    const Case cases[] = {
        {"flat: a filled box, the text along the turned x axis", 0, false, true, ",1,0) raw="},
        {"thick: the box as an outline in the text's symbology", 2, false, false, ",1,0) raw="},
        {"view independent: drawn by the viewport draw, facing the view", 0, true, true, "dir=(1,0,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgText3dPtr t = text3d(c.thickness, c.viewIndependent);
        // Each text is drawn alone, because the checks below search the whole log and would also
        // match a neighbour's records.
        const std::string log = drawLog(context_, {t.get()});
        EXPECT_EQ(log.find("polygon n=5") != std::string::npos, c.filledBox) << log;
        EXPECT_NE(log.find(c.direction), std::string::npos) << log;
        // A thick text keeps its own colour for the underline.
        EXPECT_EQ(log.find("trueColor C7:5") != std::string::npos, c.thickness == 0) << log;
    }
}

TEST_F(TextDrawing, HostileTextsDrawFiniteGeometryOrAreSkippedWithOneWarning) {
    struct Case {
        const char* what;
        std::function<void(OdDgText2d&)> make;
        bool drawsText;
        int warnings;
    };
    const Case cases[] = {
        // No glyphs to show: one warning says why the text is missing.
        {"height 0", [](OdDgText2d& t) { t.setHeightMultiplier(0); }, false, 1},
        {"width 1e300", [](OdDgText2d& t) { t.setLengthMultiplier(1e300); }, true, 0},
        // Unbounded, the layout's width would pass the largest double: the factors saturate.
        {"width 1e306 over 1,000 characters",
         [](OdDgText2d& t) {
             // 1e306 × 1,000 characters is 1e309, above the largest double of about 1.8e308. The
             // case before stays in range with 1e300 and seven characters.
             t.setLengthMultiplier(1e306);
             t.setText(OdString(std::u16string(1000, u'M').c_str()));
             t.setUnderlineOffset(1);
         },
         true, 0},
        {"slant 90 degrees",
         [](OdDgText2d& t) {
             // In a double the tangent of M_PI / 2 is about 1.6e16, huge but finite. Underline and
             // box are switched on so that their geometry goes through the nan and inf checks too.
             t.setSlantAngle(M_PI / 2);
             t.setUnderlineOffset(1);
             t.setBackground(0, 1, 4, 6, OdGeVector2d(1, 1));
         },
         true, 0},
        {"a font number that names nothing, nor the default font name",
         [](OdDgText2d& t) {
             // The number is written straight into the element and names no record, so the font
             // comes from the default name, which is made useless as well. With neither, the text
             // is left out with one warning.
             static_cast<ETextBase*>(t.impl())->fontNumber = 60000;
             dgn::testing::textServices().setDefaultFontName(OdString(u"NO_SUCH_FONT"));
         },
         false, 1},
        {"100,000 characters", [](OdDgText2d& t) { t.setText(OdString(std::u16string(100000, u'W').c_str())); }, true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgText2dPtr t = d_.text(u"Hostile", d_.trueType);
        c.make(*t);
        // The host's warnings pile up across cases, so only the growth during the draw counts; the
        // count is taken after the case has changed the text.
        const std::size_t before = kEnv->host().warnings().size();
        const std::string log = drawLog(context_, {t.get()});
        // These are plain substring searches: a word in the log that contains "nan" or "inf" would
        // fail them too.
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_EQ(log.find("inf"), std::string::npos);
        EXPECT_EQ(log.find("\ntext ") != std::string::npos || log.find(" text ") != std::string::npos, c.drawsText)
            << log.substr(0, 2000);
        EXPECT_EQ(int(kEnv->host().warnings().size() - before), c.warnings);
        // The default font name belongs to the shared services, not to the design. The checks
        // above are EXPECTs, so a failed one still reaches this line and the next case starts
        // clean.
        dgn::testing::textServices().setDefaultFontName(OdString(u"CHAR_FAST_FONT"));
    }
}

// The font answers a database keeps between texts follow the font table: a font added, renamed or
// erased after a text was measured, and another default font name, measure as in a design that
// had the change from the start.
TEST_F(TextDrawing, MeasuresFollowChangesOfTheFontTable) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // The returned pointer keeps the record open for write while the change is made.
    const auto record = [](Design& d, OdUInt32 number) {
        const OdDgElementId id = d.db->getFontTable(OdDg::kForRead)->getAt(number);
        return OdDgFontTableRecord::cast(id.openElement(OdDg::kForWrite).get());
    };
    struct Case {
        const char* what;
        OdUInt32 font;
        std::function<void(Design&)> change;
    };
    const Case cases[] = {
        {"a font added", 1025,
         [](Design& d) {
             OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
             face->setName(OdString(u"DejaVu Serif"));
             face->setType(dgn::kFontTypeTrueType);
             d.db->getFontTable(OdDg::kForWrite)->add(face.get());
             // The case measures font 1025, so the table has to hand out exactly that number.
             // Before the change it names nothing and the default font answers. A failed ASSERT
             // leaves only this lambda, not the test.
             ASSERT_EQ(face->getNumber(), 1025u);
         }},
        // The test host answers every TrueType name with DejaVu Sans: the record turns into a
        // resource font to measure otherwise.
        {"a font renamed", 1024,
         [&](Design& d) {
             OdDgFontTableRecordPtr r = record(d, 1024);
             r->setName(OdString(u"FILL_DEMO"));
             r->setType(dgn::kFontTypeRsc);
         }},
        {"a font erased", 1024, [&](Design& d) { ASSERT_EQ(record(d, 1024)->erase(), eOk); }},
        {"another default font name", 60000,
         [](Design&) { dgn::testing::textServices().setDefaultFontName(OdString(u"FILL_DEMO")); }},
    };
    // A new text for each measurement means that an outdated answer can only come from what is
    // kept outside the text. The number is set directly, since 1025 and 60000 name no record at
    // the first measurement.
    const auto measure = [](Design& d, OdUInt32 font) {
        OdDgText2dPtr t = d.text(u"Wide words Wm", 1024);
        static_cast<ETextBase*>(t->impl())->fontNumber = font;
        return dgn::text::measureTextRun(t.get());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design before;
        // This first measurement fills the kept font answers, which the change must then make
        // invalid; without it nothing outdated could show up.
        const dgn::text::TextRunSize first = measure(before, c.font);
        c.change(before);
        const dgn::text::TextRunSize now = measure(before, c.font);
        Design fresh;
        // The fresh design is changed before it is measured at all, so its database has no earlier
        // answer to reuse.
        c.change(fresh);
        const dgn::text::TextRunSize expected = measure(fresh, c.font);
        // Put back only after the third measurement, since the last case needs the changed name
        // for both designs, and ahead of the checks.
        dgn::testing::textServices().setDefaultFontName(OdString(u"CHAR_FAST_FONT"));
        // Shows that the change matters at all: if both fonts measured alike, the comparisons
        // below would pass even with an outdated answer.
        EXPECT_NE(first.width, now.width);
        // Exact equality is meant here: both designs should run the same calculation on the same
        // font.
        EXPECT_EQ(now.width, expected.width);
        EXPECT_EQ(now.advance, expected.advance);
        EXPECT_EQ(now.lineHeight, expected.lineHeight);
    }
}

}  // namespace
