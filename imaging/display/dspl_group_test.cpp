// Display groups and geometry through the exported PX_dspl_ calls: the options and their refusals,
// the layouts of each fit, alignment, aspect, zoom and orientation, device and image coordinates,
// and the scroll bars of a stand-in window following the layout.
#include <pxcore/pxdspl.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "dspl_geometry.h"
#include "dspl_group.h"
#include "colour/extra_channels.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "model/px_lut.h"
#include "platform/gdi/testing.h"
#include "runtime/core_names.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// A grey image of that size.
struct grey_image {
    // The handle lives inside this holder, so the pointer that get() returns is to be used while
    // the grey_image is still in scope. The loops below declare one per row for that reason.
    page_test::image_ref ref;
    grey_image(int64_t w, int64_t h) {
        // One byte per sample and one channel, so the buffer holds w * h bytes: a 40 x 30 image
        // takes 1,200 samples of value 128. MaskChannelsStartHidden passes 3 as the fourth
        // argument and 4 * 4 * 3 = 48 bytes, which shows that this argument is the channel count.
        ref.h = page_test::page_from_samples(w, h, 2, 1, std::vector<uint8_t>(static_cast<size_t>(w * h), 128));
    }
    HIORRA get() const { return ref.h; }
};

// Lists the codes of the pending error records by index, without removing them. A test therefore
// clears the records before the call it examines and again before the next check, or old codes
// would show up in the comparison. An empty vector means that nothing was recorded.
std::vector<int64_t> codes() {
    std::vector<int64_t> out;
    for (int32_t i = 0; i < KR_error_check(); ++i) {
        int64_t code = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        out.push_back(code);
    }
    return out;
}

// Compares origin and size exactly. Two empty rectangles with different origins count as
// different, which matters for the rows that expect an empty visible area at a given place.
bool same(const PXDsplRect& a, const PXDsplRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Printed beside a failed same() check, which on its own would report just true or false.
std::string text(const PXDsplRect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + "}";
}

}  // namespace

TEST(DsplGroup, AFreshGroupHasTheDefaults) {
    grey_image image(40, 30);
    KR_error_clear();
    // The outputs start at values that differ from the expected defaults. A get that returned 0
    // without writing them would leave 9 behind and fail the checks below.
    PXDsplRect ir{9, 9, 9, 9}, dr{9, 9, 9, 9}, cr{9, 9, 9, 9};
    uint32_t fit = 9, alignment = 9, ignore = 9;
    double aspect = 0;
    ASSERT_EQ(PX_dspl_layout_get(image.get(), 0, &ir, &dr, &cr, &fit, &alignment, &ignore, &aspect), 0);
    EXPECT_TRUE(same(ir, PXDsplRect{0, 0, 0, 0}));
    EXPECT_TRUE(same(dr, PXDsplRect{0, 0, 0, 0}));
    EXPECT_TRUE(same(cr, PXDsplRect{0, 0, 0, 0}));
    EXPECT_EQ(fit, 0u);
    // Alignment packs two axes into two hex digits. The layout rows further down show that the
    // high digit is horizontal and the low one vertical, with 0 for left or top, 1 for centre and
    // 2 for right or bottom. 0x11 is thus centred on both axes.
    EXPECT_EQ(alignment, 0x11u);
    EXPECT_EQ(ignore, 0u);
    EXPECT_EQ(aspect, 1.0);
    int32_t word = 0, v1 = 0, v2 = 9;
    ASSERT_EQ(PX_dspl_antialias_get_ex(image.get(), 0, &word, &v1, &v2), 0);
    EXPECT_EQ(word, 0x11001);
    EXPECT_EQ(v1, 50);
    EXPECT_EQ(v2, 0);
    // Group id -2 answers with defaults of its own: the antialias word is 1 instead of 0x11001,
    // and the background mode checked below is 0 instead of 3. The null pointers show that a
    // caller may skip outputs it does not want.
    ASSERT_EQ(PX_dspl_antialias_get_ex(image.get(), -2, &word, nullptr, nullptr), 0);
    EXPECT_EQ(word, 1);
    uint32_t mode = 9;
    uint8_t colour[3] = {};
    ASSERT_EQ(PX_dspl_background_get(image.get(), 0, &mode, colour, nullptr), 0);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(colour[0], 127);
    ASSERT_EQ(PX_dspl_background_get(image.get(), -2, &mode, nullptr, nullptr), 0);
    EXPECT_EQ(mode, 0u);
    uint32_t rop = 0, ppm = 0;
    PX_dspl_ROP_get(image.get(), 0, &rop);
    PX_dspl_PPM_correct_get(image.get(), 0, &ppm);
    EXPECT_EQ(rop, SRCCOPY);
    EXPECT_EQ(ppm, 1u);
    // 0x40 is no image handle. The call has to refuse it with one error, and the record must carry
    // the handle value itself, which is what the check for 0x40 reads back.
    EXPECT_EQ(PX_dspl_layout_get(reinterpret_cast<HIORRA>(0x40), 0, &ir, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              1);
    int64_t v = 0, entry = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, &v, &entry, nullptr, 0);
    EXPECT_EQ(v, 0x40);
    EXPECT_EQ(entry, 5);
    KR_error_clear();
}

