// The LUT stage on grey pages of 12 and 16 bits that ImageMagick wrote and the readers loaded: the
// display values of the shift against ImageMagick's -evaluate RightShift, the group's grey LUT,
// signed samples offset by half their range, the output depths and the key-colour mask.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_group.h"
#include "dspl_scaling.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "model/px_lut.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using dspl_stage_test::scratch;

namespace {

// 16-bit samples ImageMagick reads from a file, rows from the top.
std::vector<uint16_t> magick_grey16(const std::string& file, const std::string& operations = "") {
    const std::string out = scratch("grey16.raw");
    std::vector<uint16_t> v;
    if (!pxcore_testing::run("convert " + file + " " + operations + " -depth 16 -endian LSB gray:" + out)) return v;
    const std::vector<uint8_t> b = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    for (size_t i = 0; i + 1 < b.size(); i += 2) v.push_back(static_cast<uint16_t>(b[i] | (b[i + 1] << 8)));
    return v;
}

// The buffer's 8-bit indices (or levels), rows from the top.
std::vector<uint8_t> buffer_bytes(const PXDsplBuffer* b) {
    std::vector<uint8_t> out;
    const int64_t stride = dspl_row_stride_get(b->width, b->bits_per_pixel);
    for (int64_t y = b->rows - 1; y >= 0; --y)
        for (int64_t x = 0; x < b->width; ++x) {
            const uint8_t* row = b->pixels + y * stride;
            if (b->bits_per_pixel == 8)
                out.push_back(row[x]);
            else if (b->bits_per_pixel == 4)
                out.push_back(static_cast<uint8_t>((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4));
            else
                out.push_back(static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1));
        }
    return out;
}

class LUTStage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is needed";
    }
    void TearDown() override {
        if (!file_.empty()) std::remove(file_.c_str());
    }
    HIORRA load(const std::string& make, const std::string& name) {
        file_ = scratch(name);
        EXPECT_TRUE(pxcore_testing::run("convert rose: " + make + file_));
        KR_error_clear();
        // A case loads one image after another: the one before goes first.
        if (image_.h && iPX_image_is_valid(image_.h)) iPX_image_delete(image_.h);
        image_.h = nullptr;
        EXPECT_EQ(iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr), 0);
        return image_.h;
    }
    std::string file_;
    page_test::image_ref image_;
};

