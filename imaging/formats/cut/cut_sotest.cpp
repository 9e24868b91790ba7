// The CUT reader and writer in the finished library, as an application reaches them: lines coded
// by hand decode to their pixels (runs cut at the row's end, pixels the codes do not reach zero);
// pages saved as CUT read in ImageMagick with the pixels we read from them; the header's fields
// come from the page, and a page too wide for them is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

const uint32_t kPng = FLTR_format_word_make(FMT_PNG, 0);

using namespace pxcore_testing;

bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() { return tool_available("convert") && tool_available("compare"); }

// Loads src and saves it as dest in the format word; the first failing status. records receives
// what the load and save left on the error stack.
// A file of the given size and line bytes (each line its count word and codes).
std::vector<uint8_t> cut(uint16_t w, uint16_t h, const std::vector<std::vector<uint8_t>>& lines) {
    std::vector<uint8_t> out;
    for (uint16_t v : {w, h, uint16_t{0}}) append_le16(out, v);
    for (const auto& l : lines) {
        append_le16(out, static_cast<uint16_t>(l.size()));
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

// A binary PGM of the given rows.
std::string pgm(int w, const std::vector<std::vector<uint8_t>>& rows) {
    std::string out = "P5 " + std::to_string(w) + " " + std::to_string(rows.size()) + " 255\n";
    for (const auto& r : rows) out.append(r.begin(), r.end());
    return out;
}

TEST(CutRead, HandCodedLinesGiveTheirPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    struct read_case {
        const char* what;
        std::vector<std::vector<uint8_t>> lines;
        std::vector<std::vector<uint8_t>> pixels;
        int64_t warning = 0;
    };
    // Four rows each: a file of 1 to 3 or 9 to 11 lines of 5 pixels has a TGA header's image
    // type, and a TGA reader takes it first.
    const std::vector<uint8_t> zeros(5, 0);
    const read_case cases[] = {
        {"runs and literals",
         {{0x02, 10, 20, 0x83, 30, 0}, {0x85, 7, 0}, {}, {}},
         {{10, 20, 30, 30, 30}, {7, 7, 7, 7, 7}, zeros, zeros}},
        {"the end code 0x80 and codes that stop short leave zeros",
         {{0x02, 10, 20, 0x80, 0x83, 30}, {0x01, 9}, {}, {0x80}},
         {{10, 20, 0, 0, 0}, {9, 0, 0, 0, 0}, zeros, zeros}},
        {"a run past the row is cut at its end",
         {{0xFF, 40, 0}, {0x01, 50, 0}, {}, {}},
         {{40, 40, 40, 40, 40}, {50, 0, 0, 0, 0}, zeros, zeros}},
        {"a literal past the row, and one past its line's count",
         {{0x07, 1, 2, 3, 4, 5, 6, 7, 0}, {0x05, 8, 9}, {}, {}},
         {{1, 2, 3, 4, 5}, {8, 9, 0, 0, 0}, zeros, zeros}},
        {"lines missing at the end are zero, with a warning",
         {{0x85, 3, 0}},
         {{3, 3, 3, 3, 3}, zeros, zeros, zeros},
         -2650},
    };
    temp_dir dir;
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.cut"), ours = dir.file("ours.png"), expected = dir.file("expected.pgm");
        write_file(in, cut(5, static_cast<uint16_t>(c.pixels.size()), c.lines));
        const std::string text = pgm(5, c.pixels);
        write_file(expected, text.data(), text.size());
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(px.load_then_save(in, ours, kPng, &records), 0);
        if (c.warning) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].code, c.warning);
            EXPECT_EQ(records[0].level, 1);
        } else {
            EXPECT_TRUE(records.empty());
        }
        EXPECT_EQ(differing_pixels(ours, expected), 0);
    }
}

