// Cells filled from the graphics of a model: the placement against numpy's product of the fill's
// factors in 2D and 3D; shared cell instances of the generated shared_cells.dgn becoming nested
// cells with the instances' symbology on the copies; the source database byte for byte as it was
// after a fill and after one that throws midway; hostile sources (a definition that holds an
// instance of itself, a chain of 100, a name naming nothing, 10^5 elements): bounded and warned.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/db_overrules.h"
#include "cadkit/gi_recorder.h"
#include "cells/cell_classes.h"
#include "cells/cells_from_model.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "draw/context.h"
#include "drawing/explode.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "references/reference_classes.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "testing/run_tool.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;
using dgn::testing::errorCode;

std::vector<OdDgElementPtr> componentsOf(const OdDgElement* cell) {
    OdDgElementIteratorPtr it;
    if (const auto* c2 = OdDgCellHeader2d::queryPtr(cell).get()) it = c2->createIterator();
    if (const auto* c3 = OdDgCellHeader3d::queryPtr(cell).get()) it = c3->createIterator();
    if (const auto* def = OdDgSharedCellDefinition::queryPtr(cell).get()) it = def->createIterator();
    std::vector<OdDgElementPtr> out;
    for (; it && !it->isDone(); it->advance()) out.push_back(it->currentId().openElement(OdDg::kForRead));
    return out;
}

OdString nameOf(const OdDgElement* cell) {
    if (const auto* c2 = OdDgCellHeader2d::queryPtr(cell).get()) return c2->getName();
    if (const auto* c3 = OdDgCellHeader3d::queryPtr(cell).get()) return c3->getName();
    return OdString(u"(no cell)");
}

// Every record the database holds, through the file filer, by handle: the models' graphic and
// control elements, the shared cell definitions and, to any depth, the components of them all.
std::map<OdUInt64, OdBinaryData> allRecords(OdDgDatabase* db) {
    std::map<OdUInt64, OdBinaryData> out;
    std::vector<OdDgElementId> todo;
    OdDgModelTablePtr models = db->getModelTable(OdDg::kForRead);
    for (OdDgElementIteratorPtr m = models->createIterator(); !m->isDone(); m->advance()) {
        OdDgModelPtr model = OdDgModel::cast(m->currentId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance())
            todo.push_back(it->currentId());
    }
    for (const OdDgElementId& def : dgn::shcells::definitionIds(db)) todo.push_back(def);
    while (!todo.empty()) {
        const OdDgElementId id = todo.back();
        todo.pop_back();
        OdDgElementPtr e = id.openElement(OdDg::kForRead);
        if (!e || out.count(OdUInt64(id.getHandle()))) continue;
        out[OdUInt64(id.getHandle())] = dgn::writeElementRecord(e.get(), OdDgFiler::kFileFiler);
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(e->impl()))
            for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone();
                 it->advance(true, true))
                todo.push_back(it->currentId());
    }
    return out;
}

// Counts what the database hears of elements opened for change.
class ChangeCounter : public OdStaticRxObject<OdDgDatabaseReactor> {
public:
    void elementModified(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    int changes = 0;
};

enum class Road { k2d, k3d, kModelContents, kDefinition };
const char* nameOf(Road r) {
    return r == Road::k2d              ? "2D fill"
           : r == Road::k3d            ? "3D fill"
           : r == Road::kModelContents ? "3D model contents"
                                       : "definition fill";
}

// A cell of the road's dimension in the target's model, open for write.
OdDgGraphicsElementPtr targetCell(dgn::testing::MemoryDesign& target, Road road) {
    if (road == Road::kDefinition) {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"FILLED"));
        target.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        return OdDgGraphicsElementPtr(def.get());
    }
    OdDgGraphicsElementPtr cell = road == Road::k2d ? OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject())
                                                    : OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject());
    target.model->addElement(cell.get());
    return cell;
}

