// The page display exporter on pages loaded through the readers: area reductions against netpbm's
// pamscale (pixel mixing on the stored values) and ImageMagick's -scale, the bitmaps read back by ImageMagick through a
// BMP header, the bilevel boxes of a Group 4 page, and requests a caller could get wrong.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dspl_bitmap_writer.h"
#include "dspl_exporter.h"
#include "io/load_roads.h"
#include "model/page_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/child_testing.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

namespace {

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_export_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> bytes_of(const std::string& command, const std::string& out) {
    if (!pxcore_testing::run(command + out)) return {};
    std::vector<uint8_t> b = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    return b;
}

// The stage state of a draw without display tables.
PXDsplStageState identity_state() {
    PXDsplStageState s{};
    for (int k = 0; k < 256; ++k) s.lut_red[k] = s.lut_green[k] = s.lut_blue[k] = static_cast<uint8_t>(k);
    s.background[0] = s.background[1] = s.background[2] = 255;
    return s;
}

struct rendered {
    int64_t result = 0;
    int64_t width = 0, rows = 0, bits = 0, stride = 0;
    std::vector<uint8_t> pixels;  // bottom-up rows
};

using display_call = int64_t (*)(void*, const void*, const void*, const void*, const void*, void*);

// through: a component's forwarding entry instead of the direct call.
rendered render(HIORRA image, PXDsplRect destination, PXDsplRect tile, int64_t bits, int32_t antialias,
                int32_t value1 = 50, display_call through = nullptr, const std::vector<uint8_t>* grey_lut = nullptr) {
    PXDsplGroup group;
    PXDIB* dib = page_dib(image);
    group.image_rect = {0, 0, dib->WidthGet(), dib->HeightGet()};
    group.antialias = antialias;
    group.antialias_value1 = value1;
    PXDsplStageState state = identity_state();
    if (grey_lut) {
        // The stage's copy of the group's grey table.
        state.grey_lut = const_cast<uint8_t*>(grey_lut->data());
        state.grey_lut_size = grey_lut->size();
    }
    rendered r;
    r.width = tile.width;
    r.rows = tile.height;
    r.bits = bits;
    r.stride = std::max<int64_t>(PXBitmapWriter_stride(tile.width, bits), 0);
    r.pixels.assign(static_cast<size_t>(r.stride * std::max<int64_t>(tile.height, 0)) + 1, 0);
    PXDsplBuffer buffer{};
    buffer.bits_per_pixel = static_cast<uint16_t>(bits);
    buffer.width = static_cast<int32_t>(tile.width);
    buffer.rows = static_cast<int32_t>(tile.height);
    buffer.pixels = r.pixels.data();
    buffer.pixel_size = static_cast<int32_t>(r.pixels.size() - 1);
    r.result = through ? through(page_of(image), &group, &tile, &destination, &state, &buffer)
                       : PXPage_display_to_DIB(page_of(image), &group, &tile, &destination, &state, nullptr, &buffer,
                                               nullptr, nullptr, &group);
    return r;
}

// Bytes of a rendered bitmap as ImageMagick reads it through a BMP header (rows from the top):
// "rgb:" or "gray:" output. palette: 4-byte entries for the indexed depths.
std::vector<uint8_t> through_bmp(const rendered& r, const std::string& format,
                                 const std::vector<uint8_t>& palette = {}) {
    const int64_t colours = r.bits <= 8 ? (int64_t{1} << r.bits) : 0;
    const int64_t offset = 54 + colours * 4, size = offset + static_cast<int64_t>(r.stride * r.rows);
    std::vector<uint8_t> f(static_cast<size_t>(size), 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, static_cast<uint32_t>(offset), 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(r.width), 4);
    put(22, static_cast<uint32_t>(r.rows), 4);
    put(26, 1, 2);
    put(28, static_cast<uint32_t>(r.bits), 2);
    put(46, static_cast<uint32_t>(colours), 4);
    for (int64_t k = 0; k < colours; ++k)
        for (int c = 0; c < 4; ++c) {
            const size_t at = static_cast<size_t>(k * 4 + c);
            // Without a palette of their own, indices are grey levels of the depth.
            const uint8_t grey = static_cast<uint8_t>(k * 255 / (colours - 1));
            f[static_cast<size_t>(54) + at] = at < palette.size() ? palette[at] : (c < 3 ? grey : 0);
        }
    std::memcpy(f.data() + offset, r.pixels.data(), static_cast<size_t>(r.stride * r.rows));
    const std::string bmp = scratch("tile.bmp");
    pxcore_testing::write_file(bmp, f);
    std::vector<uint8_t> out = bytes_of("convert " + bmp + " -depth 8 " + format, scratch("tile.raw"));
    std::remove(bmp.c_str());
    return out;
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

class DisplayExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("pamscale") || !pxcore_testing::tool_available("convert"))
            GTEST_SKIP() << "netpbm and ImageMagick are needed";
    }
    HIORRA load(const std::string& make, const std::string& name) {
        file_ = scratch(name);
        EXPECT_TRUE(pxcore_testing::run("convert " + make + file_));
        KR_error_clear();
        EXPECT_EQ(iPX_load_file(0, file_.c_str(), 1, &image_.h, nullptr), 0);
        return image_.h;
    }
    void TearDown() override {
        if (!file_.empty()) std::remove(file_.c_str());
    }
    std::string file_;
    page_test::image_ref image_;
};

