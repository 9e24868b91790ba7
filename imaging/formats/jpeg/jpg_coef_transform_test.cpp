// The coefficient operations of the lossless transforms. The oracle is jpegtran: a cjpeg-made file
// and jpegtran's transform of it are both decoded to quantized coefficients, ours transforms the
// first, and the two must agree coefficient for coefficient, with the same sampling factors and
// quantization tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "jpeg_files_testing.h"
#include "jpg_coef_testing.h"
#include "jpg_convert.h"
#include "model/px_dib_std.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

namespace {

using jpeg_test::read_file;
using jpeg_test::run;
using jpeg_test::temp_dir;
using jpeg_test::tool_present;
using jpg_coef_testing::Coefs;
using jpg_coef_testing::decode_coefs;
using jpg_coef_testing::geometry_set;
using jpg_coef_testing::page_make;
using jpg_coef_testing::page_read;

// Sets the library's vector-code switch for the length of a scope and puts back what was there.
struct simd_switch {
    int32_t before = 1;
    explicit simd_switch(int32_t usage) {
        ORr_MMX_usage_get(&before);
        ORr_MMX_usage_set(usage);
    }
    ~simd_switch() { ORr_MMX_usage_set(before); }
    simd_switch(const simd_switch&) = delete;
    simd_switch& operator=(const simd_switch&) = delete;
};

// A JPEG file's coefficient image the way the conversion loads it: the JFIF filter with a control
// block whose LOAD_SAVE_DCT is set.
HIORRA load_coefficients(const std::string& path) {
    void* block = nullptr;
    if (ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_JPG, &block) != 0 || !block) return nullptr;
    HIORRA image = nullptr;
    if (ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_JPG, "LOAD_SAVE_DCT", 1, 4, block) == 0)
        iPX_load_file_param(FMT_JPG, path.c_str(), 1, &image, nullptr, block);
    ORb_fltrm_local_ctrl_delete(block);
    return image;
}

struct image_owner {
    HIORRA h = nullptr;
    ~image_owner() {
        if (h) iPX_image_delete(h);
    }
};

// A picture with edges and texture in every block, so that misplaced or unsigned blocks show.
void ppm_write(const std::string& path, int w, int h, bool grey) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "P%d\n%d %d\n255\n", grey ? 5 : 6, w, h);
    std::mt19937 rng(static_cast<uint32_t>(w * 131 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < (grey ? 1 : 3); ++k) {
                const int v = ((x * (3 + k) + y * (5 - k)) % 97) * 2 + ((x / 5 + y / 3 + k) % 2) * 40 +
                              static_cast<int>(rng() % 24);
                std::fputc(std::clamp(v, 0, 255), f);
            }
    std::fclose(f);
}

// The output frame of a code, trimmed or not.
void output_size(const Coefs& s, int code, bool trim, int32_t* w, int32_t* h) {
    const bool t = JPG_transform_transposes(code);
    *w = t ? s.height : s.width;
    *h = t ? s.width : s.height;
    if (!trim) return;
    if (code == 2 || code == 4) *w -= *w % (8 * s.hmax);
    if (code == 1 || code == 7) *w -= *w % (8 * s.vmax);
    if (code == 2 || code == 5) *h -= *h % (8 * s.vmax);
    if (code == 3 || code == 7) *h -= *h % (8 * s.hmax);
}

const char* jpegtran_args(int code) {
    static const char* args[] = {
        "",           "-rotate 90", "-rotate 180", "-rotate 270", "-flip horizontal", "-flip vertical",
        "-transpose", "-transverse"};
    return args[code];
}

class CoefTransform : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_present("cjpeg") || !tool_present("jpegtran")) GTEST_SKIP() << "cjpeg/jpegtran missing";
    }
};

