// The row buffer every loader fills and hands to the load, and the allocation helpers the loaders
// share: a failed allocation is recorded once, as the loaders' other failures are.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "dcraw_decode.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "runtime/os_platform.h"

template <typename T>
bool dc_vector_resize(std::vector<T>& v, uint64_t count, int64_t* result) {
    try {
        v.assign(static_cast<size_t>(count), T{});
        return true;
    } catch (const std::bad_alloc&) {
        *result = DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, static_cast<int64_t>(count * sizeof(T)));
        return false;
    }
}

// Sensor data (or a table of theirs) that begin at `at`, in 64-bit arithmetic: they lie in the
// stream when they begin before its end. Data the file cannot hold are refused (-2051 recorded
// into *result), never read from wherever a seek would stop.
inline bool dc_data_in_file(IO_context* io, int64_t at, int64_t* result) {
    const int64_t length = IO_stream_length_get(io);
    if (at >= 0 && at < length) return true;
    *result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, at, length);
    return false;
}

struct dc_rows {
    std::vector<uint16_t> row;
    int64_t bytes = 0;
    int64_t result = 0;  // the last failing call's result

    // A row of width pixels of the given samples, zeroed.
    bool init(const dc_load& l, int32_t samples) {
        const int64_t n = l.s->width * samples;
        if (n <= 0) {
            result = DCRAW_ERR(KR_E_INVALID_FILE_HEADER, l.s->width, samples);
            return false;
        }
        bytes = 2 * n;
        return dc_vector_resize(row, static_cast<uint64_t>(n) + 16, &result);
    }
    // A row of coded data: -2051 recorded when its bits ran past the stream's end (the load
    // ends), else the row delivered; non-zero when the loader stops.
    int64_t put_coded(const dc_load& l, const dc_bits& bits, int64_t index, int64_t stored) {
        if (bits.short_read) return result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, index, stored);
        put(l, index);
        return 0;
    }
    // Row index of the raster; non-zero when the load refused it.
    int32_t put(const dc_load& l, int64_t index) {
        if (l.collect) {
            std::memcpy(l.collect + index * (bytes / 2), row.data(), static_cast<size_t>(bytes));
            return 0;
        }
        const int32_t r = IO_raster_set(l.io, row.data(), index, bytes);
        if (r != 0) result = r;
        return r;
    }
};
