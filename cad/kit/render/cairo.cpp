// PNG and PDF on cairo. Every render owns its surfaces and contexts; none is shared.

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <memory>

#include "cadkit/render.h"
#include "canvas.h"

namespace cadkit::render::detail {

namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternFree {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFree>;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void cairoFailed(cairo_status_t status) {
    throw OdError(eInvalidInput, OdString::fromUtf8(std::string("cannot draw: ") + cairo_status_to_string(status)));
}

// ARGB32 pixels (premultiplied) of RGBA rows; null when cairo cannot hold the image.
Surface imageSurface(const Image& im) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width, im.height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < im.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        const std::uint8_t* p = im.rgba + std::size_t(y) * std::size_t(im.width) * 4;
        for (int x = 0; x < im.width; ++x, p += 4) {
            const unsigned a = p[3];
            auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

class CairoCanvas : public Canvas {
public:
    // `pixelsPerPoint` scales a PNG; a PDF draws in points.
    CairoCanvas(double pixelsPerPoint, bool pdf, std::string* pdfOut)
        : k_(pixelsPerPoint), pdf_(pdf), pdfOut_(pdfOut) {}

    void beginPage(double width, double height, const Rgba& background) override {
        if (pdf_) {
            if (!surface_) {
                surface_.reset(cairo_pdf_surface_create_for_stream(appendBytes, pdfOut_, width, height));
                cr_.reset(cairo_create(surface_.get()));
            } else {
                cairo_pdf_surface_set_size(surface_.get(), width, height);
            }
        } else {
            // Whole pixels, the page stretched to fill them (as SVG rasterisers size a page).
            const int w = std::max(1, int(std::lround(width * k_)));
            const int h = std::max(1, int(std::lround(height * k_)));
            kx_ = w / width;
            ky_ = h / height;
            surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
            cr_.reset(cairo_create(surface_.get()));
        }
        if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) cairoFailed(cairo_status(cr_.get()));
        cairo_identity_matrix(cr_.get());
        cairo_reset_clip(cr_.get());
        cairo_set_source_rgb(cr_.get(), background.r, background.g, background.b);
        cairo_paint(cr_.get());
        // Page points, y up.
        cairo_translate(cr_.get(), 0, height * ky_);
        cairo_scale(cr_.get(), kx_, -ky_);
        cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_.get(), CAIRO_LINE_JOIN_ROUND);
    }
    void endPage() override {
        if (pdf_) cairo_show_page(cr_.get());
        if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) cairoFailed(cairo_status(cr_.get()));
    }
    void setClip(const std::vector<Rings>& clips) override {
        cairo_t* c = cr_.get();
        cairo_reset_clip(c);
        for (const Rings& rings : clips) {
            cairo_new_path(c);
            addRings(rings, true);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(c);
        }
    }
    void stroke(const Path& path, const Stroke& s) override {
        cairo_t* c = cr_.get();
        cairo_new_path(c);
        addRings(path.rings, path.closed);
        cairo_set_source_rgba(c, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_set_line_width(c, s.width);
        cairo_set_dash(c, s.dashes.data(), int(s.dashes.size()), s.dashOffset);
        cairo_stroke(c);
    }
    void fill(const Rings& rings, const Rgba& color) override {
        cairo_t* c = cr_.get();
        cairo_new_path(c);
        addRings(rings, true);
        cairo_set_source_rgba(c, color.r, color.g, color.b, color.a);
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(c);
    }
    void colorTriangles(const std::vector<ColorTriangle>& triangles) override {
        Pattern mesh(cairo_pattern_create_mesh());
        for (const ColorTriangle& t : triangles) {
            cairo_mesh_pattern_begin_patch(mesh.get());
            cairo_mesh_pattern_move_to(mesh.get(), t.p[0].x, t.p[0].y);
            cairo_mesh_pattern_line_to(mesh.get(), t.p[1].x, t.p[1].y);
            cairo_mesh_pattern_line_to(mesh.get(), t.p[2].x, t.p[2].y);
            for (unsigned i = 0; i < 3; ++i)
                cairo_mesh_pattern_set_corner_color_rgba(mesh.get(), i, t.c[i].r, t.c[i].g, t.c[i].b, t.c[i].a);
            cairo_mesh_pattern_end_patch(mesh.get());
        }
        cairo_set_source(cr_.get(), mesh.get());
        cairo_paint(cr_.get());
    }
    bool image(const Image& im) override {
        Surface s = imageSurface(im);
        if (!s) return false;
        cairo_t* c = cr_.get();
        cairo_save(c);
        cairo_matrix_t m;
        cairo_matrix_init(&m, im.m[0], im.m[1], im.m[2], im.m[3], im.m[4], im.m[5]);
        cairo_matrix_t probe = m;
        if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) {  // flat: nothing to see
            cairo_restore(c);
            return true;
        }
        cairo_transform(c, &m);
        cairo_set_source_surface(c, s.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
        cairo_new_path(c);
        cairo_rectangle(c, 0, 0, im.width, im.height);
        cairo_fill(c);
        cairo_restore(c);
        return true;
    }

    cairo_surface_t* surface() { return surface_.get(); }

private:
    void addRings(const Rings& rings, bool closed) {
        cairo_t* c = cr_.get();
        for (const auto& ring : rings) {
            if (ring.empty()) continue;
            cairo_move_to(c, ring[0].x, ring[0].y);
            for (std::size_t i = 1; i < ring.size(); ++i) cairo_line_to(c, ring[i].x, ring[i].y);
            if (closed) cairo_close_path(c);
        }
    }

    double k_;
    double kx_ = 1, ky_ = 1;
    bool pdf_;
    std::string* pdfOut_;
    Surface surface_;
    Context cr_;
};

}  // namespace

std::string encodePng(const Image& im) {
    Surface s = imageSurface(im);
    std::string out;
    if (!s || cairo_surface_write_to_png_stream(s.get(), appendBytes, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}

std::string pngOf(std::string_view text, Warnings& warnings, double dpi) {
    const double k = dpi / 72.0;
    CairoCanvas canvas(k, false, nullptr);
    replay(
        text, canvas, warnings, 1 / k, true,
        [dpi, k](const PageSize& p) {
            if (p.width * k > kMaxPageSide || p.height * k > kMaxPageSide) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "a page of %g x %g pt at %g dpi needs more than 16384 pixels a side",
                              p.width, p.height, dpi);
                throw OdError(eInvalidInput, OdString::fromUtf8(buf));
            }
        },
        k);
    std::string out;
    const cairo_status_t status = cairo_surface_write_to_png_stream(canvas.surface(), appendBytes, &out);
    if (status != CAIRO_STATUS_SUCCESS) cairoFailed(status);
    return out;
}

std::string pdfOf(std::string_view text, Warnings& warnings) {
    std::string out;
    {
        CairoCanvas canvas(1, true, &out);
        replay(text, canvas, warnings, 0.25, false, [](const PageSize& p) {
            if (p.width > kMaxPageSide || p.height > kMaxPageSide)
                throw OdError(eInvalidInput, OD_T("the page is larger than 16384 points a side"));
        });
        cairo_surface_finish(canvas.surface());
        const cairo_status_t status = cairo_surface_status(canvas.surface());
        if (status != CAIRO_STATUS_SUCCESS) cairoFailed(status);
    }
    return out;
}

}  // namespace cadkit::render::detail
