/*
 * Weighs a requested size against the stream: the raster check works out the raster's bytes and
 * the fewest stream bytes behind them, then leaves the verdict to the allocation check.
 */
#include "io_budget.h"

#include "io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

int64_t IO_stream_length_get(IO_context* io) {
    if (!io) return -1;
    const int64_t position = IO_tell(io);
    const int64_t end = IO_seek(io, 0, OS_SEEK_END);
    IO_seek(io, position, OS_SEEK_BEGIN);
    return end;
}

int32_t IO_alloc_budget_check(int64_t bytes, int64_t stream_needed, int64_t stream_length, int64_t ceiling) {
    const bool fits = bytes >= 0 && bytes <= ceiling &&
                      (bytes <= IO_BUDGET_FLOOR || (stream_needed >= 0 && stream_needed <= stream_length));
    if (fits) return 0;
    return KR_FAIL(-2051, bytes, stream_length);
}

int32_t IO_raster_budget_check(const PXDIB* info, int64_t stream_length, int64_t bytes_per_stream_byte,
                               int64_t ceiling) {
    const int64_t row = IO_raster_size_get(info);
    const int64_t height = info ? DIB_height_get(info) : -1;
    // An empty or overflowing raster, or no info at all, becomes -1, which is refused even below
    // the floor.
    const int64_t bytes = row > 0 && height > 0 ? px_checked_mul(row, height) : -1;
    const int64_t per = bytes_per_stream_byte > 0 ? bytes_per_stream_byte : 1;
    // Rounds up without a sum that could overflow: 10 bytes at 4 per stream byte need 2 + 1 = 3.
    const int64_t needed = bytes < 0 ? -1 : bytes / per + (bytes % per != 0);
    return IO_alloc_budget_check(bytes, needed, stream_length, ceiling);
}
