// Rotation by any angle: exact at 0 degrees and at a quarter turn, the sizes of the rotated-size
// computation, run-ends pages kept as run lists, the background of uncovered pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ip_geometry.h"
#include "ip_testing.h"
#include "model/pixel_access.h"
#include "model/px_dib_runends.h"
#include "model/px_pixel.h"
#include "model/sample_bytes.h"
#include "runtime/px_exception.h"

namespace {

using ip_test::image_ref;

// One page form to turn. depths has one entry per channel, so its length sets the channel count,
// and the tests tell a 1-bit page by depths[0] == 1.
struct shape {
    int64_t w, h;
    int32_t colorspace;
    std::vector<int64_t> depths;
};

// All but one of the pages are longer on one side, so a turn that failed to swap the sides would
// show. The 1-bit widths 11 and 16 cover rows that do and do not end inside a byte, and the CMYK
// page has a fifth channel beyond its four colours.
const shape kShapes[] = {
    {7, 5, PX_CS_RGB, {8, 8, 8}},    {8, 6, PX_CS_RGB, {8, 8, 8}}, {9, 4, PX_CS_GY, {8}},
    {6, 9, PX_CS_RGB, {8, 8, 8, 8}}, {5, 8, PX_CS_GY, {16}},       {6, 5, PX_CS_RGB, {32, 32, 32}},
    {11, 7, PX_CS_GY, {1}},          {16, 9, PX_CS_GY, {1}},       {7, 7, PX_CS_CMYK, {8, 8, 8, 8, 8}},
};

TEST(RotateAnyAngle, ZeroDegreesAndQuarterTurnsAreExact) {
    for (const shape& s : kShapes) {
        const bool bits = s.depths[0] == 1;
        for (int32_t method : {0, 2, 8}) {
            // The 1-bit pages are turned with method 0 alone.
            if (bits && method != 0) continue;
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " " +
                                     std::to_string(s.depths[0]) + "-bit, method " + std::to_string(method);
            image_ref image(ip_test::page(s.w, s.h, s.colorspace, s.depths, 5));
            // The rotation changes the image in place, so the reference bytes have to be taken
            // first.
            const auto before = ip_test::bytes(image.h);
            KR_error_clear();
            ASSERT_EQ(iPX_IP_rotate_any_angle_ex(image.h, 0, 1, nullptr, method), 0) << what;
            EXPECT_EQ(ip_test::bytes(image.h), before) << what;

            // A quarter turn with fit equals the clockwise quarter turn, and -90 the other one.
            for (const auto& [degrees, type] : {std::pair{90.0, 1u}, std::pair{-90.0, 3u}}) {
                // Both pages come from the same arguments and so start with the same content.
                // Fresh ones are made for each angle because either call overwrites its page.
                image_ref turned(ip_test::page(s.w, s.h, s.colorspace, s.depths, 5));
                image_ref quarter(ip_test::page(s.w, s.h, s.colorspace, s.depths, 5));
                ASSERT_EQ(iPX_IP_rotate_any_angle_ex(turned.h, degrees, 1, nullptr, method), 0) << what;
                ASSERT_EQ(iPX_IP_rotate_multiple_90(quarter.h, type, 1589), 0) << what;
                // A quarter turn swaps the sides: the 7x5 page must come out 5 wide.
                EXPECT_EQ(page_dib(turned.h)->WidthGet(), s.h) << what;
                EXPECT_EQ(page_dib(turned.h)->KindGet(), bits ? PX_DIB_KIND_RUNENDS : PX_DIB_KIND_STD) << what;
                EXPECT_EQ(ip_test::bytes(turned.h), ip_test::bytes(quarter.h)) << what << " at " << degrees;
            }
        }
    }
}

// Checks that the size computation and the rotation itself agree on the same table. With fit,
// 100x50 at 45 degrees needs (100 + 50) * 0.7071 = 106.07 a side and the table expects 106 by 105,
// so width and height need not round alike. Without fit the page keeps its 100x50.
TEST(RotateAnyAngle, SizesFollowTheRotatedSizeAndUncoveredPixelsTakeTheBackground) {
    struct {
        int64_t w, h;
        double degrees;
        uint32_t fit;
        int64_t tw, th;
    } cases[] = {
        {100, 50, 45, 1, 106, 105}, {100, 50, 45, 0, 100, 50}, {100, 100, 45, 1, 141, 140},
        {4, 2, 90, 1, 2, 4},        {31, 17, -7, 1, 32, 20},   {1, 1, 45, 1, 1, 1},
    };
    for (const auto& c : cases) {
        for (const std::vector<int64_t>& depths : {std::vector<int64_t>{8, 8, 8}, std::vector<int64_t>{1}}) {
            const bool bits = depths.size() == 1;
            image_ref image(ip_test::page(c.w, c.h, bits ? PX_CS_GY : PX_CS_RGB, depths, 3));
            int64_t w = 0, h = 0;
            // The size is asked for before the turn, since the rotation replaces the page's size
            // and a later call would measure the turned page.
            ASSERT_EQ(iPX_IP_rotate_compute_size(image.h, c.degrees, c.fit, &w, &h), 0);
            EXPECT_EQ(w, c.tw);
            EXPECT_EQ(h, c.th);
            ASSERT_EQ(iPX_IP_rotate_any_angle_ex(image.h, c.degrees, c.fit, nullptr, bits ? 0 : 2), 0);
            PXDIB* dib = page_dib(image.h);
            EXPECT_EQ(dib->WidthGet(), c.tw) << c.degrees;
            EXPECT_EQ(dib->HeightGet(), c.th) << c.degrees;
            // The 1x1 page is left out because its single pixel is covered by the picture, so it
            // has no background corner.
            if (c.degrees == 45 && c.fit && c.w > 1) {
                // The corner lies outside the turned picture: zero samples, a 1 on a 1-bit page.
                uint8_t corner[3] = {9, 9, 9};
                // The buffer starts with 9, which is neither expected value, so a read that wrote
                // nothing would fail the check.
                dib->RowSegmentGet(0, 0, 1, corner, 3, PX_PIXEL_UNPACKED);
                EXPECT_EQ(corner[0], bits ? 1 : 0);
            }
        }
    }
    // A background pixel paints the corners.
    image_ref rgb(ip_test::page(40, 30, PX_CS_RGB, {8, 8, 8}, 3));
    image_ref bits(ip_test::page(40, 30, PX_CS_GY, {1}, 3));
    PXPixel colour, zero;
    colour.Init(3, 8);
    // The channels get 40, 90 and 140, three different values, so that a mixed-up channel order
    // shows in the corner.
    for (int64_t c = 0; c < 3; ++c) colour.ValueSet(c, 40 + 50 * c);
    // No value is set here; the pixel is expected to paint 0. As an uncovered 1-bit pixel is 1
    // without a background, reading 0 proves that the pixel was used.
    zero.Init(1, 8);
    ORb_IP_rotate_any_angle_dispatch(rgb.h, 30, 1, &colour, 8);
    ORb_IP_rotate_any_angle_dispatch(bits.h, 30, 1, &zero, 0);
    uint8_t corner[3] = {};
    page_dib(rgb.h)->RowSegmentGet(0, 0, 1, corner, 3, PX_PIXEL_UNPACKED);
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), (std::vector<uint8_t>{40, 90, 140}));
    page_dib(bits.h)->RowSegmentGet(0, 0, 1, corner, 1, PX_PIXEL_UNPACKED);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(page_dib(bits.h)->KindGet(), PX_DIB_KIND_RUNENDS);
}

