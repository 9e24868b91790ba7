// Questions about a file, a handle or a memory block answered without loading the image: its
// format, its page count, a page's description and its tile grid. They take the load roads'
// streams and detection but run the filter's header-read, page-count or tile-count function with
// the context in header-only mode and no attribute callback, so nothing is built or applied.
//
// Outputs are optional and cleared first; results are the calling thread's error count. Handle
// forms read from the handle's position plus the offset and restore the position.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "fltrm.h"
#include "model/px_dib.h"
#include "runtime/px_optional.h"

// Page description; the DIB information (raster-less) goes to the caller, who deletes it.
int32_t iPX_info_get_param(uint32_t format, const char* name, int32_t page, fltrm_file_state* state,
                           uint32_t* out_format, int32_t* out_compression, PXDIB** out_info, void* controls);
int32_t iPX_info_get_FD_param(uint32_t format, int64_t handle, int64_t offset, int32_t page, fltrm_file_state* state,
                              uint32_t* out_format, int32_t* out_compression, PXDIB** out_info, void* controls);
int32_t iPX_info_get_mem_param(uint32_t format, const void* address, int64_t size, int32_t page,
                               fltrm_file_state* state, uint32_t* out_format, int32_t* out_compression,
                               PXDIB** out_info, void* controls);
int32_t iPX_info_get_W_param(const PX_wchar* name, int32_t page, fltrm_file_state* state, uint32_t* out_format,
                             int32_t* out_compression, PXDIB** out_info, void* controls);
// The same with a Windows bitmap header in place of the DIB information.
int32_t iPX_info_header_from(PXDIB* info, YTDIB* header);

// Page counts; a filter may hand out a file state that later loads take and the caller releases
// (ORb_fltrm_file_state_free).
PX_OPTIONAL int32_t iPX_page_count_get(uint32_t format, const char* name, uint32_t* count, fltrm_file_state** state);
int32_t iPX_page_count_get_FD_format(uint32_t format, int64_t handle, int64_t offset, uint32_t* count,
                                     fltrm_file_state** state);
int32_t iPX_page_count_get_mem(const void* address, int64_t size, uint32_t* count, fltrm_file_state** state);
int32_t iPX_page_count_get_W(uint32_t format, const PX_wchar* name, uint32_t* count, fltrm_file_state** state);

// Tile grids (with the filter's stored STITCH_TILES unless a control block is given).
int32_t iPX_tile_count_get(const char* name, int32_t page, uint32_t* across, uint32_t* down, fltrm_file_state* state);
int32_t iPX_tile_count_get_FD_param(int64_t handle, int64_t offset, int32_t page, uint32_t* across, uint32_t* down,
                                    fltrm_file_state* state, void* controls, uint32_t format);
int32_t iPX_tile_count_get_mem_param(const void* address, int64_t size, int32_t page, uint32_t* across, uint32_t* down,
                                     fltrm_file_state* state, void* controls, uint32_t format);
// The page's layout as the filter's geometry function gives it (fltrm.h); false when the filter
// has none or the read failed (the failure recorded).
bool ORr_tile_geometry_get_FD(uint32_t format, int64_t handle, int64_t offset, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state);
bool ORr_tile_geometry_get_mem(uint32_t format, const void* address, int64_t size, int32_t page, int64_t geometry[6],
                               fltrm_file_state* state);
int32_t iPX_tile_count_get_W(const PX_wchar* name, int32_t page, uint32_t* across, uint32_t* down,
                             fltrm_file_state* state);
