// The players' canvas: the metafile's mapping and world transform turn logical points into device
// points, shapes are flattened where the context has no call for them (arcs, Béziers, transformed
// ellipses), and everything is drawn through platform/gdi with the context in MM_TEXT.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/common/byte_order.h"
#include "platform/text/code_page.h"
#include "platform/metafile/metafile.h"
#include "player_pvt.h"

namespace platform::metafile {

namespace {

using win::POINT;
using win::RECT;

// Device coordinates handed to the context stay well inside 32 bits; the context cuts what
// reaches past its bitmap.
constexpr double kCoordMax = 1 << 29;
// Stretched bitmaps wider or taller than this on the device are not drawn.
constexpr double kBlitMax = 1 << 16;
// Work one play may do: area fills and blits count their pixels, polygon fills twice their edges
// times their rows, strokes eight times their length times the pen's width (weights of their cost
// per step). Some seconds of drawing at most, many times what large real drawings take.
constexpr double kWorkMax = double(uint64_t{1} << 32);
constexpr double kStrokeWeight = 8, kEdgeRowWeight = 2;
// Pens wider than this many device pixels are drawn this wide.
constexpr int kPenMax = 1024;
// Clip rectangles kept at most (exclusions split rectangles).
constexpr size_t kClipMax = 1024;

// Clamping comes before the rounding, so the conversion cannot overflow, and the difference of two
// results still fits in 32 bits. Not a number gives 0; halves round away from zero, 2.5 to 3.
int32_t dev(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp(v, -kCoordMax, kCoordMax)));
}

POINT dev_point(point p) { return {dev(p.x), dev(p.y)}; }

// Disjoint rectangles stay disjoint, and those that miss r drop out. The result may be empty,
// which as a clip means that nothing shows.
std::vector<RECT> intersect(const std::vector<RECT>& set, const RECT& r) {
    std::vector<RECT> out;
    for (const RECT& a : set) {
        RECT i;
        if (win::IntersectRect(&i, &a, &r)) out.push_back(i);
    }
    return out;
}

// A rectangle that r touches leaves up to four disjoint pieces: full-width bands above and below,
// then the sides between them. {0,0,10,10} less {2,2,5,5} gives {0,0,10,2}, {0,5,10,10}, {0,2,2,5}
// and {5,2,10,5}.
std::vector<RECT> subtract(const std::vector<RECT>& set, const RECT& r) {
    std::vector<RECT> out;
    for (const RECT& a : set) {
        RECT i;
        if (!win::IntersectRect(&i, &a, &r)) {
            out.push_back(a);
            continue;
        }
        if (a.top < i.top) out.push_back({a.left, a.top, a.right, i.top});
        if (i.bottom < a.bottom) out.push_back({a.left, i.bottom, a.right, a.bottom});
        if (a.left < i.left) out.push_back({a.left, i.top, i.left, i.bottom});
        if (i.right < a.right) out.push_back({i.right, i.top, a.right, i.bottom});
    }
    return out;
}

// A path's clip holds at most this many rectangles (a curve's clip takes about one a row).
constexpr size_t kClipPathMax = 1 << 15;

// A device point within the coordinate bound (not a number: 0).
point bounded(point p) {
    // Clamping would let a value that is not a number through, so the comparison with itself
    // catches it first.
    auto one = [](double v) { return v == v ? std::clamp(v, -kCoordMax, kCoordMax) : 0.0; };
    return {one(p.x), one(p.y)};
}

// One row of an area: disjoint spans [left, right), from the left.
using row_spans = std::vector<std::pair<int32_t, int32_t>>;

// The rows of the bitmap's rectangle inside closed figures (device points): pixel centres inside by
// the winding or alternate rule, through an edge table, so the work is the rows times the edges
// crossing each.
std::vector<row_spans> path_rows(const std::vector<figure>& figures, bool winding, const RECT& bounds) {
    const int32_t height = std::max(bounds.bottom - bounds.top, 0);
    std::vector<row_spans> rows(static_cast<size_t>(height));
    struct edge {
        double y0, y1, x0, slope;
        int dir;
    };
    std::vector<edge> edges;
    for (const figure& f : figures) {
        const size_t n = f.pts.size();
        // The modulo joins the last point to the first, which closes the figure; a figure of one
        // point has no edges.
        for (size_t i = 0; i < n && n > 1; ++i) {
            const point a = bounded(f.pts[i]), b = bounded(f.pts[(i + 1) % n]);
            // A level edge crosses no row's centre line, and its slope would divide by zero.
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            const point lo = down ? a : b, hi = down ? b : a;
            // Device point (x, y) is the corner of pixel (x, y): pixel centres sit half a unit in.
            edges.push_back({lo.y, hi.y, lo.x, (hi.x - lo.x) / (hi.y - lo.y), down ? 1 : -1});
        }
    }
    // Sorted by upper end, so one index running forward finds the edges that start at each row.
    std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.y0 < b.y0; });
    std::vector<const edge*> active;
    std::vector<std::pair<double, int>> cross;
    size_t next = 0;
    for (int32_t j = 0; j < height; ++j) {
        // An edge counts for a row when y0 <= yc < y1. Half open like this, a corner shared by two
        // edges that both run down is counted once, not twice.
        const double yc = static_cast<double>(bounds.top + j) + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const edge* e) { return e->y1 <= yc; });
        cross.clear();
        // Worked out from the edge's upper end for each row, so no rounding error gathers down a
        // long edge.
        for (const edge* e : active) cross.emplace_back(e->x0 + (yc - e->y0) * e->slope, e->dir);
        std::sort(cross.begin(), cross.end());
        int wind = 0;
        row_spans& row = rows[static_cast<size_t>(j)];
        for (size_t i = 0; i + 1 < cross.size(); ++i) {
            // With the winding rule the edge directions add up and zero means outside; with the
            // alternate rule each crossing adds 1 and an even count means outside.
            wind += winding ? cross[i].second : 1;
            if (winding ? wind == 0 : (wind & 1) == 0) continue;
            // Gives the first pixel whose centre lies at or right of the crossing: 2.5 gives 2 and
            // 2.6 gives 3. Crossings at 2.5 and 5.5 so cover pixels 2, 3 and 4.
            const double l = std::max<double>(bounds.left, std::ceil(cross[i].first - 0.5));
            const double r = std::min<double>(bounds.right, std::ceil(cross[i + 1].first - 0.5));
            if (l >= r) continue;
            const auto a = static_cast<int32_t>(l), b = static_cast<int32_t>(r);
            // Spans that touch or overlap become one. Equal areas then give equal rows, which
            // rects_of_rows compares to merge rows.
            if (!row.empty() && row.back().second >= a)
                row.back().second = std::max(row.back().second, b);
            else
                row.emplace_back(a, b);
        }
    }
    return rows;
}

// The rows of the bitmap's rectangle that disjoint rectangles cover.
std::vector<row_spans> rows_of_rects(const std::vector<RECT>& rects, const RECT& bounds) {
    // Bounds turned upside down give no rows rather than a huge unsigned size.
    const int32_t height = std::max(bounds.bottom - bounds.top, 0);
    std::vector<row_spans> rows(static_cast<size_t>(height));
    for (const RECT& r : rects) {
        RECT c;
        if (!win::IntersectRect(&c, &r, &bounds)) continue;
        for (int32_t y = c.top; y < c.bottom; ++y)
            rows[static_cast<size_t>(y - bounds.top)].emplace_back(c.left, c.right);
    }
    // The rectangles come in no set order, while a row's spans must run from the left.
    for (row_spans& row : rows) std::sort(row.begin(), row.end());
    return rows;
}

// Two rows' spans combined by a region mode (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF: a less b).
row_spans combine_spans(const row_spans& a, const row_spans& b, int mode) {
    // A sweep over the ends of both rows' spans, counting how deep it is inside a and b. With a =
    // [0,10) and b = [5,15), RGN_XOR gives [0,5) and [10,15), and RGN_DIFF gives [0,5).
    std::vector<std::pair<int32_t, int>> edges;  // x, +1/-1 for a (bit 0) and b (bit 1)
    for (const auto& s : a) edges.push_back({s.first, 1}), edges.push_back({s.second, -1});
    for (const auto& s : b) edges.push_back({s.first, 2}), edges.push_back({s.second, -2});
    std::sort(edges.begin(), edges.end());
    row_spans out;
    int in_a = 0, in_b = 0;
    bool open = false;
    int32_t start = 0;
    for (size_t i = 0; i < edges.size();) {
        const int32_t x = edges[i].first;
        // All ends at one x are applied before the state is tested, so touching spans such as
        // [0,5) and [5,8) come out joined and no empty span appears.
        for (; i < edges.size() && edges[i].first == x; ++i) {
            const int e = edges[i].second;
            (std::abs(e) == 1 ? in_a : in_b) += e > 0 ? 1 : -1;
        }
        const bool ia = in_a > 0, ib = in_b > 0;
        const bool in = mode == win::RGN_AND   ? ia && ib
                        : mode == win::RGN_OR  ? ia || ib
                        : mode == win::RGN_XOR ? ia != ib
                                               : ia && !ib;
        if (in && !open) start = x, open = true;
        if (!in && open) {
            out.emplace_back(start, x);
            open = false;
        }
    }
    return out;
}

