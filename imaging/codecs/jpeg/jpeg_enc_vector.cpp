// Vector-instruction forms of the encoder's front end, compiled for several instruction sets and
// chosen at run time (SSE4, AVX2, AVX-512, or the portable fallback): RGB to YCbCr rows, grey
// rows, the chroma reduction by sums, the 8-bit forward transform and the quantization into
// zigzag order. Each gives exactly the results of the scalar routine it stands for; the scalar
// code stays the reference.
//
// The forward transform runs in 32-bit lanes. Its scalar form sums in 64 bits; its inputs are
// level-shifted 8-bit samples, for which every output of either pass before its descaling is
// below 2^31 (the row pass's below 2^23, the column pass's eight times a coefficient times 2^15,
// below 2^29); products and partial sums may wrap, the outputs they add up to do not.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "jpeg_enc_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "jpeg_codec.h"
#include "jpeg_enc_pvt.h"
#include "jpeg_vector_inl.h"

HWY_BEFORE_NAMESPACE();
namespace jpeg_enc_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// RGB to YCbCr with the scalar integer arithmetic: Y = (19595 R + 38470 G + 7471 B + 2^15) >> 16,
// Cb = (2^15 B - 11058 R - 21710 G + 8421375) >> 16, Cr = (2^15 R - 27440 G - 5328 B + 8421375)
// >> 16, in 32-bit lanes (every sum is below 2^24). The pixels are split into planes a whole
// vector of bytes at a time, then widened a quarter of it at a time; sink(j, y, cb, cr) takes the
// quarter starting at pixel j. Returns the pixels done; the rest are the caller's.
template <class Sink>
HWY_INLINE int32_t ConvertRow(int32_t count, const uint8_t* rgb, Sink sink) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> du8;
    using V = hn::Vec<decltype(d)>;
    const V kyr = hn::Set(d, 19595), kyg = hn::Set(d, 38470), kyb = hn::Set(d, 7471), half = hn::Set(d, 32768);
    const V kcr = hn::Set(d, -11058), kcg = hn::Set(d, -21710), kround = hn::Set(d, 8421375);
    const V krg = hn::Set(d, -27440), krb = hn::Set(d, -5328);
    const int32_t n = static_cast<int32_t>(hn::Lanes(d8)), quarter = static_cast<int32_t>(hn::Lanes(d));
    HWY_ALIGN uint8_t planes[3][hn::MaxLanes(d8)];
    int32_t i = 0;
    for (; i + n <= count; i += n) {
        hn::Vec<decltype(d8)> r8, g8, b8;
        hn::LoadInterleaved3(d8, rgb + 3 * i, r8, g8, b8);
        hn::Store(r8, d8, planes[0]);
        hn::Store(g8, d8, planes[1]);
        hn::Store(b8, d8, planes[2]);
        for (int32_t j = 0; j < n; j += quarter) {
            const V r = hn::PromoteTo(d, hn::Load(du8, planes[0] + j));
            const V g = hn::PromoteTo(d, hn::Load(du8, planes[1] + j));
            const V b = hn::PromoteTo(d, hn::Load(du8, planes[2] + j));
            const V yy = hn::Add(hn::Add(hn::Mul(r, kyr), hn::Mul(g, kyg)), hn::Add(hn::Mul(b, kyb), half));
            const V cbv = hn::Add(hn::Add(hn::ShiftLeft<15>(b), hn::Mul(r, kcr)), hn::Add(hn::Mul(g, kcg), kround));
            const V crv = hn::Add(hn::Add(hn::ShiftLeft<15>(r), hn::Mul(g, krg)), hn::Add(hn::Mul(b, krb), kround));
            sink(i + j, hn::ShiftRight<16>(yy), hn::ShiftRight<16>(cbv), hn::ShiftRight<16>(crv));
        }
    }
    return i;
}

// Into three rows of samples.
int32_t RgbYcc(int32_t count, const uint8_t* rgb, int32_t* y, int32_t* cb, int32_t* cr) {
    const hn::ScalableTag<int32_t> d;
    return ConvertRow(count, rgb, [&](int32_t j, auto vy, auto vcb, auto vcr) {
        hn::StoreU(vy, d, y + j);
        hn::StoreU(vcb, d, cb + j);
        hn::StoreU(vcr, d, cr + j);
    });
}