// Without a grey LUT the display value is the sample shifted right by (depth - 8 + s), s the page's
// display option 1 taken modulo 32: the samples ImageMagick decodes, shifted, and its own right
// shift, which rounds (one level at most above the display's truncation).
TEST_F(LUTStage, ShiftsAgreeWithImageMagick) {
    struct row {
        const char* what;
        const char* make;
        int64_t depth;
        int32_t s;
    };
    const row rows[] = {
        {"16 bits", "-depth 16 -colorspace gray PNG:", 16, 0},
        {"16 bits, shift 4", "-depth 16 -colorspace gray PNG:", 16, 4},
        {"16 bits, shift -28 (4 modulo 32)", "-depth 16 -colorspace gray PNG:", 16, -28},
        {"12 bits", "-colorspace gray -depth 12 TIF:", 12, 0},
        {"12 bits, shift 2", "-colorspace gray -depth 12 TIF:", 12, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, std::string("deep.") + (r.depth == 12 ? "tif" : "png"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(ORb_dspl_bits_get(image), r.depth);
        ASSERT_EQ(iPX_display_option_set(image, 1, &r.s), 0);
        std::vector<uint16_t> v = magick_grey16(file_);
        ASSERT_EQ(v.size(), size_t{70 * 46});
        // ImageMagick scales 12-bit samples to 16 bits: back to the stored values first.
        if (r.depth == 12)
            for (uint16_t& x : v) x = static_cast<uint16_t>((x * 4095 + 32767) / 65535);
        const std::vector<uint16_t> shifted = magick_grey16(
            file_, r.depth == 16 ? "-evaluate RightShift " + std::to_string(8 + (r.s & 31)) : std::string());
        for (const int64_t W : {70, 23}) {
            const int64_t H = W == 70 ? 46 : 15;
            dspl_stage_test::options o;
            o.width = W;
            o.height = H;
            o.dithering = 1;
            dspl_stage_test::run run;
            dspl_stage_test::stage_run(image, o, run);
            ASSERT_EQ(run.prepared, 0);
            ASSERT_NE(run.buffer, nullptr);
            EXPECT_EQ(run.state.stage_id, 503);
            EXPECT_EQ(run.buffer->bits_per_pixel, 8);
            const std::vector<uint8_t> seen = buffer_bytes(run.buffer);
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    // Point sampling from the bottom: destination row i takes source row i x 46 / H.
                    const int64_t sy = 45 - ((H - 1 - y) * 46 / H), sx = x * 70 / W;
                    const size_t at = static_cast<size_t>(sy * 70 + sx);
                    const int ours = seen[static_cast<size_t>(y * W + x)];
                    ASSERT_EQ(ours, (v[at] >> ((r.depth - 8 + r.s) & 31)) & 0xFF) << x << "," << y << " at " << W;
                    // ImageMagick's shift rounds where the display's truncates.
                    if (r.depth == 16 && W == 70) {
                        ASSERT_LE(shifted[at] - ours, 1) << x << "," << y;
                        ASSERT_GE(shifted[at] - ours, 0) << x << "," << y;
                    }
                }
        }
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

PXLUT* table_of(int64_t input_depth, int (*entry)(int)) {
    PXLUT* lut = nullptr;
    EXPECT_EQ(iPX_LUT_create(input_depth, 0, 8, 0, &lut), 0);
    for (int k = 0; k < (1 << input_depth); ++k) iPX_LUT_item_set(lut, k, entry(k));
    return lut;
}

// The group's 65,536-entry grey LUT gives the display values (shifted by option 1); a 256-entry
// table of the group is not used for deep samples, which take the shift.
TEST_F(LUTStage, GreyLUTGivesTheTablesValues) {
    HIORRA image = load("-depth 16 -colorspace gray PNG:", "deep.png");
    ASSERT_NE(image, nullptr);
    const std::vector<uint16_t> v = magick_grey16(file_);
    ASSERT_EQ(v.size(), size_t{70 * 46});
    struct row {
        const char* what;
        int64_t table_depth;
        int32_t s;
    };
    const row rows[] = {{"deep table", 16, 0}, {"deep table, halved", 16, 1}, {"256-entry table", 8, 0}};
    auto entry = [](int k) { return (k * 7 + 3) & 255; };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        PXLUT* lut = table_of(r.table_depth, entry);
        ASSERT_EQ(iPX_dspl_grayscale_LUT_update_from(image, 0, lut), 0);
        iPX_LUT_destroy(lut);
        ASSERT_EQ(iPX_display_option_set(image, 1, &r.s), 0);
        dspl_stage_test::options o;
        o.width = 70;
        o.height = 46;
        o.dithering = 1;
        dspl_stage_test::run run;
        dspl_stage_test::stage_run(image, o, run);
        ASSERT_NE(run.buffer, nullptr);
        const std::vector<uint8_t> seen = buffer_bytes(run.buffer);
        for (size_t i = 0; i < seen.size(); ++i) {
            const int expected = r.table_depth == 16 ? entry(v[i]) >> r.s : v[i] >> 8;
            ASSERT_EQ(seen[i], expected) << i;
        }
    }
}

// A signed page's samples are offset by half their range: the most negative sample shows black
// and indexes the table's first entry, zero the middle.
TEST_F(LUTStage, SignedSamplesAreOffset) {
    const std::vector<int16_t> samples{-32768, -1, 0, 32767, 256, -256};
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    page_test::image_ref page{page_test::page_from_samples(6, 1, PX_CS_GY, 1, bytes, 16)};
    ASSERT_NE(page.h, nullptr);
    page_dib(page.h)->IsSignedSet(1);
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "through the grey LUT" : "shifted");
        if (table) {
            PXLUT* lut = table_of(16, [](int k) { return 255 - (k >> 8); });
            ASSERT_EQ(iPX_dspl_grayscale_LUT_update_from(page.h, 0, lut), 0);
            iPX_LUT_destroy(lut);
        }
        dspl_stage_test::options o;
        o.width = 6;
        o.height = 1;
        o.dithering = 1;
        dspl_stage_test::run run;
        dspl_stage_test::stage_run(page.h, o, run);
        ASSERT_NE(run.buffer, nullptr);
        std::vector<uint8_t> expected{0, 127, 128, 255, 129, 127};
        if (table)
            for (uint8_t& e : expected) e = static_cast<uint8_t>(255 - e);
        EXPECT_EQ(buffer_bytes(run.buffer), expected);
    }
}

