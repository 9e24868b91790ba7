// Dimension text: the factory's eighteen rows, measured widths against DejaVu's advances read by
// fontTools, part layouts (fixed texts, signs, stacked boxes), the drawn strings, symbols,
// decorations, fractions and frames as recorder goldens, the text style table left alone, and
// hostile sizes and lengths.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"
#include "draw/context.h"
#include "elements/element_iterator.h"
#include "linkages/linkage_classes.h"
#include "text/text_testing.h"

namespace {

// Taking the address at namespace scope calls textEnvironment() during static initialisation,
// before the tests use the pointer. The host behind it is shared by the tests and keeps its
// warnings between them, so a test that counts warnings depends on a clear beforehand.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimtext::chooseTextKind;
using dgn::dimtext::chooseTextRow;

// A design with one size-arrow dimension whose text is DejaVu Sans, 2 high and 1.6 wide.
struct Design : dgn::testing::TextDesign {
    // Held for the life of the design, so the helpers below change the very dimension that the
    // tests hand to the code under test.
    OdDgDimSizeArrowPtr dim;
    // The 1.6 by 2 text size gives a width factor of 0.8, the factor the measuring test expects
    // for a part built by part().
    Design() {
        dim = OdDgDimSizeArrow::createObject();
        model->addElement(dim.get());
        OdDgDimTextSymbology s;
        s.height = 2.0;
        s.width = 1.6;
        s.fontNumber = trueType;
        dim->setTextSymbology(s);
    }
    // The text size matters as much as the values. In the factory cases a height of 0 or NaN makes
    // the dimension count as having no tolerance (row 14), while a usable height with two zero
    // values reaches row 18.
    void tolerance(double width, double height, double upper, double lower, bool stackEqual) {
        OdDgDimOptionTolerancePtr t = OdDgDimOptionTolerance::createObject();
        t->setTextWidth(width);
        t->setTextHeight(height);
        t->setUpperValue(upper);
        t->setLowerValue(lower);
        t->setStackEqual(stackEqual);
        dim->setOption(t.get());
    }
    // The temporary smart pointer lives until the end of the full expression, so the option is
    // still alive while setOption runs.
    void secondaryUnits() { dim->setOption(OdDgDimOptionSecondaryUnits::create().get()); }
    // Reads the format first and writes it back whole, so the other settings of the value format
    // stay as they were.
    void angleMeasure(bool on) {
        OdDgDimValueFormat f;
        dim->getValueFormat(f);
        f.setAngleMeasure(on);
        dim->setValueFormat(f);
    }
    // Text items for item number `key`, and a segment linkage with a text rotation when asked.
    void linkages(int itemKey, bool withRotation = false, double rotation = 0.0) {
        // The list is built afresh on each call. With a negative itemKey and no rotation it stays
        // empty, which is how the rotation test gets a dimension whose linkages hold no rotation.
        OdDgAttributeLinkagePtrArray list;
        if (withRotation) {
            OdDgDimensionSegmentLinkagePtr s = OdDgDimensionSegmentLinkage::createObject();
            s->setSegmentValueA(rotation);
            list.push_back(OdDgAttributeLinkagePtr(s.get()));
        }
        // Key 0 serves segment numbers 0 and 1 alike: the factory cases find its items for both,
        // but not for segment 2. Negative keys stop here, so the cast to an unsigned 16-bit number
        // never sees one.
        if (itemKey >= 0) {
            OdDgDimensionTextItemLinkagePtr t = OdDgDimensionTextItemLinkage::createObject();
            t->setTextItemNumber(static_cast<OdUInt16>(itemKey));
            dgn::writeTextItemAttributes(*t, CDGAttribText());
            list.push_back(OdDgAttributeLinkagePtr(t.get()));
        }
        dim->dimension()->setLinkagesById(dgn::linkageids::kDimension, list);
        dim->dimension()->translateLinkageIds();
    }
    // A text part of the dimension's text settings.
    OdDgDimTextPart part(const char16_t* pattern) const {
        // Returned by value, so a test can change its copy freely. Accuracy 130 means two decimals
        // (1.994 becomes 1.99 in the rounding test), units mode 0 writes the number without a unit
        // label, and a `*` in the pattern is where the value goes.
        OdDgDimTextPart p;
        p.fontNumber = trueType;
        p.textHeight = 2.0;
        p.textWidth = 1.6;
        p.pattern = OdString(pattern);
        p.accuracy = 130;
        p.leadingZero = true;
        p.unitsMode = 0;
        p.stackScale = 0.5;
        return p;
    }
};

// A text object over one part: what the one-unit classes do, for the frame and rotation.
class PartText : public OdDgDimTextDraw {
public:
    // Set by the test before layoutText. Layout leaves its strings and boxes in this same object,
    // and drawText and getExtents read them from there, so both need a layout first.
    OdDgDimTextPart part;
    // Takes the rotation from the segment linkage and clears the arc flag. A test that wants its
    // own arc or rotation must therefore set it after this call, as the frames test does.
    void buildText(const OdDgDimension* d, const EDimension*) override {
        dgn::dimtext::readSegmentTextRotation(*this, d);
        setTextArc(false);
    }
    // Only the dimension, the draw context and the value reach the part; the segment number and
    // the last argument have no effect here.
    bool layoutText(const OdDgDimension* d, const EDimension*, OdGiWorldDraw* w, double value, OdUInt32,
                    double) override {
        part.layout(d, w, value, false);
        return true;
    }
    // The order matters: the symbology has to be in force before the part and its frame are drawn,
    // and is put back last. The frame's up direction is normal x direction, so a normal along Z
    // and a direction along X give Y.
    bool drawText(const OdDgDimension* d, OdGiWorldDraw* w, const OdGePoint3d& origin, const OdGeVector3d& direction,
                  const OdGeVector3d& normal) override {
        applyTextSymbology(d, w, origin);
        part.draw(d, w, origin, direction, normal);
        drawTextFrame(d, w, origin, direction, normal.crossProduct(direction));
        restoreSymbology(w);
        return true;
    }
    // Overwrites the caller's box and returns a reference to that same box, not to anything held
    // by this object.
    OdGeExtents3d& getExtents(OdGeExtents3d& e, OdUInt32, OdUInt32) const override { return e = part.getExtents(); }
    OdUInt32 getTextKind() const override { return kDimTextSimpleOneUnit; }
};

// GoogleTest makes a new fixture object for each test, so options, flags and linkages set on d_ in
// one test do not reach the next. The host's warnings do carry over, which is why SetUp clears
// them.
class DimText : public ::testing::Test {
protected:
    // The context needs its database before anything is drawn through it.
    void SetUp() override {
        context_.setDatabase(d_.db.get());
        kEnv->host().clearWarnings();
    }
    // Detaches the database while the design that owns it still exists.
    void TearDown() override { context_.setDatabase(nullptr); }

