// Blends and alpha creation. The percentage and table blends are row kernels of the frame (which
// restores the rectangle when a stop comes part-way); the layer and hue-selective blends walk their
// own rectangles and keep the target's rows the same way.
#include "ip_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "colour/channel_ops.h"
#include "colour/colorspace_engine.h"
#include "ip_kept_rows.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "model/sample_bytes.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Mixes a source image into a target, and builds alpha images from the difference between two
// images. The iPX_IP entries pack their arguments into a struct on the stack, hang it on a
// PXIPCall and run the operation found by name; the kernels and operation functions get it back by
// casting call.args, so name and struct type must match. The percentage and table kernels keep the
// source accessor and prepared tables in that struct from row to row. The layer and hue blends
// compute into a row buffer of their own, write it back, flush, then report progress, and put the
// kept rows back when an exception passes through. The last two functions attach an alpha image to
// its page.
constexpr const char* kBlendModule = "blendstd";

// The lookup result is dereferenced directly, so the name must be one that the operation table
// holds.
const PXIPOperation& operation(const char* name) { return *ORb_IP_operation_find(name); }

inline int64_t sample(const uint8_t* p, int64_t unit) { return px_sample_read(p, unit, false); }
inline void put(uint8_t* p, int64_t unit, int64_t v) { px_sample_put(p, unit, v); }

// Gives 255 for 8 bits and 65535 for 16. Depths of 32 and up share the 32-bit maximum, which also
// keeps the shift below the width of int64_t.
int64_t max_for(int64_t bits) { return bits >= 32 ? 0xFFFFFFFFll : (int64_t{1} << bits) - 1; }

// A blended value held to the sample range and truncated toward zero.
int64_t held(double v, int64_t max) {
    // Written as a negation so that NaN ends up here as well. Together with the test against max
    // it keeps the cast in range, since converting a NaN or an oversized double to an integer is
    // undefined.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(max)) return max;
    return static_cast<int64_t>(v);
}

// The source span matching the target's, or null where the source ends before it.
const uint8_t* source_span(PXIPBlendArgs& a, const PXIPWork& work, const PXIPCSOptions& rows, int64_t y, int64_t x,
                           int64_t* count) {
    // Made on the first row and reused for the rest of the call. It takes the target's colour
    // space, channel list and sample size, because the kernels step through both spans with the
    // target's channel count and unit.
    if (!a.source_rows) {
        PXDIB* source = page_dib(a.source);
        a.source_rows =
            std::make_unique<PXIPCSOptions>(source, work.colorspace, &work.channels, rows.working_sample_size * 8);
    }
    const PXIPCSOptions& s = *a.source_rows;
    // From here x and y are source coordinates. With dx = 30, dy = 20, row 5 of a region's copy
    // reads source row 25. The count is then cut to what the source has left: at x = 70 in a
    // source 80 wide, a count of 20 becomes 10, and the target's remaining pixels stay as they
    // are.
    x += a.dx, y += a.dy;
    if (y >= s.height || x >= s.width) return nullptr;
    *count = std::min(*count, s.width - x);
    return a.source_rows->row_get(y, x, *count);
}

}  // namespace

// ---- percentage and table blends ----

void ORb_IP_blend_percent_row(const PXIPOperation&, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span,
                              int64_t y, int64_t count) {
    // Each listed channel becomes s * f + t * (1 - f), truncated: at 30 percent, 200 over 101
    // gives 60 + 70.7 = 130.7, stored as 130. The other channels of the span are not written.
    auto& a = *static_cast<PXIPBlendArgs*>(work.call->args);
    // The span begins at the left edge of the clipped work area, so that edge is the x to ask the
    // source for.
    const PXIPRect r(work.dib, &work.area);
    const uint8_t* s = source_span(a, work, rows, y, r.left, &count);
    if (!s) return;
    const double f = std::clamp(a.percent, 0.0, 100.0) / 100.0;
    const int64_t unit = rows.working_sample_size, n = rows.working_channel_count;
    for (int64_t x = 0; x < count; ++x) {
        for (const int64_t c : work.channels) {
            if (c < 0 || c >= n) continue;
            uint8_t* t = span + (x * n + c) * unit;
            const double v = static_cast<double>(sample(s + (x * n + c) * unit, unit)) * f +
                             static_cast<double>(sample(t, unit)) * (1.0 - f);
            put(t, unit, held(v, rows.max_values[static_cast<std::size_t>(c)]));
        }
    }
}

