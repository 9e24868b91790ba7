// The load roads: a named file, an open file handle or a memory block becomes a new image. Every
// load builds an I/O context from the calling instance's defaults, attaches the load callback
// chain (with the instance's load options), finds the format filter by the caller's format id or
// by content detection and runs its READ function. The image is handed over only when no error
// was recorded during the load; otherwise it is deleted and the output stays null.
//
// Every function returns the calling thread's error count.
#pragma once

#include <cstdint>
#include <string>

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include "fltrm.h"
#include "io_exchange.h"

struct IO_context;

// Installs the image module's page operations in IO_page_hooks unless a table is already there
// (loads then build real pages).
void IO_page_hooks_ensure();

// Named file (UTF-8 name). Names are always file names: a load never goes to the network.
int32_t iPX_load_file_param(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                            void* controls);
int32_t iPX_load_file(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state);
int32_t iPX_load_file_param_UTF8(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                                 void* controls);
// UTF-16 name.
int32_t iPX_load_file_param_W(uint32_t format, const PX_wchar* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                              void* controls);

// Open handle: read from its current position plus offset; the position is restored afterwards.
int32_t iPX_load_FD_param(uint32_t format, int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* out,
                          fltrm_file_state* state, void* controls, const IO_load_options* options = nullptr);
int32_t iPX_load_FD(int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* out, fltrm_file_state* state);

// Memory block (read only).
int32_t iPX_load_mem_param(uint32_t format, const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* out,
                           fltrm_file_state* state, void* controls, const IO_load_options* options = nullptr);
int32_t iPX_load_mem(const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* out,
                     fltrm_file_state* state);

// Camera RAW colour processing around the READ of formats 104, 108 and 114, installed by the
// camera RAW family (the core cannot call a family). begin: the processing record when the
// format's controls (the caller's block, or the stored ones) ask for it, else none; it stands in
// front of the stream's metadata callbacks for the read. end: restores the callbacks, processes
// the loaded image (none when the read made none) and frees the record.
struct IO_camera_raw_hooks {
    void* (*begin)(IO_context* io, uint32_t format, void* controls);
    void (*end)(IO_context* io, void* record, HIORRA image);
};
void IO_camera_raw_hooks_set(const IO_camera_raw_hooks* hooks);
const IO_camera_raw_hooks* IO_camera_raw_hooks_get();

// Formats whose filters have a STITCH_TILES control.
bool ORr_format_has_stitch_control(uint32_t format);

// True when the filter of a tile format asks for stitching (the caller's control block, or the
// stored controls) and the page is made of more than one tile, or of one tile larger than the page:
// a whole-page READ would take a tile's rows at the page's width. The handle form counts from the
// context's logical position and puts the handle's own position back, so a read buffer stays valid.
bool ORr_stitch_wanted(IO_context* io, uint32_t format, int32_t page, fltrm_file_state* state, void* controls);
bool ORr_stitch_wanted_mem(const void* address, int64_t size, uint32_t format, int32_t page, fltrm_file_state* state,
                           void* controls);
// The stitched page in place of READ, from the handle context's logical position (its read buffer
// is released); null after an error.
HIORRA ORr_stitch_page(IO_context* io, uint32_t format, int32_t page, fltrm_file_state* state);

// A UTF-16 file name as UTF-8: false for a null name or text that does not convert (an unpaired
// surrogate); nothing is recorded.
bool IO_name_from_utf16(const PX_wchar* name, std::string* out);
