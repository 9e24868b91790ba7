// Exact area-average reduction of a tile straight from a raster into bottom-up device rows: every
// output pixel is the mean of the source pixels under it, each counted with the fraction of its
// area that the output pixel covers. The width must be reduced or kept (w >= W) and so must the
// height (h >= H). The output stride is signed (the exporter passes the last row of a bottom-up
// bitmap and the negated stride). Working arrays are W entries; their allocation raises -1000.
#pragma once

#include <cstdint>

class PXDIB;

// 8-bit grey to 8 bits; lut: 256 bytes or null.
void dspl_area_reduce_grey8(const uint8_t* lut, const uint8_t* source, uint8_t* output, int64_t w, int64_t h,
                            int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                            int64_t tile_rows, int64_t tile_x, int64_t tile_width, PXDIB* dib);
// Grey of `bits` (9 to 16) bits in 16-bit samples to 8 bits; source_stride in samples; lut: 65,536
// bytes or null (without one the samples are divided by 2^(bits - 8)).
void dspl_area_reduce_grey16(const uint8_t* lut, const uint16_t* source, uint8_t* output, int64_t w, int64_t h,
                             int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                             int64_t tile_rows, int64_t tile_x, int64_t tile_width, int64_t bits, PXDIB* dib);
// Red, green, blue bytes to blue, green, red; lut: 768 bytes (red, green, blue tables) or null.
void dspl_area_reduce_rgb24(const uint8_t* lut, const uint8_t* source, uint8_t* output, int64_t w, int64_t h,
                            int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                            int64_t tile_rows, int64_t tile_x, int64_t tile_width, PXDIB* dib);
