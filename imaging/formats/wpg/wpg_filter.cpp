// The WPG filter's descriptor: a reader without controls.
#include "wpg_pvt.h"
#include "io/fltr_descriptor.h"

namespace {

// Ties the WPG detection, header and read functions into one constant table, which WPG_info passes
// with each query to the shared fltr_describe; writer, controls, defaults, init and release stay
// null, so the table holds no state.
const fltr_descriptor kDescriptor = {
    .format = FMT_WPG,
    .detect = WPG_detect,
    .header_read = WPG_header_read,
    .read = WPG_read,
    .write = nullptr,
    .page_count = single_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(WpgControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t WPG_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
