// Rotation by any angle and the resize of 1-bit pages through the finished libpxcore.so against
// ImageMagick and netpbm: a photo and a thresholded page loaded with PX_load_file are turned or
// resized through the exports, saved as BMP and compared with the peer's result of the same
// operation on the same file.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using peer_testing::metric;
using peer_testing::number_of;
using peer_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

// Standard error is part of the returned text, so a complaint from identify makes the exact string
// comparisons of the callers fail.
std::string format_of(const std::string& file, const std::string& format) {
    return output_of("identify -format '" + format + "' '" + file + "'");
}

// ImageMagick's geometry wants an explicit sign on offsets. to_string writes only the minus, so 25
// becomes "+25", 0 becomes "+0" and -30 stays "-30".
std::string signed_offset(int64_t v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_rotate_any_angle_ex) rotate =
        lib.get<decltype(PX_IP_rotate_any_angle_ex)>("PX_IP_rotate_any_angle_ex");
    decltype(&PX_IP_rotate_compute_size) rotated_size =
        lib.get<decltype(PX_IP_rotate_compute_size)>("PX_IP_rotate_compute_size");
    decltype(&PX_IP_resize) resize = lib.get<decltype(PX_IP_resize)>("PX_IP_resize");
    decltype(&PX_IP_resize_bkgrnd) resize_bkgrnd = lib.get<decltype(PX_IP_resize_bkgrnd)>("PX_IP_resize_bkgrnd");
    decltype(&PX_IP_resize_canvas) canvas = lib.get<decltype(PX_IP_resize_canvas)>("PX_IP_resize_canvas");
    decltype(&PX_IP_thumbnail_create) thumbnail = lib.get<decltype(PX_IP_thumbnail_create)>("PX_IP_thumbnail_create");
};

class RotateResizePeers : public ::testing::Test {
protected:
    // The tools are checked first, so a machine without ImageMagick skips even when the library
    // does not load. The sizes noted beside the commands matter: tests below write the centres of
    // these images as literals.
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("compare")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        photo = dir.file("photo.png");
        ASSERT_TRUE(run("convert rose: -resize 400% '" + photo + "'"));  // 280 x 184
        page = dir.file("page.png");
        // The threshold leaves pure black and white, so the 1-bit file holds the same pixels for
        // the library and for the peer, with no dithering in between.
        ASSERT_TRUE(run("convert rose: -resize 1000% -colorspace gray -threshold 45% -density 300 -type bilevel '" +
                        page + "'"));  // 700 x 460
    }
    api px;
    // googletest builds a new fixture for each test, so tests do not share files. Within a test
    // the loops overwrite the same names, so each round must finish its comparison before the next
    // begins.
    pxcore_testing::temp_dir dir{"pxrotate"};
    std::string photo, page;
};

