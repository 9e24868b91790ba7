// The display load: PX_load_file's road with callbacks of its own that tell the caller when the
// image exists and repaint the window band by band as rows arrive.
#include "display_load.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fltrm_manager.h"
#include "io_context.h"
#include "io_exchange.h"
#include "load_roads.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "optional_calls.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"
#include "tile_stitch.h"

namespace {

display_load_record* record_of(void* user) { return reinterpret_cast<display_load_record*>(user); }

// The caller learns of the image once it exists, before its first row.
int32_t announce(display_load_record* d, int32_t status) {
    if (status != 0 || KR_error_check() != 0 || !d->data.image_slot || !*d->data.image_slot) return status;
    const int32_t answer = d->image_cb(d->image_user, static_cast<HIORRA>(*d->data.image_slot));
    return answer != 0 ? answer : KR_error_check();
}

int32_t refuse(const char* text) {
    KR_ERR_TEXT(-3380, 0, 0, text);
    return KR_error_check();
}

}  // namespace

int32_t ORr_display_DIB_create(void* user, PXDIB* info) {
    display_load_record* d = record_of(user);
    return announce(d, ORr_load_DIB_create_CB(&d->data, info));
}

int32_t ORr_display_DIB_create_runends(void* user, PXDIB* info) {
    display_load_record* d = record_of(user);
    return announce(d, ORr_load_runends_DIB_create_CB(&d->data, info));
}

int32_t ORr_display_raster_set(void* user, const void* row, int64_t r, int64_t n) {
    display_load_record* d = record_of(user);
    // Progress, the stop answer (-2113) and storing the row are the default callback's.
    const int32_t status = ORr_load_raster_set_CB(&d->data, row, r, n);
    if (status != 0 || !d->window || !dspl_window_points_to_device || !dspl_window_repaint) return status;
    HIORRA image = d->data.image_slot ? static_cast<HIORRA>(*d->data.image_slot) : nullptr;
    const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
    // The band around row r and the whole image, in the window's device coordinates. The edges
    // are converted exactly and rounded outward: converting pixel centres would leave the
    // placement's first column (or row) outside every band, never repainted.
    double q[8] = {0, static_cast<double>(r - 1), static_cast<double>(w), static_cast<double>(r + 1), 0,
                   0, static_cast<double>(w),     static_cast<double>(h)};
    if (dspl_window_points_to_device(image, d->group, d->window, q, 4) != 0) return KR_error_check();
    const auto down = [](double v) { return static_cast<int64_t>(std::floor(std::clamp(v, -4e18, 4e18))); };
    const auto up = [](double v) { return static_cast<int64_t>(std::ceil(std::clamp(v, -4e18, 4e18))); };
    int64_t p[8];
    for (int i = 0; i < 8; i += 2) p[i] = down(q[i]), p[i + 1] = down(q[i + 1]);
    int64_t* u = d->update;
    const int64_t band[4] = {std::min(p[0], p[2]), std::min(p[1], p[3]), up(std::fabs(q[2] - q[0])) + 1,
                             up(std::fabs(q[3] - q[1])) + 1};
    if (u[2] <= 0 || u[3] <= 0) {
        std::copy(band, band + 4, u);
    } else {
        const int64_t x = std::min(u[0], band[0]), y = std::min(u[1], band[1]);
        const int64_t right = std::max(u[0] + u[2], band[0] + band[2]),
                      bottom = std::max(u[1] + u[3], band[1] + band[3]);
        u[0] = x, u[1] = y, u[2] = right - x, u[3] = bottom - y;
    }
    const double area =
        static_cast<double>(std::llabs(p[6] - p[4]) + 1) * static_cast<double>(std::llabs(p[7] - p[5]) + 1);
    if (static_cast<double>(u[2]) * static_cast<double>(u[3]) / area > 0.01) {
        dspl_window_repaint(d->window, u[0], u[1], u[0] + u[2], u[1] + u[3]);
        std::fill(u, u + 4, 0);
    }
    return KR_error_check();
}

int32_t iPX_load_file_display(const char* name, int32_t group, void* window, void* dc, PX_load_display_fn image_cb,
                              void* user, HIORRA* out) {
    if (!name) return refuse("Pointer to file name is NULL");
    if (!out) return refuse("Pointer to output image handle is NULL");
    if (!image_cb) return refuse("lpfnLoadDisp==NULL");
    *out = nullptr;
    IO_page_hooks_ensure();
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        if (io.status() != 0) {
            KR_ERR(-1005, io.status(), 0);
            return KR_error_check();
        }
        if (IO_buffered_set(io.get()) != 0) return KR_error_check();
        display_load_record record;
        ORr_load_CB_data_init(&record.data, reinterpret_cast<void**>(&image));
        // The instance's status callback watches the rows (load options do not apply here).
        settings_status_fn status = nullptr;
        ORr_status_callback_get(&status, &record.data.status_user);
        record.data.status_cb = status;
        record.group = group;
        record.window = window;
        record.dc = dc;
        record.image_user = user;
        record.image_cb = image_cb;
        // The display callbacks replace the default ones: load options do not apply here.
        IO_load_CB_data_attach(io.get(), &record.data);
        io->DIB_create_cb = ORr_display_DIB_create;
        io->runends_DIB_create_cb = ORr_display_DIB_create_runends;
        io->raster_set_cb = ORr_display_raster_set;
        io->file_name = name;
        if (IO_open(io.get(), name, OS_ACCESS_READ) < 0) {
            KR_ERR(-2030, 0, 0);
        } else {
            io.close_on_exit();
            int32_t position = -1;
            uint32_t format = 0;
            if (!ORb_fltrm_filter_detect(io.get(), &position, &format) || position < 0) {
                KR_ERR(-2010, 0, 0);
            } else if (ORr_stitch_wanted(io.get(), format, 1, nullptr, nullptr)) {
                // A tiled page whole, as the load roads stitch it, painted row by row as it is handed over.
                HIORRA stitched = ORr_stitch_page(io.get(), format, 1, nullptr);
                if (stitched && KR_error_check() == 0) ORr_stitched_page_deliver(io.get(), stitched);
                if (stitched) iPX_image_delete(stitched);
            } else {
                ORb_fltrm_READ_call_param(FLTRM_KIND_INDEX, static_cast<uint32_t>(position), io.get(), 1, 1, nullptr,
                                          nullptr);
            }
        }
        ORr_load_CB_data_done(&record.data);
    }
    const int32_t errors = KR_error_check();
    if (errors != 0) {
        if (image) iPX_image_delete(image);
    } else {
        *out = image;
    }
    return errors;
}
