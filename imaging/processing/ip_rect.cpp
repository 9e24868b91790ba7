/*
 * Turns the caller's rectangles and areas into coordinates that lie inside a page's DIB, and does
 * the small sums on inclusive rectangles. An area built from a rectangle may still be empty or
 * inverted; building the working rectangle from that area clips it again and leaves at least one
 * column and row. The working rectangle stores width and height beside its corners, so code that
 * moves a corner must refresh both. The flat functions only forward to the class, and the row
 * helpers measure the caller's rectangle without clipping it.
 */
#include "ip_rect.h"

#include <algorithm>

#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

namespace {

constexpr const char* kRectModule = "rect";

// Expects last to be 0 or more; the callers raise it with std::max before they get here.
int64_t clamp_to(int64_t v, int64_t last) { return v < 0 ? 0 : (v > last ? last : v); }

void finish(PXIPRect& r) {
    r.width = r.right - r.left + 1;
    r.height = r.bottom - r.top + 1;
}

// Without a DIB all corners are 0, which finish turns into a 1 by 1 rectangle.
void clip_corners(PXIPRect& r, const PXDIB* dib, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!dib) {
        r.left = r.top = r.right = r.bottom = 0;
    } else {
        const int64_t last_x = std::max<int64_t>(dib->WidthGet() - 1, 0);
        const int64_t last_y = std::max<int64_t>(dib->HeightGet() - 1, 0);
        r.left = clamp_to(left, last_x);
        // Raising right to left after the clamp keeps the width at 1 or more: in a DIB 100 wide,
        // 150..200 becomes 99..99 and 50..20 becomes 50..50.
        r.right = std::max(clamp_to(right, last_x), r.left);
        r.top = clamp_to(top, last_y);
        r.bottom = std::max(clamp_to(bottom, last_y), r.top);
    }
    finish(r);
}

void whole(PXIPRect& r, const PXDIB* dib) {
    r.left = r.top = 0;
    r.right = dib ? dib->WidthGet() - 1 : 0;
    r.bottom = dib ? dib->HeightGet() - 1 : 0;
    finish(r);
}

// Sums that cannot overflow: areas come from callers.
int64_t add(int64_t a, int64_t b) {
    int64_t out = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit to return.
    if (__builtin_add_overflow(a, b, &out)) return b < 0 ? INT64_MIN : INT64_MAX;
    return out;
}

}  // namespace

void PXIPRect::from_area(const PXDIB* dib, const PXIPArea* area) {
    if (!area) return whole(*this, dib);
    // An area's end is exclusive and a corner inclusive, hence the -1: x 10 with width 20 ends at
    // 29. A saturated sum is still clamped to the last column or row.
    clip_corners(*this, dib, area->x, area->y, add(add(area->x, area->width), -1), add(add(area->y, area->height), -1));
}

void PXIPRect::from_rect(const PXDIB* dib, const YT_RECT* rect) {
    if (!rect) return whole(*this, dib);
    clip_corners(*this, dib, rect->left, rect->top, rect->right, rect->bottom);
}

// Neither result is clamped, so callers must test the size: 0..9 with 20..29 gives left 20, right
// 9 and width -10.
void PXIPRect::intersect(const PXIPRect& other) {
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    finish(*this);
}

// Moves right and bottom by the change in size, so width and height must agree with the corners on
// entry: 10..19 resized to 25 ends at 34. Nothing is clipped to a DIB here.
void PXIPRect::resize(int64_t new_width, int64_t new_height) {
    right += new_width - width;
    bottom += new_height - height;
    width = new_width;
    height = new_height;
}

void PXIPRect_from_area(PXIPRect* rect, const PXDIB* dib, const PXIPArea* area) { rect->from_area(dib, area); }
PXIPRect PXIPRect_init(const PXDIB* dib, const PXIPArea* area) { return PXIPRect(dib, area); }
void PXIPRect_from_rect(PXIPRect* rect, const PXDIB* dib, const YT_RECT* source) { rect->from_rect(dib, source); }
PXIPRect PXIPRect_init_from_rect(const PXDIB* dib, const YT_RECT* source) { return PXIPRect(dib, source); }
void PXIPRect_intersect(PXIPRect* rect, const PXIPRect* other) { rect->intersect(*other); }
void PXIPRect_resize(PXIPRect* rect, int64_t new_width, int64_t new_height) { rect->resize(new_width, new_height); }

PXIPArea ORb_IP_area_from_rect(const PXDIB* dib, const YT_RECT* rect) {
    PXIPArea area;
    const int64_t w = dib ? dib->WidthGet() : 0, h = dib ? dib->HeightGet() : 0;
    if (!rect) {
        area.width = w;
        area.height = h;
        return area;
    }
    area.x = std::max<int64_t>(rect->left, 0);
    area.y = std::max<int64_t>(rect->top, 0);
    // Only the upper side is limited, so a rectangle beyond the edge gives a negative size:
    // 120..150 in a DIB 100 wide gives x 120 and width -20. PXIPRect::from_area later turns that
    // into column 99 with width 1.
    const int64_t right = std::min<int64_t>(rect->right, w - 1);
    const int64_t bottom = std::min<int64_t>(rect->bottom, h - 1);
    area.width = add(right - area.x, 1);
    area.height = add(bottom - area.y, 1);
    return area;
}

