// The segment drawing state: the fit decision, justified text, the text span of horizontal text,
// the set-up from a dimension, the readability flip, terminator kinds, leader settings and the
// segment numbering.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cadkit/errors.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_options.h"
#include "elements/symbology_references_testing.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// Checks the decisions behind drawing one segment of a linear dimension, mostly on plain values.
// The tests follow the data: settings are read from a dimension, initDrawState turns them and the
// text box into a LinearDimDrawState, decideFit weighs that state against the segment length to
// fill a SegmentFit, and the justification and leader steps then move the text. Free functions for
// the text span, segment frame, readability, terminator kinds and numbering are checked on their
// own. The environment is registered during static initialisation, so it is in place before the
// tests run, and GoogleTest owns and deletes it.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using namespace dgn::dimlin;

constexpr double kPi = 3.14159265358979323846;

// Text length 10, margin 1, minimum leader 2.
LinearDimDrawState fitState(OdInt32 fitMode, bool explicitMinLeader = false) {
    LinearDimDrawState s;
    s.valid = true;
    s.fitMode = fitMode;
    s.explicitMinLeader = explicitMinLeader;
    s.textLen = 10;
    s.textMargin = 1;
    s.marginBefore = s.marginAfter = 1;
    // With these sizes text and terminators together need 10 + 2 * 1 + 2 = 14, the threshold that
    // most lengths below are chosen around. Tests that change a margin or the minimum leader move
    // that threshold.
    s.minLeader = 2;
    return s;
}

SegmentFit decided(LinearDimDrawState& s, double length, OdUInt32 fitOverride = 0, bool textNearLine = false,
                   bool horizontalVariant = false) {
    // Starts from a new preset on each call, so flags set by an earlier decision cannot leak into
    // the next one. The state s is passed by reference because decideFit may also write its
    // fitMode.
    SegmentFit fit = SegmentFit::preset(false);
    s.decideFit(fitOverride, length, textNearLine, horizontalVariant, fit);
    return fit;
}

// ---- fit decision ----

TEST(DimLinearFit, ModesPlaceTextAndTerminators) {
    // Thresholds are inclusive: 10 + 4 = 14 puts both inside in modes 0, 4 and 6, while 13.5 or
    // 13.9 does not. Mode 5 favours the terminators, which stay in at 8 although the text of 10
    // cannot. In mode 7 the leaders need 2 * 6 = 12, so growing from 11 to 12 brings the
    // terminators in and sends the text out; both are inside from 10 + 12 = 22.
    struct Case {
        const char* what;
        OdInt32 mode;
        bool explicitMinLeader;
        double minLeader, length;
        bool textInside, terminatorsInside;
    } cases[] = {
        // need = 2 * margin + minLeader = 4 without an explicit minimum leader
        {"mode 0, room for all", 0, false, 2, 14, true, true},
        {"mode 0, terminators out", 0, false, 2, 13.5, true, false},
        {"mode 0, both out", 0, false, 2, 9, false, false},
        {"mode 3 never inside", 3, false, 2, 100, true, false},
        {"mode 4, text stays", 4, false, 2, 13, true, false},
        {"mode 4, room", 4, false, 2, 14, true, true},
        {"mode 5, terminators in, text out", 5, false, 2, 8, false, true},
        {"mode 5, both out", 5, false, 2, 3, false, false},
        {"mode 6, all or nothing", 6, false, 2, 13.9, false, false},
        {"mode 6, room", 6, false, 2, 14, true, true},
        // explicit, minLeader 6 > textLen / 2, horizontal: between textLen and 2 * minLeader
        {"mode 7, text in, terminators out", 7, true, 6, 11, true, false},
        {"mode 7, shorter than the text", 7, true, 6, 9, false, false},
        {"mode 7, room for the terminators only", 7, true, 6, 12, false, true},
        {"mode 7, room", 7, true, 6, 22, true, true},
    };
    for (const Case& c : cases) {
        LinearDimDrawState s = fitState(c.mode, c.explicitMinLeader);
        s.minLeader = c.minLeader;
        // The last argument selects the horizontal variant, which the mode 7 rows rely on. It is
        // passed for every row, so the expectations for the other modes hold under that variant
        // too.
        const SegmentFit fit = decided(s, c.length, 0, false, true);
        EXPECT_EQ(fit.textInside, c.textInside) << c.what;
        EXPECT_EQ(fit.terminatorsInside, c.terminatorsInside) << c.what;
        // With an override of 0 the decision must leave the stored mode alone; otherwise a second
        // decision on the same state would run under another mode.
        EXPECT_EQ(s.fitMode, c.mode) << c.what;
    }
}

