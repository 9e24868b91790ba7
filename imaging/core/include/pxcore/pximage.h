// Images: handles and pages, their attributes, pixel/row/area access, exchange with the Windows
// bitmap memory layout and flood fill.
//
// An image handle (HIORRA) belongs to the caller that created, duplicated or imported it; the
// caller deletes it with PX_image_delete. A handle that was deleted, or that never was an image,
// is refused with -3060 and never read through; a null handle is refused with -3380.
//
// Status results: 0 success, a positive count of error records on the calling thread's stack, or
// the negative code of the record just made.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>

#ifndef PX_HIORRA_DEFINED
#define PX_HIORRA_DEFINED
#ifdef __cplusplus
class PXPage;
typedef PXPage* HIORRA;
#else
typedef struct PXPage* HIORRA;
#endif
#endif

PX_EXTERN_C_BEGIN

// Pixel formats of the row, area and size functions.
#define PX_PIXEL_FORMAT_PACKED 1    // samples packed in bits, rows as in a Windows bitmap
#define PX_PIXEL_FORMAT_UNPACKED 2  // one byte (or one storage word) per sample

// Inclusive rectangle.
typedef struct PXRect {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
} PXRect;

typedef struct PXRGBTriple {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} PXRGBTriple;

// Options of the Windows bitmap export and of its size calculation.
typedef struct PXDIBExportOptions {
    int32_t extended_formats;   // 1: grey of 9 to 16 bits and 32-bit CMYK are allowed
    int32_t conversion_option;  // handed to the colour conversion
    int64_t first_column;
    int64_t first_row;
    int64_t width;   // 0: the image width
    int64_t height;  // 0: the image height
} PXDIBExportOptions;

// ---- handles and pages ----------------------------------------------------------------------
PX_API int32_t PX_image_is_valid(HIORRA image);
PX_API int32_t PX_image_is_raster(HIORRA image);
PX_API int32_t PX_image_is_vector(HIORRA image);
PX_API PX_status PX_image_create(const PXDIB* info, HIORRA* image);
PX_API PX_status PX_image_create_empty(const PXDIB* info, HIORRA* image);
// bits: 1, 4, 8 to 16, 24 or 32; compression 503 makes grey pages. With a Windows bitmap block
// (block_size bytes) the page is imported from it and the other values are ignored.
PX_API PX_status PX_image_create_DIB(int64_t width, int64_t height, int32_t bits, const void* block, int64_t block_size,
                                     HIORRA* image);
PX_API PX_status PX_image_create_DIB_ex(int64_t width, int64_t height, int32_t bits, int32_t compression,
                                        const void* block, int64_t block_size, HIORRA* image);
PX_API PX_status PX_image_duplicate(HIORRA image, HIORRA* copy);
// Gives the image an alpha channel made from its difference to the reference (NULL: black), as
// PX_IP_alpha_create makes it; an alpha the image has is replaced.
PX_API PX_status PX_image_create_alpha(HIORRA image, HIORRA reference, uint32_t precision);
PX_API PX_status PX_image_delete(HIORRA image);
// Advisory per-image lock: mode 1 for writing, any other for reading. A locked image cannot be
// deleted. Neither clears the calling thread's error stack.
PX_API PX_status PX_thread_image_lock(HIORRA image, int32_t mode);
PX_API PX_status PX_thread_image_unlock(HIORRA image, int32_t mode);

