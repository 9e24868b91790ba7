// Hand-made IOCA segments, MO:DCA documents and AFP files for the family's tests, load-test rows,
// fuzz seeds and benchmark: a segment from its parameters and coded data, cut into Image Picture
// Data fields of any size, and the carriage-control bytes of AFP put before every field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/common/byte_order.h"

namespace ioca_testing {

using bytes = std::vector<uint8_t>;

struct segment_spec {
    uint16_t width = 16, height = 16;
    uint8_t unit = 0;
    uint16_t xres = 2000, yres = 2000;
    uint8_t compression = 0x82;
    uint8_t bits = 1;
    bytes extra;  // further self-defining fields after IDE Size
    bytes data;   // coded data, in Image Data fields of at most 8153 bytes
    bool image_data = true;
    bool end = true;
};

// Begin Segment ... End Segment.
inline bytes segment(const segment_spec& s) {
    bytes out = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, s.unit};
    for (uint32_t v : {s.xres, s.yres, s.width, s.height}) append_be16(out, v);
    out.insert(out.end(), {0x95, 0x02, s.compression, 0x01, 0x96, 0x01, s.bits});
    out.insert(out.end(), s.extra.begin(), s.extra.end());
    if (s.image_data) {
        size_t at = 0;
        do {
            const size_t n = std::min<size_t>(s.data.size() - at, 8153);
            out.insert(out.end(), {0xFE, 0x92});
            append_be16(out, static_cast<uint32_t>(n));
            out.insert(out.end(), s.data.begin() + static_cast<long>(at), s.data.begin() + static_cast<long>(at + n));
            at += n;
        } while (at < s.data.size());
    }
    if (s.end) out.insert(out.end(), {0x93, 0x00, 0x71, 0x00});
    return out;
}

// One structured field.
inline void field(bytes& out, uint8_t a, uint8_t b, uint8_t c, const bytes& data) {
    append_be16(out, static_cast<uint32_t>(8 + data.size()));
    out.insert(out.end(), {a, b, c, 0x00, 0x00, 0x00});
    out.insert(out.end(), data.begin(), data.end());
}

// A document of one image object per segment, each segment cut into Image Picture Data fields of
// at most `cut` bytes.
inline bytes modca(const std::vector<bytes>& segments, size_t cut = 8000) {
    bytes out;
    field(out, 0xD3, 0xA8, 0xA8, bytes(8, 0xFF));
    for (const bytes& s : segments) {
        field(out, 0xD3, 0xA8, 0xFB, {});
        for (size_t at = 0; at < s.size(); at += cut) {
            const size_t n = std::min(cut, s.size() - at);
            field(out, 0xD3, 0xEE, 0xFB,
                  bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n)));
        }
        field(out, 0xD3, 0xA9, 0xFB, {});
    }
    field(out, 0xD3, 0xA9, 0xA8, bytes(8, 0xFF));
    return out;
}

// The same fields, each after the carriage-control byte X'5A'.
inline bytes afp(const bytes& fields) {
    bytes out;
    for (size_t at = 0; at + 8 <= fields.size();) {
        const size_t n = std::max<size_t>((size_t{fields[at]} << 8) | fields[at + 1], 8);
        out.push_back(0x5A);
        out.insert(out.end(), fields.begin() + static_cast<long>(at),
                   fields.begin() + static_cast<long>(std::min(at + n, fields.size())));
        at += n;
    }
    return out;
}

// Group 4 data of an all-white page: one vertical-0 code a row, padded.
inline bytes white_g4(uint32_t rows) {
    bytes out((rows + 7) / 8, 0xFF);
    return out;
}

}  // namespace ioca_testing