// Straight into the three planes, level-shifted (4:4:4).
int32_t RgbPlanes(int32_t count, const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const auto level = hn::Set(d, 128);
    return ConvertRow(count, rgb, [&](int32_t j, auto vy, auto vcb, auto vcr) {
        hn::StoreU(hn::DemoteTo(d16, hn::Sub(vy, level)), d16, y + j);
        hn::StoreU(hn::DemoteTo(d16, hn::Sub(vcb, level)), d16, cb + j);
        hn::StoreU(hn::DemoteTo(d16, hn::Sub(vcr, level)), d16, cr + j);
    });
}

// Luminance straight into its plane, level-shifted; chroma added to the reduction's sums, by
// single samples (hr 1) or pairs across (hr 2). The pairs need an even count of pixels a vector,
// which one lane does not give: the portable one-lane form leaves the row to the caller.
int32_t RgbSums(int32_t count, const uint8_t* rgb, int16_t* y, int32_t* cb, int32_t* cr, int32_t hr) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const auto level = hn::Set(d, 128);
    const int32_t quarter = static_cast<int32_t>(hn::Lanes(d));
    if (quarter < 2) return 0;
    if (hr == 1)
        return ConvertRow(count, rgb, [&](int32_t j, auto vy, auto vcb, auto vcr) {
            hn::StoreU(hn::DemoteTo(d16, hn::Sub(vy, level)), d16, y + j);
            hn::StoreU(hn::Add(hn::LoadU(d, cb + j), vcb), d, cb + j);
            hn::StoreU(hn::Add(hn::LoadU(d, cr + j), vcr), d, cr + j);
        });
    // Pairs: each quarter's chroma waits in a buffer for the next one; two quarters give one
    // vector of sums.
    HWY_ALIGN int32_t pending[2][2 * hn::MaxLanes(d)];
    return ConvertRow(count, rgb, [&](int32_t j, auto vy, auto vcb, auto vcr) {
        hn::StoreU(hn::DemoteTo(d16, hn::Sub(vy, level)), d16, y + j);
        const int32_t slot = (j / quarter) & 1;
        hn::Store(vcb, d, pending[0] + slot * quarter);
        hn::Store(vcr, d, pending[1] + slot * quarter);
        if (!slot) return;
        const int32_t x = (j - quarter) / 2;
        hn::Vec<decltype(d)> even, odd;
        hn::LoadInterleaved2(d, pending[0], even, odd);
        hn::StoreU(hn::Add(hn::LoadU(d, cb + x), hn::Add(even, odd)), d, cb + x);
        hn::LoadInterleaved2(d, pending[1], even, odd);
        hn::StoreU(hn::Add(hn::LoadU(d, cr + x), hn::Add(even, odd)), d, cr + x);
    });
}

// Grey bytes widened into a row of samples. Returns the samples done; the rest are the caller's.
int32_t GreyWiden(int32_t count, const uint8_t* in, int32_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> du8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    int32_t i = 0;
    for (; i + n <= count; i += n) hn::StoreU(hn::PromoteTo(d, hn::LoadU(du8, in + i)), d, out + i);
    return i;
}

// out[x] = t[x] - level, narrowed to 16 bits as the scalar cast does (the values fit).
int32_t LevelShift(int32_t count, const int32_t* t, int32_t level, int16_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const auto l = hn::Set(d, level);
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    int32_t i = 0;
    for (; i + n <= count; i += n) hn::StoreU(hn::DemoteTo(d16, hn::Sub(hn::LoadU(d, t + i), l)), d16, out + i);
    return i;
}

// The chroma reduction's sums across a row: acc[x] += t[2x] + t[2x + 1] (pairs) or t[x].
int32_t SumPairs(int32_t count, const int32_t* t, int32_t* acc) {
    const hn::ScalableTag<int32_t> d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    int32_t x = 0;
    for (; x + n <= count; x += n) {
        hn::Vec<decltype(d)> even, odd;
        hn::LoadInterleaved2(d, t + 2 * x, even, odd);
        hn::StoreU(hn::Add(hn::LoadU(d, acc + x), hn::Add(even, odd)), d, acc + x);
    }
    return x;
}

int32_t SumSingles(int32_t count, const int32_t* t, int32_t* acc) {
    const hn::ScalableTag<int32_t> d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    int32_t x = 0;
    for (; x + n <= count; x += n) hn::StoreU(hn::Add(hn::LoadU(d, acc + x), hn::LoadU(d, t + x)), d, acc + x);
    return x;
}

