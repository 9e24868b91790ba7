// Linear dimensions: the segment geometry against ezdxf's rendered linear dimensions, and the
// chains as they draw through the dimension's world draw (extension lines where each segment's
// dimension line lies: stacking, fixed-length lines, points without lines, alternate symbology),
// the explode into elements that draw the same lines, and hostile points.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_linear.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimdraw::LinearSegmentGeometry;

constexpr double kPi = 3.14159265358979323846;

using dgn::dimtesting::point;
using dgn::dimtesting::rotate;

// A dimension of the given class in the text design's model, text height 2 and width 1.5.
struct LinearDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit LinearDesign(OdDgDimensionPtr d) : dim(std::move(d)) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        sizes([](OdDgDimSizes&) {});
    }
    template <class F>
    void sizes(F change) {
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.extensionOffset = 0;
        s.extensionExtension = 0;
        s.textMargin = 0.5;
        s.stackOffset = 3;
        change(s);
        dim->setSizes(s);
    }
    void points(const std::vector<DimensionPointRecord>& ps) {
        for (const DimensionPointRecord& p : ps) dim->addPoint(p);
    }
    // The lines drawn, each as its two ends.
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> lines() { return linesOf({dim.get()}); }
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> linesOf(const std::vector<const OdGiDrawable*>& drawables) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::GiRecorder recorder(&context);
        kEnv->host().clearWarnings();
        for (const OdGiDrawable* drawable : drawables) recorder.draw(drawable);
        std::vector<std::pair<OdGePoint3d, OdGePoint3d>> out;
        for (const cadkit::record::Record& r : recorder.log().records()) {
            if (r.name != "polyline") continue;
            const cadkit::record::Value* a = r.bare(0);
            const cadkit::record::Value* b = r.bare(1);
            if (a && b) out.emplace_back(a->asPoint(), b->asPoint());
        }
        return out;
    }
};

void expectNear(const OdGePoint3d& got, double x, double y, double tol, const char* what) {
    EXPECT_NEAR(got.x, x, tol) << what;
    EXPECT_NEAR(got.y, y, tol) << what;
}

// ---- against ezdxf ----

TEST(LinearDimensions, SegmentGeometryMatchesEzdxf) {
    std::ifstream in(DIM_LINEAR_EZDXF_CASES);
    ASSERT_TRUE(in) << DIM_LINEAR_EZDXF_CASES;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        double angle, offset, p1x, p1y, p2x, p2y, value, e[12];
        fields >> kind >> angle >> offset >> p1x >> p1y >> p2x >> p2y >> value;
        for (double& v : e) fields >> v;
        ASSERT_TRUE(fields) << line;
        SCOPED_TRACE(line);
        ++rows;
        LinearDesign d(kind == "aligned" ? OdDgDimensionPtr(OdDgDimSizeArrow::createObject())
                                         : OdDgDimensionPtr(OdDgDimCustomLinear::createObject()));
        rotate(d.dim.get(), angle);
        const DimensionPointRecord a = point(p1x, p1y, offset), b = point(p2x, p2y);
        d.points({a, b});
        LinearSegmentGeometry g;
        ASSERT_TRUE(dgn::dimdraw::linearSegmentGeometry(d.dim.get(), a, a, b, offset, g));
        EXPECT_NEAR(g.value, value, 1e-9);
        ASSERT_TRUE(g.extensionLines[0].drawn && g.extensionLines[1].drawn);
        expectNear(g.extensionLines[0].from, e[0], e[1], 1e-9, "first extension line start");
        expectNear(g.extensionLines[0].to, e[2], e[3], 1e-9, "first extension line end");
        expectNear(g.extensionLines[1].from, e[4], e[5], 1e-9, "second extension line start");
        expectNear(g.extensionLines[1].to, e[6], e[7], 1e-9, "second extension line end");
        expectNear(g.start, e[8], e[9], 1e-9, "dimension line start");
        expectNear(g.end, e[10], e[11], 1e-9, "dimension line end");
        // Through the world draw: the same two extension lines, and no others.
        const auto drawn = d.lines();
        ASSERT_GE(drawn.size(), 2u);
        expectNear(drawn[0].first, e[0], e[1], 1e-9, "drawn first extension line start");
        expectNear(drawn[0].second, e[2], e[3], 1e-9, "drawn first extension line end");
        expectNear(drawn[1].first, e[4], e[5], 1e-9, "drawn second extension line start");
        expectNear(drawn[1].second, e[6], e[7], 1e-9, "drawn second extension line end");
    }
    EXPECT_EQ(rows, 58);
}