int32_t iPX_IP_area_from_rect(HIORRA image, const YT_RECT* rect, PXIPArea* area) {
    if (!area) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    *area = ORb_IP_area_from_rect(page_dib(image), rect);
    return KR_error_check();
}

int64_t rect_number_of_segments(const YT_RECT* rect) { return rect ? rect->bottom - rect->top + 1 : 0; }
int64_t rect_width_get(const YT_RECT* rect) { return rect ? rect->right - rect->left + 1 : 0; }

int64_t rect_bytes_per_raster_get(HIORRA image, const YT_RECT* rect) {
    const PXDIB* dib = page_dib(image);
    if (!dib || !rect) return 0;
    // One less than the pixel count, which the constants below allow for while rounding up to a
    // multiple of 4 bytes. Ten pixels give w = 9: 12 bytes at 8 bits, 32 at 24 bits and 40 at 32
    // bits.
    const int64_t w = rect->right - rect->left;
    switch (dib->BitsPerPixelGetSum()) {
        // Leaves at least 7 bytes beyond one per pixel: ten pixels give 20.
        case 1: return ((w + 11) / 4) * 4;
        case 4: return ((w + 5) / 4) * 4;
        case 8: return ((w + 4) / 4) * 4;
        case 24: return ((3 * w + 6) / 4) * 4;
        case 32: return ((4 * w + 7) / 4) * 4;
        default: break;
    }
    const int64_t bits = dib->BitsPerPixelGetSum();
    // Depths from 9 to 16 take two bytes per pixel, so ten pixels need 20 bytes.
    return bits >= 9 && bits <= 16 ? ((2 * w + 5) / 4) * 4 : 0;
}

// Index counts from the rectangle's top: for rows 5..8, index 3 gives y 8 and index 4 fails. On
// failure the segment is left as it was.
int32_t rect_segment_get(const YT_RECT* rect, PXIPSegment* segment, int64_t index) {
    if (rect && segment && index >= 0 && index < rect->bottom - rect->top + 1) {
        segment->y = rect->top + index;
        segment->x = rect->left;
        segment->width = rect->right - rect->left + 1;
        return 1;
    }
    KR_err_record_set(kRectModule, 268, -3320, 0, static_cast<int32_t>(index), 0, nullptr);
    return 0;
}

namespace {

void clamp_pair(int64_t& low, int64_t& high, int64_t last) {
    low = clamp_to(low, last);
    // Low has to be clamped first because it is the floor for high; 20..5 becomes 20..20.
    high = high < low ? low : (high > last ? last : high);
}

}  // namespace

// Returns 0 on every path, so the result doesn't tell whether anything was clipped. When page_dib
// gives no DIB, both limits are 0 and the rectangle shrinks to the single pixel 0,0.
int32_t ORb_IP_check_rect_for_NULL_and_clip(HIORRA image, const YT_RECT* rect, YT_RECT* out) {
    const PXDIB* dib = page_dib(image);
    if (!out) return 0;
    const int64_t last_x = dib ? std::max<int64_t>(dib->WidthGet() - 1, 0) : 0;
    const int64_t last_y = dib ? std::max<int64_t>(dib->HeightGet() - 1, 0) : 0;
    if (!rect) {
        *out = YT_RECT{0, 0, last_x, last_y};
        return 0;
    }
    *out = *rect;
    clamp_pair(out->left, out->right, last_x);
    clamp_pair(out->top, out->bottom, last_y);
    return 0;
}

int32_t rect_clip_to_image(HIORRA image, YT_RECT* rect) {
    if (!rect) return 0;
    const YT_RECT copy = *rect;
    return ORb_IP_check_rect_for_NULL_and_clip(image, &copy, rect);
}

int32_t rect_is_valid(const YT_RECT* rect) {
    return rect && rect->right >= rect->left && rect->bottom >= rect->top ? 1 : 0;
}

void rect_clamp_into(YT_RECT* rect, const YT_RECT* bounds) {
    if (!rect || !bounds) return;
    const auto side = [](int64_t v, int64_t low, int64_t high) { return v < low ? low : std::min(v, high); };
    const int64_t left = side(rect->left, bounds->left, bounds->right);
    // Compares the right edge as given with the clamped left, so it must run before right is
    // overwritten. With bounds 10..20, a rectangle 0..4 is recorded and becomes 10..10.
    if (rect->right < left) KR_err_record_set(kRectModule, 156, -3421, 0, left, rect->right, nullptr);
    rect->right = side(rect->right, bounds->left, bounds->right);
    rect->left = left;
    const int64_t top = side(rect->top, bounds->top, bounds->bottom);
    if (rect->bottom < top) KR_err_record_set(kRectModule, 163, -3421, 0, top, rect->bottom, nullptr);
    rect->bottom = side(rect->bottom, bounds->top, bounds->bottom);
    rect->top = top;
}

int32_t rect_intersect(YT_RECT* rect, const YT_RECT* bounds) {
    if (!rect || !bounds) return 0;
    // Corners are inclusive, so a shared edge counts as overlap: 0..9 and 9..20 give 9..9. Testing
    // first keeps a disjoint rectangle from being collapsed onto the edge of the bounds.
    if (rect->right < bounds->left || bounds->right < rect->left || rect->bottom < bounds->top ||
        bounds->bottom < rect->top)
        return 0;
    rect_clamp_into(rect, bounds);
    return 1;
}
