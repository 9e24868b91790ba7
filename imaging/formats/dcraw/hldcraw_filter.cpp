// The HLDCRAW filter's descriptor: DCRAW's controls with the caller id 114, no writer, detection
// off (the format list's row), the thumbnail slot answered beside it.
#include "hldcraw.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"

namespace {

// Describes the filter to the format layer and answers its queries. HLDCRAW_info handles the
// thumbnail query itself and passes other queries to fltr_describe with a descriptor built once at
// start-up. The default control block has static lifetime, so the pointer handed out by the
// descriptor stays valid.
const DcrawControlBlock kDefaults = {1, 1, 1, FMT_HLDCRAW};

// The control table is fetched first because that call also fills in count, which the descriptor
// stores next to the table pointer.
fltr_descriptor descriptor() {
    int32_t count = 0;
    const fltr_control* controls = DCRAW_control_table(&count);
    return {
        .format = FMT_HLDCRAW,
        .detect = HLDCRAW_detect,
        .header_read = HLDCRAW_header_read,
        .read = HLDCRAW_read,
        .write = nullptr,
        .page_count = single_page_count,
        .save_compressions = nullptr,
        .save_compression_count = 0,
        .image_codes = nullptr,
        .control_size = sizeof(DcrawControlBlock),
        .controls = controls,
        .control_count = count,
        .defaults = [] { return static_cast<const void*>(&kDefaults); },
        .init = nullptr,
        .release = nullptr,
        .error_file = HLDCRAW_SOURCE,
    };
}

const fltr_descriptor kDescriptor = descriptor();

}  // namespace

const DcrawControlBlock& HLDCRAW_control_defaults() { return kDefaults; }

int32_t HLDCRAW_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(HLDCRAW_thumbnail_read), out, out_size);
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
