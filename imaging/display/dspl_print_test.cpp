// Printing on the GDI stand-in's printer contexts: a document of five pictures on a 2 x 2 grid
// becomes a two-page PDF (cairo draws the pages) that pdfinfo and pdftoppm read, and each cell of
// the pages holds its own picture as ImageMagick's -resize of it to the cell; the grid's and the
// page print's refusals and restorations.
#include <pxcore/pxdspl.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_print.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/page_testing.h"
#include "platform/gdi/testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using namespace win;
using dspl_stage_test::magick_rgb;
using dspl_stage_test::scratch;

namespace {

constexpr int kPageW = 1000, kPageH = 800, kDpi = 100;

int64_t top_error() {
    int64_t code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    return code;
}

// Mean absolute difference of two RGB byte strings of one size (255 when the sizes differ).
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) sum += std::abs(a[k] - b[k]);
    return sum / static_cast<double>(a.size());
}

class DsplPrint : public ::testing::Test {
protected:
    void SetUp() override {
        IO_page_hooks_ensure();
        KR_error_clear();
    }
    HIORRA load(const std::string& make, const std::string& name) {
        const std::string file = scratch(name);
        files_.push_back(file);
        if (!pxcore_testing::run("convert rose: " + make + " PNG24:" + file)) return nullptr;
        images_.emplace_back();
        if (iPX_load_file(0, file.c_str(), 1, &images_.back().h, nullptr) != 0) return nullptr;
        return images_.back().h;
    }
    ~DsplPrint() override {
        for (const std::string& f : files_) std::remove(f.c_str());
    }
    std::deque<page_test::image_ref> images_;
    std::vector<std::string> files_;
};

}  // namespace

