// The WMF filter through the library's load and save roads: generated metafiles played into pages
// probed at pixels and compared with ImageMagick (standard metafiles) and emf2svg-conv rendered by
// rsvg-convert (enhanced ones); embedded bitmaps exactly; written files read back by ImageMagick
// and by our reader; hostile headers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dib_testing.h"
#include "io/fltrm_manager.h"
#include "io/io_testing.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "runtime/gctrl.h"
#include "platform/common/byte_order.h"
#include "platform/metafile/testing.h"
#include "wmf_pvt.h"

namespace {

using namespace dib_test;
using rgb_fn = platform::metafile::testing::rgb_fn;
namespace mt = platform::metafile::testing;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00A000, kWhite = 0xFFFFFF;

class temp : public pxcore_testing::temp_dir {
public:
    temp() : pxcore_testing::temp_dir("pxwmf") {}
};

uint32_t rgb_at(const rgba_image& img, int64_t x, int64_t y) {
    const uint8_t* p = img.pixels.data() + (y * img.width + x) * 4;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// COLORREF of an 0xRRGGBB colour.
uint32_t cref(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }

uint32_t checker(int x, int y) { return ((x / 2 + y / 2) % 2) ? 0x0000FF : 0xFFFF00; }

// A 2 x 2 inch picture at 1440 units per inch: rectangles, an ellipse, a triangle and a bitmap.
mt::wmf_writer shapes(bool bitmap = true) {
    mt::wmf_writer w;
    w.window(0, 0, 2880, 2880);
    w.pen(5, 0, 0).brush(cref(kWhite)).select(0).select(1);  // a null pen
    w.rectangle(0, 0, 2881, 2881);
    w.brush(cref(kRed)).select(2).rectangle(288, 288, 1152, 864);
    w.brush(cref(kGreen)).select(3).ellipse(1440, 1440, 2592, 2592);
    w.brush(cref(kBlue)).select(4).polygon({{288, 1728}, {1152, 1728}, {288, 2592}});
    if (bitmap) {
        w.stretch_dib(1728, 288, 576, 576, mt::dib(8, 8, checker));
        w.font(-400, "Liberation Sans").select(5).text_colour(0).bk_mode(1).text(288, 1000, "WWW");
    }
    return w;
}

// Near-black pixels in [x0, x1) x [y0, y1).
int dark_pixels(const rgba_image& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    int n = 0;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) n += (rgb_at(img, x, y) & 0xC0C0C0) == 0;
    return n;
}

// The probes of the shapes both generated pictures draw on 192 x 192 pixels: a red rectangle, a
// green ellipse, a blue triangle, a checkered bitmap and a line of text.
void expect_shapes(const rgba_image& img) {
    ASSERT_EQ(img.width, 192);
    ASSERT_EQ(img.height, 192);
    EXPECT_EQ(rgb_at(img, 40, 30), kRed);
    EXPECT_EQ(rgb_at(img, 85, 30), kWhite);
    EXPECT_EQ(rgb_at(img, 134, 134), kGreen);
    EXPECT_EQ(rgb_at(img, 100, 100), kWhite);
    EXPECT_EQ(rgb_at(img, 25, 125), kBlue);
    EXPECT_EQ(rgb_at(img, 70, 170), kWhite);
    EXPECT_EQ(rgb_at(img, 117, 21), 0xFFFF00);
    EXPECT_EQ(rgb_at(img, 127, 21), kBlue);
    EXPECT_GT(dark_pixels(img, 19, 66, 120, 93), 60);  // the text
    EXPECT_EQ(dark_pixels(img, 0, 0, 192, 58), 0);
}

// Share of pixels whose nearest primary class (white, red, green, blue, yellow, other) differs.
// Pixels inside the skip rectangles (left, top, right, bottom) are not counted.
double class_mismatch(const rgba_image& a, const rgba_image& b, const std::vector<std::array<int64_t, 4>>& skip = {}) {
    if (a.width != b.width || a.height != b.height) return 1.0;
    auto cls = [](uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, bl = c & 0xFF;
        if (r > 200 && g > 200 && bl > 200) return 0;
        if (r > 200 && g > 200) return 4;
        if (r > 200) return 1;
        if (g > 120) return 2;
        if (bl > 200) return 3;
        return 5;
    };
    int64_t bad = 0;
    for (int64_t y = 0; y < a.height; ++y)
        for (int64_t x = 0; x < a.width; ++x) {
            bool skipped = false;
            for (const auto& k : skip) skipped = skipped || (x >= k[0] && x < k[2] && y >= k[1] && y < k[3]);
            if (skipped) continue;
            bad += cls(rgb_at(a, x, y)) != cls(rgb_at(b, x, y));
        }
    return static_cast<double>(bad) / static_cast<double>(a.width * a.height);
}

TEST(WmfRead, PlacedMetafilePlaysAtTheScreenResolution) {
    temp dir;
    const std::string path = dir.file("shapes.wmf");
    write_file(path, shapes().build_placeable(0, 0, 2880, 2880, 1440));
    loaded_page page(path);
    ASSERT_EQ(page.status, 0) << first_error();
    const rgba_image img = page_rgba(page.image);
    // 2880 units at 1440 a inch on a 96-dpi screen.
    ASSERT_EQ(img.width, 192);
    ASSERT_EQ(img.height, 192);
    expect_shapes(img);
    // ImageMagick renders the same file at the same size: the shapes agree within a few pixels
    // of their edges.
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    const std::string png = dir.file("magick.png");
    // ImageMagick fits the drawing's own bounding box to the picture and leaves the bitmap out:
    // the shapes alone, over a white box as large as the picture.
    const std::string bare = dir.file("bare.wmf");
    write_file(bare, shapes(false).build_placeable(0, 0, 2880, 2880, 1440));
    ASSERT_TRUE(run("convert -density 96 '" + bare + "' -background white -flatten png:'" + png + "'"));
    const rgba_image peer = magick_rgba(png);
    loaded_page ours(bare);
    ASSERT_EQ(ours.status, 0);
    const rgba_image mine = page_rgba(ours.image);
    ASSERT_EQ(peer.width, mine.width);
    EXPECT_LT(class_mismatch(mine, peer), 0.02);
    // libwmf's own converter draws the same rectangle and triangle (its ellipses stay unfilled).
    if (!tool_available("wmf2gd")) GTEST_SKIP() << "wmf2gd missing";
    const std::string gd = dir.file("gd.png");
    ASSERT_TRUE(run("wmf2gd --maxwidth=192 --maxheight=192 --maxsize -o '" + gd + "' '" + bare + "'"));
    const rgba_image gd_peer = magick_rgba(gd);
    ASSERT_EQ(gd_peer.width, mine.width);
    EXPECT_LT(class_mismatch(mine, gd_peer, {{94, 94, 176, 176}}), 0.02);
}

// The WMF preview epstool adds to an EPS (a standard metafile without a placeable header, its
// window 64 x 40 points) and the placeable file it extracts: both the size ImageMagick gives at the
// same resolution, with its pixels.
TEST(WmfRead, EpstoolPreviewsTakeTheSizeOfTheirBox) {
    if (!have_magick() || !tool_available("epstool") || !tool_available("gs")) GTEST_SKIP() << "peers missing";
    temp dir;
    const std::string eps = dir.file("t.eps"), with = dir.file("with.eps"), placed = dir.file("placed.wmf"),
                      bare = dir.file("bare.wmf");
    const std::string text(
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 40\n%%EndComments\n"
        "1 0 0 setrgbcolor 0 0 64 40 rectfill 0 0 1 setrgbcolor 8 8 32 24 rectfill\n"
        "showpage\n%%EOF\n");
    write_file(eps, text.data(), text.size());
    ASSERT_TRUE(run("epstool --add-metafile-preview --dpi 72 '" + eps + "' '" + with + "' >/dev/null 2>&1"));
    ASSERT_TRUE(run("epstool --extract-preview '" + with + "' '" + placed + "' >/dev/null 2>&1"));
    const std::vector<uint8_t> eps_bytes = read_file(with);
    ASSERT_GT(eps_bytes.size(), 30u);
    const uint32_t at = load_le32(eps_bytes.data() + 12), length = load_le32(eps_bytes.data() + 16);
    ASSERT_LE(uint64_t{at} + length, eps_bytes.size());
    write_file(bare, std::vector<uint8_t>(eps_bytes.begin() + at, eps_bytes.begin() + at + length));
    for (const std::string& path : {placed, bare}) {
        SCOPED_TRACE(path);
        const std::string png = dir.file("magick.png");
        ASSERT_TRUE(run("convert -density 96 '" + path + "' -background white -flatten png:'" + png + "'"));
        const rgba_image peer = magick_rgba(png);
        loaded_page page(path);
        ASSERT_EQ(page.status, 0) << first_error();
        const rgba_image mine = page_rgba(page.image);
        EXPECT_EQ(mine.width, 86);  // 64 points at 96 dots an inch, the part of a pixel included
        EXPECT_EQ(mine.height, 54);
        ASSERT_EQ(mine.width, peer.width);
        ASSERT_EQ(mine.height, peer.height);
        // Both stretch the 64 x 40 bitmap by 4/3, each its own way: the edges of the areas differ.
        EXPECT_LT(class_mismatch(mine, peer), 0.1);
    }
}

// The runs of dark columns of a picture, each [first, last + 1).
// The record types named by the warnings a load left, each checked to be the warning for a record
// that was not drawn.
std::vector<int64_t> skipped_kinds() {
    std::vector<int64_t> kinds;
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0;
        int32_t level = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &v1, nullptr, nullptr, 0);
        EXPECT_EQ(level, 1);
        EXPECT_EQ(code, -2651);
        kinds.push_back(v1);
    }
    return kinds;
}

