// Goldens of what ordinate, note and label-line dimensions draw, read from the generated designs
// dims_ordinate.dgn and dims_note.dgn (dims_ordinate_gen.py) and drawn one by one through the
// recorder: stacked ordinates with their jogs, the same unstacked, stacked to the left (texts
// turned to read left to right), stacked from the smallest, signed values, a start value on a
// turned dimension; notes with a landing to the right and to the left, a curved leader and text
// along the leader; label lines with texts side by side both ways and above and below. Texts are
// in the pinned DejaVu Sans. Each golden ends with the warnings the draw gave; with DGN_LOOK_DIR
// set the logs are kept there for a person to look at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

OdStaticRxObject<OdDgHostAppServices> gServices;

class OrdinateGolden : public dgn::dimtesting::GeneratedDesignsTest {
protected:
    static void check(const char* design, OdUInt64 first, const std::vector<const char*>& goldens) {
        OdDgDatabasePtr db = dgn::testing::readGeneratedDesign(dir_, design, gServices);
        ASSERT_FALSE(db.isNull());
        OdUInt64 handle = first;
        for (const char* golden : goldens) {
            SCOPED_TRACE(golden);
            const std::string log = dgn::dimtesting::drawnElement(db.get(), handle++);
            // Something drawn: a label line draws texts alone.
            EXPECT_TRUE(log.find("polyline ") != std::string::npos || log.find("  text ") != std::string::npos);
            EXPECT_EQ(log.find("nan"), std::string::npos);
            EXPECT_EQ(log.find("warning "), std::string::npos) << log;
            CADKIT_EXPECT_GOLDEN(log, golden);
            dgn::dimtesting::keep(log, golden);
        }
    }
};

TEST_F(OrdinateGolden, WhatOrdinatesDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // In the generator's order, from handle 0x6100.
    check("dims_ordinate.dgn", 0x6100,
          {
              "ordinate_stacked.gilog",         // 0, 3 at 4, 5 at 8, two jogged lines
              "ordinate_not_stacked.gilog",     // 0, 3, 5 straight
              "ordinate_flipped.gilog",         // to the left, texts read left to right
              "ordinate_from_smallest.gilog",   // -2 the base: 0, 3, 6
              "ordinate_signed.gilog",          // 0, -4, 6
              "ordinate_start_turned_30.gilog"  // 10, 13 along the turned axes
          });
}

TEST_F(OrdinateGolden, WhatNotesAndLabelLinesDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // In the generator's order, from handle 0x6200.
    check("dims_note.dgn", 0x6200,
          {
              "note_landing.gilog",             // leader and arrow; landing and text with the note text
              "note_left.gilog",                // the same pointing left
              "note_curved.gilog",              // one fitted curve, end tangent along x
              "note_along_leader.gilog",        // text along the leader, gap 1
              "label_line_side_by_side.gilog",  // mode 6: length, then angle, above
              "label_line_leftward.gilog",      // mode 6 from right to left: still length first
              "label_line_above_below.gilog"    // mode 0: length above, angle below
          });
}

}  // namespace
