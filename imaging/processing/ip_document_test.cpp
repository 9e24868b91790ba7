// Document filters on small pages made here: the run-ends majority filter against a direct count
// over the same neighbourhood, deskew on drawn lines of dots, tilt fits of exact planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ip_deskew.h"
#include "ip_edge_detection.h"
#include "ip_enhance_local.h"
#include "ip_filter.h"
#include "ip_geometric_clean.h"
#include "ip_tilt.h"
#include "ip_tone.h"
#include "ip_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/core_names.h"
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

TEST(RunEndsDespeckle, StandardPagesTakeThe3x3Median) {
    for (const auto& [model, depths] :
         {std::pair<int32_t, std::vector<int64_t>>{PX_CS_RGB, {8, 8, 8}}, {PX_CS_GY, {16}}}) {
        image_ref a(ip_test::page(19, 13, model, depths, 7));
        image_ref b(ip_test::page(19, 13, model, depths, 7));
        const YT_RECT rect{2, 1, 15, 10};
        ASSERT_EQ(iPX_IP_despeckle(a.h, &rect), 0);
        ASSERT_EQ(iPX_IP_rank_filter("PX_IP_median", b.h, &rect, 3, 3, 0), 0);
        EXPECT_EQ(pixels(a.h), pixels(b.h)) << model;
        image_ref c(ip_test::page(19, 13, model, depths, 7));
        EXPECT_NE(pixels(a.h), pixels(c.h)) << model;
    }
}

