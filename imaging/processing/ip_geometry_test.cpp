// Geometry: the entries' and dispatchers' refusals, the resize engines' arithmetic on small
// images, run lists of crop, flip and quarter turns, stops from the status callback, regions.
#include "ip_geometry.h"

#include <gtest/gtest.h>
#include <pxcore/pxprocess.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ip_area.h"
#include "ip_rect.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_dib_runends.h"
#include "model/px_pixel.h"
#include "model/sample_bytes.h"
#include "model/raster_pack.h"
#include "palette.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// A page of one 8-bit (or 16-bit) channel holding the given samples row by row.
HIORRA grey_page(int64_t w, int64_t h, const std::vector<int64_t>& values, int64_t depth = 8, bool is_signed = false) {
    // Values are given row by row, so values must hold at least w * h entries. Sample (x, y) is
    // entry y * w + x.
    HIORRA image = ip_test::page(w, h, PX_CS_GY, {depth}, 1);
    PXDIB* dib = page_dib(image);
    dib->IsSignedSet(is_signed ? 1 : 0);
    const int64_t unit = depth / 8;
    for (int64_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row(static_cast<std::size_t>(w * unit));
        for (int64_t x = 0; x < w; ++x) {
            // Going through uint64_t keeps the two's complement pattern of a negative sample, and
            // its bytes are then taken lowest first. At 16 bits, -1000 is 0xFC18 and is stored as
            // 0x18, 0xFC.
            const auto v = static_cast<uint64_t>(values[static_cast<std::size_t>(y * w + x)]);
            for (int64_t b = 0; b < unit; ++b)
                row[static_cast<std::size_t>(x * unit + b)] = static_cast<uint8_t>(v >> (8 * b));
        }
        // The buffer holds exactly one row of whole bytes per sample, so its size equals the row
        // length handed over here. Depths below 8 would make unit 0 and cannot be used with this
        // helper.
        dib->RowSegmentSet(0, y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    }
    return image;
}

// Reads the page back as a flat list of samples, the counterpart of grey_page. A page of several
// channels gives one entry per channel sample, not per pixel.
std::vector<int64_t> samples(HIORRA image) {
    const PXDIB* dib = page_dib(image);
    const auto raw = ip_test::bytes(image);
    // Run-ends pages are read as one byte per pixel, so their 1-bit storage depth must not be used
    // for the step. 1 / 8 would be 0 and the loop below would not advance.
    const int64_t unit = dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8;
    std::vector<int64_t> out;
    for (std::size_t i = 0; i < raw.size(); i += static_cast<std::size_t>(unit)) {
        uint64_t v = 0;
        for (int64_t b = 0; b < unit; ++b) v |= uint64_t{raw[i + static_cast<std::size_t>(b)]} << (8 * b);
        // Only signed 16-bit samples are sign-extended: 0xF830 comes back as -2000. Other widths
        // come back as unsigned patterns, so a 32-bit 0xFFFFFFFF reads as 4294967295, which the
        // flat 32-bit test relies on.
        out.push_back(unit == 2 && dib->IsSignedGet() ? static_cast<int16_t>(v) : static_cast<int64_t>(v));
    }
    return out;
}

// The first word of a run list is its length in words, itself included, so runs[0] bounds the
// copy. The result is a copy and stays usable after the page changes.
std::vector<int64_t> run_row(HIORRA image, int64_t y) {
    const auto* runs = static_cast<const int64_t*>(page_dib(image)->RowPtrGet(y));
    return {runs, runs + runs[0]};
}

// A 1-bit run-ends page whose row y is the given run list.
HIORRA runends_page(int64_t w, const std::vector<std::vector<int64_t>>& rows) {
    // In each list, word 0 is the word count and the run ends follow, with the first run of value
    // 1 and the values alternating. The width closes the list, three times over. With w = 10, {5,
    // 2, w, w, w} is two pixels of 1 then eight of 0, and {5, 0, w, w, w} is a row of 0.
    HIORRA image = ip_test::page(w, std::ssize(rows), PX_CS_GY, {1}, 1);
    auto* dib = static_cast<PXDIBRunEnds*>(page_dib(image));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // The row is allocated with the run-list allocator because RowSet puts it into the DIB. It
        // is not freed here.
        int64_t* r = runs_row_alloc_words(std::ssize(rows[y]));
        std::memcpy(r, rows[y].data(), rows[y].size() * 8);
        dib->RowSet(static_cast<int64_t>(y), r);
    }
    return image;
}

// Checks that an entry returned 1 and left the expected error record. Callers clear the error
// state first, so the record read here comes from the call under test and not from an earlier
// refusal.
void expect_record(int32_t status, int64_t code, const char* file, int32_t line, const std::string& what) {
    EXPECT_EQ(status, 1) << what;
    const auto r = ip_test::last_record();
    EXPECT_EQ(r.code, code) << what;
    // A null file means that only the code is checked, for refusals whose place in the source is
    // not part of the expectation.
    if (file) {
        EXPECT_EQ(r.file, file) << what;
        EXPECT_EQ(r.line, line) << what;
    }
}

