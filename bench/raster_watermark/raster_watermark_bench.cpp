// One A4 page at 300 dpi (2480 by 3508 pixels) from PNG to PNG with two watermarks, in the same
// run: a "convert" request over HTTP to Pixelpress on 127.0.0.1 (a diagonal text of 72 points in
// red at half opacity, and a 600 by 400 picture at half opacity centred at a quarter of the
// page), and ImageMagick's `convert` drawing the same with -annotate and -composite. Reports wall
// time, output size and peak resident memory (the service's high-water mark is reset before every
// request; ImageMagick's is that of its process).
// Run: raster_watermark_bench [--benchmark_repetitions=3]; needs imagemagick and fonts-dejavu-core.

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
    bench_picture::scratch_folder folder{"raster-watermark-bench"};
    std::string page, picture;
    bench_picture::pixelpress_under_bench pixelpress;

    setup() {
        if (folder.path().empty()) return;
        page = folder.path() + "/page.png";
        picture = folder.path() + "/picture.png";
        if (bench_picture::run_quiet({"/usr/bin/convert", "-size", "2480x3508", "gradient:#ffffff-#d0d8e0", "-units",
                                      "PixelsPerInch", "-density", "300", "-type", "TrueColor", page}) != 0 ||
            bench_picture::run_quiet({"/usr/bin/convert", "-size", "600x400", "plasma:", "-units", "PixelsPerInch",
                                      "-density", "300", picture}) != 0) {
            std::fprintf(stderr, "convert could not make the pictures\n");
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
}

void BM_pixelpress_watermarks_http(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string out = s.folder.path() + "/pixelpress.png";
    const std::string body = "{\"data\":{\"src\":\"" + s.page + "\",\"destFormat\":\"png\",\"dest\":\"" + out +
                             "\",\"pageNumber\":0,\"password\":null,\"watermarks\":["
                             "{\"type\":\"diagonalText\",\"text\":\"CONFIDENTIAL\",\"fontSize\":\"72pt\","
                             "\"color\":\"#ff0000\",\"opacity\":0.5},"
                             "{\"type\":\"image\",\"src\":\"" +
                             s.picture + "\",\"opacity\":0.5}]}}";
    const long peak = s.pixelpress.time_requests(state, "/RCS/convert", body);
    if (peak < 0) return;
    report(state, out, peak);
}
BENCHMARK(BM_pixelpress_watermarks_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_magick_annotate_composite(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("no pictures");
        return;
    }
    // The same drawing: the text along the rising diagonal (atan(3508/2480) = 54.74 degrees)
    // through the centre, the picture at a quarter of the inner page height, both at half opacity.
    const std::string out = s.folder.path() + "/magick.png";
    const std::vector<std::string> command = {"/usr/bin/convert",
                                              s.page,
                                              "-density",
                                              "300",
                                              "-font",
                                              "DejaVu-Sans",
                                              "-pointsize",
                                              "72",
                                              "-fill",
                                              "rgba(255,0,0,0.5)",
                                              "-gravity",
                                              "center",
                                              "-annotate",
                                              "-54.74x-54.74+0+0",
                                              "CONFIDENTIAL",
                                              "(",
                                              s.picture,
                                              "-resize",
                                              "610x406!",
                                              "-alpha",
                                              "set",
                                              "-channel",
                                              "A",
                                              "-evaluate",
                                              "set",
                                              "50%",
                                              "+channel",
                                              ")",
                                              "-gravity",
                                              "center",
                                              "-composite",
                                              out};
    const long peak = bench_picture::time_runs(state, command);
    if (peak < 0) return;
    report(state, out, peak);
}
BENCHMARK(BM_magick_annotate_composite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
