// Distortions, perspective, shear and ripples through their entries on pages built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ip_fx_warp.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/px_pixel.h"

namespace {

using ip_test::image_ref;

// A colour space with one depth per channel, so the size of depths is also the channel count.
struct format {
    int32_t colorspace;
    std::vector<int64_t> depths;
};
// Samples of one, two and four bytes, so that each sample width is put through the same effects.
const format kFormats[] = {{PX_CS_RGB, {8, 8, 8}}, {PX_CS_GY, {16}}, {PX_CS_GY, {32}}};

using effect = std::function<int32_t(HIORRA)>;
struct named {
    const char* name;
    effect run;
};

// The middle of the 40 x 30 pages used below.
constexpr PXIPPoint kCentre{20, 15};
// Serves both as flat ripple profiles and as shear amounts. It is at namespace scope, so the
// lambdas can use it without a capture.
const float kZeros[8] = {};

// Each distortion with its amount zero (or its depth, or a flat profile) and the interpolation on.
std::vector<named> zero_amounts() {
    // The other arguments are deliberately not neutral, so that the zero alone has to produce the
    // identity: the free-hand ripple, for instance, has amplitude 5, phases and an angle of 30,
    // but profiles of zeros.
    return {
        {"pinch", [](HIORRA i) { return iPX_FX_pinch(i, kCentre, 12, 0.0f, 1, nullptr, nullptr); }},
        {"radial wave",
         [](HIORRA i) { return iPX_FX_radial_wave(i, kCentre, 0.0f, 0.1f, 0.5f, 0.1f, 1, nullptr, nullptr); }},
        {"directional wave",
         [](HIORRA i) { return iPX_FX_directional_wave(i, 0.3f, 0.0f, 0.05f, 0.0f, 0.0f, 1, nullptr, nullptr); }},
        {"cylinder", [](HIORRA i) { return iPX_FX_cylinder(i, 15, 10, 0, 1, 1, nullptr, nullptr); }},
        {"sphere", [](HIORRA i) { return iPX_FX_sphere(i, kCentre, 12, 0, 1, nullptr, nullptr); }},
        {"parabola", [](HIORRA i) { return iPX_FX_parabola(i, kCentre, 0.0f, 14, 9, 1, nullptr, nullptr); }},
        {"free-hand ripple",
         [](HIORRA i) { return iPX_FX_ripple_freehand(i, 5.0f, kZeros, 8, kZeros, 8, 7, 2, 5, 1, 0.0f, 30.0f); }},
        {"shear", [](HIORRA i) { return iPX_FX_shear(i, kZeros, 8, 0, 1, 1, nullptr); }},
        {"perspective onto its own corners",
         [](HIORRA i) {
             // Corners are pixel positions, not sizes: 39 and 29 are the last column and row of a
             // 40 x 30 page. Passing 40 and 30 would stretch the picture.
             return iPX_FX_perspective(i, {0, 0}, {39, 0}, {0, 29}, {39, 29}, nullptr, nullptr);
         }},
    };
}

// Runs nine effects over three formats and compares whole images byte by byte, so even a rounding
// error of one in a single interpolated sample would fail.
TEST(Distortions, ZeroAmountsLeaveTheImageUnchanged) {
    for (const format& f : kFormats)
        for (const named& e : zero_amounts()) {
            // The effects change the page in place, so each one gets a new page with the same
            // contents.
            image_ref image(ip_test::page(40, 30, f.colorspace, f.depths, 5));
            const std::vector<uint8_t> before = ip_test::bytes(image.h);
            // Cleared first so that the code printed on failure belongs to this call and not to an
            // earlier one.
            KR_error_clear();
            ASSERT_EQ(e.run(image.h), 0) << e.name << " " << ip_test::last_record().code;
            EXPECT_EQ(ip_test::bytes(image.h), before) << e.name << " on " << f.depths.size() << "x" << f.depths[0];
        }
}

// The same calls with an amount: every one changes the picture, and the three domes keep their
// centre pixel.
TEST(Distortions, AmountsMoveThePixelsAndTheDomesKeepTheirCentre) {
    // The flag centred marks effects whose fixed point is the page's centre. The two waves
    // displace that point as well, so nothing is asserted about it for them.
    struct Case {
        const char* name;
        effect run;
        bool centred;
    };
    // Interpolation is on in some rows and off in others, and both signs of strength and depth
    // occur, so one table covers both sampling paths.
    const Case cases[] = {
        {"pinch", [](HIORRA i) { return iPX_FX_pinch(i, kCentre, 12, 2.0f, 1, nullptr, nullptr); }, true},
        {"pinch out", [](HIORRA i) { return iPX_FX_pinch(i, kCentre, 12, -2.0f, 0, nullptr, nullptr); }, true},
        {"sphere", [](HIORRA i) { return iPX_FX_sphere(i, kCentre, 12, 8, 1, nullptr, nullptr); }, true},
        {"hollow sphere", [](HIORRA i) { return iPX_FX_sphere(i, kCentre, 12, -8, 0, nullptr, nullptr); }, true},
        {"cylinder", [](HIORRA i) { return iPX_FX_cylinder(i, 15, 10, 7, 1, 1, nullptr, nullptr); }, true},
        {"radial wave",
         [](HIORRA i) { return iPX_FX_radial_wave(i, kCentre, 0.03f, 0.1f, 0.5f, 0.0f, 1, nullptr, nullptr); }, false},
        {"directional wave",
         [](HIORRA i) { return iPX_FX_directional_wave(i, 0.3f, 0.03f, 0.05f, 0.0f, 0.0f, 0, nullptr, nullptr); },
         false},
        {"parabola", [](HIORRA i) { return iPX_FX_parabola(i, kCentre, 4.0f, 14, 9, 1, nullptr, nullptr); }, true},
    };
    for (const Case& c : cases) {
        image_ref image(ip_test::page(40, 30, PX_CS_RGB, {8, 8, 8}, 7));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        KR_error_clear();
        ASSERT_EQ(c.run(image.h), 0) << c.name;
        const std::vector<uint8_t> after = ip_test::bytes(image.h);
        // Without this, an effect that did nothing would pass the centre check that follows.
        EXPECT_NE(after, before) << c.name;
        // The cylinder's axis is row 15: every pixel on it keeps its place.
        const std::size_t centre = (15 * 40 + 20) * 3;
        // Pixel (20, 15) starts at byte (15 * 40 + 20) * 3 = 1860, and its three samples are
        // compared together.
        if (c.centred) {
            EXPECT_EQ(std::memcmp(after.data() + centre, before.data() + centre, 3), 0) << c.name;
        }
        // A row takes 40 * 3 = 120 bytes, so row 15 begins at byte 1800. The name is wrapped in
        // std::string because comparing two char pointers would compare addresses.
        if (std::string(c.name) == "cylinder") {
            EXPECT_EQ(std::memcmp(after.data() + 15 * 120, before.data() + 15 * 120, 120), 0);
        }
    }
}

// A grey ramp along x pinched about its middle: with strength > 0 every mapped pixel reads a pixel
// farther from the centre (the picture is drawn in towards it), so samples left of the centre fall
// and those right of it rise; a negative strength reads nearer the centre.
TEST(Distortions, PinchDrawsThePictureTowardsTheCentre) {
    // Nine equal rows of 64 samples rising by 4, so a sample value tells which column it was read
    // from. The last one is 63 * 4 = 252, which still fits a byte.
    std::vector<uint8_t> ramp(64 * 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 64; ++x) ramp[static_cast<std::size_t>(y * 64 + x)] = static_cast<uint8_t>(x * 4);
    for (const float strength : {3.0f, -3.0f}) {
        image_ref image(ip_test::page_with(64, 9, PX_CS_GY, {8}, ramp));
        ASSERT_EQ(iPX_FX_pinch(image.h, {32, 4}, 30, strength, 0, nullptr, nullptr), 0);
        const std::vector<uint8_t> after = ip_test::bytes(image.h);
        // Folds both directions into one set of assertions. For a positive strength the sample at
        // x = 16 must be at most its old 64; for a negative one both sides change sign and the
        // same comparison demands at least 64.
        const int sign = strength > 0 ? 1 : -1;
        // The radius of 30 about column 32 reaches from 2 to 62, and the loops stay just inside
        // it, from 3 to 61. Only the middle row 4 is looked at, where the distance to the centre
        // is purely horizontal.
        for (int x = 3; x < 32; ++x) EXPECT_LE(sign * after[4 * 64 + x], sign * ramp[4 * 64 + x]) << x;
        for (int x = 33; x < 62; ++x) EXPECT_GE(sign * after[4 * 64 + x], sign * ramp[4 * 64 + x]) << x;
        // The comparisons above allow equality and would accept an unchanged image, so a column
        // about half a radius out has to differ.
        EXPECT_NE(after[4 * 64 + 16], ramp[4 * 64 + 16]);
        EXPECT_EQ(after[4 * 64 + 32], ramp[4 * 64 + 32]);
    }
}

// With a background pixel, a sphere whose window reaches the image's edge fills points mapped
// beyond it; inside a rectangle short of the edge it repeats the window's edge pixel instead.
TEST(Distortions, BackgroundFillsOnlyBeyondTheImage) {
    // The page is filled with 100 alone, so any sample equal to 7 afterwards must have come from
    // the background pixel.
    const auto count_of = [](const std::vector<uint8_t>& b, uint8_t v) { return std::count(b.begin(), b.end(), v); };
    std::vector<uint8_t> flat(30 * 30, 100);
    PXPixel background;
    // One channel of 8 bits, matching the grey pages; the RGB page at the end of the test does not
    // match it.
    background.Init(1, 8);
    background.ValueSet(0, 7);
    {
        image_ref image(ip_test::page_with(30, 30, PX_CS_GY, {8}, flat));
        // The centre lies two pixels from the left edge and the radius is 14, so the image's own
        // border cuts the sphere's window.
        ASSERT_EQ(iPX_FX_sphere(image.h, {2, 15}, 14, -13, 0, &background, nullptr), 0);
        EXPECT_GT(count_of(ip_test::bytes(image.h), 7), 0);
    }
    {
        image_ref image(ip_test::page_with(30, 30, PX_CS_GY, {8}, flat));
        // The radius of 14 about 15 spans 1 to 29 and is cut by this rectangle, yet real pixels
        // exist beyond the cut. The background must therefore not show up anywhere.
        const YT_RECT inside{5, 5, 25, 25};
        ASSERT_EQ(iPX_FX_sphere(image.h, {15, 15}, 14, -13, 0, &background, &inside), 0);
        EXPECT_EQ(count_of(ip_test::bytes(image.h), 7), 0);
    }
    // A pixel that does not match the image is refused by the entry.
    image_ref rgb(ip_test::page(8, 8, PX_CS_RGB, {8, 8, 8}, 1));
    KR_error_clear();
    EXPECT_EQ(iPX_FX_sphere(rgb.h, {4, 4}, 3, 2, 0, &background, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -3210);
    EXPECT_EQ(ip_test::last_record().line, 84);
}

// Under a rectangular region the distortion runs on a copy of the region's bounds with its centre
// (or axis) moved into the copy: the same pixels as with those bounds as the rectangle.
TEST(Distortions, RegionCopiesTakeTheCentreInTheirOwnCoordinates) {
    // Centres and axes are given in image coordinates. Both directions of the cylinder are present
    // because its axis is shifted by dy when horizontal and by dx when upright.
    const std::vector<named> cases = {
        {"pinch",
         [](HIORRA i) {
             return iPX_FX_pinch(i, {16, 12}, 6, 2.0f, 1, nullptr, nullptr);
         }},
        {"sphere",
         [](HIORRA i) {
             return iPX_FX_sphere(i, {14, 10}, 9, 5, 0, nullptr, nullptr);
         }},
        {"cylinder", [](HIORRA i) { return iPX_FX_cylinder(i, 12, 5, 3, 1, 1, nullptr, nullptr); }},
        {"upright cylinder", [](HIORRA i) { return iPX_FX_cylinder(i, 19, 5, 3, 0, 1, nullptr, nullptr); }},
    };
    for (const named& c : cases) {
        image_ref regional(ip_test::page(40, 30, PX_CS_GY, {8}, 6));
        // The shape is built about its own origin, 0 to 15 by 0 to 11, and then placed through the
        // record's x and y, so it covers columns 8 to 23 and rows 6 to 17 of the page.
        PXROIRecord record;
        const PXNRAPoint corners[2] = {{0, 0}, {15, 11}};
        ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &record), 0);
        record.x = 8;
        record.y = 6;
        ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(regional.h, &record, 1), 0);
        const std::vector<uint8_t> before = ip_test::bytes(regional.h);
        KR_error_clear();
        ASSERT_EQ(c.run(regional.h), 0) << c.name;
        ORr_NRA_flag_set(regional.h, 0);

