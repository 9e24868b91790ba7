// The CUT filter's descriptor: one RLE compression for 8-bit pages, no controls.
#include "cut_pvt.h"
#include "io/fltr_descriptor.h"
#include "model/dib_info.h"

const char* const CUT_ITEM_NAMES[3] = {"Width", "Height", "Reserved"};

namespace {

// The save's compression for a page: RLE for an 8-bit page, none for any other depth.
int32_t cut_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info || DIB_bit_depth_get(info) != 8) return 0;
    codes[0] = FLTR_COMPRESSION_RLE;
    return 1;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_RLE};

const fltr_descriptor kDescriptor = {
    .format = FMT_CUT,
    .detect = CUT_detect,
    .header_read = CUT_header_read,
    .read = CUT_read,
    .write = reinterpret_cast<fltr_generic_fn>(CUT_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = cut_image_codes,
    .control_size = sizeof(CutControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t CUT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