// Each option: the value set, what a get then reports, and the error codes of the set.
TEST(DsplGroup, OptionTable) {
    // The set and the get are separate callables so that the loop can read and clear the error
    // records between them. The get folds its outputs into one integer, which lets one column
    // serve options of different shapes.
    struct row {
        const char* what;
        std::function<int32_t(HIORRA)> set;
        std::function<int64_t(HIORRA)> get;
        int64_t expected;
        std::vector<int64_t> errors;
    };
    const auto dithering = [](HIORRA i) {
        uint32_t d = 0;
        PX_dspl_dithering_get(i, 0, &d);
        return int64_t{d};
    };
    // Packs the three outputs into one number: the word from bit 16 up, the first value in bits 8
    // to 15, the second in bits 0 to 7. The default is (0x11001 << 16) | (50 << 8). Both values
    // must stay below 256 here, or they would run into the neighbouring field.
    const auto antialias = [](HIORRA i) {
        int32_t w = 0, v1 = 0, v2 = 0;
        PX_dspl_antialias_get_ex(i, 0, &w, &v1, &v2);
        return (int64_t{w} << 16) | (v1 << 8) | v2;
    };
    const auto orientation = [](HIORRA i) {
        int32_t o = 0;
        PX_dspl_orientation_get(i, 0, &o);
        return int64_t{o};
    };
    const auto visible = [](uint32_t channel) {
        // The channel is captured by value because the returned lambda outlives this call. The
        // preset 7 marks a get that writes nothing, as expected for channel 64. A visible channel
        // reports its own bit and not 1: channel 3 gives 1 << 3 = 8.
        return [channel](HIORRA i) {
            uint64_t v = 7;
            PX_dspl_channel_visibility_get(i, 0, channel, &v);
            return static_cast<int64_t>(v);
        };
    };
    // Where a set is refused, the expected value is the default of a fresh group, which proves
    // that nothing was stored in part. Dithering 0x1402 is accepted without an error but loses
    // 0x1400 and reads back as 0x002, whereas 0x305 is refused and leaves 0.
    const std::vector<row> rows = {
        {"dithering 0x302", [](HIORRA i) { return PX_dspl_dithering_set(i, 0, 0x302); }, dithering, 0x302, {}},
        {"dithering 0x1402 drops high bits",
         [](HIORRA i) { return PX_dspl_dithering_set(i, 0, 0x1402); },
         dithering,
         0x002,
         {}},
        {"dithering 0x305", [](HIORRA i) { return PX_dspl_dithering_set(i, 0, 0x305); }, dithering, 0, {-4880}},
        {"antialias 2 with 30, 40",
         [](HIORRA i) { return PX_dspl_antialias_set_ex(i, 0, 0x1102, 30, 40); },
         antialias,
         (int64_t{0x1102} << 16) | (30 << 8) | 40,
         {}},
        {"antialias value1 -1 stores nothing",
         [](HIORRA i) { return PX_dspl_antialias_set_ex(i, 0, 2, -1, 0); },
         antialias,
         (int64_t{0x11001} << 16) | (50 << 8),
         {-4880}},
        {"antialias method 4",
         [](HIORRA i) { return PX_dspl_antialias_set(i, 0, 4, 10); },
         antialias,
         (int64_t{0x11001} << 16) | (50 << 8),
         {-4880}},
        {"antialias 0x2000 in bits 12-15",
         [](HIORRA i) { return PX_dspl_antialias_set(i, 0, 0x2001, 10); },
         antialias,
         (int64_t{0x11001} << 16) | (50 << 8),
         {-4880}},
        {"orientation 6", [](HIORRA i) { return PX_dspl_orientation_set(i, 0, 6); }, orientation, 6, {}},
        {"orientation 0", [](HIORRA i) { return PX_dspl_orientation_set(i, 0, 0); }, orientation, 1, {-4850}},
        {"orientation 9", [](HIORRA i) { return PX_dspl_orientation_set(i, 0, 9); }, orientation, 1, {-4850}},
        {"channel 1 hidden", [](HIORRA i) { return PX_dspl_channel_visibility_set(i, 0, 1, 0); }, visible(1), 0, {}},
        {"channel 3 shown", [](HIORRA i) { return PX_dspl_channel_visibility_set(i, 0, 3, 1); }, visible(3), 8, {}},
        {"channel 64 ignored",
         [](HIORRA i) { return PX_dspl_channel_visibility_set(i, 0, 64, 0); },
         visible(64),
         7,
         {}},
        {"palette mode 3",
         [](HIORRA i) { return PX_dspl_palette_set(i, 0, 3, nullptr); },
         [](HIORRA i) {
             uint32_t m = 9;
             PX_dspl_palette_get(i, 0, &m, nullptr);
             return int64_t{m};
         },
         0,
         {-4880}},
        {"a freed palette handle is refused",
         [](HIORRA i) {
             LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
             HPALETTE p = CreatePalette(&lp);
             // Deleting the palette before the set leaves a handle value that no longer names a
             // palette. The set has to notice this itself, since the value is not null.
             DeleteObject(p);
             return PX_dspl_palette_set(i, 0, 1, p);
         },
         [](HIORRA i) {
             uint32_t m = 9;
             // Starts non-null so that the get must actively write null. If it left the pointer
             // alone the result would be 0 + 100 rather than 0.
             void* p = reinterpret_cast<void*>(1);
             PX_dspl_palette_get(i, 0, &m, &p);
             return int64_t{m} + (p ? 100 : 0);
         },
         0,
         {-4880}},
        {"a live palette is kept",
         [](HIORRA i) {
             LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
             // The palette is left alive because the get that follows must report it, and static
             // creates it once however often the lambda runs. The expected 102 is mode 2 plus 100
             // for a non-null pointer.
             static HPALETTE p = CreatePalette(&lp);
             return PX_dspl_palette_set(i, 0, 2, p);
         },
         [](HIORRA i) {
             uint32_t m = 9;
             void* p = nullptr;
             PX_dspl_palette_get(i, 0, &m, &p);
             return int64_t{m} + (p ? 100 : 0);
         },
         102,
         {}},
        {"a freed pattern bitmap is refused",
         [](HIORRA i) {
             HBITMAP b = CreateBitmap(8, 8, 1, 1, nullptr);
             // As with the palette, the handle is stale by the time it is offered as a pattern.
             // The mode must then stay at the default 3 instead of becoming 1.
             DeleteObject(b);
             return PX_dspl_background_set(i, 0, 1, nullptr, b);
         },
         [](HIORRA i) {
             uint32_t m = 9;
             PX_dspl_background_get(i, 0, &m, nullptr, nullptr);
             return int64_t{m};
         },
         3,
         {-4880}},
        {"ROP any value",
         [](HIORRA i) { return PX_dspl_ROP_set(i, 0, 0x12345); },
         [](HIORRA i) {
             uint32_t r = 0;
             PX_dspl_ROP_get(i, 0, &r);
             return int64_t{r};
         },
         0x12345,
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new image for each row gives a group in its default state, so rows do not depend on
        // their order and a refused set can be checked against the defaults.
        grey_image image(40, 30);
        KR_error_clear();
        // The return value is left aside here; the recorded codes are compared instead, which
        // shows both how many errors the set raised and which ones.
        r.set(image.get());
        EXPECT_EQ(codes(), r.errors);
        KR_error_clear();
        EXPECT_EQ(r.get(image.get()), r.expected);
        // The get must not record an error either. This includes the row for channel 64, where it
        // leaves its output untouched.
        EXPECT_EQ(KR_error_check(), 0);
    }
}

TEST(DsplGroup, LookUpTablesAndGamma) {
    grey_image image(4, 4);
    KR_error_clear();
    uint8_t t[3][256];
    ASSERT_EQ(PX_dspl_LUT_get(image.get(), 0, t[0], t[1], t[2]), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[2][i], i);
    // The mask 0x02 picks the second of the three tables. Slope -1 with offset 0 and power 1 gives
    // 255 - i, so a negative slope counts down from 255 and does not go below zero.
    ASSERT_EQ(PX_dspl_gamma_correction_set(image.get(), 0, 0x02, -1.0, 0.0, 1.0), 0);
    ASSERT_EQ(PX_dspl_LUT_get(image.get(), 0, t[0], t[1], t[2]), 0);
    // A falling table in table 2 only.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t[0][i], i) << i;
        ASSERT_EQ(t[1][i], 255 - i) << i;
        ASSERT_EQ(t[2][i], i) << i;
    }
    uint8_t g[256];
    struct gamma_row {
        double slope, offset, power;
        int first, middle, last;
    };
    // The numbers fix the formula: the line is limited to 0..255, raised to the power on a 0..1
    // scale, and cut to a whole number. Power 2 at 128 gives 128 * 128 / 255 = 64.25, so 64.
    // Offset -10 with power 0.5 at 255 gives the square root of 245 * 255, about 249.95, and the
    // row expects 249, so rounding to nearest would break it. Power 0 makes the whole table 255.
    for (const gamma_row& r : std::vector<gamma_row>{{1, 0, 1, 0, 128, 255},
                                                     {-1, 0, 1, 255, 127, 0},
                                                     {1, 0, 0, 255, 255, 255},
                                                     {1, 0, 2, 0, 64, 255},
                                                     {1, -10, 0.5, 0, 173, 249}}) {
        SCOPED_TRACE(r.power);
        ASSERT_EQ(PX_dspl_gamma_correction_LUT_build(r.slope, r.offset, r.power, g), 0);
        EXPECT_EQ(g[0], r.first);
        EXPECT_EQ(g[128], r.middle);
        EXPECT_EQ(g[255], r.last);
    }
    // A known filling shows whether a refused call wrote to the table: entry 100 must still be 7
    // after each bad power.
    std::fill(std::begin(g), std::end(g), 7);
    for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        KR_error_clear();
        EXPECT_EQ(PX_dspl_gamma_correction_LUT_build(1, 0, bad, g), 1);
        EXPECT_EQ(codes(), std::vector<int64_t>{-3320});
        EXPECT_EQ(g[100], 7);
    }
    KR_error_clear();
}

TEST(DsplGroup, FreeIdsAreReservedAndResetRestoresDefaults) {
    grey_image image(4, 4);
    KR_error_clear();
    // Setting an option is enough to bring a group into being, so ids 0, 1 and 3 are now taken and
    // 2 is the lowest gap.
    for (int32_t g : {0, 1, 3}) PX_dspl_orientation_set(image.get(), g, 2);
    int32_t id = -9;
    ASSERT_EQ(PX_dspl_free_grp_id_get(image.get(), 0, 0, &id), 0);
    EXPECT_EQ(id, 2);
    // The same question gives a different answer because the first call already reserved id 2. The
    // next free id is 4, since 3 was taken by the loop above. Asking therefore changes state and
    // is not a plain query.
    ASSERT_EQ(PX_dspl_free_grp_id_get(image.get(), 0, 0, &id), 0);
    EXPECT_EQ(id, 4);
    // Reset works on one group: orientation in group 1 returns to 1, while group 3 keeps the 2 it
    // was given.
    ASSERT_EQ(PX_dspl_grp_reset(image.get(), 1), 0);
    int32_t o = 0;
    PX_dspl_orientation_get(image.get(), 1, &o);
    EXPECT_EQ(o, 1);
    PX_dspl_orientation_get(image.get(), 3, &o);
    EXPECT_EQ(o, 2);
}