// Area reductions of colour and grey pages agree with pamscale's pixel mixing, and at whole
// ratios with ImageMagick's -scale, within one level.
TEST_F(DisplayExport, AreaReductionAgreesWithPeers) {
    struct row {
        const char* what;
        const char* make;    // the page, from ImageMagick's rose: (70 x 46)
        const char* netpbm;  // the same picture as a netpbm file
        const char* format;  // ImageMagick's raw output of the bitmap
        int64_t bits;        // output bit count
        int64_t W, H;
        bool whole;  // a whole ratio: ImageMagick's -scale agrees too
        bool deep;   // pamscale answers in 16 bits: divided by 256 as the display does
    };
    const row rows[] = {
        {"24-bit RGB, 70x46 to 23x15", "rose: -depth 8 png24:", "rose: -depth 8 ppm:", "rgb:", 24, 23, 15, false,
         false},
        {"24-bit RGB, halves", "rose: -depth 8 png24:", "rose: -depth 8 ppm:", "rgb:", 24, 35, 23, true, false},
        {"24-bit RGB, equal width, a third down", "rose: -crop 70x45+0+0 +repage -depth 8 png24:",
         "rose: -crop 70x45+0+0 +repage -depth 8 ppm:", "rgb:", 24, 70, 15, true, false},
        {"8-bit grey, 70x46 to 9x7", "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:",
         "rose: -colorspace Gray -depth 8 pgm:", "gray:", 8, 9, 7, false, false},
        {"8-bit grey, halves", "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:",
         "rose: -colorspace Gray -depth 8 pgm:", "gray:", 8, 35, 23, true, false},
        {"16-bit grey, 70x46 to 31x20", "rose: -colorspace Gray -depth 16 -define png:color-type=0 png:",
         "rose: -colorspace Gray -depth 16 pgm:", "gray:", 8, 31, 20, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, "in.png");
        ASSERT_NE(image, nullptr);
        const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
        const rendered out = render(image, {0, 0, r.W, r.H}, {0, 0, r.W, r.H}, r.bits, 0x10000);
        ASSERT_EQ(out.result, 0);
        const std::vector<uint8_t> ours = through_bmp(out, r.format);

        const std::string pnm = scratch("in.pnm");
        ASSERT_TRUE(pxcore_testing::run("convert " + std::string(r.netpbm) + pnm));
        std::vector<uint8_t> mixed =
            bytes_of("pamscale -linear -xsize " + std::to_string(r.W) + " -ysize " + std::to_string(r.H) + " " + pnm +
                         " | convert - -depth " + (r.deep ? "16 -endian MSB " : "8 ") + r.format,
                     scratch("mixed.raw"));
        if (r.deep) {
            std::vector<uint8_t> levels(mixed.size() / 2);
            for (size_t i = 0; i < levels.size(); ++i) {
                const double v = std::floor((mixed[2 * i] * 256 + mixed[2 * i + 1]) / 256.0 + 0.5);
                levels[i] = static_cast<uint8_t>(std::min(v, 255.0));
            }
            mixed = levels;
        }
        EXPECT_LE(max_difference(ours, mixed), 1) << w << "x" << h << " to " << r.W << "x" << r.H;
        if (r.whole) {
            const std::vector<uint8_t> scaled = bytes_of("convert " + pnm + " -scale " + std::to_string(r.W) + "x" +
                                                             std::to_string(r.H) + "! -depth 8 " + r.format,
                                                         scratch("scaled.raw"));
            EXPECT_LE(max_difference(ours, scaled), 1);
        }
        std::remove(pnm.c_str());
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// The general area scaler, the two-pass scalings and the bilinear enlargement through the page
// display, against peers on the same file: netpbm's pamscale for the area means (alpha flattened
// over the white background afterwards by ImageMagick), and for bilinear enlargements
// ImageMagick's triangle filter (centre-aligned, computed in 16 bits) or vips's bilinear
// interpolator. The enlargement keeps its fractions and rounds once, so it lies within one level
// of them; a two-pass scaling enlarges the area pass's rounded means, and the means of colour and
// alpha are rounded apart before the blend, so those rows may lie 2 levels off. In a reference
// command "IN" is the file, "W" and "H" the destination size.
TEST_F(DisplayExport, ScalersAgreeWithPeers) {
    struct row {
        const char* what;
        const char* make;       // the page, from ImageMagick's rose: (70 x 46)
        int64_t W, H;           // destination size
        int32_t antialias;      // aliasing word
        const char* reference;  // a shell command writing 8-bit "rgb:" bytes to the path appended
        int tolerance;
    };
    const row rows[] = {
        {"indexed (90 colours) to a third", "rose: -colors 90 png8:", 23, 15, 0x10000,
         "convert IN -depth 8 ppm:- | pamscale -linear -xsize W -ysize H | convert - -depth 8 rgb:", 1},
        {"16-bit grey to 31 x 20", "rose: -colorspace Gray -depth 16 -define png:color-type=0 png:", 31, 20, 0x10000,
         "convert IN -depth 16 pgm:- | pamscale -linear -xsize W -ysize H | convert - -depth 8 rgb:", 1},
        {"12-bit grey TIFF to 27 x 17", "rose: -colorspace Gray -depth 12 tif:", 27, 17, 0x10000,
         "convert IN -depth 16 pgm:- | pamscale -linear -xsize W -ysize H | convert - -depth 8 rgb:", 1},
        {"48-bit RGB to 29 x 19", "rose: -depth 16 png48:", 29, 19, 0x10000,
         "convert IN -depth 16 ppm:- | pamscale -linear -xsize W -ysize H | convert - -depth 8 rgb:", 1},
        {"RGB with alpha to 23 x 15", "rose: -alpha set -channel A -fx 'i/w' +channel -depth 8 png32:", 23, 15, 0x10000,
         "convert IN -depth 16 pam:- | pamscale -linear -xsize W -ysize H | convert - -background white -flatten "
         "-depth 8 rgb:",
         2},
        {"grey with alpha to 23 x 15",
         "rose: -colorspace Gray -alpha set -channel A -fx 'j/h' +channel -depth 8 -define png:color-type=4 png:", 23,
         15, 0x10000,
         "convert IN -depth 16 pam:- | pamscale -linear -xsize W -ysize H | convert - -background white -flatten "
         "-depth 8 rgb:",
         1},
        {"reduced across, enlarged down (two passes)", "rose: -depth 8 png24:", 23, 92, 0x11000,
         "convert IN -depth 8 ppm:- | pamscale -linear -xsize W -ysize 46 | convert - -interpolate bilinear "
         "-interpolative-resize Wx92! -depth 8 rgb:",
         2},
        {"enlarged across, reduced down (two passes)", "rose: -depth 8 png24:", 140, 15, 0x11000,
         "convert IN -depth 8 ppm:- | pamscale -linear -xsize 70 -ysize H | convert - -interpolate bilinear "
         "-interpolative-resize 140xH! -depth 8 rgb:",
         2},
        {"4-bit grey reduced across, enlarged down (two passes)",
         "rose: -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 png:", 23, 92, 0x11000,
         "convert IN -depth 8 pgm:- | pamscale -linear -xsize W -ysize 46 | convert - -interpolate bilinear "
         "-interpolative-resize Wx92! -depth 8 rgb:",
         2},
        {"bilinear colour enlargement 2.5 times", "rose: -depth 8 png24:", 175, 115, 0x1000,
         "vips affine IN SCRATCH.v '2.5 0 0 2.5' --interpolate bilinear --odx 0.75 --ody 0.75 --oarea '0 0 W H' "
         "--extend copy && vips copy SCRATCH.v SCRATCH.png && convert SCRATCH.png -depth 8 rgb:",
         1},
        {"bilinear colour enlargement 2.5 times, triangle filter", "rose: -depth 8 png24:", 175, 115, 0x1000,
         "convert IN -filter Triangle -resize WxH! -depth 8 rgb:", 1},
        {"bilinear colour enlargement 3 times, triangle filter", "rose: -depth 8 png24:", 210, 138, 0x1000,
         "convert IN -filter Triangle -resize WxH! -depth 8 rgb:", 1},
        {"bilinear colour enlargement 7 times, triangle filter", "rose: -depth 8 png24:", 490, 322, 0x1000,
         "convert IN -filter Triangle -resize WxH! -depth 8 rgb:", 1},
        {"bilinear 4-bit grey enlargement 2 times",
         "rose: -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 png:", 140, 92, 0x1000,
         "convert IN -filter Triangle -resize WxH! -depth 8 rgb:", 1},
        {"bilinear grey enlargement 3 times",
         "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:", 210, 138, 0x1000,
         "convert IN -filter Triangle -resize WxH! -depth 8 rgb:", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, "in.png");
        ASSERT_NE(image, nullptr);
        const rendered out = render(image, {0, 0, r.W, r.H}, {0, 0, r.W, r.H}, 24, r.antialias);
        ASSERT_EQ(out.result, 0);
        std::string command = r.reference;
        auto replace = [&](const std::string& key, const std::string& value) {
            for (size_t at = command.find(key); at != std::string::npos; at = command.find(key, at + value.size()))
                command.replace(at, key.size(), value);
        };
        replace("SCRATCH", scratch("vips"));
        replace("IN", file_);
        replace("W", std::to_string(r.W));
        replace("H", std::to_string(r.H));
        const std::vector<uint8_t> theirs = bytes_of(command, scratch("peer.raw"));
        EXPECT_LE(max_difference(through_bmp(out, "rgb:"), theirs), r.tolerance) << command;
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// Reductions through the group's grey table: an 8-bit page averages its samples and looks the mean
// up once; a 16-bit page looks its samples up while its rows are converted and averages the
// table's values. The table inverts: pamscale's means of the page, inverted.
TEST_F(DisplayExport, AreaReductionsThroughTheGreyTable) {
    struct row {
        const char* what;
        const char* make;
        const char* netpbm;
        size_t entries;
    };
    const row rows[] = {
        {"8-bit grey", "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:",
         "rose: -colorspace Gray -depth 8 pgm:", 256},
        {"16-bit grey", "rose: -colorspace Gray -depth 16 -define png:color-type=0 png:",
         "rose: -colorspace Gray -depth 16 pgm:", 65536},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, "in.png");
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> table(r.entries);
        for (size_t k = 0; k < table.size(); ++k)
            table[k] = static_cast<uint8_t>(255 - (r.entries == 256 ? k : k >> 8));
        const rendered out = render(image, {0, 0, 23, 15}, {0, 0, 23, 15}, 24, 0x10000, 50, nullptr, &table);
        ASSERT_EQ(out.result, 0);
        const std::string pnm = scratch("in.pnm");
        ASSERT_TRUE(pxcore_testing::run("convert " + std::string(r.netpbm) + pnm));
        const std::vector<uint8_t> mixed =
            bytes_of("pamscale -linear -xsize 23 -ysize 15 " + pnm + " | convert - -negate -depth 8 gray:",
                     scratch("mixed.raw"));
        std::remove(pnm.c_str());
        EXPECT_LE(max_difference(through_bmp(out, "gray:"), mixed), 1);
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// A tile inside the destination gives exactly the pixels of that part of the whole export.
TEST_F(DisplayExport, TilesMatchTheWholeExport) {
    HIORRA image = load("rose: -depth 8 png24:", "in.png");
    ASSERT_NE(image, nullptr);
    const PXDsplRect destination{0, 0, 29, 19};
    const rendered whole = render(image, destination, {0, 0, 29, 19}, 24, 0x10000);
    ASSERT_EQ(whole.result, 0);
    const PXDsplRect tile{7, 5, 13, 9};
    const rendered part = render(image, destination, tile, 24, 0x10000);
    ASSERT_EQ(part.result, 0);
    for (int64_t y = 0; y < tile.height; ++y)
        for (int64_t x = 0; x < tile.width * 3; ++x) {
            const uint8_t a = part.pixels[static_cast<size_t>((tile.height - 1 - y) * part.stride + x)];
            const uint8_t b =
                whole.pixels[static_cast<size_t>((19 - 1 - (tile.y + y)) * whole.stride + tile.x * 3 + x)];
            ASSERT_EQ(a, b) << "row " << y << " byte " << x;
        }
}

// Same size and reductions without the colour word take the nearest pixel of the picture
// ImageMagick decodes.
TEST_F(DisplayExport, NearestPixelAgreesWithSample) {
    struct row {
        const char* what;
        const char* make;
        const char* format;
        int64_t bits, W, H;
        int32_t antialias;
    };
    const row rows[] = {
        {"24-bit same size", "rose: -depth 8 png24:", "rgb:", 24, 70, 46, 0x10000},
        {"24-bit halves without smoothing", "rose: -depth 8 png24:", "rgb:", 24, 35, 23, 0},
        {"8-bit grey to 8 bits, halves",
         "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:", "gray:", 8, 35, 23, 0},
        {"8-bit grey to 24 bits",
         "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:", "gray:", 24, 70, 46, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image = load(r.make, "in.png");
        ASSERT_NE(image, nullptr);
        const rendered out = render(image, {0, 0, r.W, r.H}, {0, 0, r.W, r.H}, r.bits, r.antialias);
        ASSERT_EQ(out.result, 0);
        // Nearest: destination pixel (X, Y) takes source pixel (floor(X w / W), floor(Y h / H)).
        const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
        const int64_t n = std::string(r.format) == "rgb:" ? 3 : 1;
        const std::vector<uint8_t> decoded =
            bytes_of("convert " + file_ + " -depth 8 " + r.format, scratch("decoded.raw"));
        ASSERT_EQ(decoded.size(), static_cast<size_t>(w * h * n));
        std::vector<uint8_t> sampled;
        for (int64_t Y = 0; Y < r.H; ++Y)
            for (int64_t X = 0; X < r.W; ++X)
                for (int64_t c = 0; c < n; ++c)
                    sampled.push_back(decoded[static_cast<size_t>(((Y * h / r.H) * w + X * w / r.W) * n + c)]);
        EXPECT_EQ(max_difference(through_bmp(out, r.format), sampled), 0);
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// Every layout the exporter reads, at the output depth a draw would choose, read back through a
// BMP header by ImageMagick: the picture ImageMagick decodes from the file, at the same size and
// halved by the nearest pixel, and with the colour word averaged (indexed and shallow pages written
// as indices keep the nearest pixel, since a mean is no index of their palette).
TEST_F(DisplayExport, EveryLayoutReadsBackInImageMagick) {
    struct row {
        const char* what;
        const char* make;
        int64_t bits;  // output bit count
        int tolerance;
        bool averaged;  // halved with the colour word by the area scalers: 2 x 2 means
    };
    const row rows[] = {
        {"1-bit G4 TIFF to 1 bit", "rose: -monochrome -compress Group4 tif:", 1, 0, false},
        {"1-bit G4 TIFF to 24 bits", "rose: -monochrome -compress Group4 tif:", 24, 0, false},
        {"4-bit palette PNG to 4 bits", "rose: -colors 14 -define png:bit-depth=4 -define png:color-type=3 png:", 4, 0,
         false},
        {"8-bit palette PNG to 8 bits", "rose: -colors 90 png8:", 8, 0, false},
        {"8-bit palette PNG to 24 bits", "rose: -colors 90 png8:", 24, 0, true},
        {"4-bit grey PNG to 4 bits",
         "rose: -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 png:", 4, 0, false},
        {"8-bit grey PNG to 8 bits", "rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 png:", 8,
         0, true},
        {"16-bit grey PNG to 24 bits", "rose: -colorspace Gray -depth 16 -define png:color-type=0 png:", 24, 1, true},
        {"24-bit PNG to 24 bits", "rose: -depth 8 png24:", 24, 0, true},
        {"48-bit PNG to 24 bits", "rose: -depth 16 png48:", 24, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HIORRA image =
            load(r.make, std::string("in.") + (std::string(r.make).find("tif:") != std::string::npos ? "tif" : "png"));
        ASSERT_NE(image, nullptr);
        const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
        const std::vector<uint8_t> decoded = bytes_of("convert " + file_ + " -depth 8 rgb:", scratch("decoded.raw"));
        ASSERT_EQ(decoded.size(), static_cast<size_t>(w * h * 3));
        // Indices name the page's palette, or for pages without one the grey ramp of the depth
        // (black and white for bilevel pages).
        std::vector<uint8_t> palette;
        if (const PXPalette* p = page_dib(image)->PaletteGet()) {
            const auto* e = reinterpret_cast<const uint8_t*>(p->Data());
            palette.assign(e, e + p->Count() * 4);
        }
        for (const int32_t antialias : {0, 0x10000})
            for (const int64_t W : {w, w / 2}) {
                const int64_t H = W == w ? h : h / 2;
                const rendered out = render(image, {0, 0, W, H}, {0, 0, W, H}, r.bits, antialias);
                ASSERT_EQ(out.result, 0);
                const bool mean = r.averaged && antialias != 0 && W < w;
                std::vector<uint8_t> expected;
                for (int64_t Y = 0; Y < H; ++Y)
                    for (int64_t X = 0; X < W; ++X)
                        for (int c = 0; c < 3; ++c) {
                            auto at = [&](int64_t x, int64_t y) {
                                return int{decoded[static_cast<size_t>((y * w + x) * 3 + c)]};
                            };
                            const int64_t x = X * w / W, y = Y * h / H;
                            expected.push_back(static_cast<uint8_t>(
                                mean ? (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1) + 2) / 4 : at(x, y)));
                        }
                EXPECT_LE(max_difference(through_bmp(out, "rgb:", palette), expected), mean ? 1 : r.tolerance)
                    << W << "x" << H << " word " << antialias;
            }
        iPX_image_delete(image_.h);
        image_.h = nullptr;
    }
}

// A Group 4 page reduced 2:1 with the grey-scale method at 50 and 25: each 2 x 2 box becomes the
// level its count of 0-valued pixels gives, in a 16-entry ramp between the page's two colours.
TEST_F(DisplayExport, BilevelBoxesOfAGroup4Page) {
    HIORRA image = load("rose: -monochrome -compress Group4 tif:", "in.tif");
    ASSERT_NE(image, nullptr);
    PXDIB* dib = page_dib(image);
    ASSERT_EQ(dib->KindGet(), PX_DIB_KIND_RUNENDS);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet(), W = w / 2, H = h / 2;
    const std::vector<uint8_t> grey = bytes_of("convert " + file_ + " -depth 8 gray:", scratch("grey.raw"));
    ASSERT_EQ(grey.size(), static_cast<size_t>(w * h));
    const PXPalette* palette = dib->PaletteGet() ? dib->PaletteGet() : dspl_bilevel_palette_get();
    const auto* e = reinterpret_cast<const uint8_t*>(palette->Data());
    struct row {
        int32_t value;
        int64_t table[5];  // by the count of 0-valued pixels in a box of four
    };
    const row rows[] = {{50, {15, 10, 5, 0, 0}}, {25, {15, 5, 3, 0, 0}}, {100, {15, 15, 15, 15, 0}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        const rendered out = render(image, {0, 0, W, H}, {0, 0, W, H}, 8, 1, r.value);
        ASSERT_EQ(out.result, 0);
        std::vector<uint8_t> ramp(16 * 4, 0);
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 3; ++c) ramp[k * 4 + c] = static_cast<uint8_t>(e[c] + k * (e[4 + c] - e[c]) / 15);
        const std::vector<uint8_t> seen = through_bmp(out, "gray:", ramp);
        ASSERT_EQ(seen.size(), static_cast<size_t>(W * H));
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) {
                int zeros = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        zeros += grey[static_cast<size_t>((2 * y + dy) * w + 2 * x + dx)] == e[0];
                const int64_t level = r.table[zeros];
                ASSERT_EQ(seen[static_cast<size_t>(y * W + x)], ramp[level * 4]) << x << "," << y;
            }
    }
}

// Requests a caller could get wrong: a result or a refusal, never a large allocation or a write
// past the bitmap.
TEST_F(DisplayExport, HostileRequests) {
    HIORRA image = load("rose: -depth 8 png24:", "in.png");
    ASSERT_NE(image, nullptr);
    struct row {
        const char* what;
        PXDsplRect destination, tile;
        int64_t expected;
    };
    const row rows[] = {
        {"enlarged by 10^5", {0, 0, 7000000, 4600000}, {3500000, 2300000, 16, 16}, 0},
        {"zero-sized destination", {0, 0, 0, 0}, {0, 0, 1, 1}, -4910},
        {"tile past the destination", {0, 0, 35, 23}, {30, 20, 10, 10}, -4910},
        {"negative tile", {0, 0, 35, 23}, {-5, 0, 10, 10}, -4910},
        {"destination past 32 bits", {0, 0, int64_t{1} << 40, 23}, {0, 0, 8, 8}, -4910},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        const rendered out = render(image, r.destination, r.tile, 24, 0x11001);
        EXPECT_EQ(out.result, r.expected);
        if (r.expected == 0) {
            // Bilinear far into the enlargement: the bottom-left pixel of the tile lies halfway
            // between source columns 34 and 35 and rows 22 and 23, so it is the mean of those four
            // samples, rounded.
            const std::vector<uint8_t> src = page_test::samples_of(image);
            auto at = [&](int x, int y, int c) { return int{src[static_cast<size_t>((y * 70 + x) * 3 + c)]}; };
            for (int c = 0; c < 3; ++c) {
                const int sum = at(34, 22, c) + at(35, 22, c) + at(34, 23, c) + at(35, 23, c);
                EXPECT_EQ(out.pixels[static_cast<size_t>(2 - c)], (sum + 2) / 4) << "channel " << c;
            }
        }
    }
    // A bitmap smaller than the tile says it is.
    PXDsplGroup group;
    group.image_rect = {0, 0, 70, 46};
    PXDsplStageState state = identity_state();
    std::vector<uint8_t> small(64);
    PXDsplBuffer buffer{};
    buffer.bits_per_pixel = 24;
    buffer.width = 20;
    buffer.rows = 20;
    buffer.pixels = small.data();
    buffer.pixel_size = 64;
    const PXDsplRect tile{0, 0, 20, 20}, destination{0, 0, 35, 23};
    EXPECT_EQ(PXPage_display_to_DIB(page_of(image), &group, &tile, &destination, &state, nullptr, &buffer, nullptr,
                                    nullptr, &group),
              -4910);
}

// A component binds "CORE.PXPage_display_to_DIB" at its init and draws the same bitmap as a
// direct call.
TEST_F(DisplayExport, AComponentBindsThePageDisplay) {
    HIORRA image = load("rose: -depth 8 png24:", "in.png");
    ASSERT_NE(image, nullptr);
    const std::string folder = DSPL_TEST_COMPONENT_DIR;
    ASSERT_EQ(iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, folder.c_str(), static_cast<int32_t>(folder.size() + 1),
                                 nullptr),
              0);
    comm_direct_fn entry = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("DSPTST.DSPTST_render", &entry), 0);
    const auto through = reinterpret_cast<display_call>(entry);
    for (const int32_t antialias : {0x10000, 0}) {
        const rendered direct = render(image, {0, 0, 23, 15}, {2, 3, 17, 11}, 24, antialias);
        const rendered bound = render(image, {0, 0, 23, 15}, {2, 3, 17, 11}, 24, antialias, 50, through);
        ASSERT_EQ(direct.result, 0);
        EXPECT_EQ(bound.result, 0);
        EXPECT_EQ(bound.pixels, direct.pixels);
    }
}

// A 1 x 1 target from a 60,000 x 60,000 bilevel page: the box is too large for its tables and is
// refused as memory, while the colour method reduces the blank page to one white pixel.
TEST(DisplayExportLarge, HugeBilevelPageToOnePixel) {
    KR_error_clear();
    PXDIB* dib = DIB_object_create(60000, 60000, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1));
    ASSERT_EQ(dib->KindGet(), PX_DIB_KIND_RUNENDS);
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    page_test::image_ref owner{image};
    const rendered grey = render(image, {0, 0, 1, 1}, {0, 0, 1, 1}, 8, 1);
    EXPECT_EQ(grey.result, -1000);
    const rendered plain = render(image, {0, 0, 1, 1}, {0, 0, 1, 1}, 24, 0);
    EXPECT_EQ(plain.result, 0);
}

// A 1 x 60,000 and a 60,000 x 1 page reduced, enlarged and scaled both ways at once along and
// across their long side: every request answers, and a constant page stays constant (the
// sanitizer build watches that no row is read past its end).
TEST(DisplayExportLarge, OnePixelWideAndHighPagesScaleBothWays) {
    struct row {
        const char* what;
        int64_t w, h;
        PXDsplRect destination, tile;
        int32_t antialias;
        int32_t cs;  // the page's colour space: 16-bit grey goes through the converted rows
    };
    const row rows[] = {
        {"tall, reduced", 1, 60000, {0, 0, 1, 600}, {0, 0, 1, 600}, 0x10000, PX_CS_RGB},
        {"tall, enlarged across and reduced down", 1, 60000, {0, 0, 5, 700}, {0, 0, 5, 700}, 0x11000, PX_CS_RGB},
        {"tall, enlarged", 1, 60000, {0, 0, 3, 120000}, {0, 119000, 3, 1000}, 0x1000, PX_CS_RGB},
        {"tall grey, reduced", 1, 60000, {0, 0, 1, 333}, {0, 0, 1, 333}, 0x10000, PX_CS_GY},
        {"wide, reduced", 60000, 1, {0, 0, 600, 1}, {0, 0, 600, 1}, 0x10000, PX_CS_RGB},
        {"wide, reduced across and enlarged down", 60000, 1, {0, 0, 700, 5}, {0, 0, 700, 5}, 0x11000, PX_CS_RGB},
        {"wide, enlarged", 60000, 1, {0, 0, 120000, 3}, {119000, 0, 1000, 3}, 0x1000, PX_CS_RGB},
        {"wide grey, enlarged down", 60000, 1, {0, 0, 60000, 7}, {59000, 0, 1000, 7}, 0x1000, PX_CS_GY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        const int64_t n = r.cs == PX_CS_RGB ? 3 : 1, depth = r.cs == PX_CS_RGB ? 8 : 16;
        std::vector<uint8_t> samples(static_cast<size_t>(r.w * r.h * n * (depth / 8)));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = depth == 16 ? 0x80 : static_cast<uint8_t>(40 + 50 * (i % 3));
        page_test::image_ref owner{page_test::page_from_samples(r.w, r.h, r.cs, n, samples, depth)};
        const rendered out = render(owner.h, r.destination, r.tile, 24, r.antialias);
        ASSERT_EQ(out.result, 0);
        const int expected[3] = {n == 3 ? 140 : 128, n == 3 ? 90 : 128, n == 3 ? 40 : 128};  // blue, green, red
        int worst = 0;
        for (int64_t y = 0; y < out.rows; ++y)
            for (int64_t x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(
                        worst, std::abs(out.pixels[static_cast<size_t>(y * out.stride + 3 * x + c)] - expected[c]));
        EXPECT_LE(worst, 1);
    }
}

// A fit-to-window reduction of an 8000 x 8000 16-bit grey page whose converted rows (64 MB) cannot
// all be had: in a child with 32 MB of address space to spare, the draw stops with -1000 instead
// of using a block it could not fill.
TEST(DisplayExportLarge, RowBlocksThatCannotBeHadStopTheDraw) {
    KR_error_clear();
    PXDIB* dib = DIB_object_create(8000, 8000, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 16));
    dib->RasterAlloc();
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    page_test::image_ref owner{image};
    // Unbounded, the same request draws.
    EXPECT_EQ(render(image, {0, 0, 80, 80}, {0, 0, 80, 80}, 24, 0x10000).result, 0);
    uint64_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test_child::limit_address_space(pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (uint64_t{32} << 20));
#if defined(__SANITIZE_ADDRESS__)
        _exit(0);  // the sanitizer's shadow memory needs the address space
#endif
        _exit(render(image, {0, 0, 80, 80}, {0, 0, 80, 80}, 24, 0x10000).result == -1000 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The two large requests again in a child whose address space is its own size plus 256 MB: both
// give their answer without sizing anything by the page or the destination.
TEST(DisplayExportLarge, LargeRequestsFitInBoundedMemory) {
    KR_error_clear();
    PXDIB* dib = DIB_object_create(60000, 60000, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1));
    HIORRA huge = nullptr;
    ASSERT_EQ(ORb_image_create_from_DIB(dib, &huge), 0);
    page_test::image_ref huge_owner{huge};
    PXDIB* small = DIB_object_create(3, 2, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
    small->RasterAlloc();
    HIORRA tiny = nullptr;
    ASSERT_EQ(ORb_image_create_from_DIB(small, &tiny), 0);
    page_test::image_ref tiny_owner{tiny};
    uint64_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test_child::limit_address_space(pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (uint64_t{256} << 20));
        int failures = 0;
        failures += render(huge, {0, 0, 1, 1}, {0, 0, 1, 1}, 8, 1).result != -1000;
        failures += render(huge, {0, 0, 1, 1}, {0, 0, 1, 1}, 24, 0x10000).result != 0;
        failures += render(tiny, {0, 0, 300000, 200000}, {150000, 100000, 64, 64}, 24, 0x11001).result != 0;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
