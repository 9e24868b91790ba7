// Progressive files from cjpeg and jpegtran (their standard scan scripts and scripts of our own with
// deeper successive approximation and odd spectral bands; 4:2:0, 4:4:4 and grey; restart
// intervals; a file cut inside a refinement scan) decoded with the vector paths on and off.
// Oracles: djpeg's pixels (chroma replicated on both sides, within the tolerance the other oracle
// tests hold), and, for files jpegtran made from a baseline file (the same coefficients, coded
// again) or cjpeg made from the same picture at the same settings (the same quantized
// coefficients), our own decode of the baseline file, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "jpeg_files_testing.h"
#include "jpeg_testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

namespace {

using namespace jpeg_test;

// Successive approximation three bits deep, spectral bands split unevenly, components in their
// own AC scans in a mixed order.
constexpr const char* kScriptColour =
    "0,1,2: 0-0, 0, 2;\n"
    "0,1,2: 0-0, 2, 1;\n"
    "0: 1-5, 0, 3;\n"
    "2: 1-63, 0, 2;\n"
    "1: 1-63, 0, 2;\n"
    "0: 6-63, 0, 3;\n"
    "0: 1-63, 3, 2;\n"
    "0: 1-63, 2, 1;\n"
    "1: 1-63, 2, 1;\n"
    "2: 1-63, 2, 1;\n"
    "0,1,2: 0-0, 1, 0;\n"
    "0: 1-63, 1, 0;\n"
    "1: 1-63, 1, 0;\n"
    "2: 1-63, 1, 0;\n";

// Bands of one coefficient and of many refined at different depths.
constexpr const char* kScriptGrey =
    "0: 0-0, 0, 1;\n"
    "0: 1-1, 0, 2;\n"
    "0: 2-9, 0, 2;\n"
    "0: 10-63, 0, 1;\n"
    "0: 1-9, 2, 1;\n"
    "0: 0-0, 1, 0;\n"
    "0: 1-63, 1, 0;\n";

// Refinement of the high band only: a file cut inside it has every coefficient djpeg's block
// smoothing looks at (the DC and the first nine AC) complete, so djpeg shows the coefficients as
// they are, as we do.
constexpr const char* kScriptHighColour =
    "0,1,2: 0-0, 0, 0;\n"
    "0: 1-9, 0, 0;\n"
    "1: 1-9, 0, 0;\n"
    "2: 1-9, 0, 0;\n"
    "0: 10-63, 0, 2;\n"
    "1: 10-63, 0, 1;\n"
    "2: 10-63, 0, 1;\n"
    "0: 10-63, 2, 1;\n"
    "1: 10-63, 1, 0;\n"
    "2: 10-63, 1, 0;\n"
    "0: 10-63, 1, 0;\n";
constexpr const char* kScriptHighGrey =
    "0: 0-0, 0, 0;\n"
    "0: 1-9, 0, 0;\n"
    "0: 10-63, 0, 2;\n"
    "0: 10-63, 2, 1;\n"
    "0: 10-63, 1, 0;\n";

struct prog_case {
    const char* name;
    const char* baseline;   // cjpeg options of the baseline file
    const char* transcode;  // jpegtran options making the progressive file from it; null: cjpeg -progressive
    const char* script;     // scan script for jpegtran -scans, or null
    int cut;                // cut the file inside its first AC scan of this Ah > 0 (1: a refinement) or
                            // Ah = 0 (0: a first scan); -1: whole
};

const prog_case kCases[] = {
    {"cjpeg_420_q90", "-quality 90", nullptr, nullptr, -1},
    {"cjpeg_444", "-sample 1x1 -quality 85", nullptr, nullptr, -1},
    {"cjpeg_grey", "-grayscale -quality 75", nullptr, nullptr, -1},
    {"cjpeg_420_restart", "-quality 90 -restart 3B", nullptr, nullptr, -1},
    {"jpegtran_420", "-quality 90", "-progressive", nullptr, -1},
    {"jpegtran_444_restart", "-sample 1x1 -quality 95", "-progressive -restart 1", nullptr, -1},
    {"jpegtran_420_script", "-quality 90", "", kScriptColour, -1},
    {"jpegtran_444_script_restart", "-sample 1x1 -quality 80", "-restart 2B", kScriptColour, -1},
    {"jpegtran_grey_script", "-grayscale -quality 92", "", kScriptGrey, -1},
    {"jpegtran_grey_script_restart", "-grayscale -quality 60", "-restart 5B", kScriptGrey, -1},
    {"jpegtran_420_high_band", "-quality 90", "", kScriptHighColour, -1},
    {"cut_in_refinement_420", "-quality 90", "", kScriptHighColour, 1},
    {"cut_in_refinement_grey", "-grayscale -quality 92", "", kScriptHighGrey, 1},
    {"cut_in_refinement_grey_restart", "-grayscale -quality 92", "-restart 1", kScriptHighGrey, 1},
    // Blocks past the cut keep what the earlier scans gave them (no codes read from zeros).
    {"cut_in_first_ac_scan_grey", "-grayscale -quality 92", "", kScriptHighGrey, 0},
};

JpegTestImage decode(const std::vector<uint8_t>& data, bool vector_paths, bool replicate) {
    ORr_MMX_usage_set(vector_paths ? 1 : 0);
    JpegTestOptions options;
    options.replicate_chroma = replicate;
    JpegTestImage image;
    KR_error_clear();
    JPEG_test_decode(data.data(), data.size(), options, &image);
    ORr_MMX_usage_set(1);
    return image;
}

// Where the entropy-coded data of the first AC scan (Ss > 0) that refines (refine: Ah > 0) or not
// lies.
bool ac_scan_data(const std::vector<uint8_t>& f, bool refine, size_t* begin, size_t* end) {
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) return false;
        const int marker = f[i + 1];
        const size_t length = size_t{f[i + 2]} << 8 | f[i + 3];
        if (marker != 0xDA) {
            i += 2 + length;
            continue;
        }
        const size_t ns = f[i + 4];
        const size_t q = i + 5 + 2 * ns;
        if (q + 2 >= f.size()) return false;
        size_t e = i + 2 + length;
        while (e + 1 < f.size() && !(f[e] == 0xFF && f[e + 1] != 0x00 && (f[e + 1] < 0xD0 || f[e + 1] > 0xD7))) ++e;
        if (f[q] > 0 && ((f[q + 2] >> 4) > 0) == refine) {
            *begin = i + 2 + length;
            *end = e;
            return true;
        }
        i = e;
    }
    return false;
}