void ORb_IP_blend_with_LUT_row(const PXIPOperation&, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span,
                               int64_t y, int64_t count) {
    auto& a = *static_cast<PXIPBlendArgs*>(work.call->args);
    const int32_t id = work.colorspace & 0xFF;
    const bool rgb = id == PX_CS_RGB;
    // Flags were masked off above, so RGB with alpha still counts as RGB. Other models leave the
    // row untouched.
    if (!rgb && id != PX_CS_GY && id != PX_CS_INDEXED) return;
    const PXIPRect r(work.dib, &work.area);
    const uint8_t* s = source_span(a, work, rows, y, r.left, &count);
    if (!s) return;
    const int64_t unit = rows.working_sample_size, n = rows.working_channel_count;
    // Tables held to 0..100, made once per call: 256 entries for RGB (indexed by the mean), 2^bits
    // for grey and palette images (indexed by the sample, which never exceeds them).
    const std::size_t size = rgb ? 256 : static_cast<std::size_t>(std::min<int64_t>(max_for(unit * 8), 65535) + 1);
    for (int k = 0; k < (rgb ? 3 : 1); ++k) {
        // A missing table leaves its weights empty, which the pixel loop takes as "leave this
        // channel alone". Weights already filled by an earlier row are kept.
        if (!a.tables[k] || !a.weights[k].empty()) continue;
        a.weights[k].resize(size);
        for (std::size_t i = 0; i < size; ++i) a.weights[k][i] = std::min<uint8_t>(a.tables[k][i], 100);
    }
    // Integer mix, truncated: weight 25 with source 200 and target 100 gives (5000 + 7500) / 100 =
    // 125. The sum cannot go negative, because weights were capped at 100.
    const auto mix = [](int64_t w, int64_t sv, int64_t tv) { return (w * sv + (100 - w) * tv) / 100; };
    for (int64_t x = 0; x < count; ++x) {
        uint8_t* t = span + x * n * unit;
        const uint8_t* sp = s + x * n * unit;
        if (rgb) {
            if (n < 3) return;
            // The index comes from the target's samples and must be taken before the loop below
            // overwrites them, so that the three channels share one level.
            const int64_t k =
                std::min<int64_t>((sample(t, unit) + sample(t + unit, unit) + sample(t + 2 * unit, unit)) / 3, 255);
            for (int c = 0; c < 3; ++c) {
                if (a.weights[c].empty()) continue;
                const int64_t w = a.weights[c][static_cast<std::size_t>(k)];
                put(t + c * unit, unit, mix(w, sample(sp + c * unit, unit), sample(t + c * unit, unit)));
            }
        } else if (!a.weights[0].empty()) {
            const int64_t k = std::min<int64_t>(sample(t, unit), static_cast<int64_t>(size) - 1);
            put(t, unit, mix(a.weights[0][static_cast<std::size_t>(k)], sample(sp, unit), sample(t, unit)));
        }
    }
}

void ORb_IP_blend_shift(PXIPCall& call, int64_t dx, int64_t dy) {
    // Adds to the offset already there, so successive shifts accumulate. It has to run before the
    // rows it concerns are blended, since source_span applies the offset on each call.
    auto* a = static_cast<PXIPBlendArgs*>(call.args);
    a->dx += dx, a->dy += dy;
}

// ---- layer blend ----

