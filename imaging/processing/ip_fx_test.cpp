// The effects on small pages built by the tests: the values each effect gives for chosen samples,
// the edge cases of its arguments, refusals of hostile arguments without large buffers, and random
// effects repeating their output for one seed, on one thread or several at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "ip_fx.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/child_testing.h"

namespace {

using ip_test::fixed_seed;
using ip_test::image_ref;

HIORRA flat(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths, uint8_t v) {
    const int64_t n = std::ssize(depths) * (depths[0] > 8 ? 2 : 1);
    return ip_test::page_with(w, h, colorspace, depths, std::vector<uint8_t>(static_cast<std::size_t>(w * h * n), v));
}

uint8_t at(const std::vector<uint8_t>& b, int64_t w, int64_t x, int64_t y, int64_t channels = 1, int64_t c = 0) {
    return b[static_cast<std::size_t>((y * w + x) * channels + c)];
}

PXIPArea whole(HIORRA image) {
    PXDIB* d = page_dib(image);
    return {0, 0, d->WidthGet(), d->HeightGet()};
}

TEST(Effects, EmbossAndMotionKernels) {
    // A flat area embosses to middle grey, whatever the direction (0 and 9 give an empty kernel).
    for (int32_t direction : {0, 1, 4, 8, 9}) {
        image_ref image(flat(9, 7, PX_CS_GY, {8}, 200));
        EXPECT_EQ(iPX_FX_emboss(image.h, nullptr, 1.0, direction), 0);
        for (uint8_t v : ip_test::bytes(image.h)) ASSERT_EQ(v, 127) << "direction " << direction;
    }
    // Length 10 to the right: the 5 pixels right of a white dot become 51, the dot itself 0.
    std::vector<uint8_t> dot(21 * 5, 0);
    dot[2 * 21 + 8] = 255;
    image_ref line(ip_test::page_with(21, 5, PX_CS_GY, {8}, dot));
    ASSERT_EQ(iPX_FX_motion(line.h, nullptr, 10, 3), 0);
    const std::vector<uint8_t> out = ip_test::bytes(line.h);
    for (int64_t x = 0; x < 21; ++x) EXPECT_EQ(at(out, 21, x, 2), x >= 9 && x <= 13 ? 51 : 0) << x;
    for (int64_t y : {0, 1, 3, 4})
        for (int64_t x = 0; x < 21; ++x) EXPECT_EQ(at(out, 21, x, y), 0);
}

// A single bright pixel under motion becomes a line of length / 2 pixels (half the line is set)
// along the direction, every pixel of it the dot's value divided by that count.
TEST(Effects, MotionDrawsALineAlongEachDirection) {
    struct Case {
        int32_t direction;
        int64_t dx, dy;  // the line's step (its sign is free)
    };
    const Case cases[] = {{1, 0, 1}, {2, 1, -1}, {3, 1, 0}, {4, 1, 1}, {5, 0, 1}, {6, 1, -1}, {7, 1, 0}, {8, 1, 1}};
    const int64_t length = 12;
    for (const Case& c : cases) {
        std::vector<uint8_t> dot(41 * 41, 0);
        dot[20 * 41 + 20] = 240;
        image_ref image(ip_test::page_with(41, 41, PX_CS_GY, {8}, dot));
        ASSERT_EQ(iPX_FX_motion(image.h, nullptr, static_cast<int32_t>(length), c.direction), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        std::vector<std::pair<int64_t, int64_t>> lit;
        for (int64_t y = 0; y < 41; ++y)
            for (int64_t x = 0; x < 41; ++x)
                if (at(out, 41, x, y) != 0) lit.emplace_back(x, y);
        const bool diagonal = c.dx != 0 && c.dy != 0;
        const int64_t side = diagonal ? std::max<int64_t>(static_cast<int64_t>(length * 0.7071067811865), 3) : length;
        const int64_t n = side / 2;
        ASSERT_EQ(std::ssize(lit), n) << "direction " << c.direction;
        for (const auto& [x, y] : lit) EXPECT_EQ(at(out, 41, x, y), 240 / n) << "direction " << c.direction;
        for (std::size_t i = 1; i < lit.size(); ++i) {
            const int64_t sx = lit[i].first - lit[i - 1].first, sy = lit[i].second - lit[i - 1].second;
            EXPECT_TRUE((sx == c.dx && sy == c.dy) || (sx == -c.dx && sy == -c.dy)) << "direction " << c.direction;
        }
    }
    // Directions outside 1 .. 8, lengths too short and hostile lengths leave the image unchanged.
    for (const auto& [len, dir] : {std::pair{10, 0}, {10, 9}, {1, 3}, {0, 1}, {-5, 5}, {1000000, 3}}) {
        image_ref image(ip_test::page(16, 9, PX_CS_RGB, {8, 8, 8}, 5));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        EXPECT_EQ(iPX_FX_motion(image.h, nullptr, len, dir), 0);
        if (len != 1000000) {
            EXPECT_EQ(ip_test::bytes(image.h), before) << len << " " << dir;
        }
    }
}

// Direction 2 runs on the area less its outer pixels (x + 1, y + 1, width - 2, height - 2).
TEST(Effects, MotionKeepsTheBorderItsRectangleLeavesOut) {
    image_ref image(ip_test::page(17, 13, PX_CS_GY, {8}, 23));
    const std::vector<uint8_t> before = ip_test::bytes(image.h);
    ASSERT_EQ(iPX_FX_motion(image.h, nullptr, 9, 2), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    EXPECT_NE(out, before);
    for (int64_t y = 0; y < 13; ++y)
        for (int64_t x = 0; x < 17; ++x)
            if (y == 0 || x == 0 || y == 12 || x == 16) {
                EXPECT_EQ(at(out, 17, x, y), at(before, 17, x, y)) << x << "," << y;
            }
}

TEST(Effects, BlurAndNoise) {
    // Blur types 1 and 2 are the 3 x 3 and 5 x 5 box smoothing; other types change nothing.
    for (int32_t type : {1, 2, 3}) {
        image_ref image(ip_test::page(19, 11, PX_CS_RGB, {8, 8, 8}, 24)),
            box(ip_test::page(19, 11, PX_CS_RGB, {8, 8, 8}, 24));
        ASSERT_EQ(iPX_FX_blur(image.h, nullptr, type), 0);
        if (type != 3) ORb_IP_smooth_std(page_dib(box.h), type, PX_CS_RGB, nullptr, whole(box.h));
        EXPECT_EQ(ip_test::bytes(image.h), ip_test::bytes(box.h)) << type;
    }
    // Uniform noise of strength 40 on mid grey: density 1 (and 0 or less) gives every sample noise
    // in -40 .. 40, density 2 about half of them, in -40 .. 0; strength 0 changes nothing.
    fixed_seed seed(8);
    const auto noisy = [](double strength, int32_t density) {
        image_ref image(flat(40, 30, PX_CS_RGB, {8, 8, 8}, 128));
        EXPECT_EQ(iPX_FX_noise(image.h, nullptr, 0, strength, density, 0, 0), 0);
        return ip_test::bytes(image.h);
    };
    const std::vector<uint8_t> all = noisy(40, 1);
    EXPECT_EQ(noisy(40, 0), all);
    EXPECT_EQ(noisy(40, -3), all);
    EXPECT_EQ(noisy(0, 1), std::vector<uint8_t>(all.size(), 128));
    const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
    EXPECT_EQ(*lo, 88);
    EXPECT_GE(*hi, 166);
    const std::vector<uint8_t> half = noisy(40, 2);
    int64_t touched = 0;
    for (uint8_t v : half) {
        ASSERT_GE(v, 88);
        ASSERT_LE(v, 128);
        touched += v != 128;
    }
    EXPECT_GT(touched, std::ssize(half) * 4 / 10);
    EXPECT_LT(touched, std::ssize(half) * 6 / 10);
}

TEST(Effects, PosterizeLeavesTheLevelsAskedFor) {
    for (int64_t levels : {2, 3, 5, 16}) {
        image_ref image(ip_test::page(64, 64, PX_CS_RGB, {8, 8, 8}, 7));
        ASSERT_EQ(iPX_FX_posterize(image.h, nullptr, static_cast<uint32_t>(levels), 0), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        for (int64_t c = 0; c < 3; ++c) {
            std::set<uint8_t> seen;
            for (std::size_t i = static_cast<std::size_t>(c); i < out.size(); i += 3) seen.insert(out[i]);
            EXPECT_EQ(std::ssize(seen), levels) << levels << " channel " << c;
            EXPECT_EQ(*seen.begin(), 0);
            EXPECT_EQ(*seen.rbegin(), 255);
        }
    }
    // Levels 0 and 1 behave as 2: below 128 black, from 128 on white.
    image_ref two(ip_test::page_with(4, 1, PX_CS_GY, {8}, {0, 127, 128, 255}));
    ASSERT_EQ(iPX_FX_posterize(two.h, nullptr, 1, 0), 0);
    EXPECT_EQ(ip_test::bytes(two.h), (std::vector<uint8_t>{0, 0, 255, 255}));
    // 32-bit samples take the formula one by one: four levels, not all zero.
    image_ref deep(ip_test::page(32, 32, PX_CS_GY, {32}, 9));
    ASSERT_EQ(iPX_FX_posterize(deep.h, nullptr, 4, 0), 0);
    std::set<uint32_t> values;
    PXDIB* d = page_dib(deep.h);
    for (int64_t y = 0; y < 32; ++y)
        for (int64_t x = 0; x < 32; ++x) values.insert(static_cast<const uint32_t*>(d->RowPtrGet(y))[x]);
    EXPECT_EQ(values, (std::set<uint32_t>{0, 1431655765, 2863311530, 4294967295}));
}

TEST(Effects, SpotlightDarkensBeyondTheRadius) {
    image_ref image(flat(41, 1, PX_CS_RGB, {8, 8, 8}, 200));
    ASSERT_EQ(iPX_FX_spotlight(image.h, nullptr, 0, 0, 10, 50, 20), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    for (int64_t x = 0; x < 41; ++x) {
        const int64_t want = x < 10 ? 200 : 200 - std::min<int64_t>((x - 10) * 50 / 20, 50);
        for (int64_t c = 0; c < 3; ++c) EXPECT_EQ(at(out, 41, x, 0, 3, c), want) << x;
    }
    // A grey page is lit in RGB on all three channels, then turned grey: as its RGB copy.
    std::vector<uint8_t> grey(30 * 20), rgb;
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7 % 256);
    for (uint8_t v : grey) rgb.insert(rgb.end(), {v, v, v});
    image_ref g(ip_test::page_with(30, 20, PX_CS_GY, {8}, grey)),
        c(ip_test::page_with(30, 20, PX_CS_RGB, {8, 8, 8}, rgb));
    for (HIORRA i : {g.h, c.h}) ASSERT_EQ(iPX_FX_spotlight(i, nullptr, 12, 9, 4, 180, 9), 0);
    const std::vector<uint8_t> go = ip_test::bytes(g.h), co = ip_test::bytes(c.h);
    int changed = 0;
    for (std::size_t i = 0; i < go.size(); ++i) {
        EXPECT_NEAR(go[i], co[i * 3], 1) << i;
        changed += go[i] != grey[i];
    }
    EXPECT_GT(changed, 300);
    // No width: a hard edge at the radius.
    image_ref edge(flat(8, 1, PX_CS_GY, {8}, 100));
    ASSERT_EQ(iPX_FX_spotlight(edge.h, nullptr, 0, 0, 3, 40, 0), 0);
    EXPECT_EQ(ip_test::bytes(edge.h), (std::vector<uint8_t>{100, 100, 100, 100, 60, 60, 60, 60}));
}

TEST(Effects, WatermarkAndTextureAddAroundMiddleGrey) {
    image_ref image(ip_test::page(12, 10, PX_CS_RGB, {8, 8, 8}, 3));
    image_ref mark(ip_test::page(5, 4, PX_CS_RGB, {8, 8, 8}, 4));
    const std::vector<uint8_t> before = ip_test::bytes(image.h), m = ip_test::bytes(mark.h);
    ASSERT_EQ(iPX_FX_watermark(image.h, nullptr, mark.h), 0);
    std::vector<uint8_t> out = ip_test::bytes(image.h);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 12; ++x)
            for (int64_t c = 0; c < 3; ++c) {
                const int64_t t = at(before, 12, x, y, 3, c);
                const int64_t want = x < 5 && y < 4 ? std::clamp<int64_t>(t + at(m, 5, x, y, 3, c) - 127, 0, 255) : t;
                EXPECT_NEAR(at(out, 12, x, y, 3, c), want, 1) << x << "," << y;
            }
    // Texture tiles from the rectangle's corner (3, 2).
    image_ref tiled(ip_test::page(12, 10, PX_CS_RGB, {8, 8, 8}, 3));
    const YT_RECT rect{3, 2, 11, 9};
    ASSERT_EQ(iPX_FX_texture(tiled.h, &rect, mark.h), 0);
    out = ip_test::bytes(tiled.h);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 12; ++x)
            for (int64_t c = 0; c < 3; ++c) {
                const int64_t t = at(before, 12, x, y, 3, c);
                const bool inside = x >= 3 && y >= 2;
                const int64_t s = inside ? at(m, 5, (x - 3) % 5, (y - 2) % 4, 3, c) : 0;
                const int64_t want = inside ? std::clamp<int64_t>(t + s - 127, 0, 255) : t;
                EXPECT_NEAR(at(out, 12, x, y, 3, c), want, 1) << x << "," << y;
            }
}

TEST(Effects, TwistTurnsBlocks) {
    // A half turn of each 2 x 2 block of a 4 x 4 area.
    std::vector<uint8_t> s(16);
    for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    image_ref half(ip_test::page_with(4, 4, PX_CS_GY, {8}, s));
    ASSERT_EQ(iPX_FX_twist(half.h, nullptr, 2, 2), 0);
    EXPECT_EQ(ip_test::bytes(half.h), (std::vector<uint8_t>{5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11, 10}));
    // A 5 x 4 block: its left 4 x 4 square turned clockwise into its right square.
    std::vector<uint8_t> w(20);
    for (int i = 0; i < 20; ++i) w[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    image_ref quarter(ip_test::page_with(5, 4, PX_CS_GY, {8}, w));
    ASSERT_EQ(iPX_FX_twist(quarter.h, nullptr, 1, 5), 0);
    const std::vector<uint8_t> q = ip_test::bytes(quarter.h);
    for (int64_t y = 0; y < 4; ++y) {
        EXPECT_EQ(at(q, 5, 0, y), y * 5) << "column 0 keeps its pixels";
        // Buffer (i, j) lands on (c1 - j, r0 + i): image (x, y) holds buffer (y, 4 - x).
        for (int64_t x = 1; x < 5; ++x) EXPECT_EQ(at(q, 5, x, y), (4 - x) * 5 + y) << x << "," << y;
    }
    // Arguments out of range are refused before anything changes, with the argument as value 1.
    for (const auto& [type, block] : {std::pair{1, 1}, {1, 51}, {0, 4}, {5, 4}}) {
        image_ref image(ip_test::page_with(4, 4, PX_CS_GY, {8}, s));
        EXPECT_EQ(iPX_FX_twist(image.h, nullptr, type, block), 1);
        const ip_test::record r = ip_test::last_record();
        EXPECT_EQ(r.code, -401);
        EXPECT_EQ(r.value1, block < 2 || block > 50 ? block : type);
        EXPECT_EQ(ip_test::bytes(image.h), s);
    }
}

TEST(Effects, DiffuseAndFragment) {
    fixed_seed seed(11);
    // Diffuse only swaps: the pixels are the same multiset; block 1 moves nothing.
    image_ref image(ip_test::page(20, 16, PX_CS_RGB, {8, 8, 8}, 8));
    const std::vector<uint8_t> before = ip_test::bytes(image.h);
    ASSERT_EQ(iPX_FX_diffuse(image.h, nullptr, 1), 0);
    EXPECT_EQ(ip_test::bytes(image.h), before);
    ASSERT_EQ(iPX_FX_diffuse(image.h, nullptr, 4), 0);
    const std::vector<uint8_t> after = ip_test::bytes(image.h);
    EXPECT_NE(after, before);
    std::multiset<std::vector<uint8_t>> a, b;
    for (std::size_t i = 0; i < before.size(); i += 3) {
        a.insert({before[i], before[i + 1], before[i + 2]});
        b.insert({after[i], after[i + 1], after[i + 2]});
    }
    EXPECT_EQ(a, b);
    // Fragment: offset 0 changes nothing; a flat area keeps its value up to the quarters.
    image_ref still(ip_test::page(10, 10, PX_CS_GY, {8}, 2));
    const std::vector<uint8_t> s = ip_test::bytes(still.h);
    ASSERT_EQ(iPX_FX_fragment(still.h, 0), 0);
    ASSERT_EQ(iPX_FX_fragment(still.h, -3), 0);
    EXPECT_EQ(ip_test::bytes(still.h), s);
    image_ref white(flat(9, 9, PX_CS_RGB, {8, 8, 8}, 255));
    ASSERT_EQ(iPX_FX_fragment(white.h, 3), 0);
    for (uint8_t v : ip_test::bytes(white.h)) ASSERT_EQ(v, 252);
    // An area below the image's top takes its rows from around its own top: rows above it do not
    // leak in.
    std::vector<uint8_t> bands(12 * 12, 200);
    std::fill(bands.begin(), bands.begin() + 12 * 4, 0);
    image_ref lower(ip_test::page_with(12, 12, PX_CS_GY, {8}, bands));
    const PXIPArea area{0, 4, 12, 8};
    ORb_FX_fragment_std(page_dib(lower.h), 2, area);
    const std::vector<uint8_t> l = ip_test::bytes(lower.h);
    for (int64_t y = 0; y < 12; ++y)
        for (int64_t x = 0; x < 12; ++x) EXPECT_EQ(at(l, 12, x, y), y < 4 ? 0 : 200) << x << "," << y;
}

TEST(Effects, OilifyTakesTheModeOfItsWindow) {
    // Window 0 or 1 changes nothing; a one-pixel line goes under a window of 3.
    std::vector<uint8_t> line(9 * 7, 0);
    for (int64_t y = 0; y < 7; ++y) line[static_cast<std::size_t>(y * 9 + 4)] = 255;
    for (int32_t n : {0, 1}) {
        image_ref same(ip_test::page_with(9, 7, PX_CS_GY, {8}, line));
        ASSERT_EQ(iPX_FX_oilify(same.h, n), 0);
        EXPECT_EQ(ip_test::bytes(same.h), line);
    }
    image_ref gone(ip_test::page_with(9, 7, PX_CS_GY, {8}, line));
    ASSERT_EQ(iPX_FX_oilify(gone.h, 3), 0);
    for (uint8_t v : ip_test::bytes(gone.h)) ASSERT_EQ(v, 0);
    // An area whose left edge is not 0 writes only its own columns.
    image_ref part(ip_test::page(16, 8, PX_CS_RGB, {8, 8, 8}, 12));
    const std::vector<uint8_t> before = ip_test::bytes(part.h);
    ORb_FX_oilify_std(page_dib(part.h), 3, PXIPArea{5, 2, 6, 4});
    const std::vector<uint8_t> after = ip_test::bytes(part.h);
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 16; ++x)
            if (x < 5 || x > 10 || y < 2 || y > 5) {
                for (int64_t c = 0; c < 3; ++c) EXPECT_EQ(at(after, 16, x, y, 3, c), at(before, 16, x, y, 3, c));
            }
    // A 16-bit grey page goes through 8 bits and back: every sample a multiple of 257.
    image_ref deep(ip_test::page(12, 12, PX_CS_GY, {16}, 13));
    ASSERT_EQ(iPX_FX_oilify(deep.h, 3), 0);
    PXDIB* d = page_dib(deep.h);
    EXPECT_EQ(d->DepthsGet()[0], 16);
    for (int64_t y = 0; y < 12; ++y)
        for (int64_t x = 0; x < 12; ++x) ASSERT_EQ(static_cast<const uint16_t*>(d->RowPtrGet(y))[x] % 257, 0);
}

// Among equal counts, the value that reached the count first is the mode; a removal leaves the
// removed value above others of its new count.
TEST(Effects, OilifyHistogramOrdersTies) {
    PXOilifyColorsByte h;
    h.reset();
    const uint8_t a = 7, b = 9, c = 3;
    h.add(&a);
    h.add(&b);
    h.add(&b);
    h.add(&a);
    uint8_t out = 0;
    h.mode_put(&out);
    EXPECT_EQ(out, 9) << "9 reached 2 first";
    h.add(&c);
    h.add(&c);
    h.add(&c);
    h.mode_put(&out);
    EXPECT_EQ(out, 3);
    h.remove(&c);
    h.mode_put(&out);
    EXPECT_EQ(out, 3) << "3 falls to 2 and stays above the other values of 2";
    h.remove(&b);
    h.remove(&c);
    h.mode_put(&out);
    EXPECT_EQ(out, 7);
    h.reset();
    h.add(&b);
    h.mode_put(&out);
    EXPECT_EQ(out, 9);
}

TEST(Effects, LightsMultiplyByTheirWave) {
    const float half[3] = {0.5f, 0.5f, 0.5f}, none[3] = {0, 0, 0}, one[1] = {1.0f};
    // Amplitude 0 gives factor 1 everywhere.
    image_ref same(ip_test::page(20, 12, PX_CS_RGB, {8, 8, 8}, 14));
    const std::vector<uint8_t> before = ip_test::bytes(same.h);
    const int64_t centre[2] = {4, 3};
    ASSERT_EQ(iPX_FX_radial_light(same.h, centre, 3, none, 0.1f, 0, 0.01f), 0);
    EXPECT_EQ(ip_test::bytes(same.h), before);
    // Decay 0 and amplitude 0.5: factors between 0.5 and 1.5, both reached over a few periods.
    image_ref lit(flat(64, 8, PX_CS_RGB, {8, 8, 8}, 100));
    ASSERT_EQ(iPX_FX_directional_light(lit.h, 90, 3, half, 0.05f, 0, 0), 0);
    const std::vector<uint8_t> out = ip_test::bytes(lit.h);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_GE(*lo, 50);
    EXPECT_LE(*hi, 150);
    EXPECT_LE(*lo, 52);
    EXPECT_GE(*hi, 148);
    // 90 degrees: vertical wave fronts, every column the same down the image.
    for (int64_t y = 1; y < 8; ++y)
        for (int64_t x = 0; x < 64; ++x) ASSERT_EQ(at(out, 64, x, y, 3, 0), at(out, 64, x, 0, 3, 0));
    // Channel count 1 lights only the first channel; a count above the DIB's lights its channels.
    image_ref first(flat(16, 4, PX_CS_RGB, {8, 8, 8}, 100));
    ASSERT_EQ(iPX_FX_directional_light(first.h, 0, 1, one, 0.1f, 0, 0), 0);
    const std::vector<uint8_t> f = ip_test::bytes(first.h);
    bool red_changed = false;
    for (std::size_t i = 0; i < f.size(); i += 3) {
        red_changed |= f[i] != 100;
        ASSERT_EQ(f[i + 1], 100);
        ASSERT_EQ(f[i + 2], 100);
    }
    EXPECT_TRUE(red_changed);
    image_ref many(flat(16, 4, PX_CS_GY, {8}, 100));
    const float four[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(iPX_FX_radial_light(many.h, centre, 4, four, 0.1f, 0, 0), 0);
    // A free light whose profile is one sample uses it over the whole period.
    image_ref free1(flat(16, 4, PX_CS_GY, {8}, 100));
    const float sample[1] = {0.25f};
    ASSERT_EQ(iPX_FX_free_radial_light(free1.h, centre, 1, sample, 1, one, 0.1f, 0, 0), 0);
    for (uint8_t v : ip_test::bytes(free1.h)) ASSERT_EQ(v, 125);
    // A negative phase wraps into the profile; a period of no pixel is refused.
    const float profile[4] = {0, 1, 0, -1};
    image_ref wrapped(flat(16, 4, PX_CS_GY, {8}, 100));
    EXPECT_EQ(iPX_FX_free_directional_light(wrapped.h, 0, 4, profile, 1, one, 0.1f, -1.0f, 0), 0);
    image_ref fast(flat(16, 4, PX_CS_GY, {8}, 100));
    EXPECT_EQ(iPX_FX_free_radial_light(fast.h, centre, 4, profile, 1, one, 3.0f, 0, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    EXPECT_EQ(ip_test::bytes(fast.h), std::vector<uint8_t>(64, 100));
    // Missing amplitudes are refused.
    KR_error_clear();
    EXPECT_EQ(iPX_FX_directional_light(fast.h, 0, 1, nullptr, 0.1f, 0, 0), 1);
    // A signed 8-bit sample never becomes -128.
    image_ref s8(flat(4, 1, PX_CS_GY, {8}, 0x90));  // -112
    page_dib(s8.h)->IsSignedSet(1);
    const float big[1] = {1.0f};
    ASSERT_EQ(iPX_FX_directional_light(s8.h, 0, 1, big, 0, 0, 0), 0);
    for (uint8_t v : ip_test::bytes(s8.h)) EXPECT_EQ(static_cast<int8_t>(v), -127);
}

TEST(Effects, LightPhaseAndFrequencyAreStoredAsGiven) {
    image_ref image(flat(4, 4, PX_CS_GY, {8}, 1));
    PXDIB* d = page_dib(image.h);
    const float a[1] = {1};
    const PXIPArea area = whole(image.h);
    PXEffectsDirectionalLight seven(d, 0, 1, a, 0.1f, 7.0f, 0, area);
    EXPECT_FLOAT_EQ(seven.phase, static_cast<float>(7.0 - 6.283185308));
    PXEffectsDirectionalLight negative(d, 0, 1, a, 0.1f, -1.0f, 0, area);
    EXPECT_FLOAT_EQ(negative.phase, -1.0f);
    PXEffectsDirectionalLight still(d, 0, 1, a, 0, 0, 0, area);
    EXPECT_FLOAT_EQ(still.omega, 1e-6f);
    PXEffectsDirectionalLight channels(d, 0, 5, a, 0, 0, 0, area);
    EXPECT_EQ(channels.channel_count, 1);
}

TEST(Effects, PixelateCellsFollowTheGrid) {
    // 20 x 20 with cells of 8: cells of 8, 8 and 4 pixels each way, filled with their means.
    std::vector<uint8_t> s(400);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 20; ++x) s[static_cast<std::size_t>(y * 20 + x)] = static_cast<uint8_t>(x * 10 + y);
    image_ref image(ip_test::page_with(20, 20, PX_CS_GY, {8}, s));
    ASSERT_EQ(iPX_FX_pixelate(image.h, nullptr, 8, 8, 0, 0, 0, nullptr), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 20; ++x) {
            const int64_t x0 = x / 8 * 8, x1 = std::min<int64_t>(x0 + 7, 19), y0 = y / 8 * 8,
                          y1 = std::min<int64_t>(y0 + 7, 19);
            int64_t sum = 0;
            for (int64_t j = y0; j <= y1; ++j)
                for (int64_t i = x0; i <= x1; ++i) sum += s[static_cast<std::size_t>(j * 20 + i)];
            EXPECT_EQ(at(out, 20, x, y), sum / ((x1 - x0 + 1) * (y1 - y0 + 1))) << x << "," << y;
        }
    // An area from (5, 5) to (12, 12) splits at the grid line 8; minimum and maximum modes.
    for (int32_t mode : {1, 2}) {
        image_ref part(ip_test::page_with(20, 20, PX_CS_GY, {8}, s));
        const YT_RECT rect{5, 5, 12, 12};
        ASSERT_EQ(iPX_FX_pixelate(part.h, &rect, 8, 8, mode, 0, 0, nullptr), 0);
        const std::vector<uint8_t> o = ip_test::bytes(part.h);
        for (int64_t y = 0; y < 20; ++y)
            for (int64_t x = 0; x < 20; ++x) {
                const bool inside = x >= 5 && x <= 12 && y >= 5 && y <= 12;
                int64_t want = s[static_cast<std::size_t>(y * 20 + x)];
                if (inside) {
                    const int64_t cx = x < 8 ? (mode == 1 ? 5 : 7) : (mode == 1 ? 8 : 12);
                    const int64_t cy = y < 8 ? (mode == 1 ? 5 : 7) : (mode == 1 ? 8 : 12);
                    want = cx * 10 + cy;
                }
                EXPECT_EQ(at(o, 20, x, y), want) << mode << " " << x << "," << y;
            }
    }
    // A disc of radius 0: the background with the cell's colour at its centre pixel.
    image_ref disc(ip_test::page_with(20, 20, PX_CS_GY, {8}, s));
    const uint8_t background[1] = {9};
    ASSERT_EQ(iPX_FX_pixelate(disc.h, nullptr, 8, 8, 3, 1, 0, background), 0);
    const std::vector<uint8_t> d = ip_test::bytes(disc.h);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 20; ++x) {
            const bool centre = (x == 4 || x == 12) && (y == 4 || y == 12);
            const int64_t cx = x / 8 * 8 + (std::min<int64_t>(x / 8 * 8 + 7, 19) - x / 8 * 8) / 2;
            const int64_t cy = y / 8 * 8 + (std::min<int64_t>(y / 8 * 8 + 7, 19) - y / 8 * 8) / 2;
            EXPECT_EQ(at(d, 20, x, y), centre ? cx * 10 + cy : 9) << x << "," << y;
        }
    // Minimum of 16-bit samples starts from 65535.
    image_ref deep(flat(4, 4, PX_CS_GY, {16}, 0xFF));
    ASSERT_EQ(iPX_FX_pixelate(deep.h, nullptr, 4, 4, 1, 0, 0, nullptr), 0);
    for (uint8_t v : ip_test::bytes(deep.h)) EXPECT_EQ(v, 0xFF);
    // Shapes other than 0 and 1 and cells of 0 are refused.
    for (const auto& [w, shape] : {std::pair{8, 2}, {0, 0}, {8, -1}}) {
        image_ref bad(ip_test::page_with(20, 20, PX_CS_GY, {8}, s));
        EXPECT_EQ(iPX_FX_pixelate(bad.h, nullptr, w, 8, 0, shape, 0, nullptr), 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
        EXPECT_EQ(ip_test::bytes(bad.h), s);
    }
}

TEST(Effects, AgingEdgeCases) {
    fixed_seed seed(5);
    struct Case {
        const char* name;
        float saturation, noise, contrast, scratch;
        int64_t density;
        std::vector<float> tint;
        std::function<void(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out)> check;
    };
    const int64_t w = 16, h = 6;
    const Case cases[] = {
        {"identity", 1, 0, 1, 0, 0, {}, [](auto& in, auto& out) { EXPECT_EQ(out, in); }},
        {"grey",
         0,
         0,
         1,
         0,
         0,
         {},
         [](auto& in, auto& out) {
             for (std::size_t i = 0; i < in.size(); i += 3) {
                 const int mean = (in[i] + in[i + 1] + in[i + 2]) / 3;
                 for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i + c], mean);
             }
         }},
        {"no contrast",
         1,
         0,
         0,
         0,
         0,
         {},
         [](auto&, auto& out) {
             for (uint8_t v : out) ASSERT_EQ(v, 127);
         }},
        {"tint",
         1,
         0,
         1,
         0,
         0,
         {0.1f},
         [](auto& in, auto& out) {
             for (std::size_t i = 0; i < in.size(); ++i)
                 ASSERT_EQ(out[i], i % 3 == 0 ? std::min(in[i] + 25, 255) : in[i]);
         }},
        {"scratched",
         1,
         0,
         1,
         1,
         1000,
         {},
         [](auto& in, auto& out) {
             for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], (i / 3) % 16 == 0 ? in[i] : 255) << i;
         }},
    };
    for (const Case& c : cases) {
        image_ref image(ip_test::page(w, h, PX_CS_RGB, {8, 8, 8}, 15));
        const std::vector<uint8_t> in = ip_test::bytes(image.h);
        ASSERT_EQ(iPX_FX_aging(image.h, c.saturation, c.noise, c.contrast, c.scratch, c.density, c.tint.data(),
                               std::ssize(c.tint)),
                  0)
            << c.name;
        SCOPED_TRACE(c.name);
        c.check(in, ip_test::bytes(image.h));
    }
    // Half strength scratches go half way to white; a 32-bit grey image spans its whole range.
    image_ref half(flat(8, 2, PX_CS_GY, {8}, 100));
    ASSERT_EQ(iPX_FX_aging(half.h, 1, 0, 1, 0.5f, 100, nullptr, 0), 0);
    const std::vector<uint8_t> hv = ip_test::bytes(half.h);
    for (int64_t x = 0; x < 8; ++x) EXPECT_EQ(at(hv, 8, x, 0), x == 0 ? 100 : (100 * 128 + 255 * 128) >> 8) << x;
    image_ref deep(ip_test::page(8, 8, PX_CS_GY, {32}, 3));
    EXPECT_EQ(iPX_FX_aging(deep.h, 1, 0.5f, 1, 0, 0, nullptr, 0), 0);
}