// Every code, trimmed and not, over grey, 4:4:4, 4:2:2 and 4:2:0, on frames of whole MCUs and
// frames with partial MCUs at both edges. Both files are loaded through the JFIF filter in
// coefficient mode (the source's page must hold the coefficients the codec decodes). Compared: every
// block inside each component's frame, the incomplete MCU column and row of an untrimmed transform
// included, and the sampling factors and quantization tables.
TEST_F(CoefTransform, MatchesJpegtranCoefficientForCoefficient) {
    temp_dir dir;
    struct Source {
        const char* name;
        const char* sample;  // cjpeg -sample, or null for grey
        int w, h;
    };
    const Source sources[] = {
        {"grey", nullptr, 45, 29}, {"grey", nullptr, 48, 32}, {"444", "1x1", 45, 29},
        {"444", "1x1", 48, 32},    {"422", "2x1", 45, 29},    {"422", "2x1", 48, 32},
        {"420", "2x2", 45, 29},    {"420", "2x2", 48, 32},    {"420", "2x2", 100, 17},
    };
    for (const Source& src : sources) {
        const std::string tag = std::string(src.name) + "_" + std::to_string(src.w) + "x" + std::to_string(src.h);
        const std::string ppm = dir.file(tag + ".pnm"), jpg = dir.file(tag + ".jpg");
        ppm_write(ppm, src.w, src.h, !src.sample);
        const std::string cjpeg = "cjpeg -quality 90 " +
                                  (src.sample ? std::string("-sample ") + src.sample + ",1x1,1x1 " : std::string()) +
                                  "-outfile " + jpg + " " + ppm;
        ASSERT_TRUE(run(cjpeg)) << cjpeg;
        Coefs source;
        ASSERT_TRUE(decode_coefs(read_file(jpg), &source)) << tag;
        for (const int32_t usage : {1, 0}) {
            const simd_switch simd(usage);
            image_owner loaded{load_coefficients(jpg)};
            ASSERT_TRUE(loaded.h) << tag;
            Coefs seen;
            ASSERT_TRUE(page_read(loaded.h, source.sampling, source.n, source.width, source.height, &seen));
            for (int i = 0; i < source.n; ++i)
                ASSERT_EQ(seen.grid[i], source.grid[i]) << tag << " component " << i << " switch " << usage;
        }
        for (int code = 1; code <= 7; ++code)
            for (const bool trim : {false, true}) {
                SCOPED_TRACE(tag + " code " + std::to_string(code) + (trim ? " trim" : ""));
                const std::string ref = dir.file(tag + "_ref.jpg");
                ASSERT_TRUE(run(std::string("jpegtran ") + jpegtran_args(code) + (trim ? " -trim" : "") + " -outfile " +
                                ref + " " + jpg));
                Coefs want;  // the frame, sampling and tables; the coefficients come from the loaded page
                ASSERT_TRUE(decode_coefs(read_file(ref), &want));
                {
                    image_owner loaded{load_coefficients(ref)};
                    ASSERT_TRUE(loaded.h);
                    Coefs seen;
                    ASSERT_TRUE(page_read(loaded.h, want.sampling, want.n, want.width, want.height, &seen));
                    ASSERT_EQ(seen.mcus_x, want.mcus_x);
                    ASSERT_EQ(seen.mcus_y, want.mcus_y);
                    for (int i = 0; i < want.n; ++i) want.grid[i].swap(seen.grid[i]);
                }

                // The vector road and the scalar one it stands for.
                for (const int32_t usage : {1, 0}) {
                    SCOPED_TRACE(usage ? "vector code" : "scalar code");
                    const simd_switch simd(usage);
                    image_owner img{load_coefficients(jpg)};
                    ASSERT_TRUE(img.h);
                    int32_t w = 0, h = 0;
                    output_size(source, code, trim, &w, &h);
                    ASSERT_EQ(w, want.width);
                    ASSERT_EQ(h, want.height);
                    uint8_t sampling[4];
                    std::copy(source.sampling, source.sampling + 4, sampling);
                    auto* context = static_cast<JpgConvertContext*>(std::calloc(1, sizeof(JpgConvertContext)));
                    std::memcpy(context->quant, source.quant, sizeof(source.quant));
                    ASSERT_EQ(JPG_coef_transform(&img.h, code, w, h, sampling, source.n, context), 0);
                    EXPECT_EQ(0, std::memcmp(context->quant, want.quant, sizeof(want.quant)));
                    std::free(context);
                    Coefs got;
                    ASSERT_TRUE(page_read(img.h, sampling, source.n, w, h, &got)) << "replicas differ";
                    for (int i = 0; i < source.n; ++i) {
                        ASSERT_EQ(sampling[i], want.sampling[i]) << "component " << i;
                        const int64_t comp_w = (int64_t{w} * want.h(i) + want.hmax - 1) / want.hmax;
                        const int64_t comp_h = (int64_t{h} * want.v(i) + want.vmax - 1) / want.vmax;
                        const int64_t bx_end = (comp_w + 7) / 8, by_end = (comp_h + 7) / 8;
                        ASSERT_LE(bx_end, got.bw(i));
                        ASSERT_LE(by_end, got.bh(i));
                        for (int64_t by = 0; by < by_end; ++by)
                            for (int64_t bx = 0; bx < bx_end; ++bx)
                                ASSERT_EQ(0, std::memcmp(got.block(i, bx, by), want.block(i, bx, by), 128))
                                    << "component " << i << " block " << bx << "," << by;
                    }
                }
            }
    }
}