// The reduced row: out[x] = ((acc[x] + bias) >> shift) - level, bias even_bias at even x and
// odd_bias at odd x, and acc cleared for the next one.
int32_t ReduceEmit(int32_t count, int32_t* acc, int32_t shift, int32_t level, int32_t even_bias, int32_t odd_bias,
                   int16_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const auto l = hn::Set(d, level);
    const auto zero = hn::Zero(d);
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    HWY_ALIGN int32_t pattern[2 * hn::MaxLanes(d) + 2];
    for (size_t i = 0; i < 2 * hn::MaxLanes(d) + 2; ++i) pattern[i] = (i & 1) ? odd_bias : even_bias;
    int32_t x = 0;
    for (; x + n <= count; x += n) {
        const auto biased = hn::Add(hn::LoadU(d, acc + x), hn::LoadU(d, pattern + (x & 1)));
        const auto v = hn::Sub(hn::ShiftRightSame(biased, shift), l);
        hn::StoreU(hn::DemoteTo(d16, v), d16, out + x);
        hn::StoreU(zero, d, acc + x);
    }
    return x;
}

#if HWY_TARGET != HWY_SCALAR
using jpeg_vector_shared::HWY_NAMESPACE::Transpose8;

// One 8-point pass of the scalar 8-bit forward transform, one row or column per lane: y[0] and
// y[4] unscaled, the others scaled by 2^13.
template <class D, class V>
HWY_INLINE void ForwardButterfly(D d, const V* x, V* y) {
    const V t0 = hn::Add(x[0], x[7]), t7 = hn::Sub(x[0], x[7]), t1 = hn::Add(x[1], x[6]), t6 = hn::Sub(x[1], x[6]);
    const V t2 = hn::Add(x[2], x[5]), t5 = hn::Sub(x[2], x[5]), t3 = hn::Add(x[3], x[4]), t4 = hn::Sub(x[3], x[4]);
    const V t10 = hn::Add(t0, t3), t13 = hn::Sub(t0, t3), t11 = hn::Add(t1, t2), t12 = hn::Sub(t1, t2);
    y[0] = hn::Add(t10, t11);
    y[4] = hn::Sub(t10, t11);
    const V z1 = hn::Mul(hn::Add(t12, t13), hn::Set(d, 4433));
    y[2] = hn::Add(z1, hn::Mul(t13, hn::Set(d, 6270)));
    y[6] = hn::Sub(z1, hn::Mul(t12, hn::Set(d, 15137)));
    const V a1 = hn::Add(t4, t7), a2 = hn::Add(t5, t6), a3 = hn::Add(t4, t6), a4 = hn::Add(t5, t7);
    const V z5 = hn::Mul(hn::Add(a3, a4), hn::Set(d, 9633));
    const V m1 = hn::Mul(a1, hn::Set(d, -7373)), m2 = hn::Mul(a2, hn::Set(d, -20995));
    const V m3 = hn::Add(hn::Mul(a3, hn::Set(d, -16069)), z5), m4 = hn::Add(hn::Mul(a4, hn::Set(d, -3196)), z5);
    y[7] = hn::Add(hn::Mul(t4, hn::Set(d, 2446)), hn::Add(m1, m3));
    y[5] = hn::Add(hn::Mul(t5, hn::Set(d, 16819)), hn::Add(m2, m4));
    y[3] = hn::Add(hn::Mul(t6, hn::Set(d, 25172)), hn::Add(m2, m3));
    y[1] = hn::Add(hn::Mul(t7, hn::Set(d, 12299)), hn::Add(m1, m4));
}

// The row pass's descaling: two bits of precision kept.
template <class D, class V>
HWY_INLINE void DescaleFirst(D d, V* y) {
    const V rnd = hn::Set(d, 1 << 10);
    for (int u = 0; u < 8; ++u)
        y[u] = u == 0 || u == 4 ? hn::ShiftLeft<2>(y[u]) : hn::ShiftRight<11>(hn::Add(y[u], rnd));
}

// The column pass's: to eight times the coefficients.
template <class D, class V>
HWY_INLINE void DescaleSecond(D d, V* x) {
    const V even = hn::Set(d, 1 << 1), odd = hn::Set(d, 1 << 14);
    for (int v = 0; v < 8; ++v)
        x[v] = v == 0 || v == 4 ? hn::ShiftRight<2>(hn::Add(x[v], even)) : hn::ShiftRight<15>(hn::Add(x[v], odd));
}
#endif

