// Exported thread, instance-settings and control-item functions.
#include <pxcore/pxsettings.h>

#include "frame.h"
#include "gctrl.h"
#include "kr_inst.h"
#include "settings.h"

extern "C" {

// ---- threads ---------------------------------------------------------------------------------

PX_status PX_thread_data_ID_associate(int32_t instance_id, int32_t keep) {
    return px_frame::run({}, [&] {
        if (!KR_inst_thread_associate(instance_id, keep)) KR_ERR(-2090, 0, 1);
    });
}

PX_status PX_thread_data_ID_get(int32_t* instance_id) {
    return px_frame::run({}, [&] {
        if (!KR_inst_thread_id_get(instance_id)) KR_ERR(-2090, 0, 2);
    });
}

PX_status PX_thread_local_data_cleanup(int32_t instance_id) {
    return px_frame::run({}, [&] { KR_inst_thread_data_cleanup(instance_id); });
}

// ---- instance and library settings -----------------------------------------------------------

PX_status PX_util_MMX_usage_set(int32_t usage) {
    return px_frame::run({}, [&] { ORr_MMX_usage_set(usage); });
}

PX_status PX_util_MMX_usage_get(int32_t* usage) {
    KR_error_clear();
    if (!usage) return px_frame::null_output(__FILE__, __LINE__);
    return px_frame::run({.clear = false}, [&] { ORr_MMX_usage_get(usage); });
}

PX_status PX_color_space_level_set(int32_t colorspace, int32_t level) {
    return px_frame::run({}, [&] { ORr_color_space_level_set(colorspace, level); });
}

PX_status PX_color_space_level_get(int32_t colorspace, int32_t* level) {
    return px_frame::run({}, [&] { ORr_color_space_level_get(colorspace, level); });
}

PX_status PX_DIB_resolution_units_get(int32_t* units) {
    return px_frame::run({}, [&] { ORr_resolution_units_get(units); });
}

PX_status PX_DIB_resolution_units_set(int32_t units) {
    return px_frame::run({}, [&] { ORr_resolution_units_set(units); });
}

PX_status PX_load_size_set(int64_t width, int64_t height) {
    return px_frame::run({}, [&] { ORr_load_size_set(width, height); });
}

PX_status PX_load_size_get(int64_t* width, int64_t* height, int32_t* active) {
    return px_frame::run({}, [&] { ORr_load_size_get(width, height, active); });
}

PX_status PX_load_color_reduction_set(int32_t reduction) {
    return px_frame::run({}, [&] { ORr_load_color_reduction_set(reduction); });
}

PX_status PX_load_color_reduction_get(int32_t* reduction) {
    return px_frame::run({}, [&] { ORr_load_color_reduction_get(reduction); });
}

PX_status PX_load_alpha_mode_set(int32_t mode) {
    return px_frame::run({}, [&] { iPX_load_alpha_mode_set(mode); });
}

PX_status PX_load_alpha_mode_get(int32_t* mode) {
    return px_frame::run({}, [&] { iPX_load_alpha_mode_get(mode); });
}

PX_status PX_load_extra_mode_set(int32_t mode) {
    return px_frame::run({}, [&] { iPX_load_extra_mode_set(mode); });
}

PX_status PX_load_extra_mode_get(int32_t* mode) {
    return px_frame::run({}, [&] { iPX_load_extra_mode_get(mode); });
}

PX_status PX_load_rect_set(int64_t left, int64_t top, int64_t width, int64_t height) {
    return px_frame::run({}, [&] { ORr_load_rect_set(left, top, width, height); });
}

PX_status PX_load_rect_get(int64_t* left, int64_t* top, int64_t* width, int64_t* height, int32_t* active) {
    return px_frame::run({}, [&] { ORr_load_rect_get(left, top, width, height, active); });
}

PX_status PX_status_bar_CB_register(PX_status_callback callback, void* user_data) {
    return px_frame::run({}, [&] { ORr_status_callback_set(callback, user_data); });
}

PX_status PX_util_CutHeight_set(int32_t height) {
    return px_frame::run({}, [&] { ORr_CutHeight_set(height); });
}

PX_status PX_util_CutHeight_get(int32_t* height) {
    KR_error_clear();
    if (!height) return px_frame::null_output(__FILE__, __LINE__);
    return px_frame::run({.clear = false}, [&] { ORr_CutHeight_get(height); });
}

// ---- global control items (no API lock: the list has its own) --------------------------------

PX_status PX_gctrl_item_set(const char* name, int32_t type, const void* value, int32_t size, const char* description) {
    return px_frame::run({.form = px_frame::result::routine},
                         [&] { return iPX_gctrl_item_set(name, type, value, size, description); });
}

int32_t PX_gctrl_item_get(const char* name, int32_t* type, void* value, uint32_t value_size, uint32_t* actual_size,
                          char* description, uint32_t description_size, uint32_t* description_length) {
    return px_frame::value<int32_t>(true, 0, [&] {
        return iPX_gctrl_item_get(name, type, value, value_size, actual_size, description, description_size,
                                  description_length);
    });
}

int32_t PX_gctrl_item_by_index_get(uint32_t index, char* name, uint32_t name_size, int32_t* type, void* value,
                                   uint32_t value_size, uint32_t* actual_size, char* description,
                                   uint32_t description_size, uint32_t* description_length) {
    return px_frame::value<int32_t>(true, 0, [&] {
        return iPX_gctrl_item_by_index_get(index, name, name_size, type, value, value_size, actual_size, description,
                                           description_size, description_length);
    });
}

uint32_t PX_gctrl_item_count_get(void) {
    return px_frame::value<uint32_t>(true, 0, [] { return iPX_gctrl_item_count_get(); });
}

uint32_t PX_gctrl_item_id_get(uint32_t index, char* name, uint32_t name_size) {
    return px_frame::value<uint32_t>(true, 0, [&] { return iPX_gctrl_item_id_get(index, name, name_size); });
}

}  // extern "C"
