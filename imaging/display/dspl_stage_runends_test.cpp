// The run-ends stage on Group 4 pages ImageMagick wrote and the TIFF reader loaded: point sampling
// against `-sample`, scale-to-grey against netpbm's pamscale, preserve-black and preserve-white on
// one-pixel lines, smooth enlargement against `-interpolative-resize`, masks, and zooms to and
// from the extremes.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_palettes.h"
#include "dspl_scaling.h"
#include "dspl_stage_testing.h"
#include "dspl_stages.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using dspl_stage_test::magick_rgb;
using dspl_stage_test::sampled;
using dspl_stage_test::scratch;

namespace {

// A Group 4 page made by ImageMagick from `source` (its options), loaded through the reader.
class page {
public:
    page(const std::string& name, const std::string& source) : file_(scratch(name + ".tif")) {
        ok_ = pxcore_testing::run("convert " + source + " -monochrome -compress Group4 " + file_) &&
              iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr) == 0 && image_.h;
    }
    ~page() { std::remove(file_.c_str()); }
    bool ok() const { return ok_; }
    // Loads the file again (after a test rewrote it).
    bool reload() {
        if (image_.h) iPX_image_delete(image_.h);
        image_.h = nullptr;
        return iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr) == 0 && image_.h;
    }
    HIORRA image() const { return image_.h; }
    const std::string& file() const { return file_; }
    int64_t width() const { return ORb_width_get(image_.h); }
    int64_t height() const { return ORb_height_get(image_.h); }

private:
    std::string file_;
    page_test::image_ref image_;
    bool ok_ = false;
};

// A scan-like A4 page at 300 dpi: blobs of ink, a frame and rules one pixel wide.
const char* kScan =
    "-size 620x877 xc: -seed 4 +noise Random -colorspace gray -blur 0x3 -threshold 52% -scale 400% "
    "-crop 2480x3508+0+0 -fill black -draw \"rectangle 100,100 2380,103\" -draw \"line 1240,0 1240,3507\"";

}  // namespace

TEST(DsplStageRunEnds, PointSamplingEqualsImageMagicksSample) {
    page p("rose", "rose:");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(ORb_image_compression_type_get(p.image()), 500);
    ASSERT_EQ(ORb_dspl_bits_get(p.image()), 1);
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{35, 23}, {140, 92}, {245, 161}, {23, 15}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Keep 1 bit; through the 16-colour, 8-bit and cube palettes (black and white stay exact).
        for (const uint32_t dithering : {4u, 0x102u, 0x101u, 0x301u}) {
            dspl_stage_test::options o;
            o.width = w;
            o.height = h;
            o.dithering = dithering;
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(p.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            EXPECT_EQ(r.state.depth, dithering == 4 ? 1 : dithering == 0x102u ? 4 : 8);
            const std::string bmp = scratch("rle.bmp");
            ASSERT_TRUE(dspl_stage_test::bmp_write(r.buffer, bmp));
            EXPECT_EQ(magick_rgb(bmp), sampled(p.file(), p.width(), p.height(), w, h)) << dithering;
            std::remove(bmp.c_str());
        }
    }
}

