// Goldens of what angular dimensions draw, read from the generated design dims_angular.dgn
// (dims_angular_gen.py) and drawn one by one through the recorder: chained, stacked and reversed
// angle sizes, and arc sizes (one chained, one stacked, one with extension lines parallel to the
// bisector) whose texts show the arc length in the pinned DejaVu Sans. Each golden ends with the
// warnings the draw gave; with DGN_LOOK_DIR set the logs are kept there for a person to look at.

#include <gtest/gtest.h>

#include <string>

#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

OdStaticRxObject<OdDgHostAppServices> gServices;

class AngularGolden : public dgn::dimtesting::GeneratedDesignsTest {};

TEST_F(AngularGolden, WhatAngularDimensionsDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        OdUInt64 handle;
        const char* golden;
    } goldens[] = {
        {0x7501, "angular_arc_size.gilog"},              // a quarter, 31.42 along the arc
        {0x7503, "angular_arc_location_stacked.gilog"},  // 15.71, then 62.83 one step out
        {0x750B, "angular_arc_size_parallel.gilog"},     // moved along the bisector
        {0x7507, "angular_chained.gilog"},               // 45 then 135 degrees on one radius
        {0x7508, "angular_stacked.gilog"},               // 45, then 180 degrees further out
        {0x7509, "angular_reversed.gilog"},              // 270 degrees the other way round
    };
    OdDgDatabasePtr db = dgn::testing::readGeneratedDesign(dir_, "dims_angular.dgn", gServices);
    ASSERT_FALSE(db.isNull());
    for (const auto& g : goldens) {
        SCOPED_TRACE(g.golden);
        const std::string log = dgn::dimtesting::drawnElement(db.get(), g.handle);
        // Drawn whole: the arcs are there and nothing went through the per-dimension catch.
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_EQ(log.find("skipped"), std::string::npos);
        EXPECT_NE(log.find("  text "), std::string::npos);
        EXPECT_NE(log.find("circularArc "), std::string::npos);
        EXPECT_EQ(log.find("warning "), std::string::npos);
        CADKIT_EXPECT_GOLDEN(log, g.golden);
        dgn::dimtesting::keep(log, g.golden);
    }
}

}  // namespace