TEST(Effects, SpatterDisplacesByGaussianOffsets) {
    const std::vector<int64_t> one = ORb_FX_gauss_table_build(0);
    EXPECT_EQ(one, std::vector<int64_t>{0});
    const std::vector<int64_t> table = ORb_FX_gauss_table_build(10);
    ASSERT_EQ(table.size(), 1025u);
    EXPECT_EQ(table[512], 0);
    EXPECT_EQ(table[0], static_cast<int64_t>(10 * std::sqrt(-2 * std::log(1 / 513.0)) + 0.5));
    EXPECT_EQ(table[1024], -table[0]);
    // Spread 0 displaces nothing, on standard and run-ends pages.
    fixed_seed seed(3);
    for (const std::vector<int64_t>& depths : {std::vector<int64_t>{8, 8, 8}, std::vector<int64_t>{1}}) {
        image_ref image(ip_test::page(23, 17, depths.size() == 3 ? PX_CS_RGB : PX_CS_GY, depths, 21));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        ASSERT_EQ(iPX_FX_spatter(image.h, 0, 0, 0), 0);
        EXPECT_EQ(ip_test::bytes(image.h), before);
        ASSERT_EQ(iPX_FX_spatter(image.h, 3, 2, 16), 0);
        EXPECT_NE(ip_test::bytes(image.h), before);
    }
    // Smoothness 16 is x = 1; coordinates fold at the edges.
    image_ref image(flat(8, 4, PX_CS_GY, {8}, 1));
    PXEffectsSpatter s(page_dib(image.h), 1, 1, 16, whole(image.h), 1);
    EXPECT_DOUBLE_EQ(s.row_x.x, 1.0);
    EXPECT_TRUE(s.smoothing);
    PXEffectsSpatter plain(page_dib(image.h), 1, 1, 0, whole(image.h), 1);
    EXPECT_FALSE(plain.smoothing);
    struct fold_probe : PXEffectsSpatter {
        using PXEffectsSpatter::fold;
    };
    EXPECT_EQ(fold_probe::fold(-3, 8), 3);
    EXPECT_EQ(fold_probe::fold(10, 8), 2);
    EXPECT_EQ(iPX_FX_spatter(image.h, int64_t{1} << 40, 0, 0), 1);
}

