// The chunk reader's header checks, damaged and hostile chunk layouts, and the image data
// decoder's conversions, on small files built by the test.
#include <gtest/gtest.h>

#include "deflate.h"
#include "png_testing.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"

namespace {

using bytes = std::vector<uint8_t>;
using png_test::loaded;

// A zlib stream of stored blocks: every byte of the data is visible in the file.
bytes zlib_stored(const bytes& raw, uint8_t cmf = 0x78, uint8_t flg = 0x01) {
    bytes z = {cmf, flg};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    append_be32(z, DEFLATE_adler32(1, raw.data(), raw.size()));
    return z;
}

struct png_file {
    bytes data = {137, 80, 78, 71, 13, 10, 26, 10};
    png_file& chunk(const std::string& type, const bytes& body, bool good_crc = true) {
        append_be32(data, static_cast<uint32_t>(body.size()));
        bytes crc_input(type.begin(), type.end());
        crc_input.insert(crc_input.end(), body.begin(), body.end());
        data.insert(data.end(), crc_input.begin(), crc_input.end());
        append_be32(data, DEFLATE_crc32(crc_input.data(), crc_input.size()) ^ (good_crc ? 0u : 1u));
        return *this;
    }
    png_file& ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0, uint8_t compression = 0,
                   uint8_t filter = 0) {
        bytes b;
        append_be32(b, w);
        append_be32(b, h);
        b.insert(b.end(), {depth, type, compression, filter, interlace});
        return chunk("IHDR", b);
    }
    png_file& idat(const bytes& rows) { return chunk("IDAT", zlib_stored(rows)); }
    png_file& iend() { return chunk("IEND", {}); }
};

class PngChunks : public png_test::fixture {
protected:
    void load(const png_file& f, loaded& l, void* controls = nullptr) {
        const std::string name = dir_.file("t.png");
        io_test::write_file(name, f.data);
        png_test::load_file(name, l, controls);
    }
    static bool recorded(int64_t code, int32_t level = 0) {
        for (const auto& r : io_test::records()) {
            if (r.code == code && r.level == level) return true;
        }
        return false;
    }
    io_test::temp_dir dir_;
};

TEST_F(PngChunks, HeaderChecksRefuseBeforeTheImageIsMade) {
    struct header_case {
        const char* what;
        uint32_t w, h;
        uint8_t depth, type, interlace, compression, filter;
    };
    const header_case cases[] = {
        {"zero width", 0, 4, 8, 0, 0, 0, 0},           {"zero height", 4, 0, 8, 0, 0, 0, 0},
        {"width 2^31", 0x80000000u, 1, 8, 0, 0, 0, 0}, {"RGB at 4 bits", 4, 4, 4, 2, 0, 0, 0},
        {"palette at 16 bits", 4, 4, 16, 3, 0, 0, 0},  {"grey alpha at 2 bits", 4, 4, 2, 4, 0, 0, 0},
        {"colour type 5", 4, 4, 8, 5, 0, 0, 0},        {"bit depth 3", 4, 4, 3, 0, 0, 0, 0},
        {"compression 1", 4, 4, 8, 0, 0, 1, 0},        {"filter method 1", 4, 4, 8, 0, 0, 0, 1},
        {"interlace 2", 4, 4, 8, 0, 2, 0, 0},
    };
    for (const header_case& c : cases) {
        KR_error_clear();
        png_file f;
        f.ihdr(c.w, c.h, c.depth, c.type, c.interlace, c.compression, c.filter).idat(bytes(5, 0)).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.format, FMT_PNG) << c.what;
        EXPECT_NE(l.status, 0) << c.what;
        EXPECT_EQ(l.image, nullptr) << c.what;
        EXPECT_TRUE(recorded(-2061)) << c.what;
    }
    // An IHDR shorter than 13 bytes, and a file without one.
    for (int variant = 0; variant < 2; ++variant) {
        KR_error_clear();
        png_file f;
        if (variant == 0) f.chunk("IHDR", bytes(12, 1));
        f.idat(bytes(2, 0)).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr);
        EXPECT_TRUE(recorded(-2061)) << variant;
    }
}

