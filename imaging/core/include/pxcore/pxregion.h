// Non-rectangular regions of interest. A region is a 1-bit mask image placed over an image at
// (x, y), which may lie partly or wholly off the image: mask pixel 1 marks an image pixel inside
// the region. Region-aware operations work only on the pixels inside it while the image's region
// flag is set.
//
// Mask images are ordinary image handles (one 1-bit channel, indexed, a black/white palette). An
// image owns the mask of its record when the image is deleted; after unassociate the mask belongs
// to the caller again (PX_IP_NR_ROI_mask_delete frees it).
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

// A region record: the image column and row at which mask column 0 and row 0 lie, and the mask.
typedef struct PXNRA {
    int64_t x;
    int64_t y;
    HIORRA mask;
} PXNRA;

typedef struct PXNRAPoint {
    int64_t x;
    int64_t y;
} PXNRAPoint;

// Shapes of PX_IP_NR_ROI_to_HIORRA_mask. Rectangle and ellipse take two opposite corners of the
// bounding rectangle; a polygon takes its vertex count in points[0].x and the vertices in
// points[1] to points[count], the last joined back to the first.
#define PX_NRA_SHAPE_RECTANGLE 0
#define PX_NRA_SHAPE_ELLIPSE 1
#define PX_NRA_SHAPE_POLYGON 2

// Control types: 0 the mask handle (get writes a HIORRA); 1 x and y packed as y << 16 | x
// (x = value & 0xFFFF, y = value >> 16 on set); 2 the region flag; 3 x; 4 y; 5 (get only) 1 when
// the mask is valid. Gets of types 1 to 5 write an int32. Changes of x and y are kept only while
// the image's record holds a valid mask.
#define PX_NRA_CONTROL_MASK 0
#define PX_NRA_CONTROL_POSITION 1
#define PX_NRA_CONTROL_FLAG 2
#define PX_NRA_CONTROL_X 3
#define PX_NRA_CONTROL_Y 4
#define PX_NRA_CONTROL_VALID 5

// Stores the record in the image and sets its region flag (the mask must be a 1-bit image:
// -3000 otherwise).
PX_API PX_status PX_IP_NR_ROI_mask_associate(HIORRA image, const PXNRA* record, int32_t flag);
PX_API PX_status PX_IP_NR_ROI_mask_unassociate(HIORRA image);
PX_API PX_status PX_IP_NR_ROI_mask_delete(PXNRA* record);
PX_API PX_status PX_IP_NR_ROI_control_set(HIORRA image, int32_t type, int64_t value);
PX_API PX_status PX_IP_NR_ROI_control_get(HIORRA image, int32_t type, void* out);
// Builds a mask of the shape's bounding rectangle; the record receives its position and handle.
PX_API PX_status PX_IP_NR_ROI_to_HIORRA_mask(int32_t shape, const PXNRAPoint* points, PXNRA* record);
// Shrink (erode) or grow (dilate) the region by n >= 0 pixels; the record's mask is replaced and
// its position moved. A mask that erosion would leave without pixels fails and stays as it was.
PX_API PX_status PX_IP_NR_ROI_mask_erode(PXNRA* record, int64_t n);
PX_API PX_status PX_IP_NR_ROI_mask_dilate(PXNRA* record, int64_t n);

PX_EXTERN_C_END
