// Cell entries of the display list: component priorities from display and level priorities,
// collapse of equal priorities, cells that stay whole (regions, associative regions, B-rep
// names, detailing symbols), nested cells, font flags of texts and tags, the errors, and hostile
// input: priorities beyond 32 bits, cells nested too deep or holding themselves.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/rx_dictionary.h"
#include "cells/tags.h"
#include "cells/display_list.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;
using Items = std::vector<OdDgDisplayArrayItem>;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

OdDgElementPtr newNamed(const char16_t* name) {
    OdRxObjectPtr cls = cadkit::classDictionary()->getAt(OdString(name));
    return OdDgElement::cast(dynamic_cast<const OdRxClass*>(cls.get())->create().get());
}

// A graphics element on a level with a display priority.
template <class E>
E* placed(E* e, OdUInt32 level, OdInt32 priority) {
    e->setLevelEntryId(level);
    e->setPriority(priority);
    return e;
}
OdDgElementPtr line(OdUInt32 level, OdInt32 priority) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setEndPoint(OdGePoint2d(1, 1));
    return placed(l.get(), level, priority);
}
OdDgElementPtr shape(double size, bool hole, OdUInt32 level, OdInt32 priority) {
    OdDgShape2dPtr s = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(size, 0), OdGePoint2d(size, size), OdGePoint2d(0, 0)})
        s->addVertex(p);
    general(s.get()).setPropertiesBit(15, hole);
    return placed(s.get(), level, priority);
}
OdDgElementPtr text(OdUInt32 font, OdUInt32 level, OdInt32 priority) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(OdString(u"A"));
    t->setFontEntryId(font);
    return placed(t.get(), level, priority);
}
// A tag keeps its body as read; its font number sits at bytes 196 to 199.
OdDgElementPtr tag(OdInt32 font, OdUInt32 level, OdInt32 priority) {
    OdDgElementPtr t = newNamed(u"OdDgTagElement");
    dynamic_cast<EAttribute*>(t->impl())->fontId = font;
    if (!general(t.get()).header().hasDisplayData()) general(t.get()).header().createDisplayData();
    return placed(static_cast<OdDgGraphicsElement*>(t.get()), level, priority);
}

struct Design : dgn::testing::MemoryDesign {
    Design() : MemoryDesign(false) {}
    // A cell in the model holding the components; their ids in `ids`.
    OdDgElementPtr cell(const std::vector<OdDgElementPtr>& components, std::vector<OdDgElementId>* ids = nullptr,
                        OdDgElementPtr cell = OdDgCellHeader2d::createObject()) {
        model->addElement(cell.get());
        for (const OdDgElementPtr& c : components) {
            const OdDgElementId id = static_cast<ECell*>(cell->impl())->addComponent(c.get());
            if (ids) ids->push_back(id);
        }
        return cell;
    }
};

const dgn::LevelPriorityMap kLevels = {{10, 1}, {20, 2}, {30, -3}};
const dgn::FontFlagMap kFonts = {{3, 1}, {4, 0}, {9, 1}};

Items expand(const OdDgElementPtr& cell, OdInt32 priority = 42, OdUInt8 fontFlag = 0,
             const dgn::LevelPriorityMap& levels = kLevels) {
    OdDgDisplayArrayItem item(cell->elementId(), priority);
    item.fontFlag = fontFlag;
    Items out;
    dgn::expandCellDisplayItem(item, out, levels, kFonts);
    return out;
}

struct Want {
    int component;  // -1: the cell itself
    OdInt32 priority;
    OdUInt8 fontFlag;
};

void expectItems(const Items& got, const OdDgElementPtr& cell, const std::vector<OdDgElementId>& ids,
                 const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const OdDgElementId id = want[i].component < 0 ? cell->elementId() : ids.at(want[i].component);
        EXPECT_EQ(got[i].elementId, id) << i;
        EXPECT_EQ(got[i].priority, want[i].priority) << i;
        EXPECT_EQ(got[i].fontFlag, want[i].fontFlag) << i;
    }
}

