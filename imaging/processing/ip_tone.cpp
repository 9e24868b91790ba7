/*
 * Changes sample values channel by channel: contrast and brightness, gamma, stretching,
 * equalizing, inversion, solarizing, lookup tables and linear scaling. An entry packs its
 * parameters into PXIPToneArgs and runs a named operation; the matching implementation then builds
 * a row class whose process_row rewrites samples in place. Most implementations go through
 * tone_run, which can send the work to the palette instead of the pixels. The stretch and equalize
 * classes need scan() before run(), because their rows depend on figures gathered from the whole
 * area. Samples are widened to int64_t for the arithmetic and brought back to the channel's range
 * before they are stored.
 */
#include "ip_tone.h"

#include <cmath>
#include <memory>
#include <new>

#include "ip_tone_samples.h"
#include "model/layers.h"
#include "model/px_colorspace.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

using ip_samples::load;
using ip_samples::store;

constexpr const char* kContrastModule = "contraststd";

// The name must be one the operation table holds, since the lookup's result is dereferenced at
// once.
const PXIPOperation& operation(const char* name) { return *ORb_IP_operation_find(name); }

// For operations that cannot work without parameters: a call with no args raises -401 instead of
// reading through null.
const PXIPToneArgs& args_of(const PXIPWork& work) {
    if (!work.call->args) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 0);
    return *static_cast<const PXIPToneArgs*>(work.call->args);
}

bool has_palette(const PXDIB* dib) { return dib->PaletteGet() && dib->PaletteGet()->Count() > 0; }

// Runs a tone class on the work's DIB, or on its palette when the call's mode says so.
template <class Make>
void tone_run(PXIPWork& work, bool palette_mode, Make&& make) {
    if (palette_mode && has_palette(work.dib)) {
        // make has to take the DIB, channels and area from its parameter. On this path that is the
        // inner work for the palette, not the outer one.
        ORb_IP_palette_route(work.dib, work, [&](PXIPWork& inner) { make(inner)->run(); });
        return;
    }
    make(work)->run();
}

bool signed_dib(const PXDIB* dib) { return dib && dib->IsSignedGet() != 0; }

// Half the range of a signed channel of the depth: what moves its samples to 0..max.
int64_t signed_offset(int64_t max) { return (max + 1) / 2; }

}  // namespace

// ---- row operations ----

PXIPContrastAdjust::PXIPContrastAdjust(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, const PXIPArea* area,
                                       double g, double b)
    : PXIPContrastOptions(d, cs, ch, 0, area), contrast(g), brightness(b) {}

// A contrast of 1 keeps the slope and 0 flattens the channel to the middle plus brightness. A
// negative contrast mirrors the channel from its high end: with contrast -1 and brightness 0 the
// base is 0, and 200 on a 0..255 channel becomes (255 - 200) = 55. With contrast 1 and brightness
// 10, 200 becomes 210.
void PXIPContrastAdjust::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    for (int64_t c : channels) {
        const ip_samples::range r(max_values[static_cast<std::size_t>(c)], sgn);
        const double g = contrast, b = brightness;
        const double base = g < 0 ? std::trunc(r.mid * (g + 1) + b) : std::trunc(r.mid * (1 - g) + b);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            const double x = static_cast<double>(load(p, w, sgn));
            double v = g < 0 ? base - (r.hi - x) * g : x * g + base;
            v = std::trunc(v);
            // The limits are applied while v is still a double, so the cast below sees a value
            // inside the channel's range.
            const double lo = static_cast<double>(r.lo), hi = static_cast<double>(r.hi);
            v = v < lo ? lo : (v > hi ? hi : v);  // NaN-free: both ends are finite
            store(p, w, static_cast<int64_t>(v));
        }
    }
}

PXIPContrastGamma::PXIPContrastGamma(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, const PXIPArea* area,
                                     double p)
    : PXIPContrastOptions(d, cs, ch, 0, area), power(p) {}

