// A 6000 x 4000 RGB page (8 bits a sample, a smooth picture with noise) reduced to 600 x 400 by
// exact area average through PXPage_display_to_DIB into a 24-bit bottom-up bitmap, beside
// libvips' shrink (a box average too) in the same process: one thread (vips_concurrency_set(1)),
// its operation cache off, the source wrapped from memory and the result written to memory so the
// whole pipeline runs. Run with --benchmark_repetitions=5 under `taskset -c <cpu>`; the ratio
// printed at the end compares the fastest repetition of each side. Throughput is counted in
// source bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "dspl_bitmap_writer.h"
#include "dspl_exporter.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

#ifdef DSPL_EXPORT_BENCH_VIPS
#include "../common/vips_one_thread.h"
#endif

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kBytes = kWidth * kHeight * 3;
constexpr int64_t kW = kWidth / 10;
constexpr int64_t kH = kHeight / 10;

void ours_display(benchmark::State& state) {
    HIORRA page = bench_picture::photo_like_page(kWidth, kHeight);
    PXDsplGroup group;
    group.image_rect = {0, 0, kWidth, kHeight};
    group.antialias = 0x11001;
    PXDsplStageState stage{};
    for (int k = 0; k < 256; ++k) stage.lut_red[k] = stage.lut_green[k] = stage.lut_blue[k] = static_cast<uint8_t>(k);
    const int64_t stride = PXBitmapWriter_stride(kW, 24);
    std::vector<uint8_t> bits(static_cast<size_t>(stride * kH));
    PXDsplBuffer buffer{};
    buffer.bits_per_pixel = 24;
    buffer.width = kW;
    buffer.rows = kH;
    buffer.pixels = bits.data();
    buffer.pixel_size = static_cast<int32_t>(bits.size());
    const PXDsplRect tile{0, 0, kW, kH}, destination{0, 0, kW, kH};
    for (auto _ : state) {
        if (PXPage_display_to_DIB(page_of(page), &group, &tile, &destination, &stage, nullptr, &buffer, nullptr,
                                  nullptr, &group) != 0) {
            state.SkipWithError("PXPage_display_to_DIB failed");
            return;
        }
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ours_display)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef DSPL_EXPORT_BENCH_VIPS
void peer_shrink(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = bench_picture::photo_like_bytes(kWidth, kHeight);
    for (auto _ : state) {
        const std::size_t length = bench_picture::vips_rgb_to_memory(
            pixels, kWidth, kHeight,
            [](VipsImage* in, VipsImage** out) { return vips_shrink(in, out, 10.0, 10.0, nullptr); });
        if (length != static_cast<std::size_t>(kW * kH * 3)) {
            state.SkipWithError("vips_shrink failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(peer_shrink)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "dspl_export_bench: library start-up failed\n");
        return 1;
    }
#ifdef DSPL_EXPORT_BENCH_VIPS
    if (!bench_picture::vips_one_thread_start(argv[0])) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PXPage_display_to_DIB area average / vips_shrink", "ours_display", "peer_shrink");
    return 0;
}
