// File callbacks of the calling instance, format filter information, detection switches and
// format detection.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

// File callbacks receive the stream handle (a file descriptor held in 64 bits) first.
typedef int32_t (*PX_file_read_fn)(int64_t handle, void* buffer, int32_t count);
typedef int32_t (*PX_file_write_fn)(int64_t handle, const void* buffer, int32_t count);
// Origin 0 start, 1 current, 2 end; the new position or -1.
typedef int64_t (*PX_file_seek_fn)(int64_t handle, int64_t offset, int32_t origin);

// Replaces the read, write and seek callbacks that later loads and saves of the calling instance
// use; a null callback restores the library's own.
PX_API PX_status PX_file_IO_register(PX_file_read_fn read, PX_file_write_fn write, PX_file_seek_fn seek);

// Filter information. Texts are cut to their buffer size minus one and terminated. 0 when a filter
// has the format, 1 when none has (nothing recorded).
PX_API PX_status PX_fltr_info_get(uint32_t format, uint32_t* capabilities, char* short_name, int32_t short_size,
                                  char* long_name, int32_t long_size, char* extensions, int32_t extensions_size);
// The formats of the filters whose capabilities hold every bit of mask (0: all), in detection
// order; count receives the number of all matches.
PX_API PX_status PX_fltr_formatlist_get(uint32_t mask, uint32_t* formats, int32_t capacity, int32_t* count);

// Detection switch and priority of a filter: 0, or -1 (recorded) when no filter has the format.
PX_API PX_status PX_fltr_detect_get(uint32_t format, int32_t* detect_on, int32_t* priority);
PX_API PX_status PX_fltr_detect_set(uint32_t format, int32_t detect_on, int32_t priority);
// Sets a filter's detection switch keeping its priority: 1 when changed, 0 when no filter has the
// format.
PX_API int32_t PX_load_auto_detect_set(uint32_t format, int32_t detect_on);
// Writes the filter's detection switch; 0 (1 when the library lock failed).
PX_API int32_t PX_load_auto_detect_get(uint32_t format, int32_t* detect_on);

// Format detection from the first bytes; the format is 0 when no filter recognises them.
PX_API PX_status PX_fltr_detect_file(const char* name, uint32_t* format);
PX_API PX_status PX_fltr_detect_file_W(const PX_wchar* name, uint32_t* format);
PX_API PX_status PX_fltr_detect_FD(int64_t handle, int64_t offset, uint32_t* format);
PX_API PX_status PX_fltr_detect_mem(const void* address, int64_t size, uint32_t* format);

// Controls of a filter (stored per instance). Each returns the manager's code: 0, -510 no such
// filter, -512 an unknown or missing name, -1000, or the filter's own failure.
PX_API PX_status PX_fltr_ctrl_list(uint32_t format, int64_t* count, void* names, int64_t names_size);
PX_API PX_status PX_fltr_ctrl_get(uint32_t format, const char* name, int64_t selector, int32_t* type, int32_t* size,
                                  void* buffer, int64_t buffer_size);
PX_API PX_status PX_fltr_ctrl_set(uint32_t format, const char* name, uint64_t value, uint32_t size);

// Callbacks that later loads and saves of the calling instance copy. Each receives its user data
// first. 0, or the instance look-up's failure.
typedef int32_t (*PX_raster_plane_fn)(void* user, const void* values, int64_t row, int64_t count, int32_t channel);
typedef int32_t (*PX_ICC_found_fn)(void* user, const void* bytes, int64_t length);
typedef int32_t (*PX_ICC_set_fn)(void* user, const void** bytes, int64_t* length);
PX_API PX_status PX_fltr_raster_plane_callback_set(PX_raster_plane_fn callback, void* unused);
PX_API PX_status PX_fltr_raster_plane_callback_get(PX_raster_plane_fn* callback, void* unused);
PX_API PX_status PX_fltr_ICC_callback_set(void* user, PX_ICC_found_fn found, PX_ICC_set_fn set, void* unused);
PX_API PX_status PX_fltr_ICC_callback_get(void** user, PX_ICC_found_fn* found, PX_ICC_set_fn* set, void** fourth);

// Header fields (tags): readers report them to the load tag callback; writers ask the save
// callbacks for the fields to write. Type 1 byte, 3 16-bit word, 4 32-bit word.
typedef int32_t (*PX_tag_set_fn)(void* user, uint32_t tag, int32_t type, const void* value, int32_t size);
typedef int32_t (*PX_tag_get_fn)(void* user, uint32_t tag, int32_t* type, void* buffer, int32_t size);
typedef int32_t (*PX_tag_user_fn)(void* user, uint32_t* tag, int32_t* type, void* buffer, int32_t* size);
PX_API PX_status PX_load_tag_CB_register(PX_tag_set_fn callback, void* user);
PX_API PX_status PX_save_tag_CB_register(PX_tag_get_fn tag_get, PX_tag_user_fn user_tag, void* user);

PX_EXTERN_C_END