// Normalizes to 0..1, applies the power and scales back, rounding to nearest. With a maximum of
// 255 and power 2, 128 gives 64.25 and is stored as 64. A signed 0 is ranked as 128, becomes 64
// and is stored as -64.
void PXIPContrastGamma::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    for (int64_t c : channels) {
        const int64_t m = max_values[static_cast<std::size_t>(c)];
        if (m <= 0) continue;  // never divide by an empty range
        const int64_t offset = sgn ? signed_offset(m) : 0;
        const double md = static_cast<double>(m);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            const int64_t x = load(p, w, sgn) + offset;  // signed samples ranked by value
            const double v = std::pow(static_cast<double>(x < 0 ? 0 : x) / md, power) * md;
            // The negated comparison also catches NaN and infinity: 0 raised to a negative power
            // is infinite and ends as the maximum.
            const int64_t y = !(v <= md) ? m : static_cast<int64_t>(std::trunc(v + 0.5));
            store(p, w, (y > m ? m : y) - offset);
        }
    }
}

PXIPContrastGammaLight::PXIPContrastGammaLight(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch,
                                               const PXIPArea* area, double power)
    : PXIPContrastOptions(d, cs, ch, 0, area) {
    // An 8-bit sample has 256 possible values, so one table replaces a pow per sample. Values are
    // truncated here, where PXIPContrastGamma rounds: with power 0.5, entry 64 is 127.75 and is
    // held as 127.
    for (int i = 0; i < 256; ++i) {
        const double v = std::trunc(255.0 * std::pow(i / 255.0, power));
        // As in the general gamma, an infinite or NaN result becomes the top value.
        table[i] = static_cast<uint8_t>(!(v <= 255.0) ? 255 : (v < 0 ? 0 : v));
    }
}

void PXIPContrastGammaLightRGB::process_row(uint8_t* span, int64_t count) {
    for (int64_t c : channels)
        for (int64_t i = 0; i < count; ++i) {
            // The channel number serves directly as a byte offset, which holds for one-byte
            // samples; ORb_IP_contrast_gamma_std picks this class for 8 storage bits.
            uint8_t* p = span + i * working_pixel_size + c;
            *p = table[*p];
        }
}

// The curve is applied to RGB values, not to the inks. Each pixel is converted to RGB, the
// selected channels 0 to 2 go through the table, and the result is split into inks again. Channel
// 3 has no curve of its own.
void PXIPContrastGammaLightCMYK::process_row(uint8_t* span, int64_t count) {
    const int64_t m0 = max_values[0], m1 = max_values[1], m2 = max_values[2];
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* p = span + i * working_pixel_size;
        // Ink plus black can exceed the maximum, which would make the value negative; the loop
        // below holds it at 0, a valid table index.
        int64_t rgb[3] = {m0 - p[0] - p[3], m1 - p[1] - p[3], m2 - p[2] - p[3]};
        for (int64_t& v : rgb) v = v < 0 ? 0 : v;
        for (int64_t c : channels)
            if (c >= 0 && c < 3) rgb[c] = table[rgb[c] > 255 ? 255 : rgb[c]];
        const uint8_t r = static_cast<uint8_t>(m0 - rgb[0]), g = static_cast<uint8_t>(m1 - rgb[1]),
                      b = static_cast<uint8_t>(m2 - rgb[2]);
        // Black is rebuilt as the part common to the three inks, so the split can change even
        // where the colour does not. With no curve applied, (100, 50, 20, 50) becomes RGB 105,
        // 155, 185, then inks 150, 100, 70, and is stored as (80, 30, 0, 70).
        const uint8_t k = std::min(r, std::min(g, b));
        p[0] = static_cast<uint8_t>(r - k);
        p[1] = static_cast<uint8_t>(g - k);
        p[2] = static_cast<uint8_t>(b - k);
        p[3] = k;
    }
}

PXIPContrastStretch::PXIPContrastStretch(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, const PXIPArea* area)
    : PXIPContrastOptions(d, cs, ch, 0, area) {}

