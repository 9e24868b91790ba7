// Angular dimensions: the measured angle, the arc's centre and radius against ezdxf's rendered
// angular dimensions between two lines, the segments of chained, stacked and reversed
// dimensions and their extension lines, each kind drawn and exploded into elements that draw the
// same, the text cache, and hostile points.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_angular.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dimension_classes.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimdraw::AngularSegmentGeometry;

constexpr double kPi = 3.14159265358979323846;

using dgn::dimtesting::point;

// A stand-in text of a known box that draws the box's outline, so that where it stands shows in
// a log and survives an explode.
class BoxText : public OdDgDimTextDraw {
public:
    BoxText(double width, double height) : width_(width), height_(height) {}
    void buildText(const OdDgDimension*, const EDimension*) override {}
    bool layoutText(const OdDgDimension*, const EDimension*, OdGiWorldDraw*, double, OdUInt32, double) override {
        ++layouts;
        return true;
    }
    bool drawText(const OdDgDimension*, OdGiWorldDraw* draw, const OdGePoint3d& origin, const OdGeVector3d& direction,
                  const OdGeVector3d& normal) override {
        const OdGeVector3d up = normal.crossProduct(direction);
        const OdGePoint3d box[5] = {origin, origin + direction * width_, origin + direction * width_ + up * height_,
                                    origin + up * height_, origin};
        draw->geometry().polyline(5, box);
        return true;
    }
    OdGeExtents3d& getExtents(OdGeExtents3d& e, OdUInt32, OdUInt32) const override {
        e.set(OdGePoint3d(0, 0, 0), OdGePoint3d(width_, height_, 0));
        return e;
    }
    OdUInt32 getTextKind() const override { return kDimTextSimpleAngular; }
    int layouts = 0;

private:
    double width_, height_;
};

// An angular dimension of the given class in the text design's model, text height 2 and width
// 1.5, extension lines on at both ends.
struct AngularDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit AngularDesign(OdDgDimensionPtr d = OdDgDimAngleSize::createObject()) : dim(std::move(d)) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.extensionOffset = 0.5;
        s.extensionExtension = 1;
        s.textMargin = 0.5;
        s.stackOffset = 0;
        dim->setSizes(s);
        impl()->record().flagsC = (1u << 22) | (1u << 23);
    }
    EDimension* impl() { return dim->dimension(); }
    void points(const std::vector<DimensionPointRecord>& ps) {
        for (const DimensionPointRecord& p : ps) dim->addPoint(p);
    }
    std::vector<AngularSegmentGeometry> segments() {
        std::vector<AngularSegmentGeometry> out;
        EXPECT_TRUE(dgn::dimdraw::angularSegments(dim.get(), impl(), out));
        return out;
    }
    // Stand-in texts 4 by 2 in the cache for every segment, as a drawing before left them.
    void seedTexts() {
        for (OdUInt32 s = 0; s + 2 < dim->getPointCount(); ++s)
            dgn::dimdraw::cacheAngularText(impl(), s, std::make_shared<BoxText>(4, 2));
    }
    // The geometry records the drawables draw, without indentation, then the warnings.
    std::string drawn(const std::vector<const OdGiDrawable*>& drawables) {
        return dgn::dimtesting::geometryLog(db.get(), drawables,
                                            {"polyline ", "polygon ", "circularArc ", "ellipArc ", "nurbs", "shell"});
    }
    std::string drawn() { return drawn({dim.get()}); }
};

using dgn::dimtesting::count;

void expectNear(const OdGePoint3d& got, const OdGePoint3d& want, double tol, const char* what) {
    EXPECT_LT(got.distanceTo(want), tol) << what << ": (" << got.x << "," << got.y << "," << got.z << ") against ("
                                         << want.x << "," << want.y << "," << want.z << ")";
}

// ---- against ezdxf ----

