// PackBits: a header byte n < 128 copies the next n + 1 bytes, n > 128 repeats the next byte
// 257 - n times, 128 does nothing.
#pragma once

#include <cstdint>

// Decodes at most in_size bytes into at most out_size bytes; the bytes produced. *consumed, when
// given, receives the input bytes used. Never reads or writes outside the two buffers.
int64_t PACKBITS_decode(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size,
                        int64_t* consumed = nullptr);

// The most bytes PACKBITS_encode makes of n bytes: pairs of equal bytes take four each.
constexpr int64_t PACKBITS_bound(int64_t n) { return 2 * n + 2; }

// Encodes n bytes into out (room for PACKBITS_bound(n)); the bytes produced. The first byte of a
// run of equal bytes ends the literal before it and the run's packet covers the rest, so
// 41 41 41 41 packs as 00 41 FE 41; a literal packet holds at most 127 bytes in the middle of a
// row, a repeat at most 128.
int64_t PACKBITS_encode(const uint8_t* in, int64_t n, uint8_t* out);
