// The conversion engine: applicability, destination structures, whole images with progress and
// cancel, raw rows and palettes.
#include "colorspace_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "colour_testing.h"
#include "model/page_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

namespace {

using colour_test::last_error;
using page_test::image_ref;
using page_test::samples_of;

// Runs each table row through both exports, which have to agree: a pair reported as not applicable
// must also make the result-channel build fail with its recorded reason.
TEST(ConversionEngine, ApplicabilityAndResultDepths) {
    struct Case {
        int32_t from;
        std::vector<int64_t> depths;
        int32_t to;
        PXConversionOptions options;
        std::vector<int64_t> expected;  // empty: not applicable
    };
    PXConversionOptions raw{};
    raw.raw = 1;
    PXConversionOptions range{};
    // The range starts at extra channel 1 and asks for five, but the rows that use it have two
    // extras (8, 8). Only the second remains, so {16, 16, 16, 8, 8} becomes four 16-bit colours
    // and one 8, not an error.
    range.extra_range = 1;
    range.extra_first = 1;
    range.extra_count = 5;
    const int32_t extra = PX_COLORSPACE_EXTRA;
    // The rows show how depths are derived. A colour depth is repeated for the destination's
    // colour count, so three 8s become four for CMYK. An Indexed source gives 8-bit colours
    // whatever its index depth, here 4. A raw conversion passes the depths through unchanged.
    // Asking for extra channels that the source lacks is refused.
    const Case cases[] = {
        {PX_COLORSPACE_RGB, {8, 8, 8}, PX_COLORSPACE_GY | extra, raw, {8, 8, 8}},
        {PX_COLORSPACE_GY, {8}, PX_COLORSPACE_INDEXED, {}, {8}},
        {PX_COLORSPACE_RGB, {8, 8, 8}, PX_COLORSPACE_INDEXED, {}, {}},
        {PX_COLORSPACE_GY, {16}, PX_COLORSPACE_INDEXED, {}, {}},
        {PX_COLORSPACE_RGB, {8, 8, 8}, PX_COLORSPACE_CMYK, {}, {8, 8, 8, 8}},
        {PX_COLORSPACE_INDEXED, {4}, PX_COLORSPACE_RGB, {}, {8, 8, 8}},
        {PX_COLORSPACE_RGB | extra, {16, 16, 16, 8, 8}, PX_COLORSPACE_CMYK | extra, {}, {16, 16, 16, 16, 8, 8}},
        {PX_COLORSPACE_RGB | extra, {16, 16, 16, 8, 8}, PX_COLORSPACE_CMYK | extra, range, {16, 16, 16, 16, 8}},
        {PX_COLORSPACE_RGB, {8, 8, 8}, PX_COLORSPACE_CMYK | extra, {}, {}},
    };
    for (const auto& c : cases) {
        const int64_t n = static_cast<int64_t>(c.depths.size());
        // Starts at -1, so a call that returns 0 without writing its answer fails the check below.
        int32_t applicable = -1;
        // "Not applicable" is an answer here and not an error: the call still returns 0, while the
        // build below returns 1 for the same pair.
        ASSERT_EQ(PX_colorspace_conversion_is_applicable(c.from, c.depths.data(), n, c.to, &c.options, &applicable), 0);
        EXPECT_EQ(applicable, c.expected.empty() ? 0 : 1) << std::hex << c.from << " -> " << c.to;
        int64_t out[8] = {0};
        int64_t count = 0;
        const int32_t r =
            PX_colorspace_conversion_result_channels_build(c.from, c.depths.data(), n, c.to, out, &count, &c.options);
        if (c.expected.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(last_error().text,
                      "Conversion is not applicable for specified combination of source and result colorspaces.");
        } else {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(std::vector<int64_t>(out, out + count), c.expected) << std::hex << c.from << " -> " << c.to;
        }
    }
    // Both the depths and the result pointer are null; the reason recorded is the one about the
    // source channels.
    EXPECT_EQ(PX_colorspace_conversion_is_applicable(PX_COLORSPACE_RGB, nullptr, 0, PX_COLORSPACE_GY, nullptr, nullptr),
              1);
    EXPECT_EQ(last_error().text, "Source channels have invalid structure.");
}

// Dropping alpha with the blend flag and no background blends onto black; without the flag the
// colours stay.
TEST(ConversionEngine, AlphaDroppedOrBlended) {
    // One half-transparent pixel and one opaque pixel. The opaque one must come out unchanged with
    // or without blending.
    const std::vector<uint8_t> px = {200, 100, 50, 128, 10, 20, 30, 255};
    image_ref kept{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 4, px)};
    ASSERT_EQ(PX_image_colorspace_convert(kept.h, PX_COLORSPACE_RGB, nullptr), 0);
    EXPECT_EQ(samples_of(kept.h), (std::vector<uint8_t>{200, 100, 50, 10, 20, 30}));
    image_ref blended{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 4, px)};
    PXConversionOptions blend{};
    blend.blend = 1;
    ASSERT_EQ(PX_image_colorspace_convert(blended.h, PX_COLORSPACE_RGB, &blend), 0);
    const auto got = samples_of(blended.h);
    // Over black each colour is scaled by alpha / 255: 200 * 128 / 255 gives 100, and the others
    // 50 and 25. The tolerance of 1 below leaves the converter free to round or truncate.
    const std::vector<int> expected = {200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255, 10, 20, 30};
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << i;
}