TEST(Geometry, RefusalsCarryTheirCodesAndLines) {
    // The two pages are shared by all the cases below, which works only because a refused call
    // leaves its page as it was. The byte comparison after the loop checks just that.
    image_ref rgb(ip_test::page(20, 10, PX_CS_RGB, {8, 8, 8}, 3));
    image_ref indexed(ip_test::page(20, 10, PX_CS_INDEXED, {8}, 3));
    page_dib(indexed.h)->PaletteAlloc(256);
    const uint8_t green[3] = {0, 200, 0};
    // A green entry makes the palette a colour palette and not a grey one, which the bicubic
    // rotation case below needs.
    ASSERT_EQ(iPX_palette_entry_set(indexed.h, green, 1), 0);
    image_ref bits(ip_test::page(20, 10, PX_CS_GY, {1}, 3));
    const auto rgb_before = ip_test::bytes(rgb.h), indexed_before = ip_test::bytes(indexed.h);
    struct {
        const char* what;
        // Plain function pointers suffice because the lambdas capture nothing. Each receives both
        // pages and uses the one its case is about, or neither when the refusal is for a null
        // image.
        int32_t (*call)(HIORRA, HIORRA);
        int64_t code;
        const char* file;
        int32_t line;
    } cases[] = {
        {"width 0", [](HIORRA i, HIORRA) { return iPX_IP_resize(i, nullptr, 0, 5, 2, nullptr, 0, 50); }, -4880,
         "Processing", 208},
        {"method 10", [](HIORRA i, HIORRA) { return iPX_IP_resize(i, nullptr, 5, 5, 10, nullptr, 0, 50); }, -401,
         "c_Processing", 149},
        {"bilinear on a palette", [](HIORRA, HIORRA p) { return iPX_IP_resize(p, nullptr, 5, 5, 2, nullptr, 0, 50); },
         -4880, "Processing", 208},
        {"thumbnail of height -1",
         [](HIORRA i, HIORRA) {
             HIORRA out = nullptr;
             return iPX_IP_thumbnail_create(i, &out, 5, -1, 0, nullptr, 0, 50);
         },
         -4880, "Processing", 246},
        {"grey scale on a standard DIB",
         [](HIORRA i, HIORRA) { return iPX_IP_resize(i, nullptr, 5, 5, 5, nullptr, 0, 50); }, -4880, "Processing", 208},
        {"no image", [](HIORRA, HIORRA) { return iPX_IP_resize(nullptr, nullptr, 5, 5, 0, nullptr, 0, 50); }, -3380,
         "c_Processing", 1491},
        {"canvas without image",
         [](HIORRA, HIORRA) { return iPX_IP_resize_canvas(nullptr, nullptr, 5, 5, 0, 0, nullptr); }, -3380,
         "c_Processing", 1541},
        {"thumbnail without out",
         [](HIORRA i, HIORRA) { return iPX_IP_thumbnail_create(i, nullptr, 5, 5, 0, nullptr, 0, 50); }, -3380,
         "c_Processing", 1915},
        {"flip without image", [](HIORRA, HIORRA) { return iPX_IP_flip(nullptr, 0); }, -3380, "c_Processing", 1420},
        {"crop without rectangle", [](HIORRA i, HIORRA) { return iPX_IP_crop(i, nullptr); }, -3380, "c_Processing",
         1448},
        {"rotation of a colour palette image, bicubic",
         [](HIORRA, HIORRA p) { return iPX_IP_rotate_any_angle_ex(p, 30, 0, nullptr, 8); }, -4880, "Processing", 333},
        {"rotation, method 3", [](HIORRA i, HIORRA) { return iPX_IP_rotate_any_angle_ex(i, 30, 0, nullptr, 3); }, -4880,
         "Processing", 333},
        {"rotation without image", [](HIORRA, HIORRA) { return iPX_IP_rotate_any_angle_ex(nullptr, 3, 0, nullptr, 0); },
         -3380, "c_Processing", 1663},
        {"rotation by NaN degrees", [](HIORRA i, HIORRA) { return iPX_IP_rotate_any_angle(i, std::nan(""), 1); }, -401,
         nullptr, 0},
        {"rotation by 1e300 degrees", [](HIORRA i, HIORRA) { return iPX_IP_rotate_any_angle(i, 1e300, 1); }, -401,
         nullptr, 0},
        {"rotation by -1e300 degrees",
         [](HIORRA i, HIORRA) { return iPX_IP_rotate_any_angle_ex(i, -1e300, 0, nullptr, 2); }, -401, nullptr, 0},
        {"area statistics without a result",
         [](HIORRA i, HIORRA) { return iPX_IP_area_info_get(i, nullptr, nullptr, 7, 1, 0); }, -3380, "c_Processing", 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a call that left no record cannot pass on the record of
        // the case before it.
        KR_error_clear();
        expect_record(c.call(rgb.h, indexed.h), c.code, c.file, c.line, c.what);
    }
    EXPECT_EQ(ip_test::bytes(rgb.h), rgb_before);
    EXPECT_EQ(ip_test::bytes(indexed.h), indexed_before);

    // Nearest neighbour is taken by a palette image and keeps the palette.
    KR_error_clear();
    // With a null output pointer the resize works in place and the page itself becomes 7 x 4. It
    // therefore has to come after the byte comparison above.
    EXPECT_EQ(iPX_IP_resize(indexed.h, nullptr, 7, 4, 3, nullptr, 0, 50), 0);
    EXPECT_EQ(page_dib(indexed.h)->WidthGet(), 7);
    EXPECT_NE(page_dib(indexed.h)->PaletteGet(), nullptr);
    // Run-ends: bicubic refused, the others reach the run-ends resize.
    KR_error_clear();
    expect_record(iPX_IP_resize(bits.h, nullptr, 5, 5, 8, nullptr, 0, 50), -4880, "Processing", 208, "bicubic 1-bit");
    for (uint32_t method : {0u, 5u, 9u}) {
        // A new page for each method, since a successful in-place resize changes its size and,
        // with method 5, its kind.
        image_ref one(ip_test::page(20, 10, PX_CS_GY, {1}, 3));
        KR_error_clear();
        EXPECT_EQ(iPX_IP_resize(one.h, nullptr, 5, 5, method, nullptr, 0, 50), 0) << method;
        // Method 5 turns the 1-bit page into a standard DIB, while methods 0 and 9 keep the run
        // lists. Code that casts the DIB to its run-ends type after a resize has to check the kind
        // first.
        EXPECT_EQ(page_dib(one.h)->KindGet(), method == 5 ? PX_DIB_KIND_STD : PX_DIB_KIND_RUNENDS) << method;
    }
    // A background pixel that does not fit the DIB.
    PXPixel wrong;
    wrong.Init(1, 16);
    KR_error_clear();
    // The dispatcher is called directly here and reports by throwing, unlike the iPX_ entries,
    // which return 1 and leave a record. Code and line are therefore read from the exception.
    try {
        ORb_IP_rotate_any_angle_dispatch(rgb.h, 1, 0, &wrong, 0);
        // Reached only when the dispatcher did not throw, which would otherwise let the test pass
        // without a check.
        ADD_FAILURE();
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -1);
        EXPECT_EQ(e.line_get(), 349);
    }
}

