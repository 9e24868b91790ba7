// What the reader targets check of a full load: a page that loads through the memory load road
// has the size its header read described, and that header read did not fail.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "io/load_roads.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

// Loads `page` of the bytes as `format`; aborts when it loads while the header read (`described`,
// `header_ok`) disagrees. Frees `described` and leaves the error stack empty.
inline void check_load_matches_header(uint32_t format, const uint8_t* data, size_t size, int32_t page,
                                      PXDIB* described, bool header_ok) {
    HIORRA image = nullptr;
    const int32_t status = iPX_load_mem_param(format, data, static_cast<int64_t>(size), page, 1, &image, nullptr,
                                              nullptr);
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
