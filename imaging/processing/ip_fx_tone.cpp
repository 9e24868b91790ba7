// The effects that change samples one pixel at a time or overlay a second image: blur, noise,
// spotlight, posterize, watermark, texture and chroma key.
#include <algorithm>
#include <cmath>

#include "ip_area.h"
#include "ip_arith.h"
#include "ip_blend.h"
#include "ip_filter.h"
#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

// Calls f with the unsigned type of a working sample size.
template <class F>
void with_unsigned(int64_t bytes, F&& f) {
    ORb_FX_with_sample(bytes, false, std::forward<F>(f));
}

}  // namespace

// NaN becomes 0 and the infinities are pulled to plus or minus 9.2e18 before the cast, since
// converting a double outside the int64_t range is undefined. The limit sits a little inside that
// range, so a caller can still add a 32-bit sample to the result without overflow.
int64_t ORb_FX_trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}

// Any type other than 1 or 2 leaves the DIB as it is.
PXDIB* ORb_FX_blur_std(PXDIB* dib, int32_t type, int32_t colorspace, const std::vector<int64_t>* channels,
                       const PXIPArea& area) {
    // The box smoothing's size codes 1 and 2 are its 3 x 3 and 5 x 5 kernels.
    if (type == 1 || type == 2) ORb_IP_smooth_std(dib, type, colorspace, channels, area);
    return dib;
}

PXDIB* ORb_FX_noise_std(PXDIB* dib, int32_t type, double s, int64_t density, double sigma, int32_t colorspace,
                        const std::vector<int64_t>* channels, const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    // A draw above the threshold leaves its sample alone: a density of 4 gives 32767 / 4 = 8191. A
    // density of 0 or less admits the whole range 0 .. 32767 that the constants below are scaled
    // for.
    const int64_t threshold = density > 0 ? 32767 / density : 32767;
    // Type 0 maps the draw linearly onto -s .. s: with s = 10, u = 0 gives -10 and u = 32767 gives
    // 10.
    const double k1 = 2 * s / 32767, k0 = -s;
    // The other types take s * (1 - exp(-x^2 / (2 * sigma^2))) with x running from about s down to
    // -s: near 0 for draws in the middle, strongest at both ends. With s = 20 and sigma = 10, u =
    // 0 gives 20 * (1 - exp(-2)), truncated to 17.
    const double sigma2 = sigma * sigma, k = s / 16383, g = -1 / (2 * sigma2);
    platform::crt::generator random(platform::crt::time_seed());
    const auto noise = [&](int32_t u) -> int64_t {
        if (type == 0) return ORb_FX_trunc(u * k1 + k0);
        const double x = (16383.5 - u) * k;
        const double n = s * (sigma2 - std::exp(x * x * g) * sigma2) / sigma2;
        // No spread: every offset lies infinitely far out, the full strength.
        return std::isfinite(n) ? ORb_FX_trunc(n) : ORb_FX_trunc(s);
    };
    with_unsigned(rows.working_sample_size, [&](auto sample) {
        using T = decltype(sample);
        const int64_t nc = rows.working_channel_count;
        ORb_FX_rows(rows, r, 0, [&](uint8_t* span, int64_t) {
            T* p = reinterpret_cast<T*>(span);
            // Each channel sample has a draw of its own, so the channels of one pixel change
            // independently.
            for (const int64_t c : rows.channels) {
                const int64_t m = rows.max_values[static_cast<std::size_t>(c)];
                for (int64_t x = 0; x < r.width; ++x) {
                    const int32_t u = random.next();
                    if (u > threshold) continue;
                    T& v = p[x * nc + c];
                    // Added in 64 bits and clamped before narrowing, so that 250 + 10 with a
                    // maximum of 255 ends at 255 instead of wrapping to 4.
                    v = static_cast<T>(std::clamp<int64_t>(static_cast<int64_t>(v) + noise(u), 0, m));
                }
            }
        });
    });
    return dib;
}

PXDIB* ORb_FX_spotlight_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, int64_t v, int64_t w,
                            int32_t colorspace, const std::vector<int64_t>* channels, const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    const int64_t storage = dib->StorageBitsGet();
    const bool is_signed = dib->IsSignedGet() != 0;
    // Brings v from the storage scale to the working scale: 8-bit storage worked in 2-byte samples
    // gives 65536 >> 8 = 256 times v, equal widths give v itself.
    const int64_t m = v * ((int64_t{1} << (8 * rows.working_sample_size)) >> std::min<int64_t>(storage, 32));
    const int64_t nc = rows.working_channel_count;
    // The amount to subtract at a pixel, or -1 inside the lit circle. Past the radius it grows
    // linearly over w pixels up to m: with radius 50, w = 20 and m = 100, a distance of 60 gives
    // 50, and 70 or more gives 100.
    const auto darkening = [&](int64_t x, int64_t y) -> int64_t {
        const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < static_cast<double>(radius)) return -1;
        // Without a width the light ends in a hard edge.
        if (w <= 0) return d > static_cast<double>(radius) ? m : 0;
        return std::min(ORb_FX_trunc((d - static_cast<double>(radius)) * static_cast<double>(m) / w), m);
    };
    const auto run = [&](auto sample) {
        using T = decltype(sample);
        ORb_FX_rows(rows, r, 0, [&](uint8_t* span, int64_t y) {
            T* p = reinterpret_cast<T*>(span);
            for (int64_t i = 0; i < r.width; ++i) {
                // The centre is in image coordinates while i counts from the area's left edge,
                // hence r.left + i.
                const int64_t k = darkening(r.left + i, y);
                if (k < 0) continue;
                for (const int64_t c : rows.channels) {
                    const int64_t floor = is_signed ? 1 - rows.max_values[static_cast<std::size_t>(c)] / 2 : 0;
                    T& s = p[i * nc + c];
                    // Compared before subtracting, because an unsigned 30 - 50 would wrap to a
                    // bright value.
                    s = static_cast<int64_t>(s) < k ? static_cast<T>(floor) : static_cast<T>(s - k);
                }
            }
        });
    };
    // Samples compare unsigned, except 16-bit samples of a signed DIB.
    if (rows.working_sample_size == 2 && is_signed)
        run(int16_t{});
    else
        with_unsigned(rows.working_sample_size, run);
    return dib;
}