std::vector<std::array<int64_t, 2>> dark_columns(const rgba_image& img) {
    std::vector<std::array<int64_t, 2>> out;
    bool in = false;
    for (int64_t x = 0; x <= img.width; ++x) {
        bool any = false;
        for (int64_t y = 0; x < img.width && y < img.height && !any; ++y) {
            const uint32_t c = rgb_at(img, x, y);
            any = ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 128;
        }
        if (any && !in) out.push_back({x, x});
        if (!any && in) out.back()[1] = x;
        in = any;
    }
    return out;
}

// Text with a spacing array (make_wmf.py's spaced design: META_EXTTEXTOUT of "HIWMH" from x = 8
// with wide advances): each character's ink starts where ImageMagick (libwmf) puts it. ImageMagick
// draws its own face at a size of its own, so side bearings differ: the starts agree within 3
// pixels, where glyphs at the font's own advances would lie 10 pixels and more from them.
TEST(WmfRead, SpacingArraysPlaceCharactersAsImageMagickDoes) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    temp dir;
    for (const char* dx : {"24 30 26 36 0", "40 40 40 40 0"}) {
        SCOPED_TRACE(dx);
        const std::string path = dir.file("spaced.wmf"), png = dir.file("spaced.png");
        ASSERT_TRUE(run("/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/wmf/make_wmf.py spaced '" + path +
                        "' --box 200 48 --dx " + dx));
        // Antialiased: ImageMagick's unantialiased text is drawn as solid boxes.
        ASSERT_TRUE(run("convert -density 96 '" + path + "' -background white -flatten png:'" + png + "'"));
        const rgba_image peer = magick_rgba(png);
        loaded_page page(path);
        ASSERT_EQ(page.status, 0) << first_error();
        EXPECT_EQ(KR_err_count_get(), 0);
        const rgba_image mine = page_rgba(page.image);
        ASSERT_EQ(mine.width, peer.width);
        const auto ours = dark_columns(mine), theirs = dark_columns(peer);
        ASSERT_EQ(ours.size(), 5u);
        ASSERT_EQ(theirs.size(), 5u);
        for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(ours[k][0], theirs[k][0], 3) << "character " << k;
    }
}

