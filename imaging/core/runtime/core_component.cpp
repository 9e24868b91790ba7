// The built-in component "CORE": the core registers itself with its own component manager, so
// that components reach the core's functions by name ("CORE.KR_err_record_set") exactly as they
// reach each other, with no link-time import of the library. Later areas add their rows to the
// name table below.
#include <pxcore/pximage.h>
#include <pxcore/pxutil.h>

#include "colour/colour_interfaces.h"
#include "comm_manager.h"
#include "core_names.h"
#include "dt_array.h"
#include "gctrl.h"
#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "io/metad_items.h"
#include "io/mult_sources.h"
#include "io/page_queries.h"
#include "kr_err.h"
#include "kr_inst.h"
#include "kr_memm.h"
#include "model/dib_info.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_colorspace.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "model/px_pixel.h"
#include "os_platform.h"
#include "prmgrp.h"
#include "px_matrix.h"
#include "px_util.h"
#include "settings.h"
#include "str_encoder.h"
#include "sync_obj.h"
#include "vectman.h"

// The rows of image I/O, the image model, colour management, image processing and the codecs are
// there when those folders are part of the build: their owners declare them PX_OPTIONAL, so that a
// library built from fewer folders (-DPXCORE_SUBSYSTEM_DIRS=runtime) links and simply lacks them.
// The image I/O, image model and codec functions that the LZW component binds:
// clang-format off
#define PX_LZW_BOUND_NAMES(X)                                                                                   \
    X(IO_seek) X(IO_byte_order_set) X(IO_tell) X(IO_read) X(IO_metad_item_get) X(IO_metad_item_add)            \
    X(IO_metad_item_set) X(DIB_palette_pointer_get) X(DIB_palette_size_get) X(DIB_palette_alloc)                \
    X(DIB_info_create_cnvt_res) X(DIB_info_delete) X(IO_byte_read) X(IO_tag_set) X(IO_tag_byte_set)             \
    X(IO_tag_word_set) X(IO_tag_set_exists) X(IO_attribute_set) X(IO_DIB_create_ex) X(IO_word_read)            \
    X(DIB_bit_depth_get) X(DIB_width_get) X(DIB_height_get) X(DIB_colorspace_get) X(DIBStd_raster_size_get)     \
    X(DIB1bit_packed_raster_size_get) X(IO_raster_set) X(IO_write) X(DIB_bits_per_channel_calc)                 \
    X(DIB_channel_depths_ref_get) X(ORb_FC_GetConversionParamsForSaving) X(ORb_fltrm_filter_register)          \
    X(ORb_fltrm_filter_unregister) X(_Orr_fltrm_HDibI_from_params_get) X(_Orr_fltrm_HDibI_from_params_free)    \
    X(IO_raster_size_get) X(ORb_PixStruct_create) X(ORb_PixStruct_delete) X(iPX_IP_raster_byte_order_change)   \
    X(ORb_math_max_get_int) X(iPX_IP_raster_unpack) X(iPX_IP_raster_unpack_masked)                             \
    X(iPX_IP_raster_LAB_signed_to_unsigned) X(iPX_IP_planar_raster_unpack) X(IO_attribute_get) X(IO_byte_order_get) X(IO_byte_write)          \
    X(IO_DIB_convert_get) X(IO_raster_convert_get) X(IO_tag_byte_get) X(IO_tag_get) X(IO_tag_get_exists)       \
    X(IO_tag_word_get) X(IO_word_write) X(iPX_DIB_area_set_ex) X(iPX_DIB_area_get_ex)                          \
    X(iPX_DIB_area_size_get_ex) X(ORb_palette_pointer_get) X(iPX_page_count_get) X(iPX_DIB_raster_set_ex)      \
    X(iPX_DIB_raster_get_ex) X(iPX_DIB_raster_size_get_ex) X(iPX_image_is_valid) X(iPX_image_duplicate)        \
    X(iPX_image_delete) X(iPX_image_dimensions_get) X(IO_open) X(IO_close) X(ORr_load_CB_data_done)
