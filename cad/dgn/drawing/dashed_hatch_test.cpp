// Hatch definitions (dashed lines repeating by their offsets) and hatch lines along a region's
// edges, against shapely's clipping of the same lines (hatch_check.py): a region with two holes,
// regions whose edges lie on the lines, dots, offsets of no length or along the lines; the
// pattern of a region cell and of a shape drawn through the recorder; hostile definitions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cells/cell_classes.h"
#include "draw/context.h"
#include "drawing/hatch_check_case.h"
#include "drawing/hatch_lines.h"
#include "elements/element_general.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "testing/dgn_test_host.h"

namespace {

// GoogleTest takes ownership of the environment and deletes it, so this pointer is only borrowed.
// Registration happens during static initialisation, before the tests run; the host is reached
// from within tests.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::pattern::DashedLine;
using dgn::pattern::Family;
using dgn::pattern::Segment;
using dgn::testing::hatch_check::Loops;

using dgn::testing::hatch_check::insideRect;
using dgn::testing::hatch_check::kTwoHoles;
using dgn::testing::hatch_check::rect;
using dgn::testing::hatch_check::Shapely;

// Gives the reference result for the same loops. Each caller fills either the families or the
// dashed lines and leaves the other list empty. All calls share one case file path under the
// host's root, so they have to follow one another.
Shapely shapely(const Loops& loops, const std::vector<Family>& fams, const std::vector<DashedLine>& lines,
                const OdGePoint2d& origin = OdGePoint2d(0, 0)) {
    return dgn::testing::hatch_check::shapely(kEnv->host().root() + "/dashed_case.txt", loops, fams, lines, origin);
}

// Edges on whole units: the lines at whole multiples run along the outline's and the holes' edges.
const Loops kOnTheLattice = {rect(0, 0, 60, 40), rect(10, 10, 25, 30), rect(35, 10, 50, 30)};

// A segment of no length is a dot and any other is a piece. inHoles counts sample points, not
// segments: a piece lying wholly within a hole adds 3.
struct Measure {
    double total = 0;
    long pieces = 0, dots = 0, inHoles = 0;
};

// The first loop is the outline and the rest are holes, so the hole check starts at index 1.
Measure measure(const std::vector<Segment>& segments, const Loops& loops) {
    Measure m;
    for (const Segment& s : segments) {
        const double length = s.start.distanceTo(s.end);
        m.total += length;
        (length > 0 ? m.pieces : m.dots) += 1;
        // The middle and both ends a hair inside the piece.
        for (double t : {0.5, 1e-6, 1 - 1e-6}) {
            // The samples near the ends stay off the end points themselves, since a properly cut
            // piece ends exactly on a hole's edge. Pieces may also run along such an edge, as in
            // the lattice cases, and must not be counted as inside.
            const OdGePoint2d p(s.start.x + (s.end.x - s.start.x) * t, s.start.y + (s.end.y - s.start.y) * t);
            for (std::size_t i = 1; i < loops.size(); ++i) m.inHoles += insideRect(p, loops[i]) ? 1 : 0;
        }
    }
    return m;
}

// Compares total length and number of pieces, which together catch lines that are lost, doubled,
// split or cut at the wrong place. In the dash lists a positive length is drawn, a negative one is
// a gap and zero is a dot.
TEST(DashedHatch, EqualsShapelysClipping) {
    const struct {
        const char* name;
        Loops loops;
        std::vector<DashedLine> lines;
        long dots;  // -1: not counted
    } cases[] = {
        {"two holes, whole lines at 45 degrees", kTwoHoles, {{M_PI / 4, {0, 0}, {0, 1.3}, {}}}, 0},
        {"two holes, dashed, shifted along", kTwoHoles, {{0.3, {1.5, -2}, {0.5, 1.1}, {2, -1}}}, 0},
        {"two holes, dash dot, two lines",
         kTwoHoles,
         {{0, {0, 0}, {0.7, 1.25}, {1.5, -0.5, 0, -0.5}}, {M_PI / 2, {0.1, 0}, {-1.25, 0.7}, {1.5, -0.5, 0, -0.5}}},
         -1},
        {"two holes, gap first", kTwoHoles, {{-0.4, {3, 3}, {1, 2}, {-0.75, 1.25}}}, 0},
        {"offset of no length at 0.5 rad: every |sin| across", kTwoHoles, {{0.5, {0, 0}, {0, 0}, {}}}, 0},
        {"offset of no length at 0: one unit across", kTwoHoles, {{0.0, {0, 0.5}, {0, 0}, {}}}, 0},
        {"offset along the lines", kTwoHoles, {{0.2, {0, 0}, {2 * std::cos(0.2), 2 * std::sin(0.2)}, {3, -1}}}, 0},
        {"lines along the outline's and the holes' edges", kOnTheLattice, {{0, {0, 0}, {0, 1}, {}}}, 0},
        {"dashes along edges, both ways",
         kOnTheLattice,
         {{0, {0, 0}, {0, 2}, {2, -0.5}}, {M_PI / 2, {0, 0}, {-2.5, 0}, {1, -1}}},
         0},
        {"dots on whole units", kOnTheLattice, {{0, {0, 0}, {0, 5}, {0, -5}}}, 13L * 9 - 2 * 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dgn::pattern::Hatch h = dgn::pattern::dashedHatch(c.loops, OdGePoint2d(0, 0), c.lines, 1000000);
        // Stops the case here, because a capped hatch has no segments and the comparisons below
        // would only repeat the failure.
        ASSERT_FALSE(h.capped);
        const Measure m = measure(h.segments, c.loops);
        const Shapely ref = shapely(c.loops, {}, c.lines);
        // The tolerance is relative for long totals and absolute below 1. The dots case has a
        // total of 0, where a purely relative tolerance would be 0 as well.
        EXPECT_NEAR(m.total, ref.total, 1e-9 * std::max(1.0, ref.total));
        EXPECT_EQ(m.pieces, ref.pieces);
        EXPECT_EQ(m.inHoles, 0);
        // For dots on whole units, steps of 5 over 60 by 40 give 13 * 9 = 117 points. Each hole
        // strictly contains 2 * 3 of them, for example x = 15, 20 and y = 15, 20, 25, which leaves
        // 117 - 12 = 105. Dots on a hole's edge stay.
        if (c.dots >= 0) {
            EXPECT_EQ(m.dots, c.dots);
        }
        EXPECT_GE(ref.total, 0) << "shapely did not run";
    }
}

// A line along an edge is the region's whether the region lies above or below it, for the
// outline and for holes alike; a line that only touches a vertex gives nothing.
TEST(HatchAlongEdges, ClosedRegionLikeShapely) {
    // In the concave case the lines at y = 0, 5, 25 and 30 are 30 long and those at 10, 15 and 20
    // are 10 long, 150 in all. The inner edge at y = 5 has the region below it and the one at 25
    // has it above. In the diamond only y = 0 gives a piece, 20 long; y = -10 and y = 10 merely
    // touch corners.
    const struct {
        const char* name;
        Loops loops;
        std::vector<Family> families;
    } cases[] = {
        {"square on the lattice", {rect(0, 0, 10, 10)}, {{0.0, 1.0}}},
        {"two holes on the lattice", kOnTheLattice, {{0.0, 1.0}, {M_PI / 2, 5.0}}},
        {"concave, edges facing both ways",
         {{{0, 0}, {30, 0}, {30, 5}, {10, 5}, {10, 25}, {30, 25}, {30, 30}, {0, 30}}},
         {{0.0, 5.0}}},
        {"diamond, lines through its corners", {{{0, -10}, {10, 0}, {0, 10}, {-10, 0}}}, {{0.0, 10.0}}},
        {"upright lines along upright edges", {rect(-10, 0, 10, 30), rect(-5, 5, 5, 10)}, {{M_PI / 2, 5.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dgn::pattern::Hatch h = dgn::pattern::hatchRegion(c.loops, OdGePoint2d(0, 0), c.families, 1000000);
        const Measure m = measure(h.segments, c.loops);
        const Shapely ref = shapely(c.loops, c.families, {});
        // A reference of 0 would make the relative tolerance below 0 and let an empty hatch pass,
        // so it ends the test.
        ASSERT_GT(ref.total, 0);
        EXPECT_NEAR(m.total, ref.total, 1e-9 * ref.total);
        EXPECT_EQ(m.pieces, ref.pieces);
        // A line that touches a corner must leave nothing at all, not even a segment of no length.
        EXPECT_EQ(m.dots, 0);
        EXPECT_EQ(m.inHoles, 0);
    }
    // The square's bottom and top edges alike: 11 lines of 10.
    const dgn::pattern::Hatch square =
        dgn::pattern::hatchRegion({rect(0, 0, 10, 10)}, OdGePoint2d(0, 0), {{0.0, 1.0}}, 1000);
    ASSERT_EQ(square.segments.size(), 11u);
    // Exact comparison is intended: the lines lie on whole units, and the segments come in order
    // from the bottom edge to the top one.
    EXPECT_EQ(square.segments.front().start.y, 0.0);
    EXPECT_EQ(square.segments.back().start.y, 10.0);
    // Turned round (the loop clockwise) it is the same.
    const dgn::pattern::Hatch turned =
        dgn::pattern::hatchRegion({{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, OdGePoint2d(0, 0), {{M_PI, 1.0}}, 1000);
    // The sine of M_PI as a double is about 1.2e-16, not 0, so these lines are tilted by a hair.
    // The two along the edges must still be found.
    EXPECT_EQ(turned.segments.size(), 11u);
}

// Tells two outcomes apart. A line that can draw nothing or has values that are not finite is
// dropped quietly, while a definition that would need too many primitives reports capped. An
// offset of 1e-9 over a side of 100 means about 1e11 lines. In the last row the gap-only line is
// dropped and the good one still gives its 11 lines, at 0, 10 and so on to 100.
TEST(DashedHatch, HostileDefinitions) {
    const Loops square = {rect(0, 0, 100, 100)};
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        const char* name;
        std::vector<DashedLine> lines;
        bool capped;
        std::size_t segments;
    } cases[] = {
        {"gaps only", {{0, {0, 0}, {0, 1}, {-1, -2}}}, false, 0},
        {"a dash not finite", {{0, {0, 0}, {0, 1}, {1, nan}}}, false, 0},
        {"an angle not finite", {{inf, {0, 0}, {0, 1}, {}}}, false, 0},
        {"a base far away", {{0, {0, 1e300}, {0, 1}, {}}}, true, 0},
        {"an offset of 1e-9 across", {{0, {0, 0}, {0, 1e-9}, {}}}, true, 0},
        {"dashes of 1e-9", {{0, {0, 0}, {0, 1}, {1e-9, -1e-9}}}, true, 0},
        {"one good line beside the bad", {{0, {0, 0}, {0, 10}, {}}, {0, {0, 0}, {0, 1}, {-1}}}, false, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dgn::pattern::Hatch h = dgn::pattern::dashedHatch(square, OdGePoint2d(0, 0), c.lines, 1000000);
        EXPECT_EQ(h.capped, c.capped);
        EXPECT_EQ(h.segments.size(), c.segments);
        // The count must exceed the cap even though no segments are returned, since the warning of
        // the drawing code quotes it.
        if (c.capped) {
            EXPECT_GT(h.lines, 1000000u);
        }
    }
    // The cap counts the dashes: 11 lines of 50 dashes pass a cap of 600 and not one of 500.
    const std::vector<DashedLine> dashes = {{0, {0, 0}, {0, 10}, {1, -1}}};
    EXPECT_FALSE(dgn::pattern::dashedHatch(square, OdGePoint2d(0, 0), dashes, 600).capped);
    EXPECT_TRUE(dgn::pattern::dashedHatch(square, OdGePoint2d(0, 0), dashes, 500).capped);
}

// A region cell, or a shape, with a hatch definition linkage, drawn as a device draws it.
class DrawnDashed : public ::testing::Test {
protected:
    // Repeats the first vertex to close the outline. Property bit 15 marks a hole, which
    // drawPatterns skips when it is asked to draw that shape by itself.
    static OdDgElementPtr shape(const std::vector<OdGePoint2d>& loop, bool hole) {
        OdDgShape2dPtr s = OdDgShape2d::createObject();
        for (const OdGePoint2d& p : loop) s->addVertex(p);
        s->addVertex(loop.front());
        static_cast<CDGElementGeneral*>(s->impl())->setPropertiesBit(15, hole);
        return s;
    }
    // Stores the lines in the linkage's own form, field by field, the reverse of what drawPatterns
    // does when it reads them.
    static OdDgDWGPatternLinkagePtr linkage(const std::vector<DashedLine>& lines) {
        OdDgDWGPatternLinkagePtr dwg = OdDgDWGPatternLinkage::createObject();
        std::vector<OdDgHatchPatternLine> stored;
        for (const DashedLine& l : lines) stored.push_back({l.angle, l.base, l.offset, l.dashes});
        dwg->setHatchLines(stored);
        return dwg;
    }
    // The text log is kept beside the figures measured from it.
    struct Drawn {
        double total = 0;
        long pieces = 0, inHoles = 0;
        std::string log;
    };
    // Draws through the recorder, then reads the hatch back from the text of its log, so the whole
    // path from linkage to geometry call is tested. The loops serve only to find pieces inside
    // holes.
    static Drawn draw(dgn::testing::MemoryDesign& d, OdDgElement* e, const Loops& loops) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(d.db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.drawCatching(e);
        context.setDatabase(nullptr);
        Drawn out;
        out.log = recorder.log().toText();
        std::istringstream log(out.log);
        std::string line;
        std::vector<Segment> segments;
        while (std::getline(log, line)) {
            double x0, y0, z0, x1, y1, z1;
            // Hatch lines are drawn as polylines of two points, so other records in the log are
            // passed over.
            const auto at = line.find("polyline n=2 ");
            if (at == std::string::npos) continue;
            // Finds the gap between the first two points, then goes back to the bracket that opens
            // the first. In "(1,2,0) (3,4,0)" the search stops at the bracket after the first 0
            // and steps back to the one before the 1.
            const auto first = line.rfind('(', line.find(") (", at));
            if (std::sscanf(line.c_str() + first, "(%lf,%lf,%lf) (%lf,%lf,%lf)", &x0, &y0, &z0, &x1, &y1, &z1) != 6)
                continue;
            segments.push_back({OdGePoint2d(x0, y0), OdGePoint2d(x1, y1)});
        }
        const Measure m = measure(segments, loops);
        out.total = m.total, out.pieces = m.pieces, out.inHoles = m.inHoles;
        return out;
    }
};

TEST_F(DrawnDashed, RegionCellAndShapeEqualShapely) {
    const std::vector<DashedLine> lines = {{0.3, {1.5, -2}, {0.5, 1.1}, {2, -1}},
                                           {M_PI / 2 + 0.3, {0, 0}, {-1.7, 0}, {}}};
    // The lines run through the plane's origin, not the area's first vertex.
    const Shapely ref = shapely(kTwoHoles, {}, lines);
    // Makes sure the reference is a hatch of real size, so that agreement with it means something.
    ASSERT_GT(ref.pieces, 100);
    {
        SCOPED_TRACE("region cell with two holes");
        dgn::testing::MemoryDesign d(false);
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        d.model->addElement(cell.get());
        // Loop 0 is the outline; those after it are flagged as holes. The linkage goes on the cell
        // and not on its components, so the loops have to be gathered from the cell.
        for (std::size_t i = 0; i < kTwoHoles.size(); ++i) cell->addComponent(shape(kTwoHoles[i], i > 0).get());
        static_cast<CDGElementGeneral*>(cell->impl())->addLinkage(dgn::linkageids::kPattern, linkage(lines).get());
        // Earlier tests share this host, so old warnings are cleared for the empty check below to
        // speak of this drawing alone.
        kEnv->host().clearWarnings();
        const Drawn drawn = draw(d, cell.get(), kTwoHoles);
        EXPECT_NEAR(drawn.total, ref.total, 1e-9 * ref.total);
        EXPECT_EQ(drawn.pieces, ref.pieces);
        EXPECT_EQ(drawn.inHoles, 0);
        EXPECT_TRUE(kEnv->host().warningTexts().empty());
    }
    {
        // A shape's own hatch definition draws too.
        SCOPED_TRACE("shape");
        dgn::testing::MemoryDesign d(false);
        OdDgElementPtr s = shape(kTwoHoles[0], false);
        static_cast<CDGElementGeneral*>(s->impl())->addLinkage(dgn::linkageids::kPattern, linkage(lines).get());
        d.add(s);
        const Drawn drawn = draw(d, s.get(), {kTwoHoles[0]});
        // Needs its own reference, as the first one has the two holes cut out and this shape is
        // the bare outline.
        const Shapely whole = shapely({kTwoHoles[0]}, {}, lines);
        EXPECT_NEAR(drawn.total, whole.total, 1e-9 * whole.total);
        EXPECT_EQ(drawn.pieces, whole.pieces);
    }
}

TEST_F(DrawnDashed, TooFineStopsAtTheCapWithOneWarning) {
    dgn::testing::MemoryDesign d(false);
    OdDgElementPtr s = shape(rect(0, 0, 1e6, 1e6), false);
    static_cast<CDGElementGeneral*>(s->impl())->addLinkage(dgn::linkageids::kPattern,
                                                           linkage({{0, {0, 0}, {0, 1e-6}, {}}}).get());
    d.add(s);
    kEnv->host().clearWarnings();
    const Drawn drawn = draw(d, s.get(), {rect(0, 0, 1e6, 1e6)});
    EXPECT_EQ(drawn.pieces, 0);
    // Asserted rather than expected, because the next check reads the first warning. The text says
    // dashes even for solid lines, as the drawing code uses that word for every hatch definition.
    ASSERT_EQ(kEnv->host().warningTexts().size(), 1u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("dashes, more than the 1000000 an element may draw"),
              std::string::npos)
        << kEnv->host().warningTexts()[0];
}

}  // namespace
