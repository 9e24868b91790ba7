// The LUT stage (code 503): grey images of 9 to 32 bits brought to 8-bit display values through
// the 65,536-entry grey LUT or a shift, point sampled (or, up to 16 bits, smoothed first by the
// row scaler on enlargement) into grey palettes of 1, 4 or 8 bits or the fixed palettes with
// ordered dither.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dspl_format.h"
#include "dspl_group.h"
#include "dspl_geometry.h"
#include "dspl_output.h"
#include "dspl_palettes.h"
#include "dspl_scaling.h"
#include "dspl_shift.h"
#include "dspl_source.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kDepleted = "Global memory has been depleted";
// One byte for each 16-bit index. value_rule takes the group's table only when its size is exactly
// this, so an index of up to 65535 stays inside it.
constexpr uint64_t kDeepLUTBytes = 65536;

// How a sample becomes a display value: through the grey LUT shifted right by s, or shifted right
// by (depth - 8 + s); the count modulo 32. A signed image's samples are offset by 2^(depth - 1)
// first, so its range runs from the table's start as the 16-bit histogram counts it. Samples of
// 17 to 32 bits (in 32-bit words) index the table by their top 16 bits.
struct display_value {
    const uint8_t* lut = nullptr;
    int64_t depth = 16;
    int32_t s = 0;
    bool is_signed = false;

    // Only the low byte of the shifted value is kept, so a result above 255 wraps instead of
    // clamping. With no table, a 12-bit sample 0x0ABC (2748) and s = 2 shifts by 6 and gives 42; a
    // 16-bit 0xABCD with s = 0 shifts by 8 and gives 0xAB.
    uint8_t operator()(uint32_t v) const {
        if (depth > 16) {
            // A 32-bit depth is handled apart because shifting a 32-bit word by 32 is undefined in
            // C++.
            const uint32_t mask = depth >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << depth) - 1;
            uint32_t value = v & mask;
            // The addition wraps within the mask, which turns two's complement into an ascending
            // range: at 32 bits, -1 (0xFFFFFFFF) becomes 0x7FFFFFFF and the most negative value
            // becomes 0.
            if (is_signed) value = (value + (uint32_t{1} << (depth - 1))) & mask;
            if (lut) return static_cast<uint8_t>(dspl_shift_right(lut[value >> (depth - 16)], s) & 0xFF);
            return static_cast<uint8_t>(dspl_shift_right(value, depth - 8 + s) & 0xFF);
        }
        uint32_t index = v & 0xFFFF;
        // The wrap is at 16 bits whatever the depth, so a sign-extended 12-bit -2048 (0xF800) plus
        // 2048 becomes 0.
        if (is_signed) index = (index + (uint32_t{1} << ((depth - 1) & 15))) & 0xFFFF;
        if (lut) return static_cast<uint8_t>(dspl_shift_right(lut[index], s) & 0xFF);
        return static_cast<uint8_t>(dspl_shift_right(index, depth - 8 + s) & 0xFF);
    }
};

// The depth the stage reads: the display depth of a page read as stored (9 to 16 bits), or the
// page's own depth of 17 to 32 bits, whose rows the display would otherwise convert to colour.
int64_t stage_depth(HIORRA image) {
    // A depth outside 9 to 32 can still come back from here; med_scale_rows and med_scale_mask
    // test for it and draw nothing.
    const int64_t d = ORb_dspl_bits_get(image);
    if (d >= 9 && d <= 16) return d;
    const int64_t own = ORb_bit_depth_get(image);
    return own > 16 && own <= 32 ? own : d;
}

