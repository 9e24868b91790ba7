// Blends, alpha creation and pixel format conversion on small pages: the values at the edges of
// their formulas, held arguments, and refusals.
#include <gtest/gtest.h>
#include <pxcore/pxlayer.h>
#include <pxcore/pxregion.h>

#include <functional>
#include <vector>

#include "ip_blend.h"
#include "ip_reduce.h"
#include "ip_testing.h"
#include "ip_pixel_format.h"
#include "model/px_pixel.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// Builds a page one pixel high from raw sample bytes and derives its width from their number. The
// first depth decides the bytes per sample for the whole row, so all depths must lie on the same
// side of 8. Six bytes at depths 8, 8, 8 make 6 / 3 / 1 = 2 pixels; four bytes at a single depth
// of 16 make 4 / 1 / 2 = 2. The handle comes back bare, and callers wrap it in an image_ref.
HIORRA one_row(int32_t colorspace, std::vector<int64_t> depths, const std::vector<uint8_t>& samples) {
    const int64_t n = std::ssize(depths), unit = depths[0] > 8 ? 2 : 1;
    const int64_t w = std::ssize(samples) / n / unit;
    HIORRA image = ip_test::page(w, 1, colorspace, depths, 1);
    page_dib(image)->RowSegmentSet(0, 0, w, samples.data(), std::ssize(samples), PX_PIXEL_UNPACKED);
    return image;
}