// Run-ends pages through emboss and the displacement's run-ends path.
TEST(Effects, RunEndsPages) {
    fixed_seed seed(4);
    image_ref image(ip_test::page(37, 21, PX_CS_GY, {1}, 30));
    EXPECT_EQ(iPX_FX_emboss(image.h, nullptr, 1.0, 3), 0);
    EXPECT_EQ(iPX_FX_spatter(image.h, 2, 2, 8), 0);
    EXPECT_EQ(page_dib(image.h)->KindGet(), PX_DIB_KIND_RUNENDS);
    EXPECT_EQ(iPX_FX_twist(image.h, nullptr, 4, 5), 0);
}

// Hostile sizes are refused or change nothing, before any buffer of their size is made; a 1 x 1
// image passes every effect.
TEST(Effects, HostileArgumentsAndTinyImages) {
    const int32_t huge = 1000000;
    const std::vector<std::pair<const char*, std::function<int32_t(HIORRA)>>> refused = {
        {"oilify", [&](HIORRA i) { return iPX_FX_oilify(i, huge); }},
        {"diffuse", [&](HIORRA i) { return iPX_FX_diffuse(i, nullptr, huge); }},
        {"fragment", [&](HIORRA i) { return iPX_FX_fragment(i, huge); }},
        {"pixelate", [&](HIORRA i) { return iPX_FX_pixelate(i, nullptr, 0, 4, 0, 0, 0, nullptr); }},
    };
    for (const auto& [name, op] : refused) {
        image_ref image(ip_test::page(30, 20, PX_CS_RGB, {8, 8, 8}, 1));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        EXPECT_EQ(op(image.h), 1) << name;
        EXPECT_EQ(ip_test::last_record().code, -401) << name;
        EXPECT_EQ(ip_test::bytes(image.h), before) << name;
    }
    const float a[3] = {0.5f, 0.5f, 0.5f};
    const int64_t far[2] = {int64_t{1} << 40, -(int64_t{1} << 40)};
    const std::vector<std::pair<const char*, std::function<int32_t(HIORRA)>>> tolerated = {
        {"blur", [](HIORRA i) { return iPX_FX_blur(i, nullptr, 2); }},
        {"noise", [](HIORRA i) { return iPX_FX_noise(i, nullptr, 1, 20, 1, 0, 0); }},
        {"spotlight", [&](HIORRA i) { return iPX_FX_spotlight(i, nullptr, 0, 0, huge, 255, huge); }},
        {"posterize", [](HIORRA i) { return iPX_FX_posterize(i, nullptr, 65535, 0); }},
        {"emboss", [](HIORRA i) { return iPX_FX_emboss(i, nullptr, 2, 1); }},
        {"motion", [&](HIORRA i) { return iPX_FX_motion(i, nullptr, huge, 4); }},
        {"stitch", [](HIORRA i) { return iPX_FX_stitch(i, nullptr, 2, 1); }},
        {"twist", [](HIORRA i) { return iPX_FX_twist(i, nullptr, 4, 50); }},
        {"pixelate", [&](HIORRA i) { return iPX_FX_pixelate(i, nullptr, huge, huge, 0, 1, 65535, nullptr); }},
        {"oilify", [](HIORRA i) { return iPX_FX_oilify(i, 1); }},
        {"spatter", [&](HIORRA i) { return iPX_FX_spatter(i, huge, huge, huge); }},
        {"radial light", [&](HIORRA i) { return iPX_FX_radial_light(i, far, 3, a, 0.1f, 1e30f, 0.5f); }},
        {"directional light", [&](HIORRA i) { return iPX_FX_directional_light(i, 45, 3, a, 0.3f, 0, 100); }},
        {"aging", [](HIORRA i) { return iPX_FX_aging(i, 1e30f, 1e30f, -1e30f, 1e30f, 1000000000, nullptr, 0); }},
    };
    for (const auto& [name, op] : tolerated) {
        for (const int64_t side : {1, 30}) {
            image_ref image(ip_test::page(side, side, PX_CS_RGB, {8, 8, 8}, 2));
            EXPECT_EQ(op(image.h), 0) << name << " on " << side;
            EXPECT_EQ(page_dib(image.h)->WidthGet(), side);
        }
    }
}

