// What the codecs' tests share of images loaded through the public API: a holder that deletes
// the image, its samples as rows of unpacked pixels, and the warnings a load left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pxcore/pxcore.h>

namespace pxcore_testing {

struct image_holder {
    HIORRA image = nullptr;
    image_holder() = default;
    image_holder(const image_holder&) = delete;
    image_holder& operator=(const image_holder&) = delete;
    ~image_holder() {
        if (image) PX_image_delete(image);
    }
};

// Every sample of the image, rows from the top, one byte a sample (the tests read 8-bit images);
// empty when a row cannot be read.
inline std::vector<uint8_t> samples_of(HIORRA image) {
    int64_t w = 0, h = 0, bits = 0, size = 0, channels = 0;
    PX_image_dimensions_get(image, &w, &h, &bits);
    PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
    PX_image_channel_count_get(image, &channels);
    std::vector<uint8_t> row(static_cast<size_t>(size)), all;
    for (int64_t y = 0; y < h; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        all.insert(all.end(), row.begin(), row.begin() + w * channels);
    }
    return all;
}

// A warning (a level-1 record) of the calling thread's error stack.
struct warning {
    int64_t code = 0, value1 = 0, value2 = 0;
    std::string text;
};

// The warnings on the calling thread's error stack, oldest first. Read them before any PX_DIB_
// call, which clears the stack.
inline std::vector<warning> warnings() {
    std::vector<warning> found;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        warning w;
        int32_t level = 0;
        char text[512] = {};
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &w.code, &level, &w.value1, &w.value2, text,
                          sizeof text);
        w.text = text;
        if (level == 1) found.push_back(w);
    }
    return found;
}

}  // namespace pxcore_testing