// Hostile values: each is refused with its code and the stored layout and zoom stay as they were.
TEST(DsplGroup, HostileValuesLeaveTheGroupUnchanged) {
    // The lambdas that use these two capture by reference, so both must stay in scope until the
    // loop over the rows has ended.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* what;
        std::function<int32_t(HIORRA)> call;
        std::vector<int64_t> errors;
    };
    // In a zoom mode 0x10 puts the horizontal factor in force and 0x01 the vertical one. In the
    // layout mask 0x01, 0x02 and 0x04 select the image, device and clip rectangles, 0x08 the fit,
    // 0x10 the alignment, 0x20 the ignore flag and 0x80 the aspect. A row with two invalid parts,
    // fit 5 and alignment 3, expects one code for each.
    const std::vector<row> rows = {
        {"zoom 0 is no factor", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x10, 0.0, 0.0); }, {-600}},
        {"a vertical zoom 0 in force", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x11, 2.0, 0.0); }, {-600}},
        {"a negative zoom in force", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x01, 2.0, -1.0); }, {-600}},
        {"a zoom that rounds to nothing", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x10, 1e-9, 1.0); }, {-600}},
        {"zoom NaN", [&](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x11, nan, 2.0); }, {-600}},
        {"zoom +inf", [&](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x11, 2.0, inf); }, {-600}},
        {"zoom -inf", [&](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x11, -inf, 2.0); }, {-600}},
        {"zoom 1e12", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 0x11, 1e12, 2.0); }, {-600}},
        {"zoom mode 2", [](HIORRA i) { return PX_dspl_zoom_set(i, 0, 2, 2.0, 2.0); }, {-600}},
        {"aspect NaN", [&](HIORRA i) { return PX_dspl_layout_set(i, 0, 0x80, 0, 0, 0, 0, 0, 0, nan); }, {-600}},
        {"aspect inf", [&](HIORRA i) { return PX_dspl_layout_set(i, 0, 0x80, 0, 0, 0, 0, 0, 0, inf); }, {-600}},
        {"aspect 1e12", [](HIORRA i) { return PX_dspl_layout_set(i, 0, 0x80, 0, 0, 0, 0, 0, 0, 1e12); }, {-600}},
        {"aspect 0", [](HIORRA i) { return PX_dspl_layout_set(i, 0, 0x80, 0, 0, 0, 0, 0, 0, 0.0); }, {-600}},
        {"image rect left > right",
         [](HIORRA i) {
             // A width of -10 puts the right edge at 20, left of the left edge at 30.
             const PXDsplRect r{30, 0, -10, 10};
             return PX_dspl_layout_set(i, 0, 0x01, &r, 0, 0, 0, 0, 0, 0);
         },
         {-600}},
        {"device rect past 2^31",
         [](HIORRA i) {
             // 2^31 is one more than the largest signed 32-bit value. The rectangle fields are 64
             // bits wide, so the value arrives intact and the range has to be checked by the set.
             const PXDsplRect r{0, 0, int64_t{1} << 31, 10};
             return PX_dspl_layout_set(i, 0, 0x02, 0, &r, 0, 0, 0, 0, 0);
         },
         {-600}},
        {"clip rect reaching past 2^31",
         [](HIORRA i) {
             // Each field fits in 32 bits, but the right edge is INT32_MAX - 5 + 10, five past the
             // limit. Checking the fields one at a time would let this through.
             const PXDsplRect r{INT32_MAX - 5, 0, 10, 10};
             return PX_dspl_layout_set(i, 0, 0x04, 0, 0, &r, 0, 0, 0, 0);
         },
         {-600}},
        {"image rect outside the image",
         [](HIORRA i) {
             // The rectangle starts at 50, 50, beyond a 40 x 30 image, so nothing is left after
             // trimming and it is refused. LayoutSetAppliesTheValidParts shows the other case,
             // where a partial overlap is trimmed and accepted.
             const PXDsplRect r{50, 50, 10, 10};
             return PX_dspl_layout_set(i, 0, 0x01, &r, 0, 0, 0, 0, 0, 0);
         },
         {-600}},
        {"fit 5 and alignment 3",
         [](HIORRA i) { return PX_dspl_layout_set(i, 0, 0x18, 0, 0, 0, 5, 0x03, 0, 0); },
         {-600, -600}},
        {"zoom to an empty rectangle",
         [](HIORRA i) {
             // With a width of 0 no finite horizontal factor could make the rectangle fill the
             // clip rectangle, so the call has to refuse before it divides.
             const PXDsplRect r{10, 10, 0, 5};
             double h = 0, v = 0;
             return PX_dspl_zoom_to_rect(i, 0, nullptr, &r, &h, &v);
         },
         {-4880}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        grey_image image(40, 30);
        KR_error_clear();
        const PXDsplRect ir{2, 3, 20, 10}, dr{0, 0, 300, 200}, cr{5, 5, 100, 100};
        // The mask 0xBF sets the rectangles, fit, alignment, ignore flag and aspect in one call.
        // Values away from the defaults matter here: a refused call that reset the group would go
        // unnoticed if the group still held its defaults.
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0xBF, &ir, &dr, &cr, 1, 0x22, 0, 1.5), 0);
        ASSERT_EQ(PX_dspl_zoom_set(image.get(), 0, 0x01, 3.0, 4.0), 0);
        PXDsplGroup before;
        // Reads the stored group itself, including the numerators and denominators that the
        // PX_dspl_ getters turn into doubles. Comparing whole numbers before and after avoids any
        // rounding tolerance.
        ASSERT_EQ(ORb_dspl_grp_get(image.get(), 0, &before), 0);
        r.call(image.get());
        EXPECT_EQ(codes(), r.errors);
        KR_error_clear();
        PXDsplGroup after;
        ASSERT_EQ(ORb_dspl_grp_get(image.get(), 0, &after), 0);
        EXPECT_TRUE(same(after.image_rect, before.image_rect)) << text(after.image_rect);
        EXPECT_TRUE(same(after.device_rect, before.device_rect)) << text(after.device_rect);
        EXPECT_TRUE(same(after.clip_rect, before.clip_rect)) << text(after.clip_rect);
        EXPECT_EQ(after.fit_mode, before.fit_mode);
        EXPECT_EQ(after.alignment, before.alignment);
        EXPECT_EQ(after.aspect_num, before.aspect_num);
        EXPECT_EQ(after.aspect_den, before.aspect_den);
        EXPECT_EQ(after.zoom_h_num, before.zoom_h_num);
        EXPECT_EQ(after.zoom_v_num, before.zoom_v_num);
        EXPECT_EQ(after.zoom_v_den, before.zoom_v_den);
        if (r.errors.empty()) continue;
        EXPECT_EQ(after.zoom_mode, before.zoom_mode);
    }
}

TEST(DsplGroup, LayoutSetAppliesTheValidParts) {
    grey_image image(40, 30);
    KR_error_clear();
    // The image is 40 x 30, so from 30, 20 there are 10 columns and 10 rows left. The rectangle is
    // cut to {30, 20, 10, 10} instead of being refused.
    const PXDsplRect overlapping{30, 20, 50, 50};
    // 0x89 asks for the image rectangle, the fit and the aspect. Fit 5 is invalid and gives the
    // one error, yet the other two parts are stored, so a non-zero return does not mean that the
    // group is unchanged.
    EXPECT_EQ(PX_dspl_layout_set(image.get(), 0, 0x89, &overlapping, 0, 0, 5, 0, 0, 2.0), 1);
    EXPECT_EQ(codes(), std::vector<int64_t>{-600});
    KR_error_clear();
    PXDsplRect ir;
    double aspect = 0;
    PX_dspl_layout_get(image.get(), 0, &ir, nullptr, nullptr, nullptr, nullptr, nullptr, &aspect);
    EXPECT_TRUE(same(ir, PXDsplRect{30, 20, 10, 10})) << text(ir);
    EXPECT_EQ(aspect, 2.0);
    PXDsplGroup g;
    ORb_dspl_grp_get(image.get(), 0, &g);
    // The aspect is kept as a whole-number fraction over 10000, so 2.0 becomes 20000 / 10000.
    // Precision finer than one part in 10000 cannot survive in this form.
    EXPECT_EQ(g.aspect_num, 20000);
    EXPECT_EQ(g.aspect_den, 10000);
}