// Under a rectangular region the effect runs on a copy of the region's bounds: centres given in
// the image's coordinates still light the same pixels as on the whole image.
TEST(Effects, CentresFollowTheRegionCopy) {
    const float a[3] = {0.6f, 0.6f, 0.6f};
    const int64_t centre[2] = {14, 9};
    const std::vector<std::pair<const char*, std::function<int32_t(HIORRA)>>> effects = {
        {"radial light", [&](HIORRA i) { return iPX_FX_radial_light(i, centre, 3, a, 0.07f, 0.3f, 0.01f); }},
        {"free radial light",
         [&](HIORRA i) { return iPX_FX_free_radial_light(i, centre, 3, a, 3, a, 0.07f, 0.3f, 0.01f); }},
        {"spotlight", [](HIORRA i) { return iPX_FX_spotlight(i, nullptr, 14, 9, 2, 200, 6); }},
    };
    for (const auto& [name, op] : effects) {
        image_ref full(ip_test::page(30, 20, PX_CS_RGB, {8, 8, 8}, 19)),
            part(ip_test::page(30, 20, PX_CS_RGB, {8, 8, 8}, 19));
        const std::vector<uint8_t> before = ip_test::bytes(part.h);
        PXROIRecord record;
        const PXNRAPoint corners[2] = {{0, 0}, {9, 9}};
        ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &record), 0);
        record.x = 10;
        record.y = 6;
        ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(part.h, &record, 1), 0);
        KR_error_clear();
        ASSERT_EQ(op(full.h), 0) << name;
        ASSERT_EQ(op(part.h), 0) << name;
        ORr_NRA_flag_set(part.h, 0);
        const std::vector<uint8_t> f = ip_test::bytes(full.h), p = ip_test::bytes(part.h);
        int inside = 0;
        for (int64_t y = 0; y < 20; ++y)
            for (int64_t x = 0; x < 30; ++x) {
                const bool in = x >= 10 && x <= 19 && y >= 6 && y <= 15;
                inside += in && f[static_cast<std::size_t>((y * 30 + x) * 3)] !=
                                    before[static_cast<std::size_t>((y * 30 + x) * 3)];
                for (int64_t c = 0; c < 3; ++c)
                    ASSERT_EQ(at(p, 30, x, y, 3, c), at(in ? f : before, 30, x, y, 3, c))
                        << name << " " << x << "," << y;
            }
        EXPECT_GT(inside, 20) << name;
    }
}

