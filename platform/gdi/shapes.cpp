// Pens, brushes and shapes (rectangles, ellipses, lines) drawn by our own loops on every depth,
// pens through their binary raster operation; regions as sets of disjoint rectangles, and the
// context's clipping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "gdi_pvt.h"

namespace platform::gdi {

namespace {

// Returns the bare pointer, which the Create functions below cast to a handle; they keep no owner
// of their own.
template <class T>
T* make() {
    auto* o = new T();
    register_object(o);
    return o;
}

// The ternary index byte of a binary pen operation (the pen in the pattern's place).
uint8_t rop2_index(int r2) {
    // r2 - 1 is a truth table of four bits, indexed by pen * 2 + destination. Each entry goes to
    // the two index bits that differ only in the source, which a pen operation does not use. Mode
    // 13 is 1100b, set where the pen bit is 1, and gives 0xF0; mode 7 is 0110b and gives 0x5A.
    const int t = std::clamp(r2, 1, 16) - 1;
    uint8_t index = 0;
    for (int i = 0; i < 8; ++i) {
        const int p = (i >> 2) & 1, dd = i & 1;
        if ((t >> (p * 2 + dd)) & 1) index = static_cast<uint8_t>(index | (1 << i));
    }
    return index;
}

// The dashes and gaps of a styled one-pixel pen, in pixels, dash first (empty: solid). A wider pen
// of these styles draws solid, as GDI draws it.
std::vector<uint8_t> pen_dashes(int style, int width) {
    // The lists have an even number of entries, so an even position is a dash and an odd one a
    // gap, also when the period starts again; styled relies on this.
    if (width > 1) return {};
    switch (style) {
        case win::PS_DASH: return {18, 6};
        case win::PS_DOT: return {3, 3};
        case win::PS_DASHDOT: return {9, 6, 3, 6};
        case win::PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
        default: return {};
    }
}

// Plots device pixels in the pen's colour through its operation, within the clip.
struct pen_plotter {
    // Reads pen, clip, raster operation and background once, so later changes to the context are
    // not seen. Without a bitmap or a drawing pen it stops early and leaves the colour values and
    // the index at zero: callers test visible before they plot.
    explicit pen_plotter(dc_object& d) : dc(d), t(d.target()), clips(clip_rects(d)) {
        // Set before the early return because Ellipse fills through clips and banded even when the
        // pen draws nothing.
        banded = clips.size() > 4 && clips_in_bands(clips);
        const auto* p = as<pen_object>(d.s.pen, kind::pen);
        visible = t && p && p->style != win::PS_NULL;
        if (!visible) return;
        width = std::max(1, p->width);
        dashes = pen_dashes(p->style, p->width);
        for (uint8_t n : dashes) period += n;
        // The gaps take the background colour where the background mode is opaque.
        opaque_gaps = d.s.bk_mode == win::OPAQUE;
        win::COLORREF colour = p->colour;
        // Such a colour carries a palette index in its low 16 bits; with no palette, or an index
        // past its end, the pen is black.
        if ((colour >> 24) == 0x01) {
            const auto* palette = as<palette_object>(d.s.palette, kind::palette);
            const std::size_t i = colour & 0xFFFF;
            colour = 0;
            if (palette && i < palette->entries.size()) {
                const win::PALETTEENTRY& e = palette->entries[i];
                colour = win::RGB(e.peRed, e.peGreen, e.peBlue);
            }
        }
        value = t->from_colour(colour);
        gap_value = t->from_colour(d.s.background);
        index = rop2_index(d.s.rop2);
        mask = t->pixel_mask();
    }
    void plot(int32_t x, int32_t y) const { plot_value(x, y, value); }
    // Returns after the first rectangle holding the point, so a call writes once: under exclusive
    // or, a second write would undo the first. The clip test is the only bounds check made here
    // before put.
    void plot_value(int32_t x, int32_t y, uint32_t v) const {
        if (banded) {
            // The first band reaching below y, then its rectangles.
            auto c =
                std::partition_point(clips.begin(), clips.end(), [&](const win::RECT& r) { return r.bottom <= y; });
            // The binary search needs bottoms that do not decrease along the list. Rectangles of a
            // band share their top, so the walk can end at the first top below y.
            for (; c != clips.end() && c->top <= y; ++c)
                if (x >= c->left && x < c->right) {
                    // The mask cuts off the bits that an inverting operation sets above the
                    // pixel's depth.
                    t->put(x, y, rop3(index, v, 0, t->get(x, y)) & mask);
                    return;
                }
            return;
        }
        for (const win::RECT& c : clips)
            if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                t->put(x, y, rop3(index, v, 0, t->get(x, y)) & mask);
                return;
            }
    }
    // The next pixel along the pen's path: a dash's in the pen's colour, a gap's in the background
    // colour (opaque mode) or left alone; the style runs on along a shape's outline.
    void styled(int32_t x, int32_t y) const {
        if (dashes.empty()) return dot(x, y);
        // With 9, 6, 3, 6 the period is 24: step 40 leaves 16, less 9 and 6 is 1 at position 2, a
        // dash. The remainder is below the period, so the loop ends inside the list.
        int64_t at = step++ % period;
        size_t k = 0;
        while (at >= dashes[k]) at -= dashes[k++];
        if (k % 2 == 0)
            plot(x, y);
        else if (opaque_gaps)
            plot_value(x, y, gap_value);
    }
    // Moves the style on by pixels not drawn (a part of a line outside the bitmap).
    void skip(int64_t pixels) const {
        if (!dashes.empty() && pixels > 0) step = (step + pixels) % period;
    }
    void dot(int32_t x, int32_t y) const {
        if (width == 1) return plot(x, y);
        // The square of a wide pen, cut to the bitmap first.
        const int h = width / 2;
        // The square starts at x - h: width 4 covers x - 2 to x + 1. The sums are made in 64 bits
        // so that coordinates near the int32 limits do not overflow.
        const int64_t y0 = std::max<int64_t>(int64_t{y} - h, 0),
                      y1 = std::min<int64_t>(int64_t{y} - h + width, t->height);
        const int64_t x0 = std::max<int64_t>(int64_t{x} - h, 0),
                      x1 = std::min<int64_t>(int64_t{x} - h + width, t->width);
        for (int64_t yy = y0; yy < y1; ++yy)
            for (int64_t xx = x0; xx < x1; ++xx) plot(static_cast<int32_t>(xx), static_cast<int32_t>(yy));
    }
    dc_object& dc;
    surface* t;
    std::vector<win::RECT> clips;
    bool visible = false;
    int width = 1;
    uint32_t value = 0, mask = 0, gap_value = 0;
    uint8_t index = 0;
    std::vector<uint8_t> dashes;
    int64_t period = 0;
    bool opaque_gaps = true;
    // Mutable because the drawing functions take the plotter as const. Segments drawn through one
    // plotter share the dash sequence; a new plotter starts it afresh.
    mutable int64_t step = 0;
    bool banded = false;
};

// Cuts segment a-b to box (inclusive), parametrically; false when nothing of it is inside.
bool segment_clip(win::POINT* a, win::POINT* b, const win::RECT& box) {
    // t runs from 0 at a to 1 at b; a side the segment enters by raises t0, one it leaves by
    // lowers t1. From (-10, 0) to (10, 0) with left at -3, t0 is 7 / 20 and a moves to (-3, 0). On
    // false both points are unchanged.
    const double x0 = a->x, y0 = a->y, dx = static_cast<double>(b->x) - x0, dy = static_cast<double>(b->y) - y0;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - box.left, box.right - x0, y0 - box.top, box.bottom - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side, so there is no crossing to find and the division below would be
        // by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const win::POINT ca{static_cast<int32_t>(std::lround(x0 + t0 * dx)),
                        static_cast<int32_t>(std::lround(y0 + t0 * dy))};
    const win::POINT cb{static_cast<int32_t>(std::lround(x0 + t1 * dx)),
                        static_cast<int32_t>(std::lround(y0 + t1 * dy))};
    *a = ca, *b = cb;
    return true;
}

