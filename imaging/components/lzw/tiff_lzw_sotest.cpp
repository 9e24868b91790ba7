// LZW TIFF pages through the finished libpxcore.so: the TIFF reader hands every strip to the LZW
// component, which must give the pixels ImageMagick reads (chunky, planar, predictor, 16-bit,
// bilevel, YCbCr with and without subsampling).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzw_testing.h"
#include "runtime/shared_library_testing.h"

// The sanitizer options of this program are in gif_sotest.cpp.

namespace {

using namespace lzw_test;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

// A YCbCr strip subsampled 2 x 2 (blocks of four luma samples, then Cb and Cr); tiffcp copies no
// subsampled image, so the test codes it itself, with literal codes.
std::vector<uint8_t> ycbcr_blocks(int w, int h) {
    std::vector<uint8_t> out;
    for (int by = 0; by < (h + 1) / 2; ++by) {
        for (int bx = 0; bx < (w + 1) / 2; ++bx) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(30 + 5 * (bx + by) + 40 * i));
            out.push_back(static_cast<uint8_t>(90 + 9 * bx));
            out.push_back(static_cast<uint8_t>(170 - 7 * by));
        }
    }
    return out;
}

TEST(TiffLzwLoad, PagesHaveThePeersPixels) {
    if (!tool("/usr/bin/tiffcp") || !tool("/usr/bin/convert")) GTEST_SKIP() << "tiffcp or convert missing";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_DIB_raster_get);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_error_get);
    ASSERT_EQ(PX_comm_comp_attach("LZW"), 0);
    temp_dir dir;
    const std::string src = dir.file("src.png");
    ASSERT_TRUE(run("convert -seed 5 -size 45x31 plasma:fractal -depth 8 " + src));
    // Large enough for strips of many thousand codes, with grain that keeps strings short.
    const std::string big = dir.file("big.png");
    ASSERT_TRUE(run("convert -seed 6 -size 701x257 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 " + big));
    write_file(dir.file("ycc22.tif"),
               tiff_one_strip(45, 31, {8, 8, 8}, 6, literal_stream(ycbcr_blocks(45, 31), false), 1, 5, {2, 2}));
    struct file_case {
        const char* what;
        const char* make;  // SRC, TIF and DIR/ are replaced
        const char* peer;  // ImageMagick raw output of the LZW file (through tiff2rgba for YCbCr)
        int bytes_per_pixel;
        int tolerance;
    };
    const file_case cases[] = {
        {"rgb", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -r 5 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"rgb predictor", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"rgb planar", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -p separate -r 8 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"rgb planar predictor", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        // Fill order 2: the code stream is stored with the bits of each byte reversed.
        {"rgb lsb-to-msb", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -f lsb2msb -r 7 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"rgb planar lsb-to-msb",
         "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate -f lsb2msb TIF-in.tif TIF", "-depth 8 rgb:", 3,
         0},
        {"grey 16 predictor big-endian",
         "convert SRC -colorspace gray -depth 16 TIF-in.tif && tiffcp -B -c lzw:2 TIF-in.tif TIF",
         "-depth 16 -endian LSB gray:", 2, 0},
        {"large rgb", "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw -r 40 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"large rgb predictor", "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw:2 -r 16 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"large rgb 16 predictor", "convert BIG -depth 16 TIF-in.tif && tiffcp -c lzw:2 -r 16 TIF-in.tif TIF",
         "-depth 16 -endian LSB rgb:", 6, 0},
        {"large rgb planar predictor lsb-to-msb",
         "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate -f lsb2msb -r 32 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"large grey predictor", "convert BIG -colorspace gray -depth 8 TIF-in.tif && tiffcp -c lzw:2 TIF-in.tif TIF",
         "-depth 8 gray:", 1, 0},
        {"large grey 16 big-endian",
         "convert BIG -colorspace gray -depth 16 TIF-in.tif && tiffcp -B -c lzw -r 24 TIF-in.tif TIF",
         "-depth 16 -endian LSB gray:", 2, 0},
        {"ycbcr", "convert SRC -colorspace YCbCr -compress lzw TIF", "RGBA -depth 8 rgb:", 3, 2},
        {"ycbcr subsampled 2 x 2", "cp DIR/ycc22.tif TIF", "RGBA -depth 8 rgb:", 3, 2},
    };
    int n = 0;
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tif = dir.file("f" + std::to_string(n++) + ".tif");
        std::string make = c.make;
        for (size_t at; (at = make.find("SRC")) != std::string::npos;) make.replace(at, 3, src);
        for (size_t at; (at = make.find("BIG")) != std::string::npos;) make.replace(at, 3, big);
        for (size_t at; (at = make.find("TIF")) != std::string::npos;) make.replace(at, 3, tif);
        for (size_t at; (at = make.find("DIR/")) != std::string::npos;) make.replace(at, 4, dir.path + "/");
        ASSERT_TRUE(run(make)) << make;
        // ImageMagick reads subsampled YCbCr without its blocks: libtiff's RGBA road is the peer then.
        std::string peer = c.peer, source = tif;
        if (peer.rfind("RGBA ", 0) == 0) {
            peer = peer.substr(5);
            source = tif + "-rgba.tif";
            ASSERT_TRUE(run("tiff2rgba -c none " + tif + " " + source));
        }
        const auto theirs = output_of("convert " + source + " " + peer + "- 2>/dev/null");
        HIORRA image = nullptr;
        int64_t code = 0;
        const int32_t status = PX_load_file(tif.c_str(), &image);
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        ASSERT_EQ(status, 0) << code;
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        ASSERT_EQ(static_cast<size_t>(w * h * c.bytes_per_pixel), theirs.size());
        int worst = 0;
        for (int64_t y = 0; y < h; ++y) {
            void* row = nullptr;
            ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
            const auto* p = static_cast<const uint8_t*>(row);
            for (int64_t i = 0; i < w * c.bytes_per_pixel; ++i) {
                worst = std::max(worst, std::abs(p[i] - theirs[static_cast<size_t>(y * w * c.bytes_per_pixel + i)]));
            }
        }
        EXPECT_LE(worst, c.tolerance);
        PX_image_delete(image);
    }
    // 4-bit grey with alpha, white as zero: the same bits as a black-is-zero file ImageMagick reads,
    // the grey samples read inverted, the alpha ones as they are.
    {
        const std::string black = dir.file("g4-black.tif"), white = dir.file("g4-white.tif");
        ASSERT_TRUE(run("convert " + src + " -colorspace Gray \\( -size 45x31 gradient:black-white \\) -alpha off " +
                        "-compose CopyOpacity -composite -depth 4 -compress none " + black +
                        "-in.tif && tiffcp -c lzw " + black + "-in.tif " + black + " && cp " + black + " " + white +
                        " && tiffset -s 262 0 " + white));
        const auto theirs = output_of("convert " + black + " -depth 8 graya:- 2>/dev/null");
        ASSERT_EQ(theirs.size(), 45u * 31 * 2);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(white.c_str(), &image), 0);
        // The page keeps the 4-bit levels, one byte a sample.
        int worst = 0;
        for (int y = 0; y < 31; ++y) {
            void* row = nullptr;
            ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
            const auto* p = static_cast<const uint8_t*>(row);
            for (int x = 0; x < 45; ++x) {
                const size_t at = static_cast<size_t>(y * 45 + x) * 2;
                worst = std::max({worst, std::abs(p[2 * x] - (15 - uint8_t(theirs[at]) / 17)),
                                  std::abs(p[2 * x + 1] - uint8_t(theirs[at + 1]) / 17)});
            }
        }
        EXPECT_EQ(worst, 0);
        PX_image_delete(image);
    }
    // Bilevel, white as zero: the page keeps run lists; its pixels come one byte each.
    const std::string bl = dir.file("bl.tif");
    ASSERT_TRUE(
        run("convert -size 37x19 pattern:checkerboard -threshold 50% -type bilevel -depth 1 "
            "-define quantum:polarity=min-is-white " +
            bl + "-in.tif && tiffcp -c lzw -r 4 " + bl + "-in.tif " + bl));
    const auto grey = output_of("convert " + bl + " -depth 8 gray:- 2>/dev/null");
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(bl.c_str(), &image), 0);
    std::vector<uint8_t> row(37 + 64);
    int wrong = 0;
    for (int y = 0; y < 19; ++y) {
        ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), 2), 0);
        for (int x = 0; x < 37; ++x) wrong += (row[x] != 0) != (grey[static_cast<size_t>(y * 37 + x)] > 127);
    }
    EXPECT_EQ(wrong, 0);
    PX_image_delete(image);
}

}  // namespace