// A result of 0 asks the running conversion to stop, so the first progress report already cancels
// it.
int32_t cancel_at_once(void*, int64_t, int64_t) { return 0; }

TEST(ConversionEngine, CancelLeavesTheImage) {
    image_ref page{page_test::page_from_samples(2, 2, PX_COLORSPACE_RGB, 3, std::vector<uint8_t>(12, 77))};
    // Compared by address after the cancel: the page must still hold the same DIB object, not an
    // equal copy.
    const PXDIB* before = page_dib(page.h);
    ASSERT_EQ(ORr_status_callback_set(cancel_at_once, nullptr), 0);
    EXPECT_EQ(PX_image_colorspace_convert(page.h, PX_COLORSPACE_GY, nullptr), 1);
    // Removed before the next conversion, which would otherwise be cancelled as well.
    ORr_status_callback_set(nullptr, nullptr);
    EXPECT_EQ(last_error().code, -2113);
    EXPECT_EQ(last_error().value1, 0);
    EXPECT_EQ(page_dib(page.h), before);
    EXPECT_EQ(PX_image_colorspace_convert(nullptr, PX_COLORSPACE_GY, nullptr), 1);
    EXPECT_EQ(last_error().text, "Colorspace conversion could not be applied to NULL or non-raster images.");
}

// Explicit engines: an Indexed source through its palette, grey to an Indexed destination with a
// ramp palette, and a non-Indexed destination leaving the palette count alone.
TEST(ConversionEngine, RowsAndPalettes) {
    // Sixteen entries cover every 4-bit index. Those not set stay zero, so index 0 reads as black.
    PXRGBQuad palette[16] = {};
    palette[3] = PXRGBQuad{30, 20, 10, 0};  // blue, green, red
    const int64_t four[1] = {4};
    PXColorSpaceConverter* engine = nullptr;
    // Null destination depths with a count of 0 let the engine compute them. A 4-bit Indexed
    // source gives 8, 8, 8, hence three bytes per pixel in the output row.
    ASSERT_EQ(PX_colorspace_conversion_create(PX_COLORSPACE_INDEXED, palette, four, 1, PX_COLORSPACE_RGB, nullptr, 0,
                                              nullptr, &engine),
              0);
    // Raster rows hold one index per byte even though the depth is 4 bits.
    const uint8_t indices[2] = {3, 0};
    uint8_t rgb[6] = {};
    ASSERT_EQ(PX_colorspace_conversion_apply_to_raster(engine, indices, rgb, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{10, 20, 30, 0, 0, 0}));
    // A marker value: for an RGB destination the palette call succeeds but must not write the
    // count.
    int64_t count = -7;
    PXRGBQuad out[256];
    ASSERT_EQ(PX_colorspace_conversion_result_palette_get(engine, out, &count), 0);
    EXPECT_EQ(count, -7);
    ASSERT_EQ(PX_colorspace_conversion_destroy(engine), 0);

    image_ref grey{page_test::page_from_samples(4, 1, PX_COLORSPACE_GY, 1, {0, 85, 170, 255})};
    ASSERT_EQ(PX_image_colorspace_convert(grey.h, PX_COLORSPACE_INDEXED, nullptr), 0);
    // Fetched after the conversion, since a conversion may put a new DIB in the page and leave an
    // earlier pointer stale.
    const PXDIB* dib = page_dib(grey.h);
    ASSERT_NE(dib->PaletteGet(), nullptr);
    EXPECT_EQ(dib->PaletteGet()->Count(), 256);
    // In the ramp palette entry n is grey n, so the converted samples can keep their numbers as
    // indices.
    EXPECT_EQ(dib->PaletteGet()->Data()[85].red, 85);
    EXPECT_EQ(samples_of(grey.h), (std::vector<uint8_t>{0, 85, 170, 255}));
    EXPECT_EQ(PX_colorspace_conversion_apply_to_raster(nullptr, indices, rgb, 1), 1);
    EXPECT_EQ(last_error().text, "Invalid conversion engine handle specified.");
}

}  // namespace

