// Vector-instruction form of the device link's row conversion (SSE4, AVX2, AVX-512, or the portable
// fallback), one pixel a lane. The scalar evaluation in icc_transform.cpp stays the reference; this
// gives its values exactly.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colour/icc_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "icc_vector.h"

HWY_BEFORE_NAMESPACE();
namespace icc_vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

int64_t LinkRowCmyk8(const PXICCLinkKernel& k, const uint8_t* s, uint8_t* d, int64_t count) {
    const hn::ScalableTag<uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    using V = hn::Vec<decltype(du)>;
    const size_t n = hn::Lanes(du);
    const V low16 = hn::Set(du, 0xFFFF), low8 = hn::Set(du, 0xFF), half = hn::Set(du, 32768);
    // 32-bit words at 16-bit element offsets of a table (the word holds elements i and i + 1).
    const auto words16 = [&](const uint16_t* base, V index) {
        const auto* p = reinterpret_cast<const int32_t*>(base);
        return hn::BitCast(du, hn::GatherOffset(di, p, hn::BitCast(di, hn::Add(index, index))));
    };
    // The four 16-bit elements from offset i of a table: i and i + 1 in the first word, i + 2 and
    // i + 3 in the second (one 64-bit read a lane where the target has them).
    const auto quads16 = [&](const uint16_t* base, V index, V& first, V& second) {
#if HWY_TARGET == HWY_SCALAR
        first = words16(base, index);
        second = words16(base, hn::Add(index, hn::Set(du, 2)));
#else
        const hn::Half<decltype(di)> dh;
        const hn::Repartition<int64_t, decltype(du)> d64;
        const auto bytes = hn::BitCast(di, hn::Add(index, index));
        const auto* p = reinterpret_cast<const int64_t*>(base);
        const V a = hn::BitCast(du, hn::GatherOffset(d64, p, hn::PromoteTo(d64, hn::LowerHalf(dh, bytes))));
        const V b = hn::BitCast(du, hn::GatherOffset(d64, p, hn::PromoteTo(d64, hn::UpperHalf(dh, bytes))));
        first = hn::ConcatEven(du, b, a);
        second = hn::ConcatOdd(du, b, a);
#endif
    };
    // a + floor((b - a) f / 2^16) for a, b, f in 0..65535: a 2^16 + (b - a) f lies in 0..2^32 - 1.
    const auto lerp = [&](V a, V b, V f) {
        return hn::ShiftRight<16>(hn::Add(hn::ShiftLeft<16>(a), hn::Mul(hn::Sub(b, a), f)));
    };
    // A value through a sampled curve of at least two entries (between two neighbouring samples).
    const auto through = [&](const uint16_t* curve, uint32_t entries, V v) {
        const V q = hn::Mul(v, hn::Set(du, entries - 1));
        const V pair = words16(curve, hn::ShiftRight<16>(q));
        return lerp(hn::And(pair, low16), hn::ShiftRight<16>(pair), hn::And(q, low16));
    };
    HWY_ALIGN uint32_t in[3][HWY_LANES(uint32_t)];
    HWY_ALIGN uint32_t out[HWY_LANES(uint32_t)];
    // a >= b on values below 2^31.
    const auto ge = [&](V a, V b) {
        return hn::RebindMask(du, hn::Not(hn::Lt(hn::BitCast(di, a), hn::BitCast(di, b))));
    };
    int64_t done = 0;
    for (; done + static_cast<int64_t>(n) <= count; done += static_cast<int64_t>(n)) {
        const uint8_t* p = s + done * 3;
        for (size_t i = 0; i < n; ++i, p += 3) {
            in[0][i] = p[0];
            in[1][i] = p[1];
            in[2][i] = p[2];
        }
        // The link's cube and the weights along its axes.
        V offset = hn::Zero(du), step[3], w[3];
        for (int c = 0; c < 3; ++c) {
            const auto* axes = reinterpret_cast<const int32_t*>(k.axes + c * 256);
            const V a = hn::BitCast(du, hn::GatherIndex(di, axes, hn::BitCast(di, hn::Load(du, in[c]))));
            const V stride = hn::Set(du, k.link_strides[c]);
            w[c] = hn::And(a, low16);
            offset = hn::Add(offset, hn::Mul(hn::And(hn::ShiftRight<16>(a), low8), stride));
            step[c] = hn::IfThenZeroElse(hn::Ne(hn::ShiftRight<24>(a), hn::Zero(du)), stride);
        }
        // The tetrahedron: the axes in order of decreasing weight, ties as the scalar path takes them.
        const auto xy = ge(w[0], w[1]);
        const auto yz = ge(w[1], w[2]);
        const auto xz = ge(w[0], w[2]);
        const V x = step[0], y = step[1], z = step[2];
        const V xpy = hn::Add(x, y), xpz = hn::Add(x, z), ypz = hn::Add(y, z);
        // rx >= ry: (x, x+y | rx ry rz), (x, x+z | rx rz ry), (z, x+z | rz rx ry)
        const V s1a = hn::IfThenElse(yz, x, hn::IfThenElse(xz, x, z));
        const V s2a = hn::IfThenElse(yz, xpy, xpz);
        const V w1a = hn::IfThenElse(yz, w[0], hn::IfThenElse(xz, w[0], w[2]));
        const V w2a = hn::IfThenElse(yz, w[1], hn::IfThenElse(xz, w[2], w[0]));
        const V w3a = hn::IfThenElse(yz, w[2], w[1]);
        // rx < ry: (y, x+y | ry rx rz), (y, y+z | ry rz rx), (z, y+z | rz ry rx)
        const V s1b = hn::IfThenElse(xz, y, hn::IfThenElse(yz, y, z));
        const V s2b = hn::IfThenElse(xz, xpy, ypz);
        const V w1b = hn::IfThenElse(xz, w[1], hn::IfThenElse(yz, w[1], w[2]));
        const V w2b = hn::IfThenElse(xz, w[0], hn::IfThenElse(yz, w[2], w[1]));
        const V w3b = hn::IfThenElse(xz, w[2], w[0]);
        const V s1 = hn::IfThenElse(xy, s1a, s1b), s2 = hn::IfThenElse(xy, s2a, s2b);
        const V w1 = hn::IfThenElse(xy, w1a, w1b), w2 = hn::IfThenElse(xy, w2a, w2b);
        const V w3 = hn::IfThenElse(xy, w3a, w3b);
        const V corner[4] = {offset, hn::Add(offset, s1), hn::Add(offset, s2), hn::Add(offset, hn::Add(xpy, z))};
        V lo[4], hi[4];
        for (int c = 0; c < 4; ++c) {
            quads16(k.link, corner[c], lo[c], hi[c]);
        }
        // The destination table's cube and fractions, from each connection value.
        V clut_offset = hn::Zero(du), f[3], cs[3];
        for (int o = 0; o < 3; ++o) {
            V c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = o == 0 ? hn::And(lo[i], low16) : o == 1 ? hn::ShiftRight<16>(lo[i]) : hn::And(hi[i], low16);
            const V sum = hn::Add(hn::Add(hn::ShiftLeft<16>(c[0]), half),
                                  hn::Add(hn::Mul(hn::Sub(c[1], c[0]), w1),
                                          hn::Add(hn::Mul(hn::Sub(c[2], c[1]), w2), hn::Mul(hn::Sub(c[3], c[2]), w3))));
            V v = hn::ShiftRight<16>(sum);
            if (k.narrow) v = hn::Min(hn::ShiftRight<8>(hn::Mul(v, hn::Set(du, 257))), low16);
            if (const uint16_t* curve = k.input_tables[o]) v = through(curve, k.input_entries, v);
            const V q = hn::Mul(v, hn::Set(du, k.grid - 1));
            const V index = hn::ShiftRight<16>(q);
            const V stride = hn::Set(du, k.clut_strides[o]);
            f[o] = hn::And(q, low16);
            clut_offset = hn::Add(clut_offset, hn::Mul(index, stride));
            cs[o] =
                hn::IfThenElseZero(hn::RebindMask(du, hn::Lt(hn::BitCast(di, index), hn::Set(di, k.grid - 1))), stride);
        }
        // The trilinear step on the table's four outputs (two a word) and the output curves.
        V e[8][2];
        for (int c = 0; c < 8; ++c) {
            V at = clut_offset;
            if (c & 1) at = hn::Add(at, cs[0]);
            if (c & 2) at = hn::Add(at, cs[1]);
            if (c & 4) at = hn::Add(at, cs[2]);
            quads16(k.clut, at, e[c][0], e[c][1]);
        }
        V packed = hn::Zero(du);
        for (int o = 0; o < 4; ++o) {
            const auto part = [&](int c) {
                const V word = e[c][o >> 1];
                return (o & 1) ? hn::ShiftRight<16>(word) : hn::And(word, low16);
            };
            const V g0 = lerp(lerp(part(0), part(1), f[0]), lerp(part(2), part(3), f[0]), f[1]);
            const V g1 = lerp(lerp(part(4), part(5), f[0]), lerp(part(6), part(7), f[0]), f[1]);
            V u = lerp(g0, g1, f[2]);
            if (const uint16_t* curve = k.output_tables[o]) u = through(curve, k.output_entries, u);
            // round(u 255 / 65535) for u in 0..65535.
            const V byte = hn::ShiftRight<16>(hn::Add(hn::Mul(u, hn::Set(du, 255)), hn::Set(du, 32895)));
            packed = hn::Or(packed, hn::ShiftLeftSame(byte, 8 * o));
        }
        hn::Store(packed, du, out);
        std::memcpy(d + done * 4, out, n * 4);
    }
    return done;
}

}  // namespace HWY_NAMESPACE
}  // namespace icc_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace icc_vector {
HWY_EXPORT(LinkRowCmyk8);
}  // namespace icc_vector

int64_t ICC_link_row_cmyk8_vector(const PXICCLinkKernel& kernel, const uint8_t* source, uint8_t* destination,
                                  int64_t count) {
    return HWY_DYNAMIC_DISPATCH(icc_vector::LinkRowCmyk8)(kernel, source, destination, count);
}
#endif
