// The load option callbacks: crop, nearest-neighbour scaling, colour reduction with ordered
// dithering and channel removal, one delivered row at a time.
#include "load_options.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "format_converter.h"
#include "io_exchange.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "model/px_dib.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

namespace {

// Indexed by target row and column modulo 8, so the pattern repeats every eight pixels and is
// anchored to the target image, not to the page or the crop rectangle.
constexpr uint8_t kIntensity[64] = {4,  128, 32, 160, 8,  136, 40, 168, 192, 64,  224, 96,  200, 72,  232, 104,
                                    48, 176, 16, 144, 56, 184, 24, 152, 240, 112, 208, 80,  248, 120, 216, 88,
                                    12, 140, 44, 172, 4,  132, 36, 164, 204, 76,  236, 108, 196, 68,  228, 100,
                                    60, 188, 28, 156, 52, 180, 20, 148, 252, 124, 220, 92,  244, 116, 212, 84};
// Offsets for the 3-3-2 cube. They stay below 32, the step of the red and green levels, so
// dithering moves a channel by at most one level.
constexpr uint8_t kColour[64] = {0,  16, 4,  20, 1,  17, 5,  21, 24, 8,  28, 12, 25, 9,  29, 13, 6,  22, 2,  18, 7,  23,
                                 3,  19, 30, 14, 26, 10, 31, 15, 27, 11, 1,  17, 5,  21, 0,  16, 4,  20, 25, 9,  29, 13,
                                 24, 8,  28, 12, 7,  23, 3,  19, 6,  22, 2,  18, 31, 15, 27, 11, 30, 14, 26, 10};

// What a row holds after the writer-layout converter: palette indices of 4 or 8 bits, grey of 9 to
// 16 bits in 16-bit samples, RGB or CMYK of 8 bits per channel; anything else is not reduced.
enum class layout : int32_t { indexed, grey16, rgb24, cmyk32, other };
// Filled by form_of from the converter and read by reduce_row, which picks its pixel decoding by
// the kind alone.
struct converted_form {
    layout kind = layout::other;
    int64_t bits = 0;        // converted bits per pixel (4, 8, 9..16, 24, 32)
    PXRGBQuad palette[256];  // indexed: the colours of the indices
};

load_CB_data* record_of(void* user) { return static_cast<load_CB_data*>(user); }

// Looks the image up through the page hooks on each call instead of keeping a pointer. An empty
// slot, a handle the hooks reject or an empty DIB gives null; a missing valid hook only skips that
// check.
PXDIB* target_of(load_CB_data* d) {
    const IO_page_hooks* hooks = IO_page_hooks_get();
    if (!d || !d->image_slot || !*d->image_slot || !hooks) return nullptr;
    if (hooks->valid && !hooks->valid(*d->image_slot)) return nullptr;
    PXDIB* dib = hooks->dib_get ? hooks->dib_get(*d->image_slot) : nullptr;
    return dib && !dib->IsEmpty() ? dib : nullptr;
}

// A reduction applies only when the source has more bits than the result. A 4-bit page with
// LOAD_REDUCE_16 fails bpp >= 5 and keeps its own layout. The grey reduction takes any depth, as
// it changes the meaning of the values and not just their number.
bool colour_reducible(int32_t mode, int64_t bpp) {
    switch (mode) {
        case LOAD_REDUCE_BW: return bpp >= 2;
        case LOAD_REDUCE_16: return bpp >= 5;
        case LOAD_REDUCE_256: return bpp >= 9;
        case LOAD_REDUCE_GREY256: return true;
        default: return false;
    }
}

// The converter from the source (its description at the target size) to the first suitable of the
// standard layouts: indexed 1, 4 and 8 bits, grey of 9 to 16 bits, RGB and CMYK of 8 bits per
// channel. -2112 recorded when none suits it.
int32_t converter_make(load_CB_data* d, const PXDIB* source, PXRasterFormatConverter** out) {
    std::vector<PixStruct*> layouts;
    for (const int64_t bits : {1, 4, 8}) layouts.push_back(ORb_PixStruct_create(PX_CS_INDEXED, bits));
    for (int64_t bits = 9; bits <= 16; ++bits) layouts.push_back(ORb_PixStruct_create(PX_CS_GY, bits));
    layouts.push_back(ORb_PixStruct_create(PX_CS_RGB, 8));
    layouts.push_back(ORb_PixStruct_create(PX_CS_CMYK, 8));
    PXRasterFormatConverter* made = nullptr;
    // One failed layout is enough to skip the query; made then stays null and ends in the same
    // -2112 as an unsuitable source.
    if (std::find(layouts.begin(), layouts.end(), nullptr) == layouts.end()) {
        model_guard([&] {
            made = ORb_FC_GetConversionParamsForSaving(source, layouts.data(), std::ssize(layouts));
            return 0;
        });
    }
    for (PixStruct* l : layouts) ORb_PixStruct_delete(l);
    (void)d;
    if (!made) return KR_FAIL(-2112, source->BitsPerPixelGetSum(), 0);
    *out = made;
    return 0;
}

// The form of the converter's rows, with the colours of its indices: the converter's palette, else
// the source's, else the grey ramp.
void form_of(const PXRasterFormatConverter* c, const PXDIB* source, converted_form* f) {
    // Only the low byte is the colour space id; flags above it must not disturb the comparisons.
    // The depth is the sum over the channels, hence 24 and 32 below.
    const int32_t id = ORb_RCI_dst_colorspace_get(c) & 0xFF;
    const int64_t bits = ORb_RCI_dst_bit_depth_get(c);
    f->bits = bits;
    f->kind = layout::other;
    if (id == PX_CS_INDEXED && (bits == 4 || bits == 8)) f->kind = layout::indexed;
    if (id == PX_CS_GY && bits > 8 && bits <= 16) f->kind = layout::grey16;
    if (id == PX_CS_RGB && bits == 24) f->kind = layout::rgb24;
    if (id == PX_CS_CMYK && bits == 32) f->kind = layout::cmyk32;
    if (f->kind != layout::indexed) return;
    // The ramp goes in first so that a short source palette leaves defined colours behind it: with
    // 16 entries copied over, indices 16 to 255 still read as greys.
    load_palette_fill(LOAD_REDUCE_GREY256, f->palette, 256);
    if (ORb_RCI_dst_palette_get(nullptr, c, f->palette, sizeof f->palette) > 0) return;
    if (const PXPalette* p = source->PaletteGet())
        std::memcpy(f->palette, p->Data(), static_cast<size_t>(std::min<int64_t>(p->Count(), 256)) * sizeof(PXRGBQuad));
}

int32_t luminance(int32_t r, int32_t g, int32_t b) { return (30 * r + 59 * g + 11 * b) / 100; }

// The colour reduction of one converted row into the target row t.
void reduce_row(const load_CB_data* d, const converted_form* c, int64_t target_bits, const uint8_t* in, uint8_t* out,
                int64_t t, int64_t width) {
    const int32_t m = d->reduction_mode;
    if (width <= 0) return;
    // A set bit is white. The row starts all white and the loop only clears the bits of black
    // pixels.
    if (target_bits == 1) std::memset(out, 0xFF, static_cast<size_t>((width + 7) / 8));
    for (int64_t x = 0; x < width; ++x) {
        // The target row number picks the table line, so the pattern joins up between rows
        // whatever order the reader delivers them in.
        const int32_t at = static_cast<int32_t>((t % 8) * 8 + x % 8);
        const int32_t I = kIntensity[at];
        const int32_t C = kColour[at];
        int32_t r = 0, g = 0, b = 0;
        switch (c->kind) {
            case layout::indexed: {
                // Indices are read one per byte, for the 4-bit form as well.
                const PXRGBQuad& q = c->palette[in[x]];
                r = q.red, g = q.green, b = q.blue;
                break;
            }
            case layout::grey16: {
                // Only the grey reduction is defined for deep grey.
                if (target_bits == 8 && m == LOAD_REDUCE_GREY256) {
                    // Keeps the top 8 bits of the sample: at 12 bits, 4095 >> 4 = 255.
                    out[x] = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(in)[x] >> (c->bits - 8));
                }
                continue;
            }
            case layout::rgb24: r = in[x * 3], g = in[x * 3 + 1], b = in[x * 3 + 2]; break;
            case layout::cmyk32: {
                const int32_t k = in[x * 4 + 3];
                // Black is added to each ink and the sum is clamped before inverting. Cyan 100
                // with black 200 makes 300, clamped to 255, so red becomes 0 instead of negative.
                r = 255 - std::min(in[x * 4] + k, 255);
                g = 255 - std::min(in[x * 4 + 1] + k, 255);
                b = 255 - std::min(in[x * 4 + 2] + k, 255);
                break;
            }
            case layout::other: return;  // nothing defined: the row is not reduced
        }
        const int32_t L = luminance(r, g, b);
        if (target_bits == 1) {
            // The threshold is lowered by 40, which brightens the result, and is held at 0 or
            // above, so luminance 0 is black at every position. With I = 128 the limit is 88:
            // luminance 88 turns black, 89 stays white.
            const int32_t T = I >= 41 ? I - 40 : 0;
            if (T >= L) out[x / 8] = static_cast<uint8_t>(out[x / 8] & ~(0x80u >> (x % 8)));
        } else if (target_bits == 4) {
            if (c->kind == layout::indexed && c->bits != 8) continue;
            // The index bits are bright 8, red 4, green 2 and blue 1, matching the palette of
            // LOAD_REDUCE_16. With I = 128 the pixel (200, 200, 50) has luminance 183, which
            // reaches 168, so the index is 8 + 4 + 2 = 14, bright yellow.
            out[x] = static_cast<uint8_t>(8 * (L >= std::min(I + 40, 255)) + 4 * (r > I) + 2 * (g > I) + (b > I));
        } else if (target_bits == 8 && m == LOAD_REDUCE_GREY256) {
            // The luminance serves directly as the index because the target palette is the grey
            // ramp.
            out[x] = static_cast<uint8_t>(L);
        } else if (target_bits == 8 && c->kind != layout::indexed) {
            // Red takes bits 7 to 5, green 4 to 2, blue 1 to 0, the order load_palette_fill uses.
            // With C = 16 the pixel (200, 100, 255) gives 160 | 8 | 3 = 171. The comparisons with
            // C keep a dark channel from going negative and wrapping into high bits.
            out[x] = static_cast<uint8_t>((r >= C ? (r - C) & 0xE0 : 0) | (g >= C ? ((g - C) >> 3) & 0x1C : 0) |
                                          (b >= C ? (b - C) >> 6 : 0));
        }
    }
}

