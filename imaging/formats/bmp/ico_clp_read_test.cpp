// The ICO, CUR and CLP readers: icons and cursors ImageMagick writes load with its pixels and
// transparency; clipboard files built around bitmaps ImageMagick writes load with the bitmap's
// pixels; broken directories are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "platform/common/byte_order.h"

namespace {

using namespace dib_test;

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

TEST(IcoRead, EveryPageOfAnIconMatchesMagick) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string file = dir.file("multi.ico");
    ASSERT_TRUE(
        run("convert \\( rose: -resize 32x32! -alpha set -channel A -fx 'i>j?1:0' \\) \\( rose: -resize 16x16! "
            "\\) \\( rose: -resize 48x40! -colors 16 -type palette \\) '" +
            file + "'"));
    for (int32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        loaded_page ours(file, page);
        ASSERT_EQ(ours.status, 0) << first_error();
        const rgba_image theirs = magick_rgba(file + "[" + std::to_string(page - 1) + "]");
        ASSERT_GT(theirs.width, 0);
        EXPECT_EQ(max_difference(page_rgba(ours.image), theirs), 0);
    }
    // The 4-bit page with READ_AS_RGBA comes as RGB with alpha, the same pixels.
    int32_t rgba = 1;
    loaded_page as_rgba(file, 3, FMT_ICO, &rgba);
    ASSERT_EQ(as_rgba.status, 0);
    EXPECT_EQ(page_dib(as_rgba.image)->ColorSpaceGet().value(), 0x101);
    EXPECT_EQ(max_difference(page_rgba(as_rgba.image), magick_rgba(file + "[2]")), 0);
}

TEST(IcoRead, CursorAndTransparentMaskMatchMagick) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string cur = dir.file("x.cur");
    ASSERT_TRUE(
        run("convert rose: -resize 24x24! -colors 2 -type palette -alpha set -channel A -fx 'i<12?1:0' '" + cur + "'"));
    loaded_page page(cur);
    ASSERT_EQ(page.status, 0) << first_error();
    const rgba_image theirs = magick_rgba(cur);
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(max_difference(page_rgba(page.image), theirs), 0);
}

std::vector<uint8_t> icon(uint16_t bits, const std::vector<uint32_t>& masks, const std::vector<uint8_t>& palette,
                          const std::vector<uint8_t>& rows);

TEST(IcoRead, BrokenDirectoriesAreRefused) {
    // One 2 x 2 icon of 8 bits: directory, info header, 256-entry palette, rows, mask.
    std::vector<uint8_t> ok(6 + 16 + 40 + 1024 + 2 * 4 + 2 * 4, 0);
    put16(ok, 2, 1);
    put16(ok, 4, 1);
    ok[6] = 2, ok[7] = 2;
    put32(ok, 6 + 12, 22);
    put32(ok, 22, 40);
    put32(ok, 26, 2);
    put32(ok, 30, 4);
    put16(ok, 34, 1);
    put16(ok, 36, 8);
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t page;
        int64_t code;
        const char* says = "";  // part of the error's text
    };
    std::vector<row> rows;
    rows.push_back({"valid", ok, 1, 0});
    rows.push_back({"page past the count", ok, 2, -2005});
    std::vector<uint8_t> far = ok;
    put32(far, 6 + 12, 1u << 30);
    rows.push_back({"image offset past the end", far, 1, -2052});
    std::vector<uint8_t> png = ok;
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::copy(signature, signature + 8, png.begin() + 22);
    rows.push_back({"embedded png stream", png, 1, -2061, "stored as PNG"});
    std::vector<uint8_t> odd_size = ok;
    put32(odd_size, 22, 0x474E5089);
    rows.push_back({"unknown header size", odd_size, 1, -2061});
    std::vector<uint8_t> deep = ok;
    put16(deep, 36, 48);
    rows.push_back({"48 bits", deep, 1, -2112});
    rows.push_back({"palette cut", std::vector<uint8_t>(ok.begin(), ok.begin() + 200), 1, -2050});
    rows.push_back({"16 bit, blue mask empty", icon(16, {0xFF00, 0x00FF, 0}, {}, std::vector<uint8_t>(8, 7)), 1, -511,
                    "mask for red, green or blue is empty"});
    std::vector<uint8_t> os2 = ok;
    put32(os2, 22, 12);
    rows.push_back({"OS/2 header", os2, 1, -2061, "info header is of a size not read"});
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir.file("bad.ico");
        write_file(file, r.bytes);
        loaded_page page(file, r.page, FMT_ICO);
        EXPECT_EQ(first_error(), r.code);
        EXPECT_EQ(page.image != nullptr, r.code == 0);
        char text[256] = {};
        KR_err_error_get(0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
        EXPECT_NE(std::string(text).find(r.says), std::string::npos) << text;
    }
}

