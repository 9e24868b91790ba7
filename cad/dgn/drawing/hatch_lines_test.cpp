// Hatch lines against shapely's clipping of the same lattice lines (hatch_check.py): regions with
// two holes, a concave one and a line through vertices, at several angles and spacings, linear
// and cross; the drawn pattern of a region cell through the recorder; the families' rules, the
// cap on lines, and symbols skipped for an empty cell or past the cap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cells/cell_classes.h"
#include "cells/shared_cells.h"
#include "draw/context.h"
#include "drawing/hatch_check_case.h"
#include "drawing/hatch_lines.h"
#include "elements/element_general.h"
#include "geometry/elements.h"
#include "geometry/support.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "testing/dgn_test_host.h"
#include "views/view.h"

namespace {

// Checks the hatch lines in two ways: hatchRegion called directly, and pattern linkages drawn
// through a recorder whose text log is parsed back into segments. Both are held against the total
// length and piece count that the shapely helper gives for the same loops and families. The
// environment registered here supplies the host, whose root path and warning list the tests use.
// That list and the primitives cap are shared by the tests, so a test that counts warnings clears
// the list first, and the one that changes the cap puts it back. The last test follows a linkage's
// rotation from 2D to 3D and back.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::pattern::Family;
using dgn::testing::hatch_check::Loops;

using dgn::testing::hatch_check::insideRect;
using dgn::testing::hatch_check::kTwoHoles;
using dgn::testing::hatch_check::rect;
using dgn::testing::hatch_check::Shapely;

// The origin has to be the one the lines under test were laid from, since it fixes where each
// family's lattice falls; the default suits the direct calls to hatchRegion.
Shapely shapely(const Loops& loops, const std::vector<Family>& fams, const OdGePoint2d& origin = OdGePoint2d(0, 0)) {
    return dgn::testing::hatch_check::shapely(kEnv->host().root() + "/hatch_case.txt", loops, fams, {}, origin);
}

TEST(HatchLines, EqualShapelysClipping) {
    // Spacing is measured across the lines, so 5·sqrt(0.5) at 45 degrees puts them at y - x = 5k.
    // In the concave case moved up by 0.5 the lines at y = 1 to 30 miss the horizontal edges: ten
    // are 30 long and twenty are 10 long, 500 in 30 pieces. In the diamonds the line y = 0 runs
    // through four vertices and leaves -10 to -2 and 2 to 10, while y = 10 only touches a vertex
    // and leaves nothing.
    const struct {
        const char* name;
        Loops loops;
        std::vector<Family> families;
    } cases[] = {
        {"two holes, horizontal", kTwoHoles, {{0.0, 1.0}}},
        {"two holes, 0.5 rad at 0.7", kTwoHoles, {{0.5, 0.7}}},
        {"two holes, cross", kTwoHoles, {{0.3, 1.3}, {1.9, 0.9}}},
        {"two holes, 45 degrees through the corners", kTwoHoles, {{M_PI / 4, 5 * std::sqrt(0.5)}}},
        {"concave", {{{0, 0}, {30, 0}, {30, 5}, {10, 5}, {10, 25}, {30, 25}, {30, 30}, {0, 30}}}, {{1.2, 0.45}}},
        {"concave, lines along no edge",
         {{{0, 0.5}, {30, 0.5}, {30, 5.5}, {10, 5.5}, {10, 25.5}, {30, 25.5}, {30, 30.5}, {0, 30.5}}},
         {{0.0, 1.0}}},
        {"vertices on the lines",
         {{{0, -10}, {10, 0}, {0, 10}, {-10, 0}}, {{0, -2}, {2, 0}, {0, 2}, {-2, 0}}},
         {{0.0, 1.0}, {M_PI / 2, 2.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dgn::pattern::Hatch h = dgn::pattern::hatchRegion(c.loops, OdGePoint2d(0, 0), c.families, 1000000);
        ASSERT_FALSE(h.capped);
        double total = 0;
        for (const auto& s : h.segments) {
            total += s.start.distanceTo(s.end);
            const OdGePoint2d mid((s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2);
            // Three loops mean an outline and two holes here, so the check starts at loop 1. A
            // segment that ran straight over a hole could still have its midpoint elsewhere; the
            // length below catches that.
            if (c.loops.size() == 3) {
                for (std::size_t i = 1; i < 3; ++i) EXPECT_FALSE(insideRect(mid, c.loops[i]));
            }
        }
        const Shapely ref = shapely(c.loops, c.families);
        // With an empty reference the tolerance below would be 0 and a hatch of no segments would
        // pass.
        ASSERT_GT(ref.total, 0);
        EXPECT_NEAR(total, ref.total, 1e-9 * ref.total);
        // Length alone can't tell one piece from two that meet. In the diamonds the line y = 2
        // touches the hole's top vertex: one of its two cuts gives -8 to 0 and 0 to 8, the other
        // -8 to 8, and they have to be joined into one piece.
        EXPECT_EQ(static_cast<long>(h.segments.size()), ref.pieces);
    }
}

// The angles 0.5 and 0.55 differ by less than 0.1, and 0 and pi have a sine of difference near 0,
// so each pair gives one family. A cross pattern with an unusable second spacing gives none at
// all, not even its good first family.
TEST(HatchLines, FamiliesAndCap) {
    EXPECT_EQ(dgn::pattern::families(true, 0.5, 1, 0.55, 2).size(), 1u);
    EXPECT_EQ(dgn::pattern::families(true, 0.0, 1, M_PI, 2).size(), 1u);
    EXPECT_EQ(dgn::pattern::families(true, 0.0, 1, 1.57, 2).size(), 2u);
    EXPECT_TRUE(dgn::pattern::families(false, 0.0, 0.0, 0, 0).empty());
    EXPECT_TRUE(dgn::pattern::families(false, NAN, 1.0, 0, 0).empty());
    EXPECT_TRUE(dgn::pattern::families(true, 0.0, 1.0, 1.0, -1.0).empty());
    // Spacing 1e-6 over 10^6 units: 10^12 lines, counted, none made.
    const dgn::pattern::Hatch h =
        dgn::pattern::hatchRegion({rect(0, 0, 1e6, 1e6)}, OdGePoint2d(0, 0), {{0.0, 1e-6}}, 1000000);
    EXPECT_TRUE(h.capped);
    EXPECT_TRUE(h.segments.empty());
    // The count survives the cap: the steps run from 0 to 10^12 with both ends included, and
    // hatchRegion returns that number before it cuts a line.
    EXPECT_GE(h.lines, 1000000u);
}

// A region cell (outer square and two holes) with a pattern linkage, drawn as a device draws it.
class DrawnPattern : public ::testing::Test {
protected:
    // The first vertex is added again to close the shape, so the loop must not be empty; the loops
    // given to hatchRegion are closed implicitly instead.
    OdDgElementPtr shape(const std::vector<OdGePoint2d>& loop, bool hole) {
        OdDgShape2dPtr s = OdDgShape2d::createObject();
        for (const OdGePoint2d& p : loop) s->addVertex(p);
        s->addVertex(loop.front());
        static_cast<CDGElementGeneral*>(s->impl())->setPropertiesBit(15, hole);
        return s;
    }
    // Loop 0 is the outline and the later ones are marked as holes. The linkage goes on the cell,
    // not on its shapes, so one pattern covers the outline less the holes.
    OdDgCellHeader2dPtr regionCell(dgn::testing::MemoryDesign& d, OdRxObject* pattern) {
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        d.model->addElement(cell.get());
        for (std::size_t i = 0; i < kTwoHoles.size(); ++i) cell->addComponent(shape(kTwoHoles[i], i > 0).get());
        static_cast<CDGElementGeneral*>(cell->impl())->addLinkage(dgn::linkageids::kPattern, pattern);
        return cell;
    }
    // The recorder's log of the element drawn as a device draws it.
    static std::string drawnLog(dgn::testing::MemoryDesign& d, OdDgElement* e) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(d.db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.drawCatching(e);
        // The design belongs to the caller, so the context lets go of its database before it goes
        // out of scope; the log is then read from the recorder alone.
        context.setDatabase(nullptr);
        return recorder.log().toText();
    }
    // The two-point polylines of the draw, their total length, and the warnings.
    static double drawnLength(dgn::testing::MemoryDesign& d, OdDgElement* e, std::size_t& count,
                              std::vector<OdGePoint2d>& mids) {
        // The count starts again at 0 here, but midpoints are only appended, so the caller passes
        // an empty list.
        std::istringstream log(drawnLog(d, e));
        std::string line;
        double total = 0;
        count = 0;
        while (std::getline(log, line)) {
            double x0, y0, z0, x1, y1, z1;
            const auto at = line.find("polyline n=2 ");
            if (at == std::string::npos) continue;
            // The ") (" lies between the two points, and the search back from it finds where the
            // first one opens, whatever text stands before. From (0,0,0) (3,4,0) both points are
            // read and 5 is added to the total.
            const auto open = line.find(") (", at);
            const auto first = line.rfind('(', open);
            if (std::sscanf(line.c_str() + first, "(%lf,%lf,%lf) (%lf,%lf,%lf)", &x0, &y0, &z0, &x1, &y1, &z1) != 6)
                continue;
            total += std::hypot(x1 - x0, y1 - y0);
            mids.emplace_back((x0 + x1) / 2, (y0 + y1) / 2);
            ++count;
        }
        return total;
    }
};

TEST_F(DrawnPattern, RegionCellHatchEqualsShapely) {
    OdDgCrossPatternLinkagePtr cross = OdDgCrossPatternLinkage::createObject();
    cross->setAngle1(0.3);
    cross->setDistance1(1.3);
    cross->setAngle2(1.9);
    cross->setDistance2(0.9);
    OdDgLinearPatternLinkagePtr linear = OdDgLinearPatternLinkage::createObject();
    linear->setAngle1(0.5);
    linear->setDistance1(0.7);
    // The families repeat the angles and distances set on the linkages above; change one and the
    // other has to follow, or the reference describes another pattern.
    const struct {
        const char* name;
        OdRxObject* linkage;
        std::vector<Family> families;
    } cases[] = {{"linear", linear.get(), {{0.5, 0.7}}}, {"cross", cross.get(), {{0.3, 1.3}, {1.9, 0.9}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dgn::testing::MemoryDesign d(false);
        OdDgCellHeader2dPtr cell = regionCell(d, c.linkage);
        std::size_t count = 0;
        std::vector<OdGePoint2d> mids;
        const double total = drawnLength(d, cell.get(), count, mids);
        // The lattice runs through the pattern origin, the outline's first vertex.
        const Shapely ref = shapely(kTwoHoles, c.families, kTwoHoles[0][0]);
        EXPECT_NEAR(total, ref.total, 1e-9 * ref.total);
        EXPECT_EQ(static_cast<long>(count), ref.pieces);
        for (const OdGePoint2d& m : mids) {
            for (std::size_t i = 1; i < 3; ++i) EXPECT_FALSE(insideRect(m, kTwoHoles[i]));
        }
    }
}

TEST_F(DrawnPattern, TinySpacingStopsAtTheCapWithOneWarning) {
    dgn::testing::MemoryDesign d(false);
    OdDgLinearPatternLinkagePtr linear = OdDgLinearPatternLinkage::createObject();
    linear->setDistance1(1e-6);
    OdDgShape2dPtr big = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : rect(0, 0, 1e6, 1e6)) big->addVertex(p);
    big->addVertex(OdGePoint2d(0, 0));
    static_cast<CDGElementGeneral*>(big->impl())->addLinkage(dgn::linkageids::kPattern, linear.get());
    d.add(big);
    // Warnings of earlier tests would otherwise be counted with this one's.
    kEnv->host().clearWarnings();
    std::size_t count = 0;
    std::vector<OdGePoint2d> mids;
    drawnLength(d, big.get(), count, mids);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(kEnv->host().warningTexts().size(), 1u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("1000000000001 lines, more than the 1000000"), std::string::npos)
        << kEnv->host().warningTexts()[0];
}

// Symbols through a shared cell: one that draws something tiles the region; one whose cell has
// no extent to tile with, or whose lattice needs more copies than the cap allows (one warning),
// is skipped. The region's own outline draws either way, and the cap goes back afterwards.
TEST_F(DrawnPattern, SymbolsSkippedForAnEmptyCellOrPastTheCap) {
    // The first case and the check after each draw rely on this default, so a cap left changed by
    // another test shows up here.
    ASSERT_EQ(dgn::pattern::maxPrimitivesPerElement(), 1000000u);
    const struct {
        const char* name;
        bool cellDraws;
        std::uint64_t cap;
        bool tiled;
        const char* warning;  // the one warning, or none
    } cases[] = {
        {"a square, the default cap", true, 1000000, true, nullptr},
        {"a cell of no elements", false, 1000000, false, nullptr},
        {"a square, a cap of 100", true, 100, false, "symbols, more than the 100 an element may draw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dgn::testing::MemoryDesign d(false);
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"DOT"));
        d.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        if (c.cellDraws) def->add(shape({{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}, false).get());
        OdDgSymbolPatternLinkagePtr symbols = OdDgSymbolPatternLinkage::createObject();
        symbols->setDistance1(0.5);
        symbols->setDistance2(0.5);
        symbols->setScale(1.0);
        OdDgCellHeader2dPtr cell = regionCell(d, symbols.get());
        // The region finds its symbol through this dependency linkage, which holds the
        // definition's handle; the definition is therefore put in the table before the handle is
        // read.
        OdDgDepLinkageElementIdPtr names = OdDgDepLinkageElementId::createObject();
        names->setAppId(10004);
        names->addRoot(OdUInt64(def->elementId().getHandle()));
        static_cast<CDGElementGeneral*>(cell->impl())->addLinkage(dgn::linkageids::kDependency, names.get());
        // The cap is one value for the whole program, so it is put back by the destructor, which
        // also runs when the draw throws.
        struct CapScope {
            explicit CapScope(std::uint64_t cap) { dgn::pattern::setMaxPrimitivesPerElement(cap); }
            ~CapScope() { dgn::pattern::setMaxPrimitivesPerElement(previous); }
            // Members are initialised before the constructor's body runs, though this one is
            // declared last, so it reads the old cap before the new one is set.
            const std::uint64_t previous = dgn::pattern::maxPrimitivesPerElement();
        };
        kEnv->host().clearWarnings();
        std::string log;
        {
            const CapScope cap(c.cap);
            log = drawnLog(d, cell.get());
        }
        EXPECT_EQ(dgn::pattern::maxPrimitivesPerElement(), 1000000u);
        EXPECT_NE(log.find("(0.25,0.25,0)-(60.25,0.25,0)-(60.25,40.25,0)-(0.25,40.25,0)"), std::string::npos) << log;
        // The clip and the definition's draw appear together or not at all: a skipped pattern must
        // not leave a clip behind.
        EXPECT_EQ(log.find("pushClip") != std::string::npos, c.tiled);
        EXPECT_EQ(log.find("draw OdDgSharedCellDefinition") != std::string::npos, c.tiled);
        const std::vector<std::string>& warnings = kEnv->host().warningTexts();
        // This has to stop the test on a mismatch, since warnings[0] is read next.
        ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

// A pattern's rotation written into the other dimension goes over to its form there: a 2D turn
// by 0.5 rad becomes the quaternion of that turn about z, and back; the source keeps its own.
TEST(PatternRotation, TurnsWithTheDimension) {
    const double angle = 0.5;
    OdDgShape2dPtr flat = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : rect(0, 0, 10, 10)) flat->addVertex(p);
    OdDgLinearPatternLinkagePtr linear = OdDgLinearPatternLinkage::createObject();
    const double turn[4] = {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle)};
    linear->setRotation(turn);
    static_cast<CDGElementGeneral*>(flat->impl())->addLinkage(dgn::linkageids::kPattern, linear.get());
    // The four numbers come back through `out` because the ASSERT macros need a function that
    // returns nothing. They are a matrix for a 2D element and a quaternion for a 3D one.
    const auto rotationOf = [](const OdDgElement* e, double out[4]) {
        OdDgAttributeLinkagePtrArray list;
        static_cast<const CDGElementGeneral*>(e->impl())->getLinkagesById(dgn::linkageids::kPattern, list);
        ASSERT_EQ(list.size(), 1u);
        const auto* p = dynamic_cast<const OdDgPatternLinkage*>(list[0].get());
        ASSERT_TRUE(p);
        p->getRotation(out);
    };
    OdDgShape3dPtr solid = OdDgShape3d::createObject();
    dgn::geo::convertRecord(flat.get(), solid.get(), OdDgFiler::k2dTo3dFiler);
    double q[4];
    rotationOf(solid.get(), q);
    // The quaternion has its scalar part first and takes half the angle: for 0.5 rad about z it is
    // about (0.9689, 0, 0, 0.2474).
    const double want[4] = {std::cos(angle / 2), 0, 0, std::sin(angle / 2)};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], want[i], 1e-12) << i;
    double kept[4];
    rotationOf(flat.get(), kept);
    // The source must be untouched, so its values are compared exactly; the converted ones are
    // computed and get a tolerance.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kept[i], turn[i]) << i;
    OdDgShape2dPtr back = OdDgShape2d::createObject();
    dgn::geo::convertRecord(solid.get(), back.get(), OdDgFiler::k3dTo2dFiler);
    double again[4];
    rotationOf(back.get(), again);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(again[i], turn[i], 1e-12) << i;
}

}  // namespace
