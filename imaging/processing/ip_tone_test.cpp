// Tone, arithmetic, histograms and the display-table reduction on small pages: the values each
// operation gives for chosen samples, refusals of hostile arguments with the image unchanged, and
// stops that leave the image byte-identical.
#include <gtest/gtest.h>
#include <pxcore/pxlayer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "ip_arith.h"
#include "ip_histo.h"
#include "ip_lut.h"
#include "ip_testing.h"
#include "ip_tone.h"
#include "model/layers.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "runtime/comm_manager.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// A page whose rows are the given samples (16-bit samples as two bytes, low first).
HIORRA page_of(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths, const std::vector<uint8_t>& s) {
    // Samples of up to 8 bits, 1-bit and 4-bit ones included, take one byte each. The 12-bit and
    // 16-bit pages take two bytes a sample and the 32-bit page four, so the length of s must match
    // the width, height, channel count and storage size.
    return ip_test::page_with(w, h, colorspace, std::move(depths), s);
}

// A status callback that answers 0 asks the running operation to stop, here at its first report.
// The tests install it just before the call and remove it straight after, so that later operations
// run to their end.
int32_t stop_at_once(void*, int64_t, int64_t) { return 0; }

TEST(Tone, OperationsGiveTheirValuesOnEightBitSamples) {
    // Each case is a one-row page with its operation and the bytes expected afterwards. Samples
    // are interleaved by channel, so the two RGB pixels of the solarize case take six bytes.
    struct Case {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        std::vector<uint8_t> in, want;
        std::function<int32_t(HIORRA)> op;
    };
    // Contrast works about 127: 0.5 takes 100 to 127 - 13.5 = 113.5, given as 113, and 2 takes 200
    // to 273, held at 255, while -1 gives 255 - x. Gamma 0.5 of 128 is 180.7: the RGB table cuts
    // it to 180, the grey computation rounds it to 181. Stretching 100 within 50..150 gives 127.5,
    // rounded to 128. Equalising gives level 10 two of three pixels, 2/3 of 255 = 170. A flat page
    // stretches to 0, and the page of zeros stays 0 when equalised.
    const Case cases[] = {
        {"adjust identity",
         PX_CS_GY,
         {8},
         {0, 100, 255},
         {0, 100, 255},
         [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, 1, 0, 1, 0); }},
        {"adjust flat",
         PX_CS_GY,
         {8},
         {0, 100, 255},
         {137, 137, 137},
         [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, 0, 10, 1, 0); }},
        {"adjust 0.5, 2, -1",
         PX_CS_GY,
         {8},
         {100, 200, 50},
         {113, 163, 88},
         [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, 0.5, 0, 1, 0); }},
        {"adjust 2",
         PX_CS_GY,
         {8},
         {200, 50, 127},
         {255, 0, 127},
         [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, 2, 0, 1, 0); }},
        {"adjust -1",
         PX_CS_GY,
         {8},
         {100, 0, 255},
         {155, 255, 0},
         [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, -1, 0, 1, 0); }},
        {"gamma table 0.5",
         PX_CS_RGB,
         {8, 8, 8},
         {128, 128, 128},
         {180, 180, 180},
         [](HIORRA i) { return iPX_IP_contrast_gamma(i, nullptr, 0.5, 1, 0); }},
        {"gamma computed 0.5",
         PX_CS_GY,
         {8},
         {128, 0, 255},
         {181, 0, 255},
         [](HIORRA i) { return iPX_IP_contrast_gamma(i, nullptr, 0.5, 1, 0); }},
        {"gamma 2",
         PX_CS_GY,
         {8},
         {128, 0, 255},
         {64, 0, 255},
         [](HIORRA i) { return iPX_IP_contrast_gamma(i, nullptr, 2, 1, 0); }},
        {"stretch 50..150",
         PX_CS_GY,
         {8},
         {50, 100, 150},
         {0, 128, 255},
         [](HIORRA i) { return iPX_IP_contrast_stretch(i, nullptr, 1, 0); }},
        {"stretch flat",
         PX_CS_GY,
         {8},
         {9, 9, 9},
         {0, 0, 0},
         [](HIORRA i) { return iPX_IP_contrast_stretch(i, nullptr, 1, 0); }},
        {"equalize one level",
         PX_CS_GY,
         {8},
         {0, 0, 0},
         {0, 0, 0},
         [](HIORRA i) { return iPX_IP_contrast_equalize(i, nullptr, 1, 0); }},
        {"equalize two levels",
         PX_CS_GY,
         {8},
         {10, 10, 20},
         {170, 170, 255},
         [](HIORRA i) { return iPX_IP_contrast_equalize(i, nullptr, 1, 0); }},
        {"invert",
         PX_CS_GY,
         {8},
         {0, 100, 255},
         {255, 155, 0},
         [](HIORRA i) { return iPX_IP_contrast_invert(i, nullptr, 1, 0); }},
        {"solarize",
         PX_CS_RGB,
         {8, 8, 8},
         {200, 200, 200, 100, 100, 100},
         {55, 55, 55, 100, 100, 100},
         [](HIORRA i) { return iPX_FX_solarize(i, 128); }},
    };
    for (const Case& c : cases) {
        // The division gives the width in pixels because these depths are all 8 bits, one byte a
        // sample.
        const int64_t w = std::ssize(c.in) / std::ssize(c.depths);
        image_ref image(page_of(w, 1, c.colorspace, c.depths, c.in));
        // The entries return the thread's error count, not a status of their own call, so an error
        // left by an earlier case would make this one look failed.
        KR_error_clear();
        ASSERT_EQ(c.op(image.h), 0) << c.name;
        EXPECT_EQ(ip_test::bytes(image.h), c.want) << c.name;
    }
}

TEST(Tone, StretchOfSixteenBitSamplesSpreadsTheirRange) {
    // 1000, 2000, 3000: the ends go to 0 and 65535, the middle to 32767.5 rounded up.
    image_ref image(page_of(3, 1, PX_CS_GY, {16}, {0xE8, 0x03, 0xD0, 0x07, 0xB8, 0x0B}));
    ASSERT_EQ(iPX_IP_contrast_stretch(image.h, nullptr, 1, 0), 0);
    const auto b = ip_test::bytes(image.h);
    // Each 16-bit sample is put together from its two bytes, low byte first, in the order in which
    // the page was filled.
    EXPECT_EQ(b[0] | b[1] << 8, 0);
    EXPECT_EQ(b[2] | b[3] << 8, 32768);
    EXPECT_EQ(b[4] | b[5] << 8, 65535);
}