// The page a coefficient-mode load gives holds the plain coefficients, low byte first, and the
// same page saved in coefficient mode (frame values handed back through the metadata callbacks)
// is the source's picture again. The first MCU is flat at 200 (quality 100: every step 1), so its
// luminance DC is 8 * (200 - 128) = 576 and every other coefficient of the block 0.
TEST_F(CoefTransform, PageHoldsPlainCoefficientsAndSavesBackUnchanged) {
    if (!tool_present("djpeg")) GTEST_SKIP() << "djpeg missing";
    temp_dir dir;
    struct Case {
        const char* name;
        const char* sample;  // null: grey
    };
    for (const Case& k : {Case{"grey", nullptr}, Case{"420", "2x2"}, Case{"444", "1x1"}}) {
        SCOPED_TRACE(k.name);
        const bool grey = k.sample == nullptr;
        const std::string ppm = dir.file(std::string(k.name) + ".pnm"), jpg = dir.file(std::string(k.name) + ".jpg");
        ppm_write(ppm, 45, 29, grey);
        {
            // The first 16x16 samples flat at 200.
            std::vector<uint8_t> bytes = read_file(ppm);
            const int n = grey ? 1 : 3;
            const size_t header = bytes.size() - size_t{45} * 29 * n;
            for (int y = 0; y < 16; ++y) std::fill_n(bytes.begin() + header + size_t{45} * y * n, 16 * n, 200);
            FILE* f = std::fopen(ppm.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(run(std::string("cjpeg -quality 100 ") +
                        (grey ? "-grayscale" : std::string("-sample ") + k.sample) + " -outfile " + jpg + " " + ppm));

        JpgConvertContext* c = nullptr;
        ASSERT_EQ(JPG_convert_context_create(&c), 0);
        std::unique_ptr<JpgConvertContext, void (*)(JpgConvertContext*)> held(c, JPG_convert_context_delete);
        iPX_fltr_metad_callback_set(c, JPG_convert_metad_query, JPG_convert_metad_forward, JPG_convert_metad_report);
        image_owner img{load_coefficients(jpg)};
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(img.h);
        auto* dib = static_cast<PXDIBStd*>(page_dib(img.h));
        const int n = dib->ChannelCount();
        const auto* row0 = static_cast<const uint8_t*>(dib->RowPtrGet(0));
        EXPECT_EQ(row0[0], 0x40);
        EXPECT_EQ(row0[n], 0x02);
        for (int x = 2; x < 16; ++x) EXPECT_EQ(row0[x * n], 0) << "sample " << x;
        for (int r = 1; r < 8; ++r)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(static_cast<const uint8_t*>(dib->RowPtrGet(r))[x * n], 0) << "row " << r << " sample " << x;

        // The writer's questions answered from what the load reported: the frame, the tables.
        c->new_width = 45;
        c->new_height = 29;
        for (int t = 0; t < (grey ? 1 : 2); ++t) {
            ASSERT_TRUE(c->quant_all_seen[c->quant_number[t] & 3]);
            std::memcpy(c->quant[t], c->quant_all[c->quant_number[t] & 3], 64);
            c->quant_seen[t] = 1;
        }
        void* block = nullptr;
        ASSERT_EQ(ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_JPG, &block), 0);
        ASSERT_EQ(ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_JPG, "LOAD_SAVE_DCT", 1, 4, block), 0);
        const std::string saved = dir.file(std::string(k.name) + "_saved.jpg");
        iPX_fltr_metad_callback_set(c, JPG_convert_metad_query, JPG_convert_metad_forward, JPG_convert_metad_report);
        const int32_t r = iPX_save_file_param(
            img.h, saved.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG), nullptr, 1, 1, block);
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ORb_fltrm_local_ctrl_delete(block);
        ASSERT_EQ(r, 0);
        ASSERT_TRUE(run("djpeg -outfile " + dir.file("a.pnm") + " " + jpg));
        ASSERT_TRUE(run("djpeg -outfile " + dir.file("b.pnm") + " " + saved));
        const std::vector<uint8_t> a = read_file(dir.file("a.pnm")), b = read_file(dir.file("b.pnm"));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the saved file decodes to other pixels";
    }
}

