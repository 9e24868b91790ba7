// cadkit-render --device: a drawing log of 100,000 primitives as one drawable through the bitmap
// device (recorded again, fitted, projected and rendered) to an A4 PNG at 96 dpi, against
// cadkit-render drawing the same log directly at the same size, in the same run. The device should
// add little. Run: cadkit_gs_bench [--benchmark_...]. Prints "ratio … ours / peer".

#include <benchmark/benchmark.h>

#include <algorithm>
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
    bench_picture::scratch_folder dir{"cadkit-gs-bench"};
    std::string log = dir.path() + "/many.gilog", device = dir.path() + "/device.png",
                direct = dir.path() + "/direct.png";
    bool ok = false;
    Files() {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(log.c_str(), "wb");
        if (!f) return;
        const std::string text = bench_cadkit::makeLog(100000);
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
    }
};

Files& files() {
    static Files f;
    return f;
}

void timeProgram(benchmark::State& state, const std::vector<std::string>& argv, const std::string& out) {
    if (!files().ok || !fs::exists(argv[0])) {
        state.SkipWithError("cannot write the log, or cadkit-render is missing");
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

void BM_BitmapDevicePng(benchmark::State& state) {
    timeProgram(state, {CADKIT_RENDER_EXE, "--device", files().log, files().device}, files().device);
}
// A4 at 96 dpi: 793 x 1123 pixels, as the device draws it.
void BM_CadkitRenderPng(benchmark::State& state) {
    timeProgram(state, {CADKIT_RENDER_EXE, files().log, files().direct, "--dpi", "96"}, files().direct);
}

BENCHMARK(BM_BitmapDevicePng)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_CadkitRenderPng)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("bitmap device PNG / cadkit-render PNG", "BM_BitmapDevicePng", "BM_CadkitRenderPng");
    benchmark::Shutdown();
    return 0;
}