// Records the player cannot draw (framed regions, JPEG-coded bitmaps): the rest of the picture is
// drawn and each kind is named once by a warning. Flood fills are drawn.
TEST(WmfRead, RecordsNotDrawnWarnOncePerKind) {
    temp dir;
    const std::string path = dir.file("undrawn.wmf");
    mt::bytes rle = mt::dib(4, 2, checker, true);
    store_le32(rle.data() + 16, 4);  // JPEG-coded
    mt::wmf_writer w;
    w.window(0, 0, 40, 40).brush(cref(kRed)).select(0).rectangle(0, 0, 20, 20);
    w.record(0x0419, {0, 0, 30, 30}).record(0x0419, {0, 0, 31, 31});
    w.record(0x0548, {0, 0, 0, 30, 30}).record(0x0429, {1, 1, 0, 0});
    w.stretch_dib(20, 20, 10, 10, rle);
    write_file(path, w.build_placeable(0, 0, 40, 40, 96));
    loaded_page page(path);
    ASSERT_EQ(page.status, 0) << first_error();
    const std::vector<int64_t> kinds = skipped_kinds();
    EXPECT_EQ(kinds, (std::vector<int64_t>{0x0429, 0x0F43}));
    const rgba_image drawn = page_rgba(page.image);
    EXPECT_EQ(rgb_at(drawn, 10, 10), kRed);
    // The flood fill from (30, 30) up to black took the white around the rectangle.
    EXPECT_EQ(rgb_at(drawn, 35, 35), kRed);
    EXPECT_EQ(rgb_at(drawn, 30, 5), kRed);
    // A picture of drawn records alone loads without a word.
    mt::wmf_writer p;
    p.window(0, 0, 40, 40).brush(cref(kRed)).select(0).rectangle(0, 0, 20, 20);
    write_file(dir.file("plain.wmf"), p.build_placeable(0, 0, 40, 40, 96));
    loaded_page again(dir.file("plain.wmf"));
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(KR_err_count_get(), 0);
}

// An enhanced metafile's skipped records are named the same way, by record type: region fills and
// a JPEG-coded bitmap once each, a comment and a palette record not at all.
TEST(WmfRead, EnhancedRecordsNotDrawnWarnOncePerKind) {
    temp dir;
    mt::bytes jpeg = mt::dib(4, 2, checker);
    store_le32(jpeg.data() + 16, 4);
    mt::emf_writer e(2540, 2540, 960, 960, 254, 254);
    e.brush(1, cref(kRed)).select(1).rectangle(0, 0, 40, 40);
    e.record(70, {4, 0x41424344}).record(52, {});
    e.record(71, {0, 0, 9, 9, 0, 1}).record(71, {0, 0, 9, 9, 0, 1});
    e.stretch_dibits(50, 50, 10, 10, jpeg).record(71, {0, 0, 9, 9, 0, 1});
    write_file(dir.file("undrawn.emf"), e.build());
    loaded_page page(dir.file("undrawn.emf"));
    ASSERT_EQ(page.status, 0) << first_error();
    const std::vector<int64_t> kinds = skipped_kinds();
    EXPECT_EQ(kinds, (std::vector<int64_t>{71, 81}));
    EXPECT_EQ(rgb_at(page_rgba(page.image), 20, 20), kRed);
    mt::emf_writer plain(2540, 2540, 960, 960, 254, 254);
    plain.brush(1, cref(kRed)).select(1).rectangle(0, 0, 40, 40).record(70, {4, 0x41424344});
    write_file(dir.file("plain.emf"), plain.build());
    loaded_page again(dir.file("plain.emf"));
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(KR_err_count_get(), 0);
}

// Run-length coded bitmaps (RLE8, RLE4) are decoded and drawn: runs, a literal run, a line end, a
// delta over pixels left at index 0, the bitmap's end; no warning.
TEST(WmfRead, RunLengthCodedBitmapsAreDrawn) {
    struct coded_case {
        const char* name;
        uint32_t compression;
        uint16_t bits;
        std::vector<uint8_t> codes;
    };
    // Bottom row: 0 0 0 1 2 1; top row: 2 2, then a delta of 2 (index 0), then 1 1.
    const coded_case cases[] = {
        {"rle8", 1, 8, {3, 0, 0, 3, 1, 2, 1, 0, 0, 0, 2, 2, 0, 2, 2, 0, 2, 1, 0, 1}},
        {"rle4", 2, 4, {3, 0x00, 0, 3, 0x12, 0x10, 0, 0, 2, 0x22, 0, 2, 2, 0, 2, 0x11, 0, 1}},
    };
    const uint32_t table[3] = {kRed, kGreen, kBlue};
    for (const coded_case& c : cases) {
        SCOPED_TRACE(c.name);
        mt::bytes dib(40, 0);
        store_le32(dib.data(), 40);
        store_le32(dib.data() + 4, 6);
        store_le32(dib.data() + 8, 2);
        store_le16(dib.data() + 12, 1);
        store_le16(dib.data() + 14, c.bits);
        store_le32(dib.data() + 16, c.compression);
        store_le32(dib.data() + 20, static_cast<uint32_t>(c.codes.size()));
        store_le32(dib.data() + 32, 3);
        for (uint32_t rgb : table)
            dib.insert(dib.end(),
                       {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0});
        dib.insert(dib.end(), c.codes.begin(), c.codes.end());
        mt::wmf_writer w;
        w.window(0, 0, 60, 20).stretch_dib(0, 0, 60, 20, dib);
        temp dir;
        write_file(dir.file("coded.wmf"), w.build_placeable(0, 0, 60, 20, 96));
        loaded_page page(dir.file("coded.wmf"));
        ASSERT_EQ(page.status, 0) << first_error();
        EXPECT_EQ(KR_err_count_get(), 0);
        const rgba_image img = page_rgba(page.image);
        const uint32_t bottom[6] = {kRed, kRed, kRed, kGreen, kBlue, kGreen};
        const uint32_t top[6] = {kBlue, kBlue, kRed, kRed, kGreen, kGreen};
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(rgb_at(img, 10 * x + 5, 15), bottom[x]) << x;
            EXPECT_EQ(rgb_at(img, 10 * x + 5, 5), top[x]) << x;
        }
    }
}

