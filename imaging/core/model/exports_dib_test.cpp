/*
 * Exercises the exported DIB information, look-up table and pixel functions through their public
 * headers, checking both the returned values and the calling thread's error count. The first test
 * takes a record from creation through resolution, copy and palette to deletion, then uses the
 * deleted pointer to prove that it is refused. The second does the same for a table and a pixel.
 * Each PX_error_check reads what the export just before it left behind, so the order of the
 * statements matters.
 */
#include <gtest/gtest.h>
#include <pxcore/pxdib.h>
#include <pxcore/pxerror.h>

namespace {

TEST(DIBExports, InfoRecordsThroughTheFrame) {
    PX_error_set("earlier", 1, -5, 0, 0);  // every export starts from an empty stack
    PXDIB* dib = nullptr;
    const int64_t depths[3] = {8, 8, 8};
    ASSERT_EQ(PX_DIB_info_create(&dib, 640, 480, 1, 3, depths), 0);
    EXPECT_EQ(PX_error_check(), 0);
    EXPECT_EQ(PX_DIB_width_get(dib), 640);
    EXPECT_EQ(PX_DIB_height_get(dib), 480);
    EXPECT_EQ(PX_DIB_channel_count_get(dib), 3);
    EXPECT_EQ(PX_DIB_bit_depth_get(dib), 24);
    EXPECT_EQ(PX_DIB_bits_per_channel_get(dib), 8);
    EXPECT_EQ(PX_DIB_colorspace_get(dib), 1);
    // One row, not the whole image: 640 pixels * 3 bytes = 1920.
    EXPECT_EQ(PX_DIB_info_raster_size_get(dib), 1920);
    int64_t got[3] = {};
    EXPECT_EQ(PX_DIB_channel_depths_get(dib, 3, got), 0);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(PX_DIB_channel_depths_get(dib, 4, got), 1);  // one error counted

    PXResolution r{300, 1, 300, 1, 3};
    EXPECT_EQ(PX_DIB_resolution_set(dib, &r), 0);
    PXResolution back{};
    EXPECT_EQ(PX_DIB_resolution_get(dib, &back), 0);
    EXPECT_EQ(back.x_numerator, 300);
    EXPECT_EQ(PX_DIB_resolution_get(dib, nullptr), -3330);
    EXPECT_EQ(PX_util_resolution_units_convert(&back, 2), 0);
    // 300 per inch divided by 0.0254 metres is 11811.02, stored as 11811.
    EXPECT_EQ(back.y_numerator, 11811);

    PXDIB* copy = nullptr;
    EXPECT_EQ(PX_DIB_info_copy(dib, &copy), 0);
    EXPECT_EQ(PX_DIB_palette_alloc(copy), 0);
    EXPECT_EQ(PX_DIB_palette_length_get(copy), 256);
    EXPECT_EQ(PX_DIB_palette_size_get(copy), 1024);
    EXPECT_NE(PX_DIB_palette_pointer_get(copy), nullptr);
    EXPECT_EQ(PX_DIB_info_delete(copy), 0);
    EXPECT_EQ(PX_DIB_info_delete(dib), 0);

    // Missing and deleted records are refused without being read.
    EXPECT_EQ(PX_DIB_width_get(dib), 0);
    // The refused width call cleared the stack and then recorded one error.
    EXPECT_EQ(PX_error_check(), 1);
    EXPECT_EQ(PX_DIB_palette_alloc(nullptr), -3380);
    EXPECT_EQ(PX_DIB_info_copy(dib, &copy), -3380);
    EXPECT_EQ(PX_DIB_info_delete(nullptr), 0);
    // Here the routine's own code comes through, not an error count.
    EXPECT_EQ(PX_DIB_info_create(&dib, 4, 4, 77, 1, depths), -401);

    PXDIB* bitonal = nullptr;
    const int64_t one[1] = {1};
    ASSERT_EQ(PX_DIB_info_create(&bitonal, 100, 10, 3, 1, one), 0);
    // 100 bits need 13 bytes, and the row is padded to 16.
    EXPECT_EQ(PX_DIB_info_raster_size_get(bitonal), 16);
    EXPECT_EQ(PX_DIB_info_delete(bitonal), 0);
}

TEST(DIBExports, LookUpTablesAndPixels) {
    PXLUT* lut = nullptr;
    ASSERT_EQ(PX_LUT_create(4, 0, 8, 0, &lut), 0);
    EXPECT_EQ(PX_LUT_is_valid(lut), 1);
    EXPECT_EQ(PX_LUT_length_get(lut), 16);
    EXPECT_EQ(PX_LUT_item_set(lut, 3, 200), 0);
    EXPECT_EQ(PX_LUT_item_get(lut, 3), 200);
    uint8_t table[16] = {};
    EXPECT_EQ(PX_LUT_copy_to_byte_array(lut, 16, table), 0);
    EXPECT_EQ(table[3], 200);
    EXPECT_NE(PX_LUT_copy_to_word_array(lut, 16, nullptr), 0);
    EXPECT_EQ(PX_LUT_destroy(lut), 0);
    EXPECT_EQ(PX_LUT_is_valid(lut), 0);
    EXPECT_EQ(PX_LUT_size_get(lut), 0);
    // The count of 1 belongs to the size call on the destroyed table; the validity call before it
    // had its errors cleared.
    EXPECT_EQ(PX_error_check(), 1);

    PXPixel* p = PX_pixel_create(4, 16);
    ASSERT_NE(p, nullptr);
    PX_pixel_value_set(p, 3, 0x12345);
    // Only the low 16 bits of 0x12345 survive.
    EXPECT_EQ(PX_pixel_value_get(p, 3), 0x2345);
    EXPECT_EQ(PX_pixel_bits_per_channel_get(p), 16);
    EXPECT_EQ(PX_pixel_channel_count_get(p), 4);
    PX_pixel_delete(p);
    EXPECT_EQ(PX_pixel_create(1, 7), nullptr);
    EXPECT_EQ(PX_error_check(), 1);
}

}  // namespace