bool fill(OdDgElement* cell, const OdDgModel* model, Road road) {
    switch (road) {
        case Road::k2d: return OdDgCellHeader2d::cast(cell)->fillFromModel(model);
        case Road::k3d: return OdDgCellHeader3d::cast(cell)->fillFromModel(model);
        case Road::kDefinition: return OdDgSharedCellDefinition::cast(cell)->fillFromModel(model);
        default: return OdDgCellHeader3d::cast(cell)->addModelContents(model);
    }
}

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// numpy's product of the factors: T(origin) F S(b) S(n) T(-go), sixteen numbers row by row.
std::vector<double> numpyPlacement(const OdGePoint3d& origin, const OdGeMatrix3d& f, double b, double n,
                                   const OdGePoint3d& go) {
    std::ostringstream py;
    py << "import numpy as np\n"
       << "def T(x,y,z):\n m=np.eye(4); m[:3,3]=[x,y,z]; return m\n"
       << "def S(k):\n return np.diag([k,k,k,1.0])\n"
       << "F=np.array([";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) py << num(f[r][c]) << ",";
    py << "]).reshape(4,4)\n"
       << "A=T(" << num(origin.x) << "," << num(origin.y) << "," << num(origin.z) << ")@F@S(" << num(b) << ")@S("
       << num(n) << ")@T(" << num(-go.x) << "," << num(-go.y) << "," << num(-go.z) << ")\n"
       << "print(' '.join(repr(float(v)) for v in A.flatten()))\n";
    const std::string out = dgn::testing::runTool("/usr/bin/python3 - <<'PY'\n" + py.str() + "PY\n");
    std::istringstream in(out);
    std::vector<double> a(16);
    for (double& v : a) in >> v;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    return a;
}

OdGePoint3d apply(const std::vector<double>& a, const OdGePoint3d& p) {
    return {a[0] * p.x + a[1] * p.y + a[2] * p.z + a[3], a[4] * p.x + a[5] * p.y + a[6] * p.z + a[7],
            a[8] * p.x + a[9] * p.y + a[10] * p.z + a[11]};
}

