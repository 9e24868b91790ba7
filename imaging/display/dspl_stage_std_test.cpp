// The standard stage on pictures ImageMagick wrote and our readers loaded: point sampling against
// `-sample` (offset 0, the first pixel of each span), the fixed palettes against the same sample
// put through the ordered dither, smooth enlargement against `-interpolative-resize`, area
// averaging against `-scale`, and the key-colour masks against the sampled colours.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "platform/gdi/testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using dspl_stage_test::magick_rgb;
using dspl_stage_test::scratch;

namespace {

constexpr int64_t kW = 66, kH = 42;

struct picture {
    const char* what;
    const char* make;  // ImageMagick options after the crop of rose:
    int64_t bits;      // the stage's depth
};
const picture kPictures[] = {
    {"24-bit", "PNG24:", 24},
    {"8-bit grey", "-colorspace Gray -type Grayscale -depth 8 PNG:", 8},
    {"8-bit indexed", "-colors 200 PNG8:", 8},
    {"4-bit indexed", "-colors 16 -define png:bit-depth=4 -define png:color-type=3 PNG8:", 4},
    {"4-bit grey", "-colorspace Gray -type Grayscale -depth 4 PNG:", 4},
};

struct zoom {
    const char* what;
    int64_t w, h;
};
const zoom kZooms[] = {{"1/3", 22, 14}, {"1/2", 33, 21}, {"2", 132, 84}, {"3.5", 231, 147}};

class loaded {
public:
    explicit loaded(const picture& p) {
        file_ = scratch(std::string("pic") + std::to_string(p.bits) + ".png");
        const std::string make = p.make;
        const std::string type = make.substr(make.rfind(' ') + 1);
        const std::string options = make.substr(0, make.rfind(' ') + (make.find(' ') == std::string::npos ? 0 : 1));
        ok_ =
            pxcore_testing::run("convert rose: -crop " + std::to_string(kW) + "x" + std::to_string(kH) +
                                "+2+2 +repage " + (make.find(' ') == std::string::npos ? "" : options) + type + file_);
        if (ok_) ok_ = iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr) == 0 && image_.h;
    }
    ~loaded() { std::remove(file_.c_str()); }
    bool ok() const { return ok_; }
    HIORRA image() const { return image_.h; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    page_test::image_ref image_;
    bool ok_ = false;
};

std::vector<uint8_t> sampled(const std::string& file, const zoom& z) {
    return dspl_stage_test::sampled(file, kW, kH, z.w, z.h);
}

// The fixed palette's colour of a sampled pixel at (x, row from the top) of a destination h high.
void dithered(const PXDsplStageState& s, const uint8_t* rgb, int64_t x, int64_t top_row, int64_t h, uint8_t* out) {
    const uint16_t d = dspl_dither_value(h - 1 - top_row, x);
    const uint8_t b = rgb[2], g = rgb[1], r = rgb[0];
    int32_t index = 0;
    switch (s.depth) {
        case 1: index = dspl_dither_bit(b, g, r, d); break;
        case 4: index = dspl_dither_index16(b, g, r, d); break;
        default:
            index = (s.flags & kDsplFlagCube) ? dspl_dither_index216(b, g, r, d) : dspl_dither_index332(b, g, r, d);
    }
    const uint8_t* e = s.palette + index * 4;
    out[0] = e[2];
    out[1] = e[1];
    out[2] = e[0];
}

}  // namespace