// A coefficient image from a generator, without a file: random coefficients.
Coefs generated(int32_t width, int32_t height, const std::vector<uint8_t>& sampling, uint32_t seed) {
    Coefs c;
    c.width = width;
    c.height = height;
    c.n = static_cast<int32_t>(sampling.size());
    std::copy(sampling.begin(), sampling.end(), c.sampling);
    geometry_set(&c);
    std::mt19937 rng(seed);
    for (int i = 0; i < c.n; ++i)
        for (auto& v : c.grid[i]) v = static_cast<int16_t>(static_cast<int32_t>(rng() % 4001) - 2000);
    for (auto& t : c.quant)
        for (auto& q : t) q = static_cast<uint8_t>(1 + rng() % 255);
    return c;
}

TEST(JpgCoefEdges, TransposeTwiceIsTheIdentity) {
    // Grey, the usual colour samplings, and four components (the generic channel path).
    for (const auto& sampling : {std::vector<uint8_t>{0x11},
                                 {0x21, 0x11, 0x11},
                                 {0x22, 0x11, 0x11},
                                 {0x12, 0x11, 0x11},
                                 {0x22, 0x11, 0x11, 0x22}}) {
        const Coefs src = generated(45, 29, sampling, 3);
        image_owner img{page_make(src)};
        ASSERT_TRUE(img.h);
        JpgConvertContext context{};
        std::memcpy(context.quant, src.quant, sizeof(src.quant));
        uint8_t s[4] = {};
        std::copy(src.sampling, src.sampling + src.n, s);
        ASSERT_EQ(JPG_coef_transform(&img.h, 6, src.height, src.width, s, src.n, &context), 0);
        ASSERT_EQ(JPG_coef_transform(&img.h, 6, src.width, src.height, s, src.n, &context), 0);
        EXPECT_EQ(0, std::memcmp(s, src.sampling, static_cast<size_t>(src.n)));
        EXPECT_EQ(0, std::memcmp(context.quant, src.quant, sizeof(src.quant)));
        Coefs got;
        ASSERT_TRUE(page_read(img.h, s, src.n, src.width, src.height, &got));
        EXPECT_EQ(page_dib(img.h)->WidthGet(), src.mcus_x * 16 * src.hmax);
        for (int i = 0; i < src.n; ++i) EXPECT_EQ(got.grid[i], src.grid[i]) << "component " << i;
    }
}

