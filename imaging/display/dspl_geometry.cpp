// Display geometry: layout, orientation, scrolling and coordinate conversion.
#include "dspl_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dspl_group.h"
#include "dspl_output.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// value + 0.5 truncated, and plain truncation, to 32 bits; values that do not fit are held at
// the limits rather than converted (which would be undefined).
int32_t trunc32(double v) {
    // NaN is the one value that differs from itself; it becomes 0 before the range tests, which it
    // would pass through.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// Truncation goes toward zero after the half is added, so 2.5 gives 3 and -2.5 gives -2.
int32_t round32(double v) { return trunc32(v + 0.5); }

// A null rectangle counts as empty, so callers can test a pointer and its sides in one call, and a
// zero or negative side is enough to be empty.
bool empty(const PXDsplRect* r) { return !r || r->width <= 0 || r->height <= 0; }

int64_t half(int64_t v) { return v / 2; }  // truncates toward zero

// Turns a scroll position from window axes into the unoriented frame, so that the placement, once
// oriented back, has moved by the original amounts. With code 6, horizontal 10 and vertical 4
// become 4 and -10. Ranges and page sizes are not turned, so a record changed here is fit for
// placing and not for storing.
void swap_scroll_positions(int32_t orientation, PXDsplScroll* s) {
    if (!s) return;
    int64_t& x = s->horizontal.position;
    int64_t& y = s->vertical.position;
    // x and y are references into the record, so the old values must be copied before either is
    // overwritten.
    const int64_t ox = x, oy = y;
    switch (orientation) {
        case 2: x = -ox; break;
        case 3: x = -ox, y = -oy; break;
        case 4: y = -oy; break;
        case 5: x = oy, y = ox; break;
        case 6: x = oy, y = -ox; break;
        case 7: x = -oy, y = -ox; break;
        case 8: x = -oy, y = ox; break;
        default: break;
    }
}

// The orientation formulas for one rectangle {x, y, w, h}; the point forms use w = h = 1.
template <class T>
void orient_with(int32_t code, const PXDsplRect& d, T cx, T cy, T& x, T& y, T& w, T& h) {
    // Everything is converted to T first, so the same formulas serve whole pixels and fractional
    // points.
    const T X = static_cast<T>(d.x), Y = static_cast<T>(d.y), W = static_cast<T>(d.width), H = static_cast<T>(d.height);
    // The outputs are also the inputs; the formulas for y and for the sides need the values from
    // before x was written.
    const T ox = x, oy = y, ow = w, oh = h;
    switch (code) {
        // Codes 2 to 4 mirror inside d and undo themselves: with d from 0 and 100 wide, a
        // rectangle at x = 10, 20 wide, goes to 100 - 29 = 71, and from 71 back to 100 - 90 = 10.
        case 2: x = 2 * X + W - (ox + ow - 1); break;
        case 3: x = 2 * X + W - (ox + ow - 1), y = 2 * Y + H - (oy + oh - 1); break;
        case 4: y = 2 * Y + H - (oy + oh - 1); break;
        // Codes 5 to 8 exchange the axes around the centre (cx, cy), so the result may reach
        // outside d when d is not square.
        case 5: x = cx + oy - cy, y = cy + ox - cx; break;
        case 6: x = cx + cy - (oy + oh - 1), y = cy + ox - cx; break;
        case 7: x = cx + cy - (oy + oh - 1), y = cx + cy - (ox + ow - 1); break;
        case 8: x = cx + oy - cy, y = cx + cy - (ox + ow - 1); break;
        // Returning here, rather than breaking, also keeps a code above 8 away from the exchange
        // of sides below.
        default: return;
    }
    if (code >= 5) w = oh, h = ow;
}

// Codes 6 and 8 are the two quarter turns and undo each other; the remaining codes are their own
// inverse.
int32_t inverse_code(int32_t code) { return code == 6 ? 8 : code == 8 ? 6 : code; }

void rect_orient(int32_t code, const PXDsplRect* d, PXDsplRect* r) {
    if (!d || !r) return;
    // The centre is truncated to whole pixels. Turning and turning back must use the same d,
    // because then both use the same centre and the original rectangle returns exactly.
    orient_with<int64_t>(code, *d, d->x + half(d->width), d->y + half(d->height), r->x, r->y, r->width, r->height);
}

void point_orient(int32_t code, const PXDsplRect* d, int64_t* p) {
    if (!d || !p) return;
    // Codes 5 to 8 exchange the sides, which for a point happens in these two locals and has no
    // effect.
    int64_t w = 1, h = 1;
    orient_with<int64_t>(code, *d, d->x + half(d->width), d->y + half(d->height), p[0], p[1], w, h);
}

void point_orient_d(int32_t code, const PXDsplRect* d, double* p) {
    if (!d || !p) return;
    double w = 1, h = 1;
    // The exact half is used here: a width of 5 has its centre at 2.5, where the integer forms use
    // 2.
    orient_with<double>(code, *d, d->x + d->width * 0.5, d->y + d->height * 0.5, p[0], p[1], w, h);
}

// One pass of a placement in the unoriented frame with a given scroll record.
int32_t place(HIORRA image, const PXDsplGroup& g, PXDsplRect* clip, const PXDsplScroll* scroll, PXDsplRect* placement,
              PXDsplRect* visible = nullptr, double* sx = nullptr, double* sy = nullptr) {
    // The group must already have gone through ORb_dspl_grp_orientation_apply. If a rectangle is
    // empty the outputs are left untouched, which is why callers zero them beforehand.
    return ORb_dspl_layout_calc(image, static_cast<int32_t>(g.ppm_correct), &g.image_rect, &g.device_rect, clip,
                                g.fit_mode, g.alignment, g.ignore_aspect, g.aspect_num, g.aspect_den, g.zoom_mode,
                                g.zoom_h_num, g.zoom_h_den, g.zoom_v_num, g.zoom_v_den, scroll, placement, visible, sx,
                                sy);
}

// The group for the window: read and resolved, or false.
bool group_for_window(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplGroup* g) {
    return ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, g, 0, 0) == 0;
}

}  // namespace

// ---- rectangles --------------------------------------------------------------------------------