// The 8-bit forward transform of one block of a plane (rows step samples apart): each sample
// taken as the scalar road's int8 (the planes hold level-shifted 8-bit samples), then the row
// pass, the column pass and their descaling, into out in natural order (eight times the
// coefficients, as the scalar transform leaves them).
#if HWY_TARGET != HWY_SCALAR
// The transform's rows in 32-bit lanes: out[v] is row v of the block in natural order.
template <class D, class V>
HWY_INLINE void ForwardRows(D d, const int16_t* in, int32_t step, V* out) {
    const hn::Rebind<int16_t, D> d16;
    V x[8], y[8];
    for (int r = 0; r < 8; ++r) {
        // (v << 24) >> 24: the int8 of the sample.
        const V v = hn::PromoteTo(d, hn::LoadU(d16, in + static_cast<ptrdiff_t>(r) * step));
        x[r] = hn::ShiftRight<24>(hn::ShiftLeft<24>(v));
    }
    Transpose8(d, x);  // x[k]: column k, a row per lane
    ForwardButterfly(d, x, y);
    DescaleFirst(d, y);
    Transpose8(d, y);  // y[r]: row r of the first pass
    ForwardButterfly(d, y, x);
    DescaleSecond(d, x);
    for (int v = 0; v < 8; ++v) out[v] = x[v];
}
#endif

void Forward8x8(const int16_t* in, int32_t step, int16_t* out) {
    const hn::CappedTag<int32_t, 8> d;
#if HWY_TARGET != HWY_SCALAR
    if constexpr (hn::MaxLanes(d) == 8) {
        const hn::Rebind<int16_t, decltype(d)> d16;
        hn::Vec<decltype(d)> x[8];
        ForwardRows(d, in, step, x);
        for (int v = 0; v < 8; ++v) hn::StoreU(hn::DemoteTo(d16, x[v]), d16, out + 8 * v);
        return;
    }
#endif
    (void)d;
    int8_t b[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b[8 * y + x] = static_cast<int8_t>(in[static_cast<ptrdiff_t>(y) * step + x]);
    DCT_forward_8x8(b, out, 8);
}

// Quantization as the scalar coder does it, (|x| + d / 2) / d with x's sign, in floats as
// (|x| + d / 2 + 1/2) x (1 / d), truncated. The tables hold divisors 1..255 (8-bit DQT entries),
// eight times that at 8 bits, whose transform leaves outputs below 2^15 eight times the
// coefficients; for these the scalar reciprocal gives the exact quotient q of n = |x| + d / 2 < 2^17. The true
// value of the float product, (n + 1/2) / d, lies at least 1 / (2d) away from q and from q + 1,
// and its two roundings (of 1 / d and of the product) move it by less than 2^-23 of it, below
// 2^-6 / d: the truncation gives q. Then the zigzag order and the non-zero AC bits.
uint64_t QuantizeZigzag(const EncQuant& q, const int16_t* coef, int16_t* out) {
#if HWY_TARGET <= HWY_AVX3
    // The values stay in registers from the division to the permutation; the block is read in
    // the 16-byte pieces the transform stored it in, which the processor forwards from its stores.
    static_assert(sizeof(JPEG_zigzag[0]) == 2);
    __m512i v[4];
    for (int j = 0; j < 4; ++j) {
        const auto* c = reinterpret_cast<const __m128i*>(coef + 16 * j);
        const __m256i words =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(c)), _mm_loadu_si128(c + 1), 1);
        const __m512i x = _mm512_cvtepi16_epi32(words);
        const __m512 magnitude =
            _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_abs_epi32(x)), _mm512_loadu_ps(q.bias + 16 * j));
        const __m512 quotient = _mm512_mul_ps(magnitude, _mm512_loadu_ps(q.inverse + 16 * j));
        const __m512i sign = _mm512_srai_epi32(x, 31);
        v[j] = _mm512_sub_epi32(_mm512_xor_si512(_mm512_cvttps_epi32(quotient), sign), sign);
    }
    // Every value fits 16 bits: the truncating narrowing keeps it.
    const __m512i lo =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(v[0])), _mm512_cvtepi32_epi16(v[1]), 1);
    const __m512i hi =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(v[2])), _mm512_cvtepi32_epi16(v[3]), 1);
    // Two permutations of the 64 values across both registers, and the non-zero bits from them.
    const __m512i z0 = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(JPEG_zigzag), hi);
    const __m512i z1 = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(JPEG_zigzag + 32), hi);
    _mm512_storeu_si512(out, z0);
    _mm512_storeu_si512(out + 32, z1);
    const uint64_t nonzero = uint64_t{_mm512_test_epi16_mask(z0, z0)} | uint64_t{_mm512_test_epi16_mask(z1, z1)} << 32;
    return nonzero & ~uint64_t{1};