// Rows back into rectangles, a run of rows with the same spans as one rectangle a span.
std::vector<RECT> rects_of_rows(const std::vector<row_spans>& rows, int32_t top) {
    // Ten equal rows from 0 that hold the span [2,5) become the one rectangle {2,0,5,10}. Rows
    // without spans give nothing.
    std::vector<RECT> out;
    for (size_t j = 0; j < rows.size();) {
        size_t k = j + 1;
        while (k < rows.size() && rows[k] == rows[j]) ++k;
        for (const auto& s : rows[j])
            out.push_back({s.first, top + static_cast<int32_t>(j), s.second, top + static_cast<int32_t>(k)});
        j = k;
    }
    return out;
}

// Decoded rows of a run-length coded DIB allocated at most (larger ones are not drawn).
constexpr uint64_t kRleRowsMax = uint64_t{1} << 28;

}  // namespace

namespace {

// Shared by all canvases of the process and atomic, so it may be set while another thread plays.
// While it is null, JPEG and PNG bitmaps are skipped.
std::atomic<compressed_dib_decoder> g_decoder{nullptr};

// The values of BI_JPEG and BI_PNG in a bitmap header's compression field.
constexpr uint32_t kJpeg = 4, kPng = 5;

}  // namespace

void compressed_dib_decoder_set(compressed_dib_decoder decoder) { g_decoder.store(decoder); }

// Tells from the layout alone whether stretch_dib can draw the bitmap. Run-length codes are taken
// only at their own depth and with a positive height, which means rows stored from the bottom up.
bool dib_drawable(const dib_layout& L) {
    if (L.compression == win::BI_RGB || L.compression == win::BI_BITFIELDS) return true;
    if (L.compression == kJpeg || L.compression == kPng) return g_decoder.load() != nullptr;
    return L.height > 0 &&
           ((L.compression == win::BI_RLE8 && L.bits == 8) || (L.compression == win::BI_RLE4 && L.bits == 4));
}

// The five numbers are height, width, escapement, orientation and weight. Without flags the byte
// fields keep the values of a new mf_object, and the face name is left to the caller.
mf_object font_object(const int32_t numbers[5], const uint8_t* flags) {
    mf_object o;
    o.kind = mf_object::font;
    win::LOGFONTA& lf = o.logfont;
    lf.lfHeight = numbers[0], lf.lfWidth = numbers[1], lf.lfEscapement = numbers[2], lf.lfOrientation = numbers[3];
    lf.lfWeight = numbers[4];
    if (flags) {
        lf.lfItalic = flags[0], lf.lfUnderline = flags[1], lf.lfStrikeOut = flags[2], lf.lfCharSet = flags[3];
        lf.lfOutPrecision = flags[4], lf.lfClipPrecision = flags[5], lf.lfQuality = flags[6];
        lf.lfPitchAndFamily = flags[7];
    }
    return o;
}

// Checks a bitmap header and works out where its table ends and how long its rows are. *out is
// written on success alone, so a caller must not use it after false.
bool dib_layout_read(const uint8_t* bmi, uint64_t size, dib_layout* out) {
    if (!bmi || size < 40) return false;
    dib_layout L{};
    L.header_size = load_le32(bmi);
    // Longer headers are accepted; their first 40 bytes have the same layout, and the table starts
    // after the full header.
    if (L.header_size < 40 || L.header_size > size) return false;
    L.width = static_cast<int32_t>(load_le32(bmi + 4));
    L.height = static_cast<int32_t>(load_le32(bmi + 8));
    L.bits = load_le16(bmi + 14);
    L.compression = load_le32(bmi + 16);
    const uint32_t used = load_le32(bmi + 32);
    // A negative height means rows from the top down. INT32_MIN is refused because it has no
    // positive counterpart in 32 bits.
    if (L.width <= 0 || L.height == 0 || L.height == INT32_MIN) return false;
    // A JPEG or PNG stream names no depth of its own: the picture it holds has its own layout.
    if ((L.compression == kJpeg || L.compression == kPng) && L.bits == 0) {
        L.rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(L.height)));
        *out = L;
        return true;
    }
    if (L.bits != 1 && L.bits != 4 && L.bits != 8 && L.bits != 16 && L.bits != 24 && L.bits != 32) return false;
    if (L.compression == win::BI_BITFIELDS && L.bits != 16 && L.bits != 32) return false;
    // A count of zero, or one too large for the depth, means the full table: at 8 bits, 16 stays
    // 16, while 0 and 300 both give 256.
    if (L.bits <= 8) L.table = used && used < (1u << L.bits) ? used : (1u << L.bits);
    // After a 40-byte header the three colour masks take the table's place, 4 bytes each; longer
    // headers hold them inside.
    if (L.compression == win::BI_BITFIELDS && L.header_size == 40) L.table = 3;
    // The header is known to fit by now, so the subtraction cannot wrap below zero.
    if (L.table * 4 > size - L.header_size) return false;
    L.rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(L.height)));
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which gives 8 words, or 32
    // bytes.
    L.stride = ((static_cast<uint64_t>(L.width) * L.bits + 31) / 32) * 4;
    // Dividing the bound keeps the product of stride and rows, which pixel data sizes rest on,
    // from overflowing 64 bits.
    if (L.rows && L.stride > (uint64_t{1} << 40) / L.rows) return false;
    *out = L;
    return true;
}

// False means a malformed bitmap. True with *out untouched means a sound bitmap that is not kept
// as a pattern, so callers have to look at *out as well.
bool pattern_from_dib(const uint8_t* bmi, uint64_t bmi_size, const uint8_t* bits, uint64_t bits_size,
                      std::shared_ptr<const std::vector<uint8_t>>* out) {
    dib_layout L;
    if (!dib_layout_read(bmi, bmi_size, &L)) return false;
    // Patterns are small tiles; anything else is not kept as one.
    if (L.compression != win::BI_RGB || L.width > 256 || L.rows > 256 || L.bits == 16) return true;
    if (L.pixel_bytes() > bits_size) return false;
    // The copy has one fixed shape, a 40-byte header, the table, then the pixels, whatever header
    // the source had.
    auto p = std::make_shared<std::vector<uint8_t>>(bmi, bmi + 40);
    store_le32(p->data(), 40);
    // The exact table size is stored because realise() finds the pixels at 40 + biClrUsed * 4.
    store_le32(p->data() + 32, static_cast<uint32_t>(L.table));
    p->insert(p->end(), bmi + L.header_size, bmi + L.head_bytes());
    p->insert(p->end(), bits, bits + L.pixel_bytes());
    *out = std::move(p);
    return true;
}

// A read past the record's end calls fail() and yields 0, so the bytes outside are not touched.
// u32 works the same way, and f32 goes through it.
uint16_t record_view::u16(uint64_t offset) {
    if (!has(offset, 2)) return fail(), 0;
    return load_le16(d_ + offset);
}

uint32_t record_view::u32(uint64_t offset) {
    if (!has(offset, 4)) return fail(), 0;
    return load_le32(d_ + offset);
}