// Colour channels, then alpha, then extra channels; dropped ones are skipped.
void remove_channels(const load_CB_data* d, const PXDIB* source, const uint8_t* in, uint8_t* out, int64_t width) {
    const PXColorSpace& cs = source->ColorSpaceGet();
    const int64_t m = source->ChannelCount();
    const int64_t unit = source->StorageBitsGet() / 8;
    // The colour space may name more channels than the pixels have; the minimum keeps the later
    // channel positions inside the pixel.
    const int64_t colours = std::min(cs.ColorChannelCount(), m);
    const int64_t alpha = cs.HasAlpha() && colours < m ? 1 : 0;
    int64_t o = 0;
    for (int64_t x = 0; x < width; ++x) {
        const uint8_t* p = in + x * m * unit;
        for (int64_t k = 0; k < m; ++k) {
            const bool is_alpha = alpha && k == colours;
            const bool is_extra = k >= colours + alpha;
            // The output offset moves only for kept channels, so the row is packed: 8-bit RGBA
            // without alpha goes from 4 bytes a pixel to 3. This test must stay the same as the
            // one in opt_create that builds the target's depths, or the rows no longer fit the
            // target layout.
            if ((is_alpha && d->alpha_mode) || (is_extra && d->extra_channel_mode)) continue;
            std::memcpy(out + o, p + k * unit, static_cast<size_t>(unit));
            o += unit;
        }
    }
}

