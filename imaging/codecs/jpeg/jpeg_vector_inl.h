// Highway helpers the JPEG codec's vector stages share (jpeg_vector.cpp, jpeg_enc_vector.cpp),
// compiled once per instruction set: include after <hwy/highway.h> inside each target's pass.
#if defined(JPEG_VECTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef JPEG_VECTOR_INL_H_
#undef JPEG_VECTOR_INL_H_
#else
#define JPEG_VECTOR_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace jpeg_vector_shared {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The 8x8 transpose of eight vectors of eight 32-bit lanes (v[i] lane j becomes v[j] lane i):
// pairs of lanes, then pairs of pairs, then the 128-bit halves.
template <class D, class V>
HWY_INLINE void Transpose8(D d, V* v) {
    const hn::Repartition<int64_t, D> d64;
    auto pairs = [&](V a, V b, bool upper) {
        const auto a64 = hn::BitCast(d64, a), b64 = hn::BitCast(d64, b);
        return hn::BitCast(d, upper ? hn::InterleaveUpper(d64, a64, b64) : hn::InterleaveLower(d64, a64, b64));
    };
    V t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = hn::InterleaveLower(d, v[i], v[i + 1]);      // rows i, i+1: columns 0 1 | 4 5
        t[i + 1] = hn::InterleaveUpper(d, v[i], v[i + 1]);  // columns 2 3 | 6 7
    }
    V u[8];
    for (int h = 0; h < 8; h += 4) {                  // rows h..h+3
        u[h + 0] = pairs(t[h], t[h + 2], false);      // column 0 | 4
        u[h + 1] = pairs(t[h], t[h + 2], true);       // column 1 | 5
        u[h + 2] = pairs(t[h + 1], t[h + 3], false);  // column 2 | 6
        u[h + 3] = pairs(t[h + 1], t[h + 3], true);   // column 3 | 7
    }
    for (int c = 0; c < 4; ++c) {
        v[c] = hn::ConcatLowerLower(d, u[4 + c], u[c]);
        v[c + 4] = hn::ConcatUpperUpper(d, u[4 + c], u[c]);
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace jpeg_vector_shared
HWY_AFTER_NAMESPACE();

#endif  // JPEG_VECTOR_INL_H_
