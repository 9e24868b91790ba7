// The GEM raster filter's descriptor: a reader without controls.
#include "gem_pvt.h"
#include "io/fltr_descriptor.h"

// Names the GEM header items and answers queries about the filter from one constant descriptor. A
// name's index is its id less GEM_ITEM_FIRST, so the order must match the values in header_step.
const char* const GEM_ITEM_NAMES[6] = {"Version", "HeaderSize", "Planes", "PatternLength", "Width", "Height"};

namespace {

// Null write and save entries mean that GEM is read but not saved.
const fltr_descriptor kDescriptor = {
    .format = FMT_GEM,
    .detect = GEM_detect,
    .header_read = GEM_header_read,
    .read = GEM_read,
    .write = nullptr,
    .page_count = single_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(GemControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t GEM_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