TEST(RunEndsDespeckle, IsolatedPixelsAndRefusals) {
    // One 0 in a field of 1 disappears; one 1 in a field of 0 is filled.
    for (const uint8_t field : {uint8_t{1}, uint8_t{0}}) {
        KR_error_clear();
        PXDIB* dib =
            DIB_object_create(9, 9, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(std::vector<int64_t>{1}.data(), 1));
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

// A 1-bit page (ink 0 on 1) from its unpacked pixels; with a palette whose entry 0 is white the
// pixels are stored inverted, so the page shows the same.
HIORRA page_of_pixels(int64_t w, int64_t h, const std::vector<uint8_t>& p, bool white_first = false) {
    KR_error_clear();
    PXDIB* dib =
        DIB_object_create(w, h, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(std::vector<int64_t>{1}.data(), 1));
    dib->RasterAlloc();
    std::vector<uint8_t> row(static_cast<std::size_t>(w));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x)
            row[static_cast<std::size_t>(x)] = p[static_cast<std::size_t>(y * w + x)] ^ (white_first ? 1 : 0);
        dib->RowSegmentSet(0, y, w, row.data(), w, PX_PIXEL_UNPACKED);
    }
    if (white_first) {
        const PXRGBQuad entries[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        std::unique_ptr<PXPalette> palette(PXPalette::PXPalette_from_entries(entries, 2));
        dib->PaletteSet(palette.get());
    }
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

// Lines of character-sized blobs, 40 pixels apart, falling to the right by degrees.
std::vector<uint8_t> blob_lines(int64_t w, int64_t h, double degrees) {
    std::vector<uint8_t> p(static_cast<std::size_t>(w * h), 1);
    const double slope = std::tan(degrees * M_PI / 180);
    for (int64_t line = -20; line < h / 40 + 20; ++line)
        for (int64_t cx = 8; cx < w; cx += 16) {
            const auto cy = static_cast<int64_t>(std::lround(20 + 40.0 * line + (cx - w / 2) * slope));
            for (int64_t y = cy - 7; y <= cy + 6; ++y)
                for (int64_t x = cx - 5; x <= cx + 4; ++x)
                    if (x >= 0 && x < w && y >= 0 && y < h) p[static_cast<std::size_t>(y * w + x)] = 0;
        }
    return p;
}

TEST(Deskew, AnglesOfLinesOfBlobs) {
    for (const double truth : {0.0, 0.5, 3.0, -7.0, 12.0})
        for (const bool white_first : {false, true}) {
            const auto pixels_in = blob_lines(2400, 1600, truth);
            image_ref image(page_of_pixels(2400, 1600, pixels_in, white_first));
            const auto before = pixels(image.h);
            double angle = 99;
            ASSERT_EQ(iPX_IP_deskew_angle_find(image.h, &angle), 0);
            // Lines falling to the right give the negative angle: the turn that straightens them.
            EXPECT_NEAR(angle, -truth, 0.1) << truth << " " << white_first;
            EXPECT_EQ(pixels(image.h), before);
        }
}

// Components under half the typical size are left out even when they pass the absolute floor of
// 8: lines of 7 x 7 specks (size 8) at -8 degrees, denser than the character lines at 3 degrees
// above them, would take the peak if they were counted.
TEST(Deskew, SpecksUnderHalfTheTypicalSizeAreLeftOut) {
    constexpr int64_t w = 2400, h = 1200;
    std::vector<uint8_t> p(static_cast<std::size_t>(w * h), 1);
    // Shapes of bw x bh pixels every pitch along lines 40 apart, drawn only between top and bottom.
    const auto draw = [&](double degrees, int64_t top, int64_t bottom, int64_t pitch, int64_t bw, int64_t bh) {
        const double slope = std::tan(degrees * M_PI / 180);
        for (int64_t line = top - 200; line < bottom + 200; line += 40)
            for (int64_t cx = 8; cx + bw < w; cx += pitch) {
                const auto cy = static_cast<int64_t>(std::lround(static_cast<double>(line) + (cx - w / 2) * slope));
                if (cy < top || cy + bh > bottom) continue;
                for (int64_t y = cy; y < cy + bh; ++y)
                    for (int64_t x = cx; x < cx + bw; ++x) p[static_cast<std::size_t>(y * w + x)] = 0;
            }
    };
    draw(3.0, 0, 580, 16, 10, 14);  // size 15 (9 x 13 across the box): the typical size is 20
    draw(-8.0, 620, h, 12, 7, 7);   // size 8: at the floor, under half of 20
    image_ref image(page_of_pixels(w, h, p));
    double angle = 99;
    ASSERT_EQ(iPX_IP_deskew_angle_find(image.h, &angle), 0);
    EXPECT_NEAR(angle, -3.0, 0.1);
}

TEST(Deskew, FewComponentsTakeTheSumEstimate) {
    // Two lines of ten character-sized blobs: under 30 kept components, but their coarse peak and
    // sum lie 80 degrees or more apart, so the peak is taken; within half a degree (measured -1.65
    // for 2 degrees, 4 for -4). The angles themselves are checked against a model of the detector
    // in DocumentPeers.DeskewOfSparsePagesEqualsTheModel.
    for (const double truth : {2.0, -4.0}) {
        const double slope = std::tan(truth * M_PI / 180);
        std::vector<uint8_t> p(1200 * 400, 1);
        for (const int64_t line : {120, 260})
            for (int64_t cx = 100; cx < 1100; cx += 100) {
                const auto cy = static_cast<int64_t>(std::lround(static_cast<double>(line) + (cx - 600) * slope));
                for (int64_t y = cy - 7; y <= cy + 6; ++y)
                    for (int64_t x = cx - 5; x <= cx + 4; ++x) p[static_cast<std::size_t>(y * 1200 + x)] = 0;
            }
        image_ref image(page_of_pixels(1200, 400, p));
        double angle = 99;
        ASSERT_EQ(iPX_IP_deskew_angle_find(image.h, &angle), 0);
        EXPECT_NEAR(angle, -truth, 0.5) << truth;
        EXPECT_NE(angle, 0) << truth;
    }
}

TEST(Deskew, AutoTurnsThePageUpright) {
    for (const bool white_first : {false, true}) {
        image_ref image(page_of_pixels(800, 600, blob_lines(800, 600, 3), white_first));
        ASSERT_EQ(iPX_IP_deskew_auto(image.h, 0.2, 0, 1), 0);
        double angle = 99;
        ASSERT_EQ(iPX_IP_deskew_angle_find(image.h, &angle), 0);
        EXPECT_LT(std::fabs(angle), 0.1) << white_first;
        // Corners the turn uncovered are background, not ink.
        const auto p = pixels(image.h);
        EXPECT_EQ(p[0], white_first ? 0 : 1);
        EXPECT_EQ(p.back(), white_first ? 0 : 1);
    }
    // Under the threshold nothing turns; with the limit off even an angle of 0 turns (a page of
    // the same size and pixels).
    image_ref small(page_of_pixels(800, 600, blob_lines(800, 600, 1.5)));
    const auto before = pixels(small.h);
    ASSERT_EQ(iPX_IP_deskew_auto(small.h, 2, 0, 1), 0);
    EXPECT_EQ(pixels(small.h), before);
    image_ref flat(page_of_pixels(800, 600, blob_lines(800, 600, 0)));
    const PXDIB* dib = page_dib(flat.h);
    ASSERT_EQ(ORb_deskew_auto_limitation(flat.h, 5, 0, 0), 0);
    EXPECT_NE(page_dib(flat.h), dib);
    EXPECT_EQ(ORb_deskew_auto_limitation(nullptr, 5, 0, 0), 0);
}

TEST(Deskew, HostilePagesGiveADefinedAnswer) {
    struct Case {
        const char* what;
        int64_t w, h;
        std::vector<uint8_t> pixels;
    };
    std::vector<Case> cases;
    cases.push_back({"1 x 1", 1, 1, {0}});
    cases.push_back({"no ink", 300, 200, std::vector<uint8_t>(300 * 200, 1)});
    cases.push_back({"all ink", 300, 200, std::vector<uint8_t>(300 * 200, 0)});
    std::vector<uint8_t> dots(634 * 634, 1);
    for (int64_t y = 0; y < 634; y += 2)
        for (int64_t x = 0; x < 634; x += 2) dots[static_cast<std::size_t>(y * 634 + x)] = 0;
    cases.push_back({"100,000 one-pixel components", 634, 634, dots});
    cases.push_back({"40000 wide", 40000, 60, blob_lines(40000, 60, 2)});
    cases.push_back({"tall", 60, 4000, blob_lines(60, 4000, 2)});
    for (const Case& c : cases) {
        image_ref image(page_of_pixels(c.w, c.h, c.pixels));
        double angle = 99;
        EXPECT_EQ(iPX_IP_deskew_angle_find(image.h, &angle), 0) << c.what;
        EXPECT_TRUE(std::fabs(angle) <= 89) << c.what << " " << angle;
        if (c.what[0] != '4' && c.what[0] != 't') {
            EXPECT_EQ(angle, 0) << c.what;
        }
        EXPECT_EQ(iPX_IP_deskew_auto(image.h, 0.1, 0, 1), 0) << c.what;
        uint32_t count = 7;
        EXPECT_EQ(ORB_IC_check_for_noise(image.h, 0, &count), 0) << c.what;
    }
    // The component count: every dot is one, the labelling stopping once more than 6800 are live.
    image_ref image(page_of_pixels(634, 634, dots));
    uint32_t count = 0;
    ASSERT_EQ(ORB_IC_check_for_noise(image.h, 0, &count), 0);
    EXPECT_EQ(count, 317u * 22);
    ASSERT_EQ(ORB_IC_check_for_noise(image.h, 1, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST(Deskew, NameTableRowsAreTheEntries) {
    int32_t n = 0;
    const core_name* names = processing_core_names(&n);
    int found = 0;
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = names[i].name;
        if (name == "ORb_deskew_auto_limitation")
            found += names[i].direct == reinterpret_cast<comm_direct_fn>(ORb_deskew_auto_limitation);
        if (name == "ORB_IC_check_for_noise")
            found += names[i].direct == reinterpret_cast<comm_direct_fn>(ORB_IC_check_for_noise);
    }
    EXPECT_EQ(found, 2);
}

TEST(Deskew, RefusalsLeaveThePage) {
    image_ref grey(ip_test::page(20, 20, PX_CS_GY, {8}, 3));
    const auto before = pixels(grey.h);
    double angle = 5;
    EXPECT_EQ(iPX_IP_deskew_angle_find(grey.h, &angle), 1);
    EXPECT_EQ(ip_test::last_record().code, -3000);
    EXPECT_EQ(ip_test::last_record().value1, 8);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(iPX_IP_deskew_auto(grey.h, 0, 0, 1), 1);
    EXPECT_EQ(pixels(grey.h), before);
    uint32_t count = 9;
    EXPECT_EQ(ORB_IC_check_for_noise(grey.h, 1, &count), 1);
    EXPECT_EQ(count, 9u);
}

// A grey page of one channel whose samples are f(x, y), held to the depth's range.
template <class F>
HIORRA grey_page(int64_t w, int64_t h, int64_t depth, F f) {
    KR_error_clear();
    PXDIB* dib =
        DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(std::vector<int64_t>{depth}.data(), 1));
    dib->RasterAlloc();
    const double top = depth == 32 ? 4294967295.0 : std::ldexp(1.0, static_cast<int>(depth)) - 1;
    for (int64_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint64_t>(std::clamp(f(x, y), 0.0, top));
            std::memcpy(row + x * depth / 8, &v, static_cast<std::size_t>(depth / 8));
        }
        dib->RowFlush(y);
    }
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

std::vector<double> samples(HIORRA image) {
    PXDIB* dib = page_dib(image);
    const int64_t bytes = dib->StorageBitsGet() / 8;
    std::vector<double> out;
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
        for (int64_t x = 0; x < dib->WidthGet(); ++x) {
            uint64_t v = 0;
            std::memcpy(&v, row + x * bytes, static_cast<std::size_t>(bytes));
            out.push_back(static_cast<double>(v));
        }
    }
    return out;
}

TEST(Tilt, PlanesAreFoundTakenOffAndAddedBack) {
    struct Case {
        int64_t depth;
        double a, b, c;
    };
    const Case cases[] = {{8, 2, -3, 120}, {16, 37, 11, 30000}, {32, -1000, 4000, 3e9}};
    for (const Case& k : cases) {
        // Odd sizes: the centres are whole pixels, so the plane's samples are exact.
        const int64_t w = 41, h = 23;
        auto plane = [&](int64_t x, int64_t y) {
            return k.a * static_cast<double>(x - 20) + k.b * static_cast<double>(y - 11) + k.c;
        };
        image_ref image(grey_page(w, h, k.depth, plane));
        const auto source = samples(image.h);
        double a = 0, b = 0, c = 0;
        ASSERT_EQ(iPX_IP_find_tilt(image.h, nullptr, &a, &b, &c), 0) << k.depth;
        EXPECT_NEAR(a, k.a, 1e-6 * std::fabs(k.a));
        EXPECT_NEAR(b, k.b, 1e-6 * std::fabs(k.b));
        EXPECT_NEAR(c, k.c, 1e-6 * k.c);
        // Without the constant the area keeps its level, flat.
        ASSERT_EQ(iPX_IP_remove_tilt(image.h, nullptr, 0), 0);
        for (const double v : samples(image.h)) ASSERT_NEAR(v, k.c, 1) << k.depth;
        ASSERT_EQ(iPX_IP_add_tilt(image.h, nullptr, k.a, k.b), 0);
        const auto back = samples(image.h);
        for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], source[i], 1) << k.depth << " at " << i;
        // With the constant the samples go to 0.
        ASSERT_EQ(iPX_IP_remove_tilt(image.h, nullptr, 1), 0);
        for (const double v : samples(image.h)) ASSERT_LE(v, 1) << k.depth;
    }
}