// Scale-to-grey at integer ratios against pamscale's box average (-linear: the samples are shares
// of white, not gamma-coded values). The box table is the stage's own: at value 50, the default, z
// value-0 pixels of a box of n give level (n - z) x 15 / (n - 1) rounded, so one value-0 pixel in a
// box stays white and the levels sit up to 15 / n above the mean (3.75 levels at 1/2, 0.94 at 1/4):
// the default lies within 15 / n + 1 levels of pamscale. The value that spreads the levels evenly
// for a box of n, 50 (n - 1) / n, gives the mean within one level.
TEST(DsplStageRunEnds, ScaleToGreyAgreesWithPamscale) {
    ASSERT_TRUE(pxcore_testing::tool_available("pamscale"));
    struct row {
        const char* name;
        const char* source;
        int64_t ratio;
    };
    for (const row& c : {row{"rose", "rose:", 2}, row{"scan", kScan, 2}, row{"scan", kScan, 4}}) {
        SCOPED_TRACE(std::string(c.name) + " 1/" + std::to_string(c.ratio));
        page p(c.name, c.source);
        ASSERT_TRUE(p.ok());
        const int64_t w = p.width() / c.ratio, h = p.height() / c.ratio;
        const std::string pbm = scratch("page.pbm"), pgm = scratch("page.pgm");
        ASSERT_TRUE(pxcore_testing::run("convert " + p.file() + " " + pbm));
        ASSERT_TRUE(pxcore_testing::run("(pamscale -linear -xsize " + std::to_string(w) + " -ysize " +
                                        std::to_string(h) + " " + pbm + " > " + pgm + ")"));
        const std::vector<uint8_t> want = magick_rgb(pgm);
        std::remove(pbm.c_str());
        std::remove(pgm.c_str());
        const int64_t n = c.ratio * c.ratio;
        const int32_t evened = static_cast<int32_t>((50 * (n - 1) + n / 2) / n);
        for (const int32_t value : {50, evened}) {
            SCOPED_TRACE("value " + std::to_string(value));
            dspl_stage_test::options o;
            o.width = w;
            o.height = h;
            o.antialias = 1;
            o.antialias_value1 = value;
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(p.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            ASSERT_EQ(r.state.depth, 4);
            ASSERT_EQ(r.state.palette_count, 16);
            const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
            const int worst = dspl_stage_test::worst_difference(got, want);
            std::printf("scale-to-grey %s 1/%lld at value %d: worst %d (%.2f levels)\n", c.name,
                        static_cast<long long>(c.ratio), value, worst, worst / 17.0);
            const double levels = value == evened ? 1.0 : 15.0 / static_cast<double>(n) + 1.0;
            EXPECT_LE(worst, static_cast<int>(17 * levels));
            int64_t between = 0;
            for (uint8_t v : got) between += v != 0 && v != 255;
            EXPECT_GT(between, 0) << "levels between black and white";
        }
    }
}

// Preserve-black keeps a one-pixel black line that point sampling drops; preserve-white keeps a
// white one on black. Probed at the line's pixels.
TEST(DsplStageRunEnds, PreserveModesKeepOnePixelLines) {
    struct row {
        const char* what;
        const char* source;
        int32_t mode;
        uint8_t line;  // the line's grey
    };
    const char* lines = "+antialias -draw \"rectangle 100,0 100,299\" -draw \"rectangle 0,151 299,151\"";
    for (const row& c : {row{"black lines", "-size 300x300 xc:white -fill black", 2, 0},
                         row{"white lines", "-size 300x300 xc:black -fill white", 3, 255}}) {
        SCOPED_TRACE(c.what);
        page p("lines", std::string(c.source) + " " + lines);
        ASSERT_TRUE(p.ok());
        for (const int32_t mode : {0, c.mode}) {
            dspl_stage_test::options o;
            o.width = 100;
            o.height = 100;
            o.antialias = mode;
            o.antialias_value1 = 100;
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(p.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
            int64_t kept = 0;
            for (int64_t k = 0; k < 100; ++k) {
                kept += got[static_cast<size_t>((k * 100 + 33) * 3)] == c.line;  // column 100 / 3
                kept += got[static_cast<size_t>((50 * 100 + k) * 3)] == c.line;  // row 151 / 3
            }
            EXPECT_EQ(kept, mode ? 200 : 0) << "mode " << mode;
        }
    }
}

TEST(DsplStageRunEnds, SmoothEnlargementAgreesWithBilinearInterpolativeResize) {
    page p("rose", "rose:");
    ASSERT_TRUE(p.ok());
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{140, 92}, {245, 161}}) {
        dspl_stage_test::options o;
        o.width = w;
        o.height = h;
        o.antialias = 0x1000;
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(p.image(), o, r);
        ASSERT_NE(r.buffer, nullptr);
        ASSERT_EQ(r.state.depth, 8);
        EXPECT_NE(r.state.flags & kDsplFlagInterpolate, 0u);
        const std::vector<uint8_t> want = magick_rgb(p.file(), "-interpolate bilinear -interpolative-resize " +
                                                                   std::to_string(w) + "x" + std::to_string(h) + "!");
        EXPECT_LE(dspl_stage_test::worst_difference(dspl_stage_test::buffer_rgb(r.buffer), want), w == 140 ? 1 : 2);
        // Through a 16-colour device palette the smooth levels go through the ordered dither: only
        // the palette's colours, the edges' greys kept as a mix of them, the tone as the smooth one.
        o.dithering = 0x102;
        dspl_stage_test::run fixed;
        dspl_stage_test::stage_run(p.image(), o, fixed);
        ASSERT_NE(fixed.buffer, nullptr);
        ASSERT_EQ(fixed.state.depth, 4);
        const std::vector<uint8_t> smooth = dspl_stage_test::buffer_rgb(r.buffer);
        const std::vector<uint8_t> dithered = dspl_stage_test::buffer_rgb(fixed.buffer);
        ASSERT_EQ(dithered.size(), smooth.size());
        const uint8_t* entries = ORb_dspl_fixed_palette_get(16);
        std::set<uint32_t> palette, used;
        for (int k = 0; k < 16; ++k)
            palette.insert(uint32_t(entries[4 * k + 2]) << 16 | entries[4 * k + 1] << 8 | entries[4 * k]);
        double smooth_sum = 0, dithered_sum = 0;
        for (size_t i = 0; i < dithered.size(); i += 3) {
            const uint32_t c = uint32_t(dithered[i]) << 16 | dithered[i + 1] << 8 | dithered[i + 2];
            EXPECT_TRUE(palette.count(c)) << std::hex << c;
            used.insert(c);
            for (int k = 0; k < 3; ++k) smooth_sum += smooth[i + k], dithered_sum += dithered[i + k];
        }
        EXPECT_GT(used.size(), 2u) << "the smoothed edges' greys are dithered, not dropped";
        EXPECT_NEAR(dithered_sum / double(dithered.size()), smooth_sum / double(smooth.size()), 4.0);
    }
}

