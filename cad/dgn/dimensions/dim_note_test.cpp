// Notes and label lines: the leader (straight or fitted), terminator, landing and text of a note
// in each direction mode, the label line's two texts in every placement mode and on a line that
// runs leftwards, the explode, and hostile points. The texts are stand-ins of known size kept on
// the dimension as its text objects (each draws its box), so that where a text goes is read from
// the drawing whatever the text classes measure.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_note.h"
#include "dimensions/dim_ordinate.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimdraw;

constexpr double kPi = 3.14159265358979323846;

// A text of width w and height h that draws its box as one closed polyline of five points.
class BoxText : public OdDgDimTextDraw {
public:
    BoxText(double w, double h) : w_(w), h_(h) {}
    void buildText(const OdDgDimension*, const EDimension*) override {}
    bool layoutText(const OdDgDimension*, const EDimension*, OdGiWorldDraw*, double, OdUInt32, double) override {
        return true;
    }
    bool drawText(const OdDgDimension*, OdGiWorldDraw* draw, const OdGePoint3d& origin, const OdGeVector3d& direction,
                  const OdGeVector3d& normal) override {
        const OdGeVector3d up = OdGeVector3d(direction).rotateBy(kPi / 2, normal);
        const OdGePoint3d box[5] = {origin, origin + direction * w_, origin + direction * w_ + up * h_,
                                    origin + up * h_, origin};
        draw->geometry().polyline(5, box);
        return true;
    }
    OdGeExtents3d& getExtents(OdGeExtents3d& e, OdUInt32, OdUInt32) const override {
        e.set(OdGePoint3d(0, 0, 0), OdGePoint3d(w_, h_, 0));
        return e;
    }
    OdUInt32 getTextKind() const override { return kDimTextNote; }

private:
    double w_, h_;
};

DimensionPointRecord point(double x, double y, double u = 0.0) {
    DimensionPointRecord p;
    p.position = OdGePoint3d(x, y, 0);
    p.firstOffset = u;
    return p;
}

struct Drawn {
    std::vector<std::vector<OdGePoint3d>> lines;  // every polyline
    int nurbs = 0;
    std::vector<std::string> warnings;
    std::string log;
    // The polylines of n points.
    std::vector<std::vector<OdGePoint3d>> of(std::size_t n) const {
        std::vector<std::vector<OdGePoint3d>> out;
        for (const auto& l : lines)
            if (l.size() == n) out.push_back(l);
        return out;
    }
};

// A note or label line in the text design: texts 2 high and 1.5 wide, margin 0.5, lift 0.5,
// terminators 1 by 0.5.
struct KindDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    KindDesign(OdDgDimensionPtr d, const std::vector<DimensionPointRecord>& points, OdUInt32 flagBits = 0) : dim(d) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.textLift = 0.5;
        s.textMargin = 0.5;
        dim->setSizes(s);
        for (const DimensionPointRecord& p : points) dim->addPoint(p);
        dim->dimension()->setFlagWord(dim->dimension()->getFlagWord() | flagBits);
    }
    void keepText(OdUInt32 key, double w, double h = 2.0) {
        keepKindText(dim->dimension(), key, std::make_shared<BoxText>(w, h));
    }

    Drawn drawn(const std::vector<const OdGiDrawable*>& drawables = {}) {
        Drawn out;
        const std::vector<const OdGiDrawable*> those =
            drawables.empty() ? std::vector<const OdGiDrawable*>{dim.get()} : drawables;
        out.log = dgn::dimtesting::drawnRecords(db.get(), those, [&](const cadkit::record::Record& r) {
            if (r.name == "polyline") out.lines.push_back(dgn::dimtesting::pointsOf(r));
            if (r.name == "nurbs") ++out.nurbs;
        });
        out.warnings = kEnv->host().warningTexts();
        return out;
    }
};

constexpr OdUInt32 kEmbedded = 1u << 9, kHorizontal = 1u << 10;

