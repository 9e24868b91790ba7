// The core functions this component calls. The component links nothing of the core: each one is a
// pointer bound by name ("CORE.<name>") when the core initialises the component, and set back to
// null when the core is done with it (kit/core_binding.h). The core's own declarations give the
// pointer types, so a changed signature in the core breaks this build instead of a call at run time.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "io/metad_items.h"
#include "io/mult_sources.h"
#include "io/page_queries.h"
#include "kit/core_binding.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/px_matrix.h"

struct TIF_INFO;

// Functions whose owners are not declared to this component: their types as the component calls
// them.
using lzw_tif_tag_data_get_fn = void* (*)(TIF_INFO* info, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count,
                                          uint32_t* size);
using lzw_tif_tag_val_return_fn = int32_t (*)(TIF_INFO* info, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                                              uint32_t* copied);
using lzw_image_create_fn = int32_t (*)(int64_t width, int64_t height, int32_t bits, const void* bitmap, HIORRA* image);

// Every bound name in binding order: X(name) for names the core declares, T(name, type) for the
// others.
// clang-format off
#define LZW_CORE_NAMES(X, T)                                                                               \
    X(KR_memm_unique_tag_get) X(KR_memm_alloc) X(KR_memm_realloc) X(KR_error_check) X(KR_error_clear)         \
    X(KR_err_record_set) X(IO_seek) X(IO_byte_order_set) X(IO_tell) X(IO_read) X(IO_metad_item_get)           \
    X(IO_metad_item_add) X(IO_metad_item_set) X(ORr_IO_metad_item_convert_get)                               \
    X(ORr_IO_metad_item_convert_add) X(ORr_IO_metad_item_convert_set) X(DIB_palette_pointer_get)             \
    X(DIB_palette_size_get) X(DIB_palette_alloc) X(DIB_info_create_cnvt_res) X(DIB_info_delete)              \
    X(KR_memm_free) X(KR_memm_free_all) X(IO_byte_read) X(IO_tag_set) X(IO_tag_byte_set) X(IO_tag_word_set)   \
    X(IO_tag_set_exists) X(IO_attribute_set) X(IO_DIB_create_ex) X(IO_word_read) X(DIB_bit_depth_get)        \
    X(DIB_width_get) X(DIB_height_get) X(DIB_colorspace_get) X(DIBStd_raster_size_get)                       \
    X(DIB1bit_packed_raster_size_get) X(IO_raster_set) X(IO_write) T(_TIF_tag_data_get, lzw_tif_tag_data_get_fn) \
    T(_TIF_tag_val_return, lzw_tif_tag_val_return_fn) X(DIB_bits_per_channel_calc)                           \
    X(DIB_channel_depths_ref_get) X(ORb_FC_GetConversionParamsForSaving) X(ORb_fltrm_filter_register)        \
    X(ORb_fltrm_filter_unregister) X(_Orr_fltrm_HDibI_from_params_get) X(_Orr_fltrm_HDibI_from_params_free)  \
    X(IO_raster_size_get) X(ORb_PixStruct_create) X(ORb_PixStruct_delete)                                    \
    X(iPX_IP_planar_raster_unpack) X(iPX_IP_raster_byte_order_change)                  \
    X(ORb_math_max_get_int) X(iPX_IP_raster_unpack) X(iPX_IP_raster_unpack_masked)                           \
    X(iPX_IP_raster_LAB_signed_to_unsigned) X(IO_attribute_get) X(IO_byte_order_get) X(IO_byte_write)        \
    X(IO_DIB_convert_get) X(IO_raster_convert_get) X(IO_tag_byte_get) X(IO_tag_get) X(IO_tag_get_exists)     \
    X(IO_tag_word_get) X(IO_word_write) X(ORb_mult_source_register) X(ORb_mult_source_unregister)            \
    X(iPX_DIB_area_set_ex) X(iPX_DIB_area_get_ex) X(iPX_DIB_area_size_get_ex) X(ORb_palette_pointer_get)     \
    X(iPX_page_count_get) X(iPX_DIB_raster_set_ex) X(iPX_DIB_raster_get_ex) X(iPX_DIB_raster_size_get_ex)    \
    T(iPX_image_create_DIB, lzw_image_create_fn) X(iPX_image_is_valid) X(iPX_image_duplicate)                \
    X(iPX_image_delete) X(iPX_image_dimensions_get) X(IO_open) X(IO_close) X(ORr_load_CB_data_done)
// clang-format on

namespace lzw {

PXKIT_CORE_DECLARE(LZW_CORE_NAMES)

// Records an error (level 0) or warning (level 1) on the calling thread's stack; the code.
int64_t record(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
               const char* text);
int32_t error_count();

// One operation's working memory: a fresh tag, everything under it freed on the way out.
struct tag_scope {
    KR_memm_tag tag;
    tag_scope();
    ~tag_scope();
    tag_scope(const tag_scope&) = delete;
    tag_scope& operator=(const tag_scope&) = delete;
    void* alloc(uint64_t size) const;
};

void* mem_alloc(KR_memm_tag tag, uint64_t size);
void mem_free(KR_memm_tag tag, void* block);

}  // namespace lzw

#define LZW_ERR(code, v1, v2) ::lzw::record(__FILE__, __LINE__, (code), 0, (v1), (v2), nullptr)
#define LZW_ERR_TEXT(code, v1, v2, text) ::lzw::record(__FILE__, __LINE__, (code), 0, (v1), (v2), (text))
#define LZW_WARN(code, v1, v2, text) ::lzw::record(__FILE__, __LINE__, (code), 1, (v1), (v2), (text))
