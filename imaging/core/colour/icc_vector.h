// Vector-instruction form of a device link's row conversion from 8-bit RGB through a three-input
// printer table to four 8-bit outputs, compiled for several instruction sets and chosen at run time.
#pragma once

#include <cstdint>

// What the row conversion reads: the link's grid and axes and the destination table, all prepared
// when the link is built.
struct PXICCLinkKernel {
    // The link's grid, three connection values a node, followed by one value of padding.
    const uint16_t* link = nullptr;
    // Per input channel and 8-bit value: the weight (bits 0-15), the node index (bits 16-23) and
    // bit 24 set on the top value (no next node).
    const uint32_t* axes = nullptr;  // 3 x 256
    uint32_t link_strides[3] = {};
    // The destination table's input curves (null where a curve is the identity), entries each.
    const uint16_t* input_tables[3] = {};
    uint32_t input_entries = 0;
    uint32_t narrow = 0;  // an 8-bit table: connection values widened by 257 / 256 first
    uint32_t grid = 0;
    uint32_t clut_strides[3] = {};
    const uint16_t* clut = nullptr;  // four outputs a node
    // The table's output curves (null where a curve is the identity), entries each; the interpolated
    // value through its curve is then rounded to 8 bits.
    const uint16_t* output_tables[4] = {};
    uint32_t output_entries = 0;
};

// Converts whole vectors of pixels (three bytes in, four out) from the start of the row, each
// exactly as the scalar link path gives it (the fixed-point sums are taken modulo 2^32: each is a
// weighted mean of 16-bit values scaled by 2^16, so its true value fits and the wrap is exact).
// Returns the number of pixels converted; the caller converts the rest.
int64_t ICC_link_row_cmyk8_vector(const PXICCLinkKernel& kernel, const uint8_t* source, uint8_t* destination,
                                  int64_t count);
