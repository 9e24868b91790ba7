// The CMYK stage (code 501): 8-bit CMYK images into true colour or, for devices and dithering
// options of 8 bits or less, the fixed palettes with ordered dither. The draws themselves go
// through the page display exporter in the depth and palette prepared here; the stage's own row
// routine (for callers of the format manager's row lookup) uses the additive formula
// R = 255 - min(255, C + K), or the profiles' transform for true colour when both are valid.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <pxcore/pxcolour.h>

#include "colour/colorspace_engine.h"
#include "colour/colour_converters.h"
#include "colour/icc_converter.h"
#include "colour/icc_manager.h"
#include "dspl_fast_convert.h"
#include "dspl_format.h"
#include "dspl_output.h"
#include "dspl_palettes.h"
#include "dspl_scaling.h"
#include "dspl_source.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kDepleted = "Global memory has been depleted";

// The stage's work record: the standard one, then the image and the two profile handles (borrowed
// from the image and the global store).
struct cmyk_work {
    // This must stay the first member: the state keeps a pointer to it, and work_of casts that
    // pointer back to the whole record.
    PXDsplStageWork base;
    HIORRA image;
    CPH* cmyk;
    CPH* rgb;
};

const cmyk_work* work_of(const PXDsplStageState* s) { return reinterpret_cast<const cmyk_work*>(s->work); }

// Blue, green, red of the additive formula.
inline void additive(const uint8_t* p, uint8_t* bgr) {
    // The sum is formed in int, so it cannot wrap before it is capped: ink 100 with black 50 gives
    // 105, while 100 with black 200 is capped at 255 and gives 0.
    bgr[0] = static_cast<uint8_t>(255 - std::min(255, p[2] + p[3]));
    bgr[1] = static_cast<uint8_t>(255 - std::min(255, p[1] + p[3]));
    bgr[2] = static_cast<uint8_t>(255 - std::min(255, p[0] + p[3]));
}

// Applies the display tables in place. The tables are read only when the identity flag is clear,
// which cmyk_scale_prepare leaves so only if they were read successfully.
inline void through_luts(const PXDsplStageState* s, uint8_t* bgr) {
    if (s->flags & kDsplFlagIdentityLUT) return;
    bgr[0] = s->lut_blue[bgr[0]];
    bgr[1] = s->lut_green[bgr[1]];
    bgr[2] = s->lut_red[bgr[2]];
}

struct engine_deleter {
    void operator()(PXColorSpaceConverter* e) const { iPX_colorspace_conversion_destroy(e); }
};
struct converter_deleter {
    void operator()(PXColorConverter* c) const { ORb_icc_color_converter_delete(c); }
};

// The profiles' transform of whole tile rows, from CMYK to 8-bit RGB; null (with the reason
// recorded) when it cannot be made.
struct icc_rows {
    // The declaration order matters: members are destroyed in reverse, so the engine goes before
    // the converter whose pointer it was given in its options.
    std::unique_ptr<PXColorConverter, converter_deleter> converter;
    std::unique_ptr<PXColorSpaceConverter, engine_deleter> engine;

    bool make(HIORRA image, const cmyk_work& w) {
        PXColorConverter* c = nullptr;
        if (ORb_icc_color_converter_create_from_handles(w.cmyk, w.rgb, 0, 0, &c) != 0 || !c) return false;
        // Ownership is taken at once, so the converter is also freed when making the engine fails
        // further down.
        converter.reset(c);
        PXConversionOptions options{};
        options.custom_converter = dynamic_cast<PXCustomColorConverter*>(c);
        const int64_t source[4] = {8, 8, 8, 8}, destination[3] = {8, 8, 8};
        PXColorSpaceConverter* e = nullptr;
        if (iPX_colorspace_conversion_create(ORb_colorspace_get(image), nullptr, source, 4, PX_COLORSPACE_RGB,
                                             destination, 3, &options, 0, &e) != 0 ||
            !e)
            return false;
        engine.reset(e);
        return true;
    }
};

}  // namespace

