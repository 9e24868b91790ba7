// The encoder's vector front end against its scalar reference: every colour triple, the chroma
// sums, transform blocks from plain to the extremes 8-bit samples reach, and quantization over
// every divisor a table holds, under every instruction set compiled in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg_codec.h"
#include "jpeg_enc_pvt.h"
#include "jpeg_targets_testing.h"

namespace {

using jpeg_test::for_each_target;
using jpeg_test::swept;

TEST(JpegEncVector, ColourConversionMatchesScalarForEveryTriple) {
    for_each_target([] {
        std::vector<uint8_t> rgb(3 * 65536);
        std::vector<int32_t> y(65536), cb(65536), cr(65536);
        for (int r = 0; r < 256; ++r) {
            if (!swept(r)) continue;
            for (int i = 0; i < 65536; ++i) {
                rgb[3 * i] = static_cast<uint8_t>(r);
                rgb[3 * i + 1] = static_cast<uint8_t>(i >> 8);
                rgb[3 * i + 2] = static_cast<uint8_t>(i);
            }
            // An odd count leaves a tail the vector form does not touch.
            std::fill(y.begin(), y.end(), -1);
            const int32_t done = JPEG_enc_rgb_ycc_vector(65533, rgb.data(), y.data(), cb.data(), cr.data());
            ASSERT_LE(done, 65533);
            ASSERT_GT(done, 65533 - 64);
            ASSERT_EQ(y[done], -1);
            for (int i = 0; i < done; ++i) {
                int32_t ey, ecb, ecr;
                JPEG_rgb_to_ycc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], &ey, &ecb, &ecr);
                ASSERT_TRUE(y[i] == ey && cb[i] == ecb && cr[i] == ecr)
                    << "RGB " << r << " " << (i >> 8) << " " << (i & 255);
            }
        }
    });
}

// Grey widening, level shift, the sums of 1 and 2 samples across and the reduced rows, on rows
// of every sample value and counts around the vector widths.
TEST(JpegEncVector, RowStagesMatchScalar) {
    for_each_target([] {
        std::mt19937 rng(3);
        for (int32_t count : {1, 7, 8, 15, 16, 17, 33, 64, 255, 1001}) {
            SCOPED_TRACE(count);
            // Pairs of the second row start one sample in: one more than two a sum.
            std::vector<uint8_t> bytes(2 * count + 1);
            for (auto& b : bytes) b = static_cast<uint8_t>(rng());
            bytes.front() = 0;
            bytes[bytes.size() / 2] = 255;
            std::vector<int32_t> t(2 * count + 1), widened(count, -1);
            for (int32_t x = 0; x <= 2 * count; ++x) t[x] = bytes[x];
            const int32_t w = JPEG_enc_grey_widen_vector(count, bytes.data(), widened.data());
            ASSERT_LE(w, count);
            for (int32_t x = 0; x < count; ++x) ASSERT_EQ(widened[x], x < w ? t[x] : -1) << x;

            std::vector<int16_t> shifted(count, 0x5555);
            const int32_t s = JPEG_enc_level_shift_vector(count, t.data(), 128, shifted.data());
            for (int32_t x = 0; x < count; ++x) ASSERT_EQ(shifted[x], x < s ? t[x] - 128 : 0x5555) << x;

            // Two rows of pairs and two of singles, then the reduction by 4 and by 2.
            for (int pairs : {1, 0}) {
                std::vector<int32_t> acc(count, 0), want(count, 0);
                for (int row = 0; row < 2; ++row) {
                    int32_t done = pairs ? JPEG_enc_sum_pairs_vector(count, t.data() + row, acc.data())
                                         : JPEG_enc_sum_singles_vector(count, t.data() + row, acc.data());
                    for (int32_t x = done; x < count; ++x)
                        acc[x] += pairs ? t[row + 2 * x] + t[row + 2 * x + 1] : t[row + x];
                    for (int32_t x = 0; x < count; ++x)
                        want[x] += pairs ? t[row + 2 * x] + t[row + 2 * x + 1] : t[row + x];
                }
                ASSERT_EQ(acc, want);
                const int32_t shift = pairs ? 2 : 1;
                std::vector<int16_t> out(count, 0x5555);
                const int32_t e = JPEG_enc_reduce_emit_vector(count, acc.data(), shift, 128, 1, 2, out.data());
                for (int32_t x = 0; x < count; ++x) {
                    ASSERT_EQ(out[x], x < e ? ((want[x] + (x & 1 ? 2 : 1)) >> shift) - 128 : 0x5555) << x;
                    ASSERT_EQ(acc[x], x < e ? 0 : want[x]) << x;  // cleared for the next rows
                }
            }
        }
    });
}