TEST(Geometry, OptionsCarryTheirValues) {
    image_ref rgb16(ip_test::page(4, 4, PX_CS_RGB, {16, 16, 16}, 1));
    image_ref indexed(ip_test::page(4, 4, PX_CS_INDEXED, {8}, 1));
    // The factory hands the background pixel over through this holder, and the options only point
    // to it. The holder has to stay alive and unchanged as long as the options' background is in
    // use.
    std::unique_ptr<PXPixel> pixel;
    struct {
        uint32_t method;
        int32_t value;
        int32_t expected;
    } clamps[] = {{5, 50, 50}, {5, 150, 100}, {6, -3, 0}, {7, 100, 100}};
    // For methods 5 to 7 the value is kept within 0 to 100: 150 becomes 100, -3 becomes 0, and 50
    // and 100 pass unchanged.
    for (const auto& c : clamps) {
        std::unique_ptr<PXInterpolationOptions> o(
            ORb_IP_interpolation_options_create(rgb16.h, nullptr, c.method, c.value, 0, &pixel));
        EXPECT_EQ(o->method, static_cast<int32_t>(c.method));
        // The factory returns the base type, and the derived type follows from the method. The
        // cast is valid only because methods 5 to 7 are asked for here.
        EXPECT_EQ(static_cast<PXGrayScaleInterpolationOptions*>(o.get())->value, c.expected);
    }
    std::unique_ptr<PXInterpolationOptions> bi(ORb_IP_interpolation_options_create(rgb16.h, nullptr, 2, 0, 0, &pixel));
    EXPECT_EQ(static_cast<PXBilinearInterpolationOptions*>(bi.get())->parameter, 0.75);
    std::unique_ptr<PXInterpolationOptions> cu(ORb_IP_interpolation_options_create(rgb16.h, nullptr, 8, 0, 0, &pixel));
    EXPECT_EQ(static_cast<PXBicubicInterpolationOptions*>(cu.get())->parameter, 1.35);

    // Background bytes: scaled by << 8 on 16-bit channels, indices unscaled on Indexed images.
    const uint8_t bytes[3] = {255, 0, 7};
    std::unique_ptr<PXInterpolationOptions> canvas(
        ORb_IP_interpolation_options_create(rgb16.h, bytes, 9, -12, 34, &pixel));
    const auto* c = static_cast<PXCanvasInterpolationOptions*>(canvas.get());
    EXPECT_EQ(c->x_offset, -12);
    EXPECT_EQ(c->y_offset, 34);
    ASSERT_EQ(c->background, pixel.get());
    // With legacy mode 0 the first and third channels change places, so the first background byte
    // is looked for in channel 2, otherwise in channel 0.
    const bool swapped = ORb_pix_access_legacy_mode_get() == 0;
    // 255 << 8 is 65280, so a full 8-bit level does not become the 16-bit maximum of 65535.
    EXPECT_EQ(pixel->ValueGet(swapped ? 2 : 0), 65280);
    std::unique_ptr<PXInterpolationOptions> pad(ORb_IP_interpolation_options_create(indexed.h, bytes, 4, 0, 0, &pixel));
    EXPECT_EQ(pixel->ValueGet(0), 255);
}

TEST(Geometry, AreaClamp) {
    // Each row holds x, y, width and height going in and then the four expected values, for an
    // image of 100 x 50. In the first, x = 120 moves to the last column 99, which leaves a width
    // of 1, and height 80 is cut to 50. In the second, the negative width becomes 0 and the rest
    // stays.
    const int64_t cases[][8] = {{120, -5, 30, 80, 99, 0, 1, 50}, {10, 10, -3, 5, 10, 10, 0, 5}};
    for (const auto& c : cases) {
        int64_t x = c[0], y = c[1], w = c[2], h = c[3];
        ORb_IP_area_clamp(100, 50, &x, &y, &w, &h);
        EXPECT_EQ((std::vector<int64_t>{x, y, w, h}), (std::vector<int64_t>{c[4], c[5], c[6], c[7]}));
    }
}

// Mode 1 lets the page grow to hold the turned image and mode 0 keeps its size. For 100 x 50 at 45
// degrees, 150 * 0.7071 is about 106.07, giving width 106. The height is expected at 105, so the
// two axes must not be treated as interchangeable.
TEST(Geometry, RotatedSizes) {
    image_ref image(ip_test::page(100, 50, PX_CS_GY, {8}, 1));
    struct {
        double degrees;
        uint32_t mode;
        int64_t w, h;
    } cases[] = {{45, 1, 106, 105}, {90, 1, 50, 100}, {45, 0, 100, 50}, {180, 1, 100, 50}, {-90, 1, 50, 100}};
    for (const auto& c : cases) {
        int64_t w = 0, h = 0;
        EXPECT_EQ(iPX_IP_rotate_compute_size(image.h, c.degrees, c.mode, &w, &h), 0);
        EXPECT_EQ(w, c.w) << c.degrees;
        EXPECT_EQ(h, c.h) << c.degrees;
    }
    KR_error_clear();
    int64_t w = 0, h = 0;
    // The size query refuses a null image with the same code as the other entries. The two size
    // variables are not looked at after a refusal.
    expect_record(iPX_IP_rotate_compute_size(nullptr, 1, 1, &w, &h), -3380, "c_Processing", 1823, "null image");
}

// Resizes a grey page and returns its samples.
std::vector<int64_t> resized(int64_t w, int64_t h, const std::vector<int64_t>& values, int64_t W, int64_t H,
                             uint32_t method, int64_t depth = 8, bool is_signed = false) {
    // The page is resized in place and its samples are copied out, so the result does not depend
    // on the page's lifetime.
    image_ref image(grey_page(w, h, values, depth, is_signed));
    KR_error_clear();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. After a failure here the size checks and the sample read still run.
    EXPECT_EQ(iPX_IP_resize(image.h, nullptr, W, H, method, nullptr, 0, 50), 0);
    EXPECT_EQ(page_dib(image.h)->WidthGet(), W);
    EXPECT_EQ(page_dib(image.h)->HeightGet(), H);
    return samples(image.h);
}