// clang-format on
// clang-format off
#define PX_PIXEL_TABLE(X)                                                                                       \
    X(iPX_pixel_create) X(iPX_pixel_delete) X(iPX_pixel_channel_count_get) X(iPX_pixel_bits_per_channel_get)   \
    X(iPX_pixel_value_get) X(iPX_pixel_value_set) X(iPX_pixel_data_pointer_get)
// clang-format on
// clang-format off
#define PX_LUT_TABLE(X)                                                                                         \
    X(iPX_LUT_create) X(iPX_LUT_destroy) X(iPX_LUT_is_valid) X(iPX_LUT_input_depth_get)                        \
    X(iPX_LUT_input_is_signed_get) X(iPX_LUT_output_depth_get) X(iPX_LUT_actual_output_depth_get)              \
    X(iPX_LUT_output_is_signed_get) X(iPX_LUT_item_get) X(iPX_LUT_item_set) X(iPX_LUT_copy)                    \
    X(iPX_LUT_copy_to_byte_array) X(iPX_LUT_copy_to_word_array) X(iPX_LUT_update_from_byte_array)              \
    X(iPX_LUT_update_from_word_array) X(iPX_LUT_data_ptr_get) X(iPX_LUT_length_get) X(iPX_LUT_size_get)        \
    X(iPX_LUT_start_index_get)
// clang-format on

namespace {

// A new raster image of a legacy depth; the bitmap argument is not used by any caller.
int32_t image_create_DIB(int64_t width, int64_t height, int32_t bits, const void* /*bitmap*/, HIORRA* image) {
    return iPX_image_create_DIB_ex(width, height, bits, 0, nullptr, 0, image);
}

// Without the TIFF reader no page description carries a tag.
void* tif_tag_data_absent(void*, int32_t, uint16_t, uint32_t* type, uint32_t* count, uint32_t* size) {
    if (type) *type = 0;
    if (count) *count = 0;
    if (size) *size = 0;
    return nullptr;
}
int32_t tif_tag_val_absent(void*, int32_t, uint16_t, void*, uint32_t, uint32_t* copied) {
    if (copied) *copied = 0;
    return 0;
}

}  // namespace

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

// Interface rows: the address of a fixed array of entry points.
const comm_direct_fn kErrors[] = {
    entry(KR_err_record_set),  entry(KR_err_record_get), entry(KR_err_error_get),    entry(KR_err_stack_clear),
    entry(KR_err_error_check), entry(KR_err_count_get),  entry(KR_err_callback_set), entry(KR_err_callback_get),
    entry(KR_err_descr_get),   entry(KR_error_clear),    entry(KR_error_check),      entry(KR_err_record_remove),
};
const comm_direct_fn kMemory[] = {
    entry(KR_memm_unique_tag_get), entry(KR_memm_alloc),        entry(KR_memm_realloc),
    entry(KR_memm_free),           entry(KR_memm_free_all),     entry(KR_memm_flags),
    entry(KR_memm_associate),      entry(KR_memm_disassociate), entry(KR_memm_cleanup),
};
const comm_direct_fn kComponent[] = {entry(iPX_comm_comp_check), entry(iPX_comm_entry_request)};
const comm_direct_fn kGctrl[] = {entry(iPX_gctrl_item_get), entry(iPX_gctrl_item_set)};
#define PX_TABLE_ENTRY(name) entry(name),
const comm_direct_fn kPixel[] = {PX_PIXEL_TABLE(PX_TABLE_ENTRY)};
const comm_direct_fn kLut[] = {PX_LUT_TABLE(PX_TABLE_ENTRY)};
#undef PX_TABLE_ENTRY
const comm_direct_fn kArrayDword[] = {
    entry(DT_array_item_get), entry(DT_array_count_get), entry(DT_array_add),         entry(DT_array_item_set),
    entry(DT_array_create),   entry(DT_array_destroy),   entry(DT_array_item_remove),
};