// Regions by handle: a region of two rectangles painted with the selected brush, filled with
// another, inverted, and made the clip of a fill over everything.
TEST(WmfRead, RegionsAreFilledPaintedInvertedAndClip) {
    // META_CREATEREGION: 11 header words, then scans (count, top, bottom, left/right pairs, count).
    const std::vector<int16_t> region = {0, 6,  0,  0, 0,  2,  4,  0, 0, 40, 40,  // header, 2 scans
                                         2, 0,  10, 0, 20, 2,                     // rows 0-9: x 0-19
                                         4, 20, 30, 0, 10, 30, 40, 4};            // rows 20-29: 0-9, 30-39
    struct region_case {
        const char* name;
        std::vector<std::pair<uint16_t, std::vector<int16_t>>> records;  // after region 0, brushes 1, 2
        uint32_t inside, outside;
    };
    const region_case cases[] = {
        {"paint", {{0x012D, {2}}, {0x012B, {0}}}, kBlue, kWhite},
        {"fill", {{0x0228, {0, 1}}}, kRed, kWhite},
        {"invert", {{0x012A, {0}}}, 0x000000, kWhite},
        {"clip", {{0x012C, {0}}, {0x012D, {1}}, {0x041B, {41, 41, 0, 0}}}, kRed, kWhite},
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE(c.name);
        mt::wmf_writer w;
        w.window(0, 0, 40, 40).record(0x06FF, region).brush(cref(kRed)).brush(cref(kBlue));
        w.pen(5, 0, 0).select(3);  // a null pen in slot 3
        for (const auto& [function, params] : c.records) w.record(function, params);
        temp dir;
        write_file(dir.file("region.wmf"), w.build_placeable(0, 0, 40, 40, 96));
        loaded_page page(dir.file("region.wmf"));
        ASSERT_EQ(page.status, 0) << first_error();
        EXPECT_EQ(KR_err_count_get(), 0);
        const rgba_image img = page_rgba(page.image);
        for (auto [x, y] : {std::pair{5, 5}, {15, 8}, {5, 25}, {35, 25}})
            EXPECT_EQ(rgb_at(img, x, y), c.inside) << x << "," << y;
        for (auto [x, y] : {std::pair{25, 5}, {5, 15}, {20, 25}, {35, 35}})
            EXPECT_EQ(rgb_at(img, x, y), c.outside) << x << "," << y;
    }
}

std::map<std::string, std::string> g_items;
int32_t collect(void*, IO_metad_item* it) {
    if (it->level == 2 && it->name && it->value) g_items[it->name] = static_cast<const char*>(it->value);
    return 0;
}

TEST(WmfRead, HeaderFieldsAreReportedAsItems) {
    temp dir;
    struct item_case {
        const char* name;
        std::vector<uint8_t> file;
        bool embedded;
        std::map<std::string, std::string> expected;
    };
    mt::wmf_writer w;
    w.stretch_dib(0, 0, 10, 10, mt::dib(3, 2, checker, true));
    const item_case cases[] = {
        {"placeable",
         shapes().build_placeable(0, 0, 2880, 2880, 1440),
         false,
         {{"fhKey", "2596720087"},
          {"fhRight", "2880"},
          {"fhInch", "1440"},
          {"mhFileType", "1"},
          {"mhHeaderSize", "9"}}},
        // A box whose right edge is not past its left is read as 0 to 1023.
        {"empty box",
         w.build_placeable(5, 0, 5, 100, 96),
         false,
         {{"fhLeft", "0"}, {"fhRight", "1023"}, {"fhBottom", "100"}}},
        {"embedded", w.build(), true, {{"BitCount", "8"}, {"Width", "3"}, {"Height", "2"}, {"mhVersion", "768"}}},
    };
    iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "text", 5, nullptr);
    for (const item_case& c : cases) {
        const std::string path = dir.file("items.wmf");
        write_file(path, c.file);
        g_items.clear();
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect);
        WmfControlBlock controls = WMF_control_defaults();
        controls.true_metafile = c.embedded ? 0 : 1;
        loaded_page page(path, 1, FMT_WMF, &controls);
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(page.status, 0) << c.name << " " << first_error();
        for (const auto& [name, value] : c.expected) EXPECT_EQ(g_items[name], value) << c.name << " " << name;
    }
    iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "binary", 7, nullptr);
}

