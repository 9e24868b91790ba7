// Planar regions: the plane of shapes, ellipses and region cells (distances kept, one z), the
// plane errors, the bridged layout of holes, the densifying rule, the container's index errors,
// and hostile input: 10^4 holes (area against shapely, bounded time), points that are not
// numbers, cells nested too deep or holding themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cadkit/rx_dictionary.h"
#include "cells/cells.h"
#include "cells/planar_region.h"
#include "geometry/multiline.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

struct Design : dgn::testing::MemoryDesign {
    explicit Design(bool threeD) : MemoryDesign(threeD) {}
};

using Ring = std::vector<OdGePoint2d>;

// A closed square ring (5 points) from (x, y) with side s, counter-clockwise; holes run the
// other way round (clockwise), so that the bridged ring's signed area is outer minus holes.
Ring square(double x, double y, double s) { return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}}; }
Ring hole(double x, double y, double s) { return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}}; }
// The square 0..10 with its left edge cut into 16 segments: 20 points, (10, 0) second.
Ring twentyPoints() {
    Ring r = {{0, 0}, {10, 0}, {10, 10}};
    for (int i = 0; i <= 16; ++i) r.push_back({0, 10 - 10.0 * i / 16});
    return r;
}

OdDgElementPtr shape2d(const Ring& ring, bool hole = false) {
    OdDgShape2dPtr s = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : ring) s->addVertex(p);
    general(s.get()).setPropertiesBit(15, hole);
    return s;
}
OdDgElementPtr shape3d(const std::vector<OdGePoint3d>& ring) {
    OdDgShape3dPtr s = OdDgShape3d::createObject();
    for (const OdGePoint3d& p : ring) s->addVertex(p);
    return s;
}
OdDgElementPtr cell2d(const std::vector<OdDgElementPtr>& components) {
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    for (const OdDgElementPtr& c : components) dynamic_cast<ECell*>(cell->impl())->addComponent(c.get());
    return cell;
}

OdGePoint3dArray points3d(const Ring& ring) {
    OdGePoint3dArray out;
    for (const OdGePoint2d& p : ring) out.append(OdGePoint3d(p.x, p.y, 0));
    return out;
}

// Runs the Python program (shapely at hand) over the rings written one a line ("x y x y ...",
// the first the outer one) and answers its first printed number.
double python(const std::vector<OdGePoint3dArray>& rings, const std::string& program) {
    const std::string data = kEnv->host().root() + "/rings.txt", script = kEnv->host().root() + "/rings.py";
    {
        std::ofstream out(data);
        out.precision(17);
        for (const OdGePoint3dArray& ring : rings) {
            for (const OdGePoint3d& p : ring) out << p.x << ' ' << p.y << ' ';
            out << '\n';
        }
    }
    std::ofstream(script) << "from shapely.geometry import Polygon\n"
                             "rings = []\n"
                             "for line in open('"
                          << data
                          << "'):\n"
                             "    v = [float(t) for t in line.split()]\n"
                             "    rings.append(list(zip(v[0::2], v[1::2])))\n"
                          << program;
    FILE* p = popen(("/usr/bin/python3 " + script).c_str(), "r");
    if (!p) return std::nan("");
    double v = std::nan("");
    if (std::fscanf(p, "%lf", &v) != 1) v = std::nan("");
    pclose(p);
    return v;
}

// The area between the bridged ring and the region it should bound (outer minus holes): 0 when
// the bridged ring covers exactly the region.
constexpr const char* kMismatch =
    "merged = Polygon(rings[0]).buffer(0)\n"
    "region = Polygon(rings[1], rings[2:])\n"
    "print(merged.symmetric_difference(region).area + abs(Polygon(rings[0]).area - region.area))\n";

