// The recompression through the real dispatcher and the staged modules, judged by djpeg and
// ImageMagick, and Svgpolish run as a program on pages holding inline PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "svgpolish/common/base64.h"
#include "svgpolish/recompress/png_recompress.h"
#include "test_support.h"

using namespace svgpolish::recompress;
namespace t = svgpolish::testing;
namespace fs = std::filesystem;

namespace {

const std::string kConvert = "/usr/bin/convert";

bool have(const char* tool) { return !t::findTool(tool).empty(); }
bool make(const std::string& command) { return t::runProgram({"/bin/sh", "-c", command}).exitCode == 0; }

std::vector<uint8_t> bytesOf(const std::string& path) {
    const std::string text = t::readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// PSNR in dB of a decoded JPEG against the PNG, measured by ImageMagick.
double psnr(const std::string& a, const std::string& b) {
    const t::RunResult r = t::runProgram({"/usr/bin/compare", "-metric", "PSNR", a, b, "null:"});
    const std::string text = r.err.empty() ? r.out : r.err;
    if (text.rfind("inf", 0) == 0) return 1000;
    return std::atof(text.c_str());
}

class Recompression : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setModuleFolder(QVX_KESTRIX_MODULE_DIR); }
    void SetUp() override {
        if (!have("convert") || !have("djpeg") || !have("compare")) GTEST_SKIP() << "ImageMagick or djpeg missing";
        // A smooth photo-like picture: much smaller as a JPEG than as a PNG.
        ASSERT_TRUE(make(kConvert + " -size 160x120 plasma:fractal -seed 7 -blur 0x2 -depth 8 " + file("photo.ppm")));
    }
    std::string file(const std::string& name) { return dir_.file(name); }
    t::TempDir dir_;
};

TEST_F(Recompression, WhichPngsBecomeJpegAsATable) {
    const std::string src = " " + file("photo.ppm") + " ";
    struct row {
        const char* name;
        std::string options;  // ImageMagick options and output type
        bool replaced;
    };
    const std::vector<row> rows = {
        {"rgb", "PNG24:", true},
        {"rgba opaque", "-alpha set PNG32:", true},
        {"rgba at 253", "-alpha set -channel A -evaluate set 99.3% +channel PNG32:", true},
        {"rgba with one pixel at 252",
         "-alpha set -region 1x1+5+5 -channel A -evaluate set 98.82% +channel +region PNG32:", false},
        {"rgba half transparent", "-alpha set -channel A -evaluate set 50% +channel PNG32:", false},
        {"palette", "-colors 200 PNG8:", false},
        {"grey", "-colorspace gray -depth 8 PNG:", false},
        {"grey and alpha, 8 bits", "-colorspace gray -alpha set -define png:color-type=4 -depth 8 PNG:", false},
        {"rgb, 16 bits", "-depth 16 PNG48:", false},
        {"rgba, 16 bits", "-depth 16 -alpha set PNG64:", false},
        // Reported as 32 bits per pixel, so the decoder gets it and an opaque one is replaced.
        {"grey and alpha, 16 bits", "-colorspace gray -alpha set -define png:color-type=4 -depth 16 PNG:", true},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string png = file("in" + std::to_string(n) + ".png");
        const std::string jpg = file("out" + std::to_string(n) + ".jpg");
        const std::string ppm = file("out" + std::to_string(n++) + ".ppm");
        ASSERT_TRUE(make(kConvert + src + r.options + png));
        const std::vector<uint8_t> bytes = bytesOf(png);
        const auto jpeg = recompressPng(bytes);
        ASSERT_EQ(jpeg.has_value(), r.replaced);
        if (!jpeg) continue;
        EXPECT_LE(jpeg->size(), bytes.size());
        t::writeBytes(jpg, *jpeg);
        ASSERT_TRUE(make("djpeg -pnm -outfile " + ppm + " " + jpg)) << "djpeg refused our JPEG";
        // Against the PNG put on white as a browser would show it: orientation and colours kept.
        ASSERT_TRUE(make(kConvert + " " + png + " -background white -flatten -depth 8 " + file("flat.ppm")));
        EXPECT_GE(psnr(ppm, file("flat.ppm")), 35.0);
    }
}

