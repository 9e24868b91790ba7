// The JFIF writer through the finished libpxcore.so, as a caller saves: pages loaded from files
// ImageMagick makes are saved as JPEG with PX_save_file, decoded by djpeg and ImageMagick and
// compared with the source; the segments after SOI are read back from the file.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "jpeg_test_files.h"
#include "runtime/shared_library_testing.h"

// The sanitizer options for programs that open the library are in jfif_load_sotest.cpp.

namespace {

using jpeg_test::temp_dir;

bool have(const char* tool) { return jpeg_test::tool_present(tool); }

// The library's load, save and control exports.
struct library {
    pxcore_testing::shared_library lib;
    decltype(::PX_load_file)* load = nullptr;
    decltype(::PX_save_file)* save = nullptr;
    decltype(::PX_image_delete)* remove = nullptr;
    decltype(::PX_fltr_ctrl_set)* ctrl_set = nullptr;
    library() {
        if (!lib.handle) return;
        load = lib.get<decltype(::PX_load_file)>("PX_load_file");
        save = lib.get<decltype(::PX_save_file)>("PX_save_file");
        remove = lib.get<decltype(::PX_image_delete)>("PX_image_delete");
        ctrl_set = lib.get<decltype(::PX_fltr_ctrl_set)>("PX_fltr_ctrl_set");
    }
    bool ok() const { return load && save && remove && ctrl_set; }
    // Loads, sets the controls, saves as JPEG: the save's status (-1 when the load failed).
    int32_t convert(const std::string& in, const std::string& out, int32_t quality = 70, int32_t decimation = 3) {
        HIORRA image = nullptr;
        if (load(in.c_str(), &image) != 0 || !image) return -1;
        ctrl_set(FMT_JPG, "QUALITY", static_cast<uint64_t>(quality), 4);
        ctrl_set(FMT_JPG, "DECIMATION_TYPE", static_cast<uint64_t>(decimation), 2);
        const int32_t r = save(image, out.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
        ctrl_set(FMT_JPG, "QUALITY", 70, 4);
        ctrl_set(FMT_JPG, "DECIMATION_TYPE", 3, 2);
        remove(image);
        return r;
    }
};

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// Segments from SOI up to the scan header: marker and body.
std::vector<std::pair<int, std::vector<uint8_t>>> segments(const std::vector<uint8_t>& d) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    size_t p = 2;
    while (p + 4 <= d.size() && d[p] == 0xFF) {
        const int m = 0xFF00 | d[p + 1];
        const size_t len = static_cast<size_t>(d[p + 2] << 8 | d[p + 3]) - 2;
        if (p + 4 + len > d.size()) break;
        out.emplace_back(m, std::vector<uint8_t>(d.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                                 d.begin() + static_cast<std::ptrdiff_t>(p + 4 + len)));
        if (m == 0xFFDA) break;
        p += 4 + len;
    }
    return out;
}

// Colour and grey pages, with the sampling layouts and qualities a user picks, decoded by djpeg
// and ImageMagick; our own reader loads the result too.
TEST(JpgWrite, SaveRoadDecodesWithPeers) {
    if (!have("convert") || !have("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    // The pages come from PNG files; the same pixels as PNM are the reference.
    ASSERT_TRUE(jpeg_test::run("convert -size 67x45 gradient:red-blue -swirl 90 -depth 8 " + dir.file("rgb.png")));
    ASSERT_TRUE(jpeg_test::run("convert -size 67x45 gradient:white-black -swirl 90 -depth 8 -colorspace Gray " +
                               dir.file("grey.png")));
    ASSERT_TRUE(jpeg_test::run("convert " + dir.file("rgb.png") + " " + dir.file("rgb.ppm")));
    ASSERT_TRUE(jpeg_test::run("convert " + dir.file("grey.png") + " " + dir.file("grey.pgm")));
    struct Case {
        const char* source;
        int decimation, quality;
        double min_psnr;
    };
    const Case cases[] = {{"rgb", 0, 90, 38}, {"rgb", 1, 90, 36}, {"rgb", 3, 75, 33}, {"rgb", 3, 30, 28}, {"grey", 3, 90, 38}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("out" + std::to_string(n++) + ".jpg");
        const std::string name = c.source;
        ASSERT_EQ(px.convert(dir.file(name + ".png"), out, c.quality, c.decimation), 0) << c.source;
        jpeg_test::pnm src, dj, im;
        ASSERT_TRUE(jpeg_test::read_pnm(dir.file(name + (name == "rgb" ? ".ppm" : ".pgm")), &src));
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + out + ".pnm " + out));
        ASSERT_TRUE(jpeg_test::read_pnm(out + ".pnm", &dj));
        EXPECT_EQ(dj.channels, src.channels);
        EXPECT_GT(psnr(dj.pixels, src.pixels), c.min_psnr) << c.source << " " << c.decimation << " q" << c.quality;
        ASSERT_TRUE(jpeg_test::run("convert " + out + (src.channels == 1 ? " pgm:" : " ppm:") + out + ".im"));
        ASSERT_TRUE(jpeg_test::read_pnm(out + ".im", &im));
        EXPECT_GT(psnr(im.pixels, src.pixels), c.min_psnr) << c.source;
        HIORRA back = nullptr;
        EXPECT_EQ(px.load(out.c_str(), &back), 0);
        if (back) px.remove(back);
    }
}

// JFIF APP0 with the page's density, straight after SOI and before the frame header.
TEST(JpgWrite, JfifSegmentCarriesTheDensity) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    struct Case {
        const char* options;
        int units, x, y;
    };
    const Case cases[] = {{"-units PixelsPerInch -density 300 PNG", 1, 300, 300},
                          {"-units PixelsPerInch -density 72x144 PNG", 1, 72, 144},
                          {"-units PixelsPerCentimeter -density 20 JPG", 2, 20, 20},
                          {"-units Undefined -density 1x2 JPG", 0, 5000, 10000},
                          {"PNG", 0, 96, 96}};
    int n = 0;
    for (const Case& c : cases) {
        std::string options = c.options;
        std::string ext = options.substr(options.size() - 3);
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        options.resize(options.size() - 3);
        const std::string src = dir.file("s" + std::to_string(n) + "." + ext);
        ASSERT_TRUE(jpeg_test::run("convert -size 8x8 xc:gray50 " + options + " " + src));
        const std::string out = dir.file("d" + std::to_string(n++) + ".jpg");
        ASSERT_EQ(px.convert(src, out), 0);
        const auto segs = segments(jpeg_test::read_file(out));
        ASSERT_GE(segs.size(), 2u);
        ASSERT_EQ(segs[0].first, 0xFFE0);
        const std::vector<uint8_t>& b = segs[0].second;
        ASSERT_EQ(b.size(), 14u);
        EXPECT_EQ(std::memcmp(b.data(), "JFIF\0\x01\x02", 7), 0);
        EXPECT_EQ(b[7], c.units) << c.options;
        EXPECT_EQ(b[8] << 8 | b[9], c.x) << c.options;
        EXPECT_EQ(b[10] << 8 | b[11], c.y) << c.options;
        EXPECT_EQ(segs[1].first, 0xFFC0);
    }
}

// The quality control reaches the tables djpeg reads.
TEST(JpgWrite, QualityControlSetsTheTables) {
    if (!have("convert") || !have("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 16x16 xc:orange " + dir.file("o.png")));
    ASSERT_EQ(px.convert(dir.file("o.png"), dir.file("o.jpg"), 75), 0);
    std::string log;
    FILE* pipe = ::popen(("djpeg -verbose -verbose -outfile /dev/null " + dir.file("o.jpg") + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) log.append(buf, got);
    ::pclose(pipe);
    std::string s;
    for (char ch : log)
        if (!(std::isspace(static_cast<unsigned char>(ch)) && !s.empty() && s.back() == ' '))
            s += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
    EXPECT_NE(s.find("Table 0 precision 0 8 5 5 8 13 21 27 33"), std::string::npos) << s;
    EXPECT_NE(s.find("Table 1 precision 0 9 9 13 25 35 53 53 53"), std::string::npos) << s;
}

}  // namespace