TEST(Tone, EqualisationRanksSignedSamplesByValueAndGammaKeepsTheirRange) {
    // -2, -1, 0, 1 as signed 16-bit samples: equalised in that order, never by bit pattern.
    const std::vector<uint8_t> in{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00};
    image_ref image(page_of(4, 1, PX_CS_GY, {16}, in));
    // The page's bytes carry no sign of their own. Read as unsigned, the first two samples would
    // be 65534 and 65535 and would rank above 0 and 1, which the comparisons below would show.
    iPX_image_is_signed_set(image.h, 1);
    ASSERT_EQ(iPX_IP_contrast_equalize(image.h, nullptr, 1, 0), 0);
    const auto b = ip_test::bytes(image.h);
    std::vector<int16_t> v(4);
    std::memcpy(v.data(), b.data(), 8);
    EXPECT_LT(v[0], v[1]);
    EXPECT_LT(v[1], v[2]);
    EXPECT_LT(v[2], v[3]);
    // Signed 12-bit samples -100, 0, 100, 200 held in 16 bits: ranks 1..4 of 4 spread over the
    // 12-bit range and moved back by 2048, never by half the 16-bit storage.
    const std::vector<uint8_t> twelve{0x9C, 0xFF, 0x00, 0x00, 0x64, 0x00, 0xC8, 0x00};
    image_ref narrow(page_of(4, 1, PX_CS_GY, {12}, twelve));
    iPX_image_is_signed_set(narrow.h, 1);
    ASSERT_EQ(iPX_IP_contrast_equalize(narrow.h, nullptr, 1, 0), 0);
    std::memcpy(v.data(), ip_test::bytes(narrow.h).data(), 8);
    // With 4095 as the top of the range, rank 1 of 4 gives 1023.75, cut to 1023, and less 2048
    // that is -1025. Ranks 2, 3 and 4 give 2047, 3071 and 4095 before the same shift. Moving back
    // by 32768 instead would put the results far outside the 12-bit range.
    EXPECT_EQ(v, (std::vector<int16_t>{-1025, -1, 1023, 2047}));
    image_ref g(page_of(4, 1, PX_CS_GY, {16}, in));
    iPX_image_is_signed_set(g.h, 1);
    ASSERT_EQ(iPX_IP_contrast_gamma(g.h, nullptr, 1.0, 1, 0), 0);
    EXPECT_EQ(ip_test::bytes(g.h), in);  // power 1: unchanged, negative samples included
}

