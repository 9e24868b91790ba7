// The devices as a user meets them: cadkit-render --device run as a program, and the exporters'
// files read by the peers (pdfinfo, xmllint, pdftoppm, rsvg-convert, ImageMagick).

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "cadkit/gs_device.h"
#include "cadkit/testing.h"
#include "gs_test_support.h"
#include "render_test_support.h"

namespace {

using cadkit::gs::Output;
using cadkit::record::GiLog;
using cadkit::record::Record;
using cadkit::render::testing::differingPixels;
using cadkit::render::testing::have;
using cadkit::render::testing::readFile;
using cadkit::render::testing::runProgram;
using cadkit::render::testing::write;

const std::string kProgram = CADKIT_RENDER_PROGRAM;
const std::string kGolden = std::string(CADKIT_SOURCE_DIR) + "/record/testdata/golden/every_geometry.gilog";

bool havePeers() {
    for (const char* tool : {"/usr/bin/xmllint", "/usr/bin/rsvg-convert", "/usr/bin/pdftoppm", "/usr/bin/pdfinfo",
                             "/usr/bin/compare", "/usr/bin/convert"})
        if (!have(tool)) return false;
    return true;
}

// "r,g,b" of a pixel, read by ImageMagick.
std::string pixel(const std::string& png, int x, int y) {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    const auto run = runProgram(
        "/usr/bin/convert",
        {png, "-format",
         "%[fx:int(255*" + at + ".r+0.5)],%[fx:int(255*" + at + ".g+0.5)],%[fx:int(255*" + at + ".b+0.5)]", "info:"});
    return run.exit == 0 ? run.out : "convert failed: " + run.err;
}

// base.pdf and base.svg drawn by their peers at A4 and 96 dpi, as base_pdf.png and base_svg.png.
::testing::AssertionResult rasterise(const std::string& base) {
    const auto pdf = runProgram("/usr/bin/pdftoppm", {"-png", "-scale-to-x", "793", "-scale-to-y", "1123",
                                                      "-singlefile", base + ".pdf", base + "_pdf"});
    if (pdf.exit != 0) return ::testing::AssertionFailure() << "pdftoppm: " << pdf.err;
    const auto svg =
        runProgram("/usr/bin/rsvg-convert", {"-w", "793", "-h", "1123", base + ".svg", "-o", base + "_svg.png"});
    if (svg.exit != 0) return ::testing::AssertionFailure() << "rsvg-convert: " << svg.err;
    return ::testing::AssertionSuccess();
}

// The records that drawing the log again must give, in the log's form: drawables by their place,
// font lines and images without what the device resolves anew.
std::vector<std::string> comparable(const std::vector<Record>& records, int depthShift) {
    std::vector<std::string> out;
    for (const Record& r : records) {
        if (r.name == "font" || r.name == "view") continue;
        Record copy = r;
        copy.depth += depthShift;
        if (r.name == "draw") copy.fields.erase(copy.fields.begin());
        if (r.name == "image" || r.name == "rasterImageDc")
            copy.fields.erase(std::remove_if(copy.fields.begin(), copy.fields.end(),
                                             [](const auto& f) { return f.key == "digest" || f.key == "depth"; }),
                              copy.fields.end());
        GiLog one;
        one.records().push_back(copy);
        out.push_back(one.toText());
    }
    return out;
}

TEST(GsDeviceTool, RecordsTheLogOnceMoreUnderAViewHeader) {
    cadkit::testing::TestHost host;
    const std::string out = host.root() + "/dev.gilog";
    const auto run = runProgram(kProgram, {"--device", kGolden, out});
    ASSERT_EQ(run.exit, 0) << run.err;
    const GiLog original = GiLog::fromText(readFile(kGolden));
    const GiLog device = GiLog::fromText(readFile(out));
    const auto& r = device.records();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0].name, "view");
    const auto view = cadkit::record::parseView(r[0]);
    EXPECT_EQ(view.pageWidth, 595);
    EXPECT_EQ(view.pageHeight, 842);
    // The log as one drawable: its records one level down inside it.
    EXPECT_EQ(r[1].name, "draw");
    EXPECT_EQ(r.back().name, "end");
    const std::vector<Record> inner(r.begin() + 2, r.end() - 1);
    EXPECT_EQ(comparable(inner, -1), comparable(original.records(), 0));
}

