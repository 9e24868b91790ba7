// Colour reductions on small pages: the values the methods must give at their edges, the result's
// structure, refusals with their codes, and stops that leave the image as it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ip_reduce.h"
#include "ip_testing.h"
#include "model/px_dib_runends.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// Each pixel gets the same unpacked bytes, one per channel, so pixel needs as many entries as
// depths. One row is built and then written h times over what the page helper drew; for 40 RGB
// pixels it is 120 bytes long. The handle passes to the caller, and the tests here wrap it in an
// image_ref.
HIORRA filled(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths,
              const std::vector<uint8_t>& pixel) {
    HIORRA image = ip_test::page(w, h, colorspace, depths, 1);
    PXDIB* dib = page_dib(image);
    std::vector<uint8_t> row;
    for (int64_t x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
    for (int64_t y = 0; y < h; ++y) dib->RowSegmentSet(0, y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    return image;
}

// The distinct sample bytes of the page. Comparing them with an expected set catches a stray value
// as well as a missing one: a single 0 in an otherwise white result gives {0, 1} instead of {1}.
std::set<uint8_t> values(HIORRA image) {
    const auto b = ip_test::bytes(image);
    return {b.begin(), b.end()};
}

// Answers 0 at its first call, which the reductions take as a request to stop.
int32_t stop_now(void*, int64_t, int64_t) { return 0; }

// At these edge settings a flat page gives the same index at each pixel, so one small set
// describes the whole result. With 23 rows the page spans a full period of the 16-row Bayer matrix
// and part of a second.
TEST(Reduction, FlatImagesGiveTheirEdgeValues) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pixel;
        std::function<int32_t(HIORRA)> run;
        std::set<uint8_t> want;
    };
    const Case cases[] = {
        // White reaches the largest Bayer threshold (256); black none.
        {"bayer white", {255, 255, 255}, [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 1, nullptr); }, {1}},
        {"bayer black", {0, 0, 0}, [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 1, nullptr); }, {0}},
        // Threshold 0 diffuses no error and makes everything white; above 255 nothing is white.
        {"diffuse t0", {3, 90, 7}, [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 1, 0, nullptr); }, {1}},
        {"diffuse t300",
         {250, 250, 250},
         [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 1, 300, nullptr); },
         {0}},
        {"halftone white", {255, 255, 255}, [](HIORRA i) { return iPX_IP_color_reduce_halftone(i, 9); }, {1}},
        // Pure colours of the default palette map to their own index.
        {"bayer4 red", {255, 0, 0}, [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 4, nullptr); }, {9}},
        {"diffuse4 cyan", {0, 255, 255}, [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 4, 0, nullptr); }, {14}},
        // One colour: one octree entry, every index 0.
        {"octree one colour",
         {12, 200, 77},
         [](HIORRA i) { return iPX_IP_color_reduce_octree(i, 1, 256, 0, nullptr); },
         {0}},
    };
    for (const Case& c : cases) {
        // The reductions work in place, so each case needs a page of its own.
        image_ref image(filled(40, 23, PX_CS_RGB, {8, 8, 8}, c.pixel));
        // After a failure the page still holds its colour bytes, so the test ends here rather than
        // compare those with index values.
        ASSERT_EQ(c.run(image.h), 0) << c.name;
        EXPECT_EQ(values(image.h), c.want) << c.name;
    }
    image_ref one(filled(9, 5, PX_CS_RGB, {8, 8, 8}, {12, 200, 77}));
    ASSERT_EQ(iPX_IP_color_reduce_octree(one.h, 0, 3, 0, nullptr), 0);
    // Taken from the handle after the call, so the checks read the result whether or not the
    // reduction kept the same PXDIB.
    const PXDIB* dib = page_dib(one.h);
    EXPECT_EQ(dib->DepthsGet()[0], 4);  // a count of 3 is 8 colours, 4 bits
    // The palette holds only the colour in use although 4 bits could address 16 entries. The
    // assertion also guards the reads of entry 0. That entry must be the exact colour: rounding to
    // steps of 8 would turn 12 into 8 and 77 into 72.
    ASSERT_EQ(dib->PaletteGet()->Count(), 1);
    EXPECT_EQ(dib->PaletteGet()->Data()[0].red, 12);
    EXPECT_EQ(dib->PaletteGet()->Data()[0].green, 200);
    EXPECT_EQ(dib->PaletteGet()->Data()[0].blue, 77);
}

