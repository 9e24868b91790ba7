// Display source rows against ImageMagick's bgr: output of the same pixels, bottom row first.
#include "dspl_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

// The process id keeps test processes that share a temporary directory from overwriting each
// other's files. Names do repeat within one process, so callers remove each file after use.
std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_source_" + std::to_string(getpid()) + "_" + name;
}

// ImageMagick's 8-bit blue-green-red bytes of a PAM (or PGM) file, rows from the top.
std::vector<uint8_t> magick_bgr(const std::string& file) {
    // The bgr: output has no header, so the byte count alone shows whether the conversion worked.
    // A failed command gives an empty vector, which the caller's size check turns into a test
    // failure.
    const std::string out = scratch("out.bgr");
    const std::string cmd = "convert " + file + " -depth 8 bgr:" + out + " 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    return bytes;
}

}  // namespace

TEST(DsplSource, RowsMatchImageMagicksBgrBottomRowFirst) {
    struct row {
        const char* what;
        int32_t colorspace;
        int64_t channels, depth;
        int64_t bits;  // what the stage reads in
    };
    const int64_t w = 13, h = 7;
    for (const row& r :
         {row{"24-bit RGB", 1, 3, 8, 24}, row{"8-bit grey", 2, 1, 8, 8}, row{"48-bit RGB", 1, 3, 16, 24}}) {
        SCOPED_TRACE(r.what);
        const int64_t bytes_per = r.depth / 8;
        std::vector<uint8_t> px(static_cast<size_t>(w * h * r.channels * bytes_per));
        // The i / 5 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
        // 256 is 9472 + 51, which wraps to 51. A row or column mix-up therefore shows as a
        // difference.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + i / 5);
        page_test::image_ref image;
        image.h = page_test::page_from_samples(w, h, r.colorspace, r.channels, px, r.depth);
        ASSERT_NE(image.h, nullptr);
        // The same pixels as a netpbm file (16-bit samples big-endian there).
        std::vector<uint8_t> file_px = px;
        // The samples in px have their low byte first, so the two bytes of each are exchanged for
        // the file; px itself stays as the page got it.
        if (bytes_per == 2)
            for (size_t i = 0; i + 1 < file_px.size(); i += 2) std::swap(file_px[i], file_px[i + 1]);
        const std::string maxval = bytes_per == 2 ? "65535" : "255";
        std::string header = r.channels == 3 ? "P6\n" : "P5\n";
        header += std::to_string(w) + " " + std::to_string(h) + "\n" + maxval + "\n";
        header.append(reinterpret_cast<const char*>(file_px.data()), file_px.size());
        const std::string file = scratch(r.channels == 3 ? "in.ppm" : "in.pgm");
        pxcore_testing::write_file(file, header.data(), header.size());
        const std::vector<uint8_t> expected = magick_bgr(file);
        std::remove(file.c_str());
        // Three bytes per pixel are expected for grey as well, so all three cases need 13 * 7 * 3
        // = 273 bytes.
        ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * 3));
        EXPECT_EQ(ORb_dspl_bits_get(image.h), r.bits);
        PXDsplRowConverter* c = nullptr;
        ORb_dspl_row_converter_create(image.h, &c, nullptr);
        const uint8_t* palette = ORb_dspl_palette_get(image.h);
        for (int64_t b = 0; b < h; ++b) {
            // Here b counts from the bottom of the image while the reference counts from the top:
            // b = 0 is compared with reference row 6, at byte 6 * 39 = 234, and b = 6 with byte 0.
            const uint8_t* got = ORb_dspl_row_get(image.h, b, c);
            ASSERT_NE(got, nullptr) << b;
            const uint8_t* want = expected.data() + (h - 1 - b) * w * 3;
            for (int64_t x = 0; x < w; ++x) {
                uint8_t bgr[3];
                if (r.bits == 8) {
                    ASSERT_NE(palette, nullptr);
                    // An 8-bit row holds palette indices. Entries are four bytes apart with blue,
                    // green and red first, so index 5 reads bytes 20 to 22.
                    std::memcpy(bgr, palette + got[x] * 4, 3);
                } else {
                    std::memcpy(bgr, got + x * 3, 3);
                }
                // 16-bit samples reach 8 bits through the colour engine, which may round the other
                // way from ImageMagick's v / 257: one level apart at most.
                for (int k = 0; k < 3; ++k) {
                    ASSERT_LE(std::abs(bgr[k] - want[x * 3 + k]), r.depth == 16 ? 1 : 0)
                        << "row " << b << " x " << x << " channel " << k;
                }
            }
        }
        ORb_dspl_row_converter_free(c);
        KR_error_clear();
    }
}

// Rows outside the image and a missing buffer are refused, on the converted road and the plain one.
TEST(DsplSource, RowsOutsideTheImageAreRefused) {
    struct row {
        const char* what;
        int32_t colorspace;
        int64_t channels, depth;
    };
    for (const row& r : {row{"24-bit RGB", 1, 3, 8}, row{"8-bit grey", 2, 1, 8}, row{"48-bit RGB", 1, 3, 16}}) {
        SCOPED_TRACE(r.what);
        const int64_t w = 5, h = 3;
        page_test::image_ref image;
        // Two bytes per sample are supplied for both depths, which is exactly enough for the
        // 48-bit case (90 bytes) and more than the others use.
        image.h =
            page_test::page_from_samples(w, h, r.colorspace, r.channels,
                                         std::vector<uint8_t>(static_cast<size_t>(w * h * r.channels * 2), 7), r.depth);
        ASSERT_NE(image.h, nullptr);
        PXDsplRowConverter* c = nullptr;
        ORb_dspl_row_converter_create(image.h, &c, nullptr);
        std::vector<uint8_t> buffer(static_cast<size_t>(w * 8), 0xAB);
        // These are the row just below the range, the first one past it, and a value whose low 32
        // bits are zero: cut to 32 bits, it would pass for row 0.
        for (const int64_t y : {int64_t{-1}, h, int64_t{1} << 40}) {
            KR_error_clear();
            EXPECT_NE(ORb_dspl_row_read(image.h, y, buffer.data(), 2, c), 0) << y;
            EXPECT_EQ(ORb_dspl_row_get(image.h, y, c), nullptr) << y;
        }
        KR_error_clear();
        // Row 0 exists, so only the null buffer can be the cause of this refusal.
        EXPECT_NE(ORb_dspl_row_read(image.h, 0, nullptr, 2, c), 0);
        KR_error_clear();
        // The last row must still be readable, which shows that the refusals above come from the
        // row number and not from the image, buffer or converter.
        EXPECT_EQ(ORb_dspl_row_read(image.h, h - 1, buffer.data(), 2, c), 0);
        ORb_dspl_row_converter_free(c);
        KR_error_clear();
    }
}
