// The BMP reader against ImageMagick: files ImageMagick writes at every depth and header kind
// load with the pixels ImageMagick reads from them; hand-made run-length files cover codes it
// does not write; hostile headers are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "platform/common/byte_order.h"
#include "io/load_options.h"
#include "runtime/settings.h"

namespace {

using namespace dib_test;

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { store_le16(&v[at], x); }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { store_le32(&v[at], x); }
uint32_t get32(const std::vector<uint8_t>& v, size_t at) { return load_le32(&v[at]); }

// A bitmap file: 40-byte header, palette, then the given pixel bytes.
std::vector<uint8_t> bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            const std::vector<uint8_t>& palette, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> f(54 + palette.size());
    f[0] = 'B', f[1] = 'M';
    put32(f, 10, static_cast<uint32_t>(54 + palette.size()));
    put32(f, 14, 40);
    put32(f, 18, static_cast<uint32_t>(width));
    put32(f, 22, static_cast<uint32_t>(height));
    put16(f, 26, 1);
    put16(f, 28, bits);
    put32(f, 30, compression);
    put32(f, 46, static_cast<uint32_t>(palette.size() / 4));
    std::copy(palette.begin(), palette.end(), f.begin() + 54);
    f.insert(f.end(), pixels.begin(), pixels.end());
    put32(f, 2, static_cast<uint32_t>(f.size()));
    return f;
}

std::vector<uint8_t> grey_palette(int n) {
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i) {
        const auto g = static_cast<uint8_t>(i * 255 / (n - 1));
        p.insert(p.end(), {g, g, g, 0});
    }
    return p;
}

void expect_same_as_magick(const std::string& file, bool compare_alpha, int32_t tolerance = 0) {
    loaded_page page(file);
    ASSERT_EQ(page.status, 0) << "error " << first_error();
    ASSERT_NE(page.image, nullptr);
    const rgba_image ours = page_rgba(page.image);
    const rgba_image theirs = magick_rgba(file);
    ASSERT_GT(theirs.width, 0);
    EXPECT_LE(max_difference(ours, theirs, compare_alpha), tolerance);
    EXPECT_GE(max_difference(ours, theirs, compare_alpha), 0) << "sizes differ";
}

TEST(BmpRead, FilesWrittenByMagickReadTheSame) {
    BMP_NEED_MAGICK();
    struct row {
        const char* what;
        const char* args;  // between the source and the output name
        const char* prefix;
        bool alpha;
        int32_t tolerance;
    };
    const row rows[] = {
        {"1 bit", "-monochrome", "BMP3", false, 0},
        {"4 bit", "-colors 16 -type palette", "BMP3", false, 0},
        {"4 bit odd width", "-resize 33x17! -colors 9 -type palette", "BMP3", false, 0},
        {"8 bit", "-colors 200 -type palette", "BMP3", false, 0},
        {"24 bit", "", "BMP3", false, 0},
        {"32 bit plain", "-alpha set", "BMP3", false, 0},
        {"rle8", "-colors 200 -compress RLE", "BMP3", false, 0},
        {"os2 1.x 24 bit", "", "BMP2", false, 0},
        {"os2 1.x 8 bit", "-colors 100 -type palette", "BMP2", false, 0},
        {"v4 header 24 bit", "-define bmp:format=bmp4", "BMP", false, 0},
        {"v5 header 32 bit with alpha", "-alpha set -channel A -fx i/w", "BMP", true, 0},
        {"v5 header 16 bit 565", "-define bmp:subtype=RGB565", "BMP", false, 1},
    };
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir.file("x.bmp");
        ASSERT_TRUE(run(std::string("convert rose: ") + r.args + " " + r.prefix + ":'" + file + "'"));
        expect_same_as_magick(file, r.alpha, r.tolerance);
    }
}

