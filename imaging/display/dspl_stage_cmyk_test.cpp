// The CMYK stage: a CMYK TIFF ImageMagick wrote, drawn as the draw driver does (the stage prepares,
// the page display paints) against ImageMagick's own conversion, and with the profiles on against
// lcms2's tificc through the same profiles; the stage's own rows by the additive formula; and the
// key-colour mask against the colours painted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/icc_manager.h"
#include "colour/icc_testing.h"
#include "dspl_exporter.h"
#include "dspl_source.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using dspl_stage_test::scratch;

namespace {

// The page display into the run's buffer, with the state the stage prepared: the draw's road.
std::vector<uint8_t> drawn(HIORRA image, dspl_stage_test::run& run, int64_t W, int64_t H) {
    const PXDsplRect destination{0, 0, W, H};
    EXPECT_EQ(PXPage_display_to_DIB(page_of(image), &run.group, &run.tile, &destination, &run.state, &run.scale,
                                    run.buffer, nullptr, nullptr, &run.group),
              0);
    return dspl_stage_test::buffer_rgb(run.buffer);
}

class CMYKStage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is needed";
        file_ = scratch("cmyk.tif");
        ASSERT_TRUE(pxcore_testing::run("convert rose: -colorspace CMYK -compress none " + file_));
    }
    void TearDown() override { std::remove(file_.c_str()); }
    HIORRA load() {
        KR_error_clear();
        image_ = {};
        EXPECT_EQ(iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr), 0);
        return image_.h;
    }
    std::string file_;
    page_test::image_ref image_;
};

