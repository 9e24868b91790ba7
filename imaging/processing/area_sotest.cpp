// Area detection and statistics through the finished libpxcore.so against ImageMagick: masks of
// filled shapes equal ImageMagick's flood fill from the same seed with the matching fuzz, and the
// minimum, maximum and mean of a rectangle equal ImageMagick's of the cropped area.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using peer_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_detect_area_with_threshold) detect =
        lib.get<decltype(PX_IP_detect_area_with_threshold)>("PX_IP_detect_area_with_threshold");
    decltype(&PX_IP_area_info_get) info = lib.get<decltype(PX_IP_area_info_get)>("PX_IP_area_info_get");
    decltype(&PX_pixel_create) pixel = lib.get<decltype(PX_pixel_create)>("PX_pixel_create");
    decltype(&PX_pixel_value_get) value = lib.get<decltype(PX_pixel_value_get)>("PX_pixel_value_get");
    decltype(&PX_pixel_delete) pixel_delete = lib.get<decltype(PX_pixel_delete)>("PX_pixel_delete");
};

class AreaPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("compare")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
    }
    api px;
    pxcore_testing::temp_dir dir{"pxarea"};
};

TEST_F(AreaPeers, FloodFillMasksEqualImageMagicks) {
    // Shapes whose colours lie 10 or 40 levels from their neighbours, and two squares that meet
    // only at a corner, drawn with hard edges: blended edge colours would sit where the peer's
    // colour distance and the per-sample window disagree.
    const std::string shapes = dir.file("shapes.png");
    ASSERT_TRUE(
        run("convert -size 160x120 xc:'rgb(240,240,240)' +antialias -fill 'rgb(200,30,30)' -draw 'circle 50,50 50,15' "
            "-fill 'rgb(210,30,30)' -draw 'rectangle 70,40 120,70' -fill 'rgb(200,70,30)' "
            "-draw 'rectangle 30,80 90,110' -fill 'rgb(20,20,120)' -draw 'rectangle 120,5 139,24' "
            "-draw 'rectangle 140,25 155,40' -fill 'rgb(230,230,230)' -draw 'ellipse 100,95 20,12 0,360' PNG24:'" +
            shapes + "'"));
    struct {
        int64_t x, y;
        const char* colour;
        double tolerance;  // ours: a fraction of 255; the peer's fuzz in percent
    } cases[] = {
        {50, 50, "rgb(200,30,30)", 0},  {50, 50, "rgb(200,30,30)", 0.08}, {50, 50, "rgb(200,30,30)", 0.2},
        {125, 10, "rgb(20,20,120)", 0}, {5, 5, "rgb(240,240,240)", 0.06},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.tolerance);
        HIORRA image = nullptr;
        ASSERT_EQ(px.load(shapes.c_str(), &image), 0);
        PXIPAreaResult r{};
        ASSERT_EQ(px.detect(image, c.x, c.y, c.tolerance, nullptr, &r), 0) << what;
        px.destroy(image);
        const std::string mask = dir.file("mask.bmp"), ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.save(r.mask, mask.c_str(), 0), 0);
        px.destroy(r.mask);
        ASSERT_TRUE(run("convert -size 160x120 xc:black '" + mask + "' -geometry +" + std::to_string(r.left) + "+" +
                        std::to_string(r.top) + " -composite -type bilevel '" + ours + "'"));
        ASSERT_TRUE(run("convert '" + shapes + "' -fuzz " + std::to_string(c.tolerance * 100) +
                        "% -fill 'rgb(1,2,3)' -floodfill +" + std::to_string(c.x) + "+" + std::to_string(c.y) + " '" +
                        c.colour +
                        "' -fuzz 0 -fill black +opaque 'rgb(1,2,3)' -fill white -opaque 'rgb(1,2,3)' -type bilevel '" +
                        theirs + "'"));
        EXPECT_EQ(output_of("compare -metric AE '" + ours + "' '" + theirs + "' null:"), "0") << what;
    }
}

