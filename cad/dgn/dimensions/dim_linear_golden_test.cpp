// Goldens of what linear dimensions draw, read from the generated design dims_linear.dgn (the
// linear cases of dims_gen.py) and drawn one by one through the recorder: size chains with
// arrows and strokes, single and stacked locations, a dimension turned 30 degrees, horizontal
// text on a dimension turned 60 degrees, vertical text, fixed-length extension lines, the four
// terminator kinds with first and joint terminators, a short segment that stacks, and text moved
// off the line with a line, quarter-ellipse and fitted leader, each with its elbow. Texts are in
// the pinned DejaVu Sans. Each golden ends with the warnings the draw gave; with DGN_LOOK_DIR set
// the logs are kept there for a person to look at.

#include <gtest/gtest.h>

#include <string>

#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

OdStaticRxObject<OdDgHostAppServices> gServices;

class LinearGolden : public dgn::dimtesting::GeneratedDesignsTest {};

TEST_F(LinearGolden, WhatLinearDimensionsDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // In the generator's order, from handle 0x5600.
    const char* const goldens[] = {
        "linear_size_arrow_chain.gilog",      // 40 and 60 centred, arrows
        "linear_size_stroke.gilog",           // strokes at both ends
        "linear_single_location.gilog",       // 40, then 100 from point 0
        "linear_stacked_location.gilog",      // 40, then 100 one step further out
        "linear_custom_turned_30.gilog",      // 53.3 along the turned x axis, aligned text
        "linear_horizontal_text_60.gilog",    // 49.64 level in the view, the line broken round it
        "linear_vertical_text.gilog",         // 30 across the line
        "linear_fixed_extensions.gilog",      // lines 2 before to 1 beyond the dimension line, left text
        "linear_terminator_kinds.gilog",      // origin first, dot at the joint, arrow at the end
        "linear_short_segment_stacks.gilog",  // the 2-long segment moves out
        "linear_leader_line.gilog",           // text off the line: straight leader with elbow
        "linear_leader_ellipse.gilog",        // quarter ellipse
        "linear_leader_fitted.gilog",         // fitted curve
    };
    OdDgDatabasePtr db = dgn::testing::readGeneratedDesign(dir_, "dims_linear.dgn", gServices);
    ASSERT_FALSE(db.isNull());
    OdUInt64 handle = 0x5600;
    for (const char* golden : goldens) {
        SCOPED_TRACE(golden);
        const std::string log = dgn::dimtesting::drawnElement(db.get(), handle++);
        // Drawn whole: the texts are there and nothing went through the per-dimension catch.
        EXPECT_NE(log.find("  text "), std::string::npos);
        EXPECT_EQ(log.find("warning "), std::string::npos);
        EXPECT_EQ(log.find("nan"), std::string::npos);
        CADKIT_EXPECT_GOLDEN(log, golden);
        dgn::dimtesting::keep(log, golden);
    }
}

}  // namespace