// A left-right mirror of a 100-pixel-wide 4:2:2 image (MCUs of 16 pixels: six whole, one of 4
// pixels). Trimmed, the raster keeps the six whole MCU columns (96 pixels); untrimmed, it keeps all
// seven and the last MCU column holds the source's own last blocks, unchanged (the last 4 pixel
// columns are the source's last 4).
TEST(JpgCoefEdges, MirrorOfAPartialMcuColumn) {
    const Coefs src = generated(100, 16, {0x21, 0x11, 0x11}, 5);
    for (const bool trim : {false, true}) {
        image_owner img{page_make(src)};
        uint8_t s[4] = {0x21, 0x11, 0x11, 0};
        const int32_t w = trim ? 96 : 100;
        ASSERT_EQ(JPG_coef_transform(&img.h, 4, w, 16, s, 3, nullptr), 0);
        EXPECT_EQ(page_dib(img.h)->WidthGet(), trim ? 6 * 32 : 7 * 32);
        Coefs got;
        ASSERT_TRUE(page_read(img.h, s, 3, w, 16, &got));
        for (int i = 0; i < 3; ++i) {
            const int64_t whole = 6 * src.h(i);
            for (int64_t by = 0; by < src.bh(i); ++by) {
                for (int64_t bx = 0; bx < whole; ++bx) {
                    const int16_t* a = got.block(i, bx, by);
                    const int16_t* b = src.block(i, whole - 1 - bx, by);
                    for (int k = 0; k < 64; ++k)
                        ASSERT_EQ(a[k], static_cast<int16_t>((k % 2) ? -b[k] : b[k])) << i << " " << bx << " " << k;
                }
                if (trim) continue;
                for (int64_t bx = whole; bx < src.bw(i); ++bx)
                    ASSERT_EQ(0, std::memcmp(got.block(i, bx, by), src.block(i, bx, by), 128));
            }
        }
    }
}

// The blocks below the whole MCU rows of a top-bottom mirror stay where they are, unchanged.
TEST(JpgCoefEdges, MirrorOfAPartialMcuRow) {
    const Coefs src = generated(16, 40, {0x22, 0x11, 0x11}, 6);  // MCU rows of 16: two whole, 8 rows over
    image_owner img{page_make(src)};
    uint8_t s[4] = {0x22, 0x11, 0x11, 0};
    ASSERT_EQ(JPG_coef_transform(&img.h, 5, 16, 40, s, 3, nullptr), 0);
    Coefs got;
    ASSERT_TRUE(page_read(img.h, s, 3, 16, 40, &got));
    for (int i = 0; i < 3; ++i) {
        const int64_t whole = 2 * src.v(i);
        for (int64_t by = 0; by < src.bh(i); ++by)
            for (int64_t bx = 0; bx < src.bw(i); ++bx) {
                const int16_t* a = got.block(i, bx, by);
                if (by >= whole) {
                    ASSERT_EQ(0, std::memcmp(a, src.block(i, bx, by), 128));
                    continue;
                }
                const int16_t* b = src.block(i, bx, whole - 1 - by);
                for (int k = 0; k < 64; ++k) ASSERT_EQ(a[k], static_cast<int16_t>((k / 8 % 2) ? -b[k] : b[k]));
            }
    }
}

// A quarter turn exchanges the sampling factors: 2x2 stays 2x2, 2x1 becomes 1x2; the raster is
// transposed by blocks and its resolution exchanged.
TEST(JpgCoefEdges, QuarterTurnSamplingAndResolution) {
    for (const uint8_t luma : {uint8_t{0x22}, uint8_t{0x21}}) {
        const Coefs src = generated(40, 24, {luma, uint8_t{0x11}, uint8_t{0x11}}, 7);
        image_owner img{page_make(src)};
        PXDIBResolution r;
        r.x_numerator = 300;
        r.y_numerator = 150;
        r.unit = 3;
        page_dib(img.h)->ResolutionRecordSet(r);
        uint8_t s[4] = {luma, 0x11, 0x11, 0};
        ASSERT_EQ(JPG_coef_transform(&img.h, 1, 24, 40, s, 3, nullptr), 0);
        EXPECT_EQ(s[0], luma == 0x22 ? 0x22 : 0x12);
        EXPECT_EQ(s[1], 0x11);
        EXPECT_EQ(page_dib(img.h)->ResolutionRecordGet().x_numerator, 150u);
        EXPECT_EQ(page_dib(img.h)->ResolutionRecordGet().y_numerator, 300u);
        EXPECT_EQ(page_dib(img.h)->WidthGet(), 2 * src.mcus_y * 8 * src.vmax);
        EXPECT_EQ(page_dib(img.h)->HeightGet(), src.mcus_x * 16 * src.hmax / 2);
    }
}