TEST_F(RotateResizePeers, RotationAgreesWithImageMagick) {
    // The peer turns about the centres that ours maps onto each other, into a viewport of our
    // size; the comparison leaves out a border where the background blends in.
    struct {
        int32_t method;
        double degrees;
        uint32_t fit;
        // The peer's sampling that stands against the method: method 0 is measured against nearest
        // neighbour, methods 2 and 8 against bilinear.
        const char* interpolate;
        double min_psnr;
    } cases[] = {
        {2, 7, 1, "Bilinear", 40},  {2, -33, 0, "Bilinear", 40}, {2, 45, 1, "Bilinear", 40},  {0, 7, 0, "Nearest", 35},
        {0, 128, 1, "Nearest", 35}, {8, 7, 1, "Bilinear", 35},   {8, -61, 0, "Bilinear", 35},
    };
    // Background bytes come blue first.
    const uint8_t background[3] = {20, 60, 200};
    // A smooth photo and a detailed drawing, whose fine lines show any error of the weights.
    const std::string drawing = dir.file("drawing.png");
    ASSERT_TRUE(run("convert wizard: -resize 50% '" + drawing + "'"));  // 240 x 320
    // Each centre is half the image's size, 280 x 184 giving 140,92. A change of the resize
    // percentages above has to be carried over here.
    for (const auto& [source, centre] :
         {std::pair{photo, std::string("140,92")}, std::pair{drawing, std::string("120,160")}})
        for (const auto& c : cases) {
            const std::string what = std::string(source == photo ? "photo" : "drawing") + ", method " +
                                     std::to_string(c.method) + " at " + std::to_string(c.degrees) +
                                     (c.fit ? " with fit" : "");
            const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
            int64_t w = 0, h = 0;
            // The size is asked for inside the callback because it needs the loaded image. w and h
            // are captured by reference, since the peer's viewport is built from them afterwards.
            ASSERT_EQ(px.apply(source, ours,
                               [&](HIORRA i) {
                                   if (px.rotated_size(i, c.degrees, c.fit, &w, &h) != 0) return -1;
                                   return px.rotate(i, c.degrees, c.fit, background, c.method);
                               }),
                      0)
                << what;
            // The size announced beforehand and the size of the rotated image come from two
            // exports, which must agree.
            EXPECT_EQ(format_of(ours, "%wx%h"), std::to_string(w) + "x" + std::to_string(h)) << what;
            // The SRT arguments are the source centre, scale 1, the angle and the target centre.
            // Dividing by 2.0 keeps the half pixel of odd sizes: a height of 105 gives 52.5. The
            // point filter turns off ImageMagick's area resampling, so the named interpolation
            // alone decides the pixels. The colour is the background above in red, green, blue
            // order.
            const std::string peer = "convert '" + source +
                                     "' -background 'rgb(200,60,20)' -virtual-pixel background -filter point "
                                     "-interpolate " +
                                     c.interpolate + " -define distort:viewport=" + std::to_string(w) + "x" +
                                     std::to_string(h) + "+0+0 -distort SRT '" + centre + " 1 " +
                                     std::to_string(c.degrees) + " " + std::to_string(w / 2.0) + "," +
                                     std::to_string(h / 2.0) + "' '" + theirs + "'";
            ASSERT_TRUE(run(peer)) << peer;
            const std::string a = dir.file("a.png"), b = dir.file("b.png");
            // Keeping the middle 70% of each side drops about 15% at every edge. +repage discards
            // the crop's offset, so both files are compared as plain images.
            ASSERT_TRUE(run("convert '" + ours + "' -gravity center -crop 70%x70%+0+0 +repage '" + a + "'"));
            ASSERT_TRUE(run("convert '" + theirs + "' -gravity center -crop 70%x70%+0+0 +repage '" + b + "'"));
            // Equal images make compare print "inf", which arrives as 1e9 and passes any limit.
            const double psnr = metric("PSNR", a, b);
            EXPECT_GE(psnr, c.min_psnr) << what;
            std::printf("%s: PSNR %.1f dB\n", what.c_str(), psnr);
            // With fit at 45 degrees the corner lies well outside the turned image, so it shows
            // the bare background and reveals swapped colour bytes, which the cropped comparison
            // may miss.
            if (c.fit && c.degrees == 45) {
                EXPECT_EQ(format_of(ours, "%[pixel:p{0,0}]"), format_of(theirs, "%[pixel:p{0,0}]")) << what;
            }
        }
}

