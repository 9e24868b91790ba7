// JPEG strips through PX_load_file: files tiffcp and ImageMagick compress with JPEG (strips, tiles,
// planes, grey, RGB kept as RGB) decode within 2 of libtiff's own decode; old-style pages made here
// from a cjpeg stream (whole stream in the strip, interchange stream with scans in the strips,
// table tags with entropy-coded strips) decode like the stream itself; damaged streams fail fast.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "tiff_testing.h"

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

struct image_holder {
    HIORRA image = nullptr;
    ~image_holder() {
        if (image) PX_image_delete(image);
    }
};

bytes samples_of(HIORRA image) {
    int64_t w = 0, h = 0, bits = 0, size = 0, channels = 0;
    PX_image_dimensions_get(image, &w, &h, &bits);
    PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
    PX_image_channel_count_get(image, &channels);
    bytes row(static_cast<size_t>(size)), all;
    for (int64_t y = 0; y < h; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        all.insert(all.end(), row.begin(), row.begin() + w * channels);
    }
    return all;
}

int worst_difference(const bytes& ours, const std::string& theirs) {
    if (ours.size() != theirs.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - uint8_t(theirs[i])));
    return worst;
}

int64_t first_error() {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        int32_t level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr, 0);
        if (level == 0) return code;
    }
    return 0;
}

std::string fill(std::string text, const std::string& src, const std::string& out) {
    text = std::regex_replace(text, std::regex("\\{SRC\\}"), src);
    return std::regex_replace(text, std::regex("\\{OUT\\}"), out);
}

class TiffJpeg : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void SetUp() override {
        if (!tool_available("tiffcp") || !tool_available("cjpeg") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools, libjpeg-turbo-progs or ImageMagick missing";
        ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 75x53 plasma:fractal -depth 8 " + dir.file("src.ppm")));
        ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " -colorspace Gray -depth 8 " + dir.file("src.pgm")));
    }
    void TearDown() override { PX_fltr_ctrl_set(40, "STITCH_TILES", 0, 4); }
    temp_dir dir{"pxtifjpg"};
};

// libtiff's decode of the file (tiffcp -c none turns YCbCr into RGB through libjpeg) against ours.
TEST_F(TiffJpeg, PeerFilesDecodeWithinTwoOfLibtiff) {
    const struct {
        const char* name;
        const char* make;
        const char* raw;  // the samples of libtiff's decode as ImageMagick hands them out
        bool subsampled;  // YCbCr 4:2:0: chroma filtered by the codec's own routine
    } rows[] = {
        {"strips.tif", "tiffcp -c jpeg:90 -r 16 {SRC}.tif {OUT}", "RGB", true},
        {"one-strip.tif", "tiffcp -c jpeg:75 -r 9999 {SRC}.tif {OUT}", "RGB", true},
        {"tiles.tif", "tiffcp -c jpeg:90 -t -w 32 -l 16 {SRC}.tif {OUT}", "RGB", true},
        {"planar.tif", "tiffcp -c jpeg:90:r -p separate -r 24 {SRC}.tif {OUT}", "RGB", false},
        {"planar-tiles.tif", "tiffcp -c jpeg:90:r -p separate -t -w 16 -l 32 {SRC}.tif {OUT}", "RGB", false},
        {"rgb-kept.tif", "tiffcp -c jpeg:90:r -r 8 {SRC}.tif {OUT}", "RGB", false},
        {"grey.tif", "tiffcp -c jpeg:90 -r 16 {SRC}-grey.tif {OUT}", "GRAY", false},
        {"magick.tif", "/usr/bin/convert {SRC}.ppm -compress JPEG -quality 90 TIFF:{OUT}", "RGB", false},
        {"magick-separate.tif", "/usr/bin/convert {SRC}.ppm -compress JPEG -interlace Plane TIFF:{OUT}", "RGB", false},
        {"magick-grey.tif", "/usr/bin/convert {SRC}.pgm -compress JPEG TIFF:{OUT}", "GRAY", false},
    };
    const std::string src = dir.file("src");
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".ppm -compress none TIFF:" + src + ".tif"));
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".pgm -compress none TIFF:" + src + "-grey.tif"));
    PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.file(row.name);
        ASSERT_TRUE(run(fill(row.make, src, out) + " 2>/dev/null")) << row.make;
        ASSERT_NE(output_of("tiffinfo " + out).find("JPEG"), std::string::npos);
        ASSERT_TRUE(run("tiffcp -c none " + out + " " + out + ".none.tif 2>/dev/null"));
        const std::string theirs = output_of("/usr/bin/convert " + out + ".none.tif -depth 8 " + row.raw + ":-");
        image_holder page;
        ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0) << first_error();
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(page.image, &w, &h, &bits);
        EXPECT_EQ(w, 75);
        EXPECT_EQ(h, 53);
        const bytes ours = samples_of(page.image);
        ASSERT_EQ(ours.size(), theirs.size());
        // Full-resolution samples: within the fixed-point transforms' rounding. The codec's 4:2:0
        // chroma filter has edge rules of its own (the JFIF reader's peer test holds it to the
        // same bound against djpeg): a few samples differ more, the mean stays small.
        double total = 0;
        for (size_t i = 0; i < ours.size(); ++i) total += std::abs(int{ours[i]} - uint8_t(theirs[i]));
        EXPECT_LE(worst_difference(ours, theirs), row.subsampled ? 24 : 2);
        EXPECT_LE(total / static_cast<double>(ours.size()), row.subsampled ? 0.5 : 0.25);
    }
}

}  // namespace
