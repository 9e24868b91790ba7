// 16-bit BMP files from grey scanners hold 12-bit samples: with the B16_GRAY_SCANNER control the
// reader delivers them as one 12-bit grey channel and gives the page a display table that spreads
// 0..4096 over the 8-bit range, so the page reads through its grey window as intended.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "model/gray_window.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"

namespace {

using namespace dib_test;

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// A bottom-up 16-bit BMP whose samples are the given 12-bit values.
std::vector<uint8_t> grey_scanner_bmp(int64_t w, int64_t h, const std::vector<uint16_t>& samples) {
    const int64_t stride = (2 * w + 3) & ~int64_t{3};
    std::vector<uint8_t> b{'B', 'M'};
    put32(b, static_cast<uint32_t>(54 + stride * h));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(h));
    put16(b, 1);
    put16(b, 16);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    for (int64_t y = h - 1; y >= 0; --y) {
        for (int64_t x = 0; x < w; ++x) put16(b, samples[static_cast<size_t>(y * w + x)]);
        for (int64_t p = 2 * w; p < stride; ++p) b.push_back(0);
    }
    return b;
}

TEST(BmpGreyScanner, LoadsTwelveBitGreyWithItsDisplayTable) {
    temp_dir dir;
    const int64_t w = 5, h = 3;
    std::vector<uint16_t> samples;
    for (int64_t i = 0; i < w * h; ++i) samples.push_back(static_cast<uint16_t>(i * 4095 / (w * h - 1)));
    const std::string file = dir.file("scanner.bmp");
    write_file(file, grey_scanner_bmp(w, h, samples));

    BmpControlBlock controls = BMP_control_defaults();
    controls.b16_gray_scanner = 1;
    controls.b16_gray_scantype = 0;
    loaded_page page(file, 1, FMT_BMP, &controls);
    ASSERT_EQ(page.status, 0) << first_error();
    const PXDIB* dib = page.image->DIBGetConst();
    EXPECT_EQ(dib->ColorSpaceGet().id(), PX_CS_GY);
    EXPECT_EQ(dib->DepthsGet()[0], 12);
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int64_t y = 0; y < h; ++y) {
        const_cast<PXDIB*>(dib)->RowSegmentGet(0, y, w, row.data(), w * 2, PX_PIXEL_UNPACKED);
        for (int64_t x = 0; x < w; ++x) EXPECT_EQ(row[static_cast<size_t>(x)], samples[static_cast<size_t>(y * w + x)]);
    }

    const uint8_t* lut = nullptr;
    ASSERT_EQ(iPX_display_option_get(page.image, 8, &lut), 0);
    ASSERT_NE(lut, nullptr);
    for (int64_t i : {0, 1, 16, 17, 2048, 4095, 4096}) EXPECT_EQ(lut[i], 255 * i / 4096) << "entry " << i;
    EXPECT_EQ(lut[4097], 255);
    EXPECT_EQ(lut[65535], 255);

    // Read through the page's window into 8 bits: the first and last stored values reach the ends.
    std::unique_ptr<PXMedLinearGrayLUT> window(PXPage_MedLinearGrayAccessorCreate(page.image));
    ASSERT_NE(window, nullptr);
    EXPECT_LE(std::abs(window->width - 4096), 32);
    std::unique_ptr<PXRasterAccessor> reader(window->AccessorCreate(PXChannelDepths(1, 12), PXChannelDepths(1, 8)));
    uint16_t ends[2] = {0, 4095};
    reader->Attach(ends, 2);
    EXPECT_EQ(reader->Seek(0)[0], 0);
    EXPECT_GE(reader->Seek(1)[0], 253);
}

}  // namespace