// Drawing passes group_lut as true and masking passes false, so the two can give different display
// values for one sample. If the group's table is not taken, the table from display option 8 is
// used, and if that is null the value comes from the shift.
display_value value_rule(HIORRA image, const PXDsplStageState* state, bool group_lut) {
    display_value d;
    d.depth = stage_depth(image);
    iPX_display_option_get(image, 1, &d.s);
    int32_t is_signed = 0;
    iPX_image_is_signed_get(image, &is_signed);
    d.is_signed = is_signed != 0;
    if (group_lut && state->grey_lut && state->grey_lut_size == kDeepLUTBytes) {
        d.lut = state->grey_lut;
    } else {
        void* table = nullptr;
        iPX_display_option_get(image, 8, &table);
        d.lut = static_cast<const uint8_t*>(table);
    }
    return d;
}

// Sample x of a row: 16-bit words up to 16 bits, 32-bit words above.
inline uint32_t sample_at(const uint8_t* row, int64_t x, bool wide) {
    // The low byte comes first whatever the host's byte order: bytes 0x34, 0x12 give 0x1234.
    if (!wide) return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    const uint8_t* p = row + 4 * x;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Spreads the grey levels evenly over 0 to 255 and passes them through the channel tables, storing
// blue, green, red and a zero byte. Index 10 of the 4-bit palette is level 170. Because the tables
// are applied here, med_scale_rows writes plain indices for 4- and 8-bit grey output.
void grey_palette_set(PXDsplStageState* s, int32_t depth) {
    const int n = depth == 1 ? 2 : depth == 4 ? 16 : 256;
    for (int k = 0; k < n; ++k) {
        const int level = depth == 1 ? k * 255 : depth == 4 ? k * 17 : k;
        uint8_t* e = s->palette + k * 4;
        e[0] = s->lut_blue[level];
        e[1] = s->lut_green[level];
        e[2] = s->lut_red[level];
        e[3] = 0;
    }
    s->palette_count = n;
}

// A null block counts as success, and a failed free becomes an error code that the caller can add
// to others.
int64_t free_counted(uint32_t tag, void* block) {
    if (!block) return 0;
    return KR_memm_free(tag, block, __FILE__, __LINE__) ? KR_ERR(-3030, 0, 0) : 0;
}

}  // namespace

int64_t med_scale_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                          const PXDsplRect* destination, PXDsplStageState* state) {
    if (!group || !destination || !state) return KR_ERR(-4880, 0, 0);
    const int64_t c = ORb_dspl_bits_get(image);
    const int32_t device = OS_device_bits_per_pixel_get(static_cast<win::HWND>(window), dc);
    // Whatever the state held is wiped, including block pointers, so a state that still owns
    // blocks must go through med_scale_state_release before it is prepared again.
    std::memset(state, 0, sizeof *state);
    state->stage_id = 503;
    state->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    state->work = static_cast<PXDsplStageWork*>(KR_MEMM_ALLOC(state->memory_tag, sizeof(PXDsplStageWork)));
    if (!state->work) return KR_ERR_TEXT(-1000, 0, 0, kDepleted);
    std::memset(state->work, 0, sizeof(PXDsplStageWork));
    dspl_stage_luts_read(image, group_id, state);

    // A failure here does not stop the preparation: the depth and palette are still set, and the
    // code is returned at the end.
    const int64_t result = dspl_stage_grey_lut_read(image, group_id, state);
    const PXDsplRect& img = group->image_rect;
    // Smoothing needs growth in both directions and a non-zero value in bits 12 to 15 of the
    // antialias setting, as in 0x1000. An image enlarged in one direction only is point sampled.
    if (img.width < destination->width && img.height < destination->height && ((group->antialias >> 12) & 0xF) != 0)
        state->flags |= kDsplFlagInterpolate;
    const uint32_t mode = group->dithering & 0xFF;
    // Modes 1 to 3 name the output depth and mode 4 takes the image's own; other modes follow the
    // device. The cap below brings a 16-bit image in mode 4 down to 8.
    int32_t d = mode == 1 ? 8 : mode == 2 ? 4 : mode == 3 ? 1 : mode == 4 ? static_cast<int32_t>(c) : device;
    if (d >= 9) d = 8;
    state->flags |= static_cast<uint32_t>(d) | kDsplFlagFixedPalette;
    // The fixed palette stays only when bit 0x100 is set and the mode is not 4: a dithering value
    // of 0x101 gives fixed 8-bit output, 0x001 gives 256 greys.
    if (!(group->dithering & 0x100) || mode == 4) {
        state->flags &= ~kDsplFlagFixedPalette;
        if (d == 1 || d == 4 || d == 8) {
            state->depth = d;
            grey_palette_set(state, d);
            return result;
        }
    }
    state->depth = d;
    if (d == 1 || d == 4 || d == 8) dspl_fixed_output_set(state, d, (group->dithering & 0x200) != 0);
    return result;
}

