// A 6000 x 4000 RGB image (8 bits a sample, a smooth picture with noise) reduced to 1500 x 1000
// with bicubic and bilinear interpolation (the downscale filter) and with the box average, beside
// libvips' reduce with its cubic and linear kernels in the same process: one thread
// (vips_concurrency_set(1)), its operation cache off, the source wrapped from memory and the
// result written to memory so that the whole pipeline runs. Ours is timed through the exported
// PX_IP_resize (a fresh copy of the page per iteration, made outside the timing) and through
// ORb_IP_resize_std right under it. Run with --benchmark_repetitions=5 under `taskset -c <cpu>`;
// the ratios printed at the end compare the fastest repetition of each side. Throughput is
// counted in source bytes.
#include <benchmark/benchmark.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "ip_geometry.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

#ifdef PXRESIZE_BENCH_VIPS
#include "../common/vips_one_thread.h"
#endif

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kBytes = kWidth * kHeight * 3;

PXDIB* source_dib() { return bench_picture::photo_like_dib(kWidth, kHeight); }

std::unique_ptr<PXInterpolationOptions> options_for(int32_t method) {
    if (method == 8) return std::make_unique<PXBicubicInterpolationOptions>();
    if (method == 2) return std::make_unique<PXBilinearInterpolationOptions>();
    return std::make_unique<PXAverageInterpolationOptions>();
}

void ours_std(benchmark::State& state, int32_t method) {
    PXDIB* src = source_dib();
    const auto options = options_for(method);
    for (auto _ : state) {
        std::unique_ptr<PXDIB> out(ORb_IP_resize_std(src, kWidth / 4, kHeight / 4, options.get()));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void ours_api(benchmark::State& state, uint32_t method) {
    static HIORRA page = [] {
        HIORRA image = nullptr;
        return PX_image_create(source_dib(), &image) == 0 ? image : nullptr;
    }();
    if (!page) {
        state.SkipWithError("PX_image_create failed");
        return;
    }
    for (auto _ : state) {
        HIORRA copy = nullptr;
        if (PX_image_duplicate(page, &copy) != 0) {
            state.SkipWithError("PX_image_duplicate failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const PX_status r = PX_IP_resize(copy, kWidth / 4, kHeight / 4, method);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        int64_t w = 0, h = 0, bpp = 0;
        PX_image_dimensions_get(copy, &w, &h, &bpp);
        PX_image_delete(copy);
        if (r != 0 || w != kWidth / 4 || h != kHeight / 4) {
            state.SkipWithError("PX_IP_resize failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

#ifdef PXRESIZE_BENCH_VIPS
void peer_reduce(benchmark::State& state, VipsKernel kernel) {
    const std::vector<uint8_t>& pixels = bench_picture::photo_like_bytes(kWidth, kHeight);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        std::size_t length = 0;
        void* result = nullptr;
        if (in && vips_reduce(in, &out, 4.0, 4.0, "kernel", kernel, nullptr) == 0)
            result = vips_image_write_to_memory(out, &length);
        if (out) g_object_unref(out);
        if (in) g_object_unref(in);
        if (!result || length != static_cast<std::size_t>(kBytes / 16)) {
            g_free(result);
            state.SkipWithError("vips_reduce failed");
            return;
        }
        g_free(result);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK_CAPTURE(peer_reduce, vips_cubic, VIPS_KERNEL_CUBIC)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peer_reduce, vips_linear, VIPS_KERNEL_LINEAR)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK_CAPTURE(ours_api, bicubic, 8u)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(ours_api, bilinear, 2u)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(ours_std, bicubic, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_std, bilinear, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_std, box_average, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_resize_bench: library start-up failed\n");
        return 1;
    }
#ifdef PXRESIZE_BENCH_VIPS
    if (!bench_picture::vips_one_thread_start(argv[0])) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_IP_resize bicubic / vips_reduce cubic", "ours_api/bicubic", "peer_reduce/vips_cubic");
    reporter.ratio("PX_IP_resize bilinear / vips_reduce linear", "ours_api/bilinear", "peer_reduce/vips_linear");
    reporter.ratio("ORb_IP_resize_std bicubic / vips_reduce cubic", "ours_std/bicubic", "peer_reduce/vips_cubic");
    reporter.ratio("ORb_IP_resize_std bilinear / vips_reduce linear", "ours_std/bilinear", "peer_reduce/vips_linear");
    return 0;
}
