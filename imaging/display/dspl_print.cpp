#include "dspl_print.h"

#include <cmath>
#include <vector>

#include "dspl_draw.h"
#include "dspl_exporter.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_output.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;

namespace {

bool is_empty(const PXDsplRect& r) { return r.width <= 0 || r.height <= 0; }

int64_t round32(double v) {
    const double r = v + 0.5;
    if (!std::isfinite(r) || r > INT32_MAX || r < INT32_MIN) return 0;
    return static_cast<int32_t>(r);
}

PXDsplRect page_area(HDC dc) { return PXDsplRect{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)}; }

PXDsplRect fraction_of(const PXDsplRect& page, const double* f) {
    const double w = static_cast<double>(page.width), h = static_cast<double>(page.height);
    return PXDsplRect{round32(w * f[0]), round32(h * f[1]), round32(w * f[2]), round32(h * f[3])};
}

void buffer_free(PXDsplBuffer*& b) {
    if (b) ORb_dspl_buffer_delete(b);
    b = nullptr;
}

// The overlay of a print: its whole mask at the overlay's own size, which the device stretches
// into where the overlay lands (in the device's oriented frame).
struct print_overlay {
    PXDsplScaleRecord scale{};
    bool prepared = false;
    PXDsplBuffer* mask = nullptr;
    PXDsplRect device{0, 0, 0, 0};
    bool unoriented = false;

    ~print_overlay() {
        buffer_free(mask);
        if (prepared) ORb_dspl_scale_record_release(&scale);
    }
};

// Renders the overlay's mask when the group has an overlay and some of it shows; the result of
// the steps (a mask that cannot be made is -1000).
int64_t print_overlay_render(PXDsplGroup* g, const PXDsplRect& P, const PXDsplRect& V, const PXDsplRect& Vu,
                             print_overlay* o) {
    PXDsplOverlayPlace place{};
    if (!dspl_overlay_place(g, P, V, Vu, &place)) return 0;
    const int64_t ow = g->overlay_rect.width, oh = g->overlay_rect.height;
    o->scale.destination_width = o->scale.source_width = static_cast<uint32_t>(ow);
    o->scale.destination_height = o->scale.source_height = static_cast<uint32_t>(oh);
    int64_t s = ORb_dspl_scale_record_prepare(g->overlay_image, 0, nullptr, nullptr, &o->scale);
    o->prepared = true;
    if (s != 0) return s;
    o->mask = dspl_mask_buffer_create(ow, oh);
    if (!o->mask) return KR_ERR_TEXT(-1000, ow, oh, "Global memory has been depleted");
    const PXDsplRect tile{0, 0, ow, oh};
    s += ORb_dspl_stage_mask_render(g->overlay_image, nullptr, nullptr, &g->overlay_rect, &tile, g->overlay_key_color,
                                    &o->scale, o->mask);
    o->device = PXDsplRect{place.x, place.y, place.width, place.height};
    // An overlay placed over the picture turns with it.
    o->unoriented = place.unoriented;
    if (place.unoriented) ORb_dspl_rect_orient(g->orientation, &g->device_rect, &o->device);
    return s;
}