// ---- geometry, colour and storage ----------------------------------------------------------
PX_API PX_status PX_image_dimensions_get(HIORRA image, int64_t* width, int64_t* height, int64_t* bits_per_pixel);
PX_API PX_status PX_image_channel_count_get(HIORRA image, int64_t* count);
PX_API PX_status PX_image_channel_depth_get(HIORRA image, int64_t channel, int64_t* depth);
PX_API PX_status PX_image_channel_depths_get(HIORRA image, int64_t count, int64_t* depths);
PX_API PX_status PX_image_colorspace_get(HIORRA image, int32_t* colorspace);
PX_API PX_status PX_image_bits_per_channel_get(HIORRA image, int64_t* bits);
// A new DIB information record describing the image; free it with PX_DIB_info_delete.
PX_API PX_status PX_image_DIB_info_get(HIORRA image, PXDIB** info);
PX_API PX_status PX_image_compression_type_get(HIORRA image, int32_t* compression);
PX_API PX_status PX_DIB_legacy_bit_depth_get(HIORRA image, int32_t* bits);
PX_API PX_status PX_image_DIB_palette_pntr_get(HIORRA image, PXRGBQuad** entries, int64_t* count);
// How a page stores its samples. Rows run from the top (row 0) down. A pixel's samples follow one
// another in the order of its colour space (grey; red, green, blue; cyan, magenta, yellow, black;
// a palette index for indexed pages), alpha and extra channels after them. Every sample takes one
// whole storage unit, PX_image_bits_per_channel_get: a byte for depths 1 to 8 (a 2- or 4-bit grey
// level or palette index is the low bits of its own byte), a host-endian 16-bit word for depths 9
// to 16, 32 bits above; PX_image_channel_depths_get gives the bits that count. A row holds its
// pixels' bytes padded to a multiple of 8 bytes.
// The answer here is the address of row `row` in that layout (the page's own memory: read it, or
// write it while nothing else uses the page). Pages of one 1-bit channel keep each row as a run
// list instead, and the answer is the row's list: int64 words, the first the number of words, then
// the columns where the value changes (pixels before the first change are 1), closed by the
// width three times. PX_runs_row_get reads such a row, PX_DIB_raster_get gives its pixels.
PX_API PX_status PX_image_DIB_raster_pntr_get(HIORRA image, int64_t row, void** pointer);
PX_API PX_status PX_image_is_signed_get(HIORRA image, int32_t* is_signed);
PX_API PX_status PX_image_is_signed_set(HIORRA image, int32_t is_signed);
PX_API PX_status PX_image_is_gray(HIORRA image, int32_t* is_gray);
PX_API PX_status PX_image_resolution_set(HIORRA image, uint32_t x_numerator, uint32_t x_denominator,
                                         uint32_t y_numerator, uint32_t y_denominator, int32_t unit);
PX_API PX_status PX_image_resolution_get(HIORRA image, uint32_t* x_numerator, uint32_t* x_denominator,
                                         uint32_t* y_numerator, uint32_t* y_denominator, int32_t* unit);
PX_API PX_status PX_image_orientation_set(HIORRA image, int32_t orientation);
PX_API PX_status PX_image_orientation_get(HIORRA image, int32_t* orientation);

// ---- grey look-up tables and display attributes --------------------------------------------
PX_API PX_status PX_image_grayscale_LUT_update_from(HIORRA image, const PXLUT* lut);
PX_API int32_t PX_image_grayscale_LUT_exists(HIORRA image);
PX_API PX_status PX_image_grayscale_LUT_copy_get(HIORRA image, PXLUT** lut);
PX_API PX_status PX_display_transparent_set(HIORRA image, const PXRGBTriple* colour, int32_t on);
PX_API PX_status PX_display_transparent_get(HIORRA image, PXRGBTriple* colour, int32_t* on);
PX_API PX_status PX_display_animation_delay_set(HIORRA image, int32_t delay);
PX_API PX_status PX_display_animation_delay_get(HIORRA image, int32_t* delay);
// Options 1, 5, 6: value points to an int32. Options 2 (65,536 bytes) and 21 (256 bytes): value
// is the table to copy, NULL frees it. get writes an int32, or the table's address for 2, 8, 21
// and 22. With a NULL image options 1, 2 and 4 are the calling instance's display defaults.
PX_API PX_status PX_display_option_set(HIORRA image, int32_t option, const void* value);
PX_API PX_status PX_display_option_get(HIORRA image, int32_t option, void* value);
PX_API PX_status PX_display_LUT16_set(HIORRA image, const uint8_t* table);
PX_API PX_status PX_display_LUT16_get(HIORRA image, uint8_t** table);
PX_API PX_status PX_clipboard_paste_op_set(HIORRA image, int32_t operation);
PX_API PX_status PX_clipboard_paste_op_get(HIORRA image, int32_t* operation);

// ---- Windows bitmap memory blocks (BITMAPINFOHEADER, colour table, bottom-up rows) ---------
PX_API PX_status PX_image_DIB_export_size_calc(HIORRA image, int64_t* size, const PXDIBExportOptions* options);
PX_API PX_status PX_image_DIB_export(HIORRA image, void* buffer, int64_t buffer_size,
                                     const PXDIBExportOptions* options);
PX_API PX_status PX_image_DIB_import(const void* block, int64_t block_size, HIORRA* image);

