// Vector-instruction forms of the downscale filter's two separable passes over 8-bit samples,
// compiled for several instruction sets and chosen at run time (SSE4, AVX2, AVX-512, or the
// portable fallback). Each gives exactly the results of the scalar loops beside it, which also
// finish the samples that do not fill a whole vector.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ip_resize_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "ip_geometry.h"

#ifndef PX_IP_RESIZE_VECTOR_ONCE
#define PX_IP_RESIZE_VECTOR_ONCE
namespace resize_vector_scalar {

inline int32_t vertical_sample(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t x) {
    int32_t acc = 128;
    for (int64_t a = 0; a < taps; ++a) acc += weights[a] * static_cast<int32_t>(rows[a][x]);
    return acc >> 8;
}

inline uint8_t horizontal_sample(const PXIPResizeKernel8& k, const int32_t* v, const int32_t* vn,
                                 const int32_t* index, int64_t n, int64_t m) {
    int32_t acc = k.bias;
    for (std::size_t b = 0; b < k.x.size(); ++b) acc += k.x[b] * v[index[static_cast<int64_t>(b) * n + m]];
    for (const int32_t b : k.xn_taps) acc -= k.xn[static_cast<std::size_t>(b)] * vn[index[b * n + m]];
    acc >>= 20;
    return static_cast<uint8_t>(acc < 0 ? 0 : acc > 255 ? 255 : acc);
}

}  // namespace resize_vector_scalar
#endif

HWY_BEFORE_NAMESPACE();
namespace resize_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[x] = (sum over taps of weights[a] * rows[a][x] + 128) >> 8 for x below n.
void Vertical8(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t n, int32_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    int64_t x = 0;
    for (; x + 2 * N <= n; x += 2 * N) {
        auto acc0 = hn::Set(d, 128), acc1 = acc0;
        for (int64_t a = 0; a < taps; ++a) {
            const auto w = hn::Set(d, weights[a]);
            const uint8_t* s = rows[a] + x;
            acc0 = hn::Add(acc0, hn::Mul(w, hn::PromoteTo(d, hn::LoadU(d8, s))));
            acc1 = hn::Add(acc1, hn::Mul(w, hn::PromoteTo(d, hn::LoadU(d8, s + N))));
        }
        hn::StoreU(hn::ShiftRight<8>(acc0), d, out + x);
        hn::StoreU(hn::ShiftRight<8>(acc1), d, out + x + N);
    }
    for (; x < n; ++x) out[x] = resize_vector_scalar::vertical_sample(rows, weights, taps, x);
}

void Horizontal8(const PXIPResizeKernel8& k, const int32_t* v, const int32_t* vn, const int32_t* index, int64_t n,
                 uint8_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    const auto zero = hn::Zero(d), top = hn::Set(d, 255);
    const int64_t taps = static_cast<int64_t>(k.x.size());
    int64_t m = 0;
    for (; m + N <= n; m += N) {
        auto acc = hn::Set(d, k.bias);
        for (int64_t b = 0; b < taps; ++b) {
            const auto at = hn::LoadU(d, index + b * n + m);
            acc = hn::Add(acc, hn::Mul(hn::Set(d, k.x[static_cast<std::size_t>(b)]), hn::GatherIndex(d, v, at)));
        }
        for (const int32_t b : k.xn_taps) {
            const auto at = hn::LoadU(d, index + b * n + m);
            acc = hn::Sub(acc, hn::Mul(hn::Set(d, k.xn[static_cast<std::size_t>(b)]), hn::GatherIndex(d, vn, at)));
        }
        acc = hn::Min(hn::Max(hn::ShiftRight<20>(acc), zero), top);
        hn::StoreU(hn::DemoteTo(d8, acc), d8, out + m);
    }
    for (; m < n; ++m) out[m] = resize_vector_scalar::horizontal_sample(k, v, vn, index, n, m);
}

}  // namespace HWY_NAMESPACE
}  // namespace resize_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace resize_vector {
HWY_EXPORT(Vertical8);
HWY_EXPORT(Horizontal8);
}  // namespace resize_vector

void ORb_IP_resize_vertical8(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t n,
                             int32_t* out) {
    HWY_DYNAMIC_DISPATCH(resize_vector::Vertical8)(rows, weights, taps, n, out);
}

void ORb_IP_resize_horizontal8(const PXIPResizeKernel8& kernel, const int32_t* v, const int32_t* vn,
                               const int32_t* index, int64_t n, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(resize_vector::Horizontal8)(kernel, v, vn, index, n, out);
}
#endif