TEST(CellDisplayList, ComponentPrioritiesAndCollapse) {
    struct Case {
        const char* name;
        std::function<std::vector<OdDgElementPtr>()> components;
        std::vector<Want> want;
    } cases[] = {
        // Levels of priority 1 and 2, display priorities 3 and 7: 103 and 207.
        {"two levels",
         [] {
             return std::vector<OdDgElementPtr>{line(10, 3), line(20, 7)};
         },
         {{0, 103, 0}, {1, 207, 0}}},
        // A level missing from the map counts 0; a negative level priority lowers the item.
        {"missing and negative levels",
         [] {
             return std::vector<OdDgElementPtr>{line(99, 5), line(30, 5)};
         },
         {{0, 5, 0}, {1, -295, 0}}},
        // Equal priorities (by any mix of display and level priority): the cell's own item.
        {"equal",
         [] {
             return std::vector<OdDgElementPtr>{line(10, 5), line(10, 5), line(20, -95)};
         },
         {{-1, 105, 0}}},
        // Components that are no graphics elements are passed over.
        {"store component",
         [] {
             return std::vector<OdDgElementPtr>{OdDgDgnStoreComponent::createObject(), line(10, 3), line(20, 7)};
         },
         {{1, 103, 0}, {2, 207, 0}}},
        // A cell without components: its item unchanged.
        {"empty", [] { return std::vector<OdDgElementPtr>{}; }, {{-1, 42, 0}}},
        // A region (a solid and a hole) stays whole with its first component's display priority.
        {"region",
         [] {
             return std::vector<OdDgElementPtr>{shape(10, false, 10, 4), shape(2, true, 20, 9)};
         },
         {{-1, 4, 0}}},
        // Texts and tags of a flagged font are flagged; a known unflagged font and an unknown one
        // are not.
        {"fonts",
         [] {
             return std::vector<OdDgElementPtr>{text(3, 10, 1), text(4, 10, 2), tag(9, 10, 3), tag(5, 10, 4),
                                                text(200, 10, 5)};
         },
         {{0, 101, 1}, {1, 102, 0}, {2, 103, 1}, {3, 104, 0}, {4, 105, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d;
        std::vector<OdDgElementId> ids;
        const OdDgElementPtr cell = d.cell(c.components(), &ids);
        expectItems(expand(cell), cell, ids, c.want);
    }
    // The cell item's font flag goes to every component's item.
    Design d;
    std::vector<OdDgElementId> ids;
    const OdDgElementPtr cell = d.cell({line(10, 1), text(4, 10, 2)}, &ids);
    expectItems(expand(cell, 42, 1), cell, ids, {{0, 101, 1}, {1, 102, 1}});
}

TEST(CellDisplayList, WholeCells) {
    // Cells that stay one item whatever their components' priorities: the item takes the first
    // graphics component's display priority (no level share).
    struct Case {
        const char* name;
        std::function<OdDgElementPtr()> cell;
    } cases[] = {
        {"associative region",
         [] {
             OdDgElementPtr c = OdDgCellHeader2d::createObject();
             const OdUInt8 pattern[8] = {};
             static_cast<ECell*>(c->impl())->addLinkageBytes(32040, pattern, sizeof pattern);
             static_cast<OdDgCellHeader2d*>(c.get())->setName(OdString(u"Associative Region"));
             return c;
         }},
        {"detailing symbol", [] { return newNamed(u"OdDgTitleText2d"); }},
        {"smart solid",
         [] {
             OdDgCellHeader3dPtr c = OdDgCellHeader3d::createObject();
             c->setName(OdString(u"SMSLD"));
             return OdDgElementPtr(c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d;
        std::vector<OdDgElementId> ids;
        const OdDgElementPtr cell = d.cell({line(10, 6), line(20, 1)}, &ids, c.cell());
        expectItems(expand(cell), cell, ids, {{-1, 6, 0}});
    }
    // The same components in a plain 3D cell do split.
    Design d;
    std::vector<OdDgElementId> ids;
    const OdDgElementPtr cell = d.cell({line(10, 6), line(20, 1)}, &ids, OdDgCellHeader3d::createObject());
    expectItems(expand(cell), cell, ids, {{0, 106, 0}, {1, 201, 0}});
}

TEST(CellDisplayList, NestedCells) {
    // A nested cell of equal priorities gives one item (its own, with that priority) among its
    // parent's; one of differing priorities gives its components in walk order.
    for (const bool equal : {true, false}) {
        SCOPED_TRACE(equal ? "equal" : "differing");
        Design d;
        std::vector<OdDgElementId> ids;
        const OdDgElementPtr cell = d.cell({line(10, 1)}, &ids);
        OdDgCellHeader2dPtr inner = OdDgCellHeader2d::createObject();
        inner->setLevelEntryId(20);
        const OdDgElementId innerId = static_cast<ECell*>(cell->impl())->addComponent(inner.get());
        ids.push_back(innerId);
        OdDgElementPtr open = innerId.openElement(OdDg::kForWrite);
        auto* innerCell = static_cast<ECell*>(open->impl());
        ids.push_back(innerCell->addComponent(line(10, 5).get()));
        ids.push_back(innerCell->addComponent(line(equal ? 10 : 20, 5).get()));
        ids.push_back(static_cast<ECell*>(cell->impl())->addComponent(line(10, 2).get()));
        if (equal)
            expectItems(expand(cell), cell, ids, {{0, 101, 0}, {1, 105, 0}, {4, 102, 0}});
        else
            expectItems(expand(cell), cell, ids, {{0, 101, 0}, {2, 105, 0}, {3, 205, 0}, {4, 102, 0}});
    }
}

TEST(CellDisplayList, ErrorsAndOddItems) {
    Design d;
    // An item without an element is passed on as it is.
    OdDgDisplayArrayItem none;
    none.priority = 17;
    Items out;
    dgn::expandCellDisplayItem(none, out, kLevels, kFonts);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].priority, 17);
    // A line is no cell; a 2D cell claiming 3D is no 3D cell header; a level record is no
    // graphics element.
    OdDgElementPtr l = line(10, 1);
    d.model->addElement(l.get());
    const OdDgElementPtr claiming = d.cell({line(10, 1), line(20, 2)});
    general(claiming.get()).set3d(true);
    const OdDgElementId levelId = d.db->getLevelTable(OdDg::kForRead)->getAt(OdString(u"Default"));
    ASSERT_TRUE(levelId.isNotNull());
    for (const OdDgElementId& id : {l->elementId(), claiming->elementId(), levelId}) {
        Items items;
        EXPECT_EQ(errorCode([&] { dgn::expandCellDisplayItem(OdDgDisplayArrayItem(id, 0), items, kLevels, kFonts); }),
                  eNotThatKindOfClass);
    }
}

int displayListWarnings() {
    int n = 0;
    for (const OdString& w : kEnv->host().warnings()) n += w.find(OdString(u"display list")) >= 0;
    return n;
}

// The resident component list of a cell, for building what the public operations refuse.
struct ComponentsOf : ECell {
    static dgn::ElementIdList& of(ECell& cell) { return cell.*(&ComponentsOf::resident_); }
};

TEST(CellDisplayListHostile, PrioritiesNestingAndSelfHolding) {
    {
        // A level priority whose hundredfold leaves 32 bits: held at the ends, not wrapped.
        Design d;
        std::vector<OdDgElementId> ids;
        const OdDgElementPtr cell = d.cell({line(1, 10000000), line(2, -10000000), line(3, 0)}, &ids);
        const dgn::LevelPriorityMap huge = {{1, INT_MAX}, {2, INT_MIN}};
        expectItems(expand(cell, 0, 0, huge), cell, ids, {{0, INT_MAX, 0}, {1, INT_MIN, 0}, {2, 0, 0}});
    }
    // Chains of cells with two lines of different priority at the bottom: 64 cells deep the
    // lines come through, 65 deep the deepest cell is left out (one warning) and the chain
    // stands as one item.
    for (const int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        Design d;
        const OdDgElementPtr top = d.cell({});
        OdDgElementPtr at = top;
        for (int i = 1; i < depth; ++i) {
            const OdDgElementId id =
                static_cast<ECell*>(at->impl())->addComponent(OdDgCellHeader2d::createObject().get());
            at = id.openElement(OdDg::kForWrite);
        }
        std::vector<OdDgElementId> lines;
        for (const OdInt32 p : {1, 2})
            lines.push_back(static_cast<ECell*>(at->impl())->addComponent(line(10, p).get()));
        kEnv->host().clearWarnings();
        const Items items = expand(top);
        // (The region test, which walks the chain too, warns of its own.)
        EXPECT_EQ(displayListWarnings(), depth == 64 ? 0 : 1);
        if (depth == 64)
            expectItems(items, top, lines, {{0, 101, 0}, {1, 102, 0}});
        else
            ASSERT_EQ(items.size(), 1u);
    }
    // A cell that holds itself: the repeat adds nothing (one warning), the rest is expanded.
    Design d;
    std::vector<OdDgElementId> ids;
    const OdDgElementPtr cell = d.cell({line(10, 1), line(20, 1)}, &ids);
    ComponentsOf::of(*static_cast<ECell*>(cell->impl())).append(static_cast<OdDbStub*>(cell->elementId()));
    kEnv->host().clearWarnings();
    expectItems(expand(cell), cell, ids, {{0, 101, 0}, {1, 201, 0}});
    EXPECT_EQ(displayListWarnings(), 1);
}

}  // namespace