// A wide pen's segment: the band of the pen's width around it, row by row within the bitmap, and
// the pen's square at its end (the start of a polyline's next segment); the work is the area drawn,
// not the length times the width squared.
void wide_line(const pen_plotter& pen, win::POINT a, win::POINT b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y, len = std::hypot(dx, dy);
    if (len == 0) return pen.dot(a.x, a.y);
    // Pixel (x, y) is the square around (x + 0.5, y + 0.5).
    const double h = pen.width / 2.0, nx = -dy / len * h, ny = dx / len * h;
    const double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
    // The corners lie half the width either side of the centre line. A horizontal segment at y =
    // 10 of width 4 spans 8.5 to 12.5, so rows 8 to 11 have their centres inside, the same rows
    // that dot covers.
    const double qx[4] = {ax + nx, bx + nx, bx - nx, ax - nx}, qy[4] = {ay + ny, by + ny, by - ny, ay - ny};
    const double top = std::min({qy[0], qy[1], qy[2], qy[3]}), bottom = std::max({qy[0], qy[1], qy[2], qy[3]});
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(top - 0.5)));
    const int64_t y1 = std::min<int64_t>(pen.t->height, static_cast<int64_t>(std::ceil(bottom - 0.5)));
    for (int64_t y = y0; y < y1; ++y) {
        const double yc = static_cast<double>(y) + 0.5;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            // A side counts only when its ends are on different sides of the row's centre. This
            // also skips horizontal sides, which would divide by zero below.
            if ((qy[i] <= yc) == (qy[j] <= yc)) continue;
            const double x = qx[i] + (yc - qy[i]) * (qx[j] - qx[i]) / (qy[j] - qy[i]);
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(lo, -1.0) - 0.5)));
        const int64_t x1 = std::min<int64_t>(pen.t->width, static_cast<int64_t>(std::ceil(std::min(hi, 1e12) - 0.5)));
        for (int64_t x = x0; x < x1; ++x) pen.plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    pen.dot(b.x, b.y);
}

