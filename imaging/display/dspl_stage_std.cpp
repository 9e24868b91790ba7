// The standard scaling stage (codes 0 and 2048): the state of a draw, the point-sampling maps,
// buffers fitted to the band budget, point-sampled rows per pair of source and output depth, and
// area averaging when both directions shrink.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dspl_format.h"
#include "dspl_group.h"
#include "dspl_geometry.h"
#include "dspl_output.h"
#include "dspl_palettes.h"
#include "dspl_scaling.h"
#include "dspl_source.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/prmgrp.h"

namespace {

// Null stands for a page without data, and both LUT readers take it as no parameters set rather
// than as an error.
prmgrp* display_params(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && page->Data() ? page->Data()->display_params : nullptr;
}

// A failed query counts as not grey, so such an image takes the colour branches, which need no
// grey ramp.
bool image_is_grey(HIORRA image) {
    int32_t grey = 0;
    return iPX_image_is_gray(image, &grey) == 0 && grey != 0;
}

// The working palette built from a palette through the display LUTs.
void palette_through_luts(PXDsplStageState* s, const uint8_t* source, int64_t count) {
    // Entries are four bytes, blue first, so byte 2 goes through the red LUT. The caller keeps
    // count within the 256 entries of the working palette; std_scale_prepare clamps it beforehand.
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* e = s->work->palette + k * 4;
        e[0] = s->lut_blue[source[k * 4]];
        e[1] = s->lut_green[source[k * 4 + 1]];
        e[2] = s->lut_red[source[k * 4 + 2]];
        e[3] = 0;
    }
    // A count above zero also marks the working palette as filled: std_scale_prepare tests it
    // before building one from the image, so that a grey ramp already in place is not overwritten.
    s->work->count = static_cast<int32_t>(count);
}

// Entry k holds what the display LUTs make of grey k. Once grey pixels are expanded to one byte
// each, the byte itself is the palette index, whatever palette the image had.
void grey_ramp_through_luts(PXDsplStageState* s) {
    for (int k = 0; k < 256; ++k) {
        uint8_t* e = s->work->palette + k * 4;
        e[0] = s->lut_blue[k];
        e[1] = s->lut_green[k];
        e[2] = s->lut_red[k];
        e[3] = 0;
    }
    s->work->count = 256;
}

// Slots 0 to 2 take the base tables of red, green and blue, slots 3 to 5 the matching fraction
// tables. The pointers are borrowed: releasing the state frees the work block but not the tables.
void quant_tables_set(PXDsplStageWork* w, int32_t red, int32_t green, int32_t blue) {
    const PXDsplQuantTable* t[3] = {ORb_dspl_quant_table_get(red), ORb_dspl_quant_table_get(green),
                                    ORb_dspl_quant_table_get(blue)};
    for (int c = 0; c < 3; ++c) {
        w->quant[c] = t[c] ? t[c]->base : nullptr;
        w->quant[3 + c] = t[c] ? t[c]->fraction : nullptr;
    }
}

