// The QuickTime and AFX filters' descriptors: read only, without controls.
#include "io/fltr_descriptor.h"
#include "qtafx_pvt.h"

namespace {

const fltr_descriptor kQuickTime = {
    .format = FMT_QT,
    .detect = QT_detect,
    .header_read = QT_header_read,
    .read = QT_read,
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

const fltr_descriptor kAfx = {
    .format = FMT_AFX,
    .detect = AFX_detect,
    .header_read = AFX_header_read,
    .read = AFX_read,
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

}  // namespace

int32_t QT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kQuickTime, query, params, out, out_size);
}

int32_t AFX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kAfx, query, params, out, out_size);
}
