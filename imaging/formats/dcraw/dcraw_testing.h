// What the camera RAW family's tests, fuzz targets and benchmark share: identification of a byte
// block or a file, with a copy of the state it left.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace dcraw_testing