// A non-zero override is written into the state, not just used for the one decision: fitMode goes
// from 0 to 3 and stays there. The length of 100 would hold everything under mode 0, so
// terminators outside can come only from mode 3.
TEST(DimLinearFit, OverrideReplacesTheModeAndStopsTheLineToText) {
    LinearDimDrawState s = fitState(0);
    const SegmentFit fit = decided(s, 100, 3);
    EXPECT_EQ(s.fitMode, 3);
    EXPECT_TRUE(fit.textInside);
    EXPECT_FALSE(fit.terminatorsInside);
    EXPECT_FALSE(fit.extendToText);
    // Override 0 keeps the stored mode and the line to outside text.
    LinearDimDrawState t = fitState(5);
    const SegmentFit kept = decided(t, 100, 0);
    EXPECT_EQ(t.fitMode, 5);
    EXPECT_TRUE(kept.extendToText);
}

// The length 10.5 holds the text of 10 but not the 14 needed with terminators, so the flag has
// something to change. Modes 0 and 4 to 7 must then report both inside, and modes 1 to 3 must give
// the same answer as an unflagged state.
TEST(DimLinearFit, PreferInsideHoldsForTheModesThatHonourIt) {
    for (OdInt32 mode = 0; mode <= 7; ++mode) {
        LinearDimDrawState plain = fitState(mode);
        const SegmentFit without = decided(plain, 10.5);
        LinearDimDrawState s = fitState(mode);
        s.preferInside = true;
        const SegmentFit with = decided(s, 10.5);
        if (mode == 0 || mode >= 4) {
            EXPECT_TRUE(with.textInside && with.terminatorsInside) << mode;
        } else {
            EXPECT_EQ(with.textInside, without.textInside) << mode;
            EXPECT_EQ(with.terminatorsInside, without.terminatorsInside) << mode;
        }
    }
    // The first flag alone is honoured by modes 0, 4 and 7 only.
    for (OdInt32 mode : {5, 6}) {
        LinearDimDrawState s = fitState(mode);
        // At 10.5 modes 5 and 6 put the text outside by their own rules, so this assertion fails
        // if either starts to honour the flag.
        s.preferInsideNoLine = true;
        EXPECT_FALSE(decided(s, 10.5).textInside) << mode;
    }
}

TEST(DimLinearFit, ModesOneAndTwoWithTextNearTheLine) {
    LinearDimDrawState s = fitState(1);
    // Unequal margins make the two terms of the limit differ: 10 - 2 * 1 + 2 * 2 = 12. With both
    // margins at 1 they would cancel and the limit would be the bare text length.
    s.marginBefore = 2;  // the limit is textLen - 2 * marginAfter + 2 * marginBefore = 12
    SegmentFit fit = decided(s, 13, 0, true);
    EXPECT_TRUE(fit.joinLine);
    EXPECT_TRUE(fit.outsideTerminatorsForOuterText);
    EXPECT_FALSE(fit.terminatorsInside);
    // The same state can be decided again because an override of 0 does not touch it. The length
    // is exactly the limit, which belongs to the side with terminators inside and inner stubs; 13
    // above falls on the other side.
    fit = decided(s, 12, 0, true);
    EXPECT_TRUE(fit.terminatorsInside);
    EXPECT_TRUE(fit.innerStubs);
    LinearDimDrawState two = fitState(2);
    two.marginBefore = 2;
    fit = decided(two, 11, 0, true);
    EXPECT_FALSE(fit.outerLeaders);
    EXPECT_FALSE(fit.terminatorsInside);
    EXPECT_TRUE(fit.textInside);
}

TEST(DimLinearFit, UnknownModeKeepsThePresets) {
    LinearDimDrawState s = fitState(9);
    SegmentFit fit = SegmentFit::preset(true);
    // The length 1 is far too short for a text of 10, so a mode that measured it would move
    // something outside. Mode 9 must leave each flag as the preset gave it.
    s.decideFit(0, 1, false, false, fit);
    EXPECT_TRUE(fit.textInside && fit.terminatorsInside && fit.joinLine && fit.extendToText && fit.outerLeaders);
    EXPECT_FALSE(fit.innerStubs || fit.outsideTerminatorsForOuterText);
}

// ---- justified text ----

