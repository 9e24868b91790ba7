// The colour side of the component: pseudo-colour tables a viewer lays over a grey page (three
// 256-byte tables, red, green, blue, handed to a display group's colour table), and RGB to
// full-range YCbCr for YBR output.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

namespace med {

// Fills the three tables with the colour scale of the type (1 .. 6; any other type: grey ramps).
// The three unsigned values are ignored. Clears the stack; the error count (-3380 for a null table).
int32_t MED_display_color_create(int32_t type, uint32_t, uint32_t, uint32_t, uint8_t* red, uint8_t* green,
                                 uint8_t* blue);
// The three tables (a null one: the identity) become the display group's colour table.
int32_t MED_display_color_set(HIORRA image, uint32_t group, const uint8_t* red, const uint8_t* green,
                              const uint8_t* blue);
// Tables that show entries 0 .. low in the low colour (none when low is negative), the entries up
// to high - 1 as grey, the rest in the high colour; low below 256 and high at most 256, else -3320.
int32_t MED_display_color_limits(HIORRA image, int32_t group, int32_t low, int32_t low_red, int32_t low_green,
                                 int32_t low_blue, int32_t high, int32_t high_red, int32_t high_green,
                                 int32_t high_blue);

// count interleaved R G B pixels into Y Cb Cr in place; one of the three (0 Y, 1 Cb, 2 Cr) of count
// pixels into a plane of its own (another component writes nothing). Both answer 0.
int32_t med_rgb_to_ybr(uint8_t* pixels, int64_t count);
int32_t med_rgb_to_ybr_component(int32_t component, int64_t count, const uint8_t* rgb, uint8_t* plane);

}  // namespace med