// Finds the lowest value and the spread of each selected channel over the area. process_row
// indexes both vectors, so this has to run first.
void PXIPContrastStretch::scan() {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    const std::size_t n = static_cast<std::size_t>(working_channel_count);
    std::vector<int64_t> lo(n, INT64_MAX), hi(n, INT64_MIN);
    // The base class is named because this class has its own width, the vector of spreads, which
    // hides the area's width.
    for (int64_t y = 0; y < PXIPCSOptions::height; ++y) {
        const uint8_t* span = row_get(y, 0, PXIPCSOptions::width);
        for (int64_t c : channels)
            for (int64_t i = 0; i < PXIPCSOptions::width; ++i) {
                const int64_t x = load(span + i * working_pixel_size + c * w, w, sgn);
                lo[c] = std::min(lo[c], x);
                hi[c] = std::max(hi[c], x);
            }
    }
    minimum.assign(n, 0);
    width.assign(n, 0);
    for (int64_t c : channels) {
        if (hi[c] < lo[c]) continue;  // an image of no pixels
        // A channel of one value gets a spread of 1, which avoids a division by zero in
        // process_row. Its samples then sit at distance 0 and map to the low end.
        if (hi[c] == lo[c]) ++hi[c];
        minimum[c] = lo[c];
        width[c] = hi[c] - lo[c];
    }
}

void PXIPContrastStretch::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    for (int64_t c : channels) {
        const ip_samples::range r(max_values[c], sgn);
        // A spread of 0 marks a channel scan() found no pixels for; it is left as it is.
        if (max_values[c] <= 0 || width[c] <= 0) continue;
        // 32-bit samples and maxima make a product of up to 64 bits: worked in 128.
        const __int128 m = max_values[c], d = width[c];
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            const __int128 x = load(p, w, sgn) - minimum[c];
            // Integer rounding to nearest, done by doubling both sides and adding d. For a channel
            // running from 50 to 150 with maximum 255, 75 gives x = 25 and (12750 + 100) / 200 =
            // 64, the rounding of 63.75.
            const int64_t v = static_cast<int64_t>((2 * x * m + d) / (2 * d));
            // v counts from 0, so a signed channel is moved down to its low end before the clamp.
            store(p, w, r.clamp(v + (sgn ? r.lo : 0)));
        }
    }
}

PXIPContrastEqualize::PXIPContrastEqualize(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, const PXIPArea* area)
    : PXIPContrastOptions(d, cs, ch, 0, area) {}

// Builds one histogram over all selected channels together and turns it into one table that they
// share. It must run before process_row, which takes its index mask from the table's size.
void PXIPContrastEqualize::scan() {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    // The histogram has a bin for each possible sample value, 256 or 65536, which is workable for
    // one- and two-byte samples.
    if (deep_grey || w > 2)
        PX_raise_error(-2112, "Histogram is not applicable for such bit depth.", w * 8, 0, kContrastModule, 871);
    const int64_t k = w == 1 ? 255 : 65535;
    int64_t mx = 0;
    for (int64_t m : max_values) mx = std::max(mx, m);
    // Signed samples are ranked by value: bin = sample + half the depth's range (2048 for a
    // 12-bit sample held in 16 bits), so the table's values fall back into that range.
    offset = sgn ? signed_offset(mx) : 0;
    std::vector<int64_t> h(static_cast<std::size_t>(k + 1), 0);
    for (int64_t y = 0; y < PXIPCSOptions::height; ++y) {
        const uint8_t* span = row_get(y, 0, PXIPCSOptions::width);
        for (int64_t c : channels)
            for (int64_t i = 0; i < PXIPCSOptions::width; ++i) {
                const int64_t x = load(span + i * working_pixel_size + c * w, w, sgn) + offset;
                // k is a power of two less one, so the mask keeps any index inside the histogram.
                ++h[static_cast<std::size_t>(x & k)];
                largest = std::max(largest, x - offset);
            }
    }
    // From here h[j] holds the number of samples in bins 0 to j.
    for (int64_t j = 1; j <= k; ++j) h[j] += h[j - 1];
    table.assign(static_cast<std::size_t>(k + 1), 0);
    // The first bin is left out of the total, so it maps to 0 and the last occupied bin can reach
    // the maximum. With 10 samples at 0, 17 at 100 and 34 at 200 the total is 51; at maximum 255
    // the factor is 5, so 100 becomes 85 and 200 becomes 255.
    const int64_t total = h[k] - h[0];
    for (int64_t j = 0; j <= k; ++j) {
        // Every sample in the first bin: nothing to spread, the identity.
        const int64_t v =
            total <= 0 ? j
                       : static_cast<int64_t>(std::trunc(static_cast<double>(h[j] - h[0]) *
                                                         (static_cast<double>(mx) / static_cast<double>(total))));
        table[j] = v;
    }
    if (sgn)  // tables of ranks back to signed values, indexed by the offset sample
        for (int64_t& v : table) v -= offset;
}

