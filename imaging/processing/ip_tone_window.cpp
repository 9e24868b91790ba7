// The tone operations of grey images that carry a grey display table: they work on the samples
// relative to the input window the table spreads (ORb_LUT16x8_settings_get), and map them through
// 16-bit tables. A stop from the status callback puts every changed row back.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "ip_histo.h"
#include "ip_kept_rows.h"
#include "ip_lut.h"
#include "ip_tone.h"
#include "ip_tone_samples.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Tone operations on single-channel images, each a rule for turning one sample into another. An
// operation builds a window_page, which vets the image and clips the rectangle, then usually reads
// the display window and hands its rule to window_page::map, which rewrites the rectangle row by
// row. Adjust, gamma and invert compute each sample directly; stretch and equalize first build a
// table from the image's own samples and then apply it. The route functions at the end unpack a
// PXIPCall into these calls.
constexpr const char* kWindowModule = "contrast";
constexpr const char* kLutModule = "lut";

// A call without arguments gets a default-built set; it is static so that the returned reference
// outlives the function. The cast is unchecked, so args must point to a PXIPToneArgs.
const PXIPToneArgs& tone_args(const PXIPCall& call) {
    static const PXIPToneArgs none;
    return call.args ? *static_cast<const PXIPToneArgs*>(call.args) : none;
}

// What a window operation works on: the grey DIB, its sample width and range, the clipped rows.
struct window_page {
    // Stays null when the image cannot be worked on; callers must test it first, because the other
    // fields then hold only their defaults.
    PXDIB* dib = nullptr;
    int64_t sw = 0;  // bytes a sample, 1 or 2
    int64_t depth = 0;
    bool is_signed = false;
    YT_RECT r{};
    int64_t lo = 0, hi = 0;  // the sample range of the storage width

    window_page(HIORRA image, const YT_RECT* rect) {
        PXPage* page = page_of(image);
        dib = page && !page->IsVector() ? page->DIBGet() : nullptr;
        if (!dib || dib->IsEmpty() || dib->KindGet() != PX_DIB_KIND_STD || dib->ChannelCount() != 1) {
            dib = nullptr;
            return;
        }
        depth = dib->BitsPerPixelGetSum();
        // Storage wider than 16 bits gives 4, which map refuses by returning with nothing changed.
        sw = dib->StorageBitsGet() <= 8 ? 1 : (dib->StorageBitsGet() <= 16 ? 2 : 4);
        int32_t sgn = 0;
        iPX_image_is_signed_get(image, &sgn);
        is_signed = sgn != 0;
        const int64_t bits = sw * 8;
        // Limits follow the storage, not the depth: a 12-bit unsigned sample kept in 16 bits may
        // go up to 65535. One signed byte gives -128..127.
        lo = is_signed ? -(int64_t{1} << (bits - 1)) : 0;
        hi = is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
        ORb_IP_check_rect_for_NULL_and_clip(image, rect, &r);
    }
    int64_t clamp(int64_t v) const { return std::clamp(v, lo, hi); }

    // Maps every sample of the rectangle; a stop puts the rows back and raises -2113 at line.
    template <class Map>
    void map(const char* module, int32_t line, Map&& f) {
        // Both edges of the rectangle are inclusive, hence the + 1; one clipped to nothing gives a
        // size of zero or less and is skipped without an error.
        const int64_t width = r.right - r.left + 1, height = r.bottom - r.top + 1;
        if (!dib || sw > 2 || width <= 0 || height <= 0) return;
        const int64_t bytes = width * sw;
        std::vector<uint8_t> in(static_cast<std::size_t>(bytes)), out(static_cast<std::size_t>(bytes));
        const PXIPProgress progress(module, line);
        // Only a caller who can stop the walk needs the rows kept.
        std::unique_ptr<kept_rows> before;
        if (progress.active()) before = std::make_unique<kept_rows>(dib, r.left, r.top, width, height);
        try {
            for (int64_t y = r.top; y <= r.bottom; ++y) {
                dib->RowSegmentGet(r.left, y, width, in.data(), bytes, PX_PIXEL_UNPACKED);
                for (int64_t i = 0; i < width; ++i)
                    ip_samples::store(out.data() + i * sw, sw, f(ip_samples::load(in.data() + i * sw, sw, is_signed)));
                dib->RowSegmentSet(r.left, y, width, out.data(), bytes, PX_PIXEL_UNPACKED);
                dib->RowFlush(y);
                // Counts the rows still to go, 99 down to 0 for a height of 100. It stays inside
                // the try so that a stop raised here reaches the restore below, with the current
                // row already written.
                progress.tick(r.bottom - y, height, r.bottom - y, height);
            }
            dib->Flush();
        } catch (...) {
            if (before) before->restore();
            throw;
        }
    }
};

