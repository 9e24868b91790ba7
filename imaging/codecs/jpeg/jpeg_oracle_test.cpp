// Decoded pixels against the peer decoder (djpeg) on files made by cjpeg and ImageMagick, at full
// size and at every scale, for the sampling layouts, progressive files and restart intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jpeg_files_testing.h"
#include "jpeg_testing.h"
#include "runtime/settings.h"

namespace {

using namespace jpeg_test;

struct oracle_case {
    const char* name;
    const char* encoder;  // "cjpeg" options, or "im:" and ImageMagick options
};

const oracle_case kCases[] = {
    {"baseline_420", "-quality 85"},
    {"sample_1x1", "-sample 1x1 -quality 90"},
    {"sample_2x1", "-sample 2x1"},
    {"sample_2x2", "-sample 2x2 -quality 50"},
    {"sample_4x1", "-sample 4x1"},
    {"sample_1x2", "-sample 1x2"},
    {"grayscale", "-grayscale"},
    {"progressive_420", "-progressive"},
    {"progressive_444", "-progressive -sample 1x1"},
    {"progressive_422", "-progressive -sample 2x1 -quality 95"},
    {"progressive_gray", "-progressive -grayscale"},
    // Chroma sampled at more than one block a component: its own scans have their own block grid.
    {"progressive_4x1_2x1", "-progressive -sample 4x1,2x1,2x1"},
    {"progressive_1x4_1x2", "-progressive -sample 1x4,1x2,1x2"},
    {"sample_4x1_2x1", "-sample 4x1,2x1,2x1"},
    {"restart_rows", "-restart 1"},
    {"restart_mcus", "-restart 3B -sample 1x1"},
    {"restart_progressive", "-progressive -restart 2B"},
    {"optimized", "-optimize -quality 100"},
    {"im_default", "im:-quality 88"},
    {"im_422", "im:-sampling-factor 2x1 -quality 75"},
    {"im_progressive", "im:-interlace JPEG -quality 80"},
    {"im_gray", "im:-colorspace Gray -quality 70"},
};

class JpegOracle : public ::testing::TestWithParam<oracle_case> {};

// Largest difference of one decode against djpeg; writes both images when JPEG_ORACLE_DUMP names
// a folder.
int compare(const temp_dir& dir, const std::string& jpg, const std::vector<uint8_t>& data, const char* name,
            uint32_t scale, bool replicate) {
    const std::string tag = std::string(replicate ? "nosmooth" : "fancy") + std::to_string(scale);
    const std::string ref = dir.file("ref_" + tag + ".pnm");
    const std::string opts = std::string(replicate ? "-nosmooth " : "") + "-scale 1/" + std::to_string(scale);
    EXPECT_TRUE(run("djpeg -pnm " + opts + " -outfile " + ref + " " + jpg));
    pnm expected;
    if (!read_pnm(ref, &expected)) {
        ADD_FAILURE() << "djpeg output unreadable";
        return 999;
    }
    JpegTestOptions options;
    options.scale_denom = scale;
    options.replicate_chroma = replicate;
    JpegTestImage image;
    EXPECT_EQ(JPEG_test_decode(data.data(), data.size(), options, &image), 0);
    if (image.width != expected.width || image.height != expected.height || image.channels != expected.channels ||
        image.pixels.size() != expected.pixels.size()) {
        ADD_FAILURE() << "size " << image.width << "x" << image.height << "x" << image.channels << " expected "
                      << expected.width << "x" << expected.height << "x" << expected.channels;
        return 999;
    }
    int largest = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        largest = std::max(largest, std::abs(int{image.pixels[i]} - int{expected.pixels[i]}));
    if (const char* dump = std::getenv("JPEG_ORACLE_DUMP")) {
        const std::string base = std::string(dump) + "/" + name + "_" + tag;
        run("cp " + ref + " " + base + "_ref.pnm");
        if (FILE* out = std::fopen((base + "_ours.pnm").c_str(), "wb")) {
            std::fprintf(out, "P%d\n%d %d\n255\n", image.channels == 1 ? 5 : 6, image.width, image.height);
            std::fwrite(image.pixels.data(), 1, image.pixels.size(), out);
            std::fclose(out);
        }
    }
    return largest;
}

// The decoder itself (coefficients, transforms, scaling geometry) against djpeg with chroma
// replicated on both sides: grey within 2, colour within 3 (a chroma unit off becomes 1.8 units of
// blue). With the layouts' own chroma filters, at every scale, within one level too, but for
// chroma sampled 1 x 2 under a luminance of 1 x 4, whose filters differ from djpeg's: that
// comparison only guards against gross faults.
TEST_P(JpegOracle, MatchesDjpegAtEveryScale) {
    if (!tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    const oracle_case& c = GetParam();
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    const std::string jpg = dir.file("t.jpg");
    // Odd sizes leave partial MCUs on both edges; the plasma image has both smooth and busy areas.
    ASSERT_TRUE(run("convert -seed 11 -size 203x157 plasma:fractal -depth 8 " + src));
    const std::string enc = c.encoder;
    if (enc.rfind("im:", 0) == 0) {
        ASSERT_TRUE(run("convert " + src + " " + enc.substr(3) + " " + jpg));
    } else {
        ASSERT_TRUE(run("cjpeg " + enc + " -outfile " + jpg + " " + src));
    }
    const std::vector<uint8_t> data = read_file(jpg);
    ASSERT_FALSE(data.empty());
    const bool grey = enc.find("grayscale") != std::string::npos || enc.find("Gray") != std::string::npos;
    for (uint32_t scale : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE("scale 1/" + std::to_string(scale));
        const int decoder = compare(dir, jpg, data, c.name, scale, true);
        const int filtered = compare(dir, jpg, data, c.name, scale, false);
        EXPECT_LE(decoder, grey ? 2 : 3);
        EXPECT_LE(filtered, std::string(c.name) == "progressive_1x4_1x2" ? 24 : 1);
        std::printf("[ oracle ] %-20s 1/%u largest difference: replicated chroma %d, layout filters %d\n", c.name,
                    scale, decoder, filtered);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<oracle_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// Frames stored without a colour transform (cjpeg -rgb: components 'R', 'G', 'B' and an Adobe
// segment), the second and third components subsampled: the stored samples come out as djpeg's,
// interpolated as it interpolates them (djpeg -nosmooth would be some tens of steps away at the
// colour edges). Only the transform differs: within 2, as grey frames.
TEST(JpegUntransformed, SubsampledComponentsAreInterpolatedAsDjpegDoes) {
    if (!tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    // Odd sizes: a last column and row of their own; hard edges in the checkerboard's colours.
    ASSERT_TRUE(
        run("convert -seed 5 -size 203x157 plasma:fractal \\( -size 203x157 pattern:checkerboard -negate \\) "
            "-compose difference -composite -depth 8 " +
            src));
    // 4x1: a layout both repeat the samples of; the progressive file's rows come from its output
    // pass.
    for (const char* options :
         {"-sample 2x1", "-sample 2x2", "-sample 1x2", "-sample 4x1", "-progressive -sample 2x2"}) {
        SCOPED_TRACE(options);
        const std::string jpg = dir.file("rgb.jpg");
        const std::string ref = dir.file("rgb.pnm");
        ASSERT_TRUE(run(std::string("cjpeg -rgb ") + options + " -outfile " + jpg + " " + src));
        ASSERT_TRUE(run("djpeg -pnm -outfile " + ref + " " + jpg));
        pnm expected;
        ASSERT_TRUE(read_pnm(ref, &expected));
        const std::vector<uint8_t> data = read_file(jpg);
        for (bool vector_paths : {true, false}) {
            SCOPED_TRACE(vector_paths ? "vector paths" : "scalar paths");
            JpegTestOptions options;
            options.untransformed = true;
            JpegTestImage image;
            ORr_MMX_usage_set(vector_paths ? 1 : 0);
            const int32_t decoded = JPEG_test_decode(data.data(), data.size(), options, &image);
            ORr_MMX_usage_set(1);
            ASSERT_EQ(decoded, 0);
            ASSERT_EQ(image.channels, 3);
            ASSERT_EQ(image.pixels.size(), expected.pixels.size());
            int largest = 0;
            for (size_t i = 0; i < image.pixels.size(); ++i)
                largest = std::max(largest, std::abs(int{image.pixels[i]} - int{expected.pixels[i]}));
            EXPECT_LE(largest, 2);
        }
    }
}

// The default decode against djpeg's default one (its accurate integer transform, triangle
// chroma filters and colour rounding): within one level for every common layout, at sizes that
// leave every edge case of the filters (one and two chroma samples a row, odd last columns and
// rows, partial MCUs), with the vector paths on and off.
TEST(JpegDefaultDecode, MatchesDjpegWithinOneLevel) {
    if (!tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    struct recipe {
        const char* layout;
        const char* encoder;  // cjpeg options, or "im:" and ImageMagick options
    };
    const recipe recipes[] = {
        {"4:2:0", "-quality 85"},
        {"4:2:0 q98", "-quality 98"},
        {"4:2:2", "-sample 2x1 -quality 90"},
        {"4:4:4", "-sample 1x1 -quality 75"},
        {"4:4:0", "-sample 1x2"},
        {"grey", "-grayscale"},
        {"4:2:0 progressive", "-progressive -quality 80"},
        {"4:2:2 progressive", "-progressive -sample 2x1"},
        {"4:2:0 restart", "-restart 2B"},
        {"4:2:0 ImageMagick", "im:-quality 88"},
        {"4:2:2 ImageMagick", "im:-sampling-factor 2x1 -quality 75"},
    };
    const char* sizes[] = {"1x1", "2x2", "3x5", "4x3", "5x9", "17x9", "203x157", "640x96"};
    temp_dir dir;
    for (const char* size : sizes) {
        const std::string src = dir.file("src.ppm");
        ASSERT_TRUE(run(std::string("convert -seed 3 -size ") + size + " plasma:fractal -depth 8 " + src));
        for (const recipe& r : recipes) {
            SCOPED_TRACE(std::string(r.layout) + " " + size);
            const std::string jpg = dir.file("t.jpg");
            const std::string ref = dir.file("ref.pnm");
            const std::string enc = r.encoder;
            if (enc.rfind("im:", 0) == 0)
                ASSERT_TRUE(run("convert " + src + " " + enc.substr(3) + " " + jpg));
            else
                ASSERT_TRUE(run("cjpeg " + enc + " -outfile " + jpg + " " + src));
            ASSERT_TRUE(run("djpeg -pnm -outfile " + ref + " " + jpg));
            pnm expected;
            ASSERT_TRUE(read_pnm(ref, &expected));
            const std::vector<uint8_t> data = read_file(jpg);
            for (bool vector_paths : {true, false}) {
                SCOPED_TRACE(vector_paths ? "vector paths" : "scalar paths");
                JpegTestImage image;
                ORr_MMX_usage_set(vector_paths ? 1 : 0);
                const int32_t decoded = JPEG_test_decode(data.data(), data.size(), JpegTestOptions{}, &image);
                ORr_MMX_usage_set(1);
                ASSERT_EQ(decoded, 0);
                ASSERT_EQ(image.pixels.size(), expected.pixels.size());
                int largest = 0;
                for (size_t i = 0; i < image.pixels.size(); ++i)
                    largest = std::max(largest, std::abs(int{image.pixels[i]} - int{expected.pixels[i]}));
                EXPECT_LE(largest, 1);
                std::printf("[ default ] %-18s %-8s %s largest difference %d\n", r.layout, size,
                            vector_paths ? "vector" : "scalar", largest);
            }
        }
    }
}