TEST(DimLinearJustify, TextSpanStartsWhereTheJustificationSays) {
    struct Case {
        OdUInt32 J;
        bool textInside, terminatorsInside;
        double along;
    } cases[] = {
        {1, true, true, 1.5},                           // 3 symbol widths after start
        {4, true, true, 28.5},                          // ends 3 symbol widths before end: 40 - 1.5 - 10
        {2, true, true, 15},                            // centred
        {3, true, true, 15},   {2, false, false, -12},  // before start: -lead - textLen
        {3, false, false, 42},                          // after end: lead + L
        {1, false, true, -11},                          // lead halved with the terminators inside
        {4, false, true, 41},  {0, true, true, 7},      // manual text keeps its offset
        {5, false, false, 7},
    };
    for (const Case& c : cases) {
        LinearDimDrawState s = fitState(0);
        // The offset is both input and output. Starting from 7, a value none of the justified
        // positions yields, shows that J values 0 and 5 leave it untouched.
        double along = 7;
        // The length is 40 and the symbol width 0.5, with text 10 and lead 2 from fitState.
        // Centred text inside starts at (40 - 10) / 2 = 15. Outside, J 1 and 2 go before the start
        // and J 3 and 4 beyond the end, by a lead of 2, or 1 when the terminators stay inside: 1
        // gives -1 - 10 = -11 and 4 gives 40 + 1 = 41.
        s.justifiedTextOffset(c.J, 40, 0.5, c.textInside, c.terminatorsInside, along);
        EXPECT_DOUBLE_EQ(along, c.along) << c.J << " " << c.textInside << c.terminatorsInside;
    }
}

// ---- text span of horizontal text ----

TEST(DimLinearTextSpan, SpansAtTheAxesAndBetween) {
    // With its margins the box is 7 wide and 3 high, so its diagonal lies near 23 degrees. The 10
    // degree line below therefore leaves through the sides and the 60 degree line through top and
    // bottom.
    const double w = 6, h = 2, m = 0.5, sym = 1;
    // The outputs start at -1, which no span can produce, so an output that was not written can be
    // told from one that was. A caller has to give the margin after the text its own value before
    // the call.
    double len = -1, before = -1, after = -1;
    EXPECT_TRUE(textSpanAlongLine(w, h, sym, m, 0, len, before, after));
    EXPECT_DOUBLE_EQ(len, w + 2 * m);
    EXPECT_DOUBLE_EQ(before, m);
    EXPECT_EQ(after, -1);  // not written through the sides
    len = before = after = -1;
    EXPECT_TRUE(textSpanAlongLine(w, h, sym, m, kPi / 2, len, before, after));
    // kPi / 2 is rounded, so its cosine is not exactly zero and the results carry a tiny error.
    // The comparison needs a tolerance here, unlike the one at angle 0.
    EXPECT_NEAR(len, h + 2 * m, 1e-12);
    EXPECT_NEAR(before, sym / 2, 1e-12);
    EXPECT_NEAR(after, m, 1e-12);
    // Through the sides at 10 degrees: the lengths grow by 1 / cos.
    const double a = 10 * kPi / 180;
    textSpanAlongLine(w, h, sym, m, a, len, before, after);
    EXPECT_NEAR(len, (w + 2 * m) / std::cos(a), 1e-12);
    EXPECT_NEAR(before, m / std::cos(a), 1e-12);
    // Through top and bottom at 60 degrees: the lengths grow by 1 / sin.
    const double b = 60 * kPi / 180;
    textSpanAlongLine(w, h, sym, m, b, len, before, after);
    // Traced: (2 + 2 * 0.5) / sin 60 = 3 / 0.866, about 3.46. At 10 degrees the width counts
    // instead: 7 / 0.985, about 7.11.
    EXPECT_NEAR(len, (h + 2 * m) / std::sin(b), 1e-12);
    EXPECT_NEAR(before, (sym / 2) / std::sin(b), 1e-12);
    EXPECT_NEAR(after, m / std::sin(b), 1e-12);
}

// Margin 0.5 and symbology width 1 match the values of the span test, so a text of 6 by 2 again
// spans 7 along its width and 3 across its height. The stored minimum leader of 9 is far from
// twice the terminator width, 1.5, which shows which of the two was used.
LinearDimSettings spanSettings() {
    LinearDimSettings s;
    s.sizes.textMargin = 0.5;
    s.sizes.terminatorWidth = 0.75;
    s.sizes.minLeader = 9;
    s.sizes.explicitMinLeader = false;
    s.symbologyWidth = 1;
    return s;
}