TEST(Geometry, EnginesOnSmallImages) {
    // Nearest: an exact half goes to the lower index.
    EXPECT_EQ(resized(3, 1, {10, 20, 30}, 6, 1, 3), (std::vector<int64_t>{10, 10, 20, 20, 30, 30}));
    // None: truncated positions.
    EXPECT_EQ(resized(4, 1, {1, 2, 3, 4}, 2, 1, 0), (std::vector<int64_t>{1, 3}));
    // Box average from 15 to 11 columns: the last column averages columns 13 and 14.
    std::vector<int64_t> ramp(15);
    for (int i = 0; i < 15; ++i) ramp[static_cast<std::size_t>(i)] = i * 10;
    // The step is 15 / 11, about 1.364, so the last target column spans 13.64 to 15 and touches
    // the source columns 13 and 14, whose values are 130 and 140.
    const auto box = resized(15, 1, ramp, 11, 1, 1);
    EXPECT_EQ(box.back(), (130 + 140) / 2);
    // Wide boxes keep a flat image's level (weights of 8192 / n would darken it, and make a box
    // of more than 8192 pixels black).
    EXPECT_EQ(resized(9000, 3, std::vector<int64_t>(27000, 255), 1, 1, 1), (std::vector<int64_t>{255}));
    // 8192 / 151 truncates to 54, and 151 weights of 54 add up to 8154. A level of 200 would then
    // come out as 199.
    EXPECT_EQ(resized(151, 1, std::vector<int64_t>(151, 200), 1, 1, 1), (std::vector<int64_t>{200}));
    // Signed 16-bit samples keep their sign.
    EXPECT_EQ(resized(2, 1, {-1000, -3000}, 1, 1, 1, 16, true), (std::vector<int64_t>{-2000}));
    // Same size with bilinear or bicubic copies the rows.
    std::vector<int64_t> any(35);
    // The step 37 is odd, so the 35 values are all different modulo 256, and a sample copied to
    // the wrong place or filtered with its neighbours would show.
    for (int i = 0; i < 35; ++i) any[static_cast<std::size_t>(i)] = (i * 37) % 256;
    EXPECT_EQ(resized(7, 5, any, 7, 5, 2), any);
    EXPECT_EQ(resized(7, 5, any, 7, 5, 8), any);
    // One row enlarged with bicubic: every row equals it; bilinear between 0 and 255.
    const auto tall = resized(2, 1, {0, 255}, 2, 4, 8);
    EXPECT_EQ(tall, (std::vector<int64_t>{0, 255, 0, 255, 0, 255, 0, 255}));
    const auto line = resized(2, 1, {0, 255}, 4, 1, 2);
    // Target column 1 lies at 1/3 between the two samples. As an 8-bit fraction that is 85, and
    // 255 * 85 / 256 truncates to 84. Column 2 has the fraction 170 and gives 169. The end columns
    // hit the source samples exactly.
    EXPECT_EQ(line, (std::vector<int64_t>{0, 84, 169, 255}));  // 8-bit fractions, truncated
    // A one-pixel-wide source enlarged: every column takes the single sample.
    EXPECT_EQ(resized(1, 2, {9, 9}, 3, 2, 2), (std::vector<int64_t>{9, 9, 9, 9, 9, 9}));
    // Downscale filter: a flat image stays flat.
    EXPECT_EQ(resized(40, 40, std::vector<int64_t>(1600, 77), 5, 5, 2), std::vector<int64_t>(25, 77));
    // From 40 to 5 each target pixel gathers a wide window of source pixels. The bicubic weights
    // have to add up closely enough to one for 77 to survive the rounding.
    EXPECT_EQ(resized(40, 40, std::vector<int64_t>(1600, 77), 5, 5, 8), std::vector<int64_t>(25, 77));
}

TEST(Geometry, PaddingAndCanvasPlaceTheImage) {
    const std::vector<int64_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    // Padding keeps the image at the top left and fills the added column and row with 0 when no
    // background is given. The samples themselves are not scaled.
    EXPECT_EQ(resized(3, 2, src, 4, 3, 4), (std::vector<int64_t>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));
    // Canvas with the offset (-1, 1) into 4 x 3: the first row background, then column 1 onwards.
    image_ref image(grey_page(3, 2, src));
    const uint8_t bg[1] = {9};
    // A negative x offset cuts columns off the left: target column 0 takes source column 1. The y
    // offset of 1 leaves target row 0 to the background, so source row 0 (1, 2, 3) ends up as 2,
    // 3, 9, 9 in target row 1.
    EXPECT_EQ(iPX_IP_resize_canvas(image.h, nullptr, 4, 3, -1, 1, bg), 0);
    EXPECT_EQ(samples(image.h), (std::vector<int64_t>{9, 9, 9, 9, 2, 3, 9, 9, 5, 6, 9, 9}));

    // 200 x 100 at (10, 20) with {255, 0, 0}: channel 0 or 2 by the legacy setting.
    image_ref rgb(ip_test::page(50, 40, PX_CS_RGB, {8, 8, 8}, 5));
    const uint8_t red[3] = {255, 0, 0};
    HIORRA copy = nullptr;
    const auto before = ip_test::bytes(rgb.h);
    ASSERT_EQ(iPX_IP_resize_canvas(rgb.h, &copy, 200, 100, 10, 20, red), 0);
    // The entry returned a new handle in copy. The holder takes it at once, so a failing ASSERT
    // further down does not leave it behind.
    image_ref held(copy);
    EXPECT_EQ(ip_test::bytes(rgb.h), before);
    PXDIB* dib = page_dib(copy);
    ASSERT_EQ(dib->WidthGet(), 200);
    uint8_t corner[3], placed[3], source[3];
    dib->PixelGet(0, 0, corner, 3);
    // The source's top left pixel must lie exactly at the offset, while (0, 0) is outside the
    // placed image and shows the background.
    dib->PixelGet(10, 20, placed, 3);
    page_dib(rgb.h)->PixelGet(0, 0, source, 3);
    const bool swapped = ORb_pix_access_legacy_mode_get() == 0;
    EXPECT_EQ(corner[0], swapped ? 0 : 255);
    EXPECT_EQ(corner[2], swapped ? 255 : 0);
    EXPECT_EQ(std::memcmp(placed, source, 3), 0);
}

// With an output pointer the entries build a second page and must leave the source's size and
// bytes alone. The thumbnail is made from the same source after the resize, so a change by either
// call would be seen.
TEST(Geometry, CopyModeLeavesTheSource) {
    image_ref rgb(ip_test::page(30, 20, PX_CS_RGB, {8, 8, 8}, 5));
    const auto before = ip_test::bytes(rgb.h);
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_IP_resize(rgb.h, &copy, 12, 9, 2, nullptr, 0, 50), 0);
    image_ref held(copy);
    EXPECT_EQ(page_dib(copy)->WidthGet(), 12);
    EXPECT_EQ(page_dib(rgb.h)->WidthGet(), 30);
    EXPECT_EQ(ip_test::bytes(rgb.h), before);
    HIORRA thumb = nullptr;
    ASSERT_EQ(iPX_IP_thumbnail_create(rgb.h, &thumb, 6, 4, 1, nullptr, 0, 50), 0);
    image_ref held_thumb(thumb);
    EXPECT_EQ(page_dib(thumb)->HeightGet(), 4);
    EXPECT_EQ(ip_test::bytes(rgb.h), before);
}