void expectNear(const OdGePoint3d& got, const OdGePoint3d& want) {
    const double tol = 1e-12 * std::max({1.0, std::fabs(want.x), std::fabs(want.y), std::fabs(want.z)});
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// A library model of other units (10 UORs a working unit against the target's 1000) and a global
// origin away from zero fills a turned, scaled cell: the copy's points are numpy's product of the
// factors applied to the source's points, within 1e-12. A definition, in no model, has no
// destination factor (1) and no placement of its own.
TEST(CellsFromModel, PlacementIsTheProductOfTheFactors) {
    for (const Road road : {Road::k2d, Road::k3d, Road::kModelContents, Road::kDefinition}) {
        SCOPED_TRACE(nameOf(road));
        const bool threeD = road != Road::k2d;
        dgn::testing::MemoryDesign library(true), target(threeD);
        for (OdDgModel* m : {library.model.get(), target.model.get()})
            ASSERT_EQ(m->setWorkingUnitLevel(dgn::kMasterUnits), eOk);
        ASSERT_EQ(library.model->setStorageUnit(library.model->getStorageUnit(), 10.0), eOk);
        ASSERT_EQ(target.model->setStorageUnit(target.model->getStorageUnit(), 1000.0), eOk);
        library.model->setOriginPoint({3, -2, 1.5});
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint({7, 11, 2});
        line->setEndPoint({-4, 5, 9});
        library.model->addElement(line.get());

        OdDgGraphicsElementPtr cell = targetCell(target, road);
        OdGeMatrix3d f;
        if (road == Road::kDefinition) {
        } else if (threeD) {
            OdGeMatrix3d m = OdGeMatrix3d::rotation(0.4, OdGeVector3d(1, 2, 3).normal()) * OdGeMatrix3d::scaling(2.5);
            ASSERT_EQ(OdDgCellHeader3d::cast(cell)->setTransformation(m), eOk);
            OdDgCellHeader3d::cast(cell)->setOrigin({100, 200, 300});
            f = OdDgCellHeader3d::cast(cell)->getTransformation();
        } else {
            OdGeMatrix2d m;
            m.entry[0][0] = 1.5 * std::cos(0.7);
            m.entry[0][1] = -2 * std::sin(0.7);
            m.entry[1][0] = 1.5 * std::sin(0.7);
            m.entry[1][1] = 2 * std::cos(0.7);
            ASSERT_EQ(OdDgCellHeader2d::cast(cell)->setTransformation(m), eOk);
            OdDgCellHeader2d::cast(cell)->setOrigin({100, 200});
            const OdGeMatrix2d got = OdDgCellHeader2d::cast(cell)->getTransformation();
            f[0][0] = got.entry[0][0];
            f[0][1] = got.entry[0][1];
            f[1][0] = got.entry[1][0];
            f[1][1] = got.entry[1][1];
            f[2][2] =
                std::max(std::hypot(got.entry[0][0], got.entry[1][0]), std::hypot(got.entry[0][1], got.entry[1][1]));
        }
        const double n = library.model->convertUorsToWorkingUnits(1.0);
        const double b = road == Road::kDefinition ? 1.0 : target.model->convertWorkingUnitsToUors(1.0);
        ASSERT_NE(n * b, 1.0);
        const OdGePoint3d origin = road == Road::kDefinition ? OdGePoint3d()
                                   : threeD                  ? OdDgCellHeader3d::cast(cell)->getOrigin()
                                                             : OdGePoint3d(100, 200, 0);
        const std::vector<double> a = numpyPlacement(origin, f, b, n, library.model->getOriginPoint());

        ASSERT_TRUE(fill(cell.get(), library.model.get(), road));
        const std::vector<OdDgElementPtr> parts = componentsOf(cell.get());
        ASSERT_EQ(parts.size(), 1u);
        const OdGePoint3d want0 = apply(a, {7, 11, 2}), want1 = apply(a, {-4, 5, 9});
        if (threeD) {
            const auto* copy = OdDgLine3d::cast(parts[0].get()).get();
            ASSERT_TRUE(copy);
            expectNear(copy->getStartPoint(), want0);
            expectNear(copy->getEndPoint(), want1);
        } else {
            const auto* copy = OdDgLine2d::cast(parts[0].get()).get();
            ASSERT_TRUE(copy);
            expectNear(OdGePoint3d(copy->getStartPoint().x, copy->getStartPoint().y, 0), {want0.x, want0.y, 0});
            expectNear(OdGePoint3d(copy->getEndPoint().x, copy->getEndPoint().y, 0), {want1.x, want1.y, 0});
        }
        // The source line is where it was.
        EXPECT_EQ(line->getStartPoint(), OdGePoint3d(7, 11, 2));
    }
}

class CellsFromLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(*kEnv);
        ASSERT_FALSE(dir_.empty());
    }
    void SetUp() override {
        library_ = dgn::testing::readGeneratedDesign(dir_, "shared_cells.dgn", gServices);
        ASSERT_TRUE(library_);
        model_ = OdDgModel::cast(library_->getDefaultModelId().openElement(OdDg::kForRead).get());
    }
    OdDgDatabasePtr library_;
    OdDgModelPtr model_;
    static inline std::string dir_;
};

