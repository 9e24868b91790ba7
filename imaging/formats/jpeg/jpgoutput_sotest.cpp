// The JFIF writer through the finished libpxcore.so, as a caller saves: pages loaded from files
// ImageMagick makes are saved as JPEG with PX_save_file, decoded by djpeg and ImageMagick and
// compared with the source; the segments after SOI are read back from the file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "jpeg_files_testing.h"
#include "runtime/library_exports_testing.h"

// The sanitizer options for programs that open the library are in jfif_load_sotest.cpp.

namespace {

using jpeg_test::temp_dir;

bool have(const char* tool) { return jpeg_test::tool_present(tool); }

// The library's exports, and a save as JPEG at given settings.
struct library : pxcore_testing::pxcore_exports {
    // Loads, sets the controls, saves as JPEG: the save's status (-1 when the load failed).
    int32_t convert(const std::string& in, const std::string& out, int32_t quality = 70, int32_t decimation = 3) {
        HIORRA image = nullptr;
        if (PX_load_file(in.c_str(), &image) != 0 || !image) return -1;
        PX_fltr_ctrl_set(FMT_JPG, "QUALITY", static_cast<uint64_t>(quality), 4);
        PX_fltr_ctrl_set(FMT_JPG, "DECIMATION_TYPE", static_cast<uint64_t>(decimation), 2);
        const int32_t r = PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
        PX_fltr_ctrl_set(FMT_JPG, "QUALITY", 70, 4);
        PX_fltr_ctrl_set(FMT_JPG, "DECIMATION_TYPE", 3, 2);
        PX_image_delete(image);
        return r;
    }
};

using jpeg_test::psnr;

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
    const Case cases[] = {
        {"rgb", 0, 90, 38}, {"rgb", 1, 90, 36}, {"rgb", 3, 75, 33}, {"rgb", 3, 30, 28}, {"grey", 3, 90, 38}};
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
        EXPECT_EQ(px.PX_load_file(out.c_str(), &back), 0);
        if (back) px.PX_image_delete(back);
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

// A CMYK page keeps its four channels, carries the Adobe segment (YCCK) and reads back in
// ImageMagick like its source.
TEST(JpgWrite, CmykCarriesTheAdobeSegment) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 40x24 gradient:cyan-yellow -swirl 60 -colorspace CMYK -quality 98 " +
                               dir.file("cmyk.jpg")));
    ASSERT_EQ(px.convert(dir.file("cmyk.jpg"), dir.file("out.jpg"), 95), 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("out.jpg")));
    bool adobe = false;
    for (const auto& [marker, body] : segs) {
        if (marker != 0xFFEE) continue;
        adobe = true;
        const uint8_t want[12] = {'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x80, 0x00, 0x00, 0x00, 2};
        ASSERT_EQ(body.size(), 12u);
        EXPECT_EQ(std::memcmp(body.data(), want, 12), 0);
    }
    EXPECT_TRUE(adobe);
    jpeg_test::pnm a, b;
    ASSERT_TRUE(jpeg_test::run("convert " + dir.file("cmyk.jpg") + " -colorspace sRGB " + dir.file("a.ppm")));
    ASSERT_TRUE(jpeg_test::run("convert " + dir.file("out.jpg") + " -colorspace sRGB " + dir.file("b.ppm")));
    ASSERT_TRUE(jpeg_test::read_pnm(dir.file("a.ppm"), &a));
    ASSERT_TRUE(jpeg_test::read_pnm(dir.file("b.ppm"), &b));
    EXPECT_GT(psnr(a.pixels, b.pixels), 35);
}

