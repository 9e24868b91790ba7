// The CORE name-table rows of the image model that components reach by "CORE.<name>": an image's
// attributes, its attached information record, display options and DIB, the DIB information
// record's queries, and the look-up tables one by one (the "LUT" row hands them out as one table).
#include "dib_info.h"
#include "page_attributes.h"
#include "px_lut.h"
#include "px_page.h"
#include "runtime/core_names.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

#define PX_ROW(name) {#name, entry(name)},
// clang-format off
#define PX_MODEL_NAMES(X)                                                                                       \
    X(ORb_width_get) X(ORb_height_get) X(ORb_bit_depth_get) X(ORb_colorspace_get) X(ORb_DIB_info_get)           \
    X(ORb_image_row_pointer_get) X(ORb_image_info_get) X(ORb_image_info_set) X(ORb_image_info_type_get)         \
    X(ORb_image_info_type_set) X(ORb_image_info_mem_tag_get) X(ORb_image_info_mem_tag_set)                      \
    X(ORb_image_mem_tag_get) X(ORb_image_replace_DIB) X(ORb_image_create_with_memtag) X(ORb_empty_image_create) \
    X(iPX_image_is_signed_get) X(iPX_image_is_signed_set) X(iPX_image_is_gray) X(iPX_image_pels_per_meter_get)  \
    X(iPX_display_option_get) X(iPX_display_option_set) X(iPX_LUT_expand_to_byte_array)                         \
    X(DIB_info_create_equal_channels) X(DIB_is_signed_get) X(DIB_channel_count_get) X(DIB_bits_per_channel_get) \
    X(DIB_channel_depth_get) X(DIB_resolution_get) X(DIB_resolution_set) X(DIB_palette_is_gray_scale)           \
    X(DIB_palette_is_inverted_gray_scale) X(iPX_LUT_create) X(iPX_LUT_destroy) X(iPX_LUT_is_valid)               \
    X(iPX_LUT_input_depth_get) X(iPX_LUT_input_is_signed_get) X(iPX_LUT_output_depth_get)                       \
    X(iPX_LUT_output_is_signed_get) X(iPX_LUT_actual_output_depth_get) X(iPX_LUT_item_get) X(iPX_LUT_item_set)  \
    X(iPX_LUT_copy) X(iPX_LUT_copy_to_byte_array) X(iPX_LUT_copy_to_word_array) X(iPX_LUT_update_from_byte_array) \
    X(iPX_LUT_update_from_word_array) X(iPX_LUT_data_ptr_get) X(iPX_LUT_length_get) X(iPX_LUT_size_get)        \
    X(iPX_LUT_start_index_get)
// clang-format on

const core_name kNames[] = {PX_MODEL_NAMES(PX_ROW)};

}  // namespace

const core_name* model_core_names_image(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
