// Colour converters: the figures of each formula, the routing between models, and agreement with
// ImageMagick's -colorspace on real images wherever its formula is the same as ours.
#include "colour_converters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

#include "colour_testing.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

using colour_test::convert;

TEST(ColourConverters, GreyFigures) {
    EXPECT_EQ(convert(1, 2, 8, {255, 255, 255}), (std::vector<uint32_t>{255}));
    EXPECT_EQ(convert(1, 2, 8, {255, 0, 0}), (std::vector<uint32_t>{76}));
    EXPECT_EQ(convert(1, 2, 8, {0, 255, 0}), (std::vector<uint32_t>{150}));
    EXPECT_EQ(convert(2, 1, 8, {77}), (std::vector<uint32_t>{77, 77, 77}));
    // Deep samples do not wrap in the weighted sum.
    EXPECT_EQ(convert(1, 2, 32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}), (std::vector<uint32_t>{0xFFFFFFFFu}));
}

TEST(ColourConverters, CmykFigures) {
    // The darkest channel gives k = 0.995: pure black.
    EXPECT_EQ(convert(1, 9, 16, {327, 400, 500}), (std::vector<uint32_t>{0, 0, 0, 65535}));
    EXPECT_EQ(convert(1, 9, 8, {200, 100, 50}), (std::vector<uint32_t>{0, 127, 191, 55}));
    EXPECT_EQ(convert(9, 1, 8, {0, 127, 191, 55}), (std::vector<uint32_t>{200, 100, 50}));

    // Integer mode approximates the division by M with a shift.
    std::unique_ptr<PXColorConverter> cv(
        PXColorSpace::ConverterCreate(PXColorSpace(9), PXColorSpaceAttribs(), PXColorSpace(1), 8));
    cv->IntegerModeSet(1);
    const uint32_t cmyk[4] = {0, 127, 191, 55};
    uint32_t rgb[3];
    cv->ConvertOne(cmyk, rgb);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], (std::vector<uint32_t>{200, 100, 50})[c], 1.0);
}

TEST(ColourConverters, IhsFigures) {
    EXPECT_EQ(convert(1, 4, 8, {90, 90, 90}), (std::vector<uint32_t>{90, 0, 0}));
    // An angle just above -90 degrees: trunc(-63.x) = -63 wraps through the mask to 193.
    const auto ihs = convert(1, 4, 8, {0, 254, 128});
    EXPECT_EQ(ihs[1], 193u);
}

TEST(ColourConverters, CmyAndIndexedAreExact) {
    const std::vector<uint32_t> rgb = {0, 17, 255, 128, 64, 3};
    EXPECT_EQ(convert(8, 1, 8, convert(1, 8, 8, rgb)), rgb);
    EXPECT_EQ(convert(1, 8, 8, {0, 17, 255}), (std::vector<uint32_t>{255, 238, 0}));
    EXPECT_EQ(convert(1, 3, 8, {10, 20, 31}), (std::vector<uint32_t>{20}));  // the palette is not consulted
    EXPECT_EQ(convert(2, 3, 16, {40000}), (std::vector<uint32_t>{40000}));   // grey becomes the index
}

TEST(ColourConverters, IndexedReadsThePalette) {
    auto* palette = new PXPalette(2);
    palette->Data()[1] = PXRGBQuad{30, 20, 10, 0};  // blue, green, red
    PXColorSpaceAttribs attribs;
    attribs.AttribSet(palette, true);
    std::unique_ptr<PXColorConverter> to_rgb(
        PXColorSpace::ConverterCreate(PXColorSpace(3), attribs, PXColorSpace(1), 8));
    std::unique_ptr<PXColorConverter> to_gy(
        PXColorSpace::ConverterCreate(PXColorSpace(3), attribs, PXColorSpace(2), 8));
    const uint32_t index[3] = {1, 2, 0xFFFFFFFFu};
    uint32_t rgb[9];
    to_rgb->ConvertMany(index, 1, rgb, 3, 3);
    EXPECT_EQ(std::vector<uint32_t>(rgb, rgb + 3), (std::vector<uint32_t>{10, 20, 30}));
    // Indices outside the palette read as black rather than past its end.
    EXPECT_EQ(std::vector<uint32_t>(rgb + 3, rgb + 9), (std::vector<uint32_t>(6, 0)));
    uint32_t grey = 99;
    to_gy->ConvertOne(index, &grey);
    EXPECT_EQ(grey, (77u * 10 + 151u * 20 + 28u * 30) >> 8);
}

TEST(ColourConverters, LabChromaIsSaturated) {
    // Converters do not validate samples: far too much red or blue drives a or b out of range,
    // where it saturates instead of wrapping.
    const auto red = convert(1, 6, 8, {100000, 0, 0});
    const auto blue = convert(1, 6, 8, {0, 0, 100000});
    EXPECT_EQ(red[1], 255u);
    EXPECT_EQ(blue[2], 0u);
    const auto white = convert(1, 6, 8, {255, 255, 255});
    EXPECT_NEAR(white[0], 255.0, 1.0);
    EXPECT_NEAR(white[1], 128.0, 1.0);
    EXPECT_NEAR(white[2], 128.0, 1.0);
    EXPECT_EQ(convert(6, 1, 8, white), (std::vector<uint32_t>{255, 255, 255}));
}

