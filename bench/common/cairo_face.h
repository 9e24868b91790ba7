#pragma once
// A FreeType face of a font file set on a cairo context over an A8 image surface at 12 units, for
// the DGN text benches that time cairo on the same face as our own text. `ok()` is false when the
// font file cannot be opened; everything is released with the object.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace bench_cairo {

class FaceOnSurface {
public:
    FaceOnSurface(const char* fontFile, int width, int height) {
        if (FT_Init_FreeType(&ft_) != 0) return;
        if (FT_New_Face(ft_, fontFile, 0, &face_) != 0) return;
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cr_ = cairo_create(surface_);
        cairoFace_ = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_NO_HINTING);
        cairo_set_font_face(cr_, cairoFace_);
        cairo_set_font_size(cr_, 12);
    }
    ~FaceOnSurface() {
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
        if (cairoFace_) cairo_font_face_destroy(cairoFace_);
        if (face_) FT_Done_Face(face_);
        if (ft_) FT_Done_FreeType(ft_);
    }
    FaceOnSurface(const FaceOnSurface&) = delete;
    FaceOnSurface& operator=(const FaceOnSurface&) = delete;

    bool ok() const { return cr_ != nullptr; }
    FT_Face face() const { return face_; }
    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }

private:
    FT_Library ft_ = nullptr;
    FT_Face face_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_face_t* cairoFace_ = nullptr;
};

}  // namespace bench_cairo
