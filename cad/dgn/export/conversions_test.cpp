// The export road through the kit's exporters as the conversions drive it: the page set-up's
// rotation read back from poppler's rendering of the PDF, hostile views and papers, and the
// conversions of generated designs.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "cadkit/gs_device.h"
#include "draw/context.h"
#include "export/conversions.h"
#include "export/layout_settings.h"
#include "export/model_view_setup.h"
#include "geometry/elements.h"
#include "testing/dgn_test_host.h"
#include "views/view_group.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// A 2D design of an arrow along x from (0, 0) to (100, 0), its head at x = 100 and a flag up
// from its tail, on a page set-up that fits the extents.
struct Arrow : dgn::testing::MemoryDesign {
    Arrow() : MemoryDesign(false) {
        line({0, 0}, {100, 0});
        line({100, 0}, {80, 15});
        line({100, 0}, {80, -15});
        line({0, 0}, {0, 30});
        modelId = model->elementId();
        model.release();
        db->setPlotType(1);
        context->setDatabase(db.get());
    }
    ~Arrow() { context->setDatabase(nullptr); }
    void line(OdGePoint2d a, OdGePoint2d b) {
        OdDgLine2dPtr l = OdDgLine2d::createObject();
        l->setStartPoint(a);
        l->setEndPoint(b);
        l->setLineWeight(6);
        add(l);
    }
    cadkit::gs::ExportOptions options() const {
        cadkit::gs::ExportOptions o;
        o.zoomToExtents = false;
        return o;
    }
    OdDgElementId modelId;
    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
};

// A greyscale picture (PGM as pdftoppm writes it).
struct Grey {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    bool ink(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 160; }
};