namespace {

// One image of a layer blend: its accessor and clipped rectangle.
struct layer_side {
    std::unique_ptr<PXIPCSOptions> rows;
    PXIPRect rect;
    int64_t alpha = -1;  // alpha sample in the working pixel
    int64_t n = 0;
    bool present = false;
};

// Opens an image in the shared colour model but with its own alpha flags, so the images of one
// blend may differ in having alpha. Alpha follows the colour channels: RGB with alpha has four
// channels and alpha index 3. Without alpha the index stays -1 and the blend treats the pixels as
// opaque. A null or empty image leaves present false.
void side_open(layer_side& side, PXDIB* dib, const YT_RECT* rect, int32_t id, int64_t depth) {
    if (!dib || dib->IsEmpty()) return;
    const PXColorSpace& cs = dib->ColorSpaceGet();
    const int32_t flags = cs.value() & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA);
    side.rows = std::make_unique<PXIPCSOptions>(dib, id | flags, nullptr, depth);
    side.rect.from_rect(dib, rect);
    side.n = side.rows->working_channel_count;
    const int64_t colours = PXColorSpace::ColorChannelCountOf(id);
    if (flags != 0 && colours < side.n) side.alpha = colours;
    side.present = true;
}

}  // namespace

void ORb_IP_layer_blend_std(PXDIB* target, const YT_RECT* target_rect, PXDIB* source, const YT_RECT* source_rect,
                            PXDIB* background, const YT_RECT* background_rect, int32_t mode, int32_t working) {
    // Only the model and the premultiplied flag are taken from working. Whether an image has alpha
    // is read from the image itself in side_open, so the plain alpha flag has no effect here.
    const int32_t id = working & 0xFF;
    if (id != PX_CS_RGB && id != PX_CS_GY)
        PX_raise_error(-401, "PXColorSpace identifier or combunation is invalid.", working, 0, kBlendModule, 0);
    const bool premultiplied = (working & PX_CS_FLAG_PALPHA) != 0;
    // The target's depth is used for the source and background too, so samples of the three images
    // share one scale and one maximum.
    const int64_t depth = target->StorageBitsGet();
    layer_side t, s, b;
    side_open(t, target, target_rect, id, depth);
    side_open(s, source, source_rect, id, depth);
    side_open(b, background, background_rect, id, depth);
    // The blend covers the smallest width and height among the images present, each counted from
    // the corner of its own rectangle.
    int64_t w = t.rect.width, h = t.rect.height;
    for (const layer_side* side : {&s, &b})
        if (side->present) w = std::min(w, side->rect.width), h = std::min(h, side->rect.height);
    if (w <= 0 || h <= 0) return;
    const int64_t unit = t.rows->working_sample_size;
    const int64_t H = t.alpha >= 0 ? t.rows->max_values[static_cast<std::size_t>(t.alpha)] : max_for(depth);
    const double Hd = static_cast<double>(H);
    const PXIPProgress progress(kBlendModule, 0);
    std::unique_ptr<kept_rows> before;
    // Rows are kept just when progress is active, that is, when a stop could arrive between rows.
    if (progress.active()) before = std::make_unique<kept_rows>(target, t.rect.left, t.rect.top, w, h);
    std::vector<uint8_t> out(static_cast<std::size_t>(w * t.n * unit));
    try {
        for (int64_t row = 0; row < h; ++row) {
            const uint8_t* tp = t.rows->row_get(t.rect.top + row, t.rect.left, w);
            // Work goes on in a copy, and the accessor's row is replaced in one step by row_put
            // once the whole row is done.
            std::memcpy(out.data(), tp, out.size());
            const uint8_t* sp = s.present ? s.rows->row_get(s.rect.top + row, s.rect.left, w) : nullptr;
            const uint8_t* bp = b.present ? b.rows->row_get(b.rect.top + row, b.rect.left, w) : nullptr;
            for (int64_t x = 0; x < w; ++x) {
                uint8_t* o = out.data() + x * t.n * unit;
                const uint8_t* sx = sp ? sp + x * s.n * unit : nullptr;
                const uint8_t* bx = bp ? bp + x * b.n * unit : nullptr;
                // Both opacities run from 0 to 1 and are read before the channel loop, which
                // overwrites the target's alpha sample. A target without alpha counts as opaque; a
                // missing source counts as fully transparent, so without a background the target
                // keeps its values.
                const double lt = t.alpha >= 0 ? static_cast<double>(sample(o + t.alpha * unit, unit)) / Hd : 1.0;
                const double ls =
                    !sx ? 0.0 : (s.alpha >= 0 ? static_cast<double>(sample(sx + s.alpha * unit, unit)) / Hd : 1.0);
                for (int64_t c = 0; c < t.n; ++c) {
                    const int64_t max = t.rows->max_values[static_cast<std::size_t>(c)];
                    const double tv = static_cast<double>(sample(o + c * unit, unit));
                    // The source's sample of the channel (its alpha for the target's alpha).
                    const int64_t sc = c == t.alpha ? s.alpha : c;
                    // A source without alpha supplies ls * Hd, full opacity, for the target's
                    // alpha channel. A colour channel the source lacks counts as 0.
                    const double sv = sx && sc >= 0 && sc < s.n ? static_cast<double>(sample(sx + sc * unit, unit))
                                                                : (c == t.alpha ? ls * Hd : 0.0);
                    double v;
                    if (bx) {
                        const int64_t bc = c == t.alpha ? b.alpha : c;
                        const double bv = bc >= 0 && bc < b.n ? static_cast<double>(sample(bx + bc * unit, unit)) : 0;
                        // The background shows through where both layers are transparent: with lt
                        // = ls = 0.5 it contributes a quarter of its value. A background without
                        // alpha adds 0 to the target's alpha.
                        const double under = bv * (1 - lt) * (1 - ls);
                        switch (mode) {
                            case 0: v = under + tv * lt + sv * (1 - lt) * ls; break;
                            case 1: v = under + tv * lt * ls + sv * (1 - lt) * ls; break;
                            case 2: v = under + tv * lt * (1 - ls) + sv * ls; break;
                            default: v = (under + tv * lt + sv * ls) / (ls * lt + 1); break;
                        }
                    } else if (c == t.alpha) {
                        // Union of the two coverages: 0.5 and 0.5 give 0.75, or 191 of 255 after
                        // rounding.
                        v = (ls + lt - ls * lt) * Hd;
                    } else if (premultiplied) {
                        // Premultiplied samples already carry their alpha.
                        v = sv + tv * (1 - ls);
                    } else if (lt == 0 && ls == 0) {
                        v = 0;
                    } else {
                        // Source over target, divided by the resulting opacity because the samples
                        // are not premultiplied. With lt = ls = 0.5, target 100 and source 200
                        // give (25 + 100) / 0.75 = 166.7, stored as 167.
                        v = (tv * lt * (1 - ls) + sv * ls) / ((1 - ls) * lt + ls);
                    }
                    // Rounded, not truncated: the alpha reaching here was already truncated once when
                    // a recomposition scaled it by the layer's opacity.
                    put(o + c * unit, unit, held(std::nearbyint(v), max));
                }
            }
            // Store and flush come before the tick, since a stop raised there leaves the loop
            // through the catch block.
            t.rows->row_put(t.rect.top + row, t.rect.left, w, out.data());
            target->RowFlush(t.rect.top + row);
            progress.tick(h - row - 1, h);
        }
        target->Flush();
    } catch (...) {
        if (before) before->restore();
        throw;
    }
}

