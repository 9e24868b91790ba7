// The JFIF filter's control block, as far as the JPEG decoder reads it. The decoder asks for its
// controls by name ("OLD_LOSSLESS_READ", "LOAD_SCALE_DENOM", "CALLER_ID", "LOAD_SAVE_DCT"); the
// filter's full block (thumbnail, quality, scan script and the writer's switches) grows around
// these fields.
#pragma once

#include <cstdint>

struct JfifControlBlock {
    int32_t old_lossless_read;  // "OLD_LOSSLESS_READ": category-16 differences carry 16 bits
    uint32_t load_scale_denom;  // "LOAD_SCALE_DENOM": 1, 2, 4 or 8
    int32_t caller_id;          // "CALLER_ID": 21 JFIF, 71 EXIF-JPEG, 16 IOCA, 48 DICOM, 104 camera RAW
    int32_t load_save_dct;      // "LOAD_SAVE_DCT": deliver raw coefficients instead of samples
};

// Format ids of the callers that run the JPEG code.
constexpr int32_t JPG_CALLER_JFIF = 21;
constexpr int32_t JPG_CALLER_EXIF_JPEG = 71;

// The filter's defaults: no old lossless form, scale 1, caller JFIF, samples.
void JPG_controls_default_set(JfifControlBlock* block);

// Reads one 32-bit control by its exact (case-sensitive) name from the block, or from the
// defaults when the block is null. 0, or -512 recorded with the name as text for an unknown name.
int32_t JPG_control_value_get(const JfifControlBlock* block, const char* name, int32_t* value);