Grey renderWithPoppler(const std::string& pdf) {
    const std::string base = pdf.substr(0, pdf.size() - 4);
    Grey g;
    if (std::system(("/usr/bin/pdftoppm -r 36 -gray -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return g;
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    in.get();
    g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
    in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
    if (magic != "P5" || !in) g.width = g.height = 0;
    return g;
}

// Where the arrow's head and flag are in the picture.
struct ArrowPose {
    bool found = false;
    bool headRight = false;  // the head's wide end at the right
    bool flagUp = false;     // the tail's flag above the shaft
};

ArrowPose poseOf(const Grey& g) {
    ArrowPose pose;
    int x0 = g.width, x1 = -1, y0 = g.height, y1 = -1;
    std::vector<int> row(std::size_t(std::max(g.height, 0)), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.ink(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                ++row[std::size_t(y)];
            }
    if (x1 - x0 < 20) return pose;
    const int shaft = int(std::max_element(row.begin(), row.end()) - row.begin());
    // Ink rows in the outer tenth of each end: the head spans both sides of the shaft there.
    auto spread = [&](int from, int to, int& above, int& below) {
        above = below = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = from; x <= to; ++x)
                if (g.ink(x, y)) {
                    if (y < shaft - 2) above = std::max(above, shaft - y);
                    if (y > shaft + 2) below = std::max(below, y - shaft);
                }
    };
    const int tenth = std::max(1, (x1 - x0) / 10);
    int la, lb, ra, rb;
    spread(x0 + tenth, x0 + 2 * tenth, la, lb);
    spread(x1 - 2 * tenth, x1 - tenth, ra, rb);
    pose.found = true;
    pose.headRight = ra > 0 && rb > 0;
    // The flag stands at the tail only: ink on one side of the shaft at its very end.
    int fa, fb;
    if (pose.headRight)
        spread(x0, x0 + 1, fa, fb);
    else
        spread(x1 - 1, x1, fa, fb);
    pose.flagUp = fa > fb;
    return pose;
}

TEST(ExportRoad, RotationCodesTurnThePrintedArrow) {
    struct Row {
        int rotation;
        bool headRight, flagUp;
    };
    // Codes 2 and 3 turn the output rectangle, and with it the picture, by half a turn.
    const Row rows[] = {{0, true, true}, {1, true, true}, {2, false, false}, {3, false, false}};
    for (const Row& row : rows) {
        Arrow arrow;
        arrow.db->setPlotRotation(row.rotation);
        const std::string pdf = cadkit::gs::exportPdf(arrow.db.get(), arrow.context.get(), arrow.options());
        const std::string path = kEnv->host().writeFile("arrow" + std::to_string(row.rotation) + ".pdf", pdf);
        const ArrowPose pose = poseOf(renderWithPoppler(path));
        ASSERT_TRUE(pose.found) << row.rotation;
        EXPECT_EQ(pose.headRight, row.headRight) << "rotation " << row.rotation;
        EXPECT_EQ(pose.flagUp, row.flagUp) << "rotation " << row.rotation;
    }
}

TEST(ExportRoad, FittedArrowFillsThePrintableWidth) {
    Arrow arrow;
    const std::string pdf = cadkit::gs::exportPdf(arrow.db.get(), arrow.context.get(), arrow.options());
    const Grey g = renderWithPoppler(kEnv->host().writeFile("fit.pdf", pdf));
    ASSERT_GT(g.width, 0);
    int x0 = g.width, x1 = -1;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.ink(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x);
    // 195 mm of printable width at 36 dpi is 276 pixels; the extents take 1/1.05 of it.
    const double printable = 195.0 / 25.4 * 36;
    EXPECT_NEAR(x1 - x0 + 1, printable / 1.05, 4);
    EXPECT_NEAR(x0, 7.5 / 25.4 * 36 + printable * (1 - 1 / 1.05) / 2, 3);
}

TEST(ExportRoad, APdfPagePerVisibleView) {
    // A 3D model's default view group opens four windows: four A4 pages.
    dgn::testing::MemoryDesign design(true);
    OdDgLine3dPtr line = OdDgLine3d::createObject();
    line->setStartPoint(OdGePoint3d(0, 0, 0));
    line->setEndPoint(OdGePoint3d(100, 50, 20));
    design.add(line);
    static_cast<OdDgViewGroupTableImpl*>(design.db->getViewGroupTable()->impl())
        ->createDefaultViewGroupForModel(design.model.get());
    design.model.release();
    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
    context->setDatabase(design.db.get());
    const std::string pdf = cadkit::gs::exportPdf(design.db.get(), context.get());
    context->setDatabase(nullptr);
    const std::string path = kEnv->host().writeFile("views.pdf", pdf);
    std::unique_ptr<FILE, int (*)(FILE*)> info(popen(("/usr/bin/pdfinfo '" + path + "'").c_str(), "r"), pclose);
    ASSERT_TRUE(info);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, info.get())) text += buf;
    EXPECT_NE(text.find("Pages:           4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << text;
}

TEST(ExportRoad, HostileViewsAndPapers) {
    {
        // A view whose box is no number is drawn as the top view of the model.
        Arrow arrow;
        {
            OdDgModelPtr model = OdDgModel::cast(arrow.modelId.openElement(OdDg::kForWrite).get());
            static_cast<OdDgViewGroupTableImpl*>(arrow.db->getViewGroupTable()->impl())
                ->createDefaultViewGroupForModel(model.get());
        }
        const OdDgElementId viewId = dgn::firstVisibleViewOfModel(arrow.db.get(), arrow.modelId);
        ASSERT_FALSE(viewId.isNull());
        EXPECT_TRUE(dgn::viewCameraUsable(viewId));
        {
            OdDgViewPtr view = OdDgView::cast(viewId.openElement(OdDg::kForWrite).get());
            view->view()->record.origin = OdGePoint3d(std::nan(""), 0, 0);
            view->view()->record.delta = OdGeVector3d(std::nan(""), 1e300, 0);
        }
        OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
        const dgn::ModelViewSetup setup =
            dgn::setupDeviceForModelView(arrow.modelId, viewId, device.get(), arrow.context.get());
        EXPECT_TRUE(setup.fitted);
        // The conversions ask the view alone, and hear what the set-up decided.
        EXPECT_FALSE(dgn::viewCameraUsable(viewId));
        EXPECT_TRUE(std::isfinite(setup.mainView->fieldWidth()));
        const std::string png = cadkit::gs::exportRaster(arrow.db.get(), arrow.context.get(), arrow.options());
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
    {
        // Paper of a kilometre a side is refused by the devices with an error, never drawn.
        Arrow arrow;
        arrow.db->setPaperSize(1e6, 1e6);
        cadkit::gs::ExportOptions o = arrow.options();
        o.pageWidth = o.pageHeight = 1e6 * dgn::kPointsPerMm;
        EXPECT_EQ(dgn::testing::errorCode([&] { cadkit::gs::exportPdf(arrow.db.get(), arrow.context.get(), o); }),
                  eInvalidInput);
    }
}

TEST(Conversions, SampleDesignToThreeFormatsAndErrors) {
    const std::string dir = kEnv->host().root() + "/designs";
    const std::string sample = dir + "/sample.dgn";
    ASSERT_EQ(std::system(
                  ("mkdir -p '" + dir + "' && /usr/bin/python3 '" DGN_GEN_DIR "/make_v8.py' --sample '" + sample + "'")
                      .c_str()),
              0);
    EXPECT_EQ(dgn::countDesignModels(sample), 2u);
    dgn::ConversionOptions o;
    EXPECT_EQ(dgn::convert_dgn_to_svg(sample, o).bytes.rfind("<?xml", 0), 0u);
    EXPECT_EQ(dgn::convert_dgn_to_pdf(sample, o).bytes.rfind("%PDF-", 0), 0u);
    o.modelIndex = 1;
    o.size = 300;
    const dgn::ConversionResult png = dgn::convert_dgn_to_raster(sample, o);
    EXPECT_EQ(png.bytes.substr(1, 3), "PNG");
    EXPECT_FALSE(png.partial);
    o.modelIndex = 2;
    EXPECT_THROW(dgn::convert_dgn_to_raster(sample, o), dgn::ModelIndexError);
    EXPECT_EQ(dgn::testing::errorCode([&] { dgn::convert_dgn_to_pdf(dir + "/missing.dgn"); }), eFileNotFound);
    o.modelIndex = -1;
    o.size = 100000;  // past the devices' 16384 pixels a side
    EXPECT_EQ(dgn::testing::errorCode([&] { dgn::convert_dgn_to_raster(sample, o); }), eInvalidInput);
}

}  // namespace