void line(const pen_plotter& pen, win::POINT a, win::POINT b) {
    // A segment reaching far outside the bitmap is cut to it first, so that the steps stay
    // bounded by the bitmap's size whatever the coordinates.
    const int margin = pen.width + 2;
    const win::RECT box{-margin, -margin, pen.t->width + margin, pen.t->height + margin};
    auto inside = [&](win::POINT p) {
        return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
    };
    // A styled pen's dashes keep their places along the part cut off.
    auto steps = [](win::POINT p, win::POINT q) {
        // The number of points the stepping loop visits between two ends: the larger of the two
        // distances.
        return std::max(std::abs(int64_t{q.x} - p.x), std::abs(int64_t{q.y} - p.y));
    };
    const win::POINT end = b;
    bool cut_end = false;
    if (!inside(a) || !inside(b)) {
        const win::POINT start = a;
        // Nothing is drawn, yet the next segment's dashes have to begin where this one would have
        // ended.
        if (!segment_clip(&a, &b, box)) return pen.skip(steps(start, end));
        pen.skip(steps(start, a));
        // The last point stays undrawn only where it is the segment's own end.
        cut_end = b.x != end.x || b.y != end.y;
        // The loop below leaves out b, which suits a true end. At a cut the line goes on, so a
        // solid pen draws that point here.
        if (cut_end && pen.dashes.empty()) pen.dot(b.x, b.y);
    }
    // Pens with dashes have width 1, so only solid ones reach wide_line.
    if (pen.width > 2) return wide_line(pen, a, b);
    int32_t x = a.x, y = a.y;
    const int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    // Bresenham's steps, with dy held negative. From (0, 0) to (4, 2) err starts at 2 and the
    // points are (0, 0), (1, 1), (2, 1) and (3, 2).
    int32_t err = dx + dy;
    // The last point is not drawn.
    while (x != b.x || y != b.y) {
        pen.styled(x, y);
        // Taken once before both tests, since the first changes err and a diagonal step needs both
        // to see the same value.
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    if (cut_end && !pen.dashes.empty()) {
        pen.styled(b.x, b.y);
        // One less, as the point just drawn has already moved the style on.
        pen.skip(steps(b, end) - 1);
    }
}

// The union of any rectangles as disjoint ones in bands: the rectangles of a band share its top and
// bottom and run from the left, the bands from the top, a band the same as the one above it merged
// into it. A sweep over the rectangles' edges: the work is the bands times the rectangles crossing
// each, not the square of the count.
std::vector<win::RECT> band_union(std::vector<win::RECT> in) {
    std::erase_if(in, [](const win::RECT& r) { return r.left >= r.right || r.top >= r.bottom; });
    std::vector<int32_t> ys;
    ys.reserve(2 * in.size());
    for (const win::RECT& r : in) ys.push_back(r.top), ys.push_back(r.bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::sort(in.begin(), in.end(), [](const win::RECT& a, const win::RECT& b) { return a.top < b.top; });
    std::vector<win::RECT> out;
    // Points into in, which must not be sorted or resized from here on.
    std::vector<const win::RECT*> active;
    std::vector<std::pair<int32_t, int32_t>> spans, above;
    size_t next = 0, above_first = 0;
    int32_t above_bottom = 0;
    // No rectangle starts or ends between two neighbouring edges, so one list of spans describes
    // the band. {0, 0, 10, 10} with {5, 5, 15, 15} gives 0 to 10 for rows 0 to 4, 0 to 15 for rows
    // 5 to 9 and 5 to 15 for rows 10 to 14.
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        const int32_t y0 = ys[j], y1 = ys[j + 1];
        while (next < in.size() && in[next].top <= y0) active.push_back(&in[next++]);
        std::erase_if(active, [&](const win::RECT* r) { return r->bottom <= y0; });
        spans.clear();
        for (const win::RECT* r : active) spans.emplace_back(r->left, r->right);
        std::sort(spans.begin(), spans.end());
        size_t merged = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
            // Spans that only touch are joined too: 0 to 5 and 5 to 9 become 0 to 9. merged does
            // not pass i, so packing in place overwrites no span still to be read.
            if (merged > 0 && spans[i].first <= spans[merged - 1].second)
                spans[merged - 1].second = std::max(spans[merged - 1].second, spans[i].second);
            else
                spans[merged++] = spans[i];
        }
        spans.resize(merged);
        if (spans.empty()) {
            // A gap ends the run: the next band starts new rectangles even if its spans equal
            // those before the gap.
            above.clear();
            continue;
        }
        if (spans == above && above_bottom == y0) {
            // above_first is where the last band's rectangles begin in out, so joining the bands
            // only lowers their bottoms.
            for (size_t i = above_first; i < out.size(); ++i) out[i].bottom = y1;
        } else {
            above_first = out.size();
            for (const auto& sp : spans) out.push_back({sp.first, y0, sp.second, y1});
            above = spans;
        }
        above_bottom = y1;
    }
    return out;
}

