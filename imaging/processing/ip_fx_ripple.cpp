// Ripples on the displacement base: two periodic profiles along the axes of a frame that may be
// turned (free-hand), the gradient of a texture's first channel weighted by the texture itself
// (a bump map), and the ready-made kinds built from generated 16-bit textures or sawtooth profiles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ip_fx.h"
#include "ip_fx_warp.h"
#include "model/px_channel_depths.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// v reduced into [0, n).
int64_t wrap(int64_t v, int64_t n) {
    // The remainder takes the sign of v, so -1 % 8 is -1 and needs the correction to 7. n must be
    // positive.
    const int64_t r = v % n;
    return r < 0 ? r + n : r;
}

// A table or texture of count entries: refused with -1000 beyond PX_FX_TABLE_LIMIT.
void size_check(int64_t count) {
    if (count > PX_FX_TABLE_LIMIT) PX_raise_error(-1000, nullptr, count, 0, PX_FX_MODULE, 0);
}

// The tile texture's jitter seed.
constexpr uint32_t kTileSeed = 1;

}  // namespace

// Stretches or shrinks the m samples of S linearly to n entries, with the first and last samples
// at the ends. S = {0, 1, 0} and n = 5 give a step of 0.5 and {0, 0.5, 1, 0.5, 0}.
std::vector<double> ORb_FX_ripple_profile_resample(int64_t n, const float* S, int64_t m) {
    // At least two entries, so that n - 1 below is not zero. The result can thus be longer than
    // asked for.
    n = std::max<int64_t>(n, 2);
    size_check(n);
    std::vector<double> P(static_cast<std::size_t>(n), 0.0);
    // A missing or empty profile gives zeros, that is, no displacement along that axis.
    if (m <= 0 || !S) return P;
    const float step = static_cast<float>(m - 1) / static_cast<float>(n - 1);
    float t = 0;
    int64_t i = 0;
    for (int64_t j = 0; j + 1 < m; ++j) {
        // t is the position between S[j] and S[j + 1]. The margin above 1 absorbs the error of the
        // summed float steps, so that an entry meant to fall on S[j + 1] is still written in this
        // segment.
        while (static_cast<double>(t) < 1.0000009 && i < n) {
            P[static_cast<std::size_t>(i)] = (1 - t) * S[j] + t * S[j + 1];
            ++i;
            t += step;
        }
        t -= 1;
    }
    // If the summed steps overshot even the margin at the end of the last segment, the entry still
    // missing takes the last sample.
    if (i < n) P[static_cast<std::size_t>(i)] = S[m - 1];
    return P;
}

// --- Free-hand --------------------------------------------------------------------------------

PXEffectsRippleFreeHand::PXEffectsRippleFreeHand(PXDIB* d, double smoothing, const PXIPArea& area)
    : PXIP3DOptionsEx(d, smoothing, area) {}

// Must run before the effect is applied, since coordinates_get indexes the tables built here. Each
// table holds one period of ready displacements in pixels.
void PXEffectsRippleFreeHand::setup(float amplitude, const float* profile_x, int64_t count_x, const float* profile_y,
                                    int64_t count_y, int64_t px, int64_t phase_x, int64_t py, int64_t phase_y,
                                    float angle_degrees) {
    px = std::max<int64_t>(px, 1);
    py = std::max<int64_t>(py, 1);
    size_check(px);
    size_check(py);
    period_x = static_cast<int32_t>(px);
    period_y = static_cast<int32_t>(py);
    const float a = static_cast<float>(angle_degrees * 3.141592654 / 180);
    // True above about 0.001 radian, or 0.06 degree. Smaller angles count as none, which selects
    // the simpler path in coordinates_get.
    rotated = a * a > 1e-6f;
    sin = rotated ? std::sin(a) : 0.0;
    cos = rotated ? std::cos(a) : 1.0;
    const auto build = [&](const float* profile, int64_t count, int64_t period, int64_t phase) {
        const std::vector<double> P = ORb_FX_ripple_profile_resample(period, profile, count);
        // A negative phase counts back from the period's end: phase -1 with period 8 starts at
        // P[7]. With period 1 only P[0] is read, although P has two entries.
        const int64_t start = wrap(phase, period);
        std::vector<double> table(static_cast<std::size_t>(period));
        for (int64_t i = 0; i < period; ++i)
            table[static_cast<std::size_t>(i)] = amplitude * P[static_cast<std::size_t>((start + i) % period)];
        return table;
    };
    table_x = build(profile_x, count_x, px, phase_x);
    table_y = build(profile_y, count_y, py, phase_y);
}