template <std::size_t N>
comm_direct_fn table_row(const comm_direct_fn (&table)[N]) {
    return reinterpret_cast<comm_direct_fn>(const_cast<comm_direct_fn*>(table));
}

uint32_t swap_ii(uint32_t v) { return ii_dword_swap(v); }
uint32_t swap_mm(uint32_t v) { return mm_dword_swap(v); }

struct core_row {
    const char* name;
    comm_direct_fn direct;
};

// The core's functions that components may bind, by area.
const core_row kNameTable[] = {
    // error stack
    {"KR_err_record_set", entry(KR_err_record_set)},
    {"KR_err_record_get", entry(KR_err_record_get)},
    {"KR_err_error_get", entry(KR_err_error_get)},
    {"KR_err_stack_clear", entry(KR_err_stack_clear)},
    {"KR_err_error_check", entry(KR_err_error_check)},
    {"KR_err_count_get", entry(KR_err_count_get)},
    {"KR_err_callback_set", entry(KR_err_callback_set)},
    {"KR_err_callback_get", entry(KR_err_callback_get)},
    {"KR_err_descr_get", entry(KR_err_descr_get)},
    {"KR_error_clear", entry(KR_error_clear)},
    {"KR_error_check", entry(KR_error_check)},
    {"KR_err_record_remove", entry(KR_err_record_remove)},
    // tagged memory
    {"KR_memm_unique_tag_get", entry(KR_memm_unique_tag_get)},
    {"KR_memm_alloc", entry(KR_memm_alloc)},
    {"KR_memm_realloc", entry(KR_memm_realloc)},
    {"KR_memm_free", entry(KR_memm_free)},
    {"KR_memm_free_all", entry(KR_memm_free_all)},
    {"KR_memm_flags", entry(KR_memm_flags)},
    {"KR_memm_associate", entry(KR_memm_associate)},
    {"KR_memm_disassociate", entry(KR_memm_disassociate)},
    {"KR_memm_cleanup", entry(KR_memm_cleanup)},
    // API lock and library locks
    {"KR_ext_lock", entry(KR_ext_lock)},
    {"ORr_unlock_ext", entry(ORr_unlock_ext)},
    {"ORb_sync_cs_enter", entry(ORb_sync_cs_enter)},
    {"ORb_sync_cs_leave", entry(ORb_sync_cs_leave)},
    {"ORb_lock_MS61", entry(ORb_lock_MS61)},
    {"ORb_unlock_MS61", entry(ORb_unlock_MS61)},
    {"ORb_sync_obj_init", entry(ORb_sync_obj_init)},
    {"ORb_sync_obj_cleanup", entry(ORb_sync_obj_cleanup)},
    {"ORb_sync_obj_lock_for_read", entry(ORb_sync_obj_lock_for_read)},
    {"ORb_sync_obj_release_for_read", entry(ORb_sync_obj_release_for_read)},
    {"ORb_sync_obj_lock_for_write", entry(ORb_sync_obj_lock_for_write)},
    {"ORb_sync_obj_release_for_write", entry(ORb_sync_obj_release_for_write)},
    // instances
    {"KR_inst_data_lookup", entry(KR_inst_data_lookup)},
    {"KR_inst_data_get", entry(KR_inst_data_get)},
    {"KR_inst_extra_data_insert", entry(KR_inst_extra_data_insert)},
    {"KR_inst_extra_data_lookup", entry(KR_inst_extra_data_lookup)},
    {"KR_inst_data_update_all", entry(KR_inst_data_update_all)},
    {"KR_inst_global_data_get", entry(KR_inst_global_data_get)},
    {"KR_inst_tag_init", entry(KR_inst_tag_init)},
    {"KR_inst_tag_cleanup", entry(KR_inst_tag_cleanup)},
    {"ORb_inst_tag_init", entry(ORb_inst_tag_init)},
    {"ORb_inst_tag_cleanup", entry(ORb_inst_tag_cleanup)},
    {"ORb_get_tag_isis_settings", entry(ORb_get_tag_isis_settings)},
    {"ORb_get_tag_ART_settings", entry(ORb_get_tag_ART_settings)},
    {"ORb_get_tag_ARTX_settings", entry(ORb_get_tag_ARTX_settings)},
    // platform layer
    {"OS_sync_cs_allocate", entry(OS_sync_cs_allocate)},
    {"OS_sync_cs_free", entry(OS_sync_cs_free)},
    {"OS_sync_cs_enter", entry(OS_sync_cs_enter)},
    {"OS_sync_cs_leave", entry(OS_sync_cs_leave)},
    {"OS_mem_sync_cs_allocate", entry(OS_mem_sync_cs_allocate)},
    {"OS_mem_sync_cs_free", entry(OS_mem_sync_cs_free)},
    {"OS_current_thread_id_get", entry(OS_current_thread_id_get)},
    {"OS_debug_output", entry(OS_debug_output)},
    {"OS_sprintf", entry(OS_sprintf)},
    {"OS_alloc", entry(OS_alloc)},
    {"OS_free", entry(OS_free)},
    {"OS_memcpy", entry(OS_memcpy)},
    {"OS_memset", entry(OS_memset)},
    {"OS_mutex_ID_allocate", entry(OS_mutex_ID_allocate)},
    {"OS_mutex_ID_free", entry(OS_mutex_ID_free)},
    {"OS_mutex_open", entry(OS_mutex_open)},
    {"OS_mutex_release", entry(OS_mutex_release)},
    {"OS_open_check_W", entry(OS_open_check_W)},
    {"OS_open_W", entry(OS_open_W)},
    {"OS_create_check_W", entry(OS_create_check_W)},
    // string encoder and small utilities
    {"OS_str_encoder_UTF16_to_UTF8", entry(OS_str_encoder_UTF16_to_UTF8)},
    {"OS_str_encoder_UTF16_to_MBCS", entry(OS_str_encoder_UTF16_to_MBCS)},
    {"OS_str_encoder_UTF8_to_UTF16", entry(OS_str_encoder_UTF8_to_UTF16)},
    {"OS_str_encoder_MBCS_to_UTF16", entry(OS_str_encoder_MBCS_to_UTF16)},
    {"Orb_str_encoder_encode_string_check", entry(Orb_str_encoder_encode_string_check)},
    {"Orb_str_encoder_free_string", entry(Orb_str_encoder_free_string)},
    {"Orr_str_encoder_UTF8_to_MBCS_is_exact", entry(Orr_str_encoder_UTF8_to_MBCS_is_exact)},
    {"ORr_double_to_string", entry(ORr_double_to_string)},
    {"ORr_array_sort", entry(ORr_array_sort)},
    {"ORr_array_sort_PTR", entry(ORr_array_sort_PTR)},
    {"ORr_convert_resolution", entry(ORr_convert_resolution)},
    {"ii_dword_swap", entry(swap_ii)},
    {"mm_dword_swap", entry(swap_mm)},
    {"iPX_convert_PPM_to_DPI", entry(iPX_convert_PPM_to_DPI)},
    {"iPX_version_numbers", entry(iPX_version_numbers)},
    // settings and hooks
    {"ORb_settings_hook_func_set", entry(ORb_settings_hook_func_set)},
    {"ORb_settings_hook_func_get", entry(ORb_settings_hook_func_get)},
    {"ORb_exthook_med_dcm_params_get", entry(ORb_exthook_med_dcm_params_get)},
    {"ORb_exthook_med_info_dup", entry(ORb_exthook_med_info_dup)},
    {"ORr_status_callback_get", entry(ORr_status_callback_get)},
    {"ORr_load_size_get", entry(ORr_load_size_get)},
    {"ORr_load_size_set", entry(ORr_load_size_set)},
    {"ORr_load_rect_get", entry(ORr_load_rect_get)},
    {"ORr_load_rect_set", entry(ORr_load_rect_set)},
    {"ORr_load_color_reduction_get", entry(ORr_load_color_reduction_get)},
    {"ORr_load_color_reduction_set", entry(ORr_load_color_reduction_set)},
    {"iPX_load_alpha_mode_set", entry(iPX_load_alpha_mode_set)},
    {"iPX_load_alpha_mode_get", entry(iPX_load_alpha_mode_get)},
    {"iPX_load_extra_mode_set", entry(iPX_load_extra_mode_set)},
    {"iPX_load_extra_mode_get", entry(iPX_load_extra_mode_get)},
    {"ORr_MMX_usage_get", entry(ORr_MMX_usage_get)},
    {"ORr_CutHeight_get", entry(ORr_CutHeight_get)},
    {"ORr_color_space_level_get", entry(ORr_color_space_level_get)},
    {"ORb_offscreen_draw_get", entry(ORb_offscreen_draw_get)},
    {"ORb_offscreen_draw_set", entry(ORb_offscreen_draw_set)},
    {"ORb_offscreen_draw_dimensions_get", entry(ORb_offscreen_draw_dimensions_get)},
    {"ORb_offscreen_draw_dimensions_set", entry(ORb_offscreen_draw_dimensions_set)},
    // control items, components, parameter groups
    {"iPX_gctrl_item_get", entry(iPX_gctrl_item_get)},
    {"iPX_gctrl_item_set", entry(iPX_gctrl_item_set)},
    {"iPX_comm_comp_check", entry(iPX_comm_comp_check)},
    {"iPX_comm_comp_attach", entry(iPX_comm_comp_attach)},
    {"iPX_comm_entry_request", entry(iPX_comm_entry_request)},
    {"ORb_prmgrp_allocate", entry(ORb_prmgrp_allocate)},
    {"ORb_prmgrp_free", entry(ORb_prmgrp_free)},
    {"ORb_prm_thread_get", entry(ORb_prm_thread_get)},
    {"ORb_prm_thread_set", entry(ORb_prm_thread_set)},
    // vector filter manager
    {"ORb_vectman_filter_register", entry(ORb_vectman_filter_register)},
    {"ORb_vectman_filter_unregister", entry(ORb_vectman_filter_unregister)},
    {"ORb_vectman_GETFLAGS_call", entry(ORb_vectman_GETFLAGS_call)},
    {"ORb_vectman_FILECONVERT_call", entry(ORb_vectman_FILECONVERT_call)},
    {"ORb_vectman_OPENDOC_call", entry(ORb_vectman_OPENDOC_call)},
    {"ORb_vectman_SAVEDOC_call", entry(ORb_vectman_SAVEDOC_call)},
    {"ORb_vectman_CREATEDOC_call", entry(ORb_vectman_CREATEDOC_call)},
    {"ORb_vectman_DELETEDOC_call", entry(ORb_vectman_DELETEDOC_call)},
    {"ORb_vectman_DRAW_call", entry(ORb_vectman_DRAW_call)},
    {"ORb_vectman_RASTERIZE_call", entry(ORb_vectman_RASTERIZE_call)},
    {"ORb_vectman_CROP_call", entry(ORb_vectman_CROP_call)},
    {"ORb_vectman_ROTATE_call", entry(ORb_vectman_ROTATE_call)},
    {"ORb_vectman_FLIP_call", entry(ORb_vectman_FLIP_call)},
    {"ORb_vectman_RESIZE_call", entry(ORb_vectman_RESIZE_call)},
    {"ORb_vectman_READMARKS_call", entry(ORb_vectman_READMARKS_call)},
    {"ORb_vectman_WRITEMARKS_call", entry(ORb_vectman_WRITEMARKS_call)},
    // interface rows
    {"errors", table_row(kErrors)},
    {"_CORE_errors", table_row(kErrors)},
    {"memory", table_row(kMemory)},
    {"_CORE_memory", table_row(kMemory)},
    {"component", table_row(kComponent)},
    {"_CORE_component", table_row(kComponent)},
    {"gctrl", table_row(kGctrl)},
    {"array_dword", table_row(kArrayDword)},
    {"pixel", table_row(kPixel)},
    {"LUT", table_row(kLut)},
    {"ROI_NRA", table_row(model_interface_roi_nra)},
    {"_CORE_ROI_NRA", table_row(model_interface_roi_nra)},
    // colour management
    {"iPX_util_colorspace_color_count_get", entry(iPX_util_colorspace_color_count_get)},
    {"iPX_util_colorspace_alpha_count_get", entry(iPX_util_colorspace_alpha_count_get)},
    {"colorspace", table_row(colour_interface_colorspace)},
    {"extrachannels", table_row(colour_interface_extrachannels)},
    {"colorbooks", table_row(colour_interface_colorbooks)},
    {"conversion", table_row(colour_interface_conversion)},
    {"dcraw", table_row(colour_interface_dcraw)},
    {"ICC", table_row(colour_interface_icc)},
    // image I/O
    {"ORr_IO_metad_item_convert_get", entry(ORr_IO_metad_item_convert_get)},
    {"ORr_IO_metad_item_convert_add", entry(ORr_IO_metad_item_convert_add)},
    {"ORr_IO_metad_item_convert_set", entry(ORr_IO_metad_item_convert_set)},
    {"ORb_mult_source_register", entry(ORb_mult_source_register)},
    {"ORb_mult_source_unregister", entry(ORb_mult_source_unregister)},
    {"iPX_mult_detect_file_format", entry(iPX_mult_detect_file_format)},
    {"iPX_mult_is_valid", entry(iPX_mult_is_valid)},
    {"iPX_mult_open_file", entry(iPX_mult_open_file)},
    {"iPX_mult_frame_image_get", entry(iPX_mult_frame_image_get)},
    {"iPX_mult_frame_duration_get", entry(iPX_mult_frame_duration_get)},
    {"iPX_mult_duration_get", entry(iPX_mult_duration_get)},
    {"iPX_mult_close", entry(iPX_mult_close)},
    // image processing
    {"ORb_IP_color_promote_to_16g", entry(ORb_IP_color_promote_to_16g)},
// image I/O, image model and codecs: what the LZW component binds
#define PX_ROW(name) {#name, entry(name)},
    PX_LZW_BOUND_NAMES(PX_ROW)
#undef PX_ROW
        {"iPX_image_create_DIB", iPX_image_create_DIB_ex ? entry(image_create_DIB) : nullptr},
    {"_TIF_tag_data_get", tiff_core_names ? nullptr : entry(tif_tag_data_absent)},
    {"_TIF_tag_val_return", tiff_core_names ? nullptr : entry(tif_tag_val_absent)},
};

}  // namespace