TEST(DimLinearInit, TextLengthAlongAlignedAndHorizontalText) {
    LinearDimSettings settings = spanSettings();
    LinearDimDrawState s;
    initDrawState(s, settings, 6, 2, OdGePoint3d(0, 0, 0), OdGePoint3d(0, 20, 0), OdGeVector3d(1, 0, 0));
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.variant(), SegmentVariant::kAlignedText);
    // Aligned text turns with the line, so although the line runs along y the span is the text
    // width plus two margins, 6 + 1 = 7.
    EXPECT_DOUBLE_EQ(s.textLen, 7);
    EXPECT_DOUBLE_EQ(s.minLeader, 1.5);  // twice the terminator width, whatever the fifth size
    settings.horizontalText = true;
    // The same state is filled again, so initDrawState has to overwrite what the previous call
    // left. Horizontal text is now crossed at right angles and its height counts: 2 + 2 * 0.5 = 3.
    initDrawState(s, settings, 6, 2, OdGePoint3d(0, 0, 0), OdGePoint3d(0, 20, 0), OdGeVector3d(1, 0, 0));
    EXPECT_EQ(s.variant(), SegmentVariant::kHorizontalText);
    EXPECT_NEAR(s.textLen, 3, 1e-12);
    EXPECT_NEAR(s.marginBefore, 0.5, 1e-12);
    // A line turned by 120 degrees spans as one turned by 60.
    LinearDimDrawState s60, s120;
    initDrawState(s60, settings, 6, 2, OdGePoint3d(0, 0, 0),
                  OdGePoint3d(20 * std::cos(kPi / 3), 20 * std::sin(kPi / 3), 0), OdGeVector3d(1, 0, 0));
    initDrawState(s120, settings, 6, 2, OdGePoint3d(0, 0, 0),
                  OdGePoint3d(20 * std::cos(2 * kPi / 3), 20 * std::sin(2 * kPi / 3), 0), OdGeVector3d(1, 0, 0));
    EXPECT_NEAR(s60.textLen, s120.textLen, 1e-12);
    EXPECT_NEAR(s60.marginBefore, s120.marginBefore, 1e-12);
    EXPECT_NEAR(s60.marginAfter, s120.marginAfter, 1e-12);
    // Coincident ends fall back to the x axis.
    initDrawState(s, settings, 6, 2, OdGePoint3d(3, 3, 0), OdGePoint3d(3, 3, 0), OdGeVector3d(1, 0, 0));
    EXPECT_NEAR(s.textLen, 7, 1e-12);
}

TEST(DimLinearInit, TextFitModeTurnsTheTextAcrossTheLine) {
    LinearDimSettings settings = spanSettings();
    settings.horizontalText = true;
    settings.fitMode = 5;
    settings.fitOverride = 2;
    struct Case {
        OdUInt32 textFitMode;
        double length;
        bool vertical;
    } cases[] = {{0, 1, false}, {1, 100, true}, {2, 2, true}, {2, 100, false}, {3, 1, false}};
    for (const Case& c : cases) {
        settings.textFitMode = c.textFitMode;
        LinearDimDrawState s;
        initDrawState(s, settings, 6, 2, OdGePoint3d(0, 0, 0), OdGePoint3d(c.length, 0, 0), OdGeVector3d(1, 0, 0));
        EXPECT_EQ(s.verticalText, c.vertical) << c.textFitMode << " " << c.length;
        // Turning the text must also clear horizontalText, because variant() lets the horizontal
        // flag win when both are set and would then pick the wrong layout.
        EXPECT_EQ(s.horizontalText, !c.vertical) << c.textFitMode << " " << c.length;
        // The three fit settings stay apart: neither the override nor the text fit mode is the fit mode.
        EXPECT_EQ(s.fitMode, 5);
    }
}

TEST(DimLinearInit, EmbeddedTextLocationAndShift) {
    LinearDimSettings settings = spanSettings();
    settings.textLocation = 1;
    settings.fitFlag2 = true;
    settings.textShiftFactor = 0.25;
    settings.sizes.explicitMinLeader = true;
    LinearDimDrawState s;
    initDrawState(s, settings, 6, 2, OdGePoint3d(0, 0, 0), OdGePoint3d(10, 0, 0), OdGeVector3d(1, 0, 0));
    EXPECT_EQ(s.textLocation, 1u);
    EXPECT_TRUE(s.preferInside);
    // The shift is stored as a length, not a factor: 0.25 times the text height of 2 gives 0.5.
    EXPECT_DOUBLE_EQ(s.textShift, 0.5);
    EXPECT_DOUBLE_EQ(s.minLeader, 9);
    // Embedded text sits in the line, so the location and the wish to stay inside no longer apply.
    // The settings still hold 1 and true, and the reused state held them too, so both must be
    // actively reset.
    settings.embeddedText = true;
    initDrawState(s, settings, 6, 2, OdGePoint3d(0, 0, 0), OdGePoint3d(10, 0, 0), OdGeVector3d(1, 0, 0));
    EXPECT_EQ(s.textLocation, 0u);
    EXPECT_FALSE(s.preferInside);
}