PXDIB* ORb_IP_layer_blend_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = *static_cast<const PXIPLayerBlendArgs*>(work.call->args);
    PXDIB* target = work.dib;
    int32_t working = target->KindGet() == PX_DIB_KIND_RUNENDS ? PX_CS_INDEXED : target->ColorSpaceGet().value();
    // A run-ends target is passed on as indexed, which the blend refuses with -401.
    if (!(working & PX_CS_FLAG_PALPHA)) working |= PX_CS_FLAG_ALPHA;
    ORb_IP_layer_blend_std(target, a.target_rect, a.source ? page_dib(a.source) : nullptr, a.source_rect,
                           a.background ? page_dib(a.background) : nullptr, a.background_rect, a.mode, working);
    return nullptr;
}

// ---- hue-selective blend ----

void ORb_IP_blend_three_std(PXDIB* target, PXDIB* source, const uint8_t* source_weights, const uint8_t* target_weights,
                            int32_t mode, PXDIB* third, int64_t threshold, int32_t working,
                            const std::vector<int64_t>& channels, const PXIPArea& area) {
    if (!source || !source_weights || !target_weights) return;
    // Target and source are matched pixel for pixel from (0, 0); there is no offset between them,
    // so the area is cut to the part they share.
    PXIPRect r(target, &area);
    PXIPArea whole{0, 0, source->WidthGet(), source->HeightGet()};
    PXIPRect sr(source, &whole);
    r.intersect(sr);
    if (mode == 1 && third) {
        PXIPArea third_whole{0, 0, third->WidthGet(), third->HeightGet()};
        r.intersect(PXIPRect(third, &third_whole));
    }
    if (r.width <= 0 || r.height <= 0) return;
    if (mode != 2) {
        // Other modes leave every pixel as it is, but still walk their rows: a caller's status
        // callback sees the rows of the rectangle the mode works on, and may stop it.
        const PXIPProgress progress(kBlendModule, 0);
        if (progress.active())
            for (int64_t y = r.top; y <= r.bottom; ++y) progress.tick(r.bottom - y, r.height);
        return;
    }
    const int64_t depth = target->StorageBitsGet();
    PXIPCSOptions trows(target, working, &channels, depth), srows(source, working, &channels, depth);
    // Hue and intensity are read from the target through two further accessors. Both are fetched
    // at the start of a row, before row_put changes that row, so the choice rests on the pixels as
    // they were.
    PXIPCSOptions ihs(target, PX_COLORSPACE_IHS, nullptr, depth), hls(target, PX_COLORSPACE_HLS, nullptr, depth);
    const int64_t unit = trows.working_sample_size, n = trows.working_channel_count;
    const int64_t hunit = hls.working_sample_size, iunit = ihs.working_sample_size;
    uint8_t ws[256], wt[256];
    for (int i = 0; i < 256; ++i)
        ws[i] = std::min<uint8_t>(source_weights[i], 127), wt[i] = std::min<uint8_t>(target_weights[i], 127);
    const PXIPProgress progress(kBlendModule, 0);
    std::unique_ptr<kept_rows> before;
    if (progress.active()) before = std::make_unique<kept_rows>(target, r.left, r.top, r.width, r.height);
    std::vector<uint8_t> out(static_cast<std::size_t>(r.width * n * unit));
    try {
        for (int64_t y = r.top; y <= r.bottom; ++y) {
            std::memcpy(out.data(), trows.row_get(y, r.left, r.width), out.size());
            const uint8_t* sp = srows.row_get(y, r.left, r.width);
            const uint8_t* hue = hls.row_get(y, r.left, r.width);
            const uint8_t* ip = ihs.row_get(y, r.left, r.width);
            for (int64_t x = 0; x < r.width; ++x) {
                const int64_t i = sample(ip + x * ihs.working_channel_count * iunit, iunit);
                // Darker pixels keep the values copied into the buffer. The intensity is compared
                // at the working depth, while the hue is brought down to 8 bits: with two-byte
                // samples the shift is 8, so 0xAB12 becomes 0xAB.
                if (i < threshold) continue;
                // Deeper hue samples are scaled to the tables' 256 levels.
                const int64_t h = sample(hue + x * hls.working_channel_count * hunit, hunit) >> (hunit * 8 - 8);
                uint8_t* o = out.data() + x * n * unit;
                // The two weights of a hue add up to 127: dividing by 127 (rounded) keeps a pixel that
                // takes one side wholly at that side's value, where a shift by 7 took 1/128 off it.
                for (int64_t c = 0; c < std::min<int64_t>(3, n); ++c) {
                    const int64_t v =
                        (ws[h] * sample(sp + (x * n + c) * unit, unit) + wt[h] * sample(o + c * unit, unit) + 63) / 127;
                    // The cap matters when a caller's weights add up to more than 127: 127 and 127
                    // on two samples of 200 would give 400. With 64 and 63, source 200 and target
                    // 100 give 19163 / 127 = 150.
                    put(o + c * unit, unit, std::min(v, trows.max_values[static_cast<std::size_t>(c)]));
                }
            }
            trows.row_put(y, r.left, r.width, out.data());
            target->RowFlush(y);
            progress.tick(r.bottom - y, r.height);
        }
        target->Flush();
    } catch (...) {
        if (before) before->restore();
        throw;
    }
}

