// Pointillist: the image repainted as round dots, one in every cell of a grid, laid in a shuffled
// order with a small random offset, each in the colour of the source pixel under its centre. Flat
// dots have anti-aliased (or soft) rims; cones kept in a height buffer let the nearer dot win.
// Both shuffles come from fixed-start generators, so the same arguments give the same picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// The dots' own linear congruential generator (unsigned 32-bit).
uint32_t lcg_next(uint32_t x) { return x * 1664525u + 1013904223u; }

}  // namespace

// Fills the D x D mask with weights from 0 to 4096 for a disc of radius D / 2. D must be even,
// since the middle row and column of an odd mask would stay unwritten. One quadrant is computed
// and mirrored into the other three. f is the width of the fading rim: below 1 the dot is cut
// hard, and f equal to the radius turns it into a cone.
void ORb_FX_dot_mask_build(int16_t* mask, int64_t D, double f) {
    const int64_t R = D / 2;
    const auto r = static_cast<double>(R);
    // Antiderivative of the half circle sqrt(r*r - x*x), so F(o) - F(x) is the area under the arc
    // between two abscissas. The max keeps rounding near x = r from giving the root a negative
    // argument.
    const auto F = [r](double x) {
        return 0.5 * (x * std::sqrt(std::max(r * r - x * x, 0.0)) + r * r * std::asin(x / r));
    };
    const double fm = std::min(r, f);
    // Area already handed to the rows further out, per column. The rows have to run from the rim
    // inward, because a pixel's coverage is the area above its lower edge minus this sum.
    std::vector<double> above(static_cast<std::size_t>(R), 0.0);
    for (int64_t i = 0; i < R; ++i) {
        const auto c = static_cast<double>(R - 1 - i);
        const double e = std::sqrt(r * r - c * c);
        for (int64_t j = 0; j < R; ++j) {
            const auto x = static_cast<double>(j);
            double coverage = 0;
            if (e > x) {
                const double o = std::min(e, x + 1);
                double& sum = above[static_cast<std::size_t>(j)];
                // With r = 2 the outer row (c = 1) gets 0.913 and 0.315 and the inner row (c = 0)
                // gets 1 and 0.913, together 3.14, a quarter of the disc's area.
                const double area = std::max(F(o) - F(x) - (o - x) * c - sum, 0.0);
                sum += area;
                coverage = std::min(area, 1.0);
            }
            if (fm < 1) {
                coverage = coverage >= 0.5 ? 1 : 0;
            } else {
                // Distance from the centre to the pixel's nearest corner. For a cone with r = fm =
                // 4 the four central pixels have 0 and keep 4096, while the one at x = 1, c = 0
                // gets 4096 * 3 / 4 = 3072.
                const double inner = std::sqrt(x * x + c * c);
                if (inner > r - fm) coverage = std::max(coverage * (r - inner) / fm, 0.0);
            }
            const auto v = static_cast<int16_t>(std::trunc(coverage * 4096 + 0.5));
            mask[i * D + R + j] = v;
            mask[i * D + R - 1 - j] = v;
            mask[(D - 1 - i) * D + R + j] = v;
            mask[(D - 1 - i) * D + R - 1 - j] = v;
        }
    }
}