// Every model goes to RGB and back close to where it started (the published coefficients are
// rounded, so the two directions are not exact inverses).
TEST(ColourConverters, RoundTripsThroughEachModel) {
    struct row {
        int32_t id;
        double tolerance;  // in 16-bit steps
    };
    const row rows[] = {{4, 10}, {5, 6}, {6, 150}, {7, 60}, {9, 1}, {10, 8}, {11, 150}, {12, 140}};
    std::mt19937 rng(7);
    // Mid-range colours: the chroma of saturated ones clips in several models.
    std::uniform_int_distribution<uint32_t> sample(16384, 49151);
    std::vector<uint32_t> rgb(3 * 500);
    for (auto& v : rgb) v = sample(rng);
    for (const row& r : rows) {
        const auto back = convert(r.id, 1, 16, convert(1, r.id, 16, rgb));
        double worst = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(double(back[i]) - double(rgb[i])));
        EXPECT_LE(worst, r.tolerance) << "model " << r.id;
    }
}

TEST(ColourConverters, Routing) {
    const PXColorSpaceAttribs none;
    std::unique_ptr<PXColorConverter> cv(PXColorSpace::ConverterCreate(PXColorSpace(9), none, PXColorSpace(10), 8));
    ASSERT_NE(dynamic_cast<PXColorCompositeConverter*>(cv.get()), nullptr);
    EXPECT_EQ(cv->ClampGet(), 1);
    const std::vector<uint32_t> cmyk = {10, 200, 30, 40};
    EXPECT_EQ(convert(9, 10, 8, cmyk), convert(1, 10, 8, convert(9, 1, 8, cmyk)));
    // Grey with alpha as the destination goes through RGB with alpha.
    std::unique_ptr<PXColorConverter> to_gya(
        PXColorSpace::ConverterCreate(PXColorSpace(9), none, PXColorSpace(0x102), 8));
    ASSERT_TRUE(to_gya);
    // Flags are ignored: the same identifier copies.
    std::unique_ptr<PXColorConverter> same(
        PXColorSpace::ConverterCreate(PXColorSpace(0x101), none, PXColorSpace(0x401), 8));
    EXPECT_NE(dynamic_cast<PXColorIdenticalConverter*>(same.get()), nullptr);
    EXPECT_EQ(same->ClampGet(), 0);

    struct clamp_row {
        int32_t from, to, clamp;
    };
    const clamp_row clamps[] = {{1, 2, 0}, {2, 1, 0}, {1, 3, 0}, {3, 1, 0}, {3, 2, 0}, {0, 1, 0},
                                {1, 9, 1}, {9, 1, 1}, {1, 8, 1}, {1, 6, 1}, {6, 1, 1}, {2, 9, 1}};
    for (const clamp_row& c : clamps) {
        std::unique_ptr<PXColorConverter> k(
            PXColorSpace::ConverterCreate(PXColorSpace(c.from), none, PXColorSpace(c.to), 8));
        EXPECT_EQ(k->ClampGet(), c.clamp) << c.from << "->" << c.to;
    }
}

TEST(ColourConverters, RefusesDepthsOutsideOneToThirtyTwo) {
    const PXColorSpaceAttribs none;
    EXPECT_PX_CODE(PXColorSpace::ConverterCreate(PXColorSpace(1), none, PXColorSpace(9), 0), -401);
    EXPECT_PX_CODE(PXColorSpace::ConverterCreate(PXColorSpace(1), none, PXColorSpace(9), 33), -401);
}

class FixedDepths final : public PXCustomColorConverter {
public:
    FixedDepths() : PXCustomColorConverter(8, 1) {}
    void ConvertOne(const uint32_t*, uint32_t*) override {}
    int64_t SourceDepthGet() const override { return 8; }
    int64_t DestinationDepthGet() const override { return 16; }
};

TEST(ColourConverters, CustomConverterDepthCheck) {
    FixedDepths cv;
    EXPECT_PX_CODE(cv.DepthCheck(8, 16), 0);
    EXPECT_PX_CODE(cv.DepthCheck(8, 8), -1005);
}

// ---- ImageMagick as the oracle ----

struct ppm {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> samples;
};