// ---- alpha creation ----

PXDIB* ORb_IP_alpha_create_std(PXDIB* image, PXDIB* reference, uint32_t precision) {
    const int64_t w = image->WidthGet(), h = image->HeightGet();
    // A larger reference is accepted, and just its top left part of the image's size is used.
    if (reference && (reference->WidthGet() < w || reference->HeightGet() < h))
        PX_raise_error(-401, nullptr, reference->WidthGet(), reference->HeightGet(), kBlendModule, 0);
    // The smart pointer frees the unfinished image if a later step raises an error or progress is
    // stopped.
    std::unique_ptr<PXDIB> made;
    if (precision) {
        made.reset(DIB_object_create(w, h, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 8)));
        made->RasterAlloc();
        PXRGBQuad ramp[256];
        // Palette entry i is grey level i, so the stored index is the alpha value itself.
        for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(ramp, 256));
        made->PaletteSet(p.get());
    } else {
        made = std::make_unique<PXDIBRunEnds>(w, h, PXColorSpace(PX_CS_INDEXED));
        made->RasterAlloc();
        const PXRGBQuad bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(bw, 2));
        made->PaletteSet(p.get());
    }
    made->ResolutionRecordSet(image->ResolutionRecordGet());
    PXIPCSOptions rows(image, PX_CS_RGB, nullptr, 8);
    std::unique_ptr<PXIPCSOptions> refs;
    if (reference) refs = std::make_unique<PXIPCSOptions>(reference, PX_CS_RGB, nullptr, 8);
    // One row of zeros serves for all rows when there is no reference.
    const std::vector<uint8_t> black(static_cast<std::size_t>(w * 3), 0);
    std::vector<uint8_t> alpha(static_cast<std::size_t>(w));
    const PXIPProgress progress(kBlendModule, 0);
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* p = rows.row_get(y, 0, w);
        const int64_t pn = rows.working_channel_count;
        const uint8_t* q = refs ? refs->row_get(y, 0, w) : black.data();
        const int64_t qn = refs ? refs->working_channel_count : 3;
        for (int64_t x = 0; x < w; ++x) {
            int32_t sum = 0;
            for (int j = 0; j < 3; ++j) {
                const int32_t a = p[x * pn + j], b = q[x * qn + j];
                const int32_t m = std::max(a, b), d = std::abs(a - b);
                // The difference is relative to the larger sample: 200 against 100 gives 127 with
                // precision, and 1 without, where d / m is rounded to 0 or 1. Two zero samples are
                // skipped to avoid dividing by zero.
                if (m != 0) sum += precision ? d * 255 / m : (d + m / 2) / m;
            }
            // Without precision the division yields 1 only when all three channels gave 1. Against
            // black, pure red comes out as 85 with precision and as 0 without.
            alpha[static_cast<std::size_t>(x)] = static_cast<uint8_t>(sum / 3);
        }
        // The buffer has one byte per pixel in both forms, hence the unpacked format even for the
        // two-level image.
        made->RowSegmentSet(0, y, w, alpha.data(), w, PX_PIXEL_UNPACKED);
        progress.tick(h - y - 1, h);
    }
    made->Flush();
    return made.release();
}

