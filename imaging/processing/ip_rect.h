// The rectangles of processing: the caller's inclusive rectangle (YT_RECT), the area an entry
// hands its dispatcher (PXIPArea), and the rectangle an implementation works on (PXIPRect),
// clipped to its DIB; with the row helpers of the rectangle module.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

class PXDIB;

struct PXIPArea {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// One row of a rectangle.
struct PXIPSegment {
    int64_t y = 0;
    int64_t x = 0;
    int64_t width = 0;
};

// Inclusive corners, clipped to a DIB; width = right - left + 1, height = bottom - top + 1 after
// every operation. An empty or inverted area becomes one column or row at its left or top edge, and
// an area wholly outside the DIB the nearest edge column or row.
class PXIPRect {
public:
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    int64_t width = 0;
    int64_t height = 0;

    PXIPRect() = default;
    PXIPRect(const PXDIB* dib, const PXIPArea* area) { from_area(dib, area); }
    PXIPRect(const PXDIB* dib, const YT_RECT* rect) { from_rect(dib, rect); }

    void from_area(const PXDIB* dib, const PXIPArea* area);
    void from_rect(const PXDIB* dib, const YT_RECT* rect);
    // The overlap; a width or height of 0 or less when the two are disjoint.
    void intersect(const PXIPRect& other);
    // Keeps left and top.
    void resize(int64_t new_width, int64_t new_height);
};

// Flat forms of the class's operations.
void PXIPRect_from_area(PXIPRect* rect, const PXDIB* dib, const PXIPArea* area);
PXIPRect PXIPRect_init(const PXDIB* dib, const PXIPArea* area);
void PXIPRect_from_rect(PXIPRect* rect, const PXDIB* dib, const YT_RECT* source);
PXIPRect PXIPRect_init_from_rect(const PXDIB* dib, const YT_RECT* source);
void PXIPRect_intersect(PXIPRect* rect, const PXIPRect* other);
void PXIPRect_resize(PXIPRect* rect, int64_t new_width, int64_t new_height);

// The area an entry builds from the caller's rectangle against the image's DIB: NULL gives the
// whole DIB; otherwise left and top are raised to 0 and right and bottom lowered to the last
// column and row (an inverted result keeps its width or height of 0 or less). 0 or the count.
int32_t iPX_IP_area_from_rect(HIORRA image, const YT_RECT* rect, PXIPArea* area);
// The same against a DIB (the whole DIB for NULL).
PXIPArea ORb_IP_area_from_rect(const PXDIB* dib, const YT_RECT* rect);

// Rectangle helpers on inclusive rectangles.
int64_t rect_number_of_segments(const YT_RECT* rect);
int64_t rect_width_get(const YT_RECT* rect);
// The row buffer size for the rectangle's width at the image's bits per pixel (rows of 1 and 4
// bits are sized one byte per pixel); 0 for other depths or a dead image.
int64_t rect_bytes_per_raster_get(HIORRA image, const YT_RECT* rect);
// Row index of the rectangle: 1 and the segment, or 0 with -3320 recorded.
int32_t rect_segment_get(const YT_RECT* rect, PXIPSegment* segment, int64_t index);
// Clamps a rectangle (the whole image for NULL) into the image.
int32_t ORb_IP_check_rect_for_NULL_and_clip(HIORRA image, const YT_RECT* rect, YT_RECT* out);
int32_t rect_clip_to_image(HIORRA image, YT_RECT* rect);
int32_t rect_is_valid(const YT_RECT* rect);
// Clamps into the bounds; a rectangle left empty records -3421.
void rect_clamp_into(YT_RECT* rect, const YT_RECT* bounds);
// 0 without change when disjoint; otherwise clamps and returns 1.
int32_t rect_intersect(YT_RECT* rect, const YT_RECT* bounds);
