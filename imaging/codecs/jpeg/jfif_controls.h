// The JFIF filter's control block, as far as the JPEG decoder reads it. The decoder asks for its
// controls by name ("OLD_LOSSLESS_READ", "LOAD_SCALE_DENOM", "CALLER_ID", "LOAD_SAVE_DCT"); the
// filter's full block (thumbnail, quality, scan script and the writer's switches) grows around
// these fields.
#pragma once

#include <cstdint>

#include "io/format_ids.h"
#include "runtime/kr_memm.h"

struct JfifControlBlock {
    int32_t old_lossless_read;  // "OLD_LOSSLESS_READ": category-16 differences carry 16 bits
    uint32_t load_scale_denom;  // "LOAD_SCALE_DENOM": 1, 2, 4 or 8
    int32_t caller_id;          // "CALLER_ID": 21 JFIF, 71 EXIF-JPEG, 16 IOCA, 48 DICOM, 104 camera RAW
    int32_t load_save_dct;      // "LOAD_SAVE_DCT": deliver raw coefficients instead of samples
    // The rest of the filter's controls: the writer's, the thumbnail's and those other callers set.
    int32_t save_thumbnail;
    uint32_t thumbnail_width;
    uint32_t thumbnail_height;
    int32_t thumbnail_compressed;
    int32_t keep_alpha;
    int32_t quality;
    uint16_t decimation_type;
    int32_t entropy_optimize;
    int32_t predictor;
    int32_t save_type;
    uint32_t load_scans;
    uint32_t scan_info_count;
    KR_memm_tag scan_info_tag;  // owns scan_info
    uint8_t* scan_info;         // JPG_SCAN_INFO_CAPACITY bytes
    int32_t save_jfif_in_exif;
    int32_t dcraw_lossless_mode;
    int32_t exif_thumbnail_compressed;
    int32_t exif_save_thumbnail;
    int32_t actual_bit_depth;
    int32_t save_allow_cmyk;
    int32_t save_allow_rgba;
    int32_t save_allow_lossy12bpcsaving;
    int32_t save_for_thumbnail;
    // Filled by callers whose streams carry no frame header: depth (8 or 24), width, height.
    int32_t ioca_depth;
    int32_t ioca_width;
    int32_t ioca_height;
};

static_assert(sizeof(JfifControlBlock) == 128);

constexpr uint32_t JPG_SCAN_INFO_CAPACITY = 4000;  // 100 records of 40 bytes
constexpr uint32_t JPG_SCAN_RECORD_SIZE = 40;

// Format ids of the callers that run the JPEG code.
constexpr int32_t JPG_CALLER_JFIF = FMT_JPG;
constexpr int32_t JPG_CALLER_EXIF_JPEG = FMT_EXIF_JPEG;
constexpr int32_t JPG_CALLER_DCRAW = 104;

// The filter's static defaults (no scan-script buffer: see JPG_controls_block_init).
void JPG_controls_default_set(JfifControlBlock* block);

// Reads one 32-bit control by its exact (case-sensitive) name from the block, or from the
// defaults when the block is null. 0, or -512 recorded with the name as text for an unknown name.
int32_t JPG_control_value_get(const JfifControlBlock* block, const char* name, int32_t* value);