TEST(Blend, PercentagesAndTablesMixAsTheyShould) {
    struct Case {
        const char* name;
        double percent;
        uint8_t want;
    };
    // Target 100, source 201.
    const Case cases[] = {
        {"half", 50, 150}, {"none", 0, 100}, {"all", 100, 201}, {"held above", 255, 201}, {"held below", -40, 100}};
    // Each case needs fresh pages, since the blend writes into its target. The half case shows the
    // rounding: 100 + (201 - 100) * 0.5 = 150.5, and 150 is expected. Percentages of 255 and -40
    // must act as 100 and 0.
    for (const Case& c : cases) {
        image_ref t(one_row(PX_CS_GY, {8}, {100, 100})), s(one_row(PX_CS_GY, {8}, {201, 201}));
        ASSERT_EQ(iPX_IP_blend_percent(t.h, s.h, c.percent, 0, nullptr), 0) << c.name;
        EXPECT_EQ(ip_test::bytes(t.h), (std::vector<uint8_t>{c.want, c.want})) << c.name;
    }
    // Grey: the weight is the table's entry at the target's own sample; entries above 100 are held.
    std::vector<uint8_t> table(256, 0);
    // Traced for the three target samples: 200 finds weight 50 and lands halfway to 100, at 150;
    // 10 finds 250, held at 100, and takes the source's 90; 30 finds 0 and stays.
    table[200] = 50;
    table[10] = 250;
    image_ref t(one_row(PX_CS_GY, {8}, {200, 10, 30})), s(one_row(PX_CS_GY, {8}, {100, 90, 90}));
    ASSERT_EQ(iPX_IP_blend_with_LUT(t.h, s.h, table.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ip_test::bytes(t.h), (std::vector<uint8_t>{150, 90, 30}));
    // RGB: indexed by the target's mean; a null table leaves its channel.
    std::vector<uint8_t> all(256, 100);
    // The mean of 10, 20, 30 is 20, but the table holds 100 throughout, so red and blue become the
    // source's whatever the index. Green has the null table and keeps 20.
    image_ref rt(one_row(PX_CS_RGB, {8, 8, 8}, {10, 20, 30})), rs(one_row(PX_CS_RGB, {8, 8, 8}, {200, 210, 220}));
    ASSERT_EQ(iPX_IP_blend_with_LUT(rt.h, rs.h, all.data(), nullptr, all.data(), nullptr), 0);
    EXPECT_EQ(ip_test::bytes(rt.h), (std::vector<uint8_t>{200, 20, 220}));
    // 16-bit grey takes a 65536-entry table.
    std::vector<uint8_t> deep(65536, 0);
    deep[1000] = 100;
    // Samples are given as bytes, low byte first: 0xE8, 0x03 is 1000, the one entry with weight
    // 100, so both its bytes become 7. The second sample is 5, whose weight 0 leaves it alone. A
    // table index cut to 8 bits would miss entry 1000.
    image_ref dt(one_row(PX_CS_GY, {16}, {0xE8, 0x03, 5, 0})), ds(one_row(PX_CS_GY, {16}, {7, 7, 7, 7}));
    ASSERT_EQ(iPX_IP_blend_with_LUT(dt.h, ds.h, deep.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ip_test::bytes(dt.h), (std::vector<uint8_t>{7, 7, 5, 0}));
}

TEST(Blend, LayersOverTargets) {
    struct Case {
        const char* name;
        std::vector<uint8_t> target, source, want;
    };
    // Straight alpha, with colour and alpha checked together. When both alphas are 0 the colour is
    // expected as 0 too, not as the target's old samples. In the half case 101 * 128 / 255 = 50.7,
    // which rounds to 51.
    const Case cases[] = {
        {"opaque source", {10, 20, 30, 77}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"clear source", {10, 20, 30, 77}, {200, 100, 50, 0}, {10, 20, 30, 77}},
        {"both clear", {10, 20, 30, 0}, {200, 100, 50, 0}, {0, 0, 0, 0}},
        // Half over opaque: alpha stays 255, colour halfway (rounded).
        {"half over opaque", {0, 0, 0, 255}, {255, 101, 0, 128}, {128, 51, 0, 255}},
    };
    for (const Case& c : cases) {
        image_ref t(one_row(PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, c.target));
        image_ref s(one_row(PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, c.source));
        ASSERT_EQ(iPX_IP_layer_blend(t.h, nullptr, s.h, nullptr, nullptr, nullptr, 2), 0) << c.name;
        EXPECT_EQ(ip_test::bytes(t.h), c.want) << c.name;
    }
    // Premultiplied samples: colour = s + t (1 - ls).
    image_ref pt(one_row(PX_CS_RGB | PX_CS_FLAG_PALPHA, {8, 8, 8, 8}, {200, 200, 200, 255}));
    // The target keeps 1 - 128 / 255 of its 200, about 99.6. Added to 100, 50 and 0 this gives
    // 199.6, 149.6 and 99.6, rounded to 200, 150 and 100. Alpha is 128 + 127 = 255.
    image_ref ps(one_row(PX_CS_RGB | PX_CS_FLAG_PALPHA, {8, 8, 8, 8}, {100, 50, 0, 128}));
    ASSERT_EQ(iPX_IP_layer_blend(pt.h, nullptr, ps.h, nullptr, nullptr, nullptr, 2), 0);
    EXPECT_EQ(ip_test::bytes(pt.h), (std::vector<uint8_t>{200, 150, 100, 255}));
    // A target that cannot carry alpha is refused.
    image_ref cmyk(ip_test::page(2, 2, PX_CS_CMYK, {8, 8, 8, 8}, 1)),
        src(ip_test::page(2, 2, PX_CS_CMYK, {8, 8, 8, 8}, 2));
    // The record is cleared first so that the code read afterwards can only come from this call.
    KR_error_clear();
    // The return value only says that the call failed; the reason is in the record, so both are
    // checked.
    EXPECT_EQ(iPX_IP_layer_blend(cmyk.h, nullptr, src.h, nullptr, nullptr, nullptr, 2), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
}

TEST(Blend, AlphaFromTheDifferenceToAReference) {
    // Three pixels whose samples add up to 300, 200 and 0. With no reference and precision 1 the
    // expected alphas are in the same proportion: 300 gives 255, 200 gives 200 * 255 / 300 = 170,
    // and 0 gives 0. With precision 0 the result is one or zero, and only the first pixel gets 1.
    image_ref image(one_row(PX_CS_RGB, {8, 8, 8}, {100, 100, 100, 100, 100, 0, 0, 0, 0}));
    for (const uint32_t precision : {1u, 0u}) {
        image_ref alpha;
        ASSERT_EQ(iPX_IP_alpha_create(image.h, nullptr, precision, &alpha.h), 0);
        const std::vector<uint8_t> want = precision ? std::vector<uint8_t>{255, 170, 0} : std::vector<uint8_t>{1, 0, 0};
        EXPECT_EQ(ip_test::bytes(alpha.h), want);
        // An image compared with itself differs nowhere, so alpha must be 0 in each pixel at both
        // precisions.
        image_ref self;
        ASSERT_EQ(iPX_IP_alpha_create(image.h, image.h, precision, &self.h), 0);
        EXPECT_EQ(ip_test::bytes(self.h), (std::vector<uint8_t>{0, 0, 0}));
    }
    KR_error_clear();
    // A missing place for the result has its own code, -3380, apart from the -401 of an unfit
    // reference below.
    EXPECT_EQ(iPX_IP_alpha_create(image.h, nullptr, 1, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -3380);
    // A reference smaller than the image is refused rather than read past its end.
    image_ref small(one_row(PX_CS_RGB, {8, 8, 8}, {1, 2, 3})), none;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_alpha_create(image.h, small.h, 1, &none.h), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    // After a refusal the output handle must still be null, so a caller has nothing to release.
    EXPECT_EQ(none.h, nullptr);
    // Attached as the image's alpha.
    KR_error_clear();
    ASSERT_EQ(iPX_image_create_alpha(image.h, nullptr, 1), 0)
        << ip_test::last_record().code << " " << ip_test::last_record().file << ":" << ip_test::last_record().line;
    // Taken after the call, so that the checks see the DIB the page holds now. The three colour
    // samples of each pixel stay as they were and the alpha 255, 170, 0 follows them as a fourth
    // channel.
    const PXDIB* dib = page_dib(image.h);
    ASSERT_EQ(dib->ChannelCount(), 4);
    EXPECT_TRUE(dib->ColorSpaceGet().HasStraightAlpha());
    EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{100, 100, 100, 255, 100, 100, 0, 170, 0, 0, 0, 0}));
}

TEST(PixelFormat, DepthsScaleAndBadDestinationsAreRefused) {
    const int64_t sixteen[1] = {16};
    // The pairs fit value * 256, with 255 added for 128 and 255 and nothing for 127 and 0: 128 *
    // 256 + 255 = 33023, 127 * 256 = 32512. A plain multiplication by 257 would give 32896 for 128
    // and fail here.
    for (const auto& [in, out] :
         std::vector<std::pair<int64_t, int64_t>>{{255, 65535}, {128, 33023}, {127, 32512}, {0, 0}}) {
        // A new pixel for each pair, because the conversion writes its result into the pixel and
        // widens the samples to two bytes.
        PXPixel pixel;
        pixel.Init(1, 8);
        pixel.ValueSet(0, in);
        int reserved = 0;
        ASSERT_EQ(iPX_IP_pixel_format_convert(&pixel, PX_CS_GY, &reserved, nullptr, PX_CS_GY, 1, sixteen, nullptr), 0);
        EXPECT_EQ(pixel.BytesPerSample(), 2);
        EXPECT_EQ(pixel.ValueGet(0), out) << in;
    }
    PXPixel pixel;
    pixel.Init(3, 8);
    int reserved = 0;
    const int64_t deep[1] = {24};
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pixel_format_convert(&pixel, PX_CS_GY, &reserved, nullptr, PX_CS_GY, 1, deep, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pixel_format_convert(&pixel, PX_CS_INDEXED, &reserved, nullptr, PX_CS_GY, 1, sixteen, nullptr), 1);
    // This refusal and the next are told apart by where the record says they were raised, so
    // moving those checks means changing the expected values here.
    EXPECT_EQ(ip_test::last_record().line, 6485);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pixel_format_convert(&pixel, PX_CS_GY, nullptr, nullptr, PX_CS_GY, 1, sixteen, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().line, 6482);
    // An RGB pixel onto a palette: the index of the nearest entry the octree finds.
    std::vector<PXRGBQuad> palette(256, PXRGBQuad{0, 0, 0, 0});
    // Entry 7 is the only close one: its green of 200 is 1 away from the pixel's 199, while the
    // black entries are 199 away and entry 9 is near white.
    palette[7] = {10, 200, 30, 0};
    palette[9] = {250, 250, 250, 0};
    PXPixel rgb;
    rgb.Init(3, 8);
    rgb.ValueSet(0, 28), rgb.ValueSet(1, 199), rgb.ValueSet(2, 12);  // red, green, blue
    const int64_t eight[1] = {8};
    KR_error_clear();
    ASSERT_EQ(iPX_IP_pixel_format_convert(&rgb, PX_CS_RGB, &reserved, nullptr, PX_CS_INDEXED, 1, eight, palette.data()),
              0)
        << ip_test::last_record().code << " " << ip_test::last_record().file << ":" << ip_test::last_record().line;
    // After the conversion, sample 0 holds a palette index and no longer a red value.
    EXPECT_EQ(rgb.ValueGet(0), 7);
}

TEST(Hostile, TinyAndVeryWideImages) {
    // 1 x 1 and 2^24 x 1 pages through a dither, a halftone and a blend; memory follows the width.
    for (const int64_t w : {int64_t{1}, int64_t{1} << 24}) {
        image_ref a(ip_test::page(w, 1, PX_CS_GY, {8}, 3)), b(ip_test::page(w, 1, PX_CS_GY, {8}, 4));
        // 255 percent is held at 100, so the target must equal the source byte for byte. The
        // comparison has to come before the two reductions, which change both pages.
        ASSERT_EQ(iPX_IP_blend_percent(a.h, b.h, 255, 0, nullptr), 0);
        EXPECT_EQ(ip_test::bytes(a.h), ip_test::bytes(b.h));
        ASSERT_EQ(iPX_IP_color_reduce_bayer(a.h, 1, nullptr), 0);
        ASSERT_EQ(iPX_IP_color_reduce_halftone(b.h, 0), 0);
        EXPECT_EQ(page_dib(a.h)->WidthGet(), w);
    }
}

}  // namespace

namespace {

TEST(Blend, HueSelectiveWeightsFollowTheThreshold) {
    // Ws 127 and Wt 0 everywhere: a blended pixel takes the source's colour, whole.
    uint8_t ws[256], wt[256];
    std::fill(std::begin(ws), std::end(ws), 127);
    std::fill(std::begin(wt), std::end(wt), 0);
    // With threshold 0 every pixel is blended, with 2^33 none is. The large value does not fit in
    // 32 bits: cut to that size it would become 0 and blend everything, which the comparison with
    // the old bytes would show.
    for (const int64_t threshold : {int64_t{0}, int64_t{1} << 33}) {
        image_ref t(ip_test::page(7, 5, PX_CS_RGB, {8, 8, 8}, 1)), s(ip_test::page(7, 5, PX_CS_RGB, {8, 8, 8}, 2));
        const auto before = ip_test::bytes(t.h), source = ip_test::bytes(s.h);
        PXDIB* dib = page_dib(t.h);
        const PXIPArea all{0, 0, dib->WidthGet(), dib->HeightGet()};
        // Calls the blend itself rather than an entry point, so the test supplies the working
        // model, the channel list and the full rectangle.
        ORb_IP_blend_three_std(dib, page_dib(s.h), ws, wt, 2, nullptr, threshold, PX_CS_RGB, {0, 1, 2}, all);
        const auto after = ip_test::bytes(t.h);
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], threshold == 0 ? source[i] : before[i]) << i;
    }
    // Deeper samples: hues of 16 and 32 bits index the 256-entry tables after scaling (a table
    // read past its end shows under the address sanitizer).
    for (const int64_t depth : {16, 32}) {
        image_ref t(ip_test::page(9, 4, PX_CS_RGB, {depth, depth, depth}, 5)),
            s(ip_test::page(9, 4, PX_CS_RGB, {depth, depth, depth}, 6));
        PXDIB* dib = page_dib(t.h);
        const PXIPArea all{0, 0, dib->WidthGet(), dib->HeightGet()};
        KR_error_clear();
        // Run inside ORb_IP_recorded so that an error raised on the way ends in the record that
        // KR_error_check reads. No pixel values are compared at these depths.
        ORb_IP_recorded([&] {
            ORb_IP_blend_three_std(dib, page_dib(s.h), ws, wt, 2, nullptr, 0, PX_CS_RGB, {0, 1, 2}, all);
        });
        EXPECT_EQ(KR_error_check(), 0) << depth << ": " << ip_test::last_record().code;
    }
}

