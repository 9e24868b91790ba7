// Conversion of one pixel value to another representation, as a one-pixel image would convert.
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>

class PXPixel;

// Entries: 0 or the thread's error count; the pixel keeps its value on a failure before the
// read-back.
int32_t iPX_IP_pixel_format_convert(PXPixel* pixel, int32_t source_cs, void* reserved, const PXRGBQuad* source_palette,
                                    int32_t destination_cs, int64_t destination_count,
                                    const int64_t* destination_depths, const PXRGBQuad* destination_palette);
int32_t iPX_IP_pixel_format_convert_to_image_format(PXPixel* pixel, int32_t source_cs, void* reserved,
                                                    const PXRGBQuad* source_palette, HIORRA image);
