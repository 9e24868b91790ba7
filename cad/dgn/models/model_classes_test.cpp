// The public model classes in a database: a generated V8 design's models read through the model
// table, the default model of a new design, adding elements, extents, scaling and the id lists.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cadkit/rx_overrule.h"
#include "database/database_impl.h"
#include "file/ole2_storage.h"
#include "models/model_classes.h"
#include "tables/color_table.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace dgn {
namespace {

using testing::errorCode;

OdStaticRxObject<OdDgHostAppServices> gServices;
std::string gFixtures;

std::string text(const OdString& s) { return s.toUtf8(); }

OdDgDatabasePtr newDatabase(bool is3d = true) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize(is3d);
    return db;
}

OdDgModelPtr open(const OdDgElementId& id, OdDg::OpenMode mode = OdDg::kForRead) {
    return OdDgModel::cast(id.openElement(mode).get());
}

class GeneratedModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gFixtures = (std::filesystem::temp_directory_path() / ("dgn-models-" + std::to_string(::getpid()))).string();
        // A copy: the suite removes its folder.
        ASSERT_TRUE(dgn::testing::writeV8Designs(gFixtures));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(gFixtures); }

    // A database with the models of a generated design loaded: the index read's result.
    OdResult load(const char* name) {
        db_ = OdDgDatabase::create();
        OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openNativeFile(gFixtures + "/" + name);
        EXPECT_TRUE(root) << name;
        if (!root) return eInvalidInput;
        OdDgFilePtr file = OdDgFile::openStorage(root, OdString::fromUtf8(name));
        return db_->loadModels(file);
    }
    OdDgDatabasePtr db_;
};

// The generator's models: number, name, description, sheet, 3D, master, sub-unit and their
// factors, UORs per storage unit.
struct Expected {
    OdUInt32 number;
    const char* name;
    const char* description;
    bool sheet, is3d;
    const char *master, *sub;
    double masterNumerator, subNumerator, uors;
};
const Expected kModels[] = {
    {0, "Design", "Main design model", false, true, "m", "mm", 1, 1000, 10000},
    {0x1a, "Sheet A4", "Plot sheet", true, false, "mm", "um", 1000, 1e6, 1000},
    {2, "Site", "", false, false, "ft", "in", 10000, 10000, 12000},
    {3, "ANSI sheet", "Large paper", true, false, "in", "in", 10000, 10000, 254},
};