TEST(BmpRead, TopDownEqualsBottomUpAndSetsUpsideDown) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string file = dir.file("up.bmp");
    ASSERT_TRUE(run("convert rose: BMP3:'" + file + "'"));
    std::vector<uint8_t> bytes = read_file(file);
    const int32_t w = static_cast<int32_t>(get32(bytes, 18)), h = static_cast<int32_t>(get32(bytes, 22));
    const size_t offset = get32(bytes, 10);
    const size_t row = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
    std::vector<uint8_t> flipped(bytes.begin(), bytes.begin() + static_cast<long>(offset));
    for (int32_t y = h - 1; y >= 0; --y) {
        flipped.insert(flipped.end(), bytes.begin() + static_cast<long>(offset + y * row),
                       bytes.begin() + static_cast<long>(offset + (y + 1) * row));
    }
    put32(flipped, 22, static_cast<uint32_t>(-h));
    const std::string down = dir.file("down.bmp");
    write_file(down, flipped);

    BmpControlBlock controls = BMP_control_defaults();
    loaded_page a(file), b(down, 1, FMT_BMP, &controls);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(max_difference(page_rgba(a.image), page_rgba(b.image)), 0);
    EXPECT_EQ(controls.upside_down, 1);
}

TEST(BmpRead, HandMadeRunLengthCodesMatchMagick) {
    BMP_NEED_MAGICK();
    // RLE8 8 x 4: a run, a literal of 3, end of line; a delta (2, 1); end of bitmap.
    const std::vector<uint8_t> rle8 = {4, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0,  //
                                       0, 2, 2, 1,                          //
                                       3, 6, 0, 0,                          //
                                       0, 1};
    // RLE4 8 x 3: a run of alternating nibbles, a literal of 3 pixels, end of line; then a run of
    // 8; then end of bitmap.
    const std::vector<uint8_t> rle4 = {3, 0x12, 0, 3, 0x34, 0x50, 2, 0x66, 0, 0,  //
                                       8, 0x77, 0, 0,                             //
                                       0, 1};
    // Both end in two bytes of padding after the end-of-bitmap code, as writers leave them:
    // Debian's current ImageMagick refuses a file that stops right after the code.
    const auto padded = [](std::vector<uint8_t> codes) {
        codes.insert(codes.end(), {0, 0});
        return codes;
    };
    temp_dir dir;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } rows[] = {
        {"rle8", bitmap(8, 4, 8, 1, grey_palette(8), padded(rle8))},
        {"rle4", bitmap(8, 3, 4, 2, grey_palette(8), padded(rle4))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir.file("rle.bmp");
        write_file(file, r.file);
        expect_same_as_magick(file, false);
    }
}

TEST(BmpRead, LoadRectangleReadsOnlyItsPart) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const struct {
        const char* what;
        const char* args;
    } rows[] = {{"24 bit", ""}, {"8 bit", "-colors 100 -type palette"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir.file("r.bmp");
        ASSERT_TRUE(run(std::string("convert rose: ") + r.args + " BMP3:'" + file + "'"));
        ASSERT_EQ(ORr_load_rect_set(10, 5, 20, 12), 0);
        loaded_page page(file);
        ORr_load_rect_set(0, 0, 0, 0);
        ASSERT_EQ(page.status, 0) << first_error();
        const std::string crop = dir.file("crop.bmp");
        ASSERT_TRUE(run("convert '" + file + "' -crop 20x12+10+5 +repage BMP3:'" + crop + "'"));
        EXPECT_EQ(max_difference(page_rgba(page.image), magick_rgba(crop)), 0);
    }
}

TEST(BmpRead, EqualPaletteEntriesReadAsBlackAndWhite) {
    temp_dir dir;
    const std::string file = dir.file("bw.bmp");
    write_file(file, bitmap(8, 1, 1, 0, {9, 9, 9, 0, 9, 9, 9, 0}, {0x0F, 0, 0, 0}));
    loaded_page page(file);
    ASSERT_EQ(page.status, 0);
    const rgba_image img = page_rgba(page.image);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[4 * 7], 255);
}

TEST(BmpRead, TruncatedRowsComeOutWhiteWithAWarning) {
    temp_dir dir;
    const std::string file = dir.file("cut.bmp");
    // 2 x 4 pixels of 24 bits: rows of 8 bytes; only the first (bottom) row is present.
    write_file(file, bitmap(2, 4, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}));
    loaded_page page(file);
    ASSERT_EQ(page.status, 0);
    EXPECT_GE(KR_err_count_get(), 1);
    const rgba_image img = page_rgba(page.image);
    EXPECT_EQ(img.pixels[4 * 6 + 0], 3);  // bottom row, first pixel: red is the third byte
    EXPECT_EQ(img.pixels[0], 0xFF);
}