TEST(DimLinearInit, HostileEndsAndSizesGiveFiniteState) {
    const double nan = std::nan("");
    LinearDimSettings settings = spanSettings();
    settings.horizontalText = true;
    settings.textFitMode = 2;
    LinearDimDrawState s;
    initDrawState(s, settings, 6, 2, OdGePoint3d(nan, 0, 0), OdGePoint3d(1, nan, 0), OdGeVector3d(nan, 0, 0));
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(std::isfinite(s.textLen) && std::isfinite(s.marginBefore) && std::isfinite(s.marginAfter));
    // A NaN direction would otherwise spread into each length derived from it. Along the x axis
    // the span is again 6 + 2 * 0.5 = 7.
    EXPECT_NEAR(s.textLen, 7, 1e-12);  // the x axis stands in for the broken directions
    // A text far wider than any page and a segment of NaN length decide without failing.
    LinearDimDrawState wide = fitState(7);
    wide.textLen = 1e300;
    // Comparisons with NaN are false, so the outcome depends on how each condition is written. The
    // test asks only that the segment is not declared to have room for both.
    SegmentFit fit = decided(wide, nan);
    EXPECT_FALSE(fit.terminatorsInside && fit.textInside);
    double along = 0;
    // Centring subtracts two equal huge values, (1e300 - 1e300) / 2 = 0, and stays finite.
    wide.justifiedTextOffset(2, 1e300, 1, true, true, along);
    EXPECT_TRUE(std::isfinite(along));
}

// A text of a fixed box that records whether it was drawn.
class BoxText : public OdDgDimTextDraw {
public:
    void buildText(const OdDgDimension*, const EDimension*) override {}
    bool layoutText(const OdDgDimension*, const EDimension*, OdGiWorldDraw*, double, OdUInt32, double) override {
        return true;
    }
    bool drawText(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&, const OdGeVector3d&,
                  const OdGeVector3d&) override {
        return true;
    }
    OdGeExtents3d& getExtents(OdGeExtents3d& e, OdUInt32, OdUInt32) const override {
        // This box is the source of the text width 4 and height 1.5 that initDrawState stores. It
        // starts at the origin, so its maximum corner equals its size.
        e = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(4, 1.5, 0));
        return e;
    }
    OdUInt32 getTextKind() const override { return kDimTextSimpleOneUnit; }
};

TEST(DimLinearInit, FromADimensionReadsItsWordsAndReleasesTheText) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = OdDgDimSizeArrow::createObject();
    design.add(OdDgElementPtr(d.get()));
    OdDgDimSizes sizes;
    d->getSizes(sizes);
    sizes.textMargin = 0.5;
    sizes.terminatorWidth = 0.3;
    sizes.terminatorHeight = 0.2;
    d->setSizes(sizes);
    EDimension* impl = d->dimension();
    // Bit 0 is read back as joinLine and the two bits from 21 as the fit override, 3 here.
    impl->setFlagWord((1u << 0) | (3u << 21));
    // The two bits from 24 hold the text fit mode. They are cleared before the 2 is set, since a
    // plain OR over an existing 1 would give 3, and the other bits of the word keep their values.
    impl->record().flagsC = (impl->record().flagsC & ~(3u << 24)) | (2u << 24);
    const LinearDimSettings read = readLinearDimSettings(d.get(), impl);
    EXPECT_TRUE(read.joinLine);
    EXPECT_EQ(read.fitOverride, 3u);
    EXPECT_EQ(read.textFitMode, 2u);
    EXPECT_EQ(read.fitMode, 0);

    auto text = std::make_shared<BoxText>();
    // A weak pointer watches the text without keeping it alive. Once the test has moved its own
    // reference away, the pointer expires only if initDrawState and the state hold on to none.
    std::weak_ptr<OdDgDimTextDraw> watch = text;
    LinearDimDrawState s;
    initDrawState(s, d.get(), impl, std::move(text), OdGePoint3d(0, 0, 0), OdGePoint3d(20, 0, 0),
                  OdGeVector3d(1, 0, 0));
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.textWidth, 4);
    EXPECT_DOUBLE_EQ(s.textHeight, 1.5);
    // The box width plus a margin at each end: 4 + 2 * 0.5 = 5.
    EXPECT_DOUBLE_EQ(s.textLen, 5);
    EXPECT_EQ(s.fitMode, 0);  // the override waits for the fit decision

    LinearDimDrawState none;
    // Set beforehand so that the failed call has to clear it. A state left valid from an earlier
    // use would otherwise be drawn with old values.
    none.valid = true;
    initDrawState(none, nullptr, impl, std::make_shared<BoxText>(), OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0),
                  OdGeVector3d(1, 0, 0));
    EXPECT_FALSE(none.valid);
    initDrawState(none, d.get(), impl, nullptr, OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0), OdGeVector3d(1, 0, 0));
    EXPECT_FALSE(none.valid);
}