int32_t ORb_rect_intersect(PXDsplRect* a, const PXDsplRect* b) {
    if (!a || !b) return 0;
    const int64_t x = std::max(a->x, b->x), y = std::max(a->y, b->y);
    // Sides are held at 0, so disjoint rectangles leave an empty one in a: {0,0,10,10} with
    // {20,0,5,5} gives {20,0,0,5} and the answer 0.
    const int64_t w = std::max<int64_t>(0, std::min(a->x + a->width, b->x + b->width) - x);
    const int64_t h = std::max<int64_t>(0, std::min(a->y + a->height, b->y + b->height) - y);
    *a = PXDsplRect{x, y, w, h};
    return w > 0 && h > 0 ? 1 : 0;
}

void ORb_rect_join(PXDsplRect* a, const PXDsplRect* b) {
    if (!a || !b) return;
    // An empty rectangle still counts with its corner: {0,0,0,0} joined with {5,5,10,10} gives
    // {0,0,15,15}. Start from a real rectangle when collecting bounds.
    const int64_t x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    const int64_t r = std::max(a->x + a->width, b->x + b->width), bt = std::max(a->y + a->height, b->y + b->height);
    *a = PXDsplRect{x, y, r - x, bt - y};
}

void ORb_rect_join_point(PXDsplRect* r, const int64_t* p) {
    if (!r || !p) return;
    const int64_t x = std::min(r->x, p[0]), y = std::min(r->y, p[1]);
    // The point becomes the far edge where it lies beyond it: {0,0,10,10} joined with (15,5) is 15
    // wide.
    const int64_t right = std::max(r->x + r->width, p[0]), bottom = std::max(r->y + r->height, p[1]);
    *r = PXDsplRect{x, y, right - x, bottom - y};
}

void ORb_rect_join_point_d(double* r, const double* p) {
    if (!r || !p) return;
    const double x = std::min(r[0], p[0]), y = std::min(r[1], p[1]);
    const double right = std::max(r[0] + r[2], p[0]), bottom = std::max(r[1] + r[3], p[1]);
    // The array holds x, y, width and height, so the far edges must be worked out above, before
    // the origin is overwritten.
    r[0] = x, r[1] = y, r[2] = right - x, r[3] = bottom - y;
}

int32_t ORb_rect_is_empty(const PXDsplRect* r) { return empty(r) ? 1 : 0; }

int32_t ORb_rect_equal(const PXDsplRect* a, const PXDsplRect* b) {
    // A null on either side is unequal, even when both are null.
    return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height ? 1 : 0;
}

// The two points may be opposite corners in either order: (8,2) and (3,6) give {3,2,5,4}.
void ORb_rect_from_points(PXDsplRect* r, const int64_t* p) {
    if (!r || !p) return;
    *r = PXDsplRect{std::min(p[0], p[2]), std::min(p[1], p[3]), std::llabs(p[0] - p[2]), std::llabs(p[1] - p[3])};
}

void ORb_rect_from_points_d(double* r, const double* p) {
    if (!r || !p) return;
    r[0] = std::min(p[0], p[2]), r[1] = std::min(p[1], p[3]);
    r[2] = std::fabs(p[0] - p[2]), r[3] = std::fabs(p[1] - p[3]);
}

void ORb_rect_to_points(const PXDsplRect* r, int64_t* p) {
    if (!r || !p) return;
    // The second point is the far edge, one past the last pixel, not the last pixel itself.
    p[0] = r->x, p[1] = r->y, p[2] = r->x + r->width, p[3] = r->y + r->height;
}

void ORb_rect_to_points_d(const double* r, double* p) {
    if (!r || !p) return;
    p[0] = r[0], p[1] = r[1], p[2] = r[0] + r[2], p[3] = r[1] + r[3];
}

int32_t ORb_point_in_rect(const PXDsplRect* r, const int64_t* p) {
    if (!r || !p) return 0;
    // Left and top edges belong to the rectangle, right and bottom do not: with x = 0 and width
    // 10, 9 is inside and 10 is not.
    return r->x <= p[0] && p[0] < r->x + r->width && r->y <= p[1] && p[1] < r->y + r->height ? 1 : 0;
}

int32_t ORb_rect_in_rect(const PXDsplRect* outer, const PXDsplRect* inner) {
    if (!outer || !inner) return 0;
    // The second corner tested is the inner rectangle's far edge, so the inner one has to end
    // before the outer's right and bottom edges.
    const int64_t a[2] = {inner->x, inner->y}, b[2] = {inner->x + inner->width, inner->y + inner->height};
    return ORb_point_in_rect(outer, a) && ORb_point_in_rect(outer, b) ? 1 : 0;
}

// Spreads a source steps over b target steps. The table needs b + 1 entries, as entry i is where
// step i begins and entry b is the end; the optional inverse needs a entries. For a = 10 and b = 4
// the table is 0, 2, 5, 7, 10.
void ORb_create_scale_array(uint32_t a, uint32_t b, uint32_t* table, uint32_t* inverse) {
    if (a == 0 || b == 0 || !table) return;
    const uint64_t exact = uint64_t{a} * b;
    const uint32_t low = a * b;
    // This holds just when the product did not wrap in 32 bits; a wrapped product is smaller by at
    // least 2^32. Since a and b are not zero, exact - 1 cannot go below 0.
    if (uint64_t{low} >= exact - 1) {
        for (uint32_t i = 0; i <= b; ++i) table[i] = static_cast<uint32_t>((uint64_t{i} * a) / b);
    } else {
        const double step = static_cast<double>(a) / b;
        double sum = 0;
        for (uint32_t i = 0; i <= b; ++i) {
            // The running sum may also drift upward, so it is capped at the source length.
            table[i] = static_cast<uint32_t>(std::min(sum, static_cast<double>(a)));
            sum += step;
        }
        // The running sum drifts below the source length in its last steps; the end stays exact.
        table[b] = a;
    }
    if (!inverse) return;
    // Each source step gets the target step whose span contains it. In the 10 to 4 example, steps
    // 2 to 4 give 1. When enlarging, equal neighbours in the table have an empty span and are
    // passed over, so with a = 2 and b = 4 the inverse is 1, 3.
    for (uint32_t i = 1; i <= b; ++i)
        for (uint32_t j = table[i - 1]; j < table[i] && j < a; ++j) inverse[j] = i - 1;
}

// ---- orientation -------------------------------------------------------------------------------

