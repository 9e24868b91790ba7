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

inline void vertical_sample(const uint8_t* const* rows, const int32_t* y, const int32_t* yn, int64_t taps, int64_t x,
                            int32_t* out, int32_t* out_negative) {
    int32_t acc = 128, neg = 128;
    for (int64_t a = 0; a < taps; ++a) {
        const auto s = static_cast<int32_t>(rows[a][x]);
        acc += y[a] * s;
        if (yn) neg += yn[a] * s;
    }
    out[x] = acc >> 8;
    if (yn) out_negative[x] = neg >> 8;
}

inline int32_t horizontal_sum(const PXIPResizeKernel8& k, const int32_t* v, const int32_t* vn, int64_t p) {
    const int64_t taps = static_cast<int64_t>(k.x.size()), g = (taps - 1) / 2;
    int32_t acc = k.bias;
    for (int64_t b = 0; b < taps; ++b) acc += k.x[static_cast<std::size_t>(b)] * v[p + (b - g) * k.step];
    for (const int32_t b : k.xn_taps) acc -= k.xn[static_cast<std::size_t>(b)] * vn[p + (b - g) * k.step];
    return acc >> 20;
}

// The reduction (positions of the row per kept sample) above which the sums of the kept pixels
// alone cost less than the sums at every position: measured on 6000 x 4000 RGB, the two forms
// even near 1/4 and the pixel form ahead from about 1/6.
constexpr double kPixelsFrom = 5.0;

}  // namespace resize_vector_scalar
#endif

HWY_BEFORE_NAMESPACE();
namespace resize_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void Vertical8(const uint8_t* const* rows, const int32_t* y, const int32_t* yn, int64_t taps, int64_t n, int32_t* out,
               int32_t* out_negative) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    int64_t x = 0;
    for (; x + 2 * N <= n; x += 2 * N) {
        auto acc0 = hn::Set(d, 128), acc1 = acc0, neg0 = acc0, neg1 = acc0;
        for (int64_t a = 0; a < taps; ++a) {
            const uint8_t* s = rows[a] + x;
            const auto s0 = hn::PromoteTo(d, hn::LoadU(d8, s)), s1 = hn::PromoteTo(d, hn::LoadU(d8, s + N));
            const auto w = hn::Set(d, y[a]);
            acc0 = hn::Add(acc0, hn::Mul(w, s0));
            acc1 = hn::Add(acc1, hn::Mul(w, s1));
            if (yn && yn[a] != 0) {
                const auto wn = hn::Set(d, yn[a]);
                neg0 = hn::Add(neg0, hn::Mul(wn, s0));
                neg1 = hn::Add(neg1, hn::Mul(wn, s1));
            }
        }
        hn::StoreU(hn::ShiftRight<8>(acc0), d, out + x);
        hn::StoreU(hn::ShiftRight<8>(acc1), d, out + x + N);
        if (yn) {
            hn::StoreU(hn::ShiftRight<8>(neg0), d, out_negative + x);
            hn::StoreU(hn::ShiftRight<8>(neg1), d, out_negative + x + N);
        }
    }
    for (; x < n; ++x) resize_vector_scalar::vertical_sample(rows, y, yn, taps, x, out, out_negative);
}