TEST(Geometry, HugeSizesAreRefusedBeforeAllocating) {
    image_ref rgb(ip_test::page(8, 8, PX_CS_RGB, {8, 8, 8}, 5));
    for (uint32_t method : {0u, 1u, 2u, 4u, 8u, 9u}) {
        KR_error_clear();
        // 2^40 columns in one request, and 2^20 by 2^20 in the next, come to at least 2^40 pixels
        // each. The second has harmless sides and is too large only as a product.
        EXPECT_EQ(iPX_IP_resize(rgb.h, nullptr, int64_t{1} << 40, 3, method, nullptr, 0, 50), 1) << method;
        KR_error_clear();
        EXPECT_EQ(iPX_IP_resize(rgb.h, nullptr, 1 << 20, 1 << 20, method, nullptr, 0, 50), 1) << method;
        // A refusal must come before the in-place resize has changed the page, so the width is
        // still 8.
        EXPECT_EQ(page_dib(rgb.h)->WidthGet(), 8);
    }
    // A one-pixel source asked for a row whose raster would fit but whose work tables would not;
    // 1-bit pages for targets whose rows or row table do not fit. Refused at once.
    image_ref dot(ip_test::page(1, 1, PX_CS_RGB, {8, 8, 8}, 5));
    image_ref bit(ip_test::page(1, 1, PX_CS_GY, {1}, 5));
    // The clock covers the two loops below. An attempt to allocate or fill such targets before
    // refusing them would not stay within the half second allowed at the end.
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t method : {0u, 1u, 2u, 3u, 8u}) {
        KR_error_clear();
        EXPECT_EQ(iPX_IP_resize(dot.h, nullptr, int64_t{1} << 33, 1, method, nullptr, 0, 50), 1) << method;
        EXPECT_EQ(ip_test::last_record().code, -401) << method;
    }
    for (uint32_t method : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
        // The three targets are too large in different ways: 2^40 by 2^20 in both directions, one
        // pixel wide with 2^40 rows, and a single row of 2^42 pixels.
        for (const auto& [w, h] : {std::pair{int64_t{1} << 40, int64_t{1} << 20},
                                   std::pair{int64_t{1}, int64_t{1} << 40}, std::pair{int64_t{1} << 42, int64_t{1}}}) {
            KR_error_clear();
            EXPECT_EQ(iPX_IP_resize(bit.h, nullptr, w, h, method, nullptr, 0, 50), 1) << method << " " << w;
            EXPECT_EQ(ip_test::last_record().code, -401) << method;
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(page_dib(bit.h)->WidthGet(), 1);
}

TEST(Geometry, SignedSamplesResizeAsSigned) {
    // Columns of a negative value and 0 enlarged, reduced and filtered: every sample lies between
    // them at each sample width (no sample mixed as its unsigned pattern).
    for (const auto& [depth, low] : {std::pair{8, -100}, {16, -1000}, {32, -100000}}) {
        for (uint32_t method : {0u, 1u, 2u, 3u, 8u}) {
            // 20 x 15 enlarges the 9 x 7 page in both axes. 4 x 3 and 2 x 2 reduce it, so each
            // method is run in both directions.
            for (const auto& [tw, th] : {std::pair{20, 15}, {4, 3}, {2, 2}}) {
                image_ref image(ip_test::page(9, 7, PX_CS_GY, {depth}, 1));
                PXDIB* dib = page_dib(image.h);
                dib->IsSignedSet(1);
                const int64_t bytes = depth / 8;
                // Sized for the widest target of 20 columns, because the same buffer first holds
                // the 9-column source row and later each target row.
                std::vector<uint8_t> row(static_cast<std::size_t>(20 * bytes));
                // Columns 1, 4 and 7 get the negative value and the others 0, so every negative
                // column has neighbours of 0 to be mixed with.
                for (int64_t i = 0; i < 9; ++i) px_sample_put(row.data() + i * bytes, bytes, i % 3 == 1 ? low : 0);
                for (int64_t y = 0; y < 7; ++y) dib->RowSegmentSet(0, y, 9, row.data(), 9 * bytes, PX_PIXEL_UNPACKED);
                const std::string what =
                    std::to_string(depth) + " bits, method " + std::to_string(method) + " to " + std::to_string(tw);
                KR_error_clear();
                ASSERT_EQ(iPX_IP_resize(image.h, nullptr, tw, th, method, nullptr, 0, 50), 0) << what;
                // The DIB is fetched again because an in-place resize may replace the page's DIB.
                // The pointer from before the call must not be used for reading the result.
                dib = page_dib(image.h);
                int64_t outside = 0, negative = 0;
                for (int64_t y = 0; y < th; ++y) {
                    dib->RowSegmentGet(0, y, tw, row.data(), tw * bytes, PX_PIXEL_UNPACKED);
                    for (int64_t i = 0; i < tw; ++i) {
                        const int64_t v = px_sample_read(row.data() + i * bytes, bytes, true);
                        // Mixing by unsigned pattern shows as a sample above 0. At 8 bits, -100
                        // has the pattern 156, and half of it mixed with 0 would give 78.
                        outside += v < low || v > 0;
                        negative += v < 0;
                    }
                }
                EXPECT_EQ(outside, 0) << what;
                // At least one sample must be negative, otherwise a result of nothing but zeros
                // would pass the range check.
                EXPECT_GT(negative, 0) << what;
            }
        }
    }
}

TEST(Geometry, CropClampsAndRefuses) {
    std::vector<int64_t> v(100);
    // Each sample is y * 10 + x, so the values after a crop tell which source pixels were kept.
    for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = i;
    image_ref image(grey_page(10, 10, v));
    // The rectangle is left, top, right, bottom with both ends included. This one reaches past all
    // four edges, is cut back to the page and leaves it unchanged.
    const YT_RECT all = {-5, -5, 14, 14};
    EXPECT_EQ(iPX_IP_crop(image.h, &all), 0);
    EXPECT_EQ(samples(image.h), v);
    KR_error_clear();
    // Column 10 is the first one past the right edge. Nothing of the rectangle lies on the page,
    // and this is an error and not an empty crop.
    const YT_RECT outside = {10, 0, 12, 3};
    expect_record(iPX_IP_crop(image.h, &outside), -1, "ResizeStd", 1390, "crop outside");
    KR_error_clear();
    // The width is right - left + 1, here 2 - 3 + 1 = 0. An empty rectangle that starts inside the
    // page is accepted and changes nothing, unlike the one outside.
    const YT_RECT empty = {3, 3, 2, 5};  // width 0
    EXPECT_EQ(iPX_IP_crop(image.h, &empty), 0);
    EXPECT_EQ(samples(image.h), v);
    const YT_RECT inner = {2, 3, 4, 4};
    // Columns 2 to 4 and rows 3 to 4 remain, a 3 x 2 page from sample 32 to sample 44.
    EXPECT_EQ(iPX_IP_crop(image.h, &inner), 0);
    EXPECT_EQ(samples(image.h), (std::vector<int64_t>{32, 33, 34, 42, 43, 44}));
}

TEST(Geometry, RunListsOfCropFlipAndTurns) {
    const int64_t w = 10;
    // Pixels 3..6 of value 0; x = 5, width 4 starts with value 0.
    image_ref crop(runends_page(w, {{6, 3, 7, w, w, w}}));
    const YT_RECT r = {5, 0, 8, 0};
    ASSERT_EQ(iPX_IP_crop(crop.h, &r), 0);
    // Source pixels 5 and 6 are 0 and 7 and 8 are 1. The new row starts with an empty run of 1
    // ending at 0, then 0 up to 2, then 1 up to the new width 4. The closing words must carry the
    // new width and not the old 10.
    EXPECT_EQ(run_row(crop.h, 0), (std::vector<int64_t>{6, 0, 2, 4, 4, 4}));
    // Mirror of pixels 0..1 of value 1.
    image_ref flip(runends_page(w, {{5, 2, w, w, w}, {4, w, w, w}, {5, 0, w, w, w}}));
    ASSERT_EQ(iPX_IP_flip(flip.h, 0), 0);
    // The two pixels of 1 move to columns 8 and 9. The list therefore needs an empty first run and
    // grows from five words to six, so a mirrored row may not fit where the old one was.
    EXPECT_EQ(run_row(flip.h, 0), (std::vector<int64_t>{6, 0, 8, w, w, w}));
    EXPECT_EQ(run_row(flip.h, 1), (std::vector<int64_t>{4, w, w, w}));
    EXPECT_EQ(run_row(flip.h, 2), (std::vector<int64_t>{5, 0, w, w, w}));
    // Mode 1 exchanges rows top to bottom: the all-0 row 2 comes to the top and the middle row of
    // an odd height stays where it is.
    ASSERT_EQ(iPX_IP_flip(flip.h, 1), 0);
    EXPECT_EQ(run_row(flip.h, 0), (std::vector<int64_t>{5, 0, w, w, w}));
    EXPECT_EQ(run_row(flip.h, 1), (std::vector<int64_t>{4, w, w, w}));
}

TEST(Geometry, QuarterTurnsOfStandardAndRunEndsPages) {
    // A B C / D E F.
    image_ref turn1(grey_page(3, 2, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(iPX_IP_rotate_multiple_90(turn1.h, 1, 1589), 0);
    // Type 1 turns clockwise, and the page becomes 2 wide and 3 high. The left column read from
    // the bottom, 4 then 1, is the new first row.
    EXPECT_EQ(samples(turn1.h), (std::vector<int64_t>{4, 1, 5, 2, 6, 3}));
    image_ref turn3(grey_page(3, 2, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(iPX_IP_rotate_multiple_90(turn3.h, 3, 1589), 0);
    // Type 3 turns the other way, so the right column read from the top, 3 then 6, becomes the
    // first row.
    EXPECT_EQ(samples(turn3.h), (std::vector<int64_t>{3, 6, 2, 5, 1, 4}));
    image_ref turn2(grey_page(3, 2, {1, 2, 3, 4, 5, 6}));
    const PXDIB* same = page_dib(turn2.h);
    ASSERT_EQ(iPX_IP_rotate_multiple_90(turn2.h, 2, 1589), 0);
    EXPECT_EQ(samples(turn2.h), (std::vector<int64_t>{6, 5, 4, 3, 2, 1}));
    // A half turn keeps the size and works within the existing DIB, so its address stays the same.
    EXPECT_EQ(page_dib(turn2.h), same);
    // Four quarter turns are accepted and leave the samples as the half turn before left them.
    ASSERT_EQ(iPX_IP_rotate_multiple_90(turn2.h, 4, 1589), 0);
    EXPECT_EQ(samples(turn2.h), (std::vector<int64_t>{6, 5, 4, 3, 2, 1}));

    // Run-ends pages, mostly 1 and mostly 0, against the same pixels held as 8-bit grey.
    for (int mostly : {0, 1}) {
        // Neither side is a multiple of 8 and they differ, so mistakes at partly used bytes or
        // from exchanged axes would show in the comparison.
        const int64_t w = 37, h = 23;
        std::vector<int64_t> bits(static_cast<std::size_t>(w * h));
        // 7919 is not divisible by 11, so exactly every eleventh pixel differs from the rest. A
        // row of 37 shifts that pattern by 4 from row to row, which gives each row other run ends
        // than its neighbour.
        for (int64_t i = 0; i < w * h; ++i)
            bits[static_cast<std::size_t>(i)] = ((i * 7919) % 11 == 0) ? 1 - mostly : mostly;
        for (uint32_t type : {1u, 2u, 3u}) {
            image_ref grey(grey_page(w, h, bits));
            image_ref one(ip_test::page(w, h, PX_CS_GY, {1}, 1));
            std::vector<uint8_t> row(static_cast<std::size_t>(w));
            for (int64_t y = 0; y < h; ++y) {
                for (int64_t x = 0; x < w; ++x)
                    row[static_cast<std::size_t>(x)] = static_cast<uint8_t>(bits[static_cast<std::size_t>(y * w + x)]);
                page_dib(one.h)->RowSegmentSet(0, y, w, row.data(), w, PX_PIXEL_UNPACKED);
            }
            // Guards the comparison: if the page were not held as run lists, the test would
            // compare two standard DIBs and say nothing about the run-ends turn.
            ASSERT_EQ(page_dib(one.h)->KindGet(), PX_DIB_KIND_RUNENDS);
            ASSERT_EQ(iPX_IP_rotate_multiple_90(grey.h, type, 1589), 0);
            ASSERT_EQ(iPX_IP_rotate_multiple_90(one.h, type, 1589), 0);
            EXPECT_EQ(samples(one.h), samples(grey.h)) << "type " << type << " mostly " << mostly;
        }
    }
}

// Counts the calls and answers the first allow of them with go on. With allow = 2 the third call
// is the first to ask for a stop, and so does every later one.
struct stop_after {
    int64_t calls = 0;
    int64_t allow = 0;
};

int32_t status_callback(void* user, int64_t, int64_t) {
    auto* s = static_cast<stop_after*>(user);
    // Returning 0 asks the running operation to stop. The count goes up with every call, so the
    // answer does not go back to 1 after a stop.
    return s->calls++ < s->allow ? 1 : 0;
}

TEST(Geometry, AStopFromTheStatusCallbackLeavesTheImage) {
    struct {
        const char* what;
        int32_t (*call)(HIORRA);
    } cases[] = {
        {"resize none", [](HIORRA i) { return iPX_IP_resize(i, nullptr, 9, 9, 0, nullptr, 0, 50); }},
        {"resize box", [](HIORRA i) { return iPX_IP_resize(i, nullptr, 9, 9, 1, nullptr, 0, 50); }},
        {"downscale", [](HIORRA i) { return iPX_IP_resize(i, nullptr, 5, 5, 2, nullptr, 0, 50); }},
        {"crop",
         [](HIORRA i) {
             const YT_RECT r = {1, 1, 12, 12};
             return iPX_IP_crop(i, &r);
         }},
        {"quarter turn", [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 1, 1589); }},
        {"any angle, nearest", [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 33, 1, nullptr, 0); }},
        {"any angle, bilinear", [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, -33, 0, nullptr, 2); }},
        {"any angle, cubic step", [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 33, 1, nullptr, 8); }},
        // Flips work in place: a stop puts back the rows already changed.
        {"flop", [](HIORRA i) { return iPX_IP_flip(i, 0); }},
        {"flip", [](HIORRA i) { return iPX_IP_flip(i, 1); }},
        {"half turn", [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 2, 1589); }},
    };
    for (const bool bits : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (bits ? ", 1-bit" : "");
            // The interpolating rotations are not run on 1-bit pages. The cases are picked out by
            // words in their names, so renaming one changes what is run here.
            if (bits && (what.find("bilinear") != std::string::npos || what.find("cubic") != std::string::npos))
                continue;
            image_ref image(bits ? ip_test::page(20, 16, PX_CS_GY, {1}, 11)
                                 : ip_test::page(20, 16, PX_CS_RGB, {8, 8, 8}, 11));
            const auto before = ip_test::bytes(image.h);
            // The second half turn's flip is stopped after its first rows too.
            for (const int64_t allow : {2, 9}) {
                // A fresh counter for each limit. The page is kept from one limit to the next,
                // because a stopped call has to leave it as it was.
                stop_after state{0, allow};
                ORr_status_callback_set(status_callback, &state);
                KR_error_clear();
                const int32_t status = c.call(image.h);
                // Taken off before anything is checked, since the callback holds the address of a
                // local variable and would also interrupt later library calls.
                ORr_status_callback_set(nullptr, nullptr);
                if (status == 0) continue;  // done before the stop came
                EXPECT_EQ(status, 1) << what;
                EXPECT_EQ(ip_test::last_record().code, -2113) << what;
                // Size and bytes are both compared, so neither a half-finished result nor an
                // exchanged page passes for the untouched one.
                EXPECT_EQ(page_dib(image.h)->WidthGet(), 20) << what;
                EXPECT_EQ(ip_test::bytes(image.h), before) << what << ", stopped after " << allow;
            }
        }
    }
}

}  // namespace