// Sets up the state that the other stage functions work from: the work record with its profile
// handles, the display tables, the interpolation flag and the output depth. The state is
// overwritten without being released, so it must not still own an earlier work record.
int64_t cmyk_scale_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                           const PXDsplRect* destination, PXDsplStageState* state) {
    if (!group || !destination || !state) return KR_ERR(-4880, 0, 0);
    const int64_t c = ORb_dspl_bits_get(image);
    const int32_t device = OS_device_bits_per_pixel_get(static_cast<win::HWND>(window), dc);
    std::memset(state, 0, sizeof *state);
    state->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* w = static_cast<cmyk_work*>(KR_MEMM_ALLOC(state->memory_tag, sizeof(cmyk_work)));
    if (!w) return KR_ERR_TEXT(-1000, 0, 0, kDepleted);
    std::memset(w, 0, sizeof *w);
    w->image = image;
    // Invalid handles (profiles off) select the formula later.
    int32_t failed = iPX_cpm_image_profile_get(image, &w->cmyk);
    // The image's own CMYK profile is preferred, and the global one replaces it only when the
    // image's handle is not valid. The RGB side always comes from the global store. A failing call
    // skips the remaining ones.
    if (failed == 0 && !ORr_cph_is_valid(w->cmyk)) failed = ORr_cpm_global_cph_get(0, kCpmCMYK, &w->cmyk);
    if (failed == 0) failed = ORr_cpm_global_cph_get(0, kCpmRGB, &w->rgb);
    if (failed != 0) {
        // The state's work pointer is still null from the memset at this point, so freeing the
        // record leaves no dangling pointer in the state.
        KR_memm_free(state->memory_tag, w, __FILE__, __LINE__);
        return KR_error_check();
    }
    state->work = &w->base;
    if (!dspl_stage_luts_read(image, group_id, state)) state->flags |= kDsplFlagIdentityLUT;
    const PXDsplRect& img = group->image_rect;
    // Interpolation needs growth in both directions: 100 by 100 shown at 200 by 100 does not get
    // it. Bits 12 to 15 of the antialias word must also be non-zero.
    if (img.width < destination->width && img.height < destination->height && ((group->antialias >> 12) & 0xF) != 0)
        state->flags |= kDsplFlagInterpolate;
    const uint32_t mode = group->dithering & 0xFF;
    // Modes 1, 2 and 3 force 8, 4 and 1 bits, mode 4 takes the image's own depth, and other values
    // follow the device. Anything above 8 then becomes 24, so a 32-bit CMYK image in mode 4 and a
    // 16-bit device both end up as true colour.
    int32_t d = mode == 1 ? 8 : mode == 2 ? 4 : mode == 3 ? 1 : mode == 4 ? static_cast<int32_t>(c) : device;
    if (d > 8) d = 24;
    state->flags |= static_cast<uint32_t>(d) | kDsplFlagFixedPalette;
    state->depth = d;
    if (d != 24) dspl_fixed_output_set(state, d, (group->dithering & 0x200) != 0);
    return 0;
}

int64_t cmyk_scale_state_release(PXDsplStageState* state) { return std_scale_state_release(state); }

// Point maps are all this stage needs: the row and mask routines look up one source column and one
// source row for each destination pixel.
int64_t cmyk_scale_arrays_create(HIORRA, int32_t, PXDsplGroup*, PXDsplStageState*, PXDsplScaleRecord* scale) {
    return dspl_point_maps_create(scale);
}

int64_t cmyk_scale_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                 PXDsplBuffer** out) {
    return dspl_buffer_create_or_depleted(image, width, rows, budget, state, out);
}