TEST(Tilt, AreasSaturationAndRefusals) {
    // Only the area changes; a steep plane added saturates at both ends.
    image_ref image(grey_page(30, 20, 8, [](int64_t, int64_t) { return 100.0; }));
    const YT_RECT rect{5, 4, 24, 13};
    ASSERT_EQ(iPX_IP_add_tilt(image.h, &rect, 50, 0), 0);
    const auto got = samples(image.h);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 30; ++x) {
            const double v = got[static_cast<std::size_t>(y * 30 + x)];
            if (x < 5 || x > 24 || y < 4 || y > 13) {
                ASSERT_EQ(v, 100) << x << "," << y;
            } else {
                ASSERT_EQ(v, std::clamp(100.0 + 50.0 * static_cast<double>(x - 5 - 10), 0.0, 255.0)) << x << "," << y;
            }
        }
    // A one-pixel-wide area, an RGB, a 4-bit grey and a 1-bit page are refused unchanged.
    const YT_RECT column{3, 0, 3, 19};
    const auto before = samples(image.h);
    double a = 7;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_find_tilt(image.h, &column, &a, nullptr, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -3400);
    EXPECT_EQ(a, 7);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_remove_tilt(image.h, &column, 1), 1);
    EXPECT_EQ(samples(image.h), before);
    image_ref rgb(ip_test::page(10, 10, PX_CS_RGB, {8, 8, 8}, 2));
    image_ref grey4(ip_test::page(10, 10, PX_CS_GY, {4}, 2));
    image_ref bits(ip_test::page(10, 10, PX_CS_INDEXED, {1}, 2));
    for (HIORRA h : {rgb.h, grey4.h, bits.h}) {
        const auto kept = pixels(h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_add_tilt(h, nullptr, 1, 1), 1);
        EXPECT_EQ(ip_test::last_record().code, -3362);
        EXPECT_EQ(pixels(h), kept);
    }
}