// Gives 0 for a null block or a successful free, and the raised error otherwise, so release
// functions can add up the results and still go on to free the remaining blocks.
int64_t free_counted(uint32_t tag, void* block) {
    if (!block) return 0;
    return KR_memm_free(tag, block, __FILE__, __LINE__) ? KR_ERR(-3030, 0, 0) : 0;
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

void dspl_buffer_rows_fit(int64_t width, int64_t rows, int64_t bits, int64_t budget, int64_t* out_width,
                          int64_t* out_rows) {
    *out_width = width;
    *out_rows = rows;
    // A budget of -1 means no limit. Negative sizes pass through unchanged, and
    // std_scale_buffer_create rejects them after this call.
    if (budget == -1 || width < 0 || rows < 0) return;
    const int64_t stride = dspl_row_stride_get(width, bits);
    int64_t bytes = 0;
    const bool overflow = __builtin_mul_overflow(stride, rows, &bytes);
    // A product that overflows counts as over budget. With a stride of 3000 bytes and a budget of
    // 1,048,576, a request for 1000 rows is cut to 349. A budget smaller than one stride leaves 0
    // rows; the width is never reduced.
    if (stride > 0 && (overflow || budget < bytes)) *out_rows = budget < 0 ? 0 : budget / stride;
}

// Tiles and image rectangles measure y from the top, while the maps and image rows are counted
// from the bottom. For a destination 100 high, a tile at y 10 with height 20 starts at row 100 -
// 10 - 20 = 70. The same subtraction turns the image rectangle into the image row that map value 0
// refers to.
PXDsplTileRows dspl_tile_rows(HIORRA image, const PXDsplRect& image_rect, const PXDsplRect& tile,
                              int64_t destination_height) {
    PXDsplTileRows t;
    t.first = destination_height - tile.y - tile.height;
    t.image_low = ORb_height_get(image) - image_rect.y - image_rect.height;
    return t;
}

// The row functions index the maps with tile->x + j and with rows counted from the bottom, without
// further checks, so this test is what keeps those indices inside the maps and the writes inside
// the buffer. An empty tile passes.
bool dspl_tile_fits(const PXDsplRect* tile, const PXDsplScaleRecord* scale, const PXDsplBuffer* buffer) {
    if (!tile || !scale || !buffer || !buffer->pixels || !scale->maps[0] || !scale->maps[1]) return false;
    if (tile->x < 0 || tile->y < 0 || tile->width < 0 || tile->height < 0) return false;
    if (tile->x + tile->width > scale->destination_width || tile->y + tile->height > scale->destination_height)
        return false;
    return tile->width <= buffer->width && tile->height <= buffer->rows;
}

// Without a callback drawing goes on. An answer of 0 records -2113 with the row and the total, and
// the false result tells the row loop to stop; the loops call this after writing a row, so the
// reported row is complete.
bool dspl_status_continue(PX_status_callback callback, void* data, int64_t row, int64_t total) {
    if (!callback || callback(data, row, total) != 0) return true;
    KR_ERR_TEXT(-2113, row, total, "Interrupted by user");
    return false;
}

// Writes one pixel at position x of a packed row, dithering it to the fixed palette of that depth.
// The threshold d should come from destination coordinates, not tile coordinates, or the pattern
// would break where tiles meet.
void dspl_pixel_put(uint8_t* row, int64_t x, int32_t depth, bool cube, const uint8_t* bgr, uint16_t d) {
    switch (depth) {
        case 1: {
            // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x20. Only
            // that bit is set or cleared, so the neighbours keep their values.
            const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (dspl_dither_bit(bgr[0], bgr[1], bgr[2], d)) {
                row[x >> 3] |= bit;
            } else {
                row[x >> 3] &= static_cast<uint8_t>(~bit);
            }
            return;
        }
        case 4: {
            const auto v = static_cast<uint8_t>(dspl_dither_index16(bgr[0], bgr[1], bgr[2], d));
            uint8_t& b = row[x >> 1];
            // Even pixels take the high nibble and odd ones the low nibble, each leaving the other
            // alone: x = 5 changes the low half of byte 2.
            b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
            return;
        }
        case 8:
            row[x] = static_cast<uint8_t>(cube ? dspl_dither_index216(bgr[0], bgr[1], bgr[2], d)
                                               : dspl_dither_index332(bgr[0], bgr[1], bgr[2], d));
            return;
        // Any other depth stores the three bytes as they are; the threshold and the cube choice
        // have no effect here.
        default: std::memcpy(row + x * 3, bgr, 3); return;
    }
}

// A stored LUT counts only when its size matches the structure exactly; otherwise all three
// channels become identity tables. The result says which happened, and std_scale_prepare turns
// false into the identity flag that lets point sampling skip the lookups for true colour.
bool dspl_stage_luts_read(HIORRA image, int32_t group_id, PXDsplStageState* state) {
    prmgrp* params = display_params(image);
    PXDsplLUT lut;
    uint32_t size = 0;
    if (params && ORb_prmgrp_item_get(params, group_id, kDsplItemLUT, &lut, sizeof lut, &size, nullptr) == 0 &&
        size == sizeof lut) {
        std::memcpy(state->lut_red, lut.tables[0], 256);
        std::memcpy(state->lut_green, lut.tables[1], 256);
        std::memcpy(state->lut_blue, lut.tables[2], 256);
        return true;
    }
    ORb_dspl_LUT_identity_fill(state->lut_red);
    std::memcpy(state->lut_green, state->lut_red, 256);
    std::memcpy(state->lut_blue, state->lut_red, 256);
    return false;
}

// The first read passes no buffer and only asks for the size; a missing or empty item is no error
// and leaves grey_lut as it was. The block is allocated under the state's tag, so the tag must be
// set before this call, and std_scale_state_release frees it.
int64_t dspl_stage_grey_lut_read(HIORRA image, int32_t group_id, PXDsplStageState* state) {
    prmgrp* params = display_params(image);
    uint32_t size = 0;
    if (!params || ORb_prmgrp_item_get(params, group_id, kDsplItemGreyLUT, nullptr, 0, &size, nullptr) != 0 ||
        size == 0)
        return 0;
    // If the second read fails, the block stays with the state for release while grey_lut_size is
    // left unset, so the size, not the pointer, tells whether the table was loaded.
    state->grey_lut = static_cast<uint8_t*>(KR_MEMM_ALLOC(state->memory_tag, size));
    if (!state->grey_lut) return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    if (ORb_prmgrp_item_get(params, group_id, kDsplItemGreyLUT, state->grey_lut, size, &size, nullptr) == 0)
        state->grey_lut_size = size;
    return 0;
}

int64_t dspl_point_maps_create(PXDsplScaleRecord* scale) {
    if (!scale) return KR_ERR(-4880, 0, 0);
    // A nonzero tag marks a record that was already set up, so a repeated call for the same draw
    // leaves its maps alone.
    if (scale->memory_tag != 0) return 0;
    scale->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // Widening comes before the addition: in 32 bits a width of 0xFFFFFFFF plus 1 would wrap to 0
    // and pass the size limit. Both counts are checked before anything is allocated.
    const uint64_t counts[2] = {uint64_t{scale->destination_width} + 1, uint64_t{scale->destination_height} + 1};
    for (uint64_t count : counts)
        if (count * 4 + 4 > kDsplMaxMapBytes) return KR_ERR_TEXT(-1000, count, 0, "Global memory has been depleted");
    for (int k = 0; k < 2; ++k) {
        scale->maps[k] = KR_MEMM_ALLOC(scale->memory_tag, counts[k] * 4 + 4);
        if (!scale->maps[k]) return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    }
    // The null argument means only destination-sized maps 0 and 1 are made here;
    // std_scale_arrays_create also fills the source-sized maps 2 and 3.
    ORb_create_scale_array(scale->source_width, scale->destination_width, static_cast<uint32_t*>(scale->maps[0]),
                           nullptr);
    ORb_create_scale_array(scale->source_height, scale->destination_height, static_cast<uint32_t*>(scale->maps[1]),
                           nullptr);
    return 0;
}

// The size must equal the one the maps were built for, not merely fit the image: map values run
// over the source size and are added to the rectangle's origin, so another size could lead past
// the image edge.
bool dspl_image_rect_fits(HIORRA image, const PXDsplRect& r, const PXDsplScaleRecord* scale) {
    return r.x >= 0 && r.y >= 0 && r.width == scale->source_width && r.height == scale->source_height &&
           r.x + r.width <= ORb_width_get(image) && r.y + r.height <= ORb_height_get(image);
}

// Sets the output palette and the quantisation tables for a fixed depth. The level counts multiply
// to the palette size: 2 x 4 x 2 = 16, 6 x 6 x 6 = 216, 8 x 8 x 4 = 256. Depth 24 matches no case
// and ends with no palette. state->work must already be allocated, because the tables are stored
// there.
void dspl_fixed_output_set(PXDsplStageState* state, int32_t depth, bool cube) {
    int32_t entries = 0;
    if (depth == 1) {
        entries = 2;
    } else if (depth == 4) {
        entries = 16;
        quant_tables_set(state->work, 2, 4, 2);
    } else if (depth == 8 && cube) {
        entries = 216;
        quant_tables_set(state->work, 6, 6, 6);
        state->flags |= kDsplFlagCube;
    } else if (depth == 8) {
        entries = 256;
        quant_tables_set(state->work, 8, 8, 4);
    }
    state->palette_count = entries;
    if (entries) std::memcpy(state->palette, ORb_dspl_fixed_palette_get(entries), 4 * size_t(entries));
}

// ---- prepare ------------------------------------------------------------------------------------

int64_t std_scale_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                          const PXDsplRect* destination, PXDsplStageState* state) {
    if (!group || !destination || !state) return KR_ERR(-4880, 0, 0);
    // Clearing drops any pointers the state held, so a state that was prepared before has to be
    // released first. Zeroing also gives the defaults that later steps rely on, such as a null
    // grey LUT.
    std::memset(state, 0, sizeof *state);
    std::memcpy(state->background, group->background_color, 3);
    state->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    state->work = static_cast<PXDsplStageWork*>(KR_MEMM_ALLOC(state->memory_tag, sizeof(PXDsplStageWork)));
    if (!state->work) return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    std::memset(state->work, 0, sizeof(PXDsplStageWork));

    // The LUTs must be loaded before any palette is built, since both palette builders read them.
    if (!dspl_stage_luts_read(image, group_id, state)) state->flags |= kDsplFlagIdentityLUT;
    dspl_stage_grey_lut_read(image, group_id, state);

    int64_t h = ORb_dspl_bits_get(image);
    const int32_t c = OS_device_bits_per_pixel_get(static_cast<win::HWND>(window), dc);
    const bool grey = h <= 8 && image_is_grey(image);
    int64_t count = ORb_dspl_palette_size_get(image);
    if (count > 256) count = 256;
    const PXDsplRect& img = group->image_rect;
    const int64_t dw = destination->width, dh = destination->height;
    const bool smooth_shrink = (group->antialias & 0xF0000) == 0x10000;
    bool no_palette = false;
    // Three cases follow: growth with neither side smaller, shrinking on both sides, and the rest.
    // From 70 x 46, a target of 140 x 92 is the first, 35 x 23 the second, and 140 x 23 or an
    // unchanged size the third, where no smoothing flag is set.
    if (dw >= img.width && dh >= img.height && !(dw == img.width && dh == img.height)) {
        if (group->antialias & 0xF000) {
            if (h <= 8 && grey) {
                // Grey rows are interpolated as one grey byte a pixel, 4-bit ones too.
                h = 8;
                grey_ramp_through_luts(state);
                count = 256;
            } else if (h <= 8) {
                // Palette indices cannot be blended, so colour images with a palette are
                // interpolated as true colour and the output carries no palette.
                count = 0;
                h = 24;
            }
            state->flags |= kDsplFlagInterpolate;
        }
    } else if (dw < img.width && dh < img.height) {
        if (smooth_shrink) {
            if (h == 24) {
                state->flags |= kDsplFlagAreaAverage;
            } else if (grey) {
                h = 8;
                grey_ramp_through_luts(state);
                count = 256;
                state->flags |= kDsplFlagAreaAverage;
            } else {
                // Indexed colours are averaged as true colour, for printers as for screens: an
                // indexed output without a colour table would print black.
                no_palette = true;
                state->flags |= kDsplFlagAreaAverage;
                h = 24;
            }
        }
    } else if (smooth_shrink && !grey && h <= 8) {
        // Area averaging needs both sides to shrink, so for an indexed colour image the request is
        // withdrawn. The change is made in the caller's group and outlasts this call.
        group->antialias &= ~0x10000;
    }

    const uint32_t mode = group->dithering & 0xFF;
    // Modes 1, 2 and 3 ask for 8, 4 and 1 bits, mode 4 keeps the depth worked out above, and any
    // other value follows the device. Depths over 8 are all treated as 24, so a 16-bit or 32-bit
    // screen gets 24-bit rows.
    int32_t l = mode == 1 ? 8 : mode == 2 ? 4 : mode == 3 ? 1 : mode == 4 ? static_cast<int32_t>(h) : c;
    if (l > 8) l = 24;
    state->flags |= static_cast<uint32_t>(l) | kDsplFlagFixedPalette;
    // Skipped when a grey ramp is already in place, because the image's own palette no longer
    // matches the expanded grey bytes.
    if (count > 0 && state->work->count == 0) {
        const uint8_t* source = ORb_dspl_palette_get(image);
        if (source) palette_through_luts(state, source, count);
    }
    // The image keeps its own depth and palette if the output can hold it and no fixed palette is
    // forced. An 8-bit page on a 24-bit device with dithering 0 stays at 8 bits; with 0x101 it
    // goes to the fixed 256 colours, and a 24-bit page with mode 2 goes to 16.
    if ((!(group->dithering & 0x100) || mode == 4 || l > 8) && h <= l) {
        state->depth = static_cast<int32_t>(h);
        state->palette_count = no_palette ? 0 : static_cast<int32_t>(count);
        // The output palette has already been through the LUTs, which is why indices can later be
        // copied unchanged.
        if (state->palette_count) std::memcpy(state->palette, state->work->palette, 4 * size_t(state->palette_count));
        state->flags &= ~kDsplFlagFixedPalette;
        return 0;
    }
    state->depth = l;
    dspl_fixed_output_set(state, l, (group->dithering & 0x200) != 0);
    // When the device chose the depth, the matching mode is written back to the group: 8 bits
    // becomes 1, 4 becomes 2 and 1 becomes 3. The bits above the low byte are kept.
    const uint32_t chosen = mode != 0 ? mode : l == 1 ? 3 : l == 4 ? 2 : l == 8 ? 1 : 0;
    group->dithering = (group->dithering & ~0xFFu) | chosen;
    return 0;
}

