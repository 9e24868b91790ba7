// Display source rows of files ImageMagick wrote, loaded the way a user loads them, against
// ImageMagick's own blue-green-red bytes of the same file, bottom row first; and rows read through
// an ICC page profile against lcms2's transicc.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "colour/icc_manager.h"
#include "colour/icc_testing.h"
#include "dspl_source.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "model/pixel_access.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_source_files_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> magick_bytes(const std::string& input, const std::string& options) {
    const std::string out = scratch("out.raw");
    if (!pxcore_testing::run("convert " + input + " " + options + out)) return {};
    std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    return bytes;
}

// A stage's source row as 8-bit blue, green, red: through the palette for 1, 4 and 8 bits, as it
// comes for 24 bits.
std::vector<uint8_t> as_bgr(HIORRA image, const uint8_t* row, int64_t bits) {
    const int64_t w = ORb_width_get(image);
    const uint8_t* palette = ORb_dspl_palette_get(image);
    const int64_t entries = ORb_dspl_palette_size_get(image);
    std::vector<uint8_t> out(static_cast<size_t>(w * 3));
    for (int64_t x = 0; x < w; ++x) {
        uint8_t* o = out.data() + x * 3;
        int64_t index = -1;
        if (bits == 1) index = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (bits == 4 || bits == 8) index = row[x];
        if (index >= 0) {
            EXPECT_LT(index, entries);
            if (!palette || index >= entries) return {};
            std::memcpy(o, palette + index * 4, 3);
        } else {
            std::memcpy(o, row + x * 3, 3);
        }
    }
    return out;
}