void PXIPContrastEqualize::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    const int64_t k = std::ssize(table) - 1;
    for (int64_t c : channels)
        for (int64_t i = 0; i < count; ++i) {
            // The lookup adds the same offset scan() used for its bins; the table's values already
            // have it taken off again.
            uint8_t* p = span + i * working_pixel_size + c * w;
            store(p, w, table[static_cast<std::size_t>((load(p, w, sgn) + offset) & k)]);
        }
}

void PXIPContrastInvert::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    for (int64_t c : channels) {
        // For signed samples -1 - x mirrors the range onto itself: -128 becomes 127 and 0 becomes
        // -1. Unsigned samples use the channel's maximum, so 200 of 255 becomes 55.
        const int64_t m = sgn ? -1 : max_values[c];
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            store(p, w, m - load(p, w, sgn));
        }
    }
}

PXIPSolarize::PXIPSolarize(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, const PXIPArea* area, int64_t t)
    : PXIPContrastOptions(d, cs, ch, 0, area), threshold(t) {}

void PXIPSolarize::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    const int64_t n = std::ssize(channels);
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* p = span + i * working_pixel_size;
        int64_t sum = 0;
        for (int64_t c : channels) sum += load(p + c * w, w, sgn);
        // Compares the mean of the selected channels with the threshold without dividing, and the
        // pixel changes as a whole. At threshold 128, (200, 100, 90) sums to 390, above 384, and
        // becomes (55, 155, 165). A mean equal to the threshold leaves the pixel alone.
        if (!(threshold * n < sum)) continue;
        for (int64_t c : channels) store(p + c * w, w, (sgn ? -1 : max_values[c]) - load(p + c * w, w, sgn));
    }
}

// Keeps the pointer to the table list and does not copy it, so the list and its tables have to
// outlive run().
PXOPContrastTransformWithLUTEx::PXOPContrastTransformWithLUTEx(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch,
                                                               const PXIPArea* area, const void* const* t, int64_t n)
    : PXIPContrastOptions(d, cs, ch, 0, area), tables(t), table_count(n) {}

void PXOPContrastTransformWithLUTEx::process_row(uint8_t* span, int64_t count) {
    const int64_t w = working_sample_size;
    // Tables exist for one- and two-byte samples; wider ones pass through unchanged, as does a
    // channel with no table.
    if (w > 2) return;
    for (int64_t c : channels) {
        if (c < 0 || c >= table_count || !tables[c]) continue;
        // Masking with the maximum keeps an entry within the channel's depth by dropping high
        // bits, not by clamping: in a 12-bit channel the entry 5000 is stored as 904.
        const int64_t m = max_values[c];
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            if (w == 1) {
                *p = static_cast<uint8_t>(static_cast<const uint8_t*>(tables[c])[*p] & m);
            } else {
                // Loaded as unsigned even for a signed DIB, because the raw 16 bits are the index,
                // 0 to 65535.
                const int64_t x = load(p, 2, false);
                store(p, 2, static_cast<const uint16_t*>(tables[c])[x] & m);
            }
        }
    }
}