TEST_F(PngChunks, ChunkLayoutDamage) {
    // A length above 2^31 - 1, and one that reaches past the end of the file: refused before a
    // buffer of that size is asked for.
    for (uint32_t length : {0x80000000u, 0x7FFFFFF0u}) {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, 8, 0);
        append_be32(f.data, length);
        f.data.insert(f.data.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr) << length;
        EXPECT_TRUE(recorded(-2440)) << length;
    }
    // No IDAT before IEND.
    {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, 8, 0).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr);
        EXPECT_TRUE(recorded(-2442));
    }
    // The file ends after the image data without IEND: it loads, with one warning.
    {
        KR_error_clear();
        png_file f;
        f.ihdr(2, 1, 8, 0).idat({0, 7, 9});
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0);
        ASSERT_NE(l.image, nullptr);
        EXPECT_EQ(png_test::rgba16(l.sink()->dib)[4], 9 * 257);
        EXPECT_TRUE(recorded(-2440, 1));
    }
    // A PLTE whose CRC is wrong is refused.
    {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, 8, 3).chunk("PLTE", {1, 2, 3}, false).idat({0, 0}).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr);
        EXPECT_TRUE(recorded(-2060));
    }
    // Image data cut short: the load fails instead of passing for a complete image.
    {
        KR_error_clear();
        png_file f;
        f.ihdr(4, 4, 8, 0);
        bytes z = zlib_stored(bytes(20, 0));
        z.resize(12);
        f.chunk("IDAT", z).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr);
        EXPECT_NE(l.status, 0);
    }
}

TEST_F(PngChunks, ImageDataSplitAcrossChunksWithBadCrcs) {
    // 3 x 2 grey rows: Sub on the first, Up on the second, an unknown filter 7 taken as it stands
    // on a third row; many IDAT chunks, some empty, one with a wrong CRC.
    const bytes rows = {1, 10, 5, 5, 2, 1, 1, 1, 7, 9, 8, 7};
    const bytes z = zlib_stored(rows);
    png_file f;
    f.ihdr(3, 3, 8, 0);
    for (size_t i = 0; i < z.size(); i += 3) {
        f.chunk("IDAT",
                bytes(z.begin() + static_cast<std::ptrdiff_t>(i),
                      z.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, z.size()))),
                i != 6);
        if (i % 2 == 0) f.chunk("IDAT", {});
    }
    f.iend();
    loaded l;
    load(f, l);
    ASSERT_EQ(l.status, 0);
    const auto px = png_test::rgba16(l.sink()->dib);
    const int expected[9] = {10, 15, 20, 11, 16, 21, 9, 8, 7};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(px[4 * i], expected[i] * 257) << i;
}

TEST_F(PngChunks, AlphaCompositedOverTheBackgroundWhenNotKept) {
    PngControlBlock controls = PNG_control_defaults();
    controls.keep_alpha = 0;
    struct alpha_case {
        const char* what;
        uint8_t depth, type;
        bytes row;
        bytes bkgd;
        std::vector<uint16_t> rgb;  // 16-bit samples expected of the first pixel
    };
    const alpha_case cases[] = {
        {"rgba8 transparent", 8, 6, {0, 200, 100, 0, 0}, {}, {235 * 257, 235 * 257, 235 * 257}},
        {"rgba8 opaque", 8, 6, {0, 200, 100, 0, 255}, {}, {200 * 257, 100 * 257, 0}},
        {"rgba8 over bKGD", 8, 6, {0, 200, 100, 0, 0}, {0, 1, 0, 2, 0, 3}, {257, 2 * 257, 3 * 257}},
        {"grey alpha 16 opaque", 16, 4, {0, 255, 255, 255, 255}, {}, {65535, 65535, 65535}},
        {"grey alpha 8 half", 8, 4, {0, 100, 128}, {}, {(100 * 128 + 127 * 235) / 255 * 257, 0, 0}},
    };
    for (const alpha_case& c : cases) {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, c.depth, c.type);
        if (!c.bkgd.empty()) f.chunk("bKGD", c.bkgd);
        f.idat(c.row).iend();
        loaded l;
        load(f, l, &controls);
        ASSERT_EQ(l.status, 0) << c.what;
        const auto px = png_test::rgba16(l.sink()->dib);
        EXPECT_EQ(DIB_channel_count_get(l.sink()->dib), c.type == 6 ? 3 : 1) << c.what;
        EXPECT_EQ(px[0], c.rgb[0]) << c.what;
        if (c.type == 6) {
            EXPECT_EQ(px[1], c.rgb[1]) << c.what;
            EXPECT_EQ(px[2], c.rgb[2]) << c.what;
        }
        EXPECT_EQ(px[3], 65535) << c.what;
    }
}

TEST_F(PngChunks, TransparencyColourAndItsWarning) {
    struct trns_case {
        uint8_t type;
        bytes trns;
        int64_t colour;  // -1: none passed
        bool warning;
    };
    const trns_case cases[] = {
        {0, {0, 255}, 0xFFFFFF, false},           {0, {1, 0}, -1, true}, {2, {0, 1, 0, 2, 0, 3}, 0x010203, false},
        {2, {0, 0, 0, 0, 0, 0}, 0x000000, false},  // black is a colour, not a missing record
        {3, {255, 0, 255}, 0x0C0B0A, false},       // blue in the low byte
    };
    for (const trns_case& c : cases) {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, 8, c.type);
        if (c.type == 3) f.chunk("PLTE", {1, 1, 1, 0x0C, 0x0B, 0x0A, 2, 2, 2});
        f.chunk("tRNS", c.trns).idat(bytes(c.type == 2 ? 4 : 2, 0)).iend();
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0) << int(c.type);
        const auto& a = l.sink()->attributes;
        if (c.colour < 0) {
            EXPECT_EQ(a.count(1), 0u);
        } else {
            ASSERT_EQ(a.count(1), 1u) << int(c.type);
            EXPECT_EQ(a.at(1), c.colour) << int(c.type);
        }
        EXPECT_EQ(recorded(-4750, 1), c.warning) << int(c.type);
    }
}

