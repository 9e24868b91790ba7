// Shared cell instances of the generated shared_cells.dgn (shcells_gen.py) turned into ordinary
// 2D and 3D cells: the instance's symbology, class and level, the origin at the centre of its
// extents, the placed definition inside converted to the dimension; an instance without a
// definition gives an empty cell; the instance itself is left as it was. An instance's boundary
// clip, in the definition's UORs, placed as the definition is and popped after it. Tags among a
// definition's elements show their values, and those flagged hidden in shared cells are not drawn
// there but are drawn on their own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cells/cell_classes.h"
#include "cells/shared_cells.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "geometry/elements.h"
#include "cells/tags.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

class SharedCellConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(*kEnv);
        ASSERT_FALSE(dir_.empty());
    }
    void SetUp() override { db_ = dgn::testing::readGeneratedDesign(dir_, "shared_cells.dgn", gServices); }
    OdDgSharedCellReferencePtr instance(OdUInt64 handle) {
        return OdDgSharedCellReference::cast(db_->findElementId(handle).openElement(OdDg::kForRead).get());
    }
    OdDgDatabasePtr db_;
    static inline std::string dir_;
};

// The components of a cell of either dimension, opened.
std::vector<OdDgElementPtr> componentsOf(const OdDgElement* cell) {
    OdDgElementIteratorPtr it;
    if (const auto* c2 = OdDgCellHeader2d::queryPtr(cell).get()) it = c2->createIterator();
    if (const auto* c3 = OdDgCellHeader3d::queryPtr(cell).get()) it = c3->createIterator();
    std::vector<OdDgElementPtr> out;
    for (; it && !it->isDone(); it->advance()) out.push_back(it->currentId().openElement(OdDg::kForRead));
    return out;
}