void ORb_dspl_rect_orient(int32_t o, const PXDsplRect* d, PXDsplRect* r) { rect_orient(o, d, r); }
void ORb_dspl_rect_orient_inverse(int32_t o, const PXDsplRect* d, PXDsplRect* r) { rect_orient(inverse_code(o), d, r); }
void ORb_dspl_point_orient(int32_t o, const PXDsplRect* d, int64_t* p) { point_orient(o, d, p); }
void ORb_dspl_point_orient_inverse(int32_t o, const PXDsplRect* d, int64_t* p) { point_orient(inverse_code(o), d, p); }
void ORb_dspl_point_orient_d(int32_t o, const PXDsplRect* d, double* p) { point_orient_d(o, d, p); }
void ORb_dspl_point_orient_inverse_d(int32_t o, const PXDsplRect* d, double* p) {
    point_orient_d(inverse_code(o), d, p);
}

void ORb_dspl_grp_orientation_apply(PXDsplGroup* g, const PXDsplRect* reference, PXDsplRect* second,
                                    PXDsplScroll* scroll) {
    // Rewrites the group so that the layout can be worked out as if the image were not turned.
    // g->orientation is kept, letting the caller orient the results back, but a second call on the
    // same group would turn it again.
    if (!g) return;
    const int32_t o = g->orientation;
    // The reference must be a copy, not g->device_rect itself: this line overwrites that field and
    // the next one still needs the old values. For code 6, a reference {0,0,100,40} with the same
    // device rectangle has its centre at (50,20), and the device rectangle becomes
    // {30,-29,40,100}.
    ORb_dspl_rect_orient_inverse(o, reference, &g->device_rect);
    if (second) ORb_dspl_rect_orient_inverse(o, reference, second);
    swap_scroll_positions(o, scroll);
    if (o >= 5 && o <= 8) {
        // Modes 1 and 2 lead with the width and the height, so a quarter turn exchanges them
        // through 3 - mode; modes 0 and 3 favour neither axis.
        if (g->fit_mode == 1 || g->fit_mode == 2) g->fit_mode = 3 - g->fit_mode;
        // The two low nibbles hold the horizontal and vertical zoom flags and trade places: 0x10
        // becomes 0x01, and 0x11 stays. Higher bits are kept.
        g->zoom_mode = ((g->zoom_mode & 0x0F) << 4) | ((g->zoom_mode >> 4) & 0x0F) | (g->zoom_mode & ~0xFFu);
        std::swap(g->zoom_h_num, g->zoom_v_num);
        std::swap(g->zoom_h_den, g->zoom_v_den);
    }
    // Alignment has the horizontal choice in the upper nibble and the vertical in the lower: 0 is
    // the near edge, 1 the centre, 2 the far edge. So 2 - h mirrors a choice and leaves the centre
    // alone.
    const uint32_t h = (g->alignment >> 4) & 0x0F, v = g->alignment & 0x0F;
    uint32_t nh = h, nv = v;
    switch (o) {
        case 2: nh = 2 - h; break;
        case 3: nh = 2 - h, nv = 2 - v; break;
        case 4: nv = 2 - v; break;
        case 5: nh = v, nv = h; break;
        // For example, code 6 with 0x20, right and top, becomes 0x00: turned back into the window,
        // the image's top edge lies on the right and its left edge on top.
        case 6: nh = v, nv = 2 - h; break;
        case 7: nh = 2 - v, nv = 2 - h; break;
        case 8: nh = 2 - v, nv = h; break;
        default: break;
    }
    // The mask keeps each choice in its own nibble, also when 2 - h wraps for a value above 2.
    g->alignment = ((nh & 0x0F) << 4) | (nv & 0x0F);
}

// ---- layout ------------------------------------------------------------------------------------

int32_t ORb_dspl_layout_calc(HIORRA image, int32_t ppm_correct, const PXDsplRect* ir, const PXDsplRect* dr,
                             PXDsplRect* clip, uint32_t fit, uint32_t alignment, uint32_t ignore_aspect,
                             int32_t aspect_num, int32_t aspect_den, uint32_t zoom_mode, int32_t zh_num, int32_t zh_den,
                             int32_t zv_num, int32_t zv_den, const PXDsplScroll* scroll, PXDsplRect* placement,
                             PXDsplRect* visible, double* horizontal_scale, double* vertical_scale) {
    // Answers 0 with every output untouched; the divisions by the sides below depend on this test.
    if (empty(ir) || empty(dr)) return 0;
    const double iw = static_cast<double>(ir->width), ih = static_cast<double>(ir->height);
    const double dw = static_cast<double>(dr->width), dh = static_cast<double>(dr->height);
    double r = iw / ih;
    if (ppm_correct) {
        uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
        int32_t unit = 0;
        iPX_image_resolution_get(image, &xn, &xd, &yn, &yd, &unit);
        // With unequal resolutions pixels are not square. At 200 per unit across and 100 down, the
        // ratio is halved, so a 1000 x 1000 image is shown half as wide as high. A zero in any
        // part leaves the ratio alone.
        if (xn != 0 && yn != 0 && xd != 0 && yd != 0)
            r *= (static_cast<double>(yn) / yd) / (static_cast<double>(xn) / xd);
    }
    // Here and in the zoom factors below, a zero denominator stands for a factor of 1.
    const double a = aspect_den != 0 ? static_cast<double>(aspect_num) / aspect_den : 1.0;
    const double ra = r * a;
    const double zx = zh_den != 0 ? static_cast<double>(zh_num) / zh_den : 1.0;
    const double zy = zv_den != 0 ? static_cast<double>(zv_num) / zv_den : 1.0;
    const bool zoom_h = zoom_mode & 0x10, zoom_v = zoom_mode & 0x01;
    double W = 0, H = 0;
    int64_t pw = 0, ph = 0;
    // The two sides are independent here: each takes its zoom if flagged, else the image's own
    // size in mode 3, else the device side.
    if (fit == 3 || ignore_aspect) {
        W = zoom_h ? iw * zx : (fit == 3 ? iw : dw);
        H = zoom_v ? ih * zy : (fit == 3 ? ih : dh);
        pw = round32(W), ph = round32(H);
    } else {
        // One side leads and the other follows from the ratio. Horizontal zoom comes first, so the
        // vertical factor has no effect when both are flagged. Mode 0 takes the side that keeps
        // the whole image inside: 100 x 200 in 300 x 300 has ratio 0.5 < 1, so height leads and
        // the result is 150 x 300.
        const uint32_t effective = zoom_h ? 1 : zoom_v ? 2 : fit == 0 ? (ra < dw / dh ? 2 : 1) : fit;
        if (effective == 1) {
            W = zoom_h ? iw * zx : dw;
            pw = round32(W);
            // The following side is derived from the rounded leading one, so it matches the pixels
            // that will be covered.
            H = static_cast<double>(pw) / ra;
            ph = round32(H);
        } else {
            H = zoom_v ? ih * zy : dh;
            ph = round32(H);
            W = ra * static_cast<double>(ph);
            pw = round32(W);
        }
    }
    const uint32_t hc = (alignment >> 4) & 0x0F, vc = alignment & 0x0F;
    // An image larger than the device rectangle gets a negative offset: centring 160 in 100 starts
    // 30 pixels before the left edge.
    int64_t x = hc == 1 ? dr->x + half(dr->width - pw) : hc == 2 ? dr->x + dr->width - pw : dr->x;
    int64_t y = vc == 1 ? dr->y + half(dr->height - ph) : vc == 2 ? dr->y + dr->height - ph : dr->y;
    // Scrolling comes after alignment, so position 0 means the aligned place and a positive
    // position moves the image left or up.
    if (scroll) x -= scroll->horizontal.position, y -= scroll->vertical.position;
    const PXDsplRect p{x, y, pw, ph};
    if (placement) *placement = p;
    // The scales use the sizes before their final rounding, so the leading side reports its exact
    // zoom factor.
    if (horizontal_scale) *horizontal_scale = W / iw;
    if (vertical_scale) *vertical_scale = H / ih;
    if (clip && visible) {
        // clip is both input and output: it is cut down to the placement. visible is the same area
        // counted from the placement's corner, so with the placement at x = -30 and the clip at 0,
        // visible starts at 30.
        ORb_rect_intersect(clip, &p);
        *visible = PXDsplRect{clip->x - x, clip->y - y, clip->width, clip->height};
    }
    return 1;
}