TEST_F(GeneratedModels, TheTableAnswersWhatTheFileHolds) {
    ASSERT_EQ(load("models.dgn"), eOk);
    OdDgModelTablePtr table = db_->getModelTable();
    EXPECT_EQ(table->countModels(), 4u);
    EXPECT_EQ(db_->impl()->countModels(), 4u);
    EXPECT_TRUE(table->models()->headerResults.empty());
    std::size_t i = 0;
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance(), ++i) {
        ASSERT_LT(i, std::size(kModels));
        const Expected& e = kModels[i];
        SCOPED_TRACE(e.name);
        OdDgModelPtr m = open(it->currentId());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getModelNumber(), e.number);
        EXPECT_EQ(text(m->getName()), e.name);
        EXPECT_EQ(text(m->getDescription()), e.description);
        EXPECT_EQ(m->isSheet(), e.sheet);
        EXPECT_EQ(!OdDgSheetModel::queryPtr(m.get()).isNull(), e.sheet);  // the index's type makes the class
        EXPECT_EQ(m->isThreeDimensional(), e.is3d);
        EXPECT_EQ(text(m->getMasterUnit().name), e.master);
        EXPECT_EQ(text(m->getSubUnit().name), e.sub);
        EXPECT_NEAR(m->getMasterUnit().numerator, e.masterNumerator, 1e-9 * e.masterNumerator);
        EXPECT_NEAR(m->getSubUnit().numerator, e.subNumerator, 1e-9 * e.subNumerator);
        EXPECT_EQ(m->getUorsPerStorageUnit(), e.uors);
        // Entered under the handle its header names.
        EXPECT_EQ(OdUInt64(m->elementId().getHandle()), 0x400u + e.number);
        EXPECT_EQ(table->getAt(e.number), m->elementId());
        EXPECT_EQ(table->getAt(OdString::fromUtf8(e.name).makeUpper()), m->elementId());
        EXPECT_TRUE(table->has(m->elementId()));
    }
    EXPECT_EQ(i, std::size(kModels));

    OdDgSheetModelPtr a4 = OdDgSheetModel::cast(table->getAt(0x1a).openElement().get());
    const SheetDefinition& sheet = a4->getSheetDefinition();
    EXPECT_EQ(text(sheet.getPaperName()), "ISO A4");
    EXPECT_DOUBLE_EQ(sheet.getSheetWidth(), 0.297);
    EXPECT_DOUBLE_EQ(sheet.getAnnotationScale(), 2.0);
    const auto corners = a4->getSheetCorners();
    EXPECT_DOUBLE_EQ(corners[0].x, 10.0);
    EXPECT_DOUBLE_EQ(corners[2].x, 10.0 + 2 * 0.297);
    // A sheet's extents take in its paper even without elements.
    OdGeExtents3d box;
    EXPECT_EQ(a4->getGeomExtents(box), eOk);
    EXPECT_DOUBLE_EQ(box.maxPoint().y, corners[2].y);
    EXPECT_TRUE(table->getAt(99).isNull());
    EXPECT_TRUE(table->getAt(OdString()).isNull());
    // The stored default number is 0: the design model.
    EXPECT_EQ(db_->getDefaultModelId(), table->getAt(0u));
    // A model added after the load takes a number no loaded model has.
    OdDgModelTablePtr writable = OdDgModelTable::cast(db_->getModelTable(OdDg::kForWrite).get());
    OdDgModelPtr added = OdDgModel::createObject();
    writable->add(added);
    EXPECT_EQ(added->getModelNumber(), 0x1bu);
    EXPECT_EQ(table->countModels(), 5u);
}

// A handle that is 0, already taken or named twice gives way to a fresh one: every model gets an
// id of its own and nothing else loses its own.
TEST_F(GeneratedModels, HandlesThatCannotBeUsedAreReplaced) {
    ASSERT_EQ(load("model_handles.dgn"), eOk);
    OdDgModelTablePtr table = db_->getModelTable();
    ASSERT_EQ(table->countModels(), 4u);
    std::set<OdUInt64> handles{OdUInt64(table->elementId().getHandle())};
    for (OdUInt32 number = 1; number <= 4; ++number) {
        const OdDgElementId id = table->getAt(number);
        ASSERT_FALSE(id.isNull()) << number;
        EXPECT_EQ(open(id)->getModelNumber(), number);
        handles.insert(OdUInt64(id.getHandle()));
    }
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_FALSE(handles.count(0));
    EXPECT_EQ(OdUInt64(table->getAt(3u).getHandle()), 0x77u);  // the first to name it keeps it
    EXPECT_TRUE(OdDgModelTable::queryPtr(table->elementId().openElement().get()));
}

TEST_F(GeneratedModels, ADesignWithoutIndexLoadsNoModel) {
    EXPECT_EQ(load("records.dgn"), eInvalidInput);
    EXPECT_EQ(db_->getModelTable()->countModels(), 0u);
    EXPECT_TRUE(db_->getDefaultModelId().isNull());
}