// Cuts the sample range into equal bands and spreads the bands' output values from 0 to the top.
// With 4 levels and a top of 255, 100 / 63.75 truncates to band 1, which becomes 1 * 85 = 85.
PXDIB* ORb_FX_posterize_std(PXDIB* dib, int64_t levels, int32_t colorspace, const std::vector<int64_t>* channels,
                            const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    // The low 16 bits of levels count, raised to at least 2 so that the division by l - 1 below
    // stays defined.
    const double l = static_cast<double>(std::max<int64_t>(levels & 0xFFFF, 2));
    int64_t top = 0;
    for (int64_t v : rows.max_values) top = std::max(top, v);
    const double most = static_cast<double>(top);
    const auto level = [&](int64_t i) {
        const double v = std::trunc(std::trunc(static_cast<double>(i) / (most / l)) * (most / (l - 1)));
        // The top value itself falls one band too far (255 / 63.75 = 4, times 85 = 340) and is
        // clamped back to 255.
        return std::clamp<int64_t>(ORb_FX_trunc(v), 0, top);
    };
    // Up to 16 bits a table; 32-bit samples take the formula one by one.
    std::vector<int64_t> table;
    if (top <= 65535) {
        table.resize(static_cast<std::size_t>(top + 1));
        for (int64_t i = 0; i <= top; ++i) table[static_cast<std::size_t>(i)] = level(i);
    }
    const int64_t nc = rows.working_channel_count;
    with_unsigned(rows.working_sample_size, [&](auto sample) {
        using T = decltype(sample);
        ORb_FX_rows(rows, r, 0, [&](uint8_t* span, int64_t) {
            T* p = reinterpret_cast<T*>(span);
            for (int64_t i = 0; i < r.width; ++i) {
                for (const int64_t c : rows.channels) {
                    T& s = p[i * nc + c];
                    // Samples above the top would index past the table's top + 1 entries.
                    const int64_t v = std::min<int64_t>(s, top);
                    s = static_cast<T>(table.empty() ? level(v) : table[static_cast<std::size_t>(v)]);
                }
            }
        });
    });
    return dib;
}

// Here and in the texture and chroma key effects channels is dereferenced, so it must not be null.
PXDIB* ORb_FX_watermark_std(PXDIB* dib, PXDIB* watermark, int32_t colorspace, const std::vector<int64_t>* channels,
                            const PXIPArea& area) {
    return ORb_IP_arithmetic_rect_std(dib, watermark, 0, 0, nullptr, 8, colorspace, *channels, area);
}

PXDIB* ORb_FX_texture_std(PXDIB* dib, PXDIB* texture, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    const int64_t tw = texture->WidthGet(), th = texture->HeightGet();
    // A zero tile size would divide by zero below and keep the loops from advancing.
    if (tw <= 0 || th <= 0) return dib;
    const PXIPProgress progress(PX_FX_MODULE, 0);
    // Rounded up to count a partial last row: a height of 100 with tiles 30 high gives 4, and the
    // ticks then report 3, 2, 1, 0 left.
    const int64_t tile_rows = (r.height + th - 1) / th;
    int64_t done = 0;
    // Tiling starts at the area's top-left corner, not the image's, so the pattern moves with the
    // area.
    for (int64_t y = r.top; y <= r.bottom; y += th) {
        for (int64_t x = r.left; x <= r.right; x += tw)
            ORb_IP_arithmetic_rect_std(dib, texture, x, y, nullptr, 8, colorspace, *channels, area);
        progress.tick(tile_rows - ++done, tile_rows);
    }
    return dib;
}

PXDIB* ORb_FX_chroma_key_std(PXDIB* dib, PXDIB* background, double hue, double range, int64_t smoothing,
                             int64_t blend_value, int32_t colorspace, const std::vector<int64_t>* channels,
                             const PXIPArea& area) {
    uint8_t outside[256], inside[256];
    ORb_IP_hue_range_table(hue, range, outside, inside, smoothing);
    // The blend takes inside before outside, the reverse of the table call; both are plain uint8_t
    // arrays, so a swap would compile unnoticed.
    ORb_IP_blend_three_std(dib, background, inside, outside, 2, nullptr, blend_value, colorspace, *channels, area);
    return dib;
}
