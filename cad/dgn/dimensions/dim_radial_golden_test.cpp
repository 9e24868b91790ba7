// Goldens of what radial dimensions draw, read from the generated design dims_radial.dgn
// (dims_radial_gen.py) and drawn one by one through the recorder: radius and diameter in the four
// terminator arrangements, on the opposite side, with a landing and inside the circle, parallel and
// perpendicular diameters, centre marks with and without extension lines. Texts are in the pinned
// DejaVu Sans; each golden ends with the warnings the draw gave (with DGN_LOOK_DIR set the logs are
// kept there for a person to look at). Then the hostile design dims_radial_hostile.dgn, numbers that
// are not finite set after reading (the reader reads those as 0), and a terminators option of the
// wrong class, which skips that dimension alone.

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dimension_drawing.h"
#include "models/model_classes.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimtesting::Drawn;
using dgn::dimtesting::handleText;
using dgn::dimtesting::keep;
using dgn::dimtesting::kNotFinite;
using dgn::dimtesting::section;

Drawn draw(OdDgDatabase* db, const OdGiDrawable* drawable) {
    return dgn::dimtesting::drawCounting(db, drawable, {"polyline", "polygon", "circle", "ellipArc", "text", "shell"});
}

class RadialDesigns : public dgn::dimtesting::GeneratedDesignsTest {
protected:
    static void SetUpTestSuite() {
        dgn::testing::buildProcessMap();
        GeneratedDesignsTest::SetUpTestSuite();
    }
    OdDgDatabasePtr read(const char* name) {
        return dgn::testing::readGeneratedDesign(dir_, name, dgn::testing::textServices());
    }
    static std::vector<OdDgDimensionPtr> dimensions(OdDgDatabase* db) { return dgn::dimtesting::dimensionsOf(db); }
};

TEST_F(RadialDesigns, WhatRadialDimensionsDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // In the generator's order, from handle 0x5A00.
    const struct {
        const char* golden;
        const char* text;  // the value as drawn, "" for a centre mark
    } goldens[] = {
        {"radius_arrangement_0.gilog", "8"},   // one arrow at the circle, pointing in, before the leader
        {"radius_arrangement_1.gilog", "9"},   // the leader from the centre, the arrow at the circle
        {"radius_arrangement_2.gilog", "10"},  // the leader across, arrows at both sides
        {"radius_arrangement_3.gilog", "11"},  // the leader from the centre, the arrow pointing out
        {"diameter_arrangement_0.gilog", "12"},
        {"diameter_arrangement_1.gilog", "14"},
        {"diameter_arrangement_2.gilog", "16"},
        {"diameter_arrangement_3.gilog", "18"},
        {"radius_opposite.gilog", "9.5"},             // attached at the far side of the circle
        {"radius_landing.gilog", "10.5"},             // horizontal text on a landing, leader to the left
        {"radius_inside.gilog", "11.5"},              // the extended kind, leader point inside: centre to circle
        {"diameter_inside.gilog", "25"},              // one segment through the core
        {"radius_center_mark.gilog", "13.5"},         // with the cross and its four extension lines
        {"diameter_parallel_view.gilog", "14"},       // along the view's x axis above the circle, with a cross
        {"diameter_parallel_points.gilog", "15"},     // across the line from the centre to the placement
        {"diameter_parallel_on_centre.gilog", "16"},  // placed on the centre: along x through it
        {"diameter_perpendicular.gilog", "17"},       // in the circle's plane: the diameter itself
        {"center_mark.gilog", ""},                    // the cross only
        {"center_mark_extensions.gilog", ""},         // the cross and four extension lines
    };
    OdDgDatabasePtr db = read("dims_radial.dgn");
    ASSERT_FALSE(db.isNull());
    OdUInt64 handle = 0x5A00;
    for (const auto& g : goldens) {
        SCOPED_TRACE(g.golden);
        const OdDgElementPtr element = db->findElementId(handle++).openElement(OdDg::kForRead);
        ASSERT_TRUE(element);
        const Drawn drawn = draw(db.get(), element.get());
        std::string log = drawn.log;
        for (const std::string& w : drawn.warnings) log += "warning " + w + "\n";
        EXPECT_TRUE(drawn.warnings.empty()) << log;
        EXPECT_FALSE(std::regex_search(log, kNotFinite)) << log;
        if (*g.text)
            EXPECT_NE(log.find(std::string("\"") + g.text + "\""), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("  text "), std::string::npos) << log;
        CADKIT_EXPECT_GOLDEN(log, g.golden);
        keep(log, g.golden);
    }
}