void expectAt(const OdGePoint3d& p, double x, double y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// ---- notes ----

TEST(NoteDimensions, LeaderTerminatorLandingAndText) {
    // Text 4 wide and 2 high; landing 2 x 1.5; gap 0.5; lift 0.5.
    struct Case {
        const char* what;
        std::vector<DimensionPointRecord> points;
        OdUInt32 flags;
        double landingEnd[2];
        double origin[2];  // the text box's first corner
        double dir[2];
    } const cases[] = {
        // Horizontal, centred on the landing: after the landing at the gap.
        {"pointing right", {point(0, 0), point(10, 5)}, kHorizontal | kEmbedded, {13, 5}, {13.5, 4}, {1, 0}},
        // Pointing left: the text ends a gap before the landing's end and reads left to right.
        {"pointing left", {point(0, 0), point(-10, 5)}, kHorizontal | kEmbedded, {-13, 5}, {-17.5, 4}, {1, 0}},
        // Above the landing: back along the last segment by width and gap, lifted.
        {"above the landing", {point(0, 0), point(10, 0)}, kHorizontal, {13, 0}, {9, 0.5}, {1, 0}},
        // Along the leader (no horizontal text, no linkage: mode 2), no landing.
        {"along the leader", {point(0, 0), point(0, 10)}, kEmbedded, {0, 10}, {1, 10.5}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KindDesign d(OdDgDimNote::createObject(), c.points, c.flags);
        d.keepText(1, 4.0);
        const Drawn out = d.drawn();
        const auto twos = out.of(2);
        ASSERT_GE(twos.size(), 1u) << out.log;
        // The leader through both points first.
        expectAt(twos[0].front(), c.points[0].position.x, c.points[0].position.y, "leader start");
        expectAt(twos[0].back(), c.points[1].position.x, c.points[1].position.y, "leader end");
        // The arrow at point 0, its tip there.
        const auto arrows = out.of(3);
        ASSERT_EQ(arrows.size(), 1u) << out.log;
        expectAt(arrows[0][1], 0, 0, "arrow tip");
        const bool landing = c.flags & kHorizontal;
        ASSERT_EQ(twos.size(), landing ? 2u : 1u) << out.log;
        if (landing) expectAt(twos[1].back(), c.landingEnd[0], c.landingEnd[1], "landing end");
        const auto boxes = out.of(5);
        ASSERT_EQ(boxes.size(), 1u) << out.log;
        expectAt(boxes[0][0], c.origin[0], c.origin[1], "text origin");
        expectAt(boxes[0][1], c.origin[0] + 4 * c.dir[0], c.origin[1] + 4 * c.dir[1], "text end");
        EXPECT_TRUE(out.warnings.empty());
    }
}

TEST(NoteDimensions, CurvedLeaderEndsAlongTheTextDirection) {
    // Curved, horizontal text (mode 0), three points: one fitted curve, no straight leader.
    for (const double endX : {14.0, -14.0}) {
        SCOPED_TRACE(endX);
        KindDesign d(OdDgDimNote::createObject(), {point(0, 0), point(5, 6), point(endX, 8)}, kHorizontal | kEmbedded);
        static_cast<OdDgDimNote*>(d.dim.get())->setInfoFlag3(true);
        d.keepText(2, 4.0);
        const Drawn out = d.drawn();
        EXPECT_EQ(out.nurbs, 1) << out.log;
        EXPECT_TRUE(out.of(3).size() == 1u);  // the arrow
        // No polyline through the three points: the landing is the only line.
        const auto twos = out.of(2);
        ASSERT_EQ(twos.size(), 1u) << out.log;
        expectAt(twos[0].front(), endX, 8, "landing start");
        expectAt(twos[0].back(), endX + (endX > 0 ? 3 : -3), 8, "landing end");
    }
    // The curve's end tangent: the fit reaches the last point moving along x.
    const NoteTextPlacement p = placeNoteText(0, OdGePoint3d(10, 0, 0), OdGeVector3d(0.6, 0.8, 0), OdGeVector3d::kXAxis,
                                              OdGeVector3d::kYAxis, OdGeVector3d::kZAxis, 3, 0.5, 0.5, 4, 2, true);
    expectAt(p.landingEnd, 13, 0, "landing along x");
}

TEST(NoteDimensions, WithoutATextOnlyTheLeaderAndTerminator) {
    // No text object (the factory's classes for notes may give none) or one of width 0.
    for (const double w : {-1.0, 0.0}) {
        SCOPED_TRACE(w);
        KindDesign d(OdDgDimNote::createObject(), {point(0, 0), point(10, 0)}, kHorizontal | kEmbedded);
        if (w >= 0)
            d.keepText(1, w);
        else
            keepKindText(d.dim->dimension(), 1, OdDgDimTextDrawPtr());
        const Drawn out = d.drawn();
        EXPECT_EQ(out.of(2).size(), 1u) << out.log;  // the leader, no landing
        EXPECT_EQ(out.of(3).size(), 1u) << out.log;  // the arrow
        EXPECT_TRUE(out.of(5).empty());
    }
}

TEST(NoteDimensions, HostileLeaders) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A leader of one point draws nothing; a NaN point skips the note with one warning naming
    // it; repeated points of a fitted leader leave a finite curve.
    KindDesign one(OdDgDimNote::createObject(), {point(3, 3)}, kHorizontal);
    one.keepText(0, 4.0);
    Drawn out = one.drawn();
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(out.warnings.empty());

    KindDesign bad(OdDgDimNote::createObject(), {point(0, 0), point(nan, 2), point(4, 4)}, kHorizontal);
    bad.keepText(2, 4.0);
    out = bad.drawn();
    EXPECT_TRUE(out.lines.empty());
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_NE(out.warnings[0].find("h="), std::string::npos);

    KindDesign same(OdDgDimNote::createObject(), {point(1, 1), point(1, 1), point(1, 1)}, kHorizontal);
    static_cast<OdDgDimNote*>(same.dim.get())->setInfoFlag3(true);
    same.keepText(2, 4.0);
    out = same.drawn();
    EXPECT_EQ(out.log.find("nan"), std::string::npos) << out.log;
    EXPECT_EQ(out.log.find("inf"), std::string::npos) << out.log;
    EXPECT_EQ(out.nurbs, 0);
}

// ---- label lines ----

TEST(LabelLineDimensions, TextsInEveryMode) {
    // Length text 4 wide, angle text 2 wide, symbology width 0.5 and height 2, centre s = 5, lift
    // 0.5: above puts a text's foot at 0.5, below at -2.5.
    struct Case {
        OdUInt32 mode;
        double length[2], angle[2];  // start along the line and foot; NaN where not drawn
    };
    const double no = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0, {3, 0.5}, {4, -2.5}}, {1, {3, -2.5}, {4, 0.5}}, {2, {3, 0.5}, {no, no}},     {3, {no, no}, {4, 0.5}},
        {4, {3, -2.5}, {no, no}}, {5, {no, no}, {4, -2.5}}, {6, {1.5, 0.5}, {6.5, 0.5}}, {7, {1.5, -2.5}, {6.5, -2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        KindDesign d(OdDgDimLabelLine::createObject(), {point(0, 0, 5), point(20, 0)});
        OdDgDimTextSymbology symbology;
        d.dim->getTextSymbology(symbology);
        symbology.width = 0.5;
        d.dim->setTextSymbology(symbology);
        d.dim->setInfoCode1(c.mode);
        d.keepText(0, 4.0);
        d.keepText(1, 2.0, 1.0);
        const Drawn out = d.drawn();
        // The length text first, then the angle text; told apart by their heights.
        std::vector<std::vector<OdGePoint3d>> lengthBox, angleBox;
        for (const auto& b : out.of(5)) (std::fabs(b[3].y - b[0].y - 2) < 1e-9 ? lengthBox : angleBox).push_back(b);
        ASSERT_EQ(lengthBox.size(), std::isnan(c.length[0]) ? 0u : 1u) << out.log;
        ASSERT_EQ(angleBox.size(), std::isnan(c.angle[0]) ? 0u : 1u) << out.log;
        if (!lengthBox.empty()) {
            expectAt(lengthBox[0][0], c.length[0], c.length[1], "length text");
            expectAt(lengthBox[0][1], c.length[0] + 4, c.length[1], "length text end");
        }
        if (!angleBox.empty()) {
            expectAt(angleBox[0][0], c.angle[0], c.angle[1], "angle text");
            expectAt(angleBox[0][1], c.angle[0] + 2, c.angle[1], "angle text end");
        }
        EXPECT_TRUE(out.lines.size() == out.of(5).size()) << "a label line draws no line of its own";
    }
}

TEST(LabelLineDimensions, LeftwardLineReadsLeftToRightLengthFirst) {
    // The line from x 20 to 0: texts along +x, the length (at 11.5-15.5) still before the angle
    // (16.5-18.5); the feet still above the line.
    KindDesign d(OdDgDimLabelLine::createObject(), {point(20, 0, 5), point(0, 0)});
    OdDgDimTextSymbology symbology;
    d.dim->getTextSymbology(symbology);
    symbology.width = 0.5;
    d.dim->setTextSymbology(symbology);
    d.dim->setInfoCode1(6);
    d.keepText(0, 4.0);
    d.keepText(1, 2.0, 1.0);
    const Drawn out = d.drawn();
    const auto boxes = out.of(5);
    ASSERT_EQ(boxes.size(), 2u) << out.log;
    expectAt(boxes[0][0], 11.5, 0.5, "length text");
    expectAt(boxes[0][1], 15.5, 0.5, "length text end");
    expectAt(boxes[1][0], 16.5, 0.5, "angle text");
    expectAt(boxes[1][1], 18.5, 0.5, "angle text end");
    // Straight down in the view: turned as well; straight up: not.
    for (const double dy : {-10.0, 10.0}) {
        const LabelLinePlacement p =
            placeLabelLineTexts(2, OdGePoint3d(0, 0, 0), OdGeVector3d(0, dy > 0 ? 1 : -1, 0), OdGeVector3d(-1, 0, 0),
                                OdGeVector3d::kXAxis, OdGeVector3d::kZAxis, 5, 4, 2, 0.5, 2, 0.5);
        EXPECT_NEAR(p.lengthDirection.y, 1.0, 1e-12) << dy;
    }
}

TEST(LabelLineDimensions, HostilePoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KindDesign bad(OdDgDimLabelLine::createObject(), {point(0, 0, nan), point(20, 0)});
    bad.keepText(0, 4.0);
    bad.keepText(1, 2.0);
    Drawn out = bad.drawn();
    EXPECT_TRUE(out.lines.empty());
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_NE(out.warnings[0].find("h="), std::string::npos);
    // A line of length 0 runs along the view's x axis.
    KindDesign zero(OdDgDimLabelLine::createObject(), {point(3, 3, 5), point(3, 3)});
    zero.keepText(0, 4.0);
    zero.keepText(1, 2.0);
    out = zero.drawn();
    EXPECT_EQ(out.of(5).size(), 2u);
    EXPECT_EQ(out.log.find("nan"), std::string::npos) << out.log;
}

// ---- explode ----

TEST(NoteDimensions, ExplodedElementsDrawTheSame) {
    for (const bool label : {false, true}) {
        SCOPED_TRACE(label);
        KindDesign d(
            label ? OdDgDimensionPtr(OdDgDimLabelLine::createObject()) : OdDgDimensionPtr(OdDgDimNote::createObject()),
            {point(0, 0, 5), point(10, 5), point(14, 5)}, kHorizontal | kEmbedded);
        d.keepText(0, 4.0);
        d.keepText(1, 2.0, 1.0);
        d.keepText(2, 4.0);
        const Drawn own = d.drawn();
        OdRxObjectPtrArray parts;
        ASSERT_EQ(d.dim->explodeToElements(parts), eOk);
        std::vector<const OdGiDrawable*> drawables = dgn::dimtesting::drawablesOf(parts);
        const Drawn exploded = d.drawn(drawables);
        ASSERT_EQ(exploded.lines.size(), own.lines.size()) << own.log << exploded.log;
        for (std::size_t i = 0; i < own.lines.size(); ++i) {
            ASSERT_EQ(exploded.lines[i].size(), own.lines[i].size());
            for (std::size_t k = 0; k < own.lines[i].size(); ++k)
                EXPECT_TRUE(exploded.lines[i][k].isEqualTo(own.lines[i][k], OdGeTol(1e-9)));
        }
    }
}

}  // namespace