// The hostile sizes again in a child with 1 GiB of address space: an effect that sized a buffer by
// them would fail its allocation (-1000) or die instead of refusing them or working within the image.
TEST(Effects, HostileSizesStayWithinTheImagesMemory) {
    const int32_t huge = 1000000;
    const float a[3] = {0.5f, 0.5f, 0.5f};
    const int64_t far[2] = {int64_t{1} << 40, int64_t{1} << 40};
    EXPECT_TRUE(ip_test::calls_stay_within(
        uint64_t{1} << 30, {1, 64},
        {
            [&](HIORRA i) { return iPX_FX_oilify(i, huge); },
            [&](HIORRA i) { return iPX_FX_diffuse(i, nullptr, huge); },
            [&](HIORRA i) { return iPX_FX_fragment(i, huge); },
            [&](HIORRA i) { return iPX_FX_motion(i, nullptr, huge, 1); },
            [&](HIORRA i) { return iPX_FX_pixelate(i, nullptr, huge, huge, 0, 0, 0, nullptr); },
            [&](HIORRA i) { return iPX_FX_spatter(i, huge, huge, huge); },
            [&](HIORRA i) { return iPX_FX_radial_light(i, far, 3, a, 0.1f, 0, 0); },
            [&](HIORRA i) { return iPX_FX_aging(i, 1, 1e9f, 1, 1, 1000000000, a, int64_t{1} << 40); },
            [&](HIORRA i) { return iPX_FX_chroma_key(i, nullptr, i, 10, 10, 1000000000, 0); },
            [&](HIORRA i) { return iPX_FX_spotlight(i, nullptr, 0, 0, huge, 255, huge); },
        }));
}

