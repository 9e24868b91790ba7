// Vector-instruction forms of the decoder's hot stages, compiled for several instruction sets
// and chosen at run time (SSE4, AVX2, AVX-512, or the portable fallback). Each one gives exactly
// the results of the scalar routine it stands for; the scalar code stays the reference.
//
// The 8x8 inverse transform runs in 32-bit lanes. Its scalar form sums in 64 bits so that
// hostile coefficients wrap nothing; in 32 bits the largest product of a pass, 4 x 362 times
// the largest input, stays below 2^31 while every input of that pass is within 2^20. Blocks
// whose inputs exceed that (no valid 8-bit stream comes near it) take the scalar passes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "jpeg_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "jpeg_codec.h"
#include "jpeg_vector_inl.h"

HWY_BEFORE_NAMESPACE();
namespace jpeg_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr int32_t kPassLimit = 1 << 20;

// The 8-point butterfly of the scalar 8-bit transform (products shifted right by 9), one column
// or row per lane.
template <class D, class V>
HWY_INLINE void butterfly(D d, const V* x, V* y) {
    const V k1 = hn::Set(d, 362), k2 = hn::Set(d, 277), k3 = hn::Set(d, 668), k4 = hn::Set(d, 195);
    const V u = hn::Add(x[0], x[4]);
    const V c = hn::Sub(x[0], x[4]);
    const V m = hn::ShiftRight<9>(hn::Mul(hn::Sub(x[2], x[6]), k1));
    const V b = hn::Add(hn::Add(x[2], x[6]), m);
    const V o = hn::Add(hn::Add(x[1], x[3]), hn::Add(x[5], x[7]));
    const V l = hn::ShiftRight<9>(hn::Mul(hn::Sub(hn::Add(x[1], x[5]), hn::Add(x[3], x[7])), k4));
    const V t = hn::Sub(hn::ShiftRight<9>(hn::Mul(hn::Sub(x[1], x[7]), k3)), l);
    const V w = hn::ShiftRight<9>(hn::Mul(hn::Sub(hn::Add(x[1], x[7]), hn::Add(x[3], x[5])), k1));
    const V l2 = hn::Add(l, hn::ShiftRight<9>(hn::Mul(hn::Sub(x[5], x[3]), k2)));
    y[0] = hn::Add(hn::Add(u, b), hn::Add(o, t));
    y[1] = hn::Add(hn::Add(c, m), hn::Add(w, t));
    y[2] = hn::Add(hn::Sub(c, m), hn::Add(w, l2));
    y[3] = hn::Add(hn::Sub(u, b), l2);
    y[4] = hn::Sub(hn::Sub(u, b), l2);
    y[5] = hn::Sub(hn::Sub(c, m), hn::Add(w, l2));
    y[6] = hn::Sub(hn::Add(c, m), hn::Add(w, t));
    y[7] = hn::Sub(hn::Add(u, b), hn::Add(o, t));
}

template <class D, class V>
HWY_INLINE bool within(D d, const V* x) {
    const V limit = hn::Set(d, kPassLimit);
    V m = hn::Abs(x[0]);
    for (int i = 1; i < 8; ++i) m = hn::Max(m, hn::Abs(x[i]));
    return hn::AllFalse(d, hn::Gt(m, limit));
}

#if HWY_TARGET != HWY_SCALAR
using jpeg_vector_shared::HWY_NAMESPACE::Transpose8;
#endif

// The row pass's rounding away from zero by 2^10 (the clamp follows in the demotion).
template <class D, class V>
HWY_INLINE V RoundRow(D d, V y) {
    const V sign = hn::ShiftRight<31>(y);
    const V magnitude = hn::ShiftRight<10>(hn::Add(hn::Sub(hn::Xor(y, sign), sign), hn::Set(d, 512)));
    return hn::Sub(hn::Xor(magnitude, sign), sign);
}

