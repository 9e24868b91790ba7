// The EPS filter's descriptor and control block.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "eps_pvt.h"
#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"

namespace {

// Describes the EPS filter as data and lets fltr_describe answer the queries that reach EPS_info.
// The control table ties names to offsets in EpsControlBlock, and page sizes and margins bring
// their own store functions. The values here follow the block's field order: a page of 8500 x
// 11000 thousandths is 8.5 x 11 inches, with quarter-inch margins.
const EpsControlBlock kDefaults = {0, 0, 2, 0, 8500, 11000, {250, 250, 250, 250}, 300, 300, 3};

// Page sizes are 64-bit numbers.
int32_t store_int64(void* block, const fltrm_ctrl_set_params* request) {
    // One function serves both names. They share the prefix PAGE_, so the character at index 5, W
    // or H, picks the field. Another name stores nothing and still returns 0.
    for (const char* name : {"PAGE_WIDTH", "PAGE_HEIGHT"}) {
        if (std::strcmp(request->name, name) != 0) continue;
        auto* b = static_cast<EpsControlBlock*>(block);
        (name[5] == 'W' ? b->page_width : b->page_height) = static_cast<int64_t>(request->value);
    }
    return 0;
}

// The margins are four 64-bit numbers given by address.
int32_t store_margins(void* block, const fltrm_ctrl_set_params* request) {
    // Refused before the copy, so the old margins stay. The caller must pass 32 bytes.
    if (request->size != sizeof(EpsMargins) || request->value == 0) return KR_FAIL(-401, request->size, 0);
    std::memcpy(&static_cast<EpsControlBlock*>(block)->margins, reinterpret_cast<const void*>(request->value),
                sizeof(EpsMargins));
    return 0;
}

// The order is what the names query is tested against, so a new control needs the same place in
// the EPS test row.
const fltr_control kControls[] = {
    {"SAVE_PREVIEW", FLTR_CTRL_SWITCH, offsetof(EpsControlBlock, save_preview)},
    {"START", FLTR_CTRL_DWORD, offsetof(EpsControlBlock, start)},
    {"FITTING_METHOD", FLTR_CTRL_UINT32, offsetof(EpsControlBlock, fitting_method)},
    {"PIXEL_TO_PIXEL", FLTR_CTRL_SWITCH, offsetof(EpsControlBlock, pixel_to_pixel)},
    {"PAGE_WIDTH", FLTR_CTRL_INT64, offsetof(EpsControlBlock, page_width), 8, true, store_int64},
    {"PAGE_HEIGHT", FLTR_CTRL_INT64, offsetof(EpsControlBlock, page_height), 8, true, store_int64},
    {"MARGINS", static_cast<fltr_ctrl_type>(13), offsetof(EpsControlBlock, margins), 32, true, store_margins},
    {"X_DPI", FLTR_CTRL_UINT32, offsetof(EpsControlBlock, x_dpi)},
    {"Y_DPI", FLTR_CTRL_UINT32, offsetof(EpsControlBlock, y_dpi)},
    {"TEXT_ENCODING", FLTR_CTRL_UINT32, offsetof(EpsControlBlock, text_encoding)},
};

// By bits per pixel: 1 gives none, Group 3 and Group 4; 4 none; 8 and 24 none and JPEG.
int32_t eps_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    switch (DIB_bit_depth_get(info)) {
        case 1:
            codes[0] = FLTR_COMPRESSION_NONE;
            codes[1] = 3;
            codes[2] = 4;
            return 3;
        case 4: codes[0] = FLTR_COMPRESSION_NONE; return 1;
        case 8:
        case 24:
            codes[0] = FLTR_COMPRESSION_NONE;
            codes[1] = 6;
            return 2;
        // Other depths, 16 or 32 for example, offer no compression.
        default: return 0;
    }
}

// The union of what eps_image_codes can return; keep both and the count of 4 below in step.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, 3, 4, 6};

const fltr_descriptor kDescriptor = {
    .format = FMT_EPS,
    .detect = EPS_detect,
    .header_read = EPS_header_read,
    .read = EPS_read,
    .write = reinterpret_cast<fltr_generic_fn>(EPS_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 4,
    .image_codes = eps_image_codes,
    .control_size = sizeof(EpsControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = "epswrite",
};

}  // namespace

// The format number is ignored, so a caller may pass 0.
int32_t EPS_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
