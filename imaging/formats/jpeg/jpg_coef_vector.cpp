// The coefficient transform's splits and joins of interleaved channels (see jpg_coef_vector.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "jpg_coef_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <bit>
#include <cstring>

#include "jpg_coef_vector.h"

HWY_BEFORE_NAMESPACE();
namespace jpg_coef_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Three channels, up to sixteen samples at a time (an MCU is 16, 32, 48 or 64 samples wide); the
// samples done (the rest are the caller's).
int64_t Split3(const uint8_t* in, int64_t count, uint8_t* a, uint8_t* b, uint8_t* c) {
    const hn::CappedTag<uint8_t, 16> d;
    const auto lanes = static_cast<int64_t>(hn::Lanes(d));
    int64_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        hn::Vec<decltype(d)> va, vb, vc;
        hn::LoadInterleaved3(d, in + 3 * x, va, vb, vc);
        hn::StoreU(va, d, a + x);
        hn::StoreU(vb, d, b + x);
        hn::StoreU(vc, d, c + x);
    }
    return x;
}

int64_t Join3(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t count, uint8_t* out) {
    const hn::CappedTag<uint8_t, 16> d;
    const auto lanes = static_cast<int64_t>(hn::Lanes(d));
    int64_t x = 0;
    for (; x + lanes <= count; x += lanes)
        hn::StoreInterleaved3(hn::LoadU(d, a + x), hn::LoadU(d, b + x), hn::LoadU(d, c + x), d, out + 3 * x);
    return x;
}

// One block from a channel's plane into another's (see JPG_coef_block_move); false where this
// target has no 128-bit vectors or a replication across is other than 1 or 2.
bool BlockMove(const uint8_t* p, int64_t src_width, int32_t src_rh, int32_t src_rv, int32_t map, const uint16_t* negate,
               uint8_t* q, int64_t dst_width, int32_t dst_rh, int32_t dst_rv) {
#if HWY_TARGET == HWY_SCALAR
    (void)p, (void)src_width, (void)src_rh, (void)src_rv, (void)map, (void)negate;
    (void)q, (void)dst_width, (void)dst_rh, (void)dst_rv;
    return false;
#else
    if ((src_rh != 1 && src_rh != 2) || (dst_rh != 1 && dst_rh != 2)) return false;
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const hn::Full128<uint32_t> d32;
    const hn::Full128<uint64_t> d64;
    using V = hn::Vec<decltype(d16)>;
    V row[8];
    // A row of the block: eight coefficients of two bytes, or of two bytes each given twice.
    for (int32_t r = 0; r < 8; ++r, p += src_rv * src_width)
        row[r] = src_rh == 1 ? hn::BitCast(d16, hn::LoadU(d8, p))
                             : hn::BitCast(d16, hn::ConcatEven(d8, hn::LoadU(d8, p + 16), hn::LoadU(d8, p)));
    if (map & 1) {
        // The 8 x 8 transpose in three rounds of interleaving: 16-bit, 32-bit, 64-bit lanes.
        V t[8];
        for (int32_t i = 0; i < 4; ++i) {
            t[2 * i] = hn::InterleaveLower(d16, row[2 * i], row[2 * i + 1]);
            t[2 * i + 1] = hn::InterleaveUpper(d16, row[2 * i], row[2 * i + 1]);
        }
        hn::Vec<decltype(d32)> u[8];
        for (int32_t h = 0; h < 2; ++h)
            for (int32_t i = 0; i < 2; ++i) {
                const auto a = hn::BitCast(d32, t[4 * h + i]), b = hn::BitCast(d32, t[4 * h + i + 2]);
                u[4 * h + 2 * i] = hn::InterleaveLower(d32, a, b);
                u[4 * h + 2 * i + 1] = hn::InterleaveUpper(d32, a, b);
            }
        for (int32_t i = 0; i < 4; ++i) {
            const auto a = hn::BitCast(d64, u[i]), b = hn::BitCast(d64, u[i + 4]);
            row[2 * i] = hn::BitCast(d16, hn::InterleaveLower(d64, a, b));
            row[2 * i + 1] = hn::BitCast(d16, hn::InterleaveUpper(d64, a, b));
        }
    }
    for (int32_t r = 0; r < 8; ++r, q += dst_rv * dst_width) {
        const V mask = hn::LoadU(d16, negate + 8 * r);
        const auto bytes = hn::BitCast(d8, hn::Sub(hn::Xor(row[r], mask), mask));
        for (int32_t j = 0; j < dst_rv; ++j) {
            if (dst_rh == 1) {
                hn::StoreU(bytes, d8, q + j * dst_width);
            } else {
                hn::StoreU(hn::InterleaveLower(d8, bytes, bytes), d8, q + j * dst_width);
                hn::StoreU(hn::InterleaveUpper(d8, bytes, bytes), d8, q + j * dst_width + 16);
            }
        }
    }
    return true;
#endif
}