// RGB rows straight into planes and sums: the same values as the conversion rows followed by the
// level shift or the sums, for counts around the vector widths; nothing past what is reported
// done is touched.
TEST(JpegEncVector, ConvertedRowsIntoPlanesAndSumsMatchScalar) {
    for_each_target([] {
        std::mt19937 rng(8);
        for (int32_t count : {1, 15, 16, 17, 63, 64, 65, 129, 1001}) {
            SCOPED_TRACE(count);
            std::vector<uint8_t> rgb(3 * count);
            for (auto& b : rgb) b = static_cast<uint8_t>(rng() % 5 == 0 ? (rng() & 1) * 255 : rng());
            std::vector<int32_t> ycc[3];
            for (auto& row : ycc) row.resize(count);
            for (int32_t x = 0; x < count; ++x)
                JPEG_rgb_to_ycc(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], &ycc[0][x], &ycc[1][x], &ycc[2][x]);
            std::vector<int16_t> planes[3];
            for (auto& row : planes) row.assign(count, 0x5555);
            const int32_t p =
                JPEG_enc_rgb_planes_vector(count, rgb.data(), planes[0].data(), planes[1].data(), planes[2].data());
            ASSERT_LE(p, count);
            for (int c = 0; c < 3; ++c)
                for (int32_t x = 0; x < count; ++x) ASSERT_EQ(planes[c][x], x < p ? ycc[c][x] - 128 : 0x5555) << x;
            for (int32_t hr : {1, 2}) {
                std::vector<int16_t> y(count, 0x5555);
                std::vector<int32_t> sums[2];
                for (auto& row : sums) row.assign(count, 1000);  // the rows above, summed already
                const int32_t s =
                    JPEG_enc_rgb_sums_vector(count, rgb.data(), y.data(), sums[0].data(), sums[1].data(), hr);
                ASSERT_LE(s, count);
                ASSERT_EQ(s % hr, 0);
                for (int32_t x = 0; x < count; ++x) ASSERT_EQ(y[x], x < s ? ycc[0][x] - 128 : 0x5555) << x;
                for (int c = 0; c < 2; ++c)
                    for (int32_t x = 0; x < count; ++x) {
                        int32_t want = 1000;
                        if (x < s / hr)
                            for (int j = 0; j < hr; ++j) want += ycc[c + 1][x * hr + j];
                        ASSERT_EQ(sums[c][x], want) << "hr " << hr << " x " << x;
                    }
            }
        }
    });
}

// Blocks of level-shifted samples: random ones of several spreads, flat ones at both ends, and
// for every coefficient the block of +-128 whose signs follow its basis function (the largest
// value that coefficient, and the sums feeding it, can take).
std::vector<std::vector<int16_t>> sample_blocks() {
    std::vector<std::vector<int16_t>> blocks;
    std::mt19937 rng(9);
    for (int spread : {2, 20, 128})
        for (int n = 0; n < 3000; ++n) {
            std::uniform_int_distribution<int> v(-spread, spread - 1);
            std::vector<int16_t> b(64);
            for (auto& s : b) s = static_cast<int16_t>(v(rng));
            blocks.push_back(b);
        }
    for (int16_t flat : {-128, 127, 0}) blocks.emplace_back(64, flat);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            for (int sign : {1, -1}) {
                std::vector<int16_t> b(64);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const double basis =
                            std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                        b[8 * y + x] = static_cast<int16_t>(sign * basis >= 0 ? 127 : -128);
                    }
                blocks.push_back(b);
            }
    return blocks;
}