// Refuses zero, negative and oversized requests with a recorded error. Callers pass a count of -1
// when their own multiplication failed, so that case ends here too. The memory comes back zeroed,
// which target_rows_done relies on: 0 means not yet written.
void* alloc_checked(load_CB_data* d, int64_t count, int64_t unit) {
    const int64_t bytes = px_checked_mul(count, unit);
    if (bytes <= 0 || !px_raster_size_ok(bytes)) {
        KR_ERR(-1000, count, unit);
        return nullptr;
    }
    void* p = KR_MEMM_ALLOC(d->tag, static_cast<uint64_t>(bytes));
    if (!p)
        KR_ERR(-1000, bytes, 0);
    else
        std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

// Runs before any row arrives: it settles the rectangle and size, keeps a description of the
// source, creates the target image through the hooks and allocates the row buffers and row map
// that raster_set_body works with. runs tells whether 1-bit rows will come as run lists.
int32_t opt_create(load_CB_data* d, PXDIB* info, int32_t runs) {
    if (!d || !info) return KR_FAIL(-401, 0, 0);
    const IO_page_hooks* hooks = IO_page_hooks_get();
    if (!hooks || !hooks->create) return KR_FAIL(-200, 0, 0);
    const int64_t sw = info->WidthGet(), sh = info->HeightGet();
    d->source_width = sw;
    d->source_height = sh;
    int64_t tw = sw, th = sh;
    if (d->rect_flag) {
        // The left edge is settled before the width, which is limited by what remains to its
        // right: on a 1000-pixel page, left 900 and width 300 become 900 and 100. A negative left
        // moves to 0 without shortening the width. The clamped values stay in the record for the
        // rows.
        d->rect_left = std::min(std::max<int64_t>(d->rect_left, 0), sw - 1);
        d->rect_width = std::min(std::max<int64_t>(d->rect_width, 0), sw - d->rect_left);
        d->rect_top = std::min(std::max<int64_t>(d->rect_top, 0), sh - 1);
        d->rect_height = std::min(std::max<int64_t>(d->rect_height, 0), sh - d->rect_top);
        if (d->rect_width <= 0 || d->rect_height <= 0) return KR_FAIL(-3320, 0, 0);
        tw = d->rect_width;
        th = d->rect_height;
    }
    // With both options active the size wins as the target size and the rectangle becomes the area
    // that is scaled to it.
    if (d->size_flag) {
        if (d->size_width <= 0 || d->size_height <= 0) return KR_FAIL(-3320, 1, 0);
        tw = d->size_width;
        th = d->size_height;
    }
    const PXColorSpace& cs = info->ColorSpaceGet();
    d->source_channels = info->ChannelCount();
    d->source_colorspace = cs.value();
    const int64_t bpp = info->BitsPerPixelGetSum();
    const bool drop = (cs.HasAlpha() && d->alpha_mode) || (cs.HasExtra() && d->extra_channel_mode);
    if (d->reduction_mode < 0 || d->reduction_mode > 4) {
        KR_ERR(-401, d->reduction_mode, 0);
        d->reduction_mode = 0;
    }
    // Run-ends pages already hold 1 bit a pixel, so they bypass the converter and the dithering.
    const bool one_bit = info->DepthsGet().IsRunEnds();
    const bool reduce = !one_bit && colour_reducible(d->reduction_mode, bpp);

    // The source description is kept for the rows (palette, channels, storage); a reader that
    // announces its page twice replaces the first.
    ORb_RCI_delete(static_cast<PXRasterFormatConverter*>(d->raster_converter));
    // Cleared right after the deletion, so that an early return further down leaves no dangling
    // pointer in the record.
    d->raster_converter = nullptr;
    if (d->intermediate_info) DIB_info_delete(d->intermediate_info);
    d->intermediate_info = nullptr;
    // It has the target's size: the converter works on rows already cropped and scaled.
    if (DIB_info_create(&d->intermediate_info, tw, th, cs.value(), info->ChannelCount(), info->DepthsGet().Data()) != 0)
        return KR_error_check();
    // form_of falls back on this palette when the converter has none of its own.
    if (info->PaletteGet()) d->intermediate_info->PaletteSet(info->PaletteGet());
    PXResolution source_resolution{};
    DIB_resolution_get(info, &source_resolution);
    DIB_resolution_set(d->intermediate_info, &source_resolution);

    // Target layout.
    int32_t target_cs = cs.value();
    // Starts as the source's own depths, which remain the target's when neither a reduction nor a
    // channel removal changes them.
    std::vector<int64_t> depths(info->DepthsGet().Data(), info->DepthsGet().Data() + info->ChannelCount());
    int32_t palette_mode = -1;  // a fixed palette, or the source's
    if (reduce) {
        PXRasterFormatConverter* c = nullptr;
        if (converter_make(d, d->intermediate_info, &c) != 0) return KR_error_check();
        d->raster_converter = c;
        // Each reduction ends in an indexed target, the grey one included; its indices point into
        // a grey palette.
        target_cs = PX_CS_INDEXED;
        switch (d->reduction_mode) {
            case LOAD_REDUCE_BW:
                depths = {1};
                palette_mode = LOAD_REDUCE_BW;
                break;
            case LOAD_REDUCE_16:
                depths = {4};
                palette_mode = LOAD_REDUCE_16;
                break;
            case LOAD_REDUCE_256:
                depths = {8};
                palette_mode = LOAD_REDUCE_256;
                break;
            default:
                depths = {8};
                palette_mode = LOAD_REDUCE_GREY256;
                break;
        }
    } else if (d->reduction_mode == LOAD_REDUCE_NONE && drop) {
        const int64_t colours = std::min(cs.ColorChannelCount(), info->ChannelCount());
        const int64_t alpha = cs.HasAlpha() && colours < info->ChannelCount() ? 1 : 0;
        std::vector<int64_t> kept;
        for (int64_t k = 0; k < info->ChannelCount(); ++k) {
            const bool is_alpha = alpha && k == colours;
            const bool is_extra = k >= colours + alpha;
            if ((is_alpha && d->alpha_mode) || (is_extra && d->extra_channel_mode)) continue;
            kept.push_back(depths[static_cast<size_t>(k)]);
        }
        depths = kept;
        // The flags go together with the channels, otherwise the colour space would announce a
        // channel the depths no longer contain.
        if (d->alpha_mode) target_cs &= ~(PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA);
        if (d->extra_channel_mode) target_cs &= ~PX_CS_FLAG_EXTRA;
    }
    // Covers an indexed page that is already 1 bit and so was not reduced: its target still gets
    // the fixed black and white palette in place of the source's.
    if (cs.id() == PX_CS_INDEXED && d->reduction_mode == LOAD_REDUCE_BW) palette_mode = LOAD_REDUCE_BW;

    PXDIB* target = nullptr;
    if (DIB_info_create(&target, tw, th, target_cs, static_cast<int64_t>(depths.size()), depths.data()) != 0) {
        return KR_error_check();
    }
    PXResolution resolution{};
    DIB_resolution_get(info, &resolution);
    DIB_resolution_set(target, &resolution);
    if (target_cs == PX_CS_INDEXED) {
        // One entry per index value: 4 bits give 16, 8 bits give 256, and deeper values are capped
        // at 256.
        const int64_t entries = int64_t{1} << std::min<int64_t>(depths[0], 8);
        if (palette_mode >= 0) {
            target->PaletteAlloc(entries);
            load_palette_fill(palette_mode, target->PaletteGet()->Data(), entries);
        } else if (info->PaletteGet()) {
            target->PaletteSet(info->PaletteGet());
        }
    }
    void* image = nullptr;
    // The hook makes the image from the description, which is deleted straight after on success
    // and failure alike; later code uses the image's own DIB.
    const int32_t made = hooks->create(target, IO_PAGE_RASTER, &image);
    DIB_info_delete(target);
    if (made != 0 || !image) return KR_error_check();
    *d->image_slot = image;
    // Fetched the same way the rows will fetch it, so an image the hooks cannot resolve fails here
    // instead of at each row.
    PXDIB* out = target_of(d);
    if (!out) return KR_FAIL(-1005, 0, 0);

    // Buffers, each of one row.
    const int64_t row_count = d->rect_flag ? d->rect_height : sh;
    const int64_t source_row = one_bit ? DIB1bit_packed_raster_size_calc(sw) : IO_raster_size_get(info);
    d->row_buffer_size = source_row;
    d->row_buffer = static_cast<uint8_t*>(alloc_checked(d, source_row + 8, 1));
    if (d->size_flag) {
        // Bits per pixel, as 1-bit rows stay packed. The 16 spare bytes also cover the division
        // rounding down: 13 packed pixels need 2 bytes while 13 / 8 gives 1.
        const int64_t unit = one_bit ? 1 : info->ChannelCount() * info->StorageBitsGet();
        const int64_t bits = px_checked_mul(tw, unit);
        d->scaled_row_buffer = static_cast<uint8_t*>(alloc_checked(d, bits < 0 ? -1 : bits / 8 + 16, 1));
    }
    if (reduce || drop) {
        // The target row (at most a source pixel's bytes each), then the converted row (at most 4
        // bytes a pixel).
        const int64_t unit = std::max<int64_t>(info->ChannelCount() * info->StorageBitsGet() / 8, 1) + 4;
        const int64_t bytes = px_checked_mul(tw, unit);
        d->reduction_buffer = static_cast<uint8_t*>(alloc_checked(d, bytes < 0 ? -1 : bytes + 16, 1));
    }
    d->target_rows_done = static_cast<int32_t*>(alloc_checked(d, th, sizeof(int32_t)));
    d->row_map = static_cast<int32_t*>(alloc_checked(d, row_count + 1, sizeof(int32_t)));
    // One check for all the allocations above, since each records its own failure; the row map
    // must not be filled before it.
    if (KR_error_check()) return KR_error_check();
    // row_map[s] is the first target row of source row s, counted from the top of the rectangle.
    // Four rows into two give 0, 0, 1, 1; two rows into four give 0, 2.
    const double step = static_cast<double>(th) / static_cast<double>(row_count);
    double at = 0;
    for (int64_t i = 0; i < row_count; ++i, at += step) d->row_map[i] = static_cast<int32_t>(at);
    // The extra entry ends the last source row's range at the target height, so raster_set_body
    // can read the entry after any row without a special case.
    d->row_map[row_count] = static_cast<int32_t>(th);
    d->runs_flag = 0;
    if (out->DepthsGet().IsRunEnds()) {
        d->runs_flag = runs ? 0 : 1;
        // The run list grows with the number of colour changes in a row, so its room depends on
        // the target width.
        d->runs_buffer = static_cast<int64_t*>(alloc_checked(d, tw + 4, 2 * sizeof(int64_t)));
    }
    // Bit 1: 1-bit source rows arrive as run lists (the run-ends form) rather than packed.
    d->runs_flag |= runs ? 2 : 0;
    return KR_error_check();
}

// Finds the target rows that source row s covers, then crops, scales, converts and stores it for
// each of them. Rows may arrive in any order. n is the number of bytes delivered in row.
int32_t raster_set_body(load_CB_data* d, const void* row, int64_t s, int64_t n) {
    PXDIB* out = target_of(d);
    const PXDIB* src = d->intermediate_info;
    if (!out || !src || !row || !d->row_map) return KR_error_check();
    if (d->rect_flag) {
        // The reader delivers the whole page, so rows outside the rectangle are normal and are
        // dropped without an error.
        if (s < d->rect_top || s > d->rect_top + d->rect_height - 1) return 0;
        s -= d->rect_top;
    }
    const int64_t row_count = d->rect_flag ? d->rect_height : d->source_height;
    if (s < 0 || s >= row_count) return 0;
    const int32_t* map = d->row_map;
    const int32_t first = map[s];
    // Moves to the first entry after the group of source rows that share this target row; that
    // entry is where the range ends. Four rows into two: s = 1 has first 0, j stops at 2 and only
    // row 0 is covered. Two into four: s = 1 has first 2, j stops at the extra entry 4, and rows 2
    // and 3 are covered.
    int64_t j = s;
    while (j > 0 && map[j - 1] == first) --j;
    while (j < row_count && map[j] == first) ++j;
    const int64_t d0 = first, e = std::max<int64_t>(map[j], first + 1);
    const int64_t th = out->HeightGet(), tw = out->WidthGet();
    // Called for each row inside the rectangle, even when its target row is already filled. A
    // return of 0 cancels the load by recording -2113.
    if (d->status_cb && d->status_cb(d->status_user, d0, th) == 0) {
        KR_ERR(-2113, d0, th);
        return KR_error_check();
    }
    const bool one_bit = src->DepthsGet().IsRunEnds();
    const bool runs_in = (d->runs_flag & 2) != 0;
    const int64_t left = d->rect_flag ? d->rect_left : 0;
    const int64_t cw = d->rect_flag ? d->rect_width : d->source_width;
    const int64_t pixel_bytes = one_bit ? 0 : src->ChannelCount() * src->StorageBitsGet() / 8;
    auto* conv = static_cast<PXRasterFormatConverter*>(d->raster_converter);
    converted_form form;
    if (conv) form_of(conv, src, &form);
    const int64_t target_bits = out->DepthsGet().IsRunEnds() ? 1 : out->BitsPerPixelGetSum();

    for (int64_t t = d0; t < e && t < th; ++t) {
        // When shrinking, several source rows map to one target row; the first to arrive fills it
        // and the others are skipped, which is the vertical half of the nearest-neighbour scaling.
        if (d->target_rows_done[t]) continue;
        // Marked before the work, so a row whose conversion fails is not tried again by a later
        // source row.
        d->target_rows_done[t] = 1;
        // Crop.
        if (one_bit) {
            // After the crop the row starts at the rectangle's first pixel, so the steps below
            // count from 0 and need no left offset.
            const int64_t bytes = (cw + 7) / 8;
            if (runs_in) {
                runs_to_packed_range(static_cast<const int64_t*>(row), d->row_buffer, bytes, left, cw);
            } else {
                bits_copy_from_offset(static_cast<const uint8_t*>(row), n, d->row_buffer, bytes, left, cw);
            }
        } else {
            const int64_t count = std::min(cw, d->source_width - left) * pixel_bytes;
            // A reader may deliver fewer bytes than the rectangle needs. With left 10, 3 bytes a
            // pixel and n = 100, at most 70 bytes are copied; a row that ends before the rectangle
            // gives a value of 0 or less and copies nothing.
            const int64_t available = std::min(count, n - left * pixel_bytes);
            if (available > 0) {
                std::memcpy(d->row_buffer, static_cast<const uint8_t*>(row) + left * pixel_bytes,
                            static_cast<size_t>(available));
            }
        }
        // Scale (nearest neighbour, 16.16 fixed point).
        const uint8_t* line = d->row_buffer;
        if (d->size_flag) {
            // Rounding the step down keeps x below cw for each i below tw. From 100 to 300 pixels
            // the step is 21845, and the last pixel, i = 299, reads x = 99.
            const int64_t step = (cw * 65536) / tw;
            uint8_t* scaled = d->scaled_row_buffer;
            if (one_bit) {
                std::memset(scaled, 0xFF, static_cast<size_t>((tw + 7) / 8));
                for (int64_t i = 0; i < tw; ++i) {
                    const int64_t x = (i * step) >> 16;
                    if (!((line[x / 8] >> (7 - x % 8)) & 1u))
                        scaled[i / 8] &= static_cast<uint8_t>(~(0x80u >> (i % 8)));
                }
            } else {
                for (int64_t i = 0; i < tw; ++i) {
                    const int64_t x = (i * step) >> 16;
                    std::memcpy(scaled + i * pixel_bytes, line + x * pixel_bytes, static_cast<size_t>(pixel_bytes));
                }
            }
            line = scaled;
        }
        // Convert and reduce, or remove channels. The converted row sits behind the target row in
        // the reduction buffer.
        if (d->reduction_buffer) {
            if (conv) {
                // A direct converter means the source row already has the wanted layout, so it is
                // read in place.
                const auto* converted = ORb_RCI_is_direct(conv)
                                            ? line
                                            : static_cast<const uint8_t*>(ORb_RCI_row_convert(conv, nullptr, line));
                if (!converted) return KR_error_check();
                // Passes the target row, not the source row, because the dither pattern follows
                // the target.
                reduce_row(d, &form, target_bits, converted, d->reduction_buffer, t, tw);
            } else {
                remove_channels(d, src, line, d->reduction_buffer, tw);
            }
            line = d->reduction_buffer;
        }
        // Store.
        if (target_bits == 1) {
            // 1-bit rows are turned into run lists and stored through the hook by image handle;
            // other depths are written straight into the DIB's row memory.
            ORb_raster_to_runs(line, d->runs_buffer, tw);
            const IO_page_hooks* hooks = IO_page_hooks_get();
            if (hooks && hooks->run_row_set) hooks->run_row_set(*d->image_slot, t, d->runs_buffer);
        } else {
            const int64_t bytes = tw * out->ChannelCount() * out->StorageBitsGet() / 8;
            std::memcpy(out->RowPtrGetForWrite(t), line, static_cast<size_t>(bytes));
            DIB_flush(out, t);
        }
    }
    return KR_error_check();
}

}  // namespace

