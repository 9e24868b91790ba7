// The Photo CD filter's descriptor: five pages at most, no writer and no controls.
#include "io/fltr_descriptor.h"
#include "pcd_pvt.h"

namespace {

// Binds the PCD functions into one constant descriptor, from which PCD_info answers queries
// through fltr_describe.
const PcdControlBlock kDefaults = {};

// control_size must stay the size of the block that defaults returns a pointer to.
const fltr_descriptor kDescriptor = {
    .format = FMT_PCD,
    .detect = PCD_detect,
    .header_read = PCD_header_read,
    .read = PCD_read,
    .write = nullptr,
    .page_count = PCD_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(PcdControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

// The two unnamed arguments play no part in the answer.
int32_t PCD_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