// A block with only the DC term: both passes leave it in every position (as the scalar shortcuts
// do). Clears the term.
HWY_INLINE void DcOnly(int32_t* blk, int8_t* o, int32_t step) {
    const int64_t v = blk[0];
    const int64_t m = v >> 63;
    const int64_t r = ((((v ^ m) - m + 512) >> 10) ^ m) - m;
    const int8_t value = static_cast<int8_t>(r < -128 ? -128 : r > 127 ? 127 : r);
    for (int row = 0; row < 8; ++row, o += step) std::memset(o, value, 8);
    blk[0] = 0;
}

#if HWY_TARGET != HWY_SCALAR
// Inverse8x8 with a whole row per vector (eight lanes): both passes and both transposes stay in
// registers.
template <class D>
HWY_INLINE void Inverse8x8Rows(D d, int32_t* blk, void* out, int32_t step) {
    using V = hn::Vec<D>;
    const hn::Rebind<int8_t, D> d8;
    auto* o = static_cast<int8_t*>(out);
    V x[8];
    for (int i = 0; i < 8; ++i) x[i] = hn::LoadU(d, blk + 8 * i);
    V any = x[1];
    for (int i = 2; i < 8; ++i) any = hn::Or(any, x[i]);
    HWY_ALIGN static constexpr int32_t kNotDc[8] = {0, -1, -1, -1, -1, -1, -1, -1};
    any = hn::Or(any, hn::And(x[0], hn::Load(d, kNotDc)));
    if (hn::AllTrue(d, hn::Eq(any, hn::Zero(d)))) {
        DcOnly(blk, o, step);
        return;
    }
    if (!within(d, x)) {
        DCT_inverse_8x8_from(blk, out, step, 0);
        std::memset(blk, 0, 64 * sizeof(int32_t));
        return;
    }
    const V zero = hn::Zero(d);
    for (int i = 0; i < 8; ++i) hn::StoreU(zero, d, blk + 8 * i);
    V y[8];
    butterfly(d, x, y);
    for (int i = 0; i < 8; ++i) x[i] = y[i];
    Transpose8(d, x);  // x[k]: column k of the first pass, a row per lane
    if (!within(d, x)) {
        for (int i = 0; i < 8; ++i) hn::StoreU(y[i], d, blk + 8 * i);
        DCT_inverse_8x8_rows(blk, out, step);
        std::memset(blk, 0, 64 * sizeof(int32_t));
        return;
    }
    butterfly(d, x, y);  // y[k]: output column k, a row per lane
    for (int k = 0; k < 8; ++k) y[k] = RoundRow(d, y[k]);
    Transpose8(d, y);
    for (int r = 0; r < 8; ++r, o += step) hn::StoreU(hn::DemoteTo(d8, y[r]), d8, o);  // saturating: the clamp
}
#endif

// Level-shifted 8-bit samples: the scalar transform's column pass, then its row pass with the
// rounding away from zero by 2^10 and the clamp to -128..127. Leaves the block all zeros.
void Inverse8x8(int32_t* blk, void* out, int32_t step) {
    const hn::CappedTag<int32_t, 8> d;
    using V = hn::Vec<decltype(d)>;
    const hn::Rebind<int8_t, decltype(d)> d8;
    auto* o = static_cast<int8_t*>(out);
#if HWY_TARGET != HWY_SCALAR
    if constexpr (hn::MaxLanes(d) == 8) {
        Inverse8x8Rows(d, blk, out, step);
        return;
    }
#endif
    {
        int32_t ac = 0;
        for (int i = 1; i < 64; ++i) ac |= blk[i];
        if (ac == 0) {
            DcOnly(blk, o, step);
            return;
        }
        const size_t n = hn::Lanes(d);
        for (size_t c = 0; c < 8; c += n) {
            V x[8];
            for (int i = 0; i < 8; ++i) x[i] = hn::LoadU(d, blk + 8 * i + c);
            if (!within(d, x)) {
                // The columns already written hold the same values the scalar pass would write.
                DCT_inverse_8x8_from(blk, out, step, static_cast<int32_t>(c));
                std::memset(blk, 0, 64 * sizeof(int32_t));
                return;
            }
            V y[8];
            butterfly(d, x, y);
            for (int i = 0; i < 8; ++i) hn::StoreU(y[i], d, blk + 8 * i + c);
        }
        // Rows: transposed so that a lane holds one row.
        HWY_ALIGN int32_t t[64];
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) t[8 * k + r] = blk[8 * r + k];
        HWY_ALIGN int8_t result[64];  // result[8 k + r]: row r, column k
        for (size_t r = 0; r < 8; r += n) {
            V x[8];
            for (int k = 0; k < 8; ++k) x[k] = hn::LoadU(d, t + 8 * k + r);
            if (!within(d, x)) {
                DCT_inverse_8x8_rows(blk, out, step);
                std::memset(blk, 0, 64 * sizeof(int32_t));
                return;
            }
            V y[8];
            butterfly(d, x, y);
            for (int k = 0; k < 8; ++k) hn::StoreU(hn::DemoteTo(d8, RoundRow(d, y[k])), d8, result + 8 * k + r);
        }
        std::memset(blk, 0, 64 * sizeof(int32_t));
        for (int r = 0; r < 8; ++r, o += step)
            for (int k = 0; k < 8; ++k) o[k] = result[8 * k + r];
    }
}