TEST(AngularDimensions, AngleCentreAndRadiusMatchEzdxf) {
    std::ifstream in(DIM_ANGULAR_EZDXF_CASES);
    ASSERT_TRUE(in) << DIM_ANGULAR_EZDXF_CASES;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        double vx, vy, p1x, p1y, offset, p2x, p2y, angle, cx, cy, radius;
        ASSERT_TRUE(f >> vx >> vy >> p1x >> p1y >> offset >> p2x >> p2y >> angle >> cx >> cy >> radius) << line;
        SCOPED_TRACE(line);
        OdDgDimAngleSizePtr dim = OdDgDimAngleSize::createObject();
        for (const DimensionPointRecord& p : {point(vx, vy), point(p1x, p1y, offset), point(p2x, p2y)})
            dim->addPoint(p);
        std::vector<AngularSegmentGeometry> segments;
        ASSERT_TRUE(dgn::dimdraw::angularSegments(dim.get(), dim->dimension(), segments));
        ASSERT_EQ(segments.size(), 1u);
        const AngularSegmentGeometry& g = segments[0];
        EXPECT_NEAR(g.angle, angle, 1e-9);
        EXPECT_NEAR(g.radius, radius, 1e-9);
        expectNear(g.centre, OdGePoint3d(cx, cy, 0), 1e-9, "centre");
        // The arc's ends lie on ezdxf's circle, on the two legs.
        EXPECT_NEAR(g.start.distanceTo(OdGePoint3d(cx, cy, 0)), radius, 1e-9);
        EXPECT_NEAR(g.end.distanceTo(OdGePoint3d(cx, cy, 0)), radius, 1e-9);
        ++rows;
    }
    EXPECT_EQ(rows, 120);
}

// ---- segments ----

