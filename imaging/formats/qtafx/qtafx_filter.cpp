// The QuickTime and AFX filters' descriptors: read only, one page, without controls.
#include "io/fltr_descriptor.h"
#include "qtafx_pvt.h"

namespace {

// Builds the descriptors of two filters that differ only in format number and in their detect,
// header and read functions. QT_info and AFX_info each pass their own constant to fltr_describe,
// which answers the query from it. The null write entry and the empty lists go with reading only.
constexpr fltr_descriptor wrapper(uint32_t format, fltrm_detect_fn detect, fltrm_headerread_fn header_read,
                                  fltrm_read_fn read) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = header_read,
        .read = read,
        .write = nullptr,
        .page_count = single_page_count,
        .save_compressions = nullptr,
        .save_compression_count = 0,
        .image_codes = nullptr,
        .control_size = 4,
        .controls = nullptr,
        .control_count = 0,
        .defaults = nullptr,
        .init = nullptr,
        .release = nullptr,
    };
}

const fltr_descriptor kQuickTime = wrapper(FMT_QT, QT_detect, QT_header_read, QT_read);
const fltr_descriptor kAfx = wrapper(FMT_AFX, AFX_detect, AFX_header_read, AFX_read);

}  // namespace

// The first argument is ignored, because the constant used here already fixes the format.
int32_t QT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kQuickTime, query, params, out, out_size);
}

int32_t AFX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kAfx, query, params, out, out_size);
}