TEST(JpegEncVector, ForwardTransformMatchesScalar) {
    const std::vector<std::vector<int16_t>> blocks = sample_blocks();
    for_each_target([&] {
        for (size_t n = 0; n < blocks.size(); ++n) {
            // In a plane 11 samples wide, as the planes hold them.
            int16_t plane[8 * 11];
            int8_t bytes[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 11; ++x) plane[11 * y + x] = x < 8 ? blocks[n][8 * y + x] : 0x7777;
            for (int i = 0; i < 64; ++i) bytes[i] = static_cast<int8_t>(blocks[n][i]);
            int16_t want[64], got[64];
            DCT_forward_8x8(bytes, want, 8);
            DCT_forward_8x8_plane_vector(plane, 11, got);
            ASSERT_EQ(std::memcmp(want, got, sizeof(want)), 0) << "block " << n;
        }
    });
}

// Every divisor a table holds (1..255) with every 16-bit coefficient, and mixed tables with
// random and transformed blocks.
TEST(JpegEncVector, QuantizationMatchesScalar) {
    std::vector<std::vector<int16_t>> coefs;
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300);
    for (int n = 0; n < 200; ++n) {
        std::vector<int16_t> c(64);
        for (auto& v : c) v = static_cast<int16_t>(n % 2 ? any(rng) : small(rng));
        coefs.push_back(c);
    }
    for (const auto& b : sample_blocks()) {
        int8_t bytes[64];
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<int8_t>(b[i]);
        std::vector<int16_t> c(64);
        DCT_forward_8x8(bytes, c.data(), 8);
        coefs.push_back(c);
        if (coefs.size() > 2000) break;
    }
    auto same = [](const EncQuant& scalar, const EncQuant& vector, const int16_t* coef) {
        int16_t want[64], got[64];
        const uint64_t want_bits = JPEG_enc_quantize_zigzag(scalar, coef, want);
        const uint64_t got_bits = JPEG_enc_quantize_zigzag(vector, coef, got);
        return std::memcmp(want, got, sizeof(want)) == 0 && want_bits == got_bits;
    };
    for_each_target([&] {
        int32_t divisors[64];
        EncQuant scalar, vector;
        for (int32_t d = 1; d <= 255; ++d) {
            if (!swept(d)) continue;
            std::fill(divisors, divisors + 64, d);
            JPEG_enc_quant_prepare(divisors, &scalar);
            JPEG_enc_quant_prepare(divisors, &vector);
            vector.vector = true;
            for (int32_t first = -32768; first < 32768; first += 64) {
                int16_t coef[64];
                for (int i = 0; i < 64; ++i) coef[i] = static_cast<int16_t>(first + i);
                ASSERT_TRUE(same(scalar, vector, coef)) << "divisor " << d << " coefficients from " << first;
            }
        }
        for (int32_t first = 1; first <= 255; first += 7) {
            for (int i = 0; i < 64; ++i) divisors[i] = 1 + (first + 3 * i) % 255;
            JPEG_enc_quant_prepare(divisors, &scalar);
            JPEG_enc_quant_prepare(divisors, &vector);
            vector.vector = true;
            for (size_t n = 0; n < coefs.size(); ++n)
                ASSERT_TRUE(same(scalar, vector, coefs[n].data())) << "divisors from " << first << " block " << n;
        }
    });
}

