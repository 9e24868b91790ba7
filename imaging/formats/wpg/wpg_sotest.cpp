// The WPG reader in the finished library, as an application reaches it: row codes put together
// by hand (runs, runs of 0xFF, literals, row repeats) give their pixels; the record walk takes the
// first bitmap that has its colour map, before or after it, and skips records of every length
// form; what ImageMagick cannot read (a colour map after the bitmap) gives the pixels of the same
// bitmap with the map before it, which ImageMagick reads.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

// Builds small WPG files byte by byte, loads them through the finished library, saves them as PNG
// and checks the pixels or the error codes. record() writes the type byte and length field,
// bitmap() and colour_map() supply the data, and joined() puts a file header before the records
// and an end record after them. Expected pixels are written as a text PGM, except in the last
// test, where ImageMagick reads a generated file to give them. Pixel tests are skipped when the
// ImageMagick tools are missing; the refusal test does not need them.
const uint32_t kPng = FLTR_format_word_make(FMT_PNG, 0);

using namespace pxcore_testing;

using bytes = std::vector<uint8_t>;

// The end record is always added, so a walk that finds nothing usable stops on it instead of
// running out of file.
bytes joined(std::initializer_list<bytes> parts) {
    bytes out = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), {0x10, 0});
    return out;
}

// A record with the length form asked for: 1, 2 or 4 bytes after the 0xFF.
bytes record(uint8_t type, const bytes& data, int form = 0) {
    bytes out = {type};
    const auto n = static_cast<uint32_t>(data.size());
    // One byte holds lengths up to 254 only: 255 would be read as the mark of a longer form, and a
    // larger size would lose its high bits.
    if (form == 0) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (form == 2) {
        out.push_back(0xFF);
        append_le16(out, static_cast<uint16_t>(n));
    } else {
        out.push_back(0xFF);
        // The high word goes first with bit 15 set: six data bytes give FF 00 80 06 00, which
        // reads back as 0 << 16 | 6.
        append_le16(out, static_cast<uint16_t>(0x8000 | (n >> 16)));
        append_le16(out, static_cast<uint16_t>(n));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes bitmap(uint16_t w, uint16_t h, uint16_t depth, const bytes& rows, int form = 0) {
    bytes data;
    for (uint16_t v : {w, h, depth, uint16_t{75}, uint16_t{75}}) append_le16(data, v);
    data.insert(data.end(), rows.begin(), rows.end());
    return record(0x0B, data, form);
}

// A colour map of n entries: entry i is grey i.
bytes colour_map(int n, int form = 2) {
    bytes data;
    append_le16(data, 0);
    append_le16(data, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) data.insert(data.end(), 3, static_cast<uint8_t>(i));
    // A full map is 4 + 3 * 256 = 772 bytes, too long for the one-byte form but under the reader's
    // limit of 780, hence the 16-bit default.
    return record(0x0E, data, form);
}

std::string pgm(int w, const std::vector<std::vector<int>>& rows) {
    std::string out = "P2 " + std::to_string(w) + " " + std::to_string(rows.size()) + " 255\n";
    for (const auto& r : rows) {
        for (int v : r) out += std::to_string(v) + " ";
        out += "\n";
    }
    return out;
}

// Loads the file, saves it as PNG; the load's status and records.
TEST(WpgRead, HandCodedRowsGiveTheirPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("compare")) GTEST_SKIP() << "ImageMagick missing";
    const std::vector<int> ones(16, 255), zeros(16, 0);
    std::vector<int> mixed(16, 5);
    mixed[0] = 1;
    mixed[1] = 2;
    struct read_case {
        const char* what;
        bytes file;
        std::vector<std::vector<int>> pixels;
        int64_t warning = 0;
    };
    // In the dropped-row case 0x85 9 puts five nines in the second row, the repeat then delivers
    // the first row again in its place, and 0x90 0 fills the third with zeros. In the 9-colour
    // case 0xE8 holds the indices 14 and 8: 14 lies past the map and gets 14 * 255 / 15 = 238,
    // while 8 is the map's last entry.
    const read_case cases[] = {
        {"0x80 0x10 is sixteen 0xFF bytes, 0x83 0x00 three zeros",
         joined({colour_map(256), bitmap(16, 2, 8, {0x80, 0x10, 0x83, 0x00, 0x8D, 0x00})}),
         {ones, zeros}},
        {"0x00 0x05 repeats the last row five times",
         joined({colour_map(256), bitmap(16, 7, 8, {0x02, 1, 2, 0x8E, 5, 0x00, 0x05, 0x80, 0x10})}),
         {mixed, mixed, mixed, mixed, mixed, mixed, ones}},
        {"0x00 0x00 repeats it to the end; a repeat before any row gives zeros",
         joined({colour_map(256), bitmap(16, 4, 8, {0x00, 0x01, 0x80, 0x10, 0x00, 0x00})}),
         {zeros, ones, ones, ones}},
        {"a repeat drops the row being built",
         joined({colour_map(256), bitmap(16, 3, 8, {0x80, 0x10, 0x85, 9, 0x00, 0x01, 0x90, 0})}),
         {ones, ones, zeros}},
        {"runs and literals past the row are cut at its end",
         joined({colour_map(256), bitmap(4, 2, 8, {0xFF, 7, 0x05, 1, 2, 3, 4, 5})}),
         {{7, 7, 7, 7}, {1, 2, 3, 4}}},
        {"an 8-bit bitmap with 200 colours: indices past the map take a grey ramp",
         joined({colour_map(200), bitmap(4, 1, 8, {0x02, 199, 255, 0x82, 3})}),
         {{199, 255, 3, 3}}},
        {"a 4-bit bitmap with 9 colours",
         joined({colour_map(9), bitmap(4, 1, 4, {0x02, 0xE8, 0x12})}),
         {{238, 8, 1, 2}}},
        {"a colour map after the bitmap",
         joined({bitmap(4, 1, 8, {0x84, 200}), colour_map(256)}),
         {{200, 200, 200, 200}}},
        {"a later bitmap replaces an earlier one until a colour map comes",
         joined({bitmap(4, 1, 8, {0x84, 9}), bitmap(4, 1, 8, {0x84, 99}), colour_map(256), bitmap(4, 1, 8, {0x84, 1})}),
         {{99, 99, 99, 99}}},
        {"records of every length form are skipped",
         joined({record(0x0F, {1, 0, 4, 0, 1, 0}, 4), record(0x02, bytes(300, 0x10), 2), record(0x03, {1, 2}, 4),
                 colour_map(256, 4), bitmap(4, 1, 8, {0x84, 33}, 4)}),
         {{33, 33, 33, 33}}},
        {"rows the data does not reach are zero",
         joined({colour_map(256), bitmap(4, 3, 8, {0x84, 6, 0x02, 8})}),
         {{6, 6, 6, 6}, {8, 0, 0, 0}, {0, 0, 0, 0}},
         -2650},
    };
    temp_dir dir;
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.wpg"), ours = dir.file("ours.png"), expected = dir.file("expected.pgm");
        write_file(in, c.file);
        const std::string text = pgm(static_cast<int>(c.pixels[0].size()), c.pixels);
        write_file(expected, text.data(), text.size());
        std::vector<pxcore_exports::error_record> records;
        // Missing rows are a warning and not a failure, so the status must be 0 in every case and
        // only the records differ.
        ASSERT_EQ(px.load_then_save(in, ours, kPng, &records), 0);
        if (c.warning) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].code, c.warning);
        } else {
            EXPECT_TRUE(records.empty());
        }
        EXPECT_EQ(differing_pixels(ours, expected), 0);
    }
}

