// Geometry through the finished libpxcore.so against ImageMagick and libvips: a photo loaded with
// PX_load_file is resized, cropped, flipped and turned through the exports, saved as BMP and
// compared with the peer's result of the same operation on the same file. Crop, flip and turns
// are exact, also on a 1-bit page (held as run lists); resizes agree within a stated PSNR.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using peer_testing::metric;
using peer_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

// Gives a size such as "280x184". The path stands between single quotes in a shell command, so it
// must not contain one itself.
std::string geometry_of(const std::string& file) { return output_of("identify -format '%wx%h' '" + file + "'"); }

// The base class is constructed first, so lib is ready when these initialisers look up their
// exports. Each pointer takes its type from the declaration in pxcore.h, so a changed signature
// shows up as a compile error at the calls below.
struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_resize) resize = lib.get<decltype(PX_IP_resize)>("PX_IP_resize");
    decltype(&PX_IP_crop) crop = lib.get<decltype(PX_IP_crop)>("PX_IP_crop");
    decltype(&PX_IP_flip) flip = lib.get<decltype(PX_IP_flip)>("PX_IP_flip");
    decltype(&PX_IP_rotate_multiple_90_opt) turn =
        lib.get<decltype(PX_IP_rotate_multiple_90_opt)>("PX_IP_rotate_multiple_90_opt");
    decltype(&PX_IP_thumbnail_create) thumbnail = lib.get<decltype(PX_IP_thumbnail_create)>("PX_IP_thumbnail_create");
    decltype(&PX_IP_rotate_compute_size) rotated_size =
        lib.get<decltype(PX_IP_rotate_compute_size)>("PX_IP_rotate_compute_size");
    decltype(&PX_util_MMX_usage_set) simd = lib.get<decltype(PX_util_MMX_usage_set)>("PX_util_MMX_usage_set");
};

class GeometryPeers : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the tests can rely on
    // both pictures being there.
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("compare")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        photo = dir.file("photo.png");
        ASSERT_TRUE(run("convert rose: -resize 400% '" + photo + "'"));  // 280 x 184
        bits = dir.file("bits.png");
        // The built-in rose is 70 x 46, so this page is 210 x 138, large enough for the crop
        // rectangles below.
        ASSERT_TRUE(run("convert rose: -resize 300% -colorspace gray -threshold 45% -type bilevel '" + bits + "'"));
    }
    api px;
    pxcore_testing::temp_dir dir{"pxgeometry"};
    std::string photo, bits;
};

TEST_F(GeometryPeers, CropFlipAndTurnsAreExact) {
    struct {
        const char* name;
        // Takes the api as a parameter, which lets the lambdas in the table stay free of captures.
        std::function<int32_t(api&, HIORRA)> ours;
        const char* theirs;
    } cases[] = {
        {"crop",
         [](api& p, HIORRA i) {
             // Right and bottom are inclusive: columns 37 to 137 make 101 and rows 21 to 97 make
             // 77. +repage drops the canvas offset that -crop leaves on the peer's picture.
             const YT_RECT r{37, 21, 37 + 101 - 1, 21 + 77 - 1};
             return p.crop(i, &r);
         },
         "-crop 101x77+37+21 +repage"},
        {"crop over the edge",
         [](api& p, HIORRA i) {
             // The rectangle is clipped to the picture: the 280 x 184 photo keeps columns 0 to 279
             // and rows 100 to 183, so 280 x 84 remain, and the 1-bit page keeps 210 x 38.
             const YT_RECT r{-9, 100, 500, 500};
             return p.crop(i, &r);
         },
         "-crop 10000x10000+0+100 +repage"},
        {"flop", [](api& p, HIORRA i) { return p.flip(i, 0); }, "-flop"},
        {"flip", [](api& p, HIORRA i) { return p.flip(i, 1); }, "-flip"},
        {"rotate 90", [](api& p, HIORRA i) { return p.turn(i, 1, 0); }, "-rotate 90"},
        {"rotate 180", [](api& p, HIORRA i) { return p.turn(i, 2, 0); }, "-rotate 180"},
        {"rotate 270", [](api& p, HIORRA i) { return p.turn(i, 3, 0); }, "-rotate 270"},
    };
    for (const std::string& src : {photo, bits}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (src == bits ? " (1-bit)" : "");
            // Every case writes to the same two names. The ASSERTs on both writers end the test on
            // a failure, so a file left by an earlier case is not compared.
            const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
            ASSERT_EQ(px.apply(src, ours, [&](HIORRA i) { return c.ours(px, i); }), 0) << what;
            ASSERT_TRUE(run("convert '" + src + "' " + c.theirs + " '" + theirs + "'")) << what;
            EXPECT_EQ(geometry_of(ours), geometry_of(theirs)) << what;
            // AE counts the pixels that differ, so one wrong pixel fails the case.
            EXPECT_EQ(metric("AE", ours, theirs), 0) << what;
        }
    }
}

