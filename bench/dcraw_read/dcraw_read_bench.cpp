// Loading camera files of 5472 x 3648 sensor samples (20 megapixels) with colour reconstruction
// off: 16-bit words (an Olympus E-1 layout) and 12-bit fields (a Nikon D70 layout), written by the
// read tests' generator, through PX_load_file against LibRaw's unprocessed_raw on the same files
// (which also writes the samples out as a PGM). The ratio lines compare the best repetitions; the
// peak_MiB counters are our process's resident high-water mark during the loads and the peer's.
//
//   taskset -c 3 build/bench/dcraw_read/dcraw_read_bench --benchmark_repetitions=5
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

const char* const kFiles[2] = {"olympus_e1_large.orf", "nikon_d70_large.nef"};
const char* const kNames[2] = {"20MP_16bit_words", "20MP_12bit_packed"};
std::string g_dir;

void BM_ours(benchmark::State& state) {
    const std::string file = g_dir + "/" + kFiles[state.range(0)];
    bench_picture::peak_reset("self");
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_file(file.c_str(), &image) != 0 || !image) {
            state.SkipWithError("PX_load_file failed");
            break;
        }
        PX_image_delete(image);
    }
    state.counters["peak_MiB"] = static_cast<double>(bench_picture::status_kib("self", "VmHWM:")) / 1024;
}

void BM_peer(benchmark::State& state) {
    bench_picture::time_peer(state, {"/usr/bin/unprocessed_raw", g_dir + "/" + kFiles[state.range(0)]});
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    bench_picture::scratch_folder dir("dcraw_read_bench");
    g_dir = dir.path();
    const std::string make = "/usr/bin/python3 " QVX_SOURCE_DIR
                             "/imaging/formats/dcraw/testdata/make_loader_fixtures.py " +
                             g_dir + " --large 3648 5472";
    if (g_dir.empty() || std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the camera files could not be written (python3-tifffile?)\n");
        return 1;
    }
    PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    for (int i = 0; i < 2; ++i) {
        benchmark::RegisterBenchmark((std::string("ours/") + kNames[i]).c_str(), BM_ours)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("unprocessed_raw/") + kNames[i]).c_str(), BM_peer)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : kNames)
        reporter.ratio(std::string(name) + " ours / unprocessed_raw", std::string("ours/") + name,
                       std::string("unprocessed_raw/") + name);
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