    // What `fn` draws through the recorder, as its log.
    std::string drawn(const std::function<void(OdGiWorldDraw*)>& fn) {
        // A new recorder for each call keeps one drawing's log free of the previous one. Only the
        // context is shared. `fn` runs inside recorder.draw, so it may capture the caller's locals
        // by reference.
        cadkit::record::GiRecorder recorder(&context_);
        cadkit::testing::FnDrawable drawable(fn);
        recorder.draw(&drawable);
        return recorder.log().toText();
    }
    std::string drawnPart(const OdDgDimTextPart& p, double value) {
        // Layout writes into the part, so it works on a copy and the caller's part keeps its
        // inputs. Layout and draw run in the same callback because draw uses the strings and boxes
        // that layout has just made.
        OdDgDimTextPart laid = p;
        return drawn([&](OdGiWorldDraw* w) {
            laid.layout(d_.dim.get(), w, value, false);
            laid.draw(d_.dim.get(), w, OdGePoint3d(10, 5, 0), OdGeVector3d::kXAxis, OdGeVector3d::kZAxis);
        });
    }
    std::vector<std::string> warnings() const { return kEnv->host().warningTexts(); }

    // Declared before context_, so it is destroyed after it and the database outlives the context.
    Design d_;
    // OdStaticRxObject lets a reference-counted class live as a plain member; its lifetime is the
    // fixture's, not that of its count.
    OdStaticRxObject<OdGiContextForDgDatabase> context_;
};

// ---- the factory ----

TEST_F(DimText, FactoryPicksEachOfItsEighteenRows) {
    // Row and kind are checked separately because several rows give the same kind: 3, 14 and 18
    // are all kDimTextSimpleOneUnit, so the kind alone would not show which rule applied.
    struct Case {
        const char* what;
        std::function<void(Design&)> setUp;
        bool angular, labelLine, note;
        OdUInt32 segment;
        int row;
        OdUInt32 kind;
    };
    // The values 0.1 and 0.2 differ, so the tolerance is stacked although stackEqual is false.
    // With equal values, as in the next lambda, it takes stackEqual to get a stack (row 16 instead
    // of 17).
    const auto stacked = [](Design& d) { d.tolerance(0.5, 0.5, 0.1, 0.2, false); };
    const auto equal = [](Design& d) { d.tolerance(0.5, 0.5, 0.1, 0.1, false); };
    const auto neither = [](Design& d) { d.tolerance(0.5, 0.5, 0.0, 0.0, false); };
    // Both halves are needed for the dual-unit rows. The secondary units option without flag bit 6
    // is one of the cases below and falls through to row 14.
    const auto dual = [](Design& d) {
        d.secondaryUnits();
        d.dim->setFlagBit6(true);
    };
    // An angle needs this format setting as well as the `angular` argument. With the argument
    // alone the dimension is an arc length and takes the linear rows, as the row 16 case shows.
    const auto angle = [](Design& d) { d.angleMeasure(true); };
    // Flag bit 7 turns tolerances on for angles only: without it an angle with a usable tolerance
    // drops to row 7, while a linear dimension still reaches row 16. Flag bit 8 asks for limits,
    // which gives row 15, row 10 with dual units, and the plain row 7 for an angle.
    const Case cases[] = {
        {"note without text items", [](Design&) {}, false, false, true, 1, 1, kDimTextNote},
        {"label line angle", stacked, true, true, false, 1, 2, kDimTextLabelLineAngular},
        {"label line length, tolerances ignored", stacked, false, true, false, 1, 3, kDimTextSimpleOneUnit},
        {"angular with text items",
         [&](Design& d) {
             angle(d);
             d.linkages(0);
         },
         true, false, false, 1, 4, kDimTextMultilineAngular},
        {"angular stacked tolerance",
         [&](Design& d) {
             angle(d);
             stacked(d);
             d.dim->setFlagBit7(true);
         },
         true, false, false, 1, 5, kDimTextAngularStackTolerance},
        {"angular equal tolerance",
         [&](Design& d) {
             angle(d);
             equal(d);
             d.dim->setFlagBit7(true);
         },
         true, false, false, 1, 6, kDimTextAngularEqualTolerance},
        {"angular, usable tolerance but the tolerance flag clear",
         [&](Design& d) {
             angle(d);
             stacked(d);
         },
         true, false, false, 1, 7, kDimTextSimpleAngular},
        {"angular limit",
         [&](Design& d) {
             angle(d);
             stacked(d);
             d.dim->setFlagBit7(true);
             d.dim->setFlagBit8(true);
         },
         true, false, false, 1, 7, kDimTextSimpleAngular},
        {"note with text items", [](Design& d) { d.linkages(0); }, false, false, true, 1, 8, kDimTextMultilineLinear},
        {"segment number 0 is index 0", [](Design& d) { d.linkages(0); }, false, false, false, 0, 8,
         kDimTextMultilineLinear},
        {"segment 2 has no items of group 0", [](Design& d) { d.linkages(0); }, false, false, false, 2, 14,
         kDimTextSimpleOneUnit},
        {"dual units without tolerance", dual, false, false, false, 1, 9, kDimTextSimpleDoubleUnit},
        {"dual units limit",
         [&](Design& d) {
             dual(d);
             stacked(d);
             d.dim->setFlagBit8(true);
         },
         false, false, false, 1, 10, kDimTextLimitToleranceDoubleUnit},
        {"dual units stacked",
         [&](Design& d) {
             dual(d);
             stacked(d);
         },
         false, false, false, 1, 11, kDimTextStackToleranceDoubleUnit},
        {"dual units equal",
         [&](Design& d) {
             dual(d);
             equal(d);
         },
         false, false, false, 1, 12, kDimTextEqualToleranceDoubleUnit},
        {"dual units, zero tolerances",
         [&](Design& d) {
             dual(d);
             neither(d);
         },
         false, false, false, 1, 13, kDimTextSimpleDoubleUnit},
        {"secondary units without the dual flag", [&](Design& d) { d.secondaryUnits(); }, false, false, false, 1, 14,
         kDimTextSimpleOneUnit},
        {"no tolerance", [](Design&) {}, false, false, false, 1, 14, kDimTextSimpleOneUnit},
        {"tolerance text height 0", [](Design& d) { d.tolerance(0.5, 0.0, 0.1, 0.2, false); }, false, false, false, 1,
         14, kDimTextSimpleOneUnit},
        {"arc length (no angle) is linear", [&](Design& d) { stacked(d); }, true, false, false, 1, 16,
         kDimTextStackToleranceOneUnit},
        {"limit",
         [&](Design& d) {
             stacked(d);
             d.dim->setFlagBit8(true);
         },
         false, false, false, 1, 15, kDimTextLimitToleranceOneUnit},
        {"stacked, tolerance flag clear", stacked, false, false, false, 1, 16, kDimTextStackToleranceOneUnit},
        {"stack-when-equal with equal values", [](Design& d) { d.tolerance(0.5, 0.5, 0.1, 0.1, true); }, false, false,
         false, 1, 16, kDimTextStackToleranceOneUnit},
        {"equal", equal, false, false, false, 1, 17, kDimTextEqualToleranceOneUnit},
        {"zero tolerances", neither, false, false, false, 1, 18, kDimTextSimpleOneUnit},
        {"NaN tolerance height", [](Design& d) { d.tolerance(0.5, std::nan(""), 0.1, 0.2, false); }, false, false,
         false, 1, 14, kDimTextSimpleOneUnit},
    };
    // Counts the rows the table expects. Since each case must also match what the factory picks,
    // 18 distinct keys mean that each row was reached; deleting the last case of a row makes the
    // size check fail.
    std::map<int, int> rows;
    for (const Case& c : cases) {
        // A new design for each case, because the options and flags set by one case would
        // otherwise stay on the dimension and change the row of the next.
        Design d;
        c.setUp(d);
        const EDimension* impl = d.dim->dimension();
        EXPECT_EQ(chooseTextRow(d.dim.get(), impl, c.segment, c.angular, c.labelLine, c.note), c.row) << c.what;
        EXPECT_EQ(chooseTextKind(d.dim.get(), impl, c.segment, c.angular, c.labelLine, c.note), c.kind) << c.what;
        ++rows[c.row];
    }
    EXPECT_EQ(rows.size(), 18u) << "every row is picked by some case";
    // The angle, label-line and note classes are built: each is made for its kind.
    for (OdUInt32 kind : {kDimTextSimpleAngular, kDimTextAngularEqualTolerance, kDimTextAngularStackTolerance,
                          kDimTextLabelLineAngular, kDimTextNote}) {
        OdString reason;
        // The function returns a raw pointer that the caller owns, hence the unique_ptr. The
        // ASSERT below ends the test before a null result could be dereferenced.
        std::unique_ptr<OdDgDimTextDraw> made(dgn::dimtext::newTextDrawOfKind(kind, reason));
        ASSERT_TRUE(made) << kind;
        EXPECT_EQ(made->getTextKind(), kind);
    }
    // Without a dimension the choice is "none", which callers can tell apart from the real kinds.
    EXPECT_EQ(chooseTextKind(nullptr, nullptr, 1, false, false, false), kDimTextNone);
}

TEST_F(DimText, FactoryGivesNothingWithOneWarningForAClassNotBuilt) {
    // Of the fifteen classes only those whose case the factory has are made; a dimension needing
    // another gets no text object and one warning that names the class.
    OdDgDimTextDrawCreator creator;
    // Starts out holding an object, so finding it null afterwards shows that the creator emptied
    // it and did not merely leave it alone.
    OdDgDimTextDrawPtr text = std::make_shared<PartText>();
    d_.angleMeasure(true);
    d_.linkages(0);  // text items: the multiline angle
    creator.createTextDraw(text, d_.dim.get(), d_.dim->dimension(), 1, true, false, false);
    OdString reason;
    // Asks directly whether the class exists, so the test holds whether or not it is built. The
    // call comes after createTextDraw but before the warnings are counted, so a count of one also
    // shows that this function reports through `reason` and adds no warning of its own.
    std::unique_ptr<OdDgDimTextDraw> made(dgn::dimtext::newTextDrawOfKind(kDimTextMultilineAngular, reason));
    if (made) {
        EXPECT_TRUE(text);
    } else {
        EXPECT_FALSE(text);
        ASSERT_EQ(warnings().size(), 1u);
        EXPECT_NE(warnings()[0].find("OdDgDimMultilineAngularImpl"), std::string::npos) << warnings()[0];
    }
    // A number with no class behind it gives null, and the reason names the number so that the
    // message can be traced to it.
    EXPECT_FALSE(dgn::dimtext::newTextDrawOfKind(13, reason));
    EXPECT_NE(reason.toUtf8().find("13"), std::string::npos);
}

// ---- measuring ----

// DejaVu Sans's advance widths (hmtx), character map and capital height (the top of "H").
struct DejaVuMetrics {
    // Code point to glyph name, and below it glyph name to advance in font units. A character's
    // advance takes both lookups.
    std::map<char32_t, std::string> names;
    std::map<std::string, double> advances;
    // Stays 0 when the font could not be read; the measuring test asserts on that before it
    // divides by it.
    double capHeight = 0;
};

// Lets fontTools' ttx dump three font tables as XML and picks the numbers out with regular
// expressions, so the expected widths do not come from the code under test. On failure it returns
// empty metrics and leaves it to the caller to notice.
DejaVuMetrics readDejaVu() {
    DejaVuMetrics m;
    const std::string cmd =
        "ttx -q -t cmap -t hmtx -t glyf -o - /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 2>/dev/null";
    // A stream from popen must be closed with pclose, which also waits for the child process.
    // popen can succeed even where ttx is missing: the shell starts, nothing arrives on the pipe,
    // and the metrics stay empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return m;
    std::string xml;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) xml.append(buffer, n);
    const std::regex map("<map code=\"0x([0-9a-fA-F]+)\" name=\"([^\"]+)\"");
    // A code point can turn up in more than one character map subtable. emplace keeps the first
    // name found and ignores later ones.
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), map); it != std::sregex_iterator(); ++it)
        m.names.emplace(static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)), (*it)[2]);
    const std::regex mtx("<mtx name=\"([^\"]+)\" width=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), mtx); it != std::sregex_iterator(); ++it)
        m.advances[(*it)[1]] = std::stod((*it)[2]);
    // The match holds iterators into `xml`, so that string has to stay alive and unchanged until
    // the capture has been read.
    std::smatch h;
    if (std::regex_search(xml, h,
                          std::regex("<TTGlyph name=\"H\" xMin=\"-?\\d+\" yMin=\"-?\\d+\" xMax=\"-?\\d+\" "
                                     "yMax=\"(-?\\d+)\"")))
        m.capHeight = std::stod(h[1]);
    return m;
}

