// File callbacks of the calling instance, format filter information, detection switches, format
// detection, the filter API (format and save lists, page editing, metadata callbacks) and the
// numbered image controls.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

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

// Format lists. The formats are sorted in place by the filters' short names.
PX_API PX_status PX_fltr_formatlist_sort(uint32_t* formats, int32_t count);
// Compression codes a format writes (for the DIB described when one is given; format 0: the
// library's codes that suit it). count receives the full number, codes the first capacity.
PX_API PX_status PX_fltr_compressionlist_get(const void* bitmap_header, uint32_t format, int32_t* codes,
                                             int32_t capacity, int32_t* count);
PX_API PX_status PX_fltr_compressionlist_get_ex(PXDIB* info, uint32_t format, int32_t* codes, int32_t capacity,
                                                int32_t* count);
// Format words ((compression << 16) | format) to save with: for the given formats in their order, or
// for every writer by short name when formats is NULL; at most 16 codes a format. Without a word
// array count receives the total.
PX_API PX_status PX_fltr_savelist_get(const void* bitmap_header, const uint32_t* formats, int32_t format_count,
                                      uint32_t* words, int32_t capacity, int32_t* count);
PX_API PX_status PX_fltr_savelist_get_ex(PXDIB* info, const uint32_t* formats, int32_t format_count, uint32_t* words,
                                         int32_t capacity, int32_t* count);
PX_API PX_status PX_image_savelist_get(HIORRA image, const uint32_t* formats, int32_t format_count, uint32_t* words,
                                       int32_t capacity, int32_t* count);

// Editing the pages of a file in place (1-based pages). Delete: the filter's result, -2010 when no
// filter has the format (0: the writer of the name's extension), -3440 when the file cannot be
// opened for reading and writing. Swap (format 0: detected): 0, or 1 when the swap failed.
PX_API PX_status PX_fltr_pagedelete_file(const char* name, uint32_t format, int32_t first, int32_t number);
PX_API PX_status PX_fltr_pagedelete_file_W(const PX_wchar* name, uint32_t format, int32_t first, int32_t number);
PX_API PX_status PX_fltr_pageswap_file(const char* name, uint32_t format, int32_t page, int32_t other);
PX_API PX_status PX_fltr_pageswap_file_W(const PX_wchar* name, uint32_t format, int32_t page, int32_t other);

// The size a save would write; nothing is stored. The file and handle forms count from an empty
// stream, the memory form as if after initial bytes of a block.
PX_API PX_status PX_fltr_save_file_size_calc(HIORRA image, int32_t count, uint32_t format_word, int64_t* size);
PX_API PX_status PX_fltr_save_FD_size_calc(HIORRA image, int32_t count, uint32_t format_word, int64_t* size);
PX_API PX_status PX_fltr_save_mem_size_calc(HIORRA image, void* address, int64_t initial, int64_t capacity,
                                            int32_t count, uint32_t format_word, int64_t* size);

// Metadata items. Readers report each item to the item-get callback; writers offer each item to
// the item-set callback, which returns non-zero to answer with a value of its own (value, type,
// count in the record; a type or count of 0 keeps the offered one), and ask the item-add callback
// for more items until it returns 0. owner is the text name of the item's format; a group item
// (level 1, no value) opens each format's items (level 2). Value types:
enum {
    PX_METAD_INT8 = 21,
    PX_METAD_UINT8 = 22,
    PX_METAD_INT16 = 23,
    PX_METAD_UINT16 = 24,
    PX_METAD_INT32 = 25,
    PX_METAD_UINT32 = 26,
    PX_METAD_BOOL = 27,
    PX_METAD_ASCII = 28,
    PX_METAD_RATIONAL_UINT32 = 29,
    PX_METAD_RATIONAL_INT32 = 30,
    PX_METAD_FLOAT = 31,
    PX_METAD_DOUBLE = 32,
    PX_METAD_UNDEFINED = 33,
    PX_METAD_INT64 = 34,
    PX_METAD_UINT64 = 35
};
// With the control item "FLTR.METADATA_FORMAT" set to "text" values travel as text: the values
// joined by ';' (decimal numbers, '.' as the decimal point, rationals as "n/d", TRUE and FALSE);
// count still counts values.
typedef struct IO_metad_item {
    const char* owner;
    const char* name;
    int32_t id;
    int32_t level;
    const void* value;
    int32_t type;
    int32_t count;
    int32_t flag;
} IO_metad_item;
typedef int32_t (*PX_metad_item_fn)(void* user, IO_metad_item* item);
PX_API PX_status PX_fltr_metad_callback_set(void* user, PX_metad_item_fn item_set, PX_metad_item_fn item_add,
                                            PX_metad_item_fn item_get);
PX_API PX_status PX_fltr_metad_callback_get(void** user, PX_metad_item_fn* item_set, PX_metad_item_fn* item_add,
                                            PX_metad_item_fn* item_get);

// Numbered image controls: identifier (control index << 8) | format. Numbers travel in the value,
// texts as the address of NUL-terminated text; the getter writes the control's width (4 bytes
// unless the control is wider). The number of errors on the calling thread's stack.
PX_API PX_status PX_image_control_set(uint32_t id, uint64_t value);
PX_API PX_status PX_image_control_get(uint32_t id, void* buffer);

PX_EXTERN_C_END