// The whole image rectangle in one buffer, painted stretched to P2 (with its mask and the
// overlay's when the group asks for transparency).
int64_t print_raster(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplGroup* g, const PXDsplRect& P,
                     const PXDsplRect& P2, const PXDsplRect& A, const PXDsplRect& V, const PXDsplRect& Vu,
                     PXDsplStageState* state, PXDsplScaleRecord* scale, int64_t s) {
    if (s == 0) s = ORb_dspl_scale_record_prepare(image, group, g, state, scale);
    if (g->background_mode & 0x02)
        ORb_dspl_background_paint(window, dc, g, g->background_pattern, g->foreground_color, g->background_color, &A,
                                  &V);
    if (is_empty(V) || s != 0 || ORb_DIB_is_empty(image)) return s;
    const int64_t iw = g->image_rect.width, ih = g->image_rect.height;
    // The whole rectangle is one buffer: its size is checked before anything is made.
    const int64_t bytes = dspl_pixel_bytes_get(iw, ih, state->depth > 0 ? state->depth : 24);
    if (bytes < 0 || bytes > kDsplMaxPrintBytes)
        return s + KR_ERR_TEXT(-1000, iw, ih, "Global memory has been depleted");
    settings_status_fn callback = nullptr;
    void* data = nullptr;
    ORr_status_callback_get(&callback, &data);
    PXDsplBuffer* buffer = nullptr;
    PXDsplBuffer* mask = nullptr;
    s += ORb_dspl_stage_buffer_create(image, iw, ih, -1, state, &buffer);
    if (s == 0 && buffer && buffer->rows == ih && buffer->width == iw) {
        const PXDsplRect whole{0, 0, iw, ih};
        if (ORb_bit_depth_get(image) == 1)
            s += ORb_dspl_stage_rows_render(image, g, &whole, state, scale, buffer, callback, data);
        else
            s += PXPage_display_to_DIB(page_of(image), g, &whole, &whole, state, scale, buffer, callback, data, g);
        if (s == 0 && !(g->transparency & 0x11)) {
            s += OS_dspl_buffer_paint(g, window, dc, nullptr, P2.x, P2.y, P2.width, P2.height, buffer, g->orientation,
                                      g->palette_mode, g->palette, 1, g->rop);
        } else if (s == 0) {
            mask = dspl_mask_buffer_create(iw, ih);
            if (!mask) s += KR_ERR_TEXT(-1000, iw, ih, "Global memory has been depleted");
            if (s == 0 && (g->transparency & 0x01))
                s += ORb_dspl_stage_mask_render(image, buffer, state, g, &whole, g->transparent_color, scale, mask);
            print_overlay o;
            if (s == 0) s += print_overlay_render(g, P, V, Vu, &o);
            if (s == 0)
                s += OS_dspl_buffer_paint_masked(g, window, dc, nullptr, P2.x, P2.y, P2.width, P2.height, buffer, mask,
                                                 o.mask, &o.device, o.unoriented ? 1 : 0, g->orientation,
                                                 g->palette_mode, g->palette, g->background_mode, g->background_pattern,
                                                 g->background_color, g->foreground_color, 1);
        }
    }
    buffer_free(buffer);
    buffer_free(mask);
    return s;
}

}  // namespace

int64_t ORb_dspl_image_print_driver(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplGroup* g,
                                    void* annotation) {
    settings_hook_fn after = nullptr, before = nullptr;
    ORb_settings_hook_func_get(3, &after);
    ORb_settings_hook_func_get(2, &before);
    PXDsplRect P{0, 0, 0, 0}, P2{0, 0, 0, 0}, A{0, 0, 0, 0}, V{0, 0, 0, 0}, Vu{0, 0, 0, 0};
    int64_t s = ORb_dspl_layout_resolve(image, group, window, dc, g, &P, &P2, &A, &V, &Vu);
    if (is_empty(P) || !dc) return s;

    int32_t vector_format = 0;
    void* vector = nullptr;
    bool raster_on = true;
    const bool has_vector = dspl_vector_page(image, &vector_format, &vector, &raster_on);
    const RECT hook{static_cast<LONG>(A.x), static_cast<LONG>(A.y), static_cast<LONG>(A.x + A.width),
                    static_cast<LONG>(A.y + A.height)};
    s += dspl_draw_hook_run(before, image, window, group, dc, hook, nullptr);

    PXDsplStageState state{};
    PXDsplScaleRecord scale{};
    const PXDsplRect whole{0, 0, g->image_rect.width, g->image_rect.height};
    if (s == 0) {
        scale.destination_width = scale.source_width = static_cast<uint32_t>(whole.width);
        scale.destination_height = scale.source_height = static_cast<uint32_t>(whole.height);
        s += ORb_dspl_stage_prepare(image, group, window, dc, g, &whole, &state);
    }
    if (raster_on) s = print_raster(image, group, window, dc, g, P, P2, A, V, Vu, &state, &scale, s);
    ORb_dspl_scale_record_release(&scale);
    if (has_vector) dspl_vector_draw(vector_format, vector, nullptr, dc, g, P2, hook, false, true);
    ORb_dspl_stage_release(&state);
    s += dspl_draw_hook_run(after, image, window, group, dc, hook, annotation);
    return s;
}

// ---- entries -----------------------------------------------------------------------------------

namespace {

// One image of a print into the cell (or the group's own layout without one); the driver's sum.
int64_t print_one(HIORRA image, int32_t group, HDC dc, const PXDsplRect* cell, int32_t print, void* annotation) {
    PXDsplGroup g;
    if (ORb_dspl_grp_get_for_device(image, group, nullptr, cell, dc, &g, 0, 0) != 0) return KR_error_check();
    if (is_empty(g.clip_rect)) return 0;
    return print ? ORb_dspl_image_print_driver(image, group, nullptr, dc, &g, annotation)
                 : ORb_dspl_image_draw_driver(image, group, nullptr, dc, 1, &g, nullptr, annotation);
}

// Images one a cell, a new page whenever the cells are used up, until a failure or the progress
// callback stops the run.
void print_cells(const HIORRA* images, int64_t count, int32_t group, HDC dc, const std::vector<PXDsplRect>& cells,
                 int32_t print, dspl_print_progress_fn progress, void* user) {
    const int64_t n = static_cast<int64_t>(cells.size());
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0 && i % n == 0 && OS_print_page_next(dc) != 0) return;
        if (iPX_image_is_valid(images[i]) && print_one(images[i], group, dc, &cells[i % n], print, nullptr) != 0)
            return;
        if (progress && progress(user, i + 1, i % n) == 0) return;
    }
}

