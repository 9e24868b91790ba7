// The PNG writer through the library's load and save roads: files of every colour type and depth
// that ImageMagick makes are loaded, saved as PNG, checked by pngcheck and read back by
// ImageMagick and Pillow with the source's pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pxcore/pximage.h>

#include "io/fltrm.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "png_pvt.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

class temp_dir : public pxcore_testing::temp_dir {
public:
    temp_dir() : pxcore_testing::temp_dir("pxpngw") {}
};

bool run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (out) *out = std::move(text);
    return status == 0;
}

bool have(const char* tool) { return pxcore_testing::tool_available(tool); }

struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded_page(const std::string& name, void* controls = nullptr) {
        KR_error_clear();
        status = iPX_load_file_param(0, name.c_str(), 1, &image, nullptr, controls);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
};

int32_t save_png(HIORRA image, const std::string& name, void* controls = nullptr) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_PNG, FLTR_COMPRESSION_DEFLATE),
                               nullptr, 1, 1, controls);
}

// The pixels as 16-bit RGBA, as ImageMagick reads them.
std::string magick_pixels(const std::string& name) {
    std::string out;
    if (!run("convert '" + name + "' -depth 16 rgba:-", &out)) return "failed: " + out;
    return out;
}

// The pixels as RGBA, as Pillow reads them (16-bit greys through "I", everything else as RGBA).
std::string pillow_pixels(const std::string& name) {
    std::string out;
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
        "print(im.size, im.mode if im.mode.startswith('I') else '')\n"
        "im = im if im.mode.startswith('I') else im.convert('RGBA')\n"
        "import hashlib\nprint(hashlib.sha1(repr(list(im.getdata())).encode()).hexdigest())\n";
    if (!run("python3 -c \"" + script + "\" '" + name + "'", &out)) return "failed: " + out;
    return out;
}

bool have_pillow() {
    static const bool yes = std::system("python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    return yes;
}

struct colour_case {
    const char* what;
    const char* args;  // ImageMagick arguments making the source from a small built-in image
};

TEST(PngWrite, EveryColourTypeAndDepthReadsBackWithTheSourcePixels) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    const colour_case cases[] = {
        {"palette 1 bit", "-colors 2 -type palette -define png:bit-depth=1 PNG8"},
        {"palette 4 bit", "-colors 16 -type palette PNG8"},
        {"palette 8 bit", "-colors 200 -type palette PNG8"},
        {"grey 1 bit", "-colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 PNG"},
        {"grey 2 bit", "-colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 PNG"},
        {"grey 4 bit", "-colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 PNG"},
        {"grey 8 bit", "-colorspace gray -depth 8 -define png:color-type=0 PNG"},
        {"grey 16 bit", "-colorspace gray -depth 16 -define png:color-type=0 PNG"},
        {"rgb 8 bit", "PNG24"},
        {"rgb 16 bit", "-depth 16 PNG48"},
        {"grey alpha 8 bit", "-colorspace gray -alpha set -channel A -fx 'i/w' -define png:color-type=4 PNG"},
        {"grey alpha 16 bit", "-colorspace gray -depth 16 -alpha set -channel A -fx 'i/w' -define png:color-type=4 PNG"},
        {"rgba 8 bit", "-alpha set -channel A -fx 'i/w' PNG32"},
        {"rgba 16 bit", "-depth 16 -alpha set -channel A -fx 'i/w' PNG64"},
    };
    temp_dir dir;
    for (const colour_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src.png"), out = dir.file("out.png");
        std::string args = c.args;
        const size_t space = args.rfind(' ');
        const std::string format = space == std::string::npos ? args : args.substr(space + 1);
        const std::string options = space == std::string::npos ? "" : args.substr(0, space);
        ASSERT_TRUE(run("convert rose: -resize 37x23! " + options + " " + format + ":'" + src + "'"));
        loaded_page page(src);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(save_png(page.image, out), 0);
        std::string check;
        EXPECT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
        EXPECT_EQ(magick_pixels(out), magick_pixels(src));
        if (have_pillow()) {
            EXPECT_EQ(pillow_pixels(out), pillow_pixels(src));
        }
    }
}

TEST(PngWrite, LargeImageSpreadsOverIdatChunksOfAtMost32768Bytes) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    const std::string src = dir.file("noise.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert -size 400x300 xc: +noise Random -depth 8 PNG24:'" + src + "'"));
    for (uint32_t level : {0u, 1u, 6u, 9u, 77u}) {
        SCOPED_TRACE(level);
        loaded_page page(src);
        ASSERT_EQ(page.status, 0);
        PngControlBlock controls = PNG_control_defaults();
        controls.comp_level = level;
        ASSERT_EQ(save_png(page.image, out, &controls), 0);
        std::string check;
        ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
        size_t idat = 0;
        for (size_t at = check.find("chunk IDAT"); at != std::string::npos; at = check.find("chunk IDAT", at + 1)) {
            unsigned length = 0;
            ASSERT_EQ(std::sscanf(check.c_str() + at, "chunk IDAT at offset %*s length %u", &length), 1);
            EXPECT_LE(length, 32768u);
            ++idat;
        }
        EXPECT_GT(idat, 1u);
        EXPECT_EQ(magick_pixels(out), magick_pixels(src));
    }
}

TEST(PngWrite, ResolutionBecomesPhys) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert rose: -units PixelsPerInch -density 300 PNG24:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(save_png(page.image, out), 0);
    std::string check;
    ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
    EXPECT_NE(check.find("11811 pixels/meter"), std::string::npos) << check;
}

}  // namespace