// Each instance of the library's model becomes a nested cell named after its definition, holding
// copies with the instance's symbology where it forces it or they take it by cell; the SELF
// definition's instance of itself and the chain past 64 levels are left out with a warning; an
// instance whose definition is not found adds nothing, with a warning. Nothing of the library is
// opened for change, and every record of it is as it was.
TEST_F(CellsFromLibrary, InstancesBecomeNestedCells) {
    for (const Road road : {Road::k2d, Road::k3d, Road::kModelContents}) {
        SCOPED_TRACE(nameOf(road));
        SetUp();
        const auto before = allRecords(library_.get());
        ChangeCounter counter;
        library_->addReactor(&counter);
        dgn::testing::MemoryDesign target(road != Road::k2d);
        OdDgGraphicsElementPtr cell = targetCell(target, road);
        kEnv->host().clearWarnings();
        ASSERT_TRUE(fill(cell.get(), model_.get(), road));
        library_->removeReactor(&counter);
        EXPECT_EQ(counter.changes, 0);
        EXPECT_EQ(allRecords(library_.get()), before);

        std::vector<std::string> names;
        std::vector<OdDgElementPtr> parts = componentsOf(cell.get());
        for (const OdDgElementPtr& p : parts) names.push_back(nameOf(p.get()).toUtf8());
        // MISSING adds nothing; the others are BOX x 9 (one of them "box"), NEST, SELF, C0.
        ASSERT_EQ(names, (std::vector<std::string>{"BOX", "BOX", "BOX", "BOX", "BOX", "NEST", "BOX", "SELF", "C0",
                                                   "BOX", "BOX"}));
        // 0x3002 forces colour 3 onto each copy; 0x3001's by-cell square takes its colour 5, its
        // line of colour 9 keeps it.
        std::vector<OdUInt32> plain, colored;
        for (const OdDgElementPtr& c : componentsOf(parts[0].get()))
            plain.push_back(OdDgGraphicsElement::cast(c.get())->getColorIndex());
        for (const OdDgElementPtr& c : componentsOf(parts[1].get()))
            colored.push_back(OdDgGraphicsElement::cast(c.get())->getColorIndex());
        EXPECT_EQ(plain, (std::vector<OdUInt32>{5, 9, 5}));
        EXPECT_EQ(colored, (std::vector<OdUInt32>{3, 3, 3}));
        // NEST (colour 40, forced) holds BOX as a nested cell of its own, in 40 throughout.
        const std::vector<OdDgElementPtr> nest = componentsOf(parts[5].get());
        ASSERT_EQ(nest.size(), 2u);
        EXPECT_EQ(nameOf(nest[0].get()), OdString(u"BOX"));
        for (const OdDgElementPtr& c : componentsOf(nest[0].get()))
            EXPECT_EQ(OdDgGraphicsElement::cast(c.get())->getColorIndex(), 40u);
        // SELF keeps its line, not itself.
        EXPECT_EQ(componentsOf(parts[7].get()).size(), 1u);
        // The chain stops at 64 nested cells.
        int depth = 0;
        for (OdDgElementPtr c = parts[8]; c; ++depth) {
            OdDgElementPtr next;
            for (const OdDgElementPtr& k : componentsOf(c.get()))
                if (OdDgCellHeader2d::queryPtr(k.get()) || OdDgCellHeader3d::queryPtr(k.get())) next = k;
            c = next;
        }
        EXPECT_EQ(depth, 64);
        int warned = 0, unnamed = 0;
        for (const std::string& w : kEnv->host().warningTexts()) {
            if (w.find("reaches its own definition or nests too deep") != std::string::npos) ++warned;
            if (w.find("names no definition") != std::string::npos) ++unnamed;
        }
        EXPECT_EQ(warned, 2);
        EXPECT_EQ(unnamed, 1);  // MISSING
        // Every copy lives in the target.
        for (const OdDgElementPtr& p : parts) EXPECT_EQ(p->database(), target.db.get());
    }
}

// Throws kit error 5 at the second line transformed while it lives (the transforms of the copies).
class ThrowOnSecondLine : public OdDbTransformOverrule {
public:
    OdResult transformBy(OdRxObject* subject, const OdGeMatrix3d& xform) override {
        if (++calls == 2) throw OdError(eInvalidInput, OdString(u"a transform refused midway"));
        return OdDbTransformOverrule::transformBy(subject, xform);
    }
    int calls = 0;
};

// A fill that throws midway (the second copied line refuses its placement, after the first
// instance's copies took its symbology) leaves the source as it was, record for record.
TEST_F(CellsFromLibrary, ThrowingFillLeavesTheSourceAsItWas) {
    for (const Road road : {Road::k2d, Road::k3d, Road::kModelContents}) {
        SCOPED_TRACE(nameOf(road));
        const auto before = allRecords(library_.get());
        ChangeCounter counter;
        library_->addReactor(&counter);
        dgn::testing::MemoryDesign target(road != Road::k2d);
        OdDgGraphicsElementPtr cell = targetCell(target, road);
        OdStaticRxObject<ThrowOnSecondLine> overrule;
        OdRxOverrule::addOverrule(OdDgLine3d::desc(), &overrule);
        OdRxOverrule::addOverrule(OdDgLine2d::desc(), &overrule);
        OdRxOverrule::setIsOverruling(true);
        const int code = errorCode([&] { fill(cell.get(), model_.get(), road); });
        OdRxOverrule::setIsOverruling(false);
        OdRxOverrule::removeOverrule(OdDgLine3d::desc(), &overrule);
        OdRxOverrule::removeOverrule(OdDgLine2d::desc(), &overrule);
        EXPECT_EQ(code, eInvalidInput);
        EXPECT_EQ(overrule.calls, 2);
        library_->removeReactor(&counter);
        EXPECT_EQ(counter.changes, 0);
        EXPECT_EQ(allRecords(library_.get()), before);
    }
}

