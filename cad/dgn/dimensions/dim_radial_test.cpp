// Radius, diameter, parallel and perpendicular diameter and centre-mark dimensions: the measured
// value and dimension line against ezdxf's rendered radius and diameter dimensions, the terminator
// arrangements on either side of the circle, where the text stands at the leader's end, the
// diameters beside their circle, the centre mark, and each kind exploded into elements that draw
// what the dimension draws.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_center_mark.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_radial.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimdraw;

constexpr double kPi = 3.14159265358979323846;

DimensionPointRecord point(double x, double y, double z = 0.0, OdUInt16 flags = 0) {
    DimensionPointRecord p;
    p.position = OdGePoint3d(x, y, z);
    p.flags = flags;
    return p;
}

// A dimension of the given class in the text design's model: text 2 high and 1.5 wide, arrows 1
// by 0.5 at the ends, extension-line offset 0.5 and extension 1, centre size 1.5.
struct RadialDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit RadialDesign(OdDgDimensionPtr d, const std::vector<DimensionPointRecord>& points) : dim(std::move(d)) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.extensionOffset = 0.5;
        s.extensionExtension = 1;
        s.textLift = 0.5;
        s.textMargin = 0.5;
        s.centreSize = 1.5;
        dim->setSizes(s);
        EDimension* impl = dim->dimension();
        impl->setTerminator(2, 1);
        impl->setTerminator(3, 1);
        for (const DimensionPointRecord& p : points) dim->addPoint(p);
    }
    EDimension* impl() { return dim->dimension(); }
    // Terminator arrangement 0-3 in bits 0-1 of the second flag word.
    void arrangement(OdUInt32 a) { impl()->record().flagsC = (impl()->record().flagsC & ~7u) | a; }
    void flagC(int bit, bool on) {
        OdUInt32& w = impl()->record().flagsC;
        w = on ? w | (1u << bit) : w & ~(1u << bit);
    }
    void flagB(int bit, bool on) {
        const OdUInt32 w = impl()->getFlagWord();
        impl()->setFlagWord(on ? w | (1u << bit) : w & ~(1u << bit));
    }

    // The log of the drawables drawn one after another: geometry records without indentation,
    // then the warnings.
    std::string drawn(const std::vector<const OdGiDrawable*>& drawables) {
        return dgn::dimtesting::geometryLog(db.get(), drawables, {"polyline ", "polygon ", "text ", "shell"});
    }
    std::string drawn() { return drawn({dim.get()}); }
};

void expectAt(const OdGePoint3d& got, const OdGePoint3d& want, double tol, const std::string& what) {
    EXPECT_TRUE(got.distanceTo(want) <= tol) << what << ": (" << got.x << "," << got.y << "," << got.z << ") not ("
                                             << want.x << "," << want.y << "," << want.z << ")";
}
void expectAlong(const OdGeVector3d& got, const OdGeVector3d& want, const std::string& what) {
    EXPECT_TRUE((got - want).length() <= 1e-12) << what << ": (" << got.x << "," << got.y << "," << got.z << ")";
}

// The two-point polylines drawn by fn, in order (an arrow is a polyline of three).
std::vector<std::pair<OdGePoint3d, OdGePoint3d>> linesOf(const std::function<void(OdGiWorldDraw*)>& fn) {
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable(fn);
    recorder.draw(&drawable);
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> lines;
    for (const cadkit::record::Record& r : recorder.log().records())
        if (r.name == "polyline" && r.find("n")->asInteger() == 2)
            lines.emplace_back(r.bare(0)->asPoint(), r.bare(1)->asPoint());
    return lines;
}

using dgn::dimtesting::count;

// ---- against ezdxf ----