TEST(EdgeDetection, BinaryEdgesInsideTheAreaOnly) {
    // A bright disc on a dark ground, with a little noise.
    auto disc = [](int64_t x, int64_t y) {
        const double r = std::hypot(static_cast<double>(x - 30), static_cast<double>(y - 22));
        return (r < 14 ? 200.0 : 40.0) + static_cast<double>((x * 7 + y * 13) % 5);
    };
    for (const int32_t type : {1, 2, 3}) {
        image_ref image(grey_page(61, 45, 8, disc));
        ASSERT_EQ(iPX_IP_edge_detection(image.h, nullptr, type), 0) << type;
        const auto got = samples(image.h);
        int64_t edges = 0;
        for (int64_t y = 0; y < 45; ++y)
            for (int64_t x = 0; x < 61; ++x) {
                const double v = got[static_cast<std::size_t>(y * 61 + x)];
                ASSERT_TRUE(v == 0 || v == 255) << type;
                if (v == 0) continue;
                ++edges;
                ASSERT_TRUE(x > 0 && x < 60 && y > 0 && y < 44) << type;
                // Edges lie on the disc's rim.
                EXPECT_NEAR(std::hypot(static_cast<double>(x - 30), static_cast<double>(y - 22)), 14, 3) << type;
            }
        EXPECT_GT(edges, 40) << type;
        // A uniform area has none; outside the rectangle nothing changes.
        image_ref flat(grey_page(30, 20, 8, [](int64_t, int64_t) { return 90.0; }));
        ASSERT_EQ(iPX_IP_edge_detection(flat.h, nullptr, type), 0);
        for (const double v : samples(flat.h)) ASSERT_EQ(v, 0) << type;
        image_ref part(grey_page(61, 45, 8, disc));
        const auto before = samples(part.h);
        const YT_RECT rect{10, 5, 50, 40};
        ASSERT_EQ(iPX_IP_edge_detection(part.h, &rect, type), 0);
        const auto after = samples(part.h);
        for (int64_t y = 0; y < 45; ++y)
            for (int64_t x = 0; x < 61; ++x)
                if (x < 11 || x > 49 || y < 6 || y > 39) {
                    ASSERT_EQ(after[static_cast<std::size_t>(y * 61 + x)],
                              x < 10 || x > 50 || y < 5 || y > 40 ? before[static_cast<std::size_t>(y * 61 + x)] : 0)
                        << type << " at " << x << "," << y;
                }
    }
}

