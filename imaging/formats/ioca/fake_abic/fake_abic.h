// What the ABIC stand-in records of each call, read by the tests through fake_abic_calls.
#pragma once

#include <cstdint>

struct fake_abic_call {
    int32_t kind;
    int64_t data_length;
    int32_t reserved1, reserved2;
    int32_t white_is_one;
    int64_t width, height;
    int64_t bytes_read;
};

// The calls so far: up to max records into out; their number.
using fake_abic_calls_fn = int32_t (*)(fake_abic_call* out, int32_t max);