// A radius whose leader point lies inside its circle in arrangement 1 draws the line from the
// centre to the circle, as ezdxf's radius does; a diameter inside its circle hands the whole
// diameter to the segment core, as ezdxf draws it.
TEST(RadialDimensions, ValueAndLineMatchEzdxf) {
    std::ifstream in(DIM_RADIAL_EZDXF_CASES);
    ASSERT_TRUE(in) << DIM_RADIAL_EZDXF_CASES;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        double cx, cy, r, degrees, value, sx, sy, ex, ey;
        fields >> kind >> cx >> cy >> r >> degrees >> value >> sx >> sy >> ex >> ey;
        ASSERT_TRUE(fields) << line;
        SCOPED_TRACE(line);
        ++rows;
        const bool radius = kind == "radius";
        const double a = degrees * kPi / 180;
        const OdGeVector3d dir(std::cos(a), std::sin(a), 0);
        const OdGePoint3d c(cx, cy, 0);
        // Point 1 on the circle a quarter turn away: the radius is its distance, not its direction.
        const OdGePoint3d on = c + OdGeVector3d(-dir.y, dir.x, 0) * r, leader = c + dir * (r / 2);
        RadialDesign d(radius ? OdDgDimensionPtr(OdDgDimRadius::createObject())
                              : OdDgDimensionPtr(OdDgDimDiameter::createObject()),
                       {point(c.x, c.y), point(on.x, on.y), point(leader.x, leader.y)});
        d.arrangement(1);
        RadialGeometry g;
        ASSERT_TRUE(radialGeometry(d.dim.get(), d.impl(), radius ? 1 : 0, g));
        EXPECT_NEAR(g.value, value, 1e-9);
        if (radius) {
            ASSERT_TRUE(g.hasLine);
            expectAt(g.lineFrom, OdGePoint3d(sx, sy, 0), 1e-9, "line start");
            expectAt(g.lineTo, OdGePoint3d(ex, ey, 0), 1e-9, "line end");
            // Drawn: the line first, then the arrow at the circle.
            const auto lines = linesOf([&](OdGiWorldDraw* w) { d.dim->worldDraw(w); });
            ASSERT_FALSE(lines.empty());
            expectAt(lines[0].first, OdGePoint3d(sx, sy, 0), 1e-9, "drawn line start");
            expectAt(lines[0].second, OdGePoint3d(ex, ey, 0), 1e-9, "drawn line end");
        } else {
            ASSERT_TRUE(g.throughCore);
            expectAt(g.coreStart, OdGePoint3d(sx, sy, 0), 1e-9, "diameter start");
            expectAt(g.coreEnd, OdGePoint3d(ex, ey, 0), 1e-9, "diameter end");
            EXPECT_TRUE(g.leader.empty());
        }
    }
    EXPECT_EQ(rows, 144);
}

// ---- terminator arrangements ----

