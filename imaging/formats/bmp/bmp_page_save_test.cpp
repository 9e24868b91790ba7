// A page made in memory (not loaded from a file) saved as BMP through the library's save road:
// what ImageMagick reads from the file is the page's pixels, at 1, 8 and 24 bits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "io/save_roads.h"
#include "model/dib_info.h"

namespace {

using namespace dib_test;

uint8_t sample(int64_t x, int64_t y, int64_t c) { return static_cast<uint8_t>(x * 23 + y * 41 + c * 97); }

struct made_case {
    const char* what;
    int32_t cs;
    int64_t channels, depth;
    uint16_t bits;  // bit count expected in the file
};

TEST(BmpPageSave, MagickReadsThePagesPixels) {
    BMP_NEED_MAGICK();
    const made_case cases[] = {
        {"1 bit", PX_CS_INDEXED, 1, 1, 1},
        {"8 bit grey", PX_CS_GY, 1, 8, 8},
        {"24 bit", PX_CS_RGB, 3, 8, 24},
    };
    temp_dir dir;
    constexpr int64_t w = 29, h = 7;  // rows of every depth need padding
    for (const made_case& k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(k.cs), PXChannelDepths(k.channels, k.depth)));
        HIORRA image = nullptr;
        KR_error_clear();
        ASSERT_EQ(ORb_image_create(info.get(), &image), 0);
        std::vector<uint8_t> row(static_cast<size_t>(w * k.channels));
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                for (int64_t c = 0; c < k.channels; ++c) {
                    const uint8_t v = sample(x, y, c);
                    row[static_cast<size_t>(x * k.channels + c)] = k.depth == 1 ? (v >> 5) & 1 : v;
                }
            }
            image->DIBGet()->RowSegmentSet(0, y, w, row.data(), static_cast<int64_t>(row.size()), PX_PIXEL_UNPACKED);
        }
        const std::string out = dir.file("page.bmp");
        KR_error_clear();
        EXPECT_EQ(iPX_save_file_param(image, out.c_str(), FLTR_format_word_make(FMT_BMP, 0), nullptr, 1, 1, nullptr), 0)
            << first_error();
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[28] | bytes[29] << 8, k.bits);
        const rgba_image theirs = magick_rgba(out), ours = page_rgba(image);
        EXPECT_EQ(theirs.width, w);
        EXPECT_EQ(max_difference(theirs, ours, false), 0);
        iPX_image_delete(image);
    }
}

}  // namespace