// Infinities and values that are not numbers become 0, which keeps them out of the transforms.
float record_view::f32(uint64_t offset) {
    const uint32_t bits = u32(offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
}

// This transform is applied first, then n, and the order matters. Doubling and then moving by 10
// sends x = 3 to 16; moving first and then doubling sends it to 26.
affine affine::then(const affine& n) const {
    affine r;
    r.a = n.a * a + n.c * b;
    r.b = n.b * a + n.d * b;
    r.c = n.a * c + n.c * d;
    r.d = n.b * c + n.d * d;
    r.e = n.a * e + n.c * f + n.e;
    r.f = n.b * e + n.d * f + n.f;
    return r;
}

// A resolution of zero or less falls back to 96. The object table has a fixed size from here on:
// put_object refuses indexes beyond it instead of growing it.
canvas::canvas(win::HDC dc, const affine& frame, double dpi_x, double dpi_y, uint32_t objects)
    : dc_(dc), frame_(frame), dpi_x_(dpi_x > 0 ? dpi_x : 96), dpi_y_(dpi_y > 0 ? dpi_y : 96) {
    objects_.resize(objects);
    // The play starts with the colours and modes the caller has set on the context.
    s_.text = win::GetTextColor(dc);
    s_.bk = win::GetBkColor(dc);
    s_.bk_mode = win::GetBkMode(dc);
    s_.rop2 = win::GetROP2(dc);
    s_.poly_fill = win::GetPolyFillMode(dc);
    s_.stretch = win::GetStretchBltMode(dc);
    // Saved before the mapping is changed, so that the destructor's RestoreDC gives the caller its
    // own mapping, objects and clip back.
    saved_dc_ = win::SaveDC(dc);
    // The context's own pen, brush and font, used again whenever the metafile has selected none.
    first_pen_ = win::GetCurrentObject(dc, 1);
    first_brush_ = win::GetCurrentObject(dc, 2);
    first_font_ = win::GetCurrentObject(dc, 6);
    win::SetMapMode(dc, win::MM_TEXT);
    win::SetWindowOrgEx(dc, 0, 0, nullptr);
    win::SetViewportOrgEx(dc, 0, 0, nullptr);
    // Read after the mapping is reset, so the box is in device pixels. It stands for the bitmap
    // wherever work is estimated and wherever a clip is first built.
    win::GetClipBox(dc, &bounds_);
}

// The restore comes first because it puts the caller's objects back; GDI does not delete an object
// that is still selected.
canvas::~canvas() {
    win::RestoreDC(dc_, saved_dc_);
    if (pen_) win::DeleteObject(pen_);
    if (brush_) win::DeleteObject(brush_);
    if (font_) win::DeleteObject(font_);
}

// ---- state ------------------------------------------------------------------------------------------

void canvas::set_map_mode(int mode) {
    // An unknown mode leaves the current one in force.
    if (mode < win::MM_TEXT || mode > win::MM_ANISOTROPIC) return;
    s_.map_mode = mode;
}

void canvas::set_window_ext(double x, double y) {
    // page() divides by the window extents, so a zero must not get into the state; both old values
    // are kept.
    if (x == 0 || y == 0) return;
    s_.wex = x, s_.wey = y;
}

void canvas::set_viewport_ext(double x, double y) {
    // A zero here would flatten the picture onto a line.
    if (x == 0 || y == 0) return;
    s_.vex = x, s_.vey = y;
}

// Works on the current extents: 100 scaled by 3/2 becomes 150. Zero divisors are refused here, and
// a result of zero by set_window_ext.
void canvas::scale_window_ext(double xn, double xd, double yn, double yd) {
    if (xd == 0 || yd == 0) return;
    set_window_ext(s_.wex * xn / xd, s_.wey * yn / yd);
}

void canvas::scale_viewport_ext(double xn, double xd, double yn, double yd) {
    if (xd == 0 || yd == 0) return;
    set_viewport_ext(s_.vex * xn / xd, s_.vey * yn / yd);
}

// Mode 1 resets, 2 puts w before the current transform, 3 puts it after, and 4 replaces the
// transform. Other modes change nothing.
void canvas::modify_world(const affine& w, uint32_t mode) {
    switch (mode) {
        case 1: s_.world = affine{}; break;
        case 2: s_.world = w.then(s_.world); break;
        case 3: s_.world = s_.world.then(w); break;
        case 4: s_.world = w; break;
        default: break;
    }
}

void canvas::save() {
    // Each level keeps a copy of the state (patterns shared); past the bound a save is not kept,
    // so that a file of saves cannot make memory grow without end.
    if (saved_.size() < kSaveMax) saved_.push_back(s_);
}

void canvas::restore(int which) {
    // Negative: that many levels back; positive: the level of that number.
    size_t keep;
    // With three saved levels, -1 brings back the third and keeps two, while 1 brings back the
    // first and keeps none. A level that does not exist leaves the state alone.
    if (which < 0) {
        // Widened before the sign changes, since -INT32_MIN does not fit in 32 bits.
        const size_t back = static_cast<size_t>(-static_cast<int64_t>(which));
        if (back > saved_.size()) return;
        keep = saved_.size() - back;
    } else {
        if (which == 0 || static_cast<size_t>(which) > saved_.size()) return;
        keep = static_cast<size_t>(which) - 1;
    }
    s_ = saved_[keep];
    // The level brought back is dropped together with those above it, so it can be restored once.
    saved_.resize(keep);
    // The clip is put on the context at once; colours, modes, pen and brush wait for the next
    // realise().
    apply_clip();
}

// Builds the logical-to-device step from the mapping mode. The metric, English and twips modes
// have y pointing up, hence the negative sy. MM_LOMETRIC counts tenths of a millimetre, so at 96
// dpi 254 units make 96 pixels.
affine canvas::page() const {
    double sx = 1, sy = 1;
    switch (s_.map_mode) {
        case win::MM_LOMETRIC: sx = dpi_x_ / 254, sy = -dpi_y_ / 254; break;
        case win::MM_HIMETRIC: sx = dpi_x_ / 2540, sy = -dpi_y_ / 2540; break;
        case win::MM_LOENGLISH: sx = dpi_x_ / 100, sy = -dpi_y_ / 100; break;
        case win::MM_HIENGLISH: sx = dpi_x_ / 1000, sy = -dpi_y_ / 1000; break;
        case win::MM_TWIPS: sx = dpi_x_ / 1440, sy = -dpi_y_ / 1440; break;
        case win::MM_ISOTROPIC:
        case win::MM_ANISOTROPIC:
            sx = s_.vex / s_.wex, sy = s_.vey / s_.wey;
            if (s_.map_mode == win::MM_ISOTROPIC) {
                // Both axes take the smaller scale, each with its own sign: 2 and -3 become 2 and
                // -2, so shapes keep their proportions.
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx), sy = std::copysign(m, sy);
            }
            break;
        default: break;
    }
    affine p;
    p.a = sx, p.d = sy;
    // Chosen so that the window origin lands on the viewport origin: with wox = 100, sx = 2 and
    // vox = 10, e is -190, and x = 100 maps to 10.
    p.e = s_.vox - s_.wox * sx;
    p.f = s_.voy - s_.woy * sy;
    return p;
}

// World first, then the mapping mode, then the frame that places the whole picture. The transforms
// built in scale_x and scale_y keep the same order.
point canvas::to_device(point p) const { return frame_.apply(page().apply(s_.world.apply(p))); }

// The device length of one logical unit along x. Taking the length of the vector keeps it right
// under rotation; the sign of a mirrored axis is lost.
double canvas::scale_x() const {
    const affine t = s_.world.then(page()).then(frame_);
    return std::hypot(t.a, t.b);
}

double canvas::scale_y() const {
    const affine t = s_.world.then(page()).then(frame_);
    return std::hypot(t.c, t.d);
}

// ---- objects ------------------------------------------------------------------------------------------

bool canvas::add_object(mf_object o) {
    // The lowest free slot is taken, so a deleted object's index is handed out again. A full table
    // refuses the object.
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].kind == mf_object::none) return put_object(static_cast<uint32_t>(i), std::move(o));
    return false;
}

bool canvas::put_object(uint32_t index, mf_object o) {
    if (index >= objects_.size()) return false;
    // The slot must not look empty afterwards, or add_object would hand it out again.
    if (o.kind == mf_object::none) o.kind = mf_object::other;
    // A new id for each object stored, because the brush and font keys contain it: a slot filled
    // again must not match what was cached for its former object.
    o.id = next_id_++;
    objects_[index] = std::move(o);
    return true;
}

// The state takes a copy, so deleting the object later does not change what is selected. Kinds
// other than pen, brush and font are accepted without effect.
bool canvas::select_object(uint32_t index) {
    if (index >= objects_.size()) return false;
    const mf_object& o = objects_[index];
    if (o.kind == mf_object::pen) s_.pen = o;
    if (o.kind == mf_object::brush) s_.brush = o;
    if (o.kind == mf_object::font) s_.font = o;
    return true;
}