// ---- scale record ------------------------------------------------------------------------------

int64_t std_scale_weights_release(PXDsplScaleRecord* scale) {
    // The four tables are freed before the array that holds their pointers. Clearing stage_tables
    // afterwards makes a second call return 0 without freeing anything twice.
    if (!scale || !scale->stage_tables) return 0;
    int64_t sum = 0;
    auto** tables = static_cast<void**>(scale->stage_tables);
    for (int k = 0; k < 4; ++k) sum += free_counted(scale->memory_tag, tables[k]);
    sum += free_counted(scale->memory_tag, tables);
    scale->stage_tables = nullptr;
    return sum;
}

// Builds all four maps on the first call for a record and keeps them on later ones. With a null
// state the work ends there; with a state, weight tables still attached to the record are released
// too, and failed frees show in the result.
int64_t std_scale_arrays_create(HIORRA, int32_t, PXDsplGroup*, PXDsplStageState* state, PXDsplScaleRecord* scale) {
    if (!scale) return KR_ERR(-4880, 0, 0);
    if (scale->memory_tag == 0) {
        scale->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        // Entries of 32 bits, counts in 64: a destination of 2^32 - 1 columns still sizes right.
        const uint64_t counts[4] = {uint64_t{scale->destination_width} + 1, uint64_t{scale->destination_height} + 1,
                                    scale->source_width, scale->source_height};
        for (uint64_t count : counts)
            if (count * 4 + 4 > kDsplMaxMapBytes)
                return KR_ERR_TEXT(-1000, count, 0, "Global memory has been depleted");
        for (int k = 0; k < 4; ++k) {
            scale->maps[k] = KR_MEMM_ALLOC(scale->memory_tag, counts[k] * 4 + 4);
            if (!scale->maps[k]) return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
        }
        ORb_create_scale_array(scale->source_width, scale->destination_width, static_cast<uint32_t*>(scale->maps[0]),
                               static_cast<uint32_t*>(scale->maps[2]));
        ORb_create_scale_array(scale->source_height, scale->destination_height, static_cast<uint32_t*>(scale->maps[1]),
                               static_cast<uint32_t*>(scale->maps[3]));
    }
    if (!state) return 0;
    return std_scale_weights_release(scale);
}

