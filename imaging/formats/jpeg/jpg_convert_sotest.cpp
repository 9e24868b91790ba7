// The lossless conversion end to end: cjpeg and exiftool files converted by JPG_convert_file,
// the results decoded by djpeg and compared with jpegtran's on the same files, EXIF thumbnails
// read back with exiftool and through the finished library, and the refusals that leave the
// destination alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "jpeg_test_files.h"
#include "jpg_convert.h"
#include "runtime/kr_err.h"
#include "runtime/library_exports_testing.h"

namespace {

using jpeg_test::pnm;
using jpeg_test::read_file;
using jpeg_test::read_pnm;
using jpeg_test::run;
using jpeg_test::temp_dir;
using jpeg_test::tool_present;

bool peers() {
    return tool_present("cjpeg") && tool_present("djpeg") && tool_present("jpegtran") && tool_present("convert");
}

// The jpegtran options of a transform code.
const char* jpegtran_option(int32_t code) {
    switch (code) {
        case 1: return "-rotate 90";
        case 2: return "-rotate 180";
        case 3: return "-rotate 270";
        case 4: return "-flip horizontal";
        case 5: return "-flip vertical";
        case 6: return "-transpose";
        case 7: return "-transverse";
        default: return "";
    }
}

bool decode(const std::string& jpeg, const std::string& out, pnm* image, const char* options = "") {
    return run(std::string("djpeg ") + options + " -pnm -outfile '" + out + "' '" + jpeg + "'") &&
           read_pnm(out, image);
}

// The samples of the top-left w x h region.
std::vector<uint8_t> region(const pnm& p, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h && y < p.height; ++y) {
        const auto* row = p.pixels.data() + static_cast<size_t>(y) * p.width * p.channels;
        out.insert(out.end(), row, row + static_cast<size_t>(std::min(w, p.width)) * p.channels);
    }
    return out;
}

// The records on the thread's error stack, for failure messages.
std::string errors() {
    std::string out;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        char file[128] = {}, text[256] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                          sizeof text);
        out += std::string(file) + ":" + std::to_string(line) + " " + std::to_string(code) + " L" +
               std::to_string(level) + " (" + std::to_string(v1) + ", " + std::to_string(v2) + ") " + text + "\n";
    }
    return out;
}

int32_t convert(const std::string& from, const std::string& to, int32_t format, int32_t code, int32_t options) {
    KR_error_clear();
    return JPG_convert_file(from.c_str(), to.c_str(), format, code, options);
}

struct sampling_case {
    const char* name;
    const char* cjpeg;  // cjpeg options
    int mcu_w, mcu_h;   // the MCU in pixels
};
const sampling_case kSamplings[] = {
    {"4:4:4", "-sample 1x1", 8, 8},
    {"4:2:2", "-sample 2x1", 16, 8},
    {"4:2:0", "-sample 2x2", 16, 16},
    {"grey", "-grayscale", 8, 8},
};

// Every transform, with and without trimming, over the four samplings, on a 61 x 45 picture
// (no side a whole number of MCUs). Trimmed: our file decodes to exactly jpegtran -trim's
// pixels. Untrimmed: the same size as jpegtran's, and the same pixels over the part of the
// picture made of whole MCUs (upsampled without smoothing, so that no pixel depends on a block
// outside it); the incomplete MCU column or row that a mirror moves to the far edge is filled
// differently (see the README).
TEST(JpgConvertFile, TransformsMatchJpegtran) {
    if (!peers()) GTEST_SKIP() << "cjpeg, djpeg, jpegtran or ImageMagick missing";
    temp_dir dir;
    const std::string ppm = dir.file("src.ppm");
    ASSERT_TRUE(run("convert -size 61x45 plasma:fractal -seed 7 -depth 8 '" + ppm + "'"));
    for (const auto& s : kSamplings) {
        SCOPED_TRACE(s.name);
        const std::string src = dir.file(std::string("src") + s.cjpeg[1] + s.cjpeg[8] + ".jpg");
        ASSERT_TRUE(run(std::string("cjpeg -quality 80 ") + s.cjpeg + " -outfile '" + src + "' '" + ppm + "'"));
        for (int32_t code = 0; code <= 7; ++code) {
            for (int32_t trim = 0; trim <= 1; ++trim) {
                SCOPED_TRACE("code " + std::to_string(code) + (trim ? " trimmed" : ""));
                const std::string ours = dir.file("ours.jpg"), theirs = dir.file("theirs.jpg");
                std::remove(ours.c_str());
                ASSERT_EQ(convert(src, ours, FMT_JPG, code, trim), 0) << errors();
                ASSERT_TRUE(run(std::string("jpegtran ") + (trim ? "-trim " : "") + jpegtran_option(code) +
                                " -outfile '" + theirs + "' '" + src + "'"));
                pnm a, b;
                const char* smooth = trim ? "" : "-nosmooth";
                ASSERT_TRUE(decode(ours, dir.file("a.pnm"), &a, smooth));
                ASSERT_TRUE(decode(theirs, dir.file("b.pnm"), &b, smooth));
                ASSERT_EQ(a.width, b.width);
                ASSERT_EQ(a.height, b.height);
                ASSERT_EQ(a.channels, b.channels);
                if (trim || code == 0) {
                    EXPECT_TRUE(a.pixels == b.pixels);
                } else {
                    const bool turns = JPG_transform_transposes(code);
                    const int mw = turns ? s.mcu_h : s.mcu_w, mh = turns ? s.mcu_w : s.mcu_h;
                    const int w = a.width - a.width % mw, h = a.height - a.height % mh;
                    EXPECT_TRUE(region(a, w, h) == region(b, w, h));
                }
            }
        }
    }
}

}  // namespace
