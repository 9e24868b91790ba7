// Free-standing element lists: lists that live outside any data set (memory tag 0), built,
// navigated, read from and written to files and memory blocks by a caller. These are the
// operations of the "ElemList" interface table; each checks its list first (a null list records
// -3380) and returns the thread's error count.
#pragma once

#include <cstdint>

#include "dataset.h"
#include "encoding.h"

namespace med {

int32_t MED_ElemList_init(ElemList** out);
int32_t MED_ElemList_copy(ElemList* list, ElemList** out);
int32_t MED_ElemList_DE_insert(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length);
int32_t MED_ElemList_curr_data_get(ElemList* list, void* destination, uint32_t size, uint32_t* copied);
int32_t MED_ElemList_curr_data_item_get(ElemList* list, uint32_t n, void* destination, uint32_t size, uint32_t* copied);
int32_t MED_ElemList_move_find(ElemList* list, int32_t mode, uint32_t tag, int32_t* found);
int32_t MED_ElemList_move_index(ElemList* list, uint32_t index);
int32_t MED_ElemList_curr_index_get(ElemList* list, uint32_t* index);
int32_t MED_ElemList_curr_info_get(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                                   int32_t* vm);
int32_t MED_ElemList_curr_remove(ElemList* list, int32_t* removed);
// Bare elements (no preamble), appended at the list's current position.
int32_t MED_ElemList_read_file(const char* path, const dcm_parse_params* params, ElemList* list);
int32_t MED_ElemList_read_mem(const void* buffer, uint64_t size, const dcm_parse_params* params, ElemList* list);
// Written to a temporary file renamed into place: a failed write leaves an existing file as it was.
int32_t MED_ElemList_write_file(const char* path, const dcm_write_params* params, const ElemList* list);
// buffer must hold the size MED_ElemList_save_size_calc reports for the same list and parameters
// (the component's own callers always size it so); a smaller buffer is an error, never overrun.
int32_t MED_ElemList_write_mem(void* buffer, uint64_t* written, const dcm_write_params* params, const ElemList* list);
int32_t MED_ElemList_save_size_calc(const ElemList* list, const dcm_write_params* params, uint64_t* size);
// Writes nothing anywhere: element values may be patient data.
int32_t MED_ElemList_debug_dump(const ElemList* list);
int32_t MED_ElemList_destroy(ElemList* list);
int32_t MED_ElemList_curr_data_item_get_string(ElemList* list, uint32_t n, char* text, int32_t size);
int32_t MED_ElemList_curr_data_get_string(ElemList* list, char* text, int32_t size);
int32_t MED_ElemList_curr_data_set(ElemList* list, const void* value, uint32_t length);
int32_t MED_ElemList_curr_data_item_set(ElemList* list, uint32_t n, const void* value, uint32_t length);
int32_t MED_ElemList_move_last(ElemList* list, int32_t mode);
int32_t MED_ElemList_move_find_first(ElemList* list, int32_t unused, uint16_t group, int32_t* found);
int32_t MED_ElemList_move_descend(ElemList* list);
int32_t MED_ElemList_move_ascend(ElemList* list);
int32_t MED_ElemList_move_first(ElemList* list, int32_t mode);
int32_t MED_ElemList_move_next(ElemList* list, int32_t mode, int32_t* remaining);
int32_t MED_ElemList_move_prev(ElemList* list, int32_t mode, int32_t* remaining);
int32_t MED_ElemList_insert_list(ElemList* destination, ElemList* source);
int32_t MED_ElemList_info_get(const ElemList* list, uint32_t* count, uint16_t* deepest);

}  // namespace med
