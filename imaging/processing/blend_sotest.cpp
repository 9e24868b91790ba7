// Blends and alpha creation through the finished libpxcore.so against ImageMagick: two photos
// loaded with PX_load_file mixed by percentages, an image's alpha made from its difference to a
// reference, saved and compared with the peer's result on the same files.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdlib>
#include <string>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using peer_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_blend_percent) blend = lib.get<decltype(PX_IP_blend_percent)>("PX_IP_blend_percent");
    decltype(&PX_IP_alpha_create) alpha = lib.get<decltype(PX_IP_alpha_create)>("PX_IP_alpha_create");
    decltype(&PX_image_create_alpha) attach = lib.get<decltype(PX_image_create_alpha)>("PX_image_create_alpha");
};

// The largest difference between two files' 8-bit samples of the raw form (rgb, rgba, gray).
int worst(const std::string& a, const std::string& b, const char* form) {
    const std::string x = output_of("convert '" + a + "' -depth 8 " + form + ":-");
    const std::string y = output_of("convert '" + b + "' -depth 8 " + form + ":-");
    if (x.size() != y.size() || x.empty()) return 1000;
    int w = 0;
    for (std::size_t i = 0; i < x.size(); ++i) w = std::max(w, std::abs(int(uint8_t(x[i])) - int(uint8_t(y[i]))));
    return w;
}

class BlendPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("composite")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle && px.blend && px.alpha && px.attach);
        rose = dir.file("rose.png");
        ASSERT_TRUE(run("convert rose: -resize 400% '" + rose + "'"));  // 280 x 184
        other = dir.file("other.png");
        ASSERT_TRUE(run("convert -seed 3 -size 280x184 plasma:fractal -depth 8 '" + other + "'"));
    }
    api px;
    pxcore_testing::temp_dir dir{"pxblend"};
    std::string rose, other;
};

TEST_F(BlendPeers, PercentagesAgreeWithCompositeBlend) {
    for (const double p : {0.0, 30.0, 50.0, 77.0, 100.0}) {
        const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        HIORRA source = nullptr;
        ASSERT_EQ(px.load(other.c_str(), &source), 0);
        ASSERT_EQ(px.apply(rose, ours, [&](HIORRA target) { return px.blend(target, source, p, 0, nullptr); }), 0);
        px.destroy(source);
        ASSERT_TRUE(run("composite -blend " + std::to_string(p) + " '" + other + "' '" + rose + "' '" + theirs + "'"));
        EXPECT_LE(worst(ours, theirs, "rgb"), 1) << p << "%";
    }
}

TEST_F(BlendPeers, AlphaFromTheDifferenceToAReference) {
    // The 8-bit alpha is the mean relative difference scaled to 0..255; ImageMagick computes the
    // same per channel (|a - b| / max(a, b), 0 where both are 0), averaged and truncated.
    const std::string ours = dir.file("alpha.png"), theirs = dir.file("theirs.png");
    HIORRA reference = nullptr, made = nullptr;
    ASSERT_EQ(px.load(other.c_str(), &reference), 0);
    ASSERT_EQ(px.apply(rose, dir.file("image.png"),
                       [&](HIORRA image) {
                           const int32_t s = px.alpha(image, reference, 1, &made);
                           if (s != 0) return s;
                           const int32_t saved = px.save(made, ours.c_str(), 0);
                           px.destroy(made);
                           return saved;
                       }),
              0);
    ASSERT_TRUE(run("convert '" + rose + "' '" + other +
                    "' -fx 'max(u,v)==0 ? 0 : floor(abs(u-v)*255/max(u,v)+1e-6)/255' -separate "
                    "-evaluate-sequence mean -fx 'floor(u*255+1e-6)/255' '" +
                    theirs + "'"));
    EXPECT_LE(worst(ours, theirs, "gray"), 1);
    // Attached to the image as its alpha channel.
    const std::string with = dir.file("with.png");
    ASSERT_EQ(px.apply(rose, with, [&](HIORRA image) { return px.attach(image, reference, 1); }), 0);
    px.destroy(reference);
    EXPECT_EQ(output_of("identify -format '%A' '" + with + "'"), "True");
    const std::string a = dir.file("a.png");
    ASSERT_TRUE(run("convert '" + with + "' -alpha extract '" + a + "'"));
    EXPECT_LE(worst(a, theirs, "gray"), 1);
    EXPECT_LE(worst(with, rose, "rgb"), 0);
}

}  // namespace
