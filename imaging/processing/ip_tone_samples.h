// Samples of a working span (one, two or four bytes, signed or unsigned by the DIB) as the tone,
// arithmetic and histogram operations read and write them, and a channel's range.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/sample_bytes.h"

namespace ip_samples {

// The sample readers of the whole library, under the names the tone code uses.
inline int64_t load(const uint8_t* p, int64_t width, bool is_signed) { return px_sample_read(p, width, is_signed); }
inline void store(uint8_t* p, int64_t width, int64_t v) { px_sample_put(p, width, v); }

// The range of a channel whose maximum is max: unsigned 0..max; signed -hi-1..hi with hi = max / 2.
struct range {
    int64_t lo = 0, hi = 0, mid = 0;
    range(int64_t max, bool is_signed) {
        hi = is_signed ? max / 2 : max;
        lo = is_signed ? -hi - 1 : 0;
        mid = (lo + hi) / 2;
    }
    int64_t clamp(int64_t v) const { return v < lo ? lo : (v > hi ? hi : v); }
};

}  // namespace ip_samples
