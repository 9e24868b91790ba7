// The picture the pxcore benchmarks work on: a smooth RGB image (8 bits a sample) with noise, so
// that no branch of a formula or a resampler is left out. The same seed gives the same picture in
// every benchmark.
#pragma once

#include <cstdint>
#include <random>

namespace bench_picture {

// Fills `height` rows of `width` RGB pixels; `row(y)` gives the first byte of row y.
template <class RowPtr>
void fill_photo_like(int64_t width, int64_t height, RowPtr row) {
    std::mt19937 rng(5);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* p = row(y);
        for (int64_t x = 0; x < width; ++x, p += 3) {
            const uint32_t n = rng() & 31;
            p[0] = static_cast<uint8_t>((x * 255 / width + n) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / height + n) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 255 / (width + height)) ^ n);
        }
    }
}

}  // namespace bench_picture