TEST(BmpRead, HostileHeadersAreRefused) {
    std::vector<uint8_t> ok = bitmap(4, 4, 8, 0, grey_palette(4), std::vector<uint8_t>(16, 1));
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t code;
    };
    std::vector<row> rows;
    auto with = [&](const char* what, size_t at, uint32_t value, int64_t code, int width = 32) {
        std::vector<uint8_t> b = ok;
        if (width == 16) {
            put16(b, at, static_cast<uint16_t>(value));
        } else {
            put32(b, at, value);
        }
        rows.push_back({what, b, code});
    };
    with("pixel offset past the end", 10, 1u << 30, -2061);
    {
        std::vector<uint8_t> b = ok;
        put32(b, 18, 60000);
        put32(b, 22, 60000);
        rows.push_back({"huge size for a tiny file", b, -2051});
    }
    with("unknown header size", 14, 50, -2061);
    with("bit count 7", 28, 7, -2112, 16);
    with("jpeg compression", 30, 4, -2080);
    with("rle4 code on 8 bits", 30, 2, -2080);
    with("negative width", 18, static_cast<uint32_t>(-4), -2061);
    with("palette past the end", 46, 200, -2050);
    rows.push_back({"header cut short", std::vector<uint8_t>(ok.begin(), ok.begin() + 30), -2052});
    rows.push_back({"literal past the row", bitmap(4, 2, 8, 1, grey_palette(4), {0, 6, 1, 2, 3, 4, 5, 6}), -2080});
    rows.push_back({"run data missing", bitmap(4, 2, 8, 1, grey_palette(4), {0, 4, 1}), -2051});
    rows.push_back({"delta past the row", bitmap(4, 2, 8, 1, grey_palette(4), {0, 2, 9, 0}), -2080});
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir.file("bad.bmp");
        write_file(file, r.bytes);
        loaded_page page(file, 1, FMT_BMP);
        EXPECT_NE(page.status, 0);
        EXPECT_EQ(page.image, nullptr);
        EXPECT_EQ(first_error(), r.code);
    }
}

TEST(BmpRead, BitmapArrayPagesAndDetection) {
    // Two bitmaps in an OS/2 array: each header names the next; the third page does not exist.
    const std::vector<uint8_t> one = bitmap(2, 1, 8, 0, grey_palette(2), {0, 1, 0, 0});
    std::vector<uint8_t> file;
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> head(14, 0);
        head[0] = 'B', head[1] = 'A';
        put32(head, 2, 14);
        put32(head, 6, i == 0 ? static_cast<uint32_t>(14 + one.size()) : 0);
        std::vector<uint8_t> bmp = one;
        put32(bmp, 10, get32(bmp, 10));  // offsets are relative to the array header's start
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), bmp.begin(), bmp.end());
    }
    EXPECT_EQ(BMP_detect(nullptr, file.data(), 2), 1);
    const uint8_t bare_be[4] = {0, 0, 0, 40}, bare_108[4] = {108, 0, 0, 0};
    EXPECT_EQ(BMP_detect(nullptr, bare_be, 4), 1);
    EXPECT_EQ(BMP_detect(nullptr, bare_108, 4), 0);
    temp_dir dir;
    const std::string name = dir.file("array.bmp");
    write_file(name, file);
    loaded_page third(name, 3, FMT_BMP);
    EXPECT_EQ(first_error(), -2005);
    {
        loaded_page second(name, 2, FMT_BMP);
        EXPECT_EQ(second.status, 0) << first_error();
    }
    // A header naming itself ends the array instead of being followed forever.
    put32(file, 14 + one.size() + 6, static_cast<uint32_t>(14 + one.size()));
    write_file(name, file);
    loaded_page far(name, 1000000, FMT_BMP);
    EXPECT_EQ(first_error(), -2005);
}

}  // namespace

