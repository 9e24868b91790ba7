// The DNG filter (format 108): a TIFF file whose raw image lies in the first sub-IFD of the first
// IFD. It reads through the TIFF filter (format 40) with local control blocks of its own: the raw
// sub-IFD (SUBIFD_PATH "1") for the page, the first IFD again with CALLER_ID 74 for the metadata
// pass that feeds the camera RAW colour processing, and the first IFD's image as the thumbnail.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/io_context.h"

class PXDIB;

// 20 bytes.
struct DngControlBlock {
    int32_t reconstruct_colors;           // "RECONSTRUCT_COLORS"
    int32_t apply_colorspace_conversion;  // "APPLY_COLORSPACE_CONVERSION"
    int32_t apply_tone_correction;        // "APPLY_TONE_CORRECTION"
    int32_t stitch_tiles;                 // "STITCH_TILES"
    int32_t caller_id;                    // "CALLER_ID"
};
static_assert(sizeof(DngControlBlock) == 20);

constexpr const char* DNG_SOURCE = "DNGread";

const DngControlBlock& DNG_control_defaults();
int32_t DNG_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t DNG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t DNG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t DNG_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
// The raw image's layout, as the TIFF reader's geometry function gives it.
int32_t DNG_tile_geometry_get(IO_context* io, void* controls, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state);
int32_t DNG_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                       fltrm_file_state* state);
int32_t DNG_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);
// The first IFD's tags reported as the EXIF-TIFF filter reports them; the error count.
int32_t DNG_metadata_pass(IO_context* io, int32_t page, fltrm_file_state* state);