TEST(DimLinearSegment, NothingToDrawStillReleasesTheText) {
    LinearDimDrawState s;  // not valid
    auto text = std::make_shared<BoxText>();
    std::weak_ptr<OdDgDimTextDraw> watch = text;
    // The pointers are null, so an invalid state must return before it uses them. The text is
    // handed over even so, and has to be released on this early exit as well.
    s.drawSegment(nullptr, nullptr, nullptr, SegmentInput(), std::move(text));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(s.variant(), SegmentVariant::kNone);
    s.valid = true;
    s.verticalText = true;
    EXPECT_EQ(s.variant(), SegmentVariant::kVerticalText);
    // Both flags are set now, and horizontal takes precedence over vertical.
    s.horizontalText = true;
    EXPECT_EQ(s.variant(), SegmentVariant::kHorizontalText);
}

// A zero-length segment still has to yield unit vectors, since positions are built from them: D
// falls back to x and U to y, with length 0. For the real segment from (2, 2) to (2, -1) the
// length is 3, D points down, and the given U of (-4, 0, 0) is only scaled to unit length.
TEST(DimLinearSegment, FrameOfDegenerateSegments) {
    SegmentInput in;
    in.start = in.end = OdGePoint3d(2, 2, 0);
    in.U = OdGeVector3d(0, 0, 0);
    SegmentFrame f = segmentFrame(in);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.D, OdGeVector3d(1, 0, 0));
    EXPECT_EQ(f.U, OdGeVector3d(0, 1, 0));
    in.end = OdGePoint3d(2, -1, 0);
    in.U = OdGeVector3d(-4, 0, 0);
    f = segmentFrame(in);
    EXPECT_DOUBLE_EQ(f.length, 3);
    EXPECT_EQ(f.D, OdGeVector3d(0, -1, 0));
    EXPECT_EQ(f.U, OdGeVector3d(-1, 0, 0));
}

// ---- readability and terminators ----

