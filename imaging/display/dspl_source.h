// How the display stages read their source images: the bits per pixel they work in, the palette,
// the row size, and each row fetched as stored, turned from red-green-blue into blue-green-red, or
// converted to 24-bit blue-green-red (with ICC display conversion when the profiles apply).
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "colour/colorspace_engine.h"

class PXColorConverter;

// Owned by the stage that made it; everything under its memory tag.
struct PXDsplRowConverter {
    uint32_t memory_tag;
    uint8_t* buffer;  // width x 3 bytes
    int64_t buffer_size;
    PXColorConverter* icc;
    PXDisplayConversion conversion;
};

// 1 (and *out null) when the stage reads rows as they are, or when memory fails; else the display
// conversion's result.
int32_t ORb_dspl_row_converter_create(HIORRA image, PXDsplRowConverter** out, const uint8_t* background);
int32_t ORb_dspl_row_converter_free(PXDsplRowConverter* converter);

int64_t ORb_dspl_bits_get(HIORRA image);
// The image's palette, else a grey ramp of 256, 16 or 2 entries for a palette-like image of 8, 4 or
// 1 bits; entries blue, green, red, 0.
const uint8_t* ORb_dspl_palette_get(HIORRA image);
int64_t ORb_dspl_palette_size_get(HIORRA image);
int64_t ORb_dspl_row_size_get(HIORRA image);
int64_t ORb_dspl_row_size_calc(int64_t width, int64_t bits);
// Row `row` counted from the bottom.
const uint8_t* ORb_dspl_row_get(HIORRA image, int64_t row, PXDsplRowConverter* converter);
// Row `row` counted from the top into the caller's buffer: converted like ORb_dspl_row_get, else
// read in the DIB's own layout in the pixel format given (red and blue exchanged for RGB). 0 or the
// error recorded.
int32_t ORb_dspl_row_read(HIORRA image, int64_t row, void* buffer, int32_t format, PXDsplRowConverter* converter);
const int64_t* ORb_dspl_run_row_get(HIORRA image, int64_t row);
void ORb_dspl_LUT_identity_fill(uint8_t* table);
