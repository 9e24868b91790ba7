// Samples of 1, 2 or 4 bytes in their storage form, read and written through memcpy (rows hold
// no alignment promise).
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t px_sample_get(const uint8_t* p, int64_t bytes) {
    switch (bytes) {
        case 1: return *p;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

inline int64_t px_sample_read(const uint8_t* p, int64_t bytes, bool is_signed) {
    const uint64_t v = px_sample_get(p, bytes);
    if (!is_signed) return static_cast<int64_t>(v);
    if (bytes == 1) return static_cast<int8_t>(v);
    if (bytes == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

// Keeps the low bytes of v.
inline void px_sample_put(uint8_t* p, int64_t bytes, int64_t v) {
    switch (bytes) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: {
            const auto u = static_cast<uint16_t>(v);
            std::memcpy(p, &u, 2);
            break;
        }
        default: {
            const auto u = static_cast<uint32_t>(v);
            std::memcpy(p, &u, 4);
            break;
        }
    }
}