        // Same size and same last argument as the regional page, so both runs start from equal
        // pixels.
        image_ref plain(ip_test::page(40, 30, PX_CS_GY, {8}, 6));
        // Right and bottom are inclusive: 8 + 15 = 23 and 6 + 11 = 17.
        const YT_RECT bounds{8, 6, 23, 17};
        // The effects in the list have a null rectangle built in, so their arguments are repeated
        // here and must be kept equal to the list's. The final return serves the upright cylinder:
        // a new case without a branch of its own would silently run as that one.
        const effect with_bounds = [&](HIORRA i) {
            // The same call with the region's bounds as its rectangle.
            if (std::string(c.name) == "pinch") return iPX_FX_pinch(i, {16, 12}, 6, 2.0f, 1, nullptr, &bounds);
            if (std::string(c.name) == "sphere") return iPX_FX_sphere(i, {14, 10}, 9, 5, 0, nullptr, &bounds);
            if (std::string(c.name) == "cylinder") return iPX_FX_cylinder(i, 12, 5, 3, 1, 1, nullptr, &bounds);
            return iPX_FX_cylinder(i, 19, 5, 3, 0, 1, nullptr, &bounds);
        };
        ASSERT_EQ(with_bounds(plain.h), 0) << c.name;
        // Two untouched images would also be equal, so the regional run must first be shown to
        // have had an effect.
        EXPECT_NE(ip_test::bytes(regional.h), before) << c.name;
        EXPECT_EQ(ip_test::bytes(regional.h), ip_test::bytes(plain.h)) << c.name;
    }
}