// Fills the buffer with the tile's pixels, one destination row at a time. An empty image and
// arguments that do not fit return through the error macros. Other early exits return 0, in some
// cases after recording an error, so 0 alone does not tell the caller that rows were written.
int64_t cmyk_scale_rows(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                        PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback, void* data) {
    if (ORb_DIB_is_empty(image)) return KR_ERR_TEXT(-1000, 0, 0, kDepleted);
    // The code below steps through source pixels four bytes at a time, which holds only for 32-bit
    // images.
    if (ORb_dspl_bits_get(image) != 32 || !state || !state->work) return 0;
    if (!group || !dspl_tile_fits(tile, scale, buffer) || !dspl_image_rect_fits(image, group->image_rect, scale))
        return KR_ERR(-4880, 0, 0);
    if (tile->width == 0 || tile->height == 0) return 0;
    const int32_t o = buffer->bits_per_pixel;
    const bool cube = state->flags & kDsplFlagCube;
    const int64_t hd = scale->destination_height;
    const PXDsplTileRows t = dspl_tile_rows(image, group->image_rect, *tile, hd);
    const int64_t stride = dspl_row_stride_get(buffer->width, o);
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    const int64_t x0 = group->image_rect.x, tw = tile->width;

    std::vector<uint8_t> smoothed, gathered, converted;
    try {
        // Smoothing is done for the whole tile beforehand and stays in four-byte CMYK, so its rows
        // pass through the same colour conversion as direct ones. A negative size or one above the
        // limit is turned away before the allocation.
        if (state->flags & kDsplFlagInterpolateField) {
            const int64_t bytes = dspl_pixel_bytes_get(buffer->width, buffer->rows, 32);
            if (bytes < 0 || static_cast<uint64_t>(bytes) > kDsplMaxMapBytes) return 0;
            smoothed.assign(static_cast<size_t>(bytes), 0);
            if (dspl_rows_interpolate(image, buffer, tile, ym, scale, group, state, callback, data, smoothed.data()) !=
                0)
                return 0;
        }
    } catch (const std::bad_alloc&) {
        KR_ERR_TEXT(-1000, 0, 0, kDepleted);
        return 0;
    }
    icc_rows icc;
    const cmyk_work* w = work_of(state);
    // The global store keeps blank handles while the profiles are off: the formula then.
    const bool profiled =
        o >= 16 && ORr_cpm_global_profiles_loaded() && ORr_cph_is_valid(w->cmyk) && ORr_cph_is_valid(w->rgb);
    if (profiled) {
        try {
            // One row's worth of each is enough, as both are refilled for every row that is
            // converted.
            gathered.resize(static_cast<size_t>(4 * tw));
            converted.resize(static_cast<size_t>(3 * tw));
        } catch (const std::bad_alloc&) {
            KR_ERR_TEXT(-1000, 0, 0, kDepleted);
            return 0;
        }
        if (!icc.make(image, *w)) return 0;
    }
    // Map entries are unsigned, so -1 matches none of them.
    int64_t previous = -1;
    for (int64_t r = 0; r < tile->height; ++r) {
        // This is the row within the full destination height, not within the tile. The row map,
        // the dither pattern and the progress report all use it, so neighbouring tiles fit
        // together.
        const int64_t i = t.first + r;
        const int64_t sy = ym[i];
        uint8_t* out = buffer->pixels + r * stride;
        // When enlarging, one source row serves several output rows: for map entries 0, 0, 1 the
        // second row is copied from the first and the third is made anew. Dithered output cannot
        // be copied because its threshold changes with the row, nor can smoothed output, which has
        // its own data for each row. The r > 0 test keeps out - stride inside the buffer.
        const bool copy = o >= 16 && smoothed.empty() && r > 0 && sy == previous;
        const uint8_t* src = nullptr;
        if (copy)
            std::memcpy(out, out - stride, static_cast<size_t>(stride));
        else if (!smoothed.empty())
            src = smoothed.data() + r * dspl_row_stride_get(buffer->width, 32);
        else
            src = ORb_dspl_row_get(image, t.image_low + sy, nullptr);
        // A copied row arrives here with a null source and is already complete. A row that could
        // not be fetched is null too: its output is left as it was and the loop goes on.
        if (src) {
            // Smoothed rows start at the tile's left edge and are already scaled, so j indexes
            // them directly. Otherwise the map gives a column relative to the image rectangle:
            // with x0 = 10 and a map entry of 2, pixel 12 is read, at byte 48.
            auto pixel = [&](int64_t j) { return smoothed.empty() ? src + 4 * (x0 + xm[tile->x + j]) : src + 4 * j; };
            if (profiled) {
                // The map may skip or repeat source columns, while the transform takes adjacent
                // pixels, so the row is collected first.
                for (int64_t j = 0; j < tw; ++j) std::memcpy(gathered.data() + 4 * j, pixel(j), 4);
                iPX_colorspace_conversion_apply_to_raster(icc.engine.get(), gathered.data(), converted.data(), tw);
                // The transform delivers red first, but the display tables and the pixel writer
                // take blue first.
                ORb_raster_swap_RB(converted.data(), tw);
            }
            for (int64_t j = 0; j < tw; ++j) {
                uint8_t bgr[3];
                if (profiled)
                    std::memcpy(bgr, converted.data() + 3 * j, 3);
                else
                    additive(pixel(j), bgr);
                through_luts(state, bgr);
                if (o == 1) {
                    // The leftmost pixel is the highest bit: j = 10 falls in byte 1 with mask
                    // 0x20. The bit is explicitly set or cleared, so earlier buffer contents do
                    // not show through.
                    const auto bit = static_cast<uint8_t>(0x80 >> (j & 7));
                    const bool on = (bgr[0] + bgr[1] + bgr[2]) / 3 >= dspl_dither_value(i, tile->x + j);
                    out[j >> 3] =
                        on ? static_cast<uint8_t>(out[j >> 3] | bit) : static_cast<uint8_t>(out[j >> 3] & ~bit);
                } else {
                    dspl_pixel_put(out, j, o, cube, bgr, dspl_dither_value(i, tile->x + j));
                }
            }
        }
        previous = sy;
        // The callback is asked after each row and can end the draw early. Rows already made stay
        // in the buffer, the later ones are not touched, and the result is still 0.
        if (!dspl_status_continue(callback, data, i, hd)) break;
    }
    return 0;
}

