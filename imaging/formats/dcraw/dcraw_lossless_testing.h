// Small camera files whose sensor data are a lossless JPEG stream, for the hostile tests and the
// fuzz seeds: the stream's markers (one Huffman table, a lossless frame, a scan) before given
// entropy-coded bytes, in a CR2-like file of four directories (the first without
// PhotometricInterpretation, the last naming the stream and, when given, its slice table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ciff_testing.h"
#include "platform/common/byte_order.h"

namespace dcraw_testing {

using bytes = std::vector<uint8_t>;

struct lossless_frame {
    int32_t precision = 12;
    int32_t rows = 0, columns = 0;                                                    // the frame's own size
    std::vector<uint8_t> sampling = {1, 1};                                           // H of each component (V is 1)
    std::vector<uint8_t> counts = {0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // codes of each length
    std::vector<uint8_t> symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

inline void segment(bytes& b, uint16_t marker, const bytes& body) {
    append_be16(b, marker);
    append_be16(b, static_cast<uint32_t>(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

// A little-endian directory at the end of b: the entries (tag, type, count, value field), then the
// next directory's offset.
inline void ifd_put(bytes& b, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next) {
    ciff_testing::put16(b, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        ciff_testing::put16(b, e[0]);
        ciff_testing::put16(b, e[1]);
        ciff_testing::put32(b, e[2]);
        ciff_testing::put32(b, e[3]);
    }
    ciff_testing::put32(b, next);
}

// SOI, DHT, SOF3, SOS, the data, and EOI when asked.
inline bytes lossless_stream(const lossless_frame& f, const bytes& data, bool end = true) {
    bytes b = {0xFF, 0xD8};
    bytes dht = {0x00};
    dht.insert(dht.end(), f.counts.begin(), f.counts.end());
    dht.insert(dht.end(), f.symbols.begin(), f.symbols.end());
    segment(b, 0xFFC4, dht);
    const auto n = static_cast<uint8_t>(f.sampling.size());
    bytes sof = {static_cast<uint8_t>(f.precision)};
    append_be16(sof, static_cast<uint32_t>(f.rows));
    append_be16(sof, static_cast<uint32_t>(f.columns));
    sof.push_back(n);
    for (uint8_t i = 0; i < n; ++i)
        sof.insert(sof.end(), {static_cast<uint8_t>(i + 1), uint8_t(f.sampling[i] << 4 | 1), 0});
    segment(b, 0xFFC3, sof);
    bytes sos = {n};
    for (uint8_t i = 0; i < n; ++i) sos.insert(sos.end(), {static_cast<uint8_t>(i + 1), 0});
    sos.insert(sos.end(), {1, 0, 0});
    segment(b, 0xFFDA, sos);
    b.insert(b.end(), data.begin(), data.end());
    if (end) b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A CR2-like file of the model (e.g. "Canon EOS 40D") with the stream after its directories;
// slices: tag 50752 (n, w, last) when not empty; first_size: the first directory's width and
// height.
inline bytes cr2_file(const std::string& model, const bytes& stream, const std::vector<uint16_t>& slices = {},
                      uint32_t first_width = 8, uint32_t first_height = 8) {
    using ciff_testing::put32;
    // Directories at fixed places, their values in a block after them.
    const uint32_t ifd[4] = {8, 200, 240, 280}, values = 400, make_at = values, model_at = values + 16,
                   slices_at = values + 96, stream_at = values + 128;
    bytes b = {'I', 'I', 42, 0};
    put32(b, ifd[0]);
    const auto directory = [&](uint32_t at, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next) {
        b.resize(at, 0);
        ifd_put(b, entries, next);
    };
    directory(ifd[0],
              {{256, 4, 1, first_width},
               {257, 4, 1, first_height},
               {271, 2, 6, make_at},
               {272, 2, static_cast<uint32_t>(model.size() + 1), model_at}},
              ifd[1]);
    directory(ifd[1], {{256, 4, 1, 4}}, ifd[2]);
    directory(ifd[2], {{256, 4, 1, 4}}, ifd[3]);
    std::vector<std::array<uint32_t, 4>> last = {
        {256, 4, 1, 2}, {257, 4, 1, 2}, {273, 4, 1, stream_at}, {279, 4, 1, static_cast<uint32_t>(stream.size())}};
    if (!slices.empty()) last.push_back({50752, 3, static_cast<uint32_t>(slices.size()), slices_at});
    directory(ifd[3], last, 0);
    b.resize(stream_at, 0);
    const std::string make = "Canon";
    std::copy(make.begin(), make.end(), b.begin() + make_at);
    std::copy(model.begin(), model.end(), b.begin() + model_at);
    for (size_t i = 0; i < slices.size(); ++i) {
        b[slices_at + 2 * i] = static_cast<uint8_t>(slices[i]);
        b[slices_at + 2 * i + 1] = static_cast<uint8_t>(slices[i] >> 8);
    }
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

}  // namespace dcraw_testing