void ORb_dspl_rect_to_device(HWND window, HDC dc, const PXDsplGroup* g, PXDsplRect* r) {
    if (!g || empty(r)) return;
    // Both corners are mapped rather than the sides, because a map mode can flip an axis. The
    // corners may then come back in reverse order, which the minimum and absolute differences put
    // right.
    int64_t p[4] = {r->x, r->y, r->x + r->width, r->y + r->height};
    OS_points_to_device_mapped(window, dc, g->map_mode, &g->viewport, &g->window, p, 2);
    *r = PXDsplRect{std::min(p[0], p[2]), std::min(p[1], p[3]), std::llabs(p[2] - p[0]), std::llabs(p[3] - p[1])};
}

int32_t ORb_dspl_grp_get_for_device(HIORRA image, int32_t group, HWND window, const PXDsplRect* override_rect, HDC dc,
                                    PXDsplGroup* g, int32_t adjust, int32_t wanted_bars) {
    if (!g) return PRM_ERR_INVALID;
    const int32_t status = ORb_dspl_grp_get(image, group, g);
    if (status != 0) return status;
    const PXDsplRect whole{0, 0, ORb_width_get(image), ORb_height_get(image)};
    // An empty image rectangle means the whole image; a stored one is cut to the image's bounds by
    // the next line.
    if (empty(&g->image_rect)) g->image_rect = whole;
    ORb_rect_intersect(&g->image_rect, &whole);
    // Stored rectangles are converted here, before the frame below can stand in for an empty one,
    // because that frame is not put through the mapping.
    if (!empty(&g->clip_rect)) ORb_dspl_rect_to_device(window, dc, g, &g->clip_rect);
    if (!empty(&g->device_rect)) ORb_dspl_rect_to_device(window, dc, g, &g->device_rect);
    // The frame replaces empty rectangles. Without a window the override rectangle comes first,
    // then the device rectangle if there is no clip; otherwise the client area of the window or dc
    // is used, and the whole image when there is neither.
    PXDsplRect f = whole;
    if (!window && override_rect) {
        f = *override_rect;
    } else if (empty(&g->clip_rect) && !window && !empty(&g->device_rect)) {
        f = g->device_rect;
    } else if (window || dc) {
        OS_window_client_rect_get(window, dc, adjust, wanted_bars, &f);
    }
    // The clip rectangle must be filled first, since an empty device rectangle then copies it.
    if (empty(&g->clip_rect)) g->clip_rect = f;
    if (empty(&g->device_rect)) g->device_rect = g->clip_rect;
    // The map modes left over by this test have a y axis that points upward. A rectangle starting
    // above 0 is moved down by its own height, so y = -50 with height 50 becomes 0.
    if (g->map_mode != static_cast<uint32_t>(MM_TEXT) && g->map_mode != static_cast<uint32_t>(MM_ISOTROPIC) &&
        g->map_mode != static_cast<uint32_t>(MM_ANISOTROPIC)) {
        if (g->device_rect.y < 0) g->device_rect.y += g->device_rect.height;
        if (g->clip_rect.y < 0) g->clip_rect.y += g->clip_rect.height;
    }
    return 0;
}

