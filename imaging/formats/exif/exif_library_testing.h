// The finished libpxcore.so for the EXIF tests whose files are read or written by the TIFF or JFIF
// family: this program carries the EXIF family's objects alone, the library has every family's.
// The exported calls those tests make beyond the shared list, one library for the whole program,
// and the page and error helpers of exif_files_testing.h over it.
#pragma once

#include <pxcore/pxcore.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/library_exports_testing.h"

namespace exif_test {

struct library_exports : pxcore_testing::pxcore_exports {
#define EXIF_TESTING_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    EXIF_TESTING_EXPORT(PX_fltr_detect_mem);
    EXIF_TESTING_EXPORT(PX_fltr_detect_file);
    EXIF_TESTING_EXPORT(PX_fltr_load_file);
    EXIF_TESTING_EXPORT(PX_fltr_load_file_format);
    EXIF_TESTING_EXPORT(PX_image_channel_count_get);
    EXIF_TESTING_EXPORT(PX_image_orientation_get);
    EXIF_TESTING_EXPORT(PX_image_resolution_get);
    EXIF_TESTING_EXPORT(PX_DIB_raster_size_get);
    EXIF_TESTING_EXPORT(PX_DIB_raster_get);
    EXIF_TESTING_EXPORT(PX_err_error_get);
    EXIF_TESTING_EXPORT(PX_err_stack_clear);
#undef EXIF_TESTING_EXPORT

    // The library opened and every entry point found.
    bool all_found() const {
        return ok() && PX_fltr_detect_mem && PX_fltr_detect_file && PX_fltr_load_file && PX_fltr_load_file_format &&
               PX_image_channel_count_get && PX_image_orientation_get && PX_image_resolution_get &&
               PX_DIB_raster_size_get && PX_DIB_raster_get && PX_err_error_get && PX_err_stack_clear;
    }

    // The code of error n (level 0) on the calling thread's stack, 0 without one; v1 receives its
    // first value when asked.
    int64_t error_code(int32_t n = 0, int64_t* v1 = nullptr) const {
        int64_t code = 0, first = 0, second = 0;
        int32_t line = 0;
        if (PX_err_error_get(0, n, nullptr, 0, &line, &code, &first, &second, nullptr, 0) != 1) return 0;
        if (v1) *v1 = first;
        return code;
    }

    // Every sample of the page, rows from the top, one byte a sample, colour in R, G, B order as
    // the legacy pixel access hands them out; empty when a row cannot be read.
    std::vector<uint8_t> samples_of(HIORRA image) const {
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
        int64_t w = 0, h = 0, bits = 0, size = 0, channels = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
        PX_image_channel_count_get(image, &channels);
        if (size < w * channels) return {};
        std::vector<uint8_t> row(static_cast<size_t>(size)), all;
        for (int64_t y = 0; y < h; ++y) {
            if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
            all.insert(all.end(), row.begin(), row.begin() + w * channels);
        }
        return all;
    }
};

// Opened once for the program.
inline const library_exports& library() {
    static const library_exports px;
    return px;
}

// A page the library made, deleted by the library.
struct library_image {
    HIORRA image = nullptr;
    library_image() = default;
    library_image(const library_image&) = delete;
    library_image& operator=(const library_image&) = delete;
    ~library_image() {
        if (image) library().PX_image_delete(image);
    }
};

}  // namespace exif_test
