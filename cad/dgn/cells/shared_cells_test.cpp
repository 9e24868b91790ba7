// Shared cells read from the generated shared_cells.dgn (shcells_gen.py): goldens of what
// instances draw (overrides of colour, weight, style and level, a nested and a view-independent
// instance, a scaled one), the definition lookup's fallbacks, class maps, explode, extents and
// scaling, and the hostile definitions (one that holds an instance of itself, a chain of 100):
// bounded, one warning each, nothing opened for write and every record as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/cell_classes.h"
#include "cells/shared_cells.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;
// The model draws in master units; the definitions keep their UORs (10000 a master unit).
constexpr double kUors = 10000.0;

// Counts what the database hears of elements being changed.
class ChangeCounter : public OdStaticRxObject<OdDgDatabaseReactor> {
public:
    void elementModified(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    int changes = 0;
};

class SharedCells : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(*kEnv);
        ASSERT_FALSE(dir_.empty());
    }
    void SetUp() override { db_ = dgn::testing::readGeneratedDesign(dir_, "shared_cells.dgn", gServices); }

    OdDgElementPtr open(OdUInt64 handle, OdDg::OpenMode mode = OdDg::kForRead) {
        return db_->findElementId(handle).openElement(mode);
    }
    OdDgSharedCellReferencePtr instance(OdUInt64 handle) {
        OdDgSharedCellReferencePtr i = OdDgSharedCellReference::cast(open(handle).get());
        EXPECT_TRUE(i) << std::hex << handle;
        return i;
    }
    OdUInt64 definitionHandle(OdUInt64 instanceHandle) {
        const OdDgElementId def = instance(instanceHandle)->getDefinition();
        return def.isNull() ? 0 : OdUInt64(def.getHandle());
    }

    // The element drawn alone as a device draws it (fills shown), then the warnings it gave.
    std::string drawn(OdDgElement* element) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db_.get());
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(true);
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        kEnv->host().clearWarnings();
        recorder.drawCatching(element);
        context.setView(nullptr);
        context.setDatabase(nullptr);
        std::string text = recorder.log().toText();
        for (const std::string& w : kEnv->host().warningTexts()) text += "warning " + w + "\n";
        return text;
    }
    std::string drawn(OdUInt64 handle) { return drawn(open(handle).get()); }

    // Every element record of the model and of the definitions, by handle.
    std::map<OdUInt64, OdBinaryData> records() {
        std::map<OdUInt64, OdBinaryData> out;
        const auto take = [&](const OdDgElementId& id) {
            if (OdDgElementPtr e = id.openElement(OdDg::kForRead))
                out[OdUInt64(id.getHandle())] = dgn::writeElementRecord(e.get());
        };
        OdDgModelPtr model = OdDgModel::cast(db_->getDefaultModelId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
            take(it->currentId());
        for (const OdDgElementId& def : dgn::shcells::definitionIds(db_.get())) {
            take(def);
            OdDgSharedCellDefinitionPtr d = OdDgSharedCellDefinition::cast(def.openElement(OdDg::kForRead).get());
            for (OdDgElementIteratorPtr it = d->createIterator(); !it->isDone(); it->advance()) take(it->currentId());
        }
        return out;
    }

    OdDgDatabasePtr db_;
    static inline std::string dir_;
};