// ---- buffer -------------------------------------------------------------------------------------

int64_t std_scale_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                PXDsplBuffer** out) {
    if (!out) return KR_ERR(-4880, 0, 0);
    *out = nullptr;
    if (!state) return KR_ERR(-4880, 0, 0);
    // An empty image gives 0 with *out null, so a caller has to test the pointer as well as the
    // result. dspl_buffer_create_or_depleted reports the same case as -1000.
    if (ORb_DIB_is_empty(image)) return 0;
    int64_t w = 0, r = 0;
    dspl_buffer_rows_fit(width, rows, state->depth, budget, &w, &r);
    // The check comes before the casts to 32 bits below, which would otherwise cut off a large
    // size without notice.
    if (w < 0 || r < 0 || w > INT32_MAX || r > INT32_MAX)
        return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    const int32_t zeros[4] = {0, 0, 0, 0};
    PXDsplBuffer* buffer = nullptr;
    const int64_t result =
        ORb_dspl_buffer_create(static_cast<int32_t>(w), static_cast<int32_t>(r), 0, static_cast<uint16_t>(state->depth),
                               0, zeros, 0, 0, state->palette_count, state->palette, nullptr, &buffer);
    if (result != 0 || !buffer) return result;
    *out = buffer;
    // *out is set before the pixels are mapped, so if mapping fails the caller still holds the
    // buffer and can release it.
    return std_buffer_pixels_map(buffer);
}

