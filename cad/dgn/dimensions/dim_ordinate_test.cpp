// Ordinate dimensions: values against ezdxf's measured ordinates, stacking with its automatic
// spacing and jogs, the stable order of stacked points, signed values and the start value, the
// reading direction of texts, the explode into elements that draw the same, and hostile points.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_ordinate.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimdraw;

DimensionPointRecord point(double x, double y, double u, double v = 0.0, OdUInt16 flags = 0) {
    DimensionPointRecord p;
    p.position = OdGePoint3d(x, y, 0);
    p.firstOffset = u;
    p.secondOffset = v;
    p.flags = flags;
    return p;
}

using dgn::dimtesting::rotate;

// What a drawing gives: its polylines (all their points), its texts (origin, direction and
// string) and its warnings.
struct Drawn {
    std::vector<std::vector<OdGePoint3d>> lines;
    struct Text {
        OdGePoint3d pos;
        OdGeVector3d dir;
        std::string string;
    };
    std::vector<Text> texts;
    std::vector<std::string> warnings;
    std::string log;
};

// An ordinate dimension in the text design: texts 2 high (so that with a margin of 2 the
// stacking pitch is 4), lift 0.5, extension-line offset 0.5, minimum leader 1.
struct OrdinateDesign : dgn::testing::TextDesign {
    OdDgDimOrdinatePtr dim = OdDgDimOrdinate::createObject();

    explicit OrdinateDesign(const std::vector<DimensionPointRecord>& points, bool stacked = false) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.extensionOffset = 0.5;
        s.textLift = 0.5;
        s.textMargin = 2;
        dim->setSizes(s);
        for (const DimensionPointRecord& p : points) dim->addPoint(p);
        if (stacked) dim->dimension()->record().flagsC |= 1u << 15;
    }

    Drawn drawn(const std::vector<const OdGiDrawable*>& drawables = {}) {
        Drawn out;
        const std::vector<const OdGiDrawable*> those =
            drawables.empty() ? std::vector<const OdGiDrawable*>{dim.get()} : drawables;
        out.log = dgn::dimtesting::drawnRecords(db.get(), those, [&](const cadkit::record::Record& r) {
            if (r.name == "polyline") {
                out.lines.push_back(dgn::dimtesting::pointsOf(r));
            } else if (r.name == "text") {
                const OdGePoint3d dir = r.find("dir")->asPoint();
                out.texts.push_back(
                    {r.find("pos")->asPoint(), OdGeVector3d(dir.x, dir.y, dir.z), r.bare(0)->asString().toUtf8()});
            }
        });
        out.warnings = kEnv->host().warningTexts();
        return out;
    }
};

// ---- against ezdxf ----

TEST(OrdinateDimensions, ValuesMatchEzdxf) {
    std::ifstream in(DIM_ORDINATE_EZDXF_CASES);
    ASSERT_TRUE(in) << DIM_ORDINATE_EZDXF_CASES;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string type;
        double angle, ox, oy, fx, fy, value;
        fields >> type >> angle >> ox >> oy >> fx >> fy >> value;
        ASSERT_TRUE(fields) << line;
        SCOPED_TRACE(line);
        ++rows;
        OrdinateDesign d({point(ox, oy, 5), point(fx, fy, 5)});
        rotate(d.dim.get(), angle);
        const OrdinateFrame f = ordinateFrame(d.dim.get());
        const double j = ordinateOf(f, OdGePoint3d(ox, oy, 0), OdGePoint3d(fx, fy, 0));
        EXPECT_NEAR(std::fabs(j), value, 1e-9);
        // The sign: positive on the side of the turned y axis that points up in the view.
        const OdGeVector3d yd(-std::sin(angle), std::cos(angle), 0);
        const double along = (OdGePoint3d(fx, fy, 0) - OdGePoint3d(ox, oy, 0)).dotProduct(yd);
        if (std::fabs(along) > 1e-9) {
            EXPECT_EQ(j > 0, (along > 0) == (yd.y >= 0)) << j;
        }
    }
    EXPECT_EQ(rows, 180);
}

