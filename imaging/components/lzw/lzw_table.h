// The LZW string tables of the decoders.
//
// string_table (the GIF reader): each code's prefix code, first and last byte, and the stack its
// string is expanded onto. Strings never exceed the stack: an expansion that would (a cycle or a
// chain of damaged entries) is refused.
//
// span_table (the TIFF strip decoder): each code's string as a span of bytes the strip already
// holds (every entry is the previous code's output and the next one's first byte, both written
// side by side), or one of the root bytes. A string is copied rather than walked, so no lookup
// depends on the one before it.
#pragma once

#include <cstdint>

namespace lzw {

constexpr int32_t kTableSize = 4096;
constexpr uint16_t kSingle = 0xFFFE;
constexpr uint16_t kUndefined = 0xFFFF;

struct string_table {
    uint16_t prefix[kTableSize];
    uint8_t first[kTableSize];
    uint8_t last[kTableSize];
    uint8_t stack[kTableSize];
    // String lengths, for decoders that write a string straight into its place: 0 marks a string
    // that cannot be expanded (it hangs from an undefined or its own code).
    uint16_t length[kTableSize];

    // Codes below roots are single values; the rest are undefined.
    void reset(int32_t roots) {
        for (int32_t i = 0; i < roots; ++i) {
            prefix[i] = kSingle;
            first[i] = last[i] = static_cast<uint8_t>(i);
            length[i] = 1;
        }
        for (int32_t i = roots; i < kTableSize; ++i) {
            prefix[i] = kUndefined;
            length[i] = 0;
        }
    }

    // Writes the string of code at the end of the stack; its length, or -1 when the chain meets
    // an undefined entry or is longer than the stack.
    int32_t expand(int32_t code) {
        int32_t n = 0;
        for (;;) {
            if (code < 0 || code >= kTableSize || n >= kTableSize) return -1;
            const uint16_t p = prefix[code];
            if (p == kUndefined) return -1;
            stack[kTableSize - 1 - n++] = last[code];
            if (p == kSingle) return n;
            code = p;
        }
    }
};

// The 256 root strings, padded so that a copy may read two whole 8-byte words from any of them.
struct root_bytes {
    uint8_t byte[256 + 16];
    constexpr root_bytes() : byte{} {
        for (int i = 0; i < 256; ++i) byte[i] = static_cast<uint8_t>(i);
    }
};
inline constexpr root_bytes kRootBytes{};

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
