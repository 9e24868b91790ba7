// PNG and PDF on cairo. Every render owns its surfaces and contexts; none is shared.

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>

#include "cadkit/truetype_font.h"

#include "cadkit/render.h"
#include "canvas.h"

namespace cadkit::render::detail {

namespace {

// The deleters let unique_ptr drop one cairo reference on every way out, a throw from cairoFailed
// included. Cairo counts references itself, so a context or pattern still using an object keeps it
// alive after the owner here lets go.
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

// Cairo hands its output over in pieces, so each call appends. The closure must be a std::string
// that outlives the surface or call writing to it.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Turns a cairo status into the OdError callers expect. Cairo keeps the first error in the context
// or surface, so one test after a run of drawing calls is enough.
[[noreturn]] void cairoFailed(cairo_status_t status) {
    throw OdError(eInvalidInput, OdString::fromUtf8(std::string("cannot draw: ") + cairo_status_to_string(status)));
}

// ARGB32 pixels (premultiplied) of RGBA rows; null when cairo cannot hold the image.
Surface imageSurface(const Image& im) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width, im.height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty after, or it may
    // work from stale contents.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    // The stride is cairo's own and may exceed width * 4, so target rows are found by stride while
    // source rows are packed.
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < im.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        const std::uint8_t* p = im.rgba + std::size_t(y) * std::size_t(im.width) * 4;
        for (int x = 0; x < im.width; ++x, p += 4) {
            const unsigned a = p[3];
            // Rounds to the nearest integer: v=200 with a=128 gives (25600 + 127) / 255 = 100.
            // With v=255 the result is a itself, so no channel exceeds its alpha, as premultiplied
            // pixels require.
            auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
            // The pixel is built as a whole 32-bit number because ARGB32 is defined in native byte
            // order; writing single bytes would tie it to one endianness.
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

// A cairo face over its own FreeType face of the font's bytes; both go when cairo lets the face go.
struct FtFace {
    // The face belongs to the library, so it must be done away with first. There is no destructor:
    // deleting the struct alone releases neither.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    TrueTypeFontPtr font;  // holds the bytes the face reads
};
// Only the address serves as the key; the contents are never read.
const cairo_user_data_key_t kFtFaceKey{};

// Returns a face the caller owns one reference to, or null when FreeType cannot start or cannot
// read the font; showAsText then falls back to outlines.
cairo_font_face_t* cairoFace(TrueTypeFont* font) {
    auto hold = std::make_unique<FtFace>();
    hold->font = font;
    if (FT_Init_FreeType(&hold->library) != 0) return nullptr;
    const std::string& bytes = font->bytes();
    // FreeType reads from this memory for as long as the face lives and makes no copy, which is
    // why the font is held beside it.
    if (FT_New_Memory_Face(hold->library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                           &hold->face) != 0) {
        FT_Done_FreeType(hold->library);
        return nullptr;
    }
    // Without hinting, outlines scale evenly and are not fitted to a pixel grid.
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(hold->face, FT_LOAD_NO_HINTING);
    // The callback runs when cairo drops its last reference, which can be later than the canvas's
    // own destroy, as a context or surface may still hold the face.
    const cairo_status_t status = cairo_font_face_set_user_data(face, &kFtFaceKey, hold.get(), [](void* p) {
        auto* h = static_cast<FtFace*>(p);
        FT_Done_Face(h->face);
        FT_Done_FreeType(h->library);
        delete h;
    });
    // The callback was not attached here, so the FreeType objects are released by hand, after the
    // cairo face that uses them.
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(hold->face);
        FT_Done_FreeType(hold->library);
        return nullptr;
    }
    // From here the callback owns the struct; releasing any earlier would leak it on the failure
    // path above.
    hold.release();
    return face;
}

// UTF-8 of a code point, for the text a PDF glyph stands for.
int utf8(std::uint32_t c, char* out) {
    // Returns the number of bytes written, 1 to 4, with no terminating zero, so a buffer of 4 is
    // enough. U+00E9 takes the next branch and becomes C3 A9.
    if (c < 0x80) return out[0] = char(c), 1;
    if (c < 0x800) return out[0] = char(0xC0 | (c >> 6)), out[1] = char(0x80 | (c & 0x3F)), 2;
    // Surrogates are not characters and have no valid UTF-8; they become U+FFFD, written by the
    // three-byte branch as EF BF BD.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c < 0x10000)
        return out[0] = char(0xE0 | (c >> 12)), out[1] = char(0x80 | ((c >> 6) & 0x3F)),
               out[2] = char(0x80 | (c & 0x3F)), 3;
    // The recursion ends after one step, since U+FFFD is below 0x10000.
    if (c > 0x10FFFF) return utf8(0xFFFD, out);
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Draws in page points with y up, whatever the target. Calls go beginPage, then clips and drawing,
// then endPage. Each drawing method goes through counted(), which may replace cr_ in the middle of
// a PDF page, so a context pointer fetched before that call must not be used after it.
class CairoCanvas : public Canvas {
public:
    // `pixelsPerPoint` scales a PNG; a PDF draws in points. `warnings` (a PDF's) hears of a page
    // whose later drawing became a picture.
    CairoCanvas(double pixelsPerPoint, bool pdf, std::string* pdfOut, Warnings* warnings = nullptr)
        : k_(pixelsPerPoint), pdf_(pdf), pdfOut_(pdfOut), warnings_(warnings) {}

    void beginPage(double width, double height, const Rgba& background) override {
        operations_ = 0;
        pageWidth_ = width;
        pageHeight_ = height;
        clips_.clear();
        if (pdf_) {
            // All pages of a PDF share one surface and context, made at the first page. A later
            // page only changes the size, which cairo accepts only before anything is drawn on
            // that page.
            if (!surface_) {
                surface_.reset(cairo_pdf_surface_create_for_stream(appendBytes, pdfOut_, width, height));
                cr_.reset(cairo_create(surface_.get()));
            } else {
                cairo_pdf_surface_set_size(surface_.get(), width, height);
            }
        } else {
            // Whole pixels, the page stretched to fill them (as SVG rasterisers size a page).
            const int w = std::max(1, int(std::lround(width * k_)));
            // At least one pixel, as a tiny page could round to 0. The rounding makes the two
            // scales differ a little: 100.3 pt at 2 pixels a point gives 201 pixels and a scale of
            // 201 / 100.3, about 2.004.
            const int h = std::max(1, int(std::lround(height * k_)));
            kx_ = w / width;
            ky_ = h / height;
            // Each PNG page replaces the image before it, so surface() gives the page begun last.
            surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
            cr_.reset(cairo_create(surface_.get()));
        }
        if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) cairoFailed(cairo_status(cr_.get()));
        // A PDF's context still carries the last page's matrix and clip; both are cleared so that
        // the background covers the whole page.
        cairo_identity_matrix(cr_.get());
        cairo_reset_clip(cr_.get());
        cairo_set_source_rgb(cr_.get(), background.r, background.g, background.b);
        cairo_paint(cr_.get());
        // Page points, y up.
        cairo_translate(cr_.get(), 0, height * ky_);
        // With the shift above, y = 0 lands on the bottom edge and y = height on device row 0.
        cairo_scale(cr_.get(), kx_, -ky_);
        cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_.get(), CAIRO_LINE_JOIN_ROUND);
    }
    void endPage() override {
        // Must come before show_page: it puts the picture on the page and gives cr_ back the
        // page's own context.
        if (spill_) paintSpill();
        if (pdf_) cairo_show_page(cr_.get());
        if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) cairoFailed(cairo_status(cr_.get()));
    }
    void setClip(const std::vector<Rings>& clips) override {
        // Kept as well as applied, because counted() has to set the same clips on a new context.
        clips_ = clips;
        applyClips();
    }
    void stroke(const Path& path, const Stroke& s) override {
        // Comes before cr_ is read, since it may swap the context. The whole path counts as one
        // operation, however many batches it takes.
        counted();
        cairo_t* c = cr_.get();
        cairo_set_source_rgba(c, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_set_line_width(c, s.width);
        // An empty dash list turns dashing off, so no pattern is left over from an earlier stroke.
        cairo_set_dash(c, s.dashes.data(), int(s.dashes.size()), s.dashOffset);
        // The stroker's cost grows faster than its path: an opaque path of many rings (a shell's
        // edges) is stroked a batch at a time, which paints the same pixels. A translucent one
        // stays one path, so that its overlaps are not painted twice.
        const std::size_t batch = s.color.a >= 1.0 ? kStrokeBatch : std::max<std::size_t>(path.rings.size(), 1);
        // An opaque path of 10000 rings goes out as strokes of 4096, 4096 and 1808 rings.
        for (std::size_t at = 0; at < path.rings.size(); at += batch) {
            cairo_new_path(c);
            const std::size_t end = std::min(path.rings.size(), at + batch);
            for (std::size_t i = at; i < end; ++i) addRing(path.rings[i], path.closed);
            cairo_stroke(c);
        }
    }
    void fill(const Rings& rings, const Rgba& color, FillRule rule) override {
        counted();
        cairo_t* c = cr_.get();
        cairo_new_path(c);
        addRings(rings, true);
        cairo_set_source_rgba(c, color.r, color.g, color.b, color.a);
        cairo_set_fill_rule(c, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(c);
    }
    void colorTriangles(const std::vector<ColorTriangle>& triangles) override {
        counted();
        Pattern mesh(cairo_pattern_create_mesh());
        for (const ColorTriangle& t : triangles) {
            // Two drawn sides make a triangle: cairo closes the patch back to the first point and
            // gives the spare fourth corner the first corner's colour.
            cairo_mesh_pattern_begin_patch(mesh.get());
            cairo_mesh_pattern_move_to(mesh.get(), t.p[0].x, t.p[0].y);
            cairo_mesh_pattern_line_to(mesh.get(), t.p[1].x, t.p[1].y);
            cairo_mesh_pattern_line_to(mesh.get(), t.p[2].x, t.p[2].y);
            for (unsigned i = 0; i < 3; ++i)
                cairo_mesh_pattern_set_corner_color_rgba(mesh.get(), i, t.c[i].r, t.c[i].g, t.c[i].b, t.c[i].a);
            cairo_mesh_pattern_end_patch(mesh.get());
        }
        cairo_set_source(cr_.get(), mesh.get());
        // Paint covers the whole clip, but a mesh is transparent outside its patches, so only the
        // triangles show.
        cairo_paint(cr_.get());
    }
    bool image(const Image& im) override {
        counted();
        Surface s = imageSurface(im);
        // False tells the caller that cairo could not hold the pixels; the context's state is
        // still untouched.
        if (!s) return false;
        cairo_t* c = cr_.get();
        cairo_save(c);
        cairo_matrix_t m;
        cairo_matrix_init(&m, im.m[0], im.m[1], im.m[2], im.m[3], im.m[4], im.m[5]);
        cairo_matrix_t probe = m;
        // Tried on a copy because inverting overwrites it. A matrix without an inverse given to
        // cairo_transform would put the context into an error state that never clears, spoiling
        // the rest of the render.
        if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) {  // flat: nothing to see
            cairo_restore(c);
            return true;
        }
        cairo_transform(c, &m);
        // Set after the transform, so that one image pixel is one unit and the rectangle below
        // matches the image exactly.
        cairo_set_source_surface(c, s.get(), 0, 0);
        // Enlarged pixels keep hard edges instead of blending into their neighbours.
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
        cairo_new_path(c);
        cairo_rectangle(c, 0, 0, im.width, im.height);
        cairo_fill(c);
        cairo_restore(c);
        return true;
    }

    // Filled glyphs: TrueType ones in a PDF as text in the font (searchable), else as paths;
    // glyphs of open strokes stroked after the fill.
    void glyphs(const GlyphRun& run) override {
        if (!run.filled) {
            strokeGlyphs(*this, run);
            return;
        }
        // Each glyph counts, since each may become its own text operation. No further count
        // happens inside the loop, so the choice of text or paths below holds for the whole run.
        counted(run.glyphs.size());
        cairo_t* c = cr_.get();
        Rings rings;
        bool closed = false;
        std::vector<Rings> open;
        cairo_new_path(c);
        // The run's colour before any glyph is shown as text: text takes the source current when
        // it is shown, not the one set for the fill after it.
        cairo_set_source_rgba(c, run.color.r, run.color.g, run.color.b, run.color.a);
        // A PNG, or a PDF page already drawing onto its picture, gets outlines, as text in pixels
        // would not be searchable.
        const bool asText = pdf_ && !spill_;
        for (const GlyphDraw& g : run.glyphs) {
            if (asText && showAsText(g)) continue;
            glyphRings(g, run.deviation, rings, closed);
            if (closed)
                addRings(rings, true);
            else if (!rings.empty())
                open.push_back(rings);
        }
        cairo_set_fill_rule(c, run.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(c);
        for (const Rings& r : open) stroke(Path{r, false}, run.stroke);
    }

    // Contexts go before the surfaces they draw on. Destroying a PDF surface not yet finished
    // still writes to the output string, so that string must outlive the canvas, also when a
    // render throws.
    ~CairoCanvas() override {
        cr_.reset();
        pdfCr_.reset();
        spill_.reset();
        surface_.reset();
        for (auto& [font, face] : faces_)
            if (face) cairo_font_face_destroy(face);
    }

    cairo_surface_t* surface() { return surface_.get(); }

private:
    // True means the glyph is dealt with, even if nothing was drawn; false asks the caller to draw
    // its outline.
    bool showAsText(const GlyphDraw& g) {
        auto* font = dynamic_cast<TrueTypeFont*>(g.font);
        if (!font) return false;
        // A failed face stays in the map as null, so a font that cannot be read is tried once and
        // not again for each glyph.
        auto [it, added] = faces_.try_emplace(font, nullptr);
        if (added) it->second = cairoFace(font);
        if (!it->second) return false;
        // Text space is the em square, y down; the page is y up.
        const double em = font->unitsPerEm();
        cairo_matrix_t m;
        // The glyph's matrix works in font units, so it is scaled by the em, and the second column
        // is negated for y down. With em 1000 and 0.012 on the diagonal this gives 12 and -12: the
        // point (0, -1), one em up, lands 12 points higher. The position goes into the glyph
        // instead.
        cairo_matrix_init(&m, g.m[0] * em, g.m[1] * em, -g.m[2] * em, -g.m[3] * em, 0, 0);
        cairo_matrix_t probe = m;
        if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return true;  // flat: nothing to see
        cairo_t* c = cr_.get();
        if (!options_) {
            options_.reset(cairo_font_options_create());
            cairo_font_options_set_hint_style(options_.get(), CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options_.get(), CAIRO_HINT_METRICS_OFF);
        }
        cairo_set_font_options(c, options_.get());
        cairo_set_font_face(c, it->second);
        cairo_set_font_matrix(c, &m);
        cairo_glyph_t glyph{font->glyphIndex(g.code), g.m[4], g.m[5]};
        char text[4];
        const int n = utf8(g.code, text);
        // One cluster ties all n bytes to the single glyph, which is how the PDF knows what
        // character to give when searched or copied.
        cairo_text_cluster_t cluster{n, 1};
        cairo_show_text_glyphs(c, text, n, &glyph, 1, &cluster, 1, cairo_text_cluster_flags_t(0));
        return true;
    }

    struct OptionsFree {
        void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
    };
    // Holds one reference to each face, dropped in the destructor; null marks a font that could
    // not be loaded.
    std::map<TrueTypeFont*, cairo_font_face_t*> faces_;
    std::unique_ptr<cairo_font_options_t, OptionsFree> options_;

    void addRings(const Rings& rings, bool closed) {
        for (const auto& ring : rings) addRing(ring, closed);
    }
    void addRing(const std::vector<Pt>& ring, bool closed) {
        // An empty ring has no first point to move to.
        if (ring.empty()) return;
        cairo_t* c = cr_.get();
        cairo_move_to(c, ring[0].x, ring[0].y);
        for (std::size_t i = 1; i < ring.size(); ++i) cairo_line_to(c, ring[i].x, ring[i].y);
        if (closed) cairo_close_path(c);
    }
    static constexpr std::size_t kStrokeBatch = 4096;

    void applyClips() {
        cairo_t* c = cr_.get();
        // Cairo can only narrow a clip, so the old one is cleared first. The clips then intersect:
        // a point must lie inside every one of them, and an empty list leaves the page unclipped.
        cairo_reset_clip(c);
        for (const Rings& rings : clips_) {
            cairo_new_path(c);
            addRings(rings, true);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(c);
        }
    }

    // A PDF page keeps every operation until it is shown (cairo records the page), some 900
    // bytes each: past kPdfOperations the rest of the page is drawn onto a picture, painted over
    // what came before when the page ends, so that a page of millions of elements keeps its
    // drawing within a bounded size. The picture has at most kSpillPixels, at 300 dpi or less.
    static constexpr std::size_t kPdfOperations = 131072;
    static constexpr double kSpillPixels = 8.0 * 1024 * 1024;
    void counted(std::size_t n = 1) {
        operations_ += n;
        // Operation 131072 is still vector; the next one moves the page to the picture, and spill_
        // then keeps this from happening twice on a page.
        if (!pdf_ || spill_ || operations_ <= kPdfOperations) return;
        // For a page of 595 x 842 points the pixel limit decides: the square root of 8388608 /
        // 500990 is about 4.092, below 300 / 72 = 4.167, giving 2435 x 3446 pixels.
        const double k = std::min(300.0 / 72, std::sqrt(kSpillPixels / std::max(1.0, pageWidth_ * pageHeight_)));
        const int w = std::max(1, int(std::ceil(pageWidth_ * k))), h = std::max(1, int(std::ceil(pageHeight_ * k)));
        Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return;  // the page stays vector
        Context pc(cairo_create(picture.get()));
        if (cairo_status(pc.get()) != CAIRO_STATUS_SUCCESS) return;
        cairo_translate(pc.get(), 0, h);
        // Uses the rounded size rather than k, so that the page fills the picture exactly and
        // paintSpill can undo the scale. A new ARGB32 surface is transparent, so earlier drawing
        // shows through.
        cairo_scale(pc.get(), double(w) / pageWidth_, -double(h) / pageHeight_);
        cairo_set_line_cap(pc.get(), CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(pc.get(), CAIRO_LINE_JOIN_ROUND);
        // Swapped only once both the picture and its context are good; an earlier return leaves
        // the page as it was, and the next operation tries again.
        spill_ = std::move(picture);
        pdfCr_ = std::move(cr_);
        cr_ = std::move(pc);
        // The new context has no clip yet, and this works on cr_, so it must follow the swap.
        applyClips();
        if (warnings_) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "a PDF page of more than %zu drawing operations: the rest is drawn as a picture of %d x %d "
                          "pixels",
                          kPdfOperations, w, h);
            warnings_->once(text);
        }
    }
    void paintSpill() {
        cairo_surface_flush(spill_.get());
        // This also destroys the picture's context and leaves pdfCr_ empty, ready for the next
        // page.
        cr_ = std::move(pdfCr_);
        cairo_t* c = cr_.get();
        cairo_save(c);
        cairo_identity_matrix(c);
        // The picture was clipped while it was drawn. The page's context still has the clip from
        // the moment of the swap, which would cut off whatever was drawn under later clips.
        cairo_reset_clip(c);
        cairo_scale(c, pageWidth_ / cairo_image_surface_get_width(spill_.get()),
                    pageHeight_ / cairo_image_surface_get_height(spill_.get()));
        cairo_set_source_surface(c, spill_.get(), 0, 0);
        cairo_paint(c);
        cairo_restore(c);
        // An empty spill_ lets the next page start as vector drawing again.
        spill_.reset();
    }

    double k_;
    // Device units per page point on each axis, set for each PNG page; both stay 1 in a PDF.
    double kx_ = 1, ky_ = 1;
    bool pdf_;
    // Not owned, and null for a PNG, as is warnings_.
    std::string* pdfOut_;
    Warnings* warnings_;
    Surface surface_;
    Context cr_;
    // While a PDF page draws onto its picture: the picture, and the page's own context.
    Surface spill_;
    Context pdfCr_;
    // Counted for each page and set to zero in beginPage.
    std::size_t operations_ = 0;
    double pageWidth_ = 0, pageHeight_ = 0;
    std::vector<Rings> clips_;
};

}  // namespace

