// The display format manager: one process-wide table of stage records, each naming a DIB layout by
// its stage code and listing the stage's operations in fixed slots; the display buffers and their
// standard operations; the display layer's start-up and detach steps.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>
#include <pxcore/pxsettings.h>

#include <cstdint>

#include "dspl_types.h"

// Every operation answers 0 or a negative code it has recorded. The slots' argument lists differ;
// a slot holds the address of the operation, cast back to its own type by the call that reads it.
using PXDsplOperation = void (*)();

using dspl_buffer_construct_fn = int64_t (*)(int32_t width, int32_t rows, int16_t stage_code, uint16_t bits,
                                             uint8_t reserved0, const int32_t reserved[4], int32_t extra_length,
                                             uint8_t reserved1, int32_t palette_entries, const void* palette,
                                             const void* extra, PXDsplBuffer** out);
using dspl_buffer_fn = int64_t (*)(PXDsplBuffer* buffer);
using dspl_stage_buffer_create_fn = int64_t (*)(HIORRA image, int64_t width, int64_t rows, int64_t budget,
                                                PXDsplStageState* state, PXDsplBuffer** out);
using dspl_rows_render_fn = int64_t (*)(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile,
                                        PXDsplStageState* state, PXDsplScaleRecord* scale, PXDsplBuffer* buffer,
                                        PX_status_callback callback, void* data);
using dspl_mask_render_fn = int64_t (*)(HIORRA image, PXDsplBuffer* buffer, PXDsplStageState* state, void* group,
                                        const PXDsplRect* tile, const uint8_t* transparent, PXDsplScaleRecord* scale,
                                        PXDsplBuffer* mask);
using dspl_prepare_fn = int64_t (*)(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                                    const PXDsplRect* destination, PXDsplStageState* state);
using dspl_state_release_fn = int64_t (*)(PXDsplStageState* state);
using dspl_scale_build_fn = int64_t (*)(HIORRA image, int32_t group_id, PXDsplGroup* group, PXDsplStageState* state,
                                        PXDsplScaleRecord* scale);
using dspl_weights_release_fn = int64_t (*)(PXDsplScaleRecord* scale);

constexpr int kDsplSlots = 11;

struct PXDsplStageRecord {
    int16_t stage_code;
    PXDsplOperation slots[kDsplSlots];
};

struct PXDsplFormatTable {
    int32_t memory_tag;
    char* mutex_name;
    int32_t count;
    PXDsplStageRecord* records;
};

// ---- table management ----------------------------------------------------------------------

int32_t ORb_dspl_format_manager_init();
int32_t ORb_dspl_format_manager_done();
int64_t ORb_dspl_format_handler_set(int16_t stage_code, int32_t slot, PXDsplOperation operation);
int64_t ORb_dspl_format_entry_add(PXDsplFormatTable* table, int16_t stage_code);
int64_t ORb_dspl_format_handler_get(int16_t stage_code, uint32_t slot, PXDsplOperation* out);
// The table itself (null before start-up and after detach); for tests that look at it.
const PXDsplFormatTable* ORb_dspl_format_table_peek();

// ---- display buffers -------------------------------------------------------------------------

int64_t ORb_dspl_buffer_create(int32_t width, int32_t rows, int16_t stage_code, uint16_t bits, uint8_t reserved0,
                               const int32_t reserved[4], int32_t extra_length, uint8_t reserved1,
                               int32_t palette_entries, const void* palette, const void* extra, PXDsplBuffer** out);
int64_t ORb_dspl_buffer_delete(PXDsplBuffer* buffer);
uint8_t* ORb_dspl_buffer_palette_get(PXDsplBuffer* buffer);

int64_t std_buffer_construct(int32_t width, int32_t rows, int16_t stage_code, uint16_t bits, uint8_t reserved0,
                             const int32_t reserved[4], int32_t extra_length, uint8_t reserved1,
                             int32_t palette_entries, const void* palette, const void* extra, PXDsplBuffer** out);
// Gives the buffer a zeroed pixel area of row stride x rows bytes in a page-file section.
int64_t std_buffer_pixels_map(PXDsplBuffer* buffer);
int64_t std_buffer_pixels_unmap(PXDsplBuffer* buffer);

// Largest pixel area of one display buffer (the GDI header's 32-bit image size).
constexpr int64_t kDsplMaxPixelBytes = 0x7FFFFFFF;

// ---- stage calls -----------------------------------------------------------------------------

int64_t ORb_dspl_stage_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                               const PXDsplRect* destination, PXDsplStageState* state);
int64_t ORb_dspl_scale_record_prepare(HIORRA image, int32_t group_id, PXDsplGroup* group, PXDsplStageState* state,
                                      PXDsplScaleRecord* scale);
int64_t ORb_dspl_stage_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                     PXDsplBuffer** out);
int64_t ORb_dspl_stage_rows_render(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                                   PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback,
                                   void* data);
int64_t ORb_dspl_stage_mask_render(HIORRA image, PXDsplBuffer* buffer, PXDsplStageState* state, void* group,
                                   const PXDsplRect* tile, const uint8_t* transparent, PXDsplScaleRecord* scale,
                                   PXDsplBuffer* mask);
int64_t ORb_dspl_stage_release(PXDsplStageState* state);
int64_t ORb_dspl_scale_record_release(PXDsplScaleRecord* scale);

// ---- display layer globals -------------------------------------------------------------------

int32_t ORb_dspl_globals_init();
int32_t ORb_dspl_globals_reset();
