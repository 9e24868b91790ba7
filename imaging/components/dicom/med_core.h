// The core functions this component calls. The component links nothing of the core: each one is a
// pointer bound by name ("CORE.<name>") when the core initialises the component, and set back to
// null when the core is done with it (kit/core_binding.h). The core's own declarations give the
// pointer types, so a changed signature in the core breaks this build instead of a call at run time.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdspl.h>
#include <pxcore/pxprocess.h>
#include <pxcore/pxutil.h>

#include <cstddef>
#include <cstdint>

#include "colour/colorspace_engine.h"
#include "colour/depth_changer.h"
#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/io_streams.h"
#include "io/load_roads.h"
#include "io/optional_calls.h"
#include "io/save_roads.h"
#include "kit/core_binding.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "runtime/comm_manager.h"
#include "runtime/core_names.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"

// Functions whose owners (display groups, processing, the TIFF writer, the filter manager's list)
// are not declared to this component: their types as the component calls them.
using med_iPX_fltr_formatlist_get_fn = int32_t (*)(uint32_t mask, uint32_t* formats, int32_t capacity, int32_t* count);
using med_ORb_TIF_encode_packedbits_fn = int32_t (*)(IOb_buffer* writer, const uint8_t* bytes, uint32_t length);
using med_iPX_dspl_palette_set_fn = int32_t (*)(HIORRA image, int32_t group, uint32_t mode, void* palette);
using med_iPX_dspl_palette_get_fn = int32_t (*)(HIORRA image, int32_t group, uint32_t* mode, void** palette);
using med_iPX_dspl_LUT_set_fn = int32_t (*)(HIORRA image, int32_t group, uint32_t flags, const uint8_t* table1,
                                            const uint8_t* table2, const uint8_t* table3);
using med_ORb_IP_min_max_16g_fn = int32_t (*)(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum,
                                              int32_t* is_signed);
using med_ORb_IP_min_max_32g_fn = int32_t (*)(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum,
                                              int32_t* is_signed);
using med_ORb_IP_histo_clear_16g_fn = int32_t (*)(uint32_t* bins, uint32_t count);
using med_ORb_IP_histo_tabulate_16g_fn = int32_t (*)(HIORRA image, const YT_RECT* rect, uint32_t* bins, int32_t divisor,
                                                     uint32_t count, int32_t* is_signed, int32_t* pixels);
using med_ORb_reduce_with_LUT_16_to_8_fn = int32_t (*)(HIORRA image, const uint8_t* table, int32_t length);
using med_iPX_dspl_layout_set_fn = int32_t (*)(HIORRA image, int32_t group, uint32_t flags,
                                               const PXDsplRect* image_rect, const PXDsplRect* device_rect,
                                               const PXDsplRect* clip_rect, uint32_t fit, uint32_t alignment,
                                               uint32_t ignore_aspect, double aspect);
using med_iPX_dspl_orientation_get_fn = int32_t (*)(HIORRA image, int32_t group, int32_t* orientation);
using med_iPX_dspl_orientation_set_fn = int32_t (*)(HIORRA image, int32_t group, int32_t orientation);

