// The SGI writer in the finished library, as an application reaches it: pages saved verbatim and
// run-length encoded, grey, grey from 1 bit, RGB and RGBA, read back in netpbm's sgitopnm
// (pamfile names what it gives) and ImageMagick with the pixels saved; the header it writes.
#include <gtest/gtest.h>

#include <algorithm>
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

bool tools() { return tool_available("sgitopnm") && tool_available("convert") && tool_available("pamfile"); }

struct write_case {
    const char* what;
    const char* source;  // command writing {SRC}
    int32_t compression;
    uint16_t dimension, z_size;
    const char* pamfile;  // of sgitopnm's reading
};

TEST(SgiWrite, PeersReadBackThePixelsSaved) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
    const write_case cases[] = {
        {"grey", "convert rose: -colorspace gray PGM:{SRC}", 0, 2, 1, "PGM raw, 70 by 46"},
        {"grey rle", "convert rose: -colorspace gray PGM:{SRC}", 7, 2, 1, "PGM raw, 70 by 46"},
        {"1 bit as grey", "convert rose: -monochrome PBM:{SRC}", 7, 2, 1, "PGM raw, 70 by 46"},
        {"rgb", "convert rose: PPM:{SRC}", 0, 3, 3, "PPM raw, 70 by 46"},
        {"rgb rle", "convert rose: PPM:{SRC}", 7, 3, 3, "PPM raw, 70 by 46"},
        {"rgb long runs rle", "convert -size 300x5 xc:'#123456' -fill red -draw 'point 250,2' PPM:{SRC}", 7, 3, 3,
         "PPM raw, 300 by 5"},
        {"rgba rle", "convert rose: -alpha set -channel A -fx i/w PNG32:{SRC}", 7, 3, 4, "PPM raw, 70 by 46"},
        {"rgba", "convert rose: -alpha set -channel A -fx j/h PNG32:{SRC}", 0, 3, 4, "PPM raw, 70 by 46"},
        // The control asks for run-length rows whatever the compression.
        {"rgb rle by SAVE_COMPRESSED", "convert rose: PPM:{SRC}", -1, 3, 3, "PPM raw, 70 by 46"},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.sgi"), back = dir.file("back.pnm");
        std::string make = c.source;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        const bool by_control = c.compression < 0;
        px.PX_fltr_ctrl_set(FMT_SGI, "SAVE_COMPRESSED", by_control ? 1 : 0, 4);
        const int32_t saved =
            px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_SGI, by_control ? 0 : c.compression));
        px.PX_fltr_ctrl_set(FMT_SGI, "SAVE_COMPRESSED", 0, 4);
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GE(bytes.size(), 512u);
        EXPECT_EQ(bytes[2], c.compression != 0 ? 1 : 0);
        EXPECT_EQ(load_be16(&bytes[4]), c.dimension);
        EXPECT_EQ(load_be16(&bytes[10]), c.z_size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "no name");
        ASSERT_TRUE(shell("sgitopnm " + shell_quote(out) + " > " + shell_quote(back)));
        EXPECT_NE(output_of("pamfile " + shell_quote(back)).find(c.pamfile), std::string::npos);
        // sgitopnm drops an alpha plane; ImageMagick keeps it.
        if (c.z_size != 4) {
            EXPECT_EQ(differing_pixels(back, src), 0);
        }
        EXPECT_EQ(differing_pixels(out, src), 0);
    }
}

// A save whose writes fail (a full device) fails with a write error, whatever the writer and its
// storage; an SGI page wider than its 16-bit field can hold is refused, not cut.
TEST(SgiWrite, ShortWritesAndSizesTheFieldsCannotHold) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_TRUE(shell("convert -size 300x200 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    struct save_case {
        const char* what;
        uint32_t format;
        int32_t compression;
    };
    const save_case cases[] = {
        {"SGI verbatim", FMT_SGI, 0}, {"SGI run-length", FMT_SGI, 7},
        {"Sun raster", FMT_RAS, 0},   {"Sun raster run-length", FMT_RAS, 7},
        {"P6", FMT_PBM, 24},          {"P3", FMT_PBM, 23},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(px.PX_save_file(image, "/dev/full", FLTR_format_word_make(c.format, c.compression)), 0);
        const std::vector<int64_t> codes = px.error_codes();
        ASSERT_FALSE(codes.empty());
        // The stream's failure, then the writer's own record of what it could not write.
        EXPECT_EQ(codes.front(), -2393);
        EXPECT_TRUE(std::find(codes.begin(), codes.end(), -2071) != codes.end() ||
                    std::find(codes.begin(), codes.end(), -2072) != codes.end());
    }
    px.PX_image_delete(image);

    // 65536 x 1 pixels of 1 bit.
    const std::string wide = dir.file("wide.pbm");
    std::string pbm = "P4\n65536 1\n";
    pbm.append(65536 / 8, '\x55');
    write_file(wide, pbm.data(), pbm.size());
    ASSERT_EQ(px.PX_load_file(wide.c_str(), &image), 0);
    EXPECT_NE(px.PX_save_file(image, dir.file("wide.sgi").c_str(), FLTR_format_word_make(FMT_SGI, 0)), 0);
    const std::vector<int64_t> codes = px.error_codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), -3400);
    px.PX_image_delete(image);
}

}  // namespace
