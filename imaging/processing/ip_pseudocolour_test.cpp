// Pseudocolour palettes, hues and channel entries on small pages made here.
#include <gtest/gtest.h>

#include <vector>

#include "ip_pseudocolour.h"
#include "ip_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"

namespace {

using ip_test::image_ref;

// No two bytes within a colour are equal, so a swapped channel order fails, and neither colour can
// pass for an entry of the grey ramp.
const uint8_t kLow[3] = {200, 10, 20};  // blue, green, red
const uint8_t kHigh[3] = {5, 60, 250};

// Needs an image that already has a palette, so the tests assert success of the pseudocolour call
// first.
PXRGBQuad entry(HIORRA image, int i) { return page_dib(image)->PaletteGet()->Data()[i]; }

bool is(const PXRGBQuad& e, const uint8_t* c) { return e.blue == c[0] && e.green == c[1] && e.red == c[2]; }
bool grey(const PXRGBQuad& e, int i) { return e.blue == i && e.green == i && e.red == i; }

TEST(Pseudocolour, LimitsPaintThePaletteOfTheGreyLevels) {
    struct Case {
        uint8_t count, threshold;
        int last_low;  // entries 0 .. last_low low, threshold .. 255 high, the rest grey
    };
    // In turn: a grey gap at 51 to 127, a count cut off at threshold - 1, a count of 0 that still
    // paints entry 0, a threshold of 0 that makes everything high, and a single high entry at 255.
    const Case cases[] = {{50, 128, 50}, {200, 128, 127}, {0, 128, 0}, {50, 0, -1}, {255, 255, 254}};
    for (const Case& c : cases) {
        // A new page for each case, because the call leaves the image Indexed and a second call
        // would refuse it.
        image_ref image(ip_test::page(16, 16, PX_CS_GY, {8}, 3));
        const auto levels = ip_test::bytes(image.h);
        // The entries return the thread's error count, so errors left from earlier would spoil the
        // comparison with 0.
        KR_error_clear();
        ASSERT_EQ(iPX_IP_pseudocolor_limits(image.h, kLow, kHigh, c.count, c.threshold), 0);
        ASSERT_EQ(page_dib(image.h)->ColorSpaceGet().id(), PX_CS_INDEXED);
        EXPECT_EQ(ip_test::bytes(image.h), levels);  // each pixel indexes its former level
        for (int i = 0; i < 256; ++i) {
            const PXRGBQuad e = entry(image.h, i);
            // High is tested first because it wins where the ranges could overlap, as with
            // threshold 0.
            if (i >= c.threshold)
                EXPECT_TRUE(is(e, kHigh)) << i << " of " << int{c.count} << "/" << int{c.threshold};
            else if (i <= c.last_low)
                EXPECT_TRUE(is(e, kLow)) << i << " of " << int{c.count} << "/" << int{c.threshold};
            else
                EXPECT_TRUE(grey(e, i)) << i << " of " << int{c.count} << "/" << int{c.threshold};
        }
    }
}

TEST(Pseudocolour, SmallGradientsAndRefusals) {
    image_ref image(ip_test::page(8, 8, PX_CS_GY, {8}, 4));
    KR_error_clear();
    ASSERT_EQ(iPX_IP_pseudocolor_small_grads(image.h, 4), 0);
    // Four bands are 64 entries wide. Entry 65 has green 4 * 65 = 260, which wraps to 4, and is
    // the second of its band, so blue is 4 * 1. Entry 191 ends its band with blue 4 * 63 = 252.
    const struct {
        int i, red, green, blue;
    } want[] = {{0, 0, 0, 0}, {65, 65, 4, 4}, {255, 255, 252, 252}, {128, 128, 0, 0}, {191, 191, 252, 252}};
    for (const auto& w : want) {
        const PXRGBQuad e = entry(image.h, w.i);
        EXPECT_EQ(e.red, w.red) << w.i;
        EXPECT_EQ(e.green, w.green) << w.i;
        EXPECT_EQ(e.blue, w.blue) << w.i;
    }
    // Above 256 bands no blue changes: the ramp's blue stays.
    image_ref many(ip_test::page(8, 8, PX_CS_GY, {8}, 4));
    // Here 256 / 300 is 0, so the band loop does not run, while green still wraps: 300 * 77 =
    // 23100 leaves 60.
    ASSERT_EQ(iPX_IP_pseudocolor_small_grads(many.h, 300), 0);
    EXPECT_EQ(entry(many.h, 77).blue, 77);
    EXPECT_EQ(entry(many.h, 77).green, (300 * 77) % 256);

    image_ref rgb(ip_test::page(8, 8, PX_CS_RGB, {8, 8, 8}, 5));
    const auto before = ip_test::bytes(rgb.h);
    KR_error_clear();
    // The count was just cleared, so 1 means exactly one record was made for the refusal.
    EXPECT_EQ(iPX_IP_pseudocolor_limits(rgb.h, kLow, kHigh, 10, 20), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    EXPECT_EQ(ip_test::last_record().line, 2804);
    // The refusal must come before the conversion: neither the colour space nor the bytes may have
    // changed.
    EXPECT_EQ(page_dib(rgb.h)->ColorSpaceGet().id(), PX_CS_RGB);
    EXPECT_EQ(ip_test::bytes(rgb.h), before);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pseudocolor_small_grads(rgb.h, 3), 1);
    EXPECT_EQ(ip_test::last_record().line, 2866);
    // Grey but 16 bits deep, so the depth test refuses it and not the colour space test.
    image_ref grey16(ip_test::page(8, 8, PX_CS_GY, {16}, 5));
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pseudocolor_limits(grey16.h, kLow, kHigh, 10, 20), 1);
    KR_error_clear();
    // This image would also fail the depth test; the code -3380 shows that the null pointer is
    // noticed first.
    EXPECT_EQ(iPX_IP_pseudocolor_limits(grey16.h, nullptr, kHigh, 10, 20), 1);
    EXPECT_EQ(ip_test::last_record().code, -3380);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_pseudocolor_limits(nullptr, kLow, kHigh, 10, 20), 1);
    EXPECT_EQ(ip_test::last_record().code, -3060);
    EXPECT_EQ(ip_test::last_record().line, 2784);
}

