#include "dib_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "px_extra_channels.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Clears the calling thread's stack and reads the first error record back.
class DIBInfo : public ::testing::Test {
protected:
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }

    static int64_t last_code(int64_t* value1 = nullptr, int64_t* value2 = nullptr) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0;
        char file[256];
        const int32_t n = KR_err_count_get();
        if (n == 0) return 0;
        KR_err_record_get(static_cast<uint32_t>(n - 1), file, sizeof(file), &line, &code, nullptr, &v1, &v2, nullptr,
                          0);
        if (value1) *value1 = v1;
        if (value2) *value2 = v2;
        return code;
    }
};

TEST_F(DIBInfo, CreateByStructure) {
    PXDIB* runends = nullptr;
    const int64_t one[1] = {1};
    ASSERT_EQ(DIB_info_create(&runends, 10, 4, PX_CS_INDEXED, 1, one), 0);
    EXPECT_EQ(DIB1bit_packed_raster_size_get(runends), 8);
    EXPECT_EQ(DIBStd_raster_size_get(runends), 0);
    EXPECT_EQ(last_code(), -401);
    KR_error_clear();
    EXPECT_EQ(DIBStd_image_size_get(runends), 0);
    EXPECT_EQ(last_code(), -401);
    KR_error_clear();
    DIB_info_delete(runends);

    PXDIB* rgb = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&rgb, 10, 4, PX_CS_RGB, 3, 8), 0);
    EXPECT_EQ(DIBStd_raster_size_get(rgb), 32);
    EXPECT_EQ(DIBStd_image_size_get(rgb), 128);
    EXPECT_EQ(DIB_channel_depth_get(rgb, 3), 0);
    int64_t v1 = 0, v2 = 0;
    EXPECT_EQ(last_code(&v1, &v2), -401);
    EXPECT_EQ(v1, 3);
    EXPECT_EQ(v2, 3);
    int64_t depths[3] = {};
    EXPECT_EQ(DIB_channel_depths_get(rgb, 3, depths), 0);
    EXPECT_EQ(depths[2], 8);
    PXDIB* copy = nullptr;
    EXPECT_EQ(DIB_info_copy(rgb, &copy), 0);
    EXPECT_EQ(DIB_width_get(copy), 10);
    DIB_info_delete(copy);
    DIB_info_delete(rgb);

    KR_error_clear();
    EXPECT_EQ(DIB_info_create_equal_channels(nullptr, 4, 4, 99, 1, 8), -401);  // invalid colour space
    EXPECT_EQ(DIB_info_create_equal_channels(nullptr, 4, 4, PX_CS_GY, 1, 33), -401);
    EXPECT_EQ(DIB_info_copy(nullptr, &copy), -3380);
    EXPECT_THROW(DIB_bits_per_channel_calc(40), PXException);
}

