// Adler-32 in vector instructions, compiled for several instruction sets and chosen at run time.
// Each vector of N bytes adds its sum to s1; s2 gains, for every byte, the number of byte
// positions from it to the end of the run. Over a run of M vectors that splits into N times the
// sum of the prefix sums before each vector, plus each byte's weight N - k inside its vector, so
// the loop keeps only per-lane column sums and the prefix total; the weights are applied once a
// run, in 64-bit arithmetic, before the reduction modulo 65521.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deflate_adler_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "deflate.h"

HWY_BEFORE_NAMESPACE();
namespace deflate_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The bytes taken in vectors; the rest is the caller's. *adler is updated over them.
size_t Adler32Vectors(uint32_t* adler, const uint8_t* p, size_t length) {
#if HWY_TARGET == HWY_SCALAR
    (void)adler;
    (void)p;
    (void)length;
    return 0;
#else
    const hn::ScalableTag<uint8_t> d8;
    const hn::Half<decltype(d8)> dh8;
    const hn::RepartitionToWide<decltype(d8)> d16;
    const hn::RepartitionToWide<decltype(d16)> d32;
    const hn::RepartitionToWide<decltype(d32)> d64;
    const size_t N = hn::Lanes(d8);
    const size_t H = hn::Lanes(d16);
    // Column sums stay in 16 bits for 257 vectors of 255s; 256 are taken a run.
    constexpr size_t kRunVectors = 256;
    uint64_t s1 = *adler & 0xFFFF, s2 = *adler >> 16;
    size_t done = 0;
    HWY_ALIGN uint16_t lo[hn::MaxLanes(d16)];
    HWY_ALIGN uint16_t hi[hn::MaxLanes(d16)];
    while (length - done >= N) {
        const size_t vectors = std::min((length - done) / N, kRunVectors);
        auto sum = hn::Zero(d64);     // bytes so far in the run, in 64-bit lanes
        auto prefix = hn::Zero(d64);  // the sum of `sum` before each vector
        auto col_lo = hn::Zero(d16);  // per-lane sums of the vector's first half
        auto col_hi = hn::Zero(d16);  // and of its second half
        const uint8_t* q = p + done;
        for (size_t j = 0; j < vectors; ++j, q += N) {
            const auto v = hn::LoadU(d8, q);
            prefix = hn::Add(prefix, sum);
            sum = hn::Add(sum, hn::SumsOf8(v));
            col_lo = hn::Add(col_lo, hn::PromoteTo(d16, hn::LowerHalf(dh8, v)));
            col_hi = hn::Add(col_hi, hn::PromoteTo(d16, hn::UpperHalf(dh8, v)));
        }
        hn::Store(col_lo, d16, lo);
        hn::Store(col_hi, d16, hi);
        const uint64_t bytes = hn::GetLane(hn::SumOfLanes(d64, sum));
        uint64_t weighted = static_cast<uint64_t>(N) * hn::GetLane(hn::SumOfLanes(d64, prefix));
        for (size_t k = 0; k < H; ++k) weighted += (N - k) * uint64_t{lo[k]} + (N - H - k) * uint64_t{hi[k]};
        s2 = (s2 + vectors * N * s1 + weighted) % 65521;
        s1 = (s1 + bytes) % 65521;
        done += vectors * N;
    }
    *adler = static_cast<uint32_t>(s2 << 16 | s1);
    return done;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace deflate_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deflate_vector {
HWY_EXPORT(Adler32Vectors);
}  // namespace deflate_vector

size_t DEFLATE_adler32_vectors(uint32_t* adler, const uint8_t* p, size_t length) {
    return HWY_DYNAMIC_DISPATCH(deflate_vector::Adler32Vectors)(adler, p, length);
}
#endif