// Coefficient rows of three components, luminance at full width and both chroma components at
// 1, 2 or 4 bytes a byte (shift 0, 1, 2): sixteen samples at a time; the samples done.
int64_t RowsInterleave(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, uint8_t* out, int64_t width,
                       int32_t shift) {
#if HWY_TARGET == HWY_SCALAR
    (void)s0, (void)s1, (void)s2, (void)out, (void)width, (void)shift;
    return 0;
#else
    const hn::Full128<uint8_t> d;
    const hn::Half<decltype(d)> dh;
    const hn::Half<decltype(dh)> dq;
    const auto top = hn::Set(d, 0x80);
    // Sixteen chroma samples from the bytes at p: each byte 1, 2 or 4 times.
    const auto chroma = [&](const uint8_t* p) {
        if (shift == 0) return hn::LoadU(d, p);
        if (shift == 1) {
            const auto v = hn::ZeroExtendVector(d, hn::LoadU(dh, p));
            return hn::InterleaveLower(d, v, v);
        }
        const auto v = hn::ZeroExtendVector(d, hn::ZeroExtendVector(dh, hn::LoadU(dq, p)));
        const auto w = hn::InterleaveLower(d, v, v);
        return hn::InterleaveLower(d, w, w);
    };
    int64_t x = 0;
    if (shift < 0 || shift > 2) return 0;
    for (; x + 16 <= width; x += 16)
        hn::StoreInterleaved3(hn::Xor(hn::LoadU(d, s0 + x), top), hn::Xor(chroma(s1 + (x >> shift)), top),
                              hn::Xor(chroma(s2 + (x >> shift)), top), d, out + 3 * x);
    return x;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace jpg_coef_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace jpg_coef_vector {
HWY_EXPORT(Split3);
HWY_EXPORT(Join3);
HWY_EXPORT(BlockMove);
HWY_EXPORT(RowsInterleave);
}  // namespace jpg_coef_vector

void JPG_coef_split(const uint8_t* in, int64_t count, int32_t n, uint8_t* const* planes, bool vector) {
    if (n == 1) {
        std::memcpy(planes[0], in, static_cast<size_t>(count));
        return;
    }
    int64_t x = 0;
    if (vector && n == 3) x = HWY_DYNAMIC_DISPATCH(jpg_coef_vector::Split3)(in, count, planes[0], planes[1], planes[2]);
    for (; x < count; ++x)
        for (int32_t c = 0; c < n; ++c) planes[c][x] = in[x * n + c];
}

void JPG_coef_join(const uint8_t* const* planes, int64_t count, int32_t n, uint8_t* out, bool vector) {
    if (n == 1) {
        std::memcpy(out, planes[0], static_cast<size_t>(count));
        return;
    }
    int64_t x = 0;
    if (vector && n == 3) x = HWY_DYNAMIC_DISPATCH(jpg_coef_vector::Join3)(planes[0], planes[1], planes[2], count, out);
    for (; x < count; ++x)
        for (int32_t c = 0; c < n; ++c) out[x * n + c] = planes[c][x];
}

bool JPG_coef_block_move(const uint8_t* p, int64_t src_width, int32_t src_rh, int32_t src_rv, int32_t map,
                         const uint16_t* negate, uint8_t* q, int64_t dst_width, int32_t dst_rh, int32_t dst_rv) {
    // The planes hold each coefficient low byte first, which the vector lanes read as they stand
    // on a little-endian host only.
    if constexpr (std::endian::native != std::endian::little) return false;
    return HWY_DYNAMIC_DISPATCH(jpg_coef_vector::BlockMove)(p, src_width, src_rh, src_rv, map, negate, q, dst_width,
                                                            dst_rh, dst_rv);
}

int64_t JPG_coef_rows_interleave(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, uint8_t* out, int64_t width,
                                 int32_t shift) {
    return HWY_DYNAMIC_DISPATCH(jpg_coef_vector::RowsInterleave)(s0, s1, s2, out, width, shift);
}
#endif  // HWY_ONCE
