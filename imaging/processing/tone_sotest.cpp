// Tone operations and pixel arithmetic through the finished libpxcore.so against netpbm and
// ImageMagick: photos in 8-bit RGB and 16-bit grey loaded with PX_load_file, changed through the
// exports, saved as PNG and compared sample by sample with the peer's result on the same files.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

// The samples of a file at a depth (8 or 16), in ImageMagick's raw form (gray or rgb).
std::string samples(const std::string& file, int depth, const char* form) {
    return output_of("convert '" + file + "' -depth " + std::to_string(depth) + " " + form + ":-");
}

// Largest difference between two sample strings of the depth; -1 when their sizes differ.
int worst(const std::string& a, const std::string& b, int depth) {
    if (a.size() != b.size() || a.empty()) return -1;
    int w = 0;
    const std::size_t step = depth == 16 ? 2 : 1;
    for (std::size_t i = 0; i + step <= a.size(); i += step) {
        int x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (step == 2) {  // ImageMagick's raw 16-bit samples come low byte first
            x |= uint8_t(a[i + 1]) << 8;
            y |= uint8_t(b[i + 1]) << 8;
        }
        w = std::max(w, std::abs(x - y));
    }
    return w;
}

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_arithmetic) arithmetic = lib.get<decltype(PX_IP_arithmetic)>("PX_IP_arithmetic");
    decltype(&PX_IP_contrast_invert) invert = lib.get<decltype(PX_IP_contrast_invert)>("PX_IP_contrast_invert");
    decltype(&PX_IP_contrast_gamma) gamma = lib.get<decltype(PX_IP_contrast_gamma)>("PX_IP_contrast_gamma");
    decltype(&PX_IP_contrast_stretch) stretch = lib.get<decltype(PX_IP_contrast_stretch)>("PX_IP_contrast_stretch");
    decltype(&PX_FX_solarize) solarize = lib.get<decltype(PX_FX_solarize)>("PX_FX_solarize");
    decltype(&PX_image_layers_get) layers = lib.get<decltype(PX_image_layers_get)>("PX_image_layers_get");
    decltype(&PX_image_layer_create) layer = lib.get<decltype(PX_image_layer_create)>("PX_image_layer_create");
    decltype(&PX_image_layer_location_set) place =
        lib.get<decltype(PX_image_layer_location_set)>("PX_image_layer_location_set");
    decltype(&PX_image_layer_opacity_set) opacity =
        lib.get<decltype(PX_image_layer_opacity_set)>("PX_image_layer_opacity_set");
    decltype(&PX_layer_array_layer_add) add = lib.get<decltype(PX_layer_array_layer_add)>("PX_layer_array_layer_add");
    decltype(&PX_image_layers_flatten) flatten = lib.get<decltype(PX_image_layers_flatten)>("PX_image_layers_flatten");

    // Loads both files, combines the second into the first, saves the first.
    int32_t combine(const std::string& a, const std::string& b, const std::string& dest, int32_t code) {
        HIORRA x = nullptr, y = nullptr;
        if (load(a.c_str(), &x) != 0 || load(b.c_str(), &y) != 0) return -1;
        int32_t status = arithmetic(x, y, code);
        if (status == 0) status = save(x, dest.c_str(), 0);
        destroy(x);
        destroy(y);
        return status;
    }
};

struct picture {
    std::string first, second;  // two photos of the same size and form
    int depth;
    const char* form;
};

class TonePeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        const std::string rgb = dir.file("rgb.png"), rgb2 = dir.file("rgb2.png");
        ASSERT_TRUE(run("convert rose: -resize 300% -depth 8 '" + rgb + "'"));  // 210 x 138
        ASSERT_TRUE(run("convert rose: -resize 300% -flop -roll +17+9 -depth 8 '" + rgb2 + "'"));
        const std::string g16 = dir.file("g16.png"), g16b = dir.file("g16b.png");
        ASSERT_TRUE(run("convert '" + rgb + "' -colorspace gray -depth 16 -evaluate multiply 0.93 '" + g16 + "'"));
        ASSERT_TRUE(run("convert '" + rgb2 + "' -colorspace gray -depth 16 -blur 0x3 '" + g16b + "'"));
        pictures = {{rgb, rgb2, 8, "rgb"}, {g16, g16b, 16, "gray"}};
    }
    api px;
    pxcore_testing::temp_dir dir{"pxtone"};
    std::vector<picture> pictures;
};

TEST_F(TonePeers, ArithmeticEqualsPamarith) {
    if (!tool_available("pamarith")) GTEST_SKIP() << "netpbm is not installed";
    const std::pair<int32_t, const char*> codes[] = {
        {1, "-add"}, {2, "-subtract"}, {5, "-and"}, {6, "-or"}, {7, "-xor"}};
    for (const picture& p : pictures) {
        const std::string a = dir.file("a.pam"), b = dir.file("b.pam"), theirs = dir.file("theirs.pam");
        ASSERT_TRUE(run("convert '" + p.first + "' '" + a + "'"));
        ASSERT_TRUE(run("convert '" + p.second + "' '" + b + "'"));
        for (const auto& [code, option] : codes) {
            const std::string ours = dir.file("ours.png");
            ASSERT_EQ(px.combine(p.first, p.second, ours, code), 0) << option;
            ASSERT_TRUE(run(std::string("{ pamarith ") + option + " '" + a + "' '" + b + "' > '" + theirs + "'; }"));
            EXPECT_EQ(worst(samples(ours, p.depth, p.form), samples(theirs, p.depth, p.form), p.depth), 0)
                << option << " on " << p.depth << "-bit " << p.form;
        }
    }
}