int32_t ORb_dspl_layout_resolve(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplGroup* g, PXDsplRect* placement,
                                PXDsplRect* oriented_placement, PXDsplRect* paint_area, PXDsplRect* visible,
                                PXDsplRect* unoriented_visible) {
    if (!g) return PRM_ERR_INVALID;
    int32_t status = 0;
    PXDsplRect P{0, 0, 0, 0}, P2{0, 0, 0, 0}, A{0, 0, 0, 0}, V{0, 0, 0, 0}, D{0, 0, 0, 0};
    // Showing or hiding a scroll bar changes the client area and with it the layout, so the work
    // is repeated until the bars stay as they are. Four passes are the limit, which ends a layout
    // that keeps switching.
    for (int pass = 0; pass < 4; ++pass) {
        PXDsplScroll S;
        status = ORb_dspl_scroll_record_get(image, group, &S);
        if (status != 0) return status;
        // S stays in window axes for the ranges and the bars; S2 is turned along with the group
        // and is used for placing.
        PXDsplScroll S2 = S;
        OS_clip_box_get(g, nullptr, dc, &A);
        ORb_rect_intersect(&A, &g->clip_rect);
        V = A;
        // D keeps the device rectangle in window axes, because the next call overwrites it in g.
        // It is the reference for every turn of this pass.
        D = g->device_rect;
        ORb_dspl_grp_orientation_apply(g, &D, &V, &S2);
        const auto lay = [&] {
            P = PXDsplRect{0, 0, 0, 0};
            // The placement cuts the clip it is given, so it works on a copy and the result is
            // copied back to V.
            PXDsplRect clip = V;
            PXDsplRect inside{0, 0, 0, 0};
            place(image, *g, &clip, &S2, &P, &inside);
            V = clip;
            // This must be taken before V is oriented two lines below.
            if (unoriented_visible) *unoriented_visible = V;
            P2 = P;
            ORb_dspl_rect_orient(g->orientation, &D, &V);
            ORb_dspl_rect_orient(g->orientation, &D, &P2);
        };
        lay();
        // Without a window there are no bars to adjust and no range to store, so one layout is
        // enough.
        if (!window) break;
        // A changed range can also move the position, so the image is placed again with the new
        // one.
        if (ORb_dspl_scroll_range_update(&g->clip_rect, &P2, &S)) {
            S2 = S;
            // The group is already turned, so just the positions are turned here; applying the
            // whole orientation again would turn the group twice.
            swap_scroll_positions(g->orientation, &S2);
            // The first layout cut V down to the old placement, so the second has to start again
            // from the full paint area.
            V = A;
            ORb_dspl_rect_orient_inverse(g->orientation, &D, &V);
            lay();
            // The range is brought in line with the second placement before the record is stored.
            ORb_dspl_scroll_range_update(&g->clip_rect, &P2, &S);
            status = ORb_dspl_scroll_record_store(image, group, &S);
            if (status != 0) return status;
        }
        int32_t changed = 0;
        ORb_dspl_scroll_bars_update(image, group, window, dc, g->scroll_options, &S, &changed);
        if (!changed || pass == 3) break;
        // The group was turned in place and the client area has changed, so both are read afresh
        // for the next pass.
        status = ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, g, 0, 0);
        if (status != 0) return status;
    }
    // The device rectangle is put back into window axes, but the group's fit, zoom and alignment
    // fields stay turned for the caller.
    g->device_rect = D;
    if (placement) *placement = P;
    if (oriented_placement) *oriented_placement = P2;
    if (paint_area) *paint_area = A;
    if (visible) *visible = V;
    return status;
}

void ORb_dspl_zoom_factors_get(HIORRA image, const PXDsplGroup* record, double* horizontal, double* vertical) {
    if (!record) return;
    // Orientation rewrites a group, so it is done on a copy and the caller's record stays as it
    // was.
    PXDsplGroup g = *record;
    const PXDsplRect reference = g.device_rect;
    ORb_dspl_grp_orientation_apply(&g, &reference, nullptr, nullptr);
    double sx = 0, sy = 0;
    place(image, g, nullptr, nullptr, nullptr, nullptr, &sx, &sy);
    // The layout gives the scales along the image's own axes; after a quarter turn the image's
    // vertical axis runs across the window, so they are exchanged.
    if (g.orientation >= 5 && g.orientation <= 8) std::swap(sx, sy);
    if (horizontal) *horizontal = sx;
    if (vertical) *vertical = sy;
}

// ---- scrolling ---------------------------------------------------------------------------------

int32_t ORb_dspl_scroll_compute(HIORRA image, int32_t group, HWND, PXDsplGroup* g, PXDsplScroll* out) {
    PXDsplScroll S;
    const int32_t status = ORb_dspl_scroll_record_get(image, group, &S);
    if (status != 0) return status;
    const PXDsplRect D = g->device_rect;
    PXDsplScroll copy = S;
    // This turns the caller's group in place, device rectangle included. clip_rect is not touched
    // and still holds window coordinates afterwards.
    ORb_dspl_grp_orientation_apply(g, &D, nullptr, &copy);
    PXDsplRect P{0, 0, 0, 0};
    // The image is placed with the turned copy, while S, still in window axes, receives the new
    // range below.
    place(image, *g, nullptr, &copy, &P);
    ORb_dspl_rect_orient(g->orientation, &D, &P);
    ORb_dspl_scroll_range_update(&g->clip_rect, &P, &S);
    if (out) *out = S;
    return 0;
}

int32_t ORb_dspl_scroll_range_update(const PXDsplRect* clip, const PXDsplRect* p, PXDsplScroll* s) {
    if (!clip || !p || !s) return 0;
    const PXDsplScroll before = *s;
    const auto axis = [](int64_t c, int64_t cw, int64_t pp, int64_t pw, PXDsplScrollAxis& a, bool vertical) {
        const int64_t m0 = a.minimum, M0 = a.maximum, p0 = a.position;
        // The placement already includes the scroll, so adding p0 back gives the unscrolled place.
        // The range is how far the image then sticks out on each side: 160 wide at -30 in a clip
        // of 100 gives 30 and 30, thus -30 to 30, with 0 as the aligned view.
        const int64_t left = std::max<int64_t>(0, c - pp - p0);
        const int64_t right = std::max<int64_t>(0, pp + pw + p0 - c - cw);
        const int64_t m = -left, M = right;
        int64_t pos = p0;
        // When an existing range changes, the view's centre keeps its relative place. With a clip
        // of 100, range 0 to 100 and position 50, the centre is at 100 of 200; for a new range 0
        // to 300 that is 200 of 400, so the position becomes 150. A first range, with equal old
        // limits, has nothing to keep.
        if (M0 != m0 && (M0 != M || m0 != m)) {
            const double first = vertical ? static_cast<double>(p0) + cw * 0.5 - static_cast<double>(m0)
                                          : static_cast<double>(half(cw) - m0 + p0);
            const double span = static_cast<double>(cw - m0 + M0);
            pos = trunc32(first / span * static_cast<double>(cw + left + right) + static_cast<double>(m) - cw * 0.5 +
                          0.5);
        }
        // If the image fits, both limits are 0 and the position is forced to 0.
        pos = std::max(pos, m);
        pos = std::min(pos, M);
        a.minimum = m, a.maximum = M, a.position = pos, a.page = cw;
    };
    axis(clip->x, clip->width, p->x, p->width, s->horizontal, false);
    axis(clip->y, clip->height, p->y, p->height, s->vertical, true);
    const PXDsplScrollAxis* x[2] = {&before.horizontal, &s->horizontal};
    const PXDsplScrollAxis* y[2] = {&before.vertical, &s->vertical};
    const auto differ = [](const PXDsplScrollAxis* a, const PXDsplScrollAxis* b) {
        return a->minimum != b->minimum || a->maximum != b->maximum || a->position != b->position ||
               a->page != b->page || a->line != b->line;
    };
    // Any changed field counts, page size included, so a record can be reported as changed
    // although its position is the same.
    return differ(x[0], x[1]) || differ(y[0], y[1]) ? 1 : 0;
}

