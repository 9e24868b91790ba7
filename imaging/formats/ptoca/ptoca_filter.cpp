// The PTOCA descriptor: a reader only, with one control, FACTOR, a 64-bit floating-point number
// (type 14) that converts the file's units to 1440ths of an inch.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "ptoca_pvt.h"

namespace {

const PtocaControlBlock kDefaults = {{}, 1.0};

constexpr auto kDouble = static_cast<fltr_ctrl_type>(14);

// The 8 bytes given are the value.
int32_t store_factor(void* block, const fltrm_ctrl_set_params* request) {
    std::memcpy(static_cast<uint8_t*>(block) + offsetof(PtocaControlBlock, factor), &request->value, 8);
    return 0;
}

const fltr_control kControls[] = {
    {"FACTOR", kDouble, offsetof(PtocaControlBlock, factor), 8, true, store_factor},
};

constexpr int32_t kSaves[] = {0};

int32_t any_image(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    codes[0] = 0;
    return 1;
}

const fltr_descriptor kDescriptor = {
    .format = FMT_PTOCA,
    .detect = PTOCA_detect,
    .header_read = PTOCA_header_read,
    .read = PTOCA_read,
    .write = nullptr,
    .page_count = PTOCA_page_count,
    .save_compressions = kSaves,
    .save_compression_count = 1,
    .image_codes = any_image,
    .control_size = sizeof(PtocaControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const PtocaControlBlock& PTOCA_control_defaults() { return kDefaults; }

int32_t PTOCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
    return fltr_describe(kDescriptor, query, params, out, size);
}
