// A 6000 x 4000 RGB image (8 bits a sample, a smooth picture with noise) turned by 7 degrees with
// bilinear interpolation, the size grown to hold the whole turned picture, beside libvips' rotate
// (its bilinear interpolator, the same enclosing size) in the same process: one thread
// (vips_concurrency_set(1)), its operation cache off, the source wrapped from memory and the
// result written to memory so that the whole pipeline runs. Ours is timed through the exported
// PX_IP_rotate_any_angle_ex (a fresh copy of the page per iteration, made outside the timing) and
// through ORb_IP_rotate_any_angle_std right under it. Run with --benchmark_repetitions=5 under
// `taskset -c <cpu>`; the ratios printed at the end compare the fastest repetition of each side.
// Throughput is counted in source bytes.
#include <benchmark/benchmark.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "ip_geometry.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

#ifdef PXROTATE_BENCH_VIPS
#include "../common/vips_one_thread.h"
#endif

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kBytes = kWidth * kHeight * 3;
constexpr double kDegrees = 7;

PXDIB* source_dib() {
    static PXDIB* dib = bench_picture::photo_like_dib(kWidth, kHeight);
    return dib;
}

void ours_std(benchmark::State& state) {
    PXDIB* src = source_dib();
    for (auto _ : state) {
        std::unique_ptr<PXDIB> out(ORb_IP_rotate_any_angle_std(src, kDegrees, 1, nullptr, 2));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void ours_api(benchmark::State& state) {
    static HIORRA page = [] {
        HIORRA image = nullptr;
        // The page holds the picture itself (PX_image_create takes the structure only).
        return ORb_image_create_from_DIB(source_dib()->Duplicate(), &image) == 0 ? image : nullptr;
    }();
    if (!page) {
        state.SkipWithError("the page could not be made");
        return;
    }
    for (auto _ : state) {
        HIORRA copy = nullptr;
        if (PX_image_duplicate(page, &copy) != 0) {
            state.SkipWithError("PX_image_duplicate failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const PX_status r = PX_IP_rotate_any_angle_ex(copy, kDegrees, 1, nullptr, 2);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        PX_image_delete(copy);
        if (r != 0) {
            state.SkipWithError("PX_IP_rotate_any_angle_ex failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

#ifdef PXROTATE_BENCH_VIPS
void peer_rotate(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = bench_picture::photo_like_bytes(kWidth, kHeight);
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        std::size_t length = 0;
        void* result = nullptr;
        if (in && vips_rotate(in, &out, kDegrees, "interpolate", bilinear, nullptr) == 0)
            result = vips_image_write_to_memory(out, &length);
        if (out) g_object_unref(out);
        if (in) g_object_unref(in);
        if (!result || length == 0) {
            g_free(result);
            state.SkipWithError("vips_rotate failed");
            break;
        }
        g_free(result);
    }
    g_object_unref(bilinear);
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(peer_rotate)->Name("peer_rotate/vips_bilinear")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(ours_api)->Name("ours_api/bilinear")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ours_std)->Name("ours_std/bilinear")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_rotate_bench: library start-up failed\n");
        return 1;
    }
#ifdef PXROTATE_BENCH_VIPS
    if (!bench_picture::vips_one_thread_start(argv[0])) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_IP_rotate_any_angle_ex bilinear / vips_rotate bilinear", "ours_api/bilinear",
                   "peer_rotate/vips_bilinear");
    reporter.ratio("ORb_IP_rotate_any_angle_std bilinear / vips_rotate bilinear", "ours_std/bilinear",
                   "peer_rotate/vips_bilinear");
    return 0;
}
