// The Sun raster filter's descriptor and control block.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "sun_pvt.h"

// Answers queries about the Sun raster filter from one constant descriptor, which ties the reader
// and writer entry points to a four-byte control block. RAS_info passes its query, buffers and
// output size to fltr_describe and leaves the format and parameter size unused. The item names
// keep the field order of RasHeader, so Depth, at index 3, is item 1303.
const char* const RAS_ITEM_NAMES[8] = {"Magic",  "Width", "Height",       "Depth",
                                       "Length", "Type",  "ColorMapType", "ColorMapLength"};

namespace {

const RasControlBlock kDefaults = {0};

const fltr_control kControls[] = {
    {"SAVE_COMPRESSED", FLTR_CTRL_INT32, offsetof(RasControlBlock, save_compressed)},
};

// The writer holds 1, 8 and 24 bits per pixel; the compression follows SAVE_COMPRESSED.
int32_t ras_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 8 && bits != 24) return 0;
    // The return value counts the codes filled in; the other three slots stay unwritten.
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

// The descriptor repeats this length by hand in save_compression_count, so a code added here needs
// that count raised too.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE};

const fltr_descriptor kDescriptor = {
    .format = FMT_RAS,
    .detect = RAS_detect,
    .header_read = RAS_header_read,
    .read = RAS_read,
    .write = reinterpret_cast<fltr_generic_fn>(RAS_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = ras_image_codes,
    .control_size = sizeof(RasControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t RAS_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
