// The TIFF filter's control block. The EXIF-TIFF writer and metadata update and the camera RAW
// reader fill one for the TIFF family's page calls (tif_page_calls.h), so the block lives beside
// the page description the families share.
#pragma once

#include <cstdint>

#include "runtime/px_optional.h"

struct TiffControlBlock {
    uint32_t buffer_size;
    uint32_t fill_order;
    uint32_t write_config;
    int32_t photometric;
    uint32_t big_endian;
    char document_name[256];
    char datetime[20];
    uint32_t image_before_ifd;
    uint32_t planar;
    int32_t number_of_strips;
    uint32_t write_class_f;
    uint32_t update_lut16;
    int32_t new_subfile_type;
    uint32_t include_page_number;
    uint32_t write70;
    uint32_t missing_compression;
    uint32_t do_not_write_palette;
    uint64_t tile_h_count;
    uint64_t tile_v_count;
    uint64_t tile_width;
    uint64_t tile_height;
    uint32_t save_diff_predictor;
    uint32_t reserved0;
    uint64_t image_width;
    uint64_t image_height;
    uint32_t update_page_numbers;
    uint32_t read_jpeg_as_ycbcr;
    uint32_t fast_page_count;
    uint32_t load_first_unknown_channel_as_palpha;
    char subifd_path[256];
    uint32_t stitch_tiles;
    uint32_t save_indexed_gray_as_gray;
    uint32_t bitonal_palette_mode;
    uint32_t save_iptc_naa;
    uint32_t caller_id;
    uint32_t reserved1;
};
static_assert(sizeof(TiffControlBlock) == 688);

// The TIFF family defines these (tiff_filter.cpp); weak references, as the page calls are.
const TiffControlBlock& TIF_control_defaults() PX_OPTIONAL;
// The TIFF filter's current settings (the instance's while a save or update runs); the defaults
// when no copy can be had.
TiffControlBlock TIF_controls_current() PX_OPTIONAL;