TEST_F(Recompression, StepsAndTheirRefusals) {
    ASSERT_TRUE(make(kConvert + " " + file("photo.ppm") + " PNG24:" + file("rgb.png")));
    const std::vector<uint8_t> png = bytesOf(file("rgb.png"));

    DecodedRaster image = decodePngToDib(png);
    EXPECT_EQ(image.width, 160u);
    EXPECT_EQ(image.height, 120u);
    EXPECT_EQ(image.bitsPerPixel, 24u);
    EXPECT_EQ(image.raster.size(), 480u * 120u);

    // A 32-bit raster whose alpha is all opaque loses it; rows packed to 4-byte strides.
    DecodedRaster alpha{3, 2, 32, std::vector<uint8_t>(12 * 2)};
    for (std::size_t i = 0; i < alpha.raster.size(); ++i) alpha.raster[i] = i % 4 == 3 ? 254 : static_cast<uint8_t>(i);
    dropOpaqueAlpha(alpha);
    EXPECT_EQ(alpha.bitsPerPixel, 24u);
    ASSERT_EQ(alpha.raster.size(), 24u);
    EXPECT_EQ(alpha.raster[12], 12);  // first pixel of the second row
    EXPECT_EQ(alpha.raster[14], 14);
    EXPECT_EQ(alpha.raster[15], 16);

    // The JPEG must not be longer than the PNG: sharp squares pack into far fewer PNG bytes.
    ASSERT_TRUE(make(kConvert + " -size 300x300 pattern:checkerboard PNG24:" + file("flat.png")));
    const std::vector<uint8_t> flat = bytesOf(file("flat.png"));
    DecodedRaster flatImage = decodePngToDib(flat);
    ASSERT_EQ(flatImage.bitsPerPixel, 24u);
    std::vector<uint8_t> out = flat;
    EXPECT_EQ(encodeDibAsJpeg(flatImage, flat.size(), out), 1);
    // A PNG size too small to leave the encoder room: it stops at once, also 1.
    out.assign(10, 0);
    EXPECT_EQ(encodeDibAsJpeg(image, 10, out), 1);
    // Nothing decoded, or a depth the encoder does not take.
    out = png;
    EXPECT_EQ(encodeDibAsJpeg(DecodedRaster{}, png.size(), out), 2);
    DecodedRaster grey{4, 4, 8, std::vector<uint8_t>(16)};
    EXPECT_EQ(encodeDibAsJpeg(grey, png.size(), out), 2);

    // Not a PNG behind a PNG data URI, and a PNG cut short: kept.
    EXPECT_FALSE(recompressPng(std::vector<uint8_t>(4000, 'A')));
    EXPECT_FALSE(
        recompressPng(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))));
    EXPECT_FALSE(recompressPng({}));
}

// --- Svgpolish as a program ------------------------------------------------------------------------

std::string page(const std::vector<std::string>& pngs) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"340pt\" height=\"130pt\" viewBox=\"0 0 340 130\" version=\"1.2\">\n";
    int x = 0;
    for (const std::string& png : pngs) {
        const std::vector<uint8_t> bytes = bytesOf(png);
        svg += "<image x=\"" + std::to_string(x) +
               "\" y=\"5\" width=\"160\" height=\"120\" xlink:href=\"data:image/png;base64," +
               svgpolish::base64Encode(bytes) + "\"/>\n";
        x += 170;
    }
    return svg + "</svg>\n";
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Recompression, SvgpolishReplacesLargeOpaquePngsAndRendersTheSame) {
    if (!have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert missing";
    ASSERT_TRUE(make(kConvert + " " + file("photo.ppm") + " PNG24:" + file("rgb.png")));
    ASSERT_TRUE(make(kConvert + " " + file("photo.ppm") + " -colors 64 PNG8:" + file("pal.png")));
    t::writeText(file("page.svg"), page({file("rgb.png"), file("pal.png")}));

    // Started through a link in another folder, as the conversion service starts it: the modules
    // are still found beside the real program.
    fs::create_directories(file("modules"));
    fs::create_symlink(SVGPOLISH_EXE, file("modules/Svgpolish"));
    const t::RunResult r = t::runProgram({file("modules/Svgpolish"), file("page.svg"), file("out.svg")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string out = t::readText(file("out.svg"));
    EXPECT_EQ(count(out, "data:image/jpeg;base64,"), 1u);
    EXPECT_EQ(count(out, "data:image/png;base64,"), 1u);
    EXPECT_LT(out.size(), t::readText(file("page.svg")).size());

    // Both drawn at one pixel size (Svgpolish drops the page's units).
    ASSERT_TRUE(make("rsvg-convert -w 453 -h 173 -b white -o " + file("before.png") + " " + file("page.svg")));
    ASSERT_TRUE(make("rsvg-convert -w 453 -h 173 -b white -o " + file("after.png") + " " + file("out.svg")));
    const t::RunResult diff = t::runProgram(
        {"/usr/bin/compare", "-metric", "AE", "-fuzz", "10%", file("before.png"), file("after.png"), "null:"});
    const std::string differing = diff.err.empty() ? diff.out : diff.err;
    EXPECT_LE(std::atof(differing.c_str()), 0.0005 * 453 * 173) << differing;
}

TEST_F(Recompression, SvgpolishWithoutItsModulesKeepsTheImages) {
    ASSERT_TRUE(make(kConvert + " " + file("photo.ppm") + " PNG24:" + file("rgb.png")));
    t::writeText(file("page.svg"), page({file("rgb.png")}));
    fs::create_directories(file("alone"));
    fs::copy_file(SVGPOLISH_EXE, file("alone/Svgpolish"));
    const t::RunResult r = t::runProgram({file("alone/Svgpolish"), file("page.svg"), file("out.svg")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const std::string out = t::readText(file("out.svg"));
    EXPECT_EQ(count(out, "data:image/png;base64,"), 1u);
    EXPECT_EQ(count(out, "data:image/jpeg"), 0u);
}

}  // namespace