// Depths no converter or accessor takes are refused when the DIB is made; the depths next to
// them are accepted.
TEST_F(DIBInfo, UnsupportedChannelDepthsAreRefused) {
    struct row {
        const char* what;
        int32_t colorspace;
        std::vector<int64_t> depths;
        bool refused;
    };
    const std::vector<row> rows = {
        {"indexed 16", PX_CS_INDEXED, {16}, true},
        {"indexed 9", PX_CS_INDEXED, {9}, true},
        {"indexed 8", PX_CS_INDEXED, {8}, false},
        {"indexed 4 with a 1-bit mask", 0x403, {4, 1}, false},
        {"grey 0", PX_CS_GY, {0}, true},
        {"rgb with a 0-bit channel", PX_CS_RGB, {8, 0, 8}, true},
        {"rgb with a negative channel", PX_CS_RGB, {8, 8, -8}, true},
        {"rgba with a 33-bit alpha", 0x101, {8, 8, 8, 33}, true},
        {"grey 32", PX_CS_GY, {32}, false},
        {"rgb 16", PX_CS_RGB, {16, 16, 16}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        PXDIB* dib = nullptr;
        const int32_t status =
            DIB_info_create(&dib, 4, 4, r.colorspace, static_cast<int64_t>(r.depths.size()), r.depths.data());
        if (r.refused) {
            EXPECT_EQ(status, -401);
            EXPECT_EQ(dib, nullptr);
            char text[128] = {0};
            char file[256];
            int32_t line = 0;
            int64_t code = 0, v1 = 0, v2 = 0;
            ASSERT_EQ(KR_err_count_get(), 1);
            KR_err_record_get(0, file, sizeof(file), &line, &code, nullptr, &v1, &v2, text, sizeof(text));
            EXPECT_STREQ(text, "Unsupported channel depth specified.");
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_NE(dib, nullptr);
        }
        DIB_info_delete(dib);
    }
}

TEST_F(DIBInfo, OldCoreHeaders) {
    YTDIB h{};
    YTDIB_header_init(&h, 7, 5, 32, 0, 2835, 2835);
    PXDIB* dib = nullptr;
    ASSERT_EQ(DIB_info_create_from_YTDIB(&dib, &h), 0);
    EXPECT_EQ(DIB_colorspace_get(dib), PX_CS_RGB);
    EXPECT_EQ(DIB_channel_count_get(dib), 3);
    EXPECT_EQ(DIB_bit_depth_get(dib), 24);
    EXPECT_EQ(DIB_resolution_x_get(dib), 2835);
    YTDIB back{};
    EXPECT_EQ(DIB_old_core_compatible_YT_DIB_init(dib, &back), 0);
    EXPECT_EQ(back.bit_count, 24);
    EXPECT_EQ(back.compression, 0);
    EXPECT_EQ(back.x_pels_per_meter, 2835);
    DIB_info_delete(dib);

    PXResolution dpi{300, 1, 300, 1, 3};
    EXPECT_EQ(DIB_info_create_cnvt_res(nullptr, 4, 4, 8, 500, &dpi), -2095);
    ASSERT_EQ(DIB_info_create_cnvt_res(&dib, 4, 4, 1, 500, &dpi), 0);
    EXPECT_EQ(DIB_channel_count_get(dib), 1);
    EXPECT_EQ(dib->KindGet(), PX_DIB_KIND_RUNENDS);
    EXPECT_EQ(DIB_resolution_y_get(dib), 11811);
    EXPECT_EQ(DIB_old_core_compression_get(dib), 500);
    DIB_info_delete(dib);

    YTDIB s{};
    YTDIB_header_init(&s, 3, -2, 8, 0, 0, 0);
    EXPECT_EQ(YTDIB_size_get(&s), 40 + 1024 + 8 * 2);
    YTDIB_compression_set(&s, 0x400);
    EXPECT_EQ(YTDIB_size_get(&s), 1064);
    YTDIB_header_init(&s, 3, 1, 24, 0, 0, 0);
    EXPECT_EQ(YTDIB_row_size_calc(&s), 12);

    struct bpp_case {
        int64_t bits, count, depth;
    };
    for (const auto& c : std::vector<bpp_case>{{1, 1, 1}, {4, 1, 4}, {12, 1, 12}, {24, 3, 8}, {32, 4, 8}, {2, 0, 0}}) {
        EXPECT_EQ(DIB_old_core_bpp_to_channel_count(c.bits), c.count) << c.bits;
        EXPECT_EQ(DIB_old_core_bpp_to_channel_depth(c.bits), c.depth) << c.bits;
    }
}

TEST_F(DIBInfo, SizesAndPalettes) {
    EXPECT_EQ(DIBStd_raster_size_calc_simple(10, 3, 8), 32);
    EXPECT_EQ(DIBStd_raster_size_calc_simple(10, 1, 1), 0);
    EXPECT_EQ(last_code(), -401);
    EXPECT_EQ(DIBStd_raster_size_calc_simple(10, 2, 1), 24);
    const int64_t mixed[2] = {4, 12};
    EXPECT_EQ(DIBStd_raster_size_calc(5, 2, mixed), 24);
    EXPECT_EQ(DIBStd_raster_size_calc_simple(int64_t{1} << 62, 4, 32), 0);  // does not fit: refused
    EXPECT_EQ(DIB1bit_packed_raster_size_calc(10), 8);
    EXPECT_EQ(DIB_palette_entries_calc(4), 16);
    EXPECT_EQ(DIB_palette_size_calc(9), 0);

    PXDIB* grey16 = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&grey16, 2, 2, PX_CS_GY, 1, 16), 0);
    grey16->PaletteAlloc(4);
    EXPECT_EQ(DIB_palette_alloc(grey16), 0);
    EXPECT_EQ(DIB_palette_pointer_get(grey16), nullptr);  // 16 bits: no palette
    DIB_info_delete(grey16);

    PXDIB* indexed = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&indexed, 2, 2, PX_CS_INDEXED, 1, 2), 0);
    EXPECT_EQ(DIB_palette_alloc(indexed), 0);
    EXPECT_EQ(DIB_palette_entries_get(indexed), 4);
    EXPECT_EQ(DIB_palette_size_get(indexed), 16);
    PXRGBQuad* e = DIB_palette_pointer_get(indexed);
    const uint8_t ramp[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i) e[i] = PXRGBQuad{ramp[i], ramp[i], ramp[i], 0};
    EXPECT_TRUE(DIB_palette_is_gray_scale(indexed, e));
    EXPECT_TRUE(DIB_palette_is_gray_ramp(indexed, e));
    EXPECT_FALSE(DIB_palette_is_inverted_gray_ramp(indexed, e));
    for (int i = 0; i < 4; ++i) e[i] = PXRGBQuad{ramp[3 - i], ramp[3 - i], ramp[3 - i], 0};
    EXPECT_TRUE(DIB_palette_is_inverted_gray_scale(indexed, e));
    EXPECT_TRUE(DIB_palette_is_inverted_gray_ramp(indexed, e));
    DIB_info_delete(indexed);
}