TEST(Arithmetic, CodesOnStandardAndRunEndsTargets) {
    struct Case {
        int32_t code;
        uint8_t t, s, want;
    };
    // Each row is code, target, source, result. Results are held to 0..255: code 2 gives 10 - 20 =
    // 0 and code 1 gives 200 + 100 = 255. Code 8 adds about the centre, 100 + 100 - 127 = 73. Code
    // 4 divides, 7 / 3 = 2, with 255 for 7 / 0 and 0 for 0 / 0. Code 9 complements the source,
    // code 10 copies it and code 7 is exclusive or. The rows with codes 11, 0 and -1 expect the
    // target's own value back.
    const Case eight[] = {{2, 10, 20, 0}, {1, 200, 100, 255}, {8, 100, 100, 73},     {8, 250, 250, 255},
                          {8, 10, 10, 0}, {4, 7, 0, 255},     {4, 0, 0, 0},          {4, 7, 3, 2},
                          {9, 5, 0, 255}, {10, 5, 77, 77},    {7, 0xF0, 0x3C, 0xCC}, {11, 5, 6, 5},
                          {0, 5, 6, 5},   {-1, 5, 6, 5}};
    for (const Case& c : eight) {
        image_ref t(page_of(1, 1, PX_CS_GY, {8}, {c.t})), s(page_of(1, 1, PX_CS_GY, {8}, {c.s}));
        // Unknown codes are refused with -401 and leave the target as it was.
        const bool known = c.code >= 1 && c.code <= 10;
        KR_error_clear();
        // A refusal shows up as a count of 1, since the errors were cleared just before. The
        // reason is in the last record.
        EXPECT_EQ(iPX_IP_arithmetic(t.h, s.h, c.code), known ? 0 : 1) << c.code;
        EXPECT_EQ(ip_test::last_record().code, known ? 0 : -401) << c.code;
        EXPECT_EQ(ip_test::bytes(t.h)[0], c.want) << "code " << c.code << " " << int(c.t) << " " << int(c.s);
        if (!known) {
            KR_error_clear();
            // The masked merge takes the same codes as its last argument and has to refuse the
            // same ones, even with no rectangle and no offset.
            EXPECT_NE(iPX_IP_merge_masked(t.h, s.h, nullptr, 0, 0, c.code), 0) << c.code;
            EXPECT_EQ(ip_test::last_record().code, -401) << c.code;
        }
    }
    // The last argument is the channel's maximum. 5 times 5 is 25, which a 4-bit channel cannot
    // hold, so 15 comes back. The next line does the same at the top of 32 bits, where the product
    // needs 64 bits.
    EXPECT_EQ(ORb_IP_arithmetic_sample(3, 5, 5, 15), 15);  // a 4-bit channel
    EXPECT_EQ(ORb_IP_arithmetic_sample(3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFF);
    // Run-ends: target 0 0 1 1 with source 0 1 0 1, one pixel each pair.
    struct Bits {
        int32_t code;
        std::vector<uint8_t> want;
    };
    // The four pixels run through each pair of target and source bits, so every result is a truth
    // table. Code 4 gives 1 for 0 with 0 here, unlike the 8-bit page, where 0 / 0 gives 0.
    const Bits bits[] = {{4, {1, 0, 1, 1}}, {9, {1, 0, 1, 0}}, {10, {0, 1, 0, 1}}, {7, {0, 1, 1, 0}}};
    for (const Bits& c : bits) {
        image_ref t(page_of(4, 1, PX_CS_INDEXED, {1}, {0, 0, 1, 1})),
            s(page_of(4, 1, PX_CS_INDEXED, {1}, {0, 1, 0, 1}));
        ASSERT_EQ(iPX_IP_arithmetic(t.h, s.h, c.code), 0) << c.code;
        EXPECT_EQ(ip_test::bytes(t.h), c.want) << "run-ends code " << c.code;
    }
    // One-bit pages get their own refusal check, since a rejected code must leave their pixels
    // alone just as it does on 8-bit pages.
    image_ref t(page_of(2, 1, PX_CS_INDEXED, {1}, {0, 1})), s(page_of(2, 1, PX_CS_INDEXED, {1}, {0, 1}));
    KR_error_clear();
    EXPECT_NE(iPX_IP_arithmetic(t.h, s.h, 11), 0);
    EXPECT_EQ(ip_test::last_record().code, -401);
    EXPECT_EQ(ip_test::bytes(t.h), (std::vector<uint8_t>{0, 1}));
}

TEST(Arithmetic, OffsetsCutTheSourceAtTheTargetsEdges) {
    std::vector<uint8_t> source(100), zero(36, 0);
    // Each source sample is its row times 10 plus its column, so a value found in the target tells
    // which source pixel it came from.
    for (int i = 0; i < 100; ++i) source[i] = static_cast<uint8_t>(i);
    image_ref t(page_of(6, 6, PX_CS_GY, {8}, zero)), s(page_of(10, 10, PX_CS_GY, {8}, source));
    // An offset of -5 puts source pixel (5, 5) at the target's corner. Only 5 of the target's 6
    // columns and rows are then covered, because the source ends at index 9. The null rectangle
    // takes the whole source, and code 10 copies, so the values can be read off directly.
    ASSERT_EQ(iPX_IP_arithmetic_rect_at(t.h, s.h, nullptr, -5, -5, 10), 0);
    const auto b = ip_test::bytes(t.h);
    EXPECT_EQ(b[0], 55);      // source (5, 5) at the target's corner
    EXPECT_EQ(b[4], 59);      // the source's last column
    EXPECT_EQ(b[5], 0);       // beyond it, nothing
    EXPECT_EQ(b[4 * 6], 95);  // its last row
    // A source rectangle wholly off the source, or placed off the target, changes nothing.
    const YT_RECT off{20, 20, 30, 30};
    image_ref u(page_of(6, 6, PX_CS_GY, {8}, zero));
    EXPECT_EQ(iPX_IP_arithmetic_rect(u.h, s.h, &off, 10), 0);
    EXPECT_EQ(iPX_IP_arithmetic_rect_at(u.h, s.h, nullptr, 100, -100, 10), 0);
    EXPECT_EQ(ip_test::bytes(u.h), zero);
}

TEST(Arithmetic, MergeThroughTheSourcesRegionPlacedInTheTarget) {
    std::vector<uint8_t> ones(16, 9), zero(64, 0);
    image_ref t(page_of(8, 8, PX_CS_GY, {8}, zero)), s(page_of(4, 4, PX_CS_GY, {8}, ones));
    // Both corners belong to the rectangle, so (0, 0) and (1, 1) make two columns by two rows.
    PXNRAPoint corners[2] = {{0, 0}, {1, 1}};  // a 2 x 2 square at the source's corner
    PXROIRecord mask;
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &mask), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(s.h, &mask, 1), 0);
    // The region belongs to the source and moves with the offset: its corner (0, 0) lands on
    // target pixel (6, 3), so columns 6 and 7 of rows 3 and 4 receive the 9s. The rest of the 4 x
    // 4 source stays out, although columns 6 and 7 of rows 5 and 6 would have room for it.
    ASSERT_EQ(iPX_IP_merge_masked(t.h, s.h, nullptr, 6, 3, 10), 0);
    const auto b = ip_test::bytes(t.h);
    int set = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 6 && x <= 7 && y >= 3 && y <= 4;
            EXPECT_EQ(b[y * 8 + x], inside ? 9 : 0) << x << "," << y;
            set += inside;
        }
    EXPECT_EQ(set, 4);
    EXPECT_EQ(ORr_NRA_flag_get(t.h), 0);  // the target's own region comes back
    // Placed off the page: nothing changes and nothing fails.
    image_ref u(page_of(8, 8, PX_CS_GY, {8}, zero));
    // The count checked below covers this merge alone, so the errors are cleared first.
    KR_error_clear();
    EXPECT_EQ(iPX_IP_merge_masked(u.h, s.h, nullptr, 50, -50, 10), 0);
    EXPECT_EQ(KR_err_count_get(), 0);  // the region's copy is let go once, never a stale handle
    EXPECT_EQ(ip_test::bytes(u.h), zero);
}