TEST_F(DimText, MeasuredWidthsAreDejaVuAdvances) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const DejaVuMetrics m = readDejaVu();
    // These two checks come first because a zero capital height would divide by zero below, and
    // empty maps would make at() throw.
    ASSERT_GT(m.capHeight, 0);
    ASSERT_FALSE(m.advances.empty());
    // Text height means the height of a capital, so font units are scaled by height / capHeight
    // and then by the width factor. For instance, 1500 units at a capital height of 1500, height 2
    // and factor 0.8 give 1.6. It is a plain sum of advances, with no kerning.
    const auto expected = [&](const std::u32string& s, double height, double widthFactor) {
        double units = 0;
        // at() throws for a character the font lacks, so a missing glyph fails the test instead of
        // counting as width 0.
        for (char32_t c : s) units += m.advances.at(m.names.at(c));
        return units * height / m.capHeight * widthFactor;
    };
    struct Case {
        const char16_t* text;
        std::u32string chars;  // as the kit reads the text
        double height, widthFactor;
    };
    // The last two texts use the percent codes: `%%c` is read as U+2300 and `%%d` as the degree
    // sign, so "%%c12" is measured as three characters, not five.
    const Case cases[] = {
        {u"Hello 12.5", U"Hello 12.5", 2.0, 0.8},
        {u"W-\u00c4 mm", U"W-\u00c4 mm", 3.25, 1.0},
        {u"%%c12", U"\u230012", 1.0, 1.25},
        {u"10%%d", U"10\u00b0", 0.5, 0.75},
    };
    for (const Case& c : cases) {
        // Measuring needs a live draw context, so the checks run inside the callback and the log
        // is thrown away. An ASSERT in here leaves only the lambda, and the remaining cases still
        // run.
        drawn([&](OdGiWorldDraw* w) {
            OdDgDimTextMeasurer measurer(w, d_.db.get(), nullptr, d_.trueType, c.widthFactor);
            ASSERT_TRUE(measurer.isReady());
            OdGeExtents3d box;
            ASSERT_TRUE(measurer.measure(c.height, OdString(c.text), false, box, 0.0, false));
            EXPECT_NEAR(box.maxPoint().x, expected(c.chars, c.height, c.widthFactor), 1e-9)
                << OdString(c.text).toUtf8();
            // The last argument is the character width used when real measuring is impossible.
            // With 99 a silent fallback could not pass: the ten characters of "Hello 12.5" would
            // come out as 990.
            EXPECT_NEAR(measurer.width(c.height, OdString(c.text), false, false, 99.0),
                        expected(c.chars, c.height, c.widthFactor), 1e-9);
        });
    }
    // A fixed text through the part's layout: its box is the measured width by the text height.
    OdDgDimTextPart p = d_.part(u"Hello 12.5");
    p.textWidth = 1.6;  // width factor 0.8
    // Value 0.0 plays no part, since the pattern has no `*` and the text is therefore fixed.
    drawn([&](OdGiWorldDraw* w) { p.layout(d_.dim.get(), w, 0.0, false); });
    EXPECT_NEAR(p.mainBox.maxPoint().x, expected(U"Hello 12.5", 2.0, 0.8), 1e-9);
    EXPECT_EQ(p.mainBox.maxPoint().y, 2.0);
    EXPECT_EQ(p.mainBox.minPoint().x, 0.0);
}

