// Displacement effects: the Gaussian offset table, the second-order smoothing filter, the
// resampling base PXIP3DOptionsEx (standard and run-ends DIBs) and the spatter effect built on it.
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

// Builds the offset table that coordinates_get draws from. Entry i of the first 512 holds the
// distance at which a Gaussian of this sigma has fallen to (i + 1) / 513 of its peak, so entries
// shrink towards the middle. With sigma 10, entry 0 comes from about 35.3 and entry 511 from about
// 0.6, before the 0.5 is added.
std::vector<int64_t> ORb_FX_gauss_table_build(double sigma) {
    // The negated test also catches NaN; a spread of 0 gets a table whose only offset is 0.
    if (!(sigma * sigma > 1e-12)) return {0};
    std::vector<int64_t> table(1025, 0);
    const double root = std::sqrt(6.283185308);
    const double c = 1 / (root * sigma) / 513;
    for (int i = 0; i < 512; ++i) {
        // The factor root * sigma cancels the one in c, leaving (i + 1) / 513. That is below 1, so
        // the logarithm is negative and the root real, and a negative sigma gives the same table
        // as a positive one.
        const double v = std::sqrt(-2 * sigma * sigma * std::log(c * (i + 1) * root * sigma));
        table[static_cast<std::size_t>(i)] = ORb_FX_trunc(v + 0.5);
        // Mirroring keeps the offsets balanced around 0; entry 512 is never written and stays 0.
        table[static_cast<std::size_t>(1024 - i)] = -table[static_cast<std::size_t>(i)];
    }
    return table;
}

// The three coefficients add up to 1 for every x: x = 1 gives about 0.369, 0.739 and -0.108. With
// x = 0 they are 1, 0 and 0. The n slots hold separate histories, all starting at 0.
void ORb_FX_smoothing_filter_init(PXFXSmoothingFilter& f, double x, int64_t n) {
    const double s = std::sqrt(2.0);
    const double b = 1 / (x * x + 1 + s * x * 0.5);
    f.a0 = b;
    f.a1 = 2 * x * x * b;
    f.a2 = (s * x * 0.5 - x * x) * b;
    f.x = x;
    f.y1.assign(static_cast<std::size_t>(std::max<int64_t>(n, 1)), 0.0);
    f.y2.assign(static_cast<std::size_t>(std::max<int64_t>(n, 1)), 0.0);
}

PXIP3DOptionsEx::PXIP3DOptionsEx(PXDIB* d, double x, const PXIPArea& area) : PXIPRect(d, &area), dib(d) {
    ORb_FX_smoothing_filter_init(row_x, x, 1);
    // One history per image column, sized by the full width because coordinates_get indexes it by
    // absolute column, not relative to the area.
    ORb_FX_smoothing_filter_init(column_x, x, d->WidthGet());
    ORb_FX_smoothing_filter_init(row_y, x, 1);
    ORb_FX_smoothing_filter_init(column_y, x, d->WidthGet());
    smoothing = x * x > 1e-6;
}

// Brings a source coordinate into 0 .. extent - 1: mirrored below 0, wrapped above. With extent
// 100, -3 becomes 3 and 104 becomes 4. INT64_MIN is replaced first because its negation would
// overflow.
int64_t PXIP3DOptionsEx::fold(int64_t v, int64_t extent) {
    if (v < 0) v = v == INT64_MIN ? INT64_MAX : -v;
    return v >= extent ? v % extent : v;
}

