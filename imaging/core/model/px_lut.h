// Look-up tables from every input value of a depth and signedness to an output value of another
// depth and signedness. Handed around as a bare pointer and checked by its signature on every call.
#pragma once

#include <cstdint>

#include "runtime/px_optional.h"

constexpr int32_t PX_LUT_SIGNATURE = 0x4C555420;  // "LUT "

struct PXLUT {
    int32_t signature;
    int64_t input_depth;
    int32_t input_signed;
    int64_t output_depth;
    int32_t output_signed;
    int64_t storage_bits;
    int64_t first_index;
    int64_t last_index;
    uint8_t* entries8;
    int64_t count8;
    uint16_t* entries16;
    int64_t count16;
    uint32_t* entries32;
    int64_t count32;
};

PX_OPTIONAL int32_t iPX_LUT_create(int64_t input_depth, int32_t input_signed, int64_t output_depth,
                                   int32_t output_signed, PXLUT** out);
PX_OPTIONAL int32_t iPX_LUT_destroy(PXLUT* lut);
PX_OPTIONAL int32_t iPX_LUT_is_valid(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_input_depth_get(const PXLUT* lut);
PX_OPTIONAL int32_t iPX_LUT_input_is_signed_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_output_depth_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_actual_output_depth_get(const PXLUT* lut);
PX_OPTIONAL int32_t iPX_LUT_output_is_signed_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_item_get(const PXLUT* lut, int32_t input);
PX_OPTIONAL void iPX_LUT_item_set(PXLUT* lut, int32_t input, int32_t value);
PX_OPTIONAL int32_t iPX_LUT_copy(const PXLUT* lut, PXLUT** out);
PX_OPTIONAL int32_t iPX_LUT_copy_to_byte_array(const PXLUT* lut, int64_t count, uint8_t* destination);
PX_OPTIONAL int32_t iPX_LUT_copy_to_word_array(const PXLUT* lut, int64_t count, uint16_t* destination);
PX_OPTIONAL int32_t iPX_LUT_update_from_byte_array(PXLUT* lut, int64_t count, const uint8_t* source);
PX_OPTIONAL int32_t iPX_LUT_update_from_word_array(PXLUT* lut, int64_t count, const uint16_t* source);
PX_OPTIONAL void* iPX_LUT_data_ptr_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_length_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_size_get(const PXLUT* lut);
PX_OPTIONAL int64_t iPX_LUT_start_index_get(const PXLUT* lut);
int32_t iPX_LUT_expand_to_byte_array(const PXLUT* lut, int64_t depth, int64_t count, uint8_t* destination);