// Masks of a key colour: from the runs (point sampled, or inverted for colour 0), from the
// rendered buffer under the anti-aliasing modes, none for a colour the page lacks.
TEST(DsplStageRunEnds, MasksMarkTheKeyColoursPixels) {
    page p("rose", "rose:");
    ASSERT_TRUE(p.ok());
    const std::vector<uint8_t> want = sampled(p.file(), p.width(), p.height(), 35, 23);
    const std::vector<uint8_t> grey_want = {};
    struct row {
        uint8_t key;
        int32_t antialias;
    };
    for (const row& c : {row{0, 0}, row{255, 0}, row{0, 2}, row{255, 3}, row{128, 0}}) {
        SCOPED_TRACE(std::to_string(c.key) + " antialias " + std::to_string(c.antialias));
        dspl_stage_test::options o;
        o.width = 35;
        o.height = 23;
        o.antialias = c.antialias;
        o.antialias_value1 = 50;
        o.mask = true;
        std::memset(o.key, c.key, 3);
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(p.image(), o, r);
        ASSERT_NE(r.mask, nullptr);
        const std::vector<uint8_t> bits = dspl_stage_test::buffer_rgb(r.mask);
        const std::vector<uint8_t> drawn = dspl_stage_test::buffer_rgb(r.buffer);
        const std::vector<uint8_t>& reference = c.antialias ? drawn : want;
        int64_t wrong = 0, marked = 0;
        for (size_t k = 0; k < bits.size(); k += 3) {
            marked += bits[k] != 0;
            wrong += (bits[k] != 0) != (reference[k] == c.key);
        }
        EXPECT_EQ(wrong, 0);
        if (c.key == 128) {
            EXPECT_EQ(marked, 0);
        } else {
            EXPECT_GT(marked, 0);
        }
    }
}

