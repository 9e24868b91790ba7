// Bytes with their bit order reversed (bit 0 becomes bit 7): for data stored with the least
// significant bit first (fill order 2) and for codes written least significant bit first.
#pragma once

#include <array>
#include <cstdint>

namespace px_bit_reverse_detail {
constexpr std::array<uint8_t, 256> make() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
        t[v] = static_cast<uint8_t>(r);
    }
    return t;
}
}  // namespace px_bit_reverse_detail

inline constexpr std::array<uint8_t, 256> kBitReversedBytes = px_bit_reverse_detail::make();