TEST(EdgeDetection, SmallComponentsRefusalsAndOtherTypes) {
    // One bright pixel on black is a component under type 2's minimum size.
    image_ref dot(grey_page(21, 21, 8, [](int64_t x, int64_t y) { return x == 10 && y == 10 ? 255.0 : 0.0; }));
    ASSERT_EQ(iPX_IP_edge_detection(dot.h, nullptr, 2), 0);
    for (const double v : samples(dot.h)) ASSERT_EQ(v, 0);
    // Types other than 1 to 3 leave the image without a record.
    image_ref image(ip_test::page(12, 12, PX_CS_GY, {8}, 9));
    const auto before = pixels(image.h);
    for (const int32_t type : {0, 4, -1}) {
        KR_error_clear();
        EXPECT_EQ(iPX_IP_edge_detection(image.h, nullptr, type), 0);
        EXPECT_EQ(pixels(image.h), before);
    }
    image_ref rgb(ip_test::page(12, 12, PX_CS_RGB, {8, 8, 8}, 9));
    image_ref grey16(ip_test::page(12, 12, PX_CS_GY, {16}, 9));
    image_ref bits(ip_test::page(12, 12, PX_CS_INDEXED, {1}, 9));
    for (HIORRA h : {rgb.h, grey16.h, bits.h})
        for (const int32_t type : {1, 2, 3}) {
            const auto kept = pixels(h);
            KR_error_clear();
            EXPECT_EQ(iPX_IP_edge_detection(h, nullptr, type), 1);
            EXPECT_EQ(ip_test::last_record().code, -3361);
            EXPECT_EQ(pixels(h), kept);
        }
}