// The index layouts must match those reduce_row writes, since the target stores only indices and
// takes its colours from here.
void load_palette_fill(int32_t mode, PXRGBQuad* entries, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        PXRGBQuad q{0, 0, 0, 0};
        switch (mode) {
            case LOAD_REDUCE_BW: {
                const uint8_t v = i == 0 ? 0 : 255;
                q = {v, v, v, 0};
                break;
            }
            case LOAD_REDUCE_16: {
                // Entries 0 to 7 are the dark half and 8 to 15 the bright half. With no colour bit
                // set, entry 8 is black like entry 0, while entry 7 is mid grey.
                const uint8_t level = i < 8 ? 128 : 255;
                q.blue = (i & 1) ? level : 0;
                q.green = (i & 2) ? level : 0;
                q.red = (i & 4) ? level : 0;
                break;
            }
            case LOAD_REDUCE_256:
                // Two bits of blue give 0, 85, 170 and 255.
                q.blue = static_cast<uint8_t>(85 * (i & 3));
                // Adding 3 before dividing by 7 rounds to the nearest level, so 0 gives 0, 7 gives
                // 255, and 4 gives 1023 / 7 = 146 where plain division would give 145.
                q.green = static_cast<uint8_t>((255 * ((i >> 2) & 7) + 3) / 7);
                q.red = static_cast<uint8_t>((255 * (i >> 5) + 3) / 7);
                break;
            default: q = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0}; break;
        }
        entries[i] = q;
    }
}