// Runs on the arguments alone. A vector reference passes, because the operation below treats it as
// absent and compares with black.
void ORb_IP_alpha_create_check(const PXIPCall& call) {
    const auto* a = static_cast<const PXIPAlphaArgs*>(call.args);
    if (!a->out) PX_raise_error(-3380, nullptr, 0, 0, PX_IP_MODULE_ENTRY, 1786);
    if (a->reference && !iPX_image_is_vector(a->reference)) {
        const PXDIB* r = page_dib(a->reference);
        if (!r || r->IsEmpty()) PX_raise_error(-1005, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 0);
    }
}

PXDIB* ORb_IP_alpha_create_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = *static_cast<const PXIPAlphaArgs*>(work.call->args);
    PXDIB* reference = a.reference && !iPX_image_is_vector(a.reference) ? page_dib(a.reference) : nullptr;
    std::unique_ptr<PXDIB> alpha(ORb_IP_alpha_create_std(work.dib, reference, a.precision));
    HIORRA made = nullptr;
    // Page creation reports through the error count, so the count is compared before and after. If
    // it changed, a page that was made anyway is deleted, and the caller's handle is written just
    // on success.
    const int32_t before = KR_error_check();
    ORb_image_create_from_DIB(alpha.release(), &made);
    if (!made || KR_error_check() != before) {
        if (made) iPX_image_delete(made);
        PX_raise_error(-1000, nullptr, 0, 0, kBlendModule, 0);
    }
    *a.out = made;
    return nullptr;
}

