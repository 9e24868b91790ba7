// YCbCr rows: the conversion's fixed points and clamping, the filters' edge rules, and the
// one-row-behind routines' use of the previous band buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "jpeg_codec.h"

namespace {

TEST(JpegYcc, ConversionEndpointsAndGrey) {
    const uint8_t* clamp = JPG_clamp_table();
    int8_t y[3] = {127, -128, 0}, cb[3] = {0, 0, 0}, cr[3] = {0, 127, 0};
    uint8_t out[9];
    JPG_YCbCr_to_RGB_row(clamp, 3, y, cb, cr, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 178);  // clamp of 0 + 178
    for (int v = -128; v < 128; ++v) {
        int8_t yy = static_cast<int8_t>(v), zero = 0;
        uint8_t rgb[3];
        JPG_YCbCr_to_RGB_row(clamp, 1, &yy, &zero, &zero, rgb);
        EXPECT_EQ(rgb[0], v + 128);
        EXPECT_EQ(rgb[1], v + 128);
        EXPECT_EQ(rgb[2], v + 128);
    }
    // Against the JFIF equations.
    for (int c = -128; c < 128; c += 5) {
        int8_t yy = 10, cbv = static_cast<int8_t>(c), crv = static_cast<int8_t>(-c / 2);
        uint8_t rgb[3];
        JPG_YCbCr_to_RGB_row(clamp, 1, &yy, &cbv, &crv, rgb);
        const double Y = 138, Cb = c, Cr = -c / 2;
        const double r = Y + 1.402 * Cr, g = Y - 0.344136 * Cb - 0.714136 * Cr, b = Y + 1.772 * Cb;
        auto cl = [](double v) { return std::max(0.0, std::min(255.0, v)); };
        EXPECT_LE(std::fabs(rgb[0] - cl(r)), 1.0);
        EXPECT_LE(std::fabs(rgb[1] - cl(g)), 1.0);
        EXPECT_LE(std::fabs(rgb[2] - cl(b)), 1.0);
    }
}

// Blue of a grey pixel with chroma c, as the conversion's fixed point has it.
int blue_of_chroma(int c) { return std::clamp(128 + ((116130 * c + 32768) >> 16), 0, 255); }

TEST(JpegYcc, H2FilterWeightsRoundingAndEdges) {
    const uint8_t* clamp = JPG_clamp_table();
    int8_t y[8] = {}, cb[4] = {0, 40, 80, 120}, cr[4] = {};
    uint8_t out[3 * 8];
    JPG_YCbCr_to_RGB_row_h2(clamp, 8, y, cb, cr, out);
    // 3/4 of the nearer sample, 1/4 of the other: +1 on the left pixel of a pair, +2 on the right;
    // the first and last pixels take their own sample.
    const int expected[8] = {0,
                             (0 + 40 + 2) >> 2,
                             (120 + 0 + 1) >> 2,
                             (120 + 80 + 2) >> 2,
                             (240 + 40 + 1) >> 2,
                             (240 + 120 + 2) >> 2,
                             (360 + 80 + 1) >> 2,
                             120};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[3 * i + 2], blue_of_chroma(expected[i])) << i;
    // Two chroma samples are repeated, not filtered.
    JPG_YCbCr_to_RGB_row_h2(clamp, 4, y, cb, cr, out);
    const int repeated[4] = {0, 0, 40, 40};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[3 * i + 2], blue_of_chroma(repeated[i])) << i;
    // An odd count writes exactly count pixels.
    uint8_t odd[3 * 7 + 3];
    odd[21] = odd[22] = odd[23] = 0xAB;
    JPG_YCbCr_to_RGB_row_h2(clamp, 7, y, cb, cr, odd);
    EXPECT_EQ(odd[21], 0xAB);
    EXPECT_EQ(odd[20], blue_of_chroma((360 + 80 + 1) >> 2));
}

TEST(JpegYcc, SixteenBitClampsTo4095) {
    int16_t y = 2047, cb = 2047, cr = 2047;
    uint16_t out[3];
    JpegComponent s[3] = {};
    for (auto& c : s) c.h_out = 1;
    JPG_YCbCr_to_RGB_row_16(nullptr, 1, &y, &cb, &cr, out, s, 1);
    EXPECT_EQ(out[0], 4095);
    EXPECT_EQ(out[2], 4095);
    int16_t grey = 0, zero = 0;
    JPG_YCbCr_to_RGB_row_16(nullptr, 1, &grey, &zero, &zero, out, s, 1);
    EXPECT_EQ(out[0], 2048);
    EXPECT_EQ(out[1], 2048);
    EXPECT_EQ(out[2], 2048);
}

// A 4:2:0 band pair: Y 16 rows, chroma 8 rows, each with its own stride.
struct band_420 {
    std::vector<uint8_t> y[2], cb[2], cr[2];
    JpegComponent s[3] = {};
    explicit band_420(int width) {
        const int cw = (width + 1) / 2;
        for (int k = 0; k < 2; ++k) {
            y[k].assign(16 * 16 + 8, 0);
            cb[k].assign(8 * 8 + 8, 0);
            cr[k].assign(8 * 8 + 8, 0);
        }
        s[0].stride = 16;
        s[1].stride = s[2].stride = 8;
        (void)cw;
        point();
    }
    void point() {
        s[0].current = y[0].data();
        s[0].previous = y[1].data();
        s[1].current = cb[0].data();
        s[1].previous = cb[1].data();
        s[2].current = cr[0].data();
        s[2].previous = cr[1].data();
    }
};

