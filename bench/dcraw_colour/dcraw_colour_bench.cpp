// Camera RAW colour processing of a 5472 x 3648 (20-megapixel) Bayer DNG written by the DNG read
// tests' generator: PX_load_file with the default controls (black and white scaling, bilinear
// demosaic, camera to sRGB, tone and gamma tables) against dcraw_emu -q 0 (bilinear) on the same
// file, its 16-bit picture written to /dev/null; and the same load without the tone step against
// dcraw_emu's linear rendering (-4). The ratio lines compare the best repetitions; the peak_MiB
// counters are our process's resident high-water mark during the loads and the peer's.
//
//   taskset -c 3 build/bench/dcraw_colour/dcraw_colour_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/best_times.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "io/format_ids.h"
#include "runtime/lib_startup.h"

namespace {

std::string g_file;

void BM_ours(benchmark::State& state) {
    PX_fltr_ctrl_set(FMT_DNG, "APPLY_TONE_CORRECTION", static_cast<uint64_t>(state.range(0)), 4);
    bench_picture::peak_reset("self");
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_file(g_file.c_str(), &image) != 0 || !image) {
            state.SkipWithError("PX_load_file failed");
            break;
        }
        PX_image_delete(image);
    }
    state.counters["peak_MiB"] = static_cast<double>(bench_picture::status_kib("self", "VmHWM:")) / 1024;
    PX_fltr_ctrl_set(FMT_DNG, "APPLY_TONE_CORRECTION", 1, 4);
}

void BM_peer(benchmark::State& state) {
    if (state.range(0))
        bench_picture::time_peer(state, {"/usr/bin/dcraw_emu", "-q", "0", "-6", "-o", "1", "-w", "-Z", "-", g_file});
    else
        bench_picture::time_peer(state, {"/usr/bin/dcraw_emu", "-q", "0", "-4", "-o", "1", "-w", "-Z", "-", g_file});
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    bench_picture::scratch_folder dir("dcraw_colour_bench");
    g_file = dir.path() + "/bayer_large.dng";
    const std::string make = "/usr/bin/python3 " QVX_SOURCE_DIR
                             "/imaging/formats/dcraw/testdata/make_dng_fixtures.py " +
                             dir.path() + " --large 3648 5472";
    if (dir.path().empty() || std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the DNG file could not be written (python3-tifffile?)\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ours/20MP_toned", BM_ours)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcraw_emu/20MP_toned", BM_peer)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/20MP_linear", BM_ours)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcraw_emu/20MP_linear", BM_peer)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("20MP colour ours / dcraw_emu -q 0", "ours/20MP_toned", "dcraw_emu/20MP_toned");
    reporter.ratio("20MP linear ours / dcraw_emu -q 0 -4", "ours/20MP_linear", "dcraw_emu/20MP_linear");
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
