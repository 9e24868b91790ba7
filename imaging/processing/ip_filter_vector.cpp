// Vector-instruction forms of the Gaussian filter's two integer passes over 8-bit samples, compiled
// for several instruction sets and chosen at run time. Their 32-bit sums are exact (weights of at
// most 1000, totalling 1000 on each axis), so they equal the scalar sums; the scalar loops finish
// the samples that do not fill a whole vector.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ip_filter_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "ip_filter.h"

HWY_BEFORE_NAMESPACE();
namespace filter_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// acc[j] = sum of weights[i] x rows[i][j] over the taps.
void Vertical8(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t count, int32_t* acc) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    int64_t j = 0;
    for (; j + N <= count; j += N) {
        auto sum = hn::Zero(d);
        for (int64_t i = 0; i < taps; ++i) {
            const auto s =
                hn::BitCast(d, hn::PromoteTo(hn::Rebind<uint32_t, decltype(d)>(), hn::LoadU(d8, rows[i] + j)));
            sum = hn::Add(hn::Mul(hn::Set(d, weights[i]), s), sum);
        }
        hn::StoreU(sum, d, acc + j);
    }
    for (; j < count; ++j) {
        int32_t sum = 0;
        for (int64_t i = 0; i < taps; ++i) sum += weights[i] * rows[i][j];
        acc[j] = sum;
    }
}

// sum[j] = sum of weights[t] x acc[j + t step] over the taps.
void Horizontal32(const int32_t* acc, const int32_t* weights, int64_t taps, int64_t step, int64_t count,
                  int32_t* sums) {
    const hn::ScalableTag<int32_t> d;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    int64_t j = 0;
    for (; j + N <= count; j += N) {
        auto sum = hn::Zero(d);
        for (int64_t t = 0; t < taps; ++t)
            sum = hn::Add(hn::Mul(hn::Set(d, weights[t]), hn::LoadU(d, acc + j + t * step)), sum);
        hn::StoreU(sum, d, sums + j);
    }
    for (; j < count; ++j) {
        int32_t sum = 0;
        for (int64_t t = 0; t < taps; ++t) sum += weights[t] * acc[j + t * step];
        sums[j] = sum;
    }
}

// The blurred 8-bit samples of the sums: sum / 1000000 toward zero, limited to 0 .. 255. The
// quotient is estimated in single precision and corrected down by its remainder, so it is exact:
// for the sums of an 8-bit blur (0 to 255 x 10^6) the estimate is never below the quotient, only
// at times one above (the test divides every one of them), and any sum past them comes out 255.
void Divide8(const int32_t* sums, int64_t count, uint8_t* out) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<float, decltype(d)> df;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int64_t N = static_cast<int64_t>(hn::Lanes(d));
    const auto million = hn::Set(d, 1000000), one = hn::Set(d, 1), zero = hn::Zero(d);
    int64_t j = 0;
    for (; j + N <= count; j += N) {
        const auto x = hn::LoadU(d, sums + j);
        auto q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, x), hn::Set(df, 1e-6f)));
        const auto r = hn::Sub(x, hn::Mul(q, million));
        q = hn::IfThenElse(r < zero, hn::Sub(q, one), q);
        hn::StoreU(hn::DemoteTo(d8, hn::Max(q, zero)), d8, out + j);
    }
    for (; j < count; ++j) {
        const int32_t g = sums[j] / 1000000;
        out[j] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace filter_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace filter_vector {
HWY_EXPORT(Vertical8);
HWY_EXPORT(Horizontal32);
HWY_EXPORT(Divide8);
}  // namespace filter_vector

void ORb_IP_gauss_vertical8(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t count,
                            int32_t* acc) {
    HWY_DYNAMIC_DISPATCH(filter_vector::Vertical8)(rows, weights, taps, count, acc);
}

void ORb_IP_gauss_horizontal32(const int32_t* acc, const int32_t* weights, int64_t taps, int64_t step, int64_t count,
                               int32_t* sums) {
    HWY_DYNAMIC_DISPATCH(filter_vector::Horizontal32)(acc, weights, taps, step, count, sums);
}
#endif

#if HWY_ONCE
void ORb_IP_gauss_divide8(const int32_t* sums, int64_t count, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(filter_vector::Divide8)(sums, count, out);
}
#endif
