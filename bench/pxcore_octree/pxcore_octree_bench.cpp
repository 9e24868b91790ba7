// A 4000 x 3000 RGB photo-like image (8 bits a sample) reduced to 256 colours by the octree
// (palette from the image, mapping with error diffusion) beside `convert -limit thread 1 -colors
// 256` of the same pixels in the same run. The peer's time includes starting the program and
// reading and writing its files; `convert -limit thread 1` of the PPM to itself shows that
// overhead. Each of our iterations works on a fresh copy of the page, made outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "../common/scratch_folder.h"
#include "ip_reduce.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;
constexpr int64_t kBytes = kWidth * kHeight * 3;

PXDIB* source_dib() { return bench_picture::photo_like_dib(kWidth, kHeight); }

void ours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        HIORRA image = nullptr;
        ORb_image_create_from_DIB(source_dib()->Duplicate(), &image);
        state.ResumeTiming();
        const int32_t status = iPX_IP_color_reduce_octree(image, 0, 256, 0, nullptr);
        state.PauseTiming();
        iPX_image_delete(image);
        state.ResumeTiming();
        if (status != 0) {
            state.SkipWithError("reduction failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The source as a PPM file, made once from the same pixels.
const std::string& folder() {
    static const bench_picture::scratch_folder scratch("pxoctree_bench");
    static const std::string path = [] {
        const std::string dir = scratch.path();
        if (dir.empty() || std::system("convert -version >/dev/null 2>&1") != 0) return std::string();
        scratch.write_ppm("src.ppm", kWidth, kHeight,
                          [](int64_t y) { return static_cast<const uint8_t*>(source_dib()->RowPtrGet(y)); });
        return dir;
    }();
    return path;
}

void peer(benchmark::State& state, const char* command) {
    const std::string& dir = folder();
    if (dir.empty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string cmd = "cd '" + dir + "' && " + command + " 2>/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(ours)->Name("octree_256")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);
BENCHMARK_CAPTURE(peer, convert_colors_256, "convert -limit thread 1 src.ppm -colors 256 out.ppm")
    ->Name("convert_colors_256")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(peer, convert_copy, "convert -limit thread 1 src.ppm out.ppm")
    ->Name("convert_copy")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    iPX_library_startup();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("octree 256 colours / convert -colors 256", "octree_256", "convert_colors_256");
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