TEST_F(SharedCellConversion, IntoOrdinaryCells) {
    // BOX spans 0..10 x 0..14 master units, its square's first vertex at its origin; 0x300B
    // doubles it at (0, 60); 0x300A names no definition.
    const struct {
        OdUInt64 handle;
        bool threeD;
        OdGePoint3d centre, corner;
        std::size_t parts;
    } cases[] = {
        {0x3001, false, {5, 7, 0}, {0, 0, 0}, 1},    {0x3001, true, {5, 7, 0}, {0, 0, 0}, 1},
        {0x300B, false, {10, 74, 0}, {0, 60, 0}, 1}, {0x300B, true, {10, 74, 0}, {0, 60, 0}, 1},
        {0x300A, false, {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.handle << (c.threeD ? " 3D" : " 2D"));
        OdDgSharedCellReferencePtr inst = instance(c.handle);
        ASSERT_TRUE(inst);
        const OdBinaryData before = dgn::writeElementRecord(inst.get());
        OdDgElementPtr cell = c.threeD ? inst->convertTo3d() : inst->convertTo2d();
        EXPECT_TRUE(dgn::writeElementRecord(inst.get()) == before);
        ASSERT_TRUE(cell);
        const auto* g = OdDgGraphicsElement::queryPtr(cell.get()).get();
        ASSERT_TRUE(g);
        EXPECT_EQ(c.threeD, OdDgCellHeader3d::queryPtr(cell.get()).get() != nullptr);
        EXPECT_EQ(g->getColorIndex(), inst->getColorIndex());
        EXPECT_EQ(g->getLineWeight(), inst->getLineWeight());
        EXPECT_EQ(g->getLineStyleEntryId(), inst->getLineStyleEntryId());
        EXPECT_EQ(g->getElementClass(), inst->getElementClass());
        const OdGePoint3d origin = c.threeD ? OdDgCellHeader3d::cast(cell.get())->getOrigin() : [&] {
            const OdGePoint2d o = OdDgCellHeader2d::cast(cell.get())->getOrigin();
            return OdGePoint3d(o.x, o.y, 0);
        }();
        EXPECT_TRUE(origin.isEqualTo(c.centre, OdGeTol(1e-9))) << origin.x << " " << origin.y;
        const std::vector<OdDgElementPtr> parts = componentsOf(cell.get());
        ASSERT_EQ(parts.size(), c.parts);
        if (c.parts == 0) continue;
        // One nested cell of the same dimension, the square placed inside it.
        const std::vector<OdDgElementPtr> inner = componentsOf(parts[0].get());
        ASSERT_FALSE(inner.empty());
        OdGePoint3d corner;
        if (c.threeD) {
            OdDgShape3dPtr square = OdDgShape3d::queryPtr(inner[0].get());
            ASSERT_TRUE(square);
            corner = square->getVertexAt(0);
        } else {
            OdDgShape2dPtr square = OdDgShape2d::queryPtr(inner[0].get());
            ASSERT_TRUE(square) << inner[0]->isA()->name().toUtf8();
            const OdGePoint2d p = square->getVertexAt(0);
            corner = OdGePoint3d(p.x, p.y, 0);
        }
        EXPECT_TRUE(corner.isEqualTo(c.corner, OdGeTol(1e-9))) << corner.x << " " << corner.y;
    }
}

TEST_F(SharedCellConversion, InstanceClipPlacedWithTheDefinition) {
    // BOX's instance at (20, 0), its placement a UOR to a master unit: a clip of 5 by 5 master
    // units given in UORs, turned a quarter and moved by (1, 2) master units.
    OdDgSharedCellReferencePtr inst =
        OdDgSharedCellReference::cast(db_->findElementId(0x3002).openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(inst);
    OdDgBoundaryClipLinkagePtr clip = OdDgBoundaryClipLinkage::createObject();
    clip->setRotation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis));
    clip->setOrigin(OdGePoint3d(10000, 20000, 0));
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(50000, 0), OdGePoint2d(50000, 50000)})
        clip->addPoint(p);
    inst->instImpl()->addLinkage(clip->getPrimaryId(), clip.get());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db_.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(inst.get());
    context.setDatabase(nullptr);
    const auto& records = recorder.log().records();
    std::vector<std::string> order;
    const cadkit::record::Record* pushed = nullptr;
    for (const auto& r : records) {
        if (r.name == "pushClip" || r.name == "popClip" || r.name == "shell" || r.name == "polyline")
            if (order.empty() || order.back() != r.name) order.push_back(r.name);
        if (r.name == "pushClip") pushed = &r;
    }
    ASSERT_TRUE(pushed) << recorder.log().toText();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "pushClip");
    EXPECT_EQ(order.back(), "popClip");
    const OdGePoint2d expected[] = {{21, 2}, {21, 7}, {16, 7}};
    int i = 0;
    for (const auto tuple : pushed->find("points")->asTuples()) {
        ASSERT_LT(i, 3);
        EXPECT_NEAR(tuple[0], expected[i].x, 1e-9) << i;
        EXPECT_NEAR(tuple[1], expected[i].y, 1e-9) << i;
        ++i;
    }
    EXPECT_EQ(i, 3);
}

// The texts a draw of the element logs.
std::vector<std::string> textsDrawn(OdDgDatabase* db, OdDgElement* e) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(e);
    context.setDatabase(nullptr);
    std::vector<std::string> out;
    const std::string log = recorder.log().toText();
    for (std::size_t at = log.find("text pos="); at != std::string::npos; at = log.find("text pos=", at + 1)) {
        const std::size_t open = log.find('"', at), close = log.find('"', open + 1);
        out.push_back(log.substr(open + 1, close - open - 1));
    }
    return out;
}