TEST(Blend, HueSelectiveModesWalkTheirRectangle) {
    // Modes other than 2 change no pixel but still walk the rows they work on: mode 1 cuts the
    // rectangle to its third image (3 rows of the target's 9), the others to the source.
    uint8_t ws[256], wt[256];
    std::fill(std::begin(ws), std::end(ws), 127);
    std::fill(std::begin(wt), std::end(wt), 0);
    image_ref t(ip_test::page(6, 9, PX_CS_RGB, {8, 8, 8}, 1)), s(ip_test::page(6, 9, PX_CS_RGB, {8, 8, 8}, 2)),
        third(ip_test::page(6, 3, PX_CS_RGB, {8, 8, 8}, 3));
    PXDIB* dib = page_dib(t.h);
    const PXIPArea all{0, 0, dib->WidthGet(), dib->HeightGet()};
    const auto before = ip_test::bytes(t.h);
    // Static because the callback is a plain function pointer: a lambda that captures cannot
    // become one, but it can still use a static local.
    static int64_t rows_seen;
    const auto count = [](void*, int64_t, int64_t) -> int32_t {
        ++rows_seen;
        // 1 lets the work go on; a 0 would stop it at the first row and spoil the count.
        return 1;
    };
    // The expected rows show when the third image matters: mode 1 with it walks 3 rows, mode 1
    // without it all 9, and mode 0 walks 9 even though a third image is passed.
    const struct {
        int32_t mode;
        PXDIB* third;
        int64_t rows;
    } cases[] = {{1, page_dib(third.h), 3}, {1, nullptr, 9}, {0, page_dib(third.h), 9}, {3, nullptr, 9}};
    for (const auto& c : cases) {
        // The counter outlives each case, so it starts again from 0.
        rows_seen = 0;
        ORr_status_callback_set(count, nullptr);
        ORb_IP_blend_three_std(dib, page_dib(s.h), ws, wt, c.mode, c.third, 0, PX_CS_RGB, {0, 1, 2}, all);
        // The callback is set for the process's later calls as well, so it is removed before
        // anything else runs.
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(rows_seen, c.rows) << "mode " << c.mode;
        EXPECT_EQ(ip_test::bytes(t.h), before) << "mode " << c.mode;
    }
}

}  // namespace

