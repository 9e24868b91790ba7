// Several pages added to one TIFF file through one temporary file: a failed page in the middle
// leaves the pages before it, the file appears only when finished, and a file already there is
// added to, untouched until then.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/image_testing.h"
#include "io/save_roads.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

namespace fs = std::filesystem;
using pxcore_testing::image_holder;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

uint32_t tiff_word(int32_t compression) {
    return FLTR_format_word_make(FMT_TIFF, static_cast<FLTR_COMPRESSION>(compression));
}

class StagedTiff : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("tiffinfo"))
            GTEST_SKIP() << "ImageMagick or tiffinfo missing";
        ASSERT_TRUE(run("convert -size 24x16 plasma: -seed 4 -depth 8 -compress none '" + rgb + "'"));
        ASSERT_TRUE(run("convert -size 20x12 gradient: -colorspace gray -depth 8 -compress none '" + grey + "'"));
        KR_error_clear();
    }
    void TearDown() override { KR_error_clear(); }

    void load(const std::string& file, image_holder* page) { ASSERT_EQ(PX_load_file(file.c_str(), &page->image), 0); }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.file(""))) names.push_back(e.path().filename().string());
        return names;
    }

    temp_dir dir;
    std::string rgb = dir.file("rgb-source.tif");
    std::string grey = dir.file("grey-source.tif");
};

TEST_F(StagedTiff, FailedPageInTheMiddleLeavesThePagesAroundIt) {
    const std::string out = dir.file("out.tif");
    image_holder a, b;
    load(rgb, &a);
    load(grey, &b);
    {
        IO_staged_file staged;
        ASSERT_TRUE(staged.open(out.c_str(), true));
        EXPECT_EQ(staged.page_add(a.image, tiff_word(0)), 0);
        // Group 4 takes 1-bit pages only: this page is refused.
        EXPECT_GT(staged.page_add(a.image, tiff_word(4)), 0);
        KR_error_clear();
        EXPECT_EQ(staged.page_add(b.image, tiff_word(14)), 0);
        EXPECT_EQ(staged.added(), 2);
        EXPECT_FALSE(fs::exists(out));  // nothing under the name before the end
        EXPECT_EQ(staged.finish(), 0);
    }
    EXPECT_EQ(pxcore_testing::tiff_pages(out), 2);
    EXPECT_EQ(pxcore_testing::differing_pixels(out + "[0]", rgb), 0);
    EXPECT_EQ(pxcore_testing::differing_pixels(out + "[1]", grey), 0);
    EXPECT_EQ(folder().size(), 3u) << "a temporary file was left";
}

TEST_F(StagedTiff, ExistingFileIsAddedToAndUntouchedUntilFinished) {
    const std::string out = dir.file("kept.tif");
    ASSERT_TRUE(run("convert '" + grey + "' -compress none '" + out + "'"));
    const std::vector<uint8_t> before = read_file(out);
    image_holder a;
    load(rgb, &a);
    {
        // Given up without finishing: the file stays as it was, no temporary file remains.
        IO_staged_file staged;
        ASSERT_TRUE(staged.open(out.c_str(), true));
        EXPECT_EQ(staged.page_add(a.image, tiff_word(0)), 0);
    }
    EXPECT_EQ(read_file(out), before);
    EXPECT_EQ(folder().size(), 3u);
    {
        IO_staged_file staged;
        ASSERT_TRUE(staged.open(out.c_str(), true));
        EXPECT_EQ(staged.page_add(a.image, tiff_word(0)), 0);
        EXPECT_EQ(staged.page_add(a.image, tiff_word(1)), 0);
        EXPECT_EQ(read_file(out), before);
        EXPECT_EQ(staged.finish(), 0);
    }
    EXPECT_EQ(pxcore_testing::tiff_pages(out), 3);
    EXPECT_EQ(pxcore_testing::differing_pixels(out + "[0]", grey), 0);
    EXPECT_EQ(pxcore_testing::differing_pixels(out + "[2]", rgb), 0);
}

// A copy of the existing file that cannot be made gives nothing to add pages to: no handle, no
// temporary file left behind.
TEST_F(StagedTiff, CopyThatFailsLeavesNothing) {
    const std::string name = dir.file("a-folder.tif");  // read as a file, it fails
    fs::create_directories(name);
    IO_staged_file staged;
    EXPECT_FALSE(staged.open(name.c_str(), true));
    EXPECT_EQ(staged.handle(), -1);
    KR_error_clear();
    image_holder a;
    load(rgb, &a);
    EXPECT_GT(staged.page_add(a.image, tiff_word(0)), 0);
    KR_error_clear();
    EXPECT_EQ(staged.added(), 0);
    EXPECT_EQ(folder().size(), 3u) << "a temporary file was left";
}

}  // namespace