TEST(Pseudocolour, HuesOfColours) {
    // Ties are covered: yellow and magenta take the red branch, cyan the green one with (255 - 0)
    // / 255 + 2 = 3, or 180 degrees. The fractional case is -100 / 255 * 60 + 360.
    const struct {
        uint8_t bgr[3];
        double hue;
    } cases[] = {{{0, 0, 255}, 0},       {{0, 255, 0}, 120},   {{255, 0, 0}, 240},   {{10, 10, 10}, 0},
                 {{0, 255, 255}, 60},    {{255, 0, 255}, 300}, {{255, 255, 0}, 180}, {{100, 0, 255}, 336.470588235294},
                 {{255, 128, 255}, 300}, {{0, 128, 128}, 60}};
    for (const auto& c : cases) {
        // Outside the range of hues, so a result that was not written fails; the status is 0
        // either way.
        double hue = -1;
        EXPECT_EQ(iPX_IP_RGB_to_hue(c.bgr, &hue), 0);
        EXPECT_NEAR(hue, c.hue, 1e-9) << int{c.bgr[0]} << "," << int{c.bgr[1]} << "," << int{c.bgr[2]};
    }
    double hue = 7;
    EXPECT_EQ(iPX_IP_RGB_to_hue(nullptr, &hue), 0);
    EXPECT_EQ(hue, 7);
    EXPECT_EQ(iPX_IP_RGB_to_hue(cases[0].bgr, nullptr), 0);
}

TEST(ChannelEntries, SeparationCombinationAndConversion) {
    image_ref image(ip_test::page(9, 7, PX_CS_RGB, {8, 8, 8}, 6));
    const auto source = ip_test::bytes(image.h);
    // Only the first output given: the red channel comes back, the others are deleted.
    HIORRA red = nullptr;
    KR_error_clear();
    // The test page is RGB already, so the channels must hold its samples unchanged.
    ASSERT_EQ(iPX_IP_color_separate(image.h, &red, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_NE(red, nullptr);
    image_ref red_ref(red);
    const auto reds = ip_test::bytes(red);
    ASSERT_EQ(reds.size(), source.size() / 3);
    PXDIB* dib = page_dib(image.h);
    std::vector<uint8_t> want(reds.size());
    // Pixels run row by row at width 9, so i = 20 is x = 2, y = 2. The first of the three samples
    // is red.
    for (std::size_t i = 0; i < want.size(); ++i) {
        uint8_t px[3];
        dib->PixelGet(static_cast<int64_t>(i % 9), static_cast<int64_t>(i / 9), px, 3);
        want[i] = px[0];
    }
    EXPECT_EQ(reds, want);
    // All three, combined back, are the image again; the fourth output of RGB is NULL.
    HIORRA c[4] = {nullptr, nullptr, nullptr, reinterpret_cast<HIORRA>(&want)};
    ASSERT_EQ(iPX_IP_color_separate(image.h, &c[0], &c[1], &c[2], &c[3], 0), 0);
    // This slot held a non-null pointer before the call, so null proves that the entry wrote it.
    EXPECT_EQ(c[3], nullptr);
    image_ref r(c[0]), g(c[1]), b(c[2]);
    HIORRA combined = nullptr;
    ASSERT_EQ(iPX_IP_color_combine(&combined, c[0], c[1], c[2], nullptr, 0), 0);
    image_ref combined_ref(combined);
    // No colour conversion loses anything on this path, so the bytes must match exactly.
    EXPECT_EQ(ip_test::bytes(combined), source);
    // Combined then converted to grey; an image converted to grey in place.
    HIORRA grey = nullptr;
    ASSERT_EQ(iPX_IP_color_combine_ex(&grey, c[0], c[1], c[2], nullptr, 0, 10), 0);
    image_ref grey_ref(grey);
    EXPECT_EQ(page_dib(grey)->ColorSpaceGet().id(), PX_CS_GY);
    ASSERT_EQ(iPX_IP_color_convert(image.h, 10), 0);
    // Separation worked on a copy, so the image still had its original pixels, and both routes to
    // grey start from the same colours.
    EXPECT_EQ(ip_test::bytes(image.h), ip_test::bytes(grey));
}

}  // namespace