// Where the image lands: the device pixels of the image's first and last pixels, and the exact
// (double) device corners of the image rectangle.
TEST(DsplGeometry, LayoutTable) {
    struct row {
        const char* what;
        int64_t iw, ih;
        PXDsplRect device;
        uint32_t fit, alignment, ignore;
        double aspect;
        uint32_t zoom_mode;
        double zx, zy;
        PXDsplRect placed;  // unoriented, orientation 1
    };
    // Fit 0 takes the smaller scale: 200 x 100 in a 100 x 100 box has 0.5 and 1, so the picture is
    // 100 x 50 with (100 - 50) / 2 = 25 above it. Fit height uses 1 instead, and the 200 wide
    // picture starts at -50. A zoom on one axis carries the other along: factor 0.25 gives 50 x
    // 25, centred at y 37.5, which is expected as 37.
    const std::vector<row> rows = {
        {"fit 0 picks fit width", 200, 100, {0, 0, 100, 100}, 0, 0x11, 0, 1, 0, 0, 0, {0, 25, 100, 50}},
        {"fit 0 picks fit height", 100, 200, {0, 0, 100, 100}, 0, 0x11, 0, 1, 0, 0, 0, {25, 0, 50, 100}},
        {"fit height overflows", 200, 100, {0, 0, 100, 100}, 2, 0x11, 0, 1, 0, 0, 0, {-50, 0, 200, 100}},
        {"fit width, left top", 200, 100, {10, 20, 100, 100}, 1, 0x00, 0, 1, 0, 0, 0, {10, 20, 100, 50}},
        {"fit width, right bottom", 200, 100, {10, 20, 100, 100}, 1, 0x22, 0, 1, 0, 0, 0, {10, 70, 100, 50}},
        {"no fit, zoom 2 x 3", 10, 10, {0, 0, 100, 100}, 3, 0x11, 0, 1, 0x11, 2, 3, {40, 35, 20, 30}},
        {"no fit, no zoom", 10, 10, {0, 0, 100, 100}, 3, 0x00, 0, 1, 0, 2, 3, {0, 0, 10, 10}},
        {"ignore aspect fills", 200, 100, {0, 0, 100, 80}, 0, 0x11, 1, 1, 0, 0, 0, {0, 0, 100, 80}},
        {"aspect 0.5 makes it square", 200, 100, {0, 0, 100, 100}, 0, 0x11, 0, 0.5, 0, 0, 0, {0, 0, 100, 100}},
        {"horizontal zoom 0.25 keeps aspect",
         200,
         100,
         {0, 0, 100, 100},
         0,
         0x11,
         0,
         1,
         0x10,
         0.25,
         0,
         {25, 37, 50, 25}},
        {"vertical zoom 2", 200, 100, {0, 0, 100, 100}, 0, 0x02, 0, 1, 0x01, 0, 2, {0, -100, 400, 200}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        grey_image image(r.iw, r.ih);
        KR_error_clear();
        // 0xBA leaves out the image and clip rectangles, so the null pointers passed for them are
        // not read as values and the whole image is placed.
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0xBA, nullptr, &r.device, nullptr, r.fit, r.alignment, r.ignore,
                                     r.aspect),
                  0);
        // With mode 0 no zoom is set at all. The row without fit or zoom has factors 2 and 3 in
        // its columns, and they must not affect its 10 x 10 placement.
        if (r.zoom_mode) {
            ASSERT_EQ(PX_dspl_zoom_set(image.get(), 0, r.zoom_mode, r.zx, r.zy), 0);
        }
        // The second point is the far edge of the image, not its last pixel, so it must land at x
        // + width and y + height of the placement. The final argument counts points, that is pairs
        // of numbers in the array.
        double corners[4] = {0, 0, static_cast<double>(r.iw), static_cast<double>(r.ih)};
        ASSERT_EQ(PX_dspl_image_to_device_d(image.get(), 0, nullptr, nullptr, corners, 2), 0);
        EXPECT_DOUBLE_EQ(corners[0], static_cast<double>(r.placed.x));
        EXPECT_DOUBLE_EQ(corners[1], static_cast<double>(r.placed.y));
        EXPECT_DOUBLE_EQ(corners[2], static_cast<double>(r.placed.x + r.placed.width));
        EXPECT_DOUBLE_EQ(corners[3], static_cast<double>(r.placed.y + r.placed.height));
    }
}

TEST(DsplGeometry, ResolutionCorrection) {
    grey_image image(200, 100);
    // 200 samples at 200 per unit and 100 samples at 100 per unit both measure one unit, so the
    // image is square once resolution is taken into account.
    ASSERT_EQ(iPX_image_resolution_set(image.get(), 200, 1, 100, 1, 2), 0);
    const PXDsplRect device{0, 0, 100, 100};
    for (uint32_t ppm : {0u, 1u}) {
        KR_error_clear();
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x02, nullptr, &device, nullptr, 0, 0, 0, 0), 0);
        ASSERT_EQ(PX_dspl_PPM_correct_set(image.get(), 0, ppm), 0);
        double corners[4] = {0, 0, 200, 100};
        ASSERT_EQ(PX_dspl_image_to_device_d(image.get(), 0, nullptr, nullptr, corners, 2), 0);
        // With correction the square picture fills the box from 0 to 100. Without it the sample
        // counts decide, and the picture covers 25 to 75 in height as in the first layout row.
        EXPECT_EQ(corners[1], ppm ? 0.0 : 25.0);
        EXPECT_EQ(corners[3], ppm ? 100.0 : 75.0);
    }
}

// The eight orientations: a 200 x 100 image fitted into {0, 0, 100, 100}; where its first and its
// last pixel land, and the round trip of device points through the image.
TEST(DsplGeometry, OrientationTable) {
    struct row {
        int32_t orientation;
        int64_t first[2], last[2];
    };
    // At scale 0.5 the last pixel 199, 99 lands on 99 across and 25 + 49 = 74 down. Orientations 5
    // to 8 swap the axes, so the picture becomes 50 wide and 100 high and starts at x 25. Two
    // opposite pixels are enough to tell all eight apart.
    const std::vector<row> rows = {
        {1, {0, 25}, {99, 74}}, {2, {99, 25}, {0, 74}}, {3, {99, 74}, {0, 25}}, {4, {0, 74}, {99, 25}},
        {5, {25, 0}, {74, 99}}, {6, {74, 0}, {25, 99}}, {7, {74, 99}, {25, 0}}, {8, {25, 99}, {74, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.orientation);
        grey_image image(200, 100);
        KR_error_clear();
        const PXDsplRect device{0, 0, 100, 100};
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x02, nullptr, &device, nullptr, 0, 0, 0, 0), 0);
        ASSERT_EQ(PX_dspl_orientation_set(image.get(), 0, r.orientation), 0);
        int64_t p[4] = {0, 0, 199, 99};
        ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, nullptr, nullptr, p, 2), 0);
        EXPECT_EQ(p[0], r.first[0]);
        EXPECT_EQ(p[1], r.first[1]);
        EXPECT_EQ(p[2], r.last[0]);
        EXPECT_EQ(p[3], r.last[1]);
        // Every device pixel of the picture goes to an image pixel and back to itself.
        const int64_t x0 = std::min(r.first[0], r.last[0]), x1 = std::max(r.first[0], r.last[0]);
        const int64_t y0 = std::min(r.first[1], r.last[1]), y1 = std::max(r.first[1], r.last[1]);
        // The steps of 7 and 5 sample the picture instead of visiting all of it. Device to image
        // and back can be exact in whole numbers because the picture is shrunk by two: different
        // device pixels fall on different image pixels. The opposite round trip would lose every
        // other image pixel.
        for (int64_t y = y0; y <= y1; y += 7) {
            for (int64_t x = x0; x <= x1; x += 5) {
                int64_t q[2] = {x, y};
                ASSERT_EQ(PX_dspl_device_to_image(image.get(), 0, nullptr, nullptr, q, 1), 0);
                ASSERT_GE(q[0], 0);
                ASSERT_LT(q[0], 200);
                ASSERT_GE(q[1], 0);
                ASSERT_LT(q[1], 100);
                ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, nullptr, nullptr, q, 1), 0);
                ASSERT_EQ(q[0], x) << y;
                ASSERT_EQ(q[1], y) << x;
                // The double versions keep the fraction, so the same round trip is checked to 1e-9
                // rather than for equality.
                double d[2] = {static_cast<double>(x), static_cast<double>(y)};
                PX_dspl_device_to_image_d(image.get(), 0, nullptr, nullptr, d, 1);
                PX_dspl_image_to_device_d(image.get(), 0, nullptr, nullptr, d, 1);
                ASSERT_NEAR(d[0], static_cast<double>(x), 1e-9);
                ASSERT_NEAR(d[1], static_cast<double>(y), 1e-9);
            }
        }
    }
}

TEST(DsplGeometry, DeviceToImageAtTheLeftEdge) {
    grey_image image(50, 50);
    KR_error_clear();
    const PXDsplRect device{10, 10, 100, 100};
    // 0x1A sets the device rectangle, fit and alignment. A 50 x 50 image in a 100 x 100 box is
    // scaled by 2, and its left edge sits at device x 10.
    ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x1A, nullptr, &device, nullptr, 0, 0x00, 0, 0), 0);
    // Zoomed twice: device x 9 lies half an image pixel left of the placement.
    int64_t p[4] = {9, 10, 10, 10};
    ASSERT_EQ(PX_dspl_device_to_image(image.get(), 0, nullptr, nullptr, p, 2), 0);
    // (9 - 10) / 2 is -0.5, and the result must be rounded down to -1. Cutting towards zero would
    // give 0 and make a point outside the picture look like its first column.
    EXPECT_EQ(p[0], -1);
    EXPECT_EQ(p[2], 0);
}