TEST_F(DimText, MeasurerWithoutDrawContextOrDatabaseFallsBackToCharacterWidths) {
    // The database is given and only the draw context is null. That is enough for measure() to
    // refuse, while width() still answers.
    OdDgDimTextMeasurer none(nullptr, d_.db.get(), nullptr, d_.trueType, 1.0);
    OdGeExtents3d box;
    EXPECT_FALSE(none.measure(1.0, OdString(u"abc"), false, box, 0, false));
    // Three characters at 0.7 each, the fallback width passed in; the text height does not enter
    // into it.
    EXPECT_EQ(none.width(1.0, OdString(u"abc"), false, false, 0.7), 3 * 0.7);
    // The layout's fallback: characters times the character width.
    OdDgDimTextPart p = d_.part(u"abcd");
    // Four characters at the part's text width of 1.6 give 6.4. The layout tests further down rely
    // on this fallback: with a null draw context their boxes depend on character counts and not on
    // an installed font.
    p.layout(d_.dim.get(), nullptr, 0.0, false);
    EXPECT_DOUBLE_EQ(p.mainBox.maxPoint().x, 4 * 1.6);
}

TEST_F(DimText, FontRecordsAreNamesNeverPaths) {
    // A font record that carries a path is looked up by its last part only.
    OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
    face->setName(OdString(u"/etc/fonts/../../tmp/DejaVu Sans"));
    face->setType(dgn::kFontTypeTrueType);
    d_.db->getFontTable(OdDg::kForWrite)->add(face.get());
    OdGiTextStyle style;
    // The record's type decides which field of the style is filled. A TrueType record gives a
    // typeface and leaves the file name empty; the shape font below gives a file name.
    dgn::dimtext::setKitFont(style, face.get(), false, false);
    EXPECT_EQ(style.typeface().toUtf8(), "DejaVu Sans");
    EXPECT_TRUE(style.fileName().isEmpty());
    OdDgFontTableRecordPtr shape = OdDgFontTableRecord::createObject();
    // Backslashes separate the parts of a path as slashes do, and the extension stays on the name.
    shape->setName(OdString(u"C:\\fonts\\simplex.shx"));
    shape->setType(dgn::kFontTypeShx);
    dgn::dimtext::setKitFont(style, shape.get(), false, false);
    EXPECT_EQ(style.fileName().toUtf8(), "simplex.shx");
    // An unknown number falls back to the host's default font name.
    EXPECT_TRUE(dgn::dimtext::findDimensionFont(d_.db.get(), 60000));
}

// ---- rounding and counting ----

