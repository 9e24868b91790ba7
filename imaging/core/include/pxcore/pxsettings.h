// Threads and instances, instance settings and the global control items.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

// Threads. A thread associated with an instance id reads that instance's settings; the first
// thread to ask for an id creates the instance, and it goes when its last thread leaves (unless
// kept). Id 0 is the default instance, which every other thread uses.
PX_API PX_status PX_thread_data_ID_associate(int32_t instance_id, int32_t keep);
PX_API PX_status PX_thread_data_ID_get(int32_t* instance_id);
// Releases an instance that no thread uses (never the default instance).
PX_API PX_status PX_thread_local_data_cleanup(int32_t instance_id);

// Instance and library settings.
// Progress callback of long operations: they stop when it returns 0.
typedef int32_t (*PX_status_callback)(void* user_data, int64_t units_left, int64_t units_all);
PX_API PX_status PX_util_MMX_usage_set(int32_t usage);
PX_API PX_status PX_util_MMX_usage_get(int32_t* usage);
// Only colour space 7 (four-channel CMYK as the JPEG and TIFF readers name it) has a level: 1 or 2.
PX_API PX_status PX_color_space_level_set(int32_t colorspace, int32_t level);
PX_API PX_status PX_color_space_level_get(int32_t colorspace, int32_t* level);
PX_API PX_status PX_DIB_resolution_units_get(int32_t* units);
PX_API PX_status PX_DIB_resolution_units_set(int32_t units);
PX_API PX_status PX_load_size_set(int64_t width, int64_t height);
PX_API PX_status PX_load_size_get(int64_t* width, int64_t* height, int32_t* active);
PX_API PX_status PX_load_color_reduction_set(int32_t reduction);
PX_API PX_status PX_load_color_reduction_get(int32_t* reduction);
PX_API PX_status PX_load_alpha_mode_set(int32_t mode);
PX_API PX_status PX_load_alpha_mode_get(int32_t* mode);
PX_API PX_status PX_load_extra_mode_set(int32_t mode);
PX_API PX_status PX_load_extra_mode_get(int32_t* mode);
PX_API PX_status PX_load_rect_set(int64_t left, int64_t top, int64_t width, int64_t height);
PX_API PX_status PX_load_rect_get(int64_t* left, int64_t* top, int64_t* width, int64_t* height, int32_t* active);
PX_API PX_status PX_status_bar_CB_register(PX_status_callback callback, void* user_data);
PX_API PX_status PX_util_CutHeight_set(int32_t height);
PX_API PX_status PX_util_CutHeight_get(int32_t* height);

// Global control items: named process-wide settings, found without regard to case. Setting an
// unknown name creates the item. The type code is the caller's and is stored unchanged.
PX_API PX_status PX_gctrl_item_set(const char* name, int32_t type, const void* value, int32_t size,
                                   const char* description);
// 1 when the item exists. The value is cut to the buffer; the description is copied like strncpy
// (terminated only when the buffer is longer than the text).
PX_API int32_t PX_gctrl_item_get(const char* name, int32_t* type, void* value, uint32_t value_size,
                                 uint32_t* actual_size, char* description, uint32_t description_size,
                                 uint32_t* description_length);
PX_API int32_t PX_gctrl_item_by_index_get(uint32_t index, char* name, uint32_t name_size, int32_t* type, void* value,
                                          uint32_t value_size, uint32_t* actual_size, char* description,
                                          uint32_t description_size, uint32_t* description_length);
PX_API uint32_t PX_gctrl_item_count_get(void);
// Length of the item's stored (upper-case) name; 0 for an index outside the list.
PX_API uint32_t PX_gctrl_item_id_get(uint32_t index, char* name, uint32_t name_size);

PX_EXTERN_C_END
