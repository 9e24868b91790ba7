// Stitched loads: a rectangular block of tiles of one page, each loaded through the ordinary load
// road, copied side by side into one new image. The load roads use it for a whole tiled page when
// the filter's STITCH_TILES control asks for it.
//
// Every function returns the calling thread's error count; the output receives the image only
// when no error was recorded.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include "fltrm.h"
#include "io_exchange.h"

// The page's tile grid with STITCH_TILES forced to 0 (a tiled page reports its real grid); the
// handle's position is restored.
int32_t ORr_tile_count_unstitched_get(uint32_t format, int64_t handle, int64_t offset, int32_t page, uint32_t* across,
                                      uint32_t* down, fltrm_file_state* state);
int32_t ORr_tile_count_unstitched_get_mem(uint32_t format, const void* address, int64_t size, int32_t page,
                                          uint32_t* across, uint32_t* down, fltrm_file_state* state);

// options: {first tile (1-based, row by row), tiles across, tiles down}, or none for the whole grid.
// format 0 detects.
int32_t iPX_load_tiles_stitch_FD_param(int64_t handle, int64_t offset, int32_t page, const IO_load_options* options,
                                       HIORRA* out, fltrm_file_state* state, uint32_t format);
// True when the page lies in one tile larger than itself (its description with STITCH_TILES 1
// differs from the tile's with 0): read whole as strips, its rows would take the page's width.
bool ORr_page_cut_from_one_tile(uint32_t format, int64_t handle, int64_t offset, int32_t page, fltrm_file_state* state);
bool ORr_page_cut_from_one_tile_mem(uint32_t format, const void* address, int64_t size, int32_t page,
                                    fltrm_file_state* state);

// A stitched page handed to the context's load callbacks as a reader hands its page: the
// description through the DIB create callback, then the rows top to bottom (run lists for a
// run-ends page); for the loads whose callbacks are not the default ones.
int32_t ORr_stitched_page_deliver(IO_context* io, HIORRA image);

// The memory form with a given format (0 = detect) and file state; the memory road calls it.
int32_t iPX_load_tiles_stitch_mem_param(const void* address, int64_t size, int32_t page, const IO_load_options* options,
                                        HIORRA* out, fltrm_file_state* state, uint32_t format);
int32_t iPX_load_tiles_stitch_mem(const void* address, int64_t size, int32_t page, const IO_load_options* options,
                                  HIORRA* out);
int32_t iPX_load_tiles_stitch(const char* name, int32_t page, const IO_load_options* options, HIORRA* out);
int32_t iPX_load_tiles_stitch_W(const PX_wchar* name, int32_t page, const IO_load_options* options, HIORRA* out);

// The camera RAW processing of a DNG page stitched from tiles loaded without it: once, on the
// whole image, with the metadata of a header read of the file at offset (the stored controls
// decide whether it runs).
int32_t ORr_DNG_colors_reconstruct(HIORRA image, int64_t handle, int64_t offset, fltrm_file_state* state);

// The tile copy of image processing, installed by it: the tile combined into the target with its
// top-left corner at (x, y) by the pixel arithmetic's copy code (10). Until it is installed a
// local copy of matching layouts serves.
using IO_tile_copy_fn = int32_t (*)(HIORRA target, HIORRA tile, int64_t x, int64_t y);
void IO_tile_copy_operation_set(IO_tile_copy_fn fn);
