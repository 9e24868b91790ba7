// Checked size arithmetic for rasters. Every size that decides an allocation (rows x stride,
// width x channels x depth, row tables, run lists) goes through these helpers, and anything above
// PX_RASTER_BYTES_MAX is refused before memory or a mapped file is requested.
#pragma once

#include <cstdint>

// Largest raster, row table or row buffer the image model allocates: 64 GiB.
constexpr int64_t PX_RASTER_BYTES_MAX = int64_t{1} << 36;

// a * b, or -1 when either is negative or the product overflows.
inline int64_t px_checked_mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return -1;
    return r;
}

// a + b, or -1 when either is negative or the sum overflows.
inline int64_t px_checked_add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return -1;
    return r;
}

// Bytes of a row of width samples of bits each, padded to a multiple of 8 bytes; -1 when the
// size does not fit.
inline int64_t px_row_bytes_padded8(int64_t bits_per_sample, int64_t samples) {
    const int64_t bits = px_checked_mul(bits_per_sample, samples);
    const int64_t sum = bits < 0 ? -1 : px_checked_add(bits, 63);
    return sum < 0 ? -1 : ((sum >> 3) & ~int64_t{7});
}

// True when size is a usable allocation size (0 .. PX_RASTER_BYTES_MAX).
inline bool px_raster_size_ok(int64_t size) { return size >= 0 && size <= PX_RASTER_BYTES_MAX; }