// Refusals: not open for write is 62 before anything; outside a database the fills answer false
// and the model contents throw 138; a null model is false for every road.
TEST(CellsFromModel, Refusals) {
    dgn::testing::MemoryDesign library(true);
    OdDgLine3dPtr line = OdDgLine3d::createObject();
    library.model->addElement(line.get());
    for (const Road road : {Road::k2d, Road::k3d, Road::kModelContents}) {
        SCOPED_TRACE(nameOf(road));
        OdDgGraphicsElementPtr loose = road == Road::k2d ? OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject())
                                                         : OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject());
        bool answer = true;
        const int code = errorCode([&] { answer = fill(loose.get(), library.model.get(), road); });
        EXPECT_EQ(code, road == Road::kModelContents ? int(eNotInDatabase) : 0);
        if (!code) {
            EXPECT_FALSE(answer);
        }
        EXPECT_TRUE(componentsOf(loose.get()).empty());

        dgn::testing::MemoryDesign target(road != Road::k2d);
        OdDgGraphicsElementPtr cell = targetCell(target, road);
        EXPECT_FALSE(fill(cell.get(), nullptr, road));
        const OdDgElementId id = cell->elementId();
        cell = nullptr;
        OdDgElementPtr read = id.openElement(OdDg::kForRead);
        EXPECT_EQ(errorCode([&] { fill(read.get(), library.model.get(), road); }), 62);
    }
}

// An instance of a definition without elements: the fills leave its expansion out (and answer
// false when nothing else came), the model contents keep it as an empty nested cell named after
// the definition. An invisible element is not copied.
TEST(CellsFromModel, EmptyExpansionsAndSkippedElements) {
    const struct {
        Road road;
        std::vector<std::string> names;
    } cases[] = {{Road::k2d, {}}, {Road::k3d, {}}, {Road::kModelContents, {"EMPTY"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.road));
        dgn::testing::MemoryDesign library(true);
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"EMPTY"));
        library.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        OdDgSharedCellReferencePtr instance = OdDgSharedCellReference::createObject();
        instance->setDefinitionName(OdString(u"EMPTY"));
        library.model->addElement(instance.get());
        OdDgLine3dPtr hidden = OdDgLine3d::createObject();
        hidden->setEndPoint({1, 1, 1});
        hidden->setInvisibleFlag(true);
        library.model->addElement(hidden.get());

        dgn::testing::MemoryDesign target(c.road != Road::k2d);
        OdDgGraphicsElementPtr cell = targetCell(target, c.road);
        EXPECT_EQ(fill(cell.get(), library.model.get(), c.road), !c.names.empty());
        std::vector<std::string> names;
        for (const OdDgElementPtr& p : componentsOf(cell.get())) {
            names.push_back(nameOf(p.get()).toUtf8());
            EXPECT_TRUE(componentsOf(p.get()).empty());
        }
        EXPECT_EQ(names, c.names);
    }
}