TEST(DsplGeometry, RectanglesAndScaleArrays) {
    PXDsplRect a{0, 0, 10, 10};
    const PXDsplRect touching{10, 0, 5, 5};
    // The second rectangle starts at x 10, where the first one ends. Right edges are exclusive, so
    // they share no column: the call returns 0 and leaves width 0 in its first argument.
    EXPECT_EQ(ORb_rect_intersect(&a, &touching), 0);
    EXPECT_EQ(a.width, 0);
    const PXDsplRect r{0, 0, 10, 10};
    EXPECT_EQ(ORb_rect_in_rect(&r, &r), 0);
    struct row {
        uint32_t a, b;
        std::vector<uint32_t> table, inverse;
    };
    // Entry i of the table is i * a / b rounded down, for i from 0 to b, so the last entry equals
    // a. For 3 onto 2 that is 0, 1.5 cut to 1, and 3. In both rows the inverse holds, for each
    // source index, the last destination index below b whose table entry does not exceed it: 2
    // onto 4 gives 1 and 3.
    for (const row& c : std::vector<row>{{3, 2, {0, 1, 3}, {0, 1, 1}}, {2, 4, {0, 0, 1, 1, 2}, {1, 3}}}) {
        // The table needs b + 1 entries because it includes the end point, while the inverse has
        // one per source index. The filling 99 would expose an entry that was not written.
        std::vector<uint32_t> t(c.b + 1, 99), inv(c.a, 99);
        ORb_create_scale_array(c.a, c.b, t.data(), inv.data());
        EXPECT_EQ(t, c.table);
        EXPECT_EQ(inv, c.inverse);
    }
    uint32_t untouched[2] = {7, 7};
    // A source length of 0 must leave the table as it was. The inverse is optional, as the null
    // pointer shows.
    ORb_create_scale_array(0, 1, untouched, nullptr);
    EXPECT_EQ(untouched[0], 7u);
    // A product past 32 bits takes the running sum, and still ends at the source length.
    std::vector<uint32_t> big(70001);
    // The largest product, 100000 * 70000 = 7,000,000,000, does not fit in 32 bits and would wrap.
    // Entry 1 is 100000 / 70000 cut to 1, and the end entry must still be exactly 100000.
    ORb_create_scale_array(100000, 70000, big.data(), nullptr);
    EXPECT_EQ(big[70000], 100000u);
    EXPECT_EQ(big[1], 1u);
    // An orientation map and its inverse give the rectangle back.
    const PXDsplRect device{0, 0, 100, 50};
    // The inverse has to be given the same orientation number and the same device rectangle as the
    // forward call. The rectangle is off centre and not square, so a mirrored or swapped result
    // would not pass by accident.
    for (int32_t o = 1; o <= 8; ++o) {
        PXDsplRect x{3, 4, 20, 10};
        ORb_dspl_rect_orient(o, &device, &x);
        ORb_dspl_rect_orient_inverse(o, &device, &x);
        EXPECT_TRUE(same(x, PXDsplRect{3, 4, 20, 10})) << o;
    }
    PXDsplRect d = device;
    // Turning the 100 x 50 device rectangle by orientation 6 swaps its size to 50 x 100 and keeps
    // it around the middle, which gives x = (100 - 50) / 2 = 25. The value pinned for y is -24,
    // where (50 - 100) / 2 alone would be -25; code that relies on this offset needs the exact
    // number.
    ORb_dspl_rect_orient_inverse(6, &device, &d);
    EXPECT_TRUE(same(d, PXDsplRect{25, -24, 50, 100})) << text(d);
}

namespace {

// A 100 x 80 stand-in window with both scroll bars, its client area painted with a gradient.
class DsplScrollWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QVXDisplayScrollTest";
        // SetUp runs for each test of the fixture, and within one process the class name may
        // already be registered. The result is therefore not checked; the window handle tested
        // below is what counts.
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, "QVXDisplayScrollTest", "", WS_HSCROLL | WS_VSCROLL, 0, 0, 100, 80, nullptr, nullptr,
                                wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // Handles the messages that creating the window has queued, so that they do not arrive in
        // the middle of a test.
        pump();
    }
    void TearDown() override {
        // A fatal failure in SetUp still leads to TearDown, so the handle can be null here.
        if (hwnd_) DestroyWindow(hwnd_);
    }
    static void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    void paint_gradient() {
        HDC dc = GetDC(hwnd_);
        // The colour of a pixel encodes where it was painted. The largest values are 83 * 3 = 249
        // and 63 * 4 = 252, both below 256, so no two pixels share a colour and at() can tell how
        // far the contents have moved.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 84; ++x) SetPixel(dc, x, y, RGB(x * 3, y * 4, 7));
        ReleaseDC(hwnd_, dc);
        // Marks the client area as painted. A pending paint request could otherwise have the
        // gradient erased before it is read.
        ValidateRect(hwnd_, nullptr);
    }
    COLORREF at(int x, int y) {
        HDC dc = GetDC(hwnd_);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(hwnd_, dc);
        return c;
    }
    int bar_position(int bar) {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd_, bar, &si);
        return si.nPos;
    }
    // Reads the bars from the style bits of the window: 1 for horizontal, 2 for vertical, 3 for
    // both. This tells which bars the window currently has, not where their thumbs stand.
    int bars() {
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd_, GWL_STYLE));
        return ((style & WS_HSCROLL) ? 1 : 0) | ((style & WS_VSCROLL) ? 2 : 0);
    }
    // The whole window as a person sees it (client area and bars), 100 x 80 RGB pixels.
    std::vector<uint8_t> window_pixels() {
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's snapshots.
        const std::string shot = ::testing::TempDir() + "dspl_bars_" + std::to_string(getpid()) + ".png";
        const std::string raw = shot + ".rgb";
        std::vector<uint8_t> px;
        // The snapshot must exist before it can be converted, so the second step runs if the first
        // succeeded. The raw form has no header: three bytes per pixel, row after row. If either
        // step fails, px stays empty and the size check below reports it.
        if (win::testing::snapshot_png(hwnd_, shot, win::testing::snapshot_area::window) &&
            pxcore_testing::run("convert " + shot + " -depth 8 rgb:" + raw))
            px = pxcore_testing::read_file(raw);
        std::remove(shot.c_str());
        std::remove(raw.c_str());
        EXPECT_EQ(px.size(), 100u * 80u * 3u);
        // On failure a black picture of the full size is returned. The test has already been
        // marked as failed, and the callers can go on indexing into the buffer.
        return px.size() == 100u * 80u * 3u ? px : std::vector<uint8_t>(100 * 80 * 3, 0);
    }
    static COLORREF pixel(const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = px.data() + (y * 100 + x) * 3;
        return RGB(p[0], p[1], p[2]);
    }
    // Where a snapshot shows the thumb of a bar along its strip, which starts where the client
    // rectangle ends: {first pixel, length}, {-1, 0} when the strip holds no thumb or is not there.
    std::pair<int, int> thumb_seen(const std::vector<uint8_t>& px, int bar) {
        RECT client{};
        GetClientRect(hwnd_, &client);
        const bool across = bar == SB_HORZ;
        const int length = across ? client.right : client.bottom;
        int first = -1, last = -1;
        for (int t = 0; t < length; ++t) {
            // Eight pixels past the client edge lies inside the strip, which runs from 83 to 99
            // across or from 63 to 79 down. One line of samples along it is enough to find the
            // thumb.
            const COLORREF c = across ? pixel(px, t, client.bottom + 8) : pixel(px, client.right + 8, t);
            if (c == win::testing::kScrollThumbColour) {
                if (first < 0) first = t;
                last = t;
            } else if (c != win::testing::kScrollTrackColour) {
                // A colour that is neither track nor thumb means that the samples do not come from
                // a scroll bar, so whatever was found so far is dropped.
                return {-1, 0};
            }
        }
        // Both ends belong to the thumb, hence the + 1: a thumb seen from 13 to 35 has length 23.
        return {first, first < 0 ? 0 : last - first + 1};
    }
    // The thumb a bar of the scroll record's range, page and position shows on a track of `length`
    // pixels (the stand-in's documented geometry).
    static std::pair<int, int> thumb_expected(int64_t minimum, int64_t maximum, int64_t page, int64_t position,
                                              int64_t length) {
        if (maximum <= minimum) return {-1, 0};
        // For range 0 to 216 with page 84 on a track of 83 the size is 83 * 84 / 300 = 23, as long
        // as the minimum is not larger. Position 50 then starts at 50 * (83 - 23) / 216 = 13, and
        // position 216 starts at 60, so the thumb ends exactly at the end of the track.
        const int64_t size =
            std::max<int64_t>(win::testing::kScrollThumbMinimum, length * page / (maximum - minimum + page));
        return {static_cast<int>((position - minimum) * (length - size) / (maximum - minimum)), static_cast<int>(size)};
    }
    HWND hwnd_ = nullptr;
};

}  // namespace