// Stock objects live outside the object table and go straight into the state. An unknown number
// changes nothing.
void canvas::select_stock(uint32_t stock) {
    static const win::COLORREF kBrushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
    mf_object o;
    // The high bit keeps these ids apart from the low numbers that put_object counts up.
    o.id = 0x80000000u + stock;
    if (stock <= win::NULL_BRUSH) {
        o.kind = mf_object::brush;
        o.style = stock == win::NULL_BRUSH ? static_cast<int>(win::BS_NULL) : static_cast<int>(win::BS_SOLID);
        o.colour = stock < win::NULL_BRUSH ? kBrushes[stock] : 0;
        s_.brush = o;
    } else if (stock >= win::WHITE_PEN && stock <= win::NULL_PEN) {
        o.kind = mf_object::pen;
        o.style = stock == win::NULL_PEN ? win::PS_NULL : win::PS_SOLID;
        o.colour = stock == win::WHITE_PEN ? 0xFFFFFF : 0;
        s_.pen = o;
    } else if (stock >= win::OEM_FIXED_FONT && stock <= win::DEFAULT_GUI_FONT && stock != win::DEFAULT_PALETTE) {
        s_.font = mf_object{};  // the context's own font
    }
}

bool canvas::delete_object(uint32_t index) {
    if (index >= objects_.size()) return false;
    // Leaves the slot free for add_object; a copy that is already selected stays in use.
    objects_[index] = mf_object{};
    return true;
}

// ---- realising the state on the context ------------------------------------------------------------------

void canvas::realise(bool pen, bool brush) {
    // The state reaches the context here, right before something is drawn, so records that change
    // it cost no calls on the context.
    win::SetTextColor(dc_, s_.text);
    win::SetBkColor(dc_, s_.bk);
    win::SetBkMode(dc_, s_.bk_mode);
    win::SetROP2(dc_, s_.rop2);
    win::SetPolyFillMode(dc_, s_.poly_fill);
    win::SetStretchBltMode(dc_, s_.stretch);
    // Scaled as the play scales the reference device; without the record tiles start at the
    // device's origin, as before the play.
    const point org{frame_.a * s_.brush_org.x + frame_.c * s_.brush_org.y,
                    frame_.b * s_.brush_org.x + frame_.d * s_.brush_org.y};
    win::SetBrushOrgEx(dc_, dev(std::clamp(org.x, -1e9, 1e9)), dev(std::clamp(org.y, -1e9, 1e9)), nullptr);
    if (pen) {
        const mf_object& p = s_.pen;
        if (p.kind != mf_object::pen) {
            win::SelectObject(dc_, first_pen_);
        } else {
            // The low four bits hold the line style; the rest of the value describes ends and
            // joins and is not used here.
            const int style = p.style & 0xF;
            // At least one pixel, so that a thin pen on a small scale stays visible.
            const int width = bounded(std::round(pen_device_width()), 1, kPenMax);
            // All that decides the pen's look is in the key, so equal pens share one object even
            // when they come from different slots. A changed scale changes the width and makes a
            // new pen.
            const std::string key =
                std::to_string(style) + ":" + std::to_string(width) + ":" + std::to_string(p.colour);
            if (key != pen_key_ || !pen_) {
                win::HPEN made = win::CreatePen(style > win::PS_INSIDEFRAME ? win::PS_SOLID : style, width, p.colour);
                // The new pen is selected before the old one is deleted, since a selected object
                // cannot be deleted. The brush and the font follow the same order.
                win::SelectObject(dc_, made);
                if (pen_) win::DeleteObject(pen_);
                pen_ = made, pen_key_ = key;
            } else {
                win::SelectObject(dc_, pen_);
            }
        }
    }
    if (brush) {
        const mf_object& b = s_.brush;
        if (b.kind != mf_object::brush) {
            win::SelectObject(dc_, first_brush_);
            return;
        }
        // The id stands for the pattern's bytes, which are not part of the key: two patterns with
        // equal style and colour must not share a brush.
        const std::string key = std::to_string(b.id) + ":" + std::to_string(b.style) + ":" + std::to_string(b.colour) +
                                ":" + std::to_string(b.hatch);
        if (key == brush_key_ && brush_) {
            win::SelectObject(dc_, brush_);
            return;
        }
        win::HBRUSH made = nullptr;
        if (b.style == static_cast<int>(win::BS_PATTERN) && b.pattern && !b.pattern->empty()) {
            const std::vector<uint8_t>& pattern = *b.pattern;
            const auto* info = reinterpret_cast<const win::BITMAPINFO*>(pattern.data());
            void* bits = nullptr;
            win::HBITMAP bm = win::CreateDIBSection(dc_, info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bm && bits) {
                const auto& h = info->bmiHeader;
                const uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
                const uint64_t need = stride * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biHeight)));
                // Relies on the shape pattern_from_dib gives its copies: a 40-byte header and an
                // exact table count.
                const uint64_t offset = 40 + uint64_t{h.biClrUsed} * 4;
                // Compared by subtraction, after the offset is known to fit, so nothing is read
                // past the copy's end.
                if (offset <= pattern.size() && need <= pattern.size() - offset)
                    std::memcpy(bits, pattern.data() + offset, need);
                made = win::CreatePatternBrush(bm);
            }
            if (bm) win::DeleteObject(bm);
        }
        // A pattern that could not be made becomes a solid brush of the object's colour, so the
        // shape is still painted.
        if (!made) {
            win::LOGBRUSH lb{
                static_cast<win::UINT>(b.style == static_cast<int>(win::BS_PATTERN) ? win::BS_SOLID : b.style),
                b.colour, static_cast<std::uintptr_t>(b.hatch)};
            made = win::CreateBrushIndirect(&lb);
        }
        if (!made) made = win::CreateSolidBrush(b.colour);
        win::SelectObject(dc_, made);
        if (brush_) win::DeleteObject(brush_);
        brush_ = made, brush_key_ = key;
    }
}

// Charges the cost against the budget of the whole play and tells whether drawing may go on.
// Callers ask before they draw. The total is not lowered here, so once it is past the bound, later
// calls are refused too.
bool canvas::spend(double pixels) {
    // A negative cost, or one that is not a number, is charged as a whole budget.
    if (!(pixels >= 0)) pixels = kWorkMax;
    // The cap keeps the sum finite while it still lies above the bound.
    work_ = std::min(work_ + pixels, 2 * kWorkMax);
    return work_ <= kWorkMax;
}

bool canvas::exhausted() const { return work_ > kWorkMax; }

// Pixels of the box that fall on the bitmap, edges included, and at least 1, so shapes outside it
// cost something too. On a 100 by 100 bitmap, (-10, 0) to (20, 5) counts 21 * 6 = 126.
double canvas::visible_area(point a, point b) const {
    const double right = bounds_.right, bottom = bounds_.bottom;
    const double l = std::max(std::min(a.x, b.x), 0.0), r = std::min(std::max(a.x, b.x), right);
    const double t = std::max(std::min(a.y, b.y), 0.0), btm = std::min(std::max(a.y, b.y), bottom);
    return (r > l ? r - l + 1 : 1) * (btm > t ? btm - t + 1 : 1);
}

// May be less than 1, or 0 for a pen of no width; callers that divide by it or multiply with it
// set their own lower bound.
double canvas::pen_device_width() const {
    return s_.pen.kind == mf_object::pen ? std::fabs(s_.pen.width * scale_x()) : 1.0;
}

// Without a selected pen the context's own draws, which counts as visible.
bool canvas::pen_visible() const { return s_.pen.kind != mf_object::pen || (s_.pen.style & 0xF) != win::PS_NULL; }

// ---- drawing ----------------------------------------------------------------------------------------------

void canvas::device_polys(const std::vector<std::vector<point>>& dev_polys, bool fill, bool stroke, bool closed) {
    // While a path is open, shapes are collected in device points and nothing is drawn or charged.
    // Later changes of the transform therefore do not move them.
    if (s_.in_path) {
        for (const auto& p : dev_polys) path_.push_back({p, closed});
        return;
    }
    // What the shapes will cost, before they are drawn: a fill about its edges times the rows it
    // spans, a stroke its length (cut to the bitmap's diagonal per segment) times the pen's width.
    double work = 0;
    const double bt = bounds_.top, bb = bounds_.bottom, bw = bounds_.right - bounds_.left;
    const double diagonal = std::hypot(bw, bb - bt) + 2 * pen_device_width() + 2;
    for (const auto& p : dev_polys) {
        double top = 1e300, bottom = -1e300;
        for (size_t i = 0; i < p.size(); ++i) {
            top = std::min(top, p[i].y), bottom = std::max(bottom, p[i].y);
            // A closed shape has one more segment, from its last point back to the first.
            if (stroke && (closed || i + 1 < p.size())) {
                const point& q = p[(i + 1) % p.size()];
                work += kStrokeWeight * std::min(std::hypot(q.x - p[i].x, q.y - p[i].y), diagonal) *
                        std::max(1.0, pen_device_width());
            }
        }
        if (fill && closed)
            work += static_cast<double>(p.size()) * std::clamp(std::min(bottom, bb) - std::max(top, bt), 0.0, bb - bt);
    }
    if (!spend(work)) return;
    // The state's pen and brush go in first, then the null objects below replace the one not
    // wanted, because PolyPolygon both fills and outlines.
    realise(stroke, fill);
    if (!fill) win::SelectObject(dc_, win::GetStockObject(win::NULL_BRUSH));
    if (!stroke) win::SelectObject(dc_, win::GetStockObject(win::NULL_PEN));
    std::vector<POINT> pts;
    std::vector<int> counts;
    for (const auto& p : dev_polys) {
        // Dropped from both lists together, since the counts have to add up to the points passed.
        if (p.size() < 2) continue;
        for (const point& q : p) pts.push_back(dev_point(q));
        counts.push_back(static_cast<int>(p.size()));
    }
    if (counts.empty()) return;
    if (closed) {
        // All the polygons go in one call, so that the fill mode works across them and an inner
        // one can cut a hole.
        win::PolyPolygon(dc_, pts.data(), counts.data(), static_cast<int>(counts.size()));
    } else if (stroke) {
        size_t first = 0;
        for (int n : counts) {
            win::Polyline(dc_, pts.data() + first, n);
            first += static_cast<size_t>(n);
        }
    }
}

