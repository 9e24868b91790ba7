// Pointillist, image encryption, lens flare and mosaic tiles on small pages built by the tests:
// known answers worked out by hand, round trips, repeatability on one thread and several, the
// refusals of hostile arguments, and pictures that must come out the same for the same arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ip_fx.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

namespace {

using ip_test::fixed_seed;
using ip_test::image_ref;

// Every record on the calling thread's stack, file, values and text, as one string.
std::string records_text() {
    std::string all;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        char file[256] = {}, text[1024] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                          sizeof(text));
        all += std::string(file) + " " + std::to_string(line) + " " + std::to_string(code) + " " + std::to_string(v1) +
               " " + std::to_string(v2) + " " + text + "\n";
    }
    return all;
}

// --- Encryption -------------------------------------------------------------------------------

struct Form {
    const char* name;
    int32_t colorspace;
    std::vector<int64_t> depths;
};

const Form kForms[] = {
    {"rgb8", PX_CS_RGB, {8, 8, 8}},
    {"rgb16", PX_CS_RGB, {16, 16, 16}},
    {"grey8", PX_CS_GY, {8}},
    {"grey16", PX_CS_GY, {16}},
    {"grey12", PX_CS_GY, {12}},
    {"bits1", PX_CS_GY, {1}},
    {"rgba8", PX_CS_RGB | 0x100, {8, 8, 8, 8}},
};

// The bytes of one pixel of a page as ip_test::bytes lays them out.
int64_t pixel_bytes(HIORRA image) {
    PXDIB* d = page_dib(image);
    return d->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : d->StorageBitsGet() / 8 * d->ChannelCount();
}

bool inside(const YT_RECT* r, int64_t x, int64_t y) {
    return !r || (x >= r->left && x <= r->right && y >= r->top && y <= r->bottom);
}

TEST(Encryption, RoundTripsEveryFormWholeAndInAreas) {
    const YT_RECT corner{0, 0, 12, 8}, middle{5, 3, 27, 17}, edge{20, 9, 40, 30}, column{7, 0, 7, 20};
    const YT_RECT* areas[] = {nullptr, &corner, &middle, &edge, &column};
    for (const Form& f : kForms) {
        for (const YT_RECT* area : areas) {
            const std::string what = std::string(f.name) + (area ? " area at " + std::to_string(area->left) : " whole");
            image_ref image(ip_test::page(33, 21, f.colorspace, f.depths, 11));
            ASSERT_NE(image.h, nullptr);
            const std::vector<uint8_t> before = ip_test::bytes(image.h);
            ASSERT_EQ(iPX_IP_encrypt(image.h, area, 0, "Swordfish"), 0) << what;
            const std::vector<uint8_t> scrambled = ip_test::bytes(image.h);
            const int64_t ps = pixel_bytes(image.h);
            int64_t changed = 0, outside_changed = 0;
            for (int64_t y = 0; y < 21; ++y)
                for (int64_t x = 0; x < 33; ++x)
                    for (int64_t b = 0; b < ps; ++b) {
                        const auto i = static_cast<std::size_t>((y * 33 + x) * ps + b);
                        if (before[i] == scrambled[i]) continue;
                        (inside(area, x, y) ? changed : outside_changed) += 1;
                    }
            EXPECT_GT(changed, 0) << what;
            EXPECT_EQ(outside_changed, 0) << what;

            // Another key leaves it scrambled; the right one restores every sample.
            ASSERT_EQ(iPX_IP_decrypt(image.h, area, 0, "Tiger"), 0) << what;
            EXPECT_NE(ip_test::bytes(image.h), before) << what;
            ASSERT_EQ(iPX_IP_encrypt(image.h, area, 0, "Tiger"), 0) << what;
            EXPECT_EQ(ip_test::bytes(image.h), scrambled) << what;
            ASSERT_EQ(iPX_IP_decrypt(image.h, area, 7, "Swordfish"), 0) << what;
            EXPECT_EQ(ip_test::bytes(image.h), before) << what;
        }
    }
}

