// DIB information records, look-up tables and pixel objects. A DIB information record describes
// a raster (width, height, colour space, channel depths, resolution, palette) without holding
// its pixels. Handles are created and deleted explicitly through these functions.
#pragma once

#include <pxcore/pxdefs.h>

#ifdef __cplusplus
class PXDIB;
class PXPixel;
struct PXLUT;
#else
typedef struct PXDIB PXDIB;
typedef struct PXPixel PXPixel;
typedef struct PXLUT PXLUT;
#endif

PX_EXTERN_C_BEGIN

// Resolution: x numerator, x denominator, y numerator, y denominator, unit (1 none, 2 per metre,
// 3 per inch, 4 per centimetre, 5 per 10 inches, 6 per 10 centimetres).
typedef struct PXResolution {
    int32_t x_numerator;
    int32_t x_denominator;
    int32_t y_numerator;
    int32_t y_denominator;
    int32_t unit;
} PXResolution;

// A palette entry.
typedef struct PXRGBQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PXRGBQuad;

// DIB information records. Status results: 0, the number of errors on the calling thread's
// stack, or the negative code of the error just recorded. A missing record gives -3380.
PX_API PX_status PX_util_resolution_units_convert(PXResolution* resolution, int32_t unit);
PX_API PX_status PX_DIB_info_create(PXDIB** dib, int64_t width, int64_t height, int32_t colorspace,
                                    int64_t channel_count, const int64_t* channel_depths);
PX_API PX_status PX_DIB_info_copy(const PXDIB* dib, PXDIB** copy);
PX_API PX_status PX_DIB_info_delete(PXDIB* dib);
PX_API int64_t PX_DIB_width_get(const PXDIB* dib);
PX_API int64_t PX_DIB_height_get(const PXDIB* dib);
PX_API int64_t PX_DIB_channel_count_get(const PXDIB* dib);
PX_API int64_t PX_DIB_bit_depth_get(const PXDIB* dib);
PX_API int64_t PX_DIB_channel_depth_get(const PXDIB* dib, int64_t channel);
PX_API PX_status PX_DIB_channel_depths_get(const PXDIB* dib, int64_t count, int64_t* depths);
PX_API int32_t PX_DIB_colorspace_get(const PXDIB* dib);
PX_API int64_t PX_DIB_bits_per_channel_get(const PXDIB* dib);
PX_API PX_status PX_DIB_resolution_set(PXDIB* dib, const PXResolution* resolution);
PX_API PX_status PX_DIB_resolution_get(const PXDIB* dib, PXResolution* resolution);
PX_API PX_status PX_DIB_palette_alloc(PXDIB* dib);
PX_API PXRGBQuad* PX_DIB_palette_pointer_get(const PXDIB* dib);
PX_API int64_t PX_DIB_palette_size_get(const PXDIB* dib);
PX_API int64_t PX_DIB_palette_length_get(const PXDIB* dib);
// Bytes of one row: the padded row of a standard DIB, the padded packed row of a 1-bit DIB.
PX_API int64_t PX_DIB_info_raster_size_get(const PXDIB* dib);

// Look-up tables.
PX_API PX_status PX_LUT_create(int64_t input_depth, int32_t input_signed, int64_t output_depth, int32_t output_signed,
                               PXLUT** lut);
PX_API PX_status PX_LUT_destroy(PXLUT* lut);
PX_API int32_t PX_LUT_is_valid(const PXLUT* lut);
PX_API int64_t PX_LUT_input_depth_get(const PXLUT* lut);
PX_API int32_t PX_LUT_input_is_signed_get(const PXLUT* lut);
PX_API int64_t PX_LUT_output_depth_get(const PXLUT* lut);
PX_API int32_t PX_LUT_output_is_signed_get(const PXLUT* lut);
PX_API int64_t PX_LUT_item_get(const PXLUT* lut, int32_t input);
PX_API PX_status PX_LUT_item_set(PXLUT* lut, int32_t input, int32_t value);
PX_API PX_status PX_LUT_copy(const PXLUT* lut, PXLUT** copy);
PX_API PX_status PX_LUT_copy_to_byte_array(const PXLUT* lut, int64_t count, uint8_t* destination);
PX_API PX_status PX_LUT_copy_to_word_array(const PXLUT* lut, int64_t count, uint16_t* destination);
PX_API PX_status PX_LUT_update_from_byte_array(PXLUT* lut, int64_t count, const uint8_t* source);
PX_API PX_status PX_LUT_update_from_word_array(PXLUT* lut, int64_t count, const uint16_t* source);
PX_API int64_t PX_LUT_length_get(const PXLUT* lut);
PX_API int64_t PX_LUT_size_get(const PXLUT* lut);

// Pixel objects: one pixel's samples of 8, 16 or 32 bits.
PX_API PXPixel* PX_pixel_create(int64_t channel_count, int64_t bits);
PX_API void PX_pixel_delete(PXPixel* pixel);
PX_API int64_t PX_pixel_channel_count_get(PXPixel* pixel);
PX_API int64_t PX_pixel_bits_per_channel_get(PXPixel* pixel);
PX_API int64_t PX_pixel_value_get(PXPixel* pixel, int64_t channel);
PX_API void PX_pixel_value_set(PXPixel* pixel, int64_t channel, int64_t value);
PX_API uint8_t* PX_pixel_data_pointer_get(PXPixel* pixel);

PX_EXTERN_C_END
