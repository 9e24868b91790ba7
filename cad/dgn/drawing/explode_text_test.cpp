// Glyph shells into filled shapes (one loop a shape, several a cell, holes flagged, a fill colour
// on every shape and one per shape on the cell), hostile face lists, and the dimension explode's
// text collection into its text node.

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "cells/cells.h"
#include "drawing/explode.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

std::vector<OdUInt32> fillsOf(const OdDgElement* e) {
    OdArray<OdSmartPtr<OdDgAttributeLinkage>> linkages;
    e->getLinkagesById(dgn::linkageids::kFill, linkages);
    std::vector<OdUInt32> out;
    for (const auto& l : linkages)
        if (const auto* f = dynamic_cast<const OdDgFillColorLinkage*>(l.get())) out.push_back(f->getFillColor());
    return out;
}

std::vector<OdDgElementPtr> componentsOf(const OdDgElement* cell) {
    std::vector<OdDgElementPtr> out;
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(cell->impl());
    if (!complex) return out;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        out.push_back(it->currentId().openElement(OdDg::kForRead));
    return out;
}

// The shape's vertices as "x,y,z;..." (2D shapes at z 0).
std::string verticesOf(const OdDgElement* e) {
    std::string out;
    auto put = [&](double x, double y, double z) {
        out += std::to_string(int(x)) + "," + std::to_string(int(y)) + "," + std::to_string(int(z)) + ";";
    };
    if (const auto* s = dynamic_cast<const OdDgShape2d*>(e))
        for (OdUInt32 i = 0; i < s->getVerticesCount(); ++i) put(s->getVertexAt(i).x, s->getVertexAt(i).y, 0);
    if (const auto* s = dynamic_cast<const OdDgShape3d*>(e))
        for (OdUInt32 i = 0; i < s->getVerticesCount(); ++i)
            put(s->getVertexAt(i).x, s->getVertexAt(i).y, s->getVertexAt(i).z);
    return out;
}

// An outer square, a square hole in it and a second outer square beside them, as a glyph of
// two loops (such as "B" less one hole) or three comes from the fonts.
const OdGePoint3d kVertices[] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}, {2, 2, 1},   {2, 8, 1},
                                 {8, 8, 1}, {8, 2, 1},  {20, 0, 1},  {30, 0, 1}, {30, 10, 1}, {20, 10, 1}};

struct GlyphCase {
    const char* name;
    bool threeD;
    std::vector<OdInt32> faces;
    // Expected: "shape" or "cell", the hole flag of each shape.
    const char* kind;
    std::vector<bool> holes;
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class GlyphShells : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphShells, BecomeFilledShapesOrACellOfThem) {
    const GlyphCase& c = GetParam();
    OdStaticRxObject<OdGiDrawDgnTextForExplodeGeometry> vect;
    OdCmEntityColor color;
    color.setColorIndex(5);
    vect.subEntityTraits().setTrueColor(color);
    if (c.threeD)
        vect.shellToShapes3d(kVertices, OdInt32(c.faces.size()), c.faces.data());
    else
        vect.shellToShapes2d(kVertices, OdInt32(c.faces.size()), c.faces.data());
    // The fill colour is the traits' colour as an element colour, as the outline's.
    const OdUInt32 fill = vect.colorIndexFor(color);
    ASSERT_EQ(vect.results().size(), 1u);
    const OdDgElement* result = vect.results().front().get();
    std::vector<OdDgElementPtr> shapes;
    if (std::string(c.kind) == "shape") {
        shapes.push_back(vect.results().front());
    } else {
        EXPECT_STREQ(result->isA()->name().toUtf8().c_str(), c.threeD ? "OdDgCellHeader3d" : "OdDgCellHeader2d");
        shapes = componentsOf(result);
        // One fill linkage per shape on the cell, not one in all.
        EXPECT_EQ(fillsOf(result), std::vector<OdUInt32>(c.holes.size(), fill));
    }
    ASSERT_EQ(shapes.size(), c.holes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(shapes[i]->isA()->name().toUtf8().c_str(), c.threeD ? "OdDgShape3d" : "OdDgShape2d");
        EXPECT_EQ(static_cast<const OdDgGraphicsElement*>(shapes[i].get())->getPropertiesBit15(), c.holes[i]);
        EXPECT_EQ(fillsOf(shapes[i].get()), std::vector<OdUInt32>{fill});
    }
    // Each shape runs through its face's vertices and is closed.
    const std::string z = c.threeD ? "1" : "0";
    EXPECT_EQ(verticesOf(shapes[0].get()),
              "0,0," + z + ";10,0," + z + ";10,10," + z + ";0,10," + z + ";0,0," + z + ";");
}

