// The public model classes in a database: a generated V8 design's models read through the model
// table, the default model of a new design, adding elements, extents, scaling and the id lists.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_overrule.h"
#include "database/design_save.h"
#include "draw/context.h"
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

// ---- the sheet decorations ----

// A sheet model of a new 2D design with one line, its border shown with margins left 20 and
// bottom 10.
struct SheetDesign {
    SheetDesign() : db(newDatabase(false)) {
        sheet = OdDgSheetModel::createObject();
        OdDgModelTable::cast(db->getModelTable(OdDg::kForWrite).get())->add(sheet.get());
        sheet->setModelType(1);
        sheet->sheetForWrite().setBorderShown(true);
        sheet->sheetForWrite().setMarginsShown(true);
        sheet->sheetForWrite().setLeftMargin(20);
        sheet->sheetForWrite().setBottomMargin(10);
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setEndPoint({0.1, 0.1});
        sheet->addElement(line.get());
    }
    // What drawing the drawables logs; `plot` draws for a plot.
    std::string drawn(const std::vector<const OdGiDrawable*>& drawables, bool plot = false) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        context.setPlotGeneration(plot);
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        for (const OdGiDrawable* d : drawables) recorder.drawCatching(d);
        context.setDatabase(nullptr);
        return recorder.log().toText();
    }
    std::string drawn() { return drawn({sheet.get()}); }
    // "set lineType H" for the line style table's record of the style number.
    std::string lineTypeOf(OdUInt32 style) {
        char text[64];
        std::snprintf(text, sizeof text, "set lineType %llX",
                      static_cast<unsigned long long>(OdUInt64(
                          db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, style).getHandle())));
        return text;
    }
    OdDgDatabasePtr db;
    OdDgSheetModelPtr sheet;
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first drawing of a sheet makes its sheet draw element: in the database, owned by the sheet
// and pointing back to it, and in none of its lists. Later drawings draw the same element; the
// frame is drawn once a drawing, border (style 0) then margin frame (style 2), before the elements.
TEST(SheetDraw, TheFirstDrawingMakesTheElementThatDrawsTheFrame) {
    SheetDesign d;
    CDGModel* data = d.sheet->modelImpl();
    EXPECT_TRUE(data->sheetDrawElement.isNull());
    const std::string log = d.drawn();
    ASSERT_TRUE(data->sheetDrawElement.isNotNull());
    const OdDgModelSheetDrawPtr element = OdDgModelSheetDraw::cast(data->sheetDrawElement.openElement().get());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->getModelId(), d.sheet->elementId());
    EXPECT_EQ(element->ownerId(), d.sheet->elementId());
    EXPECT_EQ(element->database(), d.db.get());
    EXPECT_EQ(element->getElementType(), 2u);
    EXPECT_EQ(element->getElementSubType(), 11u);
    EXPECT_EQ(data->graphicElementCount(), 1u);
    EXPECT_EQ(data->controlElementCount(), 0u);

    EXPECT_EQ(countOf(log, "draw OdDgModelSheetDraw"), 1u);
    EXPECT_EQ(countOf(log, "polyline n=5"), 2u);
    const std::size_t border = log.find("(-20,-10,0) (297,-10,0) (297,210,0) (-20,210,0) (-20,-10,0)");
    const std::size_t margins = log.find("(0,0,0) (297,0,0) (297,210,0) (0,210,0) (0,0,0)");
    ASSERT_NE(border, std::string::npos);
    ASSERT_NE(margins, std::string::npos);
    EXPECT_LT(border, margins);
    EXPECT_LT(margins, log.find("draw OdDgLine2d"));
    const std::size_t style0 = log.find(d.lineTypeOf(0)), style2 = log.find(d.lineTypeOf(2));
    EXPECT_LT(style0, border);
    EXPECT_LT(border, style2);
    EXPECT_LT(style2, margins);
    EXPECT_EQ(countOf(log, "set trueColor C2:4A4A4A"), 2u);

    const OdDgElementId first = data->sheetDrawElement;
    EXPECT_EQ(d.drawn(), log);
    EXPECT_EQ(data->sheetDrawElement, first);
    // Drawn on its own, the element draws the same frame.
    const std::string alone = d.drawn({element.get()});
    EXPECT_EQ(countOf(alone, "polyline n=5"), 2u);
    EXPECT_NE(alone.find("(-20,-10,0) (297,-10,0)"), std::string::npos);
}