TEST(Histogram, BinsMasksStepsAndRefusals) {
    std::vector<uint8_t> s(16);
    for (int i = 0; i < 16; ++i) s[i] = static_cast<uint8_t>(i);  // rows 0..3 of 4 samples
    image_ref image(page_of(4, 4, PX_CS_GY, {8}, s));
    std::vector<uint32_t> bins(256, 0);
    // Two bins keep the lowest bit of each sample. Of the values 0..15, eight are even and eight
    // are odd.
    ASSERT_EQ(iPX_IP_histo_tabulate(image.h, bins.data(), 2, nullptr, 1, 0), 0);
    EXPECT_EQ(bins[0], 8u);
    EXPECT_EQ(bins[1], 8u);
    // The first call left 8 in bins 0 and 1, which would otherwise blur the sums of the next one.
    std::fill(bins.begin(), bins.end(), 0);
    // Rows 0 and 2 hold 0..3 and 8..11. Masked with 3 they give each of 0, 1, 2 and 3 twice. A
    // masked value of 3 has no bin when the count is 3, so those two samples are dropped and 6
    // remain. The array has room for 256 entries, which lets the test see that bin 3 was not
    // written.
    ASSERT_EQ(iPX_IP_histo_tabulate(image.h, bins.data(), 3, nullptr, 2, 0), 0);  // mask 3, rows 0 and 2
    EXPECT_EQ(bins[0] + bins[1] + bins[2], 6u);
    EXPECT_EQ(bins[3], 0u);
    struct Refusal {
        uint32_t count, step;
        bool null_bins;
        int32_t code;
    };
    // Bin counts of 1 and 65536 and a row step of 0 share one code, and null bins have another.
    for (const Refusal& r : {Refusal{1, 1, false, -3320}, Refusal{65536, 1, false, -3320},
                             Refusal{256, 0, false, -3320}, Refusal{256, 1, true, -3330}}) {
        KR_error_clear();
        // The fives are a marker: a refused call must return before it clears or counts anything.
        std::vector<uint32_t> untouched(256, 5);
        // This entry returns the error code itself, unlike the tone entries, which return a count
        // of errors.
        EXPECT_EQ(iPX_IP_histo_tabulate(image.h, r.null_bins ? nullptr : untouched.data(), r.count, nullptr, r.step, 0),
                  r.code);
        EXPECT_EQ(untouched, std::vector<uint32_t>(256, 5));
    }
    EXPECT_EQ(iPX_IP_histo_clear(bins.data(), 300), -3320);
    // Deep grey: bin counts of 0 and 65537 and a divisor of 0 are refused before anything is read.
    uint32_t deep[4] = {0, 0, 0, 0};
    for (auto [count, divisor] : {std::pair{0u, 1}, {65537u, 1}, {4u, 0}}) {
        KR_error_clear();
        EXPECT_EQ(ORb_IP_histo_tabulate_16g(image.h, nullptr, deep, divisor, count, nullptr, nullptr), -3320);
    }
    EXPECT_EQ(ORb_IP_histo_clear_16g(deep, 65537), -3320);
    EXPECT_EQ(ORb_IP_histo_clear_16g(nullptr, 4), -3330);
}

TEST(Histogram, DeepGreySignedSamplesAndRegions) {
    // A signed 12-bit image: -2048 falls into bin 0.
    const std::vector<uint8_t> in{0x00, 0xF8, 0xFF, 0x07, 0x00, 0x00, 0x05, 0x00};  // -2048, 2047, 0, 5
    image_ref image(page_of(4, 1, PX_CS_GY, {12}, in));
    iPX_image_is_signed_set(image.h, 1);
    std::vector<uint32_t> bins(4096, 0);
    int32_t sgn = 0, pixels = 0;
    // The divisor is 1 and there are 4096 bins, so every 12-bit value has its own bin. A signed
    // sample goes to bin s + 2048: 0 goes to bin 2048 and 2047 to bin 4095.
    ASSERT_EQ(ORb_IP_histo_tabulate_16g(image.h, nullptr, bins.data(), 1, 4096, &sgn, &pixels), 0);
    EXPECT_EQ(sgn, 1);
    EXPECT_EQ(pixels, 4);
    EXPECT_EQ(bins[0], 1u);
    EXPECT_EQ(bins[4095], 1u);
    EXPECT_EQ(bins[2048], 1u);
    int32_t lo = 0, hi = 0;
    ASSERT_EQ(ORb_IP_min_max_16g(image.h, nullptr, &lo, &hi, &sgn), 0);
    EXPECT_EQ(lo, -2048);
    EXPECT_EQ(hi, 2047);
    // Under a region (columns 2 and 3) only its pixels count, the caller's rectangle aside.
    PXNRAPoint corners[2] = {{2, 0}, {3, 0}};
    PXROIRecord mask;
    // The order matters: the mask record is built from the corners first and then associated with
    // the page. From then on the measurements follow the region, even though the rectangle passed
    // is null.
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &mask), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image.h, &mask, 1), 0);
    ASSERT_EQ(ORb_IP_min_max_16g(image.h, nullptr, &lo, &hi, &sgn), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 5);
    int64_t lo64 = 0, hi64 = 0;
    // The variant with 64-bit results accepts the same 12-bit page and has to honour the same
    // region.
    ASSERT_EQ(ORb_IP_min_max_32g(image.h, nullptr, &lo64, &hi64, &sgn), 0);
    EXPECT_EQ(hi64, 5);
}

// The hook is a plain function pointer and can capture nothing, so the value it reports is kept
// here, where the test can set it.
int32_t g_padding = 0;
// Answers the settings request by raising the flag, which says that a padding value exists, and
// then writing the value. The cast at the place of registration hides a wrong signature from the
// compiler, so the five pointer parameters must stay as they are.
void padding_hook(void*, void*, void* flag, void* value, void*) {
    *static_cast<int32_t*>(flag) = 1;
    *static_cast<int32_t*>(value) = g_padding;
}

TEST(Histogram, MinimumAndMaximumLeaveOutTheWholePaddingValue) {
    // The hook stays in force for later calls until it is taken out again, so the test removes it
    // before measuring the page without padding.
    ORb_settings_hook_func_set(19, reinterpret_cast<settings_hook_fn>(padding_hook));
    // 32-bit samples 0x00010005, 5, 9 with padding 5: only the sample 5 itself is left out.
    const std::vector<uint8_t> in{0x05, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00};
    image_ref deep(page_of(3, 1, PX_CS_GY, {32}, in));
    ORb_image_info_type_set(deep.h, PX_FORMAT_ID_DICOM);
    g_padding = 5;
    // The starting value -1 is not an expected result, so a call that returns 0 without writing
    // its outputs is noticed.
    int64_t lo = -1, hi = -1;
    int32_t sgn = 0;
    EXPECT_EQ(ORb_IP_min_max_32g(deep.h, nullptr, &lo, &hi, &sgn), 0);
    // The low 16 bits of 0x00010005 are also 5. A comparison of only those bits would drop that
    // sample too and give 9 as the maximum.
    EXPECT_EQ(lo, 9);
    EXPECT_EQ(hi, 0x00010005);
    // Every pixel padding: both the padding value.
    image_ref all(page_of(2, 1, PX_CS_GY, {16}, {0x05, 0x00, 0x05, 0x00}));
    ORb_image_info_type_set(all.h, PX_FORMAT_ID_DICOM);
    int32_t lo16 = -1, hi16 = -1;
    EXPECT_EQ(ORb_IP_min_max_16g(all.h, nullptr, &lo16, &hi16, &sgn), 0);
    EXPECT_EQ(lo16, 5);
    EXPECT_EQ(hi16, 5);
    ORb_settings_hook_func_set(19, nullptr);
    // No padding and the region off the page: nothing measured gives 0 and 0.
    image_ref off(page_of(2, 2, PX_CS_GY, {16}, {0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00}));
    PXNRAPoint corners[2] = {{0, 0}, {1, 1}};
    PXROIRecord mask;
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &mask), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(off.h, &mask, 1), 0);
    PXROIRecord r;
    // The stored record is read back, moved and set again. At x = 100 the mask misses the 2 x 2
    // page entirely, so there are no pixels to measure.
    ASSERT_EQ(ORr_NRA_get(off.h, &r), 0);
    r.x = 100;
    ORr_NRA_set(off.h, &r);
    // Both variables still hold 5 from the padded page, so they are reset to show that the zeros
    // come from this call.
    lo16 = hi16 = -1;
    EXPECT_EQ(ORb_IP_min_max_16g(off.h, nullptr, &lo16, &hi16, &sgn), 0);
    EXPECT_EQ(lo16, 0);
    EXPECT_EQ(hi16, 0);
}

