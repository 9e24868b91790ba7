// The vector-instruction stages against the scalar reference: every colour triple, transform
// blocks from plain to hostile, and whole files decoded with the instance's switch on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "jpeg_files_testing.h"
#include "jpeg_targets_testing.h"
#include "jpeg_testing.h"
#include "runtime/settings.h"

namespace {

using namespace jpeg_test;

TEST(JpegVector, ColourConversionMatchesScalarForEveryTriple) {
    for_each_target([] {
        std::vector<int8_t> y(65536), cb(65536), cr(65536);
        std::vector<uint8_t> scalar(3 * 65536 + 8), vector(3 * 65536 + 8);
        for (int yy = 0; yy < 256; ++yy) {
            if (!swept(yy)) continue;
            for (int i = 0; i < 65536; ++i) {
                y[i] = static_cast<int8_t>(yy - 128);
                cb[i] = static_cast<int8_t>(i & 0xFF);
                cr[i] = static_cast<int8_t>(i >> 8);
            }
            JPG_YCbCr_to_RGB_row(JPG_clamp_table(), 65536, y.data(), cb.data(), cr.data(), scalar.data());
            // An odd count leaves a tail for the scalar code.
            JPG_YCbCr_to_RGB_row_vector(65533, y.data(), cb.data(), cr.data(), vector.data());
            JPG_YCbCr_to_RGB_row_vector(3, y.data() + 65533, cb.data() + 65533, cr.data() + 65533,
                                        vector.data() + 3 * 65533);
            ASSERT_EQ(std::memcmp(scalar.data(), vector.data(), 3 * 65536), 0) << "Y " << yy - 128;
        }
    });
}

TEST(JpegVector, InverseTransformMatchesScalar) {
    for_each_target([] {
        std::mt19937 rng(5);
        // Magnitudes from a typical block's to the clamp on hostile data (the scalar fallback).
        for (int32_t limit : {64, 4096, 300000, (1 << 20) - 1, 1 << 20, 1 << 21, JPEG_COEF_LIMIT}) {
            std::uniform_int_distribution<int32_t> coef(-limit, limit);
            for (int n = 0; n < 4000; ++n) {
                int32_t a[64], b[64];
                const int kept = 1 + n % 64;  // from DC only to every coefficient
                for (int i = 0; i < 64; ++i) a[i] = i < kept ? coef(rng) : 0;
                if (n % 7 == 0) a[63] = limit;  // one extreme term (in the last row and column)
                std::memcpy(b, a, sizeof(a));
                int8_t out_s[8 * 9], out_v[8 * 9];
                std::memset(out_s, 0x55, sizeof(out_s));
                std::memset(out_v, 0x55, sizeof(out_v));
                DCT_inverse_8x8(a, out_s, 9);
                DCT_inverse_8x8_vector(b, out_v, 9);
                ASSERT_EQ(std::memcmp(out_s, out_v, sizeof(out_s)), 0) << "limit " << limit << " block " << n;
                // The sequential scan decodes the next block into it without clearing it.
                const int32_t zeros[64] = {};
                ASSERT_EQ(std::memcmp(b, zeros, sizeof(b)), 0) << "limit " << limit << " block " << n;
            }
        }
    });
}

struct switch_case {
    const char* name;
    const char* encoder;
};

const switch_case kFiles[] = {
    {"baseline_420", "-quality 85"},
    {"sample_444", "-sample 1x1 -quality 97"},
    {"sample_422", "-sample 2x1"},
    {"sample_440", "-sample 1x2"},
    {"grayscale", "-grayscale"},
    {"progressive_420", "-progressive -quality 60"},
    {"quality_100", "-quality 100 -sample 1x1"},
    {"restart", "-restart 2B"},
};

// The scalar decodes build their rows in the row stage's scratch row, the vector ones in the
// image's own rows.
JpegTestImage decode(const std::vector<uint8_t>& data, int32_t usage, uint32_t scale, bool replicate) {
    ORr_MMX_usage_set(usage);
    int32_t now = -1;
    EXPECT_EQ(ORr_MMX_usage_get(&now), 0);
    EXPECT_EQ(now, usage);
    JpegTestOptions options;
    options.scale_denom = scale;
    options.replicate_chroma = replicate;
    options.rows_in_place = usage != 0;
    JpegTestImage image;
    EXPECT_EQ(JPEG_test_decode(data.data(), data.size(), options, &image), 0);
    ORr_MMX_usage_set(1);
    return image;
}

TEST(JpegVector, FilesDecodeIdenticallyWithTheSwitchOnAndOff) {
    if (!tools_present()) GTEST_SKIP() << "cjpeg or convert missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    // Odd widths leave a tail after the last whole vector (the row stages' last vector overlaps
    // the one before it; 71 and 130 leave tails of one sample to a vector less one at the lane
    // counts compiled in) and partial MCUs on both edges; rows of one to three pixels have no
    // inside for the chroma filters.
    for (const char* size : {"203x157", "1029x67", "71x33", "130x17", "7x9", "2x5", "1x3", "3x2"}) {
        ASSERT_TRUE(run(std::string("convert -seed 3 -size ") + size + " plasma:fractal -depth 8 " + src));
        for (const switch_case& c : kFiles) {
            SCOPED_TRACE(std::string(c.name) + " " + size);
            const std::string jpg = dir.file("t.jpg");
            ASSERT_TRUE(run(std::string("cjpeg ") + c.encoder + " -outfile " + jpg + " " + src));
            const std::vector<uint8_t> data = read_file(jpg);
            // At half scale the subsampled layouts take the 2:1 filter on every row.
            for (const auto& [scale, replicate] : {std::pair{1u, false}, std::pair{1u, true}, std::pair{2u, false}}) {
                SCOPED_TRACE("scale 1/" + std::to_string(scale) + (replicate ? " replicated" : ""));
                const JpegTestImage scalar = decode(data, 0, scale, replicate);
                ASSERT_FALSE(scalar.pixels.empty());
                for_each_target([&, &scale = scale, &replicate = replicate] {
                    const JpegTestImage vector = decode(data, 1, scale, replicate);
                    EXPECT_EQ(scalar.width, vector.width);
                    EXPECT_TRUE(scalar.pixels == vector.pixels);
                });
            }
        }
    }
}

}  // namespace
