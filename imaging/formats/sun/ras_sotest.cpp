// The Sun raster reader and writer in the finished library, as an application reaches them:
// netpbm's run-length files of every depth (runs crossing rows included) and 4-bit, 32-bit and
// RGB-type files built byte by byte give rasttopnm's pixels; pages saved raw and run-length
// encoded read back in rasttopnm and ImageMagick with the pixels saved; the header's fields come
// from the page.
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

using namespace pxcore_testing;

// Runs a command line (pipes and redirections included) quietly; whether it succeeded.
bool shell(const std::string& command) { return run("(" + command + ")"); }

constexpr uint32_t kMagic = 0x59A66A95;

bool tools() { return tool_available("rasttopnm") && tool_available("convert") && tool_available("pamfile"); }

// Loads src and saves it as dest in the format word; the first failing status. records receives
// what the load and save left on the error stack.
std::vector<uint8_t> header(uint32_t w, uint32_t h, uint32_t depth, uint32_t type) {
    std::vector<uint8_t> out;
    for (uint32_t v : {kMagic, w, h, depth, 0u, type, 0u, 0u}) append_be32(out, v);
    return out;
}

std::vector<uint8_t> with_rows(std::vector<uint8_t> head, int n, int step) {
    for (int i = 0; i < n; ++i) head.push_back(static_cast<uint8_t>(i * step + 5));
    return head;
}

TEST(RasRead, RasttopnmGivesThePixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), grey = dir.file("grey.pgm");
    ASSERT_TRUE(shell("convert -size 61x45 -seed 7 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    ASSERT_TRUE(shell("convert " + shell_quote(src) + " -colorspace gray PGM:" + shell_quote(grey)));
    const std::string s = shell_quote(src), g = shell_quote(grey);
    // 9 pixels of 4 bits without a map (a 16-level ramp), 5 of 32 bits, and the RGB type.
    const std::vector<uint8_t> four = with_rows(header(9, 2, 4, 1), 12, 0x37);
    write_file(dir.file("four.ras"), four);
    std::vector<uint8_t> eight = header(9, 2, 8, 1);
    store_be32(&eight[24], 1);
    store_be32(&eight[28], 48);
    for (int plane = 0; plane < 3; ++plane) {
        for (int i = 0; i < 16; ++i) eight.push_back(static_cast<uint8_t>(i * 17));
    }
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) {
            const uint8_t pair = four[32 + 6 * y + x / 2];
            eight.push_back(x < 9 ? static_cast<uint8_t>(x % 2 ? pair & 15 : pair >> 4) : 0);
        }
    }
    write_file(dir.file("eight.ras"), eight);
    write_file(dir.file("wide.ras"), with_rows(header(5, 2, 32, 1), 40, 29));
    write_file(dir.file("rgb.ras"), with_rows(header(5, 2, 24, 3), 32, 41));
    write_file(dir.file("rgb32.ras"), with_rows(header(5, 2, 32, 3), 40, 53));
    struct file_case {
        const char* what;
        std::string make;             // writes the file to {OUT}
        std::string peer_input = "";  // the file rasttopnm reads instead, when not the same
    };
    const file_case cases[] = {
        {"1 bit rle", "pgmtopbm " + g + " | pnmtorast -rle > {OUT}"},
        {"8 bit grey rle", "pnmtorast -rle " + g + " > {OUT}"},
        {"8 bit map rle", "pnmquant 200 " + s + " | pnmtorast -rle > {OUT}"},
        {"24 bit rle odd width", "pamcut -width 17 -height 11 " + s + " | pnmtorast -rle > {OUT}"},
        {"flat rows: runs cross rows", "ppmmake '#808080' 300 20 | pnmtorast -rle > {OUT}"},
        // The peers read no 4-bit files: rasttopnm reads the same pixels as 8 bits with the ramp.
        {"4 bit without a map", "cp " + shell_quote(dir.file("four.ras")) + " {OUT}", dir.file("eight.ras")},
        {"32 bit", "cp " + shell_quote(dir.file("wide.ras")) + " {OUT}"},
        {"24 bit rgb type", "cp " + shell_quote(dir.file("rgb.ras")) + " {OUT}"},
        {"32 bit rgb type", "cp " + shell_quote(dir.file("rgb32.ras")) + " {OUT}"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("in.ras"), theirs = dir.file("theirs.pnm"), ours = dir.file("ours.png");
        std::string make = c.make;
        make.replace(make.find("{OUT}"), 5, shell_quote(file));
        ASSERT_TRUE(shell(make));
        const std::string peer_input = c.peer_input.empty() ? file : c.peer_input;
        ASSERT_TRUE(shell("rasttopnm " + shell_quote(peer_input) + " > " + shell_quote(theirs)));
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(px.convert(file, ours, FLTR_format_word_make(FMT_PNG, 0), &records), 0);
        EXPECT_TRUE(records.empty()) << "a good file loads without warnings";
        EXPECT_EQ(differing_pixels(ours, theirs), 0);
    }
}