TEST(CutWrite, ImageMagickReadsThePixelsWeRead) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    struct write_case {
        const char* what;
        const char* source;  // command writing {SRC}
    };
    const write_case cases[] = {
        {"grey", "convert -seed 3 -size 61x45 plasma:fractal -colorspace Gray -depth 8 PGM:{SRC}"},
        {"palette", "convert rose: -colors 60 -type Palette BMP3:{SRC}"},
        {"long runs", "convert -size 300x7 xc:'gray(40)' -fill 'gray(200)' -draw 'point 5,5' -depth 8 PGM:{SRC}"},
        {"noise: literals", "convert -seed 9 -size 257x5 xc: +noise Random -colorspace Gray -depth 8 PGM:{SRC}"},
        {"one pixel", "convert -size 1x1 xc:'gray(77)' -depth 8 PGM:{SRC}"},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.cut"), ours = dir.file("ours.png"),
                          theirs = dir.file("theirs.png");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(px.convert(src, out, FLTR_format_word_make(FMT_CUT, FLTR_COMPRESSION_RLE), &records), 0);
        ASSERT_EQ(px.convert(out, ours, FLTR_format_word_make(FMT_PNG, 0), &records), 0);
        EXPECT_TRUE(records.empty());
        ASSERT_TRUE(shell("convert " + shell_quote(out) + " -depth 8 PNG:" + shell_quote(theirs)));
        EXPECT_EQ(differing_pixels(ours, theirs), 0);
        // Every line holds its count of code bytes and ends with 0.
        const std::vector<uint8_t> bytes = read_file(out);
        size_t at = 6;
        for (uint16_t y = 0; y < load_le16(&bytes[2]); ++y) {
            ASSERT_LE(at + 2, bytes.size());
            const uint16_t n = load_le16(&bytes[at]);
            ASSERT_LE(at + 2 + n, bytes.size());
            EXPECT_EQ(bytes[at + 1 + n], 0);
            at += 2 + n;
        }
        EXPECT_EQ(at, bytes.size());
    }
}

// The header's fields come from the page: an application's value for one of them is dropped with
// a warning naming the field; a page wider than readers take is refused, nothing written.
TEST(CutWrite, SizesComeFromThePage) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.pgm"), out = dir.file("out.cut");
    ASSERT_TRUE(shell("convert rose: -colorspace Gray PGM:" + shell_quote(src)));
    static const uint16_t kHeight = 5;
    ASSERT_EQ(px.PX_fltr_metad_callback_set(
                  nullptr,
                  [](void*, IO_metad_item* item) -> int32_t {
                      if (item->level != 2 || std::strcmp(item->name, "Height") != 0) return 0;
                      item->value = &kHeight;
                      return 1;
                  },
                  nullptr, nullptr),
              0);
    std::vector<pxcore_exports::error_record> records;
    const int32_t status = px.convert(src, out, FLTR_format_word_make(FMT_CUT, FLTR_COMPRESSION_RLE), &records);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, -4750);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "Metadata: R/O property \"Height\" can't be changed");
    EXPECT_EQ(load_le16(&read_file(out)[2]), 46u);

    const std::string wide = dir.file("wide.pgm"), wide_out = dir.file("wide.cut");
    std::string big = "P5 32769 2 255\n";
    big.append(2 * 32769, '\x40');
    write_file(wide, big.data(), big.size());
    EXPECT_NE(px.convert(wide, wide_out, FLTR_format_word_make(FMT_CUT, FLTR_COMPRESSION_RLE), &records), 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].code, -3400);
    EXPECT_TRUE(read_file(wide_out).empty());

    // The save's conversions reduce no colour page to 8-bit indices.
    const std::string colour = dir.file("colour.ppm"), colour_out = dir.file("colour.cut");
    ASSERT_TRUE(shell("convert rose: PPM:" + shell_quote(colour)));
    EXPECT_NE(px.convert(colour, colour_out, FLTR_format_word_make(FMT_CUT, FLTR_COMPRESSION_RLE), &records), 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].code, -2112);
}

}  // namespace