// The ends start at zero, so a window that is not filled in reads as 0..0. They are widened to 64
// bits so that sums such as low + high cannot overflow.
void window_of(HIORRA image, int64_t* low, int64_t* high, const uint8_t** table = nullptr) {
    int32_t l = 0, h = 0;
    const uint8_t* t = nullptr;
    ORb_LUT16x8_settings_get(image, &t, &l, &h);
    *low = l;
    *high = h;
    if (table) *table = t;
}

}  // namespace

// Scales samples around the middle of the window, then shifts them. With window 100..300, contrast
// 2 and brightness 10, the middle is 200 and t is 200 - 400 + 10 = -190, so 200 becomes 210 and
// 250 becomes 310.
int32_t ORb_IP_contrast_adjust_window(HIORRA image, const YT_RECT* rect, double contrast, double brightness) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib) return;
        int64_t low = 0, high = 0;
        const uint8_t* lut = nullptr;
        window_of(image, &low, &high, &lut);
        double t = (low + high) * 0.5;
        t -= t * contrast;
        bool descends = false;
        // When the table falls from the low end to the high end, larger samples have smaller table
        // values, so brightness changes sign to keep its direction on the display. Equal ends
        // count as rising.
        if (lut) {
            const int64_t bits = w.sw * 8, mask = (int64_t{1} << bits) - 1;
            // The ends are brought into the sample range before they index the table; the mask
            // then turns a negative one into its bit pattern, so -1 in two bytes reads entry
            // 65535.
            const int64_t a = w.is_signed ? std::clamp(low, -(int64_t{1} << (bits - 1)), (int64_t{1} << (bits - 1)) - 2)
                                          : std::clamp<int64_t>(low, 0, mask);
            const int64_t b = w.is_signed
                                  ? std::clamp(high, -(int64_t{1} << (bits - 1)), (int64_t{1} << (bits - 1)) - 2)
                                  : std::clamp<int64_t>(high, 0, mask);
            descends = lut[b & mask] < lut[a & mask];
        }
        t += descends ? -brightness : brightness;
        w.map(kWindowModule, 715, [&](int64_t x) {
            const double v = x * contrast + t;
            const double rounded = w.is_signed ? std::round(v) : std::trunc(v + 0.5);
            // Converting a double outside the int64_t range is undefined, so the value is bounded
            // before the cast; a NaN or infinite result counts as 0.
            return w.clamp(std::isfinite(rounded) ? static_cast<int64_t>(std::clamp<double>(rounded, -1e12, 1e12)) : 0);
        });
    });
}