namespace {

// A 5 x 3 picture of distinct 8-bit red, green, blue and alpha samples.
constexpr int32_t kFieldWidth = 5, kFieldHeight = 3;
uint8_t field_sample(int32_t x, int32_t y, int c) {
    return static_cast<uint8_t>(37 * x + 91 * y + 59 * c + 13 * x * c);
}

// A sample of 8 bits at the depth of its mask, placed there: narrower keeps the top bits, wider
// repeats them.
uint32_t field_place(uint8_t sample, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const int64_t depth = BMP_mask_depth(mask);
    uint64_t v = depth <= 8 ? sample >> (8 - depth) : (uint64_t{sample} << (depth - 8)) | (sample >> (16 - depth));
    return static_cast<uint32_t>((v << shift) & mask);
}

// A bit-field bitmap file with a 40-byte header (three masks after it, four with compression 6)
// or a 108- or 124-byte one (four masks inside it).
std::vector<uint8_t> bit_field_bitmap(uint16_t bits, uint32_t header, const uint32_t masks[4],
                                      uint32_t compression = 3) {
    const size_t after = header == 40 ? (compression == 6 ? 16 : 12) : 0;
    const size_t offset = 14 + header + after;
    std::vector<uint8_t> f(offset);
    f[0] = 'B', f[1] = 'M';
    put32(f, 10, static_cast<uint32_t>(offset));
    put32(f, 14, header);
    put32(f, 18, kFieldWidth);
    put32(f, 22, kFieldHeight);
    put16(f, 26, 1);
    put16(f, 28, bits);
    put32(f, 30, compression);
    for (size_t i = 0; i < (header == 40 ? after / 4 : 4); ++i) put32(f, 54 + 4 * i, masks[i]);
    if (header > 40) put32(f, 70, 0x73524742);  // sRGB
    const size_t row = ((kFieldWidth * bits + 31) / 32) * 4;
    for (int32_t y = kFieldHeight - 1; y >= 0; --y) {
        std::vector<uint8_t> r(row, 0);
        for (int32_t x = 0; x < kFieldWidth; ++x) {
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) v |= field_place(field_sample(x, y, c), masks[c]);
            if (bits == 16) {
                put16(r, 2 * x, static_cast<uint16_t>(v));
            } else {
                put32(r, 4 * x, v);
            }
        }
        f.insert(f.end(), r.begin(), r.end());
    }
    put32(f, 2, static_cast<uint32_t>(f.size()));
    return f;
}

TEST(BmpRead, BitFieldFilesAndPackedBitmapsMatchMagick) {
    BMP_NEED_MAGICK();
    struct row {
        const char* what;
        uint16_t bits;
        uint32_t header;
        uint32_t masks[4];  // red, green, blue, alpha
        int32_t tolerance;  // ImageMagick widens narrow samples its own way
        uint32_t compression = 3;
        bool at_depths = false;  // compared at the masks' depths
    };
    const row rows[] = {
        {"32 bit, usual order", 32, 40, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0},
        {"32 bit, red low", 32, 40, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 0},
        {"32 bit, top three bytes", 32, 40, {0xFF000000, 0x00FF0000, 0x0000FF00, 0}, 0},
        {"32 bit, ten bits a channel", 32, 40, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 1},
        {"32 bit v4, with alpha", 32, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0},
        {"32 bit v4, alpha low", 32, 108, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, 0},
        {"32 bit v4, no alpha", 32, 108, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 0},
        {"16 bit 565", 16, 40, {0xF800, 0x07E0, 0x001F, 0}, 1},
        {"16 bit 555", 16, 40, {0x7C00, 0x03E0, 0x001F, 0}, 1},
        {"16 bit 565, blue high", 16, 40, {0x001F, 0x07E0, 0xF800, 0}, 1},
        {"16 bit v4 565, red low", 16, 108, {0x001F, 0x07E0, 0xF800, 0}, 1},
        {"16 bit v5 1555", 16, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0, 3, true},
        {"16 bit v5 4444", 16, 124, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, 3, true},
        {"16 bit v4 4444, alpha low", 16, 108, {0xF000, 0x0F00, 0x00F0, 0x000F}, 0, 3, true},
        {"16 bit v4 alpha wider than 8", 16, 108, {0x0004, 0x0002, 0x0001, 0xFFF8}, 0, 3, true},
        {"16 bit v5 no alpha", 16, 124, {0x7C00, 0x03E0, 0x001F, 0}, 1},
        // ImageMagick refuses compression 6; it reads the same masks and pixels in a 124-byte
        // header, which is the oracle for these rows.
        {"16 bit 1555, four masks after the header", 16, 40, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0, 6, true},
        {"16 bit 565, four masks after the header, no alpha", 16, 40, {0xF800, 0x07E0, 0x001F, 0}, 1, 6},
        {"32 bit, four masks after the header", 32, 40, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0, 6},
        {"32 bit v5, compression 6", 32, 124, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, 0, 6},
    };
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<uint8_t> bytes = bit_field_bitmap(r.bits, r.header, r.masks, r.compression);
        const std::string file = dir.file("fields.bmp");
        write_file(file, bytes);
        const std::string oracle = r.compression == 6 ? dir.file("oracle.bmp") : file;
        if (r.compression == 6) write_file(oracle, bit_field_bitmap(r.bits, 124, r.masks));
        const rgba_image theirs = magick_rgba(oracle);
        ASSERT_EQ(theirs.width, kFieldWidth);
        const bool alpha = r.masks[3] != 0;
        // The clipboard's form of the same bitmap: no file header, the pixels right after the masks.
        const std::string dib = dir.file("fields.dib");
        write_file(dib, std::vector<uint8_t>(bytes.begin() + 14, bytes.end()));
        for (const std::string& name : {file, dib}) {
            SCOPED_TRACE(name);
            loaded_page page(name, 1, FMT_BMP);
            ASSERT_EQ(page.status, 0) << "error " << first_error();
            const rgba_image ours = page_rgba(page.image);
            EXPECT_GE(max_difference(ours, theirs, alpha), 0) << "sizes differ";
            if (r.at_depths) {
                EXPECT_LE(max_difference_at_depths(ours, theirs, r.masks), r.tolerance);
            } else {
                EXPECT_LE(max_difference(ours, theirs, alpha), r.tolerance);
            }
            EXPECT_EQ(warning_codes(), std::vector<int64_t>{});
        }
    }
}