// Without a placeable header the window the set-up records name is the box, in points (as
// ImageMagick sizes epstool's previews; of other files it takes the drawing's own bounds); without
// a window either, 601 units at 96 an inch.
TEST(WmfRead, StandardMetafileWithoutPlaceableHeaderTakesItsWindowInPoints) {
    temp dir;
    const std::string path = dir.file("bare.wmf");
    mt::wmf_writer w;
    w.window(0, 0, 601, 601).brush(cref(kRed)).select(0).rectangle(100, 100, 200, 200);
    write_file(path, w.build());
    loaded_page page(path);
    ASSERT_EQ(page.status, 0) << first_error();
    const rgba_image img = page_rgba(page.image);
    EXPECT_EQ(img.width, 802);
    EXPECT_EQ(img.height, 802);
    EXPECT_EQ(rgb_at(img, 200, 200), kRed);
    EXPECT_EQ(rgb_at(img, 333, 200), kWhite);
    mt::wmf_writer none;
    none.brush(cref(kRed)).select(0).rectangle(100, 100, 200, 200);
    write_file(path, none.build());
    loaded_page square(path);
    ASSERT_EQ(square.status, 0) << first_error();
    const rgba_image sq = page_rgba(square.image);
    EXPECT_EQ(sq.width, 601);
    EXPECT_EQ(sq.height, 601);
    EXPECT_EQ(rgb_at(sq, 150, 150), kRed);
    EXPECT_EQ(rgb_at(sq, 250, 150), kWhite);
}

TEST(WmfRead, EnhancedMetafilePlaysItsFrame) {
    temp dir;
    const std::string path = dir.file("shapes.emf");
    // A 2-inch frame recorded on a 96-dpi device, units of that device.
    mt::emf_writer e(5080, 5080, 960, 960, 254, 254);
    // Outlines in the colour of their fill, so that pen widths do not count.
    e.pen(5, 0, 0, cref(kRed)).select(5).brush(2, cref(kRed)).select(2).rectangle(19, 19, 77, 58);
    e.pen(6, 0, 0, cref(kGreen)).select(6).brush(3, cref(kGreen)).select(3).ellipse(96, 96, 173, 173);
    e.pen(7, 0, 0, cref(kBlue)).select(7).brush(4, cref(kBlue)).select(4).polygon16({{19, 115}, {77, 115}, {19, 173}});
    e.stretch_dibits(115, 19, 38, 38, mt::dib(8, 8, checker));
    e.font(8, -24, "Liberation Sans").select(8).text_w(19, 64, u"WWW");
    write_file(path, e.build());
    loaded_page page(path);
    ASSERT_EQ(page.status, 0) << first_error();
    const rgba_image img = page_rgba(page.image);
    ASSERT_EQ(img.width, 192);
    ASSERT_EQ(img.height, 192);
    expect_shapes(img);
    if (!tool_available("emf2svg-conv") || !tool_available("rsvg-convert")) GTEST_SKIP() << "emf2svg missing";
    const std::string svg = dir.file("peer.svg"), png = dir.file("peer.png");
    ASSERT_TRUE(run("emf2svg-conv -i '" + path + "' -o '" + svg + "'"));
    ASSERT_TRUE(run("rsvg-convert -w 192 -h 192 -b white '" + svg + "' -o '" + png + "'"));
    const rgba_image peer = magick_rgba(png);
    ASSERT_EQ(peer.width, 192);
    // The renderer smooths the stretched bitmap and has fonts of its own: their areas are left out.
    EXPECT_LT(class_mismatch(img, peer, {{115, 19, 153, 57}, {15, 60, 192, 95}}), 0.03);
}

TEST(WmfRead, EnhancedDepthAndResolutionControls) {
    temp dir;
    const std::string path = dir.file("depth.emf");
    // A 1-inch frame recorded at 100 dpi: a red left half and a white right half.
    mt::emf_writer e(2540, 2540, 1000, 1000, 254, 254);
    e.select(0x80000000u | 8).brush(1, cref(kRed)).select(1).rectangle(0, 0, 51, 101);
    write_file(path, e.build());
    struct depth_case {
        uint32_t depth, resolution;
        int64_t bits, side;
        uint32_t red_as;  // the left half's colour in the page
    };
    const depth_case cases[] = {
        {0, 0, 24, 100, kRed}, {24, 96, 24, 96, kRed},   {8, 0, 8, 100, kRed},
        {4, 0, 4, 100, kRed},  {1, 0, 1, 100, 0x000000},
    };
    for (const depth_case& c : cases) {
        WmfControlBlock controls = WMF_control_defaults();
        controls.depth = c.depth;
        controls.resolution_x = controls.resolution_y = c.resolution;
        loaded_page page(path, 1, FMT_WMF, &controls);
        ASSERT_EQ(page.status, 0) << c.depth << " " << first_error();
        PXDIB* dib = page_dib(page.image);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(DIB_bit_depth_get(dib), c.bits) << c.depth;
        const rgba_image img = page_rgba(page.image);
        ASSERT_EQ(img.width, c.side) << c.depth;
        ASSERT_EQ(img.height, c.side) << c.depth;
        EXPECT_EQ(rgb_at(img, c.side / 4, c.side / 2), c.red_as) << c.depth;
        EXPECT_EQ(rgb_at(img, c.side * 3 / 4, c.side / 2), kWhite) << c.depth;
    }
}

