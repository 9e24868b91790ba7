// The tests' reader of the PGM and PPM files the fixture generators write beside each camera file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/io_testing.h"

namespace dcraw_testing {

// A binary PGM or PPM (P5, P6) of 8- or 16-bit samples: width, height, channels and the samples.
inline bool read_pnm(const std::string& path, int64_t* width, int64_t* height, int32_t* channels,
                     std::vector<uint16_t>* samples) {
    const std::vector<uint8_t> b = io_test::read_file(path);
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
    *channels = b[1] == '6' ? 3 : 1;
    size_t at = 2;
    int64_t fields[3] = {};
    for (int64_t& f : fields) {
        while (at < b.size() && (b[at] == ' ' || b[at] == '\n' || b[at] == '\r' || b[at] == '\t')) ++at;
        while (at < b.size() && b[at] >= '0' && b[at] <= '9') f = f * 10 + (b[at++] - '0');
    }
    ++at;
    *width = fields[0];
    *height = fields[1];
    const size_t n = static_cast<size_t>(fields[0] * fields[1] * *channels), unit = fields[2] > 255 ? 2 : 1;
    if (b.size() < at + unit * n) return false;
    samples->resize(n);
    for (size_t i = 0; i < n; ++i)
        (*samples)[i] = unit == 2 ? static_cast<uint16_t>(b[at + 2 * i] << 8 | b[at + 2 * i + 1]) : b[at + i];
    return true;
}

}  // namespace dcraw_testing
