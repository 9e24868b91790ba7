// The stand-in's test seams: a context's pixels as a PNG or a PDF page, and the count of live objects.
#include <cairo.h>
#include <cairo-pdf.h>

#include "gdi_pvt.h"
#include "platform/gdi/testing.h"

namespace platform::gdi {
// Declared here so that the testing function of the same name can forward to it.
size_t live_object_count();
}

namespace platform::gdi::testing {

namespace {

// The context's target as a cairo RGB image surface (null when there is none).
cairo_surface_t* image_of(win::HDC dc) {
    dc_object* d = dc_of(dc);
    const surface* t = d ? d->target() : nullptr;
    if (!t) return nullptr;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, t->width, t->height);
    // On failure cairo returns an error surface, not null, and it still has to be destroyed.
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return nullptr;
    }
    cairo_surface_flush(img);
    uint8_t* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < t->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < t->width; ++x) {
            const win::COLORREF c = t->to_colour(t->get(x, y));
            // An RGB24 pixel is a native-endian word with red high, a COLORREF has red low:
            // 0x00332211 becomes 0x00112233.
            row[x] = (uint32_t{win::GetRValue(c)} << 16) | (uint32_t{win::GetGValue(c)} << 8) | win::GetBValue(c);
        }
    }
    cairo_surface_mark_dirty(img);
    return img;
}

}  // namespace

bool save_png(win::HDC dc, const std::string& path) {
    cairo_surface_t* img = image_of(dc);
    if (!img) return false;
    const bool ok = cairo_surface_write_to_png(img, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(img);
    return ok;
}

// PDF sizes are in points, 72 to the inch: 960 pixels at 96 dpi make 720 points, scale 0.75.
pdf_pages::pdf_pages(const std::string& path, int w, int h, int dpi)
    : surface_(cairo_pdf_surface_create(path.c_str(), w * 72.0 / dpi, h * 72.0 / dpi)), scale_(72.0 / dpi) {}

pdf_pages::~pdf_pages() { close(); }

// The page keeps the constructor's size, so a larger context is cut off at its edges. Returns
// false once closed.
bool pdf_pages::add(win::HDC dc) {
    if (!surface_) return false;
    cairo_surface_t* img = image_of(dc);
    if (!img) return false;
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale_, scale_);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(img);
    return ok;
}

// Finishing writes out the rest of the document, so the status is read after it. The null surface
// makes a second call, or the destructor's, do nothing; the destructor drops the result.
bool pdf_pages::close() {
    if (!surface_) return false;
    cairo_surface_finish(surface_);
    const bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return ok;
}

// Unqualified, the name would find this function and recurse.
std::size_t live_object_count() { return platform::gdi::live_object_count(); }

}  // namespace platform::gdi::testing