// A 100,000-byte profile (sRGB padded, its size field set), handed over by the application's ICC
// callback, goes out as four chunks of 32000,
// 32000, 32000 and 4000 bytes, numbered 1 to 4 of 4, which exiftool joins again.
TEST(JpgWrite, IccProfileInChunks) {
    const std::string srgb = "/usr/share/color/icc/sRGB.icc";
    if (!have("convert") || !have("exiftool") || ::access(srgb.c_str(), R_OK) != 0) GTEST_SKIP() << "tools missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    std::vector<uint8_t> profile = jpeg_test::read_file(srgb);
    ASSERT_GT(profile.size(), 128u);
    profile.resize(100000, 0);
    profile[0] = 0;
    profile[1] = 0x01;
    profile[2] = 0x86;
    profile[3] = 0xA0;  // 100000
    {
        FILE* f = std::fopen(dir.file("big.icc").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(profile.data(), 1, profile.size(), f);
        std::fclose(f);
    }
    auto* icc_set = px.PX_fltr_ICC_callback_set;
    ASSERT_NE(icc_set, nullptr);
    static const std::vector<uint8_t>* given;
    given = &profile;
    ASSERT_EQ(icc_set(
                  nullptr, nullptr,
                  [](void*, const void** bytes, int64_t* length) -> int32_t {
                      *bytes = given->data();
                      *length = static_cast<int64_t>(given->size());
                      return 1;
                  },
                  nullptr),
              0);
    ASSERT_TRUE(jpeg_test::run("convert -size 16x16 gradient:red-blue " + dir.file("s.png")));
    const int32_t saved = px.convert(dir.file("s.png"), dir.file("out.jpg"));
    icc_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(saved, 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("out.jpg")));
    std::vector<uint8_t> joined;
    std::vector<size_t> sizes;
    for (const auto& [marker, body] : segs) {
        if (marker != 0xFFE2 || body.size() < 14 || std::memcmp(body.data(), "ICC_PROFILE", 12) != 0) continue;
        sizes.push_back(body.size() - 14);
        EXPECT_EQ(body[12], sizes.size());
        EXPECT_EQ(body[13], 4);
        joined.insert(joined.end(), body.begin() + 14, body.end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{32000, 32000, 32000, 4000}));
    EXPECT_EQ(joined, profile);
    ASSERT_EQ(std::system(("exiftool -b -icc_profile " + dir.file("out.jpg") + " > " + dir.file("p.icc")).c_str()), 0);
    EXPECT_EQ(jpeg_test::read_file(dir.file("p.icc")), profile);
}

// SAVE_TYPE 2 writes a progressive file whose pixels in djpeg are those of the sequential save.
// A page loaded with a profile keeps it when saved as JPEG: its APP2 chunks carry the profile
// whose description exiftool reads from the source.
TEST(JpgWrite, ThePagesProfileIsEmbedded) {
    const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (!have("convert") || !have("exiftool") || ::access(srgb.c_str(), R_OK) != 0) GTEST_SKIP() << "tools missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert rose: -profile " + srgb + " " + dir.file("src.png")));
    ASSERT_EQ(px.convert(dir.file("src.png"), dir.file("out.jpg")), 0);
    ASSERT_EQ(
        std::system(("exiftool -s3 -ProfileDescription " + dir.file("src.png") + " > " + dir.file("a.txt")).c_str()),
        0);
    ASSERT_EQ(
        std::system(("exiftool -s3 -ProfileDescription " + dir.file("out.jpg") + " > " + dir.file("b.txt")).c_str()),
        0);
    const auto a = jpeg_test::read_file(dir.file("a.txt")), b = jpeg_test::read_file(dir.file("b.txt"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(b, a);
}

TEST(JpgWrite, ProgressiveSaveMatchesSequential) {
    if (!have("convert") || !have("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 61x37 gradient:green-magenta -swirl 120 -depth 8 " + dir.file("s.png")));
    ASSERT_EQ(px.convert(dir.file("s.png"), dir.file("seq.jpg"), 80), 0);
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 2, 4);
    const int32_t r = px.convert(dir.file("s.png"), dir.file("prog.jpg"), 80);
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
    ASSERT_EQ(r, 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("prog.jpg")));
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(segs[0].first, 0xFFE0);
    EXPECT_EQ(segs[1].first, 0xFFC2);
    ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("p.ppm") + " " + dir.file("prog.jpg")));
    ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("s.ppm") + " " + dir.file("seq.jpg")));
    EXPECT_EQ(jpeg_test::read_file(dir.file("p.ppm")), jpeg_test::read_file(dir.file("s.ppm")));
}

