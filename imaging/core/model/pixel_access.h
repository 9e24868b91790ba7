// Pixel, row, column, line and area access to an image's DIB in one of two pixel formats and one of
// two access modes. Direct access (legacy 1, and always for 1-bit images) moves pixels in the
// DIB's own layout; platform access (legacy 0) in the Windows bitmap layout of the DIB, converted
// on the way. The exported functions pass the control item "DIB.PIX_ACCESS_USE_LEGACY_MODE".
//
// Every function returns 0 or the code of the error recorded on the calling thread's stack; the
// outputs are written only on success.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "runtime/px_optional.h"

class PXPixel;

// The item's first four bytes as an int32 (0 when it cannot be read).
int32_t ORb_pix_access_legacy_mode_get();

int32_t iPX_DIB_pixel_array_size_get(HIORRA image, int64_t count, int32_t format, int32_t legacy, int64_t* size);
PX_OPTIONAL int32_t iPX_DIB_area_size_get_ex(HIORRA image, const PXRect* rect, int32_t format, int32_t legacy,
                                             int64_t* size);
PX_OPTIONAL int32_t iPX_DIB_raster_size_get_ex(HIORRA image, int32_t format, int32_t legacy, int64_t* size);
int32_t iPX_DIB_row_get_ex(HIORRA image, int64_t x, int64_t y, int64_t count, void* destination, int32_t format,
                           int32_t legacy);
int32_t iPX_DIB_row_set_ex(HIORRA image, int64_t x, int64_t y, int64_t count, const void* source, int32_t format,
                           int32_t legacy);
PX_OPTIONAL int32_t iPX_DIB_raster_get_ex(HIORRA image, int64_t y, void* destination, int32_t format, int32_t legacy);
PX_OPTIONAL int32_t iPX_DIB_raster_set_ex(HIORRA image, int64_t y, const void* source, int32_t format, int32_t legacy);
int32_t iPX_DIB_pixel_get(HIORRA image, int64_t x, int64_t y, void* destination, int32_t legacy);
int32_t iPX_DIB_pixel_set(HIORRA image, int64_t x, int64_t y, const void* source, int32_t legacy);
int32_t iPX_DIB_pix_get(HIORRA image, int64_t x, int64_t y, PXPixel** pixel);
int32_t iPX_DIB_pix_set(HIORRA image, int64_t x, int64_t y, PXPixel* pixel);
int32_t iPX_DIB_line_get(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination,
                         int64_t length, int64_t* count, int32_t legacy);
int32_t iPX_DIB_line_set(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source,
                         int64_t count, int32_t legacy);
int32_t iPX_DIB_column_get(HIORRA image, int64_t x, int64_t y1, int64_t y2, void* destination, int64_t length,
                           int64_t* count, int32_t legacy);
int32_t iPX_DIB_column_set(HIORRA image, int64_t x, int64_t y1, int64_t y2, const void* source, int64_t count,
                           int32_t legacy);
PX_OPTIONAL int32_t iPX_DIB_area_get_ex(HIORRA image, const PXRect* rect, void* destination, int32_t format,
                                        int32_t legacy);
PX_OPTIONAL int32_t iPX_DIB_area_set_ex(HIORRA image, const PXRect* rect, const void* source, int32_t format,
                                        int32_t legacy);
// Fills the rectangle (NULL: the whole image; not clamped) with one pixel in the DIB's own layout.
// Returns the calling thread's error count.
int32_t ORb_image_rect_fill(HIORRA image, const PXRect* rect, const void* value);

// Row-packing helpers over the raster packers: 0, or the code of a failure they recorded.
PX_OPTIONAL int32_t iPX_IP_raster_unpack(int64_t step, int64_t start, int64_t bits, int64_t count,
                                         const uint8_t* source, void* destination, int64_t destination_length);
PX_OPTIONAL int32_t iPX_IP_planar_raster_unpack(int64_t step, int64_t start, int64_t bits, int64_t count,
                                                const uint8_t* source, void* destination, int64_t destination_length);
int32_t iPX_IP_raster_pack(int64_t count, int64_t bits, int64_t channels, const void* source, uint8_t* destination,
                           int64_t destination_length);
PX_OPTIONAL int32_t iPX_IP_raster_unpack_masked(int64_t pixel_bits, int64_t channels, const int64_t* masks,
                                                int64_t sample_bits, int64_t pixels, const void* packed,
                                                void* destination, int64_t destination_length);
int32_t iPX_IP_raster_pack_masked(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits,
                                  int64_t pixels, const void* samples, void* destination, int64_t destination_length);
PX_OPTIONAL int32_t iPX_IP_raster_byte_order_change(int64_t bits, int64_t count, int32_t swap, void* samples);
// Exchanges the first and third byte of each of count 3-byte pixels.
int32_t ORb_raster_swap_RB(void* row, int64_t count);
PX_OPTIONAL int32_t iPX_IP_raster_LAB_signed_to_unsigned(int64_t channels, const int64_t* depths, int64_t pixels,
                                                         void* samples);
int32_t iPX_IP_raster_LAB_unsigned_to_signed(int64_t channels, const int64_t* depths, int64_t pixels, void* samples);