TEST(DimTextRounding, RoundAndTruncateByAccuracy) {
    struct Case {
        double value;
        OdInt32 accuracy;
        double rounded, truncated;
    };
    // Truncation works on the rounded value: 3.96 at one decimal (129) rounds to 4.0 and truncates
    // to 4, while 3.94 gives 3.9 and 3. Accuracy 1 means halves, so 7.75 is 15.5 halves, rounds to
    // 16 and becomes 8. Ties go away from zero (-2.5 gives -3), and accuracy 7 leaves the value
    // unrounded.
    const Case cases[] = {
        {2.5, 0, 3, 3},           {-2.5, 0, -3, -3},         {0.3, 2, 0.25, 0},
        {3.96, 129, 4, 4},        {3.94, 129, 3.9, 3},       {-3.96, 129, -4, -4},
        {1.999, 130, 2, 2},       {1.994, 130, 1.99, 1},     {0.9921875, 32, 0.984375 + 1.0 / 64, 1},
        {12.34, 7, 12.34, 12},    {7.75, 1, 8, 8},           {7.74, 1, 7.5, 7},
        {0.999999995, 128, 1, 1}, {2.0000000049, 128, 2, 2}, {5.5, 64, 5.5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(dgn::dimtext::roundToAccuracy(c.value, c.accuracy), c.rounded, 1e-12)
            << c.value << " " << c.accuracy;
        // Compared exactly, because a truncated value is a whole number; the rounded one above may
        // carry a floating-point residue.
        EXPECT_EQ(dgn::dimtext::truncateForAccuracy(c.value, c.accuracy), c.truncated) << c.value << " " << c.accuracy;
    }
    // A percent code counts as the single character it draws: "%%c12%%p" is one + two + one = 4,
    // and "%%%" is 1. A lone percent sign counts as itself, so "50%" is 3.
    for (auto [s, n] : {std::pair{u"12%%d", 3}, {u"%%c12%%p", 4}, {u"%%%", 1}, {u"", 0}, {u"50%", 3}})
        EXPECT_EQ(dgn::dimtext::countTextChars(OdString(s)), n) << OdString(s).toUtf8();
    // Magnitudes up to and including 1e-10 are replaced by 1, and so is NaN. The next check sits
    // just outside that range and comes back unchanged, sign included.
    for (double d : {0.0, 1e-11, -1e-10, std::nan("")}) EXPECT_EQ(dgn::dimtext::safeDivisor(d), 1.0);
    EXPECT_EQ(dgn::dimtext::safeDivisor(-2e-10), -2e-10);
}

// ---- part layout ----

TEST_F(DimText, FixedTextLosesTheOptionsPrefixAndSuffixCharacters) {
    // With no `*` in the pattern the text is fixed, and the value 1.0 passed to layout does not
    // appear in it.
    OdDgDimTextPart p = d_.part(u"ABC");
    p.prefix = OdString(u"<");
    p.suffix = OdString(u"]>");
    p.layout(d_.dim.get(), nullptr, 1.0, false);
    EXPECT_EQ(p.mainString.toUtf8(), "<ABC]>");
    OdSmartPtr<OdDgDimOptionPrefixSuffix> ps = OdDgDimOptionPrefixSuffix::createObject();
    ps->setMainPrefix(u'<');
    ps->setMainSuffix(u']');
    d_.dim->setOption(ps.get());
    // The same part is laid out again, now with the option present: the string is rebuilt, not
    // appended to. The option's `<` takes the whole prefix away, and its `]` takes only the first
    // character of "]>", leaving "ABC>".
    p.layout(d_.dim.get(), nullptr, 1.0, false);
    EXPECT_EQ(p.mainString.toUtf8(), "ABC>");
}

TEST_F(DimText, SignOfAZeroValueAndPrefixAroundTheValue) {
    struct Case {
        double value;
        bool showSign;
        OdInt32 sign;
        const char* text;
    };
    // A zero has no sign of its own, so `sign` decides and -1 gives "-0.00"; 1e-11 is written as
    // zero too. For -2.5 the value's own minus wins over a `sign` of 1. With showSign off a
    // positive value has no sign.
    const Case cases[] = {{0.0, true, -1, "<-0.00>"}, {0.0, true, 1, "<+0.00>"},  {1e-11, true, 1, "<+0.00>"},
                          {2.5, true, 1, "<+2.50>"},  {-2.5, true, 1, "<-2.50>"}, {2.5, false, 1, "<2.50>"}};
    for (const Case& c : cases) {
        OdDgDimTextPart p = d_.part(u"<*>");
        p.trailingZeros = true;
        p.showSign = c.showSign;
        p.sign = c.sign;
        p.layout(d_.dim.get(), nullptr, c.value, false);
        EXPECT_EQ(p.mainString.toUtf8(), c.text) << c.value;
    }
}

TEST_F(DimText, UnitsModesSplitMasterAndSubUnits) {
    OdDgDimTextPart p = d_.part(u"*");
    p.masterUnit.label = OdString(u"m");
    // The numerator is the number of sub-units in one master unit, so 2.34 m is 2 m and 0.34 x 100
    // = 34 cm.
    p.subUnit.numerator = 100;  // centimetres
    p.subUnit.label = OdString(u"cm");
    p.accuracy = 0;
    struct Case {
        OdInt32 mode;
        double value;
        const char* text;
    };
    // Modes 0 and 2 write master units only, without and with the label, and accuracy 0 rounds 2.6
    // to 3. Modes 3 and 7 split the value and differ in the separator. Modes 9 and 11 write the
    // whole value in sub-units: 2.34 x 100 = 234.
    const Case cases[] = {{0, 2.6, "3"},        {2, 2.6, "3m"},   {3, 2.34, "2m 34cm"},
                          {7, 2.34, "2m-34cm"}, {9, 2.34, "234"}, {11, 2.34, "234cm"}};
    for (const Case& c : cases) {
        p.unitsMode = c.mode;
        p.layout(d_.dim.get(), nullptr, c.value, false);
        EXPECT_EQ(p.mainString.toUtf8(), c.text) << c.mode;
    }
    // The same definition for both units: mode 3 writes as mode 2; so does a scientific code.
    OdDgDimTextPart same = d_.part(u"*");
    same.masterUnit.label = OdString(u"m");
    same.subUnit.label = OdString(u"cm");
    same.unitsMode = 3;
    same.accuracy = 0;
    same.layout(d_.dim.get(), nullptr, 2.0, false);
    EXPECT_EQ(same.mainString.toUtf8(), "2m");
    // A unit denominator of 0 counts as 1.
    same.masterUnit.denominator = 0;
    // Mode 0 drops the label, so the result shows just the value: 7 comes through unchanged
    // despite the zero denominator.
    same.unitsMode = 0;
    same.layout(d_.dim.get(), nullptr, 7.0, false);
    EXPECT_EQ(same.mainString.toUtf8(), "7");
}

// The expected boxes are worked out here from the sizes alone and compared with those that layout
// leaves in the part. Each of the three strings is one character long, so its width is one
// character width, scaled for the stack.
TEST_F(DimText, StackedBoxesByStackTypeAndAlignment) {
    // 3 1/4 at quarters as a stack, character widths as the measure (no draw context).
    struct Box {
        double x0, y0, x1, y1;
    };
    struct Case {
        OdInt32 type, alignment;
        double scale;
        Box main, numerator, denominator, bar;  // the bar as (start x, start y, end x, end y)
    };
    const double cw = 1.6, h = 2.0, W = cw;  // "3"
    const auto make = [&](OdInt32 type, OdInt32 alignment, double s) {
        const double J = s * cw, K = s * cw;  // "1", "4"
        Case c{type, alignment, s, {}, {}, {}, {}};
        // Diagonal stack. With s = 0.5, R is 1 and S is 0.25: the main box spans y 0.25 to 2.25,
        // the numerator x 1.6 to 2.4 and y 0.95 to 1.95, and the denominator starts where the
        // numerator ends, at x 2.4 and y 0. The bar slants from (2.0, 0.5) to (2.8, 1.5).
        if (type == 2) {
            const double R = h * s, S = R * 0.25;
            c.main = {0, S, W, S + h};
            c.numerator = {W, R * 0.95, W + J, R * 1.95};
            c.denominator = {W + J, 0, W + J + K, R};
            c.bar = {W + J - cw * s * 0.5, R * 0.5, W + J + cw * s * 0.5, R * 1.5};
        } else if (type == 1) {
            const double S = h * s;
            // V is how much the stack (two lines and a gap of a third of a line) is taller than
            // the main text. At scale 0.5 it is 2.3333333 - 2 = 0.3333333; at 0.3 it is 1.4 - 2 =
            // -0.6. Keep the constants as short as they are: 7.0 / 3 would move the boxes by more
            // than the 1e-9 allowed below.
            double V = S * 2.3333333 - h;
            // Alignment 2 lines up the tops and uses the whole difference, alignment 1 centres and
            // uses half, and alignment 0 rests both on the base line and ignores V.
            if (alignment != 2) V *= 0.5;
            // A negative V means the stack is the shorter one and is raised by -V; a positive V
            // raises the main text instead. At scale 0.3 with alignment 2 the denominator spans
            // 0.6 to 1.2 and the numerator 1.4 to 2.0, level with the main text's top.
            if (alignment == 0) {
                c.main = {0, 0, W, h};
                c.denominator = {W, 0, W + K, S};
            } else if (V <= 0) {
                c.main = {0, 0, W, h};
                c.denominator = {W, -V, W + K, S - V};
            } else {
                c.main = {0, V, W, V + h};
                c.denominator = {W, 0, W + K, S};
            }
            const double D = c.denominator.y1;
            c.numerator = alignment == 0 ? Box{W, S * 1.3333333, W + J, S * 2.3333333}
                                         : Box{W, D + S * 0.3333333, W + J, D + S * 1.3333333};
            // The bar lies halfway up the gap, S / 6 above the denominator's top D: at scale 0.5
            // with alignment 0 that is y = 1.1666667.
            c.bar = {W, D + S * 0.3333333 * 0.5, W + K, D + S * 0.3333333 * 0.5};
        } else {
            // Other types take their heights and bar from a fixed scale of 0.75, while the widths
            // J and K still come from the given scale. Here S is 1.5, so the main box spans y 0.5
            // to 2.5, the numerator 1.5 to 3 and the denominator 0 to 1.5.
            const double S = h * 0.75;
            c.main = {0, S - h * 0.5, W, S + h * 0.5};
            c.numerator = {W, S, W + J, S * 2};
            c.denominator = {W + J, 0, W + J + K, S};
            c.bar = {W + J - cw * 0.75 * 0.5, 0, W + J + cw * 0.75 * 0.5, S * 2};
        }
        return c;
    };
    // Types 0 and 7 both take the last branch. Scales 0.3 and 0.5 put the stack on either side of
    // the main text's height, so both signs of V are covered.
    const Case cases[] = {make(2, 0, 0.5), make(1, 0, 0.5), make(1, 1, 0.5), make(1, 1, 0.3),
                          make(1, 2, 0.3), make(1, 2, 0.5), make(0, 0, 0.5), make(7, 0, 0.5)};
    for (const Case& c : cases) {
        // Built anew for each case, since layout can write to the part's stackScale.
        OdDgDimTextPart p = d_.part(u"*");
        // Accuracy 2 means quarters, so 3.25 splits exactly into 3 and 1/4.
        p.accuracy = 2;
        p.fractionAsStack = true;
        p.stackType = c.type;
        p.stackAlignment = c.alignment;
        p.stackScale = c.scale;
        p.layout(d_.dim.get(), nullptr, 3.25, false);
        // These stop the test at once, because box comparisons would say nothing if the strings
        // had been split differently.
        ASSERT_EQ(p.mainString.toUtf8(), "3");
        ASSERT_EQ(p.numeratorString.toUtf8(), "1");
        ASSERT_EQ(p.denominatorString.toUtf8(), "4");
        const std::string what = "type " + std::to_string(c.type) + " alignment " + std::to_string(c.alignment) +
                                 " scale " + std::to_string(c.scale);
        const auto same = [&](const OdGeExtents3d& got, const Box& want, const char* which) {
            EXPECT_NEAR(got.minPoint().x, want.x0, 1e-9) << what << " " << which;
            EXPECT_NEAR(got.minPoint().y, want.y0, 1e-9) << what << " " << which;
            EXPECT_NEAR(got.maxPoint().x, want.x1, 1e-9) << what << " " << which;
            EXPECT_NEAR(got.maxPoint().y, want.y1, 1e-9) << what << " " << which;
        };
        same(p.mainBox, c.main, "main");
        same(p.numeratorBox, c.numerator, "numerator");
        same(p.denominatorBox, c.denominator, "denominator");
        same(OdGeExtents3d(p.barStart, p.barEnd), c.bar, "bar");
        // Layout writes the scale it used back into the part: types 1 and 2 keep the given one,
        // the others end up with 0.75.
        EXPECT_EQ(p.stackScale, c.type == 1 || c.type == 2 ? c.scale : 0.75) << what;
        // No trailing string: the extents are the three boxes.
        EXPECT_TRUE(p.trailingString.isEmpty());
        OdGeExtents3d all = p.mainBox;
        all.addExt(p.numeratorBox);
        all.addExt(p.denominatorBox);
        EXPECT_EQ(p.getExtents().maxPoint(), all.maxPoint()) << what;
        EXPECT_EQ(p.getExtents().minPoint(), all.minPoint()) << what;
    }
}

// ---- drawing ----

TEST_F(DimText, GoldenOfSymbolsDecorationsAndFractions) {
    // The golden holds measured positions, which change with the font file, so the test runs only
    // with the pinned font.
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // The drawings collect in one string under `==` headings and are compared once at the end.
    // Their order is part of the golden, and so is what earlier steps leave on d_.
    std::string out;
    // "%%c12": a blank and 12, with a circle and a stroke over the blank.
    out += "== %%c12\n" + drawnPart(d_.part(u"%%c12"), 0);
    // The second diameter sits over position 3 of the replaced string.
    out += "== A%%cB%%cC\n" + drawnPart(d_.part(u"A%%cB%%cC"), 0);
    // A square: a closed square of 0.9 x the smaller of the cell and the height.
    out += "== square\n" + drawnPart(d_.part(u"\u25a1"
                                             u"5"),
                                     0);
    // A stacked fraction with its bar and no trailing string.
    OdDgDimTextPart fraction = d_.part(u"*");
    fraction.accuracy = 2;
    fraction.fractionAsStack = true;
    fraction.stackType = 1;
    fraction.stackScale = 0.5;
    out += "== 3 1/4 stacked\n" + drawnPart(fraction, 3.25);
    // Underline from the part; overline and a background box from its text style.
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::createObject();
    style->setName(OdString(u"decorated"));
    d_.db->getTextStyleTable(OdDg::kForWrite)->add(style.get());
    style->setOverlineFlag(true);
    style->setOverlineOffset(0.25);
    style->setUnderlineOffset(0.5);
    style->setBackgroundFlag(true);
    style->setBackgroundBorderOffset(OdGeVector2d(0.2, 0.1));
    OdDgDimTextPart lines = d_.part(u"*");
    lines.underline = true;
    // setTextStyle takes the pointer over and leaves the caller's null, which the next check
    // confirms. The copy lets `style` keep its own reference.
    OdDgTextStyleTableRecordPtr held = style;
    lines.setTextStyle(held);
    EXPECT_TRUE(held.isNull());
    out += "== under- and overline, background\n" + drawnPart(lines, 12.5);
    // With a diameter symbol option: its character in its font, no circle.
    OdSmartPtr<OdDgDimOptionDiameterSymbol> diameter = OdDgDimOptionDiameterSymbol::createObject();
    diameter->setChar(u'D');
    diameter->setFont(static_cast<OdInt32>(d_.trueType));
    // The option stays on the dimension from here on. Moving this block up would change the
    // diameter drawings above, which expect the circle and stroke.
    d_.dim->setOption(diameter.get());
    out += "== %%c12 with a symbol option\n" + drawnPart(d_.part(u"%%c12"), 0);
    // An angle block: its one string at its box's corner.
    OdDgDimAngularTextPart angle;
    angle.fontNumber = static_cast<OdInt32>(d_.trueType);
    angle.textHeight = 2.0;
    angle.textWidth = 1.6;
    angle.text = OdString(u"45%%d");
    // Set by hand because this part is drawn without a layout, and drawing places the string at
    // this box's corner.
    angle.box = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(4, 2, 0));
    out += "== angle\n" + drawn([&](OdGiWorldDraw* w) {
               // The direction points along Y with length 2, so the golden also fixes what a
               // direction that is not a unit vector produces.
               angle.draw(d_.dim.get(), w, OdGePoint3d(1, 1, 0), OdGeVector3d(0, 2, 0), OdGeVector3d::kZAxis);
           });
    // A note in its own colour, put back afterwards; an empty note draws nothing.
    OdDgDimNoteTextPart note;
    note.colour = 3;
    note.fontNumber = d_.trueType;
    note.textHeight = 1.0;
    note.textWidth = 1.0;
    note.text = OdString(u"NOTE");
    note.box = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(3, 1, 0));
    out += "== note\n" + drawn([&](OdGiWorldDraw* w) {
               dgn::dimtext::drawNoteText(note, d_.dim.get(), w, OdGePoint3d(), OdGeVector3d::kXAxis,
                                          OdGeVector3d::kZAxis);
           });
    note.text = OdString();
    EXPECT_EQ(drawn([&](OdGiWorldDraw* w) {
                  dgn::dimtext::drawNoteText(note, d_.dim.get(), w, OdGePoint3d(), OdGeVector3d::kXAxis,
                                             OdGeVector3d::kZAxis);
              }).find("text "),
              std::string::npos);
    CADKIT_EXPECT_GOLDEN(out, "dim_text_strings.txt");
    // Warnings were cleared in SetUp, so this covers every drawing of the test, the empty note
    // included.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(DimText, GoldenOfFramesAndRotation) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    std::string out;
    // Sets both frame flags on each call, so a frame asked for by one call does not linger into
    // the next.
    const auto framed = [&](const char* what, bool box, bool capsule, bool arc, double rotation) {
        d_.dim->setFlagBit1(box);
        d_.dim->setFlagBit2(capsule);
        PartText text;
        text.part = d_.part(u"*");
        text.buildText(d_.dim.get(), d_.dim->dimension());
        // These come after buildText, which clears the arc and may take a rotation from the
        // linkage.
        text.setTextArc(arc);
        text.setTextRotation(rotation);
        out += std::string("== ") + what + "\n" + drawn([&](OdGiWorldDraw* w) {
                   // Layout must come before the turn, since the centre is that of the laid-out
                   // extents. rotateAboutCentre changes `origin` and `x` in place, and drawText
                   // then uses the changed values.
                   text.layoutText(d_.dim.get(), nullptr, w, 4.5, 0, 0);
                   OdGePoint3d origin(1, 2, 0);
                   OdGeVector3d x = OdGeVector3d::kXAxis;
                   text.rotateAboutCentre(origin, x, OdGeVector3d::kZAxis);
                   text.drawText(d_.dim.get(), w, origin, x, OdGeVector3d::kZAxis);
               });
    };
    framed("box", true, false, false, 0);
    framed("box and capsule: the box only", true, true, false, 0);
    framed("capsule", false, true, false, 0);
    framed("arc", false, false, true, 0);
    // A quarter turn in radians, with both the arc and the box asked for.
    framed("arc and box, turned a quarter", true, false, true, 1.5707963267948966);
    CADKIT_EXPECT_GOLDEN(out, "dim_text_frames.txt");
}

