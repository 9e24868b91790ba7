// The display's fixed palettes and ordered dither: the palettes the stages write indices into
// when a group asks for 1-, 4- or 8-bit device rows, the 16 x 16 dither matrix, the quantisation
// tables per level count, and the two default palettes the load callbacks give to 4- and 8-bit
// images that come without one. Palette entries are 4 bytes: blue, green, red, 0.
#pragma once

#include <cstdint>

#include "colour/ordered_dither.h"

// ---- default palettes (images without a palette of their own) ----------------------------------

// The 16-colour default palette for 4 bits, the 256-colour default palette for any other value.
const uint8_t* ORb_dspl_default_palette_get(int32_t bits);

// ---- fixed palettes of the dithering stages ------------------------------------------------------

// The palette of that many entries: 2 (black, white); 16 (blue level + 2 x green level + 8 x red
// level; blue and red 0, 255, green 0, 85, 170, 255); 256, the 3-3-2 palette (blue level + 4 x
// green level + 32 x red level, green and red floor(k x 255 / 7)); 216, the cube (blue level + 6 x
// green level + 36 x red level, levels 0, 51, ..., 255). Null for other counts.
const uint8_t* ORb_dspl_fixed_palette_get(int32_t entries);

// ---- ordered dither ----------------------------------------------------------------------------

inline constexpr const auto& kDsplDitherMatrix = kOrderedDither16;

// Per level count n (2, 4, 6 or 8): the level just below each channel value and how far the value
// lies towards the next level (0 to 256).
struct PXDsplQuantTable {
    int16_t base[256];
    int16_t fraction[256];
};
// Null for a level count other than 2, 4, 6 or 8.
const PXDsplQuantTable* ORb_dspl_quant_table_get(int32_t levels);

// The level of one channel value under the dither value d: the base level, one up when the
// fraction reaches d.
inline int32_t dspl_dither_level(const PXDsplQuantTable& t, uint8_t v, uint16_t d) {
    return t.base[v] + (t.fraction[v] >= d ? 1 : 0);
}

// Palette index of a pixel (blue, green, red) at dither value d, for the 16-, 256- (3-3-2) and
// 216-entry palettes; the 1-bit rule answers 1 (white) when the grey reaches d.
int32_t dspl_dither_index16(uint8_t b, uint8_t g, uint8_t r, uint16_t d);
int32_t dspl_dither_index332(uint8_t b, uint8_t g, uint8_t r, uint16_t d);
int32_t dspl_dither_index216(uint8_t b, uint8_t g, uint8_t r, uint16_t d);
inline int32_t dspl_dither_bit(uint8_t b, uint8_t g, uint8_t r, uint16_t d) { return (b + g + r) / 3 >= d ? 1 : 0; }