// ---- stacking, order and values through the world draw ----

TEST(OrdinateDimensions, StackedTextsMoveApartWithJogs) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Ordinates 0, 3 and 5 with a pitch of 4: the 3 goes to 4 (past the base point's band), the 5
    // to 8; each on a four-point jogged line ending at the moved ordinate.
    const std::vector<DimensionPointRecord> points = {point(0, 0, 10), point(0, 3, 10), point(0, 5, 10)};
    struct Case {
        const char* what;
        bool stacked;
        int lines4;
        double y[3];  // the last point of each line
    } const cases[] = {
        {"stacked", true, 2, {0, 4, 8}},
        {"not stacked", false, 0, {0, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrdinateDesign d(points, c.stacked);
        const Drawn out = d.drawn();
        ASSERT_EQ(out.lines.size(), 3u) << out.log;
        int jogged = 0;
        for (int i = 0; i < 3; ++i) {
            const std::vector<OdGePoint3d>& l = out.lines[i];
            jogged += l.size() == 4;
            // From the offset past the point to the reach (10 less the margin on the right).
            EXPECT_NEAR(l.front().x, 0.5, 1e-9);
            EXPECT_NEAR(l.front().y, points[i].position.y, 1e-9);
            EXPECT_NEAR(l.back().x, 8, 1e-9);
            EXPECT_NEAR(l.back().y, c.y[i], 1e-9);
            if (l.size() == 4) {
                // The jog: straight to reach - 2L, across to the moved ordinate by reach - L.
                EXPECT_NEAR(l[1].x, 6, 1e-9);
                EXPECT_NEAR(l[1].y, points[i].position.y, 1e-9);
                EXPECT_NEAR(l[2].x, 7, 1e-9);
                EXPECT_NEAR(l[2].y, c.y[i], 1e-9);
            }
        }
        EXPECT_EQ(jogged, c.lines4);
        ASSERT_EQ(out.texts.size(), 3u) << out.log;
        const char* const values[] = {"0", "3", "5"};
        for (int i = 0; i < 3; ++i) {
            // The text a margin past the line's end, lifted by 0.5.
            EXPECT_NEAR(out.texts[i].pos.x, 10, 1e-9);
            EXPECT_NEAR(out.texts[i].pos.y, c.y[i] + 0.5, 1e-9);
            EXPECT_EQ(out.texts[i].string, values[i]);
        }
        EXPECT_TRUE(out.warnings.empty());
    }
}

TEST(OrdinateDimensions, StackedPointsAreMeasuredFromTheSmallestInAStableOrder) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Point 0 is not the smallest: the point at -1 becomes the base, the others are measured
    // from it; the two points of equal ordinate keep their stored order (the first is drawn
    // straight, the second pushed past it).
    OrdinateDesign d({point(0, 2, 10), point(0, -1, 10), point(0, 4, 10), point(0, 2, 10)}, true);
    const Drawn out = d.drawn();
    ASSERT_EQ(out.texts.size(), 4u) << out.log;
    const std::pair<const char*, double> expected[] = {{"0", -1}, {"3", 3}, {"3", 7}, {"5", 11}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.texts[i].string, expected[i].first) << i;
        EXPECT_NEAR(out.texts[i].pos.y, expected[i].second + 0.5, 1e-9) << i;
    }
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_NEAR(out.lines[1].front().y, 2, 1e-9);  // the first of the equal pair, from its point
    EXPECT_NEAR(out.lines[2].front().y, 2, 1e-9);  // the second, jogged to 7
    EXPECT_EQ(out.lines[2].size(), 4u);
    // A point's own text goes with that point wherever the order puts it: the stored third point
    // (ordinate 5, drawn last) keeps its pattern.
    std::vector<DimensionPointRecord> points = {point(0, 2, 10), point(0, -1, 10), point(0, 4, 10), point(0, 2, 10)};
    points[2].setText(0, OdString(u"<*>"));
    OrdinateDesign own(points, true);
    const Drawn mine = own.drawn();
    ASSERT_EQ(mine.texts.size(), 4u) << mine.log;
    const char* const strings[] = {"0", "3", "3", "<5>"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mine.texts[i].string, strings[i]) << i;
}