TEST(AngularDimensions, SegmentsOfChainsStacksAndReversedSweeps) {
    const double q = kPi / 2;
    struct Case {
        const char* what;
        std::vector<DimensionPointRecord> points;
        OdUInt32 flagsC;
        bool reverse;
        // Per segment: angle, radius, start, end.
        std::vector<std::tuple<double, double, OdGePoint3d, OdGePoint3d>> want;
    };
    const Case cases[] = {
        {"a quarter counter-clockwise",
         {point(0, 0), point(10, 0, 2), point(0, 7)},
         0,
         false,
         {{q, 12, {12, 0, 0}, {0, 12, 0}}}},
        {"the same reversed",
         {point(0, 0), point(10, 0, 2), point(0, 7)},
         0,
         true,
         {{3 * q, 12, {0, 12, 0}, {12, 0, 0}}}},
        {"three quarters counter-clockwise",
         {point(0, 0), point(10, 0, 2), point(0, -7)},
         0,
         false,
         {{3 * q, 12, {12, 0, 0}, {0, -12, 0}}}},
        {"chained",
         {point(0, 0), point(10, 0), point(0, 10), point(-10, 0)},
         0,
         false,
         {{q, 10, {10, 0, 0}, {0, 10, 0}}, {q, 10, {0, 10, 0}, {-10, 0, 0}}}},
        // Stacked, eighth size 0, text height 2: 4 further out, 8 with the arc symbol.
        {"stacked",
         {point(0, 0), point(10, 0), point(0, 10), point(-10, 0)},
         1u << 15,
         false,
         {{q, 10, {10, 0, 0}, {0, 10, 0}}, {2 * q, 14, {14, 0, 0}, {-14, 0, 0}}}},
        {"stacked with the arc symbol",
         {point(0, 0), point(10, 0), point(0, 10), point(-10, 0)},
         (1u << 15) | (1u << 19),
         false,
         {{q, 10, {10, 0, 0}, {0, 10, 0}}, {2 * q, 18, {18, 0, 0}, {-18, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AngularDesign d;
        d.impl()->record().flagsC |= c.flagsC;
        if (c.reverse) d.impl()->header().flags |= 0x10;
        d.points(c.points);
        const auto segments = d.segments();
        ASSERT_EQ(segments.size(), c.want.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [angle, radius, start, end] = c.want[i];
            EXPECT_NEAR(segments[i].angle, angle, 1e-12);
            EXPECT_NEAR(segments[i].radius, radius, 1e-12);
            expectNear(segments[i].start, start, 1e-9, "start");
            expectNear(segments[i].end, end, 1e-9, "end");
            // The arc normal keeps the sense of the dimension's z axis.
            EXPECT_GT(segments[i].arcNormal.z, 0);
            EXPECT_NEAR(segments[i].normal.z, 1, 1e-12);
        }
    }
}

TEST(AngularDimensions, ExtensionLinesRunFromTheirPointsBeyondTheArc) {
    // Offset 0.5 and extension 1. Point 1 at 10 with the arc at 12 (offset 2): from 10.5 to 13;
    // point 2 at 15, beyond the arc: from 14.5 in toward the vertex to 11, 1 inside the arc.
    AngularDesign d;
    d.points({point(0, 0), point(10, 0, 2), point(0, 15)});
    const auto g = d.segments();
    ASSERT_EQ(g.size(), 1u);
    expectNear(g[0].extensionLines[0].from, {10.5, 0, 0}, 1e-12, "first from");
    expectNear(g[0].extensionLines[0].to, {13, 0, 0}, 1e-12, "first to");
    expectNear(g[0].extensionLines[1].from, {0, 14.5, 0}, 1e-12, "second from");
    expectNear(g[0].extensionLines[1].to, {0, 11, 0}, 1e-12, "second to");
    EXPECT_TRUE(g[0].extensionLines[0].drawn && g[0].extensionLines[1].drawn);
    // Bit 4 of a point leaves its line out; the second flag word's switches leave out a side.
    AngularDesign none;
    none.points({point(0, 0), point(10, 0, 2, 0x10), point(0, 15)});
    EXPECT_FALSE(none.segments()[0].extensionLines[0].drawn);
    EXPECT_TRUE(none.segments()[0].extensionLines[1].drawn);
    AngularDesign off;
    off.impl()->record().flagsC &= ~(1u << 23);
    off.points({point(0, 0), point(10, 0, 2), point(0, 15)});
    EXPECT_TRUE(off.segments()[0].extensionLines[0].drawn);
    EXPECT_FALSE(off.segments()[0].extensionLines[1].drawn);
    // Reversed, the start-side line belongs to point 2 but still obeys point 1's bit 4.
    AngularDesign reversed;
    reversed.impl()->header().flags |= 0x10;
    reversed.points({point(0, 0), point(10, 0, 2, 0x10), point(0, 15)});
    const auto r = reversed.segments();
    EXPECT_FALSE(r[0].extensionLines[0].drawn);
    expectNear(r[0].extensionLines[0].from, {0, 14.5, 0}, 1e-12, "reversed start side");
}

TEST(AngularDimensions, TextAxesFaceTheViewerWhateverSideThePlaneIsSeenFrom) {
    // The dimension's plane turned half a turn about x: its normal points away from the viewer,
    // yet the text still reads along the view's x with its up along the view's y.
    const struct {
        OdDgQuaternion rotation;
        OdGePoint3d second;
    } cases[] = {{{1, 0, 0, 0}, {0, 10, 0}}, {{0, 1, 0, 0}, {0, -10, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation.x);
        AngularDesign d;
        d.impl()->set3d(true);
        d.impl()->setQuaternion(c.rotation);
        d.points({point(0, 0), point(10, 0), point(c.second.x, c.second.y)});
        const std::vector<AngularSegmentGeometry> g = d.segments();
        ASSERT_EQ(g.size(), 1u);
        EXPECT_NEAR(g[0].angle, kPi / 2, 1e-12);
        expectNear(OdGePoint3d::kOrigin + g[0].x, OdGePoint3d(1, 0, 0), 1e-12, "text x");
        expectNear(OdGePoint3d::kOrigin + g[0].y, OdGePoint3d(0, 1, 0), 1e-12, "text y");
    }
}

TEST(AngularDimensions, ArcSizeWithParallelExtensionLinesMovesTheArcAlongTheBisector) {
    // A right angle, point 1 at 10 with first offset 3: the arc through the points moved 3 along
    // the bisector b2, about 3 b2; the extension lines parallel to b2 from 0.5 past each point to
    // 1 past the arc.
    AngularDesign d(OdDgDimArcSize::createObject());
    d.impl()->record().flagsC |= 1u << 31;
    d.points({point(0, 0), point(10, 0, 3), point(0, 10)});
    const auto g = d.segments();
    ASSERT_EQ(g.size(), 1u);
    const OdGeVector3d b2(std::sqrt(0.5), std::sqrt(0.5), 0);
    expectNear(g[0].centre, OdGePoint3d::kOrigin + b2 * 3, 1e-12, "centre");
    expectNear(g[0].start, OdGePoint3d(10, 0, 0) + b2 * 3, 1e-12, "start");
    expectNear(g[0].end, OdGePoint3d(0, 10, 0) + b2 * 3, 1e-12, "end");
    expectNear(g[0].extensionLines[0].from, OdGePoint3d(10, 0, 0) + b2 * 0.5, 1e-12, "first from");
    expectNear(g[0].extensionLines[0].to, OdGePoint3d(10, 0, 0) + b2 * 4, 1e-12, "first to");
    expectNear(g[0].extensionLines[1].to, OdGePoint3d(0, 10, 0) + b2 * 4, 1e-12, "second to");
    // Shown as an angle, the general case applies: the arc about the vertex.
    AngularDesign angle(OdDgDimArcSize::createObject());
    angle.impl()->record().flagsC |= 1u << 31;
    OdDgDimValueFormat format;
    angle.dim->getValueFormat(format);
    format.setAngleMeasure(true);
    angle.dim->setValueFormat(format);
    angle.points({point(0, 0), point(10, 0, 3), point(0, 10)});
    expectNear(angle.segments()[0].centre, OdGePoint3d::kOrigin, 1e-12, "shown as an angle");
    // With four points the general case applies: the arc about the vertex.
    AngularDesign four(OdDgDimArcSize::createObject());
    four.impl()->record().flagsC |= 1u << 31;
    four.points({point(0, 0), point(10, 0, 3), point(0, 10), point(-10, 0)});
    expectNear(four.segments()[0].centre, OdGePoint3d::kOrigin, 1e-12, "four points");
}

// ---- drawing ----

TEST(AngularDimensions, EachKindDrawsItsArcsAndExplodesIntoElementsThatDrawTheSame) {
    const OdDgDimensionPtr kinds[] = {OdDgDimAngleSize::createObject(),     OdDgDimArcSize::createObject(),
                                      OdDgDimAngleLocation::createObject(), OdDgDimArcLocation::createObject(),
                                      OdDgDimAngleLines::createObject(),    OdDgDimAngleAxisX::createObject(),
                                      OdDgDimAngleAxisY::createObject()};
    for (const OdDgDimensionPtr& kind : kinds) {
        SCOPED_TRACE(kind->getDimensionKind());
        AngularDesign d(kind);
        d.impl()->setTerminator(2, dgn::dimdraw::kTermArrow);
        d.impl()->setTerminator(3, dgn::dimdraw::kTermArrow);
        d.points({point(0, 0), point(10, 0, 2), point(6, 8), point(-10, 1)});
        d.seedTexts();
        const std::string log = d.drawn();
        // Two segments: extension lines, the arc in two pieces round the text, two arrows and
        // the text's box each.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * (2 + 2 + 2 + 1)) << log;
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        OdRxObjectPtrArray parts;
        ASSERT_EQ(d.dim->explodeToElements(parts), eOk);
        std::vector<const OdGiDrawable*> elements = dgn::dimtesting::drawablesOf(parts);
        ASSERT_FALSE(elements.empty());
        // An arc element draws as the elliptical arc it is.
        const std::string exploded = d.drawn(elements);
        std::istringstream a(log), b(exploded);
        std::string la, lb;
        int arcs = 0;
        while (std::getline(a, la)) {
            ASSERT_TRUE(std::getline(b, lb)) << exploded;
            if (la.rfind("circularArc", 0) == 0) {
                EXPECT_EQ(lb.rfind("ellipArc", 0), 0u) << lb;
                ++arcs;
                continue;
            }
            EXPECT_EQ(la, lb);
        }
        EXPECT_FALSE(std::getline(b, lb)) << lb;
        EXPECT_EQ(arcs, 4);
    }
}

TEST(AngularDimensions, TextsComeFromTheCacheOrTheFactoryOnce) {
    // A cached text is drawn again without a new layout.
    AngularDesign d;
    d.points({point(0, 0), point(10, 0), point(0, 10)});
    auto text = std::make_shared<BoxText>(4, 2);
    dgn::dimdraw::cacheAngularText(d.impl(), 0, text);
    d.drawn();
    d.drawn();
    EXPECT_EQ(text->layouts, 0);
    EXPECT_EQ(dgn::dimdraw::cachedAngularText(d.impl(), 0), text);
    // Shown as an angle, the factory gives the angular text: made once and cached, the second
    // drawing the same as the first, arcs and extension lines with it.
    AngularDesign plain;
    OdDgDimValueFormat format;
    plain.dim->getValueFormat(format);
    format.setAngleMeasure(true);
    plain.dim->setValueFormat(format);
    plain.points({point(0, 0), point(10, 0), point(0, 10)});
    const std::string first = plain.drawn();
    EXPECT_EQ(count(first, "polyline "), 2) << first;
    EXPECT_EQ(count(first, "circularArc "), 2) << first;
    ASSERT_NE(plain.impl()->getDrawCacheEntry(0).get(), nullptr);
    const std::string second = plain.drawn();
    EXPECT_EQ(second.find("warning"), std::string::npos) << second;
    EXPECT_EQ(second, first);
}

// ---- hostile ----

bool allFinite(const std::string& log) {
    return log.find("nan") == std::string::npos && log.find("inf") == std::string::npos;
}

TEST(AngularDimensions, HostilePointsDrawFiniteGeometryOrAreSkippedWithTheirId) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::vector<DimensionPointRecord> points;
        bool reverse;
        bool skipped;
    } cases[] = {
        {"a sweep of 0", {point(0, 0), point(10, 0), point(20, 0)}, false, false},
        {"a sweep of 2pi", {point(0, 0), point(10, 0), point(20, 0)}, true, false},
        {"coincident points", {point(5, 5), point(5, 5), point(5, 5)}, false, false},
        {"coincident legs with an offset", {point(5, 5), point(5, 5, 3), point(5, 5)}, false, false},
        {"a NaN point", {point(0, 0), point(nan, 3), point(0, 10)}, false, true},
        {"an infinite point", {point(0, 0), point(10, 0), point(inf, 10)}, false, true},
        {"a NaN offset", {point(0, 0), point(10, 0, nan), point(0, 10)}, false, true},
        {"two points", {point(0, 0), point(10, 0)}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AngularDesign d;
        if (c.reverse) d.impl()->header().flags |= 0x10;
        d.points(c.points);
        d.seedTexts();
        const std::string log = d.drawn();
        EXPECT_TRUE(allFinite(log)) << log;
        const std::string id = "h=" + [&] {
            char t[32];
            std::snprintf(t, sizeof t, "%llX",
                          static_cast<unsigned long long>(OdUInt64(d.dim->elementId().getHandle())));
            return std::string(t);
        }();
        const std::size_t warning = log.find("warning");
        if (c.skipped) {
            ASSERT_NE(warning, std::string::npos) << log;
            EXPECT_NE(log.find(id, warning), std::string::npos) << log;
            EXPECT_EQ(log.find("warning", warning + 1), std::string::npos) << log;
            EXPECT_EQ(log.substr(0, warning), "") << log;
        } else {
            EXPECT_EQ(warning, std::string::npos) << log;
        }
    }
    // Sizes that are no number draw finite geometry.
    AngularDesign sizes;
    OdDgDimSizes s;
    for (int i = 0; i < 9; ++i) s.setSize(i, nan);
    sizes.dim->setSizes(s);
    sizes.points({point(0, 0), point(10, 0), point(0, 10)});
    sizes.seedTexts();
    EXPECT_TRUE(allFinite(sizes.drawn()));
}

}  // namespace