// Twenty rows make the two ways of counting differ. Counted from the top, the bottom row would be
// matrix row 19 mod 16 = 3, whose first threshold 162 is above 100, and its first pixel would be
// black.
TEST(Reduction, BayerMatrixRowsCountFromTheBottom) {
    // Grey 100 (value 100): row 11 from the bottom starts with threshold 64, so its first pixel is
    // white; row 0 starts with 2 (white) and has 236 at column 1 (black).
    image_ref image(filled(16, 20, PX_CS_GY, {8}, {100}));
    ASSERT_EQ(iPX_IP_color_reduce_bayer(image.h, 1, nullptr), 0);
    const auto b = ip_test::bytes(image.h);
    // Turns a row counted from the bottom into an offset in the top-down bytes, one byte per
    // pixel: at(11, 0) reads row 8 from the top, byte 128.
    const auto at = [&](int64_t from_bottom, int64_t x) {
        return b[static_cast<std::size_t>((19 - from_bottom) * 16 + x)];
    };
    EXPECT_EQ(at(11, 0), 1);
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_EQ(at(16, 1), 0);  // the matrix repeats every 16 rows
    // Counted from the top this would be row 16, matrix row 0 again with threshold 2, and the
    // pixel would be white.
    EXPECT_EQ(at(3, 0), 0);   // 162
}

