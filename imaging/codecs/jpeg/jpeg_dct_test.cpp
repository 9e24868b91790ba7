// The transforms against their defining arithmetic: prescale tables, DC-only blocks, clamping, the
// reduced transforms against the full one, and the raw coefficient round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdlib>

#include "jpeg_codec.h"

namespace {

// The rule is floor(N / (s_v s_u)), where s_0 is 1, so the first row shows the column divisor
// alone: for N = 64 and u = 1, 64 / 1.387 = 46.1 gives 46. At (4, 4) both divisors are 1 and the
// rule would give N, but the table holds N - 1, hence the separate check.
TEST(JpegDct, ScaleTablesFollowTheirRuleExceptAtFourFour) {
    const int32_t first_rows[4][8] = {{64, 46, 48, 54, 64, 81, 118, 231},
                                      {32, 23, 24, 27, 32, 40, 59, 115},
                                      {512, 369, 391, 435, 512, 651, 946, 1855},
                                      {32, 23, 24, 27, 32, 40, 59, 115}};
    const int32_t n[4] = {64, 32, 512, 32};
    for (int t = 0; t < 4; ++t) {
        const int32_t* table = DCT_scale_table_get(t);
        for (int u = 0; u < 8; ++u) EXPECT_EQ(table[u], first_rows[t][u]) << t << " " << u;
        EXPECT_EQ(table[8 * 4 + 4], n[t] - 1);
        // Symmetric in (v, u).
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) EXPECT_EQ(table[8 * v + u], table[8 * u + v]);
    }
}

TEST(JpegDct, DcOnlyBlockGivesUniformSamples) {
    // 1016 lands exactly on 127, while 1100 and -1100 come to 137.5 and -137.5 and must saturate.
    // The block runs through both zero shortcuts: the column pass spreads dc * 4 down column 0,
    // and each row then gives (4 dc + 16) >> 5.
    for (int32_t dc : {0, 8, -80, 400, 1016, 1100, -1100}) {
        int32_t q[64];
        for (int& e : q) e = 1;
        DCT_quant_table_prescale(q);
        int32_t blk[64] = {};
        blk[0] = dc * q[0];
        int8_t out[64];
        DCT_inverse_8x8(blk, out, 8);
        const int expected = std::max(-128, std::min(127, static_cast<int>(std::lround(dc / 8.0))));
        for (int8_t v : out) EXPECT_LE(std::abs(v - expected), 1) << dc;
    }
}

// The reference: T.81's inverse DCT in floating point.
void reference_idct(const double* coef, double* out) {
    // With only coef[0] set, both scale factors are sqrt(0.5) and the final division by 4 leaves
    // coef[0] / 8 in every sample, the scale the integer transforms must share.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * coef[8 * v + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                         std::cos((2 * y + 1) * v * std::numbers::pi / 16);
                }
            out[8 * y + x] = s / 4;
        }
}

TEST(JpegDct, InverseMatchesTheDefinitionWithinOneUnit) {
    // A fixed seed makes a failing trial number repeat from run to run with the same C library.
    std::srand(5);
    int32_t unit8[64], unit12[64];
    for (int i = 0; i < 64; ++i) unit8[i] = unit12[i] = 1;
    DCT_quant_table_prescale(unit8);
    DCT_quant_table_prescale_12(unit12);
    for (int trial = 0; trial < 200; ++trial) {
        double coef[64];
        int32_t blk8[64], blk12[64];
        for (int k = 0; k < 64; ++k) {
            const int n = JPEG_zigzag[k];
            // The first ten zigzag positions always get a level from -80 to 80; later ones get one
            // about a quarter of the time, so the high frequencies stay sparse.
            const int32_t level = k < 10 || std::rand() % 4 == 0 ? std::rand() % 161 - 80 : 0;
            coef[n] = level;
            blk8[n] = level * unit8[k];
            // The 12-bit block holds 16 times the 8-bit levels, so one reference serves both after
            // scaling by 16. Its tolerance of 48 is three units on the 8-bit scale.
            blk12[n] = level * 16 * unit12[k];
        }
        double ref[64];
        reference_idct(coef, ref);
        int8_t out8[64];
        int16_t out12[64];
        DCT_inverse_8x8(blk8, out8, 8);
        DCT_inverse_8x8_12(blk12, out12, 8);
        for (int i = 0; i < 64; ++i) {
            // The reference has no range limit, so it is clamped like the output before the two
            // are compared.
            const double r = std::max(-128.0, std::min(127.0, ref[i]));
            EXPECT_LE(std::fabs(out8[i] - r), 1.5) << trial << " " << i;
            const double r12 = std::max(-2048.0, std::min(2047.0, ref[i] * 16));
            EXPECT_LE(std::fabs(out12[i] - r12), 48.0) << trial << " " << i;
        }
    }
}

