// The QuickTime and AFX readers in the finished library, as an application reaches them: a still
// movie made by ffmpeg gives ffmpeg's first frame, movies built atom by atom give the frame the
// search finds, AFX images built around cjpeg output give djpeg's pixels. Both give exactly the
// JFIF filter's pixels of their JPEG data (within that filter's own tolerance of the peers').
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

bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() { return tool_available("ffmpeg") && tool_available("cjpeg") && tool_available("djpeg"); }

int32_t to_png(const pxcore_exports& px, const std::string& src, const std::string& dest,
               std::vector<pxcore_exports::error_record>* records = nullptr) {
    HIORRA image = nullptr;
    int32_t status = px.PX_load_file(src.c_str(), &image);
    if (status == 0) status = px.PX_save_file(image, dest.c_str(), FLTR_format_word_make(FMT_PNG, 0));
    if (records) *records = px.error_records();
    if (image) px.PX_image_delete(image);
    return status;
}

std::vector<uint8_t> atom(const char* type, const std::vector<uint8_t>& data, int64_t size = -1) {
    std::vector<uint8_t> out;
    append_be32(out, static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(data.size()) + 8 : size));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// How far the JFIF filter's pixels may be from djpeg's (as its own load rows allow: 7 steps, 16
// at the right and bottom edges of subsampled files), in percent.
constexpr double kDjpegFuzz = 16 * 100.0 / 255;

class QtAfx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.ok());
        if (!tools()) GTEST_SKIP() << "ffmpeg or libjpeg-turbo-progs missing";
        src = dir.file("src.ppm");
        ASSERT_TRUE(shell("convert -size 61x45 -seed 7 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    }
    // A JPEG of the source by cjpeg, its bytes, and djpeg's decode of it.
    std::vector<uint8_t> jpeg(const std::string& options, std::string* decoded) {
        const std::string path = dir.file("src.jpg");
        EXPECT_TRUE(shell("cjpeg " + options + " -outfile " + shell_quote(path) + " " + shell_quote(src)));
        *decoded = dir.file("djpeg.ppm");
        EXPECT_TRUE(shell("djpeg -pnm " + shell_quote(path) + " > " + shell_quote(*decoded)));
        direct = dir.file("direct.png");
        EXPECT_EQ(to_png(px, path, direct), 0);
        return read_file(path);
    }
    pxcore_exports px;
    temp_dir dir;
    std::string src, direct;
};

TEST_F(QtAfx, FfmpegStillMovieGivesItsFirstFrame) {
    const std::string mov = dir.file("still.mov"), theirs = dir.file("ffmpeg.png"), ours = dir.file("ours.png");
    ASSERT_TRUE(shell("ffmpeg -v error -y -i " + shell_quote(src) + " -c:v mjpeg -q:v 3 " + shell_quote(mov)));
    ASSERT_TRUE(shell("ffmpeg -v error -y -i " + shell_quote(mov) + " -frames:v 1 " + shell_quote(theirs)));
    std::vector<pxcore_exports::error_record> records;
    ASSERT_EQ(to_png(px, mov, ours, &records), 0);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(differing_pixels(ours, theirs, 1.2), 0);
}

TEST_F(QtAfx, MoviesGiveTheFrameTheSearchFinds) {
    std::string decoded;
    const std::vector<uint8_t> frame = jpeg("-quality 85", &decoded);
    const std::vector<uint8_t> not_a_frame = {0xFF, 0xD8, 0x00, 0x00};
    std::vector<uint8_t> wrong_picture(70000, 0);
    wrong_picture.insert(wrong_picture.end(), frame.begin(), frame.end());
    struct movie_case {
        const char* what;
        std::vector<std::vector<uint8_t>> atoms;
    };
    std::vector<uint8_t> late_start = not_a_frame;
    late_start.insert(late_start.end(), frame.begin(), frame.end());
    const movie_case cases[] = {
        {"moov then mdat", {atom("moov", std::vector<uint8_t>(16, 0)), atom("mdat", late_start)}},
        {"mdat of size 0 runs to the end", {atom("wide", {}), atom("mdat", frame, 0)}},
        {"a PICT atom comes first", {atom("mdat", std::vector<uint8_t>(40, 0xFF)), atom("PICT", frame)}},
        {"a PICT atom without a frame in reach sends the search to mdat",
         {atom("PICT", wrong_picture), atom("mdat", frame)}},
    };
    for (const movie_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file;
        for (const auto& a : c.atoms) file.insert(file.end(), a.begin(), a.end());
        const std::string mov = dir.file("in.mov"), ours = dir.file("ours.png");
        write_file(mov, file);
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(to_png(px, mov, ours, &records), 0);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(differing_pixels(ours, direct), 0);
        EXPECT_EQ(differing_pixels(ours, decoded, kDjpegFuzz), 0);
    }
}

TEST_F(QtAfx, AfxImagesGiveDjpegsPixels) {
    for (const char* options : {"-quality 85", "-quality 60 -sample 1x1", "-grayscale"}) {
        SCOPED_TRACE(options);
        std::string decoded;
        const std::vector<uint8_t> data = jpeg(options, &decoded);
        // Any first byte, "AFX", the rest of the header stored XOR 0x01.
        std::vector<uint8_t> file(1024, 0x01);
        file[0] = 0x7E;
        std::memcpy(&file[1], "AFX", 3);
        file.insert(file.end(), data.begin(), data.end());
        const std::string afx = dir.file("in.afx"), ours = dir.file("ours.png");
        write_file(afx, file);
        std::vector<pxcore_exports::error_record> records;
        ASSERT_EQ(to_png(px, afx, ours, &records), 0);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(differing_pixels(ours, direct), 0);
        EXPECT_EQ(differing_pixels(ours, decoded, kDjpegFuzz), 0);
    }
}

}  // namespace