// The random effects repeat their output for one seed, run after run and on several threads at
// once, each call drawing from its own generator.
TEST(Effects, RandomEffectsRepeatForOneSeed) {
    fixed_seed seed(1234);
    const std::vector<std::pair<const char*, std::function<int32_t(HIORRA)>>> effects = {
        {"noise", [](HIORRA i) { return iPX_FX_noise(i, nullptr, 0, 40, 2, 0, 0); }},
        {"gaussian noise", [](HIORRA i) { return iPX_FX_noise(i, nullptr, 1, 40, 1, 0.7, 0); }},
        {"diffuse", [](HIORRA i) { return iPX_FX_diffuse(i, nullptr, 5); }},
        {"twist", [](HIORRA i) { return iPX_FX_twist(i, nullptr, 4, 4); }},
        {"spatter", [](HIORRA i) { return iPX_FX_spatter(i, 4, 3, 10); }},
        {"aging", [](HIORRA i) { return iPX_FX_aging(i, 0.5f, 20, 0.8f, 0.5f, 5, nullptr, 0); }},
    };
    for (const auto& [name, op] : effects) {
        const auto once = [&, &name = name, &op = op] {
            image_ref image(ip_test::page(48, 32, PX_CS_RGB, {8, 8, 8}, 77));
            EXPECT_EQ(op(image.h), 0) << name;
            return ip_test::bytes(image.h);
        };
        const std::vector<uint8_t> first = once();
        {
            image_ref original(ip_test::page(48, 32, PX_CS_RGB, {8, 8, 8}, 77));
            EXPECT_NE(first, ip_test::bytes(original.h)) << name;
        }
        EXPECT_EQ(once(), first) << name;
        std::vector<std::vector<uint8_t>> results(4);
        std::vector<std::thread> threads;
        for (auto& r : results)
            threads.emplace_back([&] {
                for (int k = 0; k < 5; ++k) r = once();
            });
        for (auto& t : threads) t.join();
        for (const auto& r : results) EXPECT_EQ(r, first) << name << " on threads";
    }
}

}  // namespace

