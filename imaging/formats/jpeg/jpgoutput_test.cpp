// The JFIF writer inside the library: a save into memory with a control block gives the bytes of
// the file save with the same block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pxcore/pximage.h>

#include "io/fltrm.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "jfif_filter.h"
#include "jpeg_files_testing.h"
#include "runtime/kr_err.h"

namespace {

// A JPEG the peer encoder made from an ImageMagick pattern, loaded through the public road; null,
// with the failure recorded, when a step fails.
HIORRA load_peer_jpeg(const jpeg_test::temp_dir& dir, const std::string& pattern, const std::string& cjpeg_options) {
    if (!jpeg_test::run("convert " + pattern + " " + dir.file("s.ppm")) ||
        !jpeg_test::run("cjpeg " + cjpeg_options + "-outfile " + dir.file("s.jpg") + " " + dir.file("s.ppm"))) {
        ADD_FAILURE() << "making the fixture failed";
        return nullptr;
    }
    KR_error_clear();
    HIORRA image = nullptr;
    EXPECT_EQ(iPX_load_file_param(0, dir.file("s.jpg").c_str(), 1, &image, nullptr, nullptr), 0);
    return image;
}

TEST(JpgWriteMemory, SaveMemParamMatchesTheFileSave) {
    if (!jpeg_test::tool_present("cjpeg") || !jpeg_test::tool_present("convert")) GTEST_SKIP() << "tools missing";
    jpeg_test::temp_dir dir;
    HIORRA image = load_peer_jpeg(dir, "-size 50x30 gradient:orange-navy -swirl 80", "-quality 95 ");
    ASSERT_NE(image, nullptr);
    JfifControlBlock c;
    JPG_controls_block_init(&c);
    c.quality = 55;
    c.decimation_type = 0;
    c.entropy_optimize = 1;
    const uint32_t word = FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG);
    EXPECT_EQ(iPX_save_file_param(image, dir.file("f.jpg").c_str(), word, nullptr, 1, 1, &c), 0);
    std::vector<uint8_t> block(1 << 20);
    int64_t size = 0;
    EXPECT_EQ(
        iPX_save_mem_param(image, block.data(), 0, static_cast<int64_t>(block.size()), 1, 1, word, &size, nullptr, &c),
        0);
    block.resize(static_cast<size_t>(size));
    EXPECT_EQ(block, jpeg_test::read_file(dir.file("f.jpg")));
    // Without the block the filter's own settings apply, and the bytes differ.
    std::vector<uint8_t> plain(1 << 20);
    int64_t plain_size = 0;
    EXPECT_EQ(
        iPX_save_mem(image, plain.data(), 0, static_cast<int64_t>(plain.size()), 1, 1, word, &plain_size, nullptr), 0);
    plain.resize(static_cast<size_t>(plain_size));
    EXPECT_NE(plain, block);
    EXPECT_GT(plain_size, 100);
    // A block too small for the save is an error, not a cut file.
    std::vector<uint8_t> tiny(200);
    int64_t tiny_size = 0;
    EXPECT_NE(iPX_save_mem_param(image, tiny.data(), 0, 200, 1, 1, word, &tiny_size, nullptr, &c), 0);
    EXPECT_EQ(tiny_size, 0);
    JPG_controls_block_release(&c);
    iPX_image_delete(image);
}

// A progressive save with the default scan script of a fresh control block.
TEST(JpgWriteMemory, ProgressiveWithTheDefaultScript) {
    if (!jpeg_test::tool_present("cjpeg") || !jpeg_test::tool_present("convert")) GTEST_SKIP() << "tools missing";
    jpeg_test::temp_dir dir;
    HIORRA image = load_peer_jpeg(dir, "-size 50x30 gradient:orange-navy", "");
    ASSERT_NE(image, nullptr);
    JfifControlBlock c;
    JPG_controls_block_init(&c);
    c.save_type = 2;
    const uint32_t word = FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG);
    const int32_t r = iPX_save_file_param(image, dir.file("p.jpg").c_str(), word, nullptr, 1, 1, &c);
    char file[256] = {}, text[256] = {};
    int32_t line = 0;
    int64_t code = 0, v1 = 0, v2 = 0;
    KR_err_error_get(0, 0, file, sizeof file, &line, &code, &v1, &v2, text, sizeof text);
    EXPECT_EQ(r, 0) << code << " " << v1 << " " << v2 << " " << file << ":" << line << " " << text;
    JPG_controls_block_release(&c);
    iPX_image_delete(image);
}

}  // namespace