TEST_F(AreaPeers, ToleranceEndsEqualImageMagicksFuzz) {
    // A ramp of red over fixed green and blue: the peer's colour distance is the red difference
    // alone, over the root of 3 (its distance is the mean of the three squared differences), so
    // a tolerance of k / 255 and a fuzz between k and k + 1 levels (257 at its 16 bits) take the
    // same columns, k either side of the seed's, ends included.
    const std::string ppm = dir.file("ramp.ppm"), ramp = dir.file("ramp.png");
    {
        std::string text = "P3 256 3 255\n";
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 256; ++x) text += std::to_string(x) + " 100 50\n";
        FILE* f = std::fopen(ppm.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(run("convert '" + ppm + "' PNG24:'" + ramp + "'"));
    for (const auto& [seed, k] : {std::pair{128, 0}, {128, 1}, {128, 20}, {3, 7}, {250, 9}}) {
        HIORRA image = nullptr;
        ASSERT_EQ(px.load(ramp.c_str(), &image), 0);
        PXIPAreaResult r{};
        ASSERT_EQ(px.detect(image, seed, 1, k / 255.0, nullptr, &r), 0) << seed << " " << k;
        px.destroy(image);
        const std::string mask = dir.file("mask.bmp");
        ASSERT_EQ(px.save(r.mask, mask.c_str(), 0), 0);
        px.destroy(r.mask);
        const std::string bounds =
            output_of("convert '" + ramp + "' -fuzz " + std::to_string(257 * (k + 0.5) / std::sqrt(3.0)) +
                      " -fill 'rgb(0,255,0)' -floodfill +" + std::to_string(seed) + "+1 'rgb(" + std::to_string(seed) +
                      ",100,50)' -fuzz 0 -fill black +opaque 'rgb(0,255,0)' -bordercolor black -border 1 -trim -format "
                      "'%X %w' info:");
        const int64_t lo = std::max(seed - k, 0), hi = std::min(seed + k, 255);
        EXPECT_EQ(bounds, "+" + std::to_string(lo + 1) + " " + std::to_string(hi - lo + 1)) << seed << " " << k;
        EXPECT_EQ(r.left, lo) << seed << " " << k;
        EXPECT_EQ(r.top, 0) << seed << " " << k;
        EXPECT_EQ(output_of("identify -format '%w %h %[fx:mean]' '" + mask + "'"), std::to_string(hi - lo + 1) + " 3 1")
            << seed << " " << k;
    }
}

TEST_F(AreaPeers, StatisticsEqualImageMagicksOfTheCroppedArea) {
    const std::string photo = dir.file("photo.png");
    ASSERT_TRUE(run("convert rose: -resize 300% '" + photo + "'"));
    HIORRA image = nullptr;
    ASSERT_EQ(px.load(photo.c_str(), &image), 0);
    const YT_RECT rects[] = {{0, 0, 209, 137}, {31, 17, 130, 90}, {100, 60, 100, 60}};
    for (const YT_RECT& rect : rects) {
        const std::string crop = std::to_string(rect.right - rect.left + 1) + "x" +
                                 std::to_string(rect.bottom - rect.top + 1) + "+" + std::to_string(rect.left) + "+" +
                                 std::to_string(rect.top);
        const char* channels[] = {"r", "g", "b"};
        for (uint32_t statistic : {1u, 2u, 3u}) {
            PXPixel* result = px.pixel(3, 8);
            ASSERT_EQ(px.info(image, &rect, result, 7, statistic), 0);
            for (int c = 0; c < 3; ++c) {
                const char* fx = statistic == 1 ? "minima" : statistic == 2 ? "maxima" : "mean";
                const double theirs =
                    std::stod(output_of("convert '" + photo + "' -crop " + crop + " +repage -format '%[fx:" + fx + "." +
                                        channels[c] + "*255]' info:"));
                // The mean is truncated.
                const double expected = statistic == 3 ? std::floor(theirs + 1e-6) : std::round(theirs);
                EXPECT_EQ(static_cast<double>(px.value(result, c)), expected)
                    << crop << " statistic " << statistic << " channel " << c;
            }
            px.pixel_delete(result);
        }
    }
    px.destroy(image);
}

}  // namespace