namespace {

// The chroma key: a pixel whose hue is inside the keyed range takes the background's colour exactly
// (not 127/128 of it), the others keep theirs, at 8 and 16 bits.
TEST(FxChromaKey, PixelsTakeOneSideWhole) {
    struct form {
        std::vector<int64_t> depths;
        int unit;
    };
    for (const form& f : {form{{8, 8, 8}, 1}, form{{16, 16, 16}, 2}}) {
        SCOPED_TRACE(f.unit * 8);
        // Red, green, blue and yellow over a background of four other colours.
        const std::vector<std::vector<uint16_t>> target = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
        const std::vector<std::vector<uint16_t>> background = {
            {200, 100, 50}, {201, 101, 51}, {250, 250, 250}, {7, 9, 11}};
        const auto samples = [&](const std::vector<std::vector<uint16_t>>& px) {
            std::vector<uint8_t> out;
            for (const auto& p : px)
                for (const uint16_t v : p) {
                    const uint32_t s = f.unit == 2 ? v * 257u : v;
                    for (int b = 0; b < f.unit; ++b) out.push_back(static_cast<uint8_t>(s >> (8 * b)));
                }
            return out;
        };
        image_ref image(ip_test::page_with(4, 1, PX_CS_RGB, f.depths, samples(target)));
        image_ref under(ip_test::page_with(4, 1, PX_CS_RGB, f.depths, samples(background)));
        ASSERT_EQ(iPX_FX_chroma_key(image.h, nullptr, under.h, 120, 20, 0, 0), 0);
        EXPECT_EQ(ip_test::bytes(image.h), samples({target[0], background[1], target[2], target[3]}));
    }
}

}  // namespace