TEST_F(PngChunks, CompressedTextFailuresAreWarningsOnly) {
    const bytes text(5000, 'q');
    struct ztxt_case {
        const char* what;
        bytes stream;
        uint64_t limit;
        bool decoded;
    };
    bytes preset = zlib_stored(text);
    preset[1] = 0x20 | 0x1F;  // the preset-dictionary bit, header kept a multiple of 31
    preset[1] = static_cast<uint8_t>(preset[1] - (preset[0] * 256 + preset[1]) % 31);
    const ztxt_case cases[] = {
        {"plain", zlib_stored(text), PNG_ANCILLARY_LIMIT_DEFAULT, true},
        {"preset dictionary", preset, PNG_ANCILLARY_LIMIT_DEFAULT, false},
        {"over the cap", zlib_stored(text), 4096, false},
    };
    for (const ztxt_case& c : cases) {
        KR_error_clear();
        const uint32_t limit = static_cast<uint32_t>(c.limit);
        ASSERT_EQ(iPX_gctrl_item_set("PNG.ANCILLARY_LIMIT", GCTRL_TYPE_UINT32, &limit, 4, nullptr), 0);
        bytes body = {'K', 0, 0};
        body.insert(body.end(), c.stream.begin(), c.stream.end());
        png_file f;
        f.ihdr(1, 1, 8, 0).chunk("zTXt", body).idat({0, 0}).iend();
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0) << c.what;
        ASSERT_NE(l.image, nullptr) << c.what;
        bool has_text = false;
        for (const auto& i : l.items) {
            if (i.name == "Text") {
                has_text = true;
                EXPECT_EQ(i.text(), std::string(text.begin(), text.end())) << c.what;
            }
        }
        EXPECT_EQ(has_text, c.decoded) << c.what;
        EXPECT_EQ(recorded(-2651, 1), !c.decoded) << c.what;
    }
    const uint32_t restore = static_cast<uint32_t>(PNG_ANCILLARY_LIMIT_DEFAULT);
    iPX_gctrl_item_set("PNG.ANCILLARY_LIMIT", GCTRL_TYPE_UINT32, &restore, 4, nullptr);
}

TEST_F(PngChunks, ItemsOfShortUnknownAndPaletteChunks) {
    png_file f;
    f.ihdr(1, 1, 8, 3)
        .chunk("PLTE", bytes(900, 7))
        .chunk("pHYs", {0, 0, 1})  // too short: not reported
        .chunk("abCd", {1, 2, 3})
        .chunk("sPLT", {'p', 'a', 'l', 0, 8, 1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 0, 1})
        .idat({0, 0})
        .chunk("tEXt", {'A', 0, 'z'})  // after the image data: still reported
        .iend();
    loaded l;
    load(f, l);
    ASSERT_EQ(l.status, 0);
    std::vector<std::string> names;
    for (const auto& i : l.items) names.push_back(i.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "pHYs"), 0);
    const auto unknown = std::find_if(l.items.begin(), l.items.end(), [](const auto& i) { return i.name == "abCd"; });
    ASSERT_NE(unknown, l.items.end());
    EXPECT_EQ(unknown->id, 0x61624364);
    EXPECT_EQ(unknown->value, (bytes{1, 2, 3}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "PaletteEntry"), 4);  // two entries, opened and closed
    EXPECT_EQ(std::count(names.begin(), names.end(), "Keyword"), 1);
    // 300 entries given: all 256 are filled.
    EXPECT_EQ(DIB_palette_pointer_get(l.sink()->dib)[255].red, 7);
}

TEST_F(PngChunks, InterlacedLimitsAndOddSizes) {
    // (height + 7) / 8 above 16383 is refused before anything is handed over.
    {
        png_file f;
        f.ihdr(1, 131071, 1, 0, 1).idat({0, 0}).iend();
        loaded l;
        load(f, l);
        EXPECT_EQ(l.image, nullptr);
        const auto r = io_test::records();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().code, -1005);
        EXPECT_EQ(r.back().text, "Interlaced png image has too big heght. Can't load image.");
    }
    // A 1 x 1 interlaced image is one pass-1 pixel.
    {
        KR_error_clear();
        png_file f;
        f.ihdr(1, 1, 8, 0, 1).idat({0, 77}).iend();
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(png_test::rgba16(l.sink()->dib)[0], 77 * 257);
    }
}

}  // namespace