int32_t ORb_dspl_scroll_bars_update(HIORRA image, int32_t group, HWND window, HDC dc, uint32_t o, const PXDsplScroll* S,
                                    int32_t* changed) {
    if (changed) *changed = 0;
    if (!window || !S) return 0;
    const int32_t shown = OS_window_scroll_bars_get(window, nullptr);
    int32_t wanted = shown;
    // `always` keeps the bar visible when there is nothing to scroll, and `leave` keeps its
    // visibility as it is. The range and position are still sent to the bar when `leave` is set.
    const auto bar = [&](int32_t code, const PXDsplScrollAxis& a, uint32_t always, uint32_t leave, int32_t bit) {
        if (a.maximum != a.minimum) {
            if (!(o & leave)) wanted |= bit;
            PXDsplScroll now{};
            OS_scroll_info_get(window, code, &now);
            const PXDsplScrollAxis& n = code == 1 ? now.horizontal : now.vertical;
            // The system bar counts from 0, so a range of -30 to 30 at position 0 is sent as 0 to
            // 60 at position 30. Comparing first avoids setting a bar that already shows these
            // values.
            if (n.maximum != a.maximum - a.minimum || n.position != a.position - a.minimum) {
                PXDsplScroll set{};
                PXDsplScrollAxis& t = code == 1 ? set.horizontal : set.vertical;
                t = PXDsplScrollAxis{0, a.maximum - a.minimum, a.position - a.minimum, a.page, a.line};
                OS_scroll_info_set(window, code, &set, 1);
            }
        } else if (o & always) {
            wanted |= bit;
        } else if (!(o & leave)) {
            wanted &= ~bit;
        }
    };
    bar(1, S->horizontal, 0x01, 0x02, 0x01);
    bar(2, S->vertical, 0x100, 0x200, 0x02);
    // Hiding a bar enlarges the client area, which can make the image overflow once more. The
    // layout is therefore tried with the wanted bars first, and a bar that would be needed again
    // is kept; otherwise it could go and return on each pass.
    if (shown & ~wanted) {
        PXDsplGroup trial;
        if (ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, &trial, 1, wanted) == 0) {
            PXDsplScroll copy = *S, ranges = *S;
            const PXDsplRect D = trial.device_rect;
            ORb_dspl_grp_orientation_apply(&trial, &D, nullptr, &copy);
            PXDsplRect P{0, 0, 0, 0};
            place(image, trial, nullptr, &copy, &P);
            ORb_dspl_rect_orient(trial.orientation, &D, &P);
            ORb_dspl_scroll_range_update(&trial.clip_rect, &P, &ranges);
            if (ranges.horizontal.maximum != ranges.horizontal.minimum && !(o & 0x02)) wanted |= 0x01;
            if (ranges.vertical.maximum != ranges.vertical.minimum && !(o & 0x200)) wanted |= 0x02;
        }
    }
    // The exclusive or picks out the bars whose visibility differs, so the others are not touched.
    if ((wanted ^ shown) & 0x01) OS_scroll_bar_show(window, 1, wanted & 0x01);
    if ((wanted ^ shown) & 0x02) OS_scroll_bar_show(window, 2, (wanted & 0x02) ? 1 : 0);
    // ORb_dspl_layout_resolve uses this to decide whether it needs another pass.
    if (changed) *changed = wanted != shown ? 1 : 0;
    return 0;
}

namespace {

// Moves the window's picture from the old scroll record to the new one: scrolled, or repainted when
// transparency needs the background behind it.
void scroll_window_to(HWND window, PXDsplGroup* g, const PXDsplScroll& from, const PXDsplScroll& to) {
    if (g->transparency & 0x11) {
        OS_window_rect_invalidate(window, nullptr, &g->clip_rect);
    } else {
        OS_window_scroll(window, &from, g, &to);
    }
}

}  // namespace

int32_t ORb_dspl_scroll_request_apply(HIORRA image, int32_t group, HWND window, int32_t bar, int32_t request, int32_t,
                                      PXDsplGroup* g, PXDsplScroll* out) {
    PXDsplScroll L;
    int32_t status = ORb_dspl_scroll_compute(image, group, window, g, &L);
    if (status != 0) return status;
    // Starting from the current record means that fields the request does not alter keep their
    // values.
    PXDsplScroll moved = L;
    OS_scroll_request_position(window, &L, bar, request, nullptr, &moved);
    scroll_window_to(window, g, L, moved);
    status = ORb_dspl_scroll_record_store(image, group, &moved);
    // The moved record is handed out even if storing it failed, so the status must be checked
    // before it is used.
    if (out) *out = moved;
    return status;
}

// ---- entries -----------------------------------------------------------------------------------

int32_t iPX_dspl_scroll_get(HIORRA image, int32_t group, HWND window, uint32_t* options, PXDsplScroll* out) {
    if (!dspl_image_check(image, 8)) return KR_error_check();
    PXDsplGroup g;
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    // The options are read before the scroll computation, which rewrites parts of the group.
    const uint32_t stored_options = g.scroll_options;
    if (out) ORb_dspl_scroll_compute(image, group, window, &g, out);
    if (options) *options = stored_options;
    return KR_error_check();
}

int32_t iPX_dspl_scroll_to_ex(HIORRA image, int32_t group, HWND window, int64_t x, int64_t y, PXDsplScroll* out,
                              int32_t redraw) {
    if (!dspl_image_check(image, 9)) return KR_error_check();
    PXDsplGroup g;
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    PXDsplScroll s;
    if (ORb_dspl_scroll_compute(image, group, window, &g, &s) != 0) return KR_error_check();
    PXDsplScroll n = s;
    // Positions outside the range are held at its ends: with a range of -30 to 30, asking for 50
    // gives 30.
    n.horizontal.position = std::min(std::max(x, s.horizontal.minimum), s.horizontal.maximum);
    n.vertical.position = std::min(std::max(y, s.vertical.minimum), s.vertical.maximum);
    if (redraw && window) scroll_window_to(window, &g, s, n);
    // The caller receives the new record just when it has been stored.
    if (ORb_dspl_scroll_record_store(image, group, &n) == 0 && out) *out = n;
    return KR_error_check();
}

