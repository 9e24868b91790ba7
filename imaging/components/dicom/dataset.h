// The in-memory data set: a record with two flat element lists (the file meta information and the
// data set proper). Sequences and items nest by a level number in each entry, not by pointers:
// an entry's content is the entries after it of greater level. A sequence at level L is followed
// by its items at L + 1 and a Sequence Delimitation entry at L + 1; an item by its elements at
// L + 1 and an Item Delimitation entry at L + 1. Siblings stay in ascending tag order, so the
// delimiters (group FFFE) stay last. Each list has a current position that reads, writes and
// moves work on.
//
// Operations record their failures on the calling thread's error stack through the bound core.
// "Info" is the optional quintuple tag, VR, length, level, VM, written where the pointer is not
// null. Mode 1 means the whole flat list, any other mode the siblings of the current element.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

namespace med {

constexpr uint32_t DCM_DS_SIGNATURE = 0xDEADADDEu;
constexpr uint32_t DCM_UNDEFINED_LENGTH = 0xFFFFFFFFu;
constexpr uint32_t DCM_LIST_GROWTH = 25;
constexpr uint32_t DCM_INLINE_VALUE = 16;

struct DCM_DE {
    uint32_t tag;     // group << 16 | element
    uint16_t vr;      // VR id; 999 for item and delimitation entries
    uint32_t length;  // even once stored; 0xFFFFFFFF undefined
    uint32_t reserved;
    int32_t vm;
    uint16_t level;
    union {
        uint8_t bytes[DCM_INLINE_VALUE];  // values of up to 16 bytes
        uint8_t* buffer;                  // longer ones: length + 2 bytes, zero after the value
    } value;
};

struct ElemList {
    DCM_DE* entries;
    uint32_t capacity;
    uint32_t count;
    uint32_t current;
    uint32_t mem_tag;  // of the entry array and every value buffer; 0 for free-standing lists
};

struct DCM_DS {
    uint32_t signature;
    uint32_t mem_tag;
    uint32_t frames;
    uint32_t part10_read;
    uint32_t ts_id;
    uint32_t group_lengths;
    int16_t bits_allocated;
    int16_t bits_stored;
    int16_t high_bit;
    int16_t samples_per_pixel;
    uint32_t padding_enabled;
    int32_t padding_value;
    uint8_t padding_display;
    uint32_t photometric;
    uint8_t* preamble;  // 128 bytes, allocated on first use
    // The preamble was given by a caller (not read from a file): the writer writes it whatever it
    // holds; a read one only when it is zeros or a TIFF header.
    uint8_t preamble_from_caller;
    uint32_t file_meta_present;
    ElemList file_meta;
    ElemList main;
    // The page's frame as stored, for a save that changes nothing: a colour conversion on load
    // cannot be undone without loss. Its bytes (in the samples' order), the photometric they are
    // in, the page's size and a fingerprint of the rows the page was given. Never copied along.
    uint8_t* stored_frame;
    int64_t stored_frame_size;
    uint32_t stored_photometric;
    int64_t stored_width;
    int64_t stored_height;
    uint64_t stored_rows_hash;
};

// ---- lists -----------------------------------------------------------------------------------

// An empty list with room for 25 entries under tag; -1000 recorded and nonzero when it cannot.
int32_t DCM_list_create(ElemList* list, KR_memm_tag tag);
// Frees every value and the entry array; the list is left empty with no room.
void DCM_list_release(ElemList* list);

// The value an entry holds (inline or in its own buffer), or null: SQ and items (but fragments of
// encapsulated pixel data) hold none, nor does an undefined length.
const uint8_t* DCM_DE_value(const DCM_DE& entry);
bool DCM_DE_is_delimiter(const DCM_DE& entry);

// Inserts one element at its sorted place among the current element's siblings, or replaces the
// sibling of equal tag when replace is set; a null value or an undefined length stores none. The
// new entry (or the delimiter of a new sequence or item) becomes current; inserting a delimiter
// tag steps out of the open item or sequence instead. 0, or -1000 when memory could not be had
// (recorded; the list is left as it was), -1 for a sequence or item nested deeper than a level
// can count. Group length elements are never stored.
int32_t DCM_list_insert(ElemList* list, uint32_t tag, uint16_t vr, uint32_t length, const void* value, int32_t vm,
                        bool replace);
// The same with replace set and the VM counted from the value.
int32_t DCM_list_insert_value(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length);
// Removes the current element with its content: 0; refused for a delimiter (1, nothing changes).
int32_t DCM_list_remove_current(ElemList* list);
// Makes the current element's value longer by length bytes of value.
int32_t DCM_list_append_value(ElemList* list, uint32_t length, const void* value, int32_t vm, bool replace);
// Appends a deep copy of every source entry; 0 or the first error code.
int32_t DCM_list_copy(ElemList* destination, const ElemList* source);
// Copies the sibling run from the source's current element into the destination at its current
// position, keeping the structure; 0 or the first error code.
int32_t DCM_list_insert_list(ElemList* destination, ElemList* source);

// ---- navigation (the current index is clamped to count - 1 first) --------------------------

int32_t DCM_list_curr_info(const ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm);
int32_t DCM_list_move_descend(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                              int32_t* vm);
int32_t DCM_list_move_ascend(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                             int32_t* vm);
int32_t DCM_list_move_first(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length,
                            uint16_t* level, int32_t* vm);
int32_t DCM_list_move_next(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm, int32_t* remaining);
int32_t DCM_list_move_prev(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm, int32_t* remaining);
int32_t DCM_list_move_last(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm);
int32_t DCM_list_move_index(ElemList* list, uint32_t index);
int32_t DCM_list_find(ElemList* list, int32_t mode, uint32_t tag, uint32_t* out_tag, uint16_t* vr, uint32_t* length,
                      uint16_t* level, int32_t* vm, int32_t* found);

// ---- values of the current element ---------------------------------------------------------

int32_t DCM_list_curr_data_get(ElemList* list, void* destination, uint32_t size, uint32_t* copied);
int32_t DCM_list_curr_data_item_get(ElemList* list, uint32_t n, void* destination, uint32_t size, uint32_t* copied);
int32_t DCM_list_curr_data_get_string(ElemList* list, uint32_t first, int32_t count, uint8_t separator, char* text,
                                      int32_t size);
int32_t DCM_list_curr_data_item_get_string(ElemList* list, uint32_t n, char* text, int32_t size);
int32_t DCM_list_curr_data_set(ElemList* list, const void* value, uint32_t length);
int32_t DCM_list_curr_data_item_set(ElemList* list, uint32_t n, const void* value, uint32_t length);

// ---- the record ----------------------------------------------------------------------------

DCM_DS* DCM_DS_new();
void DCM_DS_free(DCM_DS* ds);
DCM_DS* DCM_DS_duplicate(const DCM_DS* ds);
bool DCM_DS_is_valid(const DCM_DS* ds);

void DCM_DS_bits_get(const DCM_DS* ds, int16_t* allocated, int16_t* stored, int16_t* high_bit, int16_t* samples);
void DCM_DS_bits_set(DCM_DS* ds, int16_t allocated, int16_t stored, int16_t high_bit, int16_t samples);
uint32_t DCM_DS_TS_id_get(const DCM_DS* ds);
void DCM_DS_TS_id_set(DCM_DS* ds, uint32_t ts_id);
void DCM_DS_part10_flag_set(DCM_DS* ds, uint32_t flag);
uint32_t DCM_DS_mem_tag_get(const DCM_DS* ds);
uint32_t DCM_DS_photometric_get(const DCM_DS* ds);
void DCM_DS_photometric_set(DCM_DS* ds, uint32_t code);
void DCM_DS_padding_get(const DCM_DS* ds, uint32_t* enabled, int32_t* value, uint8_t* display);
void DCM_DS_padding_set(DCM_DS* ds, uint32_t enabled, int32_t value, uint8_t display);
uint32_t DCM_DS_frames_get(const DCM_DS* ds);
// Frames above this size are not kept as stored: a huge file's memory is not doubled.
constexpr int64_t DCM_STORED_FRAME_MAX = int64_t{64} << 20;
// Room for the page's stored frame of size bytes under the data set's tag (one kept before is
// let go), or null when the size is above the bound or memory is short (nothing recorded).
uint8_t* DCM_DS_stored_frame_alloc(DCM_DS* ds, int64_t size);
void DCM_DS_stored_frame_release(DCM_DS* ds);
// The fingerprint of rows as a page carries them, row after row from seed 0 (FNV-1a).
uint64_t DCM_rows_hash(uint64_t seed, const uint8_t* bytes, int64_t count);
void DCM_DS_frames_set(DCM_DS* ds, uint32_t frames);
uint8_t* DCM_DS_preamble_ptr_get(DCM_DS* ds);
void* DCM_DS_buffer_alloc(DCM_DS* ds, uint64_t size);
void DCM_DS_buffer_free(DCM_DS* ds, void* buffer);
// 1: the main list; 2: the file meta list while it is in use; else null.
ElemList* DCM_DS_list_get(DCM_DS* ds, int32_t which);
void DCM_DS_defaults_apply(DCM_DS* ds);
// The pixel attribute cache from the main list's top-level elements (after the list was replaced).
void DCM_DS_cache_refresh(DCM_DS* ds);

int32_t iMED_DCM_DS_orig_TS_get(const DCM_DS* ds, uint32_t* ts_id, uint32_t* part10, uint32_t* group_lengths);
int32_t iMED_DCM_DS_is_empty(const DCM_DS* ds, int32_t* empty);
int32_t iMED_DCM_DS_info_get(const DCM_DS* ds, uint32_t* count, uint16_t* deepest);
// Group 0002 goes to the file meta list, the rest to the main list; the pixel cache follows.
int32_t iMED_DCM_DS_DE_insert(DCM_DS* ds, uint32_t tag, uint16_t vr, const void* value, uint32_t length);
int32_t iMED_DCM_DS_curr_remove(DCM_DS* ds, int32_t* removed);
int32_t iMED_DCM_DS_curr_index_get(DCM_DS* ds, uint32_t* index);
int32_t iMED_DCM_DS_move_find_first(DCM_DS* ds, int32_t mode, uint16_t group, uint32_t* tag, uint16_t* vr,
                                    uint32_t* length, uint16_t* level, int32_t* vm, int32_t* found);
int32_t iMED_DCM_DS_curr_info_get(DCM_DS* ds, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                                  int32_t* vm);
int32_t iMED_DCM_DS_curr_data_get_string(DCM_DS* ds, char* text, int32_t size);
int32_t iMED_DCM_DS_curr_data_set(DCM_DS* ds, const void* value, uint32_t length);

// The current main-list value: its address (inline or own buffer), reserved word and length
// (0xFFFFFFFF for SQ and item entries).
int32_t DCM_DS_curr_value_ref(DCM_DS* ds, const uint8_t** address, uint32_t* reserved, uint32_t* length);
int32_t DCM_DS_curr_value_ptr(DCM_DS* ds, const uint8_t** address);
// 1 when the current main-list element lies inside a sequence of a private (odd) group.
int32_t DCM_DS_in_private_sequence(DCM_DS* ds);

}  // namespace med
