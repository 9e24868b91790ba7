// Palettes: the palette of an image and its entries, and palette files in six forms (raw 3- and
// 4-byte entries in either byte order, text, Halo). Files are outside input: sizes and counts are
// checked against the file before anything is stored, and a short file is an error. Every routine
// returns the calling thread's error count.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

// The most entries a palette file holds here.
constexpr int32_t PX_PALETTE_FILE_ENTRIES_MAX = 256;

int32_t iPX_palette_get(HIORRA image, PXRGBQuad* entries);
int32_t iPX_palette_set(HIORRA image, const PXRGBQuad* entries);
int32_t iPX_palette_entry_get(HIORRA image, uint8_t* blue_green_red, uint32_t index);
int32_t iPX_palette_entry_set(HIORRA image, const uint8_t* blue_green_red, uint32_t index);
int32_t iPX_palette_load(const char* name, PXRGBQuad* entries, int32_t* count, int32_t raw_order, uint32_t* form);
int32_t iPX_palette_save(const char* name, const PXRGBQuad* entries, int32_t count, uint32_t form);
