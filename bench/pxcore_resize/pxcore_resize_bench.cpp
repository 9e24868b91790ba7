// A 6000 x 4000 RGB image (8 bits a sample, a smooth picture with noise) reduced to 1500 x 1000
// with bilinear interpolation (the downscale filter) and with the box average, beside libvips in
// the same run: `vips resize 0.25 --kernel linear` and `vips shrink 4 4` on a .v file (libvips'
// own mapped raw format), once with its default thread pool and once on one thread. The peer's
// times include starting the program and writing its output; `vips copy` of the same file shows
// that overhead. Throughput is counted in source bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../common/photo_like_dib.h"
#include "../common/scratch_folder.h"
#include "ip_geometry.h"
#include "model/px_dib.h"
#include "model/px_page.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kBytes = kWidth * kHeight * 3;

PXDIB* source_dib() { return bench_picture::photo_like_dib(kWidth, kHeight); }

void ours(benchmark::State& state, int32_t method) {
    PXDIB* src = source_dib();
    PXBilinearInterpolationOptions bilinear;
    PXAverageInterpolationOptions box;
    const PXInterpolationOptions* options = method == 2 ? static_cast<PXInterpolationOptions*>(&bilinear) : &box;
    for (auto _ : state) {
        std::unique_ptr<PXDIB> out(ORb_IP_resize_std(src, kWidth / 4, kHeight / 4, options));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The source as a .v file, made once with vips rawload from the same pixels.
const std::string& vips_source() {
    static const bench_picture::scratch_folder scratch("pxresize_bench");
    static const std::string path = [] {
        const std::string& folder = scratch.path();
        if (folder.empty()) return std::string();
        const std::string raw = folder + "/src.raw", v = folder + "/src.v";
        PXDIB* src = source_dib();
        FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) return std::string();
        for (int64_t y = 0; y < kHeight; ++y) std::fwrite(src->RowPtrGet(y), 1, kWidth * 3, f);
        std::fclose(f);
        const std::string cmd = "vips rawload '" + raw + "' '" + v + "' 6000 4000 3 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return std::string();
        std::remove(raw.c_str());
        return v;
    }();
    return path;
}

void peer(benchmark::State& state, const char* operation, bool one_thread) {
    const std::string& src = vips_source();
    if (src.empty()) {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string dest = src.substr(0, src.rfind('/')) + "/dest.v";
    const std::string cmd =
        std::string(one_thread ? "VIPS_CONCURRENCY=1 " : "") + "vips " +
        std::string(operation).replace(std::string(operation).find("%s"), 2, "'" + src + "' '" + dest + "'") +
        " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("vips failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK_CAPTURE(ours, bilinear, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, box_average, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peer, vips_resize_linear, "resize %s 0.25 --kernel linear", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, vips_resize_linear_1thread, "resize %s 0.25 --kernel linear", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, vips_shrink, "shrink %s 4 4", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peer, vips_shrink_1thread, "shrink %s 4 4", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peer, vips_copy_1thread, "copy %s", true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