// A 2 x 2 icon of one entry: the info header (compression 3 with the masks after it, when given;
// 6 when an alpha mask is the fourth),
// a palette, the colour rows as given, and an AND mask of zeros.
std::vector<uint8_t> icon(uint16_t bits, const std::vector<uint32_t>& masks, const std::vector<uint8_t>& palette,
                          const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> f(6 + 16 + 40, 0);
    put16(f, 2, 1);
    put16(f, 4, 1);
    f[6] = 2, f[7] = 2;
    put16(f, 6 + 6, bits);
    put32(f, 6 + 12, 22);
    put32(f, 22, 40);
    put32(f, 26, 2);
    put32(f, 30, 4);
    put16(f, 34, 1);
    put16(f, 36, bits);
    put32(f, 38, masks.empty() ? 0 : masks.size() == 4 ? 6 : 3);
    put32(f, 54, static_cast<uint32_t>(palette.size() / 4));
    for (uint32_t m : masks) {
        f.resize(f.size() + 4);
        put32(f, f.size() - 4, m);
    }
    f.insert(f.end(), palette.begin(), palette.end());
    f.insert(f.end(), rows.begin(), rows.end());
    f.resize(f.size() + 2 * 4, 0);
    put32(f, 6 + 8, static_cast<uint32_t>(f.size() - 22));
    return f;
}

// The same icon with a 124-byte info header holding the masks that followed the 40 bytes.
std::vector<uint8_t> masks_in_header(const std::vector<uint8_t>& ico, size_t masks) {
    std::vector<uint8_t> f(ico.begin(), ico.begin() + 22 + 40);
    put32(f, 22, 124);
    std::vector<uint8_t> more(84, 0);
    std::copy(ico.begin() + 22 + 40, ico.begin() + 22 + 40 + 4 * masks, more.begin());
    put32(more, 16, 0x73524742);  // sRGB
    f.insert(f.end(), more.begin(), more.end());
    f.insert(f.end(), ico.begin() + 22 + 40 + 4 * masks, ico.end());
    put32(f, 6 + 8, static_cast<uint32_t>(f.size() - 22));
    return f;
}

TEST(IcoRead, BitFieldsAndPaletteDamage) {
    // Bottom row red, green; top row blue, white: as 565 and as 32 bits with red in the low byte.
    const std::vector<uint8_t> rgb565 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    const std::vector<uint8_t> red_low = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> expected = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    const std::vector<uint8_t> grey2 = {0, 0, 0, 0, 255, 255, 255, 0};
    // The same colours with opacities by an alpha mask (the AND mask, all opaque, is not used):
    // green and white clear, the others opaque; 32 bits with green half clear.
    const std::vector<uint8_t> argb1555 = {0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x80, 0xFF, 0x7F};
    const std::vector<uint8_t> rgba_high = {0xFF, 0, 0, 0xFF, 0x80, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> clear = {0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 0, 255, 0, 255, 0, 0};
    std::vector<uint8_t> half_clear = clear;
    half_clear[15] = 128;
    struct row {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> pixels;  // RGBA, top row first; empty: not compared
        std::vector<int64_t> warnings;
    };
    // Run lengths are no icon coding: the bytes are read as plain pixels, with a word.
    std::vector<uint8_t> run_lengths = icon(4, {}, grey2, {0x10, 0, 0, 0, 0x01, 0, 0, 0});
    put32(run_lengths, 38, 2);
    const row rows[] = {
        {"16 bit 565", icon(16, {0xF800, 0x07E0, 0x001F}, {}, rgb565), expected, {}},
        {"32 bit, red in the low byte", icon(32, {0x0000FF, 0x00FF00, 0xFF0000}, {}, red_low), expected, {}},
        {"16 bit 1555, four masks", icon(16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, argb1555), clear, {}},
        {"16 bit 565, 124-byte header",
         masks_in_header(icon(16, {0xF800, 0x07E0, 0x001F}, {}, rgb565), 3),
         expected,
         {}},
        {"16 bit 1555, 124-byte header",
         masks_in_header(icon(16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, argb1555), 4),
         clear,
         {}},
        {"32 bit, four masks, alpha low",
         icon(32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {}, rgba_high),
         half_clear,
         {}},
        {"4 bit, indices within the palette", icon(4, {}, grey2, {0x10, 0, 0, 0, 0x01, 0, 0, 0}), {}, {}},
        {"4 bit, an index past the palette", icon(4, {}, grey2, {0x10, 0, 0, 0, 0x05, 0, 0, 0}), {}, {-2051}},
        {"4 bit, compression 2", run_lengths, {}, {-2080}},
    };
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> pixels;
        ASSERT_NO_FATAL_FAILURE(expect_load_warnings(dir.file("fields.ico"), r.file, FMT_ICO, r.warnings, &pixels));
        if (!r.pixels.empty()) {
            EXPECT_EQ(pixels, r.pixels);
        }
    }
}