TEST(RotateAnyAngle, SignedSamplesInterpolateAsSigned) {
    // Columns of a negative value and 0: every sample between them lies between them, at each
    // sample width (8-bit samples too, whose bytes must not be mixed as unsigned values).
    for (const auto& [depth, low] : {std::pair{8, -100}, {16, -1000}, {32, -1000}}) {
        for (const int32_t method : {2, 8}) {
            image_ref image(ip_test::page(9, 7, PX_CS_GY, {depth}, 1));
            PXDIB* dib = page_dib(image.h);
            // The flag is set before the rows are written and before the turn, so that the
            // rotation meets the samples as signed ones.
            dib->IsSignedSet(1);
            const int64_t bytes = depth / 8;
            std::vector<uint8_t> row(static_cast<std::size_t>(9 * bytes));
            // Odd columns take the negative value and even ones 0, which gives 4 negative samples
            // in each row of 9.
            for (int64_t i = 0; i < 9; ++i) px_sample_put(row.data() + i * bytes, bytes, i % 2 ? low : 0);
            for (int64_t y = 0; y < 7; ++y) dib->RowSegmentSet(0, y, 9, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
            KR_error_clear();
            // Without fit the page stays 9x7, so the row buffer still holds a whole row when the
            // result is read back.
            ASSERT_EQ(iPX_IP_rotate_any_angle_ex(image.h, 10, 0, nullptr, method), 0);
            // The DIB is fetched again after the turn instead of trusting the pointer taken before
            // it.
            dib = page_dib(image.h);
            int64_t negative = 0;
            for (int64_t y = 0; y < dib->HeightGet(); ++y) {
                dib->RowSegmentGet(0, y, 9, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
                for (int64_t i = 0; i < 9; ++i) {
                    const int64_t v = px_sample_read(row.data() + i * bytes, bytes, true);
                    // With -100 at 8 bits, unsigned mixing would take the byte as 156 and give 78
                    // halfway to 0. That is above 0 and fails here.
                    EXPECT_TRUE(v >= low && v <= 0) << v << " at " << depth << " bits, method " << method;
                    negative += v < 0;
                }
            }
            // A result of zeros alone would pass the range check, so more than 9 of the 63 samples
            // must also be negative.
            EXPECT_GT(negative, 9) << depth << " bits, method " << method;
        }
    }
}

TEST(RotateAnyAngle, TurnsTooLargeForMemoryAreRefusedAtOnce) {
    // A blank 1-bit row of 2^26 pixels costs a few words; turned by 45 degrees with fit it would
    // be a square of 4.7e7 pixels a side.
    const int64_t w = int64_t{1} << 26, depth = 1;
    PXDIB* dib = DIB_object_create(w, 1, PXColorSpace(PX_CS_GY), PXChannelDepths(&depth, 1));
    dib->RasterAlloc();
    HIORRA made = nullptr;
    ASSERT_EQ(ORb_image_create_from_DIB(dib, &made), 0);
    image_ref image(made);
    const auto start = std::chrono::steady_clock::now();
    KR_error_clear();
    // The image call reports failure by returning 1 and leaving an error record, while the mask
    // call below throws. Both must carry -401.
    EXPECT_EQ(iPX_IP_rotate_any_angle_ex(image.h, 45, 1, nullptr, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    // A refused turn must leave the page at its old size.
    EXPECT_EQ(page_dib(image.h)->WidthGet(), w);
    EXPECT_EQ(page_dib(image.h)->HeightGet(), 1);
    // The same page as a region mask, turned on its page's grid.
    int64_t x = 0, y = 0;
    int32_t code = 0;
    try {
        // If the call did return a mask, delete frees it and code stays 0, which fails the check
        // after the block.
        delete ORb_IP_rotate_mask_on_page(page_dib(image.h), &x, &y, w, 1, 45, 1);
    } catch (const PXException& e) {
        code = e.code_get();
    }
    EXPECT_EQ(code, -401);
    // The time limit covers both calls. It shows that the size is refused before work in
    // proportion to the turned area begins.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Removes the expected error record so that it does not reach a later test.
    KR_error_clear();
}

}  // namespace
