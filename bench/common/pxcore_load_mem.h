// Our side of the benchmarks that time the exported load road on a file held in memory.
#pragma once

#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cstdint>
#include <vector>

namespace bench_picture {

// Each round loads the file's first page into a new image and deletes it; a failed load ends the
// benchmark with `failure`. `page_bytes` counts as processed once a round.
inline void time_load_mem(benchmark::State& state, const std::vector<uint8_t>& file, int64_t page_bytes,
                          const char* failure) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError(failure);
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page_bytes);
}

}  // namespace bench_picture