// Output of a shell command, or empty when it fails.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    if (::pclose(pipe) != 0) out.clear();
    return out;
}

// Saves with the thumbnail controls set, then puts them back: the save's status.
int32_t save_with_thumbnail(library& px, const std::string& in, const std::string& out, int compressed, int width,
                            int height, int quality = 70) {
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_THUMBNAIL", 1, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_COMPRESSED", static_cast<uint64_t>(compressed), 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_WIDTH", static_cast<uint64_t>(width), 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_HEIGHT", static_cast<uint64_t>(height), 4);
    const int32_t r = px.convert(in, out, quality);
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_THUMBNAIL", 0, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_COMPRESSED", 0, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_WIDTH", 16, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "THUMBNAIL_HEIGHT", 16, 4);
    return r;
}

// A raw thumbnail rides in the JFIF segment: its size in the two bytes exiftool reads, its pixels
// red, green, blue, top row first, as every JFIF reader takes them: the picture exiftool extracts
// shows the page's quadrants where they are, in their colours.
TEST(JpgWrite, RawThumbnailInTheJfifSegment) {
    if (!have("convert") || !have("exiftool") || !have("djpeg")) GTEST_SKIP() << "tools missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    // Quadrants red, lime (top) and blue, yellow (bottom).
    ASSERT_TRUE(
        jpeg_test::run("convert \\( -size 32x16 xc:red xc:lime +append \\) \\( -size 32x16 xc:blue xc:yellow "
                       "+append \\) -append " +
                       dir.file("q.png")));
    ASSERT_EQ(save_with_thumbnail(px, dir.file("q.png"), dir.file("t.jpg"), 0, 16, 8), 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("t.jpg")));
    ASSERT_GE(segs.size(), 2u);
    ASSERT_EQ(segs[0].first, 0xFFE0);
    const std::vector<uint8_t>& b = segs[0].second;
    ASSERT_EQ(b.size(), 14u + 16 * 8 * 3);
    EXPECT_EQ(b[12], 16);
    EXPECT_EQ(b[13], 8);
    EXPECT_NE(segs[1].first, 0xFFE0);  // no JFXX segment
    struct Probe {
        int row, column;
        uint8_t red, green, blue;
    };
    const Probe probes[] = {{1, 3, 255, 0, 0}, {1, 12, 0, 255, 0}, {6, 3, 0, 0, 255}, {6, 12, 255, 255, 0}};
    EXPECT_EQ(output_of("exiftool -s3 -ThumbnailWidth -ThumbnailHeight " + dir.file("t.jpg")), "16\n8\n");
    ASSERT_EQ(std::system(("exiftool -b -ThumbnailTIFF " + dir.file("t.jpg") + " > " + dir.file("t.tif")).c_str()), 0);
    EXPECT_EQ(output_of("identify -format %wx%h " + dir.file("t.tif")), "16x8");
    const std::string extracted = output_of("convert " + dir.file("t.tif") + " -depth 8 rgb:-");
    ASSERT_EQ(extracted.size(), 16u * 8 * 3);
    for (const Probe& p : probes) {
        const uint8_t* px3 = b.data() + 14 + (p.row * 16 + p.column) * 3;
        const auto* theirs = reinterpret_cast<const uint8_t*>(extracted.data()) + (p.row * 16 + p.column) * 3;
        EXPECT_NEAR(px3[0], p.red, 40) << p.row << "," << p.column;
        EXPECT_NEAR(px3[1], p.green, 40) << p.row << "," << p.column;
        EXPECT_NEAR(px3[2], p.blue, 40) << p.row << "," << p.column;
        EXPECT_NEAR(theirs[0], p.red, 40) << p.row << "," << p.column;
        EXPECT_NEAR(theirs[1], p.green, 40) << p.row << "," << p.column;
        EXPECT_NEAR(theirs[2], p.blue, 40) << p.row << "," << p.column;
    }
    EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + dir.file("t.jpg")));
    // A CMYK page gets a colour thumbnail too: cyan shows as red 0, green 255, blue 255 (give or take).
    ASSERT_TRUE(jpeg_test::run("convert -size 16x16 xc:cyan -colorspace CMYK -quality 98 " + dir.file("c.jpg")));
    ASSERT_EQ(save_with_thumbnail(px, dir.file("c.jpg"), dir.file("ct.jpg"), 0, 4, 4), 0);
    const auto cmyk = segments(jpeg_test::read_file(dir.file("ct.jpg")));
    ASSERT_FALSE(cmyk.empty());
    ASSERT_EQ(cmyk[0].second.size(), 14u + 4 * 4 * 3);
    EXPECT_NEAR(cmyk[0].second[14], 0, 40);
    EXPECT_NEAR(cmyk[0].second[15], 255, 40);
    EXPECT_NEAR(cmyk[0].second[16], 255, 40);
}