TEST_F(DimText, RotationAboutTheCentreAndFromTheSegmentLinkage) {
    PartText text;
    text.part = d_.part(u"*");
    text.part.layout(d_.dim.get(), nullptr, 4.5, false);  // "4.50": 4 x 1.6 by 2
    const OdGeExtents3d e = text.part.getExtents();
    // The middle of the extents, moved by the text origin (1, 2). This point must stay where it is
    // whatever the angle.
    const OdGePoint3d centre(1 + (e.minPoint().x + e.maxPoint().x) / 2, 2 + (e.minPoint().y + e.maxPoint().y) / 2, 0);
    for (double angle : {1e-11, 0.5, -2.0, 3.141592653589793}) {
        text.setTextRotation(angle);
        OdGePoint3d origin(1, 2, 0);
        OdGeVector3d x = OdGeVector3d::kXAxis;
        text.rotateAboutCentre(origin, x, OdGeVector3d::kZAxis);
        // An angle this small counts as none, so origin and direction must come back untouched.
        if (angle == 1e-11) {
            EXPECT_EQ(origin, OdGePoint3d(1, 2, 0));
            EXPECT_EQ(x, OdGeVector3d::kXAxis);
            continue;
        }
        // atan2 answers between -pi and pi, and remainder brings the expected angle into the same
        // range.
        EXPECT_NEAR(std::atan2(x.y, x.x), std::remainder(angle, 2 * 3.141592653589793), 1e-12) << angle;
        const OdGeVector3d y = OdGeVector3d::kZAxis.crossProduct(x);
        // Walks from the new origin to the middle of the box along the turned axes, which must end
        // at the old centre. For a half turn of a w by h box with its corner at 0, the origin
        // moves to (1 + w, 2 + h) and x points to -X.
        const OdGePoint3d back =
            origin + x * ((e.minPoint().x + e.maxPoint().x) / 2) + y * ((e.minPoint().y + e.maxPoint().y) / 2);
        EXPECT_LT(back.distanceTo(centre), 1e-12) << angle;
    }
    // The segment linkage's rotation, when it has one; else the rotation stays.
    text.setTextRotation(0.25);
    // Writes an empty linkage list, so there is nothing to read and 0.25 must survive.
    d_.linkages(-1, false);
    dgn::dimtext::readSegmentTextRotation(text, d_.dim.get());
    EXPECT_EQ(text.textRotation(), 0.25);
    d_.linkages(-1, true, 0.75);
    dgn::dimtext::readSegmentTextRotation(text, d_.dim.get());
    EXPECT_EQ(text.textRotation(), 0.75);
    // A rotation that is no number turns nothing.
    text.setTextRotation(std::nan(""));
    OdGePoint3d origin(1, 2, 0);
    OdGeVector3d x = OdGeVector3d::kXAxis;
    text.rotateAboutCentre(origin, x, OdGeVector3d::kZAxis);
    EXPECT_EQ(origin, OdGePoint3d(1, 2, 0));
}