// An 8-bit indexed page whose palette has no grey entry. Entry 10, for example, is (10, 245, 10),
// and v can never equal 255 - v because 255 is odd. That makes palette_not_grey true, and the
// caller takes over the returned handle.
HIORRA colour_palette_page() {
    HIORRA image = ip_test::page(12, 10, PX_CS_INDEXED, {8}, 3);
    PXDIB* dib = page_dib(image);
    dib->PaletteAlloc(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        dib->PaletteGet()->Data()[i] = PXRGBQuad{v, static_cast<uint8_t>(255 - v), v, 0};
    }
    return image;
}

TEST(Distortions, RefusalsCarryTheirCodeAndLine) {
    // The page is a function and not a handle, so a case builds its image only when its turn comes
    // and no case sees another's changes.
    struct Case {
        const char* name;
        std::function<HIORRA()> page;
        effect run;
        int64_t code;
        int32_t line;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto rgb = [] { return ip_test::page(12, 10, PX_CS_RGB, {8, 8, 8}, 2); };
    // A 1-bit indexed page, which serves as the run-ends image in these cases.
    const auto bitonal = [] { return ip_test::page(12, 10, PX_CS_INDEXED, {1}, 2); };
    const Case cases[] = {
        {"interpolated pinch of colour indices", colour_palette_page,
         [](HIORRA i) {
             // The same call with interpolation off succeeds at the end of this test, so the
             // refusal hangs on that one argument.
             return iPX_FX_pinch(i, {5, 5}, 4, 1.0f, 1, nullptr, nullptr);
         },
         -3210, 1330},
        {"interpolated parabola of colour indices", colour_palette_page,
         [](HIORRA i) {
             return iPX_FX_parabola(i, {5, 5}, 1.0f, 4, 3, 1, nullptr, nullptr);
         },
         -3210, 1403},
        {"sphere of a run-ends image", bitonal,
         [](HIORRA i) {
             // Interpolation is off here, so the refusal is due to the kind of image and not to
             // its palette.
             return iPX_FX_sphere(i, {5, 5}, 4, 2, 0, nullptr, nullptr);
         },
         -3210, 1392},
        {"perspective of a run-ends image", bitonal,
         [](HIORRA i) {
             return iPX_FX_perspective(i, {0, 0}, {11, 0}, {0, 9}, {11, 9}, nullptr, nullptr);
         },
         -3210, 201},
        {"NaN strength", rgb,
         [=](HIORRA i) {
             // The lambdas that use nan or inf capture by copy, since they are stored in the table
             // and run later.
             return iPX_FX_pinch(i, {5, 5}, 4, nan, 1, nullptr, nullptr);
         },
         -401, 84},
        {"infinite amplitude", rgb,
         [=](HIORRA i) {
             return iPX_FX_radial_wave(i, {5, 5}, inf, 0.1f, 0, 0, 1, nullptr, nullptr);
         },
         -401, 84},
        {"NaN angle", rgb,
         [=](HIORRA i) { return iPX_FX_directional_wave(i, nan, 1, 0.1f, 0, 0, 1, nullptr, nullptr); }, -401, 84},
        {"NaN curvature", rgb,
         [=](HIORRA i) {
             return iPX_FX_parabola(i, {5, 5}, nan, 4, 3, 1, nullptr, nullptr);
         },
         -401, 84},
        {"centre far away", rgb,
         [](HIORRA i) {
             // A perfectly representable integer, but beyond the spread limit that the argument
             // check puts on coordinates and distances.
             return iPX_FX_sphere(i, {int64_t{1} << 60, 0}, 4, 2, 0, nullptr, nullptr);
         },
         -401, 84},
        {"radius far beyond", rgb,
         [](HIORRA i) {
             return iPX_FX_pinch(i, {5, 5}, int64_t{1} << 62, 1.0f, 0, nullptr, nullptr);
         },
         -401, 84},
        {"corner far away", rgb,
         [](HIORRA i) {
             // Just the second corner is out of range, which shows that the check goes past
             // points[0]. It is also the largest int64_t, so a check that computed with the value
             // before comparing could overflow.
             return iPX_FX_perspective(i, {0, 0}, {INT64_MAX, 0}, {0, 9}, {11, 9}, nullptr, nullptr);
         },
         -401, 84},
        {"NaN shear value", rgb,
         [=](HIORRA i) {
             const float values[2] = {0.1f, nan};
             return iPX_FX_shear(i, values, 2, 0, 0, 1, nullptr);
         },
         -401, 0},
        {"NaN ripple smoothing", rgb, [=](HIORRA i) { return iPX_FX_ripple(i, 1, 8, 8, 1, nan, 0); }, -401, 84},
        {"ripple texture of no size", rgb, [](HIORRA i) { return iPX_FX_ripple(i, 1, 0, 8, 2, 0, 0); }, -401, 0},
        {"sawtooth of no size", rgb, [](HIORRA i) { return iPX_FX_ripple(i, 1, 8, -3, 4, 0, 0); }, -401, 0},
        {"tiles of no size", rgb, [](HIORRA i) { return iPX_FX_ripple(i, 1, 8, 0, 0, 0, 0); }, -401, 0},
        {"tiles beyond a table", rgb,
         [](HIORRA i) { return iPX_FX_ripple(i, 1, int64_t{1} << 40, int64_t{1} << 40, 0, 0, 0); }, -1000, 0},
        {"free-hand profile missing", rgb,
         [](HIORRA i) { return iPX_FX_ripple_freehand(i, 1, nullptr, 4, kZeros, 4, 4, 0, 4, 0, 0, 0); }, -401, 84},
        {"texture missing", rgb, [](HIORRA i) { return iPX_FX_ripple_texture(i, nullptr, 1, 1, 0, 0, 0, 0); }, -1005,
         222},
    };
    // The entries report failure by returning 1, and the details are in the error record. Each
    // case also compares the bytes, so a refusal that comes after part of the picture was written
    // would fail.
    for (const Case& c : cases) {
        image_ref image(c.page());
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        KR_error_clear();
        EXPECT_EQ(c.run(image.h), 1) << c.name;
        const auto r = ip_test::last_record();
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.line, c.line) << c.name;
        EXPECT_EQ(ip_test::bytes(image.h), before) << c.name;
    }
    // Without interpolation a palette image is mapped index by index.
    image_ref indexed(colour_palette_page());
    // Moving whole indices invents no new ones, so the page that was refused with interpolation is
    // accepted without it.
    KR_error_clear();
    EXPECT_EQ(iPX_FX_pinch(indexed.h, {5, 5}, 4, 1.0f, 0, nullptr, nullptr), 0);
}

