// A 24-megapixel JPEG to PNG three ways in the same run: a "convert" request over HTTP to
// Pixelpress on 127.0.0.1, `vips copy` and ImageMagick's `convert`, each on the same file.
// Reports wall time, each output's size and each way's peak resident memory (the service's high
// water mark is reset before every request; the peers' is that of their process).
// Run: raster_convert_bench [--benchmark_repetitions=3]; needs imagemagick and libvips-tools.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pixelpress_under_bench.h"
#include "quiet_run.h"
#include "scratch_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

struct setup {
    bench_picture::scratch_folder folder{"raster-convert-bench"};
    std::string jpeg;
    bench_picture::pixelpress_under_bench pixelpress;

    setup() {
        if (folder.path().empty()) return;
        jpeg = folder.path() + "/photo.jpg";
        if (bench_picture::run_quiet({"/usr/bin/convert", "-size", "6000x4000", "gradient:#203040-#e0c080",
                                      "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90", jpeg}) != 0) {
            std::fprintf(stderr, "convert could not make the picture\n");
            return;
        }
        pixelpress.start(PIXELPRESS_PROGRAM, folder.path() + "/Pixelpress.json");
    }
};

setup& shared() {
    static setup s;
    return s;
}

void report(benchmark::State& state, const std::string& out, long peak_kib) {
    std::error_code ec;
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out, ec));
    state.counters["peak_KiB"] = static_cast<double>(peak_kib);
    state.counters["megapixels"] = 24;
}

void BM_pixelpress_convert_http(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string out = s.folder.path() + "/pixelpress.png";
    const std::string body = "{\"data\":{\"src\":\"" + s.jpeg + "\",\"destFormat\":\"png\",\"dest\":\"" + out +
                             "\",\"pageNumber\":0,\"password\":null}}";
    const long peak = s.pixelpress.time_requests(state, "/RCS/convert", body);
    if (peak < 0) return;
    report(state, out, peak);
}
BENCHMARK(BM_pixelpress_convert_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void time_peer(benchmark::State& state, const std::vector<std::string>& command, const std::string& out) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("no picture");
        return;
    }
    const long peak = bench_picture::time_runs(state, command);
    if (peak < 0) return;
    report(state, out, peak);
}

void BM_vips_copy(benchmark::State& state) {
    const std::string out = shared().folder.path() + "/vips.png";
    time_peer(state, {"/usr/bin/vips", "copy", shared().jpeg, out}, out);
}
BENCHMARK(BM_vips_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_magick_convert(benchmark::State& state) {
    const std::string out = shared().folder.path() + "/magick.png";
    time_peer(state, {"/usr/bin/convert", shared().jpeg, out}, out);
}
BENCHMARK(BM_magick_convert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