TEST(GsDeviceTool, PicturesMatchTheDirectRenderOfTheDevicesOwnView) {
    if (!havePeers()) GTEST_SKIP() << "a peer tool is missing";
    cadkit::testing::TestHost host;
    const std::string dir = host.root();
    for (const char* ext : {"gilog", "svg", "png", "pdf"})
        ASSERT_EQ(runProgram(kProgram, {"--device", kGolden, dir + "/dev." + ext}).exit, 0) << ext;
    // The renderer draws the recorded view itself; the device's pictures are its projection.
    ASSERT_EQ(runProgram(kProgram, {dir + "/dev.gilog", dir + "/direct.png", "--dpi", "96"}).exit, 0);
    ASSERT_EQ(runProgram(kProgram, {dir + "/dev.gilog", dir + "/direct.pdf"}).exit, 0);
    ASSERT_EQ(runProgram(kProgram, {dir + "/dev.gilog", dir + "/direct.svg"}).exit, 0);
    EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", dir + "/dev.svg"}).exit, 0);
    for (const char* which : {"dev", "direct"}) ASSERT_TRUE(rasterise(dir + "/" + which));
    // Antialiased edges and text may differ by a few hundred of the 890,000 pixels.
    const long budget = 1500;
    for (const auto& [a, b, limit] :
         {std::tuple{"dev.png", "direct.png", budget}, std::tuple{"dev_pdf.png", "direct_pdf.png", budget},
          std::tuple{"dev_svg.png", "direct_svg.png", budget},
          // and the formats agree with each other
          std::tuple{"dev.png", "dev_pdf.png", 6000L}, std::tuple{"dev.png", "dev_svg.png", 6000L}}) {
        const long n = differingPixels(dir + "/" + a, dir + "/" + b);
        EXPECT_GE(n, 0) << a << " " << b;
        EXPECT_LE(n, limit) << a << " " << b;
        std::printf("%s against %s: %ld pixels\n", a, b, n);
    }
}

// The red square sits in the upper left quarter of the field: every device shows it there, the
// bitmap's rows counted from the top, SVG and PDF from the bottom of their page.
TEST(GsDeviceTool, EveryDeviceShowsThePictureUpright) {
    if (!havePeers()) GTEST_SKIP() << "a peer tool is missing";
    cadkit::testing::TestHost host;
    LogFixture square(kSquareLog);
    const std::string dir = host.root();
    write(dir + "/bitmap.png", drawThrough(Output::bitmap, square, 200, 100));
    write(dir + "/page.svg", drawThrough(Output::svg, square, 200, 100));
    write(dir + "/page.pdf", drawThrough(Output::pdf, square, 200, 100));
    ASSERT_EQ(
        runProgram("/usr/bin/rsvg-convert", {"-w", "200", "-h", "100", dir + "/page.svg", "-o", dir + "/svg.png"}).exit,
        0);
    ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-png", "-scale-to-x", "200", "-scale-to-y", "100", "-singlefile",
                                               dir + "/page.pdf", dir + "/pdf"})
                  .exit,
              0);
    // The same picture through the projecting road: seen from 10 units above with an 18 mm lens
    // the frustum is 20 wide at the target, and clips around z = 0 keep the flat drawing.
    write(dir + "/perspective.png", drawThrough(Output::bitmap, square, 200, 100, [](OdGsView& v) {
              v.setView(OdGePoint3d(0, 0, 10), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10,
                        OdGsView::kPerspective);
              v.setLensLength(18);
          }));
    write(dir + "/clipped.png", drawThrough(Output::bitmap, square, 200, 100, [](OdGsView& v) {
              v.setFrontClip(1);
              v.setBackClip(-1);
              v.setEnableFrontClip(true);
              v.setEnableBackClip(true);
          }));
    // A clip region over the right half (bitmap pixels, rows from the top) leaves the square out.
    write(dir + "/region.png", drawThrough(Output::bitmap, square, 200, 100, [](OdGsView& v) {
              const int counts[] = {4};
              const OdGePoint2d right[] = {OdGePoint2d(100, 0), OdGePoint2d(200, 0), OdGePoint2d(200, 100),
                                           OdGePoint2d(100, 100)};
              v.setViewportClipRegion(1, counts, right);
          }));
    EXPECT_EQ(pixel(dir + "/region.png", 50, 25), "255,255,255");
    EXPECT_EQ(pixel(dir + "/region.png", 150, 90), "0,0,255");
    EXPECT_EQ(pixel(dir + "/region.png", 50, 90), "255,255,255");
    for (const char* png : {"bitmap.png", "svg.png", "pdf.png", "perspective.png", "clipped.png"}) {
        SCOPED_TRACE(png);
        const std::string path = dir + "/" + png;
        EXPECT_EQ(pixel(path, 50, 25), "255,0,0");       // upper left quarter
        EXPECT_EQ(pixel(path, 150, 25), "255,255,255");  // upper right
        EXPECT_EQ(pixel(path, 50, 75), "255,255,255");   // lower left
        EXPECT_EQ(pixel(path, 100, 90), "0,0,255");      // the line near the bottom
    }
}