void canvas::polyline(const std::vector<point>& pts) {
    if (pts.empty()) return;
    std::vector<point> d;
    for (const point& p : pts) d.push_back(to_device(p));
    if (s_.in_path) {
        path_.push_back({d, false});
    } else {
        device_polys({d}, false, true, false);
    }
    // The position is kept in logical coordinates, so a change of mapping moves it along with the
    // picture.
    s_.pos = pts.back();
}

void canvas::polyline_to(const std::vector<point>& pts) {
    if (pts.empty()) return;
    std::vector<point> all{s_.pos};
    all.insert(all.end(), pts.begin(), pts.end());
    // In a path, an open figure is continued and the start is not added a second time. After
    // close_figure a new figure begins at the current position.
    if (s_.in_path && !path_.empty() && !path_.back().closed) {
        for (const point& p : pts) path_.back().pts.push_back(to_device(p));
        s_.pos = pts.back();
        return;
    }
    polyline(all);
}

void canvas::line_to(point p) { polyline_to({p}); }

void canvas::polygons(const std::vector<std::vector<point>>& polys) {
    std::vector<std::vector<point>> d;
    for (const auto& poly : polys) {
        d.emplace_back();
        for (const point& p : poly) d.back().push_back(to_device(p));
    }
    // Filled and outlined together, so that overlapping polygons follow the fill mode.
    device_polys(d, true, true, true);
}

