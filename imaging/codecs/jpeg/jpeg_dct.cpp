// Fixed-point DCTs on 8x8 blocks: the full-size inverse for 8- and 12-bit samples (13-bit
// constants, the dequantization tables as read), the reduced
// inverses for 1/2, 1/4 and 1/8 scaled output, the forward transforms of the encoder and the raw
// coefficient pass-through. All integer; sums run in 64 bits so that hostile coefficients wrap
// nothing.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "jpeg_codec.h"

namespace {

// floor(N / (s_v s_u)) with s_0 = 1, s_k = sqrt(2) cos(k pi / 16); (4, 4) holds N - 1.
int32_t scale_entry(int32_t n, int v, int u) {
    auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16.0); };
    if (v == 4 && u == 4) return n - 1;
    return static_cast<int32_t>(std::floor(n / (s(v) * s(u)) + 1e-9));
}

struct scale_tables {
    int32_t inv8[64], inv12[64], fwd8[64], fwd12[64];
    scale_tables() {
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                inv8[8 * v + u] = scale_entry(64, v, u);
                inv12[8 * v + u] = scale_entry(32, v, u);
                fwd8[8 * v + u] = scale_entry(512, v, u);
                fwd12[8 * v + u] = scale_entry(32, v, u);
            }
    }
};

const scale_tables& tables() {
    static const scale_tables t;
    return t;
}

// The slow-but-accurate integer inverse (the Loeffler-Ligtenberg-Moschytz factorisation with
// 13-bit constants), the one the common decoders use by default, so that a file decodes to their
// samples. Inputs are dequantized coefficients; the column pass keeps P extra bits of precision
// (2 at 8 bits, 1 at 12 bits) for the row pass.
constexpr int kConstBits = 13;
constexpr int64_t kC0298 = 2446, kC0390 = 3196, kC0541 = 4433, kC0765 = 6270, kC0899 = 7373, kC1175 = 9633,
                  kC1501 = 12299, kC1847 = 15137, kC1961 = 16069, kC2053 = 16819, kC2562 = 20995, kC3072 = 25172;

// One 8-point pass: y[i] is the output before its descaling shift (scaled by 2^13).
inline void llm_1d(int64_t x0, int64_t x1, int64_t x2, int64_t x3, int64_t x4, int64_t x5, int64_t x6, int64_t x7,
                   int64_t* y) {
    const int64_t z1 = (x2 + x6) * kC0541;
    const int64_t e2 = z1 - x6 * kC1847;
    const int64_t e3 = z1 + x2 * kC0765;
    const int64_t e0 = (x0 + x4) * (int64_t{1} << kConstBits);
    const int64_t e1 = (x0 - x4) * (int64_t{1} << kConstBits);
    const int64_t t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
    const int64_t a1 = x7 + x1, a2 = x5 + x3, a3 = x7 + x3, a4 = x5 + x1;
    const int64_t z5 = (a3 + a4) * kC1175;
    const int64_t m1 = -a1 * kC0899, m2 = -a2 * kC2562, m3 = -a3 * kC1961 + z5, m4 = -a4 * kC0390 + z5;
    const int64_t o0 = x7 * kC0298 + m1 + m3;
    const int64_t o1 = x5 * kC2053 + m2 + m4;
    const int64_t o2 = x3 * kC3072 + m2 + m3;
    const int64_t o3 = x1 * kC1501 + m1 + m4;
    y[0] = t10 + o3;
    y[7] = t10 - o3;
    y[1] = t11 + o2;
    y[6] = t11 - o2;
    y[2] = t12 + o1;
    y[5] = t12 - o1;
    y[3] = t13 + o0;
    y[4] = t13 - o0;
}

inline int64_t descale(int64_t v, int n) { return (v + (int64_t{1} << (n - 1))) >> n; }

// The forward pass of the same factorisation: y[0] and y[4] unscaled, the others scaled by 2^13.
inline void llm_forward_1d(int64_t x0, int64_t x1, int64_t x2, int64_t x3, int64_t x4, int64_t x5, int64_t x6,
                           int64_t x7, int64_t* y) {
    const int64_t t0 = x0 + x7, t7 = x0 - x7, t1 = x1 + x6, t6 = x1 - x6;
    const int64_t t2 = x2 + x5, t5 = x2 - x5, t3 = x3 + x4, t4 = x3 - x4;
    const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    y[0] = t10 + t11;
    y[4] = t10 - t11;
    const int64_t z1 = (t12 + t13) * kC0541;
    y[2] = z1 + t13 * kC0765;
    y[6] = z1 - t12 * kC1847;
    const int64_t a1 = t4 + t7, a2 = t5 + t6, a3 = t4 + t6, a4 = t5 + t7;
    const int64_t z5 = (a3 + a4) * kC1175;
    const int64_t m1 = -a1 * kC0899, m2 = -a2 * kC2562, m3 = -a3 * kC1961 + z5, m4 = -a4 * kC0390 + z5;
    y[7] = t4 * kC0298 + m1 + m3;
    y[5] = t5 * kC2053 + m2 + m4;
    y[3] = t6 * kC3072 + m2 + m3;
    y[1] = t7 * kC1501 + m1 + m4;
}

