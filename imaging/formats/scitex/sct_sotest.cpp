// The Scitex CT filter in the finished library, as an application reaches it: files of the
// family's generator (make_sct.py) read as CMYK with ImageMagick's pixels, and as RGB when the
// colour-space level asks for it; hand-made headers (absent separations, scan directions, odd
// widths, detection); pages saved as Scitex CT read back by ImageMagick with the pixels saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

const std::string kMake = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/scitex/make_sct.py ";

struct page {
    int32_t status = 0;
    int64_t width = 0, height = 0, bits = 0;
    std::vector<uint8_t> pixels;
    std::vector<int64_t> codes;
};

page load(const pxcore_exports& px, const std::string& path, int32_t level = 2) {
    static const auto level_set = px.lib.get<decltype(::PX_color_space_level_set)>("PX_color_space_level_set");
    level_set(7, level);
    page out;
    HIORRA image = nullptr;
    out.status = px.PX_load_file(path.c_str(), &image);
    out.codes = px.error_codes();
    if (image) {
        out.pixels = px.pixels_of(image, &out.width, &out.height, &out.bits);
        px.PX_image_delete(image);
    }
    level_set(7, 2);
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& command) {
    const std::string text = output_of(command);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ImageMagick's CMYK samples of a Scitex CT file (ink, 0 none).
std::vector<uint8_t> magick_cmyk(const std::string& path) {
    return bytes_of("convert SCT:" + shell_quote(path) + " -depth 8 cmyk:-");
}

bool tools() { return tool_available("convert") && tool_available("python3"); }

TEST(SctRead, GeneratorFilesMatchImageMagick) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), sct = dir.file("gen.sct");
    ASSERT_TRUE(run("convert -seed 4 -size 61x45 plasma:fractal -depth 8 " + shell_quote(src)));
    // CMYK (the default level), the odd width padded in every separation row.
    ASSERT_TRUE(run(kMake + shell_quote(src) + " " + shell_quote(sct)));
    const page cmyk = load(px, sct);
    ASSERT_EQ(cmyk.status, 0);
    EXPECT_EQ(cmyk.bits, 32);
    EXPECT_EQ(cmyk.width, 61);
    EXPECT_EQ(cmyk.height, 45);
    EXPECT_EQ(cmyk.pixels, magick_cmyk(sct));
    // RGB at level 1: with no black ink the inks alone make the colour, as ImageMagick has it.
    ASSERT_TRUE(run(kMake + "--no-black " + shell_quote(src) + " " + shell_quote(sct)));
    const page rgb = load(px, sct, 1);
    ASSERT_EQ(rgb.status, 0);
    EXPECT_EQ(rgb.bits, 24);
    EXPECT_EQ(rgb.pixels, bytes_of("convert SCT:" + shell_quote(sct) + " -colorspace sRGB -depth 8 rgb:-"));
    EXPECT_EQ(rgb.pixels, bytes_of("convert " + shell_quote(src) + " -depth 8 rgb:-"));
}