// Rows of a region: the cells of the grid its edges make, merged across each band.
std::vector<win::RECT> combine(const std::vector<win::RECT>& a, const std::vector<win::RECT>& b, int mode) {
    // The grid takes in the edges of both lists, so no rectangle covers a cell in part and the
    // cell's top left corner decides for the whole. Taking {4, 0, 6, 10} from {0, 0, 10, 10}
    // leaves {0, 0, 4, 10} and {6, 0, 10, 10}.
    std::set<int32_t> xs, ys;
    for (const auto* v : {&a, &b})
        for (const win::RECT& r : *v) xs.insert({r.left, r.right}), ys.insert({r.top, r.bottom});
    const std::vector<int32_t> X(xs.begin(), xs.end()), Y(ys.begin(), ys.end());
    auto inside = [](const std::vector<win::RECT>& v, int32_t x, int32_t y) {
        for (const win::RECT& r : v)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    std::vector<win::RECT> out;
    // Written as j + 1 because size() - 1 would wrap when both lists are empty. Bands with the
    // same spans stay separate here; band_union would join them.
    for (size_t j = 0; j + 1 < Y.size(); ++j) {
        win::RECT run{0, Y[j], 0, Y[j + 1]};
        bool open = false;
        for (size_t i = 0; i + 1 < X.size(); ++i) {
            const bool ia = inside(a, X[i], Y[j]), ib = inside(b, X[i], Y[j]);
            bool in = false;
            switch (mode) {
                case win::RGN_AND: in = ia && ib; break;
                case win::RGN_OR: in = ia || ib; break;
                case win::RGN_XOR: in = ia != ib; break;
                case win::RGN_DIFF: in = ia && !ib; break;
                default: in = ia; break;
            }
            if (in && !open) run.left = X[i], open = true;
            if (in) run.right = X[i + 1];
            if (!in && open) out.push_back(run), open = false;
        }
        // A run reaching the last column has no outside cell after it to close it.
        if (open) out.push_back(run);
    }
    return out;
}

// Fills the interior of closed polygons (device points) with the context's brush: a pixel is
// inside when its centre is, by the context's fill mode. An edge table keeps the work to the rows
// the clip leaves, whatever the coordinates.
void fill_polygons(dc_object& d, const std::vector<win::POINT>& pts, const int* counts, int polygons) {
    const auto* brush = as<brush_object>(d.s.brush, kind::brush);
    if (!brush || brush->style == win::BS_NULL) return;
    const std::vector<win::RECT> clips = clip_rects(d);
    if (clips.empty()) return;
    const bool banded = clips.size() > 4 && clips_in_bands(clips);
    win::RECT cb = clips[0];
    for (const win::RECT& c : clips) win::UnionRect(&cb, &cb, &c);
    struct edge {
        // An edge runs downwards from (x0, y0) to y1. slope is the change of x per row; dir keeps
        // the way the outline went, for the winding rule.
        double y0, y1, x0, slope;
        int dir;
    };
    std::vector<edge> edges;
    size_t first = 0;
    for (int k = 0; k < polygons; ++k) {
        const size_t n = static_cast<size_t>(counts[k]);
        for (size_t i = 0; i < n; ++i) {
            const win::POINT a = pts[first + i], b = pts[first + (i + 1) % n];
            // A horizontal edge crosses no row centre, and its slope would divide by zero.
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            const win::POINT lo = down ? a : b, hi = down ? b : a;
            const double ly = lo.y, hy = hi.y, lx = lo.x, hx = hi.x;
            edges.push_back({ly, hy, lx, (hx - lx) / (hy - ly), down ? 1 : -1});
        }
        first += n;
    }
    if (edges.empty()) return;
    // Sorted by top so that next can add edges as the rows reach them; edges[0].y0 is then the top
    // of the shape.
    std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.y0 < b.y0; });
    double top = edges[0].y0, bottom = edges[0].y1;
    for (const edge& e : edges) bottom = std::max(bottom, e.y1);
    // The first row whose centre is at or below the top: a shape from y = 2 to y = 5 fills rows 2,
    // 3 and 4.
    const int64_t y_first = std::max<int64_t>(cb.top, static_cast<int64_t>(std::ceil(top - 0.5)));
    const int64_t y_end = std::min<int64_t>(cb.bottom, static_cast<int64_t>(std::ceil(bottom - 0.5)));
    const bool winding = d.s.poly_fill == win::WINDING;
    std::vector<const edge*> active;
    std::vector<std::pair<double, int>> cross;
    size_t next = 0;
    for (int64_t y = y_first; y < y_end; ++y) {
        const double yc = static_cast<double>(y) + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
        // Points are whole numbers and row centres lie at halves, so no row passes through a
        // vertex and each closed outline is crossed an even number of times.
        std::erase_if(active, [&](const edge* e) { return e->y1 <= yc; });
        cross.clear();
        for (const edge* e : active)
            if (e->y0 <= yc) cross.emplace_back(e->x0 + (yc - e->y0) * e->slope, e->dir);
        std::sort(cross.begin(), cross.end());
        int wind = 0;
        for (size_t i = 0; i + 1 < cross.size(); ++i) {
            // Two nested squares drawn the same way cross with 1, 1, -1, -1. Winding sums to 1, 2,
            // 1 and fills the middle; alternate counts 1, 2, 3 and leaves it out.
            wind += winding ? cross[i].second : 1;
            const bool in = winding ? wind != 0 : (wind & 1) != 0;
            if (!in) continue;
            // Crossings at 2 and 5 give pixels 2 to 4, so shapes with a common edge do not
            // overlap. The values are held to the clip's box while still double, so that the casts
            // to int32 fit.
            const double l = std::max<double>(cb.left, std::ceil(cross[i].first - 0.5));
            const double r = std::min<double>(cb.right, std::ceil(cross[i + 1].first - 0.5));
            if (l < r) {
                const auto yy = static_cast<int32_t>(y);
                pattern_fill_within(d, {static_cast<int32_t>(l), yy, static_cast<int32_t>(r), yy + 1}, brush, 0xF0,
                                    clips, banded);
            }
        }
    }
}