// Known answers worked out by hand. A 6 x 1 grey row under the key byte 2 (columns of 2 samples):
// each row pass writes the even positions, then the odd ones, and turns the row by two places;
// the exclusive-or flips bit 1. Columns of one sample do not move.
TEST(Encryption, KnownAnswers) {
    {
        image_ref image(ip_test::page_with(6, 1, PX_CS_GY, {8}, {10, 20, 30, 40, 50, 60}));
        ASSERT_EQ(iPX_IP_encrypt(image.h, nullptr, 0, "\x02"), 0);
        EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{30 ^ 2, 20 ^ 2, 40 ^ 2, 10 ^ 2, 50 ^ 2, 60 ^ 2}));
    }
    // One 16-bit RGB pixel under bytes -128, 127, 127 (mean 42: a width beyond the span, so the
    // transposition keeps it): four turns by 128 = 2 places, and the first key byte sign-extended.
    {
        const std::vector<uint8_t> px{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};  // 0x1234, 0x5678, 0x9ABC
        image_ref image(ip_test::page_with(1, 1, PX_CS_RGB, {16, 16, 16}, px));
        ASSERT_EQ(iPX_IP_encrypt(image.h, nullptr, 0, "\x80\x7f\x7f"), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        const auto word = [&](int i) { return static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8); };
        EXPECT_EQ(word(0), 0x9ABC ^ 0x007F);
        EXPECT_EQ(word(1), 0x1234 ^ 0x007F);
        EXPECT_EQ(word(2), 0x5678 ^ 0xFF80);
    }
    // A one-byte key larger than every span: only the turns and the exclusive-or act.
    {
        image_ref image(ip_test::page_with(3, 2, PX_CS_GY, {8}, {1, 2, 3, 4, 5, 6}));
        ASSERT_EQ(iPX_IP_encrypt(image.h, nullptr, 0, "z"), 0);
        std::vector<uint8_t> out = ip_test::bytes(image.h), want{1, 2, 3, 4, 5, 6};
        for (uint8_t& v : out) v ^= 'z';
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, want);
    }
}

TEST(Encryption, RefusesUnusableKeysWithoutRecordingThem) {
    struct Case {
        const char* key;
        const char* why;
    };
    const Case cases[] = {{nullptr, "null"},
                          {"", "empty"},
                          {"\x80\x7f\x01", "mean 0"},
                          {"\xff\xfe", "negative"},
                          {"\x01\x01\xff\x01", "mean below 1"}};
    for (const Case& c : cases) {
        for (const bool encrypt : {true, false}) {
            image_ref image(ip_test::page(9, 7, PX_CS_RGB, {8, 8, 8}, 3));
            const std::vector<uint8_t> before = ip_test::bytes(image.h);
            KR_error_clear();
            EXPECT_EQ(encrypt ? iPX_IP_encrypt(image.h, nullptr, 0, c.key) : iPX_IP_decrypt(image.h, nullptr, 0, c.key),
                      1)
                << c.why;
            const ip_test::record r = ip_test::last_record();
            EXPECT_EQ(r.code, -401) << c.why;
            EXPECT_EQ(r.line, encrypt ? 629 : 648) << c.why;
            EXPECT_EQ(ip_test::bytes(image.h), before) << c.why;
        }
    }
    // A refused call and a failing one (a vanished image) carry nothing of the key.
    const char* secret = "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80QuiteSecret";
    image_ref image(ip_test::page(9, 7, PX_CS_GY, {8}, 3));
    KR_error_clear();
    EXPECT_NE(iPX_IP_encrypt(image.h, nullptr, 0, secret), 0);
    const std::string text = records_text();
    EXPECT_EQ(text.find("QuiteSecret"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    KR_error_clear();
    EXPECT_NE(iPX_IP_encrypt(nullptr, nullptr, 0, "QuiteSecret"), 0);
    EXPECT_EQ(records_text().find("Secret"), std::string::npos) << records_text();
}

// Progress after every row and column of the four turning passes, counting down from
// 2 x (width + height); a 0 answer cannot leave the area half scrambled, so it is not heeded.
TEST(Encryption, ReportsProgressItCannotBeStoppedBy) {
    struct seen {
        std::vector<int64_t> left;
        int64_t total = 0;
    } s;
    const auto record = [](void* user, int64_t left, int64_t total) -> int32_t {
        auto* p = static_cast<seen*>(user);
        p->left.push_back(left);
        p->total = total;
        return 0;
    };
    image_ref image(ip_test::page(13, 9, PX_CS_RGB, {8, 8, 8}, 4));
    const std::vector<uint8_t> before = ip_test::bytes(image.h);
    const YT_RECT area{2, 1, 11, 6};  // 10 x 6
    ORr_status_callback_set(record, &s);
    const int32_t encrypted = iPX_IP_encrypt(image.h, &area, 0, "pass");
    const int32_t decrypted = iPX_IP_decrypt(image.h, &area, 0, "pass");
    ORr_status_callback_set(nullptr, nullptr);
    EXPECT_EQ(encrypted, 0);
    EXPECT_EQ(decrypted, 0);
    EXPECT_EQ(ip_test::bytes(image.h), before);
    ASSERT_EQ(s.left.size(), 2u * 32u);
    EXPECT_EQ(s.total, 32);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(s.left[i], 31 - static_cast<int64_t>(i));
        EXPECT_EQ(s.left[32 + i], 31 - static_cast<int64_t>(i));
    }
}

// --- Lens flare -------------------------------------------------------------------------------

std::vector<uint8_t> flared(int64_t w, int64_t h, std::vector<int64_t> depths, int64_t x, int64_t y, double brightness,
                            double halo, int32_t type, int32_t* status = nullptr) {
    image_ref image(ip_test::page(w, h, PX_CS_RGB, std::move(depths), 21));
    const int32_t s = iPX_FX_lens_flare(image.h, x, y, brightness, halo, type);
    if (status) *status = s;
    EXPECT_TRUE(status || s == 0);
    return ip_test::bytes(image.h);
}

TEST(LensFlare, OnlyLightensAndRepeatsOnAnyThread) {
    for (const int32_t type : {0, 1, 2, 3}) {
        image_ref image(ip_test::page(96, 64, PX_CS_RGB, {8, 8, 8}, 21));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        ASSERT_EQ(iPX_FX_lens_flare(image.h, 20, 12, 1.0, 1.0, type), 0);
        const std::vector<uint8_t> after = ip_test::bytes(image.h);
        int64_t brighter = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_GE(after[i], before[i]) << "type " << type << " sample " << i;
            brighter += after[i] > before[i];
        }
        EXPECT_GT(brighter, 100) << "type " << type;
        EXPECT_EQ(flared(96, 64, {8, 8, 8}, 20, 12, 1.0, 1.0, type), after) << "type " << type;
    }
    const std::vector<uint8_t> once = flared(80, 60, {16, 16, 16}, 70, 50, 1.5, 0.8, 1);
    std::vector<std::vector<uint8_t>> results(6);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r] { r = flared(80, 60, {16, 16, 16}, 70, 50, 1.5, 0.8, 1); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, once);
}