TEST(RadialDimensions, TerminatorArrangementsOnEitherSideOfTheCircle) {
    const OdGeVector3d x = OdGeVector3d::kXAxis;
    const struct {
        const char* what;
        double r, p2;  // the circle's radius and the leader point's x (the centre at 0, along +x)
        OdUInt32 arrangement;
        bool opposite;
        bool hasLine;
        double lineFrom, lineTo;
        double leaderFirst;                                  // NaN: no leader drawn
        std::vector<std::pair<double, double>> terminators;  // x of the tip, x of the direction
    } cases[] = {
        {"outside, 0", 10, 20, 0, false, false, 0, 0, 10, {{10, 1}}},
        {"outside, 0, opposite", 10, 20, 0, true, false, 0, 0, -10, {{-10, 1}}},
        {"outside, 1", 10, 20, 1, false, false, 0, 0, 0, {{10, 1}}},
        {"outside, 1, opposite", 10, 20, 1, true, false, 0, 0, -10, {{0, 1}}},
        {"outside, 2", 10, 20, 2, false, false, 0, 0, -10, {{10, -1}, {-10, 1}}},
        {"outside, 2, opposite", 10, 20, 2, true, false, 0, 0, 10, {{10, -1}, {-10, 1}}},
        {"outside, 3", 10, 20, 3, false, false, 0, 0, 0, {{10, -1}}},
        {"outside, 3, opposite", 10, 20, 3, true, false, 0, 0, -10, {{-10, 1}}},
        // A radius not above the terminator width: the terminator points at the circle from outside.
        {"outside, 3, radius below the terminator", 0.5, 20, 3, false, false, 0, 0, 0, {{-0.5, 1}}},
        {"outside, 3, radius below the terminator, opposite", 0.5, 20, 3, true, false, 0, 0, -0.5, {{-0.5, -1}}},
        {"inside, 0", 10, 4, 0, false, false, 0, 0, 10, {{10, -1}}},
        {"inside, 0, opposite", 10, 4, 0, true, false, 0, 0, -10, {{-10, 1}}},
        {"inside, 1", 10, 4, 1, false, true, 0, 10, NAN, {{10, -1}}},
        {"inside, 1, opposite", 10, 4, 1, true, true, 4, -10, NAN, {{-10, 1}}},
        {"inside, 3", 10, 4, 3, false, true, 0, 10, NAN, {{10, -1}}},
        {"inside, 2", 10, 4, 2, false, true, -10, 10, NAN, {{-10, 1}, {10, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadialDesign d(OdDgDimensionPtr(OdDgDimRadius::createObject()), {point(0, 0), point(0, c.r), point(c.p2, 0)});
        d.arrangement(c.arrangement);
        d.flagB(17, c.opposite);
        RadialGeometry g;
        ASSERT_TRUE(radialGeometry(d.dim.get(), d.impl(), 1, g));
        EXPECT_DOUBLE_EQ(g.value, c.r);
        EXPECT_EQ(g.hasLine, c.hasLine);
        if (c.hasLine) {
            expectAt(g.lineFrom, OdGePoint3d(c.lineFrom, 0, 0), 1e-12, "line start");
            expectAt(g.lineTo, OdGePoint3d(c.lineTo, 0, 0), 1e-12, "line end");
        }
        if (std::isnan(c.leaderFirst)) {
            EXPECT_TRUE(g.leader.empty());
        } else {
            ASSERT_EQ(g.leader.size(), 2u);
            expectAt(g.leader[0], OdGePoint3d(c.leaderFirst, 0, 0), 1e-12, "leader start");
            expectAt(g.leader[1], OdGePoint3d(c.p2, 0, 0), 1e-12, "leader end");
        }
        ASSERT_EQ(g.terminators.size(), c.terminators.size());
        for (std::size_t i = 0; i < c.terminators.size(); ++i) {
            expectAt(g.terminators[i].point, OdGePoint3d(c.terminators[i].first, 0, 0), 1e-12, "terminator");
            expectAlong(g.terminators[i].direction, x * c.terminators[i].second, "terminator direction");
        }
        // The text reads its place from the leader starting at the circle on the dimension's side.
        ASSERT_GE(g.textLeader.size(), 2u);
        expectAt(g.textLeader[0], OdGePoint3d(c.opposite ? -c.r : c.r, 0, 0), 1e-12, "text leader start");
        // Drawn, each terminator is an arrow of two strokes.
        const std::string log = d.drawn();
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        EXPECT_EQ(count(log, "text "), 1) << log;
    }
}

TEST(RadialDimensions, DiameterInsideItsCircleIsOneSegmentOfTwiceTheRadius) {
    RadialDesign d(OdDgDimensionPtr(OdDgDimDiameter::createObject()), {point(5, 5), point(5, 15), point(7, 5)});
    RadialGeometry g;
    ASSERT_TRUE(radialGeometry(d.dim.get(), d.impl(), 0, g));
    EXPECT_TRUE(g.throughCore);
    EXPECT_DOUBLE_EQ(g.value, 20);
    expectAt(g.coreStart, OdGePoint3d(-5, 5, 0), 1e-12, "start");
    expectAt(g.coreEnd, OdGePoint3d(15, 5, 0), 1e-12, "end");
    EXPECT_TRUE(g.leader.empty() && g.terminators.empty() && g.textLeader.empty());
    // The segment core draws the line, the two arrows and the one text "20"; no leader text.
    const std::string log = d.drawn();
    EXPECT_EQ(count(log, "text "), 1) << log;
    EXPECT_NE(log.find("20\"\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    // The text object is kept under key 0 and drawn again unchanged; a moved point is a changed
    // setting, and the next drawing measures anew.
    EXPECT_EQ(d.impl()->drawCacheSize(), 1u);
    EXPECT_EQ(d.drawn(), log);
    d.dim->setDimPoint(1, point(5, 16));
    EXPECT_EQ(d.impl()->drawCacheSize(), 0u);
    EXPECT_NE(d.drawn().find("22\"\n"), std::string::npos);
    // A transform moves every point: the kept text is dropped with it, and the next drawing
    // shows the scaled diameter.
    ASSERT_EQ(d.dim->transformBy(OdGeMatrix3d::scaling(2.0)), eOk);
    EXPECT_NE(d.drawn().find("44\"\n"), std::string::npos) << d.drawn();
    // Outside the circle the same diameter draws its leader, its text after it.
    RadialDesign out(OdDgDimensionPtr(OdDgDimDiameter::createObject()), {point(5, 5), point(5, 15), point(25, 5)});
    ASSERT_TRUE(radialGeometry(out.dim.get(), out.impl(), 0, g));
    EXPECT_FALSE(g.throughCore);
    EXPECT_FALSE(g.opposite);
    ASSERT_EQ(g.leader.size(), 2u);
}

// ---- the text at the leader's end ----

TEST(RadialDimensions, TextReadsLeftToRightAndUpward) {
    const OdGeVector3d X = OdGeVector3d::kXAxis, Y = OdGeVector3d::kYAxis, Z = OdGeVector3d::kZAxis;
    const OdGePoint3d end(10, 10, 0);
    const double w = 4, h = 2, margin = 0.5, lift = 0.25;
    const struct {
        const char* what;
        OdGeVector3d d0;
        OdUInt32 location;
        bool dual;
        bool flipped;
        OdGePoint3d origin;
    } cases[] = {
        // Embedded in the line: after the leader end by the margin, centred on the line.
        {"to the right", X, 0, false, false, OdGePoint3d(10.5, 9, 0)},
        // To the left: turned, so that it ends the margin beyond the leader's end.
        {"to the left", -X, 0, false, true, OdGePoint3d(5.5, 9, 0)},
        {"straight up", Y, 0, false, false, OdGePoint3d(11, 10.5, 0)},
        {"straight down", -Y, 0, false, true, OdGePoint3d(11, 5.5, 0)},
        // Above the line: back by the text width, lifted.
        {"above, to the right", X, 1, false, false, OdGePoint3d(6.5, 10.25, 0)},
        // Dual-unit text is not shifted.
        {"dual, to the right", X, 0, true, false, OdGePoint3d(10.5, 10, 0)},
        {"dual above, to the right", X, 1, true, false, OdGePoint3d(10.5, 10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RadialTextPlace p = radialTextPlace(end, c.d0, X, Z, w, h, margin, lift, c.location, c.dual);
        EXPECT_EQ(p.flipped, c.flipped);
        expectAlong(p.direction, c.flipped ? -c.d0 : c.d0, "direction");
        expectAt(p.origin, c.origin, 1e-12, "origin");
        EXPECT_GE(p.direction.dotProduct(X) + p.direction.dotProduct(Y), 0.0);
    }
    // Drawn: the leader from (10,0) to (20,0); embedded text is centred on it after the margin, text
    // above it ends at the leader's end, lifted.
    for (OdUInt32 location : {0u, 1u}) {
        SCOPED_TRACE(location);
        RadialDesign d(OdDgDimensionPtr(OdDgDimRadius::createObject()), {point(0, 0), point(10, 0), point(20, 0)});
        d.dim->setInfoTextMode(location);
        const std::string log = d.drawn();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(text pos=\(([^,]+),([^,]+),)"))) << log;
        const double x = std::stod(m[1]), y = std::stod(m[2]);
        if (location == 0) {
            EXPECT_DOUBLE_EQ(x, 20.5);
            EXPECT_TRUE(y < -0.5 && y > -1.5) << y;
        } else {
            EXPECT_TRUE(x < 19.5 && x > 16) << x;
            EXPECT_DOUBLE_EQ(y, 0.5);
        }
    }
}

TEST(RadialDimensions, HorizontalTextLandsTwiceTheTextWidthTowardTheLeader) {
    const struct {
        double x2;
        double landing;
    } cases[] = {{12, 15}, {-12, -15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x2);
        RadialDesign d(OdDgDimensionPtr(OdDgDimRadius::createObject()), {point(0, 0), point(10, 0), point(c.x2, 10)});
        d.flagB(10, true);
        RadialGeometry g;
        ASSERT_TRUE(radialGeometry(d.dim.get(), d.impl(), 1, g));
        ASSERT_EQ(g.leader.size(), 3u);
        expectAt(g.leader[2], OdGePoint3d(c.landing, 10, 0), 1e-12, "landing");
        // The text follows the landing: level, starting the margin after it (the left one turned).
        const std::string log = d.drawn();
        EXPECT_EQ(count(log, "text "), 1) << log;
    }
    // A leader point on the centre: the direction is the dimension's x axis.
    RadialDesign d(OdDgDimensionPtr(OdDgDimRadius::createObject()), {point(0, 0), point(10, 0), point(0, 0)});
    const double m[9] = {std::cos(0.5), -std::sin(0.5), 0, std::sin(0.5), std::cos(0.5), 0, 0, 0, 1};
    d.dim->setRotationMatrix(m);
    RadialGeometry g;
    ASSERT_TRUE(radialGeometry(d.dim.get(), d.impl(), 1, g));
    expectAlong(g.dir, OdGeVector3d(std::cos(0.5), std::sin(0.5), 0), "fallback direction");
}

// ---- diameters beside their circle ----

TEST(RadialDimensions, ParallelDiameters) {
    const struct {
        const char* what;
        double r;
        OdGePoint3d p2;
        OdUInt32 alignment;
        OdGePoint3d a, b;  // the dimension line
        double reach;      // the extension lines' length
    } cases[] = {
        // Along the points: the line of length 8 passes through P2, across C-P2.
        {"along the points", 4, OdGePoint3d(0, 10, 0), 2, OdGePoint3d(-4, 10, 0), OdGePoint3d(4, 10, 0), 11},
        {"along the points, turned", 4, OdGePoint3d(10, 0, 0), 2, OdGePoint3d(10, 4, 0), OdGePoint3d(10, -4, 0), 11},
        // In the view, straight above: along the view's x axis, h above the diameter.
        {"in the view, above", 5, OdGePoint3d(1, 12, 0), 0, OdGePoint3d(-5, 12, 0), OdGePoint3d(5, 12, 0), 13},
        {"in the view, right", 5, OdGePoint3d(12, 1, 0), 0, OdGePoint3d(12, 5, 0), OdGePoint3d(12, -5, 0), 13},
        // On the diagonal: not closer to x than to y, so along x.
        {"in the view, on the diagonal", 5, OdGePoint3d(8, 8, 0), 0, OdGePoint3d(-5, 8, 0), OdGePoint3d(5, 8, 0), 9},
        // On the centre: along x through the centre.
        {"along the points, on the centre", 6, OdGePoint3d(0, 0, 0), 2, OdGePoint3d(-6, 0, 0), OdGePoint3d(6, 0, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadialDesign d(OdDgDimensionPtr(OdDgDimDiameterParallel::createObject()),
                       {point(0, 0), point(c.r, 0), point(c.p2.x, c.p2.y)});
        d.dim->setFlagCode12(c.alignment);
        DiameterGeometry g;
        ASSERT_TRUE(diameterParallelGeometry(d.dim.get(), d.impl(), g));
        expectAt(g.A, c.a, 1e-12, "A");
        expectAt(g.B, c.b, 1e-12, "B");
        for (const auto& l : g.extensionLines) {
            EXPECT_TRUE(l.drawn);
            EXPECT_NEAR(l.from.distanceTo(l.to), c.reach, 1e-12);
            EXPECT_NEAR(l.from.distanceTo(OdGePoint3d()), c.r, 1e-12);
        }
        // Drawn through the draw entry: no warning, the two extension lines first, one text of 2r.
        const std::string log = d.drawn();
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        EXPECT_EQ(count(log, "text "), 1) << log;
        EXPECT_NE(log.find(" " + std::to_string(static_cast<int>(2 * c.r)) + "\"\n"), std::string::npos) << log;
        const auto lines = linesOf([&](OdGiWorldDraw* w) { d.dim->worldDraw(w); });
        ASSERT_GE(lines.size(), 3u);
        expectAt(lines[0].first, g.extensionLines[0].from, 1e-12, "first extension line");
        expectAt(lines[1].first, g.extensionLines[1].from, 1e-12, "second extension line");
    }
    // Points 0 and 1 ask for no extension line; point 2 does not count.
    for (int bit : {0, 1, 2}) {
        SCOPED_TRACE(bit);
        std::vector<DimensionPointRecord> ps = {point(0, 0), point(4, 0), point(0, 10)};
        ps[bit].flags |= 0x10;
        RadialDesign d(OdDgDimensionPtr(OdDgDimDiameterParallel::createObject()), ps);
        d.dim->setFlagCode12(2);
        DiameterGeometry g;
        ASSERT_TRUE(diameterParallelGeometry(d.dim.get(), d.impl(), g));
        EXPECT_EQ(g.extensionLines[0].drawn, bit != 0);
        EXPECT_EQ(g.extensionLines[1].drawn, bit != 1);
    }
}

TEST(RadialDimensions, PerpendicularDiameters) {
    const struct {
        const char* what;
        double z;  // the height of P2 above the circle's plane
        double from, to;
    } cases[] = {
        // Above: from g above the diameter's ends to e beyond the dimension line.
        {"above the plane", 6, 0.5, 7},
        {"below the plane", -6, -0.5, -7},
        {"in the plane", 0, 0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadialDesign d(OdDgDimensionPtr(OdDgDimDiameterPerpendicular::createObject()),
                       {point(0, 0), point(5, 0), point(10, 0, c.z)});
        DiameterGeometry g;
        ASSERT_TRUE(diameterPerpendicularGeometry(d.dim.get(), d.impl(), g));
        expectAt(g.A, OdGePoint3d(5, 0, c.z), 1e-12, "A");
        expectAt(g.B, OdGePoint3d(-5, 0, c.z), 1e-12, "B");
        expectAt(g.extensionLines[0].to, OdGePoint3d(5, 0, c.from), 1e-12, "first line near the circle");
        expectAt(g.extensionLines[0].from, OdGePoint3d(5, 0, c.to), 1e-12, "first line beyond");
        expectAt(g.extensionLines[1].to, OdGePoint3d(-5, 0, c.from), 1e-12, "second line near the circle");
        expectAt(g.extensionLines[1].from, OdGePoint3d(-5, 0, c.to), 1e-12, "second line beyond");
    }
    // Relative points are vectors from the centre; a placement straight above the centre lays the
    // diameter along the view's x axis, across the circle.
    const struct {
        const char* what;
        std::vector<DimensionPointRecord> points;
        OdGePoint3d A, B;
    } placed[] = {
        {"relative", {point(3, 4), point(5, 0, 0, 2), point(10, 0, 6, 2)}, {8, 4, 6}, {-2, 4, 6}},
        {"above the centre", {point(0, 0), point(5, 0), point(0, 0, 6)}, {5, 0, 6}, {-5, 0, 6}},
    };
    for (const auto& c : placed) {
        SCOPED_TRACE(c.what);
        RadialDesign d(OdDgDimensionPtr(OdDgDimDiameterPerpendicular::createObject()), c.points);
        DiameterGeometry g;
        ASSERT_TRUE(diameterPerpendicularGeometry(d.dim.get(), d.impl(), g));
        expectAt(g.A, c.A, 1e-12, "A");
        expectAt(g.B, c.B, 1e-12, "B");
    }
    // Points 1 and 2 ask for no extension line; point 0 does not count.
    for (int bit : {0, 1, 2}) {
        SCOPED_TRACE(bit);
        std::vector<DimensionPointRecord> ps = {point(0, 0), point(5, 0), point(10, 0, 6)};
        ps[bit].flags |= 0x10;
        RadialDesign d(OdDgDimensionPtr(OdDgDimDiameterPerpendicular::createObject()), ps);
        DiameterGeometry g;
        ASSERT_TRUE(diameterPerpendicularGeometry(d.dim.get(), d.impl(), g));
        EXPECT_EQ(g.extensionLines[0].drawn, bit != 1);
        EXPECT_EQ(g.extensionLines[1].drawn, bit != 2);
    }
}

// ---- the centre mark ----

TEST(RadialDimensions, CentreMarks) {
    using Lines = std::vector<std::pair<OdGePoint3d, OdGePoint3d>>;
    const struct {
        const char* what;
        double r, size, turn;
        bool all;
        int lines;
    } cases[] = {
        {"radius equal to offset plus size", 2.0, 1.5, 0, true, 2},
        {"all four extension lines", 10, 1.5, 0, true, 6},
        {"no switches", 10, 1.5, 0, false, 2},
        {"centre size 0", 10, 0, 0, false, 2},
        {"a view turned 30 degrees", 10, 1.5, kPi / 6, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadialDesign d(OdDgDimensionPtr(OdDgDimCenter::createObject()), {point(3, 4), point(3 + c.r, 4)});
        OdDgDimSizes s;
        d.dim->getSizes(s);
        s.centreSize = c.size;
        d.dim->setSizes(s);
        for (int bit = 27; bit <= 30; ++bit) d.flagC(bit, c.all);
        if (c.turn != 0) {
            OdDgDimOptionPtr view = OdDgDimOption::createObject(12);
            static_cast<OdDgDimOptionView*>(view.get())->setRotation({std::cos(kPi / 12), 0, 0, std::sin(kPi / 12)});
            d.dim->setOption(view.get());
        }
        Lines lines;
        ASSERT_TRUE(centerMarkLines(d.dim.get(), d.impl(), lines));
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
        const OdGeVector3d x = OdGeVector3d(OdGeVector3d::kXAxis).rotateBy(c.turn, OdGeVector3d::kZAxis);
        const OdGeVector3d y = OdGeVector3d(OdGeVector3d::kYAxis).rotateBy(c.turn, OdGeVector3d::kZAxis);
        const OdGePoint3d C(3, 4, 0);
        expectAt(lines[0].first, C - x * c.size, 1e-12, "cross x from");
        expectAt(lines[0].second, C + x * c.size, 1e-12, "cross x to");
        expectAt(lines[1].first, C - y * c.size, 1e-12, "cross y from");
        expectAt(lines[1].second, C + y * c.size, 1e-12, "cross y to");
        if (c.lines == 6) {
            const OdGeVector3d along[4] = {-x, x, y, -y};
            for (int i = 0; i < 4; ++i) {
                expectAt(lines[2 + i].first, C + along[i] * 2.0, 1e-12, "extension from");
                expectAt(lines[2 + i].second, C + along[i] * (c.r + 1), 1e-12, "extension to");
            }
        }
        const auto drawn = linesOf([&](OdGiWorldDraw* w) { d.dim->worldDraw(w); });
        EXPECT_EQ(drawn.size(), lines.size());
    }
    // A radius asking for a centre mark draws the same cross after its leader and text.
    RadialDesign d(OdDgDimensionPtr(OdDgDimRadius::createObject()), {point(0, 0), point(10, 0), point(20, 0)});
    d.flagC(26, true);
    const auto drawn = linesOf([&](OdGiWorldDraw* w) { d.dim->worldDraw(w); });
    ASSERT_GE(drawn.size(), 2u);
    expectAt(drawn[drawn.size() - 2].first, OdGePoint3d(-1.5, 0, 0), 1e-12, "cross");
    expectAt(drawn.back().second, OdGePoint3d(0, 1.5, 0), 1e-12, "cross");
}

// ---- explode ----

using dgn::dimtesting::drawablesOf;

std::multiset<std::string> sorted(const std::string& log) {
    std::multiset<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

TEST(RadialDimensions, EachKindExplodesIntoElementsThatDrawIt) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        const char* what;
        OdDgDimensionPtr dim;
        std::vector<DimensionPointRecord> points;
        int texts;
    } cases[] = {
        {"radius", OdDgDimRadius::createObject(), {point(0, 0), point(10, 0), point(15, 8)}, 1},
        {"radius extended", OdDgDimRadiusExtended::createObject(), {point(0, 0), point(10, 0), point(4, 2)}, 1},
        {"diameter", OdDgDimDiameter::createObject(), {point(0, 0), point(10, 0), point(15, 8)}, 1},
        {"diameter inside", OdDgDimDiameterExtended::createObject(), {point(0, 0), point(10, 0), point(2, 1)}, 1},
        {"parallel diameter", OdDgDimDiameterParallel::createObject(), {point(0, 0), point(10, 0), point(2, 14)}, 1},
        {"perpendicular diameter",
         OdDgDimDiameterPerpendicular::createObject(),
         {point(0, 0), point(10, 0), point(12, 3)},
         1},
        {"centre mark", OdDgDimCenter::createObject(), {point(0, 0), point(10, 0)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadialDesign d(c.dim, c.points);
        d.flagC(26, true);
        for (int bit = 27; bit <= 30; ++bit) d.flagC(bit, true);
        const std::string own = d.drawn();
        EXPECT_EQ(count(own, "text "), c.texts) << own;
        EXPECT_GE(count(own, "polyline "), 2) << own;
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        OdRxObjectPtrArray parts;
        ASSERT_EQ(d.dim->explodeToElements(parts), eOk);
        // The same records; a diameter's symbol stroke, drawn by its text, comes out as an element of
        // its own ahead of the text's.
        EXPECT_EQ(sorted(d.drawn(drawablesOf(parts))), sorted(own));
    }
}

// A radius or diameter of only the centre and the circle point, as V7 designs hold them: the
// circle point is the leader point too, so the dimension stands on the circle toward that point,
// also when the circle point is a vector from the centre; one point alone draws nothing.
TEST(RadialDimensions, TwoPointsStandOnTheCircle) {
    const struct {
        const char* name;
        bool radius;
        std::vector<DimensionPointRecord> points;
        bool drawn;
        double value;
    } cases[] = {
        {"radius", true, {point(10, 20), point(10, 24)}, true, 4},
        {"diameter", false, {point(10, 20), point(10, 24)}, true, 8},
        {"relative circle point", true, {point(10, 20), point(0, 4, 0, 2)}, true, 4},
        {"one point", true, {point(10, 20)}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RadialDesign d(c.radius ? OdDgDimensionPtr(OdDgDimRadius::createObject())
                                : OdDgDimensionPtr(OdDgDimDiameter::createObject()),
                       c.points);
        d.arrangement(0);
        RadialGeometry g;
        ASSERT_EQ(radialGeometry(d.dim.get(), d.impl(), c.radius ? 1 : 0, g), c.drawn);
        const auto lines = linesOf([&](OdGiWorldDraw* w) { d.dim->worldDraw(w); });
        if (!c.drawn) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_NEAR(g.value, c.value, 1e-9);
        EXPECT_FALSE(g.inside);
        expectAt(g.centre + g.dir * g.radius, OdGePoint3d(10, 24, 0), 1e-9, "circle point");
        ASSERT_FALSE(g.terminators.empty());
        expectAt(g.terminators[0].point, OdGePoint3d(10, 24, 0), 1e-9, "terminator");
        EXPECT_FALSE(lines.empty());
    }
}

}  // namespace