void canvas::bezier(const std::vector<point>& pts, bool from_current) {
    std::vector<point> ctl;
    if (from_current) ctl.push_back(s_.pos);
    ctl.insert(ctl.end(), pts.begin(), pts.end());
    // One curve needs four points, counting the current position when it is the start. With fewer,
    // nothing is drawn and the position stays.
    if (ctl.size() < 4) return;
    std::vector<point> out{to_device(ctl[0])};
    // Neighbouring curves share an end point, so 7 points make 2 curves.
    for (size_t i = 0; i + 3 < ctl.size(); i += 3) {
        const point p0 = to_device(ctl[i]), p1 = to_device(ctl[i + 1]), p2 = to_device(ctl[i + 2]),
                    p3 = to_device(ctl[i + 3]);
        const double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                           std::hypot(p3.x - p2.x, p3.y - p2.y);
        // Steps of about four pixels, or of the pen's width when that is more, measured along the
        // control points, which is never shorter than the curve. 200 pixels with a thin pen give
        // 50 steps.
        const int n = bounded(len / std::max(4.0, pen_device_width()), 4, 64);
        for (int k = 1; k <= n; ++k) {
            const double t = static_cast<double>(k) / n, u = 1 - t;
            out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                           u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
    }
    // The end of the last whole curve: of 9 points the first 7 are used, and the position becomes
    // point 6, counted from 0.
    s_.pos = ctl[ctl.size() - 1 - (ctl.size() - 1) % 3];
    if (s_.in_path && from_current && !path_.empty() && !path_.back().closed) {
        // The first point is left out because the open figure is already there.
        path_.back().pts.insert(path_.back().pts.end(), out.begin() + 1, out.end());
        return;
    }
    device_polys({out}, false, true, false);
}

// Adds points of the ellipse in the box a to b, in device coordinates. Angles start at the right
// and a positive sweep runs counter-clockwise on the screen, as y is subtracted. Both ends are
// included, so n steps give n + 1 points.
void canvas::ellipse_points(point a, point b, double from, double sweep, std::vector<point>* out) const {
    const point da = to_device(a), db = to_device(b);
    const double cx = (da.x + db.x) / 2, cy = (da.y + db.y) / 2;
    const double rx = std::fabs(db.x - da.x) / 2, ry = std::fabs(db.y - da.y) / 2;
    // Steps of about two pixels, or of the pen's width when it is wider (its squares overlap).
    const int n = bounded(std::fabs(sweep) * std::max(rx, ry) / std::max(2.0, pen_device_width()), 8, 720);
    for (int k = 0; k <= n; ++k) {
        const double t = from + sweep * k / n;
        out->push_back({cx + rx * std::cos(t), cy - ry * std::sin(t)});
    }
}

void canvas::rectangle(point a, point b) {
    const point da = to_device(a), db = to_device(b);
    const affine t = s_.world.then(page()).then(frame_);
    const double w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
    // The cut leaves this much outside the bitmap, so the outline along a cut edge stays out of
    // sight instead of appearing at the border.
    const double margin = 4 + std::min(pen_device_width(), double{kPenMax});
    if (!s_.in_path && t.axis_aligned()) {
        // The context's own rectangle (right and bottom edges outside), cut to the bitmap.
        auto cut = [&](double v, double lo, double hi) { return dev(std::clamp(v, lo - margin, hi + margin)); };
        if (!spend(visible_area(da, db) + kStrokeWeight * 2 * (w + h) * margin)) return;
        realise(true, true);
        win::Rectangle(dc_, cut(std::min(da.x, db.x), 0, w), cut(std::min(da.y, db.y), 0, h),
                       cut(std::max(da.x, db.x), 0, w), cut(std::max(da.y, db.y), 0, h));
        return;
    }
    // Under rotation or shear the four corners are mapped one by one; a path needs the shape as
    // points as well.
    polygons({{a, {b.x, a.y}, b, {a.x, b.y}}});
}

void canvas::round_rect(point a, point b, double rw, double rh) {
    const point da = to_device(a), db = to_device(b);
    const double l = std::min(da.x, db.x), r = std::max(da.x, db.x), t = std::min(da.y, db.y),
                 btm = std::max(da.y, db.y);
    // rw and rh are whole widths of the corner ellipse, hence the halves. The radii end at half
    // the box, where opposite corners meet.
    const double ex = std::min(std::fabs(rw * scale_x()) / 2, (r - l) / 2),
                 ey = std::min(std::fabs(rh * scale_y()) / 2, (btm - t) / 2);
    std::vector<point> pts;
    const double pi = std::numbers::pi;
    // Top right, top left, bottom left, bottom right: the order in which the angle below passes
    // the quarters, so the points run round the shape once.
    const point centres[4] = {{r - ex, t + ey}, {l + ex, t + ey}, {l + ex, btm - ey}, {r - ex, btm - ey}};
    for (int q = 0; q < 4; ++q) {
        const int n = bounded(std::max(ex, ey), 2, 180);
        for (int k = 0; k <= n; ++k) {
            const double ang = q * pi / 2 + (pi / 2) * k / n;
            pts.push_back({centres[q].x + ex * std::cos(ang), centres[q].y - ey * std::sin(ang)});
        }
    }
    device_polys({pts}, true, true, true);
}

void canvas::ellipse(point a, point b) {
    const point da = to_device(a), db = to_device(b);
    const affine t = s_.world.then(page()).then(frame_);
    const double w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
    // Boxes that reach further out than this are flattened below into at most 720 steps instead of
    // being handed to the context.
    const bool near = std::fabs(da.x) < 4 * w + 64 && std::fabs(db.x) < 4 * w + 64 && std::fabs(da.y) < 4 * h + 64 &&
                      std::fabs(db.y) < 4 * h + 64;
    if (!s_.in_path && t.axis_aligned() && near) {
        if (!spend(visible_area(da, db) + kStrokeWeight * 2 * (w + h) * std::max(1.0, pen_device_width()))) return;
        realise(true, true);
        win::Ellipse(dc_, dev(std::min(da.x, db.x)), dev(std::min(da.y, db.y)), dev(std::max(da.x, db.x)),
                     dev(std::max(da.y, db.y)));
        return;
    }
    std::vector<point> pts;
    ellipse_points(a, b, 0, 2 * std::numbers::pi, &pts);
    device_polys({pts}, true, true, true);
}

void canvas::arc(point a, point b, point start, point end, int kind, bool to_current) {
    const point da = to_device(a), db = to_device(b), ds = to_device(start), de = to_device(end);
    const double cx = (da.x + db.x) / 2, cy = (da.y + db.y) / 2;
    // A flat box would otherwise divide by zero in the angles below.
    const double rx = std::max(std::fabs(db.x - da.x) / 2, 1e-9), ry = std::max(std::fabs(db.y - da.y) / 2, 1e-9);
    // start and end give directions from the centre and need not lie on the ellipse. Dividing by
    // the radii turns each into the angle that ellipse_points steps through; y changes sign
    // because device y points down.
    const double t0 = std::atan2(-(ds.y - cy) / ry, (ds.x - cx) / rx);
    const double t1 = std::atan2(-(de.y - cy) / ry, (de.x - cx) / rx);
    const double two_pi = 2 * std::numbers::pi;
    // The difference of two atan2 results may be negative, so full turns are added before the
    // remainder is taken. From 90 degrees to 0 the sweep is 270.
    double sweep = std::fmod(t1 - t0 + 2 * two_pi, two_pi);
    if (sweep == 0) sweep = two_pi;
    // The same two ends joined the other way round: 270 degrees becomes -90.
    if (s_.clockwise) sweep -= two_pi;
    std::vector<point> pts;
    ellipse_points(a, b, t0, sweep, &pts);
    // Kind 0 is the bare arc, stroked and left open. The others are closed and filled: 2 goes
    // through the centre as a pie, the rest close with a straight chord.
    if (kind == 0) {
        if (to_current) pts.insert(pts.begin(), to_device(s_.pos));
        device_polys({pts}, false, true, false);
        if (to_current && !pts.empty()) {
            // The current position moves to the arc's end, back in logical coordinates.
            s_.pos = end;
        }
        return;
    }
    if (kind == 2) pts.push_back({cx, cy});
    device_polys({pts}, true, true, true);
}

void canvas::set_pixel(point p, win::COLORREF c) {
    if (s_.in_path) return;
    const point d = to_device(p);
    win::SetPixel(dc_, dev(d.x), dev(d.y), c);
}

// A region's rectangles are mapped when they are used, so the transform of that moment counts. A
// wrong index or another kind of object gives an empty list, as do rectangles that shrink to
// nothing.
std::vector<RECT> canvas::region_rects(uint32_t region) const {
    std::vector<RECT> out;
    if (region >= objects_.size() || objects_[region].kind != mf_object::region || !objects_[region].rects) return out;
    for (const RECT& r : *objects_[region].rects) {
        const RECT d = device_rect({static_cast<double>(r.left), static_cast<double>(r.top)},
                                   {static_cast<double>(r.right), static_cast<double>(r.bottom)});
        if (d.left < d.right && d.top < d.bottom) out.push_back(d);
    }
    return out;
}

void canvas::fill_device_rects(const std::vector<RECT>& rects) {
    double area = 0;
    for (const RECT& r : rects)
        area += visible_area({static_cast<double>(r.left), static_cast<double>(r.top)},
                             {static_cast<double>(r.right), static_cast<double>(r.bottom)});
    // The sum for all rectangles is charged at once, so a region is painted whole or not at all.
    if (rects.empty() || !spend(area)) return;
    realise(false, true);
    for (const RECT& r : rects) win::FillRect(dc_, &r, brush_ ? brush_ : static_cast<win::HBRUSH>(first_brush_));
}

void canvas::fill_region(uint32_t region, uint32_t brush) {
    if (s_.in_path || brush >= objects_.size() || objects_[brush].kind != mf_object::brush) return;
    // The region is filled with the named brush without selecting it for later records: the
    // state's brush is put back after the fill.
    const mf_object selected = s_.brush;
    s_.brush = objects_[brush];
    fill_device_rects(region_rects(region));
    s_.brush = selected;
}

void canvas::paint_region(uint32_t region) {
    if (!s_.in_path) fill_device_rects(region_rects(region));
}

void canvas::invert_region(uint32_t region) {
    if (s_.in_path) return;
    const std::vector<RECT> rects = region_rects(region);
    double area = 0;
    for (const RECT& r : rects)
        area += visible_area({static_cast<double>(r.left), static_cast<double>(r.top)},
                             {static_cast<double>(r.right), static_cast<double>(r.bottom)});
    // No realise() is needed, since inverting uses neither pen, brush nor colours.
    if (rects.empty() || !spend(area)) return;
    for (const RECT& r : rects) win::InvertRect(dc_, &r);
}

void canvas::select_clip_region(uint32_t region) {
    if (region >= objects_.size() || objects_[region].kind != mf_object::region) return;
    std::vector<RECT> rects = region_rects(region);
    // Past the bound the clip stays as it was. A region without rectangles is accepted and hides
    // everything.
    if (rects.size() > kClipPathMax) return;
    s_.clip = std::move(rects);
    apply_clip();
}

void canvas::flood_fill(point p, win::COLORREF c, uint32_t type) {
    if (s_.in_path || type > win::FLOODFILLSURFACE) return;
    // The fill may reach every pixel of the bitmap, and looks at each several times.
    const double bitmap = static_cast<double>(bounds_.right - bounds_.left) * (bounds_.bottom - bounds_.top);
    // Charged in full beforehand, because the reach of the fill is not known until it has run.
    if (!spend(16 * std::max(bitmap, 1.0))) return;
    realise(false, true);
    const point d = to_device(p);
    win::ExtFloodFill(dc_, dev(d.x), dev(d.y), c, type);
}

void canvas::text(point at, const uint8_t* chars, uint32_t count, bool u16, const std::vector<int32_t>* dx,
                  uint32_t options, const point* box) {
    // With ETO_PDY dx holds (x, y) pairs.
    const bool pdy = (options & win::ETO_PDY) != 0;
    // Without a box the options go, as the context would have no rectangle to fill or cut to.
    // ETO_PDY is removed here as well and comes back once the pairs have been converted.
    options &= box ? win::ETO_OPAQUE | win::ETO_CLIPPED : 0u;
    // An opaque rectangle is filled even without text, as a record that clears a field does.
    if (s_.in_path || (count == 0 && !(options & win::ETO_OPAQUE))) return;
    // UTF-16 text is drawn as such: through the code page, the characters it lacks would be lost.
    std::string bytes;
    std::u16string wide;
    if (u16) {
        wide.resize(count);
        // Read byte by byte, so chars need not be aligned. count is in 16-bit units, so 2 * count
        // bytes have to be there.
        for (uint32_t i = 0; i < count; ++i) wide[i] = static_cast<char16_t>(load_le16(chars + 2 * i));
    } else {
        bytes.assign(reinterpret_cast<const char*>(chars), count);
    }
    realise(false, false);
    // The canvas keeps the current position itself, in logical units; the context must not use its
    // own.
    const uint32_t align = s_.align & ~win::TA_UPDATECP;
    win::SetTextAlign(dc_, align);
    if (s_.align & win::TA_UPDATECP) at = s_.pos;
    const point d = to_device(at);
    if (s_.font.kind == mf_object::font) {
        win::LOGFONTA lf = s_.font.logfont;
        const double sy = scale_y(), sx = scale_x();
        lf.lfHeight = bounded(std::round(lf.lfHeight * sy), -8192, 8192);
        // Small text can round to 0, which would ask for the default height, so it becomes one
        // pixel with the sign kept: -12 at a scale of 0.03 gives -1.
        if (lf.lfHeight == 0 && s_.font.logfont.lfHeight != 0) lf.lfHeight = s_.font.logfont.lfHeight < 0 ? -1 : 1;
        // A width of 0 lets the font choose its normal proportions; negative widths end up there
        // too.
        lf.lfWidth = bounded(std::round(lf.lfWidth * sx), 0, 8192);
        // Ends the name within its 32 bytes, whatever the record held.
        lf.lfFaceName[31] = '\0';
        const std::string key =
            std::to_string(s_.font.id) + ":" + std::to_string(lf.lfHeight) + ":" + std::to_string(lf.lfWidth);
        if (key != font_key_ || !font_) {
            win::HFONT made = win::CreateFontIndirectA(&lf);
            // Nothing is drawn without the font, and the one cached before stays in place.
            if (!made) return;
            win::SelectObject(dc_, made);
            if (font_) win::DeleteObject(font_);
            font_ = made, font_key_ = key;
        } else {
            win::SelectObject(dc_, font_);
        }
    } else {
        win::SelectObject(dc_, first_font_);
    }
    const double cell = s_.font.kind == mf_object::font ? std::fabs(s_.font.logfont.lfHeight * scale_y()) + 1 : 16;
    const size_t chars_drawn = u16 ? wide.size() : bytes.size();
    // A spaced run lays out and draws each character alone, some 15 microseconds each whatever
    // its size: as much as filling tens of thousands of pixels.
    constexpr double kSpacedCharacter = 32768;
    // Advances count only when there is exactly one for each character, or one pair with ETO_PDY.
    // Any other number is ignored and the font's own spacing is used.
    const bool spaced = dx && dx->size() == (pdy ? 2 * size_t{count} : size_t{count});
    if (!spend(static_cast<double>(chars_drawn) *
               (std::min(cell * cell, visible_area({0, 0}, {1e9, 1e9})) + (spaced ? kSpacedCharacter : 0))))
        return;
    // The advances in device pixels, each origin rounded from the exact sum so that no error
    // gathers along the run.
    std::vector<int> spacing;
    if (spaced) {
        const double s = scale_x();
        // A y advance moves the next origin up the page, as the device sees the logical axes.
        const affine t = s_.world.then(page()).then(frame_);
        const size_t step = pdy ? 2 : 1;
        spacing.reserve(dx->size());
        double sum = 0, rise = 0;
        int64_t placed = 0, raised = 0;
        for (size_t i = 0; i < count; ++i) {
            // Three advances of 3 at a scale of 0.5 have the sums 1.5, 3 and 4.5, rounded 2, 3 and
            // 5, so the steps are 2, 1 and 2. Rounded one by one they would be 2 each, one pixel
            // too long in all.
            const int32_t advance = (*dx)[step * i];
            sum += advance * s;
            const int64_t next = static_cast<int64_t>(std::llround(std::clamp(sum, -1e9, 1e9)));
            spacing.push_back(static_cast<int>(next - placed));
            placed = next;
            if (!pdy) continue;
            rise += t.d * (*dx)[step * i + 1] - t.b * advance;
            const int64_t up = static_cast<int64_t>(std::llround(std::clamp(rise, -1e9, 1e9)));
            spacing.push_back(static_cast<int>(up - raised));
            raised = up;
        }
        if (pdy) options |= win::ETO_PDY;
    }
    const int* advances = spacing.empty() ? nullptr : spacing.data();
    win::RECT device_box{};
    const bool boxed = (options & (win::ETO_OPAQUE | win::ETO_CLIPPED)) != 0;
    // These options survive only with a box, so box can be read here.
    if (boxed) {
        const point p0 = to_device(box[0]), p1 = to_device(box[1]);
        // The box is cut one pixel outside the bitmap, which changes nothing that can be seen.
        const double bw = bounds_.right + 1, bh = bounds_.bottom + 1;
        device_box = {dev(std::clamp(std::min(p0.x, p1.x), -1.0, bw)), dev(std::clamp(std::min(p0.y, p1.y), -1.0, bh)),
                      dev(std::clamp(std::max(p0.x, p1.x), -1.0, bw)), dev(std::clamp(std::max(p0.y, p1.y), -1.0, bh))};
        if (!spend(visible_area(p0, p1))) return;
    }
    const win::RECT* r = boxed ? &device_box : nullptr;
    if (u16)
        win::ExtTextOutW(dc_, dev(d.x), dev(d.y), options, r, wide.data(), count, advances);
    else
        win::ExtTextOutA(dc_, dev(d.x), dev(d.y), options, r, bytes.data(), count, advances);
}

void canvas::pat_blt(point a, double w, double h, uint32_t rop) {
    if (s_.in_path) return;
    const point d0 = to_device(a), d1 = to_device({a.x + w, a.y + h});
    const double bw = bounds_.right, bh = bounds_.bottom;
    // The edges are put in order, so a negative extent or a mirrored axis still gives a positive
    // size, and are cut one pixel outside the bitmap.
    const int32_t l = dev(std::clamp(std::min(d0.x, d1.x), -1.0, bw + 1)),
                  r = dev(std::clamp(std::max(d0.x, d1.x), -1.0, bw + 1)),
                  t = dev(std::clamp(std::min(d0.y, d1.y), -1.0, bh + 1)),
                  b = dev(std::clamp(std::max(d0.y, d1.y), -1.0, bh + 1));
    if (!spend(visible_area(d0, d1))) return;
    realise(false, true);
    win::PatBlt(dc_, l, t, r - l, b - t, rop);
}

// False means a malformed bitmap. True covers a drawn one as well as those left out: clipped away,
// too large, over the budget or inside a path. *skipped is set for codings that cannot be drawn.
bool canvas::stretch_dib(point dst, double dw, double dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         const uint8_t* bmi, uint64_t bmi_size, const uint8_t* bits, uint64_t bits_size, uint32_t rop,
                         bool* skipped) {
    dib_layout L;
    if (!dib_layout_read(bmi, bmi_size, &L)) return false;
    const auto skip = [&] {
        if (skipped) *skipped = true;
        return true;
    };
    // Other codings (run-length codes of another depth; JPEG and PNG without a decoder) are not drawn.
    if (!dib_drawable(L)) return skip();
    if (L.compression == kJpeg || L.compression == kPng) {
        // The stream's picture as a plain top-down DIB, drawn under the record's own rectangles.
        int32_t pw = 0, ph = 0;
        std::vector<uint8_t> rows;
        const compressed_dib_decoder decode = g_decoder.load();
        // The size the header names is charged before the decoder runs, so a refused picture is
        // not decoded.
        if (s_.in_path || !spend(static_cast<double>(L.width) * static_cast<double>(L.rows))) return true;
        if (!decode(L.compression, bits, bits_size, &pw, &ph, &rows) || pw <= 0 || ph <= 0 ||
            rows.size() < (static_cast<uint64_t>(pw) * 3 + 3) / 4 * 4 * static_cast<uint64_t>(ph))
            return skip();
        uint8_t plain[40] = {};
        store_le32(plain, 40);
        store_le32(plain + 4, static_cast<uint32_t>(pw));
        // A negative height marks the decoded rows as running from the top down.
        store_le32(plain + 8, static_cast<uint32_t>(-ph));
        store_le16(plain + 12, 1);
        store_le16(plain + 14, 24);
        // One level deep at most: the new header has compression 0, so the inner call takes the
        // plain route. The source rectangle applies to the decoded picture.
        return stretch_dib(dst, dw, dh, sx, sy, sw, sh, plain, sizeof plain, rows.data(), rows.size(), rop);
    }
    // Run-length codes become plain rows first: the context takes plain rows only.
    std::vector<uint8_t> decoded;
    const bool coded = L.compression == win::BI_RLE8 || L.compression == win::BI_RLE4;
    if (coded) {
        // The rows are no larger than the codes could fill (a run code of two bytes makes at most
        // 255 pixels) and a bound of their own: a small record naming a huge bitmap makes nothing.
        const uint64_t fill = std::min<uint64_t>(bits_size, kRleRowsMax) * 256 + (uint64_t{1} << 20);
        if (s_.in_path || L.pixel_bytes() > std::min(kRleRowsMax, fill) || !spend(static_cast<double>(L.pixel_bytes())))
            return true;
        win::dib_rle_rows(bits, bits_size, L.width, L.rows, L.compression == win::BI_RLE4, L.stride, &decoded);
        // From here on bits points into decoded, which has to live until the context has drawn.
        bits = decoded.data();
        bits_size = decoded.size();
    }
    if (L.pixel_bytes() > bits_size) return false;
    const uint64_t table = L.table, abs_h = L.rows;
    const int32_t w = L.width;
    const uint32_t hsize = L.header_size, compression = L.compression;
    // Comes after the checks, so a malformed bitmap is reported even while a path is open.
    if (s_.in_path) return true;
    // A 40-byte header with its table, as the context reads it.
    std::vector<uint8_t> info(bmi, bmi + 40);
    // Room for at least one entry, since BITMAPINFO ends in a table of one.
    info.resize(40 + std::max<uint64_t>(table, 1) * 4, 0);
    store_le32(info.data(), 40);
    if (coded) store_le32(info.data() + 16, win::BI_RGB), store_le32(info.data() + 20, 0);
    // Three masks are not colours, so they are not counted as used.
    store_le32(info.data() + 32, static_cast<uint32_t>(table > 3 || compression != win::BI_BITFIELDS ? table : 0));
    if (table) std::memcpy(info.data() + 40, bmi + hsize, table * 4);
    // The source rectangle stays inside the bitmap; a negative extent mirrors.
    if (sw < 0) sx += sw, sw = -sw, dst.x += dw, dw = -dw;
    if (sh < 0) sy += sh, sh = -sh, dst.y += dh, dh = -dh;
    const int64_t x0 = std::max<int64_t>(sx, 0), y0 = std::max<int64_t>(sy, 0);
    // Added in 64 bits, as the sum may not fit in 32.
    const int64_t x1 = std::min<int64_t>(int64_t{sx} + sw, w),
                  y1 = std::min<int64_t>(int64_t{sy} + sh, static_cast<int64_t>(abs_h));
    if (x1 <= x0 || y1 <= y0 || sw == 0 || sh == 0) return true;
    // The destination shrinks with the source.
    const double fx = dw / sw, fy = dh / sh;
    // With sx = -5, sw = 20 and dw = 40 each source pixel is 2 wide; the 5 columns outside are
    // dropped and the destination starts 10 further in.
    const point a{dst.x + (x0 - sx) * fx, dst.y + (y0 - sy) * fy};
    const point b{a.x + (x1 - x0) * fx, a.y + (y1 - y0) * fy};
    const point da = to_device(a), db = to_device(b);
    if (std::fabs(db.x - da.x) > kBlitMax || std::fabs(db.y - da.y) > kBlitMax) return true;
    if (!spend(visible_area(da, db))) return true;
    realise(false, true);
    const int32_t l = dev(da.x), t = dev(da.y);
    // The size is the difference of two rounded edges, so bitmaps drawn side by side meet without
    // a gap. A negative size mirrors.
    win::StretchDIBits(dc_, l, t, dev(db.x) - l, dev(db.y) - t, static_cast<int>(x0), static_cast<int>(y0),
                       static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), bits,
                       reinterpret_cast<const win::BITMAPINFO*>(info.data()), win::DIB_RGB_COLORS, rop);
    return true;
}