TEST(SharedCellTags, ShowTheirValuesAndHideWhenAsked) {
    dgn::testing::MemoryDesign d(true);
    OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
    def->setName(OdString(u"TAGGED"));
    d.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
    const auto tag = [&](const char16_t* value, OdUInt16 flags) {
        OdDgTagElementPtr t = OdDgTagElement::createObject();
        t->setValueType(1);
        t->tagImpl()->setTextValue(OdString(value));
        t->tagImpl()->tagFlags = flags;
        t->tagImpl()->storedHeight = t->tagImpl()->storedWidth = 2 / 0.006;
        t->tagImpl()->fontId = 127;
        return t;
    };
    // Shows its value; shows its name (it has no set, so nothing on its own); hidden in shared cells.
    OdDgTagElementPtr shown = tag(u"Shown", 0x1), named = tag(u"ByValue", 0x0), hidden = tag(u"Hidden", 0x11);
    for (const OdDgTagElementPtr& t : {shown, named, hidden}) def->add(t.get());
    OdDgSharedCellReferencePtr inst = OdDgSharedCellReference::createObject();
    inst->setDefinitionName(OdString(u"TAGGED"));
    d.add(inst);
    ASSERT_FALSE(inst->getDefinition().isNull());
    EXPECT_EQ(textsDrawn(d.db.get(), inst.get()), (std::vector<std::string>{"Shown", "ByValue"}));
    // On their own, outside any instance.
    EXPECT_EQ(textsDrawn(d.db.get(), hidden.get()), std::vector<std::string>{"Hidden"});
    EXPECT_TRUE(textsDrawn(d.db.get(), named.get()).empty());
    EXPECT_FALSE(dgn::tags::inSharedCellDraw());
}

// A region of 6 x 4 units with a hole of 2 x 2, patterned with DOT (a square of half a unit)
// on a lattice of 0.5 between the symbols at 0.2 rad: each copy placed, cut by the outline with
// the hole bridged in, in the region's colour by cell.
TEST(SymbolPattern, DrawsItsCellOnTheLattice) {
    dgn::testing::MemoryDesign d(false);
    OdDgSharedCellDefinitionPtr dot = OdDgSharedCellDefinition::createObject();
    dot->setName(OdString(u"DOT"));
    d.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(dot.get());
    const auto square = [](double x0, double y0, double x1, double y1, bool hole) {
        OdDgShape2dPtr s = OdDgShape2d::createObject();
        for (const OdGePoint2d& p :
             {OdGePoint2d(x0, y0), OdGePoint2d(x1, y0), OdGePoint2d(x1, y1), OdGePoint2d(x0, y1), OdGePoint2d(x0, y0)})
            s->addVertex(p);
        static_cast<CDGElementGeneral*>(s->impl())->setPropertiesBit(15, hole);
        return s;
    };
    OdDgShape2dPtr symbol = square(0, 0, 0.5, 0.5, false);
    symbol->setColorIndex(dgn::symbology::kColorByCell);
    dot->add(symbol.get());
    OdDgCellHeader2dPtr region = OdDgCellHeader2d::createObject();
    d.model->addElement(region.get());
    region->addComponent(square(0, 0, 6, 4, false).get());
    region->addComponent(square(2, 1, 4, 3, true).get());
    region->setColorIndex(4);
    OdDgSymbolPatternLinkagePtr pattern = OdDgSymbolPatternLinkage::createObject();
    pattern->setAngle1(0.2);
    pattern->setDistance1(0.5);
    pattern->setDistance2(0.5);
    pattern->setScale(1.0);
    CDGElementGeneral& g = *static_cast<CDGElementGeneral*>(region->impl());
    g.addLinkage(dgn::linkageids::kPattern, pattern.get());
    OdDgDepLinkageElementIdPtr names = OdDgDepLinkageElementId::createObject();
    names->setAppId(10004);
    names->addRoot(OdUInt64(dot->elementId().getHandle()));
    g.addLinkage(dgn::linkageids::kDependency, names.get());

    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(region.get());
    context.setDatabase(nullptr);
    const std::string log = recorder.log().toText();
    EXPECT_NE(log.find("pushClip"), std::string::npos);
    CADKIT_EXPECT_GOLDEN(log, "symbol_pattern.gilog");
}

}  // namespace