ppm read_ppm(const std::string& path) {
    const auto bytes = model_test::read_file(path);
    ppm p;
    std::string header(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    std::istringstream in(header);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    if (magic != "P6" || maxval != 255) return {};
    const std::size_t offset = static_cast<std::size_t>(in.tellg()) + 1;
    const std::size_t n = static_cast<std::size_t>(p.width * p.height * 3);
    if (bytes.size() < offset + n) return {};
    p.samples.assign(bytes.begin() + offset, bytes.begin() + offset + n);
    return p;
}

struct oracle_space {
    const char* name;    // ImageMagick's colour-space name
    const char* raw;     // raw format that holds its channels
    int32_t id;          // ours
    int order[4];        // our channel c is ImageMagick's channel order[c]
    int hue_channel;     // our channel that is an angle (compared around the circle), or -1
    uint32_t tolerance;  // 8-bit steps, both directions
};

// Where ImageMagick's formula is ours: the same weights (to within 0.002) on the gamma-encoded
// samples. Its XYZ, Lab and grey go through linear light and are not compared.
const oracle_space kSpaces[] = {
    {"Rec601Luma", "gray", 2, {0}, -1, 2},  // ours truncates, ImageMagick rounds
    {"CMY", "rgb", 8, {0, 1, 2}, -1, 0},    {"CMYK", "cmyk", 9, {0, 1, 2, 3}, -1, 1},
    {"YCbCr", "rgb", 10, {0, 1, 2}, -1, 1}, {"YIQ", "rgb", 7, {0, 1, 2}, -1, 2},
    {"YUV", "rgb", 11, {0, 1, 2}, -1, 2},   {"HSL", "rgb", 5, {0, 2, 1}, 0, 1},
};

uint32_t distance(uint32_t a, uint32_t b, bool circular) {
    const uint32_t d = a > b ? a - b : b - a;
    return circular ? std::min(d, 256 - d) : d;
}

class ImageMagickOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        // Real photographs of the tool's own, and every extreme of an 8-bit cube.
        ASSERT_TRUE(model_test::run("convert rose: " + dir_.file("rose.ppm")));
        ASSERT_TRUE(model_test::run("convert logo: -resize 25% " + dir_.file("logo.ppm")));
        std::string cube = "P6\n216 1\n255\n";
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) {
                    cube.push_back(static_cast<char>(r * 51));
                    cube.push_back(static_cast<char>(g * 51));
                    cube.push_back(static_cast<char>(b * 51));
                }
        model_test::write_text(dir_.file("cube.ppm"), cube);
    }

    model_test::temp_dir dir_;
};

TEST_F(ImageMagickOracle, ColourSpacesAgree) {
    for (const char* image : {"rose.ppm", "logo.ppm", "cube.ppm"}) {
        const ppm src = read_ppm(dir_.file(image));
        ASSERT_FALSE(src.samples.empty()) << image;
        const int64_t n = src.width * src.height;
        const std::vector<uint32_t> rgb(src.samples.begin(), src.samples.end());
        for (const oracle_space& s : kSpaces) {
            const int64_t channels = PXColorSpace(s.id).ColorChannelCount();
            const std::string fwd = dir_.file(std::string(s.name) + ".raw");
            const std::string back = dir_.file(std::string(s.name) + ".back");
            const std::string size = " -size " + std::to_string(src.width) + "x" + std::to_string(src.height);
            // The rgb and gray writers would convert back to sRGB: the samples are relabelled first.
            const bool cmyk = std::string(s.raw) == "cmyk";
            ASSERT_TRUE(model_test::run("convert " + dir_.file(image) + " -colorspace " + s.name +
                                        (cmyk ? "" : " -set colorspace sRGB") + " -depth 8 " + s.raw + ":" + fwd))
                << s.name;
            // ImageMagick's own way back from its own samples.
            const std::string relabel = cmyk ? "" : std::string(" -set colorspace ") + s.name;
            ASSERT_TRUE(model_test::run("convert" + size + " -depth 8 " + s.raw + ":" + fwd + relabel +
                                        " -colorspace sRGB -depth 8 rgb:" + back))
                << s.name;
            const auto theirs = model_test::read_file(fwd);
            const auto theirs_back = model_test::read_file(back);
            ASSERT_EQ(theirs.size(), static_cast<std::size_t>(n * channels)) << s.name;
            ASSERT_EQ(theirs_back.size(), static_cast<std::size_t>(n * 3)) << s.name;

            // RGB to the model.
            const auto ours = convert(1, s.id, 8, rgb);
            uint32_t worst = 0;
            for (int64_t p = 0; p < n; ++p)
                for (int64_t c = 0; c < channels; ++c)
                    worst = std::max(
                        worst, distance(ours[p * channels + c], theirs[p * channels + s.order[c]], c == s.hue_channel));
            EXPECT_LE(worst, s.tolerance) << s.name << " from RGB, " << image;

            // The model to RGB, from ImageMagick's samples. Grey has no way back to compare.
            if (s.id == 2) continue;
            std::vector<uint32_t> model(static_cast<std::size_t>(n * channels));
            for (int64_t p = 0; p < n; ++p)
                for (int64_t c = 0; c < channels; ++c) model[p * channels + c] = theirs[p * channels + s.order[c]];
            const auto ours_back = convert(s.id, 1, 8, model);
            worst = 0;
            for (int64_t k = 0; k < n * 3; ++k) worst = std::max(worst, distance(ours_back[k], theirs_back[k], false));
            EXPECT_LE(worst, s.tolerance) << s.name << " to RGB, " << image;
        }
    }
}

}  // namespace
