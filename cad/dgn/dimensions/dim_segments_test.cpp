// The segments of linear dimensions: the line broken around the text box (crossing, an end inside,
// a corner touched, the gap, a line out of the text's plane).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_segments.h"

namespace {

using dgn::dimtesting::linesOf;
using dgn::dimtesting::Segment;
using dgn::dimtesting::text;

TEST(LineAroundTextBox, GapsWhereTheLineMeetsTheBox) {
    // The box (8,-1)-(12,1): width 4 along x, height 2 along y; the gap is 1.
    struct Row {
        const char* name;
        OdGePoint3d a, b;
        OdGePoint3d origin;
        bool dual;
        double gap;
        std::vector<Segment> expected;
    };
    const OdGePoint3d singleOrigin(8, -1, 0), dualOrigin(8, 0, 0);
    const Row rows[] = {
        {"crossing", {0, 0, 0}, {20, 0, 0}, singleOrigin, false, 1, {{{0, 0, 0}, {7, 0, 0}}, {{20, 0, 0}, {13, 0, 0}}}},
        {"crossing backwards",
         {20, 0, 0},
         {0, 0, 0},
         singleOrigin,
         false,
         1,
         {{{20, 0, 0}, {13, 0, 0}}, {{0, 0, 0}, {7, 0, 0}}}},
        {"dual box centred across the origin",
         {0, 0, 0},
         {20, 0, 0},
         dualOrigin,
         true,
         1,
         {{{0, 0, 0}, {7, 0, 0}}, {{20, 0, 0}, {13, 0, 0}}}},
        {"missing the box", {0, 5, 0}, {20, 5, 0}, singleOrigin, false, 1, {{{0, 5, 0}, {20, 5, 0}}}},
        {"touching a corner", {10, 3, 0}, {14, -1, 0}, singleOrigin, false, 1, {{{10, 3, 0}, {14, -1, 0}}}},
        {"start inside", {10, 0, 0}, {20, 0, 0}, singleOrigin, false, 1, {{{20, 0, 0}, {13, 0, 0}}}},
        {"end inside", {0, 0, 0}, {10, 0, 0}, singleOrigin, false, 1, {{{0, 0, 0}, {7, 0, 0}}}},
        {"end inside, the rest within the gap", {7.5, 0, 0}, {10, 0, 0}, singleOrigin, false, 1, {}},
        // A line wholly inside meets no edge and is drawn as it is.
        {"wholly inside", {9, 0, 0}, {11, 0, 0}, singleOrigin, false, 1, {{{9, 0, 0}, {11, 0, 0}}}},
        {"the part before the box within the gap",
         {7.5, 0, 0},
         {20, 0, 0},
         singleOrigin,
         false,
         1,
         {{{20, 0, 0}, {13, 0, 0}}}},
        {"length 0", {3, 3, 0}, {3, 3, 0}, singleOrigin, false, 1, {}},
        // Out of the text's plane the ends are projected into it first.
        {"above the plane",
         {0, 0, 5},
         {20, 0, 5},
         singleOrigin,
         false,
         1,
         {{{0, 0, 0}, {7, 0, 0}}, {{20, 0, 0}, {13, 0, 0}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Segment> got = linesOf([&](OdGiWorldDraw* wd) {
            dgn::dimdraw::drawLineAroundTextBox(wd, row.a, row.b, row.origin, OdGeVector3d::kXAxis,
                                                OdGeVector3d::kYAxis, 2, 4, row.gap, row.dual);
        });
        ASSERT_EQ(got.size(), row.expected.size()) << text(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i].first.isEqualTo(row.expected[i].first, OdGeTol(1e-9))) << text(got);
            EXPECT_TRUE(got[i].second.isEqualTo(row.expected[i].second, OdGeTol(1e-9))) << text(got);
        }
    }
}

TEST(LineAroundTextBox, SlantedBoxAndHostileSizes) {
    // A box turned by 45 degrees, crossed along its own x axis through its middle.
    const OdGeVector3d dir = OdGeVector3d(1, 1, 0).normal(), up = OdGeVector3d(-1, 1, 0).normal();
    const OdGePoint3d origin = OdGePoint3d(10, 10, 0) - up;
    const std::vector<Segment> got = linesOf([&](OdGiWorldDraw* wd) {
        dgn::dimdraw::drawLineAroundTextBox(wd, OdGePoint3d(0, 0, 0), OdGePoint3d(20, 20, 0), origin, dir, up, 2, 4,
                                            0.5, false);
    });
    ASSERT_EQ(got.size(), 2u) << text(got);
    EXPECT_NEAR(got[0].second.distanceTo(OdGePoint3d(10, 10, 0)), 0.5, 1e-9);
    EXPECT_NEAR(got[1].second.distanceTo(OdGePoint3d(20, 20, 0)), 20 * std::sqrt(2.0) - 10 * std::sqrt(2.0) - 4.5,
                1e-9);

    // Not-a-number ends, a box without a plane and one of size 0 draw no more than the one line.
    const double nan = std::nan("");
    const struct {
        const char* name;
        OdGePoint3d a, b;
        OdGeVector3d dir, up;
        double height, width;
    } hostile[] = {
        {"nan end", {nan, 0, 0}, {20, 0, 0}, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 2, 4},
        {"parallel box axes", {0, 0, 0}, {20, 0, 0}, OdGeVector3d::kXAxis, OdGeVector3d::kXAxis, 2, 4},
        {"empty box", {0, 0, 0}, {20, 0, 0}, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 0, 0},
    };
    for (const auto& row : hostile) {
        SCOPED_TRACE(row.name);
        const std::vector<Segment> lines = linesOf([&](OdGiWorldDraw* wd) {
            dgn::dimdraw::drawLineAroundTextBox(wd, row.a, row.b, OdGePoint3d(8, -1, 0), row.dir, row.up, row.height,
                                                row.width, 1, false);
        });
        EXPECT_LE(lines.size(), 2u);
    }
}

}  // namespace
