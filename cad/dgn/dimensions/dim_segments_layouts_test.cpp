// The segment layouts of the linear drawing state: aligned text centred and readable, horizontal
// text across a vertical line, text outside a short segment, vertical text with its fit modes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dimension_classes.h"
#include "models/model_classes.h"

namespace {

using dgn::dimtesting::linesOf;
using dgn::dimtesting::Segment;
using dgn::dimtesting::text;

using dgn::dimlin::LinearDimDrawState;
using dgn::dimlin::SegmentInput;

// A laid-out text of a fixed box (0,0)-(width,height) that notes where it is drawn.
using BoxText = dgn::dimtesting::RecordingBoxText<kDimTextSimpleOneUnit>;

// A size-arrow dimension with the text symbology width 1 and extension 0.5, and a state for a
// text box 10 by 2 with margin 1, lift 0.5, minimum leader 2.
struct Layout {
    OdDgDimSizeArrowPtr dim = OdDgDimSizeArrow::createObject();
    LinearDimDrawState st;
    std::shared_ptr<BoxText> text = std::make_shared<BoxText>(10, 2);

    Layout() {
        OdDgDimTextSymbology symbology;
        symbology.width = 1;
        symbology.height = 2;
        dim->setTextSymbology(symbology);
        OdDgDimSizes sizes;
        sizes.extensionExtension = 0.5;
        dim->setSizes(sizes);
        st.valid = true;
        st.explicitMinLeader = true;
        st.minLeader = 2;
        st.textWidth = 10;
        st.textHeight = 2;
        st.textMargin = 1;
        st.textLift = 0.5;
        st.textLen = 12;
        st.marginBefore = 1;
        st.marginAfter = 1;
    }
    static SegmentInput input(const OdGePoint3d& start, const OdGePoint3d& end, OdUInt32 J,
                              const OdGeVector3d& U = OdGeVector3d::kYAxis) {
        SegmentInput s;
        s.start = start;
        s.end = end;
        s.N = OdGeVector3d::kZAxis;
        s.U = U;
        s.X = OdGeVector3d::kXAxis;
        s.Y = OdGeVector3d::kYAxis;
        s.justification = J;
        return s;
    }
    std::vector<Segment> draw(const SegmentInput& s) {
        return linesOf([&](OdGiWorldDraw* wd) { st.drawSegment(dim.get(), dim->dimension(), wd, s, text); });
    }
};

bool same(const OdGePoint3d& a, const OdGePoint3d& b) { return a.isEqualTo(b, OdGeTol(1e-9)); }
bool hasLine(const std::vector<Segment>& lines, const OdGePoint3d& a, const OdGePoint3d& b) {
    for (const Segment& s : lines)
        if ((same(s.first, a) && same(s.second, b)) || (same(s.first, b) && same(s.second, a))) return true;
    return false;
}

TEST(SegmentLayouts, AlignedTextCentredAndReadable) {
    // Centred on a line of 40 to the right: the span starts at 14, the box at 15, the line gaps 1
    // before and after it.
    for (const bool leftwards : {false, true}) {
        SCOPED_TRACE(leftwards ? "line pointing left" : "line pointing right");
        Layout l;
        const OdGePoint3d a(0, 0, 0), b(40, 0, 0);
        const std::vector<Segment> lines = l.draw(leftwards ? Layout::input(b, a, 2) : Layout::input(a, b, 2));
        ASSERT_EQ(l.text->origins.size(), 1u);
        // Pointing left, the text is turned to read and moved by its width: the same stretch.
        EXPECT_TRUE(same(l.text->origins[0], OdGePoint3d(15, -1, 0))) << l.text->origins[0].x;
        EXPECT_TRUE(l.text->directions[0].isEqualTo(OdGeVector3d::kXAxis));
        EXPECT_EQ(lines.size(), 2u) << text(lines);
        EXPECT_TRUE(hasLine(lines, {0, 0, 0}, {14, 0, 0})) << text(lines);
        EXPECT_TRUE(hasLine(lines, {40, 0, 0}, {26, 0, 0})) << text(lines);
    }
}

TEST(SegmentLayouts, HorizontalTextOnAVerticalLine) {
    // The box stands across the line, centred on the span: textLen 4 (height and two margins),
    // marginBefore 0.5 is the gap.
    Layout l;
    l.st.horizontalText = true;
    l.st.textLen = 4;
    l.st.marginBefore = 0.5;
    const std::vector<Segment> lines = l.draw(Layout::input({0, 0, 0}, {0, 40, 0}, 2, OdGeVector3d(-1, 0, 0)));
    ASSERT_EQ(l.text->origins.size(), 1u);
    EXPECT_TRUE(same(l.text->origins[0], OdGePoint3d(-5, 19, 0)))
        << l.text->origins[0].x << " " << l.text->origins[0].y;
    EXPECT_TRUE(l.text->directions[0].isEqualTo(OdGeVector3d::kXAxis));
    EXPECT_EQ(lines.size(), 2u) << text(lines);
    EXPECT_TRUE(hasLine(lines, {0, 0, 0}, {0, 18.5, 0})) << text(lines);
    EXPECT_TRUE(hasLine(lines, {0, 40, 0}, {0, 21.5, 0})) << text(lines);
}

TEST(SegmentLayouts, TextOutsideAndShortSegments) {
    {
        SCOPED_TRACE("justification 3 on a segment of 8: text after end, the line continued to it");
        Layout l;
        const std::vector<Segment> lines = l.draw(Layout::input({0, 0, 0}, {8, 0, 0}, 3));
        ASSERT_EQ(l.text->origins.size(), 1u);
        EXPECT_TRUE(same(l.text->origins[0], OdGePoint3d(11, -1, 0))) << l.text->origins[0].x;
        EXPECT_TRUE(hasLine(lines, {8, 0, 0}, {10, 0, 0})) << text(lines);
        EXPECT_TRUE(hasLine(lines, {0, 0, 0}, {-2, 0, 0})) << text(lines);
        EXPECT_FALSE(hasLine(lines, {0, 0, 0}, {8, 0, 0})) << text(lines);
    }
    {
        SCOPED_TRACE("preferInsideNoLine on a segment shorter than 2 minLeader + textLen: no line");
        Layout l;
        l.st.preferInsideNoLine = true;
        const std::vector<Segment> lines = l.draw(Layout::input({0, 0, 0}, {14, 0, 0}, 2));
        EXPECT_TRUE(lines.empty()) << text(lines);
        ASSERT_EQ(l.text->origins.size(), 1u);
    }
}

TEST(SegmentLayouts, VerticalText) {
    struct Row {
        const char* name;
        OdGeVector3d U;
        OdInt32 fitMode;
        bool allowOutside;
        OdGePoint3d origin;
        OdGeVector3d direction;
        OdInt32 fitModeAfter;
        std::vector<Segment> lines;
    };
    // Segment of 40 centred: the text stands at 20, from symWidth/2 + ext = 1 beyond the line.
    const Row rows[] = {
        {"up", OdGeVector3d::kYAxis, 0, true, {20, 1, 0}, OdGeVector3d::kYAxis, 0, {{{0, 0, 0}, {40, 0, 0}}}},
        // Pointing down the view the text reads upwards and starts 1 + textWidth out, covering the
        // same stretch beyond the line.
        {"down", -OdGeVector3d::kYAxis, 0, true, {20, -11, 0}, OdGeVector3d::kYAxis, 0, {{{0, 0, 0}, {40, 0, 0}}}},
        {"fit mode 1: terminators outside with their pieces",
         OdGeVector3d::kYAxis,
         1,
         true,
         {20, 1, 0},
         OdGeVector3d::kYAxis,
         1,
         {{{0, 0, 0}, {40, 0, 0}}, {{0, 0, 0}, {-2, 0, 0}}, {{40, 0, 0}, {42, 0, 0}}}},
        {"fit mode 1 kept inside",
         OdGeVector3d::kYAxis,
         1,
         false,
         {20, 1, 0},
         OdGeVector3d::kYAxis,
         2,
         {{{0, 0, 0}, {40, 0, 0}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout l;
        l.st.verticalText = true;
        l.st.fitMode = row.fitMode;
        SegmentInput s = Layout::input({0, 0, 0}, {40, 0, 0}, 2, row.U);
        s.allowOutsideTerminators = row.allowOutside;
        const std::vector<Segment> lines = l.draw(s);
        ASSERT_EQ(l.text->origins.size(), 1u);
        EXPECT_TRUE(same(l.text->origins[0], row.origin)) << l.text->origins[0].x << " " << l.text->origins[0].y;
        EXPECT_TRUE(l.text->directions[0].isEqualTo(row.direction));
        EXPECT_EQ(l.st.fitMode, row.fitModeAfter);
        ASSERT_EQ(lines.size(), row.lines.size()) << text(lines);
        for (const Segment& e : row.lines) EXPECT_TRUE(hasLine(lines, e.first, e.second)) << text(lines);
    }
}

// The line between a dual text's two values, by layout and text location: drawn wherever the
// dimension line does not already run unbroken between them.
TEST(SegmentLayouts, DualUnitSeparatorLine) {
    using DualText = dgn::dimtesting::DualBoxText<kDimTextSimpleDoubleUnit>;
    enum Kind { kAligned, kHorizontal, kVertical };
    struct Row {
        const char* name;
        Kind kind;
        OdUInt32 location;
        bool symbols;
        bool separator;
        double length = 40;
    };
    const Row rows[] = {
        {"aligned in the line, no symbols: the unbroken line divides", kAligned, 0, false, false},
        {"aligned in the line with symbols", kAligned, 0, true, true},
        {"aligned above, no symbols: the unbroken line divides", kAligned, 1, false, false},
        {"aligned above with symbols", kAligned, 1, true, true},
        {"aligned on a segment too short for a line through the text", kAligned, 1, false, true, 12},
        {"horizontal above", kHorizontal, 1, false, true},
        {"horizontal outside", kHorizontal, 2, true, false},
        {"vertical in the line", kVertical, 0, false, true},
        {"vertical above", kVertical, 1, false, true},
        {"vertical outside", kVertical, 2, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout l;
        auto dual = std::make_shared<DualText>(10, 2, row.symbols);
        l.st.textLocation = row.location;
        l.st.verticalText = row.kind == kVertical;
        l.st.horizontalText = row.kind == kHorizontal;
        const SegmentInput s = Layout::input({0, 0, 0}, {row.length, 0, 0}, 2);
        const std::vector<Segment> lines =
            linesOf([&](OdGiWorldDraw* wd) { l.st.drawSegment(l.dim.get(), l.dim->dimension(), wd, s, dual); });
        ASSERT_EQ(dual->origins.size(), 1u);
        bool found = false;
        for (const Segment& e : lines)
            found = found || std::fabs(e.first.distanceTo(e.second) - DualText::kSeparatorLength) < 1e-9;
        EXPECT_EQ(found, row.separator) << text(lines);
    }
}

// What fn records, as records.
std::vector<cadkit::record::Record> recordsOf(const std::function<void(OdGiWorldDraw*)>& fn) {
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable(fn);
    recorder.draw(&drawable);
    return recorder.log().records();
}

TEST(SegmentLayouts, ManualTextWithItsLeader) {
    // Text stored at 25 along and 5 across a line of 40: the leader runs from the text's left end,
    // level with its middle, to the middle of the line (20,0).
    struct Row {
        const char* name;
        bool horizontal;
        OdUInt16 form;
        bool elbow;
        double along;
        std::vector<std::string> geometry;  // the names of the records after the text, in order
        OdGePoint3d textOrigin;
    };
    const Row rows[] = {
        {"aligned, straight", false, 1, false, 25, {"polyline", "polyline"}, {26, 4, 0}},
        {"horizontal, quarter ellipse", true, 2, false, 25, {"polyline", "ellipArc"}, {26, 4, 0}},
        {"aligned, fitted curve with an elbow", false, 3, true, 25, {"polyline", "polyline", "nurbs"}, {26, 4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout l;
        l.st.horizontalText = row.horizontal;
        OdSmartPtr<OdDgDimOptionOffset> offset = OdDgDimOptionOffset::create();
        offset->setLeaderForm(row.form);
        offset->setLeaderLength(row.elbow);
        l.dim->setOption(offset.get());
        SegmentInput s = Layout::input({0, 0, 0}, {40, 0, 0}, 0);
        s.along = row.along;
        s.across = 5;
        std::vector<std::string> names;
        const std::vector<cadkit::record::Record> records =
            recordsOf([&](OdGiWorldDraw* wd) { l.st.drawSegment(l.dim.get(), l.dim->dimension(), wd, s, l.text); });
        const cadkit::record::Record* curve = nullptr;
        std::vector<Segment> lines;
        for (const cadkit::record::Record& r : records) {
            if (r.name != "polyline" && r.name != "ellipArc" && r.name != "nurbs") continue;
            names.push_back(r.name);
            if (r.name == "polyline")
                lines.emplace_back(r.bare(0)->asPoint(), r.bare(1)->asPoint());
            else
                curve = &r;
        }
        EXPECT_EQ(names, row.geometry);
        ASSERT_EQ(l.text->origins.size(), 1u);
        EXPECT_TRUE(same(l.text->origins[0], row.textOrigin)) << l.text->origins[0].x << " " << l.text->origins[0].y;
        // The whole line: the text stands clear of it.
        EXPECT_TRUE(hasLine(lines, {0, 0, 0}, {40, 0, 0})) << text(lines);
        if (row.form == 1) {
            EXPECT_TRUE(hasLine(lines, {25, 5, 0}, {20, 0, 0})) << text(lines);
        }
        if (row.form == 2) {
            ASSERT_NE(curve, nullptr);
            EXPECT_TRUE(same(curve->find("center")->asPoint(), OdGePoint3d(25, 0, 0)));
        }
        if (row.form == 3) {
            // The elbow of minLeader along the line, away from the text, then the curve to the middle.
            EXPECT_TRUE(hasLine(lines, {25, 5, 0}, {23, 5, 0})) << text(lines);
            ASSERT_NE(curve, nullptr);
            const auto poles = curve->find("poles")->asTuples();
            ASSERT_GE(poles.size(), 2u);
            EXPECT_NEAR(poles[0][0], 23, 1e-9);
            EXPECT_NEAR(poles[0][1], 5, 1e-9);
            EXPECT_NEAR(poles[poles.size() - 1][0], 20, 1e-9);
            EXPECT_NEAR(poles[poles.size() - 1][1], 0, 1e-9);
            // It leaves the elbow along the line, away from the text.
            EXPECT_NEAR(poles[1][1], 5, 1e-9);
            EXPECT_LT(poles[1][0], 23);
        }
    }
}

TEST(SegmentLayouts, HostileSegments) {
    // Coincident ends, not-a-number ends and a leader of length 0 draw finite lines or none, and
    // throw nothing.
    const double nan = std::nan("");
    struct Row {
        const char* name;
        OdGePoint3d start, end;
        OdUInt32 J;
        double along, across;
        bool leader;
    };
    const Row rows[] = {
        {"coincident", {5, 5, 0}, {5, 5, 0}, 2, 0, 0, false},
        {"nan", {nan, 0, 0}, {40, 0, 0}, 2, 0, 0, false},
        // The stored text point puts the leader's text end on the middle of the line.
        {"leader of length 0", {0, 0, 0}, {40, 0, 0}, 0, 20, 2e-10, true},
    };
    for (const Row& row : rows) {
        for (const int variant : {0, 1, 2}) {
            SCOPED_TRACE(std::string(row.name) + " variant " + std::to_string(variant));
            Layout l;
            l.st.horizontalText = variant == 1;
            l.st.verticalText = variant == 2;
            if (row.leader) {
                OdSmartPtr<OdDgDimOptionOffset> offset = OdDgDimOptionOffset::create();
                offset->setLeaderForm(3);
                l.dim->setOption(offset.get());
            }
            SegmentInput s = Layout::input(row.start, row.end, row.J);
            s.along = row.along;
            s.across = row.across;
            std::vector<Segment> lines;
            EXPECT_NO_THROW(lines = l.draw(s));
            for (const Segment& seg : lines) {
                const bool finite = std::isfinite(seg.first.x + seg.first.y + seg.second.x + seg.second.y);
                if (!std::isnan(row.start.x)) {
                    EXPECT_TRUE(finite) << text(lines);
                }
            }
        }
    }
}

}  // namespace