TEST_F(RotateResizePeers, TurnsWithFitAgreeWithImageMagicksRotate) {
    // ImageMagick's own rotation turns by shears into a canvas a few pixels larger than ours (108 x
    // 108 for 100 x 50 at 45 degrees, against 106 x 105), about the same centre: its centre crop
    // of our size lies on our grid when both sides differ by an even count, as at these angles.
    const uint8_t background[3] = {20, 60, 200};
    struct {
        int32_t method;
        double degrees;
        double min_psnr;
    } cases[] = {{2, 7, 35}, {2, -33, 35}, {8, 7, 35}, {8, -33, 35}, {0, 7, 35}};
    for (const auto& c : cases) {
        const std::string what = "method " + std::to_string(c.method) + " at " + std::to_string(c.degrees);
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        int64_t w = 0, h = 0;
        ASSERT_EQ(px.apply(photo, ours,
                           [&](HIORRA i) {
                               if (px.rotated_size(i, c.degrees, 1, &w, &h) != 0) return -1;
                               return px.rotate(i, c.degrees, 1, background, c.method);
                           }),
                  0)
            << what;
        ASSERT_TRUE(run("convert '" + photo + "' -background 'rgb(200,60,20)' -rotate " + std::to_string(c.degrees) +
                        " +repage '" + theirs + "'"));
        const std::string size = format_of(theirs, "%w %h");
        int64_t mw = 0, mh = 0;
        ASSERT_EQ(std::sscanf(size.c_str(), "%lld %lld", reinterpret_cast<long long*>(&mw),
                              reinterpret_cast<long long*>(&mh)),
                  2);
        // Centring splits the difference between both sides: 108 against 106 leaves one whole
        // pixel on each, while 108 against 105 would leave 1.5 and put the grids half a pixel
        // apart, lowering the PSNR for no error of the rotation.
        ASSERT_EQ((mw - w) % 2, 0) << what << ": " << size;
        ASSERT_EQ((mh - h) % 2, 0) << what << ": " << size;
        const std::string a = dir.file("a.png"), b = dir.file("b.png");
        // The crop is counted from our size for both files, because a percentage of the peer's
        // larger canvas would give another size. Integer division makes 106 x 105 into 74 x 73.
        const std::string inner = std::to_string(w * 7 / 10) + "x" + std::to_string(h * 7 / 10);
        ASSERT_TRUE(run("convert '" + ours + "' -gravity center -crop " + inner + "+0+0 +repage '" + a + "'"));
        ASSERT_TRUE(run("convert '" + theirs + "' -gravity center -crop " + inner + "+0+0 +repage '" + b + "'"));
        EXPECT_EQ(format_of(a, "%wx%h"), format_of(b, "%wx%h")) << what;
        const double psnr = metric("PSNR", a, b);
        EXPECT_GE(psnr, c.min_psnr) << what;
        std::printf("photo, method %d at %.0f with fit against -rotate: PSNR %.1f dB\n", c.method, c.degrees, psnr);
    }
}

TEST_F(RotateResizePeers, OneBitPagesTurnAsRunLists) {
    for (const double degrees : {3.0, -20.0, 75.0}) {
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        int64_t w = 0, h = 0;
        ASSERT_EQ(px.apply(page, ours,
                           [&](HIORRA i) {
                               if (px.rotated_size(i, degrees, 1, &w, &h) != 0) return -1;
                               // No background is passed here, and the result is held against a
                               // peer that fills with white.
                               return px.rotate(i, degrees, 1, nullptr, 0);
                           }),
                  0);
        EXPECT_EQ(format_of(ours, "%z"), "1");
        // 350,230 is the centre of the 700 x 460 page. Nearest sampling and the bilevel type keep
        // the peer free of grey pixels, so differing pixels can simply be counted.
        ASSERT_TRUE(run("convert '" + page +
                        "' -background white -virtual-pixel background -filter point -interpolate Nearest "
                        "-define distort:viewport=" +
                        std::to_string(w) + "x" + std::to_string(h) + "+0+0 -distort SRT '350,230 1 " +
                        std::to_string(degrees) + " " + std::to_string(w / 2.0) + "," + std::to_string(h / 2.0) +
                        "' -type bilevel '" + theirs + "'"));
        // Pixels whose source position lies within rounding of a pixel edge may go either way.
        const double differing = metric("AE", ours, theirs);
        // The limit is 0.2% of the result's pixels; an area the size of the page, 322000 pixels,
        // would allow fewer than 644. If compare prints no number the value is -1, which passes
        // this line, but number_of has already recorded a failure.
        EXPECT_LT(differing, 0.002 * static_cast<double>(w * h)) << degrees;
        std::printf("1-bit page at %.0f degrees: %.0f of %lld pixels differ\n", degrees, differing,
                    static_cast<long long>(w * h));
    }
}