TEST(Histogram, ExportedCountUnderARegionCountsOnlyItsPixels) {
    // A 4 x 4 page whose region (1, 1)-(2, 2) holds three 0 samples and one v; every pixel outside
    // it is o, which must never be counted.
    struct Case {
        const char* name;
        int32_t colorspace;
        std::vector<int64_t> depths;
        uint32_t v, o;
    };
    // The outside value o is chosen to show up if it is counted. In the 1-bit case it equals v, so
    // a stray pixel would raise bin 1 above its single count. In the 16-bit case it is 300, which
    // lies beyond the 256 bins.
    const Case cases[] = {{"1-bit", PX_CS_INDEXED, {1}, 1, 1},
                          {"4-bit grey", PX_CS_GY, {4}, 7, 15},
                          {"8-bit grey", PX_CS_GY, {8}, 7, 200},
                          {"16-bit grey", PX_CS_GY, {16}, 7, 300},
                          {"8-bit RGB", PX_CS_RGB, {8, 8, 8}, 7, 90}};
    for (const Case& c : cases) {
        const int64_t samples = std::ssize(c.depths), unit = c.depths[0] > 8 ? 2 : 1;
        std::vector<uint8_t> s(static_cast<std::size_t>(16 * samples * unit), 0);
        for (int p = 0; p < 16; ++p) {
            const bool inside = p % 4 >= 1 && p % 4 <= 2 && p / 4 >= 1 && p / 4 <= 2;
            // Pixel 5 is column 1 of row 1, the region's first pixel, and the only one inside to
            // get v.
            const uint32_t value = p == 5 ? c.v : (inside ? 0 : c.o);
            for (int64_t k = 0; k < samples; ++k)
                for (int64_t b = 0; b < unit; ++b)
                    s[(p * samples + k) * unit + b] = static_cast<uint8_t>(value >> (8 * b));
        }
        image_ref image(page_of(4, 4, c.colorspace, c.depths, s));
        PXNRAPoint corners[2] = {{1, 1}, {2, 2}};
        PXROIRecord mask;
        ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &mask), 0);
        ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image.h, &mask, 1), 0);
        std::vector<uint32_t> bins(256, 0);
        KR_error_clear();
        ASSERT_EQ(iPX_IP_histo_tabulate_NRA(image.h, bins.data(), 256, nullptr, 1, 0), 0) << c.name;
        std::vector<uint32_t> want(256, 0);
        want[0] = 3;
        // RGB pages expect the same four counts although the region holds twelve samples, so a
        // pixel with equal channels counts once and not once per channel.
        want[c.v & 0xFF] += 1;
        EXPECT_EQ(bins, want) << c.name;
    }
}

TEST(Histogram, OutsideFillCoversOneBitPages) {
    image_ref image(page_of(4, 2, PX_CS_INDEXED, {1}, std::vector<uint8_t>(8, 0)));
    PXNRAPoint corners[2] = {{1, 0}, {2, 1}};
    PXROIRecord mask;
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &mask), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image.h, &mask, 1), 0);
    PXROIRecord r;
    ASSERT_EQ(ORr_NRA_get(image.h, &r), 0);
    const uint8_t one = 1;
    KR_error_clear();
    // The fill takes the mask and its position from the record just read, and the colour by
    // pointer. Columns 1 and 2 of both rows are inside the region and keep their 0, and columns 0
    // and 3 become 1.
    ASSERT_EQ(ORb_IP_fill_outside_mask(image.h, r.mask, r.x, r.y, &one), 0);
    EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{1, 0, 0, 1, 1, 0, 0, 1}));
}

