// What the codecs' tests share of images loaded through the public API: a holder that deletes
// the image, and its samples as rows of unpacked pixels.
#pragma once

#include <cstdint>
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

}  // namespace pxcore_testing
