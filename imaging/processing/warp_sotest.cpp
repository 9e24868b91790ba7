// Distortions through the finished libpxcore.so: a photograph loaded with PX_load_file, changed
// through the PX_FX_ exports, saved as PNG and judged by ImageMagick: the perspective against its
// -distort Perspective and BilinearForward on the same corners, compared away from the edges.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::run;

// A fixed path, so SetUp can test for it with exists() before any command line is built from it.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPhoto = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

struct api : pxcore_testing::pxcore_api {
// Each member takes the name of its export, so the type has to be spelled ::name: the global
// qualifier reaches the declaration in pxcore.h instead of the member being declared. #name
// supplies the same spelling as the symbol to look up. The base class is constructed first, so lib
// is ready when these initialisers run.
#define FX_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    FX_EXPORT(PX_FX_perspective);
    FX_EXPORT(PX_FX_sphere);
    FX_EXPORT(PX_FX_pinch);
    FX_EXPORT(PX_FX_ripple);
#undef FX_EXPORT
};

class WarpPeers : public ::testing::Test {
protected:
    // The library check comes first, so a library that does not load fails the test even where the
    // photo or ImageMagick is absent; those two only skip it.
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!std::filesystem::exists(kPhoto)) GTEST_SKIP() << "python3-skimage missing";
        if (!std::filesystem::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    }
    api px;
    pxcore_testing::temp_dir dir{"pxwarp"};
};

// The corners go in as top left, top right, bottom left, bottom right, and name the last pixel
// rather than the size: 511 for a photo 512 pixels wide. The comparison is exact, with no
// tolerance for resampling.
TEST_F(WarpPeers, PerspectiveOntoItsOwnCornersIsTheIdentity) {
    const std::string ours = dir.file("same.png");
    ASSERT_EQ(px.apply(kPhoto, ours,
                       [&](HIORRA i) {
                           return px.PX_FX_perspective(i, {0, 0}, {511, 0}, {0, 511}, {511, 511}, nullptr, nullptr);
                       }),
              0);
    EXPECT_EQ(pxcore_testing::differing_pixels(ours, kPhoto), 0);
}

// Ours maps the unit square bilinearly onto the quadrilateral: ImageMagick's BilinearForward does
// the same, its Perspective projectively, which agrees where the quadrilateral is a parallelogram
// (pixel centres sit at +0.5 there). Compared inside, away from the edges.
TEST_F(WarpPeers, PerspectiveAgreesWithImageMagickAwayFromTheEdges) {
    struct Case {
        const char* method;
        PXIPPoint p[4];
    };
    // The last two cases share one quadrilateral, a parallelogram: opposite corners have equal
    // sums, 80 + 430 = 470 + 40 and 40 + 480 = 70 + 450. The first is not one (60 + 490 against
    // 450 + 30), so it is compared with BilinearForward alone.
    const Case cases[] = {
        {"BilinearForward", {{60, 40}, {450, 20}, {30, 480}, {490, 460}}},
        {"Perspective", {{80, 40}, {470, 70}, {40, 450}, {430, 480}}},
        {"BilinearForward", {{80, 40}, {470, 70}, {40, 450}, {430, 480}}},
    };
    const double corners[4][2] = {{0.5, 0.5}, {511.5, 0.5}, {0.5, 511.5}, {511.5, 511.5}};
    // The window spans x 120 to 399 and y 110 to 409, which lies inside all the quadrilaterals
    // above. A new case must contain it too, or background enters the comparison. +repage drops
    // the crop's offset from the canvas.
    const std::string inner = " -crop 280x300+120+110 +repage ";
    for (const Case& c : cases) {
        const std::string ours = dir.file("ours.png"), our_inner = dir.file("ours_inner.png");
        ASSERT_EQ(px.apply(kPhoto, ours,
                           [&](HIORRA i) {
                               return px.PX_FX_perspective(i, c.p[0], c.p[1], c.p[2], c.p[3], nullptr, nullptr);
                           }),
                  0);
        // Builds the control points as "source destination" pairs; the first case starts "0.5,0.5
        // 60.5,40.5". Both ends get the half pixel, since ImageMagick counts from the pixel's edge
        // and the export takes whole pixel indices.
        std::string points;
        for (int k = 0; k < 4; ++k) {
            char one[96];
            std::snprintf(one, sizeof(one), "%s%.1f,%.1f %.1f,%.1f", k ? " " : "", corners[k][0], corners[k][1],
                          static_cast<double>(c.p[k].x) + 0.5, static_cast<double>(c.p[k].y) + 0.5);
            points += one;
        }
        const std::string theirs = dir.file("theirs.png");
        ASSERT_TRUE(run(std::string(kConvert) + " '" + ours + "'" + inner + "'" + our_inner + "'"));
        // -filter point turns off ImageMagick's area resampling, so that the bilinear
        // interpolation named next decides the samples.
        ASSERT_TRUE(run(std::string(kConvert) + " '" + kPhoto + "' -filter point -interpolate Bilinear -distort " +
                        c.method + " '" + points + "'" + inner + "'" + theirs + "'"));
        const double psnr = peer_testing::metric("PSNR", our_inner, theirs);
        std::printf("perspective against -distort %s: PSNR %.1f dB\n", c.method, psnr);
        // For 8-bit samples 30 dB is a root mean square error of about 8 levels: 255 / 10^1.5.
        EXPECT_GE(psnr, 30.0) << c.method << " " << points;
    }
}

