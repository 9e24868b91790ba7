// Our JPEG decoder at its codec entry (JPEG_test_decode: the decoder with its row stage, as the
// JFIF reader drives it) against libjpeg-turbo (islow DCT, fancy upsampling, its vector code;
// jpeg_read_scanlines to RGB or grey) on the same files in the same run:
//   12MP_baseline_420_q85, 12MP_baseline_444_q85, 12MP_baseline_grey_q85
//       4000 x 3000 baseline files at quality 85 (4:2:0, 4:4:4, greyscale);
//   1MP_baseline_420_q90      1000 x 1000 baseline, 4:2:0, quality 90 (per-image set-up shows);
//   12MP_progressive_420_q90  4000 x 3000 progressive (libjpeg-turbo's standard scan script with
//                             successive approximation), 4:2:0, quality 90.
// Ours runs with the vector paths on (pxcore), off (pxcore_scalar), and with the rows handed over
// through a scratch row as the JFIF reader takes them (pxcore_rows_handed_over). The PX_load_mem
// road of the same files is jpeg_load_bench. Run with --benchmark_repetitions=5 and taskset on one
// CPU; the ratio lines at the end take the best repetition of each side. JSIMD_FORCENONE=1 gives
// libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "jpeg_bench_files.h"
#include "jpeg_testing.h"
#include "runtime/lib_startup.h"
#include "runtime/settings.h"

namespace {

using jpeg_bench::FileSpec;
using jpeg_bench::Layout;

const FileSpec kFiles[] = {
    {"12MP_baseline_420_q85", 4000, 3000, 85, Layout::yuv420, false},
    {"12MP_baseline_444_q85", 4000, 3000, 85, Layout::yuv444, false},
    {"12MP_baseline_grey_q85", 4000, 3000, 85, Layout::grey, false},
    {"1MP_baseline_420_q90", 1000, 1000, 90, Layout::yuv420, false},
    {"12MP_progressive_420_q90", 4000, 3000, 90, Layout::yuv420, true},
};

jpeg_bench::Files g_files(kFiles);

void pxcore_decode(benchmark::State& state, size_t index, int32_t vector_paths, bool rows_in_place) {
    const FileSpec& spec = kFiles[index];
    const std::vector<uint8_t>& f = g_files.get(index);
    JpegTestOptions options;
    options.rows_in_place = rows_in_place;
    ORr_MMX_usage_set(vector_paths);
    for (auto _ : state) {
        JpegTestImage image;
        const int32_t r = JPEG_test_decode(f.data(), f.size(), options, &image);
        if (r != 0 || image.width != spec.width) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    ORr_MMX_usage_set(1);
    state.SetBytesProcessed(state.iterations() * jpeg_bench::output_bytes(spec));
    state.counters["file_bytes"] = static_cast<double>(f.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    for (size_t i = 0; i < std::size(kFiles); ++i) {
        const std::string name = kFiles[i].name;
        auto reg = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(1.0); };
        reg(benchmark::RegisterBenchmark(("pxcore/" + name).c_str(),
                                         [i](benchmark::State& s) { pxcore_decode(s, i, 1, true); }));
        reg(benchmark::RegisterBenchmark(("libjpeg_turbo/" + name).c_str(), [i](benchmark::State& s) {
            jpeg_bench::libjpeg_turbo_decode(s, kFiles[i], g_files.get(i));
        }));
        reg(benchmark::RegisterBenchmark(("pxcore_scalar/" + name).c_str(),
                                         [i](benchmark::State& s) { pxcore_decode(s, i, 0, true); }));
        reg(benchmark::RegisterBenchmark(("pxcore_rows_handed_over/" + name).c_str(),
                                         [i](benchmark::State& s) { pxcore_decode(s, i, 1, false); }));
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const FileSpec& spec : kFiles)
        reporter.ratio(std::string("pxcore/") + spec.name + " / " + std::string("libjpeg_turbo/") + spec.name,
                       std::string("pxcore/") + spec.name, std::string("libjpeg_turbo/") + spec.name);
    benchmark::Shutdown();
    return 0;
}
