// The camera reader through the finished library's exported calls, for the tests whose files need
// another family at run time (TIFF-based sensor data and the Kodak previews the TIFF reader
// decodes): the test program carries the camera family's objects alone, and the library has every
// family's. Like dcraw_testing.h's reads, each hands bytes in memory and makes no page where the
// road allows it.
#pragma once

#include <cstdint>
#include <vector>

#include "io/format_ids.h"
#include "runtime/library_exports_testing.h"

namespace dcraw_testing {

// The code of the first error (level 0) on the library's stack of the calling thread, or 0.
inline int64_t library_first_error(const pxcore_testing::pxcore_exports& px) {
    for (const pxcore_testing::pxcore_exports::error_record& r : px.error_records())
        if (r.level == 0) return r.code;
    return 0;
}

// The read of bytes in memory with "RECONSTRUCT_COLORS" off, its rows handed to a callback that
// drops them (no image is made): the first error it recorded, or 0.
inline int64_t library_read_bytes(const pxcore_testing::pxcore_exports& px, const std::vector<uint8_t>& bytes) {
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    const auto row = [](void*, const void*, int64_t, int64_t) -> int32_t { return 0; };
    const auto info = [](void*, const PXDIB*) -> int32_t { return 0; };
    px.PX_load_mem_CB_ex(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 0, row, info, nullptr);
    const int64_t first = library_first_error(px);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    return first;
}

// The preview read of bytes in memory: the first error it recorded, or 0.
inline int64_t library_thumbnail_bytes(const pxcore_testing::pxcore_exports& px, const std::vector<uint8_t>& bytes) {
    HIORRA image = nullptr;
    px.PX_load_thumbnail_mem(bytes.data(), static_cast<int64_t>(bytes.size()), &image, 0);
    const int64_t first = library_first_error(px);
    if (image) px.PX_image_delete(image);
    return first;
}

}  // namespace dcraw_testing