// A 300 x 200 image at its own size, left top, in the window's client area {0, 0, 84, 64} (the
// client rectangle reaches one past its right and bottom edges): a scripted session of scrolls and
// zooms, each step with the ranges, positions and page amounts the group then reports.
TEST_F(DsplScrollWindow, RangesPositionsAndWindowScrollsFollowTheLayout) {
    grey_image image(300, 200);
    KR_error_clear();
    // 0x18 sets the fit and the alignment: fit 3 keeps the image at its own size and 0x00 puts it
    // left top. The device and clip rectangles stay empty, so the window's client area is used.
    ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x18, nullptr, nullptr, nullptr, 3, 0x00, 0, 0), 0);
    struct step {
        const char* what;
        std::function<int32_t(HIORRA, HWND)> action;
        int64_t h[4], v[4];  // minimum, maximum, position, page
    };
    // The maximum is the image size less the view: 300 - 84 = 216 and 200 - 64 = 136. A page moves
    // by the view, so 51 becomes 51 + 84 = 135, and the next page would reach 219 but stops at
    // 216. The handler takes bar 1 for horizontal and 2 for vertical, then codes 0 and 1 for a
    // line back or on, 3 for a page on, 6 and 7 for the two ends. Each step starts from the
    // position the one before it left, so their order matters.
    const std::vector<step> steps = {
        {"first look", [](HIORRA, HWND) { return 0; }, {0, 216, 0, 84}, {0, 136, 0, 64}},
        {"scroll to 50, 30",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_to(i, 0, w, 50, 30, nullptr); },
         {0, 216, 50, 84},
         {0, 136, 30, 64}},
        {"line right",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 1, 1, 0, nullptr); },
         {0, 216, 51, 84},
         {0, 136, 30, 64}},
        {"page right",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 1, 3, 0, nullptr); },
         {0, 216, 135, 84},
         {0, 136, 30, 64}},
        {"page right at the end",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 1, 3, 0, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 30, 64}},
        {"line right at the end",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 1, 1, 0, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 30, 64}},
        {"bottom",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 2, 7, 0, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 136, 64}},
        {"top",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 2, 6, 0, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 0, 64}},
        {"line up at the top",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_handle(i, 0, w, 2, 0, 0, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 0, 64}},
        {"page amounts given to the set are replaced by the clip's",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_set(i, 0, w, 0x8080, 10, 10, nullptr); },
         {0, 216, 216, 84},
         {0, 136, 0, 64}},
        {"back to 100, 0",
         [](HIORRA i, HWND w) { return PX_dspl_scroll_to(i, 0, w, 100, 0, nullptr); },
         {0, 216, 100, 84},
         {0, 136, 0, 64}},
        // Half size: the ranges shrink and the positions keep their relative place.
        {"zoom 0.5",
         [](HIORRA i, HWND) { return PX_dspl_zoom_set(i, 0, 0x11, 0.5, 0.5); },
         {0, 66, 29, 84},
         {0, 36, 0, 64}},
    };
    // In the last step the image shrinks to 150 x 100, so the maxima are 66 and 36. The expected
    // position 29 keeps the middle of the view in place: (100 + 42) / 2 - 42. Vertically the same
    // sum is negative and is limited to 0.
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        // Placing the image for the window (as a draw does) gives the bars their ranges.
        int64_t p[2] = {0, 0};
        ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, hwnd_, nullptr, p, 1), 0);
        // Repainted before each action, because the previous scroll has moved the pixels and the
        // colour checks below assume an unmoved gradient.
        paint_gradient();
        PXDsplScrollRecord before{};
        // Taken after the placement and before the action, so the difference computed further down
        // is due to the action alone.
        ASSERT_EQ(PX_dspl_scroll_get(image.get(), 0, hwnd_, nullptr, &before), 0);
        // An action that cannot move any further, such as a line right at the end, still has to
        // return 0.
        ASSERT_EQ(s.action(image.get(), hwnd_), 0);
        PXDsplScrollRecord r{};
        uint32_t options = 0;
        ASSERT_EQ(PX_dspl_scroll_get(image.get(), 0, hwnd_, &options, &r), 0);
        // The options read 0x8080 in each step, also after the set that passes page amounts of 10.
        // Those amounts do not last: the pages stay 84 and 64.
        EXPECT_EQ(options, 0x8080u);
        EXPECT_EQ((std::vector<int64_t>{r.h_minimum, r.h_maximum, r.h_position, r.h_page}),
                  (std::vector<int64_t>{s.h[0], s.h[1], s.h[2], s.h[3]}));
        EXPECT_EQ((std::vector<int64_t>{r.v_minimum, r.v_maximum, r.v_position, r.v_page}),
                  (std::vector<int64_t>{s.v[0], s.v[1], s.v[2], s.v[3]}));
        // The bars beside the 83 x 63 client area, their thumbs where the record puts them once
        // the image is placed again (a zoom reaches the window with the next draw).
        int64_t again[2] = {0, 0};
        ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, hwnd_, nullptr, again, 1), 0);
        const std::vector<uint8_t> shot = window_pixels();
        EXPECT_EQ(thumb_seen(shot, SB_HORZ), thumb_expected(r.h_minimum, r.h_maximum, r.h_page, r.h_position, 83));
        EXPECT_EQ(thumb_seen(shot, SB_VERT), thumb_expected(r.v_minimum, r.v_maximum, r.v_page, r.v_position, 63));
        // A scroll moved the window's pixels by the change of position and set the bars.
        const int64_t dx = r.h_position - before.h_position, dy = r.v_position - before.v_position;
        // A zoom changes the layout without shifting the window's pixels, and a step without
        // movement has nothing to compare. The rfind call with position 0 tests whether the name
        // begins with "zoom".
        if (std::string(s.what).rfind("zoom", 0) == 0 || (dx == 0 && dy == 0)) continue;
        // After a move of less than one view, the window's corner shows what was at dx, dy:
        // scrolling to 50, 30 brings RGB(150, 120, 7) there. A jump of a full page or more leaves
        // none of the old pixels in view, so the colour says nothing and is not checked.
        if (dx >= 0 && dy >= 0 && dx < 84 && dy < 64) {
            EXPECT_EQ(at(0, 0), RGB(dx * 3, dy * 4, 7));
        }
        if (dx <= 0 && dy <= 0 && -dx < 84 && -dy < 64) {
            EXPECT_EQ(at(static_cast<int>(-dx), static_cast<int>(-dy)), RGB(0, 0, 7));
        }
        EXPECT_EQ(bar_position(SB_HORZ), r.h_position);
        EXPECT_EQ(bar_position(SB_VERT), r.v_position);
    }
}

// The bars follow the layout when the image is placed for the window: hidden when the picture
// fits, shown again when it does not, and the client area (what a snapshot holds) follows them.
TEST_F(DsplScrollWindow, BarsShowAndHideWithTheLayout) {
    grey_image image(300, 200);
    KR_error_clear();
    ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x18, nullptr, nullptr, nullptr, 3, 0x00, 0, 0), 0);
    const std::string snapshot = ::testing::TempDir() + "dspl_scroll_" + std::to_string(getpid()) + ".png";
    struct step {
        double zx, zy;
        int bars;
        const char* size;
    };
    // At 0.2 the picture is 60 x 40 and fits, so both bars go and the client area grows to 100 x
    // 80. At 1.0 x 0.25 it is 300 x 50: too wide but low enough, which leaves the horizontal bar
    // and a client area of 100 x 63. The first case is repeated after the hidden one to show that
    // the bars come back.
    for (const step& s : {step{1.0, 1.0, 3, "83x63"}, step{0.2, 0.2, 0, "100x80"}, step{1.0, 1.0, 3, "83x63"},
                          step{1.0, 0.25, 1, "100x63"}}) {
        SCOPED_TRACE(std::to_string(s.zx) + " x " + std::to_string(s.zy));
        ASSERT_EQ(PX_dspl_zoom_set(image.get(), 0, 0x11, s.zx, s.zy), 0);
        int64_t p[2] = {0, 0};
        // Setting the zoom alone does not touch the window. Placing a point for it brings the bars
        // in line with the layout, so this call must come before the checks.
        ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, hwnd_, nullptr, p, 1), 0);
        EXPECT_EQ(bars(), s.bars);
        ASSERT_TRUE(win::testing::snapshot_png(hwnd_, snapshot));
        EXPECT_EQ(pxcore_testing::output_of("identify -format '%wx%h' " + snapshot), s.size);
        // The whole window shows a strip only for a bar that is there, right of or below the
        // client area.
        const std::vector<uint8_t> shot = window_pixels();
        const auto is_bar = [](COLORREF c) {
            return c == win::testing::kScrollTrackColour || c == win::testing::kScrollThumbColour;
        };
        // x 91 is eight pixels into the vertical strip and y 71 eight pixels into the horizontal
        // one. Without the bar these points belong to the client area. The corner colour at 91, 71
        // is expected when both strips meet there.
        EXPECT_EQ(is_bar(pixel(shot, 91, 10)) && is_bar(pixel(shot, 91, 50)), (s.bars & 2) != 0);
        EXPECT_EQ(is_bar(pixel(shot, 10, 71)) && is_bar(pixel(shot, 70, 71)), (s.bars & 1) != 0);
        EXPECT_EQ(pixel(shot, 91, 71) == win::testing::kScrollCornerColour, s.bars == 3);
    }
    std::remove(snapshot.c_str());
}