TEST_F(DsplPrint, FiveImagesOnATwoByTwoGridMakeATwoPagePdfWithEachImageInItsCell) {
    const char* const kMakes[] = {"", "-flop", "-negate", "-rotate 90", "-modulate 100,100,40"};
    std::vector<HIORRA> images;
    for (int i = 0; i < 5; ++i) {
        images.push_back(load(kMakes[i], "print" + std::to_string(i) + ".png"));
        ASSERT_NE(images.back(), nullptr);
        // White bands around the picture, as the page is.
        const uint8_t white[3] = {255, 255, 255};
        ASSERT_EQ(PX_dspl_background_set(images.back(), 0, 0x02, white, nullptr), 0);
    }
    const std::string pdf = scratch("document.pdf");
    platform::gdi::testing::pdf_pages pages(pdf, kPageW, kPageH, kDpi);
    HDC printer = platform::gdi::testing::create_printer_dc(kPageW, kPageH, kDpi, [&](HDC dc, int) { pages.add(dc); });
    ASSERT_NE(printer, nullptr);
    DOCINFOA doc{};
    ASSERT_GT(StartDocA(printer, &doc), 0);
    ASSERT_GT(StartPage(printer), 0);
    std::vector<int64_t> cells_seen;
    const auto progress = [](void* user, int64_t, int64_t cell) {
        static_cast<std::vector<int64_t>*>(user)->push_back(cell);
        return 1;
    };
    ASSERT_EQ(PX_dspl_document_print(images.data(), 5, 0, printer, 2, 2, 0.0, 0.0, 1, progress, &cells_seen), 0);
    EndPage(printer);
    EndDoc(printer);
    DeleteDC(printer);
    ASSERT_TRUE(pages.close());
    EXPECT_EQ(cells_seen, (std::vector<int64_t>{0, 1, 2, 3, 0})) << "the fifth image starts the next page";

    const std::string info = scratch("pdfinfo.txt");
    ASSERT_TRUE(pxcore_testing::run("(pdfinfo " + pdf + " > " + info + ")"));
    const std::vector<uint8_t> bytes = pxcore_testing::read_file(info);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(std::regex_search(text, std::regex("Pages: +2\n"))) << text;
    // 1000 x 800 pixels at 100 dpi: 720 x 576 points.
    EXPECT_TRUE(std::regex_search(text, std::regex("Page size: +720 x 576 pts"))) << text;
    std::remove(info.c_str());

    const std::string ppm = scratch("page");
    ASSERT_TRUE(pxcore_testing::run("pdftoppm -r " + std::to_string(kDpi) + " " + pdf + " " + ppm));
    // Each cell (500 x 400) holds its picture fitted and centred on white, the device stretching
    // the picture by point sampling: the picture closest to the cell is the one printed there,
    // and close it is.
    std::vector<std::vector<uint8_t>> references;
    for (const std::string& f : files_)
        references.push_back(magick_rgb(f, "-sample 500x400 -background white -gravity center -extent 500x400"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const std::string page = ppm + "-" + std::to_string(i / 4 + 1) + ".ppm";
        const int cell = i % 4;
        const std::vector<uint8_t> got = magick_rgb(page, "-crop 500x400+" + std::to_string(cell % 2 * 500) + "+" +
                                                              std::to_string(cell / 2 * 400) + " +repage");
        int best = -1;
        double best_difference = 256;
        for (int k = 0; k < 5; ++k) {
            const double d = mean_difference(got, references[static_cast<size_t>(k)]);
            if (d < best_difference) best = k, best_difference = d;
        }
        EXPECT_EQ(best, i);
        EXPECT_LT(best_difference, 6.0);
        std::printf("cell %d of page %d: mean difference %.2f\n", cell, i / 4 + 1, best_difference);
    }
    // The second page's other cells stay white (but for the PDF renderer's smoothing of the edge
    // the first cell shares with them).
    const std::vector<uint8_t> blank = magick_rgb(ppm + "-2.ppm", "-crop 500x400+500+0 +repage");
    EXPECT_LT(mean_difference(blank, std::vector<uint8_t>(blank.size(), 255)), 0.5);
    if (getenv("KEEP_PRINT")) return;
    std::remove((ppm + "-1.ppm").c_str());
    std::remove((ppm + "-2.ppm").c_str());
    std::remove(pdf.c_str());
}

TEST_F(DsplPrint, GridsAndCellsAreCheckedAndThePagePrintRestoresTheClipRectangle) {
    HIORRA image = load("", "one.png");
    ASSERT_NE(image, nullptr);
    HDC printer = platform::gdi::testing::create_printer_dc(400, 300, 100, [](HDC, int) {});
    ASSERT_NE(printer, nullptr);
    HIORRA list[1] = {image};
    struct grid {
        int32_t columns, rows;
    };
    for (const grid& g : {grid{0, 1}, grid{1, 0}, grid{-1, 2}, grid{65536, 65536}}) {
        SCOPED_TRACE(std::to_string(g.columns) + " x " + std::to_string(g.rows));
        KR_error_clear();
        EXPECT_EQ(PX_dspl_document_print(list, 1, 0, printer, g.columns, g.rows, 0, 0, 1, nullptr, nullptr), 1);
        EXPECT_EQ(top_error(), -4880);
    }
    KR_error_clear();
    const double cells[4] = {0.1, 0.1, 0.5, 0.5};
    EXPECT_EQ(PX_dspl_document_print_custom(list, 1, 0, printer, 0, cells, 1, nullptr, nullptr), 1);
    EXPECT_EQ(top_error(), -4880);
    KR_error_clear();
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(PX_dspl_document_print_custom(list, 1, 0, screen, 1, cells, 1, nullptr, nullptr), 1);
    EXPECT_EQ(top_error(), -4860);
    ReleaseDC(nullptr, screen);
    KR_error_clear();

    // The page print lays the image out in its rectangle and puts the clip rectangle back.
    const PXDsplRect clip{3, 4, 50, 60};
    ASSERT_EQ(PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_CLIP_RECT, nullptr, nullptr, &clip, 0, 0, 0, 0), 0);
    const double half[4] = {0.5, 0.0, 0.5, 1.0};
    for (int32_t print : {0, 1}) {
        EXPECT_EQ(PX_dspl_page_print(image, 0, printer, half, print), 0);
        EXPECT_EQ(PX_dspl_page_print(image, 0, printer, nullptr, print), 0);
        PXDsplRect back{0, 0, 0, 0};
        ASSERT_EQ(PX_dspl_layout_get(image, 0, nullptr, nullptr, &back, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(back.x, clip.x);
        EXPECT_EQ(back.width, clip.width);
        EXPECT_EQ(back.height, clip.height);
    }
    // A dead image: -4870, nothing printed.
    EXPECT_EQ(PX_dspl_image_print(reinterpret_cast<HIORRA>(uintptr_t{0x99}), 0, printer, 1), 1);
    EXPECT_EQ(top_error(), -4870);
    DeleteDC(printer);
}

// An overlay on a print: the page is painted magenta first, and where the overlay holds its key
// colour (black) the printed picture stays open so the page shows through, at the place the layout
// gives the overlay. Over the picture the overlay's offset and size are in picture pixels and the
// overlay turns with the picture (ImageMagick turns the expected hole); placed in device units it
// stays where it is on the page whatever the orientation.
TEST_F(DsplPrint, AnOverlayIsPrintedWhereTheLayoutPutsIt) {
    HIORRA image = load("", "overlaid.png");
    ASSERT_NE(image, nullptr);
    const std::string hole = scratch("print_hole.png");
    files_.push_back(hole);
    // Black (the key) but for a white column at its left.
    ASSERT_TRUE(
        pxcore_testing::run("convert -size 20x10 xc:black -fill white -draw \"rectangle 0,0 3,9\" PNG24:" + hole));
    images_.emplace_back();
    ASSERT_EQ(iPX_load_file(0, hole.c_str(), 1, &images_.back().h, nullptr), 0);
    HIORRA overlay = images_.back().h;

    struct overlay_case {
        const char* what;
        uint32_t flags;
        int32_t orientation;
        int64_t offset[2];
        // The open rectangle in the unoriented placement (over the picture) or, in device units,
        // from the printed picture's corner (where the device offset counts from too).
        const char* rectangle;
        bool on_page;
    };
    // Zoom 2: the overlay's open part (columns 4 to 19 of 20, rows 0 to 9) over the picture at
    // {30, 12} spans picture columns 34 to 49 and rows 12 to 21, so placement columns 68 to 99 and
    // rows 24 to 43.
    const overlay_case kCases[] = {
        {"over the picture", 0x030, 1, {30, 12}, "68,24 99,43", false},
        {"over the picture, turned", 0x030, 6, {30, 12}, "68,24 99,43", false},
        {"over the picture, flipped", 0x030, 4, {30, 12}, "68,24 99,43", false},
        {"in device units", 0x310, 1, {60, 24}, "64,24 79,33", true},
        {"in device units, turned", 0x310, 6, {60, 24}, "64,24 79,33", true},
    };
    const char* const kTurns[] = {"",           "",           "-flop",       "-rotate 180", "-flip",
                                  "-transpose", "-rotate 90", "-transverse", "-rotate 270"};
    const std::string page_png = scratch("overlay_page.png");
    const std::string want_png = scratch("overlay_want.png");
    files_.push_back(page_png);
    files_.push_back(want_png);
    constexpr int kW = 300, kH = 200;
    for (const overlay_case& c : kCases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        const uint8_t none[3] = {0, 0, 0};
        ASSERT_EQ(PX_dspl_background_set(image, 0, 0, none, nullptr), 0);
        ASSERT_EQ(PX_dspl_zoom_set(image, 0, 0x11, 2.0, 2.0), 0);
        ASSERT_EQ(PX_dspl_orientation_set(image, 0, c.orientation), 0);
        HDC printer = platform::gdi::testing::create_printer_dc(
            kW, kH, kDpi, [&](HDC dc, int) { platform::gdi::testing::save_png(dc, page_png); });
        ASSERT_NE(printer, nullptr);
        PXDsplRect P2{0, 0, 0, 0};
        ASSERT_EQ(PX_dspl_image_calc(image, 0, nullptr, printer, &P2), 0);
        const bool turned = c.orientation >= 5;
        ASSERT_EQ(P2.width, turned ? 92 : 140);
        ASSERT_EQ(P2.height, turned ? 140 : 92);
        const PXDsplRect whole_overlay{0, 0, 20, 10};
        const int64_t offset[2] = {c.offset[0] + (c.on_page ? P2.x : 0), c.offset[1] + (c.on_page ? P2.y : 0)};
        ASSERT_EQ(PX_dspl_transparency_set(image, 0, c.flags, nullptr, overlay, &whole_overlay, offset), 0);
        DOCINFOA doc{};
        ASSERT_GT(StartDocA(printer, &doc), 0);
        ASSERT_GT(StartPage(printer), 0);
        const RECT page{0, 0, kW, kH};
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(printer, &page, magenta);
        DeleteObject(magenta);
        ASSERT_EQ(PX_dspl_image_print(image, 0, printer, 1), 0);
        EndPage(printer);
        EndDoc(printer);
        DeleteDC(printer);

        // The expected open pixels, white on black, over the whole page.
        const std::string canvas = c.on_page ? std::to_string(P2.width) + "x" + std::to_string(P2.height) : "140x92";
        const std::string make = "convert -size " + canvas + " xc:black -fill white -draw \"rectangle " + c.rectangle +
                                 "\" " + (c.on_page ? "" : kTurns[c.orientation]) + " -background black -extent " +
                                 std::to_string(kW) + "x" + std::to_string(kH) + "-" + std::to_string(P2.x) + "-" +
                                 std::to_string(P2.y);
        ASSERT_TRUE(pxcore_testing::run(make + " PNG24:" + want_png));
        const std::vector<uint8_t> want = magick_rgb(want_png);
        const std::vector<uint8_t> got = magick_rgb(page_png);
        ASSERT_EQ(got.size(), want.size());
        const auto in_picture = [&](int64_t x, int64_t y) {
            return x >= P2.x && x < P2.x + P2.width && y >= P2.y && y < P2.y + P2.height;
        };
        int open = 0, wrong = 0;
        for (int64_t y = 0; y < kH; ++y)
            for (int64_t x = 0; x < kW; ++x) {
                const size_t k = static_cast<size_t>((y * kW + x) * 3);
                const bool magenta_here = got[k] == 255 && got[k + 1] == 0 && got[k + 2] == 255;
                // Outside the picture the page stays as it was; inside, only the hole shows it.
                const bool expect_magenta = !in_picture(x, y) || want[k] == 255;
                open += in_picture(x, y) && magenta_here;
                wrong += magenta_here != expect_magenta;
            }
        EXPECT_GT(open, 0);
        EXPECT_EQ(wrong, 0);
    }
}