// Goes by the number of rectangles, which presumes that empty ones are not kept in the list.
int region_type(const std::vector<win::RECT>& v) {
    return v.empty() ? win::NULLREGION : v.size() == 1 ? win::SIMPLEREGION : win::COMPLEXREGION;
}

win::RECT box(const std::vector<win::RECT>& v) {
    if (v.empty()) return {0, 0, 0, 0};
    win::RECT b = v[0];
    for (const win::RECT& r : v) win::UnionRect(&b, &b, &r);
    return b;
}

}  // namespace

}  // namespace platform::gdi

namespace win {

using namespace platform::gdi;

HPEN CreatePen(int style, int width, COLORREF colour) {
    // The range test relies on the pen styles being consecutive. A negative width becomes 0, which
    // the plotter draws as one pixel and which may still have dashes.
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto* p = make<pen_object>();
    p->style = style;
    p->width = std::max(0, width);
    // A palette-index colour keeps its flag: it is resolved when the pen draws.
    p->colour = (colour >> 24) == 0x01 ? colour & 0x0100FFFF : colour & 0xFFFFFF;
    return reinterpret_cast<HPEN>(p);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* b = make<brush_object>();
    b->colour = colour & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto* b = make<brush_object>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->colour = colour & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    bitmap_object* src = bitmap_of(bitmap);
    if (!src) return nullptr;
    auto* b = make<brush_object>();
    b->style = BS_PATTERN;
    // Takes over the size, depth and colour table. data is set only after own is filled, since
    // assigning to own may move its bytes.
    b->pattern = src->px;
    // The brush keeps a copy: the bitmap may be deleted while the brush lives.
    const size_t n = static_cast<size_t>(src->px.stride * src->px.height);
    b->pattern.own.assign(src->px.data, src->px.data + n);
    b->pattern.data = b->pattern.own.data();
    b->pattern_mono = src->mono_ddb;
    return reinterpret_cast<HBRUSH>(b);
}

// lbHatch holds a hatch number or a bitmap handle, depending on the style. BS_NULL gives the stock
// brush, the other accepted styles a new object.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(lb->lbColor);
        case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        default: return nullptr;
    }
}