#else
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<float, decltype(d)> df;
    const hn::Rebind<int16_t, decltype(d)> d16;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    HWY_ALIGN int16_t natural[64];
    for (int32_t i = 0; i < 64; i += n) {
        const auto x = hn::PromoteTo(d, hn::LoadU(d16, coef + i));
        const auto sign = hn::ShiftRight<31>(x);
        const auto magnitude = hn::Add(hn::ConvertTo(df, hn::Abs(x)), hn::LoadU(df, q.bias + i));
        const auto quotient = hn::Mul(magnitude, hn::LoadU(df, q.inverse + i));
        const auto v = hn::Sub(hn::Xor(hn::ConvertTo(d, quotient), sign), sign);
        hn::StoreU(hn::DemoteTo(d16, v), d16, natural + i);
    }
    for (int k = 0; k < 64; ++k) out[k] = natural[JPEG_zigzag[k]];
    const hn::ScalableTag<int16_t> dz;
    const int32_t m = static_cast<int32_t>(hn::Lanes(dz));
    uint64_t nonzero = 0;
    for (int32_t k = 0; k < 64; k += m) {
        const auto zero = hn::Eq(hn::LoadU(dz, out + k), hn::Zero(dz));
        uint8_t bits[8] = {};
        hn::StoreMaskBits(dz, zero, bits);
        uint64_t word;
        std::memcpy(&word, bits, 8);
        nonzero |= (~word & ((uint64_t{1} << m) - 1)) << k;
    }
    return nonzero & ~uint64_t{1};
#endif
}

// Each non-zero coefficient's category and extra bits (its value, or the value less one when
// negative, in its category's bits), for the coder.
HWY_INLINE void SizeBlock(EncBlock& b) {
    for (uint64_t m = b.nonzero; m; m &= m - 1) {
        const int k = __builtin_ctzll(m);
        const int32_t v = b.q[k], t = v >> 31, a = (v ^ t) - t;
        const int32_t s = 32 - __builtin_clz(static_cast<uint32_t>(a));
        b.size[k] = static_cast<uint16_t>(s);
        b.extra[k] = static_cast<uint16_t>((v + t) & ((1 << s) - 1));
    }
}

// The transform, the quantization into zigzag order, the non-zero AC bits and each non-zero
// coefficient's category and extra bits of one block of a plane, as Forward8x8, QuantizeZigzag
// and SizeBlock give them one after the other.
#if HWY_TARGET <= HWY_AVX3
// The quantization, zigzag order, non-zero bits, categories and extra bits of one block from the
// transform's eight rows (natural order, 32-bit lanes), two rows to a vector; every value below
// 2^14 in magnitude, so the narrowing the separate stages take in between changes nothing.
HWY_INLINE void QuantizeRows(const __m256i* rows, const EncQuant& q, EncBlock& b) {
    __m512i v[4], extra[4], size[4];
    // A magnitude's category from its exponent as a float (exact below 2^24): for a >= 1 the
    // biased exponent is 126 + the bit length; 0 gives 0.
    const __m512i bias = _mm512_set1_epi32(126), one = _mm512_set1_epi32(1), zero = _mm512_setzero_si512();
    for (int j = 0; j < 4; ++j) {
        const __m512i x = _mm512_inserti64x4(_mm512_castsi256_si512(rows[2 * j]), rows[2 * j + 1], 1);
        const __m512 magnitude =
            _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_abs_epi32(x)), _mm512_loadu_ps(q.bias + 16 * j));
        const __m512i a = _mm512_cvttps_epi32(_mm512_mul_ps(magnitude, _mm512_loadu_ps(q.inverse + 16 * j)));
        const __m512i sign = _mm512_srai_epi32(x, 31);
        const __m512i ones_complement = _mm512_xor_si512(a, sign);  // the value, less one when negative
        const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(a)), 23);
        const __m512i s = _mm512_max_epi32(_mm512_sub_epi32(exponent, bias), zero);
        v[j] = _mm512_sub_epi32(ones_complement, sign);
        size[j] = s;
        extra[j] = _mm512_and_si512(ones_complement, _mm512_sub_epi32(_mm512_sllv_epi32(one, s), one));
    }
    const __m512i order0 = _mm512_loadu_si512(JPEG_zigzag), order1 = _mm512_loadu_si512(JPEG_zigzag + 32);
    // Narrowed (every value fits 16 bits) and permuted into zigzag order.
    const auto zigzag = [&](const __m512i* w, int16_t* out) {
        const __m512i lo =
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(w[0])), _mm512_cvtepi32_epi16(w[1]), 1);
        const __m512i hi =
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(w[2])), _mm512_cvtepi32_epi16(w[3]), 1);
        const __m512i z0 = _mm512_permutex2var_epi16(lo, order0, hi);
        const __m512i z1 = _mm512_permutex2var_epi16(lo, order1, hi);
        _mm512_storeu_si512(out, z0);
        _mm512_storeu_si512(out + 32, z1);
        return uint64_t{_mm512_test_epi16_mask(z0, z0)} | uint64_t{_mm512_test_epi16_mask(z1, z1)} << 32;
    };
    b.nonzero = zigzag(v, b.q) & ~uint64_t{1};
    zigzag(extra, reinterpret_cast<int16_t*>(b.extra));
    zigzag(size, reinterpret_cast<int16_t*>(b.size));
}