PXIPContrastScale::PXIPContrastScale(PXDIB* d, int32_t cs, const std::vector<int64_t>* ch, double f, double o)
    : PXIPContrastOptions(d, cs, ch, 0, nullptr), factor(f), offset(o) {}

// Computes sample * factor + offset and rounds it in the current floating-point mode, by default
// halves to even: 5 at factor 0.5 gives 2.5 and is stored as 2. A NaN fails the first comparison
// and becomes the low end.
void PXIPContrastScale::process_row(uint8_t* span, int64_t count) {
    const bool sgn = signed_dib(dib);
    const int64_t w = working_sample_size;
    for (int64_t c : channels) {
        const ip_samples::range r(max_values[static_cast<std::size_t>(c)], sgn);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* p = span + i * working_pixel_size + c * w;
            const double v = std::nearbyint(static_cast<double>(load(p, w, sgn)) * factor + offset);
            const double lo = static_cast<double>(r.lo), hi = static_cast<double>(r.hi);
            store(p, w, static_cast<int64_t>(!(v >= lo) ? lo : (v > hi ? hi : v)));
        }
    }
}

// ---- implementations ----

PXDIB* ORb_IP_contrast_adjust_std(const PXIPOperation&, PXIPWork& work) {
    const PXIPToneArgs& a = args_of(work);
    double g = a.contrast, b = a.brightness;
    // A run-ends image has two sample values, so both parameters are snapped to -1, 0 or 1.
    // Contrast 0.7 acts as 1 and keeps the picture, -0.7 acts as -1 and inverts it, and 0.3 acts
    // as 0 and flattens it.
    if (work.dib->KindGet() == PX_DIB_KIND_RUNENDS) {
        auto step = [](double v) { return v < -0.5 ? -1.0 : (v < 0.5 ? 0.0 : 1.0); };
        g = step(g);
        b = step(b);
    }
    // Mode 1 keeps the work on the image's own samples; any other mode prefers a palette that has
    // entries.
    tone_run(work, work.call->mode != 1, [&](PXIPWork& w) {
        return std::make_unique<PXIPContrastAdjust>(w.dib, w.colorspace, &w.channels, &w.area, g, b);
    });
    return nullptr;
}

PXDIB* ORb_IP_contrast_gamma_std(const PXIPOperation&, PXIPWork& work) {
    const double power = args_of(work).power;
    // The return type is spelled out because the branches build different classes. The choice
    // reads w, so on the palette route it depends on the palette's DIB and not on the image.
    tone_run(work, work.call->mode != 1, [&](PXIPWork& w) -> std::unique_ptr<PXIPContrastOptions> {
        const int32_t value = w.dib->ColorSpaceGet().value();
        if (w.dib->StorageBitsGet() == 8 && value == PX_CS_RGB)
            return std::make_unique<PXIPContrastGammaLightRGB>(w.dib, PX_CS_RGB, &w.channels, &w.area, power);
        if (w.dib->StorageBitsGet() == 8 && value == PX_CS_CMYK)
            return std::make_unique<PXIPContrastGammaLightCMYK>(w.dib, PX_CS_CMYK, &w.channels, &w.area, power);
        return std::make_unique<PXIPContrastGamma>(w.dib, w.colorspace, &w.channels, &w.area, power);
    });
    return nullptr;
}

PXDIB* ORb_IP_contrast_stretch_std(const PXIPOperation&, PXIPWork& work) {
    tone_run(work, work.call->mode != 1, [&](PXIPWork& w) {
        auto op = std::make_unique<PXIPContrastStretch>(w.dib, w.colorspace, &w.channels, &w.area);
        // Scanning inside the factory puts it before run() and on the same DIB. On the palette
        // route the extremes are those of the palette's entries, whether or not pixels use them.
        op->scan();
        return op;
    });
    return nullptr;
}

PXDIB* ORb_IP_contrast_equalize_std(const PXIPOperation&, PXIPWork& work) {
    tone_run(work, work.call->mode != 1, [&](PXIPWork& w) {
        auto op = std::make_unique<PXIPContrastEqualize>(w.dib, w.colorspace, &w.channels, &w.area);
        // On the palette route the histogram counts palette entries, so an entry weighs the same
        // however many pixels refer to it.
        op->scan();
        return op;
    });
    return nullptr;
}