// The mask follows the colours the draw paints: the page display converts CMYK multiplicatively
// (without display LUTs or profiles here), so the key colour hides exactly the pixels shown in it.
int64_t cmyk_scale_mask(HIORRA image, PXDsplBuffer*, PXDsplStageState* state, void* group_record,
                        const PXDsplRect* tile, const uint8_t* key, PXDsplScaleRecord* scale, PXDsplBuffer* mask) {
    auto* group = static_cast<PXDsplGroup*>(group_record);
    if (ORb_dspl_bits_get(image) != 32 || !group || !state || !key || !mask || !mask->pixels) return 0;
    if (!dspl_tile_fits(tile, scale, mask) || !dspl_image_rect_fits(image, group->image_rect, scale)) return 0;
    std::unique_ptr<PXFastAbstract> painted(ORb_fast_converter_plain_create(PX_COLORSPACE_CMYK));
    if (!painted) return 0;
    const int64_t depths[4] = {8, 8, 8, 8};
    // The depths have to be set before the first Convert call in the row callback below: four
    // channels of 8 bits, matching the 32-bit check above.
    painted->DepthsSet(depths, 4);
    dspl_mask_rows(image, tile, dspl_x_map(scale), dspl_y_map(scale), scale->destination_height, &group->image_rect,
                   mask, nullptr, [&](const uint8_t* src, int64_t x) {
                       uint8_t bgr[3];
                       painted->Convert(src + 4 * x, 0, bgr, 0, 1);
                       // All three bytes must be equal, in blue, green, red order and with no
                       // tolerance: for a key of {255, 255, 255}, a pixel that converts to {255,
                       // 255, 254} does not match.
                       return std::memcmp(bgr, key, 3) == 0;
                   });
    return 0;
}
