/*
 * Fills a control block with defaults and answers lookups of four of its fields by name, falling
 * back on those same defaults when the caller has no block.
 */
#include "jfif_controls.h"

#include <cstring>

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

void JPG_controls_default_set(JfifControlBlock* block) {
    if (!block) return;
    *block = JfifControlBlock{};
    block->load_scale_denom = 1;
    block->caller_id = JPG_CALLER_JFIF;
    block->thumbnail_width = 16;
    block->thumbnail_height = 16;
    block->quality = 70;
    block->decimation_type = 3;
    block->predictor = 1;
    block->scan_info_count = 11;
    block->exif_thumbnail_compressed = 1;
    block->exif_save_thumbnail = 1;
    block->save_allow_cmyk = 1;
    block->save_allow_lossy12bpcsaving = 1;
}

int32_t JPG_control_value_get(const JfifControlBlock* block, const char* name, int32_t* value) {
    JfifControlBlock defaults;
    JPG_controls_default_set(&defaults);
    // With a null block, "LOAD_SCALE_DENOM" therefore yields 1 and "LOAD_SAVE_DCT" 0.
    const JfifControlBlock& b = block ? *block : defaults;
    if (!name) return KR_FAIL(KR_E_UNKNOWN_CONTROL_NAME, 0, 0);
    int32_t v = 0;
    if (std::strcmp(name, "OLD_LOSSLESS_READ") == 0) {
        v = b.old_lossless_read;
    } else if (std::strcmp(name, "LOAD_SCALE_DENOM") == 0) {
        v = static_cast<int32_t>(b.load_scale_denom);
    } else if (std::strcmp(name, "CALLER_ID") == 0) {
        v = b.caller_id;
    } else if (std::strcmp(name, "LOAD_SAVE_DCT") == 0) {
        v = b.load_save_dct;
    } else {
        return KR_FAIL_TEXT(KR_E_UNKNOWN_CONTROL_NAME, 0, 0, name);
    }
    // Reached only for a known name: on failure *value keeps its old content, and a null value
    // merely tests the name.
    if (value) *value = v;
    return 0;
}
