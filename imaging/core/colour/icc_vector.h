// Vector-instruction form of the trilinear step of a four-output colour table, compiled for
// several instruction sets and chosen at run time.
#pragma once

#include <cstdint>

// One block of pixels: for pixel i, the table corner at clut + offset[i], the steps to the next
// node along the three inputs and the fractions (0..65535) along them. Writes four values a pixel
// to out, each exactly what the 64-bit fixed-point evaluation of the exact path gives (the
// products stay below 2^33, exact in double precision, and the shifts become floors).
struct PXICCTrilinearBlock {
    static constexpr int kPixels = 64;
    int64_t offset[kPixels], s0[kPixels], s1[kPixels], s2[kPixels];
    int64_t f0[kPixels], f1[kPixels], f2[kPixels];
};
void ICC_trilinear4_vector(const uint16_t* clut, const PXICCTrilinearBlock& block, int64_t count, int32_t* out);