// A sheet drawn and then saved writes what it wrote before the drawing, and reads back with the
// same elements: the sheet draw element is none of them.
TEST(SheetDraw, ASaveLeavesTheElementOut) {
    SheetDesign d;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("dgn-sheet-draw-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    cadkit::FileAccessScope scope({folder});
    const dgn::SaveSummary before = dgn::saveDesignFile(d.db.get(), OdString::fromUtf8(folder + "/before.dgn"));
    d.drawn();
    ASSERT_TRUE(d.sheet->modelImpl()->sheetDrawElement.isNotNull());
    const dgn::SaveSummary after = dgn::saveDesignFile(d.db.get(), OdString::fromUtf8(folder + "/after.dgn"));
    EXPECT_EQ(after.elements, before.elements);
    EXPECT_EQ(after.models, before.models);
    OdDgDatabasePtr back = OdDgDatabase::create();
    back->setHostAppServices(&gServices);
    back->readFile(OdString::fromUtf8(folder + "/after.dgn"));
    const OdDgSheetModelPtr sheet =
        OdDgSheetModel::cast(back->getModelTable()->getAt(d.sheet->getModelNumber()).openElement().get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modelImpl()->graphicElementCount(), 1u);
    EXPECT_EQ(sheet->modelImpl()->controlElementCount(), 0u);
    EXPECT_TRUE(sheet->modelImpl()->sheetDrawElement.isNull());
    std::filesystem::remove_all(folder);
}

// A protocol extension on the model class: it sees every step with the corners and takes over the
// steps it says it drew.
class RecordingSheetPE : public OdDgModelSheetPE {
public:
    void drawSheetBackground(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>* points) const override {
        calls.push_back("background " + corner(points));
    }
    bool drawSheetBorder(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>* points) const override {
        calls.push_back("border " + corner(points));
        return drawsBorder;
    }
    bool drawSheetMargins(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>* points) const override {
        calls.push_back("margins " + corner(points));
        return drawsMargins;
    }
    static std::string corner(const OdArray<OdGePoint3d>* points) {
        if (!points) return "none";
        return std::to_string(points->size()) + "@" + std::to_string(int((*points)[0].x)) + "," +
               std::to_string(int((*points)[0].y));
    }
    bool drawsBorder = false, drawsMargins = false;
    mutable std::vector<std::string> calls;
};

// What the sheet draw element draws: nothing without a model that opens, nothing but the border
// while no margin is set, nothing at all while the border is hidden, and with an extension the
// steps it does not take over.
TEST(SheetDraw, TheDecorationsFollowTheSheetAndTheExtension) {
    SheetDesign d;
    d.drawn();
    const OdDgModelSheetDrawPtr element =
        OdDgModelSheetDraw::cast(d.sheet->modelImpl()->sheetDrawElement.openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(element);
    const OdDgElementId sheetId = d.sheet->elementId();
    const OdDgElementId lineId(d.sheet->modelImpl()->graphicIds[0]);
    const auto polylines = [&] { return countOf(d.drawn({element.get()}), "polyline n=5"); };

    struct Case {
        const char* name;
        OdDgElementId model;
        double leftMargin, bottomMargin;
        bool border;
        std::size_t polylines;
    };
    const Case cases[] = {
        {"border and margins", sheetId, 20, 10, true, 2}, {"no model id", OdDgElementId(), 20, 10, true, 0},
        {"not a model", lineId, 20, 10, true, 0},         {"margins all 0", sheetId, 0, 0, true, 1},
        {"border hidden", sheetId, 20, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        element->setModelId(c.model);
        d.sheet->sheetForWrite().setLeftMargin(c.leftMargin);
        d.sheet->sheetForWrite().setBottomMargin(c.bottomMargin);
        d.sheet->sheetForWrite().setBorderShown(c.border);
        EXPECT_EQ(polylines(), c.polylines);
    }
    element->setModelId(sheetId);
    d.sheet->sheetForWrite().setLeftMargin(20);
    d.sheet->sheetForWrite().setBottomMargin(10);
    d.sheet->sheetForWrite().setBorderShown(true);

    OdStaticRxObject<RecordingSheetPE> pe;
    OdDgModel::desc()->addX(OdDgModelSheetPE::desc(), &pe);
    struct Takes {
        bool border, margins;
        std::size_t polylines;
        bool borderDrawn;
    };
    for (const Takes& t : {Takes{false, false, 2, true}, Takes{true, false, 1, false}, Takes{true, true, 0, false}}) {
        SCOPED_TRACE(std::to_string(t.border) + std::to_string(t.margins));
        pe.drawsBorder = t.border;
        pe.drawsMargins = t.margins;
        pe.calls.clear();
        const std::string log = d.drawn({element.get()});
        EXPECT_EQ(countOf(log, "polyline n=5"), t.polylines);
        EXPECT_EQ(log.find("(-20,-10,0) (297,-10,0)") != std::string::npos, t.borderDrawn);
        // The margins step gets the printable area's corners in the same points.
        EXPECT_EQ(pe.calls, (std::vector<std::string>{"background 4@-20,-10", "border 4@-20,-10", "margins 4@0,0"}));
    }
    // A hidden border leaves the extension its background only.
    d.sheet->sheetForWrite().setBorderShown(false);
    pe.calls.clear();
    d.drawn({element.get()});
    EXPECT_EQ(pe.calls, (std::vector<std::string>{"background 4@-20,-10"}));
    OdDgModel::desc()->delX(OdDgModelSheetPE::desc());
    d.sheet->sheetForWrite().setBorderShown(true);

    // The extension's class is registered by its name, once.
    EXPECT_EQ(OdDgModelSheetPE::desc()->name(), OdString(u"OdDgModelSheetPE"));
    EXPECT_EQ(errorCode([] { OdDgModelSheetPE::registerClass(); }), eExtendedError);
}

// No frame, and no element made, for a plot, for a sheet drawn through a reference, for a design
// model or for a sheet outside a database; the elements still draw.
TEST(SheetDraw, NoFrameWhereTheSheetIsNotDrawnOnItsOwn) {
    SheetDesign d;
    CDGModel* data = d.sheet->modelImpl();
    std::string log = d.drawn({d.sheet.get()}, true);
    EXPECT_EQ(countOf(log, "polyline n=5"), 0u);
    EXPECT_EQ(countOf(log, "draw OdDgLine2d"), 1u);
    data->referencePath = {1};
    log = d.drawn();
    EXPECT_EQ(countOf(log, "polyline n=5"), 0u);
    EXPECT_EQ(countOf(log, "draw OdDgLine2d"), 1u);
    data->referencePath.clear();
    EXPECT_TRUE(data->sheetDrawElement.isNull());
    d.sheet->setModelType(0);
    EXPECT_EQ(countOf(d.drawn(), "polyline n=5"), 0u);
    EXPECT_TRUE(data->sheetDrawElement.isNull());

    OdDgSheetModelPtr loose = OdDgSheetModel::createObject();
    loose->setModelType(1);
    loose->sheetForWrite().setBorderShown(true);
    EXPECT_EQ(countOf(d.drawn({loose.get()}), "polyline n=5"), 0u);
    EXPECT_TRUE(loose->modelImpl()->sheetDrawElement.isNull());
}

}  // namespace
}  // namespace dgn