template <int P>
inline void llm_columns(int32_t* blk, int first = 0) {
    for (int col = first; col < 8; ++col) {
        int32_t* p = blk + col;
        if ((p[8] | p[16] | p[24] | p[32] | p[40] | p[48] | p[56]) == 0) {  // every output is the DC term
            const auto dc = static_cast<int32_t>(int64_t{p[0]} * (1 << P));
            p[0] = p[8] = p[16] = p[24] = p[32] = p[40] = p[48] = p[56] = dc;
            continue;
        }
        int64_t y[8];
        llm_1d(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56], y);
        // Column outputs stay below 2^31 for inputs held to JPEG_COEF_LIMIT.
        for (int i = 0; i < 8; ++i) p[8 * i] = static_cast<int32_t>(descale(y[i], kConstBits - P));
    }
}

inline int8_t clamp8(int64_t v) { return static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v); }

// Reduced inverse: one 4-point pass (13-bit constants) over x0, x1, x2, x3, x5, x6, x7.
inline void red4(int64_t x0, int64_t x1, int64_t x2, int64_t x3, int64_t x5, int64_t x6, int64_t x7, int64_t rnd,
                 int shift, int64_t* r) {
    const int64_t e0 = x0 * 16384;
    const int64_t e2 = 15137 * x2 - 6270 * x6;
    const int64_t a = e0 + e2;
    const int64_t d = e0 - e2;
    const int64_t p = 8697 * x1 - 17799 * x3 + 11893 * x5 - 1730 * x7;
    const int64_t q = 20995 * x1 + 7373 * x3 - 4926 * x5 - 4176 * x7;
    r[0] = (a + q + rnd) >> shift;
    r[1] = (d + p + rnd) >> shift;
    r[2] = (d - p + rnd) >> shift;
    r[3] = (a - q + rnd) >> shift;
}

inline void red2(int64_t x0, int64_t x1, int64_t x3, int64_t x5, int64_t x7, int64_t rnd, int shift, int64_t* r) {
    const int64_t e = x0 * 32768;
    const int64_t p = 29692 * x1 - 10426 * x3 + 6967 * x5 - 5906 * x7;
    r[0] = (e + p + rnd) >> shift;
    r[1] = (e - p + rnd) >> shift;
}

}  // namespace

void DCT_inverse_8x8(int32_t* blk, void* out, int32_t step) { DCT_inverse_8x8_from(blk, out, step, 0); }

void DCT_inverse_8x8_from(int32_t* blk, void* out, int32_t step, int32_t first_column) {
    llm_columns<2>(blk, first_column);
    DCT_inverse_8x8_rows(blk, out, step);
}

void DCT_inverse_8x8_rows(const int32_t* blk, void* out, int32_t step) {
    auto* o = static_cast<int8_t*>(out);
    for (int row = 0; row < 8; ++row, o += step) {
        const int32_t* p = blk + 8 * row;
        if ((p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) == 0) {
            const int8_t v = clamp8(descale(p[0], 2 + 3));
            for (int i = 0; i < 8; ++i) o[i] = v;
            continue;
        }
        int64_t y[8];
        llm_1d(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], y);
        for (int i = 0; i < 8; ++i) o[i] = clamp8(descale(y[i], kConstBits + 2 + 3));
    }
}

void DCT_inverse_8x8_12(int32_t* blk, void* out, int32_t step) {
    llm_columns<1>(blk);
    auto* o = static_cast<int16_t*>(out);
    for (int row = 0; row < 8; ++row, o += step) {
        const int32_t* p = blk + 8 * row;
        int64_t y[8];
        llm_1d(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], y);
        for (int i = 0; i < 8; ++i)
            o[i] = static_cast<int16_t>(std::clamp<int64_t>(descale(y[i], kConstBits + 1 + 3), -2048, 2047));
    }
}

void DCT_inverse_4x4(int32_t* blk, void* out, int32_t step) {
    int64_t ws[4][8] = {};  // workspace rows 0..3, columns 0..7
    for (int col = 0; col < 8; ++col) {
        if (col == 4) continue;
        const int32_t* p = blk + col;
        if ((p[8] | p[16] | p[24] | p[40] | p[48] | p[56]) == 0) {
            for (int r = 0; r < 4; ++r) ws[r][col] = int64_t{p[0]} * 4;
            continue;
        }
        int64_t r4[4];
        red4(p[0], p[8], p[16], p[24], p[40], p[48], p[56], 2048, 12, r4);
        for (int r = 0; r < 4; ++r) ws[r][col] = r4[r];
    }
    auto* o = static_cast<int8_t*>(out);
    for (int r = 0; r < 4; ++r, o += step) {
        const int64_t* w = ws[r];
        int64_t r4[4];
        red4(w[0], w[1], w[2], w[3], w[5], w[6], w[7], int64_t{1} << 18, 19, r4);
        for (int i = 0; i < 4; ++i) o[i] = clamp8(r4[i]);
    }
}