// ---- entries ----

int32_t iPX_IP_blend_percent(HIORRA target, HIORRA source, double percent, int32_t flags, const YT_RECT* rect) {
    PXIPBlendArgs args;
    args.source = source;
    args.percent = percent;
    PXIPCall call;
    call.image = target;
    call.second = source;
    call.rect = rect;
    call.flags = static_cast<uint32_t>(flags);
    call.args = &args;
    return iPX_IP_run(operation("PX_IP_blend_percent"), call);
}

int32_t iPX_IP_blend_with_LUT(HIORRA target, HIORRA source, const uint8_t* table0, const uint8_t* table1,
                              const uint8_t* table2, const YT_RECT* rect) {
    PXIPBlendArgs args;
    args.source = source;
    args.tables[0] = table0, args.tables[1] = table1, args.tables[2] = table2;
    PXIPCall call;
    call.image = target;
    call.second = source;
    call.rect = rect;
    call.args = &args;
    return iPX_IP_run(operation("PX_IP_blend_with_LUT"), call);
}

int32_t iPX_IP_layer_blend(HIORRA target, const YT_RECT* target_rect, HIORRA source, const YT_RECT* source_rect,
                           HIORRA background, const YT_RECT* background_rect, int32_t mode) {
    PXIPLayerBlendArgs args;
    args.target_rect = target_rect;
    // A vector image is dropped here rather than refused, and the blend carries on without it.
    args.source = source && !iPX_image_is_vector(source) ? source : nullptr;
    args.source_rect = source_rect;
    args.background = background && !iPX_image_is_vector(background) ? background : nullptr;
    args.background_rect = background_rect;
    args.mode = mode;
    // The rectangles travel in args and call.rect stays unset, because each image of a layer blend
    // has its own.
    PXIPCall call;
    call.image = target;
    call.args = &args;
    return iPX_IP_run(operation("iPX_IP_layer_blend"), call);
}

int32_t iPX_IP_alpha_create(HIORRA image, HIORRA reference, uint32_t precision, HIORRA* out) {
    PXIPAlphaArgs args{reference, precision, out};
    PXIPCall call;
    call.image = image;
    call.args = &args;
    return iPX_IP_run(operation("PX_IP_alpha_create"), call);
}

int32_t ORb_image_set_alpha(HIORRA image, HIORRA alpha) {
    return ORb_IP_recorded([&] {
        const PXDIB* dib = page_dib(image);
        if (!dib || !page_dib(alpha)) PX_raise_error(-3380, nullptr, 0, 0, kBlendModule, 0);
        const PXColorSpace cs = dib->ColorSpaceGet();
        // The count of colour channels is also the index of the alpha channel: 3 for RGB. It
        // serves both for replacing an existing alpha and for inserting a new one.
        const int64_t c = cs.ColorChannelCount();
        const PXChannelRef from{alpha, 0};
        const PXChannelRef to{image, c};
        if (cs.HasAlpha()) {
            if (iPX_image_channel_update(&from, &to) != 0) return;
            return;
        }
        // The channel goes in first, and the colour space gets its alpha flag only if that
        // succeeded.
        if (iPX_image_channel_add(image, static_cast<uint64_t>(c), &from) != 0) return;
        PXConversionOptions options{};
        options.raw = 1;
        iPX_image_colorspace_convert(image, cs.value() | PX_CS_FLAG_ALPHA, &options);
    });
}

int32_t iPX_image_create_alpha(HIORRA image, HIORRA reference, uint32_t precision) {
    HIORRA alpha = nullptr;
    if (iPX_IP_alpha_create(image, reference, precision, &alpha) != 0 || !alpha) {
        // The temporary alpha page belongs to this function, so it is deleted here as well as
        // after it has been attached.
        if (alpha) iPX_image_delete(alpha);
        return KR_error_check();
    }
    ORb_image_set_alpha(image, alpha);
    iPX_image_delete(alpha);
    return KR_error_check();
}