INSTANTIATE_TEST_SUITE_P(
    Faces, GlyphShells,
    ::testing::Values(GlyphCase{"one_loop_2d", false, {4, 0, 1, 2, 3}, "shape", {false}},
                      GlyphCase{"one_loop_3d", true, {4, 0, 1, 2, 3}, "shape", {false}},
                      GlyphCase{"outer_and_hole_2d", false, {4, 0, 1, 2, 3, -4, 4, 5, 6, 7}, "cell", {false, true}},
                      GlyphCase{"outer_and_hole_3d", true, {4, 0, 1, 2, 3, -4, 4, 5, 6, 7}, "cell", {false, true}},
                      // A loop that repeats its first vertex is closed once, not twice.
                      GlyphCase{"three_loops_closed",
                                false,
                                {5, 0, 1, 2, 3, 0, -4, 4, 5, 6, 7, 4, 8, 9, 10, 11},
                                "cell",
                                {false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Face lists that run past their list or their vertices, or name sizes no list has, give
// nothing and read nothing beyond what they hold.
TEST(GlyphShellFaceLists, HostileListsGiveNothing) {
    const std::vector<std::vector<OdInt32>> lists = {
        {9, 0, 1, 2},        // count past the list
        {-9, 0, 1, 2},       // a hole count past the list
        {INT_MIN, 0, 1, 2},  // a count with no absolute value
        {INT_MAX, 0},        // a count past any list
        {4, 0, 1, 2, 99},    // an index past the vertices
        {4, 0, 1, -1, 2},    // a negative index
        {2, 0, 1},           // a loop of two points is no shape
        {3, 0, 0, 0},        // a loop of one point
    };
    for (const auto& faces : lists) {
        OdStaticRxObject<OdGiDrawDgnTextForExplodeGeometry> vect;
        vect.set3d(false);
        vect.shell(12, kVertices, OdInt32(faces.size()), faces.data());
        EXPECT_TRUE(vect.results().empty()) << faces[0];
    }
    OdStaticRxObject<OdGiDrawDgnTextForExplodeGeometry> vect;
    vect.shell(0, kVertices, 5, std::vector<OdInt32>{4, 0, 1, 2, 3}.data());
    vect.shell(12, nullptr, 5, std::vector<OdInt32>{4, 0, 1, 2, 3}.data());
    vect.shell(12, kVertices, 0, nullptr);
    EXPECT_TRUE(vect.results().empty());
}

// The dimension explode: a text goes into the held node (never the results), anything else and
// any text while no node is held into the results.
TEST(DimensionExplode, TextsGoIntoTheHeldTextNode) {
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        OdStaticRxObject<OdGiDrawDimensionDgnElementForExplode> vect;
        OdDgElementPtr node =
            threeD ? OdDgElementPtr(OdDgTextNode3d::createObject()) : OdDgElementPtr(OdDgTextNode2d::createObject());
        vect.setTextNode(node);
        auto text = [&]() -> OdDgElementPtr {
            return threeD ? OdDgElementPtr(OdDgText3d::createObject()) : OdDgElementPtr(OdDgText2d::createObject());
        };
        vect.addDimensionElement(text(), true);
        vect.addDimensionElement(text(), false);
        vect.addDimensionElement(OdDgElementPtr(OdDgLine2d::createObject()), false);
        EXPECT_EQ(componentsOf(node.get()).size(), 2u);
        ASSERT_EQ(vect.results().size(), 1u);
        EXPECT_EQ(vect.results().front()->getElementType(), 3u);
        // Collection stopped: texts are results again, and the node keeps what it had.
        vect.setTextNode(OdDgElementPtr());
        vect.addDimensionElement(text(), false);
        EXPECT_EQ(vect.results().size(), 2u);
        EXPECT_EQ(componentsOf(node.get()).size(), 2u);
    }
}

}  // namespace