TEST(WmfRead, EmbeddedBitmapModeReturnsTheBitmapExactly) {
    temp dir;
    auto ramp = [](int x, int y) { return static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) * 0x010101u; };
    auto colours = [](int x, int y) { return static_cast<uint32_t>(x * 0x0A0000 + y * 0x000C00 + 0x33); };
    struct embedded_case {
        const char* name;
        std::vector<uint8_t> file;
        rgb_fn expected;
        int w, h;
        bool top_down;
    };
    mt::wmf_writer grey;
    grey.rectangle(0, 0, 5, 5).stretch_dib(0, 0, 10, 10, mt::dib(13, 7, ramp, true));
    mt::wmf_writer top;
    top.stretch_dib(0, 0, 10, 10, mt::dib(5, 9, colours, false, true));
    mt::emf_writer emf(1000, 1000);
    emf.rectangle(0, 0, 5, 5).stretch_dibits(1, 1, 20, 20, mt::dib(6, 4, colours));
    // A 16-bit (5-5-5) bitmap of 3 x 2, bottom-up, through the BMP decoders' 16-bit path.
    std::vector<uint8_t> d16 = mt::dib(3, 2, colours);
    store_le16(d16.data() + 14, 16);
    d16.resize(40);
    auto five = [](int x, int y) { return static_cast<uint32_t>((x * 9 + y * 5) & 31); };
    for (int row = 1; row >= 0; --row) {
        for (int x = 0; x < 3; ++x)
            append_le16(d16, static_cast<uint16_t>(five(x, row) << 10 | five(x + 1, row) << 5 | five(x + 2, row)));
        append_le16(d16, 0);
    }
    auto scaled = [&](int x, int y) {
        auto s8 = [](uint32_t v) { return (v * 255 + 15) / 31; };
        return s8(five(x, y)) << 16 | s8(five(x + 1, y)) << 8 | s8(five(x + 2, y));
    };
    mt::wmf_writer sixteen;
    sixteen.stretch_dib(0, 0, 10, 10, d16);
    const embedded_case cases[] = {
        {"8-bit in a placeable metafile", grey.build_placeable(0, 0, 100, 100, 96), ramp, 13, 7, false},
        {"top-down 24-bit", top.build(), colours, 5, 9, true},
        {"24-bit in an enhanced metafile", emf.build(), colours, 6, 4, false},
        {"16-bit", sixteen.build(), scaled, 3, 2, false},
    };
    for (const embedded_case& c : cases) {
        const std::string path = dir.file("embedded.wmf");
        write_file(path, c.file);
        WmfControlBlock controls = WMF_control_defaults();
        controls.true_metafile = 0;
        loaded_page page(path, 1, FMT_WMF, &controls);
        ASSERT_EQ(page.status, 0) << c.name << " " << first_error();
        EXPECT_EQ(controls.upside_down, c.top_down ? 1 : 0) << c.name;
        const rgba_image img = page_rgba(page.image);
        ASSERT_EQ(img.width, c.w) << c.name;
        ASSERT_EQ(img.height, c.h) << c.name;
        int bad = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) bad += rgb_at(img, x, y) != (c.expected(x, y) & 0xFFFFFF);
        EXPECT_EQ(bad, 0) << c.name;
    }
    // Without any bitmap record: nothing to read.
    mt::wmf_writer none;
    none.rectangle(0, 0, 5, 5);
    const std::string path = dir.file("none.wmf");
    write_file(path, none.build());
    WmfControlBlock controls = WMF_control_defaults();
    controls.true_metafile = 0;
    loaded_page page(path, 1, FMT_WMF, &controls);
    EXPECT_NE(page.status, 0);
    EXPECT_EQ(first_error(), -2394);
}

int32_t save(HIORRA image, const std::string& name, int32_t compression, WmfControlBlock* controls = nullptr) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_WMF, compression), nullptr, 1, 1,
                               controls);
}

// A bitmap file's packed bitmap (its header and colour table, then the rows from where the file
// header places them) in a metafile of its own, beside it; the metafile's name, or an empty one when
// the file is no bitmap file the packed form can hold.
std::string bitmap_in_metafile(const std::string& bitmap) {
    const std::vector<uint8_t> file = read_file(bitmap);
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return {};
    const uint32_t rows_at = load_le32(file.data() + 10), header = load_le32(file.data() + 14);
    const uint16_t bits = load_le16(file.data() + 28);
    const uint32_t compression = load_le32(file.data() + 30), used = load_le32(file.data() + 46);
    const uint64_t colours = used ? used : bits <= 8 ? uint64_t{1} << bits : 0;
    const uint64_t masks = compression == 3 && header == 40 ? 12 : 0;
    const uint64_t table_end = 14 + uint64_t{header} + masks + colours * 4;
    if (header < 40 || table_end > rows_at || rows_at >= file.size()) return {};
    std::vector<uint8_t> packed(file.begin() + 14, file.begin() + static_cast<std::ptrdiff_t>(table_end));
    packed.insert(packed.end(), file.begin() + rows_at, file.end());
    mt::wmf_writer w;
    w.stretch_dib(0, 0, 10, 10, packed);
    const std::string name = bitmap + ".wmf";
    write_file(name, w.build());
    return name;
}

WmfControlBlock embedded_bitmap_controls() {
    WmfControlBlock c = WMF_control_defaults();
    c.true_metafile = 0;
    return c;
}

// The writer's sources, bitmaps ImageMagick and Netpbm write, as pages: read by this family's
// embedded-bitmap read, which describes and decodes them with the bitmap layer's steps as a bitmap
// file's load does, so no other family's reader is needed in this program.
struct bitmap_source {
    WmfControlBlock controls = embedded_bitmap_controls();
    loaded_page page;
    HIORRA& image = page.image;
    int32_t& status = page.status;
    explicit bitmap_source(const std::string& bitmap) : page(bitmap_in_metafile(bitmap), 1, FMT_WMF, &controls) {}
};