TEST_F(DimText, TextSymbologyIsAppliedAndPutBack) {
    OdDgDimTextSymbology s;
    // Reads the present settings first, so that only the colour changes and the font and size
    // stay.
    d_.dim->getTextSymbology(s);
    s.setUseColour(true);
    s.colour = 3;
    d_.dim->setTextSymbology(s);
    std::string during, after;
    PartText text;
    const std::string log = drawn([&](OdGiWorldDraw* w) {
        OdGiSubEntityTraits& traits = w->subEntityTraits();
        // Known values that differ from what the dimension applies, so both the change and the
        // return to them can be seen.
        traits.setTrueColor(OdCmEntityColor(10, 20, 30));
        traits.setFillType(kOdGiFillAlways);
        const OdCmEntityColor before = traits.trueColor();
        text.applyTextSymbology(d_.dim.get(), w, OdGePoint3d());
        EXPECT_NE(traits.trueColor().color(), before.color());
        EXPECT_EQ(traits.fillType(), kOdGiFillNever);
        text.restoreSymbology(w);
        EXPECT_EQ(traits.trueColor().color(), before.color());
        EXPECT_EQ(traits.fillType(), kOdGiFillAlways);
    });
    // A context that is no DGN one applies nothing and puts nothing back.
    OdStaticRxObject<OdGiDefaultContext> plain;
    plain.setDatabase(d_.db.get());
    cadkit::record::GiRecorder recorder(&plain);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* w) {
        OdGiSubEntityTraits& traits = w->subEntityTraits();
        traits.setTrueColor(OdCmEntityColor(10, 20, 30));
        // The three flags tell the caller what has to be put back. They start as true so that
        // finding them false shows the function wrote them.
        bool c = true, wt = true, st = true;
        dgn::dimtext::applyDimTextSymbology(w, d_.dim->getLevelId(), d_.db.get(), 3, 2, 0, c, wt, st);
        EXPECT_FALSE(c || wt || st);
        EXPECT_EQ(traits.trueColor(), OdCmEntityColor(10, 20, 30));
    });
    recorder.draw(&drawable);
    bool c = true, wt = true, st = true;
    // A null draw context ends the same way: nothing applied, nothing to put back.
    dgn::dimtext::applyDimTextSymbology(nullptr, OdDgElementId(), d_.db.get(), 3, 2, 0, c, wt, st);
    EXPECT_FALSE(c || wt || st);
}

