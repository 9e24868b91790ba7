// The drawing of one angular segment with a stand-in text of a known box: the box's span on the
// circle, where the arc is broken for embedded text, aligned text turned to read left to right,
// text and terminators moved outside a short arc by the fit mode, terminators tilted onto the
// arc, a manual text's leader with its elbow, and the state's settings.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_angular_state.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dimension_classes.h"
#include "models/model_classes.h"

namespace {

using dgn::dimang::AngularDimDrawState;
using dgn::dimang::AngularSegmentInput;

constexpr double kPi = 3.14159265358979323846;

// A laid-out text of a fixed box (0,0)-(width,height) that notes where it is drawn.
using BoxText = dgn::dimtesting::RecordingBoxText<kDimTextSimpleAngular>;

struct Arc {
    OdGeVector3d start;
    double sweep;
    double radius;
};

// What a segment drew: its arcs, its polylines (terminators and leaders) and the text's place.
struct Drawn {
    std::vector<Arc> arcs;
    std::vector<std::vector<OdGePoint3d>> polylines;
    std::vector<std::string> records;
};

// An angle-size dimension with text height 2 in the symbology, margin 0.5, lift 0.25, minimum
// leader 1, terminators 1 by 0.5 (none drawn unless a test sets their kinds) and a state for a
// text box 4 by 2 about the centre (0,0) on radius 10.
struct Segment {
    OdDgDimAngleSizePtr dim = OdDgDimAngleSize::createObject();
    AngularDimDrawState st;
    std::shared_ptr<BoxText> text = std::make_shared<BoxText>(4, 2);
    AngularSegmentInput in;