PXDIB* ORb_IP_contrast_invert_std(const PXIPOperation&, PXIPWork& work) {
    // The palette inverts itself in one call, so the area and the channel list play no part on
    // this path.
    if (work.call->mode != 1 && has_palette(work.dib)) {
        work.dib->PaletteGet()->Invert();
        return nullptr;
    }
    PXIPContrastInvert(work.dib, work.colorspace, &work.channels, 0, &work.area).run();
    return nullptr;
}

PXDIB* ORb_FX_solarize_std(const PXIPOperation&, PXIPWork& work) {
    PXIPSolarize(work.dib, work.colorspace, &work.channels, &work.area, args_of(work).threshold).run();
    return nullptr;
}

PXDIB* ORb_IP_transform_with_LUT_std(const PXIPOperation&, PXIPWork& work) {
    const PXIPToneArgs& a = args_of(work);
    const void* const tables[3] = {a.tables[0], a.tables[1], a.tables[2]};
    // Passing true sends a palette image to its palette whatever the mode, so the mode of 1 set by
    // the two table entries does not matter here. The local pointer array stays alive because
    // run() happens inside tone_run.
    tone_run(work, true, [&](PXIPWork& w) {
        return std::make_unique<PXOPContrastTransformWithLUTEx>(w.dib, w.colorspace, &w.channels, &w.area, tables, 3);
    });
    return nullptr;
}

PXDIB* ORb_IP_transform_with_LUT_ex_std(const PXIPOperation&, PXIPWork& work) {
    const PXIPToneArgs& a = args_of(work);
    tone_run(work, true, [&](PXIPWork& w) {
        return std::make_unique<PXOPContrastTransformWithLUTEx>(w.dib, w.colorspace, &w.channels, &w.area, a.tables_ex,
                                                                a.count_ex);
    });
    return nullptr;
}

// Tests the table arguments against the image, so that process_row can index a table without
// bounds checks of its own.
void ORb_IP_transform_with_LUT_ex_check(const PXIPWork& work) {
    const int64_t bits = work.dib->StorageBitsGet();
    if (bits > 16) PX_raise_error(-401, nullptr, bits, 0, PX_IP_MODULE_DISPATCH, 458);
    const auto* args = static_cast<const PXIPToneArgs*>(work.call->args);
    if (!args || !args->tables_ex || !args->sizes_ex) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 454);
    const PXIPToneArgs& a = *args;
    // A palette image maps its 8-bit palette entries; every other image its own samples.
    const bool palette = has_palette(work.dib);
    // A palette needs red, green and blue tables and 8-bit grey needs one; 0 stands for one table
    // per channel. A 16-bit RGB image therefore needs 3.
    const int64_t needed = palette ? 3 : (work.dib->ColorSpaceGet().id() == PX_CS_GY && bits == 8 ? 1 : 0);
    const int64_t channels = needed != 0 ? needed : work.dib->ChannelCount();
    if (a.count_ex < channels) PX_raise_error(-401, nullptr, a.count_ex, channels, PX_IP_MODULE_DISPATCH, 473);
    // The table length follows the storage size and not the depth: a 12-bit sample held in 16 bits
    // still needs 65536 entries, since the raw sample is the index.
    const int64_t entries = int64_t{1} << (palette ? 8 : (bits <= 8 ? 8 : 16));
    // Null tables are allowed and mean an unchanged channel. Tables beyond the needed count are
    // checked for length as well.
    for (int32_t i = 0; i < a.count_ex; ++i)
        if (a.tables_ex[i] && a.sizes_ex[i] != entries)
            PX_raise_error(-401, nullptr, a.sizes_ex[i], entries, PX_IP_MODULE_DISPATCH, 478);
}

// ---- entries ----

