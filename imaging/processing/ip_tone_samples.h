// Samples of a working span: one, two or four bytes in the machine's order, signed or unsigned by
// the DIB. Tone, arithmetic and histogram operations read and write them through these functions.
#pragma once

#include <cstdint>
#include <cstring>

namespace ip_samples {

inline int64_t load(const uint8_t* p, int64_t width, bool is_signed) {
    switch (width) {
        case 1: return is_signed ? int64_t{static_cast<int8_t>(*p)} : int64_t{*p};
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return is_signed ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return is_signed ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
        }
    }
}

// The low width bytes of v.
inline void store(uint8_t* p, int64_t width, int64_t v) {
    switch (width) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: {
            const uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(p, &s, 2);
            break;
        }
        default: {
            const uint32_t s = static_cast<uint32_t>(v);
            std::memcpy(p, &s, 4);
            break;
        }
    }
}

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