namespace {

// Answers 0 at the first report, which asks the running operation to stop.
int32_t stop_at_once(void*, int64_t, int64_t) { return 0; }

TEST(Blend, StopsLeaveTheTargetAsItWas) {
    image_ref t(ip_test::page(20, 9, PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 1)),
        s(ip_test::page(20, 9, PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 2));
    const auto before = ip_test::bytes(t.h);
    std::vector<uint8_t> table(256, 60);
    // All three runs share one target. That works because each must leave it unchanged; if one did
    // not, the runs after it would fail as well. The weights 40 and 60 lie between the limits, so
    // a run that finished would mix the two pages.
    const std::function<int32_t()> runs[] = {
        [&] { return iPX_IP_blend_percent(t.h, s.h, 40, 0, nullptr); },
        [&] { return iPX_IP_blend_with_LUT(t.h, s.h, table.data(), table.data(), nullptr, nullptr); },
        [&] { return iPX_IP_layer_blend(t.h, nullptr, s.h, nullptr, nullptr, nullptr, 2); },
    };
    for (const auto& run : runs) {
        ORr_status_callback_set(stop_at_once, nullptr);
        KR_error_clear();
        EXPECT_EQ(run(), 1);
        // Taken away before the checks, so that nothing they call is stopped.
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(ip_test::last_record().code, -2113);
        EXPECT_EQ(ip_test::bytes(t.h), before);
    }
}

TEST(Blend, RecompositionMixesAnOpaqueLayerOnlyInsideItsRegion) {
    // A black page; a black first layer; a white layer without alpha at (3, 2) whose region is
    // its rectangle (1, 1)-(4, 3): only those pixels of it show, at its position on the page.
    image_ref page(ip_test::page(12, 8, PX_CS_RGB, {8, 8, 8}, 1));
    PXLayerArray* layers = nullptr;
    ASSERT_EQ(PX_image_layers_get(page.h, &layers), 0);
    // The ASSERT macros return only from this lambda, so a failed step is reported but the test
    // goes on after the call.
    const auto add = [&](HIORRA image, int64_t x, int64_t y) {
        PXLayer* layer = nullptr;
        ASSERT_EQ(PX_image_layer_create(image, &layer), 0);
        PXLayerLocation at{x, y};
        ASSERT_EQ(PX_image_layer_location_set(layer, &at), 0);
        ASSERT_EQ(PX_image_layer_opacity_set(layer, 255), 0);
        ASSERT_EQ(PX_layer_array_layer_add(layers, layer), 0);
    };
    HIORRA black = ip_test::page(12, 8, PX_CS_RGB, {8, 8, 8}, 1), white = ip_test::page(6, 5, PX_CS_RGB, {8, 8, 8}, 1);
    std::vector<uint8_t> zeros(12 * 3, 0), ones(6 * 3, 255);
    for (int y = 0; y < 8; ++y) page_dib(black)->RowSegmentSet(0, y, 12, zeros.data(), 36, PX_PIXEL_UNPACKED);
    for (int y = 0; y < 5; ++y) page_dib(white)->RowSegmentSet(0, y, 6, ones.data(), 18, PX_PIXEL_UNPACKED);
    // Both corners belong to the region: columns 1 to 4 and rows 1 to 3 of the layer. With the
    // layer at (3, 2) that is x 4 to 7 and y 3 to 5 on the page, the limits of the loop below.
    PXNRAPoint corners[2] = {{1, 1}, {4, 3}};
    PXNRA region{};
    ASSERT_EQ(PX_IP_NR_ROI_to_HIORRA_mask(PX_NRA_SHAPE_RECTANGLE, corners, &region), 0);
    ASSERT_EQ(PX_IP_NR_ROI_mask_associate(white, &region, 1), 0);
    // The order matters: the later layer lies on top, so black added after white would hide it.
    add(black, 0, 0);
    add(white, 3, 2);
    ASSERT_EQ(PX_image_layers_flatten(page.h), 0);
    const auto b = ip_test::bytes(page.h);
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 12; ++x) {
            const bool inside = x >= 4 && x <= 7 && y >= 3 && y <= 5;
            // Only the first sample of each pixel is read, which is enough for black against
            // white.
            EXPECT_EQ(b[static_cast<std::size_t>((y * 12 + x) * 3)], inside ? 255 : 0) << x << "," << y;
        }
    // Associating the mask with a page did not hand it over; the test still deletes it.
    iPX_image_delete(region.mask);
}

