// The grey presentation chain (med_grey.cpp): rescale, window, polarity, gamma and padding into
// 8-bit display values, and the page's 16-bit display table made from it.
#pragma once

#include <cstdint>

#include <pxcore/pximage.h>

#include "dataset.h"

namespace med {

struct dcm_image_params;

struct med_voi_window {
    int64_t center;
    int64_t width;
};

struct med_chain {
    double slope;
    double intercept;
    int64_t center;
    int64_t width;  // below 1: 1
    double gamma;   // 1 or 0: none
    bool is_signed;
    bool invert;
    bool padding_enabled;
    int64_t padding_value;
    uint8_t padding_output;
};

// The first and last value a window covers (widths 3 and 4 about 10 both cover 8 .. 11).
void med_window_bounds(int64_t center, int64_t width, int64_t* wmin, int64_t* wmax);
med_voi_window med_window_from_min_max(int64_t lo, int64_t hi);

// n entries of d (at most 8) bits, the entry of input value i at i & (n - 1), inputs from -n/2
// when signed.
int32_t med_lut_build(const med_chain& chain, uint32_t n, uint32_t d, uint8_t* out);
// The data set's rescale, polarity and padding into the chain; true when it names a window
// (which then is in the chain too).
bool med_voi_read(DCM_DS* ds, med_chain* chain);
// The 65,536-entry display table of a 9-to-16-bit grey page: the data set's window, else the
// window of the samples' range [minimum, maximum].
int32_t med_grey_display_table_fill(DCM_DS* ds, const dcm_image_params* record, int64_t minimum, int64_t maximum,
                                    uint8_t* table);

// An image of 8 to 16 bits to 8-bit grey through the byte table (or the page's own display table
// when null), its data set's pixel module following; 22110 above 16 bits. Clears the stack and
// checks the image first; the error count.
int32_t MED_IP_reduce_depth_with_LUT(HIORRA image, const uint8_t* table, uint32_t length);

}  // namespace med