TEST(NewDesign, TheDefaultModelAndTheModelSteps) {
    for (bool is3d : {true, false}) {
        OdDgDatabasePtr db = newDatabase(is3d);
        OdDgModelTablePtr table = db->getModelTable();
        ASSERT_EQ(table->countModels(), 1u);
        OdDgModelPtr m = open(db->getDefaultModelId());
        ASSERT_TRUE(m);
        EXPECT_EQ(text(m->getName()), "Model");
        EXPECT_EQ(text(m->getDescription()), "Default Model");
        EXPECT_EQ(m->getModelNumber(), 0u);
        EXPECT_EQ(m->isThreeDimensional(), is3d);
        EXPECT_EQ(m->getModelType(), 0);
        EXPECT_EQ(db->impl()->fileHeader.lastModelNumber, 0);
        EXPECT_EQ(OdUInt64(m->elementId().getHandle()), m->modelImpl()->savedElementHandle);
    }
    OdDgDatabasePtr db = newDatabase();
    OdDgModelTablePtr table = OdDgModelTable::cast(db->getModelTable(OdDg::kForWrite).get());
    OdDgModelPtr second = OdDgSheetModel::createObject();
    table->add(second);
    EXPECT_EQ(second->getModelNumber(), 1u);
    EXPECT_EQ(db->impl()->countModels(), 2u);
    EXPECT_EQ(table->getAt(1u), second->elementId());
    // A design model is no member: the table takes models only.
    OdDgElementPtr line = OdDgLine3d::createObject();
    EXPECT_EQ(errorCode([&] { table->models()->addComponent(line.get()); }), eNotThatKindOfClass);
    EXPECT_EQ(db->impl()->countModels(), 2u);

    // The model pass brings every model to one level and keeps it.
    EXPECT_EQ(db->impl()->modelPass(kMasterUnits), eOk);
    EXPECT_EQ(db->impl()->getModelPassValue(), kMasterUnits);
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance())
        EXPECT_EQ(open(it->currentId())->getWorkingUnitLevel(), kMasterUnits);
    // An erased model is neither counted nor found.
    ASSERT_EQ(open(second->elementId(), OdDg::kForWrite)->erase(), eOk);
    EXPECT_EQ(db->impl()->countModels(), 1u);
    EXPECT_TRUE(table->getAt(1u).isNull());
}

// Extents the test gives to elements, by object.
std::map<const OdRxObject*, OdGeExtents3d> gBoxes;
class Boxes : public OdDbGeometryOverrule {
public:
    OdResult getGeomExtents(const OdRxObject* s, OdGeExtents3d& e) override {
        const auto it = gBoxes.find(s);
        if (it == gBoxes.end()) return OdDbGeometryOverrule::getGeomExtents(s, e);
        e = it->second;
        return eOk;
    }
};

class ModelElements : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = newDatabase();
        model_ = open(db_->getDefaultModelId(), OdDg::kForWrite);
    }
    OdDgDatabasePtr db_;
    OdDgModelPtr model_;
};

TEST_F(ModelElements, GraphicAndControlElementsInAddingOrder) {
    OdDgElementPtr line = OdDgLine3d::createObject();
    OdDgElementPtr mask = OdDgLevelMask::createObject();
    OdDgElementPtr arc = OdDgArc3d::createObject();
    const OdDgElementId lineId = model_->addElement(line);
    const OdDgElementId maskId = model_->addElement(mask);
    const OdDgElementId arcId = model_->addElement(arc);
    EXPECT_TRUE(line->isDatabaseResident());
    EXPECT_EQ(line->ownerId(), model_->elementId());
    EXPECT_EQ(mask->ownerId(), model_->elementId());
    std::vector<OdDgElementId> graphic, control;
    for (OdDgElementIteratorPtr it = model_->createGraphicsElementIterator(); !it->isDone(); it->advance())
        graphic.push_back(it->currentId());
    for (OdDgElementIteratorPtr it = model_->createElementIterator(); !it->isDone(); it->advance())
        control.push_back(it->currentId());
    EXPECT_EQ(graphic, (std::vector<OdDgElementId>{lineId, arcId}));
    EXPECT_EQ(control, (std::vector<OdDgElementId>{maskId}));
    // Added again by its own model: listed again, nothing refused.
    EXPECT_EQ(model_->addElement(line), lineId);
    EXPECT_EQ(model_->modelImpl()->graphicElementCount(), 3u);
}