// Each file must fail as a whole, and the first error record must carry the code of the check that
// stopped the walk; later records are not compared.
TEST(WpgRead, RefusedWalks) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    struct refused_case {
        const char* what;
        bytes file;
        int64_t code;
    };
    // The 8-bit bitmap in the first case never gets a map, so the walk goes on to the end record.
    // The second file is written out without joined(), as the end record would otherwise supply
    // the missing length byte. In the third, five data bytes are fewer than the ten of the fixed
    // fields.
    const refused_case cases[] = {
        // A map of 780 bytes or more is passed over as if absent.
        {"a colour map of 780 bytes", joined({bitmap(4, 1, 8, {0x84, 1}), record(0x0E, bytes(780, 1), 2)}), -3605},
        {"a record type without its length",
         {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0, 0x0F},
         -2052},
        {"a bitmap record shorter than its fields", joined({colour_map(256), record(0x0B, {4, 0, 1, 0, 8})}), -2061},
    };
    temp_dir dir;
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.wpg"), ours = dir.file("ours.png");
        write_file(in, c.file);
        std::vector<pxcore_exports::error_record> records;
        EXPECT_NE(px.load_then_save(in, ours, kPng, &records), 0);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].code, c.code);
    }
}

// ImageMagick reads no colour map after the bitmap: the same rows with the map before it are
// its oracle.
TEST(WpgRead, ColourMapAfterTheBitmapGivesThePixelsOfOneBefore) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("convert") || !tool_available("compare")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"),
                      make = std::string("/usr/bin/python3 ") + QVX_SOURCE_DIR + "/imaging/formats/wpg/make_wpg.py ";
    ASSERT_TRUE(run("/usr/bin/convert -seed 4 -size 40x30 plasma:fractal -depth 8 " + shell_quote(src)));
    // At 4 and 8 bits the colours come from the map, so its place in the file matters; 24-bit rows
    // need none, and 1-bit colours are fixed in the reader.
    for (const char* depth : {"4", "8"}) {
        SCOPED_TRACE(depth);
        const std::string before = dir.file("before.wpg"), after = dir.file("after.wpg"), ours = dir.file("ours.png"),
                          theirs = dir.file("theirs.png");
        ASSERT_TRUE(run(make + "--bands --depth " + depth + " " + shell_quote(src) + " " + shell_quote(before)));
        ASSERT_TRUE(run(make + "--bands --map-after --type 2 --depth " + depth + " " + shell_quote(src) + " " +
                        shell_quote(after)));
        // ImageMagick reads the file with the map first and the library the one with the map last,
        // so equal pixels show that the late map was applied.
        ASSERT_TRUE(run("/usr/bin/convert " + shell_quote(before) + " " + shell_quote(theirs)));
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(px.load_then_save(after, ours, kPng, &records), 0);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(differing_pixels(ours, theirs), 0);
    }
}

}  // namespace