// Hostile amounts that are finite: the tables overflow or fold, the image stays defined (and no
// read leaves the window, which the sanitizer build watches).
TEST(Distortions, HostileAmountsGiveADefinedImage) {
    // The largest finite float passes the finiteness check, but multiplying it by almost anything
    // larger than one gives infinity. Later steps can then meet infinities and NaN although the
    // arguments had none.
    const float big = std::numeric_limits<float>::max();
    const std::vector<named> cases = {
        {"pinch",
         [=](HIORRA i) {
             return iPX_FX_pinch(i, {3, 3}, 40, big, 1, nullptr, nullptr);
         }},
        {"pinch out",
         [=](HIORRA i) {
             return iPX_FX_pinch(i, {3, 3}, 40, -big, 1, nullptr, nullptr);
         }},
        {"radial wave",
         [=](HIORRA i) {
             return iPX_FX_radial_wave(i, {3, 3}, big, big, big, -big, 1, nullptr, nullptr);
         }},
        {"directional wave",
         [=](HIORRA i) { return iPX_FX_directional_wave(i, big, big, big, 0, 0, 1, nullptr, nullptr); }},
        {"directional wave of tiny period",
         [=](HIORRA i) { return iPX_FX_directional_wave(i, 1.0f, 0.5f, 1e30f, 0, 0, 1, nullptr, nullptr); }},
        {"cylinder", [](HIORRA i) { return iPX_FX_cylinder(i, -5, 1 << 20, -(1 << 20), 0, 1, nullptr, nullptr); }},
        {"sphere of radius 1",
         [](HIORRA i) {
             // The smallest positive radius, with its centre in the corner, so most of the sphere
             // lies off the page.
             return iPX_FX_sphere(i, {0, 0}, 1, 1, 1, nullptr, nullptr);
         }},
        {"parabola",
         [=](HIORRA i) {
             return iPX_FX_parabola(i, {3, 3}, big, 1 << 20, 1, 1, nullptr, nullptr);
         }},
        {"parabola of one axis",
         [=](HIORRA i) {
             // One semi-axis is zero, which would be a division by zero if it were used as a
             // divisor unguarded.
             return iPX_FX_parabola(i, {3, 3}, -2, 0, 9, 1, nullptr, nullptr);
         }},
        {"folded perspective",
         [](HIORRA i) {
             // On the 12 x 10 page these are the usual corners in reverse order, which turns the
             // picture by half a turn.
             return iPX_FX_perspective(i, {11, 9}, {0, 9}, {11, 0}, {0, 0}, nullptr, nullptr);
         }},
        {"bow-tie perspective",
         [](HIORRA i) {
             // The second and fourth corners are exchanged, so the top edge, (0, 0) to (11, 9),
             // crosses the bottom edge, (0, 9) to (11, 0).
             return iPX_FX_perspective(i, {0, 0}, {11, 9}, {0, 9}, {11, 0}, nullptr, nullptr);
         }},
        {"perspective to one point",
         [](HIORRA i) {
             // All corners coincide: the quadrilateral has no area and its mapping has no inverse.
             return iPX_FX_perspective(i, {4, 4}, {4, 4}, {4, 4}, {4, 4}, nullptr, nullptr);
         }},
        {"free-hand ripple",
         [=](HIORRA i) {
             // Combines overflowing products with a negative phase, a period of zero and an angle
             // of many full turns. The array is local to the lambda, which is enough because the
             // entry has finished with it on return.
             const float profile[3] = {big, -big, 0};
             return iPX_FX_ripple_freehand(i, big, profile, 3, profile, 3, 1 << 20, -7, 0, 3, 0.5f, 1e6f);
         }},
        {"ripple", [=](HIORRA i) { return iPX_FX_ripple(i, big, 3, 5, 2, 0, 1); }},
        {"tile ripple", [=](HIORRA i) { return iPX_FX_ripple(i, big, 3, 5, 0, big, 1); }},
        {"tile ripple of one pixel", [](HIORRA i) { return iPX_FX_ripple(i, -40, 1, 1, 0, 0, 0); }},
        {"tile ripple of the image's size",
         [](HIORRA i) {
             // Sizes are read from the page, so the texture matches the image exactly for both
             // page sizes of the loop below.
             const PXDIB* d = page_dib(i);
             return iPX_FX_ripple(i, 30, d->WidthGet(), d->HeightGet(), 0, 0, 0);
         }},
        {"ripple of the image's size",
         [](HIORRA i) {
             const PXDIB* d = page_dib(i);
             return iPX_FX_ripple(i, 30, d->WidthGet(), d->HeightGet(), 3, 0, 0);
         }},
        {"sawtooth of the image's size",
         [](HIORRA i) {
             const PXDIB* d = page_dib(i);
             return iPX_FX_ripple(i, 30, d->WidthGet(), d->HeightGet(), 5, 0, 0);
         }},
        {"shear",
         [](HIORRA i) {
             // Huge shifts in both directions and one just short of a whole line, with
             // wrap-around, blending and columns. On the 1 x 1 page there are more values than
             // columns.
             const float values[3] = {1e30f, -1e30f, 0.999999f};
             return iPX_FX_shear(i, values, 3, 3, 1, 0, nullptr);
         }},
    };
    // Every case also runs on a single pixel, where any displacement leads outside the image.
    // Success and an unchanged width are all that is asserted, since no particular picture is
    // right for such amounts.
    for (const named& c : cases)
        for (const auto& size : {std::pair<int64_t, int64_t>{12, 10}, {1, 1}}) {
            image_ref image(ip_test::page(size.first, size.second, PX_CS_RGB, {8, 8, 8}, 4));
            KR_error_clear();
            EXPECT_EQ(c.run(image.h), 0) << c.name << " " << size.first << " " << ip_test::last_record().code;
            EXPECT_EQ(page_dib(image.h)->WidthGet(), size.first) << c.name;
        }
}

