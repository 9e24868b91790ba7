#pragma once
// What the dimension tests share: a dimension placed in the text test design with texts 2 high and
// 1.5 wide in its TrueType font, the sizes the designs start from, and the two-point lines a
// drawing gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dimension.h"
#include "text/text_testing.h"

namespace dgn::dimtesting {

// The dimension added to the design's model with the tests' text symbology.
inline void placeWithTestText(dgn::testing::TextDesign& design, OdDgDimension* dim) {
    design.model->addElement(dim);
    OdDgDimTextSymbology symbology;
    symbology.width = 1.5;
    symbology.height = 2.0;
    symbology.fontNumber = design.trueType;
    dim->setTextSymbology(symbology);
}

// The sizes the test designs start from: terminators 1 by 0.5 and a minimum leader of 1, the rest
// as a new dimension has them.
inline OdDgDimSizes testSizes() {
    OdDgDimSizes s;
    s.minLeader = 1;
    s.terminatorWidth = 1;
    s.terminatorHeight = 0.5;
    return s;
}

using Segment = std::pair<OdGePoint3d, OdGePoint3d>;

// The two-point polylines drawn by fn, in order.
inline std::vector<Segment> linesOf(const std::function<void(OdGiWorldDraw*)>& fn) {
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable(fn);
    recorder.draw(&drawable);
    std::vector<Segment> lines;
    for (const cadkit::record::Record& r : recorder.log().records()) {
        if (r.name != "polyline") continue;
        EXPECT_EQ(r.find("n")->asInteger(), 2);
        lines.emplace_back(r.bare(0)->asPoint(), r.bare(1)->asPoint());
    }
    return lines;
}

inline std::string text(const std::vector<Segment>& lines) {
    std::string out;
    char buf[160];
    for (const Segment& s : lines) {
        std::snprintf(buf, sizeof buf, "(%g,%g,%g)-(%g,%g,%g) ", s.first.x, s.first.y, s.first.z, s.second.x,
                      s.second.y, s.second.z);
        out += buf;
    }
    return out;
}

}  // namespace dgn::dimtesting
