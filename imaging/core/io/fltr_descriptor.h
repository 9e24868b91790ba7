// A codec described as data. A codec fills one `fltr_descriptor` (its format, operation slots,
// compressions, control block and its `fltr_control` rows) and its info callback is one line:
//
//     int32_t PNG_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
//         return fltr_describe(kDescriptor, query, params, out, size);
//     }
//
// `fltr_describe` answers every query of the filter protocol (io/fltrm.h). The identity (names,
// extensions, capabilities, priority, detection switch) comes from the format's row of the built-in
// list (io/builtin_codecs.def) only, so it is written once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/fltrm.h"

class PXDIB;

// Value types a control reports through query 36.
enum fltr_ctrl_type : uint64_t {
    FLTR_CTRL_INT16 = 4,      // a 16-bit field
    FLTR_CTRL_INT32 = 5,      // a signed 32-bit number
    FLTR_CTRL_UINT32 = 6,     // an unsigned 32-bit number
    FLTR_CTRL_DWORD = 8,      // a 32-bit size or code
    FLTR_CTRL_CHOICE = 9,     // one of a few numbered choices
    FLTR_CTRL_SWITCH = 10,    // 0 or 1
    FLTR_CTRL_INT64 = 12,     // a 64-bit number
    FLTR_CTRL_BYTES = 65536,  // a block of bytes the filter owns
};

// Stores a set request into the control block (the value's rules: clamping, width, copies). Returns
// 0 or the recorded error code.
using fltr_store_fn = int32_t (*)(void* block, const fltrm_ctrl_set_params* request);
// Fills the answer of a get request for a control whose value is not a plain field of the block.
using fltr_view_fn = void (*)(const void* block, fltrm_ctrl_get_answer* answer);

// One named control: a field of the control block.
struct fltr_control {
    const char* name;
    fltr_ctrl_type type;
    size_t offset;
    uint32_t size = 4;              // bytes a get request reports
    bool listed = true;             // named by query 35
    fltr_store_fn store = nullptr;  // nullptr: the low 32 bits of the value are copied into the field
    fltr_view_fn view = nullptr;    // nullptr: the field at offset, `size` bytes
};

// The image compressions (queries 6, 7, 38, 39) a codec can write for a page description: fills up
// to 4 codes and answers their number. info may be null (no page could be described); answering -1
// leaves the caller's answer untouched.
using fltr_image_codes_fn = int32_t (*)(const PXDIB* info, int32_t codes[4]);

using fltr_generic_fn = void (*)();

struct fltr_descriptor {
    uint32_t format;  // FMT_* of io/format_ids.h
    // Operation slots; nullptr answers an empty slot.
    fltrm_detect_fn detect;
    fltrm_headerread_fn header_read;
    fltrm_read_fn read;
    fltr_generic_fn write;
    fltrm_pagecount_fn page_count;
    // Compressions: the save list (queries 4, 5) and the image rule.
    const int32_t* save_compressions;
    int32_t save_compression_count;
    fltr_image_codes_fn image_codes;
    // The control block and its named controls. Without a block the size is 4 and nothing is named.
    uint32_t control_size;
    const fltr_control* controls;
    int32_t control_count;
    const void* (*defaults)();         // the static defaults; nullptr: a zero-filled block
    void (*init)(void* block);         // query 33 when set (a block owning memory), else a copy of defaults
    void (*release)(void* block);      // query 34 when set
    const char* error_file = nullptr;  // source name of the unknown-control record; nullptr: this file
    // Multi-page filters with a per-file state: tile count, state release, page delete and swap.
    fltrm_tilecount_fn tile_count = nullptr;
    fltrm_state_free_fn state_free = nullptr;
    fltrm_pagedelete_fn page_delete = nullptr;
    fltrm_pageswap_fn page_swap = nullptr;
};

// Answers query for the codec described by d.
int32_t fltr_describe(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size);

// The built-in row's identity answers (short and long name, extensions, capabilities, priority,
// detection switch) for format. Returns 1 and sets *result when query is one of them.
int32_t fltrm_builtin_identity(uint32_t format, int32_t query, void* out, int32_t out_size, int32_t* result);