// --- Perspective ------------------------------------------------------------------------------

TEST(Perspective, MapsTheImageIntoTheQuadrilateral) {
    // Pixel (x, y) holds x + 16 y: a perspective onto a half-size square at (4, 4) takes every
    // second pixel; the rest keeps its own pixels, or takes the background when one is given.
    std::vector<uint8_t> v(16 * 16);
    // The value equals the pixel's position in the array, so each output sample names the exact
    // source pixel; 255 is the last one and just fits.
    for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    for (const bool with_background : {false, true}) {
        image_ref image(ip_test::page_with(16, 16, PX_CS_GY, {8}, v));
        PXPixel background;
        background.Init(1, 8);
        background.ValueSet(0, 255);
        // The target square covers 4 to 11 inclusive, eight pixels a side, so seven steps there
        // span fifteen steps of the source.
        ASSERT_EQ(iPX_FX_perspective(image.h, {4, 4}, {11, 4}, {4, 11}, {11, 11},
                                     with_background ? &background : nullptr, nullptr),
                  0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t got = out[static_cast<std::size_t>(y * 16 + x)];
                if (x >= 4 && x <= 11 && y >= 4 && y <= 11) {
                    // s = (y - 4) / 7 of 15 rows, rounded.
                    const int sy = static_cast<int>(15.0 * (y - 4) / 7 + 0.5),
                              sx = static_cast<int>(15.0 * (x - 4) / 7 + 0.5);
                    // For (5, 4), 15 * 1 / 7 = 2.14 rounds to source column 2 in row 0, so 2 is
                    // expected. For (11, 11) both come to 15, giving 15 * 16 + 15 = 255.
                    EXPECT_EQ(got, sy * 16 + sx) << x << "," << y;
                } else {
                    // Outside the square the perspective either leaves the pixel at its old value
                    // y * 16 + x or writes the background's 255.
                    EXPECT_EQ(got, with_background ? 255 : y * 16 + x) << x << "," << y;
                }
            }
    }
}

// --- Shear ------------------------------------------------------------------------------------

// One row of 8 pixels 10 .. 17 (and a second row left alone) sheared by one value.
std::vector<uint8_t> sheared(float value, int32_t mode, bool blend, const PXPixel* background = nullptr) {
    // Returns the first row for the caller to compare. The single value is passed as an array of
    // one, so just row 0 may move; the second row is checked here on every use.
    std::vector<uint8_t> v = {10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27};
    image_ref image(ip_test::page_with(8, 2, PX_CS_GY, {8}, v));
    KR_error_clear();
    EXPECT_EQ(iPX_FX_shear(image.h, &value, 1, mode, blend, 1, background), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), std::vector<uint8_t>(v.begin() + 8, v.end()));
    return {out.begin(), out.begin() + 8};
}

