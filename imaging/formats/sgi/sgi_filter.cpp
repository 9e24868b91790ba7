// The SGI filter's descriptor and control block.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "sgi_pvt.h"

namespace {

// Zero leaves SAVE_COMPRESSED off. The descriptor hands out this object's address, so it has to
// outlive each use of that pointer.
const SgiControlBlock kDefaults = {0};

// The offset ties the control's name to its field, so the declared type must keep matching the
// field's 32-bit width.
const fltr_control kControls[] = {
    {"SAVE_COMPRESSED", FLTR_CTRL_INT32, offsetof(SgiControlBlock, save_compressed)},
};

// 8 bits per channel: grey, grey with alpha, RGB and RGBA, verbatim or run-length encoded.
int32_t sgi_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 8 && bits != 24 && bits != 32 && bits != 48) return 0;
    // Just the first two of the four slots are written, so a caller has to go by the returned
    // count; 0 means no code is offered.
    codes[0] = FLTR_COMPRESSION_NONE;
    codes[1] = FLTR_COMPRESSION_RLE;
    return 2;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// SGI_write is stored under a generic function type and must be cast back to its real signature
// before a call. save_compression_count is written by hand and has to follow kSaveCodes, while
// control_count follows its table.
const fltr_descriptor kDescriptor = {
    .format = FMT_SGI,
    .detect = SGI_detect,
    .header_read = SGI_header_read,
    .read = SGI_read,
    .write = reinterpret_cast<fltr_generic_fn>(SGI_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = sgi_image_codes,
    .control_size = sizeof(SgiControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t SGI_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
