// The Interpress IMG reader in the finished library, as an application reaches it. No Debian tool
// reads the format: each file here is coded by hand from the line types and nibble codes, and its
// pixels are worked out from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpress_testing.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

// The format word handed to load_then_save, so that results are compared as PNG.
const uint32_t kPng = FLTR_format_word_make(FMT_PNG, 0);

using namespace pxcore_testing;
using interpress_testing::bits;
using interpress_testing::img_file;

// An ASCII bitmap of the rows, each a string of 0 (white) and 1 (black), short rows padded white.
std::string pbm(int w, const std::vector<std::string>& rows) {
    std::string out = "P1 " + std::to_string(w) + " " + std::to_string(rows.size()) + "\n";
    // The row is taken by value, so padding it leaves the case table as written.
    for (std::string r : rows) {
        // resize also cuts a row longer than w, so the bitmap always matches its header; an empty
        // string becomes a full white row.
        r.resize(static_cast<size_t>(w), '0');
        for (char c : r) out += std::string(1, c) + " ";
        out += "\n";
    }
    return out;
}

// Each case goes through the exported load and save, and the PNG is compared with a bitmap built
// from the expected rows. The rows are worked out by hand from the codes, not taken from the
// reader's output, so a new case needs its pixels derived the same way.
TEST(ImgRead, HandCodedLinesGiveTheirPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    // The comparison needs ImageMagick's compare, so without it the test is skipped rather than
    // failed.
    if (!tool_available("compare")) GTEST_SKIP() << "ImageMagick missing";
    // rows run from top to bottom, one string a page row, and their number gives the expected
    // height. A warning of 0 means that no error record at all may appear.
    struct read_case {
        const char* what;
        std::vector<uint8_t> file;
        int w;
        std::vector<std::string> rows;
        int64_t warning = 0;
    };
    // For the type 3 case: two 0xC0F codes give eight ones, the other eight pixels are coded as
    // zeros, and combining each with the pixel 8 to its left makes them ones too.
    const std::string ones(16, '1');
    // 12-bit codes: 0xC0F is no zeros and the pattern 1111.
    const read_case cases[] = {
        {"0x05 is four zeros and 0100; 0x6A no zeros and 0101",
         img_file(16, 2, 16, 8, 2, bits().put(0x05, 8).put(0x02, 8).put(0x6A, 8).put(0x71, 8).bytes()),
         16,
         {"00000100", "0101"}},
        {"4-bit codes 10pp set pixel pp of four",
         img_file(16, 1, 16, 8, 2, bits().nibbles({8, 9, 10, 11}).put(0x71, 8).bytes()),
         16,
         {"1000010000100001"}},
        {"8-bit codes: a run and one pixel, a run and a pattern, pattern 4 standing for 3",
         img_file(32, 1, 32, 8, 2, bits().put(0x0B, 8).put(0x69, 8).put(0x68, 8).put(0x7F, 8).put(0x71, 8).bytes()),
         32,
         {"000000000001"
          "00000011"
          "0011"
          "0000"
          "1111"}},
        {"0xC10 is 252 and 4 zero pixels",
         img_file(264, 1, 264, 8, 2, bits().put(0xC10, 12).nibbles({8}).put(0x71, 8).bytes()),
         264,
         {std::string(256, '0') + "1"}},
        {"type 3 with d 8 turns eight ones and zeros into ones",
         img_file(16, 1, 16, 8, 3, bits().put(0xC0F, 12).put(0xC0F, 12).put(0x71, 8).bytes()),
         16,
         {ones}},
        {"type 1: the first line is predicted from zeros, the next from it",
         img_file(16, 3, 16, 8, 1, bits().put(0x6A, 8).put(0x01, 8).put(0x01, 8).nibbles({8}).put(0x71, 8).bytes()),
         16,
         {"0101", "0101", "1101"}},
        {"type 0: raw bits and the next line's type",
         img_file(16, 2, 16, 8, 0, bits().put(0xA5C3, 16).put(0x02, 8).put(0x09, 8).put(0x71, 8).bytes()),
         16,
         {"1010010111000011", "00000000010"}},
        {"a first line of type 113 leaves the page white", img_file(16, 2, 16, 8, 113, {}), 16, {"", ""}},
        {"a coded line shorter than the width leaves white after it",
         img_file(16, 2, 8, 5, 2, bits().put(0xC0F, 12).put(0xC0F, 12).put(0x02, 8).put(0x71, 8).bytes()),
         16,
         {"11111111", ""}},
        {"a coded line longer than the width is cut",
         img_file(4, 1, 16, 5, 2, bits().put(0xC0F, 12).put(0xC0F, 12).put(0x71, 8).bytes()),
         4,
         {"1111"}},
        {"lines the data does not reach are white",
         img_file(16, 3, 16, 8, 2, bits().put(0x6A, 8).put(0x02, 8).bytes()),
         16,
         {"0101", "", ""},
         -2650},
    };
    temp_dir dir;
    // The cases reuse the same three file names, so each one overwrites the files of the case
    // before.
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.img"), ours = dir.file("ours.png"), expected = dir.file("expected.pbm");
        write_file(in, c.file);
        const std::string text = pbm(c.w, c.rows);
        write_file(expected, text.data(), text.size());
        std::vector<pxcore_exports::error_record> records;
        // A load that only warns still returns 0; the warning shows up in records, which is
        // checked next.
        ASSERT_EQ(px.load_then_save(in, ours, kPng, &records), 0);
        if (c.warning) {
            // Must be an ASSERT: with no record, reading records[0] below would be out of bounds.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].code, c.warning);
        } else {
            EXPECT_TRUE(records.empty());
        }
        EXPECT_EQ(differing_pixels(ours, expected), 0);
    }
}

// Takes one identification all in lower case and the other all in upper case, so both texts and
// the case folding are covered. Only a successful load is checked, not the pixels.
TEST(ImgDetect, IdentificationInAnyCase) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    for (const char* id : {"interpress/xerox/2.0/imgformat/2.00 ", "INTERPRESS/XEROX/1.0/IMGFORMAT/1.00 "}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> f = img_file(8, 1, 8, 8, 2, bits().put(0x6A, 8).put(0x71, 8).bytes());
        // Overwrites just the 36 identification bytes and leaves the preamble, block header and
        // coded line valid, so a failed load points to detection.
        std::copy(id, id + 36, f.begin());
        write_file(dir.file("in.img"), f);
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(dir.file("in.img").c_str(), &image), 0);
        // The loaded image belongs to the test and is released here; after a failed load the
        // handle may still be null.
        if (image) px.PX_image_delete(image);
    }
}

}  // namespace