// The 8x8 transpose of two blocks side by side, eight vectors of sixteen 32-bit lanes (row r of
// the first block in the low half, of the second in the high half): Transpose8's first two
// steps, which stay inside 128-bit blocks, then each half's 128-bit blocks gathered by one
// two-source permutation.
HWY_INLINE void Transpose8Pair(__m512i* v) {
    __m512i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(v[i], v[i + 1]);
    }
    for (int h = 0; h < 8; h += 4) {
        u[h + 0] = _mm512_unpacklo_epi64(t[h], t[h + 2]);
        u[h + 1] = _mm512_unpackhi_epi64(t[h], t[h + 2]);
        u[h + 2] = _mm512_unpacklo_epi64(t[h + 1], t[h + 3]);
        u[h + 3] = _mm512_unpackhi_epi64(t[h + 1], t[h + 3]);
    }
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13),
                  high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int c = 0; c < 4; ++c) {
        v[c] = _mm512_permutex2var_epi64(u[c], low, u[4 + c]);
        v[c + 4] = _mm512_permutex2var_epi64(u[c], high, u[4 + c]);
    }
}

// ForwardRows of two horizontally adjacent blocks (in and in + 8) at once, one row of both a
// vector: the same lane arithmetic on twice the lanes.
HWY_INLINE void ForwardRowsPair(const int16_t* in, int32_t step, __m512i* out) {
    const hn::Full512<int32_t> d;
    using V = hn::Vec<decltype(d)>;
    V x[8], y[8];
    for (int r = 0; r < 8; ++r) {
        const __m256i words =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<ptrdiff_t>(r) * step));
        const V v{_mm512_cvtepi16_epi32(words)};
        x[r] = hn::ShiftRight<24>(hn::ShiftLeft<24>(v));
    }
    __m512i* raw = reinterpret_cast<__m512i*>(x);
    static_assert(sizeof(V) == sizeof(__m512i));
    Transpose8Pair(raw);
    ForwardButterfly(d, x, y);
    DescaleFirst(d, y);
    Transpose8Pair(reinterpret_cast<__m512i*>(y));
    ForwardButterfly(d, y, x);
    DescaleSecond(d, x);
    for (int v = 0; v < 8; ++v) out[v] = x[v].raw;
}
#endif

void TransformQuantize(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& b) {
#if HWY_TARGET <= HWY_AVX3
    const hn::CappedTag<int32_t, 8> d;
    hn::Vec<decltype(d)> rows[8];
    ForwardRows(d, in, step, rows);
    __m256i raw[8];
    for (int r = 0; r < 8; ++r) raw[r] = rows[r].raw;
    QuantizeRows(raw, q, b);
#else
    HWY_ALIGN int16_t coef[64];
    Forward8x8(in, step, coef);
    b.nonzero = QuantizeZigzag(q, coef, b.q);
    SizeBlock(b);
#endif
}

