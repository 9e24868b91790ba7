// A placeable metafile of 10,000 drawing records (rectangles, ellipses, polygons, polylines and
// lines in changing pens and brushes) on an A4 page at 1440 units an inch, loaded through the load
// road (played into a 794 x 1123 page at 96 dpi) against ImageMagick rendering the same file at 96
// dpi with one thread (`convert -limit thread 1 -density 96`), in the same run. The ratio ours /
// peer is printed at the end.
//
//   taskset -c 3 build/bench/wmf_play/wmf_play_bench
#include <benchmark/benchmark.h>

#include <pxcore/pxfile.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "../common/best_times.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "platform/metafile/testing.h"
#include "runtime/lib_startup.h"

namespace {

namespace mt = platform::metafile::testing;

constexpr int kRecords = 10000;
constexpr int kUnitsW = 11906, kUnitsH = 16838;  // A4 at 1440 units an inch

bench_picture::scratch_folder g_dir("wmf_play");
std::string g_path, g_out;

void file_make() {
    mt::wmf_writer w(8);
    w.window(0, 0, kUnitsW, kUnitsH);
    uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    int drawn = 0;
    while (drawn < kRecords) {
        if (drawn % 50 == 0) {
            // New pen and brush in slots 0 and 1.
            if (drawn) w.remove(0).remove(1);
            w.pen(0, 1 + next(40), static_cast<uint32_t>(next(0xFFFFFF))).brush(static_cast<uint32_t>(next(0xFFFFFF)));
            w.select(0).select(1);
        }
        const int x = next(kUnitsW - 1500), y = next(kUnitsH - 1500), s = 200 + next(1300);
        switch (drawn % 5) {
            case 0: w.rectangle(x, y, x + s, y + s / 2); break;
            case 1: w.ellipse(x, y, x + s, y + s); break;
            case 2: w.polygon({{x, y}, {x + s, y + s / 3}, {x + s / 2, y + s}, {x, y + s / 2}}); break;
            case 3: w.polyline({{x, y}, {x + s, y}, {x + s, y + s}, {x + s / 3, y + s / 4}}); break;
            default:
                w.record(0x0214, {static_cast<int16_t>(y), static_cast<int16_t>(x)});
                w.record(0x0213, {static_cast<int16_t>(y + s), static_cast<int16_t>(x + s)});
                break;
        }
        ++drawn;
    }
    const mt::bytes file = w.build_placeable(0, 0, kUnitsW, kUnitsH, 1440);
    g_path = g_dir.path() + "/page.wmf";
    g_out = g_dir.path() + "/page.ppm";
    std::ofstream(g_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void BM_wmf_pxcore(benchmark::State& state) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_file(g_path.c_str(), &image) != 0) {
            state.SkipWithError("load failed");
            return;
        }
        PX_image_delete(image);
    }
}

void BM_wmf_magick(benchmark::State& state) {
    bench_picture::time_runs(state,
                             {"/usr/bin/convert", "-limit", "thread", "1", "-density", "96", g_path, "ppm:" + g_out});
}

BENCHMARK(BM_wmf_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->Iterations(3);
BENCHMARK(BM_wmf_magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0 || g_dir.path().empty()) {
        std::fprintf(stderr, "wmf_play_bench: set-up failed\n");
        return 1;
    }
    file_make();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("10,000-record A4 metafile ours / ImageMagick", "BM_wmf_pxcore", "BM_wmf_magick");
    benchmark::Shutdown();
    return 0;
}