// 4-bit output holds u / 17 of the 16-grey palette, 1-bit output the dither threshold test, and
// the mask covers exactly the pixels whose display value is the key's.
TEST_F(LUTStage, OutputDepthsAndMask) {
    HIORRA image = load("-depth 16 -colorspace gray PNG:", "deep.png");
    ASSERT_NE(image, nullptr);
    const std::vector<uint16_t> v = magick_grey16(file_);
    ASSERT_EQ(v.size(), size_t{70 * 46});
    {
        // Dithering mode 4 keeps the image's depth: above 8 bits, 8-bit output with 256 greys.
        dspl_stage_test::options o;
        o.width = 70;
        o.height = 46;
        o.dithering = 4;
        dspl_stage_test::run run;
        dspl_stage_test::stage_run(image, o, run);
        ASSERT_NE(run.buffer, nullptr);
        EXPECT_EQ(run.buffer->bits_per_pixel, 8);
        EXPECT_EQ(run.state.palette_count, 256);
    }
    for (const uint32_t dithering : {2u, 3u}) {
        SCOPED_TRACE(dithering);
        dspl_stage_test::options o;
        o.width = 70;
        o.height = 46;
        o.dithering = dithering;
        dspl_stage_test::run run;
        dspl_stage_test::stage_run(image, o, run);
        ASSERT_NE(run.buffer, nullptr);
        EXPECT_EQ(run.state.palette_count, dithering == 2 ? 16 : 2);
        const std::vector<uint8_t> seen = buffer_bytes(run.buffer);
        for (int64_t y = 0; y < 46; ++y)
            for (int64_t x = 0; x < 70; ++x) {
                const int u = v[static_cast<size_t>(y * 70 + x)] >> 8;
                const int expected = dithering == 2 ? u / 17 : u >= dspl_dither_value(45 - y, x);
                ASSERT_EQ(seen[static_cast<size_t>(y * 70 + x)], expected) << x << "," << y;
            }
    }
    const int key_level = v[35 * 70 + 20] >> 8;
    dspl_stage_test::options o;
    o.width = 70;
    o.height = 46;
    o.dithering = 1;
    o.mask = true;
    o.key[0] = o.key[1] = o.key[2] = static_cast<uint8_t>(key_level);
    dspl_stage_test::run run;
    dspl_stage_test::stage_run(image, o, run);
    ASSERT_NE(run.mask, nullptr);
    const std::vector<uint8_t> covered = buffer_bytes(run.mask);
    int count = 0;
    for (size_t i = 0; i < covered.size(); ++i) {
        ASSERT_EQ(covered[i], (v[i] >> 8) == key_level ? 1 : 0) << i;
        count += covered[i];
    }
    EXPECT_GT(count, 0);
    // A key whose three bytes differ never matches.
    o.key[1] = static_cast<uint8_t>(key_level + 1);
    dspl_stage_test::run other;
    dspl_stage_test::stage_run(image, o, other);
    ASSERT_NE(other.mask, nullptr);
    for (const uint8_t bit : buffer_bytes(other.mask)) ASSERT_EQ(bit, 0);
}

// 8-bit samples ImageMagick reads from a file (rounded from its own), rows from the top.
std::vector<uint8_t> magick_grey8(const std::string& file, const std::string& operations = "") {
    const std::string out = scratch("grey8.raw");
    if (!pxcore_testing::run("convert " + file + " " + operations + " -depth 8 gray:" + out)) return {};
    std::vector<uint8_t> v = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    return v;
}

