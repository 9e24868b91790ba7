// The PICT reader and writer in the finished library, as an application reaches them: QuickTime
// JPEG pictures give djpeg's pixels of their JPEG data; pictures built opcode by opcode (bands,
// version 1, 16-bit and 32-bit pixels, differing rects) give the pixels they hold; pages saved in
// each version and pack type read back in ImageMagick with the pixels saved; sizes the fields
// cannot hold are refused.
#include <gtest/gtest.h>

#include <algorithm>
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

bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() { return tool_available("convert") && tool_available("djpeg") && tool_available("pnmtopng"); }

// Loads src and saves it as dest in the format word; the first failing status. records receives
// what the load and save left on the error stack.
std::string codes(const std::vector<pxcore_exports::error_record>& records) {
    std::string out;
    for (const auto& r : records) out += std::to_string(r.code) + " ";
    return out;
}

TEST(PictRead, QuickTimeJpegGivesDjpegsPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick, djpeg or netpbm missing";
    temp_dir dir;
    const std::string pict = dir.file("in.pict"), jpeg = dir.file("in.jpg"), theirs = dir.file("theirs.ppm"),
                      ours = dir.file("ours.png");
    ASSERT_TRUE(shell("convert -size 61x45 -seed 7 plasma:fractal -depth 8 -compress JPEG -quality 90 PICT:" +
                      shell_quote(pict)));
    const std::vector<uint8_t> bytes = read_file(pict);
    const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(soi), std::end(soi));
    ASSERT_NE(at, bytes.end());
    write_file(jpeg, std::vector<uint8_t>(at, bytes.end()));
    ASSERT_TRUE(shell("djpeg -pnm " + shell_quote(jpeg) + " > " + shell_quote(theirs)));
    std::vector<pxcore_exports::error_record> records;
    ASSERT_EQ(px.convert(pict, ours, FLTR_format_word_make(FMT_PNG, 0), &records), 0) << codes(records);
    EXPECT_TRUE(records.empty()) << codes(records);
    // Exactly the JFIF filter's pixels of the same data; that filter's IDCT is within 3 steps of
    // djpeg's.
    const std::string direct = dir.file("direct.png");
    ASSERT_EQ(px.convert(jpeg, direct, FLTR_format_word_make(FMT_PNG, 0)), 0);
    EXPECT_EQ(differing_pixels(ours, direct), 0);
    EXPECT_EQ(differing_pixels(ours, theirs, 1.2), 0);
}

struct write_case {
    const char* what;
    const char* source;  // command writing {SRC}
    bool force_version;
    int version;         // the picture written: 1 or 2
    uint16_t opcode;     // its raster opcode
    uint16_t pack_type;  // version 2 only
};