// Without profiles the draw agrees with ImageMagick's conversion within 2 levels, at the same
// size and halved; with the profiles on (Ghostscript's sRGB and CMYK profiles as the defaults)
// with tificc's transform of the same file through them (exact, -c0: its default precalculated
// table is itself a few levels off; -n: the profiles given, not one the file carries). The stage's
// own true-colour rows go through the conversion engine and agree with tificc too.
TEST_F(CMYKStage, DrawsAgreeWithPeers) {
    for (const bool profiles : {false, true}) {
        SCOPED_TRACE(profiles ? "profiles on" : "profiles off");
        if (profiles && !pxcore_testing::tool_available("tificc")) GTEST_SKIP() << "liblcms2-utils is needed";
        icc_test::profiles_on on(profiles ? 1 : 0);
        HIORRA image = load();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(ORb_dspl_bits_get(image), 32);
        std::string reference = file_;
        if (profiles) {
            reference = scratch("tificc.tif");
            ASSERT_TRUE(pxcore_testing::run("tificc -c0 -n -i" + icc_test::kGs + "default_cmyk.icc -o" + icc_test::kGs +
                                            "srgb.icc " + file_ + " " + reference));
        }
        for (const int64_t W : {70, 35}) {
            const int64_t H = W == 70 ? 46 : 23;
            dspl_stage_test::options o;
            o.width = W;
            o.height = H;
            dspl_stage_test::run run;
            dspl_stage_test::stage_run(image, o, run);
            ASSERT_EQ(run.prepared, 0);
            ASSERT_NE(run.buffer, nullptr);
            EXPECT_EQ(run.state.depth, 24);  // dithering mode 4: the image's 32 bits are above 8
            // The stage's own rows: the additive formula, or the profiles' transform.
            const std::vector<uint8_t> rows = dspl_stage_test::buffer_rgb(run.buffer);
            const std::vector<uint8_t> ours = drawn(image, run, W, H);
            // The page display's nearest pixel: (X, Y) from the top takes (X x 70 / W, Y x 46 / H).
            const std::vector<uint8_t> decoded = dspl_stage_test::magick_rgb(reference);
            ASSERT_EQ(decoded.size(), size_t{70 * 46 * 3});
            std::vector<uint8_t> theirs;
            for (int64_t Y = 0; Y < H; ++Y)
                for (int64_t X = 0; X < W; ++X)
                    for (int c = 0; c < 3; ++c)
                        theirs.push_back(decoded[static_cast<size_t>(((Y * 46 / H) * 70 + X * 70 / W) * 3 + c)]);
            EXPECT_LE(dspl_stage_test::worst_difference(ours, theirs), 2) << W;
            if (profiles && W == 70) {
                EXPECT_LE(dspl_stage_test::worst_difference(rows, theirs), 2);
            }
        }
        if (profiles) std::remove(reference.c_str());
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// The stage's own rows: R = 255 - min(255, C + K), and likewise green with M and blue with Y; the
// fixed palettes for 8-bit output.
TEST_F(CMYKStage, StageRowsUseTheAdditiveFormula) {
    const std::vector<uint8_t> cmyk{0,   0, 0, 0, 0,  0,  0,  255, 200, 100, 0,   100,
                                    255, 0, 0, 0, 30, 60, 90, 20,  0,   0,   255, 1};
    const std::string raw = scratch("six.cmyk");
    pxcore_testing::write_file(raw, cmyk);
    ASSERT_TRUE(pxcore_testing::run("convert -size 6x1 -depth 8 cmyk:" + raw + " -compress none " + file_));
    std::remove(raw.c_str());
    HIORRA image = load();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(page_test::samples_of(image), cmyk);
    page_test::image_ref& page = image_;
    dspl_stage_test::options o;
    o.width = 6;
    o.height = 1;
    dspl_stage_test::run run;
    dspl_stage_test::stage_run(page.h, o, run);
    ASSERT_NE(run.buffer, nullptr);
    EXPECT_EQ(run.rendered, 0) << KR_error_check();
    EXPECT_EQ(run.buffer->bits_per_pixel, 24);
    const std::vector<uint8_t> expected{255, 255, 255, 0, 0, 0, 0, 55, 155, 0, 255, 255, 205, 175, 145, 254, 254, 0};
    EXPECT_EQ(dspl_stage_test::buffer_rgb(run.buffer), expected);
    // 8-bit output: the 256-colour fixed palette, dithered; black and white stay exact.
    o.dithering = 1;
    dspl_stage_test::run eight;
    dspl_stage_test::stage_run(page.h, o, eight);
    ASSERT_NE(eight.buffer, nullptr);
    EXPECT_EQ(eight.buffer->bits_per_pixel, 8);
    EXPECT_EQ(eight.state.palette_count, 256);
    const std::vector<uint8_t> seen = dspl_stage_test::buffer_rgb(eight.buffer);
    EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    // 4- and 1-bit output: the 16-colour and the black-and-white palettes; white and black exact.
    for (const uint32_t dithering : {2u, 3u}) {
        SCOPED_TRACE(dithering);
        o.dithering = dithering;
        dspl_stage_test::run low;
        dspl_stage_test::stage_run(page.h, o, low);
        ASSERT_NE(low.buffer, nullptr);
        EXPECT_EQ(low.buffer->bits_per_pixel, dithering == 2 ? 4 : 1);
        EXPECT_EQ(low.state.palette_count, dithering == 2 ? 16 : 2);
        const std::vector<uint8_t> rgb = dspl_stage_test::buffer_rgb(low.buffer);
        EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    }
}

// The mask covers exactly the pixels painted in the key colour, whatever the additive formula
// would give them.
TEST_F(CMYKStage, MaskCoversThePaintedKeyPixels) {
    HIORRA image = load();
    ASSERT_NE(image, nullptr);
    dspl_stage_test::options o;
    o.width = 70;
    o.height = 46;
    dspl_stage_test::run run;
    dspl_stage_test::stage_run(image, o, run);
    ASSERT_NE(run.buffer, nullptr);
    const std::vector<uint8_t> painted = drawn(image, run, 70, 46);
    ASSERT_EQ(painted.size(), size_t{70 * 46 * 3});
    const uint8_t* key_rgb = painted.data() + (20 * 70 + 30) * 3;
    o.mask = true;
    o.key[0] = key_rgb[2];
    o.key[1] = key_rgb[1];
    o.key[2] = key_rgb[0];
    dspl_stage_test::run masked;
    dspl_stage_test::stage_run(image, o, masked);
    ASSERT_NE(masked.mask, nullptr);
    const std::vector<uint8_t> mask = dspl_stage_test::buffer_rgb(masked.mask);
    int covered = 0;
    for (size_t p = 0; p < painted.size() / 3; ++p) {
        const bool key = std::memcmp(painted.data() + 3 * p, key_rgb, 3) == 0;
        ASSERT_EQ(mask[3 * p] == 255, key) << p;
        covered += key;
    }
    EXPECT_GT(covered, 0);
}

// Smooth enlargement interpolates the CMYK samples, then the formula: ImageMagick's bilinear
// interpolative resize of the same samples through the formula, within three levels (each of the
// two channels the formula adds may be a level off the peer's rounding, and the peer rounds too).
TEST_F(CMYKStage, SmoothEnlargementInterpolatesTheSamples) {
    HIORRA image = load();
    ASSERT_NE(image, nullptr);
    const std::string raw = scratch("smooth.cmyk");
    ASSERT_TRUE(pxcore_testing::run("convert " + file_ +
                                    " -interpolate bilinear -interpolative-resize 140x92! -depth 8 cmyk:" + raw));
    const std::vector<uint8_t> cmyk = pxcore_testing::read_file(raw);
    std::remove(raw.c_str());
    ASSERT_EQ(cmyk.size(), size_t{140 * 92 * 4});
    dspl_stage_test::options o;
    o.width = 140;
    o.height = 92;
    o.antialias = 0x1000;
    dspl_stage_test::run run;
    dspl_stage_test::stage_run(image, o, run);
    ASSERT_NE(run.buffer, nullptr);
    const std::vector<uint8_t> seen = dspl_stage_test::buffer_rgb(run.buffer);
    ASSERT_EQ(seen.size(), size_t{140 * 92 * 3});
    int worst = 0;
    for (size_t p = 0; p < 140 * 92; ++p)
        for (int c = 0; c < 3; ++c) {
            const int formula = 255 - std::min(255, cmyk[4 * p + c] + cmyk[4 * p + 3]);
            worst = std::max(worst, std::abs(seen[3 * p + c] - formula));
        }
    EXPECT_LE(worst, 3);
}

}  // namespace