TEST_F(GeometryPeers, ResizeAgreesWithImageMagickAndLibvips) {
    // Methods against the peers' filters; the PSNR floors hold with a few dB to spare (the engines
    // differ from the peers' in sample phase and kernel shape, not in what they show), with the
    // library's vector code and without it.
    struct {
        uint32_t method;
        int64_t width, height;
        // %s stands for the photo and %d for the peer's output path; both are replaced as text,
        // not by printf. The vips rows give a factor instead of a size, so it has to match width
        // and height: 280 x 184 times 2.5 is 700 x 460, times 0.25 is 70 x 46.
        std::string peer;
        // In dB. For 8-bit samples 41 dB is a root mean square error of about 2.3 levels, 23 dB
        // one of about 18.
        double min_psnr;
    } cases[] = {
        {3, 700, 460, "convert '%s' -filter point -resize 700x460! '%d'", 34},
        {3, 70, 46, "convert '%s' -filter point -resize 70x46! '%d'", 23},
        {1, 70, 46, "convert '%s' -filter box -resize 70x46! '%d'", 34},
        {2, 700, 460, "convert '%s' -filter triangle -resize 700x460! '%d'", 41},
        {2, 70, 46, "convert '%s' -filter triangle -resize 70x46! '%d'", 28},
        {8, 700, 460, "convert '%s' -filter catrom -resize 700x460! '%d'", 41},
        {8, 70, 46, "convert '%s' -filter catrom -resize 70x46! '%d'", 28},
        {2, 700, 460, "vips resize '%s' '%d' 2.5 --kernel linear", 39},
        {2, 70, 46, "vips resize '%s' '%d' 0.25 --kernel linear", 28},
        {8, 700, 460, "vips resize '%s' '%d' 2.5 --kernel cubic", 39},
        {8, 70, 46, "vips resize '%s' '%d' 0.25 --kernel cubic", 28},
        {3, 700, 460, "vips resize '%s' '%d' 2.5 --kernel nearest", 32},
    };
    for (const auto& c : cases) {
        // Without vips just its own rows drop out; the ImageMagick rows still run.
        if (c.peer.rfind("vips", 0) == 0 && !tool_available("vips")) continue;
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        std::string command = c.peer;
        command.replace(command.find("%s"), 2, photo);
        command.replace(command.find("%d"), 2, theirs);
        ASSERT_TRUE(run(command)) << command;
        for (const int32_t usage : {1, 0}) {
            ASSERT_EQ(px.simd(usage), 0);
            const int32_t r =
                px.apply(photo, ours, [&](HIORRA i) { return px.resize(i, c.width, c.height, c.method); });
            // Switched back on before the result is checked, because a failing ASSERT returns from
            // the test at once.
            px.simd(1);
            ASSERT_EQ(r, 0) << command;
            EXPECT_EQ(geometry_of(ours), geometry_of(theirs)) << command;
            const double psnr = metric("PSNR", ours, theirs);
            EXPECT_GE(psnr, c.min_psnr) << command << ", vector code " << usage;
            std::printf("method %u, vector code %d, %s: PSNR %.1f dB\n", c.method, usage, command.c_str(), psnr);
        }
    }
}

TEST_F(GeometryPeers, ThumbnailAndRotatedSize) {
    HIORRA image = nullptr;
    ASSERT_EQ(px.load(photo.c_str(), &image), 0);
    HIORRA thumb = nullptr;
    // A fifth of the photo: 280 / 5 is 56 and 184 / 5 is 36.8, rounded to 37. The thumbnail comes
    // back as a handle of its own, and both handles are destroyed below.
    ASSERT_EQ(px.thumbnail(image, &thumb, 56, 37, 2), 0);
    const std::string ours = dir.file("thumb.bmp"), theirs = dir.file("thumb.png");
    ASSERT_EQ(px.save(thumb, ours.c_str(), 0), 0);
    ASSERT_TRUE(run("convert '" + photo + "' -filter triangle -resize 56x37! '" + theirs + "'"));
    EXPECT_GE(metric("PSNR", ours, theirs), 28);
    int64_t w = 0, h = 0;
    // A quarter turn swaps the sides, so 280 x 184 becomes 184 x 280.
    ASSERT_EQ(px.rotated_size(image, 90, 1, &w, &h), 0);
    EXPECT_EQ(w, 184);
    EXPECT_EQ(h, 280);
    px.destroy(thumb);
    px.destroy(image);
    // A null handle is refused with an error code.
    EXPECT_EQ(px.resize(nullptr, 5, 5, 0), -3380);
}

}  // namespace
