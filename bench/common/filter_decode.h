// pxcore's side of a decode benchmark: a format filter's read entry over a file held in memory,
// its rows stored into one page, as an image module would keep them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "proc_status.h"

#include "io/fltrm.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"

namespace bench_picture {

namespace page_sink {
inline PXDIB* dib = nullptr;
inline int token = 0;
inline int32_t create(PXDIB* info, int32_t, void** image) {
    DIB_info_copy(info, &dib);
    dib->RasterAlloc();
    *image = &token;
    return 0;
}
inline int32_t valid(void* image) { return image == &token; }
inline PXDIB* page_dib(void*) { return dib; }
inline int32_t attribute_set(void*, int32_t, int64_t) { return 0; }
inline const IO_page_hooks hooks = {create, valid, page_dib, nullptr, attribute_set, nullptr};
}  // namespace page_sink

using filter_read_fn = int32_t (*)(IO_context*, void*, int32_t, int32_t, fltrm_file_state*);

// Times `read` (page 1, one page) over `file` into a page of `height` rows; the bytes counted are
// the decoded raster's.
inline void decode_through_filter(benchmark::State& state, filter_read_fn read, std::vector<uint8_t>& file,
                                  int64_t height, int64_t raster_bytes) {
    IO_page_hooks_set(&page_sink::hooks);
    for (auto _ : state) {
        void* image = nullptr;
        IO_context_scope io;
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
        load_CB_data cb;
        ORr_load_CB_data_init(&cb, &image);
        IO_load_CB_data_attach(io.get(), &cb);
        const int32_t status = read(io.get(), nullptr, 1, 1, nullptr);
        ORr_load_CB_data_done(&cb);
        if (status != 0) state.SkipWithError("pxcore failed");
        if (page_sink::dib) benchmark::DoNotOptimize(page_sink::dib->RowPtrGet(height - 1));
        DIB_info_delete(page_sink::dib);
        page_sink::dib = nullptr;
        KR_error_clear();
    }
    IO_page_hooks_set(nullptr);
    state.SetBytesProcessed(state.iterations() * raster_bytes);
}

// decode_through_filter with the growth of this process's peak resident memory over the runs as
// the "peak_MiB" counter; that growth in KiB.
inline long decode_with_peak(benchmark::State& state, filter_read_fn read, std::vector<uint8_t>& file, int64_t height,
                             int64_t raster_bytes) {
    peak_reset("self");
    const long before = status_kib("self", "VmRSS:");
    decode_through_filter(state, read, file, height, raster_bytes);
    const long peak = status_kib("self", "VmHWM:") - before;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    return peak;
}

}  // namespace bench_picture