PXDIB* ORb_FX_pointillist_std(PXDIB* dib, int64_t a, int64_t mode, int64_t soft, const PXPixel* background) {
    // Below radius 2 the input itself comes back; otherwise the result is a new DIB that the
    // caller owns, and the input is left as it was.
    if (a < 2) return dib;
    const int64_t W = dib->WidthGet(), H = dib->HeightGet();
    // The dot's mask grows with the square of the radius: a mask of more than four times the
    // image's pixels (with an allowance for small images) is refused before anything is made.
    if (a > (int64_t{1} << 30) || 4 * a * a > 4 * W * H + 4096) PX_raise_error(-401, nullptr, a, 0, PX_FX_MODULE, 0);
    const int64_t D = 2 * a;
    int64_t b = std::min(soft, 3 * a / 4);
    std::vector<int16_t> mask(static_cast<std::size_t>(D * D), 0);
    std::vector<int16_t> heights;
    if (mode == 0) {
        ORb_FX_dot_mask_build(mask.data(), D, static_cast<double>(b));
    } else {
        // With cones the rim width is just a switch, 0 or 1, for blending where two cones meet;
        // the mask gets the full radius as its rim instead.
        b = std::min<int64_t>(b, 1);
        ORb_FX_dot_mask_build(mask.data(), D, static_cast<double>(a));
        heights.assign(static_cast<std::size_t>(W * H), 0);
    }

    std::unique_ptr<PXDIB> out(DIB_object_create(W, H, dib->ColorSpaceGet(), dib->DepthsGet()));
    out->IsSignedSet(dib->IsSignedGet());
    out->RasterAlloc();
    PXDIB::AttributesCopy(out.get(), dib);
    const int64_t nc = dib->ChannelCount(), bytes = dib->StorageBitsGet() / 8, ps = nc * bytes;
    for (int64_t y = 0; y < H; ++y) {
        auto* row = static_cast<uint8_t*>(out->RowPtrGetForWrite(y));
        if (background)
            for (int64_t x = 0; x < W; ++x) std::memcpy(row + x * ps, background->Data(), static_cast<std::size_t>(ps));
        else
            std::memcpy(row, dib->RowPtrGet(y), static_cast<std::size_t>(W * ps));
    }

    const double k = background ? 2.0 : 1.3;
    // Grid spacing, wider over a plain background. For a = 10 and b = 0, 10^0.9 is 7.94, which
    // gives 10 over the image and 15 over a background.
    const int64_t s =
        std::max<int64_t>(2, static_cast<int64_t>(std::pow(static_cast<double>((2 * a - b) / 2), 0.9) * k));
    // One column more than W / s rounded up: W = 100 and s = 10 give 11, W = 101 gives 12. Centres
    // past the edge are clamped back into the image below.
    const auto cols = static_cast<int64_t>(static_cast<double>(W) / static_cast<double>(s) + 1.9999999);
    const auto rows = static_cast<int64_t>(static_cast<double>(H) / static_cast<double>(s) + 1.9999999);
    std::vector<int64_t> cells(static_cast<std::size_t>(cols * rows));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int64_t>(i);

    // 8- and 16-bit samples by the DIB's signed flag, 32-bit always as signed values.
    const bool is_signed = dib->IsSignedGet() != 0 || bytes == 4;
    ORb_FX_with_sample(bytes, is_signed, [&](auto sample) {
        using T = decltype(sample);
        std::vector<int64_t> colour(static_cast<std::size_t>(nc));
        // w is a 12-bit weight: 4096 replaces the sample exactly and 2048 takes the middle. The
        // 64-bit colours leave room for a 32-bit sample times 4096.
        const auto blend = [&](T* p, int64_t w) {
            for (int64_t c = 0; c < nc; ++c)
                p[c] = static_cast<T>(
                    (colour[static_cast<std::size_t>(c)] * w + static_cast<int64_t>(p[c]) * (4096 - w)) >> 12);
        };
        uint32_t h = 1, m = 3;
        const auto us = static_cast<uint32_t>(s);
        int64_t left = std::ssize(cells);
        while (left > 0) {
            h = lcg_next(h);
            // Draws a cell without repetition: the last live cell fills the gap and the live part
            // shrinks. With 12 cells the first draw is 1015568748 % 12 = 0, so cell 0 goes first
            // and cell 11 takes its slot. The reduced index is also the generator's next state, so
            // changing that changes the whole order.
            const auto idx = static_cast<int64_t>(h % static_cast<uint64_t>(left));
            h = static_cast<uint32_t>(idx);
            const int64_t t = cells[static_cast<std::size_t>(idx)];
            cells[static_cast<std::size_t>(idx)] = cells[static_cast<std::size_t>(left - 1)];
            --left;
            m = lcg_next(m);
            const int64_t dx = static_cast<int64_t>(m % us) - s / 2;
            m = lcg_next(m);
            const int64_t dy = static_cast<int64_t>(m % us) - s / 2;
            const int64_t cx = std::clamp<int64_t>(s * (t % cols) + dx, 0, W - 1);
            const int64_t cy = std::clamp<int64_t>(s * (t / cols) + dy, 0, H - 1);
            // The colour is read from the input, not from the output, so dots laid earlier do not
            // tint later ones.
            const T* src = static_cast<const T*>(dib->RowPtrGet(cy)) + cx * nc;
            for (int64_t c = 0; c < nc; ++c) colour[static_cast<std::size_t>(c)] = src[c];

            const int64_t x0 = std::max<int64_t>(0, cx - a), x1 = std::min(W - 1, cx - a + D - 1);
            const int64_t y0 = std::max<int64_t>(0, cy - a), y1 = std::min(H - 1, cy - a + D - 1);
            for (int64_t y = y0; y <= y1; ++y) {
                T* row = static_cast<T*>(out->RowPtrGetForWrite(y));
                const int16_t* mrow = mask.data() + (y - (cy - a)) * D - (cx - a);
                for (int64_t x = x0; x <= x1; ++x) {
                    const int64_t V = mrow[x];
                    if (V == 0) continue;
                    T* p = row + x * nc;
                    // Modes other than 1 ignore the heights and use the mask as opacity; later
                    // dots then cover earlier ones.
                    if (mode != 1) {
                        blend(p, V);
                        continue;
                    }
                    int16_t& Z = heights[static_cast<std::size_t>(y * W + x)];
                    // Cones within 32 of each other cross-fade: a difference of -32 weighs 0,
                    // equal heights weigh 2048 and +32 weighs 4096. The stored height changes only
                    // in the branch below.
                    if (b != 0 && Z - 32 <= V && V <= Z + 32) {
                        blend(p, (V - Z + 32) * 64);
                    } else if (V > Z) {
                        for (int64_t c = 0; c < nc; ++c) p[c] = static_cast<T>(colour[static_cast<std::size_t>(c)]);
                        Z = static_cast<int16_t>(V);
                    }
                }
            }
        }
    });
    // Rows are flushed after the last dot, because until then a dot may still write to any of
    // them.
    for (int64_t y = 0; y < H; ++y) out->RowFlush(y);
    out->Flush();
    return out.release();
}