TEST(DimLinearReadability, LeftwardsAndDownwardsTextIsTurned) {
    // The decision is made in the plane of the text: the part of the direction along X counts
    // first, and the part along N x X breaks the tie when the first is zero. So (-1, 1) is turned
    // for running left although it rises, and (1, -1) is kept although it falls.
    const OdGeVector3d X(1, 0, 0), N(0, 0, 1);
    struct Case {
        OdGeVector3d V;
        bool flip;
    } cases[] = {
        {{1, 0, 0}, false}, {{-1, 0, 0}, true}, {{0, 1, 0}, false},
        {{0, -1, 0}, true}, {{-1, 1, 0}, true}, {{1, -1, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(needsReadabilityFlip(c.V.normal(), X, N), c.flip) << c.V.x << "," << c.V.y;
    // Seen from the other side of the plane, down and up swap.
    EXPECT_FALSE(needsReadabilityFlip(OdGeVector3d(0, -1, 0), X, OdGeVector3d(0, 0, -1)));
}

TEST(DimLinearTerminators, FirstJointAndEndKinds) {
    // start 1, end 2, first 3, joint 4 over three segments
    struct Case {
        // A joint kind is drawn once per shared point: the segment that starts there draws it, so
        // the one before it gets end 0. Over three segments with joint 4 the pairs are 3/0, 4/0
        // and 4/2. The first kind, when not zero, replaces the start of the first segment in
        // either scheme.
        OdUInt32 joint;
        bool first, next;
        OdUInt32 start, end;
    } cases[] = {
        {4, true, true, 3, 0},   {4, false, true, 4, 0},
        {4, false, false, 4, 2}, {0, false, true, 1, 2},  // without a joint kind every segment has both ends
        {0, true, true, 3, 2},
    };
    for (const Case& c : cases) {
        const SegmentTerminators t = segmentTerminators(1, 2, 3, c.joint, c.first, c.next);
        EXPECT_EQ(t.start, c.start) << c.joint << c.first << c.next;
        EXPECT_EQ(t.end, c.end) << c.joint << c.first << c.next;
    }
    EXPECT_EQ(segmentTerminators(1, 2, 0, 0, true, false).start, 1u);  // no first kind

    // Each slot gets a different kind, so reading the wrong slot changes the result. A middle
    // segment takes its start from slot 4, the joint, and has no end of its own.
    EDimSizeArrow impl;
    impl.setTerminator(1, 3);
    impl.setTerminator(2, 1);
    impl.setTerminator(3, 2);
    impl.setTerminator(4, 4);
    const SegmentTerminators t = segmentTerminators(&impl, false, true);
    EXPECT_EQ(t.start, 4u);
    EXPECT_EQ(t.end, 0u);
}

// ---- leader settings ----

// An option of the offset's type that is of another class.
class ForeignOption : public OdDgDimOption {
public:
    OdRxClass* isA() const override { return OdDgDimOptionView::desc(); }
    // The type number makes this object turn up where the offset option is looked for, while isA
    // names another class. The number alone therefore passes and the class check has to reject it.
    OdUInt32 getType() const override { return 14; }
    void readData(dgn::DimReader&) override {}
    void writeData(dgn::DimWriter&) const override {}
};

TEST(DimLinearLeader, OffsetOptionGivesTheLeaderSettings) {
    LinearDimDrawState s = fitState(0);
    EDimSizeArrow impl;
    TextOffsetInfo info;
    // Set to true so that the call without an option has to clear it; a caller may pass in an info
    // that was used before.
    info.active = true;
    s.readTextOffset(&impl, false, info);
    EXPECT_FALSE(info.active);  // no option: all zero
    EXPECT_EQ(info.leaderKind, 0);

    OdDgDimOptionOffsetPtr offset = OdDgDimOptionOffset::create();
    ASSERT_TRUE(offset);
    offset->setLeaderForm(2);
    offset->setTerminator(3);
    offset->setTextSide(1);
    offset->setLeaderLength(true);
    impl.setOption(offset);
    // With true as the second argument the leader fields are still filled in but active stays
    // false. The repeat with false, on the same option, turns it on.
    s.readTextOffset(&impl, true, info);
    EXPECT_FALSE(info.active);
    EXPECT_EQ(info.leaderKind, 2);
    EXPECT_EQ(info.leaderTerminatorKind, 3);
    EXPECT_EQ(info.leaderAlignment, 1);
    EXPECT_DOUBLE_EQ(info.elbowLength, 2);  // the minimum leader without an elbow length of its own
    s.readTextOffset(&impl, false, info);
    EXPECT_TRUE(info.active);

    EDimSizeArrow foreign;
    // The option must outlive the pointer to it held by foreign. As a plain local it would be
    // destroyed first, being declared later, and foreign would then release a dead object.
    static OdStaticRxObject<ForeignOption> foreignOption;
    foreign.setOption(OdDgDimOptionPtr(&foreignOption));
    EXPECT_THROW(s.readTextOffset(&foreign, false, info), OdError_NotThatKindOfClass);
}

TEST(DimLinearLeader, OffsetsOfTextOnAndOffTheLine) {
    int placed = 0;
    bool wasAutomatic = false;
    // Stands in for the real leader placement. It counts calls and writes 99, a position
    // justification does not give here, so the blocks below can tell who set the offset. The
    // counter runs on across the blocks: 1, still 1, still 1, then 2.
    const LinearDimDrawState::LeaderPlacer placer = [&](bool automatic, double& along, double&) {
        ++placed;
        wasAutomatic = automatic;
        along = 99;
    };
    // Automatic leader for text that does not fit: leader placed, justification dropped.
    {
        LinearDimDrawState s = fitState(0);
        s.textLocation = 2;
        s.textShift = 0.5;
        SegmentFit fit = SegmentFit::preset(false);
        fit.textInside = false;
        TextOffsetInfo info;
        info.active = info.autoLeader = true;
        double along = 0, across = 3;
        // The return value is the justification left to apply: 0 here because the leader has fixed
        // the position, and 2 in the next block, where the text is justified.
        EXPECT_EQ(s.settleTextOffsets(2, 40, 0.5, true, false, fit, info, along, across, placer), 0u);
        EXPECT_EQ(placed, 1);
        EXPECT_TRUE(wasAutomatic);
        EXPECT_EQ(along, 99);
        EXPECT_EQ(s.textLocation, 0u);
        EXPECT_EQ(s.textShift, 0);
        EXPECT_FALSE(fit.extendToText);
    }
    // The same text inside: the settings are dropped and the text is justified.
    {
        LinearDimDrawState s = fitState(0);
        s.textLocation = 2;
        SegmentFit fit = SegmentFit::preset(false);
        TextOffsetInfo info;
        info.active = info.autoLeader = true;
        double along = 0, across = 3;
        EXPECT_EQ(s.settleTextOffsets(2, 40, 0.5, true, false, fit, info, along, across, placer), 2u);
        EXPECT_EQ(placed, 1);
        EXPECT_FALSE(info.active);
        // Centred in the segment: (40 - 10) / 2 = 15, the same result as justifiedTextOffset gives
        // for text inside.
        EXPECT_DOUBLE_EQ(along, 15);
        EXPECT_EQ(across, 3);
        EXPECT_EQ(s.textLocation, 2u);
    }
    // Manual text without leader settings: no across offset, the line reaches the text.
    {
        LinearDimDrawState s = fitState(0);
        SegmentFit fit = SegmentFit::preset(false);
        fit.extendToText = false;
        TextOffsetInfo info;
        double along = 5, across = 3;
        EXPECT_EQ(s.settleTextOffsets(0, 40, 0.5, false, false, fit, info, along, across, placer), 0u);
        EXPECT_EQ(across, 0);
        EXPECT_EQ(along, 5);
        EXPECT_TRUE(fit.extendToText);
        EXPECT_EQ(placed, 1);
    }
    // Manual text with a leader: placed by hand; the aligned layout keeps its shift.
    {
        LinearDimDrawState s = fitState(0);
        s.textShift = 0.5;
        s.textLocation = 1;
        SegmentFit fit = SegmentFit::preset(false);
        TextOffsetInfo info;
        info.active = true;
        double along = 5, across = 3;
        s.settleTextOffsets(0, 40, 0.5, false, false, fit, info, along, across, placer);
        EXPECT_EQ(placed, 2);
        // The first block left this true, so false shows that the placer ran again and was told
        // the placement is manual.
        EXPECT_FALSE(wasAutomatic);
        EXPECT_EQ(s.textLocation, 0u);
        EXPECT_EQ(s.textShift, 0);  // a leader's text sits on it
        EXPECT_FALSE(fit.extendToText);
    }
}

// ---- segment numbering ----

TEST(DimSegmentNumbering, EachKindNumbersItsTexts) {
    struct Case {
        const char* what;
        DimSegmentCaller caller;
        OdUInt32 segment, pointCount, items;
        // The factory index is the factory number less one, held at 0 so that the unsigned value
        // does not wrap. Without items a note uses its last point, 3 - 1 = 2, for all three
        // numbers, and with no points it stays 0. Angular texts without items take 2 and 3 as
        // number and layout, while their cache key remains the segment, 0 and 1.
        OdUInt32 factory, layout, key, factoryIndex;
    } cases[] = {
        {"linear, first segment", DimSegmentCaller::kLinear, 1, 3, 0, 1, 1, 1, 0},
        {"linear, second segment", DimSegmentCaller::kLinear, 2, 3, 0, 2, 2, 2, 1},
        {"radial", DimSegmentCaller::kRadial, 5, 3, 0, 0, 0, 0, 0},
        {"ordinate 0", DimSegmentCaller::kOrdinate, 0, 4, 0, 0, 0, 0, 0},
        {"ordinate 1", DimSegmentCaller::kOrdinate, 1, 4, 0, 1, 1, 1, 0},
        {"ordinate 2", DimSegmentCaller::kOrdinate, 2, 4, 0, 2, 2, 2, 1},
        {"angular, no items", DimSegmentCaller::kAngular, 0, 3, 0, 2, 2, 0, 1},
        {"angular, items", DimSegmentCaller::kAngular, 0, 3, 2, 0, 0, 0, 0},
        {"angular second, items", DimSegmentCaller::kAngular, 1, 4, 1, 1, 1, 1, 0},
        {"angular second, no items", DimSegmentCaller::kAngular, 1, 4, 0, 3, 3, 1, 2},
        {"note, no items", DimSegmentCaller::kNote, 0, 3, 0, 2, 2, 2, 1},
        {"note, items", DimSegmentCaller::kNote, 0, 3, 1, 0, 0, 0, 0},
        {"note without points", DimSegmentCaller::kNote, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DimSegmentNumber n = dimSegmentNumber(c.caller, c.segment, c.pointCount, c.items);
        EXPECT_EQ(n.factoryNumber, c.factory) << c.what;
        EXPECT_EQ(n.layoutIndex, c.layout) << c.what;
        EXPECT_EQ(n.cacheKey, c.key) << c.what;
        EXPECT_EQ(n.factorySegmentIndex(), c.factoryIndex) << c.what;
    }
    // An implementation without text items numbers angular texts by their point.
    EDimAngleSize impl;
    EXPECT_EQ(dimSegmentNumber(&impl, DimSegmentCaller::kAngular, 1, 4).factoryNumber, 3u);
    // A null implementation counts as one without text items, so the note falls back to its last
    // point: 5 - 1 = 4.
    EXPECT_EQ(dimSegmentNumber(nullptr, DimSegmentCaller::kNote, 0, 5).cacheKey, 4u);
}

}  // namespace
