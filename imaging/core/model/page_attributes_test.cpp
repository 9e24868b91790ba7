/*
 * Runs the page attribute calls on small pages and checks both the status they return and the
 * state read back afterwards. Pages come from page_guard, which ties their lifetime to the test
 * scope. Values are often written through one route and read through another, such as a colour set
 * and its palette index fetched, so the tests also pin down which calls share a field. Provoked
 * failures leave entries in the thread's error record, so tests clear it before a later status is
 * compared with 0.
 */
#include "page_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "px_dib.h"
#include "px_lut.h"
#include "px_palette.h"
#include "runtime/kr_err.h"

namespace {

// Owns one page for a test. The description used to build it is freed when the constructor ends,
// so the page must not depend on it.
struct page_guard {
    HIORRA image = nullptr;
    page_guard(int64_t w, int64_t h, int32_t colorspace, const PXChannelDepths& depths) {
        std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(colorspace), depths));
        // The create status is an error count, so an entry left by earlier code would fail the
        // check below.
        KR_error_clear();
        EXPECT_EQ(ORb_image_create(info.get(), &image), 0);
    }
    ~page_guard() {
        // A test may already have lost its page to ORb_image_replace_DIB, which deletes the
        // source, so the handle is checked before deletion.
        if (image && iPX_image_is_valid(image)) iPX_image_delete(image);
    }
    PXDIB* dib() const { return image->DIBGet(); }
};

TEST(PageAttributes, ResolutionDenominatorsAndPelsPerMetre) {
    page_guard p(2, 2, PX_CS_RGB, PXChannelDepths(3, 8));
    ASSERT_EQ(iPX_image_resolution_set(p.image, 300, 0, 600, 0, 3), 0);
    uint32_t xd = 0, yd = 0;
    ASSERT_EQ(iPX_image_resolution_get(p.image, nullptr, &xd, nullptr, &yd, nullptr), 0);
    // The zero denominators passed in were stored as 1, which keeps the conversion below from
    // dividing by zero.
    EXPECT_EQ(xd, 1u);
    EXPECT_EQ(yd, 1u);
    int64_t x = 0, y = 0;
    ASSERT_EQ(iPX_image_pels_per_meter_get(p.image, &x, &y), 0);
    // 300 / 0.0254 = 11811.02 and 600 / 0.0254 = 23622.05, both rounded to the nearest integer.
    EXPECT_EQ(x, 11811);  // 300 per inch
    EXPECT_EQ(y, 23622);
    EXPECT_EQ(iPX_image_resolution_set(nullptr, 1, 1, 1, 1, 2), 1);  // -3380 recorded
    KR_error_clear();
}