int32_t iPX_dspl_scroll_set(HIORRA image, int32_t group, HWND window, uint32_t options, int64_t x_page, int64_t y_page,
                            PXDsplScroll* out) {
    if (!dspl_image_check(image, 10)) return KR_error_check();
    // Two copies are needed: g is fitted to the window and then turned, while `stored` stays as
    // read. Storing g instead would replace the group's settings with values for this one window.
    PXDsplGroup stored, g;
    if (ORb_dspl_grp_get(image, group, &stored) != 0) return KR_error_check();
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    PXDsplScroll s;
    if (ORb_dspl_scroll_compute(image, group, window, &g, &s) != 0) return KR_error_check();
    stored.scroll_options = options;
    s.horizontal.page = x_page, s.vertical.page = y_page;
    s.horizontal.line = 1, s.vertical.line = 1;
    const int32_t a = ORb_dspl_scroll_record_store(image, group, &s);
    // The group is written after the scroll record and skipped if that failed; the caller gets the
    // record when both succeeded.
    const int32_t b = a == 0 ? ORb_dspl_grp_store(image, group, &stored) : a;
    if (a == 0 && b == 0 && out) *out = s;
    return KR_error_check();
}

int32_t iPX_dspl_scroll_handle(HIORRA image, int32_t group, HWND window, int32_t bar, int32_t request, int32_t spare,
                               PXDsplScroll* out) {
    if (!dspl_image_check(image, 7)) return KR_error_check();
    PXDsplGroup g;
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    PXDsplScroll s;
    if (ORb_dspl_scroll_request_apply(image, group, window, bar, request, spare, &g, &s) == 0 && out) *out = s;
    return KR_error_check();
}

int32_t iPX_dspl_resize_handle(HIORRA image, int32_t group, HWND window) {
    if (!dspl_image_check(image, 7)) return KR_error_check();
    // The whole window is invalidated before the group is read, so it is repainted even when that
    // read fails.
    OS_window_rect_invalidate(window, nullptr, nullptr);
    PXDsplGroup g;
    if (ORb_dspl_grp_get(image, group, &g) != 0) return KR_error_check();
    OS_window_rect_invalidate(window, nullptr, empty(&g.clip_rect) ? nullptr : &g.clip_rect);
    return KR_error_check();
}

int32_t iPX_dspl_zoom_get(HIORRA image, int32_t group, HWND window, uint32_t* mode, double* horizontal,
                          double* vertical) {
    if (!dspl_image_check(image, 13)) return KR_error_check();
    PXDsplGroup g;
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    if (mode) *mode = g.zoom_mode;
    // The factors come from a layout, so they show the scale in effect also when a fit mode, not a
    // zoom, decides the size.
    ORb_dspl_zoom_factors_get(image, &g, horizontal, vertical);
    return KR_error_check();
}

int32_t iPX_dspl_zoom_to_rect(HIORRA image, int32_t group, HWND window, const PXDsplRect* rect, double* horizontal,
                              double* vertical) {
    if (!dspl_image_check(image, 15)) return KR_error_check();
    // An empty rectangle has no scale to zoom to.
    if (empty(rect)) {
        KR_ERR_TEXT(-4880, 0, 15, "Incoming parameter is invalid");
        return KR_error_check();
    }
    PXDsplGroup g;
    if (!group_for_window(image, group, window, nullptr, &g)) return KR_error_check();
    PXDsplRect q{0, 0, 0, 0};
    // q receives the placement as it appears in the window, after orientation, which is the frame
    // the caller's rectangle is compared with.
    if (ORb_dspl_layout_resolve(image, group, window, nullptr, &g, nullptr, &q, nullptr, nullptr, nullptr) != 0)
        return KR_error_check();
    PXDsplRect I = g.image_rect;
    ORb_dspl_rect_orient_inverse(g.orientation, &g.device_rect, &I);
    if (g.orientation >= 5 && g.orientation <= 8) std::swap(I.width, I.height);
    const PXDsplRect& C = g.clip_rect;
    // These sides are divisors below, as are the sides of rect checked at the start.
    if (empty(&C) || empty(&I)) {
        KR_ERR_TEXT(-4880, 0, 15, "Incoming parameter is invalid");
        return KR_error_check();
    }
    const double rx = static_cast<double>(rect->x), ry = static_cast<double>(rect->y);
    const double rw = static_cast<double>(rect->width), rh = static_cast<double>(rect->height);
    const double cw = static_cast<double>(C.width), ch = static_cast<double>(C.height);
    const double qx = static_cast<double>(q.x), qy = static_cast<double>(q.y);
    const double bw = static_cast<double>(q.width) / static_cast<double>(I.width);
    const double bh = static_cast<double>(q.height) / static_cast<double>(I.height);
    double h = 0, v = 0;
    int32_t ox = 0, oy = 0;
    if (g.ignore_aspect) {
        const double sx = cw / rw, sy = ch / rh;
        h = bw * sx, v = bh * sy;
        ox = trunc32((rx - qx) * sx), oy = trunc32((ry - qy) * sy);
    } else if (rw / cw <= rh / ch) {
        const double s = ch / rh;
        h = bw * s, v = bh * s;
        ox = trunc32((rx - qx) * s - (cw - rw * s)), oy = trunc32((ry - qy) * s);
    } else {
        const double s = cw / rw;
        h = bw * s, v = bh * s;
        ox = trunc32((rx - qx) * s), oy = trunc32((ry - qy) * s - (ch - rh * s));
    }
    // Mode 17 is 0x11, zoom on both axes. The zoom must be set before the scroll record is read,
    // because the offsets count from the minimum of the range that belongs to the new zoom.
    if (iPX_dspl_zoom_set(image, group, 17, h, v) == 0) {
        PXDsplScroll s;
        if (iPX_dspl_scroll_get(image, group, window, nullptr, &s) == 0) {
            s.horizontal.position = s.horizontal.minimum + ox;
            s.vertical.position = s.vertical.minimum + oy;
            ORb_dspl_scroll_record_store(image, group, &s);
        }
    }
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    return KR_error_check();
}

