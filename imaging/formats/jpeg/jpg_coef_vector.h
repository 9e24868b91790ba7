// The byte shuffles of the coefficient transform: the channel-interleaved rows of the coefficient
// image split into one plane per channel and joined again. The vector forms are compiled for
// several instruction sets with Highway and chosen at run time; they give exactly what the scalar
// loops give, which stay the reference and serve when vector code is switched off.
#pragma once

#include <cstdint>

// count samples of n interleaved channels at in into planes[0..n) (planes[c][x] = in[x * n + c]).
void JPG_coef_split(const uint8_t* in, int64_t count, int32_t n, uint8_t* const* planes, bool vector);
// The reverse: out[x * n + c] = planes[c][x].
void JPG_coef_join(const uint8_t* const* planes, int64_t count, int32_t n, uint8_t* out, bool vector);
// One 8 x 8 block of coefficients from a channel's plane into another's: p and q are the blocks'
// first bytes, the widths the planes' bytes a row, rh and rv each side's replication of a
// coefficient's bytes across and of its rows down (the first replica is read); the block is
// transposed when bit 0 of map is set, then the coefficients whose mask (negate, 64 entries in the
// result's natural order) is all ones are negated. False when it was not done: the vector form
// was not available for these replications; the caller moves the block itself.
bool JPG_coef_block_move(const uint8_t* p, int64_t src_width, int32_t src_rh, int32_t src_rv, int32_t map,
                         const uint16_t* negate, uint8_t* q, int64_t dst_width, int32_t dst_rh, int32_t dst_rv);
// The decoder's coefficient rows of three components interleaved into a row of the coefficient
// image, each byte's level shift undone (byte ^ 0x80): luminance s0 byte for byte, the chroma rows
// s1 and s2 each byte repeated 1 << shift times (shift 0, 1 or 2). The vector form; the samples
// done, a multiple of 16 (the rest are the caller's).
int64_t JPG_coef_rows_interleave(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, uint8_t* out, int64_t width,
                                 int32_t shift);