TEST(DsplGroup, CoreNameRowsForTheDicomComponent) {
    int32_t n = 0;
    const core_name* rows = display_core_names(&n);
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_NE(rows[i].direct, nullptr) << rows[i].name;
        names.push_back(rows[i].name);
    }
    // The comparison covers order as well as content, so adding, removing or moving a row in
    // display_core_names has to be matched here.
    EXPECT_EQ(names, (std::vector<std::string>{"iPX_dspl_palette_set", "iPX_dspl_palette_get", "iPX_dspl_LUT_set",
                                               "iPX_dspl_layout_get", "iPX_dspl_layout_set", "iPX_dspl_orientation_get",
                                               "iPX_dspl_orientation_set", "PXPage_display_to_DIB"}));
}

TEST(DsplGroup, GreyScaleLookUpTable) {
    grey_image image(4, 4);
    KR_error_clear();
    EXPECT_EQ(PX_dspl_grayscale_LUT_exists(image.get(), 0), 0);
    // Starts non-null so that the check below can see the failing call set it to null.
    PXLUT* copy = reinterpret_cast<PXLUT*>(1);
    EXPECT_EQ(PX_dspl_grayscale_LUT_copy_get(image.get(), 0, &copy), 1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(codes(), std::vector<int64_t>{-4850});
    KR_error_clear();
    // Output depth and signedness are both checked; nothing is stored.
    PXLUT* wide = nullptr;
    // A table with signed 16-bit output breaks both rules on the output at once, hence two records
    // with the same code and a return value of 2.
    ASSERT_EQ(iPX_LUT_create(12, 0, 16, 1, &wide), 0);
    EXPECT_EQ(PX_dspl_grayscale_LUT_update_from(image.get(), 0, wide), 2);
    EXPECT_EQ(codes(), (std::vector<int64_t>{-401, -401}));
    iPX_LUT_destroy(wide);
    KR_error_clear();
    EXPECT_EQ(PX_dspl_grayscale_LUT_exists(image.get(), 0), 0);
    // A 12-bit table is kept as 65,536 entries, the last one repeated past 4,095.
    PXLUT* lut = nullptr;
    ASSERT_EQ(iPX_LUT_create(12, 0, 8, 0, &lut), 0);
    // The shift takes 12 bits to 8: entry 0x123 holds 0x12 and entry 4095 holds 255, the value
    // that has to be repeated for inputs such as 40000.
    for (int32_t i = 0; i < 4096; ++i) iPX_LUT_item_set(lut, i, i >> 4);
    ASSERT_EQ(PX_dspl_grayscale_LUT_update_from(image.get(), 0, lut), 0);
    // The source is destroyed before the group's table is read again, so the group must hold
    // entries of its own. The copy it hands out is destroyed here by the test as well.
    iPX_LUT_destroy(lut);
    EXPECT_EQ(PX_dspl_grayscale_LUT_exists(image.get(), 0), 1);
    ASSERT_EQ(PX_dspl_grayscale_LUT_copy_get(image.get(), 0, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(iPX_LUT_input_depth_get(copy), 16);
    EXPECT_EQ(iPX_LUT_item_get(copy, 0x123), 0x12);
    EXPECT_EQ(iPX_LUT_item_get(copy, 40000), 255);
    iPX_LUT_destroy(copy);
    // Passing a null table removes the stored one and counts as success.
    ASSERT_EQ(PX_dspl_grayscale_LUT_update_from(image.get(), 0, nullptr), 0);
    EXPECT_EQ(PX_dspl_grayscale_LUT_exists(image.get(), 0), 0);
    // A bad handle gives the same 0 as an image without a table. The recorded code is what tells
    // the two cases apart.
    EXPECT_EQ(PX_dspl_grayscale_LUT_exists(reinterpret_cast<HIORRA>(0x40), 0), 0);
    EXPECT_EQ(codes(), std::vector<int64_t>{-4870});
    KR_error_clear();
}

TEST(DsplGroup, GreyScaleLookUpTableOfASignedImageCopiesBackSigned) {
    // A signed image's table answers for negative samples; its copy must answer the same way.
    for (const int32_t is_signed : {0, 1}) {
        SCOPED_TRACE(is_signed);
        grey_image image(4, 4);
        // The table made next has the same input sign as the image, so each pass compares a
        // matching pair.
        ASSERT_EQ(iPX_image_is_signed_set(image.get(), is_signed), 0);
        PXLUT* lut = nullptr;
        ASSERT_EQ(iPX_LUT_create(16, is_signed, 8, 0, &lut), 0);
        const int32_t low = is_signed ? -32768 : 0;
        // Shifts the input range to start at 0 and keeps its top 8 bits. For signed input -32768
        // gives 0, -1 gives 127, 0 gives 128 and 32767 gives 255, so a copy that mistook negative
        // samples for large positive ones would return different values.
        for (int32_t v = low; v < low + 65536; ++v) iPX_LUT_item_set(lut, v, (v - low) >> 8);
        ASSERT_EQ(PX_dspl_grayscale_LUT_update_from(image.get(), 0, lut), 0);
        PXLUT* copy = nullptr;
        ASSERT_EQ(PX_dspl_grayscale_LUT_copy_get(image.get(), 0, &copy), 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(iPX_LUT_input_is_signed_get(copy), is_signed);
        // The probes cover both ends of the range, the last entry of the first step at low + 255,
        // and values around zero. The negative probe is skipped for the unsigned table, which has
        // no such entry.
        for (const int32_t v : {low, low + 255, -5, 0, 5, 1000, low + 65535}) {
            if (!is_signed && v < 0) continue;
            EXPECT_EQ(iPX_LUT_item_get(copy, v), iPX_LUT_item_get(lut, v)) << v;
        }
        iPX_LUT_destroy(copy);
        iPX_LUT_destroy(lut);
        KR_error_clear();
    }
}

TEST(DsplGroup, MaskChannelsStartHidden) {
    // Grey with two extra channels: channel 1 of no known kind, channel 2 a spot-colour mask.
    page_test::image_ref image;
    image.h = page_test::page_from_samples(4, 4, 2, 3, std::vector<uint8_t>(48, 9));
    ASSERT_NE(image.h, nullptr);
    PXExtraChannelInfo* infos[2] = {};
    ASSERT_EQ(iPX_extra_unknown_channel_info_create(&infos[0]), 0);
    ASSERT_EQ(iPX_extra_mask_cbook_channel_info_create(0, 1, 2, &infos[1]), 0);
    ASSERT_EQ(ORb_image_extra_channel_info_update_from(image.h, infos, 2), 0);
    KR_error_clear();
    for (uint32_t channel : {0u, 1u, 2u}) {
        uint64_t visible = 9;
        // No visibility was set beforehand, so this reads the starting state: channels 0 and 1 are
        // visible and the mask in channel 2 is not. A visible channel reports a non-zero value and
        // not necessarily 1, hence the comparison with 0.
        ASSERT_EQ(PX_dspl_channel_visibility_get(image.h, 0, channel, &visible), 0);
        EXPECT_EQ(visible != 0, channel != 2) << channel;
    }
}

// Zooming to a rectangle of the window: the scales that make it fill the clip rectangle, in force
// for both axes, with the scroll positions at the rectangle's corner.
TEST_F(DsplScrollWindow, ZoomToARectangleOfTheWindow) {
    grey_image image(300, 200);
    KR_error_clear();
    ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, 0x18, nullptr, nullptr, nullptr, 3, 0x00, 0, 0), 0);
    // Half the 84 x 64 client area in both directions, so the factors are 84 / 42 = 2 and 64 / 32
    // = 2.
    const PXDsplRect quarter{21, 16, 42, 32};
    double h = 0, v = 0;
    ASSERT_EQ(PX_dspl_zoom_to_rect(image.get(), 0, hwnd_, &quarter, &h, &v), 0);
    EXPECT_DOUBLE_EQ(h, 2.0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    uint32_t mode = 0;
    double sx = 0, sy = 0;
    ASSERT_EQ(PX_dspl_zoom_get(image.get(), 0, hwnd_, &mode, &sx, &sy), 0);
    // 17 is 0x11: the call has put both factors in force and not merely returned them.
    EXPECT_EQ(mode, 17u);
    EXPECT_DOUBLE_EQ(sx, 2.0);
    EXPECT_DOUBLE_EQ(sy, 2.0);
    PXDsplScrollRecord r{};
    ASSERT_EQ(PX_dspl_scroll_get(image.get(), 0, hwnd_, nullptr, &r), 0);
    // At twice the size the image is 600 wide, which leaves 516 to scroll. The corner 21, 16 of
    // the rectangle lies at 42, 32 in the enlarged picture, and those are the scroll positions.
    EXPECT_EQ(r.h_maximum, 600 - 84);
    EXPECT_EQ(r.h_position, 42);
    EXPECT_EQ(r.v_position, 32);
    // The rectangle's corner is now at the window's corner.
    int64_t p[2] = {0, 0};
    ASSERT_EQ(PX_dspl_device_to_image(image.get(), 0, hwnd_, nullptr, p, 1), 0);
    EXPECT_EQ(p[0], 21);
    EXPECT_EQ(p[1], 16);
}

// Placing for a device context without a window: the context's page stands in for the client area,
// rectangles given in logical units reach device units through the group's mapping, and a
// rectangle above the page of a y-up mapping is moved onto it (the exported conversions).
TEST(DsplGeometry, DeviceContextLayoutThroughTheConversions) {
    struct row {
        const char* what;
        uint32_t map_mode;
        PXDsplMapping viewport, window;
        PXDsplRect device;  // logical; empty: the page
        int64_t image_points[4], device_points[4];
    };
    // A 300 x 200 pixel page at 254 dpi: one low-metric unit (0.1 mm) is one pixel.
    for (const row& r : {
             // The 200 x 100 image fits the 300 x 200 page at 1.5, so it is 300 x 150 and starts
             // at y 25. In the next row 1000 units stand for 300 pixels, so a 1000 x 500 rectangle
             // is 300 x 150 pixels and again gives 1.5. In the low-metric row 600 x 300 units give
             // a scale of 3, and the moved rectangle starts at 1, 1: the point 100, 50 lands on
             // 301, 151.
             row{"the page", MM_TEXT, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 200, 100}, {0, 25, 300, 175}},
             row{"anisotropic units",
                 MM_ANISOTROPIC,
                 {0, 0, 300, 300},
                 {0, 0, 1000, 1000},
                 {0, 0, 1000, 500},
                 {0, 0, 100, 50},
                 {0, 0, 150, 75}},
             row{"an offset rectangle",
                 MM_TEXT,
                 {0, 0, 1, 1},
                 {0, 0, 1, 1},
                 {100, 50, 100, 50},
                 {0, 0, 100, 50},
                 {100, 50, 150, 75}},
             row{"low metric, y up",
                 MM_LOMETRIC,
                 {0, 0, 1, 1},
                 {0, 0, 1, 1},
                 {0, 0, 600, 300},
                 {0, 0, 100, 50},
                 {1, 1, 301, 151}},
         }) {
        SCOPED_TRACE(r.what);
        HDC page = platform::gdi::testing::create_printer_dc(300, 200, 254, [](HDC, int) {});
        ASSERT_NE(page, nullptr);
        grey_image image(200, 100);
        KR_error_clear();
        // The mapping belongs to the display group and is set there, not on the device context. It
        // has to be in place before the conversion, which uses it to take the logical rectangle to
        // device units.
        ASSERT_EQ(PX_dspl_mapmode_set(image.get(), 0, r.map_mode, &r.viewport, &r.window), 0);
        ASSERT_EQ(
            PX_dspl_layout_set(image.get(), 0, PX_DSPL_LAYOUT_DEVICE_RECT, nullptr, &r.device, nullptr, 0, 0, 0, 0), 0);
        int64_t p[4] = {r.image_points[0], r.image_points[1], r.image_points[2], r.image_points[3]};
        ASSERT_EQ(PX_dspl_image_to_device(image.get(), 0, nullptr, page, p, 2), 0);
        EXPECT_EQ(std::vector<int64_t>(p, p + 4), std::vector<int64_t>(r.device_points, r.device_points + 4));
        // And back to the image pixels under those device points.
        ASSERT_EQ(PX_dspl_device_to_image(image.get(), 0, nullptr, page, p, 2), 0);
        EXPECT_EQ(std::vector<int64_t>(p, p + 4), std::vector<int64_t>(r.image_points, r.image_points + 4));
        DeleteDC(page);
    }
    EXPECT_EQ(KR_error_check(), 0);
}

// The paint area of a draw on a device context is the context's clip box (grown by one unit, as a
// box of edges) within the clip rectangle; the visible area is that part of the placement.
TEST(DsplGeometry, PaintAreaFromTheDeviceContextsClipBox) {
    struct row {
        const char* what;
        RECT clip_box;    // an extra clip of the context; empty: none
        PXDsplRect clip;  // the group's clip rectangle; empty: the page
        PXDsplRect paint, visible;
    };
    // The box 50 to 120 by 10 to 90 is 70 x 80 and grows to 71 x 81. The placement spans y 25 to
    // 175, so the visible part runs from 25 to 91, which is 66 high. The whole page does not
    // become 301 x 201, because the clip rectangle limits it. In the last row the box starts at
    // 180, below the placement: the visible area has height 0 but keeps its origin.
    for (const row& r : {
             row{"whole page", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 300, 200}, {0, 25, 300, 150}},
             row{"clipped context", {50, 10, 120, 90}, {0, 0, 0, 0}, {50, 10, 71, 81}, {50, 25, 71, 66}},
             row{"clip rectangle inside the box",
                 {50, 10, 120, 90},
                 {60, 0, 20, 200},
                 {60, 10, 20, 81},
                 {60, 25, 20, 66}},
             row{"box outside the placement", {0, 180, 300, 200}, {0, 0, 0, 0}, {0, 180, 300, 20}, {0, 180, 300, 0}},
         }) {
        SCOPED_TRACE(r.what);
        HDC page = platform::gdi::testing::create_printer_dc(300, 200, 254, [](HDC, int) {});
        ASSERT_NE(page, nullptr);
        if (r.clip_box.right > r.clip_box.left)
            IntersectClipRect(page, r.clip_box.left, r.clip_box.top, r.clip_box.right, r.clip_box.bottom);
        grey_image image(200, 100);
        KR_error_clear();
        const PXDsplRect whole_page{0, 0, 300, 200};
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_CLIP_RECT, nullptr,
                                     &whole_page, &r.clip, 0, 0, 0, 0),
                  0);
        PXDsplGroup g;
        // Two stages: this call fills in the group's rectangles for the given context, and the
        // resolve below works out the placement, paint and visible areas from that filled-in
        // group. Outputs that are not wanted are passed as null.
        ASSERT_EQ(ORb_dspl_grp_get_for_device(image.get(), 0, nullptr, nullptr, page, &g, 0, 0), 0);
        PXDsplRect placement{}, paint{}, visible{};
        ASSERT_EQ(
            ORb_dspl_layout_resolve(image.get(), 0, nullptr, page, &g, &placement, nullptr, &paint, &visible, nullptr),
            0);
        EXPECT_TRUE(same(placement, PXDsplRect{0, 25, 300, 150})) << text(placement);
        EXPECT_TRUE(same(paint, r.paint)) << text(paint);
        EXPECT_TRUE(same(visible, r.visible)) << text(visible);
        DeleteDC(page);
    }
}

