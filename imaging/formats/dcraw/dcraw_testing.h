// What the camera RAW family's tests, fuzz targets and benchmark share: identification of a byte
// block or a file, with a copy of the state it left; the read of bytes in memory; packers of the
// PowerShot A5 and 600 layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dcraw_decode.h"
#include "dcraw_pvt.h"

namespace dcraw_testing {

struct identified {
    int32_t answer = 0;
    DCRaw_state state{};
};

// Identification over bytes in memory (a stream of their length).
inline identified identify_bytes(const std::vector<uint8_t>& bytes) {
    identified out;
    std::vector<uint8_t> copy = bytes;
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    DCRaw_state* s = DCRaw_state_create();
    if (!s) return out;
    out.answer = DCRaw_identify(s, io.get(), nullptr, 0);
    std::memcpy(&out.state, s, sizeof out.state);
    out.state.tone_curve = nullptr;  // freed with the state
    DCRaw_state_delete(s);
    return out;
}

// The code of the first error (level 0) on the thread's stack, or 0.
inline int64_t first_error() {
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        char file[64], text[256];
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                          sizeof text);
        if (level == 0) return code;
    }
    return 0;
}

// step(io) over a copy of bytes in memory, with no page (the rows are dropped): the first error
// it recorded, or 0.
template <class Step>
int64_t first_error_of(const std::vector<uint8_t>& bytes, Step step) {
    std::vector<uint8_t> copy = bytes;
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    io->DIB_create_cb = nullptr;
    io->raster_set_cb = nullptr;
    KR_error_clear();
    step(io.get());
    return first_error();
}

// The DCRAW read of bytes in memory with "RECONSTRUCT_COLORS" off: the first error it recorded, or 0.
inline int64_t read_bytes(const std::vector<uint8_t>& bytes) {
    return first_error_of(bytes, [](IO_context* io) {
        DcrawControlBlock controls = DCRAW_control_defaults();
        controls.reconstruct_colors = 0;
        DCRAW_read(io, &controls, 1, 0, nullptr);
    });
}

// The preview read of bytes in memory: the first error it recorded, or 0.
inline int64_t thumbnail_bytes(const std::vector<uint8_t>& bytes) {
    return first_error_of(bytes, [](IO_context* io) { DCRAW_thumbnail_read(io, nullptr, 0, 0); });
}

// Eight 10-bit samples in ten bytes, the A5 way round (the unpacking formulas read backwards).
inline std::vector<uint8_t> canon_a5(const std::vector<std::vector<uint16_t>>& g) {
    std::vector<uint8_t> out;
    for (const auto& row : g)
        for (size_t x = 0; x + 7 < row.size(); x += 8) {
            const uint16_t* s = &row[x];
            uint8_t p[10];
            p[1] = static_cast<uint8_t>(s[0] >> 2);
            p[0] = static_cast<uint8_t>((s[0] & 3) << 6 | s[1] >> 4);
            p[3] = static_cast<uint8_t>((s[1] & 15) << 4 | s[2] >> 6);
            p[2] = static_cast<uint8_t>((s[2] & 63) << 2 | s[3] >> 8);
            p[5] = static_cast<uint8_t>(s[3]);
            p[4] = static_cast<uint8_t>(s[4] >> 2);
            p[7] = static_cast<uint8_t>((s[4] & 3) << 6 | s[5] >> 4);
            p[6] = static_cast<uint8_t>((s[5] & 15) << 4 | s[6] >> 6);
            p[9] = static_cast<uint8_t>((s[6] & 63) << 2 | s[7] >> 8);
            p[8] = static_cast<uint8_t>(s[7]);
            out.insert(out.end(), p, p + 10);
        }
    return out;
}

// The PowerShot 600 layout: rows of 896 10-bit samples in 1120 bytes (groups of eight, the low
// bits of four gathered in one byte at each end), the even rows first, then the odd.
inline std::vector<uint8_t> canon_600(const std::vector<std::vector<uint16_t>>& g) {
    std::vector<uint8_t> out;
    for (size_t pass = 0; pass < 2; ++pass)
        for (size_t y = pass; y < g.size(); y += 2)
            for (size_t x = 0; x + 7 < g[y].size(); x += 8) {
                const uint16_t* s = &g[y][x];
                const uint8_t p[10] = {
                    static_cast<uint8_t>(s[0] >> 2),
                    static_cast<uint8_t>((s[0] & 3) << 6 | (s[1] & 3) << 4 | (s[2] & 3) << 2 | (s[3] & 3)),
                    static_cast<uint8_t>(s[1] >> 2),
                    static_cast<uint8_t>(s[2] >> 2),
                    static_cast<uint8_t>(s[3] >> 2),
                    static_cast<uint8_t>(s[4] >> 2),
                    static_cast<uint8_t>(s[5] >> 2),
                    static_cast<uint8_t>(s[6] >> 2),
                    static_cast<uint8_t>(s[7] >> 2),
                    static_cast<uint8_t>((s[7] & 3) << 6 | (s[6] & 3) << 4 | (s[5] & 3) << 2 | (s[4] & 3))};
                out.insert(out.end(), p, p + 10);
            }
    return out;
}

}  // namespace dcraw_testing