namespace {

// Common path of the public entries. The call holds pointers to args and rect, which belong to the
// caller and must stay valid until the run returns.
int32_t tone_call(const char* name, HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags,
                  PXIPToneArgs& args) {
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.mode = mode;
    call.flags = flags;
    call.args = &args;
    return iPX_IP_run(operation(name), call);
}

}  // namespace

int32_t iPX_IP_contrast_adjust(HIORRA image, const YT_RECT* rect, double contrast, double brightness, int32_t mode,
                               uint32_t flags) {
    PXIPToneArgs a;
    a.contrast = contrast;
    a.brightness = brightness;
    // The operation's table name ends in _ex although the entry's does not; the lookup needs this
    // exact string.
    return tone_call("PX_IP_contrast_adjust_ex", image, rect, mode, flags, a);
}

int32_t iPX_IP_contrast_gamma(HIORRA image, const YT_RECT* rect, double power, int32_t mode, uint32_t flags) {
    PXIPToneArgs a;
    a.power = power;
    return tone_call("PX_IP_contrast_gamma", image, rect, mode, flags, a);
}

int32_t iPX_IP_contrast_stretch(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    PXIPToneArgs a;
    return tone_call("PX_IP_contrast_stretch", image, rect, mode, flags, a);
}

int32_t iPX_IP_contrast_equalize(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    PXIPToneArgs a;
    return tone_call("PX_IP_contrast_equalize", image, rect, mode, flags, a);
}

int32_t iPX_IP_contrast_invert(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    PXIPToneArgs a;
    return tone_call("PX_IP_contrast_invert", image, rect, mode, flags, a);
}

int32_t iPX_FX_solarize(HIORRA image, int64_t threshold) {
    PXIPToneArgs a;
    a.threshold = threshold;
    // No rectangle is given, and mode 1 matches ORb_FX_solarize_std, which works on the samples
    // without trying the palette.
    return tone_call("PX_FX_solarize", image, nullptr, 1, 0, a);
}

int32_t iPX_IP_transform_with_LUT(HIORRA image, const YT_RECT* rect, const uint8_t* red, const uint8_t* green,
                                  const uint8_t* blue, uint32_t flags) {
    PXIPToneArgs a;
    a.tables[0] = red;
    a.tables[1] = green;
    a.tables[2] = blue;
    return tone_call("PX_IP_transform_with_LUT", image, rect, 1, flags, a);
}

int32_t iPX_IP_transform_with_LUT_ex(HIORRA image, const YT_RECT* rect, const void* const* tables,
                                     const uint32_t* sizes, int32_t count, uint32_t flags) {
    PXIPToneArgs a;
    a.tables_ex = tables;
    a.sizes_ex = sizes;
    a.count_ex = count;
    return tone_call("PX_IP_transform_with_LUT_ex", image, rect, 1, flags, a);
}

int32_t iPX_IP_layer_contrast_adjust(HIORRA image, double factor, double offset, const int64_t* channels,
                                     int64_t count) {
    return ORb_IP_recorded([&] {
        PXDIB* dib = page_dib(image);
        if (!dib || dib->IsEmpty()) PX_raise_error(-1005, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 222);
        std::vector<int64_t> list;
        // Indices outside the image's channels are dropped, because process_row uses each one to
        // index max_values. A null list yields an empty selection.
        for (int64_t i = 0; channels && i < count; ++i)
            if (channels[i] >= 0 && channels[i] < dib->ChannelCount()) list.push_back(channels[i]);
        // Part of another operation (a layer's opacity in a recomposition): never stopped half-way.
        PXIPContrastScale(dib, dib->ColorSpaceGet().value(), &list, factor, offset).run(false);
    });
}

namespace {

// The layered-page recomposition scales a layer's alpha by its opacity through this.
const bool g_layer_contrast_installed = [] {
    // Runs while this file's statics are initialised, which puts the function in place without an
    // explicit setup call. The returned true merely gives the variable a value.
    ORb_layer_contrast_operation_set(iPX_IP_layer_contrast_adjust);
    return true;
}();

}  // namespace