int64_t dspl_buffer_create_or_depleted(HIORRA image, int64_t width, int64_t rows, int64_t budget,
                                       PXDsplStageState* state, PXDsplBuffer** out) {
    if (out) *out = nullptr;
    if (ORb_DIB_is_empty(image)) return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    return std_scale_buffer_create(image, width, rows, budget, state, out);
}

// ---- rows ---------------------------------------------------------------------------------------

namespace {

// The depth dspl_row_expand gives a pixel of this image: one grey byte for bilevel and grey
// images, blue, green and red for the rest.
int64_t expanded_depth(HIORRA image, int64_t e) {
    // The result is compared with the output depth to decide whether smoothing is possible: a
    // 4-bit grey image gives 8, a 4-bit colour image 24.
    if (e == 1 || (e <= 8 && image_is_grey(image))) return 8;
    return 24;
}

// Walks the tile from its bottom row up, taking for each output pixel the single source pixel the
// two maps name. Indices are copied, true colour goes through the LUTs, and the remaining pairings
// are dithered from the working palette.
void point_sample(HIORRA image, const PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                  const PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback, void* data,
                  int64_t e) {
    const int32_t o = state->depth;
    const bool fixed = state->flags & kDsplFlagFixedPalette;
    const bool cube = state->flags & kDsplFlagCube;
    const bool identity = state->flags & kDsplFlagIdentityLUT;
    // Output that does not depend on the position can be copied from the row below.
    const bool indices = (e == 4 && o == 4 && !fixed) || (e == 8 && o == 8 && !fixed);
    // Dithered rows differ even when they come from the same source row, since the threshold
    // changes with the row, so only undithered pairings qualify.
    const bool copyable = indices || (e == 24 && o >= 16);
    const int64_t hd = scale->destination_height;
    const PXDsplTileRows t = dspl_tile_rows(image, group->image_rect, *tile, hd);
    const int64_t stride = dspl_row_stride_get(buffer->width, buffer->bits_per_pixel);
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    const int64_t x0 = group->image_rect.x;
    PXDsplRowConverter* converter = nullptr;
    if (e == 24) ORb_dspl_row_converter_create(image, &converter, state->background);
    const uint8_t* wp = state->work ? state->work->palette : state->palette;
    int64_t previous = -1;
    for (int64_t r = 0; r < tile->height; ++r) {
        // This row number belongs to the whole destination, not the tile. It selects the map entry
        // and also the dither threshold, so the pattern runs on unbroken between tiles.
        const int64_t i = t.first + r;
        const int64_t sy = ym[i];
        uint8_t* out = buffer->pixels + r * stride;
        // In an enlargement several output rows share a source row: from 46 to 92 rows each is
        // used twice, and the second is a plain copy of the one just written.
        if (copyable && r > 0 && sy == previous) {
            std::memcpy(out, out - stride, static_cast<size_t>(stride));
        } else if (const uint8_t* src = ORb_dspl_row_get(image, t.image_low + sy, converter)) {
            for (int64_t j = 0; j < tile->width; ++j) {
                const int64_t sx = x0 + xm[tile->x + j];
                if (e == 24) {
                    const uint8_t* p = src + sx * 3;
                    const uint8_t bgr[3] = {identity ? p[0] : state->lut_blue[p[0]],
                                            identity ? p[1] : state->lut_green[p[1]],
                                            identity ? p[2] : state->lut_red[p[2]]};
                    dspl_pixel_put(out, j, o, cube, bgr, dspl_dither_value(i, tile->x + j));
                    continue;
                }
                // A 4-bit row is read as one index per byte, with the index in the low nibble;
                // packing two to a byte happens only on output.
                const uint8_t index = e == 4 ? src[sx] & 0x0F : src[sx];
                if (indices && o == 8) {
                    out[j] = index;
                } else if (indices) {
                    uint8_t& b = out[j >> 1];
                    b = (j & 1) ? static_cast<uint8_t>((b & 0xF0) | index)
                                : static_cast<uint8_t>((b & 0x0F) | (index << 4));
                } else {
                    // The working palette already contains the LUT result, so the LUTs are not
                    // applied again here.
                    dspl_pixel_put(out, j, o, cube, wp + index * 4, dspl_dither_value(i, tile->x + j));
                }
            }
        }
        previous = sy;
        if (!dspl_status_continue(callback, data, i, hd)) break;
    }
    ORb_dspl_row_converter_free(converter);
}

}  // namespace