// A 2048-byte header of the fields given, then the image lines.
std::vector<uint8_t> sct(const char* name, uint8_t count, uint16_t mask, int64_t lines, int64_t pixels, uint8_t scan,
                         const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(2048, 0);
    std::memcpy(f.data(), name, std::strlen(name));
    f[80] = 'C';
    f[81] = 'T';
    f[1025] = count;
    f[1026] = static_cast<uint8_t>(mask >> 8);
    f[1027] = static_cast<uint8_t>(mask);
    std::snprintf(reinterpret_cast<char*>(f.data()) + 1056, 13, "%+012lld", static_cast<long long>(lines));
    std::snprintf(reinterpret_cast<char*>(f.data()) + 1068, 13, "%+012lld", static_cast<long long>(pixels));
    f[1080] = scan;
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST(SctRead, HandMadeHeaders) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    // Two lines of three pixels; stored bytes are 255 less the ink. Rows of 4 bytes (3 and a pad).
    const std::vector<uint8_t> two_seps = {255, 200, 100, 9, 250, 240, 230, 9, 0, 1, 2, 9, 10, 20, 30, 9};
    struct read_case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t level;
        std::vector<uint8_t> want;  // the page's pixels; empty when the load fails
    } cases[] = {
        // Magenta and yellow only (mask 0x6 of 4): cyan and black stay 0.
        {"no cyan", sct("a.sct", 4, 0x0006, 2, 3, 0, two_seps), 2, {0, 0,   5,   0, 0, 55,  15,  0, 0, 155, 25,  0,
                                                                    0, 255, 245, 0, 0, 254, 235, 0, 0, 253, 225, 0}},
        // Scan direction 2 mirrors each row, 1 makes the first line the bottom row.
        {"right to left", sct("b.SCT", 4, 0x0006, 2, 3, 2, two_seps), 2, {0, 155, 25,  0, 0, 55,  15,  0,
                                                                          0, 0,   5,   0, 0, 253, 225, 0,
                                                                          0, 254, 235, 0, 0, 255, 245, 0}},
        {"bottom up", sct("c.sct", 4, 0x0006, 2, 3, 1, two_seps), 2, {0, 255, 245, 0, 0, 254, 235, 0, 0, 253, 225, 0,
                                                                      0, 0,   5,   0, 0, 55,  15,  0, 0, 155, 25,  0}},
        // RGB: green from magenta, blue from yellow; red has no ink.
        {"rgb without cyan",
         sct("d.sct", 4, 0x0006, 2, 3, 0, two_seps),
         1,
         {255, 255, 250, 255, 200, 240, 255, 100, 230, 255, 0, 10, 255, 1, 20, 255, 2, 30}},
        // Black darkens all three; with cyan alone as well, red is their sum clamped.
        {"rgb cyan and black",
         sct("e.sct", 4, 0x0009, 1, 3, 0, {200, 100, 50, 0, 250, 100, 10, 0}),
         1,
         {195, 250, 250, 0, 100, 100, 0, 10, 10}},
        // A separation count of 3 hides the black bit of the mask.
        {"count hides black",
         sct("f.sct", 3, 0x000C, 1, 3, 0, {200, 100, 50, 0}),
         2,
         {0, 0, 55, 0, 0, 0, 155, 0, 0, 0, 205, 0}},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.sct");
        write_file(path, c.file);
        const page p = load(px, path, c.level);
        ASSERT_EQ(p.status, 0);
        EXPECT_TRUE(p.codes.empty()) << p.codes.front();
        EXPECT_EQ(p.pixels, c.want);
    }
}

TEST(SctRead, RefusedFiles) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    struct refused_case {
        const char* what;
        std::vector<uint8_t> file;
        int64_t code;
    } cases[] = {
        {"five separations", sct("a.sct", 5, 0x001F, 1, 2, 0, std::vector<uint8_t>(10, 0)), -2112},
        {"zero width", sct("a.sct", 4, 0x000F, 1, 0, 0, std::vector<uint8_t>(10, 0)), -2061},
        {"negative height", sct("a.sct", 4, 0x000F, -3, 2, 0, std::vector<uint8_t>(10, 0)), -2061},
        {"a billion lines in a short file", sct("a.sct", 4, 0x000F, 1000000000, 1000, 0, std::vector<uint8_t>(10, 0)),
         -2051},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.sct");
        write_file(path, c.file);
        const page p = load(px, path);
        EXPECT_NE(p.status, 0);
        ASSERT_FALSE(p.codes.empty());
        EXPECT_EQ(p.codes.front(), c.code);
    }
    // Without ".sct" in the name field the file is not found by its content.
    const std::string unnamed = dir.file("unnamed.sct");
    write_file(unnamed, sct("picture", 4, 0x000F, 1, 2, 0, std::vector<uint8_t>(8, 0)));
    EXPECT_NE(load(px, unnamed).status, 0);
    // Lines that end early: the page with zeros and one warning.
    const std::string cut = dir.file("cut.sct");
    write_file(cut, sct("cut.sct", 4, 0x000F, 3, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const page p = load(px, cut);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.codes, std::vector<int64_t>{-2650});
    EXPECT_EQ(p.pixels, std::vector<uint8_t>({254, 252, 250, 248, 253, 251, 249, 247, 246, 0, 0, 0,
                                              0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0}));
}