// Runs step(i) over [0, count) a vector of n at a time, the last vector overlapping the one before
// it where count is not a multiple of n: the row stages write pure functions of inputs they never
// overwrite, so the overlap writes the same values again and no sample is left to scalar code.
// Returns the elements done: count, or 0 when count < n.
template <class Step>
HWY_INLINE int32_t Overlapped(int32_t count, int32_t n, const Step& step) {
    if (count < n) return 0;
    for (int32_t i = 0;;) {
        step(i);
        if (i + n >= count) break;
        i = i + n <= count - n ? i + n : count - n;
    }
    return count;
}

// YCbCr to RGB with the scalar tables' integer arithmetic: R = Y + round(1.402 Cr),
// B = Y + round(1.772 Cb), G = (2^16 Y - 22553 Cb - 46801 Cr + 2^15) >> 16, each clamped to
// 0..255; y, cb and cr are signed (sample - 128), one per pixel. In 16-bit lanes: the rounded
// products are v + (v c + 2^14) >> 15 with c = 13172 (Cr) and 25297 (Cb), equal to the tables for
// every 8-bit value; G keeps its one rounding of the sum, taken in 32 bits from the pairs (Cb, Cr)
// as Y - Cr + ((-22553 Cb + 18735 Cr + 2^15) >> 16) (46801 = 2^16 - 18735). Returns the pixels
// done; the rest are the caller's.
int32_t YccRgb(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR || (HWY_TARGET & (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)) != 0
    // The same sums in 32-bit lanes: one lane, or instruction sets whose pairwise narrowing does
    // not keep the 128-bit block order the 16-bit green below relies on.
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const hn::Rebind<uint8_t, decltype(d)> du8;
    using V = hn::Vec<decltype(d)>;
    const V k128 = hn::Set(d, 128), half = hn::Set(d, 32768);
    const V kr = hn::Set(d, 91881), kb = hn::Set(d, 116130), kgb = hn::Set(d, -22553), kgr = hn::Set(d, -46801);
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    return Overlapped(count, n, [&](int32_t i) {
        const V yy = hn::Add(hn::PromoteTo(d, hn::LoadU(d8, y + i)), k128);
        const V b = hn::PromoteTo(d, hn::LoadU(d8, cb + i));
        const V r = hn::PromoteTo(d, hn::LoadU(d8, cr + i));
        const V rv = hn::Add(yy, hn::ShiftRight<16>(hn::Add(hn::Mul(r, kr), half)));
        const V bv = hn::Add(yy, hn::ShiftRight<16>(hn::Add(hn::Mul(b, kb), half)));
        const V gv = hn::ShiftRight<16>(
            hn::Add(hn::Add(hn::ShiftLeft<16>(yy), half), hn::Add(hn::Mul(b, kgb), hn::Mul(r, kgr))));
        hn::StoreInterleaved3(hn::DemoteTo(du8, rv), hn::DemoteTo(du8, gv), hn::DemoteTo(du8, bv), du8, out + 3 * i);
    });
#else
    const hn::ScalableTag<int16_t> d;
    const hn::Repartition<int32_t, decltype(d)> d32;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const hn::Rebind<int8_t, decltype(d)> d8;
    const hn::Rebind<uint8_t, decltype(d)> du8;
    using V = hn::Vec<decltype(d)>;
    using V32 = hn::Vec<decltype(d32)>;
    const V k128 = hn::Set(d, 128), kr = hn::Set(d, 13172), kb = hn::Set(d, 25297);
    // Each 32-bit lane pairs -22553 (low half, for Cb) with 18735 (high half, for Cr).
    const V kg = hn::BitCast(d, hn::Set(d32, static_cast<int32_t>(uint32_t{18735} << 16 | uint16_t(-22553))));
    const V32 half = hn::Set(d32, 32768);
    auto green = [&](V pairs) {
        V32 odd = hn::Zero(d32);
        const V32 even = hn::ReorderWidenMulAccumulate(d32, pairs, kg, half, odd);
        return hn::ShiftRight<16>(hn::RearrangeToOddPlusEven(even, odd));
    };
    return Overlapped(count, n, [&](int32_t i) {
        const V yy = hn::Add(hn::PromoteTo(d, hn::LoadU(d8, y + i)), k128);
        const V b = hn::PromoteTo(d, hn::LoadU(d8, cb + i));
        const V r = hn::PromoteTo(d, hn::LoadU(d8, cr + i));
        const V rv = hn::Add(hn::Add(yy, r), hn::MulFixedPoint15(r, kr));
        const V bv = hn::Add(hn::Add(yy, b), hn::MulFixedPoint15(b, kb));
        // The pairs in each 128-bit block's lane order, so that the packing puts them back.
        const V g = hn::ReorderDemote2To(d, green(hn::InterleaveLower(d, b, r)), green(hn::InterleaveUpper(d, b, r)));
        const V gv = hn::Add(hn::Sub(yy, r), g);
        hn::StoreInterleaved3(hn::DemoteTo(du8, rv), hn::DemoteTo(du8, gv), hn::DemoteTo(du8, bv), du8, out + 3 * i);
    });
#endif
}