TEST(WmfWrite, ExtentsPast16BitsAreRefused) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    temp dir;
    struct extent_case {
        const char* size;
        uint32_t scale_x;
    };
    const extent_case cases[] = {{"40000 1", 0}, {"1 33000", 0}, {"200 2", 200}};
    for (const extent_case& c : cases) {
        const std::string in = dir.file("in.bmp"), out = dir.file("out.wmf");
        ASSERT_TRUE(run(std::string("ppmmake red ") + c.size + " | ppmtobmp > '" + in + "'"));
        bitmap_source source(in);
        ASSERT_EQ(source.status, 0) << c.size;
        WmfControlBlock controls = WMF_control_defaults();
        controls.resolution_x = c.scale_x;
        EXPECT_NE(save(source.image, out, FLTR_COMPRESSION_NONE, &controls), 0) << c.size;
        EXPECT_EQ(first_error(), -3400) << c.size;
    }
}

// The application's values: fhInch is the screen's and stays; rhReserved and mhNumObjects are
// written.
int32_t supply(void*, IO_metad_item* it) {
    static const uint16_t kInch = 300, kObjects = 7;
    static const uint32_t kReserved = 0x12345678;
    if (it->level != 2 || !it->name) return 0;
    if (std::strcmp(it->name, "fhInch") == 0) {
        it->value = &kInch, it->type = 24;
    } else if (std::strcmp(it->name, "mhNumObjects") == 0) {
        it->value = &kObjects, it->type = 24;
    } else if (std::strcmp(it->name, "rhReserved") == 0) {
        it->value = &kReserved, it->type = 26;
    } else {
        return 0;
    }
    it->count = 1;
    return 1;
}

TEST(WmfWrite, ApplicationValuesForTheHeaders) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    temp dir;
    const std::string in = dir.file("in.bmp"), out = dir.file("out.wmf");
    ASSERT_TRUE(run("convert -size 6x4 xc:red -type TrueColor bmp3:'" + in + "'"));
    bitmap_source source(in);
    ASSERT_EQ(source.status, 0);
    iPX_fltr_metad_callback_set(nullptr, supply, nullptr, nullptr);
    const int32_t status = save(source.image, out, FLTR_COMPRESSION_NONE);
    std::vector<std::string> texts;
    for (const io_test::record& r : io_test::records())
        if (r.code == -4750 && r.level == 1) texts.push_back(r.text);
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    EXPECT_EQ(texts, std::vector<std::string>{"Metadata: R/O property \"fhInch\" can't be changed"});
    const std::vector<uint8_t> f = read_file(out);
    ASSERT_GT(f.size(), 40u);
    EXPECT_EQ(load_le16(f.data() + 14), 96);
    EXPECT_EQ(load_le32(f.data() + 16), 0x12345678u);
    EXPECT_EQ(load_le16(f.data() + 22 + 10), 7);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= load_le16(f.data() + i);
    EXPECT_EQ(load_le16(f.data() + 20), sum);  // the checksum covers the reserved field
}

TEST(WmfWrite, SizesCountThePadAndTheBoxScales) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    temp dir;
    // Widths whose rows make the record's length odd or even, at 24 bits and run-length coded.
    struct layout_case {
        const char* magick;
        int32_t compression;
        uint32_t scale_x, scale_y;
    };
    const layout_case cases[] = {
        {"-size 100x3 gradient:red-blue -type TrueColor", FLTR_COMPRESSION_NONE, 2, 0},
        {"-size 5x3 gradient:red-blue -type TrueColor", FLTR_COMPRESSION_NONE, 0, 3},
        {"-size 33x7 gradient:red-blue -colors 12 -type Palette", FLTR_COMPRESSION_RLE, 0, 0},
        {"-size 9x1 xc:red -type Palette", FLTR_COMPRESSION_RLE, 0, 0},
    };
    for (const layout_case& c : cases) {
        const std::string in = dir.file("in.bmp"), out = dir.file("out.wmf");
        ASSERT_TRUE(run(std::string("convert ") + c.magick + " bmp3:'" + in + "'"));
        bitmap_source source(in);
        ASSERT_EQ(source.status, 0) << c.magick;
        WmfControlBlock controls = WMF_control_defaults();
        controls.resolution_x = c.scale_x;
        controls.resolution_y = c.scale_y;
        ASSERT_EQ(save(source.image, out, c.compression, &controls), 0) << c.magick << " " << first_error();
        const std::vector<uint8_t> f = read_file(out);
        ASSERT_GT(f.size(), 162u) << c.magick;
        const int64_t w = load_le32(f.data() + 120), h = load_le32(f.data() + 124);
        // The box's right and bottom edges lie outside the picture.
        EXPECT_EQ(load_le16(f.data() + 10), w * (c.scale_x ? c.scale_x : 1)) << c.magick;
        EXPECT_EQ(load_le16(f.data() + 12), h * (c.scale_y ? c.scale_y : 1)) << c.magick;
        // The record runs from offset 88 to the end record; its words, the largest record and the
        // file's words count any pad byte.
        const uint32_t words = load_le32(f.data() + 88);
        EXPECT_EQ(88 + int64_t{words} * 2 + 6, static_cast<int64_t>(f.size())) << c.magick;
        EXPECT_EQ(load_le32(f.data() + 34), words) << c.magick;
        EXPECT_EQ(load_le32(f.data() + 28), words + 36) << c.magick;
        EXPECT_EQ(load_le32(f.data() + f.size() - 6), 3u) << c.magick;
        // The image data size: rows padded to 4 bytes, or the coded bytes.
        const uint16_t bits = load_le16(f.data() + 130);
        const uint32_t data = load_le32(f.data() + 136);
        const int64_t table = bits <= 8 ? (int64_t{4} << bits) : 0;
        if (c.compression == FLTR_COMPRESSION_NONE) {
            EXPECT_EQ(data, h * (((w * bits + 31) / 32) * 4)) << c.magick;
        } else {
            EXPECT_EQ(load_le32(f.data() + 132), bits == 4 ? 2u : 1u) << c.magick;
            EXPECT_LE(156 + table + data, static_cast<int64_t>(f.size()) - 6) << c.magick;
            EXPECT_GE(156 + table + data, static_cast<int64_t>(f.size()) - 7) << c.magick;
        }
        WmfControlBlock back_controls = WMF_control_defaults();
        back_controls.true_metafile = 0;
        loaded_page back(out, 1, FMT_WMF, &back_controls);
        ASSERT_EQ(back.status, 0) << c.magick << " " << first_error();
        EXPECT_EQ(max_difference(page_rgba(back.image), page_rgba(source.image)), 0) << c.magick;
    }
}

