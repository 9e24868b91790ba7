// The PCX and DCX filters' descriptors and control blocks.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "pcx_pvt.h"

namespace {

// Tells the filter layer how to handle PCX and DCX. PCX_info and DCX_info pass each query to
// fltr_describe with kPcx or kDcx, constant tables that bundle a format's functions, controls and
// defaults. The same default objects serve the descriptors and the two control_defaults functions,
// so both routes give equal settings.
const PcxControlBlock kPcxDefaults = {1};
// With both switches on, a DCX save given no control block is compressed and appends to an
// existing page table.
const DcxControlBlock kDcxDefaults = {1, 1};

const fltr_control kPcxControls[] = {
    {"SAVE_COMPRESSED", FLTR_CTRL_SWITCH, offsetof(PcxControlBlock, save_compressed)},
};
const fltr_control kDcxControls[] = {
    {"SAVE_COMPRESSED", FLTR_CTRL_SWITCH, offsetof(DcxControlBlock, save_compressed)},
    {"ADD_IMAGE", FLTR_CTRL_SWITCH, offsetof(DcxControlBlock, add_image)},
};

// Pages of 1, 4, 8 and 24 bits go out run-length coded.
int32_t pcx_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    // The return value is the number of codes written: a depth such as 16 gives 0 and leaves codes
    // untouched.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
    codes[0] = FLTR_COMPRESSION_RLE;
    return 1;
}

// Both descriptors state this list's length as a literal 1, so a code added here needs that count
// raised too.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_RLE};

// The write function is stored under a generic pointer type and must be cast back to its real type
// before it is called.
const fltr_descriptor kPcx = {
    .format = FMT_PCX,
    .detect = PCX_detect,
    .header_read = PCX_header_read,
    .read = PCX_read,
    .write = reinterpret_cast<fltr_generic_fn>(PCX_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = pcx_image_codes,
    .control_size = sizeof(PcxControlBlock),
    .controls = kPcxControls,
    .control_count = static_cast<int32_t>(std::size(kPcxControls)),
    .defaults = [] { return static_cast<const void*>(&kPcxDefaults); },
    .init = nullptr,
    .release = nullptr,
};

const fltr_descriptor kDcx = {
    .format = FMT_DCX,
    .detect = DCX_detect,
    .header_read = DCX_header_read,
    .read = DCX_read,
    .write = reinterpret_cast<fltr_generic_fn>(DCX_write),
    .page_count = DCX_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = pcx_image_codes,
    .control_size = sizeof(DcxControlBlock),
    .controls = kDcxControls,
    .control_count = static_cast<int32_t>(std::size(kDcxControls)),
    .defaults = [] { return static_cast<const void*>(&kDcxDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const PcxControlBlock& PCX_control_defaults() { return kPcxDefaults; }
const DcxControlBlock& DCX_control_defaults() { return kDcxDefaults; }

int32_t PCX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kPcx, query, params, out, out_size);
}

int32_t DCX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDcx, query, params, out, out_size);
}