// ---- paths and clipping ------------------------------------------------------------------------------------

void canvas::begin_path() {
    // A path begun before and not yet used is lost.
    path_.clear();
    s_.in_path = true;
}

void canvas::abort_path() {
    path_.clear();
    s_.in_path = false;
}

void canvas::close_figure() {
    // The flag alone is set; the figure's points do not change, and the next line starts a new
    // figure.
    if (s_.in_path && !path_.empty()) path_.back().closed = true;
}

void canvas::fill_path(bool stroke, bool fill) {
    // A path that is still open cannot be drawn; device_polys would add its shapes to the path
    // again.
    if (s_.in_path) return;
    std::vector<std::vector<point>> all, open;
    // Filling treats every figure as closed. A bare stroke keeps open figures apart, so no closing
    // line is drawn for them.
    for (const figure& f : path_) (f.closed || fill ? all : open).push_back(f.pts);
    // The path is used up by drawing it, even when the budget then refuses the work.
    path_.clear();
    if (!all.empty()) device_polys(all, fill, stroke, true);
    if (!open.empty() && stroke) device_polys(open, false, true, false);
}

void canvas::select_clip_path(int mode) {
    // The clip becomes the path's area (pixel centres inside by the fill mode, its figures closed),
    // combined with the clip before by the mode, row by row within the bitmap.
    if (s_.in_path || path_.empty()) return;
    const int32_t top = bounds_.top, height = bounds_.bottom - bounds_.top;
    // The work: each edge's rows within the bitmap, and every row once.
    double rows = std::max(height, 0);
    for (const figure& f : path_)
        for (size_t i = 0, n = f.pts.size(); i < n && n > 1; ++i) {
            const point a = bounded(f.pts[i]), b = bounded(f.pts[(i + 1) % n]);
            // An edge outside the bitmap adds nothing; one from y = -50 to 30 counts 30 rows when
            // the bitmap starts at 0.
            rows += std::max(0.0, std::min<double>(std::max(a.y, b.y), bounds_.bottom) -
                                      std::max<double>(std::min(a.y, b.y), bounds_.top));
        }
    if (!spend(2 * rows)) {
        // Over the budget the path is still used up, while the clip stays as it was.
        path_.clear();
        return;
    }
    std::vector<row_spans> area = path_rows(path_, s_.poly_fill == win::WINDING, bounds_);
    // The path's bounding box, taken before the path is cleared, for a result with too many
    // rectangles.
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (const figure& f : path_)
        for (const point& p : f.pts)
            l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    path_.clear();
    std::vector<RECT> out;
    if (mode == win::RGN_COPY) {
        out = rects_of_rows(area, top);
    } else {
        // No clip means the whole bitmap, so a first combination works against bounds_.
        const std::vector<row_spans> before = rows_of_rects(s_.clip ? *s_.clip : std::vector<RECT>{bounds_}, bounds_);
        std::vector<row_spans> joined(static_cast<size_t>(std::max(height, 0)));
        for (size_t y = 0; y < joined.size(); ++y) joined[y] = combine_spans(before[y], area[y], mode);
        out = rects_of_rows(joined, top);
    }
    if (out.size() > kClipPathMax) {
        // A clip of more rectangles than the drawing calls should walk: the path's bounding box.
        const RECT box{dev(l), dev(t), dev(r), dev(b)};
        out = mode == win::RGN_COPY || !s_.clip ? std::vector<RECT>{box} : intersect(*s_.clip, box);
    }
    // Kept in device pixels, so later changes of the mapping do not move it.
    s_.clip = std::move(out);
    apply_clip();
}