TEST(WmfWrite, WrittenFilesReadBackExactlyAndInImageMagick) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick missing";
    temp dir;
    const std::string src = dir.file("src.bmp");
    ASSERT_TRUE(run("convert -size 37x21 gradient:red-blue -depth 8 -type TrueColor bmp3:'" + src + "'"));
    struct write_case {
        const char* name;
        const char* magick;  // how the source is made from the gradient
        int32_t compression;
        uint16_t bits;
    };
    const write_case cases[] = {
        {"24-bit", "", FLTR_COMPRESSION_NONE, 24},
        {"8-bit run-length", "-colors 200 -type Palette", FLTR_COMPRESSION_RLE, 8},
    };
    for (const write_case& c : cases) {
        const std::string in = dir.file("in.bmp"), out = dir.file("out.wmf");
        ASSERT_TRUE(run(std::string("convert '") + src + "' " + c.magick + " bmp3:'" + in + "'"));
        bitmap_source source(in);
        ASSERT_EQ(source.status, 0);
        ASSERT_EQ(save(source.image, out, c.compression), 0) << c.name << " " << first_error();
        const std::vector<uint8_t> file = read_file(out);
        ASSERT_GT(file.size(), 160u);
        EXPECT_EQ(load_le32(file.data()), WMF_PLACEABLE_KEY);
        EXPECT_EQ(load_le16(file.data() + 14), 96);  // fhInch from the screen
        EXPECT_EQ(load_le16(file.data() + 10), 37);  // fhRight, outside the picture
        EXPECT_EQ(load_le16(file.data() + 116 + 14), c.bits) << c.name;
        EXPECT_EQ(load_le32(file.data() + 22 + 6), (file.size() - 22) / 2) << c.name;  // mhFileSize in words
        const rgba_image want = page_rgba(source.image);
        WmfControlBlock controls = WMF_control_defaults();
        controls.true_metafile = 0;
        loaded_page back(out, 1, FMT_WMF, &controls);
        ASSERT_EQ(back.status, 0) << c.name << " " << first_error();
        EXPECT_EQ(max_difference(page_rgba(back.image), want), 0) << c.name;
        // Run-length coded bitmaps inside metafiles are neither drawn by our player nor read by
        // ImageMagick: only the embedded-bitmap read checks them.
        if (c.compression != FLTR_COMPRESSION_NONE) continue;
        // Played, the file gives the same pixels at the same size.
        loaded_page played(out);
        ASSERT_EQ(played.status, 0) << c.name << " " << first_error();
        EXPECT_EQ(max_difference(page_rgba(played.image), want), 0) << c.name;
        // ImageMagick reads the picture at its size and resamples: its pixels agree within the
        // gradient's step.
        const std::string png = dir.file("magick.png");
        ASSERT_TRUE(run("convert -density 96 '" + out + "' png:'" + png + "'")) << c.name;
        const rgba_image peer = magick_rgba(png);
        ASSERT_EQ(peer.width, want.width) << c.name;
        ASSERT_EQ(peer.height, want.height) << c.name;
        int worst = 0;
        for (int64_t y = 0; y < peer.height; ++y)
            for (int64_t x = 0; x < peer.width; ++x)
                for (int k = 0; k < 3; ++k)
                    worst =
                        std::max(worst, std::abs(int{peer.pixels[static_cast<size_t>((y * peer.width + x) * 4 + k)]} -
                                                 int{want.pixels[static_cast<size_t>((y * want.width + x) * 4 + k)]}));
        EXPECT_LE(worst, 16) << c.name;
    }
}

TEST(WmfRead, HostileHeadersAreRefusedBeforeAllocation) {
    temp dir;
    struct hostile_case {
        const char* name;
        std::vector<uint8_t> file;
        int64_t code;
    };
    mt::wmf_writer plain;
    plain.rectangle(0, 0, 5, 5);
    std::vector<uint8_t> bad_record = plain.build();
    store_le32(bad_record.data() + 18, 0);  // the first record's size
    mt::emf_writer big(INT32_MAX / 2, 1000);
    std::vector<uint8_t> short_placeable = plain.build_placeable(0, 0, 10, 10, 96);
    short_placeable.resize(20);
    const hostile_case cases[] = {
        {"placeable box past 16 bits", plain.build_placeable(-32768, -32768, 32767, 32767, 1), -3400},
        {"enhanced frame past 16 bits", big.build(), -3400},
        {"short placeable header", short_placeable, -2052},
        {"record of size 0", bad_record, -2061},
    };
    for (const hostile_case& c : cases) {
        const std::string path = dir.file("hostile.wmf");
        write_file(path, c.file);
        loaded_page page(path, 1, FMT_WMF);
        EXPECT_NE(page.status, 0) << c.name;
        EXPECT_EQ(first_error(), c.code) << c.name;
    }
}

}  // namespace