// A run list {word count, rising boundaries..., width...} (ones before the first boundary) as a
// packed row, first pixel in the top bit.
const uint8_t* packed_runs(const int64_t* runs, int64_t w, std::vector<uint8_t>& out) {
    if (!runs) return nullptr;
    out.assign(static_cast<size_t>((w + 7) / 8), 0);
    int64_t next = 1, value = 1;
    for (int64_t x = 0; x < w; ++x) {
        while (next < runs[0] && x >= runs[next]) {
            value ^= 1;
            ++next;
        }
        if (value) out[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return out.data();
}

// Frees a row converter at the end of the scope, also when a check stops the test early.
struct converter_ref {
    PXDsplRowConverter* c;
    ~converter_ref() { ORb_dspl_row_converter_free(c); }
};

int worst(const std::vector<uint8_t>& a, const uint8_t* b) {
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

}  // namespace

TEST(DsplSourceFiles, RowsOfEveryDepthMatchImageMagicksBgrBottomRowFirst) {
    struct row {
        const char* what;
        const char* make;       // ImageMagick options writing the file from rose:
        const char* reference;  // ImageMagick options writing the expected bytes
        int64_t depth;          // the loaded image's bits per pixel
        int64_t bits;           // what a stage reads in
        bool converter;         // whether the stage needs a row converter
        int tolerance;
    };
    const row rows[] = {
        {"1-bit G4 TIFF", "-monochrome -compress Group4 tif:", "-depth 8 bgr:", 1, 1, false, 0},
        {"1-bit grey PNG", "-monochrome -define png:bit-depth=1 -define png:color-type=0 png:", "-depth 8 bgr:", 1, 1,
         false, 0},
        {"4-bit grey PNG", "-colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 png:",
         "-depth 8 bgr:", 4, 4, false, 0},
        {"4-bit palette PNG", "-colors 14 -define png:bit-depth=4 -define png:color-type=3 png:", "-depth 8 bgr:", 4, 4,
         false, 0},
        {"8-bit palette PNG", "-colors 90 png8:", "-depth 8 bgr:", 8, 8, false, 0},
        {"8-bit grey PNG", "-colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:", "-depth 8 bgr:", 8,
         8, false, 0},
        {"16-bit grey PNG",
         "-colorspace Gray -depth 16 -define png:color-type=0 png:", "-depth 16 -endian LSB gray:", 16, 16, false, 0},
        {"24-bit PNG", "-depth 8 png24:", "-depth 8 bgr:", 24, 24, true, 0},
        // Transparent pixels over the converter's grey (127, 127, 127); blending and 16 to 8 bits
        // may round the other way from ImageMagick: one level at most.
        {"32-bit RGBA PNG", "-alpha set -channel A -fx 'i/w' +channel png32:",
         "-background 'rgb(127,127,127)' -alpha remove -alpha off -depth 8 bgr:", 32, 24, true, 1},
        {"48-bit PNG", "-depth 16 png48:", "-depth 8 bgr:", 48, 24, true, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string make = r.make;
        const std::string file = scratch("in." + make.substr(make.rfind(' ') + 1, 3));
        const std::string format = make.substr(make.rfind(' ') + 1);
        ASSERT_TRUE(pxcore_testing::run("convert rose: " + make.substr(0, make.rfind(' ')) + " " + format + file));
        KR_error_clear();
        page_test::image_ref image;
        ASSERT_EQ(iPX_load_file(0, file.c_str(), 1, &image.h, nullptr), 0);
        const int64_t w = ORb_width_get(image.h), h = ORb_height_get(image.h);
        // 16-bit grey is read as its samples: against ImageMagick's 16-bit grey bytes.
        const int64_t unit = r.bits == 16 ? 2 : 3;
        const std::vector<uint8_t> expected = magick_bytes(file, r.reference);
        ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * unit));
        ASSERT_EQ(ORb_bit_depth_get(image.h), r.depth);
        EXPECT_EQ(ORb_dspl_bits_get(image.h), r.bits);
        PXDsplRowConverter* c = nullptr;
        ORb_dspl_row_converter_create(image.h, &c, nullptr);
        const converter_ref owner{c};
        // A converter only where the rows need one (an unused one for palette-like rows is harmless).
        if (r.converter) {
            EXPECT_NE(c, nullptr);
        }
        const int64_t size = ORb_dspl_row_size_get(image.h);
        // Rows read in their own depth keep the stored stride; converted rows are packed.
        EXPECT_EQ(size, r.depth == r.bits ? ORb_dspl_row_size_calc(w, r.bits) : w * 3);
        std::vector<uint8_t> read(static_cast<size_t>(size) + 16), packed;
        for (int64_t b = 0; b < h; ++b) {
            // Bilevel images keep run lists: the stage reads those.
            const uint8_t* got = r.bits == 1 ? packed_runs(ORb_dspl_run_row_get(image.h, b), w, packed)
                                             : ORb_dspl_row_get(image.h, b, c);
            ASSERT_NE(got, nullptr) << b;
            const std::vector<uint8_t> bgr =
                r.bits == 16 ? std::vector<uint8_t>(got, got + w * 2) : as_bgr(image.h, got, r.bits);
            ASSERT_EQ(bgr.size(), static_cast<size_t>(w * unit));
            ASSERT_LE(worst(bgr, expected.data() + (h - 1 - b) * w * unit), r.tolerance) << "row " << b;
            // The same row read into the caller's buffer, counted from the top.
            const int32_t packing = r.bits == 1 ? PX_PIXEL_PACKED : PX_PIXEL_UNPACKED;
            ASSERT_EQ(ORb_dspl_row_read(image.h, h - 1 - b, read.data(), packing, c), 0) << b;
            if (r.bits == 1) {
                // The bits past the width are padding.
                read[static_cast<size_t>((w - 1) / 8)] &= static_cast<uint8_t>(0xFF00 >> (((w - 1) & 7) + 1));
                ASSERT_EQ(std::memcmp(read.data(), got, packed.size()), 0) << "row " << b;
            } else {
                // The pixels, not the padding of a stride.
                const int64_t pixels = r.bits == 4 ? w : w * r.bits / 8;
                ASSERT_EQ(std::memcmp(read.data(), got, static_cast<size_t>(pixels)), 0) << "row " << b;
            }
        }
        std::remove(file.c_str());
    }
    KR_error_clear();
}

// A page profile of another RGB space: the rows reach the display through the profiles, within two
// levels of transicc (relative colorimetric) from the page's profile to the display's sRGB.
TEST(DsplSourceFiles, RowsThroughAPageProfileMatchTransicc) {
    if (!pxcore_testing::tool_available("transicc")) GTEST_SKIP() << "liblcms2-utils is not installed";
    const std::string a98 = icc_test::kGs + "a98.icc", srgb = icc_test::kGs + "srgb.icc";
    const int64_t w = 23, h = 5;
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 53 + i / 7 * 11) & 0xFF);
    std::vector<std::vector<double>> lines;
    for (size_t i = 0; i < px.size(); i += 3) lines.push_back({double(px[i]), double(px[i + 1]), double(px[i + 2])});
    const auto reference = icc_test::transicc(a98, srgb, lines);
    ASSERT_EQ(reference.size(), static_cast<size_t>(w * h));

    icc_test::profiles_on on;
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 1);
    page_test::image_ref image;
    image.h = page_test::page_from_samples(w, h, PX_COLORSPACE_RGB, 3, px);
    const std::vector<uint8_t> profile = icc_test::read_bytes(a98);
    ASSERT_EQ(cpm_image_profile_set(image.h, profile.data(), static_cast<int64_t>(profile.size()), 0), 0);
    PXDsplRowConverter* c = nullptr;
    ORb_dspl_row_converter_create(image.h, &c, nullptr);
    const converter_ref owner{c};
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->icc, nullptr);
    int far = 0, moved = 0;
    std::vector<uint8_t> read(static_cast<size_t>(w * 3));
    for (int64_t b = 0; b < h; ++b) {
        const uint8_t* got = ORb_dspl_row_get(image.h, b, c);
        ASSERT_NE(got, nullptr);
        for (int64_t x = 0; x < w; ++x) {
            const auto& want = reference[static_cast<size_t>((h - 1 - b) * w + x)];
            const uint8_t* own = px.data() + ((h - 1 - b) * w + x) * 3;
            for (int k = 0; k < 3; ++k) {
                // Blue, green, red against transicc's red, green, blue.
                const int expected = static_cast<int>(std::lround(want[2 - k]));
                far = std::max(far, std::abs(got[x * 3 + k] - expected));
                moved = std::max(moved, std::abs(got[x * 3 + k] - own[2 - k]));
            }
        }
        ASSERT_EQ(ORb_dspl_row_read(image.h, h - 1 - b, read.data(), PX_PIXEL_UNPACKED, c), 0);
        EXPECT_EQ(std::memcmp(read.data(), got, read.size()), 0) << b;
    }
    EXPECT_LE(far, 2);
    // The profiles really changed the colours (a98 is wider than sRGB).
    EXPECT_GT(moved, 10);
    KR_error_clear();
}