TEST(Reduction, TablesShiftsAndRefusals) {
    // 12 bits without a table: s >> 4.
    image_ref deep(page_of(2, 1, PX_CS_GY, {12}, {0xFF, 0x0F, 0x10, 0x00}));
    // With no table, 4095 >> 4 is 255 and 16 >> 4 is 1.
    ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(deep.h, nullptr, 0), 0);
    EXPECT_EQ(ip_test::bytes(deep.h), (std::vector<uint8_t>{255, 1}));
    // Signed samples are ranked by value (-2048 darkest, 2047 lightest) rather than shifted as bit
    // patterns, whose negative values would come out light; samples above a 12-bit image's range
    // stay at its top instead of wrapping.
    image_ref sgn(page_of(5, 1, PX_CS_GY, {12}, {0x00, 0xF8, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x08}));
    iPX_image_is_signed_set(sgn.h, 1);  // -2048, -1, 0, 2047, and -2048 not sign-extended
    ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(sgn.h, nullptr, 0), 0);
    // Each sample is raised by 2048 before the shift: -1 becomes 2047 and gives 127, and 0 becomes
    // 2048 and gives 128. The last sample, 0x0800, is -2048 when read in 12 bits and gives 0 like
    // the first.
    EXPECT_EQ(ip_test::bytes(sgn.h), (std::vector<uint8_t>{0, 127, 128, 255, 0}));
    image_ref over(page_of(2, 1, PX_CS_GY, {12}, {0x88, 0x13, 0x00, 0x10}));  // 5000, 4096
    ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(over.h, nullptr, 0), 0);
    // Shifted and cut to a byte, 5000 would give 312 - 256 = 56 and 4096 would give 0, turning the
    // brightest samples dark.
    EXPECT_EQ(ip_test::bytes(over.h), (std::vector<uint8_t>{255, 255}));
    // A caller's table shorter than the samples: samples beyond it give 0, never a read past it.
    std::vector<uint8_t> table(1000);
    for (int i = 0; i < 1000; ++i) table[i] = static_cast<uint8_t>(i / 4);
    image_ref wide(page_of(2, 1, PX_CS_GY, {16}, {0xE7, 0x03, 0xE8, 0x03}));  // 999, 1000
    ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(wide.h, table.data(), 1000), 0);
    // Sample 999 reads the table's last entry, 999 / 4 = 249. Sample 1000 is the first one past
    // the end.
    EXPECT_EQ(ip_test::bytes(wide.h), (std::vector<uint8_t>{249, 0}));
    // A whole 16-bit table, scrambled so that a neighbouring entry never gives the same value, over
    // rows of every width up to 9: each sample finds its own entry, in the body and the tail.
    std::vector<uint8_t> full(65536);
    for (int i = 0; i < 65536; ++i) full[i] = static_cast<uint8_t>(i * 151 + (i >> 8) * 7);
    for (int w = 1; w <= 9; ++w) {
        std::vector<uint8_t> raw;
        std::vector<uint8_t> want;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x) {
                // The value changes with column, row and width, so a lookup that slips by a pixel
                // or a row gives a different byte. The mask keeps the index within the table's
                // 65536 entries.
                const int v = (x * 40503 + y * 9973 + w * 611) & 0xFFFF;
                raw.push_back(static_cast<uint8_t>(v));
                raw.push_back(static_cast<uint8_t>(v >> 8));
                want.push_back(full[v]);
            }
        image_ref page(page_of(w, 2, PX_CS_GY, {16}, raw));
        ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(page.h, full.data(), 65536), 0);
        EXPECT_EQ(ip_test::bytes(page.h), want) << "width " << w;
    }
    // Below 8 bits without a table: scaled up, 15 to 255.
    image_ref four(page_of(2, 1, PX_CS_GY, {4}, {15, 5}));
    ASSERT_EQ(ORb_reduce_with_LUT_16_to_8(four.h, nullptr, 0), 0);
    // Scaling from 0..15 to 0..255 multiplies by 17, so 5 becomes 85.
    EXPECT_EQ(ip_test::bytes(four.h), (std::vector<uint8_t>{255, 85}));
    image_ref rgb(ip_test::page(2, 2, PX_CS_RGB, {8, 8, 8}, 3));
    const auto before = ip_test::bytes(rgb.h);
    KR_error_clear();
    // A refused image gives the code itself as the return value, while a stopped reduction returns
    // a positive count, as the Stops test expects.
    EXPECT_EQ(ORb_reduce_with_LUT_16_to_8(rgb.h, nullptr, 0), -401);
    EXPECT_EQ(ip_test::bytes(rgb.h), before);
    int32_t low = -1, high = -1;
    image_ref twelve(page_of(2, 1, PX_CS_GY, {12}, {0, 0, 0, 0}));
    ASSERT_EQ(ORb_LUT16x8_settings_get(twelve.h, nullptr, &low, &high), 0);
    EXPECT_EQ(low, 0);
    // The high end is 4096, one past the largest 12-bit sample, when neither a caller's table nor
    // a display table sets the window.
    EXPECT_EQ(high, 4096);
}

TEST(Stops, LeaveTheImageAsItWas) {
    // The reduction has to stay last in this list, because the loop recognises it by its position
    // and gives only that page a display table.
    const std::vector<std::function<int32_t(HIORRA)>> ops = {
        [](HIORRA i) { return iPX_IP_contrast_adjust(i, nullptr, 0.5, 3, 1, 0); },
        [](HIORRA i) { return iPX_IP_contrast_gamma(i, nullptr, 0.5, 1, 0); },
        [](HIORRA i) { return iPX_IP_contrast_stretch(i, nullptr, 1, 0); },
        [](HIORRA i) { return iPX_IP_contrast_equalize(i, nullptr, 1, 0); },
        [](HIORRA i) { return iPX_IP_contrast_invert(i, nullptr, 1, 0); },
        [](HIORRA i) { return iPX_FX_solarize(i, 10); },
        [](HIORRA i) { return ORb_IP_contrast_invert_window(i, nullptr); },
        [](HIORRA i) { return ORb_IP_contrast_adjust_window(i, nullptr, 0.5, 3); },
        [](HIORRA i) { return ORb_reduce_with_LUT_16_to_8(i, nullptr, 0); },
    };
    for (std::size_t k = 0; k < ops.size(); ++k) {
        image_ref image(ip_test::page(5, 4, PX_CS_GY, {16}, 7));
        std::vector<uint8_t> lut(65536, 3);
        const bool reduction = k + 1 == ops.size();
        if (reduction) {
            ASSERT_EQ(iPX_display_option_set(image.h, 2, lut.data()), 0);
        }
        // The bytes are copied before the callback goes in, so reading them is not subject to the
        // stop.
        const auto before = ip_test::bytes(image.h);
        ORr_status_callback_set(stop_at_once, nullptr);
        KR_error_clear();
        EXPECT_GT(ops[k](image.h), 0) << k;
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(ip_test::last_record().code, -2113) << k;
        // A finished reduction would leave 8-bit storage, so 16 bits here shows that the page
        // still has its own DIB, not a half-made replacement.
        EXPECT_EQ(page_dib(image.h)->StorageBitsGet(), 16) << k;
        EXPECT_EQ(ip_test::bytes(image.h), before) << k;
        uint8_t* kept = nullptr;
        iPX_display_option_get(image.h, 8, &kept);
        if (reduction) {
            EXPECT_NE(kept, nullptr);  // the display table stays with the DIB it belongs to
        }
    }
}