    Segment() {
        OdDgDimTextSymbology symbology;
        symbology.width = 1.5;
        symbology.height = 2;
        dim->setTextSymbology(symbology);
        dim->dimension()->record().flagsC = 0;
        st.valid = true;
        st.textLocation = 0;
        st.fitMode = 0;
        st.minLeader = 1;
        st.termWidth = 1;
        st.termHeight = 0.5;
        st.textWidth = 4;
        st.textHeight = 2;
        st.textMargin = 0.5;
        st.textLift = 0.25;
        arcFrom(0, kPi / 2);
    }
    // The arc of radius 10 about the origin from angle a over sweep s, counter-clockwise.
    void arcFrom(double a, double s, double radius = 10) {
        in.centre = OdGePoint3d::kOrigin;
        in.start = OdGePoint3d(radius * std::cos(a), radius * std::sin(a), 0);
        in.end = OdGePoint3d(radius * std::cos(a + s), radius * std::sin(a + s), 0);
        in.normal = OdGeVector3d::kZAxis;
    }
    void terminators(OdUInt32 start, OdUInt32 end) {
        dim->dimension()->setTerminator(2, start);
        dim->dimension()->setTerminator(3, end);
    }
    Drawn draw(bool horizontal) {
        dim->setFlagBit10(horizontal);
        OdStaticRxObject<OdGiDefaultContext> context;
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable(
            [&](OdGiWorldDraw* wd) { st.drawSegment(dim.get(), dim->dimension(), wd, in, text); });
        recorder.draw(&drawable);
        Drawn out;
        for (const cadkit::record::Record& r : recorder.log().records()) {
            if (r.name == "circularArc") {
                const OdGeVector3d s = r.find("start")->asPoint().asVector();
                out.arcs.push_back({s, r.find("sweep")->asReal(), r.find("radius")->asReal()});
                out.records.push_back("arc");
            } else if (r.name == "polyline") {
                std::vector<OdGePoint3d> pts;
                for (int i = 0; r.bare(i); ++i) pts.push_back(r.bare(i)->asPoint());
                out.polylines.push_back(pts);
                out.records.push_back("polyline");
            } else if (r.name == "ellipArc" || r.name == "nurbs") {
                out.records.push_back(r.name);
            }
        }
        return out;
    }
};

double angleOf(const OdGeVector3d& v) {
    double a = std::atan2(v.y, v.x);
    return a < 0 ? a + 2 * kPi : a;
}

TEST(AngularSegment, TextBoxSpanOnTheCircle) {
    // A 2 by 2 box centred on the circle of radius 10 at angle 0: its top and bottom edge lines
    // meet the circle nearest, at +-asin(1/10); at 90 degrees its side lines, at +-asin(1/10)
    // again; at 45 degrees the corner lines x = 10cos45 - 1 and y = 10sin45 + 1 ... behind and
    // ahead of the centre, each counted on from the box centre's angle.
    const double e = std::asin(0.1);
    const struct {
        double at;
        double g, h;
    } cases[] = {
        {0, -e, e},
        {kPi / 2, kPi / 2 - e, kPi / 2 + e},
        {kPi, kPi - e, kPi + e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        double g = 7, h = 7;
        ASSERT_TRUE(dgn::dimang::textBoxArcSpan(OdGePoint3d::kOrigin, 10, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis,
                                                c.at, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 2, 2, g, h));
        EXPECT_NEAR(g, c.g, 1e-9);
        EXPECT_NEAR(h, c.h, 1e-9);
    }
    // A box larger than the circle meets it nowhere near: no span, both 0.
    double g = 7, h = 7;
    EXPECT_FALSE(dgn::dimang::textBoxArcSpan(OdGePoint3d::kOrigin, 1, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, 0,
                                             OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 50, 50, g, h));
    EXPECT_EQ(g, 0);
    EXPECT_EQ(h, 0);
}

TEST(AngularSegment, EmbeddedTextBreaksTheArcAndOtherLocationsDoNot) {
    // Horizontal text centred on a quarter arc: embedded, the arc stops textMargin short of the
    // box's span on both sides; on the outer side (location 2) the arc is whole.
    Segment s;
    const Drawn embedded = s.draw(true);
    ASSERT_EQ(embedded.arcs.size(), 2u);
    double g = 0, h = 0;
    ASSERT_TRUE(dgn::dimang::textBoxArcSpan(OdGePoint3d::kOrigin, 10, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis,
                                            kPi / 4, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 4, 2, g, h));
    EXPECT_NEAR(embedded.arcs[0].sweep, g - 0.05, 1e-9);
    EXPECT_NEAR(angleOf(embedded.arcs[1].start), h + 0.05, 1e-9);
    EXPECT_NEAR(angleOf(embedded.arcs[1].start) + embedded.arcs[1].sweep, kPi / 2, 1e-9);
    // The text box is centred on the middle of the arc.
    ASSERT_EQ(s.text->origins.size(), 1u);
    const OdGePoint3d mid(10 * std::cos(kPi / 4), 10 * std::sin(kPi / 4), 0);
    EXPECT_LT(s.text->origins[0].distanceTo(mid - OdGeVector3d(2, 1, 0)), 1e-9);

    Segment outer;
    outer.st.textLocation = 2;
    const Drawn whole = outer.draw(true);
    ASSERT_EQ(whole.arcs.size(), 1u);
    EXPECT_NEAR(whole.arcs[0].sweep, kPi / 2, 1e-12);
    // Aligned embedded text: the gap is the chord's arc plus a margin each side.
    Segment aligned;
    const Drawn gapped = aligned.draw(false);
    ASSERT_EQ(gapped.arcs.size(), 2u);
    const double half = std::asin(0.2) + 0.05;
    EXPECT_NEAR(gapped.arcs[0].sweep, kPi / 4 - half, 1e-9);
    EXPECT_NEAR(angleOf(gapped.arcs[1].start), kPi / 4 + half, 1e-9);
}

TEST(AngularSegment, HorizontalTextNearAnEndTouchesTheArc) {
    // Justified left on the quarter arc of radius 10, with symbology text height 2: the reference
    // point 3 heights (6) along the arc from the start, at 0.6 radians; the tangent there points
    // up and left, so the box's top edge line (1 above it) and left edge line (2 left of it) are
    // tried, and the crossing nearest ahead is the top edge's, where the box is centred.
    Segment s;
    s.in.justification = 1;
    s.draw(true);
    const double f = std::asin((10 * std::sin(0.6) + 1) / 10);
    ASSERT_EQ(s.text->origins.size(), 1u);
    EXPECT_LT(s.text->origins[0].distanceTo(OdGePoint3d(10 * std::cos(f) - 2, 10 * std::sin(f) - 1, 0)), 1e-9);
    // Justified right: the reference point 6 back from the end, the tangent pointing down and
    // right; the box's bottom edge line (1 below) meets the arc nearest behind it.
    Segment right;
    right.in.justification = 4;
    right.draw(true);
    const double g = std::asin((10 * std::sin(kPi / 2 - 0.6) - 1) / 10);
    ASSERT_EQ(right.text->origins.size(), 1u);
    EXPECT_LT(right.text->origins[0].distanceTo(OdGePoint3d(10 * std::cos(g) - 2, 10 * std::sin(g) - 1, 0)), 1e-9);
}

TEST(AngularSegment, AlignedTextReadsLeftToRightAndUpward) {
    const struct {
        const char* what;
        double from, sweep;
        OdGeVector3d direction;
    } cases[] = {
        // The upper half: the arc's tangent at the top runs leftward, so the text is turned.
        {"top", kPi / 4, kPi / 2, OdGeVector3d(1, 0, 0)},
        // The lower half: the tangent at the bottom runs rightward already.
        {"bottom", 5 * kPi / 4, kPi / 2, OdGeVector3d(1, 0, 0)},
        // The right side: the tangent runs straight up and stays so.
        {"right", -kPi / 4, kPi / 2, OdGeVector3d(0, 1, 0)},
        // The left side: the tangent runs straight down and is turned to read upward.
        {"left", 3 * kPi / 4, kPi / 2, OdGeVector3d(0, 1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Segment s;
        s.arcFrom(c.from, c.sweep);
        s.draw(false);
        ASSERT_EQ(s.text->directions.size(), 1u);
        EXPECT_LT((s.text->directions[0] - c.direction).length(), 1e-9);
    }
}

TEST(AngularSegment, ShortArcsPutTextAndTerminatorsOutside) {
    // A 0.3-radian arc of radius 10 is 3 long: under 2 minLeader + span + 2 margins. Fit mode 6
    // puts both outside: two extension arcs of length minLeader, no arc between them without the
    // joiner, and the horizontal text before the start (justification 2) or after the end (3, the
    // centre with bit 14, and 4).
    for (const OdUInt32 justification : {2u, 3u, 4u}) {
        SCOPED_TRACE(justification);
        Segment s;
        s.arcFrom(0, 0.3);
        s.st.fitMode = 6;
        s.in.justification = justification;
        const Drawn d = s.draw(true);
        ASSERT_EQ(d.arcs.size(), 2u);
        EXPECT_NEAR(d.arcs[0].sweep, 0.1, 1e-12);
        EXPECT_NEAR(angleOf(d.arcs[0].start), 2 * kPi - 0.1, 1e-9);
        EXPECT_NEAR(d.arcs[1].sweep, 0.1, 1e-12);
        EXPECT_NEAR(angleOf(d.arcs[1].start), 0.3, 1e-9);
        ASSERT_EQ(s.text->origins.size(), 1u);
        const double at = angleOf(s.text->origins[0] - OdGePoint3d::kOrigin);
        if (justification == 2)
            EXPECT_GT(at, kPi);  // below the start, at angle -0.15
        else
            EXPECT_GT(at, 0.3);
    }
    // With the joiner the arc between the outside terminators is drawn as well.
    Segment joined;
    joined.arcFrom(0, 0.3);
    joined.st.fitMode = 6;
    joined.dim->dimension()->setFlagWord(1);
    EXPECT_EQ(joined.draw(true).arcs.size(), 3u);
}

TEST(AngularSegment, TerminatorsSitOnTheArc) {
    // Open arrows 1 long: inside, their backs are turned onto the arc (a chord of 1), pointing
    // into it; outside (fit mode 6 on a short arc), onto the extension arcs, pointing back.
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        Segment s;
        if (outside) {
            s.arcFrom(0, 0.3);
            s.st.fitMode = 6;
        }
        s.terminators(dgn::dimdraw::kTermArrow, dgn::dimdraw::kTermArrow);
        const Drawn d = s.draw(true);
        ASSERT_EQ(d.polylines.size(), 2u);
        const double ends[2] = {0, outside ? 0.3 : kPi / 2};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(d.polylines[k].size(), 3u);
            const OdGePoint3d tip = d.polylines[k][1];
            const OdGePoint3d back = d.polylines[k][0] + (d.polylines[k][2] - d.polylines[k][0]) / 2;
            EXPECT_NEAR(tip.distanceTo(OdGePoint3d(10 * std::cos(ends[k]), 10 * std::sin(ends[k]), 0)), 0, 1e-9);
            EXPECT_NEAR(back.asVector().length(), 10, 1e-9);
            EXPECT_NEAR(tip.distanceTo(back), 1, 1e-9);
            // Inside the back lies within the arc's sweep, outside beyond its end.
            const double a = std::atan2(back.y, back.x);
            const bool within = a > 0 && a < ends[1];
            EXPECT_EQ(within, !outside) << k;
        }
    }
}

TEST(AngularSegment, ManualTextOnALeaderWithItsElbow) {
    // On the arc from 90 to 180 degrees, text 3 off the arc at 12 along it (at 1.2 radians past
    // the start) on a straight leader with an elbow of minLeader (1). Its point E lies left of
    // the arc, so the text stands left of E; the elbow runs from the text's right end plus the
    // margin (E) toward +x by 1, the leader from there to the middle of the arc. The arc is whole.
    Segment s;
    s.arcFrom(kPi / 2, kPi / 2);
    OdSmartPtr<OdDgDimOptionOffset> offset = OdDgDimOptionOffset::create();
    offset->setLeaderForm(1);
    offset->setLeaderLength(true);
    s.dim->setOption(offset.get());
    s.in.justification = 0;
    s.in.along = 12;
    s.in.across = 3;
    const Drawn d = s.draw(true);
    const OdGePoint3d E(13 * std::cos(kPi / 2 + 1.2), 13 * std::sin(kPi / 2 + 1.2), 0);
    ASSERT_EQ(d.polylines.size(), 2u);
    EXPECT_LT(d.polylines[0][0].distanceTo(E), 1e-9);
    EXPECT_LT(d.polylines[0][1].distanceTo(E + OdGeVector3d(1, 0, 0)), 1e-9);
    EXPECT_LT(d.polylines[1][0].distanceTo(E + OdGeVector3d(1, 0, 0)), 1e-9);
    const OdGePoint3d middle(10 * std::cos(3 * kPi / 4), 10 * std::sin(3 * kPi / 4), 0);
    EXPECT_LT(d.polylines[1][1].distanceTo(middle), 1e-9);
    // The box: its right end the margin left of E, centred on E across.
    ASSERT_EQ(s.text->origins.size(), 1u);
    EXPECT_LT(s.text->origins[0].distanceTo(E - OdGeVector3d(4.5, 1, 0)), 1e-9);
    ASSERT_EQ(d.arcs.size(), 1u);
    EXPECT_NEAR(d.arcs[0].sweep, kPi / 2, 1e-12);
}

TEST(AngularSegment, NothingWithoutAValidStateOrAnArc) {
    Segment invalid;
    invalid.st.valid = false;
    EXPECT_TRUE(invalid.draw(true).records.empty());
    Segment empty;
    empty.text.reset();
    EXPECT_TRUE(empty.draw(true).records.empty());
    Segment centre;
    centre.in.start = centre.in.end = OdGePoint3d::kOrigin;
    EXPECT_TRUE(centre.draw(false).records.empty());
    EXPECT_TRUE(centre.text->origins.empty());
    // A start on the centre is moved onto the x axis at the end's radius.
    Segment moved;
    moved.in.start = OdGePoint3d::kOrigin;
    const Drawn d = moved.draw(true);
    ASSERT_FALSE(d.arcs.empty());
    EXPECT_NEAR(d.arcs[0].radius, 10, 1e-12);
}

TEST(AngularSegment, StateTakesSizesAndTheEmbeddedTextRule) {
    OdDgDimAngleSizePtr dim = OdDgDimAngleSize::createObject();
    OdDgDimSizes sizes;
    sizes.textLift = 0.3;
    sizes.textMargin = 0.7;
    sizes.minLeader = 9;
    sizes.terminatorWidth = 1.25;
    sizes.terminatorHeight = 0.5;
    sizes.explicitMinLeader = false;
    dim->setSizes(sizes);
    AngularDimDrawState st;
    dgn::dimang::init(st, dim.get(), dim->dimension(), std::make_shared<BoxText>(4, 2));
    EXPECT_TRUE(st.valid);
    EXPECT_EQ(st.minLeader, 2.5);  // twice the terminator width without an explicit minimum leader
    EXPECT_EQ(st.termWidth, 1.25);
    EXPECT_EQ(st.textWidth, 4);
    EXPECT_EQ(st.textHeight, 2);
    EXPECT_EQ(st.textMargin, 0.7);
    EXPECT_EQ(st.textLift, 0.3);
    // Bit 9 clear without an info linkage: text above the arc; set: embedded.
    EXPECT_EQ(st.textLocation, 1u);
    dim->dimension()->setFlagWord(1u << 9);
    dgn::dimang::init(st, dim.get(), dim->dimension(), std::make_shared<BoxText>(4, 2));
    EXPECT_EQ(st.textLocation, 0u);
    AngularDimDrawState none;
    none.valid = true;
    dgn::dimang::init(none, dim.get(), dim->dimension(), nullptr);
    EXPECT_FALSE(none.valid);
}

}  // namespace

// A dual text's separator line on the arc: in it and above it the line divides the two values,
// outside it the text stands alone.
TEST(AngularSegment, DualUnitSeparatorLineByTextLocation) {
    using DualText = dgn::dimtesting::DualBoxText<kDimTextSimpleDoubleUnit>;
    for (const auto& [location, separator] : {std::pair{0u, true}, std::pair{1u, true}, std::pair{2u, false}}) {
        SCOPED_TRACE(location);
        Segment s;
        s.st.textLocation = location;
        auto dual = std::make_shared<DualText>(4, 2, false);
        OdStaticRxObject<OdGiDefaultContext> context;
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable(
            [&](OdGiWorldDraw* wd) { s.st.drawSegment(s.dim.get(), s.dim->dimension(), wd, s.in, dual); });
        recorder.draw(&drawable);
        ASSERT_EQ(dual->origins.size(), 1u);
        bool found = false;
        for (const cadkit::record::Record& r : recorder.log().records())
            if (r.name == "polyline" && r.bare(1) && !r.bare(2))
                found = found || std::fabs(r.bare(0)->asPoint().distanceTo(r.bare(1)->asPoint()) -
                                           DualText::kSeparatorLength) < 1e-9;
        EXPECT_EQ(found, separator);
    }
}

// Where the arc of radius 10 first meets the edges of a text box centred on it, ahead of the box
// centre: of the crossings with the top-or-bottom edge and with the side edge, the nearest one,
// whichever edge it lies on (not the side edge's whenever that edge meets the arc).
TEST(AngularSegment, TextBoxContactIsTheNearestCrossingOfEitherEdge) {
    using dgn::dimang::ArcOnPlane;
    const double R = 10;
    const auto onCircleAtX = [&](double x) { return OdGePoint3d(x, std::sqrt(R * R - x * x), 0); };
    const auto onCircleAtY = [&](double y) { return OdGePoint3d(std::sqrt(R * R - y * y), y, 0); };
    struct Row {
        const char* name;
        double degrees, width, height, sweep;
        bool found;
        OdGePoint3d out;
    };
    const double c30 = R * std::cos(kPi / 6), s30 = R * std::sin(kPi / 6);
    const Row rows[] = {
        // Flat box at 30 degrees: the top edge meets the arc at 36.9 degrees, the side edge (the
        // left one, towards the tangent) at 48.2: the top edge's crossing is the contact.
        {"flat box: the top edge first", 30, 4, 2, kPi, true, onCircleAtY(s30 + 1)},
        // Tall narrow box: the side edge at 32.7 degrees comes before the top edge at 53.1.
        {"tall box: the side edge first", 30, 0.5, 6, kPi, true, onCircleAtX(c30 - 0.25)},
        // At the top of the circle the top edge lies outside it: only the side edge meets it.
        {"only the side edge", 90, 2, 2, kPi, true, OdGePoint3d(-1, std::sqrt(R * R - 1), 0)},
        // An arc that ends before the box: no edge meets it.
        {"no crossing on the arc", 60, 1, 1, kPi / 6, false, OdGePoint3d()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArcOnPlane arc;
        arc.radius = R;
        arc.sweep = row.sweep;
        const double a = row.degrees * kPi / 180;
        const OdGePoint3d ref(R * std::cos(a), R * std::sin(a), 0);
        const OdGeVector3d tangent(-std::sin(a), std::cos(a), 0);
        OdGePoint3d out;
        const bool found = dgn::dimang::textBoxArcContact(arc, ref, tangent, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis,
                                                          OdGeVector3d::kZAxis, out, row.width, row.height, true);
        EXPECT_EQ(found, row.found);
        if (row.found) {
            EXPECT_TRUE(out.isEqualTo(row.out, OdGeTol(1e-9))) << out.x << " " << out.y;
        }
    }
}
