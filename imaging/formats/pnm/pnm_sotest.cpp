// The portable bitmap, graymap and pixmap writer in the finished library, as an application
// reaches it: every kind, in binary and ASCII form, read back by netpbm (pamfile names the
// header, pamtopam the pixels) and ImageMagick with the pixels saved; 1 written for the darker
// colour; the ASCII layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

// Runs a command line (pipes and redirections included) quietly; whether it succeeded.
bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() { return tool_available("pamfile") && tool_available("pamtopam") && tool_available("convert"); }

// Loads src and saves it as dest; the first failing status, codes what the calls recorded.
int32_t convert(const pxcore_exports& px, const std::string& src, const std::string& dest, int32_t compression,
                std::vector<int64_t>* codes = nullptr) {
    HIORRA image = nullptr;
    int32_t status = px.PX_load_file(src.c_str(), &image);
    if (status == 0) status = px.PX_save_file(image, dest.c_str(), FLTR_format_word_make(FMT_PBM, compression));
    if (codes) *codes = px.error_codes();
    if (image) px.PX_image_delete(image);
    return status;
}

struct write_case {
    const char* what;
    const char* source;  // command writing {SRC}
    int32_t compression;
    const char* pamfile;
};

TEST(PnmWrite, PeersReadBackThePixelsSaved) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
    const write_case cases[] = {
        {"P4", "convert rose: -monochrome PBM:{SRC}", 24, "PBM raw, 70 by 46"},
        {"P1", "convert rose: -resize 40x9! -monochrome PBM:{SRC}", 23, "PBM plain, 40 by 9"},
        // A 1-bit palette with black at 0: 1 is still black in the file.
        {"P4 from black-first palette", "convert rose: -monochrome -type Palette BMP3:{SRC}", 24, "PBM raw, 70 by 46"},
        {"P5", "convert rose: -colorspace gray PGM:{SRC}", 24, "PGM raw, 70 by 46  maxval 255"},
        {"P2", "convert rose: -colorspace gray PGM:{SRC}", 23, "PGM plain, 70 by 46  maxval 255"},
        {"P5 16 bit", "convert rose: -colorspace gray -depth 16 PGM:{SRC}", 24, "PGM raw, 70 by 46  maxval 65535"},
        {"P2 16 bit", "convert rose: -colorspace gray -depth 16 PGM:{SRC}", 23, "PGM plain, 70 by 46  maxval 65535"},
        {"P6", "convert rose: PPM:{SRC}", 24, "PPM raw, 70 by 46  maxval 255"},
        {"P3", "convert rose: PPM:{SRC}", 23, "PPM plain, 70 by 46  maxval 255"},
        {"P6 16 bit", "convert rose: -depth 16 PPM:{SRC}", 24, "PPM raw, 70 by 46  maxval 65535"},
        {"P3 16 bit", "convert rose: -depth 16 PPM:{SRC}", 23, "PPM plain, 70 by 46  maxval 65535"},
        {"palette as P6", "convert rose: -colors 30 -type Palette BMP3:{SRC}", 24, "PPM raw, 70 by 46  maxval 255"},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.pnm"), back = dir.file("back.pam");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        ASSERT_EQ(convert(px, src, out, c.compression), 0);
        EXPECT_NE(output_of("pamfile " + shell_quote(out)).find(c.pamfile), std::string::npos)
            << output_of("pamfile " + shell_quote(out));
        if (c.compression == 23) {
            // Plain files keep their lines to 70 characters.
            const std::vector<uint8_t> text = read_file(out);
            size_t longest = 0, line = 0;
            for (const uint8_t ch : text) {
                line = ch == '\n' ? 0 : line + 1;
                longest = std::max(longest, line);
            }
            EXPECT_LE(longest, 70u);
        }
        ASSERT_TRUE(shell("pamtopam < " + shell_quote(out) + " > " + shell_quote(back)));
        EXPECT_EQ(differing_pixels(back, src), 0);
        EXPECT_EQ(differing_pixels(out, src), 0);
    }
}

// The ASCII layouts: grey samples one a line, left-justified; 1-bit rows break after 35 pixels.
// Compressions other than ASCII and binary are refused.
TEST(PnmWrite, AsciiLayouts) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const std::string grey = dir.file("grey.pgm"), bits = dir.file("bits.pbm"), out = dir.file("out.pnm");
    const std::string grey_file("P5\n2 1\n255\n\x07\xff");
    write_file(grey, grey_file.data(), grey_file.size());
    ASSERT_EQ(convert(px, grey, out, 23), 0);
    const std::vector<uint8_t> text = read_file(out);
    EXPECT_EQ(std::string(text.begin(), text.end()), "P2\n2 1\n255\n7    \n255  \n");

    const uint8_t packed[5] = {0xff, 0x00, 0xff, 0x00, 0xf0};
    std::string row = "P4\n40 1\n";
    row.append(reinterpret_cast<const char*>(packed), 5);
    write_file(bits, row.data(), row.size());
    ASSERT_EQ(convert(px, bits, out, 23), 0);
    const std::vector<uint8_t> plain = read_file(out);
    std::string expected = "P1\n40 1\n";
    for (int x = 0; x < 40; ++x) {
        expected += (packed[x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
        expected += x == 34 ? '\n' : x == 39 ? '\n' : ' ';
    }
    EXPECT_EQ(std::string(plain.begin(), plain.end()), expected);

    std::vector<int64_t> codes;
    EXPECT_NE(convert(px, grey, out, 0, &codes), 0);
    EXPECT_EQ(codes, std::vector<int64_t>{-2080});
}

}  // namespace