namespace {
// A count rather than a flag, so nested holds work and options return only when the outermost
// ends. Being per thread, it leaves loads on other threads alone.
thread_local int32_t g_options_held = 0;
}  // namespace

ORr_load_options_hold::ORr_load_options_hold() { ++g_options_held; }
ORr_load_options_hold::~ORr_load_options_hold() { --g_options_held; }

// Returns 1 when the option callbacks were installed and 0 when the context keeps the callbacks it
// had.
int32_t ORr_load_options_install(load_CB_data* d, IO_context* io) {
    if (!d || !io) return 0;
    if (g_options_held > 0) {
        d->status_cb = nullptr;
        d->status_user = nullptr;
        return 0;
    }
    settings_status_fn status = nullptr;
    void* status_user = nullptr;
    ORr_status_callback_get(&status, &status_user);
    // Set before the options are looked at, so a load without active options still carries the
    // status callback.
    d->status_cb = status;
    d->status_user = status_user;
    int32_t reduction = 0, alpha = 0, extra = 0, rect_on = 0, size_on = 0;
    ORr_load_color_reduction_get(&reduction);
    iPX_load_alpha_mode_get(&alpha);
    iPX_load_extra_mode_get(&extra);
    ORr_load_rect_get(&d->rect_left, &d->rect_top, &d->rect_width, &d->rect_height, &rect_on);
    ORr_load_size_get(&d->size_width, &d->size_height, &size_on);
    // The getters wrote the rectangle and size straight into the record, so with nothing active
    // they are cleared again.
    if (reduction == 0 && alpha == 0 && extra == 0 && !rect_on && !size_on) {
        d->rect_left = d->rect_top = d->rect_width = d->rect_height = 0;
        d->size_width = d->size_height = 0;
        return 0;
    }
    d->reduction_mode = reduction;
    d->alpha_mode = alpha;
    d->extra_channel_mode = extra;
    d->rect_flag = rect_on;
    d->size_flag = size_on;
    // The three belong together: the row callback depends on the buffers and the row map that
    // either create callback sets up.
    io->DIB_create_cb = ORr_load_opt_DIB_create_CB;
    io->runends_DIB_create_cb = ORr_load_opt_runends_DIB_create_CB;
    io->raster_set_cb = ORr_raster_set_opt;
    return 1;
}

int32_t ORr_load_opt_DIB_create_CB(void* user, PXDIB* info) {
    // The body's return value is dropped and the outcome is read from the error records, so a
    // failure counts only if it was recorded.
    model_guard([&] { opt_create(record_of(user), info, 0); });
    return KR_error_check();
}

int32_t ORr_load_opt_runends_DIB_create_CB(void* user, PXDIB* info) {
    // The 1 sets bit 1 of runs_flag, which makes raster_set_body read the incoming rows as run
    // lists.
    model_guard([&] { opt_create(record_of(user), info, 1); });
    return KR_error_check();
}

int32_t ORr_raster_set_opt(void* user, const void* row, int64_t row_index, int64_t byte_count) {
    model_guard([&] { raster_set_body(record_of(user), row, row_index, byte_count); });
    return KR_error_check();
}