namespace {

// The placement and image rectangle the conversions work with, or false.
bool conversion_frame(HIORRA image, int32_t group, HWND window, HDC dc, int32_t entry, PXDsplGroup* g, PXDsplRect* q) {
    if (!dspl_image_check(image, entry)) return false;
    if (ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, g, 0, 0) != 0) return false;
    *q = PXDsplRect{0, 0, 0, 0};
    // q is the placement before orientation, so points have to be turned separately. With a
    // window, this call can also store a new scroll range and show or hide bars.
    if (ORb_dspl_layout_resolve(image, group, window, dc, g, q, nullptr, nullptr, nullptr, nullptr) != 0) return false;
    // The conversions divide by the sides of both rectangles, so empty ones are refused here.
    return !empty(q) && !empty(&g->image_rect);
}

// A point of rectangle `from` to the same place of rectangle `to`, without rounding.
void rescale_point(double* p, const PXDsplRect& from, const PXDsplRect& to) {
    const auto d = [](int64_t v) { return static_cast<double>(v); };
    // Subtracting the origin first keeps the offset in proportion: with both origins at 0, 50 of
    // 200 becomes 25 of 100.
    p[0] = d(to.x) + (p[0] - d(from.x)) * d(to.width) / d(from.width);
    p[1] = d(to.y) + (p[1] - d(from.y)) * d(to.height) / d(from.height);
}

}  // namespace

int32_t iPX_dspl_device_to_image(HIORRA image, int32_t group, HWND window, HDC dc, int64_t* points, int32_t count) {
    PXDsplGroup g;
    PXDsplRect q;
    if (!points || count <= 0 || !conversion_frame(image, group, window, dc, 16, &g, &q)) return KR_error_check();
    const PXDsplRect& i = g.image_rect;
    const auto one = [](int64_t v, int64_t qv, int64_t qs, int64_t iv, int64_t is) {
        const double d = static_cast<double>(v - qv);
        // Truncation goes toward zero, so a point just before the placement would land on pixel 0.
        // The extra -1 prevents that: with 100 image pixels shown on 200, offset -1 gives -0.5 -
        // 1, which truncates to -1.
        const double b = v - qv < 0 ? -1.0 : 0.0;
        return iv + trunc32(d * static_cast<double>(is) / static_cast<double>(qs) + b);
    };
    for (int32_t k = 0; k < count; ++k) {
        int64_t* p = points + 2 * k;
        // The placement is unoriented, so the turn must be undone before scaling. Points are x, y
        // pairs and are replaced in place.
        ORb_dspl_point_orient_inverse(g.orientation, &g.device_rect, p);
        p[0] = one(p[0], q.x, q.width, i.x, i.width);
        p[1] = one(p[1], q.y, q.height, i.y, i.height);
    }
    return KR_error_check();
}

int32_t iPX_dspl_device_to_image_d(HIORRA image, int32_t group, HWND window, HDC dc, double* points, int32_t count) {
    PXDsplGroup g;
    PXDsplRect q;
    if (!points || count <= 0 || !conversion_frame(image, group, window, dc, 16, &g, &q)) return KR_error_check();
    const PXDsplRect& i = g.image_rect;
    for (int32_t k = 0; k < count; ++k) {
        double* p = points + 2 * k;
        ORb_dspl_point_orient_inverse_d(g.orientation, &g.device_rect, p);
        rescale_point(p, q, i);
    }
    return KR_error_check();
}

int32_t iPX_dspl_image_to_device(HIORRA image, int32_t group, HWND window, HDC dc, int64_t* points, int32_t count) {
    PXDsplGroup g;
    PXDsplRect q;
    if (!points || count <= 0 || !conversion_frame(image, group, window, dc, 17, &g, &q)) return KR_error_check();
    const PXDsplRect& i = g.image_rect;
    const auto one = [](int64_t v, int64_t iv, int64_t is, int64_t qv, int64_t qs) {
        const double b = v < iv ? -1.0 : 0.0;
        // For a pixel at or after 0 the added half aims at its centre: with 100 pixels shown on
        // 200, pixel 3 goes to 3.5 * 2 = 7, and converting 7 back gives 3.5, truncated to 3.
        const double hv = v < 0 ? -0.5 : 0.5;
        return qv + trunc32((static_cast<double>(v) + hv - static_cast<double>(iv)) * static_cast<double>(qs) /
                                static_cast<double>(is) +
                            b);
    };
    for (int32_t k = 0; k < count; ++k) {
        int64_t* p = points + 2 * k;
        p[0] = one(p[0], i.x, i.width, q.x, q.width);
        p[1] = one(p[1], i.y, i.height, q.y, q.height);
        // Orientation comes last here, the reverse of the order used from device to image.
        ORb_dspl_point_orient(g.orientation, &g.device_rect, p);
    }
    return KR_error_check();
}

int32_t iPX_dspl_image_to_device_d(HIORRA image, int32_t group, HWND window, HDC dc, double* points, int32_t count) {
    PXDsplGroup g;
    PXDsplRect q;
    if (!points || count <= 0 || !conversion_frame(image, group, window, dc, 17, &g, &q)) return KR_error_check();
    const PXDsplRect& i = g.image_rect;
    for (int32_t k = 0; k < count; ++k) {
        double* p = points + 2 * k;
        // No half pixel is added in this form: coordinates are exact places, so 3 at double size
        // gives 6.
        rescale_point(p, i, q);
        ORb_dspl_point_orient_d(g.orientation, &g.device_rect, p);
    }
    return KR_error_check();
}

// ---- the display load's painting ---------------------------------------------------------------

int32_t dspl_window_points_to_device(HIORRA image, int32_t group, void* window, double* points, int32_t count) {
    return iPX_dspl_image_to_device_d(image, group, static_cast<HWND>(window), nullptr, points, count);
}

void dspl_window_repaint(void* window, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // RECT holds 32-bit values; wider coordinates are held at the limits instead of wrapping to a
    // different area.
    const auto c = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const RECT r{c(left), c(top), c(right), c(bottom)};
    // The last argument asks for no background erase, so the old picture stays until the new one
    // is painted over it.
    InvalidateRect(static_cast<HWND>(window), &r, 0);
    // This sends the paint message at once instead of waiting for the message loop, so it must
    // follow the invalidation.
    UpdateWindow(static_cast<HWND>(window));
}
