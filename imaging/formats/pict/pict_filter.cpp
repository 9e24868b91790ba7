// The PICT filter's descriptor and control block.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "pict_pvt.h"

namespace {

// Describes the PICT filter in one constant table of entry points, control block and compressions,
// and PICT_info answers queries by handing that table to fltr_describe.
const PictControlBlock kDefaults = {0, 0};

const fltr_control kControls[] = {
    {"FORCE_VERSION", FLTR_CTRL_SWITCH, offsetof(PictControlBlock, force_version)},
};

// The writer holds 1, 4 and 8 bits indexed and 24-bit RGB, uncompressed codes only.
int32_t pict_image_codes(const PXDIB* info, int32_t codes[4]) {
    // Returns how many codes were stored: 0 for a null page or a depth the writer does not take,
    // otherwise 1, with only codes[0] set.
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

// The descriptor states this array's length as a literal 1, so adding a code means changing
// save_compression_count too.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE};

const fltr_descriptor kDescriptor = {
    .format = FMT_PICT,
    .detect = PICT_detect,
    .header_read = PICT_header_read,
    .read = PICT_read,
    .write = reinterpret_cast<fltr_generic_fn>(PICT_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = pict_image_codes,
    .control_size = sizeof(PictControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t PICT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
