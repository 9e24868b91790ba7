// Vector-instruction form of the 24-to-32-bit row copy (three bytes blue, green, red widened to four
// with a zero fourth byte), compiled for several instruction sets and chosen at run time (SSE4,
// AVX2, AVX-512, or the portable fallback). It gives exactly the bytes of the scalar copy.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "widen_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

#include "widen_vector.h"

HWY_BEFORE_NAMESPACE();
namespace widen_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void Widen24To32(const uint8_t* source, uint8_t* target, int64_t pixels, bool stream) {
    int64_t done = 0;
    const auto scalar = [&](int64_t until) {
        for (; done < until; ++done) {
            target[4 * done] = source[3 * done];
            target[4 * done + 1] = source[3 * done + 1];
            target[4 * done + 2] = source[3 * done + 2];
            target[4 * done + 3] = 0;
        }
    };
#if HWY_TARGET == HWY_SCALAR
    (void)stream;
    scalar(pixels);
#else
    const hn::ScalableTag<uint32_t> d32;
    const hn::Repartition<uint8_t, decltype(d32)> d8;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d32));
    // Streamed stores take whole aligned vectors: the pixels before the first aligned one go singly.
    if (stream) {
        const auto misaligned = reinterpret_cast<uintptr_t>(target) % (4 * static_cast<uintptr_t>(lanes));
        if (misaligned % 4 != 0) {
            stream = false;
        } else if (misaligned != 0) {
            scalar(std::min<int64_t>(pixels, static_cast<int64_t>((4 * lanes - misaligned) / 4)));
        }
    }
    // One vector load reads four bytes a lane, of which three are used: it stays inside the row
    // while at least four bytes a lane are left.
    const int64_t reach = (4 * lanes + 2) / 3;
    // Each 128-bit block takes the twelve bytes of its four pixels: words 3k to 3k + 3 of the load.
    HWY_ALIGN uint32_t words[HWY_LANES(uint32_t)];
    for (int64_t i = 0; i < lanes; ++i) words[i] = static_cast<uint32_t>(3 * (i / 4) + i % 4);
    const auto gather = hn::SetTableIndices(d32, words);
    // Within a block: bytes 0-2, 3-5, 6-8, 9-11 to the pixels, the fourth byte of each zero.
    HWY_ALIGN uint8_t spread[HWY_LANES(uint8_t)];
    for (int64_t i = 0; i < 4 * lanes; ++i) {
        const int64_t j = i % 16;
        spread[i] = static_cast<uint8_t>(j % 4 == 3 ? 0x80 : 3 * (j / 4) + j % 4);
    }
    const auto bytes = hn::Load(d8, spread);
    const auto widened = [&] {
        const auto in = hn::BitCast(d32, hn::LoadU(d8, source + 3 * done));
        return hn::TableLookupBytesOr0(hn::BitCast(d8, hn::TableLookupLanes(in, gather)), bytes);
    };
    if (stream) {
        for (; done + reach <= pixels; done += lanes) hn::Stream(widened(), d8, target + 4 * done);
    } else {
        for (; done + reach <= pixels; done += lanes) hn::StoreU(widened(), d8, target + 4 * done);
    }
    scalar(pixels);
#endif
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace widen_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace widen_vector {
HWY_EXPORT(Widen24To32);
}  // namespace widen_vector

void gdi_widen_24_to_32(const uint8_t* source, uint8_t* target, int64_t pixels, bool stream) {
    HWY_DYNAMIC_DISPATCH(widen_vector::Widen24To32)(source, target, pixels, stream);
}
#endif