// 10^5 elements in one fill: all of them copied, each placed, in bounded time. Under a sanitizer
// 10^4, the same walk; the release run copies the 10^5.
TEST(CellsFromModel, TenToTheFiveElements) {
    dgn::testing::MemoryDesign library(true), target(true);
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kCount = 10000;
#else
    constexpr int kCount = 100000;
#endif
    for (int i = 0; i < kCount; ++i) {
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint({double(i), 0, 0});
        line->setEndPoint({double(i), 1, 0});
        library.model->addElement(line.get());
    }
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    target.model->addElement(cell.get());
    cell->setOrigin({0, 0, 5});
    ASSERT_TRUE(cell->addModelContents(library.model.get()));
    const std::vector<OdDgElementPtr> parts = componentsOf(cell.get());
    ASSERT_EQ(parts.size(), size_t(kCount));
    EXPECT_EQ(OdDgLine3d::cast(parts.back().get())->getStartPoint(), OdGePoint3d(kCount - 1, 0, 5));
}

}  // namespace
namespace {

// What the elements draw, one after the other, as a device draws them (fills shown).
std::string drawn(OdDgDatabase* db, const std::vector<const OdDgElement*>& elements) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    OdDgViewPtr view = OdDgView::createObject();
    view->setViewFlagBit16(true);
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdDgElement* e : elements) recorder.drawCatching(e);
    context.setView(nullptr);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

// Exploded through its drawing, a cell gives its nested elements as placed copies, whole: a
// nested cell as a cell, a shared cell instance as an instance (not taken apart into a cell of
// its definition's copies), a line as a line; the copies draw what the cell drew.
TEST_F(CellsFromLibrary, ExplodeGivesNestedElementsAsPlacedCopies) {
    OdDgModelPtr model = OdDgModel::cast(library_->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgCellHeader3dPtr top = OdDgCellHeader3d::createObject();
    model->addElement(top.get());
    OdDgCellHeader3dPtr inner = OdDgCellHeader3d::createObject();
    top->addComponent(inner.get());
    OdDgLine3dPtr line = OdDgLine3d::createObject();
    line->setEndPoint({1, 2, 3});
    line->setColorIndex(4);
    inner->addComponent(line.get());
    OdDgElementPtr instance = library_->findElementId(0x3002).openElement(OdDg::kForRead);
    top->addComponent(dgn::cells::copyModelElement(instance.get()).get());
    OdDgLine3dPtr own = OdDgLine3d::createObject();
    own->setEndPoint({4, 2, 3});
    top->addComponent(own.get());

    OdRxObjectPtrArray parts;
    ASSERT_EQ(top->explodeThroughDrawing(parts), eOk);
    std::vector<std::string> classes;
    std::vector<const OdDgElement*> copies;
    for (const OdRxObjectPtr& p : parts) {
        classes.push_back(p->isA()->name().toUtf8());
        copies.push_back(OdDgElement::cast(p.get()).get());
        EXPECT_FALSE(copies.back()->isDatabaseResident());
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"OdDgCellHeader3d", "OdDgSharedCellReference", "OdDgLine3d"}));
    // Drawn alone, the copies draw the geometry, colours, weights and transforms the cell drew
    // (the levels aside: a copy in no database resolves none).
    const auto drawing = [](const std::string& log) {
        std::istringstream in(log);
        std::string text, out;
        while (std::getline(in, text)) {
            text.erase(0, text.find_first_not_of(' '));
            for (const char* kept : {"polyline", "pushTransform", "popTransform", "set trueColor", "set lineWeight"})
                if (text.rfind(kept, 0) == 0) out += text + "\n";
        }
        return out;
    };
    std::string before = drawing(drawn(library_.get(), {top.get()}));
    // Less the top cell's own colour and weight, which no copy carries.
    for (int i = 0; i < 2; ++i) before.erase(0, before.find('\n') + 1);
    EXPECT_NE(before.find("pushTransform"), std::string::npos) << before;
    EXPECT_EQ(drawing(drawn(library_.get(), copies)), before);
}

}  // namespace

namespace {

int graphicsCount(const OdDgModel* model) {
    int n = 0;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) ++n;
    return n;
}