TEST(PlanarRegion, PlaneKeepsDistancesAndFlattens) {
    // A square, a tilted square in 3D and an ellipse: every point keeps its distance from the
    // first, all get one z, and the extents are their box.
    const double s = std::sqrt(0.5);
    struct Case {
        const char* name;
        OdDgElementPtr element;
        double area;  // of the outline
        double areaSlack;
    } cases[] = {
        {"square", shape2d(square(3, 4, 10)), 100, 1e-9},
        {"tilted", shape3d({{0, 0, 0}, {10, 0, 0}, {10, 10 * s, 10 * s}, {0, 10 * s, 10 * s}, {0, 0, 0}}), 100, 1e-9},
        {"ellipse",
         [] {
             OdDgEllipse2dPtr e = OdDgEllipse2d::createObject();
             e->setPrimaryAxis(5);
             e->setSecondaryAxis(2);
             e->setOrigin(OdGePoint2d(7, -3));
             return OdDgElementPtr(e);
         }(),
         M_PI * 10, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdGePoint3dArray world;
        ASSERT_TRUE(dgn::strokeElement(c.element.get(), world, 0.001));
        PlanarRegionBuilder b;
        b.setFromElement(c.element.get(), 0.001);
        ASSERT_EQ(b.count(), 1);
        const OdGePoint3dArray& flat = b[0].points;
        ASSERT_EQ(flat.length(), world.length());
        OdGeExtents3d box;
        for (int i = 0; i < flat.length(); ++i) {
            EXPECT_EQ(flat[i].z, flat[0].z);
            EXPECT_NEAR(flat[i].distanceTo(flat[0]), world[i].distanceTo(world[0]), 1e-9);
            box.addPoint(flat[i]);
        }
        EXPECT_TRUE(b.extents().minPoint().isEqualTo(box.minPoint()));
        EXPECT_TRUE(b.extents().maxPoint().isEqualTo(box.maxPoint()));
        // Back through the frame, the flat points are the world's points.
        for (int i = 0; i < flat.length(); ++i) EXPECT_LT((b.planeToWorld() * flat[i]).distanceTo(world[i]), 1e-9);
        EXPECT_NEAR(python({flat}, "print(Polygon(rings[0]).area)\n"), c.area, c.areaSlack);
    }
    // The counter-clockwise square: (origin - far) × (origin - p) is as long at (13, 4) as at
    // (3, 14); the first one found stays, so the normal is -z and the x axis x.
    PlanarRegionBuilder b;
    b.setFromElement(cases[0].element.get(), 0.001);
    EXPECT_TRUE(b.normal().isEqualTo(OdGeVector3d(0, 0, -1)));
    EXPECT_TRUE(b.xAxis().isEqualTo(OdGeVector3d(1, 0, 0)));
}

TEST(PlanarRegion, PlaneErrors) {
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    line->setEndPoint(OdGePoint2d(5, 0));
    const OdDgElementPtr sq = shape2d(square(0, 0, 1));
    const OdGePoint3d o;
    const OdGeVector3d z(0, 0, 1), x(1, 0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(PlanarRegionBuilder&)> call;
        int code;
    } cases[] = {
        {"line in a plane", [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(line.get(), 0.01, o, z, x, 0, 0); },
         eNotThatKindOfClass},
        {"line", [&](PlanarRegionBuilder& b) { b.setFromElement(line.get(), 0.01); }, eInvalidInput},
        {"collinear shape",
         [&](PlanarRegionBuilder& b) {
             b.setFromElement(shape2d({{0, 0}, {1, 0}, {3, 0}, {0, 0}}).get(), 0.01);
         },
         eInvalidInput},
        {"empty cell", [&](PlanarRegionBuilder& b) { b.setFromElement(cell2d({}).get(), 0.01); }, eInvalidInput},
        {"zero normal",
         [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(sq.get(), 0.01, o, OdGeVector3d(), x, 0, 0); },
         eNotThatKindOfClass},
        {"zero x axis",
         [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(sq.get(), 0.01, o, z, OdGeVector3d(), 0, 0); },
         eNotThatKindOfClass},
        {"leaning forward",
         [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(sq.get(), 0.01, o, z, OdGeVector3d(1, 0, 0.5), 0, 0); },
         eInvalidInput},
        {"leaning back",
         [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(sq.get(), 0.01, o, z, OdGeVector3d(1, 0, -0.5), 0, 0); },
         eInvalidInput},
        {"normal not a number",
         [&](PlanarRegionBuilder& b) { b.setFromElementInPlane(sq.get(), 0.01, o, OdGeVector3d(0, nan, 1), x, 0, 0); },
         eInvalidInput},
        {"point not a number",
         [&](PlanarRegionBuilder& b) {
             b.setFromElement(shape2d({{0, 0}, {1, 0}, {nan, 1}, {0, 0}}).get(), 0.01);
         },
         eInvalidInput},
        {"point not a number in a plane",
         [&](PlanarRegionBuilder& b) {
             b.setFromElementInPlane(shape2d({{0, 0}, {1, 0}, {nan, 1}, {0, 0}}).get(), 0.01, o, z, x, 0, 0);
         },
         eInvalidInput},
    };
    for (const Case& c : cases) {
        PlanarRegionBuilder b;
        EXPECT_EQ(errorCode([&] { c.call(b); }), c.code) << c.name;
    }
    // Within the cosine of 0.01 the plane is taken, its axes stored as unit vectors.
    PlanarRegionBuilder b;
    b.setFromElementInPlane(sq.get(), 0.01, o, z * 3, OdGeVector3d(2, 0, 0.01), 0, 0);
    EXPECT_NEAR(b.normal().length(), 1, 1e-12);
    EXPECT_NEAR(b.xAxis().length(), 1, 1e-12);

    // Collected outlines of fewer than three points go again: a cell of a line and a square
    // keeps the square alone.
    PlanarRegionBuilder c;
    c.collectElement(cell2d({line, shape2d(square(0, 0, 1))}).get(), 0.01, false, false);
    ASSERT_EQ(c.count(), 1);
    EXPECT_EQ(c[0].points.length(), 5);
    // A multiline adds the band outline of its profiles: nothing for one without profiles, a
    // closed ring for a closed square (profiles at 0 and 1: 4 + 1 + 4 + 1 + 1 points).
    OdDgMultilinePtr multiline = OdDgMultiline::createObject();
    kEnv->host().clearWarnings();
    c.clear();
    c.collectElement(cell2d({shape2d(square(0, 0, 1)), OdDgElementPtr(multiline.get())}).get(), 0.01, false, false);
    EXPECT_EQ(c.count(), 1);
    EXPECT_TRUE(kEnv->host().warnings().empty());
    for (double offset : {0.0, 1.0}) {
        MultilineProfile p;
        p.offset = offset;
        multiline->addProfile(p);
    }
    for (const OdGePoint3d& p :
         {OdGePoint3d(0, 0, 0), OdGePoint3d(10, 0, 0), OdGePoint3d(10, 10, 0), OdGePoint3d(0, 10, 0)}) {
        MultilinePoint v;
        v.point = p;
        multiline->addPoint(v);
    }
    multiline->setClosed(true);
    c.clear();
    c.collectElement(multiline.get(), 0.01, false, false);
    ASSERT_EQ(c.count(), 1);
    EXPECT_EQ(c[0].points.length(), 11);
    // A component that is no graphics element is refused.
    EXPECT_EQ(errorCode([&] {
                  c.collectElement(cell2d({shape2d(square(0, 0, 1)), OdDgDgnStoreComponent::createObject()}).get(),
                                   0.01, false, false);
              }),
              eNotThatKindOfClass);
}

TEST(PlanarRegion, GivenPlaneFrameAndMeanDepth) {
    // A shape off its plane (z 0 and 2) in the plane through (0, 0, -5) with normal z and x axis
    // x: plane x is world y (normal × x axis), plane y is world x, plane z is -(z + 5), and
    // every point gets the mean plane z, -5.8.
    const std::vector<OdGePoint3d> ring = {{0, 0, 0}, {4, 0, 0}, {4, 3, 2}, {0, 3, 2}, {0, 0, 0}};
    PlanarRegionBuilder b;
    b.setFromElementInPlane(shape3d(ring).get(), 0.01, OdGePoint3d(0, 0, -5), OdGeVector3d(0, 0, 2),
                            OdGeVector3d(1, 0, 0), false, false);
    ASSERT_EQ(b.count(), 1);
    ASSERT_EQ(b[0].points.length(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(b[0].points[i].isEqualTo(OdGePoint3d(ring[i].y, ring[i].x, -5.8), OdGeTol(1e-12))) << i;
    EXPECT_TRUE(b.extents().minPoint().isEqualTo(OdGePoint3d(0, 0, -5.8), OdGeTol(1e-12)));
    EXPECT_TRUE(b.extents().maxPoint().isEqualTo(OdGePoint3d(3, 4, -5.8), OdGeTol(1e-12)));
}

struct Layout {
    const char* name;
    std::vector<Ring> rings;  // outer first
    Ring expected;
};

TEST(PlanarRegion, HolesBridgedAtTheirNearestVertices) {
    Ring twoAtOne = {{0, 0},  {10, 0},  {9.5, 0.5}, {8.5, 0.5}, {8.5, 1.5}, {9.5, 1.5}, {9.5, 0.5},
                     {10, 0}, {9.5, 2}, {9, 2},     {9, 2.5},   {9.5, 2.5}, {9.5, 2}};
    {
        const Ring t = twentyPoints();
        twoAtOne.insert(twoAtOne.end(), t.begin() + 1, t.end());
    }
    // Holes A and B nearest to (10, 10), then C nearest to (10, 0): the exchange sort puts C
    // first and leaves B before A.
    Ring exchanged = {{0, 0},   {10, 0},    {9.5, 0.5}, {8.5, 0.5}, {8.5, 1.5}, {9.5, 1.5}, {9.5, 0.5},
                      {10, 0},  {10, 10},   {9, 7},     {9, 6},     {8, 6},     {8, 7},     {9, 7},
                      {10, 10}, {9.5, 9.5}, {9.5, 8.5}, {8.5, 8.5}, {8.5, 9.5}, {9.5, 9.5}, {10, 10}};
    {
        const Ring t = twentyPoints();
        exchanged.insert(exchanged.end(), t.begin() + 3, t.end());
    }
    const Layout cases[] = {
        // The hole nearest to (10, 10) enters at its vertex (8, 8), runs round back to it, and
        // the outline goes on from (10, 10).
        {"one hole",
         {square(0, 0, 10), hole(6, 6, 2)},
         {{0, 0}, {10, 0}, {10, 10}, {8, 8}, {8, 6}, {6, 6}, {6, 8}, {8, 8}, {10, 10}, {0, 10}, {0, 0}}},
        // Both holes nearest to (10, 0): spliced there in their order, each from its vertex
        // nearest to (10, 0) and each followed by (10, 0) again. The outer polygon has 20
        // points, so it is not densified.
        {"two holes at one vertex", {twentyPoints(), hole(8.5, 0.5, 1), hole(9, 2, 0.5)}, twoAtOne},
        {"holes in exchanged order", {twentyPoints(), hole(8.5, 8.5, 1), hole(8, 6, 1), hole(8.5, 0.5, 1)}, exchanged},
        // An open hole (no repeated first point) still closes its bridge and keeps every vertex.
        {"open hole",
         {square(0, 0, 10), {{6, 6}, {6, 8}, {8, 8}, {8, 6}}},
         {{0, 0}, {10, 0}, {10, 10}, {8, 8}, {8, 6}, {6, 6}, {6, 8}, {8, 8}, {10, 10}, {0, 10}, {0, 0}}},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        PlanarRegionBuilder b;
        for (const Ring& r : c.rings) b.addPolygon(points3d(r));
        b.mergeHoles();
        ASSERT_EQ(b.count(), 1);
        const OdGePoint3dArray& merged = b[0].points;
        if (!c.expected.empty()) {
            ASSERT_EQ(merged.length(), static_cast<int>(c.expected.size()));
            for (int i = 0; i < merged.length(); ++i)
                EXPECT_TRUE(merged[i].isEqualTo(OdGePoint3d(c.expected[i].x, c.expected[i].y, 0))) << i;
        }
        std::vector<OdGePoint3dArray> rings{merged};
        for (const Ring& r : c.rings) rings.push_back(points3d(r));
        EXPECT_LT(python(rings, kMismatch), 1e-9);
    }
}

TEST(PlanarRegion, RegionCellFillsAsOneRing) {
    // A cell of a shape and two hole shapes, set up from the cell: the bridged ring covers the
    // outer shape less the holes.
    const Ring outer = {{0, 0}, {30, 0}, {30, 20}, {0, 20}, {0, 0}};
    const OdDgElementPtr cell = cell2d({shape2d(outer), shape2d(hole(4, 4, 6), true), shape2d(hole(18, 9, 7), true)});
    PlanarRegionBuilder b;
    b.setFromElement(cell.get(), 0.01);
    ASSERT_EQ(b.count(), 3);
    const OdGePoint3dArray solid = b[0].points, hole1 = b[1].points, hole2 = b[2].points;
    b.mergeHoles();
    ASSERT_EQ(b.count(), 1);
    EXPECT_LT(python({b[0].points, solid, hole1, hole2}, kMismatch), 1e-9);
    EXPECT_NEAR(python({b[0].points}, "print(Polygon(rings[0]).area)\n"), 600 - 36 - 49, 1e-9);
}

TEST(PlanarRegion, DensifyingTheOuterPolygon) {
    // A square: every edge is longer than 2 (a twentieth of 40) and gains its thirds.
    PlanarRegionBuilder b;
    b.addPolygon(points3d(square(0, 0, 9)));
    b.densifyOuter();
    const Ring thirds = {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {9, 3}, {9, 6}, {9, 9},
                         {6, 9}, {3, 9}, {0, 9}, {0, 6}, {0, 3}, {0, 0}};
    ASSERT_EQ(b[0].points.length(), static_cast<int>(thirds.size()));
    for (int i = 0; i < b[0].points.length(); ++i)
        EXPECT_TRUE(b[0].points[i].isEqualTo(OdGePoint3d(thirds[i].x, thirds[i].y, 0))) << i;

    // A 10 × 1.5 rectangle (perimeter 23): its short edges too are longer than 1.15.
    PlanarRegionBuilder r;
    r.addPolygon(points3d({{0, 0}, {10, 0}, {10, 1.5}, {0, 1.5}, {0, 0}}));
    r.densifyOuter();
    ASSERT_EQ(r[0].points.length(), 13);
    EXPECT_TRUE(r[0].points[4].isEqualTo(OdGePoint3d(10, 0.5, 0)));

    // Merging densifies only a first polygon of fewer than 20 points with at least two holes:
    // then (10, 10/3), a third of the right edge, is among the merged points.
    auto outline = [](int bottomSegments) {
        Ring r;
        for (int i = 0; i <= bottomSegments; ++i) r.push_back({10.0 * i / bottomSegments, 0});
        r.insert(r.end(), {{10, 10}, {0, 10}, {0, 0}});
        return r;
    };
    const struct {
        int segments;  // outer points: segments + 4
        int holes;
        bool densified;
    } cases[] = {{15, 2, true}, {16, 2, false}, {15, 1, false}};
    for (const auto& c : cases) {
        PlanarRegionBuilder m;
        m.addPolygon(points3d(outline(c.segments)));
        for (int h = 0; h < c.holes; ++h) m.addPolygon(points3d(square(2 + 3 * h, 4, 1)));
        m.mergeHoles();
        bool found = false;
        for (const OdGePoint3d& p : m[0].points) found = found || p.isEqualTo(OdGePoint3d(10, 10.0 / 3, 0));
        EXPECT_EQ(found, c.densified) << c.segments + 4 << " points, " << c.holes << " holes";
    }
}

TEST(PlanarRegion, ContainerIndexes) {
    PlanarRegionBuilder b;
    PlanarRegionBuilder::Polygon& empty = b.appendEmptyPolygon();
    EXPECT_EQ(empty.index, -1);
    EXPECT_TRUE(empty.points.isEmpty());
    b.addPolygon(points3d(square(0, 0, 1)));
    EXPECT_EQ(b[1].index, -1);
    PlanarRegionBuilder::Polygon tagged;
    tagged.index = 7;
    b.insertAt(2, tagged);  // at the count: appended
    ASSERT_EQ(b.count(), 3);
    EXPECT_EQ(b[2].index, 7);
    b.insertAt(0, tagged);
    EXPECT_EQ(b[0].index, 7);
    EXPECT_EQ(b[2].points.length(), 5);
    for (const int bad : {5, -1}) {
        EXPECT_EQ(errorCode([&] { b.insertAt(bad, tagged); }), eInvalidIndex) << bad;
        EXPECT_EQ(errorCode([&] { b.removeAt(bad - 1); }), eInvalidIndex) << bad - 1;
        EXPECT_EQ(errorCode([&] { b.at(bad - 1); }), eInvalidIndex) << bad - 1;
    }
    EXPECT_EQ(b.count(), 4);
    b.removeAt(0);
    EXPECT_EQ(b[0].index, -1);
    b.clear();
    EXPECT_EQ(b.count(), 0);
    b.mergeHoles();  // nothing to merge
    b.projectToPlane();
    EXPECT_FALSE(b.extents().isValidExtents());
}

TEST(PlanarRegionHostile, TenThousandHolesInBoundedTime) {
    // A cell of a square and a 100 × 100 grid of hole shapes: collected, flattened and merged in
    // well under the bound, and the bridged ring's area is the square's less the holes'.
    std::vector<OdDgElementPtr> parts{shape2d(square(0, 0, 1000))};
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) parts.push_back(shape2d(hole(5 + 10 * c, 5 + 10 * r, 2), true));
    const OdDgElementPtr cell = cell2d(parts);
    const auto start = std::chrono::steady_clock::now();
    PlanarRegionBuilder b;
    b.setFromElement(cell.get(), 0.01);
    ASSERT_EQ(b.count(), 10001);
    const auto set = std::chrono::steady_clock::now();
    b.mergeHoles();
    const auto end = std::chrono::steady_clock::now();
    const double setting = std::chrono::duration<double>(set - start).count();
    const double merging = std::chrono::duration<double>(end - set).count();
    std::printf("10^4 holes: set from the cell in %.3f s, merged in %.3f s\n", setting, merging);
    EXPECT_LT(setting + merging, 10.0);
    ASSERT_EQ(b.count(), 1);
    // (shapely takes half a minute to mend a bridged ring of this size, so only the area here.)
    EXPECT_NEAR(python({b[0].points}, "print(Polygon(rings[0]).area)\n"), 1e6 - 4e4, 1e-5);
}

// The resident component list of a cell, for building what the public operations refuse.
struct ComponentsOf : ECell {
    static dgn::ElementIdList& of(ECell& cell) { return cell.*(&ComponentsOf::resident_); }
};

TEST(PlanarRegionHostile, NestingTooDeepOrSelfHolding) {
    // Shapes at the bottom of chains of cells: 64 cells deep they count, 65 deep they do not.
    for (const int depth : {64, 65}) {
        OdDgElementPtr top = cell2d({shape2d(square(0, 0, 1))});
        for (int i = 1; i < depth; ++i) top = cell2d({top});
        kEnv->host().clearWarnings();
        PlanarRegionBuilder b;
        b.collectElement(top.get(), 0.01, false, false);
        EXPECT_EQ(b.count(), depth == 64 ? 1 : 0) << depth;
        EXPECT_EQ(kEnv->host().warnings().size(), depth == 64 ? 0u : 1u) << depth;
    }
    // A cell that holds itself gives its shape once, with a warning.
    Design d(false);
    OdDgElementPtr cell = d.add(cell2d({shape2d(square(0, 0, 1))}));
    ComponentsOf::of(*dynamic_cast<ECell*>(cell->impl())).append(static_cast<OdDbStub*>(cell->elementId()));
    kEnv->host().clearWarnings();
    PlanarRegionBuilder b;
    b.collectElement(cell.get(), 0.01, false, false);
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
}

}  // namespace
