// Grey conversion, promotion, the red/blue swap, deep grey promotion and the threshold reduction:
// computed values on small pages, refusals with their codes, and stops that leave the image as
// it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ip_colour.h"
#include "ip_testing.h"
#include "model/px_dib_runends.h"
#include "runtime/comm_manager.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// A page of one row (or rows) holding exactly the given samples.
HIORRA page_of_samples(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths,
                       const std::vector<uint8_t>& samples, const std::vector<PXRGBQuad>& palette = {}) {
    // samples holds h rows of equal length in unpacked form, so the bytes per row come from its
    // size and not from w: a 4-bit sample takes one byte, a 16-bit sample two. h divides here and
    // must not be 0.
    HIORRA image = ip_test::page(w, h, colorspace, depths, 1);
    PXDIB* dib = page_dib(image);
    const int64_t row = static_cast<int64_t>(samples.size()) / h;
    for (int64_t y = 0; y < h; ++y) dib->RowSegmentSet(0, y, w, samples.data() + y * row, row, PX_PIXEL_UNPACKED);
    // Without entries PaletteSet is not called, and the page keeps whatever ip_test::page gave it.
    if (!palette.empty()) {
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(palette.data(), std::ssize(palette)));
        dib->PaletteSet(p.get());
    }
    return image;
}

// State for stopper, reached through the callback's user pointer, so it has to stay alive for as
// long as the callback is set.
struct stop_after {
    int calls = 0;
    int allow = 0;
};

int32_t stopper(void* user, int64_t, int64_t) {
    auto* s = static_cast<stop_after*>(user);
    // The count rises on each ask, after the comparison: with allow 1 the first ask compares 0 < 1
    // and lets the work go on, the second compares 1 < 1 and answers 0, which stops it.
    return s->calls++ < s->allow ? 1 : 0;
}

TEST(ColourReduction, ThresholdValuesByModeAndSource) {
    // Entry i is grey 17 * i, the same scale as 4-bit grey samples, so the 4-bit palette case and
    // the 4-bit grey case expect the same bits at the same threshold.
    const std::vector<PXRGBQuad> grey16 = [] {
        std::vector<PXRGBQuad> p;
        for (int i = 0; i < 16; ++i) p.push_back({uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i), 0});
        return p;
    }();
    // At threshold 40 the dark grey entry shows that the comparison is inclusive: the weights sum
    // to 256, so its value is (256 * 40) >> 8 = 40, and 40 gives 1. Blue gives 27 and falls to 0.
    const std::vector<PXRGBQuad> colours = {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {40, 40, 40, 0}};
    // expected holds one value per pixel: 1 where the pixel's value reaches the threshold, else 0.
    // r, g and b are the weights of mode 2 and stay 0 in the other modes. Thresholds 76 and 77 lie
    // on either side of the step for pure red, so an off-by-one in the comparison or the rounding
    // changes the first pixel.
    struct {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        std::vector<uint8_t> samples;
        std::vector<PXRGBQuad> palette;
        int32_t mode;
        uint32_t threshold, r, g, b;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Y = (77 r + 151 g + 28 b) >> 8: red 255 gives 76, green 150, blue 27.
        {"rgb luminance",
         PX_CS_RGB,
         {8, 8, 8},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 100, 100},
         {},
         0,
         76,
         0,
         0,
         0,
         {1, 1, 0, 1}},
        {"rgb luminance just above",
         PX_CS_RGB,
         {8, 8, 8},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 100, 100},
         {},
         0,
         77,
         0,
         0,
         0,
         {0, 1, 0, 1}},
        // Mean: 85, 85, 85, 100.
        {"rgb mean",
         PX_CS_RGB,
         {8, 8, 8},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 100, 101},
         {},
         1,
         86,
         0,
         0,
         0,
         {0, 0, 0, 1}},
        // Weights 1, 0, 3: (255 + 0) / 4 = 63; blue 765 / 4 = 191.
        {"rgb weighted",
         PX_CS_RGB,
         {8, 8, 8},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 100, 100},
         {},
         2,
         64,
         1,
         0,
         3,
         {0, 0, 1, 1}},
        {"grey", PX_CS_GY, {8}, {0, 127, 128, 255}, {}, 0, 128, 0, 0, 0, {0, 0, 1, 1}},
        {"grey threshold 0", PX_CS_GY, {8}, {0, 1, 2, 3}, {}, 0, 0, 0, 0, 0, {1, 1, 1, 1}},
        {"grey threshold above 255", PX_CS_GY, {8}, {255, 255, 0, 9}, {}, 1, 256, 0, 0, 0, {0, 0, 0, 0}},
        // Four bits: samples times 17 (7 gives 119, 8 gives 136).
        {"4-bit grey", PX_CS_GY, {4}, {0, 7, 8, 15}, {}, 0, 120, 0, 0, 0, {0, 0, 1, 1}},
        {"4-bit palette", PX_CS_INDEXED, {4}, {0, 7, 8, 15}, grey16, 1, 120, 0, 0, 0, {0, 0, 1, 1}},
        // Palette colours: red, blue, green, dark grey (entries are blue, green, red).
        {"8-bit palette", PX_CS_INDEXED, {8}, {0, 1, 2, 3}, colours, 0, 40, 0, 0, 0, {1, 0, 1, 1}},
        {"cmyk in rgb",
         PX_CS_CMYK,
         {8, 8, 8, 8},
         {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 128},
         {},
         0,
         128,
         0,
         0,
         0,
         {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        image_ref image(page_of_samples(4, 1, c.colorspace, c.depths, c.samples, c.palette));
        ASSERT_EQ(iPX_IP_color_reduce_to_bitonal(image.h, c.mode, c.threshold, c.r, c.g, c.b), 0) << c.name;
        PXDIB* dib = page_dib(image.h);
        // No source in this table carries alpha or extra channels, so each result is a 1-bit
        // run-ends DIB.
        ASSERT_EQ(dib->KindGet(), PX_DIB_KIND_RUNENDS) << c.name;
        // Asserted and not just expected, because the next lines read through the palette pointer.
        ASSERT_TRUE(dib->PaletteGet()) << c.name;
        EXPECT_EQ(dib->PaletteGet()->Data()[0].red, 0);
        EXPECT_EQ(dib->PaletteGet()->Data()[1].red, 255);
        EXPECT_EQ(ip_test::bytes(image.h), c.expected) << c.name;
    }
}