// A zero tag means that there is nothing to free. Both blocks are tried even if the first free
// fails, and the pointers are cleared so that a second call frees nothing.
int64_t med_scale_state_release(PXDsplStageState* state) {
    if (!state || !state->memory_tag) return 0;
    int64_t result = free_counted(state->memory_tag, state->work);
    state->work = nullptr;
    result += free_counted(state->memory_tag, state->grey_lut);
    state->grey_lut = nullptr;
    return result;
}

int64_t med_scale_arrays_create(HIORRA, int32_t, PXDsplGroup*, PXDsplStageState*, PXDsplScaleRecord* scale) {
    return dspl_point_maps_create(scale);
}

int64_t med_scale_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                PXDsplBuffer** out) {
    return dspl_buffer_create_or_depleted(image, width, rows, budget, state, out);
}

// Needs the state from med_scale_prepare and the maps from med_scale_arrays_create. A depth
// outside 9 to 32 or an empty tile returns 0 with the buffer untouched, while a tile or image
// rectangle that does not fit is an error.
int64_t med_scale_rows(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                       PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback, void* data) {
    const int64_t depth = stage_depth(image);
    if (depth < 9 || depth > 32) return 0;
    const bool wide = depth > 16;
    if (!group || !state || !dspl_tile_fits(tile, scale, buffer) ||
        !dspl_image_rect_fits(image, group->image_rect, scale))
        return KR_ERR(-4880, 0, 0);
    if (tile->width == 0 || tile->height == 0) return 0;
    const display_value value = value_rule(image, state, true);
    const int32_t o = buffer->bits_per_pixel;
    const bool fixed = state->flags & kDsplFlagFixedPalette;
    const bool cube = state->flags & kDsplFlagCube;
    const int64_t hd = scale->destination_height;
    const PXDsplTileRows t = dspl_tile_rows(image, group->image_rect, *tile, hd);
    const int64_t stride = dspl_row_stride_get(buffer->width, o);
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    const int64_t x0 = group->image_rect.x;

    // Smooth enlargement: the row scaler interpolates the raw samples of the tile first.
    std::vector<uint8_t> smoothed;
    int64_t smoothed_stride = 0;
    // The row scaler interpolates words of up to 16 bits: deeper samples are point sampled.
    if ((state->flags & kDsplFlagInterpolateField) && !wide) {
        // The smoothed rows keep the source depth, not the output depth, so they have their own
        // stride and still go through the display value afterwards.
        smoothed_stride = dspl_row_stride_get(buffer->width, depth);
        const int64_t bytes = dspl_pixel_bytes_get(buffer->width, buffer->rows, depth);
        if (bytes < 0 || static_cast<uint64_t>(bytes) > kDsplMaxMapBytes) return 0;
        try {
            smoothed.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            KR_ERR_TEXT(-1000, 0, 0, kDepleted);
            return 0;
        }
        if (dspl_rows_interpolate(image, buffer, tile, ym, scale, group, state, callback, data, smoothed.data()) != 0)
            return 0;
    }
    const bool grey_copy = !fixed && o != 1;  // output that does not depend on the position
    int64_t previous = -1;
    for (int64_t r = 0; r < tile->height; ++r) {
        // The row is counted in the whole destination, not in the tile, so the maps and the dither
        // pattern carry on across tile borders.
        const int64_t i = t.first + r;
        const int64_t sy = ym[i];
        uint8_t* out = buffer->pixels + r * stride;
        const uint8_t* src = nullptr;
        int64_t column0 = 0;
        const uint32_t* columns = nullptr;
        // A row has one of three origins: the smoothed samples, a copy of the output row just
        // written, or the page. The copy leaves src null, which skips the pixel loop. When 46 rows
        // are enlarged to 92, every second row can be such a copy.
        if (!smoothed.empty()) {
            src = smoothed.data() + r * smoothed_stride;
        } else if (grey_copy && r > 0 && sy == previous) {
            std::memcpy(out, out - stride, static_cast<size_t>(stride));
        } else {
            src = ORb_dspl_row_get(image, t.image_low + sy, nullptr);
            column0 = x0;
            columns = xm + tile->x;
        }
        previous = sy;
        for (int64_t j = 0; src && j < tile->width; ++j) {
            // Smoothed rows are already at output width and start at the tile's first column, so j
            // indexes them directly; page rows need the map and the image rectangle's offset.
            const int64_t sx = columns ? column0 + columns[j] : j;
            const uint8_t u = value(sample_at(src, sx, wide));
            const uint16_t dv = dspl_dither_value(i, tile->x + j);
            if (o == 1) {
                const int mean = (state->lut_blue[u] + state->lut_green[u] + state->lut_red[u]) / 3;
                // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1. The
                // other bits of the byte are kept.
                const auto bit = static_cast<uint8_t>(0x80 >> (j & 7));
                out[j >> 3] =
                    mean >= dv ? static_cast<uint8_t>(out[j >> 3] | bit) : static_cast<uint8_t>(out[j >> 3] & ~bit);
            } else if (fixed) {
                const uint8_t bgr[3] = {state->lut_blue[u], state->lut_green[u], state->lut_red[u]};
                dspl_pixel_put(out, j, o, cube, bgr, dv);
            } else if (o == 4) {
                uint8_t& b = out[j >> 1];
                // The division matches the palette's steps of 17: a display value of 200 gives
                // index 11, shown as level 187. Even columns fill the high half of the byte.
                const auto index = static_cast<uint8_t>(u / 17);
                b = (j & 1) ? static_cast<uint8_t>((b & 0xF0) | index)
                            : static_cast<uint8_t>((b & 0x0F) | (index << 4));
            } else {
                out[j] = u;
            }
        }
        // When the callback asks to stop, the rows already written stay in the buffer and the
        // result is still 0.
        if (!dspl_status_continue(callback, data, i, hd)) break;
    }
    return 0;
}