TEST(JpegDct, ReducedTransformsClampAndAgreeOnUniformBlocks) {
    int32_t blk[64] = {};
    int8_t out[64];
    // (1020 + 4) >> 3 is 128, one past the top of the range, and (-1030 + 4) >> 3 is -129, one
    // below the bottom, so both clamps are reached by the smallest step.
    blk[0] = 1020;
    DCT_inverse_1x1(blk, out, 1);
    EXPECT_EQ(out[0], 127);
    blk[0] = -1030;
    DCT_inverse_1x1(blk, out, 1);
    EXPECT_EQ(out[0], -128);
    for (int32_t dc : {-400, 0, 96, 333}) {
        int32_t b4[64] = {}, b2[64] = {};
        b4[0] = b2[0] = dc;
        int8_t o4[16], o2[4];
        DCT_inverse_4x4(b4, o4, 4);
        DCT_inverse_2x2(b2, o2, 2);
        const int expected = static_cast<int>(std::lround(dc / 8.0));
        for (int8_t v : o4) EXPECT_LE(std::abs(v - expected), 1);
        for (int8_t v : o2) EXPECT_LE(std::abs(v - expected), 1);
    }
}

TEST(JpegDct, HostileCoefficientsStayDefined) {
    // Values at the dequantization limit through every transform: no overflow, clamped output.
    int32_t blk[64];
    int8_t out8[64];
    int16_t out12[64];
    for (int sign : {1, -1}) {
        for (int i = 0; i < 64; ++i) blk[i] = sign * (i % 2 ? JPEG_COEF_LIMIT : -JPEG_COEF_LIMIT);
        DCT_inverse_8x8(blk, out8, 8);
        // The block is filled again because the 8x8 inverses run their column pass in place. The
        // 4x4 and 2x2 inverses write to their own workspace, which is why those two calls can
        // share one fill.
        for (int i = 0; i < 64; ++i) blk[i] = sign * JPEG_COEF_LIMIT;
        DCT_inverse_8x8_12(blk, out12, 8);
        for (int i = 0; i < 64; ++i) blk[i] = -sign * JPEG_COEF_LIMIT;
        DCT_inverse_4x4(blk, out8, 4);
        DCT_inverse_2x2(blk, out8, 2);
    }
    // The full product is about 9.9e11, far beyond 32 bits, so the limit must be applied before
    // the value is narrowed.
    EXPECT_EQ(JPEG_dequantize(32767, 65535 * 462), JPEG_COEF_LIMIT);
    EXPECT_EQ(JPEG_dequantize(-32768, 65535 * 462), -JPEG_COEF_LIMIT);
}

TEST(JpegDct, RawCoefficientsRoundTrip) {
    int32_t blk[64];
    for (int i = 0; i < 64; ++i) blk[i] = (i * 977) % 4001 - 2000;
    blk[5] = -2;
    uint8_t rows[8 * 16];
    int32_t copy[64];
    std::copy(blk, blk + 64, copy);
    DCT_coefficients_store(copy, rows, 16);
    // -2 is 0xFFFE in 16 bits. Each byte is stored plus 0x80, low byte first, so coefficient 5
    // occupies bytes 10 and 11 as 0x7E and 0x7F.
    EXPECT_EQ(rows[10], 0x7E);
    EXPECT_EQ(rows[11], 0x7F);
    // Reader: each byte + 128 is the unsigned sample; encoder: sample - 128 is the signed input.
    int8_t shifted[8 * 16];
    // For the -2 above the pair becomes 126 and 127; the load computes 127 * 256 + 126 - 0x7F80,
    // which is -2 again.
    for (int i = 0; i < 128; ++i) shifted[i] = static_cast<int8_t>(static_cast<uint8_t>(rows[i] + 128) - 128);
    int16_t back[64];
    DCT_coefficients_load(shifted, back, 16);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(back[i], blk[i]) << i;
}

TEST(JpegDct, ForwardThenInverseRestoresSamples) {
    int8_t in[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<int8_t>((i * 37) % 200 - 100);
    int16_t coef[64];
    DCT_forward_8x8(in, coef, 8);
    int32_t q[64], blk[64];
    for (int& e : q) e = 1;
    DCT_quant_table_prescale(q);
    // Eight times the coefficients from the 8-bit transform.
    for (int k = 0; k < 64; ++k) {
        const int32_t x = coef[JPEG_zigzag[k]];
        // Rounds to the nearest with halves away from zero, the same for both signs: 12 gives 16 /
        // 8 = 2 and -12 gives -2.
        blk[JPEG_zigzag[k]] = (x < 0 ? -((4 - x) / 8) : (x + 4) / 8) * q[k];
    }
    int8_t out[64];
    DCT_inverse_8x8(blk, out, 8);
    for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(out[i] - in[i]), 2) << i;
    int16_t in12[64];
    for (int i = 0; i < 64; ++i) in12[i] = static_cast<int16_t>(in[i] * 16);
    DCT_forward_8x8_12(in12, coef, 8);
    for (int& e : q) e = 1;
    DCT_quant_table_prescale_12(q);
    // No division by eight here: the 12-bit forward transform already includes it in its last
    // shift.
    for (int k = 0; k < 64; ++k) blk[JPEG_zigzag[k]] = coef[JPEG_zigzag[k]] * q[k];
    int16_t out12[64];
    DCT_inverse_8x8_12(blk, out12, 8);
    for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(out12[i] - in12[i]), 96) << i;
}

}  // namespace
