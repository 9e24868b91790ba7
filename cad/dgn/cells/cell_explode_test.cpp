// The explode of cells into copies of their components: by-cell colour through the colour table,
// by-cell line style and weight from the cell, OLE cells left whole, the error of a cell whose
// colour names none, and deep copies.

#include <gtest/gtest.h>

#include <vector>

#include "cells/cell_classes.h"
#include "database/database.h"
#include "elements/element_general.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "tables/color_table.h"
#include "testing/dgn_test_host.h"

namespace {

// Namespace-scope initialisation runs before main starts the tests, so the environment is
// registered in time for its set-up. gtest owns the object; kEnv just gives the call somewhere to
// stand and nothing in these tests reads it.
[[maybe_unused]] auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

// The by-cell marker differs from property to property: 0xFFFFFFFE for colour, 0x7FFFFFFE for line
// style and, in the rows below, -2 for weight.
constexpr OdUInt32 kByCell = 0xFFFFFFFEu, kByLevel = 0xFFFFFFFFu;
constexpr OdInt32 kStyleByCell = 0x7FFFFFFE;

struct Design : dgn::testing::MemoryDesign {
    Design() : MemoryDesign(false) {
        // Entries 1 and 5 hold the same colour, found nowhere else.
        OdDgColorTablePtr table = db->getColorTable(OdDg::kForWrite);
        OdArray<OdUInt32> palette;
        // The ramp is grey, with three equal bytes per entry, and repeats after 200: entry 200
        // equals entry 0. The colour set next has three different bytes, so no ramp entry can
        // match it and entry 1 is the first that does.
        for (OdUInt32 i = 0; i < 256; ++i) palette.push_back(0x010101u * (i % 200));
        palette[1] = palette[5] = 0x00A0B0C0u;
        table->setPalette(palette);
    }
    // The cell joins the model before it is filled, so it is database resident and the explode can
    // reach the colour table set up above.
    OdDgCellHeader2dPtr cell() {
        OdDgCellHeader2dPtr c = OdDgCellHeader2d::createObject();
        model->addElement(c.get());
        return c;
    }
};

OdDgLine2dPtr line(OdUInt32 color, OdInt32 style, OdInt32 weight, double x = 0) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint({x, 0});
    l->setEndPoint({x + 1, 1});
    l->setColorIndex(color);
    l->setLineStyleEntryId(style);
    l->setLineWeight(weight);
    return l;
}

struct Symbology {
    OdUInt32 color;
    OdInt32 style, weight;
};
// Expects a graphics element: the cast result is used without a check, so any other object would
// crash the test instead of failing it.
Symbology of(const OdRxObject* o) {
    const auto* g = dynamic_cast<const OdDgGraphicsElement*>(o);
    return {g->getColorIndex(), g->getLineStyleEntryId(), g->getLineWeight()};
}

// By-cell values take the cell's (the colour as the palette's first index of the cell's colour);
// other values stay.
TEST(CellExplode, ByCellValuesResolved) {
    // The cell has colour 5, style 4 and weight 6. Colour 5 resolves to its palette value, whose
    // first holder is entry 1, so the by-cell rows expect 1 and not 5.
    struct Case {
        const char* name;
        Symbology component, expected;
    } cases[] = {
        {"all by cell", {kByCell, kStyleByCell, -2}, {1, 4, 6}},
        {"own values", {3, 2, 9}, {3, 2, 9}},
        {"by level stays", {kByLevel, 0x7FFFFFFF, -1}, {kByLevel, 0x7FFFFFFF, -1}},
        {"colour by cell only", {kByCell, 2, 9}, {1, 2, 9}},
    };
    Design d;
    OdDgCellHeader2dPtr cell = d.cell();
    cell->setColorIndex(5);
    cell->setLineStyleEntryId(4);
    cell->setLineWeight(6);
    // Component i starts at x = i, so the start point compared below shows that the parts come out
    // in list order and belong to the right case.
    double x = 0;
    for (const Case& c : cases)
        cell->addComponent(line(c.component.color, c.component.style, c.component.weight, x++).get());
    // Both entry points run on the same cell, which is not rebuilt between them, and must give the
    // same parts.
    for (const bool throughElement : {false, true}) {
        SCOPED_TRACE(throughElement);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(throughElement ? cell->explodeToElements(parts) : cell->explodeGeometry(parts), eOk);
        ASSERT_EQ(parts.size(), static_cast<int>(std::size(cases)));
        for (int i = 0; i < parts.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const Symbology got = of(parts[i].get());
            EXPECT_EQ(got.color, c.expected.color);
            EXPECT_EQ(got.style, c.expected.style);
            EXPECT_EQ(got.weight, c.expected.weight);
            const auto* part = OdDgElement::cast(parts[i].get()).get();
            EXPECT_FALSE(part->isDatabaseResident());
            EXPECT_EQ(OdDgLine2d::cast(parts[i].get())->getStartPoint(), OdGePoint2d(i, 0));
        }
    }
    // The components themselves keep their values.
    OdDgElementIteratorPtr it = cell->createIterator();
    // The first component is the row with everything by cell. It would read 1 here if the explode
    // had resolved the colour in the component instead of in its copy.
    EXPECT_EQ(of(it->currentId().openElement().get()).color, kByCell);
}