// The one call a block of the vector road against the scalar stages one after the other: the
// transform, quantization into zigzag order, the non-zero AC bits, and each non-zero
// coefficient's category and extra bits (the value, or value - 1 + 2^category when negative).
TEST(JpegEncVector, TransformWithQuantizationAndSizesMatchesScalarStages) {
    const std::vector<std::vector<int16_t>> blocks = sample_blocks();
    std::vector<std::vector<int32_t>> tables;
    for (int32_t d : {1, 2, 3, 16, 255}) tables.emplace_back(64, d);
    for (int32_t first : {1, 50, 200}) {
        std::vector<int32_t> t(64);
        for (int i = 0; i < 64; ++i) t[i] = 1 + (first + 5 * i) % 255;
        tables.push_back(t);
    }
    for_each_target([&] {
        for (size_t t = 0; t < tables.size(); ++t) {
            EncQuant scalar, vector;
            JPEG_enc_quant_prepare(tables[t].data(), &scalar);
            JPEG_enc_quant_prepare(tables[t].data(), &vector);
            vector.vector = true;
            for (size_t n = 0; n < blocks.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "table " << t << " block " << n);
                int16_t plane[8 * 11];
                int8_t bytes[64];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 11; ++x) plane[11 * y + x] = x < 8 ? blocks[n][8 * y + x] : 0x7777;
                for (int i = 0; i < 64; ++i) bytes[i] = static_cast<int8_t>(blocks[n][i]);
                int16_t coef[64], want[64];
                DCT_forward_8x8(bytes, coef, 8);
                const uint64_t want_bits = JPEG_enc_quantize_zigzag(scalar, coef, want);
                EncBlock got;
                JPEG_enc_transform_quantize_vector(plane, 11, vector, got);
                ASSERT_EQ(std::memcmp(want, got.q, sizeof(want)), 0);
                ASSERT_EQ(got.nonzero, want_bits);
                for (int k = 1; k < 64; ++k) {
                    if (!want[k]) continue;
                    const int32_t v = want[k], a = v < 0 ? -v : v;
                    int32_t size = 0;
                    while ((1 << size) <= a) ++size;
                    ASSERT_EQ(got.size[k], size) << "coefficient " << k << " value " << v;
                    ASSERT_EQ(got.extra[k], v < 0 ? v + (1 << size) - 1 : v) << "coefficient " << k << " value " << v;
                }
            }
        }
    });
}

// Two horizontally adjacent blocks in one call (one pass of the widest vectors where the processor
// has them) against the one-block call on each: extreme and random blocks side by side, in a plane
// wider than the pair whose samples past it must not reach either block.
TEST(JpegEncVector, BlockPairMatchesTwoSingleBlocks) {
    const std::vector<std::vector<int16_t>> blocks = sample_blocks();
    std::vector<int32_t> table(64);
    for (int i = 0; i < 64; ++i) table[i] = 1 + (7 + 5 * i) % 255;
    for_each_target([&] {
        for (const std::vector<int32_t>& divisors : {std::vector<int32_t>(64, 1), table}) {
            EncQuant q;
            JPEG_enc_quant_prepare(divisors.data(), &q);
            q.vector = true;
            for (size_t n = 0; n < blocks.size(); ++n) {
                const std::vector<int16_t>& left = blocks[n];
                const std::vector<int16_t>& right = blocks[(n * 7919 + 1) % blocks.size()];
                int16_t plane[8 * 19];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 19; ++x)
                        plane[19 * y + x] = x < 8 ? left[8 * y + x] : x < 16 ? right[8 * y + x - 8] : 0x7777;
                EncBlock a, b, want_a, want_b;
                for (EncBlock* k : {&a, &b, &want_a, &want_b})
                    std::memset(static_cast<void*>(k), 0x5A, sizeof(EncBlock));
                JPEG_enc_transform_quantize_pair_vector(plane, 19, q, a, b);
                JPEG_enc_transform_quantize_vector(plane, 19, q, want_a);
                JPEG_enc_transform_quantize_vector(plane + 8, 19, q, want_b);
                ASSERT_EQ(std::memcmp(&a, &want_a, sizeof(EncBlock)), 0) << "left block " << n;
                ASSERT_EQ(std::memcmp(&b, &want_b, sizeof(EncBlock)), 0) << "right block of pair " << n;
            }
        }
    });
}

}  // namespace