// Reference attachments of the generated reference designs become nested 3D cells holding the
// referenced model's graphics, one level deep: the plan's own attachment of the detail, a chain
// of 17 and a design that attaches itself add nothing further. With the database's expansion byte
// off no attachment is expanded; the byte is back as it was after every fill.
TEST(CellsFromModel, AttachmentsExpandOneLevel) {
    const std::string dir = kEnv->host().root() + "/gen";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/refs_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    const auto open = [&](const char* name) { return gServices.readFile(OdString::fromUtf8(dir + "/refs/" + name)); };
    const struct Case {
        const char* design;
        const char* attached;  // the design its first attachment shows
    } cases[] = {{"host.dgn", "plan.dgn"}, {"self.dgn", "self.dgn"}, {"chain_00.dgn", "chain_01.dgn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        OdDgDatabasePtr db = open(c.design), attached = open(c.attached);
        ASSERT_TRUE(db && attached);
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        OdDgModelPtr attachedModel = OdDgModel::cast(attached->getDefaultModelId().openElement(OdDg::kForRead).get());
        for (const bool expand : {true, false}) {
            SCOPED_TRACE(expand);
            db->referenceExpansion = expand ? 1 : 0;
            dgn::testing::MemoryDesign target(true);
            OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
            target.model->addElement(cell.get());
            ASSERT_TRUE(cell->addModelContents(model.get()) || graphicsCount(model.get()) == 0);
            EXPECT_EQ(db->referenceExpansion, expand ? 1 : 0);
            const std::vector<OdDgElementPtr> parts = componentsOf(cell.get());
            const int own = graphicsCount(model.get());
            ASSERT_EQ(int(parts.size()), own + (expand ? 1 : 0));
            if (!expand) continue;
            const std::vector<OdDgElementPtr> nested = componentsOf(parts.back().get());
            EXPECT_EQ(int(nested.size()), graphicsCount(attachedModel.get()));
            for (const OdDgElementPtr& e : nested) EXPECT_EQ(e->database(), target.db.get());
        }
        db->referenceExpansion = 1;
    }
}

// Throws kit error 5 at a transform made while the database's expansion byte is cleared, that is
// inside the fill from a model it attaches.
class ThrowWhileExpanding : public OdDbTransformOverrule {
public:
    OdResult transformBy(OdRxObject* subject, const OdGeMatrix3d& xform) override {
        if (watched && watched->referenceExpansion == 0) {
            ++thrown;
            throw OdError(eInvalidInput, OdString(u"a transform refused inside an attachment"));
        }
        return OdDbTransformOverrule::transformBy(subject, xform);
    }
    OdDgDatabase* watched = nullptr;
    int thrown = 0;
};

// The byte that stops a second level of attachments is cleared on the attached model's database
// while its model fills the nested cell, and set back by its guard when that fill throws.
TEST(CellsFromModel, ExpansionByteComesBackAfterAThrow) {
    const std::string dir = kEnv->host().root() + "/gen";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/refs_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    OdDgDatabasePtr host = gServices.readFile(OdString::fromUtf8(dir + "/refs/host.dgn"));
    ASSERT_TRUE(host);
    OdDgModelPtr model = OdDgModel::cast(host->getDefaultModelId().openElement(OdDg::kForRead).get());
    OdDgModelPtr attached;
    for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone() && !attached; it->advance())
        if (OdDgReferenceAttachmentHeaderPtr a =
                OdDgReferenceAttachmentHeader::queryPtr(it->currentId().openElement().get()))
            attached = a->getReferencedModel();
    ASSERT_TRUE(attached);
    OdDgDatabase* plan = attached->database();
    OdStaticRxObject<ThrowWhileExpanding> overrule;
    overrule.watched = plan;
    dgn::testing::MemoryDesign target(true);
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    target.model->addElement(cell.get());
    for (OdRxClass* cls : {OdDgElement::desc()}) OdRxOverrule::addOverrule(cls, &overrule);
    OdRxOverrule::setIsOverruling(true);
    const int code = errorCode([&] { cell->addModelContents(model.get()); });
    OdRxOverrule::setIsOverruling(false);
    OdRxOverrule::removeOverrule(OdDgElement::desc(), &overrule);
    EXPECT_EQ(code, eInvalidInput);
    EXPECT_EQ(overrule.thrown, 1);
    EXPECT_EQ(plan->referenceExpansion, 1);
    EXPECT_EQ(host->referenceExpansion, 1);
}

}  // namespace