TEST(Reduction, PalettesOfTheAdaptiveMethods) {
    // Four colours in distinct cells: both cell methods keep each, then black up to 256.
    const std::vector<uint8_t> four = {250, 0, 0, 0, 250, 0, 0, 0, 250, 128, 128, 128};
    for (const bool median : {true, false}) {
        image_ref image(ip_test::page(4, 2, PX_CS_RGB, {8, 8, 8}, 1));
        PXDIB* dib = page_dib(image.h);
        // Both rows hold the same four colours, so each colour has two pixels and none is favoured
        // by its count.
        for (int y = 0; y < 2; ++y) dib->RowSegmentSet(0, y, 4, four.data(), 12, PX_PIXEL_UNPACKED);
        ASSERT_EQ(
            median ? iPX_IP_color_reduce_median_cut(image.h, 0, 256) : iPX_IP_color_reduce_popularity(image.h, 0, 256),
            0);
        const PXPalette* p = page_dib(image.h)->PaletteGet();
        // The count asked for is filled up even though the page has four colours; the loops below
        // rely on this size.
        ASSERT_EQ(p->Count(), 256);
        std::set<std::vector<int>> kept;
        // A set leaves the order of the four entries open but requires them to come first. Cells
        // are 8 wide, so 250 becomes 31 * 8 = 248, while 128 is already a lower corner.
        for (int i = 0; i < 4; ++i) kept.insert({p->Data()[i].red, p->Data()[i].green, p->Data()[i].blue});
        // Cell colours are the cells' lower corners.
        EXPECT_EQ(kept, (std::set<std::vector<int>>{{248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {128, 128, 128}}));
        // The channels are unsigned, so a sum of 0 means that each of them is 0.
        for (int i = 4; i < 256; ++i) EXPECT_EQ(p->Data()[i].red + p->Data()[i].green + p->Data()[i].blue, 0);
        const auto b = ip_test::bytes(image.h);
        // Four different indices in use show that no two colours were merged.
        EXPECT_EQ(std::set<uint8_t>(b.begin(), b.end()).size(), 4u);
    }
    // A caller palette of fewer than 8 entries is dropped; with 8 entries the result takes it.
    const uint8_t bgr[8 * 3] = {0,   0,   0,   0, 0,   255, 0,   255, 0,   255, 0,   0,
                                255, 255, 255, 0, 255, 255, 255, 0,   255, 255, 255, 0};
    image_ref five(filled(6, 6, PX_CS_RGB, {8, 8, 8}, {255, 0, 0}));
    ASSERT_EQ(iPX_IP_color_reduce_octree(five.h, 1, 256, 5, bgr), 0);
    // The single entry is the one the octree made for the flat red page; the five offered entries
    // leave no trace.
    EXPECT_EQ(page_dib(five.h)->PaletteGet()->Count(), 1);
    image_ref eight(filled(6, 6, PX_CS_RGB, {8, 8, 8}, {255, 0, 0}));
    ASSERT_EQ(iPX_IP_color_reduce_octree(eight.h, 1, 256, 8, bgr), 0);
    EXPECT_EQ(page_dib(eight.h)->PaletteGet()->Count(), 8);
    EXPECT_EQ(values(eight.h), std::set<uint8_t>{1});  // red is entry 1 (blue 0, green 0, red 255)
}

// The popular cell must survive when there are more cells than palette entries: the page has 1 +
// 16 = 17 cells and 16 entries are requested, so a cell counted as empty would be the one to go.
TEST(Reduction, LargeImagesCountPastSixteenBits) {
    // 65536 pixels of one cell (a 16-bit counter wraps to 0 and the cell looks empty) and 16
    // other cells of 16 pixels each: the big cell is the most popular one.
    image_ref image(filled(256, 257, PX_CS_RGB, {8, 8, 8}, {200, 10, 10}));
    std::vector<uint8_t> row(256 * 3);
    // Red steps through 0, 16, ... 240 every 16 pixels, for example x = 37 gives 32; with green at
    // 100 none of these cells is the big one.
    for (int x = 0; x < 256; ++x) row[x * 3] = static_cast<uint8_t>((x / 16) * 16), row[x * 3 + 1] = 100;
    // Only row 0 is overwritten. The other 256 rows of 256 pixels keep the flat colour, which
    // makes exactly 65536.
    page_dib(image.h)->RowSegmentSet(0, 0, 256, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    for (const bool median : {false, true}) {
        // Each method reduces its own duplicate, since the first would otherwise leave an indexed
        // page for the second.
        image_ref copy;
        ASSERT_EQ(iPX_image_duplicate(image.h, &copy.h), 0);
        ASSERT_EQ(
            median ? iPX_IP_color_reduce_median_cut(copy.h, 0, 16) : iPX_IP_color_reduce_popularity(copy.h, 0, 16), 0);
        const auto b = ip_test::bytes(copy.h);
        // Row 100 lies in the flat part. Its index is looked up in the palette, so the test does
        // not depend on where the method puts the entry.
        const PXRGBQuad& big = page_dib(copy.h)->PaletteGet()->Data()[b[256 * 100]];
        EXPECT_EQ(big.red, 200) << median;
        // Green 10 falls to its cell's lower corner 8; red 200 is 25 * 8 and stays.
        EXPECT_EQ(big.green, 8) << median;
    }
}

TEST(Reduction, RefusalsAndStopsLeaveThePage) {
    // The recorded line is checked beside the code because two cases share -2413; only the line
    // tells which check refused.
    struct Case {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        std::function<int32_t(HIORRA)> run;
        int64_t code;
        int32_t line;
    };
    const Case cases[] = {
        {"diffuse 2 bits",
         PX_CS_RGB,
         {8, 8, 8},
         [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 2, 0, nullptr); },
         -2413,
         985},
        {"bayer 16-bit", PX_CS_GY, {16}, [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 1, nullptr); }, -2413, 915},
        {"octree alpha",
         PX_CS_RGB | PX_CS_FLAG_ALPHA,
         {8, 8, 8, 8},
         [](HIORRA i) { return iPX_IP_color_reduce_octree(i, 1, 256, 0, nullptr); },
         -401,
         0},
        {"median run-ends",
         PX_CS_INDEXED,
         {1},
         [](HIORRA i) { return iPX_IP_color_reduce_median_cut(i, 0, 256); },
         -3210,
         201},
    };
    for (const Case& c : cases) {
        image_ref image(ip_test::page(5, 4, c.colorspace, c.depths, 2));
        const auto before = ip_test::bytes(image.h);
        // Without this, a record left by an earlier case could pass for the one expected here.
        KR_error_clear();
        EXPECT_EQ(c.run(image.h), 1) << c.name;
        EXPECT_EQ(ip_test::last_record().code, c.code) << c.name;
        EXPECT_EQ(ip_test::last_record().line, c.line) << c.name;
        EXPECT_EQ(ip_test::bytes(image.h), before) << c.name;
    }
    const std::function<int32_t(HIORRA)> stopped[] = {
        [](HIORRA i) { return iPX_IP_color_reduce_octree(i, 0, 16, 0, nullptr); },
        [](HIORRA i) { return iPX_IP_color_reduce_median_cut(i, 0, 64); },
        [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 4, 0, nullptr); },
        [](HIORRA i) { return iPX_IP_color_reduce_halftone(i, 0); },
    };
    for (const auto& run : stopped) {
        image_ref image(ip_test::page(30, 20, PX_CS_RGB, {8, 8, 8}, 5));
        const auto before = ip_test::bytes(image.h);
        // Set only once the page and its bytes are ready, so that the stop can reach nothing but
        // the reduction.
        ORr_status_callback_set(stop_now, nullptr);
        KR_error_clear();
        EXPECT_EQ(run(image.h), 1);
        // Removed before any check, because the callback is not tied to an image and would
        // otherwise stay in force for the next page.
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(ip_test::last_record().code, -2113);
        // A page already turned into indices would have one channel here.
        EXPECT_EQ(page_dib(image.h)->ChannelCount(), 3);
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

TEST(Reduction, RandomPagesOfEveryAcceptedFormReduce) {
    struct Form {
        int32_t colorspace;
        std::vector<int64_t> depths;
    };
    // The extra channel is accepted by the same octree method that refuses an alpha channel above,
    // so the flag decides and not the number of channels.
    const Form forms[] = {
        {PX_CS_RGB, {8, 8, 8}}, {PX_CS_GY, {8}}, {PX_CS_GY, {4}}, {PX_CS_RGB | PX_CS_FLAG_EXTRA, {8, 8, 8, 8}}};
    for (const Form& f : forms) {
        const bool eight = f.depths[0] == 8;
        // The order matters: the loop below skips by position, so the adaptive methods must stay
        // together from index 5 on. The last entry asks for 300 colours, more than 8-bit indices
        // can number, and must still succeed.
        const std::function<int32_t(HIORRA)> runs[] = {
            [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 1, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_bayer(i, 4, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 1, 128, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_diffuse(i, 4, 0, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_halftone(i, 0); },
            [](HIORRA i) { return iPX_IP_color_reduce_octree(i, 0, 256, 0, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_octree(i, 0, 16, 0, nullptr); },
            [](HIORRA i) { return iPX_IP_color_reduce_median_cut(i, 1, 100); },
            [](HIORRA i) { return iPX_IP_color_reduce_popularity(i, 0, 300); },
        };
        for (std::size_t k = 0; k < std::size(runs); ++k) {
            if (!eight && k >= 5) continue;  // the adaptive methods take 8-bit channels only
            // An odd width leaves a partly filled last byte in packed rows: 97 pixels take 12
            // bytes and 1 bit at 1 bit each, or 48 and a half bytes at 4.
            image_ref image(ip_test::page(97, 61, f.colorspace, f.depths, 11));
            KR_error_clear();
            ASSERT_EQ(runs[k](image.h), 0) << "form " << f.colorspace << " method " << k;
            const PXDIB* dib = page_dib(image.h);
            EXPECT_EQ(dib->ColorSpaceGet().id(), PX_CS_INDEXED);
            EXPECT_EQ(dib->ChannelCount(), f.depths.size() == 4 ? 2 : 1);  // the extra channel is carried
        }
    }
}

}  // namespace