// The fill comes first and the outline goes over it; with a visible pen the fill leaves out the
// outermost pixels, which belong to the outline.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    dc_object* d = dc_of(dc);
    if (!d || !d->target()) return 0;
    const RECT a = rect_to_device(*d, {left, top, right, bottom});
    const pen_plotter pen(*d);
    const auto* brush = as<brush_object>(d->s.brush, kind::brush);
    const bool fill = brush && brush->style != BS_NULL;
    if (!pen.visible) {
        // Without a pen the shape is one pixel smaller at the right and bottom.
        if (fill) pattern_fill(*d, {a.left, a.top, a.right - 1, a.bottom - 1}, brush, 0xF0);
        return 1;
    }
    const auto* p = as<pen_object>(d->s.pen, kind::pen);
    const int w = pen.width;
    // A negative inset moves the rings outwards: width 4 gives -2, two rings outside the box and
    // two from its edge inwards. An inside frame starts at the edge and grows inwards only.
    const int inset = p->style == PS_INSIDEFRAME ? 0 : -(w / 2);
    if (fill) pattern_fill(*d, {a.left + 1, a.top + 1, a.right - 1, a.bottom - 1}, brush, 0xF0);
    // Needs at least two pixels each way, so that the four corners are distinct; a thinner shape
    // takes the rings below. As line omits its last point, each corner is drawn once.
    if (!pen.dashes.empty() && a.right - 1 > a.left && a.bottom - 1 > a.top) {
        // A styled outline runs round the rectangle from its top left corner, clockwise.
        const POINT c[4] = {{a.left, a.top}, {a.right - 1, a.top}, {a.right - 1, a.bottom - 1}, {a.left, a.bottom - 1}};
        for (int i = 0; i < 4; ++i) line(pen, c[i], c[(i + 1) % 4]);
        return 1;
    }
    for (int k = 0; k < w; ++k) {
        const int l = a.left + inset + k, t = a.top + inset + k, r = a.right - 1 - inset - k,
                  b = a.bottom - 1 - inset - k;
        if (l > r || t > b) break;
        // The rows take the corners and the columns run between them. The tests for b != t and r
        // != l keep a ring one pixel thick from being plotted twice, which exclusive or would
        // cancel.
        for (int x = l; x <= r; ++x) pen.plot(x, t), (b != t ? pen.plot(x, b) : void());
        for (int y = t + 1; y < b; ++y) pen.plot(l, y), (r != l ? pen.plot(r, y) : void());
    }
    return 1;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    dc_object* d = dc_of(dc);
    if (!d || !d->target()) return 0;
    const RECT a = rect_to_device(*d, {left, top, right, bottom});
    const int h = a.bottom - a.top, w = a.right - a.left;
    if (w <= 0 || h <= 0) return 1;
    // The span of each row inside the ellipse that fits the box (right and bottom outside).
    const double cx = (a.left + a.right - 1) / 2.0, cy = (a.top + a.bottom - 1) / 2.0;
    // Pixel centres within the ellipse of half-axes w/2 and h/2: the box's middle row and column
    // reach its edges, as GDI's ellipses do.
    const double rx = w / 2.0, ry = h / 2.0;
    std::vector<std::pair<int, int>> span(static_cast<size_t>(h));
    // For a box from 0 to 10 the centre is 4.5 and the half-axis 5. Row 0 has dy = -0.9 and half =
    // 2.18, so its span is 3 to 6; row 4 has half = 4.97 and spans 0 to 9.
    for (int j = 0; j < h; ++j) {
        const double dy = (a.top + j - cy) / ry;
        const double half = dy * dy <= 1.0 ? rx * std::sqrt(1.0 - dy * dy) : -1.0;
        if (half < 0) {
            span[static_cast<size_t>(j)] = {1, 0};
            continue;
        }
        // The 1e-9 keeps a pixel whose centre is on the curve when rounding puts it just outside.
        span[static_cast<size_t>(j)] = {std::max(a.left, static_cast<int>(std::ceil(cx - half - 1e-9))),
                                        std::min(a.right - 1, static_cast<int>(std::floor(cx + half + 1e-9)))};
    }
    const auto* brush = as<brush_object>(d->s.brush, kind::brush);
    const pen_plotter pen(*d);
    // Rows beyond the box count as outside, which makes the whole top and bottom spans part of the
    // outline.
    auto in_row = [&](int j, int x) {
        if (j < 0 || j >= h) return false;
        const auto& s = span[static_cast<size_t>(j)];
        return x >= s.first && x <= s.second;
    };
    // A styled pen's outline pixels are taken in their order round the centre, so that its dashes
    // follow the curve.
    std::vector<std::pair<double, POINT>> outline;
    const bool styled = pen.visible && !pen.dashes.empty();
    for (int j = 0; j < h; ++j) {
        const auto& s = span[static_cast<size_t>(j)];
        if (s.first > s.second) continue;
        if (brush && brush->style != BS_NULL)
            pattern_fill_within(*d, {s.first, a.top + j, s.second + 1, a.top + j + 1}, brush, 0xF0, pen.clips,
                                pen.banded);
        if (!pen.visible) continue;
        for (int x = s.first; x <= s.second; ++x)
            if (x == s.first || x == s.second || !in_row(j - 1, x) || !in_row(j + 1, x)) {
                // Dividing by the half-axes gives the angle on the circle the ellipse is stretched
                // from. It grows from -pi at the left over the top, the right and the bottom,
                // clockwise on screen.
                if (styled)
                    outline.push_back({std::atan2((a.top + j - cy) / ry, (x - cx) / rx), POINT{x, a.top + j}});
                else
                    pen.dot(x, a.top + j);
            }
    }
    std::sort(outline.begin(), outline.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    for (const auto& o : outline) pen.styled(o.second.x, o.second.y);
    return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (previous) *previous = d->s.position;
    // Kept in logical units and mapped when a line is drawn, so a change of mapping in between
    // also moves the line's start.
    d->s.position = {x, y};
    return 1;
}

// The position moves on even when nothing is drawn. Each call makes its own plotter, so dashes
// start again with each LineTo.
BOOL LineTo(HDC dc, int x, int y) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    const pen_plotter pen(*d);
    if (pen.visible) line(pen, to_device(*d, d->s.position), to_device(*d, {x, y}));
    d->s.position = {x, y};
    return 1;
}

// One plotter serves all the segments, so dashes run on round the corners. The current position is
// neither used nor moved.
BOOL Polyline(HDC dc, const POINT* points, int count) {
    dc_object* d = dc_of(dc);
    if (!d || !points || count < 2) return 0;
    const pen_plotter pen(*d);
    if (pen.visible)
        for (int i = 1; i < count; ++i) line(pen, to_device(*d, points[i - 1]), to_device(*d, points[i]));
    return 1;
}

// Returns the mode it replaces; 0 means failure, and the mode is then unchanged.
int SetPolyFillMode(HDC dc, int mode) {
    dc_object* d = dc_of(dc);
    if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
    return std::exchange(d->s.poly_fill, mode);
}

int GetPolyFillMode(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.poly_fill : 0;
}

BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons) {
    dc_object* d = dc_of(dc);
    if (!d || !points || !counts || polygons <= 0 || !d->target()) return 0;
    int64_t total = 0;
    for (int k = 0; k < polygons; ++k) {
        // The counts are checked before anything is drawn. points must hold as many entries as
        // they add up to.
        if (counts[k] < 2) return 0;
        total += counts[k];
    }
    std::vector<POINT> dev(static_cast<size_t>(total));
    // Mapped once, so that fill and outline work from the same device points.
    for (int64_t i = 0; i < total; ++i) dev[static_cast<size_t>(i)] = to_device(*d, points[i]);
    fill_polygons(*d, dev, counts, polygons);
    const pen_plotter pen(*d);
    if (!pen.visible) return 1;
    size_t first = 0;
    for (int k = 0; k < polygons; ++k) {
        const size_t n = static_cast<size_t>(counts[k]);
        // The modulo draws the closing side, so callers need not repeat the first point. One
        // plotter serves the polygons, so dashes run on from one to the next.
        for (size_t i = 0; i < n; ++i) line(pen, dev[first + i], dev[first + (i + 1) % n]);
        first += n;
    }
    return 1;
}

BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyPolygon(dc, points, &count, 1); }

// The two types differ only in fillable: FLOODFILLSURFACE spreads over pixels of the given colour,
// FLOODFILLBORDER over the others until it meets that colour. A start that is not fillable returns
// 0.
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF colour, UINT type) {
    dc_object* d = dc_of(dc);
    if (!d || !d->target() || (type != FLOODFILLBORDER && type != FLOODFILLSURFACE)) return 0;
    surface* t = d->target();
    const auto* brush = as<brush_object>(d->s.brush, kind::brush);
    const POINT start = to_device(*d, {x, y});
    const int64_t w = t->width, h = t->height;
    // Open: inside the clip and not yet taken.
    std::vector<bool> open(static_cast<size_t>(w * h), false);
    const std::vector<RECT> clips = clip_rects(*d);
    // Relies on clip_rects giving rectangles inside the bitmap, as the index is not checked here.
    for (const RECT& c : clips)
        for (int64_t yy = c.top; yy < c.bottom; ++yy)
            for (int64_t xx = c.left; xx < c.right; ++xx) open[static_cast<size_t>(yy * w + xx)] = true;
    // Colours are compared as pixel values, so those the depth cannot tell apart match: at 16
    // bits, intensities 200 and 206 are both 25.
    const uint32_t value = t->from_colour(colour), mask = t->pixel_mask();
    auto fillable = [&](int64_t px, int64_t py) {
        if (px < 0 || py < 0 || px >= w || py >= h || !open[static_cast<size_t>(py * w + px)]) return false;
        const bool same = (t->get(static_cast<int32_t>(px), static_cast<int32_t>(py)) & mask) == (value & mask);
        return type == FLOODFILLSURFACE ? same : !same;
    };
    if (!fillable(start.x, start.y)) return 0;
    // Spans found on the pixels as they were, then filled: a brush of the matched colour cannot
    // make the search run on.
    std::vector<RECT> spans;
    std::vector<std::pair<int64_t, int64_t>> stack{{start.x, start.y}};
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        // Two spans may seed the same run; when the second seed comes up, its pixels are already
        // taken.
        if (!fillable(sx, sy)) continue;
        int64_t l = sx, r = sx;
        while (fillable(l - 1, sy)) --l;
        while (fillable(r + 1, sy)) ++r;
        // Taking the pixels before looking at the neighbours puts each in one span only, and so
        // ends the search.
        for (int64_t i = l; i <= r; ++i) open[static_cast<size_t>(sy * w + i)] = false;
        spans.push_back({static_cast<int32_t>(l), static_cast<int32_t>(sy), static_cast<int32_t>(r + 1),
                         static_cast<int32_t>(sy + 1)});
        // A neighbouring row fillable at 3 to 5 and at 8 gets seeds 3 and 8. A run reaching beyond
        // this span is widened to its full length when its seed is popped.
        for (const int64_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h) continue;
            // One seed for each run of fillable pixels next to the span.
            for (int64_t i = l; i <= r; ++i)
                if (fillable(i, ny) && (i == l || !fillable(i - 1, ny))) stack.push_back({i, ny});
        }
    }
    if (brush && brush->style != BS_NULL) {
        const bool banded = clips.size() > 4 && clips_in_bands(clips);
        for (const RECT& s : spans) pattern_fill_within(*d, s, brush, 0xF0, clips, banded);
    }
    return 1;
}

BOOL FloodFill(HDC dc, int x, int y, COLORREF border) { return ExtFloodFill(dc, x, y, border, FLOODFILLBORDER); }

// An index not listed here gives white; there is no failure value.
DWORD GetSysColor(int index) {
    if (index == COLOR_WINDOWTEXT) return RGB(0, 0, 0);
    if (index == COLOR_HIGHLIGHT) return RGB(0, 120, 215);
    return RGB(255, 255, 255);
}

// ---- regions --------------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = make<region_object>();
    SetRectRgn(reinterpret_cast<HRGN>(r), left, top, right, bottom);
    return reinterpret_cast<HRGN>(r);
}

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

// The corners may come in either order. A rectangle without area leaves the list empty, which is
// how an empty region is stored.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto* r = as<region_object>(region, kind::region);
    if (!r) return 0;
    r->rects.clear();
    const RECT a{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (a.left < a.right && a.top < a.bottom) r->rects.push_back(a);
    return 1;
}