TEST(OrdinateDimensions, OrderIsStableAndNotQuadratic) {
    EXPECT_EQ(ordinateOrder({0, 3, -1, 3, -1, 2}), (std::vector<OdUInt32>{2, 4, 0, 5, 1, 3}));
    EXPECT_TRUE(ordinateOrder({}).empty());
    // 10^4 and 10^5 ordinates with many ties: an insertion sort takes some 2.5e9 steps on the
    // larger; the order is checked for every pair of neighbours.
    std::mt19937 random(7);
    for (const std::size_t n : {std::size_t{10000}, std::size_t{100000}}) {
        std::vector<double> ordinates(n);
        for (double& o : ordinates) o = static_cast<double>(random() % 1000);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<OdUInt32> order = ordinateOrder(ordinates);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, 250.0 * cadkit::testing::kTimeBoundScale) << n;
        ASSERT_EQ(order.size(), n);
        for (std::size_t i = 1; i < n; ++i) {
            const double a = ordinates[order[i - 1]], b = ordinates[order[i]];
            ASSERT_TRUE(a < b || (a == b && order[i - 1] < order[i])) << i;
        }
    }
}

TEST(OrdinateDimensions, SignedValuesStartValueAndSilentPoints) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    struct Case {
        const char* what;
        std::vector<DimensionPointRecord> points;
        bool stacked, signedValues;
        double start;
        std::vector<std::string> texts;
        std::vector<double> textY;  // before the lift
    } const cases[] = {
        {"below the base, unsigned", {point(0, 0, 10), point(0, -2, 10)}, false, false, 0, {"0", "2"}, {0, -2}},
        {"below the base, signed", {point(0, 0, 10), point(0, -2, 10)}, false, true, 0, {"0", "-2"}, {0, -2}},
        {"a start value", {point(0, 0, 10), point(0, 3, 10)}, false, false, 10, {"10", "13"}, {0, 3}},
        {"one point: the start value", {point(4, 4, 10)}, false, false, 7, {"7"}, {4}},
        // The silent 3 draws nothing yet pushes the 5 past its own band, to 8; without it the 5
        // lies beyond the base point's band and stays.
        {"a silent point still pushes",
         {point(0, 0, 10), point(0, 3, 10, 0, 0x10), point(0, 5, 10)},
         true,
         false,
         0,
         {"0", "5"},
         {0, 8}},
        {"without the silent point", {point(0, 0, 10), point(0, 5, 10)}, true, false, 0, {"0", "5"}, {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrdinateDesign d(c.points, c.stacked);
        d.dim->setInfoFlag1(c.signedValues);
        if (c.start != 0) d.dim->setInfoDistance1(c.start);
        const Drawn out = d.drawn();
        ASSERT_EQ(out.texts.size(), c.texts.size()) << out.log;
        EXPECT_EQ(out.lines.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(out.texts[i].string, c.texts[i]);
            EXPECT_NEAR(out.texts[i].pos.y, c.textY[i] + 0.5, 1e-9);
        }
    }
    // No automatic spacing: the stacked texts stay at their points.
    OrdinateDesign d({point(0, 0, 10), point(0, 3, 10)}, true);
    d.dim->setInfoFlag2(true);
    const Drawn out = d.drawn();
    ASSERT_EQ(out.texts.size(), 2u);
    EXPECT_NEAR(out.texts[1].pos.y, 3.5, 1e-9);
    EXPECT_EQ(out.lines[1].size(), 2u);
}

TEST(OrdinateDimensions, ExtensionSidesAndReadingDirection) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Towards the view's left the text is turned to read left to right and ends a margin beyond
    // the line's end (x -12); towards the right a line shorter than offset plus margin is left
    // out while the text stays.
    OrdinateDesign d({point(0, 0, -10), point(0, 6, 2.2)});
    const Drawn out = d.drawn();
    ASSERT_EQ(out.texts.size(), 2u) << out.log;
    ASSERT_EQ(out.lines.size(), 1u) << out.log;
    EXPECT_NEAR(out.lines[0].front().x, -0.5, 1e-9);
    EXPECT_NEAR(out.lines[0].back().x, -10, 1e-9);
    EXPECT_TRUE(out.texts[0].dir.isEqualTo(OdGeVector3d::kXAxis, OdGeTol(1e-9)));
    EXPECT_LT(out.texts[0].pos.x, -12.5);  // the text's width before -12
    EXPECT_NEAR(out.texts[0].pos.y, 0.5, 1e-9);
    EXPECT_NEAR(out.texts[1].pos.x, 2.2, 1e-9);  // reach 0.2 plus the margin
    // The dimension's x axis along the view's y axis: the extension counts as running right
    // when it points up in the view, so the margin comes off its reach.
    OrdinateDesign up({point(0, 0, 10), point(3, 0, 10)});
    rotate(up.dim.get(), 3.14159265358979323846 / 2);
    const Drawn turned = up.drawn();
    ASSERT_EQ(turned.lines.size(), 2u) << turned.log;
    EXPECT_NEAR(turned.lines[1].back().y, 8, 1e-9);
    EXPECT_NEAR(turned.lines[1].back().x, 3, 1e-9);
}