// Averages in two steps: source rows are first added up with vertical weights into one sum per
// byte column, then each output pixel combines the sums of its horizontal span. Weights are fixed
// point, with 256 for a fully covered pixel.
int64_t std_scale_rows_area_average(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                                    PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback,
                                    void* data) {
    const int64_t sw = scale->source_width, sh = scale->source_height;
    const int64_t dw = scale->destination_width, hd = scale->destination_height;
    if (dw <= 0 || hd <= 0 || sw <= 0 || sh <= 0) return 0;
    const int64_t c = buffer->bits_per_pixel / 8;
    const double rx = double(sw) / double(dw), ry = double(sh) / double(hd);
    // The area of source covered by one output pixel, times 256. From 70 x 46 to 35 x 23 both
    // ratios are 2 and q is 1024. A uniform value v gives column sums of 512v, edges of 262144v,
    // and 262144v / 256 / 1024 = v.
    const auto q = static_cast<int64_t>(rx * ry * 256);
    if (q <= 0) return 0;
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    const PXDsplTileRows t = dspl_tile_rows(image, group->image_rect, *tile, hd);
    const int64_t column0 = group->image_rect.x + xm[tile->x];  // image column of the tile's first span
    const int64_t columns_left = sw - xm[tile->x];
    const int64_t row0 = ym[t.first];  // source row of the tile's bottom row
    const int64_t rows_left = sh - row0;

    struct span {
        int64_t u, n, first_weight, last_weight;
    };
    // Finds the source pixels under output pixel k and the share of the two outer ones. At ratio
    // 2.5, k = 0 covers pixels 0 to 2 with weights 256, 256, 128, and k = 1 covers 2 to 4 with
    // 128, 256, 256. Pixel 2 is split between them, and each set adds up to 640.
    auto span_of = [](int64_t k, double ratio, int64_t limit) {
        span s{};
        const double left = double(k) * ratio;
        s.u = static_cast<int64_t>(left);
        const double fl = left - std::floor(left);
        s.first_weight = fl == 0 ? 256 : static_cast<int64_t>(256 * (1 - fl));
        const double right = double(k + 1) * ratio;
        const double fr = right - std::floor(right);
        // The small tolerance keeps a right edge that rounding left just above a whole number from
        // drawing in one more source pixel with almost no weight.
        const int64_t end = static_cast<int64_t>(right) + (fr > 0.00001 ? 1 : 0);
        // The span is cut at the source edge, so n can be zero or negative for a span that starts
        // beyond it; the output loop skips those.
        s.n = std::min(limit, end) - s.u;
        s.last_weight = fr > 0.00001 ? static_cast<int64_t>(256 * fr) : 256;
        return s;
    };
    // Sums of one tile row, one per byte of every source column the tile reaches; 64-bit, so a
    // reduction of thousands of rows into one cannot overflow.
    const span last = span_of(tile->width - 1, rx, columns_left);
    const int64_t reach = std::max<int64_t>(0, last.u + last.n);
    const int64_t image_width = ORb_width_get(image);
    std::vector<int64_t> sums;
    std::vector<uint8_t> row;
    std::vector<span> spans;
    if (static_cast<uint64_t>(reach * c) * 8 > kDsplMaxMapBytes)
        return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    // Allocation failure is turned into -1000 here, so the exception does not leave the function.
    // The row converter is created only afterwards, so this return has nothing to free.
    try {
        sums.resize(static_cast<size_t>(reach * c));
        row.resize(static_cast<size_t>(std::max(ORb_dspl_row_size_get(image), image_width * 3) + 16));
        spans.resize(static_cast<size_t>(tile->width));
    } catch (const std::bad_alloc&) {
        return KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    }
    // Horizontal spans are the same for every row and are worked out once; vertical ones are
    // computed per output row.
    for (int64_t j = 0; j < tile->width; ++j) spans[j] = span_of(j, rx, columns_left);
    PXDsplRowConverter* converter = nullptr;
    ORb_dspl_row_converter_create(image, &converter, state->background);
    const int64_t stride = dspl_row_stride_get(buffer->width, buffer->bits_per_pixel);
    const int64_t low = t.image_low;
    for (int64_t r = 0; r < tile->height; ++r) {
        const span v = span_of(r, ry, rows_left);
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t l = 0; l < v.n; ++l) {
            // The last row is tested first, so a span of a single row takes the last weight.
            const int64_t weight = l == v.n - 1 ? v.last_weight : l == 0 ? v.first_weight : 256;
            dspl_row_expand(image, low + row0 + v.u + l, row.data(), static_cast<int64_t>(row.size()), c * 8, state,
                            converter);
            const uint8_t* p = row.data() + column0 * c;
            for (int64_t k = 0; k < reach * c; ++k) sums[k] += weight * p[k];
        }
        uint8_t* out = buffer->pixels + r * stride;
        for (int64_t j = 0; j < tile->width; ++j) {
            const span& s = spans[j];
            if (s.n <= 0) continue;  // past the image rectangle's edge: nothing to average
            for (int64_t b = 0; b < c; ++b) {
                int64_t middle = 0;
                // Inner columns count in full and are added without the factor 256; the edge
                // columns carry it, which is why only they are divided by 256 below.
                for (int64_t k = 1; k < s.n - 1; ++k) middle += sums[(s.u + k) * c + b];
                const int64_t first = sums[s.u * c + b];
                const int64_t edges = s.n == 1 ? 2 * s.last_weight * first
                                               : s.first_weight * first + s.last_weight * sums[(s.u + s.n - 1) * c + b];
                const int64_t value = (edges / 256 + middle) / q;
                out[j * c + b] = static_cast<uint8_t>(value > 255 ? 255 : value);
            }
        }
        if (!dspl_status_continue(callback, data, t.first + r, hd)) break;
    }
    ORb_dspl_row_converter_free(converter);
    return 0;
}