TEST(DsplStageStandard, PointSamplingEqualsImageMagicksSampleAtEveryDepthZoomAndDithering) {
    for (const picture& p : kPictures) {
        SCOPED_TRACE(p.what);
        loaded pic(p);
        ASSERT_TRUE(pic.ok());
        ASSERT_EQ(ORb_dspl_bits_get(pic.image()), p.bits);
        for (const zoom& z : kZooms) {
            SCOPED_TRACE(z.what);
            const std::vector<uint8_t> want = sampled(pic.file(), z);
            ASSERT_EQ(want.size(), static_cast<size_t>(z.w * z.h * 3));
            // Keep the depth; 8-bit, 16-colour, 2-colour and cube palettes with the dither forced.
            for (const uint32_t dithering : {4u, 0x101u, 0x102u, 0x103u, 0x301u}) {
                SCOPED_TRACE(dithering);
                dspl_stage_test::options o;
                o.width = z.w;
                o.height = z.h;
                o.dithering = dithering;
                dspl_stage_test::run r;
                dspl_stage_test::stage_run(pic.image(), o, r);
                ASSERT_EQ(r.prepared | r.arranged | r.created | r.rendered, 0);
                ASSERT_NE(r.buffer, nullptr);
                ASSERT_EQ(KR_error_check(), 0);
                if (dithering == 4) {
                    EXPECT_EQ(r.state.depth, p.bits);
                } else {
                    EXPECT_NE(r.state.flags & kDsplFlagFixedPalette, 0u);
                }
                const std::string bmp = scratch("out.bmp"), png = scratch("out.png");
                ASSERT_TRUE(dspl_stage_test::bmp_write(r.buffer, bmp));
                const std::vector<uint8_t> got = magick_rgb(bmp);
                ASSERT_EQ(got, dspl_stage_test::buffer_rgb(r.buffer)) << "the BMP reads back as the buffer";
                // Painted through the device output, the buffer looks the same.
                ASSERT_TRUE(dspl_stage_test::paint_png(r, png));
                EXPECT_EQ(pxcore_testing::differing_pixels(bmp, png), 0);
                std::remove(bmp.c_str());
                std::remove(png.c_str());
                ASSERT_EQ(got.size(), want.size());
                int64_t wrong = 0;
                for (int64_t y = 0; y < z.h; ++y) {
                    for (int64_t x = 0; x < z.w; ++x) {
                        const size_t k = static_cast<size_t>((y * z.w + x) * 3);
                        uint8_t expected[3] = {want[k], want[k + 1], want[k + 2]};
                        if (r.state.flags & kDsplFlagFixedPalette) dithered(r.state, &want[k], x, y, z.h, expected);
                        if (std::memcmp(expected, &got[k], 3) != 0 && wrong++ < 3)
                            ADD_FAILURE() << "x " << x << " y " << y;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Tiles anywhere in the destination, and an image rectangle that does not start at the origin,
// read the same source pixels as one full draw of that rectangle, in the rows and in the mask.
TEST(DsplStageStandard, TilesAndImageRectangleOffsetsReadTheSamePixels) {
    loaded pic(kPictures[0]);
    ASSERT_TRUE(pic.ok());
    const PXDsplRect rect{7, 5, 40, 30};
    const std::vector<uint8_t> want = dspl_stage_test::sampled(pic.file(), 40, 30, 100, 75, "-crop 40x30+7+5 +repage ");
    ASSERT_EQ(want.size(), 100u * 75 * 3);
    for (const PXDsplRect tile :
         {PXDsplRect{0, 0, 100, 75}, PXDsplRect{13, 0, 50, 75}, PXDsplRect{31, 17, 69, 40}, PXDsplRect{99, 74, 1, 1}}) {
        SCOPED_TRACE(std::to_string(tile.x) + "," + std::to_string(tile.y));
        dspl_stage_test::options o;
        o.width = 100;
        o.height = 75;
        o.image_rect = rect;
        o.tile = tile;
        // The key is the colour of the tile's last pixel.
        const uint8_t* last =
            &want[static_cast<size_t>(((tile.y + tile.height - 1) * 100 + tile.x + tile.width - 1) * 3)];
        const uint8_t key[3] = {last[2], last[1], last[0]};
        o.mask = true;
        std::memcpy(o.key, key, 3);
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(pic.image(), o, r);
        ASSERT_NE(r.buffer, nullptr);
        ASSERT_NE(r.mask, nullptr);
        const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
        const std::vector<uint8_t> bits = dspl_stage_test::buffer_rgb(r.mask);
        for (int64_t y = 0; y < tile.height; ++y) {
            const uint8_t* expected = &want[static_cast<size_t>(((tile.y + y) * 100 + tile.x) * 3)];
            ASSERT_EQ(0, std::memcmp(&got[static_cast<size_t>(y * r.buffer->width * 3)], expected,
                                     static_cast<size_t>(tile.width * 3)))
                << "row " << y;
            for (int64_t x = 0; x < tile.width; ++x) {
                const bool is_key =
                    expected[x * 3] == key[2] && expected[x * 3 + 1] == key[1] && expected[x * 3 + 2] == key[0];
                ASSERT_EQ(bits[static_cast<size_t>((y * r.mask->width + x) * 3)] != 0, is_key) << x << "," << y;
            }
        }
    }
}

// Smooth enlargement goes through the row scaler: within one level of ImageMagick's bilinear
// interpolative resize, for true colour, grey and indexed pictures (the indexed ones as true
// colour).
TEST(DsplStageStandard, SmoothEnlargementAgreesWithBilinearInterpolativeResize) {
    for (const picture& p : kPictures) {
        SCOPED_TRACE(p.what);
        loaded pic(p);
        ASSERT_TRUE(pic.ok());
        for (const zoom& z : {kZooms[2], kZooms[3]}) {
            SCOPED_TRACE(z.what);
            dspl_stage_test::options o;
            o.width = z.w;
            o.height = z.h;
            o.antialias = 0x1000;
            o.dithering = 0;  // the device's depth: true colour in the stand-in
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(pic.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            ASSERT_EQ(KR_error_check(), 0);
            EXPECT_NE(r.state.flags & kDsplFlagInterpolate, 0u);
            int32_t grey = 0;
            iPX_image_is_gray(pic.image(), &grey);
            EXPECT_EQ(grey != 0, std::string(p.what).find("grey") != std::string::npos);
            EXPECT_EQ(r.state.depth, grey ? 8 : 24);
            const std::vector<uint8_t> want =
                magick_rgb(pic.file(), "-interpolate bilinear -interpolative-resize " + std::to_string(z.w) + "x" +
                                           std::to_string(z.h) + "!");
            const std::vector<uint8_t> got = dspl_stage_test::buffer_rgb(r.buffer);
            ASSERT_EQ(got.size(), want.size());
            // Weights of 8 fraction bits, each pass rounding down: one level off at integer zooms,
            // two at most (on a few pixels) at others.
            int worst = 0;
            int64_t past_one = 0;
            for (size_t k = 0; k < got.size(); ++k) {
                worst = std::max(worst, std::abs(got[k] - want[k]));
                past_one += std::abs(got[k] - want[k]) > 1;
            }
            EXPECT_LE(worst, z.w % kW == 0 ? 1 : 2);
            EXPECT_LE(past_one * 100, static_cast<int64_t>(got.size())) << past_one << " of " << got.size();
        }
    }
}

// Both directions reduced with shrink smoothing: area averages, equal to ImageMagick's box `-scale`
// within one level at integer ratios; an indexed picture is averaged as true colour.
TEST(DsplStageStandard, AreaAveragingAgreesWithScaleAtIntegerRatios) {
    for (const picture& p : kPictures) {
        SCOPED_TRACE(p.what);
        loaded pic(p);
        ASSERT_TRUE(pic.ok());
        for (const zoom& z : {kZooms[0], kZooms[1]}) {
            SCOPED_TRACE(z.what);
            dspl_stage_test::options o;
            o.width = z.w;
            o.height = z.h;
            o.antialias = 0x10000;
            o.dithering = 0;
            dspl_stage_test::run r;
            dspl_stage_test::stage_run(pic.image(), o, r);
            ASSERT_NE(r.buffer, nullptr);
            EXPECT_EQ(r.state.flags & kDsplFlagModeField, kDsplFlagAreaAverage);
            const std::vector<uint8_t> want =
                magick_rgb(pic.file(), "-scale " + std::to_string(z.w) + "x" + std::to_string(z.h) + "!");
            EXPECT_LE(dspl_stage_test::worst_difference(dspl_stage_test::buffer_rgb(r.buffer), want), 1);
        }
    }
}

// Key-colour masks: 1 exactly where the sampled pixel has the key colour, at every depth; a key
// that never occurs gives an all-zero mask.
TEST(DsplStageStandard, KeyColourMasksMarkExactlyTheSampledKeyPixels) {
    for (const picture& p : kPictures) {
        SCOPED_TRACE(p.what);
        loaded pic(p);
        ASSERT_TRUE(pic.ok());
        for (const zoom& z : kZooms) {
            SCOPED_TRACE(z.what);
            const std::vector<uint8_t> want = sampled(pic.file(), z);
            ASSERT_EQ(want.size(), static_cast<size_t>(z.w * z.h * 3));
            for (const size_t probe : {size_t{0}, want.size() / 2 + 3, size_t{1} << 30}) {
                dspl_stage_test::options o;
                o.width = z.w;
                o.height = z.h;
                o.mask = true;
                const bool absent = probe >= want.size();
                // Blue, green, red of a sampled pixel, or a colour rose: has not.
                const uint8_t key[3] = {absent ? uint8_t{1} : want[probe / 3 * 3 + 2],
                                        absent ? uint8_t{254} : want[probe / 3 * 3 + 1],
                                        absent ? uint8_t{3} : want[probe / 3 * 3]};
                std::memcpy(o.key, key, 3);
                dspl_stage_test::run r;
                dspl_stage_test::stage_run(pic.image(), o, r);
                ASSERT_NE(r.mask, nullptr);
                ASSERT_EQ(r.masked, 0);
                const std::vector<uint8_t> bits = dspl_stage_test::buffer_rgb(r.mask);
                int64_t marked = 0, wrong = 0;
                for (int64_t k = 0; k < z.w * z.h; ++k) {
                    const bool is_key = want[k * 3] == key[2] && want[k * 3 + 1] == key[1] && want[k * 3 + 2] == key[0];
                    const bool bit = bits[k * 3] != 0;
                    marked += bit;
                    wrong += bit != is_key;
                }
                EXPECT_EQ(wrong, 0);
                if (absent) {
                    EXPECT_EQ(marked, 0);
                } else {
                    EXPECT_GT(marked, 0);
                }
            }
        }
    }
}

// Prepare's choices that differ from the plain rules: an indexed picture reduced with smoothing
// for a printer is averaged as true colour (an indexed output without colours would print
// black); a 4-bit grey picture enlarged smoothly becomes one grey byte a pixel.
TEST(DsplStageStandard, PrinterReductionAndFourBitGreyEnlargement) {
    win::HDC printer = platform::gdi::testing::create_printer_dc(200, 200, 100, nullptr);
    ASSERT_NE(printer, nullptr);
    struct row {
        const picture& p;
        zoom z;
        int32_t antialias;
        win::HDC dc;
        int32_t depth;
        const char* peer;
    };
    for (const row& c :
         {row{kPictures[2], kZooms[1], 0x10000, printer, 24, "-scale"},
          row{kPictures[3], kZooms[0], 0x10000, printer, 24, "-scale"},
          row{kPictures[4], kZooms[2], 0x1000, nullptr, 8, "-interpolate bilinear -interpolative-resize"},
          row{kPictures[4], kZooms[1], 0x10000, nullptr, 8, "-scale"}}) {
        SCOPED_TRACE(std::string(c.p.what) + " " + c.z.what);
        loaded pic(c.p);
        ASSERT_TRUE(pic.ok());
        dspl_stage_test::options o;
        o.width = c.z.w;
        o.height = c.z.h;
        o.antialias = c.antialias;
        o.dithering = 0;
        o.dc = c.dc;
        dspl_stage_test::run r;
        dspl_stage_test::stage_run(pic.image(), o, r);
        ASSERT_NE(r.buffer, nullptr);
        EXPECT_EQ(r.state.depth, c.depth);
        EXPECT_EQ(r.state.palette_count, c.depth == 24 ? 0 : 256);
        const std::vector<uint8_t> want = magick_rgb(
            pic.file(), std::string(c.peer) + " " + std::to_string(c.z.w) + "x" + std::to_string(c.z.h) + "!");
        EXPECT_LE(dspl_stage_test::worst_difference(dspl_stage_test::buffer_rgb(r.buffer), want), 1);
    }
    win::DeleteDC(printer);
}

// The row scaler as the LUT and CMYK stages call it, with an output area at the picture's own
// depth: 16-bit samples blend with 16 fraction bits, the products in 64 bits, signed samples with
// their sign. A 2 x 2 picture enlarged to 4 x 2 (x only): columns 0 and 3 are the edges, 1 and 2
// take weights 1/4 and 3/4 of the pair.
TEST(DsplRowScaler, SixteenBitSamplesBlendWithoutOverflow) {
    struct row {
        const char* what;
        int32_t is_signed;
        uint16_t left, right;
        std::vector<int64_t> want;
    };
    for (const row& c : {row{"unsigned", 0, 0, 65535, {0, 16383, 49151, 65535}},
                         row{"signed", 1, 0x8000, 0x7FFF, {-32768, -16385, 16383, 32767}}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> px;
        for (int k = 0; k < 2; ++k)
            for (const uint16_t v : {c.left, c.right}) px.insert(px.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
        page_test::image_ref image;
        image.h = page_test::page_from_samples(2, 2, 2, 1, px, 16);
        ASSERT_NE(image.h, nullptr);
        if (c.is_signed) {
            ASSERT_EQ(iPX_image_is_signed_set(image.h, 1), 0);
        }
        ASSERT_EQ(ORb_dspl_bits_get(image.h), 16);
        PXDsplScaleRecord scale{};
        scale.destination_width = 4;
        scale.destination_height = 2;
        scale.source_width = 2;
        scale.source_height = 2;
        ASSERT_EQ(std_scale_arrays_create(image.h, 0, nullptr, nullptr, &scale), 0);
        PXDsplGroup group{};
        group.image_rect = {0, 0, 2, 2};
        PXDsplStageState state{};
        state.flags = kDsplFlagIdentityLUT;
        PXDsplBuffer* buffer = dspl_stage_test::mask_buffer_create(4, 2);  // only its size is read
        ASSERT_NE(buffer, nullptr);
        const PXDsplRect tile{0, 0, 4, 2};
        std::vector<uint8_t> out(static_cast<size_t>(dspl_row_stride_get(4, 16) * 2), 0xAA);
        EXPECT_EQ(dspl_rows_interpolate(image.h, buffer, &tile, dspl_y_map(&scale), &scale, &group, &state, nullptr,
                                        nullptr, out.data()),
                  0);
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < 4; ++x) {
                uint16_t v;
                std::memcpy(&v, &out[static_cast<size_t>(r * dspl_row_stride_get(4, 16) + x * 2)], 2);
                EXPECT_EQ(c.is_signed ? int64_t{static_cast<int16_t>(v)} : int64_t{v}, c.want[x]) << r << "," << x;
            }
        }
        ORb_dspl_buffer_delete(buffer);
        ORb_dspl_scale_record_release(&scale);
        KR_error_clear();
    }
}