namespace {

// Lab and YCbCr pages leave and enter through the Windows bitmap layout: the export's pixels
// are the converter's RGB, and a platform row written to the page reads back the same.
TEST(ConversionEngine, PlatformBitmapsOfLabAndYCbCr) {
    for (int32_t space : {PX_COLORSPACE_LAB, PX_COLORSPACE_YCBCR}) {
        // The first pixel has all samples at mid-range; the second moves every channel away from
        // it, so a swapped channel shows.
        const std::vector<uint8_t> px = {128, 128, 128, 200, 90, 160};
        image_ref page{page_test::page_from_samples(2, 1, space, 3, px)};
        // The size call comes first because the export writes into a block supplied by the caller.
        int64_t size = 0;
        ASSERT_EQ(PX_image_DIB_export_size_calc(page.h, &size, nullptr), 0) << space;
        std::vector<uint8_t> block(static_cast<std::size_t>(size));
        ASSERT_EQ(PX_image_DIB_export(page.h, block.data(), size, nullptr), 0) << space;
        const auto rgb = colour_test::convert(space, PX_COLORSPACE_RGB, 8, std::vector<uint32_t>(px.begin(), px.end()));
        // Pixels follow the 40-byte bitmap header directly, as 24-bit colour has no palette. With
        // a single row, neither bottom-up order nor row padding affects the offsets.
        const uint8_t* row = block.data() + 40;
        // Bitmap bytes run blue, green, red, so component k of the converter's RGB is found at 2 -
        // k.
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(row[p * 3 + (2 - k)], rgb[p * 3 + k]) << space << " pixel " << p;

        const uint8_t written[6] = {200, 120, 90, 60, 140, 110};  // inside 8-bit Lab's a/b range
        ASSERT_EQ(PX_DIB_row_set(page.h, 0, 0, 2, written, PX_PIXEL_FORMAT_UNPACKED), 0) << space;
        uint8_t back[6] = {};
        ASSERT_EQ(PX_DIB_row_get(page.h, 0, 0, 2, back, PX_PIXEL_FORMAT_UNPACKED), 0) << space;
        // Each sample is rounded to 8 bits on the way into the page's space and again on the way
        // out, so the row returns within 3 and not exactly.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], written[i], 3) << space << " sample " << i;
    }
}

}  // namespace

namespace {

// The display conversion: blue, green, red rows; transparency over the default background
// (red 127, green 127, blue 255) or a given one.
TEST(ConversionEngine, DisplayRows) {
    // The first pixel has alpha 0, so its red of 200 must vanish and only the background show. The
    // second is opaque and must come back just reordered, as 30, 20, 10.
    image_ref page{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 4,
                                                {200, 0, 0, 0, 10, 20, 30, 255})};
    uint8_t row[6] = {};
    ASSERT_EQ(ORb_display_conversion_raster_get(page.h, 0, row, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{255, 127, 127, 30, 20, 10}));
    PXDisplayConversion record;
    const uint8_t white[4] = {255, 255, 255, 0};
    ASSERT_EQ(ORb_display_conversion_create(page.h, white, nullptr, &record), 0);
    // This call uses the engine already in the record, so the white background given at creation
    // applies and not the default.
    ASSERT_EQ(ORb_display_conversion_raster_get(page.h, 0, row, &record), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{255, 255, 255}));
    // The record has no destructor, so its engine has to be freed by hand.
    ORb_display_conversion_free(record.engine);
    // The image has one row, so row 1 is out of range and the call reports failure.
    EXPECT_EQ(ORb_display_conversion_raster_get(page.h, 1, row, nullptr), 1);
}

}  // namespace

namespace {

// One-bit pages on both sides: run lists are read and written through the engine.
TEST(ConversionEngine, RunListPages) {
    image_ref grey{page_test::page_from_samples(5, 2, PX_COLORSPACE_GY, 1, {0, 255, 200, 10, 255, 255, 0, 0, 130, 90})};
    PXColorSpaceConverter* engine = nullptr;
    // Explicit depths are needed here: computed ones would keep the source's 8 bits.
    const int64_t one[1] = {1};
    ASSERT_EQ(PX_colorspace_conversion_create_from_image(grey.h, PX_COLORSPACE_GY, one, 1, nullptr, &engine), 0);
    ASSERT_EQ(PX_colorspace_conversion_apply_to_image(engine, grey.h), 0);
    PX_colorspace_conversion_destroy(engine);
    // A one-bit grey result is stored as run ends, so the next conversion has to read its source
    // from a run list.
    ASSERT_EQ(page_dib(grey.h)->KindGet(), PX_DIB_KIND_RUNENDS);
    // The 8-bit samples split around the middle: 130 and 200 become 1, 10 and 90 become 0.
    EXPECT_EQ(samples_of(grey.h), (std::vector<uint8_t>{0, 1, 1, 0, 1, 1, 0, 0, 1, 0}));
    // The computed destination keeps the source's depth: RGB of 1-bit channels.
    ASSERT_EQ(PX_image_colorspace_convert(grey.h, PX_COLORSPACE_RGB, nullptr), 0);
    EXPECT_EQ(page_dib(grey.h)->DepthsGet(), PXChannelDepths(3, 1));
    // Each of the ten pixels repeats its bit three times. Values stay 0 or 1 because the channels
    // are still one bit deep.
    EXPECT_EQ(samples_of(grey.h), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1,
                                                        1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}));
}

}  // namespace