// The icon's one image with its 40-byte info header widened to header bytes (108 or 124): the
// masks and colour space after the 40 bytes, and for 124 a colour profile after the image, named
// by the header's profile fields as writers of such icons place it.
std::vector<uint8_t> widened_header(const std::vector<uint8_t>& ico, uint32_t header) {
    const uint32_t size = load_le32(&ico[6 + 8]), offset = load_le32(&ico[6 + 12]);
    std::vector<uint8_t> image(ico.begin() + offset, ico.begin() + offset + size);
    std::vector<uint8_t> more(header - 40, 0);
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (int i = 0; i < 4; ++i) put32(more, 4 * i, masks[i]);
    put32(more, 16, header == 124 ? 0x4D424544 : 0x73524742);  // an embedded profile, or sRGB
    std::vector<uint8_t> profile(180, 0);
    if (header == 124) {
        put32(profile, 0, static_cast<uint32_t>(profile.size()));
        std::memcpy(profile.data() + 36, "acsp", 4);
        put32(more, 68, 4);
        put32(more, 72, static_cast<uint32_t>(image.size() + more.size()));
        put32(more, 76, static_cast<uint32_t>(profile.size()));
    }
    put32(image, 0, header);
    image.insert(image.begin() + 40, more.begin(), more.end());
    if (header == 124) image.insert(image.end(), profile.begin(), profile.end());
    std::vector<uint8_t> out(ico.begin(), ico.begin() + offset);
    put32(out, 6 + 8, static_cast<uint32_t>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// An icon image with the larger info headers (and a colour profile) loads as its 40-byte twin,
// which ImageMagick writes and reads. (ImageMagick itself reads the wider icon's palette and rows
// from the 41st byte of the header on.)
TEST(IcoRead, LargerInfoHeadersReadAsTheirFortyByteTwins) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const struct {
        const char* what;
        const char* picture;
    } pictures[] = {
        {"32 bit with alpha", "rose: -resize 32x32! -alpha set -channel A -fx 'i>j?1:0' +channel"},
        {"8 bit", "rose: -resize 24x24! -colors 200 -type palette"},
        {"4 bit", "rose: -resize 16x16! -colors 16 -type palette"},
        {"1 bit", "rose: -resize 16x16! -monochrome"},
    };
    for (const auto& p : pictures) {
        const std::string twin = dir.file("twin.ico");
        ASSERT_TRUE(run(std::string("convert ") + p.picture + " '" + twin + "'"));
        const rgba_image theirs = magick_rgba(twin);
        ASSERT_GT(theirs.width, 0);
        const std::vector<uint8_t> bytes = read_file(twin);
        ASSERT_EQ(load_le32(&bytes[load_le32(&bytes[6 + 12])]), 40u);
        for (const uint32_t header : {108u, 124u}) {
            SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(header) + "-byte header");
            const std::string file = dir.file("wide.ico");
            write_file(file, widened_header(bytes, header));
            loaded_page page(file, 1, FMT_ICO);
            ASSERT_EQ(page.status, 0) << first_error();
            EXPECT_EQ(warning_codes(), std::vector<int64_t>{});
            EXPECT_EQ(max_difference(page_rgba(page.image), theirs), 0);
        }
    }
}

// A clipboard file holding a dummy format 2 entry, then format 8 with the bitmap's DIB.
std::vector<uint8_t> clipboard(const std::vector<uint8_t>& bmp, bool with_format8 = true) {
    const size_t head = 4 + 2 * 89, dib = bmp.size() - 14;
    std::vector<uint8_t> f(head + dib, 0);
    std::memcpy(f.data() + head, bmp.data() + 14, dib);
    put16(f, 0, 0xC350);
    put16(f, 2, 2);
    put16(f, 4, 2);  // CF_BITMAP: not readable
    put16(f, 4 + 89, with_format8 ? 8 : 3);
    put32(f, 4 + 89 + 2, static_cast<uint32_t>(dib));
    put32(f, 4 + 89 + 6, static_cast<uint32_t>(head));
    return f;
}