TEST(SctWrite, ImageMagickReadsWhatWasSaved) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), fixture = dir.file("fixture.sct"), out = dir.file("out.sct");
    ASSERT_TRUE(run("convert -seed 4 -size 61x45 plasma:fractal -depth 8 " + shell_quote(src)));
    ASSERT_TRUE(run(kMake + shell_quote(src) + " " + shell_quote(fixture)));
    const uint32_t word = FLTR_format_word_make(FMT_SCITEX, FLTR_COMPRESSION_NONE);
    // A CMYK page goes out as it is.
    ASSERT_EQ(px.convert(fixture, out, word), 0);
    EXPECT_EQ(magick_cmyk(out), magick_cmyk(fixture));
    const std::vector<uint8_t> written = read_file(out);
    ASSERT_EQ(written.size(), 2048u + 45u * 4u * 62u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 8), std::string("out.sct\0", 8));
    EXPECT_EQ(std::string(written.begin() + 1056, written.begin() + 1080), "+00000000045+00000000061");
    // Sizes the controls leave at 0 are the page's at its resolution (72 an inch without one).
    EXPECT_EQ(std::string(written.begin() + 1028, written.begin() + 1056), "+.62500000E+00+.84722222E+00");
    // The pad byte of each odd row is 0.
    for (size_t row = 0; row < 45u * 4u; ++row) EXPECT_EQ(written[2048 + row * 62 + 61], 0) << row;
    // An RGB page is made CMYK on the way; ImageMagick's colour is the page's.
    ASSERT_EQ(px.convert(src, out, word), 0);
    const std::vector<uint8_t> back = bytes_of("convert SCT:" + shell_quote(out) + " -colorspace sRGB -depth 8 rgb:-"),
                               want = bytes_of("convert " + shell_quote(src) + " -depth 8 rgb:-");
    ASSERT_EQ(back.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::abs(int{back[i]} - int{want[i]}));
    // One step of rounding between the RGB-to-CMYK conversion and ImageMagick's way back.
    EXPECT_LE(worst, 1);
}

TEST(SctWrite, PhysicalSizesAndScanDirectionFromTheControls) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), out = dir.file("sized.sct");
    ASSERT_TRUE(run("convert -size 3x2 xc:red -fill blue -draw 'point 0,0' -depth 8 " + shell_quote(src)));
    const auto set_double = [&](const char* name, double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        return px.PX_fltr_ctrl_set(FMT_SCITEX, name, bits, 8);
    };
    ASSERT_EQ(set_double("HEIGHT_IN_UNITS", 210), 0);
    ASSERT_EQ(set_double("WIDTH_IN_UNITS", 0.5), 0);
    ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_SCITEX, "UNITS_MEASUREMENT", 1, 1), 0);
    ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_SCITEX, "SCAN_DIRECTION", 3, 1), 0);
    const int32_t status = px.convert(src, out, FLTR_format_word_make(FMT_SCITEX, FLTR_COMPRESSION_NONE));
    set_double("HEIGHT_IN_UNITS", 0);
    set_double("WIDTH_IN_UNITS", 0);
    px.PX_fltr_ctrl_set(FMT_SCITEX, "UNITS_MEASUREMENT", 0, 1);
    px.PX_fltr_ctrl_set(FMT_SCITEX, "SCAN_DIRECTION", 0, 1);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> f = read_file(out);
    ASSERT_EQ(f.size(), 2048u + 2u * 4u * 4u);
    EXPECT_EQ(std::string(f.begin() + 1028, f.begin() + 1056), "+.21000000E+03+.50000000E+00");
    EXPECT_EQ(f[1024], 1);
    EXPECT_EQ(f[1080], 3);
    // Lines go out bottom row first; right to left is not applied on writing: the blue pixel
    // (no yellow ink... full cyan and magenta) is the first of the second line.
    EXPECT_EQ(f[2048 + 16], 0);  // cyan of the top row's first pixel, blue: full ink
    EXPECT_EQ(f[2048], 255);     // cyan of the bottom row's first pixel, red: none
}

}  // namespace
