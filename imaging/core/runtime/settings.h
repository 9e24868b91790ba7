// The library's remaining settings: the per-instance settings record (status callback, load
// options, display defaults, resolution units, colour-space level, strip height, pan and magnifier
// attributes) and the process-wide record with the SIMD switch and the settings hooks through
// which extension components hear of events inside the core.
#pragma once

#include <cstdint>

// A hook's function; its real signature is the one of its hook number (callers cast).
using settings_hook_fn = void (*)();
// Hook 12: a page with format id 48 was duplicated (source page, new page).
using settings_hook_dup_fn = void (*)(void* page, void* new_page);
// Hook 19: the DICOM display parameters of a page (page, second page, three caller values).
using settings_hook_dcm_params_fn = void (*)(void* page, void* page2, void* value1, void* value2, void* value3);
// The status (progress) callback: stop the operation when it returns 0.
using settings_status_fn = int32_t (*)(void* user_data, int64_t units_left, int64_t units_all);

// ---- process-wide ----------------------------------------------------------------------------

// Hook numbers 0 to 6, 12, 13, 18 and 19 exist; others are ignored (the get leaves its output).
void ORb_settings_hook_func_set(int32_t hook, settings_hook_fn fn);
void ORb_settings_hook_func_get(int32_t hook, settings_hook_fn* fn);
// Run hook 19 and hook 12 under the API read lock; the calling thread's error count.
int32_t ORb_exthook_med_dcm_params_get(void* page, void* page2, void* value1, void* value2, void* value3);
int32_t ORb_exthook_med_info_dup(void* page, void* new_page);
int32_t ORr_MMX_usage_set(int32_t usage);
int32_t ORr_MMX_usage_get(int32_t* usage);
// The same switch for codec loops that may run before the library has started (then on), with no
// error recorded.
bool ORr_vector_code_on();
// 0 created, 1 failed.
int32_t settings_globals_init();
// 1 released cleanly.
int32_t settings_globals_done();

// ---- per instance (the calling thread's instance; each returns the look-up's failure) --------

int32_t ORr_status_callback_set(settings_status_fn callback, void* user_data);
int32_t ORr_status_callback_get(settings_status_fn* callback, void** user_data);
int32_t ORr_load_color_reduction_set(int32_t value);
int32_t ORr_load_color_reduction_get(int32_t* value);
int32_t iPX_load_alpha_mode_set(int32_t value);
int32_t iPX_load_alpha_mode_get(int32_t* value);
int32_t iPX_load_extra_mode_set(int32_t value);
int32_t iPX_load_extra_mode_get(int32_t* value);
int32_t ORr_load_rect_set(int64_t left, int64_t top, int64_t width, int64_t height);
int32_t ORr_load_rect_get(int64_t* left, int64_t* top, int64_t* width, int64_t* height, int32_t* active);
int32_t ORr_load_size_set(int64_t width, int64_t height);
int32_t ORr_load_size_get(int64_t* width, int64_t* height, int32_t* active);
// Display option 1 (flags) and 2 (the 65,535-byte look-up block) with no image. An absent block
// frees the instance's block; an absent flags record leaves the flags.
constexpr uint32_t SETTINGS_DISPLAY_BLOCK_SIZE = 65535;
void ORr_display_options_set(const void* block, const int32_t* flags);
int32_t ORr_display_options_get(const void** block, int32_t* flags);
int32_t ORr_display_mode_set(int32_t mode);
int32_t ORr_display_mode_get(int32_t* mode);
int32_t ORb_offscreen_draw_set(int32_t value);
int32_t ORb_offscreen_draw_get(int32_t* value);
// A negative size leaves that side unchanged.
int32_t ORb_offscreen_draw_dimensions_set(int64_t width, int64_t height);
int32_t ORb_offscreen_draw_dimensions_get(int64_t* width, int64_t* height);
// Only colour space 7 has a level (1 or 2); others record -2444.
int32_t ORr_color_space_level_set(int32_t colorspace, int32_t level);
int32_t ORr_color_space_level_get(int32_t colorspace, int32_t* level);
int32_t ORr_resolution_units_set(int32_t units);
int32_t ORr_resolution_units_get(int32_t* units);
int32_t ORr_CutHeight_set(int32_t height);
int32_t ORr_CutHeight_get(int32_t* height);
// Pan attribute 0 and magnifier attributes 0 to 5; the getters answer 0xFFFFFFFF on failure.
void ORr_GUI_pan_attribute_set(int32_t attribute, uint64_t value);
uint64_t ORr_GUI_pan_attribute_get(int32_t attribute);
void ORr_GUI_magnify_attribute_set(int32_t attribute, uint64_t value);
uint64_t ORr_GUI_magnify_attribute_get(int32_t attribute);

// The colour manager's global profiles of the calling thread's instance (null without them).
void* ORr_cpm_settings_get();

// Constructor and destructor of instance slot 3.
void* settings_record_create();
int32_t settings_record_destroy(void* record);
