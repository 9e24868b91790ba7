/*
 * Draws an image through its display group: layout first, then the raster in tiles, then any
 * vector page, with a hook before and after. The entries at the end share draw_entry, which fills
 * a local group and calls ORb_dspl_image_draw_driver. The driver resolves the placement P, the
 * area A and its visible part V (Vu in the unoriented frame), picks an offscreen surface or the
 * device itself, and hands both to the steps. A running status is summed along the way; once it is
 * non-zero no further tile is rendered, but the cleanup still runs.
 */
#include "dspl_draw.h"

#include <algorithm>
#include <cstring>

#include "dspl_exporter.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_output.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "model/vector_page.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"
#include "runtime/sync_obj.h"
#include "runtime/vectman.h"

using namespace win;

namespace {

bool is_empty(const PXDsplRect& r) { return r.width <= 0 || r.height <= 0; }

// No overlap gives an all-zero rectangle whose origin means nothing, so test the result with
// is_empty before using its position.
PXDsplRect intersect(PXDsplRect a, const PXDsplRect& b) {
    if (!ORb_rect_intersect(&a, &b)) return PXDsplRect{0, 0, 0, 0};
    return a;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, not a negative coordinate.
LONG c32(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Clears the caller's pointer as well, so freeing twice or freeing a buffer that was never made
// does nothing.
void buffer_free(PXDsplBuffer*& b) {
    if (b) ORb_dspl_buffer_delete(b);
    b = nullptr;
}

// The overlay of one draw: where it is placed, its scale record and mask.
struct overlay_state {
    // Set only once the mask exists; tile_paint_masked tests it before touching the mask.
    bool on = false;
    PXDsplOverlayPlace place{};
    PXDsplScaleRecord scale{};
    // Kept apart from on, because the scale record has to be released even when the mask could not
    // be made.
    bool prepared = false;
    PXDsplBuffer* mask = nullptr;
};

// Arranges the overlay of the group; false when its mask cannot be made (the tiles end).
bool overlay_setup(PXDsplGroup* g, const PXDsplRect& P, const PXDsplRect& V, const PXDsplRect& Vu,
                   const PXDsplBuffer* buffer, overlay_state* o, int64_t* s) {
    // Having no overlay to place counts as success: on stays false and the tiles are painted with
    // their own mask alone.
    if (!dspl_overlay_place(g, P, V, Vu, &o->place)) return true;
    o->scale = PXDsplScaleRecord{};
    o->scale.destination_width = static_cast<uint32_t>(o->place.width);
    o->scale.destination_height = static_cast<uint32_t>(o->place.height);
    o->scale.source_width = static_cast<uint32_t>(g->overlay_rect.width);
    o->scale.source_height = static_cast<uint32_t>(g->overlay_rect.height);
    *s += ORb_dspl_scale_record_prepare(g->overlay_image, 0, nullptr, nullptr, &o->scale);
    o->prepared = true;
    // The mask is reused for each tile, so it is sized for the largest part one can need: the
    // whole buffer in the unoriented frame, or the whole visible area in the oriented one.
    o->mask = o->place.unoriented ? dspl_mask_buffer_create(buffer->width, buffer->rows)
                                  : dspl_mask_buffer_create(V.width, V.height);
    o->on = o->mask != nullptr;
    return o->on;
}

// The masks of one tile (T in the oriented frame, Tu its unoriented form relative to P) and the
// masked paint.
int64_t tile_paint_masked(HIORRA image, PXDsplGroup* g, HWND window, HDC dc, HDC off, const PXDsplRect& T,
                          const PXDsplRect& Tu, PXDsplStageState* state, PXDsplScaleRecord* scale, PXDsplBuffer* buffer,
                          PXDsplBuffer* mask, overlay_state* o) {
    int64_t s = 0;
    // The mask was allocated at the full buffer size. Its extents are set to this tile's before
    // rendering, since tiles at the right and bottom edges can be smaller.
    mask->width = static_cast<int32_t>(Tu.width);
    mask->rows = static_cast<int32_t>(Tu.height);
    if (g->transparency & 0x01)
        s += ORb_dspl_stage_mask_render(image, buffer, state, g, &Tu, g->transparent_color, scale, mask);
    else
        std::memset(mask->pixels, 0, static_cast<size_t>(dspl_row_stride_get(Tu.width, 1) * Tu.height));
    PXDsplBuffer* overlay = nullptr;
    PXDsplRect overlay_rect{0, 0, 0, 0};
    if (o->on) {
        PXDsplRect O = T;
        // The overlay's place is in device coordinates with P added, so the tile is turned back
        // here but, unlike Tu, not made relative to P.
        if (o->place.unoriented) ORb_dspl_rect_orient_inverse(g->orientation, &g->device_rect, &O);
        const PXDsplRect before = O;
        O = intersect(O, o->place.area);
        if (!is_empty(O)) {
            // dx and dy say where the overlay starts inside the tile, and tile says which part of
            // the overlay is needed. For an overlay at x 120, a tile spanning 100 to 150 gets dx
            // 20 and overlay column 0; the next one, from 150, gets dx 0 and overlay column 30.
            const int64_t dx = O.x - before.x, dy = O.y - before.y;
            const PXDsplRect tile{O.x - o->place.x, O.y - o->place.y, O.width, O.height};
            o->mask->width = static_cast<int32_t>(O.width);
            o->mask->rows = static_cast<int32_t>(O.height);
            // The previous tile's bits are still in the shared mask and must go before the render.
            std::memset(o->mask->pixels, 0, static_cast<size_t>(dspl_row_stride_get(O.width, 1) * O.height));
            s += ORb_dspl_stage_mask_render(g->overlay_image, nullptr, nullptr, &g->overlay_rect, &tile,
                                            g->overlay_key_color, &o->scale, o->mask);
            // An unoriented overlay lies in the same frame as the tile's mask and is merged into
            // it, leaving overlay null. An oriented one goes to the paint as a separate mask,
            // placed by overlay_rect.
            if (o->place.unoriented)
                ORb_dspl_mask_merge_1bit(mask->pixels, mask->width, mask->rows, o->mask->pixels, O.width, O.height, dx,
                                         dy);
            else
                overlay = o->mask;
            overlay_rect = PXDsplRect{dx, dy, O.width, O.height};
        } else {
            o->mask->width = 0;
            o->mask->rows = 0;
        }
    }
    s += OS_dspl_buffer_paint_masked(g, window, dc, off, T.x, T.y, T.width, T.height, buffer, mask, overlay,
                                     &overlay_rect, 0, g->orientation, g->palette_mode, g->palette, g->background_mode,
                                     g->background_pattern, g->background_color, g->foreground_color, 0);
    return s;
}

// Step 11: the raster of the visible area, tile by tile.
int64_t raster_draw(HIORRA image, int32_t group, HWND window, HDC dc, HDC drawing, HDC off, PXDsplGroup* g,
                    const PXDsplRect& P, const PXDsplRect& A, const PXDsplRect& V, const PXDsplRect& Vu,
                    PXDsplStageState* state, PXDsplScaleRecord* scale, bool printer, int64_t s) {
    // An earlier error skips the preparation but not the background below, so the margins are
    // painted even when the raster is not.
    if (s == 0) s = ORb_dspl_scale_record_prepare(image, group, g, state, scale);
    if (g->background_mode & 0x02)
        ORb_dspl_background_paint(window, drawing, g, g->background_pattern, g->foreground_color, g->background_color,
                                  &A, &V);
    const bool raster = !ORb_DIB_is_empty(image);
    if (!raster && !iPX_image_is_vector(image))
        OS_rect_background_fill(nullptr, dc, g, &A, g->background_pattern, g->foreground_color, g->background_color);
    if (is_empty(V) || s != 0 || !raster) return s;

    settings_status_fn callback = nullptr;
    void* callback_data = nullptr;
    // Only printers get the status callback; on other devices the renderers receive null for it.
    if (printer) ORr_status_callback_get(&callback, &callback_data);
    PXDsplBuffer* buffer = nullptr;
    PXDsplBuffer* mask = nullptr;
    overlay_state o;
    s += ORb_dspl_stage_buffer_create(image, Vu.width, Vu.height, OS_band_budget_get(dc), state, &buffer);
    if (s == 0 && buffer) {
        // Orientations 5 to 8 swap the axes, so a buffer 400 wide with 100 rows covers a tile 100
        // wide and 400 high. The tile size has to be read before the loop, which overwrites the
        // buffer's width and rows for each tile.
        const bool turned = g->orientation >= 5 && g->orientation <= 8;
        const int64_t tw = turned ? buffer->rows : buffer->width;
        const int64_t th = ORb_DIB_rows_per_flush_get(image) > 0 ? 50 : (turned ? buffer->width : buffer->rows);
        bool go = true;
        if (g->transparency != 0) {
            // Made before the loop for the same reason: the buffer's extents are still the full
            // ones here.
            mask = dspl_mask_buffer_create(buffer->width, buffer->rows);
            go = mask != nullptr;
        }
        if (go && mask) go = overlay_setup(g, P, V, Vu, buffer, &o, &s);
        const bool bilevel = ORb_bit_depth_get(image) == 1;
        // Rounds up: a visible width of 250 with tiles of 100 gives 249 / 100 + 1 = 3 columns, and
        // the intersection below cuts the last to 50. V is not empty here, so neither count is
        // zero.
        const int64_t columns = (V.width - 1) / tw + 1, rows = (V.height - 1) / th + 1;
        for (int64_t r = 0; go && r < rows && s == 0; ++r) {
            for (int64_t c = 0; c < columns && s == 0; ++c) {
                const PXDsplRect T = intersect(PXDsplRect{V.x + c * tw, V.y + r * th, tw, th}, V);
                PXDsplRect Tu = T;
                // The order matters: the inverse works on device coordinates around device_rect,
                // and only its result can be made relative to P.
                ORb_dspl_rect_orient_inverse(g->orientation, &g->device_rect, &Tu);
                Tu.x -= P.x;
                Tu.y -= P.y;
                // Tells the renderer and the paint how much of the buffer this tile uses.
                buffer->width = static_cast<int32_t>(Tu.width);
                buffer->rows = static_cast<int32_t>(Tu.height);
                if (bilevel)
                    s += ORb_dspl_stage_rows_render(image, g, &Tu, state, scale, buffer, callback, callback_data);
                else
                    s += PXPage_display_to_DIB(page_of(image), g, &Tu, &P, state, scale, buffer, callback,
                                               callback_data, g);
                // Leaves before the paint, so a tile whose rendering failed never reaches the
                // device.
                if (s != 0) break;
                // Without a colour key (0x01) or an overlay (0x10) the tile is painted directly
                // with the group's raster operation. In the other branch the mask exists, because
                // transparency is non-zero and go has required it.
                if (!(g->transparency & 0x11))
                    s += OS_dspl_buffer_paint(g, window, dc, printer ? nullptr : off, T.x, T.y, T.width, T.height,
                                              buffer, g->orientation, g->palette_mode, g->palette, 0, g->rop);
                else
                    s += tile_paint_masked(image, g, window, dc, printer ? nullptr : off, T, Tu, state, scale, buffer,
                                           mask, &o);
            }
        }
    }
    // Reached after success and failure alike; buffers that were never made are null and are
    // skipped.
    buffer_free(buffer);
    buffer_free(mask);
    buffer_free(o.mask);
    if (o.prepared) ORb_dspl_scale_record_release(&o.scale);
    return s;
}

}  // namespace

// ---- parts the print driver shares ---------------------------------------------------------------

bool dspl_vector_page(HIORRA image, int32_t* format, void** data, bool* raster_on) {
    *raster_on = true;
    YT_EXTRA_DATA record{0, nullptr};
    // On false, format and data are left untouched and raster_on stays true, so the caller draws
    // the raster as usual.
    if (!iPX_image_is_vector(image) || !ORb_vect_extra_data_get(image, 0, &record) || !record.data) return false;
    *format = record.format;
    *data = record.data;
    PXDsplVectorFlags flags{record.data, 0};
    // The raster is switched off only when the flags call succeeds with bit 0 set; a failed call
    // keeps it on.
    if (ORb_vectman_GETFLAGS_call(VECTMAN_BY_FORMAT, record.format, &flags) == 0 && (flags.flags & 1))
        *raster_on = false;
    return true;
}

int64_t dspl_draw_hook_run(settings_hook_fn hook, HIORRA image, HWND window, int32_t group, HDC drawing,
                           const RECT& area, void* annotation) {
    // Hook and annotation both run under this lock. If it cannot be taken neither runs, and the 1
    // returned joins the caller's status, which stops the raster tiles when this was the hook
    // before the draw.
    if (KR_ext_lock(0) != 0) return 1;
    if (hook) reinterpret_cast<dspl_draw_hook_fn>(hook)(image, window, group, drawing, &area);
    if (annotation) {
        PXDsplVectorDraw request{};
        request.data = annotation;
        request.window = window;
        request.dc = drawing;
        // In this format 0 request, options carries the image handle and magnifier the group
        // number; dspl_vector_draw fills the same fields with the vector options and a
        // window-class flag.
        request.options = reinterpret_cast<uint64_t>(image);
        request.magnifier = group;
        ORb_vectman_DRAW_call(VECTMAN_BY_FORMAT, 0, &request);
    }
    // The hook and annotation have already run by now, so this failure is reported without undoing
    // their drawing.
    if (!ORr_unlock_ext(0)) {
        KR_ERR_TEXT(-2904, 0, 1, "Can't unlock data");
        return 1;
    }
    return 0;
}

bool dspl_overlay_place(const PXDsplGroup* g, const PXDsplRect& P, const PXDsplRect& V, const PXDsplRect& Vu,
                        PXDsplOverlayPlace* out) {
    if (!(g->transparency & 0x10) || !iPX_image_is_valid(g->overlay_image) || is_empty(g->overlay_rect)) return false;
    int64_t ox = g->overlay_offset[0], oy = g->overlay_offset[1];
    int64_t ow = g->overlay_rect.width, oh = g->overlay_rect.height;
    PXDsplRect limit = V;
    bool unoriented = false;
    // The mode picks the origin of the offset: 0x200 the clip rectangle, 0x300 the device itself,
    // any other value the image's placement, so that the overlay follows the image.
    const int32_t mode = g->transparency & 0xF00;
    if (mode == 0x200) {
        ox += g->clip_rect.x;
        oy += g->clip_rect.y;
    } else if (mode != 0x300) {
        if ((g->transparency & 0x20) && g->image_rect.width > 0 && g->image_rect.height > 0) {
            // Scales the overlay with the image: for an image_rect 1000 wide placed 500 wide,
            // offset 200 becomes 100 and width 100 becomes 50. Multiplying before dividing keeps
            // the fraction from being lost early.
            ox = ox * P.width / g->image_rect.width;
            ow = ow * P.width / g->image_rect.width;
            oy = oy * P.height / g->image_rect.height;
            oh = oh * P.height / g->image_rect.height;
        }
        ox += P.x;
        oy += P.y;
        // This overlay is laid out before orientation, so it is limited by the unoriented visible
        // area, and the flag makes tile_paint_masked turn its tiles back too.
        limit = Vu;
        unoriented = true;
    }
    *out = PXDsplOverlayPlace{ox, oy, ow, oh, intersect(limit, PXDsplRect{ox, oy, ow, oh}), unoriented};
    // False also when the overlay lies wholly outside the visible area; out is filled in even
    // then.
    return !is_empty(out->area);
}

PXDsplBuffer* dspl_mask_buffer_create(int64_t width, int64_t rows) {
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    const int32_t zeros[4] = {0, 0, 0, 0};
    PXDsplBuffer* mask = nullptr;
    // The range is checked before the casts below, which would otherwise cut large sizes.
    if (width <= 0 || rows <= 0 || width > INT32_MAX || rows > INT32_MAX) return nullptr;
    if (ORb_dspl_buffer_create(static_cast<int32_t>(width), static_cast<int32_t>(rows), 0, 1, 0, zeros, 0, 0, 2,
                               palette, nullptr, &mask) != 0 ||
        !mask)
        return nullptr;
    // Callers write to the mask's pixels directly, so a buffer that cannot be mapped is deleted
    // instead of returned. The caller owns a mask it receives.
    if (std_buffer_pixels_map(mask) != 0) {
        ORb_dspl_buffer_delete(mask);
        return nullptr;
    }
    return mask;
}

void dspl_vector_draw(int32_t format, void* data, HWND window, HDC drawing, const PXDsplGroup* g, const PXDsplRect& P2,
                      const RECT& hook, bool offscreen, bool print) {
    PXDsplRect area = g->device_rect;
    // Without a window the area is the group's device rectangle. With one it is the client area,
    // except for XPS, which gets the hook rectangle.
    if (window) {
        RECT r = hook;
        if (format != VECTMAN_FORMAT_XPS) GetClientRect(window, &r);
        area = PXDsplRect{r.left, r.top, int64_t{r.right} - r.left + 1, int64_t{r.bottom} - r.top + 1};
    }
    PXDsplVectorDraw request{};
    request.data = data;
    request.window = window;
    request.dc = drawing;
    request.placement = &P2;
    request.orientation = g->orientation;
    request.area = &area;
    request.group = g;
    request.background_on = g->background_mode != 0 ? 1 : 0;
    // A print has a white page under it.
    request.background_red = print ? 255 : g->background_color[2];
    // Group colours are stored blue, green, red, hence index 2 for the red above and 0 for the
    // blue below.
    request.background_green = print ? 255 : g->background_color[1];
    request.background_blue = print ? 255 : g->background_color[0];
    request.offscreen = offscreen ? 1 : 0;
    request.options = g->vector_options;
    if (window) {
        char name[28] = {};
        GetClassNameA(window, name, sizeof name);
        request.magnifier = std::strcmp(name, kDsplMagnifierClass) == 0 ? 1 : 0;
    }
    ORb_vectman_DRAW_call(VECTMAN_BY_FORMAT, format, &request);
}

int64_t ORb_dspl_background_paint(HWND, HDC dc, PXDsplGroup* g, HBITMAP pattern, const uint8_t foreground[3],
                                  const uint8_t background[3], const PXDsplRect* area, const PXDsplRect* visible) {
    const int64_t ax = area->x, ay = area->y, aw = area->width, ah = area->height;
    const int64_t vx = visible->x, vy = visible->y, vw = visible->width, vh = visible->height;
    PXDsplRect bands[4];
    int n = 0;
    // The side bands take the full height and the top and bottom ones only the visible width, so
    // no pixel is filled twice. For an area of 100 x 80 at 0,0 and a visible part of 50 x 30 at
    // 10,20 the bands are 10 x 80, 50 x 20, 40 x 80 and 50 x 30.
    if (ax < vx) bands[n++] = {ax, ay, vx - ax, ah};
    if (ay < vy) bands[n++] = {vx, ay, vw, vy - ay};
    if (vx + vw < ax + aw) bands[n++] = {vx + vw, ay, ax + aw - vx - vw, ah};
    if (vy + vh < ay + ah) bands[n++] = {vx, vy + vh, vw, ay + ah - vy - vh};
    for (int k = 0; k < n; ++k)
        if (!is_empty(bands[k])) OS_rect_background_fill(nullptr, dc, g, &bands[k], pattern, foreground, background);
    return 0;
}

int64_t ORb_dspl_image_draw_driver(HIORRA image, int32_t group, HWND window, HDC dc, int32_t draw, PXDsplGroup* g,
                                   PXDsplRect* placement, void* annotation) {
    // Hook 2 runs before the draw and hook 3 after it.
    settings_hook_fn after = nullptr, before = nullptr;
    ORb_settings_hook_func_get(3, &after);
    ORb_settings_hook_func_get(2, &before);
    const bool printer = OS_dc_is_printer(dc);

    PXDsplRect P{0, 0, 0, 0}, P2{0, 0, 0, 0}, A{0, 0, 0, 0}, V{0, 0, 0, 0}, Vu{0, 0, 0, 0};
    int64_t s = ORb_dspl_layout_resolve(image, group, window, dc, g, &P, &P2, &A, &V, &Vu);
    // With nothing placed only the background is painted, and placement is not written.
    if (is_empty(P)) {
        if (dc)
            ORb_dspl_background_paint(window, dc, g, g->background_pattern, g->foreground_color, g->background_color,
                                      &A, &V);
        return s;
    }
    // Written before the draw flag is tested, which is how iPX_dspl_image_calc gets its answer
    // without painting.
    if (placement) *placement = P2;
    if (draw == 0 || !dc) return s;

    int32_t vector_format = 0;
    void* vector = nullptr;
    bool raster_on = true;
    const bool has_vector = dspl_vector_page(image, &vector_format, &vector, &raster_on);
    const RECT hook{c32(A.x), c32(A.y), c32(A.x + A.width), c32(A.y + A.height)};

    HDC off = nullptr;
    PXDsplOffscreen* offscreen = g->direct_draw == 0 ? OS_offscreen_begin(g, window, dc, &off) : nullptr;
    // Hooks, margins and vector pages draw here. off stays null when direct drawing was asked for,
    // and the device is then used itself.
    HDC drawing = off ? off : dc;

    s += dspl_draw_hook_run(before, image, window, group, drawing, hook, nullptr);

    PXDsplStageState state{};
    PXDsplScaleRecord scale{};
    // The mark is in the group only while the stage is prepared. It is removed outside the if, so
    // a skipped preparation does not leave it set.
    g->antialias |= static_cast<int32_t>(kDsplDrawMark);
    if (s == 0) {
        // The scale maps the whole image rectangle to the whole placement, not just the visible
        // part; raster_draw prepares the record from these sizes.
        scale.destination_width = static_cast<uint32_t>(P.width);
        scale.destination_height = static_cast<uint32_t>(P.height);
        scale.source_width = static_cast<uint32_t>(g->image_rect.width);
        scale.source_height = static_cast<uint32_t>(g->image_rect.height);
        s += ORb_dspl_stage_prepare(image, group, window, dc, g, &P, &state);
    }
    g->antialias &= ~static_cast<int32_t>(kDsplDrawMark);

    if (raster_on) {
        // Assigned, not added: raster_draw takes the status so far and returns it with its own
        // results included.
        s = raster_draw(image, group, window, dc, drawing, off, g, P, A, V, Vu, &state, &scale, printer, s);
        // A printer's scale record is released at once, while otherwise it is handed to the state
        // store and not released here. With the raster off it was never prepared, so neither step
        // applies.
        if (printer)
            ORb_dspl_scale_record_release(&scale);
        else
            ORb_dspl_state_store(image, group, &scale);
    }
    // Comes after the raster, so vector content lies on top of it; the status is not tested.
    if (has_vector) dspl_vector_draw(vector_format, vector, window, drawing, g, P2, hook, offscreen != nullptr, false);
    ORb_dspl_stage_release(&state);

    // Has to come before the offscreen surface is ended, since the hook and the annotation draw on
    // that surface.
    s += dspl_draw_hook_run(after, image, window, group, drawing, hook, annotation);
    if (offscreen) OS_offscreen_end(off, offscreen, g, window, dc);
    return s;
}

// ---- entries -----------------------------------------------------------------------------------

namespace {

int32_t draw_entry(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplRect* placement, int32_t direct,
                   int32_t draw, void* annotation) {
    if (!dspl_image_check(image, 0)) return KR_error_check();
    PXDsplGroup g;
    if (ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, &g, 0, 0) != 0) return KR_error_check();
    // Changes only the local group, so the choice lasts for this one draw.
    g.direct_draw = direct;
    // An empty clip rectangle skips the driver and leaves placement unwritten. The driver's status
    // is dropped, as callers get the thread's error count.
    if (!is_empty(g.clip_rect)) ORb_dspl_image_draw_driver(image, group, window, dc, draw, &g, placement, annotation);
    return KR_error_check();
}

}  // namespace

int32_t iPX_dspl_image_draw_ex(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplRect* placement,
                               int32_t direct) {
    return draw_entry(image, group, window, dc, placement, direct, 1, nullptr);
}

int32_t iPX_dspl_image_draw(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplRect* placement) {
    return draw_entry(image, group, window, dc, placement, 0, 1, nullptr);
}

int32_t iPX_dspl_artx_image_draw(HIORRA image, int32_t group, void* annotation, HWND window, HDC dc,
                                 PXDsplRect* placement) {
    return draw_entry(image, group, window, dc, placement, 0, 1, annotation);
}

int32_t iPX_dspl_image_calc(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplRect* placement) {
    // The draw flag of 0 makes the driver return once the placement is known, before any hook or
    // offscreen surface.
    return draw_entry(image, group, window, dc, placement, 0, 0, nullptr);
}