TEST(GeomDespeckle, SpecksFadeFlatAreasAndEdgesStay) {
    // Zero iterations, and any number on a flat area, change nothing (a flat area of 0 touching
    // the zero border included).
    for (const double level : {0.0, 120.0}) {
        image_ref flat(grey_page(
            20, 15, 8, [&](int64_t x, int64_t y) { return x == 0 || y == 0 || x == 19 || y == 14 ? 0.0 : level; }));
        const auto before = samples(flat.h);
        ASSERT_EQ(iPX_IP_geom_despeckle(flat.h, nullptr, 0), 0);
        EXPECT_EQ(samples(flat.h), before);
        const YT_RECT inside{1, 1, 18, 13};
        ASSERT_EQ(iPX_IP_geom_despeckle(flat.h, level == 0 ? nullptr : &inside, 5), 0);
        if (level == 0) {
            EXPECT_EQ(samples(flat.h), before);
        }
    }
    // A single 255 on 0 drops by one level per lowering step that applies (16 an iteration) while
    // its ring of neighbours rises to 1; after enough iterations what is left is a settled plateau
    // of at most 2 levels (the steps balance there), not the speck.
    image_ref speck(grey_page(9, 9, 8, [](int64_t x, int64_t y) { return x == 4 && y == 4 ? 255.0 : 0.0; }));
    ASSERT_EQ(iPX_IP_geom_despeckle(speck.h, nullptr, 1), 0);
    const auto once = samples(speck.h);
    for (int64_t y = 0; y < 9; ++y)
        for (int64_t x = 0; x < 9; ++x) {
            const bool ring = std::max(std::abs(x - 4), std::abs(y - 4)) == 1;
            ASSERT_EQ(once[static_cast<std::size_t>(y * 9 + x)], x == 4 && y == 4 ? 239
                                                                 : ring           ? 1
                                                                                  : 0)
                << x << "," << y;
        }
    ASSERT_EQ(iPX_IP_geom_despeckle(speck.h, nullptr, 40), 0);
    const auto settled = samples(speck.h);
    EXPECT_LE(*std::max_element(settled.begin(), settled.end()), 2);
    ASSERT_EQ(iPX_IP_geom_despeckle(speck.h, nullptr, 10), 0);
    EXPECT_EQ(samples(speck.h), settled);
    // A dark speck in a bright field fills in the same way; a straight edge between two levels
    // keeps its place: away from the area's border the step stays where it was.
    image_ref hole(grey_page(30, 30, 8, [](int64_t x, int64_t y) { return x == 15 && y == 15 ? 0.0 : 200.0; }));
    ASSERT_EQ(iPX_IP_geom_despeckle(hole.h, nullptr, 30), 0);
    EXPECT_GE(samples(hole.h)[15 * 30 + 15], 198);
    image_ref edge(grey_page(40, 30, 8, [](int64_t x, int64_t) { return x < 20 ? 30.0 : 180.0; }));
    ASSERT_EQ(iPX_IP_geom_despeckle(edge.h, nullptr, 10), 0);
    const auto got = samples(edge.h);
    for (int64_t y = 12; y < 18; ++y) {
        // The sides move a few levels towards each other; the step stays between columns 19
        // and 20, where it was.
        for (int64_t x = 12; x < 28; ++x)
            ASSERT_NEAR(got[static_cast<std::size_t>(y * 40 + x)], x < 20 ? 30 : 180, 10) << x << "," << y;
        EXPECT_GT(got[static_cast<std::size_t>(y * 40 + 20)] - got[static_cast<std::size_t>(y * 40 + 19)], 120);
    }
    // Not 8-bit grey: refused, nothing changed.
    image_ref rgb(ip_test::page(12, 12, PX_CS_RGB, {8, 8, 8}, 9));
    image_ref grey16(ip_test::page(12, 12, PX_CS_GY, {16}, 9));
    for (HIORRA h : {rgb.h, grey16.h}) {
        const auto kept = pixels(h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_geom_despeckle(h, nullptr, 3), 1);
        EXPECT_EQ(ip_test::last_record().code, -3361);
        EXPECT_EQ(pixels(h), kept);
    }
}