TEST(GsExport, OnePdfPagePerViewAndPicturesTheFormatsAgreeOn) {
    if (!havePeers()) GTEST_SKIP() << "a peer tool is missing";
    cadkit::testing::TestHost host;
    const std::string dir = host.root();
    {
        LogDatabase db({kSquareLog, readFile(kGolden)});
        // The golden's layers open through its own context (the square sets its colours itself).
        OdGiContext* context = db.logs[1]->context();
        write(dir + "/two.pdf", cadkit::gs::exportPdf(&db, context));
        write(dir + "/two.svg", cadkit::gs::exportSvg(&db, context));
    }
    const auto info = runProgram("/usr/bin/pdfinfo", {"-f", "1", "-l", "2", dir + "/two.pdf"});
    ASSERT_EQ(info.exit, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    1 size:  595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", dir + "/two.svg"}).exit, 0);
    // Each page draws its own view only: the square on the first, the golden on the second.
    for (const char* page : {"1", "2"})
        ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-png", "-r", "36", "-singlefile", "-f", page, "-l", page,
                                                   dir + "/two.pdf", dir + "/page" + page})
                      .exit,
                  0);
    EXPECT_GT(differingPixels(dir + "/page1.png", dir + "/page2.png"), 2000);
    EXPECT_EQ(pixel(dir + "/page1.png", 10, 10), "255,255,255");

    // One view: the bitmap against the PDF and the SVG drawn by their peers at its size.
    {
        LogDatabase db({readFile(kGolden)});
        OdGiContext* context = db.logs[0]->context();
        write(dir + "/one.png", cadkit::gs::exportRaster(&db, context));
        write(dir + "/one.pdf", cadkit::gs::exportPdf(&db, context));
        write(dir + "/one.svg", cadkit::gs::exportSvg(&db, context));
    }
    ASSERT_TRUE(rasterise(dir + "/one"));
    // Antialiasing and line widths rounded to whole pixels: at most 6,000 of 890,000 pixels.
    // Not a blank page: the bitmap differs from a white one.
    const auto blank = runProgram("/usr/bin/convert", {"-size", "793x1123", "xc:white", dir + "/white.png"});
    ASSERT_EQ(blank.exit, 0) << blank.err;
    EXPECT_GT(differingPixels(dir + "/one.png", dir + "/white.png"), 5000);
    const long fromPdf = differingPixels(dir + "/one.png", dir + "/one_pdf.png");
    const long fromSvg = differingPixels(dir + "/one.png", dir + "/one_svg.png");
    EXPECT_GE(fromPdf, 0);
    EXPECT_LE(fromPdf, 6000);
    EXPECT_GE(fromSvg, 0);
    EXPECT_LE(fromSvg, 6000);
    std::printf("bitmap against pdftoppm: %ld pixels, against rsvg-convert: %ld pixels\n", fromPdf, fromSvg);
}

}  // namespace
