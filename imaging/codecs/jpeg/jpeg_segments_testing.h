// Test helper: walking the marker segments at the head of a JPEG stream. Header-only, for the
// programs that open the finished library by path too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpeg_test {

// The markers after SOI up to and including the first SOS, stepping by the lengths the segments
// state (a segment cut short by the end of the data still counts).
inline std::vector<uint16_t> markers_before_scan(const std::vector<uint8_t>& j) {
    std::vector<uint16_t> out;
    size_t at = 2;
    while (at + 4 <= j.size() && j[at] == 0xFF) {
        const uint16_t m = static_cast<uint16_t>(0xFF00 | j[at + 1]);
        out.push_back(m);
        if (m == 0xFFDA) break;
        at += 2 + (size_t{j[at + 2]} << 8 | j[at + 3]);
    }
    return out;
}

}  // namespace jpeg_test