// TransformQuantize of two horizontally adjacent blocks of a plane, in and in + 8, into a and b.
void TransformQuantizePair(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& a, EncBlock& b) {
#if HWY_TARGET <= HWY_AVX3
    __m512i rows[8];
    ForwardRowsPair(in, step, rows);
    __m256i half[8];
    for (int r = 0; r < 8; ++r) half[r] = _mm512_castsi512_si256(rows[r]);
    QuantizeRows(half, q, a);
    for (int r = 0; r < 8; ++r) half[r] = _mm512_extracti64x4_epi64(rows[r], 1);
    QuantizeRows(half, q, b);
#else
    TransformQuantize(in, step, q, a);
    TransformQuantize(in + 8, step, q, b);
#endif
}

// Coefficient mode: one block's coefficients from the frame's rows, as the scalar gather reads
// them (see JPEG_enc_coefficient_block_vector). Each row of the block is one or two interleaved
// loads of the channels; replicas are summed in 16-bit lanes (at most four bytes) and shifted,
// and every byte pair read as one coefficient. With 512-bit permutations the block is finished in
// registers: kept within baseline's reach, put in zigzag order, its non-zero AC bits taken.
int32_t CoefficientBlock(const uint8_t* const* rows, size_t base, int32_t channels, int32_t channel, int32_t hr,
                         int32_t vr, int32_t shift, int32_t first_row, int16_t* natural, int16_t* q,
                         uint64_t* nonzero) {
#if HWY_TARGET == HWY_SCALAR
    (void)rows, (void)base, (void)channels, (void)channel, (void)hr, (void)vr, (void)shift, (void)first_row;
    (void)natural, (void)q, (void)nonzero;
    return 0;
#else
    if ((channels != 1 && channels != 3) || channel < 0 || channel >= channels || hr < 1 || hr > 2 || vr < 1 ||
        vr > 2 || (channels == 1 && (hr != 1 || vr != 1)))
        return 0;
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const hn::Full128<int16_t> di;
    using V8 = hn::Vec<decltype(d8)>;
    const auto pick = [&](const uint8_t* s) {
        if (channels == 1) return hn::LoadU(d8, s);
        V8 c[3];
        hn::LoadInterleaved3(d8, s, c[0], c[1], c[2]);
        return c[channel];
    };
    const size_t step = 48;  // the bytes of 16 samples of three channels
    hn::Vec<decltype(di)> row[8];
    for (int32_t y = 0; y < 8; ++y) {
        if (hr == 1 && vr == 1) {
            row[y] = hn::BitCast(di, pick(rows[first_row + y] + base));
            continue;
        }
        // sums[0]: the bytes 0..7 of the row, sums[1]: 8..15, each the sum of its replicas.
        hn::Vec<decltype(d16)> sums[2] = {hn::Zero(d16), hn::Zero(d16)};
        const hn::Half<decltype(d8)> dh;
        for (int32_t a = 0; a < vr; ++a) {
            const uint8_t* s = rows[(first_row + y) * vr + a] + base;
            if (hr == 1) {
                const V8 v = pick(s);
                sums[0] = hn::Add(sums[0], hn::PromoteTo(d16, hn::LowerHalf(dh, v)));
                sums[1] = hn::Add(sums[1], hn::PromoteTo(d16, hn::UpperHalf(dh, v)));
                continue;
            }
            for (int32_t h = 0; h < 2; ++h) {
                const auto w = hn::BitCast(d16, pick(s + h * step));
                sums[h] = hn::Add(sums[h], hn::Add(hn::And(w, hn::Set(d16, 0xFF)), hn::ShiftRight<8>(w)));
            }
        }
        const auto b0 = hn::BitCast(d8, hn::ShiftRightSame(sums[0], shift));
        const auto b1 = hn::BitCast(d8, hn::ShiftRightSame(sums[1], shift));
        row[y] = hn::BitCast(di, hn::ConcatEven(d8, b1, b0));
    }
#if HWY_TARGET <= HWY_AVX3
    (void)natural;
    static_assert(sizeof(JPEG_zigzag[0]) == 2);
    const auto join = [&](int32_t r) {
        const __m512i two = _mm512_castsi128_si512(row[r].raw);
        const __m512i four = _mm512_inserti32x4(_mm512_inserti32x4(two, row[r + 1].raw, 1), row[r + 2].raw, 2);
        return _mm512_inserti32x4(four, row[r + 3].raw, 3);
    };
    // The DC within -1024..1023, every other coefficient within -1023..1023.
    const __m512i top = _mm512_set1_epi16(1023), bottom = _mm512_set1_epi16(-1023);
    const int16_t dc = static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(hn::GetLane(row[0]), -1024), 1023));
    __m512i lo = _mm512_max_epi16(_mm512_min_epi16(join(0), top), bottom);
    const __m512i hi = _mm512_max_epi16(_mm512_min_epi16(join(4), top), bottom);
    lo = _mm512_mask_set1_epi16(lo, 1, dc);
    const __m512i z0 = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(JPEG_zigzag), hi);
    const __m512i z1 = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(JPEG_zigzag + 32), hi);
    _mm512_storeu_si512(q, z0);
    _mm512_storeu_si512(q + 32, z1);
    const uint64_t bits = uint64_t{_mm512_test_epi16_mask(z0, z0)} | uint64_t{_mm512_test_epi16_mask(z1, z1)} << 32;
    *nonzero = bits & ~uint64_t{1};
    return 2;