// Bends samples along a power curve across the window: with window 0..1000 and power 2, 500
// becomes 0.5² * 1000 = 250. Samples above the window follow the same curve and are not held at
// its high end, so 2000 becomes 4000, limited only by the storage.
int32_t ORb_IP_contrast_gamma_window(HIORRA image, const YT_RECT* rect, double power) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib) return;
        int64_t low = 0, high = 0;
        window_of(image, &low, &high);
        const double d = static_cast<double>(high - low);
        if (!(d > 0)) return;  // an empty window: nothing to bend, the image stays as it is
        w.map(kWindowModule, 399, [&](int64_t x) {
            // Samples are ranked by value (signed ones as signed); below the window they stay at its
            // low end instead of taking a power of a negative number.
            const double f = std::clamp((x - low) / d, 0.0, 1.0e6);
            // Fractions are cut off, not rounded. Zero raised to a negative power is infinite, and
            // such results fall back to low.
            const double v = std::trunc(std::pow(f, power) * d + static_cast<double>(low));
            return w.clamp(std::isfinite(v) ? static_cast<int64_t>(std::clamp<double>(v, -1e12, 1e12)) : low);
        });
    });
}

// Mirrors samples about the middle of the window: for 100..300, 100 becomes 300 and 250 becomes
// 150. Samples outside are mirrored too, so an unsigned 500 gives -100 and is clamped to 0.
int32_t ORb_IP_contrast_invert_window(HIORRA image, const YT_RECT* rect) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib) return;
        if (w.depth > 16)
            PX_raise_error(-3300, "This function is not applicable for such bit depth.", 0, w.depth, kWindowModule,
                           446);
        int64_t low = 0, high = 0;
        window_of(image, &low, &high);
        w.map(kWindowModule, 534, [&](int64_t x) { return w.clamp(low + high - x); });
    });
}

int32_t ORb_LUT16_apply(HIORRA image, const YT_RECT* rect, const uint16_t* table) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib || !table) return;
        if (w.depth < 9 || w.depth > 16) PX_raise_error(-3000, nullptr, w.depth, 0, kLutModule, 146);
        // The index is the sample's 16-bit pattern, so signed -1 reads entry 65535 and the table
        // needs 65536 entries to cover all samples. Entries are stored without clamping.
        w.map(kLutModule, 195, [&](int64_t x) { return static_cast<int64_t>(table[x & 0xFFFF]); });
    });
}

// Builds the table from the running total of the histogram: a is the number of pixels per output
// step. With 1000 pixels and window 0..100, a is 10, so an input with 250 pixels at or below it
// maps to 25.
void ORb_LUT16_equalize_build(uint16_t* table, const uint32_t* histogram, int64_t pixels, int64_t low, int64_t high,
                              int64_t depth, int32_t is_signed) {
    if (!table || !histogram) return;
    if (is_signed) {
        high = std::min<int64_t>(high, 32767);
        low = std::max<int64_t>(low, -32768);
    }
    // Integer division gives 0 when there are fewer pixels than window steps, such as 500 pixels
    // over 1000 steps; equal ends would divide by zero and are caught here. Past the identity case
    // high is above low, as the clamp below requires.
    const int64_t a = high != low ? pixels / (high - low) : 0;
    if (a <= 0) {  // nothing to spread: the identity
        for (int64_t i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(i);
        return;
    }
    // Bin 0 must hold the lowest signed value of the depth, -2048 for 12 bits. Entries for inputs
    // below it are not written and keep what the caller put there.
    const int64_t first = is_signed ? -(int64_t{1} << (std::clamp<int64_t>(depth, 1, 16) - 1)) : 0;
    const int64_t last = is_signed ? 32767 : 65535;
    int64_t sum = 0;
    for (int64_t input = first, bin = 0; input <= last; ++input, ++bin) {
        sum += histogram[bin];
        // Because a is rounded down, sum / a can overshoot: 1050 pixels over 100 steps end at 105,
        // which the clamp holds at high.
        const int64_t v = std::clamp(low + sum / a, low, high);
        table[input & 0xFFFF] = static_cast<uint16_t>(v);
    }
}

// Spreads the rectangle's own minimum..maximum linearly over the window: with samples 50..150 and
// window 0..1000, 75 becomes 250.
int32_t ORb_IP_contrast_stretch_window(HIORRA image, const YT_RECT* rect, int32_t mode) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib) return;
        if (w.depth > 16)
            PX_raise_error(-3300, "This function is not applicable for such bit depth.", 0, w.depth, kWindowModule,
                           171);
        int64_t low = 0, high = 0;
        window_of(image, &low, &high);
        int32_t mn = 0, mx = 0, sgn = 0;
        if (ORb_IP_min_max_16g(image, rect, &mn, &mx, &sgn) != 0) return;
        const int64_t bits = w.sw * 8;
        std::vector<uint16_t> table(static_cast<std::size_t>(int64_t{1} << bits));
        const int64_t first = w.is_signed ? -(int64_t{1} << (bits - 1)) : 0;
        for (int64_t x = first; x < first + std::ssize(table); ++x) {
            int64_t v = high;
            // A flat rectangle has mn equal to mx, so the dividing branch is never reached and its
            // samples become high.
            if (x < mn)
                v = low;
            else if (x < mx)
                v = (x - mn) * (high - low) / (int64_t{mx} - mn) + low;
            table[static_cast<std::size_t>(x & (std::ssize(table) - 1))] = static_cast<uint16_t>(v);
        }
        if (mode == 0) PX_raise_error(-3300, nullptr, 16, 0, kWindowModule, 242);
        // Pixels are written only for mode 1; mode 0 raises, and other values leave the image as
        // it was.
        if (mode != 1) return;
        if (w.sw == 2) {
            if (ORb_LUT16_apply(image, rect, table.data()) != 0) return;
        } else {
            // Entries are read back as signed 16-bit so that negative results survive the unsigned
            // table, then clamped to the byte range.
            w.map(kWindowModule, 715, [&](int64_t x) { return w.clamp(static_cast<int16_t>(table[x & 0xFF])); });
        }
    });
}