// The text of the last record on the thread's stack.
std::string last_text() {
    const int32_t n = KR_err_count_get();
    char file[256] = {}, text[1200] = {};
    int32_t line = 0, level = 0;
    int64_t code = 0, v1 = 0, v2 = 0;
    if (n > 0)
        KR_err_record_get(static_cast<uint32_t>(n - 1), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                          sizeof(text));
    return text;
}

TEST(EnhanceLocal, RefusalsWithTheirTexts) {
    image_ref image(ip_test::page(20, 12, PX_CS_GY, {8}, 2));
    const auto before = pixels(image.h);
    const YT_RECT narrow{0, 0, 3, 11};
    struct Case {
        const YT_RECT* rect;
        int64_t ww, wh;
        double scale, minimum;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, 4, 3, 0.5, 1, "Both dimensions of the neighborhood window (4, 3) need to be odd!"},
        {&narrow, 5, 5, 0.5, 1, "The neighborhood window is too large!"},
        {nullptr, 3, 3, 1.5, 1, "Scaling Factor (1.500) is outside of the valid range [0, 1]"},
        {nullptr, 3, 3, 0.5, 0, "Minimum allowed standard deviation (0.000) must be great than 0"},
        {nullptr, 3, 3, std::nan(""), 1, "Scaling Factor ( nan) is outside of the valid range [0, 1]"},
    };
    for (const Case& c : cases) {
        KR_error_clear();
        EXPECT_EQ(iPX_IP_enhance_local(image.h, c.rect, c.ww, c.wh, c.scale, c.minimum), 1) << c.text;
        EXPECT_EQ(ip_test::last_record().code, -401) << c.text;
        EXPECT_EQ(last_text(), c.text);
        EXPECT_EQ(pixels(image.h), before);
    }
    image_ref rgb(ip_test::page(12, 12, PX_CS_RGB, {8, 8, 8}, 9));
    KR_error_clear();
    EXPECT_EQ(iPX_IP_enhance_local(rgb.h, nullptr, 3, 3, 0.5, 1), 1);
    EXPECT_EQ(ip_test::last_record().code, -3361);
}