TEST(CoreNames, TheDicomComponentsNamesResolveToTheseFunctions) {
    // These names are looked up as strings at run time, so renaming a function or dropping its
    // entry would still compile and fail only at the lookup. The test compares addresses; the
    // casts remove the parameter types, so a changed signature does not show here.
    const std::pair<const char*, comm_direct_fn> names[] = {
        {"CORE.ORb_IP_histo_tabulate_16g", reinterpret_cast<comm_direct_fn>(&ORb_IP_histo_tabulate_16g)},
        {"CORE.ORb_IP_histo_clear_16g", reinterpret_cast<comm_direct_fn>(&ORb_IP_histo_clear_16g)},
        {"CORE.ORb_IP_min_max_16g", reinterpret_cast<comm_direct_fn>(&ORb_IP_min_max_16g)},
        {"CORE.ORb_IP_min_max_32g", reinterpret_cast<comm_direct_fn>(&ORb_IP_min_max_32g)},
        {"CORE.ORb_reduce_with_LUT_16_to_8", reinterpret_cast<comm_direct_fn>(&ORb_reduce_with_LUT_16_to_8)},
        {"CORE.rect_number_of_segments", reinterpret_cast<comm_direct_fn>(&rect_number_of_segments)},
        {"CORE.ORb_IP_check_rect_for_NULL_and_clip",
         reinterpret_cast<comm_direct_fn>(&ORb_IP_check_rect_for_NULL_and_clip)},
    };
    for (const auto& [name, fn] : names) {
        // Starting from null, a lookup that reports success but writes nothing fails the
        // comparison.
        comm_direct_fn found = nullptr;
        ASSERT_EQ(iPX_comm_entry_request(name, &found), 0) << name;
        EXPECT_EQ(found, fn) << name;
    }
}

TEST(LayerOpacity, RecompositionScalesAlphaThroughProcessingAsItsOwnLoopDid) {
    // A half-opaque RGBA layer over an opaque one, recomposed with processing's scaling installed
    // (as the library has it) and with the recomposition's own loop: the same pixels.
    std::vector<std::vector<uint8_t>> results;
    // The pass with the hook must come first, because the second pass removes it and nothing
    // inside the loop puts it back.
    for (const bool hook : {true, false}) {
        if (!hook) ORb_layer_contrast_operation_set(nullptr);
        image_ref page(ip_test::page(20, 12, PX_CS_RGB, {8, 8, 8}, 1));
        PXLayerArray* layers = nullptr;
        ASSERT_EQ(PX_image_layers_get(page.h, &layers), 0);
        // The opacity is 255 for the first layer and becomes 128 at the end of the loop body, so
        // only the RGBA layer is half opaque.
        int64_t opacity = 255;
        for (auto [cs, depths] : {std::pair{PX_CS_RGB, std::vector<int64_t>{8, 8, 8}},
                                  {PX_CS_RGB | PX_CS_FLAG_ALPHA, std::vector<int64_t>{8, 8, 8, 8}}}) {
            PXLayer* layer = nullptr;
            ASSERT_EQ(PX_image_layer_create(ip_test::page(14, 9, cs, depths, 5), &layer), 0);
            // Placed at (3, 2), a 14 x 9 layer ends at column 17 and row 11 of the 20 x 12 page,
            // so a border of the page stays uncovered on every side.
            PXLayerLocation at{3, 2};
            ASSERT_EQ(PX_image_layer_location_set(layer, &at), 0);
            ASSERT_EQ(PX_image_layer_opacity_set(layer, opacity), 0);
            ASSERT_EQ(PX_layer_array_layer_add(layers, layer), 0);
            opacity = 128;
        }
        ASSERT_EQ(Orb_Layered_Page_Recomposite(page.h), 0);
        results.push_back(ip_test::bytes(page.h));
    }
    // The scaling is installed again because later recompositions in the same process would
    // otherwise run without it.
    ORb_layer_contrast_operation_set(iPX_IP_layer_contrast_adjust);
    EXPECT_EQ(results[0], results[1]);
    // The scaling is part of the recomposition: a caller's status callback that would stop at once
    // plays no part in it, and every row's alpha is scaled.
    image_ref layer(ip_test::page(6, 5, PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 3));
    const auto before = ip_test::bytes(layer.h);
    // Channel 3 is the alpha of an RGBA page, the fourth byte of each pixel.
    const int64_t alpha = 3;
    ORr_status_callback_set(stop_at_once, nullptr);
    KR_error_clear();
    const int32_t status = iPX_IP_layer_contrast_adjust(layer.h, 0.5, 0.0, &alpha, 1);
    ORr_status_callback_set(nullptr, nullptr);
    EXPECT_EQ(status, 0);
    const auto after = ip_test::bytes(layer.h);
    // The loop starts at byte 3 and steps by 4, so it visits the alpha bytes alone. Halves round
    // to the even neighbour in the default rounding mode: an alpha of 5 becomes 2.5 and then 2.
    for (std::size_t i = 3; i < after.size(); i += 4)
        EXPECT_EQ(after[i], static_cast<uint8_t>(std::nearbyint(before[i] * 0.5))) << i;
}

