// The LZW string table of the decoders: each code's prefix code, first and last byte, and the
// stack its string is expanded onto. Strings never exceed the stack: an expansion that would
// (a cycle or a chain of damaged entries) is refused.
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

}  // namespace lzw
