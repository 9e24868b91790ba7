// Display tables baked into grey images: the reduction of a one-channel grey image of up to 16
// bits to 8 bits through a table (the caller's or the page's display table), and the input window
// of the page's display table.
#pragma once

#include <cstdint>

#include <pxcore/pximage.h>

// Replaces the image's DIB by an 8-bit grey DIB of the table's outputs (samples at or beyond the
// length give 0; without any table samples are shifted, or scaled up below 8 bits) and removes the
// display table of the storage width. A stop keeps the original DIB and its table.
int32_t ORb_reduce_with_LUT_16_to_8(HIORRA image, const uint8_t* table, int32_t length);
// The display table of the image's storage width and its window (low, high); without a table the
// window is (0, 2^depth).
int32_t ORb_LUT16x8_settings_get(HIORRA image, const uint8_t** table, int32_t* low, int32_t* high);
