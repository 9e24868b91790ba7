// The page set-up and the device set-up on the recording device: rectangles, cameras, viewports
// and lens lengths as the set-up leaves them.

#include <cmath>

#include <gtest/gtest.h>

#include "cadkit/gs_device.h"
#include "testing/dgn_test_host.h"
#include "draw/context.h"
#include "export/database_pe_export.h"
#include "export/layout_layer_pe.h"
#include "export/layout_settings.h"
#include "export/model_view_setup.h"
#include "geometry/elements.h"

namespace {

auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

// A 2D design with one line from (0, 0) to (100, 50), shown through no view.
struct Page : dgn::testing::MemoryDesign {
    Page() : MemoryDesign(false) {
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setStartPoint(OdGePoint2d(0, 0));
        line->setEndPoint(OdGePoint2d(100, 50));
        add(line);
        modelId = model->elementId();
        model.release();
        context->setDatabase(db.get());
    }
    ~Page() { context->setDatabase(nullptr); }
    // The model's main view on a recording device of an A4 page in points.
    OdGsView& setUp() {
        device = cadkit::gs::createDevice(cadkit::gs::Output::log);
        device->onSize(OdGsDCRect(0, 595, 0, 842));
        setup = dgn::setupDeviceForModelView(modelId, OdDgElementId(), device.get(), context.get());
        return *setup.mainView;
    }
    OdGsDCRect apply() {
        OdGsDCRect clip(0, 595, 0, 842);
        dgn::applyLayoutSettings(clip, *device, *db);
        return clip;
    }
    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
    OdDgElementId modelId;
    OdGsDevicePtr device;
    dgn::ModelViewSetup setup;
};

void expectRect(const OdGsDCRect& r, int x0, int y0, int x1, int y1, const char* what) {
    EXPECT_EQ(r.m_min.x, x0) << what;
    EXPECT_EQ(r.m_min.y, y0) << what;
    EXPECT_EQ(r.m_max.x, x1) << what;
    EXPECT_EQ(r.m_max.y, y1) << what;
}

TEST(PageSetup, DefaultA4GivesThePrintableAreaAndTheDeviceRectangle) {
    Page page;
    OdGsView& view = page.setUp();
    EXPECT_TRUE(page.setup.fitted);
    const double fw = view.fieldWidth(), fh = view.fieldHeight();
    const OdGsDCRect clip = page.apply();
    expectRect(clip, 21, 56, 573, 784, "clip");
    expectRect(page.device->outputRect(), 21, 56, 574, 785, "device");
    // Plot type 0 at scale 1 keeps the field, widened to the printable area's shape; the
    // viewport is the whole square.
    EXPECT_DOUBLE_EQ(view.fieldWidth(), fw);
    EXPECT_GT(view.fieldHeight(), fh);
    EXPECT_NEAR(view.fieldWidth() / view.fieldHeight(), 195.0 / 257.0, 1e-12);
    OdGePoint2d lo, hi;
    view.getViewport(lo, hi);
    EXPECT_EQ(lo, OdGePoint2d(0, 0));
    EXPECT_EQ(hi, OdGePoint2d(1, 1));
}

TEST(PageSetup, ScaleRotationAndPlotTypes) {
    struct Row {
        const char* name;
        int plotType, rotation;
        double scale;
        bool reversed;                   // the device rectangle's corners exchanged
        double fieldWidth, fieldHeight;  // 0: the set-up's own field divided by the scale
    };
    const Row rows[] = {
        {"scale 2 halves the field", 0, 0, 2.0, false, 0, 0},
        {"rotation 1", 0, 1, 1.0, false, 0, 0},
        {"rotation 2 turns the rectangle", 0, 2, 1.0, true, 0, 0},
        {"rotation 3 turns the rectangle", 0, 3, 1.0, true, 0, 0},
        {"plot type 1 fits the extents", 1, 0, 1.0, false, 105, 52.5},
        {"plot type 2 of a design model fits as 1", 2, 0, 1.0, false, 105, 52.5},
    };
    for (const Row& row : rows) {
        Page page;
        page.db->setPlotType(row.plotType);
        page.db->setPlotRotation(row.rotation);
        page.db->setUseStandardScale(true);
        page.db->setStandardScale(row.scale);
        OdGsView& view = page.setUp();
        const double fw = view.fieldWidth(), fh = view.fieldHeight();
        page.apply();
        const OdGsDCRect r = page.device->outputRect();
        EXPECT_EQ(r.m_min.x > r.m_max.x, row.reversed) << row.name;
        EXPECT_EQ(r.m_min.y > r.m_max.y, row.reversed) << row.name;
        if (row.fieldWidth > 0) {
            EXPECT_NEAR(view.fieldWidth(), row.fieldWidth, 1e-9) << row.name;
            EXPECT_NEAR(view.fieldHeight(), row.fieldHeight, 1e-9) << row.name;
            // Fitted and centred on the line's middle.
            EXPECT_NEAR(view.target().x, 50, 1e-9) << row.name;
            EXPECT_NEAR(view.target().y, 25, 1e-9) << row.name;
            // One scale for both directions: the printed area keeps the field's shape.
            const double w = std::fabs(double(r.m_max.x) - r.m_min.x), h = std::fabs(double(r.m_max.y) - r.m_min.y);
            EXPECT_NEAR(w / h, 2.0, 0.02) << row.name;
        } else {
            // The line's wide field is kept across and widened to the printable area's shape
            // (195 by 257; 170 by 282 with the margins turned): the scale shows in the width,
            // the drawing keeps its shape.
            (void)fh;
            EXPECT_NEAR(view.fieldWidth(), fw / row.scale, 1e-9) << row.name;
            const double aspect = row.rotation % 2 ? 170.0 / 282.0 : 195.0 / 257.0;  // margins turned
            EXPECT_NEAR(view.fieldWidth() / view.fieldHeight(), aspect, 1e-9) << row.name;
        }
    }
}

TEST(PageSetup, PlotTypeTwoFitsTheSheet) {
    Page page;
    OdDgSheetModelPtr sheet = OdDgSheetModel::createObject();
    page.db->getModelTable(OdDg::kForWrite)->add(sheet.get());
    sheet->setModelType(1);
    sheet->sheetForWrite().setSheetWidth(300);
    sheet->sheetForWrite().setSheetHeight(200);
    sheet->sheetForWrite().setSheetOrigin(OdGePoint2d(10, 20));
    const std::array<OdGePoint3d, 4> corners = sheet->getSheetCorners();
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    line->setEndPoint(OdGePoint2d(50, 50));
    sheet->addElement(line.get());
    const OdDgElementId sheetId = sheet->elementId();
    sheet.release();
    page.db->setActiveModelId(sheetId);
    page.db->setPlotType(2);
    page.device = cadkit::gs::createDevice(cadkit::gs::Output::log);
    page.device->onSize(OdGsDCRect(0, 595, 0, 842));
    OdGsView& view =
        *dgn::setupDeviceForModelView(sheetId, OdDgElementId(), page.device.get(), page.context.get()).mainView;
    page.apply();
    EXPECT_NEAR(view.fieldWidth(), corners[0].distanceTo(corners[1]), 1e-9);
    EXPECT_NEAR(view.fieldHeight(), corners[0].distanceTo(corners[3]), 1e-9);
    const OdGePoint3d middle = corners[0] + (corners[2] - corners[0]) / 2;
    EXPECT_NEAR(view.target().x, middle.x, 1e-9);
    EXPECT_NEAR(view.target().y, middle.y, 1e-9);
}

TEST(PageSetup, ZoomToExtentsAddsTenPercentAndKeepsTheRectanglesShape) {
    for (bool noMargin : {false, true}) {
        Page page;
        OdGsView& view = page.setUp();
        // A square rectangle: the line's 100 × 50 takes the wider side.
        dgn::zoomToExtents(OdGsDCRect(0, 400, 0, 400), *page.device, *page.db, noMargin);
        const double g = noMargin ? 1.0 : 1.1;
        EXPECT_NEAR(view.fieldWidth(), 100 * g, 1e-9);
        EXPECT_NEAR(view.fieldHeight(), 100 * g, 1e-9);
        EXPECT_NEAR(view.target().x, 50, 1e-9);
        EXPECT_NEAR(view.target().y, 25, 1e-9);
    }
}

TEST(PageSetup, TheZoomMeasuresTheModelAsItIsWhenCalledApart) {
    // The kit's calls made one by one: a line added after the view set-up measured the model is
    // in the extents the zoom fits, and in the page set-up's fit.
    Page page;
    OdGsView& view = page.setUp();
    {
        const OdDgModelPtr model = OdDgModel::cast(page.modelId.openElement(OdDg::kForWrite).get());
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setStartPoint(OdGePoint2d(0, 0));
        line->setEndPoint(OdGePoint2d(300, 50));
        model->addElement(line.get());
    }
    page.db->setPlotType(1);
    page.apply();
    EXPECT_NEAR(view.fieldWidth(), 300 * 1.05, 1e-6);
    dgn::zoomToExtents(OdGsDCRect(0, 400, 0, 400), *page.device, *page.db, false);
    EXPECT_NEAR(view.fieldWidth(), 300 * 1.1, 1e-9);
    EXPECT_NEAR(view.target().x, 150, 1e-9);
}

TEST(ModelViewSetup, CameraLensAndViewport) {
    struct Row {
        double window[4];
        double focal, lens;
        double x0, x1, y0, y1;
    };
    const Row rows[] = {
        {{-0.018, -0.012, 0.018, 0.012}, 0.05, 50, 0, 1, 0, 1},
        // Off centre: the part on the device's square is kept (from -0.5 it starts at 0).
        {{-1, -1, 3, 1}, 1, 1000 * std::min(0.018 / 3, 0.012), 0, 1, 0, 1},
        {{-3, -1, 1, 1}, 1, 1000 * std::min(0.018 / 3, 0.012), 0, 1, 0, 1},
        {{-1, -2, 1, 1}, 1, 1000 * std::min(0.018, 0.012 / 2), 0, 1, 0, 1},
        // Degenerate windows: never NaN.
        {{0, 0, 0, 0}, 1, 50, 0, 1, 0, 1},
        {{1, 1, -1, -1}, 0, 50, 0, 1, 0, 1},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(dgn::cameraLensLength(row.window, row.focal), row.lens, 1e-9);
        OdGePoint2d lo, hi;
        dgn::cameraViewport(row.window, lo, hi);
        EXPECT_NEAR(lo.x, row.x0, 1e-12);
        EXPECT_NEAR(hi.x, row.x1, 1e-12);
        EXPECT_NEAR(lo.y, row.y0, 1e-12);
        EXPECT_NEAR(hi.y, row.y1, 1e-12);
    }
}

TEST(ModelViewSetup, ErrorsOfTheIds) {
    Page page;
    OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
    EXPECT_EQ(dgn::testing::errorCode([&] {
                  dgn::setupDeviceForModelView(OdDgElementId(), OdDgElementId(), device.get(), page.context.get());
              }),
              eNullObjectId);
    // A level table is no model.
    EXPECT_EQ(dgn::testing::errorCode([&] {
                  dgn::setupDeviceForModelView(page.db->levelTableId(), OdDgElementId(), device.get(),
                                               page.context.get());
              }),
              eNotThatKindOfClass);
}

TEST(DatabaseExtension, CodePagesAndLineTypes) {
    EXPECT_EQ(dgn::codePageOfAnsi(1252), OdCodePageId(30));
    EXPECT_EQ(dgn::codePageOfAnsi(932), OdCodePageId(38));
    EXPECT_EQ(dgn::codePageOfAnsi(65001), OdCodePageId(0));
    OdGiLinetype type;
    type.setFlags(OdGiLinetype::kPatternLengthSet | OdGiLinetype::kScaledToFit | 1);
    type.setPatternLength(3);
    OdArray<OdGiLinetypeDash> dashes;
    dashes.push_back(OdGiLinetypeDash());
    type.setDashes(dashes);
    EXPECT_FALSE(dgn::OdDgDatabaseExportPE::instance()->getLinetypePattern(nullptr, type));
    EXPECT_EQ(type.flags(), 1u);
    EXPECT_EQ(type.numDashes(), 0);
    EXPECT_EQ(type.patternLength(), 0.0);
    // The module installed the export road's extension on the database.
    EXPECT_EQ(OdDgDatabasePE::instance(), static_cast<OdDgDatabasePE*>(dgn::OdDgDatabaseExportPE::instance()));
}

}  // namespace

