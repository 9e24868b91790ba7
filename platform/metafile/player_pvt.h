// What the two record players share: a bounded view of a record's bytes, and the canvas that keeps
// the playback's own state (mapping, world transform, objects, path, clip) and draws through
// platform/gdi in device coordinates, the context's mapping set to MM_TEXT for the play.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::metafile {

// A record's bytes; reads outside it fail (ok() turns false) and answer 0.
class record_view {
public:
    record_view(const uint8_t* data, uint64_t size) : d_(data), n_(size) {}
    uint64_t size() const { return n_; }
    const uint8_t* data() const { return d_; }
    bool has(uint64_t offset, uint64_t count) const { return offset <= n_ && count <= n_ - offset; }
    uint16_t u16(uint64_t offset);
    int16_t s16(uint64_t offset) { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(uint64_t offset);
    int32_t s32(uint64_t offset) { return static_cast<int32_t>(u32(offset)); }
    float f32(uint64_t offset);
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

private:
    const uint8_t* d_;
    uint64_t n_;
    bool ok_ = true;
};

struct point {
    double x, y;
};

// The kinds of record (standard function numbers, enhanced record types) the calling thread's
// play met and did not draw, each once in the order first met; a play starts by clearing them.
void undrawn(uint32_t kind);
void undrawn_clear();

// x' = a x + c y + e, y' = b x + d y + f (the XFORM fields eM11, eM12, eM21, eM22, eDx, eDy).
struct affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    point apply(point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // this first, then next.
    affine then(const affine& n) const;
    bool axis_aligned() const { return b == 0 && c == 0; }
};

// A logical object of the metafile; gdi objects are made from it when it is used, sized by the
// transform of that moment.
struct mf_object {
    enum kind_t { none, pen, brush, font, region, other } kind = none;
    int style = 0;
    double width = 0;  // pen, logical units
    win::COLORREF colour = 0;
    int hatch = 0;
    // Brush: a packed DIB (header, table, bits) for a pattern brush, shared by the copies that
    // selections and saved states make.
    std::shared_ptr<const std::vector<uint8_t>> pattern;
    win::LOGFONTA logfont{};
    // Region: its rectangles in logical units.
    std::shared_ptr<const std::vector<win::RECT>> rects;
    uint64_t id = 0;  // tells apart objects whose gdi form is made once
};

// A font of the five numbers (height, width, escapement, orientation, weight) and, when given, the
// eight byte fields from lfItalic to lfPitchAndFamily.
mf_object font_object(const int32_t numbers[5], const uint8_t* flags);

// Paths collect figures in device coordinates.
struct figure {
    std::vector<point> pts;
    bool closed = false;
};

class canvas {
public:
    // dc: the target context; frame: the extra transform from the metafile's device space to
    // the context's device space (the enhanced play's fit to its rectangle; identity for a standard
    // metafile, whose start mapping is the context's). dpi: the resolution the fixed map modes
    // use. objects: size of the object table.
    canvas(win::HDC dc, const affine& frame, double dpi_x, double dpi_y, uint32_t objects);
    ~canvas();
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    // ---- state ----
    void set_map_mode(int mode);
    void set_window_org(double x, double y) { s_.wox = x, s_.woy = y; }
    void set_window_ext(double x, double y);
    void set_viewport_org(double x, double y) { s_.vox = x, s_.voy = y; }
    void set_viewport_ext(double x, double y);
    void offset_window_org(double dx, double dy) { s_.wox += dx, s_.woy += dy; }
    void offset_viewport_org(double dx, double dy) { s_.vox += dx, s_.voy += dy; }
    void scale_window_ext(double xn, double xd, double yn, double yd);
    void scale_viewport_ext(double xn, double xd, double yn, double yd);
    void set_world(const affine& w) { s_.world = w; }
    void modify_world(const affine& w, uint32_t mode);
    // Saved states are kept to this depth; deeper saves are not kept.
    static constexpr size_t kSaveMax = 4096;
    void save();
    void restore(int which);
    void set_text_colour(win::COLORREF c) { s_.text = c; }
    void set_bk_colour(win::COLORREF c) { s_.bk = c; }
    void set_bk_mode(int m) { s_.bk_mode = m; }
    void set_brush_origin(point p) { s_.brush_org = p; }
    void set_rop2(int r) { s_.rop2 = r; }
    void set_poly_fill(int m) { s_.poly_fill = m; }
    void set_stretch_mode(int m) { s_.stretch = m; }
    void set_text_align(uint32_t a) { s_.align = a; }
    void set_arc_direction(int d) { s_.clockwise = d == 2; }
    void move_to(point p) { s_.pos = p; }

