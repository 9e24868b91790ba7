// Free-standing element lists (elemlist.h).
#include "elemlist.h"

#include <cstdio>
#include <string>

#include "med_core.h"

namespace med {

namespace {

// Puts a checked, C-style surface over the DCM_list functions. Calls test their pointers, forward
// the work and return error_count() rather than a status of their own. Lists made by
// MED_ElemList_init or MED_ElemList_copy belong to the caller until MED_ElemList_destroy. The
// list's current index is the shared state: the move calls set it and the curr calls work at it.
// Reading and writing go through an IO context that is opened and destroyed within the call.
constexpr const char* kNullText =
    "Pointer passed to a function parameter is NULL. A valid pointer to an object is expected.";

// Reports a null pointer as error -3380, so callers only have to return error_count().
bool usable(const void* list) {
    if (list) return true;
    MED_ERR_TEXT(-3380, 0, 0, kNullText);
    return false;
}
// A list operation that needs an element.
bool has_entries(const ElemList* list) {
    if (!usable(list)) return false;
    // An empty list has no current element, so this is error 22038 and the caller's operation is
    // not run.
    if (list->count > 0) return true;
    MED_ERR(22038, 0, 0);
    return false;
}

ElemList* new_list() {
    auto* list = static_cast<ElemList*>(p_KR_memm_alloc(0, sizeof(ElemList), __FILE__, __LINE__));
    if (!list) {
        MED_ERR(-1000, 0, sizeof(ElemList));
        return nullptr;
    }
    // If creation fails, only the struct is freed; the caller sees null with the error recorded.
    if (DCM_list_create(list, 0) != 0) {
        p_KR_memm_free(0, list, __FILE__, __LINE__);
        return nullptr;
    }
    return list;
}

int32_t parse_stream(IO_context* io, const dcm_parse_params* params, ElemList* list) {
    const dcm_parse_params defaults{2, 0, 0};
    return DCM_list_parse(io, list, params ? params : &defaults, nullptr, nullptr, nullptr, nullptr);
}
// Returns a reference, so the defaults must be static to outlive the call.
const dcm_write_params& write_params(const dcm_write_params* params) {
    static const dcm_write_params defaults{2, 0, 0, 0};
    return params ? *params : defaults;
}

}  // namespace

int32_t MED_ElemList_init(ElemList** out) {
    // On failure new_list gives null, so the caller never keeps an old pointer in out.
    if (!usable(out)) return error_count();
    *out = new_list();
    return error_count();
}

int32_t MED_ElemList_copy(ElemList* list, ElemList** out) {
    if (!usable(list) || !usable(out)) return error_count();
    *out = nullptr;
    // The copy is filled before it is handed over: out holds either a complete list or null, and a
    // partly filled copy is destroyed here.
    ElemList* copy = new_list();
    if (!copy) return error_count();
    if (DCM_list_copy(copy, list) != 0) {
        MED_ElemList_destroy(copy);
        return error_count();
    }
    *out = copy;
    return error_count();
}

// Only the list pointer is checked here; tag, VR, value and length go to DCM_list_insert_value as
// they are.
int32_t MED_ElemList_DE_insert(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    if (usable(list)) DCM_list_insert_value(list, tag, vr, value, length);
    return error_count();
}

int32_t MED_ElemList_curr_data_get(ElemList* list, void* destination, uint32_t size, uint32_t* copied) {
    if (usable(list)) DCM_list_curr_data_get(list, destination, size, copied);
    return error_count();
}

int32_t MED_ElemList_curr_data_item_get(ElemList* list, uint32_t n, void* destination, uint32_t size,
                                        uint32_t* copied) {
    if (usable(list)) DCM_list_curr_data_item_get(list, n, destination, size, copied);
    return error_count();
}

// The null arguments drop the element's details; MED_ElemList_curr_info_get can fetch them after
// the move.
int32_t MED_ElemList_move_find(ElemList* list, int32_t mode, uint32_t tag, int32_t* found) {
    if (usable(list)) DCM_list_find(list, mode, tag, nullptr, nullptr, nullptr, nullptr, nullptr, found);
    return error_count();
}

int32_t MED_ElemList_move_index(ElemList* list, uint32_t index) {
    if (!has_entries(list)) return error_count();
    // An index past the end still moves the cursor, to one past the last entry, and is reported as
    // well. With 3 entries, index 2 selects the last one, while index 7 sets current to 3 and
    // raises 22035.
    list->current = index < list->count ? index : list->count;
    if (index >= list->count) MED_ERR(22035, index, list->count);
    return error_count();
}

int32_t MED_ElemList_curr_index_get(ElemList* list, uint32_t* index) {
    // A null index writes nothing, but an empty list is still reported.
    if (has_entries(list) && index) *index = list->current;
    return error_count();
}

int32_t MED_ElemList_curr_info_get(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                                   int32_t* vm) {
    if (usable(list)) DCM_list_curr_info(list, tag, vr, length, level, vm);
    return error_count();
}

int32_t MED_ElemList_curr_remove(ElemList* list, int32_t* removed) {
    if (removed) *removed = 0;
    if (!usable(list)) return error_count();
    // Success is judged by whether the count shrank, so removed is 1 however many entries went
    // with the current one.
    const uint32_t before = list->count;
    DCM_list_remove_current(list);
    if (removed) *removed = list->count < before ? 1 : 0;
    return error_count();
}

int32_t MED_ElemList_read_file(const char* path, const dcm_parse_params* params, ElemList* list) {
    if (!usable(list) || !usable(path)) return error_count();
    IO_context* io = nullptr;
    if (p_iPX_ios_create(path, OS_ACCESS_READ, &io) != 0 || !io) return error_count();
    // The parse result is not tested here: the stream must be destroyed either way, and failures
    // show in error_count().
    parse_stream(io, params, list);
    p_iPX_ios_destroy(io);
    return error_count();
}

int32_t MED_ElemList_read_mem(const void* buffer, uint64_t size, const dcm_parse_params* params, ElemList* list) {
    if (!usable(list) || !usable(buffer)) return error_count();
    // Compared while still unsigned, since a huge size would turn negative in the cast to int64_t
    // below.
    if (size > static_cast<uint64_t>(IO_MEM_SIZE_MAX)) {
        MED_ERR(22052, static_cast<int64_t>(size), 0);
        return error_count();
    }
    IO_context* io = nullptr;
    // The stream call takes a non-const pointer, hence the cast; the buffer is only parsed from
    // here.
    if (p_iPX_ios_create_mem(const_cast<void*>(buffer), static_cast<int64_t>(size), &io) != 0 || !io)
        return error_count();
    parse_stream(io, params, list);
    p_iPX_ios_destroy_mem(io);
    return error_count();
}

int32_t MED_ElemList_write_file(const char* path, const dcm_write_params* params, const ElemList* list) {
    if (!usable(list) || !usable(path)) return error_count();
    // The list is written beside the target and renamed over it at the end, so a failed write
    // leaves an existing file at path untouched. The suffix keeps both names in one directory,
    // which the rename needs to stay on one file system.
    const std::string temporary = std::string(path) + ".part";
    IO_context* io = nullptr;
    if (p_iPX_ios_create(temporary.c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE, &io) != 0 || !io) return error_count();
    DCM_list_write(io, list, &write_params(params));
    // The stream is closed before the rename, so the file is complete when it takes its final
    // name.
    p_iPX_ios_destroy(io);
    // The test is on the whole error count, so any error recorded by now prevents the rename, and
    // the temporary file is then removed.
    if (error_count() == 0 && std::rename(temporary.c_str(), path) != 0) MED_ERR_TEXT(-2393, 0, 0, "Can't write file");
    if (error_count() != 0) std::remove(temporary.c_str());
    return error_count();
}

int32_t MED_ElemList_save_size_calc(const ElemList* list, const dcm_write_params* params, uint64_t* size) {
    // A null size returns without recording an error, unlike a null list.
    if (!usable(list) || !size) return error_count();
    *size = 0;
    IO_context* io = nullptr;
    // A memory stream without a buffer takes a full trial write, so the size comes from the same
    // code that writes the real data.
    if (p_iPX_ios_create_mem(nullptr, 0, &io) != 0 || !io) return error_count();
    DCM_list_write(io, list, &write_params(params));
    // The count belongs to the stream and has to be fetched before it is destroyed.
    const int64_t counted = p_iPX_ios_save_size_calc_get(io);
    p_iPX_ios_destroy_mem(io);
    if (error_count() == 0) *size = counted > 0 ? static_cast<uint64_t>(counted) : 0;
    return error_count();
}

// The buffer comes without a size, so the caller must supply at least the bytes
// MED_ElemList_save_size_calc gives for the same list and params.
int32_t MED_ElemList_write_mem(void* buffer, uint64_t* written, const dcm_write_params* params, const ElemList* list) {
    if (written) *written = 0;
    if (!usable(list) || !usable(buffer)) return error_count();
    uint64_t size = 0;
    // This first pass sets the stream's limit, and an error in it returns before the buffer is
    // touched.
    if (MED_ElemList_save_size_calc(list, params, &size) != 0) return error_count();
    IO_context* io = nullptr;
    if (p_iPX_ios_create_mem(buffer, static_cast<int64_t>(size), &io) != 0 || !io) return error_count();
    DCM_list_write(io, list, &write_params(params));
    // The end position is the number of bytes written, read while the stream still exists. It is
    // passed on only when no error is recorded.
    const int64_t reached = p_IO_tell(io);
    p_iPX_ios_destroy_mem(io);
    if (written && error_count() == 0) *written = reached > 0 ? static_cast<uint64_t>(reached) : 0;
    return error_count();
}

int32_t MED_ElemList_debug_dump(const ElemList* list) {
    usable(list);
    return error_count();
}

int32_t MED_ElemList_destroy(ElemList* list) {
    if (!usable(list)) return error_count();
    // The contents go first, because the struct that refers to them is freed next. The caller's
    // pointer is invalid afterwards.
    DCM_list_release(list);
    p_KR_memm_free(0, list, __FILE__, __LINE__);
    return error_count();
}

int32_t MED_ElemList_curr_data_item_get_string(ElemList* list, uint32_t n, char* text, int32_t size) {
    if (usable(list)) DCM_list_curr_data_item_get_string(list, n, text, size);
    return error_count();
}

int32_t MED_ElemList_curr_data_get_string(ElemList* list, char* text, int32_t size) {
    if (usable(list)) DCM_list_curr_data_get_string(list, 0, -1, '|', text, size);
    return error_count();
}

int32_t MED_ElemList_curr_data_set(ElemList* list, const void* value, uint32_t length) {
    if (usable(list)) DCM_list_curr_data_set(list, value, length);
    return error_count();
}

int32_t MED_ElemList_curr_data_item_set(ElemList* list, uint32_t n, const void* value, uint32_t length) {
    if (usable(list)) DCM_list_curr_data_item_set(list, n, value, length);
    return error_count();
}

int32_t MED_ElemList_move_last(ElemList* list, int32_t mode) {
    if (has_entries(list)) DCM_list_move_last(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr);
    return error_count();
}

int32_t MED_ElemList_move_find_first(ElemList* list, int32_t, uint16_t group, int32_t* found) {
    if (found) *found = 0;
    if (!usable(list)) return error_count();
    // Scans from the start, not from the current entry, and looks at entries of every level. Tag
    // 0x00100010 matches group 0x0010. Without a match the cursor stays where it was, found is 0
    // and no error is raised.
    for (uint32_t i = 0; i < list->count; ++i) {
        if ((list->entries[i].tag >> 16) != group) continue;
        list->current = i;
        if (found) *found = 1;
        break;
    }
    return error_count();
}

int32_t MED_ElemList_move_descend(ElemList* list) {
    if (has_entries(list)) DCM_list_move_descend(list, nullptr, nullptr, nullptr, nullptr, nullptr);
    return error_count();
}

int32_t MED_ElemList_move_ascend(ElemList* list) {
    if (has_entries(list)) DCM_list_move_ascend(list, nullptr, nullptr, nullptr, nullptr, nullptr);
    return error_count();
}

int32_t MED_ElemList_move_first(ElemList* list, int32_t mode) {
    if (has_entries(list)) DCM_list_move_first(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr);
    return error_count();
}

int32_t MED_ElemList_move_next(ElemList* list, int32_t mode, int32_t* remaining) {
    // Only the pointer is checked, unlike in the first and last moves, so an empty list reaches
    // DCM_list_move_next.
    if (usable(list)) DCM_list_move_next(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr, remaining);
    return error_count();
}

int32_t MED_ElemList_move_prev(ElemList* list, int32_t mode, int32_t* remaining) {
    if (usable(list)) DCM_list_move_prev(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr, remaining);
    return error_count();
}

int32_t MED_ElemList_insert_list(ElemList* destination, ElemList* source) {
    if (!usable(destination) || !usable(source)) return error_count();
    // Both lists need an entry; the test comes before either cursor is touched.
    if (destination->count == 0 || source->count == 0) {
        MED_ERR(22038, 0, 0);
        return error_count();
    }
    // Both cursors go to the first entry before the insertion, so the positions the caller had set
    // in either list are lost.
    destination->current = 0;
    source->current = 0;
    DCM_list_insert_list(destination, source);
    return error_count();
}

int32_t MED_ElemList_info_get(const ElemList* list, uint32_t* count, uint16_t* deepest) {
    if (!usable(list)) return error_count();
    // Levels 0, 1, 2, 1 give 2. An empty list gives 0 for both results without an error, and the
    // cursor is not moved.
    uint16_t level = 0;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].level > level) level = list->entries[i].level;
    if (count) *count = list->count;
    if (deepest) *deepest = level;
    return error_count();
}

}  // namespace med