// A compressed thumbnail goes into a JFXX segment after the JFIF one: a whole JPEG stream, which
// exiftool extracts and djpeg decodes to the page reduced to the thumbnail size.
TEST(JpgWrite, JfxxThumbnailDecodesInDjpeg) {
    if (!have("convert") || !have("exiftool") || !have("djpeg")) GTEST_SKIP() << "tools missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 96x72 gradient:orange-navy -swirl 120 -depth 8 " + dir.file("s.png")));
    ASSERT_TRUE(jpeg_test::run("convert " + dir.file("s.png") + " -resize 32x24! " + dir.file("small.ppm")));
    ASSERT_EQ(save_with_thumbnail(px, dir.file("s.png"), dir.file("t.jpg"), 1, 32, 24, 90), 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("t.jpg")));
    ASSERT_GE(segs.size(), 3u);
    ASSERT_EQ(segs[0].first, 0xFFE0);
    ASSERT_EQ(segs[0].second.size(), 14u);
    EXPECT_EQ(segs[0].second[12], 0);  // no raw thumbnail
    ASSERT_EQ(segs[1].first, 0xFFE0);
    const std::vector<uint8_t>& x = segs[1].second;
    ASSERT_GT(x.size(), 10u);
    EXPECT_EQ(std::memcmp(x.data(), "JFXX\0\x10\xFF\xD8", 8), 0);
    // The thumbnail stream carries no segments of its own before its tables.
    EXPECT_NE(x[9], 0xE0);
    ASSERT_EQ(std::system(("exiftool -b -ThumbnailImage " + dir.file("t.jpg") + " > " + dir.file("th.jpg")).c_str()),
              0);
    EXPECT_EQ(jpeg_test::read_file(dir.file("th.jpg")), std::vector<uint8_t>(x.begin() + 6, x.end()));
    ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("th.ppm") + " " + dir.file("th.jpg")));
    jpeg_test::pnm got, want;
    ASSERT_TRUE(jpeg_test::read_pnm(dir.file("th.ppm"), &got));
    ASSERT_TRUE(jpeg_test::read_pnm(dir.file("small.ppm"), &want));
    EXPECT_EQ(got.width, 32);
    EXPECT_EQ(got.height, 24);
    EXPECT_GT(psnr(got.pixels, want.pixels), 24);
    EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + dir.file("t.jpg")));
    // A 16-bit page is saved at 12 bits; its thumbnail is an 8-bit stream all the same.
    ASSERT_TRUE(jpeg_test::run("convert -size 40x30 gradient:red-blue -depth 16 " + dir.file("deep.png")));
    ASSERT_EQ(save_with_thumbnail(px, dir.file("deep.png"), dir.file("deep.jpg"), 1, 20, 15), 0);
    const auto deep = segments(jpeg_test::read_file(dir.file("deep.jpg")));
    ASSERT_GE(deep.size(), 3u);
    ASSERT_EQ(deep[1].first, 0xFFE0);
    EXPECT_TRUE(std::any_of(deep.begin(), deep.end(), [](const auto& seg) { return seg.first == 0xFFC1; }));
    const std::vector<uint8_t>& t = deep[1].second;
    ASSERT_GT(t.size(), 6u);
    {
        FILE* f = std::fopen(dir.file("deep_th.jpg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(t.data() + 6, 1, t.size() - 6, f);
        std::fclose(f);
    }
    EXPECT_EQ(output_of("djpeg -pnm " + dir.file("deep_th.jpg") + " | head -c 9"), "P6\n20 15\n");
}

// Thumbnails that cannot be written whole are refused, and no file is left behind.
TEST(JpgWrite, OversizedThumbnailsAreRefused) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 300x300 xc: +noise Random -depth 8 " + dir.file("n.png")));
    struct Case {
        const char* what;
        int compressed, width, height;
    };
    const Case cases[] = {{"raw width above one byte", 0, 256, 1},
                          {"raw pixels above 65518 bytes", 0, 148, 148},
                          {"JFXX stream above one segment", 1, 255, 255},
                          {"JFXX size no segment could hold", 1, 100000, 100000}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("r" + std::to_string(n++) + ".jpg");
        EXPECT_NE(save_with_thumbnail(px, dir.file("n.png"), out, c.compressed, c.width, c.height, 100), 0) << c.what;
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << c.what;
    }
    // The largest raw thumbnail that fits is written.
    ASSERT_EQ(save_with_thumbnail(px, dir.file("n.png"), dir.file("fits.jpg"), 0, 147, 148), 0);
    const auto segs = segments(jpeg_test::read_file(dir.file("fits.jpg")));
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].second.size(), 14u + 147 * 148 * 3);
}