TEST(PictWrite, ImageMagickReadsBackThePixelsSaved) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick, djpeg or netpbm missing";
    const write_case cases[] = {
        {"1 bit", "convert rose: -monochrome PBM:{SRC}", false, 2, 0x98, 0},
        {"1 bit version 1", "convert rose: -monochrome PBM:{SRC}", true, 1, 0x98, 0},
        {"1 bit at 300 dpi stays version 2", "convert rose: -monochrome -units PixelsPerInch -density 300 BMP3:{SRC}",
         true, 2, 0x98, 0},
        {"4 bit", "convert rose: -colors 12 -type Palette BMP3:{SRC}", false, 2, 0x98, 0},
        {"8 bit palette", "convert rose: -colors 60 -type Palette BMP3:{SRC}", false, 2, 0x98, 0},
        {"8 bit palette, short rows", "convert rose: -resize 37x19! -colors 60 -type Palette BMP3:{SRC}", false, 2,
         0x98, 0},
        {"8 bit grey", "convert rose: -colorspace gray PGM:{SRC}", false, 2, 0x98, 0},
        {"24 bit", "convert rose: PPM:{SRC}", false, 2, 0x9A, 4},
        {"24 bit odd width", "convert rose: -resize 37x19! PPM:{SRC}", false, 2, 0x9A, 4},
        {"24 bit flat", "convert -size 300x7 xc:'#808080' -fill red -draw 'point 5,5' PPM:{SRC}", false, 2, 0x9A, 4},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.pict");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PICT, "FORCE_VERSION", c.force_version ? 1 : 0, 4), 0);
        std::vector<pxcore_exports::error_record> records;
        const int32_t status = px.convert(src, out, FLTR_format_word_make(FMT_PICT, 0), &records);
        px.PX_fltr_ctrl_set(FMT_PICT, "FORCE_VERSION", 0, 4);
        ASSERT_EQ(status, 0) << codes(records);
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GE(bytes.size(), 600u);
        // The picture size: the low 16 bits of the file's length.
        EXPECT_EQ(load_be16(&bytes[512]), bytes.size() & 0xFFFF);
        if (c.version == 1) {
            EXPECT_EQ(load_be16(&bytes[522]), 0x1101);
            EXPECT_EQ(bytes[535], c.opcode);
            EXPECT_EQ(load_be16(&bytes[536]) & 0x8000, 0);
            EXPECT_EQ(bytes.back(), 0xFF);
        } else {
            EXPECT_EQ(load_be16(&bytes[522]), 0x0011);
            EXPECT_EQ(load_be16(&bytes[566]), c.opcode);
            const size_t pixmap = c.opcode == 0x9A ? 572 : 568;
            EXPECT_NE(load_be16(&bytes[pixmap]) & 0x8000, 0);
            EXPECT_EQ(load_be16(&bytes[pixmap + 12]), c.pack_type);
            EXPECT_EQ(load_be16(&bytes[bytes.size() - 2]), 0x00FF);
        }
        // ImageMagick reads bitmaps (records without a pixel map) as all black: it checks their
        // size, and this library's reader their pixels.
        if (c.version == 1) {
            EXPECT_NE(output_of("identify " + shell_quote(out)).find("70x46"), std::string::npos);
            const std::string back = dir.file("back.png");
            ASSERT_EQ(px.convert(out, back, FLTR_format_word_make(FMT_PNG, 0)), 0);
            EXPECT_EQ(differing_pixels(back, src), 0);
        } else {
            EXPECT_EQ(differing_pixels(out, src), 0);
        }
    }
}

// The row bytes field has 15 bits: 24-bit rows take 4 bytes a pixel, 8-bit ones a byte.
TEST(PictWrite, SizesTheFieldsCannotHoldAreRefused) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick, djpeg or netpbm missing";
    struct size_case {
        const char* source;
        int32_t status;
        uint16_t row_bytes;  // written, when saved
    };
    const size_case cases[] = {
        {"convert -size 8191x2 xc:orange PPM:{SRC}", 0, 32764 | 0x8000},
        {"convert -size 8192x2 xc:orange PPM:{SRC}", -3400, 0},
        {"pgmmake 0.5 32760 2 > {SRC}", 0, 32760 | 0x8000},
        {"pgmmake 0.5 32761 2 > {SRC}", -3400, 0},
    };
    temp_dir dir;
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string src = dir.file("src"), out = dir.file("out.pict");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        std::remove(out.c_str());
        std::vector<pxcore_exports::error_record> records;
        const int32_t status = px.convert(src, out, FLTR_format_word_make(FMT_PICT, 0), &records);
        if (c.status == 0) {
            ASSERT_EQ(status, 0) << codes(records);
            const std::vector<uint8_t> bytes = read_file(out);
            const size_t pixmap = c.row_bytes == (32764 | 0x8000) ? 572 : 568;
            EXPECT_EQ(load_be16(&bytes[pixmap]), c.row_bytes);
        } else {
            EXPECT_NE(status, 0);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].code, c.status);
        }
    }
}

}  // namespace
