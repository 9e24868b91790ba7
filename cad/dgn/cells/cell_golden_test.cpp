// Goldens of what cells draw, read from the generated cell designs (cells_draw.dgn and
// cells_draw3d.dgn of make_v8.py) and drawn one by one through the recorder under a view that
// shows fills: nested cells whose components take colour, weight and style by cell, a cell
// under its boundary clip, a region of a filled shape and two holes drawn as the outlined fill
// (draw flag 0x8000), and a smart solid drawn as its stored wireframe without a modeler. Each
// golden ends with the warnings the draw gave.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/brep.h"
#include "draw/context.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

class CellGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(*kEnv);
        ASSERT_FALSE(dir_.empty());
    }

    OdDgDatabasePtr read(const char* name) { return dgn::testing::readGeneratedDesign(dir_, name, gServices); }

    // The element of that handle drawn alone as a device draws it, then the warnings it gave.
    std::string drawn(OdDgDatabase* db, OdUInt64 handle) {
        const OdDgElementPtr element = db->findElementId(handle).openElement(OdDg::kForRead);
        if (!element) return "no element " + std::to_string(handle) + "\n";
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db);
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(true);  // fills show
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        kEnv->host().clearWarnings();
        recorder.drawCatching(element.get());
        context.setView(nullptr);
        context.setDatabase(nullptr);
        std::string text = recorder.log().toText();
        for (const std::string& w : kEnv->host().warningTexts()) text += "warning " + w + "\n";
        return text;
    }

    static inline std::string dir_;
};

TEST_F(CellGolden, WhatCellsDraw) {
    const struct {
        const char* design;
        OdUInt64 handle;
        const char* golden;
    } cases[] = {
        // NEST (colour 40, weight 3, style 0) holds INNER (all by cell: its square fills and
        // outlines in 40 at weight 3), OWN (colour 200: its square in 200 at weight 3), a line by
        // cell (40) and a line of colour 9.
        {"cells_draw.dgn", 0x1100, "nested_by_cell.gilog"},
        // A filled square 0..40 x 60..80 and its diagonal under a clip of the left half.
        {"cells_draw.dgn", 0x1200, "clipped.gilog"},
        // One shell of the outer square and its two holes in the fill colour (150), edges hidden,
        // then the three outlines in the level's colour (110).
        {"cells_draw.dgn", 0x1300, "region_outlined.gilog"},
        // No modeler: the twelve stored edges of the cube, and one warning.
        {"cells_draw3d.dgn", 0x1600, "solid_wireframe.gilog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // The wireframe's warning is said once a process: earlier tests of the program drew bodies.
        dgn::forgetBodyWarnings();
        const OdDgDatabasePtr db = read(c.design);
        CADKIT_EXPECT_GOLDEN(drawn(db.get(), c.handle), c.golden);
    }
}

}  // namespace