// The cell array; false with -1000 recorded when it cannot be had.
bool cells_make(int64_t n, std::vector<PXDsplRect>* cells) {
    try {
        cells->resize(static_cast<size_t>(n));
        return true;
    } catch (const std::bad_alloc&) {
        KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
        return false;
    }
}

}  // namespace

int32_t iPX_dspl_image_print(HIORRA image, int32_t group, HDC dc, int32_t print, void* annotation) {
    if (!dspl_image_check(image, 1)) return KR_error_check();
    print_one(image, group, dc, nullptr, print, annotation);
    return KR_error_check();
}

int32_t iPX_dspl_page_print(HIORRA image, int32_t group, HDC dc, const double* fraction, int32_t print,
                            void* annotation) {
    if (!dspl_image_check(image, 2)) return KR_error_check();
    const PXDsplRect page = page_area(dc);
    const PXDsplRect R = fraction ? fraction_of(page, fraction) : page;
    PXDsplGroup stored;
    if (ORb_dspl_grp_get(image, group, &stored) != 0) return KR_error_check();
    // The group's clip rectangle is the page rectangle only for this print, whatever happens.
    if (iPX_dspl_layout_set(image, group, 0x04, nullptr, nullptr, &R, 0, 0, 0, 0) == 0)
        print_one(image, group, dc, &R, print, annotation);
    iPX_dspl_layout_set(image, group, 0x04, nullptr, nullptr, &stored.clip_rect, 0, 0, 0, 0);
    return KR_error_check();
}

int32_t iPX_dspl_document_print(const HIORRA* images, int64_t count, int32_t group, HDC dc, int32_t columns,
                                int32_t rows, double horizontal_gap, double vertical_gap, int32_t print,
                                dspl_print_progress_fn progress, void* user) {
    int64_t n = 0;
    // A grid needs at least one column and one row, and its cells must be countable.
    if (columns < 1 || rows < 1 || __builtin_mul_overflow(int64_t{columns}, int64_t{rows}, &n) || n > INT32_MAX ||
        !images || count < 0)
        return KR_ERR_TEXT(-4880, columns, rows, "Incoming parameter is invalid");
    std::vector<PXDsplRect> cells;
    if (!cells_make(n, &cells)) return KR_error_check();
    const PXDsplRect page = page_area(dc);
    const int64_t W = page.width, H = page.height;
    const int64_t cw = std::max<int64_t>(W - round32(static_cast<double>(W) * horizontal_gap * (columns - 1)), columns);
    const int64_t ch = std::max<int64_t>(H - round32(static_cast<double>(H) * vertical_gap * (rows - 1)), rows);
    int64_t gx = std::max<int64_t>(0, W - cw), gy = std::max<int64_t>(0, H - ch);
    if (columns > 1) gx /= columns - 1;
    if (rows > 1) gy /= rows - 1;
    const int64_t cell_w = cw / columns, cell_h = ch / rows;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c)
            cells[static_cast<size_t>(r * columns + c)] =
                PXDsplRect{c * (cell_w + gx), r * (cell_h + gy), cell_w, cell_h};
    print_cells(images, count, group, dc, cells, print, progress, user);
    return KR_error_check();
}

int32_t iPX_dspl_document_print_custom(const HIORRA* images, int64_t count, int32_t group, HDC dc, int32_t cell_count,
                                       const double* fractions, int32_t print, dspl_print_progress_fn progress,
                                       void* user) {
    if (!OS_dc_is_printer(dc)) return KR_ERR(-4860, 0, 0);
    if (!fractions || cell_count <= 0 || !images || count < 0)
        return KR_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
    std::vector<PXDsplRect> cells;
    if (!cells_make(cell_count, &cells)) return KR_error_check();
    const PXDsplRect page = page_area(dc);
    for (int32_t i = 0; i < cell_count; ++i) cells[static_cast<size_t>(i)] = fraction_of(page, fractions + 4 * i);
    print_cells(images, count, group, dc, cells, print, progress, user);
    return KR_error_check();
}
