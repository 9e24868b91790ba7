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

#include "scratch_folder.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

long last_peak_kib = 0;

// Runs a program quietly; its exit code, with its peak resident memory in last_peak_kib.
int run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    last_peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A /proc/<pid>/status field in KiB.
long status_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

struct setup {
    bench_picture::scratch_folder folder{"raster-watermark-bench"};
    std::string page, picture;
    std::uint16_t port = 0;
    std::unique_ptr<ts::child_process> service;
    bool ready = false;

    setup() {
        if (folder.path().empty()) return;
        page = folder.path() + "/page.png";
        picture = folder.path() + "/picture.png";
        if (run({"/usr/bin/convert", "-size", "2480x3508", "gradient:#ffffff-#d0d8e0", "-units",
                 "PixelsPerInch", "-density", "300", "-type", "TrueColor", page}) != 0 ||
            run({"/usr/bin/convert", "-size", "600x400", "plasma:", "-units", "PixelsPerInch", "-density",
                 "300", picture}) != 0) {
            std::fprintf(stderr, "convert could not make the pictures\n");
            return;
        }
        port = ts::free_port();
        const std::string config = folder.path() + "/Pixelpress.json";
        ts::write_file(config,
                       "{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                           ",\"threadCount\":4,\"logFileLocation\":\"log/Pixelpress.log\",\"logLevel\":40}");
        service = std::make_unique<ts::child_process>(
            PIXELPRESS_PROGRAM, std::vector<std::string>{"-r", "console", "-c", config});
        ready = ts::wait_for_port(port, 20s, [&] { return service->running(); });
    }
    ~setup() {
        if (service) {
            service->send_signal(SIGTERM);
            service->wait(20s);
        }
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
    if (!s.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string out = s.folder.path() + "/pixelpress.png";
    const std::string body = "{\"data\":{\"src\":\"" + s.page + "\",\"destFormat\":\"png\",\"dest\":\"" +
                             out +
                             "\",\"pageNumber\":0,\"password\":null,\"watermarks\":["
                             "{\"type\":\"diagonalText\",\"text\":\"CONFIDENTIAL\",\"fontSize\":\"72pt\","
                             "\"color\":\"#ff0000\",\"opacity\":0.5},"
                             "{\"type\":\"image\",\"src\":\"" +
                             s.picture + "\",\"opacity\":0.5}]}}";
    const pid_t pid = s.service->pid();
    long peak = 0;
    for (auto _ : state) {
        // "5" resets the process's resident high-water mark: the peak is this request's.
        state.PauseTiming();
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
        state.ResumeTiming();
        const auto reply = ts::post(s.port, "/RCS/convert", body);
        if (reply.status != 200) {
            state.SkipWithError(("unexpected reply: " + reply.body).c_str());
            return;
        }
        peak = std::max(peak, status_kib(pid, "VmHWM"));
    }
    report(state, out, peak);
}
BENCHMARK(BM_pixelpress_watermarks_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_magick_annotate_composite(benchmark::State& state) {
    setup& s = shared();
    if (!s.ready) {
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
    long peak = 0;
    for (auto _ : state) {
        if (run(command) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        peak = std::max(peak, last_peak_kib);
    }
    report(state, out, peak);
}
BENCHMARK(BM_magick_annotate_composite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
