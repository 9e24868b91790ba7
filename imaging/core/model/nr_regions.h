// Non-rectangular regions of interest: a 1-bit run-ends mask image placed over a page at (x, y);
// mask pixel 1 marks a pixel inside the region. Masks are built from rectangles, ellipses and
// polygons, grown and shrunk, attached to pages, and used by region-aware operations through
// two steps: copy the image under the mask's bounding rectangle, run the operation on the copy,
// and merge the copy back only where the mask is 1.
//
// Every routine returns 0 or the calling thread's error count (the recorded failure's code where
// the table below says so); failures are recorded on the error stack, nothing is thrown out.
#pragma once

#include <pxcore/pxcomponent.h>
#include <pxcore/pxregion.h>

#include <cstdint>

#include "page_attributes.h"
#include "px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_optional.h"

// Shape types of ROI_to_HIORRA_mask.
constexpr int32_t NRA_SHAPE_RECTANGLE = 0;
constexpr int32_t NRA_SHAPE_ELLIPSE = 1;
constexpr int32_t NRA_SHAPE_POLYGON = 2;

// Control types of the control set and get.
constexpr int32_t NRA_CONTROL_MASK = 0;
constexpr int32_t NRA_CONTROL_PACKED_POSITION = 1;
constexpr int32_t NRA_CONTROL_FLAG = 2;
constexpr int32_t NRA_CONTROL_X = 3;
constexpr int32_t NRA_CONTROL_Y = 4;
constexpr int32_t NRA_CONTROL_VALID = 5;

// 1 when the record exists and its mask is a live image of bit depth 1, else 0.
int32_t ORr_NRA_mask_validate(const PXROIRecord* record);

int32_t iPX_IP_NR_ROI_mask_associate(HIORRA image, const PXROIRecord* record, int32_t flag);
// Stores the empty record; the mask image is left to its owner and the flag is unchanged.
int32_t iPX_IP_NR_ROI_mask_unassociate(HIORRA image);
// Deletes a valid mask and clears the record's mask; 0 in every case.
int32_t iPX_IP_NR_ROI_mask_delete(PXROIRecord* record);
int32_t iPX_IP_NR_ROI_control_set(HIORRA image, int32_t type, int64_t value);
// Types 0 write a handle, the others an int32.
int32_t iPX_IP_NR_ROI_control_get(HIORRA image, int32_t type, void* out);

// shape: rectangle and ellipse two corner points; polygon: points[0].x is the vertex count N,
// points[1..N] the vertices. Fills the record {left, top, new mask}.
int32_t iPX_IP_NR_ROI_to_HIORRA_mask(int32_t shape, const PXNRAPoint* points, PXROIRecord* record);
// Shrink or grow the region by n pixels (square structuring element; for dilation without its
// four corners). A record without a valid mask is left alone (0).
int32_t iPX_IP_NR_ROI_mask_erode(PXROIRecord* record, int64_t n);
int32_t iPX_IP_NR_ROI_mask_dilate(PXROIRecord* record, int64_t n);

// The part of the image under the mask's bounding rectangle, clipped to the image, as a new
// raster page (none for vector pages, a page without a mask, or a rectangle wholly outside the
// image, which is refused with -3320).
int32_t Orr_NRA_duplicate_image_rect(HIORRA image, HIORRA* out);
// The copy above when the image is valid and its region is active; none otherwise.
HIORRA ORr_NRA_image_rect_get(HIORRA image);
// Writes the processed copy back into the image where the mask is 1. 0 when there is no mask.
int32_t ORr_ROI_Merge_Masked(HIORRA image, HIORRA copy);

// The components' view of regions: the core name table's "ROI_NRA" row, ten routines in a fixed
// order.
PX_OPTIONAL extern const comm_direct_fn model_interface_roi_nra[10];

// How region-aware operations honour the page's region: with no active region the operation runs
// on the image; with one, on a copy of the region's bounds that is merged back through the mask
// when the operation succeeds (0). An active region that does not reach the image leaves the
// image untouched and succeeds: the operation never falls back to the whole image.
// The mask's bounding rectangle {left, top, width, height} cut to the image; false when nothing
// of it lies on the image (or the image has no size).
bool NRA_clipped_rect_get(HIORRA image, const PXROIRecord& record, int64_t rect[4]);

template <class Operation>
int32_t NRA_region_call(HIORRA image, Operation&& operation) {
    if (!image || ORr_NRA_flag_get(image) == 0) return operation(image);
    PXROIRecord record;
    if (ORr_NRA_get(image, &record) != 0 || !ORr_NRA_mask_validate(&record)) return operation(image);
    int64_t rect[4];
    if (!NRA_clipped_rect_get(image, record, rect)) return 0;
    HIORRA copy = nullptr;
    if (Orr_NRA_duplicate_image_rect(image, &copy) != 0 || !copy) return KR_error_check();
    const int32_t result = operation(copy);
    if (result == 0) ORr_ROI_Merge_Masked(image, copy);
    iPX_image_delete(copy);
    return result != 0 ? result : KR_error_check();
}