TEST(ClpRead, ClipboardBitmapsMatchMagickReadingTheBitmap) {
    BMP_NEED_MAGICK();
    const struct {
        const char* what;
        const char* args;
    } rows[] = {
        {"1 bit", "-monochrome"},
        {"4 bit", "-colors 16 -type palette"},
        {"8 bit rle", "-colors 200 -compress RLE"},
        {"24 bit", ""},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string bmp = dir.file("x.bmp"), clp = dir.file("x.clp");
        ASSERT_TRUE(run(std::string("convert rose: ") + r.args + " BMP3:'" + bmp + "'"));
        write_file(clp, clipboard(read_file(bmp)));
        loaded_page page(clp);
        ASSERT_EQ(page.status, 0) << first_error();
        EXPECT_EQ(max_difference(page_rgba(page.image), magick_rgba(bmp)), 0);
    }
    // 32-bit bit fields, red in the low byte, the masks after the 40-byte header.
    std::vector<uint8_t> fields(14 + 40 + 12, 0);
    fields[0] = 'B', fields[1] = 'M';
    put32(fields, 10, static_cast<uint32_t>(fields.size()));
    put32(fields, 14, 40);
    put32(fields, 18, 2);
    put32(fields, 22, 2);
    put16(fields, 26, 1);
    put16(fields, 28, 32);
    put32(fields, 30, 3);
    put32(fields, 54, 0x0000FF), put32(fields, 58, 0x00FF00), put32(fields, 62, 0xFF0000);
    fields.insert(fields.end(), {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0x80, 0x40, 0x20, 0});
    put32(fields, 2, static_cast<uint32_t>(fields.size()));
    const std::string bmp = dir.file("fields.bmp"), clp = dir.file("fields.clp");
    write_file(bmp, fields);
    write_file(clp, clipboard(fields));
    loaded_page page(clp);
    ASSERT_EQ(page.status, 0) << first_error();
    const rgba_image theirs = magick_rgba(bmp);
    ASSERT_EQ(theirs.width, 2);
    EXPECT_EQ(max_difference(page_rgba(page.image), theirs, false), 0);
}

TEST(ClpRead, AlphaBitFieldsWrittenByMagickMatchMagick) {
    BMP_NEED_MAGICK();
    // ImageMagick writes 16-bit alpha bit fields in a 124-byte header; the clipboard holds the
    // same masks and pixels after a 40-byte header, with compression 6.
    const struct {
        const char* subtype;
        uint32_t masks[4];
    } rows[] = {
        {"ARGB1555", {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"ARGB4444", {0x0F00, 0x00F0, 0x000F, 0xF000}},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.subtype);
        const std::string bmp = dir.file("a.bmp"), clp = dir.file("a.clp");
        ASSERT_TRUE(run(std::string("convert rose: -alpha set -channel A -fx 'i/w' +channel -define bmp:subtype=") +
                        r.subtype + " BMP:'" + bmp + "'"));
        const std::vector<uint8_t> written = read_file(bmp);
        ASSERT_EQ(load_le32(&written[14]), 124u);
        ASSERT_EQ(load_le32(&written[14 + 40 + 12]), r.masks[3]);
        std::vector<uint8_t> fields(written.begin(), written.begin() + 14 + 40);
        put32(fields, 30, 6);
        for (uint32_t m : r.masks) {
            fields.resize(fields.size() + 4);
            put32(fields, fields.size() - 4, m);
        }
        fields.insert(fields.end(), written.begin() + load_le32(&written[10]), written.end());
        write_file(clp, clipboard(fields));
        const rgba_image theirs = magick_rgba(bmp);
        ASSERT_GT(theirs.width, 0);
        for (const std::string& name : {bmp, clp}) {
            SCOPED_TRACE(name);
            loaded_page page(name);
            ASSERT_EQ(page.status, 0) << first_error();
            EXPECT_EQ(max_difference_at_depths(page_rgba(page.image), theirs, r.masks), 0);
        }
    }
}

TEST(ClpRead, TopDownAndMissingBitmap) {
    // 2 x 2, 24 bits, top-down: the first stored row is the top row.
    std::vector<uint8_t> bmp(14 + 40, 0);
    put32(bmp, 14, 40);
    put32(bmp, 18, 2);
    put32(bmp, 22, static_cast<uint32_t>(-2));
    put16(bmp, 26, 1);
    put16(bmp, 28, 24);
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    bmp.insert(bmp.end(), rows.begin(), rows.end());
    temp_dir dir;
    const std::string clp = dir.file("td.clp");
    write_file(clp, clipboard(bmp));
    {
        loaded_page page(clp);
        ASSERT_EQ(page.status, 0) << first_error();
        const rgba_image img = page_rgba(page.image);
        EXPECT_EQ(img.pixels[0], 3);  // top-left red
        EXPECT_EQ(img.pixels[8], 9);  // bottom-left red
    }
    write_file(clp, clipboard(bmp, false));
    loaded_page none(clp, 1, FMT_CLP);
    EXPECT_EQ(first_error(), -2394);
    EXPECT_EQ(none.image, nullptr);
}

}  // namespace
