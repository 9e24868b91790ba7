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
#include "primitive_log.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

long lastPeakKiB = 0;

int run(const std::vector<std::string>& argv) { return bench_picture::run_quiet(argv, &lastPeakKiB); }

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
        ok = run({CADKIT_RENDER_EXE, log, svg}) == 0;
    }
};

Files& files() {
    static Files f;
    return f;
}

void timeProgram(benchmark::State& state, const std::vector<std::string>& argv, const std::string& out) {
    if (!files().ok || !fs::exists(argv[0])) {
        state.SkipWithError("cannot make the log and its SVG, or the program is missing");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        if (run(argv) != 0) {
            state.SkipWithError(("failed: " + argv[0]).c_str());
            return;
        }
        peak = std::max(peak, lastPeakKiB);
    }
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

// A4 at 96 dpi: 793 x 1123 pixels on both sides.
void BM_CadkitRenderPng(benchmark::State& state) {
    timeProgram(state, {CADKIT_RENDER_EXE, files().log, files().ours, "--dpi", "96"}, files().ours);
}
void BM_RsvgConvertOfOurSvg(benchmark::State& state) {
    timeProgram(state, {"/usr/bin/rsvg-convert", "-w", "793", "-h", "1123", files().svg, "-o", files().theirs},
                files().theirs);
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