namespace {

// Every engine on every sample width over sizes that make axes of one pixel, enlarge one axis
// while reducing the other, and pass or miss the downscale ratio.
TEST(Geometry, EveryEngineOnOddSizes) {
    // Each entry is source width and height, then target width and height. 300 x 2 to 3 x 40, for
    // example, reduces one axis by 100 and enlarges the other by 20.
    const int64_t sizes[][4] = {{1, 1, 5, 3}, {7, 1, 1, 9},    {300, 2, 3, 40}, {1, 300, 40, 2}, {9, 9, 9, 9},
                                {2, 2, 1, 1}, {50, 40, 7, 33}, {13, 17, 26, 5}, {1, 20, 1, 3}};
    for (int64_t depth : {8, 16, 32}) {
        for (const auto& s : sizes) {
            for (uint32_t method : {0u, 1u, 2u, 3u, 4u, 8u, 9u}) {
                image_ref image(ip_test::page(s[0], s[1], PX_CS_RGB, {depth, depth, depth}, 3));
                // Signed samples are used for one combination only, the box average at 16 bits.
                // The others run on unsigned samples.
                page_dib(image.h)->IsSignedSet(depth == 16 && method == 1 ? 1 : 0);
                KR_error_clear();
                ASSERT_EQ(iPX_IP_resize(image.h, nullptr, s[2], s[3], method, nullptr, 0, 3), 0)
                    << depth << " bits, method " << method << ", " << s[0] << "x" << s[1] << " to " << s[2] << "x"
                    << s[3];
                EXPECT_EQ(page_dib(image.h)->WidthGet(), s[2]);
                EXPECT_EQ(page_dib(image.h)->HeightGet(), s[3]);
            }
        }
    }
    // A flat image of the largest 32-bit value stays at that value through the box average, the
    // interpolating engines and the downscale filter (products beyond 64 bits), within what the
    // filter's rounded 20-bit weights cost.
    for (const auto& s : sizes) {
        for (uint32_t method : {1u, 2u, 8u}) {
            const int64_t n = s[0] * s[1];
            image_ref image(grey_page(s[0], s[1], std::vector<int64_t>(static_cast<std::size_t>(n), 0xFFFFFFFFll), 32));
            KR_error_clear();
            ASSERT_EQ(iPX_IP_resize(image.h, nullptr, s[2], s[3], method, nullptr, 0, 50), 0);
            // The allowed loss is one part in 100000, here 42949 below 4294967295. An overflow in
            // the sums would land far below that floor, as the samples are read back unsigned.
            const int64_t floor = 0xFFFFFFFFll - 0xFFFFFFFFll / 100000;
            for (int64_t v : samples(image.h)) ASSERT_GE(v, floor) << method;
        }
    }
}

// The optional form exchanges the resolution after a quarter turn only when asked.
TEST(Geometry, QuarterTurnOptionExchangesTheResolution) {
    // Only option 1 with a quarter turn may exchange the two values. A half turn leaves the axes
    // in place, so type 2 has to keep 300 and 150 even when the exchange is asked for.
    for (int32_t option : {0, 1}) {
        for (uint32_t type : {1u, 2u}) {
            image_ref image(ip_test::page(6, 4, PX_CS_RGB, {8, 8, 8}, 1));
            PXDIBResolution r;
            // The two axes get different values, since equal ones would hide an exchange.
            r.x_numerator = 300;
            r.y_numerator = 150;
            page_dib(image.h)->ResolutionRecordSet(r);
            ASSERT_EQ(PX_IP_rotate_multiple_90_opt(image.h, type, option), 0);
            const bool swapped = option != 0 && type == 1;
            EXPECT_EQ(page_dib(image.h)->ResolutionRecordGet().x_numerator, swapped ? 150u : 300u);
            EXPECT_EQ(page_dib(image.h)->ResolutionRecordGet().y_numerator, swapped ? 300u : 150u);
        }
    }
}

}  // namespace