// Writes the source position for each pixel of output row r from left to right, indexed by the
// image column itself.
void PXEffectsRippleFreeHand::coordinates_get(int64_t r, int64_t* sx, int64_t* sy) {
    const auto row = static_cast<double>(r);
    for (int64_t i = left; i <= right; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto column = static_cast<double>(i);
        if (rotated) {
            // The pixel's place in the turned frame; u picks the entry of table_x and v that of
            // table_y. At 90 degrees u is the row and v the negated column, so table_x then moves
            // pixels vertically.
            const double u = row * sin + column * cos, v = row * cos - column * sin;
            const int64_t a = wrap(ORb_FX_trunc(u + 0.5), period_x), b = wrap(ORb_FX_trunc(v + 0.5), period_y);
            double dx = table_x[static_cast<std::size_t>(a)], dy = table_y[static_cast<std::size_t>(b)];
            // Smoothing acts on the displacements, and the pixel's own place is added afterwards.
            // The filters' state belongs to the object, so each displacement goes through its
            // steps once.
            if (smoothing) {
                dx = row_x.step(column_x.step(dx, k), 0);
                dy = row_y.step(column_y.step(dy, k), 0);
            }
            // (u + dx, v + dy) turned back: the pixel's own place plus its turned displacement, so
            // that a zero displacement keeps the pixel where rounding of the turn would move it.
            sx[k] = ORb_FX_trunc(column + (dx * cos - dy * sin));
            sy[k] = ORb_FX_trunc(row + (dx * sin + dy * cos));
            continue;
        }
        // Without a turn dx depends only on the column and dy only on the row.
        const double dx = table_x[static_cast<std::size_t>(wrap(i, period_x))];
        const double dy = table_y[static_cast<std::size_t>(wrap(r, period_y))];
        if (smoothing) {
            sx[k] = i + ORb_FX_trunc(row_x.step(column_x.step(dx, k), 0));
            sy[k] = r + ORb_FX_trunc(row_y.step(column_y.step(dy, k), 0));
        } else {
            sx[k] = ORb_FX_trunc(column + dx);
            sy[k] = ORb_FX_trunc(row + dy);
        }
    }
}

// --- Texture ----------------------------------------------------------------------------------

PXEffectsRippleTexture::PXEffectsRippleTexture(PXDIB* d, PXDIB* t, float s, float scale, int64_t offset_x,
                                               int64_t offset_y, double smoothing, bool inv, const PXIPArea& area)
    : PXIP3DOptionsEx(d, smoothing, area), texture(t) {
    invert = inv;
    // Without a usable texture the constructor stops here, and the null pointer makes both apply
    // methods return the DIB unchanged.
    if (!texture || texture->IsEmpty()) {
        texture = nullptr;
        return;
    }
    texture_bits = static_cast<int32_t>(texture->StorageBitsGet());
    texture_channels = static_cast<int32_t>(texture->ChannelCount());
    texture_signed = texture->IsSignedGet() != 0;
    texture_width = static_cast<int32_t>(texture->WidthGet());
    texture_height = static_cast<int32_t>(texture->HeightGet());
    // Makes the result independent of the texture's depth, as each displacement is a difference
    // times a sample. With s = 1, difference 20 at sample 128 gives 20 * 128 / 256 = 10 in 8 bits;
    // the 16-bit equivalents 5120 and 32768 give 5120 * 32768 / (256 * 65536) = 10 too.
    strength = s / std::ldexp(1.0f, texture_bits - 8) / std::ldexp(1.0f, texture_bits);
    const auto indices = [&](int64_t count, int64_t offset, int64_t n) {
        // Rounds a positive offset up to whole tiles so that positions do not start below zero.
        // Offset 5 with tile size 8 starts at 8 - 5 = 3, and at scale 1 image column 5 then shows
        // texture column 0.
        const int64_t start = offset <= 0 ? 0 : (offset + n - 1) / n * n;
        std::vector<int32_t> index(static_cast<std::size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            // scale is in texture pixels per image pixel: 0.5 enlarges the texture to twice its
            // size, 2 takes every second pixel.
            const float at = static_cast<float>(start + i - offset) * scale;
            index[static_cast<std::size_t>(i)] = static_cast<int32_t>(wrap(ORb_FX_trunc(at + 0.5), n));
        }
        return index;
    };
    index_x = indices(d->WidthGet(), offset_x, texture_width);
    index_y = indices(d->HeightGet(), offset_y, texture_height);
}

