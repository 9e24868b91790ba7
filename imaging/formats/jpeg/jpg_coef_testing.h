// Test and benchmark helpers of the lossless transforms: the quantized coefficients of a JPEG frame
// in compact per-component grids, decoded straight from the codec's coefficient mode, and the
// coefficient image (the page the reader's coefficient mode delivers) made from them and read back.
#pragma once

#include <cstdint>
#include <vector>

#include <pxcore/pximage.h>

namespace jpg_coef_testing {

// Quantized coefficients of a frame: one compact grid per component, blocks in rows, 64
// coefficients each in natural order.
struct Coefs {
    int32_t width = 0, height = 0, n = 0;
    uint8_t sampling[4] = {};
    int32_t hmax = 1, vmax = 1;
    int64_t mcus_x = 0, mcus_y = 0;
    std::vector<int16_t> grid[4];
    uint8_t quant[2][64] = {};

    int32_t h(int i) const { return sampling[i] >> 4; }
    int32_t v(int i) const { return sampling[i] & 15; }
    int64_t bw(int i) const { return mcus_x * h(i); }
    int64_t bh(int i) const { return mcus_y * v(i); }
    const int16_t* block(int i, int64_t x, int64_t y) const { return grid[i].data() + (y * bw(i) + x) * 64; }
};

// Block grids sized from width, height and the sampling factors (whole MCUs).
void geometry_set(Coefs* c);
// The frame's coefficients and quantization tables 0 and 1 of a JPEG file in memory.
bool decode_coefs(const std::vector<uint8_t>& file, Coefs* out);
// The coefficient image of the coefficients: 8-bit channels, two samples a coefficient (low byte
// first), subsampled components replicated. Null on failure.
HIORRA page_make(const Coefs& c);
// The coefficients of a coefficient image of that sampling and frame size; false when a replicated
// sample differs from the first of its group.
bool page_read(HIORRA image, const uint8_t* sampling, int n, int32_t width, int32_t height, Coefs* c);

}  // namespace jpg_coef_testing
