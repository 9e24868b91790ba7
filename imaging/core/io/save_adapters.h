// Saves fed by caller callbacks: the caller describes the image (as a Windows bitmap header and
// palette, or as DIB information) and hands over its rows on request; these adapters turn that
// into the save callbacks a writer asks. Windows-layout rows are converted on the way: 4-bit rows
// are unpacked to a byte a pixel and 24-bit blue-green-red pixels become red-green-blue.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "fltrm.h"
#include "io_context.h"

class PXDIB;

// Caller callbacks; each returns 0 or an error code, which the writer receives unchanged.
// header: 40 bytes (Windows bitmap info header); palette: 4 bytes an entry (blue, green, red, 0).
using save_CB_header_fn = int32_t (*)(void* user, void* header, void* palette);
// The library deletes the DIB information.
using save_CB_info_fn = int32_t (*)(void* user, PXDIB** info);
using save_CB_row_fn = int32_t (*)(void* user, void* row, int64_t row_number, int64_t byte_count);
using save_CB_direct_row_fn = void* (*)(void* user, int64_t row_number, int64_t byte_count, int32_t* error);

// One per adapted save, zeroed, with its own memory tag.
struct save_adapter {
    void* user;
    void* row_cb;  // save_CB_row_fn, or save_CB_direct_row_fn for the direct forms
    save_CB_header_fn header_cb;
    save_CB_info_fn info_cb;
    KR_memm_tag tag;
    uint8_t* buffer;  // one row in the caller's layout (4 and 24 bits)
    int64_t buffer_size;
    int64_t bits;
    int64_t width;
    int64_t row_size;  // the byte count handed to the row callback
};

// The adapted DIB get, raster get and direct raster get (user data: the adapter).
int32_t ORr_DIB_get_CB_ex(void* user, PXDIB** out);
int32_t ORr_raster_get_CB(void* user, int64_t row, void* buffer);
int32_t ORr_direct_raster_get_CB(void* user, int64_t row, void** out, int64_t flags);

// form: 0 header description, 1 DIB-information description (_ex), 2 header with direct rows.
// The memory forms (address not null) write into the block and report the data length in size.
int32_t iPX_save_CB(int64_t handle, void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                    uint32_t word, void* row_cb, void* description_cb, void* user, int32_t form, int64_t* size);
