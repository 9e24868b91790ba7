// The stand-in's test seams: a context's pixels as a PNG, and the count of live objects.
#include <cairo.h>

#include "gdi_pvt.h"
#include "platform/gdi/testing.h"

namespace platform::gdi {
size_t live_object_count();
}

namespace platform::gdi::testing {

bool save_png(win::HDC dc, const std::string& path) {
    dc_object* d = dc_of(dc);
    const surface* t = d ? d->target() : nullptr;
    if (!t) return false;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, t->width, t->height);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return false;
    }
    cairo_surface_flush(img);
    uint8_t* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < t->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < t->width; ++x) {
            const win::COLORREF c = t->to_colour(t->get(x, y));
            row[x] = (uint32_t{win::GetRValue(c)} << 16) | (uint32_t{win::GetGValue(c)} << 8) | win::GetBValue(c);
        }
    }
    cairo_surface_mark_dirty(img);
    const bool ok = cairo_surface_write_to_png(img, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(img);
    return ok;
}

std::size_t live_object_count() { return platform::gdi::live_object_count(); }

}  // namespace platform::gdi::testing