TEST(LensFlare, PresetsAndTheirArguments) {
    // Any type beyond 1 to 3 is the first lens; the four lenses differ.
    const auto plain = flared(64, 48, {8, 8, 8}, 10, 40, 1, 1, 0);
    EXPECT_EQ(flared(64, 48, {8, 8, 8}, 10, 40, 1, 1, 7), plain);
    EXPECT_EQ(flared(64, 48, {8, 8, 8}, 10, 40, 1, 1, -3), plain);
    std::set<std::vector<uint8_t>> distinct;
    for (const int32_t type : {0, 1, 2, 3}) distinct.insert(flared(64, 48, {8, 8, 8}, 10, 40, 1, 1, type));
    EXPECT_EQ(distinct.size(), 4u);
    // Negative brightness and halo intensity count as 0.
    EXPECT_EQ(flared(64, 48, {8, 8, 8}, 10, 40, -5, -1, 2), flared(64, 48, {8, 8, 8}, 10, 40, 0, 0, 2));

    // Brightness 0 without halos: a glow of radius 0, so only the light's own pixel takes the
    // main element's colour (white for the first lens, 0.6, 1, 0.9 for the second).
    for (const int32_t type : {0, 1}) {
        const uint8_t want[2][3] = {{255, 255, 255}, {153, 255, 230}};
        image_ref image(ip_test::page_with(40, 30, PX_CS_RGB, {8, 8, 8}, std::vector<uint8_t>(40 * 30 * 3, 0)));
        ASSERT_EQ(iPX_FX_lens_flare(image.h, 11, 7, 0, 0, type), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        for (int64_t i = 0; i < 40 * 30; ++i)
            for (int64_t c = 0; c < 3; ++c)
                ASSERT_EQ(out[static_cast<std::size_t>(i * 3 + c)], i == 7 * 40 + 11 ? want[type][c] : 0)
                    << "type " << type << " pixel " << i;
    }
    // A light at the centre puts every halo there: the picture is symmetric about the centre when
    // the streaks are left out (circular halos, no glow).
    {
        image_ref image(ip_test::page_with(41, 41, PX_CS_RGB, {8, 8, 8}, std::vector<uint8_t>(41 * 41 * 3, 0)));
        ASSERT_EQ(iPX_FX_lens_flare(image.h, 20, 20, 0, 1, 3), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        for (int64_t y = 0; y < 41; ++y)
            for (int64_t x = 0; x < 41; ++x) {
                if (x == 20 && y == 20) continue;
                const auto a = static_cast<std::size_t>((y * 41 + x) * 3),
                           b = static_cast<std::size_t>((x * 41 + y) * 3);
                for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(out[a + c], out[b + c]) << x << "," << y;
            }
        EXPECT_GT(out[(20 * 41 + 25) * 3 + 2], 0);
    }
}

TEST(LensFlare, RefusesWhatIsNotRgbAndHostileNumbers) {
    struct Case {
        int32_t colorspace;
        std::vector<int64_t> depths;
        int32_t line;
    };
    for (const Case& c : {Case{PX_CS_GY, {8}, 1505}, Case{PX_CS_GY, {1}, 201}, Case{PX_CS_CMYK, {8, 8, 8, 8}, 1505}}) {
        image_ref image(ip_test::page(16, 12, c.colorspace, c.depths, 2));
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        EXPECT_EQ(iPX_FX_lens_flare(image.h, 4, 4, 1, 1, 0), 1);
        EXPECT_EQ(ip_test::last_record().code, -3210);
        EXPECT_EQ(ip_test::last_record().line, c.line);
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (const auto& [b, h] : {std::pair{nan, 1.0}, std::pair{1.0, nan}, std::pair{inf, 1.0}, std::pair{1.0, inf}}) {
        int32_t status = 0;
        flared(16, 12, {8, 8, 8}, 4, 4, b, h, 0, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
    }
    // Huge but finite numbers, far lights and a 1 x 1 image finish with a defined picture.
    struct Far {
        int64_t w, h, x, y;
        double brightness, halo;
    };
    const Far fars[] = {{32, 24, 5, 5, 1e300, 1},
                        {32, 24, 5, 5, 1e6, 1e300},
                        {32, 24, int64_t{1} << 62, -(int64_t{1} << 62), 1e9, 1},
                        {32, 24, -1000000, 12, 200, 1},
                        {1, 1, 0, 0, 1, 1},
                        {1, 1, 0, 0, 1e300, 1e300},
                        {2, 1, -5, 0, 3, 1}};
    for (const Far& f : fars)
        for (const int32_t type : {0, 1}) {
            int32_t status = -1;
            flared(f.w, f.h, {8, 8, 8}, f.x, f.y, f.brightness, f.halo, type, &status);
            EXPECT_EQ(status, 0) << f.w << " " << f.brightness;
        }
}

// --- Pointillist ------------------------------------------------------------------------------

TEST(Pointillist, DotMasks) {
    // Hard rims (falloff below 1): coverage rounded at a half, symmetric in both axes.
    for (const int64_t D : {4, 8, 16}) {
        std::vector<int16_t> mask(static_cast<std::size_t>(D * D), -1);
        ORb_FX_dot_mask_build(mask.data(), D, 0);
        int64_t full = 0;
        for (int64_t i = 0; i < D; ++i)
            for (int64_t j = 0; j < D; ++j) {
                const int16_t v = mask[static_cast<std::size_t>(i * D + j)];
                ASSERT_TRUE(v == 0 || v == 4096) << D << ": " << v;
                ASSERT_EQ(v, mask[static_cast<std::size_t>((D - 1 - i) * D + j)]);
                ASSERT_EQ(v, mask[static_cast<std::size_t>(i * D + D - 1 - j)]);
                ASSERT_EQ(v, mask[static_cast<std::size_t>(j * D + i)]);
                full += v != 0;
            }
        const double area = 3.14159265 * D * D / 4;
        EXPECT_NEAR(static_cast<double>(full), area, 0.1 * area + 4) << D;
        EXPECT_EQ(mask[0], 0);
        EXPECT_EQ(mask[static_cast<std::size_t>(D / 2 * D + D / 2)], 4096);
    }
    // A cone (falloff of the radius): 4096 in the middle, falling off outward, 0 in the corner.
    const int64_t D = 12;
    std::vector<int16_t> cone(static_cast<std::size_t>(D * D));
    ORb_FX_dot_mask_build(cone.data(), D, D / 2);
    const int16_t* row = cone.data() + D / 2 * D;
    EXPECT_EQ(row[D / 2], 4096);
    for (int64_t j = D / 2; j + 1 < D; ++j) EXPECT_GE(row[j], row[j + 1]) << j;
    EXPECT_LT(row[D - 1], 1200);
    EXPECT_EQ(cone[0], 0);
}

TEST(Pointillist, HardDotsTakeSourceColoursAndRepeat) {
    struct Case {
        int64_t radius, mode, soft;
    };
    for (const Case c : {Case{4, 0, 0}, Case{5, 1, 0}, Case{3, 0, 2}, Case{6, 2, 3}, Case{4, 1, 2}}) {
        const auto run = [&] {
            image_ref image(ip_test::page(45, 31, PX_CS_RGB, {8, 8, 8}, 8));
            EXPECT_EQ(iPX_FX_pointillist(image.h, c.radius, c.mode, c.soft, nullptr), 0);
            return ip_test::bytes(image.h);
        };
        const std::vector<uint8_t> out = run();
        EXPECT_EQ(run(), out) << c.radius << " " << c.mode;
        image_ref source(ip_test::page(45, 31, PX_CS_RGB, {8, 8, 8}, 8));
        const std::vector<uint8_t> in = ip_test::bytes(source.h);
        EXPECT_NE(out, in);
        if (c.soft != 0) continue;
        // Hard-edged dots copy colours: every pixel is one the source holds.
        std::set<std::vector<uint8_t>> colours;
        for (std::size_t i = 0; i < in.size(); i += 3) colours.insert({in[i], in[i + 1], in[i + 2]});
        for (std::size_t i = 0; i < out.size(); i += 3)
            ASSERT_TRUE(colours.count({out[i], out[i + 1], out[i + 2]})) << c.radius << " " << c.mode << " at " << i;
    }
    // Radius 0 and 1 keep the image and its DIB.
    for (const int64_t radius : {0, 1, -5}) {
        image_ref image(ip_test::page(20, 10, PX_CS_GY, {8}, 4));
        const PXDIB* dib = page_dib(image.h);
        const std::vector<uint8_t> before = ip_test::bytes(image.h);
        EXPECT_EQ(iPX_FX_pointillist(image.h, radius, 0, 0, nullptr), 0);
        EXPECT_EQ(page_dib(image.h), dib);
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

// On an image whose palette is not grey the soft rim is dropped: dots copy palette indices, so
// every index the picture holds is one the source held; a grey palette keeps the rim.
TEST(Pointillist, PalettesThatAreNotGreyGetHardRims) {
    for (const bool grey : {false, true}) {
        std::vector<uint8_t> indices(40 * 30);
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 37) % 7 * 30);
        image_ref image(ip_test::page_with(40, 30, PX_CS_INDEXED, {8}, indices));
        PXDIB* dib = page_dib(image.h);
        dib->PaletteAlloc(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            dib->PaletteGet()->Data()[i] = PXRGBQuad{v, v, static_cast<uint8_t>(grey ? v : 255 - v), 0};
        }
        ASSERT_EQ(iPX_FX_pointillist(image.h, 5, 0, 3, nullptr), 0);
        const std::set<uint8_t> held(indices.begin(), indices.end());
        int64_t foreign = 0;
        for (const uint8_t v : ip_test::bytes(image.h)) foreign += held.count(v) == 0;
        if (grey)
            EXPECT_GT(foreign, 0);
        else
            EXPECT_EQ(foreign, 0);
    }
}

TEST(Pointillist, BackgroundAndRefusals) {
    // On a background the dots are spaced wider: some background stays, every other pixel moved
    // toward a dot's colour.
    {
        image_ref image(ip_test::page(40, 40, PX_CS_GY, {16}, 9));
        PXPixel background;
        background.Init(1, 16);
        background.ValueSet(0, 0x1357);
        ASSERT_EQ(iPX_FX_pointillist(image.h, 3, 0, 0, &background), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        int64_t kept = 0;
        for (std::size_t i = 0; i < out.size(); i += 2) kept += out[i] == 0x57 && out[i + 1] == 0x13;
        EXPECT_GT(kept, 40);
        EXPECT_LT(kept, 40 * 40 - 100);
    }
    // A background of another form, a run-ends DIB and a dot beyond the image are refused.
    {
        image_ref image(ip_test::page(20, 20, PX_CS_RGB, {8, 8, 8}, 9));
        PXPixel grey;
        grey.Init(1, 8);
        EXPECT_EQ(iPX_FX_pointillist(image.h, 3, 0, 0, &grey), 1);
        EXPECT_EQ(ip_test::last_record().code, -3210);
        EXPECT_EQ(ip_test::last_record().line, 84);
    }
    {
        image_ref image(ip_test::page(20, 20, PX_CS_GY, {1}, 9));
        EXPECT_EQ(iPX_FX_pointillist(image.h, 3, 0, 0, nullptr), 1);
        EXPECT_EQ(ip_test::last_record().code, -3210);
    }
    for (const int64_t radius : {int64_t{1} << 20, int64_t{1} << 40, std::numeric_limits<int64_t>::max() / 2}) {
        image_ref image(ip_test::page(20, 12, PX_CS_GY, {8}, 9));
        EXPECT_EQ(iPX_FX_pointillist(image.h, radius, 0, 0, nullptr), 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
    }
    // A 1 x 1 image and soft widths beyond the dot are defined.
    for (const int64_t mode : {0, 1, 9}) {
        image_ref one(ip_test::page(1, 1, PX_CS_RGB, {8, 8, 8}, 2));
        EXPECT_EQ(iPX_FX_pointillist(one.h, 2, mode, std::numeric_limits<int64_t>::max(), nullptr), 0);
        image_ref strip(ip_test::page(30, 1, PX_CS_GY, {32}, 2));
        EXPECT_EQ(iPX_FX_pointillist(strip.h, 5, mode, -7, nullptr), 0);
    }
}

// --- Mosaic tiles -----------------------------------------------------------------------------

TEST(MosaicTiles, BrushRowWidths) {
    const std::vector<std::vector<int64_t>> widths = {
        {1},
        {2, 2},
        {1, 3, 1},
        {4, 4, 4, 4},
        {3, 5, 5, 5, 3},
        {4, 6, 6, 6, 6, 4},
        {3, 5, 7, 7, 7, 5, 3},
        {6, 8, 8, 8, 8, 8, 8, 6},
        {3, 7, 7, 9, 9, 9, 7, 7, 3},
    };
    image_ref image(ip_test::page(12, 12, PX_CS_GY, {8}, 1));
    PXIPMosaicTilesOptions8 o(page_dib(image.h), nullptr, nullptr, nullptr, nullptr, {0, 0, 12, 12}, 1);
    for (std::size_t k = 0; k < widths.size(); ++k) {
        const auto d = static_cast<int64_t>(k + 1);
        o.brush_make(d);
        for (int64_t i = 0; i < d; ++i) {
            int64_t n = 0, first = -1, last = -1;
            for (int64_t j = 0; j < d; ++j)
                if (o.brush[static_cast<std::size_t>(i * d + j)]) {
                    ++n;
                    if (first < 0) first = j;
                    last = j;
                }
            EXPECT_EQ(n, widths[k][static_cast<std::size_t>(i)]) << "d " << d << " row " << i;
            EXPECT_EQ(last - first + 1, n) << "d " << d << " row " << i;
            EXPECT_EQ(first, d - 1 - last) << "d " << d << " row " << i;  // centred
        }
    }
}

TEST(MosaicTiles, GroutFallsAtThePitch) {
    PXIPMosaicRelief flat{0, 8, 0, 0, 1};
    PXIPMosaicTile clear{0.0f, nullptr};
    struct Case {
        int64_t sx, sy;
        YT_RECT rect;
    };
    for (const Case c : {Case{8, 8, {0, 0, 63, 47}}, Case{5, 7, {0, 0, 63, 47}}, Case{6, 4, {9, 5, 50, 40}}}) {
        image_ref image(ip_test::page_with(64, 48, PX_CS_GY, {8}, std::vector<uint8_t>(64 * 48, 200)));
        PXIPMosaicLayout layout{0, c.sx, c.sy, 0, 0};
        PXIPMosaicGrout grout{1, 1, 0, 1.0f, nullptr};
        ASSERT_EQ(iPX_FX_mosaic_tiles(image.h, &clear, &layout, &grout, &flat, &c.rect), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        for (int64_t y = 0; y < 48; ++y)
            for (int64_t x = 0; x < 64; ++x) {
                const bool in = x >= c.rect.left && x <= c.rect.right && y >= c.rect.top && y <= c.rect.bottom;
                const bool line = in && ((x - c.rect.left) % c.sx == 0 || (y - c.rect.top) % c.sy == 0);
                ASSERT_EQ(out[static_cast<std::size_t>(y * 64 + x)], line ? 0 : 200)
                    << x << "," << y << " pitch " << c.sx << "x" << c.sy;
            }
    }
    // A grout colour at full opacity paints the lines in exactly that colour; tiles keep theirs.
    image_ref rgb(ip_test::page_with(30, 20, PX_CS_RGB, {8, 8, 8}, std::vector<uint8_t>(30 * 20 * 3, 100)));
    PXPixel colour;
    colour.Init(3, 8);
    colour.ValueSet(0, 10), colour.ValueSet(1, 20), colour.ValueSet(2, 250);
    PXIPMosaicLayout layout{0, 10, 10, 0, 0};
    PXIPMosaicGrout grout{3, 0, 0, 1.0f, &colour};
    ASSERT_EQ(iPX_FX_mosaic_tiles(rgb.h, &clear, &layout, &grout, &flat, nullptr), 0);
    const std::vector<uint8_t> out = ip_test::bytes(rgb.h);
    for (int64_t x = 0; x < 30; ++x) {
        const bool line = (x % 10 <= 1 || x % 10 == 9) && x != 29;  // a brush of 3 about every tenth column
        const uint8_t* p = out.data() + (5 * 30 + x) * 3;
        if (line)
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{10, 20, 250})) << x;
        else
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{100, 100, 100})) << x;
    }
}

TEST(MosaicTiles, DefaultsDepthsAndRays) {
    // No records: no lines, every sample at 80 %, a relief that leaves a flat image flat.
    struct Case {
        std::vector<int64_t> depths;
        int64_t value;
    };
    for (const Case& c : {Case{{8}, 200}, Case{{12}, 4000}, Case{{16}, 60000}, Case{{32}, 100000}}) {
        const int64_t unit = c.depths[0] > 16 ? 4 : c.depths[0] > 8 ? 2 : 1;
        std::vector<uint8_t> px(static_cast<std::size_t>(17 * 9 * unit));
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<uint8_t>(c.value >> (8 * (i % static_cast<std::size_t>(unit))));
        image_ref image(ip_test::page_with(17, 9, PX_CS_GY, c.depths, px));
        ASSERT_EQ(iPX_FX_mosaic_tiles(image.h, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        const std::vector<uint8_t> out = ip_test::bytes(image.h);
        const auto want = static_cast<int64_t>(std::trunc(static_cast<double>(c.value) * (1.0 - 0.2f)));
        for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(unit)) {
            int64_t v = 0;
            for (int64_t b = 0; b < unit; ++b)
                v |= static_cast<int64_t>(out[i + static_cast<std::size_t>(b)]) << (8 * b);
            ASSERT_EQ(v, want) << "depth " << c.depths[0];
        }
    }
    // Rays of one pixel every radian from (32, 24), without jitter: the ray to the right is grout,
    // the pixels between the rays near the centre are not.
    image_ref image(ip_test::page_with(64, 48, PX_CS_GY, {8}, std::vector<uint8_t>(64 * 48, 200)));
    PXIPMosaicLayout layout{1, 100, 1000, 32, 24};
    PXIPMosaicGrout grout{1, 0, 0, 1.0f, nullptr};
    PXIPMosaicTile clear{0.0f, nullptr};
    PXIPMosaicRelief off{0, 8, 0, 0, 1};
    ASSERT_EQ(iPX_FX_mosaic_tiles(image.h, &clear, &layout, &grout, &off, nullptr), 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    for (int64_t x = 33; x < 64; ++x) EXPECT_EQ(out[static_cast<std::size_t>(24 * 64 + x)], 0) << x;
    EXPECT_EQ(out[static_cast<std::size_t>(30 * 64 + 44)], 200);
    EXPECT_EQ(out[static_cast<std::size_t>(18 * 64 + 44)], 200);
}

TEST(MosaicTiles, JitterRepeatsForASeedAndHostileRecordsAreDefined) {
    PXIPMosaicLayout layout{0, 9, 7, 0, 0};
    PXIPMosaicGrout grout{2, 1, 6, 0.7f, nullptr};
    const auto run = [&](uint32_t seed) {
        fixed_seed s(seed);
        image_ref image(ip_test::page(50, 40, PX_CS_RGB, {8, 8, 8}, 3));
        EXPECT_EQ(iPX_FX_mosaic_tiles(image.h, nullptr, &layout, &grout, nullptr, nullptr), 0);
        return ip_test::bytes(image.h);
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));

    const int64_t big = int64_t{1} << 60;
    struct Case {
        int64_t w, h;
        PXIPMosaicLayout layout;
        PXIPMosaicGrout grout;
    };
    const Case cases[] = {
        {20, 16, {0, 0, 0, 0, 0}, {0, 0, 0, 0.3f, nullptr}},             // spacing 0 without lines
        {20, 16, {0, 0, -4, 0, 0}, {1, 1, 0, 0.3f, nullptr}},            // spacing below the width
        {20, 16, {0, 20, 16, 0, 0}, {20, 16, 0, 0.3f, nullptr}},         // tiles of the image's size
        {20, 16, {0, 8, 8, 0, 0}, {big, big, 0, 0.3f, nullptr}},         // widths beyond any image
        {20, 16, {0, 8, 8, 0, 0}, {1, 1, big, 0.3f, nullptr}},           // jitter beyond any image
        {20, 16, {1, 0, 0, 5, 5}, {1, 1, 3, 0.3f, nullptr}},             // rays of no angle
        {20, 16, {2, 1, 1, 5, 5}, {1, 1, 3, 0.3f, nullptr}},             // a ray every 1/100 radian
        {20, 16, {2, big, big, -big, big}, {3, 3, big, 0.3f, nullptr}},  // everything far away
        {20, 16, {1, 50, 4, 10, 8}, {big, big, 2, 0.3f, nullptr}},       // rings of a huge brush
        {1, 1, {0, 1, 1, 0, 0}, {1, 1, 1, 1.0f, nullptr}},               // a 1 x 1 image
        {1, 1, {1, 100, 1, 0, 0}, {5, 5, 1, 1.0f, nullptr}},
    };
    for (const Case& c : cases) {
        image_ref image(ip_test::page(c.w, c.h, PX_CS_GY, {16}, 3));
        PXIPMosaicTile tile{1e30f, nullptr};
        PXIPMosaicRelief relief{1, 4, -3, 1, 1e30f};
        EXPECT_EQ(iPX_FX_mosaic_tiles(image.h, &tile, &c.layout, &c.grout, &relief, nullptr), 0);
    }
    // Numbers that are not numbers are refused; so are colours of another form and run-ends DIBs.
    const float nanf = std::nanf("");
    image_ref image(ip_test::page(20, 16, PX_CS_GY, {8}, 3));
    const std::vector<uint8_t> before = ip_test::bytes(image.h);
    PXIPMosaicTile bad_tile{nanf, nullptr};
    EXPECT_EQ(iPX_FX_mosaic_tiles(image.h, &bad_tile, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    PXIPMosaicRelief bad_relief{1, 8, 0, 0, std::numeric_limits<float>::infinity()};
    KR_error_clear();
    EXPECT_EQ(iPX_FX_mosaic_tiles(image.h, nullptr, nullptr, nullptr, &bad_relief, nullptr), 1);
    PXPixel wide;
    wide.Init(3, 8);
    PXIPMosaicGrout bad_grout{1, 1, 0, 0.5f, &wide};
    KR_error_clear();
    EXPECT_EQ(iPX_FX_mosaic_tiles(image.h, nullptr, nullptr, &bad_grout, nullptr, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -3210);
    EXPECT_EQ(ip_test::last_record().line, 84);
    EXPECT_EQ(ip_test::bytes(image.h), before);
    image_ref bits(ip_test::page(20, 16, PX_CS_GY, {1}, 3));
    EXPECT_EQ(iPX_FX_mosaic_tiles(bits.h, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ip_test::last_record().code, -3210);
    EXPECT_EQ(ip_test::last_record().line, 1417);
}

}  // namespace

// --- Regions and memory -----------------------------------------------------------------------

namespace {

// A rectangular region of 20 x 16 pixels at (12, 8) on the image.
void region_on(HIORRA image) {
    PXROIRecord record;
    const PXNRAPoint corners[2] = {{0, 0}, {19, 15}};
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &record), 0);
    record.x = 12;
    record.y = 8;
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image, &record, 1), 0);
}

bool in_region(int64_t x, int64_t y) { return x >= 12 && x <= 31 && y >= 8 && y <= 23; }

}  // namespace

// Under a region the effects run on a copy of its bounds; the light of a flare and the centre of
// mosaic rays, given in the image's coordinates, stay where they were.
TEST(RegionCopies, LightAndRayCentreFollowTheCopy) {
    {
        image_ref full(ip_test::page_with(48, 32, PX_CS_RGB, {8, 8, 8}, std::vector<uint8_t>(48 * 32 * 3, 0)));
        image_ref part(ip_test::page_with(48, 32, PX_CS_RGB, {8, 8, 8}, std::vector<uint8_t>(48 * 32 * 3, 0)));
        region_on(part.h);
        KR_error_clear();
        ASSERT_EQ(iPX_FX_lens_flare(full.h, 20, 13, 0, 0, 0), 0);
        ASSERT_EQ(iPX_FX_lens_flare(part.h, 20, 13, 0, 0, 0), 0);
        ORr_NRA_flag_set(part.h, 0);
        EXPECT_EQ(ip_test::bytes(part.h), ip_test::bytes(full.h));
        EXPECT_EQ(ip_test::bytes(part.h)[(13 * 48 + 20) * 3], 255);
    }
    image_ref image(ip_test::page_with(48, 32, PX_CS_GY, {8}, std::vector<uint8_t>(48 * 32, 200)));
    region_on(image.h);
    PXIPMosaicLayout layout{1, 100, 1000, 20, 15};  // six rays about (20, 15), no rings
    PXIPMosaicGrout grout{1, 0, 0, 1.0f, nullptr};
    PXIPMosaicTile clear{0.0f, nullptr};
    PXIPMosaicRelief off{0, 8, 0, 0, 1};
    KR_error_clear();
    ASSERT_EQ(iPX_FX_mosaic_tiles(image.h, &clear, &layout, &grout, &off, nullptr), 0);
    EXPECT_EQ(layout.centre_x, 20);  // the caller's record is left as it was
    ORr_NRA_flag_set(image.h, 0);
    const std::vector<uint8_t> out = ip_test::bytes(image.h);
    for (int64_t y = 0; y < 32; ++y)
        for (int64_t x = 0; x < 48; ++x) {
            const uint8_t v = out[static_cast<std::size_t>(y * 48 + x)];
            if (!in_region(x, y)) {
                ASSERT_EQ(v, 200) << x << "," << y;
            }
            if (y == 15 && x >= 20 && x <= 31) {
                EXPECT_EQ(v, 0) << x;  // the ray at angle 0
            }
        }
    EXPECT_EQ(out[static_cast<std::size_t>(18 * 48 + 28)], 200);  // between the rays
}

// Hostile sizes in a child with 1 GiB of address space: an effect that sized a buffer by them
// would fail its allocation (-1000) or die instead of refusing them or working within the image.
TEST(RegionCopies, HostileSizesStayWithinTheImagesMemory) {
    const int64_t big = int64_t{1} << 40;
    PXIPMosaicLayout rays{1, 1, 1, big, -big};
    PXIPMosaicGrout wide{big, big, big, 0.5f, nullptr};
    EXPECT_TRUE(ip_test::calls_stay_within(
        uint64_t{1} << 30, {1, 64},
        {
            [&](HIORRA i) { return iPX_FX_pointillist(i, big, 1, big, nullptr); },
            [&](HIORRA i) { return iPX_FX_pointillist(i, 100000, 0, 0, nullptr); },
            [&](HIORRA i) { return iPX_FX_lens_flare(i, big, big, 1e300, 1e300, 1); },
            [&](HIORRA i) { return iPX_FX_lens_flare(i, 0, 0, 1e15, 1, 0); },
            [&](HIORRA i) { return iPX_FX_mosaic_tiles(i, nullptr, &rays, &wide, nullptr, nullptr); },
            [&](HIORRA i) { return iPX_FX_mosaic_tiles(i, nullptr, nullptr, &wide, nullptr, nullptr); },
            [&](HIORRA i) { return iPX_IP_encrypt(i, nullptr, 0, "key"); },
        }));
}