// Reads the first channel at the texture's own depth and sign. Row and column must lie inside the
// texture.
int64_t PXEffectsRippleTexture::sample(int64_t row, int64_t column) const {
    const auto* p =
        static_cast<const uint8_t*>(texture->RowPtrGet(row)) + column * (texture_bits / 8) * texture_channels;
    int64_t v = 0;
    ORb_FX_with_sample(texture_bits / 8, texture_signed, [&](auto s) {
        std::memcpy(&s, p, sizeof(s));
        v = static_cast<int64_t>(s);
    });
    return v;
}

void PXEffectsRippleTexture::coordinates_get(int64_t r, int64_t* sx, int64_t* sy) {
    const int64_t a = index_y[static_cast<std::size_t>(r)];
    // Neighbours are held to the texture's edge, not wrapped, so there the difference spans one
    // pixel instead of two.
    const int64_t above = std::max<int64_t>(a - 1, 0), below = std::min<int64_t>(a + 1, texture_height - 1);
    // Differences of 32-bit samples wrap as 32-bit arithmetic does.
    const auto difference = [&](int64_t x, int64_t y) {
        return texture_bits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(x - y))) : x - y;
    };
    for (int64_t i = left; i <= right; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int64_t h = index_x[k];
        const int64_t hl = std::max<int64_t>(h - 1, 0), hr = std::min<int64_t>(h + 1, texture_width - 1);
        // The texture's own value scales its gradient, so a slope near black moves pixels less
        // than the same slope near white, and a zero sample moves nothing.
        const double f = static_cast<double>(strength) * static_cast<double>(sample(a, h));
        double dx = static_cast<double>(difference(sample(a, hr), sample(a, hl))) * f;
        double dy = static_cast<double>(difference(sample(below, h), sample(above, h))) * f;
        if (invert) dx = -dx, dy = -dy;
        if (smoothing) {
            sx[k] = i + ORb_FX_trunc(row_x.step(column_x.step(dx, k), 0));
            sy[k] = r + ORb_FX_trunc(row_y.step(column_y.step(dy, k), 0));
        } else {
            sx[k] = ORb_FX_trunc(dx + static_cast<double>(i));
            sy[k] = ORb_FX_trunc(dy + static_cast<double>(r));
        }
    }
}

PXDIB* PXEffectsRippleTexture::apply_std() { return texture ? PXIP3DOptionsEx::apply_std() : dib; }
PXDIB* PXEffectsRippleTexture::apply_runends() { return texture ? PXIP3DOptionsEx::apply_runends() : dib; }

// --- Generated textures -----------------------------------------------------------------------

namespace {

// A 16-bit grey raster under construction. Both sides are rounded up to even numbers, so that the
// generators can fill one half or quarter and mirror it without leaving a middle line out. dib has
// to stay declared before w and h, which are read from it during initialization.
struct texture_raster {
    std::unique_ptr<PXDIB> dib;
    int64_t w, h;
    texture_raster(int64_t width, int64_t height)
        : dib(ORb_FX_ripple_texture_create(width + (width & 1), height + (height & 1))),
          w(dib->WidthGet()),
          h(dib->HeightGet()) {}
    void set(int64_t x, int64_t y, double v) {
        // Clamped before the conversion, because a double outside the range of uint16_t has no
        // defined result.
        const auto s = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        std::memcpy(static_cast<uint8_t*>(dib->RowPtrGetForWrite(y)) + 2 * x, &s, 2);
    }
    void mirror_row(int64_t from, int64_t to) {
        std::memcpy(dib->RowPtrGetForWrite(to), dib->RowPtrGet(from), static_cast<std::size_t>(2 * w));
    }
    // Hands the DIB to the caller; the raster must not be used afterwards.
    PXDIB* release() {
        dib->Flush();
        return dib.release();
    }
};

}  // namespace