// The corners are put in order, as a mirrored axis or swapped points would otherwise give a
// rectangle the clip functions see as empty.
RECT canvas::device_rect(point a, point b) const {
    const point da = to_device(a), db = to_device(b);
    return {dev(std::min(da.x, db.x)), dev(std::min(da.y, db.y)), dev(std::max(da.x, db.x)), dev(std::max(da.y, db.y))};
}

void canvas::intersect_clip(point a, point b) {
    // The first cut starts from the whole bitmap. A rectangle that misses the clip leaves an empty
    // one, and nothing shows after that.
    s_.clip = intersect(s_.clip ? *s_.clip : std::vector<RECT>{bounds_}, device_rect(a, b));
    apply_clip();
}

void canvas::exclude_clip(point a, point b) {
    std::vector<RECT> out = subtract(s_.clip ? *s_.clip : std::vector<RECT>{bounds_}, device_rect(a, b));
    // One exclusion can turn each rectangle into four. Past the bound it is ignored and the clip
    // before it stays.
    if (out.size() > kClipMax) return;
    s_.clip = out;
    apply_clip();
}

void canvas::offset_clip(double dx, double dy) {
    if (!s_.clip) return;
    // The difference of two mapped points leaves the origins out, so only the distance is scaled.
    // It is rounded once for all rectangles, which keeps their sizes and their shared edges.
    const point o = to_device({0, 0}), d = to_device({dx, dy});
    const int32_t ox = dev(d.x - o.x), oy = dev(d.y - o.y);
    for (RECT& r : *s_.clip) win::OffsetRect(&r, ox, oy);
    apply_clip();
}

void canvas::reset_clip() {
    s_.clip.reset();
    apply_clip();
}

void canvas::apply_clip() {
    // No clip and an empty clip differ: the first removes the context's region, the second goes on
    // as a region of no rectangles and hides everything.
    if (!s_.clip) {
        win::SelectClipRgn(dc_, nullptr);
        return;
    }
    // The rectangles in one region call: combining them one by one costs the square of their count.
    const std::vector<RECT>& rects = *s_.clip;
    std::vector<uint8_t> data(sizeof(win::RGNDATAHEADER) + rects.size() * sizeof(RECT));
    win::RGNDATAHEADER head{};
    head.dwSize = sizeof head;
    head.iType = win::RDH_RECTANGLES;
    head.nCount = static_cast<win::DWORD>(rects.size());
    head.nRgnSize = static_cast<win::DWORD>(rects.size() * sizeof(RECT));
    std::memcpy(data.data(), &head, sizeof head);
    if (!rects.empty()) std::memcpy(data.data() + sizeof head, rects.data(), rects.size() * sizeof(RECT));
    win::HRGN all = win::ExtCreateRegion(nullptr, static_cast<win::DWORD>(data.size()),
                                         reinterpret_cast<const win::RGNDATA*>(data.data()));
    win::SelectClipRgn(dc_, all);
    // Selecting a clip region copies it, so this one can be deleted at once.
    win::DeleteObject(all);
}

}  // namespace platform::metafile