struct write_case {
    const char* what;
    const char* source;  // command writing {SRC}
    bool rle;
    uint32_t depth;  // written
    const char* pamfile;
};

TEST(RasWrite, PeersReadBackThePixelsSaved) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
    const write_case cases[] = {
        // A 1-bit page is written with its colour map, which rasttopnm reads as grey.
        {"1 bit", "convert rose: -monochrome PBM:{SRC}", false, 1, "PGM raw, 70 by 46"},
        {"1 bit rle", "convert rose: -monochrome PBM:{SRC}", true, 1, "PGM raw, 70 by 46"},
        {"8 bit palette", "convert rose: -colors 60 -type Palette BMP3:{SRC}", false, 8, "PPM raw, 70 by 46"},
        {"8 bit palette rle", "convert rose: -colors 60 -type Palette BMP3:{SRC}", true, 8, "PPM raw, 70 by 46"},
        {"odd width rle", "convert rose: -resize 37x19! PPM:{SRC}", true, 24, "PPM raw, 37 by 19"},
        {"24 bit", "convert rose: PPM:{SRC}", false, 24, "PPM raw, 70 by 46"},
        {"24 bit flat rle", "convert -size 300x7 xc:'#808080' -fill red -draw 'point 5,5' PPM:{SRC}", true, 24,
         "PPM raw, 300 by 7"},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.ras"), back = dir.file("back.pnm");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_RAS, "SAVE_COMPRESSED", c.rle ? 1 : 0, 4), 0);
        ASSERT_EQ(px.convert(src, out, FLTR_format_word_make(FMT_RAS, 0)), 0);
        px.PX_fltr_ctrl_set(FMT_RAS, "SAVE_COMPRESSED", 0, 4);
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GE(bytes.size(), 32u);
        EXPECT_EQ(load_be32(&bytes[12]), c.depth);
        EXPECT_EQ(load_be32(&bytes[20]), c.rle ? 2u : 1u);
        // The length: the bytes of pixel data, rows padded to 16 bits.
        const int64_t w = load_be32(&bytes[4]), h = load_be32(&bytes[8]);
        const uint32_t data = static_cast<uint32_t>(bytes.size() - 32 - load_be32(&bytes[28]));
        EXPECT_EQ(load_be32(&bytes[16]), data);
        if (!c.rle) {
            EXPECT_EQ(data, static_cast<uint32_t>(h * (((w * c.depth + 7) / 8 + 1) / 2 * 2)));
        }
        ASSERT_TRUE(shell("rasttopnm " + shell_quote(out) + " > " + shell_quote(back)));
        EXPECT_NE(output_of("pamfile " + shell_quote(back)).find(c.pamfile), std::string::npos);
        EXPECT_EQ(differing_pixels(back, src), 0);
        // ImageMagick misreads run-length data and 1-bit files with a colour map.
        if (!c.rle && c.depth != 1) {
            EXPECT_EQ(differing_pixels(out, src), 0);
        }
    }
}

// The header's fields come from the page: an application's value for one of them is dropped with
// a warning naming the field.
TEST(RasWrite, StructuralItemsAreReadOnly) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), out = dir.file("out.ras");
    ASSERT_TRUE(shell("convert rose: PPM:" + shell_quote(src)));
    static const uint32_t kWidth = 5;
    ASSERT_EQ(px.PX_fltr_metad_callback_set(
                  nullptr,
                  [](void*, IO_metad_item* item) -> int32_t {
                      if (item->level != 2 || std::strcmp(item->name, "Width") != 0) return 0;
                      item->value = &kWidth;
                      return 1;
                  },
                  nullptr, nullptr),
              0);
    std::vector<pxcore_exports::error_record> records;
    const int32_t status = px.convert(src, out, FLTR_format_word_make(FMT_RAS, 0), &records);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, -4750);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "Metadata: R/O property \"Width\" can't be changed");
    EXPECT_EQ(load_be32(&read_file(out)[4]), 70u);
}

}  // namespace