// The 4:2:0 triangle filter of one chroma row pair, inside the row: with S[k] = 3 c[k] + v[k]
// (v the nearer row above or below), pixel 2k gets (3 S[k] + S[k-1] + 8) >> 4 and pixel 2k+1
// (3 S[k] + S[k+1] + 8) >> 4. c[-1] and c[count] (and v's) must exist. Returns the chroma
// samples done; the rest are the caller's.
int32_t Upsample420(int32_t count, const int8_t* c, const int8_t* v, int8_t* out) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V eight = hn::Set(d, 8);
    auto column = [&](int32_t k) {
        const V cc = hn::PromoteTo(d, hn::LoadU(d8, c + k));
        return hn::Add(hn::Add(cc, hn::Add(cc, cc)), hn::PromoteTo(d, hn::LoadU(d8, v + k)));
    };
    return Overlapped(count, n, [&](int32_t k) {
        const V s = column(k);
        const V t = hn::Add(hn::Add(s, hn::Add(s, s)), eight);
        const V left = hn::ShiftRight<4>(hn::Add(t, column(k - 1)));
        const V right = hn::ShiftRight<4>(hn::Add(t, column(k + 1)));
        hn::StoreInterleaved2(hn::DemoteTo(d8, left), hn::DemoteTo(d8, right), d8, out + 2 * k);
    });
}

// The triangle filter inside a row: pixel 2k gets quarter(3 c[k] + bias + c[k-1]) and pixel
// 2k+1 quarter(3 c[k] + bias + c[k+1]). c[-1] and c[count] must exist. Returns the chroma samples
// done; the rest are the caller's.
template <class Quarter>
int32_t TriangleRow(int32_t count, const int8_t* c, int8_t* out, int16_t bias, Quarter quarter) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V b = hn::Set(d, bias);
    auto load = [&](int32_t k) { return hn::PromoteTo(d, hn::LoadU(d8, c + k)); };
    return Overlapped(count, n, [&](int32_t k) {
        const V cc = load(k);
        const V t = hn::Add(hn::Add(cc, hn::Add(cc, cc)), b);
        const V left = quarter(hn::Add(t, load(k - 1)));
        const V right = quarter(hn::Add(t, load(k + 1)));
        hn::StoreInterleaved2(hn::DemoteTo(d8, left), hn::DemoteTo(d8, right), d8, out + 2 * k);
    });
}