TEST(ColourReduction, ExtraChannelsGiveAStandardResultAndSurvive) {
    // Samples are interleaved as grey, extra: the pixels are (10, 0), (200, 7) and (130, 255). At
    // threshold 128 the greys become 0, 1, 1; the extras become 0, 1, 1 because a non-zero sample
    // counts as 1 at one bit, so even 7 survives.
    image_ref image(page_of_samples(3, 1, PX_CS_GY | PX_CS_FLAG_EXTRA, {8, 8}, {10, 0, 200, 7, 130, 255}));
    ASSERT_EQ(iPX_IP_color_reduce_to_bitonal(image.h, 0, 128, 0, 0, 0), 0);
    PXDIB* dib = page_dib(image.h);
    // The extra channel rules out run-ends, which is used only for one bit without flags.
    EXPECT_EQ(dib->KindGet(), PX_DIB_KIND_STD);
    EXPECT_EQ(dib->ColorSpaceGet().value(), PX_CS_INDEXED | PX_CS_FLAG_EXTRA);
    ASSERT_EQ(dib->ChannelCount(), 2);
    // Three pixels of two channels, one byte per sample when unpacked, make six bytes.
    std::vector<uint8_t> row(6);
    dib->RowSegmentGet(0, 0, 3, row.data(), 6, PX_PIXEL_UNPACKED);
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 1, 1, 1, 1}));
}

