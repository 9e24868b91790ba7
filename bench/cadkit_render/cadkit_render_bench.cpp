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
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

long lastPeakKiB = 0;

int run(const std::vector<std::string>& argv) { return bench_picture::run_quiet(argv, &lastPeakKiB); }

std::string makeLog(int primitives) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](double range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53) * range;
    };
    auto num = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return std::string(buf);
    };
    std::string log =
        "cadkit-gilog 1\n"
        "linetype h=30 flags=0x0 length=6 dashes=(4,-2)\n"
        "layer h=10 name=\"Dashed\" color=C2:2C3E50 lw=35 linetype=30 transparency=0x20000FF off=0 frozen=0 "
        "plottable=1\n";
    static const char* kColors[] = {"C2:C0392B", "C2:27AE60", "C2:2980B9", "C2:8E44AD", "C2:D35400"};
    for (int i = 0; i < primitives; ++i) {
        const double x = next(2000), y = next(2800);
        if (i % 1000 == 0) {
            if (i) log += "end\n";
            log += "draw Part h=" + std::to_string(100 + i / 1000) + " flags=0x1\n";
            log += std::string("  set trueColor ") + kColors[(i / 1000) % 5] + "\n  set lineWeight 25\n";
        }
        switch (i % 5) {
            case 0:
                log += "  polyline n=4 normal=- marker=-1 (" + num(x) + "," + num(y) + ",0) (" + num(x + next(30)) +
                       "," + num(y + next(30)) + ",0) (" + num(x + next(30)) + "," + num(y - next(30)) + ",0) (" +
                       num(x - next(30)) + "," + num(y + next(30)) + ",0)\n";
                break;
            case 1:
                log += "  circle center=(" + num(x) + "," + num(y) + ",0) radius=" + num(1 + next(15)) +
                       " normal=(0,0,1)\n";
                break;
            case 2:
                log += "  set fillType 1\n  polygon n=3 (" + num(x) + "," + num(y) + ",0) (" + num(x + 5 + next(10)) +
                       "," + num(y) + ",0) (" + num(x) + "," + num(y + 5 + next(10)) + ",0)\n  set fillType 2\n";
                break;
            case 3:
                log += "  circularArc center=(" + num(x) + "," + num(y) + ",0) radius=" + num(2 + next(20)) +
                       " normal=(0,0,1) start=(1,0,0) sweep=" + num(next(6)) + " type=0\n";
                break;
            default:
                log += "  set layer 10\n  set trueColor C0:0\n  polyline n=2 normal=- marker=-1 (" + num(x) + "," +
                       num(y) + ",0) (" + num(x + next(60)) + "," + num(y + next(60)) + ",0)\n  set trueColor " +
                       kColors[(i / 1000) % 5] + "\n  set layer null\n";
                break;
        }
    }
    log += "end\n";
    return log;
}

struct Files {
    bench_picture::scratch_folder dir{"cadkit-render-bench"};
    std::string log = dir.path() + "/many.gilog", svg = dir.path() + "/many.svg", ours = dir.path() + "/ours.png",
                theirs = dir.path() + "/theirs.png";
    bool ok = false;
    Files() {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(log.c_str(), "wb");
        if (!f) return;
        const std::string text = makeLog(100000);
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