// The 4:2:2 triangle filter: (3 c[k] + c[k-1] + 2) >> 2 and (3 c[k] + c[k+1] + 2) >> 2.
int32_t Upsample422(int32_t count, const int8_t* c, int8_t* out) {
    return TriangleRow(count, c, out, 2, [](auto x) { return hn::ShiftRight<2>(x); });
}

// The 4:4:0 filter between chroma rows: (3 c[i] + v[i] + 2) >> 2, v the nearer row above or below.
// Returns the samples done; the rest are the caller's.
int32_t Filter440(int32_t count, const int8_t* c, const int8_t* v, int8_t* out) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V two = hn::Set(d, 2);
    return Overlapped(count, n, [&](int32_t i) {
        const V cc = hn::PromoteTo(d, hn::LoadU(d8, c + i));
        const V sum = hn::Add(hn::Add(hn::Add(cc, hn::Add(cc, cc)), two), hn::PromoteTo(d, hn::LoadU(d8, v + i)));
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<2>(sum)), d8, out + i);
    });
}

// The 2:1 filter, C's division rounding toward zero: (3 c[k] + c[k-1]) / 4 and (3 c[k] + c[k+1]) / 4.
int32_t Upsample21(int32_t count, const int8_t* c, int8_t* out) {
    // x / 4 toward zero: negative sums take 3 before the shift.
    return TriangleRow(count, c, out, 0, [](auto x) {
        const auto three = hn::Set(hn::DFromV<decltype(x)>(), 3);
        return hn::ShiftRight<2>(hn::Add(x, hn::And(hn::ShiftRight<15>(x), three)));
    });
}

// Grey samples (sample - 128) back to bytes. Returns the samples done; the rest are the caller's.
int32_t GreyRow(int32_t count, const int8_t* y, uint8_t* out) {
    const hn::ScalableTag<uint8_t> d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto top = hn::Set(d, 0x80);
    const auto* in = reinterpret_cast<const uint8_t*>(y);
    return Overlapped(count, n, [&](int32_t i) { hn::StoreU(hn::Xor(hn::LoadU(d, in + i), top), d, out + i); });
}

}  // namespace HWY_NAMESPACE
}  // namespace jpeg_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace jpeg_vector {
HWY_EXPORT(Inverse8x8);
HWY_EXPORT(YccRgb);
HWY_EXPORT(Upsample420);
HWY_EXPORT(Upsample422);
HWY_EXPORT(Filter440);
HWY_EXPORT(Upsample21);
HWY_EXPORT(GreyRow);
}  // namespace jpeg_vector

int32_t JPG_upsample_21_vector(int32_t count, const int8_t* c, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Upsample21)(count, c, out);
}

int32_t JPG_grey_row_vector(int32_t count, const int8_t* y, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::GreyRow)(count, y, out);
}

int32_t JPG_upsample_422_vector(int32_t count, const int8_t* c, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Upsample422)(count, c, out);
}

int32_t JPG_filter_440_vector(int32_t count, const int8_t* c, const int8_t* v, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Filter440)(count, c, v, out);
}

int32_t JPG_upsample_420_vector(int32_t count, const int8_t* c, const int8_t* v, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Upsample420)(count, c, v, out);
}

void DCT_inverse_8x8_vector(int32_t* block, void* out, int32_t step) {
    HWY_DYNAMIC_DISPATCH(jpeg_vector::Inverse8x8)(block, out, step);
}

JpegInverseFn DCT_inverse_8x8_vector_target() {
    // Before the first dispatch the table still points at the chooser: the wrapper then.
    if (!hwy::GetChosenTarget().IsInitialized()) return DCT_inverse_8x8_vector;
    return &HWY_DYNAMIC_DISPATCH(jpeg_vector::Inverse8x8);
}

int32_t JPG_YCbCr_to_RGB_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::YccRgb)(count, y, cb, cr, out);
}
#endif