    // ---- objects ----
    // The lowest free slot (standard metafiles); false when the table is full.
    bool add_object(mf_object o);
    // A given slot (enhanced metafiles); false outside the table.
    bool put_object(uint32_t index, mf_object o);
    bool select_object(uint32_t index);
    void select_stock(uint32_t stock);
    bool delete_object(uint32_t index);
    // Regions of the table: filled with a brush of the table (or the selected one), painted with
    // the selected brush, inverted, or made the clip. A slot holding no region does nothing.
    void fill_region(uint32_t region, uint32_t brush);
    void paint_region(uint32_t region);
    void invert_region(uint32_t region);
    void select_clip_region(uint32_t region);

    // ---- drawing, logical coordinates ----
    void polyline(const std::vector<point>& pts);
    void polyline_to(const std::vector<point>& pts);
    void polygons(const std::vector<std::vector<point>>& polys);
    void bezier(const std::vector<point>& pts, bool from_current);
    void line_to(point p);
    void rectangle(point a, point b);
    void round_rect(point a, point b, double w, double h);
    void ellipse(point a, point b);
    // kind: 0 arc, 1 chord, 2 pie; to_current: the arc-to form (a line from the current position).
    void arc(point a, point b, point start, point end, int kind, bool to_current);
    void set_pixel(point p, win::COLORREF c);
    // A flood fill from p with the brush (FLOODFILLBORDER: up to the colour; FLOODFILLSURFACE: over it).
    void flood_fill(point p, win::COLORREF c, uint32_t type);
    // u16 true: text is UTF-16 units (2 bytes each), else bytes of the text code page. dx, when
    // given, holds count advances in logical units, one a unit of text (with ETO_PDY in options,
    // count (x, y) pairs, y up the page). box, when given, is the
    // record's logical rectangle (corners a and b): ETO_OPAQUE in options fills it with the
    // background colour first, ETO_CLIPPED keeps the text inside it.
    void text(point at, const uint8_t* chars, uint32_t count, bool u16, const std::vector<int32_t>* dx = nullptr,
              uint32_t options = 0, const point* box = nullptr);
    // Fills a logical rectangle with the brush under a ternary raster operation.
    void pat_blt(point a, double w, double h, uint32_t rop);
    // A packed DIB (header, table, bits: bmi of bmi_size bytes, bits of bits_size bytes) into the
    // logical rectangle; false when the DIB is malformed. skipped, when given, is set for a DIB of
    // a coding not drawn (a JPEG or PNG stream without a decoder or that does not decode).
    bool stretch_dib(point dst, double dw, double dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                     const uint8_t* bmi, uint64_t bmi_size, const uint8_t* bits, uint64_t bits_size, uint32_t rop,
                     bool* skipped = nullptr);

    // ---- paths and clipping ----
    void begin_path();
    void end_path() { s_.in_path = false; }
    void abort_path();
    void close_figure();
    void fill_path(bool stroke, bool fill);
    void select_clip_path(int mode);
    void intersect_clip(point a, point b);
    void exclude_clip(point a, point b);
    void offset_clip(double dx, double dy);
    void reset_clip();

    // True once the drawing asked for more work than one play may take; the players then end the
    // play as failed.
    bool exhausted() const;