// A one-row bit-field bitmap, its three masks after the 40-byte header (where bitmap() puts a
// palette, whose count it names).
std::vector<uint8_t> masked(int32_t width, uint16_t bits, uint32_t r, uint32_t g, uint32_t b,
                            const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> masks(12);
    put32(masks, 0, r), put32(masks, 4, g), put32(masks, 8, b);
    std::vector<uint8_t> f = bitmap(width, 1, bits, 3, masks, pixels);
    put32(f, 46, 0);
    return f;
}

TEST(BmpRead, PaletteAndMaskDamageLoadsWithAWarning) {
    // 4 x 2 pixels of 8 bits, indices 0 to 3, and a palette of 4 entries: sound. The count field
    // beyond any palette, and indices past the palette the file holds, are warned.
    const std::vector<uint8_t> pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    const std::vector<uint8_t> full = bitmap(4, 2, 8, 0, grey_palette(256), pixels);
    std::vector<uint8_t> huge_count = full;
    put32(huge_count, 46, 305402420);
    std::vector<uint8_t> huge_count_24 = bitmap(4, 1, 24, 0, {}, std::vector<uint8_t>(12, 7));
    put32(huge_count_24, 46, 305402420);
    const std::vector<uint8_t> past = {0, 1, 2, 3, 3, 2, 1, 9};
    const uint32_t kOverlappingAlpha[4] = {0x7C00, 0x03E0, 0x001F, 0x8001};
    struct row {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<int64_t> warnings;
    };
    const row rows[] = {
        {"sound", bitmap(4, 2, 8, 0, grey_palette(4), pixels), {}},
        {"sound, full palette", full, {}},
        {"palette count beyond any palette", huge_count, {-2050}},
        {"palette count beyond any palette, 24 bit", huge_count_24, {-2050}},
        {"index past the palette", bitmap(4, 2, 8, 0, grey_palette(4), past), {-2051}},
        {"index past the palette, rle8", bitmap(4, 2, 8, 1, grey_palette(4), {4, 1, 0, 0, 2, 5, 2, 3, 0, 1}), {-2051}},
        {"sound rle8", bitmap(4, 2, 8, 1, grey_palette(4), {4, 1, 0, 0, 2, 3, 2, 2, 0, 1}), {}},
        {"index past the palette, 4 bit", bitmap(4, 1, 4, 0, grey_palette(4), {0x01, 0x2A, 0, 0}), {-2051}},
        {"sound 4 bit", bitmap(4, 1, 4, 0, grey_palette(4), {0x01, 0x23, 0, 0}), {}},
        {"16-bit masks that overlap", masked(2, 16, 0xFF00, 0x0FF0, 0x000F, {1, 2, 3, 4}), {-2050}},
        {"16-bit masks apart", masked(2, 16, 0xF000, 0x0F00, 0x000F, {1, 2, 3, 4}), {}},
        {"16-bit alpha mask over a colour mask", bit_field_bitmap(16, 108, kOverlappingAlpha), {-2050}},
        {"32-bit mask empty", masked(2, 32, 0xFF0000, 0, 0xFF, std::vector<uint8_t>(8, 9)), {-2050}},
        {"32-bit masks", masked(2, 32, 0xFF0000, 0xFF00, 0xFF, std::vector<uint8_t>(8, 9)), {}},
        {"rows cut short, 24 bit", bitmap(2, 4, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}), {-2650}},
        {"rows cut short, 8 bit", bitmap(4, 4, 8, 0, grey_palette(4), {0, 1, 2, 3}), {-2650}},
    };
    temp_dir dir;
    // A load of part of the page (the rectangle covers the damage of every row), at another size
    // or with fewer colours meets the same damage and warns it as the whole load does.
    const struct {
        const char* what;
        void (*set)();
    } roads[] = {
        {"whole", [] {}},
        {"rectangle", [] { ORr_load_rect_set(1, 0, 3, 2); }},
        {"size", [] { ORr_load_size_set(8, 4); }},
        {"colour reduction", [] { ORr_load_color_reduction_set(LOAD_REDUCE_GREY256); }},
    };
    for (const auto& road : roads) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + ", " + road.what);
            road.set();
            expect_load_warnings(dir.file("pal.bmp"), r.file, FMT_BMP, r.warnings);
            ORr_load_rect_set(0, 0, 0, 0);
            ORr_load_size_set(0, 0);
            ORr_load_color_reduction_set(0);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace

namespace {

// 16-bit bit fields that give a colour no bits, or more than 8, are refused with a message that
// names the cause, after a 40-byte header and in the larger ones alike.
TEST(BmpRead, SixteenBitMasksNotReadAreRefusedByName) {
    const struct {
        const char* what;
        uint32_t masks[4];
        const char* says;
    } rows[] = {
        {"red 8, green 8, blue 0 bits", {0xFF00, 0x00FF, 0, 0}, "bit-field mask for red, green or blue is empty"},
        {"alpha 1, red 9, green 2, blue 4 bits", {0x7FC0, 0x0030, 0x000F, 0x8000}, "masks are wider than 8 bits"},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        for (const uint32_t header : {40u, 108u, 124u}) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(header) + "-byte header");
            const std::string file = dir.file("masks.bmp");
            write_file(file, bit_field_bitmap(16, header, r.masks, header == 40 && r.masks[3] ? 6 : 3));
            loaded_page page(file, 1, FMT_BMP);
            EXPECT_NE(page.status, 0);
            EXPECT_EQ(page.image, nullptr);
            EXPECT_EQ(first_error(), -511);
            char text[256] = {};
            KR_err_error_get(0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
            EXPECT_NE(std::string(text).find(r.says), std::string::npos) << text;
        }
    }
}

TEST(BmpRead, MaskWithAGapKeepsSamplesWithinTheirDepth) {
    // A mask's bits above a gap are not the channel's: a sample above the channel's depth would
    // reach whatever later reads the page.
    const struct {
        const char* what;
        uint16_t bits;
        uint32_t masks[4];
    } rows[] = {
        {"16 bit", 16, {0x9000, 0x0F00, 0x000F, 0}},
        {"16 bit, alpha with a gap", 16, {0x0F00, 0x00F0, 0x000F, 0x9000}},
        {"32 bit", 32, {0x9000, 0x0F00, 0x000F, 0}},
        {"32 bit, alpha with a gap", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x81000000}},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> bytes = bit_field_bitmap(r.bits, 108, r.masks);
        std::fill(bytes.begin() + 14 + 108, bytes.end(), uint8_t{0xFF});
        const std::string file = dir.file("gap.bmp");
        write_file(file, bytes);
        loaded_page page(file, 1, FMT_BMP);
        ASSERT_EQ(page.status, 0) << first_error();
        PXDIB* dib = page_dib(page.image);
        ASSERT_NE(dib, nullptr);
        const int64_t channels = dib->ChannelCount();
        ASSERT_EQ(channels, r.masks[3] ? 4 : 3);
        std::vector<uint8_t> row(static_cast<size_t>(kFieldWidth * channels));
        dib->RowSegmentGet(0, 0, kFieldWidth, row.data(), static_cast<int64_t>(row.size()), PX_PIXEL_UNPACKED);
        for (int64_t c = 0; c < channels; ++c) {
            const int64_t depth = BMP_mask_depth(r.masks[c]);
            ASSERT_EQ(dib->DepthsGet()[c], depth);
            // Every bit of the file is set: each channel is at its top value.
            EXPECT_EQ(row[static_cast<size_t>(c)], (1 << depth) - 1) << "channel " << c;
        }
    }
}

}  // namespace