TEST_F(TonePeers, InversionEqualsPnminvertAndToneCurvesAgreeWithImageMagick) {
    struct Case {
        const char* name;
        std::function<int32_t(HIORRA)> ours;
        std::string theirs;  // ImageMagick options, or a netpbm pipeline when it starts with '|'
        int tolerance8, tolerance16;
    };
    // The stretch divides exactly and rounds to the nearest, as ImageMagick does at both depths.
    // Each channel is stretched on its own.
    const Case cases[] = {
        {"invert", [&](HIORRA i) { return px.invert(i, nullptr, 1, 0); }, "|pnminvert", 0, 0},
        {"gamma 2.2", [&](HIORRA i) { return px.gamma(i, nullptr, 1 / 2.2, 1, 0); }, "-gamma 2.2", 1, 1},
        {"gamma 0.5", [&](HIORRA i) { return px.gamma(i, nullptr, 2.0, 1, 0); }, "-gamma 0.5", 1, 1},
        {"stretch", [&](HIORRA i) { return px.stretch(i, nullptr, 1, 0); }, "-separate -contrast-stretch 0 -combine", 0,
         0},
    };
    for (const picture& p : pictures) {
        // A narrow range for the stretch to spread: 20 % to 70 % of the full scale.
        const std::string src = dir.file("src.png");
        ASSERT_TRUE(run("convert '" + p.first + "' +level 20%,70% '" + src + "'"));
        for (const Case& c : cases) {
            const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.pam");
            ASSERT_EQ(px.apply(src, ours, c.ours), 0) << c.name;
            if (c.theirs[0] == '|')
                ASSERT_TRUE(run("{ convert '" + src + "' pam:- | " + c.theirs.substr(1) + " > '" + theirs + "'; }"));
            else
                ASSERT_TRUE(run("convert '" + src + "' " + c.theirs + " '" + theirs + "'"));
            const int w = worst(samples(ours, p.depth, p.form), samples(theirs, p.depth, p.form), p.depth);
            EXPECT_GE(w, 0) << c.name;
            EXPECT_LE(w, p.depth == 8 ? c.tolerance8 : c.tolerance16)
                << c.name << " on " << p.depth << "-bit " << p.form;
        }
    }
}

TEST_F(TonePeers, SolarisationOfGreyEqualsImageMagick) {
    // One channel: the pixel's sum is its sample, so the rule is ImageMagick's per-sample one. A
    // sample x of 8 bits is 257 x at ImageMagick's 16 bits: 257 t + 128 splits t from t + 1.
    const std::string grey = dir.file("grey.png");
    ASSERT_TRUE(run("convert '" + pictures[0].first + "' -colorspace gray -depth 8 '" + grey + "'"));
    for (uint32_t t : {0u, 60u, 128u, 254u}) {
        const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.apply(grey, ours, [&](HIORRA i) { return px.solarize(i, t); }), 0);
        ASSERT_TRUE(run("convert '" + grey + "' -solarize " + std::to_string(257 * t + 128) + " '" + theirs + "'"));
        EXPECT_EQ(worst(samples(ours, 8, "gray"), samples(theirs, 8, "gray"), 8), 0) << "threshold " << t;
    }
}

TEST_F(TonePeers, HalfOpaqueLayerRecomposesAsImageMagicksOver) {
    // A photo under an RGBA layer whose alpha runs across it, laid over at half opacity: the
    // recomposition scales the layer's alpha by its opacity through the processing library (the
    // hook it installs) and lays it over, as ImageMagick's -compose over does after multiplying the
    // alpha by 128 / 255.
    const std::string& base = pictures[0].first;
    const std::string over = dir.file("over.png");
    ASSERT_TRUE(run("convert rose: -resize 200% -flip -alpha set -channel A -fx 'i/w' +channel PNG32:'" + over + "'"));
    for (const auto& [x, y] : {std::pair{20, 15}, {150, -30}}) {
        HIORRA page = nullptr, under = nullptr, top = nullptr;
        ASSERT_EQ(px.load(base.c_str(), &page), 0);
        ASSERT_EQ(px.load(base.c_str(), &under), 0);
        ASSERT_EQ(px.load(over.c_str(), &top), 0);
        PXLayerArray* array = nullptr;
        PXLayer *first = nullptr, *second = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        ASSERT_EQ(px.layer(under, &first), 0);
        ASSERT_EQ(px.add(array, first), 0);
        ASSERT_EQ(px.layer(top, &second), 0);
        const PXLayerLocation at{x, y};
        ASSERT_EQ(px.place(second, &at), 0);
        ASSERT_EQ(px.opacity(second, 128), 0);
        ASSERT_EQ(px.add(array, second), 0);
        ASSERT_EQ(px.flatten(page), 0);
        const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.save(page, ours.c_str(), 0), 0);
        px.destroy(page);
        char geometry[32];
        std::snprintf(geometry, sizeof geometry, "%+d%+d", x, y);
        ASSERT_TRUE(run("convert '" + base + "' \\( '" + over +
                        "' -channel A -evaluate multiply 0.50196078 +channel \\) -geometry " + geometry +
                        " -compose over -composite -alpha off '" + theirs + "'"));
        const int w = worst(samples(ours, 8, "rgb"), samples(theirs, 8, "rgb"), 8);
        EXPECT_GE(w, 0) << geometry;
        EXPECT_LE(w, 1) << geometry;
    }
}

}  // namespace
