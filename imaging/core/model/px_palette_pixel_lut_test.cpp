/*
 * Checks palettes, pixel objects and lookup tables against small values that can be worked out by
 * hand. Error records pile up on the thread until cleared, so the tests clear them before
 * counting. The lookup table cases concentrate on how an input maps to a stored entry: signed
 * inputs, clamping at the ends and expansion to a wider input depth.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model_testing.h"
#include "px_lut.h"
#include "px_palette.h"
#include "px_pixel.h"
#include "runtime/kr_err.h"

namespace {

// Collects the red bytes only, so a comparison of these lists says nothing about blue and green.
std::vector<int> greys(const PXPalette& p) {
    std::vector<int> v;
    for (int64_t i = 0; i < p.Count(); ++i) v.push_back(p.Data()[i].red);
    return v;
}

TEST(Palette, RampsAndTests) {
    EXPECT_EQ(greys(*std::unique_ptr<PXPalette>(PXPalette_new_for_depth(1))), (std::vector<int>{0, 255}));
    EXPECT_EQ(greys(*std::unique_ptr<PXPalette>(PXPalette_new_for_depth(2))), (std::vector<int>{0, 85, 170, 255}));
    EXPECT_EQ(std::unique_ptr<PXPalette>(PXPalette_new_for_depth(4))->Data()[1].red, 17);
    std::unique_ptr<PXPalette> p8(PXPalette_new_for_depth(8));
    for (int j = 0; j < 256; ++j) ASSERT_EQ(p8->Data()[j].blue, j);
    EXPECT_EQ(greys(*std::unique_ptr<PXPalette>(PXPalette_new_inverted_for_depth(2))),
              (std::vector<int>{255, 170, 85, 0}));
    EXPECT_TRUE(p8->IsGrayRamp());

    // Ascending because equal neighbours are allowed, but no ramp: four entries would have to be
    // 0, 85, 170, 255.
    PXRGBQuad flat[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}};
    EXPECT_TRUE(palette_is_gray_ascending(flat, 4));
    EXPECT_FALSE(palette_is_gray_ramp(flat, 4));
    EXPECT_FALSE(palette_is_gray_ascending(flat, 1));
    EXPECT_FALSE(palette_is_gray_descending(flat, 1));
    EXPECT_FALSE(palette_is_gray_ramp(flat, 1));

    EXPECT_EQ(greys(*std::unique_ptr<PXPalette>(PXPalette_reduce(p8.get(), 1))), (std::vector<int>{0, 255}));
    EXPECT_EQ(greys(*std::unique_ptr<PXPalette>(PXPalette_reduce(p8.get(), 2))), (std::vector<int>{0, 85, 170, 255}));
    EXPECT_EQ(PXPalette_reduce(p8.get(), 9), nullptr);

    PXRGBQuad out[16] = {};
    int64_t count = 0;
    EXPECT_EQ(Orb_Init_GrayScale_palette(out, 10, &count, 4), 0);
    EXPECT_EQ(count, 10);
    // The 16-entry ramp is cut to 10, not rescaled: (255 * 9 + 8) / 15 = 153.
    EXPECT_EQ(out[9].green, 153);

    std::unique_ptr<PXPalette> inv(p8->Clone());
    inv->Invert();
    EXPECT_TRUE(inv->IsGrayDescending());
    inv->Resize(3);
    EXPECT_EQ(inv->Count(), 3);
    // Entry 2 was 2, became 255 - 2 = 253 when inverted, and survives the shrink to 3 entries.
    EXPECT_EQ(inv->Data()[2].red, 253);
}

TEST(Pixel, ObjectsAndFlatFunctions) {
    KR_error_clear();
    EXPECT_EQ(iPX_pixel_create(3, 12), nullptr);
    EXPECT_EQ(KR_error_check(), 1);
    KR_error_clear();
    PXPixel* p = iPX_pixel_create(2, 8);
    ASSERT_NE(p, nullptr);
    iPX_pixel_value_set(p, 0, 0x1FF);
    // Only the low 8 bits of 0x1FF fit the channel.
    EXPECT_EQ(iPX_pixel_value_get(p, 0), 0xFF);
    EXPECT_EQ(iPX_pixel_value_get(p, 2), -1);  // -3320 recorded
    EXPECT_EQ(iPX_pixel_channel_count_get(p), 2);
    EXPECT_EQ(iPX_pixel_bits_per_channel_get(p), 8);
    EXPECT_NE(iPX_pixel_data_pointer_get(p), nullptr);
    iPX_pixel_delete(p);
    EXPECT_EQ(iPX_pixel_channel_count_get(nullptr), -1);
    // Two records: the channel index out of range above and the null pixel, with no clear between
    // them.
    EXPECT_EQ(KR_error_check(), 2);
    KR_error_clear();

    PXPixel wide;
    wide.Init(1, 32);
    wide.ValueSet(0, -1);
    // All 32 bits are set and read back as an unsigned number, so the result is not -1.
    EXPECT_EQ(wide.ValueGet(0), 0xFFFFFFFF);
    EXPECT_PX_CODE(wide.Init(1, 24), -401);
}

TEST(LUT, CreateAccessAndExpand) {
    KR_error_clear();
    PXLUT* t = nullptr;
    ASSERT_EQ(iPX_LUT_create(8, 0, 12, 0, &t), 0);
    // A 12-bit output is stored in 16-bit items, which makes 256 entries take 512 bytes.
    EXPECT_EQ(iPX_LUT_actual_output_depth_get(t), 16);
    EXPECT_EQ(iPX_LUT_length_get(t), 256);
    EXPECT_EQ(iPX_LUT_size_get(t), 512);
    EXPECT_EQ(iPX_LUT_start_index_get(t), 0);
    uint8_t bytes[256];
    EXPECT_NE(iPX_LUT_copy_to_byte_array(t, 256, bytes), 0);  // a 16-bit table
    KR_error_clear();
    iPX_LUT_destroy(t);

    ASSERT_EQ(iPX_LUT_create(8, 1, 8, 1, &t), 0);
    EXPECT_EQ(iPX_LUT_start_index_get(t), -128);
    iPX_LUT_item_set(t, -1, 5);
    // Signed inputs are stored by their low bits: inputs 0 to 127 come first and -128 to -1
    // follow, so -1 lands at index 255.
    EXPECT_EQ(static_cast<uint8_t*>(iPX_LUT_data_ptr_get(t))[255], 5);
    iPX_LUT_item_set(t, -128, 0xFF);
    EXPECT_EQ(iPX_LUT_item_get(t, -200), -1);  // clamped to -128, sign-extended
    PXLUT* copy = nullptr;
    ASSERT_EQ(iPX_LUT_copy(t, &copy), 0);
    EXPECT_EQ(iPX_LUT_item_get(copy, -1), 5);
    iPX_LUT_destroy(copy);
    iPX_LUT_destroy(t);
    EXPECT_EQ(iPX_LUT_is_valid(t), 0);

    EXPECT_NE(iPX_LUT_create(4, 0, 33, 0, &t), 0);
    EXPECT_NE(iPX_LUT_create(40, 0, 8, 0, &t), 0);
    KR_error_clear();
    EXPECT_EQ(iPX_LUT_length_get(nullptr), 0);
    EXPECT_EQ(KR_error_check(), 1);
    KR_error_clear();

    // An input depth of 0 leaves a single entry, so index 77 and index -5 both clamp to it.
    ASSERT_EQ(iPX_LUT_create(0, 0, 8, 0, &t), 0);
    iPX_LUT_item_set(t, 77, 9);
    EXPECT_EQ(iPX_LUT_item_get(t, -5), 9);
    iPX_LUT_destroy(t);

    ASSERT_EQ(iPX_LUT_create(2, 0, 8, 0, &t), 0);
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_EQ(iPX_LUT_update_from_byte_array(t, 4, four), 0);
    uint8_t wide[8] = {};
    ASSERT_EQ(iPX_LUT_expand_to_byte_array(t, 3, 8, wide), 0);
    // The 2-bit table knows inputs 0 to 3; the new inputs 4 to 7 clamp to the last one and repeat
    // its 4.
    EXPECT_EQ((std::vector<uint8_t>(wide, wide + 8)), (std::vector<uint8_t>{1, 2, 3, 4, 4, 4, 4, 4}));
    iPX_LUT_destroy(t);

    ASSERT_EQ(iPX_LUT_create(2, 1, 8, 0, &t), 0);
    ASSERT_EQ(iPX_LUT_update_from_byte_array(t, 4, four), 0);  // inputs 0, 1, -2, -1
    ASSERT_EQ(iPX_LUT_expand_to_byte_array(t, 3, 8, wide), 0);
    // The 3-bit inputs run 0, 1, 2, 3, -4, -3, -2, -1. Inputs 2 and 3 clamp to 1, giving 2, while
    // -4 and -3 clamp to -2, giving 3.
    EXPECT_EQ((std::vector<uint8_t>(wide, wide + 8)), (std::vector<uint8_t>{1, 2, 2, 2, 3, 3, 3, 4}));
    // Three input bits need 8 bytes, so a size of 7 is refused.
    EXPECT_NE(iPX_LUT_expand_to_byte_array(t, 3, 7, wide), 0);
    iPX_LUT_destroy(t);
    KR_error_clear();
}

}  // namespace
