// What the camera RAW family's tests, fuzz targets and benchmark share: identification of a byte
// block or a file, with a copy of the state it left.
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

// The DCRAW read of bytes in memory with "RECONSTRUCT_COLORS" off, rows and page going nowhere:
// the first error it recorded, or 0.
inline int64_t read_bytes(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    // No page: the rows are dropped.
    io->DIB_create_cb = nullptr;
    io->raster_set_cb = nullptr;
    DcrawControlBlock controls = DCRAW_control_defaults();
    controls.reconstruct_colors = 0;
    KR_error_clear();
    DCRAW_read(io.get(), &controls, 1, 0, nullptr);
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

}  // namespace dcraw_testing