// Every resolve call of init, in order: X(name) for names the core declares, T(name, type) for the
// others, R(name) where a name already bound is resolved again into the same pointer (198 calls,
// 193 names).
// clang-format off
#define MED_CORE_CALLS(X, T, R)                                                                                 \
    X(IO_read) X(IO_seek) X(IO_byte_order_set) X(IO_tell) X(IOb_tell) X(IO_byte_read) X(IO_tag_set)             \
    X(IO_tag_byte_set) X(IO_tag_word_set) X(IO_tag_set_exists) X(IO_attribute_set) X(IO_word_read)              \
    X(IO_raster_set) X(IO_byte_write) X(IO_attribute_get) X(IO_tag_get) X(IO_tag_byte_get) X(IO_tag_word_get)   \
    X(IO_tag_get_exists) X(IO_write) X(IOb_write) X(IO_byte_order_get) X(IO_word_write) X(KR_error_clear)       \
    X(KR_error_check) X(KR_err_record_set) X(IO_create) X(IO_inst_lookup) X(IO_inst_cleanup) X(IO_open)         \
    X(IO_close) X(KR_memm_unique_tag_get) X(KR_memm_alloc) X(KR_memm_realloc) X(KR_memm_free)                   \
    X(KR_memm_free_all) X(KR_memm_flags) X(KR_memm_associate) X(KR_memm_disassociate) X(KR_memm_cleanup)        \
    X(ORr_color_space_level_get) X(ORb_fltrm_filter_register) X(ORb_fltrm_filter_unregister)                    \
    X(IO_get_file_name) X(ORb_fltrm_ctrl_get) X(ORb_fltrm_ctrl_set)                                             \
    T(iPX_fltr_formatlist_get, med_iPX_fltr_formatlist_get_fn) X(ORb_fltrm_filter_detect_get)                   \
    X(ORb_fltrm_filter_detect_set) X(ORb_fltrm_READ_call) X(ORb_fltrm_WRITE_call)                               \
    T(ORb_TIF_encode_packedbits, med_ORb_TIF_encode_packedbits_fn) X(iPX_image_is_signed_get)                   \
    X(iPX_image_is_signed_set) X(iPX_image_is_valid) X(iPX_image_delete) X(iPX_image_channel_depths_change)     \
    X(iPX_image_colorspace_convert) X(IOb_seek) X(IOb_read) X(IOb_byte_read) X(IOb_init) X(IOb_done)            \
    X(IO_dword_read) X(IO_dword_write) X(IOb_word_write) X(IOb_dword_write) X(IOb_byte_write)                   \
    X(IO_raster_plane_set) X(IO_byte_plane_set) X(ORb_image_info_get) X(ORb_image_info_set)                     \
    X(ORb_image_info_type_set) X(ORb_image_info_type_get) X(ORb_image_info_mem_tag_get)                         \
    X(ORb_image_info_mem_tag_set) X(ORb_bit_depth_get) X(ORb_width_get) X(ORb_height_get) R(ORb_bit_depth_get)  \
    X(ORb_palette_pointer_get) T(iPX_dspl_palette_set, med_iPX_dspl_palette_set_fn)                             \
    T(iPX_dspl_palette_get, med_iPX_dspl_palette_get_fn) T(iPX_dspl_LUT_set, med_iPX_dspl_LUT_set_fn)           \
    X(iPX_display_option_get) X(iPX_display_option_set) X(iPX_image_pels_per_meter_get)                         \
    X(ORr_status_callback_get) X(OS_sync_cs_allocate) X(OS_sync_cs_enter) X(OS_sync_cs_leave)                   \
    X(OS_sync_cs_free) X(ORb_settings_hook_func_set) X(OS_debug_output) X(ORb_fltrm_local_ctrl_create)          \
    X(ORb_fltrm_local_ctrl_delete) X(ORb_fltrm_local_ctrl_set) X(ORb_fltrm_local_ctrl_get)                      \
    X(iPX_load_file_param) X(iPX_load_FD_param) X(iPX_save_file_param) X(iPX_save_FD_param)                     \
    X(ORb_fltrm_READ_call_param) X(ORb_fltrm_WRITE_call_param) X(ORb_fltrm_PAGECOUNT_call_param)                \
    X(ORb_fltrm_HEADERREAD_call_param) X(IO_inst_metad_callback_get) X(IO_inst_metad_callback_set)              \
    X(iPX_ios_create) X(iPX_ios_destroy) X(iPX_ios_create_mem) X(iPX_ios_destroy_mem)                           \
    X(iPX_ios_save_size_calc_get) X(_Orr_fltrm_HDibI_from_params_get) X(_Orr_fltrm_HDibI_from_params_get_ex)    \
    X(_Orr_fltrm_HDibI_from_params_free) X(iPX_gctrl_item_get) X(KR_err_error_get) X(KR_err_count_get)          \
    X(KR_err_stack_clear) T(ORb_IP_min_max_16g, med_ORb_IP_min_max_16g_fn)                                      \
    T(ORb_IP_min_max_32g, med_ORb_IP_min_max_32g_fn) T(ORb_IP_histo_clear_16g, med_ORb_IP_histo_clear_16g_fn)   \
    T(ORb_IP_histo_tabulate_16g, med_ORb_IP_histo_tabulate_16g_fn) X(ORb_IP_color_promote_to_16g)               \
    T(ORb_reduce_with_LUT_16_to_8, med_ORb_reduce_with_LUT_16_to_8_fn) X(DIB_resolution_get)                    \
    X(DIB_colorspace_get) X(ORb_colorspace_get) X(ORb_DIB_info_get) X(ORb_image_mem_tag_get) R(ORb_width_get)   \
    R(ORb_height_get) X(ORb_image_row_pointer_get) X(DIB_info_delete) X(DIB_palette_pointer_get)                \
    X(DIB_palette_size_get) X(DIB_palette_alloc) X(DIB_palette_is_gray_scale)                                   \
    X(DIB_palette_is_inverted_gray_scale) X(DIB_is_signed_get) X(DIB_info_create_cnvt_res) X(IO_DIB_create_ex)  \
    X(DIB_bit_depth_get) X(DIB_width_get) X(DIB_height_get) X(DIBStd_raster_size_get) X(DIB_channel_count_get)  \
    X(DIB_bits_per_channel_get) X(DIB_channel_depth_get) X(iPX_IP_raster_byte_order_change)                     \
    X(IO_empty_DIB_create) X(IO_DIB_is_empty) X(IO_DIB_has_alpha) X(IO_raster_size_get)                         \
    X(IO_raster_convert_get) X(DIB1bit_packed_raster_size_get) X(ORb_PixStruct_create) X(ORb_PixStruct_delete)  \
    X(ORb_FC_GetConversionParamsForSaving) X(IO_DIB_convert_get) X(ORb_image_replace_DIB)                       \
    X(ORb_image_create_with_memtag) X(DIB_resolution_set) X(DIB_info_create_equal_channels)                     \
    X(iPX_image_is_gray) X(ORb_empty_image_create) X(iPX_LUT_create) X(iPX_LUT_is_valid) X(iPX_LUT_destroy)     \
    R(iPX_LUT_is_valid) X(iPX_LUT_input_depth_get) X(iPX_LUT_input_is_signed_get) X(iPX_LUT_output_depth_get)   \
    X(iPX_LUT_output_is_signed_get) X(iPX_LUT_item_get) X(iPX_LUT_item_set) X(iPX_LUT_copy)                     \
    X(iPX_LUT_copy_to_byte_array) X(iPX_LUT_copy_to_word_array) X(iPX_LUT_update_from_byte_array)               \
    X(iPX_LUT_update_from_word_array) X(iPX_LUT_data_ptr_get) X(iPX_LUT_length_get) X(iPX_LUT_size_get)         \
    R(iPX_LUT_size_get) X(iPX_LUT_expand_to_byte_array) X(iPX_LUT_start_index_get)                              \
    X(iPX_LUT_actual_output_depth_get) X(iPX_dspl_layout_get)                                                   \
    T(iPX_dspl_layout_set, med_iPX_dspl_layout_set_fn)                                                          \
    T(iPX_dspl_orientation_get, med_iPX_dspl_orientation_get_fn)                                                \
    T(iPX_dspl_orientation_set, med_iPX_dspl_orientation_set_fn) X(iPX_comm_comp_check)                         \
    X(iPX_comm_comp_attach) X(iPX_comm_entry_request) X(IO_vector_DIB_create_ex) X(IO_vector_extra_data_set)