// The last check traces blending: shifted by one the row reads 10 10 11 12 and by two 10 10 10 11.
// The third pixel is the mean of 11 and 10, and the fraction of 10.5 is dropped, which gives 10.
TEST(Shear, ModesFillTheVacatedPixels) {
    PXPixel background;
    background.Init(1, 8);
    background.ValueSet(0, 99);
    struct Case {
        float value;
        int32_t mode;
        const PXPixel* background;
        std::vector<uint8_t> want;
    };
    // A value is a fraction of the row's eight pixels, so 0.25 moves it by two. In mode 0 the
    // whole part of 1.25 falls away, leaving the same two pixels, while mode 2 limits it to the
    // full eight and every pixel becomes the edge value 10. Negative values move to the left and
    // vacate the right end.
    const Case cases[] = {
        {1.25f, 0, nullptr, {10, 11, 10, 11, 12, 13, 14, 15}},  // a quarter line, the line's own
        {0.25f, 1, nullptr, {0, 0, 10, 11, 12, 13, 14, 15}},    // no background: 0
        {0.25f, 1, &background, {99, 99, 10, 11, 12, 13, 14, 15}},
        {0.25f, 2, nullptr, {10, 10, 10, 11, 12, 13, 14, 15}},   // the edge pixel
        {1.25f, 2, nullptr, {10, 10, 10, 10, 10, 10, 10, 10}},   // held to a whole line
        {0.5f, 3, nullptr, {14, 15, 16, 17, 10, 11, 12, 13}},    // halves swapped
        {-0.25f, 0, nullptr, {12, 13, 14, 15, 16, 17, 16, 17}},  // to the left
        {-0.25f, 3, nullptr, {12, 13, 14, 15, 16, 17, 10, 11}},
        {-0.25f, 7, nullptr, {12, 13, 14, 15, 16, 17, 17, 17}},  // other modes as 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheared(c.value, c.mode, false, c.background), c.want) << c.value << " mode " << c.mode;
    // Blending a shift of 1.5 pixels: the mean of the shifts by 1 and by 2.
    EXPECT_EQ(sheared(1.5f / 8, 2, true), (std::vector<uint8_t>{10, 10, 10, 11, 12, 13, 14, 15}));
}

TEST(Shear, ColumnsMoveUpAndOtherLinesStay) {
    std::vector<uint8_t> v(4 * 4);
    for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    image_ref image(ip_test::page_with(4, 4, PX_CS_GY, {8}, v));
    // A quarter of the four rows is one pixel, and the minus sign points upwards. With a count of
    // 1 and rows off, the value belongs to column 0 alone.
    const float values[1] = {-0.25f};
    ASSERT_EQ(iPX_FX_shear(image.h, values, 1, 3, 0, 0, nullptr), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    // Column 0 (0, 4, 8, 12) up by one with wrap-around; columns 1 .. 3 unchanged.
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[4], 8);
    EXPECT_EQ(out[8], 12);
    EXPECT_EQ(out[12], 0);
    // The untouched columns still hold their own index y * 4 + x.
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(out[static_cast<std::size_t>(y * 4 + x)], y * 4 + x);
}

// Run-ends images shift as one byte a pixel, rows and columns alike.
TEST(Shear, RunEndsLinesShiftLikeOthers) {
    image_ref image(ip_test::page(8, 6, PX_CS_INDEXED, {1}, 11));
    const std::vector<uint8_t> before = ip_test::bytes(image.h);
    // One value for each of the six rows, half of the eight pixels each.
    const float half[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(iPX_FX_shear(image.h, half, 6, 3, 1, 1, nullptr), 0);
    std::vector<uint8_t> want = before;
    // Rotating eight pixels by four gives the same result in either direction, so this step tests
    // the wrap-around and not the sign.
    for (int y = 0; y < 6; ++y) std::rotate(want.begin() + y * 8, want.begin() + y * 8 + 4, want.begin() + y * 8 + 8);
    EXPECT_EQ(ip_test::bytes(image.h), want);
    // Runs on the image as the first shear left it, so the expectation is taken from want. Half of
    // the six rows is three, and only the first column is moved and compared.
    const float down[1] = {0.5f};
    ASSERT_EQ(iPX_FX_shear(image.h, down, 1, 3, 0, 0, nullptr), 0);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(ip_test::bytes(image.h)[y * 8], want[((y + 3) % 6) * 8]) << y;
}

// --- Ripples ----------------------------------------------------------------------------------

std::vector<named> ripples() {
    std::vector<named> all;
    // The flag is set for odd types and clear for even ones, so both of its values are used
    // without doubling the list.
    for (int32_t type = 0; type <= 5; ++type)
        all.push_back({"ripple", [type](HIORRA i) { return iPX_FX_ripple(i, 6.0f, 9, 7, type, 0.0f, type & 1); }});
    all.push_back({"smoothed ripple", [](HIORRA i) { return iPX_FX_ripple(i, 6.0f, 8, 8, 5, 3.0f, 0); }});
    all.push_back({"smoothed texture ripple", [](HIORRA i) { return iPX_FX_ripple(i, 20.0f, 8, 8, 3, 2.0f, 1); }});
    // The effect swaps in its own bitonal raster first, so the contents of the page it is given do
    // not matter. At 33 x 27 it keeps the size of the pages that the test passes in.
    all.push_back({"ripple of a run-ends image", [](HIORRA i) {
                       PXDIB* bitonal = DIB_object_create(33, 27, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1));
                       bitonal->RasterAlloc();
                       std::vector<uint8_t> row(33);
                       for (int64_t y = 0; y < 27; ++y) {
                           // A checkerboard of blocks 3 wide and 4 high, written one byte a pixel,
                           // which gives every row several runs.
                           for (int64_t x = 0; x < 33; ++x) row[static_cast<std::size_t>(x)] = ((x / 3 + y / 4) & 1);
                           bitonal->RowSegmentSet(0, y, 33, row.data(), 33, PX_PIXEL_UNPACKED);
                       }
                       page_of(i)->DIBReplace(bitonal);
                       return iPX_FX_ripple(i, 6.0f, 9, 7, 5, 0.0f, 0);
                   }});
    return all;
}

TEST(Ripples, EachTypeGivesTheSameImageOnRepeatedRunsAndOnSeveralThreads) {
    // The list is built anew on each use, and e is a copy that outlives the threads started below,
    // which refer to it.
    for (std::size_t k = 0; k < ripples().size(); ++k) {
        const named e = ripples()[k];
        std::vector<uint8_t> first;
        {
            image_ref image(ip_test::page(33, 27, PX_CS_RGB, {8, 8, 8}, 9));
            const std::vector<uint8_t> before = ip_test::bytes(image.h);
            ASSERT_EQ(e.run(image.h), 0) << k;
            first = ip_test::bytes(image.h);
            EXPECT_NE(first, before) << "ripple " << k << " changed nothing";
        }
        // One slot per thread, allocated before any thread starts. A thread writes its own slot
        // only and the outer vector is not resized, so no lock is needed.
        std::vector<std::vector<uint8_t>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back([&] {
                image_ref image(ip_test::page(33, 27, PX_CS_RGB, {8, 8, 8}, 9));
                for (int repeat = 0; repeat < 3; ++repeat) {
                    image_ref again(ip_test::page(33, 27, PX_CS_RGB, {8, 8, 8}, 9));
                    // A failed call leaves the slot as it was, empty on the first round, and the
                    // comparison after the join then fails.
                    if (e.run(again.h) == 0) result = ip_test::bytes(again.h);
                    // Stops at the first difference; otherwise a later round that happened to be
                    // right would overwrite the evidence.
                    if (result != first) return;
                }
            });
        // The threads refer to locals of this loop body, and their results may be read only once
        // they have finished, so the join comes before both.
        for (auto& t : threads) t.join();
        for (const auto& result : results) EXPECT_EQ(result, first) << "ripple " << k;
    }
}

// The tile ripple's jitter is its own: whatever the clock says, the same arguments give the same
// image, and different sizes give a different one.
TEST(Ripples, TilesDoNotFollowTheClock) {
    // The seed object stays in scope until the lambda returns and so covers the ripple call. Equal
    // pages go in, which leaves clock and size as the only differences.
    const auto tiles = [](uint32_t clock, int64_t size) {
        ip_test::fixed_seed seed(clock);
        image_ref image(ip_test::page(33, 27, PX_CS_RGB, {8, 8, 8}, 9));
        EXPECT_EQ(iPX_FX_ripple(image.h, 6.0f, size, size, 0, 0.0f, 0), 0);
        return ip_test::bytes(image.h);
    };
    const std::vector<uint8_t> first = tiles(1, 16);
    for (const uint32_t clock : {2u, 1766000000u, 0xFFFFFFFFu}) EXPECT_EQ(tiles(clock, 16), first) << clock;
    // Guards against a texture that ignores its arguments, which would satisfy the loop above.
    EXPECT_NE(tiles(1, 21), first);
}

TEST(Ripples, EdgeCasesOfTheirArguments) {
    // Builds an equal page for each call, so two results can be compared with each other and
    // differ only through the arguments given to the effect.
    const auto run = [](const effect& e) {
        image_ref image(ip_test::page(24, 20, PX_CS_GY, {8}, 3));
        KR_error_clear();
        EXPECT_EQ(e(image.h), 0) << ip_test::last_record().code;
        return ip_test::bytes(image.h);
    };
    // An effect that does nothing gives the reference picture.
    const std::vector<uint8_t> unchanged = run([](HIORRA) { return 0; });
    // Type 6 (and any type outside 0 .. 5) returns the image as it was.
    EXPECT_EQ(run([](HIORRA i) { return iPX_FX_ripple(i, 5, 8, 8, 6, 0, 0); }), unchanged);
    // A negative type is no error either: the call succeeds and the picture stays.
    EXPECT_EQ(run([](HIORRA i) { return iPX_FX_ripple(i, 5, 8, 8, -1, 0, 0); }), unchanged);
    // Odd texture sizes take the next even size.
    EXPECT_EQ(run([](HIORRA i) { return iPX_FX_ripple(i, 9, 7, 5, 2, 0, 0); }),
              run([](HIORRA i) { return iPX_FX_ripple(i, 9, 8, 6, 2, 0, 0); }));
    // A phase of a whole period is phase 0.
    const float profile[5] = {0, 2, 4, -3, -1};
    // The phases 6 and 4 equal their periods and must act like 0. The check that follows uses
    // phase 3 of 6 and expects a different picture, so a phase that was simply ignored would be
    // noticed.
    EXPECT_EQ(run([&](HIORRA i) { return iPX_FX_ripple_freehand(i, 1.5f, profile, 5, profile, 5, 6, 6, 4, 4, 0, 0); }),
              run([&](HIORRA i) { return iPX_FX_ripple_freehand(i, 1.5f, profile, 5, profile, 5, 6, 0, 4, 0, 0, 0); }));
    EXPECT_NE(run([&](HIORRA i) { return iPX_FX_ripple_freehand(i, 1.5f, profile, 5, profile, 5, 6, 3, 4, 0, 0, 0); }),
              run([&](HIORRA i) { return iPX_FX_ripple_freehand(i, 1.5f, profile, 5, profile, 5, 6, 0, 4, 0, 0, 0); }));
    // A flat texture displaces nothing; a ramp texture does.
    image_ref flat(ip_test::page_with(6, 6, PX_CS_GY, {8}, std::vector<uint8_t>(36, 200)));
    // The strength of 50 has no effect here because every texture sample is 200: displacement
    // comes from differences in the texture, not from its level.
    EXPECT_EQ(run([&](HIORRA i) { return iPX_FX_ripple_texture(i, flat.h, 50, 1, 3, 2, 0, 0); }), unchanged);
    std::vector<uint8_t> ramp(36);
    // Rises along the rows and also from row to row, up to 35 * 7 = 245, which stays within a
    // byte.
    for (int i = 0; i < 36; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7);
    image_ref sloped(ip_test::page_with(6, 6, PX_CS_GY, {8}, ramp));
    EXPECT_NE(run([&](HIORRA i) { return iPX_FX_ripple_texture(i, sloped.h, 50, 1, 3, 2, 0, 0); }), unchanged);
    // Inverting turns the displacement round.
    EXPECT_NE(run([&](HIORRA i) { return iPX_FX_ripple_texture(i, sloped.h, 50, 1, 3, 2, 0, 1); }),
              run([&](HIORRA i) { return iPX_FX_ripple_texture(i, sloped.h, 50, 1, 3, 2, 0, 0); }));
    // A run-ends texture is refused.
    image_ref bitonal(ip_test::page(6, 6, PX_CS_INDEXED, {1}, 2));
    image_ref image(ip_test::page(24, 20, PX_CS_GY, {8}, 3));
    KR_error_clear();
    EXPECT_EQ(iPX_FX_ripple_texture(image.h, bitonal.h, 50, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -3210);
    EXPECT_EQ(ip_test::last_record().line, 201);
}

// Five points over three samples step by half a sample, so 2 and 6 are midpoints. Asking for one
// point still returns both ends, so a caller must not assume that the result has the requested
// length. With no samples at all the result is zeros.
TEST(Ripples, ProfileResamplingIsLinear) {
    const float s[3] = {0, 4, 8};
    EXPECT_EQ(ORb_FX_ripple_profile_resample(5, s, 3), (std::vector<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(ORb_FX_ripple_profile_resample(1, s, 3), (std::vector<double>{0, 8}));
    EXPECT_EQ(ORb_FX_ripple_profile_resample(3, s, 1), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(ORb_FX_ripple_profile_resample(3, s, 0), (std::vector<double>{0, 0, 0}));
}

// A sample of a 16-bit texture.
uint16_t at(PXDIB* t, int64_t x, int64_t y) {
    uint16_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(t->RowPtrGet(y)) + 2 * x, 2);
    return v;
}

// The texture functions return a DIB that the caller owns, hence the unique_ptr around each one.
TEST(Ripples, TexturesHoldTheirShapes) {
    std::unique_ptr<PXDIB> rings(ORb_FX_ripple_texture_rings(7, 30));
    // The requested width of 7 becomes 8, in line with the rule for odd texture sizes above.
    EXPECT_EQ(rings->WidthGet(), 8);
    EXPECT_EQ(at(rings.get(), 0, 0), 4 * 3276);  // n = 4 rings
    // The three samples agree with (4 - ring) * 3276, where ring is the distance to the nearest
    // edge held to the innermost ring: the corner has ring 0 and the two middle samples have ring
    // 3.
    EXPECT_EQ(at(rings.get(), 3, 3), 3276);
    EXPECT_EQ(at(rings.get(), 4, 15), 3276);
    std::unique_ptr<PXDIB> diamond(ORb_FX_ripple_texture_diamond(8, 8));
    EXPECT_EQ(at(diamond.get(), 0, 0), 0);
    // The middle is at 3 * 16384 = 49152 and the sampled corners are at 0, so the diamond rises
    // inwards while the rings fall.
    EXPECT_EQ(at(diamond.get(), 3, 3), 49152);
    EXPECT_EQ(at(diamond.get(), 4, 4), 49152);
    EXPECT_EQ(at(diamond.get(), 7, 0), 0);
    std::unique_ptr<PXDIB> pyramid(ORb_FX_ripple_texture_pyramid(8, 8));
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 8; ++x) {
            // Distance to the nearest edge, from 0 on the border to 3 in the middle of the 8 x 8
            // texture.
            const int64_t ring = std::min({x, y, 7 - x, 7 - y});
            // One whole step of tolerance: the test fixes the overall rise towards the middle, not
            // the exact height of each level. The mirror check below is exact.
            EXPECT_NEAR(at(pyramid.get(), x, y), ring * 16384, 16384) << x << "," << y;
            EXPECT_EQ(at(pyramid.get(), x, y), at(pyramid.get(), x, 7 - y));
        }
}

// The tile texture: grout lines (white) about 2 pixels wide at a pitch of 5 on black tiles, wavy
// but the same on every call, softened by a 7 x 7 box.
TEST(Ripples, TileTextureIsJitteredGroutAtAPitchOfFive) {
    // Flattens the texture row by row into signed 64-bit numbers, so that neighbours can be
    // subtracted without wrapping.
    const auto samples = [](PXDIB* t) {
        std::vector<int64_t> v;
        for (int64_t y = 0; y < t->HeightGet(); ++y)
            for (int64_t x = 0; x < t->WidthGet(); ++x) v.push_back(at(t, x, y));
        return v;
    };
    std::unique_ptr<PXDIB> tiles(ORb_FX_ripple_texture_tiles(41, 37));
    ASSERT_EQ(tiles->WidthGet(), 41);  // the tiles keep odd sizes
    ASSERT_EQ(tiles->HeightGet(), 37);
    const std::vector<int64_t> v = samples(tiles.get());
    std::unique_ptr<PXDIB> again(ORb_FX_ripple_texture_tiles(41, 37));
    EXPECT_EQ(samples(again.get()), v);
    // Lines 2 wide every 5 pixels in both directions cover 1 - (3/5)^2 = 64 % of the area, a little
    // more where the jitter makes them wander (1 pixel wide they would cover about a third); the
    // box keeps the mean.
    double mean = 0;
    for (const int64_t s : v) mean += static_cast<double>(s) / 65535;
    mean /= static_cast<double>(v.size());
    // The limits leave room on both sides of the 0.64 worked out above, but lie above the third
    // that lines one pixel wide would give.
    EXPECT_GT(mean, 0.45);
    EXPECT_LT(mean, 0.85);
    // Not flat, but softened: one column's step of a 7 x 7 box changes 7 of its 49 samples, so
    // neighbours differ by at most a seventh of white.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    EXPECT_GT(*hi - *lo, 10000);
    int64_t steepest = 0;
    // The samples are stored row after row, so an index divisible by 41 starts a new row, and its
    // predecessor is the far end of the row before. Such pairs are not neighbours and are skipped.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (i % 41 != 0) steepest = std::max(steepest, std::abs(v[i] - v[i - 1]));
    // A seventh of 65535 is 9362 in whole numbers; the extra one allows for rounding in the two
    // averages.
    EXPECT_LE(steepest, 65535 / 7 + 1);
    EXPECT_GT(steepest, 0);
}

}  // namespace