int CombineRgn(HRGN out, HRGN a, HRGN b, int mode) {
    auto* o = as<region_object>(out, kind::region);
    auto* ra = as<region_object>(a, kind::region);
    auto* rb = as<region_object>(b, kind::region);
    if (!o || !ra || (mode != RGN_COPY && !rb) || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // combine returns a new list before the assignment, so out may be the same region as a or b.
    // For RGN_COPY b is ignored and may be null.
    o->rects = mode == RGN_COPY ? ra->rects : combine(ra->rects, rb->rects, mode);
    return region_type(o->rects);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto* r = as<region_object>(region, kind::region);
    if (!r) return ERROR;
    // A common shift keeps the rectangles disjoint and in their order.
    for (RECT& x : r->rects) OffsetRect(&x, dx, dy);
    return region_type(r->rects);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto* r = as<region_object>(region, kind::region);
    if (!r) return 0;
    for (const RECT& a : r->rects)
        if (PtInRect(&a, {x, y})) return 1;
    return 0;
}

int GetRgnBox(HRGN region, RECT* out) {
    auto* r = as<region_object>(region, kind::region);
    if (!r || !out) return ERROR;
    *out = box(r->rects);
    return region_type(r->rects);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto* ra = as<region_object>(a, kind::region);
    auto* rb = as<region_object>(b, kind::region);
    if (!ra || !rb) return ERROR;
    // Compares the area covered, not the lists, so regions cut into different rectangles can still
    // be equal, as are two empty ones.
    return combine(ra->rects, rb->rects, RGN_XOR).empty() ? 1 : 0;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    dc_object* d = dc_of(dc);
    auto* r = as<region_object>(region, kind::region);
    const auto* b = as<brush_object>(brush, kind::brush);
    if (!d || !r || !b) return 0;
    // The region is taken in logical units and mapped one rectangle at a time. The brush is the
    // argument, not the one selected in the context.
    for (const RECT& a : r->rects) pattern_fill(*d, rect_to_device(*d, a), b, 0xF0);
    return 1;
}

int SelectClipRgn(HDC dc, HRGN region) {
    dc_object* d = dc_of(dc);
    if (!d) return ERROR;
    // No region removes the clip. An empty region is a different case: it sets a clip that has no
    // rectangles.
    if (!region) {
        d->s.clip.reset();
        return SIMPLEREGION;
    }
    auto* r = as<region_object>(region, kind::region);
    if (!r) return ERROR;
    // The context gets its own copy, so the region may be changed or deleted afterwards. The
    // rectangles are stored unmapped, whereas IntersectClipRect maps its own to device units
    // first.
    d->s.clip = r->rects;
    return region_type(r->rects);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    dc_object* d = dc_of(dc);
    if (!d) return ERROR;
    const RECT a = rect_to_device(*d, {left, top, right, bottom});
    std::vector<RECT> current;
    // Without a clip the whole bitmap is the start; without a bitmap as well, the start is empty
    // and so is the result.
    if (d->s.clip) {
        current = *d->s.clip;
    } else if (const surface* t = d->target()) {
        current.push_back({0, 0, t->width, t->height});
    }
    std::vector<RECT> one;
    if (a.left < a.right && a.top < a.bottom) one.push_back(a);
    d->s.clip = combine(current, one, RGN_AND);
    return region_type(*d->s.clip);
}

int GetClipBox(HDC dc, RECT* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return ERROR;
    const std::vector<RECT> c = clip_rects(*d);
    *out = box(c);
    // The mapping may turn an axis round, so the two mapped corners are put in order again before
    // they are returned.
    POINT p[2] = {{out->left, out->top}, {out->right, out->bottom}};
    DPtoLP(dc, p, 2);
    *out = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
    return region_type(c);
}

}  // namespace win

namespace win {

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (!region) return nullptr;
    // The centre is on the scale of the box's edges, with pixel centres at + 0.5. For a box from 0
    // to 10 the centre is 5, and row 0 gives dy = -0.9 and {3, 0, 7, 1}, the same pixels as
    // Ellipse.
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0) return region;
    std::vector<RECT> rows;
    for (int y = top; y < bottom; ++y) {
        const double dy = (y + 0.5 - cy) / ry;
        if (dy * dy >= 1.0) continue;
        const double half = rx * std::sqrt(1.0 - dy * dy);
        const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::floor(cx + half - 0.5));
        if (x1 < x0) continue;
        rows.push_back({x0, y, x1 + 1, y + 1});
    }
    // Joins neighbouring rows of the same span: in a box of 10 by 10, rows 3 to 6 become one
    // rectangle.
    as<region_object>(region, kind::region)->rects = band_union(std::move(rows));
    return region;
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data) {
    if (xform || !data || count < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES)
        return nullptr;
    const uint64_t n = data->rdh.nCount;
    // The sizes are compared first so that the subtraction cannot wrap, and dividing avoids an
    // overflow of n * sizeof(RECT). A count of 64 with a header of 32 leaves room for 2 rectangles
    // of 16 bytes.
    if (count < data->rdh.dwSize || n > (uint64_t{count} - data->rdh.dwSize) / sizeof(RECT)) return nullptr;
    std::vector<RECT> rects(static_cast<size_t>(n));
    // Reads from dwSize on, since the header may be longer than the struct. With no rectangles the
    // copy is skipped, as data() may then be null.
    if (n) std::memcpy(rects.data(), reinterpret_cast<const char*>(data) + data->rdh.dwSize, n * sizeof(RECT));
    for (RECT& r : rects) {
        if (r.right < r.left) std::swap(r.left, r.right);
        if (r.bottom < r.top) std::swap(r.top, r.bottom);
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // The given rectangles may overlap and come in any order; band_union turns them into disjoint
    // bands.
    if (region) as<region_object>(region, kind::region)->rects = band_union(std::move(rects));
    return region;
}

}  // namespace win