// A sphere and a pinch change the photograph around their centre only, and keep its centre pixel.
TEST_F(WarpPeers, DomesChangeOnlyTheirWindow) {
    for (const bool sphere : {true, false}) {
        const std::string ours = dir.file("dome.png");
        ASSERT_EQ(px.apply(kPhoto, ours,
                           [&](HIORRA i) {
                               return sphere ? px.PX_FX_sphere(i, {256, 256}, 100, 60, 1, nullptr, nullptr)
                                             : px.PX_FX_pinch(i, {256, 256}, 100, 2.0f, 1, nullptr, nullptr);
                           }),
                  0);
        // The circle's second point lies on its rim, 256 - 155 = 101 pixels from the centre, one
        // more than the 100 given to both effects. Blackening it in both pictures leaves just the
        // surroundings to compare.
        const std::string outside = " -fill black -draw 'circle 256,256 256,155' ";
        const std::string a = dir.file("a.png"), b = dir.file("b.png");
        ASSERT_TRUE(run(std::string(kConvert) + " '" + ours + "'" + outside + "'" + a + "'"));
        ASSERT_TRUE(run(std::string(kConvert) + " '" + kPhoto + "'" + outside + "'" + b + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(a, b), 0) << sphere;
        // Keeps an effect that does nothing from passing the check above. A disc of radius 100
        // holds about 31,400 pixels, so roughly a third must change.
        EXPECT_GT(pxcore_testing::differing_pixels(ours, kPhoto), 10000) << sphere;
        const std::string c = dir.file("c.png"), d = dir.file("d.png");
        ASSERT_TRUE(run(std::string(kConvert) + " '" + ours + "' -crop 1x1+256+256 +repage '" + c + "'"));
        ASSERT_TRUE(run(std::string(kConvert) + " '" + kPhoto + "' -crop 1x1+256+256 +repage '" + d + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(c, d), 0) << sphere;
    }
}

// Runs each type twice with the same arguments: a result that hung on leftover state or an
// unseeded random source would differ. The second check rules out a ripple that leaves the photo
// as it was.
TEST_F(WarpPeers, RipplesGiveTheSameFileTwice) {
    for (int32_t type = 0; type <= 5; ++type) {
        const std::string first = dir.file("r1.png"), second = dir.file("r2.png");
        for (const std::string& out : {first, second})
            ASSERT_EQ(px.apply(kPhoto, out, [&](HIORRA i) { return px.PX_FX_ripple(i, 8.0f, 32, 24, type, 1.0f, 0); }),
                      0);
        EXPECT_EQ(pxcore_testing::differing_pixels(first, second), 0) << type;
        EXPECT_GT(pxcore_testing::differing_pixels(first, kPhoto), 1000) << type;
    }
}

}  // namespace