// clang-format on

#define MED_CORE_SKIP(name)
// The distinct names, for declaring and defining the pointers; the calls, for binding them.
#define MED_CORE_NAMES(X, T) MED_CORE_CALLS(X, T, MED_CORE_SKIP)
#define MED_CORE_BIND_ORDER(X, T) MED_CORE_CALLS(X, T, X)

namespace med {

PXKIT_CORE_DECLARE(MED_CORE_NAMES)

// The resolve calls in order (med_core.cpp); init binds them, done sets every pointer to null.
extern const pxkit::core_binding kCoreBindings[];
extern const std::size_t kCoreBindingCount;
// 0, or the status of the first name the core does not resolve (the pointers after it stay null).
int32_t core_bind(comm_entry_resolve_fn resolve);
void core_unbind();

// Records an error (level 0) or warning (level 1) on the calling thread's stack; the code.
int64_t record(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
               const char* text);
// The calling thread's level-0 error count (0 while the core is not bound).
int32_t error_count();
// The frame of an entry that takes an image: the stack cleared; true when the image is valid.
bool entry_ready(HIORRA image);

}  // namespace med

#define MED_ERR(code, v1, v2) ::med::record(__FILE__, __LINE__, (code), 0, (v1), (v2), nullptr)
#define MED_ERR_TEXT(code, v1, v2, text) ::med::record(__FILE__, __LINE__, (code), 0, (v1), (v2), (text))
#define MED_WARN(code, v1, v2, text) ::med::record(__FILE__, __LINE__, (code), 1, (v1), (v2), (text))