    // The device position of a logical point (frame, page and world transforms).
    point to_device(point p) const;

private:
    struct state {
        int map_mode = win::MM_TEXT;
        double wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
        affine world;
        win::COLORREF text = 0, bk = 0xFFFFFF;
        int bk_mode = win::OPAQUE, rop2 = win::R2_COPYPEN, poly_fill = win::ALTERNATE, stretch = win::BLACKONWHITE;
        uint32_t align = 0;
        bool clockwise = false;
        point pos{0, 0};
        point brush_org{0, 0};  // in the reference device's pixels (enhanced) or the device's
        // The selected objects (copies: deleting a selected object leaves it in effect); none
        // means the context's own object from before the play.
        mf_object pen, brush, font;
        bool in_path = false;
        std::optional<std::vector<win::RECT>> clip;  // device rectangles
    };
    affine page() const;
    double scale_x() const;
    double scale_y() const;
    // Makes the gdi pen, brush, font and modes of the state current on the context.
    void realise(bool pen, bool brush);
    bool pen_visible() const;
    double pen_device_width() const;
    // Adds the cost of a drawing about to be made; false (and nothing is to be drawn) once the
    // play's budget is spent.
    bool spend(double pixels);
    // Pixels of the device rectangle a-b inside the bitmap (at least 1).
    double visible_area(point a, point b) const;
    void device_polys(const std::vector<std::vector<point>>& dev, bool fill, bool stroke, bool closed);
    // The device rectangles of a region slot (none for a slot without a region).
    std::vector<win::RECT> region_rects(uint32_t region) const;
    void fill_device_rects(const std::vector<win::RECT>& rects);
    void apply_clip();
    win::RECT device_rect(point a, point b) const;
    void ellipse_points(point a, point b, double from, double sweep, std::vector<point>* out) const;

    win::HDC dc_;
    affine frame_;
    double dpi_x_, dpi_y_;
    state s_;
    std::vector<state> saved_;
    std::vector<mf_object> objects_;
    std::vector<figure> path_;
    std::vector<figure> finished_path_;
    // The gdi objects made for the current state, released when replaced.
    win::HPEN pen_ = nullptr;
    win::HBRUSH brush_ = nullptr;
    win::HFONT font_ = nullptr;
    std::string pen_key_, brush_key_, font_key_;
    win::HGDIOBJ first_pen_ = nullptr, first_brush_ = nullptr, first_font_ = nullptr;
    int saved_dc_ = 0;
    win::RECT bounds_{0, 0, 0, 0};  // the target's device rectangle
    uint64_t next_id_ = 1;
    double work_ = 0;  // pixel steps of the drawing so far
};

// The players: false when a record is malformed (the play ends there).
bool play_standard(win::HDC dc, const uint8_t* data, uint64_t size);
bool play_enhanced(win::HDC dc, const uint8_t* data, uint64_t size, const win::RECT& rect);

// Enhanced header fields the players and the handle checks use.
struct enhanced_header {
    int32_t bounds[4], frame[4];
    uint32_t signature, version, bytes, records;
    uint16_t handles;
    uint32_t device_px[2], device_mm[2];
};
bool enhanced_header_read(const uint8_t* data, uint64_t size, enhanced_header* h);

// The layout of a packed DIB's header and colour table, checked against the bytes that hold them.
struct dib_layout {
    uint32_t header_size;
    int32_t width, height;
    uint16_t bits;
    uint32_t compression;
    uint64_t table;  // entries of 4 bytes after the header (the masks of a 40-byte bit-fields header)
    uint64_t stride, rows;
    uint64_t head_bytes() const { return header_size + table * 4; }
    uint64_t pixel_bytes() const { return stride * rows; }
};
bool dib_layout_read(const uint8_t* bmi, uint64_t size, dib_layout* out);
// Whether the canvas draws a DIB of the layout: plain rows, bit fields, or run-length codes that
// match the depth (RLE8 at 8 bits, RLE4 at 4) of a bottom-up bitmap.
bool dib_drawable(const dib_layout& L);
// A pattern brush's DIB (header, table and bits in one block) in the form the canvas keeps: a
// 40-byte header with its table count, the table, the rows. False when the bits do not fit.
bool pattern_from_dib(const uint8_t* bmi, uint64_t bmi_size, const uint8_t* bits, uint64_t bits_size,
                      std::shared_ptr<const std::vector<uint8_t>>* out);

// v cut to [lo, hi] before it becomes an integer (NaN gives lo): step counts and sizes from
// coordinates the file chose.
inline int bounded(double v, int lo, int hi) { return !(v >= lo) ? lo : v >= hi ? hi : static_cast<int>(v); }

// Colour (COLORREF) of a 32-bit record field, the flags byte dropped.
inline win::COLORREF colour_of(uint32_t v) { return v & 0xFFFFFF; }

}  // namespace platform::metafile
