// Vector-instruction forms of the decoder's hot stages, compiled for several instruction sets
// and chosen at run time (SSE4, AVX2, AVX-512, or the portable fallback). Each one gives exactly
// the results of the scalar routine it stands for; the scalar code stays the reference.
//
// The 8x8 inverse transform runs in 32-bit lanes. Its scalar form sums in 64 bits so that
// hostile coefficients wrap nothing. In 32 bits the products and partial sums may wrap, but each
// output is a sum whose weights' magnitudes add up to 61213, so it is exact (arithmetic modulo
// 2^32 that lands in range) while every input of that pass is within 2^15. Blocks whose inputs
// exceed that (no valid 8-bit stream comes near it) take the scalar passes.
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

constexpr int32_t kPassLimit = 1 << 15;

// One 8-point pass of the scalar 8-bit transform, one column or row per lane: y[i] before its
// descaling shift.
template <class D, class V>
HWY_INLINE void butterfly(D d, const V* x, V* y) {
    const V z1 = hn::Mul(hn::Add(x[2], x[6]), hn::Set(d, 4433));
    const V e2 = hn::Sub(z1, hn::Mul(x[6], hn::Set(d, 15137)));
    const V e3 = hn::Add(z1, hn::Mul(x[2], hn::Set(d, 6270)));
    const V e0 = hn::ShiftLeft<13>(hn::Add(x[0], x[4]));
    const V e1 = hn::ShiftLeft<13>(hn::Sub(x[0], x[4]));
    const V t10 = hn::Add(e0, e3), t13 = hn::Sub(e0, e3), t11 = hn::Add(e1, e2), t12 = hn::Sub(e1, e2);
    const V a1 = hn::Add(x[7], x[1]), a2 = hn::Add(x[5], x[3]), a3 = hn::Add(x[7], x[3]), a4 = hn::Add(x[5], x[1]);
    const V z5 = hn::Mul(hn::Add(a3, a4), hn::Set(d, 9633));
    const V m1 = hn::Mul(a1, hn::Set(d, -7373));
    const V m2 = hn::Mul(a2, hn::Set(d, -20995));
    const V m3 = hn::Add(hn::Mul(a3, hn::Set(d, -16069)), z5);
    const V m4 = hn::Add(hn::Mul(a4, hn::Set(d, -3196)), z5);
    const V o0 = hn::Add(hn::Mul(x[7], hn::Set(d, 2446)), hn::Add(m1, m3));
    const V o1 = hn::Add(hn::Mul(x[5], hn::Set(d, 16819)), hn::Add(m2, m4));
    const V o2 = hn::Add(hn::Mul(x[3], hn::Set(d, 25172)), hn::Add(m2, m3));
    const V o3 = hn::Add(hn::Mul(x[1], hn::Set(d, 12299)), hn::Add(m1, m4));
    y[0] = hn::Add(t10, o3);
    y[7] = hn::Sub(t10, o3);
    y[1] = hn::Add(t11, o2);
    y[6] = hn::Sub(t11, o2);
    y[2] = hn::Add(t12, o1);
    y[5] = hn::Sub(t12, o1);
    y[3] = hn::Add(t13, o0);
    y[4] = hn::Sub(t13, o0);
}

// The column pass's descaling (2 bits of precision kept) and the row pass's.
template <class D, class V>
HWY_INLINE V DescaleColumn(D d, V y) {
    return hn::ShiftRight<11>(hn::Add(y, hn::Set(d, 1 << 10)));
}

