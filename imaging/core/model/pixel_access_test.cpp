/*
 * Checks pixel access against small images whose raster bytes are written or read directly through
 * the DIB's row pointers, so that one direction of a transfer is tested without relying on the
 * other. The expected values cover both access modes, row padding, clamping and refused requests,
 * and a last test pins down the platform layout rules that the conversions rest on. Tests of the
 * access functions clear the thread's error stack first, because some checks read the error count
 * or the newest message.
 */
#include "pixel_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform_dib.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_page.h"
#include "px_palette.h"
#include "px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Owns one image for the length of a test. The DIB used to describe it is freed when the
// constructor ends, while the image lives until the destructor. The constructor uses EXPECT_EQ
// because the fatal ASSERT macros return from the function and cannot be used in a constructor.
struct page_guard {
    HIORRA image = nullptr;
    explicit page_guard(int64_t w, int64_t h, int32_t colorspace, const PXChannelDepths& depths) {
        std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(colorspace), depths));
        EXPECT_EQ(ORb_image_create(info.get(), &image), 0);
    }
    ~page_guard() {
        if (image) iPX_image_delete(image);
    }
    PXDIB* dib() const { return image->DIBGet(); }
};

// Text of the newest error record, which has index n - 1, or an empty string if there is none.
std::string last_text() {
    char text[512] = {};
    const int32_t n = KR_err_count_get();
    if (n > 0)
        KR_err_record_get(static_cast<uint32_t>(n - 1), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text,
                          sizeof(text));
    return text;
}

