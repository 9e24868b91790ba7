// Pseudocolour of 8-bit grey images (turned Indexed, their palette painted), the hue of one
// colour, and the channel entries over the channel operations and the colour-space conversion.
// Every one does its whole work in its entry.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

// Colours are three bytes blue, green, red (a palette entry's order).
int32_t iPX_IP_pseudocolor_limits(HIORRA image, const uint8_t* low, const uint8_t* high, uint8_t count,
                                  uint8_t threshold);
int32_t iPX_IP_pseudocolor_small_grads(HIORRA image, int32_t bands);
int32_t iPX_IP_RGB_to_hue(const uint8_t* colour, double* hue);
// Legacy colour-space constants (0 .. 19) name the colour spaces.
int32_t iPX_IP_color_combine(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                             int32_t colorspace);
int32_t iPX_IP_color_combine_ex(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                                int32_t colorspace, int32_t converted);
int32_t iPX_IP_color_convert(HIORRA image, int32_t colorspace);
int32_t iPX_IP_color_separate(HIORRA image, HIORRA* first, HIORRA* second, HIORRA* third, HIORRA* fourth,
                              int32_t colorspace);
