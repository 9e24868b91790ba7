// What the component publishes to the core: its function table (the "ElemList" interface first,
// then the MED_ functions), the DICOM format filter's information callback with its control
// block, and the four settings hooks through which the core tells it of copies, changes and
// losses of an image's data set and asks it for the pixel parameters of its 16-bit grey paths.
#pragma once

#include <pxcore/pxcomponent.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace med {

// One row of the function table: the direct function and its argument-record form.
struct med_function_row {
    const char* name;
    comm_direct_fn direct;
    comm_args_fn record;
};
constexpr std::size_t kFunctionRows = 121;
extern const med_function_row med_function_table[kFunctionRows];

// The element-list interface: row 0 of the function table hands out its address.
constexpr std::size_t kElemListSlots = 43;
extern const std::array<comm_direct_fn, kElemListSlots> med_elemlist_table;

// The filter's control block, in slot order (18 values of 4 bytes).
struct dcm_controls {
    int32_t load_syntax;
    int32_t load_mask_alpha_channel;
    int32_t load_convert_to_8g;
    int32_t load_page_number;
    int32_t load_detect_skip_dimse;
    int32_t load_use_8x8_lut;
    int32_t load_concat_repeated_de;
    int32_t load_use_auto_wl_for_8g;
    int32_t load_apply_lut_for_32g;
    int32_t save_syntax;
    int32_t save_group_lengths;
    int32_t save_as_part10;
    int32_t save_planar_config;
    int32_t save_smallest;
    int32_t save_largest;
    int32_t save_jpg_quality;
    int32_t load_save_pixdata_tag;
    int32_t detect_continuous_rle;
};
static_assert(sizeof(dcm_controls) == 72);
extern const dcm_controls kDcmControlDefaults;

constexpr uint32_t kDicomFormat = 48;
int32_t DCM_filter_info(uint32_t format, int32_t query, void* params, uint64_t reserved, void* out, int32_t out_size);

// Settings hooks 12, 13, 18 and 19.
void MED_exthook_info_dup(void* image, void* new_image);
void MED_exthook_image_event(void* image, int32_t event, uint64_t value);
void MED_exthook_info_delete(void* image);
void MED_exthook_dcm_params_get(void* image, void* inverted, void* padding_enabled, void* padding_value,
                                void* padding_display);

}  // namespace med