TEST(ToneWindow, GreyImagesWithADisplayTableWorkRelativeToItsWindow) {
    // 12-bit samples shown through a table that rises from 1000 to 3000.
    std::vector<uint8_t> lut(65536);
    // The ramp gives 0 up to 1000 and 255 from 3000 on, with 2000 at 127. The clamp keeps the
    // values outside the window within a byte.
    for (int64_t i = 0; i < 65536; ++i)
        lut[i] = static_cast<uint8_t>(std::clamp<int64_t>((i - 1000) * 255 / 2000, 0, 255));
    const std::vector<uint16_t> samples{1000, 2000, 3000, 500};
    std::vector<uint8_t> in(8);
    std::memcpy(in.data(), samples.data(), 8);
    // Each operation changes its page, so every part of the test starts from a fresh one with the
    // table attached. The lambda uses EXPECT because ASSERT returns without a value and cannot
    // stand in a function that returns a handle.
    auto make = [&] {
        HIORRA image = page_of(4, 1, PX_CS_GY, {12}, in);
        EXPECT_EQ(iPX_display_option_set(image, 2, lut.data()), 0);
        return image;
    };
    image_ref image(make());
    int32_t low = 0, high = 0;
    ASSERT_EQ(ORb_LUT16x8_settings_get(image.h, nullptr, &low, &high), 0);
    // The window is recovered from an 8-bit table whose steps are about 2000 / 255 = 7.8 samples
    // wide. The ramp still gives 0 at 1007, so the low end cannot be expected exactly at 1000.
    EXPECT_NEAR(low, 1000, 10);
    EXPECT_NEAR(high, 3000, 10);
    ASSERT_EQ(iPX_IP_contrast_invert(image.h, nullptr, 1, 0), 0);  // through the window route
    const auto b = ip_test::bytes(image.h);
    // Inversion mirrors about the window, not about the 12-bit range. With ends of 1000 and 3000,
    // the sample 1000 becomes 3000 and 2000 stays. The sample 500 lies below the window and goes
    // as far above it, to 3500.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(b[2 * i] | b[2 * i + 1] << 8, low + high - samples[i]) << i;
    // Power 1 leaves the window as it is; an empty window gives the identity table.
    image_ref g(make());
    ASSERT_EQ(iPX_IP_contrast_gamma(g.h, nullptr, 1.0, 1, 0), 0);
    const auto gb = ip_test::bytes(g.h);
    EXPECT_EQ(gb[2] | gb[3] << 8, 2000);
    EXPECT_EQ(gb[6] | gb[7] << 8, low);  // below the window: its low end, never a power of a negative
    // Filled with 7 so that the identity has to be written by the call and cannot be left over.
    std::vector<uint16_t> table(65536, 7);
    std::vector<uint32_t> histogram(65536, 3);
    ORb_LUT16_equalize_build(table.data(), histogram.data(), 100, 500, 500, 12, 0);
    EXPECT_EQ(table[1234], 1234);
    // Stretch mode 0 is refused with the image unchanged.
    image_ref st(make());
    KR_error_clear();
    EXPECT_GT(iPX_IP_contrast_stretch(st.h, nullptr, 0, 0), 0);
    EXPECT_EQ(ip_test::bytes(st.h), in);
}

TEST(Frame, RunEndsFramesEnlargeOrCoverTheBorder) {
    image_ref image(ip_test::page(10, 10, PX_CS_INDEXED, {1}, 9));
    PXDIB* dib = page_dib(image.h);
    const auto source = ip_test::bytes(image.h);
    const uint8_t colour[1] = {1};
    // The third argument chooses the form: 1 enlarges into a new DIB, which the caller has to
    // delete, and 0 draws into the given one and returns it, still owned by the page.
    std::unique_ptr<PXDIB> framed(ORb_IP_draw_frame_runends(dib, 2, 1, colour));
    ASSERT_NE(framed.get(), dib);
    // Two pixels are added on each side: 10 + 2 + 2 = 14.
    ASSERT_EQ(framed->WidthGet(), 14);
    ASSERT_EQ(framed->HeightGet(), 14);
    std::vector<uint8_t> row(14);
    for (int64_t y = 0; y < 14; ++y) {
        framed->RowSegmentGet(0, y, 14, row.data(), 14, PX_PIXEL_UNPACKED);
        for (int64_t x = 0; x < 14; ++x) {
            const bool ring = x < 2 || x >= 12 || y < 2 || y >= 12;
            // Inside the ring the source is read two pixels up and to the left. The condition also
            // guards the index, which would be negative or too large on the ring itself.
            EXPECT_EQ(row[x] & 1, ring ? 1 : source[(y - 2) * 10 + (x - 2)] & 1) << x << "," << y;
        }
    }
    // In place, wider than half the image: every pixel takes the colour, nothing is written outside.
    const uint8_t black[1] = {0};
    // Bands of 7 from opposite edges overlap on a 10-pixel side, so the frame has to be cut to the
    // image.
    EXPECT_EQ(ORb_IP_draw_frame_runends(dib, 7, 0, black), dib);
    EXPECT_EQ(ip_test::bytes(image.h), std::vector<uint8_t>(100, 0));
}

TEST(Tables, CallersTablesMapTheirChannelsAndShortOnesAreRefused) {
    std::vector<uint8_t> invert(256), half(256);
    for (int i = 0; i < 256; ++i) {
        invert[i] = static_cast<uint8_t>(255 - i);
        half[i] = static_cast<uint8_t>(i / 2);
    }
    const std::vector<uint8_t> in{10, 20, 30, 200, 100, 0};
    image_ref image(page_of(2, 1, PX_CS_RGB, {8, 8, 8}, in));
    // A null table leaves its channel as it is: green keeps 20 and 100, while red 10 becomes 245
    // and blue 30 becomes 15.
    const void* tables[3] = {invert.data(), nullptr, half.data()};
    const uint32_t sizes[3] = {256, 256, 256};
    ASSERT_EQ(iPX_IP_transform_with_LUT_ex(image.h, nullptr, tables, sizes, 3, 0), 0);
    EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{245, 20, 15, 55, 100, 0}));
    // This call works on the result of the previous one and touches green alone: 20 becomes 10 and
    // 100 becomes 50.
    ASSERT_EQ(iPX_IP_transform_with_LUT(image.h, nullptr, nullptr, half.data(), nullptr, 0), 0);
    EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{245, 10, 15, 55, 50, 0}));
    // A table shorter than the samples need, or fewer tables than channels: refused, nothing read.
    const auto before = ip_test::bytes(image.h);
    const uint32_t short_sizes[3] = {256, 256, 255};
    // The third value is the line kept in the error record. It tells the two refusals apart, since
    // both give -401: the first has a table one entry short of the 256 that 8-bit samples need,
    // the second has two tables for three channels.
    for (auto [count, table_sizes, line] : {std::tuple{3, short_sizes, 478}, {2, sizes, 473}}) {
        KR_error_clear();
        EXPECT_EQ(iPX_IP_transform_with_LUT_ex(image.h, nullptr, tables, table_sizes, count, 0), 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
        EXPECT_EQ(ip_test::last_record().line, line);
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

}  // namespace
