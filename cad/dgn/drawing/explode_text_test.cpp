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
#include "text/text_testing.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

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
    // Expected: "shape" or "cell" first, the hole flag of each of its shapes, and the number of
    // parts (each outer loop starts one).
    const char* kind;
    std::vector<bool> holes;
    std::size_t parts = 1;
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
    EXPECT_EQ(fill, 5u);
    ASSERT_EQ(vect.results().size(), c.parts);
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
                      // A loop that repeats its first vertex is closed once, not twice; the
                      // outer loop beside is a shape of its own.
                      GlyphCase{"three_loops_closed",
                                false,
                                {5, 0, 1, 2, 3, 0, -4, 4, 5, 6, 7, 4, 8, 9, 10, 11},
                                "cell",
                                {false, true},
                                2}),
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

// Texts as a user explodes them, in the filled resource font whose loops the generator lists:
// "H" one loop, "O" one hole, "B" and "8" two, "0" a hole with an island in it (a shape of its
// own after the cell of the outer loop and the hole). 2D texts give 2D
// shapes and cells, 3D texts 3D ones in the text's plane; every shape is filled in the text's
// colour. A stroked font gives lines without fill; a text of blanks nothing (153, the output as
// it was).
struct TextDesign {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    TextDesign() {
        dgn::testing::buildProcessMap();
        db = dgn::testing::textServices().createDatabase();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    }
    template <class Text>
    OdSmartPtr<Text> text(const char16_t* s, OdUInt32 font) {
        OdSmartPtr<Text> t = Text::createObject();
        model->addElement(t.get());
        t->setFontEntryId(font);
        t->setText(OdString(s));
        t->setHeightMultiplier(10);
        t->setLengthMultiplier(8);
        t->setColorIndex(6);
        return t;
    }
};

// Per part: its class and, for a cell, the hole flags of its shapes ("" for a lone shape).
std::vector<std::string> describe(const OdRxObjectPtrArray& parts) {
    std::vector<std::string> out;
    for (const OdRxObjectPtr& p : parts) {
        const auto* e = dynamic_cast<const OdDgElement*>(p.get());
        std::string line = e->isA()->name().toUtf8();
        if (dynamic_cast<const CDGComplexGeneral*>(e->impl())) {
            line += " ";
            for (const OdDgElementPtr& c : componentsOf(e))
                line += static_cast<const OdDgGraphicsElement*>(c.get())->getPropertiesBit15() ? "1" : "0";
        }
        out.push_back(line);
    }
    return out;
}

TEST(TextExplode, GlyphsOfAFilledResourceFont) {
    TextDesign d;
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        OdDgElementPtr t;
        if (threeD) {
            OdDgText3dPtr t3 = d.text<OdDgText3d>(u"HOB80", 7);
            t3->setOrigin(OdGePoint3d(0, 0, 4));
            t = t3.get();
        } else {
            t = d.text<OdDgText2d>(u"HOB80", 7).get();
        }
        OdRxObjectPtrArray parts;
        ASSERT_EQ(t->explodeToElements(parts), eOk);
        const std::string shape = threeD ? "OdDgShape3d" : "OdDgShape2d";
        const std::string cell = threeD ? "OdDgCellHeader3d " : "OdDgCellHeader2d ";
        EXPECT_EQ(describe(parts),
                  (std::vector<std::string>{shape, cell + "01", cell + "011", cell + "011", cell + "01", shape}));
        for (const OdRxObjectPtr& p : parts) {
            const auto* e = static_cast<const OdDgElement*>(p.get());
            std::vector<OdDgElementPtr> shapes = componentsOf(e);
            if (shapes.empty()) shapes.push_back(OdDgElementPtr(const_cast<OdDgElement*>(e)));
            for (const OdDgElementPtr& s : shapes) {
                EXPECT_EQ(fillsOf(s.get()), std::vector<OdUInt32>{6u});
                EXPECT_EQ(static_cast<const OdDgGraphicsElement*>(s.get())->getColorIndex(), 6u);
                if (const auto* s3 = dynamic_cast<const OdDgShape3d*>(s.get())) {
                    EXPECT_DOUBLE_EQ(s3->getVertexAt(0).z, 4.0);
                }
            }
        }
    }
}

TEST(TextExplode, StrokedFontsAndBlankTexts) {
    TextDesign d;
    OdRxObjectPtrArray parts;
    ASSERT_EQ(d.text<OdDgText2d>(u"LL", 3)->explodeToElements(parts), eOk);
    ASSERT_FALSE(parts.empty());
    for (const OdRxObjectPtr& p : parts) {
        const auto* e = static_cast<const OdDgElement*>(p.get());
        EXPECT_TRUE(e->getElementType() == 3 || e->getElementType() == 4) << e->getElementType();
        EXPECT_TRUE(fillsOf(e).empty());
    }
    // Nothing drawn: 153, and what the caller had stays.
    OdRxObjectPtrArray kept;
    kept.append(OdRxObjectPtr(OdDgLine2d::createObject().get()));
    EXPECT_EQ(d.text<OdDgText2d>(u"   ", 7)->explodeToElements(kept), eCannotExplodeEntity);
    EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