class JpegProgressive : public ::testing::TestWithParam<prog_case> {};

TEST_P(JpegProgressive, MatchesDjpegAndTheBaselineCoefficients) {
    if (!tools_present() || !tool_present("jpegtran")) GTEST_SKIP() << "cjpeg, djpeg, jpegtran or convert missing";
    const prog_case& c = GetParam();
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), base = dir.file("base.jpg"), prog = dir.file("prog.jpg");
    // Odd sizes leave partial MCUs (and partial blocks of subsampled chroma) on both edges.
    ASSERT_TRUE(run("convert -seed 5 -size 203x157 plasma:fractal -depth 8 " + src));
    ASSERT_TRUE(run(std::string("cjpeg ") + c.baseline + " -outfile " + base + " " + src));
    if (!c.transcode) {
        ASSERT_TRUE(run(std::string("cjpeg -progressive ") + c.baseline + " -outfile " + prog + " " + src));
    } else {
        std::string opts = c.transcode;
        if (c.script) {
            std::ofstream(dir.file("scans.txt")) << c.script;
            opts += " -scans " + dir.file("scans.txt");
        }
        ASSERT_TRUE(run("jpegtran " + opts + " -outfile " + prog + " " + base));
    }
    std::vector<uint8_t> data = read_file(prog);
    ASSERT_FALSE(data.empty());
    if (c.cut >= 0) {
        size_t begin = 0, end = 0;
        ASSERT_TRUE(ac_scan_data(data, c.cut == 1, &begin, &end));
        data.resize(begin + (end - begin) / 2);
        std::ofstream(prog, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const bool grey = std::string(c.baseline).find("grayscale") != std::string::npos;

    for (bool replicate : {true, false}) {
        SCOPED_TRACE(replicate ? "chroma replicated" : "layout filters");
        const JpegTestImage vec = decode(data, true, replicate);
        const JpegTestImage scalar = decode(data, false, replicate);
        ASSERT_EQ(vec.width, 203);
        ASSERT_EQ(vec.height, 157);
        ASSERT_EQ(vec.channels, grey ? 1 : 3);
        EXPECT_TRUE(vec.pixels == scalar.pixels) << "vector and scalar paths differ";
        if (c.cut < 0) {
            const JpegTestImage baseline = decode(read_file(base), true, replicate);
            EXPECT_TRUE(vec.pixels == baseline.pixels) << "progressive decode differs from the baseline decode";
        }
        if (!replicate) continue;
        const std::string ref = dir.file("ref.pnm");
        // djpeg ends with status 2 after warnings (a cut file).
        ASSERT_TRUE(run("{ djpeg -pnm -nosmooth -outfile " + ref + " " + prog + " || [ $? -eq 2 ]; }"));
        pnm expected;
        ASSERT_TRUE(read_pnm(ref, &expected));
        ASSERT_EQ(expected.pixels.size(), vec.pixels.size());
        int largest = 0;
        for (size_t i = 0; i < vec.pixels.size(); ++i)
            largest = std::max(largest, std::abs(int{vec.pixels[i]} - int{expected.pixels[i]}));
        EXPECT_LE(largest, grey ? 2 : 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegProgressive, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<prog_case>& info) { return std::string(info.param.name); });

}  // namespace