TEST(ColourReduction, RefusalsLeaveTheImage) {
    // The two 16-bit rows fix the order of the checks: a deep image with alpha reports the depth
    // code -2413, not the -401 that alpha alone gives. Mode 2 divides by the sum of its weights,
    // so three zero weights are refused. The 1-bit page is refused with a code of its own.
    struct {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        int32_t mode;
        uint32_t r, g, b;
        int64_t code;
    } cases[] = {
        {"mode 3", PX_CS_RGB, {8, 8, 8}, 3, 0, 0, 0, -401},
        {"mode -1", PX_CS_GY, {8}, -1, 0, 0, 0, -401},
        {"mode 2 without weights", PX_CS_RGB, {8, 8, 8}, 2, 0, 0, 0, -401},
        {"alpha", PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 0, 0, 0, 0, -401},
        {"grey alpha", PX_CS_GY | PX_CS_FLAG_ALPHA, {8, 8}, 0, 0, 0, 0, -401},
        {"16-bit", PX_CS_RGB, {16, 16, 16}, 0, 0, 0, 0, -2413},
        {"16-bit with alpha", PX_CS_RGB | PX_CS_FLAG_ALPHA, {16, 16, 16, 16}, 0, 0, 0, 0, -2413},
        {"run-ends", PX_CS_INDEXED, {1}, 0, 0, 0, 0, -3210},
    };
    for (const auto& c : cases) {
        image_ref image(ip_test::page(5, 4, c.colorspace, c.depths, 3));
        const auto before = ip_test::bytes(image.h);
        // The entry returns the thread's error count, so the count has to start at 0 for the 1
        // below to mean exactly one error from this call.
        KR_error_clear();
        EXPECT_EQ(iPX_IP_color_reduce_to_bitonal(image.h, c.mode, 128, c.r, c.g, c.b), 1) << c.name;
        EXPECT_EQ(ip_test::last_record().code, c.code) << c.name;
        // Both the structure and the samples are compared, as a refusal must leave neither half
        // changed.
        EXPECT_EQ(page_dib(image.h)->ColorSpaceGet().value(), c.colorspace) << c.name;
        EXPECT_EQ(ip_test::bytes(image.h), before) << c.name;
    }
}

TEST(ColourPromotion, LayoutsByTypeAndRole) {
    // The colour channels take the depth that type calls for, even when that is lower than the
    // source's: 16-bit RGB becomes 8-bit. Alpha and extra channels keep their depth and their
    // flag.
    struct {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        int32_t type;
        int32_t expected_colorspace;
        std::vector<int64_t> expected_depths;
    } cases[] = {
        {"grey to 4-bit palette", PX_CS_GY, {8}, 1, PX_CS_INDEXED, {4}},
        {"grey to 8-bit palette", PX_CS_GY, {8}, 2, PX_CS_INDEXED, {8}},
        {"grey to rgb", PX_CS_GY, {8}, 3, PX_CS_RGB, {8, 8, 8}},
        {"grey to cmyk", PX_CS_GY, {8}, 4, PX_CS_CMYK, {8, 8, 8, 8}},
        {"type 7 is cmyk", PX_CS_GY, {8}, 7, PX_CS_CMYK, {8, 8, 8, 8}},
        {"grey alpha to rgb alpha", PX_CS_GY | PX_CS_FLAG_ALPHA, {8, 8}, 3, PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}},
        // Alpha keeps its own depth, taken from the alpha channel rather than the second one.
        {"deep rgb alpha to rgb",
         PX_CS_RGB | PX_CS_FLAG_ALPHA,
         {16, 16, 16, 12},
         3,
         PX_CS_RGB | PX_CS_FLAG_ALPHA,
         {8, 8, 8, 12}},
        {"grey with extra to rgb",
         PX_CS_GY | PX_CS_FLAG_EXTRA,
         {8, 16},
         3,
         PX_CS_RGB | PX_CS_FLAG_EXTRA,
         {8, 8, 8, 16}},
    };
    for (const auto& c : cases) {
        image_ref image(ip_test::page(6, 3, c.colorspace, c.depths, 5));
        KR_error_clear();
        ASSERT_EQ(iPX_IP_color_promote(image.h, c.type), 0)
            << c.name << " " << ip_test::last_record().code << " " << ip_test::last_record().file << ":"
            << ip_test::last_record().line;
        const PXDIB* dib = page_dib(image.h);
        EXPECT_EQ(dib->ColorSpaceGet().value(), c.expected_colorspace) << c.name;
        // Collected into a vector so that one comparison covers the number of channels as well as
        // each depth.
        std::vector<int64_t> depths;
        for (int64_t i = 0; i < dib->ChannelCount(); ++i) depths.push_back(dib->DepthsGet()[i]);
        EXPECT_EQ(depths, c.expected_depths) << c.name;
    }
    KR_error_clear();
    // A null image is refused with one recorded error; clearing first makes the count 1.
    EXPECT_EQ(iPX_IP_color_promote(nullptr, 3), 1);
    EXPECT_EQ(ip_test::last_record().code, -3060);
}

