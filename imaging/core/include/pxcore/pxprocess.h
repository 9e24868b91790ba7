// Image processing: the rectangle that processing calls take, and the palette services (an
// image's palette and its entries, palette files in six forms).
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

// A rectangle of an image, corners inclusive. Processing calls take NULL for the whole image.
typedef struct YT_RECT {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
} YT_RECT;

// Palette file forms: raw 3-byte blue-green-red (1), raw 4-byte blue-green-red-reserved (2),
// raw 3-byte red-green-blue (3), raw 4-byte red-green-blue-reserved (4), text (5), Halo (6).
#define PX_PALETTE_RAW_BGR 1
#define PX_PALETTE_RAW_BGRX 2
#define PX_PALETTE_RAW_RGB 3
#define PX_PALETTE_RAW_RGBX 4
#define PX_PALETTE_TEXT 5
#define PX_PALETTE_HALO 6

// The image's palette, all entries (4 bytes each). Images of 9 to 16 or 24 bits per pixel have
// none (-3101). The caller's array holds at least the palette's entry count.
PX_API PX_status PX_palette_get(HIORRA image, PXRGBQuad* entries);
PX_API PX_status PX_palette_set(HIORRA image, const PXRGBQuad* entries);
// One entry as three bytes blue, green, red; set clears the entry's reserved byte. An index not
// below the entry count gives -3320.
PX_API PX_status PX_palette_entry_get(HIORRA image, uint8_t* blue_green_red, uint32_t index);
PX_API PX_status PX_palette_entry_set(HIORRA image, const uint8_t* blue_green_red, uint32_t index);
// Loads a palette file into at most 256 entries. raw_order non-zero: a raw file holds blue,
// green, red; 0: red, green, blue. Reports the entries stored and the form found.
PX_API PX_status PX_palette_load(const char* name, PXRGBQuad* entries, int32_t* count, int32_t raw_order,
                                 uint32_t* form);
// Writes count entries (0 to 256) in the given form.
PX_API PX_status PX_palette_save(const char* name, const PXRGBQuad* entries, int32_t count, uint32_t form);

PX_EXTERN_C_END