// The JFIF fields and the quantization tables are offered to the application's metadata callback,
// whose answers replace them; a thumbnail it hands over as a bitmap block is written as it is.
TEST(JpgWrite, MetadataCallbackReplacesJfifFields) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    auto* metad_set = px.PX_fltr_metad_callback_set;
    ASSERT_NE(metad_set, nullptr);
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 24x24 xc:gray40 -units PixelsPerInch -density 300 " + dir.file("g.png")));
    static std::vector<std::string> offered;
    offered.clear();
    ASSERT_EQ(metad_set(
                  nullptr,
                  [](void*, IO_metad_item* item) -> int32_t {
                      if (!item->name) return 0;
                      offered.emplace_back(item->name);
                      static const uint16_t x = 123;
                      static const uint8_t units = 2;
                      // A 2 x 2 bitmap, bottom row first, rows padded to 4 bytes.
                      static const uint8_t bitmap[40 + 16] = {
                          40, 0, 0, 0, 2,  0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,  // size, 2 x 2, 1 plane, 24 bits
                          0,  0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0, 0,
                          0,  0, 0, 0, 1,  2, 3, 4, 5, 6, 0, 0, 7, 8, 9,  10, 11, 12, 0, 0};
                      static const std::vector<uint8_t> threes(64, 3);
                      const std::string name = item->name;
                      if (name == "QuantizationTable" && item->id == 0)
                          item->value = threes.data();
                      else if (name == "ResolutionX")
                          item->value = &x;
                      else if (name == "ResolutionUnits")
                          item->value = &units;
                      else if (name == "InterchangeData") {
                          item->value = bitmap;
                          item->count = sizeof bitmap;
                      } else
                          return 0;
                      return 1;
                  },
                  nullptr, nullptr),
              0);
    const int32_t saved = save_with_thumbnail(px, dir.file("g.png"), dir.file("m.jpg"), 0, 2, 2);
    metad_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(saved, 0);
    const std::vector<std::string> jfif_items = {"JFIF_HEADER", "Version",        "ResolutionUnits", "ResolutionX",
                                                 "ResolutionY", "ThumbnailWidth", "ThumbnailHeight", "InterchangeData"};
    std::vector<std::string> seen;
    for (const std::string& name : offered)
        if (std::find(jfif_items.begin(), jfif_items.end(), name) != jfif_items.end()) seen.push_back(name);
    EXPECT_EQ(seen, jfif_items);
    const auto segs = segments(jpeg_test::read_file(dir.file("m.jpg")));
    ASSERT_FALSE(segs.empty());
    const std::vector<uint8_t>& b = segs[0].second;
    ASSERT_EQ(b.size(), 14u + 12);
    EXPECT_EQ(b[7], 2);
    EXPECT_EQ(b[8] << 8 | b[9], 123);
    EXPECT_EQ(b[10] << 8 | b[11], 300);
    // The bitmap's rows (stored bottom row first, blue first) top row first, red first.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 14, b.end()),
              (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    // The luminance table the callback gave; the chrominance table as computed.
    bool dqt = false;
    for (const auto& [marker, body] : segs) {
        if (marker != 0xFFDB) continue;
        dqt = true;
        ASSERT_EQ(body.size(), 130u);
        EXPECT_EQ(std::vector<uint8_t>(body.begin() + 1, body.begin() + 65), std::vector<uint8_t>(64, 3));
        EXPECT_NE(body[66], 3);
    }
    EXPECT_TRUE(dqt);
}