TEST_F(SharedCells, WhatInstancesDraw) {
    const struct {
        OdUInt64 handle;
        const char* golden;
    } cases[] = {
        // BOX's square takes the instance's colour 5 and weight 1 by cell; the line of colour 9
        // keeps it; the line on level entry 64 goes to the instance's level ("Shapes", 304).
        {0x3001, "shared_plain.gilog"},
        // Every element in colour 3, whatever its own.
        {0x3002, "shared_color.gilog"},
        // Weight 5 on every element.
        {0x3003, "shared_weight.gilog"},
        // Line style 2 on every element.
        {0x3004, "shared_style.gilog"},
        // Level "Lines" (entry 1) on every element: the by-level values resolve through it.
        {0x3005, "shared_level.gilog"},
        // NEST in colour 40: its inner BOX instance takes the outer override, so BOX's elements
        // draw in 40 too, as does NEST's own line.
        {0x3006, "shared_nested.gilog"},
        // View independent: nothing in the world draw; the viewport draw turns it to face the view.
        {0x3007, "shared_view_independent.gilog"},
        // "box" finds BOX in the table; the matrix scales it by 2.
        {0x300B, "shared_scaled.gilog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        CADKIT_EXPECT_GOLDEN(drawn(c.handle), c.golden);
    }
}

TEST_F(SharedCells, DefinitionLookup) {
    const OdUInt64 box = 0x2000;
    EXPECT_EQ(definitionHandle(0x3001), box);
    // Another case of the name: the table ignores case.
    EXPECT_EQ(definitionHandle(0x300B), box);
    // The dependency names NEST, whose name is not the instance's: the table's BOX is used.
    EXPECT_EQ(definitionHandle(0x300C), box);
    EXPECT_EQ(definitionHandle(0x300A), 0u);
    EXPECT_EQ(OdUInt64(db_->getSharedCellDefinitionTable()->getAt(OdString(u"nEsT")).getHandle()), 0x2010u);
    // A cached definition renamed since is not used any more.
    {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::cast(open(box, OdDg::kForWrite).get());
        def->setName(OdString(u"OTHER"));
    }
    EXPECT_EQ(definitionHandle(0x3001), 0u);
    EXPECT_EQ(drawn(0x3001).find("OdDgSharedCellDefinition"), std::string::npos);
}

TEST_F(SharedCells, ClassMapsComeFromTheDefinition) {
    // Own class 0; BOX holds a line of class 2.
    for (const OdUInt64 h : {0x3001u, 0x3006u}) {
        const OdDgSharedCellReferencePtr i = instance(h);
        EXPECT_EQ(i->instImpl()->computeClassMap(i.get()), 0x5) << std::hex << h;
    }
    kEnv->host().clearWarnings();
    const OdDgSharedCellReferencePtr self = instance(0x3008);
    EXPECT_EQ(self->instImpl()->computeClassMap(self.get()), 0x1);
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    const OdDgSharedCellReferencePtr missing = instance(0x300A);
    EXPECT_EQ(missing->instImpl()->computeClassMap(missing.get()), 0x1);
}

TEST_F(SharedCells, HostileDefinitionsStopWithOneWarning) {
    // SELF holds an instance of itself: drawn once, its line twice (the outer and the inner
    // pass), then stopped. C0..C99: 64 levels drawn, the rest left out.
    const struct {
        OdUInt64 handle;
        std::size_t lines;
    } cases[] = {{0x3008, 1}, {0x3009, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        const std::string log = drawn(c.handle);
        std::size_t lines = 0;
        for (std::size_t at = log.find("polyline n=2"); at != std::string::npos; at = log.find("polyline n=2", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines);
        std::size_t warnings = 0;
        for (std::size_t at = log.find("\nwarning "); at != std::string::npos; at = log.find("\nwarning ", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 1u) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
        EXPECT_EQ(log.find("unbalanced"), std::string::npos);
    }
}

TEST_F(SharedCells, DrawingChangesNothing) {
    const std::map<OdUInt64, OdBinaryData> before = records();
    ChangeCounter counter;
    db_->addReactor(&counter);
    OdDgModelPtr model = OdDgModel::cast(db_->getDefaultModelId().openElement(OdDg::kForRead).get());
    const std::string log = drawn(model.get());
    db_->removeReactor(&counter);
    EXPECT_NE(log.find("OdDgSharedCellDefinition"), std::string::npos);
    EXPECT_EQ(counter.changes, 0);
    const std::map<OdUInt64, OdBinaryData> after = records();
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [handle, bytes] : before) EXPECT_TRUE(after.at(handle) == bytes) << std::hex << handle;
}

TEST_F(SharedCells, DrawingTheOtherDesignsChangesNothing) {
    // Display lists and line style scales of 2D definitions, patterns (symbols drawn through
    // their cells), tags in and out of definitions: all drawn from elements opened for read.
    for (const char* name : {"shared_styles.dgn", "patterns.dgn", "tags.dgn"}) {
        SCOPED_TRACE(name);
        {
            cadkit::FileAccessScope scope({dir_});
            db_ = OdDgDatabase::create();
            db_->setHostAppServices(&gServices);
            db_->readFile(OdString::fromUtf8(dir_ + "/" + name));
        }
        const std::map<OdUInt64, OdBinaryData> before = records();
        ChangeCounter counter;
        db_->addReactor(&counter);
        OdDgModelPtr model = OdDgModel::cast(db_->getDefaultModelId().openElement(OdDg::kForRead).get());
        const std::string log = drawn(model.get());
        drawn(model.get());  // the second draw uses the lists the first built
        db_->removeReactor(&counter);
        EXPECT_NE(log.find("draw "), std::string::npos);
        EXPECT_EQ(counter.changes, 0);
        const std::map<OdUInt64, OdBinaryData> after = records();
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [handle, bytes] : before) EXPECT_TRUE(after.at(handle) == bytes) << std::hex << handle;
    }
}

TEST_F(SharedCells, ExplodeGivesOnePlacedCell) {
    const struct {
        OdUInt64 handle;
        OdUInt32 squareColor, lineColor;
        OdGePoint3d corner;  // the square's first vertex, placed
    } cases[] = {
        {0x3001, 5, 9, OdGePoint3d(0, 0, 0)},
        {0x3002, 3, 3, OdGePoint3d(20, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(instance(c.handle)->explodeToElements(parts), eOk);
        ASSERT_EQ(parts.size(), 1u);
        OdDgCellHeader3dPtr cell = OdDgCellHeader3d::cast(parts[0].get());
        ASSERT_TRUE(cell);
        OdDgElementIteratorPtr it = cell->createIterator();
        ASSERT_FALSE(it->isDone());
        OdDgShape3dPtr square = OdDgShape3d::cast(it->currentId().openElement(OdDg::kForRead).get());
        ASSERT_TRUE(square);
        EXPECT_EQ(square->getColorIndex(), c.squareColor);
        EXPECT_TRUE(square->getVertexAt(0).isEqualTo(c.corner));
        it->advance();
        OdDgGraphicsElementPtr line = OdDgGraphicsElement::cast(it->currentId().openElement(OdDg::kForRead).get());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->getColorIndex(), c.lineColor);
    }
    OdRxObjectPtrArray none;
    EXPECT_EQ(instance(0x300A)->explodeToElements(none), eOk);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(SharedCells, ExtentsAndScaling) {
    // BOX spans 0..10 x 0..14 master units; 0x300B doubles it at (0, 60).
    const struct {
        OdUInt64 handle;
        OdGeExtents3d box;
    } cases[] = {
        {0x3001, OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(10, 14, 0))},
        {0x300B, OdGeExtents3d(OdGePoint3d(0, 60, 0), OdGePoint3d(20, 88, 0))},
    };
    for (const auto& c : cases) {
        OdGeExtents3d box;
        ASSERT_EQ(instance(c.handle)->calculateExtents(box), eOk) << std::hex << c.handle;
        EXPECT_TRUE(box.minPoint().isEqualTo(c.box.minPoint(), OdGeTol(1e-6))) << std::hex << c.handle;
        EXPECT_TRUE(box.maxPoint().isEqualTo(c.box.maxPoint(), OdGeTol(1e-6))) << std::hex << c.handle;
    }
    const OdBinaryData definition = dgn::writeElementRecord(open(0x2000).get());
    OdDgSharedCellReferencePtr i = OdDgSharedCellReference::cast(open(0x3002, OdDg::kForWrite).get());
    const OdBinaryData same = dgn::writeElementRecord(i.get());
    // Read, the placement carries the model's unit (a UOR in master units); scaling by 2
    // doubles origin and matrix, as does a scaling transform.
    EXPECT_DOUBLE_EQ(i->getTransformation()[0][0], 1 / kUors);
    ASSERT_EQ(i->instImpl()->scaleBy(1.0), eOk);
    EXPECT_TRUE(dgn::writeElementRecord(i.get()) == same);
    ASSERT_EQ(i->instImpl()->scaleBy(2.0), eOk);
    EXPECT_TRUE(i->getOrigin().isEqualTo(OdGePoint3d(40, 0, 0)));
    EXPECT_DOUBLE_EQ(i->getTransformation()[0][0], 2 / kUors);
    ASSERT_EQ(i->instImpl()->transformBy(OdGeMatrix3d::scaling(2.0)), eOk);
    EXPECT_TRUE(i->getOrigin().isEqualTo(OdGePoint3d(80, 0, 0)));
    EXPECT_DOUBLE_EQ(i->getTransformation()[2][2], 4 / kUors);
    EXPECT_DOUBLE_EQ(i->getTransformation()[0][3], 0.0);
    OdDgElementPtr def = open(0x2000, OdDg::kForWrite);
    ASSERT_EQ(dgn::generalImpl(def.get())->scaleBy(3.0), eOk);
    EXPECT_TRUE(dgn::writeElementRecord(def.get()) == definition);
}

// shared_styles.dgn: 2D definitions whose line of a design line style draws through instances
// of scale 1 and 2, and through OUTER, which holds DASHED scaled by 3; ORDER's lines of priorities
// 5, 1 and 5 and a tag set.
class SharedCellStyles : public SharedCells {
protected:
    void SetUp() override {
        cadkit::FileAccessScope scope({dir_});
        db_ = OdDgDatabase::create();
        db_->setHostAppServices(&gServices);
        db_->readFile(OdString::fromUtf8(dir_ + "/shared_styles.dgn"));
    }

    // For each draw of the element `handle` in the log: the line type scale it is given times the
    // scale of the transforms it is drawn under (what its dashes are multiplied by on the page).
    static std::vector<double> styleScales(const std::string& log, const std::string& handle) {
        std::vector<double> scales, stack{1.0};
        std::istringstream in(log);
        bool waiting = false;
        for (std::string line; std::getline(in, line);) {
            const std::string t = line.substr(line.find_first_not_of(' '));
            if (t.rfind("pushTransform m=(", 0) == 0) {
                double m[16] = {};
                std::istringstream nums(t.substr(17));
                for (double& v : m) {
                    nums >> v;
                    nums.ignore(1);
                }
                double longest = 0;
                for (int c = 0; c < 3; ++c) longest = std::max(longest, std::hypot(m[c], m[4 + c], m[8 + c]));
                stack.push_back(stack.back() * longest);
            } else if (t == "popTransform") {
                stack.pop_back();
            } else if (t.rfind("draw ", 0) == 0) {
                waiting = t.find(" h=" + handle + " ") != std::string::npos;
            } else if (waiting && t.rfind("set lineTypeScale ", 0) == 0) {
                scales.push_back(std::stod(t.substr(18)) * stack.back());
                waiting = false;
            }
        }
        return scales;
    }
};

TEST_F(SharedCellStyles, LineStylesScaleWithTheInstance) {
    const struct {
        OdUInt64 handle;
        const char* line;  // the styled line's handle in the log
        double scale;
    } cases[] = {
        // The model's own line of the style, and DASHED drawn alone: as the style says.
        {0x5105, "5105", 1.0},
        {0x5000, "5001", 1.0},
        // Instances in the model: the definition's UORs go to master units by the placement, the
        // style's lengths by the instance's scale only.
        {0x5101, "5001", 1.0},
        {0x5102, "5001", 2.0},
        // The inner instance of OUTER draws in the outer instance's model: scaled by its 3.
        {0x5103, "5001", 3.0},
        // OUTER drawn alone: its instance lies in no model, so its own scale is undone as well.
        {0x5010, "5001", 1.0},
    };
    for (const auto& c : cases) {
        const std::vector<double> scales = styleScales(drawn(c.handle), c.line);
        ASSERT_EQ(scales.size(), 1u) << std::hex << c.handle;
        EXPECT_NEAR(scales[0], c.scale, 1e-9) << std::hex << c.handle;
    }
    // Nothing of the draw stays on the definition.
    OdDgSharedCellDefinitionPtr dashed = OdDgSharedCellDefinition::cast(open(0x5000).get());
    EXPECT_EQ(dashed->defImpl()->drawScale(), 1.0);
    EXPECT_EQ(dashed->defImpl()->currentModelId(), nullptr);
}

TEST_F(SharedCellStyles, TheModelsExtentsTakeTheInstancesIn) {
    // The model's own line spans (0, 60)-(10, 60); the instances reach down to y 0 and out to x 50
    // (ORDER at (40, 0)): the page a drawing is fitted to holds them all.
    OdDgModelPtr model = OdDgModel::cast(db_->getDefaultModelId().openElement(OdDg::kForRead).get());
    OdGeExtents3d box;
    ASSERT_EQ(model->getGeomExtents(box), eOk);
    EXPECT_TRUE(box.minPoint().isEqualTo(OdGePoint3d(0, 0, 0), OdGeTol(1e-9))) << box.minPoint().y;
    EXPECT_TRUE(box.maxPoint().isEqualTo(OdGePoint3d(50, 60, 0), OdGeTol(1e-9))) << box.maxPoint().x;
    OdGeExtents3d own;
    EXPECT_EQ(instance(0x5102)->getGeomExtents(own), eOk);
    EXPECT_TRUE(own.maxPoint().isEqualTo(OdGePoint3d(20, 20, 0), OdGeTol(1e-9)));
}

TEST_F(SharedCellStyles, A2dDefinitionDrawsInDisplayOrder) {
    const std::string log = drawn(0x5104);
    std::vector<std::string> order;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        for (const char* h : {"5021", "5022", "5023", "5024"})
            if (line.find(std::string(" h=") + h + " ") != std::string::npos && line.find("draw ") != std::string::npos)
                order.push_back(h);
    // Priority 1 first, the two of priority 5 in component order, the tag set after them.
    EXPECT_EQ(order, (std::vector<std::string>{"5022", "5021", "5024", "5023"}));
    const ESharedCellDef& def = *OdDgSharedCellDefinition::cast(open(0x5020).get())->defImpl();
    EXPECT_FALSE(def.drawInElementOrder);
    EXPECT_FALSE(def.displayListStale);
    // A definition already in order draws in component order; so does every 3D one.
    drawn(0x5101);
    EXPECT_TRUE(OdDgSharedCellDefinition::cast(open(0x5000).get())->defImpl()->drawInElementOrder);

    // A component added after a draw joins the lists at the next one.
    OdDgSharedCellDefinitionPtr order2 = OdDgSharedCellDefinition::cast(open(0x5020, OdDg::kForWrite).get());
    OdDgLine2dPtr late = OdDgLine2d::createObject();
    late->setStartPoint({0, 60000});
    late->setEndPoint({100000, 60000});
    late->setPriority(-3);
    order2->add(late.get());
    const OdUInt64 added = OdUInt64(late->elementId().getHandle());
    order2.release();
    const std::string again = drawn(0x5104);
    const size_t first = again.find("draw OdGiDrawable h=");
    ASSERT_NE(first, std::string::npos);
    std::ostringstream want;
    want << "draw OdGiDrawable h=" << std::uppercase << std::hex << added << " ";
    EXPECT_EQ(again.find(want.str()), first) << again;
}

}  // namespace