PXDIB* ORb_FX_ripple_texture_create(int64_t width, int64_t height) {
    if (width < 1 || height < 1) PX_raise_error(-401, nullptr, width, height, PX_FX_MODULE, 0);
    size_check(width);
    size_check(height);
    // Dividing the limit avoids overflow in width * height. The check for sides below 1 has to
    // come first, as it keeps height from being zero here.
    if (width > PX_FX_TABLE_LIMIT / height) PX_raise_error(-1000, nullptr, width, height, PX_FX_MODULE, 0);
    const int64_t depth = 16;
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, PXColorSpace(PX_CS_GY), PXChannelDepths(&depth, 1)));
    dib->RasterAlloc();
    return dib.release();
}

PXDIB* ORb_FX_ripple_texture_tiles(int64_t width, int64_t height) {
    std::unique_ptr<PXDIB> dib(ORb_FX_ripple_texture_create(width, height));
    const PXIPArea whole{0, 0, width, height};
    // White grout lines 2 pixels wide every 5 pixels on black tiles, their jitter drawn from a
    // fixed seed so that the same arguments always give the same ripple.
    PXPixel white;
    white.Init(1, 16);
    white.ValueSet(0, 65535);
    const PXIPMosaicTile tile{0.0f, nullptr};
    const PXIPMosaicLayout layout{0, 5, 5, 100, 100};
    const PXIPMosaicGrout grout{2, 2, 20, 1.0f, &white};
    const PXIPMosaicRelief relief{0, 8, 0.0f, 0, 1.0f};
    ORb_FX_mosaic_tiles_std(dib.get(), &tile, &layout, &grout, &relief, whole, kTileSeed);
    const std::vector<int64_t> first{0};
    // Smoothing comes after the tiling and softens the grout's edges, as the ripple takes its
    // displacement from differences between neighbouring pixels.
    ORb_IP_smooth_std(dib.get(), 3, PX_CS_GY, &first, whole);
    dib->Flush();
    return dib.release();
}

PXDIB* ORb_FX_ripple_texture_diamond(int64_t width, int64_t height) {
    texture_raster t(width, height);
    const auto w = static_cast<double>(t.w), h = static_cast<double>(t.h);
    for (int64_t y = 0; y < t.h / 2; ++y)
        for (int64_t x = 0; x < t.w / 2; ++x) {
            // Rises along both axes from 0 at the corners towards the middle, so lines of equal
            // value form diamonds. On 4 x 4 the corner gets 0, its neighbours along the edges
            // 16384 and the inner pixel 32768.
            const double v = std::trunc(65536 * static_cast<double>(y) / h + 0.5 + 65536 * static_cast<double>(x) / w);
            t.set(x, y, v);
            t.set(t.w - 1 - x, y, v);
            t.set(x, t.h - 1 - y, v);
            t.set(t.w - 1 - x, t.h - 1 - y, v);
        }
    return t.release();
}

PXDIB* ORb_FX_ripple_texture_pyramid(int64_t width, int64_t height) {
    texture_raster t(width, height);
    const auto w = static_cast<double>(t.w), h = static_cast<double>(t.h);
    const double step = 131072 / w;
    for (int64_t y = 0; y < t.h / 2; ++y) {
        // The columns where the diagonals cross row y. Between them the value follows the distance
        // from the top, outside them the distance from the nearer side. On 8 x 8 at y = 2 the
        // limits are 2 and 6: columns 0 and 1 get 0 and 16384, columns 2 to 6 get 32768.
        const double lower = static_cast<double>(y) * w / h, upper = w - lower;
        const double level = std::trunc(131072 * static_cast<double>(y) / h + 0.5);
        for (int64_t c = 0; c < t.w; ++c) {
            const auto column = static_cast<double>(c);
            const double side = static_cast<double>(c <= t.w / 2 ? c : t.w - c) * step;
            t.set(c, y, column < lower || column > upper ? std::trunc(side + 0.5) : level);
        }
        t.mirror_row(y, t.h - 1 - y);
    }
    return t.release();
}