template <class D, class V>
HWY_INLINE V RoundRow(D d, V y) {
    return hn::ShiftRight<18>(hn::Add(y, hn::Set(d, 1 << 17)));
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

// A block with only the DC term: both passes leave it in every position (as the scalar shortcuts
// do). Clears the term.
HWY_INLINE void DcOnly(int32_t* blk, int8_t* o, int32_t step) {
    const int64_t r = (int64_t{blk[0]} + 4) >> 3;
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
    for (int i = 0; i < 8; ++i) y[i] = DescaleColumn(d, y[i]);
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
            for (int i = 0; i < 8; ++i) hn::StoreU(DescaleColumn(d, y[i]), d, blk + 8 * i + c);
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
// B = Y + round(1.772 Cb), G = (2^16 Y - 22554 Cb - 46802 Cr + 2^15) >> 16, each clamped to
// 0..255; y, cb and cr are signed (sample - 128), one per pixel. In 16-bit lanes: the rounded
// products are v + (v c + 2^14) >> 15 with c = 13172 (Cr) and 25297 (Cb), equal to the tables for
// every 8-bit value; G keeps its one rounding of the sum, taken in 32 bits from the pairs (Cb, Cr)
// as Y - Cr + ((-22554 Cb + 18734 Cr + 2^15) >> 16) (46802 = 2^16 - 18734). Returns the pixels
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
    const V kr = hn::Set(d, 91881), kb = hn::Set(d, 116130), kgb = hn::Set(d, -22554), kgr = hn::Set(d, -46802);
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
    // Each 32-bit lane pairs -22554 (low half, for Cb) with 18734 (high half, for Cr).
    const V kg = hn::BitCast(d, hn::Set(d32, static_cast<int32_t>(uint32_t{18734} << 16 | uint16_t(-22554))));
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
// (3 S[k] + S[k+1] + 7) >> 4. c[-1] and c[count] (and v's) must exist. Returns the chroma
// samples done; the rest are the caller's.
int32_t Upsample420(int32_t count, const int8_t* c, const int8_t* v, int8_t* out) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V seven = hn::Set(d, 7), one = hn::Set(d, 1);
    auto column = [&](int32_t k) {
        const V cc = hn::PromoteTo(d, hn::LoadU(d8, c + k));
        return hn::Add(hn::Add(cc, hn::Add(cc, cc)), hn::PromoteTo(d, hn::LoadU(d8, v + k)));
    };
    return Overlapped(count, n, [&](int32_t k) {
        const V s = column(k);
        const V t = hn::Add(hn::Add(s, hn::Add(s, s)), seven);
        const V left = hn::ShiftRight<4>(hn::Add(hn::Add(t, one), column(k - 1)));
        const V right = hn::ShiftRight<4>(hn::Add(t, column(k + 1)));
        hn::StoreInterleaved2(hn::DemoteTo(d8, left), hn::DemoteTo(d8, right), d8, out + 2 * k);
    });
}

// The 4:2:2 triangle filter inside a row: pixel 2k gets (3 c[k] + c[k-1] + 1) >> 2 and pixel
// 2k+1 (3 c[k] + c[k+1] + 2) >> 2. c[-1] and c[count] must exist. Returns the chroma samples
// done; the rest are the caller's.
int32_t Upsample422(int32_t count, const int8_t* c, int8_t* out) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V one = hn::Set(d, 1);
    auto load = [&](int32_t k) { return hn::PromoteTo(d, hn::LoadU(d8, c + k)); };
    return Overlapped(count, n, [&](int32_t k) {
        const V cc = load(k);
        const V t = hn::Add(hn::Add(cc, hn::Add(cc, cc)), one);
        const V left = hn::ShiftRight<2>(hn::Add(t, load(k - 1)));
        const V right = hn::ShiftRight<2>(hn::Add(hn::Add(t, one), load(k + 1)));
        hn::StoreInterleaved2(hn::DemoteTo(d8, left), hn::DemoteTo(d8, right), d8, out + 2 * k);
    });
}

// The 4:4:0 filter between chroma rows: (3 c[i] + v[i] + bias) >> 2, v the nearer row above or
// below. Returns the samples done; the rest are the caller's.
int32_t Filter440(int32_t count, const int8_t* c, const int8_t* v, int32_t bias, int8_t* out) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    using V = hn::Vec<decltype(d)>;
    const V b = hn::Set(d, static_cast<int16_t>(bias));
    return Overlapped(count, n, [&](int32_t i) {
        const V cc = hn::PromoteTo(d, hn::LoadU(d8, c + i));
        const V sum = hn::Add(hn::Add(hn::Add(cc, hn::Add(cc, cc)), b), hn::PromoteTo(d, hn::LoadU(d8, v + i)));
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<2>(sum)), d8, out + i);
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
HWY_EXPORT(GreyRow);
}  // namespace jpeg_vector

int32_t JPG_grey_row_vector(int32_t count, const int8_t* y, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::GreyRow)(count, y, out);
}

int32_t JPG_upsample_422_vector(int32_t count, const int8_t* c, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Upsample422)(count, c, out);
}

int32_t JPG_filter_440_vector(int32_t count, const int8_t* c, const int8_t* v, int32_t bias, int8_t* out) {
    return HWY_DYNAMIC_DISPATCH(jpeg_vector::Filter440)(count, c, v, bias, out);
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