// Unlike med_scale_rows, this returns 0 without recording an error when an argument is missing or
// does not fit, and leaves the mask as it was.
int64_t med_scale_mask(HIORRA image, PXDsplBuffer*, PXDsplStageState* state, void* group_record, const PXDsplRect* tile,
                       const uint8_t* key, PXDsplScaleRecord* scale, PXDsplBuffer* mask) {
    const int64_t depth = stage_depth(image);
    auto* group = static_cast<PXDsplGroup*>(group_record);
    if (depth < 9 || depth > 32 || !group || !state || !key || !mask || !mask->pixels) return 0;
    if (!dspl_tile_fits(tile, scale, mask) || !dspl_image_rect_fits(image, group->image_rect, scale)) return 0;
    // The page's own table (display option 8), never the group's grey LUT.
    const display_value value = value_rule(image, state, false);
    dspl_mask_rows(image, tile, dspl_x_map(scale), dspl_y_map(scale), scale->destination_height, &group->image_rect,
                   mask, nullptr, [&](const uint8_t* src, int64_t x) {
                       // The key is compared with the display value before the channel tables are
                       // applied. With no table and s = 0, a key of 171, 171, 171 covers the
                       // unsigned 16-bit samples 0xAB00 to 0xABFF.
                       const uint8_t u = value(sample_at(src, x, depth > 16));
                       return u == key[0] && u == key[1] && u == key[2];
                   });
    return 0;
}
