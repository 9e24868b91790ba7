// What the LZW decoders share: each code's string kept as a span of bytes already written (every
// entry is the previous code's output and the next one's first byte, both written side by side),
// or one of the root bytes, and the word copy that writes a string. A string is copied rather
// than walked, so no lookup depends on the one before it.
//
// span_table is the TIFF strip decoder's; the GIF decoder keeps its own (its roots vary).
#pragma once

#include <cstdint>
#include <cstring>

namespace lzw {

constexpr int32_t kTableSize = 4096;

// The 256 root strings, padded so that a copy may read two whole 8-byte words from any of them.
struct root_bytes {
    uint8_t byte[256 + 16];
    constexpr root_bytes() : byte{} {
        for (int i = 0; i < 256; ++i) byte[i] = static_cast<uint8_t>(i);
    }
};
inline constexpr root_bytes kRootBytes{};

// Copies n >= 1 bytes a word at a time, two words before any test (most strings are short): up to
// 15 bytes past dst + n are overwritten. The source ends at or before dst (an earlier part of the
// output) or lies apart from it (the root bytes), so the bytes of the string are read before any
// of them could be written over.
inline void copy_words(uint8_t* dst, const uint8_t* src, int64_t n) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
    for (int64_t k = 16; k < n; k += 8) {
        std::memcpy(&a, src + k, 8);
        std::memcpy(dst + k, &a, 8);
    }
}

struct span_table {
    // Lengths: 1 to 4096 a string; 0 a code that ends the strip when met (the clear and end codes,
    // a string hanging from an undefined code or its own); kAbsent a code not defined yet.
    static constexpr uint16_t kAbsent = 0xFFFF;
    const uint8_t* start[kTableSize];
    uint16_t length[kTableSize];

    // Codes 0-255 are the root bytes, 256 and 257 the clear and end codes, the rest undefined.
    void reset_all() {
        for (int32_t i = 0; i < 256; ++i) {
            start[i] = kRootBytes.byte + i;
            length[i] = 1;
        }
        length[256] = length[257] = 0;
        reset(kTableSize - 1);
    }
    // After a clear code: only entries up to `highest` were defined since the last reset.
    void reset(int32_t highest) {
        for (int32_t i = 258; i <= highest && i < kTableSize; ++i) length[i] = kAbsent;
    }
};

}  // namespace lzw
