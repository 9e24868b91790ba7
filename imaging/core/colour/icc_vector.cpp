// Vector-instruction form of the four-output trilinear step (SSE4, AVX2, AVX-512, or the portable
// fallback), one pixel's four outputs in the lanes of double-precision vectors. The scalar
// evaluation in icc_transform.cpp stays the reference; this gives its values exactly.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colour/icc_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "icc_vector.h"

HWY_BEFORE_NAMESPACE();
namespace icc_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void Trilinear4(const uint16_t* clut, const PXICCTrilinearBlock& b, int64_t count, int32_t* out) {
    const hn::CappedTag<double, 4> d;
    const hn::Rebind<int32_t, decltype(d)> d32;
    const hn::Rebind<uint16_t, decltype(d)> d16;
    using V = hn::Vec<decltype(d)>;
    const size_t n = hn::Lanes(d);
    const V scale = hn::Set(d, 1.0 / 65536.0);
    const V zero = hn::Zero(d), top = hn::Set(d, 65535.0);
    const auto corner = [&](const uint16_t* p) { return hn::PromoteTo(d, hn::PromoteTo(d32, hn::LoadU(d16, p))); };
    // a + floor((b - a) f / 65536): the products are whole numbers below 2^33.
    const auto lerp = [&](V a, V c, V f) { return hn::Add(a, hn::Floor(hn::Mul(hn::Mul(hn::Sub(c, a), f), scale))); };
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t* c = clut + b.offset[i];
        const int64_t s0 = b.s0[i], s1 = b.s1[i], s2 = b.s2[i];
        const V f0 = hn::Set(d, static_cast<double>(b.f0[i]));
        const V f1 = hn::Set(d, static_cast<double>(b.f1[i]));
        const V f2 = hn::Set(d, static_cast<double>(b.f2[i]));
        for (size_t o = 0; o < 4; o += n) {
            const uint16_t* p = c + o;
            const V e00 = lerp(corner(p), corner(p + s0), f0);
            const V e10 = lerp(corner(p + s1), corner(p + s1 + s0), f0);
            const V e01 = lerp(corner(p + s2), corner(p + s2 + s0), f0);
            const V e11 = lerp(corner(p + s2 + s1), corner(p + s2 + s1 + s0), f0);
            const V g = lerp(lerp(e00, e10, f1), lerp(e01, e11, f1), f2);
            hn::StoreU(hn::DemoteTo(d32, hn::Min(hn::Max(g, zero), top)), d32, out + i * 4 + o);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace icc_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace icc_vector {
HWY_EXPORT(Trilinear4);
}  // namespace icc_vector

void ICC_trilinear4_vector(const uint16_t* clut, const PXICCTrilinearBlock& block, int64_t count, int32_t* out) {
    HWY_DYNAMIC_DISPATCH(icc_vector::Trilinear4)(clut, block, count, out);
}
#endif