namespace {

OdDbBaseLayoutPE* layoutPE(const OdRxObject* o) { return OdDbBaseLayoutPEPtr::cast(o).get(); }
// The layer extension is not attached to the level class yet (see the module).
OdDbBaseLayerPE* layerPE(const OdRxObject*) { return dgn::OdDgBaseLayerPEImpl::instance(); }

TEST(LayoutExtension, ModelsReportTheirDatabasesPageSetUp) {
    Page page;
    OdDgModelPtr model = OdDgModel::cast(page.modelId.openElement().get());
    OdDbBaseLayoutPE* pe = layoutPE(model.get());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->paperName(model.get()), OdString(u"ISO_A4_(210.00_x_297.00_MM)"));
    double w = 0, h = 0;
    pe->getPlotPaperSize(model.get(), w, h);
    EXPECT_EQ(w, 210.0);
    EXPECT_EQ(h, 297.0);
    EXPECT_EQ(pe->getTopMargin(model.get()), 20.0);
    EXPECT_EQ(pe->getRightMargin(model.get()), 7.5);
    EXPECT_TRUE(pe->isModelLayout(model.get()));
    EXPECT_TRUE(pe->useStandardScale(model.get()));
    EXPECT_EQ(pe->drawableBlockId(model.get()), static_cast<OdDbStub*>(page.modelId));
    page.db->setMargins(1, 2, 3, 4);
    page.db->setPlotType(2);
    EXPECT_EQ(pe->getTopMargin(model.get()), 1.0);
    EXPECT_EQ(pe->getRightMargin(model.get()), 4.0);
    EXPECT_EQ(pe->getBottomMargin(model.get()), 2.0);
    EXPECT_EQ(pe->getLeftMargin(model.get()), 3.0);
    EXPECT_EQ(pe->plotType(model.get()), 2);
    EXPECT_EQ(pe->plotPaperUnits(model.get()), 2);
    // No layout: the new database's answers; another object: the class error.
    double x = -1, y = -1;
    pe->getPlotOrigin(nullptr, x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(pe->getLeftMargin(nullptr), 7.5);
    EXPECT_EQ(dgn::testing::errorCode([&] { pe->plotType(page.db.get()); }), eNotThatKindOfClass);
}

TEST(DatabaseExtension, LayersAndLayoutsAreLevelsAndModels) {
    Page page;
    OdDbBaseDatabasePE* pe = OdDgDatabasePE::instance();
    auto count = [](OdRxIteratorPtr it, const OdRxClass* cls) {
        int n = 0;
        for (; !it->done(); it->next()) {
            EXPECT_TRUE(it->object()->isKindOf(cls));
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(pe->layouts(page.db.get()), OdDgModel::desc()), 1);
    EXPECT_GE(count(pe->layers(page.db.get()), OdDgLevelTableRecord::desc()), 1);  // "Default" at least
    EXPECT_EQ(pe->layoutOfObject(page.modelId).get(), page.modelId.openElement().get());
    EXPECT_TRUE(pe->layoutOfObject(page.db->levelTableId()).isNull());
    // A name that names no model makes the model number 0 the active one.
    pe->setCurrentLayout(page.db.get(), OdString(u"no such model"));
    EXPECT_TRUE(pe->getLayout(page.db.get(), OdString(u"no such model")).isNull());
}

TEST(LayerExtension, OffAndFrozenAreTheLevelsFlags) {
    Page page;
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    level->setName(OdString(u"Walls"));
    page.db->getLevelTable(OdDg::kForWrite)->add(level.get());
    const OdDgElementId id = level->elementId();
    level.release();
    OdDgLevelTableRecordPtr read = OdDgLevelTableRecord::cast(id.openElement().get());
    OdDbBaseLayerPE* pe = layerPE(read.get());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->name(read.get()), OdString(u"Walls"));
    EXPECT_FALSE(pe->isOff(read.get()));
    // Changed through the extension while open for read: the level stays open for read.
    pe->setIsFrozen(read.get(), true);
    pe->setIsOff(read.get(), true);
    EXPECT_FALSE(read->isWriteEnabled());
    read.release();
    read = OdDgLevelTableRecord::cast(id.openElement().get());
    EXPECT_TRUE(pe->isFrozen(read.get()));
    EXPECT_TRUE(pe->isOff(read.get()));
    EXPECT_FALSE(pe->isOff(nullptr));
    EXPECT_EQ(dgn::testing::errorCode([&] { pe->isOff(page.db.get()); }), eNotThatKindOfClass);
}

}  // namespace