// Chooses between interpolation, area averaging and point sampling. It returns 0 on every path:
// invalid arguments record -4880 and draw nothing, so a caller learns of them from the error list
// and not from the result.
int64_t std_scale_rows(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                       PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback, void* data) {
    if (!group || !state || !dspl_tile_fits(tile, scale, buffer) ||
        !dspl_image_rect_fits(image, group->image_rect, scale)) {
        KR_ERR(-4880, 0, 0);
        return 0;
    }
    // An empty tile must stop here, because the averaging code computes a span for column width -
    // 1.
    if (tile->width == 0 || tile->height == 0) return 0;
    const int64_t e = ORb_dspl_bits_get(image);
    const int32_t o = state->depth;
    if (o != buffer->bits_per_pixel) return 0;
    // The smoothing roads take rows expanded to the buffer's own pixel size; any other pairing
    // (an indexed image the device forced to a fixed palette) is point sampled.
    const bool expandable = expanded_depth(image, e) == o;
    if ((state->flags & kDsplFlagInterpolateField) && o >= e && expandable) {
        dspl_rows_interpolate(image, buffer, tile, dspl_y_map(scale), scale, group, state, callback, data, nullptr);
        return 0;
    }
    // A 4-bit grey page prepared for averaging has depth 8 and an expanded depth of 8, so it is
    // averaged. A 24-bit page forced to 8 bits fails o >= e and falls through to point sampling.
    if ((state->flags & kDsplFlagModeField) == kDsplFlagAreaAverage && o >= e && expandable) {
        std_scale_rows_area_average(image, group, tile, state, scale, buffer, callback, data);
        return 0;
    }
    const bool known =
        ((e == 4 || e == 8) && (o == 1 || o == 4 || o == 8)) || (e == 24 && (o == 1 || o == 4 || o == 8 || o == 24));
    if (known) point_sample(image, group, tile, state, scale, buffer, callback, data, e);
    return 0;
}

// ---- release ------------------------------------------------------------------------------------

int64_t std_scale_state_release(PXDsplStageState* state) {
    // A zero tag means the state was never prepared and owns nothing. The pointers are cleared
    // after the frees, so releasing the same state again does no harm.
    if (!state || state->memory_tag == 0) return 0;
    int64_t sum = free_counted(state->memory_tag, state->work);
    sum += free_counted(state->memory_tag, state->grey_lut);
    state->work = nullptr;
    state->grey_lut = nullptr;
    state->grey_lut_size = 0;
    return sum;
}
