// cadkit-render turning a drawing log of 100,000 primitives (polylines, circles, filled polygons,
// arcs and dashed lines on a fitted A4 page) into a 96 dpi PNG, against rsvg-convert rasterising
// the SVG cadkit-render writes of the same log, at the same size, in the same run.
// Run: cadkit_render_bench [--benchmark_...]; needs rsvg-convert. Prints "ratio … ours / peer".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "best_times.h"
#include "cadkit_bench.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

struct Files {
    bench_picture::scratch_folder dir{"cadkit-render-bench"};
    std::string log = dir.path() + "/many.gilog", svg = dir.path() + "/many.svg", ours = dir.path() + "/ours.png",
                theirs = dir.path() + "/theirs.png";
    bool ok = false;
    Files() {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(log.c_str(), "wb");
        if (!f) return;
        const std::string text = bench_cadkit::makeLog(100000);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        long peakKiB = 0;
        ok = bench_picture::run_quiet({CADKIT_RENDER_EXE, log, svg}, &peakKiB) == 0;
    }
};

Files& files() {
    static Files f;
    return f;
}

// A4 at 96 dpi: 793 x 1123 pixels on both sides.
void BM_CadkitRenderPng(benchmark::State& state) {
    bench_cadkit::timeProgram(state, {CADKIT_RENDER_EXE, files().log, files().ours, "--dpi", "96"}, files().ours,
                              files().ok);
}
void BM_RsvgConvertOfOurSvg(benchmark::State& state) {
    bench_cadkit::timeProgram(state,
                              {"/usr/bin/rsvg-convert", "-w", "793", "-h", "1123", files().svg, "-o", files().theirs},
                              files().theirs, files().ok);
}

BENCHMARK(BM_CadkitRenderPng)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RsvgConvertOfOurSvg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("cadkit-render PNG / rsvg-convert of its SVG", "BM_CadkitRenderPng", "BM_RsvgConvertOfOurSvg");
    benchmark::Shutdown();
    return 0;
}