namespace {

// Sets the library's SIMD switch for the length of a scope and puts back what was there.
struct simd_switch {
    int32_t before = 1;
    explicit simd_switch(int32_t usage) {
        // The present setting has to be read before it is overwritten, as the destructor puts back
        // exactly this value.
        ORr_MMX_usage_get(&before);
        ORr_MMX_usage_set(usage);
    }
    // Runs on every way out of the scope, so the switch does not stay changed for the tests that
    // follow.
    ~simd_switch() { ORr_MMX_usage_set(before); }
    // A copy would put the setting back a second time, at the end of its own scope, so copying is
    // ruled out.
    simd_switch(const simd_switch&) = delete;
    simd_switch& operator=(const simd_switch&) = delete;
};

// The downscale filter's vector passes (the SIMD switch on) against its 2-D scalar loop (off): at
// most one step apart on noise, the worst case for the weights' rounding, and equal on flat
// images, over sizes that reduce both axes, one axis (the other enlarged), odd widths, a
// one-pixel-wide source, and enlargements (which never take the vector passes), for grey, RGB,
// RGBA and 16-bit RGB. The last column holds the methods (2 | 8) whose 8-bit cases must take the
// vector passes: the bicubic window 301 taps across has column weights too small to round within
// a step, and the 2-D loop runs then.
TEST(Geometry, DownscaleVectorPassesStayWithinAStepOfTheScalarLoop) {
    const int64_t sizes[][5] = {{40, 40, 5, 5, 10}, {401, 37, 97, 9, 10},   {6000, 8, 1500, 2, 10}, {1, 90, 2, 9, 10},
                                {97, 3, 13, 2, 10}, {200, 150, 47, 33, 10}, {31, 29, 7, 5, 10},     {300, 7, 11, 7, 10},
                                {13, 7, 40, 21, 0}, {35, 120, 34, 17, 10},  {300, 2, 3, 40, 2}};
    struct form {
        int32_t colorspace;
        std::vector<int64_t> depths;
    };
    const form forms[] = {{PX_CS_GY, {8}},
                          {PX_CS_RGB, {8, 8, 8}},
                          {PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}},
                          {PX_CS_RGB, {16, 16, 16}}};
    // The target rows the vector passes made for one resize, so that a fallback to the 2-D loop
    // cannot pass for them.
    int64_t vector_rows = 0;
    // Resizes into a new page, so the same source can be used for both settings of the switch.
    // Each call overwrites vector_rows, which therefore has to be checked before the next call.
    auto resized = [&vector_rows](HIORRA source, const int64_t* s, uint32_t method, int32_t usage) {
        const simd_switch simd(usage);
        HIORRA out = nullptr;
        KR_error_clear();
        // The library's counter runs on from call to call. Only the difference around this one
        // resize tells how many rows its vector passes made.
        const int64_t before = ORb_IP_resize_vector_rows_made();
        EXPECT_EQ(iPX_IP_resize(source, &out, s[2], s[3], method, nullptr, 0, 50), 0);
        vector_rows = ORb_IP_resize_vector_rows_made() - before;
        image_ref held(out);
        EXPECT_EQ(page_dib(out)->WidthGet(), s[2]);
        return samples(out);
    };
    for (const auto& s : sizes) {
        for (const form& f : forms) {
            for (uint32_t method : {2u, 8u}) {
                const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]) + " to " +
                                         std::to_string(s[2]) + "x" + std::to_string(s[3]) + ", " +
                                         std::to_string(f.depths.size()) + " channels of " +
                                         std::to_string(f.depths[0]) + " bits, method " + std::to_string(method);
                image_ref noise(ip_test::page(s[0], s[1], f.colorspace, f.depths, 7));
                const auto scalar = resized(noise.h, s, method, 0);
                // With the switch off no row may come from the vector passes, otherwise the
                // comparison would set them against themselves.
                EXPECT_EQ(vector_rows, 0) << what;
                const auto vector = resized(noise.h, s, method, 1);
                // The vector passes have to make all target rows or none. 40 x 40 to 5 x 5 expects
                // 5 rows at 8 bits and 0 at 16 bits. 300 x 2 to 3 x 40 expects 40 rows with method
                // 2 and 0 with method 8, because 2 & 8 is 0.
                EXPECT_EQ(vector_rows, (s[4] & method) != 0 && f.depths[0] == 8 ? s[3] : 0) << what;
                // Has to stop the test on a mismatch, since the loop below uses one index for both
                // lists.
                ASSERT_EQ(scalar.size(), vector.size()) << what;
                for (std::size_t i = 0; i < scalar.size(); ++i)
                    ASSERT_LE(std::abs(scalar[i] - vector[i]), 1) << what << ", sample " << i;
                if (f.depths[0] != 8) continue;
                // The ends of the range and their neighbours show a lost or added step and a wrap
                // past 0 or 255, which a middle level such as 77 would not.
                for (const int64_t level : {0, 1, 77, 254, 255}) {
                    image_ref flat(ip_test::page(s[0], s[1], f.colorspace, f.depths, 7));
                    const int64_t n = s[0] * s[1] * std::ssize(f.depths);
                    const int64_t bytes = f.depths[0] / 8;
                    // Every channel gets the same level, alpha included, so the expected result is
                    // one value for the whole page.
                    std::vector<uint8_t> raw(static_cast<std::size_t>(n * bytes));
                    for (int64_t i = 0; i < n; ++i)
                        raw[static_cast<std::size_t>(i * bytes)] = static_cast<uint8_t>(level);
                    for (int64_t y = 0; y < s[1]; ++y)
                        page_dib(flat.h)->RowSegmentSet(0, y, s[0],
                                                        raw.data() + y * s[0] * std::ssize(f.depths) * bytes,
                                                        s[0] * std::ssize(f.depths) * bytes, PX_PIXEL_UNPACKED);
                    // On flat pages the result must match the level exactly. The tolerance of one
                    // step applies to noise only.
                    EXPECT_EQ(resized(flat.h, s, method, 1),
                              std::vector<int64_t>(static_cast<std::size_t>(s[2] * s[3] * std::ssize(f.depths)), level))
                        << what << ", flat " << level;
                }
            }
        }
    }
}

}  // namespace