TEST(JpegYcc, Row420UsesNeighbourRowsAndPreviousBand) {
    const uint8_t* clamp = JPG_clamp_table();
    band_420 b(6);
    // Current band chroma rows hold 8 * row; the previous band's last chroma row holds 100.
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 3; ++x) b.cb[0][r * 8 + x] = static_cast<uint8_t>(8 * r);
    for (int x = 0; x < 3; ++x) b.cb[1][7 * 8 + x] = 100;
    uint8_t out[3 * 6];
    auto blue_of = [&](int b_row, int height) {
        JPG_YCbCr_to_RGB_row_420(clamp, 6, height, b_row, b.s, out);
        return out[2];
    };
    auto blue = [](double c) { return std::min(255, 128 + static_cast<int>(std::lround(1.772 * c))); };
    // Image row 0 (called with 1): upper row of a pair with no row above: chroma itself.
    EXPECT_EQ(blue_of(1, 64), blue(0));
    // Image row 1 (called with 2): lower row, below is chroma row 1 (8): (12*0 + 4*8 + 8) >> 4 = 2.
    EXPECT_EQ(blue_of(2, 64), blue(2));
    // Image row 16 of a later band (called with 17, d = 0): above is the previous band's row 7.
    EXPECT_EQ(blue_of(17, 64), blue((12 * 0 + 4 * 100 + 8) >> 4));
    // The last image row: below is the chroma row itself.
    EXPECT_EQ(blue_of(4, 4), blue((12 * 8 + 4 * 8 + 8) >> 4));
    EXPECT_EQ(blue_of(0, 4), blue((12 * 8 + 4 * 8 + 8) >> 4));  // row 0 converts nothing
}

TEST(JpegYcc, Row422FiltersInsideAndRepeatsShortRows) {
    const uint8_t* clamp = JPG_clamp_table();
    std::vector<uint8_t> y(64 + 8, 0), cb(64 + 8, 0), cr(64 + 8, 0);
    const int8_t c[3] = {0, 80, 40};
    for (int k = 0; k < 3; ++k) cb[k] = static_cast<uint8_t>(c[k]);
    JpegComponent s[3] = {};
    s[0].current = y.data();
    s[1].current = cb.data();
    s[2].current = cr.data();
    s[0].stride = 8;
    s[1].stride = s[2].stride = 8;
    uint8_t out[3 * 6];
    JPG_YCbCr_to_RGB_row_422(clamp, 6, 0, 0, s, out);
    const int expected[6] = {0, (0 + 80 + 2) >> 2, (240 + 0 + 1) >> 2, (240 + 40 + 2) >> 2, (120 + 80 + 1) >> 2, 40};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[3 * i + 2], blue_of_chroma(expected[i])) << i;
    JPG_YCbCr_to_RGB_row_422(clamp, 4, 0, 0, s, out);
    const int repeated[4] = {0, 0, 80, 80};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[3 * i + 2], blue_of_chroma(repeated[i])) << i;
}

TEST(JpegYcc, SampledAndInterleaveFollowTheFactors) {
    const uint8_t* clamp = JPG_clamp_table();
    int8_t y[4] = {0, 0, 0, 0}, cb[2] = {0, 50}, cr[2] = {0, 0}, k[4] = {-128, -1, 0, 127};
    JpegComponent s[4] = {};
    s[0].h_out = 2;
    s[1].h_out = s[2].h_out = 1;
    s[3].h_out = 2;
    s[3].write = reinterpret_cast<uint8_t*>(k);
    uint8_t out[16];
    JPG_YCbCr_to_RGB_row_sampled(clamp, 4, y, cb, cr, out, s, 2, 4);
    EXPECT_EQ(out[2], out[6]);   // pixels 0 and 1 share chroma 0
    EXPECT_NE(out[6], out[10]);  // pixel 2 takes chroma 1
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 127);
    EXPECT_EQ(out[15], 255);
    uint16_t a[2] = {300, 301}, b[1] = {7}, c2[1] = {9};
    JpegComponent l[3] = {};
    l[0].h = 2;
    l[1].h = l[2].h = 1;
    l[0].write = reinterpret_cast<uint8_t*>(a);
    l[1].write = reinterpret_cast<uint8_t*>(b);
    l[2].write = reinterpret_cast<uint8_t*>(c2);
    uint16_t o16[6];
    JPG_components_interleave_16(2, o16, l, 2, 3);
    EXPECT_EQ(o16[0], 300);
    EXPECT_EQ(o16[3], 301);
    EXPECT_EQ(o16[4], 7);
    uint8_t o8[6];
    JPG_components_interleave_8(2, o8, l, 2, 3);
    EXPECT_EQ(o8[0], 300 & 0xFF);
    EXPECT_EQ(o8[5], 9);
}

}  // namespace