TEST_F(DimText, DrawingLeavesTheTextStyleTableUnchanged) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Asks the table again on each call, so the later count is a fresh one.
    const auto styles = [&] { return d_.db->getTextStyleTable(OdDg::kForRead)->recordIds().size(); };
    const int before = styles();
    // A second check beside the record count: an unchanged generation shows that drawing did not
    // touch the settings either.
    const OdUInt64 settings = dgn::settingsGeneration();
    for (int i = 0; i < 3; ++i) drawnPart(d_.part(u"<*>"), 1.25 + i);
    EXPECT_EQ(styles(), before);
    EXPECT_EQ(dgn::settingsGeneration(), settings);
    // The transient style is made once for the design and is in no table.
    OdDgTextStyleTableRecordPtr a = dgn::dimtext::transientActiveStyle(d_.db.get());
    OdDgTextStyleTableRecordPtr b = dgn::dimtext::transientActiveStyle(d_.db.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->elementId().isNull());
    // The cached style belongs to one database, so a second design must get its own object.
    Design other;
    EXPECT_NE(dgn::dimtext::transientActiveStyle(other.db.get()).get(), a.get());
}

TEST_F(DimText, BackgroundOfSlantedTextGrowsBy1OverCosineExceptAtARightAngle) {
    struct Case {
        bool slanted;
        double angle, top;  // the box's top: (height + 2 x margin) / cos where that applies
    };
    // The cosine here is about 6e-17, so dividing by it would blow the box up; the expected box at
    // this angle is the unslanted one.
    const double right = 1.5707963267948966;
    // At angle 1.0 the cosine is 0.5403, so the height becomes 2.2 / 0.5403 = 4.072 when slanted.
    // The first case has the same angle without the slant flag, and the angle is then ignored.
    const Case cases[] = {
        {false, 1.0, 2.0 + 0.2}, {true, right, 2.0 + 0.2}, {true, 1.0, (2.0 + 0.2) / std::cos(1.0)}, {true, 0.0, 2.2}};
    for (const Case& c : cases) {
        DgnTextParameters p;
        p.backgroundBox = true;
        p.slanted = c.slanted;
        p.slantAngle = c.angle;
        p.backgroundMarginX = 0.2;
        p.backgroundMarginY = 0.1;
        const std::string log = drawn([&](OdGiWorldDraw* w) {
            OdDgDimTextGeometryDraw g;
            OdGiTextStyle kit;
            g.drawString(d_.db.get(), OdDgElementId(), w, OdGePoint3d(), OdGeVector3d::kXAxis, OdGeVector3d::kYAxis,
                         OdGeVector3d::kZAxis, 0, false, 4.0, 2.0, 2.0, kit, OdString(u"x"), p);
        });
        std::smatch m;
        // Captures the first corner's x and y, the second corner's x and the third corner's y,
        // which is enough to fix the box. The five points are four corners and the return to the
        // first.
        ASSERT_TRUE(std::regex_search(log, m,
                                      std::regex("polygon n=5 \\(([-0-9.e]+),([-0-9.e]+),0\\) \\(([-0-9.e]+),"
                                                 "[-0-9.e]+,0\\) \\([-0-9.e]+,([-0-9.e]+),0\\)")))
            << log;
        // The vertical margin grows by the same factor: at angle 1.0 the box runs from -0.185 to
        // 3.887. The horizontal margin does not, so x goes from -0.2 to 4 + 0.2 in each case.
        const double my = c.slanted && c.angle != right ? 0.1 / std::cos(c.angle) : 0.1;
        EXPECT_NEAR(std::stod(m[1]), -0.2, 1e-9) << c.angle;
        EXPECT_NEAR(std::stod(m[2]), -my, 1e-9) << c.angle;
        EXPECT_NEAR(std::stod(m[3]), 4.2, 1e-9) << c.angle;
        EXPECT_NEAR(std::stod(m[4]), -my + c.top, 1e-9) << c.angle;
    }
}

// ---- hostile input ----

TEST_F(DimText, HostileHeightsAndLengthsDrawFiniteOrNothingWithOneWarning) {
    struct Case {
        const char* what;
        double height, width;
        // Positive: that many plain characters. Negative: that many characters' worth of `%%c`,
        // three to each symbol, so -4092 gives 1364 diameters. With the four characters of "12.5"
        // that makes 4096.
        int prefixLength;
        bool drawn;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"height 0", 0.0, 1.6, 0, true},
        {"height 1e300", 1e300, 1.6, 0, true},
        {"height NaN", std::nan(""), 1.6, 0, false},
        {"width NaN", 2.0, std::nan(""), 0, false},
        {"height infinite", inf, 1.6, 0, false},
        {"prefix of 10^5 characters", 2.0, 1.6, 100000, false},
        {"prefix of 10^5 diameters", 2.0, 1.6, -100000, false},
        // The longest string drawn, every symbol measured over the string before it.
        {"1364 diameters and the value: 4096 characters", 2.0, 1.6, -4092, true},
    };
    for (const Case& c : cases) {
        // The warnings are counted case by case, so those of the previous case must go first.
        kEnv->host().clearWarnings();
        OdDgDimTextPart p = d_.part(u"*");
        p.textHeight = c.height;
        p.textWidth = c.width;
        if (c.prefixLength > 0) p.prefix = OdString(u'x', c.prefixLength);
        if (c.prefixLength < 0) {
            std::u16string many;
            for (int i = 0; i < -c.prefixLength / 3; ++i) many += u"%%c";
            p.prefix = OdString(many.c_str());
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string log = drawnPart(p, 12.5);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A loose bound meant for runaway work: each symbol is measured over the string before it,
        // so the cost grows with the square of the length if nothing limits it.
        EXPECT_LT(seconds, 20.0) << c.what;
        // Extreme sizes must not leak into the geometry: no coordinate in the log may read as NaN
        // or infinity, whether or not text was drawn.
        EXPECT_EQ(std::regex_search(log, std::regex("nan|inf", std::regex::icase)), false) << c.what << "\n"
                                                                                           << log.substr(0, 2000);
        const bool anyText = log.find("text") != std::string::npos;
        EXPECT_EQ(anyText, c.drawn) << c.what << "\n" << log.substr(0, 2000);
        // Refusing a text must be reported exactly once, and a text that is drawn must not warn at
        // all.
        EXPECT_EQ(warnings().size(), c.drawn ? 0u : 1u) << c.what;
        if (c.drawn && c.prefixLength < 0) {
            std::size_t circles = 0;
            for (std::size_t at = log.find("circle "); at != std::string::npos; at = log.find("circle ", at + 1))
                ++circles;
            // One circle for each `%%c`, so no symbol is lost even in the longest string that is
            // still drawn.
            EXPECT_EQ(circles, static_cast<std::size_t>(-c.prefixLength / 3)) << c.what;
        }
    }
}

}  // namespace