int32_t ORb_IP_contrast_equalize_window(HIORRA image, const YT_RECT* rect, int32_t mode) {
    return ORb_IP_recorded([&] {
        window_page w(image, rect);
        if (!w.dib) return;
        if (w.depth < 9 || w.depth > 16) PX_raise_error(-3300, nullptr, 16, 0, kWindowModule, 293);
        int64_t low = 0, high = 0;
        window_of(image, &low, &high);
        std::vector<uint32_t> histogram(65536, 0);
        std::vector<uint16_t> table(65536);
        int32_t sgn = 0, pixels = 0;
        if (ORb_IP_histo_tabulate_16g(image, rect, histogram.data(), 1, 65536, &sgn, &pixels) != 0) return;
        // The signedness comes from the histogram call, so the table's input order matches the
        // bins that were counted.
        ORb_LUT16_equalize_build(table.data(), histogram.data(), pixels, low, high, w.depth, sgn);
        if (mode == 0) PX_raise_error(-3300, nullptr, 16, 0, kWindowModule, 316);
        if (mode == 1) ORb_LUT16_apply(image, rect, table.data());
    });
}

// The entries' window routes: the caller's rectangle and arguments.
int32_t ORb_IP_contrast_adjust_window_route(const PXIPCall& call) {
    // Missing arguments reach the operation as default contrast and brightness.
    const PXIPToneArgs& a = tone_args(call);
    return ORb_IP_contrast_adjust_window(call.image, call.rect, a.contrast, a.brightness);
}
int32_t ORb_IP_contrast_gamma_window_route(const PXIPCall& call) {
    return ORb_IP_contrast_gamma_window(call.image, call.rect, tone_args(call).power);
}
int32_t ORb_IP_contrast_invert_window_route(const PXIPCall& call) {
    return ORb_IP_contrast_invert_window(call.image, call.rect);
}
int32_t ORb_IP_contrast_stretch_window_route(const PXIPCall& call) {
    return ORb_IP_contrast_stretch_window(call.image, call.rect, call.mode);
}
int32_t ORb_IP_contrast_equalize_window_route(const PXIPCall& call) {
    return ORb_IP_contrast_equalize_window(call.image, call.rect, call.mode);
}