// Reports failure by an empty string, where pngOf throws.
std::string encodePng(const Image& im) {
    Surface s = imageSurface(im);
    std::string out;
    if (!s || cairo_surface_write_to_png_stream(s.get(), appendBytes, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}

std::string pngOf(const LogSource& log, Warnings& warnings, double dpi) {
    // Pixels per point: 144 dpi gives 2, and 1 / k below is the size of one pixel in points, here
    // 0.5.
    const double k = dpi / 72.0;
    CairoCanvas canvas(k, false, nullptr);
    replay(
        log, canvas, warnings, 1 / k, true,
        [dpi, k](const PageSize& p) {
            // The limit is on pixels, so it depends on the dpi: a side of 4000 points passes at 72
            // dpi but needs about 16667 pixels at 300.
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

std::string pdfOf(const LogSource& log, Warnings& warnings) {
    std::string out;
    {
        // Declared after the string it writes to and closed off in its own block, so the canvas is
        // gone before the string is returned.
        CairoCanvas canvas(1, true, &out, &warnings);
        replay(log, canvas, warnings, 0.25, false, [](const PageSize& p) {
            if (p.width > kMaxPageSide || p.height > kMaxPageSide)
                throw OdError(eInvalidInput, OD_T("the page is larger than 16384 points a side"));
        });
        // Finishing writes the end of the PDF into the string; without it the document would be
        // incomplete. The status is read afterwards so that errors from this last write count too.
        cairo_surface_finish(canvas.surface());
        const cairo_status_t status = cairo_surface_status(canvas.surface());
        if (status != CAIRO_STATUS_SUCCESS) cairoFailed(status);
    }
    return out;
}

}  // namespace cadkit::render::detail
