// Bounds on what a file's header may make a reader allocate. A header is a few bytes that can name
// any size; before a reader allocates a raster, or any buffer in proportion to the image, it asks
// here whether the stream could ever fill it. Small requests always pass (a tiny file may describe
// a small image of one colour); beyond the floor the stream must be long enough to hold the data
// the request stands for, and nothing passes the caller's ceiling. A refusal records -2051 "Can't
// read pixel data" with the requested size and the stream's length.
#pragma once

#include <cstdint>

#include "io_context.h"
#include "model/raster_limits.h"

class PXDIB;

// Requests up to this size are never refused for the stream's length.
constexpr int64_t IO_BUDGET_FLOOR = int64_t{16} << 20;

// The stream's length in bytes (its end), its position left where it was; -1 when unknown.
int64_t IO_stream_length_get(IO_context* io);

// bytes: the memory asked for; stream_needed: the fewest stream bytes that could fill it. A
// stream of unknown length (-1) allows no more than the floor. 0 when allowed, else the error
// recorded.
int32_t IO_alloc_budget_check(int64_t bytes, int64_t stream_needed, int64_t stream_length,
                              int64_t ceiling = PX_RASTER_BYTES_MAX);

// The raster of the page info describes, for a stream that stores at most bytes_per_stream_byte
// raster bytes in each of its bytes.
int32_t IO_raster_budget_check(const PXDIB* info, int64_t stream_length, int64_t bytes_per_stream_byte,
                               int64_t ceiling = PX_RASTER_BYTES_MAX);
