// Depth, range and layout changes of medical grey samples in place, keeping the image's data set
// in step where it describes what changed, and the core's grey minimum/maximum and histogram under
// the component's names.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <cstdint>

namespace med {

int32_t MED_IP_reduce_depth_with_downshift(HIORRA image, uint32_t shift);
int32_t MED_IP_promote_to_16_gray(HIORRA image, uint16_t depth, uint16_t ignored);
int32_t MED_IP_normalize(HIORRA image, uint32_t target);
int32_t MED_IP_high_bit_transform(HIORRA image, uint32_t new_high_bit);
int32_t MED_IP_swap_bytes(HIORRA image);
int32_t MED_IP_min_max(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum, int32_t* is_signed);
int32_t MED_IP_min_max_64(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* is_signed);
int32_t MED_IP_histo_clear(uint32_t* bins, uint32_t count);
int32_t MED_IP_histo_tabulate(HIORRA image, const YT_RECT* rect, uint32_t* bins, uint16_t bin_width, int32_t count,
                              int32_t* is_signed, int32_t* pixels);

int32_t MED_IP_reduce_depth_with_downshift_args(const uint64_t* a);
int32_t MED_IP_promote_to_16_gray_args(const uint64_t* a);
int32_t MED_IP_normalize_args(const uint64_t* a);
int32_t MED_IP_high_bit_transform_args(const uint64_t* a);
int32_t MED_IP_swap_bytes_args(const uint64_t* a);
int32_t MED_IP_min_max_args(const uint64_t* a);
int32_t MED_IP_min_max_64_args(const uint64_t* a);
int32_t MED_IP_histo_clear_args(const uint64_t* a);
int32_t MED_IP_histo_tabulate_args(const uint64_t* a);

}  // namespace med