// Writes into a new DIB, so displaced reads see unmodified source samples. The caller owns the
// result.
PXDIB* PXIP3DOptionsEx::apply_std() {
    std::unique_ptr<PXDIB> out(dib->InfoClone());
    out->RasterAlloc();
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const int64_t ps = dib->StorageBitsGet() / 8 * dib->ChannelCount();
    std::vector<int64_t> sx(static_cast<std::size_t>(w), 0), sy(static_cast<std::size_t>(w), 0);
    std::vector<uint8_t> row(static_cast<std::size_t>(PXIPRect::width * ps));
    for (int64_t r = top; r <= bottom; ++r) {
        // Called once per row, from top to bottom, because the random draws and filter histories
        // advance with each call.
        coordinates_get(r, sx.data(), sy.data());
        for (int64_t j = left; j <= right; ++j) {
            const int64_t x = fold(sx[static_cast<std::size_t>(j)], w), y = fold(sy[static_cast<std::size_t>(j)], h);
            const auto* source = static_cast<const uint8_t*>(dib->RowPtrGet(y)) + x * ps;
            std::memcpy(row.data() + (j - left) * ps, source, static_cast<std::size_t>(ps));
        }
        out->RowSegmentSet(left, r, PXIPRect::width, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    }
    out->Flush();
    return out.release();
}

PXDIB* PXIP3DOptionsEx::apply_runends() {
    std::unique_ptr<PXDIB> out(dib->InfoClone());
    out->RasterAlloc();
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // The source packed to one bit per pixel, most significant bit first.
    const int64_t stride = (w + 7) >> 3;
    std::vector<uint8_t> packed(static_cast<std::size_t>(stride * h));
    for (int64_t y = 0; y < h; ++y) dib->RowSegmentGet(0, y, w, packed.data() + y * stride, stride, PX_PIXEL_PACKED);
    std::vector<int64_t> sx(static_cast<std::size_t>(w), 0), sy(static_cast<std::size_t>(w), 0);
    std::vector<uint8_t> row(static_cast<std::size_t>(w));
    for (int64_t r = 0; r < h; ++r) {
        coordinates_get(r, sx.data(), sy.data());
        for (int64_t l = 0; l < w; ++l) {
            const int64_t x = fold(sx[static_cast<std::size_t>(l)], w), y = fold(sy[static_cast<std::size_t>(l)], h);
            // The leftmost pixel of a byte is its highest bit: x = 10 reads byte 1 shifted right
            // by 5.
            row[static_cast<std::size_t>(l)] =
                (packed[static_cast<std::size_t>(y * stride + (x >> 3))] >> (7 - (x & 7))) & 1;
        }
        out->RowSegmentSet(0, r, w, row.data(), w, PX_PIXEL_UNPACKED);
    }
    return out.release();
}

PXEffectsSpatter::PXEffectsSpatter(PXDIB* d, int64_t spread_x, int64_t spread_y, int64_t smoothness,
                                   const PXIPArea& area, uint32_t seed)
    : PXIP3DOptionsEx(d, static_cast<double>(smoothness) * 0.0625, area),
      offsets_x(ORb_FX_gauss_table_build(static_cast<double>(spread_x))),
      offsets_y(ORb_FX_gauss_table_build(static_cast<double>(spread_y))),
      random_(seed) {}

void PXEffectsSpatter::coordinates_get(int64_t r, int64_t* sx, int64_t* sy) {
    for (int64_t i = left; i <= right; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int64_t ox = ORb_FX_gauss_draw(offsets_x, random_);
        if (smoothing) {
            // The column filter runs first with this column's own history, then the row filter,
            // whose single slot is shared by all columns and rows. Only the offset is smoothed;
            // the pixel position is added afterwards.
            const double g = row_x.step(column_x.step(static_cast<double>(ox), k), 0);
            sx[k] = ORb_FX_trunc(static_cast<double>(i) + g);
        } else {
            sx[k] = i + ox;
        }
        const int64_t oy = ORb_FX_gauss_draw(offsets_y, random_);
        if (smoothing) {
            const double g = row_y.step(column_y.step(static_cast<double>(oy), k), 0);
            sy[k] = ORb_FX_trunc(static_cast<double>(r) + g);
        } else {
            sy[k] = r + oy;
        }
    }
}

PXDIB* ORb_FX_spatter_std(PXDIB* dib, int64_t spread_x, int64_t spread_y, int64_t smoothness, const PXIPArea& area) {
    for (int64_t s : {spread_x, spread_y})
        if (s > PX_FX_SPREAD_LIMIT || s < -PX_FX_SPREAD_LIMIT) PX_raise_error(-401, nullptr, s, 0, PX_FX_MODULE, 0);
    PXEffectsSpatter spatter(dib, spread_x, spread_y, smoothness, area, platform::crt::time_seed());
    return dib->KindGet() == PX_DIB_KIND_RUNENDS ? spatter.apply_runends() : spatter.apply_std();
}