// The override rectangle stands in for the client area only without a window, and only where the
// group leaves its rectangles empty.
TEST(DsplGeometry, OverrideRectangleOfTheLayout) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXDisplayOverrideTest";
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, "QVXDisplayOverrideTest", "", 0, 0, 0, 120, 90, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const PXDsplRect over{10, 20, 100, 50};
    struct row {
        const char* what;
        bool window;
        const PXDsplRect* override_rect;
        PXDsplRect device, clip;  // the group's; empty: unset
        PXDsplRect resolved_device, resolved_clip;
    };
    // An empty device rectangle takes the group's clip rectangle if there is one, then the window,
    // then the override, and at last the image. This is why the third row expects {5, 5, 50, 40}
    // for both. An empty clip rectangle does not copy the device rectangle: in the fourth row it
    // takes the override. The 120 x 90 window gives 121 x 91, one past its right and bottom edges.
    for (const row& r : {
             row{"override alone", false, &over, {}, {}, over, over},
             row{"a window wins", true, &over, {}, {}, {0, 0, 121, 91}, {0, 0, 121, 91}},
             row{"the group's clip rectangle stays", false, &over, {}, {5, 5, 50, 40}, {5, 5, 50, 40}, {5, 5, 50, 40}},
             row{"the group's device rectangle stays", false, &over, {0, 0, 400, 200}, {}, {0, 0, 400, 200}, over},
             row{"neither: the image", false, nullptr, {}, {}, {0, 0, 64, 32}, {0, 0, 64, 32}},
         }) {
        SCOPED_TRACE(r.what);
        grey_image image(64, 32);
        KR_error_clear();
        // Both flags are given even when a row's rectangles are empty, so this also shows that an
        // empty rectangle is accepted and means unset.
        ASSERT_EQ(PX_dspl_layout_set(image.get(), 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_CLIP_RECT, nullptr,
                                     &r.device, &r.clip, 0, 0, 0, 0),
                  0);
        PXDsplGroup g;
        ASSERT_EQ(
            ORb_dspl_grp_get_for_device(image.get(), 0, r.window ? hwnd : nullptr, r.override_rect, nullptr, &g, 0, 0),
            0);
        EXPECT_TRUE(same(g.device_rect, r.resolved_device)) << text(g.device_rect);
        EXPECT_TRUE(same(g.clip_rect, r.resolved_clip)) << text(g.clip_rect);
        // The group's image rectangle was left empty, and in each row it resolves to the whole
        // image whatever the window or override says.
        EXPECT_TRUE(same(g.image_rect, PXDsplRect{0, 0, 64, 32})) << text(g.image_rect);
    }
    DestroyWindow(hwnd);
}