// ---- explode ----

TEST(OrdinateDimensions, ExplodedElementsDrawTheSame) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    OrdinateDesign d({point(0, 0, 10), point(0, 3, 10), point(0, 5, -10)}, true);
    const Drawn own = d.drawn();
    OdRxObjectPtrArray parts;
    ASSERT_EQ(d.dim->explodeToElements(parts), eOk);
    std::vector<const OdGiDrawable*> drawables = dgn::dimtesting::drawablesOf(parts);
    const Drawn exploded = d.drawn(drawables);
    ASSERT_EQ(exploded.lines.size(), own.lines.size());
    for (std::size_t i = 0; i < own.lines.size(); ++i) {
        ASSERT_EQ(exploded.lines[i].size(), own.lines[i].size());
        for (std::size_t k = 0; k < own.lines[i].size(); ++k)
            EXPECT_TRUE(exploded.lines[i][k].isEqualTo(own.lines[i][k], OdGeTol(1e-9)));
    }
    ASSERT_EQ(exploded.texts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(exploded.texts[i].string, own.texts[i].string);
        EXPECT_TRUE(exploded.texts[i].pos.isEqualTo(own.texts[i].pos, OdGeTol(1e-9)));
    }
}

// ---- hostile ----

TEST(OrdinateDimensions, HostilePointsGiveFiniteOutputOrOneWarning) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        DimensionPointRecord bad;
    } cases[] = {{"a NaN point", point(nan, 0, 10)},
                 {"an infinite offset", point(0, 3, inf)},
                 {"a NaN sideways offset", point(0, 3, 10, nan)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrdinateDesign d({point(0, 0, 10), c.bad}, true);
        const Drawn out = d.drawn();
        EXPECT_TRUE(out.lines.empty());
        EXPECT_TRUE(out.texts.empty());
        ASSERT_EQ(out.warnings.size(), 1u);
        EXPECT_NE(out.warnings[0].find("h="), std::string::npos) << out.warnings[0];
        EXPECT_NE(out.warnings[0].find("point 1"), std::string::npos) << out.warnings[0];
    }
    // The most points a dimension holds, stacked on top of each other: each drawn, finite.
    std::vector<DimensionPointRecord> crowd;
    for (int i = 0; i < 255; ++i) crowd.push_back(point(0, 0.001 * (i % 7), 10));
    OrdinateDesign d(crowd, true);
    const auto start = std::chrono::steady_clock::now();
    const Drawn out = d.drawn();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(out.texts.size(), 255u);
    EXPECT_EQ(out.log.find("nan"), std::string::npos);
    EXPECT_EQ(out.log.find("inf"), std::string::npos);
    EXPECT_TRUE(out.warnings.empty());
}

}  // namespace