PXDIB* ORb_FX_ripple_texture_rings(int64_t width, int64_t height) {
    texture_raster t(width, height);
    // At most ten rings, one pixel wide each, fewer when half a side is shorter. With ten, the
    // values fall from 32760 at the border to 3276 at the innermost ring.
    const int64_t n = std::min({t.w / 2, t.h / 2, int64_t{10}});
    for (int64_t k = 0; k < n; ++k) {
        const auto v = static_cast<double>((n - k) * 3276);
        for (int64_t x = k; x < t.w - k; ++x) t.set(x, k, v), t.set(x, t.h - 1 - k, v);
        for (int64_t y = k; y < t.h - k; ++y) t.set(k, y, v), t.set(t.w - 1 - k, y, v);
    }
    return t.release();
}

// --- Implementations --------------------------------------------------------------------------

namespace {

PXDIB* displaced(PXIP3DOptionsEx& effect, PXDIB* dib) {
    return dib->KindGet() == PX_DIB_KIND_RUNENDS ? effect.apply_runends() : effect.apply_std();
}

}  // namespace

PXDIB* ORb_FX_ripple_freehand_std(PXDIB* dib, float amplitude, const float* profile_x, int64_t count_x,
                                  const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                                  int64_t period_y, int64_t phase_y, float smoothing, float angle,
                                  const PXIPArea& area) {
    PXEffectsRippleFreeHand ripple(dib, smoothing, area);
    ripple.setup(amplitude, profile_x, count_x, profile_y, count_y, period_x, phase_x, period_y, phase_y, angle);
    return displaced(ripple, dib);
}

PXDIB* ORb_FX_ripple_texture_std(PXDIB* dib, PXDIB* texture, float strength, float scale, int64_t offset_x,
                                 int64_t offset_y, float smoothing, bool invert, const PXIPArea& area) {
    PXEffectsRippleTexture ripple(dib, texture, strength, scale, offset_x, offset_y, smoothing, invert, area);
    return displaced(ripple, dib);
}

PXDIB* ORb_FX_ripple_std(PXDIB* dib, float strength, int64_t w, int64_t h, int32_t type, float smoothing, bool flag,
                         const PXIPArea& area) {
    // Unknown types return the DIB unchanged, even with sizes that would otherwise be refused.
    if (type < 0 || type > 5) return dib;
    if (w < 1 || h < 1) PX_raise_error(-401, nullptr, w, h, PX_FX_MODULE, 0);
    if (type >= 4) {
        // Checked here as well as in setup, because the profiles below are allocated before setup
        // runs.
        size_check(w);
        size_check(h);
        // One period from -1 upward in steps of 2 / n, or from 1 downward with flag. n = 4 gives
        // -1, -0.5, 0, 0.5. Profile length and period are equal, so resampling copies the samples
        // as they are.
        const auto sawtooth = [&](int64_t n) {
            std::vector<float> p(static_cast<std::size_t>(n));
            const float step = 2.0f / static_cast<float>(n);
            float v = flag ? 1.0f : -1.0f;
            for (float& e : p) {
                e = v;
                v += flag ? -step : step;
            }
            return p;
        };
        const std::vector<float> px = sawtooth(w), py = sawtooth(h);
        return ORb_FX_ripple_freehand_std(dib, strength, px.data(), w, py.data(), h, w, 0, h, 0, smoothing,
                                          type == 4 ? 0.0f : 45.0f, area);
    }
    using generator = PXDIB* (*)(int64_t, int64_t);
    // The order is the type number. Types 4 and 5 have returned above, so the index stays within
    // the four entries.
    const generator make[] = {ORb_FX_ripple_texture_tiles, ORb_FX_ripple_texture_diamond, ORb_FX_ripple_texture_pyramid,
                              ORb_FX_ripple_texture_rings};
    // The texture belongs to this function and is freed on return; the effect only borrows it.
    const std::unique_ptr<PXDIB> texture(make[type](w, h));
    return ORb_FX_ripple_texture_std(dib, texture.get(), strength, 1.0f, 0, 0, smoothing, flag, area);
}