TEST(EnhanceLocal, WindowMeansAndGains) {
    // Against the same arithmetic in single precision, written out here.
    for (const double scale : {0.0, 0.3, 1.0})
        for (const double minimum : {0.5, 2.0, 20.0}) {
            const int64_t w = 23, h = 17, ww = 5, wh = 3;
            // Noise (deviations far above the minimum) and a faint texture (deviations near it).
            for (const bool faint : {false, true}) {
                image_ref image(faint ? grey_page(w, h, 8,
                                                  [](int64_t x, int64_t y) {
                                                      return 100.0 + static_cast<double>((x * y + 3 * x) % 7);
                                                  })
                                      : ip_test::page(w, h, PX_CS_GY, {8}, 11));
                const auto src = pixels(image.h);
                ASSERT_EQ(iPX_IP_enhance_local(image.h, nullptr, ww, wh, scale, minimum), 0);
                const auto got = pixels(image.h);
                float total = 0;
                for (const uint8_t v : src) total += static_cast<float>(v);
                const float mean = total / static_cast<float>(w * h);
                for (int64_t y = 0; y < h; ++y)
                    for (int64_t x = 0; x < w; ++x) {
                        const auto at = static_cast<std::size_t>(y * w + x);
                        if (y < 1 || y >= h - 1 || x < 2 || x >= w - 2) {
                            ASSERT_EQ(got[at], src[at]);
                            continue;
                        }
                        float s = 0, q = 0;
                        for (int64_t i = -1; i <= 1; ++i)
                            for (int64_t j = -2; j <= 2; ++j) {
                                const float v = src[static_cast<std::size_t>((y + i) * w + x + j)];
                                s += v;
                                q += v * v;
                            }
                        const float mu = s / 15, sigma = std::sqrt(std::max(q / 15 - mu * mu, 0.0f));
                        const float g = static_cast<float>(scale) * mean /
                                        (static_cast<float>(minimum) > sigma ? static_cast<float>(minimum) : sigma);
                        const float want = std::clamp((static_cast<float>(src[at]) - mu) * g + mu, 0.0f, 255.0f);
                        // Sums in another order may round the last bit differently.
                        ASSERT_NEAR(got[at], static_cast<int>(want), 1)
                            << scale << " " << minimum << " " << faint << " at " << x << "," << y;
                    }
            }
        }
    // A flat area keeps its value.
    image_ref flat(grey_page(15, 9, 8, [](int64_t, int64_t) { return 77.0; }));
    ASSERT_EQ(iPX_IP_enhance_local(flat.h, nullptr, 3, 3, 1, 1), 0);
    for (const double v : samples(flat.h)) ASSERT_EQ(v, 77);
}

TEST(DocumentFilters, HostileSizesGiveADefinedAnswer) {
    // Run-ends pages of 1 x 1, 40000 x 3 and all ink through the despeckle.
    struct Page {
        int64_t w, h;
        uint8_t value;
        int32_t errors;
    };
    for (const Page& p : {Page{1, 1, 0, 1}, Page{40000, 3, 0, 0}, Page{40000, 3, 1, 0}, Page{300, 200, 0, 0}}) {
        image_ref image(page_of_pixels(p.w, p.h, std::vector<uint8_t>(static_cast<std::size_t>(p.w * p.h), p.value)));
        KR_error_clear();
        EXPECT_EQ(iPX_IP_despeckle(image.h, nullptr), p.errors) << p.w << "x" << p.h;
        if (p.errors == 0) {
            EXPECT_EQ(pixels(image.h), std::vector<uint8_t>(static_cast<std::size_t>(p.w * p.h), p.value));
        }
    }
    // Grey pages of 1 x 1 and 40000 x 3 through edge detection, geometric despeckle, tilt and local
    // contrast: a result or a refusal, nothing else.
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {40000, 3}, {2, 2}}) {
        image_ref image(
            grey_page(w, h, 8, [](int64_t x, int64_t y) { return static_cast<double>((x * 31 + y * 17) % 256); }));
        for (const int32_t type : {1, 2, 3}) EXPECT_EQ(iPX_IP_edge_detection(image.h, nullptr, type), 0) << w;
        EXPECT_EQ(iPX_IP_geom_despeckle(image.h, nullptr, 2), 0) << w;
        double a = 0, b = 0, c = 0;
        KR_error_clear();
        EXPECT_EQ(iPX_IP_find_tilt(image.h, nullptr, &a, &b, &c), w < 2 ? 1 : 0) << w;
        KR_error_clear();
        EXPECT_EQ(iPX_IP_enhance_local(image.h, nullptr, 3, 3, 0.5, 1), h < 3 ? 1 : 0) << w;
    }
}

}  // namespace