TEST(Blend, UnderATargetRegionPixelsMixWithTheSourceAtTheSamePlace) {
    image_ref t(ip_test::page(10, 8, PX_CS_GY, {8}, 1)), s(ip_test::page(10, 8, PX_CS_GY, {8}, 2));
    const auto before = ip_test::bytes(t.h), source = ip_test::bytes(s.h);
    PXNRAPoint corners[2] = {{0, 0}, {2, 2}};
    PXNRA region{};
    ASSERT_EQ(PX_IP_NR_ROI_to_HIORRA_mask(PX_NRA_SHAPE_RECTANGLE, corners, &region), 0);
    // The corners give a mask of 3 x 3 pixels at the origin, and this offset moves it to x 5 to 7
    // and y 3 to 5.
    region.x = 5, region.y = 3;
    ASSERT_EQ(PX_IP_NR_ROI_mask_associate(t.h, &region, 1), 0);
    ASSERT_EQ(iPX_IP_blend_percent(t.h, s.h, 100, 0, nullptr), 0);
    // The association ends before the mask is deleted, so the page never refers to a deleted
    // image.
    PX_IP_NR_ROI_mask_unassociate(t.h);
    iPX_image_delete(region.mask);
    const auto after = ip_test::bytes(t.h);
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 10; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 10 + x);
            const bool inside = x >= 5 && x <= 7 && y >= 3 && y <= 5;
            // Inside the region the expected value comes from the same index of the source. A
            // blend that read the source from its own corner would put the sample of (0, 0) at (5,
            // 3).
            EXPECT_EQ(after[i], inside ? source[i] : before[i]) << x << "," << y;
        }
}

}  // namespace