// The application's save-tag callback may replace a quantization table (tag 208 or 209, zigzag
// order) and the scan's table choices (232 + k); djpeg reads the tables and decodes the file. An
// override that would leave the scan header describing data the coder does not write is refused.
TEST(JpgWrite, SaveTagsOverrideTablesAndScan) {
    if (!have("convert") || !have("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg missing";
    library px;
    ASSERT_TRUE(px.ok()) << dlerror();
    auto* tags_set = px.PX_save_tag_CB_register;
    ASSERT_NE(tags_set, nullptr);
    temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 40x24 gradient:teal-pink -swirl 90 -depth 8 " + dir.file("s.png")));
    // tag -> bytes the callback answers with; tables as zigzag bytes.
    static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> answers;
    ASSERT_EQ(tags_set(
                  [](void*, uint32_t tag, int32_t*, void* buffer, int32_t size) -> int32_t {
                      for (const auto& [t, bytes] : answers)
                          if (t == tag) {
                              std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
                              return 1;
                          }
                      return 0;
                  },
                  nullptr, nullptr),
              0);
    std::vector<uint8_t> twos(64, 2), zero_then_sevens(64, 7);
    zero_then_sevens[0] = 0;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tags;
        int entropy_optimize;
        bool saves;
        const char* djpeg_line;  // a line djpeg -verbose -verbose must print
    };
    const Case cases[] = {
        {"luminance table", {{208, twos}}, 0, true, "Table 0 precision 0 2 2 2 2 2 2 2 2"},
        {"a zero entry becomes 1", {{209, zero_then_sevens}}, 0, true, "Table 1 precision 0 1 7 7 7 7 7 7 7"},
        {"Cb coded with the luminance tables", {{233, {0x00}}}, 0, true, "Component 2: dc=0 ac=0"},
        {"optimised: Cr with its own table 3", {{234, {0x33}}}, 1, true, "Component 3: dc=3 ac=3"},
        {"standard tables have no destination 2", {{233, {0x22}}}, 0, false, nullptr},
        {"a component left out", {{228, {2}}}, 0, false, nullptr},
        {"a selector twice", {{230, {1}}}, 0, false, nullptr},
        {"spectral selection of a progressive scan", {{236, {5}}}, 0, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        answers = c.tags;
        const std::string out = dir.file("o" + std::to_string(n++) + ".jpg");
        px.PX_fltr_ctrl_set(FMT_JPG, "ENTROPY_OPTIMIZE", static_cast<uint64_t>(c.entropy_optimize), 4);
        const int32_t r = px.convert(dir.file("s.png"), out, 75, 0);
        px.PX_fltr_ctrl_set(FMT_JPG, "ENTROPY_OPTIMIZE", 0, 4);
        if (!c.saves) {
            EXPECT_NE(r, 0) << c.what;
            EXPECT_NE(::access(out.c_str(), F_OK), 0) << c.what;
            continue;
        }
        ASSERT_EQ(r, 0) << c.what;
        std::string log = output_of("djpeg -verbose -verbose -outfile /dev/null " + out + " 2>&1");
        std::string flat;
        for (char ch : log)
            if (!(std::isspace(static_cast<unsigned char>(ch)) && !flat.empty() && flat.back() == ' '))
                flat += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
        EXPECT_NE(flat.find(c.djpeg_line), std::string::npos) << c.what << ": " << flat;
        EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + out)) << c.what;
    }
    answers.clear();
    tags_set(nullptr, nullptr, nullptr);
}

}  // namespace
