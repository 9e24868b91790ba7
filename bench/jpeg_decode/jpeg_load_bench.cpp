// The load road a user takes: PX_load_mem of a JPEG file held in memory (format detection, the
// JFIF filter's set-up, the decoder, the page) against libjpeg-turbo (its vector code,
// jpeg_read_scanlines to RGB) on the same files in the same run:
//   1MP_baseline_420_q90      1000 x 1000 baseline, 4:2:0, quality 90;
//   1MP_baseline_444_q90      the same at 4:4:4;
//   12MP_progressive_420_q90  4000 x 3000 progressive (libjpeg-turbo's standard scan script), 4:2:0,
//                             quality 90;
//   12MP_baseline_420_q90     4000 x 3000 baseline, 4:2:0, quality 90.
// pxcore_scalar: our vector paths off (PX_util_MMX_usage_set(0)). Run with
// --benchmark_repetitions=5 and taskset on one CPU; the ratio lines take the best repetition.
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "jpeg_bench_files.h"

namespace {

using jpeg_bench::FileSpec;
using jpeg_bench::Layout;

const FileSpec kFiles[] = {
    {"1MP_baseline_420_q90", 1000, 1000, 90, Layout::yuv420, false},
    {"1MP_baseline_444_q90", 1000, 1000, 90, Layout::yuv444, false},
    {"12MP_progressive_420_q90", 4000, 3000, 90, Layout::yuv420, true},
    {"12MP_baseline_420_q90", 4000, 3000, 90, Layout::yuv420, false},
};

jpeg_bench::Files g_files(kFiles);

void pxcore_load(benchmark::State& state, size_t index, int32_t vector_paths) {
    const std::vector<uint8_t>& f = g_files.get(index);
    PX_util_MMX_usage_set(vector_paths);
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(f.data(), static_cast<int64_t>(f.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("PX_load_mem failed");
            break;
        }
        PX_image_delete(image);
    }
    PX_util_MMX_usage_set(1);
    state.SetBytesProcessed(state.iterations() * jpeg_bench::output_bytes(kFiles[index]));
    state.counters["file_bytes"] = static_cast<double>(f.size());
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < std::size(kFiles); ++i) {
        const std::string name = kFiles[i].name;
        auto reg = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(1.0); };
        reg(benchmark::RegisterBenchmark(("PX_load_mem/" + name).c_str(),
                                         [i](benchmark::State& s) { pxcore_load(s, i, 1); }));
        reg(benchmark::RegisterBenchmark(("libjpeg_turbo/" + name).c_str(), [i](benchmark::State& s) {
            jpeg_bench::libjpeg_turbo_decode(s, kFiles[i], g_files.get(i));
        }));
        reg(benchmark::RegisterBenchmark(("PX_load_mem_scalar/" + name).c_str(),
                                         [i](benchmark::State& s) { pxcore_load(s, i, 0); }));
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const FileSpec& spec : kFiles)
        reporter.ratio(std::string("PX_load_mem/") + spec.name + " / " + std::string("libjpeg_turbo/") + spec.name,
                       std::string("PX_load_mem/") + spec.name, std::string("libjpeg_turbo/") + spec.name);
    benchmark::Shutdown();
    return 0;
}