// The box weight tables for a 2 x 2 box: scale-to-grey at value 50 gives 15, 15, 10, 5, 0;
// preserve-black at 100 turns colour 0 on at one value-0 pixel, preserve-white at 100 keeps colour
// 1 while one value-1 pixel is left.
TEST(DsplStageRunEnds, BoxWeightTables) {
    page p("rose", "rose:");
    ASSERT_TRUE(p.ok());
    struct row {
        int32_t antialias, value;
        std::vector<int32_t> table;
    };
    for (const row& c : {row{1, 50, {15, 15, 10, 5, 0}}, row{1, 0, {15, 0, 0, 0, 0}}, row{1, 100, {15, 15, 15, 15, 0}},
                         row{2, 100, {128, 0, 0, 0, 0}}, row{2, 0, {128, 128, 128, 128, 128}},
                         row{3, 100, {128, 128, 128, 128, 0}}, row{3, 0, {0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(std::to_string(c.antialias) + " at " + std::to_string(c.value));
        dspl_stage_test::options o;
        o.width = 35;
        o.height = 23;
        o.antialias = c.antialias;
        o.antialias_value1 = c.value;
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(p.image(), o, r);
        ASSERT_EQ(r.arranged, 0);
        ASSERT_NE(r.scale.stage_tables, nullptr);
        const auto* const* tables = static_cast<int32_t* const*>(r.scale.stage_tables);
        EXPECT_EQ(std::vector<int32_t>(tables[0], tables[0] + 5), c.table);
    }
}

// Zooms to and from the extremes: a result, or -1000 for what cannot be had in bounded memory,
// never an overflow (the sanitizer build runs this too).
TEST(DsplStageRunEnds, ExtremeZoomsGiveAResultOrTheMemoryError) {
    {
        SCOPED_TRACE("1 x 1 to 10,000 x 10,000");
        page dot("dot", "-size 1x1 xc:black");
        ASSERT_TRUE(dot.ok());
        for (const int32_t antialias : {0, 0x1000}) {
            dspl_stage_test::options o;
            o.width = o.height = 10000;
            o.antialias = antialias;
            o.budget = 4 << 20;
            o.tile = {9000, 9000, 1000, 1000};
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(dot.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
            for (uint8_t v : got) ASSERT_EQ(v, 0);
        }
    }
    {
        SCOPED_TRACE("a 1 x 1 colour picture to 10,000 x 10,000");
        page_test::image_ref dot;
        dot.h = page_test::page_from_samples(1, 1, 1, 3, {200, 100, 50});
        ASSERT_NE(dot.h, nullptr);
        for (const int32_t antialias : {0, 0x1000}) {
            dspl_stage_test::options o;
            o.width = o.height = 10000;
            o.antialias = antialias;
            o.dithering = 0;
            o.budget = 1 << 20;
            o.tile = {9000, 0, 1000, 1000};
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(dot.h, o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            EXPECT_EQ(r.buffer->rows, (1 << 20) / 3000) << "the buffer keeps to the budget";
            const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
            for (size_t k = 0; k < got.size(); k += 3)
                ASSERT_EQ(got[k] + got[k + 1] * 256 + got[k + 2] * 65536, 200 + 100 * 256 + 50 * 65536);
        }
    }
    {
        SCOPED_TRACE("20,000 x 20,000 to 1 x 1");
        // Written row by row and coded by netpbm: ImageMagick's pixel cache would not take it.
        const std::string pbm = scratch("big.pbm");
        {
            std::string bytes = "P4\n20000 20000\n";
            std::string row(2500, '\0');
            std::memset(row.data(), 0xFF, 1250);  // the left half black
            for (int k = 0; k < 20000; ++k) bytes += row;
            pxcore_testing::write_file(pbm, bytes.data(), bytes.size());
        }
        page big("big", "-size 1x1 xc:white");
        ASSERT_TRUE(pxcore_testing::run("(pamtotiff -g4 " + pbm + " > " + big.file() + ")"));
        std::remove(pbm.c_str());
        ASSERT_TRUE(big.reload());
        ASSERT_TRUE(big.ok());
        for (const int32_t antialias : {0, 1, 2}) {
            KR_error_clear();
            dspl_stage_test::options o;
            o.width = o.height = 1;
            o.antialias = antialias;
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(big.image(), o, r);
            if (antialias == 0) {
                ASSERT_NE(r.buffer, nullptr);
                EXPECT_EQ(dspl_stage_test::buffer_rgb(r.buffer), std::vector<uint8_t>(3, 0));
            } else {
                EXPECT_EQ(r.arranged, -1000) << "a box of 4 x 10^8 pixels has no table";
                EXPECT_EQ(r.scale.stage_tables, nullptr);
            }
        }
        KR_error_clear();
    }
    {
        SCOPED_TRACE("widths past 2^31");
        page p("rose", "rose:");
        ASSERT_TRUE(p.ok());
        // The run-ends stage through the manager, the standard stage's maps directly.
        const dspl_scale_build_fn builds[] = {
            [](HIORRA image, int32_t, PXDsplGroup*, PXDsplStageState*, PXDsplScaleRecord* scale) {
                return ORb_dspl_scale_record_prepare(image, 0, nullptr, nullptr, scale);
            },
            std_scale_arrays_create};
        for (const uint32_t width : {0x80000000u, 0xFFFFFFFFu}) {
            for (const dspl_scale_build_fn build : builds) {
                KR_error_clear();
                PXDsplScaleRecord scale{};
                scale.destination_width = width;
                scale.destination_height = 10;
                scale.source_width = 70;
                scale.source_height = 46;
                EXPECT_EQ(build(p.image(), 0, nullptr, nullptr, &scale), -1000) << width;
                ORb_dspl_scale_record_release(&scale);
            }
        }
        KR_error_clear();
    }
}

// A status callback that answers 0 stops the tile with -2113 (the row and the height).
TEST(DsplStageRunEnds, StatusCallbackStopsTheTile) {
    page p("rose", "rose:");
    ASSERT_TRUE(p.ok());
    for (const int32_t antialias : {0, 1}) {
        KR_error_clear();
        int calls = 0;
        dspl_stage_test::options o;
        o.width = 35;
        o.height = 23;
        o.antialias = antialias;
        o.callback = [](void* data, int64_t, int64_t) -> int32_t { return ++*static_cast<int*>(data) < 3; };
        o.callback_data = &calls;
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(p.image(), o, r);
        EXPECT_EQ(r.rendered, 0);
        EXPECT_EQ(calls, 3);
        int64_t code = 0, row = 0, total = 0;
        ASSERT_EQ(KR_err_count_get(), 1);
        KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &row, &total, nullptr, 0);
        EXPECT_EQ(code, -2113);
        // The row just finished, or the one after it under anti-aliasing.
        EXPECT_EQ(row, antialias ? 3 : 2);
        EXPECT_EQ(total, 23);
        KR_error_clear();
    }
}
