// Global control items: the library's named process-wide settings. Each item has a name (stored
// upper case, found without regard to case), a caller's type code, a value of any size and a
// description. Setting an unknown name creates it; items live until the library is unloaded.
#pragma once

#include <cstdint>

constexpr int32_t GCTRL_TYPE_TEXT = 0x10001;
constexpr int32_t GCTRL_TYPE_UINT32 = 8;
constexpr int32_t GCTRL_TYPE_SWITCH = 10;
constexpr int32_t GCTRL_TYPE_LEGACY_SWITCH = 11;
constexpr int32_t GCTRL_TYPE_INT64 = 5;

// 0; -1000 when a block cannot be had; -3330 for a value address missing for a non-zero size or
// a negative size; or the item's change callback's result.
int32_t iPX_gctrl_item_set(const char* name, int32_t type, const void* value, int32_t size, const char* description);
// 1 when the item exists (outputs written where present), else 0.
int32_t iPX_gctrl_item_get(const char* name, int32_t* type, void* value, uint32_t value_size, uint32_t* actual_size,
                           char* description, uint32_t description_size, uint32_t* description_length);
int32_t iPX_gctrl_item_by_index_get(uint32_t index, char* name, uint32_t name_size, int32_t* type, void* value,
                                    uint32_t value_size, uint32_t* actual_size, char* description,
                                    uint32_t description_size, uint32_t* description_length);
uint32_t iPX_gctrl_item_count_get();
// Length of the item's stored name; 0 and nothing written for an index outside the list.
uint32_t iPX_gctrl_item_id_get(uint32_t index, char* name, uint32_t name_size);

// Reads a text item into buffer (at most size - 1 characters, terminated): 1, or 0 when the item
// is missing (buffer then empty).
int32_t gctrl_text_get(const char* name, char* buffer, uint32_t size);

// The colour manager's routines behind the built-in change callbacks of "CPM.ENABLE_PROFILES"
// and the two profile paths. Until they are installed the callbacks do nothing and return 0.
using gctrl_profiles_enable_fn = int32_t (*)(int32_t enable);
using gctrl_default_profile_load_fn = int32_t (*)(uint32_t signature, int32_t flag);
void gctrl_colour_routines_set(gctrl_profiles_enable_fn enable, gctrl_default_profile_load_fn load);

// 0; the array's failure code; -1000 when the lock cannot be made.
int32_t gctrl_init();
// 1 released cleanly.
int32_t gctrl_done();
// Creates the default items with folder as the library's folder; the first failing status.
int32_t gctrl_defaults_set(const char* folder);
