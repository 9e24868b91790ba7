// The encoder's table slide in vector instructions, compiled for several instruction sets and
// chosen at run time: every position drops by the window size, and those that fall out of the
// window (and the empty slot) become the empty slot.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deflate_slide_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "deflate_encode.h"

HWY_BEFORE_NAMESPACE();
namespace deflate_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The entries taken in vectors (a multiple of the vector's lanes); the rest is the caller's.
size_t SlideVectors(uint16_t* v, size_t n, uint16_t window) {
#if HWY_TARGET == HWY_SCALAR
    (void)v;
    (void)window;
    (void)n;
    return 0;
#else
    const hn::ScalableTag<uint16_t> d;
    const size_t N = hn::Lanes(d);
    const auto w = hn::Set(d, window);
    // x - w (modulo 2^16) lies below this exactly for the positions in the window's upper half.
    const auto limit = hn::Set(d, static_cast<uint16_t>(0xFFFF - window));
    const auto empty = hn::Set(d, uint16_t{0xFFFF});
    size_t i = 0;
    for (; i + 2 * N <= n; i += 2 * N) {
        const auto a = hn::Sub(hn::LoadU(d, v + i), w);
        const auto b = hn::Sub(hn::LoadU(d, v + i + N), w);
        hn::StoreU(hn::IfThenElse(hn::Lt(a, limit), a, empty), d, v + i);
        hn::StoreU(hn::IfThenElse(hn::Lt(b, limit), b, empty), d, v + i + N);
    }
    return i;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace deflate_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deflate_vector {
HWY_EXPORT(SlideVectors);
}  // namespace deflate_vector

size_t DEFLATE_slide_vectors(uint16_t* v, size_t n, uint16_t window) {
    return HWY_DYNAMIC_DISPATCH(deflate_vector::SlideVectors)(v, n, window);
}
#endif