void DCT_inverse_2x2(int32_t* blk, void* out, int32_t step) {
    int64_t ws[2][8] = {};
    for (int col : {0, 1, 3, 5, 7}) {
        const int32_t* p = blk + col;
        if ((p[8] | p[24] | p[40] | p[56]) == 0) {
            ws[0][col] = ws[1][col] = int64_t{p[0]} * 4;
            continue;
        }
        int64_t r2[2];
        red2(p[0], p[8], p[24], p[40], p[56], 4096, 13, r2);
        ws[0][col] = r2[0];
        ws[1][col] = r2[1];
    }
    auto* o = static_cast<int8_t*>(out);
    for (int r = 0; r < 2; ++r, o += step) {
        const int64_t* w = ws[r];
        int64_t r2[2];
        red2(w[0], w[1], w[3], w[5], w[7], int64_t{1} << 19, 20, r2);
        o[0] = clamp8(r2[0]);
        o[1] = clamp8(r2[1]);
    }
}

void DCT_inverse_1x1(int32_t* blk, void* out, int32_t) {
    *static_cast<int8_t*>(out) = clamp8((int64_t{blk[0]} + 4) >> 3);
}

void DCT_coefficients_store(int32_t* blk, void* out, int32_t step) {
    auto* o = static_cast<uint8_t*>(out);
    for (int row = 0; row < 8; ++row, o += step)
        for (int i = 0; i < 8; ++i) {
            const auto v = static_cast<uint32_t>(blk[8 * row + i]);
            o[2 * i] = static_cast<uint8_t>((v & 0xFF) + 0x80);
            o[2 * i + 1] = static_cast<uint8_t>(((v >> 8) & 0xFF) + 0x80);
        }
}

void DCT_coefficients_load(const int8_t* in, int16_t* out, int32_t step) {
    for (int row = 0; row < 8; ++row, in += step)
        for (int i = 0; i < 8; ++i) {
            // The sample pairs were level-shifted by -128 each; this undoes it in 16 bits.
            const auto v = static_cast<uint16_t>(static_cast<uint16_t>(in[2 * i + 1] * 256) +
                                                 static_cast<uint16_t>(in[2 * i]) - 0x7F80u);
            out[8 * row + i] = static_cast<int16_t>(v);
        }
}

void DCT_forward_8x8(const int8_t* in, int16_t* out, int32_t step) {
    // The accurate integer transform with 13-bit constants, two bits of extra precision between
    // the passes; its outputs are eight times the coefficients (the quantization's divisors are
    // eight times the table's), so that each coefficient is rounded once.
    constexpr int kPass = 2;
    int64_t ws[64];
    for (int row = 0; row < 8; ++row, in += step) {
        int64_t y[8];
        llm_forward_1d(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], y);
        ws[8 * row + 0] = y[0] * (1 << kPass);
        ws[8 * row + 4] = y[4] * (1 << kPass);
        for (int i : {1, 2, 3, 5, 6, 7}) ws[8 * row + i] = descale(y[i], kConstBits - kPass);
    }
    for (int col = 0; col < 8; ++col) {
        const int64_t* p = ws + col;
        int64_t y[8];
        llm_forward_1d(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56], y);
        for (int v = 0; v < 8; ++v)
            out[8 * v + col] = static_cast<int16_t>(descale(y[v], v == 0 || v == 4 ? kPass : kConstBits + kPass));
    }
}

void DCT_forward_8x8_12(const int16_t* in, int16_t* out, int32_t step) {
    // The accurate integer transform with 13-bit constants (the inverse's factorisation run
    // forward), one bit of extra precision between the passes; its outputs are eight times the
    // coefficients, rounded to them once at the end.
    constexpr int kPass = 1;
    int64_t ws[64];
    for (int row = 0; row < 8; ++row, in += step) {
        int64_t y[8];
        llm_forward_1d(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], y);
        ws[8 * row + 0] = y[0] * (1 << kPass);
        ws[8 * row + 4] = y[4] * (1 << kPass);
        for (int i : {1, 2, 3, 5, 6, 7}) ws[8 * row + i] = descale(y[i], kConstBits - kPass);
    }
    for (int col = 0; col < 8; ++col) {
        const int64_t* p = ws + col;
        int64_t y[8];
        llm_forward_1d(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56], y);
        for (int v = 0; v < 8; ++v) {
            const int shift = (v == 0 || v == 4 ? kPass : kConstBits + kPass) + 3;
            out[8 * v + col] = static_cast<int16_t>(std::clamp<int64_t>(descale(y[v], shift), -32768, 32767));
        }
    }
}

// The transforms take the coefficients dequantized by the tables as read.
void DCT_quant_table_prescale(int32_t*) {}

void DCT_quant_table_prescale_12(int32_t*) {}

void DCT_quant_table_unit(int32_t* table) {
    for (int i = 0; i < 64; ++i) table[i] = 1;
}

// Exposed for the tests: the four scale tables in natural order.
const int32_t* DCT_scale_table_get(int which) {
    const scale_tables& t = tables();
    switch (which) {
        case 0: return t.inv8;
        case 1: return t.inv12;
        case 2: return t.fwd8;
        default: return t.fwd12;
    }
}
