// The explode of B-rep cells: a cell with a body explodes for hide and shade (regeneration type
// 3), so the body hands over what it draws then; other cells explode as elements do.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cells/brep.h"
#include "cells/brep_test_modeler.h"
#include "cells/cell_classes.h"
#include "cells/cells.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using namespace brep_testing;

OdStaticRxObject<OdDgHostAppServices> gServices;

OdDgElementPtr line3d(OdGePoint3d a, OdGePoint3d b) {
    OdDgLine3dPtr l = OdDgLine3d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    return l;
}

OdDgCellHeader3dPtr cellWith(const char16_t* name, const std::string& body) {
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    cell->addComponent(line3d({0, 0, 0}, {1, 1, 1}).get());
    if (!body.empty()) {
        OdBinaryData bytes;
        bytes.resize(static_cast<int>(body.size()), 0);
        std::copy(body.begin(), body.end(), bytes.asArrayPtr());
        EXPECT_EQ(OdDgBRepEntityPE::instance()->setBody(cell.get(), bytes), eOk);
    }
    if (name) cell->setName(OdString(name));
    return cell;
}

bool called(const std::string& what) {
    return std::find(fakeCalls().begin(), fakeCalls().end(), what) != fakeCalls().end();
}

}  // namespace

TEST(ExplodeBRep, BodyCellsExplodeForHideAndShade) {
    TestModeler modeler(kEnv->host());
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    model->setThreeDimensional(true);

    // A smart solid: its body is drawn for hide and shade and its square comes out.
    OdDgCellHeader3dPtr solid = cellWith(nullptr, "TB13");
    model->addElement(solid.get());
    OdRxObjectPtrArray parts;
    fakeCalls().clear();
    ASSERT_EQ(solid->explodeThroughDrawing(parts), eOk);
    EXPECT_TRUE(called("body 0: draw 3"));
    EXPECT_FALSE(called("body 0: draw 5"));
    ASSERT_EQ(parts.length(), 1);
    EXPECT_TRUE(OdDgLineString3d::queryPtr(parts[0].get()) != nullptr);

    // A plain cell explodes as elements do: its line, no body asked.
    OdDgCellHeader3dPtr plain = cellWith(u"Cell", "");
    model->addElement(plain.get());
    parts.clear();
    fakeCalls().clear();
    ASSERT_EQ(plain->explodeThroughDrawing(parts), eOk);
    EXPECT_TRUE(fakeCalls().empty());
    ASSERT_EQ(parts.length(), 1);
    EXPECT_TRUE(OdDgLine3d::queryPtr(parts[0].get()) != nullptr);
}