// ---- chains through the world draw ----

// The extension lines of a horizontal chain along x, each as (x of the point, y where it starts,
// y where it ends).
struct Ext {
    double x, from, to;
};
std::vector<Ext> extensionLines(LinearDesign& d) {
    std::vector<Ext> out;
    for (const auto& l : d.lines())
        if (std::fabs(l.first.x - l.second.x) < 1e-12) out.push_back({l.first.x, l.first.y, l.second.y});
    return out;
}

void expectLines(const std::vector<Ext>& got, const std::vector<Ext>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, want[i].x, 1e-12);
        EXPECT_NEAR(got[i].from, want[i].from, 1e-12);
        EXPECT_NEAR(got[i].to, want[i].to, 1e-12);
    }
}

TEST(LinearDimensions, ChainsStackAndPlaceTheirExtensionLines) {
    // Points on y = 0 at x 0, 20 and 20.1, the dimension line 4 above: the short second segment
    // needs more room than it has and moves one stack step (3) further out, the first never.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.points({point(0, 0, 4), point(20, 0), point(20.1, 0)});
        expectLines(extensionLines(d), {{0, 0, 4}, {20, 0, 4}, {20, 0, 7}, {20.1, 0, 7}});
    }
    // The same below the points: the step keeps the side the line lies on.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.points({point(0, 0, -4), point(20, 0), point(20.1, 0)});
        expectLines(extensionLines(d), {{0, 0, -4}, {20, 0, -4}, {20, 0, -7}, {20.1, 0, -7}});
    }
    // A placement override: no segment moves.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.dim->setFlagCode21(1);
        d.points({point(0, 0, 4), point(20, 0), point(20.1, 0)});
        expectLines(extensionLines(d), {{0, 0, 4}, {20, 0, 4}, {20, 0, 4}, {20.1, 0, 4}});
    }
    // Extension offset -2 and extension 1: every line runs from 2 before to 1 beyond its dimension
    // line, 3 long, wherever the points lie.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.sizes([](OdDgDimSizes& s) {
            s.extensionOffset = -2;
            s.extensionExtension = 1;
        });
        d.points({point(0, 0, 6), point(10, -5), point(30, 3)});
        expectLines(extensionLines(d), {{0, 4, 7}, {10, 4, 7}, {10, 4, 7}, {30, 4, 7}});
    }
    // Point 1 asks for no extension line: segment 1 draws only its line at point 0, segment 2
    // only the one at point 2.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.points({point(0, 0, 4), point(10, 0, 0, 0x10), point(30, 0)});
        expectLines(extensionLines(d), {{0, 0, 4}, {30, 0, 4}});
    }
    // A stacked location: every segment from point 0, each line one step (3) further out.
    {
        LinearDesign d(OdDgDimStackedLocation::createObject());
        d.dim->dimension()->record().flagsC |= 1u << 15;
        d.points({point(0, 0, 4), point(10, 0), point(30, 0)});
        expectLines(extensionLines(d), {{0, 0, 4}, {10, 0, 4}, {0, 0, 7}, {30, 0, 7}});
    }
    // A size dimension with the stacked switch is drawn as a stacked location; without a stack
    // offset the step is |margin| + 2 x text height = 4.5.
    {
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.sizes([](OdDgDimSizes& s) { s.stackOffset = 0; });
        d.dim->dimension()->record().flagsC |= 1u << 15;
        d.points({point(0, 0, 4), point(10, 0), point(30, 0)});
        expectLines(extensionLines(d), {{0, 0, 4}, {10, 0, 4}, {0, 0, 8.5}, {30, 0, 8.5}});
    }
}

TEST(LinearDimensions, SizeAndLocationMeasureTheirOwnValues) {
    // Three points on a line: segment 2 measures |P1P2| as a size and |P0P2| as a location, while
    // its dimension line runs from P1's extension line to P2's in both.
    for (const bool location : {false, true}) {
        SCOPED_TRACE(location);
        LinearDesign d(location ? OdDgDimensionPtr(OdDgDimSingleLocation::createObject())
                                : OdDgDimensionPtr(OdDgDimSizeArrow::createObject()));
        const DimensionPointRecord p0 = point(0, 0, 4), p1 = point(10, 0), p2 = point(25, 0);
        d.points({p0, p1, p2});
        LinearSegmentGeometry g;
        ASSERT_TRUE(dgn::dimdraw::linearSegmentGeometry(d.dim.get(), location ? p0 : p1, p1, p2, 4, g));
        EXPECT_NEAR(g.value, location ? 25 : 15, 1e-12);
        expectNear(g.start, 10, 4, 1e-12, "start");
        expectNear(g.end, 25, 4, 1e-12, "end");
    }
}