// ---- pixels, rows, columns, lines and areas ------------------------------------------------
// The pixel functions copy pixels into and out of the caller's buffers in one of two layouts,
// chosen by the control item "DIB.PIX_ACCESS_USE_LEGACY_MODE" (an int32 set with
// PX_gctrl_item_set; process-wide):
//   0 (default): the Windows bitmap layout. Colour comes as blue, green, red, 8 bits a sample
//     (16-bit colour is reduced, alpha left out); grey up to 16 bits, indexed 1, 4 or 8 bits and
//     32-bit CMYK come as they are. PX_PIXEL_FORMAT_PACKED packs samples in bits, rows padded to
//     4 bytes as in a bitmap file; PX_PIXEL_FORMAT_UNPACKED gives each pixel whole bytes (one
//     byte a pixel for 1 and 4 bits).
//   1: the page's own layout (see PX_image_DIB_raster_pntr_get): its channel order, one storage
//     unit a sample, 16-bit samples host-endian, rows padded to 4 bytes. Only
//     PX_PIXEL_FORMAT_UNPACKED is taken for pages of more than 1 bit a pixel (-401 otherwise).
// 1-bit pages move as bits (PACKED) or as one byte 0 or 1 a pixel (UNPACKED) in both modes.
// Buffers must hold the size the size functions give for the same format and mode.
PX_API PX_status PX_DIB_pixel_array_size_get(HIORRA image, int64_t count, int32_t format, int64_t* size);
PX_API PX_status PX_DIB_raster_size_get(HIORRA image, int32_t format, int64_t* size);
PX_API PX_status PX_DIB_area_size_get(HIORRA image, const PXRect* rect, int32_t format, int64_t* size);
PX_API PX_status PX_DIB_row_get(HIORRA image, int64_t x, int64_t y, int64_t count, void* destination, int32_t format);
PX_API PX_status PX_DIB_row_set(HIORRA image, int64_t x, int64_t y, int64_t count, const void* source, int32_t format);
PX_API PX_status PX_DIB_raster_get(HIORRA image, int64_t y, void* destination, int32_t format);
PX_API PX_status PX_DIB_raster_set(HIORRA image, int64_t y, const void* source, int32_t format);
PX_API PX_status PX_DIB_pixel_get(HIORRA image, int64_t x, int64_t y, void* destination);
PX_API PX_status PX_DIB_pixel_set(HIORRA image, int64_t x, int64_t y, const void* source);
// A new pixel object (free it with PX_pixel_delete) / the pixel object's samples.
PX_API PX_status PX_DIB_pix_get(HIORRA image, int64_t x, int64_t y, PXPixel** pixel);
PX_API PX_status PX_DIB_pix_set(HIORRA image, int64_t x, int64_t y, PXPixel* pixel);
PX_API PX_status PX_DIB_line_get(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination,
                                 int64_t length, int64_t* count);
PX_API PX_status PX_DIB_line_set(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source,
                                 int64_t count);
// y1 = -1: the whole column.
PX_API PX_status PX_DIB_column_get(HIORRA image, int64_t x, int64_t y1, int64_t y2, void* destination, int64_t length,
                                   int64_t* count);
PX_API PX_status PX_DIB_column_set(HIORRA image, int64_t x, int64_t y1, int64_t y2, const void* source, int64_t count);
// NULL rectangle: the whole image; a rectangle reaching outside is clamped.
PX_API PX_status PX_DIB_area_get(HIORRA image, const PXRect* rect, void* destination, int32_t format);
PX_API PX_status PX_DIB_area_set(HIORRA image, const PXRect* rect, const void* source, int32_t format);
// Run-ends rows of 1-bit images: count and the row's own column list (the columns where the
// value changes, pixels before the first change being 1, closed by the width three times).
PX_API PX_status PX_runs_row_get(HIORRA image, int64_t y, int64_t* count, const int64_t** ends);
PX_API PX_status PX_runs_row_set(HIORRA image, int64_t y, int64_t count, const int64_t* ends);
PX_API PX_status PX_DIB_flush(HIORRA image, int64_t row);
// Fills the 4-connected region around (x, y) with fill (one pixel in the image's own layout):
// the pixels of the seed's value, or, with a border value, everything up to that border.
PX_API PX_status PX_DIB_flood_fill(HIORRA image, int64_t x, int64_t y, const void* fill, const void* border);

// Retired entry points: record -403.
PX_API PX_status ORb_image_alloc(void);
PX_API PX_status ORb_image_associate(void);

PX_EXTERN_C_END