// What one dimension drew: finite, every warning names it, a bounded number of records (a drawing
// that grew with the square of its points would pass this long before it took long), and either
// something drawn or its skip told. True when it drew.
bool expectDrawnOrSkipped(OdDgDatabase* db, const OdDgDimension* d) {
    const std::string h = handleText(OdUInt64(d->elementId().getHandle()));
    const std::regex named("h=(0x)?" + h + "[ :]");
    const Drawn drawn = draw(db, d);
    EXPECT_FALSE(std::regex_search(drawn.log, kNotFinite)) << drawn.log;
    EXPECT_EQ(drawn.log.find("error code="), std::string::npos) << drawn.log;
    for (const std::string& w : drawn.warnings) EXPECT_TRUE(std::regex_search(w, named)) << w;
    EXPECT_LE(drawn.warnings.size(), 1u);
    if (drawn.geometry == 0 && drawn.warnings.empty()) ADD_FAILURE() << "drew nothing and said nothing\n" << drawn.log;
    EXPECT_LE(drawn.geometry, 24) << drawn.log;
    return drawn.geometry > 0;
}

TEST_F(RadialDesigns, HostileOnesDrawFiniteOrAreSkippedWithTheirHandle) {
    OdDgDatabasePtr db = read("dims_radial_hostile.dgn");
    ASSERT_TRUE(db);
    const std::vector<OdDgDimensionPtr> dims = dimensions(db.get());
    ASSERT_EQ(dims.size(), 14u);
    int drew = 0;
    for (const OdDgDimensionPtr& d : dims) {
        SCOPED_TRACE("h=" + handleText(OdUInt64(d->elementId().getHandle())));
        drew += expectDrawnOrSkipped(db.get(), d.get());
    }
    EXPECT_GE(drew, 10);

    // The same dimensions with points that are not finite after reading: each left out with one
    // warning naming it, or drawn finite.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        OdUInt32 index;
        OdGePoint3d at;
    } spoil[] = {{0, OdGePoint3d(nan, 0, 0)},
                 {1, OdGePoint3d(inf, 0, 0)},
                 {2, OdGePoint3d(0, -inf, nan)},
                 {1, OdGePoint3d(1e308, -1e308, 0)}};
    for (const auto& s : spoil) {
        SCOPED_TRACE(s.index);
        OdDgDatabasePtr fresh = read("dims_radial_hostile.dgn");
        int skipped = 0;
        for (const OdDgDimensionPtr& r : dimensions(fresh.get())) {
            OdDgDimensionPtr d = OdDgDimension::cast(r->elementId().openElement(OdDg::kForWrite).get());
            if (s.index >= d->getPointCount()) continue;
            DimensionPointRecord p;
            d->getDimPoint(p, s.index);
            p.position = s.at;
            d->setDimPoint(s.index, p);
            if (!expectDrawnOrSkipped(fresh.get(), d.get())) ++skipped;
        }
        if (std::isnan(s.at.x) || std::isinf(s.at.x)) {
            EXPECT_GE(skipped, 1);
        }
    }
}

using dgn::dimtesting::ForeignOption;

// A terminators option of another class fails the terminator's drawing: that dimension alone is
// skipped, with one warning naming it, and the next draws as it does alone.
TEST_F(RadialDesigns, AnOptionOfTheWrongClassSkipsThatDimensionAndTheNextDraws) {
    static OdStaticRxObject<ForeignOption<2>> terminators;
    OdDgDatabasePtr db = read("dims_radial.dgn");
    ASSERT_TRUE(db);
    for (OdUInt64 h : {0x5A00ull, 0x5A0Bull, 0x5A0Eull}) {  // a radius, a diameter inside, a parallel diameter
        SCOPED_TRACE(handleText(h));
        db = read("dims_radial.dgn");
        const OdDgElementId spoiled = db->findElementId(h), next = db->findElementId(h + 1);
        const OdDgElementPtr nextElement = next.openElement(OdDg::kForRead);
        const Drawn before = draw(db.get(), nextElement.get());
        {
            OdDgDimensionPtr d = OdDgDimension::cast(spoiled.openElement(OdDg::kForWrite).get());
            d->dimension()->setOption(OdDgDimOptionPtr(&terminators));
        }
        OdDgElementPtr model = db->getDefaultModelId().openElement(OdDg::kForRead);
        const Drawn all = draw(db.get(), model.get());
        int told = 0;
        for (const std::string& w : all.warnings)
            if (w.find("dimension h=" + handleText(h) + " (") == 0 && w.find("not drawn: ") != std::string::npos)
                ++told;
        EXPECT_EQ(told, 1) << all.log;
        EXPECT_EQ(all.log.find("error code="), std::string::npos);
        const std::string head = "draw " + std::string(nextElement->isA()->name().toUtf8()) + " h=" + handleText(h + 1);
        const std::string alone = section(before.log, head);
        EXPECT_GT(alone.size(), 100u) << before.log;
        EXPECT_EQ(section(all.log, head), alone);
    }
}

}  // namespace