#if HWY_TARGET != HWY_SCALAR
// The window's sums of the kept pixels only, one pixel of 3 or 4 samples in a vector of four
// lanes per tap (a 3-sample pixel carries the next pixel's first sample along, which is dropped):
// the form of strong reductions, where most positions of the row are not kept. v and vn reach
// one lane beyond the window of the last pixel; out takes four bytes of every pixel but the last.
void HorizontalPixels8(const PXIPResizeKernel8& k, const int32_t* v, const int32_t* vn, const int32_t* base, int64_t n,
                       uint8_t* out) {
    const hn::FixedTag<int32_t, 4> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t taps = static_cast<int64_t>(k.x.size()), g = (taps - 1) / 2, ch = k.step;
    const auto lo = hn::Zero(d), hi = hn::Set(d, 255);
    int64_t m = 0;
    for (; m + ch < n; m += ch) {
        const int32_t* s = v + base[m] - g * ch;
        auto acc = hn::Set(d, k.bias);
        for (int64_t b = 0; b < taps; ++b)
            acc = hn::Add(acc, hn::Mul(hn::Set(d, k.x[static_cast<std::size_t>(b)]), hn::LoadU(d, s + b * ch)));
        for (const int32_t b : k.xn_taps)
            acc = hn::Sub(
                acc, hn::Mul(hn::Set(d, k.xn[static_cast<std::size_t>(b)]), hn::LoadU(d, vn + base[m] + (b - g) * ch)));
        hn::StoreU(hn::DemoteTo(d8, hn::Min(hn::Max(hn::ShiftRight<20>(acc), lo), hi)), d8, out + m);
    }
    for (; m < n; ++m) {
        const int32_t t = resize_vector_scalar::horizontal_sum(k, v, vn, base[m]);
        out[m] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
}
#endif

// The window's sums at every position from first on (whole vectors of contiguous loads, cheaper
// than gathering the taps of the positions kept), then the kept positions picked out; above a
// reduction of kPixelsFrom the sums of the kept pixels only.
void Horizontal8(const PXIPResizeKernel8& k, const int32_t* v, const int32_t* vn, const int32_t* base, int64_t n,
                 int64_t first, int64_t count, int32_t* sums, uint8_t* out) {
#if HWY_TARGET != HWY_SCALAR
    if ((k.step == 3 || k.step == 4) &&
        static_cast<double>(count) > resize_vector_scalar::kPixelsFrom * static_cast<double>(n)) {
        HorizontalPixels8(k, v, vn, base, n, out);
        return;
    }
#endif
    const hn::ScalableTag<int32_t> d;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    const int64_t taps = static_cast<int64_t>(k.x.size()), g = (taps - 1) / 2;
    int64_t p = 0;
    for (; p + 2 * N <= count; p += 2 * N) {
        auto acc0 = hn::Set(d, k.bias), acc1 = acc0;
        for (int64_t b = 0; b < taps; ++b) {
            const int32_t* s = v + first + p + (b - g) * k.step;
            const auto w = hn::Set(d, k.x[static_cast<std::size_t>(b)]);
            acc0 = hn::Add(acc0, hn::Mul(w, hn::LoadU(d, s)));
            acc1 = hn::Add(acc1, hn::Mul(w, hn::LoadU(d, s + N)));
        }
        for (const int32_t b : k.xn_taps) {
            const int32_t* s = vn + first + p + (b - g) * k.step;
            const auto w = hn::Set(d, k.xn[static_cast<std::size_t>(b)]);
            acc0 = hn::Sub(acc0, hn::Mul(w, hn::LoadU(d, s)));
            acc1 = hn::Sub(acc1, hn::Mul(w, hn::LoadU(d, s + N)));
        }
        hn::StoreU(hn::ShiftRight<20>(acc0), d, sums + p);
        hn::StoreU(hn::ShiftRight<20>(acc1), d, sums + p + N);
    }
    for (; p < count; ++p) sums[p] = resize_vector_scalar::horizontal_sum(k, v, vn, first + p);
    for (int64_t m = 0; m < n; ++m) {
        const int32_t t = sums[base[m] - first];
        out[m] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace resize_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace resize_vector {
HWY_EXPORT(Vertical8);
HWY_EXPORT(Horizontal8);
}  // namespace resize_vector

void ORb_IP_resize_vertical8(const uint8_t* const* rows, const int32_t* y, const int32_t* yn, int64_t taps, int64_t n,
                             int32_t* out, int32_t* out_negative) {
    HWY_DYNAMIC_DISPATCH(resize_vector::Vertical8)(rows, y, yn, taps, n, out, out_negative);
}

void ORb_IP_resize_horizontal8(const PXIPResizeKernel8& kernel, const int32_t* v, const int32_t* vn,
                               const int32_t* base, int64_t n, int64_t first, int64_t count, int32_t* sums,
                               uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(resize_vector::Horizontal8)(kernel, v, vn, base, n, first, count, sums, out);
}
#endif
