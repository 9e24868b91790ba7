// The horizontal predictor undone on rows of 8-bit samples in vector instructions, compiled for
// several instruction sets and chosen at run time. Each sample is the sum of its own difference
// and every earlier one of its channel: within a vector of 16 bytes that is a prefix sum at a
// stride of the pixel's size (shifts by 1, 2, 4 and 8 pixels), plus the last whole pixel decoded
// before the vector, spread over the vector's pixels. A vector takes the whole pixels that fit
// (15 bytes for three samples); the next vector is loaded before one is stored, so every vector
// is loaded as the file had it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tif_predictor_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>

#include "tiff_pvt.h"

HWY_BEFORE_NAMESPACE();
namespace tif_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
template <int N>
int64_t UndoRows(uint8_t* v, int64_t n) {
    const hn::FixedTag<uint8_t, 16> d;
    constexpr int64_t kStep = 16 - 16 % N;  // the whole pixels of a vector
    // Lane i of the carry takes the last whole pixel's sample i % N.
    HWY_ALIGN uint8_t spread[16];
    HWY_ALIGN uint8_t first[16];
    for (int i = 0; i < 16; ++i) {
        spread[i] = static_cast<uint8_t>(kStep - N + i % N);
        first[i] = static_cast<uint8_t>(i % N);
    }
    const auto spread_index = hn::Load(d, spread);
    int64_t i = N;
    if (i + 16 > n) return i;
    auto carry = hn::TableLookupBytes(hn::LoadU(d, v), hn::Load(d, first));
    auto cur = hn::LoadU(d, v + i);
    auto decode = [&](decltype(cur) x) {
        x = hn::Add(x, hn::ShiftLeftBytes<N>(d, x));
        x = hn::Add(x, hn::ShiftLeftBytes<2 * N>(d, x));
        if constexpr (4 * N < 16) x = hn::Add(x, hn::ShiftLeftBytes<4 * N>(d, x));
        if constexpr (8 * N < 16) x = hn::Add(x, hn::ShiftLeftBytes<8 * N>(d, x));
        return hn::Add(x, carry);
    };
    for (; i + kStep + 16 <= n; i += kStep) {
        const auto next = hn::LoadU(d, v + i + kStep);
        const auto x = decode(cur);
        hn::StoreU(x, d, v + i);
        carry = hn::TableLookupBytes(x, spread_index);
        cur = next;
    }
    // The last vector: its 16 bytes are all decoded (a byte past its whole pixels is a sample of
    // the next one, summed over the same channel).
    hn::StoreU(decode(cur), d, v + i);
    return i + 16;
}
#endif

// The bytes of the row decoded, from the start (at least the first pixel's): the rest is the
// caller's. n counts whole pixels' bytes only.
int64_t PredictorUndo8(uint8_t* v, int64_t n, int32_t samples) {
#if HWY_TARGET == HWY_SCALAR
    (void)v;
    (void)n;
    return samples;
#else
    switch (samples) {
        case 1: return UndoRows<1>(v, n);
        case 2: return UndoRows<2>(v, n);
        case 3: return UndoRows<3>(v, n);
        case 4: return UndoRows<4>(v, n);
        default: return samples;
    }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace tif_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tif_vector {
HWY_EXPORT(PredictorUndo8);
}  // namespace tif_vector

int64_t TIF_predictor_undo8_vectors(uint8_t* row, int64_t bytes, int32_t samples) {
    return HWY_DYNAMIC_DISPATCH(tif_vector::PredictorUndo8)(row, bytes, samples);
}
#endif