TEST(PixelAccess, ModeDecidesTheLayoutOfRgbRows) {
    KR_error_clear();
    page_guard p(2, 1, PX_CS_RGB, PXChannelDepths(3, 8));
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(p.dib()->RowPtrGetForWrite(0), rgb, 6);
    // Eight bytes, not six: with legacy 1 the row of two RGB pixels is padded, (48 + 31) >> 3 = 9
    // rounded down to 8.
    uint8_t out[8] = {};
    ASSERT_EQ(iPX_DIB_row_get_ex(p.image, 0, 0, 2, out, PX_PIXEL_UNPACKED, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    ASSERT_EQ(iPX_DIB_row_get_ex(p.image, 0, 0, 2, out, PX_PIXEL_UNPACKED, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));

    // Writing in the platform layout stores red first again.
    const uint8_t bgr[3] = {1, 2, 3};
    ASSERT_EQ(iPX_DIB_pixel_set(p.image, 1, 0, bgr, 0), 0);
    // Pixel 1 starts at byte 3. The input {1, 2, 3} is stored as {3, 2, 1}, so the last input byte
    // comes first.
    EXPECT_EQ(static_cast<const uint8_t*>(p.dib()->RowPtrGet(0))[3], 3);
}

TEST(PixelAccess, DeepRgbIsConvertedToEightBitBgr) {
    KR_error_clear();
    page_guard p(1, 1, PX_CS_RGB, PXChannelDepths(3, 16));
    // 32896 is 128 * 257, so it comes out as exactly 128. The channel order is reversed as well,
    // which is why the 0 is expected first and 255 last.
    const uint16_t px[3] = {65535, 32896, 0};
    std::memcpy(p.dib()->RowPtrGetForWrite(0), px, 6);
    uint8_t out[4] = {};
    ASSERT_EQ(iPX_DIB_pixel_get(p.image, 0, 0, out, 0), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
    // And back: 8-bit levels spread over 16 bits.
    const uint8_t in[3] = {255, 0, 1};
    ASSERT_EQ(iPX_DIB_pixel_set(p.image, 0, 0, in, 0), 0);
    uint16_t stored[3];
    std::memcpy(stored, p.dib()->RowPtrGet(0), 6);
    // The third input byte is red: 1 * 257 = 257. The first is blue: 255 * 257 = 65535.
    EXPECT_EQ(stored[0], 257);
    EXPECT_EQ(stored[2], 65535);
}

TEST(PixelAccess, SizesFollowFormatAndMode) {
    KR_error_clear();
    page_guard grey(3, 2, PX_CS_GY, PXChannelDepths(1, 8));
    page_guard nibble(10, 1, PX_CS_GY, PXChannelDepths(1, 4));
    page_guard bilevel(10, 1, PX_CS_INDEXED, PXChannelDepths(1, 1));
    int64_t size = 0;
    ASSERT_EQ(iPX_DIB_raster_size_get_ex(grey.image, PX_PIXEL_UNPACKED, 0, &size), 0);
    // A row of 3 bytes, rounded up to a multiple of 8.
    EXPECT_EQ(size, 8);
    struct size_case {
        HIORRA image;
        int64_t n;
        int32_t format;
        int32_t legacy;
        int64_t size;
    };
    // Ten 4-bit pixels are 5 bytes packed, padded to 8; unpacked they are 10 bytes without padding
    // and 12 with it. The bilevel image takes the direct route even with legacy 0, and its rows
    // come out as multiples of 8 bytes.
    for (const size_case& c : std::vector<size_case>{{nibble.image, 10, PX_PIXEL_PACKED, 0, 8},
                                                     {nibble.image, 10, PX_PIXEL_UNPACKED, 0, 10},
                                                     {nibble.image, 10, PX_PIXEL_UNPACKED, 1, 12},
                                                     {bilevel.image, 10, PX_PIXEL_PACKED, 0, 8},
                                                     {bilevel.image, 10, PX_PIXEL_UNPACKED, 1, 16}}) {
        EXPECT_EQ(iPX_DIB_pixel_array_size_get(c.image, c.n, c.format, c.legacy, &size), 0);
        EXPECT_EQ(size, c.size) << c.format << ' ' << c.legacy;
    }
    KR_error_clear();
    // Packed rows are refused for an 8-bit image with legacy 1. The next check reads the message
    // from the error stack, so the stack is cleared just before.
    EXPECT_EQ(iPX_DIB_pixel_array_size_get(grey.image, 3, PX_PIXEL_PACKED, 1, &size), -401);
    EXPECT_EQ(last_text(), "Only PX_PIXEL_UNPACKED format is supported for >1bpp in new pixel access mode");
    KR_error_clear();
}

TEST(PixelAccess, FourBitRowsPackTwoPixelsPerByte) {
    KR_error_clear();
    page_guard p(3, 1, PX_CS_GY, PXChannelDepths(1, 4));
    const uint8_t values[3] = {1, 15, 7};
    // The DIB keeps each 4-bit sample in a byte of its own, so three bytes fill the row.
    std::memcpy(p.dib()->RowPtrGetForWrite(0), values, 3);
    uint8_t packed[8] = {};
    ASSERT_EQ(iPX_DIB_raster_get_ex(p.image, 0, packed, PX_PIXEL_PACKED, 0), 0);
    // The first pixel goes into the high half of the byte: 1 and 15 make 0x1F. The third pixel, 7,
    // leaves the low half of the second byte at 0.
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x70);
    // Three 4-bit pixels need 2 bytes, but a packed row is padded, hence the two zeros at the end.
    const uint8_t in[4] = {0x23, 0x40, 0, 0};
    ASSERT_EQ(iPX_DIB_raster_set_ex(p.image, 0, in, PX_PIXEL_PACKED, 0), 0);
    const auto* row = static_cast<const uint8_t*>(p.dib()->RowPtrGet(0));
    EXPECT_EQ(row[0], 2);
    EXPECT_EQ(row[1], 3);
    EXPECT_EQ(row[2], 4);
}

TEST(PixelAccess, LinesColumnsAndAreas) {
    KR_error_clear();
    page_guard p(10, 6, PX_CS_GY, PXChannelDepths(1, 8));
    for (int64_t y = 0; y < 6; ++y) {
        auto* row = static_cast<uint8_t*>(p.dib()->RowPtrGetForWrite(y));
        // Each pixel holds y * 10 + x, so an expected value shows its own position: 53 is row 5,
        // column 3.
        for (int64_t x = 0; x < 10; ++x) row[x] = static_cast<uint8_t>(y * 10 + x);
    }
    uint8_t buffer[64] = {};
    int64_t count = 0;
    ASSERT_EQ(iPX_DIB_line_get(p.image, 0, 0, 9, 0, buffer, 4, &count, 0), 0);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(iPX_DIB_line_get(p.image, 0, 0, 9, 0, buffer, 20, &count, 0), 0);
    // The line from x 0 to x 9 counts 9 pixels although the buffer has room for 20; the last pixel
    // read is x 8.
    EXPECT_EQ(count, 9);
    EXPECT_EQ(buffer[8], 8);

    // With y1 = -1 the whole column of 6 rows is read, and the 0 given for y2 plays no part.
    ASSERT_EQ(iPX_DIB_column_get(p.image, 3, -1, 0, buffer, sizeof(buffer), &count, 0), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(buffer[5], 53);
    const uint8_t column[2] = {200, 201};
    ASSERT_EQ(iPX_DIB_column_set(p.image, 9, 4, 5, column, 2, 0), 0);
    EXPECT_EQ(static_cast<const uint8_t*>(p.dib()->RowPtrGet(5))[9], 201);

    // A rectangle reaching outside is clamped to the image.
    const PXRect rect{8, 4, 20, 20};
    int64_t size = 0;
    ASSERT_EQ(iPX_DIB_area_size_get_ex(p.image, &rect, PX_PIXEL_UNPACKED, 0, &size), 0);
    EXPECT_EQ(size, 4);
    ASSERT_EQ(iPX_DIB_area_get_ex(p.image, &rect, buffer, PX_PIXEL_UNPACKED, 0), 0);
    // The area is columns 8 to 9 of rows 4 to 5. The values 200 and 201 come from the column
    // written above, so these steps depend on their order.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{48, 200, 58, 201}));

    KR_error_clear();
    // Only areas are clamped. Row 6 of a 6-row image is an error, and so is the line below that
    // ends at x 10 in an image 10 wide.
    EXPECT_NE(iPX_DIB_row_get_ex(p.image, 0, 6, 1, buffer, PX_PIXEL_UNPACKED, 0), 0);
    KR_error_clear();
    EXPECT_NE(iPX_DIB_line_get(p.image, 0, 0, 10, 0, buffer, 20, &count, 0), 0);
    KR_error_clear();
}

TEST(PixelAccess, PixelObjectsAndRectangleFill) {
    KR_error_clear();
    page_guard p(4, 3, PX_CS_RGB, PXChannelDepths(3, 16));
    PXPixel* pixel = nullptr;
    ASSERT_EQ(iPX_DIB_pix_get(p.image, 1, 1, &pixel), 0);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->ChannelCount(), 3);
    pixel->ValueSet(2, 4242);
    ASSERT_EQ(iPX_DIB_pix_set(p.image, 3, 2, pixel), 0);
    // The pixel object belongs to the caller after iPX_DIB_pix_get; storing it with
    // iPX_DIB_pix_set does not end that ownership.
    iPX_pixel_delete(pixel);
    uint16_t stored[3];
    // Pixel 3 starts at 3 * 6 = 18 bytes, with 6 bytes for three 16-bit channels.
    std::memcpy(stored, static_cast<const uint8_t*>(p.dib()->RowPtrGet(2)) + 18, 6);
    EXPECT_EQ(stored[2], 4242);

    // A run-ends image filled with 0 everywhere: every row is one run list of zeros.
    page_guard runs(7, 2, PX_CS_INDEXED, PXChannelDepths(1, 1));
    const uint8_t zero = 0;
    ASSERT_EQ(ORb_image_rect_fill(runs.image, nullptr, &zero), 0);
    for (int64_t y = 0; y < 2; ++y) {
        const auto* r = static_cast<const int64_t*>(runs.dib()->RowPtrGet(y));
        EXPECT_EQ(std::vector<int64_t>(r, r + 5), (std::vector<int64_t>{5, 0, 7, 7, 7}));
    }
    // The fill does not clamp: rows outside record errors, rows inside are filled.
    const PXRect beyond{0, 1, 3, 3};
    const uint8_t value[6] = {9, 0, 9, 0, 9, 0};
    // The image has rows 0 to 2, so of rows 1 to 3 just one fails and adds one error. Row 2 is
    // checked next to show that the valid rows were still filled.
    EXPECT_EQ(ORb_image_rect_fill(p.image, &beyond, value), 1);  // row 3
    EXPECT_EQ(static_cast<const uint8_t*>(p.dib()->RowPtrGet(2))[0], 9);
    KR_error_clear();
    EXPECT_EQ(ORb_image_rect_fill(p.image, nullptr, nullptr), 1);
    KR_error_clear();
}

TEST(PlatformLayout, ChosenByColourSpaceDepthsAndExtendedFlag) {
    struct layout_case {
        int32_t colorspace;
        std::vector<int64_t> depths;
        int32_t extended;
        int32_t platform;
        int64_t bits;
    };
    // Without the extended flag, 12-bit grey is reduced to 8-bit indexed and CMYK becomes 24-bit
    // RGB. 16-bit RGB is 24 bits even with the flag, which matches the 8-bit samples seen in the
    // deep RGB test.
    const std::vector<layout_case> cases = {
        {PX_CS_GY, {12}, 1, PX_CS_GY, 12},
        {PX_CS_GY, {12}, 0, PX_CS_INDEXED, 8},
        {PX_CS_GY, {4}, 0, PX_CS_INDEXED, 4},
        {PX_CS_INDEXED, {1}, 0, PX_CS_INDEXED, 1},
        {PX_CS_CMYK, {8, 8, 8, 8}, 1, PX_CS_CMYK, 32},
        {PX_CS_CMYK, {8, 8, 8, 8}, 0, PX_CS_RGB, 24},
        {PX_CS_RGB, {16, 16, 16}, 1, PX_CS_RGB, 24},
    };
    for (const auto& c : cases) {
        const platform_layout l = platform_layout_get(
            c.colorspace, PXChannelDepths(c.depths.data(), static_cast<int64_t>(c.depths.size())), c.extended);
        EXPECT_EQ(l.colorspace, c.platform);
        EXPECT_EQ(l.total_bits, c.bits);
    }
    // Ten 24-bit pixels take 30 bytes, or 32 with padding to 4. Ten 4-bit pixels take 5 bytes with
    // the third argument 1 and a byte each with 2. Ten 12-bit pixels take 20, two bytes each,
    // already a multiple of 4.
    EXPECT_EQ(pixel_array_size_calc(10, 24, 1, 1), 32);
    EXPECT_EQ(pixel_array_size_calc(10, 24, 1, 0), 30);
    EXPECT_EQ(pixel_array_size_calc(10, 4, 1, 0), 5);
    EXPECT_EQ(pixel_array_size_calc(10, 4, 2, 0), 10);
    EXPECT_EQ(pixel_array_size_calc(10, 4, 2, 1), 12);
    EXPECT_EQ(pixel_array_size_calc(10, 12, 1, 1), 20);

    // Structures the bitmap header cannot describe.
    PXBitmapInfoHeader h{};
    std::unique_ptr<PXDIB> alpha(
        DIB_object_create(2, 2, PXColorSpace(PX_CS_RGB | PX_CS_FLAG_ALPHA), PXChannelDepths(4, 8)));
    std::unique_ptr<PXDIB> cmyk(DIB_object_create(2, 2, PXColorSpace(PX_CS_CMYK), PXChannelDepths(4, 8)));
    EXPECT_THROW(platform_dib_header_init(&h, alpha.get(), 1), PXException);
    EXPECT_THROW(platform_dib_header_init(&h, cmyk.get(), 0), PXException);
    // A 1-bit platform layout has no unpacked form.
    std::unique_ptr<PXDIB> mono(DIB_object_create(2, 2, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1)));
    // The constructor itself throws, so a 1-bit DIB must never reach the platform route; is_direct
    // keeps it away in both modes.
    EXPECT_THROW(PXPlatformRasterExporter(mono.get(), 0, 2, 1, 0, PX_PIXEL_UNPACKED), PXException);
}

}  // namespace