TEST(LinearDimensions, AlternateSymbologyComesFromEachSegmentsFirstPoint) {
    LinearDesign d(OdDgDimSizeArrow::createObject());
    const DimensionPointRecord p0 = point(0, 0, 4), p1 = point(10, 0, 0, 0x20), p2 = point(30, 0);
    d.points({p0, p1, p2});
    LinearSegmentGeometry first, second;
    ASSERT_TRUE(dgn::dimdraw::linearSegmentGeometry(d.dim.get(), p0, p0, p1, 4, first));
    ASSERT_TRUE(dgn::dimdraw::linearSegmentGeometry(d.dim.get(), p1, p1, p2, 4, second));
    EXPECT_FALSE(first.alternateSymbology);
    EXPECT_TRUE(second.alternateSymbology);
}

TEST(LinearDimensions, ExtensionLinesAtAnAngle) {
    // An extension-line angle of 60 degrees: the lines lean, their feet on the dimension line.
    LinearDesign d(OdDgDimSizeArrow::createObject());
    d.dim->dimension()->setOverallAngle(kPi / 3);
    const DimensionPointRecord p0 = point(0, 0, 2), p1 = point(10, 0);
    d.points({p0, p1});
    LinearSegmentGeometry g;
    ASSERT_TRUE(dgn::dimdraw::linearSegmentGeometry(d.dim.get(), p0, p0, p1, 2, g));
    // W is y turned by -30 degrees: (sin 30, cos 30).
    expectNear(g.start, 2 * 0.5, 2 * std::sqrt(3.0) / 2, 1e-12, "start");
    EXPECT_NEAR(g.end.y, g.start.y, 1e-12);
    EXPECT_NEAR(g.value, 10, 1e-12);
}

TEST(LinearDimensions, ExplodesIntoElementsThatDrawItsLines) {
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked);
        LinearDesign d(OdDgDimSizeArrow::createObject());
        if (stacked) d.dim->dimension()->record().flagsC |= 1u << 15;
        d.sizes([](OdDgDimSizes& s) {
            s.extensionOffset = 0.5;
            s.extensionExtension = 1;
        });
        rotate(d.dim.get(), kPi / 6);
        d.points({point(0, 0, 4), point(10, 2), point(30, -1)});
        const auto drawn = d.lines();
        ASSERT_FALSE(drawn.empty());
        OdRxObjectPtrArray parts;
        ASSERT_EQ(d.dim->explodeToElements(parts), eOk);
        std::vector<const OdGiDrawable*> elements = dgn::dimtesting::drawablesOf(parts);
        const auto exploded = d.linesOf(elements);
        ASSERT_EQ(exploded.size(), drawn.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LT(exploded[i].first.distanceTo(drawn[i].first), 1e-9);
            EXPECT_LT(exploded[i].second.distanceTo(drawn[i].second), 1e-9);
        }
    }
}

TEST(LinearDimensions, HostilePointsDrawFiniteLinesOrNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::vector<DimensionPointRecord> points;
    } cases[] = {
        {"coincident points", {point(5, 5, 2), point(5, 5), point(5, 5)}},
        {"a NaN point", {point(0, 0, 2), point(nan, 3), point(10, 0)}},
        {"a NaN offset", {point(0, 0, nan), point(10, 0)}},
        {"an infinite point", {point(0, 0, 2), point(inf, 0), point(10, 0)}},
        {"one point", {point(0, 0, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinearDesign d(OdDgDimSizeArrow::createObject());
        d.points(c.points);
        for (const auto& l : d.lines())
            for (const OdGePoint3d& p : {l.first, l.second})
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    // 255 points, each segment too short for its text: every segment after the first moves one
    // step (3) out, all lines finite and each segment drawn once.
    LinearDesign d(OdDgDimSizeArrow::createObject());
    std::vector<DimensionPointRecord> many{point(0, 0, 1)};
    for (int i = 1; i < 255; ++i) many.push_back(point(0.01 * i, 0));
    d.points(many);
    const auto lines = extensionLines(d);
    ASSERT_EQ(lines.size(), 2u * 254);
    EXPECT_NEAR(lines.back().to, 4, 1e-9);
}

}  // namespace
