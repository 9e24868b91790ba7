// What the CCITT decoder and encoder share: the T.4 run-length code tables and the row helpers.
#pragma once

#include <cstdint>

namespace ccitt {

// One run-length code: its bit length and value (every code is at most 13 bits, its value fits
// in 8 bits: a longer code is zero bits followed by the value).
struct code {
    uint8_t length;
    uint8_t value;
    int32_t run;
};

// Per colour (0 white, 1 black): entries 0-63 terminating codes, 64-90 make-up codes 64-1728,
// 91-103 the extended make-up codes 1792-2560, 104 the EOL (run -1).
constexpr int CODE_COUNT = 105;
extern const code codes[2][CODE_COUNT];

// Decoding: a 13-bit look-ahead indexes {length, run} per colour; run >= 64 is a make-up code.
// Patterns of eight leading zero bits are the EOL and are handled before the look-up.
struct lookup {
    uint8_t length;
    int16_t run;
};
constexpr int LOOKUP_BITS = 13;
const lookup* run_lookup(int colour);

// Bit reversal of a byte (fill order 2).
const uint8_t* reversed_bytes();

constexpr int WHITE = 0;
constexpr int BLACK = 1;

// Byte count of a decoded packed row.
inline int64_t packed_row_bytes(int64_t width) { return (width + 31) / 32 * 4; }

}  // namespace ccitt