TEST_F(DIBInfo, SignedResolutionAndExtraChannels) {
    PXDIB* runends = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&runends, 4, 4, PX_CS_INDEXED, 1, 1), 0);
    EXPECT_EQ(DIB_is_signed_set(runends, 1), 1);  // the error count
    int64_t v1 = 0;
    EXPECT_EQ(last_code(&v1), -401);
    KR_error_clear();
    int32_t s = 7;
    EXPECT_EQ(DIB_is_signed_get(runends, &s), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(DIB_is_signed_get(nullptr, &s), 1);

    PXResolution r{72, 1, 144, 2, 3};
    DIB_resolution_set(runends, &r);
    PXResolution got{};
    DIB_resolution_get(runends, &got);
    EXPECT_EQ(got.y_numerator, 144);
    EXPECT_EQ(got.y_denominator, 2);
    KR_error_clear();
    PXResolution convert{300, 1, 300, 1, 3};
    EXPECT_EQ(iPX_util_resolution_units_convert(&convert, 2), 0);
    EXPECT_EQ(convert.x_numerator, 11811);
    EXPECT_EQ(convert.unit, 2);
    EXPECT_EQ(iPX_util_resolution_units_convert(nullptr, 2), 1);
    KR_error_clear();

    PXExtraChannelInfo a(1, 0, "a"), b(2, 1, "b");
    PXExtraChannelInfo* list[2] = {&a, &b};
    EXPECT_EQ(DIB_extra_channel_info_update_from(runends, list, 2), 0);
    EXPECT_EQ(DIB_extra_channel_info_count_get(runends), 2);
    PXExtraChannelInfo** stored = nullptr;
    EXPECT_EQ(DIB_extra_channel_info_pointer_get(runends, &stored), 0);
    EXPECT_EQ(DIB_extra_channel_info_update_from(runends, stored, 2), 0);  // its own array: no-op
    EXPECT_EQ(DIB_extra_channel_info_entry_update_from(runends, 1, &a), 0);
    PXExtraChannelInfo* copy = nullptr;
    EXPECT_EQ(DIB_extra_channel_info_entry_copy_get(runends, 1, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->NameGet().c_str(), "a");
    delete copy;
    EXPECT_EQ(DIB_extra_channel_info_entry_copy_get(runends, 5, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(DIB_extra_channel_info_update_from(runends, nullptr, 0), -3380);
    EXPECT_EQ(DIB_image_row_pointer_get(runends, 0), nullptr);  // no raster yet
    DIB_info_delete(runends);
}

}  // namespace