TEST_F(RotateResizePeers, OneBitResizeAgreesWithImageMagickAndNetpbm) {
    // One byte is the whole background colour here, where the photo's rotation takes three.
    const uint8_t white[1] = {255}, black[1] = {0};
    struct {
        const char* what;
        // Taking the exports and the image as arguments lets calls with different parameters share
        // one table, each beside the peer's options for the same operation.
        std::function<int32_t(api&, HIORRA)> ours;
        // The exclamation mark makes ImageMagick take the size literally; without it the aspect
        // ratio would be kept and 2100x920, three times by two, could not be reached.
        std::string theirs;
    } cases[] = {
        {"none, twice", [](api& p, HIORRA i) { return p.resize(i, 1400, 920, 0); }, "-sample 1400x920!"},
        {"none, three times", [](api& p, HIORRA i) { return p.resize(i, 2100, 1380, 0); }, "-sample 2100x1380!"},
        {"nearest, twice", [](api& p, HIORRA i) { return p.resize(i, 1400, 920, 3); }, "-sample 1400x920!"},
        {"nearest, 3 x 2", [](api& p, HIORRA i) { return p.resize(i, 2100, 920, 3); }, "-sample 2100x920!"},
        {"padding, white", [&](api& p, HIORRA i) { return p.resize_bkgrnd(i, 750, 500, 4, white); },
         "-background white -extent 750x500+0+0"},
        {"padding, black, narrower", [&](api& p, HIORRA i) { return p.resize_bkgrnd(i, 650, 500, 4, black); },
         "-background black -extent 650x500+0+0"},
    };
    for (const auto& c : cases) {
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.apply(page, ours, [&](HIORRA i) { return c.ours(px, i); }), 0) << c.what;
        ASSERT_TRUE(run("convert '" + page + "' " + c.theirs + " -type bilevel '" + theirs + "'")) << c.what;
        EXPECT_EQ(format_of(ours, "%z %wx%h"), "1 " + format_of(theirs, "%wx%h")) << c.what;
        // No pixel may differ: the enlargements are whole multiples, so each source pixel becomes
        // a full block and no rounding is left to choose, and padding only copies or cuts.
        EXPECT_EQ(metric("AE", ours, theirs), 0) << c.what;
    }
    // Canvas placements, inside, overhanging and outside.
    for (const auto& [x, y, bg] : {std::tuple{30, 40, white}, std::tuple{-25, 17, black}, std::tuple{500, -300, black},
                                   std::tuple{-800, 0, white}}) {
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        // The init-captures are needed because C++17 does not let a lambda capture structured
        // bindings by plain name.
        ASSERT_EQ(
            px.apply(page, ours, [&, &x = x, &y = y, &bg = bg](HIORRA i) { return px.canvas(i, 760, 420, x, y, bg); }),
            0);
        // The signs are turned round because the canvas call says where the page is placed, while
        // -extent says where in the page the canvas starts: -25, 17 becomes "+25-17". The tuple
        // holds the arrays as pointers, so bg == white compares addresses, not colours.
        ASSERT_TRUE(run("convert '" + page + "' -background " + (bg == white ? "white" : "black") + " -extent 760x420" +
                        signed_offset(-x) + signed_offset(-y) + " -type bilevel '" + theirs + "'"));
        // At 500, -300 just a 260 x 160 piece of the page shows in the upper right; at -800 the
        // 700 pixel wide page ends left of the canvas and only background remains.
        EXPECT_EQ(metric("AE", ours, theirs), 0) << x << ", " << y;
    }
    // Grey levels of the covered share against netpbm's box reduction of linear samples.
    if (tool_available("pamscale")) {
        const std::string pbm = dir.file("page.pbm");
        ASSERT_TRUE(run("convert '" + page + "' '" + pbm + "'"));
        // These factors divide both 700 and 460 (350 x 230, 175 x 115, 140 x 92), so each result
        // pixel covers a whole n x n block in both programs. A factor of 3 would not.
        for (const int n : {2, 4, 5}) {
            const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.pgm");
            ASSERT_EQ(px.apply(page, ours, [&](HIORRA i) { return px.resize(i, 700 / n, 460 / n, 5); }), 0);
            ASSERT_TRUE(
                run("sh -c \"pamscale -linear -reduce " + std::to_string(n) + " '" + pbm + "' > '" + theirs + "'\""));
            const double most = number_of("convert '" + ours + "' '" + theirs +
                                          "' -compose difference -composite -format '%[fx:maxima.r*255]' info:");
            // One grey level of rounding is allowed, with a little room for floating point: three
            // white pixels of four average 191.25, which may be stored as 191 or 192.
            EXPECT_LE(most, 1.0001) << "reduce " << n;
        }
    }
    // A thumbnail of a 1-bit page.
    HIORRA image = nullptr, thumb = nullptr;
    ASSERT_EQ(px.load(page.c_str(), &image), 0);
    // These checks do not end the test, so the images are still destroyed below. The thumbnail is
    // a separate image with its own handle, released only if one was returned.
    EXPECT_EQ(px.thumbnail(image, &thumb, 140, 92, 5), 0);
    EXPECT_NE(thumb, nullptr);
    if (thumb) px.destroy(thumb);
    px.destroy(image);
}

}  // namespace
