// Document filters on small pages made here: the run-ends majority filter against a direct count
// over the same neighbourhood, deskew on drawn lines of dots, tilt fits of exact planes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ip_filter.h"
#include "ip_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

std::vector<uint8_t> pixels(HIORRA image) { return ip_test::bytes(image); }

int32_t stop_at_once(void*, int64_t, int64_t) { return 0; }

// The majority of the 3 x 3 block about (x, y) inside the rectangle [l, r] x [t, b]: rows beyond
// it are the row itself, column -1 is 1, columns beyond the image repeat its last one.
std::vector<uint8_t> majority(const std::vector<uint8_t>& p, int64_t w, int64_t h, int64_t l, int64_t t, int64_t r,
                              int64_t b) {
    std::vector<uint8_t> out = p;
    for (int64_t y = t; y <= b; ++y)
        for (int64_t x = l; x <= r; ++x) {
            int64_t ones = 0;
            for (int64_t i = -1; i <= 1; ++i) {
                int64_t yy = y + i;
                if (yy < t || yy > b) yy = y;
                for (int64_t j = -1; j <= 1; ++j) {
                    const int64_t xx = std::min(x + j, w - 1);
                    ones += xx < 0 ? 1 : p[static_cast<std::size_t>(yy * w + xx)];
                }
            }
            out[static_cast<std::size_t>(y * w + x)] = ones >= 5 ? 1 : 0;
        }
    (void)h;
    return out;
}

TEST(RunEndsDespeckle, MajorityOfTheNeighbourhoodInsideTheRectangle) {
    struct Case {
        int64_t w, h;
        YT_RECT rect;  // inclusive; the filtered rectangle
        YT_RECT filtered;
    };
    const Case cases[] = {
        {23, 17, {0, 0, 22, 16}, {0, 0, 22, 16}},
        {40, 31, {5, 3, 30, 20}, {5, 3, 30, 20}},    // rows and columns outside stay as they were
        {40, 31, {0, 7, 39, 7}, {0, 0, 39, 30}},     // one row high: the whole page
        {40, 31, {12, 0, 12, 30}, {0, 0, 39, 30}},   // one column wide: the whole page
        {9, 2, {0, 0, 8, 1}, {0, 0, 8, 1}},          // two rows, each its own neighbour
        {1, 5, {0, 0, 0, 4}, {0, 0, 0, 4}},          // one column (the rectangle is the whole page)
        {70, 12, {60, 2, 69, 11}, {60, 2, 69, 11}},  // at the right edge
    };
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 2u, 3u}) {
            image_ref image(ip_test::page(c.w, c.h, PX_CS_INDEXED, {1}, seed));
            ASSERT_EQ(page_dib(image.h)->KindGet(), PX_DIB_KIND_RUNENDS);
            const auto source = pixels(image.h);
            ASSERT_EQ(iPX_IP_despeckle(image.h, &c.rect), 0) << c.w << "x" << c.h;
            const YT_RECT& f = c.filtered;
            EXPECT_EQ(pixels(image.h), majority(source, c.w, c.h, f.left, f.top, f.right, f.bottom))
                << c.w << "x" << c.h << " from " << c.rect.left << "," << c.rect.top << " seed " << seed;
        }
}

TEST(RunEndsDespeckle, EveryRankFilterOfARunEndsPageIsTheMajority) {
    image_ref a(ip_test::page(31, 19, PX_CS_INDEXED, {1}, 5));
    image_ref b(ip_test::page(31, 19, PX_CS_INDEXED, {1}, 5));
    const auto source = pixels(a.h);
    ASSERT_EQ(iPX_IP_rank_filter("PX_IP_maximum", a.h, nullptr, 7, 5, 2), 0);
    ASSERT_EQ(iPX_IP_rank_filter("PX_IP_median", b.h, nullptr, 3, 3, 0), 0);
    EXPECT_EQ(pixels(a.h), majority(source, 31, 19, 0, 0, 30, 18));
    EXPECT_EQ(pixels(a.h), pixels(b.h));
}

TEST(RunEndsDespeckle, IsolatedPixelsAndRefusals) {
    // One 0 in a field of 1 disappears; one 1 in a field of 0 is filled.
    for (const uint8_t field : {uint8_t{1}, uint8_t{0}}) {
        PXDIB* dib = DIB_object_create(9, 9, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(std::vector<int64_t>{1}.data(), 1));
        dib->RasterAlloc();
        std::vector<uint8_t> row(9, field);
        for (int64_t y = 0; y < 9; ++y) dib->RowSegmentSet(0, y, 9, row.data(), 9, PX_PIXEL_UNPACKED);
        const uint8_t other = field ^ 1;
        dib->RowSegmentSet(4, 4, 1, &other, 1, PX_PIXEL_UNPACKED);
        HIORRA h = nullptr;
        ASSERT_EQ(ORb_image_create_from_DIB(dib, &h), 0);
        image_ref image(h);
        ASSERT_EQ(iPX_IP_despeckle(image.h, nullptr), 0);
        EXPECT_EQ(pixels(image.h), std::vector<uint8_t>(81, field));
    }
    // A one-row page is refused and left as it was.
    image_ref line(ip_test::page(20, 1, PX_CS_INDEXED, {1}, 4));
    const auto before = pixels(line.h);
    EXPECT_EQ(iPX_IP_despeckle(line.h, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    EXPECT_EQ(pixels(line.h), before);
    // A stop keeps the page's own DIB.
    image_ref page(ip_test::page(20, 20, PX_CS_INDEXED, {1}, 6));
    const PXDIB* dib = page_dib(page.h);
    const auto kept = pixels(page.h);
    ORr_status_callback_set(stop_at_once, nullptr);
    EXPECT_EQ(iPX_IP_despeckle(page.h, nullptr), 1);
    ORr_status_callback_set(nullptr, nullptr);
    EXPECT_EQ(ip_test::last_record().code, -2113);
    EXPECT_EQ(page_dib(page.h), dib);
    EXPECT_EQ(pixels(page.h), kept);
}

}  // namespace
