// Loading camera files of 5472 x 3648 sensor samples (20 megapixels) with colour reconstruction
// off: 16-bit words (an Olympus E-1 layout) and 12-bit fields (a Nikon D70 layout), written by the
// read tests' generator, through PX_load_file against LibRaw's unprocessed_raw on the same files
// (which also writes the samples out as a PGM); and a CR2 file of 5712 x 3774 samples whose sensor
// data are a lossless JPEG stream in two slices (an EOS-1Ds Mark III layout) against dcmtk's
// dcmdjpeg decoding the same stream from a DICOM file (unprocessed_raw does not take the generated
// CR2 file: it answers "Unsupported file format"). The ratio lines compare the best repetitions;
// the peak_MiB counters are our process's resident high-water mark during the loads and the peer's.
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

const char* const kFiles[3] = {"olympus_e1_large.orf", "nikon_d70_large.nef", "canon_1ds3_large.cr2"};
const char* const kNames[3] = {"20MP_16bit_words", "20MP_12bit_packed", "20MP_lossless_jpeg"};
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

// The lossless stream of the CR2 file, decoded by dcmtk from a DICOM file (written out decoded).
void BM_dcmdjpeg(benchmark::State& state) {
    bench_picture::time_peer(state,
                             {"/usr/bin/dcmdjpeg", g_dir + "/canon_1ds3_large.dcm", g_dir + "/dcmdjpeg_out.dcm"});
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    bench_picture::scratch_folder dir("dcraw_read_bench");
    g_dir = dir.path();
    const std::string make = "/usr/bin/python3 " QVX_SOURCE_DIR
                             "/imaging/formats/dcraw/testdata/make_loader_fixtures.py " +
                             g_dir + " --large 3648 5472";
    const std::string lossless = "/usr/bin/python3 " QVX_SOURCE_DIR
                                 "/imaging/formats/dcraw/testdata/make_lossless_fixtures.py " +
                                 g_dir + " --large";
    if (g_dir.empty() || std::system(make.c_str()) != 0 || std::system(lossless.c_str()) != 0) {
        std::fprintf(stderr, "the camera files could not be written (python3-tifffile?)\n");
        return 1;
    }
    PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    for (int i = 0; i < 3; ++i) {
        benchmark::RegisterBenchmark((std::string("ours/") + kNames[i]).c_str(), BM_ours)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
        if (i < 2)
            benchmark::RegisterBenchmark((std::string("unprocessed_raw/") + kNames[i]).c_str(), BM_peer)
                ->Arg(i)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("dcmdjpeg/20MP_lossless_jpeg", BM_dcmdjpeg)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int i = 0; i < 2; ++i)
        reporter.ratio(std::string(kNames[i]) + " ours / unprocessed_raw", std::string("ours/") + kNames[i],
                       std::string("unprocessed_raw/") + kNames[i]);
    reporter.ratio("20MP_lossless_jpeg ours / dcmdjpeg", "ours/20MP_lossless_jpeg", "dcmdjpeg/20MP_lossless_jpeg");
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
