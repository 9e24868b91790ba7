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
#include "cadkit_bench.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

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

void BM_BitmapDevicePng(benchmark::State& state) {
    bench_cadkit::timeProgram(state, {CADKIT_RENDER_EXE, "--device", files().log, files().device}, files().device,
                              files().ok);
}
// A4 at 96 dpi: 793 x 1123 pixels, as the device draws it.
void BM_CadkitRenderPng(benchmark::State& state) {
    bench_cadkit::timeProgram(state, {CADKIT_RENDER_EXE, files().log, files().direct, "--dpi", "96"}, files().direct,
                              files().ok);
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