TEST(ColourSwap, ExchangesRedAndBlueOnly) {
    image_ref rgba(page_of_samples(2, 1, PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, {1, 2, 3, 4, 50, 60, 70, 80}));
    ASSERT_EQ(iPX_IP_swap_red_blue(rgba.h), 0);
    EXPECT_EQ(ip_test::bytes(rgba.h), (std::vector<uint8_t>{3, 2, 1, 4, 70, 60, 50, 80}));

    // One pixel of three 16-bit samples, two bytes each: whole samples must move, so the pair 1, 2
    // changes place with 5, 6 and the bytes inside each pair keep their order.
    image_ref deep(page_of_samples(1, 1, PX_CS_RGB, {16, 16, 16}, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(iPX_IP_swap_red_blue(deep.h), 0);
    EXPECT_EQ(ip_test::bytes(deep.h), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));

    // Grey has no red or blue; the swap succeeds and changes nothing, where a refusal would have
    // returned an error count.
    image_ref grey(ip_test::page(7, 5, PX_CS_GY, {8}, 8));
    const auto grey_before = ip_test::bytes(grey.h);
    ASSERT_EQ(iPX_IP_swap_red_blue(grey.h), 0);
    EXPECT_EQ(ip_test::bytes(grey.h), grey_before);

    // For an indexed page the swap goes through the palette, so the indices must stay 0, 1, 0
    // while entry 0 goes from 10, 20, 30 to 30, 20, 10.
    image_ref indexed(page_of_samples(3, 1, PX_CS_INDEXED, {8}, {0, 1, 0}, {{10, 20, 30, 0}, {40, 50, 60, 7}}));
    ASSERT_EQ(iPX_IP_swap_red_blue(indexed.h), 0);
    EXPECT_EQ(ip_test::bytes(indexed.h), (std::vector<uint8_t>{0, 1, 0}));
    const PXRGBQuad* p = page_dib(indexed.h)->PaletteGet()->Data();
    EXPECT_EQ((std::vector<int>{p[0].blue, p[0].green, p[0].red, p[1].blue, p[1].green, p[1].red}),
              (std::vector<int>{30, 20, 10, 60, 50, 40}));
}

TEST(DeepGreyPromotion, ShiftsAndRefusals) {
    // Bits are clamped to 9..16 before the shift: 8 becomes 9 and 255 << 1 = 510, 40 becomes 16
    // and 255 << 8 = 65280. At 12 bits 255 << 4 = 4080; with shift 0 the sample keeps its value
    // and only the depth grows.
    struct {
        uint32_t bits;
        int32_t shift;
        int64_t depth;
        uint16_t of_255;
    } cases[] = {{12, 1, 12, 4080}, {12, 0, 12, 255}, {8, 1, 9, 510}, {40, 1, 16, 65280}};
    for (const auto& c : cases) {
        image_ref image(page_of_samples(2, 1, PX_CS_GY, {8}, {255, 3}));
        ASSERT_EQ(ORb_IP_color_promote_to_16g_ex(image.h, c.bits, nullptr, c.shift), 0);
        const PXDIB* dib = page_dib(image.h);
        EXPECT_EQ(dib->DepthsGet()[0], c.depth);
        const auto b = ip_test::bytes(image.h);
        // Two pixels of one deep channel take two bytes each; the low byte comes first in the
        // comparisons below.
        ASSERT_EQ(b.size(), 4u);
        EXPECT_EQ(b[0] | (b[1] << 8), c.of_255) << c.bits << " " << c.shift;
        // The shift follows the clamped depth, not the bits asked for: at 12 bits 3 << 4 = 48.
        EXPECT_EQ(b[2] | (b[3] << 8), c.shift ? 3 << (c.depth - 8) : 3);
    }
    // The short form, as a component reaches it by its CORE name.
    comm_direct_fn fn = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("CORE.ORb_IP_color_promote_to_16g", &fn), 0);
    ASSERT_EQ(fn, reinterpret_cast<comm_direct_fn>(&ORb_IP_color_promote_to_16g));
    image_ref short_form(page_of_samples(1, 1, PX_CS_GY, {8}, {255}));
    // The pointer is cast back to the function's real signature before the call, since calling
    // through another function type is undefined.
    ASSERT_EQ(reinterpret_cast<int32_t (*)(HIORRA, int32_t)>(fn)(short_form.h, 12), 0);
    // The short form shifts as well: 255 << 4 = 4080 = 0x0FF0, stored low byte first.
    EXPECT_EQ(ip_test::bytes(short_form.h), (std::vector<uint8_t>{0xF0, 0x0F}));

    for (auto [cs, depths] : {std::pair{PX_CS_RGB, std::vector<int64_t>{8, 8, 8}}, {PX_CS_GY, {16}}}) {
        image_ref image(ip_test::page(4, 3, cs, depths, 2));
        const auto before = ip_test::bytes(image.h);
        KR_error_clear();
        // This function returns the error code itself, unlike the iPX entries, which return a
        // count.
        EXPECT_EQ(ORb_IP_color_promote_to_16g(image.h, 12), -3360);
        EXPECT_EQ(ip_test::last_record().file, "promote");
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

TEST(ColourOperations, AStopAfterTheFirstRowLeavesTheImage) {
    struct {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        // Wraps entries with different parameter lists into one shape, so that a single loop can
        // drive them.
        std::function<int32_t(HIORRA)> op;
    } cases[] = {
        {"grey", PX_CS_RGB, {8, 8, 8}, [](HIORRA i) { return iPX_IP_convert_to_gray(i); }},
        {"promote", PX_CS_GY, {8}, [](HIORRA i) { return iPX_IP_color_promote(i, 3); }},
        {"swap", PX_CS_RGB, {8, 8, 8}, [](HIORRA i) { return iPX_IP_swap_red_blue(i); }},
        {"deep grey", PX_CS_GY, {8}, [](HIORRA i) { return ORb_IP_color_promote_to_16g(i, 12); }},
        {"threshold",
         PX_CS_RGB,
         {8, 8, 8},
         [](HIORRA i) { return iPX_IP_color_reduce_to_bitonal(i, 0, 128, 0, 0, 0); }},
    };
    for (const auto& c : cases) {
        image_ref image(ip_test::page(9, 7, c.colorspace, c.depths, 4));
        const auto before = ip_test::bytes(image.h);
        // One ask is answered with 1 and the next with 0, so the stop comes with rows already done
        // and, on a page of seven rows, others still to do.
        stop_after state{0, 1};
        ORr_status_callback_set(stopper, &state);
        KR_error_clear();
        const int32_t status = c.op(image.h);
        // Taken off before any check: state lives only for this iteration, and later library calls
        // must not reach it.
        ORr_status_callback_set(nullptr, nullptr);
        // Only non-zero is asked for, because the deep grey call can return a code where the
        // others return a count.
        EXPECT_NE(status, 0) << c.name;
        EXPECT_EQ(ip_test::last_record().code, -2113) << c.name;
        EXPECT_EQ(page_dib(image.h)->ColorSpaceGet().value(), c.colorspace) << c.name;
        EXPECT_EQ(ip_test::bytes(image.h), before) << c.name;
    }
}

TEST(ColourOperations, GreyConversionThroughTheEngine) {
    image_ref image(page_of_samples(3, 1, PX_CS_RGB, {8, 8, 8}, {255, 0, 0, 0, 255, 0, 10, 20, 30}));
    ASSERT_EQ(iPX_IP_convert_to_gray(image.h), 0);
    const PXDIB* dib = page_dib(image.h);
    EXPECT_EQ(dib->ColorSpaceGet().id(), PX_CS_GY);
    const auto b = ip_test::bytes(image.h);
    ASSERT_EQ(b.size(), 3u);
    // Rec. 601 weights: red 76, green 149/150, blue about 18.
    EXPECT_NEAR(b[0], 76, 1);
    // The tolerance of 1 leaves the rounding to the engine: green is 0.587 * 255 = 149.7, which
    // may come out as 149 or 150.
    EXPECT_NEAR(b[1], 150, 1);
    EXPECT_NEAR(b[2], 18, 1);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_convert_to_gray(nullptr), 1);
}

}  // namespace