int32_t CPb_CORE_attach(comm_component* component, comm_function_register_fn register_function) {
    if (!register_function) return -551;
    for (const core_row& row : kNameTable) {
        if (!row.direct) continue;  // an area left out of this build
        const int32_t status = register_function(component, row.name, row.direct, nullptr);
        if (status != 0) return status;
    }
    using name_list_fn = const core_name* (*)(int32_t*);
    const name_list_fn lists[] = {
        model_core_names_vector_mpi, tiff_core_names,  processing_core_names, display_core_names, io_core_names,
        model_core_names_image,      colour_core_names};
    for (const name_list_fn list : lists) {
        if (!list) continue;
        int32_t count = 0;
        const core_name* rows = list(&count);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t status = register_function(component, rows[i].name, rows[i].direct, nullptr);
            if (status != 0) return status;
        }
    }
    return 0;
}

int32_t CPb_CORE_init(comm_entry_resolve_fn /*resolve*/) { return 0; }

void CPb_CORE_done() {}

int32_t CPb_CORE_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build, const char** date,
                          const char** description) {
    if (name) *name = "CORE";
    if (major) *major = COMM_CORE_MAJOR;
    if (minor) *minor = COMM_CORE_MINOR;
    if (build) *build = 0;
    if (date) *date = "Feb  5 2014";
    if (description) *description = "Zentrova Pixorra18 CORE component";
    return 0;
}