// Grey pages of 32 bits that ImageMagick wrote are drawn, not left black: the shift by
// (depth - 8) and the group's grey LUT indexed by the top 16 bits, against ImageMagick's own 8-bit
// reading of the file (which rounds where the display truncates: one level at most), at 1:1 and
// reduced, and enlarged with smoothing asked for (the deep samples are point sampled).
TEST_F(LUTStage, DeeperThan16BitsIsDrawn) {
    struct row {
        const char* what;
        const char* make;
        int64_t depth;
        bool inverting_lut;
        int64_t W, H;
        int32_t antialias;
    };
    const row rows[] = {
        {"32 bits", "-colorspace gray -depth 32 TIF:", 32, false, 70, 46, 0},
        {"32 bits reduced", "-colorspace gray -depth 32 TIF:", 32, false, 23, 15, 0},
        {"32 bits, inverting grey LUT", "-colorspace gray -depth 32 TIF:", 32, true, 70, 46, 0},
        {"32 bits, inverting grey LUT", "-colorspace gray -depth 32 TIF:", 32, true, 23, 15, 0},
        {"32 bits enlarged, smoothing asked", "-colorspace gray -depth 32 TIF:", 32, false, 140, 92, 0x1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, "deep.tif");
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(ORb_bit_depth_get(image), r.depth);
        if (r.inverting_lut) {
            PXLUT* lut = table_of(16, [](int k) { return 255 - (k >> 8); });
            ASSERT_EQ(iPX_dspl_grayscale_LUT_update_from(image, 0, lut), 0);
            iPX_LUT_destroy(lut);
        }
        const std::vector<uint8_t> theirs = magick_grey8(file_, r.inverting_lut ? "-negate" : "");
        ASSERT_EQ(theirs.size(), size_t{70 * 46});
        dspl_stage_test::options o;
        o.width = r.W;
        o.height = r.H;
        o.dithering = 1;
        o.antialias = r.antialias;
        dspl_stage_test::run run;
        dspl_stage_test::stage_run(image, o, run);
        ASSERT_EQ(run.prepared, 0);
        EXPECT_EQ(run.state.stage_id, 503);
        ASSERT_NE(run.buffer, nullptr);
        EXPECT_EQ(run.rendered, 0);
        ASSERT_EQ(run.buffer->bits_per_pixel, 8);
        const std::vector<uint8_t> seen = buffer_bytes(run.buffer);
        int worst = 0;
        for (int64_t y = 0; y < r.H; ++y)
            for (int64_t x = 0; x < r.W; ++x) {
                // Point sampling from the bottom: destination row i takes source row i x 46 / H.
                const int64_t sy = 45 - ((r.H - 1 - y) * 46 / r.H), sx = x * 70 / r.W;
                worst = std::max(worst, std::abs(int{seen[static_cast<size_t>(y * r.W + x)]} -
                                                 int{theirs[static_cast<size_t>(sy * 70 + sx)]}));
            }
        EXPECT_LE(worst, 1);
    }
}

// Smooth enlargement interpolates the raw samples before the shift: ImageMagick's bilinear
// interpolative resize of the 16-bit samples, shifted the same way, within a level.
TEST_F(LUTStage, SmoothEnlargementInterpolatesTheSamples) {
    HIORRA image = load("-depth 16 -colorspace gray PNG:", "deep.png");
    ASSERT_NE(image, nullptr);
    const std::vector<uint16_t> theirs = magick_grey16(file_, "-interpolate bilinear -interpolative-resize 140x92!");
    ASSERT_EQ(theirs.size(), size_t{140 * 92});
    dspl_stage_test::options o;
    o.width = 140;
    o.height = 92;
    o.dithering = 1;
    o.antialias = 0x1000;
    dspl_stage_test::run run;
    dspl_stage_test::stage_run(image, o, run);
    ASSERT_NE(run.buffer, nullptr);
    EXPECT_NE(run.state.flags & kDsplFlagInterpolate, 0u);
    const std::vector<uint8_t> seen = buffer_bytes(run.buffer);
    int worst = 0;
    for (size_t i = 0; i < seen.size(); ++i) worst = std::max(worst, std::abs(seen[i] - (theirs[i] >> 8)));
    EXPECT_LE(worst, 1);
}

}  // namespace
