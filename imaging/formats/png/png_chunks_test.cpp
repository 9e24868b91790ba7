// The chunk reader's header checks, damaged and hostile chunk layouts, and the image data
// decoder's conversions, on small files built by the test.
#include <gtest/gtest.h>

#include <pxcore/pximage.h>

#include <functional>

#include "deflate.h"
#include "io/load_options.h"
#include "io/load_roads.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "png_testing.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"
#include "runtime/settings.h"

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
    // The damaged chunk is named once (beside the unknown filter's warning).
    const auto r = io_test::records();
    EXPECT_EQ(
        std::count_if(r.begin(), r.end(),
                      [](const auto& e) { return e.level == 1 && e.text == "PNG chunk IDAT: CRC does not match"; }),
        1);
}

// ---- checksums ---------------------------------------------------------------------------------------

std::string to_hex(const bytes& b) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) out += {kDigits[v >> 4], kDigits[v & 15]};
    return out;
}

// python3's zlib stream of the rows at level 9, and a copy with one bit flipped inside the
// compressed data such that it still inflates to as many bytes, other ones, every row keeping its
// filter byte 0. Empty when zlib gives no such bit.
std::pair<bytes, bytes> python_compressed_and_damaged(const bytes& rows, uint32_t row_bytes) {
    const std::string script =
        "import sys, zlib\n"
        "raw = bytes.fromhex(sys.argv[1]); row = int(sys.argv[2])\n"
        "z = zlib.compress(raw, 9)\n"
        "print(z.hex())\n"
        "for at in range(len(z) // 2, len(z) - 8):\n"
        "    for bit in range(8):\n"
        "        d = bytearray(z); d[at] ^= 1 << bit\n"
        "        o = zlib.decompressobj(-15)\n"
        "        try: out = o.decompress(bytes(d[2:]))\n"
        "        except zlib.error: continue\n"
        "        if o.eof and len(out) == len(raw) and out != raw and all(out[i] == 0 for i in range(0, len(raw), "
        "row)):\n"
        "            print(d.hex()); sys.exit(0)\n";
    const std::string text = png_test::run("python3 -c \"" + script + "\" " + to_hex(rows) + " " +
                                           std::to_string(row_bytes) + " 2>/dev/null");
    const size_t line = text.find('\n');
    if (line == std::string::npos) return {};
    const size_t end = text.find('\n', line + 1);
    return {png_test::from_hex(text.substr(0, line)),
            png_test::from_hex(text.substr(line + 1, end == std::string::npos ? end : end - line - 1))};
}

// The level-1 records as (code, text), in order.
std::vector<std::pair<int64_t, std::string>> warnings_recorded() {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const auto& r : io_test::records()) {
        if (r.level == 1) out.emplace_back(r.code, r.text);
    }
    return out;
}

// Image data whose Deflate part ends where the decoder's first input piece does (32768 bytes
// after the zlib header): the trailer comes after the decoder's input, and is still compared.
TEST_F(PngChunks, TheAdlerTrailerPastTheDecodersInput) {
    constexpr uint32_t kW = 32762;  // one stored block of 5 + 32763 bytes
    bytes rows(kW + 1);
    for (uint32_t i = 1; i <= kW; ++i) rows[i] = static_cast<uint8_t>(i * 7);
    const bytes z = zlib_stored(rows);
    ASSERT_EQ(z.size(), 2u + 32768u + 4u);
    for (bool damaged : {false, true}) {
        KR_error_clear();
        bytes data = z;
        if (damaged) data.back() ^= 0x10;
        png_file f;
        f.ihdr(kW, 1, 8, 0).chunk("IDAT", data).iend();
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0);
        const auto warned = warnings_recorded();
        if (damaged) {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned[0].second, "PNG image data: Adler-32 does not match");
        } else {
            EXPECT_TRUE(warned.empty());
        }
    }
}