TEST(PageAttributes, TransparentColourFindsItsPaletteIndex) {
    page_guard indexed(2, 2, PX_CS_INDEXED, PXChannelDepths(1, 8));
    page_guard rgb(2, 2, PX_CS_RGB, PXChannelDepths(3, 8));
    indexed.dib()->PaletteGet()->Data()[7] = PXRGBQuad{10, 20, 30, 0};
    const PXRGBTriple match{10, 20, 30};
    const PXRGBTriple none{1, 2, 250};
    int32_t index = 0, on = 0;
    ASSERT_EQ(iPX_display_transparent_set(indexed.image, &match, 1), 0);
    ASSERT_EQ(iPX_display_transparent_index_get(indexed.image, &index, &on), 0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(on, 1);
    // No entry matches: the index stays.
    ASSERT_EQ(iPX_display_transparent_set(indexed.image, &none, 1), 0);
    ASSERT_EQ(iPX_display_transparent_index_get(indexed.image, &index, nullptr), 0);
    EXPECT_EQ(index, 7);
    ASSERT_EQ(iPX_display_transparent_set(rgb.image, &match, 1), 0);
    ASSERT_EQ(iPX_display_transparent_index_get(rgb.image, &index, nullptr), 0);
    // An RGB page has no palette to search, so the index reads -1.
    EXPECT_EQ(index, -1);
    // The numbered attributes of the load callbacks reach the same fields.
    const int64_t frame[2] = {12, 34};
    ASSERT_EQ(ORb_page_attribute_set(rgb.image, 19, reinterpret_cast<intptr_t>(frame)), 0);
    // Orientation 0 is outside 1..8 and is stored as 1.
    ASSERT_EQ(ORb_page_attribute_set(rgb.image, 5, 0), 0);
    int64_t left = 0, top = 0;
    int32_t orientation = 0;
    ASSERT_EQ(iPX_page_attribute19_get(rgb.image, &left, &top), 0);
    ASSERT_EQ(iPX_image_orientation_get(rgb.image, &orientation), 0);
    EXPECT_EQ(left, 12);
    EXPECT_EQ(top, 34);
    EXPECT_EQ(orientation, 1);
}

TEST(PageAttributes, GreyTablesAndLookUpTables) {
    page_guard p(2, 2, PX_CS_GY, PXChannelDepths(1, 12));
    uint8_t* table = nullptr;
    EXPECT_EQ(iPX_image_grayscale_LUT_exists(p.image), 0);
    ASSERT_EQ(iPX_display_option_get(p.image, 8, &table), 0);
    EXPECT_EQ(table, nullptr);  // option 8 never creates
    ASSERT_EQ(iPX_display_option_get(p.image, 2, &table), 0);
    ASSERT_NE(table, nullptr);
    // The created table maps a 16-bit value to its high byte: 255 / 256 = 0, 256 / 256 = 1, 65535
    // / 256 = 255.
    EXPECT_EQ(table[255], 0);
    EXPECT_EQ(table[256], 1);
    EXPECT_EQ(table[65535], 255);
    uint8_t* again = nullptr;
    ASSERT_EQ(iPX_display_option_get(p.image, 8, &again), 0);
    EXPECT_EQ(again, table);
    EXPECT_EQ(iPX_image_grayscale_LUT_exists(p.image), 1);
    // Starts non-null, so the null found afterwards proves that the call wrote the output.
    void* instance_table = &again;
    ASSERT_EQ(iPX_display_option_get(nullptr, 2, &instance_table), 0);
    EXPECT_EQ(instance_table, nullptr);

    // A 16-bit LUT into the page and back out.
    PXLUT* lut = nullptr;
    ASSERT_EQ(iPX_LUT_create(16, 0, 8, 0, &lut), 0);
    iPX_LUT_item_set(lut, 1000, 77);
    ASSERT_EQ(iPX_image_grayscale_LUT_update_from(p.image, lut), 0);
    // Read through the pointer fetched earlier: the update fills the existing table instead of
    // allocating another.
    EXPECT_EQ(table[1000], 77);
    PXLUT* copy = nullptr;
    ASSERT_EQ(iPX_image_grayscale_LUT_copy_get(p.image, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(iPX_LUT_item_get(copy, 1000), 77);
    // The copy belongs to the caller and is destroyed separately from the source table.
    iPX_LUT_destroy(copy);
    iPX_LUT_destroy(lut);
    // A null LUT frees the 16-bit table; without any table the copy fails.
    ASSERT_EQ(iPX_image_grayscale_LUT_update_from(p.image, nullptr), 0);
    EXPECT_EQ(iPX_image_grayscale_LUT_exists(p.image), 0);
    EXPECT_EQ(iPX_image_grayscale_LUT_copy_get(p.image, &copy), 1);
    KR_error_clear();
}

TEST(PageAttributes, RunRowsInPlaceOrReplaced) {
    page_guard p(10, 2, PX_CS_INDEXED, PXChannelDepths(1, 1));
    // Entries are ascending end positions: 1, 3, 6, 10 split the 10-pixel row into runs of 1, 2, 3
    // and 4 pixels, and the width is then repeated to close the list.
    const int64_t wide[6] = {1, 3, 6, 10, 10, 10};
    ASSERT_EQ(iPX_runs_row_set(p.image, 0, 6, wide), 0);
    const int64_t* before = static_cast<const int64_t*>(p.dib()->RowPtrGet(0));
    const int64_t narrow[4] = {4, 10, 10, 10};
    ASSERT_EQ(iPX_runs_row_set(p.image, 0, 4, narrow), 0);
    EXPECT_EQ(static_cast<const int64_t*>(p.dib()->RowPtrGet(0)), before);  // updated in place
    int64_t count = 0;
    const int64_t* ends = nullptr;
    ASSERT_EQ(iPX_runs_row_get(p.image, 0, &count, &ends), 0);
    EXPECT_EQ(std::vector<int64_t>(ends, ends + count), (std::vector<int64_t>{4, 10, 10, 10}));
    // Growing from 4 back to 6 entries may move the row, so the pointer is fetched again, not
    // reused.
    ASSERT_EQ(iPX_runs_row_set(p.image, 0, 6, wide), 0);
    ASSERT_EQ(iPX_runs_row_get(p.image, 0, &count, &ends), 0);
    EXPECT_EQ(count, 6);

    // Rows outside, and lists that are not run lists of this width, are refused.
    const int64_t unsorted[5] = {5, 2, 10, 10, 10};
    const int64_t beyond[4] = {11, 10, 10, 10};
    EXPECT_NE(iPX_runs_row_set(p.image, 2, 4, narrow), 0);
    EXPECT_NE(iPX_runs_row_set(p.image, 1, 5, unsorted), 0);
    EXPECT_NE(iPX_runs_row_set(p.image, 1, 4, beyond), 0);
    EXPECT_NE(iPX_runs_row_set(p.image, 1, 0, narrow), 0);
    KR_error_clear();
    page_guard grey(2, 2, PX_CS_GY, PXChannelDepths(1, 8));
    EXPECT_NE(iPX_runs_row_get(grey.image, 0, &count, &ends), 0);
    KR_error_clear();
}

TEST(PageAttributes, DIBExchangeAndGreyScan) {
    page_guard a(3, 1, PX_CS_RGB, PXChannelDepths(3, 8));
    page_guard b(5, 1, PX_CS_GY, PXChannelDepths(1, 8));
    PXDIB* da = a.dib();
    PXDIB* db = b.dib();
    ASSERT_EQ(ORb_image_swap_DIBs(a.image, b.image), 0);
    EXPECT_EQ(a.dib(), db);
    EXPECT_EQ(b.dib(), da);
    // After the swap b holds da, so the replace hands da back to a and deletes page b; b.dib()
    // must not be called from here on.
    ASSERT_EQ(ORb_image_replace_DIB(a.image, b.image), 0);
    EXPECT_EQ(a.dib(), da);
    EXPECT_EQ(iPX_image_is_valid(b.image), 0);

    int32_t grey = -1;
    // Three pixels of three 8-bit channels make 9 bytes; equal channels in every pixel count as
    // grey.
    std::memset(a.dib()->RowPtrGetForWrite(0), 80, 9);
    ASSERT_EQ(iPX_image_is_gray_scan(a.image, &grey), 0);
    EXPECT_EQ(grey, 1);
    // Byte 8 is pixel 2, channel 2 (2 * 3 + 2); a difference of 1 in one sample is enough to end
    // greyness.
    static_cast<uint8_t*>(a.dib()->RowPtrGetForWrite(0))[8] = 81;  // the last pixel's blue
    ASSERT_EQ(iPX_image_is_gray_scan(a.image, &grey), 0);
    EXPECT_EQ(grey, 0);
    EXPECT_EQ(ORb_image_compression_type_get(a.image), 0);
    int32_t legacy = 0;
    ASSERT_EQ(iPX_DIB_legacy_bit_depth_get(a.image, &legacy), 0);
    // 3 channels of 8 bits.
    EXPECT_EQ(legacy, 24);
}

}  // namespace