// A cell with an OLE object stays whole; a by-cell colour under a cell whose colour names none is
// kit error 4; nothing is appended either way.
TEST(CellExplode, OleAndUnresolvedColours) {
    struct Case {
        const char* name;
        bool ole, resident;
        OdUInt32 cellColor, componentColor;
        int code;
    } cases[] = {
        {"OLE", true, true, 5, 3, eCannotExplodeEntity},
        {"by-level cell, by-cell component", false, true, kByLevel, kByCell, eNotApplicable},
        {"by-cell cell, by-cell component", false, true, kByCell, kByCell, eNotApplicable},
        {"extended colour missing", false, true, 0x0500, kByCell, eNotApplicable},
        {"no database", false, false, 5, kByCell, eNotApplicable},
        {"by-level cell, own colours", false, true, kByLevel, 3, eOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d;
        // A cell outside a database has no colour table to look in, so even colour 5 cannot be
        // resolved for it.
        OdDgCellHeader2dPtr cell = c.resident ? d.cell() : OdDgCellHeader2d::createObject();
        cell->setColorIndex(c.cellColor);
        // This component has its own colour and could be exploded. The one that fails comes
        // second, so the size check below also proves that the first part is not left behind in
        // the output.
        cell->addComponent(line(3, 0, 0).get());
        cell->addComponent(line(c.componentColor, 0, 0).get());
        if (c.ole) {
            const OdUInt8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            static_cast<CDGElementGeneral*>(cell->impl())->addLinkageData(0xB01E, bytes, sizeof bytes);
        }
        OdRxObjectPtrArray parts;
        // The array starts with one foreign element: a failure must leave exactly that one, and a
        // success gives 1 + 2 = 3.
        parts.append(OdRxObjectPtr(OdDgLine2d::createObject().get()));
        OdResult rc = eOk;
        const int thrown = errorCode([&] { rc = cell->explodeGeometry(parts); });
        // The failure may arrive as a thrown error or as a returned result; the thrown code wins
        // when there is one, and both are compared as numbers.
        EXPECT_EQ(thrown ? thrown : int(rc), c.code);
        EXPECT_EQ(parts.size(), c.code == eOk ? 3 : 1);
    }
}

// A copy of a cell holds copies of its components, nested cells with theirs.
TEST(CellExplode, DeepCopies) {
    Design d;
    OdDgCellHeader2dPtr top = d.cell();
    OdDgCellHeader2dPtr inner = OdDgCellHeader2d::createObject();
    top->addComponent(inner.get());
    top->addComponent(line(3, 0, 0, 7).get());
    // The inner cell is filled after it has joined the outer one, so the copy has to reach
    // components added through a handle kept from before.
    inner->addComponent(line(4, 0, 0, 1).get());
    inner->addComponent(line(5, 0, 0, 2).get());
    inner->setName(OdString(u"Inner"));

    const OdDgCellHeader2dPtr copy = OdDgCellHeader2d::cast(top->clone().get());
    ASSERT_FALSE(copy.isNull());
    EXPECT_FALSE(copy->isDatabaseResident());
    std::vector<OdDgElementPtr> parts;
    for (OdDgElementIteratorPtr it = copy->createIterator(); !it->isDone(); it->advance())
        parts.push_back(it->currentId().openElement());
    ASSERT_EQ(parts.size(), 2u);
    const OdDgCellHeader2dPtr innerCopy = OdDgCellHeader2d::cast(parts[0].get());
    ASSERT_FALSE(innerCopy.isNull());
    EXPECT_NE(innerCopy.get(), inner.get());
    EXPECT_EQ(innerCopy->getName(), OdString(u"Inner"));
    std::vector<OdUInt32> colors;
    for (OdDgElementIteratorPtr it = innerCopy->createIterator(); !it->isDone(); it->advance())
        colors.push_back(OdDgGraphicsElement::cast(it->currentId().openElement().get())->getColorIndex());
    EXPECT_EQ(colors, (std::vector<OdUInt32>{4, 5}));
    // The x of 7 belongs to the outer line alone; the inner ones start at 1 and 2.
    EXPECT_EQ(OdDgLine2d::cast(parts[1].get())->getStartPoint(), OdGePoint2d(7, 0));
    // The explode copies nested cells whole.
    OdRxObjectPtrArray exploded;
    ASSERT_EQ(top->explodeGeometry(exploded), eOk);
    ASSERT_EQ(exploded.size(), 2);
    // Still not being done after one step means that the exploded nested cell carries at least two
    // components of its own.
    OdDgElementIteratorPtr it = OdDgCellHeader2d::cast(exploded[0].get())->createIterator();
    ASSERT_FALSE(it->isDone());
    it->advance();
    EXPECT_FALSE(it->isDone());
}

}  // namespace