TEST_F(ModelElements, RefusedElements) {
    OdDgDatabasePtr other = newDatabase();
    OdDgModelPtr otherModel = open(other->getDefaultModelId(), OdDg::kForWrite);
    OdDgElementPtr foreign = OdDgLine3d::createObject();
    otherModel->addElement(foreign);

    // A second model of this database owns an element: another model cannot take it.
    OdDgModelTablePtr table = OdDgModelTable::cast(db_->getModelTable(OdDg::kForWrite).get());
    OdDgModelPtr second = OdDgModel::createObject();
    table->add(second);
    OdDgElementPtr owned = OdDgLine3d::createObject();
    second->addElement(owned);

    // A raster attachment clears the two raster flags before anything is checked.
    OdDgElementPtr raster = OdDgRasterAttachmentHeader::createObject();
    const OdUInt8* settings = model_->modelImpl()->rawSettings();
    const_cast<OdUInt8*>(settings)[0] = const_cast<OdUInt8*>(settings)[4] = 1;
    OdDgElementPtr rasterElsewhere = OdDgRasterAttachmentHeader::createObject();
    otherModel->addElement(rasterElsewhere);

    const struct {
        const char* what;
        OdDgElement* element;
        int code;
    } rows[] = {
        {"no element", nullptr, eNullObjectPointer},
        {"another database's", foreign.get(), eWrongDatabase},
        {"another model's", owned.get(), eInvalidOwnerObject},
        {"another database's raster", rasterElsewhere.get(), eWrongDatabase},
    };
    for (const auto& r : rows) EXPECT_EQ(errorCode([&] { model_->addElement(r.element); }), r.code) << r.what;
    EXPECT_EQ(settings[0], 0);
    EXPECT_EQ(settings[4], 0);
    EXPECT_EQ(model_->modelImpl()->graphicElementCount() + model_->modelImpl()->controlElementCount(), 0u);

    // A read-only model takes nothing and keeps its name.
    model_->setReadOnly(true);
    OdDgElementPtr line = OdDgLine3d::createObject();
    EXPECT_EQ(errorCode([&] { model_->addElement(line); }), eNotApplicable);
    EXPECT_EQ(errorCode([&] { model_->setName(OdString(u"x")); }), eNotApplicable);
    EXPECT_EQ(text(model_->getName()), "Model");
    EXPECT_FALSE(line->isDatabaseResident());
}

TEST_F(ModelElements, ExtentsAreTheUnionOfValidBoxes) {
    OdStaticRxObject<Boxes> boxes;
    OdRxOverrule::addOverrule(OdDgElement::desc(), &boxes);
    OdRxOverrule::setIsOverruling(true);
    OdDgElementPtr a = OdDgLine3d::createObject(), b = OdDgLine3d::createObject(), bad = OdDgLine3d::createObject();
    OdDgElementPtr mask = OdDgLevelMask::createObject(), reference = OdDgReferenceAttachmentHeader::createObject();
    gBoxes[a.get()] = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(1, 1, 1));
    gBoxes[b.get()] = OdGeExtents3d(OdGePoint3d(5, -2, 0), OdGePoint3d(6, 0, 3));
    gBoxes[bad.get()] = OdGeExtents3d();  // invalid: adds nothing
    gBoxes[mask.get()] = OdGeExtents3d(OdGePoint3d(-100, -100, -100), OdGePoint3d(100, 100, 100));
    gBoxes[reference.get()] = OdGeExtents3d(OdGePoint3d(-1, 0, 0), OdGePoint3d(0, 9, 0));

    OdGeExtents3d box;
    EXPECT_EQ(model_->getGeomExtents(box), eOk);
    EXPECT_FALSE(box.isValidExtents());  // a design model without elements: success, no box
    for (const OdDgElementPtr& e : {a, bad, b, mask}) model_->addElement(e);
    EXPECT_EQ(model_->getGeomExtents(box), eOk);
    EXPECT_EQ(box.minPoint(), OdGePoint3d(0, -2, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(6, 1, 3));  // the level mask is no graphics element
    model_->addElement(reference);
    EXPECT_EQ(model_->getGeomExtents(box), eOk);
    EXPECT_EQ(box.minPoint(), OdGePoint3d(-1, -2, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(6, 9, 3));

    // The extents element stands for the whole model when asked to.
    CDGModel* impl = model_->modelImpl();
    impl->useExtentsElement = true;
    impl->extentsElement = mask->elementId();
    EXPECT_EQ(model_->getGeomExtents(box), eOk);
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(100, 100, 100));
    impl->useExtentsElement = false;

    // A sheet model without a valid box is an error; with elements it takes in its paper.
    OdDgSheetModelPtr sheet = OdDgSheetModel::createObject();
    EXPECT_EQ(sheet->getGeomExtents(box), eOk);  // the paper alone is a valid box
    OdRxOverrule::setIsOverruling(false);
    OdRxOverrule::removeOverrule(OdDgElement::desc(), &boxes);
    gBoxes.clear();
}