// The zig-zag table of the transposed matrix, against a transpose of the natural-order matrix.
TEST(JpgCoefEdges, QuantTableTranspose) {
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    uint8_t table[64], natural[64], want[64];
    for (int k = 0; k < 64; ++k) table[k] = static_cast<uint8_t>(k * 3 + 1);
    for (int k = 0; k < 64; ++k) natural[zigzag[k]] = table[k];
    for (int k = 0; k < 64; ++k) want[k] = natural[(zigzag[k] % 8) * 8 + zigzag[k] / 8];
    JPG_quant_table_transpose(table);
    EXPECT_EQ(0, std::memcmp(table, want, 64));
}

// Replicated samples of the components after the first are rewritten from their group's first.
TEST(JpgCoefEdges, ReplicasRestore) {
    const Coefs src = generated(32, 16, {0x22, 0x11, 0x11}, 8);
    image_owner img{page_make(src)};
    auto* dib = static_cast<PXDIBStd*>(page_dib(img.h));
    auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(3));
    row[5 * 3 + 1] ^= 0x55;  // x 5 (second of its pair), row 3 (second of its pair), component 1
    static_cast<uint8_t*>(dib->RowPtrGetForWrite(0))[1 * 3 + 2] ^= 0x11;
    const uint8_t s[3] = {0x22, 0x11, 0x11};
    ASSERT_EQ(JPG_coef_replicas_restore(img.h, s, 3), 0);
    Coefs got;
    EXPECT_TRUE(page_read(img.h, s, 3, 32, 16, &got));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got.grid[i], src.grid[i]);
}

// What the operations refuse: no handle, a raster that is not whole MCUs of the sampling, channels
// that do not match the components, sampling factors that do not divide the largest. Codes
// outside 1..7 leave the image alone.
TEST(JpgCoefEdges, Refusals) {
    const Coefs src = generated(32, 16, {0x22, 0x11, 0x11}, 8);
    image_owner img{page_make(src)};
    KR_error_clear();
    uint8_t s[4] = {0x22, 0x11, 0x11, 0};
    EXPECT_GT(JPG_coef_transform(nullptr, 1, 16, 32, s, 3, nullptr), 0);
    KR_error_clear();
    uint8_t odd[4] = {0x32, 0x21, 0x11, 0};   // 2 does not divide 3
    uint8_t tall[4] = {0x24, 0x11, 0x11, 0};  // MCU rows of 32: the 16-row raster is not whole
    for (uint8_t* bad : {odd, tall}) {
        EXPECT_GT(JPG_coef_transform(&img.h, 1, 16, 32, bad, 3, nullptr), 0);
        KR_error_clear();
    }
    EXPECT_GT(JPG_coef_transform(&img.h, 1, 16, 32, s, 1, nullptr), 0);
    KR_error_clear();
    EXPECT_GT(JPG_coef_transform(&img.h, 4, 0, 16, s, 3, nullptr), 0);
    KR_error_clear();
    for (const int code : {0, 8, -1}) EXPECT_EQ(JPG_coef_transform(&img.h, code, 32, 16, s, 3, nullptr), 0);
    Coefs got;
    ASSERT_TRUE(page_read(img.h, s, 3, 32, 16, &got));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got.grid[i], src.grid[i]);
}

}  // namespace
