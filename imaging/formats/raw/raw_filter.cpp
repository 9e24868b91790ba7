// The RAW filter's descriptor and control block.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "raw_pvt.h"

namespace {

// Describes the RAW reader to the shared filter code: RAW_info passes each query to fltr_describe
// with one constant descriptor, whose table ties control names to types and offsets in
// RawControlBlock. Only reading is offered, with no detection or header reading. The default block
// is all zeros, so it describes no image until width, height and depth are set.
const RawControlBlock kDefaults = {};

// WIDTH and HEIGHT keep the whole 64-bit value.
int32_t store_u64(void* block, const fltrm_ctrl_set_params* request, size_t offset) {
    // Copies all 8 bytes, so 2^32 + 4 stays that value and is not cut to 4, which would pass as a
    // valid size.
    std::memcpy(static_cast<uint8_t*>(block) + offset, &request->value, 8);
    return 0;
}

const fltr_control kControls[] = {
    {"COMPRESSION", FLTR_CTRL_CHOICE, offsetof(RawControlBlock, compression)},
    {"WIDTH", FLTR_CTRL_INT64, offsetof(RawControlBlock, width), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(RawControlBlock, width)); }},
    {"HEIGHT", FLTR_CTRL_INT64, offsetof(RawControlBlock, height), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(RawControlBlock, height)); }},
    {"BITS_PER_PIXEL", FLTR_CTRL_UINT32, offsetof(RawControlBlock, bits_per_pixel)},
    {"FILL_ORDER", FLTR_CTRL_INT32, offsetof(RawControlBlock, fill_order)},
    {"ALIGNMENT", FLTR_CTRL_UINT32, offsetof(RawControlBlock, alignment)},
    {"UNCOMPRESSED_PACKED", FLTR_CTRL_SWITCH, offsetof(RawControlBlock, packed)},
};

// Block size and control count are computed, so they follow changes to the struct and the table.
const fltr_descriptor kDescriptor = {
    .format = FMT_RAW,
    .detect = nullptr,
    .header_read = nullptr,
    .read = RAW_read,
    .write = nullptr,
    .page_count = nullptr,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(RawControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const RawControlBlock& RAW_control_defaults() { return kDefaults; }

// The format and the parameter size are ignored; the descriptor already names the format.
int32_t RAW_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