TEST_F(ModelElements, ScalingReachesTheModelAndItsLists) {
    model_->setOriginPoint(OdGePoint3d(1, 2, 3));
    OdDgElementPtr line = OdDgLine3d::createObject();
    model_->addElement(line);
    CDGElementGeneral* general = generalImpl(line.get());
    ASSERT_TRUE(general);
    const double before = general->lengthScale();
    EXPECT_EQ(model_->scaleLengths(1.0), eOk);  // exactly 1 changes nothing
    EXPECT_EQ(general->lengthScale(), before);
    EXPECT_EQ(model_->scaleLengths(4.0), eOk);
    EXPECT_EQ(model_->getOriginPoint(), OdGePoint3d(4, 8, 12));
    EXPECT_EQ(general->lengthScale(), 4.0 * before);

    // View groups and named views: listed, removed by id, an unknown id leaves the list.
    CDGModel* impl = model_->modelImpl();
    OdDgElementPtr group = OdDgLevelMask::createObject();
    OdUInt64 handle = 0;
    const OdDgElementId groupId = OdDgDatabase::addObject(db_.get(), group.get(), handle);
    impl->addViewGroup(groupId);
    impl->addViewGroup(line->elementId());
    impl->removeViewGroup(model_->elementId());
    EXPECT_EQ(impl->viewGroupIds.size(), 2u);
    impl->removeViewGroup(groupId);
    ASSERT_EQ(impl->viewGroupIds.size(), 1u);
    EXPECT_EQ(OdDgElementId(impl->viewGroupIds[0]), line->elementId());
    impl->addNamedView(groupId);
    OdDgElementIteratorPtr views = impl->createNamedViewIterator();
    EXPECT_EQ(views->currentId(), groupId);
}

TEST(ModelFields, ReferencePathAndBackground) {
    CDGModel m;
    EXPECT_TRUE(m.isReferencePathComplete());
    m.referencePath = {2, 1, 0};  // 0 + 2, 1 + 1, 2 + 0: each short of 3
    EXPECT_FALSE(m.isReferencePathComplete());
    m.referencePath = {3, 2, 1};
    EXPECT_TRUE(m.isReferencePathComplete());

    OdDgModelPtr model = OdDgModel::createObject();
    model->setBackgroundColor(10 + 20 * 256 + 30 * 65536);
    // The flag alone decides; outside a database the built-in palette's colour 255 stands in.
    EXPECT_EQ(model->getBackgroundColor(), dgn::defaultColorPalette()[255]);
    model->modelImpl()->setModelFlags(model->modelImpl()->modelFlags() | 0x10);
    EXPECT_EQ(model->getBackgroundColor(), 10u + 20 * 256 + 30 * 65536);
}

}  // namespace
}  // namespace dgn
