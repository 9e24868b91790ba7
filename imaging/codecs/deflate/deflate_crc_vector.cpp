// CRC-32 by carry-less multiplication, compiled for several instruction sets and chosen at run time.
// The data is folded four vectors a step into four remainders of a vector each (every 128-bit block
// of a vector its own remainder), which are folded into one vector, its blocks into one, then the
// 16-byte blocks left are folded in and the 128 bits reduced to the 32-bit register (Barrett
// reduction). The constants are powers of x modulo the reflected polynomial for the fold distances
// (2048, 512, 128 and 64 bits), the polynomial itself and its quotient. The instruction sets with
// no carry-less multiply leave everything to the caller's tables.
//
// The AVX-512 set with VPCLMULQDQ (four 128-bit multiplications an instruction) is compiled here
// even where the rest of the library leaves it out: without it the wide vectors' multiplications
// go a block at a time through memory and the 128-bit form is the faster.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deflate_crc_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "deflate.h"

HWY_BEFORE_NAMESPACE();
namespace deflate_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSE4 && !defined(HWY_DISABLE_PCLMUL_AES)

// Each 128-bit block of a constant: {multiplier of the low 64 bits, of the high 64 bits}.
alignas(16) constexpr uint64_t kFold2048[2] = {0x011542778a, 0x01322d1430};
alignas(16) constexpr uint64_t kFold512[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold128[2] = {0x01751997d0, 0x00ccaa009e};
constexpr uint64_t kFold64 = 0x00ccaa009e;
constexpr uint64_t kFold32 = 0x0163cd6124;
constexpr uint64_t kQuotient = 0x01f7011641;
constexpr uint64_t kPolynomial = 0x01db710641;

// x times k, block by block (its high half by x's high half, low by low), plus next.
template <class V>
HWY_INLINE V Fold(V x, V k, V next) {
    return hn::Xor3(hn::CLMulLower(x, k), hn::CLMulUpper(x, k), next);
}

template <class D>
HWY_INLINE hn::Vec<D> LoadBytes(D d, const uint8_t* p) {
    const hn::Repartition<uint8_t, D> d8;
    return hn::BitCast(d, hn::LoadU(d8, p));
}

// 128 bits to 64 and to 32: the register.
HWY_INLINE uint32_t Reduce(hn::Vec<hn::Full128<uint64_t>> x) {
    const hn::Full128<uint64_t> d;
    const auto low32 = hn::Set(d, uint64_t{0xFFFFFFFF});
    x = hn::Xor(hn::ShiftRightBytes<8>(d, x), hn::CLMulLower(x, hn::Set(d, kFold64)));
    x = hn::Xor(hn::ShiftRightBytes<4>(d, x), hn::CLMulLower(hn::And(x, low32), hn::Set(d, kFold32)));
    auto quotient = hn::CLMulLower(hn::And(x, low32), hn::Set(d, kQuotient));
    quotient = hn::CLMulLower(hn::And(quotient, low32), hn::Set(d, kPolynomial));
    return static_cast<uint32_t>(hn::GetLane(hn::Xor(x, quotient)) >> 32);
}

// At least four vectors of d; k_four is the constant for four vectors' distance, k_one for one.
// The bytes taken (all but the last short of 16); *crc is updated over them.
template <class D>
HWY_INLINE size_t FoldVectors(D d, uint32_t* crc, const uint8_t* p, size_t length, const uint64_t* k_four,
                              const uint64_t* k_one) {
    const size_t V = hn::Lanes(d) * sizeof(uint64_t);
    const uint8_t* const start = p;
    const auto first = hn::IfThenElseZero(hn::FirstN(d, 1), hn::Set(d, uint64_t{*crc}));
    auto x0 = hn::Xor(LoadBytes(d, p), first);
    auto x1 = LoadBytes(d, p + V);
    auto x2 = LoadBytes(d, p + 2 * V);
    auto x3 = LoadBytes(d, p + 3 * V);
    p += 4 * V;
    length -= 4 * V;
    const auto k4 = hn::LoadDup128(d, k_four);
    for (; length >= 4 * V; p += 4 * V, length -= 4 * V) {
        x0 = Fold(x0, k4, LoadBytes(d, p));
        x1 = Fold(x1, k4, LoadBytes(d, p + V));
        x2 = Fold(x2, k4, LoadBytes(d, p + 2 * V));
        x3 = Fold(x3, k4, LoadBytes(d, p + 3 * V));
    }
    const auto k1 = hn::LoadDup128(d, k_one);
    x0 = Fold(x0, k1, x1);
    x0 = Fold(x0, k1, x2);
    x0 = Fold(x0, k1, x3);
    for (; length >= V; p += V, length -= V) x0 = Fold(x0, k1, LoadBytes(d, p));

    // The vector's blocks into one, then the 16-byte blocks left.
    const hn::Full128<uint64_t> d2;
    const auto k128 = hn::Load(d2, kFold128);
    HWY_ALIGN uint64_t lanes[hn::MaxLanes(d)];
    hn::Store(x0, d, lanes);
    auto x = hn::Load(d2, lanes);
    for (size_t i = 2; i < hn::Lanes(d); i += 2) x = Fold(x, k128, hn::Load(d2, lanes + i));
    for (; length >= 16; p += 16, length -= 16) x = Fold(x, k128, LoadBytes(d2, p));
    *crc = Reduce(x);
    return static_cast<size_t>(p - start);
}

#endif

// The bytes taken in vectors; the rest is the caller's. *crc is updated over them.
size_t Crc32Vectors(uint32_t* crc, const uint8_t* p, size_t length) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSE4 && !defined(HWY_DISABLE_PCLMUL_AES)
#if HWY_TARGET == HWY_AVX3_DL
    if (length >= 256) return FoldVectors(hn::Full512<uint64_t>(), crc, p, length, kFold2048, kFold512);
#endif
    if (length >= 64) return FoldVectors(hn::Full128<uint64_t>(), crc, p, length, kFold512, kFold128);
    return 0;
#else
    (void)crc;
    (void)p;
    (void)length;
    return 0;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace deflate_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deflate_vector {
HWY_EXPORT(Crc32Vectors);
}  // namespace deflate_vector

size_t DEFLATE_crc32_vectors(uint32_t* crc, const uint8_t* p, size_t length) {
    return HWY_DYNAMIC_DISPATCH(deflate_vector::Crc32Vectors)(crc, p, length);
}
#endif