// Every checksum PNG carries is checked: a chunk CRC that does not match (IHDR, IDAT, ancillary)
// or an image data Adler-32 that does not is named in one warning for each chunk type (the image
// data once, by its IDAT CRC when that is wrong too), and the image loads as it stands, with the
// pixels python3's zlib inflates; an ancillary chunk that does not match is left out. Loads through
// the library's load road with a load rectangle over the damage, a load size and a colour
// reduction give the warnings the whole load gives.
TEST_F(PngChunks, ChecksumDamageIsNamedAndTheImageStillLoads) {
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    constexpr uint32_t kW = 32, kH = 16;
    bytes rows;
    for (uint32_t y = 0; y < kH; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < kW; ++x) rows.push_back(static_cast<uint8_t>(x * 37 + y * 101 + (x * y) % 7 * 13));
    }
    const bytes stored = zlib_stored(rows);
    const auto [compressed, compressed_damaged] = python_compressed_and_damaged(rows, kW + 1);
    ASSERT_FALSE(compressed.empty());
    ASSERT_FALSE(compressed_damaged.empty()) << "python3's zlib gave no bit to flip";
    // Row 5, pixel 9 of the stored stream (2 header bytes, 5 block header bytes, filter byte).
    const size_t pixel_at = 2 + 5 + 5 * (kW + 1) + 1 + 9;
    bytes stored_damaged = stored;
    stored_damaged[pixel_at] ^= 0xFF;
    bytes adler_damaged = stored;
    adler_damaged.back() ^= 0x01;

    struct layout {
        bytes written;   // the zlib stream in the file
        bytes crc_over;  // the stream the IDAT CRCs are computed over (same length)
        int idat_chunks = 2;
        std::vector<int> bad_idat;  // IDAT chunks whose CRC is wrong
        bool bad_ihdr = false, bad_gama = false, bad_text = false;
        size_t junk = 0;  // bytes after the stream, in one more IDAT chunk whose CRC is wrong
    };
    const auto build = [&](const layout& c) {
        png_file f;
        bytes ihdr;
        append_be32(ihdr, kW);
        append_be32(ihdr, kH);
        ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
        f.chunk("IHDR", ihdr, !c.bad_ihdr);
        f.chunk("gAMA", {0, 0, 0xB1, 0x8F}, !c.bad_gama);
        const size_t piece = (c.written.size() + c.idat_chunks - 1) / c.idat_chunks;
        for (int k = 0; k < c.idat_chunks; ++k) {
            const auto from = static_cast<std::ptrdiff_t>(std::min(c.written.size(), k * piece));
            const auto to = static_cast<std::ptrdiff_t>(std::min(c.written.size(), (k + 1) * piece));
            const size_t at = f.data.size();
            f.chunk("IDAT", bytes(c.crc_over.begin() + from, c.crc_over.begin() + to),
                    std::find(c.bad_idat.begin(), c.bad_idat.end(), k) == c.bad_idat.end());
            std::copy(c.written.begin() + from, c.written.begin() + to,
                      f.data.begin() + static_cast<std::ptrdiff_t>(at + 8));
        }
        if (c.junk) {
            f.chunk("IDAT", bytes(c.junk, 0x5A), false);
        }
        const size_t text_at = f.data.size();
        f.chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a', 'b', 'c'});
        if (c.bad_text) f.data[text_at + 8 + 7] ^= 0x20;  // "aBc": its CRC no longer matches
        f.iend();
        return f;
    };
    struct damage_case {
        const char* what;
        layout file;
        std::vector<std::string> named;  // the chunk each warning names, in order ("Adler-32": the sum)
        const char* left_out;            // the item no longer reported
    };
    const damage_case cases[] = {
        {"intact, stored", {stored, stored, 2, {}}, {}, nullptr},
        {"intact, compressed", {compressed, compressed, 2, {}}, {}, nullptr},
        {"IHDR CRC", {stored, stored, 2, {}, true}, {"IHDR"}, nullptr},
        {"pixel byte in a stored block", {stored_damaged, stored, 2, {}}, {"IDAT"}, nullptr},
        {"pixel byte in a stored block, CRC made over it",
         {stored_damaged, stored_damaged, 2, {}},
         {"Adler-32"},
         nullptr},
        {"bit in a compressed block", {compressed_damaged, compressed, 2, {}}, {"IDAT"}, nullptr},
        {"bit in a compressed block, CRC made over it",
         {compressed_damaged, compressed_damaged, 2, {}},
         {"Adler-32"},
         nullptr},
        {"Adler-32 trailer, CRC made over it", {adler_damaged, adler_damaged, 2, {}}, {"Adler-32"}, nullptr},
        {"CRC of the last IDAT chunk", {stored, stored, 3, {2}}, {"IDAT"}, nullptr},
        {"CRC of every IDAT chunk", {compressed, compressed, 5, {0, 1, 2, 3, 4}}, {"IDAT"}, nullptr},
        // Read after the last row: the decoder had no need of the chunk's end.
        {"junk after the stream, its IDAT CRC wrong",
         {compressed, compressed, 1, {}, false, false, false, 70000},
         {"IDAT"},
         nullptr},
        {"gAMA CRC", {stored, stored, 2, {}, false, true}, {"gAMA"}, "gAMA"},
        {"tEXt data", {compressed, compressed, 2, {}, false, false, true}, {"tEXt"}, "Keyword"},
        {"IHDR and tEXt", {stored, stored, 2, {}, true, false, true}, {"IHDR", "tEXt"}, "Keyword"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        const png_file f = build(c.file);
        const std::string name = dir_.file("c.png");
        io_test::write_file(name, f.data);
        loaded l;
        png_test::load_file(name, l);
        ASSERT_EQ(l.status, 0);
        ASSERT_NE(l.image, nullptr);
        const auto warned = warnings_recorded();
        std::vector<std::pair<int64_t, std::string>> expected;
        for (const std::string& n : c.named) {
            expected.emplace_back(-2051, n == "Adler-32" ? "PNG image data: Adler-32 does not match"
                                                         : "PNG chunk " + n + ": CRC does not match");
        }
        EXPECT_EQ(warned, expected);
        if (c.left_out) {
            EXPECT_FALSE(
                std::any_of(l.items.begin(), l.items.end(), [&](const auto& i) { return i.name == c.left_out; }));
        } else {
            EXPECT_TRUE(std::any_of(l.items.begin(), l.items.end(), [](const auto& i) { return i.name == "Keyword"; }));
        }
        // The pixels as python3's zlib has them, damage included.
        const bytes inflated = png_test::from_hex(png_test::python_inflate(name));
        ASSERT_EQ(inflated.size(), rows.size());
        PXDIB* dib = l.sink()->dib;
        size_t differing = 0;
        for (uint32_t y = 0; y < kH; ++y) {
            const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
            for (uint32_t x = 0; x < kW; ++x) {
                EXPECT_EQ(row[x], inflated[y * (kW + 1) + 1 + x]) << x << "," << y;
                differing += row[x] != rows[y * (kW + 1) + 1 + x];
            }
        }
        // Where libpng reads the file (ancillary damage only), ImageMagick has the same pixels.
        if (c.left_out && c.named.size() == 1 && io_test::tool_available("/usr/bin/convert")) {
            EXPECT_EQ(png_test::rgba16(dib), png_test::magick_rgba16(name));
        }
        if (std::string(c.what).find("byte in a stored") != std::string::npos) {
            EXPECT_EQ(differing, 1u);
        }

        // The library's load road: whole, then through a rectangle over the damaged pixel, a load
        // size and a colour reduction.
        const auto road = [&](const char* how, const std::function<void(bool)>& set, int64_t width) {
            SCOPED_TRACE(how);
            set(true);
            KR_error_clear();
            IO_page_hooks_set(nullptr);  // real pages
            HIORRA image = nullptr;
            const int32_t status = iPX_load_file_param(0, name.c_str(), 1, &image, nullptr, nullptr);
            const auto got = warnings_recorded();
            set(false);
            EXPECT_EQ(status, 0);
            if (image) {
                EXPECT_EQ(page_dib(image)->WidthGet(), width);
                iPX_image_delete(image);
            }
            IO_page_hooks_set(&png_test::kSink);
            return got;
        };
        const auto whole = road(
            "whole", [](bool) {}, kW);
        EXPECT_EQ(whole, warned);
        EXPECT_EQ(
            road(
                "rectangle", [](bool on) { on ? ORr_load_rect_set(6, 4, 8, 3) : ORr_load_rect_set(0, 0, 0, 0); }, 8),
            whole);
        EXPECT_EQ(road(
                      "size", [](bool on) { on ? ORr_load_size_set(16, 8) : ORr_load_size_set(0, 0); }, 16),
                  whole);
        EXPECT_EQ(road(
                      "colour reduction",
                      [](bool on) { ORr_load_color_reduction_set(on ? LOAD_REDUCE_BW : LOAD_REDUCE_NONE); }, kW),
                  whole);
    }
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
    // A failed chunk takes back only what it recorded: the warning of a damaged IHDR before it stays.
    {
        KR_error_clear();
        bytes body = {'K', 0, 0};
        body.insert(body.end(), preset.begin(), preset.end());
        png_file f;
        f.ihdr(1, 1, 8, 0);
        f.data[8 + 8 + 13] ^= 0x40;  // IHDR's CRC
        f.chunk("zTXt", body).idat({0, 0}).iend();
        loaded l;
        load(f, l);
        ASSERT_EQ(l.status, 0);
        EXPECT_TRUE(recorded(-2051, 1));
        EXPECT_TRUE(recorded(-2651, 1));
    }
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