#else
    (void)q, (void)nonzero;
    for (int32_t y = 0; y < 8; ++y) hn::StoreU(row[y], di, natural + 8 * y);
    return 1;
#endif
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace jpeg_enc_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace jpeg_enc_vector {
HWY_EXPORT(RgbYcc);
HWY_EXPORT(RgbPlanes);
HWY_EXPORT(RgbSums);
HWY_EXPORT(GreyWiden);
HWY_EXPORT(LevelShift);
HWY_EXPORT(SumPairs);
HWY_EXPORT(SumSingles);
HWY_EXPORT(ReduceEmit);
HWY_EXPORT(Forward8x8);
HWY_EXPORT(QuantizeZigzag);
HWY_EXPORT(TransformQuantize);
HWY_EXPORT(TransformQuantizePair);
HWY_EXPORT(CoefficientBlock);
}  // namespace jpeg_enc_vector

int32_t JPEG_enc_rgb_ycc_vector(int32_t count, const uint8_t* rgb, int32_t* y, int32_t* cb, int32_t* cr) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::RgbYcc)(count, rgb, y, cb, cr);
}

int32_t JPEG_enc_rgb_planes_vector(int32_t count, const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::RgbPlanes)(count, rgb, y, cb, cr);
}

int32_t JPEG_enc_rgb_sums_vector(int32_t count, const uint8_t* rgb, int16_t* y, int32_t* cb, int32_t* cr, int32_t hr) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::RgbSums)(count, rgb, y, cb, cr, hr);
}

int32_t JPEG_enc_grey_widen_vector(int32_t count, const uint8_t* in, int32_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::GreyWiden)(count, in, out);
}

int32_t JPEG_enc_level_shift_vector(int32_t count, const int32_t* t, int32_t level, int16_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::LevelShift)(count, t, level, out);
}

int32_t JPEG_enc_sum_pairs_vector(int32_t count, const int32_t* t, int32_t* acc) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::SumPairs)(count, t, acc);
}

int32_t JPEG_enc_sum_singles_vector(int32_t count, const int32_t* t, int32_t* acc) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::SumSingles)(count, t, acc);
}

int32_t JPEG_enc_reduce_emit_vector(int32_t count, int32_t* acc, int32_t shift, int32_t level, int32_t even_bias,
                                    int32_t odd_bias, int16_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::ReduceEmit)(count, acc, shift, level, even_bias, odd_bias, out);
}

void DCT_forward_8x8_plane_vector(const int16_t* in, int32_t step, int16_t* out) {
    HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::Forward8x8)(in, step, out);
}

uint64_t JPEG_enc_quantize_zigzag_vector(const EncQuant& q, const int16_t* coef, int16_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::QuantizeZigzag)(q, coef, out);
}
void JPEG_enc_transform_quantize_vector(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& b) {
    HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::TransformQuantize)(in, step, q, b);
}
void JPEG_enc_transform_quantize_pair_vector(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& a,
                                             EncBlock& b) {
    HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::TransformQuantizePair)(in, step, q, a, b);
}

int32_t JPEG_enc_coefficient_block_vector(const uint8_t* const* rows, size_t base, int32_t channels, int32_t channel,
                                          int32_t hr, int32_t vr, int32_t shift, int32_t first_row, int16_t* natural,
                                          int16_t* q, uint64_t* nonzero) {
    // Each coefficient's two bytes are read as one lane, which is their value on a little-endian
    // host only.
    if constexpr (std::endian::native != std::endian::little) return 0;
    return HWY_DYNAMIC_DISPATCH(jpeg_enc_vector::CoefficientBlock)(rows, base, channels, channel, hr, vr, shift,
                                                                   first_row, natural, q, nonzero);
}
#endif
