// What the reader targets check of a full load: a page that loads through the memory load road
// has the size its header read described, and that header read did not fail; and every metadata
// item the reader reports is read to its last byte.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

// Loads `page` of the bytes as `format`; aborts when it loads while the header read (`described`,
// `header_ok`) disagrees. Frees `described` and leaves the error stack empty.
inline void check_load_matches_header(uint32_t format, const uint8_t* data, size_t size, int32_t page, PXDIB* described,
                                      bool header_ok) {
    HIORRA image = nullptr;
    const int32_t status =
        iPX_load_mem_param(format, data, static_cast<int64_t>(size), page, 1, &image, nullptr, nullptr);
    if (status == 0 && image) {
        const PXDIB* dib = page_dib(image);
        if (!header_ok || !dib || DIB_width_get(dib) != DIB_width_get(described) ||
            DIB_height_get(dib) != DIB_height_get(described)) {
            std::abort();
        }
    }
    if (image) iPX_image_delete(image);
    DIB_info_delete(described);
    KR_error_clear();
}

// The header read of `page` of the bytes as `format`, then check_load_matches_header over them (a
// load is tried also when the header read gave no description).
inline void header_read_then_load(uint32_t format, const uint8_t* data, size_t size, int32_t page) {
    KR_error_clear();
    PXDIB* described = nullptr;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
        int32_t compression = 0;
        ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, format, io.get(), &described, &compression, page, nullptr);
    }
    const bool header_ok = KR_error_check() == 0 && described;
    KR_error_clear();
    check_load_matches_header(format, data, size, page, described, header_ok);
}

// A metadata callback that reads every item to its last byte, so that a value whose count passes
// its bytes shows up under the sanitizers.
inline volatile uint32_t g_item_sum = 0;
inline int32_t item_read(void*, IO_metad_item* item) {
    if (!item || !item->value || item->count <= 0) return 0;
    const int32_t size = metad_value_size(item->type);
    const auto* p = static_cast<const uint8_t*>(item->value);
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t{item->count} * (size > 0 ? size : 1); ++i) sum += p[i];
    g_item_sum = g_item_sum + sum;
    return 0;
}
